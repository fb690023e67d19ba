// Small file and time helpers shared by the log, error-report, catalogue and
// progress units. They never raise: the error report and the shut-down path
// use them, and a failure there must not start another report.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace NORV_LOG_PRIVATE {

// True for an existing file that can be opened for reading, or an existing
// directory. errno is reset to 0.
inline bool fileExists(const std::string& thePath) {
  bool aResult = false;
  if (!thePath.empty() && thePath != "NotOK") {
    struct stat aStat {};
    if (::stat(thePath.c_str(), &aStat) == 0) {
      if (S_ISDIR(aStat.st_mode)) {
        aResult = true;
      } else {
        int aFd = ::open(thePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (aFd >= 0) {
          ::close(aFd);
          aResult = true;
        }
      }
    }
  }
  errno = 0;
  return aResult;
}

// Makes the file writable and deletes it; true when deleted.
inline bool deleteFile(const std::string& thePath) {
  if (thePath.empty()) return false;
  ::chmod(thePath.c_str(), S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH);
  return ::unlink(thePath.c_str()) == 0;
}

// Writes the whole buffer at theOffset (loops on short writes).
inline bool pwriteAll(int theFd, std::string_view theData, off_t theOffset) {
  size_t aDone = 0;
  while (aDone < theData.size()) {
    ssize_t n = ::pwrite(theFd, theData.data() + aDone, theData.size() - aDone,
                         theOffset + static_cast<off_t>(aDone));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    aDone += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the whole content of an open file: truncated, then written from 0.
inline bool rewriteAll(int theFd, std::string_view theData) {
  if (::ftruncate(theFd, 0) != 0) return false;
  return pwriteAll(theFd, theData, 0);
}

// Creates (or empties) theFileName and writes theData; true when all written.
inline bool writeNewFile(const std::string& theFileName, std::string_view theData) {
  int aFd = ::open(theFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (aFd < 0) return false;
  bool aOk = pwriteAll(aFd, theData, 0);
  ::close(aFd);
  return aOk;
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

// The lines of a text file, read up to (not including) the first line that
// begins with '#'; each line loses everything from its first carriage return;
// with theTrim, leading and trailing blanks and tabs go first. Empty lines
// count. A line longer than 1,999,999 characters ends the reading.
inline std::vector<std::string> readTextLines(const std::string& thePath, bool theTrim) {
  std::vector<std::string> aLines;
  std::ifstream aIn(thePath, std::ios::in | std::ios::binary);
  if (!aIn.is_open()) return aLines;
  std::string aLine;
  while (std::getline(aIn, aLine)) {
    if (aLine.size() > 1999999) break;
    if (theTrim) {
      size_t b = aLine.find_first_not_of(" \t");
      if (b == std::string::npos) {
        aLine.clear();
      } else {
        size_t e = aLine.find_last_not_of(" \t");
        aLine = aLine.substr(b, e - b + 1);
      }
    }
    if (!aLine.empty() && aLine[0] == '#') break;
    size_t aCr = aLine.find('\r');
    if (aCr != std::string::npos) aLine.resize(aCr);
    aLines.push_back(aLine);
  }
  errno = 0;
  return aLines;
}

// Copies theSource over theTarget (made writable and deleted first); false
// on any failure. Never raises.
inline bool copyFile(const std::string& theSource, const std::string& theTarget) {
  int aIn = ::open(theSource.c_str(), O_RDONLY | O_CLOEXEC);
  if (aIn < 0) return false;
  deleteFile(theTarget);
  int aOut = ::open(theTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (aOut < 0) {
    ::close(aIn);
    return false;
  }
  bool aOk = true;
  char aBuffer[65536];
  off_t aOffset = 0;
  for (;;) {
    ssize_t n = ::read(aIn, aBuffer, sizeof aBuffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      aOk = false;
      break;
    }
    if (n == 0) break;
    if (!pwriteAll(aOut, std::string_view(aBuffer, static_cast<size_t>(n)), aOffset)) {
      aOk = false;
      break;
    }
    aOffset += n;
  }
  ::close(aIn);
  if (::close(aOut) != 0) aOk = false;
  return aOk;
}

// The current local time broken down.
inline std::tm localNow() {
  std::time_t aNow = std::time(nullptr);
  std::tm aTm {};
  localtime_r(&aNow, &aTm);
  return aTm;
}

}  // namespace NORV_LOG_PRIVATE
