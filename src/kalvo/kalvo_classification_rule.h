// Classification of fitted models: the settings of the classification
// command and the rules it applies, kept apart from file handling so that
// each rule works on plain line buffers and matrices.
//
// Class values of the class raster:
//   0      "No Displacement"  (L1 norm below the L1 threshold)
//   1      "Unclassified"     (the chosen model's RMSE above the RMSE threshold)
//   i + 2  model i chosen     (lowest information criterion)
//   the class raster's null value where nothing can be said.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"

namespace NORV_KALVO {

// Largest float: the starting point of the criterion scan.
inline constexpr float kClassificationNoBest = 3.4028235e38f;

// The null value of the class raster: the input's null value N, or NaN when
// N would read as one of the theModelCount + 2 class values (a class 0 or 1
// pixel must never look like no data).
float classificationClassNull(float theNull, int theModelCount);

// The rows of one line of the block buffers that classifyLine reads: the L1
// norm and, per model in meta order, its RMSE and its criterion.
struct ClassificationLineInput {
  const float* l1 = nullptr;
  std::vector<const float*> rmse;
  std::vector<const float*> criterion;
};

// The rows of one line that classifyLine writes.
struct ClassificationLineOutput {
  float* classes = nullptr;
  float* rmse = nullptr;
  float* criterion = nullptr;
};

// The per-pixel rule for pixels 0 .. thePixels-1 of one line (the caller
// runs the lines of a block in parallel). theNull is the inputs' null value (also written to the
// RMSE and criterion outputs), theClassNull the class raster's.
// A model without a criterion at a pixel (a failed fit) does not compete;
// the pixel is null only when no model has a usable criterion.
void classifyLinePixels(const KalvoClassificationSettings& theSettings, float theNull, float theClassNull,
                        const ClassificationLineInput& theIn, const ClassificationLineOutput& theOut,
                        int thePixels);

// One entry of the class colour table, each channel 0 .. 255.
using ClassColour = std::array<int, 3>;

// The colour of class theClass (0 .. theModelCount + 1): grey for classes 0
// and 1, the model classes spread evenly over the hue circle at saturation
// 0.7 and full value.
ClassColour classificationColour(int theClass, int theModelCount);

// The class names: "No Displacement", "Unclassified", then per meta file its
// name without folder and extension, less a trailing "_meta".
std::vector<std::string> classificationClassNames(const std::vector<std::string>& theMetaFiles);

// The classification counts its block stack as a seventh of the rasters of
// its dates (computeBlockLayout).
inline constexpr unsigned kClassificationStackDivisor = 7;

// The window offsets of the majority filter for a window of theSize cells:
// from -(theSize / 2) while below theSize / 2 as a real number; none for a
// size below 1. first > last means an empty window.
struct MajorityWindow {
  int first = 0;
  int last = -1;
};
MajorityWindow majorityWindow(int theSize);

// The majority filter over a whole lines x pixels class image: every
// non-null pixel takes the most frequent class among the non-null cells of
// its window that lie inside the image (ties: the lowest class; no counted
// cell: 0); null pixels stay theClassNull. Values outside 0 .. theModelCount+1
// are not counted.
void majorityFilterImage(const float* const* theIn, float* const* theOut, int theLines, int thePixels,
                         int theWindowSize, int theModelCount, float theClassNull);

// The name tail of a classified series raster: its file name (the last path
// component, whole), less the prefix "<model name>_" (the model name being the
// meta file's name less "_meta"); the file name itself when it lacks that
// prefix or nothing would be left.
std::string classifiedSeriesTail(const std::string& theSeriesPath, const std::string& theMetaFile);

}  // namespace NORV_KALVO
