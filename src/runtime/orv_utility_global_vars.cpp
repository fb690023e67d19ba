#include "runtime/orv_utility_global_vars.h"

#include <cmath>
#include <limits>

#include "runtime/orv_enviroment.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_file_to_delete.h"

namespace {

constexpr int CORV_GLOBALS_DONE = 123456;
constexpr int CORV_GLOBALS_CREATING = 123457;

struct CProcessGlobals {
  int mMarker = 0;
  bool mInitMainDone = false;
  std::string mWorkingFileName;
  std::string mActualStep;
  std::string mSoftwareVersion;
  std::string mScratch;
  float mDummyFloat = std::numeric_limits<float>::quiet_NaN();
  double mDummyDouble = std::numeric_limits<double>::quiet_NaN();
  int mTraceLevel = 0;
  PreExecutionHook mHook = nullptr;
  std::unique_ptr<CGeneralParameters> mGeneralParameters;
  int mPoolRowBudget = 0;
  std::unique_ptr<CEnvironmentList> mEnvironment;
  std::unique_ptr<NORV_UTILITY::CFileToDelete> mFilesToDelete;
  std::unique_ptr<CErrorCatalog> mCatalog;
};

CProcessGlobals& flocal_globals() {
  static CProcessGlobals aGlobals;
  return aGlobals;
}

}  // namespace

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
  g.mFilesToDelete = std::make_unique<NORV_UTILITY::CFileToDelete>(1000);
  g.mEnvironment.reset();
  g.mCatalog = std::make_unique<CErrorCatalog>();
  g.mMarker = CORV_GLOBALS_DONE;
  return true;
}

void fdfFreeGlobalVars() {
  CProcessGlobals& g = flocal_globals();
  if (g.mFilesToDelete) {
    fdfTraceLine(15, "VT]CFileToDelete::~CFileToDelete : ");
    fdfTraceLine(15, fdfFormat("VT]this : %p", static_cast<void*>(g.mFilesToDelete.get())));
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

bool fdfStoreActualStep(const char* theText) {
  fdfInitGlobalVars();
  std::string aStep(theText ? theText : "");
  if (aStep.size() > 80) aStep.resize(80);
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
  std::string aText(theText ? theText : "");
  if (aText.size() > 199) aText.resize(199);
  flocal_globals().mSoftwareVersion = aText;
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

void BelquinCore::initMain(bool theNewTrace, bool theOpenRunFiles) {
  fdfInitGlobalVars();
  CProcessGlobals& g = flocal_globals();
  g.mGeneralParameters.reset();
  g.mPoolRowBudget = 4000;
  g.mTraceLevel = 0;
  fdfSetActualStep("-");
  fdfSetSoftwareVersion("Orvanta 5.6.2 W64 Sep 21 2022");
  fdfInstallTerminateHandler();
  g.mEnvironment = std::make_unique<CEnvironmentList>(50);
  g.mInitMainDone = true;
  BelquinCore::readConfigurationFile();
  if (theOpenRunFiles) {
    fdfOpenOrvantaTrace(!theNewTrace);
    fdfOpenProcessLog();
    std::string aDir;
    if (fdfGetEnvironmentValue(aDir, "ORVANTA_CEOS_DES_FILES_DIR") != 0)
      BelquinCore::call_exit_program_str(120000, "orv_utility_global_vars.cpp", "BelquinCore::initMain", __LINE__,
                                         "ORVANTA_CEOS_DES_FILES_DIR");
    g.mCatalog->load(aDir + "orv_errors_catalog.des");
  }
  std::string aVersion = fdfReadSoftwareVersionId("Orvanta 5.6.2 W64 Sep 21 2022", "Orvanta_version_id.txt");
  fdfSetSoftwareVersion(aVersion.c_str());
}

void fdfShutMain(int theStatus, bool thePrintEnd, bool thePrintSuccess) {
  if (thePrintEnd) {
    if (theStatus == 0 && thePrintSuccess) fdfLogPrintf("\nSUCCESSFUL\n");
    fdfPrintEndOrvantaLog();
    fdfGetProcessLogStream().close();
    fdfSaveTimestampedTrace();
  }
  fdfFreeGlobalVars();
  if (theStatus != 0) std::exit(theStatus);
}

void belquin_handle_memory_depletion(std::size_t theRequestedSize) {
  std::string aMessage = fdfFormat("%lu,%lu", static_cast<unsigned long>(theRequestedSize), 0UL);
  BelquinCore::call_exit_program_str(30000, "orv_core_generic_utility.cpp", "belquin_handle_memory_depletion",
                                     __LINE__, aMessage.c_str());
}

void fdfTerminateHandler() { std::_Exit(140002 & 0xff); }
void fdfInstallTerminateHandler() {}
void fdfPrintMemoryStatus() {}
