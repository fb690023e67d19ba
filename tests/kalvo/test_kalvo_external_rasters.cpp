// The external series of the phenomenological model given as a list of
// rasters: read from its meta file, ordered by date, opened as a pool on the
// reference grid.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"
#include "kalvo/kalvo_test_support.h"
#include "raster/orv_interpol_geocoded_image_list.h"
#include "raster/pool_test_support.h"
#include "runtime/orv_log.h"

using namespace NORV_KALVO;
using kalvotest::wideLimits;
using pooltest::RasterSpec;

namespace {

class KalvoExternalRasters : public pooltest::RasterFolderTest {
 protected:
  KalvoExternalRasters() : RasterFolderTest("kalvo_ext_rasters_") {}
  void SetUp() override {
    RasterFolderTest::SetUp();
    fdfSetPoolRowBudget(4000);
    mSettings.linear_fit = true;
    mSettings.phenomenological_fit = true;
    mSettings.linear_limits = wideLimits(2);
    mSettings.phenomenological_limits = wideLimits(4);
  }
  // A 3 x 4 raster holding theValue everywhere, acquired at theTime.
  std::string raster(const std::string& theName, const std::string& theTime, float theValue) {
    RasterSpec aSpec;
    aSpec.mLines = 3;
    aSpec.mPixels = 4;
    aSpec.mAcquisitionTime = theTime;
    return floatRaster(theName, aSpec, [&](int, int) { return theValue; });
  }

  KalvoSettings mSettings;
};

}  // namespace

TEST_F(KalvoExternalRasters, ListIsOrderedByDateAndPooledOnTheReferenceGrid) {
  const std::string aReference = raster("reference", "01-JAN-2019 00:00:00.000000", 0.0f);
  raster("y2021", "10-MAR-2021 00:00:00.000000", 2021.0f);
  raster("y2019", "10-MAR-2019 00:00:00.000000", 2019.0f);
  raster("y2020", "10-MAR-2020 00:00:00.000000", 2020.0f);
  // Bare names: the reader takes them from the meta file's folder.
  std::string aMeta = "ENVI META FILE\n";
  for (const char* aName : {"y2021", "y2019", "y2020"})
    aMeta += std::string("File : ") + aName + "\nBands: 1\nDims : 1-4,1-3\n\n";
  testsupport::writeFile(mDir + "/rain_meta", aMeta);

  Kalvo k;
  ASSERT_TRUE(k.initModels(mSettings, 1));
  EXPECT_TRUE(k.initExternalMeassuerments({mDir + "/rain_meta"}, aReference));
  EXPECT_FALSE(k.mExternalSeriesIsCsv[1]);
  EXPECT_EQ(k.mExternalPools[0], nullptr);
  ASSERT_NE(k.mExternalPools[1], nullptr);
  CGeocodedImagePool& aPool = *k.mExternalPools[1];
  ASSERT_EQ(aPool.getNrOfImages(), 3);
  // 10 March of 2019, 2020 and 2021: days 17965, 18331 (2020 is a leap
  // year) and 18696.
  EXPECT_EQ(toDayNumbers(k.mExternalPoolDates[1]), (std::vector<int>{17965, 18331, 18696}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(aPool.getValue(i, 2, 3), 2019.0 + i) << i;
  EXPECT_EQ(aPool.getRefNrOfLines(), 3);
  EXPECT_EQ(aPool.getCommonDummy(), -9999.0);
  k.freeExternalPools();
  EXPECT_EQ(k.mExternalPools[1], nullptr);
}

TEST_F(KalvoExternalRasters, MetaFileThatCannotBeReadRaises40005) {
  const std::string aTrace = desctest::traceToFile("kalvo_ext_rasters_trace", ORV_TRACE_ACTIVE);
  const std::string aReference = raster("reference", "01-JAN-2019 00:00:00.000000", 0.0f);
  // A meta file listing no existing raster reads as nothing.
  testsupport::writeFile(mDir + "/empty_meta", "ENVI META FILE\nFile : gone\n");
  for (const std::string& aMeta : {mDir + "/missing_meta", mDir + "/empty_meta", mDir + "/rain.CSV"}) {
    SCOPED_TRACE(aMeta);
    Kalvo k;
    ASSERT_TRUE(k.initModels(mSettings, 1));
    const auto aRaised = testsupport::raisedBy([&] { k.initExternalMeassuerments({aMeta}, aReference); });
    EXPECT_EQ(aRaised.code, 40005);
    EXPECT_EQ(aRaised.message, aMeta);
    EXPECT_NE(desctest::traceText(aTrace).find("Error reading metafile: " + aMeta + "\n"), std::string::npos);
  }
  fdfSetTraceLevel(ORV_TRACE_OFF);
}

// A listed raster shorter than its header claims ends the preparation with
// 40005 naming it, the first such raster in date order; the rasters of the
// list are kept for the checks of the outputs.
TEST_F(KalvoExternalRasters, ShortListedRasterRaises40005InDateOrder) {
  const std::string aReference = raster("reference", "01-JAN-2019 00:00:00.000000", 0.0f);
  const std::string a2021 = raster("y2021", "10-MAR-2021 00:00:00.000000", 2021.0f);
  const std::string a2019 = raster("y2019", "10-MAR-2019 00:00:00.000000", 2019.0f);
  const std::string a2020 = raster("y2020", "10-MAR-2020 00:00:00.000000", 2020.0f);
  testsupport::writeFile(mDir + "/rain_meta", "ENVI META FILE\nFile : y2021\nFile : y2019\nFile : y2020\n");
  {
    Kalvo k;
    ASSERT_TRUE(k.initModels(mSettings, 1));
    ASSERT_TRUE(k.initExternalMeassuerments({mDir + "/rain_meta"}, aReference));
    ASSERT_EQ(k.mExternalRasterFiles.size(), 2u);
    EXPECT_EQ(k.mExternalRasterFiles[1], (std::vector<std::string>{a2019, a2020, a2021}));
  }
  for (const std::string& aPath : {a2021, a2020}) testsupport::writeFile(aPath, std::string(47, '\0'));
  Kalvo k;
  ASSERT_TRUE(k.initModels(mSettings, 1));
  const auto aRaised = testsupport::raisedBy([&] { k.initExternalMeassuerments({mDir + "/rain_meta"}, aReference); });
  EXPECT_EQ(aRaised.code, 40005);
  EXPECT_EQ(aRaised.message, a2020);
}

// A run whose output would be written over a raster of its external series
// ends with 70000 naming both before it writes anything.
TEST_F(KalvoExternalRasters, RunRefusesAnOutputOverAnExternalRaster) {
  std::vector<std::string> aInputs;
  for (int i = 0; i < 3; ++i) {
    const std::string aTime = "1" + std::to_string(i) + "-MAR-2020 10:00:00.000000";
    aInputs.push_back(raster("in_" + std::to_string(i) + "_disp_geo", aTime, 1.0f + static_cast<float>(i)));
  }
  std::filesystem::create_directories(mDir + "/r_rain");
  const std::string aOther = raster("r_rain/rain_b", "11-MAR-2020 00:00:00.000000", 6.0f);
  const std::string aMember = raster("r_rain/rain_a1", "10-MAR-2020 00:00:00.000000", 5.0f);
  testsupport::writeFile(mDir + "/rain_meta", "ENVI META FILE\nFile : " + aOther + "\nFile : " + aMember + "\n");
  mSettings.initial_date_interval = mSettings.final_date_interval = "01-JAN-1970";
  const auto aBefore = testsupport::snapshot(mDir);
  Kalvo k;
  ASSERT_TRUE(k.initModels(mSettings, 1));
  const auto aRaised =
      testsupport::raisedBy([&] { k.run(aInputs, {mDir + "/rain_meta"}, mDir + "/r", 1ULL << 30); });
  EXPECT_EQ(aRaised.code, 70000);
  EXPECT_EQ(aRaised.message, "output " + aMember + " would overwrite the input " + aMember);
  EXPECT_TRUE(aBefore == testsupport::snapshot(mDir));
}
