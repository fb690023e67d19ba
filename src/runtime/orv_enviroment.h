// The environment list: the process list of name/value texts (directories and
// settings) filled from the configuration file and the process environment.
#pragma once

#include <string>
#include <vector>

class CEnvironmentList {
 public:
  explicit CEnvironmentList(int theCapacity = 50);

  // Replaces the value of the first visible entry named theName, or appends.
  bool setValue(const char* theValue, const char* theName);
  // The value, or the empty text when no visible entry has that name.
  std::string getValue(const char* theName) const;
  // True and the value when a visible entry has that name.
  bool find(const char* theName, std::string& theValue) const;

  int count() const { return static_cast<int>(mEntries.size()); }
  int capacity() const { return mCapacity; }

  // Appends an entry without a name or without a value (invisible to lookups).
  void appendRaw(const char* theValue, const char* theName);

 private:
  struct Entry {
    bool hasName = false;
    bool hasValue = false;
    std::string name;
    std::string value;
  };
  std::vector<Entry> mEntries;
  int mCapacity;
};

// Copies the value of theName into theValue and returns 0; -1 when the list
// does not exist or the name is absent.
int fdfGetEnvironmentValue(std::string& theValue, const char* theName);
// The value, or the empty text.
std::string fdfGetEnvironmentString(const char* theName);
bool fdfIsEnvironmentReady();
void fdfFreeEnvironment();

// Directory normalisation: one trailing '/' dropped (text longer than one
// character), then one appended.
std::string fdfNormaliseDirectory(const std::string& theDirectory);

namespace BelquinCore {
bool readConfigurationFile();
}  // namespace BelquinCore

bool fdfSetDefaultConfiguration(const std::string& theInstallDir, const std::string* theWorkingDir);
