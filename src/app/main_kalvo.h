// The process entry of pellimor: builds the command table and hands the
// single argument to the command runner.
#pragma once

int pellimor_main(int argc, char** argv);
