// The modelling run of the module object: inputs in date order, the block
// reads, and the loop over blocks and models (see kalvo.h). The output
// rasters are made and written in kalvo_outputs.cpp, the per-pixel fit runs
// in kalvo_pixel_fit.cpp.
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "kalvo/kalvo.h"
#include "params/orv_description_section.h"
#include "raster/orv_core_raster_file.h"
#include "raster/orv_generic_geo_utility.h"
#include "raster/orv_interpol_geocoded_image_list.h"
#include "raster/orv_raster_codes.h"
#include "raster/orv_raster_header_sections.h"
#include "raster/orv_envi_meta.h"
#include "raster/orv_envi_util.h"
#include "raster/orv_raster_time_man_utility.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"

namespace NORV_KALVO {

namespace {

constexpr const char* kRunFunction = "NORV_KALVO::Kalvo::run";

}  // namespace

void fillMatrices(const std::vector<FloatMatrix2D>& theMatrices, int theRows, int theColumns, float theValue) {
  const long aMatrices = static_cast<long>(theMatrices.size());
  const long aItems = aMatrices * std::max(theRows, 0);
#pragma omp parallel for schedule(static)
  for (long i = 0; i < aItems; ++i) {
    float* aRow = theMatrices[static_cast<std::size_t>(i / theRows)][i % theRows];
    std::fill(aRow, aRow + std::max(theColumns, 0), theValue);
  }
}

bool Kalvo::initInMultiFiles(std::vector<std::string> thePaths, HeaderList& theHeaders) {
  for (const std::string& aPath : thePaths) {
    auto aHeader = newRasterHeaderGroup();
    if (!aHeader->read(aPath, false)) fdfRaise(ORV_ERR_HEADER_READ, "NORV_KALVO::Kalvo::initInMultiFiles", aPath);
    theHeaders.push_back(std::move(aHeader));
  }
  return true;
}

bool Kalvo::initInFiles(std::vector<std::string>& theInputs, HeaderList& theHeaders, std::vector<CTimeInfo>& theDates) {
  CTimeInfo aStart, aEnd;
  const bool aStartOk = NORV_TIME_MAN::parseHeaderDate(aStart, mSettings.initial_date_interval);
  const bool aEndOk = NORV_TIME_MAN::parseHeaderDate(aEnd, mSettings.final_date_interval);
  if (mSettings.analyse_subset && (!aStartOk || !aEndOk)) {
    const std::string& aText = aStartOk ? mSettings.final_date_interval : mSettings.initial_date_interval;
    const std::string aMessage = "not a date (DD-MON-YYYY): " + aText;
    fdfRaiseTraced(ORV_ERR_COMMAND_PARAMETER, "NORV_KALVO::Kalvo::initInFiles",
                   "ERROR: Check Time Period Parameters: " + aMessage, aMessage);
  }
  if (NORV_TIME_MAN::compareTimes(aEnd, aStart) < 0) {
    fdfRaiseTraced(ORV_ERR_COMMAND_PARAMETER, "NORV_KALVO::Kalvo::initInFiles",
                   "ERROR: Check Time Period Parameters: End date (" + mSettings.final_date_interval +
                       ") prior to start date(" + mSettings.initial_date_interval + ")",
                   "");
  }

  std::vector<CTimeInfo> aOrdered = NORV_TIME_MAN::getOrderedFileByDate(theInputs);
  std::vector<std::string> aSelected;
  for (std::size_t i = 0; i < theInputs.size(); ++i) {
    const CTimeInfo& aDate = aOrdered[i];
    // A fit needs real dates: an acquisition time that does not parse is an error.
    if (!aDate.mValid)
      fdfRaise(ORV_ERR_FIELD_NOT_FOUND, "NORV_KALVO::Kalvo::initInFiles",
               ("ACQUISITION TIME cannot be read: " + theInputs[i]));
    if (mSettings.analyse_subset && !isInsideDateWindow(aDate, aStart, aEnd)) continue;
    auto aHeader = newRasterHeaderGroup();
    if (!aHeader->read(theInputs[i], false))
      fdfRaise(ORV_ERR_HEADER_READ, "NORV_KALVO::Kalvo::initInFiles", theInputs[i]);
    theHeaders.push_back(std::move(aHeader));
    theDates.push_back(aDate);
    aSelected.push_back(theInputs[i]);
  }
  theInputs = std::move(aSelected);
  return true;
}

bool Kalvo::readMultiFile(const std::vector<std::string>& thePaths, const HeaderList& theHeaders, int theBlock,
                          const std::vector<FloatMatrix2D>& theMatrices) {
  const BlockLines aLines = blockLines(theBlock, mLinesPerBlock, mNrOfLinesPerImage);
  const int aFirst = aLines.mFirst;
  const int aEnd = aFirst + aLines.mCount;
  const int aFiles = static_cast<int>(thePaths.size());
  // The files are read in groups, each file by one thread (a raster file
  // object is not shared between threads). The main thread opens every file
  // of a group and reads the block's last line of it first, so a missing or
  // short file is reported from the main thread, for the first such file in
  // list order, exactly as a file-by-file read reports it; the workers then
  // read the other lines, which lie before that one. A group holds at most
  // kOpenGroupFiles open files.
  for (int aGroup = 0; aGroup < aFiles; aGroup += kOpenGroupFiles) {
    const int aCount = std::min(kOpenGroupFiles, aFiles - aGroup);
    std::unique_ptr<CCoreRasterFile[]> aOpen(new CCoreRasterFile[static_cast<std::size_t>(aCount)]);
    for (int k = 0; k < aCount; ++k) {
      const auto i = static_cast<std::size_t>(aGroup + k);
      CCoreRasterFile& aFile = aOpen[static_cast<std::size_t>(k)];
      if (!aFile.open_read(thePaths[i], theHeaders[i].get()))
        fdfRaise(ORV_ERR_RASTER_OPEN, "NORV_KALVO::Kalvo::readMultiFile", thePaths[i]);
      if (aEnd > aFirst) aFile.read_real(theMatrices[i][aEnd - 1 - aFirst], aEnd - 1, 0, -1, true);
    }
    // A read that fails in a worker (an I/O error) is held back and raised
    // here, for the first such file in list order.
    std::vector<std::optional<SDeferredRaise>> aFailures(static_cast<std::size_t>(aCount));
#pragma omp parallel for schedule(dynamic, 1)
    for (int k = 0; k < aCount; ++k) {
      const auto i = static_cast<std::size_t>(aGroup + k);
      CCoreRasterFile& aFile = aOpen[static_cast<std::size_t>(k)];
      aFailures[static_cast<std::size_t>(k)] = fdfRunDeferringRaises([&] {
        for (int j = aFirst; j < aEnd - 1; ++j) aFile.read_real(theMatrices[i][j - aFirst], j, 0, -1, true);
      });
    }
    for (const auto& aFailure : aFailures)
      if (aFailure) aFailure->raise();
    for (int k = 0; k < aCount; ++k) aOpen[static_cast<std::size_t>(k)].close();
  }
  return true;
}

// What the steps of a run hand on to each other.
struct Kalvo::RunState {
  std::vector<std::string> mGivenInputs;  // every input handed to the run
  std::vector<std::string> mInputs;  // the inputs of the date window, in date order
  HeaderList mHeaders;               // the inputs' headers
  std::vector<CTimeInfo> mDates;     // their acquisition dates
  std::vector<std::string> mBaseNames;
  std::string mOutRoot;
  std::unique_ptr<CSectionDataGroup> mOutHeader;  // header of the per-model rasters
  HeaderList mSeriesHeaders;                      // headers of the fitted-series rasters
  std::vector<const CSectionDataGroup*> mSeriesHeaderPtrs;
  MatrixSet mInputSet;  // the block's input matrices, reused by every block
  // The result matrices, made once for the model with the most parameters
  // and reused by every model and block: the L1 norm, then the RMSE, the
  // criterion, the parameters and the fitted series.
  MatrixSet mOutputSet;
  FloatMatrix2D mL1 = nullptr;
  ModelMatrices mOutputs;
  std::vector<int> mInputDays;
  int mThreads = 1;
};

void Kalvo::readRunGeometry(RunState& theRun, std::uint64_t theMemoryBudget) {
  auto aFirstHeader = newRasterHeaderGroup();
  if (theRun.mInputs.empty() || !aFirstHeader->read(theRun.mInputs[0], false)) {
    fdfRaiseTraced(ORV_ERR_RASTER_READ, kRunFunction, "Error opening deformation files sml ", " ");
  }
  const SRasterGeometry aGeometry = fdfRasterGeometry(*aFirstHeader, true);
  mNrOfPixelsPerLine = aGeometry.mPixels;
  mNrOfLinesPerImage = aGeometry.mLines;
  mNullCellValue = fdfNullAsCellValue(aGeometry.mNull);
  if (theMemoryBudget == 0)
    fdfRaise(ORV_ERR_COMMAND_PARAMETER, kRunFunction,
             "GENERAL_PARAMETERS_CMD.available_memory_size_gb must be above 0");
}

void Kalvo::selectRunInputs(RunState& theRun) {
  initInFiles(theRun.mInputs, theRun.mHeaders, theRun.mDates);
  mNrOfDates = static_cast<int>(theRun.mInputs.size());
  if (mNrOfDates < 2) {
    fdfRaiseTraced(ORV_ERR_TOO_FEW_INPUTS, kRunFunction, "Not enough data in the date window ",
                   "fewer than 2 inputs inside the date window");
  }
  // Every input must share the geometry the block matrices are made for.
  for (std::size_t i = 0; i < theRun.mInputs.size(); ++i) {
    const SRasterGeometry g = fdfRasterGeometry(*theRun.mHeaders[i], true);
    if (g.mLines != mNrOfLinesPerImage || g.mPixels != mNrOfPixelsPerLine ||
        !isSameNullValue(g.mNull, mNullCellValue))
      fdfRaise(ORV_ERR_FILE_OPEN, kRunFunction,
               ("lines, pixels or no-data value differ from the first input: " + theRun.mInputs[i]));
  }
}

void Kalvo::setRunNames(RunState& theRun, const std::vector<std::string>& theExternalFiles) {
  // Input base names; with fitted series each names one output.
  for (const std::string& aPath : theRun.mInputs) theRun.mBaseNames.push_back(fdfNameFromPath(aPath));
  if (mSettings.generate_fitted_ts) {
    std::map<std::string, std::string> aSeen;
    for (std::size_t i = 0; i < theRun.mInputs.size(); ++i) {
      const auto [aIt, aNew] = aSeen.emplace(theRun.mBaseNames[i], theRun.mInputs[i]);
      if (!aNew)
        fdfRaise(ORV_ERR_COMMAND_PARAMETER, kRunFunction,
                 ("two inputs with the same name would share one fitted-series raster: " + aIt->second + " and " +
                  theRun.mInputs[i]));
    }
  }
  // Phenomenological models take the names of their external files.
  const int M = static_cast<int>(mModels.size());
  for (int m = 0; m < M; ++m) {
    if (!mUsesExternalSeries[static_cast<std::size_t>(m)]) continue;
    const int x = mNrOfExternalFiles - M + m;
    if (x < 0 || x >= static_cast<int>(theExternalFiles.size())) continue;
    mModels[static_cast<std::size_t>(m)]->setName(
        fdfNameFromPath(theExternalFiles[static_cast<std::size_t>(x)], false, kModelFileSuffix));
  }
}

void Kalvo::checkRunOutputs(const RunState& theRun, const std::vector<std::string>& theExternalFiles) const {
  std::vector<std::string> aInputs, aOutputs;
  auto add = [](std::vector<std::string>& theList, const std::vector<std::string>& theFiles) {
    theList.insert(theList.end(), theFiles.begin(), theFiles.end());
  };
  // What the run reads: every input given (also those outside the date
  // window), the input meta file and the external series with their rasters.
  for (const std::string& aPath : theRun.mGivenInputs) add(aInputs, inputRasterFiles(aPath));
  if (!fdfIsNoFileName(mSettings.input_meta_file)) add(aInputs, metaFileFiles(mSettings.input_meta_file));
  for (const std::string& aPath : theExternalFiles) add(aInputs, metaFileFiles(aPath));
  for (const std::vector<std::string>& aRasters : mExternalRasterFiles)
    for (const std::string& aPath : aRasters) add(aInputs, inputRasterFiles(aPath));
  // What initOutFiles writes, model by model.
  const std::vector<std::string> aSeriesNames =
      mSettings.generate_fitted_ts ? theRun.mBaseNames : std::vector<std::string>{};
  for (const auto& aModel : mModels) {
    for (const ModelOutputRaster& aOutput :
         modelOutputs(theRun.mOutRoot, aModel->getName(), aModel->getNParams(), aSeriesNames))
      add(aOutputs, outputRasterFiles(aOutput.mPath));
    add(aOutputs, metaFileFiles(NORV_UTILITY::getMetaFileName(modelOutputBase(theRun.mOutRoot, aModel->getName()))));
  }
  checkOutputsAreNotInputs(aOutputs, aInputs, kRunFunction);
  checkOutputsAreDistinct(aOutputs, kRunFunction);
}

void Kalvo::initRunOutputs(RunState& theRun) {
  for (auto& aModel : mModels) initOutFiles(theRun.mOutRoot, *aModel, theRun.mBaseNames, theRun.mHeaders);
  theRun.mOutHeader = floatOutputHeader(*theRun.mHeaders[0], nullptr);
  if (mSettings.generate_fitted_ts)
    for (const auto& aHeader : theRun.mHeaders) {
      theRun.mSeriesHeaders.push_back(floatOutputHeader(*aHeader, nullptr));
      theRun.mSeriesHeaderPtrs.push_back(theRun.mSeriesHeaders.back().get());
    }
}

void Kalvo::runBlock(RunState& theRun, int theBlock) {
  const int aRows = blockLines(theBlock, mLinesPerBlock, mNrOfLinesPerImage).mCount;
  const std::vector<FloatMatrix2D>& aInputs = theRun.mInputSet.mMatrices;
  readMultiFile(theRun.mInputs, theRun.mHeaders, theBlock, aInputs);
  computeL1Norm(aInputs, aRows, mNrOfPixelsPerLine, mNullCellValue, theRun.mL1);
  const int M = static_cast<int>(mModels.size());
  for (int m = 0; m < M; ++m) {
    const std::string aMessage = fdfFormat("Processing Model %d of %d", m + 1, M);
    NORV_ERROR_MANAGER::setProgressBar(0, aMessage.c_str(), true, true);
    runModelBlock(theRun, theBlock, aRows, m, theRun.mL1);
  }
}

void Kalvo::runModelBlock(RunState& theRun, int theBlock, int theRows, int theModel, FloatMatrix2D theL1) {
  const auto mi = static_cast<std::size_t>(theModel);
  InverseKalvoModelling& aModel = *mModels[mi];
  // This model's share of the run's result matrices.
  const int P = aModel.getNParams();
  ModelMatrices aOut;
  aOut.mRms = theRun.mOutputs.mRms;
  aOut.mCriterion = theRun.mOutputs.mCriterion;
  aOut.mParameters.assign(theRun.mOutputs.mParameters.begin(), theRun.mOutputs.mParameters.begin() + P);
  aOut.mSeries = theRun.mOutputs.mSeries;
  // Raster-list series: every pool image sampled on the block's rows
  // (rows past the last image line sample as the pool's no-data value).
  MatrixSet aPoolSet;
  std::vector<FloatMatrix2D> aPoolImages;
  float aPoolDummy = 0.0f;
  if (mUsesExternalSeries[mi] && !mExternalSeriesIsCsv[mi] && mExternalPools[mi]) {
    CGeocodedImagePool& aPool = *mExternalPools[mi];
    aPoolDummy = static_cast<float>(aPool.getCommonDummy());
    for (int k = 0; k < aPool.getNrOfImages(); ++k)
      aPoolImages.push_back(aPoolSet.add(mLinesPerBlock, mNrOfPixelsPerLine));
    aPool.fillMatrices(aPoolImages, blockLines(theBlock, mLinesPerBlock, mNrOfLinesPerImage).mFirst, mLinesPerBlock,
                       mNrOfPixelsPerLine);
  }
  FitWorkspace aWorkspace(*this, theModel, theRun.mThreads);
  // Rows past the last image line (last block) hold no data and are never written.
  fitRows(theModel, theRows, aPoolImages, aPoolDummy, aOut, theRun.mInputSet.mMatrices, theRun.mInputDays, aWorkspace,
          true);
  // Every output of the model, in the order of its meta list but with the
  // fitted series first, written by one parallel write.
  const std::vector<ModelOutputRaster> aOutputs =
      modelOutputs(theRun.mOutRoot, aModel.getName(), P,
                   mSettings.generate_fitted_ts ? theRun.mBaseNames : std::vector<std::string>{});
  std::vector<std::string> aPaths;
  std::vector<const CSectionDataGroup*> aHeaders;
  std::vector<FloatMatrix2D> aMatrices;
  for (const bool aSeries : {true, false}) {
    for (const ModelOutputRaster& aOutput : aOutputs) {
      if ((aOutput.mKind == ModelOutputRaster::kSeries) != aSeries) continue;
      const auto k = static_cast<std::size_t>(aOutput.mIndex);
      FloatMatrix2D aMatrix = nullptr;
      switch (aOutput.mKind) {
        case ModelOutputRaster::kRms: aMatrix = aOut.mRms; break;
        case ModelOutputRaster::kCriterion: aMatrix = aOut.mCriterion; break;
        case ModelOutputRaster::kL1: aMatrix = theL1; break;
        case ModelOutputRaster::kParameter: aMatrix = aOut.mParameters[k]; break;
        case ModelOutputRaster::kSeries: aMatrix = aOut.mSeries[k]; break;
      }
      aPaths.push_back(aOutput.mPath);
      aHeaders.push_back(aSeries ? theRun.mSeriesHeaderPtrs[k] : theRun.mOutHeader.get());
      aMatrices.push_back(aMatrix);
    }
  }
  writeChunkVector(aPaths, aHeaders, theBlock, aMatrices);
}

void Kalvo::allocateRunOutputs(RunState& theRun) {
  int aParams = 0;
  for (const auto& aModel : mModels) aParams = std::max(aParams, aModel->getNParams());
  MatrixSet& aSet = theRun.mOutputSet;
  theRun.mL1 = aSet.add(mLinesPerBlock, mNrOfPixelsPerLine);
  theRun.mOutputs.mRms = aSet.add(mLinesPerBlock, mNrOfPixelsPerLine);
  theRun.mOutputs.mCriterion = aSet.add(mLinesPerBlock, mNrOfPixelsPerLine);
  for (int j = 0; j < aParams; ++j) theRun.mOutputs.mParameters.push_back(aSet.add(mLinesPerBlock, mNrOfPixelsPerLine));
  if (mSettings.generate_fitted_ts)
    for (int i = 0; i < mNrOfDates; ++i) theRun.mOutputs.mSeries.push_back(aSet.add(mLinesPerBlock, mNrOfPixelsPerLine));
  // Touched once here, on all threads, so the fits never wait for the
  // first touch of a page.
  fillMatrices(aSet.mMatrices, mLinesPerBlock, mNrOfPixelsPerLine, mNullCellValue);
}

bool Kalvo::run(std::vector<std::string> theInputs, std::vector<std::string> theExternalFiles, std::string theOutRoot,
                std::uint64_t theMemoryBudget) {
  RunState aRun;
  aRun.mInputs = std::move(theInputs);
  aRun.mGivenInputs = aRun.mInputs;
  aRun.mOutRoot = std::move(theOutRoot);
  // Geometry of the first input; the inputs of the date window in date
  // order, each holding every line its header claims.
  readRunGeometry(aRun, theMemoryBudget);
  selectRunInputs(aRun);
  checkRasterFileSizes(aRun.mInputs, kRunFunction, &aRun.mHeaders);
  // External series, output names, then, once no output is found to be an
  // input, every output with its headers and meta list before any block.
  initExternalMeassuerments(theExternalFiles, aRun.mInputs[0]);
  setRunNames(aRun, theExternalFiles);
  checkRunOutputs(aRun, theExternalFiles);
  initRunOutputs(aRun);

  // Block layout: the input stack as floats within the budget.
  const BlockLayout aLayout = computeBlockLayout(mNrOfLinesPerImage, mNrOfDates, mNrOfPixelsPerLine, theMemoryBudget);
  mNrOfBlocks = aLayout.mNrOfBlocks;
  mLinesPerBlock = aLayout.mLinesPerBlock;
  for (int i = 0; i < mNrOfDates; ++i) aRun.mInputSet.add(mLinesPerBlock, mNrOfPixelsPerLine);
  allocateRunOutputs(aRun);
  aRun.mInputDays = toDayNumbers(aRun.mDates);
  aRun.mThreads = omp_get_max_threads();

  for (int b = 0; b < mNrOfBlocks; ++b) runBlock(aRun, b);
  freeExternalPools();
  return true;
}

}  // namespace NORV_KALVO
