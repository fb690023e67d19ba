// Legacy text headers ("_hdr") of any content read into every section of a
// raster-header group and into the map-definition section, through the
// installed ".key" definitions.
// seeds: tests/fuzz/seeds/fuzz_legacy_header/*
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "params/orv_description_section.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* theData, size_t theSize) {
  fuzzsupport::setUp();
  const std::string aPath = fuzzsupport::writeInput("image_hdr", theData, theSize);
  // The group is defined once (as a raster open would define it) and its
  // values reset for every input.
  static CSectionDataGroup* aGroup = [] {
    std::vector<std::string> aNames = fdfGetRasterHeaderSectionNames();
    aNames.push_back("Map");
    return new CSectionDataGroup(aNames);
  }();
  aGroup->resetAllValues();
  for (int s = 0; s < aGroup->getSectionDataNbr(); ++s) {
    fuzzsupport::runReader([&] { aGroup->getSection(s)->read(aPath, nullptr, true); });
  }
  return 0;
}
