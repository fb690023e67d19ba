// Limits records for the tests of the module object.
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

}  // namespace kalvotest
