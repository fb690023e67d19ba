// The raster file the modelling commands, the classification and the image
// interpolation create: a CCoreRasterFile with its own close.
#pragma once

#include "raster/orv_core_raster_file.h"

class CRasterFile : public CCoreRasterFile {
 public:
  CRasterFile() = default;
  ~CRasterFile() override;
  // Closes the file (see CCoreRasterFile::close) and leaves the object
  // closed, without name or buffers.
  void close();
};
