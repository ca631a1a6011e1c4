#pragma once
// Bit, word and text helpers of the binding layer: plain values in, plain values out.
// Word-sized results are unsigned 32-bit values carried in int64_t.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

// The count bits ending at bit position (0 = lowest): (value >> (position - count + 1)) &
// (2^count - 1). A negative shift moves left. count < 1 gives 0.
int64_t GETBIT(int64_t value, int position, int count);
// The same with the value given as a real number (truncated toward zero; NaN gives 0).
int64_t GETBITS(double value, int position, int count);

int64_t MYNOT(int64_t value);                      // complement limited to 24 bits
int64_t QW_NOT(int64_t value);                     // 32-bit complement
int64_t QW_AND(std::initializer_list<int64_t> v);  // 32-bit AND of all values; none gives 0
int64_t QW_OR(std::initializer_list<int64_t> v);   // 32-bit OR of all values; none gives 0

int64_t QW_LOWORD(int64_t value);  // bits 0-15
int64_t QW_HIWORD(int64_t value);  // bits 16-31
int64_t QW_LOBYTE(int64_t value);  // bits 0-7
int64_t QW_HIBYTE(int64_t value);  // bits 8-15

// low | high << 16, each half cut to 16 bits.
int64_t MAKELPARAM(int64_t low, int64_t high);
int64_t MAKE_LPARAM(int64_t low, int64_t high);
int64_t QW_MAKEWPARAM(int64_t low, int64_t high);

int MAXROW();  // 25 rows of the text screen
int MAXCOL();  // 80 columns

// The n-th part (from 1) of text split at the first character of separator; "" when n < 1 or
// there are fewer parts. An empty separator leaves the whole text as the only part.
std::string GETPARTSTR(std::string_view text, std::string_view separator, int n);

std::string REVERSE(std::string_view text);  // bytes in reverse order

// Packs numbers into a little-endian record by a layout such as "uint[7],int[4],dword":
// byte 1; short/ushort/word 2; int/uint/handle/hwnd/long/dword/bool 4; float/real/double 8
// (an IEEE double); str/string 4 (the address of a text: written as zeros, read as 0).
// Names are case-insensitive. Missing values count 0, surplus ones are ignored. An unknown
// type or malformed count gives nullopt, with the reason in *error when given.
std::optional<std::string> A2BIN(const std::vector<double>& values, std::string_view layout,
                                 std::string* error = nullptr);
// Reads such a record back; 1- and 2-byte fields come back unsigned, int/long signed, the other
// 4-byte fields unsigned. Too few bytes for the layout gives nullopt.
std::optional<std::vector<double>> BIN2A(std::string_view bytes, std::string_view layout,
                                         std::string* error = nullptr);

// Text of code page 850 (code page 0 or 1 or 850; byte 0x80 is the euro sign) or 1252 as
// UTF-16LE bytes. length 0 (or below, or beyond the text) converts the whole text. Any other
// code page gives nullopt. Flags are accepted and make no difference: the result is always
// precomposed.
std::optional<std::string> MULTIBYTETOWIDECHAR(std::string_view text, int codepage = 0,
                                               int flags = 0, int length = 0);

}  // namespace vd
