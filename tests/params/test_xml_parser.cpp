// XML file reader: element list, texts, pre-escape, end-of-file modes, limits.
#include <algorithm>
#include <random>
#include <string>

#include "params/orv_xml_parser.h"
#include "runtime/orv_log.h"
#include "test_xml_support.h"

using xmltest::XmlTest;

namespace {

// Parses theText written to a file of the test's folder.
class XmlParser : public XmlTest {
 protected:
  CXmlElementList* parse(const std::string& theText, int theCapacity = 100) {
    const std::string aPath = write("doc.xml", theText);
    mList = forv_xml_parser(aPath.c_str(), theCapacity, true);
    return mList;
  }
  void TearDown() override {
    forv_xml_free_list(mList);
    XmlTest::TearDown();
  }
  const CXmlElement& at(int theIndex) const { return *mList->getElement(theIndex); }
  CXmlElementList* mList = nullptr;
};

}  // namespace

TEST_F(XmlParser, ElementsInDocumentOrderWithDepthTextAndAttributes) {
  ASSERT_NE(parse("<?xml version=\"1.0\" ?>\n"
                  "<root>\n"
                  "   <a  x=\"1\" y='two'>hello</a>\n"
                  "   <b>\n"
                  "      <xs:c NumberOfElements = \"3\"/>\n"
                  "   </b>\n"
                  "</root>\n"),
            nullptr);
  ASSERT_EQ(mList->getElementNbr(), 4);
  EXPECT_EQ(at(0).mName, "root");
  EXPECT_EQ(at(0).mDepth, 0);
  EXPECT_EQ(at(1).mName, "a");
  EXPECT_EQ(at(1).mDepth, 1);
  ASSERT_NE(at(1).getText(), nullptr);
  EXPECT_STREQ(at(1).getText(), "hello");
  EXPECT_EQ(at(1).mAttributeNbr, 2);
  EXPECT_STREQ(at(1).getAttribute("x"), "1");
  EXPECT_STREQ(at(1).getAttribute("y"), "two");
  EXPECT_EQ(at(1).getAttribute("X"), nullptr);  // names are case-sensitive
  EXPECT_EQ(at(2).mDepth, 1);
  EXPECT_EQ(at(3).mName, "xs:c");  // the prefix stays in the name
  EXPECT_EQ(at(3).mDepth, 2);
  EXPECT_STREQ(at(3).getAttribute("NumberOfElements"), "3");
  EXPECT_EQ(mList->getElement(4), nullptr);
  EXPECT_EQ(mList->getElement(-1), nullptr);
  EXPECT_EQ(mList->mCurrentDepth, 0);
}

TEST_F(XmlParser, TextRules) {
  ASSERT_NE(parse("<r>\n"
                  "<empty></empty>\n"
                  "<blank>   </blank>\n"
                  "<five>  5 </five>\n"
                  "<two>first part\n"
                  "second part</two>\n"
                  "<outer>lead<inner>in</inner>tail</outer>\n"
                  "</r>\n"),
            nullptr);
  EXPECT_EQ(at(1).getText(), nullptr);
  EXPECT_EQ(at(1).mTextNbr, 0);
  EXPECT_EQ(at(2).getText(), nullptr);
  EXPECT_STREQ(at(3).getText(), "5 ");  // leading blanks skipped, trailing kept
  EXPECT_STREQ(at(4).getText(), "first part");  // only the part on the first line
  EXPECT_STREQ(at(5).getText(), "lead");
  EXPECT_STREQ(at(6).getText(), "in");
}

TEST_F(XmlParser, EntityReferencesBecomeMarks) {
  ASSERT_NE(parse("<r><t>x &amp; y</t><q>&quot;&apos;&lt;&gt;</q></r>\n"), nullptr);
  EXPECT_STREQ(at(1).getText(), "x ##amp y");
  EXPECT_STREQ(at(2).getText(), "##quot##apos##lt##gt");
}

TEST(XmlParserEscape, PreEscapeTable) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case kCases[] = {
      {"&quot;", "##quot"},
      {"&apos;", "##apos"},
      {"&amp;", "##amp"},
      {"&lt;", "##lt"},
      {"&gt;", "##gt"},
      {"a&b", "a&b"},
      {"&amp;amp;", "##ampamp;"},
      {"\x80", "####BIG0"},
      {"\xA0", "####BIGP"},
      {"\xA4", "####BIGT"},
      {"\xA5\xE9", "\xA5\xE9"},  // folding comes after the pre-escape
      {"", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(flocal_escapeXmlLine(c.in), c.out) << c.in;
}

TEST_F(XmlParser, ByteMappingAndFolding) {
  ASSERT_NE(parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                  "<r><t>caf\xE9 \xB0 \xF1\xF6\xFC</t><u>a\xA0z</u></r>\n"),
            nullptr);
  EXPECT_STREQ(at(1).getText(), "cafe d nou");
  EXPECT_STREQ(at(2).getText(), "a####BIGPz");
}

TEST_F(XmlParser, LastLineWithoutLineBreakIsReadInTheSecondMode) {
  // The closing tag stands on an unterminated last line: the first mode drops
  // that line and fails, the second mode reads it.
  ASSERT_NE(parse("<r>\n<a>1</a>\n<b>2</b></r>"), nullptr);
  ASSERT_EQ(mList->getElementNbr(), 3);
  EXPECT_STREQ(at(2).getText(), "2");
  forv_xml_free_list(mList);
  ASSERT_NE(parse("<r>\n<a>1</a>\n<b>2</b></r>\n"), nullptr);
  EXPECT_EQ(mList->getElementNbr(), 3);
}

TEST_F(XmlParser, MalformedFileIsTracedTwiceAndGivesNull) {
  openTrace(ORV_TRACE_ACTIVE);
  EXPECT_EQ(parse("<r><a></r>\n"), nullptr);
  const std::string aTrace = traceText();
  size_t aCount = 0;
  for (size_t p = aTrace.find("mismatched tag at line"); p != std::string::npos;
       p = aTrace.find("mismatched tag at line", p + 1))
    ++aCount;
  EXPECT_EQ(aCount, 2u);
  EXPECT_NE(aTrace.find(" at line <r><a></r>"), std::string::npos);
}

TEST_F(XmlParser, NoFileNamesAndMissingFile) {
  openTrace(ORV_TRACE_ACTIVE);
  EXPECT_EQ(forv_xml_parser(nullptr, 10, true), nullptr);
  EXPECT_EQ(forv_xml_parser("", 10, true), nullptr);
  EXPECT_EQ(forv_xml_parser("NotOK", 10, true), nullptr);
  EXPECT_EQ(forv_xml_parser(path("missing.xml").c_str(), 10, true), nullptr);
  const std::string aTrace = traceText();
  EXPECT_NE(aTrace.find("theName null or less then 1\n"), std::string::npos);
  EXPECT_NE(aTrace.find("theName = NotOK\n"), std::string::npos);
}

TEST_F(XmlParser, LongLines) {
  // A line just under the limit is read whole.
  const std::string aLong(49990, 'x');
  ASSERT_NE(parse("<r>\n<t>" + aLong + "</t>\n</r>\n"), nullptr);
  ASSERT_NE(at(1).getText(), nullptr);
  EXPECT_EQ(std::string(at(1).getText()), aLong);
  forv_xml_free_list(mList);
  mList = nullptr;
  // A line of 50,000 characters ends the reading; the root closes after it.
  const std::string aTooLong(50000 - 7, 'y');
  EXPECT_EQ(parse("<r>\n<t>" + aTooLong + "</t>\n</r>\n"), nullptr);
  // The same after the root has closed: the document is complete.
  EXPECT_NE(parse("<r><t>ok</t></r>\n<!--" + std::string(50000, 'z') + "-->\n"), nullptr);
}

TEST_F(XmlParser, DeepDocumentGrowsTheDepthStack) {
  std::string aText;
  const int kDepth = 300;
  for (int i = 0; i < kDepth; ++i) aText += "<e" + std::to_string(i) + ">";
  aText += "leaf";
  for (int i = kDepth - 1; i >= 0; --i) aText += "</e" + std::to_string(i) + ">";
  ASSERT_NE(parse(aText + "\n"), nullptr);
  ASSERT_EQ(mList->getElementNbr(), kDepth);
  EXPECT_EQ(at(kDepth - 1).mDepth, kDepth - 1);
  EXPECT_STREQ(at(kDepth - 1).getText(), "leaf");
  EXPECT_GE(mList->mDepthStackSize, kDepth);
}

TEST_F(XmlParser, ElementArrayGrowsFromASmallCapacity) {
  ASSERT_NE(parse("<r><a/><b/><c/><d/><e/></r>\n", 1), nullptr);
  EXPECT_EQ(mList->getElementNbr(), 6);
  EXPECT_GE(mList->mCapacity, 6);
  EXPECT_EQ(at(5).mName, "e");
}

TEST_F(XmlParser, EntityAmplificationIsRefused) {
  std::string aDoc = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY a0 \"xxxxxxxxxx\">\n";
  for (int i = 1; i <= 10; ++i) {
    aDoc += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) aDoc += "&a" + std::to_string(i - 1) + ";";
    aDoc += "\">\n";
  }
  aDoc += "]>\n<r>&a10;</r>\n";
  EXPECT_EQ(parse(aDoc), nullptr);
}

TEST_F(XmlParser, ExternalEntitiesAreNotLoaded) {
  const std::string aSecret = write("secret.txt", "TOPSECRET\n");
  ASSERT_NE(parse("<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY x SYSTEM \"file://" + aSecret +
                  "\">\n]>\n<r><t>a&x;b</t></r>\n"),
            nullptr);
  ASSERT_NE(at(1).getText(), nullptr);
  EXPECT_EQ(std::string(at(1).getText()).find("TOPSECRET"), std::string::npos);
}

TEST_F(XmlParser, LineLengthLimitBoundary) {
  // 49,999 characters on a line are read; 50,000 end the reading there.
  struct Case {
    size_t length;
    bool read;
  };
  for (const Case& c : {Case{49999, true}, Case{50000, false}}) {
    const std::string aLine = "<t>" + std::string(c.length - 7, 'x') + "</t>";
    ASSERT_EQ(aLine.size(), c.length);
    CXmlElementList* aList = parse("<r>\n" + aLine + "\n</r>\n");
    EXPECT_EQ(aList != nullptr, c.read) << c.length;
    forv_xml_free_list(aList);
    mList = nullptr;
  }
}

namespace {

// The searches as plain walks over the list, the reference for the index.
int walkNext(const CXmlElementList& theList, int thePos, const std::string& theName) {
  for (int i = thePos + 1; i < theList.getElementNbr(); ++i)
    if (theList.getElement(i)->mName == theName) return i;
  return -1;
}
int walkWithinReach(const CXmlElementList& theList, int thePos, const std::string& theName) {
  int aMinDepth = 1 << 30;
  for (int i = thePos + 1; i < theList.getElementNbr(); ++i) {
    const CXmlElement* e = theList.getElement(i);
    if (e->mName == theName) return aMinDepth < e->mDepth ? -1 : i;
    aMinDepth = std::min(aMinDepth, e->mDepth);
  }
  return -1;
}
int walkInside(const CXmlElementList& theList, int thePos, const std::string& theName) {
  const int aDepth = theList.getElement(thePos)->mDepth;
  for (int i = thePos + 1; i < theList.getElementNbr(); ++i) {
    const CXmlElement* e = theList.getElement(i);
    if (e->mDepth <= aDepth) return -1;
    if (e->mName == theName) return i;
  }
  return -1;
}

}  // namespace

// The index answers every search as a walk over the list would, on
// documents of random shape (names from a small set, so that every kind of
// candidate occurs), and follows elements added after its first use.
TEST(XmlElementIndex, AnswersAsTheWalksOverTheList) {
  std::mt19937 aRandom(15);
  const std::string kNames[] = {"a", "b", "c", "Value", "Row"};
  for (int aDoc = 0; aDoc < 200; ++aDoc) {
    CXmlElementList aList(4);
    const int aCount = 1 + static_cast<int>(aRandom() % 60);
    for (int i = 0; i < aCount; ++i) {
      // Close a random number of open elements (the root stays open).
      int aClose = static_cast<int>(aRandom() % 3);
      while (aClose-- > 0 && aList.mCurrentDepth > 1) aList.endElement();
      aList.addElement(kNames[aRandom() % 5].c_str(), 0, nullptr, nullptr);
      if (i == aCount / 2) aList.index();  // used before the list is complete
    }
    const CXmlElementIndex& aIndex = aList.index();
    ASSERT_EQ(aIndex.indexedCount(), aCount);
    for (int p = -1; p < aCount; ++p) {
      for (const std::string& aName : kNames) {
        SCOPED_TRACE(testing::Message() << "document " << aDoc << " position " << p << " name " << aName);
        ASSERT_EQ(aIndex.next(p, aName), walkNext(aList, p, aName));
        ASSERT_EQ(aIndex.nextWithinReach(p, aName), walkWithinReach(aList, p, aName));
        if (p >= 0) {
          ASSERT_EQ(aIndex.nextInside(p, aName), walkInside(aList, p, aName));
        }
      }
      ASSERT_EQ(aIndex.next(p, "absent"), -1);
    }
  }
}
