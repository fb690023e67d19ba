// Stand-in for the suite's closed core runtime, compute engine and algorithm
// library.
//
// The real libraries are not available on this platform. This layer gives
// the program exactly the calls and results it relies on: one host platform
// (id 0) with one device (id 0), named after this machine's processor; any
// other platform id gives the name "NO PLATFORMS", any other device id
// "NO DEVICES". The engine configuration loads when the parameter file is a
// regular file that can be read (nothing else is opened). Nothing is
// computed on a device: the modelling runs on the host.
//
// Tests can install hooks through which every start and release can be made
// to fail and the calls are recorded in order. The program never installs
// any: in a normal run nothing is recorded and nothing fails on purpose.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace PlatformStandIn {

// Failures to inject; all false by default.
struct Faults {
  bool orvantaInit = false;
  bool orvantaFree = false;
  bool engineInit = false;
  bool engineFree = false;
  bool algoInit = false;
  bool algoFree = false;
  bool configLoad = false;
  bool nullNames = false;  // the configuration returns no platform or device name
};

// Test-only hooks: the failures to inject and the calls made so far, in
// order ("Orvanta::init", "KreQueue::~KreQueue", ...).
struct TestHooks {
  Faults faults;
  std::vector<std::string> calls;
};

// Installs theHooks (the caller keeps them alive); nullptr removes them.
void setTestHooks(TestHooks* theHooks);
// The processor's name, as the host platform and device report it.
std::string hostProcessorName();

}  // namespace PlatformStandIn

// A sink that receives whole text lines (the program's trace stream).
using OrvLogSink = std::function<void(const std::string& theLine)>;
