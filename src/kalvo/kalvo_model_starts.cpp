// The starts the periodical and the phenomenological models take from a
// pixel's samples for their second fit (see kalvo_models.h). Each fixes the
// one parameter the model is not linear in (the period; the shift of the
// external series), solves the linear form of the other terms in closed
// form at candidates of that parameter, and keeps the best candidate.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kalvo/kalvo_model_numerics.h"
#include "kalvo/kalvo_models.h"

namespace NORV_KALVO {

using numerics::firstBracket;
using numerics::firstBracketSorted;
using numerics::kMaxNormalTerms;
using numerics::solveNormalEquations;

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
  static_assert(kTerms <= kMaxNormalTerms);
  double g[kMaxNormalTerms][kMaxNormalTerms] = {};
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
  double squares = 0.0;
  if (!solveNormalEquations(kTerms, g, h, yy, kRankTolerance, theForm.coefficients, squares)) return false;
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

// A start of theCount values made from theCandidate: a fixed parameter takes
// its value from theFixedValues, a free one is clamped into its limits
// (lower first). False, with theStart untouched, when a value is not finite.
bool startWithinLimits(const double* theCandidate, int theCount, const mp_par* thePars, const double* theFixedValues,
                       double* theStart) {
  double start[ModelPeriodical::kNParams];  // the most parameters of any model
  for (int k = 0; k < theCount; ++k) {
    start[k] = theCandidate[k];
    if (!isFree(thePars, k)) {
      start[k] = theFixedValues[k];
      continue;
    }
    if (lowerInForce(thePars, k) && start[k] < thePars[k].limits[0]) start[k] = thePars[k].limits[0];
    if (upperInForce(thePars, k) && start[k] > thePars[k].limits[1]) start[k] = thePars[k].limits[1];
    if (!std::isfinite(start[k])) return false;
  }
  std::copy_n(start, theCount, theStart);
  return true;
}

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
  return startWithinLimits(start, ModelPeriodical::kNParams, thePars, theFixedValues, theStart);
}

// ---------------------------------------------------------------------------
// Start of the phenomenological fit from its samples

namespace {

// The sums of E, d*E, E*E and v*E over the samples at whole days r, and of
// E at day r times E at day r + 1, for the days r of the whole groups of
// four from day 0 that lie below theSegments (theTable + theOffsets[i] + r
// is E of sample i at day r, read up to day theSegments); the first day not
// summed is returned. Each day's
// sums add the samples in order, whatever the grouping, so the sums are
// the same to the bit as a plain loop's. Four days at a time, each sum in
// one vector of four doubles while the samples pass: one register with
// AVX2, two with SSE2 (a clone of the function for each, chosen at load
// time).
using DoubleQuad = double __attribute__((vector_size(4 * sizeof(double))));
struct DaySumArrays {
  double* e;
  double* de;
  double* ee;
  double* ve;
  double* ab;
};
__attribute__((target_clones("avx2", "default"))) std::size_t sumDayGroups(
    const double* theTable, const std::int64_t* theOffsets, const double* theD, const double* theV, std::size_t m,
    std::size_t theSegments, const DaySumArrays& theSums) {
  std::size_t r0 = 0;
  for (; r0 + 4 <= theSegments; r0 += 4) {
    DoubleQuad e{}, de{}, ee{}, ve{}, ab{};
    for (std::size_t i = 0; i < m; ++i) {
      const double* row = theTable + theOffsets[i] + r0;
      DoubleQuad a;
      DoubleQuad b;
      std::memcpy(&a, row, sizeof a);
      std::memcpy(&b, row + 1, sizeof b);
      const double d = theD[i];
      const double v = theV[i];
      const DoubleQuad dd = {d, d, d, d};
      const DoubleQuad vv = {v, v, v, v};
      e += a;
      de += dd * a;
      ee += a * a;
      ve += vv * a;
      ab += a * b;
    }
    std::memcpy(theSums.e + r0, &e, sizeof e);
    std::memcpy(theSums.de + r0, &de, sizeof de);
    std::memcpy(theSums.ee + r0, &ee, sizeof ee);
    std::memcpy(theSums.ve + r0, &ve, sizeof ve);
    std::memcpy(theSums.ab + r0, &ab, sizeof ab);
  }
  return r0;
}

// a0, a1, a2: the coefficients of the linear form; a3 is the shift.
constexpr int kLinearTerms = kPhenomenologicalLinearTerms;
// Within a segment, the form and one more term: c = a2*lambda.
constexpr int kSegmentTerms = kLinearTerms + 1;
constexpr int kShift = 3;
// The external series is tabulated at whole days over at most this many
// days (samples and shifts spanning more are scanned, see scanShifts).
constexpr std::int64_t kMaxShiftTable = std::int64_t{1} << 16;

// The form at a shift is solved in a frame whose columns are of one size
// and nearly independent: with d = (t - tc)/365, v = y - valueMean and
// e = E - externalMean,
//   a0 + a1*t/365 + a2*E = valueMean + b0 + b1*d + b2*e,
//   b0 = a0 + a1*tc/365 + a2*externalMean - valueMean, b1 = a1, b2 = a2.
// Within a segment of shifts s0 + lambda (0 <= lambda <= 1) over which
// every sample's E is linear, e = A + lambda*D, and the model is
// valueMean + b0 + b1*d + b2*A + c*D with c = a2*lambda.
struct ShiftFrame {
  double timeCentre = 0.0;  // tc/365
  double valueMean = 0.0;
  double externalMean = 0.0;
};

// Sums over the samples inside the series at one shift: of 1, d, d*d, v,
// d*v, v*v, e, d*e, e*e and v*e.
struct ShiftSums {
  double n = 0.0, d = 0.0, dd = 0.0, v = 0.0, dv = 0.0, vv = 0.0;
  double e = 0.0, de = 0.0, ee = 0.0, ve = 0.0;

  // Adds a sample's terms without e, and then those with e.
  void addSample(double theD, double theV) {
    n += 1.0;
    d += theD;
    dd += theD * theD;
    v += theV;
    dv += theD * theV;
    vv += theV * theV;
  }
  void addExternal(double theD, double theV, double theE) {
    e += theE;
    de += theD * theE;
    ee += theE * theE;
    ve += theV * theE;
  }
};

// A segment: the sums at its start (e = A there) and those of D: of D,
// d*D, v*D, A*D and D*D.
struct SegmentSums {
  ShiftSums start;
  double e = 0.0, de = 0.0, ve = 0.0, ae = 0.0, ee = 0.0;

  // The sums at lambda (e = A + lambda*D).
  ShiftSums at(double lambda) const {
    ShiftSums s = start;
    s.e = start.e + lambda * e;
    s.de = start.de + lambda * de;
    s.ve = start.ve + lambda * ve;
    s.ee = start.ee + lambda * (2.0 * ae + lambda * ee);
    return s;
  }
};

// A least-squares problem in the frame: the products of its columns (1, d,
// e, and D in a segment) with each other and with v, and v.v.
struct FrameProblem {
  int terms = kLinearTerms;
  double gram[kMaxNormalTerms][kMaxNormalTerms] = {};
  double rhs[kMaxNormalTerms] = {};
  double vv = 0.0;
};

FrameProblem problemOf(const ShiftSums& s) {
  FrameProblem p;
  const double gram[kLinearTerms][kLinearTerms] = {{s.n, s.d, s.e}, {s.d, s.dd, s.de}, {s.e, s.de, s.ee}};
  for (int r = 0; r < kLinearTerms; ++r) std::copy_n(gram[r], kLinearTerms, p.gram[r]);
  p.rhs[0] = s.v;
  p.rhs[1] = s.dv;
  p.rhs[2] = s.ve;
  p.vv = s.vv;
  return p;
}

FrameProblem problemOf(const SegmentSums& s) {
  FrameProblem p = problemOf(s.start);
  p.terms = kSegmentTerms;
  const double column[kSegmentTerms] = {s.e, s.de, s.ae, s.ee};
  for (int r = 0; r < kSegmentTerms; ++r) p.gram[3][r] = p.gram[r][3] = column[r];
  p.rhs[3] = s.ve;
  return p;
}

// The constraints of a0, a1 and a2: fixed at a value, or limits in force.
struct LinearLimits {
  bool fixed[kLinearTerms] = {};
  double value[kLinearTerms] = {};
  bool lower[kLinearTerms] = {};
  bool upper[kLinearTerms] = {};
  double low[kLinearTerms] = {};
  double high[kLinearTerms] = {};
};

// What a face of the limits does with a coefficient (c is always free).
enum class Hold { kFree, kLower, kUpper, kFixed };

struct LinearSolution {
  double a[kSegmentTerms] = {};        // a0, a1, a2 (and c in a segment)
  double squares = 0.0;
  double gradient[kLinearTerms] = {};  // of the sum of squares, by coefficient
};

double heldValue(const LinearLimits& theLimits, Hold theHold, int k) {
  switch (theHold) {
    case Hold::kLower:
      return theLimits.low[k];
    case Hold::kUpper:
      return theLimits.high[k];
    case Hold::kFixed:
      return theLimits.value[k];
    case Hold::kFree:
      break;
  }
  return 0.0;
}

// Least squares of theProblem with the coefficients that theHolds does not
// leave free held at their values. False when the free coefficients'
// columns are dependent or a result is not finite.
bool solveFace(const FrameProblem& theProblem, const ShiftFrame& f, const LinearLimits& theLimits,
               const Hold* theHolds, LinearSolution& theSolution) {
  const int terms = theProblem.terms;
  const auto& gram = theProblem.gram;
  const double* rhs = theProblem.rhs;
  // b0's share of each coefficient.
  const double intercept[kSegmentTerms] = {1.0, f.timeCentre, f.externalMean, 0.0};
  const bool interceptFree = theHolds[0] == Hold::kFree;
  // The frame coefficients of the held terms, and the frame column of each
  // free coefficient (b0 stands for a0 when a0 is free).
  double held[kSegmentTerms] = {};
  double offset[kSegmentTerms] = {};
  double columns[kSegmentTerms][kSegmentTerms] = {};
  int count = 0;
  if (!interceptFree) {
    held[0] = heldValue(theLimits, theHolds[0], 0);
    offset[0] = held[0] - f.valueMean;
  }
  for (int k = 0; k < terms; ++k) {
    if (theHolds[k] == Hold::kFree) {
      columns[count][k] = 1.0;
      if (!interceptFree) columns[count][0] = intercept[k];
      ++count;
    } else if (k > 0) {
      held[k] = heldValue(theLimits, theHolds[k], k);
      offset[k] = held[k];
      if (!interceptFree) offset[0] += intercept[k] * held[k];
    }
  }
  double gramOffset[kSegmentTerms] = {};
  double yy = theProblem.vv;
  for (int r = 0; r < terms; ++r) {
    gramOffset[r] = 0.0;
    for (int c = 0; c < terms; ++c) gramOffset[r] += gram[r][c] * offset[c];
  }
  for (int r = 0; r < terms; ++r) yy += offset[r] * (gramOffset[r] - 2.0 * rhs[r]);
  double g[kMaxNormalTerms][kMaxNormalTerms] = {};
  double h[kMaxNormalTerms] = {};
  for (int r = 0; r < count; ++r) {
    double gramColumn[kSegmentTerms];
    for (int c = 0; c < terms; ++c) {
      gramColumn[c] = 0.0;
      for (int q = 0; q < terms; ++q) gramColumn[c] += gram[c][q] * columns[r][q];
      h[r] += columns[r][c] * (rhs[c] - gramOffset[c]);
    }
    for (int q = r; q < count; ++q) {
      for (int c = 0; c < terms; ++c) g[q][r] += columns[q][c] * gramColumn[c];
    }
  }
  double x[kMaxNormalTerms] = {};
  double squares = yy;
  if (count > 0 && !solveNormalEquations(count, g, h, yy, kRankTolerance, x, squares)) return false;
  double b[kSegmentTerms] = {};
  for (int c = 0; c < terms; ++c) {
    b[c] = offset[c];
    for (int r = 0; r < count; ++r) b[c] += x[r] * columns[r][c];
  }
  LinearSolution& out = theSolution;
  for (int k = 1; k < terms; ++k) out.a[k] = b[k];
  out.a[0] = interceptFree ? b[0] - f.timeCentre * b[1] - f.externalMean * b[2] + f.valueMean : held[0];
  out.squares = std::max(squares, 0.0);
  // The sum of squares falls along a coefficient as far as its column
  // meets the residuals.
  double meet[kSegmentTerms] = {};
  for (int r = 0; r < terms; ++r) {
    meet[r] = rhs[r];
    for (int c = 0; c < terms; ++c) meet[r] -= gram[r][c] * b[c];
  }
  for (int k = 0; k < kLinearTerms; ++k) out.gradient[k] = -2.0 * (k == 0 ? meet[0] : intercept[k] * meet[0] + meet[k]);
  for (int k = 0; k < terms; ++k) {
    if (!std::isfinite(out.a[k])) return false;
  }
  return std::isfinite(out.squares);
}

// The holds that leave every coefficient free that is not fixed.
void freeHolds(const LinearLimits& theLimits, Hold* theHolds) {
  for (int k = 0; k < kLinearTerms; ++k) theHolds[k] = theLimits.fixed[k] ? Hold::kFixed : Hold::kFree;
  theHolds[kLinearTerms] = Hold::kFree;
}

// Least squares of the form at one shift within the limits of its
// coefficients: the lowest of the faces whose solution lies within the
// limits; the search ends at one where no held coefficient would lower the
// sum by leaving its limit (the problem is convex: that face holds the
// optimum). False when the coefficients that are not fixed cannot be
// solved for, or no face lies within the limits.
bool solveWithinLimits(const ShiftSums& theSums, const ShiftFrame& theFrame, const LinearLimits& theLimits,
                       LinearSolution& theSolution) {
  const FrameProblem problem = problemOf(theSums);
  Hold options[kLinearTerms][3];
  int counts[kLinearTerms];
  for (int k = 0; k < kLinearTerms; ++k) {
    int n = 0;
    if (theLimits.fixed[k]) {
      options[k][n++] = Hold::kFixed;
    } else {
      options[k][n++] = Hold::kFree;
      if (theLimits.lower[k]) options[k][n++] = Hold::kLower;
      if (theLimits.upper[k]) options[k][n++] = Hold::kUpper;
    }
    counts[k] = n;
  }
  bool found = false;
  bool first = true;
  for (int i0 = 0; i0 < counts[0]; ++i0) {
    for (int i1 = 0; i1 < counts[1]; ++i1) {
      for (int i2 = 0; i2 < counts[2]; ++i2) {
        const Hold holds[kLinearTerms] = {options[0][i0], options[1][i1], options[2][i2]};
        LinearSolution trial;
        const bool solved = solveFace(problem, theFrame, theLimits, holds, trial);
        // The first face leaves every coefficient free that is not fixed.
        if (first && !solved) return false;
        first = false;
        if (!solved) continue;
        bool inside = true;
        bool optimal = true;
        for (int k = 0; k < kLinearTerms; ++k) {
          if (holds[k] == Hold::kFree) {
            if (theLimits.lower[k] && trial.a[k] < theLimits.low[k]) inside = false;
            if (theLimits.upper[k] && trial.a[k] > theLimits.high[k]) inside = false;
          }
          if (holds[k] == Hold::kLower && trial.gradient[k] < 0.0) optimal = false;
          if (holds[k] == Hold::kUpper && trial.gradient[k] > 0.0) optimal = false;
        }
        if (!inside) continue;
        if (!found || trial.squares < theSolution.squares) theSolution = trial;
        found = true;
        if (optimal) return true;
      }
    }
  }
  return found;
}

// The least squares of 1 and d over all samples, kept for the segments'
// lower bounds: the inverse (w00, w01, w11) of their 2 x 2 products, the
// coefficients (beta0, beta1) of v on them and the part of v.v they leave.
struct TimeProjection {
  bool valid = false;
  double w00 = 0.0, w01 = 0.0, w11 = 0.0;
  double beta0 = 0.0, beta1 = 0.0;
  double vv = 0.0;

  explicit TimeProjection(const ShiftSums& s) {
    const double det = s.n * s.dd - s.d * s.d;
    if (!(det > kRankTolerance * kRankTolerance * s.n * s.dd)) return;
    w00 = s.dd / det;
    w01 = -s.d / det;
    w11 = s.n / det;
    beta0 = w00 * s.v + w01 * s.dv;
    beta1 = w01 * s.v + w11 * s.dv;
    vv = s.vv - (s.v * beta0 + s.dv * beta1);
    valid = true;
  }
  // The product, after the projection, of two columns x and y given by their
  // product and their sums with 1 and d.
  double product(double xy, double x1, double xd, double y1, double yd) const {
    return xy - (w00 * x1 * y1 + w01 * (x1 * yd + xd * y1) + w11 * xd * yd);
  }
};

// The lowest sum of squares of a segment's form over lambda from theFrom to
// theTo, with no limits on a0, a1 and a2 (a lower bound of the sum at every
// shift of that part, within any limits), and the lambda = c/a2 of its
// optimum over every lambda (NaN when there is none). Along the segment's
// line the sum has one minimum, at that lambda, and one maximum, so over
// the part its lowest value lies at that lambda when the part holds it,
// else at an end.

// With a0, a1 and a2 free, 1 and d projected out first: the sum at lambda is
// v.v - (v.w)^2/(w.w) with w = A + lambda*D, all after the projection.
bool freeSegment(const TimeProjection& p, const SegmentSums& s, double theFrom, double theTo, double& theBound,
                 double& theLambda) {
  const ShiftSums& a = s.start;
  const double aa = p.product(a.ee, a.e, a.de, a.e, a.de);
  const double ad = p.product(s.ae, a.e, a.de, s.e, s.de);
  const double dd = p.product(s.ee, s.e, s.de, s.e, s.de);
  const double va = a.ve - (a.e * p.beta0 + a.de * p.beta1);
  const double vd = s.ve - (s.e * p.beta0 + s.de * p.beta1);
  auto squaresAt = [&](double lambda) {
    const double ww = aa + lambda * (2.0 * ad + lambda * dd);
    const double vw = va + lambda * vd;
    return ww > 0.0 ? std::max(p.vv - vw * vw / ww, 0.0) : p.vv;
  };
  theLambda = std::numeric_limits<double>::quiet_NaN();
  // (a2, c) solve [aa ad; ad dd] (a2, c) = (va, vd); lambda = c/a2.
  if (aa > 0.0 && dd > 0.0 && aa * dd - ad * ad > kRankTolerance * kRankTolerance * aa * dd) {
    theLambda = (aa * vd - ad * va) / (dd * va - ad * vd);
  }
  theBound = theLambda > theFrom && theLambda < theTo ? squaresAt(theLambda)
                                                       : std::min(squaresAt(theFrom), squaresAt(theTo));
  return std::isfinite(theBound);
}

// The same with some of a0, a1 and a2 fixed.
bool heldSegment(const SegmentSums& s, const ShiftFrame& theFrame, const LinearLimits& theLimits, double theFrom,
                 double theTo, double& theBound, double& theLambda) {
  Hold holds[kSegmentTerms];
  freeHolds(theLimits, holds);
  LinearSolution solution;
  theLambda = std::numeric_limits<double>::quiet_NaN();
  if (solveFace(problemOf(s), theFrame, theLimits, holds, solution)) theLambda = solution.a[3] / solution.a[2];
  if (theLambda > theFrom && theLambda < theTo) {
    theBound = solution.squares;
    return true;
  }
  theBound = std::numeric_limits<double>::infinity();
  for (double lambda : {theFrom, theTo}) {
    if (!solveFace(problemOf(s.at(lambda)), theFrame, theLimits, holds, solution)) return false;
    theBound = std::min(theBound, solution.squares);
  }
  return true;
}

// The search for the shift whose form within the limits has the lowest sum
// of squares (see phenomenologicalDataStart).
class ShiftSearch {
 public:
  ShiftSearch(const int* theDates, const double* theValues, std::size_t theCount, const int* theExternalDates,
              const double* theExternalValues, std::size_t theExternalCount, ShiftSearchStorage& theStorage)
      : t(theDates), y(theValues), m(theCount), s(theExternalDates), e(theExternalValues), k(theExternalCount),
        mStorage(theStorage) {}

  // The limits, the frame and the range of shifts; false when no shift can
  // count.
  bool prepare(const mp_par* thePars, const double* theFixedValues);
  void run();

  bool mFound = false;
  LinearSolution mBest;
  double mBestShift = 0.0;

 private:
  ShiftSums sumsAt(double theShift) const;
  void tryShift(double theShift, const ShiftSums& theSums);
  void scanShifts();
  void searchSegments();

  const int* t;
  const double* y;
  std::size_t m;
  const int* s;
  const double* e;
  std::size_t k;
  ShiftSearchStorage& mStorage;

  LinearLimits mLimits;
  bool mAnyFixed = false;
  ShiftFrame mFrame;
  ShiftSums mAll;  // the sums that do not depend on the shift, over every sample
  const double* mD = nullptr;  // d and v of every sample (in mStorage)
  const double* mV = nullptr;
  int mFirstDate = 0;
  int mLastDate = 0;
  bool mSorted = false;
  bool mRising = false;
  bool mDaily = false;
  double mLow = 0.0;
  double mHigh = 0.0;
};

bool ShiftSearch::prepare(const mp_par* thePars, const double* theFixedValues) {
  for (int c = 0; c < kLinearTerms; ++c) {
    mLimits.fixed[c] = !isFree(thePars, c);
    mLimits.value[c] = theFixedValues[c];
    mLimits.lower[c] = lowerInForce(thePars, c) && std::isfinite(thePars[c].limits[0]);
    mLimits.upper[c] = upperInForce(thePars, c) && std::isfinite(thePars[c].limits[1]);
    if (mLimits.lower[c]) mLimits.low[c] = thePars[c].limits[0];
    if (mLimits.upper[c]) mLimits.high[c] = thePars[c].limits[1];
    mAnyFixed = mAnyFixed || mLimits.fixed[c];
    // No value lies within such limits: the fits fail as well.
    if (!mLimits.fixed[c] && mLimits.lower[c] && mLimits.upper[c] && !(mLimits.low[c] <= mLimits.high[c])) {
      return false;
    }
  }

  // The samples' frame and the sums that do not depend on the shift.
  mFirstDate = *std::min_element(t, t + m);
  mLastDate = *std::max_element(t, t + m);
  double dateSum = 0.0;
  double valueSum = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    dateSum += t[i];
    valueSum += y[i];
  }
  const double timeCentre = dateSum / static_cast<double>(m);
  mFrame.timeCentre = timeCentre / 365.0;
  mFrame.valueMean = valueSum / static_cast<double>(m);
  std::vector<double>& values = mStorage.values;
  if (values.size() < 2 * m) values.resize(2 * m);
  for (std::size_t i = 0; i < m; ++i) {
    const double d = (t[i] - timeCentre) / 365.0;
    const double v = y[i] - mFrame.valueMean;
    values[i] = d;
    values[m + i] = v;
    mAll.addSample(d, v);
  }

  // The external series: whether its dates rise throughout (then whether
  // by one day each), or at least never decrease (the residual function
  // then finds pairs by bisection, with the same result), and its first and
  // last date. It is centred on its middle value (any of its values keeps
  // the columns of one size).
  int falls = 0;
  // GCC vectorises this reduction only when asked to; clang does so by
  // itself (and warns where an instrumented build cannot honour the request).
#if defined(__GNUC__) && !defined(__clang__)
#pragma omp simd reduction(| : falls)
#endif
  for (std::size_t j = 1; j < k; ++j) falls |= s[j] <= s[j - 1] ? 1 : 0;
  mRising = falls == 0;
  mSorted = mRising || std::is_sorted(s, s + k);
  const int earliest = mRising ? s[0] : *std::min_element(s, s + k);
  const int latest = mRising ? s[k - 1] : *std::max_element(s, s + k);
  mDaily = mRising && static_cast<std::int64_t>(latest) - earliest == static_cast<std::int64_t>(k) - 1;
  mFrame.externalMean = std::isfinite(e[k / 2]) ? e[k / 2] : 0.0;

  // The range of shifts. Every sample meets the series for shifts from
  // lastDate - latest to firstDate - earliest; none does below
  // firstDate - latest or above lastDate - earliest.
  const double wholeLow = static_cast<double>(mLastDate) - latest;
  const double wholeHigh = static_cast<double>(mFirstDate) - earliest;
  if (!isFree(thePars, kShift)) {
    mLow = mHigh = theFixedValues[kShift];
  } else {
    const bool lowSet = lowerInForce(thePars, kShift) && std::isfinite(thePars[kShift].limits[0]);
    const bool highSet = upperInForce(thePars, kShift) && std::isfinite(thePars[kShift].limits[1]);
    mLow = lowSet ? thePars[kShift].limits[0] : 0.0;
    mHigh = highSet ? thePars[kShift].limits[1] : 0.0;
    if (!lowSet && !highSet) {
      mLow = std::min(wholeLow, wholeHigh);
      mHigh = std::max(wholeLow, wholeHigh);
    } else if (!lowSet) {
      mLow = std::min(wholeLow, mHigh);
    } else if (!highSet) {
      mHigh = std::max(wholeHigh, mLow);
    }
  }
  mLow = std::max(mLow, static_cast<double>(mFirstDate) - latest);
  mHigh = std::min(mHigh, static_cast<double>(mLastDate) - earliest);
  return mLow <= mHigh;
}

// The sums at a shift, sample by sample, as the residual function
// interpolates the series.
ShiftSums ShiftSearch::sumsAt(double theShift) const {
  const int pairs = static_cast<int>(k);
  ShiftSums sums;
  for (std::size_t i = 0; i < m; ++i) {
    const double x = t[i] - theShift;
    const int j = mSorted ? firstBracketSorted(s, pairs, x) : firstBracket(s, pairs, x);
    if (j >= pairs - 1) continue;
    const double length = static_cast<double>(s[j + 1]) - s[j];
    if (length == 0.0) continue;
    const double ext = (e[j + 1] - e[j]) / length * (x - s[j]) + e[j] - mFrame.externalMean;
    sums.addSample(mD[i], mV[i]);
    sums.addExternal(mD[i], mV[i], ext);
  }
  return sums;
}

// The form within the limits at a shift, given its sums: the lowest sum of
// squares so far is kept, the lowest shift on a tie.
void ShiftSearch::tryShift(double theShift, const ShiftSums& theSums) {
  LinearSolution solution;
  if (!solveWithinLimits(theSums, mFrame, mLimits, solution)) return;
  if (!mFound || solution.squares < mBest.squares || (solution.squares == mBest.squares && theShift < mBestShift)) {
    mBest = solution;
    mBestShift = theShift;
    mFound = true;
  }
}

void ShiftSearch::run() {
  mD = mStorage.values.data();
  mV = mD + m;
  const double segments = std::ceil(mHigh) - std::floor(mLow);
  const double tableDays = static_cast<double>(mLastDate) - mFirstDate + segments + 1.0;
  if (mLow == mHigh) {
    tryShift(mLow, sumsAt(mLow));
  } else if (!mRising || segments > kMaxShiftCandidates || tableDays > static_cast<double>(kMaxShiftTable)) {
    scanShifts();
  } else {
    searchSegments();
  }
}

// A series whose dates do not rise throughout (E may jump at a date), or a
// range or table too wide: the ends of the range and the whole and half
// days between, or kMaxScannedShifts shifts spread evenly over it, each
// evaluated sample by sample.
void ShiftSearch::scanShifts() {
  const double firstDay = std::floor(mLow);
  const double lastDay = std::ceil(mHigh);
  if (2.0 * (lastDay - firstDay) + 1.0 <= kMaxScannedShifts) {
    tryShift(mLow, sumsAt(mLow));
    for (double h = 2.0 * firstDay + 1.0; h < 2.0 * lastDay; h += 1.0) {
      const double shift = 0.5 * h;
      if (shift > mLow && shift < mHigh) tryShift(shift, sumsAt(shift));
    }
    tryShift(mHigh, sumsAt(mHigh));
    return;
  }
  for (int q = 0; q < kMaxScannedShifts; ++q) {
    const double shift = q == kMaxScannedShifts - 1 ? mHigh : mLow + (mHigh - mLow) * q / (kMaxScannedShifts - 1);
    tryShift(shift, sumsAt(shift));
  }
}

// With day numbers for dates, E at every sample is linear in the shift
// between two whole days (a shifted sample date crosses a date of the
// series only at whole days), so the segments between the whole days from
// floor(low) to ceil(high) hold every kink of the sum of squares. Each
// segment's sums follow from the sums at its two days and the sum of the
// products of E at them; its lower bound leads a branch and bound.
void ShiftSearch::searchSegments() {
  const double firstDay = std::floor(mLow);
  const double lastDay = std::ceil(mHigh);
  const auto segments = static_cast<std::size_t>(lastDay - firstDay);
  const std::size_t days = segments + 1;
  // Day r is the shift lastDay - r; segment r lies between days r + 1 and r.
  // The series at the whole days x the samples reach, from tableLow on:
  // sample i at day r is x = t[i] - lastDay + r, entry t[i] - firstDate + r.
  const auto tableLow = static_cast<std::int64_t>(mFirstDate - lastDay);
  const auto tableHigh = static_cast<std::int64_t>(mLastDate - firstDay);
  const auto tableSize = static_cast<std::size_t>(tableHigh - tableLow + 1);
  const std::size_t daySumsAt = 2 * m;
  const std::size_t segmentsAt = daySumsAt + 4 * days;
  const std::size_t tableAt = segmentsAt + 3 * segments;
  // A series with a value every day over the reach is its own table.
  const bool ownTable = mDaily && tableLow >= s[0] && tableHigh <= s[k - 1];
  std::vector<double>& values = mStorage.values;
  const std::size_t needed = tableAt + (ownTable ? 0 : tableSize);
  if (values.size() < needed) values.resize(needed);
  mD = values.data();
  mV = mD + m;
  double* sumE = values.data() + daySumsAt;
  double* sumDE = sumE + days;
  double* sumEE = sumDE + days;
  double* sumVE = sumEE + days;
  double* sumAB = values.data() + segmentsAt;
  double* bound = sumAB + segments;
  double* lambda = bound + segments;
  const double* table = nullptr;

  if (ownTable) {
    table = e + (tableLow - s[0]);
  } else {
    // The residual function's interpolation: day x lies in pair j when
    // s[j] < x <= s[j + 1] (or x = s[0], pair 0); NaN outside the series.
    double* own = values.data() + tableAt;
    const int pairs = static_cast<int>(k);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::int64_t x = tableLow;
    for (; x <= tableHigh && x < s[0]; ++x) own[x - tableLow] = nan;
    for (int j = std::max(static_cast<int>(std::lower_bound(s, s + k, x) - s) - 1, 0);
         j < pairs - 1 && x <= tableHigh; ++j) {
      const std::int64_t end = std::min<std::int64_t>(s[j + 1], tableHigh);
      const double slope = (e[j + 1] - e[j]) / (static_cast<double>(s[j + 1]) - s[j]);
      for (; x <= end; ++x) own[x - tableLow] = slope * (static_cast<double>(x) - s[j]) + e[j];
    }
    for (; x <= tableHigh; ++x) own[x - tableLow] = nan;
    table = own;
  }

  // Sums of E, d*E, E*E and v*E at every day and of the products of E at
  // the two days of every segment (NaN where a sample lies outside the
  // series): whole groups of four days, then the remaining days one by one.
  if (mStorage.offsets.size() < m) mStorage.offsets.resize(m);
  std::int64_t* offsets = mStorage.offsets.data();
  for (std::size_t i = 0; i < m; ++i) offsets[i] = static_cast<std::int64_t>(t[i]) - mFirstDate;
  const std::size_t r0 = sumDayGroups(table, offsets, mD, mV, m, segments, {sumE, sumDE, sumEE, sumVE, sumAB});
  for (double* sum : {sumE, sumDE, sumEE, sumVE}) std::fill(sum + r0, sum + days, 0.0);
  std::fill(sumAB + r0, sumAB + segments, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    const double* row = table + (t[i] - mFirstDate);
    for (std::size_t r = r0; r < days; ++r) {
      sumE[r] += row[r];
      sumDE[r] += mD[i] * row[r];
      sumEE[r] += row[r] * row[r];
      sumVE[r] += mV[i] * row[r];
      if (r < segments) sumAB[r] += row[r] * row[r + 1];
    }
  }

  // The sums of a day and of a segment in the frame (e = E - externalMean).
  const double centre = mFrame.externalMean;
  const double n = mAll.n;
  auto daySums = [&](std::size_t r) {
    ShiftSums sums = mAll;
    sums.e = sumE[r] - n * centre;
    sums.de = sumDE[r] - centre * mAll.d;
    sums.ee = sumEE[r] - centre * (2.0 * sumE[r] - n * centre);
    sums.ve = sumVE[r] - centre * mAll.v;
    return sums;
  };
  auto segmentSums = [&](std::size_t r) {
    SegmentSums sums;
    sums.start = daySums(r + 1);
    sums.e = sumE[r] - sumE[r + 1];
    sums.de = sumDE[r] - sumDE[r + 1];
    sums.ve = sumVE[r] - sumVE[r + 1];
    sums.ae = sumAB[r] - sumEE[r + 1] - centre * sums.e;
    sums.ee = sumEE[r] - 2.0 * sumAB[r] + sumEE[r + 1];
    return sums;
  };
  // The part of segment r within the range: lambda from..to, the shift
  // being its lower day plus lambda.
  auto part = [&](std::size_t r, double& theDay, double& theFrom, double& theTo) {
    theDay = lastDay - static_cast<double>(r + 1);
    theFrom = theDay < mLow ? mLow - theDay : 0.0;
    theTo = theDay + 1.0 > mHigh ? mHigh - theDay : 1.0;
  };

  // Every segment's lower bound and the lambda of its optimum. A segment
  // within which a sample leaves the series, or whose bound cannot be had,
  // is bounded by -infinity and evaluated sample by sample.
  const TimeProjection projection(mAll);
  const double inf = std::numeric_limits<double>::infinity();
  for (std::size_t r = 0; r < segments; ++r) {
    bound[r] = -inf;
    lambda[r] = std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(sumE[r] + sumDE[r] + sumEE[r] + sumVE[r] + sumE[r + 1] + sumDE[r + 1] + sumEE[r + 1] +
                       sumVE[r + 1] + sumAB[r])) {
      continue;
    }
    double day = 0.0;
    double from = 0.0;
    double to = 1.0;
    part(r, day, from, to);
    const SegmentSums sums = segmentSums(r);
    double segmentBound = 0.0;
    double at = 0.0;
    const bool bounded = !mAnyFixed && projection.valid
                             ? freeSegment(projection, sums, from, to, segmentBound, at)
                             : heldSegment(sums, mFrame, mLimits, from, to, segmentBound, at);
    if (!bounded) continue;
    bound[r] = segmentBound;
    lambda[r] = at;
  }

  // A segment's candidates: the ends of its part and the optimum between
  // them, from its sums, or sample by sample when it is bounded by
  // -infinity (the middle of its part then stands for the optimum).
  auto trySegment = [&](std::size_t r) {
    double day = 0.0;
    double from = 0.0;
    double to = 1.0;
    part(r, day, from, to);
    const double start = from > 0.0 ? mLow : day;
    const double end = to < 1.0 ? mHigh : day + 1.0;
    if (bound[r] == -inf) {
      tryShift(start, sumsAt(start));
      tryShift(day + 0.5 * (from + to), sumsAt(day + 0.5 * (from + to)));
      tryShift(end, sumsAt(end));
      return;
    }
    const SegmentSums sums = segmentSums(r);
    tryShift(start, from > 0.0 ? sums.at(from) : daySums(r + 1));
    if (lambda[r] > from && lambda[r] < to) tryShift(day + lambda[r], sums.at(lambda[r]));
    tryShift(end, to < 1.0 ? sums.at(to) : daySums(r));
  };

  // Branch and bound: segments in rising order of their bounds, until the
  // bound reaches the best sum found.
  auto below = [&](std::size_t a, std::size_t b) { return bound[a] < bound[b] || (bound[a] == bound[b] && a < b); };
  std::size_t lowest = 0;
  for (std::size_t r = 1; r < segments; ++r) {
    if (below(r, lowest)) lowest = r;
  }
  trySegment(lowest);
  std::vector<std::size_t>& order = mStorage.order;
  order.clear();
  for (std::size_t r = 0; r < segments; ++r) {
    if (r != lowest && !(mFound && bound[r] >= mBest.squares)) order.push_back(r);
  }
  std::sort(order.begin(), order.end(), below);
  for (std::size_t r : order) {
    if (mFound && bound[r] >= mBest.squares) break;
    trySegment(r);
  }
}

}  // namespace

bool phenomenologicalDataStart(const int* theDates, const double* theValues, std::size_t theCount,
                               const int* theExternalDates, const double* theExternalValues,
                               std::size_t theExternalCount, const mp_par* thePars, const double* theFixedValues,
                               double* theStart, double& theSquares, ShiftSearchStorage* theStorage) {
  if (theCount < static_cast<std::size_t>(kPhenomenologicalLinearTerms) || theExternalCount < 2) return false;
  ShiftSearchStorage localStorage;
  ShiftSearch search(theDates, theValues, theCount, theExternalDates, theExternalValues, theExternalCount,
                     theStorage != nullptr ? *theStorage : localStorage);
  if (!search.prepare(thePars, theFixedValues)) return false;
  search.run();
  if (!search.mFound) return false;
  const LinearSolution& best = search.mBest;
  const double candidate[ModelM::kNParams] = {best.a[0], best.a[1], best.a[2], search.mBestShift};
  if (!startWithinLimits(candidate, ModelM::kNParams, thePars, theFixedValues, theStart)) return false;
  theSquares = best.squares;
  return true;
}

}  // namespace NORV_KALVO
