/*
 * Implements the shared test helpers: fresh temporary folders named after the test and process,
 * whole-file reading and writing, probes of what stands at a path, and an installation whose
 * configuration is built from the resource template. makeNotAFile and standsAs share a marker file
 * inside a folder, so a test can check that a run left that folder as it was. TestInstallation
 * creates install/ and work/ below its root, and OneCommandRun then calls prepareProcess and
 * writeConfiguration so the environment and configuration point at them.
 */
#include "support/test_installation.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testsupport {

std::string makeTempDir(const std::string& theName) {
  // The process id keeps runs of the same test name in different processes apart; anything left
  // under the same name and pid is removed first, so the folder always starts empty.
  const std::string aDir = testing::TempDir() + "pellimor_" + theName + "_" + std::to_string(::getpid());
  fs::remove_all(aDir);
  fs::create_directories(aDir);
  return aDir;
}

std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

std::string makeTestDir(const std::string& thePrefix) { return makeTempDir(thePrefix + testName()); }

std::string readFile(const std::string& thePath) {
  std::ifstream aIn(thePath, std::ios::binary);
  std::ostringstream aText;
  aText << aIn.rdbuf();
  return aText.str();
}

std::vector<std::string> lines(const std::string& theText) {
  std::vector<std::string> aLines;
  std::istringstream aIn(theText);
  for (std::string aLine; std::getline(aIn, aLine);) aLines.push_back(aLine);
  return aLines;
}

void writeFile(const std::string& thePath, const std::string& theText) {
  const fs::path aParent = fs::path(thePath).parent_path();
  if (!aParent.empty()) fs::create_directories(aParent);
  std::ofstream aOut(thePath, std::ios::binary | std::ios::trunc);
  aOut << theText;
}

bool exists(const std::string& thePath) {
  std::error_code aEc;
  // symlink_status does not follow a link, so a dangling symbolic link still counts as existing;
  // the error_code overload gives false instead of throwing.
  return fs::exists(fs::symlink_status(thePath, aEc));
}

const char* nameOf(NotAFile theKind) {
  switch (theKind) {
    case NotAFile::kFifo: return "FIFO";
    case NotAFile::kFolder: return "folder";
    case NotAFile::kDevice: return "device";
  }
  // Reached only for a value outside the enum's three names.
  return "?";
}

namespace {
constexpr const char* kFolderContent = "/held";
}

bool makeNotAFile(NotAFile theKind, const std::string& thePath) {
  switch (theKind) {
    case NotAFile::kFifo: return ::mkfifo(thePath.c_str(), 0644) == 0;
    case NotAFile::kFolder:
      if (::mkdir(thePath.c_str(), 0755) != 0) return false;
      // The marker file lets standsAs tell this folder from one that a run emptied or replaced.
      writeFile(thePath + kFolderContent, "held\n");
      return readFile(thePath + kFolderContent) == "held\n";
    case NotAFile::kDevice:
      // Making a character device needs privilege; when mknod fails, a link to /dev/null is made
      // instead, and standsAs follows it to check the device numbers.
      return ::mknod(thePath.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0 ||
             ::symlink("/dev/null", thePath.c_str()) == 0;
  }
  return false;
}

bool standsAs(NotAFile theKind, const std::string& thePath) {
  struct stat aStat {};
  if (::lstat(thePath.c_str(), &aStat) != 0) return false;
  switch (theKind) {
    case NotAFile::kFifo: return S_ISFIFO(aStat.st_mode);
    case NotAFile::kFolder: return S_ISDIR(aStat.st_mode) && readFile(thePath + kFolderContent) == "held\n";
    case NotAFile::kDevice:
      // For a link, stat follows it so the check sees the device itself; a link that no longer
      // resolves gives false.
      if (S_ISLNK(aStat.st_mode) && ::stat(thePath.c_str(), &aStat) != 0) return false;
      return S_ISCHR(aStat.st_mode) && aStat.st_rdev == ::makedev(1, 3);
  }
  return false;
}

Standing standingAt(const std::string& thePath) {
  Standing aStanding;
  struct stat aStat {};
  // An empty path or a failed lstat leaves the default Standing, with every field false, zero or
  // empty, which describe prints as "nothing".
  if (thePath.empty() || ::lstat(thePath.c_str(), &aStat) != 0) return aStanding;
  aStanding.exists = true;
  aStanding.link = S_ISLNK(aStat.st_mode);
  aStanding.mode = aStat.st_mode & 07777;
  if (S_ISREG(aStat.st_mode)) aStanding.bytes = readFile(thePath);
  if (S_ISDIR(aStat.st_mode)) {
    // Names are joined in the iterator's order, each followed by ';'; for a folder holding only
    // "held" this gives "held;".
    for (const auto& aEntry : fs::directory_iterator(thePath)) aStanding.bytes += aEntry.path().filename().string() + ";";
  }
  return aStanding;
}

std::string describe(const Standing& theStanding) {
  if (!theStanding.exists) return "nothing";
  char aMode[16];
  // For example, mode 0644 of a link holding "x" prints as: link 0644 "x".
  std::snprintf(aMode, sizeof aMode, "%04o", theStanding.mode);
  return std::string(theStanding.link ? "link " : "") + aMode + " \"" + theStanding.bytes + "\"";
}

bool makeLinkTo(const LinkedTarget& theTarget, const std::string& theTargetPath, const std::string& theLink) {
  std::error_code aError;
  if (theTarget.folder) {
    // create_directories returns false when the folder already exists, so a target folder left
    // from an earlier run makes this fail.
    if (!fs::create_directories(theTargetPath, aError)) return false;
    writeFile(theTargetPath + "/inside", "kept");
  } else if (theTarget.mode != 0) {
    writeFile(theTargetPath, "not the run's");
  }
  // The mode is set after the content is written, so a read-only mode such as 0444, or 0555 on a
  // folder, does not block that write.
  if (theTarget.mode != 0 && ::chmod(theTargetPath.c_str(), theTarget.mode) != 0) return false;
  return ::symlink(theTargetPath.c_str(), theLink.c_str()) == 0;
}

void PrintTo(const Standing& theStanding, std::ostream* theOut) { *theOut << describe(theStanding); }

std::map<std::string, std::string> snapshot(const std::string& theDir) {
  std::map<std::string, std::string> aFiles;
  for (auto& aEntry : fs::recursive_directory_iterator(theDir))
    if (aEntry.is_regular_file()) aFiles[aEntry.path().string()] = readFile(aEntry.path().string());
  return aFiles;
}

std::string configurationText(const std::string& theWorkDir, const std::string& theInstallDir, int theLineCount,
                              const std::string& theTracing) {
  std::istringstream aIn(readFile(std::string(PELLIMOR_RESOURCES_DIR) + "/Orvanta_configuration.ini.template"));
  std::ostringstream aOut;
  std::string aLine;
  // Stops after theLineCount lines or at the template's end, whichever comes first; each key is
  // replaced at every place it occurs on the line.
  for (int i = 0; i < theLineCount && std::getline(aIn, aLine); ++i) {
    auto replace = [&](const std::string& theKey, const std::string& theValue) {
      for (size_t p; (p = aLine.find(theKey)) != std::string::npos;) aLine.replace(p, theKey.size(), theValue);
    };
    replace("@RESOURCES_DIR@", PELLIMOR_RESOURCES_DIR);
    replace("@WORKING_DIR@", theWorkDir);
    replace("@INSTALL_DIR@", theInstallDir);
    // Index 11 is the twelfth line, the tracing line, replaced whole after the key substitutions.
    if (i == 11) aLine = theTracing;
    aOut << aLine << '\n';
  }
  return aOut.str();
}

TestInstallation::TestInstallation(const std::string& theName) : mRoot(makeTempDir(theName)) {
  fs::create_directories(installDir());
  fs::create_directories(workDir());
}

void TestInstallation::writeConfiguration(int theLineCount, const std::string& theTracing) const {
  writeFile(installDir() + "/Orvanta_configuration.ini",
            configurationText(workDir(), installDir(), theLineCount, theTracing));
}

void TestInstallation::prepareProcess() const {
  // Clearing these keeps the caller's environment from moving folders away from this layout; the
  // two variables set afterwards point the program at install/ and work/.
  for (const char* aName : {"windir", "TEMP", "ORVANTA_BATCH_DIR", "ORVANTA_WORKING_FILE", "ORVANTA_LOG_DIR",
                            "BELQUIN_CONFIGURATION_FILE_NAME", "ORVANTA_OPENCL_PLATFORMID",
                            "ORVANTA_OPENCL_DEVICEID", "ORVANTA_TRACE_DEBUG_DIR"})
    ::unsetenv(aName);
  ::setenv("ORVANTA_INIT_DIR", installDir().c_str(), 1);
  ::setenv("ORVANTA_WORKING_DIR", workDir().c_str(), 1);
}

}  // namespace testsupport
