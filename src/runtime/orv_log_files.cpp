// Preliminary opening and closing of the trace and the process log.
#include <string>

#include "runtime/orv_enviroment.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

bool fdfOpenOrvantaTrace(bool theAppend) {
  fdfInitGlobalVars();
  std::string aTracing;
  if (fdfGetEnvironmentValue(aTracing, "ORVANTA_TRACING") != 0 || aTracing.rfind("ACTIVE", 0) != 0) return true;
  std::string aDir;
  if (fdfGetEnvironmentValue(aDir, "ORVANTA_WORKING_DIR") != 0) {
    return false;
  }
  fdfSetTraceLevel(10);
  return fdfGetTraceStream().open(aDir + "Process.trace", theAppend);
}

bool fdfOpenProcessLog() {
  std::string aDir;
  if (fdfGetEnvironmentValue(aDir, "ORVANTA_WORKING_DIR") != 0) return false;
  fdfGetProcessLogStream().open(aDir + "Process.log", true);
  return true;
}

std::string fdfReadSoftwareVersionId(const std::string& theVersion, const std::string&) { return theVersion; }

void fdfPrintEndOrvantaLog() {}

void fdfSaveTimestampedTrace() { fdfGetTraceStream().close(); }
