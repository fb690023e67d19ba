// ENVI meta files: the exact meta text, bare and full paths, the "_meta"
// ending, the meta header made from the first raster's ENVI header, missing
// rasters, files that cannot be written, and the reader.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "raster/orv_envi_util.h"
#include "runtime/orv_log.h"
#include "support/raise_capture.h"
#include "test_envi_support.h"
#include "test_map_support.h"

using envitest::rasterHeader;
using maptest::MapTest;
using testsupport::raisedBy;

namespace {

class MetaFile : public MapTest {
 protected:
  // A raster of theLines x thePixels FLOAT cells with both header files.
  std::string raster(const std::string& theName, int theLines = 3, int thePixels = 4) {
    const std::string aPath = path(theName);
    testsupport::writeFile(aPath, std::string(static_cast<size_t>(theLines * thePixels * 4), '\0'));
    auto aGroup = rasterHeader(theLines, thePixels, "FLOAT");
    EXPECT_TRUE(NORV_UTILITY::writeRasterHeader(*aGroup, aPath));
    return aPath;
  }
};

}  // namespace

TEST_F(MetaFile, BareNamesInTheSeriesFolder) {
  const std::string a = raster("a.dat"), b = raster("b.dat");
  ASSERT_TRUE(NORV_UTILITY::generate_meta_file(path("series"), {a, b}));
  EXPECT_EQ(read(path("series_meta")),
            "ENVI META FILE\n"
            "File : a.dat\nBands: 1\nDims : 1-4,1-3\n\n"
            "File : b.dat\nBands: 1\nDims : 1-4,1-3\n\n");
}

TEST_F(MetaFile, FullPathsWhenOneRasterLiesElsewhere) {
  const std::string a = raster("a.dat"), b = raster("other/b.dat", 5, 6);
  ASSERT_TRUE(NORV_UTILITY::generate_meta_file(path("series"), {a, b}));
  EXPECT_EQ(read(path("series_meta")),
            "ENVI META FILE\n"
            "File : " +
                a +
                "\nBands: 1\nDims : 1-4,1-3\n\n"
                "File : " +
                b + "\nBands: 1\nDims : 1-4,1-3\n\n");
}

TEST_F(MetaFile, MetaEndingOnce) {
  const std::string a = raster("a.dat"), b = raster("b.dat");
  for (const char* aName : {"s_meta", "s_META", "s"}) {
    ASSERT_TRUE(NORV_UTILITY::generate_meta_file(path(aName), {a, b})) << aName;
    EXPECT_EQ(NORV_UTILITY::getMetaFileName(path(aName)), path("s_meta"));
  }
  EXPECT_FALSE(testsupport::exists(path("s_meta_meta")));
  EXPECT_FALSE(testsupport::exists(path("s_META_meta")));
}

TEST_F(MetaFile, MetaHeaderFromTheFirstRastersHeader) {
  const std::string a = raster("a.dat"), b = raster("b.dat"), c = raster("c.dat");
  // The first raster's ENVI header is a.hdr (".dat" removed), the meta
  // header is named after the meta file.
  const std::string aFirst = read(path("a.hdr"));
  ASSERT_NE(aFirst.find("bands                     = 1"), std::string::npos);
  ASSERT_TRUE(NORV_UTILITY::generate_meta_file(path("s"), {a, b, c}));
  std::string aExpected;
  size_t aStart = 0;
  while (aStart < aFirst.size()) {
    const size_t aEnd = aFirst.find('\n', aStart);
    std::string aLine = aFirst.substr(aStart, aEnd - aStart);
    while (!aLine.empty() && aLine.back() == ' ') aLine.pop_back();
    while (!aLine.empty() && aLine.front() == ' ') aLine.erase(0, 1);
    if (aLine.rfind("bands", 0) == 0) aLine = "bands = 3";
    if (aLine.rfind("file type", 0) == 0) aLine = "file type = ENVI Meta File";
    if (aLine.rfind("x start", 0) == 0) aLine = "x start = 0";
    if (aLine.rfind("y start", 0) == 0) aLine = "y start = 0";
    aExpected += aLine + "\n";
    aStart = aEnd + 1;
  }
  EXPECT_EQ(read(path("s_meta.hdr")), aExpected);
}

TEST_F(MetaFile, FirstRasterWithoutEnviHeader) {
  const std::string a = raster("a.dat"), b = raster("b.dat");
  std::filesystem::remove(path("a.hdr"));
  ASSERT_TRUE(NORV_UTILITY::generate_meta_file(path("s"), {a, b}));
  EXPECT_EQ(read(path("s_meta.hdr")), "bands = 2\nfile type = ENVI Meta File\n");
}

TEST_F(MetaFile, RefusedLists) {
  const std::string a = raster("a.dat");
  EXPECT_FALSE(NORV_UTILITY::generate_meta_file(path("s"), {a}));
  EXPECT_FALSE(NORV_UTILITY::generate_meta_file(path("s"), {}));
  // No listed raster exists: false, nothing written.
  EXPECT_FALSE(NORV_UTILITY::generate_meta_file(path("s"), {path("x.dat"), path("y.dat")}));
  EXPECT_FALSE(testsupport::exists(path("s_meta")));
  EXPECT_FALSE(testsupport::exists(path("s_meta.hdr")));
}

TEST_F(MetaFile, MissingRastersAreDropped) {
  const std::string a = raster("a.dat"), b = raster("b.dat");
  ASSERT_TRUE(NORV_UTILITY::generate_meta_file(path("s"), {path("gone.dat"), a, path("gone2.dat"), b}));
  EXPECT_EQ(read(path("s_meta")),
            "ENVI META FILE\nFile : a.dat\nBands: 1\nDims : 1-4,1-3\n\nFile : b.dat\nBands: 1\nDims : 1-4,1-3\n\n");
  EXPECT_NE(read(path("s_meta.hdr")).find("bands = 2\n"), std::string::npos);
}

TEST_F(MetaFile, UnwritableMetaFile) {
  const std::string a = raster("a.dat"), b = raster("b.dat");
  EXPECT_FALSE(NORV_UTILITY::generate_meta_file(path("no/such/dir/s"), {a, b}));
}

// Either file of the pair that cannot be written (a folder, the full device
// or a FIFO without a reader in its place) makes the write fail at once,
// naming that file; the other file is written all the same.
TEST_F(MetaFile, FileThatCannotBeWrittenIsNamed) {
  const std::string a = raster("a.dat"), b = raster("b.dat");
  ASSERT_EQ(::mkdir(path("d_meta").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("/dev/full", path("f_meta.hdr").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("p_meta").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(path("q_meta.hdr").c_str(), 0644), 0);
  const std::pair<const char*, const char*> kCases[] = {
      {"d", "d_meta"}, {"f", "f_meta.hdr"}, {"p", "p_meta"}, {"q", "q_meta.hdr"}};
  for (const auto& [aSeries, aUnwritten] : kCases) {
    SCOPED_TRACE(aSeries);
    // In a child ended by an alarm: an open that waits on a FIFO fails the
    // test instead of holding the suite.
    const long aResult = testsupport::resultInChild([&]() -> long {
      std::string aNamed = "none";
      const bool aWritten = NORV_UTILITY::generate_meta_file(path(aSeries), {a, b}, &aNamed);
      return aWritten ? 1 : aNamed == path(aUnwritten) ? 0 : 2;
    });
    EXPECT_EQ(aResult, 0);
    const std::string aOther = std::string(aUnwritten).find(".hdr") == std::string::npos ? path(aSeries) + "_meta.hdr"
                                                                                         : path(aSeries) + "_meta";
    EXPECT_FALSE(read(aOther).empty()) << aOther;
  }
  std::string aNamed = "stale";
  ASSERT_TRUE(NORV_UTILITY::generate_meta_file(path("ok"), {a, b}, &aNamed));
  EXPECT_EQ(aNamed, "");
}

TEST_F(MetaFile, UnreadableFirstDescription) {
  testsupport::writeFile(path("bare1"), "x");
  testsupport::writeFile(path("bare2"), "x");
  const testsupport::Raised aRaised = raisedBy([&] {
    NORV_UTILITY::generate_meta_file(path("s"), {path("bare1"), path("bare2")});
  });
  EXPECT_EQ(aRaised.code, 40012);
  EXPECT_EQ(aRaised.message, path("bare1"));
}

TEST_F(MetaFile, ReadBack) {
  const std::string a = raster("a.dat"), b = raster("b.dat"), c = raster("other/c.dat");
  testsupport::writeFile(path("list_meta"),
                         "ENVI META FILE\r\nFile : a.dat\r\nBands: 1\r\n\r\nFile : missing.dat\r\n"
                         "File : " +
                             c + "\r\nFile : b.dat\n");
  std::vector<std::string> aList = {"stale"};
  ASSERT_TRUE(NORV_UTILITY::read_meta_file(path("list_meta"), aList));
  EXPECT_EQ(aList, (std::vector<std::string>{a, c, b}));

  // A written meta file reads back as its rasters.
  ASSERT_TRUE(NORV_UTILITY::generate_meta_file(path("w"), {b, a}));
  ASSERT_TRUE(NORV_UTILITY::read_meta_file(path("w_meta"), aList));
  EXPECT_EQ(aList, (std::vector<std::string>{b, a}));
}

TEST_F(MetaFile, ReadFailures) {
  openTrace(ORV_TRACE_OFF);
  std::vector<std::string> aList = {"stale"};
  EXPECT_FALSE(NORV_UTILITY::read_meta_file(path("none_meta"), aList));
  EXPECT_NE(traceText().find("Meta file not exist: '" + path("none_meta") + "'"), std::string::npos);
  testsupport::writeFile(path("empty_meta"), "ENVI META FILE\nFile : missing.dat\n");
  EXPECT_FALSE(NORV_UTILITY::read_meta_file(path("empty_meta"), aList));
  EXPECT_TRUE(aList.empty());
  EXPECT_NE(traceText().find("No valid files found in the meta : '" + path("empty_meta") + "'"), std::string::npos);
}

// Every listed file that is gone (deleted, or a link to nothing) is skipped
// with one warning naming it, in the process log and in the trace.
TEST_F(MetaFile, MissingEntriesAreSkippedWithAWarningEach) {
  const std::string a = raster("a.dat");
  ASSERT_EQ(::symlink(path("nowhere.dat").c_str(), path("dangling.dat").c_str()), 0);
  testsupport::writeFile(path("list_meta"), "ENVI META FILE\nFile : gone.dat\nFile : a.dat\nFile : dangling.dat\n");
  openTrace(ORV_TRACE_ACTIVE);
  openLog();
  std::vector<std::string> aList;
  ASSERT_TRUE(NORV_UTILITY::read_meta_file(path("list_meta"), aList));
  EXPECT_EQ(aList, std::vector<std::string>{a});
  for (const std::string& aText : {logText(), traceText()}) {
    EXPECT_NE(aText.find("Warning: file listed in the meta not found, skipped: '" + path("gone.dat") + "'\n"),
              std::string::npos)
        << aText;
    EXPECT_NE(aText.find("Warning: file listed in the meta not found, skipped: '" + path("dangling.dat") + "'\n"),
              std::string::npos)
        << aText;
    EXPECT_EQ(aText.find("skipped: '" + a), std::string::npos) << aText;
  }
}

// A FIFO given as the meta file reads as a list without rasters at once
// (opening it would wait for a writer forever).
TEST_F(MetaFile, FifoIsReadWithoutWaiting) {
  ASSERT_EQ(::mkfifo(path("pipe_meta").c_str(), 0644), 0);
  std::vector<std::string> aList = {"stale"};
  EXPECT_FALSE(NORV_UTILITY::read_meta_file(path("pipe_meta"), aList));
  EXPECT_TRUE(aList.empty());
}
