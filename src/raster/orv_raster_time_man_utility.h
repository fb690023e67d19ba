// Ordering rasters by the acquisition time in their headers.
#pragma once

#include <string>
#include <vector>

#include "runtime/orv_core_time_man_utility.h"

namespace NORV_TIME_MAN {

// Reads "ACQUISITION TIME" from the header of every raster, sorts the
// rasters into ascending date order (day number first, -999999 for a date
// that does not parse, then seconds of the day) and returns one time record
// per raster in that order; theFileNames is reordered the same way, in
// place. An empty list gives an empty result. A header that cannot be read
// raises 40012; a header without an acquisition time raises 130002.
std::vector<CTimeInfo> getOrderedFileByDate(std::vector<std::string>& theFileNames);

}  // namespace NORV_TIME_MAN
