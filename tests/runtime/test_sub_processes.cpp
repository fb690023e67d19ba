// The command runner: start and release order, failures, the generated-files
// lists of the previous run and the success shut-down.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform_standin.h"
#include "platform/tyrnengine.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_log.h"
#include "runtime/orv_sub_processes.h"
#include "runtime/orv_utility_global_vars.h"
#include "support/raise_capture.h"
#include "support/test_installation.h"

using testsupport::TestInstallation;

namespace {

// Shared by every RunnerTest. SetUp clears it and installs it, so calls lists the start, command
// and release steps of one run in the order they happened. Each flag a test sets in faults makes
// the matching step fail.
PlatformStandIn::TestHooks sHooks;
// flocal_command returns this value, and execute_command hands it back as its own result: 7 in, 7
// out. SetUp does not reset it, so each test that depends on it sets it first.
int sCommandResult = 0;
// The argument of the last command, which is the text after the key's '#'.
std::string sCommandPath;

// Records "command" in the same list as the platform steps, so a test can see where the command
// ran between start and release. Keeps its argument for checking.
int flocal_command(const std::string& thePath) {
  sHooks.calls.push_back("command");
  sCommandPath = thePath;
  return sCommandResult;
}

// Both entries run the same function. A command text is a key followed by the parameter path:
// "test_command#" + mParams selects the second entry and passes mParams on, while "test_command"
// without the '#' matches neither entry.
SubProcessTable flocal_table() {
  return {
      {.mKey = "first#", .mOpenRunFiles = true, .mNewTrace = true, .mPrintSuccess = true, .mFunction = &flocal_command},
      {.mKey = "test_command#",
       .mOpenRunFiles = true,
       .mNewTrace = true,
       .mPrintSuccess = true,
       .mFunction = &flocal_command}};
}

// Each test gets a fresh installation named "runner" with a prepared process, a configuration and
// a parameter file that holds only a header element, which the runner accepts.
struct RunnerTest : ::testing::Test {
  TestInstallation mInst{"runner"};
  std::string mParams;
  void SetUp() override {
    mInst.prepareProcess();
    mInst.writeConfiguration();
    mParams = mInst.root() + "/params.sml";
    testsupport::writeFile(mParams, "<HEADER_INFO/>\n");
    // Cleared before it is installed, so calls and faults from an earlier test cannot show up in
    // this one.
    sHooks = {};
    PlatformStandIn::setTestHooks(&sHooks);
  }
  void TearDown() override { PlatformStandIn::setTestHooks(nullptr); }
  // The runner writes Process.log and Process.trace into the working directory. Each call reads
  // the whole file as it stands at that moment.
  std::string log() const { return testsupport::readFile(mInst.workDir() + "/Process.log"); }
  std::string trace() const { return testsupport::readFile(mInst.workDir() + "/Process.trace"); }
};

}  // namespace

// The starts run in order and the command runs once in the middle. The releases then run in the
// reverse order of the starts; the configuration load has no release.
TEST_F(RunnerTest, StartsAndReleasesInOrder) {
  sCommandResult = 7;
  EXPECT_EQ(SubProcesses::execute_command(flocal_table(), "test_command#" + mParams), 7);
  EXPECT_EQ(sCommandPath, mParams);
  const std::vector<std::string> aExpected = {
      "Orvanta::init",  "KreConfig::loadFromGeneralParameters", "TyrnEngine::init", "KreQueue::KreQueue",
      "KreQueue::create", "TyrnAlgo::init", "command", "TyrnAlgo::free", "KreQueue::~KreQueue",
      "TyrnEngine::free", "Orvanta::free"};
  EXPECT_EQ(sHooks.calls, aExpected);
  // The deleted queue is gone from the registry.
  void* aObject = nullptr;
  EXPECT_FALSE(NamedObjectRegistry::instance().find("tyrnengine_queue", aObject));
  EXPECT_EQ(fdfGetTyrnEngineQueue(), nullptr);
  // A failed command is not shut down: the working file stays.
  EXPECT_TRUE(testsupport::exists(mInst.workingFile()));
  const std::string aTrace = trace();
  // After a nonzero result the trace still holds the received command, the selected key and the
  // parameter path. With no device override in the environment, it shows platform id 0.
  EXPECT_NE(aTrace.find("[ORV_LOG][*] COMMAND RECEIVED: test_command#" + mParams), std::string::npos);
  EXPECT_NE(aTrace.find("[ORV_LOG][*] SUB PROCESS:      test_command#"), std::string::npos);
  EXPECT_NE(aTrace.find("[ORV_LOG][*] PARAMS FILE:      " + mParams), std::string::npos);
  EXPECT_NE(aTrace.find("[ORV_LOG][*] USED Platform id   : 0"), std::string::npos);
  EXPECT_NE(aTrace.find("Tyrnengine: started on"), std::string::npos);
}

// Two releases fail but the command result is 0, so the run still counts as a success.
TEST_F(RunnerTest, FailingReleaseIsLoggedAndTheRestStillRuns) {
  sCommandResult = 0;
  sHooks.faults.engineFree = true;
  sHooks.faults.algoFree = true;
  // The process log is read before the success shut-down closes it.
  EXPECT_EQ(SubProcesses::execute_command(flocal_table(), "test_command#" + mParams), 0);
  const auto& aCalls = sHooks.calls;
  ASSERT_GE(aCalls.size(), 4u);
  EXPECT_EQ(aCalls.back(), "Orvanta::free");
  const std::string aLog = log();
  size_t aCount = 0;
  // Counts each match once, because p moves one past a match before the next search. The leading
  // newline counts only messages that start a line, so two failed releases give 2.
  for (size_t p = 0; (p = aLog.find("\nError freeing resources", p)) != std::string::npos; ++p) ++aCount;
  EXPECT_EQ(aCount, 2u);
  const std::string aTrace = trace();
  EXPECT_NE(aTrace.find("[ORV_LOG][!] Error freeing resources"), std::string::npos);
  EXPECT_NE(aTrace.find("SubProcesses::execute_command:"), std::string::npos);
  // The result was still 0: the success shut-down ran.
  EXPECT_NE(aLog.find("\nSUCCESSFUL\n"), std::string::npos);
  // Unlike the run with result 7, the success shut-down removed the working file here.
  EXPECT_FALSE(testsupport::exists(mInst.workingFile()));
}

// Every failed release is reported with the fixed line of its step, in
// release order, and the later releases still run.
TEST_F(RunnerTest, EachFailedReleaseReportsTheLineOfItsStep) {
  // Result 4 with three failing releases: the algorithms, the engine and the core runtime. The
  // queue delete is left to succeed.
  sCommandResult = 4;
  sHooks.faults.algoFree = true;
  sHooks.faults.engineFree = true;
  sHooks.faults.orvantaFree = true;
  EXPECT_EQ(SubProcesses::execute_command(flocal_table(), "test_command#" + mParams), 4);
  const std::vector<std::string> aReleases = {"TyrnAlgo::free", "KreQueue::~KreQueue", "TyrnEngine::free",
                                              "Orvanta::free"};
  ASSERT_GE(sHooks.calls.size(), aReleases.size());
  // The last four calls are exactly the releases, in order, so a failed release does not stop the
  // ones after it.
  EXPECT_EQ(std::vector<std::string>(sHooks.calls.end() - 4, sHooks.calls.end()), aReleases);
  const std::string aTrace = trace();
  size_t aFrom = 0;
  // One value per failing release, in release order. Each search starts at the end of the previous
  // head, so the heads must appear in this order.
  for (const int aLine : {267, 273, 274}) {
    SCOPED_TRACE(aLine);
    const std::string aHead =
        "[ORV_LOG][*]orv_sub_processes.cpp [SubProcesses::execute_command:" + std::to_string(aLine) + "][errno=";
    const size_t aAt = aTrace.find(aHead, aFrom);
    ASSERT_NE(aAt, std::string::npos);
    const size_t aEnd = aTrace.find('\n', aAt);
    ASSERT_NE(aEnd, std::string::npos);
    const std::string aNext = "[ORV_LOG][!] Error freeing resources\n";
    // Compares the text that starts just past the head's newline, so the message must be on the
    // very next line and not anywhere later.
    EXPECT_EQ(aTrace.compare(aEnd + 1, aNext.size(), aNext), 0);
    aFrom = aEnd;
  }
  // No success shut-down closes the log here: it is flushed to be read.
  fdfGetProcessLogStream().flush();
  const std::string aLog = log();
  size_t aCount = 0;
  for (size_t p = 0; (p = aLog.find("\nError freeing resources", p)) != std::string::npos; ++p) ++aCount;
  EXPECT_EQ(aCount, 3u);
}

// A zero result runs the success shut-down: the working file goes, the log gets its SUCCESSFUL and
// END lines, and the environment is no longer ready.
TEST_F(RunnerTest, SuccessShutDownDeletesWorkingFileAndEndsTheLog) {
  sCommandResult = 0;
  EXPECT_EQ(SubProcesses::execute_command(flocal_table(), "test_command#" + mParams), 0);
  EXPECT_FALSE(testsupport::exists(mInst.workingFile()));
  const std::string aLog = log();
  EXPECT_NE(aLog.find("\nSUCCESSFUL\n"), std::string::npos);
  EXPECT_NE(aLog.find("END ["), std::string::npos);
  EXPECT_FALSE(fdfIsEnvironmentReady());
}

// A pre-execution hook that returns false stops the run before the command. The releases still run
// through to Orvanta::free and 120000 is returned. Since there is no success shut-down, the
// working file stays.
TEST_F(RunnerTest, RefusingHookSkipsTheCommandAndReturns120000) {
  fdfSetPreExecutionHook([] { return false; });
  EXPECT_EQ(SubProcesses::execute_command(flocal_table(), "test_command#" + mParams), 120000);
  const auto& aCalls = sHooks.calls;
  EXPECT_EQ(std::find(aCalls.begin(), aCalls.end(), "command"), aCalls.end());
  EXPECT_EQ(aCalls.back(), "Orvanta::free");
  EXPECT_TRUE(testsupport::exists(mInst.workingFile()));
}

// A text without a matching key and '#' is refused with 70003 before any start step. There is no
// hook call, no initialisation and no change anywhere under the installation root.
TEST_F(RunnerTest, NoMatchingKeyTouchesNothing) {
  const auto aBefore = testsupport::snapshot(mInst.root());
  EXPECT_EQ(SubProcesses::execute_command(flocal_table(), "nothing#x"), 70003);
  EXPECT_EQ(SubProcesses::execute_command(flocal_table(), "test_command"), 70003);
  EXPECT_EQ(SubProcesses::execute_command(flocal_table(), ""), 70003);
  EXPECT_TRUE(sHooks.calls.empty());
  EXPECT_FALSE(fdfIsInitMainDone());
  EXPECT_EQ(testsupport::snapshot(mInst.root()), aBefore);
}

// Each case turns on one start fault through a pointer to a bool member of Faults. The flag is set
// inside EXPECT_EXIT, whose statement runs in a child process, so it does not carry over into the
// next case.
TEST_F(RunnerTest, StartFailuresEndTheRunWithTheirCodes) {
  struct Case {
    const char* name;
    bool PlatformStandIn::Faults::*fault;
    int code;
  } aCases[] = {{"core runtime", &PlatformStandIn::Faults::orvantaInit, 120000},
                {"configuration", &PlatformStandIn::Faults::configLoad, 40001},
                {"engine", &PlatformStandIn::Faults::engineInit, 310009},
                {"algorithms", &PlatformStandIn::Faults::algoInit, 310009}};
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          sHooks.faults.*(c.fault) = true;
          SubProcesses::execute_command(flocal_table(), "test_command#" + mParams);
        },
        ::testing::ExitedWithCode(fdfExitStatus(c.code)), "");
  }
}

// An absent file and the name NotOK both end the process with 40002.
TEST_F(RunnerTest, MissingParameterFileEndsWith40002) {
  EXPECT_EXIT(SubProcesses::execute_command(flocal_table(), "test_command#" + mInst.root() + "/none.sml"),
              ::testing::ExitedWithCode(fdfExitStatus(40002)), "");
  EXPECT_EXIT(SubProcesses::execute_command(flocal_table(), "test_command#NotOK"),
              ::testing::ExitedWithCode(fdfExitStatus(40002)), "");
}

// The engine configuration loads from a regular file only: a FIFO (whose
// open would wait for a writer) or a directory is refused at once.
TEST_F(RunnerTest, EngineConfigurationLoadRefusesPathsThatAreNotRegularFiles) {
  const std::string aFifo = mInst.root() + "/fifo.sml";
  // A FIFO at a .sml path; opening it for reading would wait for a writer.
  ASSERT_EQ(::mkfifo(aFifo.c_str(), 0644), 0);
  const std::string aDir = mInst.root() + "/dir.sml";
  ASSERT_TRUE(std::filesystem::create_directory(aDir));
  // Only the regular parameter file loads. The FIFO, the directory and the absent file each give
  // 0.
  for (const std::string& aPath : {mParams, aFifo, aDir, mInst.root() + "/none.sml"}) {
    SCOPED_TRACE(aPath);
    const long aLoaded =
        testsupport::resultInChild([&]() -> long { return KreConfig().loadFromGeneralParameters(aPath) ? 1 : 0; });
    EXPECT_EQ(aLoaded, aPath == mParams ? 1 : 0);
  }
}

// With platform "abc" and device "0" in the environment, the trace shows the old ids and the used
// platform id all as 0.
TEST_F(RunnerTest, DeviceOverridesFromEnvironment) {
  ::setenv("ORVANTA_OPENCL_PLATFORMID", "abc", 1);  // no number: index 0
  ::setenv("ORVANTA_OPENCL_DEVICEID", "0", 1);
  sCommandResult = 3;
  EXPECT_EQ(SubProcesses::execute_command(flocal_table(), "test_command#" + mParams), 3);
  const std::string aTrace = trace();
  EXPECT_NE(aTrace.find("OLD Platform id   : 0"), std::string::npos);
  EXPECT_NE(aTrace.find("OLD Device id     : 0"), std::string::npos);
  EXPECT_NE(aTrace.find("USED Platform id   : 0"), std::string::npos);
}

// The lists of an earlier run are the working file name plus a list suffix, with no ending or with
// an ending such as HH, CV or VV. The five set up here go and the one ending in XX stays. The
// result is 5, so the deletion does not depend on the success shut-down.
TEST_F(RunnerTest, PreviousGeneratedFilesListsAreDeleted) {
  const std::string aBase = mInst.workingFile();
  const std::vector<std::string> aGone = {aBase + "_generated_files.list", aBase + "_generated_files.listHH",
                                          aBase + "_generated_files.listCV",
                                          aBase + "_generated_slc_list_files.list",
                                          aBase + "_generated_slc_list_files.listVV"};
  for (const auto& aName : aGone) testsupport::writeFile(aName, "old\n");
  const std::string aKept = aBase + "_generated_files.listXX";
  testsupport::writeFile(aKept, "not a polarisation\n");
  sCommandResult = 5;
  SubProcesses::execute_command(flocal_table(), "test_command#" + mParams);
  for (const auto& aName : aGone) EXPECT_FALSE(testsupport::exists(aName)) << aName;
  EXPECT_TRUE(testsupport::exists(aKept));
}

// Deleting lists that are not there still returns true. An HV list written afterwards is removed
// by the next call.
TEST(GeneratedFilesList, AbsentFilesAreSkipped) {
  TestInstallation aInst("genlist");
  fdfSetWorkingFileName(aInst.workingFile());
  EXPECT_TRUE(fdfDeleteGeneratedFilesList("_generated_files.list"));
  testsupport::writeFile(aInst.workingFile() + "_generated_files.listHV", "x");
  EXPECT_TRUE(fdfDeleteGeneratedFilesList("_generated_files.list"));
  EXPECT_FALSE(testsupport::exists(aInst.workingFile() + "_generated_files.listHV"));
}

// Symbolic links in the lists' places go as links, whatever they point to:
// a file others may read, a read-only one, a set-user-ID one, a folder or
// nothing. What they point to stays as it was; a regular list of the run is
// deleted as before.
TEST(GeneratedFilesList, LinksAreDeletedAsLinks) {
  TestInstallation aInst("genlist_links");
  fdfSetWorkingFileName(aInst.workingFile());
  const std::string aBase = aInst.workingFile();
  // One list of each kind per kind of link target.
  const std::string aLists[] = {aBase + "_generated_files.list", aBase + "_generated_files.listHH",
                                aBase + "_generated_files.listCV", aBase + "_generated_slc_list_files.list",
                                aBase + "_generated_slc_list_files.listVV"};
  // One target kind per list, so each kind of link target is tried once.
  static_assert(std::size(aLists) == std::size(testsupport::kLinkedTargets));
  std::vector<std::string> aTargets;
  std::vector<testsupport::Standing> aBefore;
  for (std::size_t i = 0; i < std::size(aLists); ++i) {
    aTargets.push_back(aInst.root() + "/outside_" + std::to_string(i));
    ASSERT_TRUE(testsupport::makeLinkTo(testsupport::kLinkedTargets[i], aTargets[i], aLists[i]));
    aBefore.push_back(testsupport::standingAt(aTargets[i]));
  }
  const std::string aOwn = aBase + "_generated_files.listVV";
  testsupport::writeFile(aOwn, "earlier run\n");
  // A read-only regular list must still go, because removing a file depends on the permissions of
  // its directory, not of the file.
  ASSERT_EQ(::chmod(aOwn.c_str(), 0444), 0);

  EXPECT_TRUE(fdfDeleteGeneratedFilesList("_generated_files.list"));
  EXPECT_TRUE(fdfDeleteGeneratedFilesList("_generated_slc_list_files.list"));
  for (std::size_t i = 0; i < std::size(aLists); ++i) {
    SCOPED_TRACE(std::string(aLists[i]) + ", link to " + testsupport::kLinkedTargets[i].what);
    EXPECT_FALSE(testsupport::standingAt(aLists[i]).exists);
    // The link itself is gone and its target is as it was before.
    EXPECT_EQ(testsupport::standingAt(aTargets[i]), aBefore[i]);
  }
  EXPECT_FALSE(testsupport::exists(aOwn));
}

// A second add under an existing name fails and keeps the first object. Lookups match names
// case-sensitively.
TEST(NamedObjectRegistryTest, AddsOnlyAbsentNames) {
  int a = 1, b = 2;
  auto& aRegistry = NamedObjectRegistry::instance();
  EXPECT_TRUE(aRegistry.add("one", &a));
  EXPECT_FALSE(aRegistry.add("one", &b));
  void* aObject = nullptr;
  ASSERT_TRUE(aRegistry.find("one", aObject));
  EXPECT_EQ(aObject, &a);
  EXPECT_FALSE(aRegistry.find("One", aObject));
}

// The accessor traces two different messages: one when the name is absent, and another when the
// name is registered with a null object.
TEST(NamedObjectRegistryTest, QueueLookupTracesAbsentAndNull) {
  TestInstallation aInst("registry");
  const std::string aTrace = aInst.root() + "/t.trace";
  fdfGetTraceStream().open(aTrace, false);
  fdfSetTraceLevel(ORV_TRACE_ACTIVE);
  EXPECT_EQ(fdfGetTyrnEngineQueue(), nullptr);
  NamedObjectRegistry::instance().add("tyrnengine_queue", nullptr);
  EXPECT_EQ(fdfGetTyrnEngineQueue(), nullptr);
  fdfGetTraceStream().close();
  EXPECT_EQ(testsupport::readFile(aTrace),
            "Field : tyrnengine_queue not found (Tyrnengine not initialized?)\n"
            "Field : tyrnengine_queue is null (Tyrnengine initialization error?)\n");
}

// Messages are written only from ORV_TRACE_ACTIVE up. The form is "module  :  message", or the
// message alone when the module is null.
TEST(TiffMessages, WrittenFromTraceLevelTen) {
  TestInstallation aInst("tiff");
  const std::string aTrace = aInst.root() + "/t.trace";
  fdfGetTraceStream().open(aTrace, false);
  // Packs its variadic arguments into a va_list, which is the form fdfTiffMessageHandler takes.
  auto aSend = [](const char* theModule, const char* theFormat, ...) {
    va_list aArgs;
    va_start(aArgs, theFormat);
    fdfTiffMessageHandler(theModule, theFormat, aArgs);
    va_end(aArgs);
  };
  fdfSetTraceLevel(ORV_TRACE_ACTIVE - 1);
  aSend("TIFFReadDirectory", "%s %d", "skipped", 1);
  fdfSetTraceLevel(ORV_TRACE_ACTIVE);
  aSend("TIFFReadDirectory", "%s %d", "unknown tag", 42);
  aSend(nullptr, "%s", "no module");
  fdfGetTraceStream().close();
  EXPECT_EQ(testsupport::readFile(aTrace), "TIFFReadDirectory  :  unknown tag 42\nno module\n");
}

// With null platform and device names, the name lines are left out of the trace, the device id is
// still traced and the engine still starts.
TEST_F(RunnerTest, NullPlatformAndDeviceNamesAreComparedSafely) {
  sHooks.faults.nullNames = true;
  sCommandResult = 9;
  EXPECT_EQ(SubProcesses::execute_command(flocal_table(), "test_command#" + mParams), 9);
  const std::string aTrace = trace();
  EXPECT_EQ(aTrace.find("USED Platform Name"), std::string::npos);
  EXPECT_EQ(aTrace.find("USED Device Name"), std::string::npos);
  EXPECT_NE(aTrace.find("USED Device id     : 0"), std::string::npos);
  const auto& aCalls = sHooks.calls;
  EXPECT_NE(std::find(aCalls.begin(), aCalls.end(), "TyrnEngine::init"), aCalls.end());
}
