// Dates and times.
//
// A CTimeInfo holds a date as a day number counted from 1970-01-01 (day 0)
// and a time of day in seconds. Only the years 1970 to 2100 are dates; an
// invalid date has the day number -999999 and a cleared valid flag.
#pragma once

#include <cstdint>
#include <string>

constexpr std::int32_t ORV_INVALID_DAY_NUMBER = -999999;
constexpr int ORV_FIRST_YEAR = 1970;
constexpr int ORV_LAST_YEAR = 2100;
// Day number of 2100-12-31, the last valid day.
constexpr std::int32_t ORV_LAST_DAY_NUMBER = 47846;
// Two times of one day closer than this many seconds are the same time.
constexpr double ORV_SECONDS_TOLERANCE = 1e-9;

class CTimeInfo {
 public:
  // Year and 1-based day of the year of the day number; false when the day
  // number is outside 0..ORV_LAST_DAY_NUMBER (both set to 0 then).
  bool getYearAndDayOfYear(int& theYear, int& theDayOfYear) const;
  // "%04d%02d%02d%02d%02d%02d" (year, month, day, hours, minutes, whole
  // seconds), with theFraction followed by ".%06d" microseconds.
  std::string formatCompact(bool theFraction) const;
  // "%04d-%02d-%02dT%02d:%02d:%02d.%08dZ" (fraction in units of 10 ns).
  std::string formatIso() const;

  double mSeconds = 0.0;                            // seconds since midnight
  bool mValid = false;                              // valid date and seconds <= 86400
  std::int32_t mDayNumber = ORV_INVALID_DAY_NUMBER;  // days since 1970-01-01
};

namespace NORV_TIME_MAN {

bool isLeapYear(int theYear);
// Day number of a date, or -999999 for a date outside 1970..2100 or one
// that does not exist.
std::int32_t dayNumberFromDate(int theDay, int theMonth, int theYear);
// "JAN".."DEC" (upper case) for 1..12; null otherwise.
const char* monthName(int theMonth);
// Month 1..12 of the first three characters of the text (case-sensitive);
// -1 when they name no month.
int monthFromName(const std::string& theText);
// Day of month and month of a 1-based day of the year; false when the day
// of the year is outside 1..366.
bool monthDayFromDayOfYear(int theYear, int theDayOfYear, int& theDay, int& theMonth);

// Parses "YYYY?MM?DD?hh?mm?ss.ffffff" (e.g. 2022-09-21T14:03:07.123456).
// Returns the valid flag of the record (true only for a valid time).
bool parseCompactTime(CTimeInfo& theTime, const std::string& theText);
// Parses "DD-MON-YYYY hh:mm:ss.ffffff" (e.g. 21-SEP-2022 14:03:07.123456,
// one-digit days allowed); a text whose year or month name is not of that
// form is parsed as a compact time. True for a valid time.
bool parseHeaderTime(CTimeInfo& theTime, const std::string& theText);
// Parses the date of "DD-MON-YYYY"; seconds 0. True for a valid date.
bool parseHeaderDate(CTimeInfo& theTime, const std::string& theText);

// The order of two times: day numbers first (a record that is not valid
// counts as day -999999), then the seconds of the day, which must differ by
// more than ORV_SECONDS_TOLERANCE. Negative when theA comes first, positive
// when theB does, 0 for the same time.
int compareTimes(const CTimeInfo& theA, const CTimeInfo& theB);

// "%02d-%3.3s-%04d %02d:%02d:%02d", e.g. 21-SEP-2022 14:03:07.
std::string formatLogTime(const CTimeInfo& theTime);

// The current local time.
CTimeInfo currentLocalTime();
// The current local time in the compact form without fraction.
std::string nowCompactString();

}  // namespace NORV_TIME_MAN
