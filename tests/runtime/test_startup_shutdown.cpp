// Process globals, start-up and shut-down.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include <unistd.h>

#include "runtime/orv_clock.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_file_to_delete.h"
#include "runtime/orv_utility_global_vars.h"
#include "support/raise_capture.h"
#include "support/test_installation.h"

using testsupport::TestInstallation;

TEST(ProcessGlobals, CreatedOnFirstAccessWithTheirStartValues) {
  // A second call also succeeds and does not disturb the start values checked below.
  EXPECT_TRUE(fdfInitGlobalVars());
  EXPECT_TRUE(fdfInitGlobalVars());
  EXPECT_EQ(fdfGetGeneralParameters(), nullptr);
  EXPECT_EQ(fdfGetEnvironmentList(), nullptr);
  ASSERT_NE(fdfGetErrorCatalog(), nullptr);
  EXPECT_EQ(fdfGetErrorCatalog()->classCount(), 0);
  ASSERT_NE(fdfGetFileToDeleteList(), nullptr);
  EXPECT_EQ(fdfGetFileToDeleteList()->count(), 0);
  // The list of files to delete starts empty with room for 1000 entries.
  EXPECT_EQ(fdfGetFileToDeleteList()->capacity(), 1000);
  // The dummy float and double both start as NaN.
  EXPECT_TRUE(std::isnan(fdfGetDummyFloat()));
  EXPECT_TRUE(std::isnan(fdfGetDummyDouble()));
  EXPECT_EQ(fdfGetTraceLevel(), 0);
  EXPECT_EQ(fdfGetPreExecutionHook(), nullptr);
  EXPECT_FALSE(fdfIsInitMainDone());
}

TEST(ProcessGlobals, ActualStepKeepsEightyCharactersWithBlanksForLineBreaks) {
  std::string aText(100, 'x');
  aText[10] = '\n';
  aText[90] = '\n';
  // The line break at position 90 lies past the 80-character cut, so only the one at position 10
  // becomes a blank.
  fdfStoreActualStep(aText.c_str());
  std::string aExpected(80, 'x');
  aExpected[10] = ' ';
  EXPECT_EQ(fdfGetActualStep(), aExpected);
  fdfStoreActualStep("");
  EXPECT_EQ(fdfGetActualStep(), "");
}

TEST(ProcessGlobals, SoftwareVersionKeeps199Characters) {
  // 300 characters are cut to 199.
  fdfSetSoftwareVersion(std::string(300, 'v').c_str());
  EXPECT_EQ(fdfGetSoftwareVersion(), std::string(199, 'v'));
}

TEST(ProcessGlobals, SleepSecondsGoesThroughTheClock) {
  std::vector<long> aWaits;
  NORV_CLOCK::setSleeper([&](long ms) { aWaits.push_back(ms); });
  // The argument is returned unchanged; the sleeper gets milliseconds with the fraction dropped,
  // so 1.5 s gives 1500 and 0.0019 s (1.9 ms) gives 1.
  EXPECT_EQ(fdfSleepSeconds(1.5), 1.5);
  EXPECT_EQ(fdfSleepSeconds(0.0019), 0.0019);
  EXPECT_EQ(aWaits, (std::vector<long>{1500, 1}));
}

TEST(StartUp, BringsTheServicesUp) {
  TestInstallation aInst("initmain");
  aInst.prepareProcess();
  aInst.writeConfiguration();
  BelquinCore::initMain(true, true);
  EXPECT_TRUE(fdfIsInitMainDone());
  EXPECT_TRUE(fdfIsEnvironmentReady());
  EXPECT_EQ(fdfGetActualStep(), "-");
  // After start-up the pool row budget is 4000 and the trace level is 10, taken from the written
  // configuration.
  EXPECT_EQ(fdfGetPoolRowBudget(), 4000);
  EXPECT_EQ(fdfGetTraceLevel(), 10);
  EXPECT_TRUE(fdfGetTraceStream().isOpen());
  EXPECT_GT(fdfGetErrorCatalog()->classCount(), 0);
  // Start-up writes the working file as percentage 0 and the step "Init process".
  EXPECT_EQ(testsupport::readFile(aInst.workingFile()), "0\nInit process\n");
  EXPECT_FALSE(fdfGetSoftwareVersion().empty());
}

TEST(StartUp, WithoutRunFilesOpensNothing) {
  TestInstallation aInst("initmain_norun");
  aInst.prepareProcess();
  aInst.writeConfiguration();
  // With the second flag false, start-up opens no trace and loads no error classes, and shut-down
  // then leaves no process log and no working file.
  BelquinCore::initMain(true, false);
  EXPECT_FALSE(fdfGetTraceStream().isOpen());
  EXPECT_EQ(fdfGetErrorCatalog()->classCount(), 0);
  fdfShutMain(0, false, true);
  EXPECT_FALSE(testsupport::exists(aInst.workDir() + "/Process.log"));
  EXPECT_FALSE(testsupport::exists(aInst.workingFile()));
}

TEST(ShutDown, FailedRunKeepsWorkingFileAndCopiesTheTrace) {
  TestInstallation aInst("shut_fail");
  aInst.prepareProcess();
  aInst.writeConfiguration();
  // Shutting down with code 12345 ends the process with that code's exit status.
  EXPECT_EXIT(
      {
        BelquinCore::initMain(true, true);
        fdfShutMain(12345, true, true);
      },
      ::testing::ExitedWithCode(fdfExitStatus(12345)), "");
  // After a failed run the working file stays, a Process_..._trace.txt copy of the trace exists,
  // and the log has no SUCCESSFUL mark.
  EXPECT_TRUE(testsupport::exists(aInst.workingFile()));
  bool aCopied = false;
  for (auto& aEntry : std::filesystem::directory_iterator(aInst.workDir())) {
    const std::string aName = aEntry.path().filename().string();
    if (aName.rfind("Process_", 0) == 0 && aName.size() > 10 && aName.substr(aName.size() - 10) == "_trace.txt")
      aCopied = true;
  }
  EXPECT_TRUE(aCopied);
  EXPECT_EQ(testsupport::readFile(aInst.workDir() + "/Process.log").find("SUCCESSFUL"), std::string::npos);
}

// A working file that is back after every attempt to delete it (held by
// another process) is tried 500 times with growing waits; then the file
// beside it tells the count and the run ends with 40000.
TEST(ShutDown, WorkingFileThatCannotBeDeletedEndsWith40000) {
  TestInstallation aInst("shut_undeletable");
  aInst.prepareProcess();
  aInst.writeConfiguration();
  const std::string aWorking = aInst.root() + "/held.working";
  ::setenv("ORVANTA_WORKING_FILE", aWorking.c_str(), 1);
  EXPECT_EXIT(
      {
        long aWaited = 0;
        NORV_CLOCK::setSleeper([&](long ms) {
          aWaited += ms;
          testsupport::writeFile(aInst.root() + "/waited", std::to_string(aWaited));
          testsupport::writeFile(aWorking, "37\nheld\n");
        });
        BelquinCore::initMain(true, true);
        fdfShutMain(0, true, true);
      },
      ::testing::ExitedWithCode(fdfExitStatus(40000)), "");
  // After 500 attempts a file beside the working file records the count and the path.
  EXPECT_EQ(testsupport::readFile(aWorking + "_not_found_working.txt"), "500 attempt to delete " + aWorking + "\n");
  // Attempt i waits i / 100 seconds rounded: 0 s up to 49, then 100 waits
  // each of 1 to 4 s and 51 of 5 s.
  EXPECT_EQ(testsupport::readFile(aInst.root() + "/waited"), std::to_string((100 + 200 + 300 + 400 + 255) * 1000));
  ::unsetenv("ORVANTA_WORKING_FILE");
}

// Only a regular file is deleted as the working file. A FIFO, a folder or a
// device named as the working file is left exactly as it stands, at once,
// without a wait, and the successful run still ends successfully.
TEST(ShutDown, WorkingFileThatIsNoRegularFileIsLeftAsItStands) {
  for (const testsupport::NotAFile aKind : testsupport::kNotAFileKinds) {
    SCOPED_TRACE(testsupport::nameOf(aKind));
    // Each kind gets its own installation, so the logs of one case never mix with those of
    // another.
    TestInstallation aInst(std::string("shut_notafile_") + testsupport::nameOf(aKind));
    aInst.prepareProcess();
    aInst.writeConfiguration();
    const std::string aWorking = aInst.root() + "/job.working";
    ASSERT_TRUE(testsupport::makeNotAFile(aKind, aWorking));
    ::setenv("ORVANTA_WORKING_FILE", aWorking.c_str(), 1);
    // In a child: shut-down releases the process globals. It tells the
    // number of waits asked for, or -1 when shut-down ended the process.
    const long aWaits = testsupport::resultInChild([&]() -> long {
      std::vector<long> aRequested;
      NORV_CLOCK::setSleeper([&](long ms) { aRequested.push_back(ms); });
      BelquinCore::initMain(true, true);
      fdfShutMain(0, true, true);
      return static_cast<long>(aRequested.size());
    });
    ::unsetenv("ORVANTA_WORKING_FILE");
    // A working file that is not a regular file causes no wait at all, stays as it is, gets no
    // not-found note, and the log still marks the run SUCCESSFUL.
    EXPECT_EQ(aWaits, 0);
    EXPECT_TRUE(testsupport::standsAs(aKind, aWorking));
    EXPECT_FALSE(testsupport::exists(aWorking + "_not_found_working.txt"));
    EXPECT_NE(testsupport::readFile(aInst.workDir() + "/Process.log").find("SUCCESSFUL"), std::string::npos);
  }
}

TEST(ShutDown, RotatesOnlyLogsAboveOneMillionBytes) {
  // Exactly 1,000,000 bytes is not rotated; 1,000,001 bytes is moved unchanged into a
  // Process_*.log file and Process.log is gone.
  for (size_t aSize : {1000000u, 1000001u}) {
    SCOPED_TRACE(aSize);
    TestInstallation aInst("rotate_" + std::to_string(aSize));
    aInst.prepareProcess();
    aInst.writeConfiguration();
    testsupport::writeFile(aInst.workDir() + "/Process.log", std::string(aSize, 'l'));
    // The run files are left out so that the prepared Process.log is the only log present when
    // shut-down decides whether to rotate it.
    BelquinCore::initMain(true, false);
    fdfShutMain(0, false, false);
    int aRotated = 0;
    for (auto& aEntry : std::filesystem::directory_iterator(aInst.workDir())) {
      const std::string aName = aEntry.path().filename().string();
      if (aName.rfind("Process_", 0) == 0 && aName.size() > 4 && aName.substr(aName.size() - 4) == ".log") {
        ++aRotated;
        EXPECT_EQ(std::filesystem::file_size(aEntry.path()), aSize);
      }
    }
    EXPECT_EQ(aRotated, aSize > 1000000 ? 1 : 0);
    EXPECT_EQ(testsupport::exists(aInst.workDir() + "/Process.log"), aSize <= 1000000);
  }
}

TEST(ShutDown, RaiseDuringShutDownEndsWithItsCode) {
  TestInstallation aInst("shut_reentry");
  aInst.prepareProcess();
  ::unsetenv("ORVANTA_INIT_DIR");
  // Start-up raises 120000 (no installation directory); its shut-down finds
  // no working directory and raises 120000 again, which must end the process.
  EXPECT_EXIT(BelquinCore::initMain(true, true), ::testing::ExitedWithCode(fdfExitStatus(120000)), "");
}

TEST(TemporaryFiles, ResetDeletesOnlyWhenAllowed) {
  TestInstallation aInst("tmpfiles");
  for (bool aDelete : {false, true}) {
    // reset always empties the list and its capacity, but deletes the listed file only when
    // mDeleteTemporaryFiles is true.
    SCOPED_TRACE(aDelete);
    const std::string aFile = aInst.root() + "/tmp" + std::to_string(aDelete);
    testsupport::writeFile(aFile, "x");
    auto aParams = std::make_unique<CGeneralParameters>();
    aParams->mDeleteTemporaryFiles = aDelete;
    fdfSetGeneralParameters(std::move(aParams));
    NORV_UTILITY::CFileToDelete aList;
    aList.add(aFile);
    aList.reset();
    EXPECT_EQ(aList.count(), 0);
    EXPECT_EQ(aList.capacity(), 0);
    EXPECT_EQ(testsupport::exists(aFile), !aDelete);
  }
}

TEST(TemporaryFiles, WithoutGeneralParametersTheFilesAreDeleted) {
  TestInstallation aInst("tmpfiles_noparams");
  const std::string aFile = aInst.root() + "/tmp";
  testsupport::writeFile(aFile, "x");
  fdfInitGlobalVars();
  NORV_UTILITY::CFileToDelete aList;
  aList.add(aFile);
  // With no general parameters to ask, reset deletes the listed file.
  aList.reset();
  EXPECT_FALSE(testsupport::exists(aFile));
}

TEST(TerminateHandler, ReportsAndEndsAbnormallyAfterStartUp) {
  TestInstallation aInst("terminate");
  aInst.prepareProcess();
  aInst.writeConfiguration();
  // std::terminate after start-up writes error 140002 to the _error file beside the working file,
  // a terminate-handler note to the working file and an error entry to the log.
  EXPECT_DEATH(
      {
        BelquinCore::initMain(true, true);
        std::terminate();
      },
      "");
  EXPECT_NE(testsupport::readFile(aInst.workingFile() + "_error").find("[EC : 140002]"), std::string::npos);
  EXPECT_NE(testsupport::readFile(aInst.workingFile()).find("terminate handler"), std::string::npos);
  EXPECT_NE(testsupport::readFile(aInst.workDir() + "/Process.log").find("ERROR : [ERROR ID : 140002]"),
            std::string::npos);
}

TEST(TerminateHandler, BeforeStartUpEndsWith140002AtOnce) {
  fdfInstallTerminateHandler();
  // Before start-up the handler ends the process with 140002's exit status straight away.
  EXPECT_EXIT(std::terminate(), ::testing::ExitedWithCode(fdfExitStatus(140002)), "");
}

TEST(ShutDown, TwoRotationsInOneSecondKeepBothLogs) {
  TestInstallation aInst("rotate_twice");
  aInst.prepareProcess();
  aInst.writeConfiguration();
  // Two runs that rotate a log one right after the other must not overwrite each other's rotated
  // file.
  for (char aFill : {'a', 'b'}) {
    testsupport::writeFile(aInst.workDir() + "/Process.log", std::string(1000001, aFill));
    BelquinCore::initMain(true, false);
    fdfShutMain(0, false, false);
  }
  std::set<std::string> aContents;
  for (auto& aEntry : std::filesystem::directory_iterator(aInst.workDir())) {
    const std::string aName = aEntry.path().filename().string();
    if (aName.rfind("Process_", 0) == 0) aContents.insert(testsupport::readFile(aEntry.path().string()).substr(0, 1));
  }
  // The rotated files begin with 'a' and 'b', which shows that two distinct copies exist.
  EXPECT_EQ(aContents, (std::set<std::string>{"a", "b"}));
}

TEST(ConfigurationTemp, DirectoryOfAnotherUserIsNotUsed) {
  // Root is needed to hand the folder over to another user id (4242).
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  TestInstallation aInst("conf_temp_owner");
  aInst.prepareProcess();
  ::unsetenv("ORVANTA_WORKING_DIR");
  const std::string aTemp = aInst.root() + "/tmp";
  std::filesystem::create_directories(aTemp + "/belquin_work");
  // Because belquin_work belongs to another user, it is not used, and the working directory
  // becomes TEMP itself with a trailing slash.
  ASSERT_EQ(::chown((aTemp + "/belquin_work").c_str(), 4242, 4242), 0);
  ::setenv("TEMP", aTemp.c_str(), 1);
  fdfSetEnvironmentList(new CEnvironmentList(50));
  BelquinCore::readConfigurationFile();
  EXPECT_EQ(fdfGetEnvironmentString("ORVANTA_WORKING_DIR"), aTemp + "/");
}
