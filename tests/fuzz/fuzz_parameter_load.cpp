// Parameter files of any content loaded through the schema of a command, as
// each command loads its file: the schema is the one whose root name the
// text mentions (the classification schema otherwise).
// seeds: resources/examples/*.xml
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "params/orv_description_section.h"
#include "params/orv_parameter_load.h"

namespace {
struct SCommand {
  const char* mSchema;
  const char* mMainSection;
};
const SCommand kCommands[] = {
    {"PARAMETERS_INFO_PELLIMOR_TIME_SERIES_ANALITICAL_MODELING_CMD", "MAIN_TIME_SERIES_ANALITICAL_MODELING_CMD"},
    {"PARAMETERS_INFO_PELLIMOR_TIME_SERIES_PHENOMENOLOGICAL_MODELING_CMD",
     "MAIN_TIME_SERIES_PHENOMENOLOGICAL_MODELING_CMD"},
    {"PARAMETERS_INFO_PELLIMOR_TIME_SERIES_CLASSIFICATION_CMD", "MAIN_TIME_SERIES_CLASSIFICATION_CMD"},
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* theData, size_t theSize) {
  fuzzsupport::setUp();
  const std::string aText(reinterpret_cast<const char*>(theData), theSize);
  const SCommand* aCommand = &kCommands[2];
  for (const SCommand& c : kCommands) {
    if (aText.find(c.mSchema) != std::string::npos) aCommand = &c;
  }
  const std::string aPath = fuzzsupport::writeInput("parameters.xml", theData, theSize);
  fuzzsupport::runReader([&] {
    CSectionDataGroup aGroup;
    if (forv_readCommandParameters(aGroup, aCommand->mSchema, "IDL_ENVI_ENV", aPath.c_str(), "GENERAL_PARAMETERS_CMD",
                                   aCommand->mMainSection, nullptr)) {
      aGroup.printParamOrvantaLog("parameters");
    }
  });
  return 0;
}
