// Fits run on the fitter directly, the way a model runs its own, to check a
// model's results bit for bit; and the rule by which a model that fits
// twice keeps the better fit.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kalvo/kalvo_models.h"

namespace kalvotest {

inline double sumOfSquares(const std::vector<double>& theResiduals, std::size_t theCount) {
  double sum = 0.0;
  for (std::size_t i = 0; i < theCount; ++i) sum += theResiduals[i] * theResiduals[i];
  return sum;
}

// A fit of N parameters: status, returned parameters, residuals, result.
template <int N>
struct DirectFit {
  int status = 0;
  double x[N] = {};
  std::vector<double> residuals;
  mp_result result{};
};

// Start values of 1.0 brought into the limits as a model brings them
// (lower limit first).
template <int N>
void startOfOnes(const std::vector<mp_par>& thePars, double* theStart) {
  for (int j = 0; j < N; ++j) {
    theStart[j] = 1.0;
    const mp_par& p = thePars[static_cast<std::size_t>(j)];
    if (p.limited[0] && theStart[j] < p.limits[0]) theStart[j] = p.limits[0];
    if (p.limited[1] && theStart[j] > p.limits[1]) theStart[j] = p.limits[1];
  }
}

// The fit of theCount samples through theFunction and theData (its call
// counter is set here) from theStart, with the models' configuration.
template <int N>
DirectFit<N> directFit(mp_func theFunction, std::vector<mp_par> thePars, NORV_KALVO::ModelFitData theData,
                       std::size_t theCount, const double* theStart) {
  DirectFit<N> f;
  for (int j = 0; j < N; ++j) f.x[j] = theStart[j];
  f.residuals.assign(theCount, 0.0);
  f.result.resid = f.residuals.data();
  int counter = 0;
  theData.callCounter = &counter;
  mp_config cfg{};
  cfg.ftol = cfg.xtol = cfg.gtol = 1e-5;
  cfg.maxiter = 1000;
  f.status = mpfit(theFunction, static_cast<int>(theCount), N, f.x, thePars.data(), &cfg, &theData, &f.result);
  return f;
}

// Of a first and a second fit, a model keeps the second when it succeeded
// and either the first failed or the second's sum of squares is lower by
// more than the fitter's relative tolerance (1e-5).
template <int N>
bool keepsSecond(const DirectFit<N>& theFirst, const DirectFit<N>& theSecond) {
  if (theSecond.status <= 0) return false;
  if (theFirst.status <= 0) return true;
  return sumOfSquares(theSecond.residuals, theSecond.residuals.size()) <
         sumOfSquares(theFirst.residuals, theFirst.residuals.size()) * (1.0 - 1e-5);
}

// The model's status, evaluations, coefficients and residuals are those of
// theExpected, bit for bit.
template <int N>
void expectSameFit(const NORV_KALVO::InverseKalvoModelling& theModel, int theStatus, const DirectFit<N>& theExpected) {
  EXPECT_EQ(theStatus, theExpected.status);
  EXPECT_EQ(theModel.mFitResult.nfev, theExpected.result.nfev);
  ASSERT_EQ(theModel.mCoefficients.size(), static_cast<std::size_t>(N));
  for (std::size_t j = 0; j < static_cast<std::size_t>(N); ++j) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(theModel.mCoefficients[j]),
              std::bit_cast<std::uint32_t>(static_cast<float>(theExpected.x[j])))
        << "coefficient " << j;
  }
  for (std::size_t i = 0; i < theExpected.residuals.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(theModel.mResiduals[i]), std::bit_cast<std::uint64_t>(theExpected.residuals[i]))
        << "residual " << i;
  }
}

}  // namespace kalvotest
