// Line transfer of whole images through read_real / write_real beside raw
// pread / pwrite of the same bytes at the same offsets (the file sits in the
// page cache). Bytes per second count the file's bytes in both, so the
// ratio of the two rates is the cost of the typed transfer.
//
// Targets: FLOAT little-endian at >= 70% of the raw rate, FLOAT MSBF >= 50%.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "params/orv_description_section.h"
#include "raster/orv_raster_file.h"
#include "bench_support.h"
#include "runtime/orv_utility_global_vars.h"
#include "raster/orv_raster_header_sections.h"

namespace {

constexpr int kLines = 1000;
constexpr int kPixels = 1000;

struct CellCase {
  const char* cellType;
  bool msbf;
  int bytesPerPixel;
};
const CellCase kCases[] = {
    {"FLOAT", false, 4},
    {"FLOAT", true, 4},
    {"INT", false, 4},
    {"UNSIGNED_BYTE", false, 1},
};

using benchsupport::useInstalledKeyFiles;

std::unique_ptr<CSectionDataGroup> makeHeader(const CellCase& theCase) {
  useInstalledKeyFiles();
  auto aHeader = std::make_unique<CSectionDataGroup>(fdfGetRasterHeaderSectionNames());
  (*aHeader)["RasterInfo.NrOfLinesPerImage"].setInteger(0, 0, kLines);
  (*aHeader)["RasterInfo.NrOfPixelsPerLine"].setInteger(0, 0, kPixels);
  (*aHeader)["RasterInfo.CellType"].setString(0, 0, theCase.cellType);
  (*aHeader)["RasterInfo.BytesOrder"].setString(0, 0, theCase.msbf ? "MSBF" : "LSBF");
  (*aHeader)["RasterInfo.NullCellValue"].setDouble(0, 0, -9999.0);
  return aHeader;
}

std::string imagePath(const CellCase& theCase) {
  return std::string("/tmp/pellimor_bench_raster_") + theCase.cellType + (theCase.msbf ? "_msbf" : "") + "_" +
         std::to_string(::getpid()) + ".dat";
}

// A line of varied values, some of them not finite.
std::vector<float> sampleLine(int theRow) {
  std::vector<float> aLine(kPixels);
  for (int c = 0; c < kPixels; ++c) aLine[static_cast<size_t>(c)] = static_cast<float>((theRow * 31 + c * 7) % 250);
  aLine[static_cast<size_t>(theRow % kPixels)] = std::numeric_limits<float>::quiet_NaN();
  return aLine;
}

// Writes the whole image once so that it exists and sits in the page cache.
void prepareImage(const CellCase& theCase, const CSectionDataGroup& theHeader) {
  CRasterFile aFile;
  aFile.open_write(imagePath(theCase), &theHeader);
  for (int r = 0; r < kLines; ++r) aFile.write_real(sampleLine(r).data(), r);
  aFile.close();
}

void setRate(benchmark::State& theState, const CellCase& theCase) {
  theState.SetBytesProcessed(static_cast<int64_t>(theState.iterations()) * kLines * kPixels *
                             theCase.bytesPerPixel);
  theState.SetLabel(std::string(theCase.cellType) + (theCase.msbf ? " MSBF" : " LE"));
}

void BM_ReadReal(benchmark::State& theState) {
  const CellCase& aCase = kCases[theState.range(0)];
  auto aHeader = makeHeader(aCase);
  prepareImage(aCase, *aHeader);
  CRasterFile aFile;
  aFile.open_read(imagePath(aCase), aHeader.get());
  std::vector<float> aLine(kPixels);
  for (auto _ : theState) {
    for (int r = 0; r < kLines; ++r) aFile.read_real(aLine.data(), r, 0, -1, true);
    benchmark::DoNotOptimize(aLine.data());
  }
  aFile.close();
  std::remove(imagePath(aCase).c_str());
  setRate(theState, aCase);
}

void BM_RawPread(benchmark::State& theState) {
  const CellCase& aCase = kCases[theState.range(0)];
  auto aHeader = makeHeader(aCase);
  prepareImage(aCase, *aHeader);
  const int aFd = ::open(imagePath(aCase).c_str(), O_RDONLY);
  const size_t aBytes = static_cast<size_t>(kPixels) * static_cast<size_t>(aCase.bytesPerPixel);
  std::vector<unsigned char> aLine(aBytes);
  for (auto _ : theState) {
    for (int r = 0; r < kLines; ++r) {
      benchmark::DoNotOptimize(::pread(aFd, aLine.data(), aBytes, static_cast<off_t>(r) * static_cast<off_t>(aBytes)));
    }
    benchmark::ClobberMemory();
  }
  ::close(aFd);
  std::remove(imagePath(aCase).c_str());
  setRate(theState, aCase);
}

void BM_WriteReal(benchmark::State& theState) {
  const CellCase& aCase = kCases[theState.range(0)];
  auto aHeader = makeHeader(aCase);
  prepareImage(aCase, *aHeader);
  std::vector<std::vector<float>> aLines;
  for (int r = 0; r < kLines; ++r) aLines.push_back(sampleLine(r));
  // Update mode: the file keeps its size, as the modelling run's blocks do.
  CRasterFile aFile;
  aFile.open_read_write(imagePath(aCase), aHeader.get());
  for (auto _ : theState) {
    for (int r = 0; r < kLines; ++r) aFile.write_real(aLines[static_cast<size_t>(r)].data(), r);
  }
  aFile.close();
  std::remove(imagePath(aCase).c_str());
  setRate(theState, aCase);
}

void BM_RawPwrite(benchmark::State& theState) {
  const CellCase& aCase = kCases[theState.range(0)];
  auto aHeader = makeHeader(aCase);
  prepareImage(aCase, *aHeader);
  const int aFd = ::open(imagePath(aCase).c_str(), O_RDWR);
  const size_t aBytes = static_cast<size_t>(kPixels) * static_cast<size_t>(aCase.bytesPerPixel);
  std::vector<unsigned char> aLine(aBytes, 0x5A);
  for (auto _ : theState) {
    for (int r = 0; r < kLines; ++r) {
      benchmark::DoNotOptimize(
          ::pwrite(aFd, aLine.data(), aBytes, static_cast<off_t>(r) * static_cast<off_t>(aBytes)));
    }
  }
  ::close(aFd);
  std::remove(imagePath(aCase).c_str());
  setRate(theState, aCase);
}

// Raw and typed runs side by side, per cell case.
void cases(benchmark::internal::Benchmark* theBench) {
  for (int i = 0; i < static_cast<int>(sizeof(kCases) / sizeof(kCases[0])); ++i) theBench->Arg(i);
}
BENCHMARK(BM_RawPread)->Apply(cases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadReal)->Apply(cases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPwrite)->Apply(cases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteReal)->Apply(cases)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
