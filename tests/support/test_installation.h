// Test helpers shared by every test program: temporary folders, small file
// helpers, and an installation (configuration file, working directory) laid
// out as the calling application lays it out.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A fresh, empty folder below the test temp dir, unique to this process.
std::string makeTempDir(const std::string& theName);
// The name of the running test.
std::string testName();
// A fresh folder named thePrefix followed by the running test's name.
std::string makeTestDir(const std::string& thePrefix);

std::string readFile(const std::string& thePath);
void writeFile(const std::string& thePath, const std::string& theText);
bool exists(const std::string& thePath);
// The lines of a text, without their '\n'; a last line without one counts.
std::vector<std::string> lines(const std::string& theText);
// Every regular file below theDir with its content.
std::map<std::string, std::string> snapshot(const std::string& theDir);

// What a caller may name where the program expects a regular file.
enum class NotAFile { kFifo, kFolder, kDevice };
inline constexpr NotAFile kNotAFileKinds[] = {NotAFile::kFifo, NotAFile::kFolder, NotAFile::kDevice};
const char* nameOf(NotAFile theKind);
// Makes one at thePath, whose folder exists: a FIFO; a folder holding one
// file; a character device node with the numbers of /dev/null where this
// process may make one (root), else a symbolic link to /dev/null. True when
// made.
bool makeNotAFile(NotAFile theKind, const std::string& thePath);
// True when thePath still stands as makeNotAFile left it: of the same kind,
// a folder still holding its file.
bool standsAs(NotAFile theKind, const std::string& thePath);

// What stands at a path, seen without following a symbolic link there: for
// a regular file its bytes, for a folder the names it holds.
struct Standing {
  bool exists = false;
  bool link = false;
  unsigned mode = 0;  // permission bits (07777)
  std::string bytes;

  bool operator==(const Standing&) const = default;
};
Standing standingAt(const std::string& thePath);
// "nothing", or "link " for a link, the mode in octal and the bytes.
std::string describe(const Standing& theStanding);
// How test failures show a Standing (the same text).
void PrintTo(const Standing& theStanding, std::ostream* theOut);

// What a symbolic link may stand for where a run deletes or replaces a file,
// each outside the run: a file that others may read, a read-only one, a
// set-user-ID one without write permission, a folder, and nothing at all.
struct LinkedTarget {
  const char* what;
  bool folder;
  unsigned mode;  // 0: the link points nowhere
};
inline constexpr LinkedTarget kLinkedTargets[] = {
    {"file others may read", false, 0604}, {"read-only file", false, 0444}, {"set-user-ID file", false, 04555},
    {"folder", true, 0555},                 {"nothing", false, 0},
};
// Makes at theTargetPath what theTarget describes (a file holding "not the
// run's", or a folder holding one file, with its mode; nothing for a link
// that points nowhere) and a symbolic link to it at theLink. True when made.
bool makeLinkTo(const LinkedTarget& theTarget, const std::string& theTargetPath, const std::string& theLink);

// The configuration file text from resources/Orvanta_configuration.ini.template,
// cut to theLineCount lines, with line 12 (tracing) replaced by theTracing.
std::string configurationText(const std::string& theWorkDir, const std::string& theInstallDir,
                              int theLineCount = 14, const std::string& theTracing = "ACTIVE");

// An installation below a temp folder: install/ with its configuration file
// and work/. prepareProcess() points this process's environment at it
// (ORVANTA_INIT_DIR, ORVANTA_WORKING_DIR) and clears the variables that
// would change the layout (windir, TEMP, ORVANTA_BATCH_DIR, ...).
class TestInstallation {
 public:
  explicit TestInstallation(const std::string& theName);
  std::string root() const { return mRoot; }
  std::string installDir() const { return mRoot + "/install"; }
  std::string workDir() const { return mRoot + "/work"; }
  std::string workingFile() const { return workDir() + "/Process.working"; }
  void writeConfiguration(int theLineCount = 14, const std::string& theTracing = "ACTIVE") const;
  void prepareProcess() const;

 private:
  std::string mRoot;
};

}  // namespace testsupport
