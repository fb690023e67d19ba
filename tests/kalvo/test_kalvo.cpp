// The module object: model set-up, day numbers, the L1 norm, the external
// CSV series and the per-pixel fit of one row.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"
#include "kalvo/kalvo_test_support.h"
#include "params/test_description_section_helpers.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_utility_global_vars.h"
#include "support/raise_capture.h"
#include "support/test_installation.h"

using namespace NORV_KALVO;
using kalvotest::limits;

namespace {

// No-data value for these tests: setGeometry makes it the module's null cell value, the series use
// it to mark gaps, and no-data results are compared with it exactly.
constexpr float kNull = -9999.0f;

// Limits of ±1e6 keep every coefficient away from its bounds in these fits. The periodical fifth
// parameter has equal bounds of 365.25, so it is fixed at that value (see the equal-limits test).
// No fit is switched on here; each test enables its own.
KalvoSettings wideSettings() {
  KalvoSettings s;
  s.linear_limits = limits({-1e6, -1e6}, {1e6, 1e6});
  s.quadratic_limits = limits({-1e6, -1e6, -1e6}, {1e6, 1e6, 1e6});
  s.periodical_limits = limits({-1e6, -1e6, -1e6, 0, 365.25}, {1e6, 1e6, 1e6, 365.25, 365.25});
  s.phenomenological_limits = limits({-1e6, -1e6, -1e6, -1e6}, {1e6, 1e6, 1e6, 1e6});
  return s;
}

// Matrices of one block, filled with one value, that free themselves.
struct Block {
  MatrixSet mSet;
  // Every cell is filled so a test can tell cells the code under test wrote from cells it left
  // alone (fills 123, 77 and 0 below).
  FloatMatrix2D add(int theRows, int theCols, float theFill) {
    FloatMatrix2D m = mSet.add(static_cast<std::size_t>(theRows), static_cast<std::size_t>(theCols));
    for (int r = 0; r < theRows; ++r)
      for (int c = 0; c < theCols; ++c) m[r][c] = theFill;
    return m;
  }
};

// A one-row block: inputs[i][0][c] = theSeries[c][i].
struct RowFixture {
  Block mBlock;
  std::vector<FloatMatrix2D> mInputs;
  ModelMatrices mOut;
  // theSeries is indexed by pixel, then date, and must be non-empty with all pixels of equal
  // length. One 1 x aCols matrix is made per date. Output matrices start at 123 so unwritten
  // pixels show. theParams gives the number of parameter matrices, and mSeries gets one matrix per
  // date only when theFittedSeries is set.
  RowFixture(const std::vector<std::vector<float>>& theSeries, int theParams, bool theFittedSeries) {
    const int aCols = static_cast<int>(theSeries.size());
    const int aDates = static_cast<int>(theSeries[0].size());
    for (int i = 0; i < aDates; ++i) {
      FloatMatrix2D m = mBlock.add(1, aCols, 0.0f);
      for (int c = 0; c < aCols; ++c) m[0][c] = theSeries[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
      mInputs.push_back(m);
    }
    mOut.mRms = mBlock.add(1, aCols, 123.0f);
    mOut.mCriterion = mBlock.add(1, aCols, 123.0f);
    for (int j = 0; j < theParams; ++j) mOut.mParameters.push_back(mBlock.add(1, aCols, 123.0f));
    if (theFittedSeries)
      for (int i = 0; i < aDates; ++i) mOut.mSeries.push_back(mBlock.add(1, aCols, 123.0f));
  }
};

// With one line per block and one line per image, fitRows handles exactly one row of theCols
// pixels.
void setGeometry(Kalvo& theKalvo, int theDates, int theCols) {
  theKalvo.mNrOfDates = theDates;
  theKalvo.mNrOfPixelsPerLine = theCols;
  theKalvo.mLinesPerBlock = 1;
  theKalvo.mNrOfLinesPerImage = 1;
  theKalvo.mNullCellValue = kNull;
}

// No pool images, a pool dummy of 0, and progress off. The stop test shows that with true as the
// last argument the working file is read for a stop request and progress is written.
void fitRow(Kalvo& theKalvo, RowFixture& theRow, int theModel, const std::vector<int>& theDays, int theThreads = 0) {
  FitWorkspace aWorkspace(theKalvo, theModel, theThreads);
  theKalvo.fitRows(theModel, 1, {}, 0.0f, theRow.mOut, theRow.mInputs, theDays, aWorkspace, false);
}

// Closed-form least squares of a straight line in x: the RMSE of the residuals.
double lineRms(const std::vector<double>& x, const std::vector<double>& y) {
  // Fits y = a + b x by least squares and returns sqrt(SS / n), dividing by n, not n - 2. It needs
  // two distinct x values, or sxx is 0. Rescaling x (as in the model's t / 365) does not change
  // the RMSE. Example: x = {0,1,2}, y = {0,1,3} gives b = 3 / 2 = 1.5 and a = -1/6. The residuals
  // 1/6, -1/3 and 1/6 give SS = 1/6 and an RMSE of sqrt(1/18), about 0.2357.
  const double n = static_cast<double>(x.size());
  double sx = 0, sy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) sx += x[i], sy += y[i];
  const double mx = sx / n, my = sy / n;
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) sxx += (x[i] - mx) * (x[i] - mx), sxy += (x[i] - mx) * (y[i] - my);
  const double b = sxy / sxx, a = my - b * mx;
  double ss = 0;
  for (std::size_t i = 0; i < x.size(); ++i) ss += (y[i] - a - b * x[i]) * (y[i] - a - b * x[i]);
  return std::sqrt(ss / n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Model set-up

TEST(KalvoInitModels, ModelsInFixedOrderWithTheirLimitsAndExternalBits) {
  // The four fit switches, the external count passed to initModels, and the model names expected
  // in mModels order.
  struct Case {
    bool linear, quadratic, periodical, phenomenological;
    int externals;
    std::vector<std::string> names;
  };
  // The order is always Linear, Quadratic, Periodical, Phenomenological, whatever is enabled. A
  // phenomenological fit with 0 externals yields no model, and initModels still returns true.
  const std::vector<Case> aCases = {
      {true, false, true, false, 0, {"Linear", "Periodical"}},
      {true, true, true, false, 0, {"Linear", "Quadratic", "Periodical"}},
      {false, false, false, true, 1, {"Phenomenological"}},
      {false, false, false, true, 0, {}},
      {false, false, false, false, 0, {}},
  };
  for (const Case& aCase : aCases) {
    KalvoSettings s = wideSettings();
    s.linear_fit = aCase.linear;
    s.quadratic_fit = aCase.quadratic;
    s.periodical_fit = aCase.periodical;
    s.phenomenological_fit = aCase.phenomenological;
    Kalvo k;
    EXPECT_TRUE(k.initModels(s, aCase.externals));
    ASSERT_EQ(k.mModels.size(), aCase.names.size());
    for (std::size_t m = 0; m < aCase.names.size(); ++m) {
      EXPECT_EQ(k.mModels[m]->getName(), aCase.names[m]);
      // Only the phenomenological model uses an external series. The CSV flag stays false until
      // initExternalMeassuerments has read a file.
      EXPECT_EQ(k.mUsesExternalSeries[m], aCase.names[m] == "Phenomenological");
      EXPECT_FALSE(k.mExternalSeriesIsCsv[m]);
    }
    // The per-model external vectors are sized like mModels, one slot per model.
    EXPECT_EQ(k.mExternalPools.size(), aCase.names.size());
    EXPECT_EQ(k.mCsvDates.size(), aCase.names.size());
    EXPECT_EQ(k.mCsvValues.size(), aCase.names.size());
    EXPECT_EQ(k.mExternalPoolDates.size(), aCase.names.size());
  }
}

TEST(KalvoInitModels, EqualLimitsFixTheCoefficientNaNAndSignedZero) {
  KalvoSettings s = wideSettings();
  s.periodical_fit = true;
  const double aNaN = std::numeric_limits<double>::quiet_NaN();
  // a1: 0.0 and -0.0 are equal; a2: NaN never fixes; a4: 365.25 fixed.
  s.periodical_limits = limits({-10, 0.0, aNaN, 0, 365.25}, {10, -0.0, aNaN, 365.25, 365.25});
  Kalvo k;
  k.initModels(s, 0);
  ASSERT_EQ(k.mModels.size(), 1u);
  InverseKalvoModelling& p = *k.mModels[0];
  // getNCoefs counts only free parameters: five, less the fixed a1 and a4, gives 3. The
  // NaN-bounded a2 stays free.
  EXPECT_EQ(p.getNCoefs(), 3);
  EXPECT_EQ(p.mParameterInfo[1].fixed, 1);
  EXPECT_EQ(p.mParameterInfo[2].fixed, 0);
  EXPECT_EQ(p.mParameterInfo[4].fixed, 1);
  // A fixed parameter starts at its limit value.
  EXPECT_EQ(p.mStartValues[4], 365.25);
  EXPECT_EQ(p.mParameterInfo[0].limits[0], -10);
  EXPECT_EQ(p.mParameterInfo[0].limits[1], 10);
  // a0, with different finite bounds, is limited on both sides and keeps both bounds.
  EXPECT_EQ(p.mParameterInfo[0].limited[0], 1);
}

// An invalid record becomes -999999 whatever day it holds. A valid day 0 is kept, so 0 is not a
// gap marker. Empty input gives empty output.
TEST(KalvoDayNumbers, ValidRecordsKeepTheirDayInvalidOnesAreMarked) {
  std::vector<CTimeInfo> aDates(3);
  aDates[0].mDayNumber = 18262, aDates[0].mValid = true;
  aDates[1].mDayNumber = 5, aDates[1].mValid = false;
  aDates[2].mDayNumber = 0, aDates[2].mValid = true;
  EXPECT_EQ(toDayNumbers(aDates), (std::vector<int>{18262, -999999, 0}));
  EXPECT_TRUE(toDayNumbers({}).empty());
}

// ---------------------------------------------------------------------------
// L1 norm

TEST(KalvoL1Norm, MeanAbsoluteValueOfTheValidSamples) {
  const float aNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> series;
    float null;
    float expected;
  };
  // Expected values divide each term before summing, in float and in date order, so EXPECT_EQ can
  // match the rounding exactly.
  const std::vector<Case> aCases = {
      // Without gaps: the sum of |v| / N in float, in date order.
      {{2.0f, -4.0f, 3.0f}, kNull, 2.0f / 3.0f + 4.0f / 3.0f + 3.0f / 3.0f},
      // A gap is not data: the mean of the two valid samples.
      {{2.0f, -4.0f, kNull}, kNull, 2.0f / 2.0f + 4.0f / 2.0f},
      // Within the smallest normal float of the null value is no-data too.
      {{1.0f, -1.0f, 0.0f}, 1e-39f, 1.0f / 2.0f + 1.0f / 2.0f},
      // A NaN null value: NaN values are the gaps.
      {{aNaN, 6.0f, -2.0f}, aNaN, 6.0f / 2.0f + 2.0f / 2.0f},
      // No valid sample: the null value.
      {{kNull, kNull}, kNull, kNull},
  };
  for (const Case& aCase : aCases) {
    Block b;
    std::vector<FloatMatrix2D> aInputs;
    // One 1 x 1 matrix per date. The output starts at 77, so a missing write would show.
    for (float v : aCase.series) aInputs.push_back(b.add(1, 1, v));
    FloatMatrix2D aOut = b.add(1, 1, 77.0f);
    EXPECT_TRUE(computeL1Norm(aInputs, 1, 1, aCase.null, aOut));
    if (std::isnan(aCase.expected))
      EXPECT_TRUE(std::isnan(aOut[0][0]));
    else
      EXPECT_EQ(aOut[0][0], aCase.expected);
  }
}

// ---------------------------------------------------------------------------
// External CSV series

class KalvoCsv : public ::testing::Test {
 protected:
  // Returns the path of a rain.csv holding theText, in a temporary directory made by makeTempDir.
  std::string write(const std::string& theText) {
    const std::string aPath = testsupport::makeTempDir("kalvo_csv") + "/rain.csv";
    testsupport::writeFile(aPath, theText);
    return aPath;
  }
};

TEST_F(KalvoCsv, RowsAreSortedByDateAndCrLfAndTrailingBlankLinesAreAccepted) {
  // The header line is skipped. CRLF ends, a space before a value and dates without leading zeros
  // (2-1-2020 equals 02-01-2020) are accepted. The blank lines at the end are ignored. 01-01-2020
  // is day 18262.
  const std::string aPath = write("Date,Rain\r\n02-01-2020, 0.25\r\n01-01-2020,1.5\r\n2-1-2020,7\r\n\r\n\n");
  const CsvSeries s = readCsvSeries(aPath);
  ASSERT_EQ(s.mValues.size(), 3u);
  EXPECT_EQ(toDayNumbers(s.mDates), (std::vector<int>{18262, 18263, 18263}));
  EXPECT_EQ(s.mValues, (std::vector<float>{1.5f, 0.25f, 7.0f}));  // equal dates keep file order
  // A header-only file yields an empty series, not an error.
  EXPECT_TRUE(readCsvSeries(write("Date,Rain\n")).mValues.empty());
}

TEST_F(KalvoCsv, UnreadableFileOrBadLineEndsWithAnErrorNamingFileAndLine) {
  // An unopenable file raises 40002 with the bare path as the message.
  const auto aMissing = testsupport::raisedBy([] { readCsvSeries("/nonexistent/dir/rain.csv"); });
  EXPECT_EQ(aMissing.code, 40002);
  EXPECT_EQ(aMissing.message, "/nonexistent/dir/rain.csv");
  struct Case {
    std::string text;
    std::string line;
  };
  const std::vector<Case> aCases = {
      {"Date,Rain\n01-01-2020,1\n31-02-2020,3\n", "line 3"},  // no such day
      {"Date,Rain\n15-3-2021\n", "line 2"},                  // no value
      {"Date,Rain\n01-01-2020,1\n\n02-01-2020,2\n", "line 3"},  // blank line among the data
      {"Date,Rain\nx-01-2020,1\n", "line 2"},
      {"Date,Rain\n01-01,1\n", "line 2"},
      {"Date,Rain\n01-01-2020,abc\n", "line 2"},
      {"Date,Rain\n01-01-99999999999,1\n", "line 2"},
  };
  for (const Case& aCase : aCases) {
    SCOPED_TRACE(aCase.text);
    const std::string aPath = write(aCase.text);
    const auto aRaised = testsupport::raisedBy([&] { readCsvSeries(aPath); });
    EXPECT_EQ(aRaised.code, 100001);
    // The message must contain the path, a space, the line and a colon.
    EXPECT_NE(aRaised.message.find(aPath + " " + aCase.line + ":"), std::string::npos) << aRaised.message;
  }
}

// A FIFO or a directory given as the series is refused at once like a
// missing file (opening a FIFO without a writer would wait forever).
TEST_F(KalvoCsv, SeriesPathThatIsNoRegularFileEndsWith40002) {
  const std::string aDir = testsupport::makeTempDir("kalvo_csv_fifo");
  // A FIFO at the CSV path; the directory itself is tried as the second path.
  ASSERT_EQ(::mkfifo((aDir + "/rain.csv").c_str(), 0644), 0);
  for (const std::string& aPath : {aDir + "/rain.csv", aDir}) {
    const auto aRaised = testsupport::raisedBy([&] { readCsvSeries(aPath); });
    EXPECT_EQ(aRaised.code, 40002) << aPath;
    EXPECT_EQ(aRaised.message, aPath);
  }
}

// Linear plus phenomenological, with one external path: the path list feeds the phenomenological
// model, the last in mModels.
TEST(KalvoExternal, CsvFileFillsTheLastModelsSeries) {
  const std::string aPath = testsupport::makeTempDir("kalvo_ext") + "/rain.csv";
  testsupport::writeFile(aPath, "Date,Rain\n03-01-2020,2\n01-01-2020,1\n");
  KalvoSettings s = wideSettings();
  s.linear_fit = true;
  s.phenomenological_fit = true;
  Kalvo k;
  k.initModels(s, 1);
  EXPECT_TRUE(k.initExternalMeassuerments({aPath}, "ref"));
  EXPECT_FALSE(k.mExternalSeriesIsCsv[0]);
  EXPECT_TRUE(k.mExternalSeriesIsCsv[1]);
  // The file listed 03-01 before 01-01; the stored series is sorted by date.
  EXPECT_EQ(k.mCsvValues[1], (std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(toDayNumbers(k.mCsvDates[1]), (std::vector<int>{18262, 18264}));
  // Any other extension (upper case too) is a list of rasters: not available yet.
  const auto aRaised = testsupport::raisedBy([&] {
    Kalvo k2;
    k2.initModels(s, 1);
    // Upper-case .CSV is not taken as CSV and raises 40005.
    k2.initExternalMeassuerments({"/data/rain.CSV"}, "ref");
  });
  EXPECT_EQ(aRaised.code, 40005);
}

// ---------------------------------------------------------------------------
// Per-pixel fit

TEST(KalvoFitLine, LinearFitReachesTheLeastSquaresOptimum) {
  // Uneven spacing between dates. Each pixel has its own offset (3c), a slope of -0.02 per day and
  // sine noise, so no pixel fits exactly and the relative tolerance below is never zero.
  const std::vector<int> aDays = {18000, 18012, 18030, 18041, 18060, 18090, 18100, 18133};
  std::vector<std::vector<float>> aSeries;
  for (int c = 0; c < 5; ++c) {
    std::vector<float> v;
    for (std::size_t i = 0; i < aDays.size(); ++i)
      v.push_back(static_cast<float>(3.0 * c - 0.02 * (aDays[i] - 18000) + std::sin(1.7 * i + c)));
    aSeries.push_back(v);
  }
  aSeries[3][2] = kNull;  // one gap
  KalvoSettings s = wideSettings();
  s.linear_fit = true;
  Kalvo k;
  k.initModels(s, 0);
  setGeometry(k, static_cast<int>(aDays.size()), 5);
  RowFixture f(aSeries, 2, false);
  // Model index 0 is the linear model, the only one enabled.
  fitRow(k, f, 0, aDays);
  for (int c = 0; c < 5; ++c) {
    std::vector<double> x, y;
    for (std::size_t i = 0; i < aDays.size(); ++i)
      if (aSeries[c][i] != kNull) x.push_back(aDays[i]), y.push_back(aSeries[c][i]);
    const double aExpected = lineRms(x, y);
    EXPECT_NEAR(f.mOut.mRms[0][c], aExpected, 1e-4 * aExpected) << c;
    // The criterion follows from the stored RMSE.
    const double n = static_cast<double>(x.size());
    const double R = f.mOut.mRms[0][c];
    // The criterion is n ln(n R²) + 2K, where n R² is the residual sum of squares. K = 2 for the
    // line gives the +4.
    EXPECT_NEAR(f.mOut.mCriterion[0][c], n * std::log(n * R * R) + 4.0, 1e-4);
  }
}

TEST(KalvoFitLine, PinnedCriterionValues) {
  // Pairs of samples at the same day, 0.5 above and below zero: the best
  // line is 0 and the RMSE exactly 0.5; n = 10, K = 2.
  std::vector<int> aDays;
  std::vector<float> aValues;
  for (int i = 0; i < 5; ++i) {
    aDays.insert(aDays.end(), {18000 + 30 * i, 18000 + 30 * i});
    aValues.insert(aValues.end(), {0.5f, -0.5f});
  }
  KalvoSettings s = wideSettings();
  s.linear_fit = true;
  Kalvo k;
  k.initModels(s, 0);
  setGeometry(k, 10, 1);
  RowFixture f({aValues}, 2, false);
  // Samples that share a day cannot be split by any line, so the fit can only reach the mean, 0.
  fitRow(k, f, 0, aDays);
  EXPECT_NEAR(f.mOut.mRms[0][0], 0.5, 1e-5);
  // Worked: n R² = 10 x 0.25 = 2.5.
  EXPECT_NEAR(f.mOut.mCriterion[0][0], 13.162908, 1e-3);  // 10 ln(2.5) + 4

  // An exact fit: RMSE 0 and a criterion of minus infinity.
  RowFixture g({{1.0f, 2.0f, 3.0f}}, 2, false);
  setGeometry(k, 3, 1);
  // 1, 2 and 3 at days 0, 365 and 730 lie exactly on a0 = 1, a1 = 1 in a0 + a1 t / 365. The RMSE
  // is 0, and ln 0 gives minus infinity. The geometry is reset to three dates before reusing k.
  fitRow(k, g, 0, {0, 365, 730});
  EXPECT_EQ(g.mOut.mRms[0][0], 0.0f);
  EXPECT_TRUE(std::isinf(g.mOut.mCriterion[0][0]) && g.mOut.mCriterion[0][0] < 0);
}

TEST(KalvoCriterion, PinnedValues) {
  // Arguments are the RMSE, the sample count n and the parameter count K. The second case gives 7
  // x 1.5625 = 10.9375 and 2 x 5 = 10.
  EXPECT_NEAR(computeCriterion(0.5f, 10, 2), 10 * std::log(2.5) + 4, 1e-5);   // about 13.162908
  EXPECT_NEAR(computeCriterion(1.25f, 7, 5), 7 * std::log(10.9375) + 10, 1e-5);  // about 26.745382
  EXPECT_NEAR(computeCriterion(0.5f, 10, 2), 13.162908, 1e-5);
  EXPECT_NEAR(computeCriterion(1.25f, 7, 5), 26.745382, 1e-5);
  const double aExact = computeCriterion(0.0f, 5, 2);
  EXPECT_TRUE(std::isinf(aExact) && aExact < 0);
}

// A model whose fit throws, as a fit that runs out of memory does.
class ThrowingModel final : public ModelOf<ThrowingModel> {
 public:
  // Two parameters, matching the two parameter matrices that RowFixture gets below.
  ThrowingModel() : ModelOf(2, "Throwing") {}
  int fit() override { throw std::bad_alloc(); }
  void getFittedSeries(std::vector<float>&, std::vector<int>&) override {}
  int getNParams() override { return 2; }
};

TEST(KalvoFitLine, AWorkerFailureIsReportedOnTheCallingThread) {
  KalvoSettings s = wideSettings();
  s.linear_fit = true;
  Kalvo k;
  k.initModels(s, 0);
  // Swaps in the throwing model while keeping the rest of the linear set-up.
  k.mModels[0] = std::make_unique<ThrowingModel>();
  setGeometry(k, 3, 300);
  std::vector<std::vector<float>> aSeries(300, std::vector<float>{1.0f, 2.0f, 3.0f});
  RowFixture f(aSeries, 2, false);
  // Four threads. The bad_alloc thrown inside a worker does not escape the parallel region; it is
  // raised as code 30000 on the caller.
  const auto aRaised = testsupport::raisedBy([&] { fitRow(k, f, 0, {0, 10, 20}, 4); });
  // (300 pixels: two pieces of the row, so two threads take part.)
  EXPECT_EQ(aRaised.code, 30000);
}

TEST(KalvoFitLine, StopRequestEndsTheRowsWith50000BeforeTheNextRow) {
  const std::string aWorking = testsupport::makeTempDir("kalvo_stop") + "/Process.working";
  // The first line of the working file holds the progress (see the row progress test) and the
  // second a state. "Stop" makes fitRows raise 50000 before any row is fitted.
  testsupport::writeFile(aWorking, "101\nStop\n");
  fdfSetWorkingFileName(aWorking);
  KalvoSettings s = wideSettings();
  s.linear_fit = true;
  Kalvo k;
  k.initModels(s, 0);
  setGeometry(k, 3, 10);
  RowFixture f(std::vector<std::vector<float>>(10, std::vector<float>{1.0f, 2.5f, 3.0f}), 2, false);
  // One single-thread workspace serves both runs below.
  FitWorkspace aWorkspace(k, 0, 1);
  const auto aRaised = testsupport::raisedBy(
      [&] { k.fitRows(0, 1, {}, 0.0f, f.mOut, f.mInputs, {0, 100, 200}, aWorkspace, true); });
  EXPECT_EQ(aRaised.code, 50000);
  for (int c = 0; c < 10; ++c) EXPECT_EQ(f.mOut.mRms[0][c], 123.0f) << c;  // nothing fitted
  // Without the request the same rows are fitted and progress is written.
  testsupport::writeFile(aWorking, "0\nRun\n");
  // Progress is taken as a share of mLinesPerBlock lines.
  k.mLinesPerBlock = 4;
  RowFixture g(std::vector<std::vector<float>>(10, std::vector<float>{1.0f, 2.5f, 3.0f}), 2, false);
  // raisedBy gives code 0 when nothing was raised.
  EXPECT_EQ(testsupport::raisedBy([&] {
              k.fitRows(0, 1, {}, 0.0f, g.mOut, g.mInputs, {0, 100, 200}, aWorkspace, true);
            }).code,
            0);
  EXPECT_NE(g.mOut.mRms[0][0], 123.0f);
}

TEST(KalvoFitLine, TooFewSamplesAndFailedFitsGiveNoDataEverywhere) {
  KalvoSettings s = wideSettings();
  // The period bounds 300 to 430 leave a4 free, so all five periodical parameters are free.
  s.periodical_limits = limits({-1e6, -1e6, -1e6, 0, 300}, {1e6, 1e6, 1e6, 365.25, 430});
  s.periodical_fit = true;
  s.generate_fitted_ts = true;
  Kalvo k;
  k.initModels(s, 0);
  setGeometry(k, 4, 3);
  // Pixel 0: no valid sample; pixel 1: one; pixel 2: four samples for five free parameters.
  RowFixture f({{kNull, kNull, kNull, kNull}, {kNull, 2.0f, kNull, kNull}, {1.0f, 2.0f, 0.0f, 1.5f}}, 5, true);
  fitRow(k, f, 0, {18000, 18030, 18060, 18090});
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(f.mOut.mRms[0][c], kNull);
    EXPECT_EQ(f.mOut.mCriterion[0][c], kNull);
    // Parameters and fitted series are nulled as well, not only the RMSE and criterion.
    for (FloatMatrix2D p : f.mOut.mParameters) EXPECT_EQ(p[0][c], kNull);
    for (FloatMatrix2D sm : f.mOut.mSeries) EXPECT_EQ(sm[0][c], kNull);
  }
}

// The fitted series is written only at dates with a valid input. Gap dates stay null even though
// the line could be evaluated there.
TEST(KalvoFitLine, FittedSeriesSkipsTheGaps) {
  KalvoSettings s = wideSettings();
  s.linear_fit = true;
  s.generate_fitted_ts = true;
  Kalvo k;
  k.initModels(s, 0);
  setGeometry(k, 6, 1);
  const std::vector<int> aDays = {0, 73, 146, 219, 292, 365};
  const std::vector<float> aValues = {1.0f, 2.5f, kNull, 3.0f, kNull, 5.5f};
  RowFixture f({aValues}, 2, true);
  fitRow(k, f, 0, aDays);
  // Closed-form line through the four valid samples.
  std::vector<double> x = {0, 73, 219, 365}, y = {1.0, 2.5, 3.0, 5.5};
  double mx = 0, my = 0;
  for (int i = 0; i < 4; ++i) mx += x[i] / 4, my += y[i] / 4;
  double sxx = 0, sxy = 0;
  for (int i = 0; i < 4; ++i) sxx += (x[i] - mx) * (x[i] - mx), sxy += (x[i] - mx) * (y[i] - my);
  const double b = sxy / sxx, a = my - b * mx;
  for (int i : {0, 1, 3, 5}) EXPECT_NEAR(f.mOut.mSeries[static_cast<std::size_t>(i)][0][0], a + b * aDays[i], 1e-3) << i;
  EXPECT_EQ(f.mOut.mSeries[2][0][0], kNull);
  EXPECT_EQ(f.mOut.mSeries[4][0][0], kNull);
}

TEST(KalvoFitLine, NaNNoDataSkipsNaNWhileANumberNoDataFitsIt) {
  const float aNaN = std::numeric_limits<float>::quiet_NaN();
  KalvoSettings s = wideSettings();
  s.linear_fit = true;
  Kalvo k;
  k.initModels(s, 0);
  setGeometry(k, 4, 1);
  k.mNullCellValue = aNaN;
  RowFixture f({{1.0f, aNaN, 2.0f, 3.0f}}, 2, false);
  fitRow(k, f, 0, {0, 365, 730, 1095});
  // The NaN sample is skipped, so the RMSE equals that of the three valid samples.
  EXPECT_NEAR(f.mOut.mRms[0][0], lineRms({0, 730, 1095}, {1, 2, 3}), 1e-5);
}

TEST(KalvoFitLine, ResultsDoNotDependOnTheThreadCount) {
  // 5 rows of 700 pixels: 15 pieces of rows for the threads to share.
  const int aRows = 5, aCols = 700, aDates = 30;
  std::vector<int> aDays;
  for (int i = 0; i < aDates; ++i) aDays.push_back(17901 + 24 * i);
  KalvoSettings s = wideSettings();
  s.periodical_fit = true;
  s.generate_fitted_ts = true;
  Kalvo k;
  k.initModels(s, 0);
  setGeometry(k, aDates, aCols);
  k.mLinesPerBlock = aRows;
  struct Run {
    Block b;
    std::vector<FloatMatrix2D> inputs;
    ModelMatrices out;
  };
  auto fitWith = [&](Run& theRun, int theThreads) {
    for (int i = 0; i < aDates; ++i) {
      FloatMatrix2D m = theRun.b.add(aRows, aCols, 0.0f);
      for (int r = 0; r < aRows; ++r)
        for (int c = 0; c < aCols; ++c) {
          // p is the pixel's flat index, so each pixel gets its own trend, phase and noise. Pixels
          // with p % 7 == 0 lose one date, i == p % 30.
          const int p = r * aCols + c;
          m[r][c] = static_cast<float>(0.01 * p + 4.0 * std::sin(2 * M_PI * (aDays[i] - 0.7 * p) / 365.25) +
                                       std::cos(7.3 * i * p));
          if (p % 7 == 0 && i == p % aDates) m[r][c] = kNull;
        }
      theRun.inputs.push_back(m);
    }
    theRun.out.mRms = theRun.b.add(aRows, aCols, 0.0f);
    theRun.out.mCriterion = theRun.b.add(aRows, aCols, 0.0f);
    for (int j = 0; j < 5; ++j) theRun.out.mParameters.push_back(theRun.b.add(aRows, aCols, 0.0f));
    for (int i = 0; i < aDates; ++i) theRun.out.mSeries.push_back(theRun.b.add(aRows, aCols, 0.0f));
    // Each run builds its own workspace with the given thread count. The outputs start at 0.0, so
    // pixels left unfitted show.
    FitWorkspace aWorkspace(k, 0, theThreads);
    k.fitRows(0, aRows, {}, 0.0f, theRun.out, theRun.inputs, aDays, aWorkspace, false);
  };
  Run one, eight;
  fitWith(one, 1);
  fitWith(eight, 8);
  auto same = [&](FloatMatrix2D a, FloatMatrix2D b) {
    // Compares all rows x cols floats bit for bit, read from the first row's pointer on. Eight
    // threads must reproduce the single-thread result exactly, not just closely.
    return std::memcmp(a[0], b[0], sizeof(float) * aCols * aRows) == 0;
  };
  EXPECT_TRUE(same(one.out.mRms, eight.out.mRms));
  EXPECT_TRUE(same(one.out.mCriterion, eight.out.mCriterion));
  for (int j = 0; j < 5; ++j) EXPECT_TRUE(same(one.out.mParameters[j], eight.out.mParameters[j]));
  for (int i = 0; i < aDates; ++i) EXPECT_TRUE(same(one.out.mSeries[i], eight.out.mSeries[i]));
  // Every pixel was fitted (none left at the fill value).
  int aFitted = 0;
  // Any fitted pixel here has noise, so a nonzero RMSE marks it as written.
  for (int p = 0; p < aRows * aCols; ++p) aFitted += one.out.mRms[0][p] != 0.0f;
  EXPECT_EQ(aFitted, aRows * aCols);
}

TEST(KalvoFitLine, EveryPieceOfAWideRowFitsItsOwnPixels) {
  // 600 pixels (pieces of 256, 256 and 88 columns), each with a line and a
  // noise of its own and a gap at a date of its own: every pixel's RMSE is
  // that of its own closed-form least squares, whichever piece holds it.
  const int aCols = 600, aDates = 9;
  std::vector<int> aDays;
  std::vector<double> aX;
  for (int i = 0; i < aDates; ++i) {
    // Days 400, 438, 478, 515, 549, 585, 623, 663 and 700: 37 a step plus (i²) % 5.
    aDays.push_back(400 + 37 * i + (i * i) % 5);
    aX.push_back(aDays.back());
  }
  std::vector<std::vector<float>> aSeries(aCols, std::vector<float>(aDates));
  for (int c = 0; c < aCols; ++c)
    for (int i = 0; i < aDates; ++i)
      aSeries[c][i] = i == c % aDates ? kNull
                                      : static_cast<float>(0.5 * c - 0.01 * c * aDays[i] / 365.0 +
                                                           std::sin(1.7 * c + 2.3 * i) * (1 + c % 13));
  KalvoSettings s = wideSettings();
  s.linear_fit = true;
  Kalvo k;
  k.initModels(s, 0);
  setGeometry(k, aDates, aCols);
  // One thread and three threads must both give every pixel its own fit.
  for (int aThreads : {1, 3}) {
    SCOPED_TRACE(aThreads);
    RowFixture f(aSeries, 2, false);
    fitRow(k, f, 0, aDays, aThreads);
    for (int c = 0; c < aCols; ++c) {
      std::vector<double> x, y;
      for (int i = 0; i < aDates; ++i)
        if (aSeries[c][i] != kNull) x.push_back(aX[i]), y.push_back(aSeries[c][i]);
      const double aRms = lineRms(x, y);
      // A tolerance relative to 1 + RMSE keeps it meaningful for small RMSEs.
      ASSERT_NEAR(f.mOut.mRms[0][c], aRms, 1e-4 * (1 + aRms)) << "pixel " << c;
    }
  }
}

TEST(KalvoFitLine, PhenomenologicalModelFollowsTheCsvSeries) {
  const std::string aPath = testsupport::makeTempDir("kalvo_phen") + "/rain.csv";
  std::string aText = "Date,Rain\n";
  std::vector<double> aRain;
  // 200 daily values from 1 January 2020; day aFirst + d holds aRain[d].
  for (int d = 0; d < 200; ++d) {
    aRain.push_back(5.0 + 4.0 * std::sin(d / 9.0));
    // dayNumberFromDate takes day, month, year, as in the date-window test.
    const int aDay = NORV_TIME_MAN::dayNumberFromDate(1, 1, 2020) + d;
    CTimeInfo t;
    t.mDayNumber = aDay;
    int y = 0, yd = 0, dd = 0, mm = 0;
    t.getYearAndDayOfYear(y, yd);
    NORV_TIME_MAN::monthDayFromDayOfYear(y, yd, dd, mm);
    // Written as day-month-year without leading zeros. std::to_string prints six decimals, so the
    // stored rain is rounded slightly.
    aText += std::to_string(dd) + "-" + std::to_string(mm) + "-" + std::to_string(y) + "," + std::to_string(aRain.back()) + "\n";
  }
  testsupport::writeFile(aPath, aText);
  KalvoSettings s = wideSettings();
  s.phenomenological_fit = true;
  s.phenomenological_limits = limits({-100, -100, -100, 0}, {100, 100, 100, 0});  // no lag
  Kalvo k;
  k.initModels(s, 1);
  k.initExternalMeassuerments({aPath}, "ref");
  std::vector<int> aDays;
  std::vector<float> aValues;
  const int aFirst = NORV_TIME_MAN::dayNumberFromDate(1, 1, 2020);
  for (int i = 0; i < 16; ++i) {
    // Sample i falls on day 5 + 12 i, so it pairs with aRain[5 + 12 i] when the lag is 0.
    aDays.push_back(aFirst + 5 + 12 * i);
    // 1 + 2 T + 0.5 E(t), T = t / 365
    aValues.push_back(static_cast<float>(1.0 + 2.0 * aDays.back() / 365.0 + 0.5 * aRain[5 + 12 * i]));
  }
  setGeometry(k, 16, 1);
  RowFixture f({aValues}, 4, false);
  fitRow(k, f, 0, aDays);
  EXPECT_LT(f.mOut.mRms[0][0], 1e-2);
  // Parameter index 2 is the coefficient on the external series, and recovers the 0.5 used above.
  EXPECT_NEAR(f.mOut.mParameters[2][0][0], 0.5, 1e-2);
}

// ---------------------------------------------------------------------------
// Run helpers: block layout, date window, names

TEST(KalvoRunHelpers, BlockLayoutFollowsTheBudget) {
  struct Case {
    int lines, dates, pixels;
    std::uint64_t budget;
    int blocks, linesPerBlock;
  };
  // The cases match a stack of lines x dates x pixels x 4 bytes, here 80,000,000. Blocks =
  // ceil(stack / budget), at most one per line, and lines per block = ceil(lines / blocks). For
  // example, 80e6 / 30e6 rounds up to 3 blocks and 1000 / 3 up to 334. A budget one byte short of
  // the stack gives 2 blocks of 500.
  const std::vector<Case> aCases = {
      {1000, 10, 2000, 1ULL << 30, 1, 1000},   // 80,000,000 bytes fit
      {1000, 10, 2000, 30000000ULL, 3, 334},   // last block: lines 668 to 999
      {1000, 10, 2000, 80000000ULL, 1, 1000},  // exactly the stack
      {1000, 10, 2000, 79999999ULL, 2, 500},
      {7, 3, 5, 1ULL, 7, 1},                   // tiny budget: one line a block, no empty blocks
  };
  for (const Case& c : aCases) {
    const BlockLayout aLayout = computeBlockLayout(c.lines, c.dates, c.pixels, c.budget);
    EXPECT_EQ(aLayout.mNrOfBlocks, c.blocks) << c.budget;
    EXPECT_EQ(aLayout.mLinesPerBlock, c.linesPerBlock) << c.budget;
    // Blocks must cover every line, even when lines per block is rounded.
    EXPECT_GE(aLayout.mNrOfBlocks * aLayout.mLinesPerBlock, c.lines);
  }
}

TEST(KalvoRunHelpers, DateWindowExcludesItsBounds) {
  // mSeconds is the time of day, added to the day number.
  auto at = [](int theDay, int theMonth, int theYear, double theSeconds) {
    CTimeInfo t;
    t.mDayNumber = NORV_TIME_MAN::dayNumberFromDate(theDay, theMonth, theYear);
    t.mValid = t.mDayNumber != ORV_INVALID_DAY_NUMBER;
    t.mSeconds = theSeconds;
    return t;
  };
  const CTimeInfo aStart = at(1, 1, 2020, 0), aEnd = at(1, 1, 2021, 0);
  // Both bounds are exclusive, with a 1e-9 s margin. 10:00 on the end day is past an end at
  // midnight.
  EXPECT_TRUE(isInsideDateWindow(at(1, 1, 2020, 36000), aStart, aEnd));   // start day, 10:00
  EXPECT_FALSE(isInsideDateWindow(at(1, 1, 2021, 36000), aStart, aEnd));  // end day, 10:00
  EXPECT_FALSE(isInsideDateWindow(at(1, 1, 2020, 0), aStart, aEnd));      // exactly the start
  EXPECT_FALSE(isInsideDateWindow(at(1, 1, 2020, 5e-10), aStart, aEnd));  // within 1e-9 s of it
  EXPECT_TRUE(isInsideDateWindow(at(31, 12, 2020, 86399), aStart, aEnd));
  EXPECT_FALSE(isInsideDateWindow(at(31, 12, 2019, 86399), aStart, aEnd));
  // Start and end on the same day select nothing of that day.
  EXPECT_FALSE(isInsideDateWindow(at(1, 1, 2020, 36000), aStart, aStart));
}

TEST(KalvoRunHelpers, NamesOfInputsAndExternalModels) {
  // With kModelFileSuffix, the directory, the extension and a trailing _META or _meta are removed.
  // With the defaults, the _disp_geo ending stays, and a dot in a directory name is not taken as
  // an extension.
  EXPECT_EQ(fdfNameFromPath("/data/rain_series_META", false, kModelFileSuffix), "rain_series");
  EXPECT_EQ(fdfNameFromPath("/data/rain.csv", false, kModelFileSuffix), "rain");
  EXPECT_EQ(fdfNameFromPath("rain_meta", false, kModelFileSuffix), "rain");
  EXPECT_EQ(fdfNameFromPath("/a/b/kalvo_20190105_disp_geo"), "kalvo_20190105_disp_geo");
  EXPECT_EQ(fdfNameFromPath("/a/b.c/x.raw"), "x");
}

namespace {

// The linear model of theSettings alone, on one row of theCols pixels and
// theDates dates.
void setUpLinear(Kalvo& theKalvo, KalvoSettings theSettings, bool theFittedSeries, int theDates, int theCols) {
  // theSettings is a copy, so the caller's settings are unchanged.
  theSettings.linear_fit = true;
  theSettings.generate_fitted_ts = theFittedSeries;
  theKalvo.initModels(theSettings, 0);
  setGeometry(theKalvo, theDates, theCols);
}

}  // namespace

TEST(KalvoFitLine, TwoValidSamplesGiveTheLineThroughThemOneGivesNoData) {
  Kalvo k;
  setUpLinear(k, wideSettings(), true, 4, 2);
  const std::vector<int> aDays = {0, 100, 365, 500};
  // Pixel 0: samples at days 100 and 500 only; pixel 1: one sample, at day 365.
  RowFixture f({{kNull, 2.0f, kNull, 6.0f}, {kNull, kNull, 4.0f, kNull}}, 2, true);
  fitRow(k, f, 0, aDays);
  // The line through (100, 2) and (500, 6) in the model's form a0 + a1 t / 365.
  const double a1 = (6.0 - 2.0) / ((500.0 - 100.0) / 365.0);
  const double a0 = 2.0 - a1 * 100.0 / 365.0;
  EXPECT_NEAR(f.mOut.mRms[0][0], 0.0, 1e-6);
  EXPECT_NEAR(f.mOut.mParameters[0][0][0], a0, 1e-4);
  EXPECT_NEAR(f.mOut.mParameters[1][0][0], a1, 1e-4);
  // Fitted values are written only at the two valid dates, 100 and 500.
  EXPECT_NEAR(f.mOut.mSeries[1][0][0], 2.0, 1e-4);
  EXPECT_NEAR(f.mOut.mSeries[3][0][0], 6.0, 1e-4);
  EXPECT_EQ(f.mOut.mSeries[0][0][0], kNull);
  EXPECT_EQ(f.mOut.mSeries[2][0][0], kNull);

  // One valid sample is below the two-sample minimum, so every output of pixel 1 is null.
  EXPECT_EQ(f.mOut.mRms[0][1], kNull);
  EXPECT_EQ(f.mOut.mCriterion[0][1], kNull);
  for (FloatMatrix2D p : f.mOut.mParameters) EXPECT_EQ(p[0][1], kNull);
  for (FloatMatrix2D sm : f.mOut.mSeries) EXPECT_EQ(sm[0][1], kNull);
}

TEST(KalvoFitLine, OneValidSampleGivesNoDataEvenWhenOneCoefficientIsFree) {
  // With the slope fixed at 0 a single sample could be fitted exactly; the
  // pixel still needs two valid samples.
  KalvoSettings s = wideSettings();
  // Equal bounds fix the slope a1 at 0.
  s.linear_limits = limits({-1e6, 0.0}, {1e6, 0.0});
  Kalvo k;
  setUpLinear(k, s, false, 3, 2);
  RowFixture f({{kNull, 4.0f, kNull}, {3.0f, 3.0f, kNull}}, 2, false);
  fitRow(k, f, 0, {0, 100, 200});
  EXPECT_EQ(f.mOut.mRms[0][0], kNull);
  EXPECT_EQ(f.mOut.mCriterion[0][0], kNull);
  for (FloatMatrix2D p : f.mOut.mParameters) EXPECT_EQ(p[0][0], kNull);
  // Two samples of one value: the level through them.
  EXPECT_NEAR(f.mOut.mParameters[0][0][1], 3.0, 1e-5);
  // The fixed slope is reported at its fixed value, exactly 0.
  EXPECT_EQ(f.mOut.mParameters[1][0][1], 0.0f);
}

TEST(KalvoFitLine, RowProgressIsTheShareOfTheBlocksLinesDoneBeforeTheRow) {
  const std::string aWorking = testsupport::makeTempDir("kalvo_row_progress") + "/Process.working";
  testsupport::writeFile(aWorking, "0\nRun\n");
  fdfSetWorkingFileName(aWorking);
  Kalvo k;
  setUpLinear(k, wideSettings(), false, 3, 4);
  k.mLinesPerBlock = 8;
  // Three rows of a block of eight lines: the last row reached is row 2,
  // reported before it is fitted as 2 x 100 / 8, truncated.
  MatrixSet aSet;
  std::vector<FloatMatrix2D> aInputs;
  for (int i = 0; i < 3; ++i) {
    // Three rows of four pixels. Values i x (c + 1) change with date, so each pixel has a fit to
    // do.
    aInputs.push_back(aSet.add(3, 4));
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) aInputs.back()[r][c] = static_cast<float>(i * (c + 1));
  }
  ModelMatrices aOut;
  aOut.mRms = aSet.add(3, 4);
  aOut.mCriterion = aSet.add(3, 4);
  for (int j = 0; j < 2; ++j) aOut.mParameters.push_back(aSet.add(3, 4));
  FitWorkspace aWorkspace(k, 0, 1);
  k.fitRows(0, 3, {}, 0.0f, aOut, aInputs, {0, 100, 200}, aWorkspace, true);
  // The last progress value is kept by the error manager and also written as the first line of the
  // working file.
  EXPECT_EQ(NORV_ERROR_MANAGER::getLastProgress(), 25);
  EXPECT_EQ(testsupport::lines(testsupport::readFile(aWorking))[0], "25");
}

namespace {

// A model whose fit ends with status 0 after it has set coefficients and
// residuals, as a fit stopped by its residual function does.
class StatusZeroModel final : public ModelOf<StatusZeroModel> {
 public:
  // Two parameters, matching setUpLinear's two parameter matrices.
  StatusZeroModel() : ModelOf(2, "StatusZero") {}
  // Coefficients and nfunc are set as a finished fit would set them, yet status 0 must still give
  // no data.
  int fit() override {
    mCoefficients.assign(2, 7.0);
    mFitResult.nfunc = static_cast<int>(mResiduals.size());
    return 0;
  }
  void getFittedSeries(std::vector<float>& theValues, std::vector<int>& theDates) override {
    theValues.assign(mValues.size(), 7.0f);
    theDates = mDates;
  }
  int getNParams() override { return 2; }
};

}  // namespace

TEST(KalvoFitLine, AFitEndingWithStatusZeroGivesNoData) {
  Kalvo k;
  setUpLinear(k, wideSettings(), true, 3, 1);
  k.mModels[0] = std::make_unique<StatusZeroModel>();
  RowFixture f({{1.0f, 2.0f, 3.0f}}, 2, true);
  fitRow(k, f, 0, {0, 100, 200});
  EXPECT_EQ(f.mOut.mRms[0][0], kNull);
  EXPECT_EQ(f.mOut.mCriterion[0][0], kNull);
  for (FloatMatrix2D p : f.mOut.mParameters) EXPECT_EQ(p[0][0], kNull);
  for (FloatMatrix2D sm : f.mOut.mSeries) EXPECT_EQ(sm[0][0], kNull);
}

namespace {

// Reports what its fit was given: coefficient 0 the number of external
// samples, coefficient 1 their sum.
class ExternalSamplesModel final : public ModelOf<ExternalSamplesModel> {
 public:
  // Two parameters, matching setUpLinear's two parameter matrices.
  ExternalSamplesModel() : ModelOf(2, "ExternalSamples") {}
  // Returns status 1 so the coefficients are stored; the test reads them back from the parameter
  // matrices.
  int fit() override {
    float aSum = 0.0f;
    for (float v : mExternalValues) aSum += v;
    mCoefficients = {static_cast<float>(mExternalValues.size()), aSum};
    mFitResult.nfunc = static_cast<int>(mResiduals.size());
    return 1;
  }
  void getFittedSeries(std::vector<float>&, std::vector<int>&) override {}
  int getNParams() override { return 2; }
};

}  // namespace

TEST(KalvoFitLine, PoolImagesHoldingTheDummyAreSkippedWithAWarningEach) {
  // Tracing goes to a file so the warnings can be counted afterwards.
  const std::string aTrace = desctest::traceToFile("kalvo_pool_dummy_trace", ORV_TRACE_ACTIVE);
  Kalvo k;
  setUpLinear(k, wideSettings(), false, 3, 1);
  k.mModels[0] = std::make_unique<ExternalSamplesModel>();
  // The external pool is wired by hand instead of through initExternalMeassuerments.
  // mExternalSeriesIsCsv false selects the pool images, not a CSV.
  k.mUsesExternalSeries[0] = true;
  k.mExternalSeriesIsCsv[0] = false;
  k.mExternalPoolDates[0].resize(5);
  for (int i = 0; i < 5; ++i) {
    k.mExternalPoolDates[0][static_cast<std::size_t>(i)].mDayNumber = 17900 + 10 * i;
    k.mExternalPoolDates[0][static_cast<std::size_t>(i)].mValid = true;
  }
  // Five pool images at the pixel, two of them the pool's dummy value -5.
  Block aPool;
  std::vector<FloatMatrix2D> aImages;
  // Pool images at days 17900 to 17940. The three valid ones, 1, 2 and 4, give a count of 3 and a
  // sum of 7. The one at 17940 lies past the last input day, 17920, and is still counted.
  for (float v : {1.0f, -5.0f, 2.0f, -5.0f, 4.0f}) aImages.push_back(aPool.add(1, 1, v));
  RowFixture f({{1.0f, 2.0f, 3.0f}}, 2, false);
  FitWorkspace aWorkspace(k, 0, 1);
  k.fitRows(0, 1, aImages, -5.0f, f.mOut, f.mInputs, {17900, 17910, 17920}, aWorkspace, false);
  EXPECT_EQ(f.mOut.mParameters[0][0][0], 3.0f);
  EXPECT_EQ(f.mOut.mParameters[1][0][0], 7.0f);
  const std::string aText = desctest::traceText(aTrace);
  // Tracing is switched off after the text is read, so later tests do not trace.
  fdfSetTraceLevel(ORV_TRACE_OFF);
  std::size_t aWarnings = 0;
  // Counts every occurrence of the warning; each of the two dummy images must give exactly one.
  for (std::size_t p = aText.find("Warning: dummy values on model data"); p != std::string::npos;
       p = aText.find("Warning: dummy values on model data", p + 1))
    ++aWarnings;
  EXPECT_EQ(aWarnings, 2u);
}
