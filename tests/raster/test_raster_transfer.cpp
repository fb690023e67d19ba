// Typed line transfer: read_real and write_real for every cell type and both
// byte orders, scaling, null values and the conversion rules.
#include <algorithm>
#include <cmath>
#include <limits>

#include "raster_test_support.h"

using namespace rastertest;
using testsupport::raisedBy;

namespace {

// Float NaN and infinity feed the rows where values that are not finite are expected to be
// written, or read, as the null value.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Writes the lines with write_real into a fresh file of theLayout (one line
// per vector), then hands back the raw bytes.
std::vector<unsigned char> writeLines(const std::string& theTest, const Layout& theLayout,
                                      const std::vector<std::vector<float>>& theLines, std::string* thePath = nullptr) {
  const std::string aPath = testsupport::makeTempDir(theTest) + "/image.dat";
  auto aHeader = makeHeader(theLayout);
  CRasterFile aFile;
  // EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
  // void, so a failed open is reported and the function carries on.
  EXPECT_TRUE(aFile.open_write(aPath, aHeader.get()));
  // Vector i goes to row i, so rows past theLines.size() are never written;
  // NullWrittenIsRecognisedWhenReadBack relies on close filling such rows with the null value.
  for (size_t i = 0; i < theLines.size(); ++i) aFile.write_real(theLines[i].data(), static_cast<int>(i));
  aFile.close();
  // thePath is optional, so callers that only compare bytes can pass nothing and callers that read
  // the file back get the path.
  if (thePath) *thePath = aPath;
  return fileBytes(aPath);
}

// Reads line theRow (all columns) with read_real from a file of theLayout.
std::vector<float> readLine(const std::string& thePath, const Layout& theLayout, int theRow, bool theAmplitude,
                            int theC0 = 0, int theC1 = -1) {
  auto aHeader = makeHeader(theLayout);
  CRasterFile aFile;
  EXPECT_TRUE(aFile.open_read(thePath, aHeader.get()));
  // A negative theC1 means the last column; with 100 pixels and theC0 10 the range is 10..99, so
  // 90 floats.
  const int aEnd = theC1 < 0 ? theLayout.pixels - 1 : theC1;
  // Prefilled with -123 so a cell that read_real does not write fails the comparison instead of
  // passing as a zero.
  std::vector<float> aOut(static_cast<size_t>(aEnd - theC0 + 1), -123.0f);
  // theC1 is passed on unchanged, possibly -1, so read_real itself must treat -1 as the last
  // column, as RangeErrors also relies on.
  aFile.read_real(aOut.data(), theRow, theC0, theC1, theAmplitude);
  aFile.close();
  return aOut;
}

// Writes raw bytes as a one-line file and reads it back as floats.
std::vector<float> readRaw(const std::string& theTest, const Layout& theLayout,
                           const std::vector<unsigned char>& theBytes, bool theAmplitude = false) {
  // The bytes become the whole file, so theLayout must describe exactly them; callers use one line
  // and a pixel count that matches the byte count for the cell type.
  const std::string aPath = testsupport::makeTempDir(theTest) + "/raw.dat";
  rastertest::writeBytes(aPath, theBytes);
  return readLine(aPath, theLayout, 0, theAmplitude);
}

// Concatenates bytesOf of each value in order; complex cells are given as real, imaginary pairs,
// e.g. rawOf<int16_t>({1, 0, -2, 0}) makes two SHORT_COMPLEX cells of four bytes each.
template <class T>
std::vector<unsigned char> rawOf(std::initializer_list<T> theValues, bool theBigEndian = false) {
  std::vector<unsigned char> aBytes;
  for (T v : theValues) {
    const auto b = rastertest::bytesOf(v, theBigEndian);
    aBytes.insert(aBytes.end(), b.begin(), b.end());
  }
  return aBytes;
}

// NaN never compares equal to itself, so two NaNs count as the same; every other pair needs exact
// ==, which also treats 0 and -0 as equal.
bool sameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

TEST(RasterTransfer, EveryCellTypeAndByteOrderRoundTrips) {
  // Values every writable type holds exactly; complex types read back the
  // power of (v, 0), the amplitude |v|.
  struct Row {
    const char* cellType;
    std::vector<float> values;
    bool complex;
  };
  // The extremes are floats that convert exactly: 2147483520 is 2^31 - 128 and 4294967040 is 2^32
  // - 256, the largest floats below each limit, and 16777216 is 2^24.
  const std::vector<Row> kRows = {
      {"BYTE", {0, 1, -128, 127, -5, 42}, false},
      {"UNSIGNED_BYTE", {0, 1, 255, 128, 7, 200}, false},
      {"SHORT", {0, -32768, 32767, -300, 1234, 5}, false},
      {"UNSIGNED_SHORT", {0, 65535, 40000, 1, 2, 3}, false},
      {"INT", {0, -2147483648.0f, 2147483520.0f, -7, 16777216, 99}, false},
      {"UNSIGNED_INT", {0, 4294967040.0f, 3000000000.0f, 1, 65536, 12}, false},
      {"FLOAT", {0, -1.5f, 3.25e-20f, 1e30f, -7.75f, 0.1f}, false},
      {"DOUBLE", {0, -1.5f, 3.25e-20f, 1e30f, -7.75f, 0.1f}, false},
      {"SHORT_COMPLEX", {0, -3, 4, 100, -181, 7}, true},
      {"UNSIGNED_SHORT_COMPLEX", {0, 3, 4, 100, 255, 7}, true},
      {"FLOAT_COMPLEX", {0, -3, 4, 0.5f, 1e10f, -2.5f}, true},
      {"DOUBLE_COMPLEX", {0, -3, 4, 0.5f, 1e10f, -2.5f}, true},
  };
  for (const Row& r : kRows) {
    for (bool aMsbf : {false, true}) {
      SCOPED_TRACE(std::string(r.cellType) + (aMsbf ? " MSBF" : " LSBF"));
      // A null of -1e9 is set but matches no value, so the null test is active without turning any
      // cell into a null.
      const Layout aLayout{.lines = 3, .pixels = static_cast<int>(r.values.size()), .cellType = r.cellType,
                           .msbf = aMsbf, .setNull = true, .null = -1e9};
      std::vector<float> aReversed(r.values.rbegin(), r.values.rend());
      std::string aPath;
      writeLines("rt_round", aLayout, {r.values, aReversed, r.values}, &aPath);
      const std::vector<float> aLine1 = readLine(aPath, aLayout, 1, false);
      const std::vector<float> aAmplitude = readLine(aPath, aLayout, 2, true);
      for (size_t i = 0; i < r.values.size(); ++i) {
        const double v = aReversed[i];
        // The imaginary part was written as 0, so the power is v*v, worked out in double and then
        // rounded; e.g. -181 gives 32761 and 1e10 gives 1e20.
        const double aExpected = r.complex ? v * v : v;
        EXPECT_EQ(aLine1[i], static_cast<float>(aExpected)) << i;
        // With the amplitude flag a complex cell reads back as |v| (-3 gives 3); real types read
        // back their value unchanged.
        EXPECT_EQ(aAmplitude[i], static_cast<float>(r.complex ? std::fabs(r.values[i]) : r.values[i])) << i;
      }
    }
  }
}

TEST(RasterTransfer, StoredBytesOfEachCellType) {
  // Independent of read_real: the file bytes as a reader of the format sees them.
  const std::vector<float> kLine = {1.5f, -2.0f};
  struct Row {
    const char* cellType;
    bool msbf;
    std::vector<unsigned char> bytes;
  };
  // Expected bytes follow from 1.5 and -2.0: SHORT truncates 1.5 to 1, UNSIGNED_INT gives 1 and 0
  // (the -2 saturates at 0), complex cells get a zero imaginary part, and BYTE -2 is 0xFE with no
  // swap, since a single byte has no order.
  const std::vector<Row> kRows = {
      {"FLOAT", false, rawOf<float>({1.5f, -2.0f})},
      {"FLOAT", true, rawOf<float>({1.5f, -2.0f}, true)},
      {"DOUBLE", true, rawOf<double>({1.5, -2.0}, true)},
      {"SHORT", true, rawOf<int16_t>({1, -2}, true)},
      {"UNSIGNED_INT", false, rawOf<uint32_t>({1, 0})},
      {"FLOAT_COMPLEX", true, rawOf<float>({1.5f, 0.0f, -2.0f, 0.0f}, true)},
      {"SHORT_COMPLEX", false, rawOf<int16_t>({1, 0, -2, 0})},
      {"BYTE", true, {0x01, 0xFE}},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(r.cellType) + (r.msbf ? " MSBF" : ""));
    const auto aBytes = writeLines("rt_bytes", Layout{.lines = 1, .pixels = 2, .cellType = r.cellType, .msbf = r.msbf},
                                   {kLine});
    EXPECT_EQ(aBytes, r.bytes);
  }
}

TEST(RasterTransfer, ConversionRulesOnWriting) {
  struct Row {
    const char* cellType;
    float value;
    double null;
    double stored;
  };
  // The null column only matters for the rows that are not finite: the null itself is then
  // converted by the same rules, so -9999.9 becomes -9999 in an INT, 300 becomes 255 in an
  // UNSIGNED_BYTE, and it stays whole in a DOUBLE.
  const Row kRows[] = {
      // Truncation toward zero.
      {"UNSIGNED_BYTE", 3.9f, 0, 3},
      {"SHORT", 3.9f, 0, 3},
      {"SHORT", -3.9f, 0, -3},
      {"INT", -7.99f, 0, -7},
      // Unsigned bytes are clamped.
      {"UNSIGNED_BYTE", 300.7f, 0, 255},
      {"UNSIGNED_BYTE", -5, 0, 0},
      // Other integer types saturate instead of wrapping.
      {"BYTE", 200, 0, 127},
      {"BYTE", -200, 0, -128},
      {"SHORT", 40000, 0, 32767},
      {"SHORT", -40000, 0, -32768},
      {"UNSIGNED_SHORT", 70000, 0, 65535},
      {"UNSIGNED_SHORT", -1, 0, 0},
      {"INT", 3e9f, 0, 2147483647},
      {"INT", -3e9f, 0, -2147483648.0},
      {"UNSIGNED_INT", -1, 0, 0},
      {"UNSIGNED_INT", 1e10f, 0, 4294967295.0},
      // Values that are not finite are written as the null value.
      {"FLOAT", kNaN, -9999, -9999},
      {"FLOAT", kInf, -9999, -9999},
      {"INT", kNaN, 0, 0},
      {"INT", kNaN, -9999.9, -9999},
      {"INT", -kInf, 17, 17},
      {"SHORT", kInf, 5, 5},
      {"UNSIGNED_BYTE", kNaN, 300, 255},
      {"DOUBLE", kNaN, -9999.9, -9999.9},
      // The null value rounded to float is the null value of a DOUBLE file.
      {"DOUBLE", static_cast<float>(-9999.9), -9999.9, -9999.9},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(r.cellType) + " " + std::to_string(r.value) + " null " + std::to_string(r.null));
    // One line of one pixel, so the stored value is always at byte offset 0.
    const auto aBytes = writeLines(
        "rt_rules", Layout{.lines = 1, .pixels = 1, .cellType = r.cellType, .setNull = true, .null = r.null}, {{r.value}});
    double aStored = 0;
    const std::string aType = r.cellType;
    // valueAt is read with big-endian false, so this table expects the layout's default byte order
    // to be least significant byte first.
    if (aType == "BYTE") aStored = valueAt<int8_t>(aBytes, 0, false);
    if (aType == "UNSIGNED_BYTE") aStored = valueAt<uint8_t>(aBytes, 0, false);
    if (aType == "SHORT") aStored = valueAt<int16_t>(aBytes, 0, false);
    if (aType == "UNSIGNED_SHORT") aStored = valueAt<uint16_t>(aBytes, 0, false);
    if (aType == "INT") aStored = valueAt<int32_t>(aBytes, 0, false);
    if (aType == "UNSIGNED_INT") aStored = valueAt<uint32_t>(aBytes, 0, false);
    if (aType == "FLOAT") aStored = valueAt<float>(aBytes, 0, false);
    if (aType == "DOUBLE") aStored = valueAt<double>(aBytes, 0, false);
    // Compared as double, so every integer stored, up to 4294967295, is checked exactly.
    EXPECT_EQ(aStored, r.stored);
  }
}

TEST(RasterTransfer, BitPacking) {
  std::string aPath;
  const Layout aLayout{.lines = 2, .pixels = 11, .cellType = "BIT", .msbf = true, .setNull = true, .null = 0};
  // 0.5, NaN, -1 and 2 each set their bit although the null value is 0; only 0 gives a clear bit.
  const auto aBytes = writeLines("rt_bits", aLayout,
                                 {{0, 0.5f, kNaN, -1, 0, 0, 0, 0, 2, 0, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}}, &aPath);
  // Most significant bit first, two bytes a line, never swapped.
  EXPECT_EQ(aBytes, (std::vector<unsigned char>{0x70, 0xA0, 0xFF, 0x00}));
  // Bits read back as 0 or 1, so 0.5, NaN, -1 and 2 all return as 1.
  EXPECT_EQ(readLine(aPath, aLayout, 0, false), (std::vector<float>{0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1}));
  EXPECT_EQ(readLine(aPath, aLayout, 0, false, 8, -1), (std::vector<float>{1, 0, 1}));
  EXPECT_EQ(readLine(aPath, aLayout, 1, false, 6, 9), (std::vector<float>{1, 1, 0, 0}));
}

TEST(RasterTransfer, ByteComplexIsNotWritable) {
  for (const char* aType : {"BYTE_COMPLEX", "UBYTE_COMPLEX"}) {
    const std::string aPath = testsupport::makeTempDir("rt_bytecomplex") + "/image.dat";
    auto aHeader = makeHeader(Layout{.lines = 1, .pixels = 2, .cellType = aType});
    CRasterFile aFile;
    ASSERT_TRUE(aFile.open_write(aPath, aHeader.get()));
    const float aLine[2] = {1, 2};
    // Writing fails with code 40004 and the file path as message, while opening for writing is
    // expected to succeed.
    const auto aRaised = raisedBy([&] { aFile.write_real(aLine, 0); });
    EXPECT_EQ(aRaised.code, 40004) << aType;
    EXPECT_EQ(aRaised.message, aPath);
  }
  // They read with the complex rule.
  EXPECT_EQ(readRaw("rt_bytecomplex_read", Layout{.lines = 1, .pixels = 2, .cellType = "BYTE_COMPLEX"},
                    {3, 4, 0xFF, 0x02}),
            (std::vector<float>{25, 5}));
  // UBYTE_COMPLEX (3, 4) with the amplitude flag gives the square root of 25.
  EXPECT_EQ(readRaw("rt_bytecomplex_read", Layout{.lines = 1, .pixels = 1, .cellType = "UBYTE_COMPLEX"}, {3, 4}, true),
            (std::vector<float>{5}));
}

TEST(RasterTransfer, ColumnRange) {
  std::vector<float> aLine(100);
  // Values 0, 3, ..., 297 are whole and fit SHORT, so each type holds them exactly.
  for (int i = 0; i < 100; ++i) aLine[static_cast<size_t>(i)] = static_cast<float>(i * 3);
  for (const char* aType : {"FLOAT", "SHORT", "DOUBLE_COMPLEX"}) {
    SCOPED_TRACE(aType);
    std::string aPath;
    const Layout aLayout{.lines = 2, .pixels = 100, .cellType = aType, .msbf = true};
    writeLines("rt_columns", aLayout, {aLine, aLine}, &aPath);
    // The amplitude flag is on for every type; for DOUBLE_COMPLEX with non-negative values |v|
    // equals v, so one expectation serves all three.
    const std::vector<float> aOut = readLine(aPath, aLayout, 1, true, 10, -1);
    ASSERT_EQ(aOut.size(), 90u);
    for (size_t k = 0; k < 90; ++k) EXPECT_EQ(aOut[k], static_cast<float>((10 + k) * 3)) << k;
  }
}

TEST(RasterTransfer, RangeErrors) {
  const std::string aPath = testsupport::makeTempDir("rt_range") + "/image.dat";
  auto aHeader = makeHeader(Layout{.lines = 3, .pixels = 10});
  CRasterFile aFile;
  // As in the block test, open_read_write on a path with no file yet is expected to create one.
  ASSERT_TRUE(aFile.open_read_write(aPath, aHeader.get()));
  std::vector<float> aLine(10, 1.0f);
  for (int r = 0; r < 3; ++r) aFile.write_real(aLine.data(), r);
  struct Row {
    int row, c0, c1;
  };
  // Each row is out of range one way: c0 above c1, c0 negative, c1 equal to the 10 pixels, row -1,
  // and row equal to the 3 lines; every one raises 40001.
  for (const Row r : {Row{0, 5, 4}, Row{0, -1, 3}, Row{0, 0, 10}, Row{-1, 0, -1}, Row{3, 0, -1}}) {
    const auto aRaised = raisedBy([&] { aFile.read_real(aLine.data(), r.row, r.c0, r.c1, false); });
    EXPECT_EQ(aRaised.code, 40001) << r.row << " " << r.c0 << " " << r.c1;
  }
  EXPECT_EQ(raisedBy([&] { aFile.write_real(aLine.data(), 3); }).code, 40001);
  EXPECT_EQ(raisedBy([&] { aFile.write_real(aLine.data(), -1); }).code, 40001);
  aFile.close();
  // Mode checks.
  EXPECT_EQ(raisedBy([&] { aFile.read_real(aLine.data(), 0, 0, -1, false); }).code, 40005);
  EXPECT_EQ(raisedBy([&] { aFile.write_real(aLine.data(), 0); }).code, 40004);
  ASSERT_TRUE(aFile.open_read(aPath, aHeader.get()));
  // A file opened only for reading still refuses write_real with 40004.
  EXPECT_EQ(raisedBy([&] { aFile.write_real(aLine.data(), 0); }).code, 40004);
  aFile.close();
}

TEST(RasterTransfer, NullValuesOnReading) {
  struct Row {
    const char* name;
    Layout layout;
    std::vector<unsigned char> bytes;
    std::vector<float> expected;
    bool amplitude;
  };
  const float kNull = -9999;
  // The rows show the reading rules: a null cell is not scaled, a value that is not finite reads
  // as the null, UNSIGNED_BYTE results clamp to 0..255, and a complex cell is null only when both
  // parts are.
  const std::vector<Row> kRows = {
      {"FLOAT infinity reads as null",
       {.lines = 1, .pixels = 3, .setNull = true, .null = kNull},
       rawOf<float>({kInf, -kInf, 2}), {kNull, kNull, 2}, false},
      {"FLOAT null, scaling off",
       {.lines = 1, .pixels = 2, .setNull = true, .null = kNull},
       rawOf<float>({kNull, 3}), {kNull, 3}, false},
      {"FLOAT null, scaling on",
       {.lines = 1, .pixels = 2, .setNull = true, .null = kNull, .realScale = 2},
       rawOf<float>({kNull, 3}), {kNull, 6}, false},
      {"FLOAT NaN with NaN null",
       {.lines = 1, .pixels = 2, .setNull = true, .null = std::nan(""), .realScale = 2},
       rawOf<float>({kNaN, 3}), {kNaN, 6}, false},
      {"UNSIGNED_BYTE scaled and clamped",
       {.lines = 1, .pixels = 3, .cellType = "UNSIGNED_BYTE", .realScale = 2},
       {200, 100, 0}, {255, 200, 0}, false},
      {"UNSIGNED_BYTE unscaled",
       {.lines = 1, .pixels = 1, .cellType = "UNSIGNED_BYTE"},
       {200}, {200}, false},
      {"SHORT scaled, null kept",
       {.lines = 1, .pixels = 3, .cellType = "SHORT", .setNull = true, .null = -1, .realScale = 0.5},
       rawOf<int16_t>({100, -1, -3}), {50, -1, -1.5f}, false},
      {"SHORT unscaled, null read as its number",
       {.lines = 1, .pixels = 1, .cellType = "SHORT", .setNull = true, .null = -1},
       rawOf<int16_t>({-1}), {-1}, false},
      {"UNSIGNED_SHORT with a null it cannot hold: no cell is null",
       {.lines = 1, .pixels = 2, .cellType = "UNSIGNED_SHORT", .setNull = true, .null = -1, .realScale = 2},
       rawOf<uint16_t>({0, 65535}), {0, 131070}, false},
      {"UNSIGNED_SHORT_COMPLEX zero with a null it cannot hold",
       {.lines = 1, .pixels = 1, .cellType = "UNSIGNED_SHORT_COMPLEX", .setNull = true, .null = -1},
       rawOf<uint16_t>({0, 0}), {0}, false},
      {"INT with a fractional null: the null as stored",
       {.lines = 1, .pixels = 2, .cellType = "INT", .setNull = true, .null = -9999.9, .realScale = 3},
       rawOf<int32_t>({-9999, -10000}), {static_cast<float>(-9999.9), -30000}, false},
      {"FLOAT_COMPLEX power and amplitude",
       {.lines = 1, .pixels = 1, .cellType = "FLOAT_COMPLEX"},
       rawOf<float>({3, 4}), {25}, false},
      {"FLOAT_COMPLEX amplitude",
       {.lines = 1, .pixels = 1, .cellType = "FLOAT_COMPLEX", .msbf = true},
       rawOf<float>({3, 4}, true), {5}, true},
      {"FLOAT_COMPLEX scaled",
       {.lines = 1, .pixels = 1, .cellType = "FLOAT_COMPLEX", .realScale = 2, .imaginaryScale = 1},
       rawOf<float>({3, 4}), {52}, false},
      {"FLOAT_COMPLEX scaled amplitude",
       {.lines = 1, .pixels = 1, .cellType = "FLOAT_COMPLEX", .realScale = 2, .imaginaryScale = 1},
       rawOf<float>({3, 4}), {static_cast<float>(std::sqrt(52.0))}, true},
      {"FLOAT_COMPLEX both NaN with NaN null",
       {.lines = 1, .pixels = 2, .cellType = "FLOAT_COMPLEX", .setNull = true, .null = std::nan("")},
       rawOf<float>({kNaN, kNaN, kNaN, 2}), {kNaN, kNaN}, false},
      {"FLOAT_COMPLEX both null",
       {.lines = 1, .pixels = 2, .cellType = "FLOAT_COMPLEX", .setNull = true, .null = kNull},
       rawOf<float>({kNull, kNull, kNull, 0}), {kNull, kNull * kNull}, false},
      {"FLOAT_COMPLEX parts that are not finite become the null value",
       {.lines = 1, .pixels = 2, .cellType = "FLOAT_COMPLEX", .setNull = true, .null = -9999.9},
       rawOf<float>({kNaN, kInf, kNaN, 2}),
       {static_cast<float>(-9999.9),
        static_cast<float>(static_cast<double>(static_cast<float>(-9999.9)) * static_cast<float>(-9999.9) + 4)},
       false},
      {"SHORT_COMPLEX",
       {.lines = 1, .pixels = 1, .cellType = "SHORT_COMPLEX", .msbf = true},
       rawOf<int16_t>({-6, 8}, true), {10}, true},
      {"DOUBLE infinity",
       {.lines = 1, .pixels = 2, .cellType = "DOUBLE", .setNull = true, .null = 1.5},
       rawOf<double>({std::numeric_limits<double>::infinity(), 0.25}), {1.5f, 0.25f}, false},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    // Every row goes through readRaw with the one name "rt_nulls", so each row writes raw.dat
    // again before it is read.
    const std::vector<float> aOut = readRaw("rt_nulls", r.layout, r.bytes, r.amplitude);
    ASSERT_EQ(aOut.size(), r.expected.size());
    for (size_t i = 0; i < aOut.size(); ++i) EXPECT_TRUE(sameFloat(aOut[i], r.expected[i])) << i << ": " << aOut[i];
  }
}

TEST(RasterTransfer, NullWrittenIsRecognisedWhenReadBack) {
  // A null that float or the integer types cannot hold exactly: what this
  // system writes for a missing value reads back as the null value, with
  // scaling on (where the null test decides).
  struct Row {
    const char* cellType;
    double null;
  };
  // Nulls that float or the integer types cannot hold exactly; -9999.9 is stored as -9999 in an
  // INT and 7.5 as 7 in an UNSIGNED_SHORT, yet each must read back as the float of the null.
  for (const Row r : {Row{"FLOAT", -9999.9}, Row{"DOUBLE", -9999.9}, Row{"INT", -9999.9}, Row{"SHORT", 12345.6},
                      Row{"FLOAT", 0.1}, Row{"UNSIGNED_SHORT", 7.5}}) {
    SCOPED_TRACE(std::string(r.cellType) + " " + std::to_string(r.null));
    // Scale 2 makes a missed null visible: a stored null that was not recognised would read back
    // doubled.
    const Layout aLayout{.lines = 3, .pixels = 3, .cellType = r.cellType, .setNull = true, .null = r.null,
                         .realScale = 2};
    std::string aPath;
    writeLines("rt_nullback", aLayout, {{kNaN, 1, kInf}, {static_cast<float>(r.null), 2, 3}}, &aPath);
    const float aNull = static_cast<float>(r.null);
    // Line 2 was never written: completed with the null value at close.
    for (int aRow : {0, 1, 2}) {
      const std::vector<float> aOut = readLine(aPath, aLayout, aRow, false);
      EXPECT_EQ(aOut[0], aNull) << aRow;
    }
    const std::vector<float> aLine0 = readLine(aPath, aLayout, 0, false);
    // The 1 written comes back scaled to 2, which shows that scaling is on.
    EXPECT_EQ(aLine0[1], 2.0f);
    // The infinity written in column 2 was stored as the null value.
    EXPECT_EQ(aLine0[2], aNull);
  }
}

TEST(RasterTransfer, SequentialLinesReuseTheLineBuffer) {
  std::string aPath;
  const Layout aLayout{.lines = 50, .pixels = 7, .cellType = "UNSIGNED_SHORT", .msbf = true};
  std::vector<std::vector<float>> aLines;
  for (int r = 0; r < 50; ++r) {
    std::vector<float> aLine(7);
    // r*7+c reaches at most 349, well inside UNSIGNED_SHORT, so every value round-trips exactly.
    for (int c = 0; c < 7; ++c) aLine[static_cast<size_t>(c)] = static_cast<float>(r * 7 + c);
    aLines.push_back(aLine);
  }
  writeLines("rt_sequential", aLayout, aLines, &aPath);
  auto aHeader = makeHeader(aLayout);
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_read(aPath, aHeader.get()));
  std::vector<float> aOut(7);
  for (int r = 0; r < 50; ++r) {
    aFile.read_real(aOut.data(), r, 0, -1, false);
    EXPECT_EQ(aOut, aLines[static_cast<size_t>(r)]);
    // After reading row r the line position is r + 1, which is what lets the next sequential read
    // follow on.
    EXPECT_EQ(aFile.getLinePosition(), r + 1);
  }
  aFile.close();
}

TEST(RasterTransfer, BlockByBlockUpdateAsTheModellingRunWrites) {
  // Each block of lines opens the raster for update (the first creates it),
  // writes its lines and closes it; native handles or not, the result is one
  // complete image.
  for (bool aHandles : {false, true}) {
    SCOPED_TRACE(aHandles ? "native handles" : "stream");
    const std::string aPath = testsupport::makeTempDir("rt_blocks") + "/image.dat";
    const Layout aLayout{.lines = 10, .pixels = 6, .cellType = "FLOAT", .msbf = true, .setNull = true, .null = -1};
    auto aHeader = makeHeader(aLayout);
    // With 10 lines and blocks of 4 the blocks are rows 0-3, 4-7 and 8-9; std::min cuts the last
    // block short.
    const int kBlock = 4;
    for (int aFirst = 0; aFirst < aLayout.lines; aFirst += kBlock) {
      // A fresh CRasterFile for each block, so nothing carries over between blocks except the file
      // on disk.
      CRasterFile aFile;
      aFile.setUseNativeHandles(aHandles);
      ASSERT_TRUE(aFile.open_read_write(aPath, aHeader.get()));
      for (int r = aFirst; r < std::min(aFirst + kBlock, aLayout.lines); ++r) {
        std::vector<float> aLine(6);
        for (int c = 0; c < 6; ++c) aLine[static_cast<size_t>(c)] = static_cast<float>(r * 10 + c);
        aFile.write_real(aLine.data(), r);
      }
      aFile.close();
    }
    CRasterFile aFile;
    aFile.setUseNativeHandles(aHandles);
    ASSERT_TRUE(aFile.open_read(aPath, aHeader.get()));
    std::vector<float> aOut(6);
    for (int r = 0; r < aLayout.lines; ++r) {
      aFile.read_real(aOut.data(), r, 0, -1, false);
      for (int c = 0; c < 6; ++c) EXPECT_EQ(aOut[static_cast<size_t>(c)], static_cast<float>(r * 10 + c));
    }
    aFile.close();
    // 10 lines of 6 FLOAT cells at 4 bytes give 240 bytes: the image holds only cell data, and no
    // block added or dropped a line.
    EXPECT_EQ(fileBytes(aPath).size(), 10u * 6 * 4);
  }
}

TEST(RasterTransfer, AnImaginaryScaleFactorAloneTurnsScalingOn) {
  // (3, 4) with factors 1 and 2: 3^2 + 8^2 = 73, its square root with the
  // amplitude flag.
  const Layout aLayout{.lines = 1, .pixels = 1, .cellType = "FLOAT_COMPLEX", .realScale = 1, .imaginaryScale = 2};
  // Without the amplitude flag the power 73 is returned; with it, sqrt(73).
  EXPECT_EQ(readRaw("rt_imag_scale", aLayout, rawOf<float>({3.0f, 4.0f}))[0], 73.0f);
  EXPECT_EQ(readRaw("rt_imag_scale", aLayout, rawOf<float>({3.0f, 4.0f}), true)[0], std::sqrt(73.0f));
}

TEST(RasterTransfer, BitLinesOfEightPixelsAndOneTakeTwoBytes) {
  std::string aPath;
  // No byte order is given; BIT lines are packed most significant bit first regardless.
  const Layout aLayout{.lines = 2, .pixels = 9, .cellType = "BIT"};
  const auto aBytes =
      writeLines("rt_bits_nine", aLayout, {{1, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 0, 0, 1, 0}}, &aPath);
  EXPECT_EQ(aBytes, (std::vector<unsigned char>{0x80, 0x80, 0x41, 0x00}));
  EXPECT_EQ(readLine(aPath, aLayout, 1, false), (std::vector<float>{0, 1, 0, 0, 0, 0, 0, 1, 0}));
}

TEST(RasterTransfer, ScaledValuesWithinTheSmallestNormalOfTheNullAreNull) {
  // Null value 0 and scaling on: 1e-38 lies within 1.1754943508222875e-38 of
  // it, so it reads as the null value, not as 2e-38.
  const Layout aFloat{.lines = 1, .pixels = 2, .cellType = "FLOAT", .setNull = true, .null = 0, .realScale = 2};
  // The 5 beside it reads as 10, so scaling is on and only the cell within the window is treated
  // as null.
  EXPECT_EQ(readRaw("rt_null_window", aFloat, rawOf<float>({1e-38f, 5.0f})), (std::vector<float>{0.0f, 10.0f}));
  const Layout aDouble{.lines = 1, .pixels = 2, .cellType = "DOUBLE", .setNull = true, .null = 0, .realScale = 2};
  // A DOUBLE file uses the same window: 1e-38 counts as the null 0 even though a double can tell
  // them apart.
  EXPECT_EQ(readRaw("rt_null_window", aDouble, rawOf<double>({1e-38, 5.0})), (std::vector<float>{0.0f, 10.0f}));
}

TEST(RasterTransfer, WrittenComplexCellsHaveNoImaginaryPartEvenAfterARead) {
  // The line buffer first holds a line read with imaginary parts 5 and 6;
  // the line written next must not carry them.
  struct Row {
    const char* cellType;
    std::vector<unsigned char> before, after;
  };
  const Row aRows[] = {
      {"FLOAT_COMPLEX", rawOf<float>({1, 5, 2, 6}), rawOf<float>({3, 0, 4, 0})},
      {"DOUBLE_COMPLEX", rawOf<double>({1, 5, 2, 6}), rawOf<double>({3, 0, 4, 0})},
      {"SHORT_COMPLEX", rawOf<int16_t>({1, 5, 2, 6}), rawOf<int16_t>({3, 0, 4, 0})},
  };
  for (const Row& r : aRows) {
    SCOPED_TRACE(r.cellType);
    const std::string aPath = testsupport::makeTempDir("rt_complex_update") + "/image.dat";
    rastertest::writeBytes(aPath, r.before);
    auto aHeader = makeHeader(Layout{.lines = 1, .pixels = 2, .cellType = r.cellType});
    CRasterFile aFile;
    ASSERT_TRUE(aFile.open_read_write(aPath, aHeader.get()));
    std::vector<float> aLine(2);
    // This read leaves the imaginary parts 5 and 6 in the line buffer.
    aFile.read_real(aLine.data(), 0, 0, -1, false);
    aLine = {3.0f, 4.0f};
    aFile.write_real(aLine.data(), 0);
    aFile.close();
    // Expected bytes hold 3 and 4 with imaginary parts 0, so write_real must clear each imaginary
    // part, not keep what the read left.
    EXPECT_EQ(fileBytes(aPath), r.after);
  }
}

TEST(RasterTransfer, ScaledUnsignedBytesAreClampedAtBothEnds) {
  // 200 and 100 with factor -1 give 0 (not -200); with factor 2, 255 and 200.
  const Layout aNegative{.lines = 1, .pixels = 2, .cellType = "UNSIGNED_BYTE", .realScale = -1};
  // Factor -1 turns 200 and 100 into -200 and -100, both clamped up to 0.
  EXPECT_EQ(readRaw("rt_ubyte_clamp", aNegative, {200, 100}), (std::vector<float>{0.0f, 0.0f}));
  const Layout aDouble{.lines = 1, .pixels = 2, .cellType = "UNSIGNED_BYTE", .realScale = 2};
  // 200 * 2 = 400 clamps to 255, while 100 * 2 = 200 fits and stays.
  EXPECT_EQ(readRaw("rt_ubyte_clamp", aDouble, {200, 100}), (std::vector<float>{255.0f, 200.0f}));
}
