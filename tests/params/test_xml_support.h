// Helpers for the XML reader, schema, description and parameter-load tests:
// an environment list with the resource folders and a private working
// folder, the trace and the process log in files (the raise is caught with
// support/raise_capture.h).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "params/orv_description_section.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "support/raise_capture.h"
#include "support/test_installation.h"

namespace xmltest {

inline std::string schemaDir() { return std::string(PELLIMOR_RESOURCES_DIR) + "/xml_schema_files/"; }
inline std::string exampleFile(const std::string& theName) {
  return std::string(PELLIMOR_RESOURCES_DIR) + "/examples/" + theName;
}

// A test with the environment list set up: key files and schemas from the
// resources, a fresh working folder; the trace and the log in that folder.
class XmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* aInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    mDir = testsupport::makeTempDir(std::string("xml_") + aInfo->test_suite_name() + "_" + aInfo->name()) + "/";
    fdfInitGlobalVars();
    fdfSetEnvironmentList(new CEnvironmentList);
    setEnv("ORVANTA_KEY_FILES_DIR", std::string(PELLIMOR_RESOURCES_DIR) + "/key_files/");
    setEnv("ORVANTA_XML_SCHEMA_DES_FILES_DIR", schemaDir());
    setEnv("ORVANTA_WORKING_DIR", mDir);
  }
  void TearDown() override {
    fdfGetTraceStream().close();
    fdfGetProcessLogStream().close();
    std::error_code aError;
    std::filesystem::remove_all(mDir, aError);
  }

  static void setEnv(const char* theName, const std::string& theValue) {
    fdfGetEnvironmentList()->setValue(theValue.c_str(), theName);
  }
  std::string path(const std::string& theName) const { return mDir + theName; }
  std::string write(const std::string& theName, const std::string& theText) const {
    testsupport::writeFile(path(theName), theText);
    return path(theName);
  }
  static std::string read(const std::string& thePath) { return testsupport::readFile(thePath); }

  // Opens the trace on a file of the working folder at theLevel.
  std::string openTrace(int theLevel) {
    fdfSetTraceLevel(theLevel);
    fdfGetTraceStream().open(path("Process.trace"), false);
    return path("Process.trace");
  }
  std::string traceText() {
    fdfGetTraceStream().flush();
    return read(path("Process.trace"));
  }
  std::string openLog() {
    fdfGetProcessLogStream().open(path("Process.log"), false);
    return path("Process.log");
  }
  std::string logText() {
    fdfGetProcessLogStream().flush();
    return read(path("Process.log"));
  }

  std::string mDir;
};

// A section definition helper: one field.
inline SFieldDefinition def(const char* theName, EFieldKind theKind, EFieldDataType theType,
                            std::vector<std::string> theMembers = {}) {
  SFieldDefinition aDef;
  aDef.mName = theName;
  aDef.mKind = theKind;
  aDef.mDataType = theType;
  aDef.mSubFieldNames = std::move(theMembers);
  return aDef;
}

// Appends a section defined from theDefinitions to theGroup.
inline CSectionData& addSection(CSectionDataGroup& theGroup, const std::string& theName,
                                const std::vector<SFieldDefinition>& theDefinitions) {
  auto aSection = std::make_unique<CSectionData>();
  aSection->initFromDefinitions(theName, theDefinitions);
  CSectionData& aRef = *aSection;
  theGroup.appendSection(std::move(aSection));
  return aRef;
}

}  // namespace xmltest
