// Growth of the readers' cost with the size of what they read: a parameter
// file and a raster description whose root holds many empty blocks of one
// section, an error catalogue of many classes, and a schema of many
// sections. Each is run at three sizes, each four times the one before: a
// near-linear reader takes about four times as long at each step (the
// baseline is the smaller size, run side by side), a quadratic one sixteen.
// The fitted complexity is printed with the results.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "params/orv_description_section.h"
#include "params/orv_init_from_xml_schema.h"
#include "params/orv_parameter_load.h"
#include "runtime/orv_enviroment.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

std::string resources() { return PELLIMOR_RESOURCES_DIR "/"; }

// A private folder; the environment list points at the installed key files
// and schemas and uses the folder as the working directory.
const std::string& folder() {
  static const std::string aFolder = [] {
    const std::string aDir = std::filesystem::temp_directory_path().string() + "/pellimor_bench_readers." +
                             std::to_string(static_cast<long>(::getpid())) + "/";
    std::filesystem::create_directories(aDir + "schemas");
    fdfInitGlobalVars();
    if (fdfGetEnvironmentList() == nullptr) fdfSetEnvironmentList(new CEnvironmentList);
    fdfGetEnvironmentList()->setValue((resources() + "key_files/").c_str(), "ORVANTA_KEY_FILES_DIR");
    fdfGetEnvironmentList()->setValue(aDir.c_str(), "ORVANTA_WORKING_DIR");
    std::atexit([] {
      std::error_code aError;
      std::filesystem::remove_all(folder(), aError);
    });
    return aDir;
  }();
  return aFolder;
}

void useSchemas(const std::string& theDir) {
  fdfGetEnvironmentList()->setValue(theDir.c_str(), "ORVANTA_XML_SCHEMA_DES_FILES_DIR");
}

std::string readText(const std::string& thePath) {
  std::ifstream aIn(thePath, std::ios::binary);
  std::stringstream aText;
  aText << aIn.rdbuf();
  return aText.str();
}

void writeText(const std::string& thePath, const std::string& theText) {
  std::ofstream(thePath, std::ios::binary) << theText;
}

// theText with theCount copies of theBlock inserted after theAfter.
std::string withBlocks(std::string theText, const std::string& theAfter, const std::string& theBlock, int theCount) {
  std::string aBlocks;
  aBlocks.reserve(theBlock.size() * static_cast<size_t>(theCount));
  for (int i = 0; i < theCount; ++i) aBlocks += theBlock;
  theText.insert(theText.find(theAfter) + theAfter.size(), aBlocks);
  return theText;
}

const char* const kClassify = "PARAMETERS_INFO_PELLIMOR_TIME_SERIES_CLASSIFICATION_CMD";

// The classification example with N empty GENERAL_PARAMETERS_CMD blocks
// (25 bytes each) at the start of its root.
void BM_ParameterLoadEmptyBlocks(benchmark::State& theState) {
  const std::string aPath = folder() + "parameters_" + std::to_string(theState.range(0)) + ".xml";
  writeText(aPath, withBlocks(readText(resources() + "examples/kalvo_classify_parameters.xml"),
                              std::string("<") + kClassify + ">\n", "<GENERAL_PARAMETERS_CMD/>\n",
                              static_cast<int>(theState.range(0))));
  useSchemas(resources() + "xml_schema_files/");
  for (auto _ : theState) {
    CSectionDataGroup aGroup;
    const bool aOk = forv_readCommandParameters(aGroup, kClassify, "IDL_ENVI_ENV", aPath.c_str(),
                                                "GENERAL_PARAMETERS_CMD", "MAIN_TIME_SERIES_CLASSIFICATION_CMD",
                                                nullptr);
    if (!aOk) theState.SkipWithError("the parameter file did not load");
  }
  theState.SetComplexityN(theState.range(0));
}
BENCHMARK(BM_ParameterLoadEmptyBlocks)->Arg(2500)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// A raster description with N empty RasterInfo blocks before a full one,
// read into the 21-section raster-header group.
void BM_DescriptionLoadEmptyBlocks(benchmark::State& theState) {
  const std::string aPath = folder() + "image_" + std::to_string(theState.range(0)) + ".sml";
  writeText(aPath, withBlocks("<HEADER_INFO>\n<RasterInfo><NrOfLinesPerImage>5</NrOfLinesPerImage>"
                              "<NrOfPixelsPerLine>7</NrOfPixelsPerLine></RasterInfo>\n</HEADER_INFO>\n",
                              "<HEADER_INFO>\n", "<RasterInfo/>\n", static_cast<int>(theState.range(0))));
  CSectionDataGroup aGroup(fdfGetRasterHeaderSectionNames());
  for (auto _ : theState) {
    if (!aGroup.readXML(aPath, false)) theState.SkipWithError("the description did not load");
  }
  theState.SetComplexityN(theState.range(0));
}
BENCHMARK(BM_DescriptionLoadEmptyBlocks)->Arg(2500)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// An error catalogue of N classes, each with a block of two texts, the
// blocks in reverse class order.
void BM_CatalogueLoad(benchmark::State& theState) {
  const int aCount = static_cast<int>(theState.range(0));
  std::string aText = std::to_string(aCount) + "\nnames\n";
  for (int i = 0; i < aCount; ++i) aText += fdfFormat("CLASS_%06d\n", i);
  aText += "texts\n";
  for (int i = 0; i < aCount; ++i) aText += fdfFormat("Text of class %d\n", i);
  for (int i = aCount - 1; i >= 0; --i) aText += fdfFormat("[ErrorCodeInfo_CLASS_%06d]\n2\none\ntwo\n", i);
  const std::string aPath = folder() + "catalog_" + std::to_string(aCount) + ".des";
  writeText(aPath, aText);
  for (auto _ : theState) {
    CErrorCatalog aCatalog;
    if (!aCatalog.load(aPath) || aCatalog.subCodeCount(0) != 2) theState.SkipWithError("the catalogue did not load");
  }
  theState.SetComplexityN(aCount);
}
BENCHMARK(BM_CatalogueLoad)->Arg(2500)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// A schema of N sections of three fields each.
void BM_SchemaSections(benchmark::State& theState) {
  const int aCount = static_cast<int>(theState.range(0));
  const std::string aDir = folder() + "schemas/";
  const std::string aGroup = "MANY_SECTIONS_" + std::to_string(aCount) + "_CMD";
  std::string aText = "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
                      "<xs:element name=\"" + aGroup + "\">\n<xs:complexType>\n<xs:sequence>\n";
  for (int i = 0; i < aCount; ++i) {
    aText += fdfFormat("<xs:element name=\"S%d\">\n<xs:complexType>\n<xs:sequence>\n", i);
    aText += "<xs:element name=\"a\" type=\"xs:long\"/>\n<xs:element name=\"b\" type=\"xs:double\"/>\n"
             "<xs:element name=\"c\" type=\"VectorString\"/>\n</xs:sequence>\n</xs:complexType>\n</xs:element>\n";
  }
  aText += "</xs:sequence>\n</xs:complexType>\n</xs:element>\n</xs:schema>\n";
  writeText(aDir + aGroup + ".xsd", aText);
  useSchemas(aDir);
  for (auto _ : theState) {
    CSectionDataGroupDescription aDescription;
    if (!aDescription.readDescriptionFromXmlSchema(aGroup.c_str()) || aDescription.mSectionNbr != aCount)
      theState.SkipWithError("the schema was not read");
  }
  theState.SetComplexityN(aCount);
}
BENCHMARK(BM_SchemaSections)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
