// Opening the trace and the process log, the console side files, the
// software-version text, the end-of-run block and the time-stamped trace copy.
#include <cstdio>
#include <filesystem>
#include <regex>

#include "runtime/log_test_support.h"
#include "runtime/orv_log.h"
#include "support/raise_capture.h"

namespace {

using logtest::CConsoleGuard;
using logtest::CRunTest;

class LogFilesTest : public CRunTest {};

// Only an ORVANTA_TRACING value that begins with the exact upper-case text ACTIVE opens the trace,
// whatever follows it, so "ACTIVE1" and "ACTIVEx yz" open it while "active", "Active", "ACTIV", an
// empty value and a missing entry do not.
TEST_F(LogFilesTest, TracingMustBeginWithUpperCaseActive) {
  struct {
    const char* mValue;  // null: no entry
    bool mOpens;
  } const kCases[] = {{"ACTIVE", true}, {"ACTIVE1", true}, {"ACTIVEx yz", true}, {"active", false},
                      {"Active", false}, {"ACTIV", false},  {"", false},          {nullptr, false}};
  // Each case builds its own environment list and removes the previous Process.trace, so the
  // existence check sees only what this case opened.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mValue ? c.mValue : "(no entry)");
    CConsoleGuard aConsole;
    std::filesystem::remove(file("Process.trace"));
    auto* aList = new CEnvironmentList;
    aList->setValue((mDir + "/").c_str(), "ORVANTA_WORKING_DIR");
    if (c.mValue) aList->setValue(c.mValue, "ORVANTA_TRACING");
    fdfSetEnvironmentList(aList);
    // The level is forced to OFF before opening, so the level read afterwards comes from the
    // opening itself: 10 when the trace opened, 0 otherwise.
    fdfSetTraceLevel(ORV_TRACE_OFF);
    // Opening reports true in every case: tracing that is not active is not a failure, it only
    // leaves the trace closed.
    EXPECT_TRUE(fdfOpenOrvantaTrace(false));
    EXPECT_EQ(testsupport::exists(file("Process.trace")), c.mOpens);
    EXPECT_EQ(fdfGetTraceLevel(), c.mOpens ? 10 : 0);
    // Closing the stream lets the next case remove the file and reopen it from a clean state.
    fdfGetTraceStream().close();
  }
}

// Active tracing with no ORVANTA_WORKING_DIR entry raises instead of returning false; the raised
// message is the name of the missing variable.
TEST_F(LogFilesTest, ActiveTracingWithoutWorkingDirectoryIsError120000) {
  CConsoleGuard aConsole;
  auto* aList = new CEnvironmentList;
  aList->setValue("ACTIVE", "ORVANTA_TRACING");
  fdfSetEnvironmentList(aList);
  const auto aRaised = testsupport::raisedBy([] { fdfOpenOrvantaTrace(false); });
  EXPECT_EQ(aRaised.code, 120000);
  EXPECT_EQ(aRaised.message, "ORVANTA_WORKING_DIR");
}

TEST_F(LogFilesTest, AppendKeepsThePreviousTraceAndNewTraceEmptiesIt) {
  CConsoleGuard aConsole;
  env().setValue("ACTIVE", "ORVANTA_TRACING");
  testsupport::writeFile(file("Process.trace"), "previous run\n");
  // true appends to the existing trace, so the line from the earlier run stays in front of the new
  // one.
  ASSERT_TRUE(fdfOpenOrvantaTrace(true));
  fdfTraceLine(ORV_TRACE_ACTIVE, "second run");
  EXPECT_EQ(traceText(), "previous run\nsecond run\n");
  fdfGetTraceStream().close();
  // false truncates, so only the line written after this open remains.
  ASSERT_TRUE(fdfOpenOrvantaTrace(false));
  fdfTraceLine(ORV_TRACE_ACTIVE, "third run");
  EXPECT_EQ(traceText(), "third run\n");
}

TEST_F(LogFilesTest, ConsoleSideFilesTakeStandardErrorAndClog) {
  CConsoleGuard aConsole;
  env().setValue("ACTIVE", "ORVANTA_TRACING");
  // A stale side file is written first; the later comparison shows that opening the trace empties
  // the side files instead of appending to them.
  testsupport::writeFile(file("Process.trace_cerr.txt"), "stale\n");
  ASSERT_TRUE(fdfOpenOrvantaTrace(false));
  // C stdio output to stderr is redirected as well; the flush pushes it out before cerr writes,
  // which keeps the two texts in this order in the shared file.
  std::fprintf(stderr, "to stderr\n");
  std::fflush(stderr);
  std::cerr << "to cerr" << std::endl;
  std::clog << "to clog" << std::endl;
  // stderr and std::cerr land in one file in write order, std::clog in its own file, and the cout
  // file is created even though nothing is written to it.
  EXPECT_EQ(testsupport::readFile(file("Process.trace_cerr.txt")), "to stderr\nto cerr\n");
  EXPECT_EQ(testsupport::readFile(file("Process.trace_clog.txt")), "to clog\n");
  EXPECT_TRUE(testsupport::exists(file("Process.trace_cout.txt")));
  EXPECT_EQ(testsupport::readFile(file("Process.trace_cout.txt")), "");
}

TEST_F(LogFilesTest, ProcessLogGoesToTheWorkingDirectoryOrLogDir) {
  // Without ORVANTA_LOG_DIR the process log is opened in the fixture's working directory mDir.
  ASSERT_TRUE(fdfOpenProcessLog());
  fdfLogPrintf("a");
  fdfGetProcessLogStream().close();
  EXPECT_EQ(testsupport::readFile(file("Process.log")), "a");

  const std::string aLogDir = mDir + "/logs";
  std::filesystem::create_directories(aLogDir);
  // The values with no, one and two trailing slashes all resolve to the same file name, aLogDir +
  // "/Process.log".
  for (const std::string& aValue : {aLogDir, aLogDir + "/", aLogDir + "//"}) {
    SCOPED_TRACE(aValue);
    ::setenv("ORVANTA_LOG_DIR", aValue.c_str(), 1);
    ASSERT_TRUE(fdfOpenProcessLog());
    EXPECT_EQ(fdfGetProcessLogStream().fileName(), aLogDir + "/Process.log");
    fdfLogPrintf("x");
    fdfGetProcessLogStream().close();
  }
  // No more than two trailing separators are removed.
  ::setenv("ORVANTA_LOG_DIR", (aLogDir + "///").c_str(), 1);
  ASSERT_TRUE(fdfOpenProcessLog());
  // With "///" only two slashes are dropped, leaving "logs//Process.log", which still names the
  // same file on disk.
  EXPECT_EQ(fdfGetProcessLogStream().fileName(), aLogDir + "//Process.log");
  fdfGetProcessLogStream().close();
  ::unsetenv("ORVANTA_LOG_DIR");
  // Appended, never emptied.
  EXPECT_EQ(testsupport::readFile(aLogDir + "/Process.log"), "xxx");
}

TEST_F(LogFilesTest, ProcessLogWithoutWorkingDirectoryIsFalse) {
  // Both an empty environment list and a null one make the process log return false; neither
  // raises, unlike the trace.
  fdfSetEnvironmentList(new CEnvironmentList);
  EXPECT_FALSE(fdfOpenProcessLog());
  fdfSetEnvironmentList(nullptr);
  EXPECT_FALSE(fdfOpenProcessLog());
}

TEST_F(LogFilesTest, SoftwareVersionTakesTheVersionFileFirstLine) {
  const std::string aBuiltIn = "Orvanta 5.6.2 W64 Sep 21 2022";
  // No directory entry: unchanged.
  EXPECT_EQ(fdfReadSoftwareVersionId(aBuiltIn, "Orvanta_version_id.txt"), aBuiltIn);

  // The directory entry is now set, but the version file does not exist yet, so the built-in text
  // is still returned unchanged.
  env().setValue((mDir + "/").c_str(), "ORVANTA_CEOS_DES_FILES_DIR");
  EXPECT_EQ(fdfReadSoftwareVersionId(aBuiltIn, "Orvanta_version_id.txt"), aBuiltIn);  // no file

  testsupport::writeFile(file("Orvanta_version_id.txt"), "7.1.0\nsecond line\n");
  // The first line "7.1.0" takes the place of the built-in number "5.6.2" with one blank added on
  // each side, giving "Orvanta " + " 7.1.0 " + " W64 Sep 21 2022"; the second line of the file is
  // ignored.
  EXPECT_EQ(fdfReadSoftwareVersionId(aBuiltIn, "Orvanta_version_id.txt"), "Orvanta  7.1.0  W64 Sep 21 2022");

  testsupport::writeFile(file("Orvanta_version_id.txt"), "\n");
  // An empty first line still replaces the number, leaving just the two added blanks, so four
  // blanks stand between the words.
  EXPECT_EQ(fdfReadSoftwareVersionId(aBuiltIn, "Orvanta_version_id.txt"), "Orvanta    W64 Sep 21 2022");

  // A text without any character of the version number stays as it is.
  testsupport::writeFile(file("Orvanta_version_id.txt"), "7.1.0\n");
  // For "V 5" the trailing "5" becomes " 7.1.0 ", giving "V  7.1.0 " with nothing after the
  // closing blank.
  EXPECT_EQ(fdfReadSoftwareVersionId("Orvanta XYZ", "Orvanta_version_id.txt"), "Orvanta XYZ");
  // A number at the very end: nothing after it.
  EXPECT_EQ(fdfReadSoftwareVersionId("V 5", "Orvanta_version_id.txt"), "V  7.1.0 ");

  // The installed version file.
  env().setValue(PELLIMOR_RESOURCES_DIR "/", "ORVANTA_CEOS_DES_FILES_DIR");
  // The version file installed in the resources directory holds 0.1.0.
  EXPECT_EQ(fdfReadSoftwareVersionId(aBuiltIn, "Orvanta_version_id.txt"), "Orvanta  0.1.0  W64 Sep 21 2022");
}

TEST_F(LogFilesTest, EndOfRunBlockGoesToLogAndTrace) {
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_ACTIVE);
  fdfSetSoftwareVersion("SWV");
  fdfPrintEndOrvantaLog();
  // The block is a line of 160 asterisks, an END line with a DD-MON-YYYY HH:MM:SS time and the
  // software version, and a second asterisk line.
  const std::string aStars = "\\*{160}";
  const std::string aTime = R"((\d\d-(JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC)-\d{4} \d\d:\d\d:\d\d))";
  const std::regex aLog("\n" + aStars + "\nEND \\[" + aTime + "\\] : \\[SW SWV\\]\n" + aStars + "\n\n");
  EXPECT_TRUE(std::regex_match(logText(), aLog)) << logText();
  // In the trace each block line carries the "[ORV_LOG] " prefix, and the block ends with two more
  // newlines after the last line's own newline.
  const std::regex aTrace("\\[ORV_LOG\\] " + aStars + "\n\\[ORV_LOG\\] END \\[" + aTime + "\\] : \\[SW SWV\\]\n" +
                          "\\[ORV_LOG\\] " + aStars + "\n\n\n");
  EXPECT_TRUE(std::regex_match(traceText(), aTrace)) << traceText();
}

TEST_F(LogFilesTest, EndOfRunBlockBelowLevelTenWritesOnlyTheLog) {
  openStreams();
  // At level 9 the prefixed block lines, which need level 10, are dropped, but the two closing
  // newlines still reach the trace; the log gets the whole block.
  fdfSetTraceLevel(ORV_TRACE_ACTIVE - 1);
  fdfPrintEndOrvantaLog();
  EXPECT_EQ(traceText(), "\n\n");  // fdfTraceError writes from level 1
  EXPECT_NE(logText().find("END ["), std::string::npos);
}

TEST_F(LogFilesTest, TimestampedCopyNeedsTheMarker) {
  openStreams();
  // A level 0 line is written whenever the trace is open, which gives the copy a known body.
  fdfTraceLine(0, "trace body");
  // With no Process.trace_save marker, saving only closes the trace: no time-stamped copy is made
  // and no wait is requested.
  fdfSaveTimestampedTrace();
  EXPECT_FALSE(fdfGetTraceStream().isOpen());
  size_t aCopies = 0;
  for (auto& e : std::filesystem::directory_iterator(mDir))
    if (std::regex_match(e.path().filename().string(), std::regex(R"(Process\d{14}\.trace)"))) ++aCopies;
  EXPECT_EQ(aCopies, 0u);
  EXPECT_TRUE(mWaits.empty());
}

TEST_F(LogFilesTest, TimestampedCopyWithMarkerKeepsBothFiles) {
  openStreams();
  fdfTraceLine(0, "trace body");
  testsupport::writeFile(file("Process.trace_save"), "");
  // With the marker, the trace is copied to Process + 14 digits + .trace; the original trace and
  // the marker both stay, and exactly one wait of 10 is requested.
  fdfSaveTimestampedTrace();
  std::string aCopy;
  for (auto& e : std::filesystem::directory_iterator(mDir))
    if (std::regex_match(e.path().filename().string(), std::regex(R"(Process\d{14}\.trace)"))) aCopy = e.path();
  ASSERT_FALSE(aCopy.empty());
  EXPECT_EQ(testsupport::readFile(aCopy), "trace body\n");
  EXPECT_EQ(testsupport::readFile(file("Process.trace")), "trace body\n");
  EXPECT_TRUE(testsupport::exists(file("Process.trace_save")));
  EXPECT_EQ(mWaits, std::vector<long>{10});
}

// Tracing inactive: the marker is there but no trace file; nothing is copied
// and nothing is raised (which would re-enter shut-down).
TEST_F(LogFilesTest, TimestampedCopyWithoutTraceDoesNothing) {
  // No streams are opened here, so only the marker exists and no trace file is present.
  testsupport::writeFile(file("Process.trace_save"), "");
  EXPECT_NO_THROW(fdfSaveTimestampedTrace());
  for (auto& e : std::filesystem::directory_iterator(mDir))
    EXPECT_FALSE(std::regex_match(e.path().filename().string(), std::regex(R"(Process.*\.trace)")));
}

// After start-up the same situation must not end the process.
TEST(LogFilesStartedTest, TimestampedCopyWithoutTraceAfterStartUpGoesOn) {
  testsupport::TestInstallation aInst("log_copy_no_trace");
  // The configuration sets tracing to NOT_ACTIVE, so after start-up no trace file exists while the
  // marker does.
  aInst.writeConfiguration(14, "NOT_ACTIVE");
  aInst.prepareProcess();
  // The child must reach std::exit(3); an exit with any other code would mean that saving ended
  // the process itself.
  EXPECT_EXIT(
      {
        BelquinCore::initMain(true, true);
        testsupport::writeFile(aInst.workDir() + "/Process.trace_save", "");
        fdfSaveTimestampedTrace();
        std::exit(3);
      },
      testing::ExitedWithCode(3), "");
}

}  // namespace
