// Raster files: open, line records, positions, close, state dump.
#include "raster/orv_core_raster_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>

#include "params/orv_description_section.h"
#include "platform/platform_files.h"
#include "raster/orv_raster_codes.h"
#include "raster/orv_raster_transfer.h"
#include "runtime/orv_clock.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_log_private.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

// Bytes of the pixel data of one line (BIT cells: eight pixels a byte).
int64_t flocal_linePixelBytes(int theCellType, int64_t theBytesPerPixel, int64_t thePixels) {
  // For BIT cells the pixel count is rounded up to whole bytes before the multiplication: 13
  // pixels with one byte per pixel give (13 + 7) / 8 = 2 bytes. Every other cell type is simply
  // pixels times bytes per pixel.
  if (theCellType == ORV_CELL_BIT) return theBytesPerPixel * ((thePixels + 7) / 8);
  return thePixels * theBytesPerPixel;
}

// Raster files open in the process (main thread only).
int gOpenRasterFileCount = 0;

// Attempts to open a raster for reading, and the growth of the wait between them.
constexpr int ORV_RASTER_OPEN_ATTEMPTS = 10;
// The wait grows by this step after each failed attempt, so the sleeps are about 0.1 s, 0.2 s, and
// so on up to 1.0 s. The last failed attempt also sleeps before the loop gives up.
constexpr double ORV_RASTER_OPEN_WAIT_STEP = 0.1;

// Logs at error level under this source's name. The text is passed as an argument to a "%s"
// format, so a percent sign in a file name is printed as it is.
void flocal_errorNotice(const char* theFunction, int theLine, const std::string& theText) {
  fdfLogMessage(ORV_LOG_ERROR, ORV_SOURCE_NAME, theFunction, theLine, "%s", theText.c_str());
}

void flocal_trace(const std::string& theText) { fdfTraceLine(ORV_TRACE_ACTIVE, theText); }

// Writes at an absolute offset given by the caller. The write never depends on a current file
// position, which is why mFilePosition is only bookkeeping kept by this class.
bool flocal_pwrite(int theFd, const unsigned char* theData, int64_t theSize, int64_t theOffset) {
  return NORV_LOG_PRIVATE::pwriteAll(
      theFd, std::string_view(reinterpret_cast<const char*>(theData), static_cast<size_t>(theSize)), theOffset);
}

}  // namespace

// Reads the counter without locking, so it is only meaningful on the thread that opens and closes
// raster files.
int fdfGetOpenRasterFileCount() { return gOpenRasterFileCount; }

// Runs a raster-file method body; an exception other than the error record
// of the raise, or a raise held back for the calling thread (work run with
// fdfRunDeferringRaises), becomes error 140001 after a state dump.
#define ORV_RASTER_GUARDED(theFunction, theBody) \
  return fdfPassRaisesThrough([&]() theBody, [&] { unexpectedException(theFunction, __LINE__); });

// ---------------------------------------------------------------------------
// Open parameters

bool CRasterFileParam::init(const std::string& theFileName, const CSectionDataGroup* theHeader) {
  // A missing name or an inconsistent parameter file returns false. A header that cannot be copied
  // is raised instead, and any other exception becomes ORV_ERR_RASTER_FILE_EXCEPTION with the
  // current step.
  static const char* const FUNC = "CRasterFileParam::init";
  return fdfPassRaisesThrough(
      [&] {
        if (fdfIsNoFileName(theFileName)) {
          flocal_errorNotice(FUNC, __LINE__, "Name of file is mandatory! ");
          return false;
        }
        CSectionDataGroup aGroup(std::vector<std::string>{"RasterInfo"});
        // With a header given, its values are copied and no file is read. Without one, the
        // parameters are read from theFileName itself.
        if (theHeader != nullptr) {
          if (!aGroup.copyValues(*theHeader)) {
            aGroup.printInfo(true);
            fdfRaiseAs("orv_description_section", ORV_ERR_SECTION_DEFINITION,
                       "CSectionDataGroup::operator =", theFileName.c_str());
          }
        } else {
          fdfTracePrintf("theFileName = %s\n", theFileName.c_str());
          if (!aGroup.read(theFileName, false)) {
            flocal_errorNotice(FUNC, __LINE__, "PARAMETERS FILE Inconsistency = " + theFileName);
            return false;
          }
        }
        // Missing any one of these three fields returns false before any member is changed, so a
        // failed init leaves the object as it was.
        static const char* const kMandatory[] = {"RasterInfo.NrOfLinesPerImage", "RasterInfo.NrOfPixelsPerLine",
                                                 "RasterInfo.CellType"};
        for (const char* aName : kMandatory) {
          if (!aGroup[aName].isSetValue()) {
            flocal_errorNotice(FUNC, __LINE__,
                               std::string("MANDATORY FILES NOT INITIALIZED  = ") + aName + theFileName);
            return false;
          }
        }
        mNrOfLinesPerImage = aGroup["RasterInfo.NrOfLinesPerImage"].getInteger();
        mNrOfPixelsPerLine = aGroup["RasterInfo.NrOfPixelsPerLine"].getInteger();
        mCellType = NORV_UTILITY::getCellTypeCode(aGroup["CellType"].getString());
        const int aUnits = aGroup.getDataUnits();
        // DataUnits is taken from the group only when the field is set; otherwise it falls back to
        // ORV_UNITS_NUMBER.
        mDataUnits = aGroup["RasterInfo.DataUnits"].isSetValue() ? aUnits : ORV_UNITS_NUMBER;

        // Byte positions and sizes, whole (64-bit fields of the header).
        auto aInteger = [&aGroup](const char* theName) -> int64_t {
          const CFieldOfSection& aField = aGroup[theName];
          return aField.isSetValue() ? aField.getInteger64() : 0;
        };
        auto aDouble = [&aGroup](const char* theName, double theDefault) {
          const CFieldOfSection& aField = aGroup[theName];
          return aField.isSetValue() ? aField.getDouble() : theDefault;
        };
        // Unset size fields become 0 through aInteger. Unset scale factors become 1.0, which
        // setUpLayout treats as no scaling.
        mHeaderOffset = aInteger("RasterInfo.HeaderOffset");
        mRowPrefix = aInteger("RasterInfo.RowPrefix");
        mRowSuffix = aInteger("RasterInfo.RowSuffix");
        mFooterLen = aInteger("FooterLen");
        mNullCellValue = aDouble("NullCellValue", 0.0);
        mBigEndian = aGroup.isBigEndian();
        mRealScaleFactor = aDouble("RealScaleFactor", 1.0);
        mImaginaryScaleFactor = aDouble("ImaginaryScaleFactor", 1.0);
        mFileName = fdfLongPathString(theFileName);
        return true;
      },
      [&] { fdfRaise(ORV_ERR_RASTER_FILE_EXCEPTION, FUNC, fdfGetActualStep()); });
}

// Returns -1 for an unknown cell type or a geometry that checkGeometry would refuse, and INT64_MAX
// when a step overflows. Otherwise the result is HeaderOffset + (lines − 1) × record + prefix +
// pixel bytes; the suffix of the last line and the footer are not counted.
int64_t CRasterFileParam::dataFileSize() const {
  const SCellTypeInfo* aInfo = fdfCellTypeInfo(mCellType);
  if (aInfo == nullptr || mNrOfLinesPerImage < 1 || mNrOfPixelsPerLine < 1 ||
      mNrOfPixelsPerLine > CORV_RASTER_FILE_MAX_COLS || mHeaderOffset < 0 || mRowPrefix < 0 || mRowSuffix < 0)
    return -1;
  const int64_t aPixelBytes = flocal_linePixelBytes(mCellType, aInfo->mBytesPerPixel, mNrOfPixelsPerLine);
  int64_t aRecord = 0, aLastLine = 0, aSize = 0;
  // Worked example: header 100, prefix 4, suffix 4, 10 pixels of 2 bytes. The last line takes 4 +
  // 20 = 24 bytes and a record takes 28, so 3 lines give 28 × 2 + 100 + 24 = 180.
  if (__builtin_add_overflow(mRowPrefix, aPixelBytes, &aLastLine) ||
      __builtin_add_overflow(aLastLine, mRowSuffix, &aRecord) ||
      __builtin_mul_overflow(aRecord, static_cast<int64_t>(mNrOfLinesPerImage) - 1, &aSize) ||
      __builtin_add_overflow(aSize, mHeaderOffset, &aSize) || __builtin_add_overflow(aSize, aLastLine, &aSize))
    return INT64_MAX;
  // The result is never smaller than mRowSuffix. This matters when a one-line image has a suffix
  // longer than its header and pixel bytes together.
  return std::max(aSize, mRowSuffix);
}

// ---------------------------------------------------------------------------
// Construction and destruction

CCoreRasterFile::CCoreRasterFile() = default;

// An open file is closed here, including the null-value fill of missing lines in write mode.
// Whatever happens, resetClosed releases the descriptor and the buffers afterwards.
CCoreRasterFile::~CCoreRasterFile() {
  if (mRasterStatus == ORV_RASTER_CLOSED) {
    resetClosed();
    return;
  }
  fdfTraceLine(ORV_TRACE_ACTIVE, "Warning: the raster file " + mFileName + " has not been closed: ");
  fdfTraceLine(ORV_TRACE_ACTIVE, "closing it\n");
  try {
    closeImpl();
  } catch (...) {
    // Only the error record of a raise before start-up can arrive here (after
    // start-up the raise ends the process); a destructor must not throw it on.
  }
  resetClosed();
}

// Closes a descriptor that is still held but leaves gOpenRasterFileCount alone, so the callers
// adjust the counter themselves. Swapping with empty vectors frees the buffers' capacity, not just
// their contents.
void CCoreRasterFile::resetClosed() {
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
  mRasterStatus = ORV_RASTER_CLOSED;
  mLinePosition = 0;
  mMaxLineWritten = 0;
  mFilePosition = 0;
  mFileName.clear();
  std::vector<unsigned char>().swap(mRecordBuffer);
  std::vector<unsigned char>().swap(mLineBuffer);
}

// errno is saved first because the formatting and tracing calls that follow may change it. The
// state dump is printed before ORV_ERR_RASTER_FILE_EXCEPTION is handed to call_exit_program_str.
void CCoreRasterFile::unexpectedException(const char* theFunction, int theLine) {
  const int aErrno = errno;
  const std::string aStep = fdfGetActualStep();
  const std::string aLabel = fdfFormat("ERROR  %s   %s    FILE=%s   LINE=%d  ERRNO = %d", aStep.c_str(),
                                       fdfGetSoftwareVersion().c_str(), ORV_SOURCE_NAME, theLine, aErrno);
  print_info(aLabel.c_str());
  BelquinCore::call_exit_program_str(ORV_ERR_RASTER_FILE_EXCEPTION, ORV_SOURCE_NAME, theFunction, theLine,
                                     aStep.c_str());
}

// ---------------------------------------------------------------------------
// Open

bool CCoreRasterFile::open_read(const std::string& theFileName, const CSectionDataGroup* theHeader) {
  fdfTracePrintf("open_read %s\n", theFileName.c_str());
  fdfTracePrintf("CCoreRasterFile this %p\n", static_cast<void*>(this));
  // A parameter set that init refuses returns false without touching the file or the object's
  // state.
  ORV_RASTER_GUARDED("CCoreRasterFile::open_read", {
    CRasterFileParam aParam;
    if (!aParam.init(fdfLongPathString(theFileName), theHeader)) return false;
    return open_read_param(aParam);
  })
}

bool CCoreRasterFile::open_write(const std::string& theFileName, const CSectionDataGroup* theHeader) {
  fdfTracePrintf("open_write %s\n", theFileName.c_str());
  fdfTracePrintf("CCoreRasterFile this %p\n", static_cast<void*>(this));
  // Unlike the guarded openers, this handler traces the file name before handing over to
  // unexpectedException.
  return fdfPassRaisesThrough(
      [&] {
        CRasterFileParam aParam;
        aParam.init(fdfLongPathString(theFileName), theHeader);
        return open_write_param(aParam);
      },
      [&] {
        fdfTraceLine(ORV_TRACE_ACTIVE, "open_write(" + theFileName + ") ; ");
        unexpectedException("CCoreRasterFile::open_write", __LINE__);
      });
}

bool CCoreRasterFile::open_read_write(const std::string& theFileName, const CSectionDataGroup* theHeader) {
  fdfTracePrintf("open_read_write %s\n", theFileName.c_str());
  fdfTracePrintf("CCoreRasterFile this %p\n", static_cast<void*>(this));
  ORV_RASTER_GUARDED("CCoreRasterFile::open_read_write", {
    CRasterFileParam aParam;
    aParam.init(fdfLongPathString(theFileName), theHeader);
    return open_read_write_param(aParam);
  })
}

// Each _param opener carries its own guard, so it can be called directly with a ready-made
// CRasterFileParam and still report its own function name.
bool CCoreRasterFile::open_read_param(const CRasterFileParam& theParam) {
  ORV_RASTER_GUARDED("CCoreRasterFile::open_read_param", { return openReadImpl(theParam); })
}

bool CCoreRasterFile::open_write_param(const CRasterFileParam& theParam) {
  ORV_RASTER_GUARDED("CCoreRasterFile::open_write_param", { return open_general_write(ORV_RASTER_WRITE, theParam); })
}

bool CCoreRasterFile::open_read_write_param(const CRasterFileParam& theParam) {
  ORV_RASTER_GUARDED("CCoreRasterFile::open_read_write_param",
                     { return open_general_write(ORV_RASTER_READ_WRITE, theParam); })
}

bool CCoreRasterFile::open_general_write(int theMode, const CRasterFileParam& theParam) {
  ORV_RASTER_GUARDED("CCoreRasterFile::open_general_write", { return openGeneralWriteImpl(theMode, theParam); })
}

// Opening an object that is already open is raised, not ignored, so a second open can never leak
// the first descriptor.
bool CCoreRasterFile::openReadImpl(const CRasterFileParam& theParam) {
  static const char* const FUNC = "CCoreRasterFile::open_read_param";
  if (mRasterStatus != ORV_RASTER_CLOSED) {
    fdfTraceLine(ORV_TRACE_ACTIVE, "Error: attempting to open the raster file " + theParam.mFileName + "\n");
    fdfRaiseTraced(ORV_ERR_FILE_OPEN, FUNC, "in input mode while it was not closed\n", theParam.mFileName);
  }
  mFileName = theParam.mFileName;

  double aWait = ORV_RASTER_OPEN_WAIT_STEP;
  for (int aAttempt = 0; aAttempt < ORV_RASTER_OPEN_ATTEMPTS; ++aAttempt) {
    if (mUseNativeHandles) fdfTraceLine(ORV_TRACE_ACTIVE, "CreateFile GENERIC_READ : " + mFileName);
    // The open is retried because the file may not be readable yet, for example while another step
    // is still producing it.
    mFd = fdfOpenRegularFile(mFileName);
    if (mFd >= 0) break;
    // A FIFO, a directory or a device is no raster, and waiting does not
    // make it one.
    if (fdfRegularFileState(mFileName) == EOrvFileState::NOT_A_FILE) {
      fdfTraceLine(ORV_TRACE_ACTIVE, "NOT A REGULAR FILE : " + mFileName);
      break;
    }
    fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("WAIT : %f] fopen(errno:%d)", aWait, errno));
    fdfSleepMilliseconds(static_cast<long>(std::floor(1000.0 * aWait)));
    aWait += ORV_RASTER_OPEN_WAIT_STEP;
  }
  // The name is copied before resetClosed clears mFileName, so the raise can still name the file.
  if (mFd < 0) {
    const std::string aName = mFileName;
    resetClosed();
    fdfRaise(ORV_ERR_FILE_NOT_READABLE, FUNC, aName);
  }
  // The counter and the READ status are set before the geometry check. A raise from checkGeometry
  // therefore leaves a counted descriptor that close or the destructor releases and counts down.
  ++gOpenRasterFileCount;
  fdfTracePrintf("TOTAL OPEN FILE : %d\n", gOpenRasterFileCount);
  mRasterStatus = ORV_RASTER_READ;
  checkGeometry(theParam, FUNC);
  setUpLayout(theParam, FUNC);
  return true;
}

// Refuses an object that is already open, a missing file name, and any mode other than WRITE or
// READ_WRITE. All of these are raised, never returned as false.
bool CCoreRasterFile::openGeneralWriteImpl(int theMode, const CRasterFileParam& theParam) {
  static const char* const FUNC = "CCoreRasterFile::open_general_write";
  if (mRasterStatus != ORV_RASTER_CLOSED) {
    flocal_errorNotice(FUNC, __LINE__, "Error: attempting to open the raster file " + theParam.mFileName);
    if (!mFileName.empty()) flocal_errorNotice(FUNC, __LINE__, "It is used from : " + mFileName);
    flocal_errorNotice(FUNC, __LINE__, fdfFormat(" mRasterStatus : %d", mRasterStatus));
    flocal_errorNotice(FUNC, __LINE__, "in input mode while it was not closed\n");
    fdfRaise(ORV_ERR_FILE_OPEN, FUNC, theParam.mFileName);
  }
  if (fdfIsNoFileName(theParam.mFileName)) {
    flocal_errorNotice(FUNC, __LINE__, "You have to set the file name in CRasterFileParam \n");
    fdfRaise(ORV_ERR_FILE_OPEN, FUNC, theParam.mFileName);
  }
  if (theMode != ORV_RASTER_WRITE && theMode != ORV_RASTER_READ_WRITE) {
    fdfRaise(ORV_ERR_FILE_OPEN, FUNC, theParam.mFileName);
  }
  // The geometry is checked before the file is touched: a refused open
  // leaves an existing file as it was.
  checkGeometry(theParam, FUNC);
  // An unknown cell type makes setCellType raise here, before the file is created or truncated.
  if (fdfCellTypeInfo(theParam.mCellType) == nullptr) setCellType(theParam.mCellType);

  mFileName = theParam.mFileName;
  const char* aName = mFileName.c_str();
  // Read-write mode first creates a missing file without truncating it, so an existing file keeps
  // its lines. It then reopens the file with O_RDWR only.
  if (theMode == ORV_RASTER_READ_WRITE) {
    if (!fdfFileExists(mFileName)) {
      const int aNew = fdfOpenFileWithoutWaiting(mFileName, O_WRONLY | O_CREAT, 0666);
      fdfTracePrintf("mFileStream: %d\n", aNew);
      if (aNew >= 0) ::close(aNew);
    }
    // The owner may read and write the file it writes: a regular file at the
    // path itself, never what a symbolic link there points to.
    fdfChangeModeOfFileAtPath(aName, 07777, S_IRUSR | S_IWUSR);
    if (mUseNativeHandles) fdfTraceLine(ORV_TRACE_ACTIVE, "CreateFile (GENERIC_READ | GENERIC_WRITE) : " + mFileName);
    mFd = fdfOpenFileWithoutWaiting(mFileName, O_RDWR, 0);
  } else {
    if (mUseNativeHandles) fdfTraceLine(ORV_TRACE_ACTIVE, "CreateFile (GENERIC_WRITE) : " + mFileName);
    // Write mode truncates any existing file to zero length. Lines that are never written reach
    // the file only through the fill in closeImpl.
    mFd = fdfOpenFileWithoutWaiting(mFileName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  }
  // On failure the name is copied before resetClosed clears mFileName, and the raise reports it.
  if (mFd < 0) {
    if (mUseNativeHandles)
      fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("Error: cannot open the file: %s  errno = %d", aName, errno));
    const std::string aFailed = mFileName;
    resetClosed();
    fdfRaise(ORV_ERR_FILE_NOT_READABLE, FUNC, aFailed);
  }
  // The status takes the mode value itself, which the read and write paths later compare against
  // ORV_RASTER_WRITE and ORV_RASTER_READ.
  mRasterStatus = theMode;
  ++gOpenRasterFileCount;
  fdfTracePrintf("OPEN GENERAL WRITE : %s\n", aName);
  fdfTracePrintf("TOTAL OPEN FILE : %d\n", gOpenRasterFileCount);
  setUpLayout(theParam, FUNC);
  return true;
}

// Geometry rules: at least one line, a pixel count from 1 to CORV_RASTER_FILE_MAX_COLS, and
// non-negative header, prefix and suffix sizes. Each breach raises with the file name.
void CCoreRasterFile::checkGeometry(const CRasterFileParam& theParam, const char* theFunction) {
  if (theParam.mNrOfLinesPerImage < 1) {
    flocal_trace("");
    flocal_trace("mFileName = " + theParam.mFileName);
    fdfRaiseTraced(ORV_ERR_FILE_OPEN, theFunction, fdfFormat("mNrOfLinesPerImage = %d", theParam.mNrOfLinesPerImage),
                   theParam.mFileName);
  }
  if (theParam.mNrOfPixelsPerLine < 1 || theParam.mNrOfPixelsPerLine > CORV_RASTER_FILE_MAX_COLS) {
    flocal_trace(fdfFormat("mNrOfPixelsPerLine = %d", theParam.mNrOfPixelsPerLine));
    fdfRaiseTraced(ORV_ERR_FILE_OPEN, theFunction,
                   fdfFormat("CORV_RASTER_FILE_MAX_COLS = %d", CORV_RASTER_FILE_MAX_COLS), theParam.mFileName);
  }
  // Negative layout sizes would put transfers before the record or outside
  // the record buffer: a header offset that cannot be reached is a failed
  // positioning, a negative prefix or suffix a wrong geometry.
  if (theParam.mHeaderOffset < 0) {
    fdfRaiseTraced(ORV_ERR_RASTER_WRITE, theFunction,
                   fdfFormat("HeaderOffset = %lld", static_cast<long long>(theParam.mHeaderOffset)),
                   theParam.mFileName);
  }
  if (theParam.mRowPrefix < 0 || theParam.mRowSuffix < 0) {
    fdfRaiseTraced(ORV_ERR_FILE_OPEN, theFunction,
                   fdfFormat("RowPrefix = %lld RowSuffix = %lld", static_cast<long long>(theParam.mRowPrefix),
                             static_cast<long long>(theParam.mRowSuffix)),
                   theParam.mFileName);
  }
}

// Must run after a successful open. It derives every per-line size from the parameters, and read,
// write and close rely on those sizes.
void CCoreRasterFile::setUpLayout(const CRasterFileParam& theParam, const char* theFunction) {
  (void)theFunction;
  mNrOfLinesPerImage = theParam.mNrOfLinesPerImage;
  mNrOfPixelsPerLine = theParam.mNrOfPixelsPerLine;
  setCellType(theParam.mCellType);
  mDataUnits = theParam.mDataUnits;
  mHeaderLen = theParam.mHeaderOffset;
  mRowPrefix = theParam.mRowPrefix;
  mRowSuffix = theParam.mRowSuffix;
  mFooterLen = theParam.mFooterLen;
  mDummyVal = theParam.mNullCellValue;
  mFilePosition = mHeaderLen;
  mLinePosition = 0;
  mMaxLineWritten = 0;
  // Bytes are swapped only when the file and machine byte orders differ and each component is at
  // least two bytes wide. A complex float of 8 bytes has 8 / 2 = 4-byte components and is swapped;
  // byte cells never are.
  mSwap = theParam.mBigEndian != fdfIsBigEndianMachine() && mBytesPerPixel / mDataNbr >= 2;
  // Example: prefix 4, 10 pixels of 2 bytes and suffix 4 give a record of 28 bytes.
  mRecordLen = mRowPrefix + linePixelBytes() + mRowSuffix;
  // Zero-filled: the prefix and suffix of records written whole carry no
  // stale memory.
  mRecordBuffer.assign(static_cast<size_t>(mRecordLen), 0);
  mLineBuffer.clear();
  // This is integer division: a 28-byte record gives 2000000000 / 28 = 71428571.
  mMaxLineSeek = static_cast<int>(2000000000LL / mRecordLen);
  mRealScaleFactor = theParam.mRealScaleFactor;
  mImaginaryScaleFactor = theParam.mImaginaryScaleFactor;
  // A NaN factor compares unequal: scaling on.
  mScaleFactor = !(mRealScaleFactor == 1.0 && mImaginaryScaleFactor == 1.0);
}

// Depends on mCellType, mBytesPerPixel and mNrOfPixelsPerLine, so it is only meaningful after
// setUpLayout.
int64_t CCoreRasterFile::linePixelBytes() const {
  return flocal_linePixelBytes(mCellType, mBytesPerPixel, mNrOfPixelsPerLine);
}

// An unknown type raises before any member is changed. A known type sets the cell type, the bytes
// per pixel and the component count together.
void CCoreRasterFile::setCellType(int theCellType) {
  const SCellTypeInfo* aInfo = fdfCellTypeInfo(theCellType);
  if (aInfo == nullptr) {
    flocal_trace(fdfFormat("Error: unsupported raster file type %d", theCellType));
    flocal_trace(fdfFormat("theCellType = %d", theCellType));
    flocal_trace(fdfFormat("mDataNbr = %d", mDataNbr));
    fdfRaiseTraced(ORV_ERR_FILE_OPEN, "CCoreRasterFile::setCellType",
                   fdfFormat("mBytesPerPixel = %lld", static_cast<long long>(mBytesPerPixel)), mFileName);
  }
  mCellType = theCellType;
  mBytesPerPixel = aInfo->mBytesPerPixel;
  mDataNbr = aInfo->mComponents;
}

// ---------------------------------------------------------------------------
// Positions

bool CCoreRasterFile::seekLinePosition(int theRowNbr, bool theWrite) {
  // Asking for the current line does not move anything; it only raises mMaxLineWritten to that
  // line. Any other line recomputes mFilePosition through lineOffset. A negative offset returns
  // false with the position unchanged.
  return fdfPassRaisesThrough(
      [&] {
        if (theRowNbr == mLinePosition) {
          if (mMaxLineWritten < mLinePosition) mMaxLineWritten = mLinePosition;
          return true;
        }
        // Only the bookkeeping moves here. The descriptor is never repositioned, because reads and
        // writes pass explicit offsets.
        const int64_t aTarget = lineOffset(theRowNbr);
        if (aTarget < 0) return false;
        mFilePosition = aTarget;
        mLinePosition = theRowNbr;
        return true;
      },
      [&] {
        fdfTraceLine(ORV_TRACE_ACTIVE, theWrite ? "Write " : "Read ");
        fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("seekLinePosition(%d)  actual = %d diff = %d", theRowNbr,
                                                 mLinePosition, theRowNbr - mLinePosition));
        unexpectedException("CCoreRasterFile::seekLinePosition", __LINE__);
      });
}

// A zero count succeeds even on a closed file. A closed file or a target before byte 0 returns
// false and keeps the position.
bool CCoreRasterFile::seekRelative(int64_t theByteCount) {
  if (theByteCount == 0) return true;
  if (mFd < 0) return false;
  const int64_t aTarget = mFilePosition + theByteCount;
  if (aTarget < 0) return false;
  mFilePosition = aTarget;
  return true;
}

// ---------------------------------------------------------------------------
// Line records

bool CCoreRasterFile::read(int theRowNbr, int theColStart, int theColEnd, void* theBuffer) {
  const int64_t aCount = readFileOrder(theRowNbr, theColStart, theColEnd, theBuffer);
  if (mSwap) {
    fdfSwapComponents(static_cast<unsigned char*>(theBuffer), static_cast<size_t>(aCount),
                      static_cast<int>(mBytesPerPixel / mDataNbr));
  }
  return true;
}

// Read mode and read-write mode may read; a closed file or write mode raises. The return value is
// the number of bytes placed in theBuffer.
int64_t CCoreRasterFile::readFileOrder(int theRowNbr, int theColStart, int theColEnd, void* theBuffer) {
  static const char* const FUNC = "CCoreRasterFile::read";
  if (mRasterStatus == ORV_RASTER_CLOSED || mRasterStatus == ORV_RASTER_WRITE) {
    fdfTraceLine(ORV_TRACE_ACTIVE, "Error: attempting to read from the raster file " + mFileName + "\n");
    fdfRaiseTraced(ORV_ERR_RASTER_READ, FUNC,
                   mRasterStatus == ORV_RASTER_CLOSED ? "while it was not open\n" : "while it was open in write mode\n",
                   mFileName);
  }
  // A negative end column means up to the last pixel. For BIT cells the whole line is always read,
  // because pixels share bytes.
  if (theColEnd < 0) theColEnd = mNrOfPixelsPerLine - 1;
  if (mCellType == ORV_CELL_BIT) {
    theColStart = 0;
    theColEnd = mNrOfPixelsPerLine - 1;
  }
  // A request outside the image is refused: clamping it would hand back
  // another line or other columns than the ones asked for.
  if (theRowNbr < 0 || theRowNbr >= mNrOfLinesPerImage) {
    fdfRaiseTraced(ORV_ERR_RASTER_READ, FUNC, fdfFormat("Requested line %d is outside the image!\n", theRowNbr),
                   mFileName);
  }
  if (theColStart < 0 || theColEnd >= mNrOfPixelsPerLine || theColStart > theColEnd) {
    fdfRaiseTraced(ORV_ERR_RASTER_READ, FUNC,
                   fdfFormat("Requested column %d - %d is outside the image!\n", theColStart, theColEnd), mFileName);
  }
  // A failed seek raises a read error rather than reading from a stale position.
  if (!seekLinePosition(theRowNbr, false)) {
    fdfRaiseTraced(ORV_ERR_RASTER_READ, FUNC, fdfFormat(" ERROR LOOP BEFORE seekLinePosition  : %d", theRowNbr),
                   mFileName);
  }
  // Only the requested pixels' bytes are transferred (BIT: the whole line).
  const int64_t aFirstByte =
      mRowPrefix + (mCellType == ORV_CELL_BIT ? 0 : static_cast<int64_t>(theColStart) * mBytesPerPixel);
  // Example: row 2, columns 3 to 5, 4 bytes per pixel, prefix 8. The read starts at byte 8 + 3 × 4
  // = 20 of the record and takes 3 × 4 = 12 bytes.
  const int64_t aCount = mCellType == ORV_CELL_BIT
                             ? linePixelBytes()
                             : static_cast<int64_t>(theColEnd - theColStart + 1) * mBytesPerPixel;
  const int64_t aOffset = lineOffset(theRowNbr) + aFirstByte;
  if (!NORV_LOG_PRIVATE::preadAll(mFd, theBuffer, static_cast<size_t>(aCount), aOffset)) {
    // errno is saved before the trace calls can overwrite it.
    const int aErrno = errno;
    fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("Read file  ERROR : STATUS %d  %s", mRasterStatus, mFileName.c_str()));
    fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("(mRecordLen * theRowNbr) %lld  mRecordLen %lld  line %d",
                               static_cast<long long>(mRecordLen) * theRowNbr, static_cast<long long>(mRecordLen),
                               theRowNbr));
    fdfRaiseTraced(ORV_ERR_RASTER_READ, FUNC, fdfFormat("Read file : STATUS %d errno %d", mRasterStatus, aErrno),
                   mFileName);
  }
  // The position moves past the whole record and the line number goes up by one. A following read
  // of the next row therefore takes the same-line path in seekLinePosition.
  mFilePosition = lineOffset(theRowNbr) + mRecordLen;
  ++mLinePosition;
  if (mMaxLineWritten < mLinePosition) mMaxLineWritten = mLinePosition;
  return aCount;
}

// Write mode and read-write mode may write; a closed file or read mode raises. The row must lie
// inside the image before the position is moved.
void CCoreRasterFile::prepareWrite(int theRowNbr, const char* theFunction) {
  if (mRasterStatus == ORV_RASTER_CLOSED || mRasterStatus == ORV_RASTER_READ) {
    fdfTraceLine(ORV_TRACE_ACTIVE, "Error: attempting to write to the raster file " + mFileName + "\n");
    fdfRaiseTraced(ORV_ERR_RASTER_WRITE, theFunction,
                   mRasterStatus == ORV_RASTER_CLOSED ? "while it was not open\n" : "while it was open in read mode\n",
                   mFileName);
  }
  // A line outside the image is refused: clamping it would overwrite the
  // first or last line.
  if (theRowNbr < 0 || theRowNbr >= mNrOfLinesPerImage) {
    fdfRaiseTraced(ORV_ERR_RASTER_WRITE, theFunction,
                   fdfFormat("Request to write line %d outside the image!\n", theRowNbr), mFileName);
  }
  if (!seekLinePosition(theRowNbr, true)) fdfRaise(ORV_ERR_RASTER_WRITE, theFunction, mFileName);
}

// Write mode with a prefix or suffix writes the whole record from mRecordBuffer, whose prefix and
// suffix stay zero. All other cases write only the pixel bytes, at the record offset plus the
// prefix.
void CCoreRasterFile::writeFileOrder(int theRowNbr, const unsigned char* thePixels, const char* theFunction) {
  const int64_t aPixelBytes = linePixelBytes();
  bool aDone = false;
  if ((mRowPrefix > 0 || mRowSuffix > 0) && mRasterStatus == ORV_RASTER_WRITE) {
    unsigned char* aRecord = mRecordBuffer.data();
    // The copy is skipped when write has already put the swapped pixels in the record buffer,
    // since source and target would be the same bytes.
    if (thePixels != aRecord + mRowPrefix) std::memcpy(aRecord + mRowPrefix, thePixels, static_cast<size_t>(aPixelBytes));
    aDone = flocal_pwrite(mFd, aRecord, mRecordLen, lineOffset(theRowNbr));
    if (!aDone) {
      fdfTraceLine(ORV_TRACE_ACTIVE,
                   fdfFormat("Error: impossible to write record %dLEN : %lld  on file %s  errno = %d", theRowNbr,
                             static_cast<long long>(mRecordLen), mFileName.c_str(), errno));
    }
  } else {
    // Update mode leaves the prefix and suffix bytes in the file as they are.
    aDone = flocal_pwrite(mFd, thePixels, aPixelBytes, lineOffset(theRowNbr) + mRowPrefix);
    if (!aDone) {
      const int aErrno = errno;
      fdfTraceLine(ORV_TRACE_ACTIVE, "Write mFileStream: " + mFileName);
      fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("size: %lld", static_cast<long long>(aPixelBytes)));
      fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("errno : %d", aErrno));
      fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("theRowStart : %d", theRowNbr));
    }
  }
  // Any failed write is raised once both paths have traced their details. The position is only
  // advanced after a successful write.
  if (!aDone) fdfRaise(ORV_ERR_RASTER_WRITE, theFunction, mFileName);
  mFilePosition = lineOffset(theRowNbr) + mRecordLen;
  ++mLinePosition;
  if (mMaxLineWritten < mLinePosition) mMaxLineWritten = mLinePosition;
}

// Every failure raises through prepareWrite or writeFileOrder, or becomes the guarded error, so
// the result is always true.
bool CCoreRasterFile::write(int theRowNbr, const void* theBuffer) {
  static const char* const FUNC = "CCoreRasterFile::write";
  ORV_RASTER_GUARDED(FUNC, {
    prepareWrite(theRowNbr, FUNC);
    const unsigned char* aPixels = static_cast<const unsigned char*>(theBuffer);
    if (mSwap) {
      // The bytes are swapped in a private copy: the caller's line stays as given.
      unsigned char* aCopy = mRecordBuffer.data() + mRowPrefix;
      // The swap copy lands in the pixel area of mRecordBuffer, so writeFileOrder finds the pixels
      // already in place for whole-record writes.
      const size_t aBytes = static_cast<size_t>(linePixelBytes());
      std::memcpy(aCopy, aPixels, aBytes);
      fdfSwapComponents(aCopy, aBytes, static_cast<int>(mBytesPerPixel / mDataNbr));
      aPixels = aCopy;
    }
    writeFileOrder(theRowNbr, aPixels, FUNC);
    return true;
  })
}

// The buffer is reallocated and zeroed only when the line size changes; otherwise it keeps
// whatever it held from its last use.
unsigned char* CCoreRasterFile::lineBuffer() {
  const size_t aBytes = static_cast<size_t>(linePixelBytes());
  if (mLineBuffer.size() != aBytes) mLineBuffer.assign(aBytes, 0);
  return mLineBuffer.data();
}

// ---------------------------------------------------------------------------
// Close

void CCoreRasterFile::close() {
  ORV_RASTER_GUARDED("CCoreRasterFile::close", { closeImpl(); })
}

// Closing a closed object raises. In write mode, lines past mMaxLineWritten are filled first, then
// the descriptor is closed and the state reset.
void CCoreRasterFile::closeImpl() {
  static const char* const FUNC = "CCoreRasterFile::close";
  fdfTracePrintf("CLOSE this %p\n", static_cast<void*>(this));
  if (mRasterStatus == ORV_RASTER_CLOSED) {
    fdfTracePrintf("this %p\n", static_cast<void*>(this));
    fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("mRasterStatus %d", mRasterStatus));
    fdfTraceLine(ORV_TRACE_ACTIVE, "Error: attempting to close a raster file ");
    fdfRaiseTraced(ORV_ERR_FILE_OPEN, FUNC, " while it was not open\n",
                   mFileName.empty() ? std::string("no file name") : mFileName);
  }
  // Only write mode fills, and only from mMaxLineWritten onwards. With 100 lines and rows 0 to 59
  // written, rows 60 to 99 are filled, a count of 40. Read-write files are never extended here.
  if (mRasterStatus == ORV_RASTER_WRITE && mMaxLineWritten < mNrOfLinesPerImage) {
    fdfTraceLine(ORV_TRACE_ACTIVE,
                 fdfFormat("\nWARNING some lines set to null value  were put on file : %d in file : %s",
                           mNrOfLinesPerImage - mMaxLineWritten, mFileName.c_str()));
    fdfGetTraceStream().flush();
    // The missing lines are written as lines of the null value, as the
    // warning says (zero may be a valid value of the raster).
    unsigned char* aLine = lineBuffer();
    if (mCellType == ORV_CELL_BYTE_COMPLEX || mCellType == ORV_CELL_UBYTE_COMPLEX) {
      std::memset(aLine, 0, mLineBuffer.size());
    } else {
      const std::vector<float> aNull(static_cast<size_t>(mNrOfPixelsPerLine), static_cast<float>(mDummyVal));
      convertLine(aNull.data(), aLine);
      // The fill goes through writeFileOrder directly rather than through write, so the null line
      // must be swapped here to match the file's byte order.
      if (mSwap) fdfSwapComponents(aLine, mLineBuffer.size(), static_cast<int>(mBytesPerPixel / mDataNbr));
    }
    for (int aRow = mMaxLineWritten; aRow < mNrOfLinesPerImage; ++aRow) {
      prepareWrite(aRow, FUNC);
      writeFileOrder(aRow, aLine, FUNC);
    }
  }
  // mFd is cleared before the close, so resetClosed does not close the same descriptor a second
  // time.
  const int aFd = mFd;
  mFd = -1;
  const bool aClosed = ::close(aFd) == 0;
  // errno is taken straight after close, before the tracing and reset calls can change it.
  const int aErrno = errno;
  // The counter goes down even when the close fails, matching the increment made by the successful
  // open.
  --gOpenRasterFileCount;
  if (mRasterStatus == ORV_RASTER_WRITE) fdfTracePrintf("TOTAL OPEN FILE : %d\n", gOpenRasterFileCount);
  // The name is copied because resetClosed clears mFileName, and the object is left closed before
  // any raise.
  const std::string aName = mFileName;
  resetClosed();
  // A failed close of a written file may have lost data (a full disk): it
  // is a write error, never success.
  if (!aClosed) {
    fdfRaiseTraced(ORV_ERR_RASTER_WRITE, FUNC,
                   fdfFormat("Error: closing the raster file %s  errno = %d", aName.c_str(), aErrno), aName);
  }
}

// ---------------------------------------------------------------------------
// State dump

void CCoreRasterFile::print_info(const char* theLabel) {
  // Skips all output below the active trace level. A null label prints as empty, and only a
  // failure while dumping is raised as ORV_ERR_RASTER_FILE_EXCEPTION.
  fdfPassRaisesThrough(
      [&] {
        if (fdfGetTraceLevel() < ORV_TRACE_ACTIVE) return;
        const char* aLabel = theLabel != nullptr ? theLabel : "";
        const void* aThis = static_cast<const void*>(this);
        flocal_trace(fdfFormat(" this           = %p", aThis));
        std::string aHead = std::string("\n\n ********************** ") + aLabel;
        switch (mRasterStatus) {
          case ORV_RASTER_READ: aHead += "- RASTER FILE IN READ MODE **********************"; break;
          case ORV_RASTER_WRITE: aHead += "- RASTER FILE IN WRITE MODE **********************"; break;
          case ORV_RASTER_READ_WRITE: aHead += "- RASTER FILE IN READ AND WRITE MODE **********************"; break;
          default: aHead += "- RASTER FILE CLOSE **********************\n\n"; break;
        }
        // A closed file has its name cleared by resetClosed, so the name is printed only while the
        // file is open.
        if (mRasterStatus != ORV_RASTER_CLOSED) aHead += "\n\n" + mFileName + "\n\n";
        flocal_trace(aHead);
        flocal_trace(fdfFormat(" this           = %p", aThis));
        flocal_trace(std::string(" CellType       = ") + fdfCellTypeName(mCellType));
        flocal_trace(std::string(" mDataUnits     = ") + NORV_UTILITY::getDataUnitsName(mDataUnits));
        flocal_trace(fdfFormat(" mDummyVal      = %f", mDummyVal));
        flocal_trace(fdfFormat(" mHeaderLen     = %lld", static_cast<long long>(mHeaderLen)));
        flocal_trace(fdfFormat(" mRecordLen     = %lld", static_cast<long long>(mRecordLen)));
        flocal_trace(fdfFormat(" mRowPrefix     = %lld", static_cast<long long>(mRowPrefix)));
        flocal_trace(fdfFormat(" mRowSuffix     = %lld", static_cast<long long>(mRowSuffix)));
        flocal_trace(fdfFormat(" mFooterLen     = %lld", static_cast<long long>(mFooterLen)));
        flocal_trace(fdfFormat(" mLinePosition  = %d", mLinePosition));
        flocal_trace(fdfFormat(" mBytesPerPixel = %lld", static_cast<long long>(mBytesPerPixel)));
        flocal_trace(fdfFormat(" mDataNbr       = %d", mDataNbr));
        flocal_trace(fdfFormat(" mMaxLineWritten = %d", mMaxLineWritten));
        flocal_trace(fdfFormat(" mMaxLineSeek   = %d", mMaxLineSeek));
        flocal_trace(fdfFormat(" NrOfPixelsPerLine   = %d", mNrOfPixelsPerLine));
        flocal_trace(fdfFormat(" NrOfLinesPerImage   = %d", mNrOfLinesPerImage));
        flocal_trace(fdfFormat(" mRealScaleFactor   = %f", mRealScaleFactor));
        flocal_trace(fdfFormat(" mImaginaryScaleFactor   = %f", mImaginaryScaleFactor));
        flocal_trace(fdfFormat(" mScaleFactor   = %d", mScaleFactor ? 1 : 0));
        flocal_trace("Lines time direction : INCREASE\n");
        flocal_trace("Pixels time direction : INCREASE\n");
        flocal_trace(mSwap ? " Swap DATA\n" : " Normal DATA\n");
        flocal_trace("\n\n *****************************************************************************\n\n");
      },
      [&] { fdfRaise(ORV_ERR_RASTER_FILE_EXCEPTION, "CCoreRasterFile::print_info", fdfGetActualStep()); });
}
