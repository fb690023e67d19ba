// Shared set-up of the libFuzzer harnesses: a private folder for the files
// an input is written to, the environment list pointing at the installed
// key files and schemas, and the raise caught as the clean end it is.
//
// Before start-up the raise throws the error record; a harness runs the
// reader inside runReader(), so that a raised code counts as the program's
// own clean answer. Crashes, sanitizer reports, runs over the time limit and
// memory over the limit are what the fuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace fuzzsupport {

// Sets the process up once (folder, environment list, trace level); later
// calls only put the trace level back to theTraceLevel.
void setUp(int theTraceLevel = 30);
// The private folder, with its trailing '/'.
const std::string& folder();
// Writes the input bytes to theName in the private folder; returns the path.
std::string writeInput(const std::string& theName, const uint8_t* theData, size_t theSize);
// Runs theReader; a raised error ends it like a return.
void runReader(const std::function<void()>& theReader);

}  // namespace fuzzsupport
