// The periodical model's fit: the sines its residual function keeps between
// evaluations, the start derived from the samples, and the choice between
// the fit from the start values of 1.0 and the fit from that start.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "kalvo/direct_fit.h"
#include "kalvo/golden_section.h"
#include "kalvo/kalvo_models.h"
#include "kalvo/kalvo_test_support.h"

using namespace NORV_KALVO;
using kalvotest::fitData;

namespace {

constexpr double kYear = 365.25;
constexpr double kSigma = 0.5;

std::uint64_t bitsOf(double v) { return std::bit_cast<std::uint64_t>(v); }

// 60 dates 24 days apart from 2019-01-05, as the demo stack has them.
std::vector<int> demoDates(int theCount = 60) {
  std::vector<int> d;
  for (int i = 0; i < theCount; ++i) d.push_back(17901 + 24 * i);
  return d;
}

// Offset and rate of the demo's periodical band, an annual-like signal of
// amplitude 5 mm and the given phase and period, seeded noise of sigma 0.5.
std::vector<float> signal(const std::vector<int>& theDates, double thePhase, double thePeriod, unsigned theSeed) {
  std::mt19937 rng(theSeed);
  std::normal_distribution<double> noise(0.0, kSigma);
  std::vector<float> y;
  for (int t : theDates) {
    y.push_back(static_cast<float>(196.0 - 4.0 * t / 365.0 +
                                   5.0 * std::sin(2.0 * std::numbers::pi * (t - thePhase) / thePeriod) + noise(rng)));
  }
  return y;
}

struct Range {
  double lo;
  double hi;
};

// Limits as the module set-up gives them: every limit in force, a parameter
// whose minimum equals its maximum fixed there.
void setLimits(ModelPeriodical& theModel, const std::vector<Range>& theRanges) {
  theModel.resetStartValues();
  for (int j = 0; j < ModelPeriodical::kNParams; ++j) {
    const Range r = theRanges[static_cast<std::size_t>(j)];
    theModel.setLimits(j, true, true, r.lo, r.hi);
    if (r.lo == r.hi) theModel.setFixed(j, true, r.lo);
  }
}

// The example parameter file's limits with the period range given.
std::vector<Range> exampleLimits(double thePeriodLow = kYear, double thePeriodHigh = kYear) {
  return {{-20000.0, 20000.0}, {-2000.0, 2000.0}, {-100.0, 100.0}, {0.0, kYear}, {thePeriodLow, thePeriodHigh}};
}

// Gives the model a pixel's samples the way the per-pixel fit does and fits.
int fitPixel(ModelPeriodical& theModel, const std::vector<int>& theDates, const std::vector<float>& theValues) {
  theModel.mStartValues.assign(ModelPeriodical::kNParams, 1.0);
  theModel.mDates = theDates;
  theModel.mValues = theValues;
  theModel.mResiduals.assign(theValues.size(), 0.0);
  theModel.mCoefficients.clear();
  theModel.mNullValue = -9999.0f;
  return theModel.fit();
}

using kalvotest::sumOfSquares;

// Closed-form least squares of y on 1, t/365, sin(2 pi t/P), cos(2 pi t/P):
// normal equations in long double, Gauss-Jordan elimination with partial
// pivoting. The fitted values at the samples and the sum of squares.
struct LinearOptimum {
  std::vector<double> fitted;
  double squares = 0.0;
};
LinearOptimum linearOptimum(const std::vector<int>& theDates, const std::vector<float>& theValues, double thePeriod) {
  const std::size_t m = theDates.size();
  std::vector<std::vector<long double>> cols(4);
  for (int t : theDates) {
    const long double w = 2.0L * std::numbers::pi_v<long double> * t / thePeriod;
    cols[0].push_back(1.0L);
    cols[1].push_back(t / 365.0L);
    cols[2].push_back(std::sin(w));
    cols[3].push_back(std::cos(w));
  }
  long double a[4][5] = {};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c)
      for (std::size_t i = 0; i < m; ++i) a[r][c] += cols[r][i] * cols[c][i];
    for (std::size_t i = 0; i < m; ++i) a[r][4] += cols[r][i] * theValues[i];
  }
  for (int c = 0; c < 4; ++c) {
    int piv = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    for (int k = 0; k < 5; ++k) std::swap(a[c][k], a[piv][k]);
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const long double f = a[r][c] / a[c][c];
      for (int k = c; k < 5; ++k) a[r][k] -= f * a[c][k];
    }
  }
  LinearOptimum out;
  for (std::size_t i = 0; i < m; ++i) {
    long double v = 0.0L;
    for (int c = 0; c < 4; ++c) v += a[c][4] / a[c][c] * cols[static_cast<std::size_t>(c)][i];
    out.fitted.push_back(static_cast<double>(v));
    const double r = theValues[i] - static_cast<double>(v);
    out.squares += r * r;
  }
  return out;
}

// The fit from start values of 1.0 clamped into the limits, run here on the
// fitter directly: what the model gave before it had a second start.
using DirectFit = kalvotest::DirectFit<ModelPeriodical::kNParams>;
using kalvotest::expectSameFit;
DirectFit directFit(std::vector<mp_par> thePars, const std::vector<int>& theDates, const std::vector<float>& theValues,
                    const double* theStart) {
  const std::vector<double> t(theDates.begin(), theDates.end());
  const std::vector<double> y(theValues.begin(), theValues.end());
  int counter = 0;
  return kalvotest::directFit<ModelPeriodical::kNParams>(residualPeriodical, std::move(thePars),
                                                          fitData(t.data(), y.data(), counter), t.size(), theStart);
}
DirectFit fitFromOnes(const std::vector<mp_par>& thePars, const std::vector<int>& theDates,
                      const std::vector<float>& theValues) {
  double start[ModelPeriodical::kNParams];
  kalvotest::startOfOnes<ModelPeriodical::kNParams>(thePars, start);
  return directFit(thePars, theDates, theValues, start);
}

// How the dates of a series of one to two years are spread.
enum class Sampling {
  kEvery12DaysWithGaps,  // every 12 days, about one date in ten missing
  kIrregularWinterGap,   // dates drawn at random, none from December to February
};

// Dates over about theYears from a start drawn in 2016 to 2021; the irregular
// dates are as dense as 60 over 1.6 years.
std::vector<int> seriesDates(Sampling theSampling, double theYears, std::mt19937& theRng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int first = 16800 + static_cast<int>(unit(theRng) * 2000.0);
  const int span = static_cast<int>(std::lround(theYears * kYear));
  std::vector<int> d;
  if (theSampling == Sampling::kEvery12DaysWithGaps) {
    for (int k = 0; k <= span; k += 12) {
      if (k == 0 || k + 12 > span || unit(theRng) >= 0.1) d.push_back(first + k);
    }
    return d;
  }
  const auto count = static_cast<std::size_t>(std::lround(60.0 * theYears / 1.6));
  while (d.size() < count) {
    const int day = first + static_cast<int>(unit(theRng) * span);
    // Day 0 is the first of January: 335 is about the first of December.
    const double dayOfYear = std::fmod(static_cast<double>(day), kYear);
    if (dayOfYear >= 335.0 || dayOfYear < 60.0) continue;
    if (std::find(d.begin(), d.end(), day) == d.end()) d.push_back(day);
  }
  std::sort(d.begin(), d.end());
  return d;
}

// The optimum of the periodical model with its period within thePeriods
// (the other terms unbounded): the linear form's closed-form sum of squares
// at frequencies a twentieth of a cycle over the series' span apart, then a
// golden-section search between the neighbours of every grid point below
// both of its own, the lowest of those searches kept.
struct PeriodOptimum {
  double period = 0.0;
  double squares = std::numeric_limits<double>::infinity();
};
PeriodOptimum optimumOverPeriods(const std::vector<int>& theDates, const std::vector<float>& theValues,
                                 Range thePeriods) {
  const double span = theDates.back() - theDates.front();
  const double low = 1.0 / thePeriods.hi;
  const double high = 1.0 / thePeriods.lo;
  const int steps = std::max(10, static_cast<int>(std::ceil((high - low) * span * 20.0)));
  auto frequency = [&](int k) { return low + (high - low) * k / steps; };
  auto squaresAt = [&](double f) { return linearOptimum(theDates, theValues, 1.0 / f).squares; };
  std::vector<double> grid;
  for (int k = 0; k <= steps; ++k) grid.push_back(squaresAt(frequency(k)));
  PeriodOptimum best;
  for (int k = 0; k <= steps; ++k) {
    const auto at = static_cast<std::size_t>(k);
    if ((k > 0 && grid[at - 1] < grid[at]) || (k < steps && grid[at + 1] < grid[at])) continue;
    const auto polished =
        kalvotest::goldenSectionMinimum(squaresAt, frequency(std::max(k - 1, 0)), frequency(std::min(k + 1, steps)));
    for (const auto& [f, squares] : {std::pair{frequency(k), grid[at]}, polished}) {
      if (squares < best.squares) best = {1.0 / f, squares};
    }
  }
  return best;
}

}  // namespace

TEST(PeriodicalSines, KeptSinesGiveTheResidualsOfAFreshEvaluation) {
  // Each step changes one parameter, as the Jacobian's columns do, then
  // several at once, as a step of the fit does; a phase or period that only
  // returns to an earlier value must not bring back that value's sines.
  const std::vector<int> days = demoDates(40);
  const std::vector<double> t(days.begin(), days.end());
  const std::vector<float> yf = signal(days, 120.0, kYear, 7);
  const std::vector<double> y(yf.begin(), yf.end());
  const std::vector<std::vector<double>> steps = {
      {1.0, 1.0, 1.0, 1.0, 365.25},          {1.0 + 1e-8, 1.0, 1.0, 1.0, 365.25},
      {1.0, 1.0 + 1e-8, 1.0, 1.0, 365.25},   {1.0, 1.0, 1.0 + 1e-8, 1.0, 365.25},
      {1.0, 1.0, 1.0, 1.0 + 1e-8, 365.25},   {1.0, 1.0, 1.0, 1.0, 365.25 + 1e-6},
      {1.0, 1.0, 1.0, 1.0, 365.25},          {3.0, -2.0, 4.0, 80.0, 330.0},
      {3.0, -2.0, 5.0, 80.0, 330.0},         {3.0, -2.0, 5.0, 80.0, 331.0},
      {3.0, -2.0, 5.0, 81.0, 331.0},         {3.0, -2.0, 5.0, -0.0, 331.0},
      {3.0, -2.0, 5.0, 0.0, 331.0},          {3.0, -2.0, 5.0, 0.0, 330.0},
  };
  std::vector<double> sines(t.size());
  int counter = 0;
  ModelFitData data = fitData(t.data(), y.data(), counter);
  data.sines = sines.data();
  std::vector<double> dy(t.size());
  for (std::size_t s = 0; s < steps.size(); ++s) {
    SCOPED_TRACE(s);
    std::vector<double> p = steps[s];
    ASSERT_EQ(residualPeriodical(static_cast<int>(t.size()), 5, p.data(), dy.data(), nullptr, &data), 0);
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double expected =
          y[i] - (p[2] * std::sin((((t[i] - p[3]) / p[4]) * 2.0) * std::numbers::pi) + ((t[i] * p[1]) / 365.0 + p[0]));
      ASSERT_EQ(bitsOf(dy[i]), bitsOf(expected)) << "sample " << i;
    }
  }
  EXPECT_EQ(counter, static_cast<int>(steps.size()));
}

TEST(PeriodicalSines, FitsWithAndWithoutKeptSinesAreTheSameBitForBit) {
  // Free and fixed period, a fit that converges and one that runs into the
  // evaluation limit: same status, parameters, residuals and evaluations.
  struct Case {
    double phase;
    double period;
    bool fixedPeriod;
    bool runaway;
  };
  for (const Case& c : {Case{80.0, kYear, true, false}, Case{250.0, 340.0, false, false},
                        Case{330.0, kYear, true, false}, Case{0.0, 0.0, false, true}}) {
    SCOPED_TRACE(c.phase);
    std::vector<int> days = demoDates();
    std::vector<float> yf;
    if (c.runaway) {
      // A concave parabola: the period grows without bound.
      days.clear();
      for (int i = 0; i < 40; ++i) days.push_back(18000 + 12 * i);
      for (int d : days) yf.push_back(static_cast<float>(-std::pow((d - 18240) / 100.0, 2)));
    } else {
      yf = signal(days, c.phase, c.period, 11);
    }
    const std::vector<double> t(days.begin(), days.end());
    const std::vector<double> y(yf.begin(), yf.end());
    std::vector<mp_par> pars(5, mp_par{});
    for (auto& p : pars) p.limited[0] = p.limited[1] = c.runaway ? 0 : 1;
    pars[0].limits[0] = -20000.0;
    pars[0].limits[1] = 20000.0;
    pars[1].limits[0] = pars[2].limits[0] = -100.0;
    pars[1].limits[1] = pars[2].limits[1] = 100.0;
    pars[3].limits[1] = kYear;
    pars[4].limits[0] = c.fixedPeriod ? kYear : 300.0;
    pars[4].limits[1] = c.fixedPeriod ? kYear : 430.0;
    pars[4].fixed = c.fixedPeriod ? 1 : 0;
    if (c.runaway) pars[4].limited[0] = 1;

    double x[2][5];
    std::vector<double> resid[2];
    mp_result result[2];
    int counter[2] = {0, 0};
    int status[2];
    for (int k = 0; k < 2; ++k) {
      for (int j = 0; j < 5; ++j) x[k][j] = j == 4 ? (c.fixedPeriod ? kYear : 300.0) : 1.0;
      resid[k].assign(t.size(), 0.0);
      result[k] = mp_result{};
      result[k].resid = resid[k].data();
      std::vector<double> sines(t.size());
      ModelFitData data = fitData(t.data(), y.data(), counter[k]);
      if (k == 1) data.sines = sines.data();
      mp_config cfg{};
      cfg.ftol = cfg.xtol = cfg.gtol = 1e-5;
      cfg.maxiter = 1000;
      status[k] = mpfit(residualPeriodical, static_cast<int>(t.size()), 5, x[k], pars.data(), &cfg, &data, &result[k]);
    }
    EXPECT_EQ(status[1], status[0]);
    EXPECT_EQ(counter[1], counter[0]);
    EXPECT_EQ(result[1].nfev, result[0].nfev);
    if (c.runaway) {
      EXPECT_LE(status[0], 0);
      EXPECT_EQ(counter[0], kModelCallLimit);
    } else {
      EXPECT_GT(status[0], 0);
    }
    for (int j = 0; j < 5; ++j) EXPECT_EQ(bitsOf(x[1][j]), bitsOf(x[0][j])) << "parameter " << j;
    for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(bitsOf(resid[1][i]), bitsOf(resid[0][i])) << i;
  }
}

TEST(PeriodicalFit, FixedPeriodReachesTheLinearOptimumAtEveryPhase) {
  // Phases over the whole year, on and within a day of both phase limits.
  const std::vector<int> days = demoDates();
  for (double phase : {0.0, 0.5, 20.0, 45.0, 80.0, 135.0, 182.625, 200.0, 250.0, 290.0, 320.0, 345.0, 364.5, kYear}) {
    SCOPED_TRACE(phase);
    const std::vector<float> y = signal(days, phase, kYear, static_cast<unsigned>(phase * 8) + 1);
    ModelPeriodical m;
    setLimits(m, exampleLimits());
    ASSERT_GT(fitPixel(m, days, y), 0);
    const LinearOptimum best = linearOptimum(days, y, kYear);
    const double squares = sumOfSquares(m.mResiduals, days.size());
    EXPECT_LE(squares, best.squares * (1.0 + 1e-4));
    EXPECT_GE(squares, best.squares * (1.0 - 1e-9));
    for (std::size_t i = 0; i < days.size(); ++i)
      EXPECT_NEAR(y[i] - m.mResiduals[i], best.fitted[i], 0.02 * kSigma) << "sample " << i;
    EXPECT_EQ(m.mCoefficients[4], static_cast<float>(kYear));
    EXPECT_GE(m.mCoefficients[3], 0.0f);
    EXPECT_LE(m.mCoefficients[3], static_cast<float>(kYear));
  }
}

TEST(PeriodicalFit, FreePeriodReachesTheNoiseAtEveryPhase) {
  const std::vector<int> days = demoDates();
  for (double period : {305.0, kYear, 425.0}) {
    for (double phase : {0.0, 0.5, 60.0, 150.0, 182.625, 240.0, 300.0, 364.5}) {
      SCOPED_TRACE(testing::Message() << "period " << period << " phase " << phase);
      const std::vector<float> y = signal(days, phase, period, static_cast<unsigned>(phase * 8 + period));
      ModelPeriodical m;
      setLimits(m, exampleLimits(300.0, 430.0));
      ASSERT_GT(fitPixel(m, days, y), 0);
      const double squares = sumOfSquares(m.mResiduals, days.size());
      // At the true period the linear form is optimal; a free period can only do better.
      EXPECT_LE(squares, linearOptimum(days, y, period).squares * (1.0 + 1e-4));
      EXPECT_LT(std::sqrt(squares / static_cast<double>(days.size())), 2.0 * kSigma);
      EXPECT_NEAR(m.mCoefficients[4], period, 5.0);
    }
  }
}

TEST(PeriodicalFit, FreePeriodReachesTheOptimumOnSeriesOfOneToTwoYears) {
  // Over one to two years a free period has few candidates on its grid, and
  // the phase is counted from day 0, decades before the samples: a start
  // period some days off puts the start's phase hundreds of days away, past
  // its limits. Signals of drawn period, phase, rate and offset with 1 mm of
  // noise, against the optimum over the period limits computed here. Wide
  // limits hold several minima over the period.
  struct Case {
    Sampling sampling;
    double years;
    double amplitude;
    Range limits;   // of the period
    Range periods;  // within which the true period is drawn
  };
  const Range example{300.0, 430.0};
  std::vector<Case> cases;
  for (Sampling sampling : {Sampling::kEvery12DaysWithGaps, Sampling::kIrregularWinterGap}) {
    for (double years : {1.2, 1.4, 1.6, 1.9}) {
      for (double amplitude : {5.0, 20.0}) cases.push_back({sampling, years, amplitude, example, example});
    }
  }
  for (double years : {1.2, 1.4, 1.6, 1.9}) {
    for (double amplitude : {5.0, 20.0}) {
      cases.push_back({Sampling::kIrregularWinterGap, years, amplitude, {120.0, 700.0}, {150.0, 600.0}});
    }
  }
  constexpr int kSeriesPerCase = 12;
  std::mt19937 rng(2027);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (const Case& c : cases) {
    for (int k = 0; k < kSeriesPerCase; ++k) {
      const std::vector<int> days = seriesDates(c.sampling, c.years, rng);
      // The period even in frequency over its range, the phase over its limits.
      const double period = 1.0 / (1.0 / c.periods.hi + (1.0 / c.periods.lo - 1.0 / c.periods.hi) * unit(rng));
      const double phase = kYear * unit(rng);
      const double rate = -20.0 + 40.0 * unit(rng);
      const double offset = -50.0 + 100.0 * unit(rng);
      std::vector<float> y;
      for (int t : days) {
        y.push_back(static_cast<float>(offset + rate * t / 365.0 +
                                       c.amplitude * std::sin(2.0 * std::numbers::pi * (t - phase) / period) +
                                       noise(rng)));
      }
      SCOPED_TRACE(testing::Message() << (c.sampling == Sampling::kIrregularWinterGap ? "irregular" : "12-day")
                                      << " over " << c.years << " years, " << days.size() << " dates from "
                                      << days.front() << ", amplitude " << c.amplitude << ", period limits "
                                      << c.limits.lo << "-" << c.limits.hi << ", true period " << period
                                      << ", phase " << phase);
      ModelPeriodical m;
      setLimits(m, exampleLimits(c.limits.lo, c.limits.hi));
      ASSERT_GT(fitPixel(m, days, y), 0);
      const double squares = sumOfSquares(m.mResiduals, days.size());
      const double optimum = optimumOverPeriods(days, y, c.limits).squares;
      EXPECT_LE(squares, optimum * (1.0 + 1e-3))
          << "a2 " << m.mCoefficients[2] << " a3 " << m.mCoefficients[3] << " a4 " << m.mCoefficients[4];
      EXPECT_GE(squares, optimum * (1.0 - 1e-7));
    }
  }
}

TEST(PeriodicalFit, AnnualSignalOverOneAndAHalfYearsEndsAtItsOptimumPeriodAndPhase) {
  // 60 irregular dates over 1.6 years, an annual signal of 20 mm at phase
  // 91.4 days, a drawn rate and 1 mm of noise, the period free within
  // 300-430 days: a start period days off the optimum ends the fit with its
  // phase on a limit and its period days away.
  std::mt19937 rng(163);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  const std::vector<int> days = seriesDates(Sampling::kIrregularWinterGap, 1.6, rng);
  ASSERT_EQ(days.size(), 60u);
  const double rate = -20.0 + 40.0 * unit(rng);
  std::vector<float> y;
  for (int t : days) {
    y.push_back(static_cast<float>(rate * t / 365.0 + 20.0 * std::sin(2.0 * std::numbers::pi * (t - 91.4) / kYear) +
                                   noise(rng)));
  }
  ModelPeriodical m;
  setLimits(m, exampleLimits(300.0, 430.0));
  ASSERT_GT(fitPixel(m, days, y), 0);
  const PeriodOptimum optimum = optimumOverPeriods(days, y, {300.0, 430.0});
  const LinearOptimum curve = linearOptimum(days, y, optimum.period);
  EXPECT_LE(sumOfSquares(m.mResiduals, days.size()), optimum.squares * (1.0 + 1e-3));
  EXPECT_NEAR(m.mCoefficients[4], optimum.period, 0.5);
  EXPECT_NEAR(std::fabs(m.mCoefficients[2]), 20.0, 1.0);
  EXPECT_GT(m.mCoefficients[3], 0.0f);
  EXPECT_LT(m.mCoefficients[3], static_cast<float>(kYear));
  for (std::size_t i = 0; i < days.size(); ++i) {
    EXPECT_NEAR(y[i] - m.mResiduals[i], curve.fitted[i], 0.05) << "sample " << i;
  }
}

TEST(PeriodicalFit, TheFirstFitStaysBitForBitUnlessTheSecondIsClearlyBetter) {
  // The fit from the start values of 1.0 and the fit from the data start,
  // both run on the fitter directly; the model keeps the first unless the
  // second's sum of squares is lower by more than the fitter's tolerance.
  const std::vector<int> days = demoDates();
  int firstKept = 0;
  int secondKept = 0;
  for (double phase : {5.0, 40.0, 80.0, 120.0, 200.0, 260.0, 300.0, 350.0}) {
    for (const std::vector<Range>& limits : {exampleLimits(), exampleLimits(300.0, 430.0)}) {
      SCOPED_TRACE(testing::Message() << "phase " << phase << " period " << limits[4].lo << "-" << limits[4].hi);
      const std::vector<float> y = signal(days, phase, kYear, static_cast<unsigned>(phase) + 3);
      ModelPeriodical m;
      setLimits(m, limits);
      const int status = fitPixel(m, days, y);

      const DirectFit first = fitFromOnes(m.mParameterInfo, days, y);
      const std::vector<double> t(days.begin(), days.end());
      const std::vector<double> v(y.begin(), y.end());
      double start[5];
      ASSERT_TRUE(periodicalDataStart(t.data(), v.data(), t.size(), m.mParameterInfo.data(), first.x, start));
      const DirectFit second = directFit(m.mParameterInfo, days, y, start);
      ASSERT_GT(first.status, 0);
      ASSERT_GT(second.status, 0);
      if (kalvotest::keepsSecond(first, second)) {
        ++secondKept;
        expectSameFit(m, status, second);
      } else {
        ++firstKept;
        expectSameFit(m, status, first);
      }
    }
  }
  EXPECT_GT(firstKept, 2);
  EXPECT_GT(secondKept, 2);
}

TEST(PeriodicalFit, DemoPhaseKeepsTheFirstFitBitForBit) {
  // The demo's own signal (phase 80 days, the period fixed): the fit from
  // the start values of 1.0 reaches the optimum and stays as it was.
  const std::vector<int> days = demoDates();
  const std::vector<float> y = signal(days, 80.0, kYear, 42);
  ModelPeriodical m;
  setLimits(m, exampleLimits());
  const int status = fitPixel(m, days, y);
  expectSameFit(m, status, fitFromOnes(m.mParameterInfo, days, y));
}

TEST(PeriodicalStart, StartLiesInsideLimitsThatForbidANegativeAmplitudeOrSpanLessThanAPeriod) {
  // Signals of amplitude 5 at phases over the year against limits that
  // allow only one sign of the amplitude or a part of the year for the
  // phase. The start lies inside every limit; where the true curve is
  // allowed, the start is close to it.
  struct Case {
    Range amplitude;
    Range phase;
  };
  const std::vector<int> days = demoDates();
  const std::vector<double> t(days.begin(), days.end());
  for (const Case& c : {Case{{0.0, 100.0}, {0.0, kYear}}, Case{{-100.0, 0.0}, {0.0, kYear}},
                        Case{{-100.0, 100.0}, {100.0, 200.0}}, Case{{0.0, 100.0}, {-30.0, 60.0}},
                        Case{{0.0, 100.0}, {150.0, 400.0}}}) {
    for (double truth : {0.0, 30.0, 90.0, 150.0, 182.625, 250.0, 330.0, 364.5}) {
      SCOPED_TRACE(testing::Message() << "amplitude " << c.amplitude.lo << ".." << c.amplitude.hi << " phase "
                                      << c.phase.lo << ".." << c.phase.hi << " true phase " << truth);
      const std::vector<float> yf = signal(days, truth, kYear, static_cast<unsigned>(truth) + 5);
      const std::vector<double> y(yf.begin(), yf.end());
      ModelPeriodical m;
      setLimits(m, {{-20000.0, 20000.0}, {-2000.0, 2000.0}, c.amplitude, c.phase, {kYear, kYear}});
      const double fixed[5] = {1.0, 1.0, 1.0, 1.0, kYear};
      double start[5];
      ASSERT_TRUE(periodicalDataStart(t.data(), y.data(), t.size(), m.mParameterInfo.data(), fixed, start));
      EXPECT_GE(start[2], c.amplitude.lo);
      EXPECT_LE(start[2], c.amplitude.hi);
      EXPECT_GE(start[3], c.phase.lo);
      EXPECT_LE(start[3], c.phase.hi);
      EXPECT_EQ(start[4], kYear);
      // The true curve as an amplitude of the allowed sign and a phase inside the range.
      // Of those, the start takes the one farthest from the phase limits.
      double bestRoom = -1.0;
      double bestAmplitude = 0.0;
      double bestPhase = 0.0;
      for (int halves = -2; halves <= 2; ++halves) {
        const double a = halves % 2 == 0 ? 5.0 : -5.0;
        const double f = truth + halves * kYear / 2;
        if (a < c.amplitude.lo || a > c.amplitude.hi) continue;
        const double room = std::min(f - c.phase.lo, c.phase.hi - f);
        if (room > bestRoom) {
          bestRoom = room;
          bestAmplitude = a;
          bestPhase = f;
        }
      }
      if (bestRoom > 5.0) {
        EXPECT_NEAR(start[2], bestAmplitude, 0.5);
        EXPECT_NEAR(start[3], bestPhase, 5.0);
      }
      // The whole fit ends inside the limits, no worse than the first fit alone.
      ASSERT_GT(fitPixel(m, days, yf), 0);
      EXPECT_GE(m.mCoefficients[2], c.amplitude.lo);
      EXPECT_LE(m.mCoefficients[2], c.amplitude.hi);
      EXPECT_GE(m.mCoefficients[3], c.phase.lo);
      EXPECT_LE(m.mCoefficients[3], c.phase.hi);
      const DirectFit first = fitFromOnes(m.mParameterInfo, days, yf);
      if (first.status > 0) {
        EXPECT_LE(sumOfSquares(m.mResiduals, t.size()), sumOfSquares(first.residuals, t.size()));
      }
    }
  }
}

TEST(PeriodicalStart, FewerSamplesThanTheLinearFormKeepTheFirstFitAlone) {
  // Period and phase fixed, three free terms: three samples fit, but give
  // no data start; four samples do.
  for (int count : {3, 4}) {
    SCOPED_TRACE(count);
    const std::vector<int> days = demoDates(count);
    const std::vector<float> y = signal(days, 200.0, kYear, 9);
    ModelPeriodical m;
    setLimits(m, {{-20000.0, 20000.0}, {-2000.0, 2000.0}, {-100.0, 100.0}, {40.0, 40.0}, {kYear, kYear}});
    const int status = fitPixel(m, days, y);
    const DirectFit first = fitFromOnes(m.mParameterInfo, days, y);
    const std::vector<double> t(days.begin(), days.end());
    const std::vector<double> v(y.begin(), y.end());
    double start[5] = {-1.0, -1.0, -1.0, -1.0, -1.0};
    const bool started =
        periodicalDataStart(t.data(), v.data(), t.size(), m.mParameterInfo.data(), first.x, start);
    EXPECT_EQ(started, count >= kPeriodicalLinearTerms);
    if (!started) {
      for (double s : start) EXPECT_EQ(s, -1.0);
      expectSameFit(m, status, first);
    } else {
      EXPECT_EQ(start[3], 40.0);
      EXPECT_EQ(start[4], kYear);
    }
  }
}
