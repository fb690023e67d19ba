#include "e2e/e2e_harness.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace e2e {

Installation::Installation(const std::string& theName) : testsupport::TestInstallation("e2e_" + theName) {
  env["ORVANTA_INIT_DIR"] = installDir();
  env["ORVANTA_WORKING_DIR"] = workDir();
  env["PATH"] = "/usr/bin:/bin";
}

RunResult Installation::run(const std::vector<std::string>& theArgs) const {
  std::vector<std::string> aArgs{PELLIMOR_BINARY};
  aArgs.insert(aArgs.end(), theArgs.begin(), theArgs.end());
  std::vector<char*> aArgv;
  for (auto& a : aArgs) aArgv.push_back(const_cast<char*>(a.c_str()));
  aArgv.push_back(nullptr);
  std::vector<std::string> aEnv;
  for (auto& [k, v] : env) aEnv.push_back(k + "=" + v);
  // Sanitizer settings of the test run reach the binary too.
  for (const char* aName : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* aValue = std::getenv(aName)) aEnv.push_back(std::string(aName) + "=" + aValue);
  std::vector<char*> aEnvp;
  for (auto& e : aEnv) aEnvp.push_back(const_cast<char*>(e.c_str()));
  aEnvp.push_back(nullptr);

  pid_t aPid = 0;
  posix_spawn_file_actions_t aActions;
  posix_spawn_file_actions_init(&aActions);
  posix_spawn_file_actions_addchdir_np(&aActions, root().c_str());
  const int aRc = posix_spawn(&aPid, aArgv[0], &aActions, nullptr, aArgv.data(), aEnvp.data());
  posix_spawn_file_actions_destroy(&aActions);
  if (aRc != 0) throw std::runtime_error("cannot start " + aArgs[0]);
  int aStatus = 0;
  while (::waitpid(aPid, &aStatus, 0) < 0) {
  }
  RunResult aResult;
  if (WIFEXITED(aStatus)) {
    aResult.exitStatus = WEXITSTATUS(aStatus);
  } else if (WIFSIGNALED(aStatus)) {
    aResult.signalled = true;
    aResult.exitStatus = 128 + WTERMSIG(aStatus);
  }
  return aResult;
}

}  // namespace e2e
