// Map-definition files: state list, state files of keyed "Map" blocks, and
// the table of projection names.
#include "raster/orv_read_write_map_info.h"

#include <cstring>

#include "params/orv_description_section.h"
#include "raster/orv_core_map_utility.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"

namespace {

// Fields of the "Map" section in the order they are taken from a block; the
// position is the slot of the field in the priority record.
enum EMapField : int {
  MF_STATE,
  MF_HEMISPHERE,
  MF_PROJECTION,
  MF_ZONE,
  MF_ELLIPSOID,
  MF_DATUMSHIFT,
  MF_ABW,
  MF_ABG,
  MF_ABL,
  MF_AK0,
  MF_BK0,
  MF_K0,
  MF_CX,
  MF_CY,
  MF_DX,
  MF_DY,
  MF_DSP,
  MF_EX,
  MF_RMAT,
  MF_PHI0,
  MF_PHI1,
  MF_CM,
  MF_X0,
  MF_Y0,
};
constexpr const char* kMapFieldNames[24] = {
    "state", "hemisphere", "projection", "zone", "ellipsoid", "datumshift", "abw",  "abg",  "abl",  "ak0", "bk0", "k0",
    "cx",    "cy",         "dx",         "dy",   "dsp",       "ex",         "rmat", "phi0", "phi1", "cm",  "x0",  "y0",
};

[[noreturn]] void flocal_wrongField() {
  fdfRaise(ORV_ERR_MAP_DEFINITION, "read_block", "Wrong map field. Please check.");
}

// The texts of a list field (element count of its first sub-field for a
// MULTIPLE); an element that is not set gives the empty text.
std::vector<std::string> flocal_listTexts(const CFieldOfSection& theField) {
  const CFieldOfSection* aValues = &theField;
  if (theField.getKind() == EFK_MULTIPLE) aValues = theField.getSubFieldNbr() > 0 ? theField.getSubField(0) : nullptr;
  std::vector<std::string> aTexts;
  if (aValues == nullptr) return aTexts;
  const int aCount = theField.getNumberOfElements();
  for (int i = 0; i < aCount; ++i) aTexts.push_back(aValues->peekString(0, i));
  return aTexts;
}

// The first theCount values of a vector field; fewer is error 20000.
template <size_t N>
void flocal_takeVector(const CFieldOfSection& theField, size_t theCount, std::array<double, N>& theTarget) {
  if (theField.getNumberOfElements() < static_cast<int>(theCount)) flocal_wrongField();
  for (size_t i = 0; i < theCount && i < N; ++i) theTarget[i] = theField.getDouble(static_cast<int>(i));
}

// The name list a list field (hemisphere to datum shift) replaces; null for
// other fields.
std::vector<std::string>* flocal_nameList(int theField, SMapNameLists& theLists) {
  switch (theField) {
    case MF_HEMISPHERE: return &theLists.mHemispheres;
    case MF_PROJECTION: return &theLists.mProjections;
    case MF_ZONE: return &theLists.mZones;
    case MF_ELLIPSOID: return &theLists.mEllipsoids;
    case MF_DATUMSHIFT: return &theLists.mDatumShifts;
    default: return nullptr;
  }
}

// The value of the map a scalar field sets; null for other fields.
double* flocal_scalar(int theField, YDF_MAP& theMap) {
  switch (theField) {
    case MF_AK0: return &theMap.mAbk0[0];
    case MF_BK0: return &theMap.mAbk0[1];
    case MF_K0: return &theMap.mK0;
    case MF_PHI0: return &theMap.mPhi0;
    case MF_PHI1: return &theMap.mPhi1;
    case MF_CM: return &theMap.mCm;
    case MF_X0: return &theMap.mX0;
    case MF_Y0: return &theMap.mY0;
    default: return nullptr;
  }
}

// The values of a vector or matrix field: axes pairs, series tables, datum
// shift, derived constants and the rotation matrix.
void flocal_takeTable(int theField, const CFieldOfSection& theValues, YDF_MAP& theMap) {
  switch (theField) {
    case MF_ABW: flocal_takeVector(theValues, 2, theMap.mAbw); break;
    case MF_ABG: flocal_takeVector(theValues, 2, theMap.mAbg); break;
    case MF_ABL: flocal_takeVector(theValues, 2, theMap.mAbl); break;
    case MF_CX: flocal_takeVector(theValues, 12, theMap.mCx); break;
    case MF_CY: flocal_takeVector(theValues, 12, theMap.mCy); break;
    case MF_DX: flocal_takeVector(theValues, 12, theMap.mDx); break;
    case MF_DY: flocal_takeVector(theValues, 12, theMap.mDy); break;
    case MF_DSP: flocal_takeVector(theValues, 9, theMap.mDsp); break;
    case MF_EX: flocal_takeVector(theValues, 11, theMap.mEx); break;
    case MF_RMAT:
      if (theValues.getRowNbr() * theValues.getColNbr() < 9) flocal_wrongField();
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
          theMap.mRmat[static_cast<size_t>(r)][static_cast<size_t>(c)] = theValues.getDouble(r, c);
      break;
    default: break;
  }
}

// Field theField of a block into the map or the name lists.
void flocal_takeField(int theField, const CFieldOfSection& theValues, YDF_MAP& theMap, SMapNameLists& theLists) {
  if (theField == MF_STATE) {
    theMap.mState = theValues.getString();
  } else if (std::vector<std::string>* aList = flocal_nameList(theField, theLists)) {
    *aList = flocal_listTexts(theValues);
  } else if (double* aValue = flocal_scalar(theField, theMap)) {
    *aValue = theValues.getDouble();
  } else {
    flocal_takeTable(theField, theValues, theMap);
  }
}

// The entry of theList that theName stands for: the entry spelt exactly so,
// else the first entry equal to it ignoring case; theName itself when the
// list holds neither. Names are accepted ignoring case, so an accepted name
// selects its block and is written with the spelling of the map files.
std::string flocal_listSpelling(const std::string& theName, const std::vector<std::string>& theList) {
  for (const std::string& aEntry : theList)
    if (aEntry == theName) return aEntry;
  for (const std::string& aEntry : theList)
    if (fdfStrICmp(aEntry.c_str(), theName.c_str()) == 0) return aEntry;
  return theName;
}

// The name chosen for a block: the given one (in the list's spelling), else
// the first of its list; empty with neither.
std::string flocal_chooseName(const char* theGiven, const std::vector<std::string>& theList) {
  const std::string aGiven = fdfMapNameForKey(theGiven);
  if (!aGiven.empty()) return flocal_listSpelling(aGiven, theList);
  if (!theList.empty()) return theList.front();
  return std::string();
}

}  // namespace

std::string fdfMapNameForKey(const char* theName) {
  std::string aName = theName != nullptr ? theName : "";
  const size_t aLast = aName.find_last_not_of(" \t\r\n");
  aName.resize(aLast == std::string::npos ? 0 : aLast + 1);
  return aName;
}

std::string fdfGetMapFilesDirectory() {
  std::string aDir = fdfGetEnvironmentString("ORVANTA_MAP_FILES_DIR");
  if (!aDir.empty() && aDir.back() != '/') aDir += '/';
  return aDir;
}

uint32_t get_projection_code(const char* theProjectionName) {
  struct Entry {
    uint32_t code;
    const char* name;
  };
  static constexpr Entry kTable[] = {
      {1, "TM"},
      {2, "UTM"},
      {3, "GK"},
      {4, "GB"},
      {5, "MERCATOR"},
      {6, "BING"},
      {7, "LAMBERT_EQUALAREA"},
      {8, "LAMBERT_CYLINDRICAL_EQUALAREA"},
      {9, "LAMBERT_AZIMUTHAL_EQUALAREA"},
      {10, "GNOMONIC"},
      {11, "MILLER"},
      {12, "OM"},
      {13, "CHOM"},
      {14, "SINUSOIDAL"},
      {15, "HOM"},
      {17, "OS"},
      {18, "NLOS"},
      {19, "UPS"},
      {20, "LAMBERT_CONFORMAL_CONIC"},
      {21, "LAMBERT72"},
      {22, "LAMBERT2008"},
      {23, "LAMBERTWGS84"},
      {24, "MOLLWEIDE"},
      {25, "GEO"},
  };
  if (theProjectionName == nullptr) return 0;
  for (const Entry& aEntry : kTable)
    if (std::strcmp(theProjectionName, aEntry.name) == 0) return aEntry.code;
  return 0;
}

int read_block(const std::string& theBlockKey, YDF_MAP& theMap, SMapFieldPriorities& thePriorities,
               int theBlockPriority, const std::string& theStateFileName, SMapNameLists& theLists) {
  CSectionData aBlock("Map", nullptr);
  if (!aBlock.read(theStateFileName, theBlockKey.c_str(), true)) {
    fdfRaiseTraced(ORV_ERR_FILE_NOT_READABLE, "read_block", "Error: missing map file " + theStateFileName,
                   theStateFileName);
  }
  // A field is taken from the block unless a block of higher or equal
  // priority has supplied it.
  for (int f = 0; f < 24; ++f) {
    const CFieldOfSection* aField = aBlock.findField(kMapFieldNames[f]);
    if (aField == nullptr || !aField->isSetValue()) continue;
    if (theBlockPriority <= thePriorities[static_cast<size_t>(f)]) continue;
    thePriorities[static_cast<size_t>(f)] = theBlockPriority;
    flocal_takeField(f, *aField, theMap, theLists);
  }
  return 0;
}

int read_map_blocks(const std::string& theStateFileName, const char* theState, const char* theHemisphere,
                    const char* theProjection, const char* theZone, const char* theEllipsoid, const char* theDatumShift,
                    SMapNameLists& theLists, YDF_MAP& theMap) {
  SMapFieldPriorities aPriorities{};

  if (const std::string aState = fdfMapNameForKey(theState); !aState.empty()) {
    theMap.mState = aState;
    read_block("state_" + aState, theMap, aPriorities, CORV_MAP_PRIORITY_STATE, theStateFileName, theLists);
  }
  // Each chosen name is copied before its block is read: reading may replace
  // the list it came from.
  if (const std::string aName = flocal_chooseName(theHemisphere, theLists.mHemispheres); !aName.empty()) {
    theMap.mHemisphere = aName;
    read_block("hemisphere_" + theMap.mHemisphere, theMap, aPriorities, CORV_MAP_PRIORITY_HEMISPHERE, theStateFileName,
               theLists);
  }
  std::string aProjection;
  if (const std::string aName = flocal_chooseName(theProjection, theLists.mProjections); !aName.empty()) {
    aProjection = aName;
    theMap.mProjection = aProjection;
    theMap.mProjectionCode = get_projection_code(aProjection.c_str());
    read_block("projection_" + aProjection, theMap, aPriorities, CORV_MAP_PRIORITY_PROJECTION, theStateFileName,
               theLists);
  }
  if (const std::string aName = flocal_chooseName(theZone, theLists.mZones); !aName.empty()) {
    theMap.mZone = aName;
    read_block("zone_" + aProjection + "_" + theMap.mZone, theMap, aPriorities, CORV_MAP_PRIORITY_ZONE,
               theStateFileName, theLists);
  }
  if (const std::string aName = flocal_chooseName(theEllipsoid, theLists.mEllipsoids); !aName.empty()) {
    theMap.mEllipsoid = aName;
    read_block("ellipsoid_" + theMap.mEllipsoid, theMap, aPriorities, CORV_MAP_PRIORITY_ELLIPSOID, theStateFileName,
               theLists);
  }
  if (const std::string aName = flocal_chooseName(theDatumShift, theLists.mDatumShifts); !aName.empty()) {
    theMap.mDatumShift = aName;
    read_block("datumshift_" + theMap.mDatumShift, theMap, aPriorities, CORV_MAP_PRIORITY_DATUMSHIFT, theStateFileName,
               theLists);
  }
  return 0;
}

int read_map_info(const char* theState, const char* theHemisphere, const char* theProjection, const char* theZone,
                  const char* theEllipsoid, const char* theDatumShift, YDF_MAP& theMap, SMapNameLists& theLists) {
  if (theState == nullptr || theState[0] == '\0') {
    fdfRaise(ORV_ERR_COMMAND_PARAMETER, "read_map_info", "State specified in the Image header or GCP File is invalid.");
  }
  const std::string aDir = fdfGetMapFilesDirectory();
  const std::string aListFile = aDir + "map_list";
  theLists = SMapNameLists{};
  theLists.mStates = NORV_UTILITY::fdfGetListStrings(aListFile, true);
  if (theLists.mStates.empty()) {
    fdfRaise(ORV_ERR_CONFIGURATION, "read_map_info", aListFile);
  }

  std::string aState = theState;
  const size_t aCr = aState.find('\r');
  if (aCr != std::string::npos) aState.resize(aCr);
  aState = fdfMapNameForKey(aState.c_str());
  // The state comes from a raster header: it names a file of the map folder
  // and nothing else. A name that could reach another folder is refused as
  // an invalid state.
  if (aState.find('/') != std::string::npos || aState == "." || aState == "..") {
    fdfRaise(ORV_ERR_COMMAND_PARAMETER, "read_map_info", "State specified in the Image header or GCP File is invalid.");
  }
  const std::string aStateFile = aDir + aState + "_map";

  read_map_blocks(aStateFile, aState.c_str(), theHemisphere, theProjection, theZone, theEllipsoid, theDatumShift,
                  theLists, theMap);

  // A state without hemisphere list lies in either hemisphere: the given one
  // is kept (NORTH when none is given), and the list allows both.
  if (theLists.mHemispheres.empty() && aState != "GEO-GLOBAL") {
    theLists.mHemispheres = {"NORTH", "SOUTH"};
    const std::string aGiven = fdfMapNameForKey(theHemisphere);
    theMap.mHemisphere = aGiven.empty() ? std::string("NORTH") : flocal_listSpelling(aGiven, theLists.mHemispheres);
  }
  return 0;
}
