// The allocation functions of the programs in this folder: the global
// operator new and delete are replaced by ones that can make one chosen
// memory request fail, as an exhausted heap does (the new-handler is called,
// as the standard allocation functions call it, and without one the request
// throws std::bad_alloc). A command of the test is run through the program's
// entry in a child process, so that the exit status, the error file, the
// working file and the process log of the run can be read.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "support/one_command_run.h"

namespace failingrequests {

// The request that fails: the next one made after arming by the main thread,
// by the main thread inside a parallel region, or by any other thread (an
// OpenMP worker).
enum class FailingThread { kMain = 1, kMainInLoop = 2, kWorker = 3 };

// What a child leaves for the test (in a page shared with it).
struct Observed {
  std::atomic<int> armed{0};           // 0, or the FailingThread whose next request fails
  std::atomic<int> failed{0};          // requests made to fail
  std::atomic<int> exits{0};           // exits of the process
  std::atomic<int> exitsAfterWork{0};  // of them, on the main thread outside any parallel region
  std::atomic<int> marks{0};           // what the test's command counts
};

// The shared page, cleared: the next child starts from it.
Observed& freshObserved();
// The page of the last freshObserved (the child's view of it as well).
Observed& observed();

// Makes the next request of theThread fail (once).
void arm(FailingThread theThread);

// Runs the command of theRun (key theKey) through the program's entry in a
// child process; its exit status, -1 when a signal ended it, or -2 when no
// child could be run. The child's sleeps are skipped and an alarm ends it
// should it hang.
int runInChild(const testsupport::OneCommandRun& theRun, const std::string& theKey);

// Test failures unless the run of theRun, which ended with theStatus, ended
// as a failed memory request ends it: exit status the low byte of 30000, the
// error file and the working file with -1, [EC : 30000] and the message
// "0,0" (the request's size is unknown to a new-handler), and one error in
// the process log.
void expectMemoryReport(const testsupport::OneCommandRun& theRun, int theStatus);

}  // namespace failingrequests
