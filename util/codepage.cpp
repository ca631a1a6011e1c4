#include "util/codepage.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vd {

namespace {

// Upper halves (0x80..0xFF) of the two code pages as Unicode.
constexpr char16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// 0x80..0x9F of 1252; 0xA0..0xFF equal Latin-1. The five unassigned bytes map to the C1
// control of the same number, so every byte survives a round trip through Unicode.
constexpr char16_t kCp1252Low[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t kEuro = 0x20AC;
constexpr unsigned char kEuroByte = 0x80;

char32_t cp850ToUni(unsigned char b) { return b < 0x80 ? b : kCp850High[b - 0x80]; }
char32_t cp1252ToUni(unsigned char b) { return b < 0x80 || b >= 0xA0 ? b : kCp1252Low[b - 0x80]; }

// Reverse tables indexed by code point; every code point of both pages lies below 0x2600.
constexpr char32_t kRevSize = 0x2600;

struct Reverse {
    std::array<uint8_t, kRevSize> cp850{};
    std::array<uint8_t, kRevSize> cp1252{};
    Reverse() {
        for (int b = 0x80; b < 0x100; ++b) {
            cp850[cp850ToUni(static_cast<unsigned char>(b))] = static_cast<uint8_t>(b);
            cp1252[cp1252ToUni(static_cast<unsigned char>(b))] = static_cast<uint8_t>(b);
        }
    }
};

const Reverse& rev() {
    static const Reverse r;
    return r;
}

// Base letters of Latin-1 0xC0..0xFF and Latin Extended-A 0x100..0x17F; '?' where none fits.
constexpr char kLatin1Base[] =
    "AAAAAAACEEEEIIII"
    "DNOOOOOxOUUUUY?s"
    "aaaaaaaceeeeiiii"
    "dnooooo?ouuuuy?y";
constexpr char kLatinExtABase[] =
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "IiIiJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo"
    "OoOoRrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZzs";

// The nearest plain character for one that a page lacks; 0 when there is none.
char32_t lookAlike(char32_t u) {
    if (u >= 0xC0 && u <= 0xFF) {
        char c = kLatin1Base[u - 0xC0];
        return c == '?' ? 0 : static_cast<unsigned char>(c);
    }
    if (u >= 0x100 && u <= 0x17F) return static_cast<unsigned char>(kLatinExtABase[u - 0x100]);
    switch (u) {
        case 0x02C6: return '^';
        case 0x02DC: case 0x223C: return '~';
        case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212:
            return '-';
        case 0x2017: return '_';
        case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: return '\'';
        case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: return '"';
        case 0x2020: case 0x2021: return '+';
        case 0x2022: case 0x2219: return 0x00B7;
        case 0x2026: return '.';
        case 0x2030: return '%';
        case 0x2039: return '<';
        case 0x203A: return '>';
        case 0x2122: return 'T';
        case 0x2500: return '-';
        case 0x2550: return '=';
        case 0x2502: case 0x2551: return '|';
        case 0x250C: case 0x2510: case 0x2514: case 0x2518: case 0x251C: case 0x2524:
        case 0x252C: case 0x2534: case 0x253C: case 0x2554: case 0x2557: case 0x255A:
        case 0x255D: case 0x2560: case 0x2563: case 0x2566: case 0x2569: case 0x256C:
            return '+';
        case 0x2580: case 0x2584: case 0x2588: case 0x2591: case 0x2592: case 0x2593: case 0x25A0:
            return '#';
        default: return 0;
    }
}

enum class Page { Oem, Ansi };

// One Unicode character to one byte of the page. In the euro form of 850 byte 0x80 is the euro
// sign, so the character it otherwise holds (Ç) falls back to its look-alike.
unsigned char encode(char32_t u, Page page, bool euro) {
    if (u < 0x80) return static_cast<unsigned char>(u);
    if (u == kEuro && euro) return kEuroByte;
    const auto& table = page == Page::Oem ? rev().cp850 : rev().cp1252;
    for (int pass = 0; pass < 2; ++pass) {
        if (u < 0x80) return static_cast<unsigned char>(u);
        if (u < kRevSize) {
            uint8_t b = table[u];
            if (b != 0 && !(euro && b == kEuroByte)) return b;
        }
        u = lookAlike(u);
        if (u == 0) break;
    }
    return '?';
}

std::string convert(std::string_view in, char32_t (*decode)(unsigned char), Page target, bool euro) {
    std::string out;
    out.reserve(in.size());
    for (unsigned char b : in) {
        if (euro && b == kEuroByte) {
            out.push_back(static_cast<char>(kEuroByte));
            continue;
        }
        out.push_back(static_cast<char>(encode(decode(b), target, euro)));
    }
    return out;
}

void appendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (u >> 18)));
        out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at s[i] and advances i. A malformed sequence (stray continuation
// byte, truncated, overlong, surrogate, beyond U+10FFFF) consumes one byte and gives kInvalid.
char32_t nextUtf8(std::string_view s, size_t& i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int len;
    char32_t u;
    char32_t min;
    if ((b & 0xE0) == 0xC0) { len = 2; u = b & 0x1F; min = 0x80; }
    else if ((b & 0xF0) == 0xE0) { len = 3; u = b & 0x0F; min = 0x800; }
    else if ((b & 0xF8) == 0xF0) { len = 4; u = b & 0x07; min = 0x10000; }
    else { ++i; return kInvalid; }
    if (i + len > s.size()) { ++i; return kInvalid; }
    for (int k = 1; k < len; ++k) {
        unsigned char c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) { ++i; return kInvalid; }
        u = (u << 6) | (c & 0x3F);
    }
    if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) { ++i; return kInvalid; }
    i += len;
    return u;
}

std::string fromUtf8(std::string_view utf8, Page page) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t u = nextUtf8(utf8, i);
        out.push_back(u == kInvalid ? '?' : static_cast<char>(encode(u, page, true)));
    }
    return out;
}

}  // namespace

std::string ANSITOOEM(std::string_view ansi) { return convert(ansi, cp1252ToUni, Page::Oem, false); }
std::string OEMTOANSI(std::string_view oem) { return convert(oem, cp850ToUni, Page::Ansi, false); }

// Byte 0x80 is the euro sign on both sides and is kept where it stands; everything else goes
// through the plain conversion. (Keeping it by position rather than through a stand-in letter
// means a look-alike that happens to equal the stand-in can never turn into a euro sign.)
std::string ANSIEUROOEM(std::string_view ansi) { return convert(ansi, cp1252ToUni, Page::Oem, true); }
std::string OEMEUROANSI(std::string_view oem) { return convert(oem, cp850ToUni, Page::Ansi, true); }

namespace {
// Each byte of 850 as its UTF-8 bytes (at most three), built once: a dump converts every text
// of every record.
struct OemUtf8 {
    char bytes[256][4]{};
    unsigned char len[256]{};
    OemUtf8() {
        for (int b = 0; b < 256; ++b) {
            std::string s;
            appendUtf8(s, b == kEuroByte ? kEuro : cp850ToUni(static_cast<unsigned char>(b)));
            len[b] = static_cast<unsigned char>(s.size());
            s.copy(bytes[b], s.size());
        }
    }
};
const OemUtf8& oemUtf8() {
    static const OemUtf8 t;
    return t;
}
}  // namespace

void appendOemAsUtf8(std::string& out, std::string_view oem) {
    const OemUtf8& t = oemUtf8();
    size_t at = out.size();
    out.resize(at + oem.size() * 3 + 1);  // room for the last four-byte copy
    char* w = out.data() + at;
    for (unsigned char b : oem) {
        if (b < 0x80) {
            *w++ = static_cast<char>(b);
        } else {
            std::memcpy(w, t.bytes[b], 4);  // copies the padding too; the length moves on
            w += t.len[b];
        }
    }
    out.resize(static_cast<size_t>(w - out.data()));
}

std::string oemToUtf8(std::string_view oem) {
    std::string out;
    appendOemAsUtf8(out, oem);
    return out;
}

std::string ansiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() + ansi.size() / 2);
    for (unsigned char b : ansi) appendUtf8(out, cp1252ToUni(b));
    return out;
}

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size())
        if (nextUtf8(text, i) == kInvalid) return false;
    return true;
}

std::string utf8OrAnsiToUtf8(std::string_view text) {
    return isValidUtf8(text) ? std::string(text) : ansiToUtf8(text);
}

std::string utf8ToOem(std::string_view utf8) { return fromUtf8(utf8, Page::Oem); }
std::string utf8ToAnsi(std::string_view utf8) { return fromUtf8(utf8, Page::Ansi); }

std::string missingIn850(std::string_view utf8) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + len > utf8.size()) len = utf8.size() - i;
        const std::string ch(utf8.substr(i, len));
        i += len;
        if (len == 1 && c < 0x80) continue;
        if (oemToUtf8(utf8ToOem(ch)) == ch) continue;
        if (out.find(ch) != std::string::npos) continue;
        out += (out.empty() ? "" : " ") + ch;
    }
    return out;
}

}  // namespace vd
