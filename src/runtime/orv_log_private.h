// Small descriptor-level file helpers shared by the error-report, catalogue
// and progress units and the raster files. They never raise: the error report uses them, and a
// failure there must not start another report.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_files.h"
#include "runtime/orv_clock.h"
#include "runtime/orv_core_generic_utility.h"

namespace NORV_LOG_PRIVATE {

// Moves theSize bytes at theOffset with theCall (pread or pwrite form),
// looping on short transfers; false on a failure or a zero-byte transfer
// (end of file on reading).
template <class TCall>
inline bool transferAll(TCall theCall, size_t theSize, off_t theOffset) {
  size_t aDone = 0;
  while (aDone < theSize) {
    ssize_t n = theCall(aDone, theSize - aDone, theOffset + static_cast<off_t>(aDone));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    aDone += static_cast<size_t>(n);
  }
  return true;
}

// Writes the whole buffer at theOffset (loops on short writes).
inline bool pwriteAll(int theFd, std::string_view theData, off_t theOffset) {
  return transferAll(
      [&](size_t theDone, size_t theCount, off_t theAt) {
        return ::pwrite(theFd, theData.data() + theDone, theCount, theAt);
      },
      theData.size(), theOffset);
}

// Writes the whole buffer at the descriptor's position (for a descriptor
// opened with O_APPEND: at the end of the file), looping on short writes.
inline bool writeAll(int theFd, std::string_view theData) {
  return transferAll(
      [&](size_t theDone, size_t theCount, off_t) { return ::write(theFd, theData.data() + theDone, theCount); },
      theData.size(), 0);
}

// Opens the regular file thePath (theFlags, mode 0666 when it creates) in up
// to theAttempts attempts; after the k-th failed attempt (k from 0) it waits
// k seconds and then calls theOnFailure with k when given. A path that names
// something other than a regular file (a FIFO, a device, which could be
// neither read back nor truncated, or a folder) is refused at once: no
// attempt can change what it is. The descriptor, or -1.
inline int openWithRetries(const std::string& thePath, int theFlags, int theAttempts,
                           const std::function<void(int theAttempt)>& theOnFailure = {}) {
  for (int k = 0; k < theAttempts; ++k) {
    const int aFd = fdfOpenFileWithoutWaiting(thePath, theFlags, 0666, true);
    if (aFd >= 0) return aFd;
    if (fdfIsRefusedKindOfFile(errno) || fdfRegularFileState(thePath) == EOrvFileState::NOT_A_FILE) return -1;
    fdfSleepSeconds(k);
    if (theOnFailure) theOnFailure(k);
  }
  return -1;
}

// Reads exactly theSize bytes at theOffset (loops on short reads); false on
// a failed read or when the file ends first.
inline bool preadAll(int theFd, void* theData, size_t theSize, off_t theOffset) {
  char* aData = static_cast<char*>(theData);
  return transferAll(
      [&](size_t theDone, size_t theCount, off_t theAt) { return ::pread(theFd, aData + theDone, theCount, theAt); },
      theSize, theOffset);
}

// Replaces the whole content of an open file: truncated, then written from 0.
inline bool rewriteAll(int theFd, std::string_view theData) {
  if (::ftruncate(theFd, 0) != 0) return false;
  return pwriteAll(theFd, theData, 0);
}

// Creates (or empties) theFileName and writes theData; true when all written
// and closed. Never waits on the path (fdfOpenFileWithoutWaiting: a FIFO is
// refused).
inline bool writeNewFile(const std::string& theFileName, std::string_view theData) {
  const int aFd = fdfOpenFileWithoutWaiting(theFileName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (aFd < 0) return false;
  const bool aOk = pwriteAll(aFd, theData, 0);
  const bool aClosed = ::close(aFd) == 0;
  return aOk && aClosed;
}

// Reads the first theMaxLines lines of an open file from offset 0, each cut
// to theMaxLen characters and without its line end (LF, CR LF).
inline std::vector<std::string> readFirstLines(int theFd, size_t theMaxLines, size_t theMaxLen) {
  std::vector<std::string> aLines;
  std::string aCurrent;
  bool aInLine = false;
  char aBuffer[4096];
  off_t aOffset = 0;
  // Never read more than what the requested lines could need (plus slack for
  // over-long lines, which are cut).
  const off_t aLimit = static_cast<off_t>((theMaxLen + 2) * theMaxLines + 65536);
  while (aLines.size() < theMaxLines && aOffset < aLimit) {
    ssize_t n = ::pread(theFd, aBuffer, sizeof aBuffer, aOffset);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    aOffset += n;
    for (ssize_t i = 0; i < n && aLines.size() < theMaxLines; ++i) {
      char c = aBuffer[i];
      if (c == '\n') {
        if (!aCurrent.empty() && aCurrent.back() == '\r') aCurrent.pop_back();
        aLines.push_back(aCurrent);
        aCurrent.clear();
        aInLine = false;
      } else {
        aInLine = true;
        if (aCurrent.size() < theMaxLen + 1) aCurrent.push_back(c);
      }
    }
  }
  if (aInLine && aLines.size() < theMaxLines) {
    if (!aCurrent.empty() && aCurrent.back() == '\r') aCurrent.pop_back();
    aLines.push_back(aCurrent);
  }
  for (std::string& s : aLines)
    if (s.size() > theMaxLen) s.resize(theMaxLen);
  return aLines;
}

// Integer value of the leading digits of a text, as atoi reads it (leading
// blanks, optional sign), clamped to the int range instead of overflowing.
inline int leadingInt(const std::string& theText) {
  const char* p = theText.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  errno = 0;
  long long v = std::strtoll(p, nullptr, 10);
  errno = 0;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace NORV_LOG_PRIVATE
