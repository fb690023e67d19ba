// The checks a run and a classification make before they create any output:
// input rasters that hold fewer bytes than their headers claim, outputs that
// would be written over an input and two outputs that would be one file
// (same path, another spelling, a hard or symbolic link, a folder still to
// be made).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"
#include "raster/pool_test_support.h"

using namespace NORV_KALVO;
using testsupport::raisedBy;

namespace {

class KalvoFileChecks : public pooltest::RasterFolderTest {
 protected:
  KalvoFileChecks() : RasterFolderTest("kalvo_file_checks") {}

  // A 3 x 4 float raster whose description is edited by theEdit and whose
  // data file holds theBytes bytes.
  std::string raster(const std::string& theName, int theBytes,
                     const std::function<void(CSectionDataGroup&)>& theEdit = {}) {
    pooltest::RasterSpec aSpec;
    aSpec.mLines = 3;
    aSpec.mPixels = 4;
    const std::string aPath = mDir + "/" + theName;
    pooltest::writeFloatRaster(aPath, aSpec, [](int, int) { return 1.0f; }, theEdit);
    testsupport::writeFile(aPath, std::string(static_cast<std::size_t>(theBytes), 'x'));
    return aPath;
  }
  std::string path(const std::string& theName) const { return mDir + "/" + theName; }
};

}  // namespace

TEST_F(KalvoFileChecks, FirstShortRasterInListOrderIsNamed) {
  auto aLayout = [](CSectionDataGroup& h) {
    h["RasterInfo.HeaderOffset"].setInteger(0, 0, 7);
    h["RasterInfo.RowPrefix"].setInteger(0, 0, 2);
    h["RasterInfo.RowSuffix"].setInteger(0, 0, 3);
  };
  auto aHugeClaim = [](CSectionDataGroup& h) { h["RasterInfo.NrOfLinesPerImage"].setInteger(0, 0, 2147483647); };
  const std::string aExact = raster("exact", 48);
  const std::string aLonger = raster("longer", 60);
  const std::string aShort = raster("short", 47);
  // 7 + 2 records of 21 bytes + 18: the last record's suffix is not needed.
  const std::string aLaidOut = raster("laid_out", 67, aLayout);
  const std::string aLaidOutShort = raster("laid_out_short", 66, aLayout);
  const std::string aHuge = raster("huge", 48, aHugeClaim);
  // No description: left to the reader, which reports it.
  const std::string aBare = path("bare");
  testsupport::writeFile(aBare, "x");
  struct Case {
    std::vector<std::string> paths;
    std::string named;  // empty: nothing raised
  };
  const std::vector<Case> aCases = {
      {{aExact, aLonger, aLaidOut}, ""},
      {{aExact, aBare}, ""},
      {{aExact, aShort}, aShort},
      {{aHuge, aShort}, aHuge},
      {{aLaidOutShort, aHuge}, aLaidOutShort},
      {{aExact, aLaidOut, aShort, aHuge}, aShort},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.named);
    const testsupport::Raised aRaised = raisedBy([&] { checkRasterFileSizes(c.paths, "test"); });
    EXPECT_EQ(aRaised.code, c.named.empty() ? 0 : 40005);
    EXPECT_EQ(aRaised.message, c.named);
  }
}

// A layout that cannot lie inside the file is refused: a negative offset,
// prefix or suffix, and a row suffix longer than the whole file, also on a
// one-line raster, whose only suffix is never read (each output of it would
// hold such a record in memory); a suffix the file could hold passes.
TEST_F(KalvoFileChecks, LayoutOutsideTheFileIsRefused) {
  auto aLayout = [](int theLines, const char* theField, int64_t theValue) {
    return [=](CSectionDataGroup& h) {
      h["RasterInfo.NrOfLinesPerImage"].setInteger(0, 0, theLines);
      h[std::string("RasterInfo.") + theField].setInteger64(0, 0, theValue);
    };
  };
  struct Case {
    std::string name;
    int lines, bytes;
    const char* field;
    int64_t value;
    bool refused;
  };
  const std::vector<Case> aCases = {
      {"suffix_2g", 1, 16, "RowSuffix", int64_t{1} << 31, true},
      {"suffix_4g", 1, 16, "RowSuffix", int64_t{1} << 32, true},
      {"suffix_longer", 1, 16, "RowSuffix", 17, true},
      {"suffix_as_long", 1, 16, "RowSuffix", 16, false},
      {"negative_offset", 3, 48, "HeaderOffset", -1, true},
      {"negative_prefix", 3, 48, "RowPrefix", -1, true},
      {"negative_suffix", 3, 48, "RowSuffix", -1, true},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.name);
    const std::string aPath = raster(c.name, c.bytes, aLayout(c.lines, c.field, c.value));
    const testsupport::Raised aRaised = raisedBy([&] { checkRasterFileSizes({aPath}, "test"); });
    EXPECT_EQ(aRaised.code, c.refused ? 40005 : 0);
    EXPECT_EQ(aRaised.message, c.refused ? aPath : "");
  }
}

TEST_F(KalvoFileChecks, HeadersGivenAreTheOnesChecked) {
  const std::string aShort = raster("short", 47);
  HeaderList aHeaders;
  aHeaders.push_back(newRasterHeaderGroup());
  ASSERT_TRUE(aHeaders.back()->read(aShort, false));
  EXPECT_EQ(raisedBy([&] { checkRasterFileSizes({aShort}, "test", &aHeaders); }).code, 40005);
  // Two lines of 16 bytes fit in 47.
  (*aHeaders.back())["RasterInfo.NrOfLinesPerImage"].setInteger(0, 0, 2);
  EXPECT_EQ(raisedBy([&] { checkRasterFileSizes({aShort}, "test", &aHeaders); }).code, 0);
}

TEST_F(KalvoFileChecks, OutputThatIsAnInputIsRefusedNamingBoth) {
  namespace fs = std::filesystem;
  fs::create_directories(path("in"));
  testsupport::writeFile(path("in/x"), "x");
  testsupport::writeFile(path("in/y"), "y");
  ASSERT_EQ(::link(path("in/x").c_str(), path("hard_x").c_str()), 0);
  fs::create_directory_symlink(path("in"), path("linked"));
  // A link to a folder two levels down: "jump/.." is "deep", not the top.
  fs::create_directories(path("deep/inner"));
  testsupport::writeFile(path("deep/z"), "z");
  fs::create_directory_symlink(path("deep/inner"), path("jump"));
  // Links to files: to an input, to a missing file (relative, absolute,
  // through a second link), and a loop.
  fs::create_symlink(path("in/x"), path("link_x"));
  fs::create_symlink("in/new2", path("dangling_relative"));
  fs::create_symlink(path("in/new3"), path("dangling_absolute"));
  fs::create_symlink("dangling_relative", path("dangling_twice"));
  fs::create_symlink("../NEW/../in/new4", path("in/dangling_through_new"));
  fs::create_symlink("loop_b", path("loop_a"));
  fs::create_symlink("loop_a", path("loop_b"));
  struct Case {
    std::string what;
    std::vector<std::string> outputs, inputs;
    std::string output, input;  // the pair named; empty: nothing raised
  };
  const std::vector<Case> aCases = {
      {"same path", {path("in/z"), path("in/x")}, {path("in/y"), path("in/x")}, path("in/x"), path("in/x")},
      {"another spelling", {path("in/./x")}, {path("in/y"), path("in/x")}, path("in/./x"), path("in/x")},
      {"hard link", {path("hard_x")}, {path("in/x")}, path("hard_x"), path("in/x")},
      {"through a linked folder", {path("linked/y")}, {path("in/x"), path("in/y")}, path("linked/y"), path("in/y")},
      {"missing, through a linked folder",
       {path("linked/new.sml")},
       {path("in/new.sml")},
       path("linked/new.sml"),
       path("in/new.sml")},
      {"missing, with dot-dot", {path("in/sub/../new")}, {path("in/new")}, path("in/sub/../new"), path("in/new")},
      // A folder that does not exist yet, left again by "..": the path names
      // the input once that folder is made.
      {"through a missing folder and dot-dot", {path("in/NEW/../x")}, {path("in/x")}, path("in/NEW/../x"),
       path("in/x")},
      {"through a missing folder, then dot-dot out of a linked folder",
       {path("NEW/../jump/../z")},
       {path("in/x"), path("deep/z")},
       path("NEW/../jump/../z"),
       path("deep/z")},
      {"missing, through a missing folder, then dot-dot out of a linked folder",
       {path("NEW/../jump/../new")},
       {path("deep/new")},
       path("NEW/../jump/../new"),
       path("deep/new")},
      {"a link to an input", {path("link_x")}, {path("in/y"), path("in/x")}, path("link_x"), path("in/x")},
      {"an input named through a link", {path("in/x")}, {path("link_x")}, path("in/x"), path("link_x")},
      // A link whose target is missing: writing through it creates the
      // target.
      {"a relative link to a missing input file",
       {path("dangling_relative")},
       {path("in/new2")},
       path("dangling_relative"),
       path("in/new2")},
      {"an absolute link to a missing input file",
       {path("dangling_absolute")},
       {path("in/new3")},
       path("dangling_absolute"),
       path("in/new3")},
      {"a link to a link to a missing input file",
       {path("dangling_twice")},
       {path("in/new2")},
       path("dangling_twice"),
       path("in/new2")},
      {"a link through a missing folder and dot-dot",
       {path("in/dangling_through_new")},
       {path("in/new4")},
       path("in/dangling_through_new"),
       path("in/new4")},
      {"a link to another missing file", {path("dangling_relative")}, {path("in/new3")}, "", ""},
      {"a link loop", {path("loop_a")}, {path("in/x"), path("loop_b")}, "", ""},
      {"other files", {path("in/z"), path("in/x.sml"), path("linked/z")}, {path("in/x"), path("in/y")}, "", ""},
      {"a missing input is not an existing output", {path("in/x")}, {path("in/x2")}, "", ""},
      {"dot-dot out of a linked folder is not dot-dot of the link", {path("NEW/../jump/../x")}, {path("x")}, "", ""},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.what);
    const testsupport::Raised aRaised = raisedBy([&] { checkOutputsAreNotInputs(c.outputs, c.inputs, "test"); });
    EXPECT_EQ(aRaised.code, c.output.empty() ? 0 : 70000);
    if (!c.output.empty()) {
      EXPECT_EQ(aRaised.message, "output " + c.output + " would overwrite the input " + c.input);
    }
  }
  EXPECT_EQ(testsupport::readFile(path("in/x")), "x");
  // The check makes no folder.
  EXPECT_FALSE(fs::exists(path("NEW")));
  EXPECT_FALSE(fs::exists(path("in/NEW")));
  EXPECT_FALSE(fs::exists(path("in/new2")));
}

TEST_F(KalvoFileChecks, TwoOutputsThatAreOneFileAreRefusedNamingBoth) {
  namespace fs = std::filesystem;
  fs::create_directories(path("out"));
  testsupport::writeFile(path("out/x"), "x");
  ASSERT_EQ(::link(path("out/x").c_str(), path("hard_x").c_str()), 0);
  fs::create_directory_symlink(path("out"), path("linked"));
  // Links to outputs still to be made, as a user may leave them between two
  // runs: the RMSE raster's header pointing at the criterion's.
  fs::create_symlink("Linear_daic.hdr", path("out/Linear_rms.hdr"));
  fs::create_symlink("../new2/y", path("out/into_new"));
  struct Case {
    std::string what;
    std::vector<std::string> outputs;
    std::string later, earlier;  // the pair named; empty: nothing raised
  };
  const std::vector<Case> aCases = {
      {"distinct files", {path("out/x"), path("out/y"), path("out/x.sml"), path("new/x")}, "", ""},
      {"the same missing path",
       {path("out/a"), path("out/y"), path("out/b"), path("out/y")},
       path("out/y"),
       path("out/y")},
      {"the same existing path", {path("out/x"), path("out/a"), path("out/x")}, path("out/x"), path("out/x")},
      {"another spelling", {path("out/y"), path("out/./y")}, path("out/./y"), path("out/y")},
      {"a hard link", {path("out/x"), path("hard_x")}, path("hard_x"), path("out/x")},
      {"through a linked folder", {path("linked/y"), path("out/y")}, path("out/y"), path("linked/y")},
      {"through a missing folder and dot-dot",
       {path("new/y"), path("new/sub/../y")},
       path("new/sub/../y"),
       path("new/y")},
      {"the first pair in list order", {path("a"), path("b"), path("b"), path("a")}, path("b"), path("b")},
      {"a link to another output still to be made",
       {path("out/Linear_rms"), path("out/Linear_rms.hdr"), path("out/Linear_daic"), path("out/Linear_daic.hdr")},
       path("out/Linear_daic.hdr"),
       path("out/Linear_rms.hdr")},
      {"a link into a folder still to be made", {path("out/into_new"), path("new2/y")}, path("new2/y"),
       path("out/into_new")},
      {"links to missing files that are not outputs", {path("out/Linear_rms.hdr"), path("out/into_new")}, "", ""},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.what);
    const testsupport::Raised aRaised = raisedBy([&] { checkOutputsAreDistinct(c.outputs, "test"); });
    EXPECT_EQ(aRaised.code, c.later.empty() ? 0 : 70000);
    if (!c.later.empty()) {
      EXPECT_EQ(aRaised.message, "output " + c.later + " would overwrite the output " + c.earlier);
    }
  }
  EXPECT_EQ(testsupport::readFile(path("out/x")), "x");
  EXPECT_FALSE(fs::exists(path("new")));
  EXPECT_FALSE(fs::exists(path("new2")));
  EXPECT_FALSE(fs::exists(path("out/Linear_daic.hdr")));
}

TEST_F(KalvoFileChecks, FilesOfARaster) {
  EXPECT_EQ(outputRasterFiles("d/r"), (std::vector<std::string>{"d/r", "d/r.sml", "d/r.hdr"}));
  EXPECT_EQ(inputRasterFiles("d/r"), (std::vector<std::string>{"d/r", "d/r.sml", "d/r_hdr", "d/r.hdr"}));
  // The description of an input named after its description file is read
  // from that file's ".sml" form.
  EXPECT_EQ(inputRasterFiles("d/r_hdr"), (std::vector<std::string>{"d/r_hdr", "d/r.sml", "d/r_hdr", "d/r.hdr"}));
  EXPECT_EQ(metaFileFiles("d/m_meta"), (std::vector<std::string>{"d/m_meta", "d/m_meta.hdr"}));
}
