// Raster-header groups for the header-file tests.
#pragma once

#include <memory>
#include <string>

#include "params/orv_description_section.h"
#include "raster/orv_raster_header_sections.h"

namespace envitest {

inline std::unique_ptr<CSectionDataGroup> headerGroup() {
  return std::make_unique<CSectionDataGroup>(fdfGetRasterHeaderSectionNames());
}

// Builds an empty group over the raster-header section names; rasterHeader and the tests start
// from it and fill it field by field.
inline void setText(CSectionDataGroup& theGroup, const char* theName, const std::string& theValue) {
  theGroup[theName].setString(0, 0, theValue);
}
// Each setter writes element (0, 0) of the named field, so setting a field twice keeps only the
// last value.
inline void setDouble(CSectionDataGroup& theGroup, const char* theName, double theValue) {
  theGroup[theName].setDouble(0, 0, theValue);
}
inline void setInteger(CSectionDataGroup& theGroup, const char* theName, int theValue) {
  theGroup[theName].setInteger(0, 0, theValue);
}

// A plain raster: size, cell type and byte order.
inline std::unique_ptr<CSectionDataGroup> rasterHeader(int theLines, int thePixels, const char* theCellType,
                                                       const char* theByteOrder = "LSBF") {
  // Sets only size, cell type and byte order, so the header stays not geocoded until geocode is
  // called on it; the byte order defaults to "LSBF".
  auto aGroup = headerGroup();
  setInteger(*aGroup, "RasterInfo.NrOfLinesPerImage", theLines);
  setInteger(*aGroup, "RasterInfo.NrOfPixelsPerLine", thePixels);
  setText(*aGroup, "RasterInfo.CellType", theCellType);
  setText(*aGroup, "RasterInfo.BytesOrder", theByteOrder);
  return aGroup;
}

// Geocoded: upper-left corner and signed spacings, cartographic names.
inline void geocode(CSectionDataGroup& theGroup, double theEasting, double theNorthing, double theSpacingEast,
                    double theSpacingNorth, const char* theState, const char* theHemisphere = nullptr,
                    const char* theProjection = nullptr, const char* theZone = nullptr,
                    const char* theEllipsoid = nullptr) {
  // Marks the image geocoded with "OK" and stores both spacings as signed values, unchanged: a
  // northing spacing of 0.001 and one of -0.001 reach the header as given.
  setText(theGroup, "RasterInfo.GeocodedImage", "OK");
  setDouble(theGroup, "RegistrationCoordinates.LonEasting", theEasting);
  setDouble(theGroup, "RegistrationCoordinates.LatNorthing", theNorthing);
  setDouble(theGroup, "RegistrationCoordinates.PixelSpacingLonEast", theSpacingEast);
  setDouble(theGroup, "RegistrationCoordinates.PixelSpacingLatNorth", theSpacingNorth);
  setText(theGroup, "CartographicSystem.State", theState);
  // Each optional cartographic name is written only for a non-null pointer, so a null leaves that
  // field unset rather than set to an empty string.
  if (theHemisphere) setText(theGroup, "CartographicSystem.Hemisphere", theHemisphere);
  if (theProjection) setText(theGroup, "CartographicSystem.Projection", theProjection);
  if (theZone) setText(theGroup, "CartographicSystem.Zone", theZone);
  if (theEllipsoid) setText(theGroup, "CartographicSystem.Ellipsoid", theEllipsoid);
}

}  // namespace envitest
