// The no-data rule of raster values, shared by the raster files, the image
// pool, the header writer and the modelling module.
#pragma once

#include <cmath>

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

// True when two headers' null values are the same: both NaN, or equal.
// Rasters read side by side must share one, else a no-data cell of one
// could be taken for a value by the test against the other's.
inline bool isSameNullValue(double theNull, double theOther) {
  return (std::isnan(theNull) && std::isnan(theOther)) || theNull == theOther;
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
