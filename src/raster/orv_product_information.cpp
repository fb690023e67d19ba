// The product-information tokens of a raster header.
#include "raster/orv_product_information.h"

#include "params/orv_description_section.h"
#include "runtime/orv_core_generic_utility.h"

bool CProductInformation::init(const CSectionDataGroup* theHeader) {
  reset();
  if (theHeader == nullptr) return false;
  const CSectionDataGroup& aHeader = *theHeader;
  const CFieldOfSection& aField = aHeader["RasterInfo.product_information"];
  if (aField.isSetValue()) {
    mTokens = fdfSplitList(aField.getString());
  } else {
    const char* aText = aHeader.getInfoByLabel("SCENE DATA");
    if (aText == nullptr) return false;
    // The label's text may live in the scratch buffer: split a copy.
    mTokens = fdfSplitList(std::string(aText));
  }
  mCount = static_cast<int>(mTokens.size());
  return mCount > 0;
}

void CProductInformation::reset() {
  mTokens.clear();
  mCount = 0;
}

const char* CProductInformation::getToken(int theIndex) const {
  if (theIndex < 0 || theIndex >= mCount) return nullptr;
  return mTokens[static_cast<size_t>(theIndex)].c_str();
}
