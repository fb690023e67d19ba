// The error catalogue: class texts and numbered sub-code texts, loaded from
// "orv_errors_catalog.des".
//
// File layout (lines counted from 0, after trimming; reading stops before a
// line that begins with '#'):
//   0            N, the number of classes
//   1            free text
//   2 .. N+1     one line per class: its name is the first token
//   N+2          free text
//   N+3 .. 2N+2  one line per class: the class text
//   2N+3 ..      blocks "[ErrorCodeInfo_<class name>]", then M, then M texts
// The class number of a code (code / 10000) is the class's position.
#include <map>
#include <string>
#include <vector>

#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_log_private.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

const char* const kInitText = "AN ERROR OCCUR DURING Orvanta INIT";
const char* const kWrongCodeText = "GENERIC ERROR WRONG CODE";

std::string flocal_cut(std::string theText) {
  if (theText.size() > CORV_MAX_ERROR_TEXT) theText.resize(CORV_MAX_ERROR_TEXT);
  return theText;
}

// First token of a line, tokens separated by blank, newline, tab or comma.
std::string flocal_first_token(const std::string& theLine, const char* theSeparators) {
  size_t b = theLine.find_first_not_of(theSeparators);
  if (b == std::string::npos) return {};
  size_t e = theLine.find_first_of(theSeparators, b);
  return theLine.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// The class names as a prefix tree: each node is one character further
// into the names and holds the classes whose name ends there (not yet given
// a heading).
class SNameTree {
 public:
  void add(const std::string& theName, int theClass) {
    size_t aNode = 0;
    for (const char c : theName) {
      auto aIt = mNodes[aNode].mNext.find(c);
      if (aIt == mNodes[aNode].mNext.end()) {
        mNodes.emplace_back();
        aIt = mNodes[aNode].mNext.emplace(c, mNodes.size() - 1).first;
      }
      aNode = aIt->second;
    }
    mNodes[aNode].mClasses.push_back(theClass);
    ++mWaiting;
  }
  bool empty() const { return mWaiting == 0; }
  // Gives theTake every waiting class whose name begins theText at
  // theFirst; those classes then wait no more.
  template <typename Take>
  void take(const std::string& theText, size_t theFirst, Take theTake) {
    size_t aNode = 0;
    for (size_t i = theFirst; i < theText.size(); ++i) {
      const auto aIt = mNodes[aNode].mNext.find(theText[i]);
      if (aIt == mNodes[aNode].mNext.end()) return;
      aNode = aIt->second;
      for (const int aClass : mNodes[aNode].mClasses) theTake(aClass);
      mWaiting -= mNodes[aNode].mClasses.size();
      mNodes[aNode].mClasses.clear();
    }
  }

 private:
  struct SNode {
    std::map<char, size_t> mNext;
    std::vector<int> mClasses;
  };
  std::vector<SNode> mNodes = std::vector<SNode>(1);
  size_t mWaiting = 0;
};

}  // namespace

bool CErrorCatalog::load(const std::string& theFilePath) {
  fdfInitGlobalVars();
  // Trimmed lines up to the first '#' line; a file missing under its path is
  // sought under its bare name in the working directory.
  std::vector<std::string> aLines = NORV_UTILITY::fdfGetListStrings(theFilePath, true);
  if (aLines.empty()) return false;
  const long long aCount = static_cast<long long>(aLines.size());

  // The class count is taken no further than the lines present: a negative
  // count is 0, and a count beyond the file cannot allocate more classes
  // than it has lines. Lines that the count needs but the file lacks read as
  // empty (no name, empty text).
  long long aN = NORV_LOG_PRIVATE::leadingInt(aLines[0]);
  if (aN < 0) aN = 0;
  if (aN > aCount) aN = aCount;
  auto aLine = [&](long long theIndex) -> std::string {
    return (theIndex >= 0 && theIndex < aCount) ? aLines[static_cast<size_t>(theIndex)] : std::string();
  };

  std::vector<std::string> aNames(static_cast<size_t>(aN));
  mClassTexts.assign(static_cast<size_t>(aN), std::string());
  mSECNbr.assign(static_cast<size_t>(aN), 0);
  for (long long i = 0; i < aN; ++i) {
    aNames[static_cast<size_t>(i)] = flocal_first_token(aLine(i + 2), " \n\t,");
    mClassTexts[static_cast<size_t>(i)] = flocal_cut(aLine(aN + 3 + i));
  }

  // The blocks are found in one pass over the lines. Each class takes the
  // first heading, in file order, whose first token begins with
  // "ErrorCodeInfo_" and its name (so a name that begins another class's
  // name can match that class's heading when it comes first): the heading's
  // text is walked through a prefix tree of the class names, one step per
  // character, and every class whose name ends on the way takes the heading
  // unless an earlier one was already its.
  const long long aBlocksStart = 2 * aN + 3;
  const std::string aPrefix = fdfFormat("%s_", "ErrorCodeInfo");
  SNameTree aTree;
  for (long long i = 0; i < aN; ++i) {
    const std::string& aName = aNames[static_cast<size_t>(i)];
    if (!aName.empty()) aTree.add(aName, static_cast<int>(i));  // a blank name line has no block
  }
  mSubFirst.assign(static_cast<size_t>(aN), 0);
  for (long long k = aBlocksStart; k < aCount && !aTree.empty(); ++k) {
    const std::string aToken = flocal_first_token(aLines[static_cast<size_t>(k)], "[]");
    if (aToken.compare(0, aPrefix.size(), aPrefix) != 0) continue;
    aTree.take(aToken, aPrefix.size(), [&](int theClass) {
      if (k + 1 >= aCount) return;  // a heading on the last line gives no texts
      long long aM = NORV_LOG_PRIVATE::leadingInt(aLines[static_cast<size_t>(k + 1)]);
      // No more texts than the lines after the count.
      const long long aAvailable = aCount - (k + 2);
      if (aM < 0) aM = 0;
      if (aM > aAvailable) aM = aAvailable;
      mSubFirst[static_cast<size_t>(theClass)] = static_cast<size_t>(k + 2);
      mSECNbr[static_cast<size_t>(theClass)] = static_cast<int>(aM);
    });
  }
  // The texts stay where they are in the file's lines, shared by every class
  // whose heading they follow; each is cut once.
  for (long long k = aBlocksStart; k < aCount; ++k) {
    std::string& aText = aLines[static_cast<size_t>(k)];
    aText = flocal_cut(std::move(aText));
  }
  mLines = std::move(aLines);
  mPECNbr = static_cast<int>(aN);
  return true;
}

int CErrorCatalog::subCodeCount(int theClass) const {
  if (theClass < 0 || theClass >= mPECNbr) return 0;
  return mSECNbr[static_cast<size_t>(theClass)];
}

void CErrorCatalog::getErrorText(int theCode, std::string& theText) const {
  if (mPECNbr == 0) {
    theText = fdfFormat("%s  : [%d]", kInitText, theCode);
    return;
  }
  const int aClass = theCode / ORV_ERROR_CLASS_SIZE;
  const int aSub = theCode % ORV_ERROR_CLASS_SIZE;
  const bool aInCatalog = aClass >= 0 && aClass < mPECNbr;
  if (aInCatalog && aSub == 0) {
    theText = mClassTexts[static_cast<size_t>(aClass)];
    return;
  }
  if (aInCatalog && aSub >= 1 && aSub <= mSECNbr[static_cast<size_t>(aClass)]) {
    theText = mLines[mSubFirst[static_cast<size_t>(aClass)] + static_cast<size_t>(aSub - 1)];
    return;
  }
  if (aClass >= mPECNbr && aSub == 0) {
    theText.clear();
    return;
  }
  fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("******** aActPEC = %d", aClass));
  fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("******** mPECNbr = %d", mPECNbr));
  fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("******** aActSEC = %d", aSub - 1));
  if (aInCatalog)
    fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("******** mSECNbr[aActPEC] = %d", mSECNbr[static_cast<size_t>(aClass)]));
  theText = fdfFormat("%s  :  %d [%d : %d]", kWrongCodeText, theCode, aClass, aSub - 1);
}

bool CErrorCatalog::getCodeTexts(int theCode, std::string& theClassText, std::string& theSubText) const {
  if (mPECNbr == 0) {
    theClassText = kInitText;
    theSubText.clear();
    return false;
  }
  const int aClass = theCode / ORV_ERROR_CLASS_SIZE;
  const int aSub = theCode % ORV_ERROR_CLASS_SIZE;
  if (aClass < 0 || aClass >= mPECNbr) {
    theClassText = kWrongCodeText;
    theSubText.clear();
    return false;
  }
  theClassText = mClassTexts[static_cast<size_t>(aClass)];
  if (aSub >= 1 && aSub <= mSECNbr[static_cast<size_t>(aClass)]) {
    theSubText = mLines[mSubFirst[static_cast<size_t>(aClass)] + static_cast<size_t>(aSub - 1)];
    return true;
  }
  fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("  EC = %d  PEC = %d  SEC = %d", theCode, aClass, aSub - 1));
  if (aSub == 0) {
    theSubText = theClassText;
    return true;
  }
  theSubText = kWrongCodeText;
  return false;
}
