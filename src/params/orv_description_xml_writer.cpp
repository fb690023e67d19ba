// XML description writer: writes a section group as an XML description file,
// new or merged into an existing file.
//
// A new file holds the declaration, the root element named as the group's
// initial tag and one element per section that has a set field. A merge
// replaces (or inserts) only the blocks of the sections the group writes and
// keeps every other line of the file. Either way the content is written to a
// temporary file beside the target and renamed over it once complete, so a
// failed write never leaves a truncated description behind.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "params/orv_description_section.h"
#include "params/orv_description_xml.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

std::string flocal_indent(int theLevel) { return std::string(static_cast<size_t>(theLevel) * 3, ' '); }

struct SAttribute {
  const char* mName;
  long long mValue;
};

std::string flocal_startTag(const std::string& theName, std::initializer_list<SAttribute> theAttributes = {}) {
  std::string aTag = "<" + theName;
  for (const SAttribute& a : theAttributes) aTag += fdfFormat(" %s = \"%lld\"", a.mName, a.mValue);
  return aTag + ">";
}

std::string flocal_endTag(const std::string& theName) { return "</" + theName + ">"; }

std::string flocal_double30(double theValue) { return fdfFormat("%.30g", theValue); }

// The text of element (row, col). theSpecial: scalars and vector elements,
// whose placeholder values are written by name.
std::string flocal_value(const CFieldOfSection& theField, int theRow, int theCol, bool theSpecial) {
  switch (theField.getDataType()) {
    case EFDT_INTEGER: {
      const int64_t aValue = theField.peekInteger(theRow, theCol);
      if (theSpecial && aValue == CORV_USER_PARAMETER_TO_FILL_INT) return CORV_USER_PARAMETER_TO_FILL;
      if (theSpecial && aValue == CORV_USER_OPTIONAL_PARAMETER_INT) return CORV_USER_OPTIONAL_PARAMETER;
      return std::to_string(aValue);
    }
    case EFDT_DOUBLE: {
      const double aValue = theField.peekDouble(theRow, theCol);
      if (std::isnan(aValue)) return "NaN";
      if (theSpecial && aValue == CORV_USER_PARAMETER_TO_FILL_DBL) return CORV_USER_PARAMETER_TO_FILL;
      if (theSpecial && aValue == CORV_USER_OPTIONAL_PARAMETER_DBL) return CORV_USER_OPTIONAL_PARAMETER;
      return flocal_double30(aValue);
    }
    case EFDT_STRING: {
      std::string aOut;
      if (theField.isSetElement(theRow, theCol)) {
        const std::string& aText = theField.peekString(theRow, theCol);
        if (!fdfIsEmptyTextMarker(aText.c_str())) flocal_escapeXml(aText.c_str(), aOut);
      }
      return aOut;
    }
    default:
      return {};
  }
}

void flocal_line(std::ostream& theStream, int theLevel, const std::string& theText) {
  theStream << flocal_indent(theLevel) << theText << '\n';
}

void flocal_valueLine(std::ostream& theStream, int theLevel, const std::string& theName, const std::string& theValue,
                      std::initializer_list<SAttribute> theAttributes = {}) {
  theStream << flocal_indent(theLevel) << flocal_startTag(theName, theAttributes) << theValue << flocal_endTag(theName)
            << '\n';
}

bool flocal_contains(const std::string& theText, const std::string& thePattern) {
  return theText.find(thePattern) != std::string::npos;
}

// The lines of theLines without the block of theSection. thePosition is
// where the block stood (after its last occurrence), or before the last kept
// line (the root end tag) when the file has no such block. False when a block
// of the section is opened and never closed: dropping the rest of the file
// would lose content, so the merge is refused.
bool flocal_readOtherSectionFromFile(const std::vector<std::string>& theLines, const std::string& theSection,
                                     const std::string& theRootTag, std::vector<std::string>& theKept,
                                     int& thePosition) {
  const std::string aStart = fdfFormat("<%s%s>", theSection.c_str(), "");
  const std::string aEnd = fdfFormat("</%s%s>", theSection.c_str(), "");
  const std::string aRootEnd = fdfFormat("</%s%s>", theRootTag.c_str(), "");
  theKept.clear();
  thePosition = -1;
  bool aSkipping = false;
  bool aSeen = false;
  for (size_t i = 0; i < theLines.size(); ++i) {
    const std::string& aLine = theLines[i];
    fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT][%zu]aBuffer=", i) + aLine);
    if (!aSkipping) {
      const size_t aAt = aLine.find(aStart);
      if (aAt != std::string::npos) {
        fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT][%zu]Found=", i) + aLine);
        aSeen = true;
        if (aLine.find(aEnd, aAt) != std::string::npos) {
          thePosition = static_cast<int>(theKept.size());
        } else {
          aSkipping = true;
        }
        continue;
      }
    } else {
      if (flocal_contains(aLine, aEnd)) {
        fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT][%zu]Found end section =", i) + aLine);
        aSkipping = false;
        thePosition = static_cast<int>(theKept.size());
      }
      continue;
    }
    theKept.push_back(aLine);
    if (flocal_contains(aLine, aRootEnd)) break;
  }
  if (aSkipping) return false;
  if (theKept.empty()) {
    thePosition = 0;
  } else if (!aSeen) {
    thePosition = static_cast<int>(theKept.size()) - 1;
  }
  fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT]*theSectionPosition  (%d)", thePosition));
  return true;
}

std::vector<std::string> flocal_splitLines(const std::string& theText) {
  std::vector<std::string> aLines;
  size_t aStart = 0;
  while (aStart < theText.size()) {
    const size_t aEnd = theText.find('\n', aStart);
    if (aEnd == std::string::npos) {
      aLines.push_back(theText.substr(aStart));
      break;
    }
    aLines.push_back(theText.substr(aStart, aEnd - aStart));
    aStart = aEnd + 1;
  }
  return aLines;
}

bool flocal_hasSetField(const CSectionData& theSection) {
  for (int f = 0; f < theSection.getFieldNbr(); ++f) {
    const CFieldOfSection* aField = theSection.getField(f);
    if (aField->getParentIndex() < 0 && aField->isSetValue()) return true;
  }
  return false;
}

// theState: the stream state of the failed open (std::ios::iostate bits).
void flocal_traceOpenFailure(const std::string& theFileName, int theState, int theErrno) {
  fdfTraceLine(ORV_TRACE_ACTIVE, "theFileName : " + theFileName);
  fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("Error opening rdstate : %d", theState));
  fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("Error opening errno : %d", theErrno));
}

}  // namespace

void flocal_escapeXml(const char* theText, std::string& theOutput) {
  theOutput.clear();
  if (theText == nullptr) return;
  for (const char* p = theText; *p; ++p) {
    switch (*p) {
      case '"': theOutput += "&quot;"; break;
      case '&': theOutput += "&amp;"; break;
      case '\'': theOutput += "&apos;"; break;
      case '<': theOutput += "&lt;"; break;
      case '>': theOutput += "&gt;"; break;
      default: theOutput.push_back(*p); break;
    }
  }
}

// ---------------------------------------------------------------------------
// CFieldOfSection

namespace {

// The container of a vector: one value element per element, with its index.
void flocal_writeVector(std::ostream& theStream, const CFieldOfSection& theField, const std::string& theType) {
  const std::string aContainer = "Vector" + theType;
  flocal_line(theStream, 3, flocal_startTag(aContainer, {{"NumberOfElements", theField.getColNbr()}}));
  for (int i = 0; i < theField.getColNbr(); ++i) {
    flocal_valueLine(theStream, 4, "Value" + theType, flocal_value(theField, 0, i, true), {{"ID", i}});
  }
  flocal_line(theStream, 3, flocal_endTag(aContainer));
}

// The container of a matrix: one row element per row, one value element per
// column in it.
void flocal_writeMatrix(std::ostream& theStream, const CFieldOfSection& theField, const std::string& theType) {
  const std::string aContainer = "Matrix" + theType;
  const std::string aRow = "MatrixRow" + theType;
  flocal_line(theStream, 3,
              flocal_startTag(aContainer,
                              {{"NumberOfRows", theField.getRowNbr()}, {"NumberOfColumns", theField.getColNbr()}}));
  for (int r = 0; r < theField.getRowNbr(); ++r) {
    flocal_line(theStream, 4, flocal_startTag(aRow, {{"ID", r}}));
    for (int c = 0; c < theField.getColNbr(); ++c) {
      flocal_valueLine(theStream, 5, "Value" + theType, flocal_value(theField, r, c, false), {{"ID", c}});
    }
    flocal_line(theStream, 4, flocal_endTag(aRow));
  }
  flocal_line(theStream, 3, flocal_endTag(aContainer));
}

// The container of a structured field of scalars: one element per member.
void flocal_writeStruct(std::ostream& theStream, const CFieldOfSection& theField) {
  const std::string aContainer = "Struct_" + theField.getName();
  flocal_line(theStream, 3, flocal_startTag(aContainer, {{"NumberOfFields", theField.getSubFieldNbr()}}));
  for (int k = 0; k < theField.getSubFieldNbr(); ++k) {
    const CFieldOfSection& aSub = *theField.getSubField(k);
    flocal_valueLine(theStream, 4, aSub.getName(), flocal_value(aSub, 0, 0, false));
  }
  flocal_line(theStream, 3, flocal_endTag(aContainer));
}

// The container of a structured field of vectors: one row element per
// element of the vectors, one element per member in it.
void flocal_writeTable(std::ostream& theStream, const CFieldOfSection& theField) {
  const int aSubNbr = theField.getSubFieldNbr();
  const std::string aContainer = "VectorOfStructs_" + theField.getName();
  const std::string aRow = "VectorOfStructsValues_" + theField.getName();
  const int aRows = theField.getSubField(0)->getColNbr();
  flocal_line(theStream, 3, flocal_startTag(aContainer, {{"NumberOfElements", aRows}, {"NumberOfFields", aSubNbr}}));
  for (int i = 0; i < aRows; ++i) {
    flocal_line(theStream, 4, flocal_startTag(aRow, {{"ID", i}}));
    for (int k = 0; k < aSubNbr; ++k) {
      const CFieldOfSection& aSub = *theField.getSubField(k);
      flocal_valueLine(theStream, 5, aSub.getName(), flocal_value(aSub, 0, i, false));
    }
    flocal_line(theStream, 4, flocal_endTag(aRow));
  }
  flocal_line(theStream, 3, flocal_endTag(aContainer));
}

}  // namespace

bool CFieldOfSection::writeXML(std::ostream& theStream) const {
  const std::string& aName = getName();
  const std::string aType = fdfXmlDataTypeWord(getDataType());
  if (getKind() == EFK_SCALAR) {
    flocal_valueLine(theStream, 2, aName, flocal_value(*this, 0, 0, true));
    return theStream.good();
  }
  // The other kinds: the field element around its container (none for an
  // unknown kind or a structured field without members).
  flocal_line(theStream, 2, flocal_startTag(aName));
  const int aSubKind = getSubFieldNbr() > 0 ? static_cast<int>(getSubField(0)->getKind()) : -1;
  switch (getKind()) {
    case EFK_VECTOR: flocal_writeVector(theStream, *this, aType); break;
    case EFK_MATRIX: flocal_writeMatrix(theStream, *this, aType); break;
    case EFK_MULTIPLE:
      if (aSubKind == EFK_SCALAR) flocal_writeStruct(theStream, *this);
      if (aSubKind == EFK_VECTOR) flocal_writeTable(theStream, *this);
      break;
    default: break;
  }
  flocal_line(theStream, 2, flocal_endTag(aName));
  return theStream.good();
}

// ---------------------------------------------------------------------------
// CSectionData

bool CSectionData::writeXML(std::ostream& theStream, const char* theElementName) const {
  const std::string aName = theElementName ? std::string(theElementName) : getName();
  if (!flocal_hasSetField(*this)) {
    fdfTraceLine(ORV_TRACE_VERBOSE, "VT]" + aName + "IS_EMPTY");
    return theStream.good();
  }
  theStream.precision(30);
  flocal_line(theStream, 1, flocal_startTag(aName));
  for (int f = 0; f < getFieldNbr(); ++f) {
    const CFieldOfSection& aField = *getField(f);
    if (aField.getParentIndex() >= 0 || !aField.isSetValue()) continue;
    aField.writeXML(theStream);
  }
  flocal_line(theStream, 1, flocal_endTag(aName));
  return theStream.good();
}

// ---------------------------------------------------------------------------
// CSectionDataGroup

namespace {

// The lines of the existing file thePath (a trailing carriage return
// dropped); false when it cannot be opened or read.
bool flocal_readLines(const std::string& thePath, const std::string& theFileName, std::vector<std::string>& theLines) {
  std::ifstream aIn(thePath, std::ios::binary);
  if (!aIn.is_open()) {
    flocal_traceOpenFailure(theFileName, static_cast<int>(aIn.rdstate()), errno);
    return false;
  }
  std::string aLine;
  while (std::getline(aIn, aLine)) {
    if (!aLine.empty() && aLine.back() == '\r') aLine.pop_back();
    theLines.push_back(aLine);
  }
  if (aIn.bad()) {
    flocal_traceOpenFailure(theFileName, static_cast<int>(aIn.rdstate()), errno);
    return false;
  }
  return true;
}

// The declaration and the root start tag of a new file; a header root
// names its schema.
std::vector<std::string> flocal_newFileHead(const std::string& theInitialTag) {
  std::vector<std::string> aLines;
  aLines.emplace_back("<?xml version=\"1.0\" ?>");
  std::string aRoot = theInitialTag;
  if (flocal_contains(aRoot, "HEADER_INFO")) {
    const std::string aNs = CORV_HEADER_SCHEMA_NAMESPACE;
    aRoot += " xmlns=\"" + aNs + "\"";
    aRoot += "\n\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    aRoot += "\n\txsi:schemaLocation=\"" + aNs + "\n\t" + aNs + "/" + CORV_HEADER_SCHEMA_FILE + "\"";
  }
  aLines.push_back("<" + aRoot + ">");
  return aLines;
}

// The lines of one section's block; false when the section could not be
// written (the lines written so far are still given).
bool flocal_sectionBlock(const CSectionData& theSection, std::vector<std::string>& theBlock) {
  std::ostringstream aBlock;
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]Before writeXML " + theSection.getName());
  const bool aOk = theSection.writeXML(aBlock, nullptr);
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]After writeXML " + theSection.getName());
  theBlock = flocal_splitLines(aBlock.str());
  return aOk;
}

// theBlock in place of the section's block of the file's lines theLines
// (or before the root end tag when the file has none); false when the
// file's block of the section is never closed.
bool flocal_mergeBlock(std::vector<std::string>& theLines, const std::vector<std::string>& theBlock,
                       const std::string& theSection, const std::string& theRootTag, const std::string& theFileName) {
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]Before flocal_readOtherSectionFromFile( " + theFileName);
  std::vector<std::string> aKept;
  int aPos = 0;
  if (!flocal_readOtherSectionFromFile(theLines, theSection, theRootTag, aKept, aPos)) {
    fdfTraceLine(ORV_TRACE_ACTIVE, "Unterminated section " + theSection + " in " + theFileName);
    return false;
  }
  fdfTraceLine(ORV_TRACE_DEBUG,
               fdfFormat("VVT]aFileExist == true flocal_readOtherSectionFromFile = %zu", aKept.size()));
  std::vector<std::string> aMerged(aKept.begin(), aKept.begin() + aPos);
  aMerged.insert(aMerged.end(), theBlock.begin(), theBlock.end());
  aMerged.insert(aMerged.end(), aKept.begin() + aPos, aKept.end());
  theLines.swap(aMerged);
  return true;
}

// The blocks of the group's sections that have a set field, merged into or
// appended to theLines; theWritten tells whether there was any. False at the
// first section that fails.
bool flocal_addSectionBlocks(const CSectionDataGroup& theGroup, const std::string& theFileName, bool theMerge,
                             std::vector<std::string>& theLines, bool& theWritten) {
  theWritten = false;
  for (int s = 0; s < theGroup.getSectionDataNbr(); ++s) {
    const CSectionData& aSection = *theGroup.getSection(s);
    if (!flocal_hasSetField(aSection)) continue;
    theWritten = true;
    std::vector<std::string> aBlock;
    const bool aWritten = flocal_sectionBlock(aSection, aBlock);
    if (!theMerge) {
      theLines.insert(theLines.end(), aBlock.begin(), aBlock.end());
    } else if (!flocal_mergeBlock(theLines, aBlock, aSection.getName(), theGroup.getInitialTag(), theFileName)) {
      return false;
    }
    if (!aWritten) return false;
  }
  return true;
}

void flocal_traceWriteError(const std::string& theFileName) {
  fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("errno = %d", errno));
  fdfTraceLine(ORV_TRACE_ACTIVE, "Error in writeXML(" + theFileName);
}

// theLines to a private file beside thePath, which then replaces it: the
// target never holds a partly written description. A symbolic link at either
// name is replaced as a link, never written through.
bool flocal_replaceFile(const std::string& thePath, const std::string& theFileName,
                        const std::vector<std::string>& theLines) {
  const std::string aTemp = thePath + fdfFormat(".%ld.tmp", static_cast<long>(::getpid()));
  const int aFd = fdfOpenFileInPlaceOfLink(aTemp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (aFd < 0) {
    // The state a stream reports when its open fails.
    flocal_traceOpenFailure(theFileName, static_cast<int>(std::ios::failbit), errno);
    return false;
  }
  std::string aText;
  for (const std::string& aLine : theLines) {
    aText += aLine;
    aText += '\n';
  }
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]] Before aOutStream.flush()");
  if (!fdfWriteAndClose(aFd, aText)) {
    flocal_traceWriteError(theFileName);
    std::remove(aTemp.c_str());
    return false;
  }
  if (std::rename(aTemp.c_str(), thePath.c_str()) != 0) {
    flocal_traceWriteError(theFileName);
    std::remove(aTemp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool CSectionDataGroup::writeXML(const std::string& theFileName, bool theOverwrite) {
  errno = 0;
  fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT]theOverwrite = %s", theOverwrite ? "true" : "false"));
  const bool aExists = fdfFileExists(theFileName);
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]fdfExistFile(" + theFileName + (aExists ? ")true" : ")false"));
  const bool aMerge = !theOverwrite && aExists;

  if (findSection("RasterInfo") != nullptr) setSoftwareInfo(fdfGetSoftwareVersion().c_str());

  const std::string aPath = fdfLongPathString(theFileName);
  std::vector<std::string> aLines;
  if (aMerge) {
    if (!flocal_readLines(aPath, theFileName, aLines)) return false;
  } else {
    fdfTraceLine(ORV_TRACE_DEBUG, "VVT]aFileExist == false ; aOutStream.open(" + theFileName);
    aLines = flocal_newFileHead(getInitialTag());
  }

  bool aWritten = false;
  if (!flocal_addSectionBlocks(*this, theFileName, aMerge, aLines, aWritten)) return false;
  // A merge that writes no section leaves the existing file as it is.
  if (aMerge && !aWritten) return true;
  if (!aMerge) aLines.push_back("</" + getInitialTag() + ">");
  if (!flocal_replaceFile(aPath, theFileName, aLines)) return false;

  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]] Before forvFilesync()");
  NORV_UTILITY::forvFilesync(aPath);
  if (errno != 0) flocal_traceWriteError(theFileName);
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]] Before return(aRet) ");
  return true;
}
