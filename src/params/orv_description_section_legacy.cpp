// Reader of legacy text headers: plain-text raster headers (the raster name
// followed by "_hdr") and the map-definition files, which share the syntax.
//
// A file is made of blocks. A block begins with a header line ('[' in the
// first or second column, the section name as its first token) and runs to
// the next header line. Inside a block, a line with '=' gives a field: its
// name, '=' and the value text. MATRIX and table rows after the first stand
// on continuation lines that hold '{' and no '='.
//
// Lines are whole lines of any length (no fixed line buffer); a trailing
// carriage return is dropped. Value and row counts keep their limit of
// 100,000, and a MATRIX or table is never made far larger than the values
// its lines hold.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "params/orv_description_section.h"
#include "runtime/orv_core_generic_utility.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

// At most this many values are taken from one vector line or one row.
constexpr size_t CORV_MAX_LEGACY_VALUES = 100000;
// At most this many rows make one MATRIX or table.
constexpr int CORV_MAX_LEGACY_ROWS = 100000;

// A MATRIX or table may have at most this many elements more than the
// values its lines hold (the XML reader's bound on counts beyond its
// element count).
constexpr size_t CORV_MAX_EXTRA_LEGACY_ELEMENTS = 1000000;

// Separators of the numeric values of a vector or a row.
constexpr std::string_view CORV_NUMBER_SEPARATORS = " \t\r\n}";
// Blanks skipped before a string token.
constexpr std::string_view CORV_TOKEN_BLANKS = " \t\r\n";
// Characters that end an unquoted string token.
constexpr std::string_view CORV_TOKEN_ENDS = "\" \t\r\n}";

// One string token: its text, and whether it is the closing '}' (an unquoted
// token that begins with '}', which takes the rest of the text).
struct SStringToken {
  std::string mText;
  bool mClosing = false;
};

// Reads the next string token from theRest and moves theRest past it; false
// when only blanks are left. A token that begins with a double quote runs to
// the next double quote (which is consumed) or to the end of the text, so two
// double quotes in a row give the empty token. Any other token runs to the
// first double quote, blank, tab, carriage return, line feed or '}'; a token
// that begins with '}' runs to the end of the text.
bool flocal_readStringToken(std::string_view& theRest, SStringToken& theToken) {
  const size_t aStart = theRest.find_first_not_of(CORV_TOKEN_BLANKS);
  if (aStart == std::string_view::npos) {
    theRest = std::string_view();
    return false;
  }
  theRest.remove_prefix(aStart);
  theToken.mClosing = false;
  if (theRest.front() == '"') {
    const size_t aClose = theRest.find('"', 1);
    if (aClose == std::string_view::npos) {
      theToken.mText.assign(theRest.substr(1));
      theRest = std::string_view();
    } else {
      theToken.mText.assign(theRest.substr(1, aClose - 1));
      theRest.remove_prefix(aClose + 1);
    }
    return true;
  }
  if (theRest.front() == '}') {
    theToken.mText.assign(theRest);
    theToken.mClosing = true;
    theRest = std::string_view();
    return true;
  }
  const size_t aEnd = std::min(theRest.find_first_of(CORV_TOKEN_ENDS), theRest.size());
  theToken.mText.assign(theRest.substr(0, aEnd));
  theRest.remove_prefix(aEnd);
  return true;
}

// The string tokens of a value text up to the closing '}' or the end of the
// text, at most theMax of them. An empty token (a pair of double quotes)
// keeps its place in the list.
std::vector<std::string> flocal_stringTokens(std::string_view theText, size_t theMax) {
  std::vector<std::string> aTokens;
  SStringToken aToken;
  while (aTokens.size() < theMax && flocal_readStringToken(theText, aToken)) {
    if (aToken.mClosing) break;
    aTokens.push_back(std::move(aToken.mText));
  }
  return aTokens;
}

// The numeric tokens of a value text: the pieces between blanks, tabs,
// carriage returns, line feeds and '}' to the end of the text (so text after
// a '}' counts too), at most theMax of them.
std::vector<std::string> flocal_numberTokens(std::string_view theText, size_t theMax) {
  std::vector<std::string> aTokens;
  size_t aPos = 0;
  while (aTokens.size() < theMax) {
    const size_t aStart = theText.find_first_not_of(CORV_NUMBER_SEPARATORS, aPos);
    if (aStart == std::string_view::npos) break;
    const size_t aEnd = std::min(theText.find_first_of(CORV_NUMBER_SEPARATORS, aStart), theText.size());
    aTokens.emplace_back(theText.substr(aStart, aEnd - aStart));
    aPos = aEnd;
  }
  return aTokens;
}

// The text after the first '=' of a line; empty when it has none.
std::string_view flocal_valueText(const std::string& theLine) {
  const size_t aEqual = theLine.find('=');
  if (aEqual == std::string::npos) return std::string_view();
  return std::string_view(theLine).substr(aEqual + 1);
}

// The text after the first '{' of a row: after the '=' on a field line, in
// the whole line on a continuation line. False when there is no '{'.
bool flocal_rowText(const std::string& theLine, bool theFieldLine, std::string_view& theText) {
  std::string_view aText = theLine;
  if (theFieldLine) {
    const size_t aEqual = theLine.find('=');
    if (aEqual != std::string::npos) aText.remove_prefix(aEqual + 1);
  }
  const size_t aBrace = aText.find('{');
  if (aBrace == std::string_view::npos) return false;
  theText = aText.substr(aBrace + 1);
  return true;
}

// Double of a MATRIX, record or table element: the no-data value for a
// token containing "NaN" or "nan", otherwise its leading number. Integers
// are their leading digits: placeholder names are not recognised there.
double flocal_leadingDouble(const std::string& theToken, const std::string& theKey) {
  if (theToken.find("NaN") != std::string::npos || theToken.find("nan") != std::string::npos) {
    return fdfGetDummyDouble();
  }
  return fdfReadLeadingDouble(theToken.c_str(), theKey);
}

// Stores one element of a MATRIX, record or table from its token, read by
// theFunction. An empty string token leaves the element unset.
void flocal_storeElement(CFieldOfSection& theField, int theRow, int theCol, const std::string& theToken,
                         const char* theFunction) {
  switch (theField.getDataType()) {
    case EFDT_INTEGER:
      if (theField.isWideInteger()) {
        theField.readWholeIntegerFromStr(theRow, theCol, theToken.c_str(), theFunction);
      } else {
        theField.setInteger(theRow, theCol, fdfReadLeadingInteger(theToken.c_str(), theField.getName()));
      }
      break;
    case EFDT_DOUBLE: theField.setDouble(theRow, theCol, flocal_leadingDouble(theToken, theField.getName())); break;
    case EFDT_STRING:
      if (!theToken.empty()) theField.setString(theRow, theCol, theToken);
      break;
    default: break;
  }
}

// The rows of a MATRIX or table: the values of the field line (after its
// '{') and of the continuation lines after it, up to the first line with '='
// or without '{', the end of the block, or 100,000 rows. Numbers and string
// tokens are taken by the data type. theRowsRead is the number of lines
// taken (0 when the field line has no '{').
std::vector<std::vector<std::string>> flocal_readRows(const std::vector<std::string>& theLines, int theIndex,
                                                      int theLineNbr, bool theStrings, int& theRowsRead) {
  std::vector<std::vector<std::string>> aRows;
  const int aEnd = std::min(theLineNbr, static_cast<int>(theLines.size()));
  for (int i = theIndex; i < aEnd && static_cast<int>(aRows.size()) < CORV_MAX_LEGACY_ROWS; ++i) {
    const std::string& aLine = theLines[static_cast<size_t>(i)];
    const bool aFieldLine = i == theIndex;
    if (!aFieldLine && aLine.find('=') != std::string::npos) break;
    std::string_view aText;
    if (!flocal_rowText(aLine, aFieldLine, aText)) break;
    aRows.push_back(theStrings ? flocal_stringTokens(aText, CORV_MAX_LEGACY_VALUES)
                               : flocal_numberTokens(aText, CORV_MAX_LEGACY_VALUES));
  }
  theRowsRead = static_cast<int>(aRows.size());
  return aRows;
}

// The number of values in all rows.
size_t flocal_valueCount(const std::vector<std::vector<std::string>>& theRows) {
  size_t aCount = 0;
  for (const std::vector<std::string>& aRow : theRows) aCount += aRow.size();
  return aCount;
}

// The rows a MATRIX or table of theColNbr columns is made with: the rows
// read, as long as that many rows do not hold far more elements than the
// lines gave values (the bound of the XML reader). Otherwise (a long first
// row followed by many near-empty rows) only the rows that the values reach
// are made: the size follows what the file holds, not the product of its
// two counts.
int flocal_rowsToMake(int theRowsRead, size_t theColNbr, size_t theValueNbr) {
  if (theColNbr == 0) return theRowsRead;
  if (static_cast<size_t>(theRowsRead) * theColNbr <= theValueNbr + CORV_MAX_EXTRA_LEGACY_ELEMENTS) return theRowsRead;
  return static_cast<int>((theValueNbr + theColNbr - 1) / theColNbr);
}

// The field name of a field line: the first token before the first '=',
// delimited by tab and blank; empty when there is none.
std::string flocal_fieldName(const std::string& theLine) {
  const std::string_view aHead = std::string_view(theLine).substr(0, theLine.find('='));
  const size_t aStart = aHead.find_first_not_of(" \t");
  if (aStart == std::string_view::npos) return std::string();
  const size_t aEnd = std::min(aHead.find_first_of(" \t", aStart), aHead.size());
  return std::string(aHead.substr(aStart, aEnd - aStart));
}

// True for a header line: '[' in the first or second column.
bool flocal_isHeaderLine(const std::string& theLine) {
  return (!theLine.empty() && theLine[0] == '[') || (theLine.size() > 1 && theLine[1] == '[');
}

// The name of a header line: its first token delimited by tab, blank, '['
// and ']'.
std::string flocal_headerName(const std::string& theLine) {
  static constexpr std::string_view aDelimiters = "\t []";
  const std::string_view aLine = theLine;
  const size_t aStart = aLine.find_first_not_of(aDelimiters);
  if (aStart == std::string_view::npos) return std::string();
  const size_t aEnd = std::min(aLine.find_first_of(aDelimiters, aStart), aLine.size());
  return std::string(aLine.substr(aStart, aEnd - aStart));
}

// The lines of the block of theSectionName in the file (its header line
// included); without a name, every line of the file. A header line ends the
// block whatever its name, so a block that follows its namesake directly is
// not collected, while one that comes back after another section's block is.
// When nothing was collected, the result is one empty line and theCount 0.
std::vector<std::string> flocal_readSectionLines(const std::string& theFileName, const char* theSectionName,
                                                 int& theCount) {
  std::vector<std::string> aLines;
  const std::string aPath = fdfLongPathString(fdfGetHeaderFileName(theFileName));
  // A path that is not a readable regular file gives no line.
  std::vector<std::string> aFileLines;
  fdfReadWholeLines(aPath, aFileLines);
  bool aInBlock = false;
  for (std::string& aLine : aFileLines) {
    if (theSectionName == nullptr) {
      aLines.push_back(std::move(aLine));
      continue;
    }
    const bool aHeader = flocal_isHeaderLine(aLine);
    if (!aInBlock) {
      if (aHeader && flocal_headerName(aLine) == theSectionName) {
        aInBlock = true;
        aLines.push_back(aLine);
      }
    } else if (aHeader) {
      aInBlock = false;
    } else {
      aLines.push_back(aLine);
    }
  }
  errno = 0;
  theCount = static_cast<int>(aLines.size());
  if (aLines.empty()) aLines.emplace_back();
  return aLines;
}


}  // namespace

// ---------------------------------------------------------------------------
// Field readers

int CFieldOfSection::readScalarFromPool(const std::vector<std::string>& theLines, int theIndex) {
  const std::string& aLine = theLines[static_cast<size_t>(theIndex)];
  if (aLine.find('=') == std::string::npos)
    raise(ORV_ERR_FIELD_NOT_FOUND, "CFieldOfSection::readScalarFromPool", __LINE__);
  std::string_view aText = flocal_valueText(aLine);
  if (mDataTypeId == EFDT_STRING) {
    SStringToken aToken;
    if (!flocal_readStringToken(aText, aToken))
      raise(ORV_ERR_FIELD_NOT_FOUND, "CFieldOfSection::readScalarFromPool", __LINE__);
    setString(0, 0, aToken.mText);
  } else {
    // The first token after '=', delimited by tab and blank.
    const size_t aStart = aText.find_first_not_of(" \t");
    if (aStart == std::string_view::npos)
      raise(ORV_ERR_FIELD_NOT_FOUND, "CFieldOfSection::readScalarFromPool", __LINE__);
    const size_t aEnd = std::min(aText.find_first_of(" \t", aStart), aText.size());
    const std::string aToken(aText.substr(aStart, aEnd - aStart));
    if (mHasName) readScalarFromStr(aToken.c_str());
  }
  return theIndex + 1;
}

int CFieldOfSection::readVectorFromPool(const std::vector<std::string>& theLines, int theIndex) {
  std::string_view aText;
  if (!flocal_rowText(theLines[static_cast<size_t>(theIndex)], true, aText)) {
    raise(ORV_ERR_FIELD_NOT_FOUND, "CFieldOfSection::readVectorFromPool", __LINE__);
  }
  if (mDataTypeId == EFDT_STRING) {
    const std::vector<std::string> aTokens = flocal_stringTokens(aText, CORV_MAX_LEGACY_VALUES);
    makeVector(static_cast<int>(aTokens.size()));
    for (size_t i = 0; i < aTokens.size(); ++i) {
      if (!aTokens[i].empty()) setString(0, static_cast<int>(i), aTokens[i]);
    }
  } else {
    // Numbers, with placeholders and NaN, as a scalar value.
    const std::vector<std::string> aTokens = flocal_numberTokens(aText, CORV_MAX_LEGACY_VALUES);
    makeVector(static_cast<int>(aTokens.size()));
    if (mHasName) {
      for (size_t i = 0; i < aTokens.size(); ++i) readScalarFromStr(static_cast<int>(i), aTokens[i].c_str());
    }
  }
  return theIndex + 1;
}

int CFieldOfSection::readMatrixFromPool(const std::vector<std::string>& theLines, int theIndex, int theLineNbr) {
  int aRowNbr = 0;
  const std::vector<std::vector<std::string>> aRows =
      flocal_readRows(theLines, theIndex, theLineNbr, mDataTypeId == EFDT_STRING, aRowNbr);
  // A field line without '{' holds no matrix: the field is left as it was
  // and the reading goes on with the next line.
  if (aRowNbr == 0) return theIndex + 1;
  const size_t aColNbr = aRows[0].size();
  const int aMadeRows = flocal_rowsToMake(aRowNbr, aColNbr, flocal_valueCount(aRows));
  makeMatrix(aMadeRows, static_cast<int>(aColNbr));
  if (aColNbr > 0) {
    // The values in reading order fill the matrix row by row, aColNbr a row:
    // short rows take values of the next ones, the tail stays unset when the
    // values run out, and values left over are dropped.
    const size_t aCapacity = static_cast<size_t>(aMadeRows) * aColNbr;
    size_t k = 0;
    for (const std::vector<std::string>& aRow : aRows) {
      for (const std::string& aToken : aRow) {
        if (k >= aCapacity) break;
        flocal_storeElement(*this, static_cast<int>(k / aColNbr), static_cast<int>(k % aColNbr), aToken,
                            "CFieldOfSection::readMatrixFromPool");
        ++k;
      }
    }
  }
  return theIndex + aRowNbr;
}

int CFieldOfSection::readMultipleScalarFromPool(const std::vector<std::string>& theLines, int theIndex) {
  std::string_view aText;
  if (!flocal_rowText(theLines[static_cast<size_t>(theIndex)], true, aText)) {
    raise(ORV_ERR_FIELD_NOT_FOUND, "CFieldOfSection::readMultipleScalarFromPool", __LINE__);
  }
  const int aSubNbr = getSubFieldNbr();
  const bool aStrings = aSubNbr > 0 && getSubField(0)->getDataType() == EFDT_STRING;
  if (aStrings) {
    const std::vector<std::string> aTokens = flocal_stringTokens(aText, CORV_MAX_LEGACY_VALUES);
    if (static_cast<int>(aTokens.size()) != aSubNbr)
      raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::readMultipleScalarFromPool", __LINE__);
    for (int i = 0; i < aSubNbr; ++i) {
      CFieldOfSection* aSub = getSubField(i);
      if (aSub == nullptr) continue;
      if (!aTokens[static_cast<size_t>(i)].empty()) {
        aSub->setString(0, 0, aTokens[static_cast<size_t>(i)]);
      } else if (aSub->hasName() && aSub->isSetElement(0, 0)) {
        aSub->resetValue(0, 0);
      }
    }
  } else {
    // One value per member; values beyond the member count are ignored.
    const std::vector<std::string> aTokens = flocal_numberTokens(aText, static_cast<size_t>(aSubNbr));
    for (size_t i = 0; i < aTokens.size(); ++i) {
      CFieldOfSection* aSub = getSubField(static_cast<int>(i));
      if (aSub != nullptr) flocal_storeElement(*aSub, 0, 0, aTokens[i], "CFieldOfSection::readMultipleScalarFromPool");
    }
  }
  return theIndex + 1;
}

int CFieldOfSection::readMultipleVectorFromPool(const std::vector<std::string>& theLines, int theIndex,
                                                int theLineNbr) {
  const int aSubNbr = getSubFieldNbr();
  const bool aStrings = aSubNbr > 0 && getSubField(0)->getDataType() == EFDT_STRING;
  int aRowNbr = 0;
  const std::vector<std::vector<std::string>> aRows = flocal_readRows(theLines, theIndex, theLineNbr, aStrings, aRowNbr);
  const int aColNbr = aRowNbr > 0 ? static_cast<int>(aRows[0].size()) : 0;
  if (aColNbr != aSubNbr) {
    if (aStrings) {
      fdfTraceLine(ORV_TRACE_ABOVE_ACTIVE, fdfFormat("aCol = %d", aColNbr));
      fdfTraceLine(ORV_TRACE_ABOVE_ACTIVE, fdfFormat("SubFieldNbr = %d", aSubNbr));
    }
    raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::readMultipleVectorFromPool", __LINE__);
  }
  const int aMadeRows = flocal_rowsToMake(aRowNbr, static_cast<size_t>(aColNbr), flocal_valueCount(aRows));
  for (int s = 0; s < aSubNbr; ++s) {
    if (getSubField(s) != nullptr) getSubField(s)->makeVector(aMadeRows);
  }
  // Row j holds element j of every member, in member order; the values in
  // reading order are placed aColNbr a row, as in a MATRIX.
  const size_t aCapacity = static_cast<size_t>(aMadeRows) * static_cast<size_t>(aColNbr);
  size_t k = 0;
  for (const std::vector<std::string>& aRow : aRows) {
    for (const std::string& aToken : aRow) {
      if (k >= aCapacity) break;
      CFieldOfSection* aSub = getSubField(static_cast<int>(k % static_cast<size_t>(aColNbr)));
      if (aSub != nullptr)
        flocal_storeElement(*aSub, 0, static_cast<int>(k / static_cast<size_t>(aColNbr)), aToken,
                            "CFieldOfSection::readMultipleVectorFromPool");
      ++k;
    }
  }
  return theIndex + aRowNbr;
}

// ---------------------------------------------------------------------------
// Section reader

bool CSectionData::read(const std::string& theFileName, const char* theSectionName, bool theIsTextFile) {
  if (!theIsTextFile) {
    const std::string aBase = fdfStripDescriptionEndings(theFileName);
    const std::string aSml = aBase + ".sml";
    if (fdfFileExists(aSml)) return readXML(aSml, theSectionName);
  }

  const std::string aFile = fdfGetHeaderFileName(theFileName);
  if (!fdfFileExists(aFile)) {
    fdfTraceLine(ORV_TRACE_ACTIVE, aFile + " Not Found");
    return false;
  }

  const char* aName = theSectionName != nullptr ? theSectionName : (hasName() ? getName().c_str() : nullptr);
  int aLineNbr = 0;
  const std::vector<std::string> aLines = flocal_readSectionLines(aFile, aName, aLineNbr);

  int i = 0;
  while (i < aLineNbr) {
    const std::string& aLine = aLines[static_cast<size_t>(i)];
    CFieldOfSection* aField = nullptr;
    if (aLine.find('=') != std::string::npos) {
      const std::string aFieldName = flocal_fieldName(aLine);
      if (!aFieldName.empty()) aField = findField(aFieldName);
    }
    if (aField == nullptr) {
      ++i;
      continue;
    }
    int aNext = i + 1;
    switch (aField->getKind()) {
      case EFK_SCALAR: aNext = aField->readScalarFromPool(aLines, i); break;
      case EFK_VECTOR: aNext = aField->readVectorFromPool(aLines, i); break;
      case EFK_MATRIX: aNext = aField->readMatrixFromPool(aLines, i, aLineNbr); break;
      case EFK_MULTIPLE: {
        const CFieldOfSection* aFirst = aField->getSubFieldNbr() > 0 ? aField->getSubField(0) : nullptr;
        const int aSubKind = aFirst != nullptr ? aFirst->getKind() : -1;
        if (aSubKind == EFK_SCALAR) {
          aNext = aField->readMultipleScalarFromPool(aLines, i);
        } else if (aSubKind == EFK_VECTOR) {
          aNext = aField->readMultipleVectorFromPool(aLines, i, aLineNbr);
        } else {
          printInfo(true);
          fdfRaise(ORV_ERR_FIELD_WRONG_KIND, "CSectionData::read", "  ");
        }
        break;
      }
      default: break;
    }
    // Every reader moves on by at least the field line itself.
    i = aNext > i ? aNext : i + 1;
  }
  return true;
}
