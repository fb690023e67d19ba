// Error codes of the run, by class, each with its one-line meaning. The
// error catalogue file holds the texts of the same numbers; the numbers are
// what stored reports and the exit status carry, so they never change.
#pragma once

// Parameter sections and fields (130000 class).
enum EOrvFieldError : int {
  ORV_ERR_SECTION_DEFINITION = 130000,  // a section could not be defined, or a header group not copied
  ORV_ERR_FIELD_NO_SET_FLAGS = 130001,  // a SCALAR without set-flag storage was tested
  ORV_ERR_FIELD_NOT_FOUND = 130002,     // no such section or field, or a field line without its value
  ORV_ERR_FIELD_WRONG_KIND = 130004,    // wrong kind or data type for the operation, or sub-fields that differ
  ORV_ERR_FIELD_NOT_SET = 130005,       // a getter found the value not set
  ORV_ERR_FIELD_OUT_OF_RANGE = 130007,  // index, row or column out of range
};
