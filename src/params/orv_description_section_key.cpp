// Section definitions from ".key" files.
//
// A ".key" file (ORVANTA_KEY_FILES_DIR + section name + ".key") holds a header
// line "[Name]" and one line per field: name, '=', and a type code made of
// an optional sub-field count N, an optional kind letter (M matrix, V vector)
// and a type letter (D or F double, I integer, S string); with N the names of
// the N sub-fields follow. ';' starts a comment. Other characters after the
// type letter are ignored, except "64" directly after an I: an integer held
// in 64 bits (a wide integer field, for byte positions and sizes).
//
// A raster open defines the 21 header sections again each time, so the parsed
// definition of each file is kept per path and section name, with the text it
// was parsed from and the file's identity, size and times. File times advance
// in clock ticks of some milliseconds, so a file changed within a moment of
// being read may keep all of them: while a file's last change is that recent,
// the kept definition is only used when the file's text is still the same.
// Reading a definition twice gives the same fields as parsing the file again,
// errors included.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <sstream>

#include "params/orv_description_section.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

// What reading one ".key" file for one section name gave.
struct SKeyFileDefinition {
  bool mHeaderFound = false;
  std::vector<SFieldDefinition> mDefinitions;
  int mSlotNbr = 0;
  // An error met while reading (0: none), raised when the definition is used.
  int mErrorCode = 0;
  std::string mErrorMessage;
  bool mSlotLimitReached = false;
};

// Identity, size and times of a file.
struct SFileStamp {
  unsigned long long mDevice = 0;
  unsigned long long mInode = 0;
  long long mSize = -1;
  long long mModifiedNs = -1;
  long long mChangedNs = -1;
  bool operator==(const SFileStamp& theOther) const {
    return mDevice == theOther.mDevice && mInode == theOther.mInode && mSize == theOther.mSize &&
           mModifiedNs == theOther.mModifiedNs && mChangedNs == theOther.mChangedNs;
  }
};

struct SCacheEntry {
  SFileStamp mStamp;
  // The stamp was taken when the last change was already settled: a later
  // change must alter it.
  bool mStampTrusted = false;
  std::string mText;  // the file's whole text
  SKeyFileDefinition mDefinition;
};

// A change this recent may be followed by another one that keeps the stamp.
constexpr long long CHANGE_SETTLED_NS = 2000000000LL;

// The one lock of this layer, around the one structure it shares between
// calls. This program builds section groups on the main thread only, but the
// cache is process-wide and outlives any one caller, and a caller that builds
// groups on threads of its own must not corrupt it; one uncontended lock per
// definition looked up costs nothing next to the file stamp taken with it.
std::mutex& flocal_cacheMutex() {
  static std::mutex aMutex;
  return aMutex;
}

// Keyed by path and section name (a file may be asked for another name).
std::map<std::pair<std::string, std::string>, SCacheEntry>& flocal_cache() {
  static std::map<std::pair<std::string, std::string>, SCacheEntry> aCache;
  return aCache;
}

// Stamp of a regular file; false when there is none.
bool flocal_fileStamp(const std::string& thePath, SFileStamp& theStamp) {
  struct stat aStat {};
  if (::stat(thePath.c_str(), &aStat) != 0 || !S_ISREG(aStat.st_mode)) return false;
  theStamp.mDevice = static_cast<unsigned long long>(aStat.st_dev);
  theStamp.mInode = static_cast<unsigned long long>(aStat.st_ino);
  theStamp.mSize = static_cast<long long>(aStat.st_size);
  theStamp.mModifiedNs = static_cast<long long>(aStat.st_mtim.tv_sec) * 1000000000LL + aStat.st_mtim.tv_nsec;
  theStamp.mChangedNs = static_cast<long long>(aStat.st_ctim.tv_sec) * 1000000000LL + aStat.st_ctim.tv_nsec;
  return true;
}

// True when the file's last change (of its text or its times) is older than
// any clock tick, so that a later change must alter the stamp.
bool flocal_isSettled(const SFileStamp& theStamp) {
  struct timespec aNow {};
  if (::clock_gettime(CLOCK_REALTIME, &aNow) != 0) return false;
  const long long aNowNs = static_cast<long long>(aNow.tv_sec) * 1000000000LL + aNow.tv_nsec;
  return aNowNs - theStamp.mChangedNs >= CHANGE_SETTLED_NS;
}

// The whole text of a file; false when it can not be read.
bool flocal_readText(const std::string& thePath, std::string& theText) {
  // A regular file only, opened without waiting on the path.
  const int aFd = fdfOpenRegularFile(thePath);
  if (aFd < 0) return false;
  struct stat aStat {};
  theText.clear();
  if (::fstat(aFd, &aStat) == 0 && S_ISREG(aStat.st_mode) && aStat.st_size > 0) {
    theText.reserve(static_cast<size_t>(aStat.st_size));
  }
  char aBuffer[65536];
  bool aOk = true;
  for (;;) {
    const ssize_t aRead = ::read(aFd, aBuffer, sizeof(aBuffer));
    if (aRead > 0) {
      theText.append(aBuffer, static_cast<size_t>(aRead));
    } else if (aRead == 0) {
      break;
    } else if (errno != EINTR) {
      aOk = false;
      break;
    }
  }
  ::close(aFd);
  return aOk;
}

// Splits like strtok: skips leading delimiters from thePos, takes the token
// up to the next delimiter and moves thePos past that delimiter.
bool flocal_nextToken(const std::string& theText, size_t& thePos, const char* theDelimiters, std::string& theToken) {
  const size_t aStart = theText.find_first_not_of(theDelimiters, thePos);
  if (aStart == std::string::npos) {
    thePos = theText.size();
    return false;
  }
  size_t aEnd = theText.find_first_of(theDelimiters, aStart);
  if (aEnd == std::string::npos) aEnd = theText.size();
  theToken = theText.substr(aStart, aEnd - aStart);
  thePos = aEnd < theText.size() ? aEnd + 1 : aEnd;
  return true;
}

// The line up to its first carriage return, line feed or ';'.
std::string flocal_cutLine(const std::string& theLine) {
  const size_t aEnd = theLine.find_first_of("\r\n;");
  return aEnd == std::string::npos ? theLine : theLine.substr(0, aEnd);
}

bool flocal_isHeaderLine(const std::string& theLine) {
  return (!theLine.empty() && theLine[0] == '[') || (theLine.size() > 1 && theLine[1] == '[');
}

// Reads the type code: count, kind letter, type letter and the 64-bit mark
// of an integer; false when the type letter is missing or unknown.
bool flocal_parseTypeCode(const std::string& theSpec, long long& theCount, EFieldKind& theKind,
                          EFieldDataType& theType, bool& theWide) {
  size_t aPos = 0;
  long long aCount = 0;
  while (aPos < theSpec.size() && theSpec[aPos] >= '0' && theSpec[aPos] <= '9') {
    // Counts beyond any possible slot number are kept just above it.
    if (aCount < 1000000000LL) aCount = aCount * 10 + (theSpec[aPos] - '0');
    ++aPos;
  }
  if (aCount > 0) {
    theCount = aCount;
  } else {
    theCount = 0;
    aPos = 0;
  }
  theKind = EFK_SCALAR;
  if (aPos < theSpec.size() && theSpec[aPos] == 'M') {
    theKind = EFK_MATRIX;
    ++aPos;
  } else if (aPos < theSpec.size() && theSpec[aPos] == 'V') {
    theKind = EFK_VECTOR;
    ++aPos;
  }
  if (aPos >= theSpec.size()) return false;
  theWide = false;
  switch (theSpec[aPos]) {
    case 'D':
    case 'F': theType = EFDT_DOUBLE; return true;
    case 'I':
      theType = EFDT_INTEGER;
      theWide = theSpec.compare(aPos + 1, 2, "64") == 0;
      return true;
    case 'S': theType = EFDT_STRING; return true;
    default: return false;
  }
}

SKeyFileDefinition flocal_parseKeyFile(const std::string& theText, const std::string& theSectionName) {
  SKeyFileDefinition aResult;
  std::istringstream aFile(theText);
  std::string aLine;

  // Header search: ends at a blank line or the end of the file.
  while (std::getline(aFile, aLine)) {
    if (!aLine.empty() && aLine.back() == '\r') aLine.pop_back();
    if (aLine.empty()) return aResult;
    const std::string aCut = flocal_cutLine(aLine);
    if (aCut.empty() || !flocal_isHeaderLine(aCut)) continue;
    size_t aPos = 0;
    std::string aName;
    if (!flocal_nextToken(aCut, aPos, "\t []", aName)) continue;
    if (aName == theSectionName) {
      aResult.mHeaderFound = true;
      break;
    }
  }
  if (!aResult.mHeaderFound) return aResult;

  // Field lines, up to the end of the file or the slot bound.
  int aSlots = 0;
  while (aSlots < CORV_DS_MAX_NBR_FIELDS && std::getline(aFile, aLine)) {
    const std::string aCut = flocal_cutLine(aLine);
    if (aCut.find('=') == std::string::npos) continue;
    size_t aPos = 0;
    std::string aName;
    std::string aSpec;
    long long aCount = 0;
    EFieldKind aKind = EFK_SCALAR;
    EFieldDataType aType = EFDT_INTEGER;
    bool aWide = false;
    if (!flocal_nextToken(aCut, aPos, "\t =", aName) || !flocal_nextToken(aCut, aPos, "\t =(", aSpec) ||
        !flocal_parseTypeCode(aSpec, aCount, aKind, aType, aWide)) {
      aResult.mErrorCode = ORV_ERR_FIELD_WRONG_KIND;
      aResult.mErrorMessage = aCut;
      break;
    }
    // The bound holds for every line: a field (with its sub-fields) that
    // would take the slot count to the bound or past it ends the reading
    // with the bound's error, before any sub-field name is collected.
    const long long aReached = aSlots + 1 + aCount;
    if (aReached >= CORV_DS_MAX_NBR_FIELDS) {
      aSlots = aReached > INT_MAX ? INT_MAX : static_cast<int>(aReached);
      break;
    }
    SFieldDefinition aDef;
    aDef.mName = aName;
    aDef.mKind = aKind;
    aDef.mDataType = aType;
    aDef.mWideInteger = aWide;
    if (aCount > 0) {
      std::string aSubName;
      for (long long i = 0; i < aCount; ++i) {
        if (!flocal_nextToken(aCut, aPos, "\t =", aSubName)) {
          aResult.mErrorCode = ORV_ERR_SECTION_DEFINITION;
          aResult.mErrorMessage = theSectionName;
          break;
        }
        aDef.mSubFieldNames.push_back(aSubName);
      }
      if (aResult.mErrorCode != 0) break;
    }
    aSlots += static_cast<int>(aDef.mSubFieldNames.size()) + 1;
    aResult.mDefinitions.push_back(std::move(aDef));
  }
  aResult.mSlotNbr = aSlots;
  if (aResult.mErrorCode == 0 && aSlots >= CORV_DS_MAX_NBR_FIELDS) {
    aResult.mErrorCode = ORV_ERR_SECTION_DEFINITION;
    aResult.mErrorMessage = theSectionName;
    aResult.mSlotLimitReached = true;
  }
  return aResult;
}

// The definition of the section in the file, parsed once per file text. A
// file that can not be read defines nothing (its header is not found).
SKeyFileDefinition flocal_getKeyFileDefinition(const std::string& thePath, const std::string& theSectionName) {
  const auto aKey = std::make_pair(thePath, theSectionName);
  SFileStamp aStamp;
  const bool aHasStamp = flocal_fileStamp(thePath, aStamp);
  const bool aSettled = aHasStamp && flocal_isSettled(aStamp);
  if (aSettled) {
    std::lock_guard<std::mutex> aLock(flocal_cacheMutex());
    auto aIt = flocal_cache().find(aKey);
    if (aIt != flocal_cache().end() && aIt->second.mStampTrusted && aIt->second.mStamp == aStamp) {
      return aIt->second.mDefinition;
    }
  }
  std::string aText;
  if (!flocal_readText(thePath, aText)) return SKeyFileDefinition();
  {
    std::lock_guard<std::mutex> aLock(flocal_cacheMutex());
    auto aIt = flocal_cache().find(aKey);
    if (aIt != flocal_cache().end() && aIt->second.mText == aText) {
      aIt->second.mStamp = aStamp;
      aIt->second.mStampTrusted = aSettled;
      return aIt->second.mDefinition;
    }
  }
  SKeyFileDefinition aDefinition = flocal_parseKeyFile(aText, theSectionName);
  if (aHasStamp) {
    std::lock_guard<std::mutex> aLock(flocal_cacheMutex());
    flocal_cache()[aKey] = SCacheEntry{aStamp, aSettled, std::move(aText), aDefinition};
  }
  return aDefinition;
}

}  // namespace

bool CSectionData::init(const char* theSectionName) {
  const std::string aShownName = theSectionName ? theSectionName : "";
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]1 CSectionData::init(" + aShownName);
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]2 CSectionData::init(" + aShownName);
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]3 CSectionData::init(" + aShownName);

  mFields.clear();
  mHasName = false;
  mName.clear();
  if (theSectionName == nullptr) {
    fdfRaise(ORV_ERR_SECTION_DEFINITION, "CSectionData::init", nullptr);
  }

  std::string aDirectory;
  if (fdfGetEnvironmentValue(aDirectory, "ORVANTA_KEY_FILES_DIR") != 0) {
    fdfRaise(ORV_ERR_CONFIGURATION, "CSectionData::init", "ORVANTA_KEY_FILES_DIR");
  }
  const std::string aPath = aDirectory + theSectionName + ".key";
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT] aFileName::init(" + aPath);
  if (!fdfHeaderFileExists(aPath)) {
    fdfRaise(ORV_ERR_FILE_NOT_READABLE, "CSectionData::init", aPath);
  }

  const SKeyFileDefinition aDefinition = flocal_getKeyFileDefinition(aPath, theSectionName);
  if (!aDefinition.mHeaderFound) return false;
  setName(theSectionName);

  // The fields enter the section only once the whole file was read: a file
  // with an error leaves the section with its name and no field, and that is
  // what the dump before the error shows.
  if (aDefinition.mErrorCode != 0) {
    if (aDefinition.mSlotLimitReached) {
      fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("CORV_DS_MAX_NBR_FIELDS = %d", CORV_DS_MAX_NBR_FIELDS));
      fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("aFieldsNbr = %d", aDefinition.mSlotNbr));
    }
    printInfo(true);
    fdfRaise(aDefinition.mErrorCode, "CSectionData::init", aDefinition.mErrorMessage);
  }
  mFields.reserve(static_cast<size_t>(aDefinition.mSlotNbr));
  for (const SFieldDefinition& aDef : aDefinition.mDefinitions) appendDefinition(aDef);
  return true;
}
