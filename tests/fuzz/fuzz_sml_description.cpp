// Raster descriptions (".sml") of any content read into a raster-header
// group defined from the installed ".key" files, and the older one-section
// layout read into one section.
// seeds: tests/fuzz/seeds/fuzz_sml_description/*
#include <string>

#include "fuzz/fuzz_support.h"
#include "params/orv_description_section.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* theData, size_t theSize) {
  fuzzsupport::setUp();
  const std::string aPath = fuzzsupport::writeInput("image.sml", theData, theSize);
  // The group and the section are defined once (as a raster open would
  // define them); every read resets their values first.
  static CSectionDataGroup* aGroup = new CSectionDataGroup(fdfGetRasterHeaderSectionNames());
  static CSectionData* aSection = new CSectionData("RasterInfo", nullptr);
  fuzzsupport::runReader([&] { aGroup->readXML(aPath, false); });
  aSection->resetAllValues();
  fuzzsupport::runReader([&] { aSection->readXML(aPath, nullptr); });
  return 0;
}
