// pellimor_demo_data: writes a synthetic demo data set for the modelling
// commands (see demo_data.h).
//
//   pellimor_demo_data --output DIR [--width W] [--height H] [--dates N]
//                      [--seed S] [--resources DIR]
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "demo_data.h"
#include "runtime/orv_errors.h"

namespace {

// Writes the option list with the built-in resources folder as the shown default; --help sends it
// to stdout, usage errors send it to stderr.
void printUsage(std::FILE* theStream) {
  std::fprintf(theStream,
               "usage: pellimor_demo_data --output DIR [--width W] [--height H] [--dates N] [--seed S]\n"
               "                          [--resources DIR]\n"
               "  --output DIR     folder of the data set (created when missing)\n"
               "  --width W        pixels per line (default 60)\n"
               "  --height H       lines, at least 5: one band of rows per model (default 50)\n"
               "  --dates N        acquisition dates, 2 to 1000 (default 36)\n"
               "  --seed S         seed of the noise and of the external series (default 42)\n"
               "  --resources DIR  installation resources holding key_files/ and examples/\n"
               "                   (default: %s)\n",
               PELLIMOR_DEMO_RESOURCES_DIR);
}

// Accepts only text that is wholly a number of type T. For example, "60" passes, while "60px", ""
// and a value too large for T fail. std::from_chars takes no leading "+" or spaces, and a "-" only
// for signed types, so "-1" fails for the seed.
template <typename T>
bool parseNumber(const char* theText, T& theValue) {
  const char* aEnd = theText + std::strlen(theText);
  const auto [aPtr, aError] = std::from_chars(theText, aEnd, theValue);
  // aPtr == aEnd rejects trailing characters, and aPtr != theText rejects empty text.
  return aError == std::errc() && aPtr == aEnd && aPtr != theText;
}

}  // namespace

// Exits with 0 after help or a written data set, 2 on any option problem before generation, and 1
// when generation fails.
int main(int argc, char** argv) {
  pellimor_demo::DemoOptions aOptions;
  aOptions.mResourcesDir = PELLIMOR_DEMO_RESOURCES_DIR;
  // Each option consumes the next argument as its value. A repeated option keeps its last value,
  // so "--width 10 --width 20" gives 20.
  for (int i = 1; i < argc; ++i) {
    const std::string aName = argv[i];
    if (aName == "--help" || aName == "-h") {
      printUsage(stdout);
      return 0;
    }
    // Keeps argv[++i] inside the argument list, so a final option with no value, such as a
    // trailing "--seed", exits with 2.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "pellimor_demo_data: %s needs a value\n", aName.c_str());
      printUsage(stderr);
      return 2;
    }
    const char* aValue = argv[++i];
    bool aOk = true;
    if (aName == "--output") {
      aOptions.mOutputDir = aValue;
    } else if (aName == "--resources") {
      aOptions.mResourcesDir = aValue;
    } else if (aName == "--width") {
      aOk = parseNumber(aValue, aOptions.mWidth);
    } else if (aName == "--height") {
      aOk = parseNumber(aValue, aOptions.mHeight);
    } else if (aName == "--dates") {
      aOk = parseNumber(aValue, aOptions.mDates);
    } else if (aName == "--seed") {
      aOk = parseNumber(aValue, aOptions.mSeed);
    } else {
      std::fprintf(stderr, "pellimor_demo_data: unknown option %s\n", aName.c_str());
      printUsage(stderr);
      return 2;
    }
    // Only the number syntax is checked here. Ranges are left to checkOptions, so "--height 3"
    // passes this step.
    if (!aOk) {
      std::fprintf(stderr, "pellimor_demo_data: %s: not a number: %s\n", aName.c_str(), aValue);
      return 2;
    }
  }
  // Rejects unusable options before any file is written; an empty result means the options are
  // usable.
  const std::string aProblem = pellimor_demo::checkOptions(aOptions);
  if (!aProblem.empty()) {
    std::fprintf(stderr, "pellimor_demo_data: %s\n", aProblem.c_str());
    printUsage(stderr);
    return 2;
  }

  try {
    const pellimor_demo::DemoResult aResult = pellimor_demo::generate(aOptions);
    std::printf("demo data set written:\n");
    std::printf("  rasters:          %zu (%d x %d pixels, float32, little-endian)\n", aResult.mRasters.size(),
                aOptions.mWidth, aOptions.mHeight);
    std::printf("  meta file:        %s\n", aResult.mMetaFile.c_str());
    std::printf("  external series:  %s\n", aResult.mCsvFile.c_str());
    std::printf("  external rasters: %zu, listed in %s\n", aResult.mExternalRasters.size(),
                aResult.mExternalMetaFile.c_str());
    for (const std::string& aFile : aResult.mParameterFiles) std::printf("  parameter file:   %s\n", aFile.c_str());
    std::printf("  ground truth:     %s\n", aResult.mGroundTruthFile.c_str());
    return 0;
  } catch (const CErrorExceptionManager& aError) {
    std::fprintf(stderr, "pellimor_demo_data: error %d: %s\n", aError.getCode(), aError.getErrorParameter().c_str());
  } catch (const std::exception& aError) {
    std::fprintf(stderr, "pellimor_demo_data: %s\n", aError.what());
  }
  // Reached only after one of the two handlers has reported a generation failure.
  return 1;
}
