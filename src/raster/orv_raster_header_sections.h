// The sections of a raster header.
#pragma once

#include <string>
#include <vector>

class CSectionDataGroup;

// The 21 raster-header sections, in the order a raster-header group holds
// them. Every raster header (input, output, pool member) is read into a group
// of these sections, each defined from its ".key" file.
const std::vector<std::string>& fdfGetRasterHeaderSectionNames();

// Lines, pixels and no-data value of a raster.
struct SRasterGeometry {
  int mLines = 0;
  int mPixels = 0;
  double mNull = 0.0;
};

// The geometry a header group gives a raster: RasterInfo.NrOfLinesPerImage,
// RasterInfo.NrOfPixelsPerLine and, with theWithNull, RasterInfo.NullCellValue
// (read in this order; a field that is not set raises as its getter does).
SRasterGeometry fdfRasterGeometry(const CSectionDataGroup& theHeader, bool theWithNull);
