#pragma once
// Code pages: tables keep text in code page 850 (euro sign as byte 0x80); files written "ANSI"
// use code page 1252; the windows use Unicode (UTF-8 in std::string, QString at the Qt edge).
#include <string>
#include <string_view>

namespace vd {

// Byte-level conversions between 1252 (ANSI) and 850 (OEM), one byte to one byte; a character
// missing in the target page becomes its nearest look-alike or '?'.
std::string ANSITOOEM(std::string_view ansi);
std::string OEMTOANSI(std::string_view oem);

// The same keeping the euro sign: in 850 byte 0x80 stands for the euro sign.
std::string ANSIEUROOEM(std::string_view ansi);
std::string OEMEUROANSI(std::string_view oem);

// Unicode helpers for the window layer (UTF-8 in, bytes out and back). The euro sign maps to
// byte 0x80 in both code pages; characters a page lacks become '?'.
std::string oemToUtf8(std::string_view oem);
// oemToUtf8 appended to out.
void appendOemAsUtf8(std::string& out, std::string_view oem);
std::string utf8ToOem(std::string_view utf8);
std::string ansiToUtf8(std::string_view ansi);
std::string utf8ToAnsi(std::string_view utf8);
// The characters of a UTF-8 text that code page 850 lacks, each once in the order met and
// separated by blanks ("ş Ł" for "Ayşe Łódź"); "" when utf8ToOem keeps the whole text.
std::string missingIn850(std::string_view utf8);

// Text of a settings file or similar: valid UTF-8 stays as it is; anything else is an older text
// in code page 1252 and is converted to UTF-8.
bool isValidUtf8(std::string_view text);
std::string utf8OrAnsiToUtf8(std::string_view text);

// German upper/lower casing of code page 850, byte by byte: a-z, ä ö ü <-> A-Z, Ä Ö Ü; ß stays.
unsigned char upper850(unsigned char c);
unsigned char lower850(unsigned char c);
std::string UPPER850(std::string_view oem);
std::string LOWER850(std::string_view oem);

}  // namespace vd
