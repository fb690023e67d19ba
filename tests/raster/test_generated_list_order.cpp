// Ordering rasters by the acquisition time of their headers.
#include <vector>

#include "pool_test_support.h"
#include "raster/orv_raster_time_man_utility.h"
#include "runtime/orv_log.h"

using pooltest::RasterSpec;
using testsupport::raisedBy;

namespace {

class OrderByDate : public ::testing::Test {
 protected:
  // Each test gets a directory of its own, so rasters written by one test never meet the names of
  // another.
  void SetUp() override {
    mDir = testsupport::makeTestDir("order_by_date_");
  }
  // A raster named theName with the acquisition time theTime (unset: empty).
  std::string raster(const std::string& theName, const std::string& theTime) {
    // Only a header is written, with the acquisition time as its one varied field; the ordering
    // reads nothing past the header.
    RasterSpec aSpec;
    aSpec.mAcquisitionTime = theTime;
    const std::string aPath = mDir + "/" + theName;
    pooltest::writeHeader(aPath, aSpec);
    return aPath;
  }
  // Folder that every raster of the running test is written into; test 128 also puts its process
  // log here.
  std::string mDir;
};

// One raster of a case: its file name and the acquisition-time text in the form DD-MON-YYYY
// hh:mm:ss.ffffff.
struct Dated {
  const char* name;
  const char* time;
};

struct OrderCase {
  const char* label;
  std::vector<Dated> rasters;                // in list order
  std::vector<const char*> expectedNames;    // in date order
  std::vector<std::int32_t> expectedDays;    // day numbers since 1970-01-01
  // Seconds within the day, e.g. 06:00:00 gives 6 * 3600 = 21600 and 17:25:31 gives 61200 + 1500 +
  // 31 = 62731; a negative entry marks a date whose seconds are not checked.
  std::vector<double> expectedSeconds;
};

// Day numbers by the calendar: 20-FEB-1970 is day 31 + 19 = 50, 17-MAR-1970
// day 31 + 28 + 16 = 75, 11-APR-1970 day 31 + 28 + 31 + 10 = 100.
const OrderCase kCases[] = {
    {"three days",
     {{"d100", "11-APR-1970 00:00:00.000000"}, {"d50", "20-FEB-1970 00:00:00.000000"},
      {"d75", "17-MAR-1970 00:00:00.000000"}},
     {"d50", "d75", "d100"},
     {50, 75, 100},
     {0, 0, 0}},
    {"same day, later time first in the list",
     {{"noon", "20-FEB-1970 12:00:00.000000"}, {"six", "20-FEB-1970 06:00:00.000000"}},
     {"six", "noon"},
     {50, 50},
     {21600, 43200}},
    {"same day, a microsecond apart",
     {{"later", "20-FEB-1970 06:00:00.000002"}, {"earlier", "20-FEB-1970 06:00:00.000001"}},
     {"earlier", "later"},
     {50, 50},
     {21600.000001, 21600.000002}},
    {"same time twice keeps both in list order",
     {{"first", "20-FEB-1970 06:00:00.000000"}, {"second", "20-FEB-1970 06:00:00.000000"}},
     {"first", "second"},
     {50, 50},
     {21600, 21600}},
    {"unparsable date sorts first",
     {{"good", "17-MAR-1970 00:00:00.000000"}, {"bad", "not a date"}},
     {"bad", "good"},
     {ORV_INVALID_DAY_NUMBER, 75},
     {-1, 0}},
    {"year outside the valid range sorts first",
     {{"y2019", "05-JAN-2019 17:25:31.000000"}, {"y1969", "31-DEC-1969 00:00:00.000000"}},
     {"y1969", "y2019"},
     {ORV_INVALID_DAY_NUMBER, 17901},
     {-1, 62731}},
};

}  // namespace

TEST_F(OrderByDate, TableOfOrders) {
  for (const OrderCase& aCase : kCases) {
    SCOPED_TRACE(aCase.label);
    std::vector<std::string> aNames;
    for (const Dated& aRaster : aCase.rasters) aNames.push_back(raster(aRaster.name, aRaster.time));
    // The call reorders aNames in place and returns times parallel to the reordered list, so both
    // are read by the same index below.
    const std::vector<CTimeInfo> aTimes = NORV_TIME_MAN::getOrderedFileByDate(aNames);
    // ASSERT leaves the whole test, not just this case, so one wrong size stops the remaining
    // cases too.
    ASSERT_EQ(aTimes.size(), aCase.expectedNames.size());
    for (size_t i = 0; i < aTimes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(aNames[i], mDir + "/" + aCase.expectedNames[i]);
      // Invalid dates compare as ORV_INVALID_DAY_NUMBER whatever mDayNumber holds, so the table
      // need not know what the function leaves there.
      const std::int32_t aKey = aTimes[i].mValid ? aTimes[i].mDayNumber : ORV_INVALID_DAY_NUMBER;
      EXPECT_EQ(aKey, aCase.expectedDays[i]);
      // Only the unparsable and out-of-range cases carry -1, so their seconds go unchecked.
      if (aCase.expectedSeconds[i] >= 0) {
        EXPECT_NEAR(aTimes[i].mSeconds, aCase.expectedSeconds[i], 1e-6);
      }
    }
  }
}

TEST_F(OrderByDate, FiveDatesInReverseOrder) {
  // A longer reversal exercises every exchange of the sort.
  const char* const kTimes[] = {"05-JAN-2021 10:00:00.000000", "04-JAN-2021 10:00:00.000000",
                                "03-JAN-2021 10:00:00.000000", "02-JAN-2021 10:00:00.000000",
                                "01-JAN-2021 10:00:00.000000"};
  std::vector<std::string> aNames;
  for (int i = 0; i < 5; ++i) aNames.push_back(raster("r" + std::to_string(i), kTimes[i]));
  const std::vector<CTimeInfo> aTimes = NORV_TIME_MAN::getOrderedFileByDate(aNames);
  ASSERT_EQ(aTimes.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    // r0 holds the latest date and r4 the earliest, so position i must end up holding r(4 - i).
    EXPECT_EQ(aNames[static_cast<size_t>(i)], mDir + "/r" + std::to_string(4 - i));
    // 2021-01-01 is 51 * 365 + 13 leap days = 18628, so the five sorted dates are the consecutive
    // days 18628 to 18632.
    EXPECT_EQ(aTimes[static_cast<size_t>(i)].mDayNumber, 18628 + i);  // 2021-01-01 is day 18628
  }
}

TEST_F(OrderByDate, EmptyListGivesNoTimes) {
  std::vector<std::string> aNames;
  EXPECT_TRUE(NORV_TIME_MAN::getOrderedFileByDate(aNames).empty());
  // An empty list gives no times and is left untouched.
  EXPECT_TRUE(aNames.empty());
}

TEST_F(OrderByDate, UnreadableHeaderRaises40012) {
  // The first raster is valid, so the raise comes from the second entry, whose file was never
  // written.
  std::vector<std::string> aNames = {raster("ok", "20-FEB-1970 00:00:00.000000"), mDir + "/missing"};
  const auto aRaised = raisedBy([&] { NORV_TIME_MAN::getOrderedFileByDate(aNames); });
  EXPECT_EQ(aRaised.code, 40012);
  // The message is the path of the header that could not be read.
  EXPECT_EQ(aRaised.message, mDir + "/missing");
}

TEST_F(OrderByDate, MissingAcquisitionTimeRaises130002AfterTheLogLine) {
  const std::string aLog = mDir + "/Process.log";
  // The process log is opened before the call so the log line written ahead of the raise can be
  // found in the file.
  fdfGetProcessLogStream().open(aLog, false);
  std::vector<std::string> aNames = {raster("undated", "")};
  const auto aRaised = raisedBy([&] { NORV_TIME_MAN::getOrderedFileByDate(aNames); });
  // The log is closed before the file is read back.
  fdfGetProcessLogStream().close();
  EXPECT_EQ(aRaised.code, 130002);
  EXPECT_EQ(aRaised.message, "ACQUISITION TIME");
  // The blank line after the message is part of what the log must contain.
  EXPECT_NE(testsupport::readFile(aLog).find("Not found the field ACQUISITION TIME in " + aNames[0] + "\n\n"),
            std::string::npos);
}

TEST_F(OrderByDate, TraceNamesEveryDate) {
  const std::string aTrace = desctest::traceToFile("order_by_date_trace", ORV_TRACE_ACTIVE);
  std::vector<std::string> aNames = {raster("late", "05-JAN-2019 17:25:31.000000"),
                                     raster("early", "04-JAN-2019 08:00:00.000000")};
  NORV_TIME_MAN::getOrderedFileByDate(aNames);
  const std::string aText = desctest::traceText(aTrace);
  EXPECT_NE(aText.find(mDir + "/late DATE = 05-JAN-2019 17:25:31.000000\n"), std::string::npos);
  // After sorting, each date is traced in the compact form YYYYMMDDhhmmss followed by the name, in
  // date order, so early must come before late.
  const size_t aEarly = aText.find("DATE = 20190104080000   NAME = " + mDir + "/early\n");
  const size_t aLate = aText.find("DATE = 20190105172531   NAME = " + mDir + "/late\n");
  EXPECT_NE(aEarly, std::string::npos);
  EXPECT_NE(aLate, std::string::npos);
  EXPECT_LT(aEarly, aLate);
  // Tracing is switched off again so later tests do not write trace output.
  fdfSetTraceLevel(ORV_TRACE_OFF);
}
