// Helpers of the raster-file tests: raster headers of a chosen layout, raw
// file bytes, and the trace in a file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "params/test_description_section_helpers.h"
#include "raster/orv_core_raster_file.h"
#include "raster/orv_raster_file.h"
#include "runtime/orv_clock.h"
#include "raster/orv_raster_header_sections.h"

namespace rastertest {

// Layout of a test raster for makeHeader. A zero offset, prefix or suffix, or a scale of exactly
// 1.0, leaves that field unset in the header; a null cellType leaves the cell type unset.
struct Layout {
  int lines = 4;
  int pixels = 8;
  const char* cellType = "FLOAT";
  bool msbf = false;
  // The null value is written only when setNull is true, so a null of 0.0 can still be set on
  // purpose.
  bool setNull = false;
  double null = 0.0;
  int64_t headerOffset = 0;
  int64_t prefix = 0;
  int64_t suffix = 0;
  double realScale = 1.0;
  double imaginaryScale = 1.0;
};

// A raster-header group of the installed sections filled with theLayout.
inline std::unique_ptr<CSectionDataGroup> makeHeader(const Layout& theLayout) {
  // Points the key files at the raster key-file folder before the group is built from the raster
  // header section names.
  desctest::useKeyFilesDir(desctest::rasterKeyFilesDir());
  auto aHeader = std::make_unique<CSectionDataGroup>(fdfGetRasterHeaderSectionNames());
  CSectionDataGroup& h = *aHeader;
  h["RasterInfo.NrOfLinesPerImage"].setInteger(0, 0, theLayout.lines);
  h["RasterInfo.NrOfPixelsPerLine"].setInteger(0, 0, theLayout.pixels);
  if (theLayout.cellType != nullptr) h["RasterInfo.CellType"].setString(0, 0, theLayout.cellType);
  h["RasterInfo.BytesOrder"].setString(0, 0, theLayout.msbf ? "MSBF" : "LSBF");
  if (theLayout.setNull) h["RasterInfo.NullCellValue"].setDouble(0, 0, theLayout.null);
  if (theLayout.headerOffset) h["RasterInfo.HeaderOffset"].setInteger64(0, 0, theLayout.headerOffset);
  if (theLayout.prefix) h["RasterInfo.RowPrefix"].setInteger64(0, 0, theLayout.prefix);
  if (theLayout.suffix) h["RasterInfo.RowSuffix"].setInteger64(0, 0, theLayout.suffix);
  if (theLayout.realScale != 1.0) h["RasterInfo.RealScaleFactor"].setDouble(0, 0, theLayout.realScale);
  if (theLayout.imaginaryScale != 1.0) h["RasterInfo.ImaginaryScaleFactor"].setDouble(0, 0, theLayout.imaginaryScale);
  return aHeader;
}

// Whole file as raw bytes; zero bytes are kept, since the string carries its length.
inline std::vector<unsigned char> fileBytes(const std::string& thePath) {
  const std::string aText = testsupport::readFile(thePath);
  return std::vector<unsigned char>(aText.begin(), aText.end());
}

inline void writeBytes(const std::string& thePath, const std::vector<unsigned char>& theBytes) {
  testsupport::writeFile(thePath, std::string(theBytes.begin(), theBytes.end()));
}

// Little-endian or big-endian bytes of a value.
template <class T>
std::vector<unsigned char> bytesOf(T theValue, bool theBigEndian) {
  std::vector<unsigned char> aBytes(sizeof(T));
  // Copies the host's own representation. With theBigEndian the bytes are reversed: on a
  // little-endian host, 1.0f gives 00 00 80 3F, and reversed gives 3F 80 00 00.
  std::memcpy(aBytes.data(), &theValue, sizeof(T));
  if (theBigEndian) std::reverse(aBytes.begin(), aBytes.end());
  return aBytes;
}

// Inverse of bytesOf: takes sizeof(T) bytes at theOffset, reverses them when theBigEndian, and
// copies them into a T. theOffset + sizeof(T) must not pass theBytes.size().
template <class T>
T valueAt(const std::vector<unsigned char>& theBytes, size_t theOffset, bool theBigEndian) {
  std::vector<unsigned char> aBytes(theBytes.begin() + static_cast<long>(theOffset),
                                    theBytes.begin() + static_cast<long>(theOffset + sizeof(T)));
  if (theBigEndian) std::reverse(aBytes.begin(), aBytes.end());
  T aValue;
  std::memcpy(&aValue, aBytes.data(), sizeof(T));
  return aValue;
}

// Records the waits of the injectable clock for the life of the object.
class WaitRecorder {
 public:
  WaitRecorder() {
    // The clock's waits are recorded in milliseconds instead of slept. The lambda holds this, so
    // the recorder must outlive any wait.
    NORV_CLOCK::setSleeper([this](long theMs) { mWaits.push_back(theMs); });
  }
  // An empty sleeper is set back when the recorder goes out of scope.
  ~WaitRecorder() { NORV_CLOCK::setSleeper({}); }
  std::vector<long> mWaits;
};

}  // namespace rastertest
