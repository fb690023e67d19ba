// The raise and the error record with its two error boxes.
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/orv_enviroment.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

// Ends a run with an error code, or hands the raise to whoever can end it. The raise functions
// turn the calling file into a source name through fdfSourceName and all reach
// BelquinCore::call_exit_program_str. That function takes one of three paths. A thread with
// deferred raises (the thread_local flag that CDeferRaisesScope sets and restores) throws a
// SDeferredRaise. Before start-up it throws a filled CErrorExceptionManager, whose fill prints the
// trace and log boxes. Otherwise it reports the error, shuts down and exits. This helper copies a
// text for a record field, treating null as empty and cutting it to CORV_MAX_ERROR_TEXT
// characters.
std::string flocal_field(const char* theText) {
  std::string aText(theText ? theText : "");
  if (aText.size() > CORV_MAX_ERROR_TEXT) aText.resize(CORV_MAX_ERROR_TEXT);
  return aText;
}

// The class and sub-code texts of a code; the empty-catalogue texts when the
// catalogue has already been released.
void flocal_code_texts(int theCode, std::string& theClassText, std::string& theSubText) {
  // With no catalogue left, a temporary default-constructed catalogue supplies the texts, so
  // callers still get a defined answer.
  if (CErrorCatalog* aCatalog = fdfGetErrorCatalog()) {
    aCatalog->getCodeTexts(theCode, theClassText, theSubText);
  } else {
    CErrorCatalog().getCodeTexts(theCode, theClassText, theSubText);
  }
}

// One flag per thread: deferring on a worker leaves the calling thread's raises unchanged.
thread_local bool tRaisesDeferred = false;

}  // namespace

bool fdfRaisesAreDeferred() { return tRaisesDeferred; }

// Keeping the earlier value lets scopes nest: the inner destructor restores true, not false.
CDeferRaisesScope::CDeferRaisesScope() : mPrevious(tRaisesDeferred) { tRaisesDeferred = true; }

CDeferRaisesScope::~CDeferRaisesScope() { tRaisesDeferred = mPrevious; }

void SDeferredRaise::raise() const {
  // A held-back failed memory request is reported the way the handler would have reported it,
  // before the general raise with the otherwise unused fields.
  if (mMemoryDepletion) fdfReportMemoryDepletion(mRequestedSize);
  BelquinCore::call_exit_program_str(mCode, mSourceFile.c_str(), mFunction.c_str(), mLine,
                                     mHasMessage ? mMessage.c_str() : nullptr);
}

const char* fdfSourceName(const char* thePath) {
  struct SUnit {
    const char* mFile;
    const char* mName;
  };
  static constexpr SUnit kUnits[] = {
      {"kalvo.cpp", "Kalvo"},
      {"kalvo_classification_run.cpp", "Kalvo"},
      {"kalvo_external_series.cpp", "Kalvo"},
      {"kalvo_file_checks.cpp", "Kalvo"},
      {"kalvo_outputs.cpp", "Kalvo"},
      {"kalvo_pixel_fit.cpp", "Kalvo"},
      {"kalvo_run.cpp", "Kalvo"},
      {"main_kalvo.cpp", "main_kalvo"},
      {"pellimor_main.cpp", "main_kalvo.cpp"},
      {"orv_core_map_utility.cpp", "orv_core_map_utility"},
      {"orv_core_raster_file.cpp", "orv_core_raster_file"},
      {"orv_core_raster_transfer.cpp", "tools_core_raster_file_templates_exp"},
      {"orv_envi_meta.cpp", "orv_generic_utility"},
      {"orv_envi_util.cpp", "orv_envi_util"},
      {"orv_interpol_geocoded_image_list.cpp", "orv_interpol_geocoded_image_list"},
      {"orv_interpol_images_utility.cpp", "orv_interpol_images_utility"},
      {"orv_raster_file.cpp", "orv_raster_file"},
      {"orv_raster_time_man_utility.cpp", "orv_core_time_man_utility"},
      {"orv_read_write_map_info.cpp", "orv_read_write_map_info"},
      {"orv_description_section_key.cpp", "orv_description_section.cpp"},
      {"orv_description_section_legacy.cpp", "orv_description_section.cpp"},
      {"orv_parameter_load.cpp", "orv_description_section.cpp"},
      {"orv_enviroment.cpp", "orv_utility_global_vars.cpp"},
  };
  // Null gives the empty text; the result otherwise points into thePath or into the table, never
  // into a copy.
  if (thePath == nullptr) return "";
  const char* aFile = thePath;
  // Either separator counts, so "src\\x\\kalvo_run.cpp" and "src/kalvo_run.cpp" both reduce to
  // "kalvo_run.cpp", which the table maps to "Kalvo".
  for (const char* p = thePath; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') aFile = p + 1;
  for (const SUnit& aUnit : kUnits)
    if (std::strcmp(aUnit.mFile, aFile) == 0) return aUnit.mName;
  // An unlisted file reports its own bare name, for example "a/b/orv_log.cpp" gives "orv_log.cpp".
  return aFile;
}

void fdfRaise(int theCode, const char* theFunction, const char* theMessage, SRaiseSite theWhere) {
  fdfRaiseAs(fdfSourceName(theWhere.file_name()), theCode, theFunction, theMessage, theWhere);
}

void fdfRaiseAs(const char* theSourceName, int theCode, const char* theFunction, const char* theMessage,
                SRaiseSite theWhere) {
  BelquinCore::call_exit_program_str(theCode, theSourceName, theFunction, static_cast<int>(theWhere.line()),
                                     theMessage);
}

void fdfRaise(int theCode, const char* theFunction, const std::string& theMessage, SRaiseSite theWhere) {
  fdfRaise(theCode, theFunction, theMessage.c_str(), theWhere);
}

void fdfRaiseTraced(int theCode, const char* theFunction, const std::string& theTrace, const char* theMessage,
                    SRaiseSite theWhere) {
  // The trace line is written before the raise because the raise does not return.
  fdfTraceLine(ORV_TRACE_ACTIVE, theTrace);
  fdfRaise(theCode, theFunction, theMessage, theWhere);
}

void fdfRaiseTraced(int theCode, const char* theFunction, const std::string& theTrace, const std::string& theMessage,
                    SRaiseSite theWhere) {
  fdfRaiseTraced(theCode, theFunction, theTrace, theMessage.c_str(), theWhere);
}

int fdfExitStatus(int theCode) {
  if (theCode == 0) return 0;
  // Only the low byte survives as a status: 40001 is 156 x 256 + 65, so it exits with 65; 512 has
  // a zero low byte and exits with 1.
  const int aLow = theCode & 0xff;
  return aLow == 0 ? 1 : aLow;
}

void BelquinCore::call_exit_program_str(int theCode, const char* theSourceFile, const char* theFunction,
                                        int theLine, const char* theMessage) {
  // Deferred raises copy every text into the record, since the caller's pointers may not outlive
  // the throw; a null message is kept apart from an empty one through mHasMessage.
  if (tRaisesDeferred) {
    SDeferredRaise aRaise;
    aRaise.mCode = theCode;
    aRaise.mSourceFile = theSourceFile ? theSourceFile : "";
    aRaise.mFunction = theFunction ? theFunction : "";
    aRaise.mLine = theLine;
    aRaise.mHasMessage = theMessage != nullptr;
    if (theMessage) aRaise.mMessage = theMessage;
    throw aRaise;
  }
  // Before start-up there is nowhere to report to, so the caller (main) receives the record and
  // turns it into the exit code.
  fdfInitGlobalVars();
  if (!fdfIsInitMainDone()) {
    CErrorExceptionManager aRecord;
    const std::string aVersion = fdfGetSoftwareVersion();
    const std::string aStep = fdfGetActualStep();
    aRecord.fill(theCode, theLine, theSourceFile, aVersion.c_str(), aStep.c_str(), theMessage);
    throw aRecord;
  }

  std::string aClassText;
  std::string aSubText;
  flocal_code_texts(theCode, aClassText, aSubText);
  // Shut-down has already released the environment list: nothing more can be
  // reported.
  if (!fdfIsEnvironmentReady()) std::exit(fdfExitStatus(theCode));

  const char* aMessage = theMessage ? theMessage : "";
  // The error file and working file are written before the log lines, then the message goes to the
  // console; "% d" prints a blank before a positive code.
  fdfReportError(theCode, theMessage);
  const std::string aStep = fdfGetActualStep();
  const std::string aVersion = fdfGetSoftwareVersion();
  fdfLogMessage(ORV_LOG_IMPORTANT, "orv_errors.cpp", "BelquinCore::call_exit_program_str", __LINE__, "AS: %s ; SW: %s",
                aStep.c_str(), aVersion.c_str());
  fdfLogMessage(ORV_LOG_ERROR, theSourceFile, theFunction, theLine, "[EC:%d][%s]:[%s]", theCode, aSubText.c_str(),
                aMessage);
  fdfLogPrintf("\n [!] [EC:% d][%s]: [%s] \n\n", theCode, aSubText.c_str(), aMessage);
  // The shut-down is asked for both flags set; the exit below runs only if it returns.
  fdfShutMain(theCode, true, true);
  // fdfShutMain ends the process for a non-zero status; this is the guard for
  // a code of 0 or a shut-down that came back.
  std::exit(fdfExitStatus(theCode));
}

void CErrorExceptionManager::fill(int theCode, int theLine, const char* theSourceFile,
                                  const char* theSoftwareVersion, const char* theActualStep,
                                  const char* theErrorParameter) {
  std::string aClassText;
  std::string aSubText;
  flocal_code_texts(theCode, aClassText, aSubText);
  mPrimaryErrorDes = flocal_field(aClassText.c_str());
  mSecondaryErrorDes = flocal_field(aSubText.c_str());
  mCode = theCode;
  mLine = theLine;
  // Worked example: 40003 gives primary 4 and secondary 2; a class's general code such as 40000
  // gives secondary -1.
  mPrimaryCode = theCode / ORV_ERROR_CLASS_SIZE;
  mSecondaryCode = theCode % ORV_ERROR_CLASS_SIZE - 1;
  mSourceFile = flocal_field(theSourceFile);
  mSoftwareVersion = flocal_field(theSoftwareVersion);
  mActualStep = flocal_field(theActualStep);
  mErrorParameter = flocal_field(theErrorParameter);
  // Both boxes are printed with a null title, so each carries the plain ERROR heading.
  printToTrace(nullptr);
  printToLog(nullptr);
}

namespace {

// The box layout; theLog selects the log box's labels (one blank less for
// the actual step and source file, two blanks after ERROR without title).
std::string flocal_box(const CErrorExceptionManager& theRecord, const char* theTitle, bool theLog) {
  std::string aText;
  if (theTitle != nullptr) {
    aText += "\n\n************* ";
    aText += theTitle;
  } else {
    // The log box adds a second blank after ERROR, and its step and source labels have one blank
    // fewer, to match the log's column layout.
    aText += theLog ? "\n\n************* ERROR  " : "\n\n************* ERROR ";
  }
  aText += "\n\n";
  aText += "* Software version       : " + theRecord.mSoftwareVersion + "\n";
  aText += (theLog ? "* Actual step           : " : "* Actual step            : ") + theRecord.mActualStep + "\n";
  aText += (theLog ? "* Source File           : " : "* Source File            : ") + theRecord.mSourceFile + "\n";
  aText += "* Error Line             : " + std::to_string(theRecord.mLine) + "\n";
  aText += "* Error Code             : " + std::to_string(theRecord.mCode) + "\n";
  aText += "* Primary Error Code     : " + std::to_string(theRecord.mPrimaryCode) + "\n";
  aText += "* Primary Error Des      : " + theRecord.mPrimaryErrorDes + "\n";
  aText += "* Secondary Error Code   : " + std::to_string(theRecord.mSecondaryCode) + "\n";
  aText += "* Secondary Error Des    : " + theRecord.mSecondaryErrorDes + "\n";
  aText += "* Error Parameter        : " + theRecord.mErrorParameter + "\n";
  // The closing row is 148 asterisks, whatever the field lengths.
  aText += "\n" + std::string(148, '*') + "\n\n";
  return aText;
}

}  // namespace

std::string CErrorExceptionManager::traceBoxText(const char* theTitle) const {
  return flocal_box(*this, theTitle, false);
}

std::string CErrorExceptionManager::logBoxText(const char* theTitle) const {
  return flocal_box(*this, theTitle, true);
}

void CErrorExceptionManager::printToTrace(const char* theTitle) const {
  if (!fdfIsEnvironmentReady()) return;
  // The trace box is written only at trace level ORV_TRACE_ERRORS or above; the log box has no
  // such check.
  if (fdfGetTraceLevel() < ORV_TRACE_ERRORS) return;
  // One write: the box reaches the trace whole.
  COrvTraceStream& aTrace = fdfGetTraceStream();
  // The box goes out in one write so that lines from other writers cannot land inside it, and the
  // flush gets it out before the throw that usually follows.
  aTrace.write(traceBoxText(theTitle));
  aTrace.flush();
}

void CErrorExceptionManager::printToLog(const char* theTitle) const {
  if (!fdfIsEnvironmentReady()) return;
  COrvTraceStream& aLog = fdfGetProcessLogStream();
  aLog.write(logBoxText(theTitle));
  aLog.flush();
}
