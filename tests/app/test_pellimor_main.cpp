// The entry point: command table, pre-execution hook, argument handling.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <stdexcept>
#include <vector>

#include "app/pellimor_main.h"
#include "kalvo/main_kalvo.h"
#include "runtime/orv_clock.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "support/one_command_run.h"
#include "support/test_installation.h"

TEST(CommandTable, ThreeEntriesInOrderWithAllFlags) {
  SubProcessTable aTable;
  NORV_KALVO::initSubProcessTable(aTable);
  ASSERT_EQ(aTable.size(), 3u);
  EXPECT_EQ(aTable[0].mKey, "main_kalvo_analitical#");
  EXPECT_EQ(aTable[0].mFunction, &NORV_KALVO::main_kalvo_analitical);
  EXPECT_EQ(aTable[1].mKey, "main_kalvo_phenomenological#");
  EXPECT_EQ(aTable[1].mFunction, &NORV_KALVO::main_kalvo_phenomenological);
  EXPECT_EQ(aTable[2].mKey, "main_kalvo_classify#");
  EXPECT_EQ(aTable[2].mFunction, &NORV_KALVO::main_kalvo_classify);
  for (const auto& aEntry : aTable) {
    EXPECT_TRUE(aEntry.mOpenRunFiles);
    EXPECT_TRUE(aEntry.mNewTrace);
    EXPECT_TRUE(aEntry.mPrintSuccess);
  }
}

TEST(PreExecutionHook, WritesThreeLinesFromLevelTenAndAlwaysAgrees) {
  const std::string aDir = testsupport::makeTempDir("hook");
  const std::string aTrace = aDir + "/t.trace";
  fdfGetTraceStream().open(aTrace, false);
  // One level below ORV_TRACE_ACTIVE the hook writes nothing; at ORV_TRACE_ACTIVE it writes the
  // three lines checked below, and both calls return true.
  fdfSetTraceLevel(ORV_TRACE_ACTIVE - 1);
  EXPECT_TRUE(NORV_kalvo::main_kalvo_common_pre_execution_task());
  fdfSetTraceLevel(ORV_TRACE_ACTIVE);
  EXPECT_TRUE(NORV_kalvo::main_kalvo_common_pre_execution_task());
  fdfGetTraceStream().close();
  EXPECT_EQ(testsupport::readFile(aTrace), "\nTRACE call NORV_kalvo::main_kalvo_common_pre_execution_task()\n\n");
}

TEST(EntryPoint, WithoutArgumentReturns255) {
  char aName[] = "pellimor";
  char* aArgv[] = {aName, nullptr};
  // Only the program's name in argv: 255 is returned and the main initialisation is never done.
  EXPECT_EQ(pellimor_main(1, aArgv), 255);
  EXPECT_FALSE(fdfIsInitMainDone());
}

TEST(EntryPoint, UnknownKeyEndsWithTheLowByteOf70003) {
  char aName[] = "pellimor";
  char aArg[] = "main_kalvo_classify";
  char* aArgv[] = {aName, aArg, nullptr};
  // Without "#" the key matches no entry; 70003 & 0xff is 115, the same value fdfExitStatus gives
  // below.
  EXPECT_EXIT(pellimor_main(2, aArgv), ::testing::ExitedWithCode(70003 & 0xff), "");
}

TEST(EntryPoint, OpenFileLimitIsRaisedTowards8000) {
  struct rlimit aBefore;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &aBefore), 0);
  struct rlimit aLow = aBefore;
  aLow.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &aLow), 0);
  fdfRaiseOpenFileLimit();
  struct rlimit aAfter;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &aAfter), 0);
  // The hard limit when it is finite and below 8000, otherwise 8000; the soft limit was lowered to
  // 256 first so that raising it shows.
  const rlim_t aExpected = (aBefore.rlim_max != RLIM_INFINITY && aBefore.rlim_max < 8000) ? aBefore.rlim_max : 8000;
  EXPECT_EQ(aAfter.rlim_cur, aExpected);
}

namespace {
// Commands for the runs below: one throws an exception the run does not expect, the other returns
// the nonzero code 20000.
int flocal_throwing_command(const std::string&) { throw std::runtime_error("unexpected"); }
int flocal_failing_command(const std::string&) { return 20000; }
}  // namespace

TEST(EntryPoint, UnexpectedExceptionAfterStartUpIsReportedAs140000) {
  const testsupport::OneCommandRun aRun("unexpected", "throw#", &flocal_throwing_command);
  const testsupport::TestInstallation& aInst = aRun.inst;
  EXPECT_EXIT(
      {
        std::vector<long> aWaits;
        NORV_CLOCK::setSleeper([&](long ms) { aWaits.push_back(ms); });
        pellimor_run(aRun.table, "throw#" + aRun.params);
      },
      ::testing::ExitedWithCode(140000 & 0xff), "");
  // After the child has ended, the error file beside the working file and the process log in the
  // working directory must both carry 140000.
  EXPECT_NE(testsupport::readFile(aInst.workingFile() + "_error").find("[EC : 140000]"), std::string::npos);
  EXPECT_NE(testsupport::readFile(aInst.workDir() + "/Process.log").find("ERROR : [ERROR ID : 140000]"),
            std::string::npos);
}

TEST(EntryPoint, CommandResultIsRaisedAfterTheReleases) {
  const testsupport::OneCommandRun aRun("cmdresult", "fail#", &flocal_failing_command);
  // 20000 has the low byte 0x20.
  EXPECT_EXIT(pellimor_run(aRun.table, "fail#" + aRun.params), ::testing::ExitedWithCode(20000 & 0xff), "");
  // The error file carries the command's 20000, so the run ended by raising the command's result.
  EXPECT_NE(testsupport::readFile(aRun.inst.workingFile() + "_error").find("[EC : 20000]"), std::string::npos);
}

TEST(EntryPoint, ExitStatusNeverReadsAsSuccess) {
  // 120000 & 0xff is 0xC0; a code whose low byte is 0 (for example 30720)
  // must still end with a failure status.
  EXPECT_EQ(fdfExitStatus(0), 0);
  // -1 gives 255, the low byte of its two's-complement form.
  EXPECT_EQ(fdfExitStatus(-1), 255);
  // 70003 gives 115 and 40002 gives 66, their low bytes.
  EXPECT_EQ(fdfExitStatus(70003), 115);
  EXPECT_EQ(fdfExitStatus(40002), 66);
  // 30720 is 120 × 256 and 256 is 1 × 256, so their low bytes are 0; both map to 1 so the status
  // still reads as a failure.
  EXPECT_EQ(fdfExitStatus(30720), 1);
  EXPECT_EQ(fdfExitStatus(256), 1);
}
