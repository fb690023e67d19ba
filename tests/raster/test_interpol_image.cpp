// Image interpolation: row windows, bilinear values with their fall-back,
// no-data handling and the data-unit rules.
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "pool_test_support.h"
#include "raster/orv_interpol_images_utility.h"
#include "raster/orv_raster_codes.h"
#include "raster/orv_raster_header_sections.h"
#include "runtime/orv_log.h"

using pooltest::RasterSpec;
using testsupport::raisedBy;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A plane: bilinear interpolation reproduces it exactly at every position.
float plane(double theRow, double theColumn) { return static_cast<float>(2.0 * theRow + 3.0 * theColumn + 1.0); }

class InterpolImage : public pooltest::RasterFolderTest {
 protected:
  InterpolImage() : RasterFolderTest("interpol_") {}
  // A FLOAT raster of theLines lines and 3 pixels holding the plane.
  std::string planeRaster(int theLines, int thePixels = 3) {
    RasterSpec aSpec;
    aSpec.mLines = theLines;
    aSpec.mPixels = thePixels;
    return floatRaster("plane_" + std::to_string(theLines), aSpec, [](int r, int c) { return plane(r, c); });
  }
};

// The two row windows of theImage are theFirst and theSecond (first and
// last row of each).
void expectWindows(const CInterpolImage& theImage, std::pair<int, int> theFirst, std::pair<int, int> theSecond) {
  EXPECT_EQ(theImage.getStartRowFirst(), theFirst.first);
  EXPECT_EQ(theImage.getEndRowFirst(), theFirst.second);
  EXPECT_EQ(theImage.getStartRowSecond(), theSecond.first);
  EXPECT_EQ(theImage.getEndRowSecond(), theSecond.second);
}

struct WindowCase {
  int lines;
  int rowsAsked;
  int overlap;
  int rowsInBuffer;
  int secondStart;  // start of the second window after a first request for rows 0..1
};

}  // namespace

TEST(InterpolationNames, TableOfCodes) {
  const char* const kNames[] = {"nearest_neighbour", "bilinear_interpolation", "3th_order_cc",
                                "mean",              "weight",                 "sinc_interpolation",
                                "4th_order_cc",      "optimal_resolution",     "max_value"};
  for (int i = 0; i < 9; ++i) EXPECT_STREQ(NORV_UTILITY::getInterpolationName(i), kNames[i]);
  EXPECT_STREQ(NORV_UTILITY::getInterpolationName(9), "UNKNOWN");
  EXPECT_STREQ(NORV_UTILITY::getInterpolationName(-1), "UNKNOWN");
}

TEST_F(InterpolImage, WindowSizesFollowTheRasterAndTheRequest) {
  // Overlap 16 capped at a quarter of the raster (below 5: the raster, at
  // least 1); rows at most half the raster plus the overlap plus one; an
  // overlap above half a window becomes 8; a raster too short for two
  // windows resizes them.
  const WindowCase kCases[] = {
      {1000, 200, 16, 200, 184},
      {1000, 20, 8, 20, 12},
      {30, 20, 7, 23, 16},
      {10, 20, 8, 14, 2},
      {1000, 0, 16, 517, 501},
  };
  for (const WindowCase& aCase : kCases) {
    SCOPED_TRACE(std::to_string(aCase.lines) + " lines, R = " + std::to_string(aCase.rowsAsked));
    CInterpolImage aImage;
    ASSERT_TRUE(aImage.init(planeRaster(aCase.lines), ORV_INTERPOL_BILINEAR, aCase.rowsAsked, 5, false));
    EXPECT_EQ(aImage.getOverlap(), aCase.overlap);
    EXPECT_EQ(aImage.getNrRowsInBuffer(), aCase.rowsInBuffer);
    EXPECT_EQ(aImage.getMaxAttemptNumber(), 10);
    EXPECT_EQ(aImage.getStartRowFirst(), -1);
    aImage.checkNextBuffer(0, 1);
    EXPECT_EQ(aImage.getStartRowFirst(), 0);
    EXPECT_EQ(aImage.getEndRowFirst(), std::min(aCase.rowsInBuffer, aCase.lines) - 1);
    EXPECT_EQ(aImage.getStartRowSecond(), aCase.secondStart);
    EXPECT_EQ(aImage.getStartRow(), 0);
  }
}

TEST_F(InterpolImage, WindowsSlideDownAndUp) {
  CInterpolImage aImage;
  ASSERT_TRUE(aImage.init(planeRaster(1000), ORV_INTERPOL_BILINEAR, 200, 5, false));
  aImage.checkNextBuffer(0, 1);
  expectWindows(aImage, {0, 199}, {184, 383});
  // Row 390 lies past the second window: one move down by 200 - 16 rows.
  EXPECT_FLOAT_EQ(aImage.getValue(390, 1), plane(390, 1));
  expectWindows(aImage, {184, 383}, {368, 567});
  EXPECT_EQ(aImage.getStartRow(), 368);
  // A row held by the first window needs no move.
  EXPECT_FLOAT_EQ(aImage.getValue(200, 2), plane(200, 2));
  EXPECT_EQ(aImage.getStartRow(), 184);
  EXPECT_EQ(aImage.getStartRowSecond(), 368);
  // Row 100 lies before the first window: one move up; the new first window
  // ends 16 rows into the old one.
  EXPECT_FLOAT_EQ(aImage.getValue(100, 0), plane(100, 0));
  expectWindows(aImage, {0, 199}, {184, 383});
  // The last rows: the second window is cut at the raster's end.
  EXPECT_FLOAT_EQ(aImage.getValue(998.5, 1.5), static_cast<float>(2 * 998.5 + 3 * 1.5 + 1));
  EXPECT_EQ(aImage.getEndRowSecond(), 999);
}

TEST_F(InterpolImage, WalkingDownReadsEveryRowRight) {
  // Small windows (R = 20, moves of 12 rows) over the whole raster, twice
  // the attempt limit away at most per request.
  CInterpolImage aImage;
  ASSERT_TRUE(aImage.init(planeRaster(300, 4), ORV_INTERPOL_BILINEAR, 20, 5, false));
  for (int r = 0; r < 300; ++r)
    for (double c : {0.0, 1.25, 2.5, 3.0}) ASSERT_FLOAT_EQ(aImage.getValue(r, c), plane(r, c)) << r << " " << c;
  for (int r = 298; r >= 0; r -= 3) ASSERT_FLOAT_EQ(aImage.getValue(r + 0.75, 0.5), plane(r + 0.75, 0.5)) << r;
}

TEST_F(InterpolImage, RequestTooFarAwayRaises70030) {
  const std::string aTrace = desctest::traceToFile("interpol_trace", ORV_TRACE_ACTIVE);
  CInterpolImage aImage;
  // Attempts 0: at most 5 moves of 12 rows a request.
  ASSERT_TRUE(aImage.init(planeRaster(1000), ORV_INTERPOL_BILINEAR, 20, 0, false));
  EXPECT_FLOAT_EQ(aImage.getValue(50, 1), plane(50, 1));
  const auto aRaised = raisedBy([&] { aImage.getValue(900, 1); });
  EXPECT_EQ(aRaised.code, 70030);
  EXPECT_EQ(aRaised.message, "Buffer size too small");
  const std::string aText = desctest::traceText(aTrace);
  EXPECT_NE(aText.find("[siiu]Interpolation object state : [\n\ncheckNextBuffer(900  ,  900)\n]"),
            std::string::npos);
  EXPECT_NE(aText.find("mAttemptNumber = 6\n"), std::string::npos);
  EXPECT_NE(aText.find("mMaxAttemptNumber = 5\n"), std::string::npos);
  fdfSetTraceLevel(ORV_TRACE_OFF);
}

TEST_F(InterpolImage, SmallRasterIsHeldWhole) {
  // 18 lines: overlap 4 is below 5 and becomes 18, then 8; the windows
  // resize to 8 + 9 + 1 = 18 rows, the whole raster, read once.
  CInterpolImage aImage;
  ASSERT_TRUE(aImage.init(planeRaster(18), ORV_INTERPOL_BILINEAR, 0, 5, false));
  EXPECT_EQ(aImage.getNrRowsInBuffer(), 18);
  EXPECT_FLOAT_EQ(aImage.getValue(16.5, 1.5), plane(16.5, 1.5));
  expectWindows(aImage, {0, 17}, {0, 17});
  for (int r = 17; r >= 0; --r) EXPECT_FLOAT_EQ(aImage.getValue(r, 0.5), plane(r, 0.5));
  EXPECT_EQ(aImage.getEndRowSecond(), 17);
}

TEST_F(InterpolImage, BilinearValuesAndTheNearestCellAtTheEdges) {
  RasterSpec aSpec;
  aSpec.mLines = 4;
  aSpec.mPixels = 5;
  // A bilinear (not planar) field: the interpolation reproduces x*y terms.
  auto aField = [](double r, double c) { return 10.0 + r + 0.5 * c + 0.25 * r * c; };
  const std::string aPath =
      floatRaster("field", aSpec, [&](int r, int c) { return static_cast<float>(aField(r, c)); });
  CInterpolImage aImage;
  ASSERT_TRUE(aImage.init(aPath, ORV_INTERPOL_BILINEAR, 0, 5, false));
  struct Probe {
    double y, x;
    double expected;
    bool valid;
  };
  const Probe kProbes[] = {
      {1, 2, aField(1, 2), true},            // on a cell: x1 = x0, y1 = y0
      {1.5, 2.25, aField(1.5, 2.25), true},  // inside
      {2.75, 0.5, aField(2.75, 0.5), true},
      {3, 4, aField(3, 4), true},              // the last cell
      {1, 4.3, aField(1, 4), true},            // past the last column: nearest cell
      {1, 4.5, -9999.0, false},                // from half a cell on: outside
      {3.4, 2, aField(3, 2), true},            // past the last line
      {3.5, 2, -9999.0, false},
      {0, -0.3, aField(0, 0), true},           // before column 0: nearest cell, no extrapolation
      {-0.3, 1, aField(0, 1), true},           // before row 0
      {0, -0.5, -9999.0, false},               // half a cell before column 0 rounds to -1
      {-0.7, 1, -9999.0, false},
      {kNaN, 1, -9999.0, false},               // positions that are no number
      {1, kNaN, -9999.0, false},
      {1e300, 1, -9999.0, false},              // far outside the integer range
      {1, -1e300, -9999.0, false},
  };
  for (const Probe& aProbe : kProbes) {
    SCOPED_TRACE(std::to_string(aProbe.y) + ", " + std::to_string(aProbe.x));
    EXPECT_NEAR(aImage.getValue(aProbe.y, aProbe.x), aProbe.expected, 1e-4);
    EXPECT_EQ(aImage.lastValueValid(), aProbe.valid);
  }
}

TEST_F(InterpolImage, NoDataCellsOfAFloatRaster) {
  RasterSpec aSpec;
  aSpec.mLines = 4;
  aSpec.mPixels = 4;
  aSpec.mNull = -9999.9;  // not a float: stored rounded
  // Cell (1, 1) holds the null value as the raster writer stores it.
  const std::string aPath = floatRaster("holes", aSpec, [](int r, int c) {
    return r == 1 && c == 1 ? static_cast<float>(-9999.9) : plane(r, c);
  });
  CInterpolImage aImage;
  ASSERT_TRUE(aImage.init(aPath, ORV_INTERPOL_BILINEAR, 0, 5, false));
  EXPECT_EQ(aImage.getBufferDummy(), -static_cast<double>(std::numeric_limits<float>::max()));
  EXPECT_DOUBLE_EQ(aImage.getDummyVal(), -9999.9);
  // The no-data cell itself, and a position whose upper-left neighbour it is.
  EXPECT_FLOAT_EQ(aImage.getValue(1, 1), static_cast<float>(-9999.9));
  EXPECT_FALSE(aImage.lastValueValid());
  EXPECT_FLOAT_EQ(aImage.getValue(1.2, 1.2), static_cast<float>(-9999.9));
  EXPECT_FALSE(aImage.lastValueValid());
  // Another neighbour is no-data: the nearest cell answers.
  EXPECT_FLOAT_EQ(aImage.getValue(0.4, 0.6), plane(0, 1));
  EXPECT_TRUE(aImage.lastValueValid());
  EXPECT_FLOAT_EQ(aImage.getValue(0.6, 0.6), static_cast<float>(-9999.9));
  EXPECT_FALSE(aImage.lastValueValid());
  // Away from the hole, plain bilinear values.
  EXPECT_FLOAT_EQ(aImage.getValue(2.5, 2.5), plane(2.5, 2.5));
  EXPECT_TRUE(aImage.lastValueValid());
}

TEST_F(InterpolImage, IntegerRasterKeepsItsOwnNullInsideTheWindows) {
  RasterSpec aSpec;
  aSpec.mLines = 3;
  aSpec.mPixels = 3;
  aSpec.mCellType = "SHORT";
  aSpec.mDataUnits = "NUMBER";
  aSpec.mNull = -1.0;
  const std::string aPath = mDir + "/short";
  pooltest::writeRaster<int16_t>(aPath, aSpec, [](int r, int c) -> int16_t {
    return r == 0 && c == 0 ? -1 : static_cast<int16_t>(10 * r + c);
  });
  CInterpolImage aImage;
  ASSERT_TRUE(aImage.init(aPath, ORV_INTERPOL_BILINEAR, 0, 5, false));
  EXPECT_EQ(aImage.getBufferDummy(), -1.0);
  EXPECT_FLOAT_EQ(aImage.getValue(0.5, 0.5), -1.0f);
  EXPECT_FALSE(aImage.lastValueValid());
  EXPECT_FLOAT_EQ(aImage.getValue(1.5, 1.5), 16.5f);
  EXPECT_TRUE(aImage.lastValueValid());
}

TEST_F(InterpolImage, DataUnitsKeepValuesNonNegativeOrClipped) {
  struct UnitsCase {
    const char* units;
    const char* calibration;  // "" unset
    float low;                // cell values whose midpoint is interpolated
    float high;
    float expected;           // at the midpoint
    bool positive;
    bool clipped;
  };
  const UnitsCase kCases[] = {
      {"COHERENCE", "", 1.0f, 1.04f, 1.0f, true, true},
      {"COHERENCE", "", 0.5f, 0.7f, 0.6f, true, true},
      {"POWER", "", -0.4f, -0.2f, 0.0f, true, false},
      {"AMPLITUDE", "", -0.4f, -0.2f, 0.0f, true, false},
      {"CALIBRATED", "", -0.4f, -0.2f, 0.0f, true, false},
      {"AMPLITUDE", "LOGARITMIC dB", -0.4f, -0.2f, -0.3f, false, false},
      {"DISPLACEMENT MM", "", -0.4f, -0.2f, -0.3f, false, false},
      {"NUMBER", "", 1.0f, 1.04f, 1.02f, false, false},
  };
  int i = 0;
  for (const UnitsCase& aCase : kCases) {
    SCOPED_TRACE(std::string(aCase.units) + " / " + aCase.calibration);
    RasterSpec aSpec;
    aSpec.mLines = 2;
    aSpec.mPixels = 2;
    aSpec.mDataUnits = aCase.units;
    aSpec.mCalibrationValue = aCase.calibration;
    const std::string aPath =
        floatRaster("units" + std::to_string(i++), aSpec, [&](int, int c) { return c == 0 ? aCase.low : aCase.high; });
    CInterpolImage aImage;
    ASSERT_TRUE(aImage.init(aPath, ORV_INTERPOL_BILINEAR, 0, 5, false));
    EXPECT_EQ(aImage.mustBePositive(), aCase.positive);
    EXPECT_EQ(aImage.mustBeClipped(), aCase.clipped);
    EXPECT_NEAR(aImage.getValue(0.5, 0.5), aCase.expected, 1e-6);
  }
}

TEST_F(InterpolImage, ComplexSlcCountsAsPower) {
  RasterSpec aSpec;
  aSpec.mLines = 2;
  aSpec.mPixels = 2;
  aSpec.mCellType = "FLOAT_COMPLEX";
  aSpec.mDataUnits = "SLC";
  const std::string aPath = mDir + "/slc";
  pooltest::writeRaster<float>(aPath, aSpec, [](int, int) { return 0.0f; });
  CInterpolImage aImage;
  ASSERT_TRUE(aImage.init(aPath, ORV_INTERPOL_BILINEAR, 0, 5, false));
  EXPECT_TRUE(aImage.mustBePositive());
  EXPECT_EQ(aImage.getHeader()["RasterInfo.DataUnits"].getString(), "POWER");
}

TEST_F(InterpolImage, InitRefusesEmptyPathAndMissingHeader) {
  CInterpolImage aImage;
  EXPECT_FALSE(aImage.init("", ORV_INTERPOL_BILINEAR, 0, 5, false));
  const std::string aBare = mDir + "/no_header";
  testsupport::writeFile(aBare, std::string(16, '\0'));
  EXPECT_FALSE(aImage.init(aBare, ORV_INTERPOL_BILINEAR, 0, 5, false));
  const auto aRaised = raisedBy([&] { aImage.init(mDir + "/missing", ORV_INTERPOL_BILINEAR, 0, 5, false); });
  EXPECT_EQ(aRaised.code, 40002);
}

TEST_F(InterpolImage, RasterThatCannotBeOpenedIsAnError) {
  // A header without a cell type gives the raster file no parameters: the
  // image must not come up as a raster of no-data values.
  const std::string aPath = mDir + "/no_cell_type";
  pooltest::writeFloatRaster(aPath, RasterSpec(), [](int, int) { return 1.0f; },
                             [](CSectionDataGroup& theHeader) { theHeader["RasterInfo.CellType"].resetAllValues(); });
  CInterpolImage aImage;
  const auto aRaised = raisedBy([&] { aImage.init(aPath, ORV_INTERPOL_BILINEAR, 0, 5, false); });
  EXPECT_EQ(aRaised.code, 40005);
  EXPECT_EQ(aRaised.message, aPath);
}

TEST_F(InterpolImage, ReleaseAndReopen) {
  CInterpolImage aImage;
  ASSERT_TRUE(aImage.init(planeRaster(8), ORV_INTERPOL_BILINEAR, 0, 5, false));
  EXPECT_FLOAT_EQ(aImage.getValue(7, 2), plane(7, 2));
  aImage.release();
  EXPECT_EQ(aImage.getNrOfLinesPerImage(), 0);
  EXPECT_TRUE(aImage.getPathFileName().empty());
  // A logarithmic amplitude first: its calibration must not stay with the
  // image when the next raster has none.
  RasterSpec aLog;
  aLog.mLines = 2;
  aLog.mPixels = 2;
  aLog.mDataUnits = "AMPLITUDE";
  aLog.mCalibrationValue = "LOGARITMIC";
  ASSERT_TRUE(aImage.init(floatRaster("log", aLog, [](int, int) { return -1.0f; }), ORV_INTERPOL_BILINEAR, 0, 5,
                          false));
  EXPECT_FLOAT_EQ(aImage.getValue(0.5, 0.5), -1.0f);
  RasterSpec aSpec;
  aSpec.mLines = 3;
  aSpec.mPixels = 2;
  aSpec.mDataUnits = "AMPLITUDE";
  ASSERT_TRUE(aImage.init(floatRaster("other", aSpec, [](int r, int c) { return static_cast<float>(-r - c); }),
                          ORV_INTERPOL_BILINEAR, 0, 5, false));
  EXPECT_TRUE(aImage.mustBePositive());
  EXPECT_FLOAT_EQ(aImage.getValue(2, 1), 0.0f);
  EXPECT_EQ(aImage.getNrOfPixelsPerLine(), 2);
}

TEST_F(InterpolImage, CellTypeOfAHeaderGroup) {
  CSectionDataGroup aHeader(fdfGetRasterHeaderSectionNames());
  aHeader["RasterInfo.CellType"].setString(0, 0, "FLOAT2");
  EXPECT_EQ(aHeader.getCellType(), ORV_CELL_FLOAT_COMPLEX);
  aHeader["RasterInfo.CellType"].setString(0, 0, "float");
  EXPECT_EQ(aHeader.getCellType(), -1);
  aHeader["RasterInfo.CellType"].resetAllValues();
  EXPECT_EQ(raisedBy([&] { aHeader.getCellType(); }).code, 130005);
  // A group without any CellType field.
  CSectionDataGroup aOther({"Sensor"});
  EXPECT_EQ(aOther.getCellType(), -1);
}
