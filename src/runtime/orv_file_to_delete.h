// The temporary-file list: files registered during a run and deleted at
// shut-down when the general parameter delete_temporary_files asks for it.
#pragma once

#include <string>
#include <vector>

namespace NORV_UTILITY {

class CFileToDelete {
 public:
  explicit CFileToDelete(int theCapacity = 1000) : mCapacity(theCapacity) {}

  // Registers a file name (kept as a private copy).
  void add(const std::string& theFileName);
  // Deletes the files when delete_temporary_files is on, keeps them
  // otherwise; then empties the list (count 0, capacity 0).
  void reset();

  int count() const { return static_cast<int>(mFiles.size()); }
  int capacity() const { return mCapacity; }
  const std::vector<std::string>& files() const { return mFiles; }

 private:
  std::vector<std::string> mFiles;
  int mCapacity;
};

}  // namespace NORV_UTILITY
