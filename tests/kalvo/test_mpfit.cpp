// Bounded least-squares fitter: set-up checks, derivative steps, limits,
// user-function stops, convergence and the result record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "kalvo/mpfit.h"

namespace {

// A user function made of a std::function, recording every call.
struct Problem {
  std::function<void(const double* p, double* f)> residuals;
  int stopAtCall = 0;  // returns -1 from this call (1-based); 0 = never
  int calls = 0;
  std::vector<std::vector<double>> seen;  // parameters of every call
};

int problemFunction(int m, int n, double* p, double* f, double** dvec, void* priv) {
  EXPECT_EQ(dvec, nullptr);
  auto& pb = *static_cast<Problem*>(priv);
  ++pb.calls;
  pb.seen.emplace_back(p, p + n);
  pb.residuals(p, f);
  (void)m;
  return pb.calls == pb.stopAtCall ? -1 : 0;
}

// Straight line y = a + b*x at fixed abscissae.
struct LineData {
  std::vector<double> x;
  std::vector<double> y;
  Problem problem() const {
    Problem pb;
    pb.residuals = [this](const double* p, double* f) {
      for (std::size_t i = 0; i < x.size(); ++i) f[i] = y[i] - (p[0] + p[1] * x[i]);
    };
    return pb;
  }
};

LineData noisyLine() {
  LineData d;
  const double noise[] = {0.3, -0.2, 0.05, 0.4, -0.35, 0.1, -0.15, 0.25};
  for (int i = 0; i < 8; ++i) {
    d.x.push_back(i * 1.5);
    d.y.push_back(2.0 + 0.75 * i * 1.5 + noise[i]);
  }
  return d;
}

// Closed-form straight-line least squares.
void lineLeastSquares(const LineData& d, double& a, double& b) {
  long double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const long double n = d.x.size();
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    sx += d.x[i];
    sy += d.y[i];
    sxx += static_cast<long double>(d.x[i]) * d.x[i];
    sxy += static_cast<long double>(d.x[i]) * d.y[i];
  }
  const long double bb = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  b = static_cast<double>(bb);
  a = static_cast<double>((sy - bb * sx) / n);
}

mp_par freePar() { return mp_par{}; }
mp_par limitedPar(bool lo, double lower, bool up, double upper) {
  mp_par p{};
  p.limited[0] = lo;
  p.limited[1] = up;
  p.limits[0] = lower;
  p.limits[1] = upper;
  return p;
}

// A result record full of marks, to see whether the fitter touched it.
mp_result markedResult(double* resid) {
  mp_result r;
  std::memset(&r, 0, sizeof r);
  r.bestnorm = -7.0;
  r.orignorm = -8.0;
  r.niter = -1;
  r.nfev = -2;
  r.status = -3;
  r.npar = -4;
  r.nfree = -5;
  r.npegged = -6;
  r.nfunc = -9;
  r.resid = resid;
  std::strcpy(r.version, "mark");
  return r;
}

void expectUntouched(const mp_result& r) {
  EXPECT_EQ(r.bestnorm, -7.0);
  EXPECT_EQ(r.orignorm, -8.0);
  EXPECT_EQ(r.niter, -1);
  EXPECT_EQ(r.nfev, -2);
  EXPECT_EQ(r.status, -3);
  EXPECT_EQ(r.npar, -4);
  EXPECT_EQ(r.nfree, -5);
  EXPECT_EQ(r.npegged, -6);
  EXPECT_EQ(r.nfunc, -9);
  EXPECT_STREQ(r.version, "mark");
}

// The counts of a filled result record, checked together with its version.
struct RecordCounts {
  int status;
  int nfev;
  int niter;
  int npar;
  int nfree;
  int npegged;
  int nfunc;
};

void expectFilled(const mp_result& r, const RecordCounts& c) {
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.nfev, c.nfev);
  EXPECT_EQ(r.niter, c.niter);
  EXPECT_EQ(r.npar, c.npar);
  EXPECT_EQ(r.nfree, c.nfree);
  EXPECT_EQ(r.npegged, c.npegged);
  EXPECT_EQ(r.nfunc, c.nfunc);
  EXPECT_STREQ(r.version, "1.2");
}

const double kEps = std::sqrt(MP_MACHEP0);

}  // namespace

TEST(MpEnorm, PlainSmallLargeAndMixedComponents) {
  const double v345[] = {3.0, 4.0};
  EXPECT_DOUBLE_EQ(mp_enorm(2, v345), 5.0);
  EXPECT_EQ(mp_enorm(0, v345), 0.0);
  const double zeros[] = {0.0, 0.0, 0.0};
  EXPECT_EQ(mp_enorm(3, zeros), 0.0);
  // Components whose squares underflow or overflow are scaled.
  const double tiny[] = {3e-200, 4e-200};
  EXPECT_DOUBLE_EQ(mp_enorm(2, tiny), 5e-200);
  const double huge[] = {3e200, -4e200};
  EXPECT_DOUBLE_EQ(mp_enorm(2, huge), 5e200);
  const double mixed[] = {1e-200, 3.0, 4.0};
  EXPECT_DOUBLE_EQ(mp_enorm(3, mixed), 5.0);
  const double bigAndSmall[] = {1e200, 1.0};
  EXPECT_DOUBLE_EQ(mp_enorm(2, bigAndSmall), 1e200);
  // rgiant is divided by the length: with many components a moderately
  // large one is scaled, with the same result.
  std::vector<double> many(1000, 1e150);
  EXPECT_NEAR(mp_enorm(1000, many.data()) / (1e150 * std::sqrt(1000.0)), 1.0, 1e-14);
  const double withNan[] = {1.0, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_TRUE(std::isnan(mp_enorm(2, withNan)));
}

TEST(MpFit, SetUpChecksInTheirOrder) {
  LineData d = noisyLine();
  Problem pb = d.problem();
  double p[2] = {1.0, 1.0};
  EXPECT_EQ(mpfit(nullptr, 8, 2, p, nullptr, nullptr, &pb, nullptr), MP_ERR_FUNC);
  EXPECT_EQ(mpfit(problemFunction, 0, 2, p, nullptr, nullptr, &pb, nullptr), MP_ERR_NPOINTS);
  EXPECT_EQ(mpfit(problemFunction, -3, 2, p, nullptr, nullptr, &pb, nullptr), MP_ERR_NPOINTS);
  EXPECT_EQ(mpfit(problemFunction, 8, 2, nullptr, nullptr, nullptr, &pb, nullptr), MP_ERR_NPOINTS);
  EXPECT_EQ(mpfit(problemFunction, 8, 0, p, nullptr, nullptr, &pb, nullptr), MP_ERR_NFREE);
  // No function given and no points: the function check comes first.
  EXPECT_EQ(mpfit(nullptr, 0, 0, nullptr, nullptr, nullptr, &pb, nullptr), MP_ERR_FUNC);
  EXPECT_EQ(pb.calls, 0);
}

TEST(MpFit, AllParametersFixedIsNoFreeParameter) {
  LineData d = noisyLine();
  Problem pb = d.problem();
  mp_par pars[2] = {freePar(), freePar()};
  pars[0].fixed = 1;
  pars[1].fixed = 1;
  double p[2] = {1.0, 1.0};
  double resid[8];
  mp_result r = markedResult(resid);
  EXPECT_EQ(mpfit(problemFunction, 8, 2, p, pars, nullptr, &pb, &r), MP_ERR_NFREE);
  expectUntouched(r);
  EXPECT_EQ(pb.calls, 0);
}

TEST(MpFit, ResidualCountAgainstFreeParameterCount) {
  // Two points and two free parameters: accepted, solved exactly.
  LineData d;
  d.x = {0.0, 2.0};
  d.y = {1.0, 5.0};
  Problem pb = d.problem();
  double p[2] = {0.0, 0.0};
  double resid[2];
  mp_result r = markedResult(resid);
  const int status = mpfit(problemFunction, 2, 2, p, nullptr, nullptr, &pb, &r);
  EXPECT_GT(status, 0);
  EXPECT_NEAR(p[0], 1.0, 1e-9);
  EXPECT_NEAR(p[1], 2.0, 1e-9);
  EXPECT_EQ(r.nfunc, 2);
  EXPECT_EQ(r.status, status);

  // One point for two free parameters: -24, nothing evaluated or written.
  Problem pb1 = d.problem();
  double q[2] = {0.5, 0.25};
  mp_result r1 = markedResult(resid);
  EXPECT_EQ(mpfit(problemFunction, 1, 2, q, nullptr, nullptr, &pb1, &r1), MP_ERR_DOF);
  expectUntouched(r1);
  EXPECT_EQ(q[0], 0.5);
  EXPECT_EQ(q[1], 0.25);
  EXPECT_EQ(pb1.calls, 0);

  // A fixed parameter does not count: one point, one free parameter is fine.
  mp_par pars[2] = {freePar(), freePar()};
  pars[1].fixed = 1;
  LineData d1;
  d1.x = {0.0};
  d1.y = {1.0};
  Problem pb2 = d1.problem();
  double s[2] = {0.0, 2.0};
  EXPECT_GT(mpfit(problemFunction, 1, 2, s, pars, nullptr, &pb2, nullptr), 0);
  EXPECT_NEAR(s[0], 1.0, 1e-9);
  EXPECT_EQ(s[1], 2.0);
}

TEST(MpFit, StartValuesAgainstLimits) {
  struct Case {
    const char* name;
    mp_par par;
    double start;
    int expected;  // 0: accepted (status above 0)
  };
  const double lower = 1.5;
  const Case cases[] = {
      {"on lower limit", limitedPar(true, lower, false, 0.0), lower, 0},
      {"just below lower limit", limitedPar(true, lower, false, 0.0), std::nextafter(lower, 0.0),
       MP_ERR_INITBOUNDS},
      {"on upper limit", limitedPar(false, 0.0, true, 4.0), 4.0, 0},
      {"just above upper limit", limitedPar(false, 0.0, true, 4.0), std::nextafter(4.0, 5.0), MP_ERR_INITBOUNDS},
      {"below a lower limit not in force", limitedPar(false, lower, false, 0.0), -100.0, 0},
      {"limits (3, 2), start 2.5", limitedPar(true, 3.0, true, 2.0), 2.5, MP_ERR_INITBOUNDS},
      {"limits (3, 2), start 2, only upper in force", limitedPar(false, 3.0, true, 2.0), 2.0, 0},
      {"limits (3, 2), start 3, only lower in force", limitedPar(true, 3.0, false, 2.0), 3.0, 0},
      {"limits (2, 2), start 2, free", limitedPar(true, 2.0, true, 2.0), 2.0, MP_ERR_BOUNDS},
      {"limits (3, 2), start 3", limitedPar(true, 3.0, true, 2.0), 3.0, MP_ERR_INITBOUNDS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineData d = noisyLine();
    Problem pb = d.problem();
    mp_par pars[2] = {c.par, freePar()};
    double p[2] = {c.start, 1.0};
    const int status = mpfit(problemFunction, 8, 2, p, pars, nullptr, &pb, nullptr);
    if (c.expected == 0) {
      EXPECT_GT(status, 0);
    } else {
      EXPECT_EQ(status, c.expected);
      EXPECT_EQ(p[0], c.start);
      EXPECT_EQ(pb.calls, 0);
    }
  }
  // A fixed parameter with lower limit equal to the upper one is no error.
  LineData d = noisyLine();
  Problem pb = d.problem();
  mp_par pars[2] = {limitedPar(true, 2.0, true, 2.0), freePar()};
  pars[0].fixed = 1;
  double p[2] = {2.0, 1.0};
  EXPECT_GT(mpfit(problemFunction, 8, 2, p, pars, nullptr, &pb, nullptr), 0);
  EXPECT_EQ(p[0], 2.0);
}

TEST(MpFit, ZeroResidualsAtStartConvergeOnTheGradient) {
  Problem pb;
  pb.residuals = [](const double* p, double* f) {
    for (int i = 0; i < 5; ++i) f[i] = (p[0] - 2.0) * i + (p[1] + 1.0);
  };
  double p[2] = {2.0, -1.0};
  std::vector<double> resid(5, 99.0);
  mp_result r = markedResult(resid.data());
  mp_config cfg{};  // nprint 0: no evaluation after the fit
  EXPECT_EQ(mpfit(problemFunction, 5, 2, p, nullptr, &cfg, &pb, &r), MP_OK_DIR);
  EXPECT_EQ(p[0], 2.0);
  EXPECT_EQ(p[1], -1.0);
  // One evaluation at the start, one per free parameter for the Jacobian.
  EXPECT_EQ(pb.calls, 3);
  expectFilled(r, {.status = MP_OK_DIR, .nfev = 3, .niter = 1, .npar = 2, .nfree = 2, .npegged = 0, .nfunc = 5});
  EXPECT_EQ(r.bestnorm, 0.0);
  EXPECT_EQ(r.orignorm, 0.0);
  for (double v : resid) EXPECT_EQ(v, 0.0);
}

TEST(MpFit, ForwardDifferenceAndBackwardDifferenceAtUpperLimit) {
  Problem pb;
  pb.residuals = [](const double* p, double* f) {
    f[0] = p[0] - 10.0;
    f[1] = p[1] - 10.0;
    f[2] = p[0] + p[1];
  };
  // p0 sits on its upper limit, p1 is free of limits; p0 = 0 for p1's step.
  mp_par pars[2] = {limitedPar(false, 0.0, true, 4.0), freePar()};
  double p[2] = {4.0, 0.0};
  mpfit(problemFunction, 3, 2, p, pars, nullptr, &pb, nullptr);
  ASSERT_GE(pb.seen.size(), 3u);
  // Call 1: start values; calls 2 and 3: the Jacobian, one parameter at a time.
  EXPECT_EQ(pb.seen[0][0], 4.0);
  const double h0 = kEps * 4.0;
  EXPECT_EQ(pb.seen[1][0], 4.0 - h0);  // backward: never past the upper limit
  EXPECT_EQ(pb.seen[1][1], 0.0);
  EXPECT_EQ(pb.seen[2][0], 4.0);
  EXPECT_EQ(pb.seen[2][1], kEps);  // zero value: the step is eps itself
  // No call ever passes the upper limit.
  for (const auto& s : pb.seen) EXPECT_LE(s[0], 4.0);

  // Away from the limit the difference is forward.
  Problem pb2;
  pb2.residuals = pb.residuals;
  double q[2] = {-3.0, 0.0};
  mpfit(problemFunction, 3, 2, q, pars, nullptr, &pb2, nullptr);
  ASSERT_GE(pb2.seen.size(), 2u);
  EXPECT_EQ(pb2.seen[1][0], -3.0 + kEps * 3.0);

  // A larger epsfcn gives a larger step.
  Problem pb3;
  pb3.residuals = pb.residuals;
  double s[2] = {2.0, 0.0};
  mp_config cfg{};
  cfg.epsfcn = 1e-6;
  mpfit(problemFunction, 3, 2, s, nullptr, &cfg, &pb3, nullptr);
  ASSERT_GE(pb3.seen.size(), 2u);
  EXPECT_EQ(pb3.seen[1][0], 2.0 + 1e-3 * 2.0);
}

TEST(MpFit, ParameterOnALimitItsGradientPushesAgainstStaysThere) {
  // Best fit has p0 = 5 + ..., but p0 is held at or below 3.
  LineData d = noisyLine();
  Problem pb = d.problem();
  mp_par pars[2] = {limitedPar(false, 0.0, true, 1.0), freePar()};
  double p[2] = {1.0, 0.0};
  double resid[8];
  mp_result r = markedResult(resid);
  const int status = mpfit(problemFunction, 8, 2, p, pars, nullptr, &pb, &r);
  EXPECT_GT(status, 0);
  EXPECT_EQ(p[0], 1.0);
  // Slope: least squares with the offset held at 1.
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    sxy += d.x[i] * (d.y[i] - 1.0);
    sxx += d.x[i] * d.x[i];
  }
  EXPECT_NEAR(p[1], sxy / sxx, 1e-7);
  EXPECT_EQ(r.npegged, 1);
  for (const auto& s : pb.seen) EXPECT_LE(s[0], 1.0);

  // Starting below the limit: the step is cut to end exactly on it.
  Problem pb2 = d.problem();
  double q[2] = {-20.0, 0.0};
  EXPECT_GT(mpfit(problemFunction, 8, 2, q, pars, nullptr, &pb2, nullptr), 0);
  EXPECT_EQ(q[0], 1.0);
  for (const auto& s : pb2.seen) EXPECT_LE(s[0], 1.0);

  // Same at a lower limit.
  mp_par low[2] = {freePar(), limitedPar(true, 1.0, false, 0.0)};
  Problem pb3 = d.problem();
  double s[2] = {0.0, 3.0};
  EXPECT_GT(mpfit(problemFunction, 8, 2, s, low, nullptr, &pb3, nullptr), 0);
  EXPECT_EQ(s[1], 1.0);
  for (const auto& v : pb3.seen) EXPECT_GE(v[1], 1.0);
}

TEST(MpFit, LimitsThatDoNotBindChangeNothing) {
  LineData d = noisyLine();
  double a = 0, b = 0;
  lineLeastSquares(d, a, b);
  Problem pb = d.problem();
  double p[2] = {1.0, 1.0};
  double resid[8];
  mp_result r = markedResult(resid);
  EXPECT_GT(mpfit(problemFunction, 8, 2, p, nullptr, nullptr, &pb, &r), 0);
  EXPECT_NEAR(p[0], a, 1e-7 * std::fabs(a));
  EXPECT_NEAR(p[1], b, 1e-7 * std::fabs(b));
  double chi2 = 0;
  for (int i = 0; i < 8; ++i) {
    const double f = d.y[i] - (a + b * d.x[i]);
    chi2 += f * f;
    EXPECT_NEAR(resid[i], f, 1e-7);
  }
  EXPECT_NEAR(r.bestnorm, chi2, 1e-9 * chi2);
  double orig = 0;
  for (int i = 0; i < 8; ++i) orig += (d.y[i] - 1.0 - d.x[i]) * (d.y[i] - 1.0 - d.x[i]);
  EXPECT_DOUBLE_EQ(r.orignorm, orig);
  EXPECT_EQ(r.nfev, pb.calls);
  EXPECT_EQ(r.npegged, 0);

  mp_par pars[2] = {limitedPar(true, -100.0, true, 100.0), limitedPar(true, -100.0, true, 100.0)};
  Problem pb2 = d.problem();
  double q[2] = {1.0, 1.0};
  EXPECT_GT(mpfit(problemFunction, 8, 2, q, pars, nullptr, &pb2, nullptr), 0);
  EXPECT_NEAR(q[0], a, 1e-7 * std::fabs(a));
  EXPECT_NEAR(q[1], b, 1e-7 * std::fabs(b));
}

TEST(MpFit, UserFunctionStopInTheJacobianLeavesEverythingAsPassed) {
  LineData d = noisyLine();
  for (int stopAt : {1, 2, 3}) {  // the start evaluation, then both Jacobian columns
    SCOPED_TRACE(stopAt);
    Problem pb = d.problem();
    pb.stopAtCall = stopAt;
    double p[2] = {1.0, 1.0};
    double resid[8] = {};
    mp_result r = markedResult(resid);
    EXPECT_EQ(mpfit(problemFunction, 8, 2, p, nullptr, nullptr, &pb, &r), 0);
    expectUntouched(r);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[1], 1.0);
    EXPECT_EQ(pb.calls, stopAt);
  }
}

TEST(MpFit, UserFunctionStopInATrialStepFillsTheRecord) {
  LineData d = noisyLine();
  // Call 4 is the first trial step (start, two Jacobian columns).
  Problem pb = d.problem();
  pb.stopAtCall = 4;
  double p[2] = {1.0, 1.0};
  double resid[8] = {};
  mp_result r = markedResult(resid);
  EXPECT_EQ(mpfit(problemFunction, 8, 2, p, nullptr, nullptr, &pb, &r), -1);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.nfev, 4);
  EXPECT_EQ(r.nfunc, 8);
  EXPECT_EQ(r.niter, 1);
  EXPECT_EQ(r.bestnorm, r.orignorm);
  // The last accepted parameters are the start values, with their residuals.
  EXPECT_EQ(p[0], 1.0);
  EXPECT_EQ(p[1], 1.0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(resid[i], d.y[i] - (1.0 + d.x[i]));

  // A stop in a later trial step returns the last accepted parameters: call 4
  // is an accepted trial, calls 5 and 6 the next Jacobian, call 7 the next trial.
  Problem pb2 = d.problem();
  pb2.stopAtCall = 7;
  double q[2] = {1.0, 1.0};
  mp_result r2 = markedResult(resid);
  EXPECT_EQ(mpfit(problemFunction, 8, 2, q, nullptr, nullptr, &pb2, &r2), -1);
  ASSERT_EQ(pb2.seen.size(), 7u);
  EXPECT_EQ(r2.niter, 2);
  EXPECT_EQ(q[0], pb2.seen[3][0]);
  EXPECT_EQ(q[1], pb2.seen[3][1]);
  // The record holds the residuals of that accepted step.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(resid[i], d.y[i] - (q[0] + q[1] * d.x[i]));
}

namespace {
// Rosenbrock's valley: residuals 10*(p1 - p0^2) and 1 - p0, minimum at (1, 1).
Problem rosenbrock() {
  Problem pb;
  pb.residuals = [](const double* p, double* f) {
    f[0] = 10.0 * (p[1] - p[0] * p[0]);
    f[1] = 1.0 - p[0];
  };
  return pb;
}
}  // namespace

TEST(MpFit, RosenbrockValley) {
  Problem pb = rosenbrock();
  double p[2] = {-1.2, 1.0};
  mp_result r{};
  const int status = mpfit(problemFunction, 2, 2, p, nullptr, nullptr, &pb, &r);
  EXPECT_GE(status, 1);
  EXPECT_LE(status, 4);
  EXPECT_NEAR(p[0], 1.0, 1e-8);
  EXPECT_NEAR(p[1], 1.0, 1e-8);
  EXPECT_GT(r.niter, 2);
  EXPECT_EQ(r.nfev, pb.calls);
  EXPECT_NEAR(r.orignorm, 24.2, 1e-12);
}

namespace {
// r = exp(-p): the minimum lies at infinity; every step is a good one, so the
// fit only ends on its iteration or evaluation budget.
Problem runaway() {
  Problem pb;
  pb.residuals = [](const double* p, double* f) { f[0] = std::exp(-p[0]); };
  return pb;
}
}  // namespace

TEST(MpFit, IterationAndEvaluationBudgets) {
  struct Case {
    int maxiter;
    int maxfev;
    int expectedIter;
  };
  // maxiter 0 or negative means 200.
  for (const Case& c : {Case{0, 0, 200}, Case{-5, 0, 200}, Case{200, 0, 200}, Case{7, 0, 7}}) {
    SCOPED_TRACE(c.maxiter);
    Problem pb = runaway();
    double p[1] = {0.0};
    mp_config cfg{};
    cfg.maxiter = c.maxiter;
    mp_result r{};
    EXPECT_EQ(mpfit(problemFunction, 1, 1, p, nullptr, &cfg, &pb, &r), MP_MAXITER);
    EXPECT_EQ(r.niter, c.expectedIter);
    // One evaluation at the start, then per iteration a Jacobian column and a trial.
    EXPECT_EQ(r.nfev, 1 + 2 * (c.expectedIter - 1));
  }
  Problem pb = runaway();
  double p[1] = {0.0};
  mp_config cfg{};
  cfg.maxfev = 10;
  mp_result r{};
  EXPECT_EQ(mpfit(problemFunction, 1, 1, p, nullptr, &cfg, &pb, &r), MP_MAXITER);
  EXPECT_EQ(r.nfev, 11);  // checked after each trial: 1 + 2*5 reaches 10 at the trial
}

TEST(MpFit, NanResidualIsNeverConvergence) {
  Problem pb;
  pb.residuals = [](const double* p, double* f) {
    f[0] = p[0] - 1.0;
    f[1] = std::numeric_limits<double>::quiet_NaN();
    f[2] = p[0] + 1.0;
  };
  double p[1] = {3.0};
  mp_config cfg{};
  cfg.maxfev = 40;
  mp_result r{};
  EXPECT_EQ(mpfit(problemFunction, 3, 1, p, nullptr, &cfg, &pb, &r), MP_MAXITER);
  EXPECT_EQ(p[0], 3.0);  // no step was ever accepted
  EXPECT_EQ(r.niter, 1);
  EXPECT_EQ(r.nfev, 41);  // 1 + 2 per outer iteration, checked after each trial
}

TEST(MpFit, ZeroOrNanTolerancesTakeTheirDefaults) {
  LineData d = noisyLine();
  auto run = [&](double ftol, double xtol, double gtol, std::vector<std::vector<double>>& seen) {
    Problem pb = d.problem();
    pb.residuals = [&d](const double* p, double* f) {
      for (std::size_t i = 0; i < d.x.size(); ++i) f[i] = d.y[i] - p[0] * std::exp(p[1] * d.x[i] / 10.0);
    };
    double p[2] = {1.0, 0.1};
    mp_config cfg{};
    cfg.ftol = ftol;
    cfg.xtol = xtol;
    cfg.gtol = gtol;
    const int status = mpfit(problemFunction, 8, 2, p, nullptr, &cfg, &pb, nullptr);
    seen = pb.seen;
    return status;
  };
  std::vector<std::vector<double>> a, b, c, e;
  const int sa = run(0.0, 0.0, 0.0, a);
  const int sb = run(1e-10, 1e-10, 1e-10, b);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int sc = run(nan, -1.0, nan, c);
  const int se = run(1e-2, 1e-2, 1e-2, e);
  EXPECT_EQ(sa, sb);
  EXPECT_EQ(sa, sc);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  // Loose tolerances stop earlier.
  EXPECT_LT(e.size(), a.size());
  (void)se;
}

TEST(MpFit, FinalEvaluationWhenNprintAsks) {
  LineData d = noisyLine();
  Problem pb = d.problem();
  double p[2] = {1.0, 1.0};
  mp_config cfg{};
  cfg.nprint = 0;
  mp_result r{};
  mpfit(problemFunction, 8, 2, p, nullptr, &cfg, &pb, &r);
  const int without = pb.calls;
  Problem pb2 = d.problem();
  double q[2] = {1.0, 1.0};
  mp_result r2{};
  mpfit(problemFunction, 8, 2, q, nullptr, nullptr, &pb2, &r2);  // no configuration: nprint 1
  EXPECT_EQ(pb2.calls, without + 1);
  EXPECT_EQ(r2.nfev, without + 1);
  EXPECT_EQ(pb2.seen.back()[0], q[0]);
  EXPECT_EQ(pb2.seen.back()[1], q[1]);
}

TEST(MpFit, CovarianceAndParameterErrorsSitAtTheFullParameterPositions) {
  // A straight line in two free parameters plus one fixed parameter, placed
  // first, in the middle and last: the covariance rows and columns and the
  // errors belong to the free parameters' own positions, the fixed one gets
  // zeros.
  LineData d = noisyLine();
  double n = 0, sx = 0, sxx = 0;
  for (double x : d.x) {
    n += 1;
    sx += x;
    sxx += x * x;
  }
  // (J^T J)^-1 with J = -[1, x].
  const double det = n * sxx - sx * sx;
  const double covOffset = sxx / det;
  const double covSlope = n / det;
  const double covCross = -sx / det;
  for (int fixedAt : {0, 1, 2}) {
    SCOPED_TRACE(fixedAt);
    const int offsetAt = fixedAt == 0 ? 1 : 0;
    const int slopeAt = fixedAt == 2 ? 1 : 2;
    Problem pb;
    pb.residuals = [&d, offsetAt, slopeAt](const double* p, double* f) {
      for (std::size_t i = 0; i < d.x.size(); ++i) f[i] = d.y[i] - (p[offsetAt] + p[slopeAt] * d.x[i]);
    };
    mp_par pars[3] = {freePar(), freePar(), freePar()};
    pars[fixedAt].fixed = 1;
    double p[3] = {1.0, 1.0, 1.0};
    p[fixedAt] = 7.0;
    double covar[9];
    double xerror[3];
    mp_result r{};
    r.covar = covar;
    r.xerror = xerror;
    EXPECT_GT(mpfit(problemFunction, 8, 3, p, pars, nullptr, &pb, &r), 0);
    auto at = [&covar](int i, int j) { return covar[i * 3 + j]; };
    EXPECT_NEAR(at(offsetAt, offsetAt), covOffset, 1e-8);
    EXPECT_NEAR(at(slopeAt, slopeAt), covSlope, 1e-8);
    EXPECT_NEAR(at(offsetAt, slopeAt), covCross, 1e-8);
    EXPECT_NEAR(at(slopeAt, offsetAt), covCross, 1e-8);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(at(fixedAt, i), 0.0);
      EXPECT_EQ(at(i, fixedAt), 0.0);
    }
    EXPECT_NEAR(xerror[offsetAt], std::sqrt(covOffset), 1e-8);
    EXPECT_NEAR(xerror[slopeAt], std::sqrt(covSlope), 1e-8);
    EXPECT_EQ(xerror[fixedAt], 0.0);
    EXPECT_EQ(p[fixedAt], 7.0);
  }
}

TEST(MpFit, LooseTolerancesEndWithTheStatusOfTheTestsThatPassed) {
  // A straight line: the first step is the Gauss-Newton step, which solves
  // it, and every test is made on that step. ftol 1 passes the chi-square
  // test (the reduction, actual and predicted, is at most the whole sum of
  // squares); xtol 1000 passes the parameter test (the new step bound is far
  // below 1000 times the parameters' size); 1e-300 passes neither.
  struct Case {
    const char* name;
    double ftol;
    double xtol;
    int expected;
  };
  const Case cases[] = {
      {"chi-square only", 1.0, 1e-300, MP_OK_CHI},
      {"parameters only", 1e-300, 1000.0, MP_OK_PAR},
      {"both", 1.0, 1000.0, MP_OK_BOTH},
  };
  LineData d = noisyLine();
  double a = 0, b = 0;
  lineLeastSquares(d, a, b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Problem pb = d.problem();
    double p[2] = {1.0, 1.0};
    mp_config cfg{};
    cfg.ftol = c.ftol;
    cfg.xtol = c.xtol;
    mp_result r{};
    EXPECT_EQ(mpfit(problemFunction, 8, 2, p, nullptr, &cfg, &pb, &r), c.expected);
    EXPECT_EQ(r.status, c.expected);
    // Ended on the first step: start, two Jacobian columns, one trial.
    EXPECT_EQ(r.nfev, 4);
    EXPECT_EQ(r.niter, 2);
    // The Gauss-Newton step on a forward-difference Jacobian.
    EXPECT_NEAR(p[0], a, 1e-7 * std::fabs(a));
    EXPECT_NEAR(p[1], b, 1e-7 * std::fabs(b));
  }
}

TEST(MpFit, ResultRecordAfterTheEvaluationLimit) {
  // Rosenbrock's valley from (-1.2, 1) with at most 3 evaluations: the
  // start, two Jacobian columns, then the first trial (the fourth call)
  // reaches the limit. That trial overshoots to far up the valley wall and
  // is rejected; bestnorm is the square of the larger of the last accepted
  // and the last trial residual norm, so that of the trial.
  Problem pb = rosenbrock();
  double p[2] = {-1.2, 1.0};
  double resid[2] = {};
  mp_config cfg{};
  cfg.maxfev = 3;
  mp_result r = markedResult(resid);
  EXPECT_EQ(mpfit(problemFunction, 2, 2, p, nullptr, &cfg, &pb, &r), MP_MAXITER);
  ASSERT_EQ(pb.seen.size(), 4u);
  auto sumOfSquares = [&pb](const std::vector<double>& theParams) {
    double f[2];
    pb.residuals(theParams.data(), f);
    return f[0] * f[0] + f[1] * f[1];
  };
  const double startChi2 = sumOfSquares(pb.seen[0]);
  const double trialChi2 = sumOfSquares(pb.seen[3]);
  EXPECT_NEAR(startChi2, 24.2, 1e-12);
  ASSERT_GT(trialChi2, startChi2);
  // Rejected: the start values come back, with their residuals.
  EXPECT_EQ(p[0], -1.2);
  EXPECT_EQ(p[1], 1.0);
  EXPECT_EQ(resid[0], 10.0 * (1.0 - 1.44));
  EXPECT_EQ(resid[1], 2.2);
  EXPECT_DOUBLE_EQ(r.bestnorm, trialChi2);
  EXPECT_DOUBLE_EQ(r.orignorm, startChi2);
  expectFilled(r, {.status = MP_MAXITER, .nfev = 4, .niter = 1, .npar = 2, .nfree = 2, .npegged = 0, .nfunc = 2});
}

TEST(MpFit, WorkingStorageBeyondTheAddressRangeIsExhaustedMemory) {
  // 1796696463 residuals and 1283379268 free parameters: the m*(nfree + 2)
  // doubles still fit in size_t, but with the arrays per parameter the byte
  // count of the block wraps around to 48. Nothing may be read, evaluated or
  // allocated; the answer is -20.
  Problem pb;
  pb.residuals = [](const double*, double*) { ADD_FAILURE() << "evaluated"; };
  double p[2] = {1.0, 1.0};
  double resid[1] = {};
  mp_result r = markedResult(resid);
  EXPECT_EQ(mpfit(problemFunction, 1796696463, 1283379268, p, nullptr, nullptr, &pb, &r), MP_ERR_MEMORY);
  EXPECT_EQ(pb.calls, 0);
  expectUntouched(r);
  // Far beyond: m*nfree alone overflows.
  const int m = std::numeric_limits<int>::max();
  EXPECT_EQ(mpfit(problemFunction, m, m, p, nullptr, nullptr, &pb, &r), MP_ERR_MEMORY);
  EXPECT_EQ(pb.calls, 0);
}

namespace {

// Everything a fit hands back, compared bit for bit.
struct FitOutcome {
  int status = 0;
  std::vector<double> params;
  std::vector<double> resid;
  std::vector<double> covar;
  mp_result record{};
};

// A quadratic y = a + b*x + c*x^2 at theM abscissae, with the parameter
// records thePars (empty: none) and start values theStart.
FitOutcome fitQuadratic(int theM, std::vector<mp_par> thePars, std::vector<double> theStart,
                        mp_workspace* theWorkspace) {
  const int n = static_cast<int>(theStart.size());
  Problem pb;
  pb.residuals = [theM, n](const double* p, double* f) {
    for (int i = 0; i < theM; ++i) {
      const double x = 0.5 * i - 3.0;
      const double y = 1.5 - 0.8 * x + 0.3 * x * x + 0.05 * std::sin(7.0 * i);
      double model = p[0] + p[1] * x;
      if (n > 2) model += p[2] * x * x;
      f[i] = y - model;
    }
  };
  FitOutcome out;
  out.params = theStart;
  out.resid.assign(static_cast<std::size_t>(theM), 0.0);
  out.covar.assign(static_cast<std::size_t>(n * n), 0.0);
  out.record.resid = out.resid.data();
  out.record.covar = out.covar.data();
  out.status = mpfit(problemFunction, theM, n, out.params.data(), thePars.empty() ? nullptr : thePars.data(),
                     nullptr, &pb, &out.record, theWorkspace);
  return out;
}

void expectBitIdentical(const FitOutcome& a, const FitOutcome& b) {
  EXPECT_EQ(a.status, b.status);
  ASSERT_EQ(a.params.size(), b.params.size());
  EXPECT_EQ(std::memcmp(a.params.data(), b.params.data(), a.params.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(a.resid.data(), b.resid.data(), a.resid.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(a.covar.data(), b.covar.data(), a.covar.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&a.record.bestnorm, &b.record.bestnorm, sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&a.record.orignorm, &b.record.orignorm, sizeof(double)), 0);
  EXPECT_EQ(a.record.niter, b.record.niter);
  EXPECT_EQ(a.record.nfev, b.record.nfev);
  EXPECT_EQ(a.record.npegged, b.record.npegged);
}

}  // namespace

TEST(MpFit, ReusedWorkspaceGivesTheResultsOfAFreshFit) {
  // A workspace used before by another problem (larger or smaller, with
  // limits that leave marks in its block) must fit exactly as fresh storage
  // does. The earlier problem sits with both slopes on an upper limit of 1:
  // stale limits in the block would turn the derivative step of a later
  // unlimited fit from 1 backwards.
  const std::vector<mp_par> onUpperLimits = {limitedPar(false, 0, true, 1.0), limitedPar(false, 0, true, 1.0),
                                             limitedPar(false, 0, true, 1.0)};
  struct Case {
    const char* name;
    int earlierM;
    int earlierN;
    int m;
    int n;
    bool limits;
  };
  const Case kCases[] = {
      {"larger problem before, no records now", 40, 3, 12, 2, false},
      {"smaller problem before, no records now", 5, 2, 30, 3, false},
      {"same size before, no records now", 12, 3, 12, 3, false},
      {"larger problem before, limits now", 40, 3, 9, 3, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<mp_par> nowPars =
        c.limits ? std::vector<mp_par>{limitedPar(true, -5.0, true, 5.0), freePar(), limitedPar(true, 0.0, true, 0.25)}
                 : std::vector<mp_par>{};
    const std::vector<double> start(static_cast<std::size_t>(c.n), c.limits ? 0.1 : 1.0);
    const FitOutcome fresh = fitQuadratic(c.m, nowPars, start, nullptr);
    ASSERT_GT(fresh.status, 0);

    mp_workspace workspace;
    const FitOutcome earlier =
        fitQuadratic(c.earlierM, std::vector<mp_par>(onUpperLimits.begin(), onUpperLimits.begin() + c.earlierN),
                     std::vector<double>(static_cast<std::size_t>(c.earlierN), 1.0), &workspace);
    ASSERT_GT(earlier.status, 0);
    EXPECT_GT(workspace.capacity(), 0u);
    const FitOutcome reused = fitQuadratic(c.m, nowPars, start, &workspace);
    expectBitIdentical(fresh, reused);
    // And once more on the same workspace: the fit before is the same problem.
    expectBitIdentical(fresh, fitQuadratic(c.m, nowPars, start, &workspace));
  }
}
