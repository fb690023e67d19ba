/*
 * Keeps the program's named settings in a growable list of name/value entries and fills it at
 * start-up, either from the first fourteen lines of a configuration file or from defaults built
 * under an install directory. readConfigurationFile finds the install directory and the file
 * through environment variables. It reads the file's head or falls back to
 * fdfSetDefaultConfiguration, then derives ORVANTA_BATCH_DIR from the working directory and makes
 * sure the working file exists. fdfGetEnvironmentValue, fdfGetEnvironmentString and
 * fdfSetDefaultConfiguration fail (-1, empty text, false) while no list is set.
 */
#include "runtime/orv_enviroment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log_private.h"
#include "runtime/orv_utility_global_vars.h"

// ---------------------------------------------------------------------------
// CEnvironmentList

CEnvironmentList::CEnvironmentList(int theCapacity) : mCapacity(theCapacity) {
  // mCapacity is kept apart from the vector's own capacity and drives the growth in appendRaw.
  mEntries.reserve(static_cast<size_t>(theCapacity));
}

// Only an entry with both a name and a value matches; the first such entry in insertion order
// wins, and a null name finds nothing.
bool CEnvironmentList::find(const char* theName, std::string& theValue) const {
  if (theName == nullptr) return false;
  for (const Entry& e : mEntries) {
    if (e.hasName && e.hasValue && e.name == theName) {
      theValue = e.value;
      return true;
    }
  }
  return false;
}

// A name that is not found, or a null name, gives the empty text, the same as a name whose value
// is empty.
std::string CEnvironmentList::getValue(const char* theName) const {
  std::string aValue;
  find(theName, aValue);
  return aValue;
}

// Overwrites the first valued entry of this name; a null value clears it, which hides the entry
// from find, so a later setValue of that name appends a new entry. A name not found, or a null
// name, is appended.
bool CEnvironmentList::setValue(const char* theValue, const char* theName) {
  if (theName != nullptr) {
    for (Entry& e : mEntries) {
      if (e.hasName && e.hasValue && e.name == theName) {
        e.hasValue = theValue != nullptr;
        e.value = theValue ? theValue : "";
        return true;
      }
    }
  }
  appendRaw(theValue, theName);
  return true;
}

void CEnvironmentList::appendRaw(const char* theValue, const char* theName) {
  // Grows ten at a time: with capacity 20 and 20 entries, the 21st entry raises the capacity to 30
  // and reserves for it.
  if (static_cast<int>(mEntries.size()) == mCapacity) {
    mCapacity += 10;
    mEntries.reserve(static_cast<size_t>(mCapacity));
  }
  Entry e;
  e.hasName = theName != nullptr;
  e.name = theName ? theName : "";
  e.hasValue = theValue != nullptr;
  e.value = theValue ? theValue : "";
  mEntries.push_back(std::move(e));
}

// 0 with theValue set when found; -1 when no list is set or the name has no valued entry, and
// theValue is then left as it was.
int fdfGetEnvironmentValue(std::string& theValue, const char* theName) {
  CEnvironmentList* aList = fdfGetEnvironmentList();
  if (aList == nullptr) return -1;
  return aList->find(theName, theValue) ? 0 : -1;
}

std::string fdfGetEnvironmentString(const char* theName) {
  std::string aValue;
  if (fdfGetEnvironmentValue(aValue, theName) != 0) return {};
  return aValue;
}

bool fdfIsEnvironmentReady() { return fdfGetEnvironmentList() != nullptr; }

// Hands null to fdfSetEnvironmentList; lookups then report -1 until a list is set again.
void fdfFreeEnvironment() { fdfSetEnvironmentList(nullptr); }

// Ends the text with one '/': "/tmp" and "/tmp/" both give "/tmp/"; a one-character text keeps its
// character and gains a '/'.
std::string fdfNormaliseDirectory(const std::string& theDirectory) {
  std::string aDir = theDirectory;
  if (aDir.size() > 1 && aDir.back() == '/') aDir.pop_back();
  aDir.push_back('/');
  return aDir;
}

// ---------------------------------------------------------------------------
// Configuration file

namespace {

const char* flocal_getenv(const char* theName) { return std::getenv(theName); }

// The TEMP-based working directory, created private to the user (0700).
// A directory that is a symbolic link or belongs to another user is not
// used; then, as when the creation fails, TEMP itself serves.
std::string flocal_temp_working_dir(const std::string& theTemp) {
  const std::string aDir = theTemp + "/belquin_work/";
  // The parent tree comes first so that mkdir can succeed; mkdir's result is ignored because an
  // existing directory passes the check below.
  fdfCreateDirectoryTree(theTemp);
  ::mkdir((theTemp + "/belquin_work").c_str(), 0700);
  struct stat aStat;
  const std::string aNoSlash = aDir.substr(0, aDir.size() - 1);
  // lstat rather than stat, so a symbolic link at the path is seen as a link and refused, not
  // followed.
  if (::lstat(aNoSlash.c_str(), &aStat) != 0 || !S_ISDIR(aStat.st_mode) || aStat.st_uid != ::geteuid())
    return theTemp + "/";
  return aDir;
}

// Line rules: (a) "...\X" + line end keeps the backslash; (b) drop the last character.
std::string flocal_cut_line(std::string theLine) {
  // The caller re-adds the line feed, so the final pop_back normally removes it: "/opt/keys/\n"
  // gives "/opt/keys/". When the third-last character is '/' and the second-last is not, two
  // characters go first: "/a/b\n" gives "/a". A line with no line feed loses its last real
  // character.
  const size_t n = theLine.size();
  if (n > 2 && theLine[n - 3] == '/' && theLine[n - 2] != '/') theLine.resize(n - 2);
  if (!theLine.empty()) theLine.pop_back();
  return theLine;
}

// The configuration file's first lines (every byte up to and including its
// fourteenth line feed, or the whole file when it has fewer) into theHead;
// false when it is not a regular file that can be opened for reading.
bool flocal_read_configuration_head(const std::string& thePath, std::string& theHead) {
  // Opened through fdfOpenRegularFileStream so a FIFO or device cannot block here; the read stops
  // at the fourteenth line feed.
  FILE* aFile = fdfOpenRegularFileStream(thePath);
  if (aFile == nullptr) return false;
  theHead.clear();
  int aLineEnds = 0;
  for (int c = std::fgetc(aFile); c != EOF; c = std::fgetc(aFile)) {
    theHead.push_back(static_cast<char>(c));
    if (c == '\n' && ++aLineEnds == 14) break;
  }
  std::fclose(aFile);
  return true;
}

}  // namespace

// Sets every entry the configuration file sets, except its thirteenth line, from theInstallDir
// without a trailing '/': with "/opt/orv", key files become "/opt/orv/auxiliary/key_files/". Both
// description-file entries share one directory.
bool fdfSetDefaultConfiguration(const std::string& theInstallDir, const std::string* theWorkingDir) {
  CEnvironmentList* aList = fdfGetEnvironmentList();
  if (aList == nullptr) return false;
  const std::string& D = theInstallDir;
  auto aux = [&](const char* theSub) { return D + "/auxiliary/" + theSub + "/"; };
  aList->setValue(aux("key_files").c_str(), "ORVANTA_KEY_FILES_DIR");
  aList->setValue(aux("map_files").c_str(), "ORVANTA_MAP_FILES_DIR");
  aList->setValue(aux("description_files").c_str(), "ORVANTA_CEOS_DES_FILES_DIR");
  aList->setValue(aux("xml_parameters_definition").c_str(), "ORVANTA_XML_PARAMETERS_DEF_DIR");
  aList->setValue(aux("description_files").c_str(), "ORVANTA_OTHER_01_DES_FILES_DIR");
  aList->setValue(aux("xml_schema_files").c_str(), "ORVANTA_XML_SCHEMA_DES_FILES_DIR");
  aList->setValue(aux("six_schema").c_str(), "BELQUIN_SIX_SCHEMA_DIR");
  aList->setValue(aux("api_description").c_str(), "BELQUIN_API_DES_DIR");
  aList->setValue(aux("mandatory").c_str(), "ORVANTA_MANDATORY_DIR");
  std::string aWork;
  // The working directory is the caller's if given, else a private directory under TEMP, else the
  // install directory's work folder.
  if (theWorkingDir != nullptr) {
    aWork = fdfNormaliseDirectory(*theWorkingDir);
  } else if (const char* aTemp = flocal_getenv("TEMP")) {
    aWork = flocal_temp_working_dir(aTemp);
  } else {
    aWork = D + "/work/";
  }
  aList->setValue(aWork.c_str(), "ORVANTA_WORKING_DIR");
  aList->setValue((D + "/bin/").c_str(), "ORVANTA_EXE_DIR");
  aList->setValue("LSBF", "ORVANTA_DEFAULT_BYTE_ORDER");
  aList->setValue("ACTIVE", "ORVANTA_TRACING");
  aList->setValue("NaN", "ORVANTA_DUMMY_VALUE");
  return true;
}

bool BelquinCore::readConfigurationFile() {
  // Entry names of the fourteen lines in file order; the null slot is the thirteenth line, which
  // must be present but is never stored.
  static const char* const kLineEntries[14] = {
      "ORVANTA_KEY_FILES_DIR", "ORVANTA_MANDATORY_DIR", "ORVANTA_WORKING_DIR", "ORVANTA_EXE_DIR",
      "ORVANTA_MAP_FILES_DIR", "ORVANTA_CEOS_DES_FILES_DIR", "ORVANTA_XML_PARAMETERS_DEF_DIR",
      "BELQUIN_SIX_SCHEMA_DIR", "BELQUIN_API_DES_DIR", "ORVANTA_XML_SCHEMA_DES_FILES_DIR",
      "ORVANTA_DEFAULT_BYTE_ORDER", "ORVANTA_TRACING", nullptr, "ORVANTA_DUMMY_VALUE"};

  CEnvironmentList* aList = fdfGetEnvironmentList();
  // The install directory comes from ORVANTA_INIT_DIR, else windir; with neither, the
  // configuration error is raised.
  const char* aInit = flocal_getenv("ORVANTA_INIT_DIR");
  if (aInit == nullptr) aInit = flocal_getenv("windir");
  if (aInit == nullptr) fdfRaise(ORV_ERR_CONFIGURATION, "BelquinCore::readConfigurationFile", "windir");
  const std::string aInstallDir = fdfNormaliseDirectory(aInit);
  const char* aConfName = flocal_getenv("BELQUIN_CONFIGURATION_FILE_NAME");
  const std::string aConfPath = aInstallDir + (aConfName ? aConfName : "Orvanta_configuration.ini");

  bool aHaveWork = false;
  std::string aWork;
  // A working directory from the environment, or else from TEMP, takes precedence over the file's
  // third line and over the default.
  if (const char* aEnvWork = flocal_getenv("ORVANTA_WORKING_DIR")) {
    aWork = fdfNormaliseDirectory(aEnvWork);
    aHaveWork = true;
  } else if (const char* aTemp = flocal_getenv("TEMP")) {
    aWork = flocal_temp_working_dir(aTemp);
    aHaveWork = true;
  }

  // The file is opened as every outside file is (a FIFO never holds the
  // start); one that is there but is no regular file is a broken
  // configuration, as one with too few lines is.
  std::string aHead;
  const bool aOpened = flocal_read_configuration_head(aConfPath, aHead);
  // A missing or unreadable file falls back to the defaults below; only something at the path that
  // is not a regular file is an error.
  if (!aOpened && fdfRegularFileState(aConfPath) == EOrvFileState::NOT_A_FILE)
    fdfRaise(ORV_ERR_CONFIGURATION, "BelquinCore::readConfigurationFile", nullptr);
  if (aOpened) {
    std::istringstream aFile(aHead);
    for (int i = 0; i < 14; ++i) {
      std::string aLine;
      // All fourteen lines must be present; a shorter file raises the configuration error.
      if (!std::getline(aFile, aLine)) fdfRaise(ORV_ERR_CONFIGURATION, "BelquinCore::readConfigurationFile", nullptr);
      // A line as the text-mode reader gives it: CR LF is one line end.
      const bool aHadLineEnd = !aFile.eof();
      // getline drops the line feed, and eof is set only when the last line had none; removing a
      // CR and re-adding the line feed gives flocal_cut_line the same input for LF and CR LF
      // files.
      if (!aLine.empty() && aLine.back() == '\r') aLine.pop_back();
      if (aHadLineEnd) aLine.push_back('\n');
      aLine = flocal_cut_line(aLine);
      if (i == 12) continue;
      if (i == 2 && aHaveWork) aLine = aWork;
      aList->setValue(aLine.c_str(), kLineEntries[i]);
    }
  } else {
    // The trailing '/' from fdfNormaliseDirectory is removed because fdfSetDefaultConfiguration
    // adds its own separators.
    std::string aD = aInstallDir.substr(0, aInstallDir.size() - 1);
    fdfSetDefaultConfiguration(aD, aHaveWork ? &aWork : nullptr);
  }

  // The fallback reads ORVANTA_WORKING_DIR from the list, so this must follow the file or the
  // defaults that set it.
  std::string aBatch;
  if (const char* aEnvBatch = flocal_getenv("ORVANTA_BATCH_DIR")) aBatch = aEnvBatch;
  else aBatch = aList->getValue("ORVANTA_WORKING_DIR");
  aBatch = fdfNormaliseDirectory(aBatch);
  aList->setValue(aBatch.c_str(), "ORVANTA_BATCH_DIR");

  std::string aWorkingFile;
  if (const char* aEnvFile = flocal_getenv("ORVANTA_WORKING_FILE")) aWorkingFile = aEnvFile;
  else aWorkingFile = aBatch + "Process.working";
  fdfSetWorkingFileName(aWorkingFile);

  // A new working file starts with the lines "0" and "Init process"; an existing one is left
  // untouched.
  if (!fdfFileExists(aWorkingFile)) NORV_LOG_PRIVATE::writeNewFile(aWorkingFile, "0\nInit process\n");
  return true;
}
