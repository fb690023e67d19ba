// Helpers for the tests of the generated-files list, the date ordering, the
// image interpolation and the image pool: small rasters written here byte by
// byte (so the code under test is checked against data it did not write),
// with their XML descriptions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "params/orv_description_section.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "support/raise_capture.h"
#include "support/test_installation.h"

namespace pooltest {

// Points ORVANTA_KEY_FILES_DIR at the installed key files.
inline void useInstalledKeyFiles() {
  if (fdfGetEnvironmentList() == nullptr) fdfSetEnvironmentList(new CEnvironmentList);
  const std::string aDir = std::string(PELLIMOR_RESOURCES_DIR) + "/key_files/";
  fdfGetEnvironmentList()->setValue(aDir.c_str(), "ORVANTA_KEY_FILES_DIR");
}

// Opens the trace on a fresh file at theLevel; returns its path.
inline std::string traceToFile(const std::string& theDir, int theLevel) {
  const std::string aPath = theDir + "/Process.trace";
  fdfSetTraceLevel(theLevel);
  fdfGetTraceStream().open(aPath, false);
  return aPath;
}
inline std::string traceText(const std::string& thePath) {
  fdfGetTraceStream().flush();
  return testsupport::readFile(thePath);
}

// Geometry and values of a test raster. Geocoded when mGeocoded: upper-left
// corner (mLonEasting, mLatNorthing) and spacings (mEGS, mNGS).
struct RasterSpec {
  int mLines = 4;
  int mPixels = 5;
  std::string mCellType = "FLOAT";
  std::string mDataUnits = "DISPLACEMENT MM";
  double mNull = -9999.0;
  bool mGeocoded = false;
  double mLonEasting = 0.0, mLatNorthing = 0.0, mEGS = 1.0, mNGS = -1.0;
  std::string mAcquisitionTime;    // unset when empty
  std::string mCalibrationValue;   // unset when empty
};

// The raster-header group of a spec (the 21 raster-header sections).
inline void fillHeader(CSectionDataGroup& theHeader, const RasterSpec& theSpec) {
  theHeader["RasterInfo.NrOfLinesPerImage"].setInteger(0, 0, theSpec.mLines);
  theHeader["RasterInfo.NrOfPixelsPerLine"].setInteger(0, 0, theSpec.mPixels);
  theHeader["RasterInfo.NrOfChannels"].setInteger(0, 0, 1);
  theHeader["RasterInfo.CellType"].setString(0, 0, theSpec.mCellType);
  theHeader["RasterInfo.DataUnits"].setString(0, 0, theSpec.mDataUnits);
  theHeader["RasterInfo.BytesOrder"].setString(0, 0, "LSBF");
  theHeader["RasterInfo.HeaderOffset"].setInteger(0, 0, 0);
  theHeader["RasterInfo.RowPrefix"].setInteger(0, 0, 0);
  theHeader["RasterInfo.RowSuffix"].setInteger(0, 0, 0);
  theHeader["RasterInfo.NullCellValue"].setDouble(0, 0, theSpec.mNull);
  if (!theSpec.mCalibrationValue.empty())
    theHeader["RasterInfo.CalibrationValue"].setString(0, 0, theSpec.mCalibrationValue);
  if (theSpec.mGeocoded) {
    theHeader["RasterInfo.GeocodedImage"].setString(0, 0, "OK");
    theHeader["RegistrationCoordinates.LonEasting"].setDouble(0, 0, theSpec.mLonEasting);
    theHeader["RegistrationCoordinates.LatNorthing"].setDouble(0, 0, theSpec.mLatNorthing);
    theHeader["RegistrationCoordinates.PixelSpacingLonEast"].setDouble(0, 0, theSpec.mEGS);
    theHeader["RegistrationCoordinates.PixelSpacingLatNorth"].setDouble(0, 0, theSpec.mNGS);
  }
  if (!theSpec.mAcquisitionTime.empty())
    theHeader["AcquisitionParameters.AcquisitionTime"].setString(0, 0, theSpec.mAcquisitionTime);
}

// Writes the description thePath + ".sml" of a spec; theEdit may change the
// group before it is written.
inline void writeHeader(const std::string& thePath, const RasterSpec& theSpec,
                        const std::function<void(CSectionDataGroup&)>& theEdit = {}) {
  useInstalledKeyFiles();
  CSectionDataGroup aHeader(fdfGetRasterHeaderSectionNames());
  fillHeader(aHeader, theSpec);
  if (theEdit) theEdit(aHeader);
  ASSERT_TRUE(aHeader.writeXML(thePath + ".sml", true)) << thePath;
}

// Writes a little-endian FLOAT raster (cell (r, c) = theValue(r, c)) and its
// description.
inline void writeFloatRaster(const std::string& thePath, const RasterSpec& theSpec,
                             const std::function<float(int, int)>& theValue,
                             const std::function<void(CSectionDataGroup&)>& theEdit = {}) {
  writeHeader(thePath, theSpec, theEdit);
  std::vector<float> aData(static_cast<size_t>(theSpec.mLines) * static_cast<size_t>(theSpec.mPixels));
  for (int r = 0; r < theSpec.mLines; ++r)
    for (int c = 0; c < theSpec.mPixels; ++c) aData[static_cast<size_t>(r) * theSpec.mPixels + c] = theValue(r, c);
  FILE* aFile = std::fopen(thePath.c_str(), "wb");
  ASSERT_NE(aFile, nullptr) << thePath;
  ASSERT_EQ(std::fwrite(aData.data(), sizeof(float), aData.size(), aFile), aData.size());
  ASSERT_EQ(std::fclose(aFile), 0);
}

// Writes a little-endian raster of 2-byte or 1-byte integer cells.
template <typename T>
void writeIntegerRaster(const std::string& thePath, const RasterSpec& theSpec,
                        const std::function<T(int, int)>& theValue) {
  writeHeader(thePath, theSpec);
  std::vector<T> aData(static_cast<size_t>(theSpec.mLines) * static_cast<size_t>(theSpec.mPixels));
  for (int r = 0; r < theSpec.mLines; ++r)
    for (int c = 0; c < theSpec.mPixels; ++c) aData[static_cast<size_t>(r) * theSpec.mPixels + c] = theValue(r, c);
  FILE* aFile = std::fopen(thePath.c_str(), "wb");
  ASSERT_NE(aFile, nullptr) << thePath;
  ASSERT_EQ(std::fwrite(aData.data(), sizeof(T), aData.size(), aFile), aData.size());
  ASSERT_EQ(std::fclose(aFile), 0);
}

}  // namespace pooltest
