// Displacement models: set-up, clone, fit, fitted series, residual functions
// and the external-series interpolation of the phenomenological model.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "kalvo/kalvo_models.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "kalvo/kalvo_test_support.h"
#include "support/test_installation.h"

using namespace NORV_KALVO;
using kalvotest::fitData;

namespace {

// Dates every 12 days from 2019-01-05 (day 17901).
std::vector<int> dates(int theCount, int theFirst = 17901, int theStep = 12) {
  std::vector<int> d;
  for (int i = 0; i < theCount; ++i) d.push_back(theFirst + theStep * i);
  return d;
}

// A repeatable noise sequence in [-1, 1].
double noise(int i) { return std::sin(i * 12.9898 + 78.233) * 0.5 + std::cos(i * 4.1414) * 0.5; }

// Gives a model its samples and a residual buffer the way the per-pixel fit does.
void prepare(InverseKalvoModelling& theModel, const std::vector<int>& theDates, const std::vector<float>& theValues) {
  theModel.resetStartValues();
  theModel.mDates = theDates;
  theModel.mValues = theValues;
  theModel.mResiduals.assign(theValues.size(), 0.0);
  theModel.mNullValue = -9999.0f;
}

// Closed-form least squares of y on the given basis columns (normal
// equations in long double, Gaussian elimination with partial pivoting).
std::vector<double> leastSquares(const std::vector<std::vector<double>>& theColumns, const std::vector<float>& y) {
  const std::size_t k = theColumns.size();
  std::vector<std::vector<long double>> a(k, std::vector<long double>(k + 1, 0.0L));
  for (std::size_t r = 0; r < k; ++r) {
    for (std::size_t c = 0; c < k; ++c) {
      for (std::size_t i = 0; i < y.size(); ++i) {
        a[r][c] += static_cast<long double>(theColumns[r][i]) * theColumns[c][i];
      }
    }
    for (std::size_t i = 0; i < y.size(); ++i) a[r][k] += static_cast<long double>(theColumns[r][i]) * y[i];
  }
  for (std::size_t c = 0; c < k; ++c) {
    std::size_t piv = c;
    for (std::size_t r = c + 1; r < k; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    }
    std::swap(a[c], a[piv]);
    for (std::size_t r = 0; r < k; ++r) {
      if (r == c) continue;
      const long double f = a[r][c] / a[c][c];
      for (std::size_t cc = c; cc <= k; ++cc) a[r][cc] -= f * a[c][cc];
    }
  }
  std::vector<double> x(k);
  for (std::size_t c = 0; c < k; ++c) x[c] = static_cast<double>(a[c][k] / a[c][c]);
  return x;
}

std::vector<std::vector<double>> polynomialColumns(const std::vector<int>& theDates, int theDegree) {
  std::vector<std::vector<double>> cols(static_cast<std::size_t>(theDegree) + 1);
  for (int t : theDates) {
    const double u = t / 365.0;
    double v = 1.0;
    for (auto& col : cols) {
      col.push_back(v);
      v *= u;
    }
  }
  return cols;
}

void expectRelativelyNear(double theActual, double theExpected, double theRelative) {
  EXPECT_NEAR(theActual, theExpected, theRelative * std::fabs(theExpected)) << "expected " << theExpected;
}

int countLines(const std::string& theText, const std::string& theLine) {
  int n = 0;
  std::size_t pos = 0;
  while ((pos = theText.find(theLine + "\n", pos)) != std::string::npos) {
    ++n;
    pos += theLine.size() + 1;
  }
  return n;
}

const char kWarning[] = "Waring: Deformation and Phenomenological time series not fully overlaping";

}  // namespace

TEST(KalvoModels, NamesAndParameterCounts) {
  struct Case {
    std::unique_ptr<InverseKalvoModelling> model;
    const char* name;
    int nparams;
  };
  Case cases[] = {{std::make_unique<ModelLinear>(), "Linear", 2},
                  {std::make_unique<ModelQuadratic>(), "Quadratic", 3},
                  {std::make_unique<ModelPeriodical>(), "Periodical", 5},
                  {std::make_unique<ModelM>(), "Phenomenological", 4}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    InverseKalvoModelling& m = *c.model;
    EXPECT_EQ(m.getName(), c.name);
    EXPECT_EQ(m.getNParams(), c.nparams);
    EXPECT_EQ(m.getNCoefs(), c.nparams);
    EXPECT_FALSE(m.mParameterInfoSet);
    EXPECT_TRUE(m.mStartValues.empty());
    EXPECT_TRUE(m.mResiduals.empty());
    EXPECT_EQ(m.mXTol, 1e-5);
    EXPECT_EQ(m.mGTol, 1e-5);
    EXPECT_EQ(m.mFTol, 1e-5);
    EXPECT_TRUE(m.setNCoefs(c.nparams - 1));
    EXPECT_EQ(m.getNCoefs(), c.nparams - 1);
    EXPECT_EQ(m.getNParams(), c.nparams);
    EXPECT_TRUE(m.setName("rain.csv"));
    EXPECT_EQ(m.getName(), "rain.csv");
  }
}

TEST(KalvoModels, StartValuesAndParameterRecords) {
  ModelQuadratic m;
  m.resetStartValues();
  EXPECT_EQ(m.mStartValues, (std::vector<double>{1.0, 1.0, 1.0}));

  // The first setLimits creates the records; later ones keep the others.
  m.setLimits(1, true, false, -2.0, 3.0);
  EXPECT_TRUE(m.mParameterInfoSet);
  ASSERT_EQ(m.mParameterInfo.size(), 3u);
  EXPECT_EQ(m.mParameterInfo[1].limited[0], 1);
  EXPECT_EQ(m.mParameterInfo[1].limited[1], 0);
  EXPECT_EQ(m.mParameterInfo[1].limits[0], -2.0);
  EXPECT_EQ(m.mParameterInfo[1].limits[1], 3.0);
  m.setFixed(2, true, 0.5);
  EXPECT_EQ(m.mParameterInfo[2].fixed, 1);
  EXPECT_EQ(m.mStartValues[2], 0.5);
  EXPECT_EQ(m.mParameterInfo[1].limits[0], -2.0);  // not reset again
  EXPECT_EQ(m.mParameterInfo[0].fixed, 0);
  EXPECT_EQ(m.mParameterInfo[0].parname, nullptr);
  m.setFixed(2, false, 4.0);
  EXPECT_EQ(m.mParameterInfo[2].fixed, 0);
  EXPECT_EQ(m.mStartValues[2], 4.0);

  // setParameterInfo replaces the records without touching the flag.
  ModelLinear l;
  std::vector<mp_par> info(2, mp_par{});
  info[0].fixed = 1;
  l.setParameterInfo(info);
  EXPECT_FALSE(l.mParameterInfoSet);
  EXPECT_EQ(l.mParameterInfo[0].fixed, 1);
  // ... so the next setLimits starts from fresh records.
  l.resetStartValues();
  l.setLimits(1, true, true, 0.0, 1.0);
  EXPECT_EQ(l.mParameterInfo[0].fixed, 0);
  l.setStartValues({3.0, 4.0});
  EXPECT_EQ(l.mStartValues, (std::vector<double>{3.0, 4.0}));
}

TEST(KalvoModels, CloneTakesClassDefaultsAndCopiesOnlyRecordsAndStartValues) {
  ModelM proto;
  proto.resetStartValues();
  proto.setLimits(0, true, true, -5.0, 5.0);
  proto.setLimits(3, true, true, 10.0, 10.0);
  proto.setNCoefs(proto.getNCoefs() - 1);
  proto.setFixed(3, true, 10.0);
  proto.setName("rain.csv");
  proto.mDates = {1, 2, 3};
  proto.mValues = {1, 2, 3};
  proto.mExternalDates = {1, 2};
  proto.mExternalValues = {1, 2};
  proto.mNullValue = -1.0f;
  proto.mCoefficients = {9.0f};

  std::unique_ptr<InverseKalvoModelling> c = proto.clone();
  ASSERT_NE(dynamic_cast<ModelM*>(c.get()), nullptr);
  EXPECT_EQ(c->getName(), "Phenomenological");
  EXPECT_EQ(c->getNCoefs(), 4);
  EXPECT_EQ(c->mStartValues, proto.mStartValues);
  ASSERT_EQ(c->mParameterInfo.size(), 4u);
  EXPECT_EQ(c->mParameterInfo[3].fixed, 1);
  EXPECT_EQ(c->mParameterInfo[0].limits[0], -5.0);
  EXPECT_EQ(std::memcmp(c->mParameterInfo.data(), proto.mParameterInfo.data(), 4 * sizeof(mp_par)), 0);
  EXPECT_FALSE(c->mParameterInfoSet);
  EXPECT_TRUE(c->mDates.empty());
  EXPECT_TRUE(c->mValues.empty());
  EXPECT_TRUE(c->mExternalDates.empty());
  EXPECT_TRUE(c->mExternalValues.empty());
  EXPECT_TRUE(c->mCoefficients.empty());
  EXPECT_TRUE(c->mResiduals.empty());
  EXPECT_EQ(c->mNullValue, 0.0f);
  // The prototype keeps its own.
  EXPECT_EQ(proto.getName(), "rain.csv");
  EXPECT_EQ(proto.getNCoefs(), 3);

  ModelLinear l;
  l.setName("other");
  EXPECT_NE(dynamic_cast<ModelLinear*>(l.clone().get()), nullptr);
  EXPECT_EQ(l.clone()->getName(), "Linear");
  ModelQuadratic q;
  EXPECT_NE(dynamic_cast<ModelQuadratic*>(q.clone().get()), nullptr);
  ModelPeriodical p;
  EXPECT_NE(dynamic_cast<ModelPeriodical*>(p.clone().get()), nullptr);
  EXPECT_EQ(p.clone()->getNCoefs(), 5);
}

TEST(KalvoModels, LinearOnExactDataReturnsItsCoefficientsAndTheSamples) {
  const std::vector<int> t = dates(30);
  std::vector<float> y;
  for (int d : t) y.push_back(static_cast<float>(-12.5 + 3.25 * d / 365.0));
  ModelLinear m;
  prepare(m, t, y);
  const int status = m.fit();
  EXPECT_GT(status, 0);
  ASSERT_EQ(m.mCoefficients.size(), 2u);
  EXPECT_NEAR(m.mCoefficients[0], -12.5, 1e-3);
  EXPECT_NEAR(m.mCoefficients[1], 3.25, 1e-5);
  EXPECT_EQ(m.mFitResult.nfunc, 30);
  std::vector<float> fitted;
  std::vector<int> fittedDates;
  m.getFittedSeries(fitted, fittedDates);
  ASSERT_EQ(fitted.size(), 30u);
  EXPECT_EQ(fittedDates, t);
  for (std::size_t i = 0; i < y.size(); ++i) EXPECT_FLOAT_EQ(fitted[i], y[i]) << i;
  // The start values are not changed by a fit.
  EXPECT_EQ(m.mStartValues, (std::vector<double>{1.0, 1.0}));
}

namespace {
std::vector<float> noisyParabola(const std::vector<int>& t, double theCentre) {
  std::vector<float> y;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double u = t[i] / 365.0 - theCentre;
    y.push_back(static_cast<float>(4.0 - 7.5 * u + 2.0 * u * u + 3.0 * noise(static_cast<int>(i))));
  }
  return y;
}
}  // namespace

TEST(KalvoModels, LinearOnNoisyDataMatchesClosedFormLeastSquares) {
  for (int n : {60, 200}) {
    SCOPED_TRACE(n);
    const std::vector<int> t = dates(n);
    const std::vector<float> y = noisyParabola(t, 49.0);
    ModelLinear l;
    prepare(l, t, y);
    for (int j = 0; j < 2; ++j) l.setLimits(j, true, true, -1e6, 1e6);
    EXPECT_GT(l.fit(), 0);
    const std::vector<double> expected = leastSquares(polynomialColumns(t, 1), y);
    expectRelativelyNear(l.mCoefficients[0], expected[0], 1e-6);
    expectRelativelyNear(l.mCoefficients[1], expected[1], 1e-6);
    // The residuals are those of the returned parameters.
    for (int i = 0; i < n; ++i) {
      const double model = expected[0] + expected[1] * (t[i] / 365.0);
      EXPECT_NEAR(l.mResiduals[i], y[i] - model, 1e-4);
    }
  }
}

TEST(KalvoModels, QuadraticOnNoisyDataMatchesClosedFormLeastSquares) {
  // Dates from 1970-01-01 on: a well-conditioned basis, so the coefficients
  // themselves are determined to full precision.
  for (int n : {60, 200}) {
    SCOPED_TRACE(n);
    const std::vector<int> t = dates(n, 0);
    const std::vector<float> y = noisyParabola(t, 1.0);
    ModelQuadratic q;
    prepare(q, t, y);
    for (int j = 0; j < 3; ++j) q.setLimits(j, true, true, -1e7, 1e7);
    EXPECT_GT(q.fit(), 0);
    const std::vector<double> expected = leastSquares(polynomialColumns(t, 2), y);
    for (int j = 0; j < 3; ++j) expectRelativelyNear(q.mCoefficients[j], expected[j], 1e-6);
  }
  // Present-day dates (t/365 near 49..55): 1, u and u*u are nearly collinear,
  // so only the fitted curve is well determined; it matches the closed form.
  for (int n : {60, 200}) {
    SCOPED_TRACE(n);
    const std::vector<int> t = dates(n);
    const std::vector<float> y = noisyParabola(t, 49.0);
    ModelQuadratic q;
    prepare(q, t, y);
    EXPECT_GT(q.fit(), 0);
    const std::vector<double> expected = leastSquares(polynomialColumns(t, 2), y);
    std::vector<float> fitted;
    std::vector<int> fittedDates;
    q.getFittedSeries(fitted, fittedDates);
    ASSERT_EQ(fitted.size(), t.size());
    for (int i = 0; i < n; ++i) {
      const double u = t[i] / 365.0;
      const double model = expected[0] + expected[1] * u + expected[2] * u * u;
      EXPECT_NEAR(fitted[i], model, 1e-3 + 1e-6 * std::fabs(model)) << i;
    }
  }
}

TEST(KalvoModels, BindingLimitHoldsTheCoefficientExactlyOnIt) {
  const std::vector<int> t = dates(40);
  std::vector<float> y;
  for (int i = 0; i < 40; ++i) y.push_back(static_cast<float>(100.0 + 5.0 * (t[i] - 17901) / 365.0 + noise(i)));
  // The free rate would be about 5 a year; it may not exceed 2.
  ModelLinear m;
  prepare(m, t, y);
  m.setLimits(0, false, false, 0.0, 0.0);
  m.setLimits(1, true, true, -2.0, 2.0);
  EXPECT_GT(m.fit(), 0);
  EXPECT_EQ(m.mCoefficients[1], 2.0f);
  // The offset is the least-squares one for that rate.
  double sum = 0;
  for (int i = 0; i < 40; ++i) sum += y[i] - 2.0 * t[i] / 365.0;
  expectRelativelyNear(m.mCoefficients[0], sum / 40.0, 1e-6);
  EXPECT_EQ(m.mFitResult.npegged, 1);

  // A lower limit on the offset above the best value likewise.
  ModelLinear low;
  prepare(low, t, y);
  low.setLimits(0, true, false, 1000.0, 0.0);
  EXPECT_GT(low.fit(), 0);
  EXPECT_EQ(low.mCoefficients[0], 1000.0f);
}

TEST(KalvoModels, FixedParameterKeepsItsValue) {
  const std::vector<int> t = dates(25);
  std::vector<float> y;
  for (int i = 0; i < 25; ++i) y.push_back(static_cast<float>(1.0 + 0.5 * noise(i)));
  ModelQuadratic m;
  prepare(m, t, y);
  // The set-up's way: limits, then fixed at minimum == maximum. The per-pixel
  // fit starts from 1.0, which the clamp brings onto the value.
  m.setLimits(2, true, true, 0.0, 0.0);
  m.setNCoefs(m.getNCoefs() - 1);
  m.setFixed(2, true, 0.0);
  m.setStartValues({1.0, 1.0, 1.0});
  EXPECT_GT(m.fit(), 0);
  EXPECT_EQ(m.mCoefficients[2], 0.0f);
  EXPECT_EQ(m.mFitResult.nfree, 2);
  EXPECT_EQ(m.getNCoefs(), 2);
}

TEST(KalvoModels, TooFewSamplesForThePeriodicalModel) {
  ModelPeriodical m;
  prepare(m, {18000, 18012}, {1.0f, 2.0f});
  EXPECT_EQ(m.fit(), MP_ERR_DOF);
  ASSERT_EQ(m.mCoefficients.size(), 5u);
  for (float c : m.mCoefficients) EXPECT_EQ(c, 1.0f);
  EXPECT_EQ(m.mFitResult.nfunc, 0);
  std::vector<float> fitted;
  std::vector<int> fittedDates;
  m.getFittedSeries(fitted, fittedDates);
  EXPECT_TRUE(fitted.empty());
  EXPECT_TRUE(fittedDates.empty());
}

TEST(KalvoModels, StartValueClampedIntoLimitsAndLowerAboveUpper) {
  const std::vector<int> t = dates(10);
  std::vector<float> y(10, 5.0f);
  // Start 1.0 below lower limit 3 (upper 8): raised to 3, the fit goes on.
  ModelLinear ok;
  prepare(ok, t, y);
  ok.setLimits(0, true, true, 3.0, 8.0);
  EXPECT_GT(ok.fit(), 0);
  EXPECT_NEAR(ok.mCoefficients[0], 5.0, 1e-3);

  // Lower limit 3 above upper limit 2: the clamp ends on 2, which the fitter
  // rejects as below the lower limit.
  ModelLinear bad;
  prepare(bad, t, y);
  bad.setLimits(0, true, true, 3.0, 2.0);
  EXPECT_EQ(bad.fit(), MP_ERR_INITBOUNDS);
  ASSERT_EQ(bad.mCoefficients.size(), 2u);
  EXPECT_EQ(bad.mCoefficients[0], 2.0f);
  EXPECT_EQ(bad.mCoefficients[1], 1.0f);
  EXPECT_EQ(bad.mFitResult.nfunc, 0);

  // Every parameter fixed: no free parameter.
  ModelLinear fixed;
  prepare(fixed, t, y);
  fixed.setFixed(0, true, 1.0);
  fixed.setFixed(1, true, 1.0);
  EXPECT_EQ(fixed.fit(), MP_ERR_NFREE);

  // No samples at all.
  ModelLinear empty;
  prepare(empty, {}, {});
  EXPECT_EQ(empty.fit(), MP_ERR_NPOINTS);
  EXPECT_EQ(empty.mCoefficients.size(), 2u);
}

namespace {
// A concave parabola: the periodical model approaches it ever better as its
// period grows without bound, so the fit never settles.
void prepareRunawayPeriodical(ModelPeriodical& m) {
  const std::vector<int> t = dates(40, 18000);
  std::vector<float> y;
  for (int d : t) {
    const double x = (d - 18240) / 100.0;
    y.push_back(static_cast<float>(-x * x));
  }
  prepare(m, t, y);
  m.setLimits(4, true, false, 300.0, 0.0);
}
}  // namespace

TEST(KalvoModels, FitStopsAtItsThousandthEvaluation) {
  ModelPeriodical m;
  prepareRunawayPeriodical(m);
  const int status = m.fit();
  EXPECT_LE(status, 0);
  EXPECT_GE(status, -1);
  ASSERT_EQ(m.mCoefficients.size(), 5u);
  if (status == -1) {
    EXPECT_EQ(m.mFitResult.nfev, 1000);
  } else {
    EXPECT_EQ(m.mFitResult.nfunc, 0);
  }

  // The same problem with the limit lifted needs more than 1000 evaluations;
  // with the limit, the counter ends exactly on it.
  for (int limit : {1000, 1000000}) {
    SCOPED_TRACE(limit);
    std::vector<double> t(m.mDates.begin(), m.mDates.end());
    std::vector<double> y(m.mValues.begin(), m.mValues.end());
    int counter = 0;
    ModelFitData data = fitData(t.data(), y.data(), counter);
    data.callLimit = limit;
    mp_par pars[5] = {};
    pars[4].limited[0] = 1;
    pars[4].limits[0] = 300.0;
    double p[5] = {1.0, 1.0, 1.0, 1.0, 300.0};
    mp_config cfg{};
    cfg.ftol = cfg.xtol = cfg.gtol = 1e-5;
    cfg.maxiter = 1000;
    const int s = mpfit(residualPeriodical, 40, 5, p, pars, &cfg, &data, nullptr);
    if (limit == 1000) {
      EXPECT_EQ(counter, 1000);
      EXPECT_EQ(s, status);
      // The coefficients are the values the fitter left: the last accepted
      // ones after a stop in a trial step, else the clamped start values.
      for (int j = 0; j < 5; ++j) EXPECT_EQ(m.mCoefficients[static_cast<std::size_t>(j)], static_cast<float>(p[j]));
    } else {
      EXPECT_GT(counter, 1000);
    }
  }
}

TEST(KalvoModels, NanSampleMakesTheFitFail) {
  // A NaN value reaches the fit when the no-data value is a number; no step
  // can then be judged, so the fit runs into its evaluation limit.
  for (int model : {0, 2}) {
    SCOPED_TRACE(model);
    std::unique_ptr<InverseKalvoModelling> m;
    if (model == 0) {
      m = std::make_unique<ModelLinear>();
    } else {
      m = std::make_unique<ModelPeriodical>();
    }
    std::vector<float> y;
    for (int i = 0; i < 20; ++i) y.push_back(i == 5 ? std::nanf("") : static_cast<float>(i));
    prepare(*m, dates(20), y);
    const int status = m->fit();
    EXPECT_LE(status, 0);
    EXPECT_GE(status, -1);
    for (float c : m->mCoefficients) EXPECT_EQ(c, 1.0f);
  }
}

TEST(KalvoModels, CallCounterReturnsMinusOneFromTheLimitOn) {
  const double t[] = {18000.0};
  const double y[] = {3.0};
  double p[2] = {1.0, 365.0};
  double dy[1];
  int counter = 997;
  ModelFitData data = fitData(t, y, counter);
  EXPECT_EQ(data.callLimit, 1000);
  EXPECT_EQ(residualLinear(1, 2, p, dy, nullptr, &data), 0);  // 998
  EXPECT_EQ(residualLinear(1, 2, p, dy, nullptr, &data), 0);  // 999
  EXPECT_EQ(residualLinear(1, 2, p, dy, nullptr, &data), -1);  // 1000
  EXPECT_EQ(counter, 1000);
  EXPECT_EQ(dy[0], 3.0 - (18000.0 * 365.0 / 365.0 + 1.0));  // filled before counting
  EXPECT_EQ(residualLinear(1, 2, p, dy, nullptr, &data), -1);
}

TEST(KalvoModels, ResidualFunctionsEvaluateTheModelTable) {
  const double t[] = {0.0, 17901.0, 18263.5, 19000.0};
  const double y[] = {0.5, -2.25, 7.0, 1e-3};
  int counter = 0;
  ModelFitData data = fitData(t, y, counter);
  double dy[4];
  const double pi = std::acos(-1.0);

  double pl[2] = {0.1, -3.7};
  residualLinear(4, 2, pl, dy, nullptr, &data);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dy[i], y[i] - ((t[i] * pl[1]) / 365 + pl[0]));

  double pq[3] = {0.1, -3.7, 0.013};
  residualQuadratic(4, 3, pq, dy, nullptr, &data);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dy[i], y[i] - (((t[i] * t[i]) * pq[2]) / 133225.0 + ((t[i] * pq[1]) / 365 + pq[0])));
  }

  double pp[5] = {0.1, -3.7, 2.5, 17.25, 365.25};
  residualPeriodical(4, 5, pp, dy, nullptr, &data);
  for (int i = 0; i < 4; ++i) {
    const double model = pp[2] * std::sin((((t[i] - pp[3]) / pp[4]) * 2) * pi) + ((t[i] * pp[1]) / 365 + pp[0]);
    EXPECT_EQ(dy[i], y[i] - model);
  }
  // At t = p3 the sine term vanishes.
  const double t3[] = {17.25};
  const double y3[] = {0.0};
  ModelFitData d3 = data;
  d3.dates = t3;
  d3.values = y3;
  residualPeriodical(1, 5, pp, dy, nullptr, &d3);
  EXPECT_EQ(dy[0], -((17.25 * -3.7) / 365 + 0.1));
  EXPECT_EQ(counter, 4);
}

TEST(KalvoModels, PhenomenologicalInterpolatesTheExternalSeries) {
  // External series: rising 0 -> 10 over days 100..200, then falling to 4 at 300.
  const double s[] = {100.0, 200.0, 300.0};
  const double e[] = {0.0, 10.0, 4.0};
  const double t[] = {150.0, 200.0, 260.0, 100.0};
  const double y[] = {1.0, 1.0, 1.0, 1.0};
  int counter = 0;
  ModelFitData data = fitData(t, y, counter, s, e, 3);
  double p[4] = {0.5, 0.0, 2.0, 0.0};
  double dy[4];
  EXPECT_EQ(residualPhenomenological(4, 4, p, dy, nullptr, &data), 0);
  EXPECT_EQ(dy[0], 1.0 - (5.0 * 2.0 + 0.5));
  EXPECT_EQ(dy[1], 1.0 - (10.0 * 2.0 + 0.5));  // on a shared date: the first interval
  EXPECT_EQ(dy[2], 1.0 - (((4.0 - 10.0) / 100.0 * (260.0 - 200.0) + 10.0) * 2.0 + 0.5));
  EXPECT_EQ(dy[3], 1.0 - 0.5);

  // Shifted by p3 = 50 days: t = 150 reads the series at 100.
  double shifted[4] = {0.5, 0.0, 2.0, 50.0};
  residualPhenomenological(1, 4, shifted, dy, nullptr, &data);
  EXPECT_EQ(dy[0], 1.0 - 0.5);

  // Dates in falling order bracket as well.
  const double sDown[] = {300.0, 100.0};
  const double eDown[] = {20.0, 0.0};
  ModelFitData down = data;
  down.externalDates = sDown;
  down.externalValues = eDown;
  down.externalCount = 2;
  residualPhenomenological(1, 4, p, dy, nullptr, &down);
  EXPECT_EQ(dy[0], 1.0 - (((0.0 - 20.0) / -200.0 * (150.0 - 300.0) + 20.0) * 2.0 + 0.5));
}

TEST(KalvoModels, PhenomenologicalZeroLengthIntervalGivesZeroResidual) {
  // Two consecutive external samples on day 150; a later pair (100, 300)
  // also brackets 150 but the search stops at the first.
  const double s[] = {150.0, 150.0, 100.0, 300.0};
  const double e[] = {1.0, 2.0, 0.0, 10.0};
  const double t[] = {150.0, 120.0};
  const double y[] = {7.0, 7.0};
  int counter = 0;
  ModelFitData data = fitData(t, y, counter, s, e, 4);
  double p[4] = {0.0, 0.0, 1.0, 0.0};
  double dy[2];
  residualPhenomenological(2, 4, p, dy, nullptr, &data);
  EXPECT_EQ(dy[0], 0.0);
  // 120 is first bracketed by the pair (150, 100), read in falling order.
  EXPECT_EQ(dy[1], 7.0 - ((0.0 - 2.0) / (100.0 - 150.0) * (120.0 - 150.0) + 2.0));
}

TEST(KalvoModels, PhenomenologicalUnsortedDatesUseTheFirstBracketingPairInSeriesOrder) {
  // External dates {300, 100, 200}: the sample at 150 is bracketed first by
  // the pair (300, 100), where E(150) = 7.5; the pair (100, 200), which a
  // search over sorted dates would pick, gives 25. With offset, rate and
  // shift held at 0 the model is p2*E(t), so the fitted weight shows the pair.
  ModelM m;
  prepare(m, {150}, {15.0f});
  m.mExternalDates = {300, 100, 200};
  m.mExternalValues = {0.0f, 10.0f, 40.0f};
  for (int j : {0, 1, 3}) m.setFixed(j, true, 0.0);
  EXPECT_GT(m.fit(), 0);
  ASSERT_EQ(m.mCoefficients.size(), 4u);
  EXPECT_NEAR(m.mCoefficients[2], 15.0 / 7.5, 1e-6);
  EXPECT_NEAR(m.mResiduals[0], 0.0, 1e-5);
}

namespace {

// The model values of the model table with the table's groupings, evaluated
// here independently of the residual functions: dy = y - model(t).
double expectedLinear(double t, double y, const double* p) { return y - ((t * p[1]) / 365.0 + p[0]); }
double expectedQuadratic(double t, double y, const double* p) {
  return y - (((t * t) * p[2]) / 133225.0 + ((t * p[1]) / 365.0 + p[0]));
}
double expectedPeriodical(double t, double y, const double* p) {
  return y - (p[2] * std::sin((((t - p[3]) / p[4]) * 2.0) * std::numbers::pi) + ((t * p[1]) / 365.0 + p[0]));
}
// The external series interpolated on the first pair, in series order, on
// or around t - p3; 0 where no pair of non-zero length brackets it.
double expectedPhenomenological(double t, double y, const double* p, const std::vector<double>& s,
                                const std::vector<double>& e) {
  const double x = t - p[3];
  for (std::size_t j = 0; j + 1 < s.size(); ++j) {
    if (!((x - s[j]) * (x - s[j + 1]) <= 0.0)) continue;
    const double length = s[j + 1] - s[j];
    if (length == 0.0) return 0.0;
    const double ext = (e[j + 1] - e[j]) / length * (x - s[j]) + e[j];
    return y - (ext * p[2] + ((t * p[1]) / 365.0 + p[0]));
  }
  return 0.0;
}

std::uint64_t bitsOf(double v) { return std::bit_cast<std::uint64_t>(v); }

}  // namespace

TEST(KalvoModels, ResidualFunctionsAreBitExactOnASeededGrid) {
  // Dates from 1970 to 2079 and around the present; offsets up to 1e9,
  // rates, curvatures and amplitudes over many decades, fractional shifts,
  // periods from one day to thousands. A regrouped sum or a reordered
  // product changes the last bits somewhere on such a grid.
  std::mt19937 rng(4106);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto signedPow10 = [&](double theLow, double theHigh) {
    const double v = std::pow(10.0, theLow + (theHigh - theLow) * unit(rng));
    return unit(rng) < 0.5 ? -v : v;
  };
  const int m = 64;
  std::vector<double> t(m);
  std::vector<double> y(m);
  // External series: non-decreasing dates with repeats, and the same pairs
  // shuffled (searched in series order rather than by bisection).
  std::vector<double> sSorted;
  std::vector<double> eSorted;
  for (double d = 15000.0; d < 21000.0; d += std::floor(unit(rng) * 40.0)) {
    sSorted.push_back(d);
    eSorted.push_back(signedPow10(-2.0, 2.0));
  }
  std::vector<std::size_t> order(sSorted.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<double> sShuffled;
  std::vector<double> eShuffled;
  for (std::size_t i : order) {
    sShuffled.push_back(sSorted[i]);
    eShuffled.push_back(eSorted[i]);
  }

  int compared = 0;
  int interpolated = 0;
  for (int set = 0; set < 200; ++set) {
    for (int i = 0; i < m; ++i) {
      t[i] = i % 2 == 0 ? std::floor(unit(rng) * 40000.0) : std::floor(15000.0 + unit(rng) * 6000.0);
      y[i] = static_cast<float>(signedPow10(-3.0, 5.0));
    }
    double p[5] = {signedPow10(-3.0, 9.0), signedPow10(-3.0, 5.0), signedPow10(-4.0, 3.0),
                   (unit(rng) - 0.5) * 1000.0, std::pow(10.0, 3.5 * unit(rng))};
    int counter = 0;
    ModelFitData data = fitData(t.data(), y.data(), counter);
    data.callLimit = 1 << 30;
    std::vector<double> dy(m);

    auto check = [&](const char* theName, double theExpected, int i) {
      ++compared;
      EXPECT_EQ(bitsOf(dy[static_cast<std::size_t>(i)]), bitsOf(theExpected))
          << theName << " t " << t[i] << " y " << y[i] << " p " << p[0] << " " << p[1] << " " << p[2] << " " << p[3]
          << " " << p[4] << ": " << dy[static_cast<std::size_t>(i)] << " instead of " << theExpected;
    };
    residualLinear(m, 2, p, dy.data(), nullptr, &data);
    for (int i = 0; i < m; ++i) check("linear", expectedLinear(t[i], y[i], p), i);
    residualQuadratic(m, 3, p, dy.data(), nullptr, &data);
    for (int i = 0; i < m; ++i) check("quadratic", expectedQuadratic(t[i], y[i], p), i);
    residualPeriodical(m, 5, p, dy.data(), nullptr, &data);
    for (int i = 0; i < m; ++i) check("periodical", expectedPeriodical(t[i], y[i], p), i);

    for (bool sorted : {true, false}) {
      const std::vector<double>& s = sorted ? sSorted : sShuffled;
      const std::vector<double>& e = sorted ? eSorted : eShuffled;
      ModelFitData ext = data;
      ext.externalDates = s.data();
      ext.externalValues = e.data();
      ext.externalCount = static_cast<int>(s.size());
      ext.externalDatesSorted = sorted;
      residualPhenomenological(m, 4, p, dy.data(), nullptr, &ext);
      for (int i = 0; i < m; ++i) {
        const double expected = expectedPhenomenological(t[i], y[i], p, s, e);
        if (expected != 0.0) ++interpolated;
        check(sorted ? "phenomenological (sorted dates)" : "phenomenological (shuffled dates)", expected, i);
      }
    }
  }
  // The grid reaches the interpolating branch often, not only the zero one.
  EXPECT_GT(interpolated, compared / 20);
}

TEST(KalvoModels, PhenomenologicalBisectionFindsTheSamePairAsTheScan) {
  // Non-decreasing integer dates with repeats; samples on dates, between
  // them, before and after the series; shifts with fractions.
  std::vector<double> s;
  std::vector<double> e;
  int d = 1000;
  for (int i = 0; i < 60; ++i) {
    d += (i * 7) % 5;  // steps of 0 to 4 days
    s.push_back(d);
    e.push_back(std::sin(i * 0.7) * 5.0);
  }
  std::vector<double> t;
  std::vector<double> y;
  for (int v = 990; v <= d + 10; ++v) {
    t.push_back(v);
    y.push_back(v * 0.001);
  }
  const int m = static_cast<int>(t.size());
  for (int kCount : {0, 1, 2, 3, 60}) {
    for (double shift : {0.0, 0.5, -0.25, 3.0, 1e9, -1e9}) {
      SCOPED_TRACE(testing::Message() << kCount << " " << shift);
      int counter = 0;
      ModelFitData scan = fitData(t.data(), y.data(), counter, s.data(), e.data(), kCount);
      ModelFitData bisect = scan;
      bisect.externalDatesSorted = true;
      double p[4] = {0.25, 1.5, -2.0, shift};
      std::vector<double> a(static_cast<std::size_t>(m));
      std::vector<double> b(static_cast<std::size_t>(m));
      residualPhenomenological(m, 4, p, a.data(), nullptr, &scan);
      residualPhenomenological(m, 4, p, b.data(), nullptr, &bisect);
      EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
    }
  }
}

TEST(KalvoModels, PhenomenologicalBisectionKeepsTheScanWhereTheProductUnderflows) {
  // Dates 0, 0, 1 and x = t - p3 = 1e-200: the scan's product for the pair
  // (0, 0) is 1e-400, which is zero in double, so the scan stops on that
  // zero-length pair and the residual is 0; the pair (0, 1) must not win.
  const double s[] = {0.0, 0.0, 1.0};
  const double e[] = {5.0, 6.0, 7.0};
  const double t[] = {0.0, 0.5};
  const double y[] = {3.0, 3.0};
  int counter = 0;
  ModelFitData scan = fitData(t, y, counter, s, e, 3);
  ModelFitData bisect = scan;
  bisect.externalDatesSorted = true;
  double p[4] = {0.0, 0.0, 1.0, -1e-200};
  double a[2];
  double b[2];
  residualPhenomenological(2, 4, p, a, nullptr, &scan);
  residualPhenomenological(2, 4, p, b, nullptr, &bisect);
  EXPECT_EQ(a[0], 0.0);
  EXPECT_EQ(b[0], 0.0);
  // 0.5 lies only in (0, 1): E = 6.5.
  EXPECT_EQ(a[1], 3.0 - 6.5);
  EXPECT_EQ(b[1], 3.0 - 6.5);
}

TEST(KalvoModels, PhenomenologicalWithOneExternalValueWarnsAndGivesNoFittedValue) {
  const std::string dir = testsupport::makeTempDir("kalvo_models_trace");
  const std::string tracePath = dir + "/Process.trace";
  ASSERT_TRUE(fdfGetTraceStream().open(tracePath, false));
  fdfSetTraceLevel(ORV_TRACE_ACTIVE);

  const std::vector<int> t{18000, 18012, 18024, 18036, 18048};
  ModelM m;
  prepare(m, t, {1.0f, 2.0f, 4.0f, 3.0f, 5.0f});
  m.mNullValue = -9999.0f;
  m.mExternalDates = {18010};
  m.mExternalValues = {3.5f};
  const int status = m.fit();
  EXPECT_EQ(status, MP_OK_DIR);
  EXPECT_EQ(m.mFitResult.nfunc, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m.mResiduals[i], 0.0);
  // The start values come back unchanged.
  for (float c : m.mCoefficients) EXPECT_EQ(c, 1.0f);
  std::vector<float> fitted;
  std::vector<int> fittedDates;
  m.getFittedSeries(fitted, fittedDates);
  EXPECT_EQ(fitted, std::vector<float>(5, -9999.0f));
  EXPECT_EQ(fittedDates, t);

  fdfGetTraceStream().flush();
  const std::string text = testsupport::readFile(tracePath);
  // One line per sample and evaluation: the start and four Jacobian columns.
  EXPECT_EQ(countLines(text, kWarning), 5 * 5);

  // Below level 10 nothing is written.
  fdfSetTraceLevel(ORV_TRACE_ACTIVE - 1);
  ModelM quiet;
  prepare(quiet, t, {1.0f, 2.0f, 4.0f, 3.0f, 5.0f});
  quiet.mExternalDates = {18010};
  quiet.mExternalValues = {3.5f};
  EXPECT_EQ(quiet.fit(), MP_OK_DIR);
  fdfGetTraceStream().flush();
  EXPECT_EQ(countLines(testsupport::readFile(tracePath), kWarning), 5 * 5);
  fdfGetTraceStream().close();
}

TEST(KalvoModels, PhenomenologicalSeriesThatNeverBracketsTheSamples) {
  // Several external values, none of whose pairs brackets any sample date:
  // the same outcome as a single value, whether the dates are in order
  // (bisection) or not (scan).
  struct Case {
    const char* name;
    std::vector<int> dates;
    std::vector<float> values;
  };
  const Case cases[] = {
      {"ordered, before the samples", {17000, 17100, 17200}, {1.0f, 2.0f, 3.0f}},
      {"ordered, after the samples", {19000, 19000, 19100}, {1.0f, 2.0f, 3.0f}},
      {"unordered", {17200, 17000, 17100, 16900}, {1.0f, 2.0f, 3.0f, 4.0f}},
      {"no values", {}, {}},
  };
  const std::string dir = testsupport::makeTempDir("kalvo_models_nobracket");
  const std::string tracePath = dir + "/Process.trace";
  ASSERT_TRUE(fdfGetTraceStream().open(tracePath, false));
  fdfSetTraceLevel(ORV_TRACE_ACTIVE);
  const std::vector<int> t{18000, 18012, 18024, 18036, 18048};
  int expectedLines = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelM m;
    prepare(m, t, {1.0f, 2.0f, 4.0f, 3.0f, 5.0f});
    m.mNullValue = -1.5f;
    m.mExternalDates = c.dates;
    m.mExternalValues = c.values;
    EXPECT_EQ(m.fit(), MP_OK_DIR);
    EXPECT_EQ(m.mFitResult.nfev, 5);  // the start and four Jacobian columns
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m.mResiduals[i], 0.0);
    std::vector<float> fitted;
    std::vector<int> fittedDates;
    m.getFittedSeries(fitted, fittedDates);
    EXPECT_EQ(fitted, std::vector<float>(5, -1.5f));
    EXPECT_EQ(fittedDates, t);
    expectedLines += 5 * 5;
    fdfGetTraceStream().flush();
    EXPECT_EQ(countLines(testsupport::readFile(tracePath), kWarning), expectedLines);
  }
  fdfGetTraceStream().close();
  fdfSetTraceLevel(ORV_TRACE_OFF);
}

TEST(KalvoModels, PhenomenologicalFitRecoversWeightAndTrend) {
  // External series every 5 days over the whole span; data = 0.5*E(t) + trend.
  std::vector<int> extDates;
  std::vector<float> extValues;
  for (int d = 17800; d <= 18800; d += 5) {
    extDates.push_back(d);
    extValues.push_back(static_cast<float>(std::sin(d / 40.0) * 10.0));
  }
  const std::vector<int> t = dates(60, 17905);
  std::vector<float> y;
  for (int d : t) {
    const double ext = std::sin(d / 40.0) * 10.0;
    y.push_back(static_cast<float>(0.5 * ext + 2.0 + 1.5 * d / 365.0));
  }
  ModelM m;
  prepare(m, t, y);
  m.mExternalDates = extDates;
  m.mExternalValues = extValues;
  // The shift is held at 0.
  m.setLimits(3, true, true, 0.0, 0.0);
  m.setFixed(3, true, 0.0);
  m.setStartValues({1.0, 1.0, 1.0, 1.0});
  EXPECT_GT(m.fit(), 0);
  EXPECT_NEAR(m.mCoefficients[2], 0.5, 1e-3);
  EXPECT_NEAR(m.mCoefficients[1], 1.5, 1e-3);
  EXPECT_EQ(m.mCoefficients[3], 0.0f);
  std::vector<float> fitted;
  std::vector<int> fittedDates;
  m.getFittedSeries(fitted, fittedDates);
  ASSERT_EQ(fitted.size(), y.size());
  for (std::size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(fitted[i], y[i], 0.05);
}

TEST(KalvoModels, FittedSeriesAppendsEachTimeItIsAsked) {
  ModelLinear m;
  m.mFitResult.nfunc = 2;
  m.mValues = {10.0f, 20.0f};
  m.mDates = {18000, 18012};
  m.mResiduals = {0.5, -0.25};
  std::vector<float> values{7.0f};
  std::vector<int> when{1};
  m.getFittedSeries(values, when);
  m.getFittedSeries(values, when);
  EXPECT_EQ(values, (std::vector<float>{7.0f, 9.5f, 20.25f, 9.5f, 20.25f}));
  EXPECT_EQ(when, (std::vector<int>{1, 18000, 18012, 18000, 18012}));

  // nfunc limits the count; a record never filled gives nothing.
  m.mFitResult.nfunc = 1;
  std::vector<float> one;
  std::vector<int> oneDate;
  m.getFittedSeries(one, oneDate);
  EXPECT_EQ(one, (std::vector<float>{9.5f}));
  m.mFitResult.nfunc = 0;
  m.getFittedSeries(one, oneDate);
  EXPECT_EQ(one.size(), 1u);
}

TEST(KalvoModels, PhenomenologicalFittedSeriesMarksZeroResiduals) {
  ModelM m;
  m.mNullValue = -1.0f;
  const double fmin = 1.1754943508222875e-38;
  m.mValues = {10.0f, 10.0f, 10.0f, 10.0f, 10.0f, 10.0f};
  m.mDates = {1, 2, 3, 4, 5, 6};
  m.mResiduals = {0.0, fmin, -fmin, 2.5 * fmin, -0.0, 0.5};
  m.mFitResult.nfunc = 6;
  std::vector<float> values;
  std::vector<int> when;
  m.getFittedSeries(values, when);
  EXPECT_EQ(values, (std::vector<float>{-1.0f, -1.0f, -1.0f, 10.0f, -1.0f, 9.5f}));
  // The other models take the difference whatever the residual.
  ModelQuadratic q;
  q.mValues = m.mValues;
  q.mDates = m.mDates;
  q.mResiduals = m.mResiduals;
  q.mFitResult.nfunc = 6;
  std::vector<float> qv;
  std::vector<int> qd;
  q.getFittedSeries(qv, qd);
  EXPECT_EQ(qv, (std::vector<float>{10.0f, 10.0f, 10.0f, 10.0f, 10.0f, 9.5f}));
}

TEST(KalvoModels, ResidualBufferSmallerThanTheSamplesIsGrown) {
  const std::vector<int> t = dates(20);
  std::vector<float> y;
  for (int i = 0; i < 20; ++i) y.push_back(static_cast<float>(i * 0.5));
  ModelLinear m;
  prepare(m, t, y);
  m.mResiduals.assign(3, 0.0);
  EXPECT_GT(m.fit(), 0);
  EXPECT_EQ(m.mResiduals.size(), 20u);
  std::vector<float> fitted;
  std::vector<int> fittedDates;
  m.getFittedSeries(fitted, fittedDates);
  EXPECT_EQ(fitted.size(), 20u);
}

TEST(KalvoModels, SecondFitAppendsASecondSetOfCoefficients) {
  ModelLinear m;
  prepare(m, dates(5), {1, 2, 3, 4, 5});
  m.fit();
  m.fit();
  ASSERT_EQ(m.mCoefficients.size(), 4u);
  EXPECT_EQ(m.mCoefficients[0], m.mCoefficients[2]);
  EXPECT_EQ(m.mCoefficients[1], m.mCoefficients[3]);
}

namespace {

struct PixelResult {
  int status = 0;
  std::vector<float> coefficients;
  std::vector<double> residuals;
};

// Fits every pixel of a synthetic line with clones of the prototypes, the
// way the per-pixel loop does, on theThreads OpenMP threads.
std::vector<PixelResult> fitLine(const std::vector<std::unique_ptr<InverseKalvoModelling>>& theProtos,
                                 int theThreads) {
  const int pixels = 96;
  const int n = 48;
  const std::vector<int> t = dates(n);
  std::vector<int> extDates;
  std::vector<float> extValues;
  for (int d = 17850; d <= 18600; d += 7) {
    extDates.push_back(d);
    extValues.push_back(static_cast<float>(std::cos(d / 55.0) * 3.0));
  }
  std::vector<PixelResult> results(theProtos.size() * pixels);
#pragma omp parallel for schedule(static) num_threads(theThreads)
  for (int c = 0; c < pixels; ++c) {
    std::vector<float> y;
    for (int i = 0; i < n; ++i) {
      const double u = (t[i] - 17901) / 365.0;
      y.push_back(static_cast<float>(c * 0.1 + (c % 7 - 3) * u + 2.0 * std::sin(u * 6.283) + noise(i + c)));
    }
    for (std::size_t k = 0; k < theProtos.size(); ++k) {
      std::unique_ptr<InverseKalvoModelling> m = theProtos[k]->clone();
      m->setStartValues(std::vector<double>(static_cast<std::size_t>(m->getNParams()), 1.0));
      m->mNullValue = -9999.0f;
      m->mResiduals.assign(static_cast<std::size_t>(n), 0.0);
      m->mDates = t;
      m->mValues = y;
      m->mExternalDates = extDates;
      m->mExternalValues = extValues;
      PixelResult& r = results[k * pixels + static_cast<std::size_t>(c)];
      r.status = m->fit();
      r.coefficients = m->mCoefficients;
      r.residuals = m->mResiduals;
    }
  }
  return results;
}

}  // namespace

TEST(KalvoModels, ResultsDoNotDependOnTheNumberOfThreads) {
  std::vector<std::unique_ptr<InverseKalvoModelling>> protos;
  protos.push_back(std::make_unique<ModelLinear>());
  protos.push_back(std::make_unique<ModelQuadratic>());
  protos.push_back(std::make_unique<ModelPeriodical>());
  protos.push_back(std::make_unique<ModelM>());
  for (auto& p : protos) {
    p->resetStartValues();
    for (int i = 0; i < p->getNParams(); ++i) p->setLimits(i, true, true, -1000.0, 1000.0);
  }
  protos[2]->setLimits(4, true, true, 200.0, 500.0);
  protos[3]->setLimits(3, true, true, -30.0, 30.0);

  const std::vector<PixelResult> one = fitLine(protos, 1);
  const std::vector<PixelResult> eight = fitLine(protos, 8);
  ASSERT_EQ(one.size(), eight.size());
  int successes = 0;
  for (std::size_t i = 0; i < one.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(one[i].status, eight[i].status);
    ASSERT_EQ(one[i].coefficients.size(), eight[i].coefficients.size());
    ASSERT_EQ(one[i].residuals.size(), eight[i].residuals.size());
    EXPECT_EQ(std::memcmp(one[i].coefficients.data(), eight[i].coefficients.data(),
                          one[i].coefficients.size() * sizeof(float)),
              0);
    EXPECT_EQ(std::memcmp(one[i].residuals.data(), eight[i].residuals.data(),
                          one[i].residuals.size() * sizeof(double)),
              0);
    if (one[i].status > 0) ++successes;
  }
  // Most pixels fit.
  EXPECT_GT(successes, static_cast<int>(one.size()) / 2);
}
