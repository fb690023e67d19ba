#include "app/main_kalvo.h"

int main(int argc, char** argv) { return pellimor_main(argc, argv); }
