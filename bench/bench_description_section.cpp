// Cost of defining a raster-header group from its ".key" files, as every
// raster open does, and of looking fields up by name.
#include <benchmark/benchmark.h>

#include <string>

#include "params/orv_description_section.h"
#include "bench_support.h"
#include "runtime/orv_utility_global_vars.h"
#include "raster/orv_raster_header_sections.h"

namespace {

using benchsupport::useInstalledKeyFiles;

void BM_DefineRasterHeaderGroup(benchmark::State& theState) {
  useInstalledKeyFiles();
  for (auto _ : theState) {
    CSectionDataGroup aGroup(fdfGetRasterHeaderSectionNames());
    benchmark::DoNotOptimize(aGroup.getSectionDataNbr());
  }
}
BENCHMARK(BM_DefineRasterHeaderGroup);

void BM_LookupByName(benchmark::State& theState) {
  useInstalledKeyFiles();
  CSectionDataGroup aGroup(fdfGetRasterHeaderSectionNames());
  for (auto _ : theState) {
    benchmark::DoNotOptimize(aGroup.findField("RasterInfo.NrOfPixelsPerLine"));
    benchmark::DoNotOptimize(aGroup.findField("ImaginaryScaleFactor"));
  }
}
BENCHMARK(BM_LookupByName);

}  // namespace

BENCHMARK_MAIN();
