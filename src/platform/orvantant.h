// Core runtime (stand-in; see platform_standin.h).
#pragma once

#include "platform/platform_standin.h"

class Orvanta {
 public:
  static bool init();
  static bool free();
};

// Only logToSecondaryFile has an effect: it sets the sink that receives the runtime's start
// message.
class OrvLog {
 public:
  static void logToTerminal(bool theOn);
  static void logToFile(bool theOn);
  static void logToSecondaryFile(OrvLogSink theSink);
};
