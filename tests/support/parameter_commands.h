// The three commands that read a parameter file: the parameter description
// each is loaded with, its main section, and the name of its example file
// (the demo data generator writes the same names).
#pragma once

namespace testsupport {

struct ParameterCommand {
  const char* description;
  const char* main;
  const char* example;
};

inline constexpr ParameterCommand kParameterCommands[] = {
    {"PARAMETERS_INFO_PELLIMOR_TIME_SERIES_ANALITICAL_MODELING_CMD", "MAIN_TIME_SERIES_ANALITICAL_MODELING_CMD",
     "kalvo_analitical_parameters.xml"},
    {"PARAMETERS_INFO_PELLIMOR_TIME_SERIES_PHENOMENOLOGICAL_MODELING_CMD",
     "MAIN_TIME_SERIES_PHENOMENOLOGICAL_MODELING_CMD", "kalvo_phenomenological_parameters.xml"},
    {"PARAMETERS_INFO_PELLIMOR_TIME_SERIES_CLASSIFICATION_CMD", "MAIN_TIME_SERIES_CLASSIFICATION_CMD",
     "kalvo_classify_parameters.xml"},
};

}  // namespace testsupport
