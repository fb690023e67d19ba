// The module object: model set-up, the L1 norm, the external CSV series and
// the per-pixel fit (see kalvo.h). The run itself is in kalvo_run.cpp.
#include "kalvo/kalvo.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "params/orv_description_section.h"
#include "raster/orv_envi_meta.h"
#include "raster/orv_interpol_geocoded_image_list.h"
#include "raster/orv_raster_time_man_utility.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "raster/orv_raster_header_sections.h"

namespace NORV_KALVO {

namespace {

constexpr const char* kSourceFile = "Kalvo";

// The limits group of a model class.
const ModelParameterLimits& flocal_limitsOf(const KalvoSettings& theSettings, int theKind) {
  switch (theKind) {
    case 0:
      return theSettings.linear_limits;
    case 1:
      return theSettings.quadratic_limits;
    case 2:
      return theSettings.periodical_limits;
    default:
      return theSettings.phenomenological_limits;
  }
}

std::unique_ptr<InverseKalvoModelling> flocal_newModel(int theKind) {
  switch (theKind) {
    case 0:
      return std::make_unique<ModelLinear>();
    case 1:
      return std::make_unique<ModelQuadratic>();
    case 2:
      return std::make_unique<ModelPeriodical>();
    default:
      return std::make_unique<ModelM>();
  }
}

// A decimal int the way a standard string-to-int conversion reads it
// (leading white space, optional sign, digits up to the first other
// character); false for a text without digits or a number out of range.
bool flocal_parseInt(const std::string& theText, int& theValue) {
  const char* aBegin = theText.c_str();
  char* aEnd = nullptr;
  errno = 0;
  const long aValue = std::strtol(aBegin, &aEnd, 10);
  const bool aOk = aEnd != aBegin && errno == 0 && aValue >= INT_MIN && aValue <= INT_MAX;
  errno = 0;
  if (!aOk) return false;
  theValue = static_cast<int>(aValue);
  return true;
}

// A float value that fills the whole text (blanks around it allowed).
bool flocal_parseFloat(const std::string& theText, float& theValue) {
  const std::string aText = fdfTrimBlanks(theText);
  if (aText.empty()) return false;
  char* aEnd = nullptr;
  errno = 0;
  const float aValue = std::strtof(aText.c_str(), &aEnd);
  const bool aOk = aEnd == aText.c_str() + aText.size() && errno != ERANGE;
  errno = 0;
  if (!aOk) return false;
  theValue = aValue;
  return true;
}

[[noreturn]] void flocal_csvLineError(const std::string& thePath, int theLineNumber, const char* theWhat) {
  const std::string aMessage = fdfFormat("%s line %d: %s", thePath.c_str(), theLineNumber, theWhat);
  fdfTraceLine(ORV_TRACE_ACTIVE, "Error reading external series " + aMessage);
  BelquinCore::call_exit_program_str(ORV_ERR_INPUT_LINE, kSourceFile, "NORV_KALVO::Kalvo::initExternalMeassuerments",
                                     __LINE__, aMessage.c_str());
}

}  // namespace

std::unique_ptr<CSectionDataGroup> newRasterHeaderGroup() {
  auto aGroup = std::make_unique<CSectionDataGroup>(fdfGetRasterHeaderSectionNames());
  aGroup->setInitialTag(CORV_DEFAULT_TAG);
  return aGroup;
}

ModelParameterLimits boundedLimits(std::vector<double> theMin, std::vector<double> theMax) {
  ModelParameterLimits aLimits;
  aLimits.mLowerLimited.assign(theMin.size(), true);
  aLimits.mUpperLimited.assign(theMax.size(), true);
  aLimits.mMinimums = std::move(theMin);
  aLimits.mMaximums = std::move(theMax);
  return aLimits;
}

int dayNumberOrInvalid(const CTimeInfo& theDate) {
  return theDate.mValid ? theDate.mDayNumber : ORV_INVALID_DAY_NUMBER;
}

std::vector<int> toDayNumbers(const std::vector<CTimeInfo>& theDates) {
  std::vector<int> aDays;
  aDays.reserve(theDates.size());
  for (const CTimeInfo& aDate : theDates) aDays.push_back(dayNumberOrInvalid(aDate));
  return aDays;
}

bool computeL1Norm(const std::vector<FloatMatrix2D>& theInputs, int theRows, int theColumns, float theNullValue,
                   FloatMatrix2D theOutput) {
  // Rows are independent: they are shared out between the threads.
#pragma omp parallel for schedule(static)
  for (int r = 0; r < theRows; ++r) {
    float* aOut = theOutput[r];
    for (int c = 0; c < theColumns; ++c) {
      int aValid = 0;
      for (const FloatMatrix2D aInput : theInputs)
        if (!isNoDataValue(aInput[r][c], theNullValue)) ++aValid;
      if (aValid == 0) {
        aOut[c] = theNullValue;
        continue;
      }
      const float aCount = static_cast<float>(aValid);
      float aSum = 0.0f;
      for (const FloatMatrix2D aInput : theInputs) {
        const float aValue = aInput[r][c];
        if (!isNoDataValue(aValue, theNullValue)) aSum += std::fabs(aValue) / aCount;
      }
      aOut[c] = aSum;
    }
  }
  return true;
}

double computeCriterion(float theRms, int theN, int theK) {
  const float aN = static_cast<float>(theN);
  const float aSquares = theRms * theRms;
  const float L = std::log(aSquares * aN);
  const float aLn = L * aN;
  return static_cast<double>(aLn) + 2.0 * static_cast<double>(theK);
}

CsvSeries readCsvSeries(const std::string& thePath) {
  // A regular file only, opened without waiting on the path (a FIFO is
  // refused like a missing file).
  std::vector<std::string> aLines;
  if (fdfIsNoFileName(thePath) || !fdfReadWholeLines(thePath, aLines)) {
    fdfTraceLine(ORV_TRACE_ACTIVE, "Error opening external series: " + thePath);
    BelquinCore::call_exit_program_str(ORV_ERR_FILE_NOT_READABLE, kSourceFile,
                                       "NORV_KALVO::Kalvo::initExternalMeassuerments", __LINE__, thePath.c_str());
  }
  // Trailing blank lines are no data lines.
  while (!aLines.empty() && fdfTrimBlanks(aLines.back()).empty()) aLines.pop_back();

  struct Row {
    CTimeInfo mDate;
    float mValue;
  };
  std::vector<Row> aRows;
  for (std::size_t i = 1; i < aLines.size(); ++i) {
    const int aLineNumber = static_cast<int>(i) + 1;
    const std::string& aText = aLines[i];
    const std::size_t aComma = aText.find(',');
    if (aComma == std::string::npos) flocal_csvLineError(thePath, aLineNumber, "no comma between date and value");
    const std::string aDate = aText.substr(0, aComma);
    const std::size_t aDash1 = aDate.find('-');
    const std::size_t aDash2 = aDash1 == std::string::npos ? std::string::npos : aDate.find('-', aDash1 + 1);
    if (aDash2 == std::string::npos) flocal_csvLineError(thePath, aLineNumber, "the date is not day-month-year");
    int aDay = 0, aMonth = 0, aYear = 0;
    if (!flocal_parseInt(aDate.substr(0, aDash1), aDay) ||
        !flocal_parseInt(aDate.substr(aDash1 + 1, aDash2 - aDash1 - 1), aMonth) ||
        !flocal_parseInt(aDate.substr(aDash2 + 1), aYear))
      flocal_csvLineError(thePath, aLineNumber, "the date is not day-month-year");
    Row aRow;
    aRow.mDate.mDayNumber = NORV_TIME_MAN::dayNumberFromDate(aDay, aMonth, aYear);
    aRow.mDate.mValid = aRow.mDate.mDayNumber != ORV_INVALID_DAY_NUMBER;
    aRow.mDate.mSeconds = 0.0;
    if (!aRow.mDate.mValid) flocal_csvLineError(thePath, aLineNumber, "the date is not a valid date");
    if (!flocal_parseFloat(aText.substr(aComma + 1), aRow.mValue))
      flocal_csvLineError(thePath, aLineNumber, "the value is not a number");
    aRows.push_back(aRow);
  }
  std::stable_sort(aRows.begin(), aRows.end(),
                   [](const Row& a, const Row& b) { return a.mDate.mDayNumber < b.mDate.mDayNumber; });
  CsvSeries aSeries;
  for (const Row& aRow : aRows) {
    aSeries.mValues.push_back(aRow.mValue);
    aSeries.mDates.push_back(aRow.mDate);
  }
  return aSeries;
}

BlockLayout computeBlockLayout(int theLines, int theDates, int thePixels, std::uint64_t theBudget) {
  BlockLayout aLayout;
  const std::int64_t aStack = static_cast<std::int64_t>(theLines) * theDates * thePixels * 4;
  double aBlocks = std::ceil(static_cast<double>(aStack) / static_cast<double>(theBudget));
  // More blocks than lines would only add blocks without a line.
  aBlocks = std::min(aBlocks, static_cast<double>(std::max(theLines, 1)));
  aLayout.mNrOfBlocks = std::max(static_cast<int>(aBlocks), 1);
  aLayout.mLinesPerBlock = static_cast<int>(std::ceil(static_cast<double>(theLines) / aLayout.mNrOfBlocks));
  return aLayout;
}

bool isInsideDateWindow(const CTimeInfo& theDate, const CTimeInfo& theStart, const CTimeInfo& theEnd) {
  return NORV_TIME_MAN::compareTimes(theDate, theStart) > 0 && NORV_TIME_MAN::compareTimes(theDate, theEnd) < 0;
}

// ---------------------------------------------------------------------------
// Kalvo

Kalvo::Kalvo() = default;
Kalvo::~Kalvo() = default;

bool Kalvo::initModels(KalvoSettings theSettings, int theNrOfExternalFiles) {
  mSettings = std::move(theSettings);
  mNrOfExternalFiles = theNrOfExternalFiles;
  std::vector<int> aKinds;
  if (mSettings.linear_fit) aKinds.push_back(0);
  if (mSettings.quadratic_fit) aKinds.push_back(1);
  if (mSettings.periodical_fit) aKinds.push_back(2);
  if (mSettings.phenomenological_fit)
    for (int k = 0; k < theNrOfExternalFiles; ++k) aKinds.push_back(3);

  for (const int aKind : aKinds) {
    std::unique_ptr<InverseKalvoModelling> aModel = flocal_newModel(aKind);
    mUsesExternalSeries.push_back(aKind == 3);
    mExternalSeriesIsCsv.push_back(false);
    mExternalPools.push_back(nullptr);
    mExternalPoolDates.emplace_back();
    mCsvValues.emplace_back();
    mCsvDates.emplace_back();
    aModel->resetStartValues();
    const ModelParameterLimits& aLimits = flocal_limitsOf(mSettings, aKind);
    const int aParams = aModel->getNParams();
    for (int i = 0; i < aParams; ++i) {
      const auto j = static_cast<std::size_t>(i);
      // A limits group shorter than the model leaves the remaining
      // coefficients free (the commands always fill every entry).
      if (j >= aLimits.mLowerLimited.size() || j >= aLimits.mUpperLimited.size() || j >= aLimits.mMinimums.size() ||
          j >= aLimits.mMaximums.size())
        continue;
      aModel->setLimits(i, aLimits.mLowerLimited[j], aLimits.mUpperLimited[j], aLimits.mMinimums[j],
                        aLimits.mMaximums[j]);
      if (aLimits.mMinimums[j] == aLimits.mMaximums[j]) {
        aModel->setNCoefs(aModel->getNCoefs() - 1);
        aModel->setFixed(i, true, aLimits.mMinimums[j]);
      }
    }
    mModels.push_back(std::move(aModel));
  }
  return true;
}

bool Kalvo::freeExternalPools() {
  for (auto& aPool : mExternalPools) aPool.reset();
  return true;
}

bool Kalvo::initExternalMeassuerments(std::vector<std::string> theExternalFiles, std::string theReferenceRaster) {
  const int aModels = static_cast<int>(mModels.size());
  const int aFiles = static_cast<int>(theExternalFiles.size());
  for (int d = 0; d < aFiles; ++d) {
    const int m = aModels - aFiles + d;
    if (m < 0 || m >= aModels) continue;
    const std::string& aPath = theExternalFiles[static_cast<std::size_t>(d)];
    std::string aDrive, aDir, aName, aExt;
    fdfSplitPath(aPath, aDrive, aDir, aName, aExt);
    const auto mi = static_cast<std::size_t>(m);
    if (aExt == ".csv") {
      mExternalSeriesIsCsv[mi] = true;
      CsvSeries aSeries = readCsvSeries(aPath);
      mCsvValues[mi] = std::move(aSeries.mValues);
      mCsvDates[mi] = std::move(aSeries.mDates);
    } else {
      // A list of geocoded rasters, one per date: ordered by date and
      // sampled per pixel on the grid of the reference raster.
      mExternalSeriesIsCsv[mi] = false;
      const char* const kFunction = "NORV_KALVO::Kalvo::initExternalMeassuerments";
      std::vector<std::string> aRasters;
      if (!NORV_UTILITY::read_meta_file(aPath, aRasters)) {
        fdfTraceLine(ORV_TRACE_ACTIVE, "Error reading metafile: " + aPath);
        BelquinCore::call_exit_program_str(ORV_ERR_RASTER_READ, kSourceFile, kFunction, __LINE__, aPath.c_str());
      }
      std::vector<CTimeInfo> aDates = NORV_TIME_MAN::getOrderedFileByDate(aRasters);
      checkRasterFileSizes(aRasters, kFunction);
      auto aPool = std::make_shared<CGeocodedImagePool>();
      if (aPool->initInFilesList(aRasters, static_cast<int>(aRasters.size()), theReferenceRaster) <= 0) {
        fdfTraceLine(ORV_TRACE_ACTIVE, "Error initializing external raster data ");
        BelquinCore::call_exit_program_str(ORV_ERR_RASTER_READ, kSourceFile, kFunction, __LINE__, aPath.c_str());
      }
      mExternalPools[mi] = std::move(aPool);
      mExternalPoolDates[mi] = std::move(aDates);
      if (mExternalRasterFiles.size() < mModels.size()) mExternalRasterFiles.resize(mModels.size());
      mExternalRasterFiles[mi] = std::move(aRasters);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Per-pixel fit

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
  // heap arena, away from the others'). A worker the team did not reach, or
  // whose set-up failed, is made here on the calling thread, where a failure
  // takes its usual course.
#pragma omp parallel num_threads(aThreads)
  {
    const auto t = static_cast<std::size_t>(omp_get_thread_num());
    try {
      flocal_initWorker(mWorkers[t], theKalvo, theModel, aCsvDays, mPoolDays);
    } catch (...) {
      mWorkers[t].mClone.reset();
    }
  }
  for (Worker& aWorker : mWorkers)
    if (!aWorker.mClone) flocal_initWorker(aWorker, theKalvo, theModel, aCsvDays, mPoolDays);
}

FitWorkspace::~FitWorkspace() = default;

void Kalvo::fitLine(int theRow, int theFirstColumn, int theEndColumn, const std::vector<FloatMatrix2D>& thePoolImages,
                    float thePoolDummy, ModelMatrices& theOutputs, int theModel,
                    const std::vector<FloatMatrix2D>& theInputs, const std::vector<int>& theInputDays,
                    const std::vector<int>& thePoolDays, FitWorkspace::Worker& theWorker) const {
  const auto mi = static_cast<std::size_t>(theModel);
  const int aDates = mNrOfDates;
  const float z = mNullCellValue;
  const bool aExternal = mUsesExternalSeries[mi];
  const bool aCsv = mExternalSeriesIsCsv[mi];
  const bool aSeriesOn = mSettings.generate_fitted_ts;
  const int K = mModels[mi]->getNParams();
  const int r = theRow;
  FitWorkspace::Worker& aWorker = theWorker;

  // Stores z in every output of the pixel.
  auto storeNull = [&](int c, bool theSeries) {
    theOutputs.mCriterion[r][c] = z;
    theOutputs.mRms[r][c] = z;
    for (FloatMatrix2D aParam : theOutputs.mParameters) aParam[r][c] = z;
    if (theSeries)
      for (FloatMatrix2D aSeries : theOutputs.mSeries) aSeries[r][c] = z;
  };

  // The pixels' series, copied date by date into one block of the worker
  // (date i of pixel c at i * aWidth + c - theFirstColumn): one sequential
  // read of each input row rather than a read of every input per pixel.
  const int aWidth = std::max(theEndColumn - theFirstColumn, 0);
  try {
    const std::size_t aNeeded = static_cast<std::size_t>(aDates > 0 ? aDates : 0) * static_cast<std::size_t>(aWidth);
    if (aWorker.mSeriesBlock.size() < aNeeded) aWorker.mSeriesBlock.resize(aNeeded);
  } catch (...) {
    aWorker.mFailed = true;
    return;
  }
  for (int i = 0; i < aDates && aWidth > 0; ++i)
    std::copy_n(theInputs[static_cast<std::size_t>(i)][r] + theFirstColumn, aWidth,
                aWorker.mSeriesBlock.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(aWidth));

  for (int c = theFirstColumn; c < theEndColumn; ++c) {
    if (aWorker.mFailed) return;
    try {
      InverseKalvoModelling& aModel = *aWorker.mClone;
      aModel.mDates.clear();
      aModel.mValues.clear();
      aWorker.mSampleIndex.clear();
      const float* aSeries = aWorker.mSeriesBlock.data() + (c - theFirstColumn);
      for (int i = 0; i < aDates; ++i) {
        const float v = aSeries[static_cast<std::size_t>(i) * static_cast<std::size_t>(aWidth)];
        if (isNoDataValue(v, z)) continue;
        aModel.mDates.push_back(theInputDays[static_cast<std::size_t>(i)]);
        aModel.mValues.push_back(v);
        aWorker.mSampleIndex.push_back(i);
      }
      if (aExternal && !aCsv) {
        aModel.mExternalDates.clear();
        aModel.mExternalValues.clear();
        for (std::size_t k = 0; k < thePoolImages.size(); ++k) {
          const float t = thePoolImages[k][r][c];
          if (isNoDataValue(t, thePoolDummy)) {
            fdfTraceLine(ORV_TRACE_ACTIVE, "Warning: dummy values on model data");
            continue;
          }
          aModel.mExternalDates.push_back(k < thePoolDays.size() ? thePoolDays[k] : ORV_INVALID_DAY_NUMBER);
          aModel.mExternalValues.push_back(t);
        }
      }
      const int n = static_cast<int>(aModel.mValues.size());
      if (n < 2) {
        storeNull(c, aSeriesOn);
        continue;
      }
      aModel.mStartValues.assign(static_cast<std::size_t>(K), 1.0);
      aModel.mNullValue = z;
      aModel.mResiduals.assign(static_cast<std::size_t>(n), 0.0);
      aModel.mCoefficients.clear();
      const int aStatus = aModel.fit();
      if (aStatus <= 0) {
        storeNull(c, aSeriesOn);
        continue;
      }
      const int aCount = std::min(aModel.mFitResult.nfunc, n);
      double aSum = 0.0;
      for (int i = 0; i < aCount; ++i) {
        const double aResidual = aModel.mResiduals[static_cast<std::size_t>(i)];
        aSum += aResidual * aResidual;
      }
      const double aRms = aCount > 0 ? std::sqrt(aSum / static_cast<double>(aCount)) : 0.0;
      const float R = static_cast<float>(aRms);
      theOutputs.mRms[r][c] = R;
      theOutputs.mCriterion[r][c] = static_cast<float>(computeCriterion(R, n, K));
      for (int j = 0; j < K && static_cast<std::size_t>(j) < theOutputs.mParameters.size(); ++j)
        theOutputs.mParameters[static_cast<std::size_t>(j)][r][c] =
            static_cast<std::size_t>(j) < aModel.mCoefficients.size() ? aModel.mCoefficients[static_cast<std::size_t>(j)]
                                                                      : z;
      if (aSeriesOn) {
        aWorker.mFitted.clear();
        aWorker.mFittedDates.clear();
        aModel.getFittedSeries(aWorker.mFitted, aWorker.mFittedDates);
        // One store per date: the fitted value of the date's sample (the
        // sample dates rise with the dates), z for a date without one.
        const std::size_t aFitted = std::min(aWorker.mFitted.size(), aWorker.mSampleIndex.size());
        std::size_t k = 0;
        for (std::size_t i = 0; i < theOutputs.mSeries.size(); ++i) {
          float aValue = z;
          if (k < aFitted && static_cast<std::size_t>(aWorker.mSampleIndex[k]) == i) aValue = aWorker.mFitted[k++];
          theOutputs.mSeries[i][r][c] = aValue;
        }
      }
    } catch (...) {
      // Never let an exception leave the worker: the main thread reports it.
      aWorker.mFailed = true;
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
    fitLine(r, aFirst, std::min(aFirst + kFitPieceColumns, aColumns), thePoolImages, thePoolDummy, theOutputs,
            theModel, theInputs, theInputDays, theWorkspace.mPoolDays, aWorker);
  }

  if (aStop.load()) {
    // The update raises the stop error itself; should the request be gone
    // by now, the run ends all the same.
    NORV_ERROR_MANAGER::setProgressBar(NORV_ERROR_MANAGER::getLastProgress(), nullptr, true, true);
    BelquinCore::call_exit_program_str(ORV_ERR_STOP_REQUESTED, kSourceFile, "NORV_KALVO::Kalvo::fitRows", __LINE__,
                                       nullptr);
  }
  for (const FitWorkspace::Worker& aWorker : theWorkspace.mWorkers) {
    if (!aWorker.mFailed) continue;
    BelquinCore::call_exit_program_str(ORV_ERR_MEMORY, kSourceFile, "NORV_KALVO::Kalvo::fitRows", __LINE__,
                                       "the per-pixel fit failed: memory exhausted");
  }
}

}  // namespace NORV_KALVO
