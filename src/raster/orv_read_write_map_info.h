// Map-definition files: the state list ("map_list") and one file of keyed
// "Map" blocks per state ("<STATE>_map"), in ORVANTA_MAP_FILES_DIR.
//
// read_map_info fills a YDF_MAP's names, projection code and parameters from
// the blocks its names select and returns the lists of names the files allow
// for the state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class YDF_MAP;

// The name lists a reading returns; an empty list is one no block supplied.
struct SMapNameLists {
  std::vector<std::string> mStates;
  std::vector<std::string> mHemispheres;
  std::vector<std::string> mProjections;
  std::vector<std::string> mZones;
  std::vector<std::string> mEllipsoids;
  std::vector<std::string> mDatumShifts;
};

// Per field of the "Map" section, the priority of the block that supplied it.
using SMapFieldPriorities = std::array<int, 24>;

// Block priorities, in reading order.
inline constexpr int CORV_MAP_PRIORITY_STATE = 32;
inline constexpr int CORV_MAP_PRIORITY_HEMISPHERE = 16;
inline constexpr int CORV_MAP_PRIORITY_PROJECTION = 8;
inline constexpr int CORV_MAP_PRIORITY_ZONE = 4;
inline constexpr int CORV_MAP_PRIORITY_ELLIPSOID = 2;
inline constexpr int CORV_MAP_PRIORITY_DATUMSHIFT = 1;

// Reads the state list and the state file for the names (each may be null or
// empty except the state) into theMap and theLists. Returns 0; every failure
// ends the run.
int read_map_info(const char* theState, const char* theHemisphere, const char* theProjection, const char* theZone,
                  const char* theEllipsoid, const char* theDatumShift, YDF_MAP& theMap, SMapNameLists& theLists);

// Reads the blocks of one state file in falling priority. Returns 0.
int read_map_blocks(const std::string& theStateFileName, const char* theState, const char* theHemisphere,
                    const char* theProjection, const char* theZone, const char* theEllipsoid, const char* theDatumShift,
                    SMapNameLists& theLists, YDF_MAP& theMap);

// Reads one block and takes each field it sets whose recorded priority is
// below theBlockPriority. Returns 0.
int read_block(const std::string& theBlockKey, YDF_MAP& theMap, SMapFieldPriorities& thePriorities,
               int theBlockPriority, const std::string& theStateFileName, SMapNameLists& theLists);

// The projection code of a name (exact, case-sensitive); 0 for any other name.
uint32_t get_projection_code(const char* theProjectionName);

// A map name as block keys take it: without the blanks, tabs, carriage
// returns and line feeds that a header line may leave at its end.
std::string fdfMapNameForKey(const char* theName);

// The map-definition directory (ORVANTA_MAP_FILES_DIR) with a trailing '/'.
std::string fdfGetMapFilesDirectory();
