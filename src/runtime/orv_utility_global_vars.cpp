/*
 * Keeps all run-time state of a run in one function-local object, built on first use by
 * fdfInitGlobalVars, which nearly every getter and setter calls first. BelquinCore::initMain fills
 * that state for one command: defaults, the terminate handler and new-handler, the configuration,
 * optionally the trace, log and error catalogue, then the software version. fdfShutMain undoes it:
 * it ends the log, copies the trace of a failed run, deletes the working file of a successful one,
 * rotates a large log, releases the globals and exits on a nonzero status. A failed memory request
 * either throws SMemoryDepletion or is reported as error 30000, and an uncaught exception reaches
 * fdfTerminateHandler, which aborts.
 */
#include "runtime/orv_error_codes.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <limits>

#include "runtime/orv_clock.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_core_time_man_utility.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_file_to_delete.h"
#include "runtime/orv_log_private.h"

namespace {

void flocal_new_handler();

// Marker values: CREATING while the members are being built, DONE only after the last one is.
// Nothing resets the marker, so after fdfFreeGlobalVars the getters find DONE and return the
// released members as null instead of building them again.
constexpr int CORV_GLOBALS_DONE = 123456;
constexpr int CORV_GLOBALS_CREATING = 123457;

// The single instance is reached only through flocal_globals. The unique_ptr members own the
// process lists and the general parameters, so resetting a member destroys its object.
struct CProcessGlobals {
  int mMarker = 0;
  bool mInitMainDone = false;
  std::string mWorkingFileName;
  std::string mActualStep;
  std::string mSoftwareVersion;
  std::string mScratch;
  // Quiet NaN values, restored by fdfInitGlobalVars and handed out by the dummy getters.
  float mDummyFloat = std::numeric_limits<float>::quiet_NaN();
  double mDummyDouble = std::numeric_limits<double>::quiet_NaN();
  int mTraceLevel = ORV_TRACE_OFF;
  PreExecutionHook mHook = nullptr;
  std::unique_ptr<CGeneralParameters> mGeneralParameters;
  // Zero until initMain sets 4000 or a caller uses fdfSetPoolRowBudget.
  int mPoolRowBudget = 0;
  std::unique_ptr<CEnvironmentList> mEnvironment;
  std::unique_ptr<NORV_UTILITY::CFileToDelete> mFilesToDelete;
  std::unique_ptr<CErrorCatalog> mCatalog;
};

CProcessGlobals& flocal_globals() {
  // A function-local static is built on the first call, so it exists whatever the order of static
  // initialisation in other files.
  static CProcessGlobals aGlobals;
  return aGlobals;
}

// A memory request that cannot be met ends the run with 30000. The request
// size is not known to a new-handler; 0 stands for it. A thread whose raises
// are held back (one of a parallel loop's team, the main thread included)
// must not end the run while the others still work: there the request fails
// with SMemoryDepletion, and the calling thread makes the report once the
// loop is over.
void flocal_new_handler() {
  // fdfReportMemoryDepletion does not return, so the allocation loop that called this handler does
  // not try the request again.
  if (fdfRaisesAreDeferred()) throw SMemoryDepletion(0);
  fdfReportMemoryDepletion(0);
}

}  // namespace

// Returns at once once the marker is DONE, so only the first call builds anything; it always
// returns true. The trace-level and dummy getters skip this call and read the static directly.
bool fdfInitGlobalVars() {
  CProcessGlobals& g = flocal_globals();
  if (g.mMarker == CORV_GLOBALS_DONE) return true;
  g.mMarker = CORV_GLOBALS_CREATING;
  g.mGeneralParameters.reset();
  g.mWorkingFileName.clear();
  g.mActualStep.clear();
  g.mSoftwareVersion.clear();
  g.mScratch.clear();
  g.mDummyFloat = std::numeric_limits<float>::quiet_NaN();
  g.mDummyDouble = std::numeric_limits<double>::quiet_NaN();
  g.mHook = nullptr;
  // The file-to-delete list is built with 1000 passed to its constructor. The environment list
  // stays null until initMain builds it with 50.
  g.mFilesToDelete = std::make_unique<NORV_UTILITY::CFileToDelete>(1000);
  g.mEnvironment.reset();
  g.mCatalog = std::make_unique<CErrorCatalog>();
  g.mMarker = CORV_GLOBALS_DONE;
  return true;
}

void fdfFreeGlobalVars() {
  CProcessGlobals& g = flocal_globals();
  // Traces the list's address, then empties the list through reset before the unique_ptr destroys
  // it.
  if (g.mFilesToDelete) {
    fdfTraceLine(ORV_TRACE_VERBOSE, "VT]CFileToDelete::~CFileToDelete : ");
    fdfTraceLine(ORV_TRACE_VERBOSE, fdfFormat("VT]this : %p", static_cast<void*>(g.mFilesToDelete.get())));
    g.mFilesToDelete->reset();
    g.mFilesToDelete.reset();
  }
  g.mGeneralParameters.reset();
  g.mWorkingFileName.clear();
  g.mActualStep.clear();
  g.mSoftwareVersion.clear();
  g.mScratch = std::string();
  g.mEnvironment.reset();
  g.mCatalog.reset();
}

bool fdfIsInitMainDone() {
  fdfInitGlobalVars();
  return flocal_globals().mInitMainDone;
}

CGeneralParameters* fdfGetGeneralParameters() {
  fdfInitGlobalVars();
  return flocal_globals().mGeneralParameters.get();
}

void fdfSetGeneralParameters(std::unique_ptr<CGeneralParameters> theParameters) {
  fdfInitGlobalVars();
  flocal_globals().mGeneralParameters = std::move(theParameters);
}

// Needs no fdfInitGlobalVars: the field starts at ORV_TRACE_OFF and stays readable after release.
int fdfGetTraceLevel() { return flocal_globals().mTraceLevel; }
void fdfSetTraceLevel(int theLevel) { flocal_globals().mTraceLevel = theLevel; }

std::string fdfGetWorkingFileName() {
  fdfInitGlobalVars();
  return flocal_globals().mWorkingFileName;
}
void fdfSetWorkingFileName(const std::string& theName) {
  fdfInitGlobalVars();
  flocal_globals().mWorkingFileName = theName;
}

std::string fdfGetActualStep() {
  fdfInitGlobalVars();
  return flocal_globals().mActualStep;
}

namespace {
// theText (none: empty) cut to theMax characters.
std::string flocal_cutText(const char* theText, size_t theMax) {
  // A null text gives an empty string; for example a 100-character text with theMax 80 keeps its
  // first 80 characters.
  std::string aText(theText ? theText : "");
  if (aText.size() > theMax) aText.resize(theMax);
  return aText;
}
}  // namespace

bool fdfStoreActualStep(const char* theText) {
  fdfInitGlobalVars();
  std::string aStep = flocal_cutText(theText, 80);
  // Newlines become spaces, so the step stays on one line where the terminate report prints it
  // after "-".
  for (char& c : aStep)
    if (c == '\n') c = ' ';
  flocal_globals().mActualStep = aStep;
  return true;
}

std::string fdfGetSoftwareVersion() {
  fdfInitGlobalVars();
  return flocal_globals().mSoftwareVersion;
}

bool fdfSetSoftwareVersion(const char* theText) {
  fdfInitGlobalVars();
  // The version is kept to at most 199 characters.
  flocal_globals().mSoftwareVersion = flocal_cutText(theText, 199);
  return true;
}

std::string& fdfGetScratchBuffer() {
  fdfInitGlobalVars();
  return flocal_globals().mScratch;
}

float fdfGetDummyFloat() { return flocal_globals().mDummyFloat; }
double fdfGetDummyDouble() { return flocal_globals().mDummyDouble; }

int fdfGetPoolRowBudget() {
  fdfInitGlobalVars();
  return flocal_globals().mPoolRowBudget;
}

void fdfSetPoolRowBudget(int theRows) {
  fdfInitGlobalVars();
  flocal_globals().mPoolRowBudget = theRows;
}

PreExecutionHook fdfGetPreExecutionHook() {
  fdfInitGlobalVars();
  return flocal_globals().mHook;
}
void fdfSetPreExecutionHook(PreExecutionHook theHook) {
  fdfInitGlobalVars();
  flocal_globals().mHook = theHook;
}

CEnvironmentList* fdfGetEnvironmentList() {
  fdfInitGlobalVars();
  return flocal_globals().mEnvironment.get();
}
void fdfSetEnvironmentList(CEnvironmentList* theList) {
  fdfInitGlobalVars();
  flocal_globals().mEnvironment.reset(theList);
}
CErrorCatalog* fdfGetErrorCatalog() {
  fdfInitGlobalVars();
  return flocal_globals().mCatalog.get();
}
NORV_UTILITY::CFileToDelete* fdfGetFileToDeleteList() {
  fdfInitGlobalVars();
  return flocal_globals().mFilesToDelete.get();
}

// Start-up and shut-down ------------------------------------------------------

namespace {

// The version in use until fdfReadSoftwareVersionId supplies one; it is also that call's default.
constexpr const char* kBuiltInVersion = "Orvanta 5.6.2 W64 Sep 21 2022";

// A second shut-down entered while one is running (a raise from inside the
// first) must end the process instead of running the same steps again.
int sShutDownDepth = 0;

}  // namespace

// The order matters: globals and defaults come first, then the terminate handler, the environment
// list and the done flag, then the new-handler and the configuration file, and last the run files.
// The trace level is set OFF here, so the trace checks below write only if a later step has raised
// it.
void BelquinCore::initMain(bool theNewTrace, bool theOpenRunFiles) {
  fdfInitGlobalVars();
  CProcessGlobals& g = flocal_globals();
  g.mGeneralParameters.reset();
  g.mPoolRowBudget = 4000;
  g.mTraceLevel = ORV_TRACE_OFF;
  fdfSetActualStep("-");
  fdfSetSoftwareVersion(kBuiltInVersion);
  fdfInstallTerminateHandler();
  g.mEnvironment = std::make_unique<CEnvironmentList>(50);
  g.mInitMainDone = true;
  std::set_new_handler(&flocal_new_handler);
  BelquinCore::readConfigurationFile();
  if (theOpenRunFiles) {
    fdfOpenOrvantaTrace(!theNewTrace);
    fdfOpenProcessLog();
    std::string aDir;
    // A missing catalogue directory raises a configuration error. The value is joined to the file
    // name with no separator added, so it must end in one.
    if (fdfGetEnvironmentValue(aDir, "ORVANTA_CEOS_DES_FILES_DIR") != 0)
      fdfRaise(ORV_ERR_CONFIGURATION, "BelquinCore::initMain", "ORVANTA_CEOS_DES_FILES_DIR");
    g.mCatalog->load(aDir + "orv_errors_catalog.des");
  }
  if (fdfGetTraceLevel() >= ORV_TRACE_ACTIVE) {
    // Pairs of a variable name and the label written to the trace; a variable that is not set is
    // left out.
    static const char* const kShown[4][2] = {{"PATH", "GETENV PATH"},
                                             {"PROJ_LIB", "GETENV PROJ_LIB"},
                                             {"ORVANTA_OPENCL_PLATFORMID", "ORVANTA_OPENCL_PLATFORMID"},
                                             {"ORVANTA_OPENCL_DEVICEID", "ORVANTA_OPENCL_DEVICEID"}};
    for (const auto& aVar : kShown) {
      if (const char* aValue = std::getenv(aVar[0]))
        fdfGetTraceStream().writeLine(std::string("[ORV_LOG] ") + aVar[1] + "={" + aValue + "}");
    }
  }
  // Read after the run files are open; until then the built-in version stands, and it is passed as
  // the default.
  const std::string aVersion = fdfReadSoftwareVersionId(kBuiltInVersion, "Orvanta_version_id.txt");
  fdfSetSoftwareVersion(aVersion.c_str());
  if (fdfGetTraceLevel() >= ORV_TRACE_ACTIVE)
    fdfGetTraceStream().writeLine("[ORV_LOG] SW={" + fdfGetSoftwareVersion() + "}");
}

// The steps run in this order: end of log, trace copy on failure, working-file deletion on
// success, log rotation, release of the globals, exit on failure. A status of 0 returns to the
// caller.
void fdfShutMain(int theStatus, bool thePrintEnd, bool thePrintSuccess) {
  if (++sShutDownDepth > 1) {
    // A raise inside shut-down has written its report: end with its code.
    fdfGetProcessLogStream().close();
    fdfGetTraceStream().close();
    std::exit(fdfExitStatus(theStatus));
  }
  if (thePrintEnd) {
    // "SUCCESSFUL" is written only for status 0 and only when the caller asks for it.
    if (theStatus == 0 && thePrintSuccess) fdfLogPrintf("\nSUCCESSFUL\n");
    fdfPrintEndOrvantaLog();
    fdfGetProcessLogStream().close();
    fdfSaveTimestampedTrace();
  }

  std::string aWorkDir;
  // A result of 0 means the variable was found. The directory is joined to file names with no
  // separator added.
  const bool aHaveWorkDir = fdfGetEnvironmentValue(aWorkDir, "ORVANTA_WORKING_DIR") == 0;

  // A failed run keeps a time-stamped copy of its trace.
  if (theStatus != 0) {
    // A failed run without a working directory raises a configuration error here, inside
    // shut-down.
    if (!aHaveWorkDir) fdfRaiseAs("orv_errors.cpp", ORV_ERR_CONFIGURATION, "fdfShutMain", "ORVANTA_WORKING_DIR");
    const std::string aTrace = aWorkDir + "Process.trace";
    if (fdfFileExists(aTrace)) fdfCopyFile(aTrace, aWorkDir + "Process_" + NORV_TIME_MAN::nowCompactString() + "_trace.txt");
  }

  // A successful run deletes its working file. Only a regular file is a
  // working file the run may delete: a device, a FIFO or a folder that the
  // caller named in its place is left exactly as it stands, at once (the
  // run has given no progress through it).
  const std::string aWorkingFile = fdfGetWorkingFileName();
  const auto aStandsAsFile = [&aWorkingFile] { return fdfRegularFileState(aWorkingFile) == EOrvFileState::READABLE; };
  if (theStatus == 0 && aStandsAsFile()) {
    int aAttempt = 0;
    // Tries at most 500 deletions. The wait after attempt n is floor(n*0.01+0.5) seconds: 0 for
    // attempts 1 to 49, 1 for 50 to 149, 2 for 150 to 249. The check at the top of the loop stops
    // it once the file no longer stands as a readable regular file.
    while (aAttempt < 500) {
      if (!aStandsAsFile()) break;
      fdfDeleteFileAndCompanions(aWorkingFile, false);
      ++aAttempt;
      fdfSleepSeconds(std::floor(aAttempt * 0.01 + 0.5));
    }
    // If the file is still there after 500 attempts, a side file named after the working file
    // records the count, then a file error is raised.
    if (aStandsAsFile()) {
      NORV_LOG_PRIVATE::writeNewFile(aWorkingFile + "_not_found_working.txt",
                                     fdfFormat("%d attempt to delete %s\n", aAttempt, aWorkingFile.c_str()));
      fdfRaiseAs("orv_errors.cpp", ORV_ERR_FILE, "fdfShutMain", aWorkingFile.c_str());
    }
  }

  // Log rotation (only the log in the working directory). The copy is made
  // complete under a name no other rotation uses before the log goes.
  if (aHaveWorkDir) {
    const std::string aLog = aWorkDir + "Process.log";
    struct stat aStat;
    // Only a log over 1,000,000 bytes is rotated; a missing log is skipped.
    if (::stat(aLog.c_str(), &aStat) == 0 && aStat.st_size > 1000000) {
      const std::string aStamp = aWorkDir + "Process_" + NORV_TIME_MAN::nowCompactString();
      std::string aTarget = aStamp + ".log";
      // Takes the first free name: Process_<stamp>.log, then Process_<stamp>_1.log, _2 and so on.
      for (int aSuffix = 1; fdfFileExists(aTarget); ++aSuffix) aTarget = aStamp + "_" + std::to_string(aSuffix) + ".log";
      // Tries a rename first. If that fails, the log is copied, and it is deleted only when the
      // copy succeeded.
      if (::rename(aLog.c_str(), aTarget.c_str()) != 0 && fdfCopyFile(aLog, aTarget)) fdfDeleteFile(aLog);
    }
  }

  fdfFreeGlobalVars();
  --sShutDownDepth;
  // The depth is back to 0 before the exit. A status of 0 returns here with the globals already
  // released.
  if (theStatus != 0) std::exit(fdfExitStatus(theStatus));
}

void fdfReportMemoryDepletion(std::size_t theRequestedSize) {
  // The report allocates as well: a request failing there must not come back
  // into the report.
  std::set_new_handler(nullptr);
  belquin_handle_memory_depletion(theRequestedSize);
}

void belquin_handle_memory_depletion(std::size_t theRequestedSize) {
  // The message is "size,0"; the new-handler passes size 0, which gives "0,0".
  const std::string aMessage = fdfFormat("%lu,%lu", static_cast<unsigned long>(theRequestedSize), 0UL);
  if (fdfGetTraceLevel() >= ORV_TRACE_ACTIVE) {
    fdfPrintMemoryStatus();
    COrvTraceStream& aTrace = fdfGetTraceStream();
    // Divides by 1000, so 2,048,000 bytes shows as 2048.
    aTrace.writeLine(fdfFormat(" Memory Not Found size KB = %lu", static_cast<unsigned long>(theRequestedSize / 1000)));
    aTrace.writeLine(fdfFormat(" Memory Not Found size = %lu", static_cast<unsigned long>(theRequestedSize)));
    aTrace.writeLine(" Memory Not Found size = " + aMessage);
  }
  fdfRaiseAs("orv_core_generic_utility.cpp", ORV_ERR_MEMORY, "belquin_handle_memory_depletion", aMessage.c_str());
}

void fdfPrintMemoryStatus() {
  // Memory figures from the kernel, in bytes.
  unsigned long long aTotal = 0, aAvail = 0, aSwapTotal = 0, aSwapFree = 0;
  if (FILE* aInfo = std::fopen("/proc/meminfo", "r")) {
    char aName[64];
    unsigned long long aKb = 0;
    // Each /proc/meminfo value is in kB; for example "MemTotal: 16384 kB" stores 16,777,216 bytes.
    // Keys not named below are read and ignored.
    while (std::fscanf(aInfo, "%63s %llu kB", aName, &aKb) == 2) {
      const std::string aKey = aName;
      if (aKey == "MemTotal:") aTotal = aKb * 1024;
      else if (aKey == "MemAvailable:") aAvail = aKb * 1024;
      else if (aKey == "SwapTotal:") aSwapTotal = aKb * 1024;
      else if (aKey == "SwapFree:") aSwapFree = aKb * 1024;
    }
    std::fclose(aInfo);
  }
  struct rlimit aAs;
  unsigned long long aVirtual = 0;
  // The soft address-space limit in bytes, or 0 when unlimited; the same value is printed as both
  // total and available virtual memory.
  if (::getrlimit(RLIMIT_AS, &aAs) == 0 && aAs.rlim_cur != RLIM_INFINITY) aVirtual = aAs.rlim_cur;
  // Percent of physical memory in use: 16 GB total with 4 GB available gives 75. It is 0 when
  // meminfo could not be read.
  const unsigned long long aLoad = aTotal ? (100 * (aTotal - aAvail)) / aTotal : 0;
  COrvTraceStream& aTrace = fdfGetTraceStream();
  aTrace.writeLine("\n Memory Status :");
  aTrace.writeLine(fdfFormat(" Memory Load     = %llu", aLoad));
  aTrace.writeLine(fdfFormat(" Total Phys      = %llu", aTotal));
  aTrace.writeLine(fdfFormat(" Avail Phys      = %llu", aAvail));
  aTrace.writeLine(fdfFormat(" Total Page File = %llu", aSwapTotal));
  aTrace.writeLine(fdfFormat(" Avail Page File = %llu", aSwapFree));
  aTrace.writeLine(fdfFormat(" Total Virtual   = %llu", aVirtual));
  aTrace.writeLine(fdfFormat(" Avail Virtual   = %llu", aVirtual));
  aTrace.writeLine("");
}

// Reports a fixed terminate-handler error to the error report, the trace and the log, then aborts
// without shut-down.
void fdfTerminateHandler() {
  const int aCode = ORV_ERR_TERMINATE_HANDLER;
  std::string aClassText, aSubText;
  // The catalogue texts are read before the readiness check; without a catalogue they stay empty.
  if (CErrorCatalog* aCatalog = fdfGetErrorCatalog()) aCatalog->getCodeTexts(aCode, aClassText, aSubText);
  // Before the environment is ready nothing is written: _Exit ends the process at once, without
  // atexit handlers or stream flushing.
  if (!fdfIsEnvironmentReady()) std::_Exit(fdfExitStatus(aCode));
  const char* aMessage = "terminate handler";
  fdfReportError(aCode, aMessage);
  const int aErrno = errno;
  const std::string aStep = fdfGetActualStep();
  const std::string aVersion = fdfGetSoftwareVersion();
  if (fdfGetTraceLevel() >= ORV_TRACE_ERRORS) {
    fdfGetTraceStream().write(fdfFormat("\nERROR : %s [%s] (%s) \n %s   %s\n    FILE=%s   LINE=%d  (errno = %d)",
                                        aClassText.c_str(), aSubText.c_str(), aMessage, aStep.c_str(),
                                        aVersion.c_str(), "orv_enviroment.cpp", 19, aErrno));  // fixed report line
    fdfGetTraceStream().flush();
  }
  fdfLogPrintf("\n\n-%s   %s\n\nERROR : [ERROR ID : %d]\n  %s [%s]\n  %s \n\n", aStep.c_str(), aVersion.c_str(),
               aCode, aClassText.c_str(), aSubText.c_str(), aMessage);
  fdfGetProcessLogStream().flush();
  // Returning from a terminate handler is not allowed: end abnormally, as the
  // run-time would, without shut-down.
  std::abort();
}

void fdfInstallTerminateHandler() { std::set_terminate(&fdfTerminateHandler); }
