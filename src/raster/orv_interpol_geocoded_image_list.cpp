/*
 * Opens a set of geocoded rasters on the pixel grid of one reference raster. initInFilesList reads
 * the reference header for its no-data value, corner, spacings and size. For each member it then
 * reads the header, checks the spacings, opens a bilinear CInterpolImage with a row window sized
 * from the shared budget, and stores the member's grid mapping in mImageMaps. getValue and
 * fillMatrices rely on that state and are only meaningful after a successful initInFilesList.
 * reset, also run by the destructor, empties everything so the pool can be opened again.
 */
#include "raster/orv_interpol_geocoded_image_list.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "raster/orv_raster_header_sections.h"
#include "raster/orv_no_data.h"

namespace {

constexpr const char* CORV_INIT_FUNCTION = "CGeocodedImagePool::initInFilesList";
// Floor on the rows of each member window, used when many members share a small budget.
constexpr int CORV_MIN_ROWS_PER_MEMBER = 20;
constexpr int CORV_MIN_ATTEMPTS = 5;
// Subtracted from the window rows when estimating how many windows a member needs, so consecutive
// windows are counted as sharing these rows.
constexpr int CORV_WINDOW_OVERLAP = 16;
// Above this many open files the members read through native file handles.
constexpr int CORV_NATIVE_HANDLE_LIMIT = 200;

// Upper-left corner and pixel spacings of a raster: those of its
// registration coordinates when geocoded, else 0, 0, 1, -1.
struct SGridGeometry {
  // Defaults are the values used for a raster that is not geocoded, matching reset and the
  // header's member initialisers.
  double mLonEasting = 0.0;
  double mLatNorthing = 0.0;
  double mEGS = 1.0;
  double mNGS = -1.0;
};

SGridGeometry flocal_geometry(const CSectionDataGroup& theHeader) {
  SGridGeometry aGeometry;
  if (theHeader.isGeocoded()) {
    aGeometry.mLonEasting = theHeader["RegistrationCoordinates.LonEasting"].getDouble();
    aGeometry.mLatNorthing = theHeader["RegistrationCoordinates.LatNorthing"].getDouble();
    aGeometry.mEGS = theHeader["RegistrationCoordinates.PixelSpacingLonEast"].getDouble();
    aGeometry.mNGS = theHeader["RegistrationCoordinates.PixelSpacingLatNorth"].getDouble();
  }
  return aGeometry;
}

// Spacings differ unless both are NaN or they lie within the smallest
// positive normal float of each other.
bool flocal_spacing_differs(double theA, double theB) {
  // A single NaN makes the comparison below false, so NaN against a number counts as different.
  if (std::isnan(theA) && std::isnan(theB)) return false;
  return !(std::fabs(theA - theB) <= CORV_NO_DATA_TOLERANCE);
}

bool flocal_usable_spacing(double theSpacing) { return std::isfinite(theSpacing) && theSpacing != 0.0; }

std::unique_ptr<CSectionDataGroup> flocal_read_header(const std::string& thePath) {
  auto aHeader = std::make_unique<CSectionDataGroup>(fdfGetRasterHeaderSectionNames());
  // The pool cannot place a raster without its header, so a failed read raises ORV_ERR_HEADER_READ
  // naming the path.
  if (!aHeader->read(thePath, false)) fdfRaise(ORV_ERR_HEADER_READ, CORV_INIT_FUNCTION, thePath);
  return aHeader;
}

// "%f" gives six decimals, so very small spacing differences may print identical in the trace.
std::string flocal_number(double theValue) { return fdfFormat("%f", theValue); }

}  // namespace

CGeocodedImagePool::CGeocodedImagePool() = default;

CGeocodedImagePool::~CGeocodedImagePool() { reset(); }

void CGeocodedImagePool::reset() {
  // mImageMaps holds raw pointers into mImagesInterpol, so both are cleared together and no map
  // outlives its image.
  mImageMaps.clear();
  mImagesInterpol.clear();
  mInDummy.clear();
  mRefHeader.reset();
  mNrOfImages = 0;
  mRefLonEasting = mRefLatNorthing = 0.0;
  mRefEGS = 1.0;
  mRefNGS = -1.0;
  mCommonDummy = 0.0;
  mUseCommonDummy = false;
  mRefNrOfLines = mRefNrOfPixels = 0;
}

int CGeocodedImagePool::initInFilesList(const std::vector<std::string>& thePaths, int theCount,
                                        const std::string& theReference) {
  if (theCount <= 0) return -1;
  // The count is clamped to the paths given, so the return value can be smaller than theCount; for
  // example 5 requested with 3 paths returns 3.
  const int aCount = std::min(theCount, static_cast<int>(thePaths.size()));
  if (aCount <= 0) return -1;
  // thePaths[0] exists here because aCount is at least 1.
  const std::string aReference = theReference.empty() ? thePaths[0] : theReference;
  // Reset comes only after the count checks, so a -1 return leaves an already open pool untouched.
  reset();

  mRefHeader = flocal_read_header(aReference);
  // With this set, getValue reports every outside or no-data position as the reference raster's
  // no-data value rather than the member's.
  mUseCommonDummy = true;
  const SRasterGeometry aRefSize = fdfRasterGeometry(*mRefHeader, true);
  mCommonDummy = aRefSize.mNull;
  fdfTraceLine(ORV_TRACE_ACTIVE, "mCommonDummy : " + flocal_number(mCommonDummy));
  const SGridGeometry aRef = flocal_geometry(*mRefHeader);
  mRefLonEasting = aRef.mLonEasting;
  mRefLatNorthing = aRef.mLatNorthing;
  mRefEGS = aRef.mEGS;
  mRefNGS = aRef.mNGS;
  mRefNrOfLines = aRefSize.mLines;
  mRefNrOfPixels = aRefSize.mPixels;

  // Example: a budget of 4000 rows and 5 members gives 4000 / 10 = 400 rows per window, since each
  // member keeps two windows; 300 members give 6, raised to 20.
  const int aLinesInBuffer = std::max(fdfGetPoolRowBudget() / (2 * aCount), CORV_MIN_ROWS_PER_MEMBER);
  mImageMaps.assign(static_cast<size_t>(aCount), PoolImageMap());
  mInDummy.assign(static_cast<size_t>(aCount), 0.0);
  mImagesInterpol.reserve(static_cast<size_t>(aCount));

  for (int k = 0; k < aCount; ++k) {
    const std::string& aPath = thePaths[static_cast<size_t>(k)];
    fdfTraceLine(ORV_TRACE_ACTIVE,
                 "CGeocodedImagePool::initInFilesList " + std::to_string(k) + "   IN FILE = " + aPath);
    const std::unique_ptr<CSectionDataGroup> aHeader = flocal_read_header(aPath);
    const SGridGeometry aMember = flocal_geometry(*aHeader);
    // Differing spacings are only traced, not refused; the row and column ratios below resample
    // the member onto the reference grid.
    if (flocal_spacing_differs(mRefEGS, aMember.mEGS)) {
      fdfTraceLine(ORV_TRACE_ACTIVE, "Reference File : " + aReference);
      fdfTraceLine(ORV_TRACE_ACTIVE, "Reference EGS : " + flocal_number(mRefEGS));
      fdfTraceLine(ORV_TRACE_ACTIVE, "Actual  EGS : " + flocal_number(aMember.mEGS));
    }
    if (flocal_spacing_differs(mRefNGS, aMember.mNGS)) {
      fdfTraceLine(ORV_TRACE_ACTIVE, "Reference File : " + aReference);
      fdfTraceLine(ORV_TRACE_ACTIVE, "Reference NGS : " + flocal_number(mRefNGS));
      fdfTraceLine(ORV_TRACE_ACTIVE, "Actual  NGS : " + flocal_number(aMember.mNGS));
    }
    // A spacing of zero or one that is not a number makes every mapped
    // position meaningless: refuse the member rather than sample garbage.
    if (!flocal_usable_spacing(aMember.mEGS) || !flocal_usable_spacing(aMember.mNGS)) {
      fdfRaiseTraced(ORV_ERR_INPUT_DATA, CORV_INIT_FUNCTION, "Pixel spacing not usable : " + aPath, aPath);
    }
    const SRasterGeometry aSize = fdfRasterGeometry(*aHeader, false);
    const int aLines = aSize.mLines;
    const int aPixels = aSize.mPixels;
    // Example: 1000 lines and 400-row windows give 1000 / 384 + 1 = 3, raised to the minimum of 5.
    const int aAttempts = std::max(aLines / (aLinesInBuffer - CORV_WINDOW_OVERLAP) + 1, CORV_MIN_ATTEMPTS);
    fdfTraceLine(ORV_TRACE_ACTIVE, std::to_string(k) + "   IN FILE = " + aPath);
    fdfTraceLine(ORV_TRACE_ACTIVE, "aLinesInBuffer = " + std::to_string(aLinesInBuffer));
    fdfTraceLine(ORV_TRACE_ACTIVE, "mImagesInterpol init IN FILE = " + aPath);
    fdfTraceLine(ORV_TRACE_ACTIVE, "aNrOfLinesPerImage = " + std::to_string(aLines) + " theRowInBuffer = -1" +
                         " aLinesInBuffer = " + std::to_string(aLinesInBuffer) + "  aAttNbr = " +
                         std::to_string(aAttempts));

    auto aImage = std::make_unique<CInterpolImage>();
    // Native handles are chosen from 191 members on; the 10 leaves headroom for other open files.
    const bool aNative = aCount + 10 > CORV_NATIVE_HANDLE_LIMIT;
    if (!aImage->init(aPath, ORV_INTERPOL_BILINEAR, aLinesInBuffer, aAttempts, aNative))
      fdfRaise(ORV_ERR_HEADER_READ, CORV_INIT_FUNCTION, aPath);
    mInDummy[static_cast<size_t>(k)] = aImage->getDummyVal();
    fdfTraceLine(ORV_TRACE_ACTIVE, "mInDummy[" + std::to_string(k) + "] : " + flocal_number(aImage->getDummyVal()));

    PoolImageMap& aMap = mImageMaps[static_cast<size_t>(k)];
    // Example: reference northing 100, member northing 90, member NGS -10 gives start row 1;
    // reference row 5 (ratio 1) maps to member row 5 - 1 = 4, which is northing 50 in both
    // rasters.
    aMap.mStartRow = (aMember.mLatNorthing - mRefLatNorthing) / aMember.mNGS;
    aMap.mStartColumn = (aMember.mLonEasting - mRefLonEasting) / aMember.mEGS;
    aMap.mRowRatio = mRefNGS / aMember.mNGS;
    aMap.mColumnRatio = mRefEGS / aMember.mEGS;
    aMap.mLines = aLines;
    aMap.mPixels = aPixels;
    // The pointer stays valid after the move below, because the vector moves the unique_ptr, not
    // the image it owns.
    aMap.mImage = aImage.get();
    aMap.mDummy = aImage->getDummyVal();
    mImagesInterpol.push_back(std::move(aImage));

    fdfTraceLine(ORV_TRACE_ACTIVE,
                 "   (Row,Column) = (" + std::to_string(aLines) + " , " + std::to_string(aPixels) + ")");
    fdfTraceLine(ORV_TRACE_ACTIVE, "   UPPER LEFT (N,E) = (" + flocal_number(aMember.mLatNorthing) + " , " +
                         flocal_number(aMember.mLonEasting) + ")");
    fdfTraceLine(ORV_TRACE_ACTIVE, "   Start (Row,Column) = (" + flocal_number(aMap.mStartRow) + " , " +
                         flocal_number(aMap.mStartColumn) + ")");
    fdfTraceLine(ORV_TRACE_ACTIVE, "   Fract (Row,Column) = (" + flocal_number(aMap.mRowRatio) + " , " +
                         flocal_number(aMap.mColumnRatio) + ")");
  }
  fdfTraceLine(ORV_TRACE_ACTIVE, "   UPPER LEFT (N,E) = (" + flocal_number(mRefLatNorthing) + " , " +
                       flocal_number(mRefLonEasting) + ")");
  fdfTraceLine(ORV_TRACE_ACTIVE, "   GRID (N,E) = (" + flocal_number(mRefNGS) + " , " + flocal_number(mRefEGS) + ")");
  // Set only after every member opened, so a raise part way through leaves the count at 0.
  mNrOfImages = aCount;
  return aCount;
}

void CGeocodedImagePool::fillMatrices(const std::vector<FloatMatrix2D>& theMatrices, int theFirstRow, int theRows,
                                      int theColumns) {
  // Members without a matrix are skipped.
  const int aImages = std::min(mNrOfImages, static_cast<int>(theMatrices.size()));
  // Each member's windows belong to one thread at a time, so the members
  // are shared out whole; a member walks its rows in order, exactly as a
  // serial fill would. An error raised inside a worker is carried out of
  // the parallel region and raised again on the calling thread, for the
  // first failing member in pool order.
  std::vector<std::optional<SDeferredRaise>> aRaises(static_cast<size_t>(std::max(aImages, 0)));
  // Exceptions must not leave an OpenMP parallel region, so each one is caught and stored in its
  // member's slot.
  std::vector<std::exception_ptr> aErrors(aRaises.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (int k = 0; k < aImages; ++k) {
    try {
      aRaises[static_cast<size_t>(k)] = fdfRunDeferringRaises([&] {
        FloatMatrix2D aMatrix = theMatrices[static_cast<size_t>(k)];
        for (int r = 0; r < theRows; ++r) {
          float* aRow = aMatrix[r];
          const int aRefRow = theFirstRow + r;
          // getValue reads only member k's image, so no other thread touches its windows.
          for (int c = 0; c < theColumns; ++c) aRow[c] = static_cast<float>(getValue(k, aRefRow, c));
        }
      });
    } catch (...) {
      aErrors[static_cast<size_t>(k)] = std::current_exception();
    }
  }
  // Slots are checked in pool order, and within a member a deferred raise comes before a caught
  // exception, so the lowest failing member decides what is reported.
  for (size_t k = 0; k < aRaises.size(); ++k) {
    if (aRaises[k]) aRaises[k]->raise();
    if (aErrors[k]) std::rethrow_exception(aErrors[k]);
  }
}
