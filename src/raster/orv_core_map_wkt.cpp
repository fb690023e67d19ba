// The coordinate reference system of a cartographic system as WKT text in
// the ESRI dialect: fixed definitions of published systems chosen by the
// map's names and zone, or texts composed from the map's parameters.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "raster/orv_core_map_utility.h"
#include "raster/orv_number_text.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_log.h"

namespace {

// The axes are held as text so they appear in the WKT exactly as written here, with no formatting
// of numbers.
struct SGeographic {
  const char* name;
  const char* datum;
  const char* spheroid;
  const char* semiMajor;
  const char* inverseFlattening;
};

// Each entry fills the GEOGCS node of the published systems below. Several of them share one
// spheroid.
constexpr SGeographic kWgs84 = {"GCS_WGS_1984", "D_WGS_1984", "WGS_1984", "6378137.0", "298.257223563"};
constexpr SGeographic kJgd2000 = {"GCS_JGD_2000", "D_JGD_2000", "GRS_1980", "6378137.0", "298.257222101"};
constexpr SGeographic kJgd2011 = {"GCS_JGD_2011", "D_JGD_2011", "GRS_1980", "6378137.0", "298.257222101"};
constexpr SGeographic kGda94 = {"GCS_GDA_1994", "D_GDA_1994", "GRS_1980", "6378137.0", "298.257222101"};
constexpr SGeographic kEtrs89 = {"GCS_ETRS_1989", "D_ETRS_1989", "GRS_1980", "6378137.0", "298.257222101"};
constexpr SGeographic kCh1903Plus = {"GCS_CH1903+", "D_CH1903+", "Bessel_1841", "6377397.155", "299.1528128"};

using Parameters = std::vector<std::pair<const char*, std::string>>;

// The GEOGCS node in the compact layout.
std::string flocal_geographic(const SGeographic& theGeo) {
  // The compact layout has no spaces after commas. The spaced texts further down are built
  // separately.
  return std::string("GEOGCS[\"") + theGeo.name + "\",DATUM[\"" + theGeo.datum + "\",SPHEROID[\"" + theGeo.spheroid +
         "\"," + theGeo.semiMajor + "," + theGeo.inverseFlattening +
         "]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
}

// A projected text in the compact layout.
std::string flocal_projected(const std::string& theName, const SGeographic& theGeo, const char* theProjection,
                             const Parameters& theParameters) {
  // The parameters are written in the order of the vector, after the PROJECTION node and before
  // the metre unit.
  std::string aText =
      "PROJCS[\"" + theName + "\"," + flocal_geographic(theGeo) + ",PROJECTION[\"" + theProjection + "\"]";
  for (const auto& aParameter : theParameters)
    aText += std::string(",PARAMETER[\"") + aParameter.first + "\"," + aParameter.second + "]";
  return aText + ",UNIT[\"Meter\",1.0]]";
}

// Transverse Mercator parameters of a UTM-like zone with a central meridian
// of 6n - 183 degrees.
Parameters flocal_utmZoneParameters(int theZone, const char* theFalseNorthing) {
  // For zone 54 the central meridian is 6*54-183 = 141.0. The false northing is passed as text by
  // the caller.
  return {{"False_Easting", "500000.0"},
          {"False_Northing", theFalseNorthing},
          {"Central_Meridian", std::to_string(6 * theZone - 183) + ".0"},
          {"Scale_Factor", "0.9996"},
          {"Latitude_Of_Origin", "0.0"}};
}

// The Japan Plane Rectangular zones 1 to 19: central meridian and latitude
// of origin as published.
constexpr std::pair<const char*, const char*> kJapanPlaneZones[19] = {
    {"129.5", "33.0"},
    {"131.0", "33.0"},
    {"132.1666666666667", "36.0"},
    {"133.5", "33.0"},
    {"134.3333333333333", "36.0"},
    {"136.0", "36.0"},
    {"137.1666666666667", "36.0"},
    {"138.5", "36.0"},
    {"139.8333333333333", "36.0"},
    {"140.8333333333333", "40.0"},
    {"140.25", "44.0"},
    {"142.25", "44.0"},
    {"144.25", "44.0"},
    {"142.0", "26.0"},
    {"127.5", "26.0"},
    {"124.0", "26.0"},
    {"131.0", "26.0"},
    {"136.0", "20.0"},
    {"154.0", "26.0"},
};

// The whole text is fixed apart from the name and the latitude of origin, which is 90.0 for north
// and -90.0 for south.
std::string flocal_upsText(bool theNorth) {
  return std::string("PROJCS[\"") + (theNorth ? "UPS_North" : "UPS_South") +
         "\", GEOGCS[\"GCS_WGS_1984\", DATUM[\"D_WGS_1984\", SPHEROID[\"WGS_1984\", 6378137.0, 298.257223563]], "
         "PRIMEM[\"Greenwich\", 0.0], UNIT[\"Degree\", 0.0174532925199433]], PROJECTION[\"Stereographic\"], "
         "PARAMETER[\"False_Easting\", 2000000.0], PARAMETER[\"False_Northing\", 2000000.0], "
         "PARAMETER[\"Central_Meridian\", 0.0], PARAMETER[\"Scale_Factor\", 0.994], "
         "PARAMETER[\"Latitude_Of_Origin\", " +
         (theNorth ? "90.0" : "-90.0") + "], UNIT[\"Meter\", 1.0]]";
}

// This is an exact, case-sensitive comparison, unlike forv_equalsNoCase.
bool flocal_is(const std::string& theText, const char* theName) { return theText == theName; }
// The zone text read as a decimal integer (leading digits); empty gives 0.
int flocal_zoneNumber(const std::string& theZone) {
  // "54N" gives 54, while "N54" and "" give 0. A 0 falls outside every published zone range below.
  return static_cast<int>(std::strtol(theZone.c_str(), nullptr, 10));
}

// The texts of the published systems chosen by the map's names (and zone
// for the Australian grid); empty for a map that is none of them.
std::string flocal_publishedWkt(const YDF_MAP& theMap, int theZone) {
  // The states are tested in this order and the first match returns. Some are tested exactly with
  // flocal_is and others ignore case.
  const std::string& aState = theMap.mState;
  if (flocal_is(aState, "GEO-GLOBAL")) return flocal_geographic(kWgs84);
  if (flocal_is(aState, "BING"))
    return flocal_projected("WGS_1984_Web_Mercator_Auxiliary_Sphere", kWgs84, "Mercator_Auxiliary_Sphere",
                            {{"False_Easting", "0.0"},
                             {"False_Northing", "0.0"},
                             {"Central_Meridian", "0.0"},
                             {"Standard_Parallel_1", "0.0"},
                             {"Auxiliary_Sphere_Type", "0.0"}});
  if (flocal_is(aState, "GEO-JGD_2000")) return flocal_geographic(kJgd2000);
  if (flocal_is(aState, "GEO-JGD_2011")) return flocal_geographic(kJgd2011);
  // A UPS map whose hemisphere is neither NORTH nor SOUTH matches neither text and falls through
  // the remaining tests.
  if (forv_equalsNoCase(aState, "UPS") && forv_equalsNoCase(theMap.mProjection, "UPS") &&
      forv_equalsNoCase(theMap.mEllipsoid, "WGS84")) {
    if (forv_equalsNoCase(theMap.mHemisphere, "NORTH")) return flocal_upsText(true);
    if (forv_equalsNoCase(theMap.mHemisphere, "SOUTH")) return flocal_upsText(false);
  }
  if (forv_equalsNoCase(aState, "SWITZERLAND") && forv_equalsNoCase(theMap.mProjection, "CHOM") &&
      forv_equalsNoCase(theMap.mDatumShift, "CH1903+") && forv_equalsNoCase(theMap.mEllipsoid, "B1841"))
    return flocal_projected("CH1903+_LV95", kCh1903Plus, "Hotine_Oblique_Mercator_Azimuth_Center",
                            {{"False_Easting", "2600000.0"},
                             {"False_Northing", "1200000.0"},
                             {"Scale_Factor", "1.0"},
                             {"Azimuth", "90.0"},
                             {"Longitude_Of_Center", "7.439583333333333"},
                             {"Latitude_Of_Center", "46.95240555555556"}});
  // Only zones 48 to 58 have a published text here. For example, zone 55 gives
  // "GDA_1994_MGA_Zone_55" with a central meridian of 147.0.
  if (forv_equalsNoCase(aState, "AUSTRALIA") && forv_equalsNoCase(theMap.mProjection, "UTM") &&
      (forv_equalsNoCase(theMap.mDatumShift, "GDA94") || forv_equalsNoCase(theMap.mDatumShift, "GDA_1994")) &&
      forv_equalsNoCase(theMap.mEllipsoid, "GRS_1980") && theZone >= 48 && theZone <= 58)
    return flocal_projected("GDA_1994_MGA_Zone_" + std::to_string(theZone), kGda94, "Transverse_Mercator",
                            flocal_utmZoneParameters(theZone, "10000000.0"));
  if (flocal_is(aState, "ETRS89_LAEA_EUROPE"))
    return flocal_projected("ETRS_1989_LAEA", kEtrs89, "Lambert_Azimuthal_Equal_Area",
                            {{"False_Easting", "4321000.0"},
                             {"False_Northing", "3210000.0"},
                             {"Central_Meridian", "10.0"},
                             {"Latitude_Of_Origin", "52.0"}});
  return std::string();
}

// A Lambert azimuthal equal-area system from the map's parameters.
std::string flocal_lambertAzimuthalWkt(const YDF_MAP& theMap) {
  // The ETRS89 geographic node is used whatever the map's ellipsoid. The angles are turned back
  // from radians into degrees.
  return "PROJCS[\"LAMBERT_AZIMUTHAL_EQUAL_AREA\"," + flocal_geographic(kEtrs89) +
         ",PROJECTION[\"Lambert_Azimuthal_Equal_Area\"],PARAMETER[\"False_Easting\"," + forv_fixedText(theMap.mX0) +
         "],PARAMETER[\"False_Northing\"," + forv_fixedText(theMap.mY0) + "],PARAMETER[\"Central_Meridian\"," +
         forv_fixedText(theMap.mCm * CORV_RAD_TO_DEG) + "],PARAMETER[\"Latitude_Of_Origin\"," +
         forv_fixedText(theMap.mPhi0 * CORV_RAD_TO_DEG) + "],UNIT[\"Meter\",1.0]]";
}

// A UTM zone of "UTM-GLOBAL" or "GENERIC_UTM" from the map's parameters.
std::string flocal_utmWkt(const YDF_MAP& theMap) {
  // aGeo holds the text between the opening and closing quotes of the GEOGCS node. WGS84 is used
  // unless a UTM-GLOBAL map names GRS_1980 or GRS80 exactly.
  const char* aGeo = "GCS_WGS_1984\", DATUM[\"D_WGS_1984\", SPHEROID[\"WGS_1984\", 6378137.0, 298.257223563";
  if (flocal_is(theMap.mState, "UTM-GLOBAL") && flocal_is(theMap.mEllipsoid, "GRS_1980"))
    aGeo = "GCS_GRS_1980\", DATUM[\"D_GRS_1980\", SPHEROID[\"GRS_1980\", 6378137.0, 298.257222101";
  else if (flocal_is(theMap.mState, "UTM-GLOBAL") && flocal_is(theMap.mEllipsoid, "GRS80"))
    aGeo = "GCS_GRS80\", DATUM[\"D_GRS80\", SPHEROID[\"GRS80\", 6378137.0, 298.257222101";
  // A map without hemisphere names its zone without the hemisphere letter
  // (never a NUL character in the text).
  const std::string aLetter = theMap.mHemisphere.empty() ? std::string() : theMap.mHemisphere.substr(0, 1);
  // For example, zone "33" with hemisphere "NORTH" gives "UTM_Zone_33N", and the zone text is used
  // exactly as stored.
  return "PROJCS[\"UTM_Zone_" + theMap.mZone + aLetter + "\", GEOGCS[\"" + aGeo +
         "]], PRIMEM[\"Greenwich\", 0.0], UNIT[\"Degree\", 0.0174532925199433]], "
         "PROJECTION[\"Transverse_Mercator\"], PARAMETER[\"False_Easting\", " +
         forv_fixedText(theMap.mX0) + "], PARAMETER[\"False_Northing\", " + forv_fixedText(theMap.mY0) +
         "], PARAMETER[\"Central_Meridian\", " + forv_fixedText(theMap.mCm * CORV_RAD_TO_DEG) +
         "], PARAMETER[\"Scale_Factor\", " + forv_fixedText(theMap.mK0) +
         "], PARAMETER[\"Latitude_Of_Origin\", 0.0], UNIT[\"Meter\", 1.0]]";
}

// A Japanese plane-rectangular ("JAPAN_JPRC_...") or UTM ("JAPAN_UTM_...")
// zone: the published text of zones 1 to 19 and 51 to 56, else a text
// composed from the map's parameters.
std::string flocal_japanZoneWkt(const YDF_MAP& theMap, int theZone, bool thePlane) {
  // Only the two JGD2011 states select the 2011 datum. Every other Japanese state gets JGD 2000.
  const bool a2011 = flocal_is(theMap.mState, "JAPAN_JPRC_JGD2011") || flocal_is(theMap.mState, "JAPAN_UTM_JGD2011");
  const SGeographic& aGeo = a2011 ? kJgd2011 : kJgd2000;
  const char* aYear = a2011 ? "2011" : "2000";
  // Zone 9 reads row 8 of the table. The range check keeps the index within the 19 rows.
  if (thePlane && theZone >= 1 && theZone <= 19) {
    const auto& aZoneValues = kJapanPlaneZones[theZone - 1];
    const std::string aText = flocal_projected(std::string("JGD_") + aYear + "_Japan_Zone_" + std::to_string(theZone),
                                               aGeo, "Transverse_Mercator",
                                               {{"False_Easting", "0.0"},
                                                {"False_Northing", "0.0"},
                                                {"Central_Meridian", aZoneValues.first},
                                                {"Scale_Factor", "0.9999"},
                                                {"Latitude_Of_Origin", aZoneValues.second}});
    fdfTraceLine(ORV_TRACE_VERBOSE, std::string("VT]jgd_") + aYear + " WKT[ZONE:" + theMap.mZone + "] :" + aText);
    return aText;
  }
  // Zone 54 gives "JGD_2000_UTM_Zone_54N" or its 2011 form, with a central meridian of 141.0 and a
  // false northing of 0.0.
  if (!thePlane && theZone >= 51 && theZone <= 56) {
    const std::string aText =
        flocal_projected(std::string("JGD_") + aYear + "_UTM_Zone_" + std::to_string(theZone) + "N", aGeo,
                         "Transverse_Mercator", flocal_utmZoneParameters(theZone, "0.0"));
    fdfTraceLine(ORV_TRACE_VERBOSE, std::string("VT]utm_jgd_") + aYear + " WKT[ZONE:" + theMap.mZone + "] :" + aText);
    return aText;
  }
  // Composed text of a zone outside the published range. A UTM zone keeps
  // the map's false easting and northing; a plane zone has none.
  const std::string aName = thePlane ? std::string("JGD_") + aYear + "_Japan_Zone_" + theMap.mZone
                                     : std::string("JGD_") + aYear + "_UTM_Zone_" + theMap.mZone + "N";
  // A plane zone outside 1 to 19 gets false easting and northing 0.0, whatever the map holds.
  const std::string aFalseEasting = thePlane ? "0.0" : forv_fixedText(theMap.mX0);
  const std::string aFalseNorthing = thePlane ? "0.0" : forv_fixedText(theMap.mY0);
  // The composed text takes the zone text verbatim in its name and the other parameters from the
  // map, with angles converted to degrees.
  return "PROJCS[\"" + aName + "\",GEOGCS[\"" + aGeo.name + "\",DATUM[\"" + aGeo.datum + "\"" +
         ",SPHEROID[\"GRS_1980\", 6378137.0, 298.257222101]], PRIMEM[\"Greenwich\", 0.0], UNIT[\"Degree\", "
         "0.0174532925199433]], PROJECTION[\"Transverse_Mercator\"]" +
         ",PARAMETER[\"False_Easting\", " + aFalseEasting + "]" + ",PARAMETER[\"False_Northing\", " + aFalseNorthing +
         "]" + ",PARAMETER[\"Central_Meridian\", " + forv_fixedText(theMap.mCm * CORV_RAD_TO_DEG) + "]" +
         ",PARAMETER[\"Scale_Factor\", " + forv_fixedText(theMap.mK0) + "]" + ",PARAMETER[\"Latitude_of_Origin\", " +
         forv_fixedText(theMap.mPhi0 * CORV_RAD_TO_DEG) + "]" + ",UNIT[\"Meter\", 1.0]]";
}

// The older "JAPAN_UTM" system from the map's parameters.
std::string flocal_olderJapanUtmWkt(const YDF_MAP& theMap) {
  std::string aText = "PROJCS[\"JGD_2000_UTM_Zone_" + theMap.mZone +
                      "N\", GEOGCS[\"GCS_JGD_2000\", DATUM[\"D_JGD_2000\", SPHEROID[\"GRS_1980\", 6378137.0, "
                      "298.257222101]], PRIMEM[\"Greenwich\", 0.0], UNIT[\"Degree\", 0.0174532925199433]], "
                      "PROJECTION[\"Transverse_Mercator\"]";
  // The parameter names are written with the spelling and case shown here. Every value comes from
  // the map, with angles in degrees.
  const std::pair<const char*, double> kParameters[] = {{"False_Easting", theMap.mX0},
                                                        {"false_northing", theMap.mY0},
                                                        {"central_meridian", theMap.mCm * CORV_RAD_TO_DEG},
                                                        {"scale_factor", theMap.mK0},
                                                        {"latitude_of_origin", theMap.mPhi0 * CORV_RAD_TO_DEG}};
  for (const auto& aParameter : kParameters)
    aText += std::string(", PARAMETER[\"") + aParameter.first + "\", " + forv_fixedText(aParameter.second) + "]";
  return aText + ", UNIT[\"Meter\", 1.0]]";
}

std::string flocal_cylindricalEqualAreaWkt(const YDF_MAP& theMap) {
  // Everything is fixed except the central meridian, which comes from mCm converted to degrees.
  return "PROJCS[\"Cylindrical_Equal_Area\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
         "6378137,298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]],PROJECTION["
         "\"Cylindrical_Equal_Area\"],PARAMETER[\"standard_parallel_1\",0],PARAMETER[\"central_meridian\"," +
         forv_fixedText(theMap.mCm * CORV_RAD_TO_DEG) +
         "],PARAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0],UNIT[\"Meter\",1]]";
}

}  // namespace

std::string YDF_MAP::getWkt() const {
  // The zone text is parsed once here and used both by the published texts and by the Japanese
  // zones.
  const int aZone = flocal_zoneNumber(mZone);
  const std::string aPublished = flocal_publishedWkt(*this, aZone);
  // A published text takes precedence over any text composed from the map's parameters, whatever
  // those parameters hold.
  if (!aPublished.empty()) return aPublished;
  if (forv_equalsNoCase(mState, "LAMBERT_AZIMUTHAL_EQUALAREA")) return flocal_lambertAzimuthalWkt(*this);
  if (flocal_is(mState, "UTM-GLOBAL") || flocal_is(mState, "GENERIC_UTM")) return flocal_utmWkt(*this);
  const bool aPlane = flocal_is(mState, "JAPAN_JPRC_JGD2000") || flocal_is(mState, "JAPAN_JPRC_JGD2011");
  const bool aJapanUtm = flocal_is(mState, "JAPAN_UTM_JGD2000") || flocal_is(mState, "JAPAN_UTM_JGD2011");
  if (aPlane || aJapanUtm) return flocal_japanZoneWkt(*this, aZone, aPlane);
  // JAPAN_UTM produces a text only when the ellipsoid is exactly "GRS_1980". Any other ellipsoid
  // falls through to the empty result.
  if (flocal_is(mState, "JAPAN_UTM") && flocal_is(mEllipsoid, "GRS_1980")) return flocal_olderJapanUtmWkt(*this);
  if (flocal_is(mState, "LAMBERT_CYLINDRICAL_EQUALAREA")) return flocal_cylindricalEqualAreaWkt(*this);
  // An empty text means none of the map's names select a coordinate reference system here.
  return std::string();
}
