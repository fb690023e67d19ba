// Raster descriptions of any content (".sml" text, or the older "_hdr" text
// form when the input does not begin with '<') read into a raster-header
// group and written back as the raster's two header files, its description
// and its ENVI header, into the private folder. A geocoded description
// selects its cartographic system from the shipped map files.
// seeds: tests/fuzz/seeds/fuzz_envi_header/* tests/fuzz/seeds/fuzz_sml_description/*
// seeds: tests/fuzz/seeds/fuzz_legacy_header/*
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "params/orv_description_section.h"
#include "raster/orv_envi_util.h"
#include "raster/orv_raster_header_sections.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_utility_global_vars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* theData, size_t theSize) {
  fuzzsupport::setUp();
  // The group is defined once (as a raster open would define it) and its
  // values reset for every input.
  static CSectionDataGroup* aGroup = [] {
    fdfGetEnvironmentList()->setValue(PELLIMOR_RESOURCES_DIR "/map_files/", "ORVANTA_MAP_FILES_DIR");
    return new CSectionDataGroup(fdfGetRasterHeaderSectionNames());
  }();
  aGroup->resetAllValues();
  const bool aXml = theSize > 0 && theData[0] == '<';
  const std::string aInput = fuzzsupport::writeInput(aXml ? "input.sml" : "input_hdr", theData, theSize);
  fuzzsupport::runReader([&] {
    if (aXml) {
      aGroup->readXML(aInput, false);
    } else {
      for (int s = 0; s < aGroup->getSectionDataNbr(); ++s) aGroup->getSection(s)->read(aInput, nullptr, true);
    }
  });
  const std::string aRaster = fuzzsupport::folder() + "image.dat";
  // The ENVI header alone, then both files (the description first).
  fuzzsupport::runReader([&] { NORV_UTILITY::writeRasterHeaderEnvi(*aGroup, aRaster); });
  fuzzsupport::runReader([&] { NORV_UTILITY::writeRasterHeader(*aGroup, aRaster); });
  return 0;
}
