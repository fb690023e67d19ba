// Raster files: open forms, geometry limits, record layout, byte order,
// positions, completion at close and the errors of each operation.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "raster_test_support.h"

#include "runtime/orv_log.h"

using namespace rastertest;
using testsupport::raisedBy;

namespace {

// Reaches the descriptor of an open file, to make its close fail.
class ProbeRasterFile : public CRasterFile {
 public:
  // Exposes the descriptor of an open file, so that a test can close it directly and make the
  // object's own close fail.
  int descriptor() const { return mFd; }
};

// A path inside the directory that testsupport::makeTempDir gives for the test's name; the name
// defaults to image.dat.
std::string tempFile(const std::string& theTest, const std::string& theName = "image.dat") {
  return testsupport::makeTempDir(theTest) + "/" + theName;
}

}  // namespace

// Line lengths from 1 to 500000 pixels open. Zero, negative counts and 500001 raise 40001, with
// the path as message, and leave the object closed.
TEST(RasterFileOpen, PixelsPerLineLimits) {
  const std::string aPath = tempFile("rf_limits");
  struct Row {
    int pixels;
    int code;  // 0: opens
  };
  for (const Row r : {Row{500000, 0}, Row{1, 0}, Row{500001, 40001}, Row{0, 40001}, Row{-3, 40001}}) {
    SCOPED_TRACE(r.pixels);
    Layout aLayout;
    aLayout.lines = 1;
    aLayout.pixels = r.pixels;
    auto aHeader = makeHeader(aLayout);
    CRasterFile aFile;
    const auto aRaised = raisedBy([&] { EXPECT_TRUE(aFile.open_write(aPath, aHeader.get())); });
    EXPECT_EQ(aRaised.code, r.code);
    if (r.code == 0) {
      // The header's default cell type takes four bytes, with no prefix or suffix, so a record is
      // 4 x pixels bytes.
      EXPECT_EQ(aFile.getRecordLen(), 4LL * r.pixels);
      aFile.close();
      // The same geometry opens for reading.
      EXPECT_TRUE(aFile.open_read(aPath, aHeader.get()));
      aFile.close();
    } else {
      EXPECT_EQ(aRaised.message, aPath);
      EXPECT_FALSE(aFile.isOpen());
    }
  }
  // A header with zero lines is refused for reading as well as for writing.
  Layout aNoLines;
  aNoLines.lines = 0;
  auto aHeader = makeHeader(aNoLines);
  CRasterFile aFile;
  EXPECT_EQ(raisedBy([&] { aFile.open_write(aPath, aHeader.get()); }).code, 40001);
  EXPECT_EQ(raisedBy([&] { aFile.open_read(aPath, aHeader.get()); }).code, 40001);
}

TEST(RasterFileOpen, RefusedWriteOpenLeavesTheFileAsItWas) {
  const std::string aPath = tempFile("rf_refused");
  testsupport::writeFile(aPath, "earlier content");
  // Each layout is refused for its own reason: no lines, too many pixels, an unknown cell type, or
  // a negative prefix. Write and update opens both refuse them before the file is truncated or
  // rewritten.
  for (const Layout& aLayout : {Layout{.lines = 0}, Layout{.pixels = 500001}, Layout{.cellType = "COMPLEX64"},
                                Layout{.prefix = -4}}) {
    auto aHeader = makeHeader(aLayout);
    CRasterFile aWrite;
    EXPECT_EQ(raisedBy([&] { aWrite.open_write(aPath, aHeader.get()); }).code, 40001);
    CRasterFile aUpdate;
    EXPECT_EQ(raisedBy([&] { aUpdate.open_read_write(aPath, aHeader.get()); }).code, 40001);
    EXPECT_EQ(testsupport::readFile(aPath), "earlier content");
  }
  // A header offset that cannot be reached: a failed positioning, also
  // before the file is touched.
  {
    auto aHeader = makeHeader(Layout{.headerOffset = -8});
    CRasterFile aWrite;
    // A negative header offset is refused as a positioning failure (40004) rather than as bad
    // geometry, and the earlier content stays.
    EXPECT_EQ(raisedBy([&] { aWrite.open_write(aPath, aHeader.get()); }).code, 40004);
    EXPECT_EQ(testsupport::readFile(aPath), "earlier content");
    CRasterFile aRead;
    EXPECT_EQ(raisedBy([&] { aRead.open_read(aPath, aHeader.get()); }).code, 40004);
  }
  // A refused update open does not create a missing file either.
  const std::string aMissing = aPath + ".new";
  auto aHeader = makeHeader(Layout{.lines = 0});
  CRasterFile aUpdate;
  EXPECT_EQ(raisedBy([&] { aUpdate.open_read_write(aMissing, aHeader.get()); }).code, 40001);
  EXPECT_FALSE(testsupport::exists(aMissing));
  // The count of open raster files is shared by every CRasterFile, so each refused open must leave
  // it at zero.
  EXPECT_EQ(fdfGetOpenRasterFileCount(), 0);
}

TEST(RasterFileOpen, MissingFileForReadingFailsAfterTenAttempts) {
  rastertest::WaitRecorder aClock;
  auto aHeader = makeHeader(Layout{});
  const std::string aPath = tempFile("rf_missing") + ".absent";
  CRasterFile aFile;
  const auto aRaised = raisedBy([&] { aFile.open_read(aPath, aHeader.get()); });
  EXPECT_EQ(aRaised.code, 40002);
  EXPECT_EQ(aRaised.message, aPath);
  // A missing file is retried with ten waits that grow by about 100 each, 5497 in all, before
  // 40002 is raised.
  EXPECT_EQ(aClock.mWaits, (std::vector<long>{100, 200, 300, 400, 500, 600, 700, 799, 899, 999}));
  long aTotal = 0;
  for (long w : aClock.mWaits) aTotal += w;
  EXPECT_EQ(aTotal, 5497);
  EXPECT_FALSE(aFile.isOpen());
  EXPECT_EQ(fdfGetOpenRasterFileCount(), 0);

  // Writing and update fail at once, without waiting.
  aClock.mWaits.clear();
  // A parent directory that does not exist makes write and update opens fail at once with 40002,
  // with no waits recorded.
  const std::string aNoDir = aPath + ".dir/sub/image.dat";
  EXPECT_EQ(raisedBy([&] { aFile.open_write(aNoDir, aHeader.get()); }).code, 40002);
  EXPECT_EQ(raisedBy([&] { aFile.open_read_write(aNoDir, aHeader.get()); }).code, 40002);
  EXPECT_TRUE(aClock.mWaits.empty());
}

// A raster path naming a FIFO (which an open would wait on for a writer or a
// reader) or a directory is refused in every mode with the code of a file
// that cannot be opened, at once: no open waits, no retry is made.
TEST(RasterFileOpen, PathThatIsNotARegularFileIsRefusedAtOnce) {
  auto aHeader = makeHeader(Layout{});
  const std::string aDir = testsupport::makeTempDir("rf_not_regular");
  ASSERT_EQ(::mkfifo((aDir + "/fifo.dat").c_str(), 0644), 0);
  std::filesystem::create_directory(aDir + "/dir.dat");
  struct stat aBefore {};
  ASSERT_EQ(::stat((aDir + "/fifo.dat").c_str(), &aBefore), 0);
  enum EMode { READ, WRITE, READ_WRITE };
  for (const char* aName : {"fifo.dat", "dir.dat"}) {
    for (EMode aMode : {READ, WRITE, READ_WRITE}) {
      SCOPED_TRACE(std::string(aName) + " mode " + std::to_string(aMode));
      const std::string aPath = aDir + "/" + aName;
      // Each open runs inside testsupport::resultInChild and comes back as one number: -2 if it
      // waited, -3 if the message or open state is wrong, otherwise the raised code.
      const long aResult = testsupport::resultInChild([&]() -> long {
        rastertest::WaitRecorder aClock;
        CRasterFile aFile;
        const auto aRaised = raisedBy([&] {
          if (aMode == READ) aFile.open_read(aPath, aHeader.get());
          if (aMode == WRITE) aFile.open_write(aPath, aHeader.get());
          if (aMode == READ_WRITE) aFile.open_read_write(aPath, aHeader.get());
        });
        if (!aClock.mWaits.empty()) return -2;
        if (aRaised.message != aPath || aFile.isOpen()) return -3;
        return aRaised.code;
      });
      EXPECT_EQ(aResult, 40002);
    }
  }
  // The FIFO is left as it was.
  struct stat aAfter {};
  ASSERT_EQ(::stat((aDir + "/fifo.dat").c_str(), &aAfter), 0);
  // The FIFO's mode is compared before and after, so no open may have changed or replaced it.
  EXPECT_EQ(aAfter.st_mode, aBefore.st_mode);
}

TEST(RasterFileOpen, SecondOpenAndCloseOfClosedObjectAreRefused) {
  const std::string aPath = tempFile("rf_twice");
  auto aHeader = makeHeader(Layout{});
  CRasterFile aFile;
  // Closing an object that was never opened raises 40001 with "no file name" in place of a path.
  const auto aRaised = raisedBy([&] { aFile.close(); });
  EXPECT_EQ(aRaised.code, 40001);
  EXPECT_EQ(aRaised.message, "no file name");

  ASSERT_TRUE(aFile.open_write(aPath, aHeader.get()));
  EXPECT_EQ(fdfGetOpenRasterFileCount(), 1);
  // An object that is already open refuses another open in every mode, and the open-file count
  // stays at 1.
  EXPECT_EQ(raisedBy([&] { aFile.open_write(aPath, aHeader.get()); }).code, 40001);
  EXPECT_EQ(raisedBy([&] { aFile.open_read(aPath, aHeader.get()); }).code, 40001);
  EXPECT_EQ(raisedBy([&] { aFile.open_read_write(aPath, aHeader.get()); }).code, 40001);
  aFile.close();
  EXPECT_EQ(fdfGetOpenRasterFileCount(), 0);
  EXPECT_EQ(raisedBy([&] { aFile.close(); }).code, 40001);
}

TEST(RasterFileOpen, HeaderWithoutCellType) {
  const std::string aPath = tempFile("rf_nocell");
  testsupport::writeFile(aPath, std::string(128, '\0'));
  auto aHeader = makeHeader(Layout{.cellType = nullptr});
  CRasterFile aFile;
  bool aResult = true;
  // With no cell type, a read open returns false without raising, while a write open raises 40001.
  // Neither touches the 128 bytes already on disk.
  EXPECT_EQ(raisedBy([&] { aResult = aFile.open_read(aPath, aHeader.get()); }).code, 0);
  EXPECT_FALSE(aResult);
  EXPECT_FALSE(aFile.isOpen());
  EXPECT_EQ(raisedBy([&] { aFile.open_write(aPath, aHeader.get()); }).code, 40001);
  EXPECT_EQ(testsupport::readFile(aPath), std::string(128, '\0'));

  CRasterFileParam aParam;
  EXPECT_FALSE(aParam.init("", aHeader.get()));
}

// Unset header entries take their defaults: units 9 (NUMBER), offset 0, null 0, little-endian and
// unit scale factors. The cell type FLOAT2 is read as code 8.
TEST(RasterFileOpen, ParametersFromTheHeaderAndItsDefaults) {
  auto aHeader = makeHeader(Layout{.lines = 3, .pixels = 5, .cellType = "FLOAT2"});
  CRasterFileParam aParam;
  ASSERT_TRUE(aParam.init("a.dat", aHeader.get()));
  EXPECT_EQ(aParam.mFileName, "a.dat");
  EXPECT_EQ(aParam.mNrOfLinesPerImage, 3);
  EXPECT_EQ(aParam.mNrOfPixelsPerLine, 5);
  EXPECT_EQ(aParam.mCellType, 8);
  EXPECT_EQ(aParam.mDataUnits, 9);
  EXPECT_EQ(aParam.mHeaderOffset, 0);
  EXPECT_EQ(aParam.mNullCellValue, 0.0);
  EXPECT_FALSE(aParam.mBigEndian);
  EXPECT_EQ(aParam.mRealScaleFactor, 1.0);
  EXPECT_EQ(aParam.mImaginaryScaleFactor, 1.0);

  auto aFull = makeHeader(Layout{.msbf = true, .setNull = true, .null = -9999, .headerOffset = 7, .prefix = 2,
                                 .suffix = 3, .realScale = 2.5});
  (*aFull)["RasterInfo.DataUnits"].setString(0, 0, "DISPLACEMENT MM");
  (*aFull)["RasterInfo.FooterLen"].setInteger(0, 0, 11);
  ASSERT_TRUE(aParam.init("b.dat", aFull.get()));
  EXPECT_EQ(aParam.mDataUnits, 36);
  EXPECT_EQ(aParam.mHeaderOffset, 7);
  EXPECT_EQ(aParam.mRowPrefix, 2);
  EXPECT_EQ(aParam.mRowSuffix, 3);
  EXPECT_EQ(aParam.mFooterLen, 11);
  EXPECT_EQ(aParam.mNullCellValue, -9999);
  EXPECT_TRUE(aParam.mBigEndian);
  EXPECT_EQ(aParam.mRealScaleFactor, 2.5);
}

TEST(RasterFileOpen, HeaderReadFromTheDescriptionBesideTheFile) {
  const std::string aPath = tempFile("rf_sml");
  auto aHeader = makeHeader(Layout{.lines = 2, .pixels = 3, .cellType = "SHORT"});
  ASSERT_TRUE(aHeader->writeXML(aPath + ".sml", true));
  {
    CRasterFile aFile;
    // A null header makes the open read the description written at the path plus ".sml".
    ASSERT_TRUE(aFile.open_write(aPath, nullptr));
    const int16_t aLine[3] = {1, -2, 3};
    aFile.write(0, aLine);
    aFile.write(1, aLine);
    aFile.close();
  }
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_read(aPath, nullptr));
  EXPECT_EQ(aFile.getCellType(), 4);
  EXPECT_EQ(aFile.getNrOfPixelsPerLine(), 3);
  int16_t aBack[3] = {};
  aFile.read(1, 0, -1, aBack);
  EXPECT_EQ(aBack[1], -2);
  aFile.close();
  // Without any description: false, no error.
  EXPECT_FALSE(aFile.open_read(aPath + ".other", nullptr));
}

TEST(RasterFileRecords, LayoutWithHeaderPrefixAndSuffix) {
  const std::string aPath = tempFile("rf_layout");
  auto aHeader = makeHeader(Layout{.lines = 3, .pixels = 2, .cellType = "SHORT", .msbf = true, .headerOffset = 5,
                                   .prefix = 3, .suffix = 2});
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_write(aPath, aHeader.get()));
  EXPECT_EQ(aFile.getRecordLen(), 3 + 4 + 2);
  const int16_t aLine0[2] = {0x0102, -2};
  const int16_t aLine2[2] = {0x0A0B, 0x7FFF};
  aFile.write(2, aLine2);
  aFile.write(0, aLine0);
  // The caller's buffer is left as given, although the file is big-endian.
  EXPECT_EQ(aLine0[0], 0x0102);
  EXPECT_EQ(aLine0[1], -2);
  aFile.write(1, aLine0);
  aFile.close();

  const auto aBytes = fileBytes(aPath);
  ASSERT_EQ(aBytes.size(), 5u + 3 * 9);
  // The header area is never written; prefix and suffix bytes are zero.
  const std::vector<unsigned char> kRecord0 = {0, 0, 0, 0x01, 0x02, 0xFF, 0xFE, 0, 0};
  const std::vector<unsigned char> kRecord2 = {0, 0, 0, 0x0A, 0x0B, 0x7F, 0xFF, 0, 0};
  // Records start at byte 5, 14 and 23. 0x0102 is stored big-endian as 01 02, and -2 as FF FE.
  EXPECT_EQ(std::vector<unsigned char>(aBytes.begin() + 5, aBytes.begin() + 14), kRecord0);
  EXPECT_EQ(std::vector<unsigned char>(aBytes.begin() + 14, aBytes.begin() + 23), kRecord0);
  EXPECT_EQ(std::vector<unsigned char>(aBytes.begin() + 23, aBytes.end()), kRecord2);

  // Reading gives machine order back, for any column range.
  ASSERT_TRUE(aFile.open_read(aPath, aHeader.get()));
  EXPECT_TRUE(aFile.isSwapped());
  int16_t aBack[2] = {};
  aFile.read(2, 0, -1, aBack);
  EXPECT_EQ(aBack[0], 0x0A0B);
  EXPECT_EQ(aBack[1], 0x7FFF);
  int16_t aOne = 0;
  // Columns 1 to 1 read one value into a one-value buffer, and it comes out in machine order.
  aFile.read(0, 1, 1, &aOne);
  EXPECT_EQ(aOne, -2);
  aFile.close();
}

TEST(RasterFileRecords, UpdateChangesOnlyThePixelBytes) {
  const std::string aPath = tempFile("rf_update");
  auto aHeader = makeHeader(Layout{.lines = 2, .pixels = 2, .cellType = "FLOAT", .headerOffset = 4, .prefix = 2,
                                   .suffix = 1});
  rastertest::writeBytes(aPath, std::vector<unsigned char>(4 + 2 * 11, 0xAA));
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_read_write(aPath, aHeader.get()));
  const float aLine[2] = {1.5f, -2.0f};
  aFile.write(1, aLine);
  float aBack[2] = {};
  aFile.read(1, 0, -1, aBack);
  EXPECT_EQ(aBack[0], 1.5f);
  aFile.close();
  const auto aBytes = fileBytes(aPath);
  ASSERT_EQ(aBytes.size(), 26u);
  for (size_t i = 0; i < 4 + 11 + 2; ++i) EXPECT_EQ(aBytes[i], 0xAA) << i;
  EXPECT_EQ(valueAt<float>(aBytes, 17, false), 1.5f);
  EXPECT_EQ(valueAt<float>(aBytes, 21, false), -2.0f);
  EXPECT_EQ(aBytes[25], 0xAA);
}

TEST(RasterFileRecords, UpdateOpenCreatesAMissingFile) {
  const std::string aPath = tempFile("rf_create");
  auto aHeader = makeHeader(Layout{.lines = 6, .pixels = 3, .cellType = "INT"});
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_read_write(aPath, aHeader.get()));
  EXPECT_TRUE(testsupport::exists(aPath));
  const int32_t aLine[3] = {7, 8, 9};
  aFile.write(2, aLine);
  aFile.close();
  // No completion in update mode: the file ends after the last line written.
  const auto aBytes = fileBytes(aPath);
  ASSERT_EQ(aBytes.size(), 3u * 12);
  EXPECT_EQ(valueAt<int32_t>(aBytes, 24, false), 7);
  EXPECT_EQ(valueAt<int32_t>(aBytes, 32, false), 9);
}

// The update open gives the owner read and write on the file it opens when
// that file stands at the path itself (an earlier run's read-only output). A
// symbolic link at the path is not followed for that: the file it points to
// keeps its mode and bytes, whether the open then succeeds (root) or not.
TEST(RasterFileOpen, UpdateOpenMakesOnlyTheFileAtThePathWritable) {
  const std::string aDir = testsupport::makeTempDir("rf_update_mode");
  auto aHeader = makeHeader(Layout{.lines = 2, .pixels = 2, .cellType = "FLOAT"});
  const std::string aOwn = aDir + "/own.dat";
  rastertest::writeBytes(aOwn, std::vector<unsigned char>(16, 0x11));
  ASSERT_EQ(::chmod(aOwn.c_str(), 0444), 0);
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_read_write(aOwn, aHeader.get()));
  aFile.close();
  // The read-only file at the path is left readable and writable by its owner, mode 0644.
  EXPECT_EQ(testsupport::standingAt(aOwn).mode, 0644u);

  // The targets are read-only, setuid and group-less modes. The open may fail with 40002 or
  // succeed, but the target's mode and bytes must be unchanged.
  for (const unsigned aMode : {0444u, 04555u, 0604u}) {
    SCOPED_TRACE(aMode);
    const std::string aTarget = aDir + "/outside" + std::to_string(aMode);
    const std::string aLink = aDir + "/link" + std::to_string(aMode) + ".dat";
    rastertest::writeBytes(aTarget, std::vector<unsigned char>(16, 0x22));
    ASSERT_EQ(::chmod(aTarget.c_str(), aMode), 0);
    ASSERT_EQ(::symlink(aTarget.c_str(), aLink.c_str()), 0);
    const testsupport::Standing aBefore = testsupport::standingAt(aTarget);
    CRasterFile aLinked;
    const int aCode = raisedBy([&] {
                        if (aLinked.open_read_write(aLink, aHeader.get())) aLinked.close();
                      }).code;
    EXPECT_TRUE(aCode == 0 || aCode == 40002) << aCode;
    EXPECT_EQ(testsupport::standingAt(aTarget), aBefore);
  }
}

// Bytes 0, 1, 2 and so on are written big-endian. The file must hold each component reversed
// within itself (FLOAT_COMPLEX in groups of 4), while the caller's buffer keeps its order.
TEST(RasterFileRecords, ComponentsAreSwappedOneByOne) {
  struct Row {
    const char* cellType;
    int componentSize;  // bytes reversed together; 1: never swapped
  };
  for (const Row r : {Row{"FLOAT_COMPLEX", 4}, Row{"DOUBLE", 8}, Row{"SHORT_COMPLEX", 2}, Row{"BYTE", 1},
                      Row{"BIT", 1}, Row{"UBYTE_COMPLEX", 1}, Row{"DOUBLE_COMPLEX", 8}}) {
    SCOPED_TRACE(r.cellType);
    const std::string aPath = tempFile("rf_swap");
    auto aHeader = makeHeader(Layout{.lines = 1, .pixels = 16, .cellType = r.cellType, .msbf = true});
    CRasterFile aFile;
    ASSERT_TRUE(aFile.open_write(aPath, aHeader.get()));
    const size_t aSize = static_cast<size_t>(aFile.getRecordLen());
    std::vector<unsigned char> aLine(aSize);
    for (size_t i = 0; i < aSize; ++i) aLine[i] = static_cast<unsigned char>(i);
    const auto aGiven = aLine;
    aFile.write(0, aLine.data());
    aFile.close();
    EXPECT_EQ(aLine, aGiven);
    std::vector<unsigned char> aExpected = aGiven;
    for (size_t i = 0; i < aSize; i += static_cast<size_t>(r.componentSize)) {
      std::reverse(aExpected.begin() + static_cast<long>(i),
                   aExpected.begin() + static_cast<long>(i) + r.componentSize);
    }
    EXPECT_EQ(fileBytes(aPath), aExpected);
  }
}

TEST(RasterFileRecords, PartialReadFillsOnlyTheColumnsAskedFor) {
  const std::string aPath = tempFile("rf_partial");
  auto aHeader = makeHeader(Layout{.lines = 2, .pixels = 10, .cellType = "INT"});
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_write(aPath, aHeader.get()));
  for (int aRow = 0; aRow < 2; ++aRow) {
    int32_t aLine[10];
    for (int i = 0; i < 10; ++i) aLine[i] = aRow * 100 + i;
    aFile.write(aRow, aLine);
  }
  aFile.close();
  ASSERT_TRUE(aFile.open_read(aPath, aHeader.get()));
  struct Row {
    int c0, c1;
  };
  for (const Row r : {Row{0, 3}, Row{0, 0}, Row{4, 9}, Row{2, -1}, Row{9, 9}}) {
    // A last column of -1 stands for column 9, so the count is worked as 10 - c0.
    const int aEnd = r.c1 < 0 ? 9 : r.c1;
    const int aCount = aEnd - r.c0 + 1;
    // Guard values after the requested columns must survive.
    std::vector<int32_t> aDest(static_cast<size_t>(aCount) + 4, -7);
    aFile.read(1, r.c0, r.c1, aDest.data());
    for (int k = 0; k < aCount; ++k) EXPECT_EQ(aDest[static_cast<size_t>(k)], 100 + r.c0 + k);
    for (size_t k = static_cast<size_t>(aCount); k < aDest.size(); ++k) EXPECT_EQ(aDest[k], -7) << r.c0 << "," << r.c1;
  }
  aFile.close();
}

// Line numbers outside 0 to 2 are refused, with 40004 for writing and 40005 for reading.
TEST(RasterFileRecords, RequestsOutsideTheImageAreRefused) {
  const std::string aPath = tempFile("rf_range");
  auto aHeader = makeHeader(Layout{.lines = 3, .pixels = 4, .cellType = "SHORT"});
  int16_t aLine[4] = {1, 2, 3, 4};
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_write(aPath, aHeader.get()));
  for (int aRow : {-1, 3, 1000}) EXPECT_EQ(raisedBy([&] { aFile.write(aRow, aLine); }).code, 40004) << aRow;
  // Reading a file open for writing.
  EXPECT_EQ(raisedBy([&] { aFile.read(0, 0, -1, aLine); }).code, 40005);
  for (int aRow = 0; aRow < 3; ++aRow) aFile.write(aRow, aLine);
  aFile.close();
  // Nothing landed on the last line but its own content.
  const auto aBytes = fileBytes(aPath);
  // Three records of four shorts, 24 bytes, so none of the refused writes reached the file.
  ASSERT_EQ(aBytes.size(), 24u);

  ASSERT_TRUE(aFile.open_read(aPath, aHeader.get()));
  int16_t aBack[8] = {};
  for (int aRow : {-1, 3}) EXPECT_EQ(raisedBy([&] { aFile.read(aRow, 0, -1, aBack); }).code, 40005) << aRow;
  // A column before the first, one past the last (3), and a first column after the last column are
  // all refused.
  EXPECT_EQ(raisedBy([&] { aFile.read(0, -1, 2, aBack); }).code, 40005);
  EXPECT_EQ(raisedBy([&] { aFile.read(0, 0, 4, aBack); }).code, 40005);
  EXPECT_EQ(raisedBy([&] { aFile.read(0, 3, 2, aBack); }).code, 40005);
  // Writing a file open for reading.
  EXPECT_EQ(raisedBy([&] { aFile.write(0, aLine); }).code, 40004);
  aFile.close();
  // After close, reads still raise 40005 and writes 40004, the same codes as for a wrong mode.
  EXPECT_EQ(raisedBy([&] { aFile.read(0, 0, -1, aBack); }).code, 40005);
  EXPECT_EQ(raisedBy([&] { aFile.write(0, aLine); }).code, 40004);
}

TEST(RasterFileRecords, ShortFileReadIsAnError) {
  const std::string aPath = tempFile("rf_short");
  testsupport::writeFile(aPath, std::string(10, 'x'));
  auto aHeader = makeHeader(Layout{.lines = 2, .pixels = 2, .cellType = "FLOAT"});
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_read(aPath, aHeader.get()));
  float aBack[2];
  EXPECT_EQ(raisedBy([&] { aFile.read(0, 0, -1, aBack); }).code, 0);
  EXPECT_EQ(raisedBy([&] { aFile.read(1, 0, -1, aBack); }).code, 40005);
  aFile.close();
}

// The size a file needs for every line to be read: the reader itself is the
// reference (every line reads from a file of that size, the last line fails
// one byte short), and the sizes are worked out by hand.
TEST(RasterFileParam, DataFileSizeIsWhatReadingEveryLineNeeds) {
  struct Row {
    Layout layout;
    int64_t size;
  };
  const Row kRows[] = {
      {Layout{.lines = 3, .pixels = 4, .cellType = "FLOAT"}, 48},
      // 7 + 2 records of 2 + 16 + 3, then the last one's prefix and pixels.
      {Layout{.lines = 3, .pixels = 4, .cellType = "FLOAT", .headerOffset = 7, .prefix = 2, .suffix = 3}, 67},
      // 10 pixels pack into 2 bytes a line.
      {Layout{.lines = 5, .pixels = 10, .cellType = "BIT", .suffix = 1}, 14},
      {Layout{.lines = 2, .pixels = 3, .cellType = "SHORT_COMPLEX", .headerOffset = 1}, 25},
  };
  const std::string aPath = tempFile("rf_data_size");
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.layout.cellType + std::string(" ") + std::to_string(r.size));
    auto aHeader = makeHeader(r.layout);
    CRasterFileParam aParam;
    ASSERT_TRUE(aParam.init(aPath, aHeader.get()));
    EXPECT_EQ(aParam.dataFileSize(), r.size);
    // The file is written at exactly the computed size and one byte short. All lines but the last
    // read either way; the last reads only from the full size.
    for (const int64_t aSize : {r.size, r.size - 1}) {
      testsupport::writeFile(aPath, std::string(static_cast<size_t>(aSize), '\0'));
      CRasterFile aFile;
      ASSERT_TRUE(aFile.open_read(aPath, aHeader.get()));
      std::vector<unsigned char> aLine(static_cast<size_t>(aFile.getRecordLen()));
      for (int j = 0; j + 1 < r.layout.lines; ++j) aFile.read(j, 0, -1, aLine.data());
      EXPECT_EQ(raisedBy([&] { aFile.read(r.layout.lines - 1, 0, -1, aLine.data()); }).code,
                aSize == r.size ? 0 : 40005);
      aFile.close();
    }
  }
}

// A header offset beyond 32 bits (data behind a sparse gap of 4 GiB) is
// taken whole: the lines are read from the bytes the test put at their
// places, not from a cut offset.
TEST(RasterFileRecords, HeaderOffsetBeyond32BitsIsReadAtItsPlace) {
  // 2^32 + 3, an offset that needs more than 32 bits.
  const int64_t kOffset = (int64_t{1} << 32) + 3;
  const int64_t kPrefix = 5, kSuffix = 2;
  const std::string aPath = tempFile("rf_wide_offset");
  auto aHeader = makeHeader(Layout{.lines = 2, .pixels = 3, .cellType = "FLOAT", .headerOffset = kOffset,
                                   .prefix = kPrefix, .suffix = kSuffix});
  const float kLines[2][3] = {{1.5f, -2.25f, 3.0f}, {4.5f, 5.75f, -6.0f}};
  // 5 prefix bytes, 3 floats of 4 bytes and 2 suffix bytes, 19 bytes a record.
  const int64_t kRecord = kPrefix + 3 * 4 + kSuffix;
  {
    std::fstream aOut(aPath, std::ios::binary | std::ios::out | std::ios::trunc);
    ASSERT_TRUE(aOut.good());
  }
  // The file is extended to the full size first, leaving the gap before the data unwritten, and
  // only then are the two lines placed.
  std::filesystem::resize_file(aPath, static_cast<uintmax_t>(kOffset + 2 * kRecord));
  {
    std::fstream aOut(aPath, std::ios::binary | std::ios::in | std::ios::out);
    for (int aLine = 0; aLine < 2; ++aLine) {
      aOut.seekp(kOffset + aLine * kRecord + kPrefix);
      aOut.write(reinterpret_cast<const char*>(kLines[aLine]), sizeof kLines[aLine]);
    }
    ASSERT_TRUE(aOut.good());
  }
  CRasterFileParam aParam;
  ASSERT_TRUE(aParam.init(aPath, aHeader.get()));
  EXPECT_EQ(aParam.mHeaderOffset, kOffset);
  // Header offset, one full record, then the last record's prefix and pixels, with no suffix.
  EXPECT_EQ(aParam.dataFileSize(), kOffset + kRecord + kPrefix + 3 * 4);
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_read(aPath, aHeader.get()));
  for (int aLine = 1; aLine >= 0; --aLine) {
    float aBack[3] = {};
    aFile.read_real(aBack, aLine, 0, -1, false);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(aBack[c], kLines[aLine][c]) << aLine << " " << c;
  }
  aFile.close();
  std::filesystem::remove(aPath);
}

// A file holds at least one row suffix: the last record's suffix is never
// read, but a suffix longer than the whole file cannot lie inside it.
TEST(RasterFileParam, DataFileSizeHoldsAtLeastOneRowSuffix) {
  // Four floats give 16 bytes a line, and only the suffix varies.
  auto aSize = [](int theLines, int64_t theSuffix) {
    CRasterFileParam p;
    p.mNrOfLinesPerImage = theLines;
    p.mNrOfPixelsPerLine = 4;
    p.mCellType = 7;  // FLOAT: 16 bytes a line
    p.mRowSuffix = theSuffix;
    return p.dataFileSize();
  };
  const int64_t k2G = int64_t{1} << 31;
  // With one line the suffix is not counted unless it is longer than the line: a suffix of 3 gives
  // 16, a suffix of 17 gives 17.
  EXPECT_EQ(aSize(1, 3), 16);
  EXPECT_EQ(aSize(1, 16), 16);
  EXPECT_EQ(aSize(1, 17), 17);
  EXPECT_EQ(aSize(1, k2G), k2G);
  // Two full records of 16 + 2^31, then the last line's 16 bytes.
  EXPECT_EQ(aSize(3, k2G), 2 * (16 + k2G) + 16);
}

TEST(RasterFileParam, DataFileSizeOfRefusedAndHugeGeometries) {
  auto aParam = [](int theLines, int thePixels, int theCellType, int64_t thePrefix) {
    CRasterFileParam p;
    p.mNrOfLinesPerImage = theLines;
    p.mNrOfPixelsPerLine = thePixels;
    p.mCellType = theCellType;
    p.mRowPrefix = thePrefix;
    return p.dataFileSize();
  };
  const int kFloat = 7;
  // Geometries an open refuses have no size.
  EXPECT_EQ(aParam(0, 4, kFloat, 0), -1);
  EXPECT_EQ(aParam(3, 0, kFloat, 0), -1);
  EXPECT_EQ(aParam(3, 500001, kFloat, 0), -1);
  EXPECT_EQ(aParam(3, 4, -1, 0), -1);
  EXPECT_EQ(aParam(3, 4, 15, 0), -1);
  EXPECT_EQ(aParam(3, 4, kFloat, -1), -1);
  // The largest geometry in 64 bits: (2^31 - 1) lines of 500000 floats.
  EXPECT_EQ(aParam(2147483647, 500000, kFloat, 0), 4294967294000000LL);
  EXPECT_EQ(aParam(2147483647, 1, kFloat, 0), 8589934588LL);
  // Beyond 64 bits: the largest size there is.
  EXPECT_EQ(aParam(2147483647, 4, kFloat, INT64_MAX / 4), INT64_MAX);
  EXPECT_EQ(aParam(1, 4, kFloat, INT64_MAX - 2), INT64_MAX);
}

TEST(RasterFileRecords, PositionsFollowTheTransfers) {
  const std::string aPath = tempFile("rf_positions");
  auto aHeader = makeHeader(Layout{.lines = 5, .pixels = 2, .cellType = "BYTE"});
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_write(aPath, aHeader.get()));
  const char aLine[2] = {1, 2};
  aFile.write(0, aLine);
  aFile.write(1, aLine);
  EXPECT_EQ(aFile.getLinePosition(), 2);
  EXPECT_EQ(aFile.getMaxLineWritten(), 2);
  aFile.write(0, aLine);
  EXPECT_EQ(aFile.getLinePosition(), 1);
  EXPECT_EQ(aFile.getMaxLineWritten(), 2);
  EXPECT_TRUE(aFile.seekLinePosition(4, true));
  EXPECT_EQ(aFile.getLinePosition(), 4);
  EXPECT_TRUE(aFile.seekRelative(0));
  aFile.close();
  // Close resets the position to 0 and clears the file name.
  EXPECT_EQ(aFile.getLinePosition(), 0);
  EXPECT_EQ(aFile.getFileName(), "");
}

TEST(RasterFileClose, MissingLinesAreWrittenAsTheNullValue) {
  struct Row {
    const char* cellType;
    bool msbf;
    double null;
  };
  for (const Row r : {Row{"FLOAT", false, -9999.0}, Row{"FLOAT", true, 1.5}, Row{"INT", false, -1},
                      Row{"DOUBLE", true, -9999.9}}) {
    SCOPED_TRACE(r.cellType);
    const std::string aDir = testsupport::makeTempDir("rf_complete");
    const std::string aPath = aDir + "/image.dat";
    const std::string aTrace = desctest::traceToFile("rf_complete_trace", ORV_TRACE_ACTIVE);
    auto aHeader = makeHeader(Layout{.lines = 5, .pixels = 3, .cellType = r.cellType, .msbf = r.msbf,
                                     .setNull = true, .null = r.null});
    CRasterFile aFile;
    ASSERT_TRUE(aFile.open_write(aPath, aHeader.get()));
    const float aLine[3] = {4, 5, 6};
    aFile.write_real(aLine, 0);
    aFile.write_real(aLine, 1);
    aFile.close();
    // The warning counts the 3 filled lines and names the path; the two blanks before "were" are
    // part of the expected text.
    EXPECT_NE(desctest::traceText(aTrace).find("WARNING some lines set to null value  were put on file : 3 in file : " +
                                               aPath),
              std::string::npos);
    fdfGetTraceStream().close();
    const auto aBytes = fileBytes(aPath);
    const size_t aCell = static_cast<size_t>(aFile.getBytesPerPixel());
    ASSERT_EQ(aBytes.size(), aCell * 15);
    for (size_t i = 0; i < 15; ++i) {
      // Cells 0 to 5 are 4, 5, 6 twice; cells 6 to 14 are the null. For FLOAT the null is compared
      // rounded to float, so -9999.9 is checked as stored.
      const double aExpected = i < 6 ? 4.0 + static_cast<double>(i % 3) : r.null;
      double aStored = 0;
      if (std::string(r.cellType) == "FLOAT") aStored = valueAt<float>(aBytes, i * aCell, r.msbf);
      if (std::string(r.cellType) == "INT") aStored = valueAt<int32_t>(aBytes, i * aCell, r.msbf);
      if (std::string(r.cellType) == "DOUBLE") aStored = valueAt<double>(aBytes, i * aCell, r.msbf);
      EXPECT_EQ(aStored, r.cellType == std::string("FLOAT") ? static_cast<float>(aExpected) : aExpected) << i;
    }
  }
}

TEST(RasterFileClose, CompleteFileGetsNoWarning) {
  const std::string aPath = tempFile("rf_nowarning");
  const std::string aTrace = desctest::traceToFile("rf_nowarning_trace", ORV_TRACE_ACTIVE);
  auto aHeader = makeHeader(Layout{.lines = 2, .pixels = 2});
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_write(aPath, aHeader.get()));
  const float aLine[2] = {1, 2};
  // Lines written in reverse order still cover every line, so close adds nothing and traces no
  // warning.
  aFile.write_real(aLine, 1);
  aFile.write_real(aLine, 0);
  aFile.close();
  EXPECT_EQ(desctest::traceText(aTrace).find("WARNING"), std::string::npos);
  fdfGetTraceStream().close();
}

TEST(RasterFileClose, DestructorCompletesAnOpenWriteFile) {
  const std::string aPath = tempFile("rf_destructor");
  auto aHeader = makeHeader(Layout{.lines = 3, .pixels = 2, .setNull = true, .null = 7});
  {
    // The file is deleted through a CCoreRasterFile pointer, so completion has to happen in the
    // destructor, reached through the base.
    CCoreRasterFile* aFile = new CRasterFile;
    ASSERT_TRUE(aFile->open_write(aPath, aHeader.get()));
    EXPECT_EQ(fdfGetOpenRasterFileCount(), 1);
    delete aFile;
  }
  EXPECT_EQ(fdfGetOpenRasterFileCount(), 0);
  const auto aBytes = fileBytes(aPath);
  // Three lines of two floats make 24 bytes, and the last cell, at byte 20, holds the null 7.
  ASSERT_EQ(aBytes.size(), 24u);
  EXPECT_EQ(valueAt<float>(aBytes, 20, false), 7.0f);
}

TEST(RasterFileClose, FailedCloseIsAnError) {
  const std::string aPath = tempFile("rf_badclose");
  auto aHeader = makeHeader(Layout{.lines = 1, .pixels = 2});
  ProbeRasterFile aFile;
  ASSERT_TRUE(aFile.open_read_write(aPath, aHeader.get()));
  // The descriptor goes away behind the object's back: its close fails.
  ASSERT_EQ(::close(aFile.descriptor()), 0);
  // The close fails with 40004 and the path, yet the object is closed and the open-file count is
  // back to zero.
  const auto aRaised = raisedBy([&] { aFile.close(); });
  EXPECT_EQ(aRaised.code, 40004);
  EXPECT_EQ(aRaised.message, aPath);
  EXPECT_FALSE(aFile.isOpen());
  EXPECT_EQ(fdfGetOpenRasterFileCount(), 0);
}

TEST(RasterFileClose, FailedCloseTracesTheFileAndTheErrorNumber) {
  const std::string aPath = tempFile("rf_badclose_trace");
  auto aHeader = makeHeader(Layout{.lines = 1, .pixels = 2});
  ProbeRasterFile aFile;
  ASSERT_TRUE(aFile.open_read_write(aPath, aHeader.get()));
  // The trace is opened first, so that it does not take over the number of
  // the descriptor closed behind the object's back.
  const std::string aTrace = desctest::traceToFile("rf_badclose_trace_out", ORV_TRACE_ACTIVE);
  ASSERT_EQ(::close(aFile.descriptor()), 0);
  EXPECT_EQ(raisedBy([&] { aFile.close(); }).code, 40004);
  const std::string aText = desctest::traceText(aTrace);
  fdfGetTraceStream().close();
  // Two blanks before the error number (EBADF).
  EXPECT_NE(aText.find("Error: closing the raster file " + aPath + "  errno = " + std::to_string(EBADF)),
            std::string::npos)
      << aText;
}

TEST(RasterFileClose, FullDiskIsAWriteError) {
  // /dev/full takes the open but rejects every write, so the test is skipped where it does not
  // exist.
  if (!testsupport::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto aHeader = makeHeader(Layout{.lines = 2, .pixels = 1024});
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_write("/dev/full", aHeader.get()));
  std::vector<float> aLine(1024, 1.0f);
  // A write that is refused by the device raises 40004.
  EXPECT_EQ(raisedBy([&] { aFile.write_real(aLine.data(), 0); }).code, 40004);
  // Completing the missing lines at close fails the same way.
  EXPECT_EQ(raisedBy([&] { aFile.close(); }).code, 40004);
}

TEST(RasterFileRecords, OffsetsBeyondFourGigabytes) {
  const std::string aPath = tempFile("rf_large");
  // 2 MB records: line 2100 starts beyond 4 GiB (a sparse file).
  auto aHeader = makeHeader(Layout{.lines = 2200, .pixels = 500000});
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_read_write(aPath, aHeader.get()));
  std::vector<float> aLine(500000);
  for (size_t i = 0; i < aLine.size(); ++i) aLine[i] = static_cast<float>(i);
  aFile.write_real(aLine.data(), 2100);
  std::vector<float> aBack(3);
  // From column 499997 with -1, the last three values of the line are read.
  aFile.read_real(aBack.data(), 2100, 499997, -1, false);
  EXPECT_EQ(aBack, (std::vector<float>{499997, 499998, 499999}));
  aFile.close();
  EXPECT_EQ(std::filesystem::file_size(aPath), 2101ull * 2000000ull);
  std::filesystem::remove(aPath);
}

TEST(RasterFileDump, PrintInfoShowsTheState) {
  const std::string aPath = tempFile("rf_dump");
  const std::string aTrace = desctest::traceToFile("rf_dump_trace", ORV_TRACE_ACTIVE);
  auto aHeader = makeHeader(Layout{.lines = 2, .pixels = 3, .cellType = "SHORT", .msbf = true});
  (*aHeader)["RasterInfo.DataUnits"].setString(0, 0, "DISPLACEMENT MM");
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_write(aPath, aHeader.get()));
  aFile.print_info("LABEL ");
  aFile.close();
  aFile.print_info("AFTER ");
  const std::string aText = desctest::traceText(aTrace);
  fdfGetTraceStream().close();
  // The dump is checked line by line: three shorts make a 6-byte record, and big-endian shorts
  // report "Swap DATA". A dump after close reports only the closed state.
  for (const char* aLine : {"LABEL - RASTER FILE IN WRITE MODE **********************", " CellType       = SHORT",
                            " mDataUnits     = DISPLACEMENT MM", " mRecordLen     = 6", " Swap DATA",
                            " NrOfLinesPerImage   = 2", "AFTER - RASTER FILE CLOSE"}) {
    EXPECT_NE(aText.find(aLine), std::string::npos) << aLine;
  }
}

TEST(RasterFileRecords, LinePastTheLastIsRefusedEvenWhenTheFileGoesOn) {
  // Two lines of FLOAT and one more record's worth of bytes after them: the
  // bytes are there, but line 2 is not a line of the image.
  const std::string aPath = tempFile("rf_trailing");
  std::vector<unsigned char> aBytes;
  for (float v : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f}) {
    const auto b = bytesOf(v, false);
    aBytes.insert(aBytes.end(), b.begin(), b.end());
  }
  writeBytes(aPath, aBytes);
  auto aHeader = makeHeader(Layout{.lines = 2, .pixels = 2, .cellType = "FLOAT"});
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_read(aPath, aHeader.get()));
  float aBack[2] = {-7.f, -7.f};
  // The refused reads leave the buffer's guard values untouched.
  EXPECT_EQ(raisedBy([&] { aFile.read(2, 0, -1, aBack); }).code, 40005);
  EXPECT_EQ(raisedBy([&] { aFile.read(2, 1, 1, aBack); }).code, 40005);
  EXPECT_EQ(aBack[0], -7.f);
  EXPECT_EQ(aBack[1], -7.f);
  // The last line itself reads.
  aFile.read(1, 0, -1, aBack);
  EXPECT_EQ(aBack[0], 3.f);
  EXPECT_EQ(aBack[1], 4.f);
  aFile.close();
}

TEST(RasterFileDump, BigEndianFilesOfOneByteComponentsAreNotSwapped) {
  struct Row {
    const char* cellType;
    const char* dumpLine;
  };
  // One-byte components are reported as "Normal DATA" even in a big-endian file, while
  // SHORT_COMPLEX is swapped.
  for (const Row r :
       {Row{"BYTE", " Normal DATA"}, Row{"UBYTE_COMPLEX", " Normal DATA"}, Row{"BYTE_COMPLEX", " Normal DATA"},
        Row{"BIT", " Normal DATA"}, Row{"SHORT_COMPLEX", " Swap DATA"}}) {
    SCOPED_TRACE(r.cellType);
    const std::string aTrace = desctest::traceToFile(std::string("rf_swap_dump_") + r.cellType, ORV_TRACE_ACTIVE);
    auto aHeader = makeHeader(Layout{.lines = 1, .pixels = 2, .cellType = r.cellType, .msbf = true});
    CRasterFile aFile;
    ASSERT_TRUE(aFile.open_write(tempFile("rf_swap_dump"), aHeader.get()));
    aFile.print_info("S ");
    aFile.close();
    const std::string aText = desctest::traceText(aTrace);
    fdfGetTraceStream().close();
    EXPECT_NE(aText.find(r.dumpLine), std::string::npos);
  }
}

TEST(RasterFileRecords, ReadsMoveThePositionsAsWritesDo) {
  const std::string aPath = tempFile("rf_read_positions");
  // Eight bytes hold four lines of two bytes each.
  testsupport::writeFile(aPath, std::string(8, 'x'));
  auto aHeader = makeHeader(Layout{.lines = 4, .pixels = 2, .cellType = "BYTE"});
  CRasterFile aFile;
  ASSERT_TRUE(aFile.open_read(aPath, aHeader.get()));
  char aLine[2];
  aFile.read(0, 0, -1, aLine);
  aFile.read(1, 0, -1, aLine);
  aFile.read(2, 0, -1, aLine);
  EXPECT_EQ(aFile.getLinePosition(), 3);
  EXPECT_EQ(aFile.getMaxLineWritten(), 3);
  aFile.read(0, 0, -1, aLine);
  EXPECT_EQ(aFile.getLinePosition(), 1);
  EXPECT_EQ(aFile.getMaxLineWritten(), 3);
  aFile.close();
}
