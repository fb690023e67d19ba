// Runs the built pellimor binary as the calling application does: a prepared
// installation directory with its configuration file, a working directory,
// an explicit environment (nothing inherited) and one argument.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/test_installation.h"

namespace e2e {

using testsupport::exists;
using testsupport::readFile;
using testsupport::snapshot;
using testsupport::writeFile;

struct RunResult {
  int exitStatus = -1;  // the exit status, or 128 + signal number
  bool signalled = false;
};

class Installation : public testsupport::TestInstallation {
 public:
  explicit Installation(const std::string& theName);

  // Environment of the process; starts with ORVANTA_INIT_DIR,
  // ORVANTA_WORKING_DIR and PATH.
  std::map<std::string, std::string> env;

  RunResult run(const std::vector<std::string>& theArgs) const;
  RunResult run(const std::string& theArgument) const { return run(std::vector<std::string>{theArgument}); }
};

}  // namespace e2e
