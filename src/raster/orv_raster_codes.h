// Cell types, data units and sensors: the fixed tables of the raster
// subsystem and the lookups between their names and codes.
//
// Headers name a raster's cell type, data units and sensor as text; the rest
// of the program works with the small integer codes below. Name matching is
// exact and case-sensitive.
#pragma once

#include <cstdint>
#include <string>

// Cell-type codes.
enum ERasterCellType : int {
  ORV_CELL_BYTE = 0,
  ORV_CELL_BYTE_COMPLEX = 1,
  ORV_CELL_UNSIGNED_BYTE = 2,
  ORV_CELL_UBYTE_COMPLEX = 3,
  ORV_CELL_SHORT = 4,
  ORV_CELL_UNSIGNED_SHORT = 5,
  ORV_CELL_SHORT_COMPLEX = 6,
  ORV_CELL_FLOAT = 7,
  ORV_CELL_FLOAT_COMPLEX = 8,
  ORV_CELL_DOUBLE = 9,
  ORV_CELL_DOUBLE_COMPLEX = 10,
  ORV_CELL_UNSIGNED_INT = 11,
  ORV_CELL_INT = 12,
  ORV_CELL_BIT = 13,
  ORV_CELL_UNSIGNED_SHORT_COMPLEX = 14,
};
constexpr int ORV_CELL_TYPE_COUNT = 15;

// Data-units codes that other units name directly.
constexpr int ORV_UNITS_POWER = 0;
constexpr int ORV_UNITS_AMPLITUDE = 1;
constexpr int ORV_UNITS_SQUARE_ROOT = 2;
constexpr int ORV_UNITS_COHERENCE = 3;
constexpr int ORV_UNITS_SLC = 5;
constexpr int ORV_UNITS_CLASSIFICATION = 7;
constexpr int ORV_UNITS_RATIO = 8;
constexpr int ORV_UNITS_NUMBER = 9;
constexpr int ORV_UNITS_SLOPE = 13;
constexpr int ORV_UNITS_CALIBRATED = 18;
constexpr int ORV_UNITS_LOGARITMIC = 30;
constexpr int ORV_UNITS_DISPLACEMENT_MM = 36;
constexpr int ORV_UNITS_DISPLACEMENT_M = 37;
constexpr int ORV_UNITS_VALID_INTERF_NR = 82;
constexpr int ORV_UNITS_ECMWF_NUMERIC_VALUE = 86;
constexpr int ORV_UNITS_LAST_CODE = 86;

// One row of the cell-type table.
struct SCellTypeInfo {
  const char* mName;
  int mBytesPerPixel;  // BIT: multiplier of the packed byte count
  int mComponents;     // 1, or 2 for complex cells
};

// The row of a cell-type code; null outside 0..14.
const SCellTypeInfo* fdfCellTypeInfo(int theCode);
// The name of a cell-type code; "WRONG CELL TYPE" outside 0..14.
const char* fdfCellTypeName(int theCode);

namespace NORV_UTILITY {

// The code of a cell-type name ("FLOAT2" is code 8); -1 for any other text.
int getCellTypeCode(const char* theName);
inline int getCellTypeCode(const std::string& theName) { return getCellTypeCode(theName.c_str()); }

// The code 0..86 of a data-units name; -1 for any other text.
int getDataUnitsCode(const char* theName);
inline int getDataUnitsCode(const std::string& theName) { return getDataUnitsCode(theName.c_str()); }
// The name of a data-units code; "WRONG UNITS" for 84 and every code outside 0..86.
const char* getDataUnitsName(int theCode);

// The sensor code of a sensor name (the rules are tried in a fixed order);
// -1 for a name no rule matches.
int getSensorCode(const char* theName);
inline int getSensorCode(const std::string& theName) { return getSensorCode(theName.c_str()); }

}  // namespace NORV_UTILITY
