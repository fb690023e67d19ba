/*
 * Fills and empties the temporary-file list: add appends to two parallel vectors that always grow
 * together, and reset traces each entry in registration order, deletes it when asked, then clears
 * both.
 */
#include "runtime/orv_file_to_delete.h"

#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

void NORV_UTILITY::CFileToDelete::add(const std::string& theFileName, bool theCompanions) {
  // mCapacity only records a size: it doubles, or becomes 1000 from 0, while the vectors grow on
  // their own.
  if (count() >= mCapacity) mCapacity = mCapacity > 0 ? mCapacity * 2 : 1000;
  mFiles.push_back(theFileName);
  mCompanions.push_back(theCompanions);
}

void NORV_UTILITY::CFileToDelete::reset() {
  const CGeneralParameters* aParams = fdfGetGeneralParameters();
  // With no parameters loaded yet, files are deleted; otherwise mDeleteTemporaryFiles decides.
  const bool aDelete = aParams == nullptr || aParams->mDeleteTemporaryFiles;
  fdfTraceLine(ORV_TRACE_VERBOSE, fdfFormat("VT]reset CFileToDelete::reset() NUMBER of file to delete : %d", count()));
  fdfTraceLine(ORV_TRACE_VERBOSE, fdfFormat("VT]DELETE flag : %s", aDelete ? "true" : "false"));
  fdfTraceLine(ORV_TRACE_VERBOSE, fdfFormat("VT]this : %p", static_cast<const void*>(this)));
  for (size_t i = 0; i < mFiles.size(); ++i) {
    fdfTraceLine(ORV_TRACE_VERBOSE,
                 fdfFormat("VT]%d] %s(%s , %s )", static_cast<int>(i), aDelete ? "deleteFile" : "NO deleteFile",
                           mFiles[i].c_str(), mCompanions[i] ? "true" : "false"));
    if (aDelete) fdfDeleteFileAndCompanions(mFiles[i], mCompanions[i]);
  }
  mFiles = {};
  mCompanions = {};
  mCapacity = 0;
}
