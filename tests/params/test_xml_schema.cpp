// XML schema reader: working copy, classifiers, group and section descriptions.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "params/orv_init_from_xml_schema.h"
#include "runtime/orv_log.h"
#include "test_xml_support.h"

using testsupport::raisedBy;
using xmltest::XmlTest;

namespace {

// A test whose schema folder is a folder of its own.
class XmlSchema : public XmlTest {
 protected:
  // Runs the base setup before mDir is read, then makes a "schemas" subfolder of the test's folder
  // and names it in the environment variable, so the reader looks for schema sources among the
  // files that schema() writes and not in the shipped folder.
  void SetUp() override {
    XmlTest::SetUp();
    mSchemaDir = mDir + "schemas/";
    std::filesystem::create_directories(mSchemaDir);
    setEnv("ORVANTA_XML_SCHEMA_DES_FILES_DIR", mSchemaDir);
  }
  // Writes one schema source into the schema folder; each test writes its sources before asking
  // for a working copy or a description, since the copy is made from the file as it stands at that
  // call.
  void schema(const std::string& theName, const std::string& theText) {
    testsupport::writeFile(mSchemaDir + theName, theText);
  }
  // Files left in the working folder (schema copies end in ".xsd").
  int workingCopies() const {
    // Walks only the direct entries of mDir. The schema sources sit in the "schemas" subfolder,
    // which directory_iterator does not descend into, so every ".xsd" counted here is a working
    // copy left in the working folder.
    int aCount = 0;
    for (const auto& e : std::filesystem::directory_iterator(mDir))
      if (e.path().extension() == ".xsd") ++aCount;
    return aCount;
  }
  // Ends in a slash, so file names are appended to it directly.
  std::string mSchemaDir;
};

// A group schema around the given section elements.
std::string groupSchema(const std::string& theGroup, const std::string& theSections) {
  // Builds a group schema whose one named element holds the given section elements in its
  // sequence; for example, groupSchema("G", section("S", f)) nests the element of S inside the
  // sequence of G.
  return "<?xml version=\"1.0\"?>\n"
         "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
         "<xs:element name=\"" +
         theGroup +
         "\">\n<xs:complexType>\n<xs:sequence>\n" + theSections +
         "</xs:sequence>\n</xs:complexType>\n</xs:element>\n</xs:schema>\n";
}

// Returns raw text with no root of its own, so several sections can be concatenated into one
// argument of groupSchema.
std::string section(const std::string& theName, const std::string& theFields) {
  return "<xs:element name=\"" + theName + "\">\n<xs:complexType>\n<xs:sequence>\n" + theFields +
         "</xs:sequence>\n</xs:complexType>\n</xs:element>\n";
}

// One field as a section description should hold it.
struct ExpectedField {
  // Compared with the description's field at the same position, so the order of the list matters.
  const char* name;
  int kind;
  int type;
  // Names of the structure members, in schema order; empty for fields that are not structures.
  std::vector<std::string> members;
};

// The field count is checked with ASSERT first, so a wrong count leaves this helper before mFields
// is indexed past its end; each later mismatch carries the field's name through SCOPED_TRACE.
void expectFields(const CSectionDataDescription& theSection, const std::vector<ExpectedField>& theFields) {
  ASSERT_EQ(theSection.mFieldNbr, static_cast<int>(theFields.size()));
  for (size_t i = 0; i < theFields.size(); ++i) {
    SCOPED_TRACE(theFields[i].name);
    EXPECT_EQ(theSection.mFields[i].mName, theFields[i].name);
    EXPECT_EQ(theSection.mFields[i].mKind, theFields[i].kind);
    EXPECT_EQ(theSection.mFields[i].mDataType, theFields[i].type);
    EXPECT_EQ(theSection.mFields[i].mSubFieldNames, theFields[i].members);
  }
}

}  // namespace

// The two classifiers are independent: "xs:int" is a known kind (0) but an unknown data type (-1),
// and "xs:anyType" has kind 3 with data type -1.
TEST(XmlSchemaClassifiers, KindAndDataType) {
  struct Case {
    const char* type;
    int kind;
    int dataType;
  };
  const Case kCases[] = {
      {"xs:anyType", 3, -1},
      {"xs:string", 0, 2},
      {"xs:double", 0, 1},
      {"xs:long", 0, 0},
      {"xs:int", 0, -1},
      {"OrvantaFlagType", 0, 2},
      {"OrvantaInterpolationType", 0, 2},
      {"VectorDoubleType", 1, 1},
      {"VectorIntegerType", 1, 0},
      {"VectorStringType", 1, 2},
      {"MatrixIntegerType", 2, 0},
      {"MatrixDoubleType", 2, 1},
      {"NOT_FOUND", -1, -1},
      {"SomethingElse", -1, -1},
  };
  // Both classifiers are asked for every case, so a type can be known to one and not the other.
  for (const Case& c : kCases) {
    EXPECT_EQ(flocal_getFieldKindFromXsdType(c.type), c.kind) << c.type;
    EXPECT_EQ(flocal_getDataTypeFromXsdType(c.type), c.dataType) << c.type;
  }
}

TEST_F(XmlSchema, WorkingCopyExpandsIncludesOneLevel) {
  schema("Main.xsd",
         "<xs:schema>\n"
         "  <xs:include schemaLocation=\"Types.xsd\"/>\n"
         "  <include/>\n"
         "  <xs:include schemaLocation=\"NoSuffix\"/>\n"
         "  <body/>\n"
         "</xs:schema>\n");
  // Types.xsd ends its first line with a carriage return and includes a further file; the expected
  // copy has the carriage return gone and that nested include left as written, so expansion goes
  // one level only.
  schema("Types.xsd", "  <types/>\r\n  <xs:include schemaLocation=\"Deeper.xsd\"/>\n");
  std::string aBuffer;
  // The name is given without a suffix, and the returned path is also written into aBuffer.
  const std::string aCopy = NORV_SECTIONS_UTILITIES::get_schema_file_from_name("Main", &aBuffer);
  EXPECT_EQ(aCopy, aBuffer);
  // The copy lies in the working folder, not the schema folder, and carries the process id and the
  // ".xsd" suffix.
  EXPECT_EQ(aCopy.rfind(mDir + "Main.", 0), 0u);
  EXPECT_NE(aCopy.find("." + std::to_string(::getpid()) + "."), std::string::npos);
  EXPECT_EQ(aCopy.substr(aCopy.size() - 4), ".xsd");
  // The include of Types.xsd becomes that file's two lines; the include without a location and the
  // one naming "NoSuffix" leave a single empty line between them; and an empty line is appended at
  // the end.
  EXPECT_EQ(read(aCopy),
            "<xs:schema>\n"
            "  <types/>\n"
            "  <xs:include schemaLocation=\"Deeper.xsd\"/>\n"
            "\n"
            "  <body/>\n"
            "</xs:schema>\n"
            "\n");
  // A name with ".xsd" gets no second one; every copy has a name of its own.
  const std::string aSecond = NORV_SECTIONS_UTILITIES::get_schema_file_from_name("Main.xsd");
  // Two calls for the same schema give distinct paths but the same text.
  EXPECT_NE(aSecond, aCopy);
  // The only ".xsd" is the final one, so a name that already ends in ".xsd" gets no second suffix.
  EXPECT_EQ(aSecond.find(".xsd"), aSecond.size() - 4);
  EXPECT_EQ(read(aSecond), read(aCopy));
}

// The working copy is the run's own file: a symbolic link found at its name
// (whatever running number the copy takes) is replaced as a link, and the
// file it points to keeps its mode and bytes.
TEST_F(XmlSchema, WorkingCopyReplacesALinkAtItsNameAsALink) {
  schema("Main.xsd", "<xs:schema>\n  <body/>\n</xs:schema>\n");
  const std::string aOutside = mDir + "outside.txt";
  testsupport::writeFile(aOutside, "not the run's\n");
  // The outside file gets a mode of its own; the final comparison shows that mode unchanged.
  ASSERT_EQ(::chmod(aOutside.c_str(), 04555), 0);
  // The path of a copy up to its running number, built from the folder, the name and the process
  // id, as in the test above.
  const std::string aStem = mDir + "Main." + std::to_string(::getpid()) + ".";
  // Links to the outside file stand at the running numbers 1 to 20, so whichever of these numbers
  // the copy takes, a link is already there.
  for (int n = 1; n <= 20; ++n) ASSERT_EQ(::symlink(aOutside.c_str(), (aStem + std::to_string(n) + ".xsd").c_str()), 0);
  // Snapshot of the outside file before the call, compared as a whole afterwards.
  const testsupport::Standing aBefore = testsupport::standingAt(aOutside);

  const std::string aCopy = NORV_SECTIONS_UTILITIES::get_schema_file_from_name("Main");
  ASSERT_EQ(aCopy.rfind(aStem, 0), 0u) << aCopy;
  const testsupport::Standing aMade = testsupport::standingAt(aCopy);
  // At the copy's path there must now be a regular file, holding the source plus one final
  // newline.
  EXPECT_TRUE(aMade.exists && !aMade.link) << testsupport::describe(aMade);
  EXPECT_EQ(aMade.bytes, "<xs:schema>\n  <body/>\n</xs:schema>\n\n");
  EXPECT_EQ(testsupport::standingAt(aOutside), aBefore);
}

TEST_F(XmlSchema, MissingSourceGivesAnEmptyCopyAndAParseError) {
  // With no source file the copy holds only a newline; reading the description from it then raises
  // code 40021.
  const std::string aCopy = NORV_SECTIONS_UTILITIES::get_schema_file_from_name("Absent");
  EXPECT_EQ(read(aCopy), "\n");
  CSectionDataGroupDescription aDescription;
  const auto aRaised = raisedBy([&] { aDescription.readDescriptionFromXmlSchema("Absent"); });
  EXPECT_EQ(aRaised.code, 40021);
  // The message names the working copy in mDir, not a file of the schema folder.
  EXPECT_NE(aRaised.message.find(mDir + "Absent."), std::string::npos);
}

TEST_F(XmlSchema, MissingWorkingDirRaises120000) {
  // An empty environment list is installed, so the working folder cannot be looked up, and the
  // raised message is just the variable's name.
  fdfSetEnvironmentList(new CEnvironmentList);
  const auto aRaised = raisedBy([] { NORV_SECTIONS_UTILITIES::get_schema_file_from_name("Main"); });
  EXPECT_EQ(aRaised.code, 120000);
  EXPECT_EQ(aRaised.message, "ORVANTA_WORKING_DIR");
}

TEST_F(XmlSchema, FieldTypeResolution) {
  schema("GROUP_X_CMD.xsd",
         groupSchema("PREFIX_GROUP_X_CMD_SUFFIX",
                     section("S1",
                             "<xs:element name=\"plain\" type=\"xs:double\"/>\n"
                             "<xs:element name=\"any\" type=\"xs:anyType\"/>\n"
                             "<xs:element name=\"vec\" type=\"VectorIntegerType\"/>\n"
                             "<xs:element name=\"restricted\">\n"
                             "  <xs:simpleType><xs:restriction base=\"xs:string\"/></xs:simpleType>\n"
                             "</xs:element>\n"
                             "<xs:element name=\"extended\">\n"
                             "  <xs:complexType><xs:simpleContent><xs:extension base=\"xs:double\"/>"
                             "</xs:simpleContent></xs:complexType>\n"
                             "</xs:element>\n"
                             "<xs:element name=\"rec\">\n"
                             "  <xs:complexType><xs:sequence>\n"
                             "    <xs:element name=\"Struct_rec\"><xs:complexType><xs:sequence>\n"
                             "      <xs:element name=\"a\" type=\"xs:double\"/>\n"
                             "      <xs:element name=\"b\" type=\"xs:double\"/>\n"
                             "    </xs:sequence></xs:complexType></xs:element>\n"
                             "  </xs:sequence></xs:complexType>\n"
                             "</xs:element>\n"
                             "<xs:element name=\"tab\">\n"
                             "  <xs:complexType><xs:sequence>\n"
                             "    <xs:element name=\"VectorOfStructs_tab\"><xs:complexType><xs:sequence>\n"
                             "      <xs:element name=\"VectorOfStructsValues_tab\"><xs:complexType><xs:sequence>\n"
                             "        <xs:element name=\"c\" type=\"xs:long\"/>\n"
                             "        <xs:element name=\"d\" type=\"xs:long\"/>\n"
                             "      </xs:sequence></xs:complexType></xs:element>\n"
                             "    </xs:sequence></xs:complexType></xs:element>\n"
                             "  </xs:sequence></xs:complexType>\n"
                             "</xs:element>\n"
                             "<xs:element name=\"byref\"><xs:complexType><xs:sequence>"
                             "<xs:element ref=\"MatrixDoubleType\"/></xs:sequence></xs:complexType></xs:element>\n"
                             "<xs:element name=\"bare\"/>\n") +
                         section("S2_LONGER", "<xs:element name=\"only\" type=\"OrvantaFlagType\"/>\n")));
  CSectionDataGroupDescription aGroup;
  // The group element is named "PREFIX_GROUP_X_CMD_SUFFIX"; the requested name is found inside it,
  // and mGroupName keeps the requested name, not the element's.
  ASSERT_TRUE(aGroup.readDescriptionFromXmlSchema("GROUP_X_CMD"));
  EXPECT_EQ(aGroup.mGroupName, "GROUP_X_CMD");
  ASSERT_EQ(aGroup.mSectionNbr, 2);
  const CSectionDataDescription& s = aGroup.mSections[0];
  EXPECT_EQ(s.mSectionName, "S1");
  // "any" (xs:anyType) is absent from the fields. "restricted" and "extended" take their base
  // types. "rec" is a scalar typed by its members. "tab" is a vector typed by the members inside
  // its values element. "byref" takes a matrix kind from its ref. "bare" stays unknown.
  expectFields(s, {{"plain", 0, 1, {}},
                   {"vec", 1, 0, {}},
                   {"restricted", 0, 2, {}},
                   {"extended", 0, 1, {}},
                   {"rec", 0, 1, {"a", "b"}},
                   {"tab", 1, 0, {"c", "d"}},
                   {"byref", 2, 1, {}},
                   {"bare", -1, -1, {}}});
  EXPECT_EQ(aGroup.mSections[1].mSectionName, "S2_LONGER");
  EXPECT_EQ(aGroup.mSections[1].mFieldNbr, 1);
  EXPECT_EQ(aGroup.mSections[1].mFields[0].mKind, 0);
  EXPECT_EQ(aGroup.mSections[1].mFields[0].mDataType, 2);
  // The private working copy is gone once the schema is described.
  EXPECT_EQ(workingCopies(), 0);
}

// A restriction without a base gives way to the first extension; an
// extension without a base to the first element of the subtree (none here:
// kind and data type unknown); the first restriction decides over a later
// extension. Structure members are the typed elements up to the first one
// without a name.
TEST_F(XmlSchema, DerivedTypeAndMemberFallbacks) {
  schema("G.xsd",
         groupSchema("G", section("S",
                                  "<xs:element name=\"noBase\">"
                                  "<xs:simpleType><xs:restriction/></xs:simpleType>"
                                  "<xs:complexType><xs:simpleContent><xs:extension base=\"xs:long\"/>"
                                  "</xs:simpleContent></xs:complexType></xs:element>\n"
                                  "<xs:element name=\"extNoBase\"><xs:complexType><xs:simpleContent>"
                                  "<xs:extension/></xs:simpleContent></xs:complexType></xs:element>\n"
                                  "<xs:element name=\"firstWins\">"
                                  "<xs:simpleType><xs:restriction base=\"xs:string\"/></xs:simpleType>"
                                  "<xs:complexType><xs:simpleContent><xs:extension base=\"xs:double\"/>"
                                  "</xs:simpleContent></xs:complexType></xs:element>\n"
                                  "<xs:element name=\"rec\"><xs:complexType><xs:sequence>\n"
                                  "<xs:element name=\"Struct_rec\"><xs:complexType><xs:sequence>\n"
                                  "<xs:element name=\"a\" type=\"xs:string\"/>\n"
                                  "<xs:element name=\"untyped\"/>\n"
                                  "<xs:element type=\"xs:string\"/>\n"
                                  "<xs:element name=\"late\" type=\"xs:string\"/>\n"
                                  "</xs:sequence></xs:complexType></xs:element>\n"
                                  "</xs:sequence></xs:complexType></xs:element>\n")));
  CSectionDataGroupDescription aGroup;
  ASSERT_TRUE(aGroup.readDescriptionFromXmlSchema("G"));
  ASSERT_EQ(aGroup.mSectionNbr, 1);
  // Kind and type of "rec" come from its single member "a"; "untyped" is passed over without
  // ending the member list.
  expectFields(aGroup.mSections[0], {{"noBase", EFK_SCALAR, EFDT_INTEGER, {}},
                                     {"extNoBase", EFK_UNKNOWN, EFDT_UNKNOWN, {}},
                                     {"firstWins", EFK_SCALAR, EFDT_STRING, {}},
                                     {"rec", EFK_SCALAR, EFDT_STRING, {"a"}}});
}

// Members of one structure with different data types (double and long) leave the section with no
// fields and an empty name, although "ok" alone would be a valid field; the group read still
// succeeds.
TEST_F(XmlSchema, MixedMemberTypesAbandonTheSection) {
  schema("G.xsd", groupSchema("G", section("S",
                                           "<xs:element name=\"ok\" type=\"xs:long\"/>\n"
                                           "<xs:element name=\"rec\"><xs:complexType><xs:sequence>\n"
                                           "<xs:element name=\"Struct_rec\"><xs:complexType><xs:sequence>\n"
                                           "<xs:element name=\"a\" type=\"xs:double\"/>\n"
                                           "<xs:element name=\"b\" type=\"xs:long\"/>\n"
                                           "</xs:sequence></xs:complexType></xs:element>\n"
                                           "</xs:sequence></xs:complexType></xs:element>\n")));
  CSectionDataGroupDescription aGroup;
  ASSERT_TRUE(aGroup.readDescriptionFromXmlSchema("G"));
  ASSERT_EQ(aGroup.mSectionNbr, 1);
  EXPECT_EQ(aGroup.mSections[0].mFieldNbr, 0);
  EXPECT_EQ(aGroup.mSections[0].mSectionName, "");
}

TEST_F(XmlSchema, GroupFoundBySubstringSectionOnlyByExactName) {
  // The group element "XX_G_YY" contains "G", so the group read below finds it.
  schema("G.xsd", groupSchema("XX_G_YY", section("Sect", "<xs:element name=\"f\" type=\"xs:long\"/>\n")));
  CSectionDataGroupDescription aGroup;
  ASSERT_TRUE(aGroup.readDescriptionFromXmlSchema("G"));
  const std::string aCopy = NORV_SECTIONS_UTILITIES::get_schema_file_from_name("G");
  CSectionDataDescription aSection;
  // "Sec" is a prefix of "Sect" but gives 0: a section is found only by its exact name, unlike a
  // group.
  EXPECT_EQ(aSection.readDescriptionFromXmlSchema("Sec", aCopy.c_str(), 3, 4), 0);
  EXPECT_EQ(aSection.readDescriptionFromXmlSchema("Sect", aCopy.c_str(), 3, 4), 1);
  EXPECT_EQ(aSection.mFields[0].mName, "f");
  // No group element matches: false, nothing raised.
  schema("ZZZ.xsd", groupSchema("OTHER", section("Sect", "<xs:element name=\"f\" type=\"xs:long\"/>\n")));
  // "OTHER" does not contain "ZZZ", so the read returns false and raises nothing.
  EXPECT_FALSE(aGroup.readDescriptionFromXmlSchema("ZZZ"));
}

TEST_F(XmlSchema, NullGroupNameReadsTheHeaderSchema) {
  schema("HEADER_INFO.xsd", groupSchema("HEADER_INFO", section("RasterInfo", "<xs:element name=\"n\" type=\"xs:long\"/>\n")));
  CSectionDataGroupDescription aGroup;
  // A null name reads HEADER_INFO.xsd, and the group takes that name.
  ASSERT_TRUE(aGroup.readDescriptionFromXmlSchema(nullptr));
  EXPECT_EQ(aGroup.mGroupName, "HEADER_INFO");
  ASSERT_EQ(aGroup.mSectionNbr, 1);
  EXPECT_EQ(aGroup.mSections[0].mSectionName, "RasterInfo");
}

TEST_F(XmlSchema, ShippedCommandSchemas) {
  // Points the reader at the schemas under test support instead of this test's folder.
  setEnv("ORVANTA_XML_SCHEMA_DES_FILES_DIR", xmltest::schemaDir());
  struct Case {
    const char* group;
    const char* main;
    int mainFields;
  };
  const Case kCases[] = {
      {"PARAMETERS_INFO_PELLIMOR_TIME_SERIES_ANALITICAL_MODELING_CMD", "MAIN_TIME_SERIES_ANALITICAL_MODELING_CMD", 29},
      {"PARAMETERS_INFO_PELLIMOR_TIME_SERIES_PHENOMENOLOGICAL_MODELING_CMD",
       "MAIN_TIME_SERIES_PHENOMENOLOGICAL_MODELING_CMD", 15},
      {"PARAMETERS_INFO_PELLIMOR_TIME_SERIES_CLASSIFICATION_CMD", "MAIN_TIME_SERIES_CLASSIFICATION_CMD", 7},
  };
  // Every shipped command group has two sections: the general section, with 18 scalar fields of
  // known data types, and its main section, whose field count differs per command.
  for (const Case& c : kCases) {
    CSectionDataGroupDescription aGroup;
    ASSERT_TRUE(aGroup.readDescriptionFromXmlSchema(c.group)) << c.group;
    ASSERT_EQ(aGroup.mSectionNbr, 2) << c.group;
    const CSectionDataDescription& g = aGroup.mSections[0];
    EXPECT_EQ(g.mSectionName, "GENERAL_PARAMETERS_CMD");
    EXPECT_EQ(g.mFieldNbr, 18);
    EXPECT_EQ(g.mFields[0].mName, "OrvantaEnvironment");
    for (int i = 0; i < g.mFieldNbr; ++i) {
      EXPECT_EQ(g.mFields[static_cast<size_t>(i)].mKind, 0) << g.mFields[static_cast<size_t>(i)].mName;
      EXPECT_NE(g.mFields[static_cast<size_t>(i)].mDataType, -1) << g.mFields[static_cast<size_t>(i)].mName;
    }
    EXPECT_EQ(aGroup.mSections[1].mSectionName, c.main);
    EXPECT_EQ(aGroup.mSections[1].mFieldNbr, c.mainFields) << c.group;
  }
  // The classification schema is read again to check single fields: its first field is a vector of
  // strings and its seventh a scalar integer.
  CSectionDataGroupDescription aClassify;
  ASSERT_TRUE(aClassify.readDescriptionFromXmlSchema(kCases[2].group));
  const CSectionDataDescription& m = aClassify.mSections[1];
  EXPECT_EQ(m.mFields[0].mName, "input_file_list");
  EXPECT_EQ(m.mFields[0].mKind, 1);
  EXPECT_EQ(m.mFields[0].mDataType, 2);
  EXPECT_EQ(m.mFields[6].mName, "mf_win_size");
  EXPECT_EQ(m.mFields[6].mKind, 0);
  EXPECT_EQ(m.mFields[6].mDataType, 0);
  // No working copy is left after all four reads.
  EXPECT_EQ(workingCopies(), 0);
}

TEST_F(XmlSchema, TraceLinesAtLevelTwenty) {
  schema("T.xsd", groupSchema("T", section("S", "<xs:element name=\"a\" type=\"xs:long\"/>\n"
                                                "<xs:element name=\"skip\" type=\"xs:anyType\"/>\n"
                                                "<xs:element name=\"b\" type=\"xs:string\"/>\n") +
                                       section("R", "<xs:element name=\"c\" type=\"xs:double\"/>\n")));
  openTrace(ORV_TRACE_DEBUG);
  CSectionDataGroupDescription aGroup;
  // All section lines are traced before any field lines; fields are indented by a tab and numbered
  // from 0 again in each section.
  ASSERT_TRUE(aGroup.readDescriptionFromXmlSchema("T"));
  // Fields are numbered among the visited field elements, the left-out one included.
  EXPECT_EQ(traceText(), "Section[0] = S\nSection[1] = R\n\tField[0] = a\n\tField[1] = skip\n\tField[2] = b\n"
                         "\tField[0] = c\n");
  // With the trace one level below debug, the same read traces nothing.
  openTrace(ORV_TRACE_DEBUG - 1);
  ASSERT_TRUE(aGroup.readDescriptionFromXmlSchema("T"));
  EXPECT_EQ(traceText(), "");
}

TEST_F(XmlSchema, SectionWithoutFieldElementsTakesNoneOfTheNextSection) {
  // The fields of a section are looked for inside its own element only: a
  // section element without children never takes the following sections as
  // its fields.
  schema("E.xsd", groupSchema("E", "<xs:element name=\"EMPTY\" type=\"xs:string\"/>\n" +
                                       section("R", "<xs:element name=\"c\" type=\"xs:double\"/>\n")));
  CSectionDataGroupDescription aGroup;
  ASSERT_TRUE(aGroup.readDescriptionFromXmlSchema("E"));
  ASSERT_EQ(aGroup.mSectionNbr, 2);
  // A section element with a type and no children still counts as a section, with zero fields.
  EXPECT_EQ(aGroup.mSections[0].mFieldNbr, 0);
  EXPECT_EQ(aGroup.mSections[1].mSectionName, "R");
  ASSERT_EQ(aGroup.mSections[1].mFieldNbr, 1);
  EXPECT_EQ(aGroup.mSections[1].mFields[0].mName, "c");
}

// A schema of many sections (the copy is parsed once for all of them): every
// section is described from its own element, a section named twice from the
// first element of that name, and the group's section list ends at the first
// section element without a name.
TEST_F(XmlSchema, ManySectionsEachDescribedFromItsOwnElement) {
  // 3000 sections, each with a field f<i> of type xs:long and a field g alternating between
  // "VectorDouble" and xs:string.
  const int kCount = 3000;
  std::string aSections;
  for (int i = 0; i < kCount; ++i) {
    aSections += section("S" + std::to_string(i), "<xs:element name=\"f" + std::to_string(i) +
                                                      "\" type=\"xs:long\"/>\n<xs:element name=\"g\" type=\"" +
                                                      (i % 2 ? "VectorDouble" : "xs:string") + "\"/>\n");
  }
  // A second element named S7 with a different field; the section it adds is still described from
  // the first S7, so its first field is f7.
  aSections += section("S7", "<xs:element name=\"other\" type=\"xs:double\"/>\n");
  // A section element without a name ends the list, so "After" is never described.
  aSections += "<xs:element type=\"xs:string\"/>\n" + section("After", "<xs:element name=\"x\" type=\"xs:long\"/>\n");
  schema("MANY_CMD.xsd", groupSchema("MANY_CMD", aSections));
  CSectionDataGroupDescription aGroup;
  ASSERT_TRUE(aGroup.readDescriptionFromXmlSchema("MANY_CMD"));
  // The 3000 sections plus the second S7; "After" is not counted.
  ASSERT_EQ(aGroup.mSectionNbr, kCount + 1);
  for (int i = 0; i < kCount; ++i) {
    const CSectionDataDescription& d = aGroup.mSections[static_cast<size_t>(i)];
    SCOPED_TRACE(i);
    ASSERT_EQ(d.mSectionName, "S" + std::to_string(i));
    ASSERT_EQ(d.mFieldNbr, 2);
    EXPECT_EQ(d.mFields[0].mName, "f" + std::to_string(i));
    EXPECT_EQ(d.mFields[0].mDataType, 0);
    // Odd sections use "VectorDouble", which lacks the "Type" ending of the classifier table, yet
    // a vector kind (1) with data type 1 is expected.
    EXPECT_EQ(d.mFields[1].mKind, i % 2 ? 1 : 0);
    EXPECT_EQ(d.mFields[1].mDataType, i % 2 ? 1 : 2);
  }
  const CSectionDataDescription& aTwice = aGroup.mSections[static_cast<size_t>(kCount)];
  EXPECT_EQ(aTwice.mSectionName, "S7");
  ASSERT_EQ(aTwice.mFieldNbr, 2);
  EXPECT_EQ(aTwice.mFields[0].mName, "f7");
  // The single working copy used for all the sections has been removed after the read.
  EXPECT_EQ(workingCopies(), 0);
}
