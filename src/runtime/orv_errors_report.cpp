// The error report: the error file beside the working file, the working file
// rewritten with -1 in its first line, or the "_tmp" fall-back file.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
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

// Attempts to open the working file for the report.
constexpr int CORV_REPORT_OPEN_ATTEMPTS = 10;

// The 66-blank lines and the empty line that close every report.
std::string flocal_tail() {
  const std::string aBlanks(66, ' ');
  return "\n" + aBlanks + "\n" + aBlanks + "\n";
}

std::string flocal_join(const std::vector<std::string>& theLines) {
  std::string aText;
  for (const std::string& s : theLines) {
    aText += s;
    aText += '\n';
  }
  return aText;
}

// The message, followed by a line break, on the process's standard error
// (redirected to the trace's "_cerr.txt" side file when tracing).
void flocal_echo_stderr(const char* theMessage) {
  if (theMessage == nullptr) return;
  std::fprintf(stderr, "%s\n", theMessage);
  std::fflush(stderr);
}

}  // namespace

std::vector<std::string> NORV_ERROR_MANAGER::messageLines(const char* theMessage, size_t theLineLength,
                                                          bool theSmlNames) {
  std::vector<std::string> aLines;
  if (theMessage == nullptr || theLineLength == 0) return aLines;
  const std::string aMessage(theMessage);
  const size_t aLen = aMessage.size();
  const size_t aMaxTotal = theLineLength * CORV_MAX_LINE_IN_ERROR;
  size_t aStart = 0;
  // Break after each full line only when more than 5 characters follow.
  for (size_t k = 1; k < CORV_MAX_LINE_IN_ERROR; ++k) {
    const size_t aBreak = k * theLineLength;
    if (aLen > aBreak + 5) {
      aLines.push_back(aMessage.substr(aStart, aBreak - aStart));
      aStart = aBreak;
    } else {
      break;
    }
  }
  const size_t aEnd = aLen < aMaxTotal ? aLen : aMaxTotal;  // cut after the last line
  aLines.push_back(aMessage.substr(aStart, aEnd - aStart));
  if (theSmlNames) {
    for (std::string& s : aLines) {
      if (s.size() > 4 && fdfEndsWithNoCase(s, "_hdr")) s.replace(s.size() - 4, 4, ".sml");
    }
  }
  return aLines;
}

bool fdfReportError(int theCode, const char* theMessage) {
  fdfInitGlobalVars();
  const std::string aWorkingFile = fdfGetWorkingFileName();

  std::string aReportText;
  if (CErrorCatalog* aCatalog = fdfGetErrorCatalog()) {
    aCatalog->getErrorText(theCode, aReportText);
  } else {
    CErrorCatalog().getErrorText(theCode, aReportText);
  }
  const std::string aReportLine = aReportText + " [EC : " + std::to_string(theCode) + "]";
  // For the file errors from the general one to deletion, a message line
  // ending in "_hdr" shows the ".sml" name of the description instead.
  const bool aSmlNames = theCode >= ORV_ERR_FILE && theCode <= ORV_ERR_FILE_DELETE;

  // Before the working-file path is known there is no place beside it: no
  // file is written (rather than "_error" and "_tmp" in the current
  // directory).
  if (aWorkingFile.empty()) return false;

  // Error file, replacing an older one.
  {
    const char* aConf = std::getenv("BELQUIN_CONFIGURATION_FILE_NAME");
    const bool aWide = aConf != nullptr && std::string(aConf) == "Orvanta_ae_configuration.ini";
    const size_t aLineLength =
        aWide ? NORV_ERROR_MANAGER::CORV_MAX_LEN_IN_ERROR_AE : NORV_ERROR_MANAGER::CORV_MAX_LEN_IN_ERROR;
    const std::vector<std::string> aLines = NORV_ERROR_MANAGER::messageLines(theMessage, aLineLength, aSmlNames);
    // An error file that cannot be created is skipped without a word: the
    // length lines below belong to its writing and go with it. A FIFO in its
    // place is such a file (opened without waiting for a reader).
    const int aErrorFd = fdfOpenFileWithoutWaiting(aWorkingFile + "_error", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (aErrorFd >= 0) {
      if (theMessage != nullptr && aLines.size() == 1 && std::string(theMessage).size() <= aLineLength) {
        fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("(aTotLen + aLen) [%zu]", std::string(theMessage).size()));
        fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("(CORV_MAX_LEN_IN_ERROR * CORV_MAX_LINE_IN_ERROR) [%zu]",
                                   NORV_ERROR_MANAGER::CORV_MAX_LEN_IN_ERROR *
                                       NORV_ERROR_MANAGER::CORV_MAX_LINE_IN_ERROR));
      }
      const std::string aText = "-1\n" + aReportLine + "\n" + flocal_join(aLines) + flocal_tail();
      NORV_LOG_PRIVATE::pwriteAll(aErrorFd, aText, 0);
      ::close(aErrorFd);
    }
  }

  const std::vector<std::string> aLines =
      NORV_ERROR_MANAGER::messageLines(theMessage, NORV_ERROR_MANAGER::CORV_MAX_LEN_IN_ERROR, aSmlNames);

  // Working file: opened for reading and writing without creating or
  // emptying it; k seconds after the k-th failed attempt (k from 0). One
  // that is no regular file (a FIFO) goes to the fall-back file at once.
  const int aFd = NORV_LOG_PRIVATE::openWithRetries(aWorkingFile, O_RDWR, CORV_REPORT_OPEN_ATTEMPTS);

  if (aFd >= 0) {
    const std::vector<std::string> aOld = NORV_LOG_PRIVATE::readFirstLines(aFd, 2, CORV_MAX_ERROR_TEXT);
    const std::string aOldMessage = aOld.size() >= 2 ? aOld[1] : std::string();
    flocal_echo_stderr(theMessage);
    const std::string aText = "-1\n" + aOldMessage + "\n" + aReportLine + "\n" + flocal_join(aLines) + flocal_tail();
    // Rewritten from its start and cut to the new content: no bytes of the
    // older, longer content stay behind it.
    NORV_LOG_PRIVATE::rewriteAll(aFd, aText);
    ::close(aFd);
    return true;
  }

  // Fall-back file beside the working file.
  flocal_echo_stderr(theMessage);
  const std::string aText = aReportLine + "\n" + flocal_join(aLines) + flocal_tail();
  NORV_LOG_PRIVATE::writeNewFile(aWorkingFile + "_tmp", aText);
  return false;
}
