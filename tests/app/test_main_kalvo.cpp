// The entry point: command table, pre-execution hook, argument handling.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "app/main_kalvo.h"
#include "kalvo/main_kalvo.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "support/test_installation.h"

// The table must hold exactly three commands, each key ending in "#", in this order and mapped to
// its function, and every entry must open run files, start a new trace and print success.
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
  fdfSetTraceLevel(9);
  // At level 9 the hook writes nothing; at level 10 it writes the three lines checked below, and
  // both calls return true.
  EXPECT_TRUE(NORV_kalvo::main_kalvo_common_pre_execution_task());
  fdfSetTraceLevel(10);
  EXPECT_TRUE(NORV_kalvo::main_kalvo_common_pre_execution_task());
  fdfGetTraceStream().close();
  EXPECT_EQ(testsupport::readFile(aTrace), "\nTRACE call NORV_kalvo::main_kalvo_common_pre_execution_task()\n\n");
}

TEST(EntryPoint, WithoutArgumentReturns255) {
  char aName[] = "pellimor";
  char* aArgv[] = {aName, nullptr};
  EXPECT_EQ(pellimor_main(1, aArgv), 255);
  // Without an argument the entry returns 255 before the main initialisation has been done.
  EXPECT_FALSE(fdfIsInitMainDone());
}

TEST(EntryPoint, UnknownKeyEndsWithTheLowByteOf70003) {
  char aName[] = "pellimor";
  char aArg[] = "main_kalvo_classify";
  char* aArgv[] = {aName, aArg, nullptr};
  // Without its "#" the key matches no entry; the exit status is 70003 & 0xff, which is 115.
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
  // The soft limit is expected to reach the hard limit when that is finite and below 8000 (a hard
  // limit of 4096 gives 4096), and 8000 otherwise.
  const rlim_t aExpected = (aBefore.rlim_max != RLIM_INFINITY && aBefore.rlim_max < 8000) ? aBefore.rlim_max : 8000;
  EXPECT_EQ(aAfter.rlim_cur, aExpected);
}
