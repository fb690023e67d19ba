// Output files that cannot be made, and run and output files that are
// FIFOs, on a small generated stack run as the calling application runs it:
// a header, a meta file or its header that cannot be created, written or
// closed ends the run with the error code of an output that cannot be made,
// naming it, never with success; no file of the run waits on a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"
#include "support/raise_capture.h"

namespace fs = std::filesystem;

namespace {

using e2e::setElement;

// The code of an output header or meta file that cannot be made, of an
// output header of the classification's three rasters, and of a parameter
// the run refuses.
constexpr int kOutputNotMade = 40012;
constexpr int kClassHeaderNotWritten = 40011;
constexpr int kBadParameter = 70000;

// What stands where an output goes.
enum class Obstacle { kFolder, kFullDevice };

void placeObstacle(Obstacle theObstacle, const std::string& thePath) {
  fs::create_directories(fs::path(thePath).parent_path());
  fs::remove_all(thePath);
  if (theObstacle == Obstacle::kFolder) {
    fs::create_directory(thePath);
  } else {
    fs::create_symlink("/dev/full", thePath);
  }
}

struct FailureCase {
  std::string what;
  std::string command;  // the command's key between "main_kalvo_" and '#'
  Obstacle obstacle;
  std::string place;  // the file that cannot be written, below the output folder
  std::string named;  // the path the error names, below the output folder
  int code;
};

class OutputFailuresE2E : public e2e::DemoTest {
 protected:
  void SetUp() override { makeDemo("outputs_", 12, 10, 14); }

  std::string parameters(const std::string& theCommand) const {
    return mData + "/kalvo_" + theCommand + "_parameters.xml";
  }
  std::string out(const std::string& theName) const { return mData + "/output/" + theName; }
  std::string processLog() const { return e2e::readFile(mInst->workDir() + "/Process.log"); }
  // The process log's line of an error theCode whose message is thePath.
  static std::string errorLine(int theCode, const std::string& theText, const std::string& thePath) {
    return "[EC: " + std::to_string(theCode) + "][" + theText + "]: [" + thePath + "]";
  }
  // The first input's name: the classified series are named after it.
  std::string firstInputName() const { return fs::path(e2e::inputRasters(mData).front()).filename().string(); }

  // Forgets the working, error and log files of the previous run.
  void freshRunFiles() const {
    for (const auto& aEntry : fs::directory_iterator(mInst->workDir())) fs::remove_all(aEntry.path());
  }
  // The two modelling commands whose metas the classification reads.
  void runModels() {
    ASSERT_EQ(run("main_kalvo_analitical", parameters("analitical")).exitStatus, 0) << errorFile();
    ASSERT_EQ(run("main_kalvo_phenomenological", parameters("phenomenological")).exitStatus, 0) << errorFile();
  }
};

// A folder, or the full device, where an output's ENVI header, a meta file
// or a meta file's header goes: the classification's three rasters' headers
// end the run with 40011, every other place (the modelling outputs, the
// filtered raster's, a classified series' and the meta file's) with 40012,
// each naming the output (for a raster's header, the raster).
TEST_F(OutputFailuresE2E, OutputThatCannotBeWrittenEndsWithItsCodeNamingIt) {
  runModels();
  if (HasFatalFailure()) return;
  const std::string aSeries = "kalvo_classification/classification_" + firstInputName();
  // The classification first: a modelling run that fails leaves its
  // model's rasters made afresh but never filled.
  const std::vector<FailureCase> aCases = {
      {"class raster header is a folder", "classify", Obstacle::kFolder, "kalvo_classification/classification.hdr",
       "kalvo_classification/classification", kClassHeaderNotWritten},
      {"criterion header on a full device", "classify", Obstacle::kFullDevice,
       "kalvo_classification/classification_daic.hdr", "kalvo_classification/classification_daic",
       kClassHeaderNotWritten},
      {"filtered header is a folder", "classify", Obstacle::kFolder, "kalvo_classification/classification_filtered.hdr",
       "kalvo_classification/classification_filtered", kOutputNotMade},
      {"series header on a full device", "classify", Obstacle::kFullDevice, aSeries + ".hdr", aSeries, kOutputNotMade},
      {"classification meta is a folder", "classify", Obstacle::kFolder, "kalvo_classification/classification_meta",
       "kalvo_classification/classification_meta", kOutputNotMade},
      {"classification meta on a full device", "classify", Obstacle::kFullDevice,
       "kalvo_classification/classification_meta", "kalvo_classification/classification_meta", kOutputNotMade},
      {"classification meta header is a folder", "classify", Obstacle::kFolder,
       "kalvo_classification/classification_meta.hdr", "kalvo_classification/classification_meta.hdr", kOutputNotMade},
      {"model meta is a folder", "analitical", Obstacle::kFolder, "kalvo_analitical_Linear/Linear_meta",
       "kalvo_analitical_Linear/Linear_meta", kOutputNotMade},
      {"model meta header is a folder", "analitical", Obstacle::kFolder,
       "kalvo_analitical_Quadratic/Quadratic_meta.hdr", "kalvo_analitical_Quadratic/Quadratic_meta.hdr",
       kOutputNotMade},
      {"model raster header is a folder", "analitical", Obstacle::kFolder,
       "kalvo_analitical_Quadratic/Quadratic_a0.hdr", "kalvo_analitical_Quadratic/Quadratic_a0", kOutputNotMade},
      {"model meta on a full device", "analitical", Obstacle::kFullDevice,
       "kalvo_analitical_Periodical/Periodical_meta", "kalvo_analitical_Periodical/Periodical_meta", kOutputNotMade},
      {"model meta header on a full device", "analitical", Obstacle::kFullDevice,
       "kalvo_analitical_Linear/Linear_meta.hdr", "kalvo_analitical_Linear/Linear_meta.hdr", kOutputNotMade},
      {"model raster header on a full device", "analitical", Obstacle::kFullDevice,
       "kalvo_analitical_Linear/Linear_daic.hdr", "kalvo_analitical_Linear/Linear_daic", kOutputNotMade},
  };
  for (const FailureCase& c : aCases) {
    SCOPED_TRACE(c.what);
    // The case's output folder afresh (every output for a modelling run).
    fs::remove_all(c.command == "classify" ? out("kalvo_classification") : out(""));
    freshRunFiles();
    placeObstacle(c.obstacle, out(c.place));
    EXPECT_EQ(run("main_kalvo_" + c.command, parameters(c.command)).exitStatus, c.code & 0xff);
    const char* aText = c.code == kClassHeaderNotWritten ? "The output header cannot be written"
                                                         : "The description file or header cannot be read";
    EXPECT_NE(processLog().find(errorLine(c.code, aText, out(c.named))), std::string::npos) << processLog();
    // Nothing that was not made is announced as made.
    EXPECT_EQ(e2e::readFile(mInst->workDir() + "/Process.working_generated_files.list").find(out(c.named)),
              std::string::npos);
  }
}

// A rerun by a user who may not write the earlier run's meta file or an
// output header (read-only files) ends with 40012 naming the output, and
// leaves the earlier file as it was, where a run reporting success would
// leave the earlier run's description of other data behind.
TEST_F(OutputFailuresE2E, ReadOnlyMetaOrHeaderOnARerunEndsWith40012) {
  ASSERT_TRUE(mInst->runUnprivileged());
  runModels();
  if (HasFatalFailure()) return;
  ASSERT_EQ(run("main_kalvo_classify", parameters("classify")).exitStatus, 0) << errorFile();
  struct Case {
    std::string command, place, named;
  };
  // The classification first: a failed modelling rerun leaves its model's
  // rasters made afresh but never filled.
  const std::vector<Case> aCases = {
      {"classify", "kalvo_classification/classification_meta", "kalvo_classification/classification_meta"},
      {"classify", "kalvo_classification/classification_meta.hdr", "kalvo_classification/classification_meta.hdr"},
      {"phenomenological", "kalvo_phenomenological_external_series/external_series_meta.hdr",
       "kalvo_phenomenological_external_series/external_series_meta.hdr"},
      {"analitical", "kalvo_analitical_Linear/Linear_meta", "kalvo_analitical_Linear/Linear_meta"},
      {"analitical", "kalvo_analitical_Quadratic/Quadratic_a0.hdr", "kalvo_analitical_Quadratic/Quadratic_a0"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.place);
    const std::string aPlace = out(c.place);
    const std::string aBefore = e2e::readFile(aPlace);
    ASSERT_FALSE(aBefore.empty());
    fs::permissions(aPlace, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    freshRunFiles();
    EXPECT_EQ(run("main_kalvo_" + c.command, parameters(c.command)).exitStatus, kOutputNotMade & 0xff);
    EXPECT_NE(
        processLog().find(errorLine(kOutputNotMade, "The description file or header cannot be read", out(c.named))),
        std::string::npos)
        << processLog();
    EXPECT_EQ(e2e::readFile(aPlace), aBefore);
    fs::permissions(aPlace, fs::perms::owner_write, fs::perm_options::add);
  }
}

// Every file a run writes, given as a FIFO, is refused at once as a file
// that cannot be written: the run ends as it ends when that file cannot be
// made, and never waits for a reader. The run files (process log, trace and
// its console side files, the debug trace, the working file) are written
// where they can be, so the run still succeeds; the error file of a failing
// run is skipped; an output header or meta file ends the run with 40012.
TEST_F(OutputFailuresE2E, FilesOfTheRunThatAreFifosNeverHoldIt) {
  struct Case {
    std::string fifo;
    int status;
  };
  const std::string aWork = mInst->workDir() + "/";
  const std::vector<Case> aCases = {
      {aWork + "Process.log", 0},
      {aWork + "Process.trace", 0},
      {aWork + "Process.trace_cerr.txt", 0},
      {aWork + "Process.trace_clog.txt", 0},
      {aWork + "Process.trace_cout.txt", 0},
      {aWork + "trace_debug.txt", 0},
      {aWork + "Process.working", 0},
      {aWork + "Process.working_error", kBadParameter & 0xff},
      {out("kalvo_analitical_Linear/Linear_meta"), kOutputNotMade & 0xff},
      {out("kalvo_analitical_Linear/Linear_meta.hdr"), kOutputNotMade & 0xff},
      {out("kalvo_analitical_Quadratic/Quadratic_a0.hdr"), kOutputNotMade & 0xff},
  };
  mInst->env["ORVANTA_TRACE_DEBUG_DIR"] = aWork;
  const std::string aBadParameters = mData + "/bad_parameters.xml";
  e2e::writeFile(aBadParameters, e2e::readFile(parameters("analitical")));
  setElement(aBadParameters, "available_memory_size_gb", "0");
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.fifo);
    fs::remove_all(mData + "/output");
    freshRunFiles();
    fs::create_directories(fs::path(c.fifo).parent_path());
    ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0644), 0);
    const std::string aParameters = c.status == (kBadParameter & 0xff) ? aBadParameters : parameters("analitical");
    EXPECT_EQ(mInst->runBesideFifo("main_kalvo_analitical#" + aParameters, c.fifo), c.status);
    // The FIFO is left in place, the working file's too.
    struct stat aStat {};
    EXPECT_TRUE(::lstat(c.fifo.c_str(), &aStat) == 0 && S_ISFIFO(aStat.st_mode));
  }
}

// A FIFO, a folder or a device node named as the working file: each of the
// three commands does its work without progress through it, ends with 0 at
// once (no wait on the path, no attempt to delete it) and leaves the path
// exactly as it stood. A failing run sends its report to the fall-back file
// beside it, at once, and leaves the path as it stood too.
TEST_F(OutputFailuresE2E, WorkingFileThatIsNoRegularFileIsLeftAsItStands) {
  const std::string aWorking = mInst->root() + "/job.working";
  mInst->env["ORVANTA_WORKING_FILE"] = aWorking;
  const std::string aBadParameters = mData + "/bad_parameters.xml";
  e2e::writeFile(aBadParameters, e2e::readFile(parameters("analitical")));
  setElement(aBadParameters, "available_memory_size_gb", "0");
  struct Case {
    std::string command, made;
  };
  const std::vector<Case> aCases = {
      {"analitical", "kalvo_analitical_Periodical/Periodical_meta"},
      {"phenomenological", "kalvo_phenomenological_external_series/external_series_meta"},
      {"classify", "kalvo_classification/classification_meta"},
  };
  for (const testsupport::NotAFile aKind : testsupport::kNotAFileKinds) {
    SCOPED_TRACE(testsupport::nameOf(aKind));
    fs::remove_all(aWorking);
    ASSERT_TRUE(testsupport::makeNotAFile(aKind, aWorking));
    fs::remove_all(mData + "/output");
    for (const Case& c : aCases) {
      SCOPED_TRACE(c.command);
      // In a child ended by an alarm: a run that waits on the path, or
      // tries again and again to delete it, fails instead of holding the
      // suite.
      const long aStatus = testsupport::resultInChild(
          [&]() -> long { return run("main_kalvo_" + c.command, parameters(c.command)).exitStatus; });
      EXPECT_EQ(aStatus, 0) << e2e::readFile(aWorking + "_tmp");
      EXPECT_TRUE(testsupport::standsAs(aKind, aWorking));
      EXPECT_TRUE(e2e::exists(out(c.made)));
      EXPECT_FALSE(e2e::exists(aWorking + "_not_found_working.txt"));
    }
    fs::remove(aWorking + "_tmp");
    const long aStatus =
        testsupport::resultInChild([&]() -> long { return mInst->run("main_kalvo_analitical#" + aBadParameters).exitStatus; });
    EXPECT_EQ(aStatus, kBadParameter & 0xff);
    EXPECT_TRUE(testsupport::standsAs(aKind, aWorking));
    EXPECT_NE(e2e::readFile(aWorking + "_tmp").find("[EC : 70000]"), std::string::npos);
  }
}

}  // namespace
