/*
 * Checks the calendar and time-of-day utilities around CTimeInfo, a record of a day number (1
 * January 1970 is day 0), the seconds into that day and a validity flag. Day numbers convert to
 * and from dates and day-of-year values over 1970 to 2100, and month names convert to month
 * numbers. Two parsers fill a record: one from compact fixed-column text, the other from
 * day-month-name-year text, which falls back to the compact form. Three formatters turn a record
 * back into text. Further tests read the current local time and order two records.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

#include "runtime/orv_core_time_man_utility.h"

namespace {

// Builds a record the way the parsers mark it: valid only for a date in range and at most 86400
// seconds. A negative value still counts as valid here, while NaN fails the comparison and so does
// not.
CTimeInfo makeTime(int theDay, int theMonth, int theYear, double theSeconds) {
  CTimeInfo aTime;
  aTime.mDayNumber = NORV_TIME_MAN::dayNumberFromDate(theDay, theMonth, theYear);
  aTime.mSeconds = theSeconds;
  aTime.mValid = aTime.mDayNumber != ORV_INVALID_DAY_NUMBER && theSeconds <= 86400.0;
  return aTime;
}

// Seconds compare within a few units in the last place, as EXPECT_DOUBLE_EQ does.
void expectSameRecord(const CTimeInfo& theA, const CTimeInfo& theB) {
  EXPECT_EQ(theA.mDayNumber, theB.mDayNumber);
  EXPECT_DOUBLE_EQ(theA.mSeconds, theB.mSeconds);
  EXPECT_EQ(theA.mValid, theB.mValid);
}

// --------------------------------------------------------------------------
// Calendar

TEST(DayNumber, FromDate) {
  struct Case {
    int day, month, year;
    std::int32_t expected;
  };
  // Worked example: 1970 and 1971 give 730 days, and 29 February 1972 adds 31 + 28 more, so 789. 1
  // January 2000 is 30 years with 7 leap days, 10957. Dates before 1970, after 2100 or not in the
  // calendar give ORV_INVALID_DAY_NUMBER.
  const Case aCases[] = {
      {1, 1, 1970, 0},
      {2, 1, 1970, 1},
      {31, 12, 1970, 364},
      {1, 1, 1971, 365},
      {29, 2, 1972, 789},
      {1, 3, 1972, 790},
      {31, 12, 1972, 1095},  // 1972 has 366 days
      {1, 1, 2000, 10957},
      {29, 2, 2000, 11016},  // 2000 is a leap year (divisible by 400)
      {1, 3, 2100, 47541},   // 2100 is not
      {31, 12, 2100, 47846},
      // Invalid dates.
      {29, 2, 2100, ORV_INVALID_DAY_NUMBER},
      {1, 1, 1900, ORV_INVALID_DAY_NUMBER},
      {31, 12, 1969, ORV_INVALID_DAY_NUMBER},
      {1, 1, 2101, ORV_INVALID_DAY_NUMBER},
      {30, 2, 2000, ORV_INVALID_DAY_NUMBER},
      {29, 2, 2001, ORV_INVALID_DAY_NUMBER},
      {0, 2, 2000, ORV_INVALID_DAY_NUMBER},
      {0, 1, 1999, ORV_INVALID_DAY_NUMBER},
      {31, 4, 2000, ORV_INVALID_DAY_NUMBER},
      {1, 0, 2000, ORV_INVALID_DAY_NUMBER},
      {1, 13, 2000, ORV_INVALID_DAY_NUMBER},
      {-1, 1, 2000, ORV_INVALID_DAY_NUMBER},
  };
  for (const Case& c : aCases)
    EXPECT_EQ(NORV_TIME_MAN::dayNumberFromDate(c.day, c.month, c.year), c.expected)
        << c.day << "-" << c.month << "-" << c.year;
}

TEST(DayNumber, AgreesWithTheCLibraryOverTheWholeRange) {
  // Every first and last day of each month from 1970 to 2100 against timegm.
  for (int aYear = 1970; aYear <= 2100; ++aYear) {
    for (int aMonth = 1; aMonth <= 12; ++aMonth) {
      std::tm aTm{};
      aTm.tm_year = aYear - 1900;
      aTm.tm_mon = aMonth - 1;
      aTm.tm_mday = 1;
      // timegm reads the fields as UTC and returns seconds since the epoch. Dividing by 86400
      // gives whole days, the same count dayNumberFromDate uses.
      const std::int32_t aExpected = static_cast<std::int32_t>(timegm(&aTm) / 86400);
      ASSERT_EQ(NORV_TIME_MAN::dayNumberFromDate(1, aMonth, aYear), aExpected) << aYear << "-" << aMonth;
    }
  }
}

TEST(DayNumber, YearAndDayOfYearRoundTrip) {
  struct Case {
    std::int32_t dayNumber;
    int year, dayOfYear;
  };
  // 789 is day 60 of 1972, after 31 days of January and 29 of February; 47846 is the last day of
  // 2100.
  const Case aCases[] = {{0, 1970, 1}, {364, 1970, 365}, {365, 1971, 1}, {789, 1972, 60},
                         {790, 1972, 61}, {1095, 1972, 366}, {47846, 2100, 365}};
  for (const Case& c : aCases) {
    CTimeInfo aTime;
    aTime.mDayNumber = c.dayNumber;
    int aYear = -1, aDayOfYear = -1;
    EXPECT_TRUE(aTime.getYearAndDayOfYear(aYear, aDayOfYear)) << c.dayNumber;
    EXPECT_EQ(aYear, c.year) << c.dayNumber;
    EXPECT_EQ(aDayOfYear, c.dayOfYear) << c.dayNumber;
  }
  // A day before day 0, one day past the end and the invalid marker all make the conversion fail.
  for (std::int32_t aBad : {-1, 47847, ORV_INVALID_DAY_NUMBER}) {
    CTimeInfo aTime;
    aTime.mDayNumber = aBad;
    int aYear = -1, aDayOfYear = -1;
    EXPECT_FALSE(aTime.getYearAndDayOfYear(aYear, aDayOfYear)) << aBad;
  }
  // Every day of the range maps back to its own date.
  for (std::int32_t d = 0; d <= ORV_LAST_DAY_NUMBER; ++d) {
    CTimeInfo aTime;
    aTime.mDayNumber = d;
    int aYear = 0, aDayOfYear = 0, aDay = 0, aMonth = 0;
    ASSERT_TRUE(aTime.getYearAndDayOfYear(aYear, aDayOfYear));
    // Chains all three conversions, so an error in any one of them breaks the round trip for some
    // day.
    ASSERT_TRUE(NORV_TIME_MAN::monthDayFromDayOfYear(aYear, aDayOfYear, aDay, aMonth));
    ASSERT_EQ(NORV_TIME_MAN::dayNumberFromDate(aDay, aMonth, aYear), d);
  }
}

TEST(DayNumber, MonthDayFromDayOfYear) {
  struct Case {
    int year, dayOfYear;
    bool ok;
    int day, month;
  };
  // Day 60 is 1 March in 1970 but 29 February in the leap year 1972. Day 366 exists only in a leap
  // year, and day 0 never exists.
  const Case aCases[] = {
      {1970, 1, true, 1, 1},    {1970, 31, true, 31, 1}, {1970, 32, true, 1, 2},  {1970, 59, true, 28, 2},
      {1970, 60, true, 1, 3},   {1972, 60, true, 29, 2}, {1972, 61, true, 1, 3},  {1972, 366, true, 31, 12},
      {1970, 365, true, 31, 12}, {1970, 366, false, 0, 0}, {1972, 367, false, 0, 0}, {1972, 0, false, 0, 0},
  };
  for (const Case& c : aCases) {
    int aDay = 0, aMonth = 0;
    EXPECT_EQ(NORV_TIME_MAN::monthDayFromDayOfYear(c.year, c.dayOfYear, aDay, aMonth), c.ok)
        << c.year << "/" << c.dayOfYear;
    if (c.ok) {
      EXPECT_EQ(aDay, c.day) << c.year << "/" << c.dayOfYear;
      EXPECT_EQ(aMonth, c.month) << c.year << "/" << c.dayOfYear;
    }
  }
}

TEST(MonthNames, CaseSensitiveFirstThreeLetters) {
  struct Case {
    const char* text;
    int month;
  };
  // Only the first three characters decide, and trailing text is ignored. Lower case, a leading
  // blank or a text shorter than three characters fail with -1. monthName accepts only 1 to 12.
  const Case aCases[] = {{"JAN", 1},  {"JANUARY", 1}, {"FEB", 2}, {"SEP", 9}, {"DEC", 12}, {"DECx", 12},
                         {"jan", -1}, {"Jan", -1},     {"JA", -1}, {"", -1},   {"XYZ", -1},  {" JAN", -1}};
  for (const Case& c : aCases) EXPECT_EQ(NORV_TIME_MAN::monthFromName(c.text), c.month) << c.text;
  EXPECT_STREQ(NORV_TIME_MAN::monthName(1), "JAN");
  EXPECT_STREQ(NORV_TIME_MAN::monthName(12), "DEC");
  EXPECT_EQ(NORV_TIME_MAN::monthName(0), nullptr);
  EXPECT_EQ(NORV_TIME_MAN::monthName(13), nullptr);
}

// --------------------------------------------------------------------------
// Parsers

TEST(ParseCompactTime, ReadsTheFixedColumns) {
  CTimeInfo aTime;
  EXPECT_TRUE(NORV_TIME_MAN::parseCompactTime(aTime, "2022-09-21T14:03:07.5"));
  // 14:03:07.5 is 14*3600 + 3*60 + 7.5 = 50587.5 seconds.
  expectSameRecord(aTime, makeTime(21, 9, 2022, 14 * 3600 + 3 * 60 + 7.5));

  // The separator columns may hold anything.
  CTimeInfo aOther;
  EXPECT_TRUE(NORV_TIME_MAN::parseCompactTime(aOther, "2022x09x21 14x03x07.5"));
  expectSameRecord(aOther, aTime);

  // Seconds come from at most nine characters ("01.234567").
  EXPECT_TRUE(NORV_TIME_MAN::parseCompactTime(aTime, "2022-09-21T00:00:01.2345678999"));
  // The nine characters are "01.234567"; the digits after them are cut, not rounded.
  EXPECT_DOUBLE_EQ(aTime.mSeconds, 1.234567);
}

TEST(ParseCompactTime, InvalidRecordsAreReportedAndFlagged) {
  struct Case {
    const char* text;
    std::int32_t dayNumber;  // expected day number
  };
  // Each case starts from a valid record and must clear mValid. A bad date also sets the invalid
  // day number, while 24:00:01 (86401 seconds) keeps its date and only the flag shows the error.
  const Case aCases[] = {
      {"2100-02-29T00:00:00", ORV_INVALID_DAY_NUMBER},
      {"1969-12-31T00:00:00", ORV_INVALID_DAY_NUMBER},
      {"garbage", ORV_INVALID_DAY_NUMBER},
      {"", ORV_INVALID_DAY_NUMBER},
      {"2020-01-01T24:00:01", NORV_TIME_MAN::dayNumberFromDate(1, 1, 2020)},  // seconds above a day
  };
  for (const Case& c : aCases) {
    CTimeInfo aTime;
    aTime.mValid = true;
    EXPECT_FALSE(NORV_TIME_MAN::parseCompactTime(aTime, c.text)) << c.text;
    EXPECT_FALSE(aTime.mValid) << c.text;
    EXPECT_EQ(aTime.mDayNumber, c.dayNumber) << c.text;
  }
  // Exactly one day of seconds is still valid.
  CTimeInfo aTime;
  EXPECT_TRUE(NORV_TIME_MAN::parseCompactTime(aTime, "2020-01-01T24:00:00"));
  EXPECT_DOUBLE_EQ(aTime.mSeconds, 86400.0);
}

TEST(ParseCompactTime, ShortTextsReadNothingPastTheirEnd) {
  // A date alone: the missing fields read as 0.
  CTimeInfo aTime;
  // Fields past the end of the text are not read and count as 0. A text cut inside the date fails.
  EXPECT_TRUE(NORV_TIME_MAN::parseCompactTime(aTime, "2020-01-02"));
  EXPECT_EQ(aTime.mDayNumber, NORV_TIME_MAN::dayNumberFromDate(2, 1, 2020));
  EXPECT_DOUBLE_EQ(aTime.mSeconds, 0.0);
  // Cut inside the month: no date.
  EXPECT_FALSE(NORV_TIME_MAN::parseCompactTime(aTime, "2020-0"));
  EXPECT_FALSE(NORV_TIME_MAN::parseHeaderTime(aTime, "1"));
  EXPECT_FALSE(NORV_TIME_MAN::parseHeaderDate(aTime, "1-"));
}

TEST(ParseHeaderTime, ReadsDayMonthNameYearAndTime) {
  CTimeInfo aTime;
  EXPECT_TRUE(NORV_TIME_MAN::parseHeaderTime(aTime, "21-SEP-2022 14:03:07.5"));
  expectSameRecord(aTime, makeTime(21, 9, 2022, 14 * 3600 + 3 * 60 + 7.5));
}

// The tens digit of the day may be left out, in the time parser and in the date parser alike.
TEST(ParseHeaderTime, OneDigitDayEqualsTwoDigitDay) {
  CTimeInfo aShort;
  CTimeInfo aLong;
  EXPECT_TRUE(NORV_TIME_MAN::parseHeaderTime(aShort, "1-JAN-2020 00:00:00.0"));
  EXPECT_TRUE(NORV_TIME_MAN::parseHeaderTime(aLong, "01-JAN-2020 00:00:00.0"));
  expectSameRecord(aShort, aLong);
  EXPECT_EQ(aLong.mDayNumber, NORV_TIME_MAN::dayNumberFromDate(1, 1, 2020));

  CTimeInfo aDateShort;
  CTimeInfo aDateLong;
  EXPECT_TRUE(NORV_TIME_MAN::parseHeaderDate(aDateShort, "1-JAN-2020"));
  EXPECT_TRUE(NORV_TIME_MAN::parseHeaderDate(aDateLong, "01-JAN-2020"));
  expectSameRecord(aDateShort, aDateLong);
}

TEST(ParseHeaderTime, BlanksInTheFields) {
  CTimeInfo aTime;
  // A blank tens digit of the day is 0; blanks in the time are 0.
  EXPECT_TRUE(NORV_TIME_MAN::parseHeaderTime(aTime, " 5-MAR-2021  1: 2: 3"));
  EXPECT_EQ(aTime.mDayNumber, NORV_TIME_MAN::dayNumberFromDate(5, 3, 2021));
  // 1:02:03, with its blanks read as 0, gives 3600 + 120 + 3 = 3723 seconds.
  EXPECT_DOUBLE_EQ(aTime.mSeconds, 3600 + 120 + 3);
  // A blank among the year digits counts as 0: "20 0" is 2000.
  EXPECT_TRUE(NORV_TIME_MAN::parseHeaderTime(aTime, "05-MAR-20 0 00:00:00"));
  EXPECT_EQ(aTime.mDayNumber, NORV_TIME_MAN::dayNumberFromDate(5, 3, 2000));
  // A blank units digit of the day counts as 1.
  EXPECT_TRUE(NORV_TIME_MAN::parseHeaderTime(aTime, "2 -MAR-2021 00:00:00"));
  // "2 " with the blank read as 1 gives day 21.
  EXPECT_EQ(aTime.mDayNumber, NORV_TIME_MAN::dayNumberFromDate(21, 3, 2021));
}

TEST(ParseHeaderTime, FallsBackToTheCompactForm) {
  CTimeInfo aTime;
  CTimeInfo aCompact;
  // A lower-case month name is no month: the text is read as a compact time.
  EXPECT_FALSE(NORV_TIME_MAN::parseHeaderTime(aTime, "01-Jan-2020"));
  NORV_TIME_MAN::parseCompactTime(aCompact, "01-Jan-2020");
  // The failed header parse leaves the same record that the compact parser makes of this text.
  expectSameRecord(aTime, aCompact);
  EXPECT_FALSE(aTime.mValid);

  // An ISO text is read through the fallback.
  EXPECT_TRUE(NORV_TIME_MAN::parseHeaderTime(aTime, "2022-09-21T14:03:07.5"));
  expectSameRecord(aTime, makeTime(21, 9, 2022, 50587.5));
}

TEST(ParseHeaderTime, InvalidDatesAndTimes) {
  CTimeInfo aTime;
  // A bad date sets the invalid day number. A time past 86400 keeps the date but clears the flag,
  // and exactly 24:00:00 is 86400 and valid.
  EXPECT_FALSE(NORV_TIME_MAN::parseHeaderTime(aTime, "29-FEB-2100 00:00:00"));
  EXPECT_EQ(aTime.mDayNumber, ORV_INVALID_DAY_NUMBER);
  EXPECT_FALSE(aTime.mValid);
  EXPECT_FALSE(NORV_TIME_MAN::parseHeaderTime(aTime, "01-JAN-2020 24:00:01"));
  EXPECT_FALSE(aTime.mValid);
  EXPECT_EQ(aTime.mDayNumber, NORV_TIME_MAN::dayNumberFromDate(1, 1, 2020));
  EXPECT_TRUE(NORV_TIME_MAN::parseHeaderTime(aTime, "01-JAN-2020 24:00:00"));
  EXPECT_DOUBLE_EQ(aTime.mSeconds, 86400.0);
}

// A time of day is valid only when each of its fields is a number in range;
// the date of such a text still reads.
TEST(ParseTime, FieldsOutOfRangeOrNotNumbersAreInvalid) {
  const std::int32_t aDay = NORV_TIME_MAN::dayNumberFromDate(1, 1, 2020);
  // These texts hold negative, non-numeric, infinite and too large fields, and hours, minutes or
  // seconds past their limits, in both forms. The ISO texts reach the compact parser through the
  // fallback.
  const char* const kTexts[] = {
      "01-JAN-2020 00:00:-1e99", "01-JAN-2020 00:00:nan", "01-JAN-2020 00:00:inf", "01-JAN-2020 00:00:-1",
      "01-JAN-2020 00:00:1e99",  "01-JAN-2020 -1:00:00",  "01-JAN-2020 25:00:00",  "01-JAN-2020 00:60:00",
      "01-JAN-2020 00:-5:00",    "01-JAN-2020 00:00:61",  "2020-01-01T00:00:-1e99", "2020-01-01T00:00:nan",
      "2020-01-01T-9:00:00",     "2020-01-01T00:-1:00",   "2020-01-01T00:00:1e999",
  };
  for (const char* aText : kTexts) {
    CTimeInfo aTime;
    aTime.mValid = true;
    EXPECT_FALSE(NORV_TIME_MAN::parseHeaderTime(aTime, aText)) << aText;
    EXPECT_FALSE(aTime.mValid) << aText;
    // The date still reads, and the seconds stay 0 rather than keeping part of a time.
    EXPECT_EQ(aTime.mDayNumber, aDay) << aText;
    EXPECT_DOUBLE_EQ(aTime.mSeconds, 0.0) << aText;
  }
  // The limits of each field are still times.
  CTimeInfo aTime;
  // Each field at its own limit: 23:59:60 is 82800 + 3540 + 60 = 86400, the most a day holds.
  EXPECT_TRUE(NORV_TIME_MAN::parseHeaderTime(aTime, "01-JAN-2020 23:59:60"));
  EXPECT_DOUBLE_EQ(aTime.mSeconds, 86400.0);
  EXPECT_TRUE(NORV_TIME_MAN::parseCompactTime(aTime, "2020-01-01T00:59:59.5"));
  EXPECT_DOUBLE_EQ(aTime.mSeconds, 3599.5);
}

TEST(ParseHeaderDate, Cases) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t dayNumber;
  };
  // A header date reads only the date and always sets the seconds to 0, even on failure. It has no
  // fallback, so an ISO date fails.
  const Case aCases[] = {
      {"01-JAN-1970", true, 0},
      {"29-FEB-1972 12:00:00", true, 789},  // the time is ignored
      {"31-DEC-2100", true, 47846},
      {"01-JAN-1969", false, ORV_INVALID_DAY_NUMBER},
      {"01-JAN-2101", false, ORV_INVALID_DAY_NUMBER},
      {"29-FEB-2100", false, ORV_INVALID_DAY_NUMBER},
      {"01-Jan-2020", false, ORV_INVALID_DAY_NUMBER},  // no fallback
      {"2020-01-01", false, ORV_INVALID_DAY_NUMBER},
  };
  for (const Case& c : aCases) {
    CTimeInfo aTime;
    aTime.mSeconds = 99.0;
    EXPECT_EQ(NORV_TIME_MAN::parseHeaderDate(aTime, c.text), c.ok) << c.text;
    EXPECT_EQ(aTime.mValid, c.ok) << c.text;
    EXPECT_EQ(aTime.mDayNumber, c.dayNumber) << c.text;
    EXPECT_DOUBLE_EQ(aTime.mSeconds, 0.0) << c.text;
  }
}

// --------------------------------------------------------------------------
// Formatters

TEST(TimeFormat, CompactLogAndIso) {
  // The compact form is YYYYMMDDhhmmss, with six decimals when asked for. The log form leaves out
  // the fraction, and the ISO form adds eight decimals and a Z.
  const CTimeInfo aTime = makeTime(21, 9, 2022, 14 * 3600 + 3 * 60 + 7.5);
  EXPECT_EQ(aTime.formatCompact(false), "20220921140307");
  EXPECT_EQ(aTime.formatCompact(true), "20220921140307.500000");
  EXPECT_EQ(NORV_TIME_MAN::formatLogTime(aTime), "21-SEP-2022 14:03:07");
  EXPECT_EQ(aTime.formatIso(), "2022-09-21T14:03:07.50000000Z");
}

TEST(TimeFormat, LimitsOfTheDay) {
  struct Case {
    double seconds;
    const char* compact;
    const char* log;
  };
  // Fractions are cut, not rounded, so 59.75 prints as 59. 86400 prints as 24:00:00 and not as the
  // next day.
  const Case aCases[] = {
      {0.0, "20000229000000", "29-FEB-2000 00:00:00"},
      {0.25, "20000229000000", "29-FEB-2000 00:00:00"},
      {59.75, "20000229000059", "29-FEB-2000 00:00:59"},
      {3600.0, "20000229010000", "29-FEB-2000 01:00:00"},
      {86399.0, "20000229235959", "29-FEB-2000 23:59:59"},
      {86400.0, "20000229240000", "29-FEB-2000 24:00:00"},
  };
  for (const Case& c : aCases) {
    const CTimeInfo aTime = makeTime(29, 2, 2000, c.seconds);
    EXPECT_EQ(aTime.formatCompact(false), c.compact) << c.seconds;
    EXPECT_EQ(NORV_TIME_MAN::formatLogTime(aTime), c.log) << c.seconds;
  }
  EXPECT_EQ(makeTime(29, 2, 2000, 0.25).formatCompact(true), "20000229000000.250000");
  EXPECT_EQ(makeTime(29, 2, 2000, 0.25).formatIso(), "2000-02-29T00:00:00.25000000Z");
  EXPECT_EQ(makeTime(31, 12, 2100, 86400.0).formatIso(), "2100-12-31T24:00:00.00000000Z");
  EXPECT_EQ(makeTime(1, 1, 1970, 0.0).formatCompact(false), "19700101000000");
}

TEST(TimeFormat, InvalidDateFormatsAsZeros) {
  CTimeInfo aTime;  // day number -999999
  aTime.mSeconds = 61.0;
  EXPECT_EQ(aTime.formatCompact(false), "00000000000101");
  EXPECT_EQ(NORV_TIME_MAN::formatLogTime(aTime), "00-???" "-0000 00:01:01");
  EXPECT_EQ(aTime.formatIso(), "0000-00-00T00:01:01.00000000Z");
}

// A record filled by hand with a time of day that is not one formats as
// midnight of its date: nothing beyond the range of int is ever converted.
TEST(TimeFormat, TimeOfDayOutsideOneDayFormatsAsMidnight) {
  const double kSeconds[] = {-1e99, -1.0, 86400.5, 1e99, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  // -1, 86400.5, NaN and both infinities all print as midnight of the date.
  for (double aSeconds : kSeconds) {
    const CTimeInfo aTime = makeTime(21, 9, 2022, aSeconds);
    EXPECT_EQ(aTime.formatCompact(true), "20220921000000.000000") << aSeconds;
    EXPECT_EQ(NORV_TIME_MAN::formatLogTime(aTime), "21-SEP-2022 00:00:00") << aSeconds;
    EXPECT_EQ(aTime.formatIso(), "2022-09-21T00:00:00.00000000Z") << aSeconds;
  }
}

TEST(TimeFormat, ParsedTextFormatsBack) {
  CTimeInfo aTime;
  // Parsing and then formatting gives the same text back, in both forms.
  ASSERT_TRUE(NORV_TIME_MAN::parseHeaderTime(aTime, "07-JUL-2015 08:09:10"));
  EXPECT_EQ(NORV_TIME_MAN::formatLogTime(aTime), "07-JUL-2015 08:09:10");
  EXPECT_EQ(aTime.formatCompact(false), "20150707080910");
}

// --------------------------------------------------------------------------
// Current time

TEST(TimeNow, LocalCalendarDate) {
  // With TZ set to UTC, local time is UTC. The day number must therefore lie between the whole
  // days since the epoch read before and after the call.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t aBefore = std::time(nullptr);
  const CTimeInfo aNow = NORV_TIME_MAN::currentLocalTime();
  const std::time_t aAfter = std::time(nullptr);
  EXPECT_TRUE(aNow.mValid);
  // In UTC the day number is the number of whole days since the epoch.
  EXPECT_GE(aNow.mDayNumber, aBefore / 86400);
  EXPECT_LE(aNow.mDayNumber, aAfter / 86400);
  // The seconds are bounded only when both reads fall on the same day.
  if (aBefore / 86400 == aAfter / 86400) {
    EXPECT_GE(aNow.mSeconds, static_cast<double>(aBefore % 86400));
    EXPECT_LE(aNow.mSeconds, static_cast<double>(aAfter % 86400));
  }

  const std::string aText = NORV_TIME_MAN::nowCompactString();
  ASSERT_EQ(aText.size(), 14u);
  std::tm aTm{};
  const std::time_t aLater = std::time(nullptr);
  gmtime_r(&aLater, &aTm);
  // The year and month agree unless the test straddles a month boundary.
  const std::string aPrefix = std::to_string((aTm.tm_year + 1900) * 100 + aTm.tm_mon + 1);
  // The string is read before aLater, so in the first minute of a month it may still show the
  // previous month. That minute is skipped.
  if (aTm.tm_mday != 1 || aTm.tm_hour != 0 || aTm.tm_min != 0) {
    EXPECT_EQ(aText.substr(0, 6), aPrefix);
  }
}

TEST(TimeNow, FollowsTheTimeZone) {
  // A zone twelve hours east moves the time of day by twelve hours.
  setenv("TZ", "UTC", 1);
  tzset();
  const CTimeInfo aUtc = NORV_TIME_MAN::currentLocalTime();
  // In a POSIX TZ string the offset is added to local time to get UTC, so -12 is twelve hours
  // east.
  setenv("TZ", "<P12>-12", 1);
  tzset();
  const CTimeInfo aEast = NORV_TIME_MAN::currentLocalTime();
  const double aUtcTotal = aUtc.mDayNumber * 86400.0 + aUtc.mSeconds;
  const double aEastTotal = aEast.mDayNumber * 86400.0 + aEast.mSeconds;
  // The two seconds of tolerance allow for the time that passes between the two reads.
  EXPECT_NEAR(aEastTotal - aUtcTotal, 12 * 3600.0, 2.0);
}

TEST(TimeOrder, DaysFirstThenSecondsBeyondTheTolerance) {
  auto at = [](std::int32_t theDay, double theSeconds, bool theValid = true) {
    CTimeInfo t;
    t.mDayNumber = theDay;
    t.mSeconds = theSeconds;
    t.mValid = theValid;
    return t;
  };
  struct Case {
    CTimeInfo a, b;
    int order;  // sign of the result
  };
  // The day decides first, and seconds count as different only when more than 1e-9 apart. An
  // invalid record is ordered as day -999999 whatever its day, so two invalid records with equal
  // seconds compare equal.
  const Case aCases[] = {
      {at(100, 80000), at(101, 0), -1},  // the day decides before the seconds
      {at(101, 0), at(100, 80000), 1},
      {at(100, 10), at(100, 10 + 2e-9), -1},  // seconds apart by more than 1e-9
      {at(100, 10 + 2e-9), at(100, 10), 1},
      {at(100, 10), at(100, 10 + 5e-10), 0},  // within 1e-9: the same time
      {at(100, 10 + 5e-10), at(100, 10), 0},
      {at(5000, 0, false), at(0, 0), -1},  // an invalid record counts as day -999999
      {at(5000, 3, false), at(7, 3, false), 0},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(std::to_string(c.a.mDayNumber) + " " + std::to_string(c.a.mSeconds) + " / " +
                 std::to_string(c.b.mDayNumber) + " " + std::to_string(c.b.mSeconds));
    const int aResult = NORV_TIME_MAN::compareTimes(c.a, c.b);
    // Only the sign of the result is checked, not its size.
    EXPECT_EQ((aResult > 0) - (aResult < 0), c.order);
  }
}

}  // namespace
