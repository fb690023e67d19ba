// Numbers as text for the header files, always with a '.' decimal point and
// without any locale: the global C and C++ locales of the process never
// change what a header says.
#pragma once

#include <string>

// printf "%.<decimals>f" (six decimals: "%f").
std::string forv_fixedText(double theValue, int theDecimals = 6);
// printf "%.<precision>g", the general format of an output stream with that
// precision.
std::string forv_generalText(double theValue, int thePrecision);
// The "%f" text when it reads back as the same double, otherwise the
// shortest text that does ("1e-07", "3.14159265358979").
std::string forv_roundTripText(double theValue);
