// XML schema reader.
//
// The sections and fields of a parameter file come from the XML schema of its
// root name. The schema is copied into the working directory with its include
// lines replaced by the included schemas, and that copy is walked element by
// element (forv_xml_parser) to describe the group's sections and, per
// section, its fields with kind, data type and structure members.
#pragma once

#include <string>
#include <vector>

#include "params/orv_description_section.h"

class CXmlElementList;

// The description of one section.
class CSectionDataDescription {
 public:
  CSectionDataDescription() = default;
  ~CSectionDataDescription() { destroy(); }
  CSectionDataDescription(const CSectionDataDescription&) = default;
  CSectionDataDescription& operator=(const CSectionDataDescription&) = default;

  void destroy();

  // Fills the record for theSectionName from the parsed working copy
  // theSchemaPath; returns the field count (0 when the section is not found
  // or is abandoned for members of mixed data types).
  int readDescriptionFromXmlSchema(const char* theSectionName, const char* theSchemaPath, int theStartIndex,
                                   int theSectionDepth);
  // The same from the element list of the parsed copy, with the section
  // element already found at theSectionIndex (-1: not found; the record
  // stays empty). The group reader parses the copy once for all sections.
  int readDescriptionFromElementList(const char* theSectionName, const CXmlElementList& theList,
                                     int theSectionIndex);

  int mFieldNbr = 0;  // mFields.size()
  // One definition per field: a structured field lists its members, and its
  // kind and data type are the members' (EFK_UNKNOWN, EFDT_UNKNOWN when the
  // schema type names none).
  std::vector<SFieldDefinition> mFields;
  std::string mSectionName;
};

// The description of one group: its sections in schema order.
class CSectionDataGroupDescription {
 public:
  CSectionDataGroupDescription() = default;
  ~CSectionDataGroupDescription() { destroy(); }
  CSectionDataGroupDescription(const CSectionDataGroupDescription&) = delete;
  CSectionDataGroupDescription& operator=(const CSectionDataGroupDescription&) = delete;

  void destroy();

  // Reads the schema of theGroupName (null: "HEADER_INFO"); true when the
  // group element was found and its sections described.
  bool readDescriptionFromXmlSchema(const char* theGroupName);

  int mSectionNbr = 0;
  std::vector<CSectionDataDescription> mSections;
  std::string mGroupName;
};

namespace NORV_SECTIONS_UTILITIES {
// Writes the working copy of the schema theSchemaName (includes expanded)
// into ORVANTA_WORKING_DIR and returns its path (also stored in
// *thePathBuffer when given). The copy carries the process id and a
// per-process number in its name, so that runs sharing a working directory
// never write over each other's copy; the caller removes it after use.
std::string get_schema_file_from_name(const char* theSchemaName, std::string* thePathBuffer = nullptr);
}  // namespace NORV_SECTIONS_UTILITIES

// Classifiers of schema type texts.
// ("xs:anyType" is EFK_MULTIPLE: a field that is not described.)
EFieldKind flocal_getFieldKindFromXsdType(const char* theType);
EFieldDataType flocal_getDataTypeFromXsdType(const char* theType);
