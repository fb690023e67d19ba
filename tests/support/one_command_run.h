// A prepared installation with an empty parameter file and a command table of
// one command, for running a command of a test's own through the program's
// entry (pellimor_run) as the real commands run.
#pragma once

#include <string>

#include "runtime/orv_sub_processes.h"
#include "support/test_installation.h"

namespace testsupport {

struct OneCommandRun {
  OneCommandRun(const std::string& theName, const char* theKey, int (*theFunction)(const std::string&))
      : inst(theName),
        params(inst.root() + "/p.sml"),
        table{{.mKey = theKey,
               .mOpenRunFiles = true,
               .mNewTrace = true,
               .mPrintSuccess = true,
               .mFunction = theFunction}} {
    inst.prepareProcess();
    inst.writeConfiguration();
    writeFile(params, "<HEADER_INFO/>\n");
  }
  TestInstallation inst;
  std::string params;
  SubProcessTable table;
};

}  // namespace testsupport
