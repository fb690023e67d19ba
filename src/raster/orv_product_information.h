// The product-information tokens of a raster header.
#pragma once

#include <string>
#include <vector>

class CSectionDataGroup;

// RasterInfo.product_information (or the header's "SCENE DATA" text) split
// at '|', ',', tab, line feed and carriage return. The fourth token, when
// present, is the polarisation (HH, HV ...).
class CProductInformation {
 public:
  // Drops earlier tokens and takes those of theHeader; false for a null
  // header, a header without the text, or a text without tokens.
  bool init(const CSectionDataGroup* theHeader);
  // Drops the tokens.
  void reset();

  int getCount() const { return mCount; }
  // Token theIndex, or null outside 0..count - 1.
  const char* getToken(int theIndex) const;
  // The fourth token, or null when there are fewer than four.
  const char* getPolarization() const { return getToken(3); }

 private:
  std::vector<std::string> mTokens;
  int mCount = 0;
};
