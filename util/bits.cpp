/*
 * Small value helpers in four groups: bit and word extraction, splitting and reversing text,
 * packing numbers into binary records, and turning code page text into UTF-16LE bytes. No function
 * keeps state between calls, so they can be called in any order. A2BIN and BIN2A share
 * parseLayout, which expands a layout string into a flat field list that both walk in step with
 * the bytes. The text conversion goes through UTF-8 from the code page helpers and recodes that.
 */
#include "util/bits.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "util/codepage.h"

namespace vd {

namespace {
constexpr int64_t kMask32 = 0xFFFFFFFF;
}

// Bits position down to position - count + 1 are moved to the bottom and masked: GETBIT(0xF0, 7,
// 4) shifts right by 4 and gives 15. With count above position + 1 the shift turns left: GETBIT(1,
// 0, 4) gives 8.
int64_t GETBIT(int64_t value, int position, int count) {
    if (count < 1) return 0;
    uint64_t v = static_cast<uint64_t>(value);
    int shift = position - count + 1;
    // Shifting a 64-bit value by 64 or more is undefined in C++, so those distances give 0 here.
    if (shift >= 64 || shift <= -64) v = 0;
    else if (shift >= 0) v >>= shift;
    else v <<= -shift;
    if (count < 63) v &= (uint64_t{1} << count) - 1;
    else v &= 0x7FFFFFFFFFFFFFFF;  // keep the result non-negative
    return static_cast<int64_t>(v);
}

int64_t GETBITS(double value, int position, int count) {
    if (std::isnan(value)) return 0;
    // Saturate instead of overflowing the conversion.
    double t = std::trunc(value);
    int64_t v;
    // The limits lie a little below 2^63 (about 9.223e18), so the cast further down only sees
    // values that fit; infinities end up here too.
    if (t >= 9.2e18) v = INT64_MAX;
    else if (t <= -9.2e18) v = INT64_MIN;
    else v = static_cast<int64_t>(t);
    return GETBIT(v, position, count);
}

int64_t MYNOT(int64_t value) { return ~value & 0xFFFFFF; }
int64_t QW_NOT(int64_t value) { return ~value & kMask32; }

int64_t QW_AND(std::initializer_list<int64_t> v) {
    // Without this test an empty list would return the starting value, all 32 bits set.
    if (v.size() == 0) return 0;
    int64_t r = kMask32;
    for (int64_t x : v) r &= x;
    return r & kMask32;
}

int64_t QW_OR(std::initializer_list<int64_t> v) {
    int64_t r = 0;
    for (int64_t x : v) r |= x;
    return r & kMask32;
}

int64_t QW_LOWORD(int64_t value) { return value & 0xFFFF; }
int64_t QW_HIWORD(int64_t value) { return (value >> 16) & 0xFFFF; }
int64_t QW_LOBYTE(int64_t value) { return value & 0xFF; }
int64_t QW_HIBYTE(int64_t value) { return (value >> 8) & 0xFF; }

// Masking before combining keeps a negative low half from spilling into the high one:
// MAKELPARAM(-1, 2) gives 0x2FFFF.
int64_t MAKELPARAM(int64_t low, int64_t high) { return (low & 0xFFFF) | ((high & 0xFFFF) << 16); }
int64_t MAKE_LPARAM(int64_t low, int64_t high) { return MAKELPARAM(low, high); }
int64_t QW_MAKEWPARAM(int64_t low, int64_t high) { return MAKELPARAM(low, high); }

int MAXROW() { return 25; }
int MAXCOL() { return 80; }

std::string GETPARTSTR(std::string_view text, std::string_view separator, int n) {
    if (n < 1) return {};
    if (separator.empty()) return n == 1 ? std::string(text) : std::string();
    char sep = separator[0];
    size_t start = 0;
    // Each round skips one part. For "a;b;c" and n = 2, start becomes 2 and the result is "b".
    // Adjacent separators enclose an empty part, which counts.
    for (int part = 1; part < n; ++part) {
        size_t hit = text.find(sep, start);
        if (hit == std::string_view::npos) return {};
        start = hit + 1;
    }
    size_t end = text.find(sep, start);
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// Works on bytes, so a multi-byte UTF-8 character comes out with its bytes swapped.
std::string REVERSE(std::string_view text) { return std::string(text.rbegin(), text.rend()); }

// ---- record packing ----

namespace {

enum class Kind { U8, U16, I16, I32, U32, F64, Str };

// One value of the record. Array counts are already expanded: "uint[2],byte" gives three fields.
struct Field {
    Kind kind;
    int size;
};

constexpr size_t kMaxRecord = 1 << 20;

bool parseLayout(std::string_view layout, std::vector<Field>& fields, std::string& error) {
    if (layout.find_first_not_of(" \t") == std::string_view::npos) return true;  // empty record
    size_t total = 0;
    size_t pos = 0;
    // The <= matters: after a trailing comma pos equals the size, so one more, empty item is read
    // and rejected as an invalid entry. Without a further comma pos goes to size + 1 and the loop
    // ends.
    while (pos <= layout.size()) {
        size_t comma = layout.find(',', pos);
        std::string_view item = layout.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        pos = comma == std::string_view::npos ? layout.size() + 1 : comma + 1;

        std::string name;
        long count = 1;
        size_t i = 0;
        while (i < item.size() && std::isspace(static_cast<unsigned char>(item[i]))) ++i;
        while (i < item.size() && std::isalpha(static_cast<unsigned char>(item[i])))
            name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(item[i++]))));
        while (i < item.size() && std::isspace(static_cast<unsigned char>(item[i]))) ++i;
        if (i < item.size() && item[i] == '[') {
            ++i;
            count = 0;
            bool digit = false;
            while (i < item.size() && std::isdigit(static_cast<unsigned char>(item[i]))) {
                count = count * 10 + (item[i++] - '0');
                digit = true;
                // Stops before a long digit run can overflow count; the total check below or the
                // missing bracket then rejects the entry. A count of 0 is accepted and adds no
                // field.
                if (count > static_cast<long>(kMaxRecord)) break;
            }
            if (!digit || i >= item.size() || item[i] != ']') {
                error = "Ungültige Anzahl im Satzaufbau: \"" + std::string(item) + "\"";
                return false;
            }
            ++i;
        }
        while (i < item.size() && std::isspace(static_cast<unsigned char>(item[i]))) ++i;
        if (i != item.size() || name.empty()) {
            error = "Ungültiger Eintrag im Satzaufbau: \"" + std::string(item) + "\"";
            return false;
        }

        Field f;
        if (name == "byte") f = {Kind::U8, 1};
        else if (name == "short") f = {Kind::I16, 2};
        else if (name == "ushort" || name == "word") f = {Kind::U16, 2};
        else if (name == "int" || name == "long") f = {Kind::I32, 4};
        else if (name == "uint" || name == "handle" || name == "hwnd" || name == "dword" || name == "bool")
            f = {Kind::U32, 4};
        else if (name == "float" || name == "real" || name == "double") f = {Kind::F64, 8};
        else if (name == "str" || name == "string") f = {Kind::Str, 4};
        else {
            error = "Unbekannter Feldtyp im Satzaufbau: \"" + name + "\"";
            return false;
        }
        total += static_cast<size_t>(count) * f.size;
        // Tested before the insert, so an oversized layout never allocates its field list.
        if (total > kMaxRecord) {
            error = "Satzaufbau zu groß";
            return false;
        }
        fields.insert(fields.end(), static_cast<size_t>(count), f);
    }
    return true;
}

// Integer bits of a real number, fraction dropped. Negative values pass through int64_t, since
// casting a negative double straight to unsigned is undefined; -1 becomes all ones, which a 2-byte
// field stores as FF FF. NaN and values out of range give 0.
uint64_t toBits(double v) {
    if (std::isnan(v)) return 0;
    double t = std::trunc(v);
    // Two's complement of the value, cut to the field size by the caller.
    if (t >= 1.8e19 || t <= -9.2e18) return 0;
    return t < 0 ? static_cast<uint64_t>(static_cast<int64_t>(t)) : static_cast<uint64_t>(t);
}

}  // namespace

std::optional<std::string> A2BIN(const std::vector<double>& values, std::string_view layout, std::string* error) {
    std::vector<Field> fields;
    std::string err;
    if (!parseLayout(layout, fields, err)) {
        if (error) *error = err;
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        // Values are matched to fields by index, so a text field uses up its value although zeros
        // are written.
        double v = i < values.size() ? values[i] : 0.0;
        const Field& f = fields[i];
        if (f.kind == Kind::F64) {
            char b[8];
            std::memcpy(b, &v, 8);  // little-endian host
            out.append(b, 8);
            continue;
        }
        uint64_t bits = f.kind == Kind::Str ? 0 : toBits(v);
        // Lowest byte first; bits beyond the field size are dropped, so 300 in a byte field is
        // stored as 44.
        for (int k = 0; k < f.size; ++k) out.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
    }
    return out;
}

std::optional<std::vector<double>> BIN2A(std::string_view bytes, std::string_view layout, std::string* error) {
    std::vector<Field> fields;
    std::string err;
    if (!parseLayout(layout, fields, err)) {
        if (error) *error = err;
        return std::nullopt;
    }
    size_t need = 0;
    for (const Field& f : fields) need += f.size;
    // Checked once up front, so the loop below can read without bounds tests. Surplus bytes are
    // ignored.
    if (bytes.size() < need) {
        if (error) *error = "Zu wenige Bytes für den Satzaufbau";
        return std::nullopt;
    }
    std::vector<double> out;
    out.reserve(fields.size());
    size_t pos = 0;
    for (const Field& f : fields) {
        if (f.kind == Kind::F64) {
            double v;
            std::memcpy(&v, bytes.data() + pos, 8);
            out.push_back(v);
        } else {
            uint64_t u = 0;
            for (int k = 0; k < f.size; ++k) u |= uint64_t{static_cast<unsigned char>(bytes[pos + k])} << (8 * k);
            switch (f.kind) {
                case Kind::I16: case Kind::U8: case Kind::U16: case Kind::U32: out.push_back(static_cast<double>(u)); break;
                // The detour through int32_t restores the sign: FF FF FF FF reads as -1, not
                // 4294967295.
                case Kind::I32: out.push_back(static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(u)))); break;
                // The placeholder keeps later results at the index of their field.
                case Kind::Str: out.push_back(0); break;
                case Kind::F64: break;
            }
        }
        pos += f.size;
    }
    return out;
}

// ---- UTF-16 ----

std::optional<std::string> MULTIBYTETOWIDECHAR(std::string_view text, int codepage, int flags, int length) {
    // Cuts the input bytes before conversion; with one byte per character, length is also a
    // character count.
    if (length > 0 && static_cast<size_t>(length) < text.size()) text = text.substr(0, length);
    std::string utf8;
    if (codepage == 0 || codepage == 1 || codepage == 850) utf8 = oemToUtf8(text);
    else if (codepage == 1252) utf8 = ansiToUtf8(text);
    else return std::nullopt;
    // Every character of both pages lies in the basic plane: one UTF-16 unit each.
    std::string out;
    out.reserve(text.size() * 2);
    // Continuation bytes are read unchecked, which relies on the converters above returning
    // complete sequences of at most three bytes. The euro sign E2 82 AC becomes 0x20AC and is
    // stored as AC 20.
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        char32_t u;
        if (b < 0x80) { u = b; i += 1; }
        else if (b < 0xE0) { u = ((b & 0x1F) << 6) | (utf8[i + 1] & 0x3F); i += 2; }
        else { u = ((b & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F); i += 3; }
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

}  // namespace vd
