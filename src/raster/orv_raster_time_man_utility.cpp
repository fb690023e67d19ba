/*
 * Orders raster files by the acquisition time in their headers. Each header is read into a fresh
 * section group and its ACQUISITION TIME label is parsed into a time record. The records and the
 * names are then exchange-sorted together, so index i of both refers to the same raster, and
 * tracing reports each settled position.
 */
#include "raster/orv_raster_time_man_utility.h"

#include <utility>

#include "params/orv_description_section.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "raster/orv_raster_header_sections.h"

namespace NORV_TIME_MAN {

namespace {

constexpr const char* CORV_FUNCTION = "NORV_TIME_MAN::getOrderedFileByDate";
constexpr const char* CORV_ACQUISITION_LABEL = "ACQUISITION TIME";

void flocal_trace_position(const CTimeInfo& theTime, const std::string& theName) {
  if (fdfGetTraceLevel() < ORV_TRACE_ACTIVE) return;
  fdfTraceLine(ORV_TRACE_ACTIVE, "DATE = " + theTime.formatCompact(false) + "   NAME = " + theName);
}

}  // namespace

std::vector<CTimeInfo> getOrderedFileByDate(std::vector<std::string>& theFileNames) {
  std::vector<CTimeInfo> aTimes;
  aTimes.reserve(theFileNames.size());
  for (const std::string& aName : theFileNames) {
    // A fresh group per file, so no field of one header carries into the next.
    CSectionDataGroup aHeader(fdfGetRasterHeaderSectionNames());
    if (!aHeader.read(aName, false)) fdfRaise(ORV_ERR_HEADER_READ, CORV_FUNCTION, aName);
    // The label lookup falls back to OtherInfo rows starting with the label, so the time may come
    // from there.
    const char* aText = aHeader.getInfoByLabel(CORV_ACQUISITION_LABEL);
    if (aText == nullptr) {
      aTimes.clear();
      fdfLogPrintf("Not found the field %s in %s\n\n", CORV_ACQUISITION_LABEL, aName.c_str());
      fdfRaise(ORV_ERR_FIELD_NOT_FOUND, CORV_FUNCTION, CORV_ACQUISITION_LABEL);
    }
    const std::string aTimeText(aText);
    CTimeInfo aTime;
    parseHeaderTime(aTime, aTimeText);
    fdfTraceLine(ORV_TRACE_ACTIVE, aName + " DATE = " + aTimeText);
    aTimes.push_back(aTime);
  }

  // Exchange sort: the position is settled against every later record in
  // turn, so records of equal date keep the order the swaps leave them in.
  const size_t aCount = aTimes.size();
  for (size_t i = 0; i + 1 < aCount; ++i) {
    for (size_t j = i + 1; j < aCount; ++j) {
      // Only strictly earlier records swap, so an equal date leaves position i as it is.
      if (compareTimes(aTimes[j], aTimes[i]) < 0) {
        std::swap(aTimes[i], aTimes[j]);
        std::swap(theFileNames[i], theFileNames[j]);
      }
    }
    flocal_trace_position(aTimes[i], theFileNames[i]);
  }
  // The outer loop never settles the last position, so it is traced here; the count check keeps an
  // empty list from being indexed.
  if (aCount > 0) flocal_trace_position(aTimes[aCount - 1], theFileNames[aCount - 1]);
  return aTimes;
}

}  // namespace NORV_TIME_MAN
