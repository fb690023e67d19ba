// File, path and string helpers used by every part of the program.
//
// No-file names: a null text, the empty text and the text "NotOK" (exactly
// these five characters) all mean "no file". Every routine below that takes
// a path treats them so: existence tests say no, copies do nothing, long-path
// forms are empty. The const char* overloads exist so that a null text keeps
// that meaning; they behave like the empty text.
//
// On this platform the long-path form of a path is the path itself and '/'
// is the directory separator.
#pragma once

#include <sys/types.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/orv_log.h"

// Longest path the program builds (in characters); longer paths are handled
// but are outside what the data files promise.
constexpr std::size_t ORV_MAX_PATH_LENGTH = 1560;
// Lines of text files hold at most this many characters; a longer line ends
// the reading.
constexpr std::size_t ORV_MAX_TEXT_LINE = 1999999;
// fdfSplitList takes at most this many tokens.
constexpr std::size_t ORV_MAX_LIST_TOKENS = 100000;
// fdfSplitPathComponents takes at most this many components.
constexpr std::size_t ORV_MAX_PATH_COMPONENTS = 50;

// True for a null text, the empty text and "NotOK".
bool fdfIsNoFileName(const char* thePath);
bool fdfIsNoFileName(const std::string& thePath);

// Long-path form: the path unchanged; empty for a no-file name.
std::string fdfLongPathString(const std::string& thePath);
inline std::string fdfLongPathString(const char* thePath) {
  return fdfLongPathString(std::string(thePath ? thePath : ""));
}
// Replaces the path by its long-path form.
void fdfNormalizeLongPath(std::string& thePath);
// True when the path has 260 or more characters or carries the "//?/"
// prefix; false for a no-file name.
bool fdfIsLongPath(const std::string& thePath);
inline bool fdfIsLongPath(const char* thePath) { return fdfIsLongPath(std::string(thePath ? thePath : "")); }
// fopen under the long-path form; a no-file name opens nothing (null).
FILE* fdfOpenFileLongPath(const std::string& thePath, const char* theMode);

// True when the file can be read or the path is an existing directory;
// false for a no-file name. Tested with stat and access, never by opening
// (opening a FIFO without a writer would wait forever). errno is 0
// afterwards.
bool fdfFileExists(const std::string& thePath);
inline bool fdfFileExists(const char* thePath) { return fdfFileExists(std::string(thePath ? thePath : "")); }
// What a path expected to name a regular file names: nothing (or a
// no-file name), something that is not a regular file (a directory, a FIFO,
// a device), a regular file that this process cannot read, or a readable
// regular file. Never blocks.
enum class EOrvFileState { MISSING, NOT_A_FILE, UNREADABLE, READABLE };
EOrvFileState fdfRegularFileState(const std::string& thePath);
// Opens a regular file for reading without ever waiting on the path: the
// open itself does not block (O_NONBLOCK), and anything that is not a regular
// file is refused (-1, errno set). The descriptor returned is in blocking
// mode again; the caller closes it.
int fdfOpenRegularFile(const std::string& thePath);
// Opens a file to write with theFlags (O_WRONLY or O_RDWR, O_CREAT, O_TRUNC;
// theMode for a file O_CREAT makes) without ever waiting on the path: a FIFO
// is refused (-1, errno set), and with theRegularOnly anything else that is
// not a regular file too; otherwise a device is opened as a file is. The
// descriptor is close-on-exec and in blocking mode; the caller closes it.
int fdfOpenFileWithoutWaiting(const std::string& thePath, int theFlags, mode_t theMode, bool theRegularOnly = false);
// The same as a C stream ("rb"), or null.
FILE* fdfOpenRegularFileStream(const std::string& thePath);
// Opens a file that the run makes afresh, as fdfOpenFileWithoutWaiting does,
// but never through a symbolic link: a link standing at the path is removed
// first, as a link (what it points to keeps its mode and its bytes), and the
// file opened or created is the one at the path itself.
int fdfOpenFileInPlaceOfLink(const std::string& thePath, int theFlags, mode_t theMode, bool theRegularOnly = false);
// Writes the whole of theData at the descriptor's position (looping on short
// writes) and closes the descriptor; true when both succeeded, else false
// with errno of the first failure.
bool fdfWriteAndClose(int theFd, std::string_view theData);
// Opens a file to write as a C stream, created when missing and appended to
// with theAppend ("ab"), emptied first otherwise ("wb"), without ever waiting
// on the path (fdfOpenFileWithoutWaiting: a FIFO is refused, a device opens
// as a file does); null, errno set, when it cannot be opened.
FILE* fdfOpenOutputStream(const std::string& thePath, bool theAppend);
// Every line of a regular file, whole (no length limit), without its line
// feed and a carriage return before it; false (and no line) when the path
// is not a readable regular file (opened as fdfOpenRegularFile does).
bool fdfReadWholeLines(const std::string& thePath, std::vector<std::string>& theLines);

// Like fdfFileExists, and a name ending "_hdr" (any case) also exists when
// the name with ".sml" in place of "_hdr" exists.
bool fdfHeaderFileExists(const std::string& thePath);
inline bool fdfHeaderFileExists(const char* thePath) {
  return fdfHeaderFileExists(std::string(thePath ? thePath : ""));
}
// The name with ".sml" appended when it has no description ending ("_hdr",
// ".sml", "_par", "_map", "_orb_hdr") and that file exists; otherwise the
// name itself.
std::string fdfGetHeaderFileName(const std::string& theName);

// Makes the file writable and deletes it; true when deleted. Only a regular
// file standing at the path itself is made writable: a symbolic link there is
// deleted as a link, and what it points to keeps its mode and its bytes.
bool fdfDeleteFile(const std::string& thePath);
inline bool fdfDeleteFile(const char* thePath) { return fdfDeleteFile(std::string(thePath ? thePath : "")); }
// Deletes the file; with theCompanions also its description files (the name
// followed by ".sml" and by "_hdr"). True when the file itself was deleted.
bool fdfDeleteFileAndCompanions(const std::string& thePath, bool theCompanions);

namespace NORV_UTILITY {
// Waits for a file just written to be readable: up to 10 attempts, 100 ms
// apart; true once opened. All attempts failing raises 40001.
bool forvFilesync(const std::string& thePath);
}  // namespace NORV_UTILITY

// Copies source onto target (target overwritten, with the source's
// permissions); false for a no-file name or a failed copy. Only a regular file
// is copied over a regular file; a symbolic link at the target is replaced,
// as a link, by the copy.
bool fdfCopyFile(const std::string& theSource, const std::string& theTarget);
// Copies an existing source over the target (a read-only target is
// replaced); a failed copy raises 40003; a missing source raises 40002 when
// theRequired is set and does nothing otherwise.
void localCopyFile(const std::string& theSource, const std::string& theTarget, bool theRequired);
// Copies a raster description: the source itself when it exists, otherwise
// the ".sml" forms of both names (a trailing "_hdr" removed), required.
void fdfCopyHeaderFile(const std::string& theSource, const std::string& theTarget);

// The components of a path between its '/' separators (empty pieces
// skipped, at most 50); a path ending with '/' gets one more, empty,
// component; a path without '/' has none.
std::vector<std::string> fdfSplitPathComponents(const std::string& thePath);
// Drive (first component, "/" for an absolute path, "//" for a "//server"
// path), directory (with its trailing '/'), name (last component, whole)
// and extension (from the last '.' of the name, with the '.').
void fdfSplitPath(const std::string& thePath, std::string& theDrive, std::string& theDir, std::string& theName,
                  std::string& theExt);
// Creates every missing directory of the path; true when the full path is
// then an existing directory.
bool fdfCreateDirectoryTree(const std::string& thePath);
inline bool fdfCreateDirectoryTree(const char* thePath) {
  return thePath != nullptr && fdfCreateDirectoryTree(std::string(thePath));
}

namespace NORV_UTILITY {

// A file name taken apart.
class CFileInfo {
 public:
  // Fills the record from thePath. With theCheckReadable, a file that cannot
  // be read raises 40002; with theCreateDirectory, the directory is created
  // when missing and a directory that cannot be created raises 40002. False
  // (and no check) for a path without directory.
  bool init(const std::string& thePath, bool theCheckReadable, bool theCreateDirectory);
  // Clears the record; it can be filled again afterwards.
  void destroy();

  std::string mFullPath;   // long-path form of the path
  std::string mName;       // last component without its extension
  std::string mExtension;  // from the last '.' of the last component, with the '.'
  std::string mDirectory;  // up to and including the last '/'
  bool mUsable = false;    // result of the readability / existence test
};

// The lines of a text file (see fdfReadLines), trimmed with theTrim; a path
// that does not exist is sought by its name in ORVANTA_WORKING_DIR (120000
// when that entry is missing). Empty when no file is found.
std::vector<std::string> fdfGetListStrings(const std::string& thePath, bool theTrim);

}  // namespace NORV_UTILITY

// Replaces theLines by the lines of the file: each cut at its first carriage
// return; a line beginning with '#' or longer than ORV_MAX_TEXT_LINE ends the
// reading. Returns the number of lines (0 for a missing file).
int fdfReadLines(const std::string& thePath, std::vector<std::string>& theLines);

// Tokens of a text separated by '|', ',', tab, line feed and carriage return
// (empty tokens skipped, at most 100,000).
std::vector<std::string> fdfSplitList(const char* theText);
inline std::vector<std::string> fdfSplitList(const std::string& theText) { return fdfSplitList(theText.c_str()); }
// The text without leading and trailing blanks and tabs; empty for a null,
// empty or all-blank text.
std::string fdfTrimBlanks(const char* theText);
inline std::string fdfTrimBlanks(const std::string& theText) { return fdfTrimBlanks(theText.c_str()); }
// Case-insensitive comparison (<0, 0, >0); a null text sorts before any text
// and two nulls are equal.
int fdfStrICmp(const char* theA, const char* theB);
// theA followed by theB (empty when theA is null). A carriage return in theA
// becomes a line feed that ends theA; a carriage return from theB ends the
// text.
std::string fdfNewStringConcat(const char* theA, const char* theB);
// theA followed by theB; empty when theA is null.
std::string fdfStringAppendFree(const char* theA, const char* theB);
// True when theText ends with theSuffix, letters compared in any case.
bool fdfEndsWithNoCase(const std::string& theText, std::string_view theSuffix);
// The text without theSuffix when it ends with it (any letter case);
// otherwise the text unchanged.
std::string fdfStripSuffix(const std::string& theText, const std::string& theSuffix);
// The name a file goes by: the last component of thePath (after its last
// '/'), without its extension (from its last '.') unless theKeepExtension,
// then without theSuffix as fdfStripSuffix removes it.
std::string fdfNameFromPath(const std::string& thePath, bool theKeepExtension = false,
                            const std::string& theSuffix = std::string());
// theName without a trailing "_hdr" and then without a trailing ".sml" (any
// letter case); an ending comes off only a name longer than that ending.
std::string fdfStripDescriptionEndings(const std::string& theName);
// printf-style formatting into a new text of its exact length.
std::string fdfNewFormattedString(const char* theFormat, ...) ORV_PRINTF_LIKE(1, 2);
