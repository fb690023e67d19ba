/*
 * Answers the core runtime, compute engine and algorithm library calls on the host from one
 * process-wide state: the engine's started flag, the installed test hooks and the two log sinks.
 * Each start and release first records its name in the hooks' call list, then fails when the hooks
 * ask for that fault. A queue can be created only between a successful TyrnEngine::init and
 * TyrnEngine::free.
 */
#include "platform/platform_standin.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <utility>

#include "platform/orvantant.h"
#include "platform/platform_files.h"
#include "platform/tyrnalgo.h"
#include "platform/tyrnengine.h"

namespace {

struct CStandInState {
  bool mEngineUp = false;  // a queue can only be created on a started engine
  PlatformStandIn::TestHooks* mHooks = nullptr;
  OrvLogSink mRuntimeSink;
  OrvLogSink mEngineSink;
};

// A function-local static is built on its first call, so every call in the process shares one
// state without depending on the order in which static objects are built.
CStandInState& flocal_state() {
  static CStandInState aState;
  return aState;
}

void flocal_say(const OrvLogSink& theSink, const std::string& theLine) {
  if (theSink) theSink(theLine);
}

// Nothing is recorded while no hooks are installed.
void flocal_record(const char* theCall) {
  if (flocal_state().mHooks != nullptr) flocal_state().mHooks->calls.emplace_back(theCall);
}

// True when a test asked for the failure theFault.
bool flocal_fails(bool PlatformStandIn::Faults::*theFault) {
  // theFault is a pointer to a member, so this one helper reads any of the Faults flags, for
  // example &PlatformStandIn::Faults::engineInit.
  return flocal_state().mHooks != nullptr && flocal_state().mHooks->faults.*theFault;
}

}  // namespace

void PlatformStandIn::setTestHooks(TestHooks* theHooks) { flocal_state().mHooks = theHooks; }

std::string PlatformStandIn::hostProcessorName() {
  std::ifstream aInfo("/proc/cpuinfo");
  std::string aLine;
  while (std::getline(aInfo, aLine)) {
    // Takes the text after the colon of the first line that starts with "model name", with its
    // leading blanks and tabs skipped; such a line with nothing after the colon is passed over.
    if (aLine.rfind("model name", 0) == 0) {
      const size_t aColon = aLine.find(':');
      if (aColon != std::string::npos) {
        size_t aStart = aLine.find_first_not_of(" \t", aColon + 1);
        if (aStart != std::string::npos) return aLine.substr(aStart);
      }
    }
  }
  // Reached when /proc/cpuinfo cannot be read or has no usable "model name" line.
  return "Host processor";
}

// Core runtime ---------------------------------------------------------------

bool Orvanta::init() {
  flocal_record("Orvanta::init");
  // An injected failure returns before the start message, so a failed start logs nothing.
  if (flocal_fails(&PlatformStandIn::Faults::orvantaInit)) return false;
  flocal_say(flocal_state().mRuntimeSink, "Orvanta core runtime: started on the host");
  return true;
}

bool Orvanta::free() {
  flocal_record("Orvanta::free");
  return !flocal_fails(&PlatformStandIn::Faults::orvantaFree);
}

void OrvLog::logToTerminal(bool) {}
void OrvLog::logToFile(bool) {}
void OrvLog::logToSecondaryFile(OrvLogSink theSink) { flocal_state().mRuntimeSink = std::move(theSink); }

// Compute engine -------------------------------------------------------------

void KreLog::logToTerminal(bool) {}
void KreLog::logToFile(bool) {}
void KreLog::logToSecondaryFile(OrvLogSink theSink) { flocal_state().mEngineSink = std::move(theSink); }

KreConfig::KreConfig() = default;
KreConfig::~KreConfig() = default;

bool KreConfig::loadFromGeneralParameters(const std::string& theParameterFile) {
  flocal_record("KreConfig::loadFromGeneralParameters");
  if (flocal_fails(&PlatformStandIn::Faults::configLoad)) return false;
  // Read as every outside file is: a FIFO or a directory is refused at once.
  const int aFd = fdfOpenPathWithoutWaiting(theParameterFile.c_str(), O_RDONLY, 0, true);
  // The descriptor only shows that the file can be opened; nothing is read from it.
  if (aFd < 0) return false;
  ::close(aFd);
  return true;
}

const char* KreConfig::getPlatformName() const {
  if (flocal_fails(&PlatformStandIn::Faults::nullNames)) return nullptr;
  // The name is rebuilt into a mutable member on every call, so the pointer returned stays valid
  // only until the next call on this configuration or its destruction.
  mPlatformName = mPlatformId == 0 ? "Host: " + PlatformStandIn::hostProcessorName() : "NO PLATFORMS";
  return mPlatformName.c_str();
}

const char* KreConfig::getDeviceName() const {
  if (flocal_fails(&PlatformStandIn::Faults::nullNames)) return nullptr;
  mDeviceName = (mPlatformId == 0 && mDeviceId == 0) ? PlatformStandIn::hostProcessorName() : "NO DEVICES";
  return mDeviceName.c_str();
}

KreObject::~KreObject() = default;

KreQueue::KreQueue() { flocal_record("KreQueue::KreQueue"); }
KreQueue::~KreQueue() { flocal_record("KreQueue::~KreQueue"); }
bool KreQueue::create(KreDevice*) {
  flocal_record("KreQueue::create");
  return flocal_state().mEngineUp;
}

bool TyrnEngine::init(const KreConfig&, bool) {
  flocal_record("TyrnEngine::init");
  if (flocal_fails(&PlatformStandIn::Faults::engineInit)) return false;
  flocal_state().mEngineUp = true;
  flocal_say(flocal_state().mEngineSink, "Tyrnengine: started on " + PlatformStandIn::hostProcessorName());
  return true;
}

bool TyrnEngine::free() {
  flocal_record("TyrnEngine::free");
  // The engine counts as stopped even when an injected fault makes this return false, so later
  // queue creation fails either way.
  flocal_state().mEngineUp = false;
  return !flocal_fails(&PlatformStandIn::Faults::engineFree);
}

// Algorithm library ----------------------------------------------------------

bool TyrnAlgo::init(KreQueue* theQueue) {
  flocal_record("TyrnAlgo::init");
  // A null queue fails in the same way as an injected fault.
  if (flocal_fails(&PlatformStandIn::Faults::algoInit) || theQueue == nullptr) return false;
  return true;
}

bool TyrnAlgo::free() {
  flocal_record("TyrnAlgo::free");
  return !flocal_fails(&PlatformStandIn::Faults::algoFree);
}
