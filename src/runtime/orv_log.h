// Trace and process log.
//
// Two process-wide text files: the trace ("Process.trace" in the working
// directory), written at a detail chosen by the trace level, and the process
// log ("Process.log"), written for the user. Both exist closed from process
// start; what is written to a closed stream is dropped.
//
// Every write to the trace goes through COrvTraceStream, which holds one
// mutex: a line handed to writeLine (or a text handed to write) reaches the
// file whole, even when the per-pixel parallel loops write warnings at once.
//
// The printf-style writers take a format that must be a literal of the
// program; outside text is always passed as an argument ("%s").
#pragma once

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#define ORV_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))

// The message types of fdfLogMessage.
enum LogMessageType : int {
  ORV_LOG_DETAIL = 1,          // level >= 15, "[ORV_LOG] ", trace
  ORV_LOG_PLAIN = 2,           // level >= 10, "[ORV_LOG] ", trace
  ORV_LOG_DETAIL_NOTICE = 3,   // level >= 15, "[ORV_LOG][*] ", trace
  ORV_LOG_NOTICE = 4,          // level >= 10, "[ORV_LOG][*] ", trace
  ORV_LOG_IMPORTANT = 5,       // level >= 5,  "[ORV_LOG][*] ", trace
  ORV_LOG_LOG_NOTICE = 6,      // always, process log
  ORV_LOG_ERROR = 7,           // always, trace
  ORV_LOG_ERROR2 = 8,          // always, trace
  ORV_LOG_DEBUG_ERROR = 9,     // level >= 20, trace
};

// A process-wide output file stream guarded by one mutex.
class COrvTraceStream {
 public:
  COrvTraceStream() = default;
  COrvTraceStream(const COrvTraceStream&) = delete;
  COrvTraceStream& operator=(const COrvTraceStream&) = delete;
  ~COrvTraceStream();

  // Opens theFileName for writing, appended to or emptied first. The open
  // never waits on the path: a FIFO is refused (the stream stays closed).
  bool open(const std::string& theFileName, bool theAppend);
  void close();
  bool isOpen() const;
  // True when the stream is open and no write has failed.
  bool good() const;
  // Writes theText as it stands (no line break added), without flushing.
  void write(std::string_view theText);
  // Writes theText, a line break, and flushes: one whole line.
  void writeLine(std::string_view theText);
  void flush();
  // The file name of the last open (empty before any).
  std::string fileName() const;

 private:
  void closeLocked();

  mutable std::mutex mMutex;
  FILE* mFile = nullptr;  // buffered; null while closed
  bool mFailed = false;   // a write or flush failed since the open
  std::string mFileName;
};

// The trace and the process log (exist from process start, closed).
COrvTraceStream& fdfGetTraceStream();
COrvTraceStream& fdfGetProcessLogStream();

// The log writer: formats the message, tests the type's level gate and writes
// prefix + message + line break to the type's stream, flushed. Always true.
bool fdfLogMessage(int theType, const char* theSourceFile, const char* theFunction, int theLine,
                   const char* theFormat, ...) ORV_PRINTF_LIKE(5, 6);

// Level 0: nothing, returns 0. Above 14 writes "VT]" + text; above 9 flushes.
int fdfTracePrintf(const char* theFormat, ...) ORV_PRINTF_LIKE(1, 2);
// Level 0: nothing, returns 0. Otherwise writes the text as it stands.
int fdfTraceError(const char* theFormat, ...) ORV_PRINTF_LIKE(1, 2);
// Writes to the process log; false when the log is not in a good state.
bool fdfLogPrintf(const char* theFormat, ...) ORV_PRINTF_LIKE(1, 2);
// Appends to ORVANTA_TRACE_DEBUG_DIR + "trace_debug.txt" when that variable is set.
int fdfDebugPrintf(const char* theFormat, ...) ORV_PRINTF_LIKE(1, 2);

// Trace-level thresholds: a line is written when the process trace level is
// at or above its threshold.
constexpr int ORV_TRACE_OFF = 0;             // the level that writes nothing (before start-up, tracing off)
constexpr int ORV_TRACE_ERRORS = 1;          // error lines of a raise or a failed call
constexpr int ORV_TRACE_SUMMARY = 5;         // the few notices of the lowest message types
constexpr int ORV_TRACE_ACTIVE = 10;         // plain lines: the level of tracing "ACTIVE"
constexpr int ORV_TRACE_VERBOSE = 15;        // "VT]" lines: steps in detail
constexpr int ORV_TRACE_DEBUG = 20;          // "VVT]" lines: values as they are read
// The values behind a failed field check (index against the field's size, a
// row's value count against the sub-fields, a description not found): one
// step above ACTIVE, so that tracing "ACTIVE" (level 10) leaves them out and
// a trace level raised by the general parameters shows them.
constexpr int ORV_TRACE_ABOVE_ACTIVE = 11;

// Writes theLine to the trace as one whole line (line break added, flushed)
// when the trace level is at least theMinLevel. For lines of a caller's own
// making ("VVT]..." above 19, unprefixed above 9).
void fdfTraceLine(int theMinLevel, std::string_view theLine);

bool fdfOpenOrvantaTrace(bool theAppend);
bool fdfOpenProcessLog();

// Keeps the first 80 characters, line breaks as blanks, and stores them.
void fdfSetActualStep(const char* theText);

std::string fdfReadSoftwareVersionId(const std::string& theVersion, const std::string& theFileName);
void fdfPrintEndOrvantaLog();

// The line of 160 '*' that frames the end banner and the parameter dump.
std::string fdfStarLine();
void fdfSaveTimestampedTrace();

// printf into a std::string (never truncated, never overrun).
std::string fdfFormat(const char* theFormat, ...) ORV_PRINTF_LIKE(1, 2);
std::string fdfVFormat(const char* theFormat, va_list theArgs);
