// Small numerical pieces shared by the model residual functions and the
// starts the models take from their data (kalvo_models.cpp,
// kalvo_model_starts.cpp): the search for the pair of external dates that
// brackets a shifted date, and the least-squares solve of a small linear
// form through its normal equations. Header-only: both are called in the
// innermost loops.
#pragma once

#include <algorithm>
#include <cmath>

namespace NORV_KALVO::numerics {

// The first j in 0 .. k-2 with x on or between s[j] and s[j+1] (in either
// order), or k-1 when there is none. (Dates as doubles, as the residual
// function has them, or as the day numbers they come from.)
template <class Date>
inline int firstBracket(const Date* s, int k, double x) {
  int j = 0;
  for (; j < k - 1; ++j) {
    if ((x - s[j]) * (x - s[j + 1]) <= 0.0) break;
  }
  return j;
}

// Below this magnitude of x the product of the scan can underflow to zero
// for a pair that lies wholly on one side of x (both distances tiny but not
// zero), so the scan and the bisection could disagree; such x are scanned.
// From here on every non-zero distance to a double is at least |x|*2^-54,
// and the product of two of them stays a non-zero number.
constexpr double kTinyBracketArgument = 1e-140;

// The same for dates that never decrease: the first j whose s[j+1] is not
// below x brackets x when s[j] is not above it; every earlier pair lies
// wholly below x, and when s[0] lies above x so does every later date.
template <class Date>
inline int firstBracketSorted(const Date* s, int k, double x) {
  if (k < 2 || std::isnan(x)) return k > 0 ? k - 1 : 0;
  if (std::fabs(x) < kTinyBracketArgument) return firstBracket(s, k, x);
  const Date* it = std::lower_bound(s + 1, s + k, x);
  if (it == s + k) return k - 1;
  const int j = static_cast<int>(it - s) - 1;
  return s[j] <= x ? j : k - 1;
}

// The largest least-squares problem solved through its normal equations.
constexpr int kMaxNormalTerms = 4;

// Least squares through the normal equations g x = h of n terms (g
// symmetric, its lower triangle read) by Cholesky, g = L L^T: z = L^-1 h,
// the solution solves L^T x = z and the residual sum of squares is
// yy - z.z (theSquares, not clamped at 0). False when a column's part
// independent of the earlier columns is below theRankTolerance of its length.
inline bool solveNormalEquations(int n, const double (&g)[kMaxNormalTerms][kMaxNormalTerms], const double* h,
                                 double yy, double theRankTolerance, double* x, double& theSquares) {
  double l[kMaxNormalTerms][kMaxNormalTerms] = {};
  double z[kMaxNormalTerms];
  for (int j = 0; j < n; ++j) {
    double diagonal = g[j][j];
    for (int k = 0; k < j; ++k) diagonal -= l[j][k] * l[j][k];
    // The part of column j independent of the earlier ones, against its length.
    if (!(diagonal > theRankTolerance * theRankTolerance * g[j][j])) return false;
    l[j][j] = std::sqrt(diagonal);
    for (int i = j + 1; i < n; ++i) {
      double sum = g[i][j];
      for (int k = 0; k < j; ++k) sum -= l[i][k] * l[j][k];
      l[i][j] = sum / l[j][j];
    }
    double sum = h[j];
    for (int k = 0; k < j; ++k) sum -= l[j][k] * z[k];
    z[j] = sum / l[j][j];
  }
  double squares = yy;
  for (int j = 0; j < n; ++j) squares -= z[j] * z[j];
  for (int j = n - 1; j >= 0; --j) {
    double sum = z[j];
    for (int k = j + 1; k < n; ++k) sum -= l[k][j] * x[k];
    x[j] = sum / l[j][j];
  }
  theSquares = squares;
  return true;
}

}  // namespace NORV_KALVO::numerics
