#include "demo_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "params/orv_description_section.h"
#include "runtime/orv_core_time_man_utility.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_utility_global_vars.h"
#include "raster/orv_raster_header_sections.h"

namespace fs = std::filesystem;

namespace pellimor_demo {

namespace {

// Acquisition time of day of every date (an evening pass).
constexpr const char* kAcquisitionTimeOfDay = "17:25:31.000000";
// Day of the first acquisition.
constexpr int kFirstDay = 5, kFirstMonth = 1, kFirstYear = 2019;
// The external series runs from this many days before the first acquisition
// to as many after the last, one value every kSeriesStepDays days, so that
// every shift the phenomenological limits allow stays inside it.
constexpr int kSeriesMarginDays = 30;
constexpr int kSeriesStepDays = 3;

const char* const kSeriesName = "kalvo_disp_geo";  // meta file: series name + "_meta"
const char* const kCsvName = "external_series.csv";
// The external series as rasters: a folder of its own below input/, holding
// the rasters "ext_<YYYYMMDD>" and their meta file.
const char* const kExternalListName = "external_rasters";  // meta file: name + "_meta"
const char* const kExternalRasterPrefix = "ext_";
// The external rasters are acquired at midnight, the displacement rasters in
// the evening: the two series have dates of their own.
constexpr const char* kExternalTimeOfDay = "00:00:00.000000";

// Upper-left corner and pixel spacings of the displacement grid (WGS84
// latitude/longitude, north up).
constexpr double kLonEasting = 12.3, kLatNorthing = 45.45;
constexpr double kSpacingLon = 0.0002, kSpacingLat = -0.0002;

// Seeded random numbers whose sequence depends only on the seed: the 64-bit
// Mersenne Twister output is fixed by the standard, and the Gaussian values
// are made here (Box-Muller) rather than by a library distribution whose
// algorithm may differ between standard libraries.
class DemoRandom {
 public:
  explicit DemoRandom(std::uint64_t theSeed) : mEngine(theSeed) {}
  // Uniform in (0, 1).
  double uniform() { return (static_cast<double>(mEngine() >> 11) + 0.5) * 0x1.0p-53; }
  double gaussian(double theSigma) {
    if (mHasSpare) {
      mHasSpare = false;
      return mSpare * theSigma;
    }
    const double aRadius = std::sqrt(-2.0 * std::log(uniform()));
    const double aAngle = 2.0 * std::numbers::pi * uniform();
    mSpare = aRadius * std::sin(aAngle);
    mHasSpare = true;
    return aRadius * std::cos(aAngle) * theSigma;
  }

 private:
  std::mt19937_64 mEngine;
  bool mHasSpare = false;
  double mSpare = 0.0;
};

std::string formatDouble(double theValue) {
  char aBuffer[64];
  std::snprintf(aBuffer, sizeof aBuffer, "%.17g", theValue);
  return aBuffer;
}

std::string escapeXml(const std::string& theText) {
  std::string aOut;
  for (char c : theText) {
    switch (c) {
      case '"': aOut += "&quot;"; break;
      case '&': aOut += "&amp;"; break;
      case '\'': aOut += "&apos;"; break;
      case '<': aOut += "&lt;"; break;
      case '>': aOut += "&gt;"; break;
      default: aOut += c;
    }
  }
  return aOut;
}

std::string readText(const std::string& thePath) {
  std::ifstream aIn(thePath, std::ios::binary);
  if (!aIn) throw std::runtime_error("cannot read " + thePath);
  std::ostringstream aText;
  aText << aIn.rdbuf();
  return aText.str();
}

void writeText(const std::string& thePath, const std::string& theText) {
  std::ofstream aOut(thePath, std::ios::binary | std::ios::trunc);
  aOut << theText;
  aOut.close();
  if (!aOut) throw std::runtime_error("cannot write " + thePath);
}

// Replaces the text of the one-line element <theName>...</theName>.
void setElement(std::string& theXml, const std::string& theName, const std::string& theValue) {
  const std::string aOpen = "<" + theName + ">";
  const std::string aClose = "</" + theName + ">";
  const size_t aStart = theXml.find(aOpen);
  if (aStart == std::string::npos) throw std::runtime_error("parameter template has no element " + theName);
  const size_t aValue = aStart + aOpen.size();
  const size_t aEnd = theXml.find(aClose, aValue);
  if (aEnd == std::string::npos || theXml.find('\n', aValue) < aEnd)
    throw std::runtime_error("parameter template element " + theName + " is not on one line");
  theXml.replace(aValue, aEnd - aValue, escapeXml(theValue));
}

// Replaces the element list of the string-vector element theName.
void setStringVector(std::string& theXml, const std::string& theName, const std::vector<std::string>& theValues) {
  const std::string aOpen = "<" + theName + ">";
  const std::string aClose = "</" + theName + ">";
  const size_t aStart = theXml.find(aOpen);
  const size_t aEnd = aStart == std::string::npos ? aStart : theXml.find(aClose, aStart);
  if (aEnd == std::string::npos) throw std::runtime_error("parameter template has no element " + theName);
  const size_t aLineStart = theXml.rfind('\n', aStart) + 1;
  const std::string aIndent = theXml.substr(aLineStart, aStart - aLineStart);
  std::string aBlock = aOpen + "\n" + aIndent + "   <VectorString NumberOfElements = \"" +
                       std::to_string(theValues.size()) + "\">\n";
  for (size_t i = 0; i < theValues.size(); ++i)
    aBlock += aIndent + "      <ValueString ID = \"" + std::to_string(i) + "\">" + escapeXml(theValues[i]) +
              "</ValueString>\n";
  aBlock += aIndent + "   </VectorString>\n" + aIndent + aClose;
  theXml.replace(aStart, aEnd + aClose.size() - aStart, aBlock);
}

CFieldOfSection& fieldOf(CSectionDataGroup& theGroup, const char* theName) {
  CFieldOfSection* aField = theGroup.findField(theName);
  if (aField == nullptr) throw std::runtime_error(std::string("raster header has no field ") + theName);
  return *aField;
}
void setString(CSectionDataGroup& theGroup, const char* theName, const std::string& theValue) {
  fieldOf(theGroup, theName).setString(0, 0, theValue);
}
void setInteger(CSectionDataGroup& theGroup, const char* theName, int theValue) {
  fieldOf(theGroup, theName).setInteger(0, 0, theValue);
}
void setDouble(CSectionDataGroup& theGroup, const char* theName, double theValue) {
  fieldOf(theGroup, theName).setDouble(0, 0, theValue);
}

// Points the description model at the key files of the installation.
void useKeyFiles(const std::string& theResourcesDir) {
  if (fdfGetEnvironmentList() == nullptr) fdfSetEnvironmentList(new CEnvironmentList);
  const std::string aDir = fdfNormaliseDirectory(theResourcesDir + "/key_files");
  fdfGetEnvironmentList()->setValue(aDir.c_str(), "ORVANTA_KEY_FILES_DIR");
}

void setGrid(CSectionDataGroup& theHeader, int theLines, int thePixels, double aLonEasting, double aLatNorthing,
             double aSpacingLon, double aSpacingLat);

// The header shared by every date: a geocoded FLOAT raster in millimetres
// on a WGS84 latitude/longitude grid, north up.
void fillCommonHeader(CSectionDataGroup& theHeader, const DemoOptions& theOptions) {
  setInteger(theHeader, "RasterInfo.NrOfLinesPerImage", theOptions.mHeight);
  setInteger(theHeader, "RasterInfo.NrOfPixelsPerLine", theOptions.mWidth);
  setInteger(theHeader, "RasterInfo.NrOfChannels", 1);
  setString(theHeader, "RasterInfo.CellType", "FLOAT");
  setString(theHeader, "RasterInfo.DataUnits", "DISPLACEMENT MM");
  setString(theHeader, "RasterInfo.BytesOrder", "LSBF");
  setString(theHeader, "RasterInfo.Interleave", "BSQ");
  setInteger(theHeader, "RasterInfo.HeaderOffset", 0);
  setInteger(theHeader, "RasterInfo.RowPrefix", 0);
  setInteger(theHeader, "RasterInfo.RowSuffix", 0);
  setInteger(theHeader, "RasterInfo.FooterLen", 0);
  setDouble(theHeader, "RasterInfo.NullCellValue", kNullValue);
  setDouble(theHeader, "RasterInfo.RealScaleFactor", 1.0);
  setDouble(theHeader, "RasterInfo.ImaginaryScaleFactor", 1.0);
  setString(theHeader, "RasterInfo.GeocodedImage", "OK");
  setString(theHeader, "RasterInfo.product_type", "DISPLACEMENT");
  setString(theHeader, "Sensor.SensorName", "SENTINEL-1");
  setString(theHeader, "CartographicSystem.State", "GEO-GLOBAL");
  setString(theHeader, "CartographicSystem.Hemisphere", "NORTH");
  setString(theHeader, "CartographicSystem.Ellipsoid", "WGS84");
  setGrid(theHeader, theOptions.mHeight, theOptions.mWidth, kLonEasting, kLatNorthing, kSpacingLon, kSpacingLat);
}

// The registration coordinates of a grid and the corner coordinates the
// program itself derives from them when it writes a geocoded header.
void setGrid(CSectionDataGroup& theHeader, int theLines, int thePixels, double aLonEasting, double aLatNorthing,
             double aSpacingLon, double aSpacingLat) {
  setDouble(theHeader, "RegistrationCoordinates.LonEasting", aLonEasting);
  setDouble(theHeader, "RegistrationCoordinates.LatNorthing", aLatNorthing);
  setDouble(theHeader, "RegistrationCoordinates.PixelSpacingLonEast", aSpacingLon);
  setDouble(theHeader, "RegistrationCoordinates.PixelSpacingLatNorth", aSpacingLat);
  const double aLines = theLines, aPixels = thePixels;
  setDouble(theHeader, "DEMCoordinates.NorthingCoordinateBegin", aLines * aSpacingLat + aLatNorthing);
  setDouble(theHeader, "DEMCoordinates.NorthingGridSize", -aSpacingLat);
  setDouble(theHeader, "DEMCoordinates.NorthingCoordinateEnd", aLatNorthing);
  setDouble(theHeader, "DEMCoordinates.EastingCoordinateBegin", aLonEasting);
  setDouble(theHeader, "DEMCoordinates.EastingGridSize", aSpacingLon);
  setDouble(theHeader, "DEMCoordinates.EastingCoordinateEnd", aPixels * aSpacingLon + aLonEasting);
}

std::string compactDate(std::int32_t theDayNumber) {
  CTimeInfo aTime;
  aTime.mDayNumber = theDayNumber;
  aTime.mValid = true;
  return aTime.formatCompact(false).substr(0, 8);
}

std::vector<ExternalSample> makeSeries(std::int32_t theFirstDay, std::int32_t theLastDay, std::uint64_t theSeed) {
  // A seasonal quantity (a water level, say) plus a slow random walk, kept
  // to three decimals: the value as written is the value the model sees.
  DemoRandom aRandom(theSeed ^ 0x9e3779b97f4a7c15ULL);
  std::vector<ExternalSample> aSeries;
  double aWalk = 0.0;
  for (std::int32_t d = theFirstDay - kSeriesMarginDays; d <= theLastDay + kSeriesMarginDays; d += kSeriesStepDays) {
    aWalk += aRandom.gaussian(0.2);
    const double aValue = 8.0 * std::sin(2.0 * std::numbers::pi * (d - 30) / 365.25) + aWalk;
    aSeries.push_back({d, std::round(aValue * 1000.0) / 1000.0});
  }
  return aSeries;
}

void writeCsv(const std::string& thePath, const std::vector<ExternalSample>& theSeries) {
  std::string aText = "Date,Value\n";
  for (const ExternalSample& aSample : theSeries) {
    int aYear = 0, aDayOfYear = 0, aDay = 0, aMonth = 0;
    CTimeInfo aTime;
    aTime.mDayNumber = aSample.mDayNumber;
    aTime.mValid = true;
    aTime.getYearAndDayOfYear(aYear, aDayOfYear);
    NORV_TIME_MAN::monthDayFromDayOfYear(aYear, aDayOfYear, aDay, aMonth);
    char aLine[96];
    std::snprintf(aLine, sizeof aLine, "%02d-%02d-%04d,%.3f\n", aDay, aMonth, aYear, aSample.mValue);
    aText += aLine;
  }
  writeText(thePath, aText);
}

void appendFloatLE(std::vector<unsigned char>& theBytes, float theValue) {
  std::uint32_t aBits = 0;
  std::memcpy(&aBits, &theValue, sizeof aBits);
  for (int b = 0; b < 4; ++b) theBytes.push_back(static_cast<unsigned char>((aBits >> (8 * b)) & 0xffu));
}

// The two pixels with no-data samples: the first pixel of the no-displacement
// band has none valid, the first pixel of the linear band misses every third
// date (from index 2 on).
bool isNoData(const std::vector<DemoRegion>& theRegions, int theRow, int theColumn, int theDate) {
  if (theColumn != 0) return false;
  if (theRow == theRegions[0].mFirstRow) return true;
  return theRow == theRegions[1].mFirstRow && theDate % 3 == 2;
}

// The noisy pixels: in every band, the last column of rows 2, 6, 10, ...
// of the band (counted from the band's first row), when the image is wider
// than one column. Their noise is far above what any model explains, so the
// classification must call them "Unclassified".
bool isNoisy(const DemoRegion& theRegion, int theRow, int theColumn, int theWidth) {
  return theWidth > 1 && theColumn == theWidth - 1 && (theRow - theRegion.mFirstRow) % 4 == 2;
}

void writeMeta(const std::string& theMetaFile, const std::vector<std::string>& theRasters, int theWidth,
               int theHeight) {
  // Every raster lies in the meta file's folder: bare names.
  std::string aText = "ENVI META FILE\n";
  for (const std::string& aRaster : theRasters) {
    aText += "File : " + fs::path(aRaster).filename().string() + "\n";
    aText += "Bands: 1\n";
    aText += "Dims : 1-" + std::to_string(theWidth) + ",1-" + std::to_string(theHeight) + "\n";
    aText += "\n";
  }
  writeText(theMetaFile, aText);
  // The rasters carry no ENVI header of their own, so the series header is
  // the band count and the file type alone.
  writeText(theMetaFile + ".hdr",
            "bands = " + std::to_string(theRasters.size()) + "\nfile type = ENVI Meta File\n");
}

// The external series as rasters (see demo_data.h): one raster per value,
// dated like it, on the coarser grid. theHeader is the displacement header,
// changed here into the header of the external rasters.
void writeExternalRasters(const DemoOptions& theOptions, CSectionDataGroup& theHeader,
                          const std::vector<ExternalSample>& theSeries, const std::string& theDir,
                          DemoResult& theResult) {
  std::error_code aError;
  fs::create_directories(theDir, aError);
  if (!fs::is_directory(theDir)) throw std::runtime_error("cannot create " + theDir);
  // The grid reaches past the last displacement pixel by more than one of
  // its own cells, so every displacement pixel has four cells around it.
  const int aLines =
      static_cast<int>(std::ceil((theOptions.mHeight - 1 + kExternalOffsetRows) / kExternalSpacingRatio)) + 2;
  const int aPixels =
      static_cast<int>(std::ceil((theOptions.mWidth - 1 + kExternalOffsetColumns) / kExternalSpacingRatio)) + 2;
  setInteger(theHeader, "RasterInfo.NrOfLinesPerImage", aLines);
  setInteger(theHeader, "RasterInfo.NrOfPixelsPerLine", aPixels);
  setString(theHeader, "RasterInfo.DataUnits", "ECMWF NUMERIC VALUE");
  setString(theHeader, "RasterInfo.product_type", "EXTERNAL MEASUREMENT");
  setGrid(theHeader, aLines, aPixels, kLonEasting - kExternalOffsetColumns * kSpacingLon,
          kLatNorthing - kExternalOffsetRows * kSpacingLat, kExternalSpacingRatio * kSpacingLon,
          kExternalSpacingRatio * kSpacingLat);
  std::vector<unsigned char> aBytes;
  aBytes.reserve(static_cast<size_t>(aLines) * static_cast<size_t>(aPixels) * 4);
  for (const ExternalSample& aSample : theSeries) {
    const std::string aRaster = theDir + "/" + kExternalRasterPrefix + compactDate(aSample.mDayNumber);
    setString(theHeader, "AcquisitionParameters.AcquisitionTime",
              dateText(aSample.mDayNumber) + " " + kExternalTimeOfDay);
    if (!theHeader.writeXML(aRaster + ".sml", true)) throw std::runtime_error("cannot write " + aRaster + ".sml");
    // Cell (R, C) lies at displacement row -offset + ratio R and column
    // -offset + ratio C.
    aBytes.clear();
    for (int r = 0; r < aLines; ++r)
      for (int c = 0; c < aPixels; ++c)
        appendFloatLE(aBytes, static_cast<float>(aSample.mValue *
                                                 externalFieldFactor(theOptions.mWidth, theOptions.mHeight,
                                                                     -kExternalOffsetRows + kExternalSpacingRatio * r,
                                                                     -kExternalOffsetColumns + kExternalSpacingRatio * c)));
    writeText(aRaster, std::string(aBytes.begin(), aBytes.end()));
    theResult.mExternalRasters.push_back(aRaster);
  }
  theResult.mExternalMetaFile = theDir + "/" + kExternalListName + "_meta";
  writeMeta(theResult.mExternalMetaFile, theResult.mExternalRasters, aPixels, aLines);
}

struct ParameterPaths {
  std::string mMeta, mCsv, mOutputDir, mFirstWindowDay, mLastWindowDay, mExternalMeta;
};

std::vector<std::string> writeParameterFiles(const DemoOptions& theOptions, const std::string& theOutDir,
                                             const ParameterPaths& thePaths) {
  const std::string aExamples = theOptions.mResourcesDir + "/examples/";
  std::vector<std::string> aWritten;
  auto aWrite = [&](const char* theName, const std::string& theText) {
    aWritten.push_back(theOutDir + "/" + theName);
    writeText(aWritten.back(), theText);
  };
  // A modelling command's example over the whole stack within the window.
  auto aModelling = [&](const char* theCommand) {
    std::string aText = readText(aExamples + "kalvo_" + theCommand + "_parameters.xml");
    setElement(aText, "analyse_subset", "OK");
    setElement(aText, "initial_date_interval", thePaths.mFirstWindowDay);
    setElement(aText, "final_date_interval", thePaths.mLastWindowDay);
    setElement(aText, "input_file", thePaths.mMeta);
    setElement(aText, "out_root_name", thePaths.mOutputDir + "/kalvo_" + theCommand);
    return aText;
  };

  aWrite("kalvo_analitical_parameters.xml", aModelling("analitical"));
  std::string aPhenomenological = aModelling("phenomenological");
  setElement(aPhenomenological, "input_model_file_name", thePaths.mCsv);
  aWrite("kalvo_phenomenological_parameters.xml", aPhenomenological);

  // The classification reads the meta file of every model the two modelling
  // runs write: <root>_<model>/<model>_meta; the phenomenological model is
  // named after its external file.
  const std::string aExternalName = fs::path(kCsvName).stem().string();
  std::string aClassify = readText(aExamples + "kalvo_classify_parameters.xml");
  setStringVector(aClassify, "input_file_list",
                  {thePaths.mOutputDir + "/kalvo_analitical_Linear/Linear_meta",
                   thePaths.mOutputDir + "/kalvo_analitical_Quadratic/Quadratic_meta",
                   thePaths.mOutputDir + "/kalvo_analitical_Periodical/Periodical_meta",
                   thePaths.mOutputDir + "/kalvo_phenomenological_" + aExternalName + "/" + aExternalName + "_meta"});
  setElement(aClassify, "out_root_name", thePaths.mOutputDir + "/kalvo");
  aWrite("kalvo_classify_parameters.xml", aClassify);

  // The phenomenological run driven by the raster list; its model is named
  // after the list, so its outputs sit beside those of the CSV-driven run.
  setElement(aPhenomenological, "input_model_file_name", thePaths.mExternalMeta);
  aWrite("kalvo_phenomenological_rasters_parameters.xml", aPhenomenological);
  return aWritten;
}

void writeGroundTruth(const std::string& thePath, const DemoOptions& theOptions,
                      const std::vector<DemoRegion>& theRegions, const DemoResult& theResult,
                      std::int32_t theFirstDay) {
  std::string aText =
      "# pellimor demo data set: ground truth\n"
      "# Pixel value = model(t) + Gaussian noise (sigma noise_sigma), in millimetres,\n"
      "# stored as little-endian float32; no-data samples hold null_value.\n"
      "# t is the day number of the acquisition date (days since 01-JAN-1970) and\n"
      "# T = t / 365; a0.. are the coefficients of the model of the same name:\n"
      "#   none              0\n"
      "#   Linear            a0 + a1*T\n"
      "#   Quadratic         a0 + a1*T + a2*T*T\n"
      "#   Periodical        a0 + a1*T + a2*sin(2*pi*(t - a3)/a4)   (a3 shift and a4 period in days)\n"
      "#   Phenomenological  a0 + a1*T + a2*E(t - a3)   (E: the external series, linearly interpolated)\n"
      "# region lines: name, first and last row (inclusive), first and last column, coefficients.\n"
      "# nodata lines: row, column and the date indices (0 = first date) that hold null_value.\n"
      "# noisy lines: row and column of a pixel whose noise has sigma noisy_sigma instead.\n";
  const std::pair<const char*, std::string> aValues[] = {
      {"seed", std::to_string(theOptions.mSeed)},
      {"width", std::to_string(theOptions.mWidth)},
      {"height", std::to_string(theOptions.mHeight)},
      {"dates", std::to_string(theOptions.mDates)},
      {"first_day_number", std::to_string(theFirstDay)},
      {"date_step_days", std::to_string(kDateStepDays)},
      {"null_value", formatDouble(kNullValue)},
      {"noise_sigma", formatDouble(kNoiseSigma)},
      {"noisy_sigma", formatDouble(kNoisySigma)},
      {"meta_file", theResult.mMetaFile},
      {"external_series", theResult.mCsvFile}};
  for (const auto& [aKey, aValue] : aValues) aText += std::string(aKey) + " = " + aValue + "\n";
  aText +=
      "# external_raster_list: the same series as rasters on a grid of their own; sampled at\n"
      "# displacement pixel (row, column) each holds value * F, with\n"
      "# F = 1 + 0.25*column/width + 0.25*row/height, so the phenomenological model driven\n"
      "# by the list recovers a0, a1, a3 of region Phenomenological and a2 / F.\n"
      "external_raster_list = " + theResult.mExternalMetaFile + "\n";
  for (const DemoRegion& aRegion : theRegions) {
    aText += "region " + aRegion.mName + " rows " + std::to_string(aRegion.mFirstRow) + " " +
             std::to_string(aRegion.mLastRow) + " columns 0 " + std::to_string(theOptions.mWidth - 1);
    for (size_t j = 0; j < aRegion.mCoefficients.size(); ++j)
      aText += " a" + std::to_string(j) + "=" + formatDouble(aRegion.mCoefficients[j]);
    aText += "\n";
  }
  std::string aAll, aThird;
  for (int i = 0; i < theOptions.mDates; ++i) {
    aAll += (aAll.empty() ? "" : ",") + std::to_string(i);
    if (i % 3 == 2) aThird += (aThird.empty() ? "" : ",") + std::to_string(i);
  }
  aText += "nodata row " + std::to_string(theRegions[0].mFirstRow) + " column 0 dates " + aAll + "\n";
  if (!aThird.empty())
    aText += "nodata row " + std::to_string(theRegions[1].mFirstRow) + " column 0 dates " + aThird + "\n";
  for (const DemoRegion& aRegion : theRegions) {
    for (int r = aRegion.mFirstRow; r <= aRegion.mLastRow; ++r) {
      if (isNoisy(aRegion, r, theOptions.mWidth - 1, theOptions.mWidth))
        aText += "noisy row " + std::to_string(r) + " column " + std::to_string(theOptions.mWidth - 1) + "\n";
    }
  }
  writeText(thePath, aText);
}

}  // namespace

std::string checkOptions(const DemoOptions& theOptions) {
  if (theOptions.mOutputDir.empty()) return "an output folder is required";
  if (theOptions.mWidth < kMinWidth || theOptions.mWidth > kMaxWidth)
    return "width must lie between " + std::to_string(kMinWidth) + " and " + std::to_string(kMaxWidth);
  if (theOptions.mHeight < kMinHeight || theOptions.mHeight > kMaxHeight)
    return "height must lie between " + std::to_string(kMinHeight) + " and " + std::to_string(kMaxHeight) +
           " (one band of rows per model)";
  if (static_cast<std::int64_t>(theOptions.mWidth) * theOptions.mHeight > kMaxPixels)
    return "width x height must not exceed " + std::to_string(kMaxPixels);
  if (theOptions.mDates < kMinDates || theOptions.mDates > kMaxDates)
    return "dates must lie between " + std::to_string(kMinDates) + " and " + std::to_string(kMaxDates);
  return "";
}

std::int32_t acquisitionDayNumber(int theIndex) {
  return NORV_TIME_MAN::dayNumberFromDate(kFirstDay, kFirstMonth, kFirstYear) + theIndex * kDateStepDays;
}

std::string dateText(std::int32_t theDayNumber) {
  CTimeInfo aTime;
  aTime.mDayNumber = theDayNumber;
  aTime.mValid = true;
  int aYear = 0, aDayOfYear = 0, aDay = 0, aMonth = 0;
  if (!aTime.getYearAndDayOfYear(aYear, aDayOfYear) ||
      !NORV_TIME_MAN::monthDayFromDayOfYear(aYear, aDayOfYear, aDay, aMonth))
    throw std::runtime_error("day number outside the supported years: " + std::to_string(theDayNumber));
  char aBuffer[32];
  std::snprintf(aBuffer, sizeof aBuffer, "%02d-%s-%04d", aDay, NORV_TIME_MAN::monthName(aMonth), aYear);
  return aBuffer;
}

double externalFieldFactor(int theWidth, int theHeight, double theRow, double theColumn) {
  return 1.0 + 0.25 * theColumn / theWidth + 0.25 * theRow / theHeight;
}

double interpolateSeries(const std::vector<ExternalSample>& theSeries, double theDay) {
  for (size_t j = 0; j + 1 < theSeries.size(); ++j) {
    const double s0 = theSeries[j].mDayNumber, s1 = theSeries[j + 1].mDayNumber;
    if ((theDay - s0) * (theDay - s1) <= 0.0) {
      const double aLength = s1 - s0;
      if (aLength == 0.0) return std::nan("");
      return (theSeries[j + 1].mValue - theSeries[j].mValue) / aLength * (theDay - s0) + theSeries[j].mValue;
    }
  }
  return std::nan("");
}

std::vector<DemoRegion> makeRegions(int theHeight, std::int32_t theFirstDay,
                                    const std::vector<ExternalSample>& theSeries) {
  // Coefficients are chosen inside the limits of the parameter files, with
  // the displacement near 0 at the first acquisition (T0).
  const double T0 = theFirstDay / 365.0;
  std::vector<DemoRegion> aRegions(kRegionCount);
  const char* const aNames[kRegionCount] = {"none", "Linear", "Quadratic", "Periodical", "Phenomenological"};
  for (int k = 0; k < kRegionCount; ++k) {
    aRegions[k].mName = aNames[k];
    aRegions[k].mFirstRow = k * theHeight / kRegionCount;
    aRegions[k].mLastRow = (k + 1) * theHeight / kRegionCount - 1;
  }
  // Linear: subsidence of 12 mm a year.
  const double v = -12.0;
  aRegions[1].mCoefficients = {-v * T0, v};
  // Quadratic: a (T - T0)^2 + b (T - T0), accelerating subsidence.
  const double a = -2.0, b = -3.0;
  aRegions[2].mCoefficients = {a * T0 * T0 - b * T0, b - 2.0 * a * T0, a};
  // Periodical: annual cycle of 5 mm amplitude on a 4 mm/year trend.
  const double vp = -4.0;
  aRegions[3].mCoefficients = {-vp * T0, vp, 5.0, 80.0, 365.25};
  // Phenomenological: 0.8 mm per unit of the external series, 2 days late,
  // on a 1.5 mm/year trend.
  const double ve = -1.5, w = 0.8, shift = 2.0;
  const double e0 = interpolateSeries(theSeries, theFirstDay - shift);
  aRegions[4].mCoefficients = {-ve * T0 - w * e0, ve, w, shift};
  return aRegions;
}

double modelValue(const DemoRegion& theRegion, std::int32_t theDayNumber,
                  const std::vector<ExternalSample>& theSeries) {
  const std::vector<double>& p = theRegion.mCoefficients;
  const double t = theDayNumber;
  const double T = t / 365.0;
  if (theRegion.mName == "Linear") return p[0] + p[1] * T;
  if (theRegion.mName == "Quadratic") return p[0] + p[1] * T + p[2] * T * T;
  if (theRegion.mName == "Periodical") return p[0] + p[1] * T + p[2] * std::sin(2.0 * std::numbers::pi * (t - p[3]) / p[4]);
  if (theRegion.mName == "Phenomenological") return p[0] + p[1] * T + p[2] * interpolateSeries(theSeries, t - p[3]);
  return 0.0;
}

DemoResult generate(const DemoOptions& theOptions) {
  const std::string aProblem = checkOptions(theOptions);
  if (!aProblem.empty()) throw std::runtime_error(aProblem);

  // The header definition comes first, so that a broken installation stops
  // the generation before any file is written.
  useKeyFiles(theOptions.mResourcesDir);
  CSectionDataGroup aHeader;
  if (!aHeader.init(fdfGetRasterHeaderSectionNames()))
    throw std::runtime_error("cannot define the raster header from the key files in " + theOptions.mResourcesDir +
                             "/key_files");
  fillCommonHeader(aHeader, theOptions);

  fs::path aOutPath = fs::absolute(theOptions.mOutputDir).lexically_normal();
  if (!aOutPath.has_filename() && aOutPath.has_relative_path()) aOutPath = aOutPath.parent_path();  // "dir/"
  const std::string aOutDir = aOutPath.string();
  const std::string aInputDir = aOutDir + "/input";
  const std::string aOutputDir = aOutDir + "/output";
  std::error_code aError;
  fs::create_directories(aInputDir, aError);
  fs::create_directories(aOutputDir, aError);
  if (!fs::is_directory(aInputDir) || !fs::is_directory(aOutputDir))
    throw std::runtime_error("cannot create the folders below " + aOutDir);

  // The description writer stamps this text as the software of each header.
  fdfSetSoftwareVersion("pellimor_demo_data");

  DemoResult aResult;
  const std::int32_t aFirstDay = acquisitionDayNumber(0);
  const std::int32_t aLastDay = acquisitionDayNumber(theOptions.mDates - 1);
  const std::vector<ExternalSample> aSeries = makeSeries(aFirstDay, aLastDay, theOptions.mSeed);
  const std::vector<DemoRegion> aRegions = makeRegions(theOptions.mHeight, aFirstDay, aSeries);

  aResult.mCsvFile = aInputDir + "/" + kCsvName;
  writeCsv(aResult.mCsvFile, aSeries);

  DemoRandom aNoise(theOptions.mSeed);
  std::vector<unsigned char> aLine;
  aLine.reserve(static_cast<size_t>(theOptions.mWidth) * 4);
  for (int i = 0; i < theOptions.mDates; ++i) {
    const std::int32_t aDay = acquisitionDayNumber(i);
    const std::string aRaster = aInputDir + "/kalvo_" + compactDate(aDay) + "_disp_geo";
    setString(aHeader, "AcquisitionParameters.AcquisitionTime", dateText(aDay) + " " + kAcquisitionTimeOfDay);
    if (!aHeader.writeXML(aRaster + ".sml", true)) throw std::runtime_error("cannot write " + aRaster + ".sml");

    std::ofstream aOut(aRaster, std::ios::binary | std::ios::trunc);
    if (!aOut) throw std::runtime_error("cannot create " + aRaster);
    for (const DemoRegion& aRegion : aRegions) {
      const double aModel = modelValue(aRegion, aDay, aSeries);
      for (int r = aRegion.mFirstRow; r <= aRegion.mLastRow; ++r) {
        aLine.clear();
        for (int c = 0; c < theOptions.mWidth; ++c) {
          double aNoiseValue = aNoise.gaussian(kNoiseSigma);  // drawn for every pixel
          if (isNoisy(aRegion, r, c, theOptions.mWidth)) aNoiseValue *= kNoisySigma / kNoiseSigma;
          const double aValue = isNoData(aRegions, r, c, i) ? kNullValue : aModel + aNoiseValue;
          appendFloatLE(aLine, static_cast<float>(aValue));
        }
        aOut.write(reinterpret_cast<const char*>(aLine.data()), static_cast<std::streamsize>(aLine.size()));
      }
    }
    aOut.close();
    if (!aOut) throw std::runtime_error("cannot write " + aRaster);
    aResult.mRasters.push_back(aRaster);
  }

  aResult.mMetaFile = aInputDir + "/" + kSeriesName + "_meta";
  writeMeta(aResult.mMetaFile, aResult.mRasters, theOptions.mWidth, theOptions.mHeight);

  writeExternalRasters(theOptions, aHeader, aSeries, aInputDir + "/" + kExternalListName, aResult);

  // The date window encloses every acquisition (its bounds are exclusive).
  ParameterPaths aPaths{aResult.mMetaFile,        aResult.mCsvFile,        aOutputDir,
                        dateText(aFirstDay - 1), dateText(aLastDay + 1), aResult.mExternalMetaFile};
  aResult.mParameterFiles = writeParameterFiles(theOptions, aOutDir, aPaths);

  aResult.mGroundTruthFile = aOutDir + "/ground_truth.txt";
  writeGroundTruth(aResult.mGroundTruthFile, theOptions, aRegions, aResult, aFirstDay);
  return aResult;
}

}  // namespace pellimor_demo
