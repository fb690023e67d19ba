#include "raster/orv_generic_geo_utility.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "params/orv_description_section.h"
#include "raster/orv_product_information.h"
#include "runtime/orv_clock.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_sub_processes.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

constexpr const char* CORV_MAIN_LIST_SUFFIX = "_generated_files.list";
constexpr int CORV_LIST_OPEN_ATTEMPTS = 10;

// The sections a registered raster's header is read into.
const std::vector<std::string>& flocal_list_header_sections() {
  static const std::vector<std::string> aNames = {
      "RasterInfo",    "user_defined_section", "CartographicSystem", "RegistrationCoordinates",
      "DEMCoordinates", "AcquisitionParameters", "ChannelInfo",       "Sensor",
      "Processing",    "StateVectorData",      "OrbitCorrection",    "InitialGeometry"};
  return aNames;
}

bool flocal_is_known_polarisation(const std::string& theToken) {
  for (const char* aPol : kGeneratedListPolarisations)
    if (theToken == aPol) return true;
  return false;
}

// Opens the list for appending; the calling application may hold it open
// for a moment, so a failed open is retried, yielding in between. The open
// never waits on the path (a FIFO there is refused).
FILE* flocal_open_list(const std::string& theListName) {
  for (int aAttempt = 0; aAttempt < CORV_LIST_OPEN_ATTEMPTS; ++aAttempt) {
    FILE* aFile = fdfOpenOutputStream(theListName, fdfFileExists(theListName));
    if (aFile != nullptr) return aFile;
    fdfSleepMilliseconds(0);
  }
  return nullptr;
}

// Appends the path as one line; false when the list cannot be opened or the
// line does not reach the file.
bool flocal_append_to_list(const std::string& theListName, const std::string& thePath, bool theTraceFailure) {
  FILE* aFile = flocal_open_list(theListName);
  if (aFile == nullptr) {
    if (theTraceFailure) {
      const int aErrno = errno;
      fdfTraceLine(ORV_TRACE_ACTIVE, "TRACE cannot open the list file : " + theListName);
      fdfTraceLine(ORV_TRACE_ACTIVE, "TRACE errno : " + std::to_string(aErrno));
    }
    return false;
  }
  fdfTraceLine(ORV_TRACE_VERBOSE, "VT]TRACE forv_addFileToList : " + thePath);
  fdfTracePrintf("Into : %s\n", theListName.c_str());
  const bool aWritten = std::fputs(thePath.c_str(), aFile) >= 0 && std::fputc('\n', aFile) != EOF;
  const bool aClosed = std::fclose(aFile) == 0;
  fdfSleepMilliseconds(0);
  return aWritten && aClosed;
}

}  // namespace

std::string fdfGetGeneratedListPolarisation(CSectionDataGroup& theHeader) {
  std::string aToken;
  CProductInformation aInfo;
  if (aInfo.init(&theHeader)) {
    const char* aPolarisation = aInfo.getPolarization();
    if (aPolarisation != nullptr) aToken = aPolarisation;
  } else {
    aToken = theHeader.getString("ChannelInfo.Description", 0);
  }
  return flocal_is_known_polarisation(aToken) ? aToken : std::string();
}

bool forv_addFileToList(const std::string& thePath) {
  const std::string aMainList = fdfGetWorkingFileName() + CORV_MAIN_LIST_SUFFIX;
  fdfLogMessage(ORV_LOG_NOTICE, ORV_SOURCE_NAME, "forv_addFileToList", __LINE__, "GENERATED FILE[%s] into:[%s]",
                thePath.c_str(), CORV_MAIN_LIST_SUFFIX);
  if (!fdfFileExists(thePath)) return false;
  if (!flocal_append_to_list(aMainList, thePath, true)) return false;

  CSectionDataGroup aHeader(flocal_list_header_sections());
  if (!aHeader.read(thePath, false)) return true;
  const std::string aPolarisation = fdfGetGeneratedListPolarisation(aHeader);
  if (aPolarisation.empty()) return true;
  return flocal_append_to_list(aMainList + aPolarisation, thePath, false);
}
