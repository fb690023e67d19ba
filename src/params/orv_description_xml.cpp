// XML description reader: fills a defined section group from an XML
// description file (parameter file or raster description ".sml").
//
// The reading is driven by the group: every section is looked up in the file
// by name and every field of a section by name within it. Elements the group
// does not know are ignored; sections and fields missing from the file stay
// unset.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "params/orv_description_section.h"
#include "params/orv_description_xml.h"
#include "params/orv_xml_parser.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

constexpr int CORV_DESCRIPTION_CAPACITY = 10000000;
constexpr int CORV_SECTION_CAPACITY = 1000000;

const char* flocal_kindWord(int theKind) {
  switch (theKind) {
    case EFK_SCALAR: return "Scalar";
    case EFK_VECTOR: return "Vector";
    case EFK_MATRIX: return "Matrix";
    case EFK_MULTIPLE: return "Multiple";
    default: return "";
  }
}

// The searches over the element list, answered by its index (built once
// per list), so that reading a file costs no more than a few look-ups per
// element whatever the number of sections, blocks and fields.

// The next element named theName after thePos, wherever it lies; -1 for none.
int flocal_next(const CXmlElementList& theList, int thePos, const std::string& theName) {
  return theList.index().next(thePos, theName);
}

// The next element named theName after thePos inside the subtree of the
// element at thePos (the elements after it that are deeper); -1 for none.
// Containers of a field are looked for here only, so that a field whose own
// container is missing never takes the container of a later field.
int flocal_nextInside(const CXmlElementList& theList, int thePos, const std::string& theName) {
  return theList.index().nextInside(thePos, theName);
}

// The next element named theName after thePos, accepted only when no element
// between them is shallower than it; the first candidate decides.
int flocal_nextWithinReach(const CXmlElementList& theList, int thePos, const std::string& theName) {
  return theList.index().nextWithinReach(thePos, theName);
}

// Element counts beyond the document's own element count by more than this
// are not believable: the document could not describe them.
constexpr long long CORV_MAX_EXTRA_ELEMENTS = 1000000;

// An element count read from an attribute: false when the attribute is
// missing, not a number, negative, or far larger than the whole document
// could describe (such a count is treated as missing and nothing is
// allocated).
bool flocal_count(const CXmlElementList& theList, const CXmlElement* theElement, const char* theAttribute,
                  int& theCount) {
  const char* aText = theElement->getAttribute(theAttribute);
  if (aText == nullptr) return false;
  errno = 0;
  char* aEnd = nullptr;
  const long long aValue = std::strtoll(aText, &aEnd, 10);
  const bool aOk = errno == 0 && aEnd != aText && aValue >= 0 &&
                   aValue <= theList.getElementNbr() + CORV_MAX_EXTRA_ELEMENTS;
  errno = 0;
  if (!aOk) return false;
  theCount = static_cast<int>(aValue);
  return true;
}

const char* flocal_text(const CXmlElement* theElement) {
  const char* aText = theElement->getText();
  return aText ? aText : "";
}

bool flocal_contains(const char* theText, const char* thePattern) { return std::strstr(theText, thePattern) != nullptr; }

int32_t flocal_parseInteger(const char* theText, const std::string& theKey) {
  if (flocal_contains(theText, CORV_USER_PARAMETER_TO_FILL)) return CORV_USER_PARAMETER_TO_FILL_INT;
  if (flocal_contains(theText, CORV_USER_OPTIONAL_PARAMETER)) return CORV_USER_OPTIONAL_PARAMETER_INT;
  return fdfReadLeadingInteger(theText, theKey);
}

double flocal_parseDouble(const char* theText, const std::string& theKey) {
  if (flocal_contains(theText, "NaN") || flocal_contains(theText, "nan")) return fdfGetDummyDouble();
  if (flocal_contains(theText, CORV_USER_PARAMETER_TO_FILL)) return CORV_USER_PARAMETER_TO_FILL_DBL;
  if (flocal_contains(theText, CORV_USER_OPTIONAL_PARAMETER)) return CORV_USER_OPTIONAL_PARAMETER_DBL;
  return fdfReadLeadingDouble(theText, theKey);
}

// Trace lines of one found field, at trace level 20 and above.
void flocal_traceField(int thePosition, const CFieldOfSection& theField) {
  if (fdfGetTraceLevel() < ORV_TRACE_DEBUG) return;
  std::string aLine = fdfFormat("VVT]\tField[%d][%s]", thePosition, theField.getName().c_str());
  aLine += fdfFormat("VVT]   ;   Type[%d] = %s", static_cast<int>(theField.getKind()), flocal_kindWord(theField.getKind()));
  if (theField.getKind() == EFK_MULTIPLE && theField.getSubFieldNbr() > 0) {
    const int aSubKind = theField.getSubField(0)->getKind();
    aLine += fdfFormat("VVT]   ;  Sub Type[%d] = %s", aSubKind, flocal_kindWord(aSubKind));
  }
  aLine += fdfFormat("VVT]   ;   Data Type[%d] = %sVVT]", static_cast<int>(theField.getDataType()),
                     fdfXmlDataTypeWord(theField.getDataType()));
  fdfTraceLine(ORV_TRACE_DEBUG, aLine);
}

// Rows (elements) and columns (members) of a structured field of vectors,
// counted in the file; true when both are above 0.
bool flocal_get_mult_row_col(const CXmlElementList& theList, int theIndex, const CFieldOfSection& theField,
                             int& theRows, int& theCols) {
  const std::string aRowName = "VectorOfStructsValues_" + theField.getName();
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]get_mult_row_col(" + theField.getName() + ")");
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]aCompTagName0:" + aRowName);
  theRows = 0;
  theCols = 0;
  int aFirstRow = -1;
  for (int aPos = flocal_nextWithinReach(theList, theIndex, aRowName); aPos >= 0;
       aPos = flocal_nextWithinReach(theList, aPos, aRowName)) {
    if (aFirstRow < 0) aFirstRow = aPos;
    ++theRows;
  }
  if (aFirstRow < 0) {
    fdfTraceLine(ORV_TRACE_DEBUG, "VVT]Not Found :" + aRowName);
  } else {
    int aPos = aFirstRow;
    for (int k = 0; k < theField.getSubFieldNbr(); ++k) {
      const std::string& aSubName = theField.getSubField(k)->getName();
      fdfTraceLine(ORV_TRACE_DEBUG, "VVT]aCompTagName11:" + aSubName);
      const int aFound = flocal_nextWithinReach(theList, aPos, aSubName);
      if (aFound < 0) {
        fdfTraceLine(ORV_TRACE_DEBUG, "VVT]Not Found Col :" + aSubName);
        break;
      }
      fdfTraceLine(ORV_TRACE_DEBUG, "VVT]aCompTagName12:" + aSubName);
      aPos = aFound;
      ++theCols;
    }
  }
  fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT]aActRow:%d", theRows));
  fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT]aActCol:%d", theCols));
  return theRows > 0 && theCols > 0;
}

}  // namespace

const char* fdfXmlDataTypeWord(int theDataType) {
  switch (theDataType) {
    case EFDT_INTEGER: return "Integer";
    case EFDT_DOUBLE: return "Double";
    case EFDT_STRING: return "String";
    default: return "EFDT";
  }
}

// ---------------------------------------------------------------------------
// Marks of the XML file reader turned back into characters

size_t flocal_unescapeParserText(const char* theText, std::string& theOutput) {
  static const struct {
    const char* mMark;
    char mChar;
  } kMarks[] = {{"##quot", '"'}, {"##apos", '\''}, {"##amp", '&'}, {"##lt", '<'}, {"##gt", '>'}};
  theOutput.clear();
  if (theText == nullptr) return 0;
  const size_t aLen = std::strlen(theText);
  size_t i = 0;
  while (i < aLen) {
    bool aDone = false;
    for (const auto& m : kMarks) {
      const size_t aMarkLen = std::strlen(m.mMark);
      if (std::strncmp(theText + i, m.mMark, aMarkLen) == 0) {
        theOutput.push_back(m.mChar);
        i += aMarkLen;
        aDone = true;
        break;
      }
    }
    if (aDone) continue;
    if (std::strncmp(theText + i, "####BIG", 7) == 0 && i + 7 < aLen) {
      theOutput.push_back(static_cast<char>(static_cast<unsigned char>(theText[i + 7]) + 0x50));
      i += 8;
      continue;
    }
    theOutput.push_back(theText[i]);
    ++i;
  }
  return theOutput.size();
}

// ---------------------------------------------------------------------------
// CFieldOfSection: one value from an element text

namespace {
bool flocal_storeText(CFieldOfSection& theField, int theRow, int theCol, const char* theText) {
  const char* aText = theText ? theText : "";
  switch (theField.getDataType()) {
    case EFDT_INTEGER:
      if (theField.isWideInteger() && !flocal_contains(aText, CORV_USER_PARAMETER_TO_FILL) &&
          !flocal_contains(aText, CORV_USER_OPTIONAL_PARAMETER))
        return theField.readWholeIntegerFromStr(theRow, theCol, aText, "CFieldOfSection::readScalarFromStr");
      return theField.setInteger(theRow, theCol, flocal_parseInteger(aText, theField.getName()));
    case EFDT_DOUBLE: return theField.setDouble(theRow, theCol, flocal_parseDouble(aText, theField.getName()));
    case EFDT_STRING: {
      std::string aOut;
      flocal_unescapeParserText(aText, aOut);
      if (fdfIsEmptyTextMarker(aOut.c_str())) aOut.clear();
      return theField.setString(theRow, theCol, aOut);
    }
    default:
      fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT]Data Type ID : %d", static_cast<int>(theField.getDataType())));
      theField.printInfo();
      fdfRaise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::readScalarFromStr", theField.getName());
  }
}
}  // namespace

bool CFieldOfSection::readScalarFromStr(const char* theText) { return flocal_storeText(*this, 0, 0, theText); }

bool CFieldOfSection::readScalarFromStr(int theIndex, const char* theText) {
  return flocal_storeText(*this, 0, theIndex, theText);
}

bool CFieldOfSection::readScalarFromStr(int theRow, int theCol, const char* theText) {
  return flocal_storeText(*this, theRow, theCol, theText);
}

// ---------------------------------------------------------------------------
// CSectionData

namespace {

// A read that reaches further than the last element used so far moves the
// search for a later block of the section beyond it.
void flocal_reach(int thePos, int& theLastUsed) {
  if (thePos > theLastUsed) theLastUsed = thePos;
}

// Each field reader below returns false only when the whole read is to end
// (a container that announces more elements than the file holds); a field
// whose container is missing or has no believable size is left unset and
// the read goes on.

bool flocal_readVectorField(const CXmlElementList& theList, int theFieldIdx, CFieldOfSection& theField,
                            int& theLastUsed) {
  const std::string aType = fdfXmlDataTypeWord(theField.getDataType());
  const int aVec = flocal_nextInside(theList, theFieldIdx, "Vector" + aType);
  if (aVec < 0) return true;
  int aNbr = 0;
  if (!flocal_count(theList, theList.getElement(aVec), "NumberOfElements", aNbr)) return true;
  theField.makeVector(aNbr);
  int aPos = aVec;
  for (int i = 0; i < aNbr; ++i) {
    const int aValue = flocal_nextWithinReach(theList, aPos, "Value" + aType);
    if (aValue < 0) break;
    theField.readScalarFromStr(i, flocal_text(theList.getElement(aValue)));
    aPos = aValue;
  }
  flocal_reach(aPos, theLastUsed);
  return true;
}

// Rows and columns of a matrix container: false when either is missing,
// zero, or more than the document could describe.
bool flocal_matrixSize(const CXmlElementList& theList, int theMatrixIdx, int& theRows, int& theCols) {
  const CXmlElement* aMatrix = theList.getElement(theMatrixIdx);
  return flocal_count(theList, aMatrix, "NumberOfRows", theRows) &&
         flocal_count(theList, aMatrix, "NumberOfColumns", theCols) && theRows != 0 && theCols != 0 &&
         static_cast<long long>(theRows) * theCols <= theList.getElementNbr() + CORV_MAX_EXTRA_ELEMENTS;
}

bool flocal_readMatrixField(const CXmlElementList& theList, int theFieldIdx, CFieldOfSection& theField,
                            int& theLastUsed) {
  const std::string aType = fdfXmlDataTypeWord(theField.getDataType());
  const int aMat = flocal_nextInside(theList, theFieldIdx, "Matrix" + aType);
  if (aMat < 0) return true;
  int aRows = 0;
  int aCols = 0;
  if (!flocal_matrixSize(theList, aMat, aRows, aCols)) return true;
  theField.makeMatrix(aRows, aCols);
  fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT] ROW [%d] ", aRows));
  int aPos = aMat;
  for (int r = 0; r < aRows; ++r) {
    const int aRow = flocal_nextWithinReach(theList, aPos, "MatrixRow" + aType);
    if (aRow < 0) return false;
    aPos = aRow;
    for (int c = 0; c < aCols; ++c) {
      const int aValue = flocal_nextWithinReach(theList, aPos, "Value" + aType);
      if (aValue < 0) return false;
      theField.readScalarFromStr(r, c, flocal_text(theList.getElement(aValue)));
      aPos = aValue;
    }
  }
  flocal_reach(aPos, theLastUsed);
  return true;
}

// A structured field of scalars: one value per member.
bool flocal_readStructField(const CXmlElementList& theList, int theFieldIdx, CFieldOfSection& theField,
                            int& theLastUsed) {
  const std::string aName = "Struct_" + theField.getName();
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]MULTIPLE Search : " + aName);
  const int aStruct = flocal_nextInside(theList, theFieldIdx, aName);
  if (aStruct < 0) return true;
  int aNbr = 0;
  if (!flocal_count(theList, theList.getElement(aStruct), "NumberOfFields", aNbr) || aNbr == 0) return true;
  if (aNbr > theField.getSubFieldNbr()) return false;
  int aPos = aStruct;
  for (int k = 0; k < aNbr; ++k) {
    CFieldOfSection& aSub = *theField.getSubField(k);
    const int aValue = flocal_nextWithinReach(theList, aPos, aSub.getName());
    if (aValue < 0) return false;
    aSub.readScalarFromStr(flocal_text(theList.getElement(aValue)));
    aPos = aValue;
  }
  flocal_reach(aPos, theLastUsed);
  return true;
}

// Rows and columns of a table (a structured field of vectors): as counted in
// the file, else as its container announces them; false when neither gives
// both above 0.
bool flocal_tableSize(const CXmlElementList& theList, int theTableIdx, const CFieldOfSection& theField, int& theRows,
                      int& theCols) {
  if (flocal_get_mult_row_col(theList, theTableIdx, theField, theRows, theCols)) {
    fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT]MULTIPLE Found Rows : %d", theRows));
    return true;
  }
  const CXmlElement* aTable = theList.getElement(theTableIdx);
  if (!flocal_count(theList, aTable, "NumberOfElements", theRows) || theRows == 0) return false;
  fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT]MULTIPLE Found Elements : %d", theRows));
  return flocal_count(theList, aTable, "NumberOfFields", theCols) && theCols != 0;
}

// A structured field of vectors: one row element per element of the
// vectors, one value per member in each row.
bool flocal_readTableField(const CXmlElementList& theList, int theFieldIdx, CFieldOfSection& theField,
                           int& theLastUsed) {
  const std::string aName = "VectorOfStructs_" + theField.getName();
  const int aTable = flocal_nextInside(theList, theFieldIdx, aName);
  if (aTable < 0) return true;
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]MULTIPLE Found : " + aName);
  int aRows = 0;
  int aCols = 0;
  if (!flocal_tableSize(theList, aTable, theField, aRows, aCols)) return true;
  fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT]MULTIPLE Found Fields : %d", aCols));
  const std::string aRowName = "VectorOfStructsValues_" + theField.getName();
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]MULTIPLE Search : " + aRowName);
  if (flocal_nextInside(theList, aTable, aRowName) < 0) return true;
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]MULTIPLE Found : " + aRowName);
  for (int k = 0; k < theField.getSubFieldNbr(); ++k) theField.getSubField(k)->makeVector(aRows);
  int aPos = aTable;
  for (int r = 0; r < aRows; ++r) {
    const int aRow = flocal_nextWithinReach(theList, aPos, aRowName);
    if (aRow < 0) return false;
    aPos = aRow;
    if (aCols > theField.getSubFieldNbr()) return false;
    for (int k = 0; k < aCols; ++k) {
      CFieldOfSection& aSub = *theField.getSubField(k);
      const int aValue = flocal_nextWithinReach(theList, aPos, aSub.getName());
      if (aValue < 0) return false;
      aSub.readScalarFromStr(r, flocal_text(theList.getElement(aValue)));
      aPos = aValue;
    }
  }
  flocal_reach(aPos, theLastUsed);
  return true;
}

// The value(s) of one field found at theFieldIdx, by the field's kind.
bool flocal_readField(const CXmlElementList& theList, int theFieldIdx, CFieldOfSection& theField, int& theLastUsed) {
  switch (theField.getKind()) {
    case EFK_SCALAR:
      theField.readScalarFromStr(flocal_text(theList.getElement(theFieldIdx)));
      return true;
    case EFK_VECTOR: return flocal_readVectorField(theList, theFieldIdx, theField, theLastUsed);
    case EFK_MATRIX: return flocal_readMatrixField(theList, theFieldIdx, theField, theLastUsed);
    case EFK_MULTIPLE: {
      if (theField.getSubFieldNbr() < 1) return true;
      const int aSubKind = theField.getSubField(0)->getKind();
      if (aSubKind == EFK_SCALAR) return flocal_readStructField(theList, theFieldIdx, theField, theLastUsed);
      if (aSubKind == EFK_VECTOR) return flocal_readTableField(theList, theFieldIdx, theField, theLastUsed);
      return true;
    }
    default: return true;
  }
}

// The fields of one block of the section, which starts at theSectionIdx;
// theLastUsed ends past the last element the block's fields used.
bool flocal_readBlockFields(const CXmlElementList& theList, int theSectionIdx, CSectionData& theSection,
                            int& theLastUsed) {
  for (int f = 0; f < theSection.getFieldNbr(); ++f) {
    CFieldOfSection& aField = *theSection.getField(f);
    // Members of a structured field are read through their parent.
    if (aField.getParentIndex() >= 0) continue;
    const int aFieldIdx = flocal_nextWithinReach(theList, theSectionIdx, aField.getName());
    if (aFieldIdx < 0) continue;
    flocal_reach(aFieldIdx, theLastUsed);
    flocal_traceField(f, aField);
    if (!flocal_readField(theList, aFieldIdx, aField, theLastUsed)) return false;
  }
  return true;
}

}  // namespace

bool CSectionData::readFieldsFromXml(const CXmlElementList& theList, int theStartIndex, const char* theSectionName) {
  const std::string aSectionName = theSectionName ? std::string(theSectionName) : getName();
  resetAllValues();

  int aBlockNbr = 0;
  int aSectionIdx = flocal_next(theList, theStartIndex, aSectionName);
  while (aSectionIdx >= 0) {
    fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT]Section[%d] = %s", aBlockNbr, aSectionName.c_str()));
    ++aBlockNbr;
    int aLastUsed = aSectionIdx;
    if (!flocal_readBlockFields(theList, aSectionIdx, *this, aLastUsed)) return false;
    // A later block of the same section is read as well; its values win.
    aSectionIdx = flocal_next(theList, aLastUsed, aSectionName);
  }
  return true;
}

bool CSectionData::readXML(const std::string& theFileName, const char* theSectionName) {
  const std::string aName = theSectionName ? std::string(theSectionName) : getName();
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]readFromXMLFile : " + theFileName);
  const CXmlElementListPtr aList(forv_xml_parser(theFileName.c_str(), CORV_SECTION_CAPACITY, true));
  if (aList == nullptr) {
    fdfRaise(ORV_ERR_XML_PARSE, "CSectionData::readXML", theFileName);
  }
  int aRoot = -1;
  for (int i = 0; i < aList->getElementNbr(); ++i) {
    if (aList->getElement(i)->mName == getTag()) {
      aRoot = i;
      break;
    }
  }
  // The count only bounds the walk over the "SECTION" elements (nothing is
  // allocated from it): read as a decimal prefix, a negative or non-numeric
  // count walks none.
  const char* aCountText = aRoot < 0 ? nullptr : aList->getElement(aRoot)->getAttribute("NumberOfElements");
  if (aCountText == nullptr) return false;
  const int aSectionNbr = flocal_parseInteger(aCountText, "NumberOfElements");
  fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT]aSectionNbr = %d", aSectionNbr));
  bool aResult = true;
  int aPos = aRoot;
  for (int s = 0; s < aSectionNbr; ++s) {
    aPos = flocal_next(*aList, aPos, "SECTION");
    if (aPos < 0) break;
    const char* aSectionAttr = aList->getElement(aPos)->getAttribute("NAME");
    if (aSectionAttr == nullptr) {
      aResult = false;
      break;
    }
    if (std::strncmp(aSectionAttr, aName.c_str(), aName.size()) == 0) {
      readFieldsFromXml(*aList, aPos, nullptr);
    }
  }
  return aResult;
}

// ---------------------------------------------------------------------------
// CSectionDataGroup

bool CSectionDataGroup::checkNrOfChannels() {
  if (findSection("RasterInfo") == nullptr) return false;
  CFieldOfSection& aField = (*this)["RasterInfo.NrOfChannels"];
  if (!aField.isSetValue()) {
    resetStatus();
    aField.setInteger(0, 0, 1);
  }
  return true;
}

bool CSectionDataGroup::readXML(const std::string& theFileName, bool theRaise) {
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]before forv_xml_parser : " + theFileName);
  if (!fdfFileExists(theFileName)) {
    if (theRaise) {
      fdfRaise(ORV_ERR_FILE_NOT_READABLE, "CSectionDataGroup::readXML", theFileName);
    }
    return false;
  }
  const CXmlElementListPtr aList(forv_xml_parser(theFileName.c_str(), CORV_DESCRIPTION_CAPACITY, true));
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]after forv_xml_parser : " + theFileName);
  if (aList == nullptr) {
    if (theRaise) {
      fdfRaise(ORV_ERR_XML_PARSE, "CSectionDataGroup::readXML", theFileName);
    }
    return false;
  }
  resetAllValues();
  setParameterFileName(theFileName.c_str());

  int aRoot = -1;
  for (int i = 0; i < aList->getElementNbr(); ++i) {
    if (aList->getElement(i)->mName == getInitialTag()) {
      aRoot = i;
      break;
    }
  }
  if (aRoot < 0) {
    fdfTraceLine(ORV_TRACE_ACTIVE, "NOT FOUND this->mInitialTag : " + getInitialTag());
    return false;
  }
  for (int s = 0; s < getSectionDataNbr(); ++s) {
    CSectionData& aSection = *getSection(s);
    const int aIdx = flocal_next(*aList, aRoot, aSection.getName());
    if (aIdx < 0) continue;
    if (!aSection.readFieldsFromXml(*aList, aIdx - 1, nullptr)) return false;
  }
  checkNrOfChannels();
  return true;
}
