// The two header files beside a raster: its XML description and its ENVI
// header, written from the raster's header group after completing it.
#include <cerrno>
#include <string>

#include "params/orv_description_section.h"
#include "raster/orv_envi_util.h"
#include "runtime/orv_core_generic_utility.h"

std::string NORV_UTILITY::getDescriptionFileName(const std::string& theRasterFileName) {
  std::string aName = fdfStripSuffix(theRasterFileName, "_hdr");
  aName = fdfStripSuffix(aName, ".sml");
  return aName + ".sml";
}

bool NORV_UTILITY::writeRasterHeader(CSectionDataGroup& theHeader, const std::string& theRasterFileName) {
  const std::string aDescription = getDescriptionFileName(theRasterFileName);
  if (fdfFileExists(aDescription)) fdfDeleteFileAndCompanions(aDescription, false);
  return theHeader.write(theRasterFileName);
}

bool CSectionDataGroup::write(const std::string& theRasterFileName) {
  NORV_UTILITY::CFileInfo aInfo;
  aInfo.init(theRasterFileName, false, true);
  setDefaultPolarization();

  // DEM corners of a geocoded raster (see orv_envi_util.h for the sign
  // convention): Begin is the northing after the last line, End the first
  // line's northing.
  const char* kSources[6] = {"RegistrationCoordinates.PixelSpacingLatNorth",
                             "RegistrationCoordinates.PixelSpacingLonEast",
                             "RasterInfo.NrOfLinesPerImage",
                             "RasterInfo.NrOfPixelsPerLine",
                             "RegistrationCoordinates.LatNorthing",
                             "RegistrationCoordinates.LonEasting"};
  bool aCorners = findSection("RasterInfo") != nullptr && findSection("RegistrationCoordinates") != nullptr &&
                  findSection("DEMCoordinates") != nullptr && isGeocoded();
  for (const char* aName : kSources) aCorners = aCorners && (*this)[aName].isSetValue();
  if (aCorners) {
    const double aSpacingNorth = (*this)["RegistrationCoordinates.PixelSpacingLatNorth"].getDouble();
    const double aSpacingEast = (*this)["RegistrationCoordinates.PixelSpacingLonEast"].getDouble();
    const double aLines = (*this)["RasterInfo.NrOfLinesPerImage"].getInteger();
    const double aPixels = (*this)["RasterInfo.NrOfPixelsPerLine"].getInteger();
    const double aNorthing = (*this)["RegistrationCoordinates.LatNorthing"].getDouble();
    const double aEasting = (*this)["RegistrationCoordinates.LonEasting"].getDouble();
    const std::pair<const char*, double> kTargets[6] = {
        {"DEMCoordinates.NorthingCoordinateBegin", aLines * aSpacingNorth + aNorthing},
        {"DEMCoordinates.NorthingGridSize", -aSpacingNorth},
        {"DEMCoordinates.NorthingCoordinateEnd", aNorthing},
        {"DEMCoordinates.EastingCoordinateBegin", aEasting},
        {"DEMCoordinates.EastingGridSize", aSpacingEast},
        {"DEMCoordinates.EastingCoordinateEnd", aPixels * aSpacingEast + aEasting},
    };
    for (const auto& aTarget : kTargets) {
      CFieldOfSection& aField = (*this)[aTarget.first];
      if (aField.hasName()) aField.setDouble(0, 0, aTarget.second);
    }
  }

  checkNrOfChannels();
  const bool aDescription = writeXML(NORV_UTILITY::getDescriptionFileName(theRasterFileName), false);
  // The ENVI header is written whatever became of the description; a header
  // without what it needs gets none, one that cannot be written (a folder or
  // a full device in its place, a file this process may not write) fails the
  // write as a description that cannot be written does.
  const bool aEnvi =
      NORV_UTILITY::writeRasterHeaderEnvi(*this, theRasterFileName) || !NORV_UTILITY::hasEnviHeaderFields(*this);
  errno = 0;
  return aDescription && aEnvi;
}
