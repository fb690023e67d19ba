// Error raise, error record, error report, error catalogue and progress.
//
// Every failure of the program ends in BelquinCore::call_exit_program_str.
// After start-up it writes the error report (error file, working file, trace,
// process log), shuts down and ends the process with the code. Before
// start-up it throws CErrorExceptionManager, which main turns into the exit
// code.
#pragma once

#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace BelquinCore {
// theSourceFile is the raising unit's file name (for example
// "orv_description_section.cpp"), theFunction its qualified function name
// ("CFieldOfSection::getString"); theMessage may be null.
[[noreturn]] void call_exit_program_str(int theCode, const char* theSourceFile, const char* theFunction,
                                        int theLine, const char* theMessage);
}  // namespace BelquinCore

// The source name that raises and log lines of the source file thePath
// report: the unit name of the files that report one (every file of the
// module object reports "Kalvo", the raster line transfers
// "tools_core_raster_file_templates_exp", ...), else the file's own name.
const char* fdfSourceName(const char* thePath);

// The source name of the file that uses it (fdfSourceName).
#define ORV_SOURCE_NAME (fdfSourceName(__FILE__))

// The place of a call: the caller's file and line. As a defaulted argument
// SRaiseSite::current() is evaluated where the call is written (the
// compilers' __builtin_FILE / __builtin_LINE, which GCC and clang have long
// offered, where std::source_location needs newer compilers than the fuzz
// build's).
struct SRaiseSite {
  const char* mFile = "";
  unsigned mLine = 0;
  static constexpr SRaiseSite current(const char* theFile = __builtin_FILE(),
                                      unsigned theLine = __builtin_LINE()) noexcept {
    return SRaiseSite{theFile, theLine};
  }
  constexpr const char* file_name() const noexcept { return mFile; }
  constexpr unsigned line() const noexcept { return mLine; }
};

// Raises theCode from the calling place (BelquinCore::call_exit_program_str
// with the calling file's source name and the line of the call); theMessage
// may be null.
[[noreturn]] void fdfRaise(int theCode, const char* theFunction, const char* theMessage,
                           SRaiseSite theWhere = SRaiseSite::current());
[[noreturn]] void fdfRaise(int theCode, const char* theFunction, const std::string& theMessage,
                           SRaiseSite theWhere = SRaiseSite::current());
// The same for a raise reported under another unit's source name
// (theSourceName) than the calling file's.
[[noreturn]] void fdfRaiseAs(const char* theSourceName, int theCode, const char* theFunction, const char* theMessage,
                             SRaiseSite theWhere = SRaiseSite::current());
// The same after writing theTrace as a trace line (at the active trace level).
[[noreturn]] void fdfRaiseTraced(int theCode, const char* theFunction, const std::string& theTrace,
                                 const char* theMessage,
                                 SRaiseSite theWhere = SRaiseSite::current());
[[noreturn]] void fdfRaiseTraced(int theCode, const char* theFunction, const std::string& theTrace,
                                 const std::string& theMessage,
                                 SRaiseSite theWhere = SRaiseSite::current());

// A raise held back for the thread that may end the run.
//
// A worker thread of a parallel loop must never end the process: the exit
// would run the process's exit handlers while the other workers still use
// what those handlers free. Work done inside fdfRunDeferringRaises has every
// raise of its thread thrown as a SDeferredRaise instead; the worker keeps
// it, and the calling thread raises it after the loop, with the code, place
// and message the raise would have had. A failed memory request is held back
// in the same way: the report of the handler of failed memory requests.
struct SDeferredRaise {
  int mCode = 0;
  std::string mSourceFile;
  std::string mFunction;
  int mLine = 0;
  std::string mMessage;
  bool mHasMessage = false;
  // A failed memory request of mRequestedSize bytes (the fields above are
  // then unused): raised as the handler reports it (fdfReportMemoryDepletion).
  bool mMemoryDepletion = false;
  std::size_t mRequestedSize = 0;
  // Raises it now (call_exit_program_str), on the calling thread.
  [[noreturn]] void raise() const;
};

// A failed memory request on a thread whose raises are held back. There the
// handler of failed memory requests throws it in place of its report (a
// new-handler may throw nothing but a std::bad_alloc), and
// fdfRunDeferringRaises holds the report back for the calling thread. Making
// it allocates nothing.
struct SMemoryDepletion : std::bad_alloc {
  explicit SMemoryDepletion(std::size_t theRequestedSize) noexcept : mRequestedSize(theRequestedSize) {}
  std::size_t mRequestedSize;
};

// Runs theWork and returns its result. A raise thrown through it (the
// record of a raise before start-up, or a raise or a failed memory request
// held back for the calling thread) passes on unchanged; any other exception
// is handed to theOnOther, which raises (an exception it lets come back goes
// on).
template <class TWork, class TOnOther>
decltype(auto) fdfPassRaisesThrough(TWork&& theWork, TOnOther&& theOnOther);

// True while the calling thread's raises are deferred.
bool fdfRaisesAreDeferred();

// Runs theWork with the calling thread's raises deferred; the raise it ended
// with, if any (the work stops at its first raise, or its first failed
// memory request, as it would have ended).
template <class TWork>
std::optional<SDeferredRaise> fdfRunDeferringRaises(TWork&& theWork);

// Defers the calling thread's raises while it lives, and then switches the
// deferral back to what it was: for work that catches its failures itself
// (a raise then arrives as a SDeferredRaise, a failed memory request as a
// SMemoryDepletion) and hands them to the calling thread its own way.
class CDeferRaisesScope {
 public:
  CDeferRaisesScope();
  ~CDeferRaisesScope();
  CDeferRaisesScope(const CDeferRaisesScope&) = delete;
  CDeferRaisesScope& operator=(const CDeferRaisesScope&) = delete;

 private:
  bool mPrevious;
};

template <class TWork>
std::optional<SDeferredRaise> fdfRunDeferringRaises(TWork&& theWork) {
  CDeferRaisesScope aScope;
  try {
    theWork();
  } catch (const SDeferredRaise& aRaise) {
    return aRaise;
  } catch (const SMemoryDepletion& aFailure) {
    SDeferredRaise aRaise;
    aRaise.mMemoryDepletion = true;
    aRaise.mRequestedSize = aFailure.mRequestedSize;
    return aRaise;
  }
  return std::nullopt;
}

// The process exit status for an error code. A POSIX parent sees only the
// low 8 bits of the status; a non-zero code whose low 8 bits are 0 would read
// as success, so it becomes 1. Every other code keeps its low 8 bits (the
// full code stays in the error file, the working file and the log).
// fdfExitStatus(0) is 0.
int fdfExitStatus(int theCode);

// The error record thrown before start-up.
class CErrorExceptionManager {
 public:
  // Fills the record (texts from the catalogue, primary code = code / 10000,
  // secondary code = code % 10000 - 1) and prints both error boxes.
  void fill(int theCode, int theLine, const char* theSourceFile, const char* theSoftwareVersion,
            const char* theActualStep, const char* theErrorParameter);
  // The error boxes; nothing without an environment list. The trace box
  // needs trace level 1 or more, the log box always writes.
  void printToTrace(const char* theTitle) const;
  void printToLog(const char* theTitle) const;
  int getCode() const { return mCode; }
  const std::string& getErrorParameter() const { return mErrorParameter; }

  // The text of the trace box or the log box (what the printers write).
  std::string traceBoxText(const char* theTitle) const;
  std::string logBoxText(const char* theTitle) const;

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
// working file could not be opened (the "_tmp" fall-back then holds the
// report) or when no working-file path is known yet.
bool fdfReportError(int theCode, const char* theMessage);

// The error catalogue: class texts and numbered sub-code texts.
class CErrorCatalog {
 public:
  // Fills an empty catalogue from the file; false when the file yields no
  // lines (the catalogue then stays empty).
  bool load(const std::string& theFilePath);
  // The text of a code for the error report.
  void getErrorText(int theCode, std::string& theText) const;
  // The class text and sub-code text of a code for the error record.
  bool getCodeTexts(int theCode, std::string& theClassText, std::string& theSubText) const;
  int classCount() const { return mPECNbr; }
  // Number of sub-code texts of a class (0 outside the catalogue).
  int subCodeCount(int theClass) const;

 private:
  int mPECNbr = 0;
  std::vector<std::string> mClassTexts;
  std::vector<int> mSECNbr;
  // The sub-code texts of class c are mSECNbr[c] lines of the file from
  // line mSubFirst[c] on (kept in mLines, each cut to the text limit).
  std::vector<size_t> mSubFirst;
  std::vector<std::string> mLines;
};

// The texts of the error machinery (catalogue texts, the error record's
// texts, the lines read back from the working file) are cut to this many
// characters.
constexpr size_t CORV_MAX_ERROR_TEXT = 1025;

namespace NORV_ERROR_MANAGER {

// Characters a message line of the error report holds, and message lines.
constexpr size_t CORV_MAX_LEN_IN_ERROR = 48;
constexpr size_t CORV_MAX_LINE_IN_ERROR = 3;
// Line length of the error file when the configuration file name is
// "Orvanta_ae_configuration.ini".
constexpr size_t CORV_MAX_LEN_IN_ERROR_AE = 2024;

// The message lines of the error report: broken after theLineLength and
// 2 x theLineLength characters, each time only when more than 5 characters
// follow, and cut after 3 x theLineLength characters. With theSmlNames (file
// errors 40000 to 40006) a line longer than four characters ending in "_hdr"
// (any case) ends in ".sml" instead. A null message gives no lines.
std::vector<std::string> messageLines(const char* theMessage, size_t theLineLength, bool theSmlNames);

// Writes the percentage and message to the working file; a stop request (101
// in the first line) raises 50000 when theStopIsError is true and returns
// false otherwise.
bool setProgressBar(int thePercent, const char* theMessage, bool theForce, bool theStopIsError);

// The percentage of the last update written (-1 before the first).
int getLastProgress();

}  // namespace NORV_ERROR_MANAGER

template <class TWork, class TOnOther>
decltype(auto) fdfPassRaisesThrough(TWork&& theWork, TOnOther&& theOnOther) {
  try {
    return theWork();
  } catch (const CErrorExceptionManager&) {
    throw;
  } catch (const SDeferredRaise&) {
    throw;
  } catch (const SMemoryDepletion&) {
    throw;
  } catch (...) {
    theOnOther();
    throw;
  }
}
