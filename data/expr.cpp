/*
 * Compiles formulas over the fields of a record into a tree and evaluates that tree against one
 * record at a time, for instance to build keys or test conditions. Expr::compile copies the text;
 * the parser then pulls tokens from its lexer, resolves names against the schema and checks types
 * as far as they are known. Evaluation walks the nodes recursively, writes the first operand
 * straight into the caller's Value and borrows thread-local scratch slots for further operands,
 * checking types again because some are known only at run time. Blank text produces no tree and
 * counts as a true condition. Problems at either stage are thrown as DbError with a message that
 * quotes the expression. Records evaluated later must number their fields as the schema did,
 * because the tree stores field indexes.
 */
#include "data/expr.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "data/dberror.h"
#include "util/codepage.h"
#include "util/strutil.h"

namespace vd::db {

namespace {

using T = Value::Type;

// Const and Field are leaves; the operators keep their operands in Node::a with the left one
// first. Call is told apart further by Node::fn.
enum class Op : uint8_t {
    Const, Field, Neg, Not, And, Or, Add, Sub, Mul, Div, Mod, Pow,
    Eq, ExactEq, Ne, Lt, Gt, Le, Ge, Contains, Call
};

// Several spellings may share one value, as TRIM and RTRIM do; findFunction relies on that to tell
// an alias from an ambiguous abbreviation.
enum class Fn : uint8_t {
    Str, StrZero, Upper, Lower, Substr, Left, Right, RTrim, LTrim, AllTrim, Dtos, Dtoc, Ctod, Val,
    Iif, Empty, Deleted, Recno, Len, Space, Replicate, At, Int, Abs, Round, Date, Year, Month, Day,
    Dow, Chr, Asc, PadR, PadL, PadC, Min, Max, Fsort
};

// argTypes: one letter per argument, C N D L or * (any); result: C N D L, or ? (decided by the
// arguments, see checkCall).
struct FnInfo {
    const char* name;
    Fn fn;
    int minArgs;
    int maxArgs;
    // Needs a letter for each argument up to maxArgs, because parseCall indexes it by argument
    // number once the count has been accepted.
    const char* argTypes;
    char result;
};

// A new row also takes part in the prefix search of findFunction: if it shares its first four or
// more letters with a different function, abbreviations of that length stop resolving.
constexpr FnInfo kFunctions[] = {
    {"STR", Fn::Str, 1, 3, "NNN", 'C'},
    {"STRZERO", Fn::StrZero, 1, 3, "NNN", 'C'},
    {"UPPER", Fn::Upper, 1, 1, "C", 'C'},
    {"LOWER", Fn::Lower, 1, 1, "C", 'C'},
    {"SUBSTR", Fn::Substr, 2, 3, "CNN", 'C'},
    {"LEFT", Fn::Left, 2, 2, "CN", 'C'},
    {"RIGHT", Fn::Right, 2, 2, "CN", 'C'},
    {"TRIM", Fn::RTrim, 1, 1, "C", 'C'},
    {"RTRIM", Fn::RTrim, 1, 1, "C", 'C'},
    {"LTRIM", Fn::LTrim, 1, 1, "C", 'C'},
    {"ALLTRIM", Fn::AllTrim, 1, 1, "C", 'C'},
    {"DTOS", Fn::Dtos, 1, 1, "D", 'C'},
    {"DTOC", Fn::Dtoc, 1, 1, "D", 'C'},
    {"CTOD", Fn::Ctod, 1, 1, "C", 'D'},
    {"VAL", Fn::Val, 1, 1, "C", 'N'},
    {"IIF", Fn::Iif, 3, 3, "L**", '?'},
    {"IF", Fn::Iif, 3, 3, "L**", '?'},
    {"EMPTY", Fn::Empty, 1, 1, "*", 'L'},
    {"DELETED", Fn::Deleted, 0, 0, "", 'L'},
    {"RECNO", Fn::Recno, 0, 0, "", 'N'},
    {"LEN", Fn::Len, 1, 1, "C", 'N'},
    {"SPACE", Fn::Space, 1, 1, "N", 'C'},
    {"REPLICATE", Fn::Replicate, 2, 2, "CN", 'C'},
    {"AT", Fn::At, 2, 2, "CC", 'N'},
    {"INT", Fn::Int, 1, 1, "N", 'N'},
    {"ABS", Fn::Abs, 1, 1, "N", 'N'},
    {"ROUND", Fn::Round, 2, 2, "NN", 'N'},
    {"DATE", Fn::Date, 0, 0, "", 'D'},
    {"YEAR", Fn::Year, 1, 1, "D", 'N'},
    {"MONTH", Fn::Month, 1, 1, "D", 'N'},
    {"DAY", Fn::Day, 1, 1, "D", 'N'},
    {"DOW", Fn::Dow, 1, 1, "D", 'N'},
    {"CHR", Fn::Chr, 1, 1, "N", 'C'},
    {"ASC", Fn::Asc, 1, 1, "C", 'N'},
    {"PADR", Fn::PadR, 2, 3, "CNC", 'C'},
    {"PADL", Fn::PadL, 2, 3, "CNC", 'C'},
    {"PADC", Fn::PadC, 2, 3, "CNC", 'C'},
    {"MIN", Fn::Min, 2, 2, "**", '?'},
    {"MAX", Fn::Max, 2, 2, "**", '?'},
    // The program's folding key (upper case, umlauts spelled out, only letters): the name order
    // sorts by the whole folded sort key, not only by the 10 letters stored in FSORT.
    {"FSORT", Fn::Fsort, 1, 1, "C", 'C'},
};

// Operator chains grow the tree without any nesting: a leaf has depth 1 and each further operator
// in 1+1+1 adds one, so 999 operators just fit.
constexpr int kMaxDepth = 1000;          // tree depth; keeps evaluation off the stack limit
// Bounds the recursion of the parser itself, which runs before the finished tree has a depth to
// check. See parseOr for how levels are counted.
constexpr int kMaxNesting = 100;         // parentheses, unary operators, calls
constexpr size_t kMaxText = 65535;       // longest text a function may build
constexpr int kDefaultDecimals = 2;      // decimals of a quotient or power (SET DECIMALS)

// Code page 850 upper half as Unicode, for messages (0x80 is the euro sign in our tables).
constexpr char16_t kCp850[128] = {
    0x20AC, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// Turns code page 850 bytes into UTF-8 for messages. Control characters become blanks so that a
// message stays on one line.
std::string shown(std::string_view oem) {
    std::string r;
    r.reserve(oem.size());
    for (unsigned char ch : oem) {
        if (ch < 0x20) {
            r += ' ';
        } else if (ch < 0x80) {
            r += char(ch);
        } else {
            unsigned u = kCp850[ch - 0x80];
            // The table holds no value below 0xA0 and none above 0xFFFF, so two or three bytes
            // suffice. The euro sign 0x20AC becomes E2 82 AC.
            if (u < 0x800) {
                r += char(0xC0 | (u >> 6));
                r += char(0x80 | (u & 0x3F));
            } else {
                r += char(0xE0 | (u >> 12));
                r += char(0x80 | ((u >> 6) & 0x3F));
                r += char(0x80 | (u & 0x3F));
            }
        }
    }
    return r;
}

// Only the quoted expression is converted to UTF-8 here; the problem text is appended as the
// caller built it.
[[noreturn]] void fail(std::string_view text, const std::string& problem) {
    throw DbError(DbErrc::Invalid, "", "Ausdruck „" + shown(text) + "“: " + problem);
}

const char* typeName(T t) {
    switch (t) {
    case T::Char: return "Zeichen";
    case T::Memo: return "Memo";
    case T::Num: return "Zahl";
    case T::Date: return "Datum";
    case T::Logical: return "logischer Wert";
    case T::Nil: break;
    }
    return "kein Wert";
}

// Changes a to z only and leaves bytes from 0x80 up alone, which is enough for identifiers because
// the lexer accepts only ASCII letters in them.
std::string upperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

}  // namespace

// A node owns its operands, so dropping the root frees the whole tree. The parser fills in
// everything; evaluation only reads nodes, which lets one tree serve many records.
struct Expr::Node {
    Op op = Op::Const;
    Fn fn = Fn::Str;
    // Evaluation does not consult this; it goes by the type of the actual value.
    T type = T::Nil;  // static result type; Nil = known only when evaluated
    int pos = 0;      // 1-based position in the text, for messages
    // Height of the subtree, 1 for a leaf, kept up to date by addChild.
    int depth = 1;
    // Index from the schema given to compile, meaningful only for Op::Field.
    int field = -1;
    // Declared width and decimals of the field, copied at compile time and attached to the value
    // when the field is read. STR with one argument formats by them.
    int flen = 0, fdec = 0;
    // Must point to text that outlives the tree; the parser passes string literals or names from
    // kFunctions.
    const char* name = "";  // operator or function name for messages
    Value k;                // constant
    std::vector<std::unique_ptr<Node>> a;
};

namespace {

using Node = Expr::Node;
using NodeP = std::unique_ptr<Node>;

// ---------------------------------------------------------------------------------------------
// Evaluation

// Scratch values for operands, reused across calls so a key build does not allocate per record.
// A deque keeps references stable while it grows; each thread has its own.
struct Scratch {
    std::deque<Value> slots;
    // Number of slots in use. Slots from here on still hold old contents and their text buffers.
    size_t top = 0;
};
thread_local Scratch tScratch;

// Borrows one scratch slot for the lifetime of a local variable. The destructor merely lowers the
// counter, so slots must be given back in reverse order; scoped locals ensure this even when an
// evaluation error unwinds the stack. The borrowed value still has its previous contents and must
// be written before it is read.
struct Tmp {
    Value& v;
    Tmp() : v(acquire()) {}
    ~Tmp() { --tScratch.top; }
    Tmp(const Tmp&) = delete;
    Tmp& operator=(const Tmp&) = delete;
    static Value& acquire() {
        // Grows only when evaluation goes deeper than this thread has been before; afterwards the
        // same slots are reused.
        if (tScratch.top == tScratch.slots.size()) tScratch.slots.emplace_back();
        return tScratch.slots[tScratch.top++];
    }
};

// Holds references only and is built for a single evaluation, so it must not be stored beyond it.
struct Ctx {
    const RecordSource& rec;
    const std::string& text;
};

// A len of 0 means that no width is known, and STR then falls back to 10. The number arrives by
// value, so callers may compute it from o.s although the text is cleared here.
inline void setNum(Value& o, double n, int len = 0, int dec = 0) {
    o.type = T::Num;
    o.n = n;
    o.len = len;
    o.dec = dec;
    o.s.clear();
}
inline void setBool(Value& o, bool b) {
    o.type = T::Logical;
    o.b = b;
    o.len = 1;
    o.dec = 0;
    o.s.clear();
}
inline void setDate(Value& o, vd::Date d) {
    o.type = T::Date;
    o.d = d;
    o.len = 8;
    o.dec = 0;
    o.s.clear();
}
// Expects the finished text in o.s and derives the length from it. The number, date and flag
// members keep stale values, so readers must go by the type.
inline void setChar(Value& o) {
    o.type = T::Char;
    o.len = int(o.s.size());
    o.dec = 0;
}

// Has to run before the left operand is overwritten with a result, because the message takes both
// types from the values.
[[noreturn]] void typeError(const Node& n, const Ctx& c, const Value& l, const Value& r) {
    fail(c.text, std::string("Typfehler bei ") + n.name + ": " + typeName(l.type) + " und " + typeName(r.type));
}

// Repeats at run time what parseCall checks at compile time, since an argument such as IIF(x, 1,
// "A") has no fixed type. The index counts from 0, the message from 1. No conversion takes place.
inline void need(const Node& n, const Ctx& c, int arg, const Value& v, T t) {
    if (v.type != t)
        fail(c.text, std::string("Typfehler: Argument ") + std::to_string(arg + 1) + " von " + n.name + " muss " +
                         typeName(t) + " sein, nicht " + typeName(v.type));
}

// formatNum indexes this directly, which is valid only after it has limited the decimals to 0..15.
constexpr double kPow10[16] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

double pow10(int e) { return e >= 0 && e <= 15 ? kPow10[e] : std::pow(10.0, e); }

// Half away from zero, with a nudge for values like 1.005 that binary fractions store a hair low.
double roundHalfAway(double v, int dec) {
    if (!std::isfinite(v)) return v;
    double p = pow10(dec);
    double x = v * p;
    // The scaling itself can overflow for huge values; they have no decimals worth rounding, so
    // the value goes back unchanged.
    if (!std::isfinite(x)) return v;
    // Example: 1.005 with two decimals scales to 100.49999999999999, the nudge lifts it just above
    // 100.5, and rounding gives 101, thus 1.01. The nudge grows with the value and takes its sign,
    // so -1.005 gives -1.01.
    x += std::copysign(std::max(std::fabs(x), 1.0) * 1e-12, x);
    return std::round(x) / p;
}

// Right-aligned number text of exactly `len` characters, '*' filled when it does not fit.
// Runs for every record of a STR() key, so the common sizes avoid printf.
void formatNum(double v, int len, int dec, std::string& out) {
    out.clear();
    if (len <= 0) return;
    if (len > 255) len = 255;
    if (dec < 0) dec = 0;
    if (dec > 15) dec = 15;
    // Leaves room for one digit and the point. With len 4 and dec 5 the decimals drop to 2, as in
    // "1.23"; with len 2 no decimals remain.
    if (dec > 0 && dec >= len - 1) dec = std::max(0, len - 2);
    double x = v * kPow10[dec];
    // Below this bound the scaled number fits a 64-bit integer, so the digits can be peeled off
    // with integer arithmetic.
    if (std::fabs(x) < 1e15) {  // also false for NaN
        double ax = std::fabs(x);
        ax += std::max(ax, 1.0) * 1e-12;
        // Example: 2.345 with len 6 and dec 2 scales to about 234.5, becomes 235 and ends up as "
        // 2.35".
        auto digits = uint64_t(ax + 0.5);  // half away from zero
        bool neg = x < 0 && digits != 0;   // no "-0"
        char buf[300];
        char* e = buf + sizeof buf;
        // Digits are written from the end of the buffer towards the front, so the decimals come
        // first, then the point, the whole part and the sign.
        char* p = e;
        // Runs exactly dec times even once the digits are used up, which yields the zero after the
        // point in 0.05. The do loop below then supplies at least one digit before the point.
        for (int k = 0; k < dec; ++k) {
            *--p = char('0' + digits % 10);
            digits /= 10;
        }
        if (dec > 0) *--p = '.';
        do {
            *--p = char('0' + digits % 10);
            digits /= 10;
        } while (digits != 0);
        if (neg) *--p = '-';
        if (e - p > len) {
            out.assign(size_t(len), '*');
            return;
        }
        while (e - p < len) *--p = ' ';
        out.assign(p, size_t(len));
        return;
    }
    double r = roundHalfAway(v, dec);
    // Infinity and NaN arrive here too. From 1e255 on, a number has more digits than the widest
    // field, so stars are certain and the print buffer cannot overflow.
    if (!std::isfinite(r) || std::fabs(r) >= 1e255) {
        out.assign(size_t(len), '*');
        return;
    }
    if (r == 0) r = 0;  // no "-0"
    char buf[320];
    int w = std::snprintf(buf, sizeof buf, "%*.*f", len, dec, r);
    if (w < 0 || w > len) {
        out.assign(size_t(len), '*');
        return;
    }
    out.assign(buf, size_t(w));
}

// Limits before converting, because turning an out-of-range double into an int is undefined.
// Fractions are cut towards zero, so a width of 5.9 counts as 5.
int clampInt(double v, int lo, int hi) {
    if (!(v > lo)) return lo;  // also NaN
    if (v >= hi) return hi;
    return int(v);
}

// True when the left text begins with the right one, so the sides are not interchangeable: "MEIER"
// = "MEI" holds, "MEI" = "MEIER" does not. An empty right side matches every text.
bool eqLoose(std::string_view a, std::string_view b) {
    if (b.empty()) return true;
    if (a.size() < b.size()) return false;
    return std::memcmp(a.data(), b.data(), b.size()) == 0;
}

// Byte order of code page 850; the shorter text counts as padded with blanks.
int cmpPadded(std::string_view a, std::string_view b) {
    size_t m = std::min(a.size(), b.size());
    int r = std::memcmp(a.data(), b.data(), m);
    if (r != 0) return r < 0 ? -1 : 1;
    // At most one of the two loops has anything left to look at. The first non-blank byte of the
    // longer text decides, and a control character there sorts below the assumed blank. "AB" and
    // "AB  " come out equal.
    for (size_t i = m; i < a.size(); ++i) {
        unsigned char ch = (unsigned char)a[i];
        if (ch != ' ') return ch < ' ' ? -1 : 1;
    }
    for (size_t i = m; i < b.size(); ++i) {
        unsigned char ch = (unsigned char)b[i];
        if (ch != ' ') return ch < ' ' ? 1 : -1;
    }
    return 0;
}

// An empty text counts as blank as well. Tabs and line breaks are included here, whereas the trim
// functions below remove blanks only.
bool isBlankText(std::string_view s) {
    for (char ch : s)
        if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') return false;
    return true;
}

void rtrim(std::string& s) {
    size_t e = s.size();
    while (e > 0 && s[e - 1] == ' ') --e;
    s.resize(e);
}
void ltrim(std::string& s) {
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    s.erase(0, b);
}

// A blank date stays blank. The size test also catches NaN and comes before the integer
// conversion, which would otherwise be undefined. Fractions of a day are cut towards zero, so
// adding 1.9 moves one day.
vd::Date addDays(vd::Date d, double days) {
    if (d.empty()) return d;
    if (!(std::fabs(days) < 1e7)) return vd::Date{};
    int64_t jd = int64_t(d.jd) + int64_t(days);
    // Julian day of 1 Jan 0001 .. 31 Dec 9999; outside that no date exists for us.
    if (jd < 1721426 || jd > 5373484) return vd::Date{};
    return vd::Date{int32_t(jd)};
}

// Appends the last two digits with a leading zero, so a year is written in two halves: 1999 as 19
// and 99.
void twoDigits(std::string& s, int v) {
    s += char('0' + v / 10 % 10);
    s += char('0' + v % 10);
}

// "dd.mm.yy" or "dd.mm.yyyy" (also with / or -); two-digit years from 20 are 19xx, below 20xx.
vd::Date parseDmy(std::string_view s) {
    int part[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    for (int p = 0; p < 3; ++p) {
        // Stopping after four digits keeps the number small. Whatever follows the year is not
        // looked at, so text after a date does no harm.
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits[p] < 4) {
            part[p] = part[p] * 10 + (s[i] - '0');
            ++digits[p];
            ++i;
        }
        if (digits[p] == 0) return vd::Date{};
        if (p < 2) {
            if (i >= s.size() || (s[i] != '.' && s[i] != '/' && s[i] != '-')) return vd::Date{};
            ++i;
        }
    }
    if (digits[0] > 2 || digits[1] > 2) return vd::Date{};
    int year = part[2];
    // The number of digits decides, not the value: "01.05.20" means 1920 and "01.05.19" means
    // 2019, while a year written as 0019 is taken literally.
    if (digits[2] <= 2) year += year >= 20 ? 1900 : 2000;
    return vd::Date::fromYMD(year, part[1], part[0]);
}

// Leading number of a text: blanks, sign, digits, point, digits.
void parseVal(std::string_view s, Value& out) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        neg = s[i] == '-';
        ++i;
    }
    // Text without leading digits leaves this at 0, so VAL("abc") is 0 and not an error.
    double v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
    int dec = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        double scale = 0.1;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            v += (s[i++] - '0') * scale;
            scale /= 10;
            // Trailing zeros count too: " -12.50x" gives -12.5 with two decimals.
            ++dec;
        }
    }
    // The input may be a view of out.s, as it is for VAL, so out must not be touched before the
    // scan is finished.
    setNum(out, neg ? -v : v, 0, std::min(dec, 15));
}

// UPPER/LOWER run per byte of every key; a table saves a call per byte.
struct CaseMaps {
    unsigned char upper[256];
    unsigned char lower[256];
    CaseMaps() {
        for (int i = 0; i < 256; ++i) {
            upper[i] = vd::upper850((unsigned char)i);
            lower[i] = vd::lower850((unsigned char)i);
        }
    }
};
// Built on first use; the language guarantees that threads arriving together see one finished
// table.
const CaseMaps& caseMaps() {
    static const CaseMaps maps;
    return maps;
}

// Declared early because ev and callFn call each other.
void ev(const Node& n, const Ctx& c, Value& out);

void evNum(const Node& n, const Ctx& c, int arg, Value& v) {
    ev(*n.a[size_t(arg)], c, v);
    need(n, c, arg, v, T::Num);
}

// The first argument is evaluated into out and usually replaced there by the result; further
// arguments go into Tmp slots. Values still needed from out must be read before it is overwritten.
// The parser has already checked the argument count, so optional arguments are detected by
// n.a.size().
void callFn(const Node& n, const Ctx& c, Value& out) {
    switch (n.fn) {
    case Fn::Str:
    case Fn::StrZero: {
        evNum(n, c, 0, out);
        int len, dec;
        if (n.a.size() == 1) {
            // A numeric field brings its declared width, so STR of a field with length 8 and two
            // decimals is 8 wide. Literals and arithmetic results have width 0 and get 10.
            len = out.len > 0 ? out.len : 10;
            dec = out.dec;
        } else {
            Tmp t;
            evNum(n, c, 1, t.v);
            len = clampInt(t.v.n, 0, 255);
            // With an explicit width but no third argument the number is rounded to a whole one:
            // STR(12.7, 5) gives "   13".
            dec = 0;
            if (n.a.size() == 3) {
                evNum(n, c, 2, t.v);
                dec = clampInt(t.v.n, 0, 15);
            }
        }
        double v = out.n;
        formatNum(v, len, dec, out.s);
        // Stars mean the number did not fit, and they stay as they are.
        if (n.fn == Fn::StrZero && !out.s.empty() && out.s[0] != '*') {
            // The sign must move in front of the zeros. STRZERO(-5, 5) starts as "   -5", turns
            // into "00005" and finally "-0005".
            size_t minus = out.s.find('-');
            for (char& ch : out.s) {
                if (ch == ' ' || ch == '-') ch = '0';
                else break;
            }
            if (minus != std::string::npos) out.s[0] = '-';
        }
        setChar(out);
        return;
    }
    case Fn::Fsort:
        ev(*n.a[0], c, out);
        need(n, c, 0, out, T::Char);
        out.s = FSORT(out.s);
        setChar(out);
        return;
    case Fn::Upper:
    case Fn::Lower: {
        ev(*n.a[0], c, out);
        need(n, c, 0, out, T::Char);
        const unsigned char* map = n.fn == Fn::Upper ? caseMaps().upper : caseMaps().lower;
        // The cast to unsigned is essential: bytes from 0x80 up could otherwise become negative
        // indexes. One byte maps to one byte, so the length never changes.
        for (char& ch : out.s) ch = char(map[(unsigned char)ch]);
        setChar(out);
        return;
    }
    case Fn::Substr:
    case Fn::Left:
    case Fn::Right: {
        ev(*n.a[0], c, out);
        need(n, c, 0, out, T::Char);
        Tmp t;
        evNum(n, c, 1, t.v);
        int64_t size = int64_t(out.s.size());
        int64_t start = 0, count = size;
        if (n.fn == Fn::Substr) {
            double sv = t.v.n;
            // A negative start counts from the end: SUBSTR("ABCDEF", -2) starts at offset 4 and
            // gives "EF". Otherwise positions count from 1, and 0 is treated like 1.
            if (sv < 0) start = std::max<int64_t>(0, size + clampInt(sv, -int(kMaxText) - 1, 0));
            else start = std::max(0, clampInt(sv, 0, int(kMaxText) + 1) - 1);
            if (n.a.size() == 3) {
                evNum(n, c, 2, t.v);
                count = clampInt(t.v.n, 0, int(kMaxText) + 1);
            }
        } else {
            count = clampInt(t.v.n, 0, int(kMaxText) + 1);
            // Asking for more than there is returns the whole text: RIGHT("ABC", 5) would start at
            // -2 and is held at 0.
            if (n.fn == Fn::Right) start = std::max<int64_t>(0, size - count);
        }
        if (start >= size || count <= 0) {
            out.s.clear();
        } else {
            // The front goes first, so that the count then applies to what follows the start.
            out.s.erase(0, size_t(start));
            if (int64_t(out.s.size()) > count) out.s.resize(size_t(count));
        }
        setChar(out);
        return;
    }
    case Fn::RTrim:
    case Fn::LTrim:
    case Fn::AllTrim:
        ev(*n.a[0], c, out);
        need(n, c, 0, out, T::Char);
        // Phrased as exclusions so that ALLTRIM, being neither of the two, runs both trims.
        if (n.fn != Fn::LTrim) rtrim(out.s);
        if (n.fn != Fn::RTrim) ltrim(out.s);
        setChar(out);
        return;
    case Fn::Dtos:
    case Fn::Dtoc: {
        ev(*n.a[0], c, out);
        need(n, c, 0, out, T::Date);
        vd::Date d = out.d;
        out.s.clear();
        if (n.fn == Fn::Dtos) {
            out.s = vd::DTOS(d);
        } else if (d.empty()) {
            // Ten characters like a real date, so a key built with DTOC has the same width for
            // blank dates.
            out.s = "  .  .    ";
        } else {
            int y, m, dd;
            d.toYMD(y, m, dd);
            twoDigits(out.s, dd);
            out.s += '.';
            twoDigits(out.s, m);
            out.s += '.';
            twoDigits(out.s, y / 100);
            twoDigits(out.s, y % 100);
        }
        setChar(out);
        return;
    }
    case Fn::Ctod:
        ev(*n.a[0], c, out);
        need(n, c, 0, out, T::Char);
        setDate(out, parseDmy(out.s));
        return;
    case Fn::Val:
        ev(*n.a[0], c, out);
        need(n, c, 0, out, T::Char);
        parseVal(out.s, out);
        return;
    case Fn::Iif:
        ev(*n.a[0], c, out);
        need(n, c, 0, out, T::Logical);
        // Only the chosen branch is evaluated, so a type error inside the other one stays
        // unnoticed for this record. The flag is read before out is overwritten.
        ev(*n.a[out.b ? 1 : 2], c, out);
        return;
    case Fn::Empty: {
        ev(*n.a[0], c, out);
        bool e = false;
        switch (out.type) {
        case T::Char:
        case T::Memo: e = isBlankText(out.s); break;
        case T::Num: e = out.n == 0; break;
        case T::Date: e = out.d.empty(); break;
        // A false value counts as empty, just as zero does.
        case T::Logical: e = !out.b; break;
        case T::Nil: e = true; break;
        }
        setBool(out, e);
        return;
    }
    case Fn::Deleted:
        setBool(out, c.rec.deleted());
        return;
    case Fn::Recno:
        setNum(out, double(c.rec.recno()));
        return;
    case Fn::Len:
        ev(*n.a[0], c, out);
        need(n, c, 0, out, T::Char);
        setNum(out, double(out.s.size()));
        return;
    case Fn::Space:
    case Fn::Replicate: {
        Tmp t;
        if (n.fn == Fn::Space) {
            // The blank is the unit to repeat. Putting it into out is possible because the count
            // is evaluated into the scratch slot.
            out.s.assign(" ");
            evNum(n, c, 0, t.v);
        } else {
            ev(*n.a[0], c, out);
            need(n, c, 0, out, T::Char);
            evNum(n, c, 1, t.v);
        }
        double times = t.v.n;
        // Written this way round so that NaN also ends up as empty text.
        if (!(times >= 1) || out.s.empty()) {
            out.s.clear();
        } else {
            // Compared as doubles, before the conversion to size_t, so that an enormous count
            // cannot overflow.
            if (times * double(out.s.size()) > double(kMaxText))
                fail(c.text, std::string(n.name) + ": Ergebnis länger als 65535 Zeichen");
            size_t unit = out.s.size(), k = size_t(times);
            // With the full size reserved, the appends below do not reallocate while they copy
            // from the same string.
            out.s.reserve(unit * k);
            // Starts at 1 because the first copy is already there: REPLICATE("AB", 3) needs two
            // appends.
            for (size_t i = 1; i < k; ++i) out.s.append(out.s.data(), unit);
        }
        setChar(out);
        return;
    }
    case Fn::At: {
        ev(*n.a[0], c, out);
        need(n, c, 0, out, T::Char);
        Tmp t;
        ev(*n.a[1], c, t.v);
        need(n, c, 1, t.v, T::Char);
        // The first argument is what is searched for, the second is the text searched. An empty
        // search text needs its own case, since find would report a hit at the start; here the
        // result is 0, as for no match.
        size_t p = out.s.empty() ? std::string::npos : t.v.s.find(out.s);
        setNum(out, p == std::string::npos ? 0.0 : double(p + 1));
        return;
    }
    case Fn::Int:
        evNum(n, c, 0, out);
        // Cuts towards zero, so INT(-2.7) is -2. The known width survives, the decimals do not.
        setNum(out, std::isfinite(out.n) ? std::trunc(out.n) : out.n, out.len, 0);
        return;
    case Fn::Abs:
        evNum(n, c, 0, out);
        setNum(out, std::fabs(out.n), out.len, out.dec);
        return;
    case Fn::Round: {
        evNum(n, c, 0, out);
        Tmp t;
        evNum(n, c, 1, t.v);
        int d = clampInt(t.v.n, -15, 15);
        // Negative places round before the point: ROUND(1250, -2) divides to 12.5, rounds to 13
        // and gives 1300. Dividing by a whole power of ten avoids multiplying by an inexact
        // fraction such as 0.01.
        double v = d >= 0 ? roundHalfAway(out.n, d) : roundHalfAway(out.n / pow10(-d), 0) * pow10(-d);
        setNum(out, v, 0, std::max(d, 0));
        return;
    }
    case Fn::Date:
        setDate(out, vd::Date::today());
        return;
    case Fn::Year:
    case Fn::Month:
    case Fn::Day:
    case Fn::Dow: {
        ev(*n.a[0], c, out);
        need(n, c, 0, out, T::Date);
        vd::Date d = out.d;
        double r = 0;
        // A blank date gives 0 for all four functions, a value no real date has for month, day or
        // weekday.
        if (!d.empty()) {
            switch (n.fn) {
            case Fn::Year: r = d.year(); break;
            case Fn::Month: r = d.month(); break;
            case Fn::Day: r = d.day(); break;
            // Example: Julian day 2451545, 1 January 2000, gives 2451546 % 7 = 6, plus 1 is 7, a
            // Saturday.
            default: r = double((d.jd + 1) % 7 + 1); break;  // 1 = Sunday
            }
        }
        setNum(out, r);
        return;
    }
    case Fn::Chr: {
        evNum(n, c, 0, out);
        double v = out.n;
        // Codes wrap around at 256: CHR(321) gives byte 65. fmod keeps the sign, so -1 stays -1
        // here and the next line turns it into 255.
        int code = std::isfinite(v) ? int(std::fmod(std::trunc(v), 256.0)) : 0;
        if (code < 0) code += 256;
        out.s.assign(1, char(code));
        setChar(out);
        return;
    }
    case Fn::Asc:
        ev(*n.a[0], c, out);
        need(n, c, 0, out, T::Char);
        setNum(out, out.s.empty() ? 0.0 : double((unsigned char)out.s[0]));
        return;
    case Fn::PadR:
    case Fn::PadL:
    case Fn::PadC: {
        ev(*n.a[0], c, out);
        need(n, c, 0, out, T::Char);
        Tmp t;
        evNum(n, c, 1, t.v);
        double wv = t.v.n;
        // Too wide is an error, whereas negative or NaN widths are clamped to 0 below and give an
        // empty text.
        if (wv > double(kMaxText)) fail(c.text, std::string(n.name) + ": Ergebnis länger als 65535 Zeichen");
        size_t w = size_t(clampInt(wv, 0, int(kMaxText)));
        char fill = ' ';
        if (n.a.size() == 3) {
            ev(*n.a[2], c, t.v);
            need(n, c, 2, t.v, T::Char);
            // Only the first byte of the fill text is used; an empty one leaves the blank in
            // place.
            if (!t.v.s.empty()) fill = t.v.s[0];
        }
        if (out.s.size() >= w) {
            // Text that is too long loses its right end in all three variants, so PADL("ABCDE", 3)
            // is "ABC".
            out.s.resize(w);
        } else {
            size_t missing = w - out.s.size();
            // For PADC an odd remainder goes to the right: "AB" padded to 5 gets one blank before
            // and two after.
            size_t before = n.fn == Fn::PadL ? missing : n.fn == Fn::PadC ? missing / 2 : 0;
            out.s.insert(0, before, fill);
            out.s.append(missing - before, fill);
        }
        setChar(out);
        return;
    }
    case Fn::Min:
    case Fn::Max: {
        ev(*n.a[0], c, out);
        Tmp t;
        ev(*n.a[1], c, t.v);
        if (out.type != t.v.type || (out.type != T::Num && out.type != T::Date)) typeError(n, c, out, t.v);
        bool takeRight = out.type == T::Num ? (n.fn == Fn::Min ? t.v.n < out.n : t.v.n > out.n)
                                            : (n.fn == Fn::Min ? t.v.d < out.d : t.v.d > out.d);
        // Swapping hands over the winner without copying and leaves the other text buffer in the
        // slot. On a tie the left value stays, and with it its width and decimals.
        if (takeRight) std::swap(out, t.v);
        return;
    }
    }
}

// Leaves the logical result in l. The right side is constant, so its memo type is mapped in a
// separate variable instead of being changed in place.
void compare(const Node& n, const Ctx& c, Value& l, const Value& r) {
    if (l.type == T::Memo) l.type = T::Char;
    T rt = r.type == T::Memo ? T::Char : r.type;
    if (l.type != rt || l.type == T::Nil) typeError(n, c, l, r);
    int cmp = 0;
    bool eq = false;
    switch (l.type) {
    case T::Char:
        if (n.op == Op::Contains) {
            // The left text is looked for in the right one. An empty left text is not contained in
            // anything.
            setBool(l, !l.s.empty() && r.s.find(l.s) != std::string::npos);
            return;
        }
        if (n.op == Op::ExactEq) {
            // Byte for byte including length, so "A" == "A " is false, although neither < nor >
            // holds between the two.
            setBool(l, l.s == r.s);
            return;
        }
        eq = eqLoose(l.s, r.s);
        if (n.op != Op::Eq && n.op != Op::Ne) cmp = cmpPadded(l.s, r.s);
        break;
    case T::Num:
        cmp = l.n < r.n ? -1 : l.n > r.n ? 1 : 0;
        eq = l.n == r.n;
        break;
    case T::Date:
        cmp = l.d < r.d ? -1 : l.d > r.d ? 1 : 0;
        eq = cmp == 0;
        break;
    case T::Logical:
        cmp = int(l.b) - int(r.b);
        eq = cmp == 0;
        break;
    default:
        break;
    }
    // Text operands have returned by now, so a $ that gets this far has numbers, dates or logical
    // values on both sides.
    if (n.op == Op::Contains) typeError(n, c, l, r);
    bool res = false;
    switch (n.op) {
    case Op::Eq:
    case Op::ExactEq: res = eq; break;
    case Op::Ne: res = !eq; break;
    case Op::Lt: res = cmp < 0; break;
    case Op::Gt: res = cmp > 0; break;
    // For text, "equal" means "begins with", while the order compares whole texts. So "MEIER" <=
    // "MEI" holds although "MEIER" > "MEI" holds too, and neither may be rewritten as the negation
    // of the other.
    case Op::Le: res = cmp <= 0 || eq; break;
    case Op::Ge: res = cmp >= 0 || eq; break;
    default: break;
    }
    setBool(l, res);
}

// Puts the result into l. Combinations that no branch accepts fall through to the type error at
// the end, with l still showing its original operand type.
void arith(const Node& n, const Ctx& c, Value& l, const Value& r) {
    if (l.type == T::Memo) l.type = T::Char;
    T rt = r.type == T::Memo ? T::Char : r.type;
    if (l.type == T::Num && rt == T::Num) {
        double a = l.n, b = r.n, v = 0;
        int dec = std::max(l.dec, r.dec);
        switch (n.op) {
        case Op::Add: v = a + b; break;
        case Op::Sub: v = a - b; break;
        case Op::Mul:
            v = a * b;
            // As on paper, the decimals add up: 1.5 * 0.25 has three. Addition and subtraction
            // keep the larger count of the two sides.
            dec = std::min(l.dec + r.dec, 15);
            break;
        case Op::Div:  // the program's error handler turns a division by zero into 0
            v = b == 0 ? 0 : a / b;
            dec = kDefaultDecimals;
            break;
        // The result takes the sign of the dividend, and a zero divisor gives 0 just as in a
        // division.
        case Op::Mod: v = b == 0 ? 0 : std::fmod(a, b); break;
        case Op::Pow:
            v = std::pow(a, b);
            dec = kDefaultDecimals;
            break;
        default: break;
        }
        // Width 0 drops the declared width of a field, so STR(F + 0) is 10 wide however wide F is.
        setNum(l, v, 0, dec);
        return;
    }
    if (n.op == Op::Add) {
        if (l.type == T::Char && rt == T::Char) {
            // Trailing blanks stay in place, which keeps the columns of a key joined from
            // fixed-width fields aligned.
            l.s += r.s;
            setChar(l);
            return;
        }
        if (l.type == T::Date && rt == T::Num) {
            setDate(l, addDays(l.d, r.n));
            return;
        }
        if (l.type == T::Num && rt == T::Date) {
            setDate(l, addDays(r.d, l.n));
            return;
        }
    } else if (n.op == Op::Sub) {
        if (l.type == T::Char && rt == T::Char) {
            // the left operand's trailing blanks move to the end
            size_t keep = l.s.size();
            while (keep > 0 && l.s[keep - 1] == ' ') --keep;
            // Example: "AB  " - "C" keeps 2 characters, remembers 2 blanks and yields "ABC  ". The
            // total length is the same as with +.
            size_t blanks = l.s.size() - keep;
            l.s.resize(keep);
            l.s += r.s;
            l.s.append(blanks, ' ');
            setChar(l);
            return;
        }
        if (l.type == T::Date && rt == T::Date) {
            // The difference of two dates is a plain number of days.
            setNum(l, double(l.d - r.d));
            return;
        }
        if (l.type == T::Date && rt == T::Num) {
            setDate(l, addDays(l.d, -r.n));
            return;
        }
    }
    typeError(n, c, l, r);
}

// Overwrites out completely as far as its type goes, because out may be a scratch slot with old
// contents. The recursion is as deep as the tree, which addChild limits.
void ev(const Node& n, const Ctx& c, Value& out) {
    switch (n.op) {
    case Op::Const:
        out.type = n.k.type;
        out.n = n.k.n;
        out.d = n.k.d;
        out.b = n.k.b;
        out.len = n.k.len;
        out.dec = n.k.dec;
        // Assigning into the existing text lets out keep its buffer from record to record.
        out.s.assign(n.k.s);
        return;
    case Op::Field:
        c.rec.fieldInto(n.field, out);
        // From here on memo text is handled like any other text, matching the static type that
        // parseName assigns.
        if (out.type == T::Memo) out.type = T::Char;
        if (out.type == T::Char) out.len = int(out.s.size());
        else if (out.type == T::Num) {
            out.len = n.flen;
            out.dec = n.fdec;
        }
        return;
    case Op::Neg:
        ev(*n.a[0], c, out);
        if (out.type != T::Num)
            fail(c.text, std::string("Typfehler: Vorzeichen vor ") + typeName(out.type));
        // Width and decimals are left alone, so a negated field still formats by its declaration.
        out.n = -out.n;
        return;
    case Op::Not:
        ev(*n.a[0], c, out);
        if (out.type != T::Logical) fail(c.text, std::string("Typfehler: .NOT. vor ") + typeName(out.type));
        out.b = !out.b;
        return;
    case Op::And:
    case Op::Or: {
        ev(*n.a[0], c, out);
        if (out.type != T::Logical) {
            // The right side has not been evaluated yet, so a fresh Value stands in for it in the
            // message.
            Value none;
            typeError(n, c, out, none);
        }
        // .F. ends an .AND. and .T. ends an .OR.; out then already holds the result. The right
        // side is not evaluated, so a run-time type error in it does not show.
        if (out.b == (n.op == Op::Or)) return;  // decided by the left side
        Tmp t;
        ev(*n.a[1], c, t.v);
        if (t.v.type != T::Logical) typeError(n, c, out, t.v);
        out.b = t.v.b;
        return;
    }
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Mod:
    case Op::Pow: {
        ev(*n.a[0], c, out);
        // Borrowed only after the left side is finished. A long chain such as a+b+c, which nests
        // to the left, therefore reuses one slot instead of taking one per operator.
        Tmp t;
        ev(*n.a[1], c, t.v);
        arith(n, c, out, t.v);
        return;
    }
    case Op::Eq:
    case Op::ExactEq:
    case Op::Ne:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge:
    case Op::Contains: {
        ev(*n.a[0], c, out);
        Tmp t;
        ev(*n.a[1], c, t.v);
        compare(n, c, out, t.v);
        return;
    }
    case Op::Call:
        callFn(n, c, out);
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Parsing

enum class Tok : uint8_t {
    End, Num, Str, Bool, DateLit, Ident, Arrow, LParen, RParen, Comma,
    Plus, Minus, Star, Slash, Percent, Pow, Eq, EqEq, Ne, Lt, Gt, Le, Ge, Dollar, Not, And, Or
};

// The text is a view into the source, so the source must outlive the parser. Only number, text,
// logical and date literals set the value.
struct Token {
    Tok kind = Tok::End;
    size_t pos = 0;  // 0-based start
    std::string_view text;
    Value v;  // literal value
};

// Plain ASCII ranges, independent of the locale. An umlaut therefore never starts or continues a
// name.
bool isIdentStart(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; }
bool isIdentChar(char ch) { return isIdentStart(ch) || (ch >= '0' && ch <= '9'); }
bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Positions count source bytes from 1. They refer to the code page text, not to the quoted
// message, where one byte may have become two or three.
std::string at(size_t pos) { return " an Stelle " + std::to_string(pos + 1); }

// The letters * and ? both come out as Nil, which the compile-time checks treat as "decide later".
T staticType(char letter) {
    switch (letter) {
    case 'C': return T::Char;
    case 'N': return T::Num;
    case 'D': return T::Date;
    case 'L': return T::Logical;
    default: return T::Nil;
    }
}

// Recursive descent with one token of lookahead. Each parse function is entered with tok_ on its
// first token and leaves tok_ on the first token behind its part. Nodes get their static type
// while they are built, so a type error is reported at its position before any record is read.
class Parser {
public:
    Parser(std::string_view text, const RecordSource& schema) : s_(text), schema_(schema) { advance(); }

    // Stopping before the end means the rest cannot continue the expression, as in "A B". A
    // surplus closing bracket gets a message of its own.
    NodeP parseAll() {
        NodeP root = parseOr();
        if (tok_.kind != Tok::End) {
            if (tok_.kind == Tok::RParen) err("„)“ ohne öffnende Klammer" + at(tok_.pos));
            err("unerwarteter Text „" + std::string(tok_.text) + "“" + at(tok_.pos));
        }
        return root;
    }

private:
    std::string_view s_;
    const RecordSource& schema_;
    size_t i_ = 0;
    Token tok_;
    int nesting_ = 0;

    [[noreturn]] void err(const std::string& problem) { fail(s_, problem); }

    // Counts one level of recursion for as long as it lives. When the limit is hit the constructor
    // throws, so the destructor does not run and the counter stays raised; that does not matter,
    // because the exception ends this parse.
    struct Nest {
        Parser& p;
        explicit Nest(Parser& parser) : p(parser) {
            if (++p.nesting_ > kMaxNesting) p.err("Ausdruck zu tief verschachtelt");
        }
        ~Nest() { --p.nesting_; }
    };

    // --- lexer ---
    void advance() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
        // Clears the previous literal as well, so anything needed from the old token must be saved
        // before advance is called.
        tok_ = Token{};
        tok_.pos = i_;
        if (i_ >= s_.size()) {
            tok_.kind = Tok::End;
            return;
        }
        size_t b = i_;
        char ch = s_[i_];
        auto two = [&](char next) { return i_ + 1 < s_.size() && s_[i_ + 1] == next; };
        auto one = [&](Tok k, size_t n = 1) {
            tok_.kind = k;
            i_ += n;
            tok_.text = s_.substr(b, n);
        };
        // Tested before the dot words, since both may begin with a point: .5 is a number, .AND. an
        // operator.
        if (isDigit(ch) || (ch == '.' && i_ + 1 < s_.size() && isDigit(s_[i_ + 1]))) {
            lexNumber();
        } else if (ch == '.') {
            lexDotWord();
        } else if (isIdentStart(ch)) {
            while (i_ < s_.size() && isIdentChar(s_[i_])) ++i_;
            tok_.kind = Tok::Ident;
            tok_.text = s_.substr(b, i_ - b);
        } else if (ch == '"' || ch == '\'' || ch == '[') {
            // There is no escape character. Text containing one kind of quote has to be enclosed
            // in another kind or in square brackets.
            char close = ch == '[' ? ']' : ch;
            size_t e = s_.find(close, i_ + 1);
            if (e == std::string_view::npos) err("Zeichenkette" + at(b) + " nicht abgeschlossen");
            tok_.kind = Tok::Str;
            tok_.v = Value::str(std::string(s_.substr(i_ + 1, e - i_ - 1)));
            i_ = e + 1;
            tok_.text = s_.substr(b, i_ - b);
        } else if (ch == '{') {
            lexDate();
        } else {
            switch (ch) {
            case '(': one(Tok::LParen); break;
            case ')': one(Tok::RParen); break;
            case ',': one(Tok::Comma); break;
            case '+': one(Tok::Plus); break;
            // The arrow takes precedence over a minus followed by a greater sign; two-character
            // operators are tried first throughout this switch.
            case '-': two('>') ? one(Tok::Arrow, 2) : one(Tok::Minus); break;
            case '*': two('*') ? one(Tok::Pow, 2) : one(Tok::Star); break;
            case '/': one(Tok::Slash); break;
            case '%': one(Tok::Percent); break;
            case '^': one(Tok::Pow); break;
            case '$': one(Tok::Dollar); break;
            case '#': one(Tok::Ne); break;
            case '=': two('=') ? one(Tok::EqEq, 2) : one(Tok::Eq); break;
            case '!': two('=') ? one(Tok::Ne, 2) : one(Tok::Not); break;
            case '<':
                if (two('>')) one(Tok::Ne, 2);
                else if (two('=')) one(Tok::Le, 2);
                else one(Tok::Lt);
                break;
            case '>': two('=') ? one(Tok::Ge, 2) : one(Tok::Gt); break;
            default: {
                std::string bad(1, ch);
                err("unbekanntes Zeichen „" + shown(bad) + "“" + at(b));
            }
            }
        }
    }

    void lexNumber() {
        size_t b = i_;
        double v = 0;
        int dec = 0;
        while (i_ < s_.size() && isDigit(s_[i_])) v = v * 10 + (s_[i_++] - '0');
        // a point belongs to the number only before a digit: "1.AND." stays an operator
        if (i_ + 1 < s_.size() && s_[i_] == '.' && isDigit(s_[i_ + 1])) {
            ++i_;
            double scale = 0.1;
            while (i_ < s_.size() && isDigit(s_[i_])) {
                v += (s_[i_++] - '0') * scale;
                scale /= 10;
                ++dec;
            }
        }
        // Rejects 12AB as a whole rather than splitting it into a number and a name.
        if (i_ < s_.size() && isIdentChar(s_[i_])) err("ungültige Zahl" + at(b));
        tok_.kind = Tok::Num;
        tok_.v = Value::num(v, 0, std::min(dec, 15));
        tok_.text = s_.substr(b, i_ - b);
    }

    void lexDotWord() {
        size_t b = i_;
        size_t e = i_ + 1;
        while (e < s_.size() && isIdentStart(s_[e])) ++e;
        if (e >= s_.size() || s_[e] != '.' || e == b + 1) err("unbekanntes Zeichen „.“" + at(b));
        std::string w = upperAscii(s_.substr(b + 1, e - b - 1));
        i_ = e + 1;
        tok_.text = s_.substr(b, i_ - b);
        if (w == "T" || w == "Y") {
            tok_.kind = Tok::Bool;
            tok_.v = Value::logical(true);
        } else if (w == "F" || w == "N") {
            tok_.kind = Tok::Bool;
            tok_.v = Value::logical(false);
        } else if (w == "AND") {
            tok_.kind = Tok::And;
        } else if (w == "OR") {
            tok_.kind = Tok::Or;
        } else if (w == "NOT") {
            tok_.kind = Tok::Not;
        } else {
            err("unbekannter Operator „" + std::string(tok_.text) + "“" + at(b));
        }
    }

    // {^yyyy-mm-dd}; {} is the blank date
    void lexDate() {
        size_t b = i_;
        size_t e = s_.find('}', i_);
        if (e == std::string_view::npos) err("Datum" + at(b) + " nicht abgeschlossen");
        std::string_view in = s_.substr(b + 1, e - b - 1);
        while (!in.empty() && in.front() == ' ') in.remove_prefix(1);
        while (!in.empty() && in.back() == ' ') in.remove_suffix(1);
        vd::Date d;
        if (!in.empty()) {
            int part[3] = {0, 0, 0}, digits[3] = {0, 0, 0};
            size_t k = 0;
            // The caret is required; the order is always year, month, day. The separators may be
            // -, / or . in any mix.
            bool ok = in[0] == '^';
            if (ok) ++k;
            for (int p = 0; ok && p < 3; ++p) {
                while (k < in.size() && isDigit(in[k]) && digits[p] < 4) {
                    part[p] = part[p] * 10 + (in[k++] - '0');
                    ++digits[p];
                }
                if (digits[p] == 0) ok = false;
                if (ok && p < 2) {
                    if (k < in.size() && (in[k] == '-' || in[k] == '/' || in[k] == '.')) ++k;
                    else ok = false;
                }
            }
            if (ok && k != in.size()) ok = false;
            if (ok) d = vd::Date::fromYMD(part[0], part[1], part[2]);
            // A date that fromYMD turns into a blank one is refused as well, so the blank date can
            // be written only with empty braces.
            if (!ok || d.empty()) err("ungültiges Datum „" + shown(s_.substr(b, e - b + 1)) + "“" + at(b));
        }
        i_ = e + 1;
        tok_.kind = Tok::DateLit;
        tok_.v = Value::date(d);
        tok_.text = s_.substr(b, i_ - b);
    }

    // --- nodes ---
    NodeP make(Op op, const char* name, size_t pos) {
        auto n = std::make_unique<Node>();
        n->op = op;
        n->name = name;
        n->pos = int(pos) + 1;
        return n;
    }

    void addChild(Node& n, NodeP child) {
        // Takes the child's depth as final, so a child must be complete before it is attached.
        n.depth = std::max(n.depth, child->depth + 1);
        if (n.depth > kMaxDepth) err("Ausdruck zu tief verschachtelt");
        n.a.push_back(std::move(child));
    }

    [[noreturn]] void typeErr(const char* op, T l, T r, size_t pos) {
        err(std::string("Typfehler bei ") + op + ": " + typeName(l) + " und " + typeName(r) + at(pos));
    }

    // Checks what is known about the operand types and derives the result type. An unknown side
    // passes, and arith, compare or ev then decide at run time. For + and - the result also stays
    // unknown unless both sides are known.
    NodeP binary(Op op, const char* name, size_t pos, NodeP l, NodeP r) {
        T lt = l->type, rt = r->type;
        T res = T::Nil;
        bool known = lt != T::Nil && rt != T::Nil;
        switch (op) {
        case Op::And:
        case Op::Or:
            if ((lt != T::Nil && lt != T::Logical) || (rt != T::Nil && rt != T::Logical)) typeErr(name, lt, rt, pos);
            res = T::Logical;
            break;
        case Op::Add:
        case Op::Sub:
            if (known) {
                if (lt == rt && (lt == T::Char || lt == T::Num)) res = lt;
                else if (lt == T::Date && rt == T::Num) res = T::Date;
                else if (op == Op::Add && lt == T::Num && rt == T::Date) res = T::Date;
                else if (op == Op::Sub && lt == T::Date && rt == T::Date) res = T::Num;
                else typeErr(name, lt, rt, pos);
            }
            break;
        case Op::Mul:
        case Op::Div:
        case Op::Mod:
        case Op::Pow:
            if ((lt != T::Nil && lt != T::Num) || (rt != T::Nil && rt != T::Num)) typeErr(name, lt, rt, pos);
            res = T::Num;
            break;
        case Op::Contains:
            if ((lt != T::Nil && lt != T::Char) || (rt != T::Nil && rt != T::Char)) typeErr(name, lt, rt, pos);
            res = T::Logical;
            break;
        default:  // comparisons
            if (known && lt != rt) typeErr(name, lt, rt, pos);
            res = T::Logical;
            break;
        }
        NodeP n = make(op, name, pos);
        n->type = res;
        // Order matters: evaluation takes a[0] as the left operand.
        addChild(*n, std::move(l));
        addChild(*n, std::move(r));
        return n;
    }

    // --- grammar, lowest precedence first ---
    NodeP parseOr() {
        // Brackets and call arguments come back through here, so each pair counts twice, once at
        // the bracket and once here. With the outermost call that makes 1 + 2n levels, and 49
        // nested pairs fit under the limit of 100.
        Nest guard(*this);
        NodeP l = parseAnd();
        while (tok_.kind == Tok::Or) {
            size_t pos = tok_.pos;
            advance();
            // Wrapping the tree so far as the left operand makes the operator group from the left.
            // The position was saved beforehand because tok_ has moved on. The other binary levels
            // work the same way.
            l = binary(Op::Or, ".OR.", pos, std::move(l), parseAnd());
        }
        return l;
    }

    NodeP parseAnd() {
        NodeP l = parseNot();
        while (tok_.kind == Tok::And) {
            size_t pos = tok_.pos;
            advance();
            l = binary(Op::And, ".AND.", pos, std::move(l), parseNot());
        }
        return l;
    }

    // Sits above the comparisons, so .NOT. A = B means .NOT. (A = B). A .NOT. to the right of a
    // comparison needs brackets.
    NodeP parseNot() {
        if (tok_.kind != Tok::Not) return parseRel();
        Nest guard(*this);
        size_t pos = tok_.pos;
        advance();
        NodeP operand = parseNot();
        if (operand->type != T::Nil && operand->type != T::Logical)
            err(std::string("Typfehler: .NOT. vor ") + typeName(operand->type) + at(pos));
        NodeP n = make(Op::Not, ".NOT.", pos);
        n->type = T::Logical;
        addChild(*n, std::move(operand));
        return n;
    }

    // Comparisons chain from the left: in A = B = C the logical result of A = B is compared with
    // C.
    NodeP parseRel() {
        NodeP l = parseAdd();
        for (;;) {
            Op op;
            const char* name;
            switch (tok_.kind) {
            case Tok::Eq: op = Op::Eq, name = "="; break;
            case Tok::EqEq: op = Op::ExactEq, name = "=="; break;
            case Tok::Ne: op = Op::Ne, name = "<>"; break;
            case Tok::Lt: op = Op::Lt, name = "<"; break;
            case Tok::Gt: op = Op::Gt, name = ">"; break;
            case Tok::Le: op = Op::Le, name = "<="; break;
            case Tok::Ge: op = Op::Ge, name = ">="; break;
            case Tok::Dollar: op = Op::Contains, name = "$"; break;
            default: return l;
            }
            size_t pos = tok_.pos;
            advance();
            l = binary(op, name, pos, std::move(l), parseAdd());
        }
    }

    NodeP parseAdd() {
        NodeP l = parseMul();
        while (tok_.kind == Tok::Plus || tok_.kind == Tok::Minus) {
            bool plus = tok_.kind == Tok::Plus;
            size_t pos = tok_.pos;
            advance();
            l = binary(plus ? Op::Add : Op::Sub, plus ? "+" : "-", pos, std::move(l), parseMul());
        }
        return l;
    }

    NodeP parseMul() {
        NodeP l = parsePow();
        for (;;) {
            Op op;
            const char* name;
            switch (tok_.kind) {
            case Tok::Star: op = Op::Mul, name = "*"; break;
            case Tok::Slash: op = Op::Div, name = "/"; break;
            case Tok::Percent: op = Op::Mod, name = "%"; break;
            default: return l;
            }
            size_t pos = tok_.pos;
            advance();
            l = binary(op, name, pos, std::move(l), parsePow());
        }
    }

    // Groups from the left, so 2**3**2 is 64. Signs bind tighter: -2**2 is (-2)**2 and gives 4,
    // and 2**-1 needs no brackets.
    NodeP parsePow() {
        NodeP l = parseUnary();
        while (tok_.kind == Tok::Pow) {
            size_t pos = tok_.pos;
            advance();
            l = binary(Op::Pow, "**", pos, std::move(l), parseUnary());
        }
        return l;
    }

    NodeP parseUnary() {
        if (tok_.kind != Tok::Minus && tok_.kind != Tok::Plus) return parsePrimary();
        Nest guard(*this);
        bool minus = tok_.kind == Tok::Minus;
        size_t pos = tok_.pos;
        advance();
        NodeP operand = parseUnary();
        if (operand->type != T::Nil && operand->type != T::Num)
            err(std::string("Typfehler: Vorzeichen vor ") + typeName(operand->type) + at(pos));
        // A plus sign is checked for a numeric operand and then leaves no node behind.
        if (!minus) return operand;
        // The type check above has already ensured that the constant is a number. Folding also
        // lets keyShape see a signed width as a plain constant.
        if (operand->op == Op::Const) {  // fold "-5" into a constant
            operand->k.n = -operand->k.n;
            return operand;
        }
        NodeP n = make(Op::Neg, "-", pos);
        n->type = T::Num;
        addChild(*n, std::move(operand));
        return n;
    }

    NodeP parsePrimary() {
        size_t pos = tok_.pos;
        switch (tok_.kind) {
        case Tok::Num:
        case Tok::Str:
        case Tok::Bool:
        case Tok::DateLit: {
            NodeP n = make(Op::Const, "", pos);
            // The literal must be taken out before advance, which resets the token. The type is
            // then read from its new place.
            n->k = std::move(tok_.v);
            n->type = n->k.type;
            advance();
            return n;
        }
        case Tok::LParen: {
            Nest guard(*this);
            advance();
            NodeP inner = parseOr();
            expectClose(pos);
            return inner;
        }
        case Tok::Ident:
            return parseName();
        case Tok::End:
            err(pos == 0 ? std::string("leerer Ausdruck") : "Ausdruck endet unerwartet" + at(pos));
        case Tok::RParen:
            err("unerwartetes „)“" + at(pos));
        default:
            break;
        }
        err("unerwartetes „" + shown(tok_.text) + "“" + at(pos));
    }

    // The token at hand decides the message: at the end of the text it points back to the opening
    // bracket, otherwise to the unexpected token.
    void expectClose(size_t openPos) {
        if (tok_.kind == Tok::RParen) {
            advance();
            return;
        }
        if (tok_.kind == Tok::End) err("Klammer" + at(openPos) + " nicht geschlossen");
        err("„)“ erwartet" + at(tok_.pos) + " statt „" + shown(tok_.text) + "“");
    }

    NodeP parseName() {
        size_t pos = tok_.pos;
        std::string name = upperAscii(tok_.text);
        advance();
        // The bracket decides between function and field, so a field named DATE stays reachable
        // without brackets.
        if (tok_.kind == Tok::LParen) return parseCall(name, pos);
        if (tok_.kind == Tok::Arrow) {
            advance();
            if (tok_.kind != Tok::Ident) err("Feldname nach „" + name + "->“ erwartet" + at(tok_.pos));
            if (name == "M" || name == "MEMVAR") err("Speichervariable " + upperAscii(tok_.text) + " ist hier nicht verfügbar");
            // FIELD, _FIELD and the table's own alias mean the same table; another table cannot be
            // addressed.
            if (name != "FIELD" && name != "_FIELD" && name != upperAscii(schema_.alias()))
                err("Alias " + name + " gehört nicht zur Tabelle " + shown(schema_.alias()));
            pos = tok_.pos;
            name = upperAscii(tok_.text);
            advance();
        }
        int idx = schema_.fieldIndex(name);
        if (idx < 0) err("unbekanntes Feld " + name);
        NodeP n = make(Op::Field, "", pos);
        n->field = idx;
        n->flen = schema_.fieldLen(idx);
        n->fdec = schema_.fieldDec(idx);
        T t = schema_.fieldType(idx);
        // Memo is reported as text, so the static checks need no memo case of their own.
        n->type = t == T::Memo ? T::Char : t;
        return n;
    }

    // An exact name wins. Otherwise four or more letters may abbreviate a name: ALLT finds
    // ALLTRIM, SUB finds nothing. If the letters fit two different functions the result is null,
    // while two spellings of one function are accepted.
    static const FnInfo* findFunction(const std::string& name) {
        for (const FnInfo& f : kFunctions)
            if (name == f.name) return &f;
        if (name.size() < 4) return nullptr;
        const FnInfo* found = nullptr;
        for (const FnInfo& f : kFunctions) {
            if (std::strncmp(f.name, name.c_str(), name.size()) == 0) {
                if (found && found->fn != f.fn) return nullptr;
                found = &f;
            }
        }
        return found;
    }

    NodeP parseCall(const std::string& name, size_t pos) {
        Nest guard(*this);
        const FnInfo* f = findFunction(name);
        if (!f) err("unbekannte Funktion " + name + at(pos));
        size_t open = tok_.pos;
        advance();  // (
        // Uses the full name from the table, so messages about an abbreviated call show the
        // complete function name.
        NodeP n = make(Op::Call, f->name, pos);
        n->fn = f->fn;
        if (tok_.kind != Tok::RParen) {
            for (;;) {
                if (tok_.kind == Tok::End) err("Klammer" + at(open) + " nicht geschlossen");
                addChild(*n, parseOr());
                if (tok_.kind != Tok::Comma) break;
                advance();
            }
        }
        expectClose(open);
        int count = int(n->a.size());
        // Has to come before the type loop, which would otherwise read past the end of argTypes.
        if (count < f->minArgs || count > f->maxArgs) {
            std::string want = f->minArgs == f->maxArgs ? std::to_string(f->minArgs)
                                                         : std::to_string(f->minArgs) + " bis " + std::to_string(f->maxArgs);
            err(std::string(f->name) + " erwartet " + (f->maxArgs == 0 ? std::string("keine") : want) +
                (f->maxArgs == 1 && f->minArgs == 1 ? " Argument" : " Argumente") + ", nicht " + std::to_string(count) + at(pos));
        }
        for (int k = 0; k < count; ++k) {
            T want = staticType(f->argTypes[k]);
            T have = n->a[size_t(k)]->type;
            if (want != T::Nil && have != T::Nil && have != want)
                err(std::string("Typfehler: Argument ") + std::to_string(k + 1) + " von " + f->name + " muss " +
                    typeName(want) + " sein, nicht " + typeName(have) + at(pos));
        }
        if (f->result != '?') {
            n->type = staticType(f->result);
        } else if (f->fn == Fn::Iif) {
            // With different branch types the result type depends on the condition and remains
            // open until evaluation.
            n->type = n->a[1]->type == n->a[2]->type ? n->a[1]->type : T::Nil;
        } else {  // MIN, MAX: two numbers or two dates
            T l = n->a[0]->type, r = n->a[1]->type;
            bool ok = (l == T::Nil || l == T::Num || l == T::Date) && (r == T::Nil || r == T::Num || r == T::Date) &&
                      (l == T::Nil || r == T::Nil || l == r);
            if (!ok) typeErr(f->name, l, r, pos);
            // One known side is enough, because both must have the same type when the call is
            // evaluated.
            n->type = l != T::Nil ? l : r;
        }
        return n;
    }
};

// Gives text() something with static lifetime to refer to when an Expr was never compiled.
const std::string& emptyText() {
    static const std::string e;
    return e;
}

}  // namespace

Expr::Expr() = default;

Expr Expr::compile(std::string_view text, const RecordSource& schema) {
    Expr e;
    // The copy is made before parsing because the parser and its tokens view this string, and the
    // finished expression keeps it for run-time messages. The caller's text may go away after
    // compile. The schema is not kept either.
    auto keep = std::make_shared<const std::string>(text);
    bool blank = true;
    for (char ch : text)
        if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') blank = false;
    e.text_ = keep;
    // Returns without a tree but with the text as it was given. Parse errors leave through an
    // exception, so no half-built expression is returned.
    if (blank) return e;
    Parser p(*keep, schema);
    e.root_ = p.parseAll();
    return e;
}

// Does not change the expression. Passing the same out for record after record lets its text
// buffer be reused.
void Expr::evalInto(const RecordSource& rec, Value& out) const {
    if (!root_) {
        out = Value{};
        return;
    }
    ev(*root_, Ctx{rec, *text_}, out);
}

Value Expr::eval(const RecordSource& rec) const {
    Value v;
    evalInto(rec, v);
    return v;
}

bool Expr::test(const RecordSource& rec) const {
    // No condition means that every record passes.
    if (!root_) return true;
    Tmp t;
    evalInto(rec, t.v);
    if (t.v.type != T::Logical)
        fail(*text_, std::string("Bedingung ergibt ") + typeName(t.v.type) + ", keinen logischen Wert");
    // The flag is copied out before the scratch slot is released.
    return t.v.b;
}

// Nil has two meanings here: no expression at all, or a type that depends on the record.
Value::Type Expr::resultType() const { return root_ ? root_->type : T::Nil; }

// Recognizes a bare field, UPPER(field) and STR(field, constant width). Anything else, including
// STR with one or three arguments, returns the shape as constructed. Brackets leave no node, so
// (F) counts as a bare field.
Expr::KeyShape Expr::keyShape() const {
    KeyShape k;
    if (!root_) return k;
    const Node& n = *root_;
    if (n.op == Op::Field) {
        k.kind = KeyShape::Kind::Field;
        k.field = n.field;
    } else if (n.op == Op::Call && n.fn == Fn::Upper && n.a.size() == 1 && n.a[0]->op == Op::Field) {
        k.kind = KeyShape::Kind::Upper;
        k.field = n.a[0]->field;
    } else if (n.op == Op::Call && n.fn == Fn::Str && n.a.size() == 2 && n.a[0]->op == Op::Field &&
               n.a[1]->op == Op::Const && n.a[1]->k.type == T::Num) {
        k.kind = KeyShape::Kind::Str;
        k.field = n.a[0]->field;
        // The same limits as in callFn, so the reported length equals the length of the text that
        // evaluation produces.
        k.len = clampInt(n.a[1]->k.n, 0, 255);
    }
    return k;
}

const std::string& Expr::text() const { return text_ ? *text_ : emptyText(); }

// Tells whether there is anything to evaluate; text() may still return blanks.
bool Expr::empty() const { return !root_; }

}  // namespace vd::db
