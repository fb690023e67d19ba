/*
 * Sets up process-wide state shared by the harnesses: a per-process folder under TMPDIR (or /tmp),
 * the environment list pointing at the key files, schemas and that folder, and the trace level.
 * setUp must run before writeInput, since the folder path stays empty until then. runReader
 * swallows only the program's own error exception, so any other throw still reaches the fuzzer.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "runtime/orv_enviroment.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace fuzzsupport {

namespace {
// A function-local static is built on first use, whatever the static initialization order; an
// empty value means setUp has not run yet.
std::string& flocal_folder() {
  static std::string aFolder;
  return aFolder;
}
}  // namespace

void setUp(int theTraceLevel) {
  if (flocal_folder().empty()) {
    const char* aTmp = std::getenv("TMPDIR");
    // The pid keeps parallel fuzzer processes apart, e.g. "/tmp/pellimor_fuzz.4242/".
    std::string aFolder = std::string(aTmp && *aTmp ? aTmp : "/tmp") + "/pellimor_fuzz." +
                          std::to_string(static_cast<long>(::getpid())) + "/";
    std::filesystem::create_directories(aFolder);
    flocal_folder() = aFolder;
    fdfInitGlobalVars();
    if (fdfGetEnvironmentList() == nullptr) fdfSetEnvironmentList(new CEnvironmentList);
    CEnvironmentList& aList = *fdfGetEnvironmentList();
    aList.setValue(PELLIMOR_RESOURCES_DIR "/key_files/", "ORVANTA_KEY_FILES_DIR");
    aList.setValue(PELLIMOR_RESOURCES_DIR "/xml_schema_files/", "ORVANTA_XML_SCHEMA_DES_FILES_DIR");
    aList.setValue(aFolder.c_str(), "ORVANTA_WORKING_DIR");
    // The folder goes with the process.
    std::atexit([] {
      // The error_code overload keeps a failed removal at exit from throwing.
      std::error_code aError;
      std::filesystem::remove_all(flocal_folder(), aError);
    });
  }
  // Trace lines are built (their formatting is exercised) but written
  // nowhere: the trace file is never opened.
  fdfSetTraceLevel(theTraceLevel);
}

const std::string& folder() { return flocal_folder(); }

std::string writeInput(const std::string& theName, const uint8_t* theData, size_t theSize) {
  const std::string aPath = flocal_folder() + theName;
  FILE* aFile = std::fopen(aPath.c_str(), "wb");
  if (aFile == nullptr) std::abort();
  // A zero-size input skips fwrite and leaves an empty file.
  if (theSize > 0 && std::fwrite(theData, 1, theSize, aFile) != theSize) std::abort();
  std::fclose(aFile);
  return aPath;
}

void runReader(const std::function<void()>& theReader) {
  try {
    theReader();
  } catch (const CErrorExceptionManager&) {
    // The program's own error: a clean answer to a bad input.
  }
}

}  // namespace fuzzsupport
