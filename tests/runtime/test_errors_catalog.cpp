// The error catalogue: the installed file, the file format, look-ups and
// their fall-back texts, and files that do not hold what their counts say.
#include "runtime/log_test_support.h"
#include "runtime/orv_log.h"

namespace {

using logtest::CRunTest;

class ErrorCatalogTest : public CRunTest {
 protected:
  // Loads theText written as the catalogue file theName into theCatalog.
  void load(const std::string& theText, CErrorCatalog& theCatalog, const std::string& theName) {
    testsupport::writeFile(file(theName), theText);
    ASSERT_TRUE(theCatalog.load(file(theName)));
  }
  void load(const std::string& theText) { load(theText, mCatalog, "cat.des"); }
  std::string reportText(int theCode) const {
    std::string aText;
    mCatalog.getErrorText(theCode, aText);
    return aText;
  }
  CErrorCatalog mCatalog;
};

// Three classes A (no block), BB (two texts) and C (one text).
const char* const kSmall =
    "3\n"
    "names\n"
    "A\n"
    "BB, second token\n"
    "C\n"
    "texts\n"
    "Class A text\n"
    "Class BB text\n"
    "Class C text\n"
    "[ErrorCodeInfo_C]\n"
    "1\n"
    "C one\n"
    "  [ErrorCodeInfo_BB] \t\n"
    "2\n"
    "BB one\n"
    "BB two\n";

TEST_F(ErrorCatalogTest, EmptyCatalogueGivesTheInitTexts) {
  EXPECT_EQ(reportText(40002), "AN ERROR OCCUR DURING Orvanta INIT  : [40002]");
  std::string aClass = "x";
  std::string aSub = "x";
  EXPECT_FALSE(mCatalog.getCodeTexts(40002, aClass, aSub));
  EXPECT_EQ(aClass, "AN ERROR OCCUR DURING Orvanta INIT");
  EXPECT_EQ(aSub, "");
}

TEST_F(ErrorCatalogTest, LookUpsOfTheSmallCatalogue) {
  load(kSmall);
  EXPECT_EQ(mCatalog.classCount(), 3);
  struct {
    int mCode;
    const char* mReport;
    bool mOk;
    const char* mClass;
    const char* mSub;
  } const kCases[] = {
      {0, "Class A text", true, "Class A text", "Class A text"},
      {10000, "Class BB text", true, "Class BB text", "Class BB text"},
      {10001, "BB one", true, "Class BB text", "BB one"},
      {10002, "BB two", true, "Class BB text", "BB two"},
      {10003, "GENERIC ERROR WRONG CODE  :  10003 [1 : 2]", false, "Class BB text", "GENERIC ERROR WRONG CODE"},
      {20001, "C one", true, "Class C text", "C one"},
      {1, "GENERIC ERROR WRONG CODE  :  1 [0 : 0]", false, "Class A text", "GENERIC ERROR WRONG CODE"},
      {990000, "", false, "GENERIC ERROR WRONG CODE", ""},
      {990001, "GENERIC ERROR WRONG CODE  :  990001 [99 : 0]", false, "GENERIC ERROR WRONG CODE", ""},
      {30000, "", false, "GENERIC ERROR WRONG CODE", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mCode);
    EXPECT_EQ(reportText(c.mCode), c.mReport);
    std::string aClass;
    std::string aSub;
    EXPECT_EQ(mCatalog.getCodeTexts(c.mCode, aClass, aSub), c.mOk);
    EXPECT_EQ(aClass, c.mClass);
    EXPECT_EQ(aSub, c.mSub);
  }
}

TEST_F(ErrorCatalogTest, WrongCodeWritesItsTraceLines) {
  openStreams();
  fdfSetTraceLevel(ORV_TRACE_ACTIVE);
  load(kSmall);
  reportText(10005);
  EXPECT_EQ(traceText(),
            "******** aActPEC = 1\n******** mPECNbr = 3\n******** aActSEC = 4\n******** mSECNbr[aActPEC] = 2\n");
}

TEST_F(ErrorCatalogTest, LinesAfterAHashLineAreNeverRead) {
  std::string aText = kSmall;
  aText.insert(aText.find("[ErrorCodeInfo_C]"), "# end of blocks\n");
  load(aText);
  EXPECT_EQ(mCatalog.subCodeCount(2), 0);
  EXPECT_EQ(mCatalog.subCodeCount(1), 0);
  EXPECT_EQ(reportText(20001), "GENERIC ERROR WRONG CODE  :  20001 [2 : 0]");
}

TEST_F(ErrorCatalogTest, ANameThatBeginsAnotherClassNameTakesItsEarlierBlock) {
  load("2\nn\nAB\nABC\nt\nAB text\nABC text\n[ErrorCodeInfo_ABC]\n1\nfrom ABC\n[ErrorCodeInfo_AB]\n1\nfrom AB\n");
  EXPECT_EQ(reportText(1), "from ABC");
  EXPECT_EQ(reportText(10001), "from ABC");
}

TEST_F(ErrorCatalogTest, CountsBeyondTheFileAreNoCrash) {
  // A huge class count: no more classes than lines, missing lines are empty.
  load("2000000000\nn\nA\nB\n");
  EXPECT_LE(mCatalog.classCount(), 4);
  std::string aText;
  mCatalog.getErrorText(10000, aText);
  EXPECT_EQ(aText, "");
  // A negative count gives an empty catalogue.
  CErrorCatalog aNegative;
  load("-5\nn\n", aNegative, "neg.des");
  EXPECT_EQ(aNegative.classCount(), 0);
  aNegative.getErrorText(40002, aText);
  EXPECT_EQ(aText, "AN ERROR OCCUR DURING Orvanta INIT  : [40002]");
  // A block count beyond the end takes only the lines that are there.
  CErrorCatalog aBlock;
  load("1\nn\nA\nt\nA text\n[ErrorCodeInfo_A]\n99999999999\none\ntwo\n", aBlock, "block.des");
  EXPECT_EQ(aBlock.subCodeCount(0), 2);
  aBlock.getErrorText(2, aText);
  EXPECT_EQ(aText, "two");
  // A heading on the last line has no count.
  CErrorCatalog aLast;
  load("1\nn\nA\nt\nA text\n[ErrorCodeInfo_A]\n", aLast, "last.des");
  EXPECT_EQ(aLast.subCodeCount(0), 0);
}

TEST_F(ErrorCatalogTest, LongTextsAreCutTo1025Characters) {
  const std::string aLong(3000, 'L');
  load("1\nn\nA\nt\n" + aLong + "\n[ErrorCodeInfo_A]\n1\n" + aLong + "\n");
  EXPECT_EQ(reportText(0), std::string(1025, 'L'));
  EXPECT_EQ(reportText(1), std::string(1025, 'L'));
}

TEST_F(ErrorCatalogTest, MissingFileIsSoughtInTheWorkingDirectory) {
  testsupport::writeFile(file("only_here.des"), kSmall);
  EXPECT_TRUE(mCatalog.load("/nonexistent/dir/only_here.des"));
  EXPECT_EQ(mCatalog.classCount(), 3);
  CErrorCatalog aNone;
  EXPECT_FALSE(aNone.load("/nonexistent/dir/nowhere.des"));
  EXPECT_EQ(aNone.classCount(), 0);
}

// Every code that the program raises has its own text in the installed
// catalogue, and class numbers are file positions.
TEST_F(ErrorCatalogTest, InstalledCatalogueHasATextForEveryRaisedCode) {
  ASSERT_TRUE(mCatalog.load(PELLIMOR_RESOURCES_DIR "/orv_errors_catalog.des"));
  EXPECT_EQ(mCatalog.classCount(), 32);
  const int kCodes[] = {20000,  30000,  40000,  40001,  40002,  40003,  40004,  40005,  40006,  40011,
                        40012,  40021,  50000,  70000,  70003,  70030,  90002,  100001, 100023, 120000, 130000,
                        130001, 130002, 130003, 130004, 130005, 130006, 130007, 140000, 140001, 140002,
                        310001, 310009};
  for (int aCode : kCodes) {
    SCOPED_TRACE(aCode);
    std::string aClass;
    std::string aSub;
    EXPECT_TRUE(mCatalog.getCodeTexts(aCode, aClass, aSub));
    EXPECT_FALSE(aClass.empty());
    EXPECT_NE(aSub.find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(aSub.find("GENERIC ERROR WRONG CODE"), std::string::npos);
    EXPECT_EQ(aSub.find("Reserved"), std::string::npos);
    std::string aReport;
    mCatalog.getErrorText(aCode, aReport);
    EXPECT_EQ(aReport, aSub);
  }
  std::string aText;
  mCatalog.getErrorText(50000, aText);
  EXPECT_EQ(aText, "Processing stopped on request of the calling application");
  mCatalog.getErrorText(40002, aText);
  EXPECT_EQ(aText, "The file does not exist or cannot be read");
}

}  // namespace

namespace {

// A catalogue of theCount classes named C00000, C00001, ... (no name begins
// another) whose blocks stand in
// reverse class order, class i declaring i % 3 texts "t<i>.<k>"; every
// tenth class shares the name of the class before it (and so its block).
std::string manyClasses(int theCount) {
  std::string aText = std::to_string(theCount) + "\nnames\n";
  auto aName = [](int i) { return fdfFormat("C%05d", i % 10 == 9 ? i - 1 : i); };
  for (int i = 0; i < theCount; ++i) aText += aName(i) + "\n";
  aText += "texts\n";
  for (int i = 0; i < theCount; ++i) aText += "class " + std::to_string(i) + "\n";
  for (int i = theCount - 1; i >= 0; --i) {
    if (i % 10 == 9) continue;
    aText += "[ErrorCodeInfo_" + aName(i) + "]\n" + std::to_string(i % 3) + "\n";
    for (int k = 1; k <= i % 3; ++k) aText += "t" + std::to_string(i) + "." + std::to_string(k) + "\n";
  }
  return aText;
}

}  // namespace

// Every class of a large catalogue finds its own block (the blocks are
// found in one pass over the file) and classes of the same name share one.
TEST_F(ErrorCatalogTest, LargeCatalogueEveryClassFindsItsBlock) {
  const int kCount = 20000;
  load(manyClasses(kCount));
  ASSERT_EQ(mCatalog.classCount(), kCount);
  for (int i = 0; i < kCount; ++i) {
    const int aOwner = i % 10 == 9 ? i - 1 : i;
    ASSERT_EQ(mCatalog.subCodeCount(i), aOwner % 3) << i;
    ASSERT_EQ(reportText(i * 10000), "class " + std::to_string(i));
    for (int k = 1; k <= aOwner % 3; ++k) {
      ASSERT_EQ(reportText(i * 10000 + k), "t" + std::to_string(aOwner) + "." + std::to_string(k)) << i;
    }
  }
}
