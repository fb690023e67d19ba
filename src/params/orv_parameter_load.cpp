// Parameter-file load, general parameters, parameter dump, the read order of
// a raster description and the two header completions.
#include "params/orv_parameter_load.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <strings.h>

#include "params/orv_description_section.h"
#include "params/orv_init_from_xml_schema.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_core_time_man_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

// The section every general key is prefixed with, as in "GENERAL_PARAMETERS_CMD.make_tiff".
// Whether this section exists, and whether its delete_temporary_files is set, decides between
// reading the keys and taking the record defaults.
constexpr const char* CORV_GENERAL_SECTION = "GENERAL_PARAMETERS_CMD";

// A switch of the general parameters is on unless its text is exactly "NotOK".
bool flocal_switch(const CFieldOfSection& theField) { return theField.getString() != "NotOK"; }


}  // namespace

// ---------------------------------------------------------------------------
// Group definition from a schema description (the sections are defined by
// CSectionData::initFromDescription)

bool CSectionDataGroup::init(const CSectionDataGroupDescription& theDescription,
                             const std::vector<std::string>& theSectionNames) {
  fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT]CSectionDataGroup::init(c%d", static_cast<int>(theSectionNames.size())));
  // A group that already holds sections is emptied first, so a second init replaces the old
  // sections instead of adding to them.
  if (getSectionDataNbr() > 0) destroy();
  // The group is tagged with the description's group name, or with CORV_DEFAULT_TAG when the
  // description has no name.
  const std::string aTag = theDescription.mGroupName.empty() ? std::string(CORV_DEFAULT_TAG) : theDescription.mGroupName;
  setInitialTag(aTag.c_str());
  for (const std::string& aName : theSectionNames) {
    const CSectionDataDescription* aFound = nullptr;
    // The match is by substring and the first hit in schema order wins. A requested name "Info"
    // takes whichever of "RasterInfo" or "ChannelInfo" comes first in the schema.
    for (const CSectionDataDescription& d : theDescription.mSections) {
      if (d.mSectionName.find(aName) != std::string::npos) {
        aFound = &d;
        break;
      }
    }
    auto aSection = std::make_unique<CSectionData>();
    // A requested name with no matching section, or a section that fails to initialise, drops the
    // whole group and restores its tag. A false return therefore leaves an empty, tagged group and
    // never a partial one.
    if (aFound == nullptr || !aSection->initFromDescription(*aFound)) {
      fdfTraceLine(ORV_TRACE_DEBUG, "VVT]Not found Section : " + aName);
      destroy();
      setInitialTag(aTag.c_str());
      return false;
    }
    // Sections are appended in the order the names were requested, not in schema order.
    appendSection(std::move(aSection));
  }
  return true;
}

// ---------------------------------------------------------------------------
// General parameters

namespace {

// The record from a general section whose keys are read one by one; a key
// the section leaves unset takes that key's own default.
void flocal_readGeneralSection(CGeneralParameters& theRecord, const CSectionDataGroup& theGroup) {
  // Each key is looked up through operator[] by its full dotted name. The two keys read through
  // findField below may be absent, and a null result then gives their default.
  auto key = [&](const char* theKey) -> CFieldOfSection& {
    return theGroup[std::string(CORV_GENERAL_SECTION) + "." + theKey];
  };
  CFieldOfSection& aPlatform = key("opencl_platform_id");
  theRecord.mOpenclPlatformId = aPlatform.isSetValue() ? aPlatform.getInteger() : -1;
  CFieldOfSection& aIncrement = key("geocode_scene_limit_increment");
  theRecord.mGeocodeSceneLimitIncrement = aIncrement.isSetValue() ? aIncrement.getDouble() : -8000.0;
  CFieldOfSection& aDevice = key("opencl_device_id");
  theRecord.mOpenclDeviceId = aDevice.isSetValue() ? aDevice.getInteger() : -1;
  CFieldOfSection& aMemory = key("available_memory_size_gb");
  // The default of 8 also replaces any set value below 1: a value of 0 or -4 gives 8, and 16 stays
  // 16.
  theRecord.mAvailableMemorySizeGb = 8;
  if (aMemory.isSetValue()) {
    const int64_t aValue = aMemory.getInteger();
    theRecord.mAvailableMemorySizeGb = aValue < 1 ? 8 : aValue;
  }
  CFieldOfSection& aRg = key("doppler_rg_poly_degree");
  // An unset doppler key leaves the record's field as it was on entry, because this reader gives
  // these keys no default of their own.
  if (aRg.isSetValue()) theRecord.mDopplerRgPolyDegree = aRg.getInteger();
  CFieldOfSection& aAz = key("doppler_az_poly_degree");
  if (aAz.isSetValue()) theRecord.mDopplerAzPolyDegree = aAz.getInteger();
  CFieldOfSection& aAzNbr = key("doppler_az_poly_number");
  if (aAzNbr.isSetValue()) theRecord.mDopplerAzPolyNumber = aAzNbr.getInteger();
  // The caller has already checked that delete_temporary_files is set, so the switch is applied
  // without an isSetValue test.
  theRecord.mDeleteTemporaryFiles = flocal_switch(key("delete_temporary_files"));
  const CFieldOfSection* aGeo = theGroup.findField("GENERAL_PARAMETERS_CMD.insert_geo_points_flag");
  theRecord.mInsertGeoPointsFlag = aGeo != nullptr && aGeo->isSetValue() ? flocal_switch(*aGeo) : false;
  const CFieldOfSection* aAngle = theGroup.findField("GENERAL_PARAMETERS_CMD.max_incidence_angle_diff_in_a_swath");
  theRecord.mMaxIncidenceAngleDiffInASwath = aAngle != nullptr && aAngle->isSetValue() ? aAngle->getDouble() : 1.5;
  theRecord.mMakeTiff = flocal_switch(key("make_tiff"));
  theRecord.mSaturationDefault = key("saturation_default").getDouble();
  CFieldOfSection& aQuickLook = key("quick_look_format");
  if (aQuickLook.isSetValue()) {
    const std::string& aText = aQuickLook.getString();
    // Both tests are substring tests. "tiff,png" turns both outputs on, "png" turns on only PNG,
    // and any text containing neither word turns both off.
    theRecord.mQuickLookTiff = aText.find("tiff") != std::string::npos;
    theRecord.mQuickLookPng = aText.find("png") != std::string::npos;
  } else {
    theRecord.mQuickLookTiff = true;
    theRecord.mQuickLookPng = false;
  }
  CFieldOfSection& aTrace = key("orvanta_trace_level");
  // An unset trace level falls back to ORV_TRACE_ACTIVE, the same value the record defaults use.
  theRecord.mTraceLevel = aTrace.isSetValue() ? aTrace.getInteger() : ORV_TRACE_ACTIVE;
  CFieldOfSection& aRename = key("rename_the_file_using_parameters_flag");
  theRecord.mRenameFilesByParameters = aRename.isSetValue() ? flocal_switch(aRename) : false;
  CFieldOfSection& aBar = key("verbose_bar");
  theRecord.mVerboseBar = aBar.isSetValue() ? flocal_switch(aBar) : false;
  CFieldOfSection& aStep = key("verbose_step");
  theRecord.mVerboseStep = aStep.isSetValue() ? flocal_switch(aStep) : false;
}

// The record of a run without a general section.
void flocal_setRecordDefaults(CGeneralParameters& theRecord) {
  // These defaults apply only when the general section is absent or its delete_temporary_files is
  // unset.
  theRecord.mAvailableMemorySizeGb = 8;
  theRecord.mDopplerRgPolyDegree = 2;
  theRecord.mDopplerAzPolyDegree = 1;
  theRecord.mDopplerAzPolyNumber = 250;
  theRecord.mDeleteTemporaryFiles = true;
  theRecord.mInsertGeoPointsFlag = false;
  theRecord.mMaxIncidenceAngleDiffInASwath = 1.5;
  theRecord.mMakeTiff = false;
  theRecord.mQuickLookTiff = false;
  theRecord.mQuickLookPng = false;
  theRecord.mSaturationDefault = 0.33;
  theRecord.mGeocodeSceneLimitIncrement = 8000.0;
  theRecord.mVerboseBar = false;
  theRecord.mVerboseStep = false;
  theRecord.mTraceLevel = ORV_TRACE_ACTIVE;
  theRecord.mRenameFilesByParameters = false;
  theRecord.mOpenclPlatformId = -1;
  theRecord.mOpenclDeviceId = -1;
}

}  // namespace

bool fdfInitGeneralParameters(CGeneralParameters& theRecord, const CSectionDataGroup& theGroup) {
  // The record reads as uninitialised while it is being filled and is marked initialised only
  // after the trace level has been applied.
  theRecord.mInitialised = false;
  // The section is tested first, so the key is looked up only inside an existing section. A set
  // delete_temporary_files is the marker that the general section is to be read at all.
  const CFieldOfSection* aDelete = theGroup.findSection(CORV_GENERAL_SECTION) != nullptr
                                       ? theGroup.findField(CORV_GENERAL_SECTION, "delete_temporary_files")
                                       : nullptr;
  // The two default sets differ on purpose and are kept apart: a general
  // section that leaves a key unset gives that key's own default (scene
  // limit increment -8000, TIFF quick look on), while a run without the
  // section takes the record's defaults (increment 8000, quick look off).
  // Parameter files written by the suite rely on each; do not merge them.
  if (aDelete != nullptr && aDelete->isSetValue()) {
    flocal_readGeneralSection(theRecord, theGroup);
  } else {
    flocal_setRecordDefaults(theRecord);
  }
  // Both paths end here, so a file's orvanta_trace_level takes effect for the process as soon as
  // the general parameters are built.
  fdfSetTraceLevel(theRecord.mTraceLevel);
  theRecord.mInitialised = true;
  return true;
}

// ---------------------------------------------------------------------------
// Parameter load

bool forv_readCommandParameters(CSectionDataGroup& theGroup, const char* theParameterDescription,
                                const char* theEnvironment, const char* theParameterFile,
                                const std::vector<std::string>& theSectionNames) {
  // The schema is read and described anew on every call. A schema without the group fails the load
  // before the group is touched.
  CSectionDataGroupDescription aDescription;
  if (!aDescription.readDescriptionFromXmlSchema(theParameterDescription)) return false;

  if (!theGroup.init(aDescription, theSectionNames)) {
    fdfTraceLine(ORV_TRACE_ACTIVE, std::string("FAIL init(&aCSectionDataGroupDescription : ") +
                         (theParameterDescription ? theParameterDescription : ""));
    return false;
  }
  // With no parameter file, the group is only defined: there is no environment check and no
  // general-parameter record.
  if (theParameterFile == nullptr) return true;

  if (!theGroup.readXML(theParameterFile, true)) {
    fdfTraceLine(ORV_TRACE_ACTIVE, std::string("FAIL readXML : ") + theParameterFile);
    return false;
  }
  if (theEnvironment != nullptr) {
    // A file without the tag ends the run with 130002, whether the schema
    // lacks the field or the file leaves it unset.
    CFieldOfSection& aField = theGroup["OrvantaEnvironment"];
    if (aField.getKind() == EFK_SCALAR && !aField.isSetValue()) {
      fdfRaise(ORV_ERR_FIELD_NOT_FOUND, "forv_readCommandParameters", "OrvantaEnvironment");
    }
    const std::string& aValue = aField.getString();
    // The comparison is exact and case-sensitive, so "prod" against "Prod" fails. That mismatch
    // returns false after two trace lines instead of raising.
    if (aValue != theEnvironment) {
      fdfTraceLine(ORV_TRACE_ACTIVE, "\n\nWRONG ENVIROMENT CHOOSE " + aValue);
      fdfTraceLine(ORV_TRACE_ACTIVE, std::string("theEnvironmentString ") + theEnvironment);
      return false;
    }
  }
  // The general record is built only once per process. Later loads leave the first record in
  // place, so only the first loaded file's general section counts.
  if (fdfGetGeneralParameters() == nullptr) {
    // The new record starts uninitialised and with no OpenCL platform or device (-1) before
    // fdfInitGeneralParameters fills it.
    auto aRecord = std::make_unique<CGeneralParameters>();
    aRecord->mInitialised = false;
    aRecord->mOpenclPlatformId = -1;
    aRecord->mOpenclDeviceId = -1;
    fdfInitGeneralParameters(*aRecord, theGroup);
    fdfSetGeneralParameters(std::move(aRecord));
  }
  return true;
}

bool forv_readCommandParameters(CSectionDataGroup& theGroup, const char* theParameterDescription,
                                const char* theEnvironment, const char* theParameterFile, const char* theSectionName,
                                ...) {
  std::vector<std::string> aNames;
  va_list aArgs;
  va_start(aArgs, theSectionName);
  // Names are collected up to the first null. A null theSectionName gives an empty list, and the
  // group is then defined with no sections, which init accepts.
  for (const char* aName = theSectionName; aName != nullptr; aName = va_arg(aArgs, const char*)) {
    aNames.emplace_back(aName);
  }
  va_end(aArgs);
  return forv_readCommandParameters(theGroup, theParameterDescription, theEnvironment, theParameterFile, aNames);
}

// ---------------------------------------------------------------------------
// Parameter dump

namespace {

// The function name reported as the source of the trace messages of the dump.
constexpr const char* CORV_DUMP_FUNCTION = "CSectionDataGroup::printParamOrvantaLog";

// One set field of the dump: its values as the trace shows them.
struct SDumpLine {
  std::string mName;
  bool mVector = false;
  // One formatted value per element for a vector field. A non-vector field always has exactly one
  // value, because flocal_dumpScalar pushes one.
  std::vector<std::string> mTraceValues;
};

// One value: in the process log after theLead, as "[value]", and kept for
// the trace.
void flocal_dumpInteger(const char* theLead, int32_t theValue, SDumpLine& theLine) {
  fdfLogPrintf("%s[%d]", theLead, theValue);
  theLine.mTraceValues.push_back(fdfFormat("%d", theValue));
}

void flocal_dumpDouble(const char* theLead, double theValue, SDumpLine& theLine) {
  fdfLogPrintf("%s[%lf]", theLead, theValue);
  // The log shows six decimals, while the trace keeps 18 significant digits. 0.1 therefore shows
  // as "0.100000" in the log and as "0.100000000000000006" in the trace.
  theLine.mTraceValues.push_back(fdfFormat("%.18g", theValue));
}

void flocal_dumpText(const char* theLead, const std::string& theValue, SDumpLine& theLine) {
  fdfLogPrintf("%s[%s]", theLead, theValue.c_str());
  theLine.mTraceValues.push_back(theValue);
}

// The values are read through the getters, which end the run for a set
// matrix or structured field and for an unset text element of a vector.
void flocal_dumpVector(const CFieldOfSection& theField, SDumpLine& theLine) {
  constexpr const char* kLead = "\n\t\t";
  theLine.mVector = true;
  // The element count and the data type are asked of the field again on every turn of the loop.
  for (int i = 0; i < theField.getNumberOfElements(); ++i) {
    switch (theField.getDataType()) {
      case EFDT_INTEGER: flocal_dumpInteger(kLead, theField.getInteger(i), theLine); break;
      case EFDT_DOUBLE: flocal_dumpDouble(kLead, theField.getDouble(i), theLine); break;
      case EFDT_STRING: flocal_dumpText(kLead, theField.getString(i), theLine); break;
      default: theField.getInteger(i); break;  // ends the run: not a value field
    }
  }
  fdfLogPrintf("\n");
}

void flocal_dumpScalar(const CFieldOfSection& theField, SDumpLine& theLine) {
  switch (theField.getDataType()) {
    case EFDT_DOUBLE: flocal_dumpDouble("", theField.getDouble(), theLine); break;
    case EFDT_STRING: flocal_dumpText("", theField.getString(), theLine); break;
    // Every data type other than double and string, EFDT_INTEGER included, is read through
    // getInteger.
    default: flocal_dumpInteger("", theField.getInteger(), theLine); break;
  }
}

// The set fields of one section in the process log; their lines for the
// trace.
std::vector<SDumpLine> flocal_dumpSection(const CSectionData& theSection) {
  fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT]Number of Field : %d", theSection.getFieldNbr()));
  fdfLogPrintf("\n\n[%s]\n", theSection.getName().c_str());
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]Actual Section Name : " + theSection.getName());
  std::vector<SDumpLine> aLines;
  for (int f = 0; f < theSection.getFieldNbr(); ++f) {
    const CFieldOfSection& aField = *theSection.getField(f);
    // Unset fields are skipped, so they appear in neither the process log nor the trace.
    if (!aField.isSetValue()) continue;
    SDumpLine aLine;
    aLine.mName = aField.getName();
    fdfLogPrintf("\n\t%s : ", aLine.mName.c_str());
    // Only EFK_VECTOR goes through the element loop. Every other kind is read through the scalar
    // getters.
    if (aField.getKind() == EFK_VECTOR) {
      flocal_dumpVector(aField, aLine);
    } else {
      flocal_dumpScalar(aField, aLine);
    }
    aLines.push_back(std::move(aLine));
  }
  return aLines;
}

// The lines of one section in the trace.
void flocal_traceSection(const std::string& theName, const std::vector<SDumpLine>& theLines) {
  fdfTraceLine(ORV_TRACE_ACTIVE, "");
  fdfLogMessage(ORV_LOG_PLAIN, ORV_SOURCE_NAME, CORV_DUMP_FUNCTION, __LINE__, "[%s]", theName.c_str());
  for (const SDumpLine& aLine : theLines) {
    if (aLine.mVector) {
      fdfTraceLine(ORV_TRACE_ACTIVE, "[ORV_LOG] " + aLine.mName + " : ");
      for (const std::string& v : aLine.mTraceValues) fdfTraceLine(ORV_TRACE_ACTIVE, "[ORV_LOG] \t" + v);
    } else {
      // front() relies on the non-vector line holding exactly its one scalar value.
      fdfTraceLine(ORV_TRACE_ACTIVE, "[ORV_LOG] " + aLine.mName + " : " + aLine.mTraceValues.front());
    }
  }
}

}  // namespace

void CSectionDataGroup::printParamOrvantaLog(const char* theTitle) {
  const char* aTitle = theTitle ? theTitle : "";
  // Stars, time and software version are computed once, so the log and the trace carry the same
  // stamp.
  const std::string aStars = fdfStarLine();
  const std::string aTime = NORV_TIME_MAN::formatLogTime(NORV_TIME_MAN::currentLocalTime());
  const std::string aSoftware = fdfGetSoftwareVersion();

  // The process log: the values, read once.
  fdfSetActualStep(aTitle);
  fdfLogPrintf("\n\n\n");
  fdfLogPrintf("%s", aStars.c_str());
  fdfLogPrintf("\nSTART [%s] : %s [SW %s]\n", aTime.c_str(), aTitle, aSoftware.c_str());
  fdfLogPrintf("%s", aStars.c_str());
  fdfLogPrintf("\n\n");
  std::vector<std::vector<SDumpLine>> aSections;
  // The field values are read from the sections only in this pass. The trace pass replays the
  // stored strings, indexed by the same section numbers, since the section count does not change
  // between the two loops.
  for (int s = 0; s < getSectionDataNbr(); ++s) aSections.push_back(flocal_dumpSection(*getSection(s)));
  fdfLogPrintf("\n\n");
  fdfLogPrintf("%s", aStars.c_str());
  fdfLogPrintf("\n\n");
  // The process log is flushed so that its whole dump is written before the trace lines that
  // follow.
  fdfGetProcessLogStream().flush();

  // The trace: the same values again.
  fdfSetActualStep(aTitle);
  fdfTraceLine(ORV_TRACE_ACTIVE, "[ORV_LOG] ");
  fdfTraceLine(ORV_TRACE_ACTIVE, "[ORV_LOG] " + aStars);
  fdfLogMessage(ORV_LOG_PLAIN, ORV_SOURCE_NAME, CORV_DUMP_FUNCTION, __LINE__, "START[%s] : %s [SW %s]", aTime.c_str(),
                aTitle, aSoftware.c_str());
  fdfTraceLine(ORV_TRACE_ACTIVE, "[ORV_LOG] " + aStars);
  for (int s = 0; s < getSectionDataNbr(); ++s) {
    flocal_traceSection(getSection(s)->getName(), aSections[static_cast<size_t>(s)]);
  }
  fdfTraceLine(ORV_TRACE_ACTIVE, "");
  fdfTraceLine(ORV_TRACE_ACTIVE, "[ORV_LOG] " + aStars + "\n");
}

// ---------------------------------------------------------------------------
// Read order of a raster description

// Every exit clears errno: the probes for the ".sml", "_hdr" and plain names
// leave ENOENT behind for the files that are not there, and a later error
// report, which prints errno, must not show that stale number as its cause.
bool CSectionDataGroup::read(const std::string& theDescriptionName, bool theRaise) {
  resetStatus(0);
  // From the base name, three files are tried in this order: base + ".sml", base + "_hdr", then
  // the name as given. For a base "scene", the first of "scene.sml", "scene_hdr" and the given
  // name that exists decides how the group is read.
  const std::string aBase = fdfStripDescriptionEndings(theDescriptionName);

  const std::string aSml = aBase + ".sml";
  if (fdfFileExists(aSml)) {
    // On a successful .sml read, a missing polarization is completed in memory only, and the .sml
    // file is not rewritten.
    const bool aRet = readXML(aSml, false);
    if (aRet) setDefaultPolarization();
    errno = 0;
    return aRet;
  }

  const std::string aHdr = aBase + "_hdr";
  if (fdfFileExists(aHdr)) {
    for (int s = 0; s < getSectionDataNbr(); ++s) {
      CSectionData& aSection = *getSection(s);
      // Every section reads the same _hdr file. The first section that fails sets the status and
      // stops the loop, and the sections already read keep their values.
      if (!aSection.read(aHdr, nullptr, true)) {
        getStatus().setStatus(ORV_ERR_FILE_NOT_READABLE, aHdr.c_str(), ORV_SOURCE_NAME, __LINE__);
        fdfTraceLine(ORV_TRACE_ACTIVE, aHdr + " Not Found : " + aSection.getName());
        // With theRaise, the group is printed before fdfRaise ends the run. Without it, the caller
        // only gets false and the status.
        if (theRaise) {
          printInfo(false);
          fdfRaise(ORV_ERR_FILE_NOT_READABLE, "CSectionDataGroup::read", aHdr);
        }
        errno = 0;
        return false;
      }
    }
    setDefaultPolarization();
    errno = 0;
    return true;
  }

  if (fdfFileExists(theDescriptionName)) {
    if (readXML(theDescriptionName, false)) {
      // The given description file is rewritten only when a polarization was filled in, so the
      // file on disk gains the Polarization value.
      if (setDefaultPolarization()) writeXML(theDescriptionName, true);
      errno = 0;
      return true;
    }
    fdfTraceLine(ORV_TRACE_VERBOSE, "VT]Inconsistency file : " + theDescriptionName);
    errno = 0;
    return false;
  }

  // When none of the three files exists, ORV_ERR_HEADER_READ goes into the status and false is
  // returned, whatever theRaise says.
  getStatus().setStatus(ORV_ERR_HEADER_READ, theDescriptionName.c_str(), ORV_SOURCE_NAME, __LINE__);
  fdfTraceLine(ORV_TRACE_ABOVE_ACTIVE, theDescriptionName + " Not Found");
  errno = 0;
  return false;
}

// ---------------------------------------------------------------------------
// Header completions

bool CSectionDataGroup::setDefaultPolarization() {
  // True only when something was written: ChannelInfo exists, its Description is set with at least
  // one element, and its Polarization is still unset.
  if (findSection("ChannelInfo") == nullptr) return false;
  CFieldOfSection& aDescription = (*this)["ChannelInfo.Description"];
  if (!aDescription.isSetValue()) return false;
  if (aDescription.getNumberOfElements() <= 0) return false;
  CFieldOfSection& aPolarization = (*this)["ChannelInfo.Polarization"];
  if (aPolarization.isSetValue()) return false;
  const std::string aValue = aDescription.getString(0);
  // The first Description element becomes Polarization element (0,0).
  aPolarization.setString(0, 0, aValue);
  return true;
}

void CSectionDataGroup::setSoftwareInfo(const char* theSoftware) {
  std::string aText = theSoftware ? theSoftware : "";
  for (char& c : aText) {
    // Line breaks become spaces and '=' becomes ':', so "tool=2\n" is stored as "tool:2 ".
    if (c == '\n' || c == '\r') c = ' ';
    if (c == '=') c = ':';
  }
  CFieldOfSection& aField = (*this)["RasterInfo.OtherInfo"];
  if (aField.isSetValue()) {
    const int aRows = aField.getRowNbr();
    for (int r = 0; r < aRows; ++r) {
      // The label test compares only the first 8 characters, so "SOFTWARE_NAME" also matches. Only
      // the first matching row has its value replaced.
      if (aField.isSetElement(r, 0) && aField.peekString(r, 0).compare(0, 8, "SOFTWARE") == 0) {
        aField.setString(r, 1, aText);
        return;
      }
    }
    // The rows are copied out and written back around makeMatrix, with the SOFTWARE row appended
    // last. A 3-row field becomes a 4-by-2 matrix with SOFTWARE in row 3.
    std::vector<std::string> aLabels;
    std::vector<std::string> aValues;
    for (int r = 0; r < aRows; ++r) {
      aLabels.push_back(aField.getString(r, 0));
      aValues.push_back(aField.getString(r, 1));
    }
    aField.makeMatrix(aRows + 1, 2);
    for (int r = 0; r < aRows; ++r) {
      aField.setString(r, 0, aLabels[static_cast<size_t>(r)]);
      aField.setString(r, 1, aValues[static_cast<size_t>(r)]);
    }
    aField.setString(aRows, 0, "SOFTWARE");
    aField.setString(aRows, 1, aText);
  } else {
    // An unset OtherInfo becomes a one-row matrix holding only the SOFTWARE entry.
    aField.makeMatrix(1, 2);
    aField.setString(0, 0, "SOFTWARE");
    aField.setString(0, 1, aText);
  }
}
