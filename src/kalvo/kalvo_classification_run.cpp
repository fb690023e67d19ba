// Classification of the models fitted by the modelling commands: per pixel
// "No Displacement", "Unclassified" or the model with the lowest information
// criterion; then the optional majority filter and the series of the chosen
// models (see kalvo_classification_rule.h for the rules themselves).
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"
#include "kalvo/kalvo_classification_rule.h"
#include "params/orv_description_section.h"
#include "raster/orv_core_raster_file.h"
#include "raster/orv_generic_geo_utility.h"
#include "raster/orv_envi_meta.h"
#include "raster/orv_envi_util.h"
#include "raster/orv_raster_codes.h"
#include "raster/orv_raster_file.h"
#include "raster/orv_raster_header_sections.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_core_time_man_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_float_matrix.h"
#include "runtime/orv_log.h"

namespace NORV_KALVO {

namespace {

constexpr const char* kClassify = "NORV_KALVO::Kalvo::classify";
constexpr const char* kStem = "classification";

// A raster opened for one step, closed on every way out.
class OpenRaster {
 public:
  OpenRaster() = default;
  OpenRaster(const OpenRaster&) = delete;
  OpenRaster& operator=(const OpenRaster&) = delete;
  ~OpenRaster() { mFile.close(); }
  CRasterFile mFile;
};

// Plain trace line written at trace level 10 and above.
void flocal_trace(const std::string& theLine) { fdfTraceLine(ORV_TRACE_ACTIVE, theLine); }

// The acquisition time of a header (an invalid record when it has none).
CTimeInfo flocal_acquisitionTime(const CSectionDataGroup& theHeader) {
  CTimeInfo aTime;
  const char* aText = theHeader.getInfoByLabel("ACQUISITION TIME");
  if (aText != nullptr) NORV_TIME_MAN::parseHeaderTime(aTime, aText);
  return aTime;
}

// Roles of the members of a modelling meta file, by data units.
struct UnitCodes {
  int mSeries = NORV_UTILITY::getDataUnitsCode("DISPLACEMENT MM");
  int mRmse = NORV_UTILITY::getDataUnitsCode("RMSE mm");
  int mL1 = NORV_UTILITY::getDataUnitsCode("L1 NORM");
  int mCriterion = NORV_UTILITY::getDataUnitsCode("AKAIKE INFORMATION CRITERION");
  std::vector<int> mPolyTerms;
  UnitCodes() {
    for (int k = 0; k <= 5; ++k) mPolyTerms.push_back(NORV_UTILITY::getDataUnitsCode("POLY TERM " + std::to_string(k)));
  }
  bool isPolyTerm(int theCode) const {
    return theCode >= 0 && std::find(mPolyTerms.begin(), mPolyTerms.end(), theCode) != mPolyTerms.end();
  }
};

// Path of an output of the classification folder: R_classification/name.
std::string flocal_outPath(const std::string& theRoot, const std::string& theName) {
  return theRoot + "_" + kStem + "/" + theName;
}

// The rasters of the meta files by role, gathered before the blocks run.
struct ClassificationInputs {
  std::vector<std::string> rms;
  std::vector<std::string> l1;
  std::vector<std::string> criteria;
  std::vector<std::vector<CTimeInfo>> seriesTimes;  // per meta, the dates of its series rasters
  std::string templatePath;                         // the first member read
  std::vector<std::string> members;                 // every member of every meta, in order
  bool haveGeometry = false;
  // Model i is meta i: each meta must hold exactly one RMSE and one
  // criterion raster, else the rasters of one model would be taken for
  // another's.
  bool oneModelPerMeta = true;
};

// The header of one member of a meta file. Every member must have the same
// geometry: the pixels of all of them are compared position by position.
// Every member must have the same null value: each raster's cells are tested
// against the one null value of the run, so a failed fit of a model whose
// rasters carry another null value would compete with its null criterion.
// The member sets the run's geometry and null value.
std::unique_ptr<CSectionDataGroup> flocal_readMemberHeader(Kalvo& theKalvo, const std::string& theMember,
                                                           ClassificationInputs& theInputs) {
  std::unique_ptr<CSectionDataGroup> aHeader = newRasterHeaderGroup();
  if (!aHeader->read(theMember, false)) {
    fdfRaiseTraced(ORV_ERR_RASTER_READ, kClassify, "Error opening deformation files sml ", " ");
  }
  if (theInputs.templatePath.empty()) theInputs.templatePath = theMember;
  const SRasterGeometry aGeometry = fdfRasterGeometry(*aHeader, true);
  const int aPixels = aGeometry.mPixels;
  const int aLines = aGeometry.mLines;
  if (theInputs.haveGeometry && (aPixels != theKalvo.mNrOfPixelsPerLine || aLines != theKalvo.mNrOfLinesPerImage)) {
    fdfRaiseTraced(ORV_ERR_FILE_OPEN, kClassify, "Imput meta are not compatible. Image sizes differ: " + theMember,
                   theMember);
  }
  if (theInputs.haveGeometry && !isSameNullValue(aGeometry.mNull, theKalvo.mNullCellValue)) {
    fdfRaiseTraced(ORV_ERR_FILE_OPEN, kClassify, "Imput meta are not compatible. Null values differ: " + theMember,
                   theMember);
  }
  theInputs.haveGeometry = true;
  theKalvo.mNrOfPixelsPerLine = aPixels;
  theKalvo.mNrOfLinesPerImage = aLines;
  theKalvo.mNullCellValue = fdfNullAsCellValue(aGeometry.mNull);
  return aHeader;
}

// The members of one meta file by role (their data units): one model's
// series, RMSE, L1 and criterion rasters and its polynomial terms.
void flocal_readMeta(Kalvo& theKalvo, const std::string& theMeta, const UnitCodes& theUnits,
                     ClassificationInputs& theInputs) {
  std::vector<std::string> aMembers;
  if (!NORV_UTILITY::read_meta_file(theMeta, aMembers)) {
    fdfRaiseTraced(ORV_ERR_FILE_NOT_READABLE, kClassify, "Imput file not found: " + theMeta, theMeta);
  }
  theKalvo.mSeriesLists.emplace_back();
  theInputs.seriesTimes.emplace_back();
  int aPolyTerms = 0;
  const std::size_t aRmsBefore = theInputs.rms.size();
  const std::size_t aCriteriaBefore = theInputs.criteria.size();
  theInputs.members.insert(theInputs.members.end(), aMembers.begin(), aMembers.end());
  for (const std::string& aMember : aMembers) {
    const std::unique_ptr<CSectionDataGroup> aHeader = flocal_readMemberHeader(theKalvo, aMember, theInputs);
    const int aCode = aHeader->getDataUnits();
    if (aCode < 0) continue;
    if (aCode == theUnits.mSeries) {
      theKalvo.mSeriesLists.back().push_back(aMember);
      theInputs.seriesTimes.back().push_back(flocal_acquisitionTime(*aHeader));
    } else if (aCode == theUnits.mRmse) {
      theInputs.rms.push_back(aMember);
    } else if (aCode == theUnits.mL1) {
      theInputs.l1.push_back(aMember);
    } else if (aCode == theUnits.mCriterion) {
      theInputs.criteria.push_back(aMember);
    } else if (theUnits.isPolyTerm(aCode)) {
      ++aPolyTerms;
    }
  }
  theKalvo.mNrOfDates += static_cast<int>(aMembers.size());
  if (theInputs.rms.size() != aRmsBefore + 1 || theInputs.criteria.size() != aCriteriaBefore + 1) {
    theInputs.oneModelPerMeta = false;
  }
  theKalvo.mModelCoefficientCounts.push_back(aPolyTerms);
  KalvoClassificationSettings& aSettings = theKalvo.mClassificationSettings;
  if (aSettings.generate_classified_ts && theKalvo.mSeriesLists.back().empty()) {
    flocal_trace(
        "Warning: Post clasification time series will not be written as the modeled time series are missing. "
        "Re run the ndeling steps activatint the write time serires flag");
    aSettings.generate_classified_ts = false;
  }
}

// Series entries are matched by position: entry k of every meta must be
// the same date.
void flocal_checkSeriesDates(const Kalvo& theKalvo, const std::vector<std::vector<CTimeInfo>>& theTimes) {
  for (std::size_t i = 1; i < theKalvo.mModelCoefficientCounts.size(); ++i) {
    for (std::size_t k = 0; k < theTimes[0].size(); ++k) {
      if (NORV_TIME_MAN::compareTimes(theTimes[0][k], theTimes[i][k]) == 0) continue;
      const std::string& aEntry = theKalvo.mSeriesLists[i][k];
      fdfRaiseTraced(ORV_ERR_FILE_OPEN, kClassify, "Imput meta are not compatible. Time series dates differ: " + aEntry,
                     aEntry);
    }
  }
}

// The metas must describe models of one series length, each with its RMSE,
// L1 and criterion raster.
void flocal_checkInputs(const Kalvo& theKalvo, const ClassificationInputs& theInputs) {
  for (std::size_t i = 1; i < theKalvo.mModelCoefficientCounts.size(); ++i) {
    if (theKalvo.mSeriesLists[i].size() != theKalvo.mSeriesLists[0].size()) {
      fdfRaiseTraced(ORV_ERR_FILE_OPEN, kClassify,
                     "Imput meta are not compatible. Time series have differnet dinmensions.", "");
    }
  }
  if (theInputs.l1.size() != theInputs.rms.size() || theInputs.rms.size() != theInputs.criteria.size() ||
      theInputs.rms.empty() || !theInputs.oneModelPerMeta) {
    fdfRaiseTraced(ORV_ERR_FILE_OPEN, kClassify, "Imput meta are not compatible. Missing rms or L1 rasters", "");
  }
  if (theKalvo.mClassificationSettings.generate_classified_ts) {
    flocal_checkSeriesDates(theKalvo, theInputs.seriesTimes);
  }
}

// Before any output is made: every raster the classification reads holds
// the lines its header claims (in the order they are read: criteria, RMSE,
// the L1 raster, then the series date by date), no output or its
// description would be written over an input meta file or one of its
// members, and no two outputs would be one file (a classified series named
// like another output, "filtered" say).
void flocal_checkFiles(const Kalvo& theKalvo, const std::vector<std::string>& theMetaFiles,
                       const ClassificationInputs& theInputs, const std::string& theOutRoot) {
  const bool aSeries = theKalvo.mClassificationSettings.generate_classified_ts;
  std::vector<std::string> aRead = theInputs.criteria;
  aRead.insert(aRead.end(), theInputs.rms.begin(), theInputs.rms.end());
  if (!theInputs.l1.empty()) aRead.push_back(theInputs.l1.front());
  if (aSeries && !theKalvo.mSeriesLists.empty())
    for (std::size_t k = 0; k < theKalvo.mSeriesLists[0].size(); ++k)
      for (const std::vector<std::string>& aList : theKalvo.mSeriesLists)
        if (k < aList.size()) aRead.push_back(aList[k]);
  checkRasterFileSizes(aRead, kClassify);

  std::vector<std::string> aInputs, aOutputs;
  auto add = [](std::vector<std::string>& theList, const std::vector<std::string>& theFiles) {
    theList.insert(theList.end(), theFiles.begin(), theFiles.end());
  };
  for (const std::string& aMeta : theMetaFiles) add(aInputs, metaFileFiles(aMeta));
  for (const std::string& aMember : theInputs.members) add(aInputs, inputRasterFiles(aMember));
  for (const char* aEnd : {"", "_rms", "_daic"})
    add(aOutputs, outputRasterFiles(flocal_outPath(theOutRoot, kStem + std::string(aEnd))));
  if (theKalvo.mClassificationSettings.mayority_filter)
    add(aOutputs, outputRasterFiles(flocal_outPath(theOutRoot, std::string(kStem) + "_filtered")));
  if (aSeries && !theKalvo.mSeriesLists.empty() && !theMetaFiles.empty()) {
    for (const std::string& aEntry : theKalvo.mSeriesLists[0])
      add(aOutputs, outputRasterFiles(flocal_outPath(
                        theOutRoot, std::string(kStem) + "_" + classifiedSeriesTail(aEntry, theMetaFiles[0]))));
    add(aOutputs, metaFileFiles(NORV_UTILITY::getMetaFileName(flocal_outPath(theOutRoot, kStem))));
  }
  checkOutputsAreNotInputs(aOutputs, aInputs, kClassify);
  checkOutputsAreDistinct(aOutputs, kClassify);
}

// The headers the block loop reads and writes with.
struct ClassificationHeaders {
  HeaderList l1;
  HeaderList rms;
  HeaderList criteria;
  std::unique_ptr<CSectionDataGroup> templateHeader;
  std::unique_ptr<CSectionDataGroup> classHeader;
  std::unique_ptr<CSectionDataGroup> criterionHeader;
};

// The headers of the inputs (the first L1 raster only) and of the three
// outputs, which are written here from the template (the first member).
void flocal_prepareHeaders(Kalvo& theKalvo, ClassificationInputs& theInputs, const std::string& theOutRoot,
                           ClassificationHeaders& theHeaders) {
  theInputs.l1.resize(1);
  theKalvo.initInMultiFiles(theInputs.l1, theHeaders.l1);
  theKalvo.initInMultiFiles(theInputs.rms, theHeaders.rms);
  theKalvo.initInMultiFiles(theInputs.criteria, theHeaders.criteria);
  theHeaders.templateHeader = newRasterHeaderGroup();
  if (!theHeaders.templateHeader->read(theInputs.templatePath, false)) {
    fdfRaiseTraced(ORV_ERR_RASTER_READ, kClassify, "Error opening deformation files sml ", " ");
  }
  theKalvo.initOutClassification(theOutRoot, *theHeaders.templateHeader);
  const std::string aClassPath = flocal_outPath(theOutRoot, kStem);
  const std::string aCriterionPath = flocal_outPath(theOutRoot, std::string(kStem) + "_daic");
  theHeaders.classHeader = newRasterHeaderGroup();
  if (!theHeaders.classHeader->read(aClassPath, false)) fdfRaise(ORV_ERR_HEADER_READ, kClassify, aClassPath);
  theHeaders.criterionHeader = newRasterHeaderGroup();
  if (!theHeaders.criterionHeader->read(aCriterionPath, false))
    fdfRaise(ORV_ERR_HEADER_READ, kClassify, aCriterionPath);
}

// The buffers of one block: the class and the chosen model's RMSE and
// criterion (outputs); the L1, every RMSE and every criterion raster
// (inputs).
struct ClassificationBuffers {
  ClassificationBuffers(int theLines, int thePixels, std::size_t theRmsNbr, std::size_t theCriteriaNbr)
      : cls(set.add(theLines, thePixels)),
        chosenRms(set.add(theLines, thePixels)),
        chosenCriterion(set.add(theLines, thePixels)),
        l1{set.add(theLines, thePixels)} {
    for (std::size_t i = 0; i < theRmsNbr; ++i) rms.push_back(set.add(theLines, thePixels));
    for (std::size_t i = 0; i < theCriteriaNbr; ++i) criteria.push_back(set.add(theLines, thePixels));
  }
  MatrixSet set;
  const FloatMatrix2D cls;
  const FloatMatrix2D chosenRms;
  const FloatMatrix2D chosenCriterion;
  const std::vector<FloatMatrix2D> l1;
  std::vector<FloatMatrix2D> rms;
  std::vector<FloatMatrix2D> criteria;
};

// Every block: its inputs read, its pixels classified, its three outputs
// written.
void flocal_classifyBlocks(Kalvo& theKalvo, const ClassificationInputs& theInputs,
                           const ClassificationHeaders& theHeaders, const std::string& theOutRoot) {
  const std::string aClassPath = flocal_outPath(theOutRoot, kStem);
  const std::string aRmsPath = flocal_outPath(theOutRoot, std::string(kStem) + "_rms");
  const std::string aCriterionPath = flocal_outPath(theOutRoot, std::string(kStem) + "_daic");
  const int aLinesPerBlock = theKalvo.mLinesPerBlock;
  const ClassificationBuffers aBuf(aLinesPerBlock, theKalvo.mNrOfPixelsPerLine, theInputs.rms.size(),
                                   theInputs.criteria.size());
  for (int b = 0; b < theKalvo.mNrOfBlocks; ++b) {
    theKalvo.readMultiFile(theInputs.criteria, theHeaders.criteria, b, aBuf.criteria);
    theKalvo.readMultiFile(theInputs.rms, theHeaders.rms, b, aBuf.rms);
    theKalvo.readMultiFile(theInputs.l1, theHeaders.l1, b, aBuf.l1);
    const int aRows = blockLines(b, aLinesPerBlock, theKalvo.mNrOfLinesPerImage).mCount;
    // One parallel loop over the lines of the block (static schedule):
    // a line holds too little work to pay for a parallel loop of its own.
#pragma omp parallel for schedule(static)
    for (int r = 0; r < aRows; ++r) {
      theKalvo.classifyLine(r, aBuf.l1[0], aBuf.rms, aBuf.criteria, aBuf.cls, aBuf.chosenRms, aBuf.chosenCriterion);
    }
    theKalvo.writeChunkVector(
        {aClassPath, aRmsPath, aCriterionPath},
        {theHeaders.classHeader.get(), theHeaders.templateHeader.get(), theHeaders.criterionHeader.get()}, b,
        {aBuf.cls, aBuf.chosenRms, aBuf.chosenCriterion});
  }
}

}  // namespace

bool Kalvo::classify(std::vector<std::string> theMetaFiles, std::string theOutRoot, std::uint64_t theMemoryBudget) {
  mClassifiedMetaFiles = theMetaFiles;
  mModelCoefficientCounts.clear();
  mNrOfDates = 0;
  mSeriesLists.clear();

  // The members of every meta file and their roles, then their checks.
  const UnitCodes aUnits;
  ClassificationInputs aInputs;
  for (const std::string& aMeta : theMetaFiles) flocal_readMeta(*this, aMeta, aUnits, aInputs);
  flocal_checkInputs(*this, aInputs);
  flocal_checkFiles(*this, theMetaFiles, aInputs, theOutRoot);

  // The blocks.
  // The stack counted as a seventh of the dates' rasters.
  const BlockLayout aLayout =
      computeBlockLayout(mNrOfLinesPerImage, mNrOfDates, mNrOfPixelsPerLine, theMemoryBudget,
                         kClassificationStackDivisor);
  mNrOfBlocks = aLayout.mNrOfBlocks;
  mLinesPerBlock = aLayout.mLinesPerBlock;
  {
    ClassificationHeaders aHeaders;
    flocal_prepareHeaders(*this, aInputs, theOutRoot, aHeaders);
    flocal_classifyBlocks(*this, aInputs, aHeaders, theOutRoot);
  }

  // The majority filter, then the series of the chosen models.
  if (mClassificationSettings.mayority_filter) runMajorityFilter(theOutRoot);
  if (mClassificationSettings.generate_classified_ts) writeClassifiedSeries(theOutRoot);
  return true;
}

float Kalvo::classNullValue() const {
  return classificationClassNull(mNullCellValue, static_cast<int>(mClassifiedMetaFiles.size()));
}

void Kalvo::classifyLine(int theRow, FloatMatrix2D theL1, const std::vector<FloatMatrix2D>& theRms,
                         const std::vector<FloatMatrix2D>& theCriteria, FloatMatrix2D theClass,
                         FloatMatrix2D theChosenRms, FloatMatrix2D theChosenCriterion) const {
  ClassificationLineInput aIn;
  aIn.l1 = theL1[theRow];
  for (FloatMatrix2D aMatrix : theRms) aIn.rmse.push_back(aMatrix[theRow]);
  for (FloatMatrix2D aMatrix : theCriteria) aIn.criterion.push_back(aMatrix[theRow]);
  const ClassificationLineOutput aOut{theClass[theRow], theChosenRms[theRow], theChosenCriterion[theRow]};
  classifyLinePixels(mClassificationSettings, mNullCellValue, classNullValue(), aIn, aOut, mNrOfPixelsPerLine);
}

bool Kalvo::initOutClassification(const std::string& theOutRoot, const CSectionDataGroup& theTemplate) {
  const char* const aFunction = "NORV_KALVO::Kalvo::initOutClassification";
  const int aModels = static_cast<int>(mClassifiedMetaFiles.size());
  const int aClasses = aModels + 2;

  std::unique_ptr<CSectionDataGroup> aClass = newRasterHeaderGroup();
  *aClass = theTemplate;
  (*aClass)["RasterInfo.CellType"].setString(0, 0, "FLOAT");
  (*aClass)["RasterInfo.DataUnits"].setString(0, 0, "CLASSIFICATION");
  // A null value that reads as a class would hide classes 0 and 1.
  (*aClass)["RasterInfo.NullCellValue"].setDouble(0, 0, classNullValue());
  (*aClass)["RasterInfo.ClassificationData"].makeVector(aClasses);
  CFieldOfSection& aNames = (*aClass)["RasterInfo.ClassificationName"];
  aNames.makeVector(aClasses);
  const std::vector<std::string> aClassNames = classificationClassNames(mClassifiedMetaFiles);
  for (int j = 0; j < aClasses; ++j) aNames.setString(0, j, aClassNames[static_cast<std::size_t>(j)]);
  const char* const aLuts[3] = {"RasterInfo.TiffLUTRed", "RasterInfo.TiffLUTGreen", "RasterInfo.TiffLUTBlue"};
  for (int channel = 0; channel < 3; ++channel) {
    CFieldOfSection& aLut = (*aClass)[aLuts[channel]];
    aLut.makeVector(aClasses);
    for (int j = 0; j < aClasses; ++j) aLut.setInteger(0, j, classificationColour(j, aModels)[static_cast<std::size_t>(channel)]);
  }

  // The criterion raster carries the criterion's data units, not the
  // template's.
  std::unique_ptr<CSectionDataGroup> aCriterion = newRasterHeaderGroup();
  *aCriterion = theTemplate;
  (*aCriterion)["RasterInfo.DataUnits"].setString(0, 0, "AKAIKE INFORMATION CRITERION");

  const std::string aClassPath = flocal_outPath(theOutRoot, kStem);
  const std::string aRmsPath = flocal_outPath(theOutRoot, std::string(kStem) + "_rms");
  const std::string aCriterionPath = flocal_outPath(theOutRoot, std::string(kStem) + "_daic");
  // The header's own copy, so that the template stays as it was read.
  std::unique_ptr<CSectionDataGroup> aRms = newRasterHeaderGroup();
  *aRms = theTemplate;
  if (!NORV_UTILITY::writeRasterHeader(*aClass, aClassPath)) fdfRaise(ORV_ERR_HEADER_WRITE, aFunction, aClassPath);
  if (!NORV_UTILITY::writeRasterHeader(*aRms, aRmsPath)) fdfRaise(ORV_ERR_HEADER_WRITE, aFunction, aRmsPath);
  if (!NORV_UTILITY::writeRasterHeader(*aCriterion, aCriterionPath)) {
    fdfRaise(ORV_ERR_HEADER_WRITE, aFunction, aCriterionPath);
  }
  // The rasters of an earlier run into the same folder go: the block
  // writer creates them afresh, so no stale byte survives.
  for (const std::string* aPath : {&aClassPath, &aRmsPath, &aCriterionPath}) fdfDeleteFile(*aPath);
  return true;
}

bool Kalvo::majorityFilter(const float* const* theIn, float* const* theOut, int theLines, int thePixels,
                           int theWindowSize) const {
  majorityFilterImage(theIn, theOut, theLines, thePixels, theWindowSize, static_cast<int>(mClassifiedMetaFiles.size()),
                      classNullValue());
  return true;
}

void Kalvo::runMajorityFilter(const std::string& theOutRoot) {
  const std::string aClassPath = flocal_outPath(theOutRoot, kStem);
  const std::string aFilteredPath = flocal_outPath(theOutRoot, std::string(kStem) + "_filtered");
  std::unique_ptr<CSectionDataGroup> aHeader = newRasterHeaderGroup();
  if (!aHeader->read(aClassPath, false)) fdfRaise(ORV_ERR_HEADER_READ, kClassify, aClassPath);

  MatrixSet aImages;
  const FloatMatrix2D aIn = aImages.add(mNrOfLinesPerImage, mNrOfPixelsPerLine);
  const FloatMatrix2D aOut = aImages.add(mNrOfLinesPerImage, mNrOfPixelsPerLine);
  {
    OpenRaster aClass;
    if (!aClass.mFile.open_read(aClassPath, aHeader.get())) fdfRaise(ORV_ERR_RASTER_READ, kClassify, aClassPath);
    for (int i = 0; i < mNrOfLinesPerImage; ++i) {
      if (!aClass.mFile.read_real(aIn[i], i, 0, -1, true)) fdfRaise(ORV_ERR_RASTER_READ, kClassify, aClassPath);
    }
  }
  majorityFilter(aIn, aOut, mNrOfLinesPerImage, mNrOfPixelsPerLine, mClassificationSettings.mf_win_size);

  if (!NORV_UTILITY::writeRasterHeader(*aHeader, aFilteredPath))
    fdfRaise(ORV_ERR_OUTPUT_NOT_MADE, kClassify, aFilteredPath);
  OpenRaster aFiltered;
  if (!aFiltered.mFile.open_write(aFilteredPath, aHeader.get()))
    fdfRaise(ORV_ERR_FILTERED_WRITE, kClassify, aFilteredPath);
  for (int i = 0; i < mNrOfLinesPerImage; ++i) {
    if (!aFiltered.mFile.write_real(aOut[i], i)) fdfRaise(ORV_ERR_FILTERED_WRITE, kClassify, aFilteredPath);
  }
}

bool Kalvo::initOutTS(const std::string& theOutRoot, const std::string& theStem,
                      const std::vector<std::string>& theTails, const HeaderList& theHeaders,
                      std::vector<std::string>& theOutputs) {
  const char* const aFunction = "NORV_KALVO::Kalvo::initOutTS";
  theOutputs.clear();
  for (std::size_t k = 0; k < theTails.size(); ++k) {
    const std::string aPath = theOutRoot + "_" + theStem + "/" + theStem + "_" + theTails[k];
    theOutputs.push_back(aPath);
    if (!NORV_UTILITY::writeRasterHeader(*theHeaders[k], aPath)) fdfRaise(ORV_ERR_OUTPUT_NOT_MADE, aFunction, aPath);
    if (!createRasterAfresh(aPath, nullptr)) fdfRaise(ORV_ERR_OUTPUT_NOT_MADE, aFunction, aPath);
  }
  const std::string aMeta = theOutRoot + "_" + theStem + "/" + theStem;
  writeOutputMeta(aMeta, theOutputs, aFunction);
  const std::string aMetaFile = aMeta + "_meta";
  forv_addFileToList(aMetaFile);
  flocal_trace("[ORV_LOG] Generated metafile :" + aMetaFile);
  return true;
}

namespace {

// The pixels of a block (offsets into its buffers, which hold their rows one
// after the other) at which each model is chosen. A null class matches no
// model; the class is tested as a value, never converted while it may be
// NaN.
void flocal_chosenPixels(FloatMatrix2D theClass, int theRows, int thePixels, float theClassNull,
                         std::vector<std::vector<std::size_t>>& theChosen) {
  const int aModels = static_cast<int>(theChosen.size());
  for (std::vector<std::size_t>& aPixels : theChosen) aPixels.clear();
  for (int r = 0; r < theRows; ++r) {
    for (int c = 0; c < thePixels; ++c) {
      const float aValue = theClass[r][c];
      const float aModel = std::trunc(aValue) - 2.0f;
      if (isNoDataValue(aValue, theClassNull) || !(aModel >= 0.0f && aModel < static_cast<float>(aModels))) continue;
      theChosen[static_cast<std::size_t>(aModel)].push_back(static_cast<std::size_t>(r) * thePixels +
                                                            static_cast<std::size_t>(c));
    }
  }
}

// Dates of the classified series handled together: their input and output
// buffers are in memory at once, and their rasters are read and written by
// one parallel read or write.
constexpr std::size_t kSeriesGroupDates = 16;

}  // namespace

void Kalvo::writeClassifiedSeries(const std::string& theOutRoot) {
  const std::string aClassPath = flocal_outPath(theOutRoot, kStem);
  const std::string aSourcePath =
      mClassificationSettings.mayority_filter ? flocal_outPath(theOutRoot, std::string(kStem) + "_filtered") : aClassPath;
  const float aClassNull = classNullValue();

  std::unique_ptr<CSectionDataGroup> aSourceHeader = newRasterHeaderGroup();
  if (!aSourceHeader->read(aSourcePath, false)) fdfRaise(ORV_ERR_HEADER_READ, kClassify, aSourcePath);
  OpenRaster aSource;
  if (!aSource.mFile.open_read(aSourcePath, aSourceHeader.get())) fdfRaise(ORV_ERR_RASTER_READ, kClassify, aSourcePath);

  const std::vector<std::string>& aFirst = mSeriesLists[0];
  HeaderList aHeaders;
  std::vector<std::string> aTails;
  for (const std::string& aEntry : aFirst) {
    aHeaders.push_back(newRasterHeaderGroup());
    if (!aHeaders.back()->read(aEntry, false)) fdfRaise(ORV_ERR_HEADER_READ, kClassify, aEntry);
    aTails.push_back(classifiedSeriesTail(aEntry, mClassifiedMetaFiles[0]));
  }
  std::vector<std::string> aOutputs;
  initOutTS(theOutRoot, kStem, aTails, aHeaders, aOutputs);

  // The dates go in groups: per group a block of one input and one output
  // buffer per date, every model's rasters of the group read at once and the
  // group's outputs written at once. Every raster is read and written once.
  const std::size_t aDates = aOutputs.size();
  const std::size_t aGroupDates = std::min(aDates, kSeriesGroupDates);
  MatrixSet aBuffers;
  const FloatMatrix2D aClass = aBuffers.add(mLinesPerBlock, mNrOfPixelsPerLine);
  std::vector<FloatMatrix2D> aIn;
  std::vector<FloatMatrix2D> aOut;
  for (std::size_t k = 0; k < aGroupDates; ++k) {
    aIn.push_back(aBuffers.add(mLinesPerBlock, mNrOfPixelsPerLine));
    aOut.push_back(aBuffers.add(mLinesPerBlock, mNrOfPixelsPerLine));
  }
  // The headers of a model's series of a group of dates, read when the
  // model is first chosen.
  const std::size_t aGroups = aGroupDates == 0 ? 0 : (aDates + aGroupDates - 1) / aGroupDates;
  std::vector<std::vector<HeaderList>> aSeriesHeaders(mSeriesLists.size());
  for (std::vector<HeaderList>& aMetaHeaders : aSeriesHeaders) aMetaHeaders.resize(aGroups);
  std::vector<std::vector<std::size_t>> aChosenPixels(mSeriesLists.size());
  for (int b = 0; b < mNrOfBlocks; ++b) {
    const BlockLines aLines = blockLines(b, mLinesPerBlock, mNrOfLinesPerImage);
    for (int r = 0; r < aLines.mCount; ++r) {
      if (!aSource.mFile.read_real(aClass[r], aLines.mFirst + r, 0, -1, true))
        fdfRaise(ORV_ERR_RASTER_READ, kClassify, aSourcePath);
    }
    flocal_chosenPixels(aClass, aLines.mCount, mNrOfPixelsPerLine, aClassNull, aChosenPixels);
    for (std::size_t aGroup = 0; aGroup < aDates; aGroup += aGroupDates) {
      const std::size_t aCount = std::min(aGroupDates, aDates - aGroup);
      const std::vector<FloatMatrix2D> aGroupIn(aIn.begin(), aIn.begin() + static_cast<std::ptrdiff_t>(aCount));
      const std::vector<FloatMatrix2D> aGroupOut(aOut.begin(), aOut.begin() + static_cast<std::ptrdiff_t>(aCount));
      fillMatrices(aGroupOut, mLinesPerBlock, mNrOfPixelsPerLine, mNullCellValue);
      for (std::size_t i = 0; i < mSeriesLists.size(); ++i) {
        const std::vector<std::size_t>& aPixels = aChosenPixels[i];
        if (aPixels.empty()) continue;
        const auto aFirst = static_cast<std::ptrdiff_t>(aGroup);
        const std::vector<std::string> aPaths(mSeriesLists[i].begin() + aFirst,
                                              mSeriesLists[i].begin() + aFirst + static_cast<std::ptrdiff_t>(aCount));
        HeaderList& aInHeaders = aSeriesHeaders[i][aGroup / aGroupDates];
        if (aInHeaders.empty() && i == 0) {
          // The first model's series headers were read above.
          for (std::size_t k = aGroup; k < aGroup + aCount; ++k) {
            aInHeaders.push_back(newRasterHeaderGroup());
            *aInHeaders.back() = *aHeaders[k];
          }
        }
        if (aInHeaders.empty()) initInMultiFiles(aPaths, aInHeaders);
        readMultiFile(aPaths, aInHeaders, b, aGroupIn);
#pragma omp parallel for schedule(static)
        for (std::size_t k = 0; k < aCount; ++k)
          for (const std::size_t aPixel : aPixels) aGroupOut[k][0][aPixel] = aGroupIn[k][0][aPixel];
      }
      std::vector<std::string> aGroupPaths;
      std::vector<const CSectionDataGroup*> aGroupHeaders;
      for (std::size_t k = aGroup; k < aGroup + aCount; ++k) {
        aGroupPaths.push_back(aOutputs[k]);
        aGroupHeaders.push_back(aHeaders[k].get());
      }
      writeChunkVector(aGroupPaths, aGroupHeaders, b, aGroupOut);
    }
  }
}

}  // namespace NORV_KALVO
