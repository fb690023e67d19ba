// The two steps by which a run deletes or replaces a file of its own: the
// mode change before a deletion and the open that makes a file afresh. Both
// act on what stands at the path itself and never reach through a symbolic
// link to the file it points to.
#include "platform/platform_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/test_installation.h"

namespace fs = std::filesystem;
using testsupport::describe;
using testsupport::kLinkedTargets;
using testsupport::LinkedTarget;
using testsupport::Standing;
using testsupport::standingAt;
using testsupport::writeFile;

namespace {

class PlatformFiles : public testing::Test {
 protected:
  void SetUp() override {
    mDir = testsupport::makeTempDir("pf_" + testsupport::testName());
    fs::create_directory(path("outside"));
  }
  void TearDown() override {
    std::error_code aError;
    fs::remove_all(mDir, aError);
  }
  std::string path(const std::string& theName) const { return mDir + "/" + theName; }

  // A link at path(theName) to a target outside the run as theTarget
  // describes; the target's path.
  std::string linkTo(const LinkedTarget& theTarget, const std::string& theName) const {
    const std::string aTarget = path("outside/" + theName);
    EXPECT_TRUE(testsupport::makeLinkTo(theTarget, aTarget, path(theName)));
    return aTarget;
  }

  std::string mDir;
};

// --------------------------------------------------------------------------
// Mode change at the path itself

TEST_F(PlatformFiles, ModeChangeSetsTheBitsOfARegularFile) {
  struct Case {
    const char* what;
    mode_t before, keep, add, after;
  };
  const Case kCases[] = {
      {"read-only file made writable", 0444, 07777, S_IWUSR, 0644},
      {"set-user-ID file keeps its other bits", 04555, 07777, S_IWUSR, 04755},
      {"all bits replaced", 0604, 0, S_IRWXU, 0700},
      {"bits already there", 0644, 07777, S_IWUSR, 0644},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string aAt = path("own");
    writeFile(aAt, "own");
    ASSERT_EQ(::chmod(aAt.c_str(), c.before), 0);
    EXPECT_TRUE(fdfChangeModeOfFileAtPath(aAt.c_str(), c.keep, c.add));
    EXPECT_EQ(standingAt(aAt), (Standing{true, false, c.after, "own"}));
  }
}

// A symbolic link is never followed, whatever it points to, and nothing but
// a regular file changes: the call fails and everything stays as it stood.
TEST_F(PlatformFiles, ModeChangeLeavesLinksAndOtherKindsAsTheyStand) {
  int aNumber = 0;
  for (const LinkedTarget& aKind : kLinkedTargets) {
    for (const mode_t aKeep : {mode_t{07777}, mode_t{0}}) {
      SCOPED_TRACE(std::string("link to ") + aKind.what + (aKeep == 0 ? ", all bits" : ", bits added"));
      const std::string aName = "link" + std::to_string(++aNumber);
      const std::string aTarget = linkTo(aKind, aName);
      const Standing aLinkBefore = standingAt(path(aName));
      const Standing aTargetBefore = standingAt(aTarget);
      errno = 0;
      EXPECT_FALSE(fdfChangeModeOfFileAtPath(path(aName).c_str(), aKeep, S_IRWXU));
      EXPECT_EQ(errno, ELOOP);
      EXPECT_EQ(standingAt(path(aName)), aLinkBefore);
      EXPECT_EQ(standingAt(aTarget), aTargetBefore);
    }
  }
  fs::create_directory(path("folder"));
  ASSERT_EQ(::chmod(path("folder").c_str(), 0555), 0);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0444), 0);
  const struct {
    const char* name;
    int error;
  } kOthers[] = {{"folder", EINVAL}, {"fifo", EINVAL}, {"missing", ENOENT}};
  for (const auto& o : kOthers) {
    SCOPED_TRACE(o.name);
    const Standing aBefore = standingAt(path(o.name));
    errno = 0;
    EXPECT_FALSE(fdfChangeModeOfFileAtPath(path(o.name).c_str(), 07777, S_IWUSR));
    EXPECT_EQ(errno, o.error);
    EXPECT_EQ(standingAt(path(o.name)), aBefore);
  }
  EXPECT_FALSE(fdfChangeModeOfFileAtPath("", 07777, S_IWUSR));
  EXPECT_FALSE(fdfChangeModeOfFileAtPath(nullptr, 07777, S_IWUSR));
}

// --------------------------------------------------------------------------
// Open in place of a link

// Opens thePath as a file the run makes afresh and writes "new" into it.
bool writeNew(const std::string& thePath) {
  const int aFd = fdfOpenPathInPlaceOfLink(thePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644, true);
  if (aFd < 0) return false;
  const bool aWritten = ::write(aFd, "new", 3) == 3;
  return ::close(aFd) == 0 && aWritten;
}

TEST_F(PlatformFiles, OpenInPlaceOfALinkMakesTheFileAtThePathItself) {
  int aNumber = 0;
  for (const LinkedTarget& aKind : kLinkedTargets) {
    SCOPED_TRACE(std::string("link to ") + aKind.what);
    const std::string aName = "made" + std::to_string(++aNumber);
    const std::string aTarget = linkTo(aKind, aName);
    const Standing aTargetBefore = standingAt(aTarget);
    ASSERT_TRUE(writeNew(path(aName))) << std::strerror(errno);
    const Standing aMade = standingAt(path(aName));
    EXPECT_TRUE(aMade.exists && !aMade.link) << describe(aMade);
    EXPECT_EQ(aMade.bytes, "new");
    EXPECT_EQ(standingAt(aTarget), aTargetBefore);
  }
  // The run's own file is written where it stands, not replaced; a missing
  // one is made.
  writeFile(path("own"), "an earlier, longer content");
  struct stat aOwn {};
  ASSERT_EQ(::stat(path("own").c_str(), &aOwn), 0);
  ASSERT_TRUE(writeNew(path("own")));
  struct stat aNow {};
  ASSERT_EQ(::stat(path("own").c_str(), &aNow), 0);
  EXPECT_EQ(aNow.st_ino, aOwn.st_ino);
  EXPECT_EQ(testsupport::readFile(path("own")), "new");
  ASSERT_TRUE(writeNew(path("missing")));
  EXPECT_EQ(testsupport::readFile(path("missing")), "new");
}

// Links in the folders above the path are followed: only the last part of
// the path is the file that is made. A loop of links at the path goes as a
// link too. What the open refuses by its kind stays as it stands.
TEST_F(PlatformFiles, OpenInPlaceOfALinkFollowsTheFoldersAndRefusesOtherKinds) {
  fs::create_directory(path("real"));
  fs::create_directory_symlink(path("real"), path("alias"));
  ASSERT_TRUE(writeNew(path("alias/f")));
  EXPECT_EQ(testsupport::readFile(path("real/f")), "new");
  EXPECT_TRUE(fs::is_symlink(path("alias")));

  ASSERT_EQ(::symlink("loop_b", path("loop_a").c_str()), 0);
  ASSERT_EQ(::symlink("loop_a", path("loop_b").c_str()), 0);
  ASSERT_TRUE(writeNew(path("loop_a")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("loop_a"))));
  EXPECT_TRUE(fs::is_symlink(path("loop_b")));

  fs::create_directory(path("folder"));
  writeFile(path("folder/inside"), "kept");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  for (const char* aName : {"folder", "fifo"}) {
    SCOPED_TRACE(aName);
    const Standing aBefore = standingAt(path(aName));
    EXPECT_FALSE(writeNew(path(aName)));
    EXPECT_EQ(standingAt(path(aName)), aBefore);
  }
}

}  // namespace
