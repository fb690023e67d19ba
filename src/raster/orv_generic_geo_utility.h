// Generated-files list.
//
// The calling application learns which files a run produced from a text
// list beside the working file: the working file's name followed by
// "_generated_files.list", one path a line, in registration order. A raster
// with a known polarisation (HH, HV, VH, VV, RH, RV, LH, LV, CH, CV) is also
// entered in the per-polarisation variant of the list, named as the main
// list followed directly by the token. The lists are deleted at the start of
// every run, so they hold exactly the outputs of the run.
#pragma once

#include <string>

// Appends thePath to the main list and, for a raster with a known
// polarisation, to its per-polarisation list. False when the path does not
// exist or a list cannot be opened (10 attempts, yielding between them) or
// written; a raster whose header cannot be read counts as registered.
bool forv_addFileToList(const std::string& thePath);

class CSectionDataGroup;

// The polarisation token that selects a raster's per-polarisation list, or
// the empty text: the fourth product-information token when the header has
// product information of at least four tokens, else (no product information)
// the first element of ChannelInfo.Description, read without raising. Only
// the known tokens count; any other text selects no list.
std::string fdfGetGeneratedListPolarisation(CSectionDataGroup& theHeader);
