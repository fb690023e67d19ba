/*
 * Supplies the fixed list of raster-header section names, built once on first call and shared by
 * every caller, and reads a raster's lines, pixels and optional no-data value out of a header
 * group built from those sections.
 */
#include "raster/orv_raster_header_sections.h"

#include "params/orv_description_section.h"

const std::vector<std::string>& fdfGetRasterHeaderSectionNames() {
  static const std::vector<std::string> aNames = {
      "EnvisatDescriptionRecord", "EnvisatFixHeader", "user_defined_section",
      "CartographicSystem", "RegistrationCoordinates", "DEMCoordinates",
      "AcquisitionParameters", "ChannelInfo", "Sensor",
      "Processing", "StateVectorData", "OrbitCorrection",
      "InitialGeometry", "orbit_information", "sar_processing",
      "interferometric_processing", "PolarimetricCalibrationParameters", "RasterInfo",
      "Baseline", "GCPRasterInfo", "TargetInfo"};
  return aNames;
}

SRasterGeometry fdfRasterGeometry(const CSectionDataGroup& theHeader, bool theWithNull) {
  SRasterGeometry aGeometry;
  aGeometry.mLines = theHeader["RasterInfo.NrOfLinesPerImage"].getInteger();
  aGeometry.mPixels = theHeader["RasterInfo.NrOfPixelsPerLine"].getInteger();
  // Without theWithNull, mNull keeps its default 0.0 and NullCellValue is never read.
  if (theWithNull) aGeometry.mNull = theHeader["RasterInfo.NullCellValue"].getDouble();
  return aGeometry;
}
