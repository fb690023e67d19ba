/*
 * Replaces the global allocation and deallocation operators of the test binary so that one chosen
 * request fails on a chosen thread. It then runs one command in a forked child and checks the
 * memory-failure report the child leaves behind. The shared state lives in an anonymous shared
 * mapping, so the child's counters reach the parent. The order of use is freshObserved, arm,
 * runInChild, then expectMemoryReport on the returned status. The allocation loop calls the
 * installed new-handler just as the standard loop does.
 */
#include "allocation/failing_requests.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "app/pellimor_main.h"
#include "runtime/orv_clock.h"
#include "support/test_installation.h"

namespace failingrequests {
namespace {

// Points into the shared mapping. It is null until freshObserved, and while it is null no request
// fails.
Observed* gObserved = nullptr;

// On Linux the thread id equals the process id only on the main thread.
bool flocal_onMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

// True once, for the armed request.
bool flocal_failsNow() {
  if (gObserved == nullptr) return false;
  const int aArmed = gObserved->armed.load();
  if (aArmed == 0) return false;
  const bool aMain = flocal_onMainThread();
  // The armed value chooses the thread: kMain fails a main-thread request, kMainInLoop a
  // main-thread request inside a parallel region, and any other nonzero value a request from
  // another thread.
  bool aChosen = !aMain;
  if (aArmed == static_cast<int>(FailingThread::kMain)) aChosen = aMain;
  if (aArmed == static_cast<int>(FailingThread::kMainInLoop)) aChosen = aMain && omp_in_parallel();
  int aExpected = aArmed;
  // The exchange back to 0 lets just one thread win when several allocate at once; the others
  // allocate normally.
  if (!aChosen || !gObserved->armed.compare_exchange_strong(aExpected, 0)) return false;
  gObserved->failed.fetch_add(1);
  return true;
}

void flocal_recordExit() {
  gObserved->exits.fetch_add(1);
  // exitsAfterWork counts only exits made on the main thread outside a parallel region.
  if (flocal_onMainThread() && !omp_in_parallel()) gObserved->exitsAfterWork.fetch_add(1);
}

// The allocation loop of the standard allocation functions.
void* allocate(std::size_t theSize, std::size_t theAlignment) {
  // A zero-size request still gets a distinct block.
  if (theSize == 0) theSize = 1;
  for (;;) {
    void* aBlock = nullptr;
    if (!flocal_failsNow()) {
      aBlock = theAlignment == 0
                   ? std::malloc(theSize)
                   : std::aligned_alloc(theAlignment, (theSize + theAlignment - 1) / theAlignment * theAlignment);
    }
    if (aBlock != nullptr) return aBlock;
    // With no handler the request ends in bad_alloc; otherwise the handler runs and the request is
    // tried again. The run-time's handler either throws or does not return.
    const std::new_handler aHandler = std::get_new_handler();
    if (aHandler == nullptr) throw std::bad_alloc();
    aHandler();
  }
}

void* allocateNoThrow(std::size_t theSize, std::size_t theAlignment) noexcept {
  try {
    return allocate(theSize, theAlignment);
  } catch (...) {
    return nullptr;
  }
}

// The lines of the file thePath, at least theCount of them (empty ones added).
std::vector<std::string> flocal_fileLines(const std::string& thePath, std::size_t theCount) {
  std::vector<std::string> aLines = testsupport::lines(testsupport::readFile(thePath));
  // Padding keeps indexes up to theCount-1 valid even for a missing or short file.
  if (aLines.size() < theCount) aLines.resize(theCount);
  return aLines;
}

int flocal_occurrences(const std::string& theText, const std::string& theNeedle) {
  int aCount = 0;
  // Searching again from one character further on also counts overlapping matches.
  for (std::size_t p = theText.find(theNeedle); p != std::string::npos; p = theText.find(theNeedle, p + 1)) ++aCount;
  return aCount;
}

}  // namespace

Observed& freshObserved() {
  if (gObserved == nullptr) {
    void* aPage = ::mmap(nullptr, sizeof(Observed), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (aPage == MAP_FAILED) std::abort();
    gObserved = static_cast<Observed*>(aPage);
  }
  // Placement new builds a fresh Observed on the same page before each use.
  return *new (gObserved) Observed;
}

Observed& observed() { return *gObserved; }

void arm(FailingThread theThread) { gObserved->armed = static_cast<int>(theThread); }

int runInChild(const testsupport::OneCommandRun& theRun, const std::string& theKey) {
  const pid_t aChild = ::fork();
  if (aChild == 0) {
    ::alarm(60);
    // A no-op sleeper makes waits taken through the clock return at once.
    NORV_CLOCK::setSleeper([](long) {});
    std::atexit(&flocal_recordExit);
    pellimor_run(theRun.table, theKey + theRun.params);
    std::exit(0);
  }
  int aStatus = 0;
  // Returns -2 when fork or waitpid fails, -1 when the child did not exit normally, and otherwise
  // its exit status.
  if (aChild < 0 || ::waitpid(aChild, &aStatus, 0) != aChild) return -2;
  return WIFEXITED(aStatus) ? WEXITSTATUS(aStatus) : -1;
}

void expectMemoryReport(const testsupport::OneCommandRun& theRun, int theStatus) {
  // Only the low 8 bits of the status reach the parent, so 30000 arrives as 48.
  EXPECT_EQ(theStatus, 30000 & 0xff);
  const std::vector<std::string> aError = flocal_fileLines(theRun.inst.workingFile() + "_error", 3);
  // The error file holds "-1", then a line with [EC : 30000], then "0,0", built from the size 0
  // that the new-handler passes.
  EXPECT_EQ(aError[0], "-1");
  EXPECT_NE(aError[1].find("[EC : 30000]"), std::string::npos) << aError[1];
  EXPECT_EQ(aError[2], "0,0");
  const std::vector<std::string> aWorking = flocal_fileLines(theRun.inst.workingFile(), 3);
  EXPECT_EQ(aWorking[0], "-1");
  EXPECT_NE(aWorking[2].find("[EC : 30000]"), std::string::npos) << aWorking[2];
  const std::string aLog = testsupport::readFile(theRun.inst.workDir() + "/Process.log");
  // The log must hold exactly one report, and it must be the 30000 one.
  EXPECT_EQ(flocal_occurrences(aLog, "[!] [EC:"), 1) << aLog;
  EXPECT_EQ(flocal_occurrences(aLog, "[!] [EC: 30000]"), 1) << aLog;
}

}  // namespace failingrequests

using failingrequests::allocate;
using failingrequests::allocateNoThrow;

void* operator new(std::size_t n) { return allocate(n, 0); }
void* operator new[](std::size_t n) { return allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocateNoThrow(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocateNoThrow(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateNoThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateNoThrow(n, static_cast<std::size_t>(a));
}
// Every block comes from malloc or aligned_alloc, so each delete form releases it with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
