// Displacement models and their residual functions (see kalvo_models.h).
#include "kalvo/kalvo_models.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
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
// Start of the periodical fit from its samples

namespace {

// A signal's phase drifts by at most this many cycles across the series'
// span from one period candidate to the next.
constexpr double kPhaseDriftBetweenCandidates = 0.25;
// More candidates than this (very wide period limits against a long series)
// are spread over the same range, more coarsely.
constexpr int kMaxPeriodCandidates = 256;
// The best candidate period is refined until the periods left in its
// bracket disagree on the signal's phase across the series' span by at most
// this many cycles, in at most this many steps.
constexpr double kPhasePrecisionOverSpan = 5e-3;
constexpr int kPeriodRefinementSteps = 20;
// A column of the linear form whose part independent of the earlier columns
// is below this share of its length makes the problem unsolvable.
constexpr double kRankTolerance = 1e-6;

// Coefficients of a0 + a1*u + b*sin(w*d) + c*cos(w*d), d = t - centre,
// u = d / scale, and the sum of the squared residuals.
struct LinearForm {
  double coefficients[kPeriodicalLinearTerms] = {};
  double residualSquares = 0.0;
};

// Least squares of the linear form through its normal equations (4 by 4,
// Cholesky), y taken about theMean: with time centred and scaled, and the
// sine and cosine bounded, the columns are of one size and the equations
// well conditioned. One pass over the samples.
bool solveLinearForm(const double* t, const double* y, std::size_t m, double theMean, double theCentre,
                     double theScale, double w, LinearForm& theForm) {
  constexpr int kTerms = kPeriodicalLinearTerms;
  double g[kTerms][kTerms] = {};
  double h[kTerms] = {};
  double yy = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double d = t[i] - theCentre;
    const double v = y[i] - theMean;
    const double b[kTerms] = {1.0, d / theScale, std::sin(w * d), std::cos(w * d)};
    for (int j = 0; j < kTerms; ++j) {
      for (int k = j; k < kTerms; ++k) g[k][j] += b[j] * b[k];
      h[j] += b[j] * v;
    }
    yy += v * v;
  }
  // g = L L^T, z = L^-1 h; the solution solves L^T x = z and the residual
  // sum of squares is yy - z.z.
  double l[kTerms][kTerms] = {};
  double z[kTerms];
  for (int j = 0; j < kTerms; ++j) {
    double diagonal = g[j][j];
    for (int k = 0; k < j; ++k) diagonal -= l[j][k] * l[j][k];
    // The part of column j independent of the earlier ones, against its length.
    if (!(diagonal > kRankTolerance * kRankTolerance * g[j][j])) return false;
    l[j][j] = std::sqrt(diagonal);
    for (int i = j + 1; i < kTerms; ++i) {
      double sum = g[i][j];
      for (int k = 0; k < j; ++k) sum -= l[i][k] * l[j][k];
      l[i][j] = sum / l[j][j];
    }
    double sum = h[j];
    for (int k = 0; k < j; ++k) sum -= l[j][k] * z[k];
    z[j] = sum / l[j][j];
  }
  double squares = yy;
  for (int j = 0; j < kTerms; ++j) squares -= z[j] * z[j];
  for (int j = kTerms - 1; j >= 0; --j) {
    double sum = z[j];
    for (int k = j + 1; k < kTerms; ++k) sum -= l[k][j] * theForm.coefficients[k];
    theForm.coefficients[j] = sum / l[j][j];
  }
  theForm.coefficients[0] += theMean;
  theForm.residualSquares = std::max(squares, 0.0);
  for (double c : theForm.coefficients) {
    if (!std::isfinite(c)) return false;
  }
  return std::isfinite(squares);
}

bool isFree(const mp_par* thePars, int k) { return thePars == nullptr || thePars[k].fixed == 0; }
bool lowerInForce(const mp_par* thePars, int k) { return thePars != nullptr && thePars[k].limited[0] != 0; }
bool upperInForce(const mp_par* thePars, int k) { return thePars != nullptr && thePars[k].limited[1] != 0; }

}  // namespace

bool periodicalDataStart(const double* theDates, const double* theValues, std::size_t theCount, const mp_par* thePars,
                         const double* theFixedValues, double* theStart) {
  constexpr int kAmplitude = 2;
  constexpr int kPhase = 3;
  constexpr int kPeriod = 4;
  const std::size_t m = theCount;
  if (m < static_cast<std::size_t>(kPeriodicalLinearTerms)) return false;
  double first = theDates[0];
  double last = theDates[0];
  for (std::size_t i = 1; i < m; ++i) {
    first = std::min(first, theDates[i]);
    last = std::max(last, theDates[i]);
  }
  const double span = last - first;
  if (!(span > 0.0) || !std::isfinite(span)) return false;
  const double centre = 0.5 * (first + last);
  const double scale = 0.5 * span;
  double mean = 0.0;
  for (std::size_t i = 0; i < m; ++i) mean += theValues[i];
  mean /= static_cast<double>(m);

  const double twoPi = 2.0 * std::acos(-1.0);
  double bestPeriod = 0.0;
  LinearForm best;
  bool found = false;
  // The sum of squares of the linear form at a period (infinite where it
  // cannot be solved); the lowest so far is kept, the first on a tie.
  auto tryPeriod = [&](double thePeriod) {
    const double inf = std::numeric_limits<double>::infinity();
    if (!(thePeriod > 0.0) || !std::isfinite(thePeriod)) return inf;
    LinearForm form;
    if (!solveLinearForm(theDates, theValues, m, mean, centre, scale, twoPi / thePeriod, form)) return inf;
    if (!found || form.residualSquares < best.residualSquares) {
      best = form;
      bestPeriod = thePeriod;
      found = true;
    }
    return form.residualSquares;
  };

  const double lowPeriod = thePars != nullptr ? thePars[kPeriod].limits[0] : 0.0;
  const double highPeriod = thePars != nullptr ? thePars[kPeriod].limits[1] : 0.0;
  if (isFree(thePars, kPeriod) && lowerInForce(thePars, kPeriod) && upperInForce(thePars, kPeriod) &&
      std::isfinite(lowPeriod) && std::isfinite(highPeriod) && highPeriod > lowPeriod && highPeriod > 0.0) {
    // Even steps in frequency move the phase at the end of the series evenly.
    // A range reaching down to 0 starts at twice the mean sample spacing:
    // shorter periods alias onto longer ones.
    const double low = lowPeriod > 0.0 ? lowPeriod : std::min(2.0 * span / static_cast<double>(m - 1), highPeriod);
    const double lowFrequency = 1.0 / highPeriod;
    const double highFrequency = 1.0 / low;
    const double cycles = (highFrequency - lowFrequency) * span;
    int count = static_cast<int>(std::min(std::ceil(cycles / kPhaseDriftBetweenCandidates),
                                          static_cast<double>(kMaxPeriodCandidates - 1))) + 1;
    if (!(count >= 2)) count = 2;
    std::array<double, kMaxPeriodCandidates> frequency{};
    std::array<double, kMaxPeriodCandidates> squares{};
    int bestIndex = 0;
    for (int k = 0; k < count; ++k) {
      const double f = k == count - 1 ? highFrequency : lowFrequency + (highFrequency - lowFrequency) * k / (count - 1);
      frequency[static_cast<std::size_t>(k)] = f;
      squares[static_cast<std::size_t>(k)] = tryPeriod(k == 0 ? highPeriod : k == count - 1 ? low : 1.0 / f);
      if (squares[static_cast<std::size_t>(k)] < squares[static_cast<std::size_t>(bestIndex)]) bestIndex = k;
    }
    // The phase is counted from day 0, decades before the samples: a period
    // off by a fraction of a day moves the best phase by days. So the best
    // candidate is refined between its neighbours (parabolic steps in
    // frequency, kept inside the bracket) until the bracket is narrow, and
    // the fit starts close enough to the period that its phase stays inside
    // its limits. A parabola's vertex next to the best point says nothing of
    // how far the optimum may still lie: only the bracket bounds that.
    if (found) {
      const int left = std::max(bestIndex - 1, 0);
      const int right = std::min(bestIndex + 1, count - 1);
      double x1 = frequency[static_cast<std::size_t>(left)];
      double x3 = frequency[static_cast<std::size_t>(right)];
      double s1 = squares[static_cast<std::size_t>(left)];
      double s3 = squares[static_cast<std::size_t>(right)];
      double x2 = frequency[static_cast<std::size_t>(bestIndex)];
      double s2 = squares[static_cast<std::size_t>(bestIndex)];
      if (left == bestIndex || right == bestIndex) {
        // At an end of the range: the middle of the bracket is the third point.
        x2 = 0.5 * (x1 + x3);
        s2 = tryPeriod(1.0 / x2);
      }
      const double precision = kPhasePrecisionOverSpan / span;
      // The least distance of a new point from the best one: a point closer
      // still would narrow the bracket by next to nothing.
      const double nearest = 0.25 * precision;
      for (int step = 0; step < kPeriodRefinementSteps; ++step) {
        if (x3 - x1 <= precision) break;
        // Not yet bracketed (the best lies towards an end of the range):
        // halve the side towards that end.
        if (s2 > s1) {
          x3 = x2;
          s3 = s2;
          x2 = 0.5 * (x1 + x2);
          s2 = tryPeriod(1.0 / x2);
          continue;
        }
        if (s2 > s3) {
          x1 = x2;
          s1 = s2;
          x2 = 0.5 * (x2 + x3);
          s2 = tryPeriod(1.0 / x2);
          continue;
        }
        const double p = (x2 - x1) * (s2 - s3);
        const double q = (x2 - x3) * (s2 - s1);
        const double denominator = 2.0 * (p - q);
        double u = denominator != 0.0 ? x2 - ((x2 - x1) * p - (x2 - x3) * q) / denominator : x2;
        // A vertex outside the bracket gives way to the middle of the larger side.
        if (!(u > x1 && u < x3)) u = (x2 - x1 > x3 - x2) ? 0.5 * (x1 + x2) : 0.5 * (x2 + x3);
        // A vertex next to the best point: the least step from it, towards
        // the vertex where that side has room, else the other way (the
        // bracket, wider than four such steps, has room on one side).
        if (std::fabs(u - x2) < nearest) {
          const bool right = u > x2 ? x3 - x2 > nearest : !(x2 - x1 > nearest);
          u = right ? x2 + nearest : x2 - nearest;
        }
        const double su = tryPeriod(1.0 / u);
        if (su < s2) {
          if (u < x2) {
            x3 = x2;
            s3 = s2;
          } else {
            x1 = x2;
            s1 = s2;
          }
          x2 = u;
          s2 = su;
        } else if (u < x2) {
          x1 = u;
          s1 = su;
        } else {
          x3 = u;
          s3 = su;
        }
      }
    }
  } else {
    tryPeriod(theFixedValues[kPeriod]);
  }
  if (!found) return false;

  // b*sin(w*d) + c*cos(w*d) = R*sin(w*d + theta) = R*sin(w*(t - phase)) with
  // phase = centre - theta/w; the same curve is -R with phase + P/2.
  const double period = bestPeriod;
  const double b = best.coefficients[2];
  const double c = best.coefficients[3];
  const double amplitude = std::hypot(b, c);
  const double phase = centre - std::atan2(c, b) / twoPi * period;

  const bool phaseLower = lowerInForce(thePars, kPhase);
  const bool phaseUpper = upperInForce(thePars, kPhase);
  const double phaseLow = phaseLower ? thePars[kPhase].limits[0] : 0.0;
  const double phaseHigh = phaseUpper ? thePars[kPhase].limits[1] : 0.0;
  // The middle of the phase range; one period wide past a single limit.
  double middle = 0.0;
  if (phaseLower && phaseUpper) {
    middle = 0.5 * (phaseLow + phaseHigh);
  } else if (phaseLower) {
    middle = phaseLow + 0.5 * period;
  } else if (phaseUpper) {
    middle = phaseHigh - 0.5 * period;
  }
  auto amplitudeFits = [&](double theAmplitude) {
    if (!isFree(thePars, kAmplitude)) {
      const double fixed = theFixedValues[kAmplitude];
      return fixed == 0.0 || (fixed > 0.0) == (theAmplitude >= 0.0);
    }
    return (!lowerInForce(thePars, kAmplitude) || theAmplitude >= thePars[kAmplitude].limits[0]) &&
           (!upperInForce(thePars, kAmplitude) || theAmplitude <= thePars[kAmplitude].limits[1]);
  };
  double chosenAmplitude = amplitude;
  double chosenPhase = phase;
  bool chosenFits = false;
  double chosenRoom = 0.0;
  bool chosen = false;
  for (int form = 0; form < 2; ++form) {
    const double a = form == 0 ? amplitude : -amplitude;
    const double base = form == 0 ? phase : phase + 0.5 * period;
    // The whole-period shift that brings the phase nearest the middle.
    const double f = base + std::round((middle - base) / period) * period;
    double room = std::numeric_limits<double>::infinity();
    if (phaseLower) room = std::min(room, f - phaseLow);
    if (phaseUpper) room = std::min(room, phaseHigh - f);
    const bool fits = amplitudeFits(a);
    if (!chosen || (fits && !chosenFits) || (fits == chosenFits && room > chosenRoom)) {
      chosenAmplitude = a;
      chosenPhase = f;
      chosenFits = fits;
      chosenRoom = room;
      chosen = true;
    }
  }

  // Back from centred, scaled time: a0 + a1*u = p0 + (t*p1)/365.
  double start[ModelPeriodical::kNParams];
  start[0] = best.coefficients[0] - best.coefficients[1] * centre / scale;
  start[1] = best.coefficients[1] * 365.0 / scale;
  start[kAmplitude] = chosenAmplitude;
  start[kPhase] = chosenPhase;
  start[kPeriod] = period;
  for (int k = 0; k < ModelPeriodical::kNParams; ++k) {
    if (!isFree(thePars, k)) {
      start[k] = theFixedValues[k];
      continue;
    }
    if (lowerInForce(thePars, k) && start[k] < thePars[k].limits[0]) start[k] = thePars[k].limits[0];
    if (upperInForce(thePars, k) && start[k] > thePars[k].limits[1]) start[k] = thePars[k].limits[1];
    if (!std::isfinite(start[k])) return false;
  }
  std::copy_n(start, ModelPeriodical::kNParams, theStart);
  return true;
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
  a.dates = a.x + n;
  a.values = a.dates + m;
  double* externalDates = a.values + m;
  double* externalValues = externalDates + k;
  a.sines = theWithSines ? externalValues + k : nullptr;
  a.m = m;

  for (std::size_t i = 0; i < n; ++i) a.x[i] = i < mStartValues.size() ? mStartValues[i] : 1.0;
  for (std::size_t i = 0; i < m; ++i) {
    a.values[i] = static_cast<double>(mValues[i]);
    a.dates[i] = static_cast<double>(mDates[i]);
  }
  for (std::size_t i = 0; i < k; ++i) {
    externalDates[i] = static_cast<double>(mExternalDates[i]);
    externalValues[i] = static_cast<double>(mExternalValues[i]);
  }

  int callCounter = 0;
  ModelFitData data;
  data.dates = a.dates;
  data.values = a.values;
  if (theWithExternal) {
    data.externalDates = externalDates;
    data.externalValues = externalValues;
    data.externalCount = static_cast<int>(k);
    data.externalDatesSorted = std::is_sorted(externalDates, externalDates + k);
  }
  data.callCounter = &callCounter;
  data.callLimit = kModelCallLimit;
  data.sines = a.sines;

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

  for (std::size_t i = 0; i < n; ++i) mCoefficients.push_back(static_cast<float>(a.x[i]));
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
int ModelPeriodical::fit() {
  const int first = fitWith(&residualPeriodical, kNParams, false, true);
  const FitArrays a = mFitArrays;
  if (a.m < static_cast<std::size_t>(kPeriodicalLinearTerms)) return first;
  // a.x holds what the first fit returned; its fixed values are the ones it
  // held, and the second fit holds the same.
  double start[kNParams];
  if (!periodicalDataStart(a.dates, a.values, a.m, a.pars, a.x, start)) return first;

  if (mSecondResiduals.size() < a.m) mSecondResiduals.resize(a.m);
  mp_result result{};
  result.resid = mSecondResiduals.data();
  int callCounter = 0;
  ModelFitData data;
  data.dates = a.dates;
  data.values = a.values;
  data.callCounter = &callCounter;
  data.callLimit = kModelCallLimit;
  data.sines = a.sines;
  mp_config config = fitterConfig();
  const int second = mpfit(&residualPeriodical, static_cast<int>(a.m), kNParams, start, a.pars, &config, &data,
                           &result, &mFitterWorkspace);
  if (second <= 0) return first;
  // Two fits that end at one optimum differ in their sums by up to the
  // fitter's relative tolerance on the sum (ftol): such sums are a tie, and
  // the first fit stays.
  if (first > 0 &&
      !(sumOfSquares(mSecondResiduals.data(), a.m) < sumOfSquares(mResiduals.data(), a.m) * (1.0 - mFTol))) {
    return first;
  }
  std::copy_n(mSecondResiduals.data(), a.m, mResiduals.data());
  mFitResult = result;
  mFitResult.resid = mResiduals.data();
  const std::size_t base = mCoefficients.size() - static_cast<std::size_t>(kNParams);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kNParams); ++i) {
    mCoefficients[base + i] = static_cast<float>(start[i]);
  }
  return second;
}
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
