// The classification of the module object on small modelling outputs written
// here: class, RMSE and criterion rasters, their headers, the majority
// filter, the classified series and the checks on the input metas.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"
#include "params/orv_description_section.h"
#include "params/test_xml_support.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "support/float_raster_files.h"
#include "raster/orv_raster_header_sections.h"

using namespace NORV_KALVO;
using testsupport::Raised;
using testsupport::raisedBy;

namespace {

constexpr float kN = -9999.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
using Image = std::vector<float>;  // lines x pixels, row by row

bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Removes the entry "File : theName" (up to the next entry) from the meta
// file thePath.
void removeMetaEntry(const std::string& thePath, const std::string& theName) {
  std::string aText = testsupport::readFile(thePath);
  const std::size_t aAt = aText.find("File : " + theName);
  ASSERT_NE(aAt, std::string::npos) << theName;
  aText.erase(aAt, aText.find("File : ", aAt + 1) - aAt);
  testsupport::writeFile(thePath, aText);
}

// One fitted model as a modelling run leaves it: R_n/n_rms, n_daic, n_l1,
// n_a0, the fitted series n_<base> and the meta file R_n/n_meta.
struct ModelOutput {
  std::string name;
  Image rms, criterion, l1;
  std::vector<Image> series;          // one image per date
  std::vector<std::string> dates;     // acquisition time of each series raster
  std::vector<std::string> bases;     // input base name of each series raster
  int lines = 0, pixels = 0;          // geometry of every member (0: the test's)
};

class ClassifyTest : public xmltest::XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    fdfSetWorkingFileName(path("Process.working"));
    mRoot = path("out/kalvo");
  }

  // Writes the model's rasters and meta file; returns the meta file path.
  std::string writeModel(const ModelOutput& m, float theNull = kN) {
    const int aLines = m.lines > 0 ? m.lines : mLines;
    const int aPixels = m.pixels > 0 ? m.pixels : mPixels;
    const std::string aDir = mRoot + "_" + m.name + "/";
    std::vector<std::string> aMembers;
    auto add = [&](const std::string& theName, const Image& theValues, const char* theUnits,
                   const std::string& theTime = "") {
      Image aValues = theValues;
      aValues.resize(static_cast<std::size_t>(aLines * aPixels), 0.0f);
      ASSERT_TRUE(testsupport::writeFloatRaster(aDir + theName, aValues, theUnits, aLines, aPixels, theNull, theTime));
      aMembers.push_back(theName);
    };
    add(m.name + "_rms", m.rms, "RMSE mm");
    add(m.name + "_daic", m.criterion, "AKAIKE INFORMATION CRITERION");
    add(m.name + "_l1", m.l1, "L1 NORM");
    add(m.name + "_a0", Image(static_cast<std::size_t>(aLines * aPixels), 1.0f), "POLY TERM 0");
    for (std::size_t k = 0; k < m.series.size(); ++k) {
      add(m.name + "_" + m.bases[k], m.series[k], "DISPLACEMENT MM", m.dates[k]);
    }
    testsupport::writeMetaFile(aDir + m.name + "_meta", aMembers, aLines, aPixels);
    return aDir + m.name + "_meta";
  }

  std::string out(const std::string& theName) const { return mRoot + "_classification/" + theName; }

  Image readImage(const std::string& thePath) const {
    Image aValues(static_cast<std::size_t>(mLines * mPixels), -12345.0f);
    std::ifstream aIn(thePath, std::ios::binary);
    aIn.read(reinterpret_cast<char*>(aValues.data()), static_cast<std::streamsize>(aValues.size() * sizeof(float)));
    EXPECT_TRUE(aIn.good()) << thePath;
    return aValues;
  }

  static void expectImage(const Image& theActual, const Image& theExpected, const std::string& theWhat) {
    ASSERT_EQ(theActual.size(), theExpected.size()) << theWhat;
    for (std::size_t i = 0; i < theActual.size(); ++i) {
      EXPECT_TRUE(same(theActual[i], theExpected[i]))
          << theWhat << " pixel " << i << ": " << theActual[i] << " expected " << theExpected[i];
    }
  }

  void classify(Kalvo& theKalvo, const std::vector<std::string>& theMetas, std::uint64_t theBudget = 1ULL << 30) {
    theKalvo.classify(theMetas, mRoot, theBudget);
  }

  KalvoClassificationSettings settings(bool theFilter, bool theSeries, int theWindow = 3) const {
    KalvoClassificationSettings s;
    s.L1_threshold = 2.0;
    s.rmse_threshold = 1.5;
    s.mayority_filter = theFilter;
    s.generate_classified_ts = theSeries;
    s.mf_win_size = theWindow;
    return s;
  }

  // The two models of most tests (3 lines x 4 pixels, two series dates).
  //          L1             criterion A        criterion B     rms A               rms B
  // row 0:   1  5  5  5     9 10  3  N         9  5  3  7      .5 .5 .6 .7         .8 .8 .9 1
  // row 1:   N  2  5  5     1  1  1  N         2  2  2  N      .1 1.5 1.6 .1       .1 .1 .1 .1
  // row 2:   5  5  5  5     1  2  3  4         2  1  4  3      .1 .1 .1 .1         .1 .1 .1 .1
  std::vector<ModelOutput> twoModels() const {
    ModelOutput a, b;
    a.name = "Linear";
    b.name = "Quadratic";
    a.l1 = b.l1 = {1, 5, 5, 5, kN, 2, 5, 5, 5, 5, 5, 5};
    a.criterion = {9, 10, 3, kN, 1, 1, 1, kN, 1, 2, 3, 4};
    b.criterion = {9, 5, 3, 7, 2, 2, 2, kN, 2, 1, 4, 3};
    a.rms = {.5f, .5f, .6f, .7f, .1f, 1.5f, 1.6f, .1f, .1f, .1f, .1f, .1f};
    b.rms = {.8f, .8f, .9f, 1.0f, .1f, .1f, .1f, .1f, .1f, .1f, .1f, .1f};
    for (int k = 0; k < 2; ++k) {
      Image sa(12), sb(12);
      for (int i = 0; i < 12; ++i) {
        sa[static_cast<std::size_t>(i)] = 100.0f + 10.0f * static_cast<float>(k) + static_cast<float>(i);
        sb[static_cast<std::size_t>(i)] = 200.0f + 10.0f * static_cast<float>(k) + static_cast<float>(i);
      }
      a.series.push_back(sa);
      b.series.push_back(sb);
    }
    a.dates = b.dates = {"05-JAN-2020 05:30:00.000000", "29-JAN-2020 05:30:00.000000"};
    a.bases = b.bases = {"kalvo_20200105_disp_geo", "kalvo_20200129_disp_geo"};
    return {a, b};
  }

  // Expected classes, RMSE and criterion of twoModels() (L1 2, RMSE 1.5).
  static Image expectedClasses(float theClassNull = kN) {
    const float N = theClassNull;
    return {0, 3, 2, 3, N, 2, 1, N, 2, 3, 2, 3};
  }

  int mLines = 3;
  int mPixels = 4;
  std::string mRoot;
};

}  // namespace

TEST_F(ClassifyTest, ClassesRmseAndCriterionOfTwoModels) {
  const std::vector<ModelOutput> m = twoModels();
  const std::vector<std::string> metas = {writeModel(m[0]), writeModel(m[1])};
  Kalvo k;
  k.mClassificationSettings = settings(false, false);
  classify(k, metas);

  expectImage(readImage(out("classification")), expectedClasses(), "class");
  const float N = kN;
  expectImage(readImage(out("classification_rms")), {N, .8f, .6f, 1.0f, N, 1.5f, N, N, .1f, .1f, .1f, .1f}, "rms");
  expectImage(readImage(out("classification_daic")), {N, 5, 3, 7, N, 1, N, N, 1, 1, 3, 3}, "criterion");
  EXPECT_FALSE(testsupport::exists(out("classification_filtered")));
  EXPECT_FALSE(testsupport::exists(out("classification_meta")));
  EXPECT_EQ(k.mNrOfDates, 2 * 6);
  EXPECT_EQ(k.mModelCoefficientCounts, (std::vector<int>{1, 1}));
}

TEST_F(ClassifyTest, HeadersCarryClassNamesColoursAndUnits) {
  const std::vector<ModelOutput> m = twoModels();
  Kalvo k;
  k.mClassificationSettings = settings(false, false);
  classify(k, {writeModel(m[0]), writeModel(m[1])});

  CSectionDataGroup aClass(fdfGetRasterHeaderSectionNames());
  ASSERT_TRUE(aClass.read(out("classification"), false));
  EXPECT_EQ(aClass["RasterInfo.DataUnits"].getString(), "CLASSIFICATION");
  EXPECT_EQ(aClass["RasterInfo.CellType"].getString(), "FLOAT");
  const CFieldOfSection& aNames = aClass["RasterInfo.ClassificationName"];
  ASSERT_EQ(aNames.getNumberOfElements(), 4);
  const char* const kNames[] = {"No Displacement", "Unclassified", "Linear", "Quadratic"};
  for (int j = 0; j < 4; ++j) EXPECT_EQ(aNames.getString(j), kNames[j]);
  // Two models: class 2 at hue 0, class 3 at hue 120.
  const int kRed[] = {63, 127, 255, 76}, kGreen[] = {63, 127, 76, 255}, kBlue[] = {63, 127, 76, 76};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(aClass["RasterInfo.TiffLUTRed"].getInteger(j), kRed[j]) << j;
    EXPECT_EQ(aClass["RasterInfo.TiffLUTGreen"].getInteger(j), kGreen[j]) << j;
    EXPECT_EQ(aClass["RasterInfo.TiffLUTBlue"].getInteger(j), kBlue[j]) << j;
  }
  EXPECT_EQ(aClass["RasterInfo.NullCellValue"].getDouble(), kN);

  CSectionDataGroup aRms(fdfGetRasterHeaderSectionNames());
  ASSERT_TRUE(aRms.read(out("classification_rms"), false));
  EXPECT_EQ(aRms["RasterInfo.DataUnits"].getString(), "RMSE mm");
  CSectionDataGroup aCriterion(fdfGetRasterHeaderSectionNames());
  ASSERT_TRUE(aCriterion.read(out("classification_daic"), false));
  EXPECT_EQ(aCriterion["RasterInfo.DataUnits"].getString(), "AKAIKE INFORMATION CRITERION");
}

TEST_F(ClassifyTest, BlocksGiveTheSameResultAsOneBlock) {
  const std::vector<ModelOutput> m = twoModels();
  const std::vector<std::string> metas = {writeModel(m[0]), writeModel(m[1])};
  // T = 12 members of 3 x 4 floats: q = 3*12*4*4/7 = 82 bytes; 30 bytes
  // give 3 blocks of one line.
  Kalvo k;
  k.mClassificationSettings = settings(true, true);
  classify(k, metas, 30);
  EXPECT_EQ(k.mNrOfBlocks, 3);
  EXPECT_EQ(k.mLinesPerBlock, 1);
  expectImage(readImage(out("classification")), expectedClasses(), "class");
  EXPECT_TRUE(testsupport::exists(out("classification_kalvo_20200105_disp_geo")));
}

// Seven lines in blocks of three lines, the last block holding one: every
// output (classes, RMSE, criterion, filtered classes, classified series)
// holds the bytes of a one-block run, and the classes are those of the rule.
TEST_F(ClassifyTest, UnevenBlocksOfSeveralLinesGiveTheRastersOfOneBlock) {
  // Line i of the image is line kSource[i] of twoModels(); the blocks (lines
  // 0-2, 3-5, 6) differ from each other.
  const int kSource[] = {0, 1, 2, 2, 1, 0, 1};
  mLines = 7;
  auto tile = [&](const Image& theImage) {
    Image aTiled;
    for (int aLine : kSource)
      aTiled.insert(aTiled.end(), theImage.begin() + 4 * aLine, theImage.begin() + 4 * aLine + 4);
    return aTiled;
  };
  std::vector<ModelOutput> m = twoModels();
  for (ModelOutput& x : m) {
    x.l1 = tile(x.l1);
    x.criterion = tile(x.criterion);
    x.rms = tile(x.rms);
    // Series values differ from pixel to pixel over the whole image.
    for (std::size_t k = 0; k < x.series.size(); ++k) {
      x.series[k].resize(28);
      const float aBase = (x.name == "Linear" ? 1000.0f : 2000.0f) + 100.0f * static_cast<float>(k);
      for (std::size_t i = 0; i < 28; ++i) x.series[k][i] = aBase + static_cast<float>(i);
    }
  }
  const std::vector<std::string> metas = {writeModel(m[0]), writeModel(m[1])};
  std::vector<std::string> aNames = {"classification", "classification_rms", "classification_daic",
                                     "classification_filtered"};
  for (const std::string& b : m[0].bases) aNames.push_back("classification_" + b);
  auto outputs = [&] {
    std::vector<std::string> aBytes;
    for (const std::string& n : aNames) aBytes.push_back(testsupport::readFile(out(n)));
    return aBytes;
  };

  Kalvo aOne;
  aOne.mClassificationSettings = settings(true, true);
  classify(aOne, metas);
  ASSERT_EQ(aOne.mNrOfBlocks, 1);
  expectImage(readImage(out("classification")), tile(expectedClasses()), "one block");
  const std::vector<std::string> aOneBlock = outputs();

  // T = 12 members of 7 x 4 floats: q = 7*12*4*4/7 = 192 bytes; 80 bytes
  // give 3 blocks of ceil(7 / 3) = 3 lines.
  Kalvo aThree;
  aThree.mClassificationSettings = settings(true, true);
  classify(aThree, metas, 80);
  EXPECT_EQ(aThree.mNrOfBlocks, 3);
  EXPECT_EQ(aThree.mLinesPerBlock, 3);
  expectImage(readImage(out("classification")), tile(expectedClasses()), "three blocks");
  const std::vector<std::string> aThreeBlocks = outputs();
  for (std::size_t n = 0; n < aNames.size(); ++n) {
    EXPECT_EQ(aThreeBlocks[n].size(), static_cast<std::size_t>(7 * 4 * 4)) << aNames[n];
    EXPECT_TRUE(aThreeBlocks[n] == aOneBlock[n]) << aNames[n];
  }
}

// Twenty series dates (more than are handled at once), one block or three,
// one thread or eight: every output holds the same bytes, and every series
// date holds the chosen model's value of that date.
TEST_F(ClassifyTest, ManySeriesDatesInBlocksOnOneOrEightThreads) {
  std::vector<ModelOutput> m = twoModels();
  const int aDates = 20;
  for (ModelOutput& x : m) {
    x.series.resize(aDates);
    x.dates.clear();
    x.bases.clear();
    for (int d = 0; d < aDates; ++d) {
      for (int i = 0; i < 12; ++i)
        x.series[static_cast<std::size_t>(d)].resize(12),
            x.series[static_cast<std::size_t>(d)][static_cast<std::size_t>(i)] =
                (x.name == "Linear" ? 1000.0f : 2000.0f) + 20.0f * static_cast<float>(d) + static_cast<float>(i);
      const std::string aDay = (d + 1 < 10 ? "0" : "") + std::to_string(d + 1);
      x.dates.push_back(aDay + "-MAR-2020 05:30:00.000000");
      x.bases.push_back("kalvo_202003" + aDay + "_disp_geo");
    }
  }
  const std::vector<std::string> metas = {writeModel(m[0]), writeModel(m[1])};
  struct Case {
    std::uint64_t budget;
    int threads, blocks;
  };
  std::vector<std::string> aNames = {"classification", "classification_rms", "classification_daic",
                                     "classification_filtered"};
  for (const std::string& b : m[0].bases) aNames.push_back("classification_" + b);
  std::vector<std::string> aFirst;
  // T = 2 x 24 members of 3 x 4 floats: q = 3*48*4*4/7 = 329 bytes.
  for (const Case& c : {Case{1ULL << 30, 1, 1}, Case{1ULL << 30, 8, 1}, Case{120, 1, 3}, Case{120, 8, 3}}) {
    const int aSaved = omp_get_max_threads();
    omp_set_num_threads(c.threads);
    Kalvo k;
    k.mClassificationSettings = settings(true, true, 3);
    classify(k, metas, c.budget);
    omp_set_num_threads(aSaved);
    EXPECT_EQ(k.mNrOfBlocks, c.blocks);
    const Image aFiltered = readImage(out("classification_filtered"));
    std::vector<std::string> aBytes;
    for (const std::string& n : aNames) aBytes.push_back(testsupport::readFile(out(n)));
    for (int d = 0; d < aDates; ++d) {
      Image aExpected(12);
      for (std::size_t i = 0; i < 12; ++i) {
        const float aClass = aFiltered[i];
        const ModelOutput* aChosen = aClass == 2.0f ? &m[0] : aClass == 3.0f ? &m[1] : nullptr;
        aExpected[i] = aChosen ? aChosen->series[static_cast<std::size_t>(d)][i] : kN;
      }
      const std::string aName = "classification_" + m[0].bases[static_cast<std::size_t>(d)];
      expectImage(readImage(out(aName)), aExpected, aName);
    }
    if (aFirst.empty()) aFirst = aBytes;
    for (std::size_t n = 0; n < aNames.size(); ++n)
      EXPECT_TRUE(aBytes[n] == aFirst[n]) << aNames[n] << " blocks " << c.blocks << " threads " << c.threads;
  }
}

// A null value of 0 would make "No Displacement" pixels read as no data.
TEST_F(ClassifyTest, ClassRasterNullIsNaNWhenTheNullValueIsAClass) {
  std::vector<ModelOutput> m = twoModels();
  for (ModelOutput& x : m) {
    for (Image* img : {&x.l1, &x.criterion, &x.rms}) {
      for (float& v : *img)
        if (v == kN) v = 0.0f;
    }
  }
  Kalvo k;
  k.mClassificationSettings = settings(true, false, 1);
  classify(k, {writeModel(m[0], 0.0f), writeModel(m[1], 0.0f)});
  expectImage(readImage(out("classification")), expectedClasses(kNaN), "class");
  expectImage(readImage(out("classification_filtered")), expectedClasses(kNaN), "filtered");
  CSectionDataGroup aClass(fdfGetRasterHeaderSectionNames());
  ASSERT_TRUE(aClass.read(out("classification"), false));
  EXPECT_TRUE(std::isnan(aClass["RasterInfo.NullCellValue"].getDouble()));
  CSectionDataGroup aRms(fdfGetRasterHeaderSectionNames());
  ASSERT_TRUE(aRms.read(out("classification_rms"), false));
  EXPECT_EQ(aRms["RasterInfo.NullCellValue"].getDouble(), 0.0);
}

TEST_F(ClassifyTest, MajorityFilterAndSeriesFollowTheFilteredClasses) {
  const std::vector<ModelOutput> m = twoModels();
  Kalvo k;
  k.mClassificationSettings = settings(true, true, 3);
  classify(k, {writeModel(m[0]), writeModel(m[1])});

  const float N = kN;
  // The window-3 mode of the class image, worked out by hand.
  const Image filtered = {0, 2, 2, 1, N, 2, 3, N, 2, 2, 2, 1};
  expectImage(readImage(out("classification_filtered")), filtered, "filtered");
  expectImage(readImage(out("classification")), expectedClasses(), "class");

  CSectionDataGroup aFiltered(fdfGetRasterHeaderSectionNames());
  ASSERT_TRUE(aFiltered.read(out("classification_filtered"), false));
  EXPECT_EQ(aFiltered["RasterInfo.ClassificationName"].getString(3), "Quadratic");

  for (int d = 0; d < 2; ++d) {
    const std::string aName = std::string("classification_") + m[0].bases[static_cast<std::size_t>(d)];
    Image expected(12);
    for (int i = 0; i < 12; ++i) {
      const float c = filtered[static_cast<std::size_t>(i)];
      const ModelOutput* chosen = c == 2.0f ? &m[0] : c == 3.0f ? &m[1] : nullptr;
      expected[static_cast<std::size_t>(i)] =
          chosen ? chosen->series[static_cast<std::size_t>(d)][static_cast<std::size_t>(i)] : N;
    }
    expectImage(readImage(out(aName)), expected, aName);
    CSectionDataGroup aHeader(fdfGetRasterHeaderSectionNames());
    ASSERT_TRUE(aHeader.read(out(aName), false));
    EXPECT_EQ(aHeader["RasterInfo.DataUnits"].getString(), "DISPLACEMENT MM");
  }
  const std::string aMeta = testsupport::readFile(out("classification_meta"));
  EXPECT_NE(aMeta.find("classification_kalvo_20200105_disp_geo"), std::string::npos);
  EXPECT_NE(aMeta.find("classification_kalvo_20200129_disp_geo"), std::string::npos);
  EXPECT_NE(testsupport::readFile(path("Process.working_generated_files.list")).find(out("classification_meta")),
            std::string::npos);
}

TEST_F(ClassifyTest, OneMetaGivesClassesZeroToTwoAndNamedSeries) {
  ModelOutput a = twoModels()[0];
  Kalvo k;
  k.mClassificationSettings = settings(false, true);
  classify(k, {writeModel(a)});
  const float N = kN;
  // Only model A: criteria null at (0,3) and (1,3) give no data; (1,2) RMSE
  // 1.6 is unclassified.
  expectImage(readImage(out("classification")), {0, 2, 2, N, N, 2, 1, N, 2, 2, 2, 2}, "class");
  EXPECT_TRUE(testsupport::exists(out("classification_kalvo_20200105_disp_geo")));
  EXPECT_TRUE(testsupport::exists(out("classification_kalvo_20200129_disp_geo")));
  CSectionDataGroup aClass(fdfGetRasterHeaderSectionNames());
  ASSERT_TRUE(aClass.read(out("classification"), false));
  EXPECT_EQ(aClass["RasterInfo.TiffLUTRed"].getInteger(2), 255);
  EXPECT_EQ(aClass["RasterInfo.TiffLUTGreen"].getInteger(2), 76);
  EXPECT_EQ(aClass["RasterInfo.TiffLUTBlue"].getInteger(2), 76);
}

TEST_F(ClassifyTest, MetasWithoutSeriesSkipTheSeriesWithAWarning) {
  std::vector<ModelOutput> m = twoModels();
  for (ModelOutput& x : m) x.series.clear();
  Kalvo k;
  k.mClassificationSettings = settings(false, true);
  const std::string aTrace = openTrace(ORV_TRACE_ACTIVE);
  classify(k, {writeModel(m[0]), writeModel(m[1])});
  EXPECT_FALSE(k.mClassificationSettings.generate_classified_ts);
  EXPECT_FALSE(testsupport::exists(out("classification_meta")));
  EXPECT_NE(traceText().find("Warning: Post clasification time series will not be written"), std::string::npos);
  expectImage(readImage(out("classification")), expectedClasses(), "class");
}

TEST_F(ClassifyTest, InputChecksEndWith40001BeforeAnyOutput) {
  struct Case {
    const char* what;
    void (*change)(std::vector<ModelOutput>&);
  };
  const Case cases[] = {
      {"a series date fewer in the second meta",
       [](std::vector<ModelOutput>& m) {
         m[1].series.pop_back();
         m[1].dates.pop_back();
         m[1].bases.pop_back();
       }},
      {"another image size", [](std::vector<ModelOutput>& m) { m[1].pixels = 5; }},
      {"series dates that differ",
       [](std::vector<ModelOutput>& m) { m[1].dates[1] = "30-JAN-2020 05:30:00.000000"; }},
      {"series times of one day a microsecond apart",
       [](std::vector<ModelOutput>& m) { m[1].dates[1] = "29-JAN-2020 05:30:00.000001"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ModelOutput> m = twoModels();
    c.change(m);
    mRoot = path(std::string("case") + std::to_string(&c - cases) + "/kalvo");
    const std::vector<std::string> metas = {writeModel(m[0]), writeModel(m[1])};
    Kalvo k;
    k.mClassificationSettings = settings(false, true);
    EXPECT_EQ(raisedBy([&] { classify(k, metas); }).code, 40001);
    EXPECT_FALSE(testsupport::exists(mRoot + "_classification"));
  }
}

// Model Linear failed at pixel 3: its criterion and RMSE hold its null
// value. Tested against the other meta's null value, that criterion would
// win the pixel; metas of different null values are refused instead.
TEST_F(ClassifyTest, MetasOfDifferentNullValuesAreRefused) {
  const struct {
    float linear, quadratic;
  } kCases[] = {{kN, kNaN}, {kNaN, kN}, {kNaN, kNaN}};
  for (const auto& c : kCases) {
    const bool aMixed = !same(c.linear, c.quadratic);
    SCOPED_TRACE(testing::Message() << c.linear << " and " << c.quadratic);
    std::vector<ModelOutput> m = twoModels();
    m[0].rms[3] = kN;
    for (ModelOutput* x : {&m[0], &m[1]}) {
      const float aNull = x == &m[0] ? c.linear : c.quadratic;
      for (Image* img : {&x->l1, &x->criterion, &x->rms})
        for (float& v : *img)
          if (v == kN) v = aNull;
    }
    mRoot = path(std::string("case") + std::to_string(&c - kCases) + "/kalvo");
    const std::vector<std::string> metas = {writeModel(m[0], c.linear), writeModel(m[1], c.quadratic)};
    Kalvo k;
    k.mClassificationSettings = settings(false, false);
    const Raised r = raisedBy([&] { classify(k, metas); });
    if (aMixed) {
      EXPECT_EQ(r.code, 40001);
      EXPECT_NE(r.message.find("Quadratic_rms"), std::string::npos) << r.message;
      EXPECT_FALSE(testsupport::exists(mRoot + "_classification"));
    } else {
      // One null value: the failed model does not compete at pixel 3.
      ASSERT_EQ(r.code, 0) << r.message;
      expectImage(readImage(out("classification")), expectedClasses(kNaN), "class");
    }
  }
}

// The null value as the metas' headers spell it: two spellings of one float
// are one null value, as the cells are tested against that float; a value
// float cannot hold exactly (-9999.9) in every meta is accepted, and the
// failed fit of Linear at pixel 3 (its criterion and RMSE on the null value)
// is still seen as no data, so Quadratic wins the pixel. Two values that are
// two floats are refused.
TEST_F(ClassifyTest, NullValuesAreComparedAsTheFloatsTheCellsAreTestedAgainst) {
  const struct {
    const char* linear;
    const char* quadratic;
    bool accepted;
  } kCases[] = {
      {"-3.4028235e+38", "-3.4028234663852886e+38", true},
      {"-3.4028234663852886e+38", "-3.4028235e+38", true},
      {"-9999.9", "-9999.9", true},
      {"-9999.9", "-9999.900390625", true},
      {"-9999", "-9999.0001", true},     // the float nearest to both is -9999
      {"-9999", "-9999.001", false},     // -9999.0009765625, the next float
      {"-9999", "NaN", false},
      {"-3.4028235e+38", "-3.4e+38", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.linear) + " and " + c.quadratic);
    // The cells hold the float of the Linear header's null value.
    const float aNull = static_cast<float>(std::strtod(c.linear, nullptr));
    std::vector<ModelOutput> m = twoModels();
    m[0].rms[3] = kN;
    for (ModelOutput& x : m)
      for (Image* img : {&x.l1, &x.criterion, &x.rms})
        for (float& v : *img)
          if (v == kN) v = aNull;
    mRoot = path(std::string("spelling") + std::to_string(&c - kCases) + "/kalvo");
    const std::vector<std::string> metas = {writeModel(m[0], aNull), writeModel(m[1], aNull)};
    // Each meta's headers spell the null value their own way.
    for (std::size_t i = 0; i < 2; ++i) {
      for (const auto& aEntry : std::filesystem::directory_iterator(std::filesystem::path(metas[i]).parent_path())) {
        if (aEntry.path().extension() != ".sml") continue;
        std::string aText = testsupport::readFile(aEntry.path().string());
        const std::size_t aOpen = aText.find("<NullCellValue>");
        ASSERT_NE(aOpen, std::string::npos) << aEntry.path();
        const std::size_t aFrom = aOpen + std::strlen("<NullCellValue>");
        aText.replace(aFrom, aText.find("</NullCellValue>", aFrom) - aFrom, i == 0 ? c.linear : c.quadratic);
        testsupport::writeFile(aEntry.path().string(), aText);
      }
    }
    Kalvo k;
    k.mClassificationSettings = settings(false, false);
    const Raised r = raisedBy([&] { classify(k, metas); });
    if (!c.accepted) {
      EXPECT_EQ(r.code, 40001);
      EXPECT_NE(r.message.find("Quadratic_"), std::string::npos) << r.message;
      EXPECT_FALSE(testsupport::exists(mRoot + "_classification"));
      continue;
    }
    ASSERT_EQ(r.code, 0) << r.message;
    expectImage(readImage(out("classification")), expectedClasses(aNull), "class");
    expectImage(readImage(out("classification_rms")),
                {aNull, .8f, .6f, 1.0f, aNull, 1.5f, aNull, aNull, .1f, .1f, .1f, .1f}, "rms");
    expectImage(readImage(out("classification_daic")), {aNull, 5, 3, 7, aNull, 1, aNull, aNull, 1, 1, 3, 3},
                "criterion");
  }
}

TEST_F(ClassifyTest, SeriesCountsMustAgreeEvenWithoutSeries) {
  // 36 dates against 35.
  std::vector<ModelOutput> m = twoModels();
  for (ModelOutput& x : m) {
    x.series.assign(36, Image(12, 1.0f));
    x.dates.clear();
    x.bases.clear();
    for (int d = 0; d < 36; ++d) {
      x.dates.push_back("05-JAN-2020 05:30:00.000000");
      x.bases.push_back("b" + std::to_string(d));
    }
  }
  m[1].series.pop_back();
  m[1].bases.pop_back();
  m[1].dates.pop_back();
  const std::vector<std::string> metas = {writeModel(m[0]), writeModel(m[1])};
  Kalvo k;
  k.mClassificationSettings = settings(false, false);
  EXPECT_EQ(raisedBy([&] { classify(k, metas); }).code, 40001);
}

TEST_F(ClassifyTest, MissingMetaAndMissingCriterion) {
  Kalvo k;
  k.mClassificationSettings = settings(false, false);
  const Raised aMissing = raisedBy([&] { classify(k, {path("absent_meta")}); });
  EXPECT_EQ(aMissing.code, 40002);
  EXPECT_EQ(aMissing.message, path("absent_meta"));

  // A meta without its criterion raster.
  const std::vector<ModelOutput> m = twoModels();
  const std::string aMeta = writeModel(m[0]);
  removeMetaEntry(aMeta, "Linear_daic");
  Kalvo k2;
  k2.mClassificationSettings = settings(false, false);
  EXPECT_EQ(raisedBy([&] { classify(k2, {aMeta}); }).code, 40001);

  // Two metas of which one lists the criterion twice and the other none:
  // the list lengths agree, but model 1 would get model 0's criterion.
  mRoot = path("twice/kalvo");
  const std::string aFirst = writeModel(m[0]);
  const std::string aSecond = writeModel(m[1]);
  std::string aTwice = testsupport::readFile(aFirst);
  aTwice += aTwice.substr(aTwice.find("File : Linear_daic"), aTwice.find("File : Linear_l1") - aTwice.find("File : Linear_daic"));
  testsupport::writeFile(aFirst, aTwice);
  removeMetaEntry(aSecond, "Quadratic_daic");
  Kalvo k3;
  k3.mClassificationSettings = settings(false, false);
  EXPECT_EQ(raisedBy([&] { classify(k3, {aFirst, aSecond}); }).code, 40001);
  EXPECT_FALSE(testsupport::exists(mRoot + "_classification"));
}

TEST_F(ClassifyTest, RerunOfASmallerImageLeavesNoStaleBytes) {
  {
    const std::vector<ModelOutput> m = twoModels();
    Kalvo k;
    k.mClassificationSettings = settings(true, true);
    classify(k, {writeModel(m[0]), writeModel(m[1])});
  }
  // The same models cut to their first two lines, into the same folder.
  mLines = 2;
  std::vector<ModelOutput> m = twoModels();
  for (ModelOutput& x : m) {
    for (Image* img : {&x.l1, &x.criterion, &x.rms}) img->resize(8);
    for (Image& img : x.series) img.resize(8);
  }
  Kalvo k;
  k.mClassificationSettings = settings(true, true);
  classify(k, {writeModel(m[0]), writeModel(m[1])});
  for (const char* aName : {"classification", "classification_rms", "classification_daic", "classification_filtered",
                            "classification_kalvo_20200105_disp_geo"}) {
    EXPECT_EQ(std::filesystem::file_size(out(aName)), 8u * sizeof(float)) << aName;
  }
  const Image aAll = expectedClasses();
  expectImage(readImage(out("classification")), Image(aAll.begin(), aAll.begin() + 8), "class");
}

// Before any output is made: a raster the classification reads that holds
// fewer bytes than its header claims ends it with 40005 (the first in the
// order of reading: criteria, RMSE, L1, series), and an output that would be
// written over an input with 70000.
TEST_F(ClassifyTest, ShortInputOrOutputOverAnInputEndsBeforeAnyOutput) {
  struct Case {
    std::string what;
    std::vector<std::string> shortened;  // members cut by one byte
    bool series;
    std::string firstModel;  // name of the first model
    int code;
    std::string named;  // member named (relative to the root's folder)
  };
  const std::vector<Case> aCases = {
      {"a criterion raster", {"Quadratic/Quadratic_daic"}, false, "Linear", 40005, "Quadratic/Quadratic_daic"},
      {"criteria are read before RMSE rasters",
       {"Linear/Linear_rms", "Quadratic/Quadratic_daic"},
       false,
       "Linear",
       40005,
       "Quadratic/Quadratic_daic"},
      {"a series raster, series asked",
       {"Quadratic/Quadratic_kalvo_20200129_disp_geo"},
       true,
       "Linear",
       40005,
       "Quadratic/Quadratic_kalvo_20200129_disp_geo"},
      {"a series raster, no series asked", {"Quadratic/Quadratic_kalvo_20200129_disp_geo"}, false, "Linear", 0, ""},
      {"a model in the output folder", {}, true, "classification", 70000, "classification/classification_rms"},
  };
  for (std::size_t i = 0; i < aCases.size(); ++i) {
    const Case& c = aCases[i];
    SCOPED_TRACE(c.what);
    mRoot = path("case" + std::to_string(i) + "/kalvo");
    std::vector<ModelOutput> m = twoModels();
    m[0].name = c.firstModel;
    const std::vector<std::string> metas = {writeModel(m[0]), writeModel(m[1])};
    for (const std::string& aName : c.shortened) {
      const std::string aPath = mRoot + "_" + aName;
      std::filesystem::resize_file(aPath, std::filesystem::file_size(aPath) - 1);
    }
    const auto aBefore = testsupport::snapshot(path("case" + std::to_string(i)));
    Kalvo k;
    k.mClassificationSettings = settings(true, c.series);
    const Raised aRaised = raisedBy([&] { classify(k, metas); });
    EXPECT_EQ(aRaised.code, c.code);
    if (c.code == 0) continue;
    const std::string aNamed = mRoot + "_" + c.named;
    EXPECT_EQ(aRaised.message, c.code == 40005 ? aNamed : "output " + aNamed + " would overwrite the input " + aNamed);
    EXPECT_TRUE(aBefore == testsupport::snapshot(path("case" + std::to_string(i))));
    if (c.code == 40005) {
      EXPECT_FALSE(testsupport::exists(mRoot + "_classification"));
    }
  }
}
