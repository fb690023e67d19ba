// Parameter dump to the process log and the trace, the read order of raster
// descriptions and the two header completions.
#include <regex>
#include <string>

#include "params/orv_parameter_load.h"
#include "runtime/orv_log.h"
#include "test_description_section_helpers.h"
#include "test_xml_support.h"

using xmltest::addSection;
using xmltest::def;
using testsupport::raisedBy;
using xmltest::XmlTest;

namespace {

const char* kDescription = "PARAMETERS_INFO_PELLIMOR_TIME_SERIES_CLASSIFICATION_CMD";
const char* kMain = "MAIN_TIME_SERIES_CLASSIFICATION_CMD";

// Replaces each timestamp (two digits, a dash, three capitals, a dash, four digits, a space, then
// hh:mm:ss) with <TIME>. This lets the START lines of the log and the trace be compared as fixed
// text.
std::string withoutTime(const std::string& theText) {
  // Static, so the pattern is compiled once and shared by every test that calls withoutTime.
  static const std::regex kTime("[0-9]{2}-[A-Z]{3}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  return std::regex_replace(theText, kTime, "<TIME>");
}

class ParameterDump : public XmlTest {};

// A raster-description group: ChannelInfo and RasterInfo.
void defineHeader(CSectionDataGroup& theGroup) {
  // Description is a text vector and Polarization a text scalar. The read and default-polarization
  // tests fill in or complete exactly these two fields.
  addSection(theGroup, "ChannelInfo",
             {def("Description", EFK_VECTOR, EFDT_STRING), def("Polarization", EFK_SCALAR, EFDT_STRING)});
  // OtherInfo is a text matrix; setSoftwareInfo works on its rows as label/value pairs.
  addSection(theGroup, "RasterInfo",
             {def("NrOfChannels", EFK_SCALAR, EFDT_INTEGER), def("OtherInfo", EFK_MATRIX, EFDT_STRING)});
}

// Builds a minimal XML description. An empty argument leaves out its element entirely rather than
// writing it empty, so headerText("VV", "") describes a channel whose polarization is not set.
std::string headerText(const std::string& theDescription, const std::string& thePolarization) {
  std::string aText = "<HEADER_INFO>\n<ChannelInfo>\n";
  if (!theDescription.empty())
    aText += "<Description><VectorString NumberOfElements=\"1\"><ValueString>" + theDescription +
             "</ValueString></VectorString></Description>\n";
  if (!thePolarization.empty()) aText += "<Polarization>" + thePolarization + "</Polarization>\n";
  // NrOfChannels is always written as 1, so a file from headerText never carries a Polarization
  // element unless one is passed.
  return aText + "</ChannelInfo>\n<RasterInfo><NrOfChannels>1</NrOfChannels></RasterInfo>\n</HEADER_INFO>\n";
}

}  // namespace

TEST_F(ParameterDump, LogAndTraceLinesOfTheClassificationExample) {
  CSectionDataGroup aGroup;
  // Loads the example parameter file into the group, from both the general section and the main
  // section. The dump below then lists exactly these two sections, general first.
  ASSERT_TRUE(forv_readCommandParameters(aGroup, kDescription, "IDL_ENVI_ENV",
                                         xmltest::exampleFile("kalvo_classify_parameters.xml").c_str(),
                                         "GENERAL_PARAMETERS_CMD", kMain, nullptr));
  // The version set here appears in both START lines as "[SW SWV 2.0]".
  fdfSetSoftwareVersion("SWV 2.0");
  openLog();
  // Trace level ORV_TRACE_ACTIVE is the lowest level at which the dump is copied to the trace; the
  // next test shows that one level lower writes nothing there.
  openTrace(ORV_TRACE_ACTIVE);
  aGroup.printParamOrvantaLog("Time Series Classification");
  // Dumping also records its title as the current step.
  EXPECT_EQ(fdfGetActualStep(), "Time Series Classification");

  const std::string aStars(160, '*');
  // Log layout: each section name is in brackets after a blank line, and each field is on a
  // tab-indented line with its value in brackets. Doubles print with six decimals (1.5 becomes
  // 1.500000). A vector puts its label alone, then one doubly indented bracketed value per line,
  // and ends with an extra newline.
  const std::string kLog =
      "\n\n\n" + aStars + "\nSTART [<TIME>] : Time Series Classification [SW SWV 2.0]\n" + aStars + "\n\n" +
      "\n\n[GENERAL_PARAMETERS_CMD]\n"
      "\n\tOrvantaEnvironment : [IDL_ENVI_ENV]"
      "\n\tavailable_memory_size_gb : [4]"
      "\n\tdoppler_rg_poly_degree : [2]"
      "\n\tdoppler_az_poly_degree : [1]"
      "\n\tdoppler_az_poly_number : [250]"
      "\n\tdelete_temporary_files : [OK]"
      "\n\tinsert_geo_points_flag : [NotOK]"
      "\n\tmax_incidence_angle_diff_in_a_swath : [1.500000]"
      "\n\tmake_tiff : [NotOK]"
      "\n\tquick_look_format : [png]"
      "\n\tsaturation_default : [0.330000]"
      "\n\tgeocode_scene_limit_increment : [8000.000000]"
      "\n\tverbose_bar : [NotOK]"
      "\n\tverbose_step : [NotOK]"
      "\n\torvanta_trace_level : [10]"
      "\n\trename_the_file_using_parameters_flag : [NotOK]"
      "\n\topencl_platform_id : [0]"
      "\n\topencl_device_id : [0]"
      "\n\n[MAIN_TIME_SERIES_CLASSIFICATION_CMD]\n"
      "\n\tinput_file_list : "
      "\n\t\t[output/kalvo_analitical_Linear/Linear_meta]"
      "\n\t\t[output/kalvo_analitical_Quadratic/Quadratic_meta]"
      "\n\t\t[output/kalvo_analitical_Periodical/Periodical_meta]\n"
      "\n\tout_root_name : [output/kalvo]"
      "\n\tL1_threshold : [2.500000]"
      "\n\trmse_threshold : [1.750000]"
      "\n\tgenerate_classified_ts : [OK]"
      "\n\tmayority_filter : [OK]"
      "\n\tmf_win_size : [3]"
      "\n\n" +
      aStars + "\n\n";
  EXPECT_EQ(withoutTime(logText()), kLog);

  // Trace layout: every line starts with "[ORV_LOG] ". Values have no brackets, and START has no
  // space before its bracket. Doubles carry their binary error: 0.33 shows as 0.330000000000000016
  // while 1.5 and 8000 stay short.
  const std::string kTrace =
      "[ORV_LOG] \n"
      "[ORV_LOG] " + aStars + "\n"
      "[ORV_LOG] START[<TIME>] : Time Series Classification [SW SWV 2.0]\n"
      "[ORV_LOG] " + aStars + "\n"
      "\n"
      "[ORV_LOG] [GENERAL_PARAMETERS_CMD]\n"
      "[ORV_LOG] OrvantaEnvironment : IDL_ENVI_ENV\n"
      "[ORV_LOG] available_memory_size_gb : 4\n"
      "[ORV_LOG] doppler_rg_poly_degree : 2\n"
      "[ORV_LOG] doppler_az_poly_degree : 1\n"
      "[ORV_LOG] doppler_az_poly_number : 250\n"
      "[ORV_LOG] delete_temporary_files : OK\n"
      "[ORV_LOG] insert_geo_points_flag : NotOK\n"
      "[ORV_LOG] max_incidence_angle_diff_in_a_swath : 1.5\n"
      "[ORV_LOG] make_tiff : NotOK\n"
      "[ORV_LOG] quick_look_format : png\n"
      "[ORV_LOG] saturation_default : 0.330000000000000016\n"
      "[ORV_LOG] geocode_scene_limit_increment : 8000\n"
      "[ORV_LOG] verbose_bar : NotOK\n"
      "[ORV_LOG] verbose_step : NotOK\n"
      "[ORV_LOG] orvanta_trace_level : 10\n"
      "[ORV_LOG] rename_the_file_using_parameters_flag : NotOK\n"
      "[ORV_LOG] opencl_platform_id : 0\n"
      "[ORV_LOG] opencl_device_id : 0\n"
      "\n"
      "[ORV_LOG] [MAIN_TIME_SERIES_CLASSIFICATION_CMD]\n"
      "[ORV_LOG] input_file_list : \n"
      "[ORV_LOG] \toutput/kalvo_analitical_Linear/Linear_meta\n"
      "[ORV_LOG] \toutput/kalvo_analitical_Quadratic/Quadratic_meta\n"
      "[ORV_LOG] \toutput/kalvo_analitical_Periodical/Periodical_meta\n"
      "[ORV_LOG] out_root_name : output/kalvo\n"
      "[ORV_LOG] L1_threshold : 2.5\n"
      "[ORV_LOG] rmse_threshold : 1.75\n"
      "[ORV_LOG] generate_classified_ts : OK\n"
      "[ORV_LOG] mayority_filter : OK\n"
      "[ORV_LOG] mf_win_size : 3\n"
      "\n"
      "[ORV_LOG] " + aStars + "\n\n";
  EXPECT_EQ(withoutTime(traceText()), kTrace);
}

TEST_F(ParameterDump, BelowTraceLevelTenOnlyTheLogIsWritten) {
  CSectionDataGroup aGroup;
  addSection(aGroup, "S", {def("n", EFK_SCALAR, EFDT_INTEGER), def("unset", EFK_SCALAR, EFDT_DOUBLE)});
  // The negative value checks that the sign is kept in the bracketed log value.
  aGroup["S.n"].setInteger(0, 0, -5);
  openLog();
  // One level below ORV_TRACE_ACTIVE, so the trace stays empty while the log is still written.
  openTrace(ORV_TRACE_ACTIVE - 1);
  aGroup.printParamOrvantaLog("T");
  EXPECT_EQ(traceText(), "");
  const std::string aLog = logText();
  EXPECT_NE(aLog.find("\n\n[S]\n\n\tn : [-5]\n\n"), std::string::npos);
  // A field whose value was never set is left out of the log entirely, label included.
  EXPECT_EQ(aLog.find("unset"), std::string::npos);
}

// Vectors of numbers: one value a line, in the log with six decimals for
// doubles ("%lf"), in the trace with the shortest exact text.
TEST_F(ParameterDump, NumberVectorsOneValueALine) {
  CSectionDataGroup aGroup;
  addSection(aGroup, "S",
             {def("iv", EFK_VECTOR, EFDT_INTEGER), def("dv", EFK_VECTOR, EFDT_DOUBLE),
              def("x", EFK_SCALAR, EFDT_DOUBLE)});
  // makeVector gives the field its element count before any setInteger on an index; the element is
  // picked by the second argument.
  aGroup["S.iv"].makeVector(2);
  aGroup["S.iv"].setInteger(0, 0, 12);
  aGroup["S.iv"].setInteger(0, 1, -3);
  aGroup["S.dv"].makeVector(2);
  aGroup["S.dv"].setDouble(0, 0, 0.1);
  aGroup["S.dv"].setDouble(0, 1, -2.5);
  // 1e-7 shows the loss in the log: six decimals round it to 0.000000, while the trace keeps
  // 9.99999999999999955e-08.
  aGroup["S.x"].setDouble(0, 0, 1e-7);
  openLog();
  openTrace(ORV_TRACE_ACTIVE);
  aGroup.printParamOrvantaLog("T");
  EXPECT_NE(logText().find("\n\n[S]\n"
                           "\n\tiv : \n\t\t[12]\n\t\t[-3]\n"
                           "\n\tdv : \n\t\t[0.100000]\n\t\t[-2.500000]\n"
                           "\n\tx : [0.000000]\n\n"),
            std::string::npos)
      << logText();
  EXPECT_NE(traceText().find("\n[ORV_LOG] [S]\n"
                             "[ORV_LOG] iv : \n[ORV_LOG] \t12\n[ORV_LOG] \t-3\n"
                             "[ORV_LOG] dv : \n[ORV_LOG] \t0.100000000000000006\n[ORV_LOG] \t-2.5\n"
                             "[ORV_LOG] x : 9.99999999999999955e-08\n\n"),
            std::string::npos)
      << traceText();
}

TEST_F(ParameterDump, SetMatrixEndsTheRunAfterTheFieldsBeforeIt) {
  CSectionDataGroup aGroup;
  addSection(aGroup, "S", {def("a", EFK_SCALAR, EFDT_INTEGER), def("m", EFK_MATRIX, EFDT_DOUBLE)});
  aGroup["S.a"].setInteger(0, 0, 1);
  // The matrix gets a 1x1 shape, which is enough for the dump to stop on it.
  aGroup["S.m"].makeMatrix(1, 1);
  openLog();
  const auto aRaised = raisedBy([&] { aGroup.printParamOrvantaLog("T"); });
  // Code 130004 names the field that stopped the dump. Output already written stays in the log,
  // including the label "m : " with no value after it.
  EXPECT_EQ(aRaised.code, 130004);
  EXPECT_EQ(aRaised.message, "m");
  const std::string aLog = logText();
  EXPECT_NE(aLog.find("\n\ta : [1]\n\tm : "), std::string::npos);
}

TEST_F(ParameterDump, UnsetTextElementOfAVectorEndsTheRun) {
  CSectionDataGroup aGroup;
  addSection(aGroup, "S", {def("v", EFK_VECTOR, EFDT_STRING)});
  // Two elements, but only index 0 is set; the unset index 1 stops the dump with code 130005.
  aGroup["S.v"].makeVector(2);
  aGroup["S.v"].setString(0, 0, "x");
  openLog();
  EXPECT_EQ(raisedBy([&] { aGroup.printParamOrvantaLog("T"); }).code, 130005);
}

// ---------------------------------------------------------------------------
// Read order

TEST_F(ParameterDump, ReadPrefersTheSmlBesideTheName) {
  // The file is written with no Polarization element, so every read below has to complete it from
  // the Description.
  write("img.sml", headerText("VV", ""));
  // A _HDR/_hdr suffix, the exact name and an upper-case .SML extension all resolve to the same
  // img.sml. The check on getParameterFileName confirms which file was opened.
  for (const char* aName : {"img_HDR", "img.sml", "img_hdr", "img.SML"}) {
    CSectionDataGroup aGroup;
    defineHeader(aGroup);
    // The second argument is true for every read here; only the legacy test also reads with false.
    ASSERT_TRUE(aGroup.read(path(aName), true)) << aName;
    EXPECT_EQ(aGroup["ChannelInfo.Polarization"].getString(), "VV") << aName;
    EXPECT_EQ(aGroup.getParameterFileName(), path("img.sml"));
    EXPECT_EQ(aGroup.getStatus().getCode(), 0);
  }
  // Read only: the .sml is not rewritten.
  EXPECT_EQ(read(path("img.sml")), headerText("VV", ""));
}

TEST_F(ParameterDump, UnchangedNameIsReadAndRewrittenWhenCompleted) {
  // A name with no header suffix is read as it stands, and because the polarization had to be
  // filled in, the file is written back.
  write("raster.dat", headerText("HH", ""));
  CSectionDataGroup aGroup;
  defineHeader(aGroup);
  ASSERT_TRUE(aGroup.read(path("raster.dat"), true));
  EXPECT_EQ(aGroup["ChannelInfo.Polarization"].getString(), "HH");
  const std::string aText = read(path("raster.dat"));
  // The rewritten file has a different layout from headerText: fields are indented and vector
  // elements carry an ID attribute. So the text is searched for fragments instead of being
  // compared whole.
  EXPECT_NE(aText.find("      <Polarization>HH</Polarization>\n"), std::string::npos);
  EXPECT_NE(aText.find("<ValueString ID = \"0\">HH</ValueString>"), std::string::npos);
  // Already complete: left as it is.
  write("done.dat", headerText("HH", "VH"));
  CSectionDataGroup aOther;
  defineHeader(aOther);
  ASSERT_TRUE(aOther.read(path("done.dat"), true));
  EXPECT_EQ(aOther["ChannelInfo.Polarization"].getString(), "VH");
  // A file that needed no completion keeps its exact bytes.
  EXPECT_EQ(read(path("done.dat")), headerText("HH", "VH"));
  // Not a description of this group.
  write("other.dat", "<OTHER/>\n");
  // A root element that is not this group's description makes read return false.
  EXPECT_FALSE(aOther.read(path("other.dat"), true));
}

TEST_F(ParameterDump, NoDescriptionAndLegacyHeader) {
  CSectionDataGroup aGroup;
  defineHeader(aGroup);
  // The "Not Found" trace line below appears at ORV_TRACE_ABOVE_ACTIVE.
  openTrace(ORV_TRACE_ABOVE_ACTIVE);
  EXPECT_FALSE(aGroup.read(path("nothing"), true));
  // A failed read keeps code 40012 with the requested path as its message, for the caller to
  // inspect.
  EXPECT_EQ(aGroup.getStatus().getCode(), 40012);
  EXPECT_EQ(aGroup.getStatus().getMessage(), path("nothing"));
  EXPECT_NE(traceText().find(path("nothing") + " Not Found\n"), std::string::npos);
  // A legacy text header alone is read section by section, under the base
  // name and under its own name, and the status is cleared again.
  write("old_hdr", "[ChannelInfo]\nPolarization = VV\n[RasterInfo]\nNrOfChannels = 2\n");
  // The base name, the file's own name and the upper-case suffix all find the same legacy text
  // header.
  for (const char* aName : {"old", "old_hdr", "old_HDR"}) {
    CSectionDataGroup aOld;
    defineHeader(aOld);
    ASSERT_TRUE(aOld.read(path(aName), true)) << aName;
    EXPECT_EQ(aOld.getStatus().getCode(), 0) << aName;
    EXPECT_EQ(aOld["ChannelInfo.Polarization"].getString(), "VV") << aName;
    EXPECT_EQ(aOld["RasterInfo.NrOfChannels"].getInteger(), 2) << aName;
    // Description is absent from the legacy file, so it stays unset; Polarization and NrOfChannels
    // come from their sections.
    EXPECT_FALSE(aOld["ChannelInfo.Description"].isSetValue()) << aName;
  }
  // aGroup still holds status 40012 from the failed read; a successful read resets it to 0, here
  // with the second argument false.
  ASSERT_TRUE(aGroup.read(path("old"), false));
  EXPECT_EQ(aGroup.getStatus().getCode(), 0);
  // The polarisation is completed from the first description, in memory only.
  const std::string kDescribed = "[ChannelInfo]\nDescription = {HV VV}\n";
  write("desc_hdr", kDescribed);
  CSectionDataGroup aDescribed;
  defineHeader(aDescribed);
  // The polarization becomes HV, the first element of {HV VV}. Neither the legacy file nor a new
  // .sml beside it is written.
  ASSERT_TRUE(aDescribed.read(path("desc"), true));
  EXPECT_EQ(aDescribed["ChannelInfo.Polarization"].getString(), "HV");
  EXPECT_EQ(read(path("desc_hdr")), kDescribed);
  EXPECT_FALSE(std::filesystem::exists(path("desc.sml")));
}

TEST_F(ParameterDump, DefaultPolarizationRules) {
  CSectionDataGroup aNoChannel;
  addSection(aNoChannel, "RasterInfo", {def("NrOfChannels", EFK_SCALAR, EFDT_INTEGER)});
  // Without a ChannelInfo section there is nothing to complete, so the call returns false.
  EXPECT_FALSE(aNoChannel.setDefaultPolarization());

  CSectionDataGroup aGroup;
  defineHeader(aGroup);
  EXPECT_FALSE(aGroup.setDefaultPolarization());  // Description not set
  aGroup["ChannelInfo.Description"].makeVector(1);
  aGroup["ChannelInfo.Description"].setString(0, 0, "a&quot;&quot;b");
  // A description that yields no polarization still returns true and leaves an empty string.
  EXPECT_TRUE(aGroup.setDefaultPolarization());
  EXPECT_EQ(aGroup["ChannelInfo.Polarization"].getString(), "");
  aGroup["ChannelInfo.Description"].setString(0, 0, "VV");
  // The empty polarization from the call above already counts as set, so changing the description
  // to VV changes nothing.
  EXPECT_FALSE(aGroup.setDefaultPolarization());  // Polarization already set
  EXPECT_EQ(aGroup["ChannelInfo.Polarization"].getString(), "");

  CSectionDataGroup aNoPolarization;
  addSection(aNoPolarization, "ChannelInfo", {def("Description", EFK_VECTOR, EFDT_STRING)});
  aNoPolarization["ChannelInfo.Description"].makeVector(1);
  aNoPolarization["ChannelInfo.Description"].setString(0, 0, "VV");
  // When Description is set but the Polarization field is not defined, the call raises 130002
  // naming the missing field path.
  const auto aRaised = raisedBy([&] { aNoPolarization.setDefaultPolarization(); });
  EXPECT_EQ(aRaised.code, 130002);
  EXPECT_EQ(aRaised.message, "ChannelInfo.Polarization");
}

TEST_F(ParameterDump, SoftwareInfoRow) {
  CSectionDataGroup aGroup;
  defineHeader(aGroup);
  aGroup.setSoftwareInfo("pellimor\nv=1");
  CFieldOfSection& aInfo = aGroup["RasterInfo.OtherInfo"];
  // The text is cleaned before it is stored: the newline becomes a space and "=" becomes ":". The
  // result fills a single SOFTWARE row.
  desctest::expectTextRows(aInfo, {{"SOFTWARE", "pellimor v:1"}});

  // A row whose label begins with SOFTWARE takes the new text; no row is added.
  ASSERT_TRUE(desctest::setTextRows(aInfo, {{"SENSOR", "S1"}, {"SOFTWARE_VERSION", "old"}}));
  aGroup.setSoftwareInfo("new");
  desctest::expectTextRows(aInfo, {{"SENSOR", "S1"}, {"SOFTWARE_VERSION", "new"}});

  // Without such a row, one is appended after the kept rows.
  ASSERT_TRUE(desctest::setTextRows(aInfo, {{"SENSOR", "S1"}}));
  aGroup.setSoftwareInfo("sw");
  desctest::expectTextRows(aInfo, {{"SENSOR", "S1"}, {"SOFTWARE", "sw"}});

  CSectionDataGroup aNoField;
  addSection(aNoField, "RasterInfo", {def("NrOfChannels", EFK_SCALAR, EFDT_INTEGER)});
  // Without a RasterInfo.OtherInfo field, the call raises the same 130002 code as a missing
  // Polarization.
  EXPECT_EQ(raisedBy([&] { aNoField.setSoftwareInfo("x"); }).code, 130002);
}

TEST_F(ParameterDump, SectionTraceLinesAtLevelTwenty) {
  CSectionDataGroup aGroup;
  addSection(aGroup, "S", {def("n", EFK_SCALAR, EFDT_INTEGER), def("d", EFK_SCALAR, EFDT_DOUBLE)});
  aGroup["S.n"].setInteger(0, 0, 7);
  openLog();
  openTrace(ORV_TRACE_DEBUG);
  aGroup.printParamOrvantaLog("T");
  const std::string aTrace = traceText();
  // The field count is 2 because it counts every defined field, including the unset d that the log
  // omits.
  const size_t aCount = aTrace.find("VVT]Number of Field : 2\n");
  ASSERT_NE(aCount, std::string::npos);
  // Both come before the trace block of the dump.
  EXPECT_EQ(aTrace.find("VVT]Actual Section Name : S\n"), aCount + std::string("VVT]Number of Field : 2\n").size());
  EXPECT_LT(aCount, aTrace.find("[ORV_LOG] n : 7\n"));
  // One level below ORV_TRACE_DEBUG the dump writes no VVT] lines at all.
  openTrace(ORV_TRACE_DEBUG - 1);
  aGroup.printParamOrvantaLog("T");
  EXPECT_EQ(traceText().find("VVT]"), std::string::npos);
}
