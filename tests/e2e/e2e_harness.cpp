/*
 * Runs the built pellimor binary and the demo data generator as separate processes and collects
 * their exit status as a RunResult. A run goes through posix_spawn, or, once runUnprivileged has
 * set a user, through a fork that drops its privileges before execve; either way the caller waits
 * for the child and turns its wait status into a RunResult. Installation::run builds the child's
 * whole environment from the env map plus the test's sanitizer settings and starts the binary in
 * the installation root. The remaining helpers read the generator's ground-truth file, edit XML
 * parameters, copy and list rasters, convert little-endian float32 files, and read raster metadata
 * through a Python GDAL script whose output is parsed five lines per path.
 */
#include "e2e/e2e_harness.h"

#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "support/raise_capture.h"

// The process's own environment, handed unchanged to the generator by runGenerator.
extern char** environ;

namespace e2e {

namespace {

// The user the unprivileged runs switch to.
constexpr uid_t kNobody = 65534;

// Starts theArgv[0] in theDir as the user theUid (group theGid): a forked
// child drops its privileges before it replaces itself by the program. The
// child's pid, or -1.
pid_t flocal_startAs(char* const* theArgv, char* const* theEnv, const std::string& theDir, uid_t theUid, gid_t theGid) {
  // The parent gets the child's pid, or -1 when fork fails, and returns at once; only the child
  // goes on below.
  const pid_t aPid = ::fork();
  if (aPid != 0) return aPid;
  // setgroups must come before setgid and setuid, since once the user is changed the process can
  // no longer drop its supplementary groups or change its group; any failure ends the child with
  // 127 so the program never starts with the old rights, and _exit skips the exit handlers and
  // stdio buffers copied from the parent.
  if (::chdir(theDir.c_str()) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(theGid) != 0 || ::setuid(theUid) != 0)
    ::_exit(127);
  ::execve(theArgv[0], theArgv, theEnv);
  ::_exit(127);
}

// Runs theArgs[0] with the arguments theArgs and the environment theEnv, in
// theDir when not empty, its output discarded when theQuiet, as the user
// theUid (group theGid) when theUid is not -1, and waits for it. False when
// it cannot be started.
bool flocal_spawn(std::vector<std::string> theArgs, char* const* theEnv, const std::string& theDir, bool theQuiet,
                  RunResult& theResult, long theUid = -1, long theGid = -1) {
  // theArgs is taken by value, so data() yields writable char pointers that stay valid until the
  // child has started; the list must end with a null pointer.
  std::vector<char*> aArgv;
  for (auto& aArg : theArgs) aArgv.push_back(aArg.data());
  aArgv.push_back(nullptr);
  pid_t aPid = 0;
  if (theUid >= 0) {
    aPid = flocal_startAs(aArgv.data(), theEnv, theDir, static_cast<uid_t>(theUid), static_cast<gid_t>(theGid));
    if (aPid < 0) return false;
  } else {
    posix_spawn_file_actions_t aActions;
    posix_spawn_file_actions_init(&aActions);
    // addchdir_np is a glibc extension: the child changes directory before the program is loaded;
    // an empty theDir keeps the current one.
    if (!theDir.empty()) posix_spawn_file_actions_addchdir_np(&aActions, theDir.c_str());
    if (theQuiet) {
      // Descriptors 1 and 2 are reopened on /dev/null in the child, so the output of a quiet run
      // is thrown away.
      posix_spawn_file_actions_addopen(&aActions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&aActions, 2, "/dev/null", O_WRONLY, 0);
    }
    // posix_spawn returns an error number instead of setting errno, and takes aArgv[0] as a path
    // without any search of PATH.
    const int aError = posix_spawn(&aPid, aArgv[0], &aActions, nullptr, aArgv.data(), theEnv);
    posix_spawn_file_actions_destroy(&aActions);
    if (aError != 0) return false;
  }
  int aStatus = 0;
  pid_t aWaited = 0;
  // waitpid is retried only when a signal interrupted it; any other failure leaves aWaited
  // different from aPid.
  while ((aWaited = ::waitpid(aPid, &aStatus, 0)) < 0 && errno == EINTR) {
  }
  if (aWaited != aPid) return false;
  theResult = RunResult{};
  // With no wait options, waitpid reports only a child that ended, so one of these two branches
  // applies; a signal is reported as shells do, for example SIGKILL (9) gives 137.
  if (WIFEXITED(aStatus)) {
    theResult.exitStatus = WEXITSTATUS(aStatus);
  } else if (WIFSIGNALED(aStatus)) {
    theResult.signalled = true;
    theResult.exitStatus = 128 + WTERMSIG(aStatus);
  }
  return true;
}

}  // namespace

// The directory name gets the prefix "e2e_", and the three variables below are the whole
// environment until a test adds to it.
Installation::Installation(const std::string& theName) : testsupport::TestInstallation("e2e_" + theName) {
  env["ORVANTA_INIT_DIR"] = installDir();
  env["ORVANTA_WORKING_DIR"] = workDir();
  env["PATH"] = "/usr/bin:/bin";
}

RunResult Installation::run(const std::vector<std::string>& theArgs) const {
  // The binary's path is the first argument, followed by the caller's arguments.
  std::vector<std::string> aArgs{PELLIMOR_BINARY};
  aArgs.insert(aArgs.end(), theArgs.begin(), theArgs.end());
  std::vector<std::string> aEnv;
  // The map yields its keys in sorted order, so the child's environment is in that order as well.
  for (auto& [k, v] : env) aEnv.push_back(k + "=" + v);
  // Sanitizer settings of the test run reach the binary too.
  for (const char* aName : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* aValue = std::getenv(aName)) aEnv.push_back(std::string(aName) + "=" + aValue);
  std::vector<char*> aEnvp;
  // const_cast only adapts to the char* const* parameter of posix_spawn and execve; aEnv owns the
  // strings and outlives the run.
  for (auto& e : aEnv) aEnvp.push_back(const_cast<char*>(e.c_str()));
  aEnvp.push_back(nullptr);

  RunResult aResult;
  // The run starts in root(); while mRunUid is -1 it goes through posix_spawn, otherwise through
  // flocal_startAs.
  if (!flocal_spawn(aArgs, aEnvp.data(), root(), false, aResult, mRunUid, mRunGid))
    throw std::runtime_error("cannot run " + aArgs[0]);
  return aResult;
}

bool Installation::runUnprivileged() {
  // When this process is not root, nothing is handed over and mRunUid stays -1.
  if (::geteuid() != 0) return true;
  std::error_code aError;
  // The root itself is changed first, because the recursive iterator does not visit its starting
  // directory.
  bool aHanded = ::chown(root().c_str(), kNobody, kNobody) == 0;
  // The walk stops at the first failed lchown or iteration error; lchown changes symbolic links
  // themselves and not their targets.
  for (auto aEntry = std::filesystem::recursive_directory_iterator(root(), aError);
       aHanded && !aError && aEntry != std::filesystem::recursive_directory_iterator(); aEntry.increment(aError))
    aHanded = ::lchown(aEntry->path().c_str(), kNobody, kNobody) == 0;
  EXPECT_TRUE(aHanded && !aError) << "cannot hand " << root() << " to the user nobody";
  if (!aHanded || aError) return false;
  // The user is recorded only after the whole tree has been handed over, so a failure leaves the
  // runs as they were.
  mRunUid = kNobody;
  mRunGid = kNobody;
  return true;
}

// Replaces the text of element theName in an XML parameter file.
void setElement(const std::string& thePath, const std::string& theName, const std::string& theValue) {
  std::string aText = readFile(thePath);
  // Only the bare tags match, and the first opening tag is used; for example "<a>1</a>" with
  // theValue "2" becomes "<a>2</a>".
  const std::string aOpen = "<" + theName + ">", aClose = "</" + theName + ">";
  const size_t a = aText.find(aOpen);
  // ASSERT_NE in a void function returns from it on failure, so the file is left unwritten.
  ASSERT_NE(a, std::string::npos) << theName;
  const size_t b = aText.find(aClose, a);
  aText.replace(a + aOpen.size(), b - a - aOpen.size(), theValue);
  writeFile(thePath, aText);
}

std::unique_ptr<Installation> demoInstallation(const std::string& thePrefix, int theWidth, int theHeight,
                                               int theDates) {
  auto aInst = std::make_unique<Installation>(thePrefix + testsupport::testName());
  aInst->writeConfiguration();
  // The generator writes into the folder "data" of the root; on a nonzero status the installation
  // is destroyed and null is returned.
  if (runGenerator({"--output", aInst->root() + "/data", "--width", std::to_string(theWidth), "--height",
                    std::to_string(theHeight), "--dates", std::to_string(theDates)}) != 0)
    return nullptr;
  return aInst;
}

std::vector<std::string> inputRasters(const std::string& theDataDir) {
  std::vector<std::string> aInputs;
  for (const auto& aEntry : std::filesystem::directory_iterator(theDataDir + "/input")) {
    const std::string aName = aEntry.path().filename().string();
    // Only names longer than 9 characters that end in "_disp_geo" count, so the companion ".sml"
    // files are left out.
    if (aName.size() > 9 && aName.compare(aName.size() - 9, 9, "_disp_geo") == 0)
      aInputs.push_back(aEntry.path().string());
  }
  std::sort(aInputs.begin(), aInputs.end());  // compact dates in the names: date order
  return aInputs;
}

std::vector<std::string> copyRasters(const std::vector<std::string>& theRasters, const std::string& theFolder,
                                     size_t theRenamed, const std::string& theName) {
  namespace fs = std::filesystem;
  fs::create_directories(theFolder);
  std::vector<std::string> aCopies;
  for (size_t i = 0; i < theRasters.size(); ++i) {
    // Only index theRenamed takes theName; any value at or beyond theRasters.size() keeps every
    // file's own name.
    const std::string aCopy =
        theFolder + "/" + (i == theRenamed ? theName : fs::path(theRasters[i]).filename().string());
    // With its default options copy_file throws when the target already exists, so theFolder must
    // not already hold these names.
    fs::copy_file(theRasters[i], aCopy);
    // Each raster's description file, with the suffix ".sml", is copied next to it under the
    // matching name.
    fs::copy_file(theRasters[i] + ".sml", aCopy + ".sml");
    aCopies.push_back(aCopy);
  }
  return aCopies;
}

void DemoTest::makeDemo(const std::string& thePrefix, int theWidth, int theHeight, int theDates) {
  mInst = demoInstallation(thePrefix, theWidth, theHeight, theDates);
  // On failure ASSERT_NE returns from makeDemo, leaving mData and mGroundTruth empty.
  ASSERT_NE(mInst, nullptr);
  mData = mInst->root() + "/data";
  mGroundTruth = readGroundTruth(mData + "/ground_truth.txt");
}

bool GroundTruth::isNoisy(int theRow, int theColumn) const {
  // A linear search of the listed noisy pixels.
  return std::find(noisy.begin(), noisy.end(), std::make_pair(theRow, theColumn)) != noisy.end();
}

GroundTruth readGroundTruth(const std::string& thePath) {
  GroundTruth aTruth;
  for (const std::string& aLine : lines(testsupport::readFile(thePath))) {
    // Blank lines and lines starting with '#' are skipped.
    if (aLine.empty() || aLine[0] == '#') continue;
    std::istringstream aIn(aLine);
    std::string aWord;
    aIn >> aWord;
    if (aWord == "region") {
      Region aRegion;
      std::string aRows, aColumns;
      // The second and fifth words are read only to step past them and are not checked; the rest
      // are the name and the row and column bounds.
      aIn >> aRegion.name >> aRows >> aRegion.firstRow >> aRegion.lastRow >> aColumns >> aRegion.firstColumn >>
          aRegion.lastColumn;
      for (std::string aCoef; aIn >> aCoef;) {
        // Each coefficient word must start with "a" followed by its index in the list, and its
        // value is the text after '='.
        EXPECT_EQ(aCoef.substr(0, 2), "a" + std::to_string(aRegion.a.size()));
        aRegion.a.push_back(std::stod(aCoef.substr(aCoef.find('=') + 1)));
      }
      aTruth.regions.push_back(aRegion);
    } else if (aWord == "nodata") {
      std::string aRowWord, aColumnWord, aDatesWord, aDates;
      int aRow = 0, aColumn = 0;
      aIn >> aRowWord >> aRow >> aColumnWord >> aColumn >> aDatesWord >> aDates;
      // operator[] creates the pixel's list on first use, so a second nodata line for the same
      // pixel appends to it.
      std::vector<int>& aList = aTruth.noData[{aRow, aColumn}];
      std::istringstream aDateList(aDates);
      // A date list such as "0,3,5" gives the indices 0, 3 and 5.
      for (std::string aIndex; std::getline(aDateList, aIndex, ',');) aList.push_back(std::stoi(aIndex));
    } else if (aWord == "noisy") {
      std::string aRowWord, aColumnWord;
      int aRow = 0, aColumn = 0;
      aIn >> aRowWord >> aRow >> aColumnWord >> aColumn;
      aTruth.noisy.emplace_back(aRow, aColumn);
    } else {
      // Any other line of the form "key = value" is stored, a later one overwriting the same key;
      // for example "width = 64" gives values["width"] = "64".
      const size_t aEq = aLine.find(" = ");
      if (aEq != std::string::npos) aTruth.values[aLine.substr(0, aEq)] = aLine.substr(aEq + 3);
    }
  }
  return aTruth;
}

int runGenerator(const std::vector<std::string>& theArgs) {
  std::vector<std::string> aArgs = {PELLIMOR_DEMO_DATA_BINARY};
  aArgs.insert(aArgs.end(), theArgs.begin(), theArgs.end());
  RunResult aResult;
  // The generator runs quietly in the current directory with this process's environment; -1 when
  // it cannot be started.
  if (!flocal_spawn(aArgs, environ, "", true, aResult)) return -1;
  return aResult.exitStatus;
}

int Installation::runBesideFifo(const std::string& theArgument, const std::string& theFifo) const {
  // resultInChild gives back the watcher's result; the binary may still be blocked on the FIFO
  // after that, which the opens below release.
  const long aStatus = testsupport::resultInChild([&]() -> long { return run(theArgument).exitStatus; });
  // A reader waiting on the FIFO opens as soon as a writer does, and reads
  // the end of the file when the writer closes; a writer waiting on it opens
  // as soon as a reader does, and its writes fail when the reader is gone.
  const int aWriter = ::open(theFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (aWriter >= 0) ::close(aWriter);
  // A non-blocking open for reading always succeeds, releasing a writer blocked in its open; after
  // the close, the writer's writes fail.
  const int aReader = ::open(theFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (aReader >= 0) ::close(aReader);
  return static_cast<int>(aStatus);
}

std::vector<float> readFloats(const std::string& thePath, std::int64_t theOffset) {
  std::ifstream aIn(thePath, std::ios::binary);
  aIn.seekg(theOffset);
  const std::string aBytes{std::istreambuf_iterator<char>(aIn), std::istreambuf_iterator<char>()};
  std::vector<float> aValues(aBytes.size() / 4);
  for (size_t i = 0; i < aValues.size(); ++i) {
    std::uint32_t aBits = 0;
    // The bytes are put together least significant first whatever the host's byte order, and
    // memcpy reinterprets the bits as a float; trailing bytes that do not fill a value are
    // dropped, so 10 bytes give 2 values.
    for (int b = 0; b < 4; ++b) aBits |= static_cast<std::uint32_t>(static_cast<unsigned char>(aBytes[4 * i + b])) << (8 * b);
    std::memcpy(&aValues[i], &aBits, 4);
  }
  return aValues;
}

void writeFloats(const std::string& thePath, const std::vector<float>& theValues) {
  std::string aBytes;
  aBytes.reserve(theValues.size() * 4);
  for (const float aValue : theValues) {
    std::uint32_t aBits = 0;
    std::memcpy(&aBits, &aValue, 4);
    // The inverse of readFloats: each value's bits are written least significant byte first, 4
    // bytes per value.
    for (int b = 0; b < 4; ++b) aBytes.push_back(static_cast<char>((aBits >> (8 * b)) & 0xffu));
  }
  writeFile(thePath, aBytes);
}

std::vector<GdalInfo> gdalInfo(const std::vector<std::string>& thePaths) {
  // The system interpreter holds the GDAL bindings (python3-gdal); the paths
  // go to the script through the environment, never into its text. Five
  // lines a raster (size, transform, projection, class names separated by
  // tabs, colour entries "r g b" separated by commas); a raster GDAL cannot
  // open gives "-" lines.
  const std::string aScript =
      "import os\n"
      "from osgeo import gdal\n"
      "gdal.UseExceptions()\n"
      "for p in os.environ['PELLIMOR_GDAL_PATHS'].split('\\n'):\n"
      "  try:\n"
      "    d=gdal.Open(p)\n"
      "    b=d.GetRasterBand(1)\n"
      "    n=b.GetNoDataValue()\n"
      "    print(d.RasterXSize, d.RasterYSize, gdal.GetDataTypeName(b.DataType), 0 if n is None else 1, 0 if n is None else repr(n))\n"
      "    print(' '.join(repr(v) for v in d.GetGeoTransform()))\n"
      "    print(d.GetProjection() or '-')\n"
      "    print('\\t'.join(b.GetCategoryNames() or []) or '-')\n"
      "    t=b.GetColorTable()\n"
      "    print(','.join('%d %d %d' % t.GetColorEntry(i)[:3] for i in range(t.GetCount())) if t else '-')\n"
      "  except Exception:\n"
      "    print('-'); print('-'); print('-'); print('-'); print('-')\n";
  std::string aJoined;
  // The paths are joined by newlines, matching the script's split('\n').
  for (const std::string& aPath : thePaths) aJoined += (aJoined.empty() ? "" : "\n") + aPath;
  std::vector<GdalInfo> aInfos(thePaths.size());
  ::setenv("PELLIMOR_GDAL_PATHS", aJoined.c_str(), 1);
  // The variable is set only around popen, whose shell child inherits it, and is removed at once
  // afterwards.
  FILE* aPipe = ::popen(("/usr/bin/python3 -c \"" + aScript + "\" 2>/dev/null").c_str(), "r");
  ::unsetenv("PELLIMOR_GDAL_PATHS");
  // When the interpreter cannot be started, every result keeps opened false.
  if (aPipe == nullptr) return aInfos;
  std::string aOut;
  std::array<char, 4096> aBuffer{};
  while (std::fgets(aBuffer.data(), static_cast<int>(aBuffer.size()), aPipe) != nullptr) aOut += aBuffer.data();
  ::pclose(aPipe);
  std::istringstream aIn(aOut);
  // Results are filled in path order, five lines each; when the output runs short (for example
  // when the GDAL module is missing) the remaining entries stay unopened.
  for (GdalInfo& aInfo : aInfos) {
    std::string aSize, aTransform, aProjection, aNames, aColours;
    if (!std::getline(aIn, aSize) || !std::getline(aIn, aTransform) || !std::getline(aIn, aProjection) ||
        !std::getline(aIn, aNames) || !std::getline(aIn, aColours))
      break;
    // A raster GDAL could not open keeps its default fields.
    if (aSize == "-") continue;
    std::istringstream aSizeIn(aSize), aTransformIn(aTransform);
    int aHasNoData = 0;
    // When there is no nodata value, the script prints 0 for both flag and value, so noData stays
    // 0.0.
    aSizeIn >> aInfo.width >> aInfo.height >> aInfo.dataType >> aHasNoData >> aInfo.noData;
    aInfo.hasNoData = aHasNoData != 0;
    for (double& v : aInfo.geoTransform) aTransformIn >> v;
    aInfo.projection = aProjection == "-" ? "" : aProjection;
    // opened is true only when all five fields of the size line were read.
    aInfo.opened = !aSizeIn.fail();
    if (aNames != "-") {
      std::istringstream aNamesIn(aNames);
      for (std::string aName; std::getline(aNamesIn, aName, '\t');) aInfo.categoryNames.push_back(aName);
    }
    if (aColours != "-") {
      std::istringstream aColoursIn(aColours);
      for (std::string aEntry; std::getline(aColoursIn, aEntry, ',');) {
        std::array<int, 3> aColour{};
        // Each comma-separated entry holds three integers, so "0 0 0,255 0 0" gives the colours
        // {0,0,0} and {255,0,0}.
        std::istringstream(aEntry) >> aColour[0] >> aColour[1] >> aColour[2];
        aInfo.colours.push_back(aColour);
      }
    }
  }
  return aInfos;
}

// A one-path query, so front() always has an element.
GdalInfo gdalInfo(const std::string& thePath) { return gdalInfo(std::vector<std::string>{thePath}).front(); }

}  // namespace e2e
