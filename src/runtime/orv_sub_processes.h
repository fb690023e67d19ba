// The command runner: finds one command of the table, brings the run-time
// services and the suite's closed libraries up around it, runs it and takes
// everything down again in reverse order.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

// One entry of the command table.
struct SubProcess {
  std::string mKey;            // command key including its trailing '#'
  bool mOpenRunFiles = false;  // start-up opens trace, log and catalogue
  bool mNewTrace = false;      // the trace is emptied (not appended to)
  bool mPrintSuccess = false;  // the success shut-down writes "SUCCESSFUL"
  int (*mFunction)(const std::string& theParameterFile) = nullptr;
};

using SubProcessTable = std::vector<SubProcess>;

namespace SubProcesses {
// Runs the command named by theArgument ("<key>#<parameter file>"). Returns
// the command's result, 70003 when no command matches, or 120000 when the
// pre-execution hook refused the command.
int execute_command(const SubProcessTable& theTable, const std::string& theArgument);
}  // namespace SubProcesses

// Process map from a name to a run-time object.
class NamedObjectRegistry {
 public:
  static NamedObjectRegistry& instance();
  // Adds the entry when the name is absent; false when it was present.
  bool add(const std::string& theName, void* theObject);
  // True and the object when the name is present.
  bool find(const std::string& theName, void*& theObject) const;
  void remove(const std::string& theName);
};

// The compute-engine queue ("tyrnengine_queue"), or null.
void* fdfGetTyrnEngineQueue();

// The polarisation tokens that name the per-polarisation variants of a
// generated-files list (the list name followed directly by the token).
extern const char* const kGeneratedListPolarisations[10];

// Deletes the working file's list theListName and its ten per-polarisation
// variants; true when every existing file was deleted. A regular file is
// made readable, writable and executable for its owner first; a symbolic
// link is deleted as a link, what it points to left as it is.
bool fdfDeleteGeneratedFilesList(const char* theListName);

void fdfTiffMessageHandler(const char* theModule, const char* theFormat, va_list theArgs);
void fdfTiffMessageHandlerExt(void* theClientData, const char* theModule, const char* theFormat, va_list theArgs);
