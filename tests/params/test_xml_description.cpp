// XML description reader and writer: layout, values, round trip, merge and
// the reader's structural rules.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "params/orv_description_xml.h"
#include "test_xml_support.h"
#include "raster/orv_raster_header_sections.h"
#include "runtime/orv_log.h"

using xmltest::addSection;
using xmltest::def;
using testsupport::raisedBy;
using xmltest::XmlTest;

namespace {

// Quiet NaN compares unequal to everything, itself included, so every check on it below goes
// through std::isnan rather than equality.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fixture for the reader and writer cases: each case builds a group, writes or reads files under
// path(), and compares text fetched with read() or values fetched by "Section.field" names.
class XmlDescription : public XmlTest {
 protected:
  // The three-section group of most cases: A (scalars and a vector),
  // B (a matrix, a record and a table), RasterInfo (NrOfChannels, OtherInfo).
  static void defineSmallGroup(CSectionDataGroup& theGroup, const char* theTag = "HEADER_INFO") {
    // The initial tag is the root element name: the writer opens the file with it, and the reader
    // rejects a file whose root differs. The default "HEADER_INFO" root is written with the schema
    // attributes; any other tag gets a plain start tag.
    theGroup.setInitialTag(theTag);
    addSection(theGroup, "A",
               {def("i", EFK_SCALAR, EFDT_INTEGER), def("d", EFK_SCALAR, EFDT_DOUBLE),
                def("s", EFK_SCALAR, EFDT_STRING), def("vd", EFK_VECTOR, EFDT_DOUBLE),
                def("vs", EFK_VECTOR, EFDT_STRING)});
    // rec and tab take member lists: rec is one record of doubles x and y, tab a vector of string
    // records c1 and c2. The members are then addressed directly as B.x, B.y, B.c1 and B.c2, and
    // they carry the values.
    addSection(theGroup, "B",
               {def("m", EFK_MATRIX, EFDT_INTEGER), def("rec", EFK_SCALAR, EFDT_DOUBLE, {"x", "y"}),
                def("tab", EFK_VECTOR, EFDT_STRING, {"c1", "c2"})});
  }
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot sit in a
  // function that returns a string; a failed write still returns whatever text the file then
  // holds.
  std::string writeGroup(CSectionDataGroup& theGroup, const std::string& theName, bool theOverwrite = true) {
    EXPECT_TRUE(theGroup.writeXML(path(theName), theOverwrite));
    return read(path(theName));
  }
};

// Every field of theA equals theB's namesake: set state, shape and values.
void expectSameValues(const CSectionDataGroup& theA, const CSectionDataGroup& theB) {
  // Sections and fields are matched by position, not by name, so both groups must be defined by
  // the same routine in the same order.
  ASSERT_EQ(theA.getSectionDataNbr(), theB.getSectionDataNbr());
  for (int s = 0; s < theA.getSectionDataNbr(); ++s) {
    const CSectionData& a = *theA.getSection(s);
    const CSectionData& b = *theB.getSection(s);
    ASSERT_EQ(a.getFieldNbr(), b.getFieldNbr());
    for (int f = 0; f < a.getFieldNbr(); ++f) {
      const CFieldOfSection& x = *a.getField(f);
      const CFieldOfSection& y = *b.getField(f);
      // Section-qualified name streamed into every failure message, so a mismatch among the 21
      // header sections points at its field.
      const std::string aWhere = a.getName() + "." + x.getName();
      ASSERT_EQ(x.isSetValue(), y.isSetValue()) << aWhere;
      // Unset fields have nothing further to compare. Record and table fields (kind EFK_MULTIPLE)
      // stop after the set-state check; their values live in the member fields, which the loop
      // reaches on their own.
      if (!x.isSetValue() || x.getKind() == EFK_MULTIPLE) continue;
      ASSERT_EQ(x.getRowNbr(), y.getRowNbr()) << aWhere;
      ASSERT_EQ(x.getColNbr(), y.getColNbr()) << aWhere;
      for (int r = 0; r < x.getRowNbr(); ++r) {
        for (int c = 0; c < x.getColNbr(); ++c) {
          // Strings compare text by text; the writer's handling of unset elements is mirrored here
          // so a vector with a hole still matches after a round trip.
          if (x.getDataType() == EFDT_STRING) {
            // An unset text element is written empty and reads back as set and empty.
            EXPECT_EQ(x.isSetElement(r, c) ? x.peekString(r, c) : std::string(), y.peekString(r, c)) << aWhere;
          } else if (x.getDataType() == EFDT_DOUBLE) {
            const double u = x.peekDouble(r, c);
            const double v = y.peekDouble(r, c);
            // NaN only needs to come back as NaN; every other double must match bit for bit, since
            // the writer prints enough digits to restore the exact value.
            if (std::isnan(u)) {
              EXPECT_TRUE(std::isnan(v)) << aWhere;
            } else {
              EXPECT_EQ(u, v) << aWhere;
            }
          } else {
            EXPECT_EQ(x.peekInteger(r, c), y.peekInteger(r, c)) << aWhere;
          }
        }
      }
    }
  }
}

// The 21 raster-header sections, each with fields of every shape.
void defineHeaderGroup(CSectionDataGroup& theGroup) {
  // One section per name in fdfGetRasterHeaderSectionNames (21, as the round-trip case asserts),
  // each with the same eleven fields covering every kind and data type, including a record and a
  // table.
  for (const std::string& aName : fdfGetRasterHeaderSectionNames()) {
    std::vector<SFieldDefinition> aDefs = {
        def("Count", EFK_SCALAR, EFDT_INTEGER),      def("Value", EFK_SCALAR, EFDT_DOUBLE),
        def("Text", EFK_SCALAR, EFDT_STRING),        def("Doubles", EFK_VECTOR, EFDT_DOUBLE),
        def("Integers", EFK_VECTOR, EFDT_INTEGER),   def("Texts", EFK_VECTOR, EFDT_STRING),
        def("Grid", EFK_MATRIX, EFDT_DOUBLE),        def("Labels", EFK_MATRIX, EFDT_STRING),
        def("Point", EFK_SCALAR, EFDT_DOUBLE, {"Lat", "Lon"}),
        def("Table", EFK_VECTOR, EFDT_INTEGER, {"Row", "Col"}),
        def("Unused", EFK_SCALAR, EFDT_DOUBLE),
    };
    // Only RasterInfo gets NrOfChannels and OtherInfo; the writer stores the software stamp in
    // OtherInfo.
    if (aName == "RasterInfo") aDefs.push_back(def("NrOfChannels", EFK_SCALAR, EFDT_INTEGER));
    if (aName == "RasterInfo") aDefs.push_back(def("OtherInfo", EFK_MATRIX, EFDT_STRING));
    addSection(theGroup, aName, aDefs);
  }
}

// Fills every header section with values that stress the writer: placeholders, NaN, integer
// extremes, extreme exponents, markup characters and unset elements. The values depend on the
// section index s so sections differ.
void fillHeaderGroup(CSectionDataGroup& theGroup) {
  for (int s = 0; s < theGroup.getSectionDataNbr(); ++s) {
    CSectionData& x = *theGroup.getSection(s);
    // s % 3 == 0 takes the to-fill placeholder, any other s gives -7 * s; s = 19 gives 19 % 3 = 1
    // and so -133, which the round trip expects from GCPRasterInfo.
    x["Count"].setInteger(0, 0, s % 3 == 0 ? CORV_USER_PARAMETER_TO_FILL_INT : -7 * s);
    // s % 4 == 1 gives NaN (s = 1, EnvisatFixHeader), s % 4 == 2 the optional placeholder (s = 2,
    // AcquisitionParameters). Otherwise 0.1 * s + 1e-300: for s = 0 that is 1e-300 itself, a tiny
    // exponent to round-trip, while for s >= 4 the 1e-300 vanishes against 0.1 * s.
    x["Value"].setDouble(0, 0, s % 4 == 1 ? kNaN : s % 4 == 2 ? CORV_USER_OPTIONAL_PARAMETER_DBL : 0.1 * s + 1e-300);
    // Quotes, ampersand, angle brackets and an apostrophe together, so every character the escaper
    // handles is written and read back in one value.
    x["Text"].setString(0, 0, "say \"hi\" & <bye> 'now' " + std::to_string(s));
    // A four-element vector mixing an ordinary value, NaN, the to-fill placeholder and a 17-digit
    // number with exponent -200.
    x["Doubles"].makeVector(4);
    x["Doubles"].setDouble(0, 0, 0.1);
    x["Doubles"].setDouble(0, 1, kNaN);
    x["Doubles"].setDouble(0, 2, CORV_USER_PARAMETER_TO_FILL_DBL);
    x["Doubles"].setDouble(0, 3, -1.2345678901234567e-200);
    x["Integers"].makeVector(3);
    x["Integers"].setInteger(0, 0, CORV_USER_OPTIONAL_PARAMETER_INT);
    x["Integers"].setInteger(0, 1, 2147483647);
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int, so negating
    // it would yield a long, not INT_MIN.
    x["Integers"].setInteger(0, 2, -2147483647 - 1);
    x["Texts"].makeVector(3);
    // Text that already looks like an entity must be escaped again on writing so it reads back
    // literally, not as "a&b".
    x["Texts"].setString(0, 0, "a&amp;b");
    // Element 1 is left unset (it reads back as an empty string), and the trailing blanks of
    // element 2 must survive the reader.
    x["Texts"].setString(0, 2, "padded  ");
    x["Grid"].makeMatrix(2, 3);
    // (r + 1) / 3.0 + c gives inexact binary fractions such as 1/3 at (0,0) and 2/3 + 2 at (1,2),
    // with NaN in the middle of row 1.
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c) x["Grid"].setDouble(r, c, r == 1 && c == 1 ? kNaN : (r + 1) / 3.0 + c);
    x["Labels"].makeMatrix(1, 2);
    x["Labels"].setString(0, 0, "k=v");
    x["Labels"].setString(0, 1, "x\"y");
    // Seventeen significant digits: only output with enough precision returns this exact double.
    x["Lat"].setDouble(0, 0, 45.123456789012345);
    x["Lon"].setDouble(0, 0, -7.5);
    // findField guards the call because only RasterInfo defines NrOfChannels.
    if (x.findField("NrOfChannels")) x["NrOfChannels"].setInteger(0, 0, 2);
    // The table's members Row and Col are sized alike, two elements each, so every table row has
    // both members.
    x["Row"].makeVector(2);
    x["Col"].makeVector(2);
    x["Row"].setInteger(0, 0, 1);
    x["Row"].setInteger(0, 1, 2);
    x["Col"].setInteger(0, 0, 10);
    x["Col"].setInteger(0, 1, 20);
  }
}

}  // namespace

TEST_F(XmlDescription, TwentyOneSectionHeaderRoundTrip) {
  // This stamp is what the writer copies into RasterInfo.OtherInfo.
  fdfSetSoftwareVersion("pellimor test 1.0");
  CSectionDataGroup aOut;
  defineHeaderGroup(aOut);
  ASSERT_EQ(aOut.getSectionDataNbr(), 21);
  fillHeaderGroup(aOut);
  // Overwrite true: the file is written from scratch, not merged.
  ASSERT_TRUE(aOut.writeXML(path("header.sml"), true));
  // The software stamp was put into RasterInfo.OtherInfo before the write.
  EXPECT_EQ(aOut["RasterInfo.OtherInfo"].getString(0, 0), "SOFTWARE");
  EXPECT_EQ(aOut["RasterInfo.OtherInfo"].getString(0, 1), "pellimor test 1.0");

  CSectionDataGroup aIn;
  defineHeaderGroup(aIn);
  // Second argument true: failures raise, as the structural-failure case shows with its error
  // codes.
  ASSERT_TRUE(aIn.readXML(path("header.sml"), true));
  expectSameValues(aOut, aIn);
  EXPECT_EQ(aIn["EnvisatFixHeader.Text"].getString(), "say \"hi\" & <bye> 'now' 1");
  EXPECT_EQ(aIn["GCPRasterInfo.Count"].getInteger(), -7 * 19);
  EXPECT_EQ(aIn["RasterInfo.NrOfChannels"].getInteger(), 2);
  EXPECT_EQ(aIn["EnvisatDescriptionRecord.Count"].getInteger(), CORV_USER_PARAMETER_TO_FILL_INT);
  EXPECT_EQ(aIn["AcquisitionParameters.Value"].getDouble(), CORV_USER_OPTIONAL_PARAMETER_DBL);
  EXPECT_TRUE(std::isnan(aIn["EnvisatFixHeader.Value"].getDouble()));
  EXPECT_EQ(aIn["TargetInfo.Texts"].getString(0), "a&amp;b");
  EXPECT_EQ(aIn["TargetInfo.Texts"].getString(1), "");
  EXPECT_EQ(aIn["TargetInfo.Texts"].getString(2), "padded  ");
  EXPECT_EQ(aIn["TargetInfo.Lat"].getDouble(), 45.123456789012345);
  EXPECT_EQ(aIn["Sensor.Col"].getInteger(1), 20);
  // Unused is never set by fillHeaderGroup, so it is not written and stays unset after the read.
  EXPECT_FALSE(aIn["Sensor.Unused"].isSetValue());
  // Written once more from what was read: the same file.
  ASSERT_TRUE(aIn.writeXML(path("again.sml"), true));
  EXPECT_EQ(read(path("again.sml")), read(path("header.sml")));
}

TEST_F(XmlDescription, HeaderRootStartTagLines) {
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup);
  // Only A.i is set, so only section A and field i appear; unset fields and sections are left out.
  aGroup["A.i"].setInteger(0, 0, 1);
  const std::string aText = writeGroup(aGroup, "h.sml");
  // The expected text shows the namespace URI twice in schemaLocation, with a tab-indented
  // continuation line, and three spaces of indent per nesting level.
  const std::string aNs = "http://www.pellimor.org/xml/OrvantaHeaderSchema";
  EXPECT_EQ(aText,
            "<?xml version=\"1.0\" ?>\n"
            "<HEADER_INFO xmlns=\"" + aNs + "\"\n"
            "\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
            "\txsi:schemaLocation=\"" + aNs + "\n"
            "\t" + aNs + "/OrvantaHeaderSchema_version_1.0.xsd\">\n"
            "   <A>\n"
            "      <i>1</i>\n"
            "   </A>\n"
            "</HEADER_INFO>\n");
  // A parameter root gets a plain start tag.
  CSectionDataGroup aParams;
  // Any tag other than HEADER_INFO gets a bare start tag with no namespace attributes.
  defineSmallGroup(aParams, "PARAMETERS_INFO_X_CMD");
  aParams["A.s"].setString(0, 0, "v");
  EXPECT_EQ(writeGroup(aParams, "p.xml"),
            "<?xml version=\"1.0\" ?>\n<PARAMETERS_INFO_X_CMD>\n   <A>\n      <s>v</s>\n   </A>\n"
            "</PARAMETERS_INFO_X_CMD>\n");
}

// Pins the exact text for every container kind: scalar, vector, matrix, record and table, each
// with its NumberOf... attributes written as name = "value" and ID attributes counting from 0.
TEST_F(XmlDescription, ContainerLayoutAndValueTexts) {
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  // 0.1 is written with thirty significant digits (0.100000000000000005551115123126); trailing
  // zeros are dropped, so 0.5 and 2 stay short.
  aGroup["A.d"].setDouble(0, 0, 0.1);
  aGroup["A.vd"].makeVector(3);
  aGroup["A.vd"].setDouble(0, 0, 0.5);
  // In a vector of doubles the to-fill placeholder is written by name and NaN as "NaN"; in a
  // record member or a matrix the same placeholder is written as its number.
  aGroup["A.vd"].setDouble(0, 1, CORV_USER_PARAMETER_TO_FILL_DBL);
  aGroup["A.vd"].setDouble(0, 2, kNaN);
  aGroup["B.m"].makeMatrix(2, 1);
  // The integer placeholder in a matrix comes out as -999988887.
  aGroup["B.m"].setInteger(0, 0, CORV_USER_PARAMETER_TO_FILL_INT);
  aGroup["B.m"].setInteger(1, 0, 4);
  aGroup["B.x"].setDouble(0, 0, CORV_USER_PARAMETER_TO_FILL_DBL);
  aGroup["B.y"].setDouble(0, 0, 2);
  aGroup["B.c1"].makeVector(1);
  aGroup["B.c2"].makeVector(1);
  // Quote and ampersand are escaped to &quot; and &amp;; c2 is sized but never set, so its element
  // is written empty.
  aGroup["B.c1"].setString(0, 0, "q\"&");
  EXPECT_EQ(writeGroup(aGroup, "f.xml"),
            "<?xml version=\"1.0\" ?>\n"
            "<ROOT>\n"
            "   <A>\n"
            "      <d>0.100000000000000005551115123126</d>\n"
            "      <vd>\n"
            "         <VectorDouble NumberOfElements = \"3\">\n"
            "            <ValueDouble ID = \"0\">0.5</ValueDouble>\n"
            "            <ValueDouble ID = \"1\">USER_PARAMETER_TO_FILL</ValueDouble>\n"
            "            <ValueDouble ID = \"2\">NaN</ValueDouble>\n"
            "         </VectorDouble>\n"
            "      </vd>\n"
            "   </A>\n"
            "   <B>\n"
            "      <m>\n"
            "         <MatrixInteger NumberOfRows = \"2\" NumberOfColumns = \"1\">\n"
            "            <MatrixRowInteger ID = \"0\">\n"
            "               <ValueInteger ID = \"0\">-999988887</ValueInteger>\n"
            "            </MatrixRowInteger>\n"
            "            <MatrixRowInteger ID = \"1\">\n"
            "               <ValueInteger ID = \"0\">4</ValueInteger>\n"
            "            </MatrixRowInteger>\n"
            "         </MatrixInteger>\n"
            "      </m>\n"
            "      <rec>\n"
            "         <Struct_rec NumberOfFields = \"2\">\n"
            "            <x>-99998888.7000000029802322387695</x>\n"
            "            <y>2</y>\n"
            "         </Struct_rec>\n"
            "      </rec>\n"
            "      <tab>\n"
            "         <VectorOfStructs_tab NumberOfElements = \"1\" NumberOfFields = \"2\">\n"
            "            <VectorOfStructsValues_tab ID = \"0\">\n"
            "               <c1>q&quot;&amp;</c1>\n"
            "               <c2></c2>\n"
            "            </VectorOfStructsValues_tab>\n"
            "         </VectorOfStructs_tab>\n"
            "      </tab>\n"
            "   </B>\n"
            "</ROOT>\n");
}

TEST(XmlDescriptionEscape, EscapeAndUnescape) {
  std::string aOut;
  // All five markup characters map to their entities; a null input yields an empty string rather
  // than leaving the previous contents.
  flocal_escapeXml("a\"b&c'd<e>f", aOut);
  EXPECT_EQ(aOut, "a&quot;b&amp;c&apos;d&lt;e&gt;f");
  flocal_escapeXml(nullptr, aOut);
  EXPECT_EQ(aOut, "");
  struct Case {
    const char* in;
    std::string out;
  };
  // Parser text carries entities as "##name" marks; each case pairs an input with its expected
  // bytes, and the return value must equal the output length. A single "#" is left alone, and text
  // after a mark's name, as in "##ampamp;", is kept.
  const Case kCases[] = {
      {"##quot##apos##amp##lt##gt", "\"'&<>"},
      {"x ##amp y", "x & y"},
      {"####BIGP", "\xA0"},
      {"####BIG0z", "\x80z"},
      {"##ampamp;", "&amp;"},
      {"#plain#", "#plain#"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(flocal_unescapeParserText(c.in, aOut), c.out.size()) << c.in;
    EXPECT_EQ(aOut, c.out) << c.in;
  }
}

TEST_F(XmlDescription, AmpersandAndByteRoundTrip) {
  CSectionDataGroup aOut;
  defineSmallGroup(aOut, "ROOT");
  // The stored text already contains "&amp;", so the writer escapes its ampersand again to
  // "&amp;amp;", and the reader gives back the original string.
  aOut["A.s"].setString(0, 0, "x &amp; y & \"z\"");
  ASSERT_TRUE(aOut.writeXML(path("amp.xml"), true));
  EXPECT_NE(read(path("amp.xml")).find("<s>x &amp;amp; y &amp; &quot;z&quot;</s>"), std::string::npos);
  CSectionDataGroup aIn;
  defineSmallGroup(aIn, "ROOT");
  ASSERT_TRUE(aIn.readXML(path("amp.xml"), true));
  EXPECT_EQ(aIn["A.s"].getString(), "x &amp; y & \"z\"");
  // A byte 0xA3 in a file declared Latin-1 reads back as 0xA3.
  write("byte.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<ROOT><A><s>\xA3 5</s></A></ROOT>\n");
  ASSERT_TRUE(aIn.readXML(path("byte.xml"), true));
  EXPECT_EQ(aIn["A.s"].getString(), "\xA3 5");
}

// Value rules of the reader, in one file: empty text, placeholders by name, lowercase nan, numeric
// prefixes, short vectors and string escapes.
TEST_F(XmlDescription, ReaderValueRules) {
  write("v.xml",
        "<ROOT>\n<A>\n"
        "<i></i>\n<d>USER_OPTIONAL_PARAMETER</d>\n<s></s>\n"
        "<vd><VectorDouble NumberOfElements=\"3\"><ValueDouble>nan</ValueDouble><ValueDouble>2.5e3xyz</ValueDouble>"
        "</VectorDouble></vd>\n"
        "<vs><VectorString NumberOfElements=\"3\"><ValueString>&quot;&quot;</ValueString>"
        "<ValueString>a##ampb</ValueString><ValueString>x&amp;quot;&amp;quot;y</ValueString></VectorString></vs>\n"
        "</A>\n</ROOT>\n");
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  ASSERT_TRUE(aGroup.readXML(path("v.xml"), true));
  // An empty integer element reads as 0.
  EXPECT_EQ(aGroup["A.i"].getInteger(), 0);
  // The optional placeholder name in a double field reads as -99998888.5.
  EXPECT_EQ(aGroup["A.d"].getDouble(), -99998888.5);
  EXPECT_EQ(aGroup["A.s"].getString(), "");
  ASSERT_EQ(aGroup["A.vd"].getNumberOfElements(), 3);
  EXPECT_TRUE(std::isnan(aGroup["A.vd"].getDouble(0)));
  // "2.5e3xyz" reads as 2500: for doubles the reader takes the leading number and ignores the
  // trailing characters.
  EXPECT_EQ(aGroup["A.vd"].getDouble(1), 2500.0);
  EXPECT_TRUE(aGroup["A.vd"].isSetValue(1));
  // NumberOfElements 3 with two values: the vector has three elements, the third unset.
  EXPECT_FALSE(aGroup["A.vd"].isSetValue(2));
  EXPECT_EQ(aGroup["A.vs"].getString(0), "\"\"");  // two quotes, not the empty-text marker
  EXPECT_EQ(aGroup["A.vs"].getString(1), "a&b");     // the reader's mark found in a text
  EXPECT_EQ(aGroup["A.vs"].getString(2), "");        // the marker itself
  // The group remembers the last file it read from.
  EXPECT_EQ(aGroup.getParameterFileName(), path("v.xml"));
}

TEST_F(XmlDescription, StructuralFailuresAndRoot) {
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  // A matrix row missing: the whole read fails.
  write("m.xml",
        "<ROOT><B><m><MatrixInteger NumberOfRows=\"2\" NumberOfColumns=\"1\">"
        "<MatrixRowInteger><ValueInteger>1</ValueInteger></MatrixRowInteger>"
        "</MatrixInteger></m></B></ROOT>\n");
  // A matrix announcing 2 rows with only 1 present fails the whole read, returning false even
  // though raising was asked.
  EXPECT_FALSE(aGroup.readXML(path("m.xml"), true));
  // More structure members announced than the field has.
  write("r.xml", "<ROOT><B><rec><Struct_rec NumberOfFields=\"3\"><x>1</x><y>2</y></Struct_rec></rec></B></ROOT>\n");
  EXPECT_FALSE(aGroup.readXML(path("r.xml"), true));
  // Root other than the group's tag: false even when raising is asked.
  write("o.xml", "<OTHER><A><i>1</i></A></OTHER>\n");
  openTrace(ORV_TRACE_ACTIVE);
  // A wrong root yields false without raising, and at the active trace level a line naming the
  // expected tag is written.
  EXPECT_FALSE(aGroup.readXML(path("o.xml"), true));
  EXPECT_NE(traceText().find("NOT FOUND this->mInitialTag : ROOT\n"), std::string::npos);
  // Missing and unparsable files.
  EXPECT_EQ(raisedBy([&] { aGroup.readXML(path("none.xml"), true); }).code, 40002);
  EXPECT_FALSE(aGroup.readXML(path("none.xml"), false));
  write("bad.xml", "<ROOT><A>\n");
  const auto aRaised = raisedBy([&] { aGroup.readXML(path("bad.xml"), true); });
  EXPECT_EQ(aRaised.code, 40021);
  EXPECT_EQ(aRaised.message, path("bad.xml"));
  EXPECT_FALSE(aGroup.readXML(path("bad.xml"), false));
}

TEST_F(XmlDescription, TableAndRecordRead) {
  write("t.xml",
        "<ROOT><B>\n"
        "<rec><Struct_rec NumberOfFields=\"2\"><x>1.5</x><y>NaN</y></Struct_rec></rec>\n"
        "<tab><VectorOfStructs_tab NumberOfElements=\"9\" NumberOfFields=\"2\">\n"
        "<VectorOfStructsValues_tab ID=\"0\"><c1>a</c1><c2>b</c2></VectorOfStructsValues_tab>\n"
        "<VectorOfStructsValues_tab ID=\"1\"><c1>c</c1><c2>d</c2></VectorOfStructsValues_tab>\n"
        "</VectorOfStructs_tab></tab>\n"
        "</B></ROOT>\n");
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  // NumberOfElements says 9 but only two rows are present; the table is sized to the two found.
  ASSERT_TRUE(aGroup.readXML(path("t.xml"), true));
  EXPECT_EQ(aGroup["B.x"].getDouble(), 1.5);
  // "NaN" in a record member reads as NaN.
  EXPECT_TRUE(std::isnan(aGroup["B.y"].getDouble()));
  // The rows counted in the file win over the announced count.
  ASSERT_EQ(aGroup["B.c1"].getNumberOfElements(), 2);
  EXPECT_EQ(aGroup["B.c1"].getString(1), "c");
  EXPECT_EQ(aGroup["B.c2"].getString(0), "b");
  EXPECT_TRUE(aGroup["B.tab"].isSetValue());
}

TEST_F(XmlDescription, SectionTwiceLaterBlockWins) {
  write("twice.xml",
        "<ROOT>\n<A><i>1</i><d>1.5</d></A>\n<B></B>\n<A><i>2</i></A>\n</ROOT>\n");
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  // Both A blocks are read in order: the second sets i to 2, and d, which only the first block
  // holds, keeps 1.5. The empty B block is accepted.
  ASSERT_TRUE(aGroup.readXML(path("twice.xml"), true));
  EXPECT_EQ(aGroup["A.i"].getInteger(), 2);
  EXPECT_EQ(aGroup["A.d"].getDouble(), 1.5);
}

TEST_F(XmlDescription, AbsurdCountsAreTreatedAsMissing) {
  struct Case {
    const char* text;
    const char* field;
  };
  // Negative, too large, past 64 bits and non-numeric element counts. Each leaves vd unset with no
  // columns, and the read goes on to i in the same section.
  const Case kCases[] = {
      {"<vd><VectorDouble NumberOfElements=\"-3\"><ValueDouble>1</ValueDouble></VectorDouble></vd>", "A.vd"},
      {"<vd><VectorDouble NumberOfElements=\"2000000000\"><ValueDouble>1</ValueDouble></VectorDouble></vd>", "A.vd"},
      {"<vd><VectorDouble NumberOfElements=\"99999999999999999999\"/></vd>", "A.vd"},
      {"<vd><VectorDouble NumberOfElements=\"many\"/></vd>", "A.vd"},
  };
  for (const Case& c : kCases) {
    write("c.xml", std::string("<ROOT><A>") + c.text + "<i>3</i></A></ROOT>\n");
    CSectionDataGroup aGroup;
    defineSmallGroup(aGroup, "ROOT");
    ASSERT_TRUE(aGroup.readXML(path("c.xml"), true)) << c.text;
    EXPECT_FALSE(aGroup[c.field].isSetValue()) << c.text;
    EXPECT_EQ(aGroup[c.field].getColNbr(), 0) << c.text;
    EXPECT_EQ(aGroup["A.i"].getInteger(), 3) << c.text;
  }
  // Negative dimensions, 65536 by 65536 (4294967296 cells) and a zero row count each leave m unset
  // without failing the read.
  const char* kMatrices[] = {
      "<m><MatrixInteger NumberOfRows=\"-1\" NumberOfColumns=\"-1\"/></m>",
      "<m><MatrixInteger NumberOfRows=\"65536\" NumberOfColumns=\"65536\"/></m>",
      "<m><MatrixInteger NumberOfRows=\"0\" NumberOfColumns=\"2\"/></m>",
  };
  for (const char* aText : kMatrices) {
    write("c.xml", std::string("<ROOT><B>") + aText + "</B></ROOT>\n");
    CSectionDataGroup aGroup;
    defineSmallGroup(aGroup, "ROOT");
    ASSERT_TRUE(aGroup.readXML(path("c.xml"), true)) << aText;
    EXPECT_FALSE(aGroup["B.m"].isSetValue()) << aText;
  }
  // Negative NumberOfFields on the record and negative NumberOfElements on the table leave both
  // unset, and the read still succeeds.
  write("c.xml", "<ROOT><B><rec><Struct_rec NumberOfFields=\"-2\"><x>1</x><y>2</y></Struct_rec></rec>"
                 "<tab><VectorOfStructs_tab NumberOfElements=\"-5\" NumberOfFields=\"2\"/></tab></B></ROOT>\n");
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  ASSERT_TRUE(aGroup.readXML(path("c.xml"), true));
  EXPECT_FALSE(aGroup["B.rec"].isSetValue());
  EXPECT_FALSE(aGroup["B.tab"].isSetValue());
}

// vd's element is empty, so the reader must not search forward and take the next VectorDouble,
// which sits inside an undefined field "other". vs still reads its own container and i reads
// normally.
TEST_F(XmlDescription, MissingContainerDoesNotTakeTheNextFieldsContainer) {
  // vd has no container of its own; the vector container that follows
  // belongs to vs (String) and to a later vector of doubles in another field.
  write("n.xml",
        "<ROOT><A>\n"
        "<vd></vd>\n"
        "<i>4</i>\n"
        "<vs><VectorString NumberOfElements=\"1\"><ValueString>t</ValueString></VectorString></vs>\n"
        "<other><VectorDouble NumberOfElements=\"1\"><ValueDouble>9</ValueDouble></VectorDouble></other>\n"
        "</A></ROOT>\n");
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  ASSERT_TRUE(aGroup.readXML(path("n.xml"), true));
  EXPECT_FALSE(aGroup["A.vd"].isSetValue());
  EXPECT_EQ(aGroup["A.vs"].getString(0), "t");
  EXPECT_EQ(aGroup["A.i"].getInteger(), 4);
}

TEST_F(XmlDescription, UnsetSectionsAndIncompleteRecordsAreNotWritten) {
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  // A record is written only when all its members are set: with y unset, neither rec nor its
  // Struct_rec container appears.
  aGroup["B.x"].setDouble(0, 0, 1.0);  // y unset: the record is not written
  aGroup["B.m"].makeMatrix(1, 1);
  aGroup["B.m"].setInteger(0, 0, 3);
  const std::string aText = writeGroup(aGroup, "u.xml");
  // No field of A is set, so the A section is left out entirely.
  EXPECT_EQ(aText.find("<A>"), std::string::npos);
  EXPECT_EQ(aText.find("rec"), std::string::npos);
  EXPECT_NE(aText.find("<ValueInteger ID = \"0\">3</ValueInteger>"), std::string::npos);
}

TEST_F(XmlDescription, MergeReplacesInPlaceInsertsBeforeTheRootEndAndKeepsTheRest) {
  write("merge.xml",
        "<?xml version=\"1.0\" ?>\n"
        "<ROOT>\n"
        "   <A>\n"
        "      <i>1</i>\n"
        "   </A>\n"
        "   <!-- kept -->\n"
        "   <Z>\n"
        "      <zz>keep me</zz>\n"
        "   </Z>\n"
        "</ROOT>\n");
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  aGroup["A.i"].setInteger(0, 0, 5);
  aGroup["B.m"].makeMatrix(1, 1);
  aGroup["B.m"].setInteger(0, 0, 7);
  // Overwrite false merges into the existing file. The A block is replaced where it stands, the
  // comment and the unknown Z section are kept as they are, and B, absent from the file, is
  // inserted just before </ROOT>.
  ASSERT_TRUE(aGroup.writeXML(path("merge.xml"), false));
  EXPECT_EQ(read(path("merge.xml")),
            "<?xml version=\"1.0\" ?>\n"
            "<ROOT>\n"
            "   <A>\n"
            "      <i>5</i>\n"
            "   </A>\n"
            "   <!-- kept -->\n"
            "   <Z>\n"
            "      <zz>keep me</zz>\n"
            "   </Z>\n"
            "   <B>\n"
            "      <m>\n"
            "         <MatrixInteger NumberOfRows = \"1\" NumberOfColumns = \"1\">\n"
            "            <MatrixRowInteger ID = \"0\">\n"
            "               <ValueInteger ID = \"0\">7</ValueInteger>\n"
            "            </MatrixRowInteger>\n"
            "         </MatrixInteger>\n"
            "      </m>\n"
            "   </B>\n"
            "</ROOT>\n");
  // A section with no set field leaves the file's own block alone.
  CSectionDataGroup aOnlyB;
  // A is unset in this group, so the file's A block (i = 5 from the previous merge) is left alone,
  // while B is replaced and the earlier 7 disappears.
  defineSmallGroup(aOnlyB, "ROOT");
  aOnlyB["B.m"].makeMatrix(1, 1);
  aOnlyB["B.m"].setInteger(0, 0, 8);
  ASSERT_TRUE(aOnlyB.writeXML(path("merge.xml"), false));
  const std::string aText = read(path("merge.xml"));
  EXPECT_NE(aText.find("<i>5</i>"), std::string::npos);
  EXPECT_NE(aText.find(">8</ValueInteger>"), std::string::npos);
  EXPECT_EQ(aText.find(">7</ValueInteger>"), std::string::npos);
}

TEST_F(XmlDescription, MergeKeepsVeryLongLines) {
  // A line of about 1.2 million characters must pass through the merge unchanged; A is new to this
  // file, so it goes before the root end.
  const std::string aLong = "   <!--" + std::string(1200000, 'c') + "-->";
  write("long.xml", "<ROOT>\n" + aLong + "\n   <Z>z</Z>\n</ROOT>\n");
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  aGroup["A.i"].setInteger(0, 0, 2);
  ASSERT_TRUE(aGroup.writeXML(path("long.xml"), false));
  EXPECT_EQ(read(path("long.xml")),
            "<ROOT>\n" + aLong + "\n   <Z>z</Z>\n   <A>\n      <i>2</i>\n   </A>\n</ROOT>\n");
}

TEST_F(XmlDescription, VectorLongerThanItsValues) {
  write("short.xml", "<ROOT><A><vd><VectorDouble NumberOfElements=\"100\"><ValueDouble>1</ValueDouble>"
                     "<ValueDouble>2</ValueDouble></VectorDouble></vd></A></ROOT>\n");
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  // The announced 100 elements win over the two values present: the vector has 100 elements, and
  // only the first two are set.
  ASSERT_TRUE(aGroup.readXML(path("short.xml"), true));
  ASSERT_EQ(aGroup["A.vd"].getNumberOfElements(), 100);
  EXPECT_EQ(aGroup["A.vd"].getDouble(1), 2.0);
  EXPECT_TRUE(aGroup["A.vd"].isSetValue(1));
  EXPECT_FALSE(aGroup["A.vd"].isSetValue(2));
}

TEST_F(XmlDescription, MergeIntoAnUnterminatedBlockFailsAndKeepsTheFile) {
  const std::string aOriginal = "<ROOT>\n   <A>\n      <i>1</i>\n   <Z>keep</Z>\n</ROOT>\n";
  write("broken.xml", aOriginal);
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  aGroup["A.i"].setInteger(0, 0, 2);
  // The file's A block never closes, so there is no block end to replace up to; the merge returns
  // false and the file keeps its original bytes.
  EXPECT_FALSE(aGroup.writeXML(path("broken.xml"), false));
  EXPECT_EQ(read(path("broken.xml")), aOriginal);
}

TEST_F(XmlDescription, FailedWritesAreReported) {
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  aGroup["A.i"].setInteger(0, 0, 1);
  openTrace(ORV_TRACE_ACTIVE);
  // A path through a missing directory makes the write fail, and the trace records the file name.
  EXPECT_FALSE(aGroup.writeXML(path("no/such/dir/x.xml"), true));
  EXPECT_NE(traceText().find("theFileName : " + path("no/such/dir/x.xml") + "\n"), std::string::npos);
  // A full device: the section writer reports the failed stream.
  std::ofstream aFull;
  // pubsetbuf(nullptr, 0) before open asks for an unbuffered stream, so the ENOSPC from /dev/full
  // shows during writeXML instead of at close.
  aFull.rdbuf()->pubsetbuf(nullptr, 0);
  aFull.open("/dev/full");
  ASSERT_TRUE(aFull.is_open());
  EXPECT_FALSE(aGroup.getSection(0)->writeXML(aFull, nullptr));
  // A closed stream.
  std::ofstream aClosed;
  // A stream never opened: a single field's writeXML also reports the failure.
  EXPECT_FALSE(aGroup["A.i"].writeXML(aClosed));
  // A rewrite that cannot replace its target (a folder of that name) keeps it.
  std::filesystem::create_directories(path("target.xml"));
  EXPECT_FALSE(aGroup.writeXML(path("target.xml"), true));
  EXPECT_TRUE(std::filesystem::is_directory(path("target.xml")));
  EXPECT_FALSE(std::filesystem::exists(path("target.xml") + "." + std::to_string(::getpid()) + ".tmp"));
}

// A rewrite replaces its target through a private file beside it: symbolic
// links at either name are replaced as links, and the files they point to
// keep their modes and bytes.
TEST_F(XmlDescription, RewriteReplacesLinksAtItsNamesAsLinks) {
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  aGroup["A.i"].setInteger(0, 0, 7);
  const std::string aExpected = writeGroup(aGroup, "expected.xml");
  const std::string aTarget = path("d.xml");
  // The same private name the writer uses beside its target: the target name plus the process id
  // and ".tmp".
  const std::string aPrivate = aTarget + "." + std::to_string(::getpid()) + ".tmp";
  struct Outside {
    std::string link, file;
    unsigned mode;
  };
  // One symbolic link sits at the target name and one at the private name, each pointing at a file
  // outside, with modes 0444 and 04555 (the set-user-ID bit included).
  const Outside kOutside[] = {{aTarget, path("outside_target"), 0444}, {aPrivate, path("outside_private"), 04555}};
  std::vector<testsupport::Standing> aBefore;
  for (const Outside& o : kOutside) {
    testsupport::writeFile(o.file, "not the run's\n");
    ASSERT_EQ(::chmod(o.file.c_str(), o.mode), 0);
    ASSERT_EQ(::symlink(o.file.c_str(), o.link.c_str()), 0);
    // A snapshot of each outside file before the write; after it the snapshots must match, so
    // neither link was followed.
    aBefore.push_back(testsupport::standingAt(o.file));
  }
  ASSERT_TRUE(aGroup.writeXML(aTarget, true));
  const testsupport::Standing aMade = testsupport::standingAt(aTarget);
  // The target name now holds a regular file, not a link, with exactly the bytes a plain write
  // produces.
  EXPECT_TRUE(aMade.exists && !aMade.link) << testsupport::describe(aMade);
  EXPECT_EQ(aMade.bytes, aExpected);
  EXPECT_FALSE(testsupport::standingAt(aPrivate).exists);
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(testsupport::standingAt(kOutside[i].file), aBefore[i]);
}

TEST_F(XmlDescription, NrOfChannelsDefaultsToOne) {
  CSectionDataGroup aGroup;
  aGroup.setInitialTag("HEADER_INFO");
  addSection(aGroup, "RasterInfo",
             {def("NrOfChannels", EFK_SCALAR, EFDT_INTEGER), def("Lines", EFK_SCALAR, EFDT_INTEGER)});
  write("r.sml", "<HEADER_INFO><RasterInfo><Lines>4</Lines></RasterInfo></HEADER_INFO>\n");
  ASSERT_TRUE(aGroup.readXML(path("r.sml"), true));
  // With NrOfChannels absent from the file, the reader sets it to 1.
  EXPECT_EQ(aGroup["RasterInfo.NrOfChannels"].getInteger(), 1);
  write("r.sml", "<HEADER_INFO><RasterInfo><NrOfChannels>3</NrOfChannels></RasterInfo></HEADER_INFO>\n");
  ASSERT_TRUE(aGroup.readXML(path("r.sml"), true));
  EXPECT_EQ(aGroup["RasterInfo.NrOfChannels"].getInteger(), 3);
  // Lines held 4 after the first read but is unset after the second: each read starts again from
  // unset fields, so values from an earlier file do not carry over.
  EXPECT_FALSE(aGroup["RasterInfo.Lines"].isSetValue());
}

TEST_F(XmlDescription, OlderSectionLayout) {
  CSectionData aSection;
  // Older layout: each section is wrapped in a SECTION element with a NAME attribute. The value is
  // taken from the block whose inner element is Orbit, even though its NAME reads "Orbit_v2".
  aSection.initFromDefinitions("Orbit", {def("n", EFK_SCALAR, EFDT_INTEGER)});
  write("old.xml",
        "<HEADER_INFO NumberOfElements=\"2\">\n"
        "<SECTION NAME=\"Other\"><Other><n>1</n></Other></SECTION>\n"
        "<SECTION NAME=\"Orbit_v2\"><Orbit><n>6</n></Orbit></SECTION>\n"
        "</HEADER_INFO>\n");
  ASSERT_TRUE(aSection.readXML(path("old.xml"), nullptr));
  EXPECT_EQ(aSection["n"].getInteger(), 6);
  // A SECTION without the inner section element, or one without a NAME, makes the section read
  // return false.
  write("old2.xml", "<HEADER_INFO><SECTION NAME=\"Orbit\"/></HEADER_INFO>\n");
  EXPECT_FALSE(aSection.readXML(path("old2.xml"), nullptr));
  write("old3.xml", "<HEADER_INFO NumberOfElements=\"1\"><SECTION><Orbit/></SECTION></HEADER_INFO>\n");
  EXPECT_FALSE(aSection.readXML(path("old3.xml"), nullptr));
}

TEST_F(XmlDescription, OlderLayoutCountOnlyBoundsTheSectionWalk) {
  // The root's NumberOfElements limits how many "SECTION" elements are
  // visited; it is read as a decimal prefix, so a negative or non-numeric
  // count visits none and a huge one visits all there are.
  struct Case {
    const char* count;
    bool read;  // the section's value was read
  };
  // Counts are read as a decimal prefix, so -1, "many" and 0 visit no SECTION element (the read
  // still succeeds with n unset), while 1 and a count past 32 bits both reach the single section.
  const Case kCases[] = {{"-1", false}, {"many", false}, {"0", false}, {"1", true}, {"99999999999", true}};
  for (const Case& c : kCases) {
    CSectionData aSection;
    aSection.initFromDefinitions("Orbit", {def("n", EFK_SCALAR, EFDT_INTEGER)});
    write("count.xml", std::string("<HEADER_INFO NumberOfElements=\"") + c.count +
                           "\">\n<SECTION NAME=\"Orbit\"><Orbit><n>6</n></Orbit></SECTION>\n</HEADER_INFO>\n");
    EXPECT_TRUE(aSection.readXML(path("count.xml"), nullptr)) << c.count;
    EXPECT_EQ(aSection["n"].isSetValue(), c.read) << c.count;
  }
}

TEST_F(XmlDescription, MergeWithoutASetSectionLeavesTheFileUntouched) {
  // Carriage returns, text after the root and a last line without a line
  // break all stay: nothing is rewritten.
  const std::string aOriginal = "<?xml version=\"1.0\" ?>\r\n<ROOT>\r\n   <A>\r\n      <i>1</i>\r\n   </A>\r\n</ROOT>\r\n"
                                "<!-- after -->";
  write("keep.xml", aOriginal);
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  // With no set section there is nothing to merge; the call succeeds and the file keeps its CR-LF
  // line ends, the comment after the root and the missing final line break.
  EXPECT_TRUE(aGroup.writeXML(path("keep.xml"), false));
  EXPECT_EQ(read(path("keep.xml")), aOriginal);
}

TEST_F(XmlDescription, EmptyElementsAndPlaceholdersInMatrices) {
  // A double element without text reads as 0.
  write("e.xml", "<ROOT><A><d></d><i/></A></ROOT>\n");
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  ASSERT_TRUE(aGroup.readXML(path("e.xml"), true));
  EXPECT_TRUE(aGroup["A.d"].isSetValue());
  EXPECT_EQ(aGroup["A.d"].getDouble(), 0.0);
  EXPECT_EQ(aGroup["A.i"].getInteger(), 0);
  // In a matrix the placeholder values are written as numbers, NaN by name.
  CSectionDataGroup aOut;
  aOut.setInitialTag("ROOT");
  addSection(aOut, "M", {def("g", EFK_MATRIX, EFDT_DOUBLE)});
  aOut["M.g"].makeMatrix(1, 3);
  aOut["M.g"].setDouble(0, 0, CORV_USER_PARAMETER_TO_FILL_DBL);
  aOut["M.g"].setDouble(0, 1, kNaN);
  aOut["M.g"].setDouble(0, 2, 0.5);
  // In a matrix the to-fill placeholder is written as its number, NaN by name, and 0.5 plainly.
  const std::string aText = writeGroup(aOut, "g.xml");
  EXPECT_NE(aText.find("<ValueDouble ID = \"0\">-99998888.7000000029802322387695</ValueDouble>"), std::string::npos);
  EXPECT_NE(aText.find("<ValueDouble ID = \"1\">NaN</ValueDouble>"), std::string::npos);
  EXPECT_NE(aText.find("<ValueDouble ID = \"2\">0.5</ValueDouble>"), std::string::npos);
}

TEST_F(XmlDescription, ReaderTraceLinesAtLevelTwenty) {
  write("tr.xml",
        "<ROOT><B>\n"
        "<rec><Struct_rec NumberOfFields=\"2\"><x>1</x><y>2</y></Struct_rec></rec>\n"
        "<tab><VectorOfStructs_tab NumberOfElements=\"1\" NumberOfFields=\"2\">\n"
        "<VectorOfStructsValues_tab ID=\"0\"><c1>a</c1><c2>b</c2></VectorOfStructsValues_tab>\n"
        "</VectorOfStructs_tab></tab>\n"
        "</B></ROOT>\n");
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  // At ORV_TRACE_DEBUG the reader traces the parser call, each record or table field it handles,
  // its search for containers, and the row and column count of the table. The expected text pins
  // these lines in order.
  openTrace(ORV_TRACE_DEBUG);
  ASSERT_TRUE(aGroup.readXML(path("tr.xml"), true));
  EXPECT_EQ(traceText(),
            "VVT]before forv_xml_parser : " + path("tr.xml") + "\n"
            "VVT]after forv_xml_parser : " + path("tr.xml") + "\n"
            "VVT]Section[0] = B\n"
            "VVT]\tField[1][rec]VVT]   ;   Type[3] = MultipleVVT]   ;  Sub Type[0] = Scalar"
            "VVT]   ;   Data Type[3] = EFDTVVT]\n"
            "VVT]MULTIPLE Search : Struct_rec\n"
            "VVT]\tField[4][tab]VVT]   ;   Type[3] = MultipleVVT]   ;  Sub Type[1] = Vector"
            "VVT]   ;   Data Type[3] = EFDTVVT]\n"
            "VVT]MULTIPLE Found : VectorOfStructs_tab\n"
            "VVT]get_mult_row_col(tab)\n"
            "VVT]aCompTagName0:VectorOfStructsValues_tab\n"
            "VVT]aCompTagName11:c1\n"
            "VVT]aCompTagName12:c1\n"
            "VVT]aCompTagName11:c2\n"
            "VVT]aCompTagName12:c2\n"
            "VVT]aActRow:1\n"
            "VVT]aActCol:2\n"
            "VVT]MULTIPLE Found Rows : 1\n"
            "VVT]MULTIPLE Found Fields : 2\n"
            "VVT]MULTIPLE Search : VectorOfStructsValues_tab\n"
            "VVT]MULTIPLE Found : VectorOfStructsValues_tab\n");
  // Below level 20 the reader writes none of them.
  openTrace(ORV_TRACE_DEBUG - 1);
  // One level lower, the same read traces nothing.
  ASSERT_TRUE(aGroup.readXML(path("tr.xml"), true));
  EXPECT_EQ(traceText(), "");
}

// Containers whose content falls short of what they announce: a record
// member or a table or matrix value missing ends the whole read; a table
// with no row of its own is left unset after its announced size is traced,
// and the read goes on.
TEST_F(XmlDescription, ContainersShortOfTheirContent) {
  struct Case {
    const char* name;
    const char* block;
    bool read;
  };
  const Case kCases[] = {
      {"record member missing", "<rec><Struct_rec NumberOfFields=\"2\"><x>1</x></Struct_rec></rec>", false},
      {"matrix value missing",
       "<m><MatrixInteger NumberOfRows=\"1\" NumberOfColumns=\"2\">"
       "<MatrixRowInteger><ValueInteger>1</ValueInteger></MatrixRowInteger></MatrixInteger></m>",
       false},
      {"table member missing in a later row",
       "<tab><VectorOfStructs_tab NumberOfElements=\"2\" NumberOfFields=\"2\">"
       "<VectorOfStructsValues_tab><c1>a</c1><c2>b</c2></VectorOfStructsValues_tab>"
       "<VectorOfStructsValues_tab><c1>c</c1></VectorOfStructsValues_tab></VectorOfStructs_tab></tab>",
       false},
      {"table without rows",
       "<tab><VectorOfStructs_tab NumberOfElements=\"1\" NumberOfFields=\"2\"></VectorOfStructs_tab></tab>",
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A follows B in each file, so a read that survives B's block must still reach A.i.
    write("short.xml", std::string("<ROOT><B>") + c.block + "</B><A><i>5</i></A></ROOT>\n");
    CSectionDataGroup aGroup;
    defineSmallGroup(aGroup, "ROOT");
    EXPECT_EQ(aGroup.readXML(path("short.xml"), true), c.read);
    if (c.read) {
      EXPECT_FALSE(aGroup["B.tab"].isSetValue());
      EXPECT_EQ(aGroup["A.i"].getInteger(), 5);
    }
  }
  // The table without rows at trace level 20: no rows counted, the size
  // announced by the container, no row found.
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  openTrace(ORV_TRACE_DEBUG);
  ASSERT_TRUE(aGroup.readXML(path("short.xml"), true));
  // (Section B is read after A: its lines end the trace, and no row is found.)
  const std::string aTrace = traceText();
  const std::string aTail =
      "VVT]MULTIPLE Found : VectorOfStructs_tab\n"
      "VVT]get_mult_row_col(tab)\n"
      "VVT]aCompTagName0:VectorOfStructsValues_tab\n"
      "VVT]Not Found :VectorOfStructsValues_tab\n"
      "VVT]aActRow:0\n"
      "VVT]aActCol:0\n"
      "VVT]MULTIPLE Found Elements : 1\n"
      "VVT]MULTIPLE Found Fields : 2\n"
      "VVT]MULTIPLE Search : VectorOfStructsValues_tab\n";
  // The size check comes first so substr never gets a start past the end and throws.
  ASSERT_GE(aTrace.size(), aTail.size());
  EXPECT_EQ(aTrace.substr(aTrace.size() - aTail.size()), aTail);
}

TEST_F(XmlDescription, EmptySectionTraceLineAtLevelFifteen) {
  CSectionDataGroup aGroup;
  defineSmallGroup(aGroup, "ROOT");
  std::ostringstream aOut;
  openTrace(ORV_TRACE_VERBOSE);
  // A section with no set field writes nothing and returns true. At ORV_TRACE_VERBOSE it traces
  // its own name, or the name passed in place of it, followed by IS_EMPTY.
  EXPECT_TRUE(aGroup.getSection(0)->writeXML(aOut, nullptr));
  EXPECT_TRUE(aGroup.getSection(0)->writeXML(aOut, "Other"));
  EXPECT_EQ(aOut.str(), "");
  EXPECT_EQ(traceText(), "VT]AIS_EMPTY\nVT]OtherIS_EMPTY\n");
  openTrace(ORV_TRACE_VERBOSE - 1);
  EXPECT_TRUE(aGroup.getSection(0)->writeXML(aOut, nullptr));
  EXPECT_EQ(traceText(), "");
}

// Numbers beyond the range of their field are stored clamped (integers) or
// as infinities (doubles), and at trace level 10 one warning line names the
// field and the text read; below level 10 nothing is written.
// The byte positions and sizes of a raster header are read whole, from a
// description and from a text header alike, and written back as read; a
// text that is no whole number within 64 bits is refused with 130002 naming
// the field, never cut to its leading digits. The placeholders of unfilled
// parameters are read as they are in every other integer field, and written
// back by name.
TEST_F(XmlDescription, LayoutFieldsAreReadWholeOrRefused) {
  struct Case {
    const char* text;
    bool read;
    int64_t value;
    const char* written = nullptr;  // the text written back; null: the value in decimal
  };
  const Case kCases[] = {
      {"USER_PARAMETER_TO_FILL", true, -999988887, "USER_PARAMETER_TO_FILL"},
      {"USER_OPTIONAL_PARAMETER", true, -999988885, "USER_OPTIONAL_PARAMETER"},
      {"2147483648", true, int64_t{1} << 31},
      {"4294967296", true, int64_t{1} << 32},
      {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {" 42\t", true, 42},
      {"+7", true, 7},
      {"-1", true, -1},
      {"1e2", false, 0},
      {"0x64", false, 0},
      {"12abc", false, 0},
      {"99999999999999999999", false, 0},
      {"-9223372036854775809", false, 0},
      {"abc", false, 0},
      {"", false, 0},
  };
  // A counter gives each case its own base name, so no read can pick up a file from an earlier
  // case.
  int aFile = 0;
  for (const char* aField : {"HeaderOffset", "RowPrefix", "RowSuffix"}) {
    for (const Case& c : kCases) {
      for (const bool aTextHeader : {false, true}) {
        SCOPED_TRACE(std::string(aField) + " [" + c.text + (aTextHeader ? "] _hdr" : "] .sml"));
        const std::string aBase = path("h" + std::to_string(aFile++));
        if (aTextHeader) {
          // The same field as a text-header line under [RasterInfo] in "<base>_hdr", or as an
          // element in "<base>.sml"; each base name has exactly one of the two files.
          testsupport::writeFile(aBase + "_hdr", std::string("[RasterInfo]\n") + aField + " = " + c.text + "\n");
        } else {
          testsupport::writeFile(aBase + ".sml", std::string("<HEADER_INFO>\n<RasterInfo>\n<") + aField + ">" + c.text +
                                                     "</" + aField + ">\n</RasterInfo>\n</HEADER_INFO>\n");
        }
        // The group is built from the section name alone; read() is given the base name without an
        // extension.
        CSectionDataGroup aGroup({"RasterInfo"});
        const testsupport::Raised aRaised = raisedBy([&] { aGroup.read(aBase, true); });
        if (!c.read) {
          // A refused text raises 130002 with the field name as message, whether the number has an
          // exponent, a hex prefix, trailing letters, too many digits or no digits at all.
          EXPECT_EQ(aRaised.code, 130002);
          EXPECT_EQ(aRaised.message, aField);
          continue;
        }
        ASSERT_EQ(aRaised.code, 0);
        EXPECT_EQ(aGroup[std::string("RasterInfo.") + aField].getInteger64(), c.value);
        const std::string aWritten = writeGroup(aGroup, "back.sml");
        // Placeholders are written back by name, and every other value in plain decimal, such as
        // 4294967296 for a value past 32 bits.
        const std::string aBack = c.written != nullptr ? c.written : std::to_string(c.value);
        EXPECT_NE(aWritten.find("<" + std::string(aField) + ">" + aBack + "</"), std::string::npos) << aWritten;
      }
    }
  }
}

TEST_F(XmlDescription, OutOfRangeNumbersAreWarnedAbout) {
  write("range.xml",
        "<ROOT>\n<A>\n<i>2147483648</i>\n<d>1e999</d>\n"
        "<vd><VectorDouble NumberOfElements=\"2\"><ValueDouble>-1e999</ValueDouble><ValueDouble>1.5</ValueDouble>"
        "</VectorDouble></vd>\n</A>\n</ROOT>\n");
  // The same file is read at trace levels 9 and 10. The stored values are the same at both levels;
  // only level 10 adds the warning lines.
  for (const int aLevel : {9, 10}) {
    SCOPED_TRACE(aLevel);
    openTrace(aLevel);
    CSectionDataGroup aGroup;
    defineSmallGroup(aGroup, "ROOT");
    ASSERT_TRUE(aGroup.readXML(path("range.xml"), true));
    // 2147483648 is one past the int range, so it is stored clamped to 2147483647; 1e999 overflows
    // a double and becomes infinity, with its sign kept for -1e999.
    EXPECT_EQ(aGroup["A.i"].getInteger(), 2147483647);
    EXPECT_EQ(aGroup["A.d"].getDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(aGroup["A.vd"].getDouble(0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(aGroup["A.vd"].getDouble(1), 1.5);
    const std::string aText = traceText();
    // The trace stream is closed so the next level starts with an empty trace.
    fdfGetTraceStream().close();
    const char* const kLines[] = {
        "WARNING : value out of range for i : [2147483648] stored as 2147483647\n",
        "WARNING : value out of range for d : [1e999] stored as inf\n",
        "WARNING : value out of range for vd : [-1e999] stored as -inf\n",
    };
    for (const char* aLine : kLines) EXPECT_EQ(aText.find(aLine) != std::string::npos, aLevel >= 10) << aLine;
    // A value in range, such as 1.5, gets no warning at either level.
    EXPECT_EQ(aText.find("[1.5]"), std::string::npos);
    // The trace is switched off at the end of each pass so the next test starts with no trace
    // active.
    fdfSetTraceLevel(ORV_TRACE_OFF);
  }
}
