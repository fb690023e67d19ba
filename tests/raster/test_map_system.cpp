// The cartographic system: name normalisation, the check of names against
// the state's lists, initialisation from a header group, the set-up of the
// derived constants and the equal-area conic constants.
#include <cmath>
#include <memory>
#include <string>

#include "test_envi_support.h"
#include "test_map_support.h"

#include "runtime/orv_log.h"

using envitest::headerGroup;
using envitest::setDouble;
using envitest::setText;
using maptest::MapTest;
using testsupport::raisedBy;

namespace {

constexpr double kDeg = 0.017453292519943295;
constexpr double kPi = 3.14159265358979323846;

// A state with only an ellipsoid block and no hemisphere, projection or zone lists, so the names
// it is given are not refused. The two abl values are the WGS 84 semi-major and semi-minor axes,
// from which ExplicitValuesAreRadians derives e^2.
const char* kFreeState =
    "[state_FREE]\nstate = FREE\nellipsoid = {WGS84}\n"
    "[ellipsoid_WGS84]\nabl = {6378137.0 6356752.314245179}\n";

// The origin and standard parallels of Snyder's Albers example (radians).
constexpr double kAlbersPhi0 = 23.0 * kDeg, kAlbersPhi1 = 29.5 * kDeg, kAlbersPhi2 = 45.5 * kDeg,
                 kAlbersCm = -96.0 * kDeg;

// A map of state ALBERS from its origin latitude and central meridian and
// its two standard parallels.
YDF_MAP albersMap(double thePhi0, double theCm, double thePhi1, double thePhi2) {
  // init's optional values are passed by address in the order N, E, phi0, cm, k0, phi1, phi2, as
  // ExplicitValuesAreRadians shows. Only phi0, cm, phi1 and phi2 are given here; every other null
  // leaves its value to the state file.
  YDF_MAP aMap;
  aMap.init("ALBERS", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &thePhi0, &theCm, nullptr,
            &thePhi1, &thePhi2);
  return aMap;
}

}  // namespace

// Argument i is checked against list i + 5. A name matches its list regardless of case ("south"
// passes against {"NORTH", "SOUTH"}). An absent name, an empty name or an empty list passes with
// 0. A name missing from a nonempty list returns 1.
TEST_F(MapTest, CheckMapInfo) {
  const std::vector<std::string> kNs = {"NORTH", "SOUTH"};
  EXPECT_EQ(check_map_info("south", nullptr, nullptr, nullptr, nullptr, kNs, {}, {}, {}, {}), 0);
  EXPECT_EQ(check_map_info("EAST", nullptr, nullptr, nullptr, nullptr, kNs, {}, {}, {}, {}), 1);
  EXPECT_EQ(check_map_info("", nullptr, nullptr, nullptr, nullptr, kNs, {}, {}, {}, {}), 0);
  // An empty list allows any name.
  EXPECT_EQ(check_map_info("EAST", "X", "Y", "Z", "W", {}, {}, {}, {}, {}), 0);
  // The trace is opened before the refused calls so their messages can be searched in traceText().
  // The messages must match the traced text exactly.
  openTrace(ORV_TRACE_ACTIVE);
  EXPECT_EQ(check_map_info(nullptr, "UTM", "99", nullptr, nullptr, {}, {"UTM"}, {"1", "2"}, {}, {}), 1);
  EXPECT_NE(traceText().find("Zone not found [99]"), std::string::npos);
  // The zone list is empty here, so only the projection TM can fail, against {"UTM"}.
  EXPECT_EQ(check_map_info(nullptr, "TM", nullptr, nullptr, nullptr, {}, {"UTM"}, {}, {}, {}), 1);
  EXPECT_NE(traceText().find("Projrction not found [TM]"), std::string::npos);
}

// Spaces and tabs around each name are removed. The datum shift "NONE" leaves no shift, so
// getDatumShift() is null. The SOUTH block supplies the 10,000,000 false northing, and zone 33
// supplies cm = 15 degrees.
TEST_F(MapTest, ExplicitInitNormalisesNames) {
  YDF_MAP aMap;
  aMap.init("  UTM-GLOBAL\t", " SOUTH ", "UTM", "33", "WGS84", "NONE");
  EXPECT_EQ(aMap.mState, "UTM-GLOBAL");
  EXPECT_EQ(aMap.mHemisphere, "SOUTH");
  EXPECT_EQ(aMap.getDatumShift(), nullptr);
  EXPECT_DOUBLE_EQ(aMap.mCm, 15.0 * kDeg);
  EXPECT_DOUBLE_EQ(aMap.mY0, 10000000.0);

  // A hemisphere in lower case passes the check and takes the spelling of
  // the state's list, with its block.
  YDF_MAP aLower;
  aLower.init("UTM-GLOBAL", "south", "UTM", "33", "WGS84", nullptr);
  EXPECT_EQ(aLower.mHemisphere, "SOUTH");
  EXPECT_DOUBLE_EQ(aLower.mY0, 10000000.0);

  // All three raise with the same code: a state NONE after trimming, a hemisphere EAST, and a zone
  // 61 that the shipped UTM-GLOBAL files refuse.
  EXPECT_EQ(raisedBy([] { YDF_MAP().init(" NONE ", nullptr, nullptr, nullptr, nullptr, nullptr); }).code, 70000);
  EXPECT_EQ(raisedBy([] { YDF_MAP().init("UTM-GLOBAL", "EAST", "UTM", "33", "WGS84", nullptr); }).code, 70000);
  EXPECT_EQ(raisedBy([] { YDF_MAP().init("UTM-GLOBAL", "NORTH", "UTM", "61", "WGS84", nullptr); }).code, 70000);
}

TEST_F(MapTest, LambertEqualAreaStates) {
  // map_list names only LAMBERT_CYLINDRICAL_EQUALAREA. The requested state LAMBERT_EQUALAREA_X is
  // not refused; the map ends with the file's state and projection, and the MERCATOR argument is
  // overridden.
  useOwnMapFiles("LAMBERT_CYLINDRICAL_EQUALAREA",
                 "[state_LAMBERT_CYLINDRICAL_EQUALAREA]\nstate = LAMBERT_CYLINDRICAL_EQUALAREA\n"
                 "projection = {LAMBERT_CYLINDRICAL_EQUALAREA}\n");
  YDF_MAP aMap;
  aMap.init("LAMBERT_EQUALAREA_X", nullptr, "MERCATOR", nullptr, nullptr, nullptr);
  EXPECT_EQ(aMap.mState, "LAMBERT_CYLINDRICAL_EQUALAREA");
  EXPECT_EQ(aMap.mProjection, "LAMBERT_CYLINDRICAL_EQUALAREA");
  EXPECT_EQ(aMap.mProjectionCode, 8u);
}

TEST_F(MapTest, ExplicitValuesAreRadians) {
  useOwnMapFiles("FREE", kFreeState);
  // Distinct values for each slot, so any value landing in the wrong member fails its own check.
  const double aCm = 0.5, aPhi0 = 0.25, aK0 = 3.0, aPhi1 = 0.1, aPhi2 = 0.2, aN = 7.0, aE = 8.0;
  YDF_MAP aMap;
  aMap.init("FREE", nullptr, nullptr, nullptr, nullptr, nullptr, &aN, &aE, &aPhi0, &aCm, &aK0, &aPhi1, &aPhi2);
  EXPECT_DOUBLE_EQ(aMap.mY0, 7.0);
  EXPECT_DOUBLE_EQ(aMap.mX0, 8.0);
  EXPECT_DOUBLE_EQ(aMap.mPhi0, 0.25);
  EXPECT_DOUBLE_EQ(aMap.mCm, 0.5);
  EXPECT_DOUBLE_EQ(aMap.mK0, 3.0);
  EXPECT_DOUBLE_EQ(aMap.mPhi1, 0.1);
  EXPECT_DOUBLE_EQ(aMap.mPhi2, 0.2);
  // mAbk0[0] is k0 times the semi-major axis: 3 * 6378137 = 19134411.
  EXPECT_DOUBLE_EQ(aMap.mAbk0[0], 3.0 * 6378137.0);
  // e^2 of WGS 84 = f (2 - f), f = 1 / 298.257223563.
  const double f = 1.0 / 298.257223563;
  // f = 1 / 298.257223563 gives e^2 = f (2 - f), about 0.00669438. mEx[9] is e, about 0.0818192,
  // and mEx[10] is e / 2.
  EXPECT_NEAR(aMap.mEx[4], f * (2.0 - f), 1e-15);
  EXPECT_NEAR(aMap.mEx[9], std::sqrt(f * (2.0 - f)), 1e-14);
  EXPECT_NEAR(aMap.mEx[10], std::sqrt(f * (2.0 - f)) / 2.0, 1e-14);
  // The second axes pair was not given: its constants stay 0.
  EXPECT_EQ(aMap.mEx[7], 0.0);
  EXPECT_EQ(aMap.mEx[8], 0.0);
}

// Lambert 72: phi0 is converted from degrees once; the second standard
// parallel, kept in k0, is converted here.
TEST_F(MapTest, Lambert72ConvertsPhi0Once) {
  // Each turn rewrites the same maps folder, so the BE state names another projection. phi0 =
  // 50.797815 degrees becomes radians once for all four. The k0 value is converted for three of
  // them and kept as 49.8333 for LAMBERT_CONFORMAL_CONIC.
  for (const char* aProjection : {"LAMBERT72", "LAMBERT_CONFORMAL_CONIC", "LAMBERTWGS84", "LAMBERT2008"}) {
    const std::string aName = aProjection;
    useOwnMapFiles("BE", "[state_BE]\nstate = BE\nprojection = {" + aName + "}\n[projection_" + aName +
                             "]\nphi0 = 50.797815\nk0 = 49.8333\n");
    YDF_MAP aMap;
    aMap.init("BE", nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(aMap.mPhi0, 50.797815 * kDeg) << aName;
    if (aName == "LAMBERT_CONFORMAL_CONIC") {
      EXPECT_DOUBLE_EQ(aMap.mK0, 49.8333) << aName;
    } else {
      EXPECT_DOUBLE_EQ(aMap.mK0, 49.8333 * kDeg) << aName;
    }
  }
}

// The file's phi0 = 71 does not survive. phi0 is set from the hemisphere: -pi/2 for SOUTH and
// +pi/2 for NORTH, with lower-case "north" accepted.
TEST_F(MapTest, PolarStereographicSouth) {
  useOwnMapFiles("POLAR_STEREOGRAPHIC",
                 "[state_POLAR_STEREOGRAPHIC]\nstate = POLAR_STEREOGRAPHIC\nhemisphere = {NORTH SOUTH}\nphi0 = 71.0\n");
  YDF_MAP aSouth;
  aSouth.init("POLAR_STEREOGRAPHIC", "SOUTH", nullptr, nullptr, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(aSouth.mPhi0, -kPi / 2.0);
  YDF_MAP aNorth;
  aNorth.init("POLAR_STEREOGRAPHIC", "north", nullptr, nullptr, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(aNorth.mPhi0, kPi / 2.0);
}

TEST_F(MapTest, SevenParameterDatumShift) {
  // Nine dsp values. The sixth, 3600, yields the one-degree rotation about z checked below, so it
  // acts as 3600 arc-seconds.
  useOwnMapFiles("DS",
                 "[state_DS]\nstate = DS\ndatumshift = {D7}\n[datumshift_D7]\n"
                 "dsp = {1.0 2.0 3.0 0.0 0.0 3600.0 2.0 0.0 7.0}\n");
  YDF_MAP aMap;
  aMap.init("DS", nullptr, nullptr, nullptr, nullptr, nullptr);
  // A rotation of one degree about z alone.
  const double c = std::cos(kDeg), s = std::sin(kDeg);
  // The signs place +sin at [0][1] and -sin at [1][0]; a transposed matrix would fail these two
  // checks.
  EXPECT_NEAR(aMap.mRmat[0][0], c, 1e-12);
  EXPECT_NEAR(aMap.mRmat[0][1], s, 1e-12);
  EXPECT_NEAR(aMap.mRmat[1][0], -s, 1e-12);
  EXPECT_NEAR(aMap.mRmat[1][1], c, 1e-12);
  EXPECT_NEAR(aMap.mRmat[2][2], 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(aMap.mDsp[7], 0.5);
}

// Without a State entry, init returns false, traces the message and leaves mState empty. Header
// values, unlike explicit init arguments, are degrees: StandardParallel1 45 ends as 45 * kDeg.
TEST_F(MapTest, InitFromHeaderGroup) {
  auto aGroup = headerGroup();
  YDF_MAP aMap;
  openTrace(ORV_TRACE_ACTIVE);
  EXPECT_FALSE(aMap.init(*aGroup));
  EXPECT_NE(traceText().find("Not found CS State!"), std::string::npos);
  EXPECT_TRUE(aMap.mState.empty());

  useOwnMapFiles("FREE", kFreeState);
  setText(*aGroup, "CartographicSystem.State", "FREE");
  setDouble(*aGroup, "CartographicSystem.ScaleFactor", 0.9996);
  setDouble(*aGroup, "CartographicSystem.SphereRadius", 6371000.0);
  setDouble(*aGroup, "CartographicSystem.LatitudeOfTrueScale", 60.0);
  setDouble(*aGroup, "CartographicSystem.StandardParallel1", 45.0);
  setDouble(*aGroup, "CartographicSystem.CentralOfProjLongitude", 15.0);
  setDouble(*aGroup, "CartographicSystem.CentralOfProjLatitude", -30.0);
  setDouble(*aGroup, "CartographicSystem.ProjectionDatumFalseEasting", 500.0);
  setDouble(*aGroup, "CartographicSystem.ProjectionDatumFalseNorthing", 600.0);
  setDouble(*aGroup, "CartographicSystem.ReferenceHeight", 12.5);
  ASSERT_TRUE(aMap.init(*aGroup));
  // mK0 holds SphereRadius 6371000, not the ScaleFactor 0.9996 set above. LatitudeOfTrueScale
  // appears in neither phi0 nor phi1.
  EXPECT_DOUBLE_EQ(aMap.mK0, 6371000.0);
  EXPECT_DOUBLE_EQ(aMap.mPhi1, 45.0 * kDeg);
  // Only one standard parallel is given, so phi2 stays 0. The hemisphere defaults to NORTH.
  EXPECT_DOUBLE_EQ(aMap.mPhi2, 0.0);
  EXPECT_DOUBLE_EQ(aMap.mCm, 15.0 * kDeg);
  EXPECT_DOUBLE_EQ(aMap.mPhi0, -30.0 * kDeg);
  EXPECT_DOUBLE_EQ(aMap.mX0, 500.0);
  EXPECT_DOUBLE_EQ(aMap.mY0, 600.0);
  EXPECT_DOUBLE_EQ(aMap.mReferenceHeight, 12.5);
  EXPECT_EQ(aMap.mHemisphere, "NORTH");
}

// A header group with the same names gives the same result as explicit init: false northing
// 10,000,000 and cm 15 degrees.
TEST_F(MapTest, HeaderGroupWithUtmSouth) {
  auto aGroup = headerGroup();
  setText(*aGroup, "CartographicSystem.State", "UTM-GLOBAL");
  setText(*aGroup, "CartographicSystem.Hemisphere", "SOUTH");
  setText(*aGroup, "CartographicSystem.Projection", "UTM");
  setText(*aGroup, "CartographicSystem.Zone", "33");
  setText(*aGroup, "CartographicSystem.Ellipsoid", "WGS84");
  YDF_MAP aMap;
  ASSERT_TRUE(aMap.init(*aGroup));
  EXPECT_EQ(aMap.mHemisphere, "SOUTH");
  EXPECT_DOUBLE_EQ(aMap.mY0, 10000000.0);
  EXPECT_DOUBLE_EQ(aMap.mCm, 15.0 * kDeg);
  // isGeoGlobal() returns 2 for UTM-GLOBAL, against 1 for GEO-GLOBAL below.
  EXPECT_TRUE(aMap.isGeoGlobal() == 2);
  EXPECT_FALSE(aMap.isGeographic());
}

TEST_F(MapTest, ResetAndGeographicTests) {
  // A fresh map has no state and k0 = 1. After reset, the names are null again and the axes are
  // back to 0.
  YDF_MAP aMap;
  EXPECT_EQ(aMap.getState(), nullptr);
  EXPECT_DOUBLE_EQ(aMap.mK0, 1.0);
  aMap.init("GEO-GLOBAL", nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(aMap.isGeoGlobal(), 1);
  EXPECT_TRUE(aMap.isGeographic());
  EXPECT_EQ(aMap.mProjection, "GEO");
  aMap.reset();
  EXPECT_EQ(aMap.getProjection(), nullptr);
  EXPECT_EQ(aMap.mAbl[0], 0.0);
}

// Albers constants against Snyder's closed forms on a sphere, where
// q = 2 sin(phi), n = (sin phi1 + sin phi2) / 2 and C = cos^2 phi1 + 2 n sin phi1;
// equal standard parallels give the tangent cone n = sin phi1.
TEST_F(MapTest, AlbersConstants) {
  useOwnMapFiles("ALBERS",
                 "[state_ALBERS]\nstate = ALBERS\nellipsoid = {SPHERE}\n"
                 "[ellipsoid_SPHERE]\nabl = {6371000.0 6371000.0}\n");
  // Worked values on R = 6371000: n = (0.492424 + 0.713250) / 2 = 0.602837, C = 0.757519 + 2 *
  // 0.602837 * 0.492424 = 1.351222, and rho0 = R * sqrt(1.351222 - 0.471094) / n, about 9.9147e6
  // m.
  const double aPhi0 = kAlbersPhi0, aPhi1 = kAlbersPhi1, aPhi2 = kAlbersPhi2, aCm = kAlbersCm;
  const YDF_MAP aMap = albersMap(aPhi0, aCm, aPhi1, aPhi2);
  const double n = (std::sin(aPhi1) + std::sin(aPhi2)) / 2.0;
  const double C = std::cos(aPhi1) * std::cos(aPhi1) + 2.0 * n * std::sin(aPhi1);
  // mAlbersReady = 1 marks the constants as set up by init. mAlbers[2], [3], [4] and [13] hold n,
  // C, rho0 and the central meridian.
  ASSERT_EQ(aMap.mAlbersReady, 1);
  EXPECT_NEAR(aMap.mAlbers[2], n, 1e-12);
  EXPECT_NEAR(aMap.mAlbers[3], C, 1e-12);
  EXPECT_NEAR(aMap.mAlbers[4], 6371000.0 * std::sqrt(C - 2.0 * n * std::sin(aPhi0)) / n, 1e-6);
  EXPECT_EQ(aMap.mAlbers[1], 0.0);  // 1 / (2e) on a sphere: guarded, not infinite
  EXPECT_DOUBLE_EQ(aMap.mAlbers[13], aCm);

  // Equal parallels make the tangent cone, n = sin 29.5 degrees = 0.492424. Every constant must
  // stay finite here as well.
  const YDF_MAP aTangent = albersMap(aPhi0, aCm, aPhi1, aPhi1);
  EXPECT_NEAR(aTangent.mAlbers[2], std::sin(aPhi1), 1e-12);
  for (double v : aTangent.mAlbers) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(MapTest, AlbersOnTheEllipsoid) {
  useOwnMapFiles("ALBERS",
                 "[state_ALBERS]\nstate = ALBERS\nellipsoid = {CLARKE}\n"
                 "[ellipsoid_CLARKE]\nabl = {6378206.4 6356583.8}\n");
  // Snyder, Map Projections: A Working Manual, example of the Albers
  // projection (Clarke 1866, parallels 29.5 and 45.5, origin 23 N 96 W):
  // n = 0.6029035, C = 1.3491594, q0 = 0.7767080, so rho0 = a sqrt(C - n q0) / n
  // = 9,929,079.6 m (to the 7 digits of the published constants).
  const YDF_MAP aMap = albersMap(kAlbersPhi0, kAlbersCm, kAlbersPhi1, kAlbersPhi2);
  EXPECT_NEAR(aMap.mAlbers[2], 0.6029035, 1e-7);
  EXPECT_NEAR(aMap.mAlbers[3], 1.3491594, 1e-7);
  // A tolerance of 20 m on a radius near 1e7 m allows for the published constants carrying only 7
  // digits.
  EXPECT_NEAR(aMap.mAlbers[4], 6378206.4 * std::sqrt(1.3491594 - 0.6029035 * 0.7767080) / 0.6029035, 20.0);
}

TEST_F(MapTest, RefusedNamesAreTraced) {
  openTrace(ORV_TRACE_ACTIVE);
  // init traces the names it is about to check, one per line, before the refusal message.
  EXPECT_EQ(testsupport::raisedBy([] { YDF_MAP().init("UTM-GLOBAL", "EAST", "UTM", "33", "WGS84", nullptr); }).code,
            70000);
  const std::string aTrace = traceText();
  EXPECT_NE(aTrace.find("Hemisphere not found [EAST]"), std::string::npos) << aTrace;
  EXPECT_NE(aTrace.find("Before check_map_info\nstate = UTM-GLOBAL\nhemi = EAST\nproj = UTM\nzone = 33\nellipsoid = WGS84"),
            std::string::npos)
      << aTrace;
}

namespace {

// A name given in another case than the map files' selects the same blocks
// and ends in the map with the files' spelling.
struct SpellingCase {
  // Label printed with each failed check to name the row.
  const char* name;
  const char* state;
  const char* hemisphere;
  const char* projection;
  const char* zone;
  const char* ellipsoid;
  // Null means no datum shift is asked for.
  const char* datumShift;
};

// Each row alters one name's case, or adds carriage returns or a trailing space. The last row uses
// AUSTRALIA, zone 55 and the GDA_1994 shift, all in mixed case.
const SpellingCase kSpellings[] = {
    {"upper", "UTM-GLOBAL", "SOUTH", "UTM", "33", "GRS_1980", nullptr},
    {"hemisphere_capitalised", "UTM-GLOBAL", "South", "UTM", "33", "GRS_1980", nullptr},
    {"projection_lower", "UTM-GLOBAL", "SOUTH", "utm", "33", "GRS_1980", nullptr},
    {"ellipsoid_lower", "UTM-GLOBAL", "SOUTH", "UTM", "33", "grs_1980", nullptr},
    {"carriage_returns", "UTM-GLOBAL\r", "SOUTH\r", "UTM \r", "33\r\n", "GRS_1980\r", nullptr},
    {"datum_shift_lower", "AUSTRALIA", "south", "Utm", "55", "grs_1980", "gda_1994"},
};

}  // namespace

TEST_F(MapTest, NamesTakeTheSpellingOfTheMapFiles) {
  for (const SpellingCase& c : kSpellings) {
    YDF_MAP aMap;
    aMap.init(c.state, c.hemisphere, c.projection, c.zone, c.ellipsoid, c.datumShift);
    const bool aAustralia = std::string(c.state) == "AUSTRALIA";
    EXPECT_EQ(aMap.mState, aAustralia ? "AUSTRALIA" : "UTM-GLOBAL") << c.name;
    EXPECT_EQ(aMap.mHemisphere, "SOUTH") << c.name;
    EXPECT_EQ(aMap.mProjection, "UTM") << c.name;
    // Both states map UTM to projection code 2.
    EXPECT_EQ(aMap.mProjectionCode, 2u) << c.name;
    EXPECT_EQ(aMap.mZone, aAustralia ? "55" : "33") << c.name;
    EXPECT_EQ(aMap.mEllipsoid, "GRS_1980") << c.name;
    EXPECT_EQ(aMap.mDatumShift, aAustralia ? "GDA_1994" : "") << c.name;
    // The blocks of hemisphere SOUTH, projection UTM, the zone and GRS 1980.
    EXPECT_DOUBLE_EQ(aMap.mY0, 10000000.0) << c.name;
    EXPECT_DOUBLE_EQ(aMap.mX0, 500000.0) << c.name;
    EXPECT_DOUBLE_EQ(aMap.mK0, 0.9996) << c.name;
    // Zone 55 gives 6 * 55 - 183 = 147 degrees; zone 33 gives 15.
    EXPECT_DOUBLE_EQ(aMap.mCm, (aAustralia ? 147.0 : 15.0) * kDeg) << c.name;
    // mAbl[1] is the GRS 1980 semi-minor axis from the files. mDsp[8] is 3.0 with the GDA_1994
    // shift and 0 without a shift.
    EXPECT_DOUBLE_EQ(aMap.mAbl[1], 6356752.314140356) << c.name;
    EXPECT_DOUBLE_EQ(aMap.mDsp[8], aAustralia ? 3.0 : 0.0) << c.name;
  }
}

TEST_F(MapTest, StateWithCarriageReturnChecksItsZones) {
  // With "\r" or " \r" after it, the state still selects UTM-GLOBAL's lists, so zone 99 and
  // hemisphere EAST are refused as they are for the clean name.
  EXPECT_EQ(raisedBy([] { YDF_MAP().init("UTM-GLOBAL\r", "NORTH", "UTM", "99", "WGS84", nullptr); }).code, 70000);
  EXPECT_EQ(raisedBy([] { YDF_MAP().init("UTM-GLOBAL \r", "NORTH", "UTM", "99", "WGS84", nullptr); }).code, 70000);
  EXPECT_EQ(raisedBy([] { YDF_MAP().init("UTM-GLOBAL\r", "EAST", "UTM", "33", "WGS84", nullptr); }).code, 70000);
}
