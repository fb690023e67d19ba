// Helpers for the description-model tests: tracing to a file, key files in a
// temp folder (the raise is caught with support/raise_capture.h).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "params/orv_description_section.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "support/raise_capture.h"
#include "support/test_installation.h"

namespace desctest {

// Opens the trace on a fresh file at theLevel; returns its path.
inline std::string traceToFile(const std::string& theName, int theLevel) {
  const std::string aPath = testsupport::makeTempDir(theName) + "/Process.trace";
  fdfSetTraceLevel(theLevel);
  fdfGetTraceStream().open(aPath, false);
  return aPath;
}

inline std::string traceText(const std::string& thePath) {
  fdfGetTraceStream().flush();
  return testsupport::readFile(thePath);
}

// Points ORVANTA_KEY_FILES_DIR at theDir (which must end with '/').
inline void useKeyFilesDir(const std::string& theDir) {
  if (fdfGetEnvironmentList() == nullptr) fdfSetEnvironmentList(new CEnvironmentList);
  fdfGetEnvironmentList()->setValue(theDir.c_str(), "ORVANTA_KEY_FILES_DIR");
}

// A temp folder holding one key file per (name, text) pair, in use as the
// key-files directory; returns it with its trailing '/'.
inline std::string makeKeyFiles(const std::string& theTestName,
                                const std::vector<std::pair<std::string, std::string>>& theFiles) {
  const std::string aDir = testsupport::makeTempDir(theTestName) + "/";
  for (const auto& aFile : theFiles) testsupport::writeFile(aDir + aFile.first + ".key", aFile.second);
  useKeyFilesDir(aDir);
  return aDir;
}

// A (label, text) row of a two-column text matrix such as RasterInfo.OtherInfo.
using TextRow = std::pair<std::string, std::string>;

// Makes theField a matrix of theRows; false when it cannot be made.
inline bool setTextRows(CFieldOfSection& theField, const std::vector<TextRow>& theRows) {
  if (!theField.makeMatrix(static_cast<int>(theRows.size()), 2)) return false;
  for (size_t i = 0; i < theRows.size(); ++i) {
    theField.setString(static_cast<int>(i), 0, theRows[i].first.c_str());
    theField.setString(static_cast<int>(i), 1, theRows[i].second.c_str());
  }
  return true;
}

// theField holds exactly theRows.
inline void expectTextRows(const CFieldOfSection& theField, const std::vector<TextRow>& theRows) {
  ASSERT_EQ(theField.getRowNbr(), static_cast<int>(theRows.size()));
  for (size_t i = 0; i < theRows.size(); ++i) {
    EXPECT_EQ(theField.getString(static_cast<int>(i), 0), theRows[i].first) << "row " << i;
    EXPECT_EQ(theField.getString(static_cast<int>(i), 1), theRows[i].second) << "row " << i;
  }
}

inline std::string rasterKeyFilesDir() { return std::string(PELLIMOR_RESOURCES_DIR) + "/key_files/"; }

}  // namespace desctest
