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

// Expat hands a text on in pieces at every character reference: the pieces
// of the line where the text begins are one text, later lines are dropped.
TEST_F(XmlParser, CharacterReferencesStayInsideTheirText) {
  struct Case {
    std::string body;  // between <t> and </t>
    std::string text;
  };
  const Case kCases[] = {
      {"r&#233;sultat", "r\xC3\xA9sultat"},
      {"2&#48;00", "2000"},
      {"  &#48;1 ", "01 "},
      {"&#x41;&#66;c", "ABc"},
      {"x &amp;&#48; y", "x ##amp0 y"},    // the entity still becomes its mark
      {"a<!--c-->&#48;b", "a0b"},           // a comment inside the text
      {"1&#48;\n&#48;2", "10"},             // the second line is dropped
      {"\n  a&#48;\nb", "a0"},               // the text begins on the second line
      {"5\r6&#48;", "5"},                   // a carriage return breaks the line
      {"lead<b/>&#48;tail", "lead"},         // text after a child is not joined
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    forv_xml_free_list(mList);
    ASSERT_NE(parse("<r><t>" + c.body + "</t></r>\n"), nullptr);
    ASSERT_NE(at(1).getText(), nullptr);
    EXPECT_EQ(std::string(at(1).getText()), c.text);
    EXPECT_EQ(at(1).mTextNbr, 1);
  }
  // A Latin-1 line keeps its folding and marks around a reference.
  forv_xml_free_list(mList);
  ASSERT_NE(parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r><t>caf\xE9&#48; \xA0</t></r>\n"), nullptr);
  EXPECT_STREQ(at(1).getText(), "cafe0 ####BIGP");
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

namespace {

// UTF-8 texts of the tests: sharp s, euro sign, a CJK character, an emoji.
const std::string kSharpS = "\xC3\x9F";
const std::string kEuro = "\xE2\x82\xAC";
const std::string kCjk = "\xE5\xAD\x97";
const std::string kEmoji = "\xF0\x9F\x98\x80";

}  // namespace

TEST(XmlParserUtf8, ValidUtf8) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case kCases[] = {
      {"", true},
      {"plain ascii", true},
      {kSharpS + kEuro + kCjk + kEmoji, true},
      {"\xC3\xA9", true},                 // e acute
      {"\xEF\xBB\xBF<r/>", true},         // byte order mark
      {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF
      {"caf\xE9", false},                  // Latin-1
      {"\xC3", false},                     // cut short
      {"\xE2\x82", false},
      {"\x9F", false},                     // continuation byte alone
      {"\xC0\x80", false},                 // overlong
      {"\xE0\x80\x80", false},
      {"\xF0\x80\x80\x80", false},
      {"\xED\xA0\x80", false},             // surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xC3\x28", false},                 // second byte not a continuation
  };
  for (const Case& c : kCases) EXPECT_EQ(forv_isValidUtf8(c.text), c.valid) << c.text;
}

TEST(XmlParserUtf8, PreEscapeKeepsUtf8SequencesOfAValidLine) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case kCases[] = {
      {kSharpS, kSharpS},
      {kEuro + " &amp; " + kCjk, kEuro + " ##amp " + kCjk},
      {"&quot;" + kEmoji + "&lt;", "##quot" + kEmoji + "##lt"},
      // A line that is not valid UTF-8 keeps the Latin-1 pre-escape whole,
      // its valid sequences included.
      {kSharpS + "\xA0", "\xC3####BIGO####BIGP"},
      {"\x80", "####BIG0"},
  };
  for (const Case& c : kCases) EXPECT_EQ(flocal_escapeXmlLine(c.in, true), c.out) << c.in;
  // Without the UTF-8 choice, the pre-escape is the Latin-1 one.
  EXPECT_EQ(flocal_escapeXmlLine(kSharpS), "\xC3####BIGO");
}

TEST_F(XmlParser, Utf8TextsAndAttributesComeBackByteForByte) {
  for (const char* aDeclaration : {"", "<?xml version=\"1.0\" ?>\n", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"}) {
    SCOPED_TRACE(aDeclaration);
    forv_xml_free_list(mList);
    ASSERT_NE(parse(std::string(aDeclaration) + "<r>\n<p name=\"" + kEuro + "\">/data/" + kSharpS + "/" + kEuro + "/" +
                    kCjk + "/" + kEmoji + " &amp; x</p>\n"
                    "<e>caf\xC3\xA9 \xC2\xB0</e>\n"
                    "</r>\n"),
              nullptr);
    ASSERT_EQ(mList->getElementNbr(), 3);
    EXPECT_EQ(std::string(at(1).getText()), "/data/" + kSharpS + "/" + kEuro + "/" + kCjk + "/" + kEmoji + " ##amp x");
    EXPECT_EQ(std::string(at(1).getAttribute("name")), kEuro);
    EXPECT_EQ(std::string(at(2).getText()), "caf\xC3\xA9 \xC2\xB0");
  }
}

TEST_F(XmlParser, LatinLinesKeepTheirMarksAndFolding) {
  // A line that is not valid UTF-8 in a document without declaration, beside
  // a UTF-8 line: each line is handled on its own.
  ASSERT_NE(parse("<r>\n<t>caf\xE9 \xB0 \xF1\xF6\xFC</t><u>a\xA0z</u>\n<v>" + kSharpS + "</v>\n</r>\n"), nullptr);
  EXPECT_STREQ(at(1).getText(), "cafe d nou");
  EXPECT_STREQ(at(2).getText(), "a####BIGPz");
  EXPECT_EQ(std::string(at(3).getText()), kSharpS);
  // In a document declared Latin-1, a line that happens to be valid UTF-8
  // is read as Latin-1, as before: its 0xC2 is the letter A circumflex and
  // its 0xA3 gets its mark.
  forv_xml_free_list(mList);
  ASSERT_NE(parse("<?xml version=\"1.0\"\n encoding=\"ISO-8859-1\"?>\n<r><t>\xC2\xA3 \xC3\xA9</t></r>\n"), nullptr);
  EXPECT_STREQ(at(1).getText(), "\xC3\x82####BIGS \xC3\x83\xC2\xA9");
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
