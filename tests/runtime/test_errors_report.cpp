// The raise, the error record with its boxes, the exit status, the message
// lines and the error report (error file, working file, fall-back file).
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/log_test_support.h"
#include "runtime/orv_log.h"
#include "support/raise_capture.h"

namespace {

using logtest::CConsoleGuard;
using logtest::CRunTest;
using testsupport::lines;

const std::string kBlanks(66, ' ');

std::string tail() { return "\n" + kBlanks + "\n" + kBlanks + "\n"; }

// ---------------------------------------------------------------------------
// Exit status

TEST(ExitStatusTest, NonZeroCodesNeverReadAsSuccess) {
  // Each case pairs a code with the status expected from fdfExitStatus. Most are the low byte of
  // the code: 70003 = 273 × 256 + 115 gives 115, and 50000 leaves 0x50. A non-zero code whose low
  // byte is 0 gives 1 instead, as 256, 512, 40192 (157 × 256) and -256 show. -1 gives 255.
  struct {
    int mCode;
    int mStatus;
  } const kCases[] = {{0, 0},      {1, 1},        {-1, 255},     {40002, 40002 & 0xff}, {70003, 115},
                      {256, 1},    {40192, 1},    {512, 1},      {50000, 0x50},         {140002, 140002 & 0xff},
                      {-256, 1},   {255, 255}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mCode);
    EXPECT_EQ(fdfExitStatus(c.mCode), c.mStatus);
    if (c.mCode != 0) {
      // A parent process sees only the low 8 bits of the status, so a non-zero code whose low byte
      // came out 0 would read as success.
      EXPECT_NE(fdfExitStatus(c.mCode) & 0xff, 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Message lines

TEST(MessageLinesTest, BrokenAt48OnlyWhenMoreThanFiveFollowAndCutAfter144) {
  // Each case is a message length and the line lengths expected at width 48. A break at 48 happens
  // only when more than five characters follow it: 53 stays one line, but 54 becomes 48 + 6. 100
  // becomes 48 + 52, because the 4 left after a second break are too few. Everything after 144 (3
  // × 48) is dropped: 150 gives three lines of 48 and no 6.
  struct {
    size_t mLength;
    std::vector<size_t> mLines;
  } const kCases[] = {{0, {0}},          {48, {48}},         {49, {49}},         {53, {53}},
                      {54, {48, 6}},     {100, {48, 52}},    {101, {48, 53}},    {102, {48, 48, 6}},
                      {144, {48, 48, 48}}, {150, {48, 48, 48}}, {5000, {48, 48, 48}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mLength);
    std::string aMessage;
    // The letters cycle a..z, so a line taken from the wrong offset would not match its expected
    // substring.
    for (size_t i = 0; i < c.mLength; ++i) aMessage += static_cast<char>('a' + i % 26);
    // The last argument is false, so no "_hdr" ending is rewritten here and only the breaking is
    // under test.
    const std::vector<std::string> aLines = NORV_ERROR_MANAGER::messageLines(aMessage.c_str(), 48, false);
    ASSERT_EQ(aLines.size(), c.mLines.size());
    size_t aOffset = 0;
    for (size_t i = 0; i < aLines.size(); ++i) {
      EXPECT_EQ(aLines[i], aMessage.substr(aOffset, c.mLines[i]));
      aOffset += c.mLines[i];
    }
  }
  // A null message gives no lines at all, while an empty string gives one empty line (the {0, {0}}
  // case).
  EXPECT_TRUE(NORV_ERROR_MANAGER::messageLines(nullptr, 48, false).empty());
}

TEST(MessageLinesTest, HeaderNamesOfFileErrorsShowTheSmlForm) {
  using NORV_ERROR_MANAGER::messageLines;
  // With the flag set, a line ending in "_hdr" in either case gets ".sml" in place of that ending.
  EXPECT_EQ(messageLines("/data/img_hdr", 48, true), std::vector<std::string>{"/data/img.sml"});
  EXPECT_EQ(messageLines("/data/img_HDR", 48, true), std::vector<std::string>{"/data/img.sml"});
  EXPECT_EQ(messageLines("/data/img_hdr", 48, false), std::vector<std::string>{"/data/img_hdr"});
  // A bare "_hdr" with nothing before it is left alone, while "x_hdr" already counts.
  EXPECT_EQ(messageLines("_hdr", 48, true), std::vector<std::string>{"_hdr"});
  EXPECT_EQ(messageLines("x_hdr", 48, true), std::vector<std::string>{"x.sml"});
  // Only a trailing "_hdr" is rewritten, so one followed by ".raw" stays.
  EXPECT_EQ(messageLines("/data/img_hdr.raw", 48, true), std::vector<std::string>{"/data/img_hdr.raw"});
  // Each line is looked at on its own.
  const std::string aLong = std::string(44, 'a') + "_hdr" + std::string(10, 'b') + "_hdr";
  // The message is 44 + 4 + 10 + 4 = 62 characters. It breaks at 48 because 14 follow, so each
  // line ends in "_hdr" and each is rewritten.
  EXPECT_EQ(messageLines(aLong.c_str(), 48, true),
            (std::vector<std::string>{std::string(44, 'a') + ".sml", std::string(10, 'b') + ".sml"}));
}

// ---------------------------------------------------------------------------
// Error record and boxes

class ErrorRecordTest : public CRunTest {};

// With no environment list the raise throws the record instead of reporting and exiting. Code
// 130005 splits into primary 13 (code / 10000) and secondary 4 (the remaining 5, minus one).
TEST_F(ErrorRecordTest, RaiseBeforeStartUpThrowsTheFilledRecord) {
  fdfSetEnvironmentList(nullptr);
  try {
    BelquinCore::call_exit_program_str(130005, "orv_description_section.cpp", "CFieldOfSection::getString", 77,
                                       "field");
    FAIL() << "not thrown";
  } catch (const CErrorExceptionManager& e) {
    EXPECT_EQ(e.getCode(), 130005);
    EXPECT_EQ(e.mPrimaryCode, 13);
    EXPECT_EQ(e.mSecondaryCode, 4);
    EXPECT_EQ(e.mLine, 77);
    EXPECT_EQ(e.mSourceFile, "orv_description_section.cpp");
    EXPECT_EQ(e.getErrorParameter(), "field");
    // This is the same primary text the report shows when the catalogue is empty (see
    // EmptyCatalogueAndNoWorkingFilePath), and the secondary description stays empty.
    EXPECT_EQ(e.mPrimaryErrorDes, "AN ERROR OCCUR DURING Orvanta INIT");
    EXPECT_EQ(e.mSecondaryErrorDes, "");
  }
  // No file is touched on that road.
  EXPECT_FALSE(testsupport::exists(workingFile()));
  EXPECT_FALSE(testsupport::exists(workingFile() + "_error"));
}

TEST_F(ErrorRecordTest, SubCodeZeroGivesSecondaryCodeMinusOneAndNullParameterIsEmpty) {
  CErrorExceptionManager aRecord;
  // The arguments after the code and line are the source file, software version, step and
  // parameter, as the box test below shows. For 120000 the remainder is 0, so the secondary code
  // is 0 − 1 = -1. Null texts become empty strings.
  aRecord.fill(120000, 5, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(aRecord.mPrimaryCode, 12);
  EXPECT_EQ(aRecord.mSecondaryCode, -1);
  EXPECT_EQ(aRecord.getErrorParameter(), "");
  EXPECT_EQ(aRecord.mSourceFile, "");
  // Texts are cut to 1,025 characters.
  const std::string aLong(2000, 'x');
  // The 2000-character inputs check the cut. The parameter and the source file keep 1025
  // characters each.
  aRecord.fill(120000, 5, aLong.c_str(), aLong.c_str(), aLong.c_str(), aLong.c_str());
  EXPECT_EQ(aRecord.getErrorParameter().size(), 1025u);
  EXPECT_EQ(aRecord.mSourceFile.size(), 1025u);
}

TEST_F(ErrorRecordTest, BoxesOfTheTraceAndTheLog) {
  // Filling a record prints it to the open trace and log at once, so no print call is needed
  // before traceText and logText are read.
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_ERRORS);
  ASSERT_TRUE(fdfGetErrorCatalog()->load(PELLIMOR_RESOURCES_DIR "/orv_errors_catalog.des"));
  CErrorExceptionManager aRecord;
  // Code 40002 gives primary 4 and secondary 1, and both descriptions are read from the catalogue
  // loaded just above.
  aRecord.fill(40002, 12, "src.cpp", "SW 1", "Step", "/p/x");
  const std::string aBody =
      "* Software version       : SW 1\n"
      "%STEP%Step\n"
      "%SRC%src.cpp\n"
      "* Error Line             : 12\n"
      "* Error Code             : 40002\n"
      "* Primary Error Code     : 4\n"
      "* Primary Error Des      : File error: a file could not be found, opened, read, written or copied\n"
      "* Secondary Error Code   : 1\n"
      "* Secondary Error Des    : The file does not exist or cannot be read\n"
      "* Error Parameter        : /p/x\n"
      "\n" +
      std::string(148, '*') + "\n\n";
  // The two boxes differ only in padding. The log's step and source-file labels carry one space
  // fewer before the colon, and its title line has one more trailing space.
  auto body = [&](bool theLog) {
    std::string s = aBody;
    s.replace(s.find("%STEP%"), 6, theLog ? "* Actual step           : " : "* Actual step            : ");
    s.replace(s.find("%SRC%"), 5, theLog ? "* Source File           : " : "* Source File            : ");
    return s;
  };
  EXPECT_EQ(traceText(), "\n\n************* ERROR \n\n" + body(false));
  EXPECT_EQ(logText(), "\n\n************* ERROR  \n\n" + body(true));
  // traceBoxText and logBoxText build the same boxes with a caller's title, without printing
  // anything.
  EXPECT_EQ(aRecord.traceBoxText("FINAL ERROR report"), "\n\n************* FINAL ERROR report\n\n" + body(false));
  EXPECT_EQ(aRecord.logBoxText("FINAL ERROR report"), "\n\n************* FINAL ERROR report\n\n" + body(true));
}

TEST_F(ErrorRecordTest, TraceBoxNeedsLevelOneAndBothNeedTheEnvironmentList) {
  openStreams();
  CErrorExceptionManager aRecord;
  // At the default trace level, filling writes the log box but no trace box.
  aRecord.fill(40002, 1, "s", "v", "a", "p");
  EXPECT_EQ(traceText(), "");
  EXPECT_NE(logText(), "");
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_ACTIVE);
  // With the level raised but no environment list, neither printToTrace nor printToLog writes
  // anything.
  fdfSetEnvironmentList(nullptr);
  aRecord.printToTrace(nullptr);
  aRecord.printToLog(nullptr);
  EXPECT_EQ(traceText(), "");
  EXPECT_EQ(logText(), "");
}

// ---------------------------------------------------------------------------
// Error report

class ErrorReportTest : public CRunTest {
 protected:
  // The catalogue is loaded before every report test, so kFileLine's description comes from it.
  void SetUp() override {
    CRunTest::SetUp();
    ASSERT_TRUE(fdfGetErrorCatalog()->load(PELLIMOR_RESOURCES_DIR "/orv_errors_catalog.des"));
  }
  CConsoleGuard mConsole;
};

// This is the report line for 40002: the secondary description followed by the code in "[EC : …]".
const char* const kFileLine = "The file does not exist or cannot be read [EC : 40002]";

TEST_F(ErrorReportTest, WorkingFileKeepsItsMessageLineAndGetsTheReport) {
  // A working file holds a number line and a message line. The report replaces the number with -1
  // and keeps the message line.
  testsupport::writeFile(workingFile(), "37\nProcessing Model 1 of 3\n");
  const std::string aMessage(100, 'm');
  EXPECT_TRUE(fdfReportError(40002, aMessage.c_str()));
  // The 100-character message is broken 48 + 52, following the table in MessageLinesTest, and
  // tail() closes the file.
  EXPECT_EQ(testsupport::readFile(workingFile()), "-1\nProcessing Model 1 of 3\n" + std::string(kFileLine) + "\n" +
                                                      std::string(48, 'm') + "\n" + std::string(52, 'm') + "\n" +
                                                      tail());
  // The error file gets the same report, but without the working file's message line.
  EXPECT_EQ(testsupport::readFile(workingFile() + "_error"),
            "-1\n" + std::string(kFileLine) + "\n" + std::string(48, 'm') + "\n" + std::string(52, 'm') + "\n" +
                tail());
  // An existing working file is written at once, with no waits.
  EXPECT_TRUE(mWaits.empty());
}

TEST_F(ErrorReportTest, RewrittenWorkingFileHasNoStaleBytes) {
  // The old file is longer than the new report, so any leftover 'z' would show that the file was
  // not cut to its new length.
  testsupport::writeFile(workingFile(), "37\nstep\n" + std::string(5000, 'z') + "\n");
  // Code 50000 has its own catalogue line, and a null message adds no message lines.
  EXPECT_TRUE(fdfReportError(50000, nullptr));
  EXPECT_EQ(testsupport::readFile(workingFile()),
            "-1\nstep\nProcessing stopped on request of the calling application [EC : 50000]\n" + tail());
}

TEST_F(ErrorReportTest, NullMessageGivesNoMessageLines) {
  testsupport::writeFile(workingFile(), "5\n");
  // The error file has no message lines: -1, the report line and tail() only.
  EXPECT_TRUE(fdfReportError(40002, nullptr));
  EXPECT_EQ(testsupport::readFile(workingFile() + "_error"), "-1\n" + std::string(kFileLine) + "\n" + tail());
  // A working file with one line: its message line is empty.
  EXPECT_EQ(testsupport::readFile(workingFile()), "-1\n\n" + std::string(kFileLine) + "\n" + tail());
}

TEST_F(ErrorReportTest, HeaderNameShowsTheSmlFormForFileErrorsOnly) {
  testsupport::writeFile(workingFile(), "0\nInit process\n");
  EXPECT_TRUE(fdfReportError(40002, "/data/img_hdr"));
  // Index 2 of the error file is the first message line (after -1 and the report line). In the
  // working file it is index 3, because the working file's message line comes first.
  EXPECT_EQ(lines(testsupport::readFile(workingFile() + "_error"))[2], "/data/img.sml");
  EXPECT_EQ(lines(testsupport::readFile(workingFile()))[3], "/data/img.sml");
  // 130002 is not a file error, so the "_hdr" name is shown as given.
  EXPECT_TRUE(fdfReportError(130002, "/data/img_hdr"));
  EXPECT_EQ(lines(testsupport::readFile(workingFile() + "_error"))[2], "/data/img_hdr");
}

TEST_F(ErrorReportTest, AeConfigurationKeepsLongMessagesOnOneErrorFileLine) {
  testsupport::writeFile(workingFile(), "0\nInit process\n");
  const std::string aMessage(300, 'q');
  ::setenv("BELQUIN_CONFIGURATION_FILE_NAME", "Orvanta_ae_configuration.ini", 1);
  EXPECT_TRUE(fdfReportError(40002, aMessage.c_str()));
  ::unsetenv("BELQUIN_CONFIGURATION_FILE_NAME");
  EXPECT_EQ(testsupport::readFile(workingFile() + "_error"),
            "-1\n" + std::string(kFileLine) + "\n" + aMessage + "\n" + tail());
  const std::string q48(48, 'q');
  EXPECT_EQ(testsupport::readFile(workingFile()),
            "-1\nInit process\n" + std::string(kFileLine) + "\n" + q48 + "\n" + q48 + "\n" + q48 + "\n" + tail());
}

TEST_F(ErrorReportTest, ShortMessageWritesTheLengthTraceLines) {
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_ACTIVE);
  testsupport::writeFile(workingFile(), "0\nInit process\n");
  fdfReportError(40002, "short");
  // With tracing active, the report traces the message length (5) and the limit (48 × 3 = 144).
  EXPECT_EQ(traceText(), "(aTotLen + aLen) [5]\n(CORV_MAX_LEN_IN_ERROR * CORV_MAX_LINE_IN_ERROR) [144]\n");
}

// An error file that cannot be created is skipped without a word, its
// length lines included; the working file still gets the report.
TEST_F(ErrorReportTest, UncreatableErrorFileIsSkippedWithItsTraceLines) {
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_ACTIVE);
  testsupport::writeFile(workingFile(), "0\nInit process\n");
  // A directory at the error file's path makes that file impossible to create.
  std::filesystem::create_directories(workingFile() + "_error");
  EXPECT_TRUE(fdfReportError(40002, "short"));
  // The length lines belong to the error-file step, so they vanish with it.
  EXPECT_EQ(traceText(), "");
  EXPECT_EQ(testsupport::readFile(workingFile()),
            "-1\nInit process\n" + std::string(kFileLine) + "\nshort\n" + tail());
}

// The ".sml" form is shown for the file errors 40000 to 40006 only.
TEST_F(ErrorReportTest, SmlFormOnlyForCodes40000To40006) {
  struct {
    int mCode;
    const char* mLine;
  } const kCases[] = {{39999, "/d/a_hdr"}, {40000, "/d/a.sml"}, {40001, "/d/a.sml"},
                      {40006, "/d/a.sml"}, {40007, "/d/a_hdr"}, {140002, "/d/a_hdr"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mCode);
    testsupport::writeFile(workingFile(), "0\nInit process\n");
    EXPECT_TRUE(fdfReportError(c.mCode, "/d/a_hdr"));
    EXPECT_EQ(lines(testsupport::readFile(workingFile() + "_error"))[2], c.mLine);
    EXPECT_EQ(lines(testsupport::readFile(workingFile()))[3], c.mLine);
  }
}

TEST_F(ErrorReportTest, MessageIsEchoedToStandardError) {
  testsupport::writeFile(workingFile(), "0\nInit process\n");
  const std::string aErr = file("stderr.txt");
  // Standard error is redirected to a file so the echo can be read back.
  int aFd = ::open(aErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(aFd, 0);
  ::dup2(aFd, STDERR_FILENO);
  ::close(aFd);
  // The "%s" must come out unchanged, so the message is written as text and not used as a format.
  fdfReportError(40002, "echoed %s text");
  EXPECT_EQ(testsupport::readFile(aErr), "echoed %s text\n");
}

TEST_F(ErrorReportTest, MissingWorkingFileWaitsFortyFiveSecondsAndWritesTheFallBack) {
  const std::string aMessage(60, 'f');
  EXPECT_FALSE(fdfReportError(40002, aMessage.c_str()));
  // A missing working file is polled ten times, with waits of 0 to 9000 ms that add up to 45000
  // ms. The report then gives up and returns false.
  EXPECT_EQ(mWaits, (std::vector<long>{0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000}));
  EXPECT_FALSE(testsupport::exists(workingFile()));
  // The fall-back file has no -1 line and no message line: only the report line, the message lines
  // (60 = 48 + 12) and tail().
  EXPECT_EQ(testsupport::readFile(workingFile() + "_tmp"),
            std::string(kFileLine) + "\n" + std::string(48, 'f') + "\n" + std::string(12, 'f') + "\n" + tail());
  EXPECT_TRUE(testsupport::exists(workingFile() + "_error"));
}

// The report never waits on a FIFO. An error file that is one is skipped
// as one that cannot be created, and the working file still gets the
// report; a working file that is one sends the report to the fall-back file
// at once, without the waits meant for a working file that may yet appear;
// a fall-back file that is one is skipped too.
TEST_F(ErrorReportTest, FifosAreNeverWaitedOn) {
  // In a child ended by an alarm: an open that waits on a FIFO fails the
  // test instead of holding the suite. The child tells the report's result
  // (100 for true) plus the number of waits asked for.
  auto report = [this] {
    // The report runs in a child. The result is 100 when the report says it wrote the working
    // file, plus the number of waits asked for. So 100 means written with no waits, and 0 means
    // not written and never waited.
    return testsupport::resultInChild([this]() -> long {
      const bool aWritten = fdfReportError(40002, "short");
      return (aWritten ? 100 : 0) + static_cast<long>(mWaits.size());
    });
  };
  testsupport::writeFile(workingFile(), "0\nInit process\n");
  ASSERT_EQ(::mkfifo((workingFile() + "_error").c_str(), 0644), 0);
  // A FIFO error file is skipped as uncreatable, and the working file is still written.
  EXPECT_EQ(report(), 100);
  EXPECT_EQ(testsupport::readFile(workingFile()), "-1\nInit process\n" + std::string(kFileLine) + "\nshort\n" + tail());

  std::filesystem::remove(workingFile() + "_error");
  std::filesystem::remove(workingFile());
  ASSERT_EQ(::mkfifo(workingFile().c_str(), 0644), 0);
  // A FIFO working file gives false with no waits, and the report goes to "_tmp".
  EXPECT_EQ(report(), 0);
  EXPECT_EQ(testsupport::readFile(workingFile() + "_tmp"), std::string(kFileLine) + "\nshort\n" + tail());

  std::filesystem::remove(workingFile() + "_tmp");
  ASSERT_EQ(::mkfifo((workingFile() + "_tmp").c_str(), 0644), 0);
  // With the fall-back also a FIFO, the report returns false without hanging the child.
  EXPECT_EQ(report(), 0);
}

// A working file that is a folder or a device sends the report to the
// fall-back file at once, as a FIFO does, and is left as it stands.
TEST_F(ErrorReportTest, WorkingFileThatIsNoRegularFileSendsTheReportToTheFallBackAtOnce) {
  // The working file is rebuilt as each kind of non-regular file in turn. remove_all is needed
  // because an earlier kind may have left a directory.
  for (const testsupport::NotAFile aKind : testsupport::kNotAFileKinds) {
    SCOPED_TRACE(testsupport::nameOf(aKind));
    std::filesystem::remove_all(workingFile());
    std::filesystem::remove(workingFile() + "_tmp");
    ASSERT_TRUE(testsupport::makeNotAFile(aKind, workingFile()));
    const long aResult = testsupport::resultInChild([this]() -> long {
      const bool aWritten = fdfReportError(40002, "short");
      return (aWritten ? 100 : 0) + static_cast<long>(mWaits.size());
    });
    EXPECT_EQ(aResult, 0);
    EXPECT_EQ(testsupport::readFile(workingFile() + "_tmp"), std::string(kFileLine) + "\nshort\n" + tail());
    // The report must leave the non-regular working file as it found it.
    EXPECT_TRUE(testsupport::standsAs(aKind, workingFile()));
  }
  std::filesystem::remove_all(workingFile());
}

TEST_F(ErrorReportTest, EmptyCatalogueAndNoWorkingFilePath) {
  CErrorCatalog aEmpty;
  *fdfGetErrorCatalog() = aEmpty;
  testsupport::writeFile(workingFile(), "0\nInit process\n");
  EXPECT_TRUE(fdfReportError(40002, nullptr));
  // Without a description, the report line becomes the start-up text, the code in brackets and
  // then "[EC : …]".
  EXPECT_EQ(lines(testsupport::readFile(workingFile() + "_error"))[1],
            "AN ERROR OCCUR DURING Orvanta INIT  : [40002] [EC : 40002]");
  // Before the working-file path is known nothing is written anywhere.
  fdfSetWorkingFileName("");
  const std::string aCwd = std::filesystem::current_path();
  // With an empty working-file name the report returns false. The checks below show it made no
  // "_error" or "_tmp" file in the current directory.
  EXPECT_FALSE(fdfReportError(40002, "m"));
  EXPECT_FALSE(testsupport::exists(aCwd + "/_error"));
  EXPECT_FALSE(testsupport::exists(aCwd + "/_tmp"));
}

// ---------------------------------------------------------------------------
// The raise after start-up (whole process)

class RaiseAfterStartUpTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own installation named after the test, with a configuration and a
    // prepared process, so the work files do not collide.
    mInst = std::make_unique<testsupport::TestInstallation>(testsupport::testName());
    mInst->writeConfiguration();
    mInst->prepareProcess();
  }
  std::string work(const std::string& theName) const { return mInst->workDir() + "/" + theName; }
  std::unique_ptr<testsupport::TestInstallation> mInst;
};

TEST_F(RaiseAfterStartUpTest, ReportsShutsDownAndExitsWithTheCode) {
  const std::string aMessage = "/data/img_hdr";
  // The raise runs in a death-test child. The checks after it read the files that child left
  // behind. 40002 has a low byte of 66, which is the expected status.
  EXPECT_EXIT(
      {
        BelquinCore::initMain(true, true);
        testsupport::writeFile(mInst->workingFile(), "37\nProcessing Model 1 of 3\n");
        BelquinCore::call_exit_program_str(40002, "orv_test.cpp", "Test::run", 42, aMessage.c_str());
      },
      testing::ExitedWithCode(fdfExitStatus(40002)), "");
  EXPECT_EQ(testsupport::readFile(mInst->workingFile() + "_error"),
            "-1\n" + std::string(kFileLine) + "\n/data/img.sml\n" + tail());
  EXPECT_EQ(testsupport::readFile(mInst->workingFile()),
            "-1\nProcessing Model 1 of 3\n" + std::string(kFileLine) + "\n/data/img.sml\n" + tail());

  const std::string aLog = testsupport::readFile(work("Process.log"));
  // The log entry carries the code, the secondary description and the message exactly as raised,
  // in the "_hdr" form. Only the report files show ".sml".
  EXPECT_NE(aLog.find("\n [!] [EC: 40002][The file does not exist or cannot be read]: [" + aMessage + "] \n\n"),
            std::string::npos);
  // "END [" in the log shows the process went through its shut-down before exiting.
  EXPECT_NE(aLog.find("END ["), std::string::npos);

  const std::string aTrace = testsupport::readFile(work("Process.trace"));
  EXPECT_NE(aTrace.find("[ORV_LOG][*] AS: - ; SW: Orvanta  0.1.0  W64 Sep 21 2022\n"), std::string::npos);
  EXPECT_NE(aTrace.find("[ORV_LOG][*] [orv_test.cpp, Test::run:42][errno="), std::string::npos);
  EXPECT_NE(aTrace.find("[ORV_LOG][!] [EC:40002][The file does not exist or cannot be read]:[" + aMessage + "]\n"),
            std::string::npos);
  // The message went to standard error, which the trace set-up redirected.
  EXPECT_NE(testsupport::readFile(work("Process.trace_cerr.txt")).find(aMessage + "\n"), std::string::npos);
}

TEST_F(RaiseAfterStartUpTest, CodeWithZeroLowByteExitsWithOne) {
  // 40192 = 157 × 256 has a low byte of 0, so the status is 1, yet the report still names the full
  // code.
  EXPECT_EXIT(
      {
        BelquinCore::initMain(true, true);
        BelquinCore::call_exit_program_str(40192, "orv_test.cpp", "Test::run", 1, "m");
      },
      testing::ExitedWithCode(1), "");
  EXPECT_NE(testsupport::readFile(mInst->workingFile() + "_error").find("[EC : 40192]"), std::string::npos);
}

TEST_F(RaiseAfterStartUpTest, RaiseWithoutEnvironmentListEndsAtOnce) {
  // Once the environment list is freed, the raise exits with 70003's status (115) at once and
  // writes no error file.
  EXPECT_EXIT(
      {
        BelquinCore::initMain(true, true);
        fdfFreeEnvironment();
        BelquinCore::call_exit_program_str(70003, "orv_test.cpp", "Test::run", 1, "m");
      },
      testing::ExitedWithCode(fdfExitStatus(70003)), "");
  EXPECT_FALSE(testsupport::exists(mInst->workingFile() + "_error"));
}

// A raise in a worker thread is held back: the worker goes on living, and
// the calling thread raises it with the worker's code, place and message.
TEST_F(RaiseAfterStartUpTest, WorkerRaisesAreHeldBackForTheCallingThread) {
  EXPECT_EXIT(
      {
        BelquinCore::initMain(true, true);
        std::vector<std::optional<SDeferredRaise>> aRaises(4);
        std::vector<std::thread> aWorkers;
        for (int k = 0; k < 4; ++k)
          aWorkers.emplace_back([&aRaises, k] {
            // Each worker writes only its own slot, and the main thread reads the slots only after
            // join.
            aRaises[static_cast<size_t>(k)] = fdfRunDeferringRaises([k] {
              if (k >= 2)
                BelquinCore::call_exit_program_str(40005, "orv_test.cpp", "Worker::read", 17 + k,
                                                   ("/data/in_" + std::to_string(k)).c_str());
            });
          });
        for (std::thread& aWorker : aWorkers) aWorker.join();
        // Deferral ends with the work; the main thread was never deferred.
        if (fdfRaisesAreDeferred()) std::exit(3);
        if (aRaises[0] || aRaises[1] || !aRaises[2] || !aRaises[3]) std::exit(4);
        if (aRaises[3]->mLine != 20 || aRaises[3]->mMessage != "/data/in_3") std::exit(5);
        aRaises[2]->raise();
      },
      testing::ExitedWithCode(fdfExitStatus(40005)), "");
  const std::string aTrace = testsupport::readFile(work("Process.trace"));
  EXPECT_NE(aTrace.find("[ORV_LOG][*] [orv_test.cpp, Worker::read:19][errno="), std::string::npos);
  EXPECT_NE(aTrace.find("]:[/data/in_2]\n"), std::string::npos);
  // Only worker 2's raise is raised, so worker 3's message must never reach the trace.
  EXPECT_EQ(aTrace.find("/data/in_3"), std::string::npos);
  EXPECT_NE(testsupport::readFile(mInst->workingFile() + "_error").find("/data/in_2"), std::string::npos);
}

TEST(DeferredRaiseTest, ScopesNestAndARaiseBeforeStartUpStillThrowsTheRecord) {
  fdfSetEnvironmentList(nullptr);
  // With no environment list, a raise inside the outer scope is kept, and raise() later throws the
  // record as in RaiseBeforeStartUp.
  EXPECT_FALSE(fdfRaisesAreDeferred());
  std::optional<SDeferredRaise> aInner;
  const std::optional<SDeferredRaise> aOuter = fdfRunDeferringRaises([&] {
    // The inner scope raises nothing, so it returns an empty optional. Deferral is still on after
    // it, because the outer scope is still running.
    aInner = fdfRunDeferringRaises([] { EXPECT_TRUE(fdfRaisesAreDeferred()); });
    EXPECT_TRUE(fdfRaisesAreDeferred());
    BelquinCore::call_exit_program_str(130005, "orv_test.cpp", "Outer::run", 9, nullptr);
  });
  EXPECT_FALSE(fdfRaisesAreDeferred());
  EXPECT_FALSE(aInner.has_value());
  ASSERT_TRUE(aOuter.has_value());
  EXPECT_EQ(aOuter->mCode, 130005);
  EXPECT_EQ(aOuter->mFunction, "Outer::run");
  // A null message is recorded as having no message, not as an empty one.
  EXPECT_FALSE(aOuter->mHasMessage);
  try {
    aOuter->raise();
    FAIL() << "not thrown";
  } catch (const CErrorExceptionManager& e) {
    EXPECT_EQ(e.getCode(), 130005);
    EXPECT_EQ(e.mLine, 9);
    EXPECT_EQ(e.mSourceFile, "orv_test.cpp");
  }
}

TEST(RaiseHelper, ReportsTheCallingFilesSourceNameAndTheLineOfTheCall) {
  int aLine = 0;
  const std::optional<SDeferredRaise> aRaise = fdfRunDeferringRaises([&] {
    // The line of the call is noted just before it, so the test shows that fdfRaise records its
    // caller's line.
    aLine = __LINE__ + 1;
    fdfRaise(40002, "Test::open", std::string("/data/in_1"));
  });
  ASSERT_TRUE(aRaise.has_value());
  EXPECT_EQ(aRaise->mCode, 40002);
  // The source name comes from the calling file's own name, with no directory.
  EXPECT_EQ(aRaise->mSourceFile, "test_errors_report.cpp");
  EXPECT_EQ(aRaise->mFunction, "Test::open");
  EXPECT_EQ(aRaise->mLine, aLine);
  EXPECT_TRUE(aRaise->mHasMessage);
  EXPECT_EQ(aRaise->mMessage, "/data/in_1");
  const std::optional<SDeferredRaise> aBare =
      fdfRunDeferringRaises([] { fdfRaise(50000, "Test::stop", static_cast<const char*>(nullptr)); });
  ASSERT_TRUE(aBare.has_value());
  EXPECT_FALSE(aBare->mHasMessage);
}

TEST(RaiseHelper, RaiseUnderAnotherUnitsNameKeepsTheLineOfTheCall) {
  int aLine = 0;
  const std::optional<SDeferredRaise> aRaise = fdfRunDeferringRaises([&] {
    aLine = __LINE__ + 1;
    // fdfRaiseAs takes the source name from its first argument, but the line is still that of this
    // call.
    fdfRaiseAs("orv_errors.cpp", 120001, "fdfShutMain", "ORVANTA_WORKING_DIR");
  });
  ASSERT_TRUE(aRaise.has_value());
  EXPECT_EQ(aRaise->mSourceFile, "orv_errors.cpp");
  EXPECT_EQ(aRaise->mLine, aLine);
  EXPECT_EQ(aRaise->mMessage, "ORVANTA_WORKING_DIR");
}

TEST(RaiseHelper, PassRaisesThroughHandsOnlyOtherExceptionsToItsHandler) {
  int aHandled = 0;
  auto aHandler = [&] {
    ++aHandled;
    fdfRaise(140001, "Test::other", "step");
  };
  // When the work does not throw, its return value passes straight through.
  EXPECT_EQ(fdfPassRaisesThrough([] { return 7; }, aHandler), 7);
  const std::optional<SDeferredRaise> aRaise = fdfRunDeferringRaises(
      [&] { fdfPassRaisesThrough([] { fdfRaise(40002, "Test::open", "/data/in_1"); }, aHandler); });
  ASSERT_TRUE(aRaise.has_value());
  EXPECT_EQ(aRaise->mCode, 40002);
  // A raise passes through without reaching the handler.
  EXPECT_EQ(aHandled, 0);
  const std::optional<SDeferredRaise> aOther = fdfRunDeferringRaises(
      [&] { fdfPassRaisesThrough([] { throw std::runtime_error("boom"); }, aHandler); });
  ASSERT_TRUE(aOther.has_value());
  // Any other exception goes to the handler, whose own raise (140001) is the one kept.
  EXPECT_EQ(aOther->mCode, 140001);
  EXPECT_EQ(aHandled, 1);
  // A failed memory request of a thread whose raises are held back passes
  // too, and is raised as the handler of failed memory requests reports it.
  const std::optional<SDeferredRaise> aMemory =
      fdfRunDeferringRaises([&] { fdfPassRaisesThrough([] { throw SMemoryDepletion(64); }, aHandler); });
  ASSERT_TRUE(aMemory.has_value());
  EXPECT_EQ(aHandled, 1);
  // The memory failure is not handed to the handler. Raised later, it reports code 30000 with a
  // message that starts with the requested size, 64.
  const testsupport::Raised aReported = testsupport::raisedBy([&] { aMemory->raise(); });
  EXPECT_EQ(aReported.code, 30000);
  EXPECT_EQ(aReported.message, "64,0");
}

TEST(RaiseHelper, SourceNamesOfTheUnitsThatReportOne) {
  // Each path is mapped to the source name that unit reports, which may be another unit's name. A
  // bare name missing from the list comes back as it stands.
  const std::vector<std::pair<const char*, const char*>> aCases = {
      {"/w/src/kalvo/kalvo_run.cpp", "Kalvo"},
      {"/w/src/kalvo/kalvo_pixel_fit.cpp", "Kalvo"},
      {"/w/src/kalvo/main_kalvo.cpp", "main_kalvo"},
      {"/w/src/raster/orv_core_raster_transfer.cpp", "tools_core_raster_file_templates_exp"},
      {"/w/src/raster/orv_core_raster_file.cpp", "orv_core_raster_file"},
      {"/w/src/raster/orv_envi_meta.cpp", "orv_generic_utility"},
      {"/w/src/raster/orv_raster_time_man_utility.cpp", "orv_core_time_man_utility"},
      {"/w/src/params/orv_description_xml.cpp", "orv_description_xml.cpp"},
      {"/w/src/params/orv_parameter_load.cpp", "orv_description_section.cpp"},
      {"/w/src/runtime/orv_enviroment.cpp", "orv_utility_global_vars.cpp"},
      {"orv_sub_processes.cpp", "orv_sub_processes.cpp"},
  };
  for (const auto& [aPath, aName] : aCases) EXPECT_STREQ(fdfSourceName(aPath), aName) << aPath;
}

}  // namespace
