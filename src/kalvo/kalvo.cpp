// The module object: model set-up, the L1 norm, the information criterion,
// the block layout and the date window (see kalvo.h). The run is in
// kalvo_run.cpp, the per-pixel fit in kalvo_pixel_fit.cpp, the external
// series in kalvo_external_series.cpp.
#include "kalvo/kalvo.h"

#include <algorithm>
#include <cmath>

#include "params/orv_description_section.h"
#include "raster/orv_raster_header_sections.h"
#include "raster/orv_raster_time_man_utility.h"

namespace NORV_KALVO {

namespace {

// The limits group of a model class.
const ModelParameterLimits& flocal_limitsOf(const KalvoSettings& theSettings, int theKind) {
  // Kinds 0, 1 and 2 are linear, quadratic and periodical. Any other kind, such as the 3 that
  // initModels uses, takes the phenomenological limits.
  switch (theKind) {
    case 0:
      return theSettings.linear_limits;
    case 1:
      return theSettings.quadratic_limits;
    case 2:
      return theSettings.periodical_limits;
    default:
      return theSettings.phenomenological_limits;
  }
}

// Uses the same kind numbering as flocal_limitsOf: any kind other than 0, 1 or 2 builds a ModelM.
std::unique_ptr<InverseKalvoModelling> flocal_newModel(int theKind) {
  switch (theKind) {
    case 0:
      return std::make_unique<ModelLinear>();
    case 1:
      return std::make_unique<ModelQuadratic>();
    case 2:
      return std::make_unique<ModelPeriodical>();
    default:
      return std::make_unique<ModelM>();
  }
}

}  // namespace

std::unique_ptr<CSectionDataGroup> newRasterHeaderGroup() {
  auto aGroup = std::make_unique<CSectionDataGroup>(fdfGetRasterHeaderSectionNames());
  aGroup->setInitialTag(CORV_DEFAULT_TAG);
  return aGroup;
}

ModelParameterLimits boundedLimits(std::vector<double> theMin, std::vector<double> theMax) {
  ModelParameterLimits aLimits;
  // The sizes are read before the vectors are moved in. Each flag list gets one entry per bound of
  // its own side, so bound lists of unequal length give flag lists of unequal length.
  aLimits.mLowerLimited.assign(theMin.size(), true);
  aLimits.mUpperLimited.assign(theMax.size(), true);
  aLimits.mMinimums = std::move(theMin);
  aLimits.mMaximums = std::move(theMax);
  return aLimits;
}

int dayNumberOrInvalid(const CTimeInfo& theDate) {
  return theDate.mValid ? theDate.mDayNumber : ORV_INVALID_DAY_NUMBER;
}

std::vector<int> toDayNumbers(const std::vector<CTimeInfo>& theDates) {
  std::vector<int> aDays;
  aDays.reserve(theDates.size());
  for (const CTimeInfo& aDate : theDates) aDays.push_back(dayNumberOrInvalid(aDate));
  return aDays;
}

bool computeL1Norm(const std::vector<FloatMatrix2D>& theInputs, int theRows, int theColumns, float theNullValue,
                   FloatMatrix2D theOutput) {
  // Rows are independent: they are shared out between the threads.
#pragma omp parallel for schedule(static)
  for (int r = 0; r < theRows; ++r) {
    float* aOut = theOutput[r];
    for (int c = 0; c < theColumns; ++c) {
      // The first pass counts the valid samples, so that each term can be divided by that count
      // before it is added.
      int aValid = 0;
      for (const FloatMatrix2D aInput : theInputs)
        if (!isNoDataValue(aInput[r][c], theNullValue)) ++aValid;
      // A cell with no valid sample in any matrix gets the null value. With an empty theInputs,
      // every cell gets it.
      if (aValid == 0) {
        aOut[c] = theNullValue;
        continue;
      }
      const float aCount = static_cast<float>(aValid);
      float aSum = 0.0f;
      for (const FloatMatrix2D aInput : theInputs) {
        const float aValue = aInput[r][c];
        // Each |v| is divided before it is summed. For example, the values 2, -4 and null give 2/2
        // + 4/2 = 3.
        if (!isNoDataValue(aValue, theNullValue)) aSum += std::fabs(aValue) / aCount;
      }
      aOut[c] = aSum;
    }
  }
  return true;
}

double computeCriterion(float theRms, int theN, int theK) {
  const float aN = static_cast<float>(theN);
  const float aSquares = theRms * theRms;
  // For an exact fit the product is 0 and the logarithm is minus infinity, which the sum keeps.
  // For example, RMS 0.5, n 10 and K 3 give ln(2.5) ≈ 0.916, times 10 ≈ 9.16, plus 6 ≈ 15.16.
  const float L = std::log(aSquares * aN);
  const float aLn = L * aN;
  return static_cast<double>(aLn) + 2.0 * static_cast<double>(theK);
}

BlockLayout computeBlockLayout(int theLines, long long theRasters, int thePixels, std::uint64_t theBudget,
                               unsigned theDivisor) {
  BlockLayout aLayout;
  // Zero or negative lines return the default layout: one block of 0 lines.
  if (theLines <= 0) return aLayout;
  // Negative raster or pixel counts count as 0, and a divisor of 0 counts as 1. For example, 1000
  // lines x 10 rasters x 500 pixels x 4 bytes give 20,000,000 bytes.
  const unsigned long long aStack = static_cast<unsigned long long>(theLines) *
                                    static_cast<unsigned long long>(std::max(theRasters, 0LL)) *
                                    static_cast<unsigned long long>(std::max(thePixels, 0)) * 4ULL /
                                    std::max(theDivisor, 1U);
  // A stack that rounds to 0 bytes still needs one block, and more blocks
  // than lines would only add blocks without a line.
  double aBlocks = theBudget == 0 ? static_cast<double>(theLines)
                                  : std::ceil(static_cast<double>(aStack) / static_cast<double>(theBudget));
  // For example, a 20,000,000-byte stack with a 6,000,000-byte budget needs ceil(3.33) = 4 blocks,
  // and 1000 lines give 250 lines a block.
  aBlocks = std::clamp(aBlocks, 1.0, static_cast<double>(theLines));
  aLayout.mNrOfBlocks = static_cast<int>(aBlocks);
  // Rounding up can leave the last blocks short or empty. For example, 10 lines in 4 blocks give
  // blocks of 3, 3, 3 and 1 lines, while 7 lines in 5 blocks give 2, 2, 2, 1 and 0.
  aLayout.mLinesPerBlock = static_cast<int>(std::ceil(static_cast<double>(theLines) / aBlocks));
  return aLayout;
}

BlockLines blockLines(int theBlock, int theLinesPerBlock, int theLines) {
  BlockLines aLines;
  aLines.mFirst = theBlock * theLinesPerBlock;
  // A block that starts past the last line gets a count of 0, never a negative one.
  aLines.mCount = std::max(std::min(theLinesPerBlock, theLines - aLines.mFirst), 0);
  return aLines;
}

bool isInsideDateWindow(const CTimeInfo& theDate, const CTimeInfo& theStart, const CTimeInfo& theEnd) {
  // Both bounds are excluded: a date equal to the start or the end lies outside the window.
  return NORV_TIME_MAN::compareTimes(theDate, theStart) > 0 && NORV_TIME_MAN::compareTimes(theDate, theEnd) < 0;
}

// ---------------------------------------------------------------------------
// Kalvo

Kalvo::Kalvo() = default;
Kalvo::~Kalvo() = default;

bool Kalvo::initModels(KalvoSettings theSettings, int theNrOfExternalFiles) {
  mSettings = std::move(theSettings);
  mNrOfExternalFiles = theNrOfExternalFiles;
  // The kinds are collected in the fixed order linear, quadratic, periodical, then
  // phenomenological, so model m is mModels[m] in this order.
  std::vector<int> aKinds;
  if (mSettings.linear_fit) aKinds.push_back(0);
  if (mSettings.quadratic_fit) aKinds.push_back(1);
  if (mSettings.periodical_fit) aKinds.push_back(2);
  // One phenomenological model is built per external file; with no external files none is built,
  // even when that fit is on.
  if (mSettings.phenomenological_fit)
    for (int k = 0; k < theNrOfExternalFiles; ++k) aKinds.push_back(3);

  for (const int aKind : aKinds) {
    std::unique_ptr<InverseKalvoModelling> aModel = flocal_newModel(aKind);
    // Each per-model list gets one entry per model in step with mModels. Here the CSV flag starts
    // false, the pool null and the date and value lists empty.
    mUsesExternalSeries.push_back(aKind == 3);
    mExternalSeriesIsCsv.push_back(false);
    mExternalPools.push_back(nullptr);
    mExternalPoolDates.emplace_back();
    mCsvValues.emplace_back();
    mCsvDates.emplace_back();
    aModel->resetStartValues();
    const ModelParameterLimits& aLimits = flocal_limitsOf(mSettings, aKind);
    const int aParams = aModel->getNParams();
    for (int i = 0; i < aParams; ++i) {
      const auto j = static_cast<std::size_t>(i);
      // A limits group shorter than the model leaves the remaining
      // coefficients free (the commands always fill every entry).
      if (j >= aLimits.mLowerLimited.size() || j >= aLimits.mUpperLimited.size() || j >= aLimits.mMinimums.size() ||
          j >= aLimits.mMaximums.size())
        continue;
      aModel->setLimits(i, aLimits.mLowerLimited[j], aLimits.mUpperLimited[j], aLimits.mMinimums[j],
                        aLimits.mMaximums[j]);
      // Equal minimum and maximum fix the coefficient at that value and remove one from the free
      // coefficient count. For example, bounds of 2 and 2 fix it at 2.
      if (aLimits.mMinimums[j] == aLimits.mMaximums[j]) {
        aModel->setNCoefs(aModel->getNCoefs() - 1);
        aModel->setFixed(i, true, aLimits.mMinimums[j]);
      }
    }
    mModels.push_back(std::move(aModel));
  }
  return true;
}

bool Kalvo::freeExternalPools() {
  // Only this object's references are released. The slots stay, as nulls, so the list keeps one
  // entry per model.
  for (auto& aPool : mExternalPools) aPool.reset();
  return true;
}

}  // namespace NORV_KALVO
