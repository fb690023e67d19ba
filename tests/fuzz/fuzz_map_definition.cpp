// Map-definition files of any content: the state file "<STATE>_map" (and
// optionally the state list "map_list") in a private map folder, read by a
// cartographic system initialised from the state's names, then checked
// against the name lists read and turned into WKT.
//
// Input layout:
//   - an optional first line "@H P Z E D": the hemisphere, projection, zone,
//     ellipsoid and datum shift to ask for ("-" or a missing word: none, so
//     the first of the state file's list is taken);
//   - an optional state list, ended by a line "====" (otherwise the list
//     holds the state alone);
//   - the state file. The state is the name of its first "[state_...]"
//     heading, cut at the first character outside [A-Za-z0-9_+-] (FUZZ when
//     that leaves nothing), so the shipped map files are seeds as they are.
// seeds: resources/map_files/*_map tests/fuzz/seeds/fuzz_map_definition/*
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "raster/orv_core_map_utility.h"
#include "raster/orv_read_write_map_info.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

bool flocal_isNameChar(char theChar) {
  return std::isalnum(static_cast<unsigned char>(theChar)) != 0 || theChar == '_' || theChar == '+' ||
         theChar == '-';
}

std::string flocal_stateName(const std::string& theStateFile) {
  const std::string kHeading = "[state_";
  const size_t aAt = theStateFile.find(kHeading);
  std::string aName;
  if (aAt != std::string::npos) {
    for (size_t i = aAt + kHeading.size(); i < theStateFile.size() && flocal_isNameChar(theStateFile[i]); ++i)
      aName += theStateFile[i];
  }
  // Long names are cut so the file name stays valid.
  if (aName.size() > 64) aName.resize(64);
  return aName.empty() ? "FUZZ" : aName;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* theData, size_t theSize) {
  fuzzsupport::setUp();
  static const bool aMapFolder = [] {
    const std::string aMaps = fuzzsupport::folder() + "maps/";
    std::filesystem::create_directories(aMaps);
    fdfGetEnvironmentList()->setValue(aMaps.c_str(), "ORVANTA_MAP_FILES_DIR");
    return true;
  }();
  (void)aMapFolder;

  std::string aText(reinterpret_cast<const char*>(theData), theSize);
  // Names asked for.
  std::vector<std::string> aNames(5);
  if (!aText.empty() && aText[0] == '@') {
    const size_t aEnd = aText.find('\n');
    std::istringstream aLine(aText.substr(1, aEnd == std::string::npos ? std::string::npos : aEnd - 1));
    std::string aWord;
    for (size_t i = 0; i < aNames.size() && aLine >> aWord; ++i) aNames[i] = aWord == "-" ? "" : aWord;
    aText = aEnd == std::string::npos ? std::string() : aText.substr(aEnd + 1);
  }
  // State list and state file.
  std::string aList;
  bool aOwnList = false;
  const size_t aSeparator = aText.find("\n====\n");
  if (aSeparator != std::string::npos) {
    aList = aText.substr(0, aSeparator + 1);
    aText = aText.substr(aSeparator + 6);
    aOwnList = true;
  }
  const std::string aState = flocal_stateName(aText);
  if (!aOwnList) aList = aState + "\n";
  auto aBytes = [](const std::string& theText) { return reinterpret_cast<const uint8_t*>(theText.data()); };
  fuzzsupport::writeInput("maps/map_list", aBytes(aList), aList.size());
  const std::string aStateFile = fuzzsupport::writeInput("maps/" + aState + "_map", aBytes(aText), aText.size());

  auto aName = [&](size_t theIndex) { return aNames[theIndex].empty() ? nullptr : aNames[theIndex].c_str(); };
  // The reader on its own: the lists it returns, checked against the names.
  fuzzsupport::runReader([&] {
    YDF_MAP aMap;
    SMapNameLists aLists;
    read_map_info(aState.c_str(), aName(0), aName(1), aName(2), aName(3), aName(4), aMap, aLists);
    check_map_info(aName(0), aName(1), aName(2), aName(3), aName(4), aLists.mHemispheres, aLists.mProjections,
                   aLists.mZones, aLists.mEllipsoids, aLists.mDatumShifts);
    (void)aMap.getWkt();
  });
  // The whole initialisation (reading, check, derived constants) and the WKT.
  fuzzsupport::runReader([&] {
    YDF_MAP aMap;
    aMap.init(aState.c_str(), aName(0), aName(1), aName(2), aName(3), aName(4));
    (void)aMap.getWkt();
  });
  std::error_code aError;
  std::filesystem::remove(aStateFile, aError);
  return 0;
}
