#pragma once
// util/: the lowest helpers — texts and numbers in code page 850, dates, code pages, bits.
// Uses nothing of the program; every other folder may use it.
//
// Text and number helpers on code page 850 byte strings, in the dBASE manner the tables and
// expressions expect.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

// Folding key for sorting and matching names: upper-cased, Ä Ö Ü ß spelled AE OE UE SS, and
// everything but the letters A-Z dropped. "Müller-Lüdenscheidt 2" -> "MUELLERLUEDENSCHEIDT".
std::string FSORT(std::string_view text);

// Trims blanks at both ends of text, then keeps only the characters that occur in set.
std::string CHARONLY(std::string_view set, std::string_view text);
// Removes every character of set from text.
std::string CHARREM(std::string_view set, std::string_view text);

// dBASE number formatting: right-aligned in width characters with dec decimals, rounded half
// away from zero. Decimals that do not fit are dropped (rounding again); when the whole part
// does not fit the result is width asterisks. A width below 1 gives "".
std::string STR(double n, int width = 10, int dec = 0);

// STR with the leading blanks turned into zeros; a minus sign stays in front: -5,4 -> "-005".
std::string STRZERO(double n, int width = 10, int dec = 0);
// STR(n) with every blank turned into "0", then its last width characters when width is given.
std::string STRZEROO(double n, std::optional<int> width = std::nullopt);

// Number from German notation: "." dropped, "," read as the decimal point ("1.234,56" ->
// 1234.56). Like dBASE VAL, leading blanks are skipped and reading stops at the first character
// that cannot continue the number; no number at all gives 0.
double VAL2(std::string_view text);

// "NIL" for no value, otherwise STR(n).
std::string STRNIL(std::optional<double> n);

// text with the first count occurrences of search replaced (all when count is not given);
// an empty search changes nothing.
std::string ATREPL(std::string_view search, std::string_view text, std::string_view replacement,
                   std::optional<int> count = std::nullopt);

std::string CHARODD(std::string_view text);   // characters at positions 1, 3, 5, ...
std::string CHARSORT(std::string_view text);  // bytes in ascending order
int64_t ASCIISUM(std::string_view text);      // sum of the byte values

// 1-based position of the first row whose element column (1-based) equals value; 0 if none.
// Rows too short for the column never match.
int N_ASCAN(const std::vector<std::vector<std::string>>& rows, std::string_view value, int column);

// The part after the last '/' or '\', trailing blanks removed.
std::string GETFILENAME(std::string_view path);

// Whether a file of this name can be created. A new file is created empty and removed again;
// an existing file is never touched (it answers whether the file is writable).
bool ISFILENAME(const std::string& name);

// Rectangle {left, top, right, bottom}, point {x, y}; true only strictly inside.
bool PTINRECT(const std::array<int, 4>& rect, const std::array<int, 2>& point);

// File name of the running program without its directory ("" if it cannot be found).
std::string EXENAME();

}  // namespace vd
