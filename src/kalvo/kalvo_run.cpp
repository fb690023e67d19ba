// The modelling run of the module object: inputs in date order, the block
// layout, the output rasters and their meta lists, and the loop over blocks,
// models and lines (see kalvo.h).
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <utility>

#include "kalvo/kalvo.h"
#include "params/orv_description_section.h"
#include "raster/orv_core_raster_file.h"
#include "raster/orv_generic_geo_utility.h"
#include "raster/orv_interpol_geocoded_image_list.h"
#include "raster/orv_raster_codes.h"
#include "raster/orv_envi_meta.h"
#include "raster/orv_envi_util.h"
#include "raster/orv_raster_time_man_utility.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"

namespace NORV_KALVO {

namespace {

constexpr const char* kSourceFile = "Kalvo";

// Lines, pixels and no-data value of a raster header.
struct Geometry {
  int mLines = 0;
  int mPixels = 0;
  double mNull = 0.0;
};

Geometry flocal_geometry(const CSectionDataGroup& theHeader) {
  Geometry aGeometry;
  aGeometry.mLines = theHeader["RasterInfo.NrOfLinesPerImage"].getInteger();
  aGeometry.mPixels = theHeader["RasterInfo.NrOfPixelsPerLine"].getInteger();
  aGeometry.mNull = theHeader["RasterInfo.NullCellValue"].getDouble();
  return aGeometry;
}

bool flocal_sameNull(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// A copy of theSource whose cells are FLOAT (results are never truncated to
// the cell type of an integer input), with theDataUnits when given.
std::unique_ptr<CSectionDataGroup> flocal_outputHeader(const CSectionDataGroup& theSource, const char* theDataUnits) {
  auto aHeader = newRasterHeaderGroup();
  if (!aHeader->copyValues(theSource))
    BelquinCore::call_exit_program_str(ORV_ERR_SECTION_DEFINITION, kSourceFile,
                                       "CSectionDataGroup::operator =", __LINE__, nullptr);
  (*aHeader)["RasterInfo.CellType"].setString(0, 0, fdfCellTypeName(ORV_CELL_FLOAT));
  if (theDataUnits != nullptr && aHeader->findField("RasterInfo.DataUnits") != nullptr)
    (*aHeader)["RasterInfo.DataUnits"].setString(0, 0, theDataUnits);
  return aHeader;
}

// The output names of one model: R_n/n.
std::string flocal_modelBase(const std::string& theOutRoot, const std::string& theName) {
  return theOutRoot + "_" + theName + "/" + theName;
}

// Creates an empty raster of theHeader's geometry at thePath (an existing
// file is emptied, so no byte of an earlier run survives).
void flocal_createRaster(const std::string& thePath, const CSectionDataGroup& theHeader) {
  CCoreRasterFile aFile;
  if (!aFile.open_write(thePath, &theHeader))
    BelquinCore::call_exit_program_str(ORV_ERR_HEADER_READ, kSourceFile, "NORV_KALVO::Kalvo::initOutFiles", __LINE__,
                                       thePath.c_str());
  aFile.close();
}

}  // namespace

bool Kalvo::initInMultiFiles(std::vector<std::string> thePaths, HeaderList& theHeaders) {
  for (const std::string& aPath : thePaths) {
    auto aHeader = newRasterHeaderGroup();
    if (!aHeader->read(aPath, false))
      BelquinCore::call_exit_program_str(ORV_ERR_HEADER_READ, kSourceFile, "NORV_KALVO::Kalvo::initInMultiFiles",
                                         __LINE__, aPath.c_str());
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
    fdfTraceLine(ORV_TRACE_ACTIVE, "ERROR: Check Time Period Parameters: " + aMessage);
    BelquinCore::call_exit_program_str(ORV_ERR_COMMAND_PARAMETER, kSourceFile, "NORV_KALVO::Kalvo::initInFiles",
                                       __LINE__, aMessage.c_str());
  }
  const int aStartDay = dayNumberOrInvalid(aStart);
  const int aEndDay = dayNumberOrInvalid(aEnd);
  if (aEndDay < aStartDay || (aEndDay == aStartDay && aEnd.mSeconds < aStart.mSeconds - 1e-9)) {
    fdfTraceLine(ORV_TRACE_ACTIVE, "ERROR: Check Time Period Parameters: End date (" + mSettings.final_date_interval +
                         ") prior to start date(" + mSettings.initial_date_interval + ")");
    BelquinCore::call_exit_program_str(ORV_ERR_COMMAND_PARAMETER, kSourceFile, "NORV_KALVO::Kalvo::initInFiles",
                                       __LINE__, "");
  }

  std::vector<CTimeInfo> aOrdered = NORV_TIME_MAN::getOrderedFileByDate(theInputs);
  std::vector<std::string> aSelected;
  for (std::size_t i = 0; i < theInputs.size(); ++i) {
    const CTimeInfo& aDate = aOrdered[i];
    // A fit needs real dates: an acquisition time that does not parse is an error.
    if (!aDate.mValid)
      BelquinCore::call_exit_program_str(ORV_ERR_FIELD_NOT_FOUND, kSourceFile, "NORV_KALVO::Kalvo::initInFiles",
                                         __LINE__, ("ACQUISITION TIME cannot be read: " + theInputs[i]).c_str());
    if (mSettings.analyse_subset && !isInsideDateWindow(aDate, aStart, aEnd)) continue;
    auto aHeader = newRasterHeaderGroup();
    if (!aHeader->read(theInputs[i], false))
      BelquinCore::call_exit_program_str(ORV_ERR_HEADER_READ, kSourceFile, "NORV_KALVO::Kalvo::initInFiles", __LINE__,
                                         theInputs[i].c_str());
    theHeaders.push_back(std::move(aHeader));
    theDates.push_back(aDate);
    aSelected.push_back(theInputs[i]);
  }
  theInputs = std::move(aSelected);
  return true;
}

bool Kalvo::initOutFiles(const std::string& theOutRoot, InverseKalvoModelling& theModel,
                         const std::vector<std::string>& theBaseNames, const HeaderList& theHeaders) {
  static const char* const kUnits[] = {"POLY TERM 0", "POLY TERM 1", "POLY TERM 2", "POLY TERM 3", "POLY TERM 4"};
  const std::string aBase = flocal_modelBase(theOutRoot, theModel.getName());
  std::vector<std::pair<std::string, std::string>> aOutputs = {
      {aBase + "_rms", "RMSE mm"}, {aBase + "_daic", "AKAIKE INFORMATION CRITERION"}, {aBase + "_l1", "L1 NORM"}};
  const int aParams = theModel.getNParams();
  for (int j = 0; j < aParams; ++j)
    aOutputs.emplace_back(aBase + "_a" + std::to_string(j), j < 5 ? kUnits[j] : fdfFormat("POLY TERM %d", j));

  std::vector<std::string> aMetaList;
  for (const auto& [aPath, aUnits] : aOutputs) {
    aMetaList.push_back(aPath);
    auto aHeader = flocal_outputHeader(*theHeaders[0], aUnits.c_str());
    if (!NORV_UTILITY::writeRasterHeader(*aHeader, aPath))
      BelquinCore::call_exit_program_str(ORV_ERR_HEADER_READ, kSourceFile, "NORV_KALVO::Kalvo::initOutFiles", __LINE__,
                                         aPath.c_str());
    flocal_createRaster(aPath, *aHeader);
  }
  if (mSettings.generate_fitted_ts) {
    for (std::size_t i = 0; i < theBaseNames.size(); ++i) {
      const std::string aPath = aBase + "_" + theBaseNames[i];
      NORV_UTILITY::CFileInfo aInfo;
      aInfo.init(aPath, false, true);
      aMetaList.push_back(aPath);
      auto aHeader = flocal_outputHeader(*theHeaders[i], nullptr);
      if (!NORV_UTILITY::writeRasterHeader(*aHeader, aPath))
        BelquinCore::call_exit_program_str(ORV_ERR_HEADER_READ, kSourceFile, "NORV_KALVO::Kalvo::initOutFiles",
                                           __LINE__, aPath.c_str());
      flocal_createRaster(aPath, *aHeader);
    }
  }
  NORV_UTILITY::generate_meta_file(aBase, aMetaList);
  const std::string aMeta = aBase + "_meta";
  fdfTraceLine(ORV_TRACE_ACTIVE, "[ORV_LOG] Generated metafile :" + aMeta);
  forv_addFileToList(aMeta);
  return true;
}

bool Kalvo::readMultiFile(const std::vector<std::string>& thePaths, const HeaderList& theHeaders, int theBlock,
                          const std::vector<FloatMatrix2D>& theMatrices) {
  const int aFirst = theBlock * mLinesPerBlock;
  const int aEnd = std::min(aFirst + mLinesPerBlock, mNrOfLinesPerImage);
  for (std::size_t i = 0; i < thePaths.size(); ++i) {
    CCoreRasterFile aFile;
    if (!aFile.open_read(thePaths[i], theHeaders[i].get()))
      BelquinCore::call_exit_program_str(ORV_ERR_RASTER_WRITE, kSourceFile, "NORV_KALVO::Kalvo::readMultiFile",
                                         __LINE__, thePaths[i].c_str());
    for (int j = aFirst; j < aEnd; ++j) aFile.read_real(theMatrices[i][j - aFirst], j, 0, -1, true);
    aFile.close();
  }
  return true;
}

bool Kalvo::writeChunk(const std::string& thePath, const CSectionDataGroup& theHeader, int theBlock,
                       FloatMatrix2D theMatrix) {
  const int aFirst = theBlock * mLinesPerBlock;
  const int aEnd = std::min(aFirst + mLinesPerBlock, mNrOfLinesPerImage);
  CCoreRasterFile aFile;
  if (!aFile.open_read_write(thePath, &theHeader))
    BelquinCore::call_exit_program_str(ORV_ERR_RASTER_WRITE, kSourceFile, "NORV_KALVO::Kalvo::writeChunk", __LINE__,
                                       thePath.c_str());
  for (int j = aFirst; j < aEnd; ++j) aFile.write_real(theMatrix[j - aFirst], j);
  aFile.close();
  return true;
}

bool Kalvo::writeChunkVector(const std::vector<std::string>& thePaths,
                             const std::vector<const CSectionDataGroup*>& theHeaders, int theBlock,
                             const std::vector<FloatMatrix2D>& theMatrices) {
  for (std::size_t i = 0; i < thePaths.size(); ++i) writeChunk(thePaths[i], *theHeaders[i], theBlock, theMatrices[i]);
  return true;
}

bool Kalvo::run(std::vector<std::string> theInputs, std::vector<std::string> theExternalFiles, std::string theOutRoot,
                std::uint64_t theMemoryBudget) {
  const char* const kRun = "NORV_KALVO::Kalvo::run";
  // 1. Geometry of the first input.
  auto aFirstHeader = newRasterHeaderGroup();
  if (theInputs.empty() || !aFirstHeader->read(theInputs[0], false)) {
    fdfTraceLine(ORV_TRACE_ACTIVE, "Error opening deformation files sml ");
    BelquinCore::call_exit_program_str(ORV_ERR_RASTER_READ, kSourceFile, kRun, __LINE__, " ");
  }
  const Geometry aGeometry = flocal_geometry(*aFirstHeader);
  mNrOfPixelsPerLine = aGeometry.mPixels;
  mNrOfLinesPerImage = aGeometry.mLines;
  mNullCellValue = static_cast<float>(aGeometry.mNull);
  if (theMemoryBudget == 0)
    BelquinCore::call_exit_program_str(ORV_ERR_COMMAND_PARAMETER, kSourceFile, kRun, __LINE__,
                                       "GENERAL_PARAMETERS_CMD.available_memory_size_gb must be above 0");

  // 2. Inputs of the date window, in date order.
  HeaderList aHeaders;
  std::vector<CTimeInfo> aDates;
  initInFiles(theInputs, aHeaders, aDates);
  mNrOfDates = static_cast<int>(theInputs.size());
  if (mNrOfDates < 2) {
    fdfTraceLine(ORV_TRACE_ACTIVE, "Not enough data in the date window ");
    BelquinCore::call_exit_program_str(ORV_ERR_TOO_FEW_INPUTS, kSourceFile, kRun, __LINE__,
                                       "fewer than 2 inputs inside the date window");
  }
  // Every input must share the geometry the block matrices are made for.
  for (std::size_t i = 0; i < theInputs.size(); ++i) {
    const Geometry g = flocal_geometry(*aHeaders[i]);
    if (g.mLines != aGeometry.mLines || g.mPixels != aGeometry.mPixels || !flocal_sameNull(g.mNull, aGeometry.mNull))
      BelquinCore::call_exit_program_str(
          ORV_ERR_FILE_OPEN, kSourceFile, kRun, __LINE__,
          ("lines, pixels or no-data value differ from the first input: " + theInputs[i]).c_str());
  }

  // 3. External series.
  initExternalMeassuerments(theExternalFiles, theInputs[0]);

  // 4. Input base names; with fitted series each names one output.
  std::vector<std::string> aBaseNames;
  for (const std::string& aPath : theInputs) aBaseNames.push_back(fileBaseName(aPath));
  if (mSettings.generate_fitted_ts) {
    std::map<std::string, std::string> aSeen;
    for (std::size_t i = 0; i < theInputs.size(); ++i) {
      const auto [aIt, aNew] = aSeen.emplace(aBaseNames[i], theInputs[i]);
      if (!aNew)
        BelquinCore::call_exit_program_str(
            ORV_ERR_COMMAND_PARAMETER, kSourceFile, kRun, __LINE__,
            ("two inputs with the same name would share one fitted-series raster: " + aIt->second + " and " +
             theInputs[i])
                .c_str());
    }
  }

  // 5. Phenomenological models take the names of their external files.
  const int M = static_cast<int>(mModels.size());
  for (int m = 0; m < M; ++m) {
    if (!mUsesExternalSeries[static_cast<std::size_t>(m)]) continue;
    const int x = mNrOfExternalFiles - M + m;
    if (x < 0 || x >= static_cast<int>(theExternalFiles.size())) continue;
    mModels[static_cast<std::size_t>(m)]->setName(externalModelName(theExternalFiles[static_cast<std::size_t>(x)]));
  }

  // 6. Outputs, with their headers and meta lists, before any block.
  for (auto& aModel : mModels) initOutFiles(theOutRoot, *aModel, aBaseNames, aHeaders);
  auto aOutHeader = flocal_outputHeader(*aHeaders[0], nullptr);
  HeaderList aSeriesHeaders;
  std::vector<const CSectionDataGroup*> aSeriesHeaderPtrs;
  if (mSettings.generate_fitted_ts)
    for (const auto& aHeader : aHeaders) {
      aSeriesHeaders.push_back(flocal_outputHeader(*aHeader, nullptr));
      aSeriesHeaderPtrs.push_back(aSeriesHeaders.back().get());
    }

  // 7. Block layout: the input stack as floats within the budget.
  const BlockLayout aLayout = computeBlockLayout(mNrOfLinesPerImage, mNrOfDates, mNrOfPixelsPerLine, theMemoryBudget);
  mNrOfBlocks = aLayout.mNrOfBlocks;
  mLinesPerBlock = aLayout.mLinesPerBlock;

  // 8. Input matrices, reused by every block.
  MatrixSet aInputSet;
  for (int i = 0; i < mNrOfDates; ++i) aInputSet.add(mLinesPerBlock, mNrOfPixelsPerLine);
  const std::vector<FloatMatrix2D>& aInputs = aInputSet.mMatrices;
  const std::vector<int> aInputDays = toDayNumbers(aDates);
  const int aThreads = omp_get_max_threads();

  // 9. Blocks.
  for (int b = 0; b < mNrOfBlocks; ++b) {
    const int aRows = std::min(mLinesPerBlock, mNrOfLinesPerImage - b * mLinesPerBlock);
    readMultiFile(theInputs, aHeaders, b, aInputs);
    MatrixSet aBlockSet;
    FloatMatrix2D aL1 = aBlockSet.add(mLinesPerBlock, mNrOfPixelsPerLine);
    computeL1Norm(aInputs, std::max(aRows, 0), mNrOfPixelsPerLine, mNullCellValue, aL1);
    for (int m = 0; m < M; ++m) {
      const auto mi = static_cast<std::size_t>(m);
      InverseKalvoModelling& aModel = *mModels[mi];
      const std::string aMessage = fdfFormat("Processing Model %d of %d", m + 1, M);
      NORV_ERROR_MANAGER::setProgressBar(0, aMessage.c_str(), true, true);
      MatrixSet aModelSet;
      ModelMatrices aOut;
      aOut.mRms = aModelSet.add(mLinesPerBlock, mNrOfPixelsPerLine);
      aOut.mCriterion = aModelSet.add(mLinesPerBlock, mNrOfPixelsPerLine);
      const int P = aModel.getNParams();
      for (int j = 0; j < P; ++j) aOut.mParameters.push_back(aModelSet.add(mLinesPerBlock, mNrOfPixelsPerLine));
      if (mSettings.generate_fitted_ts)
        for (int i = 0; i < mNrOfDates; ++i) aOut.mSeries.push_back(aModelSet.add(mLinesPerBlock, mNrOfPixelsPerLine));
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
        aPool.fillMatrices(aPoolImages, b * mLinesPerBlock, mLinesPerBlock, mNrOfPixelsPerLine);
      }
      FitWorkspace aWorkspace(*this, m, aThreads);
      // Rows past the last image line (last block) hold no data and are never written.
      fitRows(m, std::max(aRows, 0), aPoolImages, aPoolDummy, aOut, aInputs, aInputDays, aWorkspace, true);
      const std::string aBase = flocal_modelBase(theOutRoot, aModel.getName());
      if (mSettings.generate_fitted_ts) {
        std::vector<std::string> aSeriesPaths;
        for (const std::string& aName : aBaseNames) aSeriesPaths.push_back(aBase + "_" + aName);
        writeChunkVector(aSeriesPaths, aSeriesHeaderPtrs, b, aOut.mSeries);
      }
      writeChunk(aBase + "_rms", *aOutHeader, b, aOut.mRms);
      writeChunk(aBase + "_daic", *aOutHeader, b, aOut.mCriterion);
      writeChunk(aBase + "_l1", *aOutHeader, b, aL1);
      for (int j = 0; j < P; ++j)
        writeChunk(aBase + "_a" + std::to_string(j), *aOutHeader, b, aOut.mParameters[static_cast<std::size_t>(j)]);
    }
  }
  freeExternalPools();
  return true;
}

}  // namespace NORV_KALVO
