// Raster-header accessors: the facts the raster layer, the ENVI header
// writer, the image pool and the date ordering ask of a header group.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "params/orv_description_section.h"
#include "raster/orv_raster_codes.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

// The stored text of a set string field, or null when it is not set.
const char* flocal_setText(const CSectionDataGroup& theHeader, const char* theName) {
  const CFieldOfSection& aField = theHeader[theName];
  if (!aField.isSetValue()) return nullptr;
  return aField.getString().c_str();
}

// A set double field printed with six decimals into the scratch buffer.
const char* flocal_setNumber(const CSectionDataGroup& theHeader, const char* theName) {
  const CFieldOfSection& aField = theHeader[theName];
  if (!aField.isSetValue()) return nullptr;
  // All numbers share the one scratch buffer, so a returned text holds only until the next use of
  // that buffer, including getInfoByLabel's OtherInfo answer.
  std::string& aScratch = fdfGetScratchBuffer();
  // With %lf a value of 1024 is printed as 1024.000000.
  aScratch = fdfFormat("%lf", aField.getDouble());
  return aScratch.c_str();
}

struct SLabelField {
  const char* mLabel;
  const char* mField;
};

// Labels answered with a number: each reads a sample-origin field of RasterInfo and prints it
// through the scratch buffer.
const SLabelField kNumberLabels[] = {
    {"FIRST PIXEL POSITION", "RasterInfo.SampleFirstOrigPixelPosition"},
    {"LAST PIXEL POSITION", "RasterInfo.SampleLastOrigPixelPosition"},
    {"FIRST LINE POSITION", "RasterInfo.SampleFirstOrigLinePosition"},
    {"LAST LINE POSITION", "RasterInfo.SampleLastOrigLinePosition"},
    {"ORIGIN LINE NUMBER", "RasterInfo.SampleNumberOrigLines"},
    {"ORIGIN PIXEL NUMBER", "RasterInfo.SampleNumberOrigPixels"},
};

// "SCENE DATA" appears twice: product_information first, then submode_type_str.
const SLabelField kTextLabels[] = {
    {"ORIGIN DATA", "RasterInfo.product_type"},
    {"SCENE DATA", "RasterInfo.product_information"},
    {"SCENE DATA", "RasterInfo.submode_type_str"},
    {"IMAGE SCALE INFO", "RasterInfo.image_scale_info"},
    {"SCANSAR_SWATH_ID", "RasterInfo.scansar_swath_id_str"},
};

// Consulted only when the header group has an AcquisitionParameters section.
const SLabelField kAcquisitionLabels[] = {
    {"ACQUISITION TIME", "AcquisitionParameters.AcquisitionTime"},
    {"MASTER ACQUISITION TIME", "AcquisitionParameters.AcquisitionTimeMaster"},
    {"SLAVE ACQUISITION TIME", "AcquisitionParameters.AcquisitionTimeSlave"},
    {"END ACQUISITION TIME", "AcquisitionParameters.EndAcquisitionTime"},
};

// Display-range divisor of a single image-scale number.
constexpr double ORV_IMAGE_SCALE_DIVISOR = 0.3333;

}  // namespace

// Tables are tried in order (numbers, texts, acquisition times, processing time, then OtherInfo
// rows); an entry whose field is not set falls through, so "SCENE DATA" gives submode_type_str
// only when product_information is not set.
const char* CSectionDataGroup::getInfoByLabel(const char* theLabel) const {
  if (theLabel == nullptr) return nullptr;
  for (const SLabelField& aEntry : kNumberLabels) {
    if (std::strcmp(theLabel, aEntry.mLabel) != 0) continue;
    if (const char* aText = flocal_setNumber(*this, aEntry.mField)) return aText;
  }
  for (const SLabelField& aEntry : kTextLabels) {
    if (std::strcmp(theLabel, aEntry.mLabel) != 0) continue;
    if (const char* aText = flocal_setText(*this, aEntry.mField)) return aText;
  }
  if (findSection("AcquisitionParameters") != nullptr) {
    for (const SLabelField& aEntry : kAcquisitionLabels) {
      if (std::strcmp(theLabel, aEntry.mLabel) != 0) continue;
      if (const char* aText = flocal_setText(*this, aEntry.mField)) return aText;
    }
  }
  if (findSection("Processing") != nullptr && std::strcmp(theLabel, "PROCESSING TIME") == 0) {
    if (const char* aText = flocal_setText(*this, "Processing.ProcessingTime")) return aText;
  }

  // Last resort: RasterInfo.OtherInfo read as a table whose first column holds labels and second
  // column values.
  const CFieldOfSection& aOther = (*this)["RasterInfo.OtherInfo"];
  if (!aOther.isSetValue()) return nullptr;
  const size_t aLabelLength = std::strlen(theLabel);
  for (int r = 0; r < aOther.getRowNbr(); ++r) {
    if (!aOther.isSetElement(r, 0)) continue;
    const std::string& aRowLabel = aOther.getString(r, 0);
    // Only the row's prefix is compared, so the label "TIME" matches a row labelled "TIME ZONE";
    // the first set match wins.
    if (std::strncmp(aRowLabel.c_str(), theLabel, aLabelLength) != 0) continue;
    std::string& aScratch = fdfGetScratchBuffer();
    // A row without a set second column answers an empty text rather than null, so a found row
    // always ends the search.
    aScratch = aOther.getColNbr() > 1 && aOther.isSetElement(r, 1) ? aOther.getString(r, 1) : std::string();
    return aScratch.c_str();
  }
  return nullptr;
}

// Only the exact text MSBF means big-endian; any other text or an unset field gives false.
bool CSectionDataGroup::isBigEndian() const {
  const char* aOrder = flocal_setText(*this, "RasterInfo.BytesOrder");
  return aOrder != nullptr && std::strcmp(aOrder, "MSBF") == 0;
}

// Case-sensitive: "ok" or an unset field gives false.
bool CSectionDataGroup::isGeocoded() const {
  const char* aValue = flocal_setText(*this, "RasterInfo.GeocodedImage");
  return aValue != nullptr && std::strcmp(aValue, "OK") == 0;
}

// All three tests must pass: no OK mark in GeocodedImage (compared ignoring case), a Processing
// section and a set InitialGeometry.Projection.
bool CSectionDataGroup::isRadarGeometry() const {
  const char* aGeocoded = flocal_setText(*this, "GeocodedImage");
  if (aGeocoded != nullptr && fdfStrICmp(aGeocoded, "OK") == 0) return false;
  if (findSection("Processing") == nullptr) return false;
  return (*this)["InitialGeometry.Projection"].isSetValue();
}

int CSectionDataGroup::getDataUnits(bool* theAncillary) const {
  // Cleared first so that every early -1 return leaves it false.
  if (theAncillary != nullptr) *theAncillary = false;
  if (findSection("RasterInfo") == nullptr) return -1;
  const char* aName = flocal_setText(*this, "RasterInfo.DataUnits");
  if (aName == nullptr) return -1;
  // An unknown name gives -1, which still reaches the switch below and is marked ancillary.
  const int aCode = NORV_UTILITY::getDataUnitsCode(aName);
  if (theAncillary != nullptr) {
    // The eight listed codes are primary data; any other code, for example amplitude (1) or
    // coherence (3), is flagged ancillary.
    switch (aCode) {
      case ORV_UNITS_POWER:
      case ORV_UNITS_RATIO:
      case ORV_UNITS_CALIBRATED:
      case ORV_UNITS_LOGARITMIC:
      case ORV_UNITS_DISPLACEMENT_MM:
      case ORV_UNITS_DISPLACEMENT_M:
      case ORV_UNITS_VALID_INTERF_NR:
      case ORV_UNITS_ECMWF_NUMERIC_VALUE:
        break;
      default:
        *theAncillary = true;
    }
  }
  return aCode;
}

bool CSectionDataGroup::getImageScaleInfo(double* theLow, double* theHigh) const {
  const char* aScale = flocal_setText(*this, "RasterInfo.image_scale_info");
  // The label fallback also reaches an OtherInfo row starting with IMAGE SCALE INFO.
  if (aScale == nullptr) aScale = getInfoByLabel("IMAGE SCALE INFO");
  if (aScale == nullptr) return false;
  const std::vector<std::string> aTokens = fdfSplitList(std::string(aScale));

  const char* aUnitsName = flocal_setText(*this, "RasterInfo.DataUnits");
  // Units not set count as number (9), which the switch below treats as signed.
  const int aUnits = aUnitsName != nullptr ? NORV_UTILITY::getDataUnitsCode(aUnitsName) : ORV_UNITS_NUMBER;
  // An empty list returns false with theLow and theHigh untouched.
  if (aTokens.empty()) return false;

  double aLow = 0.0;
  double aHigh = 0.0;
  // Two or more tokens give the range directly; tokens past the second are ignored.
  if (aTokens.size() >= 2) {
    aLow = std::atof(aTokens[0].c_str());
    aHigh = std::atof(aTokens[1].c_str());
  } else {
    const double x = std::atof(aTokens[0].c_str());
    const double c = ORV_IMAGE_SCALE_DIVISOR;
    bool aSquared = false;
    bool aSigned = false;
    switch (aUnits) {
      case ORV_UNITS_POWER:
        aSquared = true;
        break;
      case ORV_UNITS_AMPLITUDE:
      case ORV_UNITS_SQUARE_ROOT:
      case ORV_UNITS_COHERENCE:
      case ORV_UNITS_SLC:
        break;
      case ORV_UNITS_CALIBRATED: {
        const char* aCalibration = flocal_setText(*this, "RasterInfo.CalibrationValue");
        // Calibrated data counts as squared unless its CalibrationValue contains LINEAR; an unset
        // calibration value counts as squared.
        aSquared = aCalibration == nullptr || std::strstr(aCalibration, "LINEAR") == nullptr;
        break;
      }
      default:
        aSigned = true;
    }
    // Worked value with x = 3: power gives high 9 / 0.3333 ≈ 27.0027 and low 0; amplitude gives
    // high ≈ 9.0009 and low 0; a signed unit such as number gives ≈ -9.0009 .. 9.0009.
    aHigh = aSquared ? x * x / c : x / c;
    aLow = aSigned ? -x / c : 0.0;
  }
  // Either output may be null and is then skipped; the result is still true.
  if (theLow != nullptr) *theLow = aLow;
  if (theHigh != nullptr) *theHigh = aHigh;
  return true;
}
