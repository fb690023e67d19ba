/*
 * A stub entry point: it returns -1 when no argument is given and 1 otherwise.
 */
#include "app/main_kalvo.h"

int pellimor_main(int argc, char** argv) {
  (void)argv;
  if (argc < 2) return -1;
  return 1;
}
