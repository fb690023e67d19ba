// Section definitions read from ".key" files.
#include <fcntl.h>
#include <sys/stat.h>

#include "test_description_section_helpers.h"

#include "runtime/orv_log.h"

using testsupport::raisedBy;

namespace {

// Expected shape of one field in a section's flat field list. parent is -1 for a top-level field,
// or else the index in that list of the table or record field that owns it.
struct FieldShape {
  const char* name;
  EFieldKind kind;
  EFieldDataType type;
  int parent;
};

// Fields are matched in order, by position. The count is asserted first so that getField is never
// called past the end.
void expectFields(const CSectionData& theSection, const std::vector<FieldShape>& theShapes) {
  ASSERT_EQ(theSection.getFieldNbr(), static_cast<int>(theShapes.size())) << theSection.getName();
  for (size_t i = 0; i < theShapes.size(); ++i) {
    const CFieldOfSection* aField = theSection.getField(static_cast<int>(i));
    EXPECT_EQ(aField->getName(), theShapes[i].name) << i;
    EXPECT_EQ(aField->getKind(), theShapes[i].kind) << theShapes[i].name;
    EXPECT_EQ(aField->getDataType(), theShapes[i].type) << theShapes[i].name;
    EXPECT_EQ(aField->getParentIndex(), theShapes[i].parent) << theShapes[i].name;
    // A definition read from a file must leave every field without a value.
    EXPECT_FALSE(aField->isSetValue()) << theShapes[i].name;
  }
}

}  // namespace

// One file covers the syntax rules. ';' starts a comment anywhere on a line, including a
// commented-out "Hidden" field. A line without '=' is skipped. Tabs may surround '='. A trailing
// "\r" is dropped. Parentheses around a code are ignored, and F gives a double like D. V and M
// prefixes make vectors and matrices.
TEST(KeyFileSyntax, TypeCodesAndComments) {
  desctest::makeKeyFiles("desc_key_specs",
                       {{"Sec",
                         "; leading comment\n"
                         "[Sec] ; the section\n"
                         "Values = VD\n"
                         "Grid\t=\tMI ; a matrix\n"
                         "Label = S\n"
                         "Ratio = F\n"
                         "Paren = (VS)\n"
                         "; Hidden = I\n"
                         "no equals sign here\n"
                         "Count = I;comment\r\n"}});
  // Reads Sec.key from the directory that makeKeyFiles just set; the name given must match the
  // bracketed header inside the file.
  CSectionData aSection("Sec", nullptr);
  EXPECT_EQ(aSection.getName(), "Sec");
  expectFields(aSection, {{"Values", EFK_VECTOR, EFDT_DOUBLE, -1},
                          {"Grid", EFK_MATRIX, EFDT_INTEGER, -1},
                          {"Label", EFK_SCALAR, EFDT_STRING, -1},
                          {"Ratio", EFK_SCALAR, EFDT_DOUBLE, -1},
                          {"Paren", EFK_VECTOR, EFDT_STRING, -1},
                          {"Count", EFK_SCALAR, EFDT_INTEGER, -1}});
}

TEST(KeyFileSyntax, HeaderPlacement) {
  struct Case {
    const char* text;
    bool found;
  };
  // The header is found when '[' is in column one or two; spaces inside the brackets are trimmed;
  // the match is case-sensitive. The search stops at an empty line, including one holding only
  // "\r", but a line of spaces does not stop it. Comments and other headers before the header are
  // passed over.
  const Case aCases[] = {
      {"[Sec]\nx = I\n", true},
      {" [Sec]\nx = I\n", true},
      {"[  Sec  ]\nx = I\n", true},
      {"  [Sec]\nx = I\n", false},           // '[' in the third column
      {"[sec]\nx = I\n", false},             // letter case
      {"\n[Sec]\nx = I\n", false},           // blank first line ends the search
      {"\r\n[Sec]\nx = I\n", false},         // a blank line with its carriage return
      {";comment\n[Other]\n[Sec]\nx = I\n", true},
      {"   \n[Sec]\nx = I\n", true},         // blanks are not a blank line
      {"[Other]\nx = I\n", false},
  };
  // The index gives each case its own temp folder, so one case's file never shadows another's.
  int aIndex = 0;
  for (const Case& aCase : aCases) {
    desctest::makeKeyFiles("desc_key_header_" + std::to_string(aIndex++), {{"Sec", aCase.text}});
    CSectionData aSection("Sec", nullptr);
    EXPECT_EQ(aSection.hasName(), aCase.found) << aCase.text;
    // A found header yields the single field "x". An unfound one yields no fields and keeps the
    // placeholder name checked below.
    EXPECT_EQ(aSection.getFieldNbr(), aCase.found ? 1 : 0) << aCase.text;
    if (!aCase.found) {
      EXPECT_EQ(aSection.getName(), "Not initialised");
    }
  }
}

// "2VD col1 col2" makes a table: the count gives the number of member names. The table becomes one
// EFK_MULTIPLE field followed in the flat list by its members, each of which has the table's index
// (1) as its parent.
TEST(KeyFileSyntax, TableWithSubFields) {
  desctest::makeKeyFiles("desc_key_table", {{"Sec", "[Sec]\nFirst = I\nTable = 2VD col1 col2\nLast = S\n"}});
  CSectionData aSection("Sec", nullptr);
  expectFields(aSection, {{"First", EFK_SCALAR, EFDT_INTEGER, -1},
                          {"Table", EFK_MULTIPLE, EFDT_FIELD_POINTER, -1},
                          {"col1", EFK_VECTOR, EFDT_DOUBLE, 1},
                          {"col2", EFK_VECTOR, EFDT_DOUBLE, 1},
                          {"Last", EFK_SCALAR, EFDT_STRING, -1}});
  // The table's sub-field pointers are the same objects as flat entries 2 and 3, not copies.
  const CFieldOfSection* aTable = aSection.getField(1);
  ASSERT_EQ(aTable->getSubFieldNbr(), 2);
  EXPECT_EQ(aTable->getSubField(0), aSection.getField(2));
  EXPECT_EQ(aTable->getSubField(1), aSection.getField(3));
  // A record of scalars.
  desctest::makeKeyFiles("desc_key_record", {{"Rec", "[Rec]\nPoint = 3I x y z\n"}});
  // A count without a V prefix makes a record whose members are scalars; the members point back to
  // index 0, the record itself.
  CSectionData aRecord("Rec", nullptr);
  expectFields(aRecord, {{"Point", EFK_MULTIPLE, EFDT_FIELD_POINTER, -1},
                         {"x", EFK_SCALAR, EFDT_INTEGER, 0},
                         {"y", EFK_SCALAR, EFDT_INTEGER, 0},
                         {"z", EFK_SCALAR, EFDT_INTEGER, 0}});
}

// A count of 3 with only two names raises 130000, with the section name as the message.
TEST(KeyFileSyntax, MissingSubFieldNameRaises130000) {
  desctest::makeKeyFiles("desc_key_missing_sub", {{"Sec", "[Sec]\nTable = 3VD col1 col2\n"}});
  const auto aRaised = raisedBy([] { CSectionData aSection("Sec", nullptr); });
  EXPECT_EQ(aRaised.code, 130000);
  EXPECT_EQ(aRaised.message, "Sec");
}

// Each line fails on its code: an unknown letter, V with no type, a zero count, a negative count,
// lower case "d", and an empty code. The valid "Good" line before it does not stop the raise.
TEST(KeyFileSyntax, UnknownTypeLetterRaises130004WithTheLine) {
  const char* const aLines[] = {"Bad = X", "Bad = VX", "Bad = 0VD", "Bad = -2VD", "Bad = V", "Bad = d", "Bad ="};
  int aIndex = 0;
  for (const char* aLine : aLines) {
    desctest::makeKeyFiles("desc_key_badtype_" + std::to_string(aIndex++),
                         {{"Sec", std::string("[Sec]\nGood = I\n") + aLine + " ; comment\n"}});
    const auto aRaised = raisedBy([] { CSectionData aSection("Sec", nullptr); });
    EXPECT_EQ(aRaised.code, 130004) << aLine;
    // The message is the line with its comment cut at ';'. The space before ';' is kept, hence the
    // trailing blank, e.g. "Bad = X ".
    EXPECT_EQ(aRaised.message, std::string(aLine) + " ") << aLine;
  }
}

// The two valid lines before the bad one must not be left behind when either kind of error is
// raised.
TEST(KeyFileSyntax, FieldsEnterTheSectionOnlyAfterAWholeRead) {
  // A file with an error leaves the section named and without fields, and
  // the dump written before the error shows it so.
  struct Case {
    const char* tail;
    int code;
  };
  const Case aCases[] = {
      {"Bad = X\n", 130004},
      {"Table = 3VD col1 col2\n", 130000},
  };
  int aIndex = 0;
  for (const Case& aCase : aCases) {
    // The verbose trace is needed to capture the section dump written before the raise.
    const std::string aTrace =
        desctest::traceToFile("desc_key_error_dump_" + std::to_string(aIndex), ORV_TRACE_VERBOSE);
    desctest::makeKeyFiles("desc_key_error_dump_keys_" + std::to_string(aIndex++),
                           {{"Sec", std::string("[Sec]\nfirst = I\nsecond = D\n") + aCase.tail}});
    // The section is default-constructed and then init is called, so the object outlives the raise
    // and can be inspected afterwards; the constructor form would leave nothing to check.
    CSectionData aSection;
    EXPECT_EQ(raisedBy([&] { aSection.init("Sec"); }).code, aCase.code) << aCase.tail;
    EXPECT_EQ(aSection.getName(), "Sec") << aCase.tail;
    EXPECT_EQ(aSection.getFieldNbr(), 0) << aCase.tail;
    const std::string aText = desctest::traceText(aTrace);
    // The dump counts 0 fields, and "[first]" never appears, so parsed fields are held back until
    // the whole file has been read.
    EXPECT_NE(aText.find("VT]\n\n << [Sec]  -  Total number of Fields : 0 >>\n\n"), std::string::npos) << aText;
    EXPECT_EQ(aText.find("[first]"), std::string::npos) << aText;
  }
}

// A second bracketed line is skipped as though it were not there, and the blank line after it does
// not end reading either. Fields b and c still join Sec, unlike a blank line before the header.
TEST(KeyFileSyntax, SecondHeaderLineIsIgnored) {
  desctest::makeKeyFiles("desc_key_second_header", {{"Sec", "[Sec]\na = I\n[Other]\nb = D\n\nc = S\n"}});
  CSectionData aSection("Sec", nullptr);
  expectFields(aSection, {{"a", EFK_SCALAR, EFDT_INTEGER, -1},
                          {"b", EFK_SCALAR, EFDT_DOUBLE, -1},
                          {"c", EFK_SCALAR, EFDT_STRING, -1}});
}

// A missing file raises 40002 with the full path (directory plus name plus ".key"). A null name
// raises 130000 before any file is opened.
TEST(KeyFileSyntax, MissingFileAndNullName) {
  const std::string aDir = desctest::makeKeyFiles("desc_key_missing", {});
  const auto aRaised = raisedBy([] { CSectionData aSection("Nowhere", nullptr); });
  EXPECT_EQ(aRaised.code, 40002);
  EXPECT_EQ(aRaised.message, aDir + "Nowhere.key");
  const auto aNull = raisedBy([] { CSectionData aSection(nullptr, nullptr); });
  EXPECT_EQ(aNull.code, 130000);
}

// A record occupies one slot for itself plus one per member: 5045 plain fields plus "3I a b c" (4
// slots) reaches exactly 5049.
TEST(KeyFileSyntax, SlotBound) {
  // 5049 slots are allowed; a file that would define 5050 or more raises
  // 130000, however the last line gets there.
  auto makeLines = [](int theCount) {
    std::string aText = "[Sec]\n";
    for (int i = 0; i < theCount; ++i) aText += "f" + std::to_string(i) + " = I\n";
    return aText;
  };
  desctest::makeKeyFiles("desc_key_5049", {{"Sec", makeLines(5049)}});
  CSectionData aSection("Sec", nullptr);
  EXPECT_EQ(aSection.getFieldNbr(), 5049);
  desctest::makeKeyFiles("desc_key_5049_record", {{"Sec", makeLines(5045) + "R = 3I a b c\n"}});
  CSectionData aRecordToTheBound("Sec", nullptr);
  EXPECT_EQ(aRecordToTheBound.getFieldNbr(), 5049);

  std::string aMembers;
  for (int i = 0; i < 20000; ++i) aMembers += " m" + std::to_string(i);
  // Each case: the file and the slot count its last line would reach.
  const struct {
    const char* mName;
    std::string mText;
    const char* mCount;
  } kCases[] = {
      {"desc_key_5050", makeLines(5050), "5050"},
      {"desc_key_jump", makeLines(5049) + "R = 3I a b c\nafter = I\n", "5053"},
      {"desc_key_jump_from_5048", makeLines(5048) + "R = 3I a b c\nafter = I\n", "5052"},
      {"desc_key_one_big_record", "[Sec]\nR = 20000I" + aMembers + "\n", "20001"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mName);
    // At the active trace level the raise writes the bound and the reached count, which the check
    // below finds by exact text.
    const std::string aTrace = desctest::traceToFile(std::string(c.mName) + "_trace", ORV_TRACE_ACTIVE);
    desctest::makeKeyFiles(c.mName, {{"Sec", c.mText}});
    const auto aRaised = raisedBy([] { CSectionData aFull("Sec", nullptr); });
    EXPECT_EQ(aRaised.code, 130000);
    EXPECT_EQ(aRaised.message, "Sec");
    EXPECT_NE(desctest::traceText(aTrace).find(std::string("CORV_DS_MAX_NBR_FIELDS = 5050\naFieldsNbr = ") +
                                               c.mCount + "\n"),
              std::string::npos);
    // Tracing is switched off after each case; the next case's traceToFile switches it back on for
    // its own file.
    fdfSetTraceLevel(ORV_TRACE_OFF);
  }
}

// A 1.5-million-character name is accepted as it stands. A count of 99999999999999 goes past the
// slot bound and raises 130000 like any other overflow.
TEST(KeyFileSyntax, LongLinesAndHugeCounts) {
  const std::string aLongName(1500000, 'n');
  desctest::makeKeyFiles("desc_key_long", {{"Sec", "[Sec]\n" + aLongName + " = D\nTable = 99999999999999VD a b\n"}});
  const auto aRaised = raisedBy([] { CSectionData aSection("Sec", nullptr); });
  EXPECT_EQ(aRaised.code, 130000);  // a count beyond the slot bound
  desctest::makeKeyFiles("desc_key_long2", {{"Sec", "[Sec]\n" + aLongName + " = D\n"}});
  CSectionData aSection("Sec", nullptr);
  ASSERT_EQ(aSection.getFieldNbr(), 1);
  // The name is stored at its full length, with no truncation.
  EXPECT_EQ(aSection.getField(0)->getName().size(), aLongName.size());
}

// B's file opens with an empty line, so B's header is never found. init then returns false, yet it
// keeps both sections, leaving B unnamed and its field unreachable.
TEST(KeyFileSyntax, GroupKeepsSectionsWithoutHeader) {
  desctest::makeKeyFiles("desc_key_group", {{"A", "[A]\nx = I\n"}, {"B", "\n[B]\nx = I\n"}});
  CSectionDataGroup aGroup;
  EXPECT_FALSE(aGroup.init({"A", "B"}));
  ASSERT_EQ(aGroup.getSectionDataNbr(), 2);
  EXPECT_FALSE(aGroup.getSection(1)->hasName());
  EXPECT_EQ(aGroup.findField("B.x"), nullptr);
  EXPECT_EQ(raisedBy([&] { aGroup["B.x"]; }).code, 130002);
  // A later init with only A succeeds and leaves the group with that one section, dropping B.
  EXPECT_TRUE(aGroup.init({"A"}));
  EXPECT_EQ(aGroup.getSectionDataNbr(), 1);
}

// After a section has been defined once, rewriting its file must change the next definition; the
// first object is destroyed before the rewrite.
TEST(KeyFileSyntax, RereadAfterTheFileChanges) {
  const std::string aDir = desctest::makeKeyFiles("desc_key_change", {{"Sec", "[Sec]\nx = I\n"}});
  {
    CSectionData aFirst("Sec", nullptr);
    EXPECT_EQ(aFirst.getFieldNbr(), 1);
  }
  testsupport::writeFile(aDir + "Sec.key", "[Sec]\nx = I\ny = D\nz = VS\n");
  CSectionData aSecond("Sec", nullptr);
  EXPECT_EQ(aSecond.getFieldNbr(), 3);
}

TEST(KeyFileSyntax, RereadAfterAChangeThatKeepsSizeAndTime) {
  // File times advance in clock ticks of some milliseconds, so a file
  // rewritten with the same size right after a read may keep its time too.
  const std::string aDir = desctest::makeKeyFiles("desc_key_same_stamp", {{"Sec", "[Sec]\nx = I\n"}});
  const std::string aPath = aDir + "Sec.key";
  struct stat aBefore {};
  ASSERT_EQ(::stat(aPath.c_str(), &aBefore), 0);
  {
    CSectionData aFirst("Sec", nullptr);
    ASSERT_EQ(aFirst.getFieldNbr(), 1);
    EXPECT_EQ(aFirst.getField(0)->getDataType(), EFDT_INTEGER);
  }
  testsupport::writeFile(aPath, "[Sec]\nx = D\n");
  // The saved times are restored exactly, to the nanosecond, through utimensat.
  const struct timespec aTimes[2] = {aBefore.st_atim, aBefore.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, aPath.c_str(), aTimes, 0), 0);
  CSectionData aSecond("Sec", nullptr);
  ASSERT_EQ(aSecond.getFieldNbr(), 1);
  EXPECT_EQ(aSecond.getField(0)->getDataType(), EFDT_DOUBLE);
}

TEST(KeyFileSyntax, DefinitionTraceLinesFromLevel20) {
  const std::string aDir = desctest::makeKeyFiles("desc_key_trace_keys", {{"A", "[A]\nx = I\n"}, {"B", "[B]\ny = D\n"}});
  // One level below ORV_TRACE_DEBUG, defining a group writes nothing at all to the trace.
  const std::string aQuiet = desctest::traceToFile("desc_key_trace_19", ORV_TRACE_DEBUG - 1);
  CSectionDataGroup aFirst({"A", "B"});
  EXPECT_EQ(desctest::traceText(aQuiet), "");

  const std::string aTrace = desctest::traceToFile("desc_key_trace_20", ORV_TRACE_DEBUG);
  CSectionDataGroup aGroup;
  EXPECT_TRUE(aGroup.init({"A", "B"}));
  const std::string aText = desctest::traceText(aTrace);
  // Only the lines up to the start of section B are fixed. The comparison below takes a prefix, so
  // anything written later may vary.
  const std::string aExpected =
      "VVT] CSectionDataGroup::init(A\n"
      "VVT] mSectionDataNbr = 2\n"
      "VVT] mSectionData[0] = new CSectionData(A\n"
      "VVT]CSectionData((HEADER_INFO\n"
      "VVT] CSectionData::init(A\n"
      "VVT]1 CSectionData::init(A\n"
      "VVT]2 CSectionData::init(A\n"
      "VVT]3 CSectionData::init(A\n"
      "VVT] aFileName::init(" + aDir + "A.key\n"
      "VVT] mSectionData[1] = new CSectionData(B\n";
  EXPECT_EQ(aText.substr(0, aExpected.size()), aExpected) << aText;
}

// "64" directly after the integer letter makes a wide (64-bit) integer field,
// its sub-fields included; anything else after a type letter is ignored.
TEST(KeyFileSyntax, I64DefinesWideIntegerFields) {
  // Only an "I" followed directly by "64" makes a wide integer. "I6", "I 64" and "D64" do not,
  // while "VI64" and "2I64" do. For a record, the width goes to its members p and q, not to Pair
  // itself.
  desctest::makeKeyFiles("desc_key_wide",
                         {{"Sec", "[Sec]\nOffset = I64 ; bytes\nPlain = I\nSix = I6\nLater = I 64\nWideVector = VI64\n"
                                  "Ratio = D64\nPair = 2I64 p q\n"}});
  CSectionData aSection("Sec", nullptr);
  expectFields(aSection, {{"Offset", EFK_SCALAR, EFDT_INTEGER, -1},
                          {"Plain", EFK_SCALAR, EFDT_INTEGER, -1},
                          {"Six", EFK_SCALAR, EFDT_INTEGER, -1},
                          {"Later", EFK_SCALAR, EFDT_INTEGER, -1},
                          {"WideVector", EFK_VECTOR, EFDT_INTEGER, -1},
                          {"Ratio", EFK_SCALAR, EFDT_DOUBLE, -1},
                          {"Pair", EFK_MULTIPLE, EFDT_FIELD_POINTER, -1},
                          {"p", EFK_SCALAR, EFDT_INTEGER, 6},
                          {"q", EFK_SCALAR, EFDT_INTEGER, 6}});
  // kWide is indexed like the flat field list: Pair (6) is narrow, and its members p (7) and q (8)
  // are wide.
  const bool kWide[] = {true, false, false, false, true, false, false, true, true};
  for (int i = 0; i < aSection.getFieldNbr(); ++i)
    EXPECT_EQ(aSection.getField(i)->isWideInteger(), kWide[i]) << aSection.getField(i)->getName();
}
