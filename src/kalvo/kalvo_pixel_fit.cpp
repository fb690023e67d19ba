// The per-pixel fit: the per-thread working storage (FitWorkspace), the fit
// of the pixels of one row piece (fitLine) and the parallel loop over the
// rows of a block (fitRows); see kalvo.h.
#include "kalvo/kalvo.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace NORV_KALVO {

namespace {

// The storage of one worker for model theModel (see FitWorkspace).
void flocal_initWorker(FitWorkspace::Worker& theWorker, const Kalvo& theKalvo, int theModel,
                       const std::vector<int>& theCsvDays, const std::vector<int>& thePoolDays) {
  const auto mi = static_cast<std::size_t>(theModel);
  InverseKalvoModelling& aModel = *theKalvo.mModels[mi];
  const auto aDates = static_cast<std::size_t>(std::max(theKalvo.mNrOfDates, 0));
  const auto aParams = static_cast<std::size_t>(aModel.getNParams());
  const bool aExternal = theKalvo.mUsesExternalSeries[mi];
  const bool aCsv = theKalvo.mExternalSeriesIsCsv[mi];
  theWorker.mClone = aModel.clone();
  InverseKalvoModelling& aClone = *theWorker.mClone;
  aClone.mDates.reserve(aDates);
  aClone.mValues.reserve(aDates);
  aClone.mResiduals.reserve(aDates);
  aClone.mCoefficients.reserve(aParams);
  aClone.mStartValues.reserve(aParams);
  if (aExternal && aCsv) {
    aClone.mExternalDates = theCsvDays;
    aClone.mExternalValues = theKalvo.mCsvValues[mi];
  } else if (aExternal) {
    aClone.mExternalDates.reserve(thePoolDays.size());
    aClone.mExternalValues.reserve(thePoolDays.size());
  }
  theWorker.mSeriesBlock.resize(aDates * kFitPieceColumns);
  theWorker.mSampleIndex.reserve(aDates);
  theWorker.mFitted.reserve(aDates);
  theWorker.mFittedDates.reserve(aDates);
}

}  // namespace

FitWorkspace::FitWorkspace(const Kalvo& theKalvo, int theModel, int theThreads) {
  const auto mi = static_cast<std::size_t>(theModel);
  const bool aExternal = theKalvo.mUsesExternalSeries[mi];
  const bool aCsv = theKalvo.mExternalSeriesIsCsv[mi];
  std::vector<int> aCsvDays;
  if (aExternal && aCsv) aCsvDays = toDayNumbers(theKalvo.mCsvDates[mi]);
  if (aExternal && !aCsv) mPoolDays = toDayNumbers(theKalvo.mExternalPoolDates[mi]);
  const int aThreads = std::max(theThreads > 0 ? theThreads : omp_get_max_threads(), 1);
  mWorkers.resize(static_cast<std::size_t>(aThreads));
  // Each thread of the team makes its own worker's storage (from its own
  // heap arena, away from the others'), with its raises held back: a raise
  // or a failed memory request is raised here on the calling thread once the
  // team is done, for the first failing worker. A worker the team did not
  // reach, or whose set-up failed with another exception (a request failing
  // where no handler is installed), is made here on the calling thread,
  // where a failure takes its usual course.
  std::vector<std::optional<SDeferredRaise>> aFailures(mWorkers.size());
#pragma omp parallel num_threads(aThreads)
  {
    const auto t = static_cast<std::size_t>(omp_get_thread_num());
    try {
      aFailures[t] =
          fdfRunDeferringRaises([&] { flocal_initWorker(mWorkers[t], theKalvo, theModel, aCsvDays, mPoolDays); });
    } catch (...) {
      mWorkers[t].mClone.reset();
    }
  }
  for (const std::optional<SDeferredRaise>& aFailure : aFailures)
    if (aFailure) aFailure->raise();
  for (Worker& aWorker : mWorkers)
    if (!aWorker.mClone) flocal_initWorker(aWorker, theKalvo, theModel, aCsvDays, mPoolDays);
}

FitWorkspace::~FitWorkspace() = default;

namespace {

// The parts of the module object that the fit of one model reads.
struct PixelFitModel {
  int mDates;
  float mNull;
  bool mExternal;
  bool mCsv;
  bool mSeriesOn;
  int mParams;
};

// Stores the null value in every output of pixel (r, c): the fitted series
// too when theSeries.
void flocal_storeNull(ModelMatrices& theOutputs, int r, int c, float z, bool theSeries) {
  theOutputs.mCriterion[r][c] = z;
  theOutputs.mRms[r][c] = z;
  for (FloatMatrix2D aParam : theOutputs.mParameters) aParam[r][c] = z;
  if (theSeries)
    for (FloatMatrix2D aSeries : theOutputs.mSeries) aSeries[r][c] = z;
}

// The series of the pixels of the piece, copied date by date into one block
// of the worker (date i of pixel c at i * width + c - first column): one
// sequential read of each input row rather than a read of every input per
// pixel. False when the block cannot be made.
bool flocal_copyPieceSeries(const FitLineInputs& theIn, int theDates, FitWorkspace::Worker& theWorker) {
  const int aWidth = std::max(theIn.mEndColumn - theIn.mFirstColumn, 0);
  try {
    const std::size_t aNeeded =
        static_cast<std::size_t>(theDates > 0 ? theDates : 0) * static_cast<std::size_t>(aWidth);
    if (theWorker.mSeriesBlock.size() < aNeeded) theWorker.mSeriesBlock.resize(aNeeded);
  } catch (...) {
    return false;
  }
  for (int i = 0; i < theDates && aWidth > 0; ++i)
    std::copy_n(theIn.mInputs[static_cast<std::size_t>(i)][theIn.mRow] + theIn.mFirstColumn, aWidth,
                theWorker.mSeriesBlock.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(aWidth));
  return true;
}

// Gathers the samples of pixel c into the worker's clone: its valid input
// values with their days (and the input date of each), and for a
// raster-list series the pixel's valid external values with their days.
void flocal_gatherSamples(const FitLineInputs& theIn, const PixelFitModel& theFit, int c,
                          FitWorkspace::Worker& theWorker) {
  InverseKalvoModelling& aModel = *theWorker.mClone;
  const int aWidth = std::max(theIn.mEndColumn - theIn.mFirstColumn, 0);
  aModel.mDates.clear();
  aModel.mValues.clear();
  theWorker.mSampleIndex.clear();
  const float* aSeries = theWorker.mSeriesBlock.data() + (c - theIn.mFirstColumn);
  for (int i = 0; i < theFit.mDates; ++i) {
    const float v = aSeries[static_cast<std::size_t>(i) * static_cast<std::size_t>(aWidth)];
    if (isNoDataValue(v, theFit.mNull)) continue;
    aModel.mDates.push_back(theIn.mInputDays[static_cast<std::size_t>(i)]);
    aModel.mValues.push_back(v);
    theWorker.mSampleIndex.push_back(i);
  }
  if (theFit.mExternal && !theFit.mCsv) {
    aModel.mExternalDates.clear();
    aModel.mExternalValues.clear();
    for (std::size_t k = 0; k < theIn.mPoolImages.size(); ++k) {
      const float t = theIn.mPoolImages[k][theIn.mRow][c];
      if (isNoDataValue(t, theIn.mPoolDummy)) {
        fdfTraceLine(ORV_TRACE_ACTIVE, "Warning: dummy values on model data");
        continue;
      }
      aModel.mExternalDates.push_back(k < theIn.mPoolDays.size() ? theIn.mPoolDays[k] : ORV_INVALID_DAY_NUMBER);
      aModel.mExternalValues.push_back(t);
    }
  }
}

// Fits the clone to the gathered samples from start values of 1.0; true
// for a fit that gives results (at least two samples, a positive status).
bool flocal_fitSamples(const PixelFitModel& theFit, InverseKalvoModelling& theModel) {
  const int n = static_cast<int>(theModel.mValues.size());
  if (n < 2) return false;
  theModel.mStartValues.assign(static_cast<std::size_t>(theFit.mParams), 1.0);
  theModel.mNullValue = theFit.mNull;
  theModel.mResiduals.assign(static_cast<std::size_t>(n), 0.0);
  theModel.mCoefficients.clear();
  return theModel.fit() > 0;
}

// Stores the RMSE, the criterion and the coefficients of pixel (r, c).
void flocal_storeFit(const PixelFitModel& theFit, const InverseKalvoModelling& theModel, ModelMatrices& theOutputs,
                     int r, int c) {
  const int n = static_cast<int>(theModel.mValues.size());
  const int K = theFit.mParams;
  const int aCount = std::min(theModel.mFitResult.nfunc, n);
  double aSum = 0.0;
  for (int i = 0; i < aCount; ++i) {
    const double aResidual = theModel.mResiduals[static_cast<std::size_t>(i)];
    aSum += aResidual * aResidual;
  }
  const double aRms = aCount > 0 ? std::sqrt(aSum / static_cast<double>(aCount)) : 0.0;
  const float R = static_cast<float>(aRms);
  theOutputs.mRms[r][c] = R;
  theOutputs.mCriterion[r][c] = static_cast<float>(computeCriterion(R, n, K));
  for (int j = 0; j < K && static_cast<std::size_t>(j) < theOutputs.mParameters.size(); ++j)
    theOutputs.mParameters[static_cast<std::size_t>(j)][r][c] =
        static_cast<std::size_t>(j) < theModel.mCoefficients.size()
            ? theModel.mCoefficients[static_cast<std::size_t>(j)]
            : theFit.mNull;
}

// Stores the fitted series of pixel (r, c): one store per date, the fitted
// value of the date's sample (the sample dates rise with the dates), the
// null value for a date without one.
void flocal_storeFittedSeries(const PixelFitModel& theFit, FitWorkspace::Worker& theWorker, ModelMatrices& theOutputs,
                              int r, int c) {
  theWorker.mFitted.clear();
  theWorker.mFittedDates.clear();
  theWorker.mClone->getFittedSeries(theWorker.mFitted, theWorker.mFittedDates);
  const std::size_t aFitted = std::min(theWorker.mFitted.size(), theWorker.mSampleIndex.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < theOutputs.mSeries.size(); ++i) {
    float aValue = theFit.mNull;
    if (k < aFitted && static_cast<std::size_t>(theWorker.mSampleIndex[k]) == i) aValue = theWorker.mFitted[k++];
    theOutputs.mSeries[i][r][c] = aValue;
  }
}

}  // namespace

void Kalvo::fitLine(const FitLineInputs& theIn, ModelMatrices& theOutputs, FitWorkspace::Worker& theWorker) const {
  const auto mi = static_cast<std::size_t>(theIn.mModel);
  const PixelFitModel aFit{.mDates = mNrOfDates,
                           .mNull = mNullCellValue,
                           .mExternal = mUsesExternalSeries[mi],
                           .mCsv = mExternalSeriesIsCsv[mi],
                           .mSeriesOn = mSettings.generate_fitted_ts,
                           .mParams = mModels[mi]->getNParams()};
  const int r = theIn.mRow;
  if (!flocal_copyPieceSeries(theIn, aFit.mDates, theWorker)) {
    theWorker.mFailed = true;
    return;
  }
  for (int c = theIn.mFirstColumn; c < theIn.mEndColumn; ++c) {
    if (theWorker.mFailed) return;
    try {
      flocal_gatherSamples(theIn, aFit, c, theWorker);
      if (!flocal_fitSamples(aFit, *theWorker.mClone)) {
        flocal_storeNull(theOutputs, r, c, aFit.mNull, aFit.mSeriesOn);
        continue;
      }
      flocal_storeFit(aFit, *theWorker.mClone, theOutputs, r, c);
      if (aFit.mSeriesOn) flocal_storeFittedSeries(aFit, theWorker, theOutputs, r, c);
    } catch (...) {
      // Never let an exception leave the worker: the main thread reports it.
      theWorker.mFailed = true;
    }
  }
}

void Kalvo::fitRows(int theModel, int theRows, const std::vector<FloatMatrix2D>& thePoolImages, float thePoolDummy,
                    ModelMatrices& theOutputs, const std::vector<FloatMatrix2D>& theInputs,
                    const std::vector<int>& theInputDays, FitWorkspace& theWorkspace, bool theReportProgress) {
  // Work items: pieces of a row, handed out in row order as the threads ask.
  const int aColumns = mNrOfPixelsPerLine;
  const int aPieces = std::max(1, (aColumns + kFitPieceColumns - 1) / kFitPieceColumns);
  const long aItems = static_cast<long>(theRows) * aPieces;
  const int aWorkers = static_cast<int>(theWorkspace.mWorkers.size());
  const int aLinesPerBlock = std::max(mLinesPerBlock, 1);
  std::atomic<bool> aStop{false};  // atomic: the main thread sets it while the workers read it
  int aReportedRow = -1;

#pragma omp parallel for schedule(dynamic, 1) num_threads(aWorkers)
  for (long i = 0; i < aItems; ++i) {
    if (aStop.load(std::memory_order_relaxed)) continue;
    const int r = static_cast<int>(i / aPieces);
    const int aPiece = static_cast<int>(i % aPieces);
    FitWorkspace::Worker& aWorker = theWorkspace.mWorkers[static_cast<std::size_t>(omp_get_thread_num())];
    // No thread of the loop, the main thread included, may end the run while
    // the others still fit: the piece runs with the thread's raises held
    // back (a failed memory request then fails with an exception in place of
    // the handler's report), every failure sets the worker's failed flag, and
    // the calling thread reports it after the loop.
    const CDeferRaisesScope aHeldBack;
    // The main thread reports each row it reaches; a stop request is
    // answered once the pieces in hand are done, never from a worker.
    if (theReportProgress && omp_get_thread_num() == 0 && r > aReportedRow) {
      aReportedRow = r;
      try {
        const int aPercent = static_cast<int>(static_cast<double>(r * 100) / static_cast<double>(aLinesPerBlock));
        if (!NORV_ERROR_MANAGER::setProgressBar(aPercent, nullptr, false, false)) {
          aStop.store(true, std::memory_order_relaxed);
          continue;
        }
      } catch (...) {
        aWorker.mFailed = true;
      }
    }
    const int aFirst = aPiece * kFitPieceColumns;
    const FitLineInputs aIn{.mRow = r,
                            .mFirstColumn = aFirst,
                            .mEndColumn = std::min(aFirst + kFitPieceColumns, aColumns),
                            .mModel = theModel,
                            .mInputs = theInputs,
                            .mInputDays = theInputDays,
                            .mPoolImages = thePoolImages,
                            .mPoolDummy = thePoolDummy,
                            .mPoolDays = theWorkspace.mPoolDays};
    fitLine(aIn, theOutputs, aWorker);
  }

  if (aStop.load()) {
    // The update raises the stop error itself; should the request be gone
    // by now, the run ends all the same.
    NORV_ERROR_MANAGER::setProgressBar(NORV_ERROR_MANAGER::getLastProgress(), nullptr, true, true);
    fdfRaise(ORV_ERR_STOP_REQUESTED, "NORV_KALVO::Kalvo::fitRows", nullptr);
  }
  // A worker's failure is a failed memory request: the report the handler of
  // failed memory requests makes.
  if (std::any_of(theWorkspace.mWorkers.begin(), theWorkspace.mWorkers.end(),
                  [](const FitWorkspace::Worker& aWorker) { return aWorker.mFailed; }))
    fdfReportMemoryDepletion(0);
}

}  // namespace NORV_KALVO
