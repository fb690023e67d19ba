// The command functions of the time-series modelling module: each loads its
// parameter file, writes it to the process log, reads its keys into the
// module settings and hands the work to the module object.
#include "kalvo/main_kalvo.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kalvo/kalvo.h"
#include "params/orv_description_section.h"
#include "params/orv_parameter_load.h"
#include "raster/orv_envi_meta.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

// Environment name passed to forv_readCommandParameters along with each command's description name
// when the parameter file is loaded.
constexpr const char* kEnvironment = "IDL_ENVI_ENV";
constexpr const char* kGeneralSection = "GENERAL_PARAMETERS_CMD";
constexpr const char* kBudgetKey = "GENERAL_PARAMETERS_CMD.available_memory_size_gb";
// Used for both window dates when analyse_subset is off. Start and end are then equal, so the
// run's end-before-start check cannot fire and no input is dropped by the window.
constexpr const char* kNoWindowDate = "01-JAN-1970";

// What differs between the two modelling commands.
struct ModellingCommand {
  // Name under which raises and exits of this command are reported.
  const char* mFunction;
  const char* mDescription;
  const char* mSection;
  const char* mLogTitle;
  // Passed as the line argument of call_exit_program_str when the parameter file fails to load.
  int mLineLoad;
  // Line argument for the exit when the input meta file cannot be read.
  int mLineMeta;
  // Line argument for the exit when fewer than two displacement rasters are listed.
  int mLineTooFew;
};

const ModellingCommand kAnalytical = {"NORV_KALVO::main_kalvo_analitical",
                                      "PARAMETERS_INFO_PELLIMOR_TIME_SERIES_ANALITICAL_MODELING_CMD",
                                      "MAIN_TIME_SERIES_ANALITICAL_MODELING_CMD", "Time Series Analitical Modeling",
                                      316, 453, 468};
const ModellingCommand kPhenomenological = {"NORV_KALVO::main_kalvo_phenomenological",
                                            "PARAMETERS_INFO_PELLIMOR_TIME_SERIES_PHENOMENOLOGICAL_MODELING_CMD",
                                            "MAIN_TIME_SERIES_PHENOMENOLOGICAL_MODELING_CMD",
                                            "Time Series Phenomenological Modeling", 144, 260, 275};
// The classification command reads no input meta of its own: its meta and
// too-few lines are not used.
const ModellingCommand kClassification = {"NORV_KALVO::main_kalvo_classify",
                                          "PARAMETERS_INFO_PELLIMOR_TIME_SERIES_CLASSIFICATION_CMD",
                                          "MAIN_TIME_SERIES_CLASSIFICATION_CMD", "Time Series Classification", 82, 0,
                                          0};

// Reads the keys of one section of the loaded group.
class KeyReader {
 public:
  KeyReader(const CSectionDataGroup& theGroup, const ModellingCommand& theCommand)
      : mGroup(theGroup), mCommand(theCommand) {}
  // Every key of the command's own section is prefixed by its name. For example, "linear_fit"
  // becomes "MAIN_TIME_SERIES_ANALITICAL_MODELING_CMD.linear_fit".
  std::string key(const char* theKey) const { return std::string(mCommand.mSection) + "." + theKey; }
  // On exactly when the value is "OK".
  bool getSwitch(const char* theKey) const { return mGroup[key(theKey)].getString() == "OK"; }
  std::string getText(const char* theKey) const { return mGroup[key(theKey)].getString(); }
  // A limit, rounded to single precision so that limits equal as floats fix
  // their coefficient.
  double getLimit(const std::string& theKey) const {
    // The double is narrowed to float and widened back. For example, 0.1 becomes the float nearest
    // 0.1, so a minimum and maximum written as 0.1 compare equal.
    return static_cast<double>(static_cast<float>(mGroup[key(theKey.c_str())].getDouble()));
  }
  // theCount coefficients theStem0_min, theStem0_max, theStem1_min ...; a
  // minimum above its maximum would make every fit fail.
  NORV_KALVO::ModelParameterLimits getLimits(const std::string& theStem, int theCount) const {
    std::vector<double> aMinimums, aMaximums;
    for (int j = 0; j < theCount; ++j) {
      // With theStem "linear_fit_a" and theCount 2, the keys read are linear_fit_a0_min,
      // linear_fit_a0_max, linear_fit_a1_min and linear_fit_a1_max, each under the command
      // section.
      const std::string aMinKey = theStem + std::to_string(j) + "_min";
      const std::string aMaxKey = theStem + std::to_string(j) + "_max";
      const double aMin = getLimit(aMinKey);
      const double aMax = getLimit(aMaxKey);
      // Only a strictly larger minimum is rejected. Equal limits are kept and fix that
      // coefficient.
      if (aMin > aMax)
        fdfRaise(ORV_ERR_COMMAND_PARAMETER, mCommand.mFunction,
                 (key(aMinKey.c_str()) + " is above " + key(aMaxKey.c_str())).c_str());
      aMinimums.push_back(aMin);
      aMaximums.push_back(aMax);
    }
    // Minimums and maximums stay index-aligned: entry j of each comes from coefficient j.
    return NORV_KALVO::boundedLimits(std::move(aMinimums), std::move(aMaximums));
  }

 private:
  const CSectionDataGroup& mGroup;
  const ModellingCommand& mCommand;
};

// Limits fixed at zero for a model the command does not run.
NORV_KALVO::ModelParameterLimits flocal_zeroLimits(int theCount) {
  const auto n = static_cast<std::size_t>(theCount);
  // Every minimum and maximum is 0.0, so the bounds are as narrow as boundedLimits is given.
  return NORV_KALVO::boundedLimits(std::vector<double>(n, 0.0), std::vector<double>(n, 0.0));
}

// Loads the parameter file, logs it and reads the memory budget (bytes).
std::uint64_t flocal_load(CSectionDataGroup& theGroup, const ModellingCommand& theCommand,
                          const std::string& theParameterFile) {
  // Loads the general section and the command's own section. A failed load ends the program here
  // rather than raising.
  if (!forv_readCommandParameters(theGroup, theCommand.mDescription, kEnvironment, theParameterFile.c_str(),
                                  {kGeneralSection, theCommand.mSection}))
    BelquinCore::call_exit_program_str(ORV_ERR_COMMAND_PARAMETER, ORV_SOURCE_NAME, theCommand.mFunction,
                                       theCommand.mLineLoad, theParameterFile.c_str());
  theGroup.printParamOrvantaLog(theCommand.mLogTitle);
  // The budget is read as a whole number of gigabytes from the general section.
  const std::int32_t aGigabytes = theGroup[kBudgetKey].getInteger();
  // Zero and negative budgets are refused before the cast, so the unsigned product below never
  // wraps.
  if (aGigabytes <= 0)
    fdfRaise(ORV_ERR_COMMAND_PARAMETER, theCommand.mFunction, (std::string(kBudgetKey) + " must be above 0"));
  // One gigabyte is taken as 1073741824 bytes, so 2 becomes 2147483648. Any positive int32 times
  // this fits in 64 bits.
  return static_cast<std::uint64_t>(aGigabytes) * 1073741824ULL;
}

// The date window keys.
void flocal_readWindow(const KeyReader& theKeys, NORV_KALVO::KalvoSettings& theSettings) {
  theSettings.analyse_subset = theKeys.getSwitch("analyse_subset");
  if (theSettings.analyse_subset) {
    // The dates are kept as text here. The run parses them as DD-MON-YYYY and raises if either
    // fails.
    theSettings.initial_date_interval = theKeys.getText("initial_date_interval");
    theSettings.final_date_interval = theKeys.getText("final_date_interval");
  } else {
    theSettings.initial_date_interval = kNoWindowDate;
    theSettings.final_date_interval = kNoWindowDate;
  }
}

// The displacement rasters of the input meta file.
std::vector<std::string> flocal_readInputs(const KeyReader& theKeys, const ModellingCommand& theCommand) {
  // The same key is read again by flocal_runModelling into input_meta_file. There the run uses it
  // to keep outputs from overwriting inputs.
  const std::string aMeta = theKeys.getText("input_file");
  std::vector<std::string> aListed;
  if (!NORV_UTILITY::read_meta_file(aMeta, aListed)) {
    fdfTraceLine(ORV_TRACE_ACTIVE, "Imput file not found: " + aMeta);
    BelquinCore::call_exit_program_str(ORV_ERR_FILE_NOT_READABLE, ORV_SOURCE_NAME, theCommand.mFunction,
                                       theCommand.mLineMeta, aMeta.c_str());
  }
  std::vector<std::string> aInputs;
  for (const std::string& aPath : aListed)
    if (aPath.find("_disp_geo") != std::string::npos) aInputs.push_back(aPath);
  // This counts the rasters left after the name filter. The run counts again after the date
  // window.
  if (aInputs.size() < 2) {
    fdfTraceLine(ORV_TRACE_ACTIVE, "Not enough data in meta ");
    BelquinCore::call_exit_program_str(ORV_ERR_TOO_FEW_INPUTS, ORV_SOURCE_NAME, theCommand.mFunction,
                                       theCommand.mLineTooFew, " ");
  }
  return aInputs;
}

// One modelling command: the analytical one runs the linear, quadratic and
// periodical models as its switches say, the phenomenological one only the
// model driven by its external file.
int flocal_runModelling(const std::string& theParameterFile, const ModellingCommand& theCommand,
                        bool thePhenomenological) {
  CSectionDataGroup aGroup;
  const std::uint64_t aBudget = flocal_load(aGroup, theCommand, theParameterFile);
  const KeyReader aKeys(aGroup, theCommand);
  NORV_KALVO::KalvoSettings aSettings;
  flocal_readWindow(aKeys, aSettings);
  // The phenomenological command forces all three analytical fits off, whatever its switches say.
  aSettings.linear_fit = !thePhenomenological && aKeys.getSwitch("linear_fit");
  aSettings.quadratic_fit = !thePhenomenological && aKeys.getSwitch("quadratic_fit");
  aSettings.periodical_fit = !thePhenomenological && aKeys.getSwitch("periodical_fit");
  aSettings.phenomenological_fit = thePhenomenological;
  aSettings.generate_fitted_ts = aKeys.getSwitch("generate_fitted_ts");
  // Coefficient counts per model: linear 2, quadratic 3, periodical 5, external 4. A model that is
  // not run gets zero limits of its own count, and its keys are never read.
  aSettings.linear_limits = thePhenomenological ? flocal_zeroLimits(2) : aKeys.getLimits("linear_fit_a", 2);
  aSettings.quadratic_limits = thePhenomenological ? flocal_zeroLimits(3) : aKeys.getLimits("quadratic_fit_a", 3);
  aSettings.periodical_limits = thePhenomenological ? flocal_zeroLimits(5) : aKeys.getLimits("periodical_fit_a", 5);
  aSettings.phenomenological_limits =
      thePhenomenological ? aKeys.getLimits("external_fit_a", 4) : flocal_zeroLimits(4);
  aSettings.input_meta_file = aKeys.getText("input_file");
  const std::vector<std::string> aInputs = flocal_readInputs(aKeys, theCommand);
  std::vector<std::string> aExternalFiles;
  // The phenomenological command hands exactly one external file, the others none. initModels is
  // given that count.
  if (thePhenomenological) aExternalFiles.push_back(aKeys.getText("input_model_file_name"));
  const std::string aOutRoot = aKeys.getText("out_root_name");

  NORV_KALVO::Kalvo aKalvo;
  aKalvo.initModels(aSettings, static_cast<int>(aExternalFiles.size()));
  // Errors inside the run raise instead of returning, so the command returns 0 whenever it comes
  // back.
  aKalvo.run(aInputs, aExternalFiles, aOutRoot, aBudget);
  return 0;
}

}  // namespace

int NORV_KALVO::main_kalvo_analitical(const std::string& theParameterFile) {
  return flocal_runModelling(theParameterFile, kAnalytical, false);
}

int NORV_KALVO::main_kalvo_phenomenological(const std::string& theParameterFile) {
  return flocal_runModelling(theParameterFile, kPhenomenological, true);
}

int NORV_KALVO::main_kalvo_classify(const std::string& theParameterFile) {
  const ModellingCommand& aCommand = kClassification;
  CSectionDataGroup aGroup;
  const std::uint64_t aBudget = flocal_load(aGroup, aCommand, theParameterFile);
  const KeyReader aKeys(aGroup, aCommand);
  // Each element of the input_file_list field is one modelling meta file, taken in list order.
  const CFieldOfSection& aList = aGroup[aKeys.key("input_file_list")];
  std::vector<std::string> aMetaFiles;
  const int aCount = aList.getNumberOfElements();
  for (int i = 0; i < aCount; ++i) aMetaFiles.push_back(aList.getString(i));
  const std::string aOutRoot = aKeys.getText("out_root_name");

  Kalvo aKalvo;
  KalvoClassificationSettings& aSettings = aKalvo.mClassificationSettings;
  // Both thresholds are kept as doubles, without the float rounding applied to the fit limits.
  aSettings.L1_threshold = aGroup[aKeys.key("L1_threshold")].getDouble();
  aSettings.rmse_threshold = aGroup[aKeys.key("rmse_threshold")].getDouble();
  aSettings.generate_classified_ts = aKeys.getSwitch("generate_classified_ts");
  aSettings.mayority_filter = aKeys.getSwitch("mayority_filter");
  // The window size is only checked when the majority filter is on. Otherwise any value is
  // accepted.
  aSettings.mf_win_size = aGroup[aKeys.key("mf_win_size")].getInteger();
  // A window without cells would turn every classified pixel into class 0.
  if (aSettings.mayority_filter && aSettings.mf_win_size < 1)
    fdfRaise(ORV_ERR_COMMAND_PARAMETER, aCommand.mFunction, (aKeys.key("mf_win_size") + " must be at least 1"));

  aKalvo.classify(aMetaFiles, aOutRoot, aBudget);
  return 0;
}
