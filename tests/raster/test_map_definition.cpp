// Map-definition files: block selection and priorities, the name lists, the
// size checks of the numeric fields, the projection-name table, and the
// shipped map files.
#include <cmath>
#include <string>

#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_log.h"
#include "test_map_support.h"

using maptest::MapTest;
using testsupport::raisedBy;

namespace {

// What one read returns: the filled map record and the name lists the blocks gave.
struct Reading {
  YDF_MAP map;
  SMapNameLists lists;
};

// A null argument means the name is not given, so the reader picks the default of its list.
Reading readMap(const char* theState, const char* theHemisphere = nullptr, const char* theProjection = nullptr,
                const char* theZone = nullptr, const char* theEllipsoid = nullptr,
                const char* theDatumShift = nullptr) {
  Reading aReading;
  read_map_info(theState, theHemisphere, theProjection, theZone, theEllipsoid, theDatumShift, aReading.map,
                aReading.lists);
  return aReading;
}

// Blocks named kind_name. The state block lists the allowed hemispheres, projections and
// ellipsoids; x0 appears in both the state and SOUTH blocks, and cm in both projection_TM and
// zone_TM_7, to test which block wins; rmat spans three lines of three values.
const char* kStateFile =
    "[state_S]\n"
    "state = S\n"
    "hemisphere = {SOUTH NORTH}\n"
    "projection = {TM UTM}\n"
    "ellipsoid = {E1 E2}\n"
    "x0 = 11.0\n"
    "\n"
    "[hemisphere_SOUTH]\n"
    "y0 = 10000000.0\n"
    "x0 = 99.0\n"
    "\n"
    "[hemisphere_NORTH]\n"
    "y0 = 1.0\n"
    "\n"
    "[projection_TM]\n"
    "k0 = 0.9999\n"
    "zone = {7 8}\n"
    "cm = 3.0\n"
    "\n"
    "[zone_TM_7]\n"
    "cm = 21.0\n"
    "phi0 = 4.5\n"
    "\n"
    "[zone__9]\n"
    "cm = 99.0\n"
    "\n"
    "[ellipsoid_E1]\n"
    "abl = {6378137.0 6356752.314245179}\n"
    "abw = {1.0 2.0 3.0}\n"
    "rmat = {1 2 3}\n"
    "       {4 5 6}\n"
    "       {7 8 9}\n";

}  // namespace

TEST_F(MapTest, ProjectionCodes) {
  const std::pair<const char*, uint32_t> kCases[] = {
      {"TM", 1},
      {"UTM", 2},
      {"GK", 3},
      {"GB", 4},
      {"MERCATOR", 5},
      {"BING", 6},
      {"LAMBERT_EQUALAREA", 7},
      {"LAMBERT_CYLINDRICAL_EQUALAREA", 8},
      {"LAMBERT_AZIMUTHAL_EQUALAREA", 9},
      {"GNOMONIC", 10},
      {"MILLER", 11},
      {"OM", 12},
      {"CHOM", 13},
      {"SINUSOIDAL", 14},
      {"HOM", 15},
      {"OS", 17},
      {"NLOS", 18},
      {"UPS", 19},
      {"LAMBERT_CONFORMAL_CONIC", 20},
      {"LAMBERT72", 21},
      {"LAMBERT2008", 22},
      {"LAMBERTWGS84", 23},
      {"MOLLWEIDE", 24},
      {"GEO", 25},
      {"utm", 0},
      {"UTM ", 0},
      {"", 0},
      {nullptr, 0},
  };
  // A null char pointer cannot be streamed, so the message prints "null" in its place.
  for (const auto& c : kCases) EXPECT_EQ(get_projection_code(c.first), c.second) << (c.first ? c.first : "null");
}

TEST_F(MapTest, BlocksInFallingPriority) {
  useOwnMapFiles("S", kStateFile);
  // Zone 7 and ellipsoid E1 are given; hemisphere and projection are left to the lists.
  Reading r = readMap("S", nullptr, nullptr, "7", "E1");
  // No hemisphere given: the first of the state's list, and its block.
  EXPECT_EQ(r.map.mHemisphere, "SOUTH");
  // y0 comes from hemisphere_SOUTH because SOUTH is first in the state's list.
  EXPECT_DOUBLE_EQ(r.map.mY0, 10000000.0);
  // x0 is set by the state block and by the hemisphere block: the state wins.
  EXPECT_DOUBLE_EQ(r.map.mX0, 11.0);
  // Projection: first of the list, with its code and block.
  EXPECT_EQ(r.map.mProjection, "TM");
  EXPECT_EQ(r.map.mProjectionCode, 1u);
  EXPECT_DOUBLE_EQ(r.map.mK0, 0.9999);
  // cm from the projection block (priority 8) beats the zone block (4).
  EXPECT_EQ(r.map.mZone, "7");
  EXPECT_DOUBLE_EQ(r.map.mCm, 3.0);
  // phi0 is set only in zone_TM_7, so the lower-priority block still supplies it.
  EXPECT_DOUBLE_EQ(r.map.mPhi0, 4.5);
  EXPECT_EQ(r.map.mEllipsoid, "E1");
  EXPECT_DOUBLE_EQ(r.map.mAbl[0], 6378137.0);
  EXPECT_DOUBLE_EQ(r.map.mAbl[1], 6356752.314245179);
  EXPECT_DOUBLE_EQ(r.map.mAbw[1], 2.0);
  // rmat is read row by row: [1][2] is the second row's third value, 6, and [2][0] the third row's
  // first, 7.
  EXPECT_DOUBLE_EQ(r.map.mRmat[1][2], 6.0);
  EXPECT_DOUBLE_EQ(r.map.mRmat[2][0], 7.0);
  // Lists as the blocks gave them.
  EXPECT_EQ(r.lists.mStates, std::vector<std::string>{"S"});
  EXPECT_EQ(r.lists.mHemispheres, (std::vector<std::string>{"SOUTH", "NORTH"}));
  EXPECT_EQ(r.lists.mZones, (std::vector<std::string>{"7", "8"}));
  // The state block has no datum-shift list, so both the list and the chosen datum shift stay
  // empty.
  EXPECT_TRUE(r.lists.mDatumShifts.empty());
  EXPECT_TRUE(r.map.mDatumShift.empty());
}

TEST_F(MapTest, GivenNamesSelectTheirBlocks) {
  useOwnMapFiles("S", kStateFile);
  Reading r = readMap("S", "NORTH", "UTM");
  EXPECT_EQ(r.map.mHemisphere, "NORTH");
  EXPECT_DOUBLE_EQ(r.map.mY0, 1.0);
  EXPECT_EQ(r.map.mProjection, "UTM");
  EXPECT_EQ(r.map.mProjectionCode, 2u);
  // No projection_UTM block: the blocks it lacks read as empty.
  EXPECT_DOUBLE_EQ(r.map.mK0, 1.0);
  EXPECT_TRUE(r.map.mZone.empty());
  // The first ellipsoid of the list.
  EXPECT_EQ(r.map.mEllipsoid, "E1");
}

TEST_F(MapTest, GivenNamesInAnyCaseSelectTheirBlocks) {
  useOwnMapFiles("S", kStateFile);
  // Carriage returns and trailing spaces are dropped and the case is matched against the list, so
  // every name comes back in the list's spelling.
  Reading r = readMap("S\r", "north \r", "tm", "7\r", "e1");
  EXPECT_EQ(r.map.mState, "S");
  EXPECT_EQ(r.map.mHemisphere, "NORTH");
  EXPECT_DOUBLE_EQ(r.map.mY0, 1.0);
  EXPECT_EQ(r.map.mProjection, "TM");
  EXPECT_EQ(r.map.mProjectionCode, 1u);
  EXPECT_DOUBLE_EQ(r.map.mK0, 0.9999);
  EXPECT_EQ(r.map.mZone, "7");
  EXPECT_DOUBLE_EQ(r.map.mPhi0, 4.5);
  EXPECT_EQ(r.map.mEllipsoid, "E1");
  EXPECT_DOUBLE_EQ(r.map.mAbl[0], 6378137.0);
  // A name its list does not hold keeps its spelling (the check refuses it).
  Reading aOther = readMap("S", "east");
  EXPECT_EQ(aOther.map.mHemisphere, "east");
}

TEST_F(MapTest, ZoneWithoutProjection) {
  // With no projection, the zone block is looked up as zone__9, with an empty projection part
  // between the underscores.
  useOwnMapFiles("Z", "[state_Z]\nstate = Z\n[zone__9]\ncm = 99.0\n");
  Reading r = readMap("Z", nullptr, nullptr, "9");
  EXPECT_EQ(r.map.mZone, "9");
  EXPECT_DOUBLE_EQ(r.map.mCm, 99.0);
}

TEST_F(MapTest, StateBlockOnly) {
  useOwnMapFiles("ONLY", "[state_ONLY]\nstate = ONLY\nk0 = 2.5\ncm = 12.0\nellipsoid = {X}\n");
  Reading r = readMap("ONLY");
  EXPECT_EQ(r.map.mState, "ONLY");
  EXPECT_DOUBLE_EQ(r.map.mK0, 2.5);
  EXPECT_DOUBLE_EQ(r.map.mCm, 12.0);
  EXPECT_EQ(r.map.mEllipsoid, "X");
  EXPECT_EQ(r.lists.mEllipsoids, std::vector<std::string>{"X"});
}

TEST_F(MapTest, HemisphereWithoutList) {
  useOwnMapFiles("GEO-GLOBAL", "[state_GEO-GLOBAL]\nstate = GEO-GLOBAL\n", "GEO-GLOBAL\nPLAIN\n");
  // PLAIN's map file is written beside GEO-GLOBAL's in the same maps folder.
  testsupport::writeFile(path("maps/PLAIN_map"), "[state_PLAIN]\nstate = PLAIN\n");
  Reading aGeo = readMap("GEO-GLOBAL");
  EXPECT_TRUE(aGeo.lists.mHemispheres.empty());
  EXPECT_TRUE(aGeo.map.mHemisphere.empty());
  // Any other state lies in the north unless a hemisphere is given.
  Reading aPlain = readMap("PLAIN");
  EXPECT_EQ(aPlain.map.mHemisphere, "NORTH");
  EXPECT_FALSE(aPlain.lists.mHemispheres.empty());
  // A given hemisphere is kept, and the list allows it.
  Reading aSouth = readMap("PLAIN", "SOUTH");
  EXPECT_EQ(aSouth.map.mHemisphere, "SOUTH");
  EXPECT_EQ(readMap("PLAIN", "south\r").map.mHemisphere, "SOUTH");
  // A return of 0 means check_map_info accepts SOUTH against the hemisphere list read for PLAIN.
  EXPECT_EQ(check_map_info("SOUTH", nullptr, nullptr, nullptr, nullptr, aSouth.lists.mHemispheres, {}, {}, {}, {}), 0);
}

TEST_F(MapTest, StateNameWithCarriageReturnFindsItsFile) {
  useOwnMapFiles("S", kStateFile);
  Reading r = readMap("S\r");
  EXPECT_EQ(r.lists.mStates, std::vector<std::string>{"S"});
}

TEST_F(MapTest, DirectoryWithoutTrailingSeparator) {
  std::string aDir = useOwnMapFiles("S", kStateFile);
  // Dropping the final separator checks that the reader still joins the folder and the file name
  // correctly.
  aDir.pop_back();
  setEnv("ORVANTA_MAP_FILES_DIR", aDir);
  Reading r = readMap("S", "NORTH");
  EXPECT_DOUBLE_EQ(r.map.mY0, 1.0);
}

TEST_F(MapTest, Failures) {
  struct Case {
    const char* name;
    const char* stateFile;  // null: no state file
    const char* state;
    int code;
    const char* message;  // null: not checked
  };
  const Case kCases[] = {
      {"no state", "[state_S]\n", nullptr, 70000, "State specified in the Image header or GCP File is invalid."},
      {"empty state", "[state_S]\n", "", 70000, "State specified in the Image header or GCP File is invalid."},
      // A state names a file of the map folder only: a header cannot point
      // the reader at a "_map" file elsewhere.
      {"state leaving the map folder", "[state_S]\n", "../maps/S", 70000,
       "State specified in the Image header or GCP File is invalid."},
      {"absolute state", "[state_S]\n", "/tmp/S", 70000,
       "State specified in the Image header or GCP File is invalid."},
      {"dot-dot state", "[state_S]\n", "..", 70000,
       "State specified in the Image header or GCP File is invalid."},
      {"missing state file", nullptr, "S", 40002, nullptr},
      {"cx with 11 values", "[state_S]\ncx = {1 2 3 4 5 6 7 8 9 10 11}\n", "S", 20000,
       "Wrong map field. Please check."},
      {"abw with 1 value", "[state_S]\nabw = {1}\n", "S", 20000, "Wrong map field. Please check."},
      {"dsp with 8 values", "[state_S]\ndsp = {1 2 3 4 5 6 7 8}\n", "S", 20000, "Wrong map field. Please check."},
      {"rmat 2 x 4", "[state_S]\nrmat = {1 2 3 4}\n{5 6 7 8}\n", "S", 20000, "Wrong map field. Please check."},
      {"rmat 1 x 9", "[state_S]\nrmat = {1 2 3 4 5 6 7 8 9}\n", "S", 130007, nullptr},
  };
  for (const Case& c : kCases) {
    // Each case rebuilds the map files, so one case's file never leaks into the next.
    useOwnMapFiles("S", c.stateFile ? c.stateFile : "");
    // For the missing-file case an empty file is written first and then removed, leaving the map
    // list in place but no S_map.
    if (c.stateFile == nullptr) std::filesystem::remove(path("maps/S_map"));
    const testsupport::Raised aRaised = raisedBy([&] { readMap(c.state); });
    EXPECT_EQ(aRaised.code, c.code) << c.name;
    if (c.message) {
      EXPECT_EQ(aRaised.message, c.message) << c.name;
    }
    // A missing state file raises 40002 with the full path of the file as the message.
    if (c.code == 40002) {
      EXPECT_EQ(aRaised.message, path("maps/S_map")) << c.name;
    }
  }
}

TEST_F(MapTest, MissingStateList) {
  // The path keeps its trailing separator, so only the absence of map_list can cause the raise.
  setEnv("ORVANTA_MAP_FILES_DIR", path("nowhere/"));
  const testsupport::Raised aRaised = raisedBy([] { readMap("S"); });
  EXPECT_EQ(aRaised.code, 120000);
  EXPECT_EQ(aRaised.message, path("nowhere/map_list"));
}

TEST_F(MapTest, MissingStateFileIsTraced) {
  useOwnMapFiles("S", "");
  std::filesystem::remove(path("maps/S_map"));
  openTrace(ORV_TRACE_ACTIVE);
  // The raise itself is not checked here; only the trace line written before it is.
  raisedBy([] { readMap("S"); });
  EXPECT_NE(traceText().find("Error: missing map file " + path("maps/S_map")), std::string::npos);
}

// Every state of the shipped list has its file, and every name its lists
// allow reads without error.
TEST_F(MapTest, ShippedMapFilesAreComplete) {
  const std::vector<std::string> aStates =
      NORV_UTILITY::fdfGetListStrings(maptest::shippedMapFilesDir() + "map_list", true);
  // A floor on the list size guards against reading an empty or truncated list and passing on no
  // states.
  ASSERT_GE(aStates.size(), 10u);
  for (const std::string& aState : aStates) {
    Reading r = readMap(aState.c_str());
    EXPECT_EQ(r.map.mState, aState);
    EXPECT_FALSE(r.lists.mEllipsoids.empty()) << aState;
    // Both semi-axes of every shipped ellipsoid must exceed 6.0e6, the scale of the Earth in
    // metres.
    EXPECT_GT(r.map.mAbl[0], 6.0e6) << aState;
    EXPECT_GT(r.map.mAbl[1], 6.0e6) << aState;
    // Each zone the list allows is read back by its own name and must be kept as given.
    for (const std::string& aZone : r.lists.mZones) {
      Reading z = readMap(aState.c_str(), nullptr, nullptr, aZone.c_str());
      EXPECT_EQ(z.map.mZone, aZone) << aState;
    }
  }
}

TEST_F(MapTest, ShippedUtmZonesAndHemispheres) {
  for (int aZone : {1, 31, 33, 60}) {
    for (const char* aHemi : {"NORTH", "SOUTH"}) {
      Reading r = readMap("UTM-GLOBAL", aHemi, "UTM", std::to_string(aZone).c_str(), "WGS84");
      // The central meridian of UTM zone n is 6n - 183 degrees: zone 1 gives -177, zone 31 gives 3
      // and zone 60 gives 177.
      EXPECT_DOUBLE_EQ(r.map.mCm, 6.0 * aZone - 183.0) << aZone;
      EXPECT_DOUBLE_EQ(r.map.mX0, 500000.0);
      // The southern hemisphere has a false northing of 10,000,000 m; the northern has none.
      EXPECT_DOUBLE_EQ(r.map.mY0, std::string(aHemi) == "SOUTH" ? 10000000.0 : 0.0);
      EXPECT_DOUBLE_EQ(r.map.mK0, 0.9996);
      // WGS 84: a = 6378137, 1/f = 298.257223563.
      EXPECT_NEAR(r.map.mAbl[0] / (r.map.mAbl[0] - r.map.mAbl[1]), 298.257223563, 1e-6);
    }
  }
}
