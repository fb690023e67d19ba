// Writing small FLOAT rasters with their XML descriptions, as the modelling
// commands leave them, for the classification tests and benchmark.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "params/orv_description_section.h"
#include "raster/orv_raster_header_sections.h"

namespace testsupport {

// A little-endian FLOAT raster of theLines x thePixels values (row by row)
// with its description thePath + ".sml": data units theUnits, null value
// theNull and, when given, the acquisition time theTime. False when the
// description cannot be written.
inline bool writeFloatRaster(const std::string& thePath, const std::vector<float>& theValues, const char* theUnits,
                             int theLines, int thePixels, float theNull, const std::string& theTime = "") {
  CSectionDataGroup aHeader(fdfGetRasterHeaderSectionNames());
  aHeader["RasterInfo.NrOfLinesPerImage"].setInteger(0, 0, theLines);
  aHeader["RasterInfo.NrOfPixelsPerLine"].setInteger(0, 0, thePixels);
  aHeader["RasterInfo.NrOfChannels"].setInteger(0, 0, 1);
  aHeader["RasterInfo.CellType"].setString(0, 0, "FLOAT");
  aHeader["RasterInfo.DataUnits"].setString(0, 0, theUnits);
  aHeader["RasterInfo.BytesOrder"].setString(0, 0, "LSBF");
  aHeader["RasterInfo.Interleave"].setString(0, 0, "BSQ");
  aHeader["RasterInfo.HeaderOffset"].setInteger(0, 0, 0);
  aHeader["RasterInfo.RowPrefix"].setInteger(0, 0, 0);
  aHeader["RasterInfo.RowSuffix"].setInteger(0, 0, 0);
  aHeader["RasterInfo.FooterLen"].setInteger(0, 0, 0);
  aHeader["RasterInfo.NullCellValue"].setDouble(0, 0, theNull);
  aHeader["RasterInfo.RealScaleFactor"].setDouble(0, 0, 1.0);
  aHeader["RasterInfo.ImaginaryScaleFactor"].setDouble(0, 0, 1.0);
  if (!theTime.empty()) aHeader["AcquisitionParameters.AcquisitionTime"].setString(0, 0, theTime);
  std::error_code aError;
  std::filesystem::create_directories(std::filesystem::path(thePath).parent_path(), aError);
  if (!aHeader.writeXML(thePath + ".sml", true)) return false;
  std::ofstream aOut(thePath, std::ios::binary | std::ios::trunc);
  aOut.write(reinterpret_cast<const char*>(theValues.data()),
             static_cast<std::streamsize>(theValues.size() * sizeof(float)));
  return static_cast<bool>(aOut);
}

// The ENVI meta file theMetaFile listing theMembers (bare names of rasters
// in its folder) of theLines x thePixels.
inline void writeMetaFile(const std::string& theMetaFile, const std::vector<std::string>& theMembers, int theLines,
                          int thePixels) {
  std::string aText = "ENVI META FILE\n";
  for (const std::string& aMember : theMembers) {
    aText += "File : " + aMember + "\nBands: 1\nDims : 1-" + std::to_string(thePixels) + ",1-" +
             std::to_string(theLines) + "\n\n";
  }
  std::ofstream(theMetaFile) << aText;
}

}  // namespace testsupport
