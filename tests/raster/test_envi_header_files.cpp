// Raster header files: the description name, the DEM corners of a geocoded
// raster and their sign convention, the completed channel count, an old
// description replaced rather than merged, a raster folder created, and an
// ENVI header that cannot be written failing the write.
#include <filesystem>
#include <string>

#include "raster/orv_envi_util.h"
#include "test_envi_support.h"
#include "test_map_support.h"

using envitest::geocode;
using envitest::rasterHeader;
using envitest::setDouble;
using envitest::setInteger;
using envitest::setText;
using maptest::MapTest;

namespace {

using HeaderFiles = MapTest;

double value(const CSectionDataGroup& theGroup, const char* theName) { return theGroup[theName].getDouble(); }

}  // namespace

TEST_F(HeaderFiles, DescriptionNames) {
  const std::pair<const char*, const char*> kCases[] = {
      {"r", "r.sml"},     {"r_hdr", "r.sml"},     {"r_HDR", "r.sml"},
      {"r.SML", "r.sml"}, {"r.dat", "r.dat.sml"}, {"r.sml_hdr", "r.sml"},
  };
  for (const auto& c : kCases) EXPECT_EQ(NORV_UTILITY::getDescriptionFileName(c.first), c.second) << c.first;
}

// The corners of the cases pinned for the header files: 1000 lines of
// PixelSpacingLatNorth 0.001 below LatNorthing 45, 2000 pixels of 0.002
// from LonEasting 7.
TEST_F(HeaderFiles, DemCorners) {
  auto aGroup = rasterHeader(1000, 2000, "FLOAT");
  geocode(*aGroup, 7.0, 45.0, 0.002, 0.001, "GEO-GLOBAL");
  ASSERT_TRUE(NORV_UTILITY::writeRasterHeader(*aGroup, path("dem.dat")));
  EXPECT_DOUBLE_EQ(value(*aGroup, "DEMCoordinates.NorthingCoordinateBegin"), 46.0);
  EXPECT_DOUBLE_EQ(value(*aGroup, "DEMCoordinates.NorthingGridSize"), -0.001);
  EXPECT_DOUBLE_EQ(value(*aGroup, "DEMCoordinates.NorthingCoordinateEnd"), 45.0);
  EXPECT_DOUBLE_EQ(value(*aGroup, "DEMCoordinates.EastingCoordinateBegin"), 7.0);
  EXPECT_DOUBLE_EQ(value(*aGroup, "DEMCoordinates.EastingGridSize"), 0.002);
  EXPECT_DOUBLE_EQ(value(*aGroup, "DEMCoordinates.EastingCoordinateEnd"), 11.0);

  // The same written to the description.
  auto aRead = envitest::headerGroup();
  ASSERT_TRUE(aRead->readXML(path("dem.dat.sml"), false));
  EXPECT_DOUBLE_EQ(value(*aRead, "DEMCoordinates.NorthingCoordinateBegin"), 46.0);
  EXPECT_DOUBLE_EQ(value(*aRead, "DEMCoordinates.EastingCoordinateEnd"), 11.0);
}

// North up: the line step is negative, the corners run from the southern
// edge (Begin) to the upper-left northing (End) with a positive grid size.
TEST_F(HeaderFiles, DemCornersNorthUp) {
  auto aGroup = rasterHeader(1000, 2000, "FLOAT");
  geocode(*aGroup, 7.0, 45.0, 0.002, -0.001, "GEO-GLOBAL");
  ASSERT_TRUE(NORV_UTILITY::writeRasterHeader(*aGroup, path("north_up")));
  EXPECT_DOUBLE_EQ(value(*aGroup, "DEMCoordinates.NorthingCoordinateBegin"), 44.0);
  EXPECT_DOUBLE_EQ(value(*aGroup, "DEMCoordinates.NorthingGridSize"), 0.001);
  EXPECT_DOUBLE_EQ(value(*aGroup, "DEMCoordinates.NorthingCoordinateEnd"), 45.0);
  // The ENVI header ties the upper-left corner to 45 N with the spacing's
  // absolute value.
  EXPECT_NE(read(path("north_up.hdr")).find("1, 1, 7, 45, 0.002, 0.001, WGS-84"), std::string::npos);
}

TEST_F(HeaderFiles, NotGeocodedKeepsDemCoordinates) {
  auto aGroup = rasterHeader(10, 10, "FLOAT");
  geocode(*aGroup, 7.0, 45.0, 0.002, -0.001, "GEO-GLOBAL");
  setText(*aGroup, "RasterInfo.GeocodedImage", "ok");
  setDouble(*aGroup, "DEMCoordinates.NorthingCoordinateBegin", 123.0);
  ASSERT_TRUE(NORV_UTILITY::writeRasterHeader(*aGroup, path("radar")));
  EXPECT_DOUBLE_EQ(value(*aGroup, "DEMCoordinates.NorthingCoordinateBegin"), 123.0);
  EXPECT_FALSE((*aGroup)["DEMCoordinates.EastingCoordinateEnd"].isSetValue());
}

TEST_F(HeaderFiles, ChannelCountAndBothFiles) {
  auto aGroup = rasterHeader(2, 2, "FLOAT");
  ASSERT_TRUE(NORV_UTILITY::writeRasterHeader(*aGroup, path("sub/dir/r.dat")));
  EXPECT_EQ((*aGroup)["RasterInfo.NrOfChannels"].getInteger(), 1);
  EXPECT_TRUE(testsupport::exists(path("sub/dir/r.dat.sml")));
  EXPECT_TRUE(testsupport::exists(path("sub/dir/r.hdr")));
  EXPECT_NE(read(path("sub/dir/r.dat.sml")).find("NrOfChannels"), std::string::npos);
}

TEST_F(HeaderFiles, OldDescriptionIsReplaced) {
  auto aOld = rasterHeader(2, 2, "FLOAT");
  setText(*aOld, "Sensor.SensorName", "ERS-1");
  ASSERT_TRUE(NORV_UTILITY::writeRasterHeader(*aOld, path("r")));
  ASSERT_NE(read(path("r.sml")).find("ERS-1"), std::string::npos);
  auto aNew = rasterHeader(3, 3, "INT");
  ASSERT_TRUE(NORV_UTILITY::writeRasterHeader(*aNew, path("r")));
  const std::string aText = read(path("r.sml"));
  EXPECT_EQ(aText.find("ERS-1"), std::string::npos) << aText;
  EXPECT_NE(aText.find("INT"), std::string::npos);
}

// An ENVI header that cannot be written (a folder or the full device in its
// place) fails the write; the description is written all the same. A
// header without what an ENVI header needs (no cell type) gets none, which
// is no failure.
TEST_F(HeaderFiles, EnviHeaderThatCannotBeWrittenFailsTheWrite) {
  std::filesystem::create_directories(path("folder.hdr"));
  std::filesystem::create_symlink("/dev/full", path("full.hdr"));
  for (const std::string aName : {"folder", "full"}) {
    auto aGroup = rasterHeader(2, 2, "FLOAT");
    EXPECT_FALSE(NORV_UTILITY::writeRasterHeader(*aGroup, path(aName))) << aName;
    EXPECT_NE(read(path(aName + ".sml")).find("NrOfChannels"), std::string::npos) << aName;
  }
  auto aUntyped = envitest::headerGroup();
  setInteger(*aUntyped, "RasterInfo.NrOfLinesPerImage", 2);
  setInteger(*aUntyped, "RasterInfo.NrOfPixelsPerLine", 2);
  EXPECT_TRUE(NORV_UTILITY::writeRasterHeader(*aUntyped, path("untyped")));
  EXPECT_TRUE(testsupport::exists(path("untyped.sml")));
  EXPECT_FALSE(testsupport::exists(path("untyped.hdr")));
}
