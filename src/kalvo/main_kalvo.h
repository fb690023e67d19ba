// The three command functions of the time-series modelling module.
#pragma once

#include <string>

namespace NORV_KALVO {
int main_kalvo_analitical(const std::string& theParameterFile);
int main_kalvo_phenomenological(const std::string& theParameterFile);
int main_kalvo_classify(const std::string& theParameterFile);
}  // namespace NORV_KALVO
