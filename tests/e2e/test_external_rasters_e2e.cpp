// The phenomenological model driven by an external series given as a list
// of geocoded rasters on a coarser grid of its own, on a generated demo
// stack. The rasters hold the series value times a plane over the ground
// (F = 1 + 0.25 column / width + 0.25 row / height at displacement pixel
// (row, column)), so bilinear sampling is exact: the values the fit sees at
// a pixel are the series times F there, and the fit recovers the
// CSV-driven truth with a2 divided by F.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"
#include "raster/orv_envi_meta.h"
#include "raster/orv_interpol_geocoded_image_list.h"
#include "raster/orv_raster_time_man_utility.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

constexpr int kWidth = 12;
constexpr int kHeight = 10;
constexpr int kDates = 14;
constexpr double kSigma = 0.5;

double field(int theRow, int theColumn) { return 1.0 + 0.25 * theColumn / kWidth + 0.25 * theRow / kHeight; }

struct DatedValue {
  int day;
  double value;
};

class ExternalRastersE2E : public e2e::DemoTest {
 protected:
  void SetUp() override {
    makeDemo("ext_rasters_", kWidth, kHeight, kDates);
    if (HasFatalFailure()) return;
    // The series as the table gives it: "DD-MM-YYYY,value" after a header.
    std::istringstream aCsv(e2e::readFile(mData + "/input/external_series.csv"));
    std::string aLine;
    std::getline(aCsv, aLine);
    while (std::getline(aCsv, aLine)) {
      int d = 0, m = 0, y = 0;
      double v = 0;
      ASSERT_EQ(std::sscanf(aLine.c_str(), "%d-%d-%d,%lf", &d, &m, &y, &v), 4) << aLine;
      mSeries.push_back({NORV_TIME_MAN::dayNumberFromDate(d, m, y), v});
    }
    // The truth of the band driven by the series.
    mFirstDay = std::stoi(mGroundTruth.values.at("first_day_number"));
    for (const e2e::Region& aRegion : mGroundTruth.regions) {
      if (aRegion.name != "Phenomenological") continue;
      ASSERT_EQ(aRegion.a.size(), 4u);
      mFirstRow = aRegion.firstRow;
      mLastRow = aRegion.lastRow;
      std::copy(aRegion.a.begin(), aRegion.a.end(), mTruth);
    }
    ASSERT_GT(mLastRow, 0);
    mInputs = e2e::inputRasters(mData);
    ASSERT_EQ(mInputs.size(), static_cast<size_t>(kDates));
  }
  std::string metaFile() const { return mData + "/input/external_rasters/external_rasters_meta"; }
  std::string out() const { return mData + "/output"; }

  std::vector<DatedValue> mSeries;
  std::vector<std::string> mInputs;
  int mFirstDay = 0;
  int mFirstRow = 0, mLastRow = 0;
  double mTruth[4] = {0, 0, 0, 0};
};

double medianOf(std::vector<double> theValues) {
  const auto aMiddle = theValues.begin() + static_cast<long>(theValues.size() / 2);
  std::nth_element(theValues.begin(), aMiddle, theValues.end());
  return *aMiddle;
}

}  // namespace

TEST_F(ExternalRastersE2E, SampledValuesAreTheFieldAtEveryPixel) {
  // The module's own path in-process: the list read from its meta file,
  // ordered by date, and sampled on the grid of the first displacement
  // raster.
  if (fdfGetEnvironmentList() == nullptr) fdfSetEnvironmentList(new CEnvironmentList);
  fdfGetEnvironmentList()->setValue((std::string(PELLIMOR_RESOURCES_DIR) + "/key_files/").c_str(),
                                    "ORVANTA_KEY_FILES_DIR");
  fdfSetPoolRowBudget(4000);
  std::vector<std::string> aRasters;
  ASSERT_TRUE(NORV_UTILITY::read_meta_file(metaFile(), aRasters));
  std::reverse(aRasters.begin(), aRasters.end());  // the ordering must not rely on the listed order
  const std::vector<CTimeInfo> aDates = NORV_TIME_MAN::getOrderedFileByDate(aRasters);
  ASSERT_EQ(aDates.size(), mSeries.size());
  for (size_t k = 0; k < aDates.size(); ++k) ASSERT_EQ(aDates[k].mDayNumber, mSeries[k].day) << k;

  CGeocodedImagePool aPool;
  ASSERT_EQ(aPool.initInFilesList(aRasters, static_cast<int>(aRasters.size()), mInputs[0]),
            static_cast<int>(mSeries.size()));
  // The member grid is 2.5 times coarser: ratio 0.4.
  EXPECT_NEAR(aPool.getImageMap(0).mRowRatio, 0.4, 1e-12);
  EXPECT_NEAR(aPool.getImageMap(0).mColumnRatio, 0.4, 1e-12);
  for (size_t k = 0; k < mSeries.size(); ++k)
    for (int i = 0; i < kHeight; ++i)
      for (int j = 0; j < kWidth; ++j) {
        const double aExpected = mSeries[k].value * field(i, j);
        ASSERT_NEAR(aPool.getValue(static_cast<int>(k), i, j), aExpected, 1e-5 * (1.0 + std::fabs(aExpected)))
            << "image " << k << " pixel " << i << "," << j;
      }
}

TEST_F(ExternalRastersE2E, PhenomenologicalRunRecoversTheTruthScaledByTheField) {
  const auto aResult = run("main_kalvo_phenomenological", mData + "/kalvo_phenomenological_rasters_parameters.xml");
  ASSERT_EQ(aResult.exitStatus, 0) << errorFile();
  // The model is named after the raster list.
  const std::string aFolder = out() + "/kalvo_phenomenological_external_rasters";
  EXPECT_EQ(e2e::readFile(mInst->workingFile() + "_generated_files.list"), aFolder + "/external_rasters_meta\n");
  for (const char* aEnd : {"_rms", "_daic", "_l1", "_a0", "_a1", "_a2", "_a3"})
    ASSERT_TRUE(e2e::exists(aFolder + "/external_rasters" + std::string(aEnd))) << aEnd;
  // The same stack fitted with the series as a table: the reference whose
  // only difference is the per-pixel factor F on the series.
  ASSERT_EQ(run("main_kalvo_phenomenological", mData + "/kalvo_phenomenological_parameters.xml").exitStatus, 0)
      << errorFile();
  const std::string aCsvFolder = out() + "/kalvo_phenomenological_external_series";

  std::vector<std::vector<float>> aRaster, aCsv;
  for (int j = 0; j < 4; ++j) {
    aRaster.push_back(e2e::readFloats(aFolder + "/external_rasters_a" + std::to_string(j)));
    aCsv.push_back(e2e::readFloats(aCsvFolder + "/external_series_a" + std::to_string(j)));
  }
  const std::vector<float> aRms = e2e::readFloats(aFolder + "/external_rasters_rms");
  const double T0 = mFirstDay / 365.0;
  std::vector<double> aScaledErrors, aUnscaledErrors, aTrendErrors, aRmsValues;
  std::vector<double> aWeightDiff, aRateDiff, aShiftDiff;
  for (int i = mFirstRow; i <= mLastRow; ++i)
    for (int j = 0; j < kWidth; ++j) {
      const size_t p = static_cast<size_t>(i * kWidth + j);
      // a2 times the field at the pixel is the CSV-driven weight.
      aScaledErrors.push_back(std::fabs(aRaster[2][p] * field(i, j) - mTruth[2]));
      aUnscaledErrors.push_back(std::fabs(aRaster[2][p] - mTruth[2]));
      // Offset and rate trade off against each other over the years since
      // 1970: compare the trend at the first date.
      aTrendErrors.push_back(std::fabs(aRaster[0][p] + aRaster[1][p] * T0 - (mTruth[0] + mTruth[1] * T0)));
      aRmsValues.push_back(aRms[p]);
      aWeightDiff.push_back(std::fabs(aRaster[2][p] * field(i, j) - aCsv[2][p]));
      aRateDiff.push_back(std::fabs(aRaster[1][p] - aCsv[1][p]));
      aShiftDiff.push_back(std::fabs(aRaster[3][p] - aCsv[3][p]));
    }
  EXPECT_LT(medianOf(aScaledErrors), 0.05);
  // The field matters: a2 alone is off by up to a third of the weight.
  EXPECT_GT(medianOf(aUnscaledErrors), 3 * medianOf(aScaledErrors));
  EXPECT_LT(medianOf(aTrendErrors), 1.0);
  EXPECT_LT(medianOf(aRmsValues), 2 * kSigma);
  // Against the table-driven fit of the same pixels: the same optimum.
  EXPECT_LT(medianOf(aWeightDiff), 0.01);
  EXPECT_LT(medianOf(aRateDiff), 0.05);
  EXPECT_LT(medianOf(aShiftDiff), 0.1);
}

// The raster list's meta file reached as the model's meta file through a
// folder the run would make and leave by "..": the run ends with 70000,
// naming both, and nothing is written.
TEST_F(ExternalRastersE2E, OutputOverTheRasterListThroughAFolderStillToBeMadeIsRefused) {
  namespace fs = std::filesystem;
  // The list in a folder named like the model's output folder of root
  // <data>/input/series.
  const std::string aFolder = mData + "/input/series_external_rasters";
  fs::rename(mData + "/input/external_rasters", aFolder);
  const std::string aList = aFolder + "/external_rasters_meta";
  const std::string aParameters = mData + "/kalvo_phenomenological_rasters_parameters.xml";
  e2e::setElement(aParameters, "input_model_file_name", aList);
  e2e::setElement(aParameters, "out_root_name", mData + "/input/NEW/../series");
  const auto aBefore = e2e::snapshot(mData + "/input");
  EXPECT_EQ(run("main_kalvo_phenomenological", aParameters).exitStatus, 70000 & 0xff);
  const std::string aMessage =
      "output " + mData + "/input/NEW/../series_external_rasters/external_rasters_meta would overwrite the input " + aList;
  EXPECT_NE(e2e::readFile(mInst->workDir() + "/Process.log").find(aMessage), std::string::npos);
  EXPECT_NE(errorFile().find("[EC : 70000]"), std::string::npos) << errorFile();
  EXPECT_TRUE(e2e::snapshot(mData + "/input") == aBefore);
  EXPECT_FALSE(fs::exists(mData + "/input/NEW"));
}
