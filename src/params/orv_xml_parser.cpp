// XML file reader: a file fed to expat line by line, turned into a flat
// element list.
#include "params/orv_xml_parser.h"

#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_log.h"

namespace {

// Longest line handed on; a line of this length or more ends the reading as
// if the file ended there.
constexpr size_t CORV_XML_MAX_LINE = 50000;

// Grows the element array at least this far at once, whatever the caller
// announced, so that a small file does not pay for a huge announced capacity.
constexpr int CORV_XML_FIRST_RESERVE = 4096;

// What the expat handlers of one parse share: the list being built, the
// parser (asked where in the input an event starts) and where in the input
// the lines handed to expat start. Events come in document order, so the
// lines before the one of the last event are let go.
struct CParseState {
  CXmlElementList* mList = nullptr;
  XML_Parser mParser = nullptr;
  std::deque<XML_Index> mLineStarts;  // ascending: the last event's line, then the lines after it
  long long mFirstLine = 0;           // the number of the line mLineStarts begins with

  void lineHandedOn(XML_Index theStart) { mLineStarts.push_back(theStart); }
  // The line (0 for the first handed on) of the current event.
  long long currentLine() {
    const XML_Index aAt = XML_GetCurrentByteIndex(mParser);
    while (mLineStarts.size() > 1 && mLineStarts[1] <= aAt) {
      mLineStarts.pop_front();
      ++mFirstLine;
    }
    return mFirstLine;
  }
};

void flocal_xmlStartElement(void* theUserData, const XML_Char* theName, const XML_Char** theAttributes) {
  CXmlElementList* aList = static_cast<CParseState*>(theUserData)->mList;
  std::vector<const char*> aNames;
  std::vector<const char*> aValues;
  for (int i = 0; theAttributes != nullptr && theAttributes[i] != nullptr; i += 2) {
    aNames.push_back(theAttributes[i]);
    aValues.push_back(theAttributes[i + 1]);
  }
  aList->addElement(theName, static_cast<int>(aNames.size()), aNames.data(), aValues.data());
}

void flocal_xmlEndElement(void* theUserData, const XML_Char*) {
  static_cast<CParseState*>(theUserData)->mList->endElement();
}

// Expat hands an element's text on in pieces (at every character reference
// such as "&#233;", for example); each piece carries the line it comes from.
void flocal_xmlCharacterData(void* theUserData, const XML_Char* theText, int theLength) {
  auto* aState = static_cast<CParseState*>(theUserData);
  aState->mList->addCharacterData(theText, theLength, aState->currentLine());
}

// Reads one line (line break removed, a trailing carriage return dropped).
// False at the end of the file, on a read error and for a line of
// CORV_XML_MAX_LINE characters or more; theLine then holds what was read: an
// unterminated last line, the first characters of an overlong line, or
// nothing.
bool flocal_readLine(FILE* theFile, std::string& theLine) {
  theLine.clear();
  if (theFile == nullptr) return false;
  int c;
  while ((c = getc(theFile)) != EOF) {
    if (c == '\n') {
      if (!theLine.empty() && theLine.back() == '\r') theLine.pop_back();
      return true;
    }
    theLine.push_back(static_cast<char>(c));
    if (theLine.size() >= CORV_XML_MAX_LINE) {
      theLine.resize(CORV_XML_MAX_LINE - 1);
      return false;
    }
  }
  if (!theLine.empty() && theLine.back() == '\r') theLine.pop_back();
  return false;
}

// The five accented Latin-1 bytes read as plain letters.
void flocal_foldLine(std::string& theText) {
  for (char& c : theText) {
    switch (static_cast<unsigned char>(c)) {
      case 0xB0: c = 'd'; break;
      case 0xE9: c = 'e'; break;
      case 0xF1: c = 'n'; break;
      case 0xF6: c = 'o'; break;
      case 0xFC: c = 'u'; break;
      default: break;
    }
  }
}

// Follows the XML declaration over the first lines of a document. The lines
// of a document are taken as UTF-8 unless its declaration names another
// encoding: a document declared ISO-8859-1 keeps the Latin-1 handling of
// every line, even of one that happens to be valid UTF-8.
class CDeclaredEncoding {
 public:
  // Takes the next line of the document, before its pre-escape.
  void see(const std::string& theLine) {
    if (mState == EState::DONE) return;
    if (mState == EState::START) {
      std::string_view aLine(theLine);
      if (aLine.starts_with("\xEF\xBB\xBF")) aLine.remove_prefix(3);
      if (aLine.size() < 6 || !aLine.starts_with("<?xml") || !isXmlSpace(aLine[5])) {
        mState = EState::DONE;
        return;
      }
      mState = EState::IN_DECLARATION;
      mDeclaration = aLine;
    } else {
      mDeclaration += '\n';
      mDeclaration += theLine;
    }
    const size_t aEnd = mDeclaration.find("?>");
    if (aEnd == std::string::npos) {
      if (mDeclaration.size() > kLongestDeclaration) mState = EState::DONE;
      return;
    }
    mDeclaration.resize(aEnd);
    mUtf8 = namesUtf8(mDeclaration);
    mState = EState::DONE;
  }
  bool isUtf8() const { return mUtf8; }

 private:
  static constexpr size_t kLongestDeclaration = 4096;
  static bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  // True when the declaration names no encoding or UTF-8 (any case).
  static bool namesUtf8(const std::string& theDeclaration) {
    size_t i = theDeclaration.find("encoding");
    if (i == std::string::npos) return true;
    i += std::strlen("encoding");
    while (i < theDeclaration.size() && isXmlSpace(theDeclaration[i])) ++i;
    if (i >= theDeclaration.size() || theDeclaration[i] != '=') return true;
    ++i;
    while (i < theDeclaration.size() && isXmlSpace(theDeclaration[i])) ++i;
    if (i >= theDeclaration.size() || (theDeclaration[i] != '"' && theDeclaration[i] != '\'')) return true;
    const size_t aClose = theDeclaration.find(theDeclaration[i], i + 1);
    if (aClose == std::string::npos) return true;
    return fdfStrICmp(theDeclaration.substr(i + 1, aClose - i - 1).c_str(), "UTF-8") == 0;
  }
  enum class EState { START, IN_DECLARATION, DONE };
  EState mState = EState::START;
  std::string mDeclaration;
  bool mUtf8 = true;
};

CXmlElementList* flocal_parse(const std::string& theFileName, int theInitialCapacity, bool theFirstMode) {
  // Only a regular file is read, and opening it never waits (a FIFO given
  // as a file would): anything else reads like a missing file.
  FILE* aFile = fdfOpenRegularFileStream(theFileName);
  auto* aList = new CXmlElementList(theInitialCapacity);

  // No namespace processing, no external entities, no parameter entities:
  // the parser never reaches outside the file, and expat keeps its limits
  // against entity amplification.
  XML_Parser aParser = XML_ParserCreate(nullptr);
  if (aParser == nullptr) {
    delete aList;
    if (aFile) std::fclose(aFile);
    return nullptr;
  }
  CParseState aState;
  aState.mList = aList;
  aState.mParser = aParser;
  XML_SetUserData(aParser, &aState);
  XML_SetElementHandler(aParser, flocal_xmlStartElement, flocal_xmlEndElement);
  XML_SetCharacterDataHandler(aParser, flocal_xmlCharacterData);

  std::string aLine;
  aLine.reserve(CORV_XML_MAX_LINE + 1);
  CDeclaredEncoding aEncoding;
  bool aDone = false;
  bool aFailed = false;
  XML_Index aHandedOn = 0;
  while (!aDone) {
    std::string aChunk;
    if (flocal_readLine(aFile, aLine)) {
      aChunk = aLine;
    } else {
      aDone = true;
      aChunk = theFirstMode ? std::string(" ") : aLine + "\n";
    }
    // A line of a UTF-8 document that is valid UTF-8 reaches expat with its
    // multi-byte sequences whole (file names in UTF-8 are kept byte for
    // byte); any other line has its bytes 0x80..0xA4 marked and the five
    // accented Latin-1 bytes folded.
    aEncoding.see(aChunk);
    const bool aKeepUtf8 = aEncoding.isUtf8() && forv_isValidUtf8(aChunk);
    std::string aEscaped = flocal_escapeXmlLine(aChunk, aKeepUtf8);
    if (!aKeepUtf8) flocal_foldLine(aEscaped);
    aState.lineHandedOn(aHandedOn);
    aHandedOn += static_cast<XML_Index>(aEscaped.size());
    if (XML_Parse(aParser, aEscaped.data(), static_cast<int>(aEscaped.size()), aDone ? 1 : 0) ==
        XML_STATUS_ERROR) {
      fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("%s at line %lu", XML_ErrorString(XML_GetErrorCode(aParser)),
                                 static_cast<unsigned long>(XML_GetCurrentLineNumber(aParser))));
      fdfTraceLine(ORV_TRACE_ACTIVE, std::string(" at line ") + aEscaped);
      aFailed = true;
      break;
    }
  }
  XML_ParserFree(aParser);
  if (aFile) std::fclose(aFile);
  if (aFailed) {
    delete aList;
    if (theFirstMode) return flocal_parse(theFileName, theInitialCapacity, false);
    return nullptr;
  }
  return aList;
}

}  // namespace

// ---------------------------------------------------------------------------
// CXmlElement

const char* CXmlElement::getAttribute(const char* theName) const {
  if (theName == nullptr) return nullptr;
  for (int i = 0; i < mAttributeNbr; ++i) {
    if (mAttributeNames[static_cast<size_t>(i)] == theName) return mAttributeValues[static_cast<size_t>(i)].c_str();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// CXmlElementList

CXmlElementList::CXmlElementList(int theCapacity) : mCapacity(theCapacity > 0 ? theCapacity : 1) {
  mDepthStack.assign(static_cast<size_t>(mDepthStackSize), 0);
  mElements.reserve(static_cast<size_t>(std::min(mCapacity, CORV_XML_FIRST_RESERVE)));
}

CXmlElementList::~CXmlElementList() {
  for (CXmlElement* e : mElements) delete e;
}

CXmlElement* CXmlElementList::getElement(int theIndex) const {
  if (theIndex < 0 || theIndex >= mElementNbr) return nullptr;
  return mElements[static_cast<size_t>(theIndex)];
}

void CXmlElementList::addElement(const char* theName, int theAttributeNbr, const char* const* theNames,
                                 const char* const* theValues) {
  if (mElementNbr >= mCapacity) mCapacity *= 2;
  auto* aElement = new CXmlElement;
  aElement->mDepth = mCurrentDepth;
  aElement->mName = theName ? theName : "";
  aElement->mTextCapacity = 1;
  aElement->mTextNbr = 0;
  aElement->mAttributeNbr = theAttributeNbr;
  for (int i = 0; i < theAttributeNbr; ++i) {
    aElement->mAttributeNames.emplace_back(theNames[i] ? theNames[i] : "");
    aElement->mAttributeValues.emplace_back(theValues[i] ? theValues[i] : "");
  }
  mElements.push_back(aElement);
  mOpenText = -1;
  // The depth stack grows with the document: a deep file never overruns it.
  if (mCurrentDepth >= mDepthStackSize) {
    mDepthStackSize = mCurrentDepth * 2;
    mDepthStack.resize(static_cast<size_t>(mDepthStackSize), 0);
  }
  mDepthStack[static_cast<size_t>(mCurrentDepth)] = mElementNbr;
  ++mElementNbr;
  ++mCurrentDepth;
}

void CXmlElementList::endElement() {
  if (mCurrentDepth > 0) --mCurrentDepth;
  mOpenText = -1;
}

void CXmlElementList::addCharacterData(const char* theText, int theLength, long long theLine) {
  if (theLength < 1 || mCurrentDepth < 1) return;
  const int aIndex = mDepthStack[static_cast<size_t>(mCurrentDepth - 1)];
  CXmlElement* aElement = mElements[static_cast<size_t>(aIndex)];
  std::string_view aPiece(theText, static_cast<size_t>(theLength));
  if (aElement->mTextNbr > 0) {
    // A later piece of the text's own line continues it, up to a line break.
    if (aIndex != mOpenText || theLine != mOpenTextLine) return;
    const size_t aBreak = aPiece.find('\n');
    aElement->mTexts[0].append(aPiece.substr(0, aBreak));
    if (aBreak != std::string_view::npos) mOpenText = -1;
    return;
  }
  const size_t aStart = aPiece.find_first_not_of(" \t");
  if (aStart == std::string_view::npos) return;
  aPiece.remove_prefix(aStart);
  aElement->mTexts.emplace_back(aPiece);
  aElement->mTextNbr = 1;
  // A text that holds a line break already ends its line.
  mOpenText = aPiece.find('\n') == std::string_view::npos ? aIndex : -1;
  mOpenTextLine = theLine;
}

const CXmlElementIndex& CXmlElementList::index() const {
  if (!mIndex || mIndex->indexedCount() != mElementNbr) mIndex = std::make_unique<CXmlElementIndex>(*this);
  return *mIndex;
}

// ---------------------------------------------------------------------------
// CXmlElementIndex

CXmlElementIndex::CXmlElementIndex(const CXmlElementList& theList) : mCount(theList.getElementNbr()) {
  mShallowerBefore.assign(static_cast<size_t>(mCount), -1);
  mSubtreeEnd.assign(static_cast<size_t>(mCount), mCount);
  // One pass with a stack of elements of strictly growing depth: an element
  // closes the subtrees of the stacked elements not shallower than it, and
  // the one left on top is the last earlier element shallower than it.
  std::vector<int> aStack;
  for (int k = 0; k < mCount; ++k) {
    const CXmlElement* e = theList.getElement(k);
    while (!aStack.empty() && theList.getElement(aStack.back())->mDepth >= e->mDepth) {
      mSubtreeEnd[static_cast<size_t>(aStack.back())] = k;
      aStack.pop_back();
    }
    if (!aStack.empty()) mShallowerBefore[static_cast<size_t>(k)] = aStack.back();
    aStack.push_back(k);
    mPositions[e->mName].push_back(k);
  }
}

int CXmlElementIndex::next(int thePos, const std::string& theName) const {
  const auto aIt = mPositions.find(theName);
  if (aIt == mPositions.end()) return -1;
  const auto aNext = std::upper_bound(aIt->second.begin(), aIt->second.end(), thePos);
  return aNext == aIt->second.end() ? -1 : *aNext;
}

int CXmlElementIndex::nextWithinReach(int thePos, const std::string& theName) const {
  const int aNext = next(thePos, theName);
  // Nothing between thePos and the candidate is shallower than it exactly
  // when the last element shallower than it comes no later than thePos.
  if (aNext < 0 || mShallowerBefore[static_cast<size_t>(aNext)] > thePos) return -1;
  return aNext;
}

int CXmlElementIndex::nextInside(int thePos, const std::string& theName) const {
  if (thePos < 0 || thePos >= mCount) return -1;
  const int aNext = next(thePos, theName);
  if (aNext < 0 || aNext >= mSubtreeEnd[static_cast<size_t>(thePos)]) return -1;
  return aNext;
}

// ---------------------------------------------------------------------------
// Reader

bool forv_isValidUtf8(std::string_view theText) {
  size_t i = 0;
  while (i < theText.size()) {
    const unsigned char c = static_cast<unsigned char>(theText[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Length of the sequence and the range of its second byte (which
    // excludes overlong forms, surrogates and code points above U+10FFFF).
    size_t aLength = 0;
    unsigned char aLow = 0x80, aHigh = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      aLength = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      aLength = 3;
      if (c == 0xE0) aLow = 0xA0;
      if (c == 0xED) aHigh = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      aLength = 4;
      if (c == 0xF0) aLow = 0x90;
      if (c == 0xF4) aHigh = 0x8F;
    } else {
      return false;
    }
    if (theText.size() - i < aLength) return false;
    const unsigned char aSecond = static_cast<unsigned char>(theText[i + 1]);
    if (aSecond < aLow || aSecond > aHigh) return false;
    for (size_t k = 2; k < aLength; ++k) {
      const unsigned char aNext = static_cast<unsigned char>(theText[i + k]);
      if (aNext < 0x80 || aNext > 0xBF) return false;
    }
    i += aLength;
  }
  return true;
}

std::string flocal_escapeXmlLine(const std::string& theLine, bool theKeepUtf8) {
  const bool aKeepBytes = theKeepUtf8 && forv_isValidUtf8(theLine);
  static const struct {
    const char* mEntity;
    const char* mMark;
  } kEntities[] = {
      {"&quot;", "##quot"}, {"&apos;", "##apos"}, {"&amp;", "##amp"}, {"&lt;", "##lt"}, {"&gt;", "##gt"},
  };
  std::string aOut;
  aOut.reserve(theLine.size() + 16);
  size_t i = 0;
  while (i < theLine.size()) {
    const unsigned char c = static_cast<unsigned char>(theLine[i]);
    if (c == '&') {
      bool aFound = false;
      for (const auto& e : kEntities) {
        const size_t aLen = std::strlen(e.mEntity);
        if (theLine.compare(i, aLen, e.mEntity) == 0) {
          aOut += e.mMark;
          i += aLen;
          aFound = true;
          break;
        }
      }
      if (!aFound) {
        aOut.push_back('&');
        ++i;
      }
    } else if (c >= 0x80 && c <= 0xA4 && !aKeepBytes) {
      aOut += "####BIG";
      aOut.push_back(static_cast<char>(c - 0x50));
      ++i;
    } else {
      aOut.push_back(static_cast<char>(c));
      ++i;
    }
  }
  return aOut;
}

CXmlElementList* forv_xml_parser(const char* theFileName, int theInitialCapacity, bool theFirstMode) {
  if (theFileName == nullptr || theFileName[0] == '\0') {
    fdfTraceLine(ORV_TRACE_ACTIVE, "theName null or less then 1");
    return nullptr;
  }
  if (std::strcmp(theFileName, "NotOK") == 0) {
    fdfTraceLine(ORV_TRACE_ACTIVE, std::string("theName = ") + theFileName);
    return nullptr;
  }
  // The long-path form of a name is the name itself here.
  return flocal_parse(theFileName, theInitialCapacity, theFirstMode);
}

void forv_xml_free_list(CXmlElementList* theList) { delete theList; }
