// The phenomenological model's fit: the start derived from the samples and
// the external series, and the choice between the fit from the start values
// of 1.0 and the fit from that start, against the exact optimum of the
// model computed here (a dense grid of shifts, exact bounded least squares
// of a0, a1, a2 at each, then a golden-section polish of the shift).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kalvo/bounded_least_squares.h"
#include "kalvo/direct_fit.h"
#include "kalvo/golden_section.h"
#include "kalvo/kalvo_models.h"
#include "kalvo/kalvo_test_support.h"

using namespace NORV_KALVO;
using kalvotest::fitData;
using kalvotest::Limit;

namespace {

constexpr int kFirstDay = 17901;  // 2019-01-05
constexpr double kFTol = 1e-5;    // the fitter's relative tolerance on the sum of squares

// An external series: dated values, in the order the model receives them.
struct Series {
  std::vector<int> dates;
  std::vector<float> values;
  bool sorted = true;  // the dates never decrease
};

// From theFirst to theLast every theStep days: an annual cycle of amplitude
// 8 plus a seeded random walk, kept to three decimals as a table holds it.
Series walkSeries(int theFirst, int theLast, int theStep, unsigned theSeed) {
  std::mt19937 rng(theSeed);
  std::normal_distribution<double> step(0.0, 0.2 * std::sqrt(theStep / 3.0));
  Series s;
  double walk = 0.0;
  for (int d = theFirst; d <= theLast; d += theStep) {
    walk += step(rng);
    const double v = 8.0 * std::sin(2.0 * std::numbers::pi * (d - 30) / 365.25) + walk;
    s.dates.push_back(d);
    s.values.push_back(static_cast<float>(std::round(v * 1000.0) / 1000.0));
  }
  return s;
}

// E(x) as the model defines it: the first pair of consecutive values, in
// series order, whose dates bracket x, interpolated linearly. False where
// none does or that pair's dates are equal.
bool interpolate(const Series& theSeries, double x, long double& theValue) {
  const std::vector<int>& s = theSeries.dates;
  std::size_t j = 0;
  // With dates that never decrease no pair before this one brackets x.
  if (theSeries.sorted) {
    const auto at = static_cast<std::size_t>(std::lower_bound(s.begin(), s.end(), x) - s.begin());
    j = at > 0 ? at - 1 : 0;
  }
  for (; j + 1 < s.size(); ++j) {
    if (std::min(s[j], s[j + 1]) <= x && x <= std::max(s[j], s[j + 1])) break;
  }
  if (j + 1 >= s.size() || s[j] == s[j + 1]) return false;
  const long double e0 = theSeries.values[j];
  const long double e1 = theSeries.values[j + 1];
  theValue = e0 + (e1 - e0) * (x - s[j]) / (s[j + 1] - s[j]);
  return true;
}

// A pixel's samples.
struct Samples {
  std::vector<int> dates;
  std::vector<float> values;
};

// The four limits of a0 .. a3; a coefficient held at a value has both at it.
using Limits = std::vector<Limit>;
Limit between(double lo, double hi) { return Limit{true, true, lo, hi}; }

// The example parameter file's limits.
Limits exampleLimits() {
  return {between(-1000.0, 1000.0), between(-100.0, 100.0), between(-10.0, 10.0), between(-5.0, 5.0)};
}

// The model's bounded least squares of a0, a1, a2 at one shift, over the
// samples whose shifted date the series brackets (the others have a zero
// residual).
struct AtShift {
  long double squares = std::numeric_limits<long double>::infinity();
  std::vector<long double> coefficients;
};
AtShift atShift(const Samples& theSamples, const Series& theSeries, const Limits& theLimits, double theShift) {
  std::vector<std::vector<long double>> cols(3);
  std::vector<long double> y;
  for (auto& col : cols) col.reserve(theSamples.dates.size());
  y.reserve(theSamples.dates.size());
  for (std::size_t i = 0; i < theSamples.dates.size(); ++i) {
    long double e = 0.0L;
    if (!interpolate(theSeries, theSamples.dates[i] - theShift, e)) continue;
    cols[0].push_back(1.0L);
    cols[1].push_back(theSamples.dates[i] / 365.0L);
    cols[2].push_back(e);
    y.push_back(theSamples.values[i]);
  }
  AtShift out;
  const Limits linear(theLimits.begin(), theLimits.begin() + 3);
  out.squares = kalvotest::boundedLeastSquares(cols, y, linear, &out.coefficients);
  return out;
}

// The exact optimum over the shifts from theLow to theHigh: a grid of
// theStep, then a golden-section search between the best point's
// neighbours.
struct Optimum {
  double squares = 0.0;
  double shift = 0.0;
  std::vector<long double> coefficients;
};
Optimum exactOptimum(const Samples& theSamples, const Series& theSeries, const Limits& theLimits, double theLow,
                     double theHigh, double theStep = 0.05) {
  auto squaresAt = [&](double a) { return atShift(theSamples, theSeries, theLimits, a).squares; };
  const int points = static_cast<int>(std::ceil((theHigh - theLow) / theStep));
  double bestShift = theLow;
  long double best = squaresAt(theLow);
  for (int k = 1; k <= points; ++k) {
    const double a = k == points ? theHigh : theLow + k * theStep;
    const long double v = squaresAt(a);
    if (v < best) {
      best = v;
      bestShift = a;
    }
  }
  const auto [polished, value] = kalvotest::goldenSectionMinimum(squaresAt, std::max(theLow, bestShift - theStep),
                                                                 std::min(theHigh, bestShift + theStep));
  if (value < best) {
    best = value;
    bestShift = polished;
  }
  Optimum out;
  out.squares = static_cast<double>(best);
  out.shift = bestShift;
  out.coefficients = atShift(theSamples, theSeries, theLimits, bestShift).coefficients;
  return out;
}

// A model with the limits as the module set-up gives them (a coefficient
// whose limits are equal is fixed there).
void setLimits(ModelM& theModel, const Limits& theLimits) {
  theModel.resetStartValues();
  for (int j = 0; j < ModelM::kNParams; ++j) {
    const Limit& l = theLimits[static_cast<std::size_t>(j)];
    theModel.setLimits(j, l.lower, l.upper, l.lo, l.hi);
    if (l.lower && l.upper && l.lo == l.hi) theModel.setFixed(j, true, l.lo);
  }
}

// Gives the model a pixel's samples and the series the way the per-pixel
// fit does, and fits.
int fitPixel(ModelM& theModel, const Samples& theSamples, const Series& theSeries) {
  theModel.mStartValues.assign(ModelM::kNParams, 1.0);
  theModel.mDates = theSamples.dates;
  theModel.mValues = theSamples.values;
  theModel.mExternalDates = theSeries.dates;
  theModel.mExternalValues = theSeries.values;
  theModel.mResiduals.assign(theSamples.values.size(), 0.0);
  theModel.mCoefficients.clear();
  theModel.mNullValue = -9999.0f;
  return theModel.fit();
}

using kalvotest::sumOfSquares;

// The truth of a pixel: a0 + a1*t/365 + a2*E(t - a3) plus noise of sigma 1
// at 60 dates 12 days apart with one in ten missing; the rate, the weight
// and the shift drawn at random (the shift between theShiftLow and
// theShiftHigh), the offset so that the series lies near zero.
Samples pixel(const Series& theSeries, double theShiftLow, double theShiftHigh, std::mt19937& theRng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  const double a1 = -15.0 + 30.0 * unit(theRng);
  const double a0 = -20.0 + 40.0 * unit(theRng) - a1 * (kFirstDay + 360) / 365.0;
  const double a2 = (unit(theRng) < 0.5 ? -1.0 : 1.0) * (0.3 + 2.7 * unit(theRng));
  const double a3 = theShiftLow + (theShiftHigh - theShiftLow) * unit(theRng);
  Samples p;
  for (int i = 0; i < 60; ++i) {
    if (unit(theRng) < 0.1) continue;
    const int t = kFirstDay + 12 * i;
    long double e = 0.0L;
    if (!interpolate(theSeries, t - a3, e)) e = 0.0L;
    p.dates.push_back(t);
    p.values.push_back(static_cast<float>(a0 + a1 * t / 365.0 + a2 * static_cast<double>(e) + noise(theRng)));
  }
  return p;
}

// The fit from the start values of 1.0 clamped into the limits, or from a
// given start, run on the fitter directly.
using DirectFit = kalvotest::DirectFit<ModelM::kNParams>;
using kalvotest::expectSameFit;
DirectFit directFit(const std::vector<mp_par>& thePars, const Samples& theSamples, const Series& theSeries,
                    const double* theStart) {
  const std::vector<double> t(theSamples.dates.begin(), theSamples.dates.end());
  const std::vector<double> y(theSamples.values.begin(), theSamples.values.end());
  const std::vector<double> s(theSeries.dates.begin(), theSeries.dates.end());
  const std::vector<double> e(theSeries.values.begin(), theSeries.values.end());
  int counter = 0;
  return kalvotest::directFit<ModelM::kNParams>(
      residualPhenomenological, thePars,
      fitData(t.data(), y.data(), counter, s.data(), e.data(), static_cast<int>(s.size())), t.size(), theStart);
}
DirectFit fitFromOnes(const std::vector<mp_par>& thePars, const Samples& theSamples, const Series& theSeries) {
  double start[ModelM::kNParams];
  kalvotest::startOfOnes<ModelM::kNParams>(thePars, start);
  return directFit(thePars, theSamples, theSeries, start);
}

struct DataStart {
  bool found = false;
  double start[ModelM::kNParams] = {-1.0, -1.0, -1.0, -1.0};
  double squares = 0.0;
};
DataStart dataStart(const ModelM& theModel, const Samples& theSamples, const Series& theSeries,
                    const double* theFixedValues) {
  DataStart d;
  const std::vector<double> y(theSamples.values.begin(), theSamples.values.end());
  const std::vector<double> e(theSeries.values.begin(), theSeries.values.end());
  d.found = phenomenologicalDataStart(theSamples.dates.data(), y.data(), y.size(), theSeries.dates.data(), e.data(),
                                      e.size(), theModel.mParameterInfo.data(), theFixedValues, d.start, d.squares);
  return d;
}

// The series every case draws from: from 60 days before the first sample to
// 60 after the last, every theStep days.
Series caseSeries(int theStep, unsigned theSeed) {
  return walkSeries(kFirstDay - 60, kFirstDay + 12 * 59 + 60, theStep, theSeed);
}

}  // namespace

TEST(PhenomenologicalFit, ReachesTheExactOptimum) {
  // The sum of squares has a kink wherever a shifted sample date crosses a
  // date of the series, and dips between kinks; from the start values of
  // 1.0 alone, one fit in five on a daily series ended more than 1% above
  // the optimum (worst 22%). Daily and 12-day series, shifts of either
  // sign, limits that bind or hold a coefficient, a series with a repeated
  // date or out of order, and one that misses the first samples.
  struct Case {
    const char* name;
    int step;
    double shiftLow;
    double shiftHigh;
    Limits limits;
    int series = 12;
  };
  Limits weightLimited = exampleLimits();
  weightLimited[2] = between(-0.4, 0.4);
  Limits rateHeld = exampleLimits();
  rateHeld[1] = between(0.0, 0.0);
  Limits offsetHeld = exampleLimits();
  offsetHeld[0] = between(0.0, 0.0);
  const Case cases[] = {
      {"daily series, shifts below zero", 1, -5.0, 0.0, exampleLimits()},
      {"daily series, shifts above zero", 1, 0.0, 5.0, exampleLimits()},
      {"series every 12 days, shifts below zero", 12, -5.0, 0.0, exampleLimits()},
      {"series every 12 days, shifts above zero", 12, 0.0, 5.0, exampleLimits()},
      {"weight held inside limits it would pass", 1, -5.0, 5.0, weightLimited, 6},
      {"rate held at zero", 1, -5.0, 5.0, rateHeld, 6},
      {"offset held at zero", 1, -5.0, 5.0, offsetHeld, 6},
      {"series with a repeated date", 3, -5.0, 5.0, exampleLimits(), 6},
      {"series out of order", 3, -5.0, 5.0, exampleLimits(), 6},
      {"series missing the first samples", 1, -5.0, 5.0, exampleLimits(), 6},
  };
  unsigned seed = 1;
  int wide = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Series series = caseSeries(c.step, ++seed);
    const std::string name = c.name;
    if (name == "series with a repeated date") series.dates[100] = series.dates[99];
    if (name == "series out of order") {
      std::swap(series.dates[100], series.dates[140]);
      std::swap(series.values[100], series.values[140]);
      series.sorted = false;
    }
    if (name == "series missing the first samples") {
      // From day 66 of the samples on, between two sample dates: the first
      // five samples lie outside the series at every shift of the limits.
      series.dates.erase(series.dates.begin(), series.dates.begin() + 126);
      series.values.erase(series.values.begin(), series.values.begin() + 126);
    }
    std::mt19937 rng(seed * 7919u);
    for (int k = 0; k < c.series; ++k) {
      SCOPED_TRACE(k);
      const Samples p = pixel(series, c.shiftLow, c.shiftHigh, rng);
      ModelM m;
      setLimits(m, c.limits);
      ASSERT_GT(fitPixel(m, p, series), 0);
      const double squares = sumOfSquares(m.mResiduals, p.dates.size());
      const Optimum best = exactOptimum(p, series, c.limits, c.limits[3].lo, c.limits[3].hi);
      EXPECT_LE(squares, best.squares * (1.0 + 1e-3)) << "shift " << m.mCoefficients[3] << ", optimum at "
                                                        << best.shift;
      EXPECT_GE(squares, best.squares * (1.0 - 1e-6));
      if (squares > best.squares * 1.01) ++wide;
      for (int j = 0; j < ModelM::kNParams; ++j) {
        const Limit& l = c.limits[static_cast<std::size_t>(j)];
        EXPECT_GE(m.mCoefficients[static_cast<std::size_t>(j)], static_cast<float>(l.lo));
        EXPECT_LE(m.mCoefficients[static_cast<std::size_t>(j)], static_cast<float>(l.hi));
      }
    }
  }
  EXPECT_EQ(wide, 0);
}

TEST(PhenomenologicalStart, IsTheOptimumOverTheShiftsItSearches) {
  // a0, a1 and a2 free (no limit binds): the start is the exact optimum of
  // the model over its range of shifts, however that range is given. An
  // open side of the range ends where every sample still meets the series:
  // at the last sample date less the series' last date below, at the first
  // sample date less the series' first date above.
  struct Case {
    const char* name;
    Limit shift;
    int step;
  };
  const Case cases[] = {
      {"both limits, daily series", between(-5.0, 5.0), 1},
      {"both limits between whole days", between(-2.7, 3.4), 1},
      {"both limits, series every 12 days", between(-5.0, 5.0), 12},
      {"no lower limit", Limit{false, true, 0.0, 2.0}, 12},
      {"no upper limit", Limit{true, false, -3.0, 0.0}, 12},
      {"no limit", Limit{}, 12},
      {"shift held", between(2.5, 2.5), 1},
  };
  unsigned seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Series series = caseSeries(c.step, ++seed);
    std::mt19937 rng(seed);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const Samples p = pixel(series, -5.0, 5.0, rng);
      const double allLow = p.dates.back() - series.dates.back();
      const double allHigh = p.dates.front() - series.dates.front();
      const double low = c.shift.lower ? c.shift.lo : std::min(allLow, c.shift.upper ? c.shift.hi : allLow);
      const double high = c.shift.upper ? c.shift.hi : std::max(allHigh, c.shift.lower ? c.shift.lo : allHigh);
      Limits limits = {Limit{}, Limit{}, Limit{}, c.shift};
      ModelM m;
      setLimits(m, limits);
      const double fixed[ModelM::kNParams] = {1.0, 1.0, 1.0, c.shift.lo};
      const DataStart d = dataStart(m, p, series, fixed);
      ASSERT_TRUE(d.found);
      EXPECT_GE(d.start[3], low);
      EXPECT_LE(d.start[3], high);
      // (Over the wide ranges the series is one of 12 days: the sum of
      // squares has kinks only where a shifted sample date meets one of its
      // dates.)
      const Optimum best = exactOptimum(p, series, limits, low, high, high - low > 20.0 ? 0.1 : 0.05);
      EXPECT_NEAR(d.squares, best.squares, 1e-7 * best.squares);
      EXPECT_NEAR(d.start[3], best.shift, 1e-3);
      // The start's coefficients are the optimum's; its sum of squares is
      // the model's at the start.
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(d.start[j], static_cast<double>(best.coefficients[static_cast<std::size_t>(j)]),
                    1e-3 * (1.0 + std::fabs(static_cast<double>(best.coefficients[static_cast<std::size_t>(j)]))))
            << "coefficient " << j;
      }
      const AtShift atStart = atShift(p, series, limits, d.start[3]);
      EXPECT_NEAR(d.squares, static_cast<double>(atStart.squares), 1e-7 * d.squares);
    }
  }
}

TEST(PhenomenologicalFit, TheFirstFitStaysBitForBitUnlessTheSecondIsClearlyBetter) {
  // The fit from the start values of 1.0 and the fit from the data start,
  // both run on the fitter directly. The second fit is run only when the
  // start's sum of squares lies below the first fit's by more than the
  // fitter's tolerance, and kept only when its own does too; otherwise the
  // model's results are the first fit's, bit for bit. A smooth series (no
  // kinks to stop at) and a held shift leave the first fit at the optimum;
  // a daily random walk often does not.
  struct Case {
    const char* name;
    bool smooth;
    Limit shift;
  };
  const Case cases[] = {
      {"smooth series", true, between(-5.0, 5.0)},
      {"shift held", false, between(1.5, 1.5)},
      {"daily random walk", false, between(-5.0, 5.0)},
  };
  int firstKept = 0;
  int secondKept = 0;
  unsigned seed = 90;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Series series = caseSeries(1, ++seed);
    if (c.smooth) {
      for (std::size_t j = 0; j < series.dates.size(); ++j)
        series.values[j] = static_cast<float>(8.0 * std::sin(2.0 * std::numbers::pi * series.dates[j] / 365.25));
    }
    std::mt19937 rng(seed);
    for (int k = 0; k < 16; ++k) {
      SCOPED_TRACE(k);
      const Samples p = pixel(series, -4.0, 4.0, rng);
      Limits limits = exampleLimits();
      limits[3] = c.shift;
      ModelM m;
      setLimits(m, limits);
      const int status = fitPixel(m, p, series);

      const DirectFit first = fitFromOnes(m.mParameterInfo, p, series);
      ASSERT_GT(first.status, 0);
      const DataStart d = dataStart(m, p, series, first.x);
      ASSERT_TRUE(d.found);
      const bool secondRun = d.squares < sumOfSquares(first.residuals, p.dates.size()) * (1.0 - kFTol);
      const DirectFit second = directFit(m.mParameterInfo, p, series, d.start);
      if (secondRun && kalvotest::keepsSecond(first, second)) {
        ++secondKept;
        expectSameFit(m, status, second);
      } else {
        ++firstKept;
        expectSameFit(m, status, first);
      }
    }
  }
  EXPECT_GE(firstKept, 25);
  EXPECT_GE(secondKept, 4);
}

TEST(PhenomenologicalStart, FewerSamplesThanTheLinearFormKeepTheFirstFitAlone) {
  // Offset and rate held: the weight and the shift are free, so two samples
  // fit, but give no data start; three samples do.
  const Series series = caseSeries(1, 7);
  for (int count : {2, 3}) {
    SCOPED_TRACE(count);
    Samples p;
    for (int i = 0; i < count; ++i) {
      long double e = 0.0L;
      ASSERT_TRUE(interpolate(series, kFirstDay + 30 * i - 2.0, e));
      p.dates.push_back(kFirstDay + 30 * i);
      p.values.push_back(static_cast<float>(1.7 * static_cast<double>(e) + 0.25 * i));
    }
    Limits limits = exampleLimits();
    limits[0] = between(0.0, 0.0);
    limits[1] = between(0.0, 0.0);
    ModelM m;
    setLimits(m, limits);
    const int status = fitPixel(m, p, series);
    const DirectFit first = fitFromOnes(m.mParameterInfo, p, series);
    ASSERT_GT(first.status, 0);
    const DataStart d = dataStart(m, p, series, first.x);
    EXPECT_EQ(d.found, count >= kPhenomenologicalLinearTerms);
    if (!d.found) {
      for (double v : d.start) EXPECT_EQ(v, -1.0);
      expectSameFit(m, status, first);
    } else {
      EXPECT_EQ(d.start[0], 0.0);
      EXPECT_EQ(d.start[1], 0.0);
    }
  }
}
