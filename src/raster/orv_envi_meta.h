// ENVI meta files: a series of rasters listed one block each ("<series>_meta",
// beginning "ENVI META FILE"), with an ENVI header beside it that describes
// the series as one image of as many bands as it has rasters.
#pragma once

#include <string>
#include <vector>

namespace NORV_UTILITY {

// The meta file name of a series: a trailing "_meta" (any case) removed,
// then "_meta" appended.
std::string getMetaFileName(const std::string& theSeriesName);

// Writes the meta file of the rasters that exist among theRasters and its
// ENVI header (the first raster's ENVI header with the band count, file
// type and start lines of a meta file). False when fewer than two rasters
// are given, when none of them exists, or when a file cannot be written
// (created, written or closed; both files are tried); an unreadable
// description of the first raster raises 40012. With theUnwritten given, it
// receives the name of the first of the two files that could not be written,
// or the empty text when none failed.
bool generate_meta_file(const std::string& theSeriesName, const std::vector<std::string>& theRasters,
                        std::string* theUnwritten = nullptr);

// The existing rasters a meta file lists, in its order (a bare name is taken
// from the meta file's folder); false, with an error line, when the meta
// file does not exist or lists no existing raster.
bool read_meta_file(const std::string& theMetaFileName, std::vector<std::string>& theRasters);

}  // namespace NORV_UTILITY
