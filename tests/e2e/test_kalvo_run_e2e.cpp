// The two modelling commands run as the calling application runs them, on a
// small generated demo stack: exit status, working file, generated-files
// list, output names and meta files, the fits against independent least
// squares and the ground truth, the rasters as GDAL reads them, and the
// faults a run must refuse before it makes any output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 12;
constexpr int kHeight = 10;
constexpr int kDates = 14;
constexpr float kNull = -9999.0f;
constexpr double kSigma = 0.5;

using e2e::lines;
using e2e::Region;

using e2e::setElement;

// A generated data set inside an installation.
class KalvoRunE2E : public e2e::DemoTest {
 protected:
  void SetUp() override {
    makeDemo("kalvo_", kWidth, kHeight, kDates);
    if (HasFatalFailure()) return;
    mRegions = mGroundTruth.regions;
    mFirstDay = std::stoi(mGroundTruth.values.at("first_day_number"));
    for (int i = 0; i < kDates; ++i) mDays.push_back(mFirstDay + 24 * i);
    mInputs = e2e::inputRasters(mData);
    ASSERT_EQ(mInputs.size(), static_cast<size_t>(kDates));
    for (const std::string& p : mInputs) mStack.push_back(e2e::readFloats(p));
  }

  std::string analytical() const { return mData + "/kalvo_analitical_parameters.xml"; }
  std::string phenomenological() const { return mData + "/kalvo_phenomenological_parameters.xml"; }
  std::string out() const { return mData + "/output"; }
  bool noOutputs() const { return !fs::exists(out()) || fs::is_empty(out()); }

  // Rewrites every input as theCellType cells, theCell giving the bytes of
  // the cell of each value of the stack.
  template <class CellBytes>
  void rewriteStack(const std::string& theCellType, CellBytes theCell) {
    for (size_t i = 0; i < mInputs.size(); ++i) {
      std::string aBytes;
      for (float v : mStack[i]) aBytes += theCell(v);
      e2e::writeFile(mInputs[i], aBytes);
      std::string aSml = e2e::readFile(mInputs[i] + ".sml");
      const size_t aPos = aSml.find(">FLOAT<");
      ASSERT_NE(aPos, std::string::npos);
      aSml.replace(aPos, 7, ">" + theCellType + "<");
      e2e::writeFile(mInputs[i] + ".sml", aSml);
    }
  }

  std::vector<Region> mRegions;
  int mFirstDay = 0;
  std::vector<int> mDays;
  std::vector<std::string> mInputs;
  std::vector<std::vector<float>> mStack;  // [date][pixel]
};

// Closed-form least squares of y on the polynomial basis 1, s, .. s^degree,
// s the centred and scaled day (the fit is the same for any affine change of
// the day); returns the RMSE of the residuals and, in theCoefficients, the
// coefficients a0.. of the model's own basis 1, T, T^2 (T = t / 365).
double polynomialRms(const std::vector<double>& t, const std::vector<double>& y, int theDegree,
                     std::vector<double>* theCoefficients = nullptr) {
  const int k = theDegree + 1;
  double mean = 0;
  for (double v : t) mean += v / static_cast<double>(t.size());
  std::vector<std::vector<double>> A(k, std::vector<double>(k + 1, 0.0));
  auto basis = [&](double tv, int j) { return std::pow((tv - mean) / 365.0, j); };
  for (size_t i = 0; i < t.size(); ++i)
    for (int r = 0; r < k; ++r) {
      for (int c = 0; c < k; ++c) A[r][c] += basis(t[i], r) * basis(t[i], c);
      A[r][k] += basis(t[i], r) * y[i];
    }
  for (int p = 0; p < k; ++p)  // Gauss-Jordan with partial pivoting
  {
    int best = p;
    for (int r = p + 1; r < k; ++r)
      if (std::fabs(A[r][p]) > std::fabs(A[best][p])) best = r;
    std::swap(A[p], A[best]);
    for (int r = 0; r < k; ++r) {
      if (r == p) continue;
      const double f = A[r][p] / A[p][p];
      for (int c = p; c <= k; ++c) A[r][c] -= f * A[p][c];
    }
  }
  double ss = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    double model = 0;
    for (int j = 0; j < k; ++j) model += A[j][k] / A[j][j] * basis(t[i], j);
    ss += (y[i] - model) * (y[i] - model);
  }
  if (theCoefficients != nullptr) {
    // c0 + c1 s + c2 s^2 with s = T - Tm.
    const double Tm = mean / 365.0;
    std::vector<double> c(3, 0.0);
    for (int j = 0; j < k; ++j) c[j] = A[j][k] / A[j][j];
    *theCoefficients = {c[0] - c[1] * Tm + c[2] * Tm * Tm, c[1] - 2 * c[2] * Tm, c[2]};
    theCoefficients->resize(static_cast<size_t>(k));
  }
  return std::sqrt(ss / static_cast<double>(t.size()));
}

// Replaces the text of element theName in the description thePath.
void setDescriptionValue(const std::string& thePath, const std::string& theName, const std::string& theValue) {
  std::string aText = e2e::readFile(thePath);
  const size_t aStart = aText.find("<" + theName + ">");
  ASSERT_NE(aStart, std::string::npos) << theName;
  const size_t aFrom = aStart + theName.size() + 2;
  aText.replace(aFrom, aText.find("</" + theName + ">", aFrom) - aFrom, theValue);
  e2e::writeFile(thePath, aText);
}

// An ENVI meta file listing thePaths by full path.
std::string metaText(const std::vector<std::string>& thePaths) {
  std::string aMeta = "ENVI META FILE\n";
  for (const std::string& p : thePaths)
    aMeta += "File : " + p + "\nBands: 1\nDims : 1-" + std::to_string(kWidth) + ",1-" + std::to_string(kHeight) +
             "\n\n";
  return aMeta;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

}  // namespace

TEST_F(KalvoRunE2E, AnalyticalRunWritesEveryOutputAndReachesTheLeastSquaresOptimum) {
  const auto aResult = run("main_kalvo_analitical", analytical());
  ASSERT_EQ(aResult.exitStatus, 0) << errorFile();
  EXPECT_FALSE(e2e::exists(mInst->workingFile()));

  // The generated-files list holds the three meta files, nothing else.
  const std::vector<std::string> aModels = {"Linear", "Quadratic", "Periodical"};
  std::vector<std::string> aExpectedList;
  for (const auto& m : aModels) aExpectedList.push_back(out() + "/kalvo_analitical_" + m + "/" + m + "_meta");
  EXPECT_EQ(lines(e2e::readFile(mInst->workingFile() + "_generated_files.list")), aExpectedList);

  const std::map<std::string, int> aParams = {{"Linear", 2}, {"Quadratic", 3}, {"Periodical", 5}};
  for (const auto& m : aModels) {
    SCOPED_TRACE(m);
    const std::string aFolder = out() + "/kalvo_analitical_" + m;
    std::vector<std::string> aNames = {m + "_rms", m + "_daic", m + "_l1"};
    for (int j = 0; j < aParams.at(m); ++j) aNames.push_back(m + "_a" + std::to_string(j));
    for (const std::string& p : mInputs) aNames.push_back(m + "_" + fs::path(p).filename().string());
    // The meta file lists them all, in this order, by bare name.
    std::string aMeta = "ENVI META FILE\n";
    std::vector<std::string> aPaths;
    for (const std::string& n : aNames) {
      aMeta += "File : " + n + "\nBands: 1\nDims : 1-" + std::to_string(kWidth) + ",1-" + std::to_string(kHeight) +
               "\n\n";
      aPaths.push_back(aFolder + "/" + n);
      ASSERT_TRUE(e2e::exists(aPaths.back())) << aPaths.back();
      EXPECT_EQ(fs::file_size(aPaths.back()), static_cast<uintmax_t>(kWidth * kHeight * 4)) << aPaths.back();
      EXPECT_TRUE(e2e::exists(aPaths.back() + ".sml")) << aPaths.back();
    }
    // GDAL opens every output with the input's geometry, CRS and no-data value.
    const std::vector<e2e::GdalInfo> aInfos = e2e::gdalInfo(aPaths);
    for (size_t k = 0; k < aPaths.size(); ++k) {
      SCOPED_TRACE(aPaths[k]);
      const e2e::GdalInfo& g = aInfos[k];
      ASSERT_TRUE(g.opened);
      EXPECT_EQ(g.width, kWidth);
      EXPECT_EQ(g.height, kHeight);
      EXPECT_EQ(g.dataType, "Float32");
      EXPECT_TRUE(g.hasNoData);
      EXPECT_EQ(g.noData, -9999.0);
      EXPECT_NEAR(g.geoTransform[0], 12.3, 1e-9);
      EXPECT_NEAR(g.geoTransform[1], 0.0002, 1e-12);
      EXPECT_NEAR(std::fabs(g.geoTransform[5]), 0.0002, 1e-12);
      EXPECT_NE(g.projection.find("WGS"), std::string::npos);
    }
    EXPECT_EQ(e2e::readFile(aFolder + "/" + m + "_meta"), aMeta);
    EXPECT_TRUE(e2e::exists(aFolder + "/" + m + "_meta.hdr"));
  }

  // Per pixel: RMSE at the least-squares optimum (linear, quadratic), the
  // criterion and the L1 norm from their formulas.
  const std::vector<float> aLinRms = e2e::readFloats(out() + "/kalvo_analitical_Linear/Linear_rms");
  const std::vector<float> aQuaRms = e2e::readFloats(out() + "/kalvo_analitical_Quadratic/Quadratic_rms");
  const std::vector<float> aLinDaic = e2e::readFloats(out() + "/kalvo_analitical_Linear/Linear_daic");
  const std::vector<float> aPerDaic = e2e::readFloats(out() + "/kalvo_analitical_Periodical/Periodical_daic");
  const std::vector<float> aPerRms = e2e::readFloats(out() + "/kalvo_analitical_Periodical/Periodical_rms");
  const std::vector<float> aL1 = e2e::readFloats(out() + "/kalvo_analitical_Linear/Linear_l1");
  int aChecked = 0, aQuadraticAtOptimum = 0;
  for (int p = 0; p < kWidth * kHeight; ++p) {
    std::vector<double> t, y;
    for (int i = 0; i < kDates; ++i)
      if (mStack[i][p] != kNull) t.push_back(mDays[i]), y.push_back(mStack[i][p]);
    const double n = static_cast<double>(t.size());
    if (t.size() < 2) {
      EXPECT_EQ(aLinRms[p], kNull);
      EXPECT_EQ(aL1[p], t.empty() ? kNull : static_cast<float>(std::fabs(y[0])));
      continue;
    }
    std::vector<double> aLinCoef, aQuaCoef;
    const double aLin = polynomialRms(t, y, 1, &aLinCoef), aQua = polynomialRms(t, y, 2, &aQuaCoef);
    // Where the optimum lies inside the example limits (a0, a1, a2 within
    // 20000, 2000, 100) the bounded fit must reach it; elsewhere it can only
    // do worse.
    auto inside = [](const std::vector<double>& a) {
      const double aLimit[3] = {20000, 2000, 100};
      for (size_t j = 0; j < a.size(); ++j)
        if (std::fabs(a[j]) > 0.99 * aLimit[j]) return false;
      return true;
    };
    ASSERT_TRUE(inside(aLinCoef)) << p;
    EXPECT_NEAR(aLinRms[p], aLin, 1e-4 * aLin) << p;
    if (inside(aQuaCoef)) {
      EXPECT_NEAR(aQuaRms[p], aQua, 1e-4 * aQua) << p;
      ++aQuadraticAtOptimum;
    } else {
      EXPECT_GE(aQuaRms[p], aQua * (1 - 1e-4)) << p;
    }
    const double R = aLinRms[p];
    EXPECT_NEAR(aLinDaic[p], n * std::log(n * R * R) + 4.0, 1e-3) << p;
    const double RP = aPerRms[p];
    EXPECT_NEAR(aPerDaic[p], n * std::log(n * RP * RP) + 10.0, 1e-3) << p;
    double aMean = 0;
    for (double v : y) aMean += std::fabs(v) / n;
    EXPECT_NEAR(aL1[p], aMean, 1e-5 * aMean + 1e-6) << p;
    ++aChecked;
  }
  EXPECT_GT(aChecked, kWidth * kHeight - 3);
  EXPECT_GT(aQuadraticAtOptimum, kWidth * kHeight / 2);

  // In each region the model of that region follows the true curve within
  // the noise, and its median coefficients are near the true ones.
  for (const Region& r : mRegions) {
    if (r.name != "Linear" && r.name != "Quadratic" && r.name != "Periodical") continue;
    SCOPED_TRACE(r.name);
    const std::string aFolder = out() + "/kalvo_analitical_" + r.name + "/" + r.name + "_";
    std::vector<std::vector<float>> aFittedSeries;
    for (const std::string& p : mInputs) aFittedSeries.push_back(e2e::readFloats(aFolder + fs::path(p).filename().string()));
    std::vector<double> aDiff;
    for (int row = r.firstRow; row <= r.lastRow; ++row)
      for (int c = 0; c < kWidth; ++c)
        for (int i = 0; i < kDates; ++i) {
          const double T = mDays[i] / 365.0;
          double truth = r.a[0] + r.a[1] * T;
          if (r.name == "Quadratic") truth += r.a[2] * T * T;
          if (r.name == "Periodical") truth += r.a[2] * std::sin(2 * M_PI * (mDays[i] - r.a[3]) / r.a[4]);
          const float fitted = aFittedSeries[i][row * kWidth + c];
          if (fitted != kNull) aDiff.push_back(std::fabs(fitted - truth));
        }
    EXPECT_LT(median(aDiff), kSigma) << r.name;
  }
  // Periodical region: amplitude near the true one (the period is fixed).
  for (const Region& r : mRegions) {
    if (r.name != "Periodical") continue;
    const std::vector<float> a2 = e2e::readFloats(out() + "/kalvo_analitical_Periodical/Periodical_a2");
    const std::vector<float> a4 = e2e::readFloats(out() + "/kalvo_analitical_Periodical/Periodical_a4");
    std::vector<double> aAmp;
    for (int row = r.firstRow; row <= r.lastRow; ++row)
      for (int c = 0; c < kWidth; ++c) {
        aAmp.push_back(std::fabs(a2[row * kWidth + c]));
        EXPECT_EQ(a4[row * kWidth + c], 365.25f);
      }
    EXPECT_NEAR(median(aAmp), std::fabs(r.a[2]), 1.0);
  }
}

TEST_F(KalvoRunE2E, PhenomenologicalRunIsNamedAfterItsExternalFileAndFollowsTheTruth) {
  const auto aResult = run("main_kalvo_phenomenological", phenomenological());
  ASSERT_EQ(aResult.exitStatus, 0) << errorFile();
  const std::string aFolder = out() + "/kalvo_phenomenological_external_series";
  EXPECT_EQ(lines(e2e::readFile(mInst->workingFile() + "_generated_files.list")),
            std::vector<std::string>{aFolder + "/external_series_meta"});
  for (const char* aEnd : {"_rms", "_daic", "_l1", "_a0", "_a1", "_a2", "_a3"})
    EXPECT_TRUE(e2e::exists(aFolder + "/external_series" + std::string(aEnd))) << aEnd;
  EXPECT_FALSE(fs::exists(out() + "/kalvo_phenomenological_Linear"));
  for (const Region& r : mRegions) {
    if (r.name != "Phenomenological") continue;
    const std::vector<float> a2 = e2e::readFloats(aFolder + "/external_series_a2");
    const std::vector<float> rms = e2e::readFloats(aFolder + "/external_series_rms");
    std::vector<double> aWeight, aRms;
    for (int row = r.firstRow; row <= r.lastRow; ++row)
      for (int c = 0; c < kWidth; ++c) aWeight.push_back(a2[row * kWidth + c]), aRms.push_back(rms[row * kWidth + c]);
    EXPECT_NEAR(median(aWeight), r.a[2], 0.2);
    EXPECT_LT(median(aRms), 2 * kSigma);
  }
}

TEST_F(KalvoRunE2E, ResultsAreTheSameOnOneAndOnEightThreadsAndOnARerun) {
  auto snapshot = [&] { return e2e::snapshot(out()); };
  mInst->env["OMP_NUM_THREADS"] = "1";
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  const auto aOne = snapshot();
  mInst->env["OMP_NUM_THREADS"] = "8";
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  const auto aEight = snapshot();
  ASSERT_EQ(aOne.size(), aEight.size());
  for (const auto& [aPath, aBytes] : aOne) {
    if (aPath.find(".sml") != std::string::npos) continue;  // descriptions carry the processing time
    EXPECT_TRUE(aEight.at(aPath) == aBytes) << aPath;
  }
}

// Folder and file names in UTF-8 (a sharp s, a euro sign, a CJK character
// and an emoji) for the parameter file, the input meta file, the inputs and
// the output root: the run succeeds and writes, under the names it derives
// from these, the bytes the same run writes for ASCII names.
TEST_F(KalvoRunE2E, Utf8PathsGiveTheOutputsOfAsciiPaths) {
  const std::string kTag = "\xC3\x9F\xE2\x82\xAC\xE5\xAD\x97\xF0\x9F\x98\x80";
  auto replaceAll = [](std::string theText, const std::string& theFrom, const std::string& theTo) {
    for (size_t i = theText.find(theFrom); i != std::string::npos; i = theText.find(theFrom, i + theTo.size()))
      theText.replace(i, theFrom.size(), theTo);
    return theText;
  };
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  const auto aAscii = e2e::snapshot(out());

  const std::string aRoot = mData + "/" + kTag;
  const std::string aInputDir = aRoot + "/input_" + kTag;
  fs::create_directories(aInputDir);
  std::string aMeta = e2e::readFile(mData + "/input/kalvo_disp_geo_meta");
  for (const std::string& p : mInputs) {
    const std::string aName = fs::path(p).filename().string();
    fs::copy_file(p, aInputDir + "/" + kTag + "_" + aName);
    fs::copy_file(p + ".sml", aInputDir + "/" + kTag + "_" + aName + ".sml");
    aMeta = replaceAll(aMeta, "File : " + aName + "\n", "File : " + kTag + "_" + aName + "\n");
  }
  const std::string aMetaPath = aInputDir + "/" + kTag + "_meta";
  e2e::writeFile(aMetaPath, aMeta);
  const std::string aParameters = aRoot + "/" + kTag + "_parameters.xml";
  fs::copy_file(analytical(), aParameters);
  const std::string aOut = aRoot + "/output_" + kTag;
  setElement(aParameters, "input_file", aMetaPath);
  setElement(aParameters, "out_root_name", aOut + "/kalvo_analitical");

  ASSERT_EQ(run("main_kalvo_analitical", aParameters).exitStatus, 0) << errorFile();
  std::vector<std::string> aExpectedList;
  for (const char* m : {"Linear", "Quadratic", "Periodical"})
    aExpectedList.push_back(aOut + "/kalvo_analitical_" + m + "/" + m + "_meta");
  EXPECT_EQ(lines(e2e::readFile(mInst->workingFile() + "_generated_files.list")), aExpectedList);
  // The same files, named as the ASCII run names them once the tag is taken
  // out, with the same bytes (descriptions aside: they carry the processing
  // time); the meta files list the tagged names.
  std::map<std::string, std::string> aUtf8;
  for (const auto& [aPath, aBytes] : e2e::snapshot(aOut)) {
    const bool aMetaFile = aPath.ends_with("_meta");
    if (aMetaFile) {
      EXPECT_NE(aBytes.find("_" + kTag + "_kalvo_"), std::string::npos) << aPath;
    }
    aUtf8[out() + replaceAll(aPath.substr(aOut.size()), kTag + "_", "")] =
        aMetaFile ? replaceAll(aBytes, kTag + "_", "") : aBytes;
  }
  ASSERT_EQ(aUtf8.size(), aAscii.size());
  for (const auto& [aPath, aBytes] : aAscii) {
    SCOPED_TRACE(aPath);
    ASSERT_EQ(aUtf8.count(aPath), 1u);
    if (aPath.ends_with(".sml")) continue;
    EXPECT_TRUE(aUtf8.at(aPath) == aBytes);
  }
}

// Descriptions naming their UTM hemisphere and projection in any case: GDAL
// reads every output in the published system of the upper-case names, here
// WGS 84 / UTM zone 33S.
TEST_F(KalvoRunE2E, UtmNamesInAnyCaseGiveOutputsInTheirPublishedSystem) {
  const struct {
    const char* hemisphere;
    const char* projection;
  } kSpellings[] = {{"SOUTH", "UTM"}, {"South", "UTM"}, {"south", "utm"}, {"SOUTH", "Utm"}};
  for (const auto& c : kSpellings) {
    SCOPED_TRACE(std::string(c.hemisphere) + " " + c.projection);
    for (const std::string& p : mInputs) {
      std::string aText = e2e::readFile(p + ".sml");
      const size_t a = aText.find("<CartographicSystem>");
      const size_t b = aText.find("</CartographicSystem>");
      ASSERT_TRUE(a != std::string::npos && b != std::string::npos);
      aText.replace(a, b - a,
                    std::string("<CartographicSystem>\n<State>UTM-GLOBAL</State>\n<Hemisphere>") + c.hemisphere +
                        "</Hemisphere>\n<Projection>" + c.projection +
                        "</Projection>\n<Zone>33</Zone>\n<Ellipsoid>WGS84</Ellipsoid>\n");
      e2e::writeFile(p + ".sml", aText);
      setElement(p + ".sml", "LonEasting", "500000");
      setElement(p + ".sml", "LatNorthing", "7000000");
      setElement(p + ".sml", "PixelSpacingLonEast", "20");
      setElement(p + ".sml", "PixelSpacingLatNorth", "-20");
    }
    ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
    const std::string aRms = out() + "/kalvo_analitical_Linear/Linear_rms";
    ::setenv("PELLIMOR_GDAL_PATH", aRms.c_str(), 1);
    FILE* aPipe = ::popen(
        "/usr/bin/python3 -c \"import os\n"
        "from osgeo import gdal, osr\n"
        "gdal.UseExceptions()\n"
        "w=gdal.Open(os.environ['PELLIMOR_GDAL_PATH']).GetProjection()\n"
        "e=osr.SpatialReference(); e.ImportFromEPSG(32733)\n"
        "print(int(osr.SpatialReference(wkt=w).IsSame(e)) if w else 'none', end='')\n\" 2>&1",
        "r");
    ::unsetenv("PELLIMOR_GDAL_PATH");
    ASSERT_NE(aPipe, nullptr);
    std::string aSame;
    for (int ch; (ch = std::fgetc(aPipe)) != EOF;) aSame.push_back(static_cast<char>(ch));
    ::pclose(aPipe);
    EXPECT_EQ(aSame, "1") << e2e::readFile(aRms + ".hdr");
  }
}

TEST_F(KalvoRunE2E, RerunIntoTheSameRootLeavesNoStaleBytes) {
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  const auto aFirst = e2e::snapshot(out());
  // Garbage in every output raster: a second run must not keep any of it.
  for (const auto& [aPath, aBytes] : aFirst)
    if (aPath.find('.') == std::string::npos && aPath.find("_meta") == std::string::npos)
      e2e::writeFile(aPath, std::string(aBytes.size() + 64, '\x7f'));
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  const auto aSecond = e2e::snapshot(out());
  for (const auto& [aPath, aBytes] : aFirst) {
    if (aPath.find(".sml") != std::string::npos) continue;
    EXPECT_TRUE(aSecond.at(aPath) == aBytes) << aPath;
  }
}

TEST_F(KalvoRunE2E, StopRequestEndsTheRunWith50000) {
  e2e::writeFile(mInst->workingFile(), "101\nStop\n");
  const auto aResult = run("main_kalvo_analitical", analytical());
  EXPECT_EQ(aResult.exitStatus, 50000 & 0xff);
  EXPECT_NE(errorFile().find("[EC : 50000]"), std::string::npos);
  // Stopped at the first progress call: the outputs exist, made before the
  // blocks, but no pixel was fitted (no line holds a result).
  for (const char* aName : {"/kalvo_analitical_Linear/Linear_rms", "/kalvo_analitical_Linear/Linear_a0"}) {
    EXPECT_TRUE(fs::exists(out() + aName)) << aName;
    const std::vector<float> aValues = e2e::readFloats(out() + aName);
    EXPECT_TRUE(std::all_of(aValues.begin(), aValues.end(), [](float v) { return v == kNull; })) << aName;
  }
}

// Faults the run refuses before it makes any output.
TEST_F(KalvoRunE2E, BadParametersEndBeforeAnyOutput) {
  struct Case {
    std::string key, value;
    int code;
    std::string inMessage;
  };
  const std::vector<Case> aCases = {
      {"available_memory_size_gb", "0", 70000, "available_memory_size_gb"},
      {"available_memory_size_gb", "-3", 70000, "available_memory_size_gb"},
      {"available_memory_size_gb", "USER_PARAMETER_TO_FILL", 70000, "available_memory_size_gb"},
      {"linear_fit_a1_min", "2001", 70000, "linear_fit_a1_min"},
      {"initial_date_interval", "2019-01-01", 70000, "2019-01-01"},
      {"final_date_interval", "31-FOO-2020", 70000, "31-FOO-2020"},
      {"final_date_interval", "06-JAN-2019", 100023, ""},  // one input inside the window
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    const std::string aParams = mData + "/case.xml";
    e2e::writeFile(aParams, e2e::readFile(analytical()));
    setElement(aParams, c.key, c.value);
    if (c.key == "final_date_interval" && c.code == 100023) setElement(aParams, "initial_date_interval", "01-JAN-2019");
    fs::remove_all(mInst->workDir() + "/Process.working");
    const auto aResult = run("main_kalvo_analitical", aParams);
    EXPECT_EQ(aResult.exitStatus, c.code & 0xff);
    EXPECT_NE(errorFile().find("[EC : " + std::to_string(c.code) + "]"), std::string::npos) << errorFile();
    if (!c.inMessage.empty()) {
      const std::string aLog = e2e::readFile(mInst->workDir() + "/Process.log");
      EXPECT_NE(aLog.find(c.inMessage), std::string::npos);
    }
    EXPECT_TRUE(noOutputs());
  }
}

TEST_F(KalvoRunE2E, InputOfAnotherGeometryEndsWith40001NamingIt) {
  // The third input claims one pixel more per line than the first.
  const std::string aSml = mInputs[2] + ".sml";
  std::string aText = e2e::readFile(aSml);
  const std::string aFrom = ">" + std::to_string(kWidth) + "<";
  const size_t aPos = aText.find("NrOfPixelsPerLine");
  ASSERT_NE(aPos, std::string::npos);
  aText.replace(aText.find(aFrom, aPos), aFrom.size(), ">" + std::to_string(kWidth + 1) + "<");
  e2e::writeFile(aSml, aText);
  e2e::writeFile(mInputs[2], std::string(static_cast<size_t>((kWidth + 1) * kHeight * 4), '\0'));
  EXPECT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 40001 & 0xff);
  EXPECT_NE(e2e::readFile(mInst->workDir() + "/Process.log").find(fs::path(mInputs[2]).filename().string()),
            std::string::npos);
  EXPECT_TRUE(noOutputs());
}

TEST_F(KalvoRunE2E, ShortInputsEndWith40005NamingTheFirstInDateOrder) {
  // Two inputs lose their last lines: the inputs are read on several
  // threads, yet the run ends as a file-by-file read ends it, on the first
  // short input in date order, whatever the thread count.
  for (const std::string& aPath : {mInputs[7], mInputs[3]}) {
    const std::string aBytes = e2e::readFile(aPath);
    e2e::writeFile(aPath, aBytes.substr(0, aBytes.size() / 2));
  }
  for (const char* aThreads : {"1", "8"}) {
    SCOPED_TRACE(aThreads);
    mInst->env["OMP_NUM_THREADS"] = aThreads;
    fs::remove_all(mInst->workDir() + "/Process.working");
    fs::remove_all(mInst->workDir() + "/Process.log");
    EXPECT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 40005 & 0xff);
    EXPECT_NE(errorFile().find("[EC : 40005]"), std::string::npos) << errorFile();
    const std::string aLog = e2e::readFile(mInst->workDir() + "/Process.log");
    EXPECT_NE(aLog.find("[EC: 40005][The raster file cannot be read]: [" + mInputs[3] + "]"), std::string::npos)
        << aLog;
    EXPECT_EQ(aLog.find(mInputs[7] + "]"), std::string::npos) << aLog;
    EXPECT_TRUE(noOutputs());
  }
}

// An input raster that is a FIFO (whose open would wait for a writer) ends
// the run with the code of a file that cannot be read, naming it, without
// waiting on it.
TEST_F(KalvoRunE2E, InputRasterThatIsAFifoEndsWith40002NamingIt) {
  fs::remove(mInputs[2]);
  ASSERT_EQ(::mkfifo(mInputs[2].c_str(), 0644), 0);
  EXPECT_EQ(mInst->runBesideFifo("main_kalvo_analitical#" + analytical(), mInputs[2]), 40002 & 0xff);
  EXPECT_NE(errorFile().find("[EC : 40002]"), std::string::npos);
  EXPECT_NE(e2e::readFile(mInst->workDir() + "/Process.log").find("[EC: 40002][The file does not exist or cannot be "
                                                                  "read]: [" + mInputs[2] + "]"),
            std::string::npos);
  EXPECT_TRUE(e2e::exists(mInputs[2]));
}

TEST_F(KalvoRunE2E, InputWithoutReadableDateEndsNamingIt) {
  const std::string aSml = mInputs[4] + ".sml";
  std::string aText = e2e::readFile(aSml);
  const size_t aPos = aText.find("<AcquisitionTime>");
  ASSERT_NE(aPos, std::string::npos);
  const size_t aEnd = aText.find("</AcquisitionTime>", aPos);
  aText.replace(aPos + 17, aEnd - aPos - 17, "yesterday");
  e2e::writeFile(aSml, aText);
  setElement(analytical(), "analyse_subset", "NotOK");
  EXPECT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 130002 & 0xff);
  EXPECT_NE(e2e::readFile(mInst->workDir() + "/Process.log").find(fs::path(mInputs[4]).filename().string()),
            std::string::npos);
  EXPECT_TRUE(noOutputs());
}

TEST_F(KalvoRunE2E, TwoInputsOfOneNameWithFittedSeriesAreRefused) {
  fs::create_directories(mData + "/other");
  const std::string aCopy = mData + "/other/" + fs::path(mInputs[3]).filename().string();
  fs::copy_file(mInputs[3], aCopy);
  // The copy is a day later, so both take part.
  std::string aSml = e2e::readFile(mInputs[3] + ".sml");
  e2e::writeFile(aCopy + ".sml", aSml);
  std::string aMeta = "ENVI META FILE\n";
  for (const std::string& p : mInputs) aMeta += "File : " + p + "\nBands: 1\nDims : 1-12,1-10\n\n";
  aMeta += "File : " + aCopy + "\nBands: 1\nDims : 1-12,1-10\n\n";
  e2e::writeFile(mData + "/input/kalvo_disp_geo_meta", aMeta);
  EXPECT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 70000 & 0xff);
  EXPECT_NE(e2e::readFile(mInst->workDir() + "/Process.log").find(fs::path(mInputs[3]).filename().string()),
            std::string::npos);
  EXPECT_TRUE(noOutputs());
  // Without fitted series the same inputs run.
  setElement(analytical(), "generate_fitted_ts", "NotOK");
  EXPECT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
}

TEST_F(KalvoRunE2E, CsvSeriesFaultsEndTheRunAtOnce) {
  struct Case {
    std::string csv;  // empty: the file is missing
    int code;
    std::string inMessage;
  };
  const std::vector<Case> aCases = {
      {"", 40002, "missing.csv"},
      {"Date,Value\n01-01-2019,1\n01-13-2019,2\n", 100001, "line 3"},
      {"Date,Value\n01-01-2019;1\n", 100001, "line 2"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.csv);
    const std::string aCsv = mData + (c.csv.empty() ? "/missing.csv" : "/bad.csv");
    if (!c.csv.empty()) e2e::writeFile(aCsv, c.csv);
    setElement(phenomenological(), "input_model_file_name", aCsv);
    EXPECT_EQ(run("main_kalvo_phenomenological", phenomenological()).exitStatus, c.code & 0xff);
    EXPECT_NE(e2e::readFile(mInst->workDir() + "/Process.log").find(c.inMessage), std::string::npos);
    EXPECT_TRUE(noOutputs());
  }
}

// A failure in the external series names, in the log lines of the raise,
// the unit that raised it: the module object for the CSV table and for the
// raster list and its rasters, the image pool for a raster it cannot sample.
TEST_F(KalvoRunE2E, ExternalSeriesFaultsNameTheirSource) {
  const std::string aRasters = mData + "/input/external_rasters";
  std::vector<std::string> aListed;
  for (const auto& aEntry : fs::directory_iterator(aRasters)) {
    const std::string aPath = aEntry.path().string();
    if (aEntry.path().extension().empty() && aEntry.path().filename().string().starts_with("ext_"))
      aListed.push_back(aPath);
  }
  std::sort(aListed.begin(), aListed.end());
  ASSERT_GE(aListed.size(), 2u);
  const std::string aList = aRasters + "/external_rasters_meta";
  ASSERT_TRUE(fs::exists(aList));
  struct Case {
    std::string what;
    std::string external;  // the external file of the run
    std::function<void()> spoil;
    int code;
    std::string source, function;
    std::string named;  // what the message names
  };
  const std::string kModule = "NORV_KALVO::Kalvo::initExternalMeassuerments";
  const std::vector<Case> aCases = {
      {"a CSV line without a comma", mData + "/bad.csv",
       [&] { e2e::writeFile(mData + "/bad.csv", "Date,Value\n01-01-2019;1\n"); }, 100001, "Kalvo", kModule,
       mData + "/bad.csv line 2"},
      {"a missing CSV table", mData + "/missing.csv", [] {}, 40002, "Kalvo", kModule, mData + "/missing.csv"},
      {"a raster list that cannot be read", mData + "/missing_meta", [] {}, 40005, "Kalvo", kModule,
       mData + "/missing_meta"},
      {"a listed raster shorter than its header", aList,
       [&] { e2e::writeFile(aListed[1], e2e::readFile(aListed[1]).substr(0, 8)); }, 40005, "Kalvo", kModule,
       aListed[1]},
      {"a listed raster without a usable pixel spacing", aList,
       [&] { setDescriptionValue(aListed[0] + ".sml", "PixelSpacingLonEast", "0"); }, 100000,
       "orv_interpol_geocoded_image_list", "CGeocodedImagePool::initInFilesList", aListed[0]},
  };
  const auto aUnspoilt = e2e::snapshot(aRasters);
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.what);
    for (const auto& [aPath, aBytes] : aUnspoilt) e2e::writeFile(aPath, aBytes);
    c.spoil();
    setElement(phenomenological(), "input_model_file_name", c.external);
    fs::remove_all(mInst->workDir() + "/Process.working");
    fs::remove_all(mInst->workDir() + "/Process.trace");
    fs::remove_all(mInst->workDir() + "/Process.log");
    EXPECT_EQ(run("main_kalvo_phenomenological", phenomenological()).exitStatus, c.code & 0xff);
    EXPECT_NE(errorFile().find("[EC : " + std::to_string(c.code) + "]"), std::string::npos) << errorFile();
    const std::string aLog = e2e::readFile(mInst->workDir() + "/Process.log");
    EXPECT_NE(aLog.find("[EC: " + std::to_string(c.code) + "]"), std::string::npos) << aLog;
    EXPECT_NE(aLog.find(c.named), std::string::npos) << aLog;
    // The raise's log lines: its source, function and line, then its code.
    const std::string aTrace = e2e::readFile(mInst->workDir() + "/Process.trace");
    const size_t aAt = aTrace.find("[ORV_LOG][*] [" + c.source + ", " + c.function + ":");
    EXPECT_NE(aAt, std::string::npos) << aTrace.substr(aTrace.size() > 2000 ? aTrace.size() - 2000 : 0);
    if (aAt == std::string::npos) continue;
    const std::string aCodeLine = "[ORV_LOG][!] [EC:" + std::to_string(c.code) + "]";
    EXPECT_EQ(aTrace.substr(aTrace.find('\n', aAt) + 1, aCodeLine.size()), aCodeLine) << aTrace.substr(aAt, 300);
    EXPECT_TRUE(noOutputs());
  }
}

TEST_F(KalvoRunE2E, IntegerInputStackGivesFloatOutputs) {
  // The stack rewritten as SHORT cells (values rounded).
  rewriteStack("SHORT", [](float v) {
    const int16_t s = static_cast<int16_t>(std::lround(v));
    return std::string{static_cast<char>(s & 0xff), static_cast<char>((s >> 8) & 0xff)};
  });
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  const std::string aRms = out() + "/kalvo_analitical_Linear/Linear_rms";
  EXPECT_EQ(fs::file_size(aRms), static_cast<uintmax_t>(kWidth * kHeight * 4));
  EXPECT_NE(e2e::readFile(aRms + ".sml").find(">FLOAT<"), std::string::npos);
  EXPECT_EQ(e2e::gdalInfo(aRms).dataType, "Float32");
  int aFractional = 0;
  for (float v : e2e::readFloats(aRms))
    if (v != kNull && v != std::floor(v)) ++aFractional;
  EXPECT_GT(aFractional, kWidth * kHeight / 2);
}

TEST_F(KalvoRunE2E, WindowSwitchOtherThanOkIgnoresTheDateKeys) {
  setElement(analytical(), "analyse_subset", "ok");
  setElement(analytical(), "initial_date_interval", "garbage");
  setElement(analytical(), "final_date_interval", "01-JAN-1971");
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  // Every date is taken: one fitted-series raster per input.
  for (const std::string& p : mInputs)
    EXPECT_TRUE(e2e::exists(out() + "/kalvo_analitical_Linear/Linear_" + fs::path(p).filename().string()));
}

TEST_F(KalvoRunE2E, MetaListWithOneDisplacementRasterEndsWith100023) {
  // Ten listed files, one of them a displacement raster: the others are ignored.
  std::string aMeta = "ENVI META FILE\n";
  for (int i = 0; i < 9; ++i) aMeta += "File : " + mData + "/input/external_series.csv\nBands: 1\n\n";
  aMeta += "File : " + mInputs[5] + "\nBands: 1\n\n";
  e2e::writeFile(mData + "/input/kalvo_disp_geo_meta", aMeta);
  EXPECT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 100023 & 0xff);
  EXPECT_TRUE(noOutputs());
}

// A header claiming more than its file holds, or a layout that cannot lie
// inside the file, ends the run before any output is made (2^31 - 1 lines
// would otherwise fill the disk with no-data, and a 2 GiB row suffix of a
// one-line raster, never read, would be a 2 GiB record in memory for every
// output), on the first such input in date order.
TEST_F(KalvoRunE2E, InputsShorterThanTheirHeadersEndWith40005BeforeAnyOutput) {
  struct Case {
    std::string what;
    std::vector<size_t> inputs;  // edited inputs
    std::vector<std::pair<std::string, std::string>> values;  // field, value
    size_t named;  // the input named
  };
  const std::vector<size_t> aAll = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  const std::vector<Case> aCases = {
      {"2^31 - 1 lines", aAll, {{"NrOfLinesPerImage", "2147483647"}}, 0},
      {"a header offset", {9, 4}, {{"HeaderOffset", "4"}}, 4},
      {"a row suffix", {8}, {{"RowSuffix", "1"}}, 8},
      {"a negative header offset", {6}, {{"HeaderOffset", "-1"}}, 6},
      {"a negative row prefix", {2}, {{"RowPrefix", "-1"}}, 2},
      {"a negative row suffix", {11}, {{"RowSuffix", "-1"}}, 11},
      {"one line with a 2^31 byte row suffix",
       aAll,
       {{"NrOfLinesPerImage", "1"}, {"NrOfPixelsPerLine", std::to_string(kWidth * kHeight)}, {"RowSuffix", "2147483648"}},
       0},
  };
  std::map<std::string, std::string> aDescriptions;
  for (const std::string& p : mInputs) aDescriptions[p] = e2e::readFile(p + ".sml");
  const auto aInputs = e2e::snapshot(mData + "/input");
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.what);
    for (const auto& [aPath, aText] : aDescriptions) e2e::writeFile(aPath + ".sml", aText);
    for (size_t i : c.inputs)
      for (const auto& [aField, aValue] : c.values) setDescriptionValue(mInputs[i] + ".sml", aField, aValue);
    fs::remove_all(mInst->workDir() + "/Process.working");
    fs::remove_all(mInst->workDir() + "/Process.log");
    EXPECT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 40005 & 0xff);
    const std::string aLog = e2e::readFile(mInst->workDir() + "/Process.log");
    EXPECT_NE(aLog.find("[EC: 40005][The raster file cannot be read]: [" + mInputs[c.named] + "]"), std::string::npos)
        << aLog;
    EXPECT_FALSE(fs::exists(out() + "/kalvo_analitical_Linear"));
    EXPECT_TRUE(noOutputs());
    for (const std::string& p : mInputs) EXPECT_TRUE(e2e::readFile(p) == aInputs.at(p)) << p;
  }
}

// A byte position or size of a header whose text is no whole number within
// 64 bits ends the run with 130002 naming the field, before any output is
// made, instead of being read as its leading digits.
TEST_F(KalvoRunE2E, LayoutTextsThatAreNoWholeNumbersEndWith130002BeforeAnyOutput) {
  const std::string aDescription = e2e::readFile(mInputs[3] + ".sml");
  const auto aInputs = e2e::snapshot(mData + "/input");
  for (const char* aField : {"HeaderOffset", "RowPrefix", "RowSuffix"}) {
    for (const char* aText : {"1e2", "0x64", "12abc", "99999999999999999999"}) {
      SCOPED_TRACE(std::string(aField) + " " + aText);
      e2e::writeFile(mInputs[3] + ".sml", aDescription);
      setDescriptionValue(mInputs[3] + ".sml", aField, aText);
      fs::remove_all(mInst->workDir() + "/Process.log");
      EXPECT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 130002 & 0xff);
      const std::string aLog = e2e::readFile(mInst->workDir() + "/Process.log");
      EXPECT_NE(aLog.find(std::string("[EC: 130002][The field or section was not found]: [") + aField + "]"),
                std::string::npos)
          << aLog;
      EXPECT_TRUE(noOutputs());
    }
  }
  e2e::writeFile(mInputs[3] + ".sml", aDescription);
  for (const std::string& p : mInputs) EXPECT_TRUE(e2e::readFile(p) == aInputs.at(p)) << p;
}

// Inputs whose data lie behind a sparse gap of 2^31 or 2^32 bytes are read
// from their header offset, not from a cut one: the fits reach the least
// squares of the stack, and every output carries the same offset, whole, in
// its description and its ENVI header, with its data at that place.
TEST_F(KalvoRunE2E, HeaderOffsetsBeyond31BitsAreReadAndCarriedWhole) {
  setElement(analytical(), "generate_fitted_ts", "NotOK");
  std::vector<std::string> aBytes;
  for (const std::string& p : mInputs) aBytes.push_back(e2e::readFile(p));
  for (const int64_t aOffset : {int64_t{1} << 31, int64_t{1} << 32}) {
    SCOPED_TRACE(aOffset);
    const std::string aText = std::to_string(aOffset);
    for (size_t i = 0; i < mInputs.size(); ++i) {
      // The gap costs no disk: the file is extended, not written.
      e2e::writeFile(mInputs[i], "");
      fs::resize_file(mInputs[i], static_cast<uintmax_t>(aOffset));
      std::ofstream aOut(mInputs[i], std::ios::binary | std::ios::in | std::ios::out);
      aOut.seekp(aOffset);
      aOut.write(aBytes[i].data(), static_cast<std::streamsize>(aBytes[i].size()));
      ASSERT_TRUE(aOut.good());
      aOut.close();
      setDescriptionValue(mInputs[i] + ".sml", "HeaderOffset", aText);
    }
    fs::remove_all(out());
    ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
    const std::string aRms = out() + "/kalvo_analitical_Linear/Linear_rms";
    const std::string aL1 = out() + "/kalvo_analitical_Linear/Linear_l1";
    for (const std::string& aOutput : {aRms, aL1}) {
      EXPECT_EQ(fs::file_size(aOutput), static_cast<uintmax_t>(aOffset + kWidth * kHeight * 4));
      EXPECT_NE(e2e::readFile(aOutput + ".sml").find("<HeaderOffset>" + aText + "</HeaderOffset>"), std::string::npos);
      EXPECT_NE(e2e::readFile(aOutput + ".hdr").find("\nheader offset             = " + aText + "\n"),
                std::string::npos);
    }
    const std::vector<float> aLinRms = e2e::readFloats(aRms, aOffset);
    const std::vector<float> aLinL1 = e2e::readFloats(aL1, aOffset);
    ASSERT_EQ(aLinRms.size(), static_cast<size_t>(kWidth * kHeight));
    ASSERT_EQ(aLinL1.size(), static_cast<size_t>(kWidth * kHeight));
    int aChecked = 0;
    for (int p = 0; p < kWidth * kHeight; ++p) {
      std::vector<double> t, y;
      for (int i = 0; i < kDates; ++i)
        if (mStack[i][p] != kNull) t.push_back(mDays[i]), y.push_back(mStack[i][p]);
      if (t.size() < 2) continue;
      const double aLin = polynomialRms(t, y, 1);
      EXPECT_NEAR(aLinRms[p], aLin, 1e-4 * aLin) << p;
      double aMean = 0;
      for (double v : y) aMean += std::fabs(v) / static_cast<double>(y.size());
      EXPECT_NEAR(aLinL1[p], aMean, 1e-5 * aMean + 1e-6) << p;
      ++aChecked;
    }
    EXPECT_GT(aChecked, kWidth * kHeight - 3);
  }
}

// An output that would be written over an input (here a raster of the
// input folder named like the first output, reached directly, through a
// linked folder, or lying outside the date window, or the input meta file
// itself, reached directly or through a folder the run would make and
// leave by "..") ends the run with 70000, naming both, before anything is
// written.
TEST_F(KalvoRunE2E, OutputOverAnInputEndsWith70000AndLeavesTheInputsAsTheyWere) {
  // The stack again in theFolder, its raster theRenamed named Linear_rms;
  // a meta file listing the copies.
  fs::create_directories(mData + "/lists");
  auto copies = [&](const std::string& theFolder, size_t theRenamed, const std::string& theMeta) {
    e2e::writeFile(theMeta, metaText(e2e::copyRasters(mInputs, theFolder, theRenamed, "Linear_rms")));
  };
  const std::string aFolder = mData + "/in_disp_geo_Linear";
  copies(aFolder, 2, mData + "/lists/copies_meta");
  fs::create_directory_symlink(aFolder, mData + "/alias_Linear");
  // The last date named Linear_rms: the window below ends on its day.
  const std::string aLateFolder = mData + "/late_disp_geo_Linear";
  copies(aLateFolder, mInputs.size() - 1, mData + "/lists/late_meta");
  const std::string aLastSml = e2e::readFile(mInputs.back() + ".sml");
  const size_t aLastTime = aLastSml.find("<AcquisitionTime>");
  ASSERT_NE(aLastTime, std::string::npos);
  const std::string aLastDay = aLastSml.substr(aLastTime + 17, 11);  // DD-MON-YYYY
  // The demo stack listed by a meta file in a folder named like a model's,
  // with its ENVI header.
  fs::create_directories(mData + "/m_Linear");
  e2e::writeFile(mData + "/m_Linear/Linear_meta", metaText(mInputs));
  e2e::writeFile(mData + "/m_Linear/Linear_meta.hdr", "ENVI\nfile type = ENVI Meta File\n");
  // Symbolic links where a model's meta file or raster goes, pointing at the
  // input meta file and at an input raster.
  fs::create_directories(mData + "/lk_Linear");
  fs::create_symlink(mData + "/m_Linear/Linear_meta", mData + "/lk_Linear/Linear_meta");
  fs::create_directories(mData + "/lr_Linear");
  fs::create_symlink(aFolder + "/Linear_rms", mData + "/lr_Linear/Linear_rms");
  // The copies listed through links to them, one per file.
  fs::create_directories(mData + "/links_disp_geo");
  std::vector<std::string> aLinked;
  for (const auto& aEntry : fs::directory_iterator(aFolder)) {
    const std::string aLink = mData + "/links_disp_geo/" + aEntry.path().filename().string();
    fs::create_symlink(aEntry.path(), aLink);
    if (!aEntry.path().has_extension()) aLinked.push_back(aLink);
  }
  std::sort(aLinked.begin(), aLinked.end());
  e2e::writeFile(mData + "/lists/links_meta", metaText(aLinked));
  struct Case {
    std::string what, meta, root, output, input;
    std::string windowEnd = "";  // empty: the date window of the parameter file
  };
  const std::vector<Case> aCases = {
      {"an input raster", mData + "/lists/copies_meta", mData + "/in_disp_geo", aFolder + "/Linear_rms",
       aFolder + "/Linear_rms"},
      {"an input raster through a linked folder", mData + "/lists/copies_meta", mData + "/alias",
       mData + "/alias_Linear/Linear_rms", aFolder + "/Linear_rms"},
      {"an input raster outside the date window", mData + "/lists/late_meta", mData + "/late_disp_geo",
       aLateFolder + "/Linear_rms", aLateFolder + "/Linear_rms", aLastDay},
      {"the input meta file", mData + "/m_Linear/Linear_meta", mData + "/m", mData + "/m_Linear/Linear_meta",
       mData + "/m_Linear/Linear_meta"},
      {"the input meta file through a folder still to be made", mData + "/m_Linear/Linear_meta",
       mData + "/NEW/../m", mData + "/NEW/../m_Linear/Linear_meta", mData + "/m_Linear/Linear_meta"},
      {"a link at the meta file's path to the input meta file", mData + "/m_Linear/Linear_meta", mData + "/lk",
       mData + "/lk_Linear/Linear_meta", mData + "/m_Linear/Linear_meta"},
      {"a link at a raster's path to an input raster", mData + "/lists/copies_meta", mData + "/lr",
       mData + "/lr_Linear/Linear_rms", aFolder + "/Linear_rms"},
      {"an input raster named through a link", mData + "/lists/links_meta", mData + "/in_disp_geo",
       aFolder + "/Linear_rms", mData + "/links_disp_geo/Linear_rms"},
  };
  const std::string aParameters = e2e::readFile(analytical());
  const auto aBefore = e2e::snapshot(mData);
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.what);
    e2e::writeFile(analytical(), aParameters);
    setElement(analytical(), "input_file", c.meta);
    setElement(analytical(), "out_root_name", c.root);
    if (!c.windowEnd.empty()) setElement(analytical(), "final_date_interval", c.windowEnd);
    fs::remove_all(mInst->workDir() + "/Process.working");
    fs::remove_all(mInst->workDir() + "/Process.log");
    EXPECT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 70000 & 0xff);
    const std::string aLog = e2e::readFile(mInst->workDir() + "/Process.log");
    EXPECT_NE(aLog.find("output " + c.output + " would overwrite the input " + c.input), std::string::npos) << aLog;
    // Nothing was written: every file is as it was (the parameter file
    // aside), and no output folder was made.
    const auto aAfter = e2e::snapshot(mData);
    for (const auto& [aPath, aBytes] : aBefore) {
      if (aPath == analytical()) continue;
      EXPECT_TRUE(aAfter.count(aPath) == 1 && aAfter.at(aPath) == aBytes) << aPath;
    }
    EXPECT_EQ(aAfter.size(), aBefore.size());
    EXPECT_FALSE(fs::exists(mData + "/NEW"));
    EXPECT_TRUE(fs::is_symlink(mData + "/lk_Linear/Linear_meta"));
    EXPECT_TRUE(fs::is_symlink(mData + "/lr_Linear/Linear_rms"));
  }
}

// A rerun after the user replaced the RMSE raster's ENVI header by a link
// to the criterion raster's, which is not there yet: writing through the
// link would make the criterion's header, and the second write would
// overwrite it. The run ends with 70000 naming both, before any output:
// every earlier output stays as it was and the link still points nowhere.
TEST_F(KalvoRunE2E, LinkToAnotherOutputStillToBeMadeEndsWith70000BeforeAnyOutput) {
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  const std::string aFolder = out() + "/kalvo_analitical_Linear/";
  ASSERT_TRUE(fs::remove(aFolder + "Linear_rms.hdr"));
  ASSERT_TRUE(fs::remove(aFolder + "Linear_daic.hdr"));
  fs::create_symlink("Linear_daic.hdr", aFolder + "Linear_rms.hdr");
  const auto aBefore = e2e::snapshot(out());
  fs::remove(mInst->workDir() + "/Process.log");
  EXPECT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 70000 & 0xff);
  const std::string aLog = e2e::readFile(mInst->workDir() + "/Process.log");
  EXPECT_NE(aLog.find("output " + aFolder + "Linear_daic.hdr would overwrite the output " + aFolder + "Linear_rms.hdr"),
            std::string::npos)
      << aLog;
  EXPECT_TRUE(e2e::snapshot(out()) == aBefore);
  EXPECT_TRUE(fs::is_symlink(aFolder + "Linear_rms.hdr"));
  EXPECT_FALSE(fs::exists(aFolder + "Linear_daic.hdr"));
}

// An input named so that its fitted series is another output of the run
// (the model's RMSE, criterion, L1 or coefficient raster, its meta file, or
// the ENVI header of one of them) ends the run with 70000, naming both,
// before anything is written.
TEST_F(KalvoRunE2E, FittedSeriesThatIsAnotherOutputEndsWith70000BeforeAnyOutput) {
  struct Case {
    std::string name;  // of the third input
    std::string file;  // the output made twice, in its model's folder
  };
  const std::vector<Case> aCases = {
      {"rms", "Linear/Linear_rms"},
      {"daic", "Linear/Linear_daic"},
      {"l1", "Linear/Linear_l1"},
      {"a0", "Linear/Linear_a0"},
      {"a4", "Periodical/Periodical_a4"},  // only the periodical model has five coefficients
      {"meta", "Linear/Linear_meta"},
      {"rms.dat.x", "Linear/Linear_rms.hdr"},  // Linear_rms.dat, whose ENVI header is Linear_rms.hdr
  };
  const std::string aFolder = mData + "/in_disp_geo";
  const std::string aMeta = mData + "/lists/copies_meta";
  fs::create_directories(mData + "/lists");
  setElement(analytical(), "input_file", aMeta);
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(aFolder);
    e2e::writeFile(aMeta, metaText(e2e::copyRasters(mInputs, aFolder, 2, c.name)));
    fs::remove_all(mInst->workDir() + "/Process.log");
    EXPECT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 70000 & 0xff);
    const std::string aOutput = out() + "/kalvo_analitical_" + c.file;
    const std::string aLog = e2e::readFile(mInst->workDir() + "/Process.log");
    const std::string aMessage = "output " + aOutput + " would overwrite the output " + aOutput;
    EXPECT_NE(aLog.find(aMessage), std::string::npos) << aLog;
    EXPECT_NE(e2e::readFile(mInst->workDir() + "/Process.trace").find("ERROR: " + aMessage), std::string::npos);
    EXPECT_TRUE(noOutputs());
  }
  // Without fitted series the same inputs run.
  setElement(analytical(), "generate_fitted_ts", "NotOK");
  EXPECT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
}

// A listed input that is gone (deleted, or a link to nothing) is skipped,
// and the process log and the trace say so, naming it.
TEST_F(KalvoRunE2E, MissingInputsAreSkippedWithAWarningNamingThem) {
  fs::remove(mInputs[5]);
  fs::remove(mInputs[2]);
  fs::create_symlink(mData + "/nowhere", mInputs[2]);
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  const std::string aLog = e2e::readFile(mInst->workDir() + "/Process.log");
  const std::string aTrace = e2e::readFile(mInst->workDir() + "/Process.trace");
  for (size_t i : {size_t{2}, size_t{5}}) {
    const std::string aWarning = "Warning: file listed in the meta not found, skipped: '" + mInputs[i] + "'";
    EXPECT_NE(aLog.find(aWarning), std::string::npos) << aLog;
    EXPECT_NE(aTrace.find(aWarning), std::string::npos);
    EXPECT_FALSE(fs::exists(out() + "/kalvo_analitical_Linear/Linear_" + fs::path(mInputs[i]).filename().string()));
  }
  EXPECT_TRUE(e2e::exists(out() + "/kalvo_analitical_Linear/Linear_" + fs::path(mInputs[3]).filename().string()));
  // One warning per missing entry, none for the others.
  const std::string aSkipped = "not found, skipped";
  size_t aWarnings = 0;
  for (size_t at = aLog.find(aSkipped); at != std::string::npos; at = aLog.find(aSkipped, at + 1)) ++aWarnings;
  EXPECT_EQ(aWarnings, 2u) << aLog;
}

TEST_F(KalvoRunE2E, WindowEndingBeforeItStartsEndsWith70000) {
  // No input lies in this window either: the run must end on the bounds,
  // not on the empty selection.
  setElement(analytical(), "initial_date_interval", "01-JAN-2030");
  setElement(analytical(), "final_date_interval", "01-JAN-2000");
  EXPECT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 70000 & 0xff);
  EXPECT_NE(errorFile().find("[EC : 70000]"), std::string::npos) << errorFile();
  EXPECT_TRUE(noOutputs());
}

// Input 4's header spells the no-data value its own way. Another value
// (another float, or NaN) ends the run with 40001 naming the input, before
// any output; another spelling of the float the cells are tested against
// is the same value: the run's rasters are those of the run on the inputs
// as generated.
TEST_F(KalvoRunE2E, InputOfAnotherNoDataValueEndsWith40001NamingIt) {
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  std::map<std::string, std::string> aRasters;
  for (const auto& [aPath, aBytes] : e2e::snapshot(out()))
    if (!fs::path(aPath).has_extension()) aRasters[aPath] = aBytes;
  ASSERT_GT(aRasters.size(), 20u);
  const std::string aSml = mInputs[4] + ".sml";
  const std::string aOriginal = e2e::readFile(aSml);
  const std::string aFrom = "<NullCellValue>-9999</NullCellValue>";
  const size_t aPos = aOriginal.find(aFrom);
  ASSERT_NE(aPos, std::string::npos);
  const struct {
    const char* spelling;
    bool same;
  } kCases[] = {{"-9998", false}, {"NaN", false}, {"-9999.001", false}, {"-9999.0000001", true}, {"-9.999e3", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.spelling);
    std::string aText = aOriginal;
    aText.replace(aPos, aFrom.size(), std::string("<NullCellValue>") + c.spelling + "</NullCellValue>");
    e2e::writeFile(aSml, aText);
    fs::remove_all(out());
    fs::remove(mInst->workDir() + "/Process.log");
    if (!c.same) {
      EXPECT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 40001 & 0xff);
      EXPECT_NE(errorFile().find("[EC : 40001]"), std::string::npos) << errorFile();
      EXPECT_NE(e2e::readFile(mInst->workDir() + "/Process.log").find(fs::path(mInputs[4]).filename().string()),
                std::string::npos);
      EXPECT_TRUE(noOutputs());
      continue;
    }
    ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
    for (const auto& [aPath, aBytes] : aRasters) EXPECT_TRUE(e2e::readFile(aPath) == aBytes) << aPath;
  }
}

// Parameter texts holding character references are read whole: the output
// root names its folder with an e acute, and the rate limits -2000 and 2000
// written "-2&#48;00" and "2&#48;00" leave every linear rate at its
// least-squares value, well beyond 2 for many pixels.
TEST_F(KalvoRunE2E, CharacterReferencesInParametersAreReadWhole) {
  setElement(analytical(), "out_root_name", mData + "/r&#233;sultat/ana");
  setElement(analytical(), "linear_fit_a1_min", "-2&#48;00");
  setElement(analytical(), "linear_fit_a1_max", "2&#48;00");
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  const std::string aRoot = mData + "/r\xC3\xA9sultat/ana";
  std::vector<std::string> aExpectedList;
  for (const char* m : {"Linear", "Quadratic", "Periodical"})
    aExpectedList.push_back(aRoot + "_" + m + "/" + m + "_meta");
  EXPECT_EQ(lines(e2e::readFile(mInst->workingFile() + "_generated_files.list")), aExpectedList);
  EXPECT_FALSE(fs::exists(mData + "/r_Linear"));

  const std::vector<float> aRate = e2e::readFloats(aRoot + "_Linear/Linear_a1");
  ASSERT_EQ(aRate.size(), static_cast<size_t>(kWidth * kHeight));
  int aAboveTwo = 0;
  for (int p = 0; p < kWidth * kHeight; ++p) {
    std::vector<double> t, y, aCoef;
    for (int i = 0; i < kDates; ++i)
      if (mStack[i][p] != kNull) t.push_back(mDays[i]), y.push_back(mStack[i][p]);
    if (t.size() < 2) continue;
    polynomialRms(t, y, 1, &aCoef);
    EXPECT_NEAR(aRate[p], aCoef[1], 1e-3 * std::fabs(aCoef[1]) + 1e-3) << p;
    if (std::fabs(aCoef[1]) > 2.0) ++aAboveTwo;
  }
  EXPECT_GT(aAboveTwo, kWidth * kHeight / 10);
}

TEST_F(KalvoRunE2E, EveryOutputCarriesTheDataUnitsOfItsContent) {
  setElement(analytical(), "generate_fitted_ts", "NotOK");
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  const std::string aBase = out() + "/kalvo_analitical_Periodical/Periodical_";
  std::vector<std::pair<std::string, std::string>> aUnits = {
      {"rms", "RMSE mm"}, {"daic", "AKAIKE INFORMATION CRITERION"}, {"l1", "L1 NORM"}};
  for (int j = 0; j < 5; ++j) aUnits.emplace_back("a" + std::to_string(j), "POLY TERM " + std::to_string(j));
  for (const auto& [aName, aUnit] : aUnits) {
    SCOPED_TRACE(aName);
    const std::string aSml = e2e::readFile(aBase + aName + ".sml");
    EXPECT_NE(aSml.find("<DataUnits>" + aUnit + "</DataUnits>"), std::string::npos) << aSml;
  }
}

TEST_F(KalvoRunE2E, LimitsEqualInSinglePrecisionFixTheCoefficient) {
  // The minimum lies above the maximum in double precision only.
  setElement(analytical(), "linear_fit_a0_min", "0.10000000001");
  setElement(analytical(), "linear_fit_a0_max", "0.1");
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  const std::vector<float> aRms = e2e::readFloats(out() + "/kalvo_analitical_Linear/Linear_rms");
  const std::vector<float> aA0 = e2e::readFloats(out() + "/kalvo_analitical_Linear/Linear_a0");
  ASSERT_EQ(aA0.size(), aRms.size());
  int aFitted = 0;
  for (size_t p = 0; p < aA0.size(); ++p) {
    if (aRms[p] == kNull) continue;
    ++aFitted;
    EXPECT_EQ(aA0[p], 0.1f) << p;
  }
  EXPECT_GT(aFitted, kWidth * kHeight / 2);
}

TEST_F(KalvoRunE2E, FittedSeriesRastersCarryTheHeaderOfTheirInput) {
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  auto acquisition = [](const std::string& theSml) {
    const size_t aFrom = theSml.find("<AcquisitionTime>");
    const size_t aTo = theSml.find("</AcquisitionTime>");
    return aFrom == std::string::npos || aTo == std::string::npos ? std::string() : theSml.substr(aFrom, aTo - aFrom);
  };
  for (const std::string& p : mInputs) {
    SCOPED_TRACE(p);
    const std::string aInput = acquisition(e2e::readFile(p + ".sml"));
    ASSERT_FALSE(aInput.empty());
    const std::string aSeries = out() + "/kalvo_analitical_Quadratic/Quadratic_" + fs::path(p).filename().string();
    EXPECT_EQ(acquisition(e2e::readFile(aSeries + ".sml")), aInput);
  }
}

TEST_F(KalvoRunE2E, AStopReportsTheModelInHand) {
  e2e::writeFile(mInst->workingFile(), "101\nStop\n");
  EXPECT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 50000 & 0xff);
  // The first progress call of the first block names model 1 of the three.
  EXPECT_NE(e2e::readFile(mInst->workDir() + "/Process.trace").find("AS: Processing Model 1 of 3 ;"),
            std::string::npos);
}

TEST_F(KalvoRunE2E, TheTraceNamesEveryMetaFileMade) {
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  std::string aTrace;
  for (const auto& aEntry : fs::directory_iterator(mInst->workDir()))
    if (aEntry.path().filename().string().find("trace") != std::string::npos) aTrace += e2e::readFile(aEntry.path());
  for (const char* aModel : {"Linear", "Quadratic", "Periodical"}) {
    const std::string aMeta = out() + "/kalvo_analitical_" + aModel + "/" + aModel + "_meta";
    EXPECT_NE(aTrace.find("[ORV_LOG] Generated metafile :" + aMeta), std::string::npos) << aModel;
  }
}

TEST_F(KalvoRunE2E, ComplexInputsAreReadAsAmplitudes) {
  // The stack rewritten as FLOAT_COMPLEX cells (value, 0), no-data cells as
  // (no-data, no-data): the amplitude of each cell is the magnitude of its
  // value, so the L1 raster is the mean magnitude of the valid samples.
  rewriteStack("FLOAT_COMPLEX", [](float v) {
    const float aCell[2] = {v, v == kNull ? kNull : 0.0f};
    return std::string(reinterpret_cast<const char*>(aCell), sizeof aCell);
  });
  setElement(analytical(), "generate_fitted_ts", "NotOK");
  ASSERT_EQ(run("main_kalvo_analitical", analytical()).exitStatus, 0) << errorFile();
  const std::vector<float> aL1 = e2e::readFloats(out() + "/kalvo_analitical_Linear/Linear_l1");
  ASSERT_EQ(aL1.size(), static_cast<size_t>(kWidth * kHeight));
  for (int p = 0; p < kWidth * kHeight; ++p) {
    double aSum = 0;
    int n = 0;
    for (int i = 0; i < kDates; ++i)
      if (mStack[i][p] != kNull) aSum += std::fabs(mStack[i][p]), ++n;
    if (n == 0) continue;
    EXPECT_NEAR(aL1[p], aSum / n, 1e-5 * aSum / n + 1e-6) << p;
  }
}
