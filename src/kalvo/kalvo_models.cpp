// Displacement models and their residual functions (see kalvo_models.h).
#include "kalvo/kalvo_models.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "kalvo/kalvo_model_numerics.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "raster/orv_no_data.h"

namespace NORV_KALVO {

using numerics::firstBracket;
using numerics::firstBracketSorted;

namespace {

constexpr char kNotOverlappingWarning[] =
    "Waring: Deformation and Phenomenological time series not fully overlaping";

// Counts one evaluation; -1 from the evaluation that reaches the limit.
inline int countCall(ModelFitData& theData) {
  const int count = ++*theData.callCounter;
  return count < theData.callLimit ? 0 : -1;
}

// Sum of the squared residuals, added in order.
inline double sumOfSquares(const double* theResiduals, std::size_t theCount) {
  double sum = 0.0;
  for (std::size_t i = 0; i < theCount; ++i) sum += theResiduals[i] * theResiduals[i];
  return sum;
}

inline bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The evaluation order of every model value below is fixed (the groupings
// decide the rounding, and the results are compared bit for bit).

}  // namespace

// model(t) = (t*p1)/365 + p0
int residualLinear(int m, int /*n*/, double* p, double* dy, double** /*dvec*/, void* vars) {
  ModelFitData& data = *static_cast<ModelFitData*>(vars);
  const double* t = data.dates;
  const double* y = data.values;
  const double p0 = p[0];
  const double p1 = p[1];
  for (int i = 0; i < m; ++i) {
    const double model = (t[i] * p1) / 365.0 + p0;
    dy[i] = y[i] - model;
  }
  return countCall(data);
}

// model(t) = ((t*t)*p2)/365^2 + ((t*p1)/365 + p0)
int residualQuadratic(int m, int /*n*/, double* p, double* dy, double** /*dvec*/, void* vars) {
  ModelFitData& data = *static_cast<ModelFitData*>(vars);
  const double* t = data.dates;
  const double* y = data.values;
  const double daysSquared = std::pow(365.0, 2);
  const double p0 = p[0];
  const double p1 = p[1];
  const double p2 = p[2];
  for (int i = 0; i < m; ++i) {
    const double model = ((t[i] * t[i]) * p2) / daysSquared + ((t[i] * p1) / 365.0 + p0);
    dy[i] = y[i] - model;
  }
  return countCall(data);
}

// model(t) = p2*sin((((t - p3)/p4)*2)*pi) + ((t*p1)/365 + p0)
int residualPeriodical(int m, int /*n*/, double* p, double* dy, double** /*dvec*/, void* vars) {
  ModelFitData& data = *static_cast<ModelFitData*>(vars);
  const double* t = data.dates;
  const double* y = data.values;
  const double pi = std::acos(-1.0);
  const double p0 = p[0];
  const double p1 = p[1];
  const double p2 = p[2];
  const double p3 = p[3];
  const double p4 = p[4];
  double* sines = data.sines;
  if (sines == nullptr) {
    for (int i = 0; i < m; ++i) {
      const double model = p2 * std::sin((((t[i] - p3) / p4) * 2.0) * pi) + ((t[i] * p1) / 365.0 + p0);
      dy[i] = y[i] - model;
    }
    return countCall(data);
  }
  // The sines depend on the phase and the period only: the same two values,
  // bit for bit, give the same sines.
  if (!data.sinesValid || !sameBits(p3, data.sinesShift) || !sameBits(p4, data.sinesPeriod)) {
    for (int i = 0; i < m; ++i) sines[i] = std::sin((((t[i] - p3) / p4) * 2.0) * pi);
    data.sinesShift = p3;
    data.sinesPeriod = p4;
    data.sinesValid = true;
  }
  for (int i = 0; i < m; ++i) {
    const double model = p2 * sines[i] + ((t[i] * p1) / 365.0 + p0);
    dy[i] = y[i] - model;
  }
  return countCall(data);
}

// model(t) = E(t - p3)*p2 + ((t*p1)/365 + p0), E the external series
// interpolated linearly on the first pair of consecutive samples whose dates
// bracket t - p3. A sample for which no pair brackets it (or the pair has no
// length) gets a zero residual and a warning line.
int residualPhenomenological(int m, int /*n*/, double* p, double* dy, double** /*dvec*/, void* vars) {
  ModelFitData& data = *static_cast<ModelFitData*>(vars);
  const double* t = data.dates;
  const double* y = data.values;
  const double* s = data.externalDates;
  const double* e = data.externalValues;
  const int k = data.externalCount;
  const bool warn = fdfGetTraceLevel() >= ORV_TRACE_ACTIVE;
  const double p0 = p[0];
  const double p1 = p[1];
  const double p2 = p[2];
  const double p3 = p[3];
  for (int i = 0; i < m; ++i) {
    const double x = t[i] - p3;
    const int j = data.externalDatesSorted ? firstBracketSorted(s, k, x) : firstBracket(s, k, x);
    bool interpolated = false;
    if (j < k - 1) {
      const double length = s[j + 1] - s[j];
      if (length != 0.0) {
        const double ext = (e[j + 1] - e[j]) / length * (x - s[j]) + e[j];
        const double model = ext * p2 + ((t[i] * p1) / 365.0 + p0);
        dy[i] = y[i] - model;
        interpolated = true;
      }
    }
    if (!interpolated) {
      dy[i] = 0.0;
      if (warn) fdfTraceLine(ORV_TRACE_ACTIVE, kNotOverlappingWarning);
    }
  }
  return countCall(data);
}

// ---------------------------------------------------------------------------
// InverseKalvoModelling

InverseKalvoModelling::InverseKalvoModelling() = default;
InverseKalvoModelling::~InverseKalvoModelling() = default;

void InverseKalvoModelling::resetStartValues() {
  mStartValues.assign(static_cast<std::size_t>(getNParams()), 1.0);
}

void InverseKalvoModelling::resetParameterInfo() {
  mParameterInfo.assign(static_cast<std::size_t>(getNParams()), mp_par{});
  mParameterInfoSet = true;
}

void InverseKalvoModelling::setParameterInfo(std::vector<mp_par> theInfo) { mParameterInfo = std::move(theInfo); }

void InverseKalvoModelling::setStartValues(std::vector<double> theStartValues) {
  mStartValues = std::move(theStartValues);
}

void InverseKalvoModelling::setFixed(int theIndex, bool theFixed, double theValue) {
  if (!mParameterInfoSet) resetParameterInfo();
  const auto index = static_cast<std::size_t>(theIndex);
  mParameterInfo.at(index).fixed = theFixed ? 1 : 0;
  mStartValues.at(index) = theValue;
}

void InverseKalvoModelling::setLimits(int theIndex, bool theLowerLimited, bool theUpperLimited, double theLower,
                                      double theUpper) {
  if (!mParameterInfoSet) resetParameterInfo();
  mp_par& info = mParameterInfo.at(static_cast<std::size_t>(theIndex));
  info.limited[0] = theLowerLimited ? 1 : 0;
  info.limited[1] = theUpperLimited ? 1 : 0;
  info.limits[0] = theLower;
  info.limits[1] = theUpper;
}

mp_par* InverseKalvoModelling::parameterRecords(std::size_t theNParams) {
  // One record per parameter; missing ones are free and unlimited.
  if (mParameterInfo.size() >= theNParams) return mParameterInfo.data();
  if (mParameterInfo.empty()) return nullptr;
  mPaddedParameterInfo = mParameterInfo;
  mPaddedParameterInfo.resize(theNParams, mp_par{});
  return mPaddedParameterInfo.data();
}

mp_config InverseKalvoModelling::fitterConfig() const {
  mp_config config{};
  config.ftol = mFTol;
  config.xtol = mXTol;
  config.gtol = mGTol;
  config.maxiter = kModelMaxIterations;
  return config;
}

int InverseKalvoModelling::fitWith(mp_func theResidualFunction, int theNParams, bool theWithExternal,
                                   bool theWithSines) {
  const std::size_t n = static_cast<std::size_t>(theNParams);
  // Samples beyond the shorter of the two lists have no partner: they are
  // left out rather than read past the end.
  const std::size_t m = std::min(mValues.size(), mDates.size());
  const std::size_t k = theWithExternal ? std::min(mExternalValues.size(), mExternalDates.size()) : 0;
  const std::size_t s = theWithSines ? m : 0;

  // One block for the parameters, the samples, the external series and the
  // sines (every value is written below before it is read).
  if (mFitScratch.size() < n + 2 * m + 2 * k + s) mFitScratch.resize(n + 2 * m + 2 * k + s);
  FitArrays& a = mFitArrays;
  a.x = mFitScratch.data();
  a.m = m;
  double* dates = a.x + n;
  double* values = dates + m;
  double* externalDates = values + m;
  double* externalValues = externalDates + k;

  for (std::size_t i = 0; i < n; ++i) a.x[i] = i < mStartValues.size() ? mStartValues[i] : 1.0;
  for (std::size_t i = 0; i < m; ++i) {
    values[i] = static_cast<double>(mValues[i]);
    dates[i] = static_cast<double>(mDates[i]);
  }
  for (std::size_t i = 0; i < k; ++i) {
    externalDates[i] = static_cast<double>(mExternalDates[i]);
    externalValues[i] = static_cast<double>(mExternalValues[i]);
  }

  int callCounter = 0;
  a.data = ModelFitData{};
  ModelFitData& data = a.data;
  data.dates = dates;
  data.values = values;
  if (theWithExternal) {
    data.externalDates = externalDates;
    data.externalValues = externalValues;
    data.externalCount = static_cast<int>(k);
    data.externalDatesSorted = std::is_sorted(externalDates, externalDates + k);
  }
  data.callCounter = &callCounter;
  data.callLimit = kModelCallLimit;
  data.sines = theWithSines ? externalValues + k : nullptr;

  // The residual buffer must hold one value per sample.
  if (mResiduals.size() < m) mResiduals.resize(m, 0.0);
  mFitResult = mp_result{};
  mFitResult.resid = mResiduals.data();

  a.pars = parameterRecords(n);
  mp_par* pars = a.pars;

  // Start values are brought into their enabled limits (lower first, so with
  // the lower limit above the upper one the upper limit wins).
  if (pars != nullptr) {
    for (std::size_t i = 0; i < n; ++i) {
      if (pars[i].limited[0] && a.x[i] < pars[i].limits[0]) a.x[i] = pars[i].limits[0];
      if (pars[i].limited[1] && a.x[i] > pars[i].limits[1]) a.x[i] = pars[i].limits[1];
    }
  }

  mp_config config = fitterConfig();
  const int status = mpfit(theResidualFunction, static_cast<int>(m), theNParams, a.x, pars, &config, &data,
                           &mFitResult, &mFitterWorkspace);
  data.callCounter = nullptr;  // the counter was this fit's own

  for (std::size_t i = 0; i < n; ++i) mCoefficients.push_back(static_cast<float>(a.x[i]));
  return status;
}

int InverseKalvoModelling::keepBetterFit(int theFirstStatus, mp_func theResidualFunction, int theNParams,
                                         double* theStart) {
  const FitArrays& a = mFitArrays;
  if (mSecondResiduals.size() < a.m) mSecondResiduals.resize(a.m);
  mp_result result{};
  result.resid = mSecondResiduals.data();
  // The first fit's data with a counter of its own, and sines to be made
  // afresh.
  ModelFitData data = a.data;
  int callCounter = 0;
  data.callCounter = &callCounter;
  data.sinesValid = false;
  mp_config config = fitterConfig();
  const int second = mpfit(theResidualFunction, static_cast<int>(a.m), theNParams, theStart, a.pars, &config, &data,
                           &result, &mFitterWorkspace);
  if (second <= 0) return theFirstStatus;
  if (theFirstStatus > 0 &&
      !(sumOfSquares(mSecondResiduals.data(), a.m) < sumOfSquares(mResiduals.data(), a.m) * (1.0 - mFTol))) {
    return theFirstStatus;
  }
  std::copy_n(mSecondResiduals.data(), a.m, mResiduals.data());
  mFitResult = result;
  mFitResult.resid = mResiduals.data();
  const std::size_t base = mCoefficients.size() - static_cast<std::size_t>(theNParams);
  for (std::size_t i = 0; i < static_cast<std::size_t>(theNParams); ++i) {
    mCoefficients[base + i] = static_cast<float>(theStart[i]);
  }
  return second;
}

void InverseKalvoModelling::appendFittedSeries(std::vector<float>& theValues, std::vector<int>& theDates,
                                               bool theMarkZeroResiduals) const {
  std::size_t count = mFitResult.nfunc > 0 ? static_cast<std::size_t>(mFitResult.nfunc) : 0;
  count = std::min({count, mValues.size(), mDates.size(), mResiduals.size()});
  for (std::size_t i = 0; i < count; ++i) {
    const double residual = mResiduals[i];
    // A residual within the no-data tolerance of zero is one the
    // phenomenological residual function set to zero.
    if (theMarkZeroResiduals && residual >= -CORV_NO_DATA_TOLERANCE && residual <= CORV_NO_DATA_TOLERANCE) {
      theValues.push_back(mNullValue);
    } else {
      theValues.push_back(static_cast<float>(static_cast<double>(mValues[i]) - residual));
    }
    theDates.push_back(mDates[i]);
  }
}

// ---------------------------------------------------------------------------
// The four models (their shared accessors and clone are in ModelOf).

ModelLinear::ModelLinear() : ModelOf(kNParams, "Linear") {}
int ModelLinear::getNParams() { return kNParams; }
int ModelLinear::fit() { return fitWith(&residualLinear, kNParams, false); }
void ModelLinear::getFittedSeries(std::vector<float>& theValues, std::vector<int>& theDates) {
  appendFittedSeries(theValues, theDates, false);
}

ModelQuadratic::ModelQuadratic() : ModelOf(kNParams, "Quadratic") {}
int ModelQuadratic::getNParams() { return kNParams; }
int ModelQuadratic::fit() { return fitWith(&residualQuadratic, kNParams, false); }
void ModelQuadratic::getFittedSeries(std::vector<float>& theValues, std::vector<int>& theDates) {
  appendFittedSeries(theValues, theDates, false);
}

ModelPeriodical::ModelPeriodical() : ModelOf(kNParams, "Periodical") {}
int ModelPeriodical::getNParams() { return kNParams; }
int ModelPeriodical::fit() {
  const int first = fitWith(&residualPeriodical, kNParams, false, true);
  const FitArrays a = mFitArrays;
  if (a.m < static_cast<std::size_t>(kPeriodicalLinearTerms)) return first;
  // a.x holds what the first fit returned; its fixed values are the ones it
  // held, and the second fit holds the same.
  double start[kNParams];
  if (!periodicalDataStart(a.data.dates, a.data.values, a.m, a.pars, a.x, start)) return first;
  return keepBetterFit(first, &residualPeriodical, kNParams, start);
}
void ModelPeriodical::getFittedSeries(std::vector<float>& theValues, std::vector<int>& theDates) {
  appendFittedSeries(theValues, theDates, false);
}

ModelM::ModelM() : ModelOf(kNParams, "Phenomenological") {}
int ModelM::getNParams() { return kNParams; }
int ModelM::fit() {
  const int first = fitWith(&residualPhenomenological, kNParams, true);
  const FitArrays a = mFitArrays;
  // a.x holds what the first fit returned; its fixed values are the ones it
  // held, and the second fit holds the same.
  double start[kNParams];
  double startSquares = 0.0;
  if (!phenomenologicalDataStart(mDates.data(), a.data.values, a.m, mExternalDates.data(), a.data.externalValues,
                                 static_cast<std::size_t>(a.data.externalCount), a.pars, a.x, start, startSquares,
                                 &mShiftSearch)) {
    return first;
  }
  // The second fit must lower the first one's sum of squares by more than
  // mFTol relative to be kept, and a start that does not already do so has
  // no better optimum in view: it is the best of every segment's optimum.
  if (first > 0 && !(startSquares < sumOfSquares(mResiduals.data(), a.m) * (1.0 - mFTol))) return first;
  return keepBetterFit(first, &residualPhenomenological, kNParams, start);
}
void ModelM::getFittedSeries(std::vector<float>& theValues, std::vector<int>& theDates) {
  appendFittedSeries(theValues, theDates, true);
}

}  // namespace NORV_KALVO
