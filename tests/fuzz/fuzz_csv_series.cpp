// Dated-value tables (the external series of the phenomenological model) of
// any content.
// seeds: tests/fuzz/seeds/fuzz_csv_series/*
#include <string>

#include "fuzz/fuzz_support.h"
#include "kalvo/kalvo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* theData, size_t theSize) {
  fuzzsupport::setUp();
  const std::string aPath = fuzzsupport::writeInput("rain.csv", theData, theSize);
  fuzzsupport::runReader([&] { NORV_KALVO::readCsvSeries(aPath); });
  return 0;
}
