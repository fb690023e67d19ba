// The no-data rule of raster values, shared by the raster files, the image
// pool, the header writer and the modelling module.
#pragma once

#include <cmath>
#include <limits>

// Smallest positive normal float: a value lies on the null value when it is
// within this distance of it (compared in double).
inline constexpr double CORV_NO_DATA_TOLERANCE = 1.1754943508222875e-38;

// True when theValue is no-data against theNull: both NaN, or neither NaN
// and theValue within theNull -/+ CORV_NO_DATA_TOLERANCE.
inline bool isNoDataValue(double theValue, double theNull) {
  const bool aValueNaN = theValue != theValue;
  const bool aNullNaN = theNull != theNull;
  if (aValueNaN || aNullNaN) return aValueNaN && aNullNaN;
  return theValue >= theNull - CORV_NO_DATA_TOLERANCE && theValue <= theNull + CORV_NO_DATA_TOLERANCE;
}

// A header's null value as a run keeps it to test its cells against: the
// float nearest to it, an infinity of its sign beyond the float range (from
// FLT_MAX plus half a unit in the last place on, where rounding reaches
// infinity), NaN for NaN.
inline float fdfNullAsCellValue(double theNull) {
  constexpr double kRoundsToInfinity = 0x1.ffffffp+127;
  if (theNull >= kRoundsToInfinity) return std::numeric_limits<float>::infinity();
  if (theNull <= -kRoundsToInfinity) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(theNull);
}

// True when two headers' null values are the same at the precision the
// cells are tested at: both NaN, or equal as the floats a run keeps
// (fdfNullAsCellValue), so two spellings of one float are one null value.
// Rasters read side by side must share one, else a no-data cell of one
// could be taken for a value by the test against the other's.
inline bool isSameNullValue(double theNull, double theOther) {
  if (std::isnan(theNull) || std::isnan(theOther)) return std::isnan(theNull) && std::isnan(theOther);
  return fdfNullAsCellValue(theNull) == fdfNullAsCellValue(theOther);
}

// The no-data test of values read back as floats: as isNoDataValue, or equal
// to the null at float precision (a null such as -9999.9 is stored rounded
// to float and must still be recognised).
inline bool fdfIsNoDataFloat(float theValue, double theNull) {
  if (std::isnan(theNull)) return std::isnan(theValue);
  if (std::isnan(theValue)) return false;
  const double aValue = theValue;
  return (aValue >= theNull - CORV_NO_DATA_TOLERANCE && aValue <= theNull + CORV_NO_DATA_TOLERANCE) ||
         (std::fabs(theNull) <= 3.4028234663852886e38 && theValue == static_cast<float>(theNull));
}
