/*
 * Gathers file and string helpers: recognising no-file names, checking existence and file kind,
 * opening without waiting, copying, deleting, splitting paths, building directory trees and
 * reading text lines. Most path helpers first pass the path through fdfIsNoFileName and
 * fdfLongPathString, so a null, empty or "NotOK" path is refused before any system call. Several
 * helpers handle errno on purpose: existence checks clear it, fdfRegularFileState restores it, and
 * the delete and copy helpers keep the errno of the step that failed. Some failures go through
 * fdfRaise; the others come back as false, null, -1 or an empty list.
 */
#include "runtime/orv_core_generic_utility.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/platform_files.h"
#include "runtime/orv_clock.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log_private.h"
#include "runtime/orv_utility_global_vars.h"

namespace fs = std::filesystem;

namespace {

// The name that stands for no file, alongside null and empty; fdfIsNoFileName accepts all three.
constexpr const char* CORV_NO_FILE = "NotOK";
// Prefix that marks a path already in long-path form.
constexpr const char* CORV_LONG_PATH_PREFIX = "//?/";
// In fdfIsLongPath, a path of this many characters or more counts as long whatever its prefix.
constexpr std::size_t CORV_LONG_PATH_LENGTH = 260;
// forvFilesync tries ten opens with 100 ms between them: nine waits, so at most 900 ms of sleeping
// in all.
constexpr int CORV_SYNC_ATTEMPTS = 10;
constexpr long CORV_SYNC_WAIT_MS = 100;

// An ending counts only for a name longer than the ending itself (a name of
// four characters or fewer never ends with "_hdr").
bool flocal_has_ending(const std::string& theText, const char* theSuffix) {
  // The match ignores case, so "FILE_HDR" also ends with "_hdr".
  return theText.size() > std::strlen(theSuffix) && fdfEndsWithNoCase(theText, theSuffix);
}

// Adds the owner's write permission to the regular file standing at the
// path itself before it is deleted. A symbolic link there is deleted as a
// link: what it points to is not the run's and keeps its mode. A missing
// file, a folder or a device is left as it is.
void flocal_make_writable(const std::string& thePath) {
  // errno is saved and restored, so the mode change leaves the caller's errno as it was.
  const int aErrno = errno;
  fdfChangeModeOfFileAtPath(thePath.c_str(), 07777, S_IWUSR);
  errno = aErrno;
}

// stat follows symbolic links, so a link to a folder counts as a folder. An empty path is false
// without a system call.
bool flocal_is_directory(const std::string& thePath) {
  if (thePath.empty()) return false;
  struct stat aStat {};
  return ::stat(thePath.c_str(), &aStat) == 0 && S_ISDIR(aStat.st_mode);
}

// Reads a text file line by line without ever holding more than one line
// of ORV_MAX_TEXT_LINE characters (plus one block) in memory.
class CLineReader {
 public:
  // The reader only borrows the stream and never closes it; flocal_read_lines does that.
  explicit CLineReader(FILE* theFile) : mFile(theFile) {}

  // LINE means a line was read. TOO_LONG means the line went past ORV_MAX_TEXT_LINE, and the rest
  // of it stays unread in the block. END means nothing was left.
  enum Result { LINE, TOO_LONG, END };

  // The next line without its line feed.
  Result next(std::string& theLine) {
    theLine.clear();
    bool aAny = false;
    for (;;) {
      // Refills the block when it is used up. A last line without a line feed still comes back as
      // LINE, and the next call then gets END; an empty file gives END at once.
      if (mPos == mLen) {
        mLen = std::fread(mBlock, 1, sizeof mBlock, mFile);
        mPos = 0;
        if (mLen == 0) return aAny ? LINE : END;
      }
      aAny = true;
      const char* aStart = mBlock + mPos;
      // The search covers only the unread part of the block. A line can span several blocks, and
      // each pass appends the piece up to the feed or up to the end of the block.
      const void* aFeed = std::memchr(aStart, '\n', mLen - mPos);
      const std::size_t aTake = aFeed ? static_cast<std::size_t>(static_cast<const char*>(aFeed) - aStart) : mLen - mPos;
      // With limit L, a piece that would bring the line to L+1 characters is refused, unless that
      // extra character is the CR just before the feed.
      if (theLine.size() + aTake > ORV_MAX_TEXT_LINE) {
        // The carriage return of a CR LF ending is not part of the line: a
        // line of the longest length still reads when it ends with CR LF.
        const bool aOnlyTheCr =
            aFeed != nullptr && theLine.size() + aTake == ORV_MAX_TEXT_LINE + 1 && aStart[aTake - 1] == '\r';
        if (!aOnlyTheCr) return TOO_LONG;
      }
      theLine.append(aStart, aTake);
      mPos += aTake;
      if (aFeed) {
        // Steps over the feed, so the next call starts on the following line.
        ++mPos;  // the line feed
        return LINE;
      }
    }
  }

 private:
  FILE* mFile;
  // A 64 KiB read buffer makes the object large; flocal_read_lines allocates it with make_unique.
  char mBlock[65536];
  std::size_t mPos = 0;
  std::size_t mLen = 0;
};

// The lines of an existing file as the readers return them.
void flocal_read_lines(const std::string& thePath, bool theTrim, std::vector<std::string>& theLines) {
  // Only a regular file opens, so a folder or a device gives no lines. A failed open leaves
  // theLines as it was.
  FILE* aFile = fdfOpenRegularFileStream(thePath);
  if (aFile == nullptr) return;
  auto aReader = std::make_unique<CLineReader>(aFile);
  std::string aLine;
  // Stops at the end of the file or at the first overlong line, and keeps the lines read so far.
  while (aReader->next(aLine) == CLineReader::LINE) {
    // Cut at the first carriage return before trimming, so that a line of a
    // file with CR LF endings reads like the same line with LF alone.
    const std::size_t aCr = aLine.find('\r');
    // Everything after the first CR is dropped, not only a trailing one: "a\rb" becomes "a".
    if (aCr != std::string::npos) aLine.resize(aCr);
    if (theTrim) aLine = fdfTrimBlanks(aLine.c_str());
    // A line that starts with '#' ends the reading, and neither it nor any later line is kept.
    // Without theTrim, "  #x" does not count as such a line.
    if (!aLine.empty() && aLine[0] == '#') break;
    theLines.push_back(aLine);
  }
  std::fclose(aFile);
}

}  // namespace

// ---------------------------------------------------------------------------
// No-file names and long-path forms

bool fdfIsNoFileName(const char* thePath) {
  return thePath == nullptr || thePath[0] == '\0' || std::strcmp(thePath, CORV_NO_FILE) == 0;
}

bool fdfIsNoFileName(const std::string& thePath) { return thePath.empty() || thePath == CORV_NO_FILE; }

std::string fdfLongPathString(const std::string& thePath) {
  // Maps the no-file names to an empty string; any other path comes back unchanged.
  if (fdfIsNoFileName(thePath)) return std::string();
  return thePath;
}

void fdfNormalizeLongPath(std::string& thePath) { thePath = fdfLongPathString(thePath); }

bool fdfIsLongPath(const std::string& thePath) {
  if (fdfIsNoFileName(thePath)) return false;
  // True for a path of 260 characters or more, or when "//?/" appears anywhere in it.
  return thePath.size() >= CORV_LONG_PATH_LENGTH || thePath.find(CORV_LONG_PATH_PREFIX) != std::string::npos;
}

FILE* fdfOpenFileLongPath(const std::string& thePath, const char* theMode) {
  // A null mode or a no-file name gives null without calling fopen.
  if (theMode == nullptr || fdfIsNoFileName(thePath)) return nullptr;
  return std::fopen(fdfLongPathString(thePath).c_str(), theMode);
}

// ---------------------------------------------------------------------------
// Existence

bool fdfFileExists(const std::string& thePath) {
  // A no-file name also clears errno, as the other return of this function does.
  if (fdfIsNoFileName(thePath)) {
    errno = 0;
    return false;
  }
  const std::string aPath = fdfLongPathString(thePath);
  struct stat aStat {};
  const bool aExists =
      ::stat(aPath.c_str(), &aStat) == 0 && (S_ISDIR(aStat.st_mode) || ::access(aPath.c_str(), R_OK) == 0);
  // errno is cleared, whatever stat or access left in it.
  errno = 0;
  return aExists;
}

EOrvFileState fdfRegularFileState(const std::string& thePath) {
  // Unlike fdfFileExists, this function restores errno to its value on entry instead of clearing
  // it.
  const int aErrno = errno;
  EOrvFileState aState = EOrvFileState::READABLE;
  struct stat aStat {};
  const std::string aPath = fdfLongPathString(thePath);
  // stat follows links: a link to a readable regular file is READABLE, and a broken link is
  // MISSING.
  if (fdfIsNoFileName(thePath) || ::stat(aPath.c_str(), &aStat) != 0) {
    aState = EOrvFileState::MISSING;
  } else if (!S_ISREG(aStat.st_mode)) {
    aState = EOrvFileState::NOT_A_FILE;
  } else if (::access(aPath.c_str(), R_OK) != 0) {
    aState = EOrvFileState::UNREADABLE;
  }
  errno = aErrno;
  return aState;
}

// The final true asks for regular files only.
int fdfOpenRegularFile(const std::string& thePath) { return fdfOpenFileWithoutWaiting(thePath, O_RDONLY, 0, true); }

int fdfOpenFileWithoutWaiting(const std::string& thePath, int theFlags, mode_t theMode, bool theRegularOnly) {
  // A no-file name fails the way a missing path does: errno is set to ENOENT and -1 is returned.
  if (fdfIsNoFileName(thePath)) {
    errno = ENOENT;
    return -1;
  }
  return fdfOpenPathWithoutWaiting(fdfLongPathString(thePath).c_str(), theFlags, theMode, theRegularOnly);
}

// Unlike flocal_read_lines, this reads every line in full, with no length limit and no stop at
// '#'. Each line loses one trailing LF and then one CR, so "x\r\r\n" becomes "x\r". The result is
// false only when the open fails.
bool fdfReadWholeLines(const std::string& thePath, std::vector<std::string>& theLines) {
  theLines.clear();
  FILE* aFile = fdfOpenRegularFileStream(thePath);
  if (aFile == nullptr) return false;
  char* aBuffer = nullptr;
  size_t aCapacity = 0;
  ssize_t aLength = 0;
  // getline returns -1 both at end of file and on error; either ends the loop, and the function
  // still returns true.
  while ((aLength = ::getline(&aBuffer, &aCapacity, aFile)) >= 0) {
    size_t aEnd = static_cast<size_t>(aLength);
    if (aEnd > 0 && aBuffer[aEnd - 1] == '\n') --aEnd;
    if (aEnd > 0 && aBuffer[aEnd - 1] == '\r') --aEnd;
    theLines.emplace_back(aBuffer, aEnd);
  }
  std::free(aBuffer);
  std::fclose(aFile);
  return true;
}

FILE* fdfOpenRegularFileStream(const std::string& thePath) {
  const int aFd = fdfOpenRegularFile(thePath);
  if (aFd < 0) return nullptr;
  // On success fdopen takes over the descriptor. On failure the descriptor is closed here, so it
  // does not leak.
  FILE* aFile = ::fdopen(aFd, "rb");
  if (aFile == nullptr) ::close(aFd);
  return aFile;
}

int fdfOpenFileInPlaceOfLink(const std::string& thePath, int theFlags, mode_t theMode, bool theRegularOnly) {
  if (fdfIsNoFileName(thePath)) {
    errno = ENOENT;
    return -1;
  }
  // No-file names fail with ENOENT, as in fdfOpenFileWithoutWaiting.
  return fdfOpenPathInPlaceOfLink(fdfLongPathString(thePath).c_str(), theFlags, theMode, theRegularOnly);
}

// theFd is closed whether or not the write succeeded. When the write failed, errno keeps the
// write's error rather than close's.
bool fdfWriteAndClose(int theFd, std::string_view theData) {
  const bool aWritten = NORV_LOG_PRIVATE::writeAll(theFd, theData);
  const int aErrno = errno;
  const bool aClosed = ::close(theFd) == 0;
  if (!aWritten) errno = aErrno;
  return aWritten && aClosed;
}

FILE* fdfOpenOutputStream(const std::string& thePath, bool theAppend) {
  // Creates the file with mode 0666 less the umask. Appending keeps the existing content;
  // otherwise the file is truncated.
  const int aFd = fdfOpenFileWithoutWaiting(thePath, O_WRONLY | O_CREAT | (theAppend ? O_APPEND : O_TRUNC), 0666);
  if (aFd < 0) return nullptr;
  FILE* aFile = ::fdopen(aFd, theAppend ? "ab" : "wb");
  if (aFile == nullptr) ::close(aFd);
  return aFile;
}

bool fdfHeaderFileExists(const std::string& thePath) {
  if (fdfIsNoFileName(thePath)) return false;
  if (fdfFileExists(thePath)) return true;
  // Example: "a_hdr" is missing but "a.sml" exists, so the header counts as present. The bare name
  // "_hdr" is too short to have the ending.
  if (flocal_has_ending(thePath, "_hdr")) return fdfFileExists(thePath.substr(0, thePath.size() - 4) + ".sml");
  return false;
}

std::string fdfGetHeaderFileName(const std::string& theName) {
  if (fdfIsNoFileName(theName)) return theName;
  // A name that already has one of these endings comes back unchanged; otherwise "name.sml" is
  // preferred when it exists. Example: "x" with "x.sml" on disk gives "x.sml", while "x_par" stays
  // "x_par".
  static const char* const CORV_DESCRIPTION_ENDINGS[] = {"_hdr", ".sml", "_par", "_map", "_orb_hdr"};
  for (const char* aEnding : CORV_DESCRIPTION_ENDINGS)
    if (flocal_has_ending(theName, aEnding)) return theName;
  std::string aXml = theName + ".sml";
  if (fdfFileExists(aXml)) return aXml;
  return theName;
}

// ---------------------------------------------------------------------------
// Deleting and waiting

bool fdfDeleteFile(const std::string& thePath) {
  if (fdfIsNoFileName(thePath)) return false;
  const std::string aPath = fdfLongPathString(thePath);
  // The owner's write bit is added before the unlink and stays added even if the unlink then
  // fails.
  flocal_make_writable(aPath);
  return ::unlink(aPath.c_str()) == 0;
}

bool fdfDeleteFileAndCompanions(const std::string& thePath, bool theCompanions) {
  // The result comes from the main file alone. The companions "path.sml" and "path_hdr" are
  // removed when present, and any failure to remove them is ignored.
  const bool aDeleted = fdfDeleteFile(thePath);
  if (theCompanions && !fdfIsNoFileName(thePath)) {
    fdfDeleteFile(thePath + ".sml");
    fdfDeleteFile(thePath + "_hdr");
  }
  return aDeleted;
}

bool NORV_UTILITY::forvFilesync(const std::string& thePath) {
  // Up to ten attempts to open the path as a regular file. A success after the first attempt is
  // traced together with the attempt number.
  for (int aAttempt = 0; aAttempt < CORV_SYNC_ATTEMPTS; ++aAttempt) {
    if (FILE* aFile = fdfOpenRegularFileStream(thePath)) {
      if (aAttempt > 0) {
        fdfTraceLine(ORV_TRACE_VERBOSE, "VT]TRACE file = " + thePath);
        fdfTraceLine(ORV_TRACE_VERBOSE, fdfFormat("VT]TRACE to attempt = %d", aAttempt));
      }
      std::fclose(aFile);
      return true;
    }
    // Something that is not a regular file does not become one by waiting.
    if (fdfRegularFileState(thePath) == EOrvFileState::NOT_A_FILE) break;
    // There is no sleep after the last attempt.
    if (aAttempt + 1 < CORV_SYNC_ATTEMPTS) fdfSleepMilliseconds(CORV_SYNC_WAIT_MS);
  }
  if (fdfGetTraceLevel() >= ORV_TRACE_ERRORS) {
    // Two error blocks with the same head line: the error number, then the
    // file. Each block reaches the trace whole.
    const int aErrno = errno;
    const std::string aHead = fdfFormat("[ORV_LOG][*]%s [%s:%d][errno=%d] \n[ORV_LOG][!] ", ORV_SOURCE_NAME,
                                        "NORV_UTILITY::forvFilesync", __LINE__, aErrno);
    COrvTraceStream& aTrace = fdfGetTraceStream();
    aTrace.writeLine(aHead + fdfFormat("errno = %d", aErrno));
    aTrace.writeLine(aHead + "ERROR in forvFilesync(" + thePath);
    errno = aErrno;
  }
  // Reached when every attempt failed, or when the path is not a regular file.
  fdfRaise(ORV_ERR_FILE_OPEN, "NORV_UTILITY::forvFilesync", thePath);
}

// ---------------------------------------------------------------------------
// Copies

bool fdfCopyFile(const std::string& theSource, const std::string& theTarget) {
  if (fdfIsNoFileName(theSource) || fdfIsNoFileName(theTarget)) return false;
  // Only a regular file is copied, and only over a regular file: anything
  // else that stands at the target (a folder, a device, a FIFO) is refused
  // untouched. A symbolic link at the target is replaced, as a link: what it
  // points to keeps its mode and its bytes.
  const int aIn = fdfOpenFileWithoutWaiting(theSource, O_RDONLY, 0, true);
  if (aIn < 0) return false;
  struct stat aTargetStat {};
  const std::string aTargetPath = fdfLongPathString(theTarget);
  const bool aOtherKind = ::lstat(aTargetPath.c_str(), &aTargetStat) == 0 && !S_ISREG(aTargetStat.st_mode) &&
                          !S_ISLNK(aTargetStat.st_mode);
  // Not emptied yet: a target that is the source itself must keep it.
  const int aOut = aOtherKind ? -1 : fdfOpenFileInPlaceOfLink(theTarget, O_WRONLY | O_CREAT, S_IWUSR, true);
  if (aOut < 0) {
    // A refused target kind, whether found by the lstat check or by fdfIsRefusedKindOfFile on the
    // open's errno, is reported as EINVAL. Other open failures keep their own errno.
    const int aErrno = aOtherKind || fdfIsRefusedKindOfFile(errno) ? EINVAL : errno;
    ::close(aIn);
    errno = aErrno;
    return false;
  }
  struct stat aSource {};
  struct stat aTarget {};
  bool aCopied = ::fstat(aIn, &aSource) == 0 && ::fstat(aOut, &aTarget) == 0;
  // The same device and inode mean source and target are one file, for example through a hard
  // link. The truncation below would then empty the source, so the copy fails with EEXIST.
  if (aCopied && aSource.st_dev == aTarget.st_dev && aSource.st_ino == aTarget.st_ino) {
    errno = EEXIST;
    aCopied = false;
  }
  // The copy takes the source's permissions, whatever the target had.
  aCopied = aCopied && ::ftruncate(aOut, 0) == 0 && ::fchmod(aOut, aSource.st_mode & 07777) == 0;
  // The buffer is allocated only when copying goes ahead: 1 << 16 bytes, or 64 KiB.
  std::vector<char> aBuffer(aCopied ? std::size_t{1} << 16 : 0);
  while (aCopied) {
    const ssize_t n = ::read(aIn, aBuffer.data(), aBuffer.size());
    if (n == 0) break;
    if (n < 0) {
      aCopied = errno == EINTR;  // an interrupted read is read again
    } else {
      aCopied = NORV_LOG_PRIVATE::writeAll(aOut, std::string_view(aBuffer.data(), static_cast<std::size_t>(n)));
    }
  }
  // errno is saved before closing, so a failed read or write keeps its own error rather than
  // close's.
  const int aErrno = errno;
  ::close(aIn);
  // A failed close of the target also makes the copy fail.
  const bool aClosed = ::close(aOut) == 0;
  if (!aCopied) errno = aErrno;
  return aCopied && aClosed;
}

// Copies theSource over theTarget after removing whatever stands at the target. A copy that fails
// is raised with errno's number and text. A missing source is raised only when theRequired is set.
void localCopyFile(const std::string& theSource, const std::string& theTarget, bool theRequired) {
  if (fdfFileExists(theSource)) {
    // A copy of a file onto itself would delete the only copy first; the
    // file is already where it should be.
    std::error_code aSame;
    // With an error code, fs::equivalent does not throw; a missing target gives false, and the
    // copy goes ahead.
    if (!fdfIsNoFileName(theTarget) && fs::equivalent(theSource, theTarget, aSame) && !aSame) return;
    if (!fdfIsNoFileName(theTarget)) {
      // The unlink result is not checked; whatever still stands at the target is left for
      // fdfCopyFile to refuse.
      flocal_make_writable(theTarget);
      ::unlink(theTarget.c_str());
    }
    // errno is cleared, so the code in the message comes from fdfCopyFile and not from an earlier
    // call.
    errno = 0;
    if (fdfCopyFile(theSource, theTarget)) return;

    const int aCode = errno;
    fdfTraceLine(ORV_TRACE_VERBOSE, "VT]Src : " + theSource);
    fdfTraceLine(ORV_TRACE_VERBOSE, "VT]Dest : " + theTarget);
    std::string aMessage = fdfFormat("ERROR CODE %d [%s];    %s", aCode, std::strerror(aCode), theTarget.c_str());
    // Line breaks from the paths become spaces, so the message stays on one line.
    for (char& c : aMessage)
      if (c == '\n' || c == '\r') c = ' ';
    fdfRaise(ORV_ERR_FILE_COPY, "localCopyFile", aMessage);
  }
  if (theRequired) fdfRaise(ORV_ERR_FILE_NOT_READABLE, "localCopyFile", theSource);
}

// When theSource is missing, its ".sml" form is copied instead and must exist. Example: with
// source "a_hdr" missing, "a.sml" is copied to "b.sml" for target "b_hdr"; a name without "_hdr"
// just gets ".sml" appended.
void fdfCopyHeaderFile(const std::string& theSource, const std::string& theTarget) {
  if (fdfFileExists(theSource)) {
    localCopyFile(theSource, theTarget, false);
    return;
  }
  localCopyFile(fdfStripSuffix(theSource, "_hdr") + ".sml", fdfStripSuffix(theTarget, "_hdr") + ".sml", true);
}

// ---------------------------------------------------------------------------
// Paths

std::vector<std::string> fdfSplitPathComponents(const std::string& thePath) {
  std::vector<std::string> aComponents;
  // A path without '/' gives no components, and the callers treat it as a bare name.
  if (thePath.find('/') == std::string::npos) return aComponents;

  std::vector<std::string> aPieces;
  std::size_t aStart = 0;
  // Empty pieces from leading or doubled slashes are skipped: "/a//b" gives the pieces "a" and
  // "b".
  while (aStart <= thePath.size()) {
    std::size_t aEnd = thePath.find('/', aStart);
    if (aEnd == std::string::npos) aEnd = thePath.size();
    if (aEnd > aStart) aPieces.push_back(thePath.substr(aStart, aEnd - aStart));
    aStart = aEnd + 1;
  }

  std::size_t aFirst = 0;
  bool aPrefixed = false;
  // Example: "//?/C:/x" gives the pieces "?", "C:" and "x", and the components become "//?/C:" and
  // "x".
  if (thePath.compare(0, 4, CORV_LONG_PATH_PREFIX) == 0) {
    // The long-path prefix stays on the component that follows it.
    for (std::size_t i = 0; i < aPieces.size(); ++i) {
      if (aPieces[i][0] == '?') {
        aFirst = i + 1;
        aPrefixed = aFirst < aPieces.size();
        break;
      }
    }
  }
  // At most ORV_MAX_PATH_COMPONENTS components are kept; later pieces are dropped.
  for (std::size_t i = aFirst; i < aPieces.size() && aComponents.size() < ORV_MAX_PATH_COMPONENTS; ++i) {
    if (aPrefixed && i == aFirst)
      aComponents.push_back(CORV_LONG_PATH_PREFIX + aPieces[i]);
    else
      aComponents.push_back(aPieces[i]);
  }
  // A trailing '/' adds an empty last component. fdfCreateDirectoryTree skips it, and fdfSplitPath
  // returns it as an empty name.
  if (thePath.back() == '/') aComponents.emplace_back();
  return aComponents;
}

void fdfSplitPath(const std::string& thePath, std::string& theDrive, std::string& theDir, std::string& theName,
                  std::string& theExt) {
  // Example: "/data/in/a.tif" gives drive "/", dir "/data/in/", name "a.tif" and ext ".tif". A
  // relative "d/a.tif" gives drive "d" and dir "d/". A name without '/' comes back whole, with the
  // other parts empty.
  const std::vector<std::string> aComponents = fdfSplitPathComponents(thePath);
  theDrive.clear();
  theDir.clear();
  theExt.clear();
  if (aComponents.empty()) {
    theName = thePath;
  } else {
    const std::string& aFirst = aComponents.front();
    // A path starting with "//" but not "//?" is a server path, and its drive is "//".
    const bool aServer = thePath.compare(0, 2, "//") == 0 && thePath.compare(0, 3, "//?") != 0;
    const bool aRooted = !thePath.empty() && thePath[0] == '/';
    std::string aRoot;  // what stands before the first component
    if (aServer) {
      theDrive = "//";
      aRoot = "//";
    } else if (aRooted) {
      theDrive = "/";
      // A long-path first component already starts with '/', so no second root is put in front of
      // it.
      aRoot = aFirst[0] == '/' ? "" : "/";
    } else {
      theDrive = aFirst;
    }
    if (aComponents.size() == 1) {
      // A file right under the root: the directory is the root alone.
      theDir = aRoot.empty() ? "/" : aRoot;
    } else {
      theDir = aRoot + aFirst + "/";
      for (std::size_t i = 1; i + 1 < aComponents.size(); ++i) theDir += aComponents[i] + "/";
    }
    theName = aComponents.back();
    const std::size_t aDot = theName.rfind('.');
    // The extension keeps its dot and starts at the last dot: "a.b.tif" gives ".tif". theName
    // keeps the extension too.
    if (aDot != std::string::npos) theExt = theName.substr(aDot);
  }

  if (fdfGetTraceLevel() >= ORV_TRACE_DEBUG) {
    fdfTraceLine(ORV_TRACE_DEBUG, "VVT]\n\nPath = " + thePath);
    fdfTraceLine(ORV_TRACE_DEBUG, "VVT]theDrive = " + theDrive);
    fdfTraceLine(ORV_TRACE_DEBUG, "VVT]theDir = " + theDir);
    fdfTraceLine(ORV_TRACE_DEBUG, "VVT]theExt = " + theExt);
    fdfTraceLine(ORV_TRACE_DEBUG, "VVT]theName = " + theName + "\n");
  }
}

bool fdfCreateDirectoryTree(const std::string& thePath) {
  // A path of two or three characters with ':' second, such as "C:" or "C:/", is taken as already
  // existing.
  if (thePath.size() <= 3 && thePath.size() >= 2 && thePath[1] == ':') return true;
  const std::vector<std::string> aComponents = fdfSplitPathComponents(thePath);
  if (aComponents.empty()) {
    fdfTraceLine(ORV_TRACE_ACTIVE, "Cannot create the dir = " + thePath);
    return false;
  }

  // In a server path, the first component is the host and is never created.
  const bool aServer = thePath.compare(0, 2, "//") == 0 && thePath.compare(0, 3, "//?") != 0;
  const bool aRooted = !thePath.empty() && thePath[0] == '/';
  std::string aPartial;
  if (aServer)
    aPartial = "//";
  else if (aRooted && aComponents.front()[0] != '/')
    aPartial = "/";

  for (std::size_t i = 0; i < aComponents.size(); ++i) {
    if (aComponents[i].empty()) continue;  // the trailing separator
    aPartial += aComponents[i];
    const bool aIsServer = aServer && i == 0;
    // The last real component is the final one, or the one before an empty trailing component.
    // Only a mkdir failure there ends the function; earlier failures are passed over, and the loop
    // goes on.
    const bool aIsLast = i + 1 == aComponents.size() || (i + 2 == aComponents.size() && aComponents.back().empty());
    if (!aIsServer && !flocal_is_directory(aPartial)) {
      const std::string aLong = fdfLongPathString(aPartial);
      const int aResult = ::mkdir(aLong.c_str(), 0777);
      const int aErrno = errno;
      if (aResult == 0) flocal_make_writable(aLong);
      // EEXIST is not a failure, because the folder may have appeared between the check and the
      // mkdir.
      if (aResult != 0 && aIsLast && aErrno != EEXIST) {
        fdfTraceLine(ORV_TRACE_ACTIVE, "Cannot create the part = " + aPartial);
        fdfTraceLine(ORV_TRACE_ACTIVE, "Cannot create the dir = " + thePath);
        fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("Error Code = %d", aErrno));
        return false;
      }
    }
    aPartial += '/';
  }
  // A final check decides the result, so true means the full path is now a folder, links followed.
  return flocal_is_directory(fdfLongPathString(thePath));
}

// ---------------------------------------------------------------------------
// File-name record

bool NORV_UTILITY::CFileInfo::init(const std::string& thePath, bool theCheckReadable, bool theCreateDirectory) {
  // Returns false for a bare name without '/' or for a path with no directory part; otherwise it
  // returns true once its checks pass, and raises when they fail.
  const char* const aFunction = "NORV_UTILITY::CFileInfo::init";
  // destroy runs first, so nothing from an earlier path survives.
  destroy();  // nothing of an earlier path survives
  mFullPath = fdfLongPathString(thePath);
  if (thePath.find('/') == std::string::npos) {
    // Name and extension come from the path as given (for "NotOK" the full
    // path is empty but the name is still "NotOK").
    const std::size_t aDot = thePath.rfind('.');
    mExtension = aDot == std::string::npos ? std::string() : thePath.substr(aDot);
    // Example: "img.tif" gives name "img", extension ".tif" and no directory.
    mName = thePath.substr(0, thePath.size() - mExtension.size());
    mDirectory.clear();
    return false;
  }

  std::string aDrive;
  std::string aDir;
  std::string aLast;
  fdfSplitPath(mFullPath, aDrive, aDir, aLast, mExtension);
  // Example: "/d/img.tif" gives directory "/d/", name "img" and extension ".tif".
  mName = aLast.substr(0, aLast.size() - mExtension.size());
  if (aDir.empty()) return false;
  mDirectory = aDir;

  // With theCheckReadable, the full path must be readable or the call raises. With neither flag,
  // the record is usable at once. With theCreateDirectory, the folder is created if needed.
  if (theCheckReadable) {
    mUsable = ::access(mFullPath.c_str(), R_OK) == 0;
    if (!mUsable) fdfRaise(ORV_ERR_FILE_NOT_READABLE, aFunction, thePath);
  } else if (!theCreateDirectory) {
    mUsable = true;
    return true;
  }
  if (theCreateDirectory) {
    bool aExists = flocal_is_directory(mDirectory);
    // Up to three attempts at building the tree. mUsable only tells whether the folder exists at
    // the end.
    for (int aAttempt = 0; !aExists && aAttempt < 3; ++aAttempt) {
      fdfCreateDirectoryTree(mDirectory);
      aExists = flocal_is_directory(mDirectory);
    }
    mUsable = aExists;
    if (!aExists) fdfRaise(ORV_ERR_FILE_NOT_READABLE, aFunction, mDirectory);
  }
  return true;
}

void NORV_UTILITY::CFileInfo::destroy() {
  mFullPath.clear();
  mName.clear();
  mExtension.clear();
  mDirectory.clear();
  mUsable = false;
}

// ---------------------------------------------------------------------------
// Text files

std::vector<std::string> NORV_UTILITY::fdfGetListStrings(const std::string& thePath, bool theTrim) {
  std::vector<std::string> aLines;
  if (fdfIsNoFileName(thePath)) return aLines;
  std::string aPath = thePath;
  // When the path is missing, the same file name with its extension is looked for in
  // ORVANTA_WORKING_DIR, and the folder part of thePath is dropped. Example: working dir "/w" and
  // "x/list.txt" give "/w/list.txt".
  if (!fdfFileExists(aPath)) {
    std::string aDrive;
    std::string aDir;
    std::string aName;
    std::string aExt;
    fdfSplitPath(thePath, aDrive, aDir, aName, aExt);
    std::string aWorkingDir;
    // A nonzero return from fdfGetEnvironmentValue is raised as a configuration error. An empty
    // value leaves only the name, which is then looked up relative to the current folder.
    if (fdfGetEnvironmentValue(aWorkingDir, "ORVANTA_WORKING_DIR") != 0)
      fdfRaise(ORV_ERR_CONFIGURATION, "NORV_UTILITY::fdfGetListStrings", "ORVANTA_WORKING_DIR");
    if (!aWorkingDir.empty() && aWorkingDir.back() != '/') aWorkingDir += '/';
    aPath = aWorkingDir + aName;
    if (!fdfFileExists(aPath)) {
      fdfDebugPrintf("errno=%d\n", errno);
      fdfDebugPrintf("NOT FOUND =%s\n", aPath.c_str());
      // errno is cleared on each return that follows a lookup.
      errno = 0;
      return aLines;
    }
  }
  flocal_read_lines(aPath, theTrim, aLines);
  errno = 0;
  return aLines;
}

// Reads untrimmed lines up to the first line starting with '#', and returns their count; a missing
// file gives 0.
int fdfReadLines(const std::string& thePath, std::vector<std::string>& theLines) {
  theLines.clear();
  if (fdfFileExists(thePath)) flocal_read_lines(thePath, false, theLines);
  errno = 0;
  return static_cast<int>(theLines.size());
}

// ---------------------------------------------------------------------------
// Strings

std::vector<std::string> fdfSplitList(const char* theText) {
  std::vector<std::string> aTokens;
  if (theText == nullptr) return aTokens;
  const char* aCursor = theText;
  while (*aCursor != '\0' && aTokens.size() < ORV_MAX_LIST_TOKENS) {
    // The separators are '|', ',', tab, LF and CR. Empty tokens are dropped and no token is
    // trimmed: "a,,b| c" gives "a", "b" and " c". At most ORV_MAX_LIST_TOKENS tokens are kept.
    const std::size_t aLen = std::strcspn(aCursor, "|,\t\n\r");
    if (aLen > 0) aTokens.emplace_back(aCursor, aLen);
    aCursor += aLen;
    if (*aCursor != '\0') ++aCursor;
  }
  return aTokens;
}

std::string fdfTrimBlanks(const char* theText) {
  if (theText == nullptr) return std::string();
  const std::string_view aText(theText);
  // Only blanks and tabs are trimmed; CR and LF stay. Example: " a b\t" becomes "a b".
  const std::size_t aFirst = aText.find_first_not_of(" \t");
  if (aFirst == std::string_view::npos) return std::string();
  const std::size_t aLast = aText.find_last_not_of(" \t");
  return std::string(aText.substr(aFirst, aLast - aFirst + 1));
}

int fdfStrICmp(const char* theA, const char* theB) {
  // A null string sorts before any string and equals another null.
  if (theA == nullptr) return theB == nullptr ? 0 : -1;
  if (theB == nullptr) return 1;
  return strcasecmp(theA, theB);
}

// From the first CR on, theA is replaced by one LF before theB is appended; then the joined text
// is cut at its first CR. Example: "ab\rx" and "cd" give "ab\ncd", while "ab" and "c\rd" give
// "abc".
std::string fdfNewStringConcat(const char* theA, const char* theB) {
  if (theA == nullptr) return std::string();
  std::string aText(theA);
  const std::size_t aCr = aText.find('\r');
  if (aCr != std::string::npos) {
    aText.resize(aCr);
    aText += '\n';
  }
  if (theB != nullptr) aText += theB;
  const std::size_t aCrB = aText.find('\r');
  if (aCrB != std::string::npos) aText.resize(aCrB);
  return aText;
}

std::string fdfStringAppendFree(const char* theA, const char* theB) {
  // A null theA gives an empty string even when theB is set; a null theB appends nothing.
  if (theA == nullptr) return std::string();
  std::string aText(theA);
  if (theB != nullptr) aText += theB;
  return aText;
}

bool fdfEndsWithNoCase(const std::string& theText, std::string_view theSuffix) {
  if (theText.size() < theSuffix.size()) return false;
  return strncasecmp(theText.c_str() + theText.size() - theSuffix.size(), theSuffix.data(), theSuffix.size()) == 0;
}

std::string fdfStripSuffix(const std::string& theText, const std::string& theSuffix) {
  // The match ignores case: "scene_HDR" without "_hdr" is "scene". An empty suffix changes
  // nothing.
  if (!theSuffix.empty() && fdfEndsWithNoCase(theText, theSuffix))
    return theText.substr(0, theText.size() - theSuffix.size());
  return theText;
}

std::string fdfNameFromPath(const std::string& thePath, bool theKeepExtension, const std::string& theSuffix) {
  // Example: "/d/a.b_hdr.tif" without its extension and without the suffix "_hdr" gives "a.b". The
  // cut is made at the last dot before the suffix is stripped.
  const std::size_t aSlash = thePath.rfind('/');
  std::string aName = aSlash == std::string::npos ? thePath : thePath.substr(aSlash + 1);
  if (!theKeepExtension) {
    const std::size_t aDot = aName.rfind('.');
    if (aDot != std::string::npos) aName.resize(aDot);
  }
  return fdfStripSuffix(aName, theSuffix);
}

std::string fdfStripDescriptionEndings(const std::string& theName) {
  std::string aBase = theName;
  // Strips "_hdr" and then ".sml", each at most once and only from a longer name: "x.sml_hdr"
  // gives "x", while "x_hdr.sml" gives "x_hdr".
  for (const char* aEnding : {"_hdr", ".sml"}) {
    if (flocal_has_ending(aBase, aEnding)) aBase.resize(aBase.size() - std::strlen(aEnding));
  }
  return aBase;
}

std::string fdfNewFormattedString(const char* theFormat, ...) {
  va_list aArgs;
  va_start(aArgs, theFormat);
  // Formats printf-style into a std::string through fdfVFormat.
  std::string aText = fdfVFormat(theFormat, aArgs);
  va_end(aArgs);
  return aText;
}
