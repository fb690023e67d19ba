// The date and time parsers and the three formatters on any text. Besides
// the sanitizers, a parsed record must keep its promise: a valid record has
// a day of 1970..2100 and a time of day within one day, and every formatter
// output has its fixed length.
// seeds: tests/fuzz/seeds/fuzz_time_parsers/*
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/orv_core_time_man_utility.h"

namespace {

void check(bool theCondition) {
  if (!theCondition) std::abort();
}

void formatAll(const CTimeInfo& theTime) {
  check(theTime.formatCompact(false).size() == 14);
  check(theTime.formatCompact(true).size() == 21);
  check(theTime.formatIso().size() == 29);
  check(NORV_TIME_MAN::formatLogTime(theTime).size() == 20);
}

void checkRecord(const CTimeInfo& theTime) {
  if (theTime.mValid) {
    check(theTime.mDayNumber >= 0 && theTime.mDayNumber <= ORV_LAST_DAY_NUMBER);
    check(theTime.mSeconds >= 0.0 && theTime.mSeconds <= 86400.0);
  }
  formatAll(theTime);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* theData, size_t theSize) {
  fuzzsupport::setUp();
  const std::string aText(reinterpret_cast<const char*>(theData), theSize);
  CTimeInfo aTime;
  NORV_TIME_MAN::parseCompactTime(aTime, aText);
  checkRecord(aTime);
  NORV_TIME_MAN::parseHeaderTime(aTime, aText);
  checkRecord(aTime);
  NORV_TIME_MAN::parseHeaderDate(aTime, aText);
  checkRecord(aTime);
  NORV_TIME_MAN::monthFromName(aText);

  // A record made directly from the bytes: formatters take any record.
  if (theSize >= sizeof(double) + sizeof(int32_t)) {
    CTimeInfo aRaw;
    std::memcpy(&aRaw.mSeconds, theData, sizeof(double));
    std::memcpy(&aRaw.mDayNumber, theData + sizeof(double), sizeof(int32_t));
    aRaw.mValid = true;
    formatAll(aRaw);
    int aYear = 0;
    int aDayOfYear = 0;
    if (aRaw.getYearAndDayOfYear(aYear, aDayOfYear)) {
      int aDay = 0;
      int aMonth = 0;
      check(NORV_TIME_MAN::monthDayFromDayOfYear(aYear, aDayOfYear, aDay, aMonth));
      check(NORV_TIME_MAN::dayNumberFromDate(aDay, aMonth, aYear) == aRaw.mDayNumber);
    }
  }
  return 0;
}
