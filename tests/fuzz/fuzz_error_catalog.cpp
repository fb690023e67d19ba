// The error catalogue loaded from any file, then looked up for codes of
// every kind: inside and beyond the catalogue, with and without sub-code.
// seeds: resources/orv_errors_catalog.des
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/orv_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* theData, size_t theSize) {
  fuzzsupport::setUp();
  const std::string aPath = fuzzsupport::writeInput("orv_errors_catalog.des", theData, theSize);
  fuzzsupport::runReader([&] {
    CErrorCatalog aCatalog;
    aCatalog.load(aPath);
    const int aClasses = aCatalog.classCount();
    const int kCodes[] = {0, 1, 9999, 10000, 40002, 130002, 140000, 2147483647};
    std::string aText;
    std::string aClass;
    std::string aSub;
    for (const int aCode : kCodes) {
      aCatalog.getErrorText(aCode, aText);
      aCatalog.getCodeTexts(aCode, aClass, aSub);
    }
    for (int c = 0; c < aClasses && c < 8; ++c) {
      const int aCount = aCatalog.subCodeCount(c);
      for (const int aSubCode : {0, 1, aCount, aCount + 1}) {
        if (aSubCode < 0 || aSubCode > 9999) continue;
        aCatalog.getErrorText(c * 10000 + aSubCode, aText);
        aCatalog.getCodeTexts(c * 10000 + aSubCode, aClass, aSub);
      }
    }
  });
  return 0;
}
