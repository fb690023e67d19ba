/*
 * Sets up the process and runs one command. pellimor_main raises the open-file limit, refuses a
 * call without an argument, builds the command table and passes argv[1] to pellimor_run.
 * pellimor_run initialises the global variables, installs the pre-execution hook and executes the
 * command through the table, passing a nonzero result to the exit routine. An error record caught
 * there is printed to the trace and the log, and its code becomes the exit status. Any other
 * exception is reported by flocal_unexpected_exception, and both ways out are taken only after the
 * catch blocks have finished.
 */
#include "app/pellimor_main.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

#include "kalvo/main_kalvo.h"
#include "runtime/orv_clock.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

// Fixed line numbers of the two reports made here (the same in every build).
constexpr int kLineCommandResult = 584;
constexpr int kLineUnexpected = 596;

// The last-resort report for an exception that is no error record.
[[noreturn]] void flocal_unexpected_exception() {
  const int aCode = ORV_ERR_UNEXPECTED_EXCEPTION;
  // Before the main initialisation is done and the environment is ready, the catalog, trace and
  // log are not used: the process exits at once with the status of the code.
  if (!fdfIsInitMainDone() || !fdfIsEnvironmentReady()) std::exit(fdfExitStatus(aCode));
  std::string aClassText, aSubText;
  fdfGetErrorCatalog()->getCodeTexts(aCode, aClassText, aSubText);
  fdfSleepSeconds(10);
  const std::string aStep = fdfGetActualStep();
  const std::string aVersion = fdfGetSoftwareVersion();
  fdfReportError(aCode, aStep.c_str());
  // errno is read after fdfReportError has run, so it holds whatever value the calls before this
  // line left in it.
  const int aErrno = errno;
  if (fdfGetTraceLevel() >= ORV_TRACE_ERRORS) {
    fdfGetTraceStream().write(fdfFormat("\nERROR : %s [%s] (%s) \n %s   %s\n    FILE=%s   LINE=%d  (errno = %d)",
                                        aClassText.c_str(), aSubText.c_str(), aStep.c_str(), aStep.c_str(),
                                        aVersion.c_str(), ORV_SOURCE_NAME, kLineUnexpected, aErrno));
    fdfGetTraceStream().flush();
  }
  fdfLogPrintf("\n\n-%s   %s\n\nERROR : [ERROR ID : %d]\n  %s [%s]\n  %s \n\n", aStep.c_str(), aVersion.c_str(),
               aCode, aClassText.c_str(), aSubText.c_str(), aStep.c_str());
  fdfShutMain(aCode, true, true);
  fdfFreeEnvironment();
  std::exit(fdfExitStatus(aCode));
}

// A command that opens the run files, starts a new trace and reports its
// success.
SubProcess flocal_full_run_command(const char* theKey, int (*theFunction)(const std::string&)) {
  // Fields not named here keep their default member values.
  return {.mKey = theKey, .mOpenRunFiles = true, .mNewTrace = true, .mPrintSuccess = true, .mFunction = theFunction};
}

}  // namespace

void NORV_KALVO::initSubProcessTable(SubProcessTable& theTable) {
  // The three entries are appended in this order after whatever the table already holds; every key
  // ends in '#'.
  theTable.push_back(flocal_full_run_command("main_kalvo_analitical#", &NORV_KALVO::main_kalvo_analitical));
  theTable.push_back(flocal_full_run_command("main_kalvo_phenomenological#", &NORV_KALVO::main_kalvo_phenomenological));
  theTable.push_back(flocal_full_run_command("main_kalvo_classify#", &NORV_KALVO::main_kalvo_classify));
}

bool NORV_kalvo::main_kalvo_common_pre_execution_task() {
  // The trace lines are written only at ORV_TRACE_ACTIVE or above; the task returns true either
  // way.
  if (fdfGetTraceLevel() >= ORV_TRACE_ACTIVE) {
    COrvTraceStream& aTrace = fdfGetTraceStream();
    aTrace.writeLine("");
    aTrace.writeLine("TRACE call NORV_kalvo::main_kalvo_common_pre_execution_task()");
    aTrace.writeLine("");
  }
  return true;
}

void fdfRaiseOpenFileLimit() {
  struct rlimit aLimit;
  // If the current limits cannot be read, the limit is left unchanged.
  if (::getrlimit(RLIMIT_NOFILE, &aLimit) != 0) return;
  rlim_t aWanted = 8000;
  // The target is cut down to the hard limit when that limit is finite and below 8000. For
  // example, a hard limit of 4096 gives a target of 4096.
  if (aLimit.rlim_max != RLIM_INFINITY && aLimit.rlim_max < aWanted) aWanted = aLimit.rlim_max;
  // A finite soft limit already at or above the target is kept. For example, a soft limit of 1024
  // with a target of 4096 falls through and is set to 4096.
  if (aLimit.rlim_cur != RLIM_INFINITY && aLimit.rlim_cur >= aWanted) return;
  aLimit.rlim_cur = aWanted;
  ::setrlimit(RLIMIT_NOFILE, &aLimit);
}

int pellimor_run(const SubProcessTable& theTable, const std::string& theCommand) {
  // The process ends outside the handlers, once the exception is released.
  int aRecordCode = 0;
  // These two flags carry the outcome out of the handlers to the exit code below the try block.
  bool aUnexpected = false;
  try {
    fdfInitGlobalVars();
    fdfSetPreExecutionHook(&NORV_kalvo::main_kalvo_common_pre_execution_task);
    const int aResult = SubProcesses::execute_command(theTable, theCommand);
    // A nonzero command result goes to the exit routine with the fixed line kLineCommandResult.
    if (aResult != 0) BelquinCore::call_exit_program_str(aResult, ORV_SOURCE_NAME, "main", kLineCommandResult, nullptr);
    return 0;
  } catch (const CErrorExceptionManager& aRecord) {
    aRecord.printToTrace("FINAL ERROR report");
    aRecord.printToLog("FINAL ERROR report");
    // Only the code leaves the handler; it becomes the exit status below.
    aRecordCode = aRecord.getCode();
  } catch (...) {
    // Any exception that is not an error record only sets the flag here.
    aUnexpected = true;
  }
  // flocal_unexpected_exception never returns, so the exit below is reached only after an error
  // record.
  if (aUnexpected) flocal_unexpected_exception();
  std::exit(fdfExitStatus(aRecordCode));
}

int pellimor_main(int argc, char** argv) {
  fdfRaiseOpenFileLimit();
  // Without a command argument, the status of -1 is returned before any table is built.
  if (argc < 2) return fdfExitStatus(-1);
  SubProcessTable aTable;
  NORV_KALVO::initSubProcessTable(aTable);
  // Only argv[1] is used; any further arguments are ignored.
  return pellimor_run(aTable, argv[1]);
}
