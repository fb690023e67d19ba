// The three commands in order on a generated stack, as the calling
// application runs them: both modelling commands, then the classification.
// The class rasters are checked against the ground truth of the generator
// (the model of each band of rows, the noisy pixels), and GDAL reads the
// class names and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"
#include "runtime/orv_errors.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 30;
constexpr int kHeight = 50;
constexpr int kDates = 36;
constexpr float kNull = -9999.0f;

// A band of rows of the ground truth: "none" or the model it follows.
using Band = e2e::Region;

using e2e::setElement;

class ClassifyE2E : public e2e::DemoTest {
 protected:
  void SetUp() override {
    makeDemo("classify_", kWidth, kHeight, kDates);
    if (HasFatalFailure()) return;
    const e2e::GroundTruth& aTruth = mGroundTruth;
    mBands = aTruth.regions;
    mNoisy = aTruth.noisy;
    for (const auto& [aPixel, aDates] : aTruth.noData)
      if (static_cast<int>(aDates.size()) == kDates) mEmpty.push_back(aPixel);
    ASSERT_EQ(mBands.size(), 5u);
    ASSERT_FALSE(mNoisy.empty());
  }

  std::string parameters(const char* theCommand) const { return mData + "/kalvo_" + theCommand + "_parameters.xml"; }
  std::string out(const std::string& theName) const { return mData + "/output/kalvo_classification/" + theName; }

  void runAll() {
    ASSERT_EQ(run("main_kalvo_analitical", parameters("analitical")).exitStatus, 0) << errorFile();
    ASSERT_EQ(run("main_kalvo_phenomenological", parameters("phenomenological")).exitStatus, 0) << errorFile();
    ASSERT_EQ(run("main_kalvo_classify", parameters("classify")).exitStatus, 0) << errorFile();
  }

  // The class that a band must receive: 0 for the flat band, else the
  // model's class (models in the order of the classification's list).
  static float expectedClass(const std::string& theBand) {
    const std::map<std::string, float> aClasses = {
        {"none", 0}, {"Linear", 2}, {"Quadratic", 3}, {"Periodical", 4}, {"Phenomenological", 5}};
    return aClasses.at(theBand);
  }

  // Gives every raster of the model folder theFolder the null value theText
  // in its description, its cells on the generator's null value now holding
  // theCell. The number of rasters.
  int setNullValue(const std::string& theFolder, const char* theText, float theCell) const {
    int aRasters = 0;
    for (const auto& e : fs::directory_iterator(theFolder)) {
      const std::string p = e.path().string();
      if (!p.ends_with(".sml")) continue;
      setElement(p, "NullCellValue", theText);
      const std::string aRaster = p.substr(0, p.size() - 4);
      std::vector<float> aValues = e2e::readFloats(aRaster);
      for (float& v : aValues)
        if (v == kNull) v = theCell;
      e2e::writeFloats(aRaster, aValues);
      ++aRasters;
    }
    return aRasters;
  }

  // Share of the band's pixels that hold theClass.
  double share(const std::vector<float>& theClasses, const Band& theBand, float theClass) const {
    int aHits = 0, aAll = 0;
    for (int r = theBand.firstRow; r <= theBand.lastRow; ++r) {
      for (int c = 0; c < kWidth; ++c) {
        ++aAll;
        if (theClasses[static_cast<size_t>(r * kWidth + c)] == theClass) ++aHits;
      }
    }
    return static_cast<double>(aHits) / aAll;
  }

  std::vector<Band> mBands;
  std::vector<std::pair<int, int>> mNoisy;
  std::vector<std::pair<int, int>> mEmpty;  // pixels without any valid sample
};

}  // namespace

TEST_F(ClassifyE2E, ThreeCommandsClassifyEveryBand) {
  runAll();
  if (HasFatalFailure()) return;
  EXPECT_FALSE(e2e::exists(mInst->workingFile()));

  const std::vector<float> aClasses = e2e::readFloats(out("classification"));
  const std::vector<float> aFiltered = e2e::readFloats(out("classification_filtered"));
  ASSERT_EQ(aClasses.size(), static_cast<size_t>(kWidth * kHeight));
  ASSERT_EQ(aFiltered.size(), aClasses.size());

  // Shares per band, printed for the record.
  for (const Band& b : mBands) {
    const float c = expectedClass(b.name);
    const double aRaw = share(aClasses, b, c);
    const double aSmooth = share(aFiltered, b, c);
    std::cout << std::fixed << std::setprecision(3) << "band " << b.name << ": expected class " << c
              << " unfiltered " << aRaw << " filtered " << aSmooth << "\n";
    EXPECT_GE(aSmooth, 0.90) << b.name;
    EXPECT_GE(aRaw, 0.60) << b.name;
    if (b.name == "none") {
      EXPECT_GE(aRaw, 0.90);
    }
  }

  // The noisy pixels are "Unclassified" before the filter.
  for (const auto& [r, c] : mNoisy) EXPECT_EQ(aClasses[static_cast<size_t>(r * kWidth + c)], 1.0f) << r << "," << c;
  // A pixel without any valid sample has no class.
  for (const auto& [r, c] : mEmpty) EXPECT_EQ(aClasses[static_cast<size_t>(r * kWidth + c)], kNull) << r << "," << c;

  // The chosen model's RMSE is null exactly where no model is chosen.
  const std::vector<float> aRms = e2e::readFloats(out("classification_rms"));
  for (size_t i = 0; i < aClasses.size(); ++i) {
    if (aClasses[i] >= 2.0f) {
      EXPECT_NE(aRms[i], kNull) << i;
      EXPECT_LE(aRms[i], 1.75f) << i;
    } else {
      EXPECT_EQ(aRms[i], kNull) << i;
    }
  }
}

TEST_F(ClassifyE2E, OutputsCarryTheirNamesHeadersAndSeries) {
  runAll();
  if (HasFatalFailure()) return;
  for (const char* aName : {"classification", "classification_rms", "classification_daic", "classification_filtered"}) {
    EXPECT_TRUE(e2e::exists(out(aName))) << aName;
    EXPECT_TRUE(e2e::exists(out(std::string(aName) + ".sml"))) << aName;
  }

  // GDAL reads the class names and the colour table.
  for (const char* aName : {"classification", "classification_filtered"}) {
    SCOPED_TRACE(aName);
    const e2e::GdalInfo g = e2e::gdalInfo(out(aName));
    ASSERT_TRUE(g.opened);
    EXPECT_EQ(g.width, kWidth);
    EXPECT_EQ(g.height, kHeight);
    EXPECT_EQ(g.categoryNames, (std::vector<std::string>{"No Displacement", "Unclassified", "Linear", "Quadratic",
                                                         "Periodical", "external_series"}));
    const std::vector<std::array<int, 3>> aColours = {{63, 63, 63},   {127, 127, 127}, {255, 76, 76},
                                                      {219, 255, 76}, {76, 255, 147},  {76, 147, 255}};
    ASSERT_GE(g.colours.size(), aColours.size());
    for (size_t j = 0; j < aColours.size(); ++j) EXPECT_EQ(g.colours[j], aColours[j]) << j;
  }
  EXPECT_NE(e2e::readFile(out("classification_daic.sml")).find("AKAIKE INFORMATION CRITERION"), std::string::npos);

  // One classified series raster per date, named after its input, listed in
  // the meta file, which alone enters the generated-files list.
  std::vector<std::string> aInputs;
  for (const auto& e : fs::directory_iterator(mData + "/input")) {
    const std::string p = e.path().filename().string();
    if (p.size() > 9 && p.compare(p.size() - 9, 9, "_disp_geo") == 0) aInputs.push_back(p);
  }
  ASSERT_EQ(aInputs.size(), static_cast<size_t>(kDates));
  const std::string aMeta = e2e::readFile(out("classification_meta"));
  for (const std::string& aInput : aInputs) {
    EXPECT_TRUE(e2e::exists(out("classification_" + aInput))) << aInput;
    EXPECT_NE(aMeta.find("classification_" + aInput), std::string::npos) << aInput;
  }
  const std::string aList = e2e::readFile(mInst->workingFile() + "_generated_files.list");
  EXPECT_NE(aList.find(out("classification_meta")), std::string::npos);
  EXPECT_EQ(aList.find(out("classification\n")), std::string::npos);

  // A series value is the chosen model's fitted value at that pixel, and
  // null where no model is chosen (filtered classes).
  const std::vector<float> aFiltered = e2e::readFloats(out("classification_filtered"));
  const std::vector<std::string> aModels = {"kalvo_analitical_Linear/Linear", "kalvo_analitical_Quadratic/Quadratic",
                                            "kalvo_analitical_Periodical/Periodical",
                                            "kalvo_phenomenological_external_series/external_series"};
  const std::string aDate = aInputs.front();
  const std::vector<float> aSeries = e2e::readFloats(out("classification_" + aDate));
  std::vector<std::vector<float>> aFitted;
  for (const std::string& m : aModels) aFitted.push_back(e2e::readFloats(mData + "/output/" + m + "_" + aDate));
  for (size_t i = 0; i < aSeries.size(); ++i) {
    const float c = aFiltered[i];
    if (c >= 2.0f && c <= 5.0f) {
      EXPECT_EQ(aSeries[i], aFitted[static_cast<size_t>(c) - 2][i]) << i;
    } else {
      EXPECT_EQ(aSeries[i], kNull) << i;
    }
  }
}

TEST_F(ClassifyE2E, WindowBelowOneWithTheFilterOnIsRefused) {
  ASSERT_EQ(run("main_kalvo_analitical", parameters("analitical")).exitStatus, 0) << errorFile();
  ASSERT_EQ(run("main_kalvo_phenomenological", parameters("phenomenological")).exitStatus, 0) << errorFile();
  setElement(parameters("classify"), "mf_win_size", "0");
  const e2e::RunResult r = run("main_kalvo_classify", parameters("classify"));
  EXPECT_EQ(r.exitStatus, fdfExitStatus(70000));
  EXPECT_NE(errorFile().find("mf_win_size"), std::string::npos) << errorFile();
  EXPECT_FALSE(fs::exists(mData + "/output/kalvo_classification"));

  // With the filter off the window is not used.
  setElement(parameters("classify"), "mayority_filter", "NotOK");
  EXPECT_EQ(run("main_kalvo_classify", parameters("classify")).exitStatus, 0) << errorFile();
  EXPECT_FALSE(e2e::exists(out("classification_filtered")));
}

TEST_F(ClassifyE2E, MemoryBudgetOfZeroIsRefused) {
  ASSERT_EQ(run("main_kalvo_analitical", parameters("analitical")).exitStatus, 0) << errorFile();
  ASSERT_EQ(run("main_kalvo_phenomenological", parameters("phenomenological")).exitStatus, 0) << errorFile();
  setElement(parameters("classify"), "available_memory_size_gb", "0");
  EXPECT_EQ(run("main_kalvo_classify", parameters("classify")).exitStatus, fdfExitStatus(70000));
  EXPECT_NE(errorFile().find("[EC : 70000]"), std::string::npos) << errorFile();
  EXPECT_NE(errorFile().find("available_memory_size_gb"), std::string::npos) << errorFile();
  EXPECT_FALSE(fs::exists(mData + "/output/kalvo_classification"));
}

// The rasters of one model carry NaN as their null value, those of the
// others -9999: the classification refuses them before any output.
TEST_F(ClassifyE2E, MetasOfDifferentNullValuesAreRefused) {
  ASSERT_EQ(run("main_kalvo_analitical", parameters("analitical")).exitStatus, 0) << errorFile();
  ASSERT_EQ(run("main_kalvo_phenomenological", parameters("phenomenological")).exitStatus, 0) << errorFile();
  ASSERT_GT(setNullValue(mData + "/output/kalvo_phenomenological_external_series", "NaN", std::nanf("")), kDates);
  EXPECT_EQ(run("main_kalvo_classify", parameters("classify")).exitStatus, fdfExitStatus(40001));
  EXPECT_NE(errorFile().find("[EC : 40001]"), std::string::npos) << errorFile();
  EXPECT_NE(errorFile().find("external_series_rms"), std::string::npos) << errorFile();
  EXPECT_FALSE(fs::exists(mData + "/output/kalvo_classification"));
}

// Every model's rasters carry -9999.9 as their null value, a value float
// cannot hold exactly (the cells hold the float nearest to it): the
// classification takes them as one null value and classifies as it does
// with -9999. Fits of the Linear model that failed (criterion and RMSE on
// the null value) are no data: those pixels of the Linear band get another
// class, and the same ones as with -9999.
TEST_F(ClassifyE2E, NullValueThatFloatCannotHoldIsOneValueAcrossTheMetas) {
  ASSERT_EQ(run("main_kalvo_analitical", parameters("analitical")).exitStatus, 0) << errorFile();
  ASSERT_EQ(run("main_kalvo_phenomenological", parameters("phenomenological")).exitStatus, 0) << errorFile();
  const std::string aOutput = mData + "/output/";
  // Failed Linear fits on every other pixel of the first two rows of the
  // Linear band.
  const Band& aLinear = *std::find_if(mBands.begin(), mBands.end(), [](const Band& b) { return b.name == "Linear"; });
  std::vector<size_t> aFailed;
  for (int r = aLinear.firstRow; r < aLinear.firstRow + 2; ++r)
    for (int c = 0; c < kWidth; c += 2) aFailed.push_back(static_cast<size_t>(r * kWidth + c));
  for (const char* aName : {"Linear_daic", "Linear_rms"}) {
    const std::string aRaster = aOutput + "kalvo_analitical_Linear/" + aName;
    std::vector<float> aValues = e2e::readFloats(aRaster);
    for (size_t p : aFailed) aValues[p] = kNull;
    e2e::writeFloats(aRaster, aValues);
  }
  ASSERT_EQ(run("main_kalvo_classify", parameters("classify")).exitStatus, 0) << errorFile();
  const std::vector<float> aWithWholeNull = e2e::readFloats(out("classification"));
  ASSERT_EQ(aWithWholeNull.size(), static_cast<size_t>(kWidth * kHeight));

  const float aNull = static_cast<float>(-9999.9);
  int aRasters = 0;
  for (const char* aFolder : {"kalvo_analitical_Linear", "kalvo_analitical_Quadratic", "kalvo_analitical_Periodical",
                              "kalvo_phenomenological_external_series"})
    aRasters += setNullValue(aOutput + aFolder, "-9999.9", aNull);
  ASSERT_GT(aRasters, 4 * kDates);
  fs::remove_all(aOutput + "kalvo_classification");
  ASSERT_EQ(run("main_kalvo_classify", parameters("classify")).exitStatus, 0) << errorFile();
  const std::vector<float> aClasses = e2e::readFloats(out("classification"));
  ASSERT_EQ(aClasses.size(), aWithWholeNull.size());
  for (size_t p = 0; p < aClasses.size(); ++p) {
    EXPECT_EQ(aClasses[p], aWithWholeNull[p] == kNull ? aNull : aWithWholeNull[p]) << p;
  }
  for (size_t p : aFailed) EXPECT_NE(aClasses[p], expectedClass("Linear")) << p;
  const e2e::GdalInfo aInfo = e2e::gdalInfo(out("classification"));
  ASSERT_TRUE(aInfo.opened && aInfo.hasNoData);
  EXPECT_EQ(static_cast<float>(aInfo.noData), aNull);
}

namespace {

// The classification's checks of its files, on a small stack: the modelling
// runs a test needs, then the classification of chosen meta files.
class ClassifyFilesE2E : public e2e::DemoTest {
 protected:
  void SetUp() override { makeDemo("classify_files_", 12, 10, 14); }

  std::string parameters(const char* theCommand) const { return mData + "/kalvo_" + theCommand + "_parameters.xml"; }
  std::string output() const { return mData + "/output"; }
  // The classification's list of meta files.
  void setMetaList(const std::vector<std::string>& theMetas) const {
    std::string aList = "<VectorString NumberOfElements = \"" + std::to_string(theMetas.size()) + "\">";
    for (size_t i = 0; i < theMetas.size(); ++i)
      aList += "<ValueString ID = \"" + std::to_string(i) + "\">" + theMetas[i] + "</ValueString>";
    setElement(parameters("classify"), "input_file_list", aList + "</VectorString>");
  }
  std::string log() const { return e2e::readFile(mInst->workDir() + "/Process.log"); }
};

}  // namespace

// A model named "classification" (after its external table) has its
// outputs named like the classification's. With the classification's root
// reaching that model's folder through a folder still to be made, the first
// output over a member of the model's meta file ends the run with 70000,
// naming both, and nothing is written.
TEST_F(ClassifyFilesE2E, OutputOverAMemberThroughAFolderStillToBeMadeIsRefused) {
  fs::copy_file(mData + "/input/external_series.csv", mData + "/input/classification.csv");
  setElement(parameters("phenomenological"), "input_model_file_name", mData + "/input/classification.csv");
  setElement(parameters("phenomenological"), "out_root_name", output() + "/pheno");
  ASSERT_EQ(run("main_kalvo_phenomenological", parameters("phenomenological")).exitStatus, 0) << errorFile();
  const std::string aModel = output() + "/pheno_classification";
  ASSERT_TRUE(e2e::exists(aModel + "/classification_meta"));
  setMetaList({aModel + "/classification_meta"});
  setElement(parameters("classify"), "out_root_name", output() + "/NEW/../pheno");
  const auto aBefore = e2e::snapshot(output());
  EXPECT_EQ(run("main_kalvo_classify", parameters("classify")).exitStatus, fdfExitStatus(70000));
  const std::string aMessage = "output " + output() + "/NEW/../pheno_classification/classification_rms" +
                               " would overwrite the input " + aModel + "/classification_rms";
  EXPECT_NE(log().find(aMessage), std::string::npos) << log();
  EXPECT_NE(errorFile().find("[EC : 70000]"), std::string::npos) << errorFile();
  EXPECT_TRUE(e2e::snapshot(output()) == aBefore);
  EXPECT_FALSE(fs::exists(output() + "/NEW"));
}

// A rerun after the user replaced the class raster's RMSE header by a link
// to the criterion raster's header, which is not there yet: the run ends
// with 70000, naming both, before any output, and the link still points
// nowhere.
TEST_F(ClassifyFilesE2E, LinkToAnotherOutputStillToBeMadeIsRefused) {
  ASSERT_EQ(run("main_kalvo_analitical", parameters("analitical")).exitStatus, 0) << errorFile();
  setMetaList({output() + "/kalvo_analitical_Linear/Linear_meta", output() + "/kalvo_analitical_Quadratic/Quadratic_meta"});
  ASSERT_EQ(run("main_kalvo_classify", parameters("classify")).exitStatus, 0) << errorFile();
  const std::string aFolder = output() + "/kalvo_classification/";
  ASSERT_TRUE(fs::remove(aFolder + "classification_rms.hdr"));
  ASSERT_TRUE(fs::remove(aFolder + "classification_daic.hdr"));
  fs::create_symlink("classification_daic.hdr", aFolder + "classification_rms.hdr");
  const auto aBefore = e2e::snapshot(output());
  fs::remove(mInst->workDir() + "/Process.log");
  EXPECT_EQ(run("main_kalvo_classify", parameters("classify")).exitStatus, fdfExitStatus(70000));
  const std::string aMessage = "output " + aFolder + "classification_daic.hdr would overwrite the output " + aFolder +
                               "classification_rms.hdr";
  EXPECT_NE(log().find(aMessage), std::string::npos) << log();
  EXPECT_TRUE(e2e::snapshot(output()) == aBefore);
  EXPECT_TRUE(fs::is_symlink(aFolder + "classification_rms.hdr"));
  EXPECT_FALSE(fs::exists(aFolder + "classification_daic.hdr"));
}

// A classified series named "filtered" (after a modelling input of that
// name) would be the majority-filtered raster: with the filter on the run
// ends with 70000, naming both, before any output; with the filter off it
// runs.
TEST_F(ClassifyFilesE2E, ClassifiedSeriesThatIsTheFilteredRasterIsRefused) {
  std::string aList = "ENVI META FILE\n";
  for (const std::string& aCopy : e2e::copyRasters(e2e::inputRasters(mData), mData + "/in_disp_geo", 2, "filtered"))
    aList += "File : " + aCopy + "\nBands: 1\n\n";
  e2e::writeFile(mData + "/copies_meta", aList);
  setElement(parameters("analitical"), "input_file", mData + "/copies_meta");
  ASSERT_EQ(run("main_kalvo_analitical", parameters("analitical")).exitStatus, 0) << errorFile();
  setMetaList({output() + "/kalvo_analitical_Linear/Linear_meta", output() + "/kalvo_analitical_Quadratic/Quadratic_meta"});
  EXPECT_EQ(run("main_kalvo_classify", parameters("classify")).exitStatus, fdfExitStatus(70000));
  const std::string aFiltered = output() + "/kalvo_classification/classification_filtered";
  const std::string aMessage = "output " + aFiltered + " would overwrite the output " + aFiltered;
  EXPECT_NE(log().find(aMessage), std::string::npos) << log();
  EXPECT_NE(e2e::readFile(mInst->workDir() + "/Process.trace").find("ERROR: " + aMessage), std::string::npos);
  EXPECT_FALSE(fs::exists(output() + "/kalvo_classification"));

  setElement(parameters("classify"), "mayority_filter", "NotOK");
  EXPECT_EQ(run("main_kalvo_classify", parameters("classify")).exitStatus, 0) << errorFile();
  EXPECT_TRUE(e2e::exists(aFiltered));
}

// The majority-filtered raster would be written over a member of an input
// meta file (a fitted-series raster kept in the classification's folder as
// classification_filtered): with the filter on the run ends with 70000,
// naming both, and the member is as it was; with the filter off the member
// is no output and the run leaves it alone.
TEST_F(ClassifyFilesE2E, FilteredRasterOverAMemberIsRefused) {
  ASSERT_EQ(run("main_kalvo_analitical", parameters("analitical")).exitStatus, 0) << errorFile();
  // Linear's meta again, its third series raster replaced by a copy named
  // classification_filtered in the folder of root <data>/c.
  const std::string aLinear = output() + "/kalvo_analitical_Linear";
  const std::string aFolder = mData + "/c_classification";
  const std::string aMember = aFolder + "/classification_filtered";
  fs::create_directories(aFolder);
  std::string aList = "ENVI META FILE\n";
  int aSeries = 0;
  for (const std::string& aLine : e2e::lines(e2e::readFile(aLinear + "/Linear_meta"))) {
    if (aLine.rfind("File : ", 0) != 0) continue;
    std::string aPath = aLinear + "/" + aLine.substr(7);
    if (aLine.find("_disp_geo") != std::string::npos && ++aSeries == 3) {
      fs::copy_file(aPath, aMember);
      fs::copy_file(aPath + ".sml", aMember + ".sml");
      aPath = aMember;
    }
    aList += "File : " + aPath + "\nBands: 1\n\n";
  }
  ASSERT_EQ(aSeries, 14);
  e2e::writeFile(mData + "/copy_meta", aList);
  setMetaList({output() + "/kalvo_analitical_Quadratic/Quadratic_meta", mData + "/copy_meta"});
  setElement(parameters("classify"), "out_root_name", mData + "/c");
  const std::string aBytes = e2e::readFile(aMember);
  const auto aBefore = e2e::snapshot(aFolder);
  EXPECT_EQ(run("main_kalvo_classify", parameters("classify")).exitStatus, fdfExitStatus(70000));
  EXPECT_NE(log().find("output " + aMember + " would overwrite the input " + aMember), std::string::npos) << log();
  EXPECT_TRUE(e2e::snapshot(aFolder) == aBefore);

  setElement(parameters("classify"), "mayority_filter", "NotOK");
  EXPECT_EQ(run("main_kalvo_classify", parameters("classify")).exitStatus, 0) << errorFile();
  EXPECT_TRUE(e2e::exists(aFolder + "/classification"));
  EXPECT_TRUE(e2e::readFile(aMember) == aBytes) << aMember;
}
