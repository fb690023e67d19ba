// Projection texts: the fixed published definitions chosen by the map's
// names and zone, and the texts composed from its parameters.
#include <string>

#include "test_map_support.h"

using maptest::MapTest;

namespace {

// The map holds angles in radians; composed texts print them in degrees with six decimals, so 140
// * kDeg appears as 140.000000.
constexpr double kDeg = 0.017453292519943295;

// Only the name fields are set, with no init, so no map files are read and the numeric members
// keep their defaults. getWkt then picks a fixed text from the names alone, or composes one from
// whichever numeric fields a test sets afterwards.
YDF_MAP namedMap(const char* theState, const char* theHemisphere = "", const char* theProjection = "",
                 const char* theZone = "", const char* theEllipsoid = "", const char* theDatumShift = "") {
  YDF_MAP aMap;
  aMap.mState = theState;
  aMap.mHemisphere = theHemisphere;
  aMap.mProjection = theProjection;
  aMap.mZone = theZone;
  aMap.mEllipsoid = theEllipsoid;
  aMap.mDatumShift = theDatumShift;
  return aMap;
}

// The expected text for state GEO-GLOBAL. The Degree unit is printed with its own rounded value.
const std::string kWgs84Geographic =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

}  // namespace

// An empty expected text means the names select nothing. "geo-global" in lower case and MERCATOR
// give none, while "ups", "north" and "wgs84" in lower case still select the UPS North text.
// AUSTRALIA zone 55 with GDA_1994 gives the MGA text; zones 47 and 59 with GDA94 give none.
TEST_F(MapTest, WktFixedTexts) {
  struct Case {
    YDF_MAP map;
    std::string text;
  };
  const Case kCases[] = {
      {namedMap("GEO-GLOBAL"), kWgs84Geographic},
      {namedMap("geo-global"), ""},
      {namedMap("MERCATOR"), ""},
      {namedMap("GEO-JGD_2011"),
       "GEOGCS[\"GCS_JGD_2011\",DATUM[\"D_JGD_2011\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
       "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]"},
      {namedMap("JAPAN_JPRC_JGD2000", "NORTH", "TM", "1"),
       "PROJCS[\"JGD_2000_Japan_Zone_1\",GEOGCS[\"GCS_JGD_2000\",DATUM[\"D_JGD_2000\",SPHEROID[\"GRS_1980\","
       "6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION["
       "\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],PARAMETER["
       "\"Central_Meridian\",129.5],PARAMETER[\"Scale_Factor\",0.9999],PARAMETER[\"Latitude_Of_Origin\",33.0],"
       "UNIT[\"Meter\",1.0]]"},
      {namedMap("ups", "north", "ups", "", "wgs84"),
       "PROJCS[\"UPS_North\", GEOGCS[\"GCS_WGS_1984\", DATUM[\"D_WGS_1984\", SPHEROID[\"WGS_1984\", 6378137.0, "
       "298.257223563]], PRIMEM[\"Greenwich\", 0.0], UNIT[\"Degree\", 0.0174532925199433]], PROJECTION["
       "\"Stereographic\"], PARAMETER[\"False_Easting\", 2000000.0], PARAMETER[\"False_Northing\", 2000000.0], "
       "PARAMETER[\"Central_Meridian\", 0.0], PARAMETER[\"Scale_Factor\", 0.994], PARAMETER["
       "\"Latitude_Of_Origin\", 90.0], UNIT[\"Meter\", 1.0]]"},
      {namedMap("AUSTRALIA", "SOUTH", "UTM", "55", "GRS_1980", "GDA_1994"),
       "PROJCS[\"GDA_1994_MGA_Zone_55\",GEOGCS[\"GCS_GDA_1994\",DATUM[\"D_GDA_1994\",SPHEROID[\"GRS_1980\","
       "6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION["
       "\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",10000000.0],"
       "PARAMETER[\"Central_Meridian\",147.0],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\","
       "0.0],UNIT[\"Meter\",1.0]]"},
      {namedMap("AUSTRALIA", "SOUTH", "UTM", "47", "GRS_1980", "GDA94"), ""},
      {namedMap("AUSTRALIA", "SOUTH", "UTM", "59", "GRS_1980", "GDA94"), ""},
      {namedMap("ETRS89_LAEA_EUROPE"),
       "PROJCS[\"ETRS_1989_LAEA\",GEOGCS[\"GCS_ETRS_1989\",DATUM[\"D_ETRS_1989\",SPHEROID[\"GRS_1980\",6378137.0,"
       "298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION["
       "\"Lambert_Azimuthal_Equal_Area\"],PARAMETER[\"False_Easting\",4321000.0],PARAMETER[\"False_Northing\","
       "3210000.0],PARAMETER[\"Central_Meridian\",10.0],PARAMETER[\"Latitude_Of_Origin\",52.0],UNIT[\"Meter\","
       "1.0]]"},
      {namedMap("SWITZERLAND", "NORTH", "chom", "", "B1841", "CH1903+"),
       "PROJCS[\"CH1903+_LV95\",GEOGCS[\"GCS_CH1903+\",DATUM[\"D_CH1903+\",SPHEROID[\"Bessel_1841\",6377397.155,"
       "299.1528128]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION["
       "\"Hotine_Oblique_Mercator_Azimuth_Center\"],PARAMETER[\"False_Easting\",2600000.0],PARAMETER["
       "\"False_Northing\",1200000.0],PARAMETER[\"Scale_Factor\",1.0],PARAMETER[\"Azimuth\",90.0],PARAMETER["
       "\"Longitude_Of_Center\",7.439583333333333],PARAMETER[\"Latitude_Of_Center\",46.95240555555556],UNIT["
       "\"Meter\",1.0]]"},
  };
  // State and zone are streamed so a failing row can be identified.
  for (const Case& c : kCases) EXPECT_EQ(c.map.getWkt(), c.text) << c.map.mState << " " << c.map.mZone;
}

TEST_F(MapTest, WktJapaneseZones) {
  // JPRC zone 9 is a fixed text with meridian 139.8333333333333. UTM zone 54 gives 6 * 54 - 183 =
  // 141.
  EXPECT_EQ(namedMap("JAPAN_JPRC_JGD2011", "", "", "9").getWkt().substr(0, 35),
            "PROJCS[\"JGD_2011_Japan_Zone_9\",GEOG");
  EXPECT_NE(namedMap("JAPAN_JPRC_JGD2011", "", "", "9").getWkt().find("\"Central_Meridian\",139.8333333333333"),
            std::string::npos);
  EXPECT_NE(namedMap("JAPAN_UTM_JGD2011", "", "", "54").getWkt().find("\"JGD_2011_UTM_Zone_54N\""), std::string::npos);
  EXPECT_NE(namedMap("JAPAN_UTM_JGD2011", "", "", "54").getWkt().find("\"Central_Meridian\",141.0"), std::string::npos);

  // Zone 20 has no fixed text, so the text is composed from mCm, mPhi0 and mK0, each printed with
  // six decimals. That is why 0.9999 appears as 0.999900.
  YDF_MAP aPlane = namedMap("JAPAN_JPRC_JGD2011", "", "", "20");
  aPlane.mCm = 140.0 * kDeg;
  aPlane.mPhi0 = 36.0 * kDeg;
  aPlane.mK0 = 0.9999;
  EXPECT_EQ(aPlane.getWkt(),
            "PROJCS[\"JGD_2011_Japan_Zone_20\",GEOGCS[\"GCS_JGD_2011\",DATUM[\"D_JGD_2011\",SPHEROID[\"GRS_1980\", "
            "6378137.0, 298.257222101]], PRIMEM[\"Greenwich\", 0.0], UNIT[\"Degree\", 0.0174532925199433]], "
            "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\", 0.0],PARAMETER[\"False_Northing\", "
            "0.0],PARAMETER[\"Central_Meridian\", 140.000000],PARAMETER[\"Scale_Factor\", 0.999900],PARAMETER["
            "\"Latitude_of_Origin\", 36.000000],UNIT[\"Meter\", 1.0]]");

  // A UTM zone outside the published range keeps the map's false easting.
  YDF_MAP aUtm = namedMap("JAPAN_UTM_JGD2011", "NORTH", "UTM", "50");
  // Zone 50 is composed from the map's own fields. mY0 keeps its default 0, so the false northing
  // prints as 0.000000.
  aUtm.mX0 = 500000.0;
  aUtm.mCm = 117.0 * kDeg;
  aUtm.mK0 = 0.9996;
  const std::string aText = aUtm.getWkt();
  EXPECT_NE(aText.find("PROJCS[\"JGD_2011_UTM_Zone_50N\""), std::string::npos);
  EXPECT_NE(aText.find("PARAMETER[\"False_Easting\", 500000.000000]"), std::string::npos) << aText;
  EXPECT_NE(aText.find("PARAMETER[\"False_Northing\", 0.000000]"), std::string::npos) << aText;
}

TEST_F(MapTest, WktUtmZone33South) {
  YDF_MAP aMap;
  // The text is composed from the values init set: false easting 500000, false northing 10000000
  // from SOUTH, meridian 15 and k0 0.9996. Latitude of origin is fixed as 0.0.
  aMap.init("UTM-GLOBAL", "SOUTH", "UTM", "33", "WGS84", nullptr);
  EXPECT_EQ(aMap.getWkt(),
            "PROJCS[\"UTM_Zone_33S\", GEOGCS[\"GCS_WGS_1984\", DATUM[\"D_WGS_1984\", SPHEROID[\"WGS_1984\", "
            "6378137.0, 298.257223563]], PRIMEM[\"Greenwich\", 0.0], UNIT[\"Degree\", 0.0174532925199433]], "
            "PROJECTION[\"Transverse_Mercator\"], PARAMETER[\"False_Easting\", 500000.000000], PARAMETER["
            "\"False_Northing\", 10000000.000000], PARAMETER[\"Central_Meridian\", 15.000000], PARAMETER["
            "\"Scale_Factor\", 0.999600], PARAMETER[\"Latitude_Of_Origin\", 0.0], UNIT[\"Meter\", 1.0]]");
}

TEST_F(MapTest, WktUtmTemplatesByEllipsoid) {
  // The ellipsoid name picks the geographic part. GRS_1980 gives GCS_GRS_1980 and GRS80 gives
  // SPHEROID GRS80 under UTM-GLOBAL, while GENERIC_UTM keeps WGS 1984 even for GRS80.
  EXPECT_NE(namedMap("UTM-GLOBAL", "NORTH", "UTM", "32", "GRS_1980").getWkt().find("GEOGCS[\"GCS_GRS_1980\""),
            std::string::npos);
  EXPECT_NE(namedMap("UTM-GLOBAL", "NORTH", "UTM", "32", "GRS80").getWkt().find("SPHEROID[\"GRS80\""),
            std::string::npos);
  EXPECT_NE(namedMap("GENERIC_UTM", "NORTH", "UTM", "32", "GRS80").getWkt().find("GEOGCS[\"GCS_WGS_1984\""),
            std::string::npos);
  EXPECT_NE(namedMap("UTM-GLOBAL", "NORTH", "UTM", "32", "WGS84").getWkt().find("\"UTM_Zone_32N\""), std::string::npos);
}

TEST_F(MapTest, WktEmptyHemisphereHasNoNul) {
  // With no hemisphere, the zone name has no N or S letter, and the text must hold no '\0'
  // character.
  const std::string aText = namedMap("UTM-GLOBAL", "", "UTM", "32", "WGS84").getWkt();
  EXPECT_EQ(aText.find('\0'), std::string::npos);
  EXPECT_NE(aText.find("\"UTM_Zone_32\""), std::string::npos);
}

TEST_F(MapTest, WktComposedEqualAreaTexts) {
  // The state in lower case still selects the composed LAEA text. Its numbers come from the fields
  // set here: 52 * kDeg prints as 52.000000.
  YDF_MAP aLaea = namedMap("lambert_azimuthal_equalarea");
  aLaea.mX0 = 4321000.0;
  aLaea.mY0 = 3210000.0;
  aLaea.mCm = 10.0 * kDeg;
  aLaea.mPhi0 = 52.0 * kDeg;
  EXPECT_EQ(aLaea.getWkt(),
            "PROJCS[\"LAMBERT_AZIMUTHAL_EQUAL_AREA\",GEOGCS[\"GCS_ETRS_1989\",DATUM[\"D_ETRS_1989\",SPHEROID["
            "\"GRS_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
            "PROJECTION[\"Lambert_Azimuthal_Equal_Area\"],PARAMETER[\"False_Easting\",4321000.000000],PARAMETER["
            "\"False_Northing\",3210000.000000],PARAMETER[\"Central_Meridian\",10.000000],PARAMETER["
            "\"Latitude_Of_Origin\",52.000000],UNIT[\"Meter\",1.0]]");
  // The cylindrical text uses lower-case parameter names and prints its false easting as 0,
  // without decimals.
  YDF_MAP aCea = namedMap("LAMBERT_CYLINDRICAL_EQUALAREA");
  aCea.mCm = -45.0 * kDeg;
  EXPECT_NE(aCea.getWkt().find("PARAMETER[\"central_meridian\",-45.000000],PARAMETER[\"false_easting\",0]"),
            std::string::npos);
}

TEST_F(MapTest, WktJapaneseUtmOnGrs1980) {
  // JAPAN_UTM on GRS_1980 yields the JGD 2000 zone name. The numbers are composed from mX0, mCm
  // and mK0 set here, with mY0 and mPhi0 printed as 0.000000.
  YDF_MAP aMap = namedMap("JAPAN_UTM", "NORTH", "UTM", "53", "GRS_1980");
  aMap.mX0 = 500000.0;
  aMap.mCm = 135.0 * kDeg;
  aMap.mK0 = 0.9996;
  EXPECT_EQ(aMap.getWkt(),
            "PROJCS[\"JGD_2000_UTM_Zone_53N\", GEOGCS[\"GCS_JGD_2000\", DATUM[\"D_JGD_2000\", SPHEROID[\"GRS_1980\", "
            "6378137.0, 298.257222101]], PRIMEM[\"Greenwich\", 0.0], UNIT[\"Degree\", 0.0174532925199433]], "
            "PROJECTION[\"Transverse_Mercator\"], PARAMETER[\"False_Easting\", 500000.000000], PARAMETER["
            "\"false_northing\", 0.000000], PARAMETER[\"central_meridian\", 135.000000], PARAMETER["
            "\"scale_factor\", 0.999600], PARAMETER[\"latitude_of_origin\", 0.000000], UNIT[\"Meter\", 1.0]]");
}
