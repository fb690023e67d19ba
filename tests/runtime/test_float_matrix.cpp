#include "runtime/orv_float_matrix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "runtime/orv_errors.h"
#include "support/raise_capture.h"

namespace {

// What a matrix request that cannot be met raised (code 0 when nothing).
testsupport::Raised requestRaised(std::size_t theRows, std::size_t theColumns) {
  return testsupport::raisedBy([&] {
    FloatMatrix2D aMatrix = fdfNewFloatMatrix(theRows, theColumns);
    fdfFreeFloatMatrix(aMatrix);
  });
}

TEST(FloatMatrix, OneByOne) {
  FloatMatrix2D aMatrix = fdfNewFloatMatrix(1, 1);
  ASSERT_NE(aMatrix, nullptr);
  ASSERT_NE(aMatrix[0], nullptr);
  aMatrix[0][0] = 2.5f;
  EXPECT_EQ(aMatrix[0][0], 2.5f);
  fdfFreeFloatMatrix(aMatrix);
}

TEST(FloatMatrix, RowsFollowEachOtherInOneBlock) {
  FloatMatrix2D aMatrix = fdfNewFloatMatrix(3, 4);
  ASSERT_NE(aMatrix, nullptr);
  EXPECT_EQ(aMatrix[1] - aMatrix[0], 4);
  EXPECT_EQ(aMatrix[2] - aMatrix[0], 8);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) aMatrix[r][c] = static_cast<float>(r * 10 + c);
  // The block read as one array holds the rows one after the other.
  const float* aBlock = aMatrix[0];
  for (int i = 0; i < 12; ++i) EXPECT_EQ(aBlock[i], static_cast<float>((i / 4) * 10 + i % 4)) << i;
  // The last float of row 1 sits right before the first of row 2.
  aMatrix[1][3] = -7.0f;
  EXPECT_EQ(*(aMatrix[2] - 1), -7.0f);
  EXPECT_EQ(&aMatrix[1][3] + 1, &aMatrix[2][0]);
  fdfFreeFloatMatrix(aMatrix);
}

TEST(FloatMatrix, ALargeBlock) {
  const std::size_t aRows = 1000, aColumns = 2500;
  FloatMatrix2D aMatrix = fdfNewFloatMatrix(aRows, aColumns);
  for (std::size_t r = 0; r < aRows; ++r) {
    ASSERT_EQ(static_cast<std::size_t>(aMatrix[r] - aMatrix[0]), r * aColumns);
    aMatrix[r][aColumns - 1] = static_cast<float>(r);
  }
  EXPECT_EQ(aMatrix[0][aRows * aColumns - 1], static_cast<float>(aRows - 1));
  fdfFreeFloatMatrix(aMatrix);
}

TEST(FloatMatrix, DegenerateSizes) {
  // No columns: every row pointer is the block start.
  FloatMatrix2D aMatrix = fdfNewFloatMatrix(3, 0);
  ASSERT_NE(aMatrix, nullptr);
  EXPECT_EQ(aMatrix[1], aMatrix[0]);
  EXPECT_EQ(aMatrix[2], aMatrix[0]);
  fdfFreeFloatMatrix(aMatrix);
  // No rows: still a block start to free through.
  aMatrix = fdfNewFloatMatrix(0, 5);
  ASSERT_NE(aMatrix, nullptr);
  EXPECT_NE(aMatrix[0], nullptr);
  fdfFreeFloatMatrix(aMatrix);
}

TEST(FloatMatrix, SizesThatOverflowAreAllocationFailures) {
  constexpr std::size_t aMax = std::numeric_limits<std::size_t>::max();
  struct Case {
    std::size_t rows, columns;
  };
  const Case aCases[] = {
      {aMax, aMax},                       // rows x columns overflows
      {std::size_t{1} << 32, std::size_t{1} << 32},  // rows x columns = 2^64
      {std::size_t{1} << 31, std::size_t{1} << 31},  // x 4 bytes = 2^64
      {1, (std::size_t{1} << 62) + 1},    // x 4 bytes overflows with one row
      {std::size_t{1} << 61, 0},          // no cells, but rows x 8 = 2^64
      {std::size_t{1} << 62, 1},          // both overflow
      {1, std::size_t{1} << 61},          // 2^63 bytes: above any possible request
  };
  for (const Case& c : aCases) EXPECT_EQ(requestRaised(c.rows, c.columns).code, 30000) << c.rows << " x " << c.columns;
  // Reported as the largest size, never as the wrapped-around small one.
  const auto aRaised = requestRaised(std::size_t{1} << 32, std::size_t{1} << 32);
  EXPECT_EQ(aRaised.code, 30000);
  EXPECT_EQ(aRaised.message, "18446744073709551615,0");
}

TEST(FloatMatrix, ARequestThatCannotBeMetIs30000) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator aborts on huge requests";
#else
  // 2^50 bytes (a pebibyte): representable, but no machine grants it.
  const auto aRaised = requestRaised(std::size_t{1} << 24, std::size_t{1} << 24);
  EXPECT_EQ(aRaised.code, 30000);
  EXPECT_EQ(aRaised.message, "1125899906842624,0");
#endif
}

TEST(MatrixSet, EveryMatrixKeepsItsOwnCells) {
  MatrixSet aSet;
  const FloatMatrix2D a = aSet.add(2, 3);
  const FloatMatrix2D b = aSet.add(4, 1);
  ASSERT_EQ(aSet.mMatrices, (std::vector<FloatMatrix2D>{a, b}));
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) a[r][c] = static_cast<float>(10 * r + c);
  for (int r = 0; r < 4; ++r) b[r][0] = static_cast<float>(-r);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(a[r][c], static_cast<float>(10 * r + c));
  for (int r = 0; r < 4; ++r) EXPECT_EQ(b[r][0], static_cast<float>(-r));
}

TEST(MatrixSet, ARequestThatCannotBeMetKeepsTheMatricesMadeBefore) {
  MatrixSet aSet;
  const FloatMatrix2D a = aSet.add(2, 2);
  const auto aRaised = testsupport::raisedBy([&] { aSet.add(std::numeric_limits<std::size_t>::max(), 2); });
  EXPECT_EQ(aRaised.code, 30000);
  EXPECT_EQ(aSet.mMatrices, std::vector<FloatMatrix2D>{a});
}

}  // namespace
