// Exact least squares for the tests' references, in long double: the
// unconstrained solution by Householder QR, and the bounded one over every
// face of the limits.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace kalvotest {

// A limit on one parameter of a problem (a parameter held at a value has
// both limits in force at that value).
struct Limit {
  bool lower = false;
  bool upper = false;
  double lo = 0.0;
  double hi = 0.0;
};

// Unconstrained least squares of y on the given columns by Householder QR in
// long double (the present-day quadratic basis is too ill-conditioned for
// the normal equations). Returns false when the columns are rank deficient.
inline bool solveLeastSquares(std::vector<std::vector<long double>> a, std::vector<long double> y,
                       std::vector<long double>& theSolution) {
  const std::size_t m = y.size();
  const std::size_t n = a.size();
  theSolution.assign(n, 0.0L);
  if (n == 0) return true;
  if (m < n) return false;
  std::vector<long double> rdiag(n);
  for (std::size_t j = 0; j < n; ++j) {
    long double norm = 0.0L;
    for (std::size_t i = j; i < m; ++i) norm += a[j][i] * a[j][i];
    norm = std::sqrt(norm);
    if (norm == 0.0L) return false;
    if (a[j][j] > 0) norm = -norm;
    // v = a_j - norm*e_j, stored in a[j][j..m-1].
    a[j][j] -= norm;
    long double vv = 0.0L;
    for (std::size_t i = j; i < m; ++i) vv += a[j][i] * a[j][i];
    for (std::size_t k = j + 1; k < n; ++k) {
      long double s = 0.0L;
      for (std::size_t i = j; i < m; ++i) s += a[j][i] * a[k][i];
      const long double f = 2.0L * s / vv;
      for (std::size_t i = j; i < m; ++i) a[k][i] -= f * a[j][i];
    }
    long double s = 0.0L;
    for (std::size_t i = j; i < m; ++i) s += a[j][i] * y[i];
    const long double f = 2.0L * s / vv;
    for (std::size_t i = j; i < m; ++i) y[i] -= f * a[j][i];
    rdiag[j] = norm;
  }
  for (std::size_t k = n; k-- > 0;) {
    long double s = y[k];
    for (std::size_t j = k + 1; j < n; ++j) s -= a[j][k] * theSolution[j];
    theSolution[k] = s / rdiag[k];
  }
  return true;
}

// The sum of the squared residuals of theY against the sum of theCols[j]
// times theParams[j].
inline long double residualSquares(const std::vector<std::vector<long double>>& theCols,
                                   const std::vector<long double>& theY, const std::vector<long double>& theParams) {
  long double cost = 0.0L;
  for (std::size_t i = 0; i < theY.size(); ++i) {
    long double r = theY[i];
    for (std::size_t j = 0; j < theCols.size(); ++j) r -= theCols[j][i] * theParams[j];
    cost += r * r;
  }
  return cost;
}

// Exact bounded least squares of theY on theCols with one limit per column:
// the optimum of a convex quadratic over a box is the unconstrained optimum
// on the face it lies in, with the other parameters on their limits, so the
// least cost over every feasible choice of active limits is the optimum
// (the faces are tried with the free one first, which ends the search when
// it lies within the limits). Infinity when no face can be solved within
// the limits; theOptimum receives the parameters.
inline long double boundedLeastSquares(const std::vector<std::vector<long double>>& theCols,
                                       const std::vector<long double>& theY, const std::vector<Limit>& theLimits,
                                       std::vector<long double>* theOptimum = nullptr) {
  const std::size_t n = theLimits.size();
  std::size_t combos = 1;
  for (std::size_t j = 0; j < n; ++j) combos *= 3;
  long double best = std::numeric_limits<long double>::infinity();
  for (std::size_t c = 0; c < combos; ++c) {
    // State per parameter: 0 free, 1 on its lower limit, 2 on its upper limit.
    std::vector<int> state(n);
    bool possible = true;
    for (std::size_t j = 0, code = c; j < n; ++j, code /= 3) {
      state[j] = static_cast<int>(code % 3);
      const Limit& l = theLimits[j];
      if ((state[j] == 1 && !l.lower) || (state[j] == 2 && !l.upper)) possible = false;
    }
    if (!possible) continue;
    std::vector<long double> y = theY;
    std::vector<std::vector<long double>> freeCols;
    std::vector<long double> params(n, 0.0L);
    for (std::size_t j = 0; j < n; ++j) {
      if (state[j] == 0) {
        freeCols.push_back(theCols[j]);
        continue;
      }
      params[j] = state[j] == 1 ? theLimits[j].lo : theLimits[j].hi;
      for (std::size_t i = 0; i < y.size(); ++i) y[i] -= theCols[j][i] * params[j];
    }
    std::vector<long double> solution;
    if (!solveLeastSquares(std::move(freeCols), std::move(y), solution)) continue;
    bool feasible = true;
    for (std::size_t j = 0, k = 0; j < n; ++j) {
      if (state[j] != 0) continue;
      params[j] = solution[k++];
      const Limit& l = theLimits[j];
      if ((l.lower && params[j] < l.lo) || (l.upper && params[j] > l.hi)) feasible = false;
    }
    if (!feasible) continue;
    const long double cost = residualSquares(theCols, theY, params);
    if (cost < best) {
      best = cost;
      if (theOptimum != nullptr) *theOptimum = params;
    }
    if (c == 0) break;
  }
  return best;
}

}  // namespace kalvotest
