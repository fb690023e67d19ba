// The classification rule of one pixel and its helpers: class values and
// colours, the majority filter and the classified-series names (see
// kalvo_classification_rule.h). The block layout the classification reads
// its rasters in is the modelling run's, computeBlockLayout in kalvo.cpp.
#include "kalvo/kalvo_classification_rule.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/orv_core_generic_utility.h"

namespace {
// Channel value c in [0, 1] as stored in the colour table: the integer part
// of c x 255 (single precision).
int flocal_channel(float theValue) { return static_cast<int>(theValue * 255.0f); }
}  // namespace

float NORV_KALVO::classificationClassNull(float theNull, int theModelCount) {
  for (int aClass = 0; aClass < theModelCount + 2; ++aClass) {
    if (isNoDataValue(static_cast<float>(aClass), theNull)) return std::numeric_limits<float>::quiet_NaN();
  }
  return theNull;
}

void NORV_KALVO::classifyLinePixels(const KalvoClassificationSettings& theSettings, float theNull,
                                    float theClassNull, const ClassificationLineInput& theIn,
                                    const ClassificationLineOutput& theOut, int thePixels) {
  const int aModels = static_cast<int>(std::min(theIn.rmse.size(), theIn.criterion.size()));
  for (int c = 0; c < thePixels; ++c) {
    theOut.classes[c] = theClassNull;
    theOut.rmse[c] = theNull;
    theOut.criterion[c] = theNull;

    const float aL1 = theIn.l1[c];
    if (isNoDataValue(aL1, theNull)) continue;
    if (static_cast<double>(aL1) < theSettings.L1_threshold) {
      theOut.classes[c] = 0.0f;
      continue;
    }

    // A model whose criterion is null failed at this pixel: it does not
    // compete. On a tie the earlier model stays; a NaN never wins.
    float aBest = kClassificationNoBest;
    int aChosen = -1;
    for (int i = 0; i < aModels; ++i) {
      const float aCriterion = theIn.criterion[i][c];
      if (isNoDataValue(aCriterion, theNull)) continue;
      if (aCriterion < aBest) {
        aBest = aCriterion;
        aChosen = i;
      }
    }
    if (aChosen < 0) continue;  // no model explains this pixel

    const float aRmse = theIn.rmse[aChosen][c];
    if (static_cast<double>(aRmse) > theSettings.rmse_threshold && !isNoDataValue(aRmse, theNull)) {
      theOut.classes[c] = 1.0f;
      continue;
    }
    theOut.classes[c] = static_cast<float>(aChosen + 2);
    theOut.rmse[c] = aRmse;
    theOut.criterion[c] = aBest;
  }
}

NORV_KALVO::ClassColour NORV_KALVO::classificationColour(int theClass, int theModelCount) {
  if (theClass == 0) return {flocal_channel(0.25f), flocal_channel(0.25f), flocal_channel(0.25f)};
  if (theClass == 1) return {flocal_channel(0.5f), flocal_channel(0.5f), flocal_channel(0.5f)};
  const float aHue = static_cast<float>((theClass - 2) * 360.0) / static_cast<float>(theModelCount + 1);
  const float h = aHue / 60.0f;
  const float aSector = std::floor(h);
  const float f = h - aSector;
  float r = 1.0f;
  float g = 0.3f;
  float b = 1.0f - f * 0.7f;
  switch (static_cast<int>(aSector)) {
    case 0:
      r = 1.0f, g = 1.0f - (1.0f - f) * 0.7f, b = 0.3f;
      break;
    case 1:
      r = 1.0f - f * 0.7f, g = 1.0f, b = 0.3f;
      break;
    case 2:
      r = 0.3f, g = 1.0f, b = 1.0f - (1.0f - f) * 0.7f;
      break;
    case 3:
      r = 0.3f, g = 1.0f - f * 0.7f, b = 1.0f;
      break;
    case 4:
      r = 1.0f - (1.0f - f) * 0.7f, g = 0.3f, b = 1.0f;
      break;
    default:
      break;
  }
  return {flocal_channel(r), flocal_channel(g), flocal_channel(b)};
}

std::vector<std::string> NORV_KALVO::classificationClassNames(const std::vector<std::string>& theMetaFiles) {
  std::vector<std::string> aNames{"No Displacement", "Unclassified"};
  for (const std::string& aMeta : theMetaFiles) aNames.push_back(fdfNameFromPath(aMeta, false, kModelFileSuffix));
  return aNames;
}

NORV_KALVO::MajorityWindow NORV_KALVO::majorityWindow(int theSize) {
  MajorityWindow aWindow;
  if (theSize < 1) return aWindow;  // no offsets at all
  aWindow.first = -(theSize / 2);
  // The last offset below theSize / 2 as a real number: k for 2k + 1, k - 1
  // for 2k.
  aWindow.last = (theSize - 1) / 2;
  return aWindow;
}

void NORV_KALVO::majorityFilterImage(const float* const* theIn, float* const* theOut, int theLines, int thePixels,
                                     int theWindowSize, int theModelCount, float theClassNull) {
  const MajorityWindow aWindow = majorityWindow(theWindowSize);
  const int aClasses = theModelCount + 2;
  std::vector<int> aCounts(static_cast<std::size_t>(std::max(aClasses, 1)));
  for (int i = 0; i < theLines; ++i) {
    // Rows of the window inside the image (a window wider than the image is
    // the image).
    const int aRowFirst = std::max(i + aWindow.first, 0);
    const int aRowLast = std::min(i + aWindow.last, theLines - 1);
    for (int j = 0; j < thePixels; ++j) {
      if (isNoDataValue(theIn[i][j], theClassNull)) {
        theOut[i][j] = theClassNull;
        continue;
      }
      std::fill(aCounts.begin(), aCounts.end(), 0);
      const int aColFirst = std::max(j + aWindow.first, 0);
      const int aColLast = std::min(j + aWindow.last, thePixels - 1);
      for (int r = aRowFirst; r <= aRowLast; ++r) {
        for (int c = aColFirst; c <= aColLast; ++c) {
          const float aValue = theIn[r][c];
          // Null and out-of-range values are tested before any conversion:
          // NaN never reaches an integer, no index leaves the histogram.
          if (isNoDataValue(aValue, theClassNull)) continue;
          if (!(aValue >= 0.0f && aValue < static_cast<float>(aClasses))) continue;
          ++aCounts[static_cast<std::size_t>(static_cast<int>(aValue))];
        }
      }
      int aMode = 0;
      for (int k = 1; k < aClasses; ++k) {
        if (aCounts[static_cast<std::size_t>(k)] > aCounts[static_cast<std::size_t>(aMode)]) aMode = k;
      }
      theOut[i][j] = static_cast<float>(aMode);
    }
  }
}

std::string NORV_KALVO::classifiedSeriesTail(const std::string& theSeriesPath, const std::string& theMetaFile) {
  const std::string aName = fdfNameFromPath(theSeriesPath, true);
  const std::string aPrefix = fdfNameFromPath(theMetaFile, false, kModelFileSuffix) + "_";
  if (aName.size() > aPrefix.size() && aName.compare(0, aPrefix.size(), aPrefix) == 0) {
    return aName.substr(aPrefix.size());
  }
  return aName;
}
