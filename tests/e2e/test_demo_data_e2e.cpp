// The demo data generator as the modelling commands will consume its output:
// raster stack, XML descriptions, meta file, external series, parameter files
// and the pixel values against the ground truth.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "params/orv_description_section.h"
#include "params/orv_parameter_load.h"
#include "runtime/orv_core_time_man_utility.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_utility_global_vars.h"
#include "e2e/e2e_harness.h"
#include "support/parameter_commands.h"
#include "support/test_installation.h"
#include "raster/orv_raster_header_sections.h"


namespace fs = std::filesystem;

namespace {

// The null value every generated description must carry; gap cells are compared against it after
// conversion to float, so -9999 must be exactly representable, which it is.
constexpr double kNullValue = -9999.0;
// Noise spread of the ordinary pixels: residuals must stay within 6 of it (3.0) and their measured
// spread between 0.8 and 1.2 of it (0.4 to 0.6).
constexpr double kSigma = 0.5;

// The environment list the description model and the parameter load use.
void useResources(const std::string& theWorkDir) {
  // The list is created only when none is set yet, so fixtures running one after another in the
  // same process reuse it and only replace its three values; the list made here is handed over and
  // never deleted in this file.
  if (fdfGetEnvironmentList() == nullptr) fdfSetEnvironmentList(new CEnvironmentList);
  const std::string aResources = PELLIMOR_RESOURCES_DIR;
  fdfGetEnvironmentList()->setValue((aResources + "/key_files/").c_str(), "ORVANTA_KEY_FILES_DIR");
  fdfGetEnvironmentList()->setValue((aResources + "/xml_schema_files/").c_str(), "ORVANTA_XML_SCHEMA_DES_FILES_DIR");
  // The working folder differs with each test's temporary root, which is why SetUp makes that
  // folder first and then calls this.
  fdfGetEnvironmentList()->setValue((theWorkDir + "/").c_str(), "ORVANTA_WORKING_DIR");
}

using e2e::GroundTruth;
using e2e::lines;
using e2e::readGroundTruth;
using e2e::Region;

// One row of the external series table: day number and value.
std::vector<std::pair<int, double>> readCsv(const std::string& thePath) {
  // Returns rows in file order; the caller checks that the day numbers rise, which expectedValue's
  // interpolation relies on.
  std::vector<std::pair<int, double>> aRows;
  const std::vector<std::string> aLines = lines(testsupport::readFile(thePath));
  // Starts at 1 to skip the header row, which
  // ExternalSeriesCoversTheAcquisitionsWithAnyAllowedShift checks separately.
  for (size_t i = 1; i < aLines.size(); ++i) {
    int aDay = 0, aMonth = 0, aYear = 0;
    char aDash1 = 0, aDash2 = 0, aComma = 0;
    double aValue = 0.0;
    std::istringstream aIn(aLines[i]);
    aIn >> aDay >> aDash1 >> aMonth >> aDash2 >> aYear >> aComma >> aValue;
    // Each line must read as DD-MM-YYYY,value, e.g. "05-01-2019,1.5" gives day 5, month 1, year
    // 2019 and 1.5; a bad line only records a non-fatal failure, and its partly read fields are
    // still appended.
    EXPECT_TRUE(aIn && aDash1 == '-' && aDash2 == '-' && aComma == ',') << aLines[i];
    aRows.emplace_back(NORV_TIME_MAN::dayNumberFromDate(aDay, aMonth, aYear), aValue);
  }
  return aRows;
}

// The model of a region at day number t, evaluated as the model classes do.
double expectedValue(const Region& theRegion, int theDay, const std::vector<std::pair<int, double>>& theSeries) {
  // Coefficients p are per year where divided by 365, applied to the absolute day number t: with
  // the Linear slope p[1] = -12, each 365 days lowers the value by 12.
  const std::vector<double>& p = theRegion.a;
  const double t = theDay;
  // Returns before p is indexed, since the flat band may have no coefficients.
  if (theRegion.name == "none") return 0.0;
  if (theRegion.name == "Linear") return (t * p[1]) / 365 + p[0];
  if (theRegion.name == "Quadratic") return ((t * t) * p[2]) / std::pow(365, 2) + ((t * p[1]) / 365 + p[0]);
  // p[2] scales a sine of period p[4] days shifted by p[3] days (acos(-1) is pi), added to the
  // linear trend of p[0] and p[1].
  if (theRegion.name == "Periodical")
    return p[2] * std::sin((((t - p[3]) / p[4]) * 2) * std::acos(-1)) + ((t * p[1]) / 365 + p[0]);
  if (theRegion.name == "Phenomenological") {
    // The external series is read at the day shifted back by p[3], then scaled by p[2] and added
    // to the linear trend.
    const double x = t - p[3];
    for (size_t j = 0; j + 1 < theSeries.size(); ++j) {
      const double s0 = theSeries[j].first, s1 = theSeries[j + 1].first;
      // The product is at most zero only when x lies between s0 and s1, ends included; equal days
      // are skipped so the slope never divides by zero.
      if ((x - s0) * (x - s1) <= 0 && s1 != s0) {
        const double e = (theSeries[j + 1].second - theSeries[j].second) / (s1 - s0) * (x - s0) + theSeries[j].second;
        return e * p[2] + ((t * p[1]) / 365 + p[0]);
      }
    }
    // An uncovered day, like an unknown band name, falls through to NaN, so every comparison
    // against the returned value fails as well.
    ADD_FAILURE() << "external series does not cover day " << x;
  }
  return std::nan("");
}

// Each test gets a fresh 9 by 17 stack of 14 dates from the generator with seed 7, in its own
// temporary root, and an environment list pointing at that root's work folder.
class DemoDataE2E : public testing::Test {
 protected:
  static constexpr int kWidth = 9, kHeight = 17, kDates = 14;

  void SetUp() override {
    mRoot = testsupport::makeTempDir("demo_data");
    mOut = mRoot + "/set";
    // A generator failure stops the test in SetUp, so no test body runs against a partial data
    // set.
    ASSERT_EQ(e2e::runGenerator({"--output", mOut, "--width", std::to_string(kWidth), "--height",
                            std::to_string(kHeight), "--dates", std::to_string(kDates), "--seed", "7"}),
              0);
    fs::create_directories(mRoot + "/work");
    useResources(mRoot + "/work");
  }

  // Path of a file in the generated input folder.
  std::string input(const std::string& theName) const { return mOut + "/input/" + theName; }
  // The rasters in the order the meta file lists them.
  std::vector<std::string> listedRasters() const {
    std::vector<std::string> aRasters;
    // Only "File : " lines name rasters; substr(7) drops that seven-character prefix, leaving a
    // name relative to the input folder, while the Bands and Dims lines are skipped.
    for (const std::string& aLine : lines(testsupport::readFile(input("kalvo_disp_geo_meta"))))
      if (aLine.rfind("File : ", 0) == 0) aRasters.push_back(input(aLine.substr(7)));
    return aRasters;
  }

  std::string mRoot, mOut;
};

}  // namespace

TEST_F(DemoDataE2E, MetaFileListsEveryRasterInDateOrder) {
  const std::vector<std::string> aRasters = listedRasters();
  ASSERT_EQ(aRasters.size(), static_cast<size_t>(kDates));
  std::string aExpected = "ENVI META FILE\n";
  for (const std::string& aRaster : aRasters) {
    // Each raster's block is four lines: its name, one band, its dimensions as 1-based inclusive
    // ranges of columns then lines (1-9 for 9 pixels, 1-17 for 17 lines), and a blank line.
    aExpected += "File : " + fs::path(aRaster).filename().string() + "\nBands: 1\nDims : 1-9,1-17\n\n";
    EXPECT_NE(aRaster.find("_disp_geo"), std::string::npos) << aRaster;
  }
  EXPECT_EQ(testsupport::readFile(input("kalvo_disp_geo_meta")), aExpected);
  EXPECT_EQ(testsupport::readFile(input("kalvo_disp_geo_meta.hdr")),
            "bands = 14\nfile type = ENVI Meta File\n");
  // Nothing else in the input folder carries the displacement mark.
  int aMarked = 0;
  // Counts names carrying the mark that are neither meta files nor .sml descriptions; a total of
  // kDates leaves no room for a marked raster the meta file omits.
  for (const auto& aEntry : fs::directory_iterator(mOut + "/input")) {
    const std::string aName = aEntry.path().filename().string();
    if (aName.find("_disp_geo") != std::string::npos && aName.find("_meta") == std::string::npos &&
        aEntry.path().extension() != ".sml")
      ++aMarked;
  }
  EXPECT_EQ(aMarked, kDates);
}

TEST_F(DemoDataE2E, RastersAreFlatFloatFilesOfTheHeaderGeometry) {
  for (const std::string& aRaster : listedRasters()) {
    SCOPED_TRACE(aRaster);
    // 9 x 17 cells of 4 bytes is 612 bytes, so the file holds the float cells and nothing else.
    EXPECT_EQ(fs::file_size(aRaster), static_cast<std::uintmax_t>(kWidth) * kHeight * 4);
    // Gap cells hold -9999, not NaN, so every cell, gaps included, must be finite.
    for (float v : e2e::readFloats(aRaster)) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST_F(DemoDataE2E, DescriptionsReadBackWithDatesAndGeometry) {
  const std::vector<std::string> aRasters = listedRasters();
  ASSERT_EQ(aRasters.size(), static_cast<size_t>(kDates));
  const int aFirstDay = NORV_TIME_MAN::dayNumberFromDate(5, 1, 2019);
  for (int i = 0; i < kDates; ++i) {
    SCOPED_TRACE(aRasters[i]);
    // As the modelling run reads a raster's description: by the raster name.
    CSectionDataGroup aHeader(fdfGetRasterHeaderSectionNames());
    // Reading by raster name must find the description at the raster's name plus ".sml", as the
    // next check confirms.
    ASSERT_TRUE(aHeader.read(aRasters[i], false));
    EXPECT_EQ(aHeader.getParameterFileName(), aRasters[i] + ".sml");
    EXPECT_EQ(aHeader["RasterInfo.NrOfLinesPerImage"].getInteger(), kHeight);
    EXPECT_EQ(aHeader["RasterInfo.NrOfPixelsPerLine"].getInteger(), kWidth);
    EXPECT_EQ(aHeader["RasterInfo.NrOfChannels"].getInteger(), 1);
    EXPECT_EQ(aHeader["CellType"].getString(), "FLOAT");
    EXPECT_EQ(aHeader["RasterInfo.DataUnits"].getString(), "DISPLACEMENT MM");
    EXPECT_EQ(aHeader["RasterInfo.BytesOrder"].getString(), "LSBF");
    EXPECT_EQ(aHeader["RasterInfo.HeaderOffset"].getInteger(), 0);
    EXPECT_EQ(aHeader["RasterInfo.RowPrefix"].getInteger(), 0);
    EXPECT_EQ(aHeader["RasterInfo.RowSuffix"].getInteger(), 0);
    EXPECT_EQ(aHeader["NullCellValue"].getDouble(), kNullValue);
    EXPECT_EQ(aHeader["RasterInfo.GeocodedImage"].getString(), "OK");
    EXPECT_EQ(aHeader["CartographicSystem.State"].getString(), "GEO-GLOBAL");
    EXPECT_EQ(aHeader["CartographicSystem.Ellipsoid"].getString(), "WGS84");
    // Geocoding: north-up grid; the corner coordinates follow from it.
    const double aLat = aHeader["RegistrationCoordinates.LatNorthing"].getDouble();
    const double aLon = aHeader["RegistrationCoordinates.LonEasting"].getDouble();
    const double aDLat = aHeader["RegistrationCoordinates.PixelSpacingLatNorth"].getDouble();
    const double aDLon = aHeader["RegistrationCoordinates.PixelSpacingLonEast"].getDouble();
    EXPECT_LT(aDLat, 0.0);
    EXPECT_GT(aDLon, 0.0);
    // The north-west corner is (aLat, aLon) and aDLat is negative, so the southern edge lies 17
    // steps of aDLat below it; exact equality requires the generator to compute the same
    // expression.
    EXPECT_EQ(aHeader["DEMCoordinates.NorthingCoordinateBegin"].getDouble(), kHeight * aDLat + aLat);
    EXPECT_EQ(aHeader["DEMCoordinates.NorthingCoordinateEnd"].getDouble(), aLat);
    EXPECT_EQ(aHeader["DEMCoordinates.EastingCoordinateEnd"].getDouble(), kWidth * aDLon + aLon);
    // Acquisition: every 24 days from 5 January 2019, in the header form.
    CTimeInfo aTime;
    const std::string& aText = aHeader["AcquisitionParameters.AcquisitionTime"].getString();
    ASSERT_TRUE(NORV_TIME_MAN::parseHeaderTime(aTime, aText)) << aText;
    // Dates step by 24 days: raster 13, the last, falls on the first day plus 312.
    EXPECT_EQ(aTime.mDayNumber, aFirstDay + 24 * i);
    // 27 characters are 11 for the date, a space, 8 for the time, a point and 6 digits of
    // fraction.
    EXPECT_EQ(aText.size(), 27u) << aText;  // DD-MON-YYYY hh:mm:ss.ffffff
    // Raster names embed the first eight characters of the compact time, so the meta file's order
    // follows the dates.
    EXPECT_EQ(fs::path(aRasters[i]).filename().string(),
              "kalvo_" + aTime.formatCompact(false).substr(0, 8) + "_disp_geo");
  }
  // The XML form itself, read directly.
  CSectionDataGroup aDirect(fdfGetRasterHeaderSectionNames());
  // The .sml is read as XML itself rather than through the raster name, and only the first 11
  // characters, the date part, are compared, so the time of day is not checked here.
  ASSERT_TRUE(aDirect.readXML(aRasters.back() + ".sml", true));
  EXPECT_EQ(aDirect["AcquisitionParameters.AcquisitionTime"].getString().substr(0, 11),
            NORV_TIME_MAN::formatLogTime(CTimeInfo{0.0, true, aFirstDay + 24 * (kDates - 1)}).substr(0, 11));
}

TEST_F(DemoDataE2E, ExternalSeriesCoversTheAcquisitionsWithAnyAllowedShift) {
  const std::string aText = testsupport::readFile(input("external_series.csv"));
  // readCsv skips this header line without looking at it, so its exact text is checked here.
  ASSERT_EQ(aText.substr(0, aText.find('\n')), "Date,Value");
  const auto aRows = readCsv(input("external_series.csv"));
  ASSERT_GE(aRows.size(), 2u);
  for (size_t i = 0; i < aRows.size(); ++i) {
    EXPECT_NE(aRows[i].first, ORV_INVALID_DAY_NUMBER) << "row " << i;
    if (i > 0) {
      // Strictly rising days keep each interpolation interval in expectedValue of nonzero length.
      EXPECT_GT(aRows[i].first, aRows[i - 1].first) << "row " << i;
    }
  }
  // The phenomenological limits let the shift run from -5 to 5 days.
  const int aFirstDay = NORV_TIME_MAN::dayNumberFromDate(5, 1, 2019);
  // With 14 dates the last acquisition is the first day plus 312, so the series must reach from 5
  // days before the first to 317 days after it.
  EXPECT_LE(aRows.front().first, aFirstDay - 5);
  EXPECT_GE(aRows.back().first, aFirstDay + 24 * (kDates - 1) + 5);
}

TEST_F(DemoDataE2E, ParameterFilesLoadAndPointAtTheDataSet) {
  const GroundTruth aTruth = readGroundTruth(mOut + "/ground_truth.txt");
  const std::string aOutput = fs::absolute(mOut).lexically_normal().string() + "/output";
  const int aFirstDay = NORV_TIME_MAN::dayNumberFromDate(5, 1, 2019);
  const int aLastDay = aFirstDay + 24 * (kDates - 1);
  // Each entry names an example parameter file, its description model and its main section, read
  // with the general section.
  for (const testsupport::ParameterCommand& aCase : testsupport::kParameterCommands) {
    SCOPED_TRACE(aCase.example);
    CSectionDataGroup aGroup;
    const std::string aPath = mOut + "/" + aCase.example;
    ASSERT_TRUE(forv_readCommandParameters(aGroup, aCase.description, "IDL_ENVI_ENV", aPath.c_str(),
                                           {"GENERAL_PARAMETERS_CMD", aCase.main}));
    const std::string aSection = std::string(aCase.main) + ".";
    auto text = [&](const char* theKey) { return aGroup[aSection + theKey].getString(); };
    auto number = [&](const std::string& theKey) { return aGroup[aSection + theKey].getDouble(); };
    // The classification has no input raster or date window; its checks end here with continue.
    if (std::string(aCase.main) == "MAIN_TIME_SERIES_CLASSIFICATION_CMD") {
      const CFieldOfSection& aList = aGroup[aSection + "input_file_list"];
      // Four meta files, one per model folder; only the first and the last are checked by name.
      ASSERT_EQ(aList.getNumberOfElements(), 4);
      EXPECT_EQ(aList.getString(0), aOutput + "/kalvo_analitical_Linear/Linear_meta");
      EXPECT_EQ(aList.getString(3), aOutput + "/kalvo_phenomenological_external_series/external_series_meta");
      EXPECT_EQ(text("out_root_name"), aOutput + "/kalvo");
      continue;
    }
    // Paths are written absolute and normalised, so the comparisons build the expected path the
    // same way.
    EXPECT_EQ(text("input_file"), fs::absolute(input("kalvo_disp_geo_meta")).lexically_normal().string());
    EXPECT_TRUE(testsupport::exists(text("input_file")));
    // The window is exclusive at both ends and must keep every acquisition.
    EXPECT_EQ(text("analyse_subset"), "OK");
    CTimeInfo aStart, aEnd;
    ASSERT_TRUE(NORV_TIME_MAN::parseHeaderDate(aStart, text("initial_date_interval")));
    ASSERT_TRUE(NORV_TIME_MAN::parseHeaderDate(aEnd, text("final_date_interval")));
    // With 14 dates, a start of first minus 1 and an end of first plus 313 keep the first and last
    // acquisitions just inside.
    EXPECT_EQ(aStart.mDayNumber, aFirstDay - 1);
    EXPECT_EQ(aEnd.mDayNumber, aLastDay + 1);
    // Every true coefficient lies inside the limits the run will use.
    const bool aAnalytical = std::string(aCase.main) == "MAIN_TIME_SERIES_ANALITICAL_MODELING_CMD";
    // Keys are the prefix, the coefficient index and _min or _max: the Linear slope -12 must lie
    // within linear_fit_a1_min and linear_fit_a1_max; the flat band matches no prefix and is
    // skipped.
    for (const Region& aRegion : aTruth.regions) {
      std::string aPrefix;
      if (aAnalytical && aRegion.name == "Linear") aPrefix = "linear_fit_a";
      if (aAnalytical && aRegion.name == "Quadratic") aPrefix = "quadratic_fit_a";
      if (aAnalytical && aRegion.name == "Periodical") aPrefix = "periodical_fit_a";
      if (!aAnalytical && aRegion.name == "Phenomenological") aPrefix = "external_fit_a";
      if (aPrefix.empty()) continue;
      for (size_t j = 0; j < aRegion.a.size(); ++j) {
        const std::string aKey = aPrefix + std::to_string(j);
        EXPECT_LE(number(aKey + "_min"), aRegion.a[j]) << aKey;
        EXPECT_GE(number(aKey + "_max"), aRegion.a[j]) << aKey;
      }
    }
    if (!aAnalytical) {
      EXPECT_EQ(text("input_model_file_name"), fs::absolute(input("external_series.csv")).lexically_normal().string());
      EXPECT_EQ(text("out_root_name"), aOutput + "/kalvo_phenomenological");
    } else {
      EXPECT_EQ(text("out_root_name"), aOutput + "/kalvo_analitical");
    }
  }
}

TEST_F(DemoDataE2E, PixelsFollowTheGroundTruthModelsWithinTheNoise) {
  const GroundTruth aTruth = readGroundTruth(mOut + "/ground_truth.txt");
  // Ground truth values are kept as text, so they are compared as strings.
  ASSERT_EQ(aTruth.values.at("width"), std::to_string(kWidth));
  ASSERT_EQ(aTruth.values.at("height"), std::to_string(kHeight));
  ASSERT_EQ(aTruth.values.at("null_value"), "-9999");
  ASSERT_EQ(aTruth.values.at("noise_sigma"), "0.5");
  ASSERT_EQ(aTruth.regions.size(), 5u);
  // The five bands cover every row once, in order.
  EXPECT_EQ(aTruth.regions.front().firstRow, 0);
  EXPECT_EQ(aTruth.regions.back().lastRow, kHeight - 1);
  // Each band starts on the row after the previous one ends, so the bands neither overlap nor
  // leave gaps.
  for (size_t k = 1; k < aTruth.regions.size(); ++k)
    EXPECT_EQ(aTruth.regions[k].firstRow, aTruth.regions[k - 1].lastRow + 1);
  EXPECT_EQ(aTruth.regions[1].name, "Linear");
  ASSERT_EQ(aTruth.regions[1].a.size(), 2u);
  EXPECT_EQ(aTruth.regions[1].a[1], -12.0);

  // The series path comes from the ground truth, so the expected values use the very table the
  // generator wrote.
  const auto aSeries = readCsv(aTruth.values.at("external_series"));
  const std::vector<std::string> aRasters = listedRasters();
  ASSERT_EQ(aRasters.size(), static_cast<size_t>(kDates));
  for (const Region& aRegion : aTruth.regions) {
    SCOPED_TRACE(aRegion.name);
    double aSum = 0.0, aSumSq = 0.0, aNoisySumSq = 0.0;
    int aCount = 0, aNoData = 0, aNoisyCount = 0;
    for (int i = 0; i < kDates; ++i) {
      CSectionDataGroup aHeader(fdfGetRasterHeaderSectionNames());
      ASSERT_TRUE(aHeader.read(aRasters[i], false));
      CTimeInfo aTime;
      ASSERT_TRUE(NORV_TIME_MAN::parseHeaderTime(aTime, aHeader["AcquisitionParameters.AcquisitionTime"].getString()));
      // One model value serves every pixel of the band on that date.
      const double aModel = expectedValue(aRegion, aTime.mDayNumber, aSeries);
      const std::vector<float> aValues = e2e::readFloats(aRasters[i]);
      for (int r = aRegion.firstRow; r <= aRegion.lastRow; ++r) {
        for (int c = aRegion.firstColumn; c <= aRegion.lastColumn; ++c) {
          // Rasters are row-major: cell (r, c) is at r times 9 plus c.
          const float v = aValues[static_cast<size_t>(r) * kWidth + c];
          // noData maps a pixel to the date indices it misses; such a cell must hold the null
          // value and is left out of every statistic.
          const auto aGap = aTruth.noData.find({r, c});
          if (aGap != aTruth.noData.end() &&
              std::find(aGap->second.begin(), aGap->second.end(), i) != aGap->second.end()) {
            EXPECT_EQ(v, static_cast<float>(kNullValue)) << "row " << r << " column " << c << " date " << i;
            ++aNoData;
            continue;
          }
          const double aResidual = v - aModel;
          // Noisy pixels go into their own sum and escape the 6 sigma bound below.
          if (aTruth.isNoisy(r, c)) {
            aNoisySumSq += aResidual * aResidual;
            ++aNoisyCount;
            continue;
          }
          EXPECT_LE(std::fabs(aResidual), 6 * kSigma) << "row " << r << " column " << c << " date " << i;
          aSum += aResidual;
          aSumSq += aResidual * aResidual;
          ++aCount;
        }
      }
    }
    // The residuals are the noise: centred, with the stated spread.
    ASSERT_GT(aCount, 100);
    const double aMean = aSum / aCount;
    // Population spread from the mean square minus the squared mean.
    const double aStd = std::sqrt(aSumSq / aCount - aMean * aMean);
    // The mean must be within four standard errors of zero: with 1000 residuals that is 4 x 0.5 /
    // 31.6, about 0.063.
    EXPECT_LT(std::fabs(aMean), 4 * kSigma / std::sqrt(aCount));
    EXPECT_GT(aStd, 0.8 * kSigma);
    EXPECT_LT(aStd, 1.2 * kSigma);
    // The noisy pixels: the last column of rows 2, 6, ... of the band, with
    // a spread of noisy_sigma.
    int aNoisyPixels = 0;
    // Rows two after the band's first and every fourth after: a band of rows 3 to 6 has only row
    // 5.
    for (int r = aRegion.firstRow + 2; r <= aRegion.lastRow; r += 4) {
      EXPECT_TRUE(aTruth.isNoisy(r, kWidth - 1)) << "row " << r;
      ++aNoisyPixels;
    }
    // Every noisy pixel counts on every date, so noisy pixels have no gaps.
    EXPECT_EQ(aNoisyCount, aNoisyPixels * kDates);
    if (aNoisyCount > 0) {
      const double aNoisySigma = std::stod(aTruth.values.at("noisy_sigma"));
      // More than 10 sigma is more than 5, far outside the ordinary noise.
      EXPECT_GT(aNoisySigma, 10 * kSigma);
      EXPECT_GT(std::sqrt(aNoisySumSq / aNoisyCount), 0.5 * aNoisySigma);
      EXPECT_LT(std::sqrt(aNoisySumSq / aNoisyCount), 1.5 * aNoisySigma);
    }
    // The first pixel of the no-displacement band misses every date, that of
    // the linear band dates 2, 5, 8, ...
    const int aExpectedNoData = aRegion.name == "none" ? kDates : aRegion.name == "Linear" ? kDates / 3 : 0;
    EXPECT_EQ(aNoData, aExpectedNoData);
  }
}

TEST(DemoDataOptions, SameSeedSameFilesOtherSeedOtherNoise) {
  const std::string aRoot = testsupport::makeTempDir("demo_seed");
  const std::vector<std::string> aSize = {"--width", "5", "--height", "6", "--dates", "3"};
  // The previous set is removed first, so each snapshot holds the files of one run only.
  auto generate = [&](const std::string& theSeed) {
    fs::remove_all(aRoot + "/set");
    std::vector<std::string> aArgs = {"--output", aRoot + "/set", "--seed", theSeed};
    aArgs.insert(aArgs.end(), aSize.begin(), aSize.end());
    EXPECT_EQ(e2e::runGenerator(aArgs), 0);
    return testsupport::snapshot(aRoot + "/set");
  };
  const auto aFirst = generate("11");
  const auto aSecond = generate("11");
  const auto aOther = generate("12");
  // The external series runs from 30 days before the first date to 30 after
  // the last, one value every 3 days: (2 x 24 + 60) / 3 + 1 = 37 values, one
  // external raster (and description) each.
  const size_t aExternal = 37;
  // rasters, descriptions, meta pair, csv, parameters, truth; external
  // rasters, their descriptions and their meta pair
  EXPECT_EQ(aFirst.size(), 3u * 2 + 2 + 1 + 4 + 1 + aExternal * 2 + 2);
  // The same seed must give byte-identical files, every path included.
  EXPECT_EQ(aFirst, aSecond);
  for (const auto& [aPath, aContent] : aFirst) {
    // Files whose names end in _disp_geo, the external rasters without their descriptions, the
    // external series and the ground truth must change with the seed; every other file must stay
    // the same.
    const bool aNoisy = aPath.size() > 9 && aPath.compare(aPath.size() - 9, 9, "_disp_geo") == 0;
    const bool aExternalRaster = aPath.find("/external_rasters/ext_") != std::string::npos &&
                                 aPath.compare(aPath.size() - 4, 4, ".sml") != 0;
    const bool aSeeded = aNoisy || aExternalRaster || aPath.find("external_series") != std::string::npos ||
                         aPath.find("ground_truth") != std::string::npos;
    if (aSeeded) {
      EXPECT_NE(aOther.at(aPath), aContent) << aPath;
    } else {
      EXPECT_EQ(aOther.at(aPath), aContent) << aPath;
    }
  }
}

TEST(DemoDataOptions, RejectsUnusableOptionsWithoutWritingAnything) {
  const std::string aRoot = testsupport::makeTempDir("demo_options");
  const std::string aOut = aRoot + "/set";
  const std::vector<std::vector<std::string>> aCases = {
      {},                                           // no output folder
      {"--output"},                                 // option without value
      {"--output", aOut, "--width", "0"},
      {"--output", aOut, "--width", "500001"},      // longer than a raster line may be
      {"--output", aOut, "--height", "4"},          // fewer lines than models
      {"--output", aOut, "--dates", "1"},
      {"--output", aOut, "--dates", "1001"},
      {"--output", aOut, "--width", "100000", "--height", "1001"},  // more than 10^8 pixels
      {"--output", aOut, "--width", "12x"},
      {"--output", aOut, "--width", ""},
      {"--output", aOut, "--seed", "-1"},
      {"--output", aOut, "--colour", "red"},
  };
  for (const auto& aArgs : aCases) {
    std::string aLabel;
    for (const auto& aArg : aArgs) aLabel += aArg + " ";
    SCOPED_TRACE(aLabel);
    // Exit 2 for every unusable option, and the output folder is never created.
    EXPECT_EQ(e2e::runGenerator(aArgs), 2);
    EXPECT_FALSE(testsupport::exists(aOut));
  }
  // A resources folder without key files is a failure, not a partial success
  // reported as done.
  EXPECT_EQ(e2e::runGenerator({"--output", aOut, "--resources", aRoot + "/nothing"}), 1);
  EXPECT_FALSE(testsupport::exists(aOut));
}

TEST(DemoDataOptions, SmallestDataSetHasOneRowPerModel) {
  // One pixel a line, five lines, two dates; the folder given with a
  // trailing separator.
  const std::string aRoot = testsupport::makeTempDir("demo_small");
  // The trailing separator must not change the paths written into the data set, as the last checks
  // show.
  ASSERT_EQ(e2e::runGenerator({"--output", aRoot + "/set/", "--width", "1", "--height", "5", "--dates", "2"}), 0);
  const std::string aMeta = aRoot + "/set/input/kalvo_disp_geo_meta";
  const std::vector<std::string> aMetaLines = lines(testsupport::readFile(aMeta));
  // A header line plus two four-line blocks, one per date.
  ASSERT_EQ(aMetaLines.size(), 9u);
  EXPECT_EQ(aMetaLines[3], "Dims : 1-1,1-5");
  for (int i : {1, 5}) EXPECT_EQ(fs::file_size(aRoot + "/set/input/" + aMetaLines[i].substr(7)), 20u);

  const GroundTruth aTruth = readGroundTruth(aRoot + "/set/ground_truth.txt");
  ASSERT_EQ(aTruth.regions.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    // Five lines for five models: each band is exactly one row.
    EXPECT_EQ(aTruth.regions[k].firstRow, k);
    EXPECT_EQ(aTruth.regions[k].lastRow, k);
  }
  // Two dates: no third date to leave out in the linear band.
  ASSERT_EQ(aTruth.noData.size(), 1u);
  EXPECT_EQ(aTruth.noData.begin()->first, std::make_pair(0, 0));
  EXPECT_EQ(aTruth.noData.begin()->second, (std::vector<int>{0, 1}));
  // The ground truth and the parameter file carry the absolute, normalised meta path, so the
  // trailing separator given leaves no double separator.
  const std::string aCanonical = fs::absolute(aMeta).lexically_normal().string();
  EXPECT_EQ(aTruth.values.at("meta_file"), aCanonical);
  EXPECT_NE(testsupport::readFile(aRoot + "/set/kalvo_analitical_parameters.xml")
                .find("<input_file>" + aCanonical + "</input_file>"),
            std::string::npos);
}
