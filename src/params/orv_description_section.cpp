// Typed fields, sections and section groups of the description model.
#include "params/orv_description_section.h"

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "params/orv_init_from_xml_schema.h"
#include "runtime/orv_error_codes.h"
#include "runtime/orv_errors.h"
#include "runtime/orv_log.h"
#include "runtime/orv_utility_global_vars.h"

namespace {

// Kept as a function-local static so that getters returning const std::string& can hand back a
// reference that is still valid after the call; a temporary here would leave the caller holding a
// dangling reference.
const std::string& flocal_emptyText() {
  static const std::string aEmpty;
  return aEmpty;
}

// A stored text as the getters return it: the empty-text marker reads as "".
const std::string& flocal_shownText(const std::string& theText) {
  // The reference is either the stored text itself or the shared empty static, so callers can hold
  // it only while the field keeps its storage.
  return fdfIsEmptyTextMarker(theText.c_str()) ? flocal_emptyText() : theText;
}

// Built once from CORV_NOT_INITIALISED and returned by reference from getName () of any field or
// section that was given a null name.
const std::string& flocal_notInitialised() {
  static const std::string aText = CORV_NOT_INITIALISED;
  return aText;
}

// The two error lines of the trace: where the error was met, then its text.
void flocal_errorLines(const char* theFunction, int theLine, const std::string& theText) {
  // errno is saved before anything else, because the trace-level check and the formatting calls
  // may change it; the header line must report errno as it was when the error was met.
  const int aErrno = errno;
  // Below the error trace level nothing is formatted at all, so a caller pays nothing for these
  // lines when errors are not traced.
  if (fdfGetTraceLevel() < ORV_TRACE_ERRORS) return;
  fdfTraceLine(ORV_TRACE_ERRORS,
               fdfFormat("[ORV_LOG][*]%s [%s:%d][errno=%d] ", ORV_SOURCE_NAME, theFunction, theLine, aErrno));
  fdfTraceLine(ORV_TRACE_ERRORS, "[ORV_LOG][!] " + theText);
}

// The error lines of a cell a getter cannot read.
void flocal_cellLines(const char* theFunction, int theLine, int theRow, int theCol) {
  // Row and column go out as two separate error entries, each with its own function and line
  // header.
  flocal_errorLines(theFunction, theLine, fdfFormat("theRow = %d", theRow));
  flocal_errorLines(theFunction, theLine, fdfFormat("theCol = %d", theCol));
}

// The check accepts every value from EFDT_INTEGER to EFDT_FIELD_POINTER inclusive, so it is
// correct only while the data-type enumerators between those two form a contiguous run.
bool flocal_isValidDataType(int theType) { return theType >= EFDT_INTEGER && theType <= EFDT_FIELD_POINTER; }

}  // namespace

bool fdfIsEmptyTextMarker(const char* theText) {
  // A substring search, not an equality test: any text that contains the marker anywhere counts as
  // empty. A null pointer is never a marker.
  return theText != nullptr && std::strstr(theText, CORV_EMPTY_TEXT_MARKER) != nullptr;
}

namespace {
// A value text as the trace shows it: cut so that a hostile value cannot
// flood the trace.
std::string flocal_shownValueText(const char* theText) {
  // Example: a 100-character value is shown as its first 64 characters plus "...", 67 in all; a
  // value of 64 characters or fewer is shown unchanged, and a null value is shown as empty.
  constexpr size_t kShown = 64;
  std::string aText = theText != nullptr ? theText : "";
  if (aText.size() > kShown) aText = aText.substr(0, kShown) + "...";
  return aText;
}

// The warning line for a number out of range.
void flocal_warnOutOfRange(const char* theText, const std::string& theKey, const std::string& theStored) {
  // Written at the active trace level; theKey names the setting and theStored shows the value that
  // was actually kept, so the line reads as input versus result.
  fdfTraceLine(ORV_TRACE_ACTIVE, "WARNING : value out of range for " + theKey + " : [" +
                                     flocal_shownValueText(theText) + "] stored as " + theStored);
}
}  // namespace

// Reads the leading decimal number of theText as strtoll does, ignoring any trailing text, and
// clamps it to 32 bits. Example: "3000000000abc" parses to 3000000000, is stored as 2147483647 and
// warned; "12abc" gives 12 silently; text with no leading digits gives 0 silently. theText must
// not be null, as strtoll requires.
int32_t fdfReadLeadingInteger(const char* theText, const std::string& theKey) {
  const int aErrno = errno;
  // errno is cleared so that an ERANGE seen below can only come from this strtoll call; the
  // caller's errno is put back right after.
  errno = 0;
  const long long aValue = std::strtoll(theText, nullptr, 10);
  const bool aOverflow = errno == ERANGE;
  errno = aErrno;
  // On ERANGE strtoll returns LLONG_MIN or LLONG_MAX, so the clamps below still yield INT32_MIN or
  // INT32_MAX. The comparison at the warning is true exactly when a clamp changed the value.
  int32_t aStored = static_cast<int32_t>(aValue);
  if (aValue > INT32_MAX) aStored = INT32_MAX;
  if (aValue < INT32_MIN) aStored = INT32_MIN;
  if (aOverflow || aStored != aValue) flocal_warnOutOfRange(theText, theKey, std::to_string(aStored));
  return aStored;
}

// Strict reading: the whole text must be optional blanks, an optional sign, at least one digit and
// optional blanks. Example: " -42\n" sets -42 and returns true; "4 2", "+", "12.5" and a value
// beyond long long all return false. theValue is left untouched on every false return.
bool fdfReadWholeInteger(const char* theText, int64_t& theValue) {
  static constexpr const char* kBlanks = " \t\r\n";
  if (theText == nullptr) return false;
  const char* aStart = theText + std::strspn(theText, kBlanks);
  const char* aDigits = aStart + ((*aStart == '+' || *aStart == '-') ? 1 : 0);
  const size_t aDigitNbr = std::strspn(aDigits, "0123456789");
  if (aDigitNbr == 0) return false;
  const char* aEnd = aDigits + aDigitNbr;
  // The character right after the trailing blanks must be the terminator; anything else, such as a
  // second number or a decimal point, rejects the text.
  if (aEnd[std::strspn(aEnd, kBlanks)] != '\0') return false;
  const int aErrno = errno;
  errno = 0;
  // Parsing starts at aStart so the sign is included; the scan above has already proved that
  // strtoll will consume exactly the sign and the digits.
  const long long aValue = std::strtoll(aStart, nullptr, 10);
  const bool aInRange = errno != ERANGE;
  errno = aErrno;
  if (!aInRange) return false;
  theValue = aValue;
  return true;
}

// Reads the leading number as strtod does and always returns what it parsed. A warning is given
// only when ERANGE comes with an infinite or zero result: "1e999" is warned as inf and "1e-400" as
// 0, while a tiny value that strtod can still return as a nonzero number is not warned.
double fdfReadLeadingDouble(const char* theText, const std::string& theKey) {
  const int aErrno = errno;
  errno = 0;
  const double aValue = std::strtod(theText, nullptr);
  const bool aOutOfRange = errno == ERANGE && (std::isinf(aValue) || aValue == 0.0);
  errno = aErrno;
  if (aOutOfRange) flocal_warnOutOfRange(theText, theKey, fdfFormat("%g", aValue));
  return aValue;
}

// Label of a field kind for the dump lines of printInfo; any value outside the four kinds reads
// "WRONG".
const char* fdfFieldKindText(int theKind) {
  switch (theKind) {
    case EFK_SCALAR: return "SCALAR";
    case EFK_VECTOR: return "VECTOR";
    case EFK_MATRIX: return "MARTIX";
    case EFK_MULTIPLE: return "MULTIPLE";
    default: return "WRONG";
  }
}

// Label of a data type for the dump lines; any value outside the four types reads "WRONG".
const char* fdfFieldDataTypeText(int theDataType) {
  switch (theDataType) {
    case EFDT_INTEGER: return "Integer";
    case EFDT_DOUBLE: return "Double";
    case EFDT_STRING: return "String";
    case EFDT_FIELD_POINTER: return "Field Of Section pointer";
    default: return "WRONG";
  }
}

// ============================================================================
// CFieldOfSection
// ============================================================================

CFieldOfSection::CFieldOfSection(const char* theName, EFieldKind theKind, EFieldDataType theDataType,
                                 int theParentIndex)
    : mParentIndex(theParentIndex), mHasName(theName != nullptr), mName(theName ? theName : ""),
      mKind(theKind), mDataTypeId(theDataType) {
  // Only a scalar gets storage at construction: one cell with its set flag cleared. Vectors and
  // matrices have none until makeMatrix or makeVector is called. A scalar must therefore be of
  // integer, double or string type, since makeMatrix raises for any other.
  if (mKind == EFK_SCALAR) makeMatrix(1, 1);
}

// The field owns its value vectors only; mSubFields holds raw pointers to fields that the
// enclosing section owns, so nothing is deleted through them here.
CFieldOfSection::~CFieldOfSection() = default;

// The field dumps itself through printInfo first, so the trace shows its name, kind and value
// before the code, function, line and field name are passed to BelquinCore::call_exit_program_str.
void CFieldOfSection::raise(int theCode, const char* theFunction, int theLine) const {
  printInfo();
  BelquinCore::call_exit_program_str(theCode, ORV_SOURCE_NAME, theFunction, theLine, getName().c_str());
}

// Distinguishes a field built with a null name, which reads as the not-initialised text, from one
// built with an empty name.
const std::string& CFieldOfSection::getName() const { return mHasName ? mName : flocal_notInitialised(); }

// Replaces any storage with rows times cols zeroed cells whose flags are all cleared, so earlier
// values are lost. The type check comes first and raises for a pointer field. Negative sizes
// return false before destroy, leaving the old storage intact; a zero size gives storage that
// exists but holds no cell.
bool CFieldOfSection::makeMatrix(int theRows, int theCols) {
  if (mDataTypeId != EFDT_INTEGER && mDataTypeId != EFDT_DOUBLE && mDataTypeId != EFDT_STRING) {
    fdfTraceLine(ORV_TRACE_ACTIVE, fdfFormat("mDataTypeId : %d", static_cast<int>(mDataTypeId)));
    raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::makeMatrix", __LINE__);
  }
  if (theRows < 0 || theCols < 0) return false;
  destroy();
  // The product is taken in size_t so that large row and column counts cannot overflow int.
  const size_t aCount = static_cast<size_t>(theRows) * static_cast<size_t>(theCols);
  switch (mDataTypeId) {
    case EFDT_INTEGER: mIntValues.assign(aCount, 0); break;
    case EFDT_DOUBLE: mDoubleValues.assign(aCount, 0.0); break;
    // The default branch can only be the string type, since the check at the top has excluded
    // every other type.
    default: mStringValues.assign(aCount, std::string()); break;
  }
  // One flag per cell; the getters and isSetElement consult these flags to know whether a cell was
  // ever written.
  mSetFlags.assign(aCount, 0);
  mRowNbr = theRows;
  mColNbr = theCols;
  mHasStorage = true;
  return true;
}

// A vector becomes one row of theElementNbr cells. A MULTIPLE record resizes each member, which
// must be a vector, so all members keep the same length; it stops at the first null member or
// failure, leaving earlier members already resized. Scalars and matrices return false.
bool CFieldOfSection::makeVector(int theElementNbr) {
  if (mKind == EFK_VECTOR) return makeMatrix(1, theElementNbr);
  if (mKind == EFK_MULTIPLE) {
    for (CFieldOfSection* aSub : mSubFields) {
      if (aSub == nullptr) return false;
      if (aSub->mKind != EFK_VECTOR) aSub->raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::makeVector", __LINE__);
      if (!aSub->makeVector(theElementNbr)) return false;
    }
    return true;
  }
  return false;
}

// A pointer field only forgets its sub-field pointers, since the fields themselves belong to the
// section; a value field empties and releases every vector. Afterwards the field has no storage
// and is 0 by 0, so setters return false until makeMatrix runs again.
void CFieldOfSection::destroy() {
  if (!flocal_isValidDataType(mDataTypeId)) raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::destroy", __LINE__);
  if (mDataTypeId == EFDT_FIELD_POINTER) {
    mSubFields.clear();
  } else {
    mIntValues.clear();
    mDoubleValues.clear();
    mStringValues.clear();
    mSetFlags.clear();
    // shrink_to_fit asks the vectors to give their capacity back, not just to drop their size.
    mIntValues.shrink_to_fit();
    mDoubleValues.shrink_to_fit();
    mStringValues.shrink_to_fit();
    mSetFlags.shrink_to_fit();
  }
  mHasStorage = false;
  mRowNbr = 0;
  mColNbr = 0;
}

// A scalar keeps its cell and only clears its flag. A vector or matrix loses its storage entirely,
// so its size must be rebuilt before the next set: a 3-element vector afterwards has 0 elements. A
// MULTIPLE record resets its members only when the first member is a scalar or a vector.
void CFieldOfSection::resetAllValues() {
  switch (mKind) {
    case EFK_SCALAR:
      if (mHasStorage && !mSetFlags.empty()) mSetFlags[0] = 0;
      break;
    case EFK_VECTOR:
    case EFK_MATRIX:
      if (!mHasStorage) break;
      if (!flocal_isValidDataType(mDataTypeId))
        raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::resetAllValues", __LINE__);
      destroy();
      break;
    case EFK_MULTIPLE:
      if (mSubFields.empty() || mSubFields[0] == nullptr) break;
      if (mSubFields[0]->mKind != EFK_SCALAR && mSubFields[0]->mKind != EFK_VECTOR) break;
      for (CFieldOfSection* aSub : mSubFields) {
        if (aSub != nullptr) aSub->resetAllValues();
      }
      break;
    default:
      break;
  }
}

// Clears one cell; a string cell also releases its text. The call raises the out-of-range code
// when there is no storage, when the field is a MULTIPLE record or when the cell is outside the
// matrix.
void CFieldOfSection::resetValue(int theRow, int theCol) {
  if (!mHasStorage || mKind == EFK_MULTIPLE || !inRange(theRow, theCol)) {
    raise(ORV_ERR_FIELD_OUT_OF_RANGE, "CFieldOfSection::resetValue", __LINE__);
  }
  const size_t aPos = offset(theRow, theCol);
  if (mDataTypeId == EFDT_STRING) {
    mStringValues[aPos].clear();
    mStringValues[aPos].shrink_to_fit();
  }
  mSetFlags[aPos] = 0;
}

// Copies only the cells the source has set. An unset source leaves the target untouched, not even
// resized; differing data types raise. A scalar, vector or matrix target is first reshaped to the
// source's size, which discards its old values.
bool CFieldOfSection::copyField(const CFieldOfSection& theSource) {
  if (&theSource == this) return true;
  if (!theSource.isSetValue()) return true;
  if (theSource.mDataTypeId != mDataTypeId) raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::copyField", __LINE__);
  switch (theSource.mKind) {
    case EFK_SCALAR:
    case EFK_VECTOR:
    case EFK_MATRIX: {
      if (mDataTypeId != EFDT_INTEGER && mDataTypeId != EFDT_DOUBLE && mDataTypeId != EFDT_STRING) {
        raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::copyField", __LINE__);
      }
      makeMatrix(theSource.mRowNbr, theSource.mColNbr);
      for (int aRow = 0; aRow < theSource.mRowNbr; ++aRow) {
        for (int aCol = 0; aCol < theSource.mColNbr; ++aCol) {
          const size_t aPos = theSource.offset(aRow, aCol);
          // Cells the source never set stay unset in the target, because makeMatrix has just
          // cleared every flag.
          if (!theSource.mSetFlags[aPos]) continue;
          switch (mDataTypeId) {
            // Each value goes through the setter so that the target's flag is set along with the
            // value.
            case EFDT_INTEGER: setInteger64(aRow, aCol, theSource.mIntValues[aPos]); break;
            case EFDT_DOUBLE: setDouble(aRow, aCol, theSource.mDoubleValues[aPos]); break;
            default: setString(aRow, aCol, theSource.mStringValues[aPos]); break;
          }
        }
      }
      break;
    }
    // Only the member count is compared here: the members are separate entries of the same section
    // and are copied in their own turn by CSectionData::copySection.
    case EFK_MULTIPLE:
      if (theSource.mSubFields.size() != mSubFields.size())
        raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::copyField", __LINE__);
      break;
    default:
      raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::copyField", __LINE__);
  }
  return true;
}

// ---------------------------------------------------------------- set state

bool CFieldOfSection::isSetValue() const {
  // A record of scalars is set only when every member's flag is set, and a member without flag
  // storage raises. A record of vectors is set when each member is set; a record of any other kind
  // counts as set. Example: a record of three scalars with one unset member answers false.
  if (mKind == EFK_MULTIPLE) {
    if (mSubFields.empty() || mSubFields[0] == nullptr) return false;
    switch (mSubFields[0]->mKind) {
      case EFK_SCALAR:
        for (const CFieldOfSection* aSub : mSubFields) {
          if (aSub == nullptr) return false;
          if (aSub->mKind != EFK_SCALAR) aSub->raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::isSetValue", __LINE__);
          if (!aSub->mHasStorage || aSub->mSetFlags.empty()) {
            aSub->raise(ORV_ERR_FIELD_NO_SET_FLAGS, "CFieldOfSection::isSetValue", __LINE__);
          }
          if (!aSub->mSetFlags[0]) return false;
        }
        return true;
      case EFK_VECTOR:
        for (const CFieldOfSection* aSub : mSubFields) {
          if (aSub == nullptr || !aSub->isSetValue()) return false;
        }
        return true;
      default:
        return true;
    }
  }
  // A vector or matrix counts as set as soon as it has at least one row and one column, whatever
  // its flags say: a vector sized by makeVector(4) and never written answers true.
  if (mRowNbr < 1 || mColNbr < 1) return false;
  if (mKind == EFK_SCALAR) return isSetValue(true);
  return true;
}

// The flag of a scalar's single cell. Otherwise the call answers false, or with theRaise raises
// the wrong-kind code for a non-scalar and the no-set-flags code for a scalar without storage.
bool CFieldOfSection::isSetValue(bool theRaise) const {
  if (mKind == EFK_SCALAR && mHasStorage && !mSetFlags.empty()) return mSetFlags[0] != 0;
  if (theRaise) {
    if (mKind != EFK_SCALAR) raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::isSetValue", __LINE__);
    raise(ORV_ERR_FIELD_NO_SET_FLAGS, "CFieldOfSection::isSetValue", __LINE__);
  }
  return false;
}

// For a vector the index reads the flag of that element of its single row; an index outside 0 to
// mColNbr - 1, or a field with no flag storage, answers false. Any other kind answers false for an
// index of 0 or below and raises for one above 0.
bool CFieldOfSection::isSetValue(int theIndex) const {
  if (mKind == EFK_VECTOR || mKind == EFK_MULTIPLE) {
    if (!mHasStorage || mSetFlags.empty() || mRowNbr < 1) return false;
    if (theIndex < 0 || theIndex >= mColNbr) return false;
    return mSetFlags[static_cast<size_t>(theIndex)] != 0;
  }
  if (theIndex > 0) raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::isSetValue", __LINE__);
  return false;
}

// For a vector the index must lie in 0 to mColNbr - 1; a miss is traced and answers false. For a
// MULTIPLE record mColNbr is its slot count. Scalars and matrices accept any index below 1,
// negatives included, and raise for 1 or more.
bool CFieldOfSection::checkIndexRange(int theIndex) const {
  if (mKind == EFK_VECTOR || mKind == EFK_MULTIPLE) {
    if (theIndex >= 0 && theIndex < mColNbr) return true;
    fdfTraceLine(ORV_TRACE_ACTIVE,
                 fdfFormat(" index : %d ; numer of elements : %d %s", theIndex, mColNbr, getName().c_str()));
    return false;
  }
  if (theIndex < 1) return true;
  raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::checkIndexRange", __LINE__);
}

// A field without storage fails silently; an out-of-range cell also dumps the sizes and the
// requested cell, but only above the active trace level.
bool CFieldOfSection::checkIndexRange(int theRow, int theCol) const {
  if (!mHasStorage || mSetFlags.empty()) return false;
  if (inRange(theRow, theCol)) return true;
  if (fdfGetTraceLevel() >= ORV_TRACE_ABOVE_ACTIVE) {
    fdfTraceLine(ORV_TRACE_ABOVE_ACTIVE, fdfFormat("mRowNbr = %d", mRowNbr));
    fdfTraceLine(ORV_TRACE_ABOVE_ACTIVE, fdfFormat("theRow = %d", theRow));
    fdfTraceLine(ORV_TRACE_ABOVE_ACTIVE, fdfFormat("mColNbr = %d", mColNbr));
    fdfTraceLine(ORV_TRACE_ABOVE_ACTIVE, fdfFormat("theCol = %d", theCol));
  }
  return false;
}

// A MULTIPLE record reports the length of its first member, not how many members it has. Example:
// a record of three 5-element vectors answers 5.
int CFieldOfSection::getNumberOfElements() const {
  if (mKind == EFK_MULTIPLE) {
    if (mSubFields.empty() || mSubFields[0] == nullptr) return 0;
    return mSubFields[0]->mColNbr;
  }
  return mColNbr;
}

// Never raises: any cell without storage, outside the matrix or never written answers false.
bool CFieldOfSection::isSetElement(int theRow, int theCol) const {
  return mHasStorage && !mSetFlags.empty() && inRange(theRow, theCol) && mSetFlags[offset(theRow, theCol)] != 0;
}

// Raw reads for the dump, with no flag check and no raise: a wrong type, missing storage or a cell
// out of range reads as 0, 0.0 or "". An unset cell reads as 0 because makeMatrix zeroed it.
int64_t CFieldOfSection::peekInteger(int theRow, int theCol) const {
  if (mDataTypeId != EFDT_INTEGER || !mHasStorage || !inRange(theRow, theCol)) return 0;
  return mIntValues[offset(theRow, theCol)];
}

double CFieldOfSection::peekDouble(int theRow, int theCol) const {
  if (mDataTypeId != EFDT_DOUBLE || !mHasStorage || !inRange(theRow, theCol)) return 0.0;
  return mDoubleValues[offset(theRow, theCol)];
}

const std::string& CFieldOfSection::peekString(int theRow, int theCol) const {
  if (mDataTypeId != EFDT_STRING || !mHasStorage || !inRange(theRow, theCol)) return flocal_emptyText();
  return mStringValues[offset(theRow, theCol)];
}

// Out-of-range indexes give null, and so does a slot that has not been filled yet.
CFieldOfSection* CFieldOfSection::getSubField(int theIndex) const {
  if (theIndex < 0 || theIndex >= static_cast<int>(mSubFields.size())) return nullptr;
  return mSubFields[static_cast<size_t>(theIndex)];
}

// All slots start null and earlier pointers are forgotten. mColNbr counts the slots while mRowNbr
// stays 0, and storage counts as present only with at least one slot. A negative count is treated
// as 0.
void CFieldOfSection::makeSubFieldSlots(int theCount) {
  if (theCount < 0) theCount = 0;
  mSubFields.assign(static_cast<size_t>(theCount), nullptr);
  mRowNbr = 0;
  mColNbr = theCount;
  mHasStorage = theCount > 0;
}

// An index outside the slots is ignored without a trace. Only the pointer is stored; ownership
// stays with the section.
void CFieldOfSection::setSubField(int theIndex, CFieldOfSection* theField) {
  if (theIndex < 0 || theIndex >= static_cast<int>(mSubFields.size())) return;
  mSubFields[static_cast<size_t>(theIndex)] = theField;
}

// ---------------------------------------------------------------- getters

bool CFieldOfSection::checkScalarRead(EFieldDataType theType, bool* theOk, const char* theFunction,
                                      int theLine) const {
  // Two modes: with theOk given the read is quiet and a failure clears *theOk and returns false;
  // with theOk null a wrong type or unset value raises. An unnamed field returns false in both
  // modes without raising. The checks run in the order name, type, set flag.
  if (theOk) *theOk = false;
  if (!mHasName) return false;
  if (mDataTypeId != theType) {
    if (theOk) return false;
    raise(ORV_ERR_FIELD_WRONG_KIND, theFunction, theLine);
  }
  if (!isSetValue(true)) {
    if (theOk) return false;
    raise(ORV_ERR_FIELD_NOT_SET, theFunction, theLine);
  }
  if (theOk) *theOk = true;
  return true;
}

double CFieldOfSection::getDouble(bool* theOk) const {
  // A failed quiet read returns fdfGetDummyDouble () rather than a stored value.
  if (!checkScalarRead(EFDT_DOUBLE, theOk, "CFieldOfSection::getDouble", __LINE__)) return fdfGetDummyDouble();
  return mDoubleValues[0];
}

// Integers are held in 64 bits; reading one as 32 bits logs and raises when it does not fit.
// Example: 3000000000 logs "value 3000000000 beyond 32 bits" and raises the wrong-kind code.
int32_t CFieldOfSection::narrowInteger(int64_t theValue, const char* theFunction, int theLine) const {
  if (theValue < INT32_MIN || theValue > INT32_MAX) {
    flocal_errorLines(theFunction, theLine, fdfFormat("value %lld beyond 32 bits", static_cast<long long>(theValue)));
    raise(ORV_ERR_FIELD_WRONG_KIND, theFunction, theLine);
  }
  return static_cast<int32_t>(theValue);
}

int32_t CFieldOfSection::getInteger(bool* theOk) const {
  if (!checkScalarRead(EFDT_INTEGER, theOk, "CFieldOfSection::getInteger", __LINE__)) return CORV_FAIL_INTEGER;
  const int64_t aValue = mIntValues[0];
  // In quiet mode the range is tested here first, so a wide value gives false and
  // CORV_FAIL_INTEGER instead of reaching narrowInteger, which would raise.
  if (theOk != nullptr && (aValue < INT32_MIN || aValue > INT32_MAX)) {
    *theOk = false;
    return CORV_FAIL_INTEGER;
  }
  return narrowInteger(aValue, "CFieldOfSection::getInteger", __LINE__);
}

// Returns the stored 64-bit value as it is, so no narrowing check applies.
int64_t CFieldOfSection::getInteger64(bool* theOk) const {
  if (!checkScalarRead(EFDT_INTEGER, theOk, "CFieldOfSection::getInteger64", __LINE__)) return CORV_FAIL_INTEGER;
  return mIntValues[0];
}

const std::string& CFieldOfSection::getString(bool* theOk) const {
  if (!checkScalarRead(EFDT_STRING, theOk, "CFieldOfSection::getString", __LINE__)) return flocal_emptyText();
  // A stored empty-text marker reads back as "".
  return flocal_shownText(mStringValues[0]);
}

double CFieldOfSection::getDouble(int theIndex) const {
  if (!mHasName) return fdfGetDummyDouble();
  if (mDataTypeId != EFDT_DOUBLE) raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::getDouble", __LINE__);
  // A SCALAR or MATRIX passes the range check with any index below 1; only
  // an element that exists is read.
  if (checkIndexRange(theIndex) && mHasStorage && mRowNbr >= 1 && theIndex >= 0 && theIndex < mColNbr) {
    // Storage is indexed directly, so for a 1 by N vector this is element theIndex. No flag is
    // checked: an element that was sized but never written reads as 0.0.
    return mDoubleValues[static_cast<size_t>(theIndex)];
  }
  // A pulse duration is the one double whose missing element the suite's
  // readers expect to get back as -9999 (their "not available" value) instead
  // of an error: descriptions may list fewer pulse durations than channels.
  // Integers have no such exception.
  if (mName.find("PulseDuration") != std::string::npos) return -9999.0;
  flocal_errorLines("CFieldOfSection::getDouble", __LINE__, fdfFormat(" READ error %d", theIndex));
  raise(ORV_ERR_FIELD_OUT_OF_RANGE, "CFieldOfSection::getDouble", __LINE__);
}

int32_t CFieldOfSection::getInteger(int theIndex) const {
  if (!mHasName) return CORV_FAIL_INTEGER;
  // Same checks as the double form, without the pulse-duration fallback: any element that does not
  // exist raises, and a stored value wider than 32 bits raises in narrowInteger.
  if (mDataTypeId != EFDT_INTEGER) raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::getInteger", __LINE__);
  if (checkIndexRange(theIndex) && mHasStorage && mRowNbr >= 1 && theIndex >= 0 && theIndex < mColNbr) {
    return narrowInteger(mIntValues[static_cast<size_t>(theIndex)], "CFieldOfSection::getInteger", __LINE__);
  }
  flocal_errorLines("CFieldOfSection::getInteger", __LINE__, fdfFormat(" READ error %d", theIndex));
  raise(ORV_ERR_FIELD_OUT_OF_RANGE, "CFieldOfSection::getInteger", __LINE__);
}

// Unlike the numeric index getters, this one requires the element's flag, through isSetValue
// (theIndex). The READ error lines are logged in both modes, before the quiet return.
const std::string& CFieldOfSection::getString(int theIndex, bool* theOk) const {
  if (theOk) *theOk = false;
  if (!mHasName) return flocal_emptyText();
  if (mDataTypeId != EFDT_STRING) {
    if (theOk) return flocal_emptyText();
    raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::getString", __LINE__);
  }
  if (isSetValue(theIndex)) {
    if (theOk) *theOk = true;
    return flocal_shownText(mStringValues[static_cast<size_t>(theIndex)]);
  }
  flocal_errorLines("CFieldOfSection::getString", __LINE__, fdfFormat(" READ error %d", theIndex));
  if (theOk) return flocal_emptyText();
  raise(ORV_ERR_FIELD_NOT_SET, "CFieldOfSection::getString", __LINE__);
}

double CFieldOfSection::getDouble(int theRow, int theCol) const {
  if (!mHasName) return fdfGetDummyDouble();
  if (mDataTypeId != EFDT_DOUBLE) raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::getDouble", __LINE__);
  // checkIndexRange needs storage and a cell in range, not a set flag, so an unwritten cell reads
  // as 0.0.
  if (checkIndexRange(theRow, theCol)) return mDoubleValues[offset(theRow, theCol)];
  flocal_cellLines("CFieldOfSection::getDouble", __LINE__, theRow, theCol);
  raise(ORV_ERR_FIELD_OUT_OF_RANGE, "CFieldOfSection::getDouble", __LINE__);
}

int32_t CFieldOfSection::getInteger(int theRow, int theCol) const {
  if (!mHasName) return CORV_FAIL_INTEGER;
  if (mDataTypeId != EFDT_INTEGER) raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::getInteger", __LINE__);
  // As with getDouble, an unwritten cell passes and reads as 0; a value wider than 32 bits raises
  // in narrowInteger.
  if (checkIndexRange(theRow, theCol))
    return narrowInteger(mIntValues[offset(theRow, theCol)], "CFieldOfSection::getInteger", __LINE__);
  flocal_cellLines("CFieldOfSection::getInteger", __LINE__, theRow, theCol);
  raise(ORV_ERR_FIELD_OUT_OF_RANGE, "CFieldOfSection::getInteger", __LINE__);
}

const std::string& CFieldOfSection::getString(int theRow, int theCol) const {
  if (!mHasName) return flocal_emptyText();
  if (mDataTypeId != EFDT_STRING) raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::getString", __LINE__);
  // A text is stored exactly when its flag is set (the setter stores one).
  if (isSetElement(theRow, theCol)) {
    return flocal_shownText(mStringValues[offset(theRow, theCol)]);
  }
  flocal_cellLines("CFieldOfSection::getString", __LINE__, theRow, theCol);
  raise(ORV_ERR_FIELD_NOT_SET, "CFieldOfSection::getString", __LINE__);
}

// ---------------------------------------------------------------- setters

namespace {
void flocal_setterRangeLines(const char* theFunction, int theLine, int theRowNbr, int theRow, int theColNbr,
                             int theCol) {
  flocal_errorLines(theFunction, theLine, fdfFormat("mRowNbr = %d theRow = %d", theRowNbr, theRow));
  flocal_errorLines(theFunction, theLine, fdfFormat("mColNbr = %d theCol = %d", theColNbr, theCol));
}
}  // namespace

// Shared by the numeric setters. Without a name, storage or flags it returns false quietly. The
// type is checked only for a cell in range, so a wrong-type call with a bad cell raises the
// out-of-range code instead. A successful write also sets the cell's flag.
template <typename T>
bool CFieldOfSection::setNumber(std::vector<T>& theValues, EFieldDataType theType, int theRow, int theCol, T theValue,
                                const char* theFunction, int theLine) {
  if (!mHasName || !mHasStorage || mSetFlags.empty()) return false;
  if (inRange(theRow, theCol)) {
    if (mDataTypeId != theType) raise(ORV_ERR_FIELD_WRONG_KIND, theFunction, theLine);
    const size_t aPos = offset(theRow, theCol);
    // theValues must be the vector that matches theType; each caller passes mDoubleValues with
    // EFDT_DOUBLE or mIntValues with EFDT_INTEGER.
    theValues[aPos] = theValue;
    mSetFlags[aPos] = 1;
    return true;
  }
  flocal_setterRangeLines(theFunction, theLine, mRowNbr, theRow, mColNbr, theCol);
  raise(ORV_ERR_FIELD_OUT_OF_RANGE, theFunction, theLine);
}

bool CFieldOfSection::setDouble(int theRow, int theCol, double theValue) {
  return setNumber(mDoubleValues, EFDT_DOUBLE, theRow, theCol, theValue, "CFieldOfSection::setDouble", __LINE__);
}

bool CFieldOfSection::setInteger(int theRow, int theCol, int32_t theValue) {
  // Widened to 64 bits because every integer field stores int64_t values.
  return setNumber(mIntValues, EFDT_INTEGER, theRow, theCol, static_cast<int64_t>(theValue),
                   "CFieldOfSection::setInteger", __LINE__);
}

bool CFieldOfSection::setInteger64(int theRow, int theCol, int64_t theValue) {
  return setNumber(mIntValues, EFDT_INTEGER, theRow, theCol, theValue, "CFieldOfSection::setInteger64", __LINE__);
}

// Stores only a text that is a whole number by fdfReadWholeInteger. Example: "12" stores 12, while
// "12abc" logs the shortened text and raises the not-found code, where fdfReadLeadingInteger would
// have taken 12.
bool CFieldOfSection::readWholeIntegerFromStr(int theRow, int theCol, const char* theText, const char* theFunction) {
  int64_t aValue = 0;
  if (!fdfReadWholeInteger(theText, aValue)) {
    flocal_errorLines(theFunction, __LINE__,
                      "value of " + getName() + " is not a whole number : [" + flocal_shownValueText(theText) + "]");
    raise(ORV_ERR_FIELD_NOT_FOUND, theFunction, __LINE__);
  }
  return setInteger64(theRow, theCol, aValue);
}

// Unlike setNumber, the type is checked before storage, so a wrong type raises even on a field
// without storage.
bool CFieldOfSection::setString(int theRow, int theCol, const char* theValue) {
  if (!mHasName) return false;
  if (mDataTypeId != EFDT_STRING) raise(ORV_ERR_FIELD_WRONG_KIND, "CFieldOfSection::setString", __LINE__);
  if (!mHasStorage || mSetFlags.empty()) return false;
  if (inRange(theRow, theCol)) {
    const size_t aPos = offset(theRow, theCol);
    // A null value or one containing the marker is stored as an empty text, yet its flag is still
    // set, so the cell reads as set with "".
    if (theValue == nullptr || fdfIsEmptyTextMarker(theValue)) {
      mStringValues[aPos].clear();
    } else {
      mStringValues[aPos] = theValue;
    }
    mSetFlags[aPos] = 1;
    return true;
  }
  flocal_setterRangeLines("CFieldOfSection::setString", __LINE__, mRowNbr, theRow, mColNbr, theCol);
  raise(ORV_ERR_FIELD_OUT_OF_RANGE, "CFieldOfSection::setString", __LINE__);
}

// ---------------------------------------------------------------- dump

namespace {
// The set state of a field as isSetValue () answers it, without raising: a
// record with a member that is not a set scalar counts as not set.
bool flocal_isSetQuiet(const CFieldOfSection& theField) {
  if (theField.getKind() == EFK_MULTIPLE) {
    const int aNbr = theField.getSubFieldNbr();
    if (aNbr < 1 || theField.getSubField(0) == nullptr) return false;
    const EFieldKind aFirstKind = theField.getSubField(0)->getKind();
    if (aFirstKind != EFK_SCALAR && aFirstKind != EFK_VECTOR) return true;
    for (int i = 0; i < aNbr; ++i) {
      const CFieldOfSection* aSub = theField.getSubField(i);
      // Unlike isSetValue, a member of a different kind answers false instead of raising, and
      // vector members need only a size, not a recursive check.
      if (aSub == nullptr || aSub->getKind() != aFirstKind) return false;
      if (aFirstKind == EFK_SCALAR && !aSub->isSetElement(0, 0)) return false;
      if (aFirstKind == EFK_VECTOR && (aSub->getRowNbr() < 1 || aSub->getColNbr() < 1)) return false;
    }
    return true;
  }
  if (theField.getRowNbr() < 1 || theField.getColNbr() < 1) return false;
  if (theField.getKind() == EFK_SCALAR) return theField.isSetElement(0, 0);
  return true;
}
}  // namespace

// An unnamed field prints nothing. A set field shows its sizes and only its cell (0, 0), so a
// matrix dump shows the first value alone.
void CFieldOfSection::printInfo() const {
  if (!mHasName) return;
  std::string aText = fdfFormat("[%s]  [%s]  [%s]", mName.c_str(), fdfFieldKindText(mKind),
                                fdfFieldDataTypeText(mDataTypeId));
  if (flocal_isSetQuiet(*this)) {
    switch (mKind) {
      case EFK_VECTOR: aText += fdfFormat("  [Number of elements : %d]", mColNbr); break;
      case EFK_MATRIX: aText += fdfFormat("  [Row Nbr : %d]  [Col Nbr : %d]", mRowNbr, mColNbr); break;
      case EFK_MULTIPLE: aText += fdfFormat("  [Number of sub fiels : %d]", getSubFieldNbr()); break;
      default: break;
    }
    // Element (0, 0) is read without any check that could end the run: the
    // dump is written on the way to an error and must not raise one itself.
    switch (mDataTypeId) {
      // Cast to long to match %ld in the format.
      case EFDT_INTEGER: aText += fdfFormat("  =  %ld", static_cast<long>(peekInteger(0, 0))); break;
      // 18 significant digits, so the dump shows the double in full rather than rounded.
      case EFDT_DOUBLE: aText += fdfFormat("  =  %.18g", peekDouble(0, 0)); break;
      case EFDT_STRING:
        if (isSetElement(0, 0)) {
          const std::string& aValue = peekString(0, 0);
          // A stored marker is shown as empty brackets, as the getters would return it.
          aText += fdfFormat("  =  [%s]", fdfIsEmptyTextMarker(aValue.c_str()) ? "" : aValue.c_str());
        } else {
          aText += "  =  <NOT SET>";
        }
        break;
      case EFDT_FIELD_POINTER: break;
      default: aText += " : ERROR"; break;
    }
  } else {
    aText += " : EMPTY";
  }
  aText += "\n";
  fdfTracePrintf("%s", aText.c_str());
}

// ============================================================================
// CDescriptionStatus
// ============================================================================


void CDescriptionStatus::setStatus(int theCode, const char* theMessage, const char* theSourceFile, int theLine) {
  // A null message is stored as "". A null source file clears the file and forces the line to -1
  // whatever theLine was.
  mCode = theCode;
  mMessage = theMessage ? theMessage : "";
  if (theSourceFile == nullptr) {
    mSourceFile.clear();
    mLine = -1;
  } else {
    mSourceFile = theSourceFile;
    mLine = theLine;
  }
}

// ============================================================================
// CSectionData
// ============================================================================

CSectionData::CSectionData() = default;

// A null tag falls back to CORV_DEFAULT_TAG before init runs.
CSectionData::CSectionData(const char* theName, const char* theTag) : mTag(theTag ? theTag : CORV_DEFAULT_TAG) {
  fdfTraceLine(ORV_TRACE_DEBUG, std::string("VVT]") + "CSectionData((" + mTag);
  fdfTraceLine(ORV_TRACE_DEBUG, std::string("VVT]") + " CSectionData::init(" + (theName ? theName : ""));
  init(theName);
}

CSectionData::~CSectionData() = default;

const std::string& CSectionData::getName() const { return mHasName ? mName : flocal_notInitialised(); }

// A null name leaves the section unnamed, and its printInfo and the dump in operator [] then print
// nothing.
void CSectionData::setName(const char* theName) {
  mHasName = theName != nullptr;
  mName = theName ? theName : "";
}

// Out-of-range indexes give null; the field stays owned by this section.
CFieldOfSection* CSectionData::getField(int theIndex) const {
  if (theIndex < 0 || theIndex >= static_cast<int>(mFields.size())) return nullptr;
  return mFields[static_cast<size_t>(theIndex)].get();
}

// The returned position is what sub-fields record as their parent index.
int CSectionData::appendField(std::unique_ptr<CFieldOfSection> theField) {
  mFields.push_back(std::move(theField));
  return static_cast<int>(mFields.size()) - 1;
}

// A plain definition adds one field. One with sub-field names adds a MULTIPLE pointer parent
// followed by one field per name, each with the definition's kind and type and the parent's
// position. Example: a parent at position p with names A, B and C gives entries p to p + 3, all
// three members pointing back to p.
void CSectionData::appendDefinition(const SFieldDefinition& theDefinition) {
  if (theDefinition.mSubFieldNames.empty()) {
    auto aField = std::make_unique<CFieldOfSection>(theDefinition.mName.c_str(), theDefinition.mKind,
                                                    theDefinition.mDataType, -1);
    aField->setWideInteger(theDefinition.mWideInteger);
    appendField(std::move(aField));
    return;
  }
  const int aCount = static_cast<int>(theDefinition.mSubFieldNames.size());
  auto aParent = std::make_unique<CFieldOfSection>(theDefinition.mName.c_str(), EFK_MULTIPLE, EFDT_FIELD_POINTER, -1);
  aParent->makeSubFieldSlots(aCount);
  // The raw pointer is taken before the move, since the unique_ptr is empty afterwards; the field
  // itself stays at the same heap address.
  CFieldOfSection* aParentPtr = aParent.get();
  const int aParentPos = appendField(std::move(aParent));
  for (int i = 0; i < aCount; ++i) {
    auto aSub = std::make_unique<CFieldOfSection>(theDefinition.mSubFieldNames[static_cast<size_t>(i)].c_str(),
                                                  theDefinition.mKind, theDefinition.mDataType, aParentPos);
    aSub->setWideInteger(theDefinition.mWideInteger);
    // The member is linked before its unique_ptr moves into mFields; the pointer stays valid
    // because only the owner moves, not the field.
    aParentPtr->setSubField(i, aSub.get());
    appendField(std::move(aSub));
  }
}

// An empty list returns false and leaves the section unchanged; otherwise the fields and the name
// are replaced.
bool CSectionData::initFromDefinitions(const std::string& theSectionName,
                                       const std::vector<SFieldDefinition>& theDefinitions) {
  if (theDefinitions.empty()) return false;
  mFields.clear();
  setName(theSectionName.c_str());
  size_t aSlots = 0;
  // Each definition takes its sub-fields plus one entry. Example: a plain definition and one with
  // three names need 1 + 4 = 5 slots.
  for (const SFieldDefinition& aDef : theDefinitions) aSlots += aDef.mSubFieldNames.size() + 1;
  mFields.reserve(aSlots);
  for (const SFieldDefinition& aDef : theDefinitions) appendDefinition(aDef);
  return true;
}

bool CSectionData::initFromDescription(const CSectionDataDescription& theDescription) {
  return initFromDefinitions(theDescription.mSectionName, theDescription.mFields);
}

// Dropping mFields frees the sub-fields too, since the section owns every field, members included.
void CSectionData::destroy() {
  mFields.clear();
  mFields.shrink_to_fit();
  mTag = CORV_DEFAULT_TAG;
  mHasName = false;
  mName.clear();
}

// Linear search by exact name, first match wins; members of a record are entries too, so they can
// be found by their own names.
CFieldOfSection* CSectionData::findField(const char* theName) const {
  if (theName == nullptr) return nullptr;
  for (const auto& aField : mFields) {
    if (aField->getName() == theName) return aField.get();
  }
  return nullptr;
}

// On a miss, a named section dumps all of its fields before fdfRaise reports the not-found code
// with the requested name.
CFieldOfSection& CSectionData::operator[](const char* theName) const {
  CFieldOfSection* aField = findField(theName);
  if (aField != nullptr) return *aField;
  if (mHasName) {
    fdfTracePrintf("\n\n << [%s]  -  Total number of Fields : %d >>\n\n", mName.c_str(), getFieldNbr());
    for (const auto& aEach : mFields) aEach->printInfo();
  }
  fdfRaise(ORV_ERR_FIELD_NOT_FOUND, "CSectionData::operator []", theName ? theName : "");
}

// Names must match, or the call returns false. Fields are paired by position, not by name.
bool CSectionData::copySection(const CSectionData& theSource) {
  if (getName() != theSource.getName()) return false;
  if (&theSource == this) return true;
  // Both sections come from one definition; a shorter one stops the copy.
  const size_t aNbr = std::min(mFields.size(), theSource.mFields.size());
  for (size_t i = 0; i < aNbr; ++i) mFields[i]->copyField(*theSource.mFields[i]);
  return true;
}

// With theAll false only fields that are set are listed, as judged by flocal_isSetQuiet.
void CSectionData::printInfo(bool theAll) const {
  if (!mHasName) return;
  fdfTracePrintf("\n\n << [%s]  -  Total number of Fields : %d >>\n\n", mName.c_str(), getFieldNbr());
  for (const auto& aField : mFields) {
    if (theAll || flocal_isSetQuiet(*aField)) aField->printInfo();
  }
}

void CSectionData::resetAllValues() {
  // Members are reached both through their parent and through their own entry; the second reset
  // finds nothing left to clear.
  for (const auto& aField : mFields) aField->resetAllValues();
}

// ============================================================================
// CSectionDataGroup
// ============================================================================

CSectionDataGroup::CSectionDataGroup() = default;

// The new group holds one section per name, built as init describes.
CSectionDataGroup::CSectionDataGroup(const std::vector<std::string>& theSectionNames) { init(theSectionNames); }

CSectionDataGroup::~CSectionDataGroup() { destroy(); }

// Only values are copied, for sections found by name in both groups; this group keeps its own
// sections, tag and parameter file name.
CSectionDataGroup& CSectionDataGroup::operator=(const CSectionDataGroup& theSource) {
  copyValues(theSource);
  return *this;
}

// Resets the status and replaces any earlier sections with one new section per name, each with the
// default tag. The result is true only when the list is non-empty and every new section reports
// hasName ().
bool CSectionDataGroup::init(const std::vector<std::string>& theSectionNames) {
  mStatus.setStatus(0, "", nullptr, -1);
  if (!theSectionNames.empty()) {
    fdfTraceLine(ORV_TRACE_DEBUG, std::string("VVT]") + " CSectionDataGroup::init(" + theSectionNames.front());
  }
  // destroy also forgets the parameter file name, so that name must be set again after a new init.
  if (!mSectionData.empty()) destroy();
  mInitialTag = CORV_DEFAULT_TAG;
  fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT] mSectionDataNbr = %d", static_cast<int>(theSectionNames.size())));
  bool aAllFound = !theSectionNames.empty();
  mSectionData.reserve(theSectionNames.size());
  for (size_t i = 0; i < theSectionNames.size(); ++i) {
    if (i == 0) {
      fdfTraceLine(ORV_TRACE_DEBUG, "VVT] mSectionData[0] = new CSectionData(" + theSectionNames[i]);
    } else {
      fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT] mSectionData[%d] = new CSectionData(%s", static_cast<int>(i),
                                 theSectionNames[i].c_str()));
    }
    mSectionData.push_back(std::make_unique<CSectionData>(theSectionNames[i].c_str(), mInitialTag.c_str()));
    if (!mSectionData.back()->hasName()) aAllFound = false;
  }
  return aAllFound;
}

// Each section is emptied before it is released, then the parameter file name is cleared.
void CSectionDataGroup::destroy() {
  mInitialTag = CORV_DEFAULT_TAG;
  for (auto& aSection : mSectionData) aSection->destroy();
  mSectionData.clear();
  mSectionData.shrink_to_fit();
  mHasParameterFileName = false;
  mParameterFileName.clear();
}

void CSectionDataGroup::resetAllValues() {
  for (auto& aSection : mSectionData) aSection->resetAllValues();
}

// A null name marks the group as having no parameter file, and the error lines then omit it.
void CSectionDataGroup::setParameterFileName(const char* theName) {
  mHasParameterFileName = theName != nullptr;
  mParameterFileName = theName ? theName : "";
}

void CSectionDataGroup::appendSection(std::unique_ptr<CSectionData> theSection) {
  // A null section is ignored; otherwise the group takes ownership.
  if (theSection) mSectionData.push_back(std::move(theSection));
}

CSectionData* CSectionDataGroup::getSection(int theIndex) const {
  if (theIndex < 0 || theIndex >= static_cast<int>(mSectionData.size())) return nullptr;
  return mSectionData[static_cast<size_t>(theIndex)].get();
}

// Linear search by exact section name, first match wins.
CSectionData* CSectionDataGroup::findSection(const char* theName) const {
  if (theName == nullptr) return nullptr;
  for (const auto& aSection : mSectionData) {
    if (aSection->getName() == theName) return aSection.get();
  }
  return nullptr;
}

CFieldOfSection* CSectionDataGroup::findField(const char* theSectionName, const char* theFieldName) const {
  CSectionData* aSection = findSection(theSectionName);
  if (aSection == nullptr) return nullptr;
  return aSection->findField(theFieldName);
}

// "Section.Field" splits at the first dot: the section part comes before it and everything after
// it, further dots included, is the field name. Example: "Radar.Gain" looks for Gain in section
// Radar only. Without a dot each section is searched in order and the first match wins.
CFieldOfSection* CSectionDataGroup::findField(const char* theName) const {
  if (theName == nullptr) return nullptr;
  const char* aDot = std::strchr(theName, '.');
  if (aDot != nullptr) {
    const std::string aSectionName(theName, static_cast<size_t>(aDot - theName));
    return findField(aSectionName.c_str(), aDot + 1);
  }
  for (const auto& aSection : mSectionData) {
    CFieldOfSection* aField = aSection->findField(theName);
    if (aField != nullptr) return aField;
  }
  return nullptr;
}

// On a miss the group dumps every field, logs the missing name and file, dumps the set fields
// again and raises; both dumps appear only at verbose trace level.
CFieldOfSection& CSectionDataGroup::operator[](const char* theName) const {
  CFieldOfSection* aField = findField(theName);
  if (aField != nullptr) return *aField;
  const char* aName = theName ? theName : "";
  printInfo(true);
  flocal_errorLines("CSectionDataGroup::operator []", __LINE__,
                    std::string("CSectionDataGroup Not found the field : ") + aName);
  if (mHasParameterFileName) {
    flocal_errorLines("CSectionDataGroup::operator []", __LINE__,
                      "CSectionDataGroup In file : " + mParameterFileName);
  }
  printInfo(false);
  fdfRaise(ORV_ERR_FIELD_NOT_FOUND, "CSectionDataGroup::operator []", aName);
}

// For each source section a target with the same name is reset and then filled, so any target
// value the source has not set ends up unset. Sections found only in the target keep their values.
bool CSectionDataGroup::copyValues(const CSectionDataGroup& theSource) {
  fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT]orig %d", theSource.getSectionDataNbr()));
  fdfTraceLine(ORV_TRACE_DEBUG, fdfFormat("VVT]dest %d", getSectionDataNbr()));
  if (&theSource == this) return true;
  for (const auto& aSource : theSource.mSectionData) {
    CSectionData* aTarget = findSection(aSource->getName());
    if (aTarget == nullptr) continue;
    aTarget->resetAllValues();
    aTarget->copySection(*aSource);
  }
  return true;
}

void CSectionDataGroup::printInfo(bool theAll) const {
  // The whole dump is skipped below verbose trace level, including the parameter file line.
  if (fdfGetTraceLevel() < ORV_TRACE_VERBOSE) return;
  if (mHasParameterFileName) fdfTracePrintf("\n\n << PARAMETER FILE : %s >>", mParameterFileName.c_str());
  fdfTracePrintf("\n\n << Total number of Sections in Section Group : %d >>", getSectionDataNbr());
  for (const auto& aSection : mSectionData) aSection->printInfo(theAll);
  fdfTracePrintf("\n\n");
}

// ---------------------------------------------------------------- quiet accessors

namespace {
void flocal_fileLine(const CSectionDataGroup& theGroup, const char* theFunction, int theLine) {
  // The file line is added only when a parameter file name is known.
  if (theGroup.hasParameterFileName()) {
    flocal_errorLines(theFunction, theLine, "CSectionDataGroup In file : " + theGroup.getParameterFileName());
  }
}

void flocal_dataTypeLines(const char* theFunction, int theLine, const char* theName, int theType, int theExpected) {
  flocal_errorLines(theFunction, theLine, std::string("CSectionDataGroup field name : ") + theName);
  flocal_errorLines(theFunction, theLine, std::string("CSectionDataGroup data type inconsistency : ") + theName);
  flocal_errorLines(theFunction, theLine, fdfFormat("data type inconsistency : %d", theType));
  flocal_errorLines(theFunction, theLine, fdfFormat("expected data type inconsistency : %d", theExpected));
}
}  // namespace

// Quiet lookup: a missing field or a wrong type records the status code, the field name,
// ORV_SOURCE_NAME and the line, logs the reason and returns null instead of raising.
CFieldOfSection* CSectionDataGroup::typedField(const char* theName, EFieldDataType theType, const char* theFunction,
                                              int theLine) {
  CFieldOfSection* aField = findField(theName);
  const char* aName = theName ? theName : "";
  if (aField == nullptr) {
    mStatus.setStatus(ORV_ERR_FIELD_NOT_FOUND, aName, ORV_SOURCE_NAME, theLine);
    flocal_errorLines(theFunction, theLine, std::string("CSectionDataGroup Not found the field : ") + aName);
    flocal_fileLine(*this, theFunction, theLine);
    return nullptr;
  }
  if (aField->getDataType() != theType) {
    mStatus.setStatus(ORV_ERR_FIELD_WRONG_KIND, aName, ORV_SOURCE_NAME, theLine);
    flocal_dataTypeLines(theFunction, theLine, aName, aField->getDataType(), theType);
    flocal_fileLine(*this, theFunction, theLine);
    return nullptr;
  }
  return aField;
}

bool CSectionDataGroup::setInteger(const char* theName, int theRow, int theCol, int32_t theValue) {
  static const char* const FUNC = "CSectionDataGroup::setInteger";
  // The status is cleared first, so after the call it describes only this call.
  resetStatus(0);
  const char* aName = theName ? theName : "";
  CFieldOfSection* aField = typedField(theName, EFDT_INTEGER, FUNC, __LINE__);
  if (aField == nullptr) return false;
  // The range is checked here so that a bad cell gives a status and false rather than the raise
  // inside the field setter; flags are not required, so unwritten cells pass.
  if (!aField->checkIndexRange(theRow, theCol)) {
    mStatus.setStatus(ORV_ERR_FIELD_OUT_OF_RANGE, aName, ORV_SOURCE_NAME, __LINE__);
    flocal_errorLines(FUNC, __LINE__, std::string("CSectionDataGroup field name : ") + aName);
    flocal_errorLines(FUNC, __LINE__, "CSectionDataGroup index out of range ");
    flocal_errorLines(FUNC, __LINE__, fdfFormat("theRow = %d", theRow));
    flocal_errorLines(FUNC, __LINE__, fdfFormat("theCol = %d", theCol));
    flocal_fileLine(*this, FUNC, __LINE__);
    return false;
  }
  const bool aDone = aField->setInteger(theRow, theCol, theValue);
  // The field setter can still answer false, for example for an unnamed field, which is recorded
  // as a field-value status.
  if (!aDone) {
    mStatus.setStatus(ORV_ERR_STATUS_FIELD_VALUE, aName, ORV_SOURCE_NAME, __LINE__);
    flocal_fileLine(*this, FUNC, __LINE__);
  }
  return aDone;
}

// Returns a copy, so the text outlives any later change to the field. An element out of range or
// never set leaves a status and returns "".
std::string CSectionDataGroup::getString(const char* theName, int theIndex) {
  static const char* const FUNC = "CSectionDataGroup::getString";
  resetStatus(0);
  const char* aName = theName ? theName : "";
  CFieldOfSection* aField = typedField(theName, EFDT_STRING, FUNC, __LINE__);
  if (aField == nullptr) return std::string();
  if (!aField->checkIndexRange(theIndex)) {
    mStatus.setStatus(ORV_ERR_FIELD_OUT_OF_RANGE, aName, ORV_SOURCE_NAME, __LINE__);
    flocal_errorLines(FUNC, __LINE__, std::string("CSectionDataGroup field name : ") + aName);
    flocal_errorLines(FUNC, __LINE__, fdfFormat("CSectionDataGroup index out of range %d", theIndex));
    flocal_fileLine(*this, FUNC, __LINE__);
    return std::string();
  }
  bool aOk = false;
  // Quiet mode: an unset element clears aOk instead of raising.
  const std::string& aText = aField->getString(theIndex, &aOk);
  if (!aOk) {
    mStatus.setStatus(ORV_ERR_STATUS_FIELD_VALUE, aName, ORV_SOURCE_NAME, __LINE__);
    flocal_fileLine(*this, FUNC, __LINE__);
    return std::string();
  }
  return aText;
}

// Does not touch the status, since the group is const here. A missing field is logged and answers
// false; a found one answers as its isSetValue () does.
bool CSectionDataGroup::isInitField(const char* theName) const {
  CFieldOfSection* aField = findField(theName);
  if (aField != nullptr) return aField->isSetValue();
  flocal_errorLines("CSectionDataGroup::isInitField", __LINE__,
                    std::string("CSectionDataGroup Not found the field : ") + (theName ? theName : ""));
  flocal_fileLine(*this, "CSectionDataGroup::isInitField", __LINE__);
  return false;
}
