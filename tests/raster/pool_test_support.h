// Helpers for the tests of the generated-files list, the date ordering, the
// image interpolation and the image pool: small rasters written here byte by
// byte (so the code under test is checked against data it did not write),
// with their XML descriptions. Built on the raster-file test helpers.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "raster_test_support.h"
#include "support/raise_capture.h"

namespace pooltest {

// Points ORVANTA_KEY_FILES_DIR at the installed key files.
inline void useInstalledKeyFiles() { desctest::useKeyFilesDir(desctest::rasterKeyFilesDir()); }

// Geometry and values of a test raster. Geocoded when mGeocoded: upper-left
// corner (mLonEasting, mLatNorthing) and spacings (mEGS, mNGS).
struct RasterSpec {
  int mLines = 4;
  int mPixels = 5;
  const char* mCellType = "FLOAT";
  std::string mDataUnits = "DISPLACEMENT MM";
  double mNull = -9999.0;
  bool mGeocoded = false;
  double mLonEasting = 0.0, mLatNorthing = 0.0, mEGS = 1.0, mNGS = -1.0;
  std::string mAcquisitionTime;   // unset when empty
  std::string mCalibrationValue;  // unset when empty
};

// Writes the description thePath + ".sml" of a RasterSpec; theEdit may change the
// group before it is written.
inline void writeHeader(const std::string& thePath, const RasterSpec& theSpec,
                        const std::function<void(CSectionDataGroup&)>& theEdit = {}) {
  rastertest::Layout aLayout;
  aLayout.lines = theSpec.mLines;
  aLayout.pixels = theSpec.mPixels;
  aLayout.cellType = theSpec.mCellType;
  aLayout.setNull = true;
  aLayout.null = theSpec.mNull;
  const std::unique_ptr<CSectionDataGroup> aHeader = rastertest::makeHeader(aLayout);
  CSectionDataGroup& h = *aHeader;
  h["RasterInfo.DataUnits"].setString(0, 0, theSpec.mDataUnits);
  if (!theSpec.mCalibrationValue.empty()) h["RasterInfo.CalibrationValue"].setString(0, 0, theSpec.mCalibrationValue);
  if (theSpec.mGeocoded) {
    h["RasterInfo.GeocodedImage"].setString(0, 0, "OK");
    h["RegistrationCoordinates.LonEasting"].setDouble(0, 0, theSpec.mLonEasting);
    h["RegistrationCoordinates.LatNorthing"].setDouble(0, 0, theSpec.mLatNorthing);
    h["RegistrationCoordinates.PixelSpacingLonEast"].setDouble(0, 0, theSpec.mEGS);
    h["RegistrationCoordinates.PixelSpacingLatNorth"].setDouble(0, 0, theSpec.mNGS);
  }
  if (!theSpec.mAcquisitionTime.empty())
    h["AcquisitionParameters.AcquisitionTime"].setString(0, 0, theSpec.mAcquisitionTime);
  if (theEdit) theEdit(h);
  ASSERT_TRUE(h.writeXML(thePath + ".sml", true)) << thePath;
}

// Writes a little-endian raster of cells of type T (cell (r, c) =
// theValue(r, c)) and its description.
template <typename T>
void writeRaster(const std::string& thePath, const RasterSpec& theSpec, const std::function<T(int, int)>& theValue,
                 const std::function<void(CSectionDataGroup&)>& theEdit = {}) {
  writeHeader(thePath, theSpec, theEdit);
  std::vector<unsigned char> aBytes;
  for (int r = 0; r < theSpec.mLines; ++r)
    for (int c = 0; c < theSpec.mPixels; ++c) {
      const std::vector<unsigned char> aCell = rastertest::bytesOf<T>(theValue(r, c), false);
      aBytes.insert(aBytes.end(), aCell.begin(), aCell.end());
    }
  rastertest::writeBytes(thePath, aBytes);
}

inline void writeFloatRaster(const std::string& thePath, const RasterSpec& theSpec,
                             const std::function<float(int, int)>& theValue,
                             const std::function<void(CSectionDataGroup&)>& theEdit = {}) {
  writeRaster<float>(thePath, theSpec, theValue, theEdit);
}

// A test with a fresh folder of its own (named after thePrefix and the test)
// and the installed key files, writing its rasters into that folder.
class RasterFolderTest : public ::testing::Test {
 protected:
  explicit RasterFolderTest(std::string thePrefix) : mPrefix(std::move(thePrefix)) {}
  void SetUp() override {
    mDir = testsupport::makeTestDir(mPrefix);
    useInstalledKeyFiles();
  }
  // A float raster theName in the folder, cell (r, c) = theValue(r, c).
  std::string floatRaster(const std::string& theName, const RasterSpec& theSpec,
                          const std::function<float(int, int)>& theValue) {
    const std::string aPath = mDir + "/" + theName;
    writeFloatRaster(aPath, theSpec, theValue);
    return aPath;
  }

  std::string mPrefix;
  std::string mDir;
};

}  // namespace pooltest
