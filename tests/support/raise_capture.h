// Catching the raise in tests: before start-up the raise throws its error
// record, so a test runs the call and looks at the code and message.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "runtime/orv_errors.h"

namespace testsupport {

struct Raised {
  int code = 0;  // 0: nothing raised
  std::string message;
};

// Runs theCall; the code and message of the error it raised (code 0: none).
inline Raised raisedBy(const std::function<void()>& theCall) {
  Raised aResult;
  try {
    theCall();
  } catch (const CErrorExceptionManager& aError) {
    aResult.code = aError.getCode();
    aResult.message = aError.getErrorParameter();
  }
  return aResult;
}

// theCall run in a child process that an alarm ends after theSeconds, for
// calls that must not wait on a path (a FIFO): should one wait after all, its
// test fails instead of holding the suite. The number theCall returns, or -1
// when the child did not end on its own. The pipe that carries the number is
// closed on exec, so that no program the call starts keeps it open.
inline long resultInChild(const std::function<long()>& theCall, unsigned theSeconds = 20) {
  int aPipe[2];
  if (::pipe2(aPipe, O_CLOEXEC) != 0) return -1;
  const pid_t aChild = ::fork();
  if (aChild == 0) {
    ::close(aPipe[0]);
    ::alarm(theSeconds);
    const long aResult = theCall();
    const ssize_t aWritten = ::write(aPipe[1], &aResult, sizeof aResult);
    ::_exit(aWritten == static_cast<ssize_t>(sizeof aResult) ? 0 : 1);
  }
  ::close(aPipe[1]);
  long aResult = -1;
  if (aChild < 0 || ::read(aPipe[0], &aResult, sizeof aResult) != static_cast<ssize_t>(sizeof aResult)) aResult = -1;
  ::close(aPipe[0]);
  int aStatus = 0;
  if (aChild > 0) ::waitpid(aChild, &aStatus, 0);
  return aResult;
}

}  // namespace testsupport
