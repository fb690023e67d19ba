#include "runtime/orv_core_time_man_utility.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

const char* const CORV_MONTH_NAMES[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// Days of the year before each month (no leap day).
const int CORV_DAYS_BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const int CORV_MONTH_LENGTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr double CORV_SECONDS_PER_DAY = 86400.0;

// Day number of 1 January of a year of 1970..2100; the leap days of the
// earlier years are (year - 1969) / 4, exact within that range.
std::int32_t flocal_first_day_of_year(int theYear) {
  return (theYear - 1970) * 365 + (theYear - 1969) / 4;
}

// The characters [theFirst, theFirst + theCount) of the text, cut at its
// end: a short text gives a short (or empty) field, never a read past it.
std::string flocal_field(const std::string& theText, std::size_t theFirst, std::size_t theCount) {
  if (theFirst >= theText.size()) return std::string();
  return theText.substr(theFirst, theCount);
}

int flocal_atoi(const std::string& theText, std::size_t theFirst, std::size_t theCount) {
  return std::atoi(flocal_field(theText, theFirst, theCount).c_str());
}

// The leading number of the text like atof, but defined for every text (a
// value beyond the double range reads as an infinity, later refused).
double flocal_atof(const std::string& theText, std::size_t theFirst, std::size_t theCount) {
  const int aErrno = errno;
  const double aValue = std::strtod(flocal_field(theText, theFirst, theCount).c_str(), nullptr);
  errno = aErrno;
  return aValue;
}

// Seconds since midnight of a time of day; false when a field is out of
// range or not a number: hours 0..24, minutes 0..59, seconds 0..60 (a leap
// second). The total may still exceed a day (24:00:01), which the callers
// refuse on their own.
bool flocal_time_of_day(int theHours, int theMinutes, double theSeconds, double& theTotal) {
  if (theHours < 0 || theHours > 24 || theMinutes < 0 || theMinutes > 59) return false;
  if (!std::isfinite(theSeconds) || theSeconds < 0.0 || theSeconds > 60.0) return false;
  theTotal = theSeconds + theHours * 3600.0 + theMinutes * 60.0;
  return true;
}

// Calendar parts of a time for the formatters. An invalid day number gives
// the date 0000-00-00 (month name "???").
struct SplitTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hours = 0;
  int minutes = 0;
  double seconds = 0.0;  // seconds of the minute
};

SplitTime flocal_split(const CTimeInfo& theTime) {
  SplitTime aParts;
  int aDayOfYear = 0;
  if (theTime.getYearAndDayOfYear(aParts.year, aDayOfYear)) {
    NORV_TIME_MAN::monthDayFromDayOfYear(aParts.year, aDayOfYear, aParts.day, aParts.month);
  } else {
    aParts.year = 0;
  }
  // Only a time of day within one day is taken apart: anything else (not a
  // number, negative, beyond a day) formats as midnight rather than reach a
  // conversion to int that it would overflow.
  double aSeconds = theTime.mSeconds;
  if (!std::isfinite(aSeconds) || aSeconds < 0.0 || aSeconds > CORV_SECONDS_PER_DAY) aSeconds = 0.0;
  if (aSeconds > 0) {
    aParts.hours = static_cast<int>(aSeconds / 3600.0);
    aParts.minutes = static_cast<int>((aSeconds - aParts.hours * 3600.0) / 60.0);
    aSeconds = aSeconds - aParts.hours * 3600.0 - aParts.minutes * 60.0;
  }
  aParts.seconds = aSeconds;
  return aParts;
}

// Fraction of the seconds in units of 1 / theScale, truncated.
int flocal_fraction(double theSeconds, double theScale) {
  const double aWhole = static_cast<int>(theSeconds);
  return static_cast<int>((theSeconds - aWhole) * theScale);
}

// The day part shared by the header parsers: a one-digit day ("1-JAN-...")
// gets a blank in front, a blank tens digit of the day counts as 0 and a
// blank units digit as 1.
std::string flocal_header_layout(const std::string& theText) {
  std::string aText = theText;
  if (aText.size() > 1 && aText[1] == '-') aText.insert(aText.begin(), ' ');
  if (!aText.empty() && aText[0] == ' ') aText[0] = '0';
  if (aText.size() > 1 && aText[1] == ' ') aText[1] = '1';
  return aText;
}

// The year at 7..10, a blank among its digits counting as 0.
int flocal_header_year(const std::string& theText) {
  std::string aYear = flocal_field(theText, 7, 4);
  for (char& c : aYear)
    if (c == ' ') c = '0';
  return std::atoi(aYear.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------
// Calendar

int NORV_TIME_MAN::compareTimes(const CTimeInfo& theA, const CTimeInfo& theB) {
  const std::int32_t aDayA = theA.mValid ? theA.mDayNumber : ORV_INVALID_DAY_NUMBER;
  const std::int32_t aDayB = theB.mValid ? theB.mDayNumber : ORV_INVALID_DAY_NUMBER;
  if (aDayA != aDayB) return aDayA < aDayB ? -1 : 1;
  if (theB.mSeconds - theA.mSeconds > ORV_SECONDS_TOLERANCE) return -1;
  if (theA.mSeconds - theB.mSeconds > ORV_SECONDS_TOLERANCE) return 1;
  return 0;
}

bool NORV_TIME_MAN::isLeapYear(int theYear) {
  return (theYear % 4 == 0 && theYear % 100 != 0) || theYear % 400 == 0;
}

std::int32_t NORV_TIME_MAN::dayNumberFromDate(int theDay, int theMonth, int theYear) {
  if (theYear < ORV_FIRST_YEAR || theYear > ORV_LAST_YEAR) return ORV_INVALID_DAY_NUMBER;
  if (theMonth < 1 || theMonth > 12) return ORV_INVALID_DAY_NUMBER;
  const bool aLeap = isLeapYear(theYear);
  int aLength = CORV_MONTH_LENGTH[theMonth - 1];
  if (theMonth == 2 && aLeap) aLength = 29;
  if (theDay < 1 || theDay > aLength) return ORV_INVALID_DAY_NUMBER;
  std::int32_t aDays = flocal_first_day_of_year(theYear) + CORV_DAYS_BEFORE_MONTH[theMonth - 1];
  if (theMonth > 2 && aLeap) ++aDays;
  return aDays + theDay - 1;
}

const char* NORV_TIME_MAN::monthName(int theMonth) {
  if (theMonth < 1 || theMonth > 12) return nullptr;
  return CORV_MONTH_NAMES[theMonth - 1];
}

int NORV_TIME_MAN::monthFromName(const std::string& theText) {
  if (theText.size() < 3) return -1;
  for (int i = 0; i < 12; ++i)
    if (theText.compare(0, 3, CORV_MONTH_NAMES[i]) == 0) return i + 1;
  return -1;
}

bool NORV_TIME_MAN::monthDayFromDayOfYear(int theYear, int theDayOfYear, int& theDay, int& theMonth) {
  if (theDayOfYear < 1 || theDayOfYear > 366) return false;
  const int aLeapDay = isLeapYear(theYear) ? 1 : 0;
  for (int m = 0; m < 12; ++m) {
    const int aBefore = CORV_DAYS_BEFORE_MONTH[m] + (m >= 2 ? aLeapDay : 0);
    const int aEnd = aBefore + CORV_MONTH_LENGTH[m] + (m == 1 ? aLeapDay : 0);
    if (aEnd >= theDayOfYear) {
      theMonth = m + 1;
      theDay = theDayOfYear - aBefore;
      return true;
    }
  }
  // Day 366 of a common year names no date.
  return false;
}

bool CTimeInfo::getYearAndDayOfYear(int& theYear, int& theDayOfYear) const {
  if (mDayNumber < 0 || mDayNumber > ORV_LAST_DAY_NUMBER) {
    theYear = 0;
    theDayOfYear = 0;
    return false;
  }
  int aYear = ORV_FIRST_YEAR + mDayNumber / 366;
  while (aYear < ORV_LAST_YEAR && flocal_first_day_of_year(aYear + 1) <= mDayNumber) ++aYear;
  theYear = aYear;
  theDayOfYear = mDayNumber - flocal_first_day_of_year(aYear) + 1;
  return true;
}

// ---------------------------------------------------------------------------
// Parsers

namespace {
// The record of a date and a time of day the parsers read: valid when the
// date exists and the time lies within the day; the seconds stay 0 where the
// date or the time of day cannot be read.
bool flocal_set_time(CTimeInfo& theTime, int theDay, int theMonth, int theYear, int theHours, int theMinutes,
                     double theSeconds) {
  theTime.mDayNumber = NORV_TIME_MAN::dayNumberFromDate(theDay, theMonth, theYear);
  theTime.mValid = false;
  theTime.mSeconds = 0.0;
  if (theTime.mDayNumber == ORV_INVALID_DAY_NUMBER) return false;
  double aTotal = 0.0;
  if (!flocal_time_of_day(theHours, theMinutes, theSeconds, aTotal)) return false;
  theTime.mSeconds = aTotal;
  theTime.mValid = theTime.mSeconds <= CORV_SECONDS_PER_DAY;
  return theTime.mValid;
}
}  // namespace

bool NORV_TIME_MAN::parseCompactTime(CTimeInfo& theTime, const std::string& theText) {
  return flocal_set_time(theTime, flocal_atoi(theText, 8, 2), flocal_atoi(theText, 5, 2), flocal_atoi(theText, 0, 4),
                         flocal_atoi(theText, 11, 2), flocal_atoi(theText, 14, 2), flocal_atof(theText, 17, 9));
}

bool NORV_TIME_MAN::parseHeaderTime(CTimeInfo& theTime, const std::string& theText) {
  std::string aText = flocal_header_layout(theText);
  const int aYear = flocal_header_year(aText);
  const int aMonth = monthFromName(flocal_field(aText, 3, 3));
  if (aYear < ORV_FIRST_YEAR || aYear > ORV_LAST_YEAR || aMonth < 0) return parseCompactTime(theTime, theText);

  for (std::size_t i = 12; i < aText.size(); ++i)
    if (aText[i] == ' ') aText[i] = '0';

  return flocal_set_time(theTime, flocal_atoi(aText, 0, 2), aMonth, aYear, flocal_atoi(aText, 12, 2),
                         flocal_atoi(aText, 15, 2), flocal_atof(aText, 18, std::string::npos));
}

bool NORV_TIME_MAN::parseHeaderDate(CTimeInfo& theTime, const std::string& theText) {
  const std::string aText = flocal_header_layout(theText);
  const int aYear = flocal_header_year(aText);
  const int aMonth = monthFromName(flocal_field(aText, 3, 3));
  theTime.mValid = false;
  theTime.mSeconds = 0.0;
  if (aYear < ORV_FIRST_YEAR || aYear > ORV_LAST_YEAR || aMonth < 0) {
    theTime.mDayNumber = ORV_INVALID_DAY_NUMBER;
    return false;
  }
  return flocal_set_time(theTime, flocal_atoi(aText, 0, 2), aMonth, aYear, 0, 0, 0.0);
}

// ---------------------------------------------------------------------------
// Formatters

std::string CTimeInfo::formatCompact(bool theFraction) const {
  const SplitTime aParts = flocal_split(*this);
  std::string aText = fdfFormat("%04d%02d%02d%02d%02d%02d", aParts.year, aParts.month, aParts.day, aParts.hours,
                                aParts.minutes, static_cast<int>(aParts.seconds));
  if (theFraction) aText += fdfFormat(".%06d", flocal_fraction(aParts.seconds, 1000000.0));
  return aText;
}

std::string CTimeInfo::formatIso() const {
  const SplitTime aParts = flocal_split(*this);
  return fdfFormat("%04d-%02d-%02dT%02d:%02d:%02d.%08dZ", aParts.year, aParts.month, aParts.day, aParts.hours,
                   aParts.minutes, static_cast<int>(aParts.seconds), flocal_fraction(aParts.seconds, 100000000.0));
}

std::string NORV_TIME_MAN::formatLogTime(const CTimeInfo& theTime) {
  const SplitTime aParts = flocal_split(theTime);
  const char* aMonth = monthName(aParts.month);
  return fdfFormat("%02d-%3.3s-%04d %02d:%02d:%02d", aParts.day, aMonth ? aMonth : "???", aParts.year, aParts.hours,
                   aParts.minutes, static_cast<int>(aParts.seconds));
}

// ---------------------------------------------------------------------------
// Current time

CTimeInfo NORV_TIME_MAN::currentLocalTime() {
  CTimeInfo aTime;
  const std::time_t aNow = std::time(nullptr);
  std::tm aLocal{};
  if (localtime_r(&aNow, &aLocal) == nullptr) return aTime;
  aTime.mDayNumber = dayNumberFromDate(aLocal.tm_mday, aLocal.tm_mon + 1, aLocal.tm_year + 1900);
  aTime.mSeconds = aLocal.tm_hour * 3600.0 + aLocal.tm_min * 60.0 + aLocal.tm_sec;
  aTime.mValid = aTime.mDayNumber != ORV_INVALID_DAY_NUMBER && aTime.mSeconds <= CORV_SECONDS_PER_DAY;
  return aTime;
}

std::string NORV_TIME_MAN::nowCompactString() {
  return currentLocalTime().formatCompact(false);
}
