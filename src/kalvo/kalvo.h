// The module object of the time-series modelling module.
//
// A modelling command fills a KalvoSettings record, hands a copy to
// Kalvo::initModels (which builds the model prototypes in the fixed order
// Linear, Quadratic, Periodical, then the phenomenological models) and calls
// Kalvo::run once: the run orders the input rasters by date, keeps those of
// the optional date window, loads the external series, creates every output
// raster with its headers and the meta list of each model, and then reads the
// stack block by block, fits every pixel of every line in parallel and writes
// the block of every output. The classification command sets the
// classification settings and calls Kalvo::classify (kalvo_classification_run.cpp).
//
// Where the module object's parts live: kalvo.cpp (model set-up, L1 norm,
// criterion, block layout), kalvo_external_series.cpp (the CSV table and the
// raster list of a phenomenological model), kalvo_run.cpp (the run's steps
// and its loop over blocks and models), kalvo_pixel_fit.cpp (FitWorkspace,
// fitLine, fitRows), kalvo_outputs.cpp (output headers, creation and block
// writes), kalvo_classification_rule.cpp (the per-pixel classification rule,
// the majority filter) and kalvo_classification_run.cpp (the classification
// command's run).
//
// Model m counts from 0 in the order of mModels; its user-facing number is
// m + 1. Entry m of every per-model list belongs to mModels[m].
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kalvo/kalvo_models.h"
#include "runtime/orv_core_time_man_utility.h"
#include "runtime/orv_float_matrix.h"
#include "raster/orv_no_data.h"

class CSectionDataGroup;
class CGeocodedImagePool;

namespace NORV_KALVO {

// Bounds of one model's coefficients, one entry per coefficient in each list.
struct ModelParameterLimits {
  std::vector<bool> mLowerLimited;
  std::vector<bool> mUpperLimited;
  std::vector<double> mMinimums;
  std::vector<double> mMaximums;
};

// Limits that bound every coefficient j below by theMin[j] and above by
// theMax[j] (both flags set, as the commands set them).
ModelParameterLimits boundedLimits(std::vector<double> theMin, std::vector<double> theMax);

// What a modelling command hands to the module object.
struct KalvoSettings {
  bool analyse_subset = false;
  std::string initial_date_interval;  // "01-JAN-1970" form
  std::string final_date_interval;
  bool linear_fit = false;
  bool quadratic_fit = false;
  bool periodical_fit = false;
  bool phenomenological_fit = false;
  bool generate_fitted_ts = false;
  std::string input_meta_file;  // the meta list the inputs come from (none: not known)
  ModelParameterLimits linear_limits;
  ModelParameterLimits quadratic_limits;
  ModelParameterLimits periodical_limits;
  ModelParameterLimits phenomenological_limits;
};

// What the classification command hands to the module object.
struct KalvoClassificationSettings {
  bool generate_classified_ts = false;
  bool mayority_filter = false;
  int mf_win_size = 0;
  double L1_threshold = 0.0;
  double rmse_threshold = 0.0;
};

// Raster headers of a list of rasters, one group per raster, in list order.
using HeaderList = std::vector<std::unique_ptr<CSectionDataGroup>>;

// A new raster-header group: tag "HEADER_INFO" and the 21 raster-header sections.
std::unique_ptr<CSectionDataGroup> newRasterHeaderGroup();

// The no-data rule of raster values (raster/orv_no_data.h).
using ::isNoDataValue;

// The day number of a record when valid, else -999999.
int dayNumberOrInvalid(const CTimeInfo& theDate);

// Day number of every record: its day number when valid, else -999999.
std::vector<int> toDayNumbers(const std::vector<CTimeInfo>& theDates);

// The L1 raster of a block: per cell, the mean of |v| over the cell's valid
// samples (values that are not no-data against theNullValue), each term
// |v| / n computed and added in float in the order of the matrices; the
// null value when no sample is valid. Always true.
bool computeL1Norm(const std::vector<FloatMatrix2D>& theInputs, int theRows, int theColumns, float theNullValue,
                   FloatMatrix2D theOutput);

// Block layout of a stack of theRasters rasters of theLines x thePixels
// floats in blocks of whole lines within theBudget bytes. The stack's size
// counts lines x rasters x pixels x 4 bytes divided (in integers) by
// theDivisor: the modelling run counts its whole input stack (1), the
// classification a seventh of its stack (7). Blocks = ceil(size / budget),
// at least one and at most one per line (one line a block for a budget of
// 0); lines per block = ceil(lines / blocks); no lines: one empty block.
struct BlockLayout {
  int mNrOfBlocks = 1;
  int mLinesPerBlock = 0;
};
BlockLayout computeBlockLayout(int theLines, long long theRasters, int thePixels, std::uint64_t theBudget,
                               unsigned theDivisor = 1);

// The image lines of block theBlock: its first line and how many lines of
// the image it holds (none for a block past the last line).
struct BlockLines {
  int mFirst = 0;
  int mCount = 0;
};
BlockLines blockLines(int theBlock, int theLinesPerBlock, int theLines);

// Creates the raster thePath afresh, empty, with theHeader (none: the
// description next to the file): a file of an earlier run is removed first,
// so none of its bytes survives, and every line is then written once by the
// block writer. False when the raster cannot be created.
bool createRasterAfresh(const std::string& thePath, const CSectionDataGroup* theHeader);

// Writes the meta file of theRasters, base theSeriesName, and its header
// (NORV_UTILITY::generate_meta_file); a file of the two that cannot be
// written ends the run with 40012 naming it, raised in theFunction.
void writeOutputMeta(const std::string& theSeriesName, const std::vector<std::string>& theRasters,
                     const char* theFunction);

// A copy of theSource whose cells are FLOAT (results are never truncated to
// the cell type of an integer input), with theDataUnits when given.
std::unique_ptr<CSectionDataGroup> floatOutputHeader(const CSectionDataGroup& theSource, const char* theDataUnits);

// The output names of one model: R_n/n.
std::string modelOutputBase(const std::string& theOutRoot, const std::string& theName);

// One output raster of a model.
struct ModelOutputRaster {
  enum Kind { kRms, kCriterion, kL1, kParameter, kSeries };
  Kind mKind;
  int mIndex = 0;  // the coefficient (kParameter) or the input date (kSeries)
  std::string mPath;
};
// The output rasters of the model theName with theParams coefficients, in
// the order of its meta list: rms, daic, l1, a0 .. a(P-1), then one fitted
// series per input base name of theSeriesNames (empty: no fitted series).
std::vector<ModelOutputRaster> modelOutputs(const std::string& theOutRoot, const std::string& theName, int theParams,
                                      const std::vector<std::string>& theSeriesNames);

// At most this many rasters are open at once while a block is read or
// written.
inline constexpr int kOpenGroupFiles = 64;

// Writes theValue into every cell of every matrix, rows shared out between
// the threads (the pages of new matrices are touched before they are used).
void fillMatrices(const std::vector<FloatMatrix2D>& theMatrices, int theRows, int theColumns, float theValue);

// True when theDate lies strictly after theStart and strictly before theEnd
// (day numbers first, then seconds of the day within 1e-9 s).
bool isInsideDateWindow(const CTimeInfo& theDate, const CTimeInfo& theStart, const CTimeInfo& theEnd);

// A model named after its file (a phenomenological model after its external
// file, a classified model after its meta file) takes the file name without
// folder and extension, a trailing "_meta" (any case) removed.
constexpr const char* kModelFileSuffix = "_meta";

// The information criterion of a fit with theN samples, theK coefficients
// (fixed ones included) and the RMSE as stored: n ln(n R^2) + 2K, the
// logarithm and the products in float, the sum in double; minus infinity
// for an exact fit.
double computeCriterion(float theRms, int theN, int theK);

// Checks made before a run or a classification creates any output.
//
// Raises 40005, with the raster's path, for the first raster of thePaths (in
// list order) whose header gives a negative offset, prefix or suffix, or
// whose data file is shorter than its header says: header offset, every
// record but the last, and the last record's prefix and pixel data, and at
// least one row suffix (CRasterFileParam::dataFileSize). theHeaders, when
// given, holds the headers of thePaths in the same order; otherwise each
// header is read here.
// A raster whose header cannot be read, whose geometry an open would refuse,
// or that is not a regular file is passed over here: its reader reports it
// when it opens the raster.
void checkRasterFileSizes(const std::vector<std::string>& thePaths, const char* theFunction,
                          const HeaderList* theHeaders = nullptr);
// The files an input raster is made of: the data file, its XML and legacy
// descriptions and its ENVI header.
std::vector<std::string> inputRasterFiles(const std::string& theRaster);
// The files an output raster is written as: the data file, its XML
// description and its ENVI header.
std::vector<std::string> outputRasterFiles(const std::string& theRaster);
// A meta file and its ENVI header.
std::vector<std::string> metaFileFiles(const std::string& theMetaFile);
// Raises 70000, naming both paths, when a file of theOutputs would be a file
// of theInputs (the first such output in list order). Two paths name one
// file when they have the same device and inode; a path that does not exist
// is taken as the file it will name once the folders it lacks are made (its
// existing part resolved through the file system, symbolic links followed,
// the rest, ".." included, applied as text), compared by device and inode
// when that file exists and by that absolute path when it does not.
void checkOutputsAreNotInputs(const std::vector<std::string>& theOutputs, const std::vector<std::string>& theInputs,
                              const char* theFunction);
// Raises 70000, naming both paths, at the first file of theOutputs (in list
// order) that is one file with an earlier one, by the rule above: two
// outputs of one run would be written over each other.
void checkOutputsAreDistinct(const std::vector<std::string>& theOutputs, const char* theFunction);

// One dated row of an external CSV series.
struct CsvSeries {
  std::vector<float> mValues;
  std::vector<CTimeInfo> mDates;
};

// Reads a dated-value table: a header line, then "day-month-year,value"
// lines (CR LF endings and trailing blank lines accepted); the rows sorted
// by date, equal dates keeping their file order. A file that cannot be
// opened raises 40002; a malformed line or a date that is not a valid date
// raises 100001 naming the file and the line.
CsvSeries readCsvSeries(const std::string& thePath);

// The result matrices of one model for one block.
struct ModelMatrices {
  FloatMatrix2D mRms = nullptr;
  FloatMatrix2D mCriterion = nullptr;
  std::vector<FloatMatrix2D> mParameters;  // one per model parameter
  std::vector<FloatMatrix2D> mSeries;      // one per input date, only with fitted series
};

// Pixels of a row handed to a thread at a time.
inline constexpr int kFitPieceColumns = 256;

// Per-thread working storage of the per-pixel fit, made before the parallel
// loop so that the workers allocate nothing while they fit (the fitter's
// storage lives in the clone and is kept from one pixel to the next). Each
// worker's storage is made on the thread that will use it and starts on a
// cache line of its own, so no two threads write to the same line.
class FitWorkspace;
struct alignas(64) FitWorkspaceWorker {
  std::unique_ptr<InverseKalvoModelling> mClone;
  std::vector<float> mSeriesBlock;  // the series of the pixels in hand, date by date
  std::vector<int> mSampleIndex;    // input date of each valid sample
  std::vector<float> mFitted;
  std::vector<int> mFittedDates;
  bool mFailed = false;  // a fit of this worker failed (see fitLine)
};

// What fitLine reads: the pixels mFirstColumn .. mEndColumn-1 of row mRow
// of the block, the model index, the block's input matrices with the day
// number of every input date, and for a raster-list series the sampled
// external rasters (mPoolImages), their no-data value and their days.
struct FitLineInputs {
  int mRow;
  int mFirstColumn;
  int mEndColumn;
  int mModel;
  const std::vector<FloatMatrix2D>& mInputs;
  const std::vector<int>& mInputDays;
  const std::vector<FloatMatrix2D>& mPoolImages;
  float mPoolDummy;
  const std::vector<int>& mPoolDays;
};

class Kalvo {
 public:
  Kalvo();
  ~Kalvo();
  Kalvo(const Kalvo&) = delete;
  Kalvo& operator=(const Kalvo&) = delete;

  // Builds the model prototypes of the settings (theNrOfExternalFiles
  // phenomenological models when that fit is on). Always true.
  bool initModels(KalvoSettings theSettings, int theNrOfExternalFiles);
  // Releases the pools of the raster-list series. Always true.
  bool freeExternalPools();

  // One modelling run (see the file comment). True after the last block.
  bool run(std::vector<std::string> theInputs, std::vector<std::string> theExternalFiles, std::string theOutRoot,
           std::uint64_t theMemoryBudget);

  // Orders theInputs by acquisition date, keeps those of the date window and
  // reads their headers; theInputs becomes the selection.
  bool initInFiles(std::vector<std::string>& theInputs, HeaderList& theHeaders, std::vector<CTimeInfo>& theDates);
  // Reads the header of every path, in order.
  bool initInMultiFiles(std::vector<std::string> thePaths, HeaderList& theHeaders);
  // Creates the output rasters, headers and meta file of one model.
  bool initOutFiles(const std::string& theOutRoot, InverseKalvoModelling& theModel,
                    const std::vector<std::string>& theBaseNames, const HeaderList& theHeaders);
  // Reads block theBlock of every raster into the matrices, one file per
  // thread; every failure is raised on the calling thread, for the first
  // failing file in list order.
  bool readMultiFile(const std::vector<std::string>& thePaths, const HeaderList& theHeaders, int theBlock,
                     const std::vector<FloatMatrix2D>& theMatrices);
  // Writes block theBlock of one raster (created when missing).
  bool writeChunk(const std::string& thePath, const CSectionDataGroup& theHeader, int theBlock,
                  FloatMatrix2D theMatrix);
  // Writes block theBlock of every raster from its matrix, one file per
  // thread (rasters created when missing); every failure is raised on the
  // calling thread, for the first failing file in list order.
  bool writeChunkVector(const std::vector<std::string>& thePaths, const std::vector<const CSectionDataGroup*>& theHeaders,
                        int theBlock, const std::vector<FloatMatrix2D>& theMatrices);

  // Loads the external series of the phenomenological models.
  bool initExternalMeassuerments(std::vector<std::string> theExternalFiles, std::string theReferenceRaster);

  // Fits model mModel to the pixels mFirstColumn .. mEndColumn-1 of row mRow
  // of the block (theIn) and stores their results in that row of
  // theOutputs, with theWorker's storage. Per pixel: gather its valid
  // samples, fit, store the RMSE, criterion and coefficients, then the
  // fitted series. Never throws: a failure sets theWorker.mFailed and ends
  // the call, and a call on a worker whose flag is set fits nothing. Under
  // fitRows the thread's raises are held back, so a failed memory request
  // arrives here as an exception (not as the handler's report) and sets the
  // flag; fitRows then reports it on the calling thread as 30000.
  void fitLine(const FitLineInputs& theIn, ModelMatrices& theOutputs, FitWorkspaceWorker& theWorker) const;
  // Fits model theModel to rows 0 .. theRows-1 of the block on the OpenMP
  // threads: pieces of rows are handed out in row order as threads ask, so
  // slow pixels do not stall the others, and there is one parallel region
  // per call. With theReportProgress the main thread reports each row it
  // reaches (percentage of mLinesPerBlock); a stop request ends the run with
  // 50000 once the pieces in hand are done. No thread reports while the loop
  // runs: a worker's failure (a failed memory request) is reported after it,
  // on the calling thread, as the handler of failed memory requests reports
  // (30000).
  void fitRows(int theModel, int theRows, const std::vector<FloatMatrix2D>& thePoolImages, float thePoolDummy,
               ModelMatrices& theOutputs, const std::vector<FloatMatrix2D>& theInputs,
               const std::vector<int>& theInputDays, FitWorkspace& theWorkspace, bool theReportProgress);

  // Classification of earlier modelling results (kalvo_classification_run.cpp).
  bool classify(std::vector<std::string> theMetaFiles, std::string theOutRoot, std::uint64_t theMemoryBudget);
  // Writes the headers of "classification" (class names, colour table),
  // "classification_rms" and "classification_daic".
  bool initOutClassification(const std::string& theOutRoot, const CSectionDataGroup& theTemplate);
  // The per-pixel rule over row theRow of the block buffers (classify runs
  // the rows of a block in parallel).
  void classifyLine(int theRow, FloatMatrix2D theL1, const std::vector<FloatMatrix2D>& theRms,
                    const std::vector<FloatMatrix2D>& theCriteria, FloatMatrix2D theClass, FloatMatrix2D theChosenRms,
                    FloatMatrix2D theChosenCriterion) const;
  // The majority filter over a whole class image (rows of theIn to theOut).
  bool majorityFilter(const float* const* theIn, float* const* theOut, int theLines, int thePixels,
                      int theWindowSize) const;
  // Creates the classified series rasters and their meta file; theOutputs
  // receives their paths.
  bool initOutTS(const std::string& theOutRoot, const std::string& theStem, const std::vector<std::string>& theTails,
                 const HeaderList& theHeaders, std::vector<std::string>& theOutputs);
  // The null value of the class raster (NaN when the inputs' null value is a
  // class value).
  float classNullValue() const;
  // The majority-filter step and the classified-series step of classify.
  void runMajorityFilter(const std::string& theOutRoot);
  void writeClassifiedSeries(const std::string& theOutRoot);

  KalvoSettings mSettings;
  KalvoClassificationSettings mClassificationSettings;
  std::vector<std::string> mClassifiedMetaFiles;
  int mNrOfDates = 0;
  int mNrOfExternalFiles = 0;
  int mLinesPerBlock = 0;
  int mNrOfBlocks = 0;
  int mNrOfPixelsPerLine = 0;
  int mNrOfLinesPerImage = 0;
  float mNullCellValue = 0.0f;
  std::vector<std::unique_ptr<InverseKalvoModelling>> mModels;
  std::vector<int> mModelCoefficientCounts;
  // Classification: the fitted-series rasters of every meta, in meta order.
  std::vector<std::vector<std::string>> mSeriesLists;
  std::vector<bool> mUsesExternalSeries;
  std::vector<bool> mExternalSeriesIsCsv;
  // Pools of the raster-list series (null for a model without one).
  std::vector<std::shared_ptr<CGeocodedImagePool>> mExternalPools;
  std::vector<std::vector<CTimeInfo>> mExternalPoolDates;
  // The rasters of each raster-list series, in date order (empty otherwise).
  std::vector<std::vector<std::string>> mExternalRasterFiles;
  std::vector<std::vector<float>> mCsvValues;
  std::vector<std::vector<CTimeInfo>> mCsvDates;

 private:
  // The steps of run, in their order (kalvo_run.cpp).
  struct RunState;
  // Lines, pixels and no-data value of the first input; a zero budget is refused.
  void readRunGeometry(RunState& theRun, std::uint64_t theMemoryBudget);
  // The inputs of the date window in date order, each of the first one's geometry.
  void selectRunInputs(RunState& theRun);
  // The input base names (unique with fitted series) and the names of the
  // phenomenological models.
  void setRunNames(RunState& theRun, const std::vector<std::string>& theExternalFiles);
  // Refuses (70000) a run in which an output or its description would be
  // written over an input raster, its description, the input meta file or
  // an external-series file, or in which two outputs would be one file (a
  // fitted series named like another output of its model, "rms" say).
  void checkRunOutputs(const RunState& theRun, const std::vector<std::string>& theExternalFiles) const;
  // Every output raster with its headers and meta lists; the output headers.
  void initRunOutputs(RunState& theRun);
  // The result matrices of every model and block, made and touched once.
  void allocateRunOutputs(RunState& theRun);
  // One block: its inputs, its L1 norm, then every model in turn.
  void runBlock(RunState& theRun, int theBlock);
  // One model on one block: its fits, then its output rasters.
  void runModelBlock(RunState& theRun, int theBlock, int theRows, int theModel, FloatMatrix2D theL1);
};

// Per-thread working storage of fitLine for one model (see FitWorkspace above).
class FitWorkspace {
 public:
  // Storage for theThreads workers (0: the OpenMP default) fitting clones of
  // model theModel of theKalvo to series of up to mNrOfDates samples; a CSV
  // series is converted to day numbers once here and given to every clone.
  // A failure on one of the threads that make the storage (a failed memory
  // request among them) is raised on the calling thread.
  FitWorkspace(const Kalvo& theKalvo, int theModel, int theThreads);
  ~FitWorkspace();

  using Worker = FitWorkspaceWorker;
  std::vector<Worker> mWorkers;
  std::vector<int> mPoolDays;  // day number of each pool image (raster-list series)
};

}  // namespace NORV_KALVO
