// A failed memory request in the per-pixel fit (the worker storage's set-up
// or the fit of the rows), on a worker or on the main thread while it takes
// part in the loop: the run ends with 30000 through the report of the handler
// of failed memory requests, once, made on the main thread after the workers
// have stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "allocation/failing_requests.h"
#include "kalvo/kalvo.h"
#include "kalvo/kalvo_test_support.h"

using namespace NORV_KALVO;
using failingrequests::FailingThread;

namespace {

// Where the request fails: while the workers' storage is made, or while the
// rows are fitted.
enum class Phase { kSetUp, kFit };

Phase gPhase = Phase::kSetUp;
FailingThread gThread = FailingThread::kWorker;

constexpr int kRows = 64;
constexpr int kColumns = 2 * kFitPieceColumns;  // two pieces a row: 128 pieces for 4 threads
constexpr int kDates = 8;
constexpr int kThreads = 4;

// The command: the linear fit of one block of kRows x kColumns pixels on
// kThreads threads, with progress, as the modelling run fits a block.
int flocal_fitBlock(const std::string&) {
  KalvoSettings s;
  s.linear_fit = true;
  s.linear_limits = kalvotest::wideLimits(2);
  s.quadratic_limits = kalvotest::wideLimits(3);
  s.periodical_limits = kalvotest::wideLimits(5);
  s.phenomenological_limits = kalvotest::wideLimits(4);
  Kalvo k;
  k.initModels(s, 0);
  k.mNrOfDates = kDates;
  k.mNrOfPixelsPerLine = kColumns;
  k.mLinesPerBlock = kRows;
  k.mNrOfLinesPerImage = kRows;
  k.mNullCellValue = -9999.0f;
  MatrixSet aSet;
  std::vector<FloatMatrix2D> aInputs;
  std::vector<int> aDays;
  for (int i = 0; i < kDates; ++i) {
    aInputs.push_back(aSet.add(kRows, kColumns));
    aDays.push_back(18000 + 30 * i);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) aInputs.back()[r][c] = static_cast<float>(0.5 * i + std::sin(r + c + i));
  }
  ModelMatrices aOut;
  aOut.mRms = aSet.add(kRows, kColumns);
  aOut.mCriterion = aSet.add(kRows, kColumns);
  aOut.mParameters = {aSet.add(kRows, kColumns), aSet.add(kRows, kColumns)};
  if (gPhase == Phase::kSetUp) failingrequests::arm(gThread);
  FitWorkspace aWorkspace(k, 0, kThreads);
  if (gPhase == Phase::kFit) failingrequests::arm(gThread);
  k.fitRows(0, kRows, {}, 0.0f, aOut, aInputs, aDays, aWorkspace, true);
  return 0;
}

}  // namespace

TEST(FitAllocationFailure, EndsTheRunWith30000FromTheMainThreadAfterTheWorkers) {
  struct Case {
    const char* name;
    Phase phase;
    FailingThread thread;
  };
  const Case aCases[] = {{"setup_worker", Phase::kSetUp, FailingThread::kWorker},
                         {"setup_main", Phase::kSetUp, FailingThread::kMainInLoop},
                         {"fit_worker", Phase::kFit, FailingThread::kWorker},
                         {"fit_main", Phase::kFit, FailingThread::kMainInLoop}};
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.name);
    const failingrequests::Observed& aSeen = failingrequests::freshObserved();
    gPhase = c.phase;
    gThread = c.thread;
    const testsupport::OneCommandRun aRun(std::string("fitalloc_") + c.name, "fit#", &flocal_fitBlock);
    const int aStatus = failingrequests::runInChild(aRun, "fit#");
    ASSERT_EQ(aSeen.failed.load(), 1) << "the chosen request was never made";
    // The process ended once, on the main thread, after the parallel work.
    EXPECT_EQ(aSeen.exits.load(), 1);
    EXPECT_EQ(aSeen.exitsAfterWork.load(), 1);
    failingrequests::expectMemoryReport(aRun, aStatus);
  }
}
