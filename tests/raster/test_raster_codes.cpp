// Cell-type, data-unit and sensor tables and their lookups.
#include <gtest/gtest.h>

#include <string>

#include "raster/orv_raster_codes.h"

using NORV_UTILITY::getCellTypeCode;
using NORV_UTILITY::getDataUnitsCode;
using NORV_UTILITY::getDataUnitsName;
using NORV_UTILITY::getSensorCode;

// Codes 0 to 14 turn a name into a code and back again. BIT is listed as one byte per pixel and a
// single component, and each complex type has two components of half its size.
TEST(RasterCodes, CellTypesWithSizes) {
  struct Row {
    const char* name;
    int code;
    int bytes;
    int components;
  };
  const Row kRows[] = {
      {"BYTE", 0, 1, 1},          {"BYTE_COMPLEX", 1, 2, 2},   {"UNSIGNED_BYTE", 2, 1, 1},
      {"UBYTE_COMPLEX", 3, 2, 2}, {"SHORT", 4, 2, 1},          {"UNSIGNED_SHORT", 5, 2, 1},
      {"SHORT_COMPLEX", 6, 4, 2}, {"FLOAT", 7, 4, 1},          {"FLOAT_COMPLEX", 8, 8, 2},
      {"DOUBLE", 9, 8, 1},        {"DOUBLE_COMPLEX", 10, 16, 2}, {"UNSIGNED_INT", 11, 4, 1},
      {"INT", 12, 4, 1},          {"BIT", 13, 1, 1},           {"UNSIGNED_SHORT_COMPLEX", 14, 4, 2},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(getCellTypeCode(r.name), r.code);
    EXPECT_STREQ(fdfCellTypeName(r.code), r.name);
    const SCellTypeInfo* aInfo = fdfCellTypeInfo(r.code);
    ASSERT_NE(aInfo, nullptr);
    EXPECT_EQ(aInfo->mBytesPerPixel, r.bytes);
    EXPECT_EQ(aInfo->mComponents, r.components);
  }
}

// FLOAT2 is accepted as a second name for code 8, but code 8 turns back only into FLOAT_COMPLEX.
// Matching is exact, so a change of case, a blank or a trailing character gives -1.
TEST(RasterCodes, CellTypeNamesMatchExactly) {
  EXPECT_EQ(getCellTypeCode("FLOAT2"), 8);
  EXPECT_STREQ(fdfCellTypeName(8), "FLOAT_COMPLEX");
  for (const char* aName : {"float", "FLOAT ", " FLOAT", "", "FLOAT3", "WRONG CELL TYPE"}) {
    EXPECT_EQ(getCellTypeCode(aName), -1) << aName;
  }
  EXPECT_EQ(getCellTypeCode(static_cast<const char*>(nullptr)), -1);
  // Codes just below and above the table and far beyond it get the "WRONG CELL TYPE" name and no
  // info.
  for (int aCode : {-1, 15, 100}) {
    EXPECT_STREQ(fdfCellTypeName(aCode), "WRONG CELL TYPE");
    EXPECT_EQ(fdfCellTypeInfo(aCode), nullptr);
  }
}

// Units names are matched with their case, so "RMSE mm" has code 54 while "RMSE MM" is refused.
TEST(RasterCodes, DataUnits) {
  EXPECT_EQ(getDataUnitsCode("POWER"), 0);
  EXPECT_EQ(getDataUnitsCode("DISPLACEMENT MM"), 36);
  EXPECT_EQ(getDataUnitsCode("RMSE mm"), 54);
  EXPECT_EQ(getDataUnitsCode("RMSE MM"), -1);
  EXPECT_EQ(getDataUnitsCode("AKAIKE INFORMATION CRITERION"), 56);
  EXPECT_EQ(getDataUnitsCode("L1 NORM"), 57);
  EXPECT_EQ(getDataUnitsCode("ECMWF NUMERIC VALUE"), 86);
  EXPECT_EQ(getDataUnitsCode("WRONG UNITS"), -1);
  EXPECT_EQ(getDataUnitsCode(""), -1);
  EXPECT_STREQ(getDataUnitsName(84), "WRONG UNITS");
  EXPECT_STREQ(getDataUnitsName(87), "WRONG UNITS");
  EXPECT_STREQ(getDataUnitsName(-1), "WRONG UNITS");
  EXPECT_STREQ(getDataUnitsName(9), "NUMBER");
  EXPECT_STREQ(getDataUnitsName(85), "MODE");
  // Every named code turns back into itself.
  int aNamed = 0;
  // Codes 0 to 86 are all named except 84, which gives 86 named codes, and each one turns back
  // into itself.
  for (int aCode = 0; aCode <= 86; ++aCode) {
    if (aCode == 84) continue;
    const std::string aName = getDataUnitsName(aCode);
    EXPECT_NE(aName, "WRONG UNITS") << aCode;
    EXPECT_EQ(getDataUnitsCode(aName), aCode) << aName;
    ++aNamed;
  }
  EXPECT_EQ(aNamed, 86);
}

TEST(RasterCodes, Sensors) {
  struct Row {
    const char* name;
    int code;
  };
  // Some codes have several names (RSAT-1 and RADARSAT-1, CUSTOM and GENERAL). A name that starts
  // with " TM" or "ETM" gets that code whatever follows. Other names must match exactly:
  // "SENTINEL-1A" and lowercase names are refused, and so is "TM" without the leading blank.
  // "UNKNOWN_SENSOR" gives -1 as well.
  const Row kRows[] = {
      {"ICEYE", 38},       {"RADARSAT-1", 0}, {"RSAT-1", 0},         {"ERS-1", 1},        {"ERS-2", 2},
      {"JERS-1", 3},       {"ENVISAT-1", 4},  {"SIR-C", 5},          {"ALOS_PALSAR", 6},  {"ALOS_PALSAR2", 33},
      {"STRIX", 34},       {"ASNARO-2", 37},  {"ORBISAR-1", 7},      {" TM", 8},          {" TM5 scene", 8},
      {"ETM", 14},         {"ETM+", 14},      {"ETMxyz", 14},        {"IKONOS", 9},       {"SPOT", 10},
      {"NOAA", 11},        {"ATSR", 12},      {"AATSR", 13},         {"RADARSAT-2", 16},  {"RCM", 17},
      {"NOVASAR", 18},     {"TSX-1", 19},     {"TDX-1", 26},         {"PAZ-1", 27},       {"CSK", 20},
      {"TELAER", 21},      {"SARLUPE", 22},   {"SARahSAR", 23},      {"STANAG", 24},      {"CUSTOM", 25},
      {"GENERAL", 25},     {"RISAT-1", 28},   {"E-SAR", 29},         {"SENTINEL-1", 30},  {"TY38", 31},
      {"SAOCOM-1", 39},    {"CAPELLA", 40},   {"QPS-SAR", 41},       {"KMPS", 32},        {"PAZ", 35},
      {"UNKNOWN_SENSOR", -1}, {"GAOFEN-3", 36}, {"CSG", 42},
      // Near misses.
      {"TM", -1},          {"ET", -1},        {"sentinel-1", -1},    {"SENTINEL-1A", -1}, {"", -1},
  };
  for (const Row& r : kRows) EXPECT_EQ(getSensorCode(r.name), r.code) << '"' << r.name << '"';
  EXPECT_EQ(getSensorCode(static_cast<const char*>(nullptr)), -1);
}
