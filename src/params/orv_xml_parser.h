// XML file reader.
//
// Every XML file of the program (parameter files, raster descriptions, XML
// schemas) is read by forv_xml_parser: the file is fed to expat line by line
// and turned into a flat list of its elements in document order, each with
// its nesting depth, its name, its text (the part on the line where the
// text begins) and its attributes.
// The schema reader and the description reader walk that list by index and
// depth and never see expat.
//
// Before a line reaches expat, the five predefined entity references become
// plain marks ("&amp;" -> "##amp", ...), the bytes 0x80..0xA4 become
// "####BIG" plus one character, and five accented Latin-1 bytes are folded to
// plain letters. The description reader turns the marks back.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CXmlElementList;

// One start tag of the document.
class CXmlElement {
 public:
  // Value of the first attribute named exactly theName, or null.
  const char* getAttribute(const char* theName) const;
  // The element's text, or null when it has none.
  const char* getText() const { return mTextNbr > 0 ? mTexts[0].c_str() : nullptr; }

  int mDepth = 0;                 // 0 for the root, 1 for its children, ...
  std::string mName;              // as written, prefix included ("xs:element")
  int mTextNbr = 0;               // 0 or 1
  std::vector<std::string> mTexts;  // the first non-blank piece of character data and the pieces after it on its line
  int mTextCapacity = 1;
  int mAttributeNbr = 0;
  std::vector<std::string> mAttributeNames;
  std::vector<std::string> mAttributeValues;
};

// The searches the readers make over a finished element list, each answered
// without walking the list: the positions of every name, and per element
// the last earlier element shallower than it and the end of its subtree.
class CXmlElementIndex {
 public:
  explicit CXmlElementIndex(const CXmlElementList& theList);
  // The first element after thePos named theName, wherever it lies; -1.
  int next(int thePos, const std::string& theName) const;
  // The first element after thePos named theName, accepted only when no
  // element between them is shallower than it (the first candidate
  // decides); -1.
  int nextWithinReach(int thePos, const std::string& theName) const;
  // The first element after thePos named theName inside the subtree of the
  // element at thePos; -1.
  int nextInside(int thePos, const std::string& theName) const;
  int indexedCount() const { return mCount; }

 private:
  int mCount = 0;
  std::unordered_map<std::string, std::vector<int>> mPositions;  // ascending
  std::vector<int> mShallowerBefore;  // last earlier element of smaller depth, -1
  std::vector<int> mSubtreeEnd;       // first later element not deeper, or mCount
};

// The element list of one parse; owns its elements.
class CXmlElementList {
 public:
  CXmlElementList(int theCapacity);
  ~CXmlElementList();
  CXmlElementList(const CXmlElementList&) = delete;
  CXmlElementList& operator=(const CXmlElementList&) = delete;

  // The element at theIndex, or null outside 0 .. count - 1.
  CXmlElement* getElement(int theIndex) const;
  int getElementNbr() const { return mElementNbr; }

  // Stores a new start tag at the current depth and opens it.
  void addElement(const char* theName, int theAttributeNbr, const char* const* theNames,
                  const char* const* theValues);
  // Closes the innermost open element.
  void endElement();
  // Gives the innermost open element its text when it has none yet: the
  // piece theText of line theLine, its leading blanks and tabs skipped (a
  // piece of nothing else gives no text). Later pieces of the same line,
  // with no element started or ended in between, continue that text up to
  // the first line break; pieces of later lines are dropped, so a text
  // that runs over several lines keeps its first line.
  void addCharacterData(const char* theText, int theLength, long long theLine);
  // The index of the list as it is now (built on first use, built again
  // when elements were added since). Element names must not change once
  // the index is in use.
  const CXmlElementIndex& index() const;

  int mDepthStackSize = 20;   // grows with the document's nesting
  int mCapacity = 0;          // slots announced for the element array; doubled when full
  int mCurrentDepth = 0;      // elements open at this point of the parse
  std::vector<int> mDepthStack;  // indices of the open elements, outermost first
  int mElementNbr = 0;
  std::vector<CXmlElement*> mElements;

 private:
  int mOpenText = -1;            // element whose text later pieces may continue, or -1
  long long mOpenTextLine = -1;  // the line that text began on
  mutable std::unique_ptr<CXmlElementIndex> mIndex;
};

// Parses theFileName into a new element list (free it with forv_xml_free_list),
// or null. theFirstMode is true for every caller; on a parse failure the file
// is read once more in the second end-of-file mode (see the .cpp).
CXmlElementList* forv_xml_parser(const char* theFileName, int theInitialCapacity, bool theFirstMode);

// Frees the list and everything in it (null is allowed).
void forv_xml_free_list(CXmlElementList* theList);

// An element list that frees itself on every path out of its scope, a raised
// error included.
struct CXmlElementListDeleter {
  void operator()(CXmlElementList* theList) const { forv_xml_free_list(theList); }
};
using CXmlElementListPtr = std::unique_ptr<CXmlElementList, CXmlElementListDeleter>;

// Pre-escape of one line as it is handed to expat (marks for the entity
// references and the bytes 0x80..0xA4). With theKeepUtf8, for a line that is
// valid UTF-8, the bytes of its multi-byte sequences are kept as they are
// (only the entity references become marks). Exposed for the tests.
std::string flocal_escapeXmlLine(const std::string& theLine, bool theKeepUtf8 = false);

// True when theText is valid UTF-8: shortest forms only, no surrogates,
// nothing above U+10FFFF.
bool forv_isValidUtf8(std::string_view theText);
