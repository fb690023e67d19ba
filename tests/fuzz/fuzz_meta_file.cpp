// ENVI meta files of any content read as the list of a series' rasters; the
// folder of the meta file holds two rasters, a.dat and b.dat, that its
// "File : " lines may name.
// seeds: tests/fuzz/seeds/fuzz_meta_file/*
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "raster/orv_envi_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* theData, size_t theSize) {
  fuzzsupport::setUp();
  static const bool aRasters = [] {
    const uint8_t aByte = 0;
    fuzzsupport::writeInput("a.dat", &aByte, 1);
    fuzzsupport::writeInput("b.dat", &aByte, 1);
    return true;
  }();
  (void)aRasters;
  const std::string aPath = fuzzsupport::writeInput("series_meta", theData, theSize);
  fuzzsupport::runReader([&] {
    std::vector<std::string> aList;
    NORV_UTILITY::read_meta_file(aPath, aList);
  });
  return 0;
}
