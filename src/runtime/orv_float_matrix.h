// Float matrices: image blocks and line windows addressed as m[row][column].
//
// A FloatMatrix2D is a table of row pointers; entry i points to row i of one
// contiguous block of rows x columns floats, so row i starts i x columns
// floats after the block start, and the first entry is the block start.
// Values are not initialised. Whoever creates a matrix frees it with
// fdfFreeFloatMatrix.
#pragma once

#include <cstddef>
#include <vector>

using FloatMatrix2D = float**;

// Allocates the block, then the row table. A request that cannot be met,
// including one whose byte count does not fit in a size, is error 30000.
// A matrix of zero rows still has one table entry holding the block start.
FloatMatrix2D fdfNewFloatMatrix(std::size_t theRows, std::size_t theColumns);
// Frees the block through the first table entry, then the table; nothing for
// null.
void fdfFreeFloatMatrix(FloatMatrix2D theMatrix);

// Float matrices that free themselves: every matrix made by add lives until
// the set is destroyed. A request that cannot be met raises 30000 as
// fdfNewFloatMatrix does and leaves the matrices made before it in the set.
class MatrixSet {
 public:
  MatrixSet() = default;
  MatrixSet(const MatrixSet&) = delete;
  MatrixSet& operator=(const MatrixSet&) = delete;
  ~MatrixSet() {
    for (FloatMatrix2D aMatrix : mMatrices) fdfFreeFloatMatrix(aMatrix);
  }
  // A new matrix of theRows x theColumns, values not initialised.
  FloatMatrix2D add(std::size_t theRows, std::size_t theColumns) {
    mMatrices.reserve(mMatrices.size() + 1);  // the matrix made next always finds its place
    mMatrices.push_back(fdfNewFloatMatrix(theRows, theColumns));
    return mMatrices.back();
  }
  std::vector<FloatMatrix2D> mMatrices;  // in the order they were made
};
