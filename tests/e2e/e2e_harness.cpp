#include "e2e/e2e_harness.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace e2e {

Installation::Installation(const std::string& theName) : testsupport::TestInstallation("e2e_" + theName) {
  env["ORVANTA_INIT_DIR"] = installDir();
  env["ORVANTA_WORKING_DIR"] = workDir();
  env["PATH"] = "/usr/bin:/bin";
}

RunResult Installation::run(const std::vector<std::string>& theArgs) const {
  std::vector<std::string> aArgs{PELLIMOR_BINARY};
  aArgs.insert(aArgs.end(), theArgs.begin(), theArgs.end());
  std::vector<char*> aArgv;
  for (auto& a : aArgs) aArgv.push_back(const_cast<char*>(a.c_str()));
  aArgv.push_back(nullptr);
  std::vector<std::string> aEnv;
  for (auto& [k, v] : env) aEnv.push_back(k + "=" + v);
  // Sanitizer settings of the test run reach the binary too.
  for (const char* aName : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* aValue = std::getenv(aName)) aEnv.push_back(std::string(aName) + "=" + aValue);
  std::vector<char*> aEnvp;
  for (auto& e : aEnv) aEnvp.push_back(const_cast<char*>(e.c_str()));
  aEnvp.push_back(nullptr);

  pid_t aPid = 0;
  posix_spawn_file_actions_t aActions;
  posix_spawn_file_actions_init(&aActions);
  posix_spawn_file_actions_addchdir_np(&aActions, root().c_str());
  const int aRc = posix_spawn(&aPid, aArgv[0], &aActions, nullptr, aArgv.data(), aEnvp.data());
  posix_spawn_file_actions_destroy(&aActions);
  if (aRc != 0) throw std::runtime_error("cannot start " + aArgs[0]);
  int aStatus = 0;
  while (::waitpid(aPid, &aStatus, 0) < 0) {
  }
  RunResult aResult;
  if (WIFEXITED(aStatus)) {
    aResult.exitStatus = WEXITSTATUS(aStatus);
  } else if (WIFSIGNALED(aStatus)) {
    aResult.signalled = true;
    aResult.exitStatus = 128 + WTERMSIG(aStatus);
  }
  return aResult;
}

int runGenerator(const std::vector<std::string>& theArgs) {
  std::vector<std::string> aArgs = {PELLIMOR_DEMO_DATA_BINARY};
  aArgs.insert(aArgs.end(), theArgs.begin(), theArgs.end());
  std::vector<char*> aArgv;
  for (auto& aArg : aArgs) aArgv.push_back(aArg.data());
  aArgv.push_back(nullptr);
  posix_spawn_file_actions_t aActions;
  posix_spawn_file_actions_init(&aActions);
  posix_spawn_file_actions_addopen(&aActions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&aActions, 2, "/dev/null", O_WRONLY, 0);
  pid_t aPid = 0;
  const int aError = posix_spawn(&aPid, aArgv[0], &aActions, nullptr, aArgv.data(), environ);
  posix_spawn_file_actions_destroy(&aActions);
  if (aError != 0) return -1;
  int aStatus = 0;
  if (waitpid(aPid, &aStatus, 0) != aPid) return -1;
  return WIFEXITED(aStatus) ? WEXITSTATUS(aStatus) : 128 + WTERMSIG(aStatus);
}

std::vector<float> readFloats(const std::string& thePath) {
  const std::string aBytes = testsupport::readFile(thePath);
  std::vector<float> aValues(aBytes.size() / 4);
  for (size_t i = 0; i < aValues.size(); ++i) {
    std::uint32_t aBits = 0;
    for (int b = 0; b < 4; ++b) aBits |= static_cast<std::uint32_t>(static_cast<unsigned char>(aBytes[4 * i + b])) << (8 * b);
    std::memcpy(&aValues[i], &aBits, 4);
  }
  return aValues;
}

GdalInfo gdalInfo(const std::string& thePath) {
  // The path goes to the script through the environment, never into its text.
  const std::string aScript =
      "import os,sys\n"
      "from osgeo import gdal\n"
      "gdal.UseExceptions()\n"
      "d=gdal.Open(os.environ['PELLIMOR_GDAL_PATH'])\n"
      "b=d.GetRasterBand(1)\n"
      "n=b.GetNoDataValue()\n"
      "print(d.RasterXSize, d.RasterYSize, gdal.GetDataTypeName(b.DataType), 0 if n is None else 1, 0 if n is None else repr(n))\n"
      "print(' '.join(repr(v) for v in d.GetGeoTransform()))\n"
      "print(d.GetProjection())\n"
      "c=b.GetCategoryNames() or []\n"
      "print(len(c))\n"
      "for x in c: print(x)\n"
      "t=b.GetColorTable()\n"
      "k=0 if t is None else t.GetCount()\n"
      "print(k)\n"
      "for i in range(k): e=t.GetColorEntry(i); print(e[0], e[1], e[2])\n";
  GdalInfo aInfo;
  ::setenv("PELLIMOR_GDAL_PATH", thePath.c_str(), 1);
  FILE* aPipe = ::popen(("python3 -c \"" + aScript + "\" 2>/dev/null").c_str(), "r");
  if (aPipe == nullptr) return aInfo;
  std::string aOut;
  std::array<char, 4096> aBuffer{};
  while (std::fgets(aBuffer.data(), static_cast<int>(aBuffer.size()), aPipe) != nullptr) aOut += aBuffer.data();
  const int aStatus = ::pclose(aPipe);
  ::unsetenv("PELLIMOR_GDAL_PATH");
  if (aStatus != 0) return aInfo;
  std::istringstream aIn(aOut);
  int aHasNoData = 0;
  aIn >> aInfo.width >> aInfo.height >> aInfo.dataType >> aHasNoData >> aInfo.noData;
  aInfo.hasNoData = aHasNoData != 0;
  for (double& v : aInfo.geoTransform) aIn >> v;
  aIn >> std::ws;
  std::getline(aIn, aInfo.projection);
  aInfo.opened = !aIn.fail() || !aInfo.projection.empty();
  std::size_t aCount = 0;
  if (aIn >> aCount) {
    std::string aName;
    std::getline(aIn, aName);  // end of the count line
    for (std::size_t i = 0; i < aCount && std::getline(aIn, aName); ++i) aInfo.categoryNames.push_back(aName);
    if (aIn >> aCount) {
      for (std::size_t i = 0; i < aCount; ++i) {
        std::array<int, 3> aColour{};
        if (!(aIn >> aColour[0] >> aColour[1] >> aColour[2])) break;
        aInfo.colours.push_back(aColour);
      }
    }
  }
  return aInfo;
}

}  // namespace e2e
