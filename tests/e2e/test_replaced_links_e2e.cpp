// Symbolic links standing where a run deletes or replaces a file, each
// pointing to a file outside the run: the working file, the batch marker,
// the generated-files lists and their per-polarisation variants, an output
// raster, its description and a class raster replaced on a rerun, the
// process log rotated at shut-down and the time-stamped copy of the trace.
// The run removes each link as a link and, where it writes a file of its own
// at that path, leaves a regular file there in its place. What a link points
// to keeps its permission bits (set-user-ID included) and its bytes; the
// target of a dangling link is never created. Exit status and outputs are
// those of a run without any link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"

namespace fs = std::filesystem;

namespace {

// Permission bits that show any change a run could make to a file it may
// not touch: one writable by its owner, one read-only, one set-user-ID and
// not writable.
constexpr mode_t kTargetModes[] = {0604, 0444, 04555};

// What stands at a link's path once the run has ended.
enum class After {
  kNothing,   // the run only deletes there
  kRunsList,  // the run's generated-files list, as a run without links writes it
  kFirstRun,  // the output, as the first run of the command made it
  kOneTrace,  // one of the paths holds the run's trace copy; the others are still links
};

struct LinkCase {
  std::string what;
  std::string command;  // the command's key between "main_kalvo_" and '#'
  bool rerun;           // the command's outputs of an earlier run are in place
  // Where the links go; asked for just before they are planted.
  std::function<std::vector<std::string>()> places;
  After after;
  bool dangling = false;        // the links point to outside paths where nothing is
  std::size_t targetBytes = 0;  // the size of each target; 0: a short line
  bool logElsewhere = false;    // ORVANTA_LOG_DIR names a folder of its own
  bool saveTrace = false;       // Process.trace_save stands in the work dir
};

// A link the test planted and the file outside the run it points to.
struct Planted {
  std::string link, target, bytes;
};

// True when what stands at thePath itself (not followed) is of theType.
bool standsAs(const std::string& thePath, mode_t theType) {
  struct stat aStat {};
  return ::lstat(thePath.c_str(), &aStat) == 0 && (aStat.st_mode & S_IFMT) == theType;
}

std::string octal(mode_t theMode) {
  char aText[16];
  std::snprintf(aText, sizeof aText, "%04o", static_cast<unsigned>(theMode));
  return aText;
}

// The files of theAfter that are missing from, added to or differ from theBefore.
std::string differences(const std::map<std::string, std::string>& theBefore,
                        const std::map<std::string, std::string>& theAfter) {
  std::string aText;
  for (const auto& [aPath, aBytes] : theBefore) {
    const auto aFound = theAfter.find(aPath);
    if (aFound == theAfter.end())
      aText += "missing " + aPath + "\n";
    else if (aFound->second != aBytes)
      aText += "changed " + aPath + "\n";
  }
  for (const auto& [aPath, aBytes] : theAfter)
    if (theBefore.count(aPath) == 0) aText += "added " + aPath + "\n";
  return aText;
}

// The name the run gives its trace copy at theTime: the compact local time,
// as the program formats it.
std::string traceCopyName(std::time_t theTime) {
  std::tm aLocal{};
  localtime_r(&theTime, &aLocal);
  char aStamp[32];
  std::snprintf(aStamp, sizeof aStamp, "%04d%02d%02d%02d%02d%02d", aLocal.tm_year + 1900, aLocal.tm_mon + 1,
                aLocal.tm_mday, aLocal.tm_hour, aLocal.tm_min, aLocal.tm_sec);
  return std::string("Process") + aStamp + ".trace";
}

class ReplacedLinksE2E : public e2e::DemoTest {
 protected:
  void SetUp() override { makeDemo("links_", 12, 10, 14); }

  std::string parameters(const std::string& theCommand) const {
    return mData + "/kalvo_" + theCommand + "_parameters.xml";
  }
  std::string output() const { return mData + "/output"; }
  std::string out(const std::string& theName) const { return output() + "/" + theName; }
  std::string work(const std::string& theName) const { return mInst->workDir() + "/" + theName; }
  std::string workingFile(const std::string& theSuffix) const { return mInst->workingFile() + theSuffix; }
  std::string outside() const { return mInst->root() + "/outside"; }
  std::string logDir() const { return mInst->root() + "/logs"; }
  std::string baseline() const { return mInst->root() + "/baseline"; }

  // Forgets the working, error, log and trace files of the previous run.
  void freshRunFiles() const {
    for (const auto& aEntry : fs::directory_iterator(mInst->workDir())) fs::remove_all(aEntry.path());
  }

  // The three commands in order, as the calling application runs them, with
  // nothing in their way: their outputs and the generated-files list each
  // leaves are what every later run must make again.
  void runWithoutLinks() {
    for (const char* aCommand : {"analitical", "phenomenological", "classify"}) {
      freshRunFiles();
      ASSERT_EQ(run(std::string("main_kalvo_") + aCommand, parameters(aCommand)).exitStatus, 0) << errorFile();
      mLists[aCommand] = e2e::readFile(workingFile("_generated_files.list"));
    }
    ASSERT_NE(mLists["analitical"].find(out("kalvo_analitical_Linear/Linear_meta")), std::string::npos);
    fs::copy(output(), baseline(), fs::copy_options::recursive);
    mOutputs = e2e::snapshot(output());
    ASSERT_EQ(mOutputs.count(out("kalvo_classification/classification_meta")), 1u);
  }

  // The outputs of the three commands, those of theCommand kept only for a
  // rerun; the work dir, the outside folder and the log folder emptied, and
  // the environment of a plain run.
  void resetFor(const LinkCase& theCase) {
    freshRunFiles();
    for (const std::string& aDir : {outside(), logDir(), output()}) fs::remove_all(aDir);
    fs::create_directories(outside());
    fs::copy(baseline(), output(), fs::copy_options::recursive);
    if (!theCase.rerun) {
      const std::string aOwn =
          theCase.command == "classify" ? "kalvo_classification" : "kalvo_" + theCase.command + "_";
      for (const auto& aEntry : fs::directory_iterator(output()))
        if (aEntry.path().filename().string().starts_with(aOwn)) fs::remove_all(aEntry.path());
    }
    mInst->env.erase("ORVANTA_LOG_DIR");
    mInst->env.erase("TZ");
  }

  // A link at each of the case's places to a file of its own in the outside
  // folder, written and then given theMode (no file for a dangling link).
  // theDone is false (with a test failure) when a target cannot be given
  // its mode.
  std::vector<Planted> plant(const LinkCase& theCase, mode_t theMode, bool& theDone) const {
    std::vector<Planted> aPlanted;
    theDone = true;
    const std::vector<std::string> aPlaces = theCase.places();
    for (std::size_t i = 0; i < aPlaces.size(); ++i) {
      Planted aLink{aPlaces[i], outside() + "/target_" + std::to_string(i), ""};
      if (theCase.dangling) {
        aLink.target = outside() + "/missing_" + std::to_string(i);
      } else {
        aLink.bytes = "outside the run, file " + std::to_string(i) + " of: " + theCase.what + "\n";
        while (aLink.bytes.size() < theCase.targetBytes) aLink.bytes += "a line of a file outside the run\n";
        e2e::writeFile(aLink.target, aLink.bytes);
        ::chmod(aLink.target.c_str(), theMode);
        if (testsupport::standingAt(aLink.target).mode != theMode) {
          ADD_FAILURE() << "cannot give " << aLink.target << " the mode " << octal(theMode);
          theDone = false;
        }
      }
      fs::create_directories(fs::path(aLink.link).parent_path());
      fs::remove(aLink.link);
      fs::create_symlink(aLink.target, aLink.link);
      aPlanted.push_back(aLink);
    }
    return aPlanted;
  }

  std::map<std::string, std::string> mLists;    // command -> its generated-files list
  std::map<std::string, std::string> mOutputs;  // every output of the three commands
};

// Each case once per target mode (a dangling link's case once: it has no
// target to give a mode). After the run: exit status 0, the outputs of a run
// without links, every target as it was, and in each link's place nothing
// where the run only deletes, the run's own regular file where it writes one.
TEST_F(ReplacedLinksE2E, LinksWhereTheRunDeletesOrReplacesGoAsLinks) {
  runWithoutLinks();
  if (HasFatalFailure()) return;
  const std::string aLinear = "kalvo_analitical_Linear/Linear_a1";
  const std::vector<LinkCase> aCases = {
      {"working file", "classify", false, [this] { return std::vector<std::string>{workingFile("")}; },
       After::kNothing},
      {"batch marker", "analitical", false, [this] { return std::vector<std::string>{workingFile("_batch_ok")}; },
       After::kNothing},
      {"generated-files list", "analitical", false,
       [this] { return std::vector<std::string>{workingFile("_generated_files.list")}; }, After::kRunsList},
      {"dangling generated-files list", "analitical", false,
       [this] { return std::vector<std::string>{workingFile("_generated_files.list")}; }, After::kRunsList, true},
      {"other lists", "analitical", false,
       [this] {
         return std::vector<std::string>{workingFile("_generated_slc_list_files.list"),
                                         workingFile("_generated_files.listVV"),
                                         workingFile("_generated_slc_list_files.listCH")};
       },
       After::kNothing},
      {"model raster on a rerun", "analitical", true, [&] { return std::vector<std::string>{out(aLinear)}; },
       After::kFirstRun},
      {"model raster description on a rerun", "analitical", true,
       [&] { return std::vector<std::string>{out(aLinear + ".sml")}; }, After::kFirstRun},
      {"class raster on a rerun", "classify", true,
       [this] { return std::vector<std::string>{out("kalvo_classification/classification_rms")}; }, After::kFirstRun},
      {"process log to rotate", "analitical", false, [this] { return std::vector<std::string>{work("Process.log")}; },
       After::kNothing, false, 1000100, true},
      {"time-stamped trace copy", "analitical", false,
       [this] {
         // Every name the copy may take, from just before the run to long
         // after it has ended.
         std::vector<std::string> aNames;
         const std::time_t aNow = std::time(nullptr);
         for (std::time_t t = aNow - 2; t <= aNow + 600; ++t) aNames.push_back(work(traceCopyName(t)));
         return aNames;
       },
       After::kOneTrace, false, 0, false, true},
  };
  for (const mode_t aMode : kTargetModes) {
    for (const LinkCase& c : aCases) {
      if (c.dangling && aMode != kTargetModes[0]) continue;
      SCOPED_TRACE(c.what + ", targets " + octal(aMode));
      resetFor(c);
      if (c.logElsewhere) {
        fs::create_directories(logDir());
        mInst->env["ORVANTA_LOG_DIR"] = logDir();
      }
      if (c.saveTrace) {
        e2e::writeFile(work("Process.trace_save"), "");
        // The names are made in the zone the run reads its local time in.
        if (const char* aZone = std::getenv("TZ")) mInst->env["TZ"] = aZone;
      }
      bool aPlanted = false;
      const std::vector<Planted> aLinks = plant(c, aMode, aPlanted);
      if (!aPlanted) continue;

      const int aStatus = run("main_kalvo_" + c.command, parameters(c.command)).exitStatus;
      // What the links point to is as it was, whatever became of the run.
      for (const Planted& p : aLinks) {
        SCOPED_TRACE(p.link);
        if (c.dangling) {
          EXPECT_FALSE(e2e::exists(p.target));
        } else {
          EXPECT_TRUE(standsAs(p.target, S_IFREG));
          EXPECT_EQ(testsupport::standingAt(p.target), (testsupport::Standing{true, false, aMode, p.bytes}));
        }
      }
      EXPECT_EQ(aStatus, 0) << errorFile();
      if (aStatus != 0) continue;
      EXPECT_EQ(differences(mOutputs, e2e::snapshot(output())), "");

      switch (c.after) {
        case After::kNothing:
          for (const Planted& p : aLinks) EXPECT_FALSE(e2e::exists(p.link)) << p.link;
          break;
        case After::kRunsList:
          for (const Planted& p : aLinks) {
            EXPECT_TRUE(standsAs(p.link, S_IFREG)) << p.link;
            EXPECT_EQ(e2e::readFile(p.link), mLists.at(c.command));
          }
          break;
        case After::kFirstRun:
          for (const Planted& p : aLinks) {
            EXPECT_TRUE(standsAs(p.link, S_IFREG)) << p.link;
            EXPECT_EQ(e2e::readFile(p.link), mOutputs.at(p.link)) << p.link;
          }
          break;
        case After::kOneTrace: {
          const std::string aTrace = e2e::readFile(work("Process.trace"));
          EXPECT_FALSE(aTrace.empty()) << "no trace in " << mInst->workDir();
          int aCopies = 0;
          for (const Planted& p : aLinks) {
            if (standsAs(p.link, S_IFREG)) {
              ++aCopies;
              EXPECT_EQ(e2e::readFile(p.link), aTrace) << p.link;
            } else {
              EXPECT_TRUE(standsAs(p.link, S_IFLNK)) << p.link;
              EXPECT_EQ(fs::read_symlink(p.link).string(), p.target);
            }
          }
          EXPECT_EQ(aCopies, 1);
          break;
        }
      }
      // No attempt to delete the working file was given up.
      EXPECT_FALSE(e2e::exists(workingFile("_not_found_working.txt")));
      if (c.logElsewhere) {
        // The run logged in its own folder, and the log in the work dir was
        // rotated away under a time-stamped name.
        EXPECT_TRUE(standsAs(logDir() + "/Process.log", S_IFREG));
        int aRotated = 0;
        for (const auto& aEntry : fs::directory_iterator(mInst->workDir())) {
          const std::string aName = aEntry.path().filename().string();
          if (!aName.starts_with("Process_") || !aName.ends_with(".log")) continue;
          ++aRotated;
          EXPECT_EQ(e2e::readFile(aEntry.path().string()), aLinks.front().bytes) << aName;
        }
        EXPECT_EQ(aRotated, 1);
      }
    }
  }
}

}  // namespace
