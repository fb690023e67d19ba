// Sampling a geocoded image pool onto the grid of a displacement stack, the
// way the modelling run fills its pool matrices block by block.
//
// Scene: a reference grid of 1000 x 1000 pixels and 36 member rasters of
// 320 x 320 pixels on a grid 3.3 times coarser, shifted by a fraction of a
// pixel, with a few no-data cells. One iteration opens the pool (not timed)
// and fills every block of 100 reference rows for every member: 36 x 10^6
// bilinear samples.
//
// Arguments: the thread count (1, then all cores). Counter samples_per_s is
// wall-clock samples per second; the ratio of the two runs is the speed-up
// of the parallel fill. Run from the build tree: the key files are taken
// from the source tree's resources.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "params/orv_description_section.h"
#include "raster/orv_interpol_geocoded_image_list.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_float_matrix.h"
#include "runtime/orv_utility_global_vars.h"
#include "raster/orv_raster_header_sections.h"

namespace {

constexpr int kRefLines = 1000, kRefPixels = 1000;
constexpr int kMemberLines = 320, kMemberPixels = 320;
constexpr int kMembers = 36;
constexpr int kBlockRows = 100;

void setDouble(CSectionDataGroup& theHeader, const char* theName, double theValue) {
  theHeader[theName].setDouble(0, 0, theValue);
}

void writeRaster(const std::string& thePath, int theLines, int thePixels, double theEasting, double theNorthing,
                 double theSpacing, int theSeed) {
  CSectionDataGroup aHeader(fdfGetRasterHeaderSectionNames());
  aHeader["RasterInfo.NrOfLinesPerImage"].setInteger(0, 0, theLines);
  aHeader["RasterInfo.NrOfPixelsPerLine"].setInteger(0, 0, thePixels);
  aHeader["RasterInfo.CellType"].setString(0, 0, "FLOAT");
  aHeader["RasterInfo.DataUnits"].setString(0, 0, "ECMWF NUMERIC VALUE");
  aHeader["RasterInfo.BytesOrder"].setString(0, 0, "LSBF");
  aHeader["RasterInfo.GeocodedImage"].setString(0, 0, "OK");
  setDouble(aHeader, "RasterInfo.NullCellValue", -9999.0);
  setDouble(aHeader, "RegistrationCoordinates.LonEasting", theEasting);
  setDouble(aHeader, "RegistrationCoordinates.LatNorthing", theNorthing);
  setDouble(aHeader, "RegistrationCoordinates.PixelSpacingLonEast", theSpacing);
  setDouble(aHeader, "RegistrationCoordinates.PixelSpacingLatNorth", -theSpacing);
  aHeader.writeXML(thePath + ".sml", true);
  std::vector<float> aData(static_cast<size_t>(theLines) * static_cast<size_t>(thePixels));
  for (int r = 0; r < theLines; ++r)
    for (int c = 0; c < thePixels; ++c)
      aData[static_cast<size_t>(r) * thePixels + c] =
          (r * 31 + c * 17 + theSeed) % 997 == 0 ? -9999.0f : static_cast<float>(theSeed + 0.01 * r - 0.02 * c);
  FILE* aFile = std::fopen(thePath.c_str(), "wb");
  if (aFile == nullptr) return;
  std::fwrite(aData.data(), sizeof(float), aData.size(), aFile);
  std::fclose(aFile);
}

struct Scene {
  std::string mReference;
  std::vector<std::string> mMembers;
};

const Scene& scene() {
  static const Scene aScene = [] {
    if (fdfGetEnvironmentList() == nullptr) fdfSetEnvironmentList(new CEnvironmentList);
    const std::string aKeys = std::string(PELLIMOR_RESOURCES_DIR) + "/key_files/";
    fdfGetEnvironmentList()->setValue(aKeys.c_str(), "ORVANTA_KEY_FILES_DIR");
    fdfSetPoolRowBudget(4000);
    const std::string aDir = (std::filesystem::temp_directory_path() / "pellimor_bench_pool").string();
    std::filesystem::create_directories(aDir);
    Scene s;
    s.mReference = aDir + "/reference";
    writeRaster(s.mReference, kRefLines, kRefPixels, 0.0, 0.0, 1.0, 0);
    for (int k = 0; k < kMembers; ++k) {
      s.mMembers.push_back(aDir + "/member_" + std::to_string(k));
      writeRaster(s.mMembers.back(), kMemberLines, kMemberPixels, -2.0 + 0.05 * k, 1.5, 3.3, k + 1);
    }
    return s;
  }();
  return aScene;
}

void BM_PoolFill(benchmark::State& theState) {
  const Scene& s = scene();
  const int aThreads = static_cast<int>(theState.range(0));
  const int aSavedThreads = omp_get_max_threads();
  omp_set_num_threads(aThreads);
  MatrixSet aSet;
  for (int k = 0; k < kMembers; ++k) aSet.add(kBlockRows, kRefPixels);
  const std::vector<FloatMatrix2D>& aMatrices = aSet.mMatrices;
  double aCheck = 0.0;
  for (auto _ : theState) {
    theState.PauseTiming();
    CGeocodedImagePool aPool;
    aPool.initInFilesList(s.mMembers, kMembers, s.mReference);
    theState.ResumeTiming();
    for (int aFirst = 0; aFirst < kRefLines; aFirst += kBlockRows) {
      aPool.fillMatrices(aMatrices, aFirst, kBlockRows, kRefPixels);
      aCheck += aMatrices[kMembers - 1][kBlockRows - 1][kRefPixels / 2];
    }
  }
  benchmark::DoNotOptimize(aCheck);
  omp_set_num_threads(aSavedThreads);
  const double aSamples = static_cast<double>(kMembers) * kRefLines * kRefPixels;
  theState.counters["samples_per_s"] =
      benchmark::Counter(aSamples * static_cast<double>(theState.iterations()), benchmark::Counter::kIsRate);
  theState.counters["threads"] = aThreads;
}

BENCHMARK(BM_PoolFill)->Arg(1)->Arg(omp_get_num_procs())->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
