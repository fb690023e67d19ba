// The output rasters of a modelling run: their headers, their creation and
// the block writes (see kalvo.h).
#include <omp.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "kalvo/kalvo.h"
#include "params/orv_description_section.h"
#include "raster/orv_core_raster_file.h"
#include "raster/orv_generic_geo_utility.h"
#include "raster/orv_raster_codes.h"
#include "raster/orv_envi_meta.h"
#include "raster/orv_envi_util.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"

namespace NORV_KALVO {

// Copies every value of theSource into a new raster header, raising a section-definition error if
// the copy fails, then sets the cell type to float. Units are replaced only when theDataUnits is
// given and the header has a DataUnits field, so passing nullptr keeps the source's units.
std::unique_ptr<CSectionDataGroup> floatOutputHeader(const CSectionDataGroup& theSource, const char* theDataUnits) {
  auto aHeader = newRasterHeaderGroup();
  if (!aHeader->copyValues(theSource)) fdfRaise(ORV_ERR_SECTION_DEFINITION, "CSectionDataGroup::operator =", nullptr);
  (*aHeader)["RasterInfo.CellType"].setString(0, 0, fdfCellTypeName(ORV_CELL_FLOAT));
  if (theDataUnits != nullptr && aHeader->findField("RasterInfo.DataUnits") != nullptr)
    (*aHeader)["RasterInfo.DataUnits"].setString(0, 0, theDataUnits);
  return aHeader;
}

// Gives each model its own folder and a shared name prefix: root "out/run" and name "lin" give
// "out/run_lin/lin".
std::string modelOutputBase(const std::string& theOutRoot, const std::string& theName) {
  return theOutRoot + "_" + theName + "/" + theName;
}

// Deletes any existing file first, so the raster is created from theHeader alone and not reopened
// with old contents. On false the old file is already gone.
bool createRasterAfresh(const std::string& thePath, const CSectionDataGroup* theHeader) {
  fdfDeleteFile(thePath);
  CCoreRasterFile aFile;
  if (!aFile.open_read_write(thePath, theHeader)) return false;
  aFile.close();
  return true;
}

void writeOutputMeta(const std::string& theSeriesName, const std::vector<std::string>& theRasters,
                     const char* theFunction) {
  std::string aUnwritten;
  // Raises only when generation fails and names unwritten rasters; a failure with an empty list
  // passes without an error.
  if (!NORV_UTILITY::generate_meta_file(theSeriesName, theRasters, &aUnwritten) && !aUnwritten.empty())
    fdfRaise(ORV_ERR_OUTPUT_NOT_MADE, theFunction, aUnwritten);
}

// The order is the three fit statistics, then one raster per coefficient, then one per series
// name. For example, 2 parameters and series {"d1"} give _rms, _daic, _l1, _a0, _a1, _d1.
std::vector<ModelOutputRaster> modelOutputs(const std::string& theOutRoot, const std::string& theName, int theParams,
                                      const std::vector<std::string>& theSeriesNames) {
  const std::string aBase = modelOutputBase(theOutRoot, theName);
  std::vector<ModelOutputRaster> aOutputs = {{ModelOutputRaster::kRms, 0, aBase + "_rms"},
                                       {ModelOutputRaster::kCriterion, 0, aBase + "_daic"},
                                       {ModelOutputRaster::kL1, 0, aBase + "_l1"}};
  for (int j = 0; j < theParams; ++j) aOutputs.push_back({ModelOutputRaster::kParameter, j, aBase + "_a" + std::to_string(j)});
  for (std::size_t i = 0; i < theSeriesNames.size(); ++i)
    aOutputs.push_back({ModelOutputRaster::kSeries, static_cast<int>(i), aBase + "_" + theSeriesNames[i]});
  return aOutputs;
}

bool Kalvo::initOutFiles(const std::string& theOutRoot, InverseKalvoModelling& theModel,
                         const std::vector<std::string>& theBaseNames, const HeaderList& theHeaders) {
  // Units for coefficients 0 to 4; higher indices get a formatted label instead.
  static const char* const kUnits[] = {"POLY TERM 0", "POLY TERM 1", "POLY TERM 2", "POLY TERM 3", "POLY TERM 4"};
  const std::string aBase = modelOutputBase(theOutRoot, theModel.getName());
  std::vector<std::string> aMetaList;
  // Series rasters are listed only when fitted series are on; otherwise an empty name list leaves
  // only the statistics and parameters.
  for (const ModelOutputRaster& aOutput : modelOutputs(theOutRoot, theModel.getName(), theModel.getNParams(),
                                                 mSettings.generate_fitted_ts ? theBaseNames
                                                                              : std::vector<std::string>{})) {
    const std::string& aPath = aOutput.mPath;
    std::unique_ptr<CSectionDataGroup> aHeader;
    switch (aOutput.mKind) {
      case ModelOutputRaster::kRms: aHeader = floatOutputHeader(*theHeaders[0], "RMSE mm"); break;
      case ModelOutputRaster::kCriterion: aHeader = floatOutputHeader(*theHeaders[0], "AKAIKE INFORMATION CRITERION"); break;
      case ModelOutputRaster::kL1: aHeader = floatOutputHeader(*theHeaders[0], "L1 NORM"); break;
      case ModelOutputRaster::kParameter: {
        const int j = aOutput.mIndex;
        aHeader = floatOutputHeader(*theHeaders[0], j < 5 ? kUnits[j] : fdfFormat("POLY TERM %d", j).c_str());
        break;
      }
      case ModelOutputRaster::kSeries: {
        // A fitted series keeps the header of its input, units included.
        // Its folder is the model's, made with the first output's description.
        aHeader = floatOutputHeader(*theHeaders[static_cast<std::size_t>(aOutput.mIndex)], nullptr);
        break;
      }
    }
    aMetaList.push_back(aPath);
    // The header is written first, then the raster is created with it; either failure raises
    // output-not-made with the path.
    if (!NORV_UTILITY::writeRasterHeader(*aHeader, aPath))
      fdfRaise(ORV_ERR_OUTPUT_NOT_MADE, "NORV_KALVO::Kalvo::initOutFiles", aPath);
    if (!createRasterAfresh(aPath, aHeader.get()))
      fdfRaise(ORV_ERR_OUTPUT_NOT_MADE, "NORV_KALVO::Kalvo::initOutFiles", aPath);
  }
  writeOutputMeta(aBase, aMetaList, "NORV_KALVO::Kalvo::initOutFiles");
  // The traced and listed metafile name is the model prefix with "_meta" appended.
  const std::string aMeta = aBase + "_meta";
  fdfTraceLine(ORV_TRACE_ACTIVE, "[ORV_LOG] Generated metafile :" + aMeta);
  forv_addFileToList(aMeta);
  return true;
}

bool Kalvo::writeChunk(const std::string& thePath, const CSectionDataGroup& theHeader, int theBlock,
                       FloatMatrix2D theMatrix) {
  // Wraps the single file as one-element lists, so it follows the same open, write and failure
  // rules as a group of one.
  return writeChunkVector({thePath}, {&theHeader}, theBlock, {theMatrix});
}

bool Kalvo::writeChunkVector(const std::vector<std::string>& thePaths,
                             const std::vector<const CSectionDataGroup*>& theHeaders, int theBlock,
                             const std::vector<FloatMatrix2D>& theMatrices) {
  // The block's first line and line count; every matrix supplies aLines.mCount rows written from
  // aLines.mFirst on.
  const BlockLines aLines = blockLines(theBlock, mLinesPerBlock, mNrOfLinesPerImage);
  const int aFiles = static_cast<int>(thePaths.size());
  // The files are written in groups, each file by one thread (a raster file
  // object is not shared between threads). The main thread opens the files
  // of a group in list order and closes them again; the workers write the
  // lines. Every failure, of an open on the main thread or of a write in a
  // worker, is held back and raised after the group, for the first failing
  // file in list order, as a file-by-file write reports it: the files before
  // a file that cannot be opened are written first.
  for (int aGroup = 0; aGroup < aFiles; aGroup += kOpenGroupFiles) {
    // The last group may be smaller: with 10 files and a group size of 4, the groups hold 4, 4 and
    // 2.
    const int aCount = std::min(kOpenGroupFiles, aFiles - aGroup);
    std::unique_ptr<CCoreRasterFile[]> aOpen(new CCoreRasterFile[static_cast<std::size_t>(aCount)]);
    std::vector<std::optional<SDeferredRaise>> aFailures(static_cast<std::size_t>(aCount));
    int aOpened = 0;
    // Stops at the first failed open. aOpened then counts only the files opened before it, so the
    // failing file and those after it in the group are neither written nor closed.
    for (; aOpened < aCount; ++aOpened) {
      const auto i = static_cast<std::size_t>(aGroup + aOpened);
      CCoreRasterFile& aFile = aOpen[static_cast<std::size_t>(aOpened)];
      auto& aFailure = aFailures[static_cast<std::size_t>(aOpened)];
      aFailure = fdfRunDeferringRaises([&] {
        if (!aFile.open_read_write(thePaths[i], theHeaders[i]))
          fdfRaise(ORV_ERR_RASTER_OPEN, "NORV_KALVO::Kalvo::writeChunk", thePaths[i]);
      });
      if (aFailure) break;
    }
#pragma omp parallel for schedule(dynamic, 1)
    // Each iteration touches only its own file and failure slot. The slot of a failed open lies at
    // index aOpened, outside the loop, so its failure is kept.
    for (int k = 0; k < aOpened; ++k) {
      const auto i = static_cast<std::size_t>(aGroup + k);
      CCoreRasterFile& aFile = aOpen[static_cast<std::size_t>(k)];
      aFailures[static_cast<std::size_t>(k)] = fdfRunDeferringRaises([&] {
        for (int r = 0; r < aLines.mCount; ++r) aFile.write_real(theMatrices[i][r], aLines.mFirst + r);
      });
    }
    // Raises the held failure that comes first in list order, which may be the open failure after
    // earlier write failures.
    for (const auto& aFailure : aFailures)
      if (aFailure) aFailure->raise();
    for (int k = 0; k < aOpened; ++k) aOpen[static_cast<std::size_t>(k)].close();
  }
  // Always true; every failure leaves by a raise instead.
  return true;
}

}  // namespace NORV_KALVO
