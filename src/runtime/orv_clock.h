// Injectable clock for every wait of the program.
//
// The program sleeps only in bounded retry loops (working-file deletion and
// reopening, raster reopening, the pause before an unexpected-exception
// report). All of them go through fdfSleepMilliseconds, so a test can install
// a sleeper that records the requested waits instead of sleeping.
#pragma once

#include <functional>

namespace NORV_CLOCK {

using Sleeper = std::function<void(long theMilliseconds)>;

// Replaces the sleeper; an empty function restores real sleeping.
// Returns the previous sleeper (empty when real sleeping was in force).
Sleeper setSleeper(Sleeper theSleeper);

}  // namespace NORV_CLOCK

// Sleeps (or hands the wait to the installed sleeper). Negative waits are 0.
void fdfSleepMilliseconds(long theMilliseconds);

// Sleeps the given seconds (milliseconds = seconds x 1000, truncated) and
// returns the argument.
double fdfSleepSeconds(double theSeconds);
