/*
 * Implements the CInterpolImage methods that are not inline, plus two lookups of method names and
 * cell types. init reads the header, opens the raster, and derives three things: the no-data mark
 * used inside the windows, the non-negative and clip rules, and the sizes of two overlapping row
 * windows. getValue, inline in the header, asks checkNextBuffer for the rows it needs. moveBuffers
 * then allocates the windows on the first request and slides them down or up, one step per loop
 * pass, until one window holds the requested rows. readWindow fills a window and overwrites each
 * no-data cell with mBufferDummyFloat. release returns the object to the unopened state that init
 * starts from.
 */
#include "raster/orv_interpol_images_utility.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "raster/orv_raster_codes.h"
#include "raster/orv_raster_file.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"
#include "raster/orv_raster_header_sections.h"

namespace {

// Number of rows the two windows share when the raster is tall enough; init caps it at a quarter
// of the raster height.
constexpr int CORV_DEFAULT_OVERLAP = 16;
// Overlap used instead when half a window holds fewer rows than the overlap.
constexpr int CORV_SMALL_OVERLAP = 8;
// Added to the caller's attempt count to give mMaxAttemptNumber, the number of window moves one
// request may make before the buffer error is raised.
constexpr int CORV_EXTRA_ATTEMPTS = 5;

// Indexed by interpolation method code; getInterpolationName keeps the index within the nine
// entries.
const char* const CORV_INTERPOLATION_NAMES[9] = {
    "nearest_neighbour", "bilinear_interpolation", "3th_order_cc",       "mean",     "weight",
    "sinc_interpolation", "4th_order_cc",          "optimal_resolution", "max_value"};

// Integer cell types keep their own no-data value inside the windows; the
// others mark no-data cells with the lowest float, which no finite reading
// of theirs can be confused with after the no-data pass.
bool flocal_keeps_own_dummy(int theCellType) {
  switch (theCellType) {
    case ORV_CELL_BYTE:
    case ORV_CELL_BYTE_COMPLEX:
    case ORV_CELL_UNSIGNED_BYTE:
    case ORV_CELL_UBYTE_COMPLEX:
    case ORV_CELL_SHORT:
    case ORV_CELL_UNSIGNED_SHORT:
    case ORV_CELL_SHORT_COMPLEX:
    case ORV_CELL_UNSIGNED_INT:
    case ORV_CELL_INT:
    case ORV_CELL_UNSIGNED_SHORT_COMPLEX:
      return true;
    default:
      return false;
  }
}

std::string flocal_yes_no(bool theFlag) { return theFlag ? "YES" : "NO"; }

}  // namespace

// Codes outside 0..8 give UNKNOWN instead of reading past the table.
const char* NORV_UTILITY::getInterpolationName(int theCode) {
  if (theCode < 0 || theCode > 8) return "UNKNOWN";
  return CORV_INTERPOLATION_NAMES[theCode];
}

// Takes the CellType field as a string and maps it through getCellTypeCode; a missing field goes
// through the same lookup with an empty name.
int CSectionDataGroup::getCellType() const {
  CFieldOfSection* aField = findField("CellType");
  if (aField == nullptr) return NORV_UTILITY::getCellTypeCode("");
  return NORV_UTILITY::getCellTypeCode(aField->getString());
}

CInterpolImage::CInterpolImage() { mHeader.setInitialTag(CORV_DEFAULT_TAG); }

CInterpolImage::~CInterpolImage() { release(); }

// Closes the raster and frees both windows, then resets every row range to the empty state init
// starts from, so init can be called again on the same object.
void CInterpolImage::release() {
  if (mRasterFile) {
    if (mRasterFile->isOpen()) mRasterFile->close();
    mRasterFile.reset();
  }
  // When the whole raster fits, both window pointers share one matrix, so it must be freed only
  // once.
  if (mBufferSecond != mBufferFirst) fdfFreeFloatMatrix(mBufferSecond);
  fdfFreeFloatMatrix(mBufferFirst);
  mBufferFirst = mBufferSecond = mCurrentBuffer = nullptr;
  mPathFileName.clear();
  mNrOfColumns = mFirstColumn = 0;
  mNrOfLinesPerImage = mNrOfPixelsPerLine = 0;
  mNrRowsInBuffer = mOverlap = 0;
  mMaxAttemptNumber = mAttemptNumber = 0;
  mStartRow = 0;
  // An mEndRow below mStartRow makes the current range empty.
  mEndRow = -1;
  mStartRowFirst = mEndRowFirst = mStartRowSecond = mEndRowSecond = -1;
  mLastValueValid = false;
}

bool CInterpolImage::init(const std::string& thePath, int theMethod, int theRowsInBuffer, int theAttempts,
                          bool theUseNativeHandles) {
  // An empty path returns before release, so a raster that is already open stays untouched.
  if (thePath.empty()) return false;
  release();
  NORV_UTILITY::CFileInfo aInfo;
  aInfo.init(thePath, true, false);
  mPathFileName = thePath;
  // Example: theAttempts 3 allows 8 window moves per request.
  mMaxAttemptNumber = theAttempts + CORV_EXTRA_ATTEMPTS;
  mAttemptNumber = 0;
  mOverlap = CORV_DEFAULT_OVERLAP;

  // The section names are loaded only once; a second init reuses them.
  if (mHeader.getSectionDataNbr() == 0) mHeader.init(fdfGetRasterHeaderSectionNames());
  if (!mHeader.read(thePath, false)) return false;

  fdfTraceLine(ORV_TRACE_VERBOSE, "VT]\n\nInitInterpol INIT " + thePath);
  fdfTraceLine(ORV_TRACE_VERBOSE, "VT]theRowNbr " + std::to_string(theRowsInBuffer));

  mInerpType = theMethod;
  // A raster that cannot be read is an error of its own: a pool of no-data
  // values would hide it.
  mRasterFile = std::make_unique<CRasterFile>();
  mRasterFile->setUseNativeHandles(theUseNativeHandles);
  if (!mRasterFile->open_read(thePath, &mHeader)) {
    fdfRaise(ORV_ERR_RASTER_READ, "CInterpolImage::init", thePath);
  }

  const int aCellType = mHeader.getCellType();
  CFieldOfSection* aUnitsField = mHeader.findField("RasterInfo.DataUnits");
  if ((aCellType == ORV_CELL_SHORT_COMPLEX || aCellType == ORV_CELL_FLOAT_COMPLEX) && aUnitsField != nullptr &&
      aUnitsField->isSetElement(0, 0) && aUnitsField->getString() == "SLC") {
    aUnitsField->setString(0, 0, "POWER");
  }
  const int aUnits =
      aUnitsField != nullptr && aUnitsField->isSetElement(0, 0) ? NORV_UTILITY::getDataUnitsCode(aUnitsField->getString())
                                                                : -1;
  // Non-negative applies to units codes in the range from power to coherence and to calibrated
  // data; a logarithmic calibration value turns it off again.
  mMustBePositive = (aUnits >= ORV_UNITS_POWER && aUnits <= ORV_UNITS_COHERENCE) || aUnits == ORV_UNITS_CALIBRATED;
  CFieldOfSection* aCalibration = mHeader.findField("RasterInfo.CalibrationValue");
  if (aCalibration != nullptr && aCalibration->isSetElement(0, 0) &&
      aCalibration->getString().find("LOGARITMIC") != std::string::npos)
    mMustBePositive = false;
  mMustBeClipped = aUnits == ORV_UNITS_COHERENCE;
  fdfTraceLine(ORV_TRACE_VERBOSE, "VT]\nThe image : " + thePath +
                       (mMustBePositive ? "MUST BE POSITIVE \n" : "CAN HAVE SOME NEGATIVE VALUES\n"));
  fdfTraceLine(ORV_TRACE_VERBOSE, "VT]\n\nThe image : " + thePath +
                       (mMustBeClipped ? "IS CLIPPED TO 1.0 " : "CAN HAVE VALUES GREATER THAN 1.0 1"));

  mNrOfLinesPerImage = mRasterFile->getNrOfLinesPerImage();
  mNrOfPixelsPerLine = mRasterFile->getNrOfPixelsPerLine();
  mDummyVal = mRasterFile->getDummyVal();
  // mBufferDummy is the mark that readWindow writes into the windows; isBufferDummy compares each
  // cell with its float copy.
  mBufferDummy = flocal_keeps_own_dummy(aCellType) ? mDummyVal : -static_cast<double>(std::numeric_limits<float>::max());
  mBufferDummyFloat = static_cast<float>(mBufferDummy);

  // Window sizes: two windows sharing mOverlap rows, each at most half the
  // raster and the overlap.
  const int N = mNrOfLinesPerImage;
  mOverlap = CORV_DEFAULT_OVERLAP;
  // Example with theRowsInBuffer 0: N=1000 keeps an overlap of 16. N=40 caps it to 10. N=12 gives
  // a quarter of 3, which is below 5, so the overlap becomes the whole height; the steps below
  // then shrink it to 8, with 15 rows a window.
  if (mOverlap >= N / 4) mOverlap = N / 4;
  if (mOverlap < 5) mOverlap = N;
  if (mOverlap < 1) mOverlap = 1;
  const int aHalf = N / 2 + mOverlap + 1;
  // A theRowsInBuffer of zero or less means half the raster plus the overlap plus one row; a
  // larger request is capped to that size.
  mNrRowsInBuffer = theRowsInBuffer > 0 ? theRowsInBuffer : aHalf;
  if (mNrRowsInBuffer > aHalf) mNrRowsInBuffer = aHalf;
  // A window must hold more rows than the overlap so that each slide moves forward. If half a
  // window is smaller than the overlap, the small overlap is used instead.
  if (mOverlap >= mNrRowsInBuffer) mNrRowsInBuffer = mOverlap + 1;
  if (mNrRowsInBuffer / 2 < mOverlap) mOverlap = CORV_SMALL_OVERLAP;
  // When two windows would together span more than the raster, the window is resized to the
  // overlap plus half the raster. Example: N=1000 with 0 rows asked gives 517 rows;
  // 2*517-16-1=1017 exceeds 1000, so the size becomes 16+500+1=517 again.
  if (N < 2 * mNrRowsInBuffer - mOverlap - 1) {
    mNrRowsInBuffer = mOverlap + N / 2 + 1;
    fdfTraceLine(ORV_TRACE_VERBOSE, "VT]TBD Interpolation resize " + std::to_string(mNrRowsInBuffer) +
                                        "  ; OVERLAP : " + std::to_string(mOverlap));
  }
  fdfTraceLine(ORV_TRACE_VERBOSE, "VT] mNrRowsInBuffer  " + std::to_string(mNrRowsInBuffer));

  // A start of -1 tells moveBuffers that no window exists yet, so the first request allocates
  // them.
  mStartRowFirst = -1;
  mFirstColumn = 0;
  // Windows always span every column, starting at column 0.
  mNrOfColumns = mNrOfPixelsPerLine;
  return true;
}

// Reads raster rows theFirstRow..theLastRow into matrix rows 0 onwards. Each no-data cell, tested
// with fdfIsNoDataFloat against mDummyVal, is replaced by mBufferDummyFloat, so later lookups need
// only one comparison per cell.
void CInterpolImage::readWindow(FloatMatrix2D theMatrix, int theFirstRow, int theLastRow) {
  const double aDummy = mDummyVal;
  const float aMark = mBufferDummyFloat;
  for (int aRow = theFirstRow; aRow <= theLastRow; ++aRow) {
    float* aCells = theMatrix[aRow - theFirstRow];
    mRasterFile->read_real(aCells, aRow, mFirstColumn, mFirstColumn + mNrOfColumns - 1, false);
    for (int c = 0; c < mNrOfColumns; ++c)
      if (fdfIsNoDataFloat(aCells[c], aDummy)) aCells[c] = aMark;
  }
}

bool CInterpolImage::selectHolder(int theFirstRow, int theLastRow) {
  // The current window is tried first, so repeated requests in the same rows do not switch
  // windows.
  if (mCurrentBuffer != nullptr && theFirstRow >= mStartRow && theLastRow <= mEndRow) return true;
  if (theFirstRow >= mStartRowFirst && theLastRow <= mEndRowFirst) {
    makeCurrent(mBufferFirst, mStartRowFirst, mEndRowFirst);
    return true;
  }
  if (theFirstRow >= mStartRowSecond && theLastRow <= mEndRowSecond) {
    makeCurrent(mBufferSecond, mStartRowSecond, mEndRowSecond);
    return true;
  }
  return false;
}

// Dumps the state to the trace, then raises the buffer error; it never returns.
void CInterpolImage::bufferTooSmall(int theFirstRow, int theLastRow) {
  printState(fdfFormat("\n\ncheckNextBuffer(%d  ,  %d)\n", theFirstRow, theLastRow).c_str());
  fdfRaise(ORV_ERR_IMAGE_BUFFER, "CInterpolImage::checkNextBuffer", "Buffer size too small");
}

// Clamps the request to rows 0..N-1 and sets up the windows on the first call. It then loops: each
// pass slides the windows one step toward the request and stops once a window holds it. After
// mMaxAttemptNumber passes it raises the buffer error.
void CInterpolImage::moveBuffers(int theFirstRow, int theLastRow) {
  const int N = mNrOfLinesPerImage;
  const int R = mNrRowsInBuffer;
  const int d = std::max(theFirstRow, 0);
  const int c = std::min(theLastRow, N - 1);
  // R equal to N means a single matrix holds the whole raster and never moves.
  const bool aWhole = R == N;

  if (mStartRowFirst == -1) {
    if (aWhole) {
      mBufferFirst = fdfNewFloatMatrix(static_cast<size_t>(N), static_cast<size_t>(mNrOfPixelsPerLine));
      mBufferSecond = mBufferFirst;
      mStartRowFirst = mStartRowSecond = 0;
      mEndRowFirst = mEndRowSecond = N - 1;
      readWindow(mBufferFirst, 0, N - 1);
    } else {
      mBufferFirst = fdfNewFloatMatrix(static_cast<size_t>(R), static_cast<size_t>(mNrOfPixelsPerLine));
      mBufferSecond = fdfNewFloatMatrix(static_cast<size_t>(R), static_cast<size_t>(mNrOfPixelsPerLine));
      // The first window ends at the requested last row and is pushed down to start at 0 when that
      // row is near the top. Example: N=1000, R=100, overlap 16, request for rows 0..1 gives a
      // first window of 0..99 and a second of 84..183.
      mStartRowFirst = c - R + 1;
      mEndRowFirst = c;
      if (mStartRowFirst < 0) {
        mStartRowFirst = 0;
        mEndRowFirst = std::min(R, N) - 1;
      }
      mStartRowSecond = std::max(mEndRowFirst - mOverlap + 1, 0);
      mEndRowSecond = std::min(mStartRowSecond + R - 1, N - 1);
      readWindow(mBufferFirst, mStartRowFirst, mEndRowFirst);
      readWindow(mBufferSecond, mStartRowSecond, mEndRowSecond);
    }
    makeCurrent(mBufferFirst, mStartRowFirst, mEndRowFirst);
  }

  for (;;) {
    // A request lying entirely outside the raster clamps to an empty range, is never selected, and
    // ends in the buffer error.
    const bool aInside = d <= c;
    if (aWhole) {
      // The whole raster is already loaded, so any request it does not hold can only fail.
      if (aInside && selectHolder(d, c)) break;
      bufferTooSmall(theFirstRow, theLastRow);
    }
    if (aInside && selectHolder(d, c)) break;
    // Example: with a first window of 0..99 and a second of 84..183, a request for row 184 gives a
    // first of 84..183 and a second of 168..267.
    if (c > mEndRowSecond) {
      // Moving down: the second window becomes the first, the new second
      // starts mOverlap rows before its end.
      std::swap(mBufferFirst, mBufferSecond);
      mStartRowFirst = mStartRowSecond;
      mEndRowFirst = mEndRowSecond;
      mStartRowSecond = std::max(mEndRowFirst - mOverlap + 1, 0);
      mEndRowSecond = std::min(mStartRowSecond + R - 1, N - 1);
      readWindow(mBufferSecond, mStartRowSecond, mEndRowSecond);
      makeCurrent(mBufferSecond, mStartRowSecond, mEndRowSecond);
    }
    // Example: with a first window of 84..183, a request for row 10 makes that window the second.
    // The new first is read as 0..99, since its end is 84+16-1.
    if (d < mStartRowFirst) {
      // Moving up: the first window becomes the second, the new first ends
      // mOverlap rows after its start.
      std::swap(mBufferFirst, mBufferSecond);
      mStartRowSecond = mStartRowFirst;
      mEndRowSecond = mEndRowFirst;
      mEndRowFirst = mStartRowSecond + mOverlap - 1;
      mStartRowFirst = std::max(mEndRowFirst - R + 1, 0);
      readWindow(mBufferFirst, mStartRowFirst, mEndRowFirst);
      makeCurrent(mBufferFirst, mStartRowFirst, mEndRowFirst);
    }
    if (aInside && selectHolder(d, c)) {
      mAttemptNumber = 0;
      break;
    }
    // Each pass moves a window by at most R minus the overlap rows, so a far jump takes several
    // passes; mMaxAttemptNumber bounds their number.
    ++mAttemptNumber;
    if (mAttemptNumber > mMaxAttemptNumber) {
      printState(fdfFormat("\n\ncheckNextBuffer(%d  ,  %d)\n", theFirstRow, theLastRow).c_str());
      fdfTraceLine(ORV_TRACE_ACTIVE, "mAttemptNumber = " + std::to_string(mAttemptNumber));
      fdfTraceLine(ORV_TRACE_ACTIVE, "mMaxAttemptNumber = " + std::to_string(mMaxAttemptNumber));
      mAttemptNumber = 0;
      fdfRaise(ORV_ERR_IMAGE_BUFFER, "CInterpolImage::checkNextBuffer", "Buffer size too small");
    }
  }
  mAttemptNumber = 0;
}

float CInterpolImage::nearestValue(double theY, double theX) {
  // Rounded half away from zero, tested in double before any conversion.
  const double aX = theX - mFirstColumn;
  // Example: row 2.5 becomes 3, and -0.4 becomes -0.0, which still passes the >= 0 test and reads
  // row 0.
  const double aRow = std::trunc(theY >= 0.0 ? theY + 0.5 : theY - 0.5);
  const double aColumn = std::trunc(aX >= 0.0 ? aX + 0.5 : aX - 0.5);
  // Written as a negated test so that a NaN coordinate also fails and returns the no-data value.
  if (!(aRow >= 0.0 && aRow < mNrOfLinesPerImage && aColumn >= 0.0 && aColumn < mNrOfColumns)) {
    mLastValueValid = false;
    return static_cast<float>(mDummyVal);
  }
  const int aR = static_cast<int>(aRow);
  // Only this one row is needed, so any window holding it will do.
  checkNextBuffer(aR, aR);
  const float aCell = mCurrentBuffer[aR - mStartRow][static_cast<int>(aColumn)];
  if (isBufferDummy(aCell)) {
    mLastValueValid = false;
    return static_cast<float>(mDummyVal);
  }
  return postProcess(aCell);
}

void CInterpolImage::printState(const char* theText) const {
  // The dump is built only when the trace level is at least ORV_TRACE_ACTIVE.
  if (fdfGetTraceLevel() < ORV_TRACE_ACTIVE) return;
  std::string aDump = std::string("\n\n[siiu]Interpolation object state : [") + (theText ? theText : "") + "]\n";
  if (!mPathFileName.empty()) aDump += "mPathFileName : " + mPathFileName + "\n";
  aDump += fdfFormat("mDummyVal : %g\n", mDummyVal);
  aDump += std::string("mInerpType : ") + NORV_UTILITY::getInterpolationName(mInerpType) + "\n";
  aDump += "mNrOfLinesPerImage : " + std::to_string(mNrOfLinesPerImage) + "\n";
  aDump += "mNrOfPixelsPerLine : " + std::to_string(mNrOfPixelsPerLine) + "\n";
  aDump += "mMustBePositive : " + flocal_yes_no(mMustBePositive) + "\n";
  aDump += "mMustBeClipped : " + flocal_yes_no(mMustBeClipped) + "\n";
  aDump += "mNrRowsInBuffer : " + std::to_string(mNrRowsInBuffer) + "\n";
  aDump += "mOverlap : " + std::to_string(mOverlap) + "\n";
  aDump += "mStartRow : " + std::to_string(mStartRow) + "\n";
  aDump += "mEndRow : " + std::to_string(mEndRow) + "\n";
  aDump += "mStartRowFirst : " + std::to_string(mStartRowFirst) + "\n";
  aDump += "mEndRowFirst : " + std::to_string(mEndRowFirst) + "\n";
  aDump += "mStartRowSecond : " + std::to_string(mStartRowSecond) + "\n";
  aDump += "mEndRowSecond : " + std::to_string(mEndRowSecond);
  fdfTraceLine(ORV_TRACE_ACTIVE, aDump);
}
