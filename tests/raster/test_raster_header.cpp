// Raster-header accessors and the product-information tokens.
#include <cmath>
#include <string>

#include "params/test_description_section_helpers.h"
#include "raster/orv_product_information.h"
#include "raster/orv_raster_codes.h"
#include "raster/orv_raster_header_sections.h"

using testsupport::raisedBy;

namespace {

// A raster-header group of the installed sections.
class RasterHeader : public ::testing::Test {
 protected:
  // Sets the key-files directory to the raster one before building a group from all installed
  // raster-header section names. Each test gets a fresh group with no values set.
  void SetUp() override {
    desctest::useKeyFilesDir(desctest::rasterKeyFilesDir());
    mHeader = std::make_unique<CSectionDataGroup>(fdfGetRasterHeaderSectionNames());
  }
  // Both helpers write the value at indices 0, 0 of a field addressed as "Section.Field". They
  // overwrite any earlier value, so a test can walk one field through several values.
  void setText(const char* theName, const char* theValue) { (*mHeader)[theName].setString(0, 0, theValue); }
  void setNumber(const char* theName, double theValue) { (*mHeader)[theName].setDouble(0, 0, theValue); }
  std::unique_ptr<CSectionDataGroup> mHeader;
};

}  // namespace

// Only the exact upper-case text "MSBF" counts as big-endian. Unset, "msbf" and "LSBF" all give
// false, so the comparison is case-sensitive.
TEST_F(RasterHeader, ByteOrderIsBigEndianOnlyForExactMsbf) {
  EXPECT_FALSE(mHeader->isBigEndian());
  setText("RasterInfo.BytesOrder", "msbf");
  EXPECT_FALSE(mHeader->isBigEndian());
  setText("RasterInfo.BytesOrder", "LSBF");
  EXPECT_FALSE(mHeader->isBigEndian());
  setText("RasterInfo.BytesOrder", "MSBF");
  EXPECT_TRUE(mHeader->isBigEndian());
}

// Radar geometry here needs the "SLANT RANGE" projection and a group that holds a Processing
// section.
TEST_F(RasterHeader, GeocodedAndRadarGeometry) {
  // Nothing set: not geocoded, and without Processing time no radar geometry.
  EXPECT_FALSE(mHeader->isGeocoded());
  setText("InitialGeometry.Projection", "SLANT RANGE");
  EXPECT_TRUE(mHeader->isRadarGeometry());  // the group has a Processing section
  // Even "ok" turns radar geometry off, although isGeocoded below still wants exactly "OK". The
  // two checks do not use the same rule.
  setText("RasterInfo.GeocodedImage", "ok");
  EXPECT_FALSE(mHeader->isGeocoded());
  EXPECT_FALSE(mHeader->isRadarGeometry());
  setText("RasterInfo.GeocodedImage", "OK");
  EXPECT_TRUE(mHeader->isGeocoded());
  EXPECT_FALSE(mHeader->isRadarGeometry());
}

// Built from two sections only, without Processing. Slant range alone therefore does not make this
// group radar geometry.
TEST(RasterHeaderSections, RadarGeometryNeedsProcessingSection) {
  desctest::useKeyFilesDir(desctest::rasterKeyFilesDir());
  CSectionDataGroup aGroup(std::vector<std::string>{"RasterInfo", "InitialGeometry"});
  aGroup["InitialGeometry.Projection"].setString(0, 0, "SLANT RANGE");
  EXPECT_FALSE(aGroup.isRadarGeometry());
  // No RasterInfo section: no data units, no flag.
  CSectionDataGroup aOther(std::vector<std::string>{"Sensor"});
  // The flag starts true so the test can see getDataUnits clear it when the group has no
  // RasterInfo section.
  bool aFlag = true;
  EXPECT_EQ(aOther.getDataUnits(&aFlag), -1);
  EXPECT_FALSE(aFlag);
}

// Numeric fields come back formatted with six decimals: 12 gives "12.000000" and 1.5 gives
// "1.500000". An unset field gives nullptr.
TEST_F(RasterHeader, InfoByLabel) {
  EXPECT_EQ(mHeader->getInfoByLabel("FIRST PIXEL POSITION"), nullptr);
  setNumber("RasterInfo.SampleFirstOrigPixelPosition", 12);
  EXPECT_STREQ(mHeader->getInfoByLabel("FIRST PIXEL POSITION"), "12.000000");
  setNumber("RasterInfo.SampleNumberOrigLines", 1.5);
  EXPECT_STREQ(mHeader->getInfoByLabel("ORIGIN LINE NUMBER"), "1.500000");

  setText("AcquisitionParameters.AcquisitionTime", "21-SEP-2022 14:03:07.123456");
  EXPECT_STREQ(mHeader->getInfoByLabel("ACQUISITION TIME"), "21-SEP-2022 14:03:07.123456");
  setText("Processing.ProcessingTime", "01-JAN-2023 00:00:00");
  EXPECT_STREQ(mHeader->getInfoByLabel("PROCESSING TIME"), "01-JAN-2023 00:00:00");

  // SCENE DATA: product_information, then submode_type_str, then OtherInfo.
  ASSERT_TRUE(desctest::setTextRows((*mHeader)["RasterInfo.OtherInfo"],
                                    {{"SOFTWARE", "pellimor 1.0"}, {"SCENE DATA of the mission", "S1|IW|SLC|VV"}}));
  // Trace of the SCENE DATA priority. Only the OtherInfo row is set here, and its label merely
  // starts with "SCENE DATA", so its value is used. Setting submode_type_str then overrides it,
  // and product_information overrides both.
  EXPECT_STREQ(mHeader->getInfoByLabel("SCENE DATA"), "S1|IW|SLC|VV");
  setText("RasterInfo.submode_type_str", "IW");
  EXPECT_STREQ(mHeader->getInfoByLabel("SCENE DATA"), "IW");
  setText("RasterInfo.product_information", "S1|IW|SLC|HH");
  EXPECT_STREQ(mHeader->getInfoByLabel("SCENE DATA"), "S1|IW|SLC|HH");

  // "SOFT" matches the row labelled "SOFTWARE" because it is a prefix of it.
  EXPECT_STREQ(mHeader->getInfoByLabel("SOFT"), "pellimor 1.0");
  EXPECT_EQ(mHeader->getInfoByLabel("UNKNOWN LABEL"), nullptr);
  // A label is compared over its own length with the start of the row label,
  // never the other way round.
  EXPECT_EQ(mHeader->getInfoByLabel("SOFTWARE VERSION"), nullptr);
}

// The default state has no DataUnits, which returns -1 with the flag cleared. Once units are set,
// the flag is true for AMPLITUDE, NUMBER and unknown text, even when the code is -1.
TEST_F(RasterHeader, DataUnitsAndAncillaryFlag) {
  bool aFlag = true;
  EXPECT_EQ(mHeader->getDataUnits(&aFlag), -1);
  EXPECT_FALSE(aFlag);
  struct Row {
    const char* units;
    int code;
    bool ancillary;
  };
  const Row kRows[] = {
      {"AMPLITUDE", 1, true},         {"CALIBRATED", 18, false},     {"POWER", 0, false},
      {"RATIO", 8, false},            {"LOGARITMIC", 30, false},     {"DISPLACEMENT MM", 36, false},
      {"DISPLACEMENT M", 37, false},  {"VALID INTERF NR", 82, false}, {"ECMWF NUMERIC VALUE", 86, false},
      {"NUMBER", 9, true},            {"not a unit", -1, true},
  };
  for (const Row& r : kRows) {
    setText("RasterInfo.DataUnits", r.units);
    EXPECT_EQ(mHeader->getDataUnits(&aFlag), r.code) << r.units;
    EXPECT_EQ(aFlag, r.ancillary) << r.units;
    // The call without a flag must give the same code as the call with one.
    EXPECT_EQ(mHeader->getDataUnits(), r.code);
  }
}

TEST_F(RasterHeader, ImageScale) {
  double aLow = -1;
  double aHigh = -1;
  // With no scale info the call fails and leaves both outputs untouched, as the -1 checks show.
  EXPECT_FALSE(mHeader->getImageScaleInfo(&aLow, &aHigh));
  EXPECT_EQ(aLow, -1);
  EXPECT_EQ(aHigh, -1);

  // Two tokens give low and high directly, whatever the units.
  setText("RasterInfo.image_scale_info", "0|255");
  setText("RasterInfo.DataUnits", "POWER");
  ASSERT_TRUE(mHeader->getImageScaleInfo(&aLow, &aHigh));
  EXPECT_EQ(aLow, 0);
  EXPECT_EQ(aHigh, 255);

  // One number x: closed forms with c = 0.3333.
  struct Row {
    const char* units;
    const char* calibration;
    double low;
    double high;
  };
  // With x = 3 and c = 0.3333, POWER and DB-calibrated data span 0 to x*x/c (9/c ≈ 27.0027).
  // Amplitude-like units span 0 to x/c (≈ 9.0009). NUMBER and unknown units span -x/c to x/c.
  const double c = 0.3333;
  const Row kRows[] = {
      {"POWER", nullptr, 0, 9 / c},
      {"AMPLITUDE", nullptr, 0, 3 / c},
      {"COHERENCE", nullptr, 0, 3 / c},
      {"SLC", nullptr, 0, 3 / c},
      {"CALIBRATED", "LINEAR GAIN", 0, 3 / c},
      {"CALIBRATED", "DB", 0, 9 / c},
      {"NUMBER", nullptr, -3 / c, 3 / c},
      {"unknown units", nullptr, -3 / c, 3 / c},
  };
  setText("RasterInfo.image_scale_info", "3");
  for (const Row& r : kRows) {
    setText("RasterInfo.DataUnits", r.units);
    // CalibrationValue is only written when the row gives one, so "DB" stays set for the later
    // rows.
    if (r.calibration) setText("RasterInfo.CalibrationValue", r.calibration);
    ASSERT_TRUE(mHeader->getImageScaleInfo(&aLow, &aHigh)) << r.units;
    EXPECT_DOUBLE_EQ(aLow, r.low) << r.units;
    EXPECT_DOUBLE_EQ(aHigh, r.high) << r.units;
  }
  setText("RasterInfo.DataUnits", "POWER");
  // Either output pointer may be null; only the other one is filled.
  ASSERT_TRUE(mHeader->getImageScaleInfo(nullptr, &aHigh));
  EXPECT_NEAR(aHigh, 27.0027, 1e-4);

  // Units not set: the NUMBER rule.
  mHeader->findSection("RasterInfo")->findField("DataUnits")->resetAllValues();
  ASSERT_TRUE(mHeader->getImageScaleInfo(&aLow, nullptr));
  EXPECT_NEAR(aLow, -9.0009, 1e-4);

  // A text without tokens.
  setText("RasterInfo.image_scale_info", "||");
  // "||" splits into no tokens, so the call fails.
  EXPECT_FALSE(mHeader->getImageScaleInfo(&aLow, &aHigh));
}

TEST_F(RasterHeader, ImageScaleFromOtherInfo) {
  // With no image_scale_info field, the scale is taken from the OtherInfo row "IMAGE SCALE INFO",
  // where a comma separates the two numbers.
  ASSERT_TRUE(desctest::setTextRows((*mHeader)["RasterInfo.OtherInfo"], {{"IMAGE SCALE INFO", "-1,4"}}));
  double aLow = 0;
  double aHigh = 0;
  ASSERT_TRUE(mHeader->getImageScaleInfo(&aLow, &aHigh));
  EXPECT_EQ(aLow, -1);
  EXPECT_EQ(aHigh, 4);
}

TEST_F(RasterHeader, ProductInformation) {
  CProductInformation aInfo;
  // Init fails on a null header and on a header without the text, and in both cases leaves zero
  // tokens.
  EXPECT_FALSE(aInfo.init(nullptr));
  EXPECT_FALSE(aInfo.init(mHeader.get()));
  EXPECT_EQ(aInfo.getCount(), 0);

  setText("RasterInfo.product_information", "S1|IW|SLC");
  ASSERT_TRUE(aInfo.init(mHeader.get()));
  EXPECT_EQ(aInfo.getCount(), 3);
  EXPECT_STREQ(aInfo.getToken(0), "S1");
  EXPECT_STREQ(aInfo.getToken(2), "SLC");
  EXPECT_EQ(aInfo.getPolarization(), nullptr);

  // Commas, tabs and '|' all separate tokens, giving five tokens here. In both cases the
  // polarization is the fourth token; with only three tokens there is none.
  setText("RasterInfo.product_information", "SENTINEL-1,IW\tSLC|VH|extra");
  ASSERT_TRUE(aInfo.init(mHeader.get()));
  EXPECT_EQ(aInfo.getCount(), 5);
  EXPECT_STREQ(aInfo.getPolarization(), "VH");
  // Indices past the last token, or negative ones, give nullptr rather than failing.
  EXPECT_EQ(aInfo.getToken(5), nullptr);
  EXPECT_EQ(aInfo.getToken(-1), nullptr);

  aInfo.reset();
  EXPECT_EQ(aInfo.getCount(), 0);
  EXPECT_EQ(aInfo.getToken(0), nullptr);

  // Without product_information: the SCENE DATA text.
  mHeader->findSection("RasterInfo")->findField("product_information")->resetAllValues();
  setText("RasterInfo.submode_type_str", "A|B|C|HV");
  ASSERT_TRUE(aInfo.init(mHeader.get()));
  EXPECT_STREQ(aInfo.getPolarization(), "HV");
}

TEST(RasterHeaderSections, FieldTheGroupDoesNotDefineEndsTheRun) {
  desctest::useKeyFilesDir(desctest::rasterKeyFilesDir());
  CSectionDataGroup aGroup(std::vector<std::string>{"Sensor"});
  // Unlike getDataUnits, these accessors raise error 130002 when the group lacks the RasterInfo
  // section they read.
  EXPECT_EQ(raisedBy([&] { aGroup.isBigEndian(); }).code, 130002);
  EXPECT_EQ(raisedBy([&] { aGroup.isGeocoded(); }).code, 130002);
}

TEST(RasterHeaderSections, TheTwentyOneSectionsInGroupOrder) {
  const std::vector<std::string> aExpected = {
      "EnvisatDescriptionRecord", "EnvisatFixHeader", "user_defined_section", "CartographicSystem",
      "RegistrationCoordinates", "DEMCoordinates", "AcquisitionParameters", "ChannelInfo",
      "Sensor", "Processing", "StateVectorData", "OrbitCorrection",
      "InitialGeometry", "orbit_information", "sar_processing", "interferometric_processing",
      "PolarimetricCalibrationParameters", "RasterInfo", "Baseline", "GCPRasterInfo",
      "TargetInfo"};
  // The installed names must match these 21 sections exactly, in this order.
  EXPECT_EQ(fdfGetRasterHeaderSectionNames(), aExpected);
}
