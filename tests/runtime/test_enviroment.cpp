// Environment list and configuration file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "runtime/orv_enviroment.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_utility_global_vars.h"
#include "support/raise_capture.h"
#include "support/test_installation.h"

using testsupport::TestInstallation;

namespace {

// Starts a list as start-up does and reads the configuration.
void readConfiguration() {
  // Each call installs a fresh list with room for 50 entries before the file is read, so every
  // test starts from an empty list rather than from values left by an earlier test.
  fdfSetEnvironmentList(new CEnvironmentList(50));
  BelquinCore::readConfigurationFile();
}

// Writes a 14-line configuration whose lines are given (line end added).
void writeLines(const TestInstallation& theInst, const std::vector<std::string>& theLines,
                const std::string& theEnd = "\n", bool theFinalEnd = true) {
  // The line end follows every line except the last when theFinalEnd is false: {"a","b"} with
  // "\r\n" and false gives "a\r\nb", which lets a test check how an unterminated last line is
  // read.
  std::string aText;
  for (size_t i = 0; i < theLines.size(); ++i) {
    aText += theLines[i];
    if (i + 1 < theLines.size() || theFinalEnd) aText += theEnd;
  }
  // This is the default file name; a different name is chosen only through
  // BELQUIN_CONFIGURATION_FILE_NAME, as a test below shows.
  testsupport::writeFile(theInst.installDir() + "/Orvanta_configuration.ini", aText);
}

// Indexes 0 to 9 hold distinct directories (dir0/ to dir9/), so each key's source line is visible
// in its value; index 10 is the byte order, 11 the tracing text, 12 a line that is read but not
// stored, and 13 the dummy value.
std::vector<std::string> baseLines(const TestInstallation& theInst) {
  std::vector<std::string> aLines(14);
  for (int i = 0; i < 14; ++i) aLines[i] = theInst.root() + "/dir" + std::to_string(i) + "/";
  aLines[10] = "LSBF";
  aLines[11] = "ACTIVE";
  aLines[12] = "reserved";
  aLines[13] = "NaN";
  return aLines;
}

}  // namespace

// setValue takes the value first and the name second; setting an existing name replaces its value
// instead of adding a second entry.
TEST(EnvironmentList, SetTwiceKeepsOneEntryWithSecondValue) {
  CEnvironmentList aList;
  aList.setValue("a", "NAME");
  aList.setValue("b", "NAME");
  EXPECT_EQ(aList.count(), 1);
  EXPECT_EQ(aList.getValue("NAME"), "b");
}

// The list grows by a fixed step of 10, not by doubling: 50 entries fit the default capacity, and
// the 51st raises it to 60.
TEST(EnvironmentList, GrowsByTenPastCapacity) {
  CEnvironmentList aList;
  EXPECT_EQ(aList.capacity(), 50);
  for (int i = 0; i < 50; ++i) aList.setValue("v", ("N" + std::to_string(i)).c_str());
  EXPECT_EQ(aList.capacity(), 50);
  aList.setValue("v", "N50");
  EXPECT_EQ(aList.count(), 51);
  EXPECT_EQ(aList.capacity(), 60);
}

// Neither a different case nor a prefix of the name matches, and an absent name reads as an empty
// string.
TEST(EnvironmentList, LookupIsExactAndCaseSensitive) {
  CEnvironmentList aList;
  aList.setValue("x", "ORVANTA_TRACING");
  EXPECT_EQ(aList.getValue("orvanta_tracing"), "");
  EXPECT_EQ(aList.getValue("ORVANTA_TRACIN"), "");
  EXPECT_EQ(aList.getValue("ORVANTA_TRACING"), "x");
}

// An entry with a null name or a null value is skipped by find, and setValue does not reuse it: a
// new entry is appended, so the count is 3.
TEST(EnvironmentList, EntriesWithoutNameOrValueAreInvisible) {
  CEnvironmentList aList;
  aList.appendRaw(nullptr, "A");
  aList.appendRaw("v", nullptr);
  std::string aValue;
  EXPECT_FALSE(aList.find("A", aValue));
  // Setting A appends a visible entry instead of reviving the invisible one.
  aList.setValue("w", "A");
  EXPECT_EQ(aList.count(), 3);
  EXPECT_EQ(aList.getValue("A"), "w");
}

// With no list installed, the value getter returns -1 and leaves its output argument untouched,
// while the string getter returns "".
TEST(EnvironmentList, ProcessAccessorsWithoutList) {
  fdfInitGlobalVars();
  std::string aValue = "unchanged";
  EXPECT_FALSE(fdfIsEnvironmentReady());
  EXPECT_EQ(fdfGetEnvironmentValue(aValue, "ORVANTA_WORKING_DIR"), -1);
  EXPECT_EQ(aValue, "unchanged");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_WORKING_DIR"), "");
  fdfSetEnvironmentList(new CEnvironmentList);
  fdfGetEnvironmentList()->setValue("/w/", "ORVANTA_WORKING_DIR");
  EXPECT_EQ(fdfGetEnvironmentValue(aValue, "ORVANTA_WORKING_DIR"), 0);
  EXPECT_EQ(aValue, "/w/");
  fdfFreeEnvironment();
  EXPECT_FALSE(fdfIsEnvironmentReady());
}

// A separator is added only when the text does not already end in one; doubled separators are kept
// as given, and empty input becomes "/".
TEST(DirectoryNormalisation, OneTrailingSeparator) {
  struct Case {
    const char* in;
    const char* out;
  } aCases[] = {{"/inst", "/inst/"}, {"/inst/", "/inst/"}, {"/inst//", "/inst//"}, {"/", "//"}, {"", "/"}};
  for (const auto& c : aCases) EXPECT_EQ(fdfNormaliseDirectory(c.in), c.out) << c.in;
}

// ORVANTA_WORKING_DIR is unset below so that the working directory comes from the file's third
// line (index 2).
TEST(ConfigurationFile, LineRules) {
  TestInstallation aInst("conf_rules");
  aInst.prepareProcess();
  ::unsetenv("ORVANTA_WORKING_DIR");
  auto aLines = baseLines(aInst);
  aLines[0] = "/data/keys/";  // trailing separator kept
  aLines[3] = "/data/k";      // separator + one character: both cut
  aLines[4] = "";             // empty stays empty
  aLines[13] = "NaN";         // last line without line end loses its last character
  writeLines(aInst, aLines, "\n", false);
  readConfiguration();
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_KEY_FILES_DIR"), "/data/keys/");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_EXE_DIR"), "/data");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_MAP_FILES_DIR"), "");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_TRACING"), "ACTIVE");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_DUMMY_VALUE"), "Na");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_WORKING_DIR"), aInst.root() + "/dir2/");
  // Line 13 is read and not stored.
  EXPECT_EQ(fdfGetEnvironmentList()->count(), 13 + 1);  // 13 lines + ORVANTA_BATCH_DIR
  // The numeric dummy value is checked as NaN even though its stored text was cut to "Na".
  EXPECT_TRUE(std::isnan(fdfGetDummyDouble()));
}

TEST(ConfigurationFile, CarriageReturnsBelongToTheLineEnd) {
  TestInstallation aInst("conf_crlf");
  aInst.prepareProcess();
  auto aLines = baseLines(aInst);
  // Every line, including the last, ends in "\r\n"; no value keeps a '\r', and the final "NaN"
  // stays whole because its line end is present.
  writeLines(aInst, aLines, "\r\n");
  readConfiguration();
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_KEY_FILES_DIR"), aInst.root() + "/dir0/");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_TRACING"), "ACTIVE");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_DUMMY_VALUE"), "NaN");
}

// The environment value replaces the file's third line, gains a trailing separator, also serves as
// the batch directory, and holds the working file, which is created with its initial two lines.
TEST(ConfigurationFile, EnvironmentWorkingDirectoryReplacesLineThree) {
  TestInstallation aInst("conf_envwork");
  aInst.prepareProcess();
  writeLines(aInst, baseLines(aInst));
  const std::string aWork = aInst.root() + "/w";
  std::filesystem::create_directories(aWork);
  ::setenv("ORVANTA_WORKING_DIR", aWork.c_str(), 1);
  readConfiguration();
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_WORKING_DIR"), aWork + "/");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_BATCH_DIR"), aWork + "/");
  EXPECT_EQ(fdfGetWorkingFileName(), aWork + "/Process.working");
  EXPECT_EQ(testsupport::readFile(aWork + "/Process.working"), "0\nInit process\n");
}

TEST(ConfigurationFile, InitDirectoryWithOrWithoutSeparatorFindsTheSameFile) {
  // The same installation directory is given with and without a trailing separator; each pass uses
  // its own installation name, so the two runs share no files.
  for (const char* aSuffix : {"", "/"}) {
    TestInstallation aInst(std::string("conf_initdir") + (*aSuffix ? "_slash" : ""));
    aInst.prepareProcess();
    aInst.writeConfiguration();
    ::setenv("ORVANTA_INIT_DIR", (aInst.installDir() + aSuffix).c_str(), 1);
    readConfiguration();
    EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_CEOS_DES_FILES_DIR"), std::string(PELLIMOR_RESOURCES_DIR) + "/");
  }
}

// The tracing text "ACTIVE1" occurs only in other.ini, so matching it proves that file was read;
// the bare name is looked up inside the installation directory.
TEST(ConfigurationFile, NamedByEnvironmentVariable) {
  TestInstallation aInst("conf_named");
  aInst.prepareProcess();
  testsupport::writeFile(aInst.installDir() + "/other.ini",
                         testsupport::configurationText(aInst.workDir(), aInst.installDir(), 14, "ACTIVE1"));
  ::setenv("BELQUIN_CONFIGURATION_FILE_NAME", "other.ini", 1);
  readConfiguration();
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_TRACING"), "ACTIVE1");
}

// Fourteen lines are required; one line fewer raises 120000 with an empty message, and raisedBy
// captures the thrown record.
TEST(ConfigurationFile, ThirteenLinesRaise120000) {
  TestInstallation aInst("conf_short");
  aInst.prepareProcess();
  aInst.writeConfiguration(13);
  // Before start-up the raise throws its record.
  const auto aRaised = testsupport::raisedBy(readConfiguration);
  EXPECT_EQ(aRaised.code, 120000);
  EXPECT_EQ(aRaised.message, "");
}

// A configuration path that names a FIFO (whose open would wait for a
// writer) or a directory is no configuration: 120000 without message, as for
// a file with too few lines, and the start never waits on it.
TEST(ConfigurationFile, PathThatIsNotARegularFileRaises120000) {
  // Each kind runs in a child process, and the child returns -2 whenever a message is present, so
  // only a bare 120000 passes.
  for (const char* aKind : {"fifo", "dir"}) {
    SCOPED_TRACE(aKind);
    TestInstallation aInst(std::string("conf_not_regular_") + aKind);
    aInst.prepareProcess();
    const std::string aPath = aInst.installDir() + "/Orvanta_configuration.ini";
    if (std::string(aKind) == "fifo") {
      ASSERT_EQ(::mkfifo(aPath.c_str(), 0644), 0);
    } else {
      ASSERT_TRUE(std::filesystem::create_directory(aPath));
    }
    const long aResult = testsupport::resultInChild([]() -> long {
      const auto aRaised = testsupport::raisedBy(readConfiguration);
      return aRaised.message.empty() ? aRaised.code : -2;
    });
    EXPECT_EQ(aResult, 120000);
  }
}

// The raised message names windir, the variable that is looked up when ORVANTA_INIT_DIR is absent.
TEST(ConfigurationFile, NeitherInitDirNorWindirRaises120000) {
  TestInstallation aInst("conf_noinit");
  aInst.prepareProcess();
  ::unsetenv("ORVANTA_INIT_DIR");
  const auto aRaised = testsupport::raisedBy(readConfiguration);
  EXPECT_EQ(aRaised.code, 120000);
  EXPECT_EQ(aRaised.message, "windir");
}

// With ORVANTA_INIT_DIR unset, windir names the directory that holds the configuration; the unique
// tracing text proves that file was read.
TEST(ConfigurationFile, WindirServesWhenInitDirIsMissing) {
  TestInstallation aInst("conf_windir");
  aInst.prepareProcess();
  aInst.writeConfiguration(14, "ACTIVE2");
  ::unsetenv("ORVANTA_INIT_DIR");
  ::setenv("windir", aInst.installDir().c_str(), 1);
  readConfiguration();
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_TRACING"), "ACTIVE2");
}

// Without a configuration file, every directory is derived from the installation directory; CEOS
// and OTHER_01 share description_files, and the working file lands in work/.
TEST(ConfigurationFile, DefaultsWithoutFile) {
  TestInstallation aInst("conf_defaults");
  aInst.prepareProcess();
  ::unsetenv("ORVANTA_WORKING_DIR");
  readConfiguration();
  const std::string D = aInst.installDir();
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_KEY_FILES_DIR"), D + "/auxiliary/key_files/");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_MAP_FILES_DIR"), D + "/auxiliary/map_files/");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_CEOS_DES_FILES_DIR"), D + "/auxiliary/description_files/");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_XML_SCHEMA_DES_FILES_DIR"), D + "/auxiliary/xml_schema_files/");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_OTHER_01_DES_FILES_DIR"), D + "/auxiliary/description_files/");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_WORKING_DIR"), D + "/work/");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_EXE_DIR"), D + "/bin/");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_DEFAULT_BYTE_ORDER"), "LSBF");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_TRACING"), "ACTIVE");
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_DUMMY_VALUE"), "NaN");
  EXPECT_EQ(fdfGetWorkingFileName(), D + "/work/Process.working");
}

// With no working directory given, TEMP/belquin_work/ is used and must be created with owner-only
// permissions 0700.
TEST(ConfigurationFile, TempWorkingDirectoryIsPrivate) {
  TestInstallation aInst("conf_temp");
  aInst.prepareProcess();
  ::unsetenv("ORVANTA_WORKING_DIR");
  const std::string aTemp = aInst.root() + "/tmp";
  ::setenv("TEMP", aTemp.c_str(), 1);
  readConfiguration();
  const std::string aWork = aTemp + "/belquin_work/";
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_WORKING_DIR"), aWork);
  struct stat aStat;
  ASSERT_EQ(::stat(aWork.c_str(), &aStat), 0);
  EXPECT_EQ(aStat.st_mode & 0777, 0700u);
}

// A belquin_work that is a symbolic link is not followed; the working directory falls back to TEMP
// itself with a trailing separator.
TEST(ConfigurationFile, TempWorkingDirectoryThatIsALinkIsNotUsed) {
  TestInstallation aInst("conf_temp_link");
  aInst.prepareProcess();
  ::unsetenv("ORVANTA_WORKING_DIR");
  const std::string aTemp = aInst.root() + "/tmp";
  std::filesystem::create_directories(aTemp);
  std::filesystem::create_directories(aInst.root() + "/elsewhere");
  std::filesystem::create_directory_symlink(aInst.root() + "/elsewhere", aTemp + "/belquin_work");
  ::setenv("TEMP", aTemp.c_str(), 1);
  readConfiguration();
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_WORKING_DIR"), aTemp + "/");
}

// The working file is initialised only when it is missing; an existing status file keeps its
// content.
TEST(ConfigurationFile, ExistingWorkingFileIsLeftUnchanged) {
  TestInstallation aInst("conf_keep");
  aInst.prepareProcess();
  aInst.writeConfiguration();
  testsupport::writeFile(aInst.workingFile(), "37\nProcessing Model 1 of 3\n");
  readConfiguration();
  EXPECT_EQ(testsupport::readFile(aInst.workingFile()), "37\nProcessing Model 1 of 3\n");
}

// ORVANTA_WORKING_FILE is used verbatim, without joining or normalising, while the batch directory
// still comes from the configured working directory; the missing file is created with its initial
// two lines.
TEST(ConfigurationFile, WorkingFileFromEnvironmentIsUsedAsGiven) {
  TestInstallation aInst("conf_wfile");
  aInst.prepareProcess();
  aInst.writeConfiguration();
  const std::string aFile = aInst.root() + "/job.status";
  ::setenv("ORVANTA_WORKING_FILE", aFile.c_str(), 1);
  readConfiguration();
  EXPECT_EQ(fdfGetWorkingFileName(), aFile);
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_BATCH_DIR"), aInst.workDir() + "/");
  EXPECT_EQ(testsupport::readFile(aFile), "0\nInit process\n");
}
