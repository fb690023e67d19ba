#include "runtime/orv_core_generic_utility.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/orv_clock.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "support/raise_capture.h"
#include "support/test_installation.h"

namespace fs = std::filesystem;
using testsupport::raisedBy;
using testsupport::readFile;
using testsupport::writeFile;
using Strings = std::vector<std::string>;

namespace {

// theCheck run in a child process that has given up root (as nobody), so
// that a file's permission bits count; 77 when the child cannot see the
// folder at all. The result is the child's exit status.
int asUnprivileged(const std::function<int()>& theCheck) {
  const pid_t aChild = ::fork();
  if (aChild == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(78);
    ::_exit(theCheck());
  }
  int aStatus = 0;
  ::waitpid(aChild, &aStatus, 0);
  return WIFEXITED(aStatus) ? WEXITSTATUS(aStatus) : -1;
}

class GenericUtility : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* aInfo = testing::UnitTest::GetInstance()->current_test_info();
    mDir = testsupport::makeTempDir(std::string("gu_") + aInfo->name());
  }
  void TearDown() override {
    std::error_code aError;
    // Read-only folders left by a test must not keep the cleanup from working.
    fs::permissions(mDir, fs::perms::owner_all, fs::perm_options::add, aError);
    fs::remove_all(mDir, aError);
  }
  std::string path(const std::string& theName) const { return mDir + "/" + theName; }

  // Sends the trace to a file at the given level; returns its path.
  std::string openTrace(int theLevel) {
    const std::string aTrace = path("Process.trace");
    EXPECT_TRUE(fdfGetTraceStream().open(aTrace, false));
    fdfSetTraceLevel(theLevel);
    return aTrace;
  }

  std::string mDir;
};

// --------------------------------------------------------------------------
// No-file names and long-path forms

TEST_F(GenericUtility, NoFileNamesAreNoFileForEveryRoutine) {
  ASSERT_EQ(::chdir(mDir.c_str()), 0);
  // Even a real file called NotOK is not seen: the name means "no file".
  writeFile("NotOK", "x");
  writeFile("NotOK.raw", "x");
  writeFile("xNotOK", "x");
  writeFile("NotOK.sml", "x");

  const char* const aNoFile[] = {"NotOK", "", nullptr};
  for (const char* aName : aNoFile) {
    SCOPED_TRACE(aName ? aName : "(null)");
    EXPECT_TRUE(fdfIsNoFileName(aName));
    EXPECT_FALSE(fdfFileExists(aName));
    EXPECT_FALSE(fdfHeaderFileExists(aName));
    EXPECT_EQ(fdfLongPathString(aName), "");
    EXPECT_FALSE(fdfIsLongPath(aName));
    EXPECT_EQ(fdfOpenFileLongPath(aName ? aName : "", "rb"), nullptr);
    EXPECT_FALSE(fdfCopyFile(aName ? aName : "", "copy.raw"));
    EXPECT_FALSE(fdfCopyFile("NotOK.raw", aName ? aName : ""));
    EXPECT_FALSE(fdfCreateDirectoryTree(aName));
  }
  EXPECT_FALSE(fdfDeleteFile("NotOK"));
  EXPECT_TRUE(fs::exists("NotOK"));
  EXPECT_EQ(fdfGetHeaderFileName("NotOK"), "NotOK");
  EXPECT_FALSE(fs::exists("copy.raw"));

  // Longer names that contain it are ordinary names.
  for (const char* aName : {"NotOK.raw", "xNotOK"}) {
    SCOPED_TRACE(aName);
    EXPECT_FALSE(fdfIsNoFileName(aName));
    EXPECT_TRUE(fdfFileExists(aName));
    EXPECT_EQ(fdfLongPathString(aName), aName);
  }
  EXPECT_TRUE(fdfCopyFile("NotOK.raw", "copy.raw"));
  EXPECT_TRUE(fdfDeleteFile("xNotOK"));
  EXPECT_FALSE(fs::exists("xNotOK"));
}

TEST_F(GenericUtility, LongPathFormIsThePathItself) {
  const std::string a259(259, 'a');
  const std::string a260(260, 'a');
  EXPECT_FALSE(fdfIsLongPath(a259));
  EXPECT_TRUE(fdfIsLongPath(a260));
  EXPECT_EQ(fdfLongPathString(a259), a259);
  EXPECT_EQ(fdfLongPathString(a260), a260);
  EXPECT_TRUE(fdfIsLongPath("//?/short"));
  EXPECT_EQ(fdfLongPathString("/a/b/c.raw"), "/a/b/c.raw");

  std::string aBuffer = "/x/y";
  fdfNormalizeLongPath(aBuffer);
  EXPECT_EQ(aBuffer, "/x/y");
  aBuffer = "NotOK";
  fdfNormalizeLongPath(aBuffer);
  EXPECT_EQ(aBuffer, "");
}

TEST_F(GenericUtility, OpenFileLongPathOpensInTheGivenMode) {
  FILE* aFile = fdfOpenFileLongPath(path("f.txt"), "wb");
  ASSERT_NE(aFile, nullptr);
  std::fputs("hello", aFile);
  std::fclose(aFile);
  EXPECT_EQ(readFile(path("f.txt")), "hello");
  EXPECT_EQ(fdfOpenFileLongPath(path("missing.txt"), "rb"), nullptr);
  EXPECT_EQ(fdfOpenFileLongPath(path("f.txt"), nullptr), nullptr);
}

// --------------------------------------------------------------------------
// Existence

TEST_F(GenericUtility, FileExistsForFilesAndDirectoriesAndResetsErrno) {
  writeFile(path("f.raw"), "");
  fs::create_directory(path("sub"));
  errno = EINVAL;
  EXPECT_TRUE(fdfFileExists(path("f.raw")));
  EXPECT_EQ(errno, 0);
  EXPECT_TRUE(fdfFileExists(path("sub")));
  EXPECT_TRUE(fdfFileExists(mDir));
  EXPECT_FALSE(fdfFileExists(path("missing.raw")));
  EXPECT_EQ(errno, 0);
  EXPECT_FALSE(fdfFileExists(path("missing/f.raw")));
}

TEST_F(GenericUtility, HeaderFileExistsKnowsTheXmlDescription) {
  writeFile(path("img.sml"), "<x/>");
  writeFile(path("txt_hdr"), "legacy");
  EXPECT_TRUE(fdfHeaderFileExists(path("img_HDR")));  // only img.sml exists
  EXPECT_TRUE(fdfHeaderFileExists(path("img_hdr")));
  EXPECT_TRUE(fdfHeaderFileExists(path("txt_hdr")));
  EXPECT_TRUE(fdfHeaderFileExists(path("img.sml")));
  EXPECT_FALSE(fdfHeaderFileExists(path("other_hdr")));
  EXPECT_FALSE(fdfHeaderFileExists(path("img")));  // img itself does not exist

  // A bare name of four characters never counts as ending with "_hdr".
  ASSERT_EQ(::chdir(mDir.c_str()), 0);
  writeFile(".sml", "");
  EXPECT_FALSE(fdfHeaderFileExists("_hdr"));
  writeFile("a.sml", "");
  EXPECT_TRUE(fdfHeaderFileExists("a_hdr"));
}

TEST_F(GenericUtility, HeaderFileNameRules) {
  writeFile(path("img.sml"), "");
  writeFile(path("img_hdr.sml"), "");
  writeFile(path("img_par.sml"), "");
  writeFile(path("img_orb_hdr.sml"), "");
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case aCases[] = {
      {path("img"), path("img.sml")},       // the XML description exists
      {path("other"), path("other")},       // nothing beside it
      {path("img_hdr"), path("img_hdr")},   // description endings stay
      {path("img_HDR"), path("img_HDR")},
      {path("img.sml"), path("img.sml")},
      {path("img_par"), path("img_par")},
      {path("img_Map"), path("img_Map")},
      {path("img_orb_hdr"), path("img_orb_hdr")},
  };
  for (const Case& c : aCases) EXPECT_EQ(fdfGetHeaderFileName(c.name), c.expected) << c.name;

  // Short bare names never count as having the ending.
  ASSERT_EQ(::chdir(mDir.c_str()), 0);
  writeFile("_par.sml", "");
  EXPECT_EQ(fdfGetHeaderFileName("_par"), "_par.sml");
  writeFile("x_par.sml", "");
  EXPECT_EQ(fdfGetHeaderFileName("x_par"), "x_par");
}

// --------------------------------------------------------------------------
// Deleting and waiting

TEST_F(GenericUtility, DeleteFileMakesItWritableFirst) {
  writeFile(path("ro.raw"), "x");
  ::chmod(path("ro.raw").c_str(), 0444);
  EXPECT_TRUE(fdfDeleteFile(path("ro.raw")));
  EXPECT_FALSE(fs::exists(path("ro.raw")));
  EXPECT_FALSE(fdfDeleteFile(path("ro.raw")));  // already gone: no error, false
  fs::create_directory(path("dir"));
  EXPECT_FALSE(fdfDeleteFile(path("dir")));  // directories are not files
  EXPECT_TRUE(fs::exists(path("dir")));
}

TEST_F(GenericUtility, DeleteFileAndCompanions) {
  for (const char* aName : {"a.raw", "a.raw.sml", "a.raw_hdr", "b.raw", "b.raw.sml"}) writeFile(path(aName), "");
  EXPECT_TRUE(fdfDeleteFileAndCompanions(path("a.raw"), true));
  EXPECT_FALSE(fs::exists(path("a.raw")));
  EXPECT_FALSE(fs::exists(path("a.raw.sml")));
  EXPECT_FALSE(fs::exists(path("a.raw_hdr")));
  EXPECT_TRUE(fdfDeleteFileAndCompanions(path("b.raw"), false));
  EXPECT_TRUE(fs::exists(path("b.raw.sml")));
  EXPECT_FALSE(fdfDeleteFileAndCompanions(path("missing"), true));
}

using testsupport::kLinkedTargets;
using testsupport::LinkedTarget;

// The target of a link at theLink, made below theDir as theTarget describes;
// its path.
std::string linkTo(const LinkedTarget& theTarget, const std::string& theDir, const std::string& theLink) {
  const std::string aTarget = theDir + "/" + fs::path(theLink).filename().string() + ".target";
  EXPECT_TRUE(testsupport::makeLinkTo(theTarget, aTarget, theLink));
  return aTarget;
}

// Each helper that deletes a file, given a symbolic link: the link goes, as a
// link; what it points to keeps its mode and its bytes (and a link to
// nothing leaves nothing behind at its target).
TEST_F(GenericUtility, DeleteHelpersRemoveALinkAsALink) {
  fs::create_directory(path("outside"));
  const struct {
    const char* what;
    std::function<bool(const std::string&)> deleteIt;
  } kHelpers[] = {
      {"fdfDeleteFile", [](const std::string& p) { return fdfDeleteFile(p); }},
      {"fdfDeleteFileAndCompanions", [](const std::string& p) { return fdfDeleteFileAndCompanions(p, false); }},
  };
  int aNumber = 0;
  for (const auto& aHelper : kHelpers) {
    for (const LinkedTarget& aKind : kLinkedTargets) {
      SCOPED_TRACE(std::string(aHelper.what) + ", link to " + aKind.what);
      const std::string aLink = path("link" + std::to_string(++aNumber));
      const std::string aTarget = linkTo(aKind, path("outside"), aLink);
      const testsupport::Standing aBefore = testsupport::standingAt(aTarget);
      EXPECT_TRUE(aHelper.deleteIt(aLink));
      EXPECT_FALSE(testsupport::standingAt(aLink).exists);
      EXPECT_EQ(testsupport::standingAt(aTarget), aBefore);
    }
  }
}

// Only the file at the path itself is made writable, also when it cannot be
// deleted (its folder is read-only): a file of the run becomes writable for
// its owner, the file a link points to keeps its mode. Checked as an
// unprivileged user, for whom the folder's mode counts.
TEST_F(GenericUtility, OnlyTheFileAtThePathIsMadeWritableWhenItCannotBeDeleted) {
  fs::create_directory(path("locked"));
  writeFile(path("own"), "own");
  writeFile(path("outside"), "not the run's");
  ASSERT_EQ(::chmod(path("own").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(path("outside").c_str(), 0444), 0);
  fs::rename(path("own"), path("locked/own"));
  ASSERT_EQ(::symlink(path("outside").c_str(), path("locked/link").c_str()), 0);
  if (::geteuid() == 0) {
    for (const char* aName : {"locked", "locked/own", "outside"}) ASSERT_EQ(::chown(path(aName).c_str(), 65534, 65534), 0);
    ASSERT_EQ(::lchown(path("locked/link").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(path("locked").c_str(), 0555), 0);
  const std::string aOwn = path("locked/own"), aLink = path("locked/link"), aOutside = path("outside");
  auto aCheck = [&]() -> int {
    struct stat aStat {};
    if (::stat(aOwn.c_str(), &aStat) != 0) return 77;
    if (fdfDeleteFile(aOwn) || fdfDeleteFile(aLink)) return 1;  // the folder is read-only
    if (::stat(aOwn.c_str(), &aStat) != 0 || (aStat.st_mode & 07777) != 0644) return 2;
    if (::stat(aOutside.c_str(), &aStat) != 0 || (aStat.st_mode & 07777) != 0444) return 3;
    return 0;
  };
  const int aResult = ::geteuid() == 0 ? asUnprivileged(aCheck) : aCheck();
  if (aResult == 77) GTEST_SKIP() << "the folder is not visible to an unprivileged user";
  EXPECT_EQ(aResult, 0);
  EXPECT_TRUE(fs::is_symlink(aLink));
}

TEST_F(GenericUtility, FilesyncOnExistingFileDoesNotWait) {
  std::vector<long> aWaits;
  NORV_CLOCK::setSleeper([&](long ms) { aWaits.push_back(ms); });
  writeFile(path("f.raw"), "x");
  EXPECT_TRUE(NORV_UTILITY::forvFilesync(path("f.raw")));
  EXPECT_TRUE(aWaits.empty());
}

TEST_F(GenericUtility, FilesyncWaitsForALateFileAndTracesTheAttempt) {
  const std::string aTrace = openTrace(ORV_TRACE_VERBOSE);
  const std::string aFile = path("late.raw");
  std::vector<long> aWaits;
  NORV_CLOCK::setSleeper([&](long ms) {
    aWaits.push_back(ms);
    if (aWaits.size() == 3) writeFile(aFile, "x");
  });
  EXPECT_TRUE(NORV_UTILITY::forvFilesync(aFile));
  EXPECT_EQ(aWaits, (std::vector<long>{100, 100, 100}));
  fdfGetTraceStream().close();
  const std::string aText = readFile(aTrace);
  EXPECT_NE(aText.find("VT]TRACE file = " + aFile + "\n"), std::string::npos) << aText;
  EXPECT_NE(aText.find("VT]TRACE to attempt = 3\n"), std::string::npos) << aText;
}

// A FIFO (whose open would wait for a writer) or a directory in place of the
// file to synchronise fails with the code of a file that cannot be opened,
// without waiting and without retrying.
TEST_F(GenericUtility, FilesyncOnAPathThatIsNotARegularFileFailsAtOnce) {
  ASSERT_EQ(::mkfifo(path("fifo.raw").c_str(), 0644), 0);
  fs::create_directory(path("dir.raw"));
  for (const char* aName : {"fifo.raw", "dir.raw"}) {
    SCOPED_TRACE(aName);
    const std::string aFile = path(aName);
    const long aResult = testsupport::resultInChild([&]() -> long {
      std::vector<long> aWaits;
      NORV_CLOCK::setSleeper([&](long ms) { aWaits.push_back(ms); });
      const auto aRaised = raisedBy([&] { NORV_UTILITY::forvFilesync(aFile); });
      if (!aWaits.empty() || aRaised.message != aFile) return -2;
      return aRaised.code;
    });
    EXPECT_EQ(aResult, 40001);
  }
}

TEST_F(GenericUtility, FilesyncGivesUpAfterTenAttemptsWith40001) {
  const std::string aTrace = openTrace(ORV_TRACE_ERRORS);
  std::vector<long> aWaits;
  NORV_CLOCK::setSleeper([&](long ms) { aWaits.push_back(ms); });
  const std::string aFile = path("never.raw");
  const auto [aCode, aMessage] = raisedBy([&] { NORV_UTILITY::forvFilesync(aFile); });
  EXPECT_EQ(aCode, 40001);
  EXPECT_EQ(aMessage, aFile);
  EXPECT_EQ(aWaits, std::vector<long>(9, 100));  // ten attempts, nine pauses
  fdfGetTraceStream().close();
  const std::string aText = readFile(aTrace);
  // Two error blocks sharing one head line (source file, function, line,
  // errno of the last failed open), the first with the error number, the
  // second with the file.
  const std::string aHeadStart = "[ORV_LOG][*]orv_core_generic_utility.cpp [NORV_UTILITY::forvFilesync:";
  ASSERT_EQ(aText.compare(0, aHeadStart.size(), aHeadStart), 0) << aText;
  const std::string aLine = aText.substr(aHeadStart.size(), aText.find(']', aHeadStart.size()) - aHeadStart.size());
  ASSERT_FALSE(aLine.empty()) << aText;
  ASSERT_EQ(aLine.find_first_not_of("0123456789"), std::string::npos) << aText;
  const std::string aHead = aHeadStart + aLine + "][errno=2] \n[ORV_LOG][!] ";
  EXPECT_EQ(aText, aHead + "errno = 2\n" + aHead + "ERROR in forvFilesync(" + aFile + "\n");
}

TEST_F(GenericUtility, FilesyncErrorBlocksNeedTraceLevelOne) {
  const std::string aTrace = openTrace(ORV_TRACE_OFF);
  NORV_CLOCK::setSleeper([](long) {});
  const auto aRaised = raisedBy([&] { NORV_UTILITY::forvFilesync(path("never.raw")); });
  EXPECT_EQ(aRaised.code, 40001);
  fdfGetTraceStream().close();
  EXPECT_EQ(readFile(aTrace), "");
}

// --------------------------------------------------------------------------
// Copies

TEST_F(GenericUtility, CopyFileOverwritesTheTarget) {
  writeFile(path("src"), "new content");
  writeFile(path("dst"), "old content that is longer");
  EXPECT_TRUE(fdfCopyFile(path("src"), path("dst")));
  EXPECT_EQ(readFile(path("dst")), "new content");
  EXPECT_FALSE(fdfCopyFile(path("missing"), path("dst2")));
  EXPECT_FALSE(fs::exists(path("dst2")));
  EXPECT_FALSE(fdfCopyFile(path("src"), path("no/such/dir/dst")));
}

// The copy takes the source's permissions, as a copy over an existing file
// of the run always did.
TEST_F(GenericUtility, CopyGivesTheTargetTheSourcePermissions) {
  writeFile(path("src"), "fresh");
  ASSERT_EQ(::chmod(path("src").c_str(), 0640), 0);
  writeFile(path("dst"), "older and longer");
  ASSERT_EQ(::chmod(path("dst").c_str(), 0666), 0);
  EXPECT_TRUE(fdfCopyFile(path("src"), path("dst")));
  EXPECT_EQ(testsupport::standingAt(path("dst")), (testsupport::Standing{true, false, 0640, "fresh"}));
  EXPECT_TRUE(fdfCopyFile(path("src"), path("new")));
  EXPECT_EQ(testsupport::standingAt(path("new")), (testsupport::Standing{true, false, 0640, "fresh"}));
}

// A symbolic link at a copy's target is replaced by the copy, as a link: the
// file, folder or nothing it points to stays as it was. Both copies, the
// plain one and the one that deletes its target first.
TEST_F(GenericUtility, CopyReplacesALinkAtTheTargetAsALink) {
  fs::create_directory(path("outside"));
  writeFile(path("src"), "fresh");
  ASSERT_EQ(::chmod(path("src").c_str(), 0640), 0);
  const struct {
    const char* what;
    std::function<bool(const std::string&, const std::string&)> copy;
  } kCopies[] = {
      {"fdfCopyFile", [](const std::string& s, const std::string& t) { return fdfCopyFile(s, t); }},
      {"localCopyFile",
       [](const std::string& s, const std::string& t) {
         localCopyFile(s, t, true);
         return true;
       }},
  };
  int aNumber = 0;
  for (const auto& aCopy : kCopies) {
    for (const LinkedTarget& aKind : kLinkedTargets) {
      SCOPED_TRACE(std::string(aCopy.what) + ", link to " + aKind.what);
      const std::string aLink = path("copy" + std::to_string(++aNumber));
      const std::string aTarget = linkTo(aKind, path("outside"), aLink);
      const testsupport::Standing aBefore = testsupport::standingAt(aTarget);
      EXPECT_TRUE(aCopy.copy(path("src"), aLink));
      EXPECT_EQ(testsupport::standingAt(aLink), (testsupport::Standing{true, false, 0640, "fresh"}));
      EXPECT_EQ(testsupport::standingAt(aTarget), aBefore);
    }
  }
  // A link to the source itself: the source stays whole, the link becomes a copy.
  ASSERT_EQ(::symlink(path("src").c_str(), path("to_src").c_str()), 0);
  EXPECT_TRUE(fdfCopyFile(path("src"), path("to_src")));
  EXPECT_EQ(testsupport::standingAt(path("to_src")), (testsupport::Standing{true, false, 0640, "fresh"}));
  EXPECT_EQ(testsupport::standingAt(path("src")), (testsupport::Standing{true, false, 0640, "fresh"}));
}

// What is not a regular file is neither copied nor copied over: the copy
// fails (EINVAL) and leaves both sides as they stand; a file copied onto
// itself stays whole (EEXIST).
TEST_F(GenericUtility, CopyRefusesWhatIsNoRegularFile) {
  writeFile(path("src"), "fresh");
  fs::create_directory(path("folder"));
  writeFile(path("folder/inside"), "kept");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  const struct {
    const char *source, *target;
    int error;
  } kCases[] = {
      {"src", "folder", EINVAL}, {"src", "fifo", EINVAL}, {"folder", "dst", EINVAL},
      {"fifo", "dst", EINVAL},   {"src", "src", EEXIST},  {"missing", "dst", ENOENT},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
    const testsupport::Standing aSource = testsupport::standingAt(path(c.source));
    const testsupport::Standing aTarget = testsupport::standingAt(path(c.target));
    errno = 0;
    EXPECT_FALSE(fdfCopyFile(path(c.source), path(c.target)));
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(testsupport::standingAt(path(c.source)), aSource);
    EXPECT_EQ(testsupport::standingAt(path(c.target)), aTarget);
  }
}

TEST_F(GenericUtility, LocalCopyReplacesAReadOnlyTarget) {
  writeFile(path("src"), "fresh");
  writeFile(path("dst"), "stale");
  ::chmod(path("dst").c_str(), 0444);
  localCopyFile(path("src"), path("dst"), true);
  EXPECT_EQ(readFile(path("dst")), "fresh");
  // Copying onto a missing target is fine too.
  localCopyFile(path("src"), path("dst2"), true);
  EXPECT_EQ(readFile(path("dst2")), "fresh");
}

TEST_F(GenericUtility, LocalCopyOntoItselfKeepsTheFile) {
  writeFile(path("same.raw"), "only copy");
  localCopyFile(path("same.raw"), path("same.raw"), true);
  EXPECT_EQ(readFile(path("same.raw")), "only copy");
  // Also when the two names differ but lead to the same file.
  fs::create_directory(path("d"));
  localCopyFile(path("same.raw"), path("d/../same.raw"), true);
  EXPECT_EQ(readFile(path("same.raw")), "only copy");
}

TEST_F(GenericUtility, LocalCopyOfMissingSource) {
  writeFile(path("dst"), "kept");
  localCopyFile(path("missing"), path("dst"), false);  // not required: nothing happens
  EXPECT_EQ(readFile(path("dst")), "kept");
  const auto [aCode, aMessage] = raisedBy([&] { localCopyFile(path("missing"), path("dst"), true); });
  EXPECT_EQ(aCode, 40002);
  EXPECT_EQ(aMessage, path("missing"));
  EXPECT_EQ(readFile(path("dst")), "kept");
}

TEST_F(GenericUtility, LocalCopyFailureIs40003WithTheSystemMessage) {
  writeFile(path("src"), "x");
  const std::string aTarget = path("no/such/dir/dst");
  const auto [aCode, aMessage] = raisedBy([&] { localCopyFile(path("src"), aTarget, true); });
  EXPECT_EQ(aCode, 40003);
  EXPECT_EQ(aMessage, "ERROR CODE 2 [No such file or directory];    " + aTarget);
}

TEST_F(GenericUtility, CopyHeaderFileFallsBackToTheXmlDescription) {
  writeFile(path("in_hdr"), "legacy");
  fdfCopyHeaderFile(path("in_hdr"), path("out_hdr"));
  EXPECT_EQ(readFile(path("out_hdr")), "legacy");

  writeFile(path("img.sml"), "<HEADER_INFO/>");
  fdfCopyHeaderFile(path("img_HDR"), path("copy_hdr"));
  EXPECT_EQ(readFile(path("copy.sml")), "<HEADER_INFO/>");
  EXPECT_FALSE(fs::exists(path("copy_hdr")));

  const auto [aCode, aMessage] = raisedBy([&] { fdfCopyHeaderFile(path("none_hdr"), path("x_hdr")); });
  EXPECT_EQ(aCode, 40002);
  EXPECT_EQ(aMessage, path("none.sml"));
}

// --------------------------------------------------------------------------
// Paths

TEST(PathComponents, Split) {
  struct Case {
    std::string path;
    Strings components;
  };
  const Case aCases[] = {
      {"C:/data/img.raw", {"C:", "data", "img.raw"}},
      {"/data/img.raw", {"data", "img.raw"}},
      {"data/img.raw", {"data", "img.raw"}},
      {"//server/share/f.txt", {"server", "share", "f.txt"}},
      {"//?/C:/d/f", {"//?/C:", "d", "f"}},
      {"C:/data/", {"C:", "data", ""}},
      {"a//b", {"a", "b"}},
      {"/", {""}},
      {"f.raw", {}},
      {"", {}},
  };
  for (const Case& c : aCases) EXPECT_EQ(fdfSplitPathComponents(c.path), c.components) << c.path;
}

TEST(PathComponents, AtMostFiftyComponents) {
  std::string aPath;
  for (int i = 0; i < 60; ++i) aPath += "/c" + std::to_string(i);
  const Strings aComponents = fdfSplitPathComponents(aPath);
  ASSERT_EQ(aComponents.size(), 50u);
  EXPECT_EQ(aComponents.front(), "c0");
  EXPECT_EQ(aComponents.back(), "c49");
}

TEST(PathParts, Split) {
  struct Case {
    std::string path, drive, dir, name, ext;
  };
  const Case aCases[] = {
      {"C:/data/img.raw", "C:", "C:/data/", "img.raw", ".raw"},
      {"/data/f.raw", "/", "/data/", "f.raw", ".raw"},
      {"/data/sub/f.tar.gz", "/", "/data/sub/", "f.tar.gz", ".gz"},
      {"//server/share/f.txt", "//", "//server/share/", "f.txt", ".txt"},
      {"//?/C:/d/f", "/", "//?/C:/d/", "f", ""},
      {"f.raw", "", "", "f.raw", ""},  // no separator: no extension either
      {"C:/a.b/c", "C:", "C:/a.b/", "c", ""},
      {"rel/dir/", "rel", "rel/dir/", "", ""},
      {"/f.raw", "/", "/", "f.raw", ".raw"},  // a file right under the root
  };
  for (const Case& c : aCases) {
    std::string aDrive = "junk", aDir = "junk", aName = "junk", aExt = "junk";
    fdfSplitPath(c.path, aDrive, aDir, aName, aExt);
    EXPECT_EQ(aDrive, c.drive) << c.path;
    EXPECT_EQ(aDir, c.dir) << c.path;
    EXPECT_EQ(aName, c.name) << c.path;
    EXPECT_EQ(aExt, c.ext) << c.path;
  }
}

TEST_F(GenericUtility, SplitPathTracesItsPartsAtLevelTwenty) {
  const std::string aTrace = openTrace(ORV_TRACE_DEBUG);
  std::string aDrive, aDir, aName, aExt;
  fdfSplitPath("/data/f.raw", aDrive, aDir, aName, aExt);
  fdfGetTraceStream().close();
  EXPECT_EQ(readFile(aTrace),
            "VVT]\n\nPath = /data/f.raw\nVVT]theDrive = /\nVVT]theDir = /data/\nVVT]theExt = .raw\n"
            "VVT]theName = f.raw\n\n");
}

TEST_F(GenericUtility, CreateDirectoryTree) {
  const std::string aDeep = path("a/b/c");
  EXPECT_TRUE(fdfCreateDirectoryTree(aDeep));
  EXPECT_TRUE(fs::is_directory(aDeep));
  EXPECT_TRUE(fdfCreateDirectoryTree(aDeep));  // already there
  EXPECT_TRUE(fdfCreateDirectoryTree(path("a/b/d/")));
  EXPECT_TRUE(fs::is_directory(path("a/b/d")));
  EXPECT_TRUE(fdfCreateDirectoryTree(path("x//y")));
  EXPECT_TRUE(fs::is_directory(path("x/y")));

  // Relative paths are created below the current directory.
  ASSERT_EQ(::chdir(mDir.c_str()), 0);
  EXPECT_TRUE(fdfCreateDirectoryTree("rel/one"));
  EXPECT_TRUE(fs::is_directory(path("rel/one")));

  EXPECT_TRUE(fdfCreateDirectoryTree("C:"));  // a drive alone
  EXPECT_FALSE(fdfCreateDirectoryTree("plain"));  // no separator: no components
  EXPECT_FALSE(fs::exists(path("plain")));
  EXPECT_FALSE(fdfCreateDirectoryTree(static_cast<const char*>(nullptr)));
}

TEST_F(GenericUtility, CreateDirectoryTreeUnderAFileFails) {
  const std::string aTrace = openTrace(ORV_TRACE_ACTIVE);
  writeFile(path("file"), "x");
  EXPECT_FALSE(fdfCreateDirectoryTree(path("file/sub")));
  fdfGetTraceStream().close();
  const std::string aText = readFile(aTrace);
  EXPECT_NE(aText.find("Cannot create the part = " + path("file/sub") + "\n"), std::string::npos) << aText;
  EXPECT_NE(aText.find("Cannot create the dir = " + path("file/sub") + "\n"), std::string::npos) << aText;
  EXPECT_NE(aText.find("Error Code = "), std::string::npos) << aText;
}

// --------------------------------------------------------------------------
// File-name record

TEST_F(GenericUtility, FileInfoOfAReadableFile) {
  writeFile(path("img.raw"), "x");
  NORV_UTILITY::CFileInfo aInfo;
  EXPECT_TRUE(aInfo.init(path("img.raw"), true, false));
  EXPECT_EQ(aInfo.mFullPath, path("img.raw"));
  EXPECT_EQ(aInfo.mName, "img");
  EXPECT_EQ(aInfo.mExtension, ".raw");
  EXPECT_EQ(aInfo.mDirectory, mDir + "/");
  EXPECT_TRUE(aInfo.mUsable);

  aInfo.destroy();
  EXPECT_EQ(aInfo.mFullPath, "");
  EXPECT_EQ(aInfo.mName, "");
  EXPECT_EQ(aInfo.mExtension, "");
  EXPECT_EQ(aInfo.mDirectory, "");
  EXPECT_FALSE(aInfo.mUsable);

  // Usable again after destroy.
  EXPECT_TRUE(aInfo.init(path("other"), false, false));
  EXPECT_EQ(aInfo.mName, "other");
  EXPECT_EQ(aInfo.mExtension, "");
  EXPECT_TRUE(aInfo.mUsable);
}

TEST_F(GenericUtility, FileInfoOfAMissingFileWithReadableCheckIs40002) {
  NORV_UTILITY::CFileInfo aInfo;
  const std::string aMissing = path("missing.raw");
  const auto [aCode, aMessage] = raisedBy([&] { aInfo.init(aMissing, true, false); });
  EXPECT_EQ(aCode, 40002);
  EXPECT_EQ(aMessage, aMissing);
  // Without the check a missing file is fine.
  EXPECT_TRUE(aInfo.init(aMissing, false, false));
  EXPECT_TRUE(aInfo.mUsable);
}

TEST_F(GenericUtility, FileInfoCreatesTheDirectory) {
  NORV_UTILITY::CFileInfo aInfo;
  EXPECT_TRUE(aInfo.init(path("out/sub/result.raw"), false, true));
  EXPECT_TRUE(fs::is_directory(path("out/sub")));
  EXPECT_EQ(aInfo.mDirectory, path("out/sub/"));
  EXPECT_TRUE(aInfo.mUsable);

  writeFile(path("blocker"), "x");
  const auto [aCode, aMessage] = raisedBy([&] { aInfo.init(path("blocker/sub/r.raw"), false, true); });
  EXPECT_EQ(aCode, 40002);
  EXPECT_EQ(aMessage, path("blocker/sub/"));
}

TEST_F(GenericUtility, FileInfoOfABareName) {
  NORV_UTILITY::CFileInfo aInfo;
  ASSERT_TRUE(aInfo.init(path("first.raw"), false, false));
  ASSERT_TRUE(aInfo.mUsable);
  EXPECT_FALSE(aInfo.init("img.tar.raw", true, true));  // no directory: no check, no creation
  EXPECT_EQ(aInfo.mFullPath, "img.tar.raw");
  EXPECT_EQ(aInfo.mName, "img.tar");
  EXPECT_EQ(aInfo.mExtension, ".raw");
  EXPECT_EQ(aInfo.mDirectory, "");
  EXPECT_FALSE(aInfo.mUsable);  // nothing kept from the earlier path
  // The no-file name has no long-path form, but its name is the text given.
  EXPECT_FALSE(aInfo.init("NotOK", true, false));
  EXPECT_EQ(aInfo.mFullPath, "");
  EXPECT_EQ(aInfo.mName, "NotOK");
  EXPECT_EQ(aInfo.mExtension, "");
  EXPECT_EQ(aInfo.mDirectory, "");
}

// --------------------------------------------------------------------------
// Text files

TEST_F(GenericUtility, ListStringsTrimmedStopAtTheCommentLine) {
  writeFile(path("list.txt"), "3\n\n  x\n# end\nafter\n");
  EXPECT_EQ(NORV_UTILITY::fdfGetListStrings(path("list.txt"), true), (Strings{"3", "", "x"}));
  EXPECT_EQ(NORV_UTILITY::fdfGetListStrings(path("list.txt"), false), (Strings{"3", "", "  x"}));
  // Untrimmed, an indented '#' is an ordinary line.
  // With trimming an all-blank line is returned as the empty text.
  writeFile(path("blank.txt"), "a\n \t \nb\n");
  EXPECT_EQ(NORV_UTILITY::fdfGetListStrings(path("blank.txt"), true), (Strings{"a", "", "b"}));
  writeFile(path("indent.txt"), "a\n  # b\nc");
  EXPECT_EQ(NORV_UTILITY::fdfGetListStrings(path("indent.txt"), false), (Strings{"a", "  # b", "c"}));
  EXPECT_EQ(NORV_UTILITY::fdfGetListStrings(path("indent.txt"), true), (Strings{"a"}));
}

TEST_F(GenericUtility, ListStringsCutAtCarriageReturn) {
  writeFile(path("crlf.txt"), "one\r\n two \r\nthree\rignored\n");
  EXPECT_EQ(NORV_UTILITY::fdfGetListStrings(path("crlf.txt"), false), (Strings{"one", " two ", "three"}));
  EXPECT_EQ(NORV_UTILITY::fdfGetListStrings(path("crlf.txt"), true), (Strings{"one", "two", "three"}));
}

TEST_F(GenericUtility, ListStringsFallBackToTheWorkingDirectory) {
  const std::string aWork = path("work");
  fs::create_directory(aWork);
  writeFile(aWork + "/names.txt", "a\nb\n");
  fdfSetEnvironmentList(new CEnvironmentList());
  fdfGetEnvironmentList()->setValue(aWork.c_str(), "ORVANTA_WORKING_DIR");
  EXPECT_EQ(NORV_UTILITY::fdfGetListStrings(path("elsewhere/names.txt"), false), (Strings{"a", "b"}));
  EXPECT_EQ(NORV_UTILITY::fdfGetListStrings("names.txt", false), (Strings{"a", "b"}));
  EXPECT_TRUE(NORV_UTILITY::fdfGetListStrings(path("elsewhere/none.txt"), false).empty());
  EXPECT_EQ(errno, 0);
}

TEST_F(GenericUtility, ListStringsWithoutWorkingDirectoryIs120000) {
  fdfSetEnvironmentList(new CEnvironmentList());
  const auto [aCode, aMessage] = raisedBy([&] { NORV_UTILITY::fdfGetListStrings(path("none.txt"), true); });
  EXPECT_EQ(aCode, 120000);
  EXPECT_EQ(aMessage, "ORVANTA_WORKING_DIR");
  // A no-file name reads nothing and needs no working directory.
  EXPECT_TRUE(NORV_UTILITY::fdfGetListStrings("NotOK", true).empty());
}

TEST_F(GenericUtility, LongLinesNeverOverrunAndOverlongLinesEndTheReading) {
  // A line longer than the shared scratch buffer is trimmed whole.
  const std::string aLong(1500000, 'q');
  writeFile(path("long.txt"), "first\n  " + aLong + "  \nlast\n");
  const Strings aLines = NORV_UTILITY::fdfGetListStrings(path("long.txt"), true);
  ASSERT_EQ(aLines.size(), 3u);
  EXPECT_EQ(aLines[1], aLong);
  EXPECT_EQ(aLines[2], "last");

  // The longest line allowed, then one character more.
  const std::string aMax(ORV_MAX_TEXT_LINE, 'm');
  writeFile(path("limit.txt"), "a\n" + aMax + "\n" + aMax + "m\nafter\n");
  Strings aRead;
  EXPECT_EQ(fdfReadLines(path("limit.txt"), aRead), 2);
  ASSERT_EQ(aRead.size(), 2u);
  EXPECT_EQ(aRead[0], "a");
  EXPECT_EQ(aRead[1].size(), ORV_MAX_TEXT_LINE);

  // The same limits in a file with CR LF endings: the carriage return does
  // not count towards the length of the line.
  writeFile(path("limit_crlf.txt"), "a\r\n" + aMax + "\r\n" + aMax + "m\r\nafter\r\n");
  EXPECT_EQ(fdfReadLines(path("limit_crlf.txt"), aRead), 2);
  ASSERT_EQ(aRead.size(), 2u);
  EXPECT_EQ(aRead[0], "a");
  EXPECT_EQ(aRead[1], aMax);
  // A line holding a carriage return inside is still too long.
  writeFile(path("inner_cr.txt"), "a\n" + aMax + "\rx\nafter\n");
  EXPECT_EQ(fdfReadLines(path("inner_cr.txt"), aRead), 1);
}

TEST_F(GenericUtility, ReadLinesReplacesTheVector) {
  writeFile(path("f.txt"), "  keep blanks \n\nlast without feed");
  Strings aLines = {"old"};
  EXPECT_EQ(fdfReadLines(path("f.txt"), aLines), 3);
  EXPECT_EQ(aLines, (Strings{"  keep blanks ", "", "last without feed"}));

  writeFile(path("c.txt"), "x\n#stop\ny\n");
  EXPECT_EQ(fdfReadLines(path("c.txt"), aLines), 1);
  EXPECT_EQ(aLines, Strings{"x"});

  writeFile(path("empty.txt"), "");
  EXPECT_EQ(fdfReadLines(path("empty.txt"), aLines), 0);
  EXPECT_TRUE(aLines.empty());

  aLines = {"old"};
  EXPECT_EQ(fdfReadLines(path("missing.txt"), aLines), 0);  // no working-directory fallback
  EXPECT_TRUE(aLines.empty());
}

// --------------------------------------------------------------------------
// Strings

TEST(SplitList, Tokens) {
  struct Case {
    const char* text;
    Strings tokens;
  };
  const Case aCases[] = {
      {"a|b,,c", {"a", "b", "c"}},
      {"one", {"one"}},
      {"x\ty\r\nz|", {"x", "y", "z"}},
      {" a , b ", {" a ", " b "}},  // blanks are kept
      {",,|\t", {}},
      {"", {}},
      {nullptr, {}},
  };
  for (const Case& c : aCases) EXPECT_EQ(fdfSplitList(c.text), c.tokens) << (c.text ? c.text : "(null)");
}

TEST(SplitList, AtMostOneHundredThousandTokens) {
  std::string aText;
  for (int i = 0; i < 100005; ++i) aText += "t" + std::to_string(i) + ",";
  const Strings aTokens = fdfSplitList(aText);
  ASSERT_EQ(aTokens.size(), ORV_MAX_LIST_TOKENS);
  EXPECT_EQ(aTokens.back(), "t99999");
}

TEST(TrimBlanks, Cases) {
  struct Case {
    const char* text;
    std::string expected;
  };
  const Case aCases[] = {
      {"  ab  ", "ab"}, {"\tab c\t ", "ab c"}, {"ab", "ab"}, {"   ", ""}, {"\t", ""}, {"", ""}, {nullptr, ""},
      {" a\n ", "a\n"},  // only blanks and tabs are trimmed
  };
  for (const Case& c : aCases) EXPECT_EQ(fdfTrimBlanks(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(StrICmp, CaseInsensitiveWithNullsFirst) {
  EXPECT_EQ(fdfStrICmp("abc", "ABC"), 0);
  EXPECT_LT(fdfStrICmp("a", "B"), 0);
  EXPECT_GT(fdfStrICmp("b", "A"), 0);
  EXPECT_EQ(fdfStrICmp(nullptr, nullptr), 0);
  EXPECT_LT(fdfStrICmp(nullptr, ""), 0);
  EXPECT_GT(fdfStrICmp("", nullptr), 0);
}

TEST(StringConcat, CarriageReturns) {
  EXPECT_EQ(fdfNewStringConcat("abc", ""), "abc");
  EXPECT_EQ(fdfNewStringConcat("ab", "cd"), "abcd");
  EXPECT_EQ(fdfNewStringConcat("ab\rlost", "cd"), "ab\ncd");
  EXPECT_EQ(fdfNewStringConcat("ab", "cd\ref"), "abcd");
  EXPECT_EQ(fdfNewStringConcat("ab\r", "cd\ref"), "ab\ncd");
  EXPECT_EQ(fdfNewStringConcat(nullptr, "cd"), "");
  EXPECT_EQ(fdfNewStringConcat("ab", nullptr), "ab");
  EXPECT_EQ(fdfStringAppendFree("ab", "cd"), "abcd");
  EXPECT_EQ(fdfStringAppendFree("ab\r", "cd"), "ab\rcd");
  EXPECT_EQ(fdfStringAppendFree(nullptr, "cd"), "");
}

TEST(StripSuffix, Cases) {
  struct Case {
    std::string text, suffix, expected;
  };
  const Case aCases[] = {
      {"x_META", "_meta", "x"},
      {"x_meta.raw", "_meta", "x_meta.raw"},
      {"img_hdr", "_HDR", "img"},
      {"_hdr", "_hdr", ""},
      {"hdr", "_hdr", "hdr"},
      {"abc", "", "abc"},
  };
  for (const Case& c : aCases) EXPECT_EQ(fdfStripSuffix(c.text, c.suffix), c.expected) << c.text;
}

TEST(FormattedString, ExactLengthWithoutLimit) {
  EXPECT_EQ(fdfNewFormattedString("%s-%03d", "ab", 7), "ab-007");
  // Longer than the historical 25,007-character limit: kept whole.
  const std::string aLong(30000, 'z');
  const std::string aText = fdfNewFormattedString("<%s>", aLong.c_str());
  EXPECT_EQ(aText.size(), 30002u);
  EXPECT_EQ(aText.back(), '>');
  // Outside text given as an argument is never a format.
  EXPECT_EQ(fdfNewFormattedString("%s", "100%d"), "100%d");
}

}  // namespace

// --------------------------------------------------------------------------
// Paths that are not regular files

// Existence and readability tests look at the path without opening it, and
// the readers open regular files only, without ever waiting: a FIFO without
// a writer (opening it for reading would wait for one) and a directory are
// refused at once.
TEST_F(GenericUtility, PathsThatAreNotRegularFilesAreRefusedWithoutWaiting) {
  writeFile(path("f.txt"), "one\ntwo\n");
  fs::create_directory(path("dir"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  const struct {
    const char* mName;
    bool mExists;  // what fdfFileExists says
    EOrvFileState mState;
  } kCases[] = {
      {"f.txt", true, EOrvFileState::READABLE},
      {"missing", false, EOrvFileState::MISSING},
      {"dir", true, EOrvFileState::NOT_A_FILE},
      {"fifo", true, EOrvFileState::NOT_A_FILE},
      {"f.txt/below", false, EOrvFileState::MISSING},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mName);
    const std::string aPath = path(c.mName);
    EXPECT_EQ(fdfFileExists(aPath), c.mExists);
    EXPECT_EQ(fdfRegularFileState(aPath), c.mState);
    const bool aRegular = c.mState == EOrvFileState::READABLE;
    const int aFd = fdfOpenRegularFile(aPath);
    EXPECT_EQ(aFd >= 0, aRegular);
    if (aFd >= 0) ::close(aFd);
    std::vector<std::string> aLines;
    EXPECT_EQ(fdfReadWholeLines(aPath, aLines), aRegular);
    EXPECT_EQ(aLines, aRegular ? Strings({"one", "two"}) : Strings());
    EXPECT_EQ(fdfReadLines(aPath, aLines), aRegular ? 2 : 0);
  }
  EXPECT_EQ(fdfRegularFileState("NotOK"), EOrvFileState::MISSING);
  EXPECT_EQ(fdfRegularFileState(""), EOrvFileState::MISSING);
}

// A regular file that this process may not read is unreadable, not
// missing (root reads every file, so the check runs as nobody then).
TEST_F(GenericUtility, FileWithoutReadPermissionIsUnreadable) {
  writeFile(path("locked.txt"), "secret\n");
  ASSERT_EQ(::chmod(path("locked.txt").c_str(), 0), 0);
  const std::string aPath = path("locked.txt");
  auto aCheck = [aPath]() -> int {
    struct stat aStat {};
    if (::stat(aPath.c_str(), &aStat) != 0) return 77;
    if (fdfRegularFileState(aPath) != EOrvFileState::UNREADABLE) return 1;
    if (fdfFileExists(aPath)) return 2;
    if (fdfOpenRegularFile(aPath) >= 0) return 3;
    return 0;
  };
  const int aResult = ::geteuid() == 0 ? asUnprivileged(aCheck) : aCheck();
  if (aResult == 77) GTEST_SKIP() << "the folder is not visible to an unprivileged user";
  EXPECT_EQ(aResult, 0);
}

TEST(PathNames, TheFileNameWithoutFolderExtensionOrSuffix) {
  struct Case {
    std::string path;
    bool keepExtension;
    std::string suffix, expected;
  };
  const Case aCases[] = {
      {"/a/b/kalvo_20190105_disp_geo", false, "", "kalvo_20190105_disp_geo"},
      {"/a/b.c/x.raw", false, "", "x"},  // a dot in the folder is no extension
      {"/a/b.c/x.raw", true, "", "x.raw"},
      {"x.tar.gz", false, "", "x.tar"},                           // the last dot only
      {"/data/rain_series_META", false, "_meta", "rain_series"},  // any letter case
      {"/data/rain_meta.csv", false, "_meta", "rain"},            // the extension goes first
      {"/data/rain_meta.csv", true, "_meta", "rain_meta.csv"},
      {"rain", false, "_meta", "rain"},
      {"/out/run_Linear/Linear_rms", true, "", "Linear_rms"},
  };
  for (const Case& c : aCases)
    EXPECT_EQ(fdfNameFromPath(c.path, c.keepExtension, c.suffix), c.expected) << c.path << " " << c.keepExtension;
}
