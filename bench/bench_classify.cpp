// Classification of a 1000 x 1000 stack of 60 dates fitted by four models,
// against a baseline that only reads the classification's inputs once and
// writes its outputs once (plain file I/O of the same bytes).
//
// The modelling outputs are synthesised once into a temporary folder (RMSE,
// criterion, L1, coefficients and 60 fitted-series rasters per model, each
// with its description, and one meta file per model), so that the
// benchmark measures the classification alone. Run both benchmarks and
// compare: ratio = BM_Classify / BM_ReadInputsWriteOutputsOnce.
//
// Environment: PELLIMOR_BENCH_DIR (default /tmp/pellimor_bench_classify)
// holds the data; it is made on the first run and reused afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"
#include "params/orv_description_section.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_utility_global_vars.h"
#include "support/float_raster_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLines = 1000;
constexpr int kPixels = 1000;
constexpr int kDates = 60;
constexpr float kNull = -9999.0f;

struct Model {
  const char* name;
  int params;
};
constexpr Model kModels[] = {{"Linear", 2}, {"Quadratic", 3}, {"Periodical", 5}, {"external_series", 4}};

std::string dataDir() {
  const char* aDir = std::getenv("PELLIMOR_BENCH_DIR");
  return aDir != nullptr ? aDir : "/tmp/pellimor_bench_classify";
}

struct Data {
  std::vector<std::string> metas;
  std::vector<std::string> inputs;  // what the classification reads
  std::string root;
};

void writeRaster(const std::string& thePath, const char* theUnits, const std::string& theTime, std::uint32_t theSeed,
                 float theScale, float theOffset) {
  std::vector<float> aValues(static_cast<std::size_t>(kLines) * kPixels);
  std::uint32_t s = theSeed;
  for (float& v : aValues) {
    s = s * 1664525u + 1013904223u;
    v = theOffset + theScale * static_cast<float>(s >> 8) / 16777216.0f;
  }
  testsupport::writeFloatRaster(thePath, aValues, theUnits, kLines, kPixels, kNull, theTime);
}

const Data& data() {
  static Data aData = [] {
    Data d;
    const std::string aDir = dataDir();
    d.root = aDir + "/out/kalvo";
    const bool aReady = fs::exists(aDir + "/ready");
    std::uint32_t aSeed = 1;
    for (const Model& m : kModels) {
      const std::string aFolder = aDir + "/model_" + m.name + "/";
      fs::create_directories(aFolder);
      std::vector<std::string> aMembers;
      auto add = [&](const std::string& theName, const char* theUnits, const std::string& theTime, float theScale,
                     float theOffset, bool theRead) {
        if (!aReady) writeRaster(aFolder + theName, theUnits, theTime, aSeed, theScale, theOffset);
        ++aSeed;
        aMembers.push_back(theName);
        if (theRead) d.inputs.push_back(aFolder + theName);
      };
      add(std::string(m.name) + "_rms", "RMSE mm", "", 2.0f, 0.0f, true);
      add(std::string(m.name) + "_daic", "AKAIKE INFORMATION CRITERION", "", 100.0f, -50.0f, true);
      add(std::string(m.name) + "_l1", "L1 NORM", "", 10.0f, 0.0f, &m == &kModels[0]);
      for (int j = 0; j < m.params; ++j)
        add(std::string(m.name) + "_a" + std::to_string(j), ("POLY TERM " + std::to_string(j)).c_str(), "", 1.0f,
            0.0f, false);
      for (int k = 0; k < kDates; ++k) {
        const int aDay = 1 + k % 28, aMonth = 1 + k / 28;
        char aTime[64];
        std::snprintf(aTime, sizeof aTime, "%02d-%s-2020 05:30:00.000000", aDay, aMonth == 1 ? "JAN" : aMonth == 2 ? "FEB" : "MAR");
        add(std::string(m.name) + "_kalvo_" + std::to_string(k) + "_disp_geo", "DISPLACEMENT MM", aTime, 20.0f,
            -10.0f, true);
      }
      testsupport::writeMetaFile(aFolder + m.name + "_meta", aMembers, kLines, kPixels);
      d.metas.push_back(aFolder + m.name + "_meta");
    }
    std::ofstream(aDir + "/ready") << "ok\n";
    return d;
  }();
  return aData;
}

void setUpProcess() {
  static bool aDone = false;
  if (aDone) return;
  aDone = true;
  fdfInitGlobalVars();
  fdfSetEnvironmentList(new CEnvironmentList);
  fdfGetEnvironmentList()->setValue((std::string(PELLIMOR_RESOURCES_DIR) + "/key_files/").c_str(),
                                    "ORVANTA_KEY_FILES_DIR");
  fdfSetWorkingFileName(dataDir() + "/Process.working");
}

NORV_KALVO::KalvoClassificationSettings settings() {
  NORV_KALVO::KalvoClassificationSettings s;
  s.L1_threshold = 2.5;
  s.rmse_threshold = 1.75;
  s.generate_classified_ts = true;
  s.mayority_filter = true;
  s.mf_win_size = 3;
  return s;
}

// Reads every input once and writes as many output rasters as the
// classification writes (class, RMSE, criterion, filtered class, one per
// date), line by line through the same buffer size.
void BM_ReadInputsWriteOutputsOnce(benchmark::State& theState) {
  setUpProcess();
  const Data& d = data();
  std::vector<char> aLine(static_cast<std::size_t>(kPixels) * 4);
  const std::string aOutDir = dataDir() + "/baseline/";
  fs::create_directories(aOutDir);
  for (auto _ : theState) {
    for (const std::string& aInput : d.inputs) {
      const int fd = ::open(aInput.c_str(), O_RDONLY);
      for (int i = 0; i < kLines; ++i)
        benchmark::DoNotOptimize(::pread(fd, aLine.data(), aLine.size(), static_cast<off_t>(i) * kPixels * 4));
      ::close(fd);
    }
    for (int k = 0; k < 4 + kDates; ++k) {
      const int fd = ::open((aOutDir + std::to_string(k)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      for (int i = 0; i < kLines; ++i)
        benchmark::DoNotOptimize(::pwrite(fd, aLine.data(), aLine.size(), static_cast<off_t>(i) * kPixels * 4));
      ::close(fd);
    }
  }
}
BENCHMARK(BM_ReadInputsWriteOutputsOnce)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Classify(benchmark::State& theState) {
  setUpProcess();
  const Data& d = data();
  for (auto _ : theState) {
    NORV_KALVO::Kalvo aKalvo;
    aKalvo.mClassificationSettings = settings();
    aKalvo.classify(d.metas, d.root, 4ULL << 30);
  }
}
BENCHMARK(BM_Classify)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
