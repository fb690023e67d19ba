// Limits records for the tests of the module object, and the fit data the
// residual functions are called with.
#pragma once

#include <vector>

#include "kalvo/kalvo.h"

namespace kalvotest {

// Every coefficient bounded below and above by theMin[j] and theMax[j].
inline NORV_KALVO::ModelParameterLimits limits(const std::vector<double>& theMin, const std::vector<double>& theMax) {
  return NORV_KALVO::boundedLimits(theMin, theMax);
}

// theCount coefficients within -1e6 .. 1e6.
inline NORV_KALVO::ModelParameterLimits wideLimits(int theCount) {
  const auto n = static_cast<std::size_t>(theCount);
  return limits(std::vector<double>(n, -1e6), std::vector<double>(n, 1e6));
}

// The fit data of the residual functions over the samples theDates and
// theValues and, where given, theExternalCount samples of an external series;
// the calls are counted in theCounter.
inline NORV_KALVO::ModelFitData fitData(const double* theDates, const double* theValues, int& theCounter,
                                        const double* theExternalDates = nullptr,
                                        const double* theExternalValues = nullptr, int theExternalCount = 0) {
  NORV_KALVO::ModelFitData aData;
  aData.dates = theDates;
  aData.values = theValues;
  aData.externalDates = theExternalDates;
  aData.externalValues = theExternalValues;
  aData.externalCount = theExternalCount;
  aData.callCounter = &theCounter;
  return aData;
}

}  // namespace kalvotest
