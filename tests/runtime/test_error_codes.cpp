// The named error codes: each name stands for the number that stored
// reports, the exit status and the installed catalogue carry, and every
// named code has its entry in that catalogue.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "runtime/log_test_support.h"
#include "runtime/orv_error_codes.h"

namespace {

using logtest::CRunTest;

struct SNamedCode {
  int mValue;         // the name, as the program sees it
  int mNumber;        // the number it must keep
  const char* mText;  // its text in the installed catalogue; null: an entry without its own text yet
};

// Every named code, by hand: the numbers and texts are the references.
const SNamedCode kNamedCodes[] = {
    {ORV_ERR_MAP_DEFINITION, 20000, "Map definition error: a map-definition file or cartographic field is wrong"},
    {ORV_ERR_MEMORY, 30000, "Memory error: a memory request could not be satisfied"},
    {ORV_ERR_FILE, 40000, "File error: a file could not be found, opened, read, written or copied"},
    {ORV_ERR_FILE_OPEN, 40001, "The file cannot be opened or synchronised"},
    {ORV_ERR_FILE_NOT_READABLE, 40002, "The file does not exist or cannot be read"},
    {ORV_ERR_FILE_COPY, 40003, "The file cannot be copied"},
    {ORV_ERR_RASTER_WRITE, 40004, "The raster file cannot be written"},
    {ORV_ERR_RASTER_READ, 40005, "The raster file cannot be read"},
    {ORV_ERR_FILE_DELETE, 40006, "The file cannot be deleted"},
    {ORV_ERR_HEADER_WRITE, 40011, "The output header cannot be written"},
    {ORV_ERR_HEADER_READ, 40012, "The description file or header cannot be read"},
    {ORV_ERR_XML_PARSE, 40021, "The XML file cannot be parsed"},
    {ORV_ERR_STOP_REQUESTED, 50000, "Processing stopped on request of the calling application"},
    {ORV_ERR_COMMAND_PARAMETER, 70000, "Command parameter error: a parameter of the command is wrong"},
    {ORV_ERR_UNKNOWN_COMMAND, 70003, "Unknown command"},
    {ORV_ERR_IMAGE_BUFFER, 70030, "The requested image area is outside the image buffer"},
    {ORV_ERR_STATUS_FIELD_VALUE, 90002, "The field cannot be set"},
    {ORV_ERR_INPUT_DATA, 100000, "Input data error: the input data cannot be processed"},
    {ORV_ERR_INPUT_LINE, 100001, "A line of an input table cannot be read"},
    {ORV_ERR_TOO_FEW_INPUTS, 100023, "Not enough input rasters (at least two are needed)"},
    {ORV_ERR_CONFIGURATION, 120000, "Configuration error: a configuration or environment entry is missing or wrong"},
    {ORV_ERR_SECTION_DEFINITION, 130000, "Parameter model error: a parameter or header field is missing or wrong"},
    {ORV_ERR_FIELD_NO_SET_FLAGS, 130001, "The field has no set flags"},
    {ORV_ERR_FIELD_NOT_FOUND, 130002, "The field or section was not found"},
    {ORV_ERR_FIELD_WRONG_KIND, 130004, "The field has the wrong kind or data type"},
    {ORV_ERR_FIELD_NOT_SET, 130005, "The field value is not set"},
    {ORV_ERR_FIELD_OUT_OF_RANGE, 130007, "The index, row or column is out of range"},
    {ORV_ERR_UNEXPECTED_EXCEPTION, 140000, "Unexpected exception"},
    {ORV_ERR_RASTER_FILE_EXCEPTION, 140001, "Unexpected exception in a raster file operation"},
    {ORV_ERR_TERMINATE_HANDLER, 140002, "Unexpected exception: terminate handler"},
    {ORV_ERR_NO_COMPUTE_DEVICE, 310001, "No compute platform or device available"},
    {ORV_ERR_COMPUTE_ENGINE_START, 310009, "The compute engine or algorithm library cannot be started"},
};

TEST(ErrorCodes, EveryNameKeepsItsNumber) {
  EXPECT_EQ(ORV_ERROR_CLASS_SIZE, 10000);
  for (const SNamedCode& aCode : kNamedCodes) EXPECT_EQ(aCode.mValue, aCode.mNumber);
}

// The table above covers every name of the header, and no number has two
// names: a name added without its pinned number, or a number given twice,
// fails here.
TEST(ErrorCodes, TheTableCoversEveryNameOfTheHeader) {
  std::ifstream aFile(PELLIMOR_SOURCE_DIR "/src/runtime/orv_error_codes.h");
  ASSERT_TRUE(aFile.good());
  std::stringstream aText;
  aText << aFile.rdbuf();
  const std::string aHeader = aText.str();
  std::multiset<int> aDeclared;
  const std::regex aValue(R"(\b(ORV_ERR_\w+)\s*=\s*(\d+)\s*,)");
  for (auto aIt = std::sregex_iterator(aHeader.begin(), aHeader.end(), aValue); aIt != std::sregex_iterator(); ++aIt)
    aDeclared.insert(std::stoi((*aIt)[2].str()));
  std::multiset<int> aPinned;
  for (const SNamedCode& aCode : kNamedCodes) aPinned.insert(aCode.mNumber);
  EXPECT_EQ(aDeclared, aPinned);
  EXPECT_EQ(std::set<int>(aPinned.begin(), aPinned.end()).size(), aPinned.size());
}

class ErrorCodesInCatalogue : public CRunTest {};

// Each named code is an entry of the installed catalogue: its class is a
// class of the file and its sub-code one of that class's numbered texts (or
// 0, the class text); the text is the one the catalogue gives that number.
TEST_F(ErrorCodesInCatalogue, EveryNamedCodeHasItsEntry) {
  CErrorCatalog aCatalog;
  ASSERT_TRUE(aCatalog.load(PELLIMOR_RESOURCES_DIR "/orv_errors_catalog.des"));
  for (const SNamedCode& aCode : kNamedCodes) {
    SCOPED_TRACE(aCode.mNumber);
    const int aClass = aCode.mNumber / 10000;
    const int aSub = aCode.mNumber % 10000;
    ASSERT_LT(aClass, aCatalog.classCount());
    EXPECT_LE(aSub, aCatalog.subCodeCount(aClass));
    std::string aClassText;
    std::string aSubText;
    EXPECT_TRUE(aCatalog.getCodeTexts(aCode.mValue, aClassText, aSubText));
    EXPECT_EQ(aClassText.find("Reserved"), std::string::npos);
    if (aCode.mText != nullptr) {
      EXPECT_EQ(aSubText, aCode.mText);
    }
  }
}

// The second names of a number: each is the number of its first name.
TEST(ErrorCodes, SecondNamesKeepTheNumberOfTheirFirst) {
  EXPECT_EQ(ORV_ERR_RASTER_OPEN, 40004);
  EXPECT_EQ(ORV_ERR_FILTERED_WRITE, 40005);
  EXPECT_EQ(ORV_ERR_OUTPUT_NOT_MADE, 40012);
}

}  // namespace
