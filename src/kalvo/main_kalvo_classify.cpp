// The classification command: loads its parameter file, reads its keys and
// hands the list of modelling meta files to the module object.
#include <cstdint>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"
#include "kalvo/main_kalvo.h"
#include "params/orv_description_section.h"
#include "params/orv_parameter_load.h"
#include "runtime/orv_errors.h"

namespace {
constexpr const char* kSourceFile = "main_kalvo";
constexpr const char* kFunction = "NORV_KALVO::main_kalvo_classify";
constexpr const char* kSection = "MAIN_TIME_SERIES_CLASSIFICATION_CMD";

std::string flocal_key(const char* theKey) { return std::string(kSection) + "." + theKey; }

bool flocal_switch(const CSectionDataGroup& theGroup, const char* theKey) {
  // A switch is on only when its value is exactly "OK"; any other text, including lowercase "ok",
  // leaves it off.
  return theGroup[flocal_key(theKey)].getString() == "OK";
}
}  // namespace

int NORV_KALVO::main_kalvo_classify(const std::string& theParameterFile) {
  CSectionDataGroup aGroup;
  // Reads the general and classification sections. The section names are passed as separate
  // arguments ending in nullptr.
  if (!forv_readCommandParameters(aGroup, "PARAMETERS_INFO_PELLIMOR_TIME_SERIES_CLASSIFICATION_CMD", "IDL_ENVI_ENV",
                                  theParameterFile.c_str(), "GENERAL_PARAMETERS_CMD", kSection, nullptr)) {
    BelquinCore::call_exit_program_str(70000, kSourceFile, kFunction, 82, theParameterFile.c_str());
  }
  aGroup.printParamOrvantaLog("Time Series Classification");
  // The integer gigabyte count is widened to 64 bits and multiplied by 1073741824 bytes. For
  // example, 4 becomes 4294967296. No range check on the count is made here.
  const std::uint64_t aBudget =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(aGroup["GENERAL_PARAMETERS_CMD.available_memory_size_gb"]
                                                               .getInteger())) *
      1073741824ULL;

  std::vector<std::string> aMetaFiles;
  const CFieldOfSection& aList = aGroup[flocal_key("input_file_list")];
  const int aCount = aList.getNumberOfElements();
  for (int i = 0; i < aCount; ++i) aMetaFiles.push_back(aList.getString(i));
  const std::string aOutRoot = aGroup[flocal_key("out_root_name")].getString();

  Kalvo aKalvo;
  KalvoClassificationSettings& aSettings = aKalvo.mClassificationSettings;
  aSettings.L1_threshold = aGroup[flocal_key("L1_threshold")].getDouble();
  aSettings.rmse_threshold = aGroup[flocal_key("rmse_threshold")].getDouble();
  aSettings.generate_classified_ts = flocal_switch(aGroup, "generate_classified_ts");
  aSettings.mayority_filter = flocal_switch(aGroup, "mayority_filter");
  aSettings.mf_win_size = aGroup[flocal_key("mf_win_size")].getInteger();
  // A window without cells would turn every classified pixel into class 0.
  if (aSettings.mayority_filter && aSettings.mf_win_size < 1) {
    // Unlike the load failure, this exit reports the current line through __LINE__.
    BelquinCore::call_exit_program_str(70000, kSourceFile, kFunction, __LINE__, "mf_win_size");
  }

  aKalvo.classify(aMetaFiles, aOutRoot, aBudget);
  return 0;
}
