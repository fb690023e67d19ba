// The sections of a raster header.
#pragma once

#include <string>
#include <vector>

// The 21 raster-header sections, in the order a raster-header group holds
// them. Every raster header (input, output, pool member) is read into a group
// of these sections, each defined from its ".key" file.
const std::vector<std::string>& fdfGetRasterHeaderSectionNames();
