// The checks a modelling run and a classification make on their files
// before they create any output (see kalvo.h): every input raster holds all
// the lines its header claims, and no output would be written over an input.
#include <sys/stat.h>

#include <cstdint>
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

// What identifies a file: device and inode when it exists, else its
// normalised absolute path (symbolic links of the existing part resolved).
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
  if (::stat(thePath.c_str(), &aStat) == 0) {
    aKey.mExists = true;
    aKey.mDevice = aStat.st_dev;
    aKey.mInode = aStat.st_ino;
    return aKey;
  }
  std::error_code aError;
  std::filesystem::path aPath = std::filesystem::absolute(thePath, aError);
  if (aError) aPath = thePath;
  const std::filesystem::path aResolved = std::filesystem::weakly_canonical(aPath, aError);
  aKey.mPath = (aError ? aPath : aResolved).lexically_normal().string();
  return aKey;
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
    if (aFound == aInputs.end()) continue;
    const std::string aMessage = "output " + aOutput + " would overwrite the input " + *aFound->second;
    fdfRaiseTraced(ORV_ERR_COMMAND_PARAMETER, theFunction, "ERROR: " + aMessage, aMessage);
  }
}

}  // namespace NORV_KALVO
