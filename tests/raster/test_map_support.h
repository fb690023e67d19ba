// Helpers of the cartographic tests: the XML-test environment (key files from
// the resources, a private working folder) with ORVANTA_MAP_FILES_DIR set to
// the shipped map files or to a folder of the test's own files.
#pragma once

#include <string>

#include "params/test_xml_support.h"
#include "raster/orv_core_map_utility.h"
#include "raster/orv_read_write_map_info.h"

namespace maptest {

inline std::string shippedMapFilesDir() { return std::string(PELLIMOR_RESOURCES_DIR) + "/map_files/"; }

class MapTest : public xmltest::XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    setEnv("ORVANTA_MAP_FILES_DIR", shippedMapFilesDir());
  }
  // A map folder of the test's own: "map_list" and one state file.
  std::string useOwnMapFiles(const std::string& theState, const std::string& theStateFileText,
                             const std::string& theMapList = "") {
    const std::string aDir = path("maps/");
    testsupport::writeFile(aDir + "map_list", theMapList.empty() ? theState + "\n" : theMapList);
    testsupport::writeFile(aDir + theState + "_map", theStateFileText);
    setEnv("ORVANTA_MAP_FILES_DIR", aDir);
    return aDir;
  }
};

}  // namespace maptest
