// Progress updates of the working file, their skip rules, retries and the
// caller's stop request.
//
// The last written percentage lives for the process; each case below uses
// percentages of its own so that the cases also hold when they run one after
// another in one process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/log_test_support.h"
#include "runtime/orv_log.h"
#include "support/raise_capture.h"

namespace {

using logtest::CRunTest;

class ProgressTest : public CRunTest {
 protected:
  std::string content() const { return testsupport::readFile(workingFile()); }
  std::string batchOk() const { return workingFile() + "_batch_ok"; }
};

TEST_F(ProgressTest, SamePercentageTwiceWithoutForceWritesOnce) {
  testsupport::writeFile(workingFile(), "0\nInit process\n");
  testsupport::writeFile(batchOk(), "");
  EXPECT_TRUE(NORV_ERROR_MANAGER::setProgressBar(37, "first", false, true));
  EXPECT_EQ(content(), "37\nfirst\n");
  EXPECT_FALSE(testsupport::exists(batchOk()));

  testsupport::writeFile(batchOk(), "");
  EXPECT_TRUE(NORV_ERROR_MANAGER::setProgressBar(37, "second", false, true));
  EXPECT_EQ(content(), "37\nfirst\n");
  EXPECT_TRUE(testsupport::exists(batchOk()));

  EXPECT_TRUE(NORV_ERROR_MANAGER::setProgressBar(37, "forced", true, true));
  EXPECT_EQ(content(), "37\nforced\n");
  EXPECT_FALSE(testsupport::exists(batchOk()));
  EXPECT_EQ(NORV_ERROR_MANAGER::getLastProgress(), 37);
}

TEST_F(ProgressTest, AboveHundredWritesNothingAndBelowZeroWritesZero) {
  testsupport::writeFile(workingFile(), "12\nkept\n");
  testsupport::writeFile(batchOk(), "");
  EXPECT_TRUE(NORV_ERROR_MANAGER::setProgressBar(150, nullptr, true, true));
  EXPECT_EQ(content(), "12\nkept\n");
  EXPECT_TRUE(testsupport::exists(batchOk()));

  EXPECT_TRUE(NORV_ERROR_MANAGER::setProgressBar(-5, "neg", false, true));
  EXPECT_EQ(content(), "0\nneg\n");
  EXPECT_EQ(NORV_ERROR_MANAGER::getLastProgress(), -5);

  EXPECT_TRUE(NORV_ERROR_MANAGER::setProgressBar(100, "done", false, true));
  EXPECT_EQ(content(), "100\ndone\n");
}

TEST_F(ProgressTest, NullMessageKeepsTheMessageLine) {
  testsupport::writeFile(workingFile(), "45\nProcessing Model 2 of 3\n");
  EXPECT_TRUE(NORV_ERROR_MANAGER::setProgressBar(46, nullptr, false, true));
  EXPECT_EQ(content(), "46\nProcessing Model 2 of 3\n");
}

TEST_F(ProgressTest, RewriteLeavesNoStaleBytes) {
  testsupport::writeFile(workingFile(), "45\n" + std::string(3000, 'x') + "\nthird line\n");
  EXPECT_TRUE(NORV_ERROR_MANAGER::setProgressBar(47, "short", false, true));
  EXPECT_EQ(content(), "47\nshort\n");
}

TEST_F(ProgressTest, MissingWorkingFileIsCreated) {
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_DEBUG);
  EXPECT_TRUE(NORV_ERROR_MANAGER::setProgressBar(-3, nullptr, false, true));
  EXPECT_EQ(content(), "0\n\n");
  std::filesystem::remove(workingFile());
  EXPECT_TRUE(NORV_ERROR_MANAGER::setProgressBar(61, "Processing Model 1 of 2", false, true));
  EXPECT_EQ(content(), "61\nProcessing Model 1 of 2\n");
  EXPECT_NE(traceText().find("VVT]setProgressBar() - Not found file : " + workingFile() + "\n"), std::string::npos);
  EXPECT_TRUE(mWaits.empty());
}

TEST_F(ProgressTest, StopRequestWithoutStopIsErrorReturnsFalseAndKeepsTheFile) {
  for (const char* aFirst : {"101", "101xyz", "  101"}) {
    SCOPED_TRACE(aFirst);
    testsupport::writeFile(workingFile(), std::string(aFirst) + "\nRunning\n");
    EXPECT_FALSE(NORV_ERROR_MANAGER::setProgressBar(71, "next", true, false));
    EXPECT_EQ(content(), std::string(aFirst) + "\nRunning\n");
  }
  // 1010 is no stop request.
  testsupport::writeFile(workingFile(), "1010\nRunning\n");
  EXPECT_TRUE(NORV_ERROR_MANAGER::setProgressBar(72, nullptr, true, false));
  EXPECT_EQ(content(), "72\nRunning\n");
}

TEST_F(ProgressTest, StopRequestBeforeStartUpThrows50000) {
  testsupport::writeFile(workingFile(), "101\nRunning\n");
  const auto aRaised = testsupport::raisedBy([] { NORV_ERROR_MANAGER::setProgressBar(73, nullptr, true, true); });
  EXPECT_EQ(aRaised.code, 50000);
  EXPECT_EQ(aRaised.message, "");
}

// A working file that cannot be opened or created for writing (here a
// read-only file of the kernel's, which no user may write): 4 open attempts,
// then 5 create attempts, k seconds after the k-th failure; the update is
// lost silently.
TEST_F(ProgressTest, UnopenableWorkingFileRetriesThenGivesUp) {
  const char* const kReadOnly = "/sys/kernel/notes";
  const int aProbe = ::open(kReadOnly, O_RDWR | O_CLOEXEC);
  if (aProbe >= 0) ::close(aProbe);
  if (aProbe >= 0 || !testsupport::exists(kReadOnly)) GTEST_SKIP() << kReadOnly << " is missing or writable here";
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_VERBOSE);
  std::filesystem::create_symlink(kReadOnly, workingFile());
  EXPECT_TRUE(NORV_ERROR_MANAGER::setProgressBar(74, "m", true, true));
  EXPECT_EQ(mWaits, (std::vector<long>{0, 1000, 2000, 3000, 0, 1000, 2000, 3000, 4000}));
  const std::string aTrace = traceText();
  EXPECT_NE(aTrace.find("VT] File " + workingFile() + " open attempt : 3 aCom : RDSTATE = "), std::string::npos);
  EXPECT_NE(aTrace.find("VT] File " + workingFile() + " create attempt : 4 aCom : RDSTATE = "), std::string::npos);
  EXPECT_NE(NORV_ERROR_MANAGER::getLastProgress(), 74);
}

// A working file that is no regular file (a FIFO, a folder, a device) is
// refused at once: the update is lost silently, without the retries and
// waits meant for a file the caller holds open for a moment (none of them
// can be read back and truncated), and the path is left as it stands.
TEST_F(ProgressTest, WorkingFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
  int aPercent = 76;
  for (const testsupport::NotAFile aKind : testsupport::kNotAFileKinds) {
    SCOPED_TRACE(testsupport::nameOf(aKind));
    std::filesystem::remove_all(workingFile());
    mWaits.clear();
    ASSERT_TRUE(testsupport::makeNotAFile(aKind, workingFile()));
    EXPECT_TRUE(NORV_ERROR_MANAGER::setProgressBar(++aPercent, "m", true, true));
    EXPECT_TRUE(mWaits.empty()) << mWaits.size();
    EXPECT_TRUE(testsupport::standsAs(aKind, workingFile()));
    EXPECT_NE(NORV_ERROR_MANAGER::getLastProgress(), aPercent);
  }
  std::filesystem::remove_all(workingFile());
}

TEST_F(ProgressTest, ActualStepFollowsNewNonEmptyMessagesEvenWhenSkipped) {
  testsupport::writeFile(workingFile(), "0\nInit process\n");
  fdfSetActualStep("-");
  NORV_ERROR_MANAGER::setProgressBar(150, "Processing Model 1 of 3", false, true);
  EXPECT_EQ(fdfGetActualStep(), "Processing Model 1 of 3");
  NORV_ERROR_MANAGER::setProgressBar(150, "", false, true);
  EXPECT_EQ(fdfGetActualStep(), "Processing Model 1 of 3");
  NORV_ERROR_MANAGER::setProgressBar(150, nullptr, false, true);
  EXPECT_EQ(fdfGetActualStep(), "Processing Model 1 of 3");
  const std::string aLong = "line one\nline two " + std::string(100, 'z');
  NORV_ERROR_MANAGER::setProgressBar(150, aLong.c_str(), false, true);
  std::string aExpected = aLong.substr(0, 80);
  aExpected[8] = ' ';
  EXPECT_EQ(fdfGetActualStep(), aExpected);
}

TEST_F(ProgressTest, MessageTraceLineAtLevelFifteen) {
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_VERBOSE);
  testsupport::writeFile(workingFile(), "0\nInit process\n");
  NORV_ERROR_MANAGER::setProgressBar(150, "Processing Model 1 of 3 %s", false, true);
  EXPECT_EQ(traceText(), "VT]  NORV_ERROR_MANAGER::setProgressBar(Processing Model 1 of 3 %s)\n");
}

// After start-up a stop request ends the run with 50000 and the error report
// leaves -1 in the working file.
TEST(ProgressStartedTest, StopRequestEndsTheRunWith50000) {
  testsupport::TestInstallation aInst("progress_stop");
  aInst.writeConfiguration();
  aInst.prepareProcess();
  EXPECT_EXIT(
      {
        BelquinCore::initMain(true, true);
        NORV_ERROR_MANAGER::setProgressBar(0, "Processing Model 1 of 2", true, true);
        testsupport::writeFile(aInst.workingFile(), "101xyz\nProcessing Model 1 of 2\n");
        NORV_ERROR_MANAGER::setProgressBar(10, nullptr, false, true);
        std::exit(0);
      },
      testing::ExitedWithCode(fdfExitStatus(50000)), "");
  const std::vector<std::string> aLines = testsupport::lines(testsupport::readFile(aInst.workingFile()));
  ASSERT_GE(aLines.size(), 3u);
  EXPECT_EQ(aLines[0], "-1");
  EXPECT_EQ(aLines[1], "Processing Model 1 of 2");
  EXPECT_EQ(aLines[2], "Processing stopped on request of the calling application [EC : 50000]");
  const std::string aLog = testsupport::readFile(aInst.workDir() + "/Process.log");
  EXPECT_NE(aLog.find("\n [!] [EC: 50000]["), std::string::npos);
}

}  // namespace
