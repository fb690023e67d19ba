// Error codes of the run, by class, each with its one-line meaning. A code is
// its class times ORV_ERROR_CLASS_SIZE plus a sub-code; sub-code 0 is the
// class's general error. The error catalogue file holds the texts of the same
// numbers; the numbers are what stored reports and the exit status carry, so
// they never change.
#pragma once

// Codes of one class lie in [class x ORV_ERROR_CLASS_SIZE, next class): the
// class of a code is code / ORV_ERROR_CLASS_SIZE, its sub-code the remainder.
constexpr int ORV_ERROR_CLASS_SIZE = 10000;

// Map definition (20000 class).
enum EOrvMapError : int {
  ORV_ERR_MAP_DEFINITION = 20000,  // a map-definition field is wrong: a vector or matrix field too short
};

// Memory (30000 class).
enum EOrvMemoryError : int {
  ORV_ERR_MEMORY = 30000,  // a memory request failed, or a worker of a parallel loop failed
};

// Files (40000 class).
enum EOrvFileError : int {
  ORV_ERR_FILE = 40000,               // a file error of no finer kind: the working file could not be deleted
  ORV_ERR_FILE_OPEN = 40001,          // a file cannot be opened or synchronised, or files that must match do not
  ORV_ERR_FILE_NOT_READABLE = 40002,  // a file does not exist or cannot be read, or a directory cannot be made
  ORV_ERR_FILE_COPY = 40003,          // a file cannot be copied
  ORV_ERR_RASTER_WRITE = 40004,       // a raster file cannot be written or positioned
  ORV_ERR_RASTER_READ = 40005,        // a raster file or its description cannot be read
  ORV_ERR_FILE_DELETE = 40006,        // a file cannot be deleted
  ORV_ERR_HEADER_WRITE = 40011,       // an output header cannot be written
  ORV_ERR_HEADER_READ = 40012,        // a description file or header cannot be read
  ORV_ERR_XML_PARSE = 40021,          // an XML file cannot be parsed

  // Second names of the numbers above, for the places where the number's
  // first name would say the wrong thing (a number keeps one catalogue text).
  ORV_ERR_RASTER_OPEN = ORV_ERR_RASTER_WRITE,     // a raster cannot be opened to read or write a block of lines
  ORV_ERR_FILTERED_WRITE = ORV_ERR_RASTER_READ,   // the majority-filtered class raster cannot be made or written
  ORV_ERR_OUTPUT_NOT_MADE = ORV_ERR_HEADER_READ,  // an output's header cannot be written or its raster created
};

// Stop (50000 class).
enum EOrvStopError : int {
  ORV_ERR_STOP_REQUESTED = 50000,  // the calling application asked for a stop through the working file
};

// Command parameters (70000 class).
enum EOrvCommandError : int {
  ORV_ERR_COMMAND_PARAMETER = 70000,  // a parameter of the command is wrong or missing
  ORV_ERR_UNKNOWN_COMMAND = 70003,    // the command key is not in the command table
  ORV_ERR_IMAGE_BUFFER = 70030,       // a requested image area cannot be placed in the image buffer
};

// Section status (90000 class): recorded in a section group's status record.
enum EOrvSectionStatusError : int {
  ORV_ERR_STATUS_FIELD_VALUE = 90002,  // a field value cannot be set, or was read while not set
};

// Input data (100000 class).
enum EOrvInputDataError : int {
  ORV_ERR_INPUT_DATA = 100000,      // the input data cannot be processed: a zero or non-finite pixel spacing
  ORV_ERR_INPUT_LINE = 100001,      // a line of an external series table is malformed or has an invalid date
  ORV_ERR_TOO_FEW_INPUTS = 100023,  // fewer than two input rasters
};

// Configuration and environment (120000 class).
enum EOrvConfigurationError : int {
  ORV_ERR_CONFIGURATION = 120000,  // a configuration or environment entry is missing or wrong, or a start-up refused
};

// Parameter sections and fields (130000 class).
enum EOrvFieldError : int {
  ORV_ERR_SECTION_DEFINITION = 130000,  // a section could not be defined, or a header group not copied
  ORV_ERR_FIELD_NO_SET_FLAGS = 130001,  // a SCALAR without set-flag storage was tested
  ORV_ERR_FIELD_NOT_FOUND = 130002,     // no such section or field, or a field line without its value
  ORV_ERR_FIELD_WRONG_KIND = 130004,    // wrong kind or data type for the operation, or sub-fields that differ
  ORV_ERR_FIELD_NOT_SET = 130005,       // a getter found the value not set
  ORV_ERR_FIELD_OUT_OF_RANGE = 130007,  // index, row or column out of range
};

// Unexpected exceptions (140000 class).
enum EOrvExceptionError : int {
  ORV_ERR_UNEXPECTED_EXCEPTION = 140000,   // an exception other than the error record left a command or the writer
  ORV_ERR_RASTER_FILE_EXCEPTION = 140001,  // an exception other than the error record inside a raster-file method
  ORV_ERR_TERMINATE_HANDLER = 140002,      // an exception reached the terminate handler
};

// Compute device (310000 class).
enum EOrvComputeDeviceError : int {
  ORV_ERR_NO_COMPUTE_DEVICE = 310001,     // no compute platform or device is available
  ORV_ERR_COMPUTE_ENGINE_START = 310009,  // the compute engine or the algorithm library did not start
};
