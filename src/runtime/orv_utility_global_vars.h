// Process globals, start-up and shut-down.
//
// All run-time state of a run is process-wide. The globals are created
// together on the first access to any of them (fdfInitGlobalVars), brought up
// by BelquinCore::initMain before a command runs, and released together at
// the end of fdfShutMain.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "runtime/orv_general_parameters.h"
#include "runtime/orv_log.h"

class CEnvironmentList;
class CErrorCatalog;
namespace NORV_UTILITY {
class CFileToDelete;
}

using PreExecutionHook = bool (*)();

// Creates the globals once; true when they exist.
bool fdfInitGlobalVars();
void fdfFreeGlobalVars();

namespace BelquinCore {
// Start-up of the run-time services for one command.
void initMain(bool theNewTrace, bool theOpenRunFiles);
}  // namespace BelquinCore

// Shut-down; ends the process with exit(theStatus) when theStatus is not 0.
void fdfShutMain(int theStatus, bool thePrintEnd, bool thePrintSuccess);

bool fdfIsInitMainDone();

// General parameters (none until the parameter load builds them).
CGeneralParameters* fdfGetGeneralParameters();
void fdfSetGeneralParameters(std::unique_ptr<CGeneralParameters> theParameters);

int fdfGetTraceLevel();
void fdfSetTraceLevel(int theLevel);

std::string fdfGetWorkingFileName();
void fdfSetWorkingFileName(const std::string& theName);

std::string fdfGetActualStep();
bool fdfStoreActualStep(const char* theText);
std::string fdfGetSoftwareVersion();
bool fdfSetSoftwareVersion(const char* theText);

// Scratch text for routines that build a text and hand it back right away.
std::string& fdfGetScratchBuffer();

float fdfGetDummyFloat();
double fdfGetDummyDouble();

// Rows of raster that the geocoded image pool may buffer in all (4000 from
// start-up); the setter serves tools and tests that run without start-up.
int fdfGetPoolRowBudget();
void fdfSetPoolRowBudget(int theRows);

PreExecutionHook fdfGetPreExecutionHook();
void fdfSetPreExecutionHook(PreExecutionHook theHook);

// The process lists, created with the globals (null once released).
CEnvironmentList* fdfGetEnvironmentList();
void fdfSetEnvironmentList(CEnvironmentList* theList);  // takes ownership
CErrorCatalog* fdfGetErrorCatalog();
NORV_UTILITY::CFileToDelete* fdfGetFileToDeleteList();

// Handlers installed at start-up. The handler of failed memory requests
// reports on the thread that may end the run (fdfReportMemoryDepletion) and
// fails the request with SMemoryDepletion on a thread whose raises are held
// back (orv_errors.h).
//
// The report of a failed memory request of theRequestedSize bytes: 30000
// through belquin_handle_memory_depletion, with the handler uninstalled first.
[[noreturn]] void fdfReportMemoryDepletion(std::size_t theRequestedSize);
// Error 30000 with the message "size,0" (memory status in the trace first).
[[noreturn]] void belquin_handle_memory_depletion(std::size_t theRequestedSize);
void fdfTerminateHandler();
void fdfInstallTerminateHandler();
void fdfPrintMemoryStatus();
