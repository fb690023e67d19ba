#include "runtime/orv_file_to_delete.h"

#include <cstdio>

#include "runtime/orv_utility_global_vars.h"

void NORV_UTILITY::CFileToDelete::add(const std::string& theFileName) {
  if (static_cast<int>(mFiles.size()) >= mCapacity) mCapacity += 1000;
  mFiles.push_back(theFileName);
}

void NORV_UTILITY::CFileToDelete::reset() {
  CGeneralParameters* aParams = fdfGetGeneralParameters();
  if (aParams != nullptr && aParams->mDeleteTemporaryFiles) {
    for (const std::string& aName : mFiles) std::remove(aName.c_str());
  }
  mFiles.clear();
  mCapacity = 0;
}
