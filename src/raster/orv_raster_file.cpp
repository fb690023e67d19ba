// The raster file of the modelling commands.
#include "raster/orv_raster_file.h"

#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

CRasterFile::~CRasterFile() = default;

void CRasterFile::close() {
  // The core close runs inside fdfPassRaisesThrough, paired with a handler that raises the
  // raster-file error naming this method and the current step.
  fdfPassRaisesThrough([&] { CCoreRasterFile::close(); },
                       [&] { fdfRaise(ORV_ERR_RASTER_FILE_EXCEPTION, "CRasterFile::close", fdfGetActualStep()); });
  resetClosed();
}
