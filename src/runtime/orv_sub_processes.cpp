#include "runtime/orv_error_codes.h"
#include "runtime/orv_sub_processes.h"

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <oneapi/tbb/task_arena.h>
#include <unordered_map>

#include "platform/orvantant.h"
#include "platform/tyrnalgo.h"
#include "platform/tyrnengine.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

constexpr const char* kSourceFile = "orv_sub_processes.cpp";
constexpr const char* kFunction = "SubProcesses::execute_command";
constexpr const char* kQueueName = "tyrnengine_queue";

// The lines reported with the runner's start-up errors are fixed numbers,
// the same in every build, so reports stay comparable.
constexpr int kLineRuntimeInit = 363;
constexpr int kLineNoParameterFile = 397;
constexpr int kLineConfigLoad = 428;
constexpr int kLineEngineInit = 473;
constexpr int kLineAlgoInit = 487;
constexpr int kLineNoDevice = 493;

// The registry lives until the process ends: it is never destroyed, so the
// objects it holds stay reachable on every way out of the process.
std::unordered_map<std::string, void*>& flocal_registry() {
  static auto* aMap = new std::unordered_map<std::string, void*>();
  return *aMap;
}

// The trace as a line sink for the closed libraries.
void flocal_trace_sink(const std::string& theLine) { fdfGetTraceStream().writeLine(theLine); }

void flocal_release_failed(int theLine) {
  const int aErrno = errno;
  fdfLogPrintf("\nError freeing resources");
  if (fdfGetTraceLevel() >= ORV_TRACE_ERRORS) {
    fdfGetTraceStream().writeLine(
        fdfFormat("[ORV_LOG][*]%s [%s:%d][errno=%d] ", kSourceFile, kFunction, theLine, aErrno));
    fdfGetTraceStream().writeLine("[ORV_LOG][!] Error freeing resources");
  }
}

// Null names (which the engine configuration should never return) read as
// the empty text, so the comparisons below never touch a null pointer.
std::string flocal_name(const char* theName) { return theName ? theName : ""; }

}  // namespace

// ---------------------------------------------------------------------------
// NamedObjectRegistry

NamedObjectRegistry& NamedObjectRegistry::instance() {
  static NamedObjectRegistry aRegistry;
  return aRegistry;
}

bool NamedObjectRegistry::add(const std::string& theName, void* theObject) {
  return flocal_registry().emplace(theName, theObject).second;
}

bool NamedObjectRegistry::find(const std::string& theName, void*& theObject) const {
  auto aIt = flocal_registry().find(theName);
  if (aIt == flocal_registry().end()) return false;
  theObject = aIt->second;
  return true;
}

void NamedObjectRegistry::remove(const std::string& theName) { flocal_registry().erase(theName); }

void* fdfGetTyrnEngineQueue() {
  void* aObject = nullptr;
  if (!NamedObjectRegistry::instance().find(kQueueName, aObject)) {
    fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("Field : %s not found (Tyrnengine not initialized?)", kQueueName));
    return nullptr;
  }
  if (aObject == nullptr) {
    fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("Field : %s is null (Tyrnengine initialization error?)", kQueueName));
    return nullptr;
  }
  return aObject;
}

// ---------------------------------------------------------------------------
// Generated-files lists

const char* const kGeneratedListPolarisations[10] = {"HH", "HV", "VH", "VV", "RH", "RV", "LH", "LV", "CH", "CV"};

bool fdfDeleteGeneratedFilesList(const char* theListName) {
  const std::string aBase = fdfGetWorkingFileName() + (theListName ? theListName : "");
  std::vector<std::string> aNames{aBase};
  for (const char* aPol : kGeneratedListPolarisations) aNames.push_back(aBase + aPol);
  for (const std::string& aName : aNames) {
    if (!fdfFileExists(aName)) continue;
    ::chmod(aName.c_str(), S_IRWXU);
    errno = 0;
    if (::unlink(aName.c_str()) != 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// TIFF messages

void fdfTiffMessageHandler(const char* theModule, const char* theFormat, va_list theArgs) {
  std::string aText;
  if (theModule != nullptr) aText = std::string(theModule) + "  :  ";
  aText += fdfVFormat(theFormat, theArgs);
  if (aText.size() > 25000) aText.resize(25000);
  fdfTraceLine(ORV_TRACE_ACTIVE, aText);
}

void fdfTiffMessageHandlerExt(void*, const char* theModule, const char* theFormat, va_list theArgs) {
  fdfTiffMessageHandler(theModule, theFormat, theArgs);
}


// ---------------------------------------------------------------------------
// The runner

int SubProcesses::execute_command(const SubProcessTable& theTable, const std::string& theArgument) {
  // 1-2. Key and lookup: nothing of the run exists before a match.
  const size_t aHash = theArgument.find('#');
  if (theArgument.empty() || aHash == std::string::npos) return ORV_ERR_UNKNOWN_COMMAND;
  const std::string aKey = theArgument.substr(0, aHash + 1);
  const SubProcess* aEntry = nullptr;
  for (const SubProcess& aCandidate : theTable) {
    if (aCandidate.mKey == aKey) {
      aEntry = &aCandidate;
      break;
    }
  }
  if (aEntry == nullptr) return ORV_ERR_UNKNOWN_COMMAND;

  // 3. Run-time services.
  BelquinCore::initMain(aEntry->mNewTrace, aEntry->mOpenRunFiles);

  // 4. TIFF library messages go to the trace.
  TIFFSetErrorHandler(fdfTiffMessageHandler);
  TIFFSetErrorHandlerExt(fdfTiffMessageHandlerExt);
  TIFFSetWarningHandler(fdfTiffMessageHandler);
  TIFFSetWarningHandlerExt(fdfTiffMessageHandlerExt);

  // 5. Lists of the previous run.
  fdfDeleteGeneratedFilesList("_generated_files.list");
  fdfDeleteGeneratedFilesList("_generated_slc_list_files.list");

  // 6. Core runtime.
  OrvLog::logToTerminal(false);
  OrvLog::logToFile(false);
  OrvLog::logToSecondaryFile(flocal_trace_sink);
  if (!Orvanta::init())
    BelquinCore::call_exit_program_str(ORV_ERR_CONFIGURATION, kSourceFile, kFunction, kLineRuntimeInit, nullptr);
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]TRACE AFTER Orvanta::init()");

  // 7. Engine configuration.
  const std::string aPath = theArgument.substr(aHash + 1);
  KreLog::logToTerminal(false);
  KreLog::logToFile(false);
  KreLog::logToSecondaryFile(flocal_trace_sink);
  KreConfig aConfig;
  // The parameter file must be a regular file: nothing else is opened (a
  // FIFO would hold the run forever, a directory is no parameter file). One
  // that exists but cannot be read is reported as such, not as missing.
  switch (fdfRegularFileState(aPath)) {
    case EOrvFileState::MISSING:
      BelquinCore::call_exit_program_str(ORV_ERR_FILE_NOT_READABLE, kSourceFile, kFunction, kLineNoParameterFile,
                                         aPath.c_str());
    case EOrvFileState::NOT_A_FILE:
      fdfTraceLine(ORV_TRACE_ACTIVE, "NOT A REGULAR FILE : " + aPath);
      BelquinCore::call_exit_program_str(ORV_ERR_FILE_NOT_READABLE, kSourceFile, kFunction, kLineNoParameterFile,
                                         aPath.c_str());
    case EOrvFileState::UNREADABLE:
      fdfTraceLine(ORV_TRACE_ACTIVE, "FILE NOT READABLE : " + aPath);
      BelquinCore::call_exit_program_str(ORV_ERR_FILE_OPEN, kSourceFile, kFunction, kLineConfigLoad, aPath.c_str());
    case EOrvFileState::READABLE:
      break;
  }
  if (!aConfig.loadFromGeneralParameters(aPath))
    BelquinCore::call_exit_program_str(ORV_ERR_FILE_OPEN, kSourceFile, kFunction, kLineConfigLoad, aPath.c_str());

  // 8. Device overrides from the process environment.
  if (const char* aPlatform = std::getenv("ORVANTA_OPENCL_PLATFORMID")) {
    fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "OLD Platform id   : %d", aConfig.getPlatformId());
    aConfig.setPlatformId(std::atoi(aPlatform));
  }
  if (const char* aDevice = std::getenv("ORVANTA_OPENCL_DEVICEID")) {
    fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "OLD Device id     : %d", aConfig.getDeviceId());
    aConfig.setDeviceId(std::atoi(aDevice));
  }

  // 9. Banner.
  const char* aPlatformName = aConfig.getPlatformName();
  const char* aDeviceName = aConfig.getDeviceName();
  const std::string aPlatformText = flocal_name(aPlatformName);
  const std::string aDeviceText = flocal_name(aDeviceName);
  fdfLogMessage(ORV_LOG_PLAIN, kSourceFile, kFunction, __LINE__, "%s", "");
  fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "%s", "=============================");
  fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "%s", "---   OpenCL PARAMETERS   ---");
  fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "%s", "=============================");
  if (aPlatformName != nullptr)
    fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "USED Platform Name : %s", aPlatformName);
  fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "USED Platform id   : %d", aConfig.getPlatformId());
  fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "%s", "=============================");
  if (aDeviceName != nullptr)
    fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "USED Device Name   : %s", aDeviceName);
  fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "USED Device id     : %d", aConfig.getDeviceId());
  fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "%s", "=============================");
  fdfLogMessage(ORV_LOG_PLAIN, kSourceFile, kFunction, __LINE__, "%s", "");

  // 10. Compute engine, queue and algorithm library.
  if (aPlatformText == "NO PLATFORMS" || aDeviceText == "NO DEVICES")
    BelquinCore::call_exit_program_str(ORV_ERR_NO_COMPUTE_DEVICE, kSourceFile, kFunction, kLineNoDevice, nullptr);
  if (!TyrnEngine::init(aConfig, true)) {
    fdfTraceLine(ORV_TRACE_ACTIVE,
                 "[ORV_LOG][*] \nAbort: unable to start application: init tyrnengine( Platform and Device): (" +
                     aPlatformText + "),          (" + aDeviceText + ")");
    fdfLogPrintf("\nAbort: unable to start application: tyrnengine( name) [%s%s%s]", aPlatformText.c_str(),
                 "\t\t", aDeviceText.c_str());
    BelquinCore::call_exit_program_str(ORV_ERR_COMPUTE_ENGINE_START, kSourceFile, kFunction, kLineEngineInit,
                                       aDeviceText.c_str());
  }
  auto* aQueue = new KreQueue();
  aQueue->create(nullptr);
  NamedObjectRegistry::instance().add(kQueueName, static_cast<KreObject*>(aQueue));
  if (!TyrnAlgo::init(aQueue)) {
    fdfTraceLine(ORV_TRACE_ACTIVE,
                 "[ORV_LOG][*] Abort: unable to start application: init TyrnAlgo( Platform and Device): (" +
                     aPlatformText + "),          (" + aDeviceText + ")");
    fdfLogPrintf("\nAbort: unable to start application: TyrnAlgo( name) [%s%s%s]", aPlatformText.c_str(), "\t\t",
                 aDeviceText.c_str());
    BelquinCore::call_exit_program_str(ORV_ERR_COMPUTE_ENGINE_START, kSourceFile, kFunction, kLineAlgoInit, nullptr);
  }

  // 11. Pre-execution hook.
  PreExecutionHook aHook = fdfGetPreExecutionHook();
  const bool aRun = aHook == nullptr || aHook();

  // 12. Log block.
  fdfLogMessage(ORV_LOG_PLAIN, kSourceFile, kFunction, __LINE__, "%s", "");
  fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "%s", "=============================");
  fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "%s", "--- SUB PROCESSES HANDLER ---");
  fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "%s", "=============================");
  fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "COMMAND RECEIVED: %s", theArgument.c_str());
  fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "SUB PROCESS:      %s", aKey.c_str());
  fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "PARAMS FILE:      %s", aPath.c_str());
  fdfLogMessage(ORV_LOG_NOTICE, kSourceFile, kFunction, __LINE__, "%s", "=============================");
  fdfLogMessage(ORV_LOG_PLAIN, kSourceFile, kFunction, __LINE__, "%s", "");

  // 13. The command, inside the task scheduler.
  int aResult = ORV_ERR_CONFIGURATION;
  if (aRun) {
    tbb::task_arena aArena(tbb::task_arena::automatic);
    aArena.initialize();
    aResult = aEntry->mFunction(aPath);
    if (aArena.is_active()) aArena.terminate();
  }

  // 14. Releases, whatever the result.
  if (!TyrnAlgo::free()) flocal_release_failed(__LINE__);
  if (fdfGetTyrnEngineQueue() != nullptr) {
    auto* aObject = static_cast<KreObject*>(fdfGetTyrnEngineQueue());
    NamedObjectRegistry::instance().remove(kQueueName);
    delete aObject;
  }
  if (!TyrnEngine::free()) flocal_release_failed(__LINE__);
  if (!Orvanta::free()) flocal_release_failed(__LINE__);

  // 15. Success: shut down.
  if (aResult == 0) fdfShutMain(0, aEntry->mOpenRunFiles, aEntry->mPrintSuccess);
  return aResult;
}
