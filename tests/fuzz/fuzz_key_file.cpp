// A section defined from any ".key" file: the file is written as the
// definition of section "Sec" in a private key-files folder.
// seeds: resources/key_files/*.key
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "params/orv_description_section.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_utility_global_vars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* theData, size_t theSize) {
  fuzzsupport::setUp();
  static const std::string aKeyDir = [] {
    const std::string aDir = fuzzsupport::folder() + "keys/";
    std::filesystem::create_directories(aDir);
    return aDir;
  }();
  fdfGetEnvironmentList()->setValue(aKeyDir.c_str(), "ORVANTA_KEY_FILES_DIR");
  fuzzsupport::writeInput("keys/Sec.key", theData, theSize);
  fuzzsupport::runReader([] {
    CSectionData aSection("Sec", nullptr);
    // Every field defined can be looked up by its name.
    for (int i = 0; i < aSection.getFieldNbr(); ++i) {
      const CFieldOfSection* aField = aSection.getField(i);
      if (aField != nullptr && aField->hasName()) aSection.findField(aField->getName());
    }
  });
  return 0;
}
