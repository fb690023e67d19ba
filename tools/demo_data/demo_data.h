// Synthetic demo data set for the modelling commands.
//
// The data set is a stack of co-registered, geocoded displacement rasters,
// one per acquisition date, laid out exactly as the modelling commands read
// their inputs: flat little-endian float32 files whose names contain
// "_disp_geo", each with its XML description (".sml") holding the geometry,
// cell type, data units, no-data value, acquisition time and cartographic
// system; an ENVI meta file listing them; a ".csv" table of dated values that
// drives the phenomenological model; the same series as a list of geocoded
// rasters on a coarser grid of its own (one raster per dated value, each
// holding the value times a smooth field over the ground, with its own meta
// file); the parameter files; and a ground-truth file naming the model and
// the coefficients of every region.
//
// The image is cut into five bands of rows, each following one model:
// no displacement, linear, quadratic, periodical (annual) and driven by the
// external series, plus seeded Gaussian noise. Everything depends only on the
// options, so one seed always gives the same files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pellimor_demo {

struct DemoOptions {
  std::string mOutputDir;     // created when missing
  std::string mResourcesDir;  // holds key_files/ and examples/
  int mWidth = 60;            // pixels per line
  int mHeight = 50;           // lines, at least one per region
  int mDates = 36;            // acquisition dates
  std::uint64_t mSeed = 42;
};

// Fixed properties of the data set.
inline constexpr int kRegionCount = 5;
inline constexpr int kMinWidth = 1;
inline constexpr int kMaxWidth = 500000;  // pixels a line the raster layer accepts
inline constexpr int kMinHeight = kRegionCount;
inline constexpr int kMaxHeight = 1000000;
inline constexpr int kMinDates = 2;
inline constexpr int kMaxDates = 1000;  // keeps every date before 2100
inline constexpr std::int64_t kMaxPixels = 100000000;  // width x height
inline constexpr int kDateStepDays = 24;
inline constexpr double kNoiseSigma = 0.5;  // millimetres
inline constexpr double kNullValue = -9999.0;

// The model of one band of rows, with the coefficients a0.. of the model
// class of the same name (t: day number, T = t / 365):
//   none              0
//   Linear            a0 + a1 T
//   Quadratic         a0 + a1 T + a2 T^2
//   Periodical        a0 + a1 T + a2 sin(2 pi (t - a3) / a4)
//   Phenomenological  a0 + a1 T + a2 E(t - a3), E the external series
struct DemoRegion {
  std::string mName;   // "none", "Linear", "Quadratic", "Periodical", "Phenomenological"
  int mFirstRow = 0;   // inclusive
  int mLastRow = 0;    // inclusive
  std::vector<double> mCoefficients;
};

// One dated value of the external series (day number, value as written).
struct ExternalSample {
  std::int32_t mDayNumber = 0;
  double mValue = 0.0;
};

// What a generation produced (absolute paths).
struct DemoResult {
  std::vector<std::string> mRasters;  // in date order
  std::string mMetaFile;
  std::string mCsvFile;
  std::string mGroundTruthFile;
  // analytical, phenomenological (CSV series), classification, then the
  // phenomenological run driven by the raster list
  std::vector<std::string> mParameterFiles;
  std::vector<std::string> mExternalRasters;  // in date order, one per series value
  std::string mExternalMetaFile;
};

// ---- the external series as rasters
//
// Raster k of the list is dated like value k of the series and lies on a
// grid kExternalSpacingRatio times coarser than the displacement grid whose
// upper-left corner is kExternalOffsetColumns displacement pixels west and
// kExternalOffsetRows north of the displacement grid's. Its cell at ground
// position (easting E, northing N) holds value_k x F(E, N), where F is a
// plane over the ground, 1 at the displacement grid's corner and rising by
// 0.25 across its width and by 0.25 down its height. Sampled bilinearly at a
// displacement pixel (row i, column j, at the ground position of its
// upper-left corner) it gives value_k x externalFieldFactor(i, j) exactly,
// so the phenomenological model driven by the raster list recovers the
// coefficient a2 of the CSV-driven truth divided by that factor.
inline constexpr double kExternalSpacingRatio = 2.5;
inline constexpr double kExternalOffsetColumns = 1.85;
inline constexpr double kExternalOffsetRows = 1.15;
// F at displacement pixel (row, column) of an image of theWidth x theHeight.
double externalFieldFactor(int theWidth, int theHeight, double theRow, double theColumn);

// Checks the options; the empty text when they are usable, else the reason.
std::string checkOptions(const DemoOptions& theOptions);

// Writes the whole data set. Throws std::runtime_error with a message on any
// failure (unwritable folder, missing key file or template ...).
DemoResult generate(const DemoOptions& theOptions);

// ---- pieces of the generation, exposed for the checks of the data set

// Day number of acquisition i (the first acquisition is 5 January 2019).
std::int32_t acquisitionDayNumber(int theIndex);
// "DD-MON-YYYY" of a day number.
std::string dateText(std::int32_t theDayNumber);
// The five regions for an image of theHeight lines whose first acquisition
// is theFirstDay, with the external series driving the last one.
std::vector<DemoRegion> makeRegions(int theHeight, std::int32_t theFirstDay,
                                    const std::vector<ExternalSample>& theSeries);
// E(x): the external series linearly interpolated at day x, as the
// phenomenological model evaluates it; NaN when no interval brackets x.
double interpolateSeries(const std::vector<ExternalSample>& theSeries, double theDay);
// The noise-free value of a region's model at day number t.
double modelValue(const DemoRegion& theRegion, std::int32_t theDayNumber,
                  const std::vector<ExternalSample>& theSeries);

}  // namespace pellimor_demo
