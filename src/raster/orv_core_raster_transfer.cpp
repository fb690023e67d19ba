// Typed transfer of raster lines as floats: read_real and write_real.
//
// The cell-type, scaling and byte-order decisions are taken once per line;
// each conversion is one pass over the pixels. A FLOAT line is read straight
// into the caller's floats and fixed up there.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "raster/orv_core_raster_file.h"
#include "raster/orv_raster_codes.h"
#include "raster/orv_raster_transfer.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "raster/orv_no_data.h"

// The per-pixel kernels below are simple loops the compiler vectorises when
// asked to; the rest of the program is built at the default level.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#pragma GCC optimize("tree-vectorize", "no-trapping-math")
#endif

namespace {

template <class T>
inline T flocal_load(const unsigned char* thePtr) {
  T aValue;
  std::memcpy(&aValue, thePtr, sizeof(T));
  return aValue;
}

template <class T>
inline void flocal_store(unsigned char* thePtr, T theValue) {
  std::memcpy(thePtr, &theValue, sizeof(T));
}

// The integer a value is stored as: truncated toward zero and saturated to
// the type's range; NaN (only possible for a NaN null value) is 0.
template <class T>
inline T flocal_saturate(double theValue) {
  if (std::isnan(theValue)) return T(0);
  constexpr double aMin = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double aMax = static_cast<double>(std::numeric_limits<T>::max());
  if (theValue <= aMin) return std::numeric_limits<T>::min();
  if (theValue >= aMax) return std::numeric_limits<T>::max();
  return static_cast<T>(theValue);
}

inline bool flocal_isFinite(float theValue) {
  uint32_t aBits;
  std::memcpy(&aBits, &theValue, sizeof aBits);
  return (aBits & 0x7f800000u) != 0x7f800000u;
}

// The null test of one cell type: the null value as that type stores it.
struct SNullTest {
  bool mNaN = false;   // the null value is NaN
  double mRef = 0.0;   // the stored null value, widened to double
  bool mNever = false; // no value of the type can be null (integer type, NaN null)
  inline bool isNull(double theValue) const {
    if (mNaN) return std::isnan(theValue);
    if (mNever) return false;
    return theValue >= mRef - CORV_NO_DATA_TOLERANCE && theValue <= mRef + CORV_NO_DATA_TOLERANCE;
  }
};

// The null value as component type T stores it (integers: truncated).
template <class T>
SNullTest flocal_nullTest(double theNull) {
  SNullTest aTest;
  if constexpr (std::is_floating_point_v<T>) {
    aTest.mNaN = std::isnan(theNull);
    aTest.mRef = static_cast<double>(static_cast<T>(theNull));
  } else {
    // A null value the type cannot hold (NaN, out of range) matches no cell:
    // the saturated value it is written as is also a genuine value.
    aTest.mNever = std::isnan(theNull) || theNull <= static_cast<double>(std::numeric_limits<T>::min()) - 1.0 ||
                   theNull >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    aTest.mRef = static_cast<double>(flocal_saturate<T>(theNull));
  }
  return aTest;
}

struct SReadContext {
  float mNullOut = 0.0f;    // the null value handed out
  double mNull = 0.0;       // the file's null value
  double mReal = 1.0;       // scale factors
  double mImaginary = 1.0;
  bool mScaling = false;
  bool mAmplitude = false;
};

// BYTE, UNSIGNED_BYTE, SHORT, UNSIGNED_SHORT, INT, UNSIGNED_INT.
template <class T, bool Clamp255>
void flocal_readInteger(const unsigned char* theIn, int theCount, float* theOut, const SReadContext& theCtx) {
  if (!theCtx.mScaling) {
    for (int k = 0; k < theCount; ++k) theOut[k] = static_cast<float>(flocal_load<T>(theIn + k * sizeof(T)));
    return;
  }
  // The null window as bounds (an empty window when no cell can be null),
  // so that the loop has no branch.
  const SNullTest aNull = flocal_nullTest<T>(theCtx.mNull);
  const double aLow = aNull.mNever ? std::numeric_limits<double>::infinity() : aNull.mRef - CORV_NO_DATA_TOLERANCE;
  const double aHigh = aNull.mNever ? -std::numeric_limits<double>::infinity() : aNull.mRef + CORV_NO_DATA_TOLERANCE;
  const double aFactor = theCtx.mReal;
  const float aNullOut = theCtx.mNullOut;
  for (int k = 0; k < theCount; ++k) {
    const double aValue = static_cast<double>(flocal_load<T>(theIn + k * sizeof(T)));
    double aScaled = aValue * aFactor;
    if constexpr (Clamp255) {
      aScaled = aScaled < 0.0 ? 0.0 : aScaled;
      aScaled = aScaled > 255.0 ? 255.0 : aScaled;
    }
    const bool aIsNull = (aValue >= aLow) & (aValue <= aHigh);
    theOut[k] = aIsNull ? aNullOut : static_cast<float>(aScaled);
  }
}

// A float from its bits, the bytes reversed first for a swapped file.
template <bool Swap>
inline float flocal_floatOf(uint32_t theBits) {
  if constexpr (Swap) theBits = __builtin_bswap32(theBits);
  float aValue;
  std::memcpy(&aValue, &theBits, sizeof aValue);
  return aValue;
}

// FLOAT, in place: the line was read straight into the output, in file byte
// order; the swap (when needed) is part of the same pass.
template <bool Swap>
void flocal_readFloatInPlace(float* theIo, int theCount, const SReadContext& theCtx) {
  const float aNullOut = theCtx.mNullOut;
  if (!theCtx.mScaling) {
    for (int k = 0; k < theCount; ++k) {
      uint32_t aBits;
      std::memcpy(&aBits, theIo + k, sizeof aBits);
      const float aValue = flocal_floatOf<Swap>(aBits);
      theIo[k] = flocal_isFinite(aValue) ? aValue : aNullOut;
    }
    return;
  }
  const SNullTest aNull = flocal_nullTest<float>(theCtx.mNull);
  for (int k = 0; k < theCount; ++k) {
    uint32_t aBits;
    std::memcpy(&aBits, theIo + k, sizeof aBits);
    const float aValue = flocal_floatOf<Swap>(aBits);
    if (!flocal_isFinite(aValue) || aNull.isNull(aValue)) {
      theIo[k] = aNullOut;
    } else {
      theIo[k] = static_cast<float>(static_cast<double>(aValue) * theCtx.mReal);
    }
  }
}

void flocal_readDouble(const unsigned char* theIn, int theCount, float* theOut, const SReadContext& theCtx) {
  const SNullTest aNull = flocal_nullTest<double>(theCtx.mNull);
  for (int k = 0; k < theCount; ++k) {
    const double aValue = flocal_load<double>(theIn + k * sizeof(double));
    if (!std::isfinite(aValue)) {
      theOut[k] = theCtx.mNullOut;
    } else if (!theCtx.mScaling) {
      theOut[k] = static_cast<float>(aValue);
    } else {
      theOut[k] = aNull.isNull(aValue) ? theCtx.mNullOut : static_cast<float>(aValue * theCtx.mReal);
    }
  }
}

// Complex cells of component type T: power, or amplitude.
template <class T>
void flocal_readComplex(const unsigned char* theIn, int theCount, float* theOut, const SReadContext& theCtx) {
  const SNullTest aNull = flocal_nullTest<T>(theCtx.mNull);
  for (int k = 0; k < theCount; ++k) {
    double aRe = static_cast<double>(flocal_load<T>(theIn + (2 * k) * sizeof(T)));
    double aIm = static_cast<double>(flocal_load<T>(theIn + (2 * k + 1) * sizeof(T)));
    if constexpr (std::is_floating_point_v<T>) {
      // The null value as the component type holds it, so that the null
      // test below recognises it.
      if (!std::isfinite(aRe)) aRe = aNull.mRef;
      if (!std::isfinite(aIm)) aIm = aNull.mRef;
    }
    if (aNull.isNull(aRe) && aNull.isNull(aIm)) {
      theOut[k] = theCtx.mNullOut;
      continue;
    }
    if (theCtx.mScaling) {
      aRe *= theCtx.mReal;
      aIm *= theCtx.mImaginary;
    }
    const double aPower = aRe * aRe + aIm * aIm;
    theOut[k] = static_cast<float>(theCtx.mAmplitude ? std::sqrt(aPower) : aPower);
  }
}

void flocal_readBits(const unsigned char* theIn, int theFirst, int theCount, float* theOut) {
  for (int k = 0; k < theCount; ++k) {
    const int aPixel = theFirst + k;
    theOut[k] = (theIn[aPixel / 8] >> (7 - aPixel % 8)) & 1 ? 1.0f : 0.0f;
  }
}

// ---- write

// Integer cells; a value that is not finite, or is the null value, is
// stored as the null value in the cell type.
template <class T, int Stride>
void flocal_writeInteger(const float* theIn, int theCount, unsigned char* theOut, double theNull) {
  const T aNullCell = flocal_saturate<T>(theNull);
  const float aNullF = static_cast<float>(theNull);
  // The bounds of types up to 16 bits are floats exactly, so the float input
  // is clamped in float; 32-bit bounds need double.
  using TMath = std::conditional_t<(sizeof(T) <= 2), float, double>;
  constexpr TMath aMin = static_cast<TMath>(std::numeric_limits<T>::min());
  constexpr TMath aMax = static_cast<TMath>(std::numeric_limits<T>::max());
  for (int i = 0; i < theCount; ++i) {
    // Saturation without branches: a null case is first made 0, so that no
    // value outside the type's range is ever converted.
    const float aValue = theIn[i];
    const bool aNullCase = !flocal_isFinite(aValue) | (aValue == aNullF);
    TMath aClamped = aNullCase ? TMath(0) : static_cast<TMath>(aValue);
    aClamped = aClamped < aMin ? aMin : aClamped;
    aClamped = aClamped > aMax ? aMax : aClamped;
    const T aCell = aNullCase ? aNullCell : static_cast<T>(aClamped);
    flocal_store<T>(theOut + static_cast<size_t>(i) * Stride * sizeof(T), aCell);
  }
}

// FLOAT and FLOAT_COMPLEX cells; with Swap the bytes are stored reversed in
// the same pass.
template <int Stride, bool Swap = false>
void flocal_writeFloat(const float* theIn, int theCount, unsigned char* theOut, double theNull) {
  const float aNullF = static_cast<float>(theNull);
  for (int i = 0; i < theCount; ++i) {
    const float aValue = flocal_isFinite(theIn[i]) ? theIn[i] : aNullF;
    uint32_t aBits;
    std::memcpy(&aBits, &aValue, sizeof aBits);
    if constexpr (Swap) aBits = __builtin_bswap32(aBits);
    flocal_store<uint32_t>(theOut + static_cast<size_t>(i) * Stride * sizeof(float), aBits);
  }
}

// DOUBLE cells keep the double null value: a value that is not finite, or
// is the null value rounded to float, is stored as the null value itself.
template <int Stride>
void flocal_writeDouble(const float* theIn, int theCount, unsigned char* theOut, double theNull) {
  const float aNullF = static_cast<float>(theNull);
  for (int i = 0; i < theCount; ++i) {
    const float aValue = theIn[i];
    const double aCell = (!flocal_isFinite(aValue) || aValue == aNullF) ? theNull : static_cast<double>(aValue);
    flocal_store<double>(theOut + static_cast<size_t>(i) * Stride * sizeof(double), aCell);
  }
}

void flocal_writeBits(const float* theIn, int theCount, unsigned char* theOut) {
  std::memset(theOut, 0, static_cast<size_t>((theCount + 7) / 8));
  for (int i = 0; i < theCount; ++i) {
    const float aValue = theIn[i];
    if (aValue != 0.0f || std::isnan(aValue)) theOut[i / 8] |= static_cast<unsigned char>(0x80u >> (i % 8));
  }
}

template <class T>
inline T flocal_bswap(T theValue) {
  if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(theValue));
  if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(theValue));
  if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(theValue));
  return theValue;
}

template <class T>
void flocal_swapAll(unsigned char* theData, size_t theCount) {
  for (size_t i = 0; i < theCount; ++i) {
    T aValue;
    std::memcpy(&aValue, theData + i * sizeof(T), sizeof(T));
    aValue = flocal_bswap(aValue);
    std::memcpy(theData + i * sizeof(T), &aValue, sizeof(T));
  }
}

}  // namespace

void fdfSwapComponents(unsigned char* theData, size_t theSize, int theComponentSize) {
  switch (theComponentSize) {
    case 2: flocal_swapAll<uint16_t>(theData, theSize / 2); break;
    case 4: flocal_swapAll<uint32_t>(theData, theSize / 4); break;
    case 8: flocal_swapAll<uint64_t>(theData, theSize / 8); break;
    default: break;
  }
}

bool CCoreRasterFile::read_real(float* theOutput, int theRowNbr, int theColStart, int theColEnd, bool theAmplitude) {
  static const char* const FUNC = "CCoreRasterFile::read_real";
  if (mRasterStatus == ORV_RASTER_CLOSED || mRasterStatus == ORV_RASTER_WRITE) {
    // The mode check of read (40005), before the geometry of a closed object is used.
    read(theRowNbr, theColStart, theColEnd, nullptr);
  }
  if (theColEnd < 0) theColEnd = mNrOfPixelsPerLine - 1;
  if (theColStart > theColEnd || theColStart < 0 || theColEnd >= mNrOfPixelsPerLine) {
    print_info(" ");
    fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("theColStart : %d", theColStart));
    fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("theColEnd : %d", theColEnd));
    fdfRaiseTraced(ORV_ERR_FILE_OPEN, FUNC, fdfFormat("mNrOfPixelsPerLine : %d", mNrOfPixelsPerLine), mFileName);
  }
  if (theRowNbr < 0 || theRowNbr >= mNrOfLinesPerImage) {
    print_info(" ");
    if (!mFileName.empty()) fdfTraceLine(ORV_TRACE_ACTIVE, "File name : " + mFileName);
    std::string aText = fdfFormat("[ORV_LOG][*] Act row : %d ;  Nr Of Lines : %d", theRowNbr, mNrOfLinesPerImage);
    if (!mFileName.empty()) aText += " ; File name : " + mFileName;
    fdfRaiseTraced(ORV_ERR_FILE_OPEN, FUNC, aText, mFileName);
  }
  const int aCount = theColEnd - theColStart + 1;

  SReadContext aCtx;
  aCtx.mNull = mDummyVal;
  aCtx.mNullOut = static_cast<float>(mDummyVal);
  aCtx.mReal = mRealScaleFactor;
  aCtx.mImaginary = mImaginaryScaleFactor;
  aCtx.mScaling = mScaleFactor;
  aCtx.mAmplitude = theAmplitude;

  if (mCellType == ORV_CELL_FLOAT) {
    // Straight into the caller's floats, fixed up (and swapped) in place.
    readFileOrder(theRowNbr, theColStart, theColEnd, theOutput);
    if (mSwap) {
      flocal_readFloatInPlace<true>(theOutput, aCount, aCtx);
    } else {
      flocal_readFloatInPlace<false>(theOutput, aCount, aCtx);
    }
    return true;
  }
  if (fdfCellTypeInfo(mCellType) == nullptr) {
    fdfRaiseTraced(ORV_ERR_RASTER_READ, FUNC, fdfFormat("Cell Type Unknow mCellType = %d", mCellType), mFileName);
  }
  unsigned char* aLine = lineBuffer();
  read(theRowNbr, theColStart, theColEnd, aLine);
  switch (mCellType) {
    case ORV_CELL_BYTE: flocal_readInteger<int8_t, false>(aLine, aCount, theOutput, aCtx); break;
    case ORV_CELL_UNSIGNED_BYTE: flocal_readInteger<uint8_t, true>(aLine, aCount, theOutput, aCtx); break;
    case ORV_CELL_SHORT: flocal_readInteger<int16_t, false>(aLine, aCount, theOutput, aCtx); break;
    case ORV_CELL_UNSIGNED_SHORT: flocal_readInteger<uint16_t, false>(aLine, aCount, theOutput, aCtx); break;
    case ORV_CELL_INT: flocal_readInteger<int32_t, false>(aLine, aCount, theOutput, aCtx); break;
    case ORV_CELL_UNSIGNED_INT: flocal_readInteger<uint32_t, false>(aLine, aCount, theOutput, aCtx); break;
    case ORV_CELL_DOUBLE: flocal_readDouble(aLine, aCount, theOutput, aCtx); break;
    case ORV_CELL_BYTE_COMPLEX: flocal_readComplex<int8_t>(aLine, aCount, theOutput, aCtx); break;
    case ORV_CELL_UBYTE_COMPLEX: flocal_readComplex<uint8_t>(aLine, aCount, theOutput, aCtx); break;
    case ORV_CELL_SHORT_COMPLEX: flocal_readComplex<int16_t>(aLine, aCount, theOutput, aCtx); break;
    case ORV_CELL_UNSIGNED_SHORT_COMPLEX: flocal_readComplex<uint16_t>(aLine, aCount, theOutput, aCtx); break;
    case ORV_CELL_FLOAT_COMPLEX: flocal_readComplex<float>(aLine, aCount, theOutput, aCtx); break;
    case ORV_CELL_DOUBLE_COMPLEX: flocal_readComplex<double>(aLine, aCount, theOutput, aCtx); break;
    case ORV_CELL_BIT: flocal_readBits(aLine, theColStart, aCount, theOutput); break;
    default: break;
  }
  return true;
}

void CCoreRasterFile::convertLine(const float* theInput, unsigned char* theOutput) const {
  const int n = mNrOfPixelsPerLine;
  const double aNull = mDummyVal;
  switch (mCellType) {
    case ORV_CELL_BYTE: flocal_writeInteger<int8_t, 1>(theInput, n, theOutput, aNull); break;
    case ORV_CELL_UNSIGNED_BYTE: flocal_writeInteger<uint8_t, 1>(theInput, n, theOutput, aNull); break;
    case ORV_CELL_SHORT: flocal_writeInteger<int16_t, 1>(theInput, n, theOutput, aNull); break;
    case ORV_CELL_UNSIGNED_SHORT: flocal_writeInteger<uint16_t, 1>(theInput, n, theOutput, aNull); break;
    case ORV_CELL_INT: flocal_writeInteger<int32_t, 1>(theInput, n, theOutput, aNull); break;
    case ORV_CELL_UNSIGNED_INT: flocal_writeInteger<uint32_t, 1>(theInput, n, theOutput, aNull); break;
    case ORV_CELL_FLOAT: flocal_writeFloat<1>(theInput, n, theOutput, aNull); break;
    case ORV_CELL_DOUBLE: flocal_writeDouble<1>(theInput, n, theOutput, aNull); break;
    case ORV_CELL_SHORT_COMPLEX:
      std::memset(theOutput, 0, static_cast<size_t>(n) * 4);
      flocal_writeInteger<int16_t, 2>(theInput, n, theOutput, aNull);
      break;
    case ORV_CELL_UNSIGNED_SHORT_COMPLEX:
      std::memset(theOutput, 0, static_cast<size_t>(n) * 4);
      flocal_writeInteger<uint16_t, 2>(theInput, n, theOutput, aNull);
      break;
    case ORV_CELL_FLOAT_COMPLEX:
      std::memset(theOutput, 0, static_cast<size_t>(n) * 8);
      flocal_writeFloat<2>(theInput, n, theOutput, aNull);
      break;
    case ORV_CELL_DOUBLE_COMPLEX:
      std::memset(theOutput, 0, static_cast<size_t>(n) * 16);
      flocal_writeDouble<2>(theInput, n, theOutput, aNull);
      break;
    case ORV_CELL_BIT: flocal_writeBits(theInput, n, theOutput); break;
    default: break;
  }
}

bool CCoreRasterFile::write_real(const float* theInput, int theRowNbr) {
  static const char* const FUNC = "CCoreRasterFile::write_real";
  if (mRasterStatus == ORV_RASTER_CLOSED || mRasterStatus == ORV_RASTER_READ) {
    // The mode check of write (40004), before the geometry of a closed object is used.
    prepareWrite(theRowNbr, FUNC);
  }
  if (theRowNbr < 0 || theRowNbr >= mNrOfLinesPerImage) {
    print_info(" ");
    std::string aText = fdfFormat("[ORV_LOG][*] Act row : %d ;  Nr Of Lines : %d", theRowNbr, mNrOfLinesPerImage);
    if (!mFileName.empty()) aText += " ; File name : " + mFileName;
    fdfRaiseTraced(ORV_ERR_FILE_OPEN, FUNC, aText, mFileName);
  }
  if (mCellType == ORV_CELL_BYTE_COMPLEX || mCellType == ORV_CELL_UBYTE_COMPLEX) {
    fdfRaise(ORV_ERR_RASTER_WRITE, FUNC, mFileName);
  }
  unsigned char* aLine = lineBuffer();
  if (mCellType == ORV_CELL_FLOAT && mSwap) {
    // Converted and swapped in one pass.
    flocal_writeFloat<1, true>(theInput, mNrOfPixelsPerLine, aLine, mDummyVal);
  } else {
    convertLine(theInput, aLine);
    // The line buffer is the object's own: its bytes are swapped in place.
    if (mSwap) fdfSwapComponents(aLine, mLineBuffer.size(), static_cast<int>(mBytesPerPixel / mDataNbr));
  }
  prepareWrite(theRowNbr, FUNC);
  writeFileOrder(theRowNbr, aLine, FUNC);
  return true;
}
