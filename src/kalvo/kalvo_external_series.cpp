// The external measurement series of the phenomenological models: a CSV
// table of dated values, or a meta file listing geocoded rasters, one per
// date (see kalvo.h).
#include "kalvo/kalvo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "raster/orv_envi_meta.h"
#include "raster/orv_interpol_geocoded_image_list.h"
#include "raster/orv_raster_time_man_utility.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"

namespace NORV_KALVO {

namespace {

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
  fdfRaiseTraced(ORV_ERR_INPUT_LINE, "NORV_KALVO::Kalvo::initExternalMeassuerments",
                 "Error reading external series " + aMessage, aMessage);
}

}  // namespace

CsvSeries readCsvSeries(const std::string& thePath) {
  // A regular file only, opened without waiting on the path (a FIFO is
  // refused like a missing file).
  std::vector<std::string> aLines;
  if (fdfIsNoFileName(thePath) || !fdfReadWholeLines(thePath, aLines)) {
    fdfRaiseTraced(ORV_ERR_FILE_NOT_READABLE, "NORV_KALVO::Kalvo::initExternalMeassuerments",
                   "Error opening external series: " + thePath, thePath);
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
        fdfRaiseTraced(ORV_ERR_RASTER_READ, kFunction, "Error reading metafile: " + aPath, aPath);
      }
      std::vector<CTimeInfo> aDates = NORV_TIME_MAN::getOrderedFileByDate(aRasters);
      checkRasterFileSizes(aRasters, kFunction);
      auto aPool = std::make_shared<CGeocodedImagePool>();
      if (aPool->initInFilesList(aRasters, static_cast<int>(aRasters.size()), theReferenceRaster) <= 0) {
        fdfRaiseTraced(ORV_ERR_RASTER_READ, kFunction, "Error initializing external raster data ", aPath);
      }
      mExternalPools[mi] = std::move(aPool);
      mExternalPoolDates[mi] = std::move(aDates);
      if (mExternalRasterFiles.size() < mModels.size()) mExternalRasterFiles.resize(mModels.size());
      mExternalRasterFiles[mi] = std::move(aRasters);
    }
  }
  return true;
}

}  // namespace NORV_KALVO
