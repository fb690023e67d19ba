// XML schema reader: the working copy of a schema and the group and section
// descriptions read from it.
#include "params/orv_init_from_xml_schema.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "params/orv_xml_parser.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"

namespace {

constexpr const char* CORV_SOURCE = "orv_init_from_xml_schema.cpp";
constexpr int CORV_SCHEMA_CAPACITY = 40000;

// The lines of a text file (line breaks and a trailing carriage return
// removed); false when it is not a readable regular file.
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
    BelquinCore::call_exit_program_str(ORV_ERR_XML_PARSE, CORV_SOURCE, theFunction, __LINE__, theSchemaPath);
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
    BelquinCore::call_exit_program_str(ORV_ERR_CONFIGURATION, CORV_SOURCE,
                                       "NORV_SECTIONS_UTILITIES::get_schema_file_from_name", __LINE__,
                                       "ORVANTA_WORKING_DIR");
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

  std::ofstream aOut(aTarget, std::ios::binary | std::ios::trunc);
  const std::string aSource = aSchemaDir + flocal_withXsd(theSchemaName);
  if (fdfFileExists(aSource)) {
    std::vector<std::string> aLines;
    fdfReadWholeLines(aSource, aLines);
    flocal_copySchema(aOut, aSchemaDir, aLines, true);
  }
  aOut << '\n';
  aOut.close();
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

int CSectionDataDescription::readDescriptionFromElementList(const char* theSectionName, const CXmlElementList& theList,
                                                            int theSectionIndex) {
  destroy();
  const std::string aSectionName = theSectionName ? theSectionName : "";
  const CXmlElementList* aList = &theList;
  const int aSectionIdx = theSectionIndex;
  if (aSectionIdx < 0 || aSectionIdx >= aList->getElementNbr()) return 0;

  std::vector<SFieldDefinition> aFields;

  // The field depth: that of the first "xs:element" after the section element.
  int aFieldDepth = -1;
  int aFirstField = -1;
  for (int i = aSectionIdx + 1; i < aList->getElementNbr(); ++i) {
    const CXmlElement* e = aList->getElement(i);
    if (e->mDepth <= aList->getElement(aSectionIdx)->mDepth) break;
    if (flocal_isElement(e)) {
      aFieldDepth = e->mDepth;
      aFirstField = i;
      break;
    }
  }

  bool aAbandoned = false;
  int aVisited = 0;
  for (int i = aFirstField; aFieldDepth >= 0 && i < aList->getElementNbr() && !aAbandoned; ++i) {
    const CXmlElement* aField = aList->getElement(i);
    if (aField->mDepth < aFieldDepth) break;
    if (aField->mDepth != aFieldDepth || !flocal_isElement(aField)) continue;
    const char* aFieldName = aField->getAttribute("name");
    if (aFieldName == nullptr) break;
    fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("\tField[%d] = %s", aVisited, aFieldName));
    ++aVisited;

    // The field's subtree: the elements after it that are deeper.
    int aEnd = i + 1;
    while (aEnd < aList->getElementNbr() && aList->getElement(aEnd)->mDepth > aFieldDepth) ++aEnd;

    EFieldKind aKind = EFK_UNKNOWN;
    EFieldDataType aType = EFDT_UNKNOWN;
    bool aResolved = false;
    std::vector<std::string> aMembers;
    if (const char* aTypeText = aField->getAttribute("type")) {
      aKind = flocal_getFieldKindFromXsdType(aTypeText);
      aType = flocal_getDataTypeFromXsdType(aTypeText);
      if (aKind == EFK_MULTIPLE) continue;  // "xs:anyType": not described
      aResolved = true;
    }
    if (!aResolved) {
      const char* aBase = nullptr;
      for (int j = i + 1; j < aEnd && !aBase; ++j) {
        const CXmlElement* e = aList->getElement(j);
        if (e->mName == "xs:restriction") aBase = e->getAttribute("base");
        if (e->mName == "xs:restriction") break;
      }
      if (aBase == nullptr) {
        for (int j = i + 1; j < aEnd; ++j) {
          const CXmlElement* e = aList->getElement(j);
          if (e->mName == "xs:extension") {
            aBase = e->getAttribute("base");
            break;
          }
        }
      }
      if (aBase) {
        aKind = flocal_getFieldKindFromXsdType(aBase);
        aType = flocal_getDataTypeFromXsdType(aBase);
        aResolved = true;
      }
    }
    if (!aResolved) {
      int aFirst = -1;
      for (int j = i + 1; j < aEnd; ++j) {
        if (flocal_isElement(aList->getElement(j))) {
          aFirst = j;
          break;
        }
      }
      const CXmlElement* aFirstElement = aFirst >= 0 ? aList->getElement(aFirst) : nullptr;
      const char* aFirstName = aFirstElement ? aFirstElement->getAttribute("name") : nullptr;
      if (aFirstName && (flocal_beginsWith(aFirstName, "VectorOfStructs_") || flocal_beginsWith(aFirstName, "Struct_"))) {
        // A structured field: its members are the typed elements of its subtree.
        aKind = flocal_beginsWith(aFirstName, "VectorOfStructs_") ? EFK_VECTOR : EFK_SCALAR;
        for (int j = aFirst; j < aEnd; ++j) {
          const CXmlElement* e = aList->getElement(j);
          if (!flocal_isElement(e)) continue;
          const char* aMemberType = e->getAttribute("type");
          if (aMemberType == nullptr) continue;
          const char* aMemberName = e->getAttribute("name");
          if (aMemberName == nullptr) break;
          const EFieldDataType aMemberDataType = flocal_getDataTypeFromXsdType(aMemberType);
          if (aMembers.empty()) {
            aType = aMemberDataType;
          } else if (aMemberDataType != aType) {
            aAbandoned = true;
            break;
          }
          aMembers.emplace_back(aMemberName);
        }
        aResolved = true;
      } else if (aFirstElement && aFirstElement->getAttribute("ref")) {
        const char* aRef = aFirstElement->getAttribute("ref");
        aKind = flocal_getFieldKindFromXsdType(aRef);
        aType = flocal_getDataTypeFromXsdType(aRef);
        aResolved = true;
      }
    }
    if (!aResolved) {
      aKind = flocal_getFieldKindFromXsdType("NOT_FOUND");
      aType = flocal_getDataTypeFromXsdType("NOT_FOUND");
    }
    aFields.push_back({.mName = aFieldName, .mKind = aKind, .mDataType = aType, .mSubFieldNames = std::move(aMembers)});
  }
  if (aAbandoned) return 0;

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

  const CXmlElementListPtr aList =
      flocal_parseSchema(aPath.c_str(), "CSectionDataGroupDescription::readDescriptionFromXmlSchema");

  int aGroupIdx = -1;
  for (int i = 0; i < aList->getElementNbr(); ++i) {
    const CXmlElement* e = aList->getElement(i);
    if (!flocal_isElement(e)) continue;
    const char* aName = e->getAttribute("name");
    if (aName && std::strstr(aName, mGroupName.c_str())) {
      aGroupIdx = i;
      break;
    }
  }
  if (aGroupIdx < 0) return false;

  // The section elements: past the group's complex type and sequence, at the
  // depth of the first "xs:element" found there.
  std::vector<std::string> aSectionNames;
  int aSectionDepth = -1;
  for (int i = aGroupIdx + 3; i < aList->getElementNbr(); ++i) {
    const CXmlElement* e = aList->getElement(i);
    if (aSectionDepth < 0) {
      if (e->mDepth <= aList->getElement(aGroupIdx)->mDepth) break;
      if (!flocal_isElement(e)) continue;
      aSectionDepth = e->mDepth;
    }
    if (e->mDepth < aSectionDepth) break;
    if (e->mDepth != aSectionDepth || !flocal_isElement(e)) continue;
    const char* aName = e->getAttribute("name");
    if (aName == nullptr) break;
    fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("Section[%d] = %s", static_cast<int>(aSectionNames.size()), aName));
    aSectionNames.emplace_back(aName);
  }

  // The copy is parsed once for all sections. Each section element is the
  // first "xs:element" of its name at the section depth after the group's
  // complex type and sequence, before the first shallower element: one walk
  // over that stretch finds them all.
  std::unordered_map<std::string, int> aSectionIndex;
  for (int i = aGroupIdx + 3; aSectionDepth >= 0 && i < aList->getElementNbr(); ++i) {
    const CXmlElement* e = aList->getElement(i);
    if (e->mDepth < aSectionDepth) break;
    if (e->mDepth != aSectionDepth || !flocal_isElement(e)) continue;
    if (const char* aName = e->getAttribute("name")) aSectionIndex.emplace(aName, i);
  }
  mSections.resize(aSectionNames.size());
  for (size_t s = 0; s < aSectionNames.size(); ++s) {
    const auto aFound = aSectionIndex.find(aSectionNames[s]);
    mSections[s].readDescriptionFromElementList(aSectionNames[s].c_str(), *aList,
                                                aFound == aSectionIndex.end() ? -1 : aFound->second);
  }
  mSectionNbr = static_cast<int>(mSections.size());
  return true;
}
