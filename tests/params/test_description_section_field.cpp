// Typed fields: kinds, storage, set flags, getters, setters, copy and dump.
#include <cmath>
#include <functional>

#include "test_description_section_helpers.h"

#include "runtime/orv_log.h"

using testsupport::raisedBy;

namespace {

std::unique_ptr<CFieldOfSection> makeField(const char* theName, EFieldKind theKind, EFieldDataType theType) {
  return std::make_unique<CFieldOfSection>(theName, theKind, theType, -1);
}

// A MULTIPLE parent with its two members a and b (held here, not owned by
// the parent).
struct TwoMembers {
  CFieldOfSection parent;
  CFieldOfSection a;
  CFieldOfSection b;
  TwoMembers(const char* theName, EFieldKind theKindA, EFieldKind theKindB, EFieldDataType theType)
      : parent(theName, EFK_MULTIPLE, EFDT_FIELD_POINTER), a("a", theKindA, theType, 0), b("b", theKindB, theType, 0) {
    parent.makeSubFieldSlots(2);
    parent.setSubField(0, &a);
    parent.setSubField(1, &b);
  }
};

}  // namespace

// Each placeholder constant is pinned to its exact text or number. The empty-text marker is a
// doubled quote entity: it counts anywhere inside the text, while a single entity does not, and a
// null pointer answers false without failing.
TEST(DescriptionField, PlaceholderAndMarkerConstants) {
  EXPECT_STREQ(CORV_USER_PARAMETER_TO_FILL, "USER_PARAMETER_TO_FILL");
  EXPECT_STREQ(CORV_USER_OPTIONAL_PARAMETER, "USER_OPTIONAL_PARAMETER");
  EXPECT_EQ(CORV_USER_PARAMETER_TO_FILL_INT, -999988887);
  EXPECT_EQ(CORV_USER_OPTIONAL_PARAMETER_INT, -999988885);
  EXPECT_DOUBLE_EQ(CORV_USER_PARAMETER_TO_FILL_DBL, -99998888.7);
  EXPECT_DOUBLE_EQ(CORV_USER_OPTIONAL_PARAMETER_DBL, -99998888.5);
  EXPECT_TRUE(fdfIsEmptyTextMarker("ab&quot;&quot;cd"));
  EXPECT_FALSE(fdfIsEmptyTextMarker("&quot;"));
  EXPECT_FALSE(fdfIsEmptyTextMarker(nullptr));
}

// Kind texts are indexed 0 to 3 and data type texts 0 to 3. Any other index answers WRONG. The
// kind texts are matched exactly, and the dump tests below match the same spelling.
TEST(DescriptionField, KindAndTypeTexts) {
  EXPECT_STREQ(fdfFieldKindText(0), "SCALAR");
  EXPECT_STREQ(fdfFieldKindText(1), "VECTOR");
  EXPECT_STREQ(fdfFieldKindText(2), "MARTIX");
  EXPECT_STREQ(fdfFieldKindText(3), "MULTIPLE");
  EXPECT_STREQ(fdfFieldKindText(4), "WRONG");
  EXPECT_STREQ(fdfFieldDataTypeText(0), "Integer");
  EXPECT_STREQ(fdfFieldDataTypeText(1), "Double");
  EXPECT_STREQ(fdfFieldDataTypeText(2), "String");
  EXPECT_STREQ(fdfFieldDataTypeText(3), "Field Of Section pointer");
  EXPECT_STREQ(fdfFieldDataTypeText(-1), "WRONG");
}

// A fresh SCALAR already reports a 1 by 1 shape even though nothing is stored yet.
TEST(DescriptionField, NewDoubleScalarUnsetThenSet) {
  auto aField = makeField("Value", EFK_SCALAR, EFDT_DOUBLE);
  EXPECT_EQ(aField->getRowNbr(), 1);
  EXPECT_EQ(aField->getColNbr(), 1);
  EXPECT_FALSE(aField->isSetValue());
  // Without the ok flag, reading an unset field raises 130005, and the message carries the field
  // name.
  const auto aRaised = raisedBy([&] { aField->getDouble(); });
  EXPECT_EQ(aRaised.code, 130005);
  EXPECT_EQ(aRaised.message, "Value");
  // aOk starts true so the test can see the getter clear it.
  bool aOk = true;
  EXPECT_TRUE(std::isnan(aField->getDouble(&aOk)));
  EXPECT_FALSE(aOk);

  // setDouble takes a row and a column. For a SCALAR the only element is (0, 0), and a successful
  // set also sets the field flag.
  EXPECT_TRUE(aField->setDouble(0, 0, 2.5));
  EXPECT_TRUE(aField->isSetValue());
  EXPECT_EQ(aField->getDouble(), 2.5);
  EXPECT_EQ(aField->getDouble(&aOk), 2.5);
  EXPECT_TRUE(aOk);
}

// Each data type has its own failure value: NaN for doubles, -999999 for integers and the empty
// text for strings. Each of them comes with aOk cleared.
TEST(DescriptionField, ScalarFailureValuesWithOkFlag) {
  auto aInt = makeField("I", EFK_SCALAR, EFDT_INTEGER);
  auto aText = makeField("S", EFK_SCALAR, EFDT_STRING);
  bool aOk = true;
  EXPECT_EQ(aInt->getInteger(&aOk), -999999);
  EXPECT_FALSE(aOk);
  aOk = true;
  EXPECT_EQ(aText->getString(&aOk), "");
  EXPECT_FALSE(aOk);
  // Wrong data type: quiet with the flag, 130004 without.
  aOk = true;
  // aInt is both unset and of the wrong type, yet 130004 wins, so the type check comes before the
  // set check.
  EXPECT_TRUE(std::isnan(aInt->getDouble(&aOk)));
  EXPECT_FALSE(aOk);
  EXPECT_EQ(raisedBy([&] { aInt->getDouble(); }).code, 130004);
  EXPECT_EQ(raisedBy([&] { aText->getInteger(); }).code, 130004);
  EXPECT_EQ(raisedBy([&] { aInt->getInteger(); }).code, 130005);
  EXPECT_EQ(raisedBy([&] { aText->getString(); }).code, 130005);
}

// With a null name the getters never raise. getName answers a fixed text, and setDouble refuses
// and leaves the field unset.
TEST(DescriptionField, UnnamedFieldAnswersFailureValues) {
  CFieldOfSection aField(nullptr, EFK_SCALAR, EFDT_DOUBLE);
  EXPECT_EQ(aField.getName(), "Not initialised");
  bool aOk = true;
  EXPECT_TRUE(std::isnan(aField.getDouble(&aOk)));
  EXPECT_FALSE(aOk);
  EXPECT_TRUE(std::isnan(aField.getDouble()));  // no raise without a name
  EXPECT_FALSE(aField.setDouble(0, 0, 1.0));
  EXPECT_FALSE(aField.isSetValue());
}

// A non-SCALAR kind raises 130004 from the scalar getter even with the flag. A SCALAR emptied by
// destroy raises 130001.
TEST(DescriptionField, ScalarGettersOnOtherKinds) {
  auto aVector = makeField("V", EFK_VECTOR, EFDT_DOUBLE);
  aVector->makeVector(2);
  bool aOk = true;
  // Not a SCALAR: 130004 even with the ok flag.
  EXPECT_EQ(raisedBy([&] { aVector->getDouble(&aOk); }).code, 130004);
  // A SCALAR that lost its storage: 130001.
  auto aScalar = makeField("S", EFK_SCALAR, EFDT_DOUBLE);
  aScalar->destroy();
  EXPECT_EQ(raisedBy([&] { aScalar->getDouble(&aOk); }).code, 130001);
  // The plain isSetValue answers false for the destroyed scalar. The forms taking an argument
  // raise instead: 130001 for the scalar and 130004 for the vector given true.
  EXPECT_FALSE(aScalar->isSetValue());
  EXPECT_EQ(raisedBy([&] { aScalar->isSetValue(true); }).code, 130001);
  EXPECT_EQ(raisedBy([&] { aVector->isSetValue(true); }).code, 130004);
  EXPECT_FALSE(aVector->isSetValue(false));
}

// makeVector counts as setting the vector as a whole, but each of its elements starts unset.
TEST(DescriptionField, VectorWithUnsetElements) {
  auto aVector = makeField("Values", EFK_VECTOR, EFDT_DOUBLE);
  EXPECT_FALSE(aVector->isSetValue());
  ASSERT_TRUE(aVector->makeVector(3));
  EXPECT_EQ(aVector->getNumberOfElements(), 3);
  EXPECT_TRUE(aVector->isSetValue());
  EXPECT_FALSE(aVector->isSetValue(1));
  // Numeric element reads ignore the element flag, so the fresh element reads as 0.0.
  EXPECT_EQ(aVector->getDouble(1), 0.0);
  EXPECT_TRUE(aVector->setDouble(0, 1, -4.25));
  EXPECT_TRUE(aVector->isSetValue(1));
  EXPECT_EQ(aVector->getDouble(1), -4.25);
  // Index 3 of a 3-element vector is past the end, and isSetValue answers false there rather than
  // raising.
  EXPECT_FALSE(aVector->isSetValue(3));
}

TEST(DescriptionField, StringVectorUnsetElementEndsWith130005) {
  // The dump written before the error reads the vector's first element; it
  // must not raise again (trace level high enough for the dump to be written).
  const std::string aTrace = desctest::traceToFile("desc_string_vector", ORV_TRACE_DEBUG);
  auto aVector = makeField("Names", EFK_VECTOR, EFDT_STRING);
  ASSERT_TRUE(aVector->makeVector(3));
  // The unset string element raises 130005 with the field name, whereas an unset numeric element
  // reads as 0.0.
  const auto aRaised = raisedBy([&] { aVector->getString(1); });
  EXPECT_EQ(aRaised.code, 130005);
  EXPECT_EQ(aRaised.message, "Names");
  const std::string aText = desctest::traceText(aTrace);
  EXPECT_NE(aText.find("[ORV_LOG][!]  READ error 1"), std::string::npos) << aText;
  // The dump line shows <NOT SET> because element 0 is unset too; reading it for the dump must not
  // raise a second time.
  EXPECT_NE(aText.find("[Names]  [VECTOR]  [String]  [Number of elements : 3]  =  <NOT SET>\n"), std::string::npos)
      << aText;
  // With the ok flag: the empty text, no error.
  bool aOk = true;
  EXPECT_EQ(aVector->getString(1, &aOk), "");
  EXPECT_FALSE(aOk);
}

// Out-of-range double reads on a vector normally raise 130007. Two names here instead answer
// -9999.0: PulseDuration and ChirpPulseDurationUs. Duration and the lower-case name still raise,
// so letter case matters.
TEST(DescriptionField, PulseDurationRule) {
  struct Case {
    const char* name;
    int index;
    int code;  // 0: answers -9999.0
  };
  const Case aCases[] = {
      {"PulseDuration", 5, 0},
      {"ChirpPulseDurationUs", 3, 0},
      {"Duration", 5, 130007},
      {"pulseduration", 5, 130007},
  };
  for (const Case& aCase : aCases) {
    auto aVector = makeField(aCase.name, EFK_VECTOR, EFDT_DOUBLE);
    aVector->makeVector(3);
    double aValue = 0.0;
    // raisedBy reports code 0 when the call raises nothing, and that is how the quiet cases are
    // told apart.
    const auto aRaised = raisedBy([&] { aValue = aVector->getDouble(aCase.index); });
    EXPECT_EQ(aRaised.code, aCase.code) << aCase.name;
    if (aCase.code == 0) {
      EXPECT_EQ(aValue, -9999.0) << aCase.name;
    }
  }
  // The integer getter has no such rule.
  auto aInt = makeField("PulseDuration", EFK_VECTOR, EFDT_INTEGER);
  aInt->makeVector(3);
  // The integer vector gets 130007 for index 5 even under the PulseDuration name.
  EXPECT_EQ(raisedBy([&] { aInt->getInteger(5); }).code, 130007);
}

// All three fields are 2 by 3 matrices. The cases are a row one past the end (2, 0), a column one
// past the end (0, 3), and both out (5, 5).
TEST(DescriptionField, RowColumnOutOfRangeCodes) {
  auto aDoubles = makeField("M", EFK_MATRIX, EFDT_DOUBLE);
  auto aInts = makeField("N", EFK_MATRIX, EFDT_INTEGER);
  auto aTexts = makeField("T", EFK_MATRIX, EFDT_STRING);
  for (CFieldOfSection* aField : {aDoubles.get(), aInts.get(), aTexts.get()}) ASSERT_TRUE(aField->makeMatrix(2, 3));
  ASSERT_TRUE(aTexts->setString(1, 2, "x"));
  EXPECT_EQ(aTexts->getString(1, 2), "x");
  struct Case {
    int row;
    int col;
  };
  for (const Case& aCase : {Case{2, 0}, Case{0, 3}, Case{5, 5}}) {
    EXPECT_EQ(raisedBy([&] { aDoubles->getDouble(aCase.row, aCase.col); }).code, 130007);
    EXPECT_EQ(raisedBy([&] { aInts->getInteger(aCase.row, aCase.col); }).code, 130007);
    // An out-of-range string read raises 130005, not 130007; the text setter and resetValue still
    // raise 130007.
    EXPECT_EQ(raisedBy([&] { aTexts->getString(aCase.row, aCase.col); }).code, 130005);
    EXPECT_EQ(raisedBy([&] { aDoubles->setDouble(aCase.row, aCase.col, 1.0); }).code, 130007);
    EXPECT_EQ(raisedBy([&] { aInts->setInteger(aCase.row, aCase.col, 1); }).code, 130007);
    EXPECT_EQ(raisedBy([&] { aTexts->setString(aCase.row, aCase.col, "y"); }).code, 130007);
    EXPECT_EQ(raisedBy([&] { aTexts->resetValue(aCase.row, aCase.col); }).code, 130007);
  }
  // In range: numbers read whatever their flag says; texts need the flag.
  EXPECT_EQ(aDoubles->getDouble(1, 2), 0.0);
  // Element (0, 0) of the text matrix was never set, so reading it raises even though it is in
  // range.
  EXPECT_EQ(raisedBy([&] { aTexts->getString(0, 0); }).code, 130005);
  // Setters with the wrong data type: 130004.
  EXPECT_EQ(raisedBy([&] { aDoubles->setInteger(0, 0, 1); }).code, 130004);
  EXPECT_EQ(raisedBy([&] { aInts->setDouble(0, 0, 1.0); }).code, 130004);
  EXPECT_EQ(raisedBy([&] { aInts->setString(0, 0, "1"); }).code, 130004);
}

// A stored text containing the marker anywhere reads back as empty. It still counts as set, so
// with the flag aOk becomes true.
TEST(DescriptionField, EmptyTextMarkerAnywhere) {
  auto aText = makeField("Label", EFK_SCALAR, EFDT_STRING);
  ASSERT_TRUE(aText->setString(0, 0, "before&quot;&quot;after"));
  EXPECT_TRUE(aText->isSetValue());
  EXPECT_EQ(aText->getString(), "");
  bool aOk = false;
  EXPECT_EQ(aText->getString(&aOk), "");
  EXPECT_TRUE(aOk);
  // A lone entity is stored and read back unchanged, because only the doubled form is the marker.
  ASSERT_TRUE(aText->setString(0, 0, "&quot;"));
  EXPECT_EQ(aText->getString(), "&quot;");

  auto aVector = makeField("Labels", EFK_VECTOR, EFDT_STRING);
  aVector->makeVector(2);
  aVector->setString(0, 1, "&quot;&quot;");
  EXPECT_EQ(aVector->getString(1), "");
  // The index form and the row/column form both apply the marker.
  EXPECT_EQ(aVector->getString(0, 1), "");
}

// On a SCALAR, index 0 is taken as element (0, 0) and index 1 raises 130004. The set text scalar
// still raises 130005 for getString(0).
TEST(DescriptionField, IndexFormsReadVectorsOnly) {
  auto aText = makeField("S", EFK_SCALAR, EFDT_STRING);
  aText->setString(0, 0, "set");
  EXPECT_EQ(raisedBy([&] { aText->getString(0); }).code, 130005);
  EXPECT_EQ(raisedBy([&] { aText->getString(1); }).code, 130004);
  auto aScalar = makeField("D", EFK_SCALAR, EFDT_DOUBLE);
  aScalar->setDouble(0, 0, 7.0);
  EXPECT_EQ(aScalar->getDouble(0), 7.0);
  EXPECT_EQ(raisedBy([&] { aScalar->getDouble(1); }).code, 130004);
  // For a SCALAR, isSetValue(0) answers false even after setDouble, and index 2 raises 130004.
  EXPECT_FALSE(aScalar->isSetValue(0));
  EXPECT_EQ(raisedBy([&] { aScalar->isSetValue(2); }).code, 130004);
  // checkIndexRange accepts 0 for a SCALAR.
  EXPECT_TRUE(aScalar->checkIndexRange(0));
  // A MATRIX without storage: index 0 is in its range but holds nothing.
  auto aMatrix = makeField("M", EFK_MATRIX, EFDT_DOUBLE);
  // Index 0 passes the range check of a MATRIX, but with no storage made the read raises 130007.
  EXPECT_EQ(raisedBy([&] { aMatrix->getDouble(0); }).code, 130007);
}

TEST(DescriptionField, NegativeIndexIsOutOfRangeForEveryKind) {
  // A SCALAR or MATRIX accepts any index below 1 in its range check; a
  // negative one still names no element and ends like a too large one.
  auto aScalar = makeField("D", EFK_SCALAR, EFDT_DOUBLE);
  // Every field used below is set or sized first, so the only reason left for the raise is the
  // negative index.
  aScalar->setDouble(0, 0, 7.0);
  auto aInt = makeField("I", EFK_SCALAR, EFDT_INTEGER);
  aInt->setInteger(0, 0, 3);
  auto aMatrix = makeField("M", EFK_MATRIX, EFDT_DOUBLE);
  aMatrix->makeMatrix(2, 2);
  auto aIntMatrix = makeField("N", EFK_MATRIX, EFDT_INTEGER);
  aIntMatrix->makeMatrix(1, 1);
  auto aVector = makeField("V", EFK_VECTOR, EFDT_DOUBLE);
  aVector->makeVector(2);
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case aCases[] = {
      {"scalar double", [&] { aScalar->getDouble(-1); }},
      {"scalar integer", [&] { aInt->getInteger(-1); }},
      {"matrix double", [&] { aMatrix->getDouble(-1); }},
      {"matrix integer", [&] { aIntMatrix->getInteger(-2); }},
      {"vector double", [&] { aVector->getDouble(-1); }},
  };
  // Each case reports its label, so a failing kind is named in the test output.
  for (const Case& aCase : aCases) EXPECT_EQ(raisedBy(aCase.call).code, 130007) << aCase.what;
  // Index 0 still reads element (0, 0).
  EXPECT_EQ(aScalar->getDouble(0), 7.0);
  EXPECT_EQ(aInt->getInteger(0), 3);
}

// For a SCALAR, resetAllValues clears the flag and keeps the stored value. A vector instead loses
// its elements. resetValue clears only one element's flag and leaves the vector set.
TEST(DescriptionField, ResetAllValues) {
  auto aScalar = makeField("S", EFK_SCALAR, EFDT_INTEGER);
  aScalar->setInteger(0, 0, 42);
  aScalar->resetAllValues();
  EXPECT_FALSE(aScalar->isSetValue());
  EXPECT_EQ(aScalar->peekInteger(0, 0), 42);  // the value stays in storage
  auto aVector = makeField("V", EFK_VECTOR, EFDT_INTEGER);
  aVector->makeVector(4);
  aVector->resetAllValues();
  // After resetAllValues the vector holds 0 elements, so it must be made again before use.
  EXPECT_EQ(aVector->getNumberOfElements(), 0);
  EXPECT_FALSE(aVector->isSetValue());
  auto aText = makeField("T", EFK_VECTOR, EFDT_STRING);
  aText->makeVector(2);
  aText->setString(0, 0, "a");
  aText->resetValue(0, 0);
  EXPECT_FALSE(aText->isSetValue(0));
  EXPECT_TRUE(aText->isSetValue());
}

// Copying from an unset source succeeds and leaves the target as it was.
TEST(DescriptionField, CopyField) {
  auto aSource = makeField("Src", EFK_MATRIX, EFDT_DOUBLE);
  auto aTarget = makeField("Dst", EFK_MATRIX, EFDT_DOUBLE);
  aTarget->makeMatrix(1, 1);
  aTarget->setDouble(0, 0, 9.0);
  // Unset source: nothing changes.
  EXPECT_TRUE(aTarget->copyField(*aSource));
  EXPECT_EQ(aTarget->getDouble(0, 0), 9.0);
  aSource->makeMatrix(2, 2);
  aSource->setDouble(1, 1, 3.5);
  EXPECT_TRUE(aTarget->copyField(*aSource));
  // A set source resizes the target to its own shape. The element flags come along, so (0, 0)
  // stays unset while (1, 1) holds 3.5.
  EXPECT_EQ(aTarget->getRowNbr(), 2);
  EXPECT_EQ(aTarget->getColNbr(), 2);
  EXPECT_TRUE(aTarget->isSetElement(1, 1));
  EXPECT_FALSE(aTarget->isSetElement(0, 0));
  EXPECT_EQ(aTarget->getDouble(1, 1), 3.5);
  // Double into Integer: 130004.
  auto aInts = makeField("I", EFK_MATRIX, EFDT_INTEGER);
  // copyField checks the data types and raises 130004 when a Double source meets an Integer
  // target.
  EXPECT_EQ(raisedBy([&] { aInts->copyField(*aSource); }).code, 130004);
  // Texts are copied, not shared.
  auto aTextSource = makeField("A", EFK_SCALAR, EFDT_STRING);
  auto aTextTarget = makeField("B", EFK_SCALAR, EFDT_STRING);
  aTextSource->setString(0, 0, "one");
  // After the copy, changing the source leaves the target text unchanged.
  aTextTarget->copyField(*aTextSource);
  aTextSource->setString(0, 0, "two");
  EXPECT_EQ(aTextTarget->getString(), "one");
}

// The MULTIPLE parent is set only when every member is set. resetAllValues on it reaches its
// members too.
TEST(DescriptionField, RecordIsSetOnlyWhenEveryMemberIsSet) {
  TwoMembers aFields("Rec", EFK_SCALAR, EFK_SCALAR, EFDT_DOUBLE);
  CFieldOfSection& aRecord = aFields.parent;
  CFieldOfSection& aA = aFields.a;
  CFieldOfSection& aB = aFields.b;
  EXPECT_FALSE(aRecord.isSetValue());
  aA.setDouble(0, 0, 1.0);
  EXPECT_FALSE(aRecord.isSetValue());
  aB.setDouble(0, 0, 2.0);
  EXPECT_TRUE(aRecord.isSetValue());
  // With SCALAR members the record counts as one element.
  EXPECT_EQ(aRecord.getNumberOfElements(), 1);
  aRecord.resetAllValues();
  EXPECT_FALSE(aA.isSetValue());
  EXPECT_FALSE(aRecord.isSetValue());
  // A record can not be made a vector.
  EXPECT_EQ(raisedBy([&] { aRecord.makeVector(2); }).code, 130004);
  EXPECT_EQ(raisedBy([&] { aRecord.makeMatrix(1, 1); }).code, 130004);
}

// makeVector on a table parent sizes every member vector, and the parent then reports that size as
// its own.
TEST(DescriptionField, TableMakeVector) {
  TwoMembers aFields("Tab", EFK_VECTOR, EFK_VECTOR, EFDT_INTEGER);
  CFieldOfSection& aTable = aFields.parent;
  EXPECT_FALSE(aTable.isSetValue());
  ASSERT_TRUE(aTable.makeVector(5));
  EXPECT_EQ(aFields.a.getNumberOfElements(), 5);
  EXPECT_EQ(aFields.b.getNumberOfElements(), 5);
  EXPECT_EQ(aTable.getNumberOfElements(), 5);
  EXPECT_TRUE(aTable.isSetValue());
}

TEST(DescriptionField, DumpTexts) {
  // ORV_TRACE_VERBOSE is the level at which printInfo writes its lines into the trace file.
  const std::string aTrace = desctest::traceToFile("desc_dump", ORV_TRACE_VERBOSE);
  auto aMatrix = makeField("Grid", EFK_MATRIX, EFDT_DOUBLE);
  aMatrix->makeMatrix(2, 3);
  aMatrix->setDouble(0, 0, 0.1);
  // The matrix line gives its shape and then the value of element (0, 0) printed with 18 decimals,
  // and the line ends there.
  aMatrix->printInfo();
  auto aInt = makeField("Count", EFK_SCALAR, EFDT_INTEGER);
  // An unset scalar prints EMPTY instead of the = part; after the set the same field prints its
  // value.
  aInt->printInfo();
  aInt->setInteger(0, 0, -12);
  aInt->printInfo();
  auto aText = makeField("Label", EFK_SCALAR, EFDT_STRING);
  aText->setString(0, 0, "abc");
  aText->printInfo();
  CFieldOfSection aUnnamed(nullptr, EFK_SCALAR, EFDT_INTEGER);
  // The unnamed field writes no line, so its fixed name never appears in the trace.
  aUnnamed.printInfo();
  const std::string aText2 = desctest::traceText(aTrace);
  EXPECT_NE(aText2.find("VT][Grid]  [MARTIX]  [Double]  [Row Nbr : 2]  [Col Nbr : 3]  =  0.100000000000000006\n"),
            std::string::npos)
      << aText2;
  EXPECT_NE(aText2.find("VT][Count]  [SCALAR]  [Integer] : EMPTY\n"), std::string::npos) << aText2;
  EXPECT_NE(aText2.find("VT][Count]  [SCALAR]  [Integer]  =  -12\n"), std::string::npos) << aText2;
  EXPECT_NE(aText2.find("VT][Label]  [SCALAR]  [String]  =  [abc]\n"), std::string::npos) << aText2;
  EXPECT_EQ(aText2.find("Not initialised"), std::string::npos) << aText2;
}

// Each case sets its own trace level and checks whether its line appears. The index range line
// starts at level 10 and the row/column detail at 11. The data type line starts at 10, and the
// error lines start at 1.
TEST(DescriptionField, TraceLinesAppearFromTheirLevelOn) {
  auto aVector = makeField("Vec", EFK_VECTOR, EFDT_DOUBLE);
  aVector->makeVector(3);
  auto aMatrix = makeField("Grid", EFK_MATRIX, EFDT_INTEGER);
  aMatrix->makeMatrix(2, 2);
  auto aScalar = makeField("S", EFK_SCALAR, EFDT_DOUBLE);
  CFieldOfSection aRecord("Rec", EFK_MULTIPLE, EFDT_FIELD_POINTER);
  struct Case {
    const char* what;
    int level;
    std::function<void()> call;
    const char* text;
    bool written;
  };
  const Case aCases[] = {
      {"index range", 9, [&] { aVector->checkIndexRange(5); }, " index : 5 ; numer of elements : 3 Vec\n", false},
      {"index range", 10, [&] { aVector->checkIndexRange(5); }, " index : 5 ; numer of elements : 3 Vec\n", true},
      {"row/col range", 10, [&] { aMatrix->checkIndexRange(0, 7); }, "mRowNbr = 2\n", false},
      {"row/col range", 11, [&] { aMatrix->checkIndexRange(0, 7); },
       "mRowNbr = 2\ntheRow = 0\nmColNbr = 2\ntheCol = 7\n", true},
      {"data type", 9, [&] { raisedBy([&] { aRecord.makeMatrix(1, 1); }); }, "mDataTypeId : 3\n", false},
      {"data type", 10, [&] { raisedBy([&] { aRecord.makeMatrix(1, 1); }); }, "mDataTypeId : 3\n", true},
      {"error lines", 0, [&] { raisedBy([&] { aScalar->setDouble(5, 0, 1.0); }); }, "[ORV_LOG][!] ", false},
      {"error lines", 1, [&] { raisedBy([&] { aScalar->setDouble(5, 0, 1.0); }); },
       "[ORV_LOG][*]orv_description_section.cpp [CFieldOfSection::setDouble:", true},
      {"error lines", 1, [&] { raisedBy([&] { aScalar->setDouble(5, 0, 1.0); }); },
       "[ORV_LOG][!] mRowNbr = 1 theRow = 5\n", true},
      {"error lines", 1, [&] { raisedBy([&] { aScalar->setDouble(5, 0, 1.0); }); },
       "[ORV_LOG][!] mColNbr = 1 theCol = 0\n", true},
  };
  // aIndex gives each case its own trace file, so output from one case cannot satisfy the check of
  // another.
  int aIndex = 0;
  for (const Case& aCase : aCases) {
    const std::string aTrace = desctest::traceToFile("desc_field_levels_" + std::to_string(aIndex++), aCase.level);
    // The raising calls are wrapped in raisedBy so the loop survives them; only the written text
    // is checked.
    aCase.call();
    const std::string aText = desctest::traceText(aTrace);
    EXPECT_EQ(aText.find(aCase.text) != std::string::npos, aCase.written)
        << aCase.what << " at level " << aCase.level << ":\n" << aText;
  }
}

// The record check walks its members, and the first member of the wrong kind raises 130004 under
// that member's name.
TEST(DescriptionField, RecordMemberOfAnotherKindIsNamedInTheError) {
  TwoMembers aRecord("Rec", EFK_SCALAR, EFK_VECTOR, EFDT_DOUBLE);
  aRecord.a.setDouble(0, 0, 1.0);
  const auto aRaised = raisedBy([&] { aRecord.parent.isSetValue(); });
  EXPECT_EQ(aRaised.code, 130004);
  EXPECT_EQ(aRaised.message, "b");
  // A member scalar without storage: 130001.
  CFieldOfSection aRecord2("Rec2", EFK_MULTIPLE, EFDT_FIELD_POINTER);
  CFieldOfSection aC("c", EFK_SCALAR, EFDT_DOUBLE, 0);
  // Member c loses its storage, so the record check raises 130001 and names c.
  aC.destroy();
  aRecord2.makeSubFieldSlots(1);
  aRecord2.setSubField(0, &aC);
  const auto aNoStorage = raisedBy([&] { aRecord2.isSetValue(); });
  EXPECT_EQ(aNoStorage.code, 130001);
  EXPECT_EQ(aNoStorage.message, "c");
}

// A 64-bit value is kept whole, copied whole, and never cut by the 32-bit
// getters: they refuse it (quietly with an ok flag, else 130004), while
// values within 32 bits read the same through both.
TEST(DescriptionField, WideIntegerIsNeverCut) {
  // kBeyond is 4294967301, which is 2^32 + 5 and just out of 32-bit range.
  const int64_t kBeyond = (int64_t{1} << 32) + 5;
  auto aWide = makeField("HeaderOffset", EFK_SCALAR, EFDT_INTEGER);
  // The field is marked wide before the 64-bit value is stored in it.
  aWide->setWideInteger(true);
  aWide->setInteger64(0, 0, kBeyond);
  EXPECT_EQ(aWide->getInteger64(), kBeyond);
  EXPECT_EQ(aWide->peekInteger(0, 0), kBeyond);
  EXPECT_EQ(raisedBy([&] { aWide->getInteger(); }).code, 130004);
  EXPECT_EQ(raisedBy([&] { aWide->getInteger(0, 0); }).code, 130004);
  bool aOk = true;
  // With the ok flag the 32-bit getter answers CORV_FAIL_INTEGER and clears aOk rather than
  // returning a cut value.
  EXPECT_EQ(aWide->getInteger(&aOk), CORV_FAIL_INTEGER);
  EXPECT_FALSE(aOk);
  auto aCopy = makeField("HeaderOffset", EFK_SCALAR, EFDT_INTEGER);
  // copyField carries the whole 64-bit value into a field of the same name.
  aCopy->copyField(*aWide);
  EXPECT_EQ(aCopy->getInteger64(), kBeyond);
  // The 32-bit bounds and -1 read back unchanged through getInteger, both with and without the
  // flag.
  for (const int64_t aValue : {int64_t{INT32_MIN}, int64_t{-1}, int64_t{INT32_MAX}}) {
    aWide->setInteger64(0, 0, aValue);
    EXPECT_EQ(aWide->getInteger(), aValue);
    EXPECT_EQ(aWide->getInteger(&aOk), aValue);
    EXPECT_TRUE(aOk);
  }
  auto aVector = makeField("Offsets", EFK_VECTOR, EFDT_INTEGER);
  aVector->makeVector(1);
  // -kBeyond in a vector element makes the indexed 32-bit getter raise 130004 as well.
  aVector->setInteger64(0, 0, -kBeyond);
  EXPECT_EQ(raisedBy([&] { aVector->getInteger(0); }).code, 130004);
}
