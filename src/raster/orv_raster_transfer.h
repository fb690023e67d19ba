// Byte-order helpers of the raster files.
#pragma once

#include <cstddef>

// True on a big-endian machine.
constexpr bool fdfIsBigEndianMachine() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return true;
#else
  return false;
#endif
}

// Reverses the bytes of every component of theComponentSize bytes (2, 4 or
// 8; any other size leaves the data alone) in theData[0 .. theSize).
void fdfSwapComponents(unsigned char* theData, size_t theSize, int theComponentSize);
