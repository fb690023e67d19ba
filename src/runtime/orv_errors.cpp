// Preliminary raise: reports to standard error and ends the process. The
// full report (error file, working file, boxes) replaces it.
#include "runtime/orv_errors.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

void BelquinCore::call_exit_program_str(int theCode, const char* theSourceFile, const char* theFunction,
                                        int theLine, const char* theMessage) {
  fdfInitGlobalVars();
  if (!fdfIsInitMainDone()) {
    CErrorExceptionManager aRecord;
    aRecord.fill(theCode, theLine, theSourceFile, fdfGetSoftwareVersion().c_str(), fdfGetActualStep().c_str(),
                 theMessage);
    throw aRecord;
  }
  fdfReportError(theCode, theMessage);
  fdfLogMessage(7, theSourceFile, theFunction, theLine, "[EC:%d][%s]:[%s]", theCode, "",
                theMessage ? theMessage : "");
  fdfShutMain(theCode, true, true);
  std::exit(theCode);
}

void CErrorExceptionManager::fill(int theCode, int theLine, const char* theSourceFile,
                                  const char* theSoftwareVersion, const char* theActualStep,
                                  const char* theErrorParameter) {
  mCode = theCode;
  mLine = theLine;
  mSourceFile = theSourceFile ? theSourceFile : "";
  mSoftwareVersion = theSoftwareVersion ? theSoftwareVersion : "";
  mActualStep = theActualStep ? theActualStep : "";
  mErrorParameter = theErrorParameter ? theErrorParameter : "";
  mPrimaryCode = theCode / 10000;
  mSecondaryCode = theCode % 10000 - 1;
}

void CErrorExceptionManager::printToTrace(const char*) const {}
void CErrorExceptionManager::printToLog(const char*) const {}

bool fdfReportError(int theCode, const char* theMessage) {
  std::fprintf(stderr, "ERROR %d: %s\n", theCode, theMessage ? theMessage : "");
  return false;
}

bool CErrorCatalog::load(const std::string&) { return false; }
void CErrorCatalog::getErrorText(int, std::string& theText) const { theText.clear(); }
bool CErrorCatalog::getCodeTexts(int, std::string& theClassText, std::string& theSubText) const {
  theClassText.clear();
  theSubText.clear();
  return false;
}

bool NORV_ERROR_MANAGER::setProgressBar(int, const char*, bool, bool) { return true; }
