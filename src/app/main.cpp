/*
 * Passes argc and argv unchanged to pellimor_main and returns its result as the process exit
 * status.
 */
#include "app/pellimor_main.h"

int main(int argc, char** argv) { return pellimor_main(argc, argv); }
