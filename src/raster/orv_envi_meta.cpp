// ENVI meta files: writer and reader.
#include "raster/orv_envi_meta.h"

#include <cstdio>

#include "params/orv_description_section.h"
#include "raster/orv_envi_util.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "raster/orv_raster_header_sections.h"

namespace {

// The folder of a path, with its trailing '/'; empty for a bare name.
std::string flocal_directory(const std::string& thePath) {
  // rfind takes the last '/', so "a/b/c.img" gives "a/b/". A name without '/' gives the empty
  // text, which callers compare and prepend as it is.
  const size_t aSlash = thePath.rfind('/');
  return aSlash == std::string::npos ? std::string() : thePath.substr(0, aSlash + 1);
}

// The meta header: the first raster's ENVI header with the meta file's band
// count, file type and start lines.
std::string flocal_metaHeaderText(const std::string& theFirstRaster, size_t theCount) {
  // The first raster's header is copied line by line, so the meta header keeps its size, map and
  // every other key. Only the lines matched below are rewritten.
  std::vector<std::string> aLines;
  fdfReadLines(NORV_UTILITY::getEnviHeaderFileName(theFirstRaster), aLines);
  const std::string aBands = "bands = " + std::to_string(theCount);
  const std::string aFileType = "file type = ENVI Meta File";
  bool aHasBands = false, aHasFileType = false;
  std::string aText;
  for (const std::string& aRaw : aLines) {
    std::string aLine = fdfTrimBlanks(aRaw);
    // Matching is by substring anywhere in the trimmed line, and the first key found in this chain
    // wins. A line that names a key anywhere is replaced whole by the meta file's line.
    if (aLine.find("bands") != std::string::npos) {
      aLine = aBands;
      aHasBands = true;
    } else if (aLine.find("file type") != std::string::npos) {
      aLine = aFileType;
      aHasFileType = true;
    } else if (aLine.find("x start") != std::string::npos) {
      // Start lines are set to 0 whatever the raster's header held, including the "1" that
      // writeRasterHeaderEnvi writes.
      aLine = "x start = 0";
    } else if (aLine.find("y start") != std::string::npos) {
      aLine = "y start = 0";
    }
    aText += aLine + "\n";
  }
  // A source header without these keys still ends with them, so the meta header always states the
  // band count and the file type.
  if (!aHasBands) aText += aBands + "\n";
  if (!aHasFileType) aText += aFileType + "\n";
  return aText;
}

}  // namespace

std::string NORV_UTILITY::getMetaFileName(const std::string& theSeriesName) {
  // Stripping before appending keeps the suffix from doubling: "s2" and "s2_meta" both give
  // "s2_meta".
  return fdfStripSuffix(theSeriesName, "_meta") + "_meta";
}

bool NORV_UTILITY::generate_meta_file(const std::string& theSeriesName, const std::vector<std::string>& theRasters,
                                      std::string* theUnwritten) {
  // Cleared first, so the caller sees the empty text after each early return.
  if (theUnwritten != nullptr) theUnwritten->clear();
  // The count is taken from the given list before any existence test. Two names of which one is
  // missing pass here and leave a one-raster meta file.
  if (theRasters.size() < 2) {
    fdfTraceLine(ORV_TRACE_SUMMARY, "RT]ERROR : insert at least two images");
    return false;
  }
  std::vector<std::string> aRasters;
  const std::string aSeriesDir = flocal_directory(theSeriesName);
  bool aFullPaths = false;
  // Missing rasters are dropped; the notice is logged only at the error trace level or above. The
  // rasters that exist keep their order.
  for (size_t i = 0; i < theRasters.size(); ++i) {
    if (!fdfFileExists(theRasters[i])) {
      if (fdfGetTraceLevel() >= ORV_TRACE_ERRORS)
        fdfLogMessage(ORV_LOG_LOG_NOTICE, ORV_SOURCE_NAME, "NORV_UTILITY::generate_meta_file", __LINE__,
                      "%zu] NOT FOUND FILE : %s", i, theRasters[i].c_str());
      continue;
    }
    aRasters.push_back(theRasters[i]);
    // A single raster outside the series folder switches every entry to a long path. Otherwise
    // entries are bare names, which read_meta_file resolves against the meta file's folder.
    if (flocal_directory(theRasters[i]) != aSeriesDir) aFullPaths = true;
  }
  // No raster left: nothing to take the size and the header from.
  if (aRasters.empty()) return false;

  // Only the first kept raster's header is read, and its size becomes every entry's Dims line.
  CSectionDataGroup aHeader(fdfGetRasterHeaderSectionNames());
  if (!aHeader.read(aRasters.front(), false)) {
    fdfRaise(ORV_ERR_HEADER_READ, "NORV_UTILITY::generate_meta_file", aRasters.front());
  }
  const SRasterGeometry aGeometry = fdfRasterGeometry(aHeader, false);
  const int aPixels = aGeometry.mPixels;
  const int aLines = aGeometry.mLines;

  const std::string aMetaName = getMetaFileName(theSeriesName);
  std::string aMeta = "ENVI META FILE\n";
  for (const std::string& aRaster : aRasters) {
    aMeta += "File : " + (aFullPaths ? fdfLongPathString(aRaster) : fdfNameFromPath(aRaster, true)) + "\n";
    aMeta += "Bands: 1\n";
    // Example: 1000 pixels and 800 lines give "Dims : 1-1000,1-800".
    aMeta += "Dims : 1-" + std::to_string(aPixels) + ",1-" + std::to_string(aLines) + "\n";
    aMeta += "\n";
  }
  const std::string aHeaderName = getEnviHeaderFileName(aMetaName);
  // Both writes are attempted even when the first fails, so a header may exist beside a missing
  // meta file.
  const bool aMetaWritten = NORV_UTILITY::writeTextFile(aMetaName, aMeta);
  const bool aHeaderWritten =
      NORV_UTILITY::writeTextFile(aHeaderName, flocal_metaHeaderText(aRasters.front(), aRasters.size()));
  // The meta name is reported whenever the meta write failed, whether or not the header failed
  // too. The header name is reported only when it alone failed.
  if (theUnwritten != nullptr && !(aMetaWritten && aHeaderWritten))
    *theUnwritten = aMetaWritten ? aHeaderName : aMetaName;
  return aMetaWritten && aHeaderWritten;
}

bool NORV_UTILITY::read_meta_file(const std::string& theMetaFileName, std::vector<std::string>& theRasters) {
  // Existence is checked before theRasters is cleared, so this failure leaves the caller's list as
  // it was.
  if (!fdfFileExists(theMetaFileName)) {
    fdfLogMessage(ORV_LOG_ERROR, ORV_SOURCE_NAME, "NORV_UTILITY::read_meta_file", __LINE__, "Meta file not exist: '%s'",
                  theMetaFileName.c_str());
    return false;
  }
  theRasters.clear();
  const std::string aDir = flocal_directory(theMetaFileName);
  // Read as a regular file only, never waiting on the path (a FIFO reads as
  // a file without rasters).
  std::vector<std::string> aLines;
  fdfReadWholeLines(theMetaFileName, aLines);
  for (std::string& aLine : aLines) {
    const size_t aAt = aLine.find("File : ");
    if (aAt == std::string::npos) continue;
    // erase removes the 7-character marker in place, and aPath copies what remains of the line:
    // "File : a.img" gives "a.img".
    std::string aPath = aLine.erase(aAt, 7);
    // A path without '/' is taken relative to the meta file's folder. This matches the bare names
    // generate_meta_file writes when all rasters share the series folder.
    if (aPath.find('/') == std::string::npos) aPath = aDir + aPath;
    if (fdfFileExists(aPath)) {
      theRasters.push_back(aPath);
      continue;
    }
    // A listed file that is gone (deleted, or a link to nothing) is skipped,
    // but never without a word: the run goes on with one date less.
    const std::string aWarning = "Warning: file listed in the meta not found, skipped: '" + aPath + "'";
    fdfLogMessage(ORV_LOG_LOG_NOTICE, ORV_SOURCE_NAME, "NORV_UTILITY::read_meta_file", __LINE__, "%s",
                  aWarning.c_str());
    fdfTraceLine(ORV_TRACE_ACTIVE, aWarning);
  }
  // A meta file whose listed rasters are all missing fails here, after one warning per missing
  // entry.
  if (theRasters.empty()) {
    fdfLogMessage(ORV_LOG_ERROR, ORV_SOURCE_NAME, "NORV_UTILITY::read_meta_file", __LINE__,
                  "No valid files found in the meta : '%s'", theMetaFileName.c_str());
    return false;
  }
  return true;
}
