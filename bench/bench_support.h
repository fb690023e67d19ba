// Shared set-up of the benchmarks.
#pragma once

#include <string>

#include "runtime/orv_enviroment.h"
#include "runtime/orv_utility_global_vars.h"

namespace benchsupport {

// Points ORVANTA_KEY_FILES_DIR at the installed ".key" files of the source tree.
inline void useInstalledKeyFiles() {
  static bool aDone = false;
  if (aDone) return;
  std::string aSource = __FILE__;
  aSource = aSource.substr(0, aSource.find_last_of('/'));
  if (fdfGetEnvironmentList() == nullptr) fdfSetEnvironmentList(new CEnvironmentList);
  fdfGetEnvironmentList()->setValue((aSource + "/../resources/key_files/").c_str(), "ORVANTA_KEY_FILES_DIR");
  aDone = true;
}

}  // namespace benchsupport
