// The headers this system writes, read back by GDAL, the reference reader
// users open our rasters with: for a table of rasters (cell types, byte
// orders, geographic and UTM systems, a raster without map, a classification
// with class names and colours), GDAL's size, bands, data type, no-data
// value, geotransform, CRS, classes and pixel values must be what we wrote;
// so must the pixels of records with a row suffix, and the projected
// coordinates of a polar stereographic system whose latitude of true scale
// comes from its map-definition block.
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "raster/orv_envi_util.h"
#include "test_envi_support.h"
#include "test_map_support.h"

using namespace envitest;
using maptest::MapTest;

namespace {

// Standard output of a shell command.
std::string run(const std::string& theCommand) {
  std::string aOut;
  FILE* aPipe = ::popen(theCommand.c_str(), "r");
  if (aPipe == nullptr) return aOut;
  char aBuffer[4096];
  size_t n;
  while ((n = std::fread(aBuffer, 1, sizeof aBuffer, aPipe)) > 0) aOut.append(aBuffer, n);
  ::pclose(aPipe);
  return aOut;
}

// What gdalinfo -json says, as "key value" lines.
std::map<std::string, std::string> gdalInfo(const std::string& theFile) {
  static const char* kScript =
      "import json,sys\n"
      "d=json.load(sys.stdin)\n"
      "print('size', '%d %d' % tuple(d['size']))\n"
      "print('bands', len(d['bands']))\n"
      "b=d['bands'][0]\n"
      "print('type', b['type'])\n"
      "print('nodata', repr(float(b['noDataValue'])) if 'noDataValue' in b else 'none')\n"
      "print('gt', ' '.join(repr(float(v) + 0.0) for v in d['geoTransform']) if 'geoTransform' in d else 'none')\n"
      "print('categories', '|'.join(b.get('categories', [])) or 'none')\n"
      "ct=b.get('colorTable')\n"
      "print('colors', ';'.join(','.join(str(c) for c in e[:3]) for e in ct['entries']) if ct else 'none')\n";
  const std::string aScript = "/tmp/pellimor_gdalinfo_" + std::to_string(::getpid()) + ".py";
  testsupport::writeFile(aScript, kScript);
  std::istringstream aLines(run("gdalinfo -json '" + theFile + "' 2>/dev/null | python3 " + aScript));
  std::map<std::string, std::string> aInfo;
  std::string aLine;
  while (std::getline(aLines, aLine)) {
    const size_t aBlank = aLine.find(' ');
    if (aBlank != std::string::npos) aInfo[aLine.substr(0, aBlank)] = aLine.substr(aBlank + 1);
  }
  return aInfo;
}

// The CRS GDAL reads for theSource (a raster, or "EPSG:n" for the published
// definition), as a PROJ string; "none" without CRS.
std::string gdalCrs(const std::string& theSource) {
  std::string aOut = run("gdalsrsinfo -o proj4 '" + theSource + "' 2>/dev/null");
  while (!aOut.empty() && (aOut.back() == '\n' || aOut.back() == ' ')) aOut.pop_back();
  while (!aOut.empty() && (aOut.front() == '\n' || aOut.front() == ' ')) aOut.erase(0, 1);
  return aOut.empty() ? "none" : aOut;
}

// The CRS of the raster equals the published EPSG definition.
void expectCrs(const std::string& theRaster, const std::string& theEpsg, const std::string& theName) {
  if (theEpsg == "none") {
    EXPECT_EQ(gdalCrs(theRaster), "none") << theName;
    return;
  }
  const std::string aPublished = gdalCrs("EPSG:" + theEpsg);
  ASSERT_NE(aPublished, "none") << theEpsg;
  EXPECT_EQ(gdalCrs(theRaster), aPublished) << theName;
}

// The pixel values of band 1 in file order, as GDAL reads them.
std::vector<double> gdalValues(const std::string& theFile) {
  std::istringstream aLines(run("gdal_translate -q -of XYZ '" + theFile + "' /vsistdout/ 2>/dev/null"));
  std::vector<double> aValues;
  double x, y, v;
  while (aLines >> x >> y >> v) aValues.push_back(v);
  return aValues;
}

// Appends theValue in the cell type's representation and byte order.
template <typename T>
void put(std::string& theBytes, double theValue, bool theBigEndian) {
  const T aValue = static_cast<T>(theValue);
  char aRaw[sizeof(T)];
  std::memcpy(aRaw, &aValue, sizeof(T));
  if (theBigEndian) std::reverse(aRaw, aRaw + sizeof(T));
  theBytes.append(aRaw, sizeof(T));
}

std::string encode(const std::string& theCellType, const std::vector<double>& theValues, bool theBigEndian) {
  std::string aBytes;
  for (double v : theValues) {
    if (theCellType == "FLOAT") put<float>(aBytes, v, theBigEndian);
    if (theCellType == "DOUBLE") put<double>(aBytes, v, theBigEndian);
    if (theCellType == "SHORT") put<int16_t>(aBytes, v, theBigEndian);
    if (theCellType == "UNSIGNED_SHORT") put<uint16_t>(aBytes, v, theBigEndian);
    if (theCellType == "INT") put<int32_t>(aBytes, v, theBigEndian);
    if (theCellType == "UNSIGNED_INT") put<uint32_t>(aBytes, v, theBigEndian);
    if (theCellType == "UNSIGNED_BYTE") put<uint8_t>(aBytes, v, theBigEndian);
  }
  return aBytes;
}

struct GdalCase {
  const char* name;
  const char* cellType;
  const char* byteOrder;
  const char* gdalType;
  double nullValue;
  const char* nodata;  // as GDAL reports it
  const char* state;   // null: not geocoded
  const char* hemisphere;
  const char* zone;
  double easting, northing, spacingEast, spacingNorth;
  const char* gt;    // GDAL's geotransform
  const char* epsg;  // "none" without CRS
};

void PrintTo(const GdalCase& theCase, std::ostream* theStream) { *theStream << theCase.name; }

class EnviGdal : public MapTest {};

// One raster of the table per test: GDAL runs several times for each.
class EnviGdalCase : public MapTest, public ::testing::WithParamInterface<GdalCase> {};

const GdalCase kCases[] = {
    {"float_lsbf_geo", "FLOAT", "LSBF", "Float32", -9999.0, "-9999.0", "GEO-GLOBAL", "NORTH", nullptr, 12.3, 45.45,
     0.0002, -0.0002, "12.3 0.0002 0.0 45.45 0.0 -0.0002", "4326"},
    {"float_msbf_geo", "FLOAT", "MSBF", "Float32", -9999.9, "-9999.9", "GEO-GLOBAL", nullptr, nullptr, -70.5, -33.25,
     0.5, -0.25, "-70.5 0.5 0.0 -33.25 0.0 -0.25", "4326"},
    {"double_lsbf_small_null", "DOUBLE", "LSBF", "Float64", 1e-7, "1e-07", "GEO-GLOBAL", nullptr, nullptr, 0.0, 0.0,
     1.0, -1.0, "0.0 1.0 0.0 0.0 0.0 -1.0", "4326"},
    {"short_lsbf_utm_north", "SHORT", "LSBF", "Int16", -32768.0, "-32768.0", "UTM-GLOBAL", "NORTH", "33", 500000.0,
     4649776.0, 20.0, -20.0, "500000.0 20.0 0.0 4649776.0 0.0 -20.0", "32633"},
    {"ushort_msbf_utm_south", "UNSIGNED_SHORT", "MSBF", "UInt16", 65535.0, "65535.0", "UTM-GLOBAL", "SOUTH", "33",
     300000.0, 7000000.0, 10.0, -10.0, "300000.0 10.0 0.0 7000000.0 0.0 -10.0", "32733"},
    {"int_lsbf_utm_zone1_south", "INT", "LSBF", "Int32", -1.0, "-1.0", "UTM-GLOBAL", "SOUTH", "1", 166021.0, 9000000.0,
     30.0, -30.0, "166021.0 30.0 0.0 9000000.0 0.0 -30.0", "32701"},
    {"uint_msbf_utm_zone60_north", "UNSIGNED_INT", "MSBF", "UInt32", 0.0, "0.0", "UTM-GLOBAL", "NORTH", "60", 400000.0,
     100000.0, 5.0, -5.0, "400000.0 5.0 0.0 100000.0 0.0 -5.0", "32660"},
    {"float_lsbf_nan_null", "FLOAT", "LSBF", "Float32", std::numeric_limits<double>::quiet_NaN(), "nan", "GEO-GLOBAL",
     nullptr, nullptr, 100.0, 10.0, 0.25, -0.25, "100.0 0.25 0.0 10.0 0.0 -0.25", "4326"},
    {"int_msbf_plain", "INT", "MSBF", "Int32", -5.0, "-5.0", nullptr, nullptr, nullptr, 0, 0, 0, 0, "none", "none"},
};

}  // namespace

TEST_P(EnviGdalCase, HeaderReadBackByGdal) {
  ASSERT_NE(run("gdalinfo --version"), "") << "gdalinfo (gdal-bin) is needed: tools/install_deps.sh installs it";
  const GdalCase& c = GetParam();
  const std::vector<double> kValues = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 250, 12};
  auto aGroup = rasterHeader(3, 4, c.cellType, c.byteOrder);
  setDouble(*aGroup, "RasterInfo.NullCellValue", c.nullValue);
  if (c.state) {
    geocode(*aGroup, c.easting, c.northing, c.spacingEast, c.spacingNorth, c.state, c.hemisphere,
            std::string(c.state) == "UTM-GLOBAL" ? "UTM" : nullptr, c.zone, "WGS84");
  }
  const std::string aRaster = path(std::string(c.name) + ".dat");
  std::vector<double> aValues = kValues;
  if (std::string(c.cellType) == "SHORT") aValues[1] = -300;
  testsupport::writeFile(aRaster, encode(c.cellType, aValues, std::string(c.byteOrder) == "MSBF"));
  ASSERT_TRUE(NORV_UTILITY::writeRasterHeader(*aGroup, aRaster)) << c.name;

  std::map<std::string, std::string> aInfo = gdalInfo(aRaster);
  EXPECT_EQ(aInfo["size"], "4 3") << c.name;
  EXPECT_EQ(aInfo["bands"], "1") << c.name;
  EXPECT_EQ(aInfo["type"], c.gdalType) << c.name;
  EXPECT_EQ(aInfo["nodata"], c.nodata) << c.name;
  EXPECT_EQ(aInfo["gt"], c.gt) << c.name;
  expectCrs(aRaster, c.epsg, c.name);
  // Byte order and data type together: the values read back.
  const std::vector<double> aRead = gdalValues(aRaster);
  EXPECT_EQ(aRead, aValues) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Rasters, EnviGdalCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GdalCase>& theInfo) {
                           return std::string(theInfo.param.name);
                         });

TEST_F(EnviGdal, ClassificationNamesAndColours) {
  ASSERT_NE(run("gdalinfo --version"), "");
  auto aGroup = rasterHeader(2, 3, "UNSIGNED_BYTE");
  setText(*aGroup, "RasterInfo.DataUnits", "CLASSIFICATION");
  setDouble(*aGroup, "RasterInfo.NullCellValue", 255.0);
  geocode(*aGroup, 10.0, 50.0, 0.5, -0.5, "GEO-GLOBAL");
  const std::vector<std::string> kNames = {"No Displacement", "Linear", "Quadratic"};
  CFieldOfSection& aNames = (*aGroup)["RasterInfo.ClassificationName"];
  aNames.makeVector(3);
  for (int i = 0; i < 3; ++i) aNames.setString(0, i, kNames[static_cast<size_t>(i)]);
  const int kLut[3][3] = {{0, 0, 0}, {255, 0, 0}, {0, 128, 255}};
  const char* kLuts[3] = {"RasterInfo.TiffLUTRed", "RasterInfo.TiffLUTGreen", "RasterInfo.TiffLUTBlue"};
  for (int c = 0; c < 3; ++c) {
    (*aGroup)[kLuts[c]].makeVector(3);
    for (int i = 0; i < 3; ++i) (*aGroup)[kLuts[c]].setInteger(0, i, kLut[i][c]);
  }
  const std::string aRaster = path("classification");
  testsupport::writeFile(aRaster, encode("UNSIGNED_BYTE", {0, 1, 2, 2, 1, 0}, false));
  ASSERT_TRUE(NORV_UTILITY::writeRasterHeader(*aGroup, aRaster));

  std::map<std::string, std::string> aInfo = gdalInfo(aRaster);
  EXPECT_EQ(aInfo["type"], "Byte");
  EXPECT_EQ(aInfo["categories"], "No Displacement|Linear|Quadratic");
  EXPECT_EQ(aInfo["colors"], "0,0,0;255,0,0;0,128,255");
  EXPECT_EQ(aInfo["gt"], "10.0 0.5 0.0 50.0 0.0 -0.5");
  expectCrs(aRaster, "4326", "classification");
  EXPECT_EQ(gdalValues(aRaster), (std::vector<double>{0, 1, 2, 2, 1, 0}));
}

namespace {

// 1 when the CRS GDAL reads for theRaster is the published EPSG definition
// theEpsg (osr's IsSame), 0 when it is another, "none" without CRS.
std::string gdalIsEpsg(const std::string& theRaster, int theEpsg) {
  return run(
      "PELLIMOR_RASTER='" + theRaster + "' /usr/bin/python3 -c \""
      "import os\n"
      "from osgeo import gdal, osr\n"
      "gdal.UseExceptions()\n"
      "w=gdal.Open(os.environ['PELLIMOR_RASTER']).GetProjection()\n"
      "e=osr.SpatialReference(); e.ImportFromEPSG(" + std::to_string(theEpsg) + ")\n"
      "print(int(osr.SpatialReference(wkt=w).IsSame(e)) if w else 'none', end='')\n"
      "\" 2>&1");
}

struct SpellingCase {
  const char* name;
  const char* state;
  const char* hemisphere;
  const char* projection;
  const char* zone;
  int epsg;
};

void PrintTo(const SpellingCase& theCase, std::ostream* theStream) { *theStream << theCase.name; }

class EnviGdalSpelling : public MapTest, public ::testing::WithParamInterface<SpellingCase> {};

// Names accepted whatever their case, or with the carriage return of a
// header line, describe the same system as the spelling of the map files.
const SpellingCase kSpellings[] = {
    {"utm_global_upper", "UTM-GLOBAL", "SOUTH", "UTM", "33", 32733},
    {"utm_global_south_capitalised", "UTM-GLOBAL", "South", "UTM", "33", 32733},
    {"utm_global_south_lower", "UTM-GLOBAL", "south", "UTM", "33", 32733},
    {"utm_global_projection_lower", "UTM-GLOBAL", "SOUTH", "utm", "33", 32733},
    {"utm_global_projection_capitalised", "UTM-GLOBAL", "NORTH", "Utm", "32", 32632},
    {"utm_global_all_lower", "UTM-GLOBAL", "north", "utm", "60", 32660},
    {"generic_utm_upper", "GENERIC_UTM", "SOUTH", "UTM", "21", 32721},
    {"generic_utm_south_capitalised", "GENERIC_UTM", "South", "UTM", "21", 32721},
    {"generic_utm_projection_lower", "GENERIC_UTM", "south", "utm", "21", 32721},
    {"state_with_carriage_return", "UTM-GLOBAL\r", "SOUTH", "UTM", "33", 32733},
    {"names_with_carriage_return", "UTM-GLOBAL", "South\r", "utm\r", "33\r", 32733},
};

}  // namespace

TEST_P(EnviGdalSpelling, SameSystemAsTheMapFilesSpelling) {
  const SpellingCase& c = GetParam();
  auto aGroup = rasterHeader(3, 4, "FLOAT");
  setDouble(*aGroup, "RasterInfo.NullCellValue", -9999.0);
  geocode(*aGroup, 500000.0, 7000000.0, 20.0, -20.0, c.state, c.hemisphere, c.projection, c.zone, "WGS84");
  const std::string aRaster = path(std::string(c.name) + ".dat");
  testsupport::writeFile(aRaster, encode("FLOAT", std::vector<double>(12, 1.0), false));
  ASSERT_TRUE(NORV_UTILITY::writeRasterHeader(*aGroup, aRaster)) << c.name;
  EXPECT_EQ(gdalIsEpsg(aRaster, c.epsg), "1")
      << c.name << "\n"
      << testsupport::readFile(path(std::string(c.name) + ".hdr"));
}

INSTANTIATE_TEST_SUITE_P(Spellings, EnviGdalSpelling, ::testing::ValuesIn(kSpellings),
                         [](const ::testing::TestParamInfo<SpellingCase>& theInfo) {
                           return std::string(theInfo.param.name);
                         });

namespace {

// The values of band 1 as the ENVI format defines the records of a header
// with "minor frame offsets" {p,s}: p bytes before and s bytes after the
// pixels of every line. GDAL's ENVI driver reads the header's keys but skips
// no bytes between lines, so the values are read through a raw GDAL band
// laid out from GDAL's reading of the header: samples, lines, data type,
// byte order, header offset and minor frame offsets.
std::vector<double> gdalValuesThroughFrameOffsets(const std::string& theRaster) {
  std::istringstream aOut(run(
      "PELLIMOR_RASTER='" + theRaster + "' /usr/bin/python3 -c \""
      "import os\n"
      "from osgeo import gdal\n"
      "gdal.UseExceptions()\n"
      "p=os.path.abspath(os.environ['PELLIMOR_RASTER'])\n"
      "m=gdal.Open(p).GetMetadata('ENVI')\n"
      "pre,post=(int(v) for v in m.get('minor_frame_offsets','{0,0}').strip('{}').split(','))\n"
      "t,n={'1':('Byte',1),'2':('Int16',2),'3':('Int32',4),'4':('Float32',4),'5':('Float64',8),"
      "'12':('UInt16',2),'13':('UInt32',4)}[m['data_type']]\n"
      "x,y=int(m['samples']),int(m['lines'])\n"
      "v=('<VRTDataset rasterXSize=\\\"%d\\\" rasterYSize=\\\"%d\\\"><VRTRasterBand dataType=\\\"%s\\\" band=\\\"1\\\" "
      "subClass=\\\"VRTRawRasterBand\\\"><SourceFilename relativeToVRT=\\\"0\\\">%s</SourceFilename>"
      "<ImageOffset>%d</ImageOffset><PixelOffset>%d</PixelOffset><LineOffset>%d</LineOffset>"
      "<ByteOrder>%s</ByteOrder></VRTRasterBand></VRTDataset>')"
      " % (x,y,t,p,int(m['header_offset'])+pre,n,pre+x*n+post,'MSB' if m['byte_order']=='1' else 'LSB')\n"
      "print(' '.join(repr(float(a)) for a in gdal.Open(v).ReadAsArray().ravel()))\n"
      "\" 2>&1"));
  std::vector<double> aValues;
  double v;
  while (aOut >> v) aValues.push_back(v);
  return aValues;
}

}  // namespace

// Records with a row suffix and no prefix: the header says so in its
// "minor frame offsets", and a reader that follows them reads every line's
// pixels, not the suffix bytes.
TEST_F(EnviGdal, RowSuffixWithoutPrefixIsInTheMinorFrameOffsets) {
  ASSERT_NE(run("gdalinfo --version"), "");
  struct Case {
    const char* cellType;
    const char* byteOrder;
    int suffix;
  };
  const std::vector<double> kValues = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 250, 12};
  for (const Case& c : {Case{"FLOAT", "LSBF", 8}, Case{"SHORT", "MSBF", 3}}) {
    SCOPED_TRACE(c.cellType);
    auto aGroup = rasterHeader(3, 4, c.cellType, c.byteOrder);
    setInteger(*aGroup, "RasterInfo.RowSuffix", c.suffix);
    // Each record: the line's pixels, then suffix bytes that read as no value
    // of the raster.
    std::string aBytes;
    for (size_t r = 0; r < 3; ++r) {
      aBytes += encode(c.cellType, std::vector<double>(kValues.begin() + 4 * r, kValues.begin() + 4 * r + 4),
                       std::string(c.byteOrder) == "MSBF");
      aBytes += std::string(static_cast<size_t>(c.suffix), '\x7f');
    }
    const std::string aRaster = path(std::string("suffix_") + c.cellType + ".dat");
    testsupport::writeFile(aRaster, aBytes);
    ASSERT_TRUE(NORV_UTILITY::writeRasterHeader(*aGroup, aRaster));

    const std::string aHeader = read(path(std::string("suffix_") + c.cellType + ".hdr"));
    EXPECT_NE(aHeader.find("\nminor frame offsets       = {0," + std::to_string(c.suffix) + "}\n"), std::string::npos)
        << aHeader;
    EXPECT_EQ(gdalValuesThroughFrameOffsets(aRaster), kValues) << aHeader;
  }
}

namespace {

// A polar stereographic state whose hemisphere blocks set the latitude of
// true scale (phi1) and the central meridian on WGS 84.
const char* kPolarStereographicMap =
    "[state_POLAR_STEREOGRAPHIC]\n"
    "state = POLAR_STEREOGRAPHIC\n"
    "hemisphere = {NORTH SOUTH}\n"
    "ellipsoid = {WGS84}\n"
    "x0 = 0.0\n"
    "y0 = 0.0\n"
    "\n"
    "[hemisphere_NORTH]\n"
    "phi1 = 70.0\n"
    "cm = -45.0\n"
    "\n"
    "[hemisphere_SOUTH]\n"
    "phi1 = -71.0\n"
    "cm = 0.0\n"
    "\n"
    "[ellipsoid_WGS84]\n"
    "abl = {6378137.0 6356752.314245179}\n";

// How far (metres, largest of easting and northing) the projected position
// of (theLon, theLat) in the CRS GDAL reads for theRaster lies from the one
// in the published EPSG definition theEpsg; "none" when GDAL reads no CRS.
std::string gdalProjectedDistance(const std::string& theRaster, int theEpsg, double theLon, double theLat) {
  std::string aOut = run(
      "PELLIMOR_RASTER='" + theRaster + "' /usr/bin/python3 -c \""
      "import os\n"
      "from osgeo import gdal, osr\n"
      "gdal.UseExceptions()\n"
      "gdal.PushErrorHandler('CPLQuietErrorHandler')\n"
      "w=gdal.Open(os.environ['PELLIMOR_RASTER']).GetProjection()\n"
      "if not w: print('none'); raise SystemExit\n"
      "g=osr.SpatialReference(); g.ImportFromEPSG(4326)\n"
      "e=osr.SpatialReference(); e.ImportFromEPSG(" + std::to_string(theEpsg) + ")\n"
      "r=osr.SpatialReference(wkt=w)\n"
      "for s in (g,e,r): s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
      "a=osr.CoordinateTransformation(g,r).TransformPoint(" + std::to_string(theLon) + "," +
      std::to_string(theLat) + ")\n"
      "b=osr.CoordinateTransformation(g,e).TransformPoint(" + std::to_string(theLon) + "," +
      std::to_string(theLat) + ")\n"
      "print(repr(max(abs(a[0]-b[0]),abs(a[1]-b[1]))))\n"
      "\" 2>&1");
  while (!aOut.empty() && aOut.back() == '\n') aOut.pop_back();
  return aOut;
}

}  // namespace

// The latitude of true scale of a polar stereographic system comes from its
// map-definition block (phi1, in degrees there): GDAL reads the header as
// the published system with that latitude, so a point far from the pole
// lands where that system puts it.
TEST_F(EnviGdal, PolarStereographicTrueScaleLatitudeFromTheMapFile) {
  useOwnMapFiles("POLAR_STEREOGRAPHIC", kPolarStereographicMap);
  struct Case {
    const char* hemisphere;
    int epsg;  // WGS 84 / NSIDC Sea Ice Polar Stereographic North; WGS 84 / Antarctic Polar Stereographic
    double lon, lat;
  };
  for (const Case& c : {Case{"NORTH", 3413, -15.0, 62.5}, Case{"SOUTH", 3031, 40.0, -60.0}}) {
    SCOPED_TRACE(c.hemisphere);
    auto aGroup = rasterHeader(3, 4, "FLOAT");
    setDouble(*aGroup, "RasterInfo.NullCellValue", -9999.0);
    geocode(*aGroup, -1000000.0, 500000.0, 1000.0, -1000.0, "POLAR_STEREOGRAPHIC", c.hemisphere, nullptr, nullptr,
            "WGS84");
    const std::string aRaster = path(std::string("polar_") + c.hemisphere + ".dat");
    testsupport::writeFile(aRaster, encode("FLOAT", std::vector<double>(12, 1.0), false));
    ASSERT_TRUE(NORV_UTILITY::writeRasterHeader(*aGroup, aRaster));
    const std::string aDistance = gdalProjectedDistance(aRaster, c.epsg, c.lon, c.lat);
    char* aEnd = nullptr;
    const double aMetres = std::strtod(aDistance.c_str(), &aEnd);
    EXPECT_TRUE(aEnd != aDistance.c_str() && *aEnd == '\0' && aMetres < 1e-3)
        << aDistance << "\n"
        << read(path(std::string("polar_") + c.hemisphere + ".hdr"));
  }
}
