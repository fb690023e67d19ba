// Sections and section groups: lookup, copy, reset, status accessors, dump.
#include "test_description_section_helpers.h"

#include "runtime/orv_log.h"

using testsupport::raisedBy;

namespace {

// Two small groups defined from key files in a temp folder.
std::string setUpKeyFiles(const std::string& theTestName) {
  return desctest::makeKeyFiles(
      theTestName,
      {
          {"RasterInfo", "[RasterInfo]\nNrOfChannels = I\nFileName = S\nDescription = VS\nLines = I\n"},
          {"ChannelInfo", "[ChannelInfo]\nDescription = VS\nPolarization = VS\nLines = D\n"},
          {"A", "[A]\nx = I\ny = D\n"},
          {"B", "[B]\nx = I\nlabel = S\nvalues = VD\nTable = 2VI col1 col2\n"},
          {"C", "[C]\nx = I\nz = S\n"},
          {"Dotted", "[Dotted]\nfield.with.dots = I\n"},
      });
}

}  // namespace

TEST(DescriptionGroup, DottedNameResolvesOnlyInItsSection) {
  setUpKeyFiles("desc_dotted");
  // The group loads its sections in the given order from the key files written above.
  CSectionDataGroup aGroup({"ChannelInfo", "RasterInfo"});
  ASSERT_EQ(aGroup.getSectionDataNbr(), 2);
  CFieldOfSection* aField = aGroup.findField("RasterInfo.NrOfChannels");
  ASSERT_NE(aField, nullptr);
  EXPECT_EQ(aField, aGroup.findSection("RasterInfo")->findField("NrOfChannels"));
  // operator[] hands back a reference to the same field that findField points to.
  EXPECT_EQ(&aGroup["RasterInfo.NrOfChannels"], aField);
  // Letter case matters in the section part.
  EXPECT_EQ(aGroup.findField("rasterinfo.NrOfChannels"), nullptr);
  // On a miss, findField answers null while operator[] raises 130002 with the full name as given.
  const auto aRaised = raisedBy([&] { aGroup["rasterinfo.NrOfChannels"]; });
  EXPECT_EQ(aRaised.code, 130002);
  EXPECT_EQ(aRaised.message, "rasterinfo.NrOfChannels");
  // A section part naming no section resolves to nothing, even though the
  // field exists elsewhere.
  EXPECT_EQ(aGroup.findField("Sensor.NrOfChannels"), nullptr);
  // ChannelInfo has no NrOfChannels, so the section part rules and the search does not fall back
  // to other sections.
  EXPECT_EQ(aGroup.findField("ChannelInfo.NrOfChannels"), nullptr);
}

// A bare name resolves to the first section in group order that holds it.
TEST(DescriptionGroup, BareNameResolvesToTheEarlierSection) {
  setUpKeyFiles("desc_bare");
  CSectionDataGroup aGroup({"ChannelInfo", "RasterInfo"});
  EXPECT_EQ(aGroup.findField("Description"), aGroup.findField("ChannelInfo.Description"));
  EXPECT_EQ(aGroup.findField("Lines"), aGroup.findField("ChannelInfo.Lines"));
  // The data type confirms which Lines was found: D comes from ChannelInfo.
  EXPECT_EQ(aGroup.findField("Lines")->getDataType(), EFDT_DOUBLE);
  EXPECT_EQ(aGroup.findField("NrOfChannels"), aGroup.findField("RasterInfo.NrOfChannels"));
  // Reversed order, reversed answer.
  CSectionDataGroup aOther({"RasterInfo", "ChannelInfo"});
  EXPECT_EQ(aOther.findField("Lines"), aOther.findField("RasterInfo.Lines"));
  EXPECT_EQ(aOther.findField("Lines")->getDataType(), EFDT_INTEGER);
  // A bare name that no section holds answers null.
  EXPECT_EQ(aOther.findField("Missing"), nullptr);
}

// The section part ends at the first dot. The rest, dots included, is the field name, so
// Dotted.field finds nothing.
TEST(DescriptionGroup, NameWithTwoDotsAndSubFields) {
  setUpKeyFiles("desc_twodots");
  CSectionDataGroup aGroup({"Dotted", "B"});
  EXPECT_NE(aGroup.findField("Dotted.field.with.dots"), nullptr);
  EXPECT_EQ(aGroup.findField("Dotted.field"), nullptr);
  // Members of a table are reached directly.
  CFieldOfSection* aCol2 = aGroup.findField("B.col2");
  ASSERT_NE(aCol2, nullptr);
  // 3 is the position of Table among B's fields x, label, values and Table, counting from 0.
  EXPECT_EQ(aCol2->getParentIndex(), 3);
  // Table members resolve by bare name just like plain fields.
  EXPECT_EQ(aGroup.findField("col1")->getKind(), EFK_VECTOR);
}

// copyValues copies only the sections both groups hold. Here that is B, which is reset and then
// filled from the source.
TEST(DescriptionGroup, CopyValuesAcrossDifferentSections) {
  setUpKeyFiles("desc_copy");
  CSectionDataGroup aSource({"A", "B"});
  CSectionDataGroup aTarget({"B", "C"});
  aSource["A.x"].setInteger(0, 0, 1);
  aSource["B.x"].setInteger(0, 0, 2);
  aSource["B.label"].setString(0, 0, "from source");
  aSource["B.values"].makeVector(2);
  aSource["B.values"].setDouble(0, 1, 6.5);
  aTarget["B.x"].setInteger(0, 0, 20);
  aTarget["B.label"].setString(0, 0, "old");
  aTarget["C.x"].setInteger(0, 0, 30);
  aTarget["C.z"].setString(0, 0, "kept");
  CFieldOfSection& aTargetTable = aTarget["B.Table"];
  aTargetTable.makeVector(1);
  // Table is given a set member before the copy, so the later check shows that the reset cleared
  // it.
  aTarget["B.col1"].setInteger(0, 0, 5);

  EXPECT_TRUE(aTarget.copyValues(aSource));
  EXPECT_EQ(aTarget["B.x"].getInteger(), 2);
  EXPECT_EQ(aTarget["B.label"].getString(), "from source");
  EXPECT_EQ(aTarget["B.values"].getNumberOfElements(), 2);
  // The element flags travel with the values, so element 0 of values stays unset.
  EXPECT_FALSE(aTarget["B.values"].isSetValue(0));
  EXPECT_EQ(aTarget["B.values"].getDouble(1), 6.5);
  // B was reset before the copy: the table unset in the source is now empty.
  EXPECT_FALSE(aTarget["B.Table"].isSetValue());
  // C keeps its own values; A is ignored.
  EXPECT_EQ(aTarget["C.x"].getInteger(), 30);
  EXPECT_EQ(aTarget["C.z"].getString(), "kept");
  EXPECT_EQ(aTarget.findSection("A"), nullptr);

  // Assignment copies the values the same way; the definitions stay.
  aSource["B.x"].setInteger(0, 0, 3);
  // Assignment copies values the way copyValues does and keeps the target's section list.
  aTarget = aSource;
  EXPECT_EQ(aTarget["B.x"].getInteger(), 3);
  EXPECT_EQ(aTarget.getSectionDataNbr(), 2);
  EXPECT_EQ(aTarget.getSection(1)->getName(), "C");
  // Self assignment keeps the values.
  CSectionDataGroup& aSelf = aTarget;
  // Self assignment leaves the values in place.
  aTarget = aSelf;
  EXPECT_EQ(aTarget["B.x"].getInteger(), 3);
}

TEST(DescriptionGroup, ResetAndDestroy) {
  setUpKeyFiles("desc_reset");
  CSectionDataGroup aGroup({"A", "B"});
  aGroup["A.x"].setInteger(0, 0, 1);
  aGroup["B.values"].makeVector(3);
  // resetAllValues clears the field flags and empties vectors but keeps the sections.
  aGroup.resetAllValues();
  EXPECT_FALSE(aGroup["A.x"].isSetValue());
  EXPECT_EQ(aGroup["B.values"].getNumberOfElements(), 0);
  aGroup.setParameterFileName("/tmp/some.sml");
  // destroy drops every section and the file name, yet the initial tag still answers HEADER_INFO.
  aGroup.destroy();
  EXPECT_EQ(aGroup.getSectionDataNbr(), 0);
  EXPECT_FALSE(aGroup.hasParameterFileName());
  EXPECT_EQ(aGroup.getInitialTag(), "HEADER_INFO");
  EXPECT_EQ(aGroup.getSection(0), nullptr);
  EXPECT_EQ(aGroup.findField("A.x"), nullptr);
}

TEST(DescriptionGroup, StatusRecord) {
  // A fresh status has code 0 and line -1.
  CDescriptionStatus aStatus;
  EXPECT_EQ(aStatus.getCode(), 0);
  EXPECT_EQ(aStatus.getLine(), -1);
  aStatus.setStatus(40002, "file", "src.cpp", 12);
  EXPECT_EQ(aStatus.getCode(), 40002);
  EXPECT_EQ(aStatus.getMessage(), "file");
  EXPECT_EQ(aStatus.getSourceFile(), "src.cpp");
  EXPECT_EQ(aStatus.getLine(), 12);
  // Null message and source file texts read back as empty, and the line falls back to -1 even
  // though 12 was passed.
  aStatus.setStatus(1, nullptr, nullptr, 12);
  EXPECT_EQ(aStatus.getMessage(), "");
  EXPECT_EQ(aStatus.getSourceFile(), "");
  EXPECT_EQ(aStatus.getLine(), -1);
}

// getString records each failure in the group status and answers the empty text instead of
// raising.
TEST(DescriptionGroup, GetStringRecordsFailures) {
  setUpKeyFiles("desc_getstring");
  CSectionDataGroup aGroup({"RasterInfo", "B"});
  // ChannelInfo is not in this group, so the lookup fails with 130002.
  EXPECT_EQ(aGroup.getString("ChannelInfo.Description", 0), "");
  EXPECT_EQ(aGroup.getStatus().getCode(), 130002);
  EXPECT_EQ(aGroup.getStatus().getMessage(), "ChannelInfo.Description");
  EXPECT_EQ(aGroup.getString("B.x", 0), "");
  EXPECT_EQ(aGroup.getStatus().getCode(), 130004);
  CFieldOfSection& aDescription = aGroup["RasterInfo.Description"];
  aDescription.makeVector(2);
  aDescription.setString(0, 0, "HH");
  // For the 2-element vector, index 2 gives 130007, while unset index 1 gives 90002. Success
  // resets the code to 0 and the line to 0.
  EXPECT_EQ(aGroup.getString("RasterInfo.Description", 2), "");
  EXPECT_EQ(aGroup.getStatus().getCode(), 130007);
  EXPECT_EQ(aGroup.getString("RasterInfo.Description", 1), "");
  EXPECT_EQ(aGroup.getStatus().getCode(), 90002);
  EXPECT_EQ(aGroup.getString("RasterInfo.Description", 0), "HH");
  EXPECT_EQ(aGroup.getStatus().getCode(), 0);
  EXPECT_EQ(aGroup.getStatus().getLine(), 0);
}

// setInteger returns false on failure and keeps the code and full name in the status.
TEST(DescriptionGroup, SetIntegerRecordsFailures) {
  setUpKeyFiles("desc_setinteger");
  CSectionDataGroup aGroup({"RasterInfo"});
  EXPECT_FALSE(aGroup.setInteger("RasterInfo.Missing", 0, 0, 1));
  EXPECT_EQ(aGroup.getStatus().getCode(), 130002);
  EXPECT_FALSE(aGroup.setInteger("RasterInfo.FileName", 0, 0, 1));
  EXPECT_EQ(aGroup.getStatus().getCode(), 130004);
  // A SCALAR has only column 0, so column 1 is out of range.
  EXPECT_FALSE(aGroup.setInteger("RasterInfo.NrOfChannels", 0, 1, 1));
  EXPECT_EQ(aGroup.getStatus().getCode(), 130007);
  EXPECT_EQ(aGroup.getStatus().getMessage(), "RasterInfo.NrOfChannels");
  EXPECT_TRUE(aGroup.setInteger("RasterInfo.NrOfChannels", 0, 0, 4));
  EXPECT_EQ(aGroup.getStatus().getCode(), 0);
  EXPECT_EQ(aGroup["NrOfChannels"].getInteger(), 4);
  // isInitField is true only for a set field; unknown names answer false without raising.
  EXPECT_TRUE(aGroup.isInitField("RasterInfo.NrOfChannels"));
  EXPECT_FALSE(aGroup.isInitField("RasterInfo.Lines"));
  EXPECT_FALSE(aGroup.isInitField("Nothing"));
}

TEST(DescriptionGroup, LookupFailureDumpDoesNotRaiseAgain) {
  // A set string vector whose first element is unset is dumped on the way
  // to the lookup error; the error stays 130002.
  const std::string aTrace = desctest::traceToFile("desc_lookup_dump", ORV_TRACE_DEBUG);
  setUpKeyFiles("desc_lookup_dump_keys");
  CSectionDataGroup aGroup({"RasterInfo"});
  aGroup["RasterInfo.Description"].makeVector(2);
  // The parameter file name appears in both the error lines and the dump header.
  aGroup.setParameterFileName("/data/header.sml");
  const auto aRaised = raisedBy([&] { aGroup["RasterInfo.Nothing"]; });
  EXPECT_EQ(aRaised.code, 130002);
  EXPECT_EQ(aRaised.message, "RasterInfo.Nothing");
  const std::string aText = desctest::traceText(aTrace);
  EXPECT_NE(aText.find("[ORV_LOG][!] CSectionDataGroup Not found the field : RasterInfo.Nothing"), std::string::npos);
  EXPECT_NE(aText.find("[ORV_LOG][!] CSectionDataGroup In file : /data/header.sml"), std::string::npos);
  EXPECT_NE(aText.find("<< PARAMETER FILE : /data/header.sml >>"), std::string::npos);
  // RasterInfo holds four keys, so the dump header counts four fields.
  EXPECT_NE(aText.find("<< [RasterInfo]  -  Total number of Fields : 4 >>"), std::string::npos);
}

TEST(DescriptionGroup, SectionLookupOperator) {
  setUpKeyFiles("desc_section_lookup");
  // A null tag gives the section the HEADER_INFO tag.
  CSectionData aSection("A", nullptr);
  EXPECT_EQ(aSection.getTag(), "HEADER_INFO");
  EXPECT_EQ(&aSection["x"], aSection.findField("x"));
  // Field lookup in a section is case sensitive, and a miss raises 130002 with the name.
  const auto aRaised = raisedBy([&] { aSection["X"]; });
  EXPECT_EQ(aRaised.code, 130002);
  EXPECT_EQ(aRaised.message, "X");
  CSectionData aOther("B", "PARAMETERS");
  EXPECT_EQ(aOther.getTag(), "PARAMETERS");
  // Copying between sections with different names fails.
  EXPECT_FALSE(aSection.copySection(aOther));
}

TEST(DescriptionGroup, PrintInfoIsSilentBelowLevel15) {
  // One level below ORV_TRACE_VERBOSE, printInfo writes nothing at all.
  const std::string aTrace = desctest::traceToFile("desc_print14", ORV_TRACE_VERBOSE - 1);
  setUpKeyFiles("desc_print14_keys");
  CSectionDataGroup aGroup({"A"});
  aGroup["A.x"].setInteger(0, 0, 3);
  aGroup.printInfo(true);
  EXPECT_EQ(desctest::traceText(aTrace), "");
  // Raising the level makes the next dump write to the same trace file.
  fdfSetTraceLevel(ORV_TRACE_VERBOSE);
  aGroup.printInfo(false);
  const std::string aText = desctest::traceText(aTrace);
  EXPECT_NE(aText.find("<< Total number of Sections in Section Group : 1 >>"), std::string::npos) << aText;
  EXPECT_NE(aText.find("[x]  [SCALAR]  [Integer]  =  3"), std::string::npos) << aText;
  EXPECT_EQ(aText.find("[y]"), std::string::npos) << aText;  // unset: left out of the set-only dump
}

