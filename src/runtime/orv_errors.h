// Error raise, error record, error report, error catalogue and progress.
//
// Every failure of the program ends in BelquinCore::call_exit_program_str.
// After start-up it writes the error report (error file, working file, trace,
// process log), shuts down and ends the process with the code. Before
// start-up it throws CErrorExceptionManager, which main turns into the exit
// code.
#pragma once

#include <string>
#include <vector>

// The process exit status for an error code. POSIX keeps only the low 8
// bits; a non-zero code whose low byte is 0 ends with 1, so a failure never
// reads as success. The full code stays in the error file, working file and log.
inline int fdfExitStatus(int theCode) {
  const int aLow = theCode & 0xff;
  return (theCode != 0 && aLow == 0) ? 1 : aLow;
}

namespace BelquinCore {
// theSourceFile is the raising unit's file name (for example
// "orv_description_section.cpp"), theFunction its qualified function name
// ("CFieldOfSection::getString"); theMessage may be null.
[[noreturn]] void call_exit_program_str(int theCode, const char* theSourceFile, const char* theFunction,
                                        int theLine, const char* theMessage);
}  // namespace BelquinCore

// The error record thrown before start-up.
class CErrorExceptionManager {
 public:
  void fill(int theCode, int theLine, const char* theSourceFile, const char* theSoftwareVersion,
            const char* theActualStep, const char* theErrorParameter);
  void printToTrace(const char* theTitle) const;
  void printToLog(const char* theTitle) const;
  int getCode() const { return mCode; }
  const std::string& getErrorParameter() const { return mErrorParameter; }

  std::string mActualStep;
  std::string mSourceFile;
  std::string mSoftwareVersion;
  int mLine = 0;
  int mCode = 0;
  int mPrimaryCode = 0;
  int mSecondaryCode = 0;
  std::string mPrimaryErrorDes;
  std::string mSecondaryErrorDes;
  std::string mErrorParameter;
};

// Writes the error file and rewrites the working file; false when the
// working file could not be opened.
bool fdfReportError(int theCode, const char* theMessage);

// The error catalogue: class texts and numbered sub-code texts.
class CErrorCatalog {
 public:
  bool load(const std::string& theFilePath);
  // The text of a code for the error report.
  void getErrorText(int theCode, std::string& theText) const;
  // The class text and sub-code text of a code for the error record.
  bool getCodeTexts(int theCode, std::string& theClassText, std::string& theSubText) const;
  int classCount() const { return mPECNbr; }

 private:
  int mPECNbr = 0;
  std::vector<std::string> mClassTexts;
  std::vector<int> mSECNbr;
  std::vector<std::vector<std::string>> mSubTexts;
};

namespace NORV_ERROR_MANAGER {
// Writes the percentage and message to the working file; a stop request (101
// in the first line) raises 50000 when theStopIsError is true.
bool setProgressBar(int thePercent, const char* theMessage, bool theForce, bool theStopIsError);
}  // namespace NORV_ERROR_MANAGER
