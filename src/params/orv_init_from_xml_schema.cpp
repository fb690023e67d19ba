// XML schema reader: the working copy of a schema and the group and section
// descriptions read from it.
#include "params/orv_init_from_xml_schema.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <unordered_map>

#include "params/orv_xml_parser.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"

namespace {

constexpr int CORV_SCHEMA_CAPACITY = 40000;

// The schema file name: theName with ".xsd" added unless it holds one.
std::string flocal_withXsd(const char* theName) {
  std::string aName = theName ? theName : "";
  if (aName.find(".xsd") == std::string::npos) aName += ".xsd";
  return aName;
}

// Writes the lines of theSource to theOut, each include line replaced by the
// lines of the schema it names (one level: includes inside an included
// schema are copied as they stand).
void flocal_copySchema(std::ostream& theOut, const std::string& theSchemaDir,
                       const std::vector<std::string>& theLines, bool theExpand) {
  for (const std::string& aLine : theLines) {
    const bool aInclude =
        aLine.find("<include") != std::string::npos || aLine.find("<xs:include") != std::string::npos;
    if (!aInclude || !theExpand) {
      theOut << aLine << '\n';
      continue;
    }
    const size_t aLoc = aLine.find("schemaLocation=");
    if (aLoc == std::string::npos) continue;
    const size_t aStart = aLoc + std::strlen("schemaLocation=") + 1;
    if (aStart > aLine.size()) continue;
    const size_t aXsd = aLine.find(".xsd", aStart);
    if (aXsd == std::string::npos) continue;
    const std::string aIncluded = aLine.substr(aStart, aXsd + 4 - aStart);
    std::vector<std::string> aIncludedLines;
    fdfReadWholeLines(theSchemaDir + aIncluded, aIncludedLines);
    flocal_copySchema(theOut, theSchemaDir, aIncludedLines, false);
    theOut << '\n';
  }
}

bool flocal_isElement(const CXmlElement* theElement) { return theElement && theElement->mName == "xs:element"; }

// Parses the working copy; raises 40021 when it cannot be parsed.
CXmlElementListPtr flocal_parseSchema(const char* theSchemaPath, const char* theFunction) {
  CXmlElementListPtr aList(forv_xml_parser(theSchemaPath, CORV_SCHEMA_CAPACITY, true));
  if (aList == nullptr) {
    fdfRaise(ORV_ERR_XML_PARSE, theFunction, theSchemaPath);
  }
  return aList;
}

bool flocal_beginsWith(const std::string& theText, const char* thePrefix) {
  return theText.compare(0, std::strlen(thePrefix), thePrefix) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Classifiers

EFieldKind flocal_getFieldKindFromXsdType(const char* theType) {
  if (theType == nullptr) return EFK_UNKNOWN;
  if (std::strstr(theType, "xs:anyType")) return EFK_MULTIPLE;
  if (std::strstr(theType, "xs:") || std::strstr(theType, "OrvantaFlagType") ||
      std::strstr(theType, "OrvantaInterpolationType"))
    return EFK_SCALAR;
  if (std::strstr(theType, "Vector")) return EFK_VECTOR;
  if (std::strstr(theType, "Matrix")) return EFK_MATRIX;
  return EFK_UNKNOWN;
}

EFieldDataType flocal_getDataTypeFromXsdType(const char* theType) {
  if (theType == nullptr) return EFDT_UNKNOWN;
  if (std::strstr(theType, "xs:double")) return EFDT_DOUBLE;
  if (std::strstr(theType, "xs:long")) return EFDT_INTEGER;
  if (std::strstr(theType, "xs:string")) return EFDT_STRING;
  if (std::strstr(theType, "Double")) return EFDT_DOUBLE;
  if (std::strstr(theType, "Integer")) return EFDT_INTEGER;
  if (std::strstr(theType, "String") || std::strstr(theType, "OrvantaFlagType") ||
      std::strstr(theType, "OrvantaInterpolationType"))
    return EFDT_STRING;
  return EFDT_UNKNOWN;
}

// ---------------------------------------------------------------------------
// Working copy

std::string NORV_SECTIONS_UTILITIES::get_schema_file_from_name(const char* theSchemaName,
                                                               std::string* thePathBuffer) {
  static std::atomic<unsigned> sCopyNumber{0};
  std::string aWorkingDir;
  if (fdfGetEnvironmentValue(aWorkingDir, "ORVANTA_WORKING_DIR") != 0) {
    fdfRaise(ORV_ERR_CONFIGURATION, "NORV_SECTIONS_UTILITIES::get_schema_file_from_name", "ORVANTA_WORKING_DIR");
  }
  std::string aSchemaDir;
  fdfGetEnvironmentValue(aSchemaDir, "ORVANTA_XML_SCHEMA_DES_FILES_DIR");

  // The copy is private to this process and this load: the schema name, the
  // process id and a running number, then ".xsd".
  std::string aBase = theSchemaName ? theSchemaName : "";
  const size_t aXsd = aBase.find(".xsd");
  if (aXsd != std::string::npos) aBase.erase(aXsd);
  const std::string aTarget = aWorkingDir + aBase + "." + std::to_string(static_cast<long>(::getpid())) + "." +
                              std::to_string(++sCopyNumber) + ".xsd";

  std::ostringstream aOut;
  const std::string aSource = aSchemaDir + flocal_withXsd(theSchemaName);
  if (fdfFileExists(aSource)) {
    std::vector<std::string> aLines;
    fdfReadWholeLines(aSource, aLines);
    flocal_copySchema(aOut, aSchemaDir, aLines, true);
  }
  aOut << '\n';
  // The copy is the run's own file: a symbolic link at its name goes, as a
  // link, and is never written through. A copy that cannot be written is
  // found missing or empty by the reader.
  const int aFd = fdfOpenFileInPlaceOfLink(aTarget, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (aFd >= 0) fdfWriteAndClose(aFd, aOut.str());
  if (thePathBuffer) *thePathBuffer = aTarget;
  return aTarget;
}

// ---------------------------------------------------------------------------
// Section description

void CSectionDataDescription::destroy() {
  mFieldNbr = 0;
  mFields.clear();
  mSectionName.clear();
}

int CSectionDataDescription::readDescriptionFromXmlSchema(const char* theSectionName, const char* theSchemaPath,
                                                          int theStartIndex, int theSectionDepth) {
  destroy();
  const CXmlElementListPtr aList =
      flocal_parseSchema(theSchemaPath, "CSectionDataDescription::readDescriptionFromXmlSchema");
  const std::string aSectionName = theSectionName ? theSectionName : "";

  // The section element: an "xs:element" at the section depth named exactly
  // as the section, before the first shallower element.
  int aSectionIdx = -1;
  for (int i = theStartIndex + 1; i < aList->getElementNbr(); ++i) {
    const CXmlElement* e = aList->getElement(i);
    if (e->mDepth < theSectionDepth) break;
    if (e->mDepth != theSectionDepth || !flocal_isElement(e)) continue;
    const char* aName = e->getAttribute("name");
    if (aName && aSectionName == aName) {
      aSectionIdx = i;
      break;
    }
  }
  return readDescriptionFromElementList(theSectionName, *aList, aSectionIdx);
}

namespace {

// How the field element of a section was described.
enum class EFieldDescription {
  DESCRIBED,  // kind and data type known (perhaps as unknown)
  SKIPPED,    // "xs:anyType": a field that is not described
  ABANDONED,  // structure members of mixed data types: the section is dropped
};

// The first "xs:element" below the section element at theSectionIdx, and its
// depth (the field depth); -1 and depth -1 when there is none.
int flocal_firstField(const CXmlElementList& theList, int theSectionIdx, int& theFieldDepth) {
  theFieldDepth = -1;
  const int aSectionDepth = theList.getElement(theSectionIdx)->mDepth;
  for (int i = theSectionIdx + 1; i < theList.getElementNbr(); ++i) {
    const CXmlElement* e = theList.getElement(i);
    if (e->mDepth <= aSectionDepth) break;
    if (flocal_isElement(e)) {
      theFieldDepth = e->mDepth;
      return i;
    }
  }
  return -1;
}

// The end of the subtree of the element at theIndex (depth theDepth): the
// first later element that is not deeper.
int flocal_subtreeEnd(const CXmlElementList& theList, int theIndex, int theDepth) {
  int aEnd = theIndex + 1;
  while (aEnd < theList.getElementNbr() && theList.getElement(aEnd)->mDepth > theDepth) ++aEnd;
  return aEnd;
}

// The type a field's subtree [theBegin, theEnd) derives from: the base of
// its first restriction, else that of its first extension; null for none.
const char* flocal_derivedBase(const CXmlElementList& theList, int theBegin, int theEnd) {
  for (int j = theBegin; j < theEnd; ++j) {
    const CXmlElement* e = theList.getElement(j);
    if (e->mName == "xs:restriction") {
      if (const char* aBase = e->getAttribute("base")) return aBase;
      break;
    }
  }
  for (int j = theBegin; j < theEnd; ++j) {
    const CXmlElement* e = theList.getElement(j);
    if (e->mName == "xs:extension") return e->getAttribute("base");
  }
  return nullptr;
}

void flocal_setType(SFieldDefinition& theField, const char* theTypeText) {
  theField.mKind = flocal_getFieldKindFromXsdType(theTypeText);
  theField.mDataType = flocal_getDataTypeFromXsdType(theTypeText);
}

// The members of a structured field: the typed elements of [theFirst,
// theEnd), up to the first one without a name; their data type is the
// field's. False when the data types differ.
bool flocal_readMembers(const CXmlElementList& theList, int theFirst, int theEnd, SFieldDefinition& theField) {
  for (int j = theFirst; j < theEnd; ++j) {
    const CXmlElement* e = theList.getElement(j);
    if (!flocal_isElement(e)) continue;
    const char* aMemberType = e->getAttribute("type");
    if (aMemberType == nullptr) continue;
    const char* aMemberName = e->getAttribute("name");
    if (aMemberName == nullptr) break;
    const EFieldDataType aMemberDataType = flocal_getDataTypeFromXsdType(aMemberType);
    if (theField.mSubFieldNames.empty()) {
      theField.mDataType = aMemberDataType;
    } else if (aMemberDataType != theField.mDataType) {
      return false;
    }
    theField.mSubFieldNames.emplace_back(aMemberName);
  }
  return true;
}

// A field without a type of its own, by the first element of its subtree:
// a structure ("VectorOfStructs_..." or "Struct_...") or a reference;
// otherwise kind and data type stay unknown.
EFieldDescription flocal_describeByFirstElement(const CXmlElementList& theList, int theIndex, int theEnd,
                                                SFieldDefinition& theField) {
  int aFirst = -1;
  for (int j = theIndex + 1; j < theEnd && aFirst < 0; ++j) {
    if (flocal_isElement(theList.getElement(j))) aFirst = j;
  }
  const CXmlElement* aFirstElement = aFirst >= 0 ? theList.getElement(aFirst) : nullptr;
  const char* aFirstName = aFirstElement ? aFirstElement->getAttribute("name") : nullptr;
  if (aFirstName && (flocal_beginsWith(aFirstName, "VectorOfStructs_") || flocal_beginsWith(aFirstName, "Struct_"))) {
    theField.mKind = flocal_beginsWith(aFirstName, "VectorOfStructs_") ? EFK_VECTOR : EFK_SCALAR;
    return flocal_readMembers(theList, aFirst, theEnd, theField) ? EFieldDescription::DESCRIBED
                                                                 : EFieldDescription::ABANDONED;
  }
  if (aFirstElement && aFirstElement->getAttribute("ref")) {
    flocal_setType(theField, aFirstElement->getAttribute("ref"));
  } else {
    flocal_setType(theField, "NOT_FOUND");
  }
  return EFieldDescription::DESCRIBED;
}

// Kind and data type of the field element at theIndex, whose subtree ends
// at theEnd: from its type, else from the type it derives from, else from
// the first element of its subtree.
EFieldDescription flocal_describeField(const CXmlElementList& theList, int theIndex, int theEnd,
                                       SFieldDefinition& theField) {
  theField.mKind = EFK_UNKNOWN;
  theField.mDataType = EFDT_UNKNOWN;
  if (const char* aTypeText = theList.getElement(theIndex)->getAttribute("type")) {
    flocal_setType(theField, aTypeText);
    return theField.mKind == EFK_MULTIPLE ? EFieldDescription::SKIPPED : EFieldDescription::DESCRIBED;
  }
  if (const char* aBase = flocal_derivedBase(theList, theIndex + 1, theEnd)) {
    flocal_setType(theField, aBase);
    return EFieldDescription::DESCRIBED;
  }
  return flocal_describeByFirstElement(theList, theIndex, theEnd, theField);
}

}  // namespace

int CSectionDataDescription::readDescriptionFromElementList(const char* theSectionName, const CXmlElementList& theList,
                                                            int theSectionIndex) {
  destroy();
  const std::string aSectionName = theSectionName ? theSectionName : "";
  if (theSectionIndex < 0 || theSectionIndex >= theList.getElementNbr()) return 0;

  // The fields: the "xs:element"s at the depth of the first one below the
  // section element, up to the first shallower element.
  int aFieldDepth = -1;
  const int aFirstField = flocal_firstField(theList, theSectionIndex, aFieldDepth);
  std::vector<SFieldDefinition> aFields;
  int aVisited = 0;
  for (int i = aFirstField; aFieldDepth >= 0 && i < theList.getElementNbr(); ++i) {
    const CXmlElement* aField = theList.getElement(i);
    if (aField->mDepth < aFieldDepth) break;
    if (aField->mDepth != aFieldDepth || !flocal_isElement(aField)) continue;
    const char* aFieldName = aField->getAttribute("name");
    if (aFieldName == nullptr) break;
    fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("\tField[%d] = %s", aVisited, aFieldName));
    ++aVisited;

    SFieldDefinition aDefinition;
    aDefinition.mName = aFieldName;
    const int aEnd = flocal_subtreeEnd(theList, i, aFieldDepth);
    const EFieldDescription aDescribed = flocal_describeField(theList, i, aEnd, aDefinition);
    if (aDescribed == EFieldDescription::ABANDONED) return 0;
    if (aDescribed == EFieldDescription::DESCRIBED) aFields.push_back(std::move(aDefinition));
  }

  mFieldNbr = static_cast<int>(aFields.size());
  mFields = std::move(aFields);
  mSectionName = aSectionName;
  return mFieldNbr;
}

// ---------------------------------------------------------------------------
// Group description

void CSectionDataGroupDescription::destroy() {
  mSections.clear();
  mSectionNbr = 0;
  mGroupName.clear();
}

namespace {

// The group element: the first "xs:element" whose name holds theGroupName;
// -1 for none.
int flocal_findGroup(const CXmlElementList& theList, const std::string& theGroupName) {
  for (int i = 0; i < theList.getElementNbr(); ++i) {
    const CXmlElement* e = theList.getElement(i);
    if (!flocal_isElement(e)) continue;
    const char* aName = e->getAttribute("name");
    if (aName && std::strstr(aName, theGroupName.c_str())) return i;
  }
  return -1;
}

// The names of the section elements: past the group's complex type and
// sequence, at the depth of the first "xs:element" found there (theDepth;
// -1 when there is none), up to the first unnamed one.
std::vector<std::string> flocal_sectionNames(const CXmlElementList& theList, int theGroupIdx, int& theDepth) {
  std::vector<std::string> aNames;
  theDepth = -1;
  for (int i = theGroupIdx + 3; i < theList.getElementNbr(); ++i) {
    const CXmlElement* e = theList.getElement(i);
    if (theDepth < 0) {
      if (e->mDepth <= theList.getElement(theGroupIdx)->mDepth) break;
      if (!flocal_isElement(e)) continue;
      theDepth = e->mDepth;
    }
    if (e->mDepth < theDepth) break;
    if (e->mDepth != theDepth || !flocal_isElement(e)) continue;
    const char* aName = e->getAttribute("name");
    if (aName == nullptr) break;
    fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("Section[%d] = %s", static_cast<int>(aNames.size()), aName));
    aNames.emplace_back(aName);
  }
  return aNames;
}

// Each section element is the first "xs:element" of its name at the section
// depth after the group's complex type and sequence, before the first
// shallower element: one walk over that stretch finds them all.
std::unordered_map<std::string, int> flocal_sectionIndex(const CXmlElementList& theList, int theGroupIdx,
                                                         int theDepth) {
  std::unordered_map<std::string, int> aIndex;
  for (int i = theGroupIdx + 3; theDepth >= 0 && i < theList.getElementNbr(); ++i) {
    const CXmlElement* e = theList.getElement(i);
    if (e->mDepth < theDepth) break;
    if (e->mDepth != theDepth || !flocal_isElement(e)) continue;
    if (const char* aName = e->getAttribute("name")) aIndex.emplace(aName, i);
  }
  return aIndex;
}

}  // namespace

bool CSectionDataGroupDescription::readDescriptionFromXmlSchema(const char* theGroupName) {
  destroy();
  mGroupName = theGroupName ? theGroupName : "HEADER_INFO";

  const std::string aPath = NORV_SECTIONS_UTILITIES::get_schema_file_from_name(mGroupName.c_str());
  if (!fdfFileExists(aPath)) return false;

  // The copy is private to this load: it goes once the schema is described,
  // whatever the outcome (a raise below ends the run; the copy then stays).
  struct CRemoveCopy {
    const std::string& mPath;
    ~CRemoveCopy() { std::remove(mPath.c_str()); }
  } aRemove{aPath};

  // The copy is parsed once for all sections.
  const CXmlElementListPtr aList =
      flocal_parseSchema(aPath.c_str(), "CSectionDataGroupDescription::readDescriptionFromXmlSchema");
  const int aGroupIdx = flocal_findGroup(*aList, mGroupName);
  if (aGroupIdx < 0) return false;
  int aSectionDepth = -1;
  const std::vector<std::string> aSectionNames = flocal_sectionNames(*aList, aGroupIdx, aSectionDepth);
  const std::unordered_map<std::string, int> aSectionIndex = flocal_sectionIndex(*aList, aGroupIdx, aSectionDepth);
  mSections.resize(aSectionNames.size());
  for (size_t s = 0; s < aSectionNames.size(); ++s) {
    const auto aFound = aSectionIndex.find(aSectionNames[s]);
    mSections[s].readDescriptionFromElementList(aSectionNames[s].c_str(), *aList,
                                                aFound == aSectionIndex.end() ? -1 : aFound->second);
  }
  mSectionNbr = static_cast<int>(mSections.size());
  return true;
}
