// Runs the built pellimor binary as the calling application does: a prepared
// installation directory with its configuration file, a working directory,
// an explicit environment (nothing inherited) and one argument.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/test_installation.h"

namespace e2e {

using testsupport::exists;
using testsupport::readFile;
using testsupport::snapshot;
using testsupport::writeFile;

struct RunResult {
  int exitStatus = -1;  // the exit status, or 128 + signal number
  bool signalled = false;
};

class Installation : public testsupport::TestInstallation {
 public:
  explicit Installation(const std::string& theName);

  // Environment of the process; starts with ORVANTA_INIT_DIR,
  // ORVANTA_WORKING_DIR and PATH.
  std::map<std::string, std::string> env;

  RunResult run(const std::vector<std::string>& theArgs) const;
  RunResult run(const std::string& theArgument) const { return run(std::vector<std::string>{theArgument}); }
};

// The lines of a text.
std::vector<std::string> lines(const std::string& theText);

// The demo data set's ground-truth file: "key = value" lines, region and
// nodata lines.
struct Region {
  std::string name;
  int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
  std::vector<double> a;
};
struct GroundTruth {
  std::map<std::string, std::string> values;
  std::vector<Region> regions;
  std::map<std::pair<int, int>, std::vector<int>> noData;  // (row, column) -> date indices
};
GroundTruth readGroundTruth(const std::string& thePath);

// Runs the demo data generator with theArgs, its output thrown away; the
// exit status.
int runGenerator(const std::vector<std::string>& theArgs);

// The little-endian float32 values of a flat raster file.
std::vector<float> readFloats(const std::string& thePath);

// What GDAL reads from a raster (through its ENVI header).
struct GdalInfo {
  bool opened = false;
  int width = 0, height = 0;
  std::string dataType;       // GDAL's name ("Float32" ...)
  bool hasNoData = false;
  double noData = 0.0;
  double geoTransform[6] = {0, 0, 0, 0, 0, 0};
  std::string projection;     // WKT
};
GdalInfo gdalInfo(const std::string& thePath);
// The same for many rasters in one interpreter (one result per path).
std::vector<GdalInfo> gdalInfo(const std::vector<std::string>& thePaths);

}  // namespace e2e
