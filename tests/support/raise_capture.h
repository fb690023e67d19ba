// Catching the raise in tests: before start-up the raise throws its error
// record, so a test runs the call and looks at the code and message.
#pragma once

#include <functional>
#include <string>

#include "runtime/orv_errors.h"

namespace testsupport {

struct Raised {
  int code = 0;  // 0: nothing raised
  std::string message;
};

// Runs theCall; the code and message of the error it raised (code 0: none).
inline Raised raisedBy(const std::function<void()>& theCall) {
  Raised aResult;
  try {
    theCall();
  } catch (const CErrorExceptionManager& aError) {
    aResult.code = aError.getCode();
    aResult.message = aError.getErrorParameter();
  }
  return aResult;
}

}  // namespace testsupport
