// The handler of failed memory requests on a thread whose raises are held
// back: the request fails with a std::bad_alloc (the only exception a
// new-handler may throw), the failure is held back like a raise, and the
// handler stays installed for the requests that follow.
#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>

#include "allocation/failing_requests.h"
#include "runtime/orv_errors.h"

using failingrequests::FailingThread;

namespace {

void* volatile gBlock = nullptr;  // keeps the requests below from being left out

// Marks of the command in the observed page.
constexpr int kCaughtAsBadAlloc = 1;
constexpr int kHeldBack = 2;

// The command: a request that fails with the thread's raises held back, then
// one that fails without.
int flocal_failTwice(const std::string&) {
  failingrequests::Observed& aSeen = failingrequests::observed();
  const std::optional<SDeferredRaise> aHeld = fdfRunDeferringRaises([&] {
    failingrequests::arm(FailingThread::kMain);
    try {
      gBlock = ::operator new(64);
      ::operator delete(gBlock);
    } catch (const std::bad_alloc&) {
      aSeen.marks.fetch_or(kCaughtAsBadAlloc);
      throw;
    }
  });
  if (aHeld) aSeen.marks.fetch_or(kHeldBack);
  failingrequests::arm(FailingThread::kMain);
  gBlock = ::operator new(64);
  ::operator delete(gBlock);
  return 0;
}

}  // namespace

TEST(MemoryDepletionHandler, HeldBackAsBadAllocAndStillReportsTheNextRequest) {
  const failingrequests::Observed& aSeen = failingrequests::freshObserved();
  const testsupport::OneCommandRun aRun("heldback_request", "fail#", &flocal_failTwice);
  const int aStatus = failingrequests::runInChild(aRun, "fail#");
  EXPECT_EQ(aSeen.failed.load(), 2);
  EXPECT_EQ(aSeen.marks.load(), kCaughtAsBadAlloc | kHeldBack);
  // The second request, on the main thread with nothing held back, is
  // reported by the handler.
  failingrequests::expectMemoryReport(aRun, aStatus);
}
