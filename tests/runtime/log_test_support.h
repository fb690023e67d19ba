// Set-up shared by the log, error-report and progress tests: a started run
// made by hand (environment list, working file, streams) in a temporary
// folder, a recorder for the retry waits, and guards that give standard
// error and std::clog back after a test redirected them.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/orv_clock.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "support/test_installation.h"

namespace logtest {

// Restores file descriptor 2 and std::clog's buffer when it goes.
class CConsoleGuard {
 public:
  CConsoleGuard() : mSavedFd(::dup(STDERR_FILENO)), mSavedClog(std::clog.rdbuf()) {}
  ~CConsoleGuard() {
    std::fflush(stderr);
    if (mSavedFd >= 0) {
      ::dup2(mSavedFd, STDERR_FILENO);
      ::close(mSavedFd);
    }
    std::clog.rdbuf(mSavedClog);
  }
  CConsoleGuard(const CConsoleGuard&) = delete;
  CConsoleGuard& operator=(const CConsoleGuard&) = delete;

 private:
  int mSavedFd;
  std::streambuf* mSavedClog;
};

// A run in a temporary folder: the environment list holds the working
// directory (with a trailing '/'), the working-file path is set, the trace
// level is theLevel and every wait is recorded instead of slept.
class CRunTest : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* aInfo = testing::UnitTest::GetInstance()->current_test_info();
    mDir = testsupport::makeTempDir(std::string(aInfo->test_suite_name()) + "_" + aInfo->name());
    fdfInitGlobalVars();
    auto* aList = new CEnvironmentList;
    aList->setValue((mDir + "/").c_str(), "ORVANTA_WORKING_DIR");
    fdfSetEnvironmentList(aList);
    fdfSetWorkingFileName(workingFile());
    fdfSetTraceLevel(ORV_TRACE_OFF);
    NORV_CLOCK::setSleeper([this](long theMs) { mWaits.push_back(theMs); });
    for (const char* aName : {"ORVANTA_LOG_DIR", "BELQUIN_CONFIGURATION_FILE_NAME", "ORVANTA_TRACE_DEBUG_DIR"})
      ::unsetenv(aName);
  }
  void TearDown() override {
    fdfGetTraceStream().close();
    fdfGetProcessLogStream().close();
    NORV_CLOCK::setSleeper({});
    fdfSetTraceLevel(ORV_TRACE_OFF);
  }

  std::string workingFile() const { return mDir + "/Process.working"; }
  std::string file(const std::string& theName) const { return mDir + "/" + theName; }
  CEnvironmentList& env() { return *fdfGetEnvironmentList(); }

  // Opens the trace and the log of this run by hand.
  void openStreams() {
    ASSERT_TRUE(fdfGetTraceStream().open(file("Process.trace"), false));
    ASSERT_TRUE(fdfGetProcessLogStream().open(file("Process.log"), false));
  }
  // Closes both streams and gives back what they hold.
  std::string traceText() {
    fdfGetTraceStream().flush();
    return testsupport::readFile(file("Process.trace"));
  }
  std::string logText() {
    fdfGetProcessLogStream().flush();
    return testsupport::readFile(file("Process.log"));
  }

  std::string mDir;
  std::vector<long> mWaits;
};

}  // namespace logtest
