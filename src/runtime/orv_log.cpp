/*
 * Writes the process's trace and log output: two process-wide COrvTraceStream objects wrap a C
 * stdio file behind a mutex and keep a failure flag until the next open or close. One
 * printf-into-string helper feeds the printf-style writers, which cut their text to a size limit.
 * Most writers first read the trace level after fdfInitGlobalVars. Output goes to the trace
 * stream, the process log stream or, for debug text, a separate appended file.
 */
#include "runtime/orv_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "runtime/orv_log_private.h"
#include "runtime/orv_utility_global_vars.h"

// ---------------------------------------------------------------------------
// COrvTraceStream

COrvTraceStream::~COrvTraceStream() { closeLocked(); }

// Any open file is closed first under the same lock, so a reopen never leaks the earlier handle;
// the flush checks at once that the new stream is writable, and sets the flag.
bool COrvTraceStream::open(const std::string& theFileName, bool theAppend) {
  std::lock_guard<std::mutex> aLock(mMutex);
  closeLocked();
  mFileName = theFileName;
  mFile = fdfOpenOutputStream(theFileName, theAppend);
  if (mFile == nullptr) return false;
  mFailed = std::fflush(mFile) != 0;
  return !mFailed;
}

// Takes no lock itself: open and close hold mMutex around it. Clearing mFailed here means a
// failure is forgotten once the stream is closed.
void COrvTraceStream::closeLocked() {
  if (mFile != nullptr) std::fclose(mFile);
  mFile = nullptr;
  mFailed = false;
}

void COrvTraceStream::close() {
  std::lock_guard<std::mutex> aLock(mMutex);
  closeLocked();
}

bool COrvTraceStream::isOpen() const {
  std::lock_guard<std::mutex> aLock(mMutex);
  return mFile != nullptr;
}

bool COrvTraceStream::good() const {
  std::lock_guard<std::mutex> aLock(mMutex);
  return mFile != nullptr && !mFailed;
}

void COrvTraceStream::write(std::string_view theText) {
  std::lock_guard<std::mutex> aLock(mMutex);
  if (mFile == nullptr) return;
  if (std::fwrite(theText.data(), 1, theText.size(), mFile) != theText.size()) mFailed = true;
}

// Unlike write, each line gets a newline and a flush, so a finished line reaches the file even if
// the process stops right after; any short write or flush failure sets mFailed.
void COrvTraceStream::writeLine(std::string_view theText) {
  std::lock_guard<std::mutex> aLock(mMutex);
  if (mFile == nullptr) return;
  if (std::fwrite(theText.data(), 1, theText.size(), mFile) != theText.size()) mFailed = true;
  if (std::fputc('\n', mFile) == EOF || std::fflush(mFile) != 0) mFailed = true;
}

void COrvTraceStream::flush() {
  std::lock_guard<std::mutex> aLock(mMutex);
  if (mFile != nullptr && std::fflush(mFile) != 0) mFailed = true;
}

std::string COrvTraceStream::fileName() const {
  std::lock_guard<std::mutex> aLock(mMutex);
  return mFileName;
}

COrvTraceStream& fdfGetTraceStream() {
  // Function-local static: created on first use and shared by every caller in the process.
  static COrvTraceStream ProcessTraceStream;
  return ProcessTraceStream;
}

COrvTraceStream& fdfGetProcessLogStream() {
  static COrvTraceStream ProcessLogStream;
  return ProcessLogStream;
}

// ---------------------------------------------------------------------------
// Formatting

namespace {
// printf into a std::string; theOk is false when formatting fails.
std::string flocal_vformat(const char* theFormat, va_list theArgs, bool& theOk) {
  theOk = true;
  if (theFormat == nullptr) return {};
  // Tries a 512-byte stack buffer first; vsnprintf returns the full length needed even when it
  // truncates, so a longer text takes a second pass into an exact-size string.
  char aSmall[512];
  va_list aCopy;
  // The copy is used up by the first pass, leaving theArgs unwalked for the second one; a va_list
  // cannot be reused after vsnprintf has walked it.
  va_copy(aCopy, theArgs);
  int aLen = std::vsnprintf(aSmall, sizeof aSmall, theFormat, aCopy);
  va_end(aCopy);
  if (aLen < 0) {
    theOk = false;
    return {};
  }
  if (static_cast<size_t>(aLen) < sizeof aSmall) return std::string(aSmall, static_cast<size_t>(aLen));
  // Example: a 600-character result gives aLen 600, a 601-byte buffer for the terminating null,
  // then a resize back to 600.
  std::string aText(static_cast<size_t>(aLen) + 1, '\0');
  std::vsnprintf(aText.data(), aText.size(), theFormat, theArgs);
  aText.resize(static_cast<size_t>(aLen));
  return aText;
}
}  // namespace

std::string fdfVFormat(const char* theFormat, va_list theArgs) {
  bool aOk = true;
  return flocal_vformat(theFormat, theArgs, aOk);
}

std::string fdfFormat(const char* theFormat, ...) {
  va_list aArgs;
  va_start(aArgs, theFormat);
  std::string aText = fdfVFormat(theFormat, aArgs);
  va_end(aArgs);
  return aText;
}

namespace {
// Formatted messages keep room for 25,007 characters.
constexpr size_t CORV_MAX_MESSAGE = 25007;
// Prefixes are cut separately, so a line holds at most 24,999 + 25,007 characters plus its
// newline.
constexpr size_t CORV_MAX_PREFIX = 24999;
// fdfDebugPrintf keeps room for 249,999 characters.
constexpr size_t CORV_MAX_DEBUG_MESSAGE = 249999;

void flocal_cut(std::string& theText, size_t theMax) {
  if (theText.size() > theMax) theText.resize(theMax);
}

// The text of a printf-style writer's arguments, cut to theMax; none where
// the formatting fails.
std::optional<std::string> flocal_writerText(size_t theMax, const char* theFormat, va_list theArgs) {
  bool aOk = true;
  std::string aText = flocal_vformat(theFormat, theArgs, aOk);
  if (!aOk) return std::nullopt;
  flocal_cut(aText, theMax);
  return aText;
}
}  // namespace

// ---------------------------------------------------------------------------
// Writers

bool fdfLogMessage(int theType, const char* theSourceFile, const char* theFunction, int theLine,
                   const char* theFormat, ...) {
  // errno is saved before any other call can change it, so the error prefixes report the caller's
  // value.
  const int aErrno = errno;
  fdfInitGlobalVars();
  const int aLevel = fdfGetTraceLevel();
  const char* aFile = theSourceFile ? theSourceFile : "";
  const char* aFunc = theFunction ? theFunction : "";

  bool aPass = false;
  // Each type passes at its own minimum trace level; errors and process-log notices always pass,
  // and an unknown type is dropped while still reporting success.
  switch (theType) {
    case ORV_LOG_DETAIL: case ORV_LOG_DETAIL_NOTICE: aPass = aLevel >= ORV_TRACE_VERBOSE; break;
    case ORV_LOG_PLAIN: case ORV_LOG_NOTICE: aPass = aLevel >= ORV_TRACE_ACTIVE; break;
    case ORV_LOG_IMPORTANT: aPass = aLevel >= ORV_TRACE_SUMMARY; break;
    case ORV_LOG_LOG_NOTICE: case ORV_LOG_ERROR: case ORV_LOG_ERROR2: aPass = true; break;
    case ORV_LOG_DEBUG_ERROR: aPass = aLevel >= ORV_TRACE_DEBUG; break;
    default: return true;
  }
  if (!aPass) return true;

  va_list aArgs;
  va_start(aArgs, theFormat);
  // A format that fails still writes the prefix, with an empty message.
  const std::string aMessage = flocal_writerText(CORV_MAX_MESSAGE, theFormat, aArgs).value_or("");
  va_end(aArgs);

  std::string aPrefix;
  switch (theType) {
    case ORV_LOG_DETAIL: case ORV_LOG_PLAIN: aPrefix = "[ORV_LOG] "; break;
    case ORV_LOG_DETAIL_NOTICE: case ORV_LOG_NOTICE: case ORV_LOG_IMPORTANT: aPrefix = "[ORV_LOG][*] "; break;
    case ORV_LOG_LOG_NOTICE: aPrefix = fdfFormat("[ORV_LOG][*] [%s]\n[ORV_LOG][?] ", aFunc); break;
    case ORV_LOG_ERROR: case ORV_LOG_ERROR2:
      aPrefix = fdfFormat("[ORV_LOG][*] [%s, %s:%d][errno=%d]\n[ORV_LOG][!] ", aFile, aFunc, theLine, aErrno);
      break;
    case ORV_LOG_DEBUG_ERROR:
      aPrefix = fdfFormat("[ORV_LOG][*] [%s, %s:%d][errno=%d]\n[ORV_LOG][D] ", aFile, aFunc, theLine, aErrno);
      break;
  }
  flocal_cut(aPrefix, CORV_MAX_PREFIX);

  // Only ORV_LOG_LOG_NOTICE goes to the process log stream; every other type goes to the trace
  // stream.
  COrvTraceStream& aStream = theType == ORV_LOG_LOG_NOTICE ? fdfGetProcessLogStream() : fdfGetTraceStream();
  aStream.writeLine(aPrefix + aMessage);
  return true;
}

int fdfTracePrintf(const char* theFormat, ...) {
  fdfInitGlobalVars();
  const int aLevel = fdfGetTraceLevel();
  // Level off returns 0 without formatting and a failed format returns -1; otherwise the formatted
  // length is returned even when the level is too low for the text to be written.
  if (aLevel == ORV_TRACE_OFF) return 0;
  va_list aArgs;
  va_start(aArgs, theFormat);
  const std::optional<std::string> aText = flocal_writerText(CORV_MAX_MESSAGE, theFormat, aArgs);
  va_end(aArgs);
  if (!aText) return -1;
  COrvTraceStream& aStream = fdfGetTraceStream();
  if (aLevel >= ORV_TRACE_VERBOSE) aStream.write("VT]" + *aText);
  if (aLevel >= ORV_TRACE_ACTIVE) aStream.flush();
  return static_cast<int>(aText->size());
}

int fdfTraceError(const char* theFormat, ...) {
  fdfInitGlobalVars();
  if (fdfGetTraceLevel() == ORV_TRACE_OFF) return 0;
  va_list aArgs;
  va_start(aArgs, theFormat);
  const std::optional<std::string> aText = flocal_writerText(CORV_MAX_MESSAGE, theFormat, aArgs);
  va_end(aArgs);
  if (!aText) return -1;
  fdfGetTraceStream().write(*aText);
  return static_cast<int>(aText->size());
}

bool fdfLogPrintf(const char* theFormat, ...) {
  fdfInitGlobalVars();
  COrvTraceStream& aLog = fdfGetProcessLogStream();
  // A closed or already failed log stream refuses the call before any formatting; the result
  // reflects the stream state after this write.
  if (!aLog.good()) return false;
  va_list aArgs;
  va_start(aArgs, theFormat);
  const std::optional<std::string> aText = flocal_writerText(CORV_MAX_MESSAGE, theFormat, aArgs);
  va_end(aArgs);
  if (!aText) return false;
  aLog.write(*aText);
  return aLog.good();
}

int fdfDebugPrintf(const char* theFormat, ...) {
  // Nothing happens unless ORVANTA_TRACE_DEBUG_DIR is set; the file is opened and closed on every
  // call, and a failed open is skipped while the length is still returned.
  const char* aDir = std::getenv("ORVANTA_TRACE_DEBUG_DIR");
  if (aDir == nullptr) return 0;
  va_list aArgs;
  va_start(aArgs, theFormat);
  const std::optional<std::string> aText = flocal_writerText(CORV_MAX_DEBUG_MESSAGE, theFormat, aArgs);
  va_end(aArgs);
  if (!aText) return -1;
  // The directory value is used as it stands (it ends with a separator).
  const std::string aName = std::string(aDir) + "trace_debug.txt";
  // O_APPEND: every write lands at the current end, also with other writers.
  // Opened without waiting on the path (a FIFO there is refused).
  const int aFd = fdfOpenFileWithoutWaiting(aName, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (aFd >= 0) {
    NORV_LOG_PRIVATE::writeAll(aFd, *aText);
    ::close(aFd);
  }
  return static_cast<int>(aText->size());
}

// Unlike the printf writers, the line is neither formatted nor cut, and writeLine flushes it at
// once.
void fdfTraceLine(int theMinLevel, std::string_view theLine) {
  fdfInitGlobalVars();
  if (fdfGetTraceLevel() < theMinLevel) return;
  fdfGetTraceStream().writeLine(theLine);
}

void fdfSetActualStep(const char* theText) {
  fdfStoreActualStep(theText ? theText : "");
}
