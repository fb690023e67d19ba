// Flat binary raster files, moved line by line.
//
// A raster data file is a header area (skipped), then one record per image
// line: row prefix, pixel data, row suffix. Geometry, cell type, byte order,
// null value and scale factors come from the raster's header group (section
// RasterInfo). CCoreRasterFile opens such a file for reading, writing or
// update, transfers one line's pixel data at a time (read, write) or converts
// a line to and from floats (read_real, write_real).
//
// The file is accessed through a file descriptor with positioned reads and
// writes (pread/pwrite, 64-bit offsets): a transfer at the line where the
// file stands needs no seek. The "native handles" switch of the creator is
// kept for the callers that set it; both forms use the same descriptor I/O.
//
// Every failure ends the run through BelquinCore::call_exit_program_str;
// open_read alone returns false, when the header cannot give the parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CSectionDataGroup;

// Pixels a line may hold at most.
constexpr int CORV_RASTER_FILE_MAX_COLS = 500000;

// Number of raster files open in the process.
int fdfGetOpenRasterFileCount();

// The open parameters of a raster file, taken from its header.
class CRasterFileParam {
 public:
  // Fills the record for theFileName from theHeader, or, without a header,
  // from the description read next to the file (".sml", then "_hdr", then
  // the name itself). False when there is no file name, the description
  // cannot be read, or lines, pixels or cell type are not set.
  bool init(const std::string& theFileName, const CSectionDataGroup* theHeader);
  // The smallest size, in bytes, of a data file from which every line of
  // this geometry can be read: the header area, every record but the last,
  // and the last record's prefix and pixel data (its suffix is never read),
  // but never less than one row suffix: a suffix longer than the whole file
  // cannot lie inside it (so a record, which every open holds in memory,
  // stays within twice the file's size).
  // -1 when an open would refuse the geometry (lines below 1, pixels outside
  // 1..CORV_RASTER_FILE_MAX_COLS, unknown cell type, negative offset, prefix
  // or suffix); INT64_MAX when the size does not fit in 64 bits.
  int64_t dataFileSize() const;

  std::string mFileName;            // long-path form
  int mNrOfLinesPerImage = 0;
  int mNrOfPixelsPerLine = 0;
  int mCellType = -1;               // -1: unknown name
  int mDataUnits = 9;               // NUMBER when not set
  int64_t mHeaderOffset = 0;
  int64_t mRowPrefix = 0;
  int64_t mRowSuffix = 0;
  int64_t mFooterLen = 0;
  double mNullCellValue = 0.0;
  bool mBigEndian = false;
  double mRealScaleFactor = 1.0;
  double mImaginaryScaleFactor = 1.0;
};

class CCoreRasterFile {
 public:
  // Raster status.
  enum : int { ORV_RASTER_CLOSED = 0, ORV_RASTER_READ = 1, ORV_RASTER_WRITE = 2, ORV_RASTER_READ_WRITE = 3 };

  CCoreRasterFile();
  // An open file is closed first (a file open for writing is completed).
  virtual ~CCoreRasterFile();
  CCoreRasterFile(const CCoreRasterFile&) = delete;
  CCoreRasterFile& operator=(const CCoreRasterFile&) = delete;

  // ---- open (every open needs a closed object)
  // Reading: up to ten attempts to open the file, waiting 100 ms more after
  // each failure; false without opening when the header gives no parameters.
  bool open_read(const std::string& theFileName, const CSectionDataGroup* theHeader);
  // Writing: the file is created or emptied (after its geometry is checked).
  bool open_write(const std::string& theFileName, const CSectionDataGroup* theHeader);
  // Update: the file is created empty when missing; its content is kept.
  bool open_read_write(const std::string& theFileName, const CSectionDataGroup* theHeader);
  bool open_read_param(const CRasterFileParam& theParam);
  bool open_write_param(const CRasterFileParam& theParam);
  bool open_read_write_param(const CRasterFileParam& theParam);
  bool open_general_write(int theMode, const CRasterFileParam& theParam);

  // ---- line records
  // Reads the pixel data of columns theColStart..theColEnd (-1: the last
  // column) of line theRowNbr into theBuffer, which receives exactly those
  // pixels' bytes (BIT: the whole line's packed bytes), in machine order.
  bool read(int theRowNbr, int theColStart, int theColEnd, void* theBuffer);
  // Writes one whole line's pixel data from theBuffer (machine order; an
  // "MSBF" file gets swapped bytes, the caller's buffer is left alone).
  bool write(int theRowNbr, const void* theBuffer);
  // Positions the file at line theRowNbr's record.
  bool seekLinePosition(int theRowNbr, bool theWrite);
  // Moves the position forward by theByteCount bytes.
  bool seekRelative(int64_t theByteCount);

  // ---- typed transfer of a line as floats
  // Fills theOutput[0 .. c1 - c0] with pixels c0..c1 (c1 -1: the last
  // column) of line theRowNbr, with the null value, the scale factors and,
  // for complex cells, the power (or the amplitude with theAmplitude).
  bool read_real(float* theOutput, int theRowNbr, int theColStart, int theColEnd, bool theAmplitude);
  // Converts one whole line (mNrOfPixelsPerLine values) to the cell type and
  // writes it; values that are not finite are written as the null value.
  bool write_real(const float* theInput, int theRowNbr);

  // Sets the cell type with its pixel size and components; a code outside
  // 0..14 raises 40001.
  void setCellType(int theCellType);
  // Closes the file; a file open for writing gets its missing lines as
  // null-value lines first. Closing a closed object raises 40001.
  void close();
  // State dump to the trace under theLabel.
  void print_info(const char* theLabel);

  // ---- state
  int getRasterStatus() const { return mRasterStatus; }
  bool isOpen() const { return mRasterStatus != ORV_RASTER_CLOSED; }
  const std::string& getFileName() const { return mFileName; }
  int getCellType() const { return mCellType; }
  int getDataUnits() const { return mDataUnits; }
  double getDummyVal() const { return mDummyVal; }
  int getNrOfLinesPerImage() const { return mNrOfLinesPerImage; }
  int getNrOfPixelsPerLine() const { return mNrOfPixelsPerLine; }
  int getLinePosition() const { return mLinePosition; }
  int getMaxLineWritten() const { return mMaxLineWritten; }
  int64_t getRecordLen() const { return mRecordLen; }
  int64_t getBytesPerPixel() const { return mBytesPerPixel; }
  int getDataNbr() const { return mDataNbr; }
  bool isSwapped() const { return mSwap; }
  // The creator's switch to native file handles; set before opening.
  void setUseNativeHandles(bool theUse) { mUseNativeHandles = theUse; }
  bool getUseNativeHandles() const { return mUseNativeHandles; }

 protected:
  // Releases the descriptor, name and buffers and zeroes the positions.
  void resetClosed();

  int mRasterStatus = ORV_RASTER_CLOSED;
  std::string mFileName;
  int mCellType = -1;
  int mDataUnits = 9;
  double mDummyVal = 0.0;
  int64_t mHeaderLen = 0;
  int64_t mRecordLen = 0;
  int64_t mRowPrefix = 0;
  int64_t mRowSuffix = 0;
  int64_t mFooterLen = 0;
  int mLinePosition = 0;
  int64_t mBytesPerPixel = 0;
  int mDataNbr = 0;
  int mMaxLineWritten = 0;
  int mMaxLineSeek = 0;
  int mNrOfPixelsPerLine = 0;
  int mNrOfLinesPerImage = 0;
  double mRealScaleFactor = 1.0;
  double mImaginaryScaleFactor = 1.0;
  bool mScaleFactor = false;
  bool mSwap = false;
  // One whole record (zero-filled at open); also the private copy of a line
  // written to a swapped file.
  std::vector<unsigned char> mRecordBuffer;
  // One line's pixel data for the typed transfer; made on first use.
  std::vector<unsigned char> mLineBuffer;
  int mFd = -1;
  // Byte position after the last transfer or move (positions are explicit
  // in every transfer; seekRelative moves from here).
  int64_t mFilePosition = 0;
  bool mUseNativeHandles = false;

 private:
  bool openReadImpl(const CRasterFileParam& theParam);
  bool openGeneralWriteImpl(int theMode, const CRasterFileParam& theParam);
  void closeImpl();
  // Geometry and cell-type checks (40001).
  void checkGeometry(const CRasterFileParam& theParam, const char* theFunction);
  // Cell type, copied values, positions, swap flag, record length and buffer.
  void setUpLayout(const CRasterFileParam& theParam, const char* theFunction);
  // Pixel-data bytes of a whole line.
  int64_t linePixelBytes() const;
  // Byte offset of a line's record.
  int64_t lineOffset(int theRowNbr) const { return static_cast<int64_t>(theRowNbr) * mRecordLen + mHeaderLen; }
  // read without the byte swap: the pixel bytes in file order; returns
  // their count.
  int64_t readFileOrder(int theRowNbr, int theColStart, int theColEnd, void* theBuffer);
  // Checks the mode and the line, positions the file (40004 on failure).
  void prepareWrite(int theRowNbr, const char* theFunction);
  // Writes one line's pixel data already in file byte order at the line
  // prepared by prepareWrite.
  void writeFileOrder(int theRowNbr, const unsigned char* thePixels, const char* theFunction);
  // Converts a line of floats into the line buffer, in machine byte order.
  void convertLine(const float* theInput, unsigned char* theOutput) const;
  // The typed-transfer line buffer (made on first use).
  unsigned char* lineBuffer();
  [[noreturn]] void unexpectedException(const char* theFunction, int theLine);
};
