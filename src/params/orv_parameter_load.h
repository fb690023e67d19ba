// Parameter-file load and general parameters.
//
// forv_readCommandParameters is the one call by which a command loads its XML
// parameter file: the group is defined from the file's XML schema (sections
// chosen by name), filled from the file, its environment tag checked, and,
// once per process, the general parameters (section GENERAL_PARAMETERS_CMD)
// are built and the trace level set from them.
//
// The other operations of this unit are members of CSectionDataGroup
// (printParamOrvantaLog, read, setDefaultPolarization, setSoftwareInfo,
// init from a schema description).
#pragma once

#include <string>
#include <vector>

#include "runtime/orv_general_parameters.h"

class CSectionDataGroup;

// Loads theParameterFile (null: only defines the group) into theGroup, with
// the sections of the schema theParameterDescription whose names contain the
// requested names. theEnvironment (or null) must equal the file's
// OrvantaEnvironment exactly. False on a schema without the group, a missing
// section, an unreadable file (when the reader returns) or a wrong
// environment; the readers' and accessors' errors end the run.
bool forv_readCommandParameters(CSectionDataGroup& theGroup, const char* theParameterDescription,
                                const char* theEnvironment, const char* theParameterFile,
                                const std::vector<std::string>& theSectionNames);
// The same with the section names given one by one, ended by a null.
bool forv_readCommandParameters(CSectionDataGroup& theGroup, const char* theParameterDescription,
                                const char* theEnvironment, const char* theParameterFile, const char* theSectionName,
                                ...) __attribute__((sentinel));

// Fills theRecord from section GENERAL_PARAMETERS_CMD of theGroup (defaults
// when the section is missing or its delete_temporary_files is not set) and
// sets the process trace level from it. Always true.
bool fdfInitGeneralParameters(CGeneralParameters& theRecord, const CSectionDataGroup& theGroup);

