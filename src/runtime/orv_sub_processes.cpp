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
#include "platform/platform_files.h"
#include "platform/tyrnalgo.h"
#include "platform/tyrnengine.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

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
constexpr int kLineAlgoFree = 267;
constexpr int kLineEngineFree = 273;
constexpr int kLineRuntimeFree = 274;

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
        fdfFormat("[ORV_LOG][*]%s [%s:%d][errno=%d] ", ORV_SOURCE_NAME, kFunction, theLine, aErrno));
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
    // A symbolic link in a list's place goes as a link, whether or not it
    // points anywhere: the run's list is then made at the path itself, and
    // what the link points to keeps its mode and bytes.
    struct stat aStat {};
    const bool aLink = ::lstat(aName.c_str(), &aStat) == 0 && S_ISLNK(aStat.st_mode);
    if (!aLink && !fdfFileExists(aName)) continue;
    if (!aLink) fdfChangeModeOfFileAtPath(aName.c_str(), 0, S_IRWXU);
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

namespace {

// The entry of theTable whose key is theKey, or null.
const SubProcess* flocal_findEntry(const SubProcessTable& theTable, const std::string& theKey) {
  for (const SubProcess& aCandidate : theTable) {
    if (aCandidate.mKey == theKey) return &aCandidate;
  }
  return nullptr;
}

// TIFF library messages go to the trace.
void flocal_routeTiffMessages() {
  TIFFSetErrorHandler(fdfTiffMessageHandler);
  TIFFSetErrorHandlerExt(fdfTiffMessageHandlerExt);
  TIFFSetWarningHandler(fdfTiffMessageHandler);
  TIFFSetWarningHandlerExt(fdfTiffMessageHandlerExt);
}

// The generated-files lists of the previous run.
void flocal_deletePreviousLists() {
  fdfDeleteGeneratedFilesList("_generated_files.list");
  fdfDeleteGeneratedFilesList("_generated_slc_list_files.list");
}

void flocal_startCoreRuntime() {
  OrvLog::logToTerminal(false);
  OrvLog::logToFile(false);
  OrvLog::logToSecondaryFile(flocal_trace_sink);
  if (!Orvanta::init())
    BelquinCore::call_exit_program_str(ORV_ERR_CONFIGURATION, ORV_SOURCE_NAME, kFunction, kLineRuntimeInit, nullptr);
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]TRACE AFTER Orvanta::init()");
}

// The parameter file must be a regular file: nothing else is opened (a FIFO
// would hold the run forever, a directory is no parameter file). One that
// exists but cannot be read is reported as such, not as missing.
void flocal_checkParameterFile(const std::string& thePath) {
  switch (fdfRegularFileState(thePath)) {
    case EOrvFileState::MISSING:
      BelquinCore::call_exit_program_str(ORV_ERR_FILE_NOT_READABLE, ORV_SOURCE_NAME, kFunction, kLineNoParameterFile,
                                         thePath.c_str());
    case EOrvFileState::NOT_A_FILE:
      fdfTraceLine(ORV_TRACE_ACTIVE, "NOT A REGULAR FILE : " + thePath);
      BelquinCore::call_exit_program_str(ORV_ERR_FILE_NOT_READABLE, ORV_SOURCE_NAME, kFunction, kLineNoParameterFile,
                                         thePath.c_str());
    case EOrvFileState::UNREADABLE:
      fdfTraceLine(ORV_TRACE_ACTIVE, "FILE NOT READABLE : " + thePath);
      BelquinCore::call_exit_program_str(ORV_ERR_FILE_OPEN, ORV_SOURCE_NAME, kFunction, kLineConfigLoad, thePath.c_str());
    case EOrvFileState::READABLE:
      break;
  }
}

// The engine configuration from the parameter file thePath.
void flocal_loadEngineConfiguration(const std::string& thePath, KreConfig& theConfig) {
  KreLog::logToTerminal(false);
  KreLog::logToFile(false);
  KreLog::logToSecondaryFile(flocal_trace_sink);
  flocal_checkParameterFile(thePath);
  if (!theConfig.loadFromGeneralParameters(thePath))
    BelquinCore::call_exit_program_str(ORV_ERR_FILE_OPEN, ORV_SOURCE_NAME, kFunction, kLineConfigLoad, thePath.c_str());
}

// One line of the runner's banners in the trace.
void flocal_notice(const std::string& theText) {
  fdfLogMessage(ORV_LOG_NOTICE, ORV_SOURCE_NAME, kFunction, __LINE__, "%s", theText.c_str());
}

void flocal_blankLine() { fdfLogMessage(ORV_LOG_PLAIN, ORV_SOURCE_NAME, kFunction, __LINE__, "%s", ""); }

constexpr const char* kBannerRule = "=============================";

// Device overrides from the process environment.
void flocal_applyDeviceOverrides(KreConfig& theConfig) {
  if (const char* aPlatform = std::getenv("ORVANTA_OPENCL_PLATFORMID")) {
    flocal_notice(fdfFormat("OLD Platform id   : %d", theConfig.getPlatformId()));
    theConfig.setPlatformId(std::atoi(aPlatform));
  }
  if (const char* aDevice = std::getenv("ORVANTA_OPENCL_DEVICEID")) {
    flocal_notice(fdfFormat("OLD Device id     : %d", theConfig.getDeviceId()));
    theConfig.setDeviceId(std::atoi(aDevice));
  }
}

// The platform and device the engine is about to use (a null name is left
// out).
void flocal_logDeviceBanner(const KreConfig& theConfig, const char* thePlatformName, const char* theDeviceName) {
  flocal_blankLine();
  flocal_notice(kBannerRule);
  flocal_notice("---   OpenCL PARAMETERS   ---");
  flocal_notice(kBannerRule);
  if (thePlatformName != nullptr) flocal_notice(std::string("USED Platform Name : ") + thePlatformName);
  flocal_notice(fdfFormat("USED Platform id   : %d", theConfig.getPlatformId()));
  flocal_notice(kBannerRule);
  if (theDeviceName != nullptr) flocal_notice(std::string("USED Device Name   : ") + theDeviceName);
  flocal_notice(fdfFormat("USED Device id     : %d", theConfig.getDeviceId()));
  flocal_notice(kBannerRule);
  flocal_blankLine();
}

// The compute engine, its queue (registered by name) and the algorithm
// library; a platform or device that names nothing ends the run first.
void flocal_startEngineAndAlgorithms(const KreConfig& theConfig, const std::string& thePlatformText,
                                     const std::string& theDeviceText) {
  if (thePlatformText == "NO PLATFORMS" || theDeviceText == "NO DEVICES")
    BelquinCore::call_exit_program_str(ORV_ERR_NO_COMPUTE_DEVICE, ORV_SOURCE_NAME, kFunction, kLineNoDevice, nullptr);
  if (!TyrnEngine::init(theConfig, true)) {
    fdfTraceLine(ORV_TRACE_ACTIVE,
                 "[ORV_LOG][*] \nAbort: unable to start application: init tyrnengine( Platform and Device): (" +
                     thePlatformText + "),          (" + theDeviceText + ")");
    fdfLogPrintf("\nAbort: unable to start application: tyrnengine( name) [%s%s%s]", thePlatformText.c_str(),
                 "\t\t", theDeviceText.c_str());
    BelquinCore::call_exit_program_str(ORV_ERR_COMPUTE_ENGINE_START, ORV_SOURCE_NAME, kFunction, kLineEngineInit,
                                       theDeviceText.c_str());
  }
  auto* aQueue = new KreQueue();
  aQueue->create(nullptr);
  NamedObjectRegistry::instance().add(kQueueName, static_cast<KreObject*>(aQueue));
  if (!TyrnAlgo::init(aQueue)) {
    fdfTraceLine(ORV_TRACE_ACTIVE,
                 "[ORV_LOG][*] Abort: unable to start application: init TyrnAlgo( Platform and Device): (" +
                     thePlatformText + "),          (" + theDeviceText + ")");
    fdfLogPrintf("\nAbort: unable to start application: TyrnAlgo( name) [%s%s%s]", thePlatformText.c_str(), "\t\t",
                 theDeviceText.c_str());
    BelquinCore::call_exit_program_str(ORV_ERR_COMPUTE_ENGINE_START, ORV_SOURCE_NAME, kFunction, kLineAlgoInit, nullptr);
  }
}

// The command about to run.
void flocal_logCommandBanner(const std::string& theArgument, const std::string& theKey, const std::string& thePath) {
  flocal_blankLine();
  flocal_notice(kBannerRule);
  flocal_notice("--- SUB PROCESSES HANDLER ---");
  flocal_notice(kBannerRule);
  flocal_notice("COMMAND RECEIVED: " + theArgument);
  flocal_notice("SUB PROCESS:      " + theKey);
  flocal_notice("PARAMS FILE:      " + thePath);
  flocal_notice(kBannerRule);
  flocal_blankLine();
}

// The command, inside the task scheduler.
int flocal_runInScheduler(const SubProcess& theEntry, const std::string& thePath) {
  tbb::task_arena aArena(tbb::task_arena::automatic);
  aArena.initialize();
  const int aResult = theEntry.mFunction(thePath);
  if (aArena.is_active()) aArena.terminate();
  return aResult;
}

// The algorithm library, the queue, the engine and the core runtime, in
// that order, whatever the result; a failed release is reported and the
// rest still released.
void flocal_releaseAll() {
  if (!TyrnAlgo::free()) flocal_release_failed(kLineAlgoFree);
  if (fdfGetTyrnEngineQueue() != nullptr) {
    auto* aObject = static_cast<KreObject*>(fdfGetTyrnEngineQueue());
    NamedObjectRegistry::instance().remove(kQueueName);
    delete aObject;
  }
  if (!TyrnEngine::free()) flocal_release_failed(kLineEngineFree);
  if (!Orvanta::free()) flocal_release_failed(kLineRuntimeFree);
}

}  // namespace

int SubProcesses::execute_command(const SubProcessTable& theTable, const std::string& theArgument) {
  // Key and lookup: nothing of the run exists before a match.
  const size_t aHash = theArgument.find('#');
  if (theArgument.empty() || aHash == std::string::npos) return ORV_ERR_UNKNOWN_COMMAND;
  const std::string aKey = theArgument.substr(0, aHash + 1);
  const SubProcess* aEntry = flocal_findEntry(theTable, aKey);
  if (aEntry == nullptr) return ORV_ERR_UNKNOWN_COMMAND;

  BelquinCore::initMain(aEntry->mNewTrace, aEntry->mOpenRunFiles);
  flocal_routeTiffMessages();
  flocal_deletePreviousLists();
  flocal_startCoreRuntime();

  const std::string aPath = theArgument.substr(aHash + 1);
  KreConfig aConfig;
  flocal_loadEngineConfiguration(aPath, aConfig);
  flocal_applyDeviceOverrides(aConfig);
  const char* aPlatformName = aConfig.getPlatformName();
  const char* aDeviceName = aConfig.getDeviceName();
  flocal_logDeviceBanner(aConfig, aPlatformName, aDeviceName);
  flocal_startEngineAndAlgorithms(aConfig, flocal_name(aPlatformName), flocal_name(aDeviceName));

  PreExecutionHook aHook = fdfGetPreExecutionHook();
  const bool aRun = aHook == nullptr || aHook();
  flocal_logCommandBanner(theArgument, aKey, aPath);
  const int aResult = aRun ? flocal_runInScheduler(*aEntry, aPath) : ORV_ERR_CONFIGURATION;
  flocal_releaseAll();

  // Success: shut down.
  if (aResult == 0) fdfShutMain(0, aEntry->mOpenRunFiles, aEntry->mPrintSuccess);
  return aResult;
}
