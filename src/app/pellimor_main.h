// The process entry of pellimor: builds the command table, installs the
// pre-execution hook and hands the single argument to the command runner.
#pragma once

#include <string>

#include "runtime/orv_sub_processes.h"

namespace NORV_KALVO {
// Appends the three commands of the time-series module.
void initSubProcessTable(SubProcessTable& theTable);
}  // namespace NORV_KALVO

namespace NORV_kalvo {
bool main_kalvo_common_pre_execution_task();
}  // namespace NORV_kalvo

// Raises the limit of open files towards 8000 (as far as the hard limit
// allows). Blocks are read and written at most 64 rasters at a time, but the
// pool of an external raster series keeps every one of its rasters open for
// the whole run, beside the log, the trace and those 64: a long series
// passes the usual soft limit of 1024.
void fdfRaiseOpenFileLimit();

// Runs one command of theTable (main after the argument check): returns 0
// or ends the process with the exit status of the error.
int pellimor_run(const SubProcessTable& theTable, const std::string& theCommand);

// The whole of main: returns the exit status (or ends the process itself).
int pellimor_main(int argc, char** argv);
