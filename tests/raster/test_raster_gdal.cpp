// Rasters written by write_real, read by GDAL (the reference reader) through
// a plain ENVI header written here.
#include <cstdio>
#include <sstream>

#include "raster_test_support.h"

using rastertest::Layout;
using rastertest::makeHeader;

namespace {

// The values GDAL reads from theRaster, in line order (gdal_translate to XYZ).
std::vector<double> gdalValues(const std::string& theRaster) {
  const std::string aXyz = theRaster + ".xyz";
  const std::string aCommand = "gdal_translate -q -of XYZ '" + theRaster + "' '" + aXyz + "' 2>&1";
  if (std::system(aCommand.c_str()) != 0) return {};
  std::istringstream aIn(testsupport::readFile(aXyz));
  std::vector<double> aValues;
  std::string aX, aY, aValue;
  while (aIn >> aX >> aY >> aValue) aValues.push_back(std::stod(aValue));
  return aValues;
}

bool haveGdal() { return std::system("gdal_translate --version > /dev/null 2>&1") == 0; }

}  // namespace

TEST(RasterGdal, WrittenLinesReadByGdal) {
  if (!haveGdal()) GTEST_SKIP() << "gdal_translate not installed";
  struct Row {
    const char* cellType;
    int enviType;
    bool msbf;
  };
  for (const Row r : {Row{"FLOAT", 4, false}, Row{"FLOAT", 4, true}, Row{"SHORT", 2, true}, Row{"INT", 3, false},
                      Row{"UNSIGNED_BYTE", 1, false}, Row{"DOUBLE", 5, true}, Row{"UNSIGNED_SHORT", 12, true}}) {
    SCOPED_TRACE(std::string(r.cellType) + (r.msbf ? " MSBF" : ""));
    const std::string aDir = testsupport::makeTempDir("rg_gdal");
    const std::string aPath = aDir + "/image.dat";
    const int kLines = 3;
    const int kPixels = 5;
    auto aHeader = makeHeader(Layout{.lines = kLines, .pixels = kPixels, .cellType = r.cellType, .msbf = r.msbf,
                                     .headerOffset = 16, .prefix = 4, .suffix = 2});
    std::vector<double> aExpected;
    {
      CRasterFile aFile;
      ASSERT_TRUE(aFile.open_write(aPath, aHeader.get()));
      for (int aRow = kLines - 1; aRow >= 0; --aRow) {
        std::vector<float> aLine(kPixels);
        for (int c = 0; c < kPixels; ++c) aLine[static_cast<size_t>(c)] = static_cast<float>(aRow * 10 + c * 3 + 1);
        aFile.write_real(aLine.data(), aRow);
      }
      aFile.close();
      for (int aRow = 0; aRow < kLines; ++aRow) {
        for (int c = 0; c < kPixels; ++c) aExpected.push_back(aRow * 10 + c * 3 + 1);
      }
    }
    // GDAL's ENVI driver knows no row prefix or suffix: the pixel bytes of
    // each record (found by the layout: header offset 16, prefix 4, suffix 2)
    // are laid out plainly and described by an ENVI header written here.
    const auto aBytes = rastertest::fileBytes(aPath);
    ASSERT_EQ((aBytes.size() - 16) % kLines, 0u);
    const size_t aRecord = (aBytes.size() - 16) / kLines;
    const size_t aPixelBytes = aRecord - 6;
    std::vector<unsigned char> aPlain;
    for (int aRow = 0; aRow < kLines; ++aRow) {
      const size_t aStart = 16 + static_cast<size_t>(aRow) * aRecord + 4;
      aPlain.insert(aPlain.end(), aBytes.begin() + static_cast<long>(aStart),
                    aBytes.begin() + static_cast<long>(aStart + aPixelBytes));
    }
    rastertest::writeBytes(aDir + "/plain.dat", aPlain);
    std::ostringstream aHdr;
    aHdr << "ENVI\nsamples = " << kPixels << "\nlines = " << kLines
         << "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = " << r.enviType
         << "\ninterleave = bsq\nbyte order = " << (r.msbf ? 1 : 0) << "\n";
    testsupport::writeFile(aDir + "/plain.hdr", aHdr.str());
    EXPECT_EQ(gdalValues(aDir + "/plain.dat"), aExpected);
  }
}
