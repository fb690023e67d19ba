// Runs the built pellimor binary as the calling application does: a prepared
// installation directory with its configuration file, a working directory,
// an explicit environment (nothing inherited) and one argument.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/test_installation.h"

namespace e2e {

using testsupport::exists;
using testsupport::lines;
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
  // The exit status of a run that must not wait on the FIFO theFifo: the run
  // is watched from a child process ended by an alarm (-1 when the run did
  // not end), and a run still waiting on theFifo, to read or to write, is
  // then let go.
  int runBesideFifo(const std::string& theArgument, const std::string& theFifo) const;

  // From now on the binary runs without privileges, so that file
  // permissions hold for it: when this process is root, the installation's
  // tree is handed to the user nobody and every run switches to that user
  // before the binary starts; otherwise the runs already are unprivileged.
  // False (a test failure) when the tree cannot be handed over.
  bool runUnprivileged();

 private:
  // The user and group the runs switch to; none (-1) to run as this process.
  long mRunUid = -1, mRunGid = -1;
};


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
  std::vector<std::pair<int, int>> noisy;                   // (row, column) of the noisy pixels
  bool isNoisy(int theRow, int theColumn) const;
};
GroundTruth readGroundTruth(const std::string& thePath);

// Replaces the text of element theName in an XML parameter file (a test
// failure when the element is missing).
void setElement(const std::string& thePath, const std::string& theName, const std::string& theValue);

// An installation named thePrefix followed by the running test's name, with
// its configuration file and a demo data set of theWidth x theHeight pixels
// and theDates dates in its folder "data"; null when the generator fails.
std::unique_ptr<Installation> demoInstallation(const std::string& thePrefix, int theWidth, int theHeight,
                                               int theDates);

// The displacement rasters of a demo data set's folder "input", in date order.
std::vector<std::string> inputRasters(const std::string& theDataDir);

// Copies of theRasters (data file and description) in theFolder, which is
// made when missing: each under its own name, raster theRenamed under
// theName. The paths of the copies, in the order of theRasters.
std::vector<std::string> copyRasters(const std::vector<std::string>& theRasters, const std::string& theFolder,
                                     size_t theRenamed, const std::string& theName);

// A test over a demo installation: the installation, its data folder and the
// generator's ground truth; runs a command on a parameter file as the calling
// application does and reads the error file a failed run leaves.
class DemoTest : public ::testing::Test {
 protected:
  // The installation of demoInstallation and its ground truth; a fatal
  // failure when the generator fails.
  void makeDemo(const std::string& thePrefix, int theWidth, int theHeight, int theDates);
  RunResult run(const std::string& theCommand, const std::string& theParameters) const {
    return mInst->run(theCommand + "#" + theParameters);
  }
  std::string errorFile() const { return readFile(mInst->workingFile() + "_error"); }

  std::unique_ptr<Installation> mInst;
  std::string mData;
  GroundTruth mGroundTruth;
};

// Runs the demo data generator with theArgs, its output thrown away; the
// exit status.
int runGenerator(const std::vector<std::string>& theArgs);

// The little-endian float32 values of a flat raster file, from byte
// theOffset on (a header offset: the bytes before it are not read).
std::vector<float> readFloats(const std::string& thePath, std::int64_t theOffset = 0);
// Writes theValues as the whole flat raster file thePath, little-endian float32.
void writeFloats(const std::string& thePath, const std::vector<float>& theValues);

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
// The same for many rasters in one interpreter (one result per path).
std::vector<GdalInfo> gdalInfo(const std::vector<std::string>& thePaths);

}  // namespace e2e
