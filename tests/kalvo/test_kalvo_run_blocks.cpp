// The modelling run in-process: a stack processed in one block or several,
// on one thread or eight, gives the same output rasters; a completed run
// writes every output byte once; the block writer reports a failed write
// for the first failing file in list order.
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"
#include "kalvo/kalvo_test_support.h"
#include "params/orv_description_section.h"
#include "raster/pool_test_support.h"
#include "runtime/orv_utility_global_vars.h"
#include "support/raise_capture.h"

using namespace NORV_KALVO;

using kalvotest::wideLimits;

namespace fs = std::filesystem;

namespace {

constexpr int kDates = 6;

// A stack of kDates rasters of theLines x thePixels (listed out of date
// order, one gap) in a new folder; the paths of its rasters.
std::vector<std::string> makeStack(const std::string& theDir, int theLines, int thePixels) {
  pooltest::useInstalledKeyFiles();
  fdfSetWorkingFileName(theDir + "/Process.working");
  std::vector<std::string> aInputs;
  for (int i = kDates - 1; i >= 0; --i) {
    pooltest::RasterSpec aSpec;
    aSpec.mLines = theLines;
    aSpec.mPixels = thePixels;
    aSpec.mAcquisitionTime = (i < 3 ? "1" + std::to_string(i) + "-MAR-2020" : "1" + std::to_string(i) + "-SEP-2020") +
                             std::string(" 10:00:00.000000");
    const std::string aPath = theDir + "/in_" + std::to_string(i) + "_disp_geo";
    pooltest::writeFloatRaster(aPath, aSpec, [&](int r, int c) {
      if (r == 3 && c == 1 && i == 2) return -9999.0f;
      return static_cast<float>(0.5 * r - 0.25 * c + 1.5 * i + std::sin(r * 7.0 + c * 3.0 + i));
    });
    aInputs.push_back(aPath);
  }
  return aInputs;
}

// Linear and quadratic fits with fitted series.
KalvoSettings seriesSettings() {
  KalvoSettings s;
  s.linear_fit = s.quadratic_fit = true;
  s.generate_fitted_ts = true;
  s.linear_limits = wideLimits(2);
  s.quadratic_limits = wideLimits(3);
  s.periodical_limits = wideLimits(5);
  s.phenomenological_limits = wideLimits(4);
  s.initial_date_interval = s.final_date_interval = "01-JAN-1970";
  return s;
}

// Every file of the output folders of root theRoot (theRoot_Linear and
// theRoot_Quadratic), by its name below theRoot's folder.
std::map<std::string, std::string> outputFiles(const std::string& theRoot) {
  std::map<std::string, std::string> aFiles;
  const fs::path aRoot(theRoot);
  for (const char* aModel : {"_Linear", "_Quadratic"}) {
    const std::string aName = aRoot.filename().string() + aModel;
    const fs::path aFolder = aRoot.parent_path() / aName;
    if (!fs::is_directory(aFolder)) continue;
    for (const auto& aFile : fs::directory_iterator(aFolder))
      aFiles[aName + "/" + aFile.path().filename().string()] = testsupport::readFile(aFile.path().string());
  }
  return aFiles;
}

// The rasters among theFiles (no extension, no meta file).
bool isRaster(const std::string& theName) {
  const std::string aFile = fs::path(theName).filename().string();
  return aFile.find('.') == std::string::npos && aFile.size() > 5 && aFile.substr(aFile.size() - 5) != "_meta";
}

// Bytes this process has handed to write calls so far (/proc/self/io
// wchar); -1 when the system does not tell.
long long bytesWritten() {
  std::ifstream aIo("/proc/self/io");
  std::string aKey;
  long long aValue = 0;
  while (aIo >> aKey >> aValue)
    if (aKey == "wchar:") return aValue;
  return -1;
}

// Runs theThreads threads (0: the default) for the time of a call.
class ThreadCount {
 public:
  explicit ThreadCount(int theThreads) : mSaved(omp_get_max_threads()) {
    if (theThreads > 0) omp_set_num_threads(theThreads);
  }
  ~ThreadCount() { omp_set_num_threads(mSaved); }

 private:
  int mSaved;
};

}  // namespace

TEST(KalvoRunBlocks, OneOrThreeBlocksOnOneOrEightThreadsGiveTheSameRasters) {
  const std::string aDir = testsupport::makeTempDir("kalvo_run_blocks");
  // 7 lines of 5 pixels.
  const int aLines = 7, aPixels = 5;
  const std::vector<std::string> aInputs = makeStack(aDir, aLines, aPixels);
  const std::uint64_t aStack = static_cast<std::uint64_t>(aLines) * kDates * aPixels * 4;
  struct Case {
    std::string name;
    std::uint64_t budget;
    int threads, blocks, linesPerBlock;
  };
  const std::vector<Case> aCases = {{"one", 1ULL << 30, 0, 1, 7},
                                    {"one_1thread", 1ULL << 30, 1, 1, 7},
                                    {"one_8threads", 1ULL << 30, 8, 1, 7},
                                    {"three_1thread", aStack / 3, 1, 3, 3},
                                    {"three_8threads", aStack / 3, 8, 3, 3},
                                    {"seven_8threads", aStack / 7, 8, 7, 1}};
  for (const Case& c : aCases) {
    const ThreadCount aThreads(c.threads);
    Kalvo k;
    k.initModels(seriesSettings(), 0);
    ASSERT_TRUE(k.run(aInputs, {}, aDir + "/" + c.name, c.budget)) << c.name;
    EXPECT_EQ(k.mNrOfBlocks, c.blocks) << c.name;
    EXPECT_EQ(k.mLinesPerBlock, c.linesPerBlock) << c.name;
    EXPECT_EQ(k.mNrOfDates, kDates);
  }
  // rms, daic, l1, the coefficients and kDates series per model.
  const std::map<std::string, std::string> aOne = outputFiles(aDir + "/one");
  int aRasters = 0;
  for (const auto& [aName, aBytes] : aOne) {
    if (!isRaster(aName)) continue;
    ++aRasters;
    EXPECT_EQ(aBytes.size(), static_cast<size_t>(aLines * aPixels * 4)) << aName;
  }
  EXPECT_EQ(aRasters, (3 + 2 + kDates) + (3 + 3 + kDates));
  for (const Case& c : aCases) {
    const std::map<std::string, std::string> aOther = outputFiles(aDir + "/" + c.name);
    ASSERT_EQ(aOther.size(), aOne.size()) << c.name;
    for (const auto& [aName, aBytes] : aOne) {
      if (!isRaster(aName)) continue;
      const std::string aOtherName = c.name + aName.substr(3);  // "one_Linear/.." -> "<case>_Linear/.."
      ASSERT_TRUE(aOther.count(aOtherName)) << aOtherName;
      EXPECT_TRUE(aOther.at(aOtherName) == aBytes) << aOtherName;
    }
  }
}

TEST(KalvoRunBlocks, ACompletedRunWritesEveryOutputByteOnce) {
  if (bytesWritten() < 0) GTEST_SKIP() << "/proc/self/io not readable";
  const std::string aDir = testsupport::makeTempDir("kalvo_run_written_once");
  // Rasters of 48000 bytes, so that a second write of any of them stands
  // out of the few kilobytes of progress the run writes besides.
  const int aLines = 40, aPixels = 300;
  const std::vector<std::string> aInputs = makeStack(aDir, aLines, aPixels);
  const std::uint64_t aStack = static_cast<std::uint64_t>(aLines) * kDates * aPixels * 4;
  struct Case {
    std::string name;
    std::uint64_t budget;
  };
  for (const Case& c : {Case{"one", 1ULL << 30}, Case{"three", aStack / 3}}) {
    // An earlier run's outputs are there: they are replaced, not written over.
    for (int aRun = 0; aRun < 2; ++aRun) {
      Kalvo k;
      k.initModels(seriesSettings(), 0);
      const long long aBefore = bytesWritten();
      ASSERT_TRUE(k.run(aInputs, {}, aDir + "/" + c.name, c.budget)) << c.name;
      const long long aWritten = bytesWritten() - aBefore;
      long long aRasterBytes = 0, aOtherBytes = 0;
      for (const auto& [aName, aBytes] : outputFiles(aDir + "/" + c.name))
        (isRaster(aName) ? aRasterBytes : aOtherBytes) += static_cast<long long>(aBytes.size());
      EXPECT_EQ(aRasterBytes, 23LL * aLines * aPixels * 4) << c.name;
      EXPECT_GE(aWritten, aRasterBytes + aOtherBytes) << c.name;
      EXPECT_LE(aWritten, aRasterBytes + aOtherBytes + 65536) << c.name << " run " << aRun;
    }
  }
}

TEST(KalvoWriteChunkVector, FailuresAreRaisedForTheFirstFailingFileInListOrder) {
  const std::string aDir = testsupport::makeTempDir("kalvo_write_chunk_vector");
  pooltest::useInstalledKeyFiles();
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  pooltest::RasterSpec aSpec;
  aSpec.mLines = 6;
  aSpec.mPixels = 4;
  const std::string aTemplate = aDir + "/template";
  pooltest::writeFloatRaster(aTemplate, aSpec, [](int r, int c) { return static_cast<float>(r * 10 + c); });
  auto aHeader = newRasterHeaderGroup();
  ASSERT_TRUE(aHeader->read(aTemplate, false));
  Kalvo k;
  k.mNrOfLinesPerImage = 6;
  k.mNrOfPixelsPerLine = 4;
  k.mLinesPerBlock = 3;
  MatrixSet aSet;
  std::vector<FloatMatrix2D> aMatrices;
  for (int i = 0; i < 4; ++i) aMatrices.push_back(aSet.add(3, 4));
  fillMatrices(aMatrices, 3, 4, 2.5f);
  const std::vector<const CSectionDataGroup*> aHeaders(4, aHeader.get());
  // Per case, the files that lead to a device refusing every write and the
  // files in a folder that does not exist (they cannot be opened).
  struct Case {
    std::string name;
    std::vector<int> full, unopenable;
    int code, failing;
  };
  const std::vector<Case> aCases = {{"writes", {1, 2}, {}, 40004, 1},
                                    {"write_then_open", {1}, {2}, 40004, 1},
                                    {"open", {}, {2, 3}, 40002, 2}};
  for (const Case& c : aCases) {
    for (const int aThreads : {1, 8}) {
      const std::string aCaseDir = aDir + "/" + c.name + std::to_string(aThreads);
      fs::create_directories(aCaseDir);
      std::vector<std::string> aPaths;
      for (int i = 0; i < 4; ++i) aPaths.push_back(aCaseDir + "/out_" + std::to_string(i));
      for (const int i : c.full) fs::create_symlink("/dev/full", aPaths[static_cast<std::size_t>(i)]);
      for (const int i : c.unopenable) aPaths[static_cast<std::size_t>(i)] = aCaseDir + "/missing/out_" + std::to_string(i);
      const ThreadCount aCount(aThreads);
      const testsupport::Raised aRaised =
          testsupport::raisedBy([&] { k.writeChunkVector(aPaths, aHeaders, 1, aMatrices); });
      EXPECT_EQ(aRaised.code, c.code) << c.name << aThreads;
      EXPECT_NE(aRaised.message.find("out_" + std::to_string(c.failing)), std::string::npos)
          << c.name << aThreads << ": " << aRaised.message;
      // The files before the failing one hold their block (lines 3 to 5),
      // after three lines that were never written.
      for (int i = 0; i < c.failing; ++i) {
        const std::string aBytes = testsupport::readFile(aPaths[static_cast<std::size_t>(i)]);
        ASSERT_EQ(aBytes.size(), static_cast<size_t>(6 * 4 * 4)) << c.name << i;
        std::vector<float> aValues(24);
        std::memcpy(aValues.data(), aBytes.data(), aBytes.size());
        for (int v = 12; v < 24; ++v) EXPECT_EQ(aValues[static_cast<std::size_t>(v)], 2.5f) << c.name << i;
      }
    }
  }
}
