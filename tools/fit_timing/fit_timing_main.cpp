// pellimor_fit_timing: the pure fitting time of a demo stack, in-process and
// without raster I/O, for comparison with a full run of the analytical
// command on the same stack (tools/bench_modelling.sh).
//
//   pellimor_fit_timing INPUT_DIR WIDTH HEIGHT [series]
//
// Reads every "*_disp_geo" raster of INPUT_DIR (flat little-endian float32,
// WIDTH x HEIGHT, as the demo generator writes them; a HEIGHT below the
// rasters' own takes their first HEIGHT lines; the acquisition date is the
// compact date in the name), then fits the linear, quadratic and
// periodical models with the limits of resources/examples to every pixel,
// with the module object's per-pixel fit on the OpenMP threads (as a run
// hands them out), and prints the seconds the fitting took. With "series"
// the fitted series are made too, as a run with generate_fitted_ts makes
// them. The result matrices are made and touched before the clock starts.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "series") == 0)) {
    std::fprintf(stderr, "usage: pellimor_fit_timing INPUT_DIR WIDTH HEIGHT [series]\n");
    return 2;
  }
  const std::string aDir = argv[1];
  const int aWidth = std::atoi(argv[2]);
  const int aHeight = std::atoi(argv[3]);
  std::vector<std::string> aNames;
  if (DIR* d = ::opendir(aDir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 9 && n.compare(n.size() - 9, 9, "_disp_geo") == 0) aNames.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(aNames.begin(), aNames.end());  // compact dates in the names: date order
  const int N = static_cast<int>(aNames.size());
  if (N < 2 || aWidth < 1 || aHeight < 1) {
    std::fprintf(stderr, "pellimor_fit_timing: no stack in %s\n", aDir.c_str());
    return 1;
  }

  // Same settings as the example analytical parameter file.
  NORV_KALVO::KalvoSettings s;
  s.linear_fit = s.quadratic_fit = s.periodical_fit = true;
  s.linear_limits = NORV_KALVO::boundedLimits({-20000, -2000}, {20000, 2000});
  s.quadratic_limits = NORV_KALVO::boundedLimits({-20000, -2000, -100}, {20000, 2000, 100});
  s.periodical_limits = NORV_KALVO::boundedLimits({-20000, -2000, -100, 0, 365.25}, {20000, 2000, 100, 365.25, 365.25});
  s.phenomenological_limits = NORV_KALVO::boundedLimits({0, 0, 0, 0}, {0, 0, 0, 0});
  s.generate_fitted_ts = argc == 5;
  NORV_KALVO::Kalvo k;
  k.initModels(s, 0);
  k.mNrOfDates = N;
  k.mNrOfPixelsPerLine = aWidth;
  k.mNrOfLinesPerImage = aHeight;
  k.mLinesPerBlock = aHeight;
  k.mNrOfBlocks = 1;
  k.mNullCellValue = -9999.0f;

  MatrixSet aInputSet;
  const std::vector<FloatMatrix2D>& aInputs = aInputSet.mMatrices;
  std::vector<int> aDays;
  for (const std::string& n : aNames) {
    const std::size_t p = n.find('_') + 1;
    const int y = std::atoi(n.substr(p, 4).c_str()), m = std::atoi(n.substr(p + 4, 2).c_str()),
              d = std::atoi(n.substr(p + 6, 2).c_str());
    aDays.push_back(NORV_TIME_MAN::dayNumberFromDate(d, m, y));
    FloatMatrix2D aMatrix = aInputSet.add(static_cast<std::size_t>(aHeight), static_cast<std::size_t>(aWidth));
    FILE* f = std::fopen((aDir + "/" + n).c_str(), "rb");
    if (f == nullptr || std::fread(aMatrix[0], sizeof(float), static_cast<std::size_t>(aWidth) * aHeight, f) !=
                            static_cast<std::size_t>(aWidth) * aHeight) {
      std::fprintf(stderr, "pellimor_fit_timing: cannot read %s\n", n.c_str());
      return 1;
    }
    std::fclose(f);
  }

  // One set of result matrices for the model with the most parameters,
  // shared by the models as a run shares it.
  MatrixSet aOwned;
  auto add = [&] { return aOwned.add(static_cast<std::size_t>(aHeight), static_cast<std::size_t>(aWidth)); };
  NORV_KALVO::ModelMatrices aAll;
  aAll.mRms = add();
  aAll.mCriterion = add();
  for (int j = 0; j < 5; ++j) aAll.mParameters.push_back(add());
  if (s.generate_fitted_ts)
    for (int i = 0; i < N; ++i) aAll.mSeries.push_back(add());
  NORV_KALVO::fillMatrices(aOwned.mMatrices, aHeight, aWidth, 0.0f);

  const auto aStart = std::chrono::steady_clock::now();
  for (int m = 0; m < static_cast<int>(k.mModels.size()); ++m) {
    NORV_KALVO::ModelMatrices aOut = aAll;
    aOut.mParameters.resize(static_cast<std::size_t>(k.mModels[static_cast<std::size_t>(m)]->getNParams()));
    NORV_KALVO::FitWorkspace aWorkspace(k, m, 0);
    k.fitRows(m, aHeight, {}, 0.0f, aOut, aInputs, aDays, aWorkspace, false);
  }
  const double aSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - aStart).count();
  std::printf("%.3f\n", aSeconds);
  return 0;
}
