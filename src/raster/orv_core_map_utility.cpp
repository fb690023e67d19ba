// The cartographic system: reset, the two initialisation paths, the check of
// the names against what the state allows, and the set-up of the derived
// constants.
#include "raster/orv_core_map_utility.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "params/orv_description_section.h"
#include "raster/orv_number_text.h"
#include "raster/orv_read_write_map_info.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

// The angle constants are used by the polar stereographic origin, the pole's authalic q and the
// conversion of datum-shift rotations from arc seconds to radians.
constexpr double kPi = 3.14159265358979323846;
constexpr double kArcSecondsPerRadian = 206264.80624709636;
// Divisors at or below the smallest positive normal float count as zero.
constexpr double kTiny = static_cast<double>(FLT_MIN);

// a / b when |b| is above the tiny bound, else 0.
double flocal_ratio(double theA, double theB) { return std::fabs(theB) > kTiny ? theA / theB : 0.0; }

// A name as the explicit initialisation takes it: dropped (empty) when null,
// empty or exactly "NONE", otherwise trimmed of blanks and tabs, and of the
// carriage returns and line feeds a header line may leave at its end.
std::string flocal_normaliseName(const char* theName) {
  if (theName == nullptr || theName[0] == '\0' || std::strcmp(theName, "NONE") == 0) return std::string();
  return fdfMapNameForKey(fdfTrimBlanks(theName).c_str());
}

// Passing null instead of an empty text lets the callee treat an absent name the same way whether
// it came from a header or from an explicit call.
const char* flocal_nameOrNull(const std::string& theName) { return theName.empty() ? nullptr : theName.c_str(); }

// With theMustExist the field is taken through operator[], otherwise through findField. Only
// findField can yield null here, which counts as "not set".
bool flocal_isSetScalar(const CSectionDataGroup& theGroup, const char* theName, bool theMustExist) {
  const CFieldOfSection* aField = theMustExist ? &theGroup[theName] : theGroup.findField(theName);
  return aField != nullptr && aField->isSetValue();
}

}  // namespace

bool forv_equalsNoCase(const std::string& theText, const char* theName) {
  return fdfStrICmp(theText.c_str(), theName) == 0;
}

// The constructor goes through reset() so a new map and a reset map start from the same values.
YDF_MAP::YDF_MAP() { reset(); }

// A full reset also drops mAlbersReady to 0, so the Albers constants must be built again by
// initAlbers after any re-initialisation.
void YDF_MAP::reset() {
  mState.clear();
  mHemisphere.clear();
  mProjection.clear();
  mZone.clear();
  mEllipsoid.clear();
  mDatumShift.clear();
  mAbw = {};
  mAbg = {};
  mAbl = {};
  mAbk0 = {};
  mK0 = 1.0;
  mCx = {};
  mCy = {};
  mDx = {};
  mDy = {};
  mDsp = {};
  mEx = {};
  mRmat = {};
  mPhi0 = mPhi1 = mPhi2 = mCm = 0.0;
  mX0 = mY0 = 0.0;
  mReferenceHeight = 0.0;
  mProjectionCode = 0;
  mAlbers = {};
  mAlbersReady = 0;
}

// This returns an int and not a bool, so callers compare it with 1 or 2. The test is a
// case-sensitive prefix test, so "GEO-GLOBAL_X" also gives 1.
int YDF_MAP::isGeoGlobal() const { return mState.starts_with("GEO-GLOBAL") ? 1 : 2; }

// The prefix tests are case-sensitive, unlike most name comparisons in this file, which go through
// forv_equalsNoCase.
bool YDF_MAP::isGeographic() const {
  return mState.starts_with("GEO-GLOBAL") || mState.starts_with("GEO-JGD_2011") || mState.starts_with("GEO-JGD_2000");
}

// Each of the five names is checked against its own list on its own. For example, hemisphere
// "north" with the list {"NORTH", "SOUTH"} passes because the comparison ignores case, while
// projection "XY" with the list {"UTM"} fails.
int check_map_info(const char* theHemisphere, const char* theProjection, const char* theZone, const char* theEllipsoid,
                   const char* theDatumShift, const std::vector<std::string>& theHemisphereList,
                   const std::vector<std::string>& theProjectionList, const std::vector<std::string>& theZoneList,
                   const std::vector<std::string>& theEllipsoidList,
                   const std::vector<std::string>& theDatumShiftList) {
  struct Check {
    const char* name;
    const std::vector<std::string>* list;
    const char* message;
  };
  const Check kChecks[] = {
      {theHemisphere, &theHemisphereList, "Hemisphere not found ["},
      {theProjection, &theProjectionList, "Projrction not found ["},
      {theZone, &theZoneList, "Zone not found ["},
      {theEllipsoid, &theEllipsoidList, "Ellipsoid not found ["},
      {theDatumShift, &theDatumShiftList, "Datum shift not found ["},
  };
  int aResult = 0;
  for (const Check& aCheck : kChecks) {
    // An absent name or an empty list imposes no check, so a state whose definition lists no zones
    // accepts any zone.
    if (aCheck.name == nullptr || aCheck.name[0] == '\0' || aCheck.list->empty()) continue;
    bool aFound = false;
    // The scan does not stop at the first match. The result only depends on whether some entry
    // matches.
    for (const std::string& aEntry : *aCheck.list) aFound = aFound || fdfStrICmp(aEntry.c_str(), aCheck.name) == 0;
    if (!aFound) {
      fdfTraceLine(ORV_TRACE_ACTIVE, std::string(aCheck.message) + aCheck.name + "]");
      // The loop goes on after a failure, so every unknown name is traced before the single result
      // of 1 is returned.
      aResult = 1;
    }
  }
  return aResult;
}

// The header fields are gathered here and passed to the explicit init. Angle fields are converted
// from degrees to radians here, because the explicit init expects radians. Unset numeric fields
// become null pointers, so the values from the map-definition files stay in place for them.
bool YDF_MAP::init(const CSectionDataGroup& theImageParameters) {
  fdfDebugPrintf("YDF_MAP::init(const CSectionDataGroup &theImageParameters)\n");
  const CSectionDataGroup& aGroup = theImageParameters;
  // The state is the one field that must be set. Without it, the WKT text is traced only to help
  // diagnosis.
  if (!flocal_isSetScalar(aGroup, "CartographicSystem.State", true)) {
    fdfTraceLine(ORV_TRACE_ACTIVE, "Not found CS State!");
    const CFieldOfSection* aWkt = aGroup.findField("CartographicSystem.wkt");
    if (aWkt != nullptr && aWkt->isSetValue())
      fdfTraceLine(ORV_TRACE_ACTIVE, "CartographicSystem.wkt : " + aWkt->getString());
    // Returning here leaves every member as it was, because reset() only runs inside the explicit
    // init.
    return false;
  }

  const std::string aState = aGroup["CartographicSystem.State"].getString();
  // Names are passed on as raw text. Trimming and the "NONE" rule are applied by the explicit
  // init.
  auto aName = [&](const char* theField) -> std::string {
    const CFieldOfSection& aField = aGroup[theField];
    return aField.isSetValue() ? aField.getString() : std::string();
  };
  const std::string aHemisphere = aName("Hemisphere");
  const std::string aProjection = aName("Projection");
  const std::string aZone = aName("Zone");
  const std::string aEllipsoid = aName("Ellipsoid");
  const std::string aDatumShift = aName("DatumShift");

  double aFalseNorthing = 0.0, aFalseEasting = 0.0, aCm = 0.0, aPhi0 = 0.0, aK0 = 0.0, aPhi1 = 0.0, aPhi2 = 0.0;
  const double* aFalseNorthingP = nullptr;
  const double* aFalseEastingP = nullptr;
  const double* aCmP = nullptr;
  const double* aPhi0P = nullptr;
  const double* aK0P = nullptr;
  const double* aPhi1P = nullptr;
  const double* aPhi2P = nullptr;
  // Reads a set double field into theValue; true when it was set.
  auto aTake = [&](const char* theField, double& theValue, double theScale) {
    const CFieldOfSection& aField = aGroup[theField];
    if (!aField.isSetValue()) return false;
    // Angle fields pass CORV_DEG_TO_RAD as theScale. For example, a header value of 45 becomes
    // 0.785398.
    theValue = aField.getDouble() * theScale;
    return true;
  };
  fdfDebugPrintf("YDF_MAP::init(const CSectionDataGroup &theImageParameters)1\n");
  if (aTake("CartographicSystem.ProjectionDatumFalseNorthing", aFalseNorthing, 1.0)) aFalseNorthingP = &aFalseNorthing;
  fdfDebugPrintf("YDF_MAP::init(const CSectionDataGroup &theImageParameters)2\n");
  if (aTake("CartographicSystem.ProjectionDatumFalseEasting", aFalseEasting, 1.0)) aFalseEastingP = &aFalseEasting;
  if (aTake("CartographicSystem.CentralOfProjLongitude", aCm, CORV_DEG_TO_RAD)) aCmP = &aCm;
  if (aTake("CartographicSystem.CentralOfProjLatitude", aPhi0, CORV_DEG_TO_RAD)) aPhi0P = &aPhi0;
  // ScaleFactor and SphereRadius share aK0. When both are set, SphereRadius wins because it is
  // read later.
  if (aTake("CartographicSystem.ScaleFactor", aK0, 1.0)) aK0P = &aK0;
  if (aTake("CartographicSystem.SphereRadius", aK0, 1.0)) aK0P = &aK0;
  // Three fields share aPhi1. The last one set, in the order LatitudeOfTrueScale, AngleOfAzimuth,
  // StandardParallel1, decides the value.
  if (aTake("CartographicSystem.LatitudeOfTrueScale", aPhi1, CORV_DEG_TO_RAD)) aPhi1P = &aPhi1;
  if (aTake("CartographicSystem.AngleOfAzimuth", aPhi1, CORV_DEG_TO_RAD)) aPhi1P = &aPhi1;
  if (aTake("CartographicSystem.StandardParallel1", aPhi1, CORV_DEG_TO_RAD)) aPhi1P = &aPhi1;
  if (aTake("CartographicSystem.StandardParallel2", aPhi2, CORV_DEG_TO_RAD)) aPhi2P = &aPhi2;

  fdfDebugPrintf(
      "YDF_MAP::init(const CSectionDataGroup &theImageParameters) init(aState,  aHemi,  aProj,  aZone, aEll,  aLdsp, "
      "\n");
  init(aState.c_str(), flocal_nameOrNull(aHemisphere), flocal_nameOrNull(aProjection), flocal_nameOrNull(aZone),
       flocal_nameOrNull(aEllipsoid), flocal_nameOrNull(aDatumShift), aFalseNorthingP, aFalseEastingP, aPhi0P, aCmP,
       aK0P, aPhi1P, aPhi2P);
  fdfDebugPrintf(
      "AFTER YDF_MAP::init(const CSectionDataGroup &theImageParameters) init(aState,  aHemi,  aProj,  aZone, aEll,  "
      "aLdsp, \n");

  // The Albers constants are built from the map's own angles, which are all radians by this point.
  if (forv_equalsNoCase(mState, "ALBERS")) initAlbers(mPhi0, mPhi1, mPhi2, mCm);
  // The reference height is set to 0 first, so a header without ReferenceHeight yields 0 and not a
  // value from an earlier initialisation.
  mReferenceHeight = 0.0;
  aTake("ReferenceHeight", mReferenceHeight, 1.0);
  return true;
}

void YDF_MAP::init(const char* theState, const char* theHemisphere, const char* theProjection, const char* theZone,
                   const char* theEllipsoid, const char* theDatumShift, const double* theFalseNorthing,
                   const double* theFalseEasting, const double* thePhi0, const double* theCm, const double* theK0,
                   const double* thePhi1, const double* thePhi2) {
  // 1. Names.
  std::string aState = theState != nullptr ? theState : "";
  // The projection is normalised before the state test, so the LAMBERT_EQUALAREA override below
  // replaces it completely. The prefix test runs on the state as given, before the trim.
  std::string aProjection = flocal_normaliseName(theProjection);
  if (aState.starts_with("LAMBERT_EQUALAREA")) {
    aState = "LAMBERT_CYLINDRICAL_EQUALAREA";
    aProjection = "LAMBERT_CYLINDRICAL_EQUALAREA";
  }
  aState = fdfTrimBlanks(aState);
  // Only the exact upper-case text "NONE" clears the state, and only after trimming. For example,
  // " NONE " is cleared, while "none" is kept.
  if (aState == "NONE") aState.clear();
  const std::string aHemisphere = flocal_normaliseName(theHemisphere);
  const std::string aZone = flocal_normaliseName(theZone);
  const std::string aEllipsoid = flocal_normaliseName(theEllipsoid);
  const std::string aDatumShift = flocal_normaliseName(theDatumShift);

  // 2. and 3. Reset and read the map-definition files.
  reset();
  // aLists is handed to read_map_info. Its five lists are then what check_map_info compares the
  // normalised names against.
  SMapNameLists aLists;
  fdfDebugPrintf("Before  aExit=read_map_info( \n");
  read_map_info(flocal_nameOrNull(aState), flocal_nameOrNull(aHemisphere), flocal_nameOrNull(aProjection),
                flocal_nameOrNull(aZone), flocal_nameOrNull(aEllipsoid), flocal_nameOrNull(aDatumShift), *this, aLists);
  fdfDebugPrintf("After  aExit=read_map_info( \n");

  // 4. The names must be among those the state allows.
  const int aCheck =
      check_map_info(flocal_nameOrNull(aHemisphere), flocal_nameOrNull(aProjection), flocal_nameOrNull(aZone),
                     flocal_nameOrNull(aEllipsoid), flocal_nameOrNull(aDatumShift), aLists.mHemispheres,
                     aLists.mProjections, aLists.mZones, aLists.mEllipsoids, aLists.mDatumShifts);
  fdfDebugPrintf("After  aExit=check_map_info( \n");
  if (aCheck == 1) {
    // The diagnostic text is assembled only when tracing is active, so a failing check costs no
    // string building otherwise.
    if (fdfGetTraceLevel() >= ORV_TRACE_ACTIVE) {
      std::string aText = "\n\nBefore check_map_info\nstate = " + aState;
      const std::pair<const char*, const std::string*> kNames[] = {{"hemi = ", &aHemisphere},
                                                                   {"proj = ", &aProjection},
                                                                   {"zone = ", &aZone},
                                                                   {"ellipsoid = ", &aEllipsoid},
                                                                   {"ldsp = ", &aDatumShift}};
      // Only the names that were given are listed, each on its own line after the state.
      for (const auto& aName : kNames)
        if (!aName.second->empty()) aText += std::string("\n") + aName.first + *aName.second;
      fdfTraceLine(ORV_TRACE_ACTIVE, aText);
    }
    fdfRaise(ORV_ERR_COMMAND_PARAMETER, "YDF_MAP::init", nullptr);
  }

  // 5. Seven-parameter datum shift: rotation matrix and inverse scale.
  if (mDsp[8] == 7.0) {
    // The rotations mDsp[3..5] are in arc seconds. One arc second becomes about 4.848e-6 radians.
    const double rx = mDsp[3] / kArcSecondsPerRadian;
    const double ry = mDsp[4] / kArcSecondsPerRadian;
    const double rz = mDsp[5] / kArcSecondsPerRadian;
    const double cx = std::cos(rx), sx = std::sin(rx);
    const double cy = std::cos(ry), sy = std::sin(ry);
    const double cz = std::cos(rz), sz = std::sin(rz);
    // With all three rotations at 0, every cosine is 1 and every sine is 0, so the rows reduce to
    // the identity matrix {1,0,0}, {0,1,0}, {0,0,1}.
    mRmat[0] = {cy * cz, cx * sz + sx * sy * cz, sx * sz - cx * sy * cz};
    mRmat[1] = {-cy * sz, cx * cz - sx * sy * sz, cx * sy * sz + sx * cz};
    mRmat[2] = {sy, -sx * cy, cx * cy};
    // mDsp[7] holds the reciprocal of the scale mDsp[6]. A scale of 0 gives 0 here, not infinity.
    mDsp[7] = flocal_ratio(1.0, mDsp[6]);
  }

  // 6. Angles of the map-definition files are degrees.
  mCm *= CORV_DEG_TO_RAD;
  // The file angles are converted before the explicit values are applied, so those values, already
  // in radians, are never scaled a second time.
  mPhi0 *= CORV_DEG_TO_RAD;
  mPhi1 *= CORV_DEG_TO_RAD;

  // 7. Explicit values (angles already in radians).
  if (theFalseNorthing != nullptr) mY0 = *theFalseNorthing;
  if (theFalseEasting != nullptr) mX0 = *theFalseEasting;
  if (theCm != nullptr) mCm = *theCm;
  if (thePhi0 != nullptr) mPhi0 = *thePhi0;
  if (thePhi1 != nullptr) mPhi1 = *thePhi1;
  if (theK0 != nullptr) mK0 = *theK0;
  if (thePhi2 != nullptr) mPhi2 = *thePhi2;

  // 8. Derived constants.
  initProjectionConstants();
  // This runs after initProjectionConstants, because initAlbers reads the squared eccentricity
  // mEx[4] that is set there.
  if (forv_equalsNoCase(mState, "ALBERS")) initAlbers(mPhi0, mPhi1, mPhi2, mCm);
}

void YDF_MAP::initProjectionConstants() {
  // 1. Scaled axes and derived ellipsoid constants.
  const double a = mAbl[0], b = mAbl[1];
  // mAbk0 is built with the k0 in effect at this point. The equal-area and Lambert 72 adjustments
  // below change mK0 afterwards, not mAbk0.
  mAbk0 = {mK0 * a, mK0 * b};
  const double A = mAbk0[0], B = mAbk0[1];
  const double aw = mAbw[0], bw = mAbw[1], ag = mAbg[0], bg = mAbg[1];
  // The table is cleared first, so mEx[9] and mEx[10] stay 0 when e2 is not positive, as on a
  // sphere.
  mEx = {};
  // For equal axes (A equal to B) the ratio is 0. For a=6378137 and b=6356752.3142, mEx[4] comes
  // to about 0.00669438.
  mEx[0] = flocal_ratio(A - B, A + B);
  // k0 cancels in these ratios, so they equal mEx[3] and mEx[4] unless k0 is 0, in which case they
  // are 0.
  mEx[1] = flocal_ratio(A * A - B * B, B * B);
  mEx[2] = flocal_ratio(A * A - B * B, A * A);
  mEx[3] = flocal_ratio(a * a - b * b, b * b);
  mEx[4] = flocal_ratio(a * a - b * b, a * a);
  mEx[5] = flocal_ratio(aw * aw - bw * bw, bw * bw);
  mEx[6] = flocal_ratio(aw * aw - bw * bw, aw * aw);
  mEx[7] = flocal_ratio(ag * ag - bg * bg, bg * bg);
  mEx[8] = flocal_ratio(ag * ag - bg * bg, ag * ag);
  if (mEx[4] > 0.0) mEx[9] = std::sqrt(mEx[4]);
  mEx[10] = mEx[9] / 2.0;
  const double e2 = mEx[4];
  const double e = mEx[9];

  // 2. By projection. phi0 already holds radians here (converted once when
  // the names were read), so no projection converts it again.
  const bool aEqualArea = forv_equalsNoCase(mProjection, "LAMBERT_EQUALAREA") ||
                          forv_equalsNoCase(mProjection, "LAMBERT_CYLINDRICAL_EQUALAREA") ||
                          forv_equalsNoCase(mProjection, "LAMBERT_AZIMUTHAL_EQUALAREA");
  if (aEqualArea) {
    const double s = std::sin(mPhi0);
    // The earlier k0 is replaced by the parallel's scale at phi0. For example, phi0=0 gives 1, and
    // on a sphere phi0 of 60 degrees gives 0.5.
    mK0 = std::cos(mPhi0) / std::sqrt(1.0 - e2 * s * s);
  }
  // LAMBERT72 must match exactly, apart from case. The other two only need to occur anywhere in
  // the projection name, and that test is case-sensitive. For example, a k0 of 45 becomes
  // 0.785398.
  if (forv_equalsNoCase(mProjection, "LAMBERT72") || mProjection.find("LAMBERTWGS84") != std::string::npos ||
      mProjection.find("LAMBERT2008") != std::string::npos) {
    // The Lambert 72 group stores its second standard parallel in k0, in degrees.
    mK0 *= CORV_DEG_TO_RAD;
  }

  // 3. By state.
  if (mState == "GNOMONIC" && fdfGetTraceLevel() >= ORV_TRACE_ACTIVE)
    fdfTraceLine(ORV_TRACE_ACTIVE, "GNOMONIC R  = " + forv_generalText(mK0, 6));
  // The state must match exactly. Any hemisphere other than NORTH, including an empty one, puts
  // the origin at the south pole, -pi/2.
  if (mState == "POLAR_STEREOGRAPHIC") mPhi0 = forv_equalsNoCase(mHemisphere, "NORTH") ? kPi / 2.0 : -kPi / 2.0;

  // 4. Series constants kept with the map for projection code: the meridian
  // arc of the transverse Mercator family, the inverse authalic latitude of
  // the equal-area projections and the polar stereographic constants.
  const double e4 = e2 * e2, e6 = e4 * e2;
  const bool aTransverseMercator = forv_equalsNoCase(mProjection, "UTM") || forv_equalsNoCase(mProjection, "TM") ||
                                   forv_equalsNoCase(mProjection, "GB") || forv_equalsNoCase(mProjection, "GK");
  if (aTransverseMercator) {
    // Meridian arc M = a (c0 phi - c1 sin 2phi + c2 sin 4phi - c3 sin 6phi).
    mCx[0] = 1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0;
    mCx[1] = 3.0 * e2 / 8.0 + 3.0 * e4 / 32.0 + 45.0 * e6 / 1024.0;
    mCx[2] = 15.0 * e4 / 256.0 + 45.0 * e6 / 1024.0;
    mCx[3] = 35.0 * e6 / 3072.0;
    // Footpoint latitude series in e1 = (1 - sqrt(1 - e2)) / (1 + sqrt(1 - e2)).
    const double r = std::sqrt(1.0 - e2);
    // On a sphere, r is 1 and e1 is 0, so every footpoint coefficient is 0.
    const double e1 = flocal_ratio(1.0 - r, 1.0 + r);
    mDx[0] = 3.0 * e1 / 2.0 - 27.0 * e1 * e1 * e1 / 32.0;
    mDx[1] = 21.0 * e1 * e1 / 16.0 - 55.0 * e1 * e1 * e1 * e1 / 32.0;
    mDx[2] = 151.0 * e1 * e1 * e1 / 96.0;
    mDx[3] = 1097.0 * e1 * e1 * e1 * e1 / 512.0;
  }
  if (aEqualArea) {
    // These are the series coefficients in e2 for the inverse authalic latitude. All three are 0
    // on a sphere.
    mCy[12] = e2 / 3.0 + 31.0 * e4 / 180.0 + 517.0 * e6 / 5040.0;
    mCy[13] = 23.0 * e4 / 360.0 + 251.0 * e6 / 3780.0;
    mCy[14] = 761.0 * e6 / 45360.0;
    // mCy[15] is q at the pole. It is 2 on a sphere.
    mCy[15] = authalicQ(kPi / 2.0);
  }
  if (mState == "POLAR_STEREOGRAPHIC" || forv_equalsNoCase(mProjection, "UPS")) {
    mCx[12] = e;
    // On a sphere e is 0 and the value is sqrt(1 * 1) = 1.
    mCx[13] = std::sqrt(std::pow(1.0 + e, 1.0 + e) * std::pow(1.0 - e, 1.0 - e));
  }
}

double YDF_MAP::authalicQ(double thePhi) const {
  const double e2 = mEx[4];
  // A negative e2 is clamped to 0, so sqrt never receives a negative argument.
  const double e = std::sqrt(e2 > 0.0 ? e2 : 0.0);
  const double s = std::sin(thePhi);
  // On a sphere q is 2 sin(phi), the limit of the series below.
  if (e <= kTiny) return 2.0 * s;
  return (1.0 - e2) * (s / (1.0 - e2 * s * s) - (1.0 / (2.0 * e)) * std::log((1.0 - e * s) / (1.0 + e * s)));
}

void YDF_MAP::initAlbers(double thePhi0, double thePhi1, double thePhi2, double theCm) {
  mPhi1 = thePhi1;
  mPhi2 = thePhi2;
  const double a = mAbl[0];
  const double e2 = mEx[4];
  const double e = std::sqrt(e2 > 0.0 ? e2 : 0.0);
  auto m = [&](double thePhi) {
    const double s = std::sin(thePhi);
    return std::cos(thePhi) / std::sqrt(1.0 - e2 * s * s);
  };
  const double m1 = m(thePhi1), m2 = m(thePhi2);
  const double q0 = authalicQ(thePhi0), q1 = authalicQ(thePhi1), q2 = authalicQ(thePhi2);
  // Equal standard parallels make a tangent cone, n = sin(phi1); a cone
  // without slope (n = 0) has no constants.
  const double n = std::fabs(q2 - q1) > 1e-12 ? (m1 * m1 - m2 * m2) / (q2 - q1) : std::sin(thePhi1);
  const double C = m1 * m1 + n * q1;
  // This radicand is the value under the square root of rho0. A negative value leaves mAlbers[4]
  // at 0.
  const double aRadicand = C - n * q0;
  mAlbers = {};
  mAlbers[0] = 1.0 - e2;
  mAlbers[1] = flocal_ratio(1.0, 2.0 * e);
  mAlbers[2] = n;
  mAlbers[3] = C;
  // mAlbers[4] is rho0 = a sqrt(C - n q0) / n, and it is 0 when n is 0.
  mAlbers[4] = aRadicand >= 0.0 ? flocal_ratio(a * std::sqrt(aRadicand), n) : 0.0;
  mAlbers[5] = flocal_ratio(n * n, a * a);
  mAlbers[6] = a;
  mAlbers[7] = e;
  mAlbers[8] = e2;
  mAlbers[9] = authalicQ(kPi / 2.0);
  // These are the same inverse authalic series as mCy[12..14], kept here so that the Albers
  // constants are self-contained.
  mAlbers[10] = e2 / 3.0 + 31.0 * e2 * e2 / 180.0 + 517.0 * e2 * e2 * e2 / 5040.0;
  mAlbers[11] = 23.0 * e2 * e2 / 360.0 + 251.0 * e2 * e2 * e2 / 3780.0;
  mAlbers[12] = 761.0 * e2 * e2 * e2 / 45360.0;
  mAlbers[13] = theCm;
  // The flag is set last, once every Albers constant has been written.
  mAlbersReady = 1;
}
