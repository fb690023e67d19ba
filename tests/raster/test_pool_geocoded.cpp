// Geocoded image pool: row budget, mapping of the reference grid onto each
// member, the common no-data value, and the parallel fill.
#include <omp.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pool_test_support.h"
#include "raster/orv_interpol_geocoded_image_list.h"
#include "runtime/orv_float_matrix.h"

using pooltest::RasterSpec;
using testsupport::raisedBy;

namespace {

// NaN serves three roles here: as a reference null (the common dummy then becomes NaN and is
// checked with isnan), as an unusable spacing, and as a corner that cannot be mapped.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every pool built under this fixture divides a row budget of 4000 among its members, so the row
// and attempt counts expected below are worked from that number alone.
class GeocodedPool : public pooltest::RasterFolderTest {
 protected:
  GeocodedPool() : RasterFolderTest("pool_") {}
  void SetUp() override {
    RasterFolderTest::SetUp();
    // The budget is set before each test, so no earlier test's value carries into the pools built
    // here.
    fdfSetPoolRowBudget(4000);
  }
  // A geocoded raster: corner (easting, northing), spacings (egs, ngs).
  static RasterSpec geo(int theLines, int thePixels, double theEasting, double theNorthing, double theEGS,
                        double theNGS, double theNull = -9999.0) {
    // Rows run south when theNGS is negative: with northing 2000 and spacing -10, row 3 lies at
    // northing 1970, which is what MemberOffsetThreeSpacingsSouth relies on.
    RasterSpec aSpec;
    aSpec.mLines = theLines;
    aSpec.mPixels = thePixels;
    aSpec.mGeocoded = true;
    aSpec.mLonEasting = theEasting;
    aSpec.mLatNorthing = theNorthing;
    aSpec.mEGS = theEGS;
    aSpec.mNGS = theNGS;
    aSpec.mNull = theNull;
    return aSpec;
  }
};

// Member k of the test pools: a plane that differs per member.
float memberField(int k, double theRow, double theColumn) {
  // A plane, so bilinear sampling at a fractional position gives the same value as the formula;
  // for example memberField(2, 3.5, 2.5) = 200 + 7 - 1.25 = 205.75. The 100 k term keeps the
  // members apart, so a sample taken from the wrong member cannot pass.
  return static_cast<float>(100.0 * k + 2.0 * theRow - 0.5 * theColumn);
}

}  // namespace

// With no usable list or count, the pool answers -1 and stays empty: an empty list, a count of
// zero and a negative count are each refused, even when a path is given.
TEST_F(GeocodedPool, EmptyListIsRefused) {
  CGeocodedImagePool aPool;
  EXPECT_EQ(aPool.initInFilesList({}, 0), -1);
  EXPECT_EQ(aPool.initInFilesList({mDir + "/whatever"}, 0), -1);
  EXPECT_EQ(aPool.initInFilesList({mDir + "/whatever"}, -3), -1);
  EXPECT_EQ(aPool.getNrOfImages(), 0);
}

// A member's rows are 4000 / (2 x members), with at least 20: ten members give 200 each, and 150
// members give 13, raised to 20; a single member gets 517.
TEST_F(GeocodedPool, RowsPerMemberShareTheBudget) {
  struct BudgetCase {
    int members;
    int rows;
  };
  // 4000 / (2 x 10) = 200; 4000 / 300 = 13, raised to 20.
  for (const BudgetCase& aCase : {BudgetCase{10, 200}, BudgetCase{150, 20}, BudgetCase{1, 517}}) {
    SCOPED_TRACE(aCase.members);
    // One column, 1000 lines, and each cell holds its row number, so getValue(k, r, 0) must give
    // back r itself.
    RasterSpec aSpec;
    aSpec.mLines = 1000;
    aSpec.mPixels = 1;
    const std::string aPath = floatRaster("tall", aSpec, [](int r, int) { return static_cast<float>(r); });
    CGeocodedImagePool aPool;
    // The same path repeated counts as that many separate members, each with its own buffer.
    ASSERT_EQ(aPool.initInFilesList(std::vector<std::string>(static_cast<size_t>(aCase.members), aPath),
                                    aCase.members),
              aCase.members);
    for (int k = 0; k < aCase.members; ++k)
      ASSERT_EQ(aPool.getImageMap(k).mImage->getNrRowsInBuffer(), aCase.rows) << k;
    // Attempts: 1000 / (rows - 16) + 1, at least 5, plus 5.
    const int aAttempts = std::max(1000 / (std::max(4000 / (2 * aCase.members), 20) - 16) + 1, 5) + 5;
    // Worked: ten members give max(1000 / 184 + 1, 5) + 5 = 11; 150 members give 1000 / 4 + 1 + 5
    // = 256; one member gives max(0 + 1, 5) + 5 = 10.
    EXPECT_EQ(aPool.getImageMap(0).mImage->getMaxAttemptNumber(), aAttempts);
    // Walking a member down and back up stays within its windows.
    for (int r = 0; r < 1000; r += 7) ASSERT_DOUBLE_EQ(aPool.getValue(aCase.members - 1, r, 0), r);
  }
}

// With no reference path, the first member's 6 x 7 size becomes the reference grid, and every
// member maps with start 0 and ratio 1.
TEST_F(GeocodedPool, MembersNotGeocodedMapOneToOne) {
  RasterSpec aSpec;
  aSpec.mLines = 6;
  aSpec.mPixels = 7;
  std::vector<std::string> aPaths;
  for (int k = 0; k < 3; ++k)
    aPaths.push_back(floatRaster("m" + std::to_string(k), aSpec, [k](int r, int c) { return memberField(k, r, c); }));
  CGeocodedImagePool aPool;
  ASSERT_EQ(aPool.initInFilesList(aPaths, 3), 3);
  EXPECT_EQ(aPool.getRefNrOfLines(), 6);
  EXPECT_EQ(aPool.getRefNrOfPixels(), 7);
  // The common dummy is expected to be -9999 here, the null of these rasters.
  EXPECT_EQ(aPool.getCommonDummy(), -9999.0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(aPool.getImageMap(k).mStartRow, 0.0);
    EXPECT_EQ(aPool.getImageMap(k).mRowRatio, 1.0);
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 7; ++c) ASSERT_DOUBLE_EQ(aPool.getValue(k, r, c), memberField(k, r, c)) << k << r << c;
  }
  // Outside the member on every side.
  for (auto [r, c] : {std::pair{-1, 0}, {6, 0}, {0, -1}, {0, 7}}) EXPECT_EQ(aPool.getValue(1, r, c), -9999.0);
}

// The reference has corner northing 2000 and the member 1970, both with spacing -10: start row
// (2000 - 1970) / 10 = 3, so reference row 5 reads member row 2.
TEST_F(GeocodedPool, MemberOffsetThreeSpacingsSouth) {
  const std::string aRef =
      floatRaster("ref", geo(10, 4, 500.0, 2000.0, 10.0, -10.0, -1.0), [](int, int) { return 0.0f; });
  const std::string aMember =
      floatRaster("south", geo(10, 4, 500.0, 1970.0, 10.0, -10.0), [](int r, int c) { return memberField(1, r, c); });
  CGeocodedImagePool aPool;
  ASSERT_EQ(aPool.initInFilesList({aMember}, 1, aRef), 1);
  EXPECT_DOUBLE_EQ(aPool.getImageMap(0).mStartRow, 3.0);
  EXPECT_DOUBLE_EQ(aPool.getImageMap(0).mStartColumn, 0.0);
  EXPECT_DOUBLE_EQ(aPool.getImageMap(0).mRowRatio, 1.0);
  EXPECT_DOUBLE_EQ(aPool.getValue(0, 5, 2), memberField(1, 2, 2));
  // Rows 0 to 2 lie north of the member; they get the reference's null of -1, not the member's
  // -9999.
  for (int r = 0; r <= 2; ++r) EXPECT_EQ(aPool.getValue(0, r, 1), -1.0) << r;  // the reference's no-data value
  EXPECT_DOUBLE_EQ(aPool.getValue(0, 3, 1), memberField(1, 0, 1));
}

// The member's spacing of 2 against the reference's 1 gives ratios of 0.5, so reference positions
// fall halfway between member cells and are interpolated.
TEST_F(GeocodedPool, MemberWithTwiceTheSpacing) {
  const std::string aRef = floatRaster("ref", geo(20, 20, 0.0, 0.0, 1.0, -1.0), [](int, int) { return 0.0f; });
  const std::string aCoarse =
      floatRaster("coarse", geo(10, 10, 0.0, 0.0, 2.0, -2.0), [](int r, int c) { return memberField(2, r, c); });
  CGeocodedImagePool aPool;
  ASSERT_EQ(aPool.initInFilesList({aCoarse}, 1, aRef), 1);
  EXPECT_DOUBLE_EQ(aPool.getImageMap(0).mRowRatio, 0.5);
  EXPECT_DOUBLE_EQ(aPool.getImageMap(0).mColumnRatio, 0.5);
  // Reference row 7 is member row 3.5; column 5 is member column 2.5.
  EXPECT_NEAR(aPool.getValue(0, 7, 5), memberField(2, 3.5, 2.5), 1e-4);
  // Column 4 maps to the whole member column 2.0, while row 7 still lands between rows 3 and 4.
  EXPECT_NEAR(aPool.getValue(0, 7, 4), memberField(2, 3.5, 2.0), 1e-4);
}

TEST_F(GeocodedPool, OffsetAndCoarserMemberFollowsTheCornerMapping) {
  // Reference: corner (1000, 5000), spacings 5, -5. Member: corner 12.5 east
  // and 7.5 south of it, spacings 10, -10. A reference pixel (i, j) lies at
  // easting 1000 + 5 j and northing 5000 - 5 i, which is member column
  // (5 j - 12.5) / 10 and member row (5 i - 7.5) / 10.
  const std::string aRef = floatRaster("ref", geo(30, 30, 1000.0, 5000.0, 5.0, -5.0), [](int, int) { return 0.0f; });
  const std::string aMember = floatRaster("member", geo(12, 12, 1012.5, 4992.5, 10.0, -10.0),
                                     [](int r, int c) { return memberField(3, r, c); });
  CGeocodedImagePool aPool;
  ASSERT_EQ(aPool.initInFilesList({aMember}, 1, aRef), 1);
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 30; ++j) {
      const double aRow = (5.0 * i - 7.5) / 10.0;
      const double aColumn = (5.0 * j - 12.5) / 10.0;
      // Positions between 11 and 12 are neither inside nor past the member's edge; the branches
      // below leave them unchecked.
      const bool aInside = aRow >= 0 && aRow <= 11 && aColumn >= 0 && aColumn <= 11;
      const double aValue = aPool.getValue(0, i, j);
      if (aInside) {
        // For example i = 2, j = 3 maps to member row 0.25 and column 0.25; i = 0 gives row -0.75,
        // which must be the dummy.
        ASSERT_NEAR(aValue, memberField(3, aRow, aColumn), 1e-3) << i << " " << j;
      } else if (aRow < 0 || aColumn < 0 || aRow >= 12 || aColumn >= 12) {
        ASSERT_EQ(aValue, -9999.0) << i << " " << j;
      }
    }
  }
}

TEST_F(GeocodedPool, MemberNoDataBecomesTheCommonDummy) {
  // The member's own null (-5.5, not the reference's -9999) is answered as
  // the reference's, for a cell and for a position around it.
  const std::string aRef = floatRaster("ref", geo(4, 4, 0.0, 0.0, 1.0, -1.0), [](int, int) { return 0.0f; });
  const std::string aMember = floatRaster("member", geo(4, 4, 0.0, 0.0, 1.0, -1.0, -5.5),
                                     [](int r, int c) { return r == 2 && c == 2 ? -5.5f : memberField(0, r, c); });
  CGeocodedImagePool aPool;
  ASSERT_EQ(aPool.initInFilesList({aMember}, 1, aRef), 1);
  EXPECT_EQ(aPool.getValue(0, 2, 2), -9999.0);
  EXPECT_DOUBLE_EQ(aPool.getValue(0, 1, 1), memberField(0, 1, 1));
}

TEST_F(GeocodedPool, FloatNullThatIsNoFloatIsStillRecognised) {
  // -9999.9 is stored rounded to float; the cell written with it must come
  // back as the common dummy, not as -9999.900390625.
  const std::string aRef = floatRaster("ref", geo(3, 3, 0.0, 0.0, 1.0, -1.0, kNaN), [](int, int) { return 0.0f; });
  const std::string aMember =
      floatRaster("member", geo(3, 3, 0.0, 0.0, 1.0, -1.0, -9999.9),
             [](int r, int c) { return r == 1 && c == 1 ? static_cast<float>(-9999.9) : memberField(0, r, c); });
  CGeocodedImagePool aPool;
  ASSERT_EQ(aPool.initInFilesList({aMember}, 1, aRef), 1);
  EXPECT_TRUE(std::isnan(aPool.getValue(0, 1, 1)));
  EXPECT_DOUBLE_EQ(aPool.getValue(0, 0, 0), memberField(0, 0, 0));
}

// A spacing of zero, NaN or infinity in a member raises code 100000, and the message is that
// member's path.
TEST_F(GeocodedPool, UnusableSpacingIsRefused) {
  const std::string aRef = floatRaster("ref", geo(3, 3, 0.0, 0.0, 1.0, -1.0), [](int, int) { return 0.0f; });
  const struct {
    const char* name;
    double egs, ngs;
  } kCases[] = {{"zero_e", 0.0, -1.0}, {"zero_n", 1.0, 0.0}, {"nan_e", kNaN, -1.0},
                {"inf_n", 1.0, -std::numeric_limits<double>::infinity()}};
  for (const auto& aCase : kCases) {
    SCOPED_TRACE(aCase.name);
    const std::string aMember =
        floatRaster(aCase.name, geo(3, 3, 0.0, 0.0, aCase.egs, aCase.ngs), [](int, int) { return 1.0f; });
    CGeocodedImagePool aPool;
    // The code and message that initInFilesList raises are captured; the pool itself is not
    // inspected afterwards.
    const auto aRaised = raisedBy([&] { aPool.initInFilesList({aMember}, 1, aRef); });
    EXPECT_EQ(aRaised.code, 100000);
    EXPECT_EQ(aRaised.message, aMember);
  }
}

// A missing reference and a missing member raise the same code, 40012, and each names the path it
// could not read.
TEST_F(GeocodedPool, UnreadableHeadersRaise40012) {
  const std::string aGood = floatRaster("good", geo(3, 3, 0.0, 0.0, 1.0, -1.0), [](int, int) { return 0.0f; });
  const std::string aMissing = mDir + "/missing";
  CGeocodedImagePool aPool;
  auto aRaised = raisedBy([&] { aPool.initInFilesList({aGood}, 1, aMissing); });
  EXPECT_EQ(aRaised.code, 40012);
  EXPECT_EQ(aRaised.message, aMissing);
  aRaised = raisedBy([&] { aPool.initInFilesList({aGood, aMissing}, 2); });
  EXPECT_EQ(aRaised.code, 40012);
  EXPECT_EQ(aRaised.message, aMissing);
}

// After reset the pool holds no members and takes a new list; member 0 is then b, not the a it
// held before.
TEST_F(GeocodedPool, ResetEmptiesAndReopens) {
  RasterSpec aSpec;
  aSpec.mLines = 3;
  aSpec.mPixels = 3;
  const std::string aA = floatRaster("a", aSpec, [](int r, int c) { return memberField(0, r, c); });
  const std::string aB = floatRaster("b", aSpec, [](int r, int c) { return memberField(1, r, c); });
  CGeocodedImagePool aPool;
  ASSERT_EQ(aPool.initInFilesList({aA, aB}, 2), 2);
  aPool.reset();
  EXPECT_EQ(aPool.getNrOfImages(), 0);
  ASSERT_EQ(aPool.initInFilesList({aB}, 1), 1);
  EXPECT_DOUBLE_EQ(aPool.getValue(0, 2, 1), memberField(1, 2, 1));
}

TEST_F(GeocodedPool, ParallelFillEqualsSerialSampling) {
  // Members on a coarser, shifted grid, more members than threads; the fill
  // of a block must not depend on the number of threads.
  const int kLines = 120, kPixels = 37, kMembers = 11;
  const std::string aRef =
      floatRaster("ref", geo(kLines, kPixels, 0.0, 0.0, 1.0, -1.0), [](int, int) { return 0.0f; });
  std::vector<std::string> aPaths;
  for (int k = 0; k < kMembers; ++k)
    aPaths.push_back(floatRaster("m" + std::to_string(k), geo(50, 20, -1.5 + 0.25 * k, 2.0, 2.5, -2.5),
                            [k](int r, int c) { return memberField(k, r, c) + (r * c % 7 == 3 ? 0.5f : 0.0f); }));
  // Each thread count gets a fresh pool, so no buffered rows carry over from the serial run or
  // from the other fill.
  auto aFill = [&](int theThreads) {
    CGeocodedImagePool aPool;
    EXPECT_EQ(aPool.initInFilesList(aPaths, kMembers, aRef), kMembers);
    MatrixSet aSet;
    for (int k = 0; k < kMembers; ++k) aSet.add(40, kPixels);
    const std::vector<FloatMatrix2D>& aMatrices = aSet.mMatrices;
    std::vector<float> aAll;
    // The thread count is a process-wide setting; it is put back at 335 so later tests run with
    // the machine's default.
    omp_set_num_threads(theThreads);
    for (int aBlock = 0; aBlock < 3; ++aBlock) {
      aPool.fillMatrices(aMatrices, aBlock * 40, 40, kPixels);
      // Each member's block is appended in turn, as 40 x kPixels values read from its first row
      // on. This gives the same block, member, row, column order as the serial loop at 326.
      for (FloatMatrix2D aMatrix : aMatrices) aAll.insert(aAll.end(), aMatrix[0], aMatrix[0] + 40 * kPixels);
    }
    return aAll;
  };
  // The serial reference, value by value through getValue.
  std::vector<float> aSerial;
  {
    CGeocodedImagePool aPool;
    ASSERT_EQ(aPool.initInFilesList(aPaths, kMembers, aRef), kMembers);
    for (int aBlock = 0; aBlock < 3; ++aBlock)
      for (int k = 0; k < kMembers; ++k)
        for (int r = 0; r < 40; ++r)
          for (int c = 0; c < kPixels; ++c)
            aSerial.push_back(static_cast<float>(aPool.getValue(k, aBlock * 40 + r, c)));
  }
  const int aMaxThreads = omp_get_max_threads();
  const std::vector<float> aOne = aFill(1);
  // At least four threads, so the run is parallel even on a machine with fewer cores.
  const std::vector<float> aMany = aFill(std::max(aMaxThreads, 4));
  omp_set_num_threads(aMaxThreads);
  ASSERT_EQ(aOne.size(), aSerial.size());
  // memcmp compares bit patterns, so every sample, the dummies included, must match exactly, with
  // no tolerance.
  EXPECT_TRUE(std::memcmp(aOne.data(), aSerial.data(), aOne.size() * sizeof(float)) == 0);
  EXPECT_TRUE(std::memcmp(aMany.data(), aSerial.data(), aMany.size() * sizeof(float)) == 0);
  // Some samples are values and some the common dummy: the fill was no
  // trivial copy.
  EXPECT_NE(std::count(aSerial.begin(), aSerial.end(), -9999.0f), 0);
  EXPECT_NE(std::count_if(aSerial.begin(), aSerial.end(), [](float v) { return v != -9999.0f; }), 0);
}

// Because the member's corner easting is NaN, its start column is NaN and every reference position
// maps to NaN. Each of the nine cells must then give the common dummy.
TEST_F(GeocodedPool, MemberCornerThatIsNoNumberGivesTheCommonDummy) {
  // Every mapped position is NaN: no integer conversion, only no-data.
  const std::string aRef = floatRaster("ref", geo(3, 3, 0.0, 0.0, 1.0, -1.0), [](int, int) { return 0.0f; });
  const std::string aMember = floatRaster("member", geo(3, 3, kNaN, 0.0, 1.0, -1.0), [](int, int) { return 1.0f; });
  CGeocodedImagePool aPool;
  ASSERT_EQ(aPool.initInFilesList({aMember}, 1, aRef), 1);
  EXPECT_TRUE(std::isnan(aPool.getImageMap(0).mStartColumn));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(aPool.getValue(0, r, c), -9999.0);
}
