/*
 * Case conversion for code page 850 text, byte by byte and without changing its length: only a-z,
 * A-Z and the German umlauts are mapped, while ß and accented letters such as é stay as they are.
 */
#include "util/codepage.h"

namespace vd {

unsigned char upper850(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    switch (c) {
        case 0x84: return 0x8E;  // ä
        case 0x94: return 0x99;  // ö
        case 0x81: return 0x9A;  // ü
        default: return c;
    }
}

unsigned char lower850(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    switch (c) {
        case 0x8E: return 0x84;
        case 0x99: return 0x94;
        case 0x9A: return 0x81;
        default: return c;
    }
}

// Expects code page 850 bytes; in UTF-8 text a continuation byte such as 0x84 would be altered.
std::string UPPER850(std::string_view s) {
    std::string r(s);
    for (auto& ch : r) ch = static_cast<char>(upper850(static_cast<unsigned char>(ch)));
    return r;
}

std::string LOWER850(std::string_view s) {
    std::string r(s);
    for (auto& ch : r) ch = static_cast<char>(lower850(static_cast<unsigned char>(ch)));
    return r;
}

}  // namespace vd
