// Progress updates of the working file and the caller's stop request.
//
// The working file holds two lines: a percentage and a message. The calling
// application may write 101 into the first line to ask the run to stop; the
// next update that is not skipped finds it. The update reads, tests and
// rewrites the file through one open descriptor and tests the first line
// again right before the rewrite, so a stop request written while the update
// runs is not overwritten.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/orv_clock.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_log_private.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

constexpr int CORV_STOP_REQUEST = 101;
constexpr int CORV_OPEN_ATTEMPTS = 4;
constexpr int CORV_CREATE_ATTEMPTS = 5;
constexpr int CORV_WRITE_ATTEMPTS = 10;

int& flocal_last_percent() {
  static int aLast = -1;
  return aLast;
}

// The trace line after a failed attempt; a failed open is what a file stream
// reports as its fail state.
void flocal_attempt_line(const std::string& thePath, const char* theWhat, int theAttempt) {
  fdfTraceLine(ORV_TRACE_VERBOSE, "VT] File " + thePath + theWhat + std::to_string(theAttempt) +
                       " aCom : RDSTATE = | A possibly recoverable formatting or conversion error ");
}

// True when the first line of the open file reads as a stop request.
bool flocal_is_stop_request(int theFd) {
  const std::vector<std::string> aLines = NORV_LOG_PRIVATE::readFirstLines(theFd, 1, CORV_MAX_ERROR_TEXT);
  return !aLines.empty() && NORV_LOG_PRIVATE::leadingInt(aLines[0]) == CORV_STOP_REQUEST;
}

// Ends the update on a stop request: raises 50000 or returns false.
bool flocal_stop(bool theStopIsError) {
  if (theStopIsError) fdfRaise(ORV_ERR_STOP_REQUESTED, "NORV_ERROR_MANAGER::setProgressBar", nullptr);
  return false;
}

}  // namespace

int NORV_ERROR_MANAGER::getLastProgress() { return flocal_last_percent(); }

bool NORV_ERROR_MANAGER::setProgressBar(int thePercent, const char* theMessage, bool theForce,
                                        bool theStopIsError) {
  fdfInitGlobalVars();
  if (theMessage != nullptr) {
    fdfTraceLine(ORV_TRACE_VERBOSE, std::string("VT]  NORV_ERROR_MANAGER::setProgressBar(") + theMessage + ")");
    if (theMessage[0] != '\0' && fdfGetActualStep() != theMessage) fdfStoreActualStep(theMessage);
  }

  int& aLast = flocal_last_percent();
  if (thePercent > 100 || (thePercent == aLast && !theForce)) return true;

  const std::string aPath = fdfGetWorkingFileName();
  fdfDeleteFile(aPath + "_batch_ok");  // a missing file is no error
  const int aClamped = thePercent < 0 ? 0 : thePercent;

  if (!fdfFileExists(aPath)) {
    const std::string aText = std::to_string(aClamped) + "\n" + (theMessage ? theMessage : "") + "\n";
    NORV_LOG_PRIVATE::writeNewFile(aPath, aText);
    aLast = thePercent;
    fdfTraceLine(ORV_TRACE_DEBUG, "VVT]setProgressBar() - Not found file : " + aPath);
    return true;
  }

  std::string aMessage;
  int aFd = NORV_LOG_PRIVATE::openWithRetries(aPath, O_RDWR, CORV_OPEN_ATTEMPTS,
                                              [&](int k) { flocal_attempt_line(aPath, " open attempt : ", k); });

  if (aFd >= 0) {
    const std::vector<std::string> aLines = NORV_LOG_PRIVATE::readFirstLines(aFd, 2, CORV_MAX_ERROR_TEXT);
    if (!aLines.empty() && NORV_LOG_PRIVATE::leadingInt(aLines[0]) == CORV_STOP_REQUEST) {
      ::close(aFd);
      return flocal_stop(theStopIsError);
    }
    aMessage = theMessage ? std::string(theMessage) : (aLines.size() >= 2 ? aLines[1] : std::string());
  } else {
    aFd = NORV_LOG_PRIVATE::openWithRetries(aPath, O_RDWR | O_CREAT | O_TRUNC, CORV_CREATE_ATTEMPTS,
                                            [&](int j) { flocal_attempt_line(aPath, " create attempt : ", j); });
    if (aFd < 0) return true;
    aMessage = theMessage ? theMessage : "";
  }

  const std::string aText = std::to_string(aClamped) + "\n" + aMessage + "\n";
  for (int j = 0; j < CORV_WRITE_ATTEMPTS; ++j) {
    // The caller may have written its stop request since the first read.
    if (flocal_is_stop_request(aFd)) {
      ::close(aFd);
      return flocal_stop(theStopIsError);
    }
    if (NORV_LOG_PRIVATE::rewriteAll(aFd, aText)) {
      aLast = thePercent;
      break;
    }
    fdfSleepSeconds(j);
  }
  ::close(aFd);
  return true;
}
