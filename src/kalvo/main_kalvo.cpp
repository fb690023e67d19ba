// The modelling commands are not part of this build yet: each one ends the
// run with a clear error instead of pretending to have done its work.
#include "kalvo/main_kalvo.h"

#include "runtime/orv_errors.h"

namespace {
[[noreturn]] void flocal_not_available(const char* theFunction) {
  BelquinCore::call_exit_program_str(120000, "main_kalvo.cpp", theFunction, __LINE__,
                                     "command not available in this build");
}
}  // namespace

int NORV_KALVO::main_kalvo_analitical(const std::string&) {
  flocal_not_available("NORV_KALVO::main_kalvo_analitical");
}

int NORV_KALVO::main_kalvo_phenomenological(const std::string&) {
  flocal_not_available("NORV_KALVO::main_kalvo_phenomenological");
}
