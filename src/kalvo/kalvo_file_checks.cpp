// The checks a modelling run and a classification make on their files
// before they create any output (see kalvo.h): every input raster holds all
// the lines its header claims, no output would be written over an input,
// and no two outputs would be one file.
#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kalvo/kalvo.h"
#include "params/orv_description_section.h"
#include "raster/orv_core_raster_file.h"
#include "raster/orv_envi_meta.h"
#include "raster/orv_envi_util.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"

namespace NORV_KALVO {

namespace {

// Symbolic links followed in one path at the most, as the kernel follows
// them; a path that needs more cannot be opened (ELOOP), and the rest of it
// is taken as written.
constexpr int kMaxLinksFollowed = 40;

// The path of the file thePath will name once the folders it lacks are
// made: thePath made absolute, then taken component by component from the
// root. "." is passed over, ".." goes to the parent of the part reached
// so far, a symbolic link is replaced by its target's components (from the
// root for an absolute target, else from the link's folder), whether that
// target exists or not, and any other component, missing ones included, is
// appended. So the part that exists is resolved through the file system (a
// ".." after a linked folder leaves the link's target), a link whose target
// is still missing names the file that writing through it creates, and the
// rest is applied as text (a ".." after a folder still to be made leaves
// that folder).
std::filesystem::path flocal_futurePath(const std::string& thePath) {
  namespace fs = std::filesystem;
  std::error_code aError;
  fs::path aPath = fs::absolute(thePath, aError);
  if (aError) aPath = thePath;
  fs::path aReached = aPath.root_path();
  const fs::path aRelative = aPath.relative_path();
  std::deque<fs::path> aParts(aRelative.begin(), aRelative.end());
  int aLinksFollowed = 0;
  while (!aParts.empty()) {
    const fs::path aPart = std::move(aParts.front());
    aParts.pop_front();
    if (aPart.empty() || aPart == ".") continue;
    if (aPart == "..") {
      aReached = aReached.parent_path();
      continue;
    }
    fs::path aNext = aReached / aPart;
    if (aLinksFollowed < kMaxLinksFollowed && fs::is_symlink(fs::symlink_status(aNext, aError))) {
      const fs::path aTarget = fs::read_symlink(aNext, aError);
      if (!aError && !aTarget.empty()) {
        ++aLinksFollowed;
        if (aTarget.is_absolute()) aReached = aTarget.root_path();
        const fs::path aTargetParts = aTarget.relative_path();
        aParts.insert(aParts.begin(), aTargetParts.begin(), aTargetParts.end());
        continue;
      }
    }
    aReached = std::move(aNext);
  }
  return aReached;
}

// What identifies a file: device and inode when it exists, else the path of
// the file it will name (flocal_futurePath). When that file exists, a path
// through a folder still to be made names it too: it has its device and
// inode.
struct FileKey {
  bool mExists = false;
  dev_t mDevice = 0;
  ino_t mInode = 0;
  std::string mPath;
  bool operator<(const FileKey& theOther) const {
    if (mExists != theOther.mExists) return mExists < theOther.mExists;
    if (mExists) return std::pair(mDevice, mInode) < std::pair(theOther.mDevice, theOther.mInode);
    return mPath < theOther.mPath;
  }
};

FileKey flocal_fileKey(const std::string& thePath) {
  FileKey aKey;
  struct stat aStat {};
  if (::stat(thePath.c_str(), &aStat) != 0) {
    aKey.mPath = flocal_futurePath(thePath).string();
    if (::stat(aKey.mPath.c_str(), &aStat) != 0) return aKey;
    aKey.mPath.clear();
  }
  aKey.mExists = true;
  aKey.mDevice = aStat.st_dev;
  aKey.mInode = aStat.st_ino;
  return aKey;
}

// Raises 70000 for theOutput, which would be written over theOther (theRole:
// "input" or "output").
[[noreturn]] void flocal_refuseOutput(const std::string& theOutput, const char* theRole, const std::string& theOther,
                                      const char* theFunction) {
  const std::string aMessage = "output " + theOutput + " would overwrite the " + theRole + " " + theOther;
  fdfRaiseTraced(ORV_ERR_COMMAND_PARAMETER, theFunction, "ERROR: " + aMessage, aMessage);
}

}  // namespace

void checkRasterFileSizes(const std::vector<std::string>& thePaths, const char* theFunction,
                          const HeaderList* theHeaders) {
  for (std::size_t i = 0; i < thePaths.size(); ++i) {
    const std::string& aPath = thePaths[i];
    std::unique_ptr<CSectionDataGroup> aRead;
    const CSectionDataGroup* aHeader =
        theHeaders != nullptr && i < theHeaders->size() ? (*theHeaders)[i].get() : nullptr;
    if (aHeader == nullptr) {
      aRead = newRasterHeaderGroup();
      if (!aRead->read(aPath, false)) continue;
      aHeader = aRead.get();
    }
    CRasterFileParam aParam;
    if (!aParam.init(aPath, aHeader)) continue;
    struct stat aStat {};
    if (::stat(aPath.c_str(), &aStat) != 0 || !S_ISREG(aStat.st_mode)) continue;
    // A negative position or size lies outside any file; left to the open,
    // it would be refused only once outputs are made from this header.
    if (aParam.mHeaderOffset < 0 || aParam.mRowPrefix < 0 || aParam.mRowSuffix < 0) {
      fdfRaiseTraced(ORV_ERR_RASTER_READ, theFunction,
                     fdfFormat("Raster layout outside the file: %s (HeaderOffset %lld, RowPrefix %lld, RowSuffix %lld)",
                               aPath.c_str(), static_cast<long long>(aParam.mHeaderOffset),
                               static_cast<long long>(aParam.mRowPrefix), static_cast<long long>(aParam.mRowSuffix)),
                     fdfLongPathString(aPath));
    }
    const int64_t aNeeded = aParam.dataFileSize();
    if (aNeeded < 0) continue;
    const int64_t aSize = aStat.st_size;
    if (aSize >= aNeeded) continue;
    fdfRaiseTraced(ORV_ERR_RASTER_READ, theFunction,
                   fdfFormat("Raster file shorter than its header says: %s (%lld bytes, %lld needed)", aPath.c_str(),
                             static_cast<long long>(aSize), static_cast<long long>(aNeeded)),
                   fdfLongPathString(aPath));
  }
}

std::vector<std::string> inputRasterFiles(const std::string& theRaster) {
  const std::string aBase = fdfStripDescriptionEndings(theRaster);
  return {theRaster, aBase + ".sml", aBase + "_hdr", NORV_UTILITY::getEnviHeaderFileName(theRaster)};
}

std::vector<std::string> outputRasterFiles(const std::string& theRaster) {
  return {theRaster, NORV_UTILITY::getDescriptionFileName(theRaster), NORV_UTILITY::getEnviHeaderFileName(theRaster)};
}

std::vector<std::string> metaFileFiles(const std::string& theMetaFile) {
  return {theMetaFile, NORV_UTILITY::getEnviHeaderFileName(theMetaFile)};
}

void checkOutputsAreNotInputs(const std::vector<std::string>& theOutputs, const std::vector<std::string>& theInputs,
                              const char* theFunction) {
  std::map<FileKey, const std::string*> aInputs;
  for (const std::string& aInput : theInputs)
    if (!fdfIsNoFileName(aInput)) aInputs.emplace(flocal_fileKey(aInput), &aInput);
  for (const std::string& aOutput : theOutputs) {
    if (fdfIsNoFileName(aOutput)) continue;
    const auto aFound = aInputs.find(flocal_fileKey(aOutput));
    if (aFound != aInputs.end()) flocal_refuseOutput(aOutput, "input", *aFound->second, theFunction);
  }
}

void checkOutputsAreDistinct(const std::vector<std::string>& theOutputs, const char* theFunction) {
  std::map<FileKey, const std::string*> aOutputs;
  for (const std::string& aOutput : theOutputs) {
    if (fdfIsNoFileName(aOutput)) continue;
    const auto [aFound, aNew] = aOutputs.emplace(flocal_fileKey(aOutput), &aOutput);
    if (!aNew) flocal_refuseOutput(aOutput, "output", *aFound->second, theFunction);
  }
}

}  // namespace NORV_KALVO
