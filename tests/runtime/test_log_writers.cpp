// The log writer's message types, level gates and prefixes, the printf-style
// writers, and whole trace lines under parallel writers.
#include <cerrno>
#include <cstdlib>
#include <regex>
#include <set>
#include <thread>

#include "runtime/log_test_support.h"
#include "runtime/orv_log.h"

namespace {

using logtest::CRunTest;
using testsupport::lines;

class LogMessageTest : public CRunTest {};

struct CTypeCase {
  int mType;
  int mMinLevel;        // written at this level and above (-1: always)
  bool mToLog;          // process log instead of trace
  const char* mPrefix;  // expected prefix for file "f.cpp", function "F::g", line 12, errno 2
};

// The rows cover types 1 to 9: the level gates are 5, 10, 15 and 20, or none; the log notice goes
// to the process log with the function name only; the error types write a header line with file,
// function, line and errno, followed by a marked message line.
const CTypeCase kTypes[] = {
    {ORV_LOG_DETAIL, 15, false, "[ORV_LOG] "},
    {ORV_LOG_PLAIN, 10, false, "[ORV_LOG] "},
    {ORV_LOG_DETAIL_NOTICE, 15, false, "[ORV_LOG][*] "},
    {ORV_LOG_NOTICE, 10, false, "[ORV_LOG][*] "},
    {ORV_LOG_IMPORTANT, 5, false, "[ORV_LOG][*] "},
    {ORV_LOG_LOG_NOTICE, -1, true, "[ORV_LOG][*] [F::g]\n[ORV_LOG][?] "},
    {ORV_LOG_ERROR, -1, false, "[ORV_LOG][*] [f.cpp, F::g:12][errno=2]\n[ORV_LOG][!] "},
    {ORV_LOG_ERROR2, -1, false, "[ORV_LOG][*] [f.cpp, F::g:12][errno=2]\n[ORV_LOG][!] "},
    {ORV_LOG_DEBUG_ERROR, 20, false, "[ORV_LOG][*] [f.cpp, F::g:12][errno=2]\n[ORV_LOG][D] "},
};

TEST_F(LogMessageTest, EveryTypeAtEveryLevelHasItsGateAndPrefix) {
  for (const CTypeCase& c : kTypes) {
    // The levels sit just below, at and above each gate (5, 10, 15, 20), so both sides of every
    // threshold are checked.
    for (int aLevel : {0, 5, 9, 10, 15, 20}) {
      SCOPED_TRACE("type " + std::to_string(c.mType) + " level " + std::to_string(aLevel));
      openStreams();
      fdfSetTraceLevel(aLevel);
      // errno is set just before the call because the error prefixes print its value (2).
      errno = 2;
      // The call reports true even when the level gate drops the message.
      EXPECT_TRUE(fdfLogMessage(c.mType, "f.cpp", "F::g", 12, "msg %d", 5));
      const bool aWritten = c.mMinLevel < 0 || aLevel >= c.mMinLevel;
      const std::string aExpected = aWritten ? std::string(c.mPrefix) + "msg 5\n" : "";
      EXPECT_EQ(c.mToLog ? logText() : traceText(), aExpected);
      // A message never appears in the other stream, even when it is gated out.
      EXPECT_EQ(c.mToLog ? traceText() : logText(), "");
    }
  }
}

TEST_F(LogMessageTest, TypesOutsideOneToNineWriteNothing) {
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_DEBUG);
  // Types 0, 10, -1 and 100 fall outside 1 to 9; each still returns true but writes nothing, even
  // at the debug level.
  for (int aType : {0, 10, -1, 100}) EXPECT_TRUE(fdfLogMessage(aType, "f.cpp", "F::g", 1, "x"));
  EXPECT_EQ(traceText(), "");
  EXPECT_EQ(logText(), "");
}

TEST_F(LogMessageTest, NullSourceAndFunctionLeaveEmptyPlaces) {
  openStreams();
  errno = 0;
  fdfLogMessage(ORV_LOG_ERROR, nullptr, nullptr, 33, "%s", "m");
  // Null file and function names print as empty places around ", :33".
  EXPECT_EQ(traceText(), "[ORV_LOG][*] [, :33][errno=0]\n[ORV_LOG][!] m\n");
}

TEST_F(LogMessageTest, OutsideTextIsNeverAFormatAndIsCutAtTheBufferSize) {
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_ACTIVE);
  const std::string aHostile = "%s%n%x%p";
  // The outside text goes in through "%s", so its own % signs are printed literally and never read
  // as conversions.
  fdfLogMessage(ORV_LOG_PLAIN, "f.cpp", "F::g", 1, "%s", aHostile.c_str());
  EXPECT_EQ(traceText(), "[ORV_LOG] %s%n%x%p\n");

  openStreams();
  const std::string aLong(30000, 'a');
  fdfLogMessage(ORV_LOG_PLAIN, "f.cpp", "F::g", 1, "%s", aLong.c_str());
  // The 30,000-character body is cut to 25,007 characters after the "[ORV_LOG] " prefix.
  EXPECT_EQ(traceText(), "[ORV_LOG] " + std::string(25007, 'a') + "\n");

  // The prefix is cut at 24,999 characters.
  openStreams();
  const std::string aLongName(30000, 'n');
  errno = 0;
  fdfLogMessage(ORV_LOG_ERROR, aLongName.c_str(), "F", 1, "m");
  const std::string aText = traceText();
  // "[ORV_LOG][*] [" is 14 characters, so 24,985 name characters fill the 24,999-character prefix;
  // the rest of the header, the line break and the "[!]" marker are lost, and the message follows
  // the name directly.
  EXPECT_EQ(aText, "[ORV_LOG][*] [" + std::string(24999 - 14, 'n') + "m\n");
}

// Every printf-style writer keeps room for 25,007 characters, the debug
// writer for 249,999; longer texts are cut, never overrun.
TEST_F(LogMessageTest, PrintfWritersCutLongTextsAtTheirLimits) {
  const std::string aLong(300000, 'a');
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_VERBOSE);
  fdfTracePrintf("%s", aLong.c_str());
  // "VT]" is written in front of the text and is not counted in the 25,007-character limit.
  EXPECT_EQ(traceText(), "VT]" + std::string(25007, 'a'));

  openStreams();
  // fdfTraceError adds no prefix and no newline, so only the cut text appears.
  fdfTraceError("%s", aLong.c_str());
  EXPECT_EQ(traceText(), std::string(25007, 'a'));

  EXPECT_TRUE(fdfLogPrintf("%s", aLong.c_str()));
  EXPECT_EQ(logText(), std::string(25007, 'a'));

  ::setenv("ORVANTA_TRACE_DEBUG_DIR", (mDir + "/").c_str(), 1);
  fdfDebugPrintf("%s", aLong.c_str());
  ::unsetenv("ORVANTA_TRACE_DEBUG_DIR");
  EXPECT_EQ(testsupport::readFile(file("trace_debug.txt")), std::string(249999, 'a'));
}

TEST_F(LogMessageTest, TracePrintfWritesVtAboveFourteenOnly) {
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_OFF);
  // At level OFF nothing is formatted and 0 is returned.
  EXPECT_EQ(fdfTracePrintf("a%d\n", 1), 0);
  fdfSetTraceLevel(ORV_TRACE_ACTIVE);
  // At ORV_TRACE_ACTIVE the formatted length of "b2\n" (3) is returned, yet nothing is written,
  // because writing needs a level above fourteen.
  EXPECT_EQ(fdfTracePrintf("b%d\n", 2), 3);
  EXPECT_EQ(traceText(), "");
  fdfSetTraceLevel(ORV_TRACE_VERBOSE);
  // The return value counts only "c3", not the "VT]" prefix that goes in front of it.
  EXPECT_EQ(fdfTracePrintf("c%d", 3), 2);
  EXPECT_EQ(traceText(), "VT]c3");
}

TEST_F(LogMessageTest, TraceErrorWritesTheTextAsItStandsFromLevelOne) {
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_OFF);
  EXPECT_EQ(fdfTraceError("x%s", "y"), 0);
  EXPECT_EQ(traceText(), "");
  fdfSetTraceLevel(ORV_TRACE_ERRORS);
  // From ORV_TRACE_ERRORS upward the formatted "xy" is written as it stands and its length, 2, is
  // returned.
  EXPECT_EQ(fdfTraceError("x%s", "y"), 2);
  EXPECT_EQ(traceText(), "xy");
}

TEST_F(LogMessageTest, LogPrintfNeedsAnOpenLog) {
  // No log is open before openStreams, so the text is dropped and false is returned.
  EXPECT_FALSE(fdfLogPrintf("lost %d", 1));
  openStreams();
  EXPECT_TRUE(fdfLogPrintf("kept %d", 2));
  EXPECT_EQ(logText(), "kept 2");
}

TEST_F(LogMessageTest, DebugPrintfAppendsOnlyWithItsVariable) {
  // Without ORVANTA_TRACE_DEBUG_DIR the writer returns 0 and creates no file.
  EXPECT_EQ(fdfDebugPrintf("none %d", 1), 0);
  EXPECT_FALSE(testsupport::exists(file("trace_debug.txt")));
  ::setenv("ORVANTA_TRACE_DEBUG_DIR", (mDir + "/").c_str(), 1);
  // "one 1\n" is 6 characters; the second call appends rather than rewrites.
  EXPECT_EQ(fdfDebugPrintf("one %d\n", 1), 6);
  EXPECT_EQ(fdfDebugPrintf("%s", "two\n"), 4);
  ::unsetenv("ORVANTA_TRACE_DEBUG_DIR");
  EXPECT_EQ(testsupport::readFile(file("trace_debug.txt")), "one 1\ntwo\n");
}

TEST_F(LogMessageTest, TraceLineTestsTheLevel) {
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_DEBUG - 1);
  // One level below ORV_TRACE_DEBUG, the debug line is hidden while the active line is shown.
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]hidden");
  fdfTraceLine(ORV_TRACE_ACTIVE, "shown");
  EXPECT_EQ(traceText(), "shown\n");
}

TEST_F(LogMessageTest, ActualStepKeepsEightyCharactersWithBlanksForLineBreaks) {
  std::string aText;
  // Every tenth character is a line break; only the first 80 characters are kept, and each break
  // among them becomes a blank.
  for (int i = 0; i < 100; ++i) aText += (i % 10 == 9) ? '\n' : static_cast<char>('a' + i % 10);
  fdfSetActualStep(aText.c_str());
  std::string aExpected = aText.substr(0, 80);
  for (char& c : aExpected)
    if (c == '\n') c = ' ';
  EXPECT_EQ(fdfGetActualStep(), aExpected);
  fdfSetActualStep("");
  EXPECT_EQ(fdfGetActualStep(), "");
}

TEST_F(LogMessageTest, ClosedTraceDropsLinesAndStillReturnsTrue) {
  fdfSetTraceLevel(ORV_TRACE_DEBUG);
  // With no trace open, an error message is dropped, true is still returned and no trace file is
  // created.
  EXPECT_TRUE(fdfLogMessage(ORV_LOG_ERROR, "f.cpp", "F::g", 1, "dropped"));
  EXPECT_FALSE(testsupport::exists(file("Process.trace")));
}

// Eight workers write warnings and own lines at once; every line arrives
// whole and none is lost.
TEST_F(LogMessageTest, ParallelWarningsArriveAsWholeLines) {
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_ACTIVE);
  constexpr int kThreads = 8;
  // Each iteration writes a two-line warning and one own line, so the trace must hold 8 × 500 × 3
  // = 12,000 lines.
  constexpr int kLines = 500;
  const std::string aPayload(300, 'p');
  std::vector<std::thread> aWorkers;
  for (int t = 0; t < kThreads; ++t) {
    aWorkers.emplace_back([t, &aPayload] {
      for (int i = 0; i < kLines; ++i) {
        // errno is reset in every worker because each header line is expected to show errno=0.
        errno = 0;
        // The thread index is passed as the line number, so each header carries its writer's
        // digit, which can then be matched against its body.
        fdfLogMessage(ORV_LOG_ERROR, "w.cpp", "W::run", t, "warning %d %d %s", t, i, aPayload.c_str());
        fdfTraceLine(ORV_TRACE_ACTIVE, "own " + std::to_string(t) + " " + std::to_string(i) + " " + aPayload);
      }
    });
  }
  for (std::thread& w : aWorkers) w.join();

  const std::vector<std::string> aLines = lines(traceText());
  ASSERT_EQ(aLines.size(), static_cast<size_t>(kThreads * kLines * 3));
  const std::regex aHead(R"(\[ORV_LOG\]\[\*\] \[w\.cpp, W::run:(\d)\]\[errno=0\])");
  const std::regex aBody("\\[ORV_LOG\\]\\[!\\] warning (\\d) (\\d+) " + aPayload);
  const std::regex aOwn("own (\\d) (\\d+) " + aPayload);
  std::set<std::string> aSeen;
  for (size_t i = 0; i < aLines.size(); ++i) {
    std::smatch m;
    // A header line must be followed directly by its own body line; any line from another writer
    // in between fails the match.
    if (std::regex_match(aLines[i], m, aHead)) {
      // The message line follows its prefix line directly.
      ASSERT_LT(i + 1, aLines.size());
      std::smatch b;
      ASSERT_TRUE(std::regex_match(aLines[i + 1], b, aBody)) << aLines[i + 1].substr(0, 80);
      // The header's line number and the body's thread number must agree, which shows the pair
      // came from one call.
      EXPECT_EQ(m[1], b[1]);
      aSeen.insert("w" + b[1].str() + "_" + b[2].str());
      ++i;
    } else if (std::regex_match(aLines[i], m, aOwn)) {
      aSeen.insert("o" + m[1].str() + "_" + m[2].str());
    } else {
      FAIL() << "broken line: " << aLines[i].substr(0, 80);
    }
  }
  // Keys are unique per writer and iteration, so 8,000 distinct keys, 4,000 warnings and 4,000 own
  // lines, show that nothing was lost or written twice.
  EXPECT_EQ(aSeen.size(), static_cast<size_t>(kThreads * kLines * 2));
}

}  // namespace
