// The installed ".key" files: the raster-header group and the map section
// define every field that the raster, geocoding and modelling code reads or
// writes by name, in the section it looks in, with the kind and type it uses.
#include "test_description_section_helpers.h"
#include "raster/orv_raster_header_sections.h"

using testsupport::raisedBy;

namespace {

// One name that header code looks up, paired with where findField must land it and the kind and
// data type the field must have there; expectResolves checks each entry.
struct UsedField {
  const char* name;     // as looked up: "Section.field" or a bare name
  const char* section;  // the section the lookup must reach
  EFieldKind kind;
  EFieldDataType type;
};

// Every name the header users look up, with where it must land.
const UsedField kRasterHeaderFields[] = {
    // Raster file open parameters and layout.
    {"RasterInfo.NrOfLinesPerImage", "RasterInfo", EFK_SCALAR, EFDT_INTEGER},
    {"RasterInfo.NrOfPixelsPerLine", "RasterInfo", EFK_SCALAR, EFDT_INTEGER},
    {"NrOfLinesPerImage", "RasterInfo", EFK_SCALAR, EFDT_INTEGER},
    {"NrOfPixelsPerLine", "RasterInfo", EFK_SCALAR, EFDT_INTEGER},
    {"RasterInfo.CellType", "RasterInfo", EFK_SCALAR, EFDT_STRING},
    {"CellType", "RasterInfo", EFK_SCALAR, EFDT_STRING},
    {"RasterInfo.DataUnits", "RasterInfo", EFK_SCALAR, EFDT_STRING},
    {"RasterInfo.HeaderOffset", "RasterInfo", EFK_SCALAR, EFDT_INTEGER},
    {"RasterInfo.RowPrefix", "RasterInfo", EFK_SCALAR, EFDT_INTEGER},
    {"RasterInfo.RowSuffix", "RasterInfo", EFK_SCALAR, EFDT_INTEGER},
    {"FooterLen", "RasterInfo", EFK_SCALAR, EFDT_INTEGER},
    {"NullCellValue", "RasterInfo", EFK_SCALAR, EFDT_DOUBLE},
    {"RasterInfo.NullCellValue", "RasterInfo", EFK_SCALAR, EFDT_DOUBLE},
    {"RealScaleFactor", "RasterInfo", EFK_SCALAR, EFDT_DOUBLE},
    {"ImaginaryScaleFactor", "RasterInfo", EFK_SCALAR, EFDT_DOUBLE},
    {"RasterInfo.BytesOrder", "RasterInfo", EFK_SCALAR, EFDT_STRING},
    {"RasterInfo.NrOfChannels", "RasterInfo", EFK_SCALAR, EFDT_INTEGER},
    {"RasterInfo.Interleave", "RasterInfo", EFK_SCALAR, EFDT_STRING},
    // Header accessors.
    {"RasterInfo.SampleFirstOrigPixelPosition", "RasterInfo", EFK_SCALAR, EFDT_DOUBLE},
    {"RasterInfo.SampleLastOrigPixelPosition", "RasterInfo", EFK_SCALAR, EFDT_DOUBLE},
    {"RasterInfo.SampleFirstOrigLinePosition", "RasterInfo", EFK_SCALAR, EFDT_DOUBLE},
    {"RasterInfo.SampleLastOrigLinePosition", "RasterInfo", EFK_SCALAR, EFDT_DOUBLE},
    {"RasterInfo.SampleNumberOrigLines", "RasterInfo", EFK_SCALAR, EFDT_DOUBLE},
    {"RasterInfo.SampleNumberOrigPixels", "RasterInfo", EFK_SCALAR, EFDT_DOUBLE},
    {"RasterInfo.product_type", "RasterInfo", EFK_SCALAR, EFDT_STRING},
    {"RasterInfo.product_information", "RasterInfo", EFK_SCALAR, EFDT_STRING},
    {"RasterInfo.submode_type_str", "RasterInfo", EFK_SCALAR, EFDT_STRING},
    {"RasterInfo.image_scale_info", "RasterInfo", EFK_SCALAR, EFDT_STRING},
    {"RasterInfo.scansar_swath_id_str", "RasterInfo", EFK_SCALAR, EFDT_STRING},
    {"RasterInfo.OtherInfo", "RasterInfo", EFK_MATRIX, EFDT_STRING},
    {"RasterInfo.GeocodedImage", "RasterInfo", EFK_SCALAR, EFDT_STRING},
    {"GeocodedImage", "RasterInfo", EFK_SCALAR, EFDT_STRING},
    {"RasterInfo.CalibrationValue", "RasterInfo", EFK_SCALAR, EFDT_STRING},
    {"AcquisitionParameters.AcquisitionTime", "AcquisitionParameters", EFK_SCALAR, EFDT_STRING},
    {"AcquisitionParameters.AcquisitionTimeMaster", "AcquisitionParameters", EFK_SCALAR, EFDT_STRING},
    {"AcquisitionParameters.AcquisitionTimeSlave", "AcquisitionParameters", EFK_SCALAR, EFDT_STRING},
    {"AcquisitionParameters.EndAcquisitionTime", "AcquisitionParameters", EFK_SCALAR, EFDT_STRING},
    {"Processing.ProcessingTime", "Processing", EFK_SCALAR, EFDT_STRING},
    {"InitialGeometry.Projection", "InitialGeometry", EFK_SCALAR, EFDT_STRING},
    // Polarisation default and software stamp.
    {"ChannelInfo.Description", "ChannelInfo", EFK_VECTOR, EFDT_STRING},
    {"ChannelInfo.Polarization", "ChannelInfo", EFK_SCALAR, EFDT_STRING},
    // DEM corners of geocoded rasters.
    {"RegistrationCoordinates.LonEasting", "RegistrationCoordinates", EFK_SCALAR, EFDT_DOUBLE},
    {"RegistrationCoordinates.LatNorthing", "RegistrationCoordinates", EFK_SCALAR, EFDT_DOUBLE},
    {"RegistrationCoordinates.PixelSpacingLonEast", "RegistrationCoordinates", EFK_SCALAR, EFDT_DOUBLE},
    {"RegistrationCoordinates.PixelSpacingLatNorth", "RegistrationCoordinates", EFK_SCALAR, EFDT_DOUBLE},
    {"DEMCoordinates.NorthingCoordinateBegin", "DEMCoordinates", EFK_SCALAR, EFDT_DOUBLE},
    {"DEMCoordinates.NorthingGridSize", "DEMCoordinates", EFK_SCALAR, EFDT_DOUBLE},
    {"DEMCoordinates.NorthingCoordinateEnd", "DEMCoordinates", EFK_SCALAR, EFDT_DOUBLE},
    {"DEMCoordinates.EastingCoordinateBegin", "DEMCoordinates", EFK_SCALAR, EFDT_DOUBLE},
    {"DEMCoordinates.EastingGridSize", "DEMCoordinates", EFK_SCALAR, EFDT_DOUBLE},
    {"DEMCoordinates.EastingCoordinateEnd", "DEMCoordinates", EFK_SCALAR, EFDT_DOUBLE},
    // ENVI header: sensor, bands, classes, RPC, geo points, map.
    {"Sensor.SensorName", "Sensor", EFK_SCALAR, EFDT_STRING},
    {"RasterInfo.BandData", "RasterInfo", EFK_VECTOR, EFDT_STRING},
    {"RasterInfo.BandName", "RasterInfo", EFK_VECTOR, EFDT_STRING},
    {"RasterInfo.ClassificationData", "RasterInfo", EFK_VECTOR, EFDT_INTEGER},
    {"RasterInfo.ClassificationName", "RasterInfo", EFK_VECTOR, EFDT_STRING},
    {"RasterInfo.TiffLUTRed", "RasterInfo", EFK_VECTOR, EFDT_INTEGER},
    {"RasterInfo.TiffLUTGreen", "RasterInfo", EFK_VECTOR, EFDT_INTEGER},
    {"RasterInfo.TiffLUTBlue", "RasterInfo", EFK_VECTOR, EFDT_INTEGER},
    {"TiffLUTRed", "RasterInfo", EFK_VECTOR, EFDT_INTEGER},
    {"TiffLUTGreen", "RasterInfo", EFK_VECTOR, EFDT_INTEGER},
    {"TiffLUTBlue", "RasterInfo", EFK_VECTOR, EFDT_INTEGER},
    {"AcquisitionParameters.LINE_OFF", "AcquisitionParameters", EFK_SCALAR, EFDT_DOUBLE},
    {"AcquisitionParameters.SAMP_OFF", "AcquisitionParameters", EFK_SCALAR, EFDT_DOUBLE},
    {"AcquisitionParameters.LAT_OFF", "AcquisitionParameters", EFK_SCALAR, EFDT_DOUBLE},
    {"AcquisitionParameters.LONG_OFF", "AcquisitionParameters", EFK_SCALAR, EFDT_DOUBLE},
    {"AcquisitionParameters.HEIGHT_OFF", "AcquisitionParameters", EFK_SCALAR, EFDT_DOUBLE},
    {"AcquisitionParameters.LINE_SCALE", "AcquisitionParameters", EFK_SCALAR, EFDT_DOUBLE},
    {"AcquisitionParameters.SAMP_SCALE", "AcquisitionParameters", EFK_SCALAR, EFDT_DOUBLE},
    {"AcquisitionParameters.LAT_SCALE", "AcquisitionParameters", EFK_SCALAR, EFDT_DOUBLE},
    {"AcquisitionParameters.LONG_SCALE", "AcquisitionParameters", EFK_SCALAR, EFDT_DOUBLE},
    {"AcquisitionParameters.HEIGHT_SCALE", "AcquisitionParameters", EFK_SCALAR, EFDT_DOUBLE},
    {"AcquisitionParameters.LINE_NUM_COEFF", "AcquisitionParameters", EFK_VECTOR, EFDT_DOUBLE},
    {"AcquisitionParameters.LINE_DEN_COEFF", "AcquisitionParameters", EFK_VECTOR, EFDT_DOUBLE},
    {"AcquisitionParameters.SAMP_NUM_COEFF", "AcquisitionParameters", EFK_VECTOR, EFDT_DOUBLE},
    {"AcquisitionParameters.SAMP_DEN_COEFF", "AcquisitionParameters", EFK_VECTOR, EFDT_DOUBLE},
    {"LINE_OFF", "AcquisitionParameters", EFK_SCALAR, EFDT_DOUBLE},
    {"LINE_NUM_COEFF", "AcquisitionParameters", EFK_VECTOR, EFDT_DOUBLE},
    {"RegistrationCoordinates.pixel_column", "RegistrationCoordinates", EFK_VECTOR, EFDT_DOUBLE},
    {"RegistrationCoordinates.pixel_row", "RegistrationCoordinates", EFK_VECTOR, EFDT_DOUBLE},
    {"RegistrationCoordinates.pixels_latitude", "RegistrationCoordinates", EFK_VECTOR, EFDT_DOUBLE},
    {"RegistrationCoordinates.pixels_longitude", "RegistrationCoordinates", EFK_VECTOR, EFDT_DOUBLE},
    {"CartographicSystem.wkt", "CartographicSystem", EFK_SCALAR, EFDT_STRING},
    {"CartographicSystem.State", "CartographicSystem", EFK_SCALAR, EFDT_STRING},
    // Cartographic system of a geocoded raster.
    {"Hemisphere", "CartographicSystem", EFK_SCALAR, EFDT_STRING},
    {"Projection", "CartographicSystem", EFK_SCALAR, EFDT_STRING},
    {"Zone", "CartographicSystem", EFK_SCALAR, EFDT_STRING},
    {"Ellipsoid", "CartographicSystem", EFK_SCALAR, EFDT_STRING},
    {"DatumShift", "CartographicSystem", EFK_SCALAR, EFDT_STRING},
    {"ReferenceHeight", "CartographicSystem", EFK_SCALAR, EFDT_DOUBLE},
    {"CartographicSystem.ProjectionDatumFalseNorthing", "CartographicSystem", EFK_SCALAR, EFDT_DOUBLE},
    {"CartographicSystem.ProjectionDatumFalseEasting", "CartographicSystem", EFK_SCALAR, EFDT_DOUBLE},
    {"CartographicSystem.CentralOfProjLongitude", "CartographicSystem", EFK_SCALAR, EFDT_DOUBLE},
    {"CartographicSystem.CentralOfProjLatitude", "CartographicSystem", EFK_SCALAR, EFDT_DOUBLE},
    {"CartographicSystem.ScaleFactor", "CartographicSystem", EFK_SCALAR, EFDT_DOUBLE},
    {"CartographicSystem.SphereRadius", "CartographicSystem", EFK_SCALAR, EFDT_DOUBLE},
    {"CartographicSystem.LatitudeOfTrueScale", "CartographicSystem", EFK_SCALAR, EFDT_DOUBLE},
    {"CartographicSystem.AngleOfAzimuth", "CartographicSystem", EFK_SCALAR, EFDT_DOUBLE},
    {"CartographicSystem.StandardParallel1", "CartographicSystem", EFK_SCALAR, EFDT_DOUBLE},
    {"CartographicSystem.StandardParallel2", "CartographicSystem", EFK_SCALAR, EFDT_DOUBLE},
};

// 24 entries, the same number of fields MapSectionFields requires of the Map section. Because
// every name is distinct, resolving them all to distinct fields accounts for the whole section.
const UsedField kMapFields[] = {
    {"state", "Map", EFK_SCALAR, EFDT_STRING},      {"hemisphere", "Map", EFK_VECTOR, EFDT_STRING},
    {"projection", "Map", EFK_VECTOR, EFDT_STRING}, {"zone", "Map", EFK_VECTOR, EFDT_STRING},
    {"ellipsoid", "Map", EFK_VECTOR, EFDT_STRING},  {"datumshift", "Map", EFK_VECTOR, EFDT_STRING},
    {"abw", "Map", EFK_VECTOR, EFDT_DOUBLE},        {"abg", "Map", EFK_VECTOR, EFDT_DOUBLE},
    {"abl", "Map", EFK_VECTOR, EFDT_DOUBLE},        {"ak0", "Map", EFK_SCALAR, EFDT_DOUBLE},
    {"bk0", "Map", EFK_SCALAR, EFDT_DOUBLE},        {"k0", "Map", EFK_SCALAR, EFDT_DOUBLE},
    {"cx", "Map", EFK_VECTOR, EFDT_DOUBLE},         {"cy", "Map", EFK_VECTOR, EFDT_DOUBLE},
    {"dx", "Map", EFK_VECTOR, EFDT_DOUBLE},         {"dy", "Map", EFK_VECTOR, EFDT_DOUBLE},
    {"dsp", "Map", EFK_VECTOR, EFDT_DOUBLE},        {"ex", "Map", EFK_VECTOR, EFDT_DOUBLE},
    {"rmat", "Map", EFK_MATRIX, EFDT_DOUBLE},       {"phi0", "Map", EFK_SCALAR, EFDT_DOUBLE},
    {"phi1", "Map", EFK_SCALAR, EFDT_DOUBLE},       {"cm", "Map", EFK_SCALAR, EFDT_DOUBLE},
    {"x0", "Map", EFK_SCALAR, EFDT_DOUBLE},         {"y0", "Map", EFK_SCALAR, EFDT_DOUBLE},
};

// The section holding theField within theGroup.
std::string sectionOf(const CSectionDataGroup& theGroup, const CFieldOfSection* theField) {
  // Compares field pointers, not names, so the section reported is the one that owns the exact
  // object findField returned. This matters when the same bare name exists in more than one
  // section (Projection, for instance). The first section holding that pointer wins.
  for (int i = 0; i < theGroup.getSectionDataNbr(); ++i) {
    const CSectionData* aSection = theGroup.getSection(i);
    for (int j = 0; j < aSection->getFieldNbr(); ++j) {
      if (aSection->getField(j) == theField) return aSection->getName();
    }
  }
  // A field owned by no section yields an empty name, which never equals any expected section, so
  // the caller's check fails instead of passing silently.
  return "";
}

// Checks one entry in turn: the lookup finds a field, the field sits in the expected section, its
// kind and data type match, and it carries no value yet.
void expectResolves(const CSectionDataGroup& theGroup, const UsedField& theUsed) {
  const CFieldOfSection* aField = theGroup.findField(theUsed.name);
  // ASSERT_NE returns only from this helper, so a missing name is reported and the caller's loop
  // goes on to the next entry without dereferencing null.
  ASSERT_NE(aField, nullptr) << theUsed.name;
  EXPECT_EQ(sectionOf(theGroup, aField), theUsed.section) << theUsed.name;
  EXPECT_EQ(aField->getKind(), theUsed.kind) << theUsed.name;
  EXPECT_EQ(aField->getDataType(), theUsed.type) << theUsed.name;
  // Freshly defined fields must start unset. A value here would mean the definition was seeded
  // from somewhere other than the key file.
  EXPECT_FALSE(aField->isSetValue()) << theUsed.name;
}

}  // namespace

// The group built from the header name list must hold 21 sections, in the list's order, and every
// one must be tagged HEADER_INFO.
TEST(KeyFilesRasterHeader, EverySectionIsDefinedInOrder) {
  // The directory must be set before any section is defined, because defining a section reads its
  // ".key" file from this directory. The path points at the installed resources, not a temp
  // folder.
  desctest::useKeyFilesDir(desctest::rasterKeyFilesDir());
  CSectionDataGroup aGroup;
  // init returns true only when every section found its header; GroupKeepsSectionsWithoutHeader
  // shows the false case.
  EXPECT_TRUE(aGroup.init(fdfGetRasterHeaderSectionNames()));
  // ASSERT stops here on a wrong count, so the fixed loop of 21 below never indexes past the
  // group.
  ASSERT_EQ(aGroup.getSectionDataNbr(), 21);
  for (int i = 0; i < 21; ++i) {
    EXPECT_EQ(aGroup.getSection(i)->getName(), fdfGetRasterHeaderSectionNames()[static_cast<size_t>(i)]);
    // The tag comes from each section, and the group's initial tag is checked separately after the
    // loop.
    EXPECT_EQ(aGroup.getSection(i)->getTag(), "HEADER_INFO");
  }
  EXPECT_EQ(aGroup.getInitialTag(), "HEADER_INFO");
}

// The table pairs qualified and bare forms, such as "NrOfLinesPerImage" next to
// "RasterInfo.NrOfLinesPerImage". Both must reach the same section, so bare lookups cannot be
// satisfied by a same-named field elsewhere.
TEST(KeyFilesRasterHeader, EveryUsedFieldResolvesWhereItIsExpected) {
  desctest::useKeyFilesDir(desctest::rasterKeyFilesDir());
  // The constructor taking names defines the group as init does but returns no status, so a failed
  // definition shows up only as failed lookups below.
  CSectionDataGroup aGroup(fdfGetRasterHeaderSectionNames());
  for (const UsedField& aUsed : kRasterHeaderFields) expectResolves(aGroup, aUsed);
}

TEST(KeyFilesRasterHeader, SmallerHeaderGroupsResolveTheSameNames) {
  // Raster files read their open parameters from a group of RasterInfo only,
  // the generated-files list from a group of 12 sections.
  desctest::useKeyFilesDir(desctest::rasterKeyFilesDir());
  // With RasterInfo as the only section, both the bare open-parameter names and the qualified ones
  // must still resolve.
  CSectionDataGroup aRasterOnly({"RasterInfo"});
  for (const char* aName : {"CellType", "FooterLen", "NullCellValue", "RealScaleFactor", "ImaginaryScaleFactor",
                            "RasterInfo.NrOfLinesPerImage", "RasterInfo.HeaderOffset"}) {
    EXPECT_NE(aRasterOnly.findField(aName), nullptr) << aName;
  }
  // A group of 12 sections that includes both InitialGeometry and CartographicSystem, which both
  // define Projection according to kRasterHeaderFields. The bare name must still pick
  // CartographicSystem's field here.
  CSectionDataGroup aListGroup({"RasterInfo", "user_defined_section", "CartographicSystem", "RegistrationCoordinates",
                                "DEMCoordinates", "AcquisitionParameters", "ChannelInfo", "Sensor", "Processing",
                                "StateVectorData", "OrbitCorrection", "InitialGeometry"});
  EXPECT_EQ(aListGroup.getSectionDataNbr(), 12);
  EXPECT_NE(aListGroup.findField("RasterInfo.product_information"), nullptr);
  EXPECT_NE(aListGroup.findField("ChannelInfo.Description"), nullptr);
  // The bare "Projection" lands in CartographicSystem here too.
  EXPECT_EQ(aListGroup.findField("Projection"), aListGroup.findField("CartographicSystem.Projection"));
}

// Values written through one name must be readable through the other form of the same name, and
// must survive assignment into a smaller group.
TEST(KeyFilesRasterHeader, HeaderValuesRoundTripThroughTheFields) {
  desctest::useKeyFilesDir(desctest::rasterKeyFilesDir());
  CSectionDataGroup aGroup(fdfGetRasterHeaderSectionNames());
  // operator[] returns the field itself; a scalar is written at row 0, column 0.
  aGroup["RasterInfo.NrOfLinesPerImage"].setInteger(0, 0, 1000);
  aGroup["RasterInfo.CellType"].setString(0, 0, "FLOAT");
  // ASSERT because the reads below index row 0 of the matrix. setTextRows returns false when
  // makeMatrix fails, and then nothing is written.
  ASSERT_TRUE(desctest::setTextRows(aGroup["RasterInfo.OtherInfo"], {{"SOFTWARE", "pellimor"}}));
  // Read back through the bare name: a match shows that both names reach one field object, not two
  // copies.
  EXPECT_EQ(aGroup["NrOfLinesPerImage"].getInteger(), 1000);
  EXPECT_EQ(aGroup["CellType"].getString(), "FLOAT");
  EXPECT_EQ(aGroup["RasterInfo.OtherInfo"].getString(0, 1), "pellimor");
  // A copy into a group of RasterInfo only takes that section's values.
  CSectionDataGroup aRasterOnly({"RasterInfo"});
  // Assignment carries RasterInfo's values into a group that has only that section. Sections
  // missing from the target are not added, as the raise below shows.
  aRasterOnly = aGroup;
  EXPECT_EQ(aRasterOnly["CellType"].getString(), "FLOAT");
  EXPECT_EQ(aRasterOnly["RasterInfo.OtherInfo"].getString(0, 0), "SOFTWARE");
  // operator[] raises 130002 for a name the group cannot resolve, whereas findField returns null.
  // The lambda exists only to trigger the raise for raisedBy to catch.
  EXPECT_EQ(raisedBy([&] { aRasterOnly["Sensor.SensorName"]; }).code, 130002);
}

// The Map section is defined on its own, and its lower-case names resolve as bare names within the
// one-section group.
TEST(KeyFilesRasterHeader, MapSectionFields) {
  desctest::useKeyFilesDir(desctest::rasterKeyFilesDir());
  CSectionDataGroup aGroup({"Map"});
  ASSERT_NE(aGroup.findSection("Map"), nullptr);
  // 24 here together with the 24 table entries means the table lists the whole section.
  EXPECT_EQ(aGroup.findSection("Map")->getFieldNbr(), 24);
  for (const UsedField& aUsed : kMapFields) expectResolves(aGroup, aUsed);
}

// Fifty rounds of definition are compared index by index with the first, so both the order and the
// shape of every field must repeat, not just the field counts.
TEST(KeyFilesRasterHeader, RepeatedDefinitionsGiveTheSameFields) {
  // Raster opens define the header group again and again: every definition
  // must come out the same as the first.
  desctest::useKeyFilesDir(desctest::rasterKeyFilesDir());
  CSectionDataGroup aFirst(fdfGetRasterHeaderSectionNames());
  for (int aRound = 0; aRound < 50; ++aRound) {
    CSectionDataGroup aAgain(fdfGetRasterHeaderSectionNames());
    // ASSERT so that a shorter group is never indexed with the first group's counts; the field
    // check below does the same for each section.
    ASSERT_EQ(aAgain.getSectionDataNbr(), aFirst.getSectionDataNbr());
    for (int i = 0; i < aFirst.getSectionDataNbr(); ++i) {
      const CSectionData* aA = aFirst.getSection(i);
      const CSectionData* aB = aAgain.getSection(i);
      ASSERT_EQ(aA->getFieldNbr(), aB->getFieldNbr());
      for (int j = 0; j < aA->getFieldNbr(); ++j) {
        EXPECT_EQ(aA->getField(j)->getName(), aB->getField(j)->getName());
        EXPECT_EQ(aA->getField(j)->getKind(), aB->getField(j)->getKind());
        EXPECT_EQ(aA->getField(j)->getDataType(), aB->getField(j)->getDataType());
      }
    }
  }
}
