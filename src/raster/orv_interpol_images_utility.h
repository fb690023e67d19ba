// Image interpolation: one raster read at fractional row and column
// positions.
//
// A CInterpolImage never holds the whole raster (unless it is small): it
// keeps two overlapping windows of whole rows and slides them along the
// raster as the requested rows move, so a caller walking down the raster row
// by row reads every row about once. Values come from bilinear
// interpolation of the four neighbouring cells, with the nearest cell as
// fall-back; no-data cells and positions outside the raster give the
// raster's no-data value. The data units decide whether results are held
// non-negative (POWER, AMPLITUDE, SQUARE ROOT, COHERENCE, CALIBRATED unless
// logarithmic) or clipped at 1 (COHERENCE).
//
// One image is used by one thread at a time: getValue moves the windows.
#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "params/orv_description_section.h"
#include "raster/orv_no_data.h"
#include "runtime/orv_float_matrix.h"

class CRasterFile;

namespace NORV_UTILITY {
// Interpolation method names by code: 0 "nearest_neighbour",
// 1 "bilinear_interpolation", 2 "3th_order_cc", 3 "mean", 4 "weight",
// 5 "sinc_interpolation", 6 "4th_order_cc", 7 "optimal_resolution",
// 8 "max_value"; any other code "UNKNOWN".
const char* getInterpolationName(int theCode);
}  // namespace NORV_UTILITY

// Interpolation method codes (only bilinear is used by the program).
constexpr int ORV_INTERPOL_NEAREST = 0;
constexpr int ORV_INTERPOL_BILINEAR = 1;

class CInterpolImage {
 public:
  CInterpolImage();
  ~CInterpolImage();
  CInterpolImage(const CInterpolImage&) = delete;
  CInterpolImage& operator=(const CInterpolImage&) = delete;

  // Opens the raster thePath for interpolation with method theMethod, at
  // most theRowsInBuffer rows a window (<= 0: half the raster and the
  // overlap) and theAttempts + 5 window moves a request. False for an empty
  // path or a header that cannot be read; a path that is not readable raises
  // 40002; a raster that cannot be opened raises the raster error.
  bool init(const std::string& thePath, int theMethod, int theRowsInBuffer, int theAttempts,
            bool theUseNativeHandles);

  // The value at row theY, column theX; lastValueValid() tells whether it is
  // a value or the no-data value.
  float getValue(double theY, double theX);

  // Makes the current window one that holds rows theFirstRow..theLastRow;
  // a request that cannot be placed raises 70030.
  void checkNextBuffer(int theFirstRow, int theLastRow) {
    if (theFirstRow >= mStartRow && theLastRow <= mEndRow && mCurrentBuffer != nullptr) return;
    moveBuffers(theFirstRow, theLastRow);
  }

  // Writes the state to the trace (level 10 and above).
  void printState(const char* theText) const;

  // Closes the raster and frees the windows; the object can be opened again.
  void release();

  // ---- state
  bool lastValueValid() const { return mLastValueValid; }
  double getDummyVal() const { return mDummyVal; }
  double getBufferDummy() const { return mBufferDummy; }
  int getNrOfLinesPerImage() const { return mNrOfLinesPerImage; }
  int getNrOfPixelsPerLine() const { return mNrOfPixelsPerLine; }
  int getNrRowsInBuffer() const { return mNrRowsInBuffer; }
  int getOverlap() const { return mOverlap; }
  int getMaxAttemptNumber() const { return mMaxAttemptNumber; }
  bool mustBePositive() const { return mMustBePositive; }
  bool mustBeClipped() const { return mMustBeClipped; }
  int getStartRow() const { return mStartRow; }
  int getEndRow() const { return mEndRow; }
  int getStartRowFirst() const { return mStartRowFirst; }
  int getEndRowFirst() const { return mEndRowFirst; }
  int getStartRowSecond() const { return mStartRowSecond; }
  int getEndRowSecond() const { return mEndRowSecond; }
  const std::string& getPathFileName() const { return mPathFileName; }
  CSectionDataGroup& getHeader() { return mHeader; }

 private:
  void moveBuffers(int theFirstRow, int theLastRow);
  void readWindow(FloatMatrix2D theMatrix, int theFirstRow, int theLastRow);
  void makeCurrent(FloatMatrix2D theMatrix, int theFirstRow, int theLastRow) {
    mCurrentBuffer = theMatrix;
    mStartRow = theFirstRow;
    mEndRow = theLastRow;
  }
  // Makes current the first window holding the request (current, first,
  // second); false when none does.
  bool selectHolder(int theFirstRow, int theLastRow);
  [[noreturn]] void bufferTooSmall(int theFirstRow, int theLastRow);
  // A cell marked no-data inside the windows (a NaN cell never is).
  bool isBufferDummy(float theCell) const { return theCell == mBufferDummyFloat; }
  float nearestValue(double theY, double theX);
  float postProcess(double theValue) const;

  std::string mPathFileName;
  FloatMatrix2D mCurrentBuffer = nullptr;
  FloatMatrix2D mBufferFirst = nullptr;
  FloatMatrix2D mBufferSecond = nullptr;
  double mDummyVal = 0.0;
  double mBufferDummy = 0.0;
  float mBufferDummyFloat = 0.0f;
  CSectionDataGroup mHeader;
  int mInerpType = 0;
  int mNrOfLinesPerImage = 0;
  int mNrOfPixelsPerLine = 0;
  bool mMustBePositive = false;
  bool mMustBeClipped = false;
  int mMaxAttemptNumber = 0;
  int mAttemptNumber = 0;
  int mNrRowsInBuffer = 0;
  int mOverlap = 0;
  int mStartRow = 0;
  int mEndRow = -1;
  int mStartRowFirst = -1;
  int mEndRowFirst = -1;
  int mStartRowSecond = -1;
  int mEndRowSecond = -1;
  int mNrOfColumns = 0;
  int mFirstColumn = 0;
  std::unique_ptr<CRasterFile> mRasterFile;
  bool mLastValueValid = false;
};

inline float CInterpolImage::getValue(double theY, double theX) {
  mLastValueValid = true;
  // Bilinear step: the four cells around the position, when all lie inside
  // the raster. The tests run in double so that no position outside the
  // integer range (or NaN) is ever converted.
  const double aX = theX - mFirstColumn;
  const double aX0 = std::floor(aX);
  const double aY0 = std::floor(theY);
  const double aX1 = aX > aX0 ? aX0 + 1.0 : aX0;
  const double aY1 = theY > aY0 ? aY0 + 1.0 : aY0;
  if (aX0 >= 0.0 && aX1 < mNrOfColumns && aY0 >= 0.0 && aY1 < mNrOfLinesPerImage) {
    const int x0 = static_cast<int>(aX0), x1 = static_cast<int>(aX1);
    const int y0 = static_cast<int>(aY0), y1 = static_cast<int>(aY1);
    checkNextBuffer(y0, y1);
    const float* aRow0 = mCurrentBuffer[y0 - mStartRow];
    const float* aRow1 = mCurrentBuffer[y1 - mStartRow];
    const float f00 = aRow0[x0];
    if (isBufferDummy(f00)) {
      mLastValueValid = false;
      return static_cast<float>(mDummyVal);
    }
    const float f01 = aRow0[x1], f10 = aRow1[x0], f11 = aRow1[x1];
    if (!isBufferDummy(f01) && !isBufferDummy(f10) && !isBufferDummy(f11)) {
      const double t = aX - aX0;
      const double u = theY - aY0;
      const double m = (static_cast<double>(f01) - f00) * t;
      const double aValue = ((static_cast<double>(f11) - f10) * t + f10 - f00 - m) * u + (m + f00);
      return postProcess(aValue);
    }
  }
  return nearestValue(theY, theX);
}

inline float CInterpolImage::postProcess(double theValue) const {
  if (mMustBePositive && theValue < 0.0) theValue = 0.0;
  if (mMustBeClipped && theValue >= 1.0) theValue = 1.0;
  return static_cast<float>(theValue);
}
