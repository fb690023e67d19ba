// ENVI headers and raster header files.
//
// Every raster the program writes gets two header files next to it: its XML
// description (the raster name with ".sml") and its ENVI header (the raster
// name with ".hdr", after a trailing "_hdr", ".raw", ".dat", ".int", ".bil",
// ".img" or ".hdr" is removed), which tells image viewers and GIS tools how
// to read, show and place the raster.
//
// Georeferencing convention of the raster headers: RegistrationCoordinates
// LonEasting / LatNorthing are the coordinates of the upper-left corner of
// the first pixel of the first line; PixelSpacingLonEast and
// PixelSpacingLatNorth are the signed steps from one pixel to the next and
// from one line to the next, so a north-up raster has a negative
// PixelSpacingLatNorth. The ENVI "map info" carries the absolute spacings
// (ENVI's own convention: northing falls by the spacing line by line); the
// DEM corners run from the last line's northing (Begin) to the first's (End)
// with the negated line step as grid size.
#pragma once

#include <string>

// The meta files of raster series are written and read beside the headers.
#include "raster/orv_envi_meta.h"

class CSectionDataGroup;

namespace NORV_UTILITY {

// The ENVI header name of a raster file name.
std::string getEnviHeaderFileName(const std::string& theRasterFileName);

// True when theHeader has what an ENVI header needs: RasterInfo with its
// CellType, NrOfLinesPerImage and NrOfPixelsPerLine set, and BytesOrder.
bool hasEnviHeaderFields(const CSectionDataGroup& theHeader);

// Writes the ENVI header of the raster described by theHeader. False, and no
// file, when the header lacks what an ENVI header needs
// (hasEnviHeaderFields); false also when the file cannot be created, written
// or closed.
bool writeRasterHeaderEnvi(const CSectionDataGroup& theHeader, const std::string& theRasterFileName);

// Writes the raster's XML description (an existing one is deleted first, so
// nothing of it is merged) and its ENVI header. False when either file cannot
// be written (both are tried); a header without what an ENVI header needs
// gets none, which is no failure.
bool writeRasterHeader(CSectionDataGroup& theHeader, const std::string& theRasterFileName);

// Writes theText as the whole file (created or truncated) without ever
// waiting on the path (a FIFO there is refused); false when the file cannot
// be created, written or closed.
bool writeTextFile(const std::string& thePath, const std::string& theText);

// The description file name of a raster: a trailing "_hdr" and then ".sml"
// (any case) removed, ".sml" appended.
std::string getDescriptionFileName(const std::string& theRasterFileName);

}  // namespace NORV_UTILITY
