// The description model: typed fields in named sections.
//
// A parameter file or a raster header is held as a CSectionDataGroup, an
// ordered set of named sections (CSectionData), each an ordered flat array of
// typed fields (CFieldOfSection). A MULTIPLE field (a record or a table) is
// followed directly in its section's array by its sub-fields. A field is
// addressed as "Section.field" (split at the first dot) or by its bare name,
// which finds the first field of that name in any section, in group order.
//
// The getters and setters check kind, data type, range and set state and end
// the run with a class-13 error (BelquinCore::call_exit_program_str) when a
// caller breaks the contract; the forms with an ok flag are the quiet ones.
//
// Sections of raster headers are defined by ".key" files found in
// ORVANTA_KEY_FILES_DIR (CSectionData::init); sections of parameter files by
// an XML schema description (CSectionDataGroup::init with a description,
// implemented with the schema reader).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class CXmlElementList;
class CSectionDataDescription;
class CSectionDataGroupDescription;

// Field kind.
enum EFieldKind : int32_t {
  EFK_UNKNOWN = -1,  // a schema type that names no kind (never made into a field kind by itself)
  EFK_SCALAR = 0,    // one element, 1 x 1 storage made at construction
  EFK_VECTOR = 1,    // n elements, row 0 of a 1 x n matrix
  EFK_MATRIX = 2,    // rows x columns
  EFK_MULTIPLE = 3,  // a list of sub-fields: a record (scalars) or a table (vectors)
};

// Field data type.
enum EFieldDataType : int32_t {
  EFDT_UNKNOWN = -1,       // a schema type that names no data type
  EFDT_INTEGER = 0,        // 32-bit signed integer (64-bit for a wide integer field)
  EFDT_DOUBLE = 1,         // 64-bit double
  EFDT_STRING = 2,         // owned text
  EFDT_FIELD_POINTER = 3,  // sub-field pointers of a MULTIPLE parent
};

// Placeholders for parameters still to be filled by the user and for optional
// parameters left empty; stored as ordinary values and recognised by name
// when description files are read and written.
inline constexpr const char* CORV_USER_PARAMETER_TO_FILL = "USER_PARAMETER_TO_FILL";
inline constexpr const char* CORV_USER_OPTIONAL_PARAMETER = "USER_OPTIONAL_PARAMETER";
inline constexpr int32_t CORV_USER_PARAMETER_TO_FILL_INT = -999988887;
inline constexpr double CORV_USER_PARAMETER_TO_FILL_DBL = -99998888.7;
inline constexpr int32_t CORV_USER_OPTIONAL_PARAMETER_INT = -999988885;
inline constexpr double CORV_USER_OPTIONAL_PARAMETER_DBL = -99998888.5;

// A text that contains this marker anywhere reads and stores as the empty text.
inline constexpr const char* CORV_EMPTY_TEXT_MARKER = "&quot;&quot;";
// Failure value of the integer getters.
inline constexpr int32_t CORV_FAIL_INTEGER = -999999;
// Name shown for an unnamed field or section.
inline constexpr const char* CORV_NOT_INITIALISED = "Not initialised";
// Default tag (root element) of a section and of a group.
inline constexpr const char* CORV_DEFAULT_TAG = "HEADER_INFO";
// Bound on the field slots of one section defined from a ".key" file.
inline constexpr int CORV_DS_MAX_NBR_FIELDS = 5050;

// True when theText contains the empty-text marker.
bool fdfIsEmptyTextMarker(const char* theText);
// Numbers of value texts: the leading decimal integer, clamped to the 32-bit
// range (0 for none), and the leading floating-point number (0 for none).
// A value beyond the range is not refused, but at trace level 10 and above
// one warning line names theKey (the field) and the text read.
int32_t fdfReadLeadingInteger(const char* theText, const std::string& theKey);
double fdfReadLeadingDouble(const char* theText, const std::string& theKey);
// The value of a text that is a whole decimal number (an optional sign and
// digits, blanks, tabs and line ends around them allowed) within the 64-bit
// range; false for any other text, which is left unread rather than cut.
bool fdfReadWholeInteger(const char* theText, int64_t& theValue);
// The dump texts of a kind and of a data type ("SCALAR", "MARTIX", "WRONG" ...).
const char* fdfFieldKindText(int theKind);
const char* fdfFieldDataTypeText(int theDataType);

// One named, typed value of a section.
class CFieldOfSection {
 public:
  // Copies the name (null stays null); a SCALAR gets its 1 x 1 storage at once.
  CFieldOfSection(const char* theName, EFieldKind theKind, EFieldDataType theDataType, int theParentIndex = -1);
  ~CFieldOfSection();
  CFieldOfSection(const CFieldOfSection&) = delete;
  CFieldOfSection& operator=(const CFieldOfSection&) = delete;

  // ---- storage
  bool makeMatrix(int theRows, int theCols);
  bool makeVector(int theElementNbr);
  void destroy();
  void resetAllValues();
  void resetValue(int theRow, int theCol);
  bool copyField(const CFieldOfSection& theSource);

  // ---- set state and ranges
  // Three different questions share this name. Without an argument: is the
  // whole field set. With a bool: the set flag of a SCALAR, raising (when
  // theRaise) for any other field. With an int: the set flag of element
  // theIndex of a VECTOR or MULTIPLE. Pass true/false or an int index, never
  // 0/1 for the raise switch; any other argument type is refused at compile
  // time so that no implicit conversion picks the wrong one.
  bool isSetValue() const;
  bool isSetValue(bool theRaise) const;
  bool isSetValue(int theIndex) const;
  template <typename T>
  bool isSetValue(T) const = delete;
  bool checkIndexRange(int theIndex) const;
  bool checkIndexRange(int theRow, int theCol) const;
  int getNumberOfElements() const;
  // The name, or "Not initialised".
  const std::string& getName() const;
  bool hasName() const { return mHasName; }
  // A wide integer field (".key" type I64) holds 64-bit values, and its
  // readers take a value text only when it is a whole number in that range
  // (any other text ends the run with 130002). The 32-bit getters refuse a
  // value beyond their range instead of cutting it: as for a wrong data type,
  // the quiet form gives the failure value, the others raise 130004.
  bool isWideInteger() const { return mWideInteger; }
  void setWideInteger(bool theWide) { mWideInteger = theWide; }

  // ---- getters (a returned text stays owned by the field)
  double getDouble(bool* theOk = nullptr) const;
  int32_t getInteger(bool* theOk = nullptr) const;
  const std::string& getString(bool* theOk = nullptr) const;
  double getDouble(int theIndex) const;
  int32_t getInteger(int theIndex) const;
  const std::string& getString(int theIndex, bool* theOk = nullptr) const;
  double getDouble(int theRow, int theCol) const;
  int32_t getInteger(int theRow, int theCol) const;
  const std::string& getString(int theRow, int theCol) const;
  // The scalar getter of the whole 64-bit value, with the checks and the
  // quiet form of getInteger.
  int64_t getInteger64(bool* theOk = nullptr) const;

  // ---- setters: (row, col, value); a VECTOR element i is (0, i), a SCALAR (0, 0)
  bool setDouble(int theRow, int theCol, double theValue);
  bool setInteger(int theRow, int theCol, int32_t theValue);
  bool setInteger64(int theRow, int theCol, int64_t theValue);
  bool setString(int theRow, int theCol, const char* theValue);
  bool setString(int theRow, int theCol, const std::string& theValue) { return setString(theRow, theCol, theValue.c_str()); }

  // ---- dump to the trace (never raises)
  void printInfo() const;

  // ---- structure and quiet element access, for readers and writers
  EFieldKind getKind() const { return mKind; }
  EFieldDataType getDataType() const { return mDataTypeId; }
  int getParentIndex() const { return mParentIndex; }
  void setParentIndex(int theIndex) { mParentIndex = theIndex; }
  int getRowNbr() const { return mRowNbr; }
  int getColNbr() const { return mColNbr; }
  bool hasStorage() const { return mHasStorage; }
  // True when the element exists and its set flag is on (never raises).
  bool isSetElement(int theRow, int theCol) const;
  // Element values without any check beyond the range (out of range or wrong
  // type: 0, 0.0 or the empty text). Texts are returned as stored.
  int64_t peekInteger(int theRow, int theCol) const;
  double peekDouble(int theRow, int theCol) const;
  const std::string& peekString(int theRow, int theCol) const;
  // MULTIPLE parent: its sub-fields (owned by the section).
  int getSubFieldNbr() const { return mKind == EFK_MULTIPLE ? static_cast<int>(mSubFields.size()) : 0; }
  CFieldOfSection* getSubField(int theIndex) const;
  // Makes a MULTIPLE parent's table of theCount sub-field slots (all null).
  void makeSubFieldSlots(int theCount);
  void setSubField(int theIndex, CFieldOfSection* theField);

  // ---- description readers and writers (implemented with the XML and the
  // legacy text readers)
  bool readScalarFromStr(const char* theText);
  bool readScalarFromStr(int theIndex, const char* theText);
  bool readScalarFromStr(int theRow, int theCol, const char* theText);
  // Stores the whole number of theText at (theRow, theCol) of a wide integer
  // field; a text that is none ends the run with 130002, raised in
  // theFunction with the field's name.
  bool readWholeIntegerFromStr(int theRow, int theCol, const char* theText, const char* theFunction);
  bool writeXML(std::ostream& theStream) const;
  int readScalarFromPool(const std::vector<std::string>& theLines, int theIndex);
  int readVectorFromPool(const std::vector<std::string>& theLines, int theIndex);
  int readMatrixFromPool(const std::vector<std::string>& theLines, int theIndex, int theLineNbr);
  int readMultipleScalarFromPool(const std::vector<std::string>& theLines, int theIndex);
  int readMultipleVectorFromPool(const std::vector<std::string>& theLines, int theIndex, int theLineNbr);

 private:
  [[noreturn]] void raise(int theCode, const char* theFunction, int theLine) const;
  // The checks of the getters of a single value: false for a field without a
  // name and, where theOk is given, for one of another data type or not set
  // (theOk then says false); without theOk those two end the program.
  bool checkScalarRead(EFieldDataType theType, bool* theOk, const char* theFunction, int theLine) const;
  // The numeric setters: theValue into theValues (the storage of theType) at
  // a cell that exists; false for a field without a name or storage.
  template <typename T>
  bool setNumber(std::vector<T>& theValues, EFieldDataType theType, int theRow, int theCol, T theValue,
                 const char* theFunction, int theLine);
  // A stored integer through a 32-bit getter: 130004, raised in
  // theFunction, when it lies beyond the 32-bit range.
  int32_t narrowInteger(int64_t theValue, const char* theFunction, int theLine) const;
  size_t offset(int theRow, int theCol) const {
    return static_cast<size_t>(theRow) * static_cast<size_t>(mColNbr) + static_cast<size_t>(theCol);
  }
  bool inRange(int theRow, int theCol) const {
    return theRow >= 0 && theCol >= 0 && theRow < mRowNbr && theCol < mColNbr;
  }

  int mParentIndex = -1;
  bool mHasName = false;
  std::string mName;
  EFieldKind mKind = EFK_SCALAR;
  EFieldDataType mDataTypeId = EFDT_INTEGER;
  bool mWideInteger = false;
  int mRowNbr = 0;
  int mColNbr = 0;
  // Element storage, row-major, mRowNbr x mColNbr; only the vector of the
  // field's data type is used. A text counts as stored when its flag is set.
  bool mHasStorage = false;
  std::vector<int64_t> mIntValues;
  std::vector<double> mDoubleValues;
  std::vector<std::string> mStringValues;
  std::vector<unsigned char> mSetFlags;
  // MULTIPLE parent: pointers to its sub-fields (not owned).
  std::vector<CFieldOfSection*> mSubFields;
};

// The status record at the head of every group: the last recorded failure.
class CDescriptionStatus {
 public:
  CDescriptionStatus() = default;
  void setStatus(int theCode, const char* theMessage, const char* theSourceFile, int theLine);
  int getCode() const { return mCode; }
  const std::string& getMessage() const { return mMessage; }
  const std::string& getSourceFile() const { return mSourceFile; }
  int getLine() const { return mLine; }

 private:
  int mCode = 0;
  std::string mMessage;
  std::string mSourceFile;
  int mLine = -1;
};

// The definition of one field slot of a section: a plain field, or a MULTIPLE
// parent followed by its sub-fields (kind and data type of the members).
struct SFieldDefinition {
  std::string mName;
  EFieldKind mKind = EFK_SCALAR;
  EFieldDataType mDataType = EFDT_INTEGER;
  std::vector<std::string> mSubFieldNames;  // non-empty: a MULTIPLE of these members
  bool mWideInteger = false;                // integers held in 64 bits (".key" type I64)
};

// One named section: an ordered flat array of fields.
class CSectionData {
 public:
  // An empty section without name (tag "HEADER_INFO").
  CSectionData();
  // An empty section with the tag (null: "HEADER_INFO"), then defined from
  // the section's ".key" file (init).
  CSectionData(const char* theName, const char* theTag);
  ~CSectionData();
  CSectionData(const CSectionData&) = delete;
  CSectionData& operator=(const CSectionData&) = delete;

  // Defines the fields from ORVANTA_KEY_FILES_DIR + name + ".key"; true when
  // the section's header was found.
  bool init(const char* theSectionName);
  // Defines the fields from a list of definitions (the section is emptied
  // first); false when the list is empty.
  bool initFromDefinitions(const std::string& theSectionName, const std::vector<SFieldDefinition>& theDefinitions);
  // Defines the fields from a schema description (orv_init_from_xml_schema.h):
  // name and fields of the described section; false when it has no field.
  bool initFromDescription(const CSectionDataDescription& theDescription);
  void destroy();

  CFieldOfSection* findField(const char* theName) const;
  CFieldOfSection* findField(const std::string& theName) const { return findField(theName.c_str()); }
  CFieldOfSection& operator[](const char* theName) const;
  CFieldOfSection& operator[](const std::string& theName) const { return (*this)[theName.c_str()]; }
  bool copySection(const CSectionData& theSource);
  void printInfo(bool theAll) const;
  void resetAllValues();

  // The name, or "Not initialised".
  const std::string& getName() const;
  bool hasName() const { return mHasName; }
  void setName(const char* theName);
  const std::string& getTag() const { return mTag; }
  void setTag(const char* theTag) { mTag = theTag ? theTag : CORV_DEFAULT_TAG; }
  int getFieldNbr() const { return static_cast<int>(mFields.size()); }
  CFieldOfSection* getField(int theIndex) const;
  // Appends a field (the section owns it); its position is returned.
  int appendField(std::unique_ptr<CFieldOfSection> theField);

  // ---- description readers and writers (XML and legacy text forms)
  bool readFieldsFromXml(const CXmlElementList& theList, int theStartIndex, const char* theSectionName);
  bool readXML(const std::string& theFileName, const char* theSectionName);
  bool writeXML(std::ostream& theStream, const char* theElementName) const;
  bool read(const std::string& theFileName, const char* theSectionName, bool theIsTextFile);

 private:
  void appendDefinition(const SFieldDefinition& theDefinition);

  bool mHasName = false;
  std::string mName;
  std::vector<std::unique_ptr<CFieldOfSection>> mFields;
  std::string mTag = CORV_DEFAULT_TAG;
};

// A parameter file or raster header: ordered named sections and a status.
class CSectionDataGroup {
 public:
  CSectionDataGroup();
  // One section per name, in order, each defined from its ".key" file.
  explicit CSectionDataGroup(const std::vector<std::string>& theSectionNames);
  ~CSectionDataGroup();
  CSectionDataGroup(const CSectionDataGroup&) = delete;
  // Copies the values of the namesake sections (copyValues); the target keeps
  // its own section definitions.
  CSectionDataGroup& operator=(const CSectionDataGroup& theSource);

  // Re-defines the group from the ".key" files of the names (at least one);
  // true when every section's header was found.
  bool init(const std::vector<std::string>& theSectionNames);
  // Re-defines the group from a schema description: per requested name, the
  // first described section whose name contains it (with the schema reader).
  bool init(const CSectionDataGroupDescription& theDescription, const std::vector<std::string>& theSectionNames);
  void destroy();
  void resetAllValues();

  CSectionData* getSection(int theIndex) const;
  CSectionData* findSection(const char* theName) const;
  CSectionData* findSection(const std::string& theName) const { return findSection(theName.c_str()); }
  CFieldOfSection* findField(const char* theName) const;
  CFieldOfSection* findField(const std::string& theName) const { return findField(theName.c_str()); }
  CFieldOfSection* findField(const char* theSectionName, const char* theFieldName) const;
  CFieldOfSection& operator[](const char* theName) const;
  CFieldOfSection& operator[](const std::string& theName) const { return (*this)[theName.c_str()]; }
  bool copyValues(const CSectionDataGroup& theSource);
  void printInfo(bool theAll) const;

  // Accessors that record their failure in the status instead of raising.
  bool setInteger(const char* theName, int theRow, int theCol, int32_t theValue);
  std::string getString(const char* theName, int theIndex);
  bool isInitField(const char* theName) const;

  CDescriptionStatus& getStatus() { return mStatus; }
  const CDescriptionStatus& getStatus() const { return mStatus; }
  // Code 0, empty texts, the given line.
  void resetStatus(int theLine = 0) { mStatus.setStatus(0, "", "", theLine); }
  int getSectionDataNbr() const { return static_cast<int>(mSectionData.size()); }
  const std::string& getInitialTag() const { return mInitialTag; }
  void setInitialTag(const char* theTag) { mInitialTag = theTag ? theTag : CORV_DEFAULT_TAG; }
  bool hasParameterFileName() const { return mHasParameterFileName; }
  const std::string& getParameterFileName() const { return mParameterFileName; }
  void setParameterFileName(const char* theName);
  // Appends a section (the group owns it).
  void appendSection(std::unique_ptr<CSectionData> theSection);

  // ---- description files (XML reader and writer, parameter load)
  bool readXML(const std::string& theFileName, bool theRaise);
  bool writeXML(const std::string& theFileName, bool theOverwrite);
  bool read(const std::string& theDescriptionName, bool theRaise);
  bool checkNrOfChannels();
  void printParamOrvantaLog(const char* theTitle);
  bool setDefaultPolarization();
  void setSoftwareInfo(const char* theSoftware);

  // ---- raster-header accessors (implemented in the raster library,
  // src/raster/orv_raster_header.cpp)
  // The text a header gives for a label ("ACQUISITION TIME", "SCENE DATA",
  // "FIRST PIXEL POSITION", an OtherInfo label ...), or null. A number or an
  // OtherInfo value is handed back in the process scratch buffer and stays
  // valid until its next user; a stored text is the field's own.
  const char* getInfoByLabel(const char* theLabel) const;
  // RasterInfo.BytesOrder is set and exactly "MSBF".
  bool isBigEndian() const;
  // RasterInfo.GeocodedImage is set and exactly "OK".
  bool isGeocoded() const;
  // Not geocoded (GeocodedImage "OK" in any case), with a Processing section
  // and InitialGeometry.Projection set.
  bool isRadarGeometry() const;
  // The data-units code of RasterInfo.DataUnits; -1 without RasterInfo or
  // without the value. theAncillary (when given) tells whether the units are
  // other than the plain measurement units.
  int getDataUnits(bool* theAncillary = nullptr) const;
  // The display range of the image from its image-scale text; false (outputs
  // untouched) when there is none. Each output is written only when given.
  bool getImageScaleInfo(double* theLow = nullptr, double* theHigh = nullptr) const;
  // The cell-type code of the first field named CellType (-1 without that
  // field or for an unknown name); a CellType that is not a text raises
  // 130004, one that is not set 130005 (implemented in
  // src/raster/orv_interpol_images_utility.cpp).
  int getCellType() const;

  // ---- raster header files (implemented in the raster library,
  // src/raster/orv_raster_header_files.cpp)
  // Completes the group (default polarisation, DEM corners of a geocoded
  // raster, channel count), writes the XML description and the ENVI header
  // beside the raster; false when either cannot be written (a header without
  // what an ENVI header needs gets none, which is no failure).
  bool write(const std::string& theRasterFileName);

 private:
  // The field theName of theType for the accessors above; null, with the
  // status and the error lines set, where there is none or it holds another
  // data type.
  CFieldOfSection* typedField(const char* theName, EFieldDataType theType, const char* theFunction, int theLine);

  CDescriptionStatus mStatus;
  std::vector<std::unique_ptr<CSectionData>> mSectionData;
  std::string mInitialTag = CORV_DEFAULT_TAG;
  bool mHasParameterFileName = false;
  std::string mParameterFileName;
};
