// The modelling run in-process: a stack processed in several blocks gives
// the same output rasters as the stack in one block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"
#include "kalvo/kalvo_test_support.h"
#include "raster/pool_test_support.h"
#include "runtime/orv_utility_global_vars.h"

using namespace NORV_KALVO;

using kalvotest::wideLimits;

TEST(KalvoRunBlocks, ThreeBlocksGiveTheRastersOfOneBlock) {
  const std::string aDir = testsupport::makeTempDir("kalvo_run_blocks");
  pooltest::useInstalledKeyFiles();
  fdfSetWorkingFileName(aDir + "/Process.working");
  // 7 lines of 5 pixels, 6 dates (listed out of date order), one gap.
  const int aLines = 7, aPixels = 5, aDates = 6;
  std::vector<std::string> aInputs;
  for (int i = aDates - 1; i >= 0; --i) {
    pooltest::RasterSpec aSpec;
    aSpec.mLines = aLines;
    aSpec.mPixels = aPixels;
    aSpec.mAcquisitionTime = (i < 3 ? "1" + std::to_string(i) + "-MAR-2020" : "1" + std::to_string(i) + "-SEP-2020") +
                             std::string(" 10:00:00.000000");
    const std::string aPath = aDir + "/in_" + std::to_string(i) + "_disp_geo";
    pooltest::writeFloatRaster(aPath, aSpec, [&](int r, int c) {
      if (r == 3 && c == 1 && i == 2) return -9999.0f;
      return static_cast<float>(0.5 * r - 0.25 * c + 1.5 * i + std::sin(r * 7.0 + c * 3.0 + i));
    });
    aInputs.push_back(aPath);
  }
  KalvoSettings s;
  s.linear_fit = s.quadratic_fit = true;
  s.generate_fitted_ts = true;
  s.linear_limits = wideLimits(2);
  s.quadratic_limits = wideLimits(3);
  s.periodical_limits = wideLimits(5);
  s.phenomenological_limits = wideLimits(4);
  s.initial_date_interval = s.final_date_interval = "01-JAN-1970";

  const std::uint64_t aStack = static_cast<std::uint64_t>(aLines) * aDates * aPixels * 4;
  struct Case {
    std::string root;
    std::uint64_t budget;
    int blocks, linesPerBlock;
  };
  const std::vector<Case> aCases = {{aDir + "/one", 1ULL << 30, 1, 7}, {aDir + "/three", aStack / 3, 3, 3}};
  for (const Case& c : aCases) {
    Kalvo k;
    k.initModels(s, 0);
    ASSERT_TRUE(k.run(aInputs, {}, c.root, c.budget));
    EXPECT_EQ(k.mNrOfBlocks, c.blocks);
    EXPECT_EQ(k.mLinesPerBlock, c.linesPerBlock);
    EXPECT_EQ(k.mNrOfDates, aDates);
  }
  std::vector<std::string> aNames = {"Linear/Linear_rms", "Linear/Linear_daic", "Linear/Linear_l1",
                                     "Linear/Linear_a0",  "Linear/Linear_a1",   "Quadratic/Quadratic_a2",
                                     "Quadratic/Quadratic_rms"};
  for (int i = 0; i < aDates; ++i) aNames.push_back("Quadratic/Quadratic_in_" + std::to_string(i) + "_disp_geo");
  for (const std::string& n : aNames) {
    const std::string aOne = testsupport::readFile(aDir + "/one_" + n);
    EXPECT_EQ(aOne.size(), static_cast<size_t>(aLines * aPixels * 4)) << n;
    EXPECT_TRUE(aOne == testsupport::readFile(aDir + "/three_" + n)) << n;
  }
}
