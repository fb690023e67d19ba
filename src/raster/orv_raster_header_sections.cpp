#include "raster/orv_raster_header_sections.h"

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
