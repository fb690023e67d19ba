// Algorithm library (stand-in; see platform_standin.h).
#pragma once

#include "platform/tyrnengine.h"

class TyrnAlgo {
 public:
  static bool init(KreQueue* theQueue);
  static bool free();
};
