#include "runtime/orv_float_matrix.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

#include "runtime/orv_utility_global_vars.h"

namespace {

// No allocation can be larger than the largest pointer difference; a
// request above it (or one whose size computation overflowed) is reported
// as the largest size, so it fails like any other exhausted allocation.
constexpr std::size_t CORV_LARGEST_REQUEST = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());

// Product of two sizes, or SIZE_MAX when it does not fit.
std::size_t flocal_checked_product(std::size_t theA, std::size_t theB) {
  std::size_t aResult = 0;
  if (__builtin_mul_overflow(theA, theB, &aResult)) return std::numeric_limits<std::size_t>::max();
  return aResult;
}

void* flocal_allocate(std::size_t theBytes) {
  if (theBytes > CORV_LARGEST_REQUEST) {
    belquin_handle_memory_depletion(std::numeric_limits<std::size_t>::max());
    throw std::bad_alloc();  // the handler does not return
  }
  // malloc(0) may give null; one byte keeps a valid block start.
  void* aBlock = std::malloc(theBytes == 0 ? 1 : theBytes);
  if (aBlock == nullptr) {
    belquin_handle_memory_depletion(theBytes);
    throw std::bad_alloc();  // the handler does not return
  }
  return aBlock;
}

}  // namespace

FloatMatrix2D fdfNewFloatMatrix(std::size_t theRows, std::size_t theColumns) {
  const std::size_t aCells = flocal_checked_product(theRows, theColumns);
  const std::size_t aBlockBytes = flocal_checked_product(aCells, sizeof(float));
  // A matrix without rows keeps one table entry: the block start it is
  // freed through.
  const std::size_t aTableEntries = theRows == 0 ? 1 : theRows;
  const std::size_t aTableBytes = flocal_checked_product(aTableEntries, sizeof(float*));

  // Both sizes are checked before anything is allocated, so a failure
  // leaves nothing behind.
  if (aBlockBytes > CORV_LARGEST_REQUEST || aTableBytes > CORV_LARGEST_REQUEST) {
    belquin_handle_memory_depletion(std::numeric_limits<std::size_t>::max());
    throw std::bad_alloc();  // the handler does not return
  }

  float* aBlock = static_cast<float*>(flocal_allocate(aBlockBytes));
  float** aTable = nullptr;
  try {
    aTable = static_cast<float**>(flocal_allocate(aTableBytes));
  } catch (...) {
    std::free(aBlock);
    throw;
  }
  aTable[0] = aBlock;
  for (std::size_t i = 1; i < theRows; ++i) aTable[i] = aBlock + i * theColumns;
  return aTable;
}

void fdfFreeFloatMatrix(FloatMatrix2D theMatrix) {
  if (theMatrix == nullptr) return;
  std::free(theMatrix[0]);
  std::free(theMatrix);
}
