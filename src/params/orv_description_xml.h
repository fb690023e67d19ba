// Helpers of the XML description reader and writer (the readers and writers
// themselves are members of the description model classes).
#pragma once

#include <cstddef>
#include <string>

// Turns the marks of the XML file reader ("##amp", "####BIG" + one
// character, ...) back into the characters they stand for; returns the
// output length.
std::size_t flocal_unescapeParserText(const char* theText, std::string& theOutput);

// Escapes a text for an XML element: the double quote, the ampersand, the
// apostrophe, '<' and '>' become entity references; a null text gives an
// empty output.
void flocal_escapeXml(const char* theText, std::string& theOutput);

// The word naming a field data type in description files and traces:
// "Integer", "Double" or "String"; "EFDT" for any other value.
const char* fdfXmlDataTypeWord(int theDataType);

// The namespace of the raster-description schema.
inline constexpr const char* CORV_HEADER_SCHEMA_NAMESPACE = "http://www.pellimor.org/xml/OrvantaHeaderSchema";
inline constexpr const char* CORV_HEADER_SCHEMA_FILE = "OrvantaHeaderSchema_version_1.0.xsd";
