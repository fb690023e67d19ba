// Per-pixel model fits: each benchmark fits one model to synthetic noisy
// displacement series (60 dates 12 days apart, or 200 dates 6 days apart,
// from 2019-01-05), the way a worker of the per-pixel loop does it: one copy
// of the prototype made before the loop and kept from fit to fit (with the
// fitter's storage it holds), given each pixel's samples, start values of
// 1.0 and a cleared residual buffer and coefficient list, then fitted. So the
// figures are what the run pays per pixel, without a clone per fit.
//
// Counters: fits_per_s (one thread) and evals_per_fit, the mean number of
// residual evaluations of the successful fits (for the periodical model,
// which fits twice, those of the fit it keeps), plus the share of fits that
// succeeded.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "kalvo/kalvo_models.h"

using namespace NORV_KALVO;

namespace {

constexpr int kSeries = 64;  // different noisy series, cycled through

struct Scene {
  std::vector<int> dates;
  std::vector<std::vector<float>> series;
  std::vector<int> externalDates;
  std::vector<float> externalValues;
};

// Offset, rate in mm a year, an annual cycle with a slight curvature and 2 mm
// of noise; the external series is a daily temperature-like cycle that also
// drives part of the displacement.
Scene makeScene(int theCount) {
  Scene s;
  const int step = theCount <= 60 ? 12 : 6;
  for (int i = 0; i < theCount; ++i) s.dates.push_back(17901 + step * i);
  for (int d = 17801; d <= s.dates.back() + 100; ++d) {
    s.externalDates.push_back(d);
    s.externalValues.push_back(static_cast<float>(12.0 + 10.0 * std::sin(2.0 * std::numbers::pi * (d - 17950) / 365.25)));
  }
  std::mt19937 rng(12345);
  std::normal_distribution<double> noise(0.0, 2.0);
  std::uniform_real_distribution<double> rate(-15.0, 5.0);
  for (int k = 0; k < kSeries; ++k) {
    const double v = rate(rng);
    std::vector<float> y;
    for (int t : s.dates) {
      const double u = (t - 17901) / 365.0;
      const double seasonal = 4.0 * std::sin(2.0 * std::numbers::pi * (t - 17950) / 365.25);
      y.push_back(static_cast<float>(5.0 + v * u - 0.8 * u * u + seasonal + noise(rng)));
    }
    s.series.push_back(std::move(y));
  }
  return s;
}

// Prototypes with limits as the set-up gives them.
std::unique_ptr<InverseKalvoModelling> makePrototype(int theModel) {
  std::unique_ptr<InverseKalvoModelling> m;
  switch (theModel) {
    case 0:
      m = std::make_unique<ModelLinear>();
      break;
    case 1:
      m = std::make_unique<ModelQuadratic>();
      break;
    case 2:
      m = std::make_unique<ModelPeriodical>();
      break;
    default:
      m = std::make_unique<ModelM>();
      break;
  }
  m->resetStartValues();
  m->setLimits(0, true, true, -10000.0, 10000.0);  // offset, mm
  m->setLimits(1, true, true, -100.0, 100.0);      // rate, mm a year
  if (theModel == 1) m->setLimits(2, true, true, -50.0, 50.0);  // curvature
  if (theModel == 2) {
    m->setLimits(2, true, true, 0.0, 50.0);      // amplitude
    m->setLimits(3, true, true, -365.0, 365.0);  // phase shift, days
    m->setLimits(4, true, true, 300.0, 430.0);   // period, days
  }
  if (theModel == 3) {
    m->setLimits(2, true, true, -10.0, 10.0);  // weight of the external series
    m->setLimits(3, true, true, -60.0, 60.0);  // time shift, days
  }
  return m;
}

void BM_Fit(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const Scene scene = makeScene(count);
  const std::unique_ptr<InverseKalvoModelling> proto = makePrototype(model);
  const std::vector<double> starts(static_cast<std::size_t>(proto->getNParams()), 1.0);

  std::int64_t fits = 0;
  std::int64_t successes = 0;
  std::int64_t evaluations = 0;
  int k = 0;
  const std::unique_ptr<InverseKalvoModelling> m = proto->clone();
  m->mNullValue = -9999.0f;
  if (model == 3) {
    m->mExternalDates = scene.externalDates;
    m->mExternalValues = scene.externalValues;
  }
  for (auto _ : state) {
    m->mStartValues.assign(starts.begin(), starts.end());
    m->mResiduals.assign(static_cast<std::size_t>(count), 0.0);
    m->mCoefficients.clear();
    m->mDates.assign(scene.dates.begin(), scene.dates.end());
    const std::vector<float>& y = scene.series[static_cast<std::size_t>(k)];
    m->mValues.assign(y.begin(), y.end());
    const int status = m->fit();
    benchmark::DoNotOptimize(m->mCoefficients.data());
    ++fits;
    if (status > 0) {
      ++successes;
      evaluations += m->mFitResult.nfev;
    }
    k = (k + 1) % kSeries;
  }
  state.counters["fits_per_s"] = benchmark::Counter(static_cast<double>(fits), benchmark::Counter::kIsRate);
  state.counters["evals_per_fit"] =
      successes > 0 ? static_cast<double>(evaluations) / static_cast<double>(successes) : 0.0;
  state.counters["success"] = fits > 0 ? static_cast<double>(successes) / static_cast<double>(fits) : 0.0;
  state.SetLabel(proto->getName());
}

}  // namespace

BENCHMARK(BM_Fit)
    ->ArgNames({"model", "dates"})
    ->ArgsProduct({{0, 1, 2, 3}, {60, 200}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
