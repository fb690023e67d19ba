/*
 * Sends every wait through one sleeper shared by the process. setSleeper swaps in a new sleeper
 * and returns the old one; fdfSleepMilliseconds calls the sleeper when one is set and otherwise
 * sleeps the calling thread.
 */
#include "runtime/orv_clock.h"

#include <chrono>
#include <thread>
#include <utility>

namespace {
NORV_CLOCK::Sleeper& flocal_sleeper() {
  static NORV_CLOCK::Sleeper aSleeper;
  return aSleeper;
}
}  // namespace

NORV_CLOCK::Sleeper NORV_CLOCK::setSleeper(Sleeper theSleeper) {
  return std::exchange(flocal_sleeper(), std::move(theSleeper));
}

void fdfSleepMilliseconds(long theMilliseconds) {
  if (theMilliseconds < 0) theMilliseconds = 0;
  if (auto& aSleeper = flocal_sleeper()) {
    aSleeper(theMilliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(theMilliseconds));
}

double fdfSleepSeconds(double theSeconds) {
  // Truncates toward zero: 2.5 s becomes 2500 ms, and 0.0004 s becomes 0.
  fdfSleepMilliseconds(static_cast<long>(theSeconds * 1000.0));
  return theSeconds;
}
