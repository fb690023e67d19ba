// Opening and closing of the trace and the process log, the console side
// files, the software-version text, the end-of-run block and the
// time-stamped copy of the trace.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>

#include "runtime/orv_clock.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_core_time_man_utility.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_log_private.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

// An unbuffered output stream buffer over a file it opens itself, without
// ever waiting on the path (a FIFO there is refused and nothing is written).
class CSideFileBuf : public std::streambuf {
 public:
  // Empties (or creates) theName; false when it cannot be opened.
  bool open(const std::string& theName) {
    close();
    mFd = fdfOpenFileWithoutWaiting(theName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    return mFd >= 0;
  }
  void close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
  }

 protected:
  int_type overflow(int_type theChar) override {
    if (traits_type::eq_int_type(theChar, traits_type::eof())) return traits_type::not_eof(theChar);
    const char aChar = traits_type::to_char_type(theChar);
    return xsputn(&aChar, 1) == 1 ? theChar : traits_type::eof();
  }
  std::streamsize xsputn(const char* theText, std::streamsize theCount) override {
    if (mFd < 0 || theCount <= 0) return 0;
    return NORV_LOG_PRIVATE::writeAll(mFd, std::string_view(theText, static_cast<size_t>(theCount))) ? theCount : 0;
  }

 private:
  int mFd = -1;
};

// The console side files beside the trace. Created on the first trace
// opening and kept until the process ends (never destroyed, so std::clog
// never points at a destroyed buffer during static destruction).
struct CConsoleSideFiles {
  CSideFileBuf mCout;  // "_cout.txt": emptied and held open; nothing writes to it
  CSideFileBuf mClog;  // "_clog.txt": std::clog's buffer
};

CConsoleSideFiles*& flocal_side_files() {
  static CConsoleSideFiles* aFiles = nullptr;
  return aFiles;
}

// Empties (or creates) theName and makes it the process's standard error.
void flocal_redirect_stderr(const std::string& theName) {
  const int aFd = fdfOpenFileWithoutWaiting(theName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (aFd < 0) return;
  std::fflush(stderr);
  std::cerr.flush();
  if (aFd != STDERR_FILENO) {
    ::dup2(aFd, STDERR_FILENO);
    ::close(aFd);
  }
}

}  // namespace

bool fdfOpenOrvantaTrace(bool theAppend) {
  fdfInitGlobalVars();
  if (flocal_side_files() == nullptr) flocal_side_files() = new CConsoleSideFiles;

  std::string aTracing;
  if (fdfGetEnvironmentValue(aTracing, "ORVANTA_TRACING") != 0 || aTracing.compare(0, 6, "ACTIVE") != 0)
    return true;

  std::string aDir;
  if (fdfGetEnvironmentValue(aDir, "ORVANTA_WORKING_DIR") != 0)
    fdfRaise(ORV_ERR_CONFIGURATION, "fdfOpenOrvantaTrace", "ORVANTA_WORKING_DIR");

  fdfSetTraceLevel(ORV_TRACE_ACTIVE);
  const std::string aTraceName = aDir + "Process.trace";
  COrvTraceStream& aTrace = fdfGetTraceStream();
  aTrace.open(aTraceName, theAppend);
  aTrace.flush();

  // Console side files: standard error goes to "_cerr.txt" (at descriptor
  // level, so C and C++ writers both land there), std::clog to "_clog.txt";
  // standard output keeps its destination, so "_cout.txt" stays empty.
  CConsoleSideFiles& aSide = *flocal_side_files();
  flocal_redirect_stderr(aTraceName + "_cerr.txt");
  aSide.mCout.open(aTraceName + "_cout.txt");
  // Unbuffered: nothing waits for a flush at exit.
  if (aSide.mClog.open(aTraceName + "_clog.txt")) std::clog.rdbuf(&aSide.mClog);

  return aTrace.good();
}

bool fdfOpenProcessLog() {
  fdfInitGlobalVars();
  std::string aDir;
  if (fdfGetEnvironmentValue(aDir, "ORVANTA_WORKING_DIR") != 0) return false;
  if (const char* aLogDir = std::getenv("ORVANTA_LOG_DIR")) {
    aDir = aLogDir;
    // Up to two trailing separators go, then exactly one is appended.
    if (aDir.size() > 1 && aDir.back() == '/') aDir.pop_back();
    if (aDir.size() > 1 && aDir.back() == '/') aDir.pop_back();
    aDir.push_back('/');
  }
  fdfGetProcessLogStream().open(aDir + "Process.log", true);
  return true;
}

std::string fdfReadSoftwareVersionId(const std::string& theVersion, const std::string& theFileName) {
  fdfInitGlobalVars();
  std::string aCopy = theVersion;
  const std::string aDir = fdfGetEnvironmentString("ORVANTA_CEOS_DES_FILES_DIR");
  if (aDir.empty()) return aCopy;
  const std::string aPath = aDir + theFileName;
  std::vector<std::string> aLines;
  if (fdfReadLines(aPath, aLines) <= 0) return aCopy;
  // The built-in text carries its version number "5.6.2" from the first of
  // these characters on; it is replaced by the file's first line.
  const size_t aPos = aCopy.find_first_of("5.6.2");
  if (aPos == std::string::npos) return aCopy;
  std::string aResult = aCopy.substr(0, aPos);
  aResult += ' ';
  aResult += aLines[0];
  aResult += ' ';
  if (aPos + 5 < aCopy.size()) aResult += aCopy.substr(aPos + 5);
  return aResult;
}

std::string fdfStarLine() { return std::string(160, '*'); }

void fdfPrintEndOrvantaLog() {
  fdfInitGlobalVars();
  fdfLogPrintf("\n");
  const std::string aTime = NORV_TIME_MAN::formatLogTime(NORV_TIME_MAN::currentLocalTime());
  const std::string aVersion = fdfGetSoftwareVersion();
  const std::string aStars = fdfStarLine();

  COrvTraceStream& aLog = fdfGetProcessLogStream();
  aLog.write(aStars + "\n" + "END [" + aTime + "] : [SW " + aVersion + "]\n" + aStars + "\n\n");
  aLog.flush();

  fdfTraceLine(ORV_TRACE_ACTIVE, "[ORV_LOG] " + aStars);
  fdfLogMessage(ORV_LOG_PLAIN, "orv_log_files.cpp", "fdfPrintEndOrvantaLog", __LINE__, "END [%s] : [SW %s]",
                aTime.c_str(), aVersion.c_str());
  fdfTraceLine(ORV_TRACE_ACTIVE, "[ORV_LOG] " + aStars);
  fdfTraceError("\n\n");
}

void fdfSaveTimestampedTrace() {
  fdfInitGlobalVars();
  COrvTraceStream& aTrace = fdfGetTraceStream();
  const bool aWasOpened = !aTrace.fileName().empty();
  if (aTrace.isOpen()) aTrace.close();

  std::string aDir;
  if (fdfGetEnvironmentValue(aDir, "ORVANTA_WORKING_DIR") != 0) return;
  if (!fdfFileExists(aDir + "Process.trace_save")) return;

  std::string aTraceName = aWasOpened ? aTrace.fileName() : aDir + "Process.trace";
  // No trace to copy (tracing inactive): nothing is copied and nothing is
  // raised, so the shut-down that called us is not entered again.
  if (!fdfFileExists(aTraceName)) return;

  std::string aTarget = aTraceName;
  if (fdfEndsWithNoCase(aTarget, ".trace")) aTarget.resize(aTarget.size() - 6);
  aTarget += NORV_TIME_MAN::nowCompactString();
  aTarget += ".trace";
  // A failed copy is only noted in the debug file: raising here would run
  // the same shut-down (and this copy) again.
  if (!fdfCopyFile(aTraceName, aTarget))
    fdfDebugPrintf("fdfSaveTimestampedTrace: copy failed %s -> %s\n", aTraceName.c_str(), aTarget.c_str());
  fdfSleepMilliseconds(10);
}
