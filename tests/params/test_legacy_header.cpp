// Legacy text headers: block selection, the value syntax of every kind and
// data type, MATRIX and table rows, records, and the read of a raster whose
// only description is a "_hdr" text header.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "params/orv_description_section.h"
#include "params/orv_init_from_xml_schema.h"
#include "params/orv_xml_parser.h"
#include "params/orv_parameter_load.h"
#include "test_xml_support.h"
#include "raster/orv_raster_header_sections.h"
#include "runtime/orv_log.h"

using testsupport::raisedBy;
using xmltest::addSection;
using xmltest::def;
using xmltest::XmlTest;

namespace {

// Each test builds its section through define, which must come before readText or field because
// both dereference mSection. The section is read from a "_hdr" text file written to the working
// folder, so every case sees exactly the text it spells out.
class LegacyHeader : public XmlTest {
 protected:
  // A fresh section named theName with theDefinitions.
  CSectionData& define(const std::string& theName, const std::vector<SFieldDefinition>& theDefinitions) {
    // Replacing the pointer drops the previous section, so no value from an earlier case survives,
    // and any reference field() returned before becomes invalid.
    mSection = std::make_unique<CSectionData>();
    mSection->initFromDefinitions(theName, theDefinitions);
    return *mSection;
  }
  // Writes theText as "h_hdr" and reads the section from it.
  bool readText(const std::string& theText, const char* theSectionName = nullptr) {
    write("h_hdr", theText);
    // A null theSectionName reads the block named like the section itself (see
    // NamedBlockAndOwnName). The last argument true reads this text file even when a ".sml" sits
    // beside it; with false the ".sml" wins (see SmlBesideTheName...).
    return mSection->read(path("h_hdr"), theSectionName, true);
  }
  // Looks the field up by name in the current section; a new define invalidates the reference.
  CFieldOfSection& field(const char* theName) { return (*mSection)[theName]; }

  // Owned here and null until the first define.
  std::unique_ptr<CSectionData> mSection;
};

// Expected value for the cases that must give NaN; these are checked with std::isnan because NaN
// never compares equal.
const double kNaN = std::nan("");

}  // namespace

// ---------------------------------------------------------------------------
// Block selection

TEST_F(LegacyHeader, BlockSelection) {
  struct Case {
    const char* name;
    const char* text;
    int value;  // value of S.a; -1: left unset
  };
  // The header may start in column 1 or 2, after one blank or one tab, but not in column 3. Blanks
  // inside the brackets and text after ']' are ignored. The name must match exactly, including
  // letter case and length. Lines before the header belong to no block. A second [S] after a [T]
  // block is read again and wins (14), but an [S] directly after the first block leaves 15. CR LF
  // line ends read like LF. A missing block or an empty file still returns true and leaves the
  // field unset.
  const Case kCases[] = {
      {"header in column 1", "[S]\na = 1\n", 1},
      {"header in column 2", " [S]\na = 2\n", 2},
      {"tab before the header", "\t[S]\na = 2\n", 2},
      {"blanks inside the brackets", "[  S ]\na = 3\n", 3},
      {"text after the header", "[S] the section\na = 4\n", 4},
      {"other letter case", "[s]\na = 5\n", -1},
      {"header in column 3", "  [S]\na = 6\n", -1},
      {"longer name", "[SX]\na = 7\n", -1},
      {"lines before the header", "a = 8\n[S]\n", -1},
      {"block between others", "[T]\na = 9\n[S]\na = 10\n[U]\na = 11\n", 10},
      {"block again after another block", "[S]\na = 12\n[T]\na = 13\n[S]\na = 14\n", 14},
      {"namesake block directly after", "[S]\na = 15\n[S]\na = 16\n", 15},
      {"CR LF line ends", "[S]\r\na = 17\r\n", 17},
      {"no block", "[T]\na = 18\n", -1},
      {"empty file", "", -1},
  };
  // define runs for each case so that "left unset" really means the read set nothing, not a
  // leftover from the case before.
  for (const Case& c : kCases) {
    define("S", {def("a", EFK_SCALAR, EFDT_INTEGER)});
    // The read must return true even in the no-block and empty-file cases; only the field value
    // tells them apart.
    ASSERT_TRUE(readText(c.text)) << c.name;
    if (c.value < 0) {
      EXPECT_FALSE(field("a").isSetValue()) << c.name;
    } else {
      EXPECT_EQ(field("a").getInteger(), c.value) << c.name;
    }
  }
}

TEST_F(LegacyHeader, NamedBlockAndOwnName) {
  const std::string kText = "[S]\na = 1\n[Other]\na = 2\n";
  define("S", {def("a", EFK_SCALAR, EFDT_INTEGER)});
  // The given name selects the [Other] block although the section is named S.
  ASSERT_TRUE(readText(kText, "Other"));
  EXPECT_EQ(field("a").getInteger(), 2);
  // A fresh section, so the value 1 below can only come from the [S] block picked by the null
  // name.
  define("S", {def("a", EFK_SCALAR, EFDT_INTEGER)});
  ASSERT_TRUE(readText(kText, nullptr));
  EXPECT_EQ(field("a").getInteger(), 1);
}

TEST_F(LegacyHeader, MissingFileIsFalse) {
  define("S", {def("a", EFK_SCALAR, EFDT_INTEGER)});
  openTrace(ORV_TRACE_ACTIVE);
  // A file that does not exist makes read return false and, at ORV_TRACE_ACTIVE, writes the path
  // followed by " Not Found".
  EXPECT_FALSE(mSection->read(path("none_hdr"), nullptr, true));
  EXPECT_NE(traceText().find(path("none_hdr") + " Not Found\n"), std::string::npos);
  // Below level 10 nothing is written.
  fdfGetTraceStream().close();
  // Closing the stream and deleting the trace file leaves traceText() holding only what the next
  // read writes.
  std::filesystem::remove(path("Process.trace"));
  openTrace(ORV_TRACE_ACTIVE - 1);
  // Here the level is one below ORV_TRACE_ACTIVE and the last argument is false. The read still
  // fails, but its expected trace is empty.
  EXPECT_FALSE(mSection->read(path("none_hdr"), nullptr, false));
  EXPECT_EQ(traceText(), "");
}

TEST_F(LegacyHeader, SmlBesideTheNameIsReadUnlessTheNameIsTheTextFile) {
  write("r.sml",
        "<HEADER_INFO NumberOfElements=\"1\">\n"
        "<SECTION NAME=\"S\"><S><a>6</a></S></SECTION>\n"
        "</HEADER_INFO>\n");
  write("r_hdr", "[S]\na = 1\n");
  // With the last argument false, every spelling finds the ".sml" description and gives 6 rather
  // than the text header's 1. This covers the text file name, its upper-case suffix, the ".sml"
  // name itself and the bare stem.
  for (const char* aName : {"r_hdr", "r_HDR", "r.sml", "r"}) {
    define("S", {def("a", EFK_SCALAR, EFDT_INTEGER)});
    ASSERT_TRUE(mSection->read(path(aName), nullptr, false)) << aName;
    EXPECT_EQ(field("a").getInteger(), 6) << aName;
  }
  define("S", {def("a", EFK_SCALAR, EFDT_INTEGER)});
  // With true and the text file's own name, the text header is read and gives 1.
  ASSERT_TRUE(mSection->read(path("r_hdr"), nullptr, true));
  EXPECT_EQ(field("a").getInteger(), 1);
}

TEST_F(LegacyHeader, LinesOutsideTheSectionAndUnknownNamesArePassedOver) {
  define("S", {def("a", EFK_SCALAR, EFDT_INTEGER), def("b", EFK_SCALAR, EFDT_DOUBLE),
               def("c", EFK_SCALAR, EFDT_STRING)});
  // Set before the read to show that a field the block never names keeps its value.
  field("c").setString(0, 0, "kept");
  // The read passes over several lines: an unknown name with an unclosed brace, a ';' comment, a
  // line without '=', and a line with nothing before '='. "b=2.5" shows that blanks around '=' are
  // not needed.
  ASSERT_TRUE(readText("[S]\nunknown = {1 2\n; a comment = 3\nno equal sign here\na = 4\n= 5\nb=2.5\n"));
  EXPECT_EQ(field("a").getInteger(), 4);
  EXPECT_DOUBLE_EQ(field("b").getDouble(), 2.5);
  // Fields absent from the block keep their values.
  EXPECT_EQ(field("c").getString(), "kept");
}

TEST_F(LegacyHeader, LaterValuesWin) {
  define("S", {def("a", EFK_SCALAR, EFDT_INTEGER), def("v", EFK_VECTOR, EFDT_INTEGER)});
  // A repeated name replaces the earlier value rather than adding to it, so v shrinks from 3
  // elements to 1.
  ASSERT_TRUE(readText("[S]\na = 1\nv = {1 2 3}\na = 2\nv = {9}\n"));
  EXPECT_EQ(field("a").getInteger(), 2);
  EXPECT_EQ(field("v").getNumberOfElements(), 1);
  EXPECT_EQ(field("v").getInteger(0), 9);
}

TEST_F(LegacyHeader, LinesLongerThanTheOldLimitAreReadWhole) {
  define("S", {def("s", EFK_SCALAR, EFDT_STRING), def("a", EFK_SCALAR, EFDT_INTEGER)});
  // A quoted value of 1,500,000 characters with a blank inside must come back whole, and the
  // following line must still be read as its own field.
  const std::string aLong(1500000, 'x');
  ASSERT_TRUE(readText("[S]\ns = \"" + aLong + " y\"\na = 3\n"));
  EXPECT_EQ(field("s").getString(), aLong + " y");
  EXPECT_EQ(field("a").getInteger(), 3);
}

// ---------------------------------------------------------------------------
// Scalars

TEST_F(LegacyHeader, IntegerScalars) {
  struct Case {
    const char* value;
    int32_t expected;
  };
  // Leading blanks, tabs and a sign are accepted. Digits are read up to the first other character,
  // so "12abc" gives 12, "5}" gives 5 and "abc" gives 0. A placeholder name found anywhere in the
  // text, even between letters, gives its CORV_ constant. "99999999999" is beyond the 32-bit range
  // and gives INT32_MAX.
  const Case kCases[] = {
      {"42", 42},
      {"  -7 trailing", -7},
      {"\t+8", 8},
      {"12abc", 12},
      {"abc", 0},
      {"5}", 5},
      {"USER_PARAMETER_TO_FILL", CORV_USER_PARAMETER_TO_FILL_INT},
      {"xUSER_OPTIONAL_PARAMETERx", CORV_USER_OPTIONAL_PARAMETER_INT},
      {"99999999999", INT32_MAX},
  };
  for (const Case& c : kCases) {
    define("S", {def("a", EFK_SCALAR, EFDT_INTEGER)});
    // No blank after '=' here: the value text may start right after the sign, or after its own
    // leading blanks.
    ASSERT_TRUE(readText(std::string("[S]\na =") + c.value + "\n")) << c.value;
    EXPECT_EQ(field("a").getInteger(), c.expected) << c.value;
  }
}

TEST_F(LegacyHeader, DoubleScalars) {
  struct Case {
    const char* value;
    double expected;
  };
  // Only the leading number is taken: "-1e3xyz" keeps its exponent and gives -1000, "0.125 7"
  // gives 0.125, and "abc" gives 0. "NaN", "nan" and any text holding "nan" give NaN. The two
  // placeholder names give their CORV_ double constants.
  const Case kCases[] = {
      {"2.5", 2.5},
      {"-1e3xyz", -1000.0},
      {"abc", 0.0},
      {"NaN", kNaN},
      {"nan", kNaN},
      {"xnany", kNaN},
      {"USER_PARAMETER_TO_FILL", CORV_USER_PARAMETER_TO_FILL_DBL},
      {"USER_OPTIONAL_PARAMETER", CORV_USER_OPTIONAL_PARAMETER_DBL},
      {"0.125 7", 0.125},
  };
  for (const Case& c : kCases) {
    define("S", {def("d", EFK_SCALAR, EFDT_DOUBLE)});
    ASSERT_TRUE(readText(std::string("[S]\nd = ") + c.value + "\n")) << c.value;
    const double aValue = field("d").getDouble();
    // NaN cases are checked by class because EXPECT_DOUBLE_EQ would fail on NaN even when both
    // sides are NaN.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(aValue)) << c.value;
    } else {
      EXPECT_DOUBLE_EQ(aValue, c.expected) << c.value;
    }
  }
}

TEST_F(LegacyHeader, StringScalars) {
  struct Case {
    const char* value;
    const char* expected;
  };
  // A bare value ends at the first blank, quote or '}', except that a leading '}' is kept with the
  // rest of the line. A quoted value keeps its blanks and drops what follows the closing quote. A
  // quote that never closes runs to the line end. Both "\"\"" and "a&quot;&quot;b" read as the
  // empty string.
  const Case kCases[] = {
      {"hello world", "hello"},
      {"\"hello world\" more", "hello world"},
      {"\"\"", ""},
      {"a&quot;&quot;b", ""},
      {"abc\"def\"", "abc"},
      {"\"unterminated text", "unterminated text"},
      {"}x y", "}x y"},
      {"a}b", "a"},
      {"\t\"x=y\"", "x=y"},
  };
  for (const Case& c : kCases) {
    define("S", {def("s", EFK_SCALAR, EFDT_STRING)});
    ASSERT_TRUE(readText(std::string("[S]\ns = ") + c.value + "\n")) << c.value;
    // Every case, the empty results included, must leave the scalar marked as set.
    ASSERT_TRUE(field("s").isSetValue()) << c.value;
    EXPECT_EQ(field("s").getString(), c.expected) << c.value;
  }
}

TEST_F(LegacyHeader, ScalarWithoutValueOrEqualSignRaises130002) {
  for (EFieldDataType aType : {EFDT_INTEGER, EFDT_DOUBLE, EFDT_STRING}) {
    define("S", {def("a", EFK_SCALAR, aType)});
    // A value of only blanks and a tab raises 130002 with the bare field name as message, whatever
    // the data type.
    const auto aRaised = raisedBy([&] { readText("[S]\na = \t \n"); });
    EXPECT_EQ(aRaised.code, 130002) << aType;
    EXPECT_EQ(aRaised.message, "a") << aType;
  }
  CFieldOfSection aField("a", EFK_SCALAR, EFDT_INTEGER);
  // Called directly on one line without '=', the pool reader raises the same code.
  EXPECT_EQ(raisedBy([&] { aField.readScalarFromPool({"a 5"}, 0); }).code, 130002);
  // The return value is the index after the line it consumed: starting at 1, it reads "a = 5" and
  // returns 2.
  EXPECT_EQ(aField.readScalarFromPool({"x", "a = 5"}, 1), 2);
  EXPECT_EQ(aField.getInteger(), 5);
}

TEST_F(LegacyHeader, UnnamedFieldStoresNothing) {
  // A field built with a null name matches no line, yet still consumes the line and returns 1; it
  // stores nothing.
  CFieldOfSection aField(nullptr, EFK_SCALAR, EFDT_DOUBLE);
  EXPECT_EQ(aField.readScalarFromPool({"x = 1.5"}, 0), 1);
  EXPECT_FALSE(aField.isSetValue());
}

// ---------------------------------------------------------------------------
// Vectors

TEST_F(LegacyHeader, NumericVectors) {
  define("S", {def("i", EFK_VECTOR, EFDT_INTEGER), def("d", EFK_VECTOR, EFDT_DOUBLE),
               def("t", EFK_VECTOR, EFDT_INTEGER), def("e", EFK_VECTOR, EFDT_DOUBLE)});
  // Elements are split by blanks or tabs. The placeholder name is recognised inside a vector, and
  // "4x" gives 4. For numbers, "3" after the '}' of t becomes a third element. "{}" gives zero
  // elements and leaves the field unset.
  ASSERT_TRUE(readText("[S]\n"
                       "i = {1\t2 USER_PARAMETER_TO_FILL 4x}\n"
                       "d = {1.5 NaN nan USER_OPTIONAL_PARAMETER}\n"
                       "t = {1 2} 3\n"
                       "e = {}\n"));
  const std::vector<int32_t> kI = {1, 2, CORV_USER_PARAMETER_TO_FILL_INT, 4};
  ASSERT_EQ(field("i").getNumberOfElements(), 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(field("i").getInteger(k), kI[static_cast<size_t>(k)]) << k;
    // Each element carries its own set flag, placeholder included.
    EXPECT_TRUE(field("i").isSetValue(k)) << k;
  }
  ASSERT_EQ(field("d").getNumberOfElements(), 4);
  EXPECT_DOUBLE_EQ(field("d").getDouble(0), 1.5);
  EXPECT_TRUE(std::isnan(field("d").getDouble(1)));
  EXPECT_TRUE(std::isnan(field("d").getDouble(2)));
  EXPECT_DOUBLE_EQ(field("d").getDouble(3), CORV_USER_OPTIONAL_PARAMETER_DBL);
  // For numbers the text after the '}' counts too.
  ASSERT_EQ(field("t").getNumberOfElements(), 3);
  EXPECT_EQ(field("t").getInteger(2), 3);
  EXPECT_EQ(field("e").getNumberOfElements(), 0);
  EXPECT_FALSE(field("e").isSetValue());
}

TEST_F(LegacyHeader, StringVectors) {
  struct Case {
    const char* value;
    std::vector<const char*> expected;  // nullptr: element left unset
  };
  // Quoted elements keep their blanks, and a '}' inside quotes does not close the vector. "\"\""
  // keeps its place but leaves that element unset, while "&quot;&quot;" gives a set empty string.
  // A quote right after a bare word splits it into two elements. Text after '}' is ignored for
  // strings, so "c" is lost, unlike the numeric t above. An unclosed quote runs to the line end,
  // and "{ }" gives no elements.
  const std::vector<Case> kCases = {
      {"{\"a text with blanks\" bare \"\" fourth}", {"a text with blanks", "bare", nullptr, "fourth"}},
      {"{a b} c", {"a", "b"}},
      {"{a\"b\"}", {"a", "b"}},
      {"{x &quot;&quot; y}", {"x", "", "y"}},
      {"{\"x}y\" z}", {"x}y", "z"}},
      {"{\"open to the end", {"open to the end"}},
      {"{ }", {}},
  };
  for (const Case& c : kCases) {
    define("S", {def("v", EFK_VECTOR, EFDT_STRING)});
    ASSERT_TRUE(readText(std::string("[S]\nv = ") + c.value + "\n")) << c.value;
    ASSERT_EQ(field("v").getNumberOfElements(), static_cast<int>(c.expected.size())) << c.value;
    for (size_t k = 0; k < c.expected.size(); ++k) {
      const int i = static_cast<int>(k);
      if (c.expected[k] == nullptr) {
        EXPECT_FALSE(field("v").isSetValue(i)) << c.value << " " << k;
      } else {
        bool aOk = false;
        // The second argument reports through aOk whether the element held a string; it must be
        // true for every non-null expectation.
        EXPECT_EQ(field("v").getString(i, &aOk), c.expected[k]) << c.value << " " << k;
        EXPECT_TRUE(aOk) << c.value << " " << k;
      }
    }
  }
}

TEST_F(LegacyHeader, VectorWithoutBraceRaises130002) {
  for (EFieldDataType aType : {EFDT_INTEGER, EFDT_STRING}) {
    define("S", {def("v", EFK_VECTOR, aType)});
    // A vector value that does not start with '{' raises 130002 naming the field, for numbers and
    // strings alike.
    const auto aRaised = raisedBy([&] { readText("[S]\nv = 1 2\n"); });
    EXPECT_EQ(aRaised.code, 130002);
    EXPECT_EQ(aRaised.message, "v");
  }
}

TEST_F(LegacyHeader, VectorTakesAtMostHundredThousandValues) {
  std::string aNumbers = "v = {";
  std::string aTexts = "w = {";
  // 100,003 values per vector, three more than are kept.
  for (int k = 0; k < 100003; ++k) {
    aNumbers += std::to_string(k) + " ";
    aTexts += "t" + std::to_string(k) + " ";
  }
  define("S", {def("v", EFK_VECTOR, EFDT_INTEGER), def("w", EFK_VECTOR, EFDT_STRING)});
  ASSERT_TRUE(readText("[S]\n" + aNumbers + "}\n" + aTexts + "}\n"));
  // Only the first 100,000 values are stored, and the last one kept is 99999, so the extra three
  // are dropped from the end.
  ASSERT_EQ(field("v").getNumberOfElements(), 100000);
  EXPECT_EQ(field("v").getInteger(99999), 99999);
  ASSERT_EQ(field("w").getNumberOfElements(), 100000);
  EXPECT_EQ(field("w").getString(99999), "t99999");
}

// ---------------------------------------------------------------------------
// Matrices

namespace {
// The elements of an Integer matrix, row by row; -1 for an unset element.
std::vector<std::vector<int>> integerRows(const CFieldOfSection& theField) {
  std::vector<std::vector<int>> aRows;
  for (int r = 0; r < theField.getRowNbr(); ++r) {
    std::vector<int> aRow;
    for (int c = 0; c < theField.getColNbr(); ++c)
      aRow.push_back(theField.isSetElement(r, c) ? theField.peekInteger(r, c) : -1);
    aRows.push_back(aRow);
  }
  return aRows;
}
}  // namespace

TEST_F(LegacyHeader, IntegerMatrixRows) {
  using Rows = std::vector<std::vector<int>>;
  struct Case {
    const char* name;
    const char* text;
    Rows expected;
  };
  // Row 0 fixes the column count, and each following line starting with '{' adds one row. The
  // values of all rows then fill the cells in reading order. In "long second row", 3 lines of 2
  // columns give 6 cells; values 1 to 7 fill them and 7 is dropped. In "short rows", 9 cells take
  // 8 values, so the last cell stays -1. Indented row lines still count. Placeholder names read as
  // 0 here. Numbers after '}' count. The rows end at a line with '=' or without '{', blank lines
  // included.
  const std::vector<Case> kCases = {
      {"regular", "m = {1 2}\n{3 4}\n", Rows{{1, 2}, {3, 4}}},
      {"long second row: extra value moves on, last dropped", "m = {1 2}\n{3 4 5}\n{6 7}\n",
       Rows{{1, 2}, {3, 4}, {5, 6}}},
      {"short rows take values of the next", "m = {1 2 3}\n{4}\n{5 6 7 8}\n", Rows{{1, 2, 3}, {4, 5, 6}, {7, 8, -1}}},
      {"values run out", "m = {1 2 3}\n  {4}\n", Rows{{1, 2, 3}, {4, -1, -1}}},
      {"placeholder names read as 0", "m = {USER_PARAMETER_TO_FILL 2x}\n", Rows{{0, 2}}},
      {"text after the brace counts", "m = {1} 2\n{3} 4\n", Rows{{1, 2}, {3, 4}}},
      {"ends at a line with '='", "m = {1 2}\n{3 4}\nn = {5 6}\n", Rows{{1, 2}, {3, 4}}},
      {"ends at a line without '{'", "m = {1 2}\n\n{3 4}\n", Rows{{1, 2}}},
      {"empty row 0", "m = {}\n{1 2}\n", Rows{{}, {}}},
  };
  for (const Case& c : kCases) {
    // n is defined so that "n = {5 6}" is a known field, showing that a new field line ends m's
    // rows.
    define("S", {def("m", EFK_MATRIX, EFDT_INTEGER), def("n", EFK_MATRIX, EFDT_INTEGER)});
    ASSERT_TRUE(readText(std::string("[S]\n") + c.text)) << c.name;
    EXPECT_EQ(integerRows(field("m")), c.expected) << c.name;
  }
}

TEST_F(LegacyHeader, MatrixReaderReturnsTheLineAfterItsRows) {
  CFieldOfSection aField("m", EFK_MATRIX, EFDT_INTEGER);
  const std::vector<std::string> kLines = {"[S]", "m = {1 2}", "{3 4}", "{5 6}", "x = 1", "{7 8}"};
  // The rows are on indices 1, 2 and 3. Index 4, "x = 1", ends them and is returned, so the "{7
  // 8}" after it is never taken.
  EXPECT_EQ(aField.readMatrixFromPool(kLines, 1, 6), 4);
  EXPECT_EQ(aField.getRowNbr(), 3);
  // The block end given by the caller stops the rows.
  EXPECT_EQ(aField.readMatrixFromPool(kLines, 1, 3), 3);
  EXPECT_EQ(aField.getRowNbr(), 2);
  // A field line without '{' leaves the field as it was and moves on.
  EXPECT_EQ(aField.readMatrixFromPool({"m = 1 2", "{3 4}"}, 0, 2), 1);
  EXPECT_EQ(aField.getRowNbr(), 2);
  EXPECT_EQ(aField.getInteger(1, 1), 4);
}

TEST_F(LegacyHeader, DoubleAndStringMatrices) {
  define("S", {def("d", EFK_MATRIX, EFDT_DOUBLE), def("s", EFK_MATRIX, EFDT_STRING)});
  // In a double matrix NaN and nan read as NaN, while USER_OPTIONAL_PARAMETER gives 0.0 as in
  // integer matrices. For strings, quoted cells keep blanks and "\"\"" leaves its cell unset. Text
  // after '}' ("ignored") adds nothing. The last row's one value leaves (2,1) unset.
  ASSERT_TRUE(readText("[S]\n"
                       "d = {1.5 NaN}\n"
                       "{nan USER_OPTIONAL_PARAMETER}\n"
                       "s = {\"label one\" \"\"}\n"
                       "{SOFTWARE \"v 1\"} ignored\n"
                       "{last}\n"));
  EXPECT_DOUBLE_EQ(field("d").getDouble(0, 0), 1.5);
  EXPECT_TRUE(std::isnan(field("d").getDouble(0, 1)));
  EXPECT_TRUE(std::isnan(field("d").getDouble(1, 0)));
  EXPECT_DOUBLE_EQ(field("d").getDouble(1, 1), 0.0);
  ASSERT_EQ(field("s").getRowNbr(), 3);
  ASSERT_EQ(field("s").getColNbr(), 2);
  EXPECT_EQ(field("s").getString(0, 0), "label one");
  EXPECT_FALSE(field("s").isSetElement(0, 1));
  EXPECT_EQ(field("s").getString(1, 0), "SOFTWARE");
  EXPECT_EQ(field("s").getString(1, 1), "v 1");
  EXPECT_EQ(field("s").getString(2, 0), "last");
  EXPECT_FALSE(field("s").isSetElement(2, 1));
}

TEST_F(LegacyHeader, MatrixTakesAtMostHundredThousandRows) {
  std::string aText = "[S]\nm = {0}\n";
  // m = {0} plus 100,001 more row lines give 100,002 rows, two over the limit.
  for (int k = 1; k < 100002; ++k) aText += "{" + std::to_string(k) + "}\n";
  aText += "a = 5\n";
  define("S", {def("m", EFK_MATRIX, EFDT_INTEGER), def("a", EFK_SCALAR, EFDT_INTEGER)});
  ASSERT_TRUE(readText(aText));
  // Only 100,000 rows are kept; the reader still passes over the rest, since a after them is read.
  ASSERT_EQ(field("m").getRowNbr(), 100000);
  EXPECT_EQ(field("m").getInteger(99999, 0), 99999);
  EXPECT_EQ(field("a").getInteger(), 5);
}

// A long first row followed by many rows that hold next to nothing would
// ask for rows x columns elements: the matrix is made with the rows its
// values reach once that product exceeds the values by more than 1,000,000
// elements, and the lines after the rows are still read. Short cases keep
// their rows (see IntegerMatrixRows).
TEST_F(LegacyHeader, MatrixSizeFollowsTheValuesItsLinesHold) {
  struct Case {
    const char* name;
    int firstRow;   // values of row 0
    int braceRows;  // rows holding only "{"
    int lastRow;    // values of the last row
    int rows;       // rows made
  };
  // Case one has 20,000 columns and 20,000 row lines: 400,000,000 cells for 20,000 values. That
  // excess is far over 1,000,000, so only the 1 row the values fill is made. Case two has the same
  // 20,000 lines holding 40,001 values, which reach 3 rows. Case three has 1,000 columns by 1,001
  // lines, or 1,001,000 cells for 1,000 values. The excess is exactly 1,000,000, not more, so all
  // 1,001 rows are made.
  const Case kCases[] = {
      {"20,000 values then 19,999 empty rows", 20000, 19999, 0, 1},
      {"the rows the values reach", 20000, 19998, 20001, 3},
      {"within the bound: every row read", 1000, 1000, 0, 1001},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string aText = "[RasterInfo]\nOtherInfo = {";
    for (int i = 0; i < c.firstRow; ++i) aText += " v" + std::to_string(i);
    aText += "}\n";
    // Lines holding only "{" count as rows but add no values.
    for (int i = 0; i < c.braceRows; ++i) aText += "{\n";
    if (c.lastRow > 0) {
      aText += "{";
      for (int i = 0; i < c.lastRow; ++i) aText += " w" + std::to_string(i);
      aText += "}\n";
    }
    aText += "NrOfChannels = 3\n";
    define("RasterInfo", {def("OtherInfo", EFK_MATRIX, EFDT_STRING), def("NrOfChannels", EFK_SCALAR, EFDT_INTEGER)});
    ASSERT_TRUE(readText(aText));
    ASSERT_EQ(field("OtherInfo").getRowNbr(), c.rows);
    // The column count always stays that of row 0, whichever row count is chosen.
    ASSERT_EQ(field("OtherInfo").getColNbr(), c.firstRow);
    EXPECT_EQ(field("OtherInfo").getString(0, 0), "v0");
    EXPECT_EQ(field("OtherInfo").getString(0, c.firstRow - 1), "v" + std::to_string(c.firstRow - 1));
    if (c.lastRow > 0) {
      // The last row's values follow on from row 1 in reading order.
      EXPECT_EQ(field("OtherInfo").getString(1, 0), "w0");
      // w0 to w19999 fill row 1, so w20000 opens row 2, and (2,1) stays unset because the values
      // end there.
      EXPECT_EQ(field("OtherInfo").getString(2, 0), "w" + std::to_string(c.firstRow));
      EXPECT_FALSE(field("OtherInfo").isSetElement(2, 1));
    }
    // The scalar after the rows is read in every case, so skipping the rows does not swallow the
    // following line.
    EXPECT_EQ(field("NrOfChannels").getInteger(), 3);
  }
  // The same bound for a table: its members are made as long as the rows
  // the values reach.
  define("S", {def("t", EFK_VECTOR, EFDT_INTEGER, {"c1", "c2"}), def("a", EFK_SCALAR, EFDT_INTEGER)});
  std::string aTable = "[S]\nt = {1 2}\n";
  for (int i = 0; i < 99999; ++i) aTable += "{\n";
  // Two members by 100,000 row lines is 200,000 cells for 2 values, which is within the bound. The
  // scalar after the rows is still read.
  ASSERT_TRUE(readText(aTable + "a = 4\n"));
  EXPECT_EQ(field("c1").getNumberOfElements(), 99999 + 1);  // 200,000 elements: within the bound
  EXPECT_EQ(field("a").getInteger(), 4);
}

// ---------------------------------------------------------------------------
// Records (MULTIPLE of SCALARs)

TEST_F(LegacyHeader, NumericRecords) {
  // A SCALAR with members is a record: the braced values go to x, y, z (and u, v) in order.
  define("S", {def("r", EFK_SCALAR, EFDT_INTEGER, {"x", "y", "z"}), def("q", EFK_SCALAR, EFDT_DOUBLE, {"u", "v"})});
  // Preset so that the missing third value can show that z is left alone.
  field("z").setInteger(0, 0, 77);
  ASSERT_TRUE(readText("[S]\nr = {USER_PARAMETER_TO_FILL 2}\nq = {NaN 2.5}\n"));
  // Placeholder names are not recognised in a record.
  EXPECT_EQ(field("x").getInteger(), 0);
  EXPECT_EQ(field("y").getInteger(), 2);
  // A member without value keeps its value.
  EXPECT_EQ(field("z").getInteger(), 77);
  EXPECT_TRUE(std::isnan(field("u").getDouble()));
  EXPECT_DOUBLE_EQ(field("v").getDouble(), 2.5);
  // After a numeric record the record field itself reports set; compare the string record below.
  EXPECT_TRUE(field("q").isSetValue());
}

TEST_F(LegacyHeader, StringRecords) {
  define("S", {def("r", EFK_SCALAR, EFDT_STRING, {"a", "b", "c"})});
  // Preset so that the "\"\"" value below can show that it unsets b rather than keeping "old".
  field("b").setString(0, 0, "old");
  ASSERT_TRUE(readText("[S]\nr = {\"first value\" \"\" third}\n"));
  EXPECT_EQ(field("a").getString(), "first value");
  EXPECT_FALSE(field("b").isSetValue());
  EXPECT_EQ(field("c").getString(), "third");
  // After a string record the record field itself stays unset, unlike q in NumericRecords.
  EXPECT_FALSE(field("r").isSetValue());
}

TEST_F(LegacyHeader, RecordErrors) {
  define("S", {def("r", EFK_SCALAR, EFDT_STRING, {"a", "b"})});
  // One value for two members raises 130004 naming the record; three values raise the same.
  auto aRaised = raisedBy([&] { readText("[S]\nr = {one}\n"); });
  EXPECT_EQ(aRaised.code, 130004);
  EXPECT_EQ(aRaised.message, "r");
  EXPECT_EQ(raisedBy([&] { readText("[S]\nr = {one two three}\n"); }).code, 130004);
  // Without a brace the record raises 130002 instead, for strings here and for integers below.
  aRaised = raisedBy([&] { readText("[S]\nr = one two\n"); });
  EXPECT_EQ(aRaised.code, 130002);
  EXPECT_EQ(aRaised.message, "r");
  define("S", {def("r", EFK_SCALAR, EFDT_INTEGER, {"a", "b"})});
  EXPECT_EQ(raisedBy([&] { readText("[S]\nr = 1 2\n"); }).code, 130002);
}

// ---------------------------------------------------------------------------
// Tables (MULTIPLE of VECTORs)

TEST_F(LegacyHeader, NumericTables) {
  define("S", {def("t", EFK_VECTOR, EFDT_DOUBLE, {"c1", "c2"}), def("a", EFK_SCALAR, EFDT_INTEGER)});
  // Values fill the rows in reading order, two a row; the ones left over drop.
  ASSERT_TRUE(readText("[S]\nt = {1 2}\n{NaN}\n{4 5 6 7 8}\n{9}\na = 1\n"));
  ASSERT_EQ(field("c1").getNumberOfElements(), 4);
  ASSERT_EQ(field("c2").getNumberOfElements(), 4);
  EXPECT_DOUBLE_EQ(field("c1").getDouble(0), 1.0);
  EXPECT_TRUE(std::isnan(field("c1").getDouble(1)));
  EXPECT_DOUBLE_EQ(field("c1").getDouble(2), 5.0);
  EXPECT_DOUBLE_EQ(field("c1").getDouble(3), 7.0);
  for (int r = 0; r < 4; ++r) EXPECT_DOUBLE_EQ(field("c2").getDouble(r), 2.0 * (r + 1)) << r;
  EXPECT_EQ(field("a").getInteger(), 1);
  // When the values run out, the last elements stay unset.
  ASSERT_TRUE(readText("[S]\nt = {1 2}\n{3}\n"));
  ASSERT_EQ(field("c2").getNumberOfElements(), 2);
  EXPECT_DOUBLE_EQ(field("c1").getDouble(1), 3.0);
  EXPECT_TRUE(field("c1").isSetValue(1));
  EXPECT_FALSE(field("c2").isSetValue(1));
  // Placeholder names read as 0 in a table.
  define("S", {def("t", EFK_VECTOR, EFDT_INTEGER, {"c1", "c2"})});
  // USER_OPTIONAL_PARAMETER gives 0 in a table, not its CORV_ constant.
  ASSERT_TRUE(readText("[S]\nt = {USER_OPTIONAL_PARAMETER 3}\n"));
  EXPECT_EQ(field("c1").getInteger(0), 0);
  EXPECT_EQ(field("c2").getInteger(0), 3);
}

TEST_F(LegacyHeader, StringTables) {
  define("S", {def("t", EFK_VECTOR, EFDT_STRING, {"k", "v"})});
  // "\"\"" leaves k[1] unset, and the one-value last row leaves v[2] unset.
  ASSERT_TRUE(readText("[S]\nt = {\"a b\" x}\n{\"\" y}\n{z}\n"));
  EXPECT_EQ(field("k").getString(0), "a b");
  EXPECT_EQ(field("v").getString(0), "x");
  EXPECT_FALSE(field("k").isSetValue(1));
  EXPECT_EQ(field("v").getString(1), "y");
  EXPECT_EQ(field("k").getString(2), "z");
  EXPECT_FALSE(field("v").isSetValue(2));
  // A member named on its own line is read as a vector.
  ASSERT_TRUE(readText("[S]\nv = {p q r}\n"));
  EXPECT_EQ(field("v").getNumberOfElements(), 3);
  EXPECT_EQ(field("k").getNumberOfElements(), 3);
}

TEST_F(LegacyHeader, TableRowZeroMustMatchTheMemberCount) {
  struct Case {
    EFieldDataType type;
    const char* text;
  };
  // Row 0 must hold exactly as many values as there are members. One or three values for two
  // members raise 130004, even when later rows would make up the count. Unlike a record, a missing
  // brace also gives 130004 here.
  const Case kCases[] = {
      {EFDT_DOUBLE, "t = {1}\n{2 3}\n"},
      {EFDT_INTEGER, "t = {1 2 3}\n"},
      {EFDT_INTEGER, "t = 1 2\n"},
      {EFDT_STRING, "t = {a}\n{b c}\n"},
  };
  for (const Case& c : kCases) {
    define("S", {def("t", EFK_VECTOR, c.type, {"c1", "c2"})});
    const auto aRaised = raisedBy([&] { readText(std::string("[S]\n") + c.text); });
    EXPECT_EQ(aRaised.code, 130004) << c.text;
    EXPECT_EQ(aRaised.message, "t") << c.text;
  }
}

TEST_F(LegacyHeader, StringTableWidthLines) {
  define("S", {def("t", EFK_VECTOR, EFDT_STRING, {"c1", "c2"})});
  openTrace(ORV_TRACE_ABOVE_ACTIVE);
  EXPECT_EQ(raisedBy([&] { readText("[S]\nt = {a}\n"); }).code, 130004);
  const std::string aTrace = traceText();
  // For a string table the width mismatch writes the found and expected widths, 1 and 2, to the
  // trace at ORV_TRACE_ABOVE_ACTIVE.
  EXPECT_NE(aTrace.find("aCol = 1\nSubFieldNbr = 2\n"), std::string::npos);
  // Numbers write no such lines.
  define("S", {def("t", EFK_VECTOR, EFDT_INTEGER, {"c1", "c2"})});
  fdfGetTraceStream().close();
  // Clears the earlier trace so the search below sees only the numeric table's output.
  std::filesystem::remove(path("Process.trace"));
  openTrace(ORV_TRACE_ABOVE_ACTIVE);
  EXPECT_EQ(raisedBy([&] { readText("[S]\nt = {1}\n"); }).code, 130004);
  EXPECT_EQ(traceText().find("aCol = "), std::string::npos);
}

TEST_F(LegacyHeader, MultipleOfMatricesRaises130004) {
  define("S", {def("r", EFK_MATRIX, EFDT_DOUBLE, {"x", "y"})});
  // A MATRIX with members raises 130004, and its message is two blanks rather than the field name.
  const auto aRaised = raisedBy([&] { readText("[S]\nr = {1 2}\n"); });
  EXPECT_EQ(aRaised.code, 130004);
  EXPECT_EQ(aRaised.message, "  ");
}

// ---------------------------------------------------------------------------
// A raster whose only description is a legacy text header

TEST_F(LegacyHeader, RasterHeaderGroupFromTextHeader) {
  // The text mixes a ';' comment, tabs around '=', an indented second OtherInfo row, a name no
  // section knows, and an [UnknownSection] whose Zone must not reach CartographicSystem.
  write("scene_hdr",
        "; raster header\n"
        "[RasterInfo]\n"
        "NrOfLinesPerImage = 100\n"
        "NrOfPixelsPerLine\t=\t200\n"
        "NrOfChannels = 1\n"
        "CellType = FLOAT32\n"
        "NullCellValue = NaN\n"
        "RealScaleFactor = USER_PARAMETER_TO_FILL\n"
        "BandName = {\"band one\" band2}\n"
        "TiffLUTRed = {0 128 255}\n"
        "OtherInfo = {ORIGIN \"test run\"}\n"
        "            {SOFTWARE v1}\n"
        "NotAField = 3\n"
        "[CartographicSystem]\n"
        "State = GEOCODED\n"
        "Projection = UTM\n"
        "Zone = 32\n"
        "ReferenceHeight = 12.5\n"
        "[ChannelInfo]\n"
        "Description = {VV}\n"
        "[AcquisitionParameters]\n"
        "LINE_NUM_COEFF = {1.5 -2 3e2}\n"
        "[UnknownSection]\n"
        "Zone = 99\n");
  // The group is built from the raster header section names, which must come to 21 sections.
  CSectionDataGroup aGroup(fdfGetRasterHeaderSectionNames());
  ASSERT_EQ(aGroup.getSectionDataNbr(), 21);
  // Given the bare stem "scene", the group finds "scene_hdr" and reads every section's block from
  // it.
  ASSERT_TRUE(aGroup.read(path("scene"), true));
  EXPECT_EQ(aGroup.getStatus().getCode(), 0);

  EXPECT_EQ(aGroup["RasterInfo.NrOfLinesPerImage"].getInteger(), 100);
  EXPECT_EQ(aGroup["RasterInfo.NrOfPixelsPerLine"].getInteger(), 200);
  EXPECT_EQ(aGroup["RasterInfo.CellType"].getString(), "FLOAT32");
  EXPECT_TRUE(std::isnan(aGroup["RasterInfo.NullCellValue"].getDouble()));
  EXPECT_DOUBLE_EQ(aGroup["RasterInfo.RealScaleFactor"].getDouble(), CORV_USER_PARAMETER_TO_FILL_DBL);
  EXPECT_EQ(aGroup["RasterInfo.BandName"].getString(0), "band one");
  EXPECT_EQ(aGroup["RasterInfo.BandName"].getString(1), "band2");
  EXPECT_EQ(aGroup["RasterInfo.TiffLUTRed"].getInteger(2), 255);
  const CFieldOfSection& aOther = aGroup["RasterInfo.OtherInfo"];
  ASSERT_EQ(aOther.getRowNbr(), 2);
  EXPECT_EQ(aOther.getString(0, 1), "test run");
  EXPECT_EQ(aOther.getString(1, 0), "SOFTWARE");
  EXPECT_EQ(aGroup["CartographicSystem.Projection"].getString(), "UTM");
  // Zone reads back as the text "32" from [CartographicSystem]; the 99 under [UnknownSection] is
  // not taken.
  EXPECT_EQ(aGroup["CartographicSystem.Zone"].getString(), "32");
  EXPECT_DOUBLE_EQ(aGroup["CartographicSystem.ReferenceHeight"].getDouble(), 12.5);
  EXPECT_DOUBLE_EQ(aGroup["AcquisitionParameters.LINE_NUM_COEFF"].getDouble(2), 300.0);
  // The polarisation is completed from the first channel description.
  EXPECT_EQ(aGroup["ChannelInfo.Polarization"].getString(), "VV");
  // Fields the header does not name stay unset.
  EXPECT_FALSE(aGroup["RasterInfo.DataUnits"].isSetValue());
  EXPECT_FALSE(aGroup["CartographicSystem.Hemisphere"].isSetValue());
  // Nothing was written beside the header.
  EXPECT_FALSE(std::filesystem::exists(path("scene.sml")));
}

// Every reader given a FIFO without a writer (as a description, a text
// header, a ".key" file or a schema) returns at once as for a file it cannot
// read, instead of waiting for a writer forever.
TEST_F(LegacyHeader, ReadersNeverWaitOnAFifo) {
  // A FIFO with no writer would block a plain open for reading; each read below must return
  // instead of hanging the test.
  ASSERT_EQ(::mkfifo(path("pipe_hdr").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(path("pipe.sml").c_str(), 0644), 0);
  // Given the FIFO, the XML parser returns null, as for a file it cannot parse.
  EXPECT_EQ(forv_xml_parser(path("pipe.sml").c_str(), 100, true), nullptr);
  CSectionDataGroup aGroup;
  EXPECT_FALSE(aGroup.readXML(path("pipe.sml"), false));
  define("S", {def("a", EFK_SCALAR, EFDT_INTEGER)});
  // The text-header read returns true and sets nothing, the same as for a file without the block.
  EXPECT_TRUE(mSection->read(path("pipe_hdr"), nullptr, true));  // no block of the section
  EXPECT_FALSE(field("a").isSetValue());

  const std::string aKeys = mDir + "keys/";
  std::filesystem::create_directories(aKeys);
  ASSERT_EQ(::mkfifo((aKeys + "Sec.key").c_str(), 0644), 0);
  setEnv("ORVANTA_KEY_FILES_DIR", aKeys);
  CSectionData aSection;
  // init finds no key header in the FIFO named "Sec.key" and returns false.
  EXPECT_FALSE(aSection.init("Sec"));  // no header found

  const std::string aSchemas = mDir + "schemas/";
  std::filesystem::create_directories(aSchemas);
  ASSERT_EQ(::mkfifo((aSchemas + "PIPE_CMD.xsd").c_str(), 0644), 0);
  setEnv("ORVANTA_XML_SCHEMA_DES_FILES_DIR", aSchemas);
  CSectionDataGroupDescription aDescription;
  // The FIFO schema raises 40021, the code an absent schema also gives (see
  // SchemaAndSectionFailures).
  EXPECT_EQ(raisedBy([&] { aDescription.readDescriptionFromXmlSchema("PIPE_CMD"); }).code, 40021);
}
