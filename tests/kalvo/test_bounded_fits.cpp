// Bounded linear and quadratic fits against an exact bounded least-squares
// solution: a step cut short by a limit must end on that limit, so the fit
// goes on along it and reaches the bounded optimum.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "kalvo/kalvo_models.h"
#include "kalvo/bounded_least_squares.h"
#include "kalvo/kalvo_test_support.h"

using namespace NORV_KALVO;
using kalvotest::boundedLeastSquares;
using kalvotest::Limit;
using kalvotest::solveLeastSquares;

namespace {

// A bounded linear least-squares problem: model = sum_j p[j] * basis_j(t).
struct BoundedProblem {
  std::vector<int> dates;
  std::vector<float> values;
  std::vector<Limit> limits;  // one per parameter
};

// The model basis of the linear (2 columns) and quadratic (3 columns)
// displacement models: 1, t/365 and t*t/365^2.
std::vector<std::vector<long double>> basis(const std::vector<int>& theDates, std::size_t theCount) {
  std::vector<std::vector<long double>> cols(theCount);
  for (int d : theDates) {
    const long double u = static_cast<long double>(d) / 365.0L;
    cols[0].push_back(1.0L);
    cols[1].push_back(u);
    if (theCount > 2) cols[2].push_back(u * u);
  }
  return cols;
}

// Exact bounded least squares of a problem with two or three parameters.
double exactBoundedCost(const BoundedProblem& theProblem, std::vector<double>* theOptimum = nullptr) {
  std::vector<long double> optimum;
  const long double best =
      boundedLeastSquares(basis(theProblem.dates, theProblem.limits.size()),
                          std::vector<long double>(theProblem.values.begin(), theProblem.values.end()),
                          theProblem.limits, &optimum);
  if (theOptimum != nullptr && !optimum.empty()) theOptimum->assign(optimum.begin(), optimum.end());
  return static_cast<double>(best);
}

// The unconstrained optimum of a problem (its limits ignored).
std::vector<double> freeOptimum(const std::vector<int>& theDates, const std::vector<float>& theValues,
                                std::size_t theCount) {
  std::vector<long double> solution;
  solveLeastSquares(basis(theDates, theCount), std::vector<long double>(theValues.begin(), theValues.end()),
                    solution);
  return std::vector<double>(solution.begin(), solution.end());
}

struct FitOutcome {
  int status = 0;
  double cost = 0.0;  // sum of squared residuals at the returned parameters
  std::vector<float> coefficients;
};

// Fits the problem the way the per-pixel fit does: a linear or quadratic
// model, start values 1.0 (clamped into the limits by the fit), tolerances 1e-5.
FitOutcome fitModel(const BoundedProblem& theProblem) {
  std::unique_ptr<InverseKalvoModelling> m;
  if (theProblem.limits.size() == 2) {
    m = std::make_unique<ModelLinear>();
  } else {
    m = std::make_unique<ModelQuadratic>();
  }
  m->resetStartValues();
  for (std::size_t j = 0; j < theProblem.limits.size(); ++j) {
    const Limit& l = theProblem.limits[j];
    m->setLimits(static_cast<int>(j), l.lower, l.upper, l.lo, l.hi);
  }
  m->mDates = theProblem.dates;
  m->mValues = theProblem.values;
  m->mResiduals.assign(theProblem.values.size(), 0.0);
  FitOutcome out;
  out.status = m->fit();
  for (double r : m->mResiduals) out.cost += r * r;
  out.coefficients = m->mCoefficients;
  return out;
}

bool reachesOptimum(const FitOutcome& theFit, double theOptimum) {
  return theFit.status > 0 && theFit.cost <= theOptimum * (1.0 + 1e-6);
}

// A random bounded problem: present-day dates, an offset, rate and (for the
// quadratic) curvature around the middle of the series, noise, and limits
// of which at least one cuts off the unconstrained optimum.
BoundedProblem randomProblem(std::mt19937& theRng, std::size_t theParams) {
  std::uniform_int_distribution<int> count(8, 60);
  std::uniform_int_distribution<int> first(16000, 19500);
  std::uniform_int_distribution<int> step(6, 24);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  BoundedProblem p;
  const int m = count(theRng);
  int d = first(theRng);
  for (int i = 0; i < m; ++i) {
    p.dates.push_back(d);
    d += step(theRng);
  }
  const double u0 = (p.dates.front() + p.dates.back()) / 2.0 / 365.0;
  // Magnitudes spread over several decades, either sign.
  auto spread = [&](double theLowExp, double theHighExp) {
    const double v = std::pow(10.0, theLowExp + (theHighExp - theLowExp) * unit(theRng));
    return unit(theRng) < 0.5 ? -v : v;
  };
  const double a = spread(-3.0, 2.0);
  const double b = spread(-3.0, 1.5);
  const double c = theParams > 2 ? spread(-3.0, 0.5) : 0.0;
  std::normal_distribution<double> noise(0.0, 0.5 + 4.5 * unit(theRng));
  for (int t : p.dates) {
    const double u = t / 365.0 - u0;
    p.values.push_back(static_cast<float>(a + b * u + c * u * u + noise(theRng)));
  }
  const std::vector<double> opt = freeOptimum(p.dates, p.values, theParams);
  p.limits.resize(theParams);
  // At least one parameter gets a limit that cuts its free value off; the
  // others get none, a loose one or a cutting one at random.
  std::uniform_int_distribution<std::size_t> pick(0, theParams - 1);
  const std::size_t cut = pick(theRng);
  for (std::size_t j = 0; j < theParams; ++j) {
    const double v = opt[j];
    const double span = std::fabs(v) * (0.02 + 0.96 * unit(theRng)) + 1e-4;
    const int kind = j == cut ? 1 + static_cast<int>(unit(theRng) * 3.0) : static_cast<int>(unit(theRng) * 5.0);
    Limit& l = p.limits[j];
    switch (kind) {
      case 1:  // lower limit above the free value
        l.lower = true;
        l.lo = v + span;
        break;
      case 2:  // upper limit below the free value
        l.upper = true;
        l.hi = v - span;
        break;
      case 3:  // an interval wholly on one side of the free value
        l.lower = l.upper = true;
        if (unit(theRng) < 0.5) {
          l.lo = v + span;
          l.hi = l.lo + span * (0.5 + unit(theRng));
        } else {
          l.hi = v - span;
          l.lo = l.hi - span * (0.5 + unit(theRng));
        }
        break;
      case 4:  // loose limits around the free value
        l.lower = l.upper = true;
        l.lo = v - span * 10.0;
        l.hi = v + span * 10.0;
        break;
      default:
        break;
    }
  }
  return p;
}

}  // namespace

TEST(BoundedFits, ExactSolverAgreesWithTheUnconstrainedOptimumWhenNoLimitBinds) {
  // Independent check of the reference itself: wide limits give the free
  // optimum, and a limit on a hand-solvable problem gives the hand result.
  BoundedProblem p;
  p.dates = {0, 365, 730, 1095};
  p.values = {1.0f, 3.0f, 5.0f, 7.0f};  // y = 1 + 2*u exactly
  p.limits = {Limit{true, true, -100.0, 100.0}, Limit{true, true, -100.0, 100.0}};
  std::vector<double> opt;
  EXPECT_NEAR(exactBoundedCost(p, &opt), 0.0, 1e-24);
  EXPECT_NEAR(opt[0], 1.0, 1e-15);
  EXPECT_NEAR(opt[1], 2.0, 1e-15);
  // Rate held at most 1: the offset is the mean of y - u = {1, 2, 3, 4}, 2.5,
  // with residuals -1.5, -0.5, 0.5, 1.5 (cost 5).
  p.limits[1] = Limit{false, true, 0.0, 1.0};
  EXPECT_NEAR(exactBoundedCost(p, &opt), 5.0, 1e-15);
  EXPECT_NEAR(opt[0], 2.5, 1e-15);
  EXPECT_EQ(opt[1], 1.0);
}

TEST(BoundedFits, StepCutByALimitEndsExactlyOnIt) {
  // Three samples, a linear model, both parameters limited. The first step
  // (alpha about 0.075) is cut by the lower limit of the rate; x + alpha*s
  // rounds to two units inside that limit, further from it than the
  // rounding band around the limit. Left there, the rate would be neither on
  // its limit nor beyond it: the next step would point out through the limit,
  // be cut to nothing, and the fit would stop with a success status at more
  // than a thousand times the optimum.
  BoundedProblem p;
  p.dates = {16453, 16460, 16480};
  p.values = {2.79772139f, -0.103258654f, 0.635314703f};
  p.limits = {Limit{true, true, -549.22865936924438, 2338.2164860548191},
              Limit{true, true, -0.55162372908743507, 23.219997804800922}};
  std::vector<double> optimum;
  const double optimumCost = exactBoundedCost(p, &optimum);
  // The bounded optimum has the rate on its lower limit.
  ASSERT_EQ(optimum[1], p.limits[1].lo);

  const FitOutcome fit = fitModel(p);
  EXPECT_GT(fit.status, 0);
  EXPECT_NEAR(fit.cost, optimumCost, 1e-6 * optimumCost);
  EXPECT_EQ(fit.coefficients[1], static_cast<float>(p.limits[1].lo));
  EXPECT_NEAR(fit.coefficients[0], optimum[0], 1e-5 * std::fabs(optimum[0]));

  // The same fit through the fitter itself, watching every evaluation: the
  // rate never passes its limit, and the trial point of the cut step (the
  // fourth call: start, two Jacobian columns, trial) has it exactly on it.
  struct Watch {
    ModelFitData data;
    std::vector<std::array<double, 2>> seen;
  };
  const std::vector<double> t(p.dates.begin(), p.dates.end());
  const std::vector<double> y(p.values.begin(), p.values.end());
  int counter = 0;
  Watch watch;
  watch.data = kalvotest::fitData(t.data(), y.data(), counter);
  auto watched = [](int m, int n, double* x, double* f, double** d, void* priv) {
    auto& w = *static_cast<Watch*>(priv);
    w.seen.push_back({x[0], x[1]});
    return residualLinear(m, n, x, f, d, &w.data);
  };
  mp_par pars[2] = {};
  for (int j = 0; j < 2; ++j) {
    pars[j].limited[0] = pars[j].limited[1] = 1;
    pars[j].limits[0] = p.limits[static_cast<std::size_t>(j)].lo;
    pars[j].limits[1] = p.limits[static_cast<std::size_t>(j)].hi;
  }
  double x[2] = {1.0, 1.0};
  mp_config cfg{};
  cfg.ftol = cfg.xtol = cfg.gtol = 1e-5;
  cfg.maxiter = 1000;
  mp_result r{};
  EXPECT_GT(mpfit(watched, 3, 2, x, pars, &cfg, &watch, &r), 0);
  ASSERT_GE(watch.seen.size(), 4u);
  EXPECT_EQ(watch.seen[3][1], p.limits[1].lo);
  for (const auto& v : watch.seen) EXPECT_GE(v[1], p.limits[1].lo);
  EXPECT_EQ(x[1], p.limits[1].lo);
  EXPECT_EQ(r.npegged, 1);
}

TEST(BoundedFits, RandomBoundedProblemsReachTheBoundedOptimum) {
  // Seeded random linear and quadratic problems whose limits cut off the
  // free optimum, fitted as the per-pixel fit does. A step cut by a limit
  // that ended a few rounding units inside it made 6 of them stall far above
  // the optimum with a success status (575 of 600 reached it).
  //
  // The 19 that still miss the optimum by more than 1e-6 are all quadratic,
  // on present-day dates, where the basis 1, t/365, (t/365)^2 is badly
  // conditioned:
  // - 17 stop on the 1e-5 tolerances (orthogonality, parameter change or
  //   chi-square) between 4e-6 and 9% above the optimum;
  // - 2 stop 2.2 and 2900 times above it: with two parameters on their
  //   limits, each step's components that point out of the limits are
  //   dropped after the step was computed, the rest of the step no longer
  //   reduces the sum of squares, and the trust region shrinks until the
  //   parameter tolerance ends the fit.
  const int kProblems = 600;
  std::mt19937 rng(20261216);
  int reached = 0;
  for (int k = 0; k < kProblems; ++k) {
    const std::size_t nparams = k % 2 == 0 ? 2 : 3;
    const BoundedProblem p = randomProblem(rng, nparams);
    const double optimum = exactBoundedCost(p);
    const FitOutcome fit = fitModel(p);
    if (reachesOptimum(fit, optimum)) {
      ++reached;
    } else {
      std::printf("problem %d (%zu parameters, %zu samples): status %d, cost %.17g, optimum %.17g\n", k, nparams,
                  p.dates.size(), fit.status, fit.cost, optimum);
    }
  }
  std::printf("%d of %d bounded problems end within 1e-6 of the bounded optimum\n", reached, kProblems);
  RecordProperty("reached", reached);
  EXPECT_GE(reached, 581);
}
