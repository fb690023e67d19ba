// The no-data rule: a header's null value as a run keeps it for its cells,
// and when two headers' null values are one.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "raster/orv_no_data.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The float nearest to the value; from FLT_MAX plus half a unit in the last
// place on (2^128 - 2^103, a tie that rounds to the even infinity), an
// infinity of the value's sign.
TEST(NullAsCellValue, IsTheNearestFloatAndInfinityBeyondTheFloatRange) {
  const double kHalfwayToInfinity = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  const struct {
    double header;
    float kept;
  } kCases[] = {
      {-9999.0, -9999.0f},
      {-9999.9, -9999.900390625f},
      {-3.4028235e+38, -FLT_MAX},
      {-3.4028234663852886e+38, -FLT_MAX},
      {std::nextafter(kHalfwayToInfinity, 0.0), FLT_MAX},
      {kHalfwayToInfinity, kInf},
      {-kHalfwayToInfinity, -kInf},
      {1e300, kInf},
      {-std::numeric_limits<double>::infinity(), -kInf},
      {1e-50, 0.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(fdfNullAsCellValue(c.header), c.kept);
  }
  EXPECT_TRUE(std::isnan(fdfNullAsCellValue(kNaN)));
}

TEST(SameNullValue, WhenBothAreNaNOrOneFloat) {
  const struct {
    double a, b;
    bool same;
  } kCases[] = {
      {-3.4028235e+38, -3.4028234663852886e+38, true},
      {-9999.9, -9999.900390625, true},
      {-9999.0, -9999.0001, true},  // the float nearest to both is -9999
      {-9999.0, -9999.001, false},  // -9999.0009765625, the next float
      {0.0, -0.0, true},
      {kNaN, kNaN, true},
      {kNaN, -9999.0, false},
      {-9999.0, kNaN, false},
      {-3.4e+38, -3.4028235e+38, false},
      {1e300, std::numeric_limits<double>::infinity(), true},  // both kept as infinity
      {1e300, -1e300, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.a << " and " << c.b);
    EXPECT_EQ(isSameNullValue(c.a, c.b), c.same);
    EXPECT_EQ(isSameNullValue(c.b, c.a), c.same);
  }
}

}  // namespace
