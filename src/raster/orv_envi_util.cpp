// The ENVI header writer: header name, main key lines, map block, RPC block,
// display and classification blocks.
//
// The header is built as one text and written at once. Numbers are formatted
// without any locale (orv_number_text.h); doubles in the general format at
// the writer's current precision, integers plainly.
#include "raster/orv_envi_util.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "params/orv_description_section.h"
#include "raster/orv_core_map_utility.h"
#include "raster/orv_number_text.h"
#include "raster/orv_product_information.h"
#include "raster/orv_raster_codes.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_core_time_man_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "raster/orv_no_data.h"

namespace {

// Width that pad fills keys to before " = ".
constexpr int kKeyWidth = 25;
// Compared with codes from getSensorCode, for both the header's sensor name and the product's
// first token.
constexpr int kSensorSarLupe = 22;
constexpr int kSensorSarah = 23;

// The header text under construction, with the general-format precision of
// the doubles written so far.
class CEnviText {
 public:
  // Every line ends with "\n", so line("") adds an empty line.
  void line(const std::string& theText) { mText += theText + "\n"; }
  // The key left-justified in 25 characters, " = ", the value.
  void key(const std::string& theKey, const std::string& theValue) { line(pad(theKey) + " = " + theValue); }
  // "samples" (7 characters) gets 18 blanks. A key of 25 characters or more is kept as it is, with
  // " = " right after it.
  static std::string pad(const std::string& theText) {
    return theText.size() >= kKeyWidth ? theText : theText + std::string(kKeyWidth - theText.size(), ' ');
  }
  // Only doubles use the current precision; the integer overloads are static and ignore it. A
  // precision set by any block stays for every later double.
  std::string num(double theValue) const { return forv_generalText(theValue, mPrecision); }
  static std::string num(int theValue) { return std::to_string(theValue); }
  static std::string num(int64_t theValue) { return std::to_string(theValue); }
  void setPrecision(int thePrecision) { mPrecision = thePrecision; }
  const std::string& text() const { return mText; }

 private:
  std::string mText;
  // Default until flocal_headerText sets 30 after the description block.
  int mPrecision = 6;
};

// An absent field and a present but unset one both count as not set.
bool flocal_isSet(const CSectionDataGroup& theGroup, const char* theName) {
  const CFieldOfSection* aField = theGroup.findField(theName);
  return aField != nullptr && aField->isSetValue();
}

int flocal_integerOr(const CSectionDataGroup& theGroup, const char* theName, int theDefault) {
  const CFieldOfSection* aField = theGroup.findField(theName);
  return aField != nullptr && aField->isSetValue() ? aField->getInteger() : theDefault;
}

// A byte position or size of the data file (a 64-bit field), 0 when not set.
int64_t flocal_layoutValue(const CSectionDataGroup& theGroup, const char* theName) {
  // Read as 64 bits, so offsets past the int range are written whole.
  const CFieldOfSection* aField = theGroup.findField(theName);
  return aField != nullptr && aField->isSetValue() ? aField->getInteger64() : 0;
}

bool flocal_contains(const std::string& theText, const char* thePart) {
  return theText.find(thePart) != std::string::npos;
}

// The ENVI data type of a cell type.
const char* flocal_getEnviDataType(int theCellType) {
  // Indexed by cell type code. A code below 0 or at or above ORV_CELL_TYPE_COUNT gives "UNKNOWN".
  static constexpr const char* kTypes[ORV_CELL_TYPE_COUNT] = {"1", "CI8", "1", "UNKNOWN", "2", "12", "2", "4",
                                                              "6", "5",   "9", "13",      "3", "1",  "12"};
  return theCellType >= 0 && theCellType < ORV_CELL_TYPE_COUNT ? kTypes[theCellType] : "UNKNOWN";
}

// A header time in the compact form with microseconds.
std::string flocal_compactTime(const char* theText) {
  CTimeInfo aTime;
  // The text is parsed into aTime and then formatted in the compact form with microseconds.
  NORV_TIME_MAN::parseHeaderTime(aTime, theText);
  return aTime.formatCompact(true);
}

// ---------------------------------------------------------------------------
// Map block

struct SGeoFrame {
  // Easting, northing and the two spacings, already formatted as text.
  std::string e, n, dx, dy;  // formatted at the precision of the line
};

// Spacings are written as absolute values, so a negative north spacing appears positive. Callers
// set the precision before calling, because the strings are fixed here.
SGeoFrame flocal_frame(const CEnviText& theOut, const CSectionDataGroup& theGroup) {
  return {theOut.num(theGroup["RegistrationCoordinates.LonEasting"].getDouble()),
          theOut.num(theGroup["RegistrationCoordinates.LatNorthing"].getDouble()),
          theOut.num(std::fabs(theGroup["RegistrationCoordinates.PixelSpacingLonEast"].getDouble())),
          theOut.num(std::fabs(theGroup["RegistrationCoordinates.PixelSpacingLatNorth"].getDouble()))};
}

std::string flocal_frameText(const SGeoFrame& theFrame) {
  // Example: "10.5", "45", "0.1", "0.1" give ", 10.5, 45, 0.1, 0.1", placed after the "1.0, 1.0"
  // reference pixel of the map info line.
  return ", " + theFrame.e + ", " + theFrame.n + ", " + theFrame.dx + ", " + theFrame.dy;
}

void flocal_coordinateSystemLine(CEnviText& theOut, const std::string& theWkt) {
  theOut.line("coordinate system string = {" + theWkt + "}");
}

// Projections that ENVI's transverse-Mercator projection info (code 3)
// describes.
bool flocal_isTransverseMercator(const std::string& theProjection) {
  return forv_equalsNoCase(theProjection, "TM") || forv_equalsNoCase(theProjection, "UTM") ||
         forv_equalsNoCase(theProjection, "GK") || forv_equalsNoCase(theProjection, "GB");
}

// The name of a system in its map info line: state, hemisphere, projection
// and zone (the words ENVI omits left out).
std::string flocal_generalMapName(const YDF_MAP& theMap) {
  const std::string& aState = theMap.mState;
  const std::string& aProj = theMap.mProjection;
  // Stereographic states and Lambert projections drop both hemisphere and zone. Example: state
  // "S", hemisphere "NORTH", projection "UTM", zone "32" gives "S NORTH UTM 32".
  const bool aStereo = aState.starts_with("STEREOGRAPHIC");
  const bool aLambert = flocal_contains(aProj, "LAMBERT");
  std::string aName = aState;
  if (!theMap.mHemisphere.empty() && !aStereo && !aLambert) aName += " " + theMap.mHemisphere;
  if (!aProj.empty()) aName += " " + aProj;
  if (!theMap.mZone.empty() && !aStereo && !aLambert)
    aName += " " + (aState == "POLAR_STEREOGRAPHIC" ? std::string() : theMap.mZone);
  // Tested last, so these three states replace the whole name built above.
  for (const char* aWord : {"GNOMONIC", "MILLER", "SINUSOIDAL"})
    if (forv_equalsNoCase(aState, aWord)) aName = aWord;
  return aName;
}

// The datum of a system in its map and projection info lines.
std::string flocal_generalDatum(const YDF_MAP& theMap) {
  const std::string& aProj = theMap.mProjection;
  // Order matters: LAMBERT2008 and LAMBERT72 are tested before the general LAMBERT match, because
  // both contain it. Any other system gets its ellipsoid, datum shift and projection joined
  // without separators.
  if (flocal_contains(aProj, "LAMBERT2008") || forv_equalsNoCase(aProj, "OS") || forv_equalsNoCase(aProj, "MERCATOR"))
    return "WGS-84";
  if (flocal_contains(aProj, "LAMBERT72")) return "BD72";
  if (flocal_contains(aProj, "LAMBERT") || forv_equalsNoCase(theMap.mState, "ALBERS")) return "WGS-84";
  return theMap.mEllipsoid + theMap.mDatumShift + aProj;
}

// The projection info line of a system (none for those ENVI has no form
// for), the pixel size of a map without coordinate system text.
void flocal_writeGeneralProjection(CEnviText& theOut, const YDF_MAP& theMap, const std::string& theName,
                                   const std::string& theDatum, const SGeoFrame& theFrame, const std::string& theWkt,
                                   const std::string& theUnits) {
  const std::string& aState = theMap.mState;
  const std::string& aProj = theMap.mProjection;
  // Formats at the writer's precision, 10 when called from flocal_writeGeneralMap.
  auto n = [&](double theValue) { return theOut.num(theValue); };
  const double a = theMap.mAbl[0], b = theMap.mAbl[1], k = theMap.mK0;
  // Angles are held in radians and written in degrees.
  const double aLat0 = theMap.mPhi0 * CORV_RAD_TO_DEG, aLat1 = theMap.mPhi1 * CORV_RAD_TO_DEG;
  const double aLat2 = theMap.mPhi2 * CORV_RAD_TO_DEG, aLon0 = theMap.mCm * CORV_RAD_TO_DEG;
  const std::string aFe = n(theMap.mX0), aFn = n(theMap.mY0);

  // Branches are tested in this order and at most one writes; projection names are tested before
  // the states below them.
  if (flocal_contains(aProj, "LAMBERT72")) {
    // Only this branch converts k by CORV_RAD_TO_DEG; the others write it as held.
    theOut.line("projection info = {4, " + n(a) + ", " + n(b) + ", 90.000, " + n(aLon0) + ", " + aFe + ", " + aFn +
                ", " + n(k * CORV_RAD_TO_DEG) + ", " + n(aLat0) + ", BD72," + theName + ", units=Meters}");
  } else if (flocal_contains(aProj, "LAMBERT_CYLINDRICAL_EQUALAREA") ||
             flocal_contains(aProj, "LAMBERT_AZIMUTHAL_EQUALAREA")) {
    // no projection info
  } else if (forv_equalsNoCase(aState, "GNOMONIC")) {
    theOut.line("projection info = {13 , " + n(k) + ", " + n(aLat0) + ", " + n(aLon0) + ", " + aFe + ", " + aFn + "," +
                theName + "}");
  } else if (forv_equalsNoCase(aState, "MILLER")) {
    theOut.line("projection info = {18 , " + n(k) + ", " + n(aLon0) + ", " + aFe + ", " + aFn + "," + theName + "}");
  } else if (forv_equalsNoCase(aState, "SINUSOIDAL")) {
    theOut.line("projection info = {16 , " + n(k) + ", " + n(aLon0) + ", 0.0, 0.0," + theName + ", units=" + theUnits +
                "}");
  } else if (forv_equalsNoCase(aState, "POLAR_STEREOGRAPHIC")) {
    theOut.line("projection info = {31 , " + n(a) + ", " + n(b) + ", " + n(aLat1) + ", " + n(aLon0) + ", " + aFe +
                ", " + aFn + "," + theDatum + "," + theName + "}");
  } else if (forv_equalsNoCase(aProj, "OS")) {
    theOut.line("projection info = {7, " + n(a) + ", " + n(b) + ", " + n(aLat0) + ", " + n(aLon0) + ", " + aFe + ", " +
                aFn + ", " + n(k) + "," + theDatum + "," + theName + "}");
  } else if (forv_equalsNoCase(aProj, "UPS")) {
    // no projection info
  } else if (forv_equalsNoCase(aProj, "MERCATOR")) {
    // The built-in Mercator text is written only when the map's own text is empty or one character
    // long. A longer text is written by flocal_writeGeneralMap after this call.
    if (theWkt.size() <= 1) {
      theOut.line("coordinate system string = {PROJCS[\"" + theName +
                  "\",GEOGCS[\"GCS_Sphere\",DATUM[\"D_Sphere\",SPHEROID[\"Sphere\",6371000.0,0.0]],PRIMEM["
                  "\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Mercator\"],PARAMETER["
                  "\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\"," +
                  forv_fixedText(aLon0) + "],PARAMETER[\"Standard_Parallel_1\",0.0],UNIT[\"Meter\",1.0]]}");
    }
  } else if (forv_equalsNoCase(aState, "ALBERS")) {
    theOut.line("projection info = {9, " + n(a) + ", " + n(b) + ", " + n(aLat0) + ", " + n(aLon0) + ", " + aFe + ", " +
                aFn + ", " + n(aLat1) + ", " + n(aLat2) + "," + theDatum + "," + theName + "}");
  } else if (theWkt.empty()) {
    // ENVI's code 3 is the transverse Mercator: other projections have no
    // projection info rather than a wrong one.
    if (flocal_isTransverseMercator(aProj)) {
      theOut.line("projection info = {3, " + n(a) + ", " + n(b) + ", " + n(aLat0) + ", " + n(aLon0) + ", " + aFe +
                  ", " + aFn + ", " + n(k) + "," + theDatum + "," + theName + "}");
    }
    // The pixel size reuses the absolute spacings already formatted in theFrame.
    theOut.line("pixel size = {" + theFrame.dx + ", " + theFrame.dy + ", units=" + theUnits + "}");
  }
}

void flocal_writeGeneralMap(CEnviText& theOut, const CSectionDataGroup& theGroup, const YDF_MAP& theMap,
                            const std::string& theWkt, const std::string& theUnits) {
  const std::string aName = flocal_generalMapName(theMap);
  const std::string aDatum = flocal_generalDatum(theMap);
  // Set before the frame is formatted, so the corner, the spacings and the projection numbers all
  // share precision 10, replacing the 12 the caller set.
  theOut.setPrecision(10);
  const SGeoFrame aFrame = flocal_frame(theOut, theGroup);
  theOut.line("map info = {" + aName + ", 1.0, 1.0" + flocal_frameText(aFrame) + "," + aDatum + ", units=" + theUnits +
              " }");
  flocal_writeGeneralProjection(theOut, theMap, aName, aDatum, aFrame, theWkt, theUnits);
  // Texts of one character or less are treated as no text, as in the rest of the map block.
  if (theWkt.size() > 1) flocal_coordinateSystemLine(theOut, theWkt);
}

// The map block of an "ETRS89_LAEA_EUROPE" system, with its own coordinate
// system text when the map has none.
void flocal_writeEtrsLaeaMap(CEnviText& theOut, const CSectionDataGroup& theGroup, const std::string& theWkt) {
  // The frame is formatted inside the map info line, after this precision is set.
  theOut.setPrecision(10);
  theOut.line("map info = {ETRS89 LAEA EUROPE, 1.0, 1.0" + flocal_frameText(flocal_frame(theOut, theGroup)) + " }");
  if (theWkt.size() > 1) {
    flocal_coordinateSystemLine(theOut, theWkt);
  } else {
    theOut.line(
        "coordinate system string = {PROJCS[\"ETRS89_LAEA_EUROPE\", GEOGCS[\"GCS_GRS 1980(IUGG, 1980)\", "
        "DATUM[\"D_unknown\", SPHEROID[\"GRS80\", 6378137, 298.257222101]], PRIMEM[\"Greenwich\", 0], "
        "UNIT[\"Degree\", 0.017453292519943295]], PROJECTION[\"Lambert_Azimuthal_Equal_Area\"], "
        "PARAMETER[\"latitude_of_origin\", 52], PARAMETER[\"central_meridian\", 10], "
        "PARAMETER[\"false_easting\", 4321000], PARAMETER[\"false_northing\", 3210000], UNIT[\"Meter\", 1]]}");
  }
  // The block ends with an empty line.
  theOut.line("");
}

bool flocal_isJapaneseSystem(const std::string& theState) {
  return flocal_contains(theState, "JAPAN_JPRC_JGD2000") || flocal_contains(theState, "JAPAN_JPRC_JGD2011") ||
         flocal_contains(theState, "JAPAN_UTM_JGD2000") || flocal_contains(theState, "JAPAN_UTM_JGD2011");
}

// The map and projection info of a Japanese plane-rectangular or UTM zone.
void flocal_writeJapanMap(CEnviText& theOut, const CSectionDataGroup& theGroup, const YDF_MAP& theMap) {
  const std::string& aState = theMap.mState;
  theOut.setPrecision(10);
  const bool aUtm = flocal_contains(aState, "JAPAN_UTM_JGD2000") || flocal_contains(aState, "JAPAN_UTM_JGD2011");
  // Only an exact match counts as 2011; any other state that contains a 2000 or 2011 marker is
  // written as JGD 2000.
  const bool a2011 = aState == (aUtm ? "JAPAN_UTM_JGD2011" : "JAPAN_JPRC_JGD2011");
  // Example: JPRC 2000 zone "9" gives "JGD_2000_Japan_Zone_9"; UTM 2011 zone "53" gives
  // "JGD_2011_Japan_Zone_53N".
  const std::string aZ =
      std::string(a2011 ? "JGD_2011_Japan_Zone_" : "JGD_2000_Japan_Zone_") + theMap.mZone + (aUtm ? "N" : "");
  const std::string aDatum = a2011 ? "D_JGD_2011" : "D_JGD_2000";
  theOut.line("map info = {" + aZ + ", 1.0, 1.0" + flocal_frameText(flocal_frame(theOut, theGroup)) + ", " + aDatum +
              ", units = Meters }");
  theOut.line("projection info = { 3, 6378137.0, 6356752.3," + theOut.num(theMap.mPhi0 * CORV_RAD_TO_DEG) + "," +
              theOut.num(theMap.mCm * CORV_RAD_TO_DEG) + "," + theOut.num(theMap.mX0) + "," + theOut.num(theMap.mY0) +
              "," + theOut.num(theMap.mK0) + "," + aDatum + "," + aZ + ",units = Meters}");
}

// The map info line of the systems ENVI knows by name; false when the
// system is none of them. theCoordinateSystemLine: whether the map's own
// coordinate system text is still to follow.
bool flocal_writeNamedMapInfo(CEnviText& theOut, const CSectionDataGroup& theGroup, const YDF_MAP& theMap,
                              const std::string& theWkt, bool& theCoordinateSystemLine) {
  const std::string& aState = theMap.mState;
  // Set first, so every named branch except ETRS89 LAEA leaves the map's own text to the caller.
  theCoordinateSystemLine = true;
  if (forv_equalsNoCase(aState, "UTM-GLOBAL") ||
      (forv_equalsNoCase(theMap.mProjection, "UTM") && forv_equalsNoCase(theMap.mEllipsoid, "WGS84"))) {
    fdfDebugPrintf("UTM :  \n");
    // pad widens the opening to 25 characters, and the embedded "\n" puts the zone on a second
    // line. Any hemisphere other than NORTH (any case) is written as South.
    theOut.line(CEnviText::pad("map info = {UTM, 1, 1") + flocal_frameText(flocal_frame(theOut, theGroup)) + ",\n " +
                theMap.mZone + (forv_equalsNoCase(theMap.mHemisphere, "NORTH") ? ", North" : ", South") +
                ", WGS-84, units=Meters }");
  } else if (forv_equalsNoCase(aState, "SWITZERLAND") && forv_equalsNoCase(theMap.mProjection, "CHOM") &&
             forv_equalsNoCase(theMap.mDatumShift, "CH1903+") && forv_equalsNoCase(theMap.mEllipsoid, "B1841")) {
    fdfDebugPrintf("SWITZERLAND :  \n");
    theOut.line("map info = { CH1903+_LV95, 1, 1" + flocal_frameText(flocal_frame(theOut, theGroup)) +
                ", D_CH1903+, units=Meters }");
  } else if (aState.starts_with("GEO-JGD_2011") || aState.starts_with("GEO-JGD_2000")) {
    theOut.line("map info = {Geographic Lat/Lon, 1, 1" + flocal_frameText(flocal_frame(theOut, theGroup)) +
                (aState.starts_with("GEO-JGD_2011") ? ", D_JGD_2011" : ", D_JGD_2000") + ", units=Degrees}");
  } else if (aState.starts_with("GEO-GLOBAL")) {
    theOut.line("map info = {Geographic Lat/Lon, 1, 1" + flocal_frameText(flocal_frame(theOut, theGroup)) +
                ", WGS-84, \n units=Degrees}");
  } else if (flocal_contains(aState, "ETRS89_LAEA_EUROPE")) {
    flocal_writeEtrsLaeaMap(theOut, theGroup, theWkt);
    theCoordinateSystemLine = false;
  } else if (theWkt.size() > 1 && flocal_isJapaneseSystem(aState)) {
    flocal_writeJapanMap(theOut, theGroup, theMap);
  } else if (forv_equalsNoCase(aState, "LAMBERT_CYLINDRICAL_EQUALAREA")) {
    theOut.setPrecision(10);
    theOut.line("map info = {LAMBERT_CYLINDRICAL_EQUALAREA, 1.0, 1.0" +
                flocal_frameText(flocal_frame(theOut, theGroup)) + ", WGS-84, units=meters }");
  } else {
    // Every state that no branch names is handed to flocal_writeGeneralMap by the caller.
    return false;
  }
  return true;
}

// The map block of a geocoded raster described by its cartographic system.
void flocal_writeCartographicMap(CEnviText& theOut, const CSectionDataGroup& theGroup) {
  fdfDebugPrintf("flocal_writeRasterHeaderEnviMap() Geocode case \n");
  YDF_MAP aMap;
  fdfDebugPrintf("flocal_writeRasterHeaderEnviMap() Geocode case (*aOutMap).init()\n");
  aMap.init(theGroup);
  const std::string aWkt = aMap.getWkt();
  // Precision 12 serves the UTM, Swiss and geographic branches. The general, ETRS89, Japanese and
  // cylindrical equal-area blocks replace it with 10.
  theOut.setPrecision(12);
  // Degrees only for GEO-GLOBAL states; the units are used only by the general block.
  const std::string aUnits = aMap.mState.starts_with("GEO-GLOBAL") ? "Degrees" : "Meters";
  fdfDebugPrintf("flocal_writeRasterHeaderEnviMap() Geocode aDatumName\n");
  fdfDebugPrintf("flocal_writeRasterHeaderEnviMap() Geocode aName\n");
  fdfDebugPrintf("aDatumName : (%s) \n", (aMap.mEllipsoid + " " + aMap.mDatumShift).c_str());
  fdfDebugPrintf("aName : (%s) \n",
                 (aMap.mState + " " + aMap.mHemisphere + " " + aMap.mProjection + " " + aMap.mZone).c_str());
  bool aCoordinateSystemLine = false;
  if (!flocal_writeNamedMapInfo(theOut, theGroup, aMap, aWkt, aCoordinateSystemLine)) {
    flocal_writeGeneralMap(theOut, theGroup, aMap, aWkt, aUnits);
  } else if (aCoordinateSystemLine && aWkt.size() > 1) {
    flocal_coordinateSystemLine(theOut, aWkt);
  }
}

// The four tie points of a radar-geometry raster, when the run asks for
// them and the header holds all four.
void flocal_writeGeoPoints(CEnviText& theOut, const CSectionDataGroup& theGroup) {
  const CGeneralParameters* aGeneral = fdfGetGeneralParameters();
  const char* kPoints[4] = {"RegistrationCoordinates.pixel_column", "RegistrationCoordinates.pixel_row",
                            "RegistrationCoordinates.pixels_latitude", "RegistrationCoordinates.pixels_longitude"};
  // Starts as the run's choice for radar-geometry rasters. Each of the four fields must be set
  // with exactly four elements, and once false, later lookups are skipped.
  bool aPoints = theGroup.isRadarGeometry() && aGeneral != nullptr && aGeneral->mInsertGeoPointsFlag;
  for (const char* aName : kPoints) {
    const CFieldOfSection* aField = aPoints ? theGroup.findField(aName) : nullptr;
    aPoints = aField != nullptr && aField->isSetValue() && aField->getNumberOfElements() == 4;
  }
  if (!aPoints) return;
  theOut.line("geo points = {");
  for (int i = 0; i < 4; ++i) {
    // Column and row get 1 added; latitude and longitude are written as held. Commas separate all
    // 16 values, and the fourth line closes the brace.
    theOut.line(theOut.num(theGroup[kPoints[0]].getDouble(i) + 1.0) + " , " +
                theOut.num(theGroup[kPoints[1]].getDouble(i) + 1.0) + " , " +
                theOut.num(theGroup[kPoints[2]].getDouble(i)) + " , " + theOut.num(theGroup[kPoints[3]].getDouble(i)) +
                (i < 3 ? " , " : "}"));
  }
}

void flocal_writeRasterHeaderEnviMap(CEnviText& theOut, const CSectionDataGroup& theGroup) {
  fdfDebugPrintf("flocal_writeRasterHeaderEnviMap() \n");
  // Also requires the easting to be set, since every map info line starts from the registration
  // coordinates.
  const bool aGeocoded = theGroup.isGeocoded() && flocal_isSet(theGroup, "RegistrationCoordinates.LonEasting");
  // An explicit WKT field wins over the cartographic system. Anything else falls to the tie
  // points, which write nothing unless the raster is radar geometry.
  if (aGeocoded && flocal_isSet(theGroup, "CartographicSystem.wkt")) {
    // Written at whatever precision the writer holds, 30 from flocal_headerText, because this
    // branch does not set one.
    theOut.line("map info = {WKT, 1.0, 1.0" + flocal_frameText(flocal_frame(theOut, theGroup)) + " }");
    flocal_coordinateSystemLine(theOut, theGroup["CartographicSystem.wkt"].getString());
  } else if (aGeocoded && flocal_isSet(theGroup, "CartographicSystem.State")) {
    flocal_writeCartographicMap(theOut, theGroup);
  } else {
    flocal_writeGeoPoints(theOut, theGroup);
  }
  fdfDebugPrintf("END flocal_writeRasterHeaderEnviMap()  \n");
}

// ---------------------------------------------------------------------------
// RPC block

void flocal_write_rpc_envi_hdr(CEnviText& theOut, const CSectionDataGroup& theGroup) {
  fdfLogMessage(ORV_LOG_DETAIL, ORV_SOURCE_NAME, "flocal_write_rpc_envi_hdr", __LINE__, "%s",
                "TRACE flocal_write_rpc_envi_hdr() before LINE_OFF");
  // 10 offsets and scales, then 4×20 coefficients, then two zeros: 92 values. The zeros make the
  // count divisible by 4, so the loop writes 23 full lines and i+3 stays in range.
  std::vector<double> aValues;
  for (const char* aName : {"LINE_OFF", "SAMP_OFF", "LAT_OFF", "LONG_OFF", "HEIGHT_OFF", "LINE_SCALE", "SAMP_SCALE",
                            "LAT_SCALE", "LONG_SCALE", "HEIGHT_SCALE"})
    aValues.push_back(theGroup[std::string("AcquisitionParameters.") + aName].getDouble());
  for (const char* aName : {"LINE_NUM_COEFF", "LINE_DEN_COEFF", "SAMP_NUM_COEFF", "SAMP_DEN_COEFF"}) {
    const CFieldOfSection& aField = theGroup[std::string("AcquisitionParameters.") + aName];
    for (int i = 0; i < 20; ++i) aValues.push_back(aField.getDouble(i));
  }
  aValues.push_back(0.0);
  aValues.push_back(0.0);
  theOut.line("rpc info = {");
  for (size_t i = 0; i < aValues.size(); i += 4) {
    theOut.line(" " + theOut.num(aValues[i]) + ", " + theOut.num(aValues[i + 1]) + ", " + theOut.num(aValues[i + 2]) +
                ", " + theOut.num(aValues[i + 3]) + ",");
  }
  // The closing " 0}" follows the last line, which ends with a comma.
  theOut.line(" 0}");
}

// ---------------------------------------------------------------------------
// Display and classification blocks

void flocal_writeRasterHeaderEnviClassification(CEnviText& theOut, const CSectionDataGroup& theGroup) {
  theOut.line("file type = ENVI Classification");
  const CFieldOfSection* aNames = theGroup.findField("RasterInfo.ClassificationName");
  // The class count is the number of class names. An unset field counts as none.
  const int aCount = aNames != nullptr && aNames->isSetValue() ? aNames->getNumberOfElements() : 0;
  fdfTraceLine(ORV_TRACE_VERBOSE, "VT]aClassNbr = " + std::to_string(aCount));
  // Without class names only the file type line is written.
  if (aCount == 0) return;
  theOut.line("classes = " + std::to_string(aCount));
  const bool aLut = flocal_isSet(theGroup, "TiffLUTRed") && flocal_isSet(theGroup, "TiffLUTGreen") &&
                    flocal_isSet(theGroup, "TiffLUTBlue");
  std::string aColours;
  std::string aClassNames;
  for (int i = 0; i < aCount; ++i) {
    int r = 0, g = 0, b = 0;
    if (aLut) {
      r = theGroup["RasterInfo.TiffLUTRed"].getInteger(i);
      g = theGroup["RasterInfo.TiffLUTGreen"].getInteger(i);
      b = theGroup["RasterInfo.TiffLUTBlue"].getInteger(i);
    } else if (i > 0) {
      r = (i % 10) * 2 + 55;
      g = (i % 10) * 25;
      b = (i % 15) * 10 + 105;
    }
    // The last class closes both lists with " } "; the others end in a comma.
    const bool aLast = i == aCount - 1;
    aColours +=
        " " + std::to_string(r) + " , " + std::to_string(g) + " , " + std::to_string(b) + (aLast ? " } " : " , ");
    // Unset or empty names are written as "Unclassified".
    const std::string aName = aNames->isSetElement(0, i) ? aNames->peekString(0, i) : std::string();
    aClassNames += (aName.empty() ? std::string("Unclassified") : aName) + (aLast ? " } " : ", ");
  }
  theOut.line("class lookup = {");
  theOut.line(aColours);
  theOut.line("class names = {");
  theOut.line(aClassNames);
}

// The display of calibrated data: complex data as magnitude, else the
// stretch of its calibration (cross polarisations darker).
void flocal_writeCalibratedDisplay(CEnviText& theOut, const CSectionDataGroup& theGroup, int theCellType,
                                   const CProductInformation& theProduct) {
  // Complex cell types get only the magnitude function, whatever their calibration.
  if (theCellType == ORV_CELL_SHORT_COMPLEX || theCellType == ORV_CELL_FLOAT_COMPLEX ||
      theCellType == ORV_CELL_DOUBLE_COMPLEX) {
    theOut.line("complex function = Magnitude");
    return;
  }
  const CFieldOfSection* aCalibration = theGroup.findField("RasterInfo.CalibrationValue");
  const std::string aValue =
      aCalibration != nullptr && aCalibration->isSetValue() ? aCalibration->getString() : std::string();
  // Exact, case-sensitive comparisons; any other or missing calibration falls to the square-root
  // stretch.
  if (aValue == "LOGARITMIC") {
    theOut.line("default stretch = linear");
  } else if (aValue == "AMPLITUDE") {
    theOut.line("default stretch = 0 1 linear");
  } else {
    const char* aPol = theProduct.getPolarization();
    // HV and VH get an upper bound of 0.3 instead of 1.0. A missing polarisation counts as not
    // cross.
    const bool aCross = aPol != nullptr && (std::string(aPol) == "HV" || std::string(aPol) == "VH");
    theOut.line(aCross ? "default stretch = 0.000000 square root 0.000000 0.300000"
                       : "default stretch = 0.000000 square root 0.000000 1.000000");
  }
}

void flocal_writeRasterHeaderEnviSensor(CEnviText& theOut, const CSectionDataGroup& theGroup, int theUnits,
                                        int theCellType, int theSensor, int theProductSensor,
                                        const CProductInformation& theProduct) {
  // These use the product's sensor; the SLC case below tests the sensor read from
  // Sensor.SensorName.
  if (theProductSensor == kSensorSarLupe) theOut.line("sensor type = SAR-Lupe");
  if (theProductSensor == kSensorSarah) theOut.line("sensor type = SARah");
  double aLow = 0.0, aHigh = 0.0;
  // aScale tells whether aLow and aHigh were filled. Numbers are written at the writer's current
  // precision.
  const bool aScale = theGroup.getImageScaleInfo(&aLow, &aHigh);
  // Units without a case write no display line.
  switch (theUnits) {
    case ORV_UNITS_POWER:
    case 59:
    case 60:
    case 61:
    case 63:
    case 64:
      theOut.line(aScale ? "default stretch = 0.000000 square root " + theOut.num(aLow) + "  " + theOut.num(aHigh)
                         : "default stretch = square root");
      break;
    case ORV_UNITS_AMPLITUDE:
    case ORV_UNITS_SQUARE_ROOT:
      theOut.line(aScale ? "default stretch = " + theOut.num(aLow) + "  " + theOut.num(aHigh) + " linear"
                         : "default stretch = linear");
      break;
    case ORV_UNITS_COHERENCE:
      theOut.line("default stretch = 0.000000 1.000000 linear");
      break;
    case 4:
    case 15:
    case 51:
      theOut.line("complex function = Phase");
      theOut.line("default stretch = linear");
      break;
    case ORV_UNITS_SLC:
      // SAR-Lupe and SARah SLC name their two bands and get no complex function.
      if (theSensor == kSensorSarLupe || theSensor == kSensorSarah) {
        theOut.line("band names = {Amplitude, Phase}");
      } else {
        // Absolute bounds, written only for float complex data with a scale.
        if (theCellType == ORV_CELL_FLOAT_COMPLEX && aScale)
          theOut.line("default stretch = " + theOut.num(std::fabs(aLow)) + "  " + theOut.num(std::fabs(aHigh)) +
                      " linear");
        theOut.line("complex function = Magnitude");
      }
      break;
    case ORV_UNITS_CLASSIFICATION:
      flocal_writeRasterHeaderEnviClassification(theOut, theGroup);
      break;
    case ORV_UNITS_SLOPE:
      theOut.line("complex function = Magnitude");
      break;
    case ORV_UNITS_CALIBRATED:
      flocal_writeCalibratedDisplay(theOut, theGroup, theCellType, theProduct);
      break;
    case ORV_UNITS_DISPLACEMENT_MM:
    case ORV_UNITS_DISPLACEMENT_M:
      if (aScale) theOut.line("default stretch = " + theOut.num(aLow) + "  " + theOut.num(aHigh) + " linear");
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// The header text

// What the header says of the raster, read once for every block of lines.
struct SRasterFacts {
  int mCellType = 0;
  int mLines = 0;
  int mSamples = 0;
  int mUnits = 0;
  bool mAncillary = false;
  // -1 when the header has no set sensor name.
  int mSensor = -1;
  // Short complex SLC of other sensors than SAR-Lupe and SARah is shown as
  // one float band.
  bool mComplexAsFloat = false;
  // SLC of SAR-Lupe and SARah carries no ignore value.
  bool mSuppressIgnore = false;
};

SRasterFacts flocal_rasterFacts(const CSectionDataGroup& theGroup) {
  SRasterFacts aFacts;
  aFacts.mCellType = NORV_UTILITY::getCellTypeCode(theGroup["RasterInfo.CellType"].getString());
  aFacts.mLines = theGroup["NrOfLinesPerImage"].getInteger();
  aFacts.mSamples = theGroup["NrOfPixelsPerLine"].getInteger();
  aFacts.mUnits = theGroup.getDataUnits(&aFacts.mAncillary);
  const CFieldOfSection* aSensorField = theGroup.findField("Sensor.SensorName");
  const bool aHasSensor = aSensorField != nullptr && aSensorField->isSetValue();
  aFacts.mSensor = aHasSensor ? NORV_UTILITY::getSensorCode(aSensorField->getString()) : -1;
  const bool aSarLupeOrSarah = aFacts.mSensor == kSensorSarLupe || aFacts.mSensor == kSensorSarah;
  // Example: SLC units with the short complex cell type from another sensor set this. SAR-Lupe,
  // SARah or any other cell type leave it false.
  aFacts.mComplexAsFloat =
      aFacts.mUnits == ORV_UNITS_SLC && aFacts.mCellType == ORV_CELL_SHORT_COMPLEX && !aSarLupeOrSarah;
  aFacts.mSuppressIgnore = aSarLupeOrSarah && aFacts.mUnits == ORV_UNITS_SLC;
  fdfTraceLine(ORV_TRACE_DEBUG, aHasSensor ? "VVT]Sensor.SensorName =  " + aSensorField->getString()
                              : std::string("VVT]Not found : Sensor.SensorName =  "));
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]aComplexAsFloatInVisFlag =  " + std::to_string(aFacts.mComplexAsFloat ? 1 : 0));
  return aFacts;
}

// The acquisition times of the header's information rows: the first
// ("ACQUISITION TIME", else "NEW_ACQUISITION TIME"), master and slave.
struct SHeaderTimes {
  bool mHasFirst = false;
  std::string mFirst;
  bool mHasMaster = false;
  std::string mMaster;
  bool mHasSlave = false;
  std::string mSlave;
};

SHeaderTimes flocal_headerTimes(const CSectionDataGroup& theGroup) {
  SHeaderTimes aTimes;
  const char* aAcq = theGroup.getInfoByLabel("ACQUISITION TIME");
  // NEW_ACQUISITION TIME is looked up only when ACQUISITION TIME is absent.
  const char* aNewAcq = aAcq == nullptr ? theGroup.getInfoByLabel("NEW_ACQUISITION TIME") : nullptr;
  aTimes.mHasFirst = aAcq != nullptr || aNewAcq != nullptr;
  // The empty text when neither label exists; mHasFirst keeps that case apart from an empty stored
  // time.
  aTimes.mFirst = aAcq != nullptr ? aAcq : (aNewAcq != nullptr ? aNewAcq : "");
  const char* aMaster = theGroup.getInfoByLabel("MASTER ACQUISITION TIME");
  aTimes.mHasMaster = aMaster != nullptr;
  aTimes.mMaster = aMaster != nullptr ? aMaster : "";
  const char* aSlave = theGroup.getInfoByLabel("SLAVE ACQUISITION TIME");
  aTimes.mHasSlave = aSlave != nullptr;
  aTimes.mSlave = aSlave != nullptr ? aSlave : "";
  return aTimes;
}

// The description block: the times, the ancillary data units, the writer.
void flocal_writeDescription(CEnviText& theOut, const CSectionDataGroup& theGroup, const SRasterFacts& theFacts,
                             const SHeaderTimes& theTimes) {
  // "ENVI" must be the first line, ahead of the description.
  theOut.line("ENVI");
  theOut.line("description = {");
  if (theTimes.mHasFirst) theOut.line("   ACQUISITION TIME = " + flocal_compactTime(theTimes.mFirst.c_str()));
  if (theTimes.mHasMaster) theOut.line("   MASTER ACQUISITION TIME = " + flocal_compactTime(theTimes.mMaster.c_str()));
  if (theTimes.mHasSlave) theOut.line("   SLAVE ACQUISITION TIME = " + flocal_compactTime(theTimes.mSlave.c_str()));
  // The units name is written only when getDataUnits marked the units as ancillary and the
  // DataUnits field is set.
  if (theFacts.mAncillary) {
    const CFieldOfSection* aUnitsField = theGroup.findField("RasterInfo.DataUnits");
    if (aUnitsField != nullptr && aUnitsField->isSetValue())
      theOut.line(std::string("   ANCILLARY INFO = ") + NORV_UTILITY::getDataUnitsName(theFacts.mUnits) + ".");
  }
  theOut.line("   Generated by Orvanta 5.6.2 W64}");
}

bool flocal_isShortComplex(int theCellType) {
  return theCellType == ORV_CELL_SHORT_COMPLEX || theCellType == ORV_CELL_UNSIGNED_SHORT_COMPLEX;
}

int flocal_bands(const CSectionDataGroup& theGroup, const SRasterFacts& theFacts) {
  // Short complex ignores NrOfChannels: 1 band when shown as float, else 2. Other types use
  // NrOfChannels, or 1 when it is unset.
  if (flocal_isShortComplex(theFacts.mCellType)) return theFacts.mComplexAsFloat ? 1 : 2;
  return flocal_integerOr(theGroup, "RasterInfo.NrOfChannels", 1);
}

// Two-band short complex is interleaved by pixel; other multi-band rasters
// as their header says (band sequential when it says nothing known).
std::string flocal_interleave(const CSectionDataGroup& theGroup, const SRasterFacts& theFacts, int theBands) {
  // Two-band short complex is always "bip", whatever Interleave says.
  if (flocal_isShortComplex(theFacts.mCellType) && theBands == 2) return "bip";
  if (theBands == 1 || !flocal_isSet(theGroup, "RasterInfo.Interleave")) return "bsq";
  const std::string aText = theGroup["RasterInfo.Interleave"].getString();
  // Only all-lowercase or all-uppercase names match, so "Bil" gives "bsq". bil is tested before
  // bsq and bip.
  if (flocal_contains(aText, "bil") || flocal_contains(aText, "BIL")) return "bil";
  if (flocal_contains(aText, "bsq") || flocal_contains(aText, "BSQ")) return "bsq";
  if (flocal_contains(aText, "bip") || flocal_contains(aText, "BIP")) return "bip";
  return "bsq";
}

// The key lines from the acquisition time to the byte order.
void flocal_writeKeyLines(CEnviText& theOut, const CSectionDataGroup& theGroup, const SRasterFacts& theFacts,
                          const SHeaderTimes& theTimes, int theProductSensor, const std::string& theHeaderName) {
  CTimeInfo aTime;
  // The slave time is preferred to the first time; the master time never feeds this line.
  const std::string& aTimeText = theTimes.mHasSlave ? theTimes.mSlave : theTimes.mFirst;
  // The key is written only when the chosen text parses.
  if ((theTimes.mHasSlave || theTimes.mHasFirst) && NORV_TIME_MAN::parseHeaderTime(aTime, aTimeText))
    theOut.key("acquisition time", aTime.formatIso());
  const char* aTag = theGroup.getInfoByLabel("SARlupe_FSCLAS");
  // The SAR-Lupe label is preferred when both exist.
  if (aTag == nullptr) aTag = theGroup.getInfoByLabel("SARAH_FSCLAS");
  if (aTag != nullptr) theOut.key("security tag", aTag);
  theOut.key("samples", CEnviText::num(theFacts.mSamples));
  theOut.key("lines", CEnviText::num(theFacts.mLines));
  const int aBands = flocal_bands(theGroup, theFacts);
  theOut.key("bands", CEnviText::num(aBands));
  // Always written, 0 when the offset is unset.
  theOut.key("header offset", CEnviText::num(flocal_layoutValue(theGroup, "RasterInfo.HeaderOffset")));
  const int64_t aPrefix = flocal_layoutValue(theGroup, "RasterInfo.RowPrefix");
  const int64_t aSuffix = flocal_layoutValue(theGroup, "RasterInfo.RowSuffix");
  // Written only when the prefix or the suffix is positive; both go into the one line.
  if (aPrefix > 0 || aSuffix > 0)
    theOut.key("minor frame offsets", "{" + CEnviText::num(aPrefix) + "," + CEnviText::num(aSuffix) + "}");
  theOut.key("file type", "ENVI Standard");
  // Short complex shown as float is declared as type "4", whatever the table gives.
  theOut.key("data type", theFacts.mComplexAsFloat ? "4" : flocal_getEnviDataType(theFacts.mCellType));
  // SAR-Lupe and SARah get their sensor line from flocal_writeRasterHeaderEnviSensor instead.
  if (theProductSensor != kSensorSarLupe && theProductSensor != kSensorSarah) theOut.key("sensor type", "Unknown");
  fdfTraceLine(ORV_TRACE_DEBUG, "VVT]5]aOutParFile.open(" + theHeaderName);
  theOut.key("interleave", flocal_interleave(theGroup, theFacts, aBands));
  theOut.key("byte order", theGroup.isBigEndian() ? "1" : "0");
}

// The start lines and the ignore value (and the read procedures of short
// complex shown as float).
void flocal_writeIgnoreValue(CEnviText& theOut, const CSectionDataGroup& theGroup, const SRasterFacts& theFacts) {
  // Always 1 here; the meta header rewrites both to 0.
  theOut.key("x start", "1");
  theOut.key("y start", "1");
  // No ignore value for SAR-Lupe or SARah SLC, or when NullCellValue is unset.
  if (theGroup.findSection("RasterInfo") != nullptr && !theFacts.mSuppressIgnore &&
      flocal_isSet(theGroup, "NullCellValue")) {
    std::string aIgnore;
    if (theFacts.mComplexAsFloat) {
      // Short complex shown as float always gets -32768, whatever NullCellValue holds.
      aIgnore = "-32768";
    } else {
      const double aNull = theGroup["NullCellValue"].getDouble();
      const double aDummy = static_cast<double>(fdfGetDummyFloat());
      // A null equal to the run's dummy float (by isNoDataValue) is written as "NaN".
      const bool aIsDummy = isNoDataValue(aNull, aDummy);
      // A value "%f" would round (1e-7 shows as 0.000000) is written so that
      // it reads back as the same number.
      aIgnore = aIsDummy ? "NaN" : forv_roundTripText(aNull);
    }
    theOut.key("data ignore value", aIgnore);
  }
  if (theFacts.mComplexAsFloat) {
    theOut.line("read procedures = {envi_complex_shortint_spatial, envi_complex_shortint_spectral}");
    theOut.line("subset procedure = envi_complex_shortint_scroll ");
  }
}

void flocal_writeBandNames(CEnviText& theOut, const CSectionDataGroup& theGroup) {
  // Band names are written only when BandData is set. The count comes from BandData, and the names
  // are read by index from BandName.
  if (!flocal_isSet(theGroup, "RasterInfo.BandData")) return;
  const int aCount = theGroup["RasterInfo.BandData"].getNumberOfElements();
  const CFieldOfSection& aNames = theGroup["RasterInfo.BandName"];
  std::string aText;
  for (int i = 0; i < aCount; ++i) aText += (i > 0 ? ", " : "") + aNames.getString(i);
  // The value "{" ends this line, and the names follow on the next line with the closing brace.
  theOut.key("band names", "{");
  theOut.line(aText + "}");
}

std::string flocal_headerText(const CSectionDataGroup& theGroup, const std::string& theHeaderName) {
  CEnviText aOut;
  const SRasterFacts aFacts = flocal_rasterFacts(theGroup);
  CProductInformation aProduct;
  aProduct.init(&theGroup);
  // The product's first token selects the product sensor; -1 when it has none.
  const int aProductSensor = aProduct.getToken(0) != nullptr ? NORV_UTILITY::getSensorCode(aProduct.getToken(0)) : -1;

  const SHeaderTimes aTimes = flocal_headerTimes(theGroup);
  flocal_writeDescription(aOut, theGroup, aFacts, aTimes);
  // Set after the description and before the key lines. A map block that lowers it to 10 or 12
  // leaves that precision for the RPC and display blocks.
  aOut.setPrecision(30);
  // An empty line separates the description from the key lines.
  aOut.line("");
  flocal_writeKeyLines(aOut, theGroup, aFacts, aTimes, aProductSensor, theHeaderName);

  flocal_writeRasterHeaderEnviMap(aOut, theGroup);
  // The RPC block needs the section and a set LINE_OFF; the other coefficients are then read
  // without checks.
  if (theGroup.findSection("AcquisitionParameters") != nullptr &&
      flocal_isSet(theGroup, "AcquisitionParameters.LINE_OFF"))
    flocal_write_rpc_envi_hdr(aOut, theGroup);

  // The ignore value follows the map and RPC blocks, and the display lines come after it.
  flocal_writeIgnoreValue(aOut, theGroup, aFacts);
  flocal_writeRasterHeaderEnviSensor(aOut, theGroup, aFacts.mUnits, aFacts.mCellType, aFacts.mSensor, aProductSensor,
                                     aProduct);
  flocal_writeBandNames(aOut, theGroup);
  return aOut.text();
}

}  // namespace

bool NORV_UTILITY::writeTextFile(const std::string& thePath, const std::string& theText) {
  // No write is tried when the stream cannot be opened.
  FILE* aFile = fdfOpenOutputStream(thePath, false);
  if (aFile == nullptr) return false;
  const bool aWritten = std::fwrite(theText.data(), 1, theText.size(), aFile) == theText.size();
  // The file is closed even after a short write. A short write or a failed close returns false.
  const bool aClosed = std::fclose(aFile) == 0;
  return aWritten && aClosed;
}

std::string NORV_UTILITY::getEnviHeaderFileName(const std::string& theRasterFileName) {
  std::string aName = theRasterFileName;
  // Each suffix is tried once, in this order, against the last four characters, ignoring case.
  // "x.img_hdr" loses "_hdr" and then ".img", giving "x.hdr". A name of four characters or fewer
  // never loses a suffix.
  for (const char* aSuffix : {"_hdr", ".raw", ".dat", ".int", ".bil", ".img", ".hdr"}) {
    if (aName.size() > 4 && fdfStrICmp(aName.substr(aName.size() - 4).c_str(), aSuffix) == 0)
      aName.resize(aName.size() - 4);
  }
  return aName + ".hdr";
}

bool NORV_UTILITY::hasEnviHeaderFields(const CSectionDataGroup& theHeader) {
  const CFieldOfSection* aCellType = theHeader.findField("RasterInfo.CellType");
  const CFieldOfSection* aLines = theHeader.findField("RasterInfo.NrOfLinesPerImage");
  const CFieldOfSection* aPixels = theHeader.findField("RasterInfo.NrOfPixelsPerLine");
  // BytesOrder only has to exist; the other three fields must be set.
  return theHeader.findSection("RasterInfo") != nullptr && aCellType != nullptr && aCellType->isSetValue() &&
         aLines != nullptr && aLines->isSetValue() && aPixels != nullptr && aPixels->isSetValue() &&
         theHeader.findField("RasterInfo.BytesOrder") != nullptr;
}

bool NORV_UTILITY::writeRasterHeaderEnvi(const CSectionDataGroup& theHeader, const std::string& theRasterFileName) {
  try {
    // Without the fields nothing is written and nothing is logged.
    if (!hasEnviHeaderFields(theHeader)) return false;
    const std::string aHeaderName = getEnviHeaderFileName(theRasterFileName);
    const std::string aText = flocal_headerText(theHeader, aHeaderName);
    if (!writeTextFile(aHeaderName, aText)) {
      fdfLogMessage(ORV_LOG_ERROR, ORV_SOURCE_NAME, "NORV_UTILITY::writeRasterHeaderEnvi", __LINE__,
                    "Cannot write the ENVI header %s", aHeaderName.c_str());
      return false;
    }
    return true;
  } catch (const CErrorExceptionManager&) {
    throw;
  } catch (const std::exception&) {
    const std::string aStep = fdfGetActualStep();
    fdfRaise(ORV_ERR_UNEXPECTED_EXCEPTION, "NORV_UTILITY::writeRasterHeaderEnvi", aStep);
  }
}
