// Displacement models and their residual functions (see kalvo_models.h).
#include "kalvo/kalvo_models.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "raster/orv_no_data.h"

namespace NORV_KALVO {

namespace {

constexpr char kNotOverlappingWarning[] =
    "Waring: Deformation and Phenomenological time series not fully overlaping";

// Counts one evaluation; -1 from the evaluation that reaches the limit.
inline int countCall(ModelFitData& theData) {
  const int count = ++*theData.callCounter;
  return count < theData.callLimit ? 0 : -1;
}

// The first j in 0 .. k-2 with x on or between s[j] and s[j+1] (in either
// order), or k-1 when there is none.
inline int firstBracket(const double* s, int k, double x) {
  int j = 0;
  for (; j < k - 1; ++j) {
    if ((x - s[j]) * (x - s[j + 1]) <= 0.0) break;
  }
  return j;
}

// Below this magnitude of x the product of the scan can underflow to zero
// for a pair that lies wholly on one side of x (both distances tiny but not
// zero), so the scan and the bisection could disagree; such x are scanned.
// From here on every non-zero distance to a double is at least |x|*2^-54,
// and the product of two of them stays a non-zero number.
constexpr double kTinyBracketArgument = 1e-140;

// The same for dates that never decrease: the first j whose s[j+1] is not
// below x brackets x when s[j] is not above it; every earlier pair lies
// wholly below x, and when s[0] lies above x so does every later date.
inline int firstBracketSorted(const double* s, int k, double x) {
  if (k < 2 || std::isnan(x)) return k > 0 ? k - 1 : 0;
  if (std::fabs(x) < kTinyBracketArgument) return firstBracket(s, k, x);
  const double* it = std::lower_bound(s + 1, s + k, x);
  if (it == s + k) return k - 1;
  const int j = static_cast<int>(it - s) - 1;
  return s[j] <= x ? j : k - 1;
}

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
  for (int i = 0; i < m; ++i) {
    const double model = p2 * std::sin((((t[i] - p3) / p4) * 2.0) * pi) + ((t[i] * p1) / 365.0 + p0);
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

int InverseKalvoModelling::fitWith(mp_func theResidualFunction, int theNParams, bool theWithExternal) {
  const std::size_t n = static_cast<std::size_t>(theNParams);
  // Samples beyond the shorter of the two lists have no partner: they are
  // left out rather than read past the end.
  const std::size_t m = std::min(mValues.size(), mDates.size());
  const std::size_t k = theWithExternal ? std::min(mExternalValues.size(), mExternalDates.size()) : 0;

  // One block for the parameters, the samples and the external series
  // (every value is written below before it is read).
  if (mFitScratch.size() < n + 2 * m + 2 * k) mFitScratch.resize(n + 2 * m + 2 * k);
  double* x = mFitScratch.data();
  double* dates = x + n;
  double* values = dates + m;
  double* externalDates = values + m;
  double* externalValues = externalDates + k;

  for (std::size_t i = 0; i < n; ++i) x[i] = i < mStartValues.size() ? mStartValues[i] : 1.0;
  for (std::size_t i = 0; i < m; ++i) {
    values[i] = static_cast<double>(mValues[i]);
    dates[i] = static_cast<double>(mDates[i]);
  }
  for (std::size_t i = 0; i < k; ++i) {
    externalDates[i] = static_cast<double>(mExternalDates[i]);
    externalValues[i] = static_cast<double>(mExternalValues[i]);
  }

  int callCounter = 0;
  ModelFitData data;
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

  // The residual buffer must hold one value per sample.
  if (mResiduals.size() < m) mResiduals.resize(m, 0.0);
  mFitResult = mp_result{};
  mFitResult.resid = mResiduals.data();

  // Parameter records: one per parameter; missing ones are free and unlimited.
  std::vector<mp_par> padded;
  mp_par* pars = nullptr;
  if (mParameterInfo.size() >= n) {
    pars = mParameterInfo.data();
  } else if (!mParameterInfo.empty()) {
    padded = mParameterInfo;
    padded.resize(n, mp_par{});
    pars = padded.data();
  }

  // Start values are brought into their enabled limits (lower first, so with
  // the lower limit above the upper one the upper limit wins).
  if (pars != nullptr) {
    for (std::size_t i = 0; i < n; ++i) {
      if (pars[i].limited[0] && x[i] < pars[i].limits[0]) x[i] = pars[i].limits[0];
      if (pars[i].limited[1] && x[i] > pars[i].limits[1]) x[i] = pars[i].limits[1];
    }
  }

  mp_config config{};
  config.ftol = mFTol;
  config.xtol = mXTol;
  config.gtol = mGTol;
  config.maxiter = kModelMaxIterations;

  const int status = mpfit(theResidualFunction, static_cast<int>(m), theNParams, x, pars, &config, &data,
                           &mFitResult, &mFitterWorkspace);

  for (std::size_t i = 0; i < n; ++i) mCoefficients.push_back(static_cast<float>(x[i]));
  return status;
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
int ModelPeriodical::fit() { return fitWith(&residualPeriodical, kNParams, false); }
void ModelPeriodical::getFittedSeries(std::vector<float>& theValues, std::vector<int>& theDates) {
  appendFittedSeries(theValues, theDates, false);
}

ModelM::ModelM() : ModelOf(kNParams, "Phenomenological") {}
int ModelM::getNParams() { return kNParams; }
int ModelM::fit() { return fitWith(&residualPhenomenological, kNParams, true); }
void ModelM::getFittedSeries(std::vector<float>& theValues, std::vector<int>& theDates) {
  appendFittedSeries(theValues, theDates, true);
}

}  // namespace NORV_KALVO
