// Parameter-file load through the schema, the environment check and the
// general parameters.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "params/orv_parameter_load.h"
#include "params/orv_xml_parser.h"
#include "runtime/orv_log.h"
#include "support/parameter_commands.h"
#include "test_xml_support.h"

using testsupport::raisedBy;
using xmltest::XmlTest;

namespace {

// The name of the general section, passed to every load below.
const char* kGeneral = "GENERAL_PARAMETERS_CMD";

using Command = testsupport::ParameterCommand;
const auto& kCommands = testsupport::kParameterCommands;
// Entry 2 of the shared command table is the classification command, whose example file gives
// kExampleRecord.
const Command& kClassify = kCommands[2];

// The general record the classification example gives (hand-read from the
// file's GENERAL_PARAMETERS_CMD section).
const CGeneralParameters kExampleRecord{.mAvailableMemorySizeGb = 4,
                                        .mDopplerRgPolyDegree = 2,
                                        .mDopplerAzPolyDegree = 1,
                                        .mDopplerAzPolyNumber = 250,
                                        .mDeleteTemporaryFiles = true,
                                        .mInsertGeoPointsFlag = false,
                                        .mMaxIncidenceAngleDiffInASwath = 1.5,
                                        .mMakeTiff = false,
                                        .mQuickLookTiff = false,
                                        .mQuickLookPng = true,
                                        .mSaturationDefault = 0.33,
                                        .mGeocodeSceneLimitIncrement = 8000.0,
                                        .mVerboseBar = false,
                                        .mVerboseStep = false,
                                        .mTraceLevel = 10,
                                        .mRenameFilesByParameters = false,
                                        .mOpenclPlatformId = 0,
                                        .mOpenclDeviceId = 0,
                                        .mInitialised = true};

// Every field of theRecord against theExpected.
void expectRecord(const CGeneralParameters& theRecord, const CGeneralParameters& theExpected) {
  // Each member is compared on its own so that a failure names the field that differs.
  EXPECT_EQ(theRecord.mInitialised, theExpected.mInitialised);
  EXPECT_EQ(theRecord.mAvailableMemorySizeGb, theExpected.mAvailableMemorySizeGb);
  EXPECT_EQ(theRecord.mDopplerRgPolyDegree, theExpected.mDopplerRgPolyDegree);
  EXPECT_EQ(theRecord.mDopplerAzPolyDegree, theExpected.mDopplerAzPolyDegree);
  EXPECT_EQ(theRecord.mDopplerAzPolyNumber, theExpected.mDopplerAzPolyNumber);
  EXPECT_EQ(theRecord.mDeleteTemporaryFiles, theExpected.mDeleteTemporaryFiles);
  EXPECT_EQ(theRecord.mInsertGeoPointsFlag, theExpected.mInsertGeoPointsFlag);
  EXPECT_EQ(theRecord.mMaxIncidenceAngleDiffInASwath, theExpected.mMaxIncidenceAngleDiffInASwath);
  EXPECT_EQ(theRecord.mMakeTiff, theExpected.mMakeTiff);
  EXPECT_EQ(theRecord.mQuickLookTiff, theExpected.mQuickLookTiff);
  EXPECT_EQ(theRecord.mQuickLookPng, theExpected.mQuickLookPng);
  EXPECT_EQ(theRecord.mSaturationDefault, theExpected.mSaturationDefault);
  EXPECT_EQ(theRecord.mGeocodeSceneLimitIncrement, theExpected.mGeocodeSceneLimitIncrement);
  EXPECT_EQ(theRecord.mVerboseBar, theExpected.mVerboseBar);
  EXPECT_EQ(theRecord.mVerboseStep, theExpected.mVerboseStep);
  EXPECT_EQ(theRecord.mTraceLevel, theExpected.mTraceLevel);
  EXPECT_EQ(theRecord.mRenameFilesByParameters, theExpected.mRenameFilesByParameters);
  EXPECT_EQ(theRecord.mOpenclPlatformId, theExpected.mOpenclPlatformId);
  EXPECT_EQ(theRecord.mOpenclDeviceId, theExpected.mOpenclDeviceId);
}

class ParameterLoad : public XmlTest {
 protected:
  // The example file of theCommand with theFrom replaced by theTo, in the
  // working folder.
  std::string variant(const Command& theCommand, const std::string& theFrom, const std::string& theTo) {
    // Only the first occurrence of theFrom is replaced. If it is absent, the EXPECT fails and the
    // file is written unchanged.
    std::string aText = read(xmltest::exampleFile(theCommand.example));
    const size_t aAt = aText.find(theFrom);
    EXPECT_NE(aAt, std::string::npos) << theFrom;
    if (aAt != std::string::npos) aText.replace(aAt, theFrom.size(), theTo);
    // Returns the path of the written copy, which callers pass on as the parameter file.
    return write(std::string("variant_") + theCommand.example, aText);
  }
  bool load(CSectionDataGroup& theGroup, const Command& theCommand, const std::string& theFile,
            const char* theEnvironment = "IDL_ENVI_ENV") {
    // The last argument is always null here. theEnvironment is the value the file's
    // OrvantaEnvironment must match, and null accepts any (see EnvironmentMustMatchExactly).
    return forv_readCommandParameters(theGroup, theCommand.description, theEnvironment, theFile.c_str(), kGeneral,
                                      theCommand.main, nullptr);
  }
};

}  // namespace

TEST_F(ParameterLoad, ExamplesLoadAndEveryKeyReadsBackWithItsValue) {
  for (const Command& c : kCommands) {
    const std::string aFile = xmltest::exampleFile(c.example);
    CSectionDataGroup aGroup;
    // Every example must load, with the group tagged by its schema name and holding the general
    // section first and the command's main section second.
    ASSERT_TRUE(load(aGroup, c, aFile)) << c.example;
    EXPECT_EQ(aGroup.getInitialTag(), c.description);
    ASSERT_EQ(aGroup.getSectionDataNbr(), 2);
    EXPECT_EQ(aGroup.getSection(0)->getName(), kGeneral);
    EXPECT_EQ(aGroup.getSection(1)->getName(), c.main);

    // Every field against its element in the file.
    CXmlElementList* aList = forv_xml_parser(aFile.c_str(), 1000, true);
    ASSERT_NE(aList, nullptr);
    int aChecked = 0;
    for (int s = 0; s < aGroup.getSectionDataNbr(); ++s) {
      const CSectionData& aSection = *aGroup.getSection(s);
      for (int f = 0; f < aSection.getFieldNbr(); ++f) {
        const CFieldOfSection& aField = *aSection.getField(f);
        int aIdx = -1;
        // The first element bearing the field's name is taken; names are assumed unique across the
        // file.
        for (int i = 0; i < aList->getElementNbr() && aIdx < 0; ++i)
          if (aList->getElement(i)->mName == aField.getName()) aIdx = i;
        ASSERT_GE(aIdx, 0) << aField.getName();
        ASSERT_TRUE(aField.isSetValue()) << aField.getName();
        const char* aText = aList->getElement(aIdx)->getText();
        if (aField.getKind() == EFK_VECTOR) {
          ASSERT_EQ(aField.getDataType(), EFDT_STRING);
          // A string vector is laid out as the named element, then one element carrying
          // NumberOfElements, then that many value elements.
          const int aNbr = std::atoi(aList->getElement(aIdx + 1)->getAttribute("NumberOfElements"));
          ASSERT_EQ(aField.getNumberOfElements(), aNbr);
          for (int i = 0; i < aNbr; ++i) EXPECT_EQ(aField.getString(i), aList->getElement(aIdx + 2 + i)->getText());
        } else if (aField.getDataType() == EFDT_INTEGER) {
          EXPECT_EQ(aField.getInteger(), std::atoi(aText)) << aField.getName();
        } else if (aField.getDataType() == EFDT_DOUBLE) {
          // Both sides parse the same text, so an exact comparison is expected to hold.
          EXPECT_EQ(aField.getDouble(), std::strtod(aText, nullptr)) << aField.getName();
        } else {
          EXPECT_EQ(aField.getString(), aText) << aField.getName();
        }
        ++aChecked;
      }
    }
    forv_xml_free_list(aList);
    // At least 25 fields per example must have been compared, so a load that defined only a few
    // fields cannot pass.
    EXPECT_GE(aChecked, 25) << c.example;
  }
}

TEST_F(ParameterLoad, ExampleValuesThroughTheDottedNames) {
  CSectionDataGroup aGroup;
  ASSERT_TRUE(load(aGroup, kCommands[0], xmltest::exampleFile(kCommands[0].example)));
  // "SECTION.field" names index the group directly across its sections.
  EXPECT_EQ(aGroup["MAIN_TIME_SERIES_ANALITICAL_MODELING_CMD.analyse_subset"].getString(), "OK");
  EXPECT_EQ(aGroup["MAIN_TIME_SERIES_ANALITICAL_MODELING_CMD.initial_date_interval"].getString(), "01-JAN-2018");
  EXPECT_EQ(aGroup["MAIN_TIME_SERIES_ANALITICAL_MODELING_CMD.periodical_fit_a4_max"].getDouble(), 365.25);
  EXPECT_EQ(aGroup["GENERAL_PARAMETERS_CMD.available_memory_size_gb"].getInteger(), 4);
  CSectionDataGroup aClassify;
  ASSERT_TRUE(load(aClassify, kClassify, xmltest::exampleFile(kClassify.example)));
  EXPECT_EQ(aClassify["MAIN_TIME_SERIES_CLASSIFICATION_CMD.mf_win_size"].getInteger(), 3);
  EXPECT_EQ(aClassify["MAIN_TIME_SERIES_CLASSIFICATION_CMD.input_file_list"].getString(2),
            "output/kalvo_analitical_Periodical/Periodical_meta");
  EXPECT_EQ(aClassify["MAIN_TIME_SERIES_CLASSIFICATION_CMD.rmse_threshold"].getDouble(), 1.75);
}

TEST_F(ParameterLoad, GeneralParametersOfTheExample) {
  CSectionDataGroup aGroup;
  // No general record exists before the load; a successful load creates it and sets the trace
  // level from it.
  ASSERT_EQ(fdfGetGeneralParameters(), nullptr);
  ASSERT_TRUE(load(aGroup, kClassify, xmltest::exampleFile(kClassify.example)));
  const CGeneralParameters* p = fdfGetGeneralParameters();
  ASSERT_NE(p, nullptr);
  expectRecord(*p, kExampleRecord);
  EXPECT_EQ(fdfGetTraceLevel(), 10);
}

TEST_F(ParameterLoad, EnvironmentMustMatchExactly) {
  // A trailing blank, other letter case, a prefix, another name and the empty value are each
  // refused.
  const char* kWrong[] = {"IDL_ENVI_ENV ", "idl_envi_env", "IDL_ENVI", "OTHER_ENV", ""};
  for (const char* aValue : kWrong) {
    const std::string aFile = variant(kClassify, "<OrvantaEnvironment>IDL_ENVI_ENV<",
                                      std::string("<OrvantaEnvironment>") + aValue + "<");
    CSectionDataGroup aGroup;
    openTrace(ORV_TRACE_ACTIVE);
    EXPECT_FALSE(load(aGroup, kClassify, aFile)) << "[" << aValue << "]";
    // The refusal writes "WRONG ENVIROMENT CHOOSE" followed by the value found, and leaves no
    // general record.
    EXPECT_NE(traceText().find(std::string("\n\nWRONG ENVIROMENT CHOOSE ") + aValue + "\n"), std::string::npos);
    EXPECT_EQ(fdfGetGeneralParameters(), nullptr);
  }
  // No expected environment: any value passes.
  CSectionDataGroup aGroup;
  // With a null expected environment, the value OTHER loads.
  EXPECT_TRUE(load(aGroup, kClassify, variant(kClassify, ">IDL_ENVI_ENV<", ">OTHER<"), nullptr));
}

TEST_F(ParameterLoad, FileWithoutEnvironmentEndsWith130002) {
  const std::string aFile =
      variant(kClassify, "      <OrvantaEnvironment>IDL_ENVI_ENV</OrvantaEnvironment>\n", "");
  CSectionDataGroup aGroup;
  // Without the OrvantaEnvironment element in the file, the load raises 130002 with that element's
  // name, before any general record is made.
  const auto aRaised = raisedBy([&] { load(aGroup, kClassify, aFile); });
  EXPECT_EQ(aRaised.code, 130002);
  EXPECT_EQ(aRaised.message, "OrvantaEnvironment");
  EXPECT_EQ(fdfGetGeneralParameters(), nullptr);
}

TEST_F(ParameterLoad, SchemaWithoutEnvironmentFieldEndsWith130002) {
  const std::string aSchemaDir = mDir + "schemas/";
  std::filesystem::create_directories(aSchemaDir);
  std::string aSchema = read(xmltest::schemaDir() + kClassify.description + ".xsd");
  const std::string aLine = "<xs:element name=\"OrvantaEnvironment\" type=\"xs:string\"/>";
  ASSERT_NE(aSchema.find(aLine), std::string::npos);
  aSchema.erase(aSchema.find(aLine), aLine.size());
  // The edited schema is read from the test folder, so the types schema is copied beside it.
  testsupport::writeFile(aSchemaDir + kClassify.description + ".xsd", aSchema);
  testsupport::writeFile(aSchemaDir + "OrvantaParameterTypes.xsd",
                         read(xmltest::schemaDir() + "OrvantaParameterTypes.xsd"));
  setEnv("ORVANTA_XML_SCHEMA_DES_FILES_DIR", aSchemaDir);
  CSectionDataGroup aGroup;
  const auto aRaised = raisedBy([&] { load(aGroup, kClassify, xmltest::exampleFile(kClassify.example)); });
  // A schema that lacks the environment element raises the same code and message as a file that
  // lacks it.
  EXPECT_EQ(aRaised.code, 130002);
  EXPECT_EQ(aRaised.message, "OrvantaEnvironment");
}

TEST_F(ParameterLoad, UnsetDeleteTemporaryFilesGivesTheFullDefaultRecord) {
  std::string aFile = variant(kClassify, "      <delete_temporary_files>OK</delete_temporary_files>\n", "");
  CSectionDataGroup aGroup;
  ASSERT_TRUE(load(aGroup, kClassify, aFile));
  const CGeneralParameters* p = fdfGetGeneralParameters();
  ASSERT_NE(p, nullptr);
  // The whole record falls back to its defaults, whatever the file says.
  CGeneralParameters aDefaults = kExampleRecord;
  aDefaults.mAvailableMemorySizeGb = 8;
  aDefaults.mQuickLookPng = false;
  aDefaults.mOpenclPlatformId = -1;
  aDefaults.mOpenclDeviceId = -1;
  expectRecord(*p, aDefaults);
  // The defaults go only to the record; the group still holds the file's 4.
  EXPECT_EQ(aGroup["GENERAL_PARAMETERS_CMD.available_memory_size_gb"].getInteger(), 4);
}

TEST_F(ParameterLoad, ZeroMemoryGivesEightInTheRecordOnly) {
  const std::string aFile = variant(kClassify, "<available_memory_size_gb>4<", "<available_memory_size_gb>0<");
  CSectionDataGroup aGroup;
  ASSERT_TRUE(load(aGroup, kClassify, aFile));
  // A memory size of 0 becomes 8 in the record, while the group keeps the 0 it read.
  EXPECT_EQ(fdfGetGeneralParameters()->mAvailableMemorySizeGb, 8);
  EXPECT_EQ(aGroup["GENERAL_PARAMETERS_CMD.available_memory_size_gb"].getInteger(), 0);
}

TEST_F(ParameterLoad, TraceLevelFollowsTheParameterAndStaysAfterASecondLoad) {
  fdfSetTraceLevel(3);
  CSectionDataGroup aGroup;
  // The first load sets the trace level to the file's 17, overriding the 3 set before.
  ASSERT_TRUE(load(aGroup, kClassify, variant(kClassify, "<orvanta_trace_level>10<", "<orvanta_trace_level>17<")));
  EXPECT_EQ(fdfGetTraceLevel(), 17);
  EXPECT_EQ(fdfGetGeneralParameters()->mTraceLevel, 17);
  const CGeneralParameters* aFirst = fdfGetGeneralParameters();
  CSectionDataGroup aSecond;
  ASSERT_TRUE(load(aSecond, kClassify, variant(kClassify, "<orvanta_trace_level>10<", "<orvanta_trace_level>4<")));
  // A second load keeps the first record, the same pointer, and the trace level 17, although its
  // file says 4; only the group sees 4.
  EXPECT_EQ(fdfGetGeneralParameters(), aFirst);
  EXPECT_EQ(fdfGetTraceLevel(), 17);
  EXPECT_EQ(aSecond["GENERAL_PARAMETERS_CMD.orvanta_trace_level"].getInteger(), 4);
}

TEST_F(ParameterLoad, UnsetTraceLevelAndQuickLookAndOptionalKeys) {
  std::string aText = read(xmltest::exampleFile(kClassify.example));
  for (const char* aKey : {"orvanta_trace_level", "quick_look_format", "insert_geo_points_flag",
                           "max_incidence_angle_diff_in_a_swath", "opencl_platform_id", "geocode_scene_limit_increment"}) {
    const size_t aAt = aText.find(std::string("      <") + aKey + ">");
    ASSERT_NE(aAt, std::string::npos);
    // Each key's whole line, newline included, is removed.
    aText.erase(aAt, aText.find('\n', aAt) + 1 - aAt);
  }
  const std::string aFile = write("unset.xml", aText);
  CSectionDataGroup aGroup;
  // The trace is switched off first, to show that the unset key still brings the level to 10.
  fdfSetTraceLevel(ORV_TRACE_OFF);
  ASSERT_TRUE(load(aGroup, kClassify, aFile));
  const CGeneralParameters* p = fdfGetGeneralParameters();
  EXPECT_EQ(p->mTraceLevel, 10);
  EXPECT_EQ(fdfGetTraceLevel(), 10);
  // Without quick_look_format the record asks for a TIFF quick look and no PNG.
  EXPECT_TRUE(p->mQuickLookTiff);
  EXPECT_FALSE(p->mQuickLookPng);
  EXPECT_FALSE(p->mInsertGeoPointsFlag);
  EXPECT_EQ(p->mMaxIncidenceAngleDiffInASwath, 1.5);
  EXPECT_EQ(p->mOpenclPlatformId, -1);
  // The unset geocode increment gives -8000.0, the negative of the example's 8000.0.
  EXPECT_EQ(p->mGeocodeSceneLimitIncrement, -8000.0);
}

TEST_F(ParameterLoad, RequiredGeneralKeys) {
  // make_tiff present in the schema but not set in the file.
  CSectionDataGroup aGroup;
  auto aRaised = raisedBy([&] {
    load(aGroup, kClassify, variant(kClassify, "      <make_tiff>NotOK</make_tiff>\n", ""));
  });
  // A general key that the schema has but the file leaves unset raises 130005 with the bare key
  // name.
  EXPECT_EQ(aRaised.code, 130005);
  EXPECT_EQ(aRaised.message, "make_tiff");

  // verbose_step missing from the schema itself.
  const std::string aSchemaDir = mDir + "schemas/";
  std::filesystem::create_directories(aSchemaDir);
  std::string aSchema = read(xmltest::schemaDir() + kClassify.description + ".xsd");
  const std::string aLine = "<xs:element name=\"verbose_step\" type=\"OrvantaFlagType\"/>";
  const size_t aAt = aSchema.find(aLine);
  ASSERT_NE(aAt, std::string::npos);
  aSchema.erase(aAt, aLine.size());
  testsupport::writeFile(aSchemaDir + kClassify.description + ".xsd", aSchema);
  testsupport::writeFile(aSchemaDir + "OrvantaParameterTypes.xsd",
                         read(xmltest::schemaDir() + "OrvantaParameterTypes.xsd"));
  setEnv("ORVANTA_XML_SCHEMA_DES_FILES_DIR", aSchemaDir);
  CSectionDataGroup aOther;
  aRaised = raisedBy([&] { load(aOther, kClassify, xmltest::exampleFile(kClassify.example)); });
  EXPECT_EQ(aRaised.code, 130002);
  // A key missing from the schema itself raises 130002 with the dotted section and key name.
  EXPECT_EQ(aRaised.message, "GENERAL_PARAMETERS_CMD.verbose_step");
}

TEST_F(ParameterLoad, SchemaAndSectionFailures) {
  openTrace(ORV_TRACE_ACTIVE);
  CSectionDataGroup aGroup;
  // A section the schema does not describe.
  EXPECT_FALSE(forv_readCommandParameters(aGroup, kClassify.description, "IDL_ENVI_ENV",
                                          xmltest::exampleFile(kClassify.example).c_str(), kGeneral, "NO_SUCH_SECTION",
                                          nullptr));
  // A main section the schema does not describe makes the load return false, writes this FAIL line
  // and leaves the group without sections.
  EXPECT_NE(traceText().find(std::string("FAIL init(&aCSectionDataGroupDescription : ") + kClassify.description),
            std::string::npos);
  EXPECT_EQ(aGroup.getSectionDataNbr(), 0);
  // A schema without the group element.
  testsupport::writeFile(mDir + "schemas/EMPTY_CMD.xsd", "<xs:schema/>\n");
  setEnv("ORVANTA_XML_SCHEMA_DES_FILES_DIR", mDir + "schemas/");
  // A schema without the group element returns false; there the main section and the file are
  // null.
  EXPECT_FALSE(forv_readCommandParameters(aGroup, "EMPTY_CMD", nullptr, nullptr, kGeneral, nullptr));
  // A schema that does not exist cannot be parsed.
  EXPECT_EQ(raisedBy([&] { forv_readCommandParameters(aGroup, "ABSENT_CMD", nullptr, nullptr, kGeneral, nullptr); })
                .code,
            40021);
  // None of these failures leaves a general record behind.
  EXPECT_EQ(fdfGetGeneralParameters(), nullptr);
}

TEST_F(ParameterLoad, WithoutFileOnlyDefinesTheGroup) {
  CSectionDataGroup aGroup;
  // With a null file only the schema is applied: the null main section leaves just the general
  // section, all of it unset, and no record is made.
  ASSERT_TRUE(forv_readCommandParameters(aGroup, kClassify.description, "IDL_ENVI_ENV", nullptr, kGeneral, nullptr));
  ASSERT_EQ(aGroup.getSectionDataNbr(), 1);
  EXPECT_FALSE(aGroup["GENERAL_PARAMETERS_CMD.OrvantaEnvironment"].isSetValue());
  EXPECT_EQ(fdfGetGeneralParameters(), nullptr);
  // A parameter file that does not exist ends the run in the reader.
  const auto aRaised = raisedBy([&] { load(aGroup, kClassify, path("missing.xml")); });
  // A named file that does not exist raises 40002 with the path as message.
  EXPECT_EQ(aRaised.code, 40002);
  EXPECT_EQ(aRaised.message, path("missing.xml"));
}

TEST_F(ParameterLoad, InitGeneralParametersWithoutTheSection) {
  CSectionDataGroup aGroup;
  CGeneralParameters aRecord;
  aRecord.mTraceLevel = 99;
  fdfSetTraceLevel(ORV_TRACE_ERRORS);
  // With no general section in the group, the record still becomes initialised. Its trace level 99
  // is replaced by 10, saturation takes 0.33, and the global trace level follows to 10.
  EXPECT_TRUE(fdfInitGeneralParameters(aRecord, aGroup));
  EXPECT_TRUE(aRecord.mInitialised);
  EXPECT_EQ(aRecord.mTraceLevel, 10);
  EXPECT_EQ(aRecord.mSaturationDefault, 0.33);
  EXPECT_EQ(fdfGetTraceLevel(), 10);
}

TEST_F(ParameterLoad, InitTraceLinesAtLevelTwenty) {
  openTrace(ORV_TRACE_DEBUG);
  CSectionDataGroup aGroup;
  EXPECT_FALSE(forv_readCommandParameters(aGroup, kClassify.description, nullptr, nullptr, kGeneral, "NO_SUCH",
                                          nullptr));
  std::string aTrace = traceText();
  // At ORV_TRACE_DEBUG, init writes "VVT]"-prefixed lines and names only NO_SUCH as not found; the
  // general section is found.
  EXPECT_NE(aTrace.find("VVT]CSectionDataGroup::init(c2\n"), std::string::npos);
  EXPECT_NE(aTrace.find("VVT]Not found Section : NO_SUCH\n"), std::string::npos);
  EXPECT_EQ(aTrace.find("Not found Section : GENERAL"), std::string::npos);
  // At level 19 only the level-10 line of the failed load remains.
  openTrace(ORV_TRACE_DEBUG - 1);
  EXPECT_FALSE(forv_readCommandParameters(aGroup, kClassify.description, nullptr, nullptr, kGeneral, "NO_SUCH",
                                          nullptr));
  // One level lower, only the FAIL line of the failed load remains in the trace.
  EXPECT_EQ(traceText(), std::string("FAIL init(&aCSectionDataGroupDescription : ") + kClassify.description + "\n");
}

// A file whose root holds 10,000 empty GENERAL_PARAMETERS_CMD blocks before
// the example's own sections loads with the example's values: the empty
// blocks are read (and leave nothing set), the later block's values win.
TEST_F(ParameterLoad, ManyEmptyBlocksBeforeTheValues) {
  std::string aText = read(xmltest::exampleFile(kClassify.example));
  const std::string aRoot = std::string("<") + kClassify.description + ">";
  const size_t aAt = aText.find(aRoot);
  ASSERT_NE(aAt, std::string::npos);
  std::string aEmpty;
  for (int i = 0; i < 10000; ++i) aEmpty += "<GENERAL_PARAMETERS_CMD/>\n";
  // 10,000 empty general blocks go right after the root's opening tag, ahead of the example's own
  // sections.
  aText.insert(aAt + aRoot.size(), "\n" + aEmpty);
  const std::string aFile = write("many_blocks.xml", aText);

  CSectionDataGroup aGroup;
  ASSERT_TRUE(load(aGroup, kClassify, aFile));
  CSectionDataGroup aReference;
  ASSERT_TRUE(load(aReference, kClassify, xmltest::exampleFile(kClassify.example)));
  for (int s = 0; s < aReference.getSectionDataNbr(); ++s) {
    const CSectionData& aSection = *aReference.getSection(s);
    for (int f = 0; f < aSection.getFieldNbr(); ++f) {
      const CFieldOfSection& aWant = *aSection.getField(f);
      const CFieldOfSection& aGot = *aGroup.getSection(s)->getField(f);
      SCOPED_TRACE(aWant.getName());
      ASSERT_EQ(aGot.isSetValue(), aWant.isSetValue());
      ASSERT_EQ(aGot.getNumberOfElements(), aWant.getNumberOfElements());
      // Elements are compared only for fields that are set, and each element is compared only when
      // the reference holds it.
      for (int i = 0; aWant.isSetValue() && i < aWant.getNumberOfElements(); ++i) {
        ASSERT_EQ(aGot.isSetValue(i), aWant.isSetValue(i));
        if (!aWant.isSetValue(i)) continue;
        if (aWant.getDataType() == EFDT_STRING) {
          EXPECT_EQ(aGot.getString(i), aWant.getString(i));
        } else if (aWant.getDataType() == EFDT_INTEGER) {
          EXPECT_EQ(aGot.getInteger(i), aWant.getInteger(i));
        } else {
          EXPECT_EQ(aGot.getDouble(i), aWant.getDouble(i));
        }
      }
    }
  }
  EXPECT_EQ(aGroup["MAIN_TIME_SERIES_CLASSIFICATION_CMD.rmse_threshold"].getDouble(), 1.75);
}
