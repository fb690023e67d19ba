// Runs the built pellimor binary as the calling application does: a prepared
// installation directory with its configuration file, a working directory,
// an explicit environment (nothing inherited) and one argument.
#pragma once

#include <array>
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
  std::vector<std::string> categoryNames;    // class names of a classified raster
  std::vector<std::array<int, 3>> colours;   // its colour table (red, green, blue)
};
GdalInfo gdalInfo(const std::string& thePath);

}  // namespace e2e
