// Cell types, data units and sensors.
#include "raster/orv_raster_codes.h"

#include <cstring>

namespace {

// Indexed by cell type code. fdfCellTypeInfo returns the entry at a code and getCellTypeCode
// returns the index of a matching name, so the entries must stay in code order.
const SCellTypeInfo kCellTypes[ORV_CELL_TYPE_COUNT] = {
    {"BYTE", 1, 1},          {"BYTE_COMPLEX", 2, 2},   {"UNSIGNED_BYTE", 1, 1},  {"UBYTE_COMPLEX", 2, 2},
    {"SHORT", 2, 1},         {"UNSIGNED_SHORT", 2, 1}, {"SHORT_COMPLEX", 4, 2},  {"FLOAT", 4, 1},
    {"FLOAT_COMPLEX", 8, 2}, {"DOUBLE", 8, 1},         {"DOUBLE_COMPLEX", 16, 2}, {"UNSIGNED_INT", 4, 1},
    {"INT", 4, 1},           {"BIT", 1, 1},            {"UNSIGNED_SHORT_COMPLEX", 4, 2},
};

// Data-units names by code; code 84 has no name.
const char* const kDataUnits[ORV_UNITS_LAST_CODE + 1] = {
    "POWER",                     // 0
    "AMPLITUDE",                 // 1
    "SQUARE ROOT",               // 2
    "COHERENCE",                 // 3
    "INTERFEROGRAMME",           // 4
    "SLC",                       // 5
    "SLC GEO",                   // 6
    "CLASSIFICATION",            // 7
    "RATIO",                     // 8
    "NUMBER",                    // 9
    "ERS RAW",                   // 10
    "UNWRAPPED PHASE",           // 11
    "DEM",                       // 12
    "SLOPE",                     // 13
    "SYNTHETIC INTERFEROGRAMME", // 14
    "FLATTENED INTERFEROGRAMME", // 15
    "RESOLUTION",                // 16
    "2MAP RESOLUTION",           // 17
    "CALIBRATED",                // 18
    "JERS 1 RAW",                // 19
    "PHASE",                     // 20
    "DR",                        // 21
    "SIR-C RAW",                 // 22
    "BINARY_MASK",               // 23
    "2MAP PRECISION",            // 24
    "ALPHA",                     // 25
    "ENTROPY",                   // 26
    "ALPHA DUALPOL",             // 27
    "ENTROPY DUALPOL",           // 28
    "ANISOTROPY",                // 29
    "LOGARITMIC",                // 30
    "LIA",                       // 31
    "SRDISTANCE",                // 32
    "RADIANCE",                  // 33
    "REFLECTANCE",               // 34
    "CUSTOM RAW",                // 35
    "DISPLACEMENT MM",           // 36
    "DISPLACEMENT M",            // 37
    "ALOS DEGREE",               // 38
    "ILOS DEGREE",               // 39
    "DELAY DAYS",                // 40
    "H DEGREE",                  // 41
    "V DEGREE",                  // 42
    "HEIGHT M",                  // 43
    "VELOCITY MMY",              // 44
    "ACCELERATION MM2Y",         // 45
    "DELTA ACCELERATION MM3Y",   // 46
    "PRECISION DISP",            // 47
    "PRECISION HEIGHT",          // 48
    "SHIFT DA",                  // 49
    "SHIFT DR",                  // 50
    "MAI INTERFEROGRAMME",       // 51
    "MAI UNWRAPPED PHASE",       // 52
    "RMSE rad",                  // 53
    "RMSE mm",                   // 54
    "CHI SQR",                   // 55
    "AKAIKE INFORMATION CRITERION", // 56
    "L1 NORM",                   // 57
    "PRECISION VEL",             // 58
    "TEMP MEAN",                 // 59
    "TEMP STD",                  // 60
    "TEMP MEDIAN",               // 61
    "TEMP GRADIENT",             // 62
    "TEMP MAX",                  // 63
    "TEMP MIN",                  // 64
    "TEMP SPAN DIFF",            // 65
    "TEMP MAX INC",              // 66
    "TEMP MAX DEC",              // 67
    "TEMP SPAN RATIO",           // 68
    "TEMP MAX RATIO",            // 69
    "TEMP MIN RATIO",            // 70
    "TEMP MUSIGMA",              // 71
    "TEMP COEFFOFVARIATION",     // 72
    "POLY TERM 0",               // 73
    "POLY TERM 1",               // 74
    "POLY TERM 2",               // 75
    "POLY TERM 3",               // 76
    "POLY TERM 4",               // 77
    "POLY TERM 5",               // 78
    "VALID IMAGE PERC",          // 79
    "VALID INTERF PERC",         // 80
    "DISCONNECTION COUNTER",     // 81
    "VALID INTERF NR",           // 82
    "SLC LIST",                  // 83
    nullptr,                     // 84
    "MODE",                      // 85
    "ECMWF NUMERIC VALUE",       // 86
};

// One rule for matching a sensor name; kSensors lists the rules in the order getSensorCode tries
// them.
struct SSensorRule {
  const char* mName;
  // Sensor code returned on a match; the UNKNOWN_SENSOR entry gives -1, the same result as no
  // match.
  int mCode;
  bool mPrefix;  // compare only the first three characters
};

// In the order the lookup tries them.
const SSensorRule kSensors[] = {
    {"ICEYE", 38, false},        {"RADARSAT-1", 0, false},  {"RSAT-1", 0, false},      {"ERS-1", 1, false},
    {"ERS-2", 2, false},         {"JERS-1", 3, false},      {"ENVISAT-1", 4, false},   {"SIR-C", 5, false},
    {"ALOS_PALSAR", 6, false},   {"ALOS_PALSAR2", 33, false}, {"STRIX", 34, false},    {"ASNARO-2", 37, false},
    {"ORBISAR-1", 7, false},     {" TM", 8, true},          {"ETM", 14, true},         {"IKONOS", 9, false},
    {"SPOT", 10, false},         {"NOAA", 11, false},       {"ATSR", 12, false},       {"AATSR", 13, false},
    {"RADARSAT-2", 16, false},   {"RCM", 17, false},        {"NOVASAR", 18, false},    {"TSX-1", 19, false},
    {"TDX-1", 26, false},        {"PAZ-1", 27, false},      {"CSK", 20, false},        {"TELAER", 21, false},
    {"SARLUPE", 22, false},      {"SARahSAR", 23, false},   {"STANAG", 24, false},     {"CUSTOM", 25, false},
    {"GENERAL", 25, false},      {"RISAT-1", 28, false},    {"E-SAR", 29, false},      {"SENTINEL-1", 30, false},
    {"TY38", 31, false},         {"SAOCOM-1", 39, false},   {"CAPELLA", 40, false},    {"QPS-SAR", 41, false},
    {"KMPS", 32, false},         {"PAZ", 35, false},        {"UNKNOWN_SENSOR", -1, false}, {"GAOFEN-3", 36, false},
    {"CSG", 42, false},
};

}  // namespace

// Returns null for codes outside 0..ORV_CELL_TYPE_COUNT-1, so callers must test the result before
// using the entry.
const SCellTypeInfo* fdfCellTypeInfo(int theCode) {
  if (theCode < 0 || theCode >= ORV_CELL_TYPE_COUNT) return nullptr;
  return &kCellTypes[theCode];
}

// Never returns null: an unknown code gives "WRONG CELL TYPE".
const char* fdfCellTypeName(int theCode) {
  const SCellTypeInfo* aInfo = fdfCellTypeInfo(theCode);
  return aInfo != nullptr ? aInfo->mName : "WRONG CELL TYPE";
}

namespace NORV_UTILITY {

// Matches exactly and case-sensitively against each table name in code order; a null or unknown
// name gives -1.
int getCellTypeCode(const char* theName) {
  if (theName == nullptr) return -1;
  for (int c = 0; c < ORV_CELL_TYPE_COUNT; ++c) {
    if (std::strcmp(theName, kCellTypes[c].mName) == 0) return c;
  }
  // FLOAT2 is accepted as another name for FLOAT_COMPLEX and is tried only after the table.
  if (std::strcmp(theName, "FLOAT2") == 0) return ORV_CELL_FLOAT_COMPLEX;
  return -1;
}

// Matches exactly and case-sensitively. The unnamed code 84 is skipped so strcmp never receives a
// null pointer, and unknown names give -1.
int getDataUnitsCode(const char* theName) {
  if (theName == nullptr) return -1;
  for (int c = 0; c <= ORV_UNITS_LAST_CODE; ++c) {
    if (kDataUnits[c] != nullptr && std::strcmp(theName, kDataUnits[c]) == 0) return c;
  }
  return -1;
}

// Codes out of range, and code 84, give "WRONG UNITS" rather than null.
const char* getDataUnitsName(int theCode) {
  if (theCode < 0 || theCode > ORV_UNITS_LAST_CODE || kDataUnits[theCode] == nullptr) return "WRONG UNITS";
  return kDataUnits[theCode];
}

// The first rule in table order that matches wins, so the order of kSensors decides the result
// when more than one rule could match.
int getSensorCode(const char* theName) {
  if (theName == nullptr) return -1;
  for (const SSensorRule& aRule : kSensors) {
    // Prefix rules compare only the first three characters, so "ETM+" matches the ETM rule and
    // gives 14, and the " TM" rule needs the leading space. All other rules need the whole name to
    // match, so "ALOS_PALSAR2" does not match the ALOS_PALSAR rule.
    const bool aMatch = aRule.mPrefix ? std::strncmp(theName, aRule.mName, 3) == 0
                                      : std::strcmp(theName, aRule.mName) == 0;
    if (aMatch) return aRule.mCode;
  }
  return -1;
}

}  // namespace NORV_UTILITY
