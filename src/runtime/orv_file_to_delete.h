// The temporary-file list: files registered during a run and deleted at
// shut-down when the general parameter delete_temporary_files asks for it
// (or when the run ended before its parameters were loaded).
#pragma once

#include <string>
#include <vector>

namespace NORV_UTILITY {

class CFileToDelete {
 public:
  explicit CFileToDelete(int theCapacity = 1000) : mCapacity(theCapacity) {}

  // Registers a file (a private copy of its name) and whether its
  // description files go with it; the capacity doubles when full.
  void add(const std::string& theFileName, bool theCompanions = false);
  // Deletes or keeps the listed files, then leaves the list empty with
  // capacity 0.
  void reset();

  int count() const { return static_cast<int>(mFiles.size()); }
  int capacity() const { return mCapacity; }

 private:
  std::vector<std::string> mFiles;
  std::vector<bool> mCompanions;
  int mCapacity;
};

}  // namespace NORV_UTILITY
