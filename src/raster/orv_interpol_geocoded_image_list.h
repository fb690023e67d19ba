// Geocoded image pool: a set of geocoded rasters read on the pixel grid of
// one reference raster.
//
// Each member is opened as a bilinearly interpolated image. A request for
// member k at a row and column of the reference grid is mapped through the
// upper-left corners and pixel spacings of the two rasters to a fractional
// row and column of member k:
//   member row    = reference row    x (reference NGS / member NGS) - start row
//   member column = reference column x (reference EGS / member EGS) - start column
// with start row = (member northing - reference northing) / member NGS and
// start column = (member easting - reference easting) / member EGS (a raster
// that is not geocoded counts as corner 0, 0 and spacings 1, -1). Positions
// outside a member, its no-data cells and failed interpolations all come
// back as one common no-data value, the reference raster's.
//
// All members share one budget of buffered rows (the process-wide pool row
// budget): each keeps two windows of max(20, budget / (2 x members)) rows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "params/orv_description_section.h"
#include "raster/orv_interpol_images_utility.h"
#include "runtime/orv_float_matrix.h"

// The mapping of the reference grid onto one member.
struct PoolImageMap {
  double mStartRow = 0.0;
  double mStartColumn = 0.0;
  int mLines = 0;
  int mPixels = 0;
  double mRowRatio = 1.0;
  double mColumnRatio = 1.0;
  CInterpolImage* mImage = nullptr;  // owned by the pool
  double mDummy = 0.0;               // the member's no-data value
};

class CGeocodedImagePool {
 public:
  CGeocodedImagePool();
  ~CGeocodedImagePool();
  CGeocodedImagePool(const CGeocodedImagePool&) = delete;
  CGeocodedImagePool& operator=(const CGeocodedImagePool&) = delete;

  // Opens the pool on theCount rasters of thePaths with theReference (empty:
  // the first member) as reference grid. Returns theCount, or -1 (nothing
  // done) when theCount is 0 or below. A header that cannot be read raises
  // 40012; a member with a zero or non-finite pixel spacing raises 100000.
  int initInFilesList(const std::vector<std::string>& thePaths, int theCount, const std::string& theReference = "");

  // The value of member theImage at theRow, theColumn of the reference grid.
  double getValue(int theImage, int theRow, int theColumn);

  // Fills theMatrices[k] (theRows x theColumns) with member k sampled on
  // reference rows theFirstRow .. theFirstRow + theRows - 1 and columns
  // 0 .. theColumns - 1, as floats; the members are filled in parallel, each
  // by one thread, so the result does not depend on the thread count.
  void fillMatrices(const std::vector<FloatMatrix2D>& theMatrices, int theFirstRow, int theRows, int theColumns);

  // Releases the members, tables and reference header: the pool is empty.
  void reset();

  int getNrOfImages() const { return mNrOfImages; }
  double getCommonDummy() const { return mCommonDummy; }
  const PoolImageMap& getImageMap(int theImage) const { return mImageMaps[static_cast<size_t>(theImage)]; }
  int getRefNrOfLines() const { return mRefNrOfLines; }
  int getRefNrOfPixels() const { return mRefNrOfPixels; }

 private:
  std::vector<std::unique_ptr<CInterpolImage>> mImagesInterpol;
  int mNrOfImages = 0;
  double mRefLonEasting = 0.0;
  double mRefLatNorthing = 0.0;
  double mRefEGS = 1.0;
  double mRefNGS = -1.0;
  std::vector<PoolImageMap> mImageMaps;
  std::vector<double> mInDummy;
  double mCommonDummy = 0.0;
  bool mUseCommonDummy = false;
  int mRefNrOfLines = 0;
  int mRefNrOfPixels = 0;
  std::unique_ptr<CSectionDataGroup> mRefHeader;
};

inline double CGeocodedImagePool::getValue(int theImage, int theRow, int theColumn) {
  const PoolImageMap& aMap = mImageMaps[static_cast<size_t>(theImage)];
  const double aY = theRow * aMap.mRowRatio - aMap.mStartRow;
  const double aX = theColumn * aMap.mColumnRatio - aMap.mStartColumn;
  // Outside the member, or a position that is not a number.
  if (!(aY >= 0.0 && aY < aMap.mLines && aX >= 0.0 && aX < aMap.mPixels))
    return mUseCommonDummy ? mCommonDummy : aMap.mDummy;
  const float aValue = aMap.mImage->getValue(aY, aX);
  if (mUseCommonDummy && fdfIsNoDataFloat(aValue, aMap.mDummy)) return mCommonDummy;
  return aValue;
}
