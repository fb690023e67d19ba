/*
 * Formats doubles with std::to_chars, which ignores the locale. forv_roundTripText first tries six
 * fixed decimals and falls back to the shortest general text when those decimals lose the value.
 */
#include "raster/orv_number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

std::string flocal_toChars(double theValue, std::chars_format theFormat, int thePrecision, bool theShortest) {
  char aBuffer[512];
  const std::to_chars_result aResult =
      theShortest ? std::to_chars(aBuffer, aBuffer + sizeof aBuffer, theValue, theFormat)
                  : std::to_chars(aBuffer, aBuffer + sizeof aBuffer, theValue, theFormat, thePrecision);
  // A result longer than the 512-byte buffer allows returns "nan".
  if (aResult.ec != std::errc()) return "nan";
  return std::string(aBuffer, aResult.ptr);
}

}  // namespace

std::string forv_fixedText(double theValue, int theDecimals) {
  return flocal_toChars(theValue, std::chars_format::fixed, theDecimals, false);
}

std::string forv_generalText(double theValue, int thePrecision) {
  return flocal_toChars(theValue, std::chars_format::general, thePrecision < 1 ? 1 : thePrecision, false);
}

std::string forv_roundTripText(double theValue) {
  std::string aText = forv_fixedText(theValue, 6);
  if (!std::isfinite(theValue)) return aText;
  double aBack = 0.0;
  // Example: 1e-7 gives "0.000000", which reads back as 0, so the shortest text "1e-07" is
  // returned instead.
  std::from_chars(aText.data(), aText.data() + aText.size(), aBack);
  if (aBack == theValue) return aText;
  return flocal_toChars(theValue, std::chars_format::general, 0, true);
}
