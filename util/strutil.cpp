/*
 * Formats, parses, filters and searches byte strings, and answers a few questions about file
 * names. STR does the number formatting on which STRZERO, STRZEROO and STRNIL build; it takes a
 * short path for whole numbers and otherwise lets roundedMagnitude make the digits. Trimming
 * removes the blank character alone, not tabs. FSORT relies on UPPER850, so its text has to be in
 * code page 850.
 */
#include "util/strutil.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/codepage.h"

namespace vd {

namespace {

std::string_view trimBlanks(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// |n| rounded half away from zero to dec decimals, as a digit string with a decimal point
// when dec > 0. A tiny relative nudge makes values such as 2.675 (stored as 2.67499999...)
// round the way they are written.
std::string roundedMagnitude(double a, int dec) {
    double scaled = a * std::pow(10.0, dec);
    double r = std::floor(scaled + 0.5 + scaled * 1e-13);
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", r);
    std::string digits = buf;
    if (dec == 0) return digits;
    // Pads with zeros so that a digit stands before the point: 0.05 with dec 2 gives "5", then
    // "005", then "0.05".
    if (static_cast<int>(digits.size()) <= dec) digits.insert(0, dec + 1 - digits.size(), '0');
    digits.insert(digits.size() - dec, 1, '.');
    return digits;
}

bool isZero(const std::string& digits) {
    return digits.find_first_not_of("0.") == std::string::npos;
}

}  // namespace

std::string FSORT(std::string_view text) {
    std::string up = UPPER850(trimBlanks(text));
    std::string key;
    key.reserve(up.size() + 4);
    // The bytes must be unsigned: as a signed char, 0x8E would be negative and match none of the
    // cases below. UPPER850 has already turned ä, ö and ü into capitals.
    for (unsigned char c : up) {
        if (c >= 'A' && c <= 'Z') key.push_back(static_cast<char>(c));
        else if (c == 0x8E) key += "AE";  // Ä
        else if (c == 0x99) key += "OE";  // Ö
        else if (c == 0x9A) key += "UE";  // Ü
        else if (c == 0xE1) key += "SS";  // ß
    }
    return key;
}

std::string CHARONLY(std::string_view set, std::string_view text) {
    std::string out;
    for (char c : trimBlanks(text))
        if (set.find(c) != std::string_view::npos) out.push_back(c);
    return out;
}

std::string CHARREM(std::string_view set, std::string_view text) {
    std::string out;
    for (char c : text)
        if (set.find(c) == std::string_view::npos) out.push_back(c);
    return out;
}

std::string STR(double n, int width, int dec) {
    if (width < 1) return {};
    if (std::isnan(n) || std::isinf(n)) return std::string(width, '*');
    dec = std::clamp(dec, 0, 15);
    bool neg = n < 0;
    double a = std::fabs(n);
    // Below 1e15 a whole number is exact in a double, and its digits and sign fit the buffer. A
    // number too wide for width falls through to the loop and ends as asterisks.
    if (dec == 0 && a < 1e15 && a == std::floor(a)) {
        // Whole numbers (record numbers, keys) without the general rounding: their digits.
        char buf[24];
        char* e = buf + sizeof buf;
        char* p = e;
        uint64_t m = static_cast<uint64_t>(a);
        do {
            *--p = char('0' + m % 10);
            m /= 10;
        } while (m != 0);
        if (neg && a != 0) *--p = '-';
        const size_t len = static_cast<size_t>(e - p);
        if (static_cast<int>(len) <= width) {
            std::string r(static_cast<size_t>(width) - len, ' ');
            r.append(p, len);
            return r;
        }
    }
    // Fewer decimals when the requested ones do not fit; none at all drops the point too.
    for (int d = std::max(0, std::min(dec, width - 2)); d >= 0; --d) {
        std::string digits = roundedMagnitude(a, d);
        // Scaling a huge number can reach infinity, which prints as letters; fewer decimals may
        // still work.
        if (digits.find_first_not_of("0123456789.") != std::string::npos) continue;  // overflowed
        // A value rounded to zero gets no minus: -0.004 with two decimals gives "0.00".
        if (neg && !isZero(digits)) digits.insert(0, 1, '-');
        if (static_cast<int>(digits.size()) <= width)
            return std::string(width - digits.size(), ' ') + digits;
    }
    return std::string(width, '*');
}

std::string STRZERO(double n, int width, int dec) {
    std::string s = STR(n, width, dec);
    if (s.empty() || s[0] == '*') return s;
    size_t minus = s.find('-');
    // The sign is blanked first and set in front once the zeros are in: "  -5" becomes "   5",
    // "0005", then "-005".
    if (minus != std::string::npos) s[minus] = ' ';
    for (char& c : s)
        if (c == ' ') c = '0';
    if (minus != std::string::npos) s[0] = '-';
    return s;
}

std::string STRZEROO(double n, std::optional<int> width) {
    std::string s = STR(n);
    std::replace(s.begin(), s.end(), ' ', '0');
    if (width) {
        size_t w = static_cast<size_t>(std::max(0, *width));
        // STR(n) is 10 wide, so a larger width adds nothing: 42 gives "0000000042", and with width
        // 3 "042".
        if (w < s.size()) s.erase(0, s.size() - w);
    }
    return s;
}

double VAL2(std::string_view text) {
    std::string t;
    t.reserve(text.size());
    for (char c : text) {
        if (c == '.') continue;
        t.push_back(c == ',' ? '.' : c);
    }
    // Read the longest leading number: blanks, sign, digits, one point, digits.
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    size_t start = i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    bool digits = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; digits = true; }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; digits = true; }
    }
    if (!digits) return 0;
    // from_chars, not strtod: the latter follows the locale's decimal point.
    size_t from = start;
    // from_chars accepts a minus but no plus. It sees just the span checked above and leaves v at
    // 0 when the number is out of range.
    if (t[from] == '+') ++from;
    double v = 0;
    std::from_chars(t.data() + from, t.data() + i, v);
    return v;
}

std::string STRNIL(std::optional<double> n) { return n ? STR(*n) : std::string("NIL"); }

std::string ATREPL(std::string_view search, std::string_view text, std::string_view replacement,
                   std::optional<int> count) {
    // An empty search would match at the same place forever.
    if (search.empty()) return std::string(text);
    std::string out;
    size_t pos = 0;
    int done = 0;
    while (!count || done < *count) {
        size_t hit = text.find(search, pos);
        if (hit == std::string_view::npos) break;
        out.append(text, pos, hit - pos);
        out.append(replacement);
        // The search goes on behind the hit in the original text, so a replacement containing
        // search is not replaced again: "a" to "aa" twice in "banana" gives "baanaana".
        pos = hit + search.size();
        ++done;
    }
    out.append(text.substr(pos));
    return out;
}

std::string CHARODD(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) out.push_back(text[i]);
    return out;
}

std::string CHARSORT(std::string_view text) {
    std::string out(text);
    // Compared as unsigned, so bytes from 0x80 up come after ASCII whether or not plain char is
    // signed.
    std::sort(out.begin(), out.end(),
              [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); });
    return out;
}

int64_t ASCIISUM(std::string_view text) {
    int64_t sum = 0;
    for (unsigned char c : text) sum += c;
    return sum;
}

int N_ASCAN(const std::vector<std::vector<std::string>>& rows, std::string_view value, int column) {
    if (column < 1) return 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // The length is checked before the element is read; the comparison is exact, blanks and
        // case included.
        if (static_cast<size_t>(column) <= row.size() && row[column - 1] == value)
            return static_cast<int>(i + 1);
    }
    return 0;
}

std::string GETFILENAME(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t end = name.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view{} : name.substr(0, end + 1));
}

bool ISFILENAME(const std::string& name) {
    // A zero byte would cut the name short at c_str() and test a different file.
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) return S_ISREG(st.st_mode) && ::access(name.c_str(), W_OK) == 0;
    // O_EXCL makes the call fail if the name has appeared since stat, so an existing file is not
    // opened here and then unlinked.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(name.c_str());
    return true;
}

bool PTINRECT(const std::array<int, 4>& rect, const std::array<int, 2>& point) {
    return rect[0] < point[0] && point[0] < rect[2] && rect[1] < point[1] && point[1] < rect[3];
}

std::string EXENAME() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the length it returns marks the end.
    return GETFILENAME(std::string_view(buf, static_cast<size_t>(n)));
}

}  // namespace vd
