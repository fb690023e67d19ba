// The golden-section search that polishes the tests' reference optima.
#pragma once

#include <cmath>
#include <utility>

namespace kalvotest {

// The better of the two inner points of the bracket theLow .. theHigh after
// theSteps golden-section steps on theFunction (a function of one variable
// with one minimum in the bracket): the point and the function's value
// there, the lower inner point on a tie.
template <class Function>
auto goldenSectionMinimum(Function theFunction, double theLow, double theHigh, int theSteps = 40) {
  const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
  double l = theLow;
  double r = theHigh;
  double c = r - ratio * (r - l);
  double d = l + ratio * (r - l);
  auto fc = theFunction(c);
  auto fd = theFunction(d);
  for (int step = 0; step < theSteps; ++step) {
    if (fc < fd) {
      r = d;
      d = c;
      fd = fc;
      c = r - ratio * (r - l);
      fc = theFunction(c);
    } else {
      l = c;
      c = d;
      fc = fd;
      d = l + ratio * (r - l);
      fd = theFunction(d);
    }
  }
  return fd < fc ? std::pair{d, fd} : std::pair{c, fc};
}

}  // namespace kalvotest
