/*
 * Holds and edits the content of one masked input field without any window code. An init method
 * sets the kind, template, separators and buffer; after that typeChar, key, paste and setText
 * change the buffer by the rules of that kind, and text, value, date and number read it back. The
 * buffer holds UTF-32 code points, so caret and selection count characters, while the interface
 * speaks UTF-8. Editing steps save the state for undo before they write and restore it when the
 * result is refused. The free functions at the top prepare pictures, convert numbers and find the
 * word under the caret.
 */
#include "ui/maskedit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "util/datefunc.h"

namespace vd::ui {

// The functions named in this text are the ones preparePicture removes; change both together.
const char* const kPictureFunctionNote =
    "Hinweis für den Entwickler: -> Die Picture-Funktionen \"BCKRSXZ()\" werden von QW_MASKED() "
    "nicht unterstützt";

namespace {

// Decodes UTF-8. The high bits of the lead byte give the sequence length and the remaining bits
// begin the code point.
std::u32string toU32(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        char32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
        else if ((c >> 3) == 30) { cp = c & 0x07; n = 4; }
        else { ++i; continue; }  // stray byte: dropped
        // A sequence cut off at the end of the input is dropped, which also keeps the loop below
        // from reading past the end.
        if (i + n > s.size()) break;
        // Each following byte adds six bits: C3 BC starts with 3, and 3 * 64 + 0x3C gives 0xFC,
        // the letter ü.
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// The inverse of toU32: the size of the code point selects one to four bytes, six bits going into
// each byte after the first.
std::string toUtf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
// ASCII letters plus the accented Latin ones from U+00C0 to U+024F. U+00D7 and U+00F7 lie in that
// range but are the multiplication and division signs.
bool isLetter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
           (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}
// In Latin-1 a small letter lies 32 above its capital, for accented letters too. ß, ÿ and
// everything above U+00FE come back unchanged, as does the division sign.
char32_t upper(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    return c;
}
std::u32string rtrim(std::u32string s) {
    while (!s.empty() && s.back() == U' ') s.pop_back();
    return s;
}
std::u32string trim(std::u32string s) {
    s = rtrim(std::move(s));
    size_t i = 0;
    while (i < s.size() && s[i] == U' ') ++i;
    return s.substr(i);
}
// These template characters are places for input. Any other one, including a small x, is a literal
// that the editing code steps over.
bool isEditableTemplate(char32_t t) {
    return t == U'9' || t == U'#' || t == U'A' || t == U'L' || t == U'N' || t == U'X' ||
           t == U'Y' || t == U'!';
}
int num(const std::u32string& s) {  // digits of s as a number, blanks ignored; -1 when none
    int v = -1;
    for (char32_t c : s)
        if (isDigit(c)) v = (v < 0 ? 0 : v * 10) + static_cast<int>(c - U'0');
    return v;
}
int digitCount(const std::u32string& s) {
    return static_cast<int>(std::count_if(s.begin(), s.end(), isDigit));
}
// Writes the last two digits with a leading zero, so 5 gives "05". The date buffer has fixed
// places and depends on this width.
std::u32string two(int v) {
    std::u32string r;
    r += static_cast<char32_t>(U'0' + (v / 10) % 10);
    r += static_cast<char32_t>(U'0' + v % 10);
    return r;
}
std::u32string four(int v) {
    std::u32string r;
    for (int d = 1000; d >= 1; d /= 10) r += static_cast<char32_t>(U'0' + (v / d) % 10);
    return r;
}
// Says that all ten places of a date are filled, not that such a date exists.
bool complete(const std::u32string& t) {
    return t.size() == 10 && t.find(U' ') == std::u32string::npos;
}
const std::u32string kDateTemplate = U"99.99.9999";
// What a date field holds when nothing is entered. Other code compares the buffer with this exact
// text to recognise an empty date, so clearing must restore it in full.
const std::u32string kEmptyDate = U"  .  .    ";

}  // namespace

// Splits a picture into its "@" function word and the template behind the first blank, and removes
// the functions this field does not support. "@R 99-99" becomes "99-99" with removedFunctions set,
// while "@!R XX" becomes "@! XX".
PreparedPicture preparePicture(std::string_view picture) {
    PreparedPicture r;
    std::string p(picture);
    std::string up;
    for (char c : p) up += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // These two names stand for a whole picture, in any letter case. The X put in here is stripped
    // again by the loop below, which leaves an empty template.
    if (up == "URL" || up == "EMAIL") {
        r.email = true;
        p = "@X";
    }
    if (!p.empty() && p[0] == '@') {
        size_t sp = p.find(' ');
        std::string word = p.substr(0, sp);
        // The rest keeps its leading blank, so that it can be joined to the shortened word again
        // as it stands.
        std::string rest = sp == std::string::npos ? "" : p.substr(sp);
        std::string kept = "@";
        for (size_t i = 1; i < word.size(); ++i) {
            char c = word[i];
            char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            if (std::string_view("BCKRSXZ()").find(u) != std::string_view::npos ||
                (c >= '0' && c <= '9')) {
                r.removedFunctions = true;
                continue;
            }
            kept += c;
        }
        if (kept == "@") {
            // Only the word goes; the template after it stays.
            p = rest.empty() ? "" : rest.substr(1);
        } else {
            p = kept + rest;
        }
        // The E counts only directly behind the "@". It swaps the two separators of the field:
        // groups are then split by a point and decimals by a comma.
        if (word.size() >= 2 && (word[1] == 'E' || word[1] == 'e')) r.thousandsComma = false;
    }
    // The X removed from an address picture was put in above and not by the caller, so it is not
    // reported.
    if (r.email) r.removedFunctions = false;
    r.picture = p;
    return r;
}

// Reads a number written with the given separators: "1.234,50" with point and comma becomes
// "1234.50" and then 1234.5. Blanks are ignored, empty text gives 0, and strtod stops at the first
// character that does not fit.
double VAL2(std::string_view text, char thousands, char decimal) {
    std::string s;
    for (char c : text) {
        if (c == thousands) continue;
        if (c == decimal) s += '.';
        else if (c != ' ') s += c;
    }
    if (s.empty()) return 0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // strtod also yields infinity or NaN, for an overflow or for such words in the text; both
    // count as 0.
    return std::isfinite(v) ? v : 0;
}

// Writes a number into a template whose 9s are counted as integer and decimal places. In the
// template the comma means grouping and the point starts the decimals, whatever separators the
// output uses. 1234.5 in "9,999.99" has four and two places and gives "1,234.50"; a number that
// does not fit gives one asterisk per template character.
std::string formatNumber(double value, std::string_view numTemplate, char thousands,
                         char decimal) {
    size_t dot = numTemplate.find('.');
    int decimals = 0, intSlots = 0;
    for (size_t i = 0; i < numTemplate.size(); ++i)
        if (numTemplate[i] == '9') (dot != std::string_view::npos && i > dot ? decimals : intSlots)++;
    bool groups = numTemplate.find(',') != std::string_view::npos;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(value));
    std::string plain = buf;
    std::string ip = plain.substr(0, plain.find('.'));
    std::string dp = decimals ? plain.substr(plain.find('.') + 1) : "";
    // The sign is decided after rounding, so -0.001 with two decimals is written as 0.00 without a
    // minus.
    bool neg = value < 0 && (std::stod(plain) != 0.0);
    // With no 9 in the template there are no decimals either, so the value comes out rounded to a
    // whole number: 12.7 gives "13".
    if (intSlots == 0 && decimals == 0) {  // no template: plain text
        std::string r = (neg ? "-" : "") + ip;
        return r;
    }
    // A minus uses up one integer place, so -12 does not fit "99". The exception below is for a
    // template such as ".99", which has no integer place but still shows the zero: "0.50".
    if (static_cast<int>(ip.size()) + (neg ? 1 : 0) > intSlots) {
        if (!(ip == "0" && intSlots == 0)) return std::string(numTemplate.size(), '*');
    }
    std::string out;
    for (size_t i = 0; i < ip.size(); ++i) {
        // A separator goes where a multiple of three digits is left: in "1234" before the 2. The
        // sign is added afterwards so that it does not disturb this count.
        if (groups && i > 0 && (ip.size() - i) % 3 == 0) out += thousands;
        out += ip[i];
    }
    if (neg) out = "-" + out;
    if (decimals) out += decimal + dp;
    return out;
}

// Finds the word around the caret by going left and right until a blank, tab or line break. The
// limits count characters, not bytes, and a caret between two blanks gives an empty word with
// equal limits.
WordTarget wordAt(std::string_view text, int caret) {
    std::u32string t = toU32(text);
    WordTarget w;
    int n = static_cast<int>(t.size());
    caret = std::clamp(caret, 0, n);
    int a = caret, b = caret;
    auto stop = [](char32_t c) { return c == U' ' || c == U'\n' || c == U'\r' || c == U'\t'; };
    while (a > 0 && !stop(t[a - 1])) --a;
    while (b < n && !stop(t[b])) ++b;
    w.from = a;
    w.to = b;
    std::u32string word = t.substr(a, b - a);
    for (char32_t& c : word)
        if (c == U'"') c = U'\'';
    w.word = toUtf8(word);
    // Short words and words ending in a point get no address. The length is tested first, because
    // back() must not be called on an empty word.
    if (word.size() <= 5 || word.back() == U'.') return w;
    std::u32string up;
    for (char32_t c : word) up += upper(c);
    if (word.find(U'@') != std::u32string::npos) w.url = "mailto:" + w.word;
    else if (up.rfind(U"WWW.", 0) == 0) w.url = "http://" + w.word;
    else if (up.find(U"HTTP") != std::u32string::npos) w.url = w.word;
    return w;
}

// Runs the value through a temporary text field: "abc" with "@!" gives "ABC". A value that is not
// empty sets the width, so the result has as many characters as the value.
std::string XTRANSFORM(std::string_view value, std::string_view picture) {
    MaskEdit m;
    m.initText(value, picture);
    return m.value();
}

// ---------------------------------------------------------------------------------------------

MaskEdit::MaskEdit() { initText("", ""); }

// Puts back buffer, caret and selection together. The undo copy is left alone, so a refused input
// that had called pushUndo leaves this same state in it.
void MaskEdit::restore(const State& s) {
    buf_ = s.buf;
    caret_ = s.caret;
    selFrom_ = s.selFrom;
    selTo_ = s.selTo;
}

// There is one undo level, so each call replaces the last copy. Call it before the buffer is
// changed.
void MaskEdit::pushUndo() {
    undo_ = save();
    hasUndo_ = true;
}

// Sets up a text field and resets what an earlier init left behind; initLogical and initUnmanaged
// build on it. The allowed characters are cut off the end of the picture before the function word
// at its start is read, so "@!#ABC" yields both upper case and the set ABC.
void MaskEdit::initText(std::string_view value, std::string_view picture) {
    PreparedPicture pp = preparePicture(picture);
    kind_ = MaskKind::Text;
    email_ = pp.email;
    removedFunctions_ = pp.removedFunctions;
    upperAll_ = false;
    allowed_.clear();
    thousands_ = pp.thousandsComma ? ',' : '.';
    decimal_ = pp.thousandsComma ? '.' : ',';
    std::string pic = pp.picture;
    // A text picture may end in "#" + the allowed characters.
    size_t hash = pic.rfind('#');
    // A "#" as the very last character has nothing behind it and stays in the template as a place
    // for input.
    if (hash != std::string::npos && hash + 1 < pic.size()) {
        allowed_ = toU32(pic.substr(hash + 1));
        pic = pic.substr(0, hash);
    }
    if (!pic.empty() && pic[0] == '@') {  // remaining functions: "!" all upper
        size_t sp = pic.find(' ');
        std::string word = pic.substr(0, sp);
        if (word.find('!') != std::string::npos) upperAll_ = true;
        pic = sp == std::string::npos ? "" : pic.substr(sp + 1);
    }
    picture_ = pic;
    std::u32string v = toU32(value);
    // A given value decides the width, and the template counts only for an empty one. The template
    // is then cut or filled up with X to match: eight characters with the picture "99" give
    // "99XXXXXX".
    width_ = !v.empty() ? static_cast<int>(v.size())
                        : (email_ ? 5000 : static_cast<int>(toU32(pic).size()));
    tmpl_ = toU32(pic);
    tmpl_.resize(width_, U'X');
    // Formatting reads the width, the template and the upper-case flag, so all three must be set
    // before this.
    buf_ = formatWithPicture(v);
    caret_ = selFrom_ = selTo_ = 0;
    hasUndo_ = false;
}

// Sets up the fixed layout the date code relies on: day at places 0-1, month at 3-4, year at 6-9
// and points at 2 and 5.
void MaskEdit::initDate(Date value) {
    kind_ = MaskKind::Date;
    email_ = removedFunctions_ = upperAll_ = false;
    picture_ = "@D";
    tmpl_ = kDateTemplate;
    allowed_ = U"0123456789. ";
    width_ = 10;
    thousands_ = ',';
    decimal_ = '.';
    buf_ = value.empty() ? kEmptyDate : toU32(DTOC(value));
    caret_ = selFrom_ = selTo_ = 0;
    hasUndo_ = false;
}

// Sets up a number field. Unlike the other kinds, its buffer has no fixed places: it holds the
// formatted number and changes length while it is edited.
void MaskEdit::initNumber(double value, std::string_view picture) {
    PreparedPicture pp = preparePicture(picture);
    kind_ = MaskKind::Number;
    email_ = upperAll_ = false;
    removedFunctions_ = pp.removedFunctions;
    thousands_ = pp.thousandsComma ? ',' : '.';
    decimal_ = pp.thousandsComma ? '.' : ',';
    std::string pic(picture);
    // The template starts behind "@", one function letter and a blank: "@E 9,999.99" leaves
    // "9,999.99". preparePicture is used just for the separators and the flag.
    std::string t = (!pic.empty() && pic[0] == '@') ? (pic.size() > 3 ? pic.substr(3) : "") : pic;
    // initText also changes the kind to Text, and its width of 0 makes typeChar refuse every
    // character.
    if (t.find_first_not_of("9,.") != std::string::npos) {
        // Not a numeric picture: the field is an empty text.
        initText("", "");
        return;
    }
    picture_ = pic;
    tmpl_ = toU32(t);
    allowed_ = U"0123456789-+,.";
    std::string plain = formatNumber(value, t, thousands_, decimal_);
    // Without a 9 in the template the width comes from the number as first written.
    width_ = t.find('9') != std::string::npos ? static_cast<int>(t.size())
                                              : static_cast<int>(plain.size());
    buf_ = toU32(plain);
    caret_ = selFrom_ = selTo_ = 0;
    hasUndo_ = false;
}

// The blank value gives a width of one. The kind has to be set after initText, which sets it to
// Text.
void MaskEdit::initLogical() {
    initText(" ", "L");
    kind_ = MaskKind::Logical;
    width_ = 1;
}

// initText clears the old state first; then the width, an all-X template and a blank buffer of
// equal length are put over it. The three must agree, because the editing loops index the buffer
// and the template up to width_.
void MaskEdit::initUnmanaged(int width) {
    initText("", "");
    kind_ = MaskKind::Unmanaged;
    width_ = width;
    tmpl_.assign(width, U'X');
    buf_.assign(width, U' ');
}

// Call this after an init method, since those set the allowed characters anew. An empty set lets a
// text field take any character its template accepts.
void MaskEdit::setAllowed(std::string_view chars) { allowed_ = toU32(chars); }

// The template's literals with blanks between them: "99:99" gives "  :  ". A number has no fixed
// places, so it starts from nothing.
std::u32string MaskEdit::emptyBuffer() const {
    if (kind_ == MaskKind::Number) return U"";
    std::u32string b(width_, U' ');
    for (int i = 0; i < width_; ++i)
        if (isLiteral(i)) b[i] = tmpl_[i];
    return b;
}

// Copies by position, without shifting: character i of the text goes to place i, and at a literal
// place the literal wins. The text must therefore already contain the literals, as "12:30" does
// for "99:99". Anything beyond the width is dropped.
std::u32string MaskEdit::formatWithPicture(const std::u32string& s) const {
    std::u32string b = emptyBuffer();
    for (int i = 0; i < width_ && i < static_cast<int>(s.size()); ++i) {
        if (isLiteral(i)) continue;
        char32_t c = s[i];
        if (upperAll_ || tmpl_[i] == U'!' || tmpl_[i] == U'L' || tmpl_[i] == U'Y') c = upper(c);
        b[i] = c;
    }
    return b;
}

// Positions outside the template count as not literal, which ends the searches below at the edges.
bool MaskEdit::isLiteral(int pos) const {
    return pos >= 0 && pos < static_cast<int>(tmpl_.size()) && !isEditableTemplate(tmpl_[pos]);
}

// Returns pos itself when it takes input. A result of width_ or more means that no place is left,
// so test it before indexing the buffer.
int MaskEdit::nextEditable(int pos) const {
    while (pos < width_ && isLiteral(pos)) ++pos;
    return pos;
}

// The same search to the left; -1 means that there is no place for input.
int MaskEdit::prevEditable(int pos) const {
    while (pos >= 0 && isLiteral(pos)) --pos;
    return pos;
}

// Tests a character against the template at pos, which must lie inside it. The character is passed
// by reference because upper-case places change it, so the caller must store the changed one.
bool MaskEdit::acceptAt(int pos, char32_t& c) const {
    char32_t t = tmpl_[pos];
    switch (t) {
    case U'9': if (!isDigit(c)) return false; break;
    case U'#': if (!isDigit(c) && c != U' ' && c != U'+' && c != U'-') return false; break;
    case U'A': if (!isLetter(c)) return false; break;
    case U'N': if (!isLetter(c) && !isDigit(c)) return false; break;
    case U'L':
    case U'Y':
        c = upper(c);
        if (std::u32string_view(U"YJNTF").find(c) == std::u32string_view::npos) return false;
        break;
    case U'!': c = upper(c); break;
    default: break;
    }
    if (upperAll_) c = upper(c);
    return true;
}

// Deletes the places from `from` up to but not including `to` and closes the gap across the
// literals. Taking the first digit from "12:34" keeps 2, 3 and 4 and gives "23:4 ".
void MaskEdit::deleteRange(int from, int to) {
    std::u32string kept;
    std::vector<int> slots;
    for (int i = 0; i < width_; ++i) {
        if (isLiteral(i)) continue;
        slots.push_back(i);
        if (i < from || i >= to) kept += buf_[i];
    }
    for (size_t k = 0; k < slots.size(); ++k) buf_[slots[k]] = k < kept.size() ? kept[k] : U' ';
}

void MaskEdit::deleteAt(int pos) { deleteRange(pos, pos + 1); }

// Inserts in front of the character at pos and moves the rest on across the literals; the last one
// falls out. A 9 at place 1 of "12:34" gives "19:23". pos must be a place for input, because only
// those set the rank.
void MaskEdit::insertAt(int pos, char32_t c) {
    std::u32string chars;
    std::vector<int> slots;
    size_t rank = 0;
    for (int i = 0; i < width_; ++i) {
        if (isLiteral(i)) continue;
        if (i == pos) rank = chars.size();
        slots.push_back(i);
        chars += buf_[i];
    }
    chars.insert(chars.begin() + static_cast<long>(rank), c);
    for (size_t k = 0; k < slots.size(); ++k) buf_[slots[k]] = chars[k];
}

// The text to show, without unused places; value() returns the buffer with them.
std::string MaskEdit::text() const {
    if (kind_ == MaskKind::Number) return toUtf8(buf_);
    if (kind_ == MaskKind::Date) {
        if (buf_ == kEmptyDate) return "";
        std::u32string t = rtrim(buf_);  // "15.  ." shows as "15."
        while (t.size() >= 2 && t.back() == U'.' && (t[t.size() - 2] == U' ' || t[t.size() - 2] == U'.'))
            t = rtrim(t.substr(0, t.size() - 1));
        return toUtf8(t);
    }
    // Trailing template literals are shown only once the field is filled up to them.
    int n = static_cast<int>(buf_.size());
    // If the last place for input is filled, the whole buffer is shown. Otherwise blanks and
    // literals are taken off the end, so "12:  " shows as "12".
    int lastEditable = prevEditable(n - 1);
    if (lastEditable >= 0 && buf_[lastEditable] != U' ') return toUtf8(rtrim(buf_));
    while (n > 0 && (buf_[n - 1] == U' ' || isLiteral(n - 1))) --n;
    return toUtf8(buf_.substr(0, n));
}

// Also ends any selection. The limit for a number is its present length, because its buffer can be
// shorter than the width.
void MaskEdit::setCaret(int pos) {
    int n = kind_ == MaskKind::Number ? static_cast<int>(buf_.size()) : width_;
    caret_ = selFrom_ = selTo_ = std::clamp(pos, 0, n);
}

// Accepts the two ends in either order. The caret goes to the second one given, even when that is
// the left end.
void MaskEdit::setSelection(int from, int to) {
    int n = kind_ == MaskKind::Number ? static_cast<int>(buf_.size()) : width_;
    from = std::clamp(from, 0, n);
    to = std::clamp(to, 0, n);
    selFrom_ = std::min(from, to);
    selTo_ = std::max(from, to);
    caret_ = to;
}

// A refused character does not stop the rest, so the result can report both changed and refused.
// The last error text wins.
MaskOutcome MaskEdit::typeText(std::string_view utf8) {
    MaskOutcome all;
    for (char32_t c : toU32(utf8)) {
        MaskOutcome o = typeChar(c);
        all.changed |= o.changed;
        all.refused |= o.refused;
        if (!o.errorText.empty()) all.errorText = o.errorText;
    }
    return all;
}

MaskOutcome MaskEdit::typeChar(char32_t c) {
    MaskOutcome o;
    if (readOnly_) {
        o.refused = true;
        return o;
    }
    switch (kind_) {
    case MaskKind::Date: return typeDate(c);
    case MaskKind::Number: return typeNumber(c);
    default: return typeText1(c);
    }
}

// Types into every kind except date and number. The result starts as refused, so each early return
// reports a refusal, and accepted input clears it at the end.
MaskOutcome MaskEdit::typeText1(char32_t c) {
    MaskOutcome o;
    o.refused = true;
    State before = save();
    if (kind_ == MaskKind::Logical) {
        c = upper(c);
        if (std::u32string_view(U"YJNTF").find(c) == std::u32string_view::npos) return o;
        // The typed letter is a capital by now, so the allowed set is searched for its small form
        // too.
        if (!allowed_.empty() && allowed_.find(c) == std::u32string::npos &&
            allowed_.find(c + 32) == std::u32string::npos)
            return o;
        pushUndo();
        buf_[0] = c;
        setCaret(1);
        o.refused = false;
        o.changed = buf_ != before.buf;
        return o;
    }
    if (!allowed_.empty() && allowed_.find(c) == std::u32string::npos) return o;
    if (!hasSelection() && caret_ >= width_) return o;
    pushUndo();
    if (hasSelection()) {
        // A full selection is replaced by an empty template, a partial one is closed up.
        if (selFrom_ == 0 && selTo_ >= width_) buf_ = emptyBuffer();
        else deleteRange(selFrom_, selTo_);
        caret_ = selFrom_;
    }
    int pos = nextEditable(caret_);
    // The selection may already be deleted here. Restoring brings it back, so a character that
    // does not fit costs the user nothing.
    if (pos >= width_ || !acceptAt(pos, c)) {
        restore(before);
        return o;
    }
    insertAt(pos, c);
    setCaret(nextEditable(pos + 1));
    // Has to follow the insertion, because it judges the hour and minute digits as they now stand.
    if (picture_ == "99:99") fixTime();
    o.refused = false;
    o.changed = buf_ != before.buf;
    return o;
}

void MaskEdit::fixTime() {
    // Buffer "hh:mm": keep the time a valid clock time while typing.
    if (buf_.size() < 5) return;
    // No hour begins with 3 to 9, so such a first digit becomes 2.
    if (isDigit(buf_[0]) && buf_[0] > U'2') buf_[0] = U'2';
    int h = num(buf_.substr(0, 2));
    int m = (isDigit(buf_[3]) && isDigit(buf_[4])) ? num(buf_.substr(3, 2)) : -1;
    // Minutes above 59 round up to the next full hour, at most 24: "12:75" becomes "13:00".
    if (m > 59 && h >= 0) {
        h = std::min(h + 1, 24);
        buf_.replace(0, 2, two(h));
        buf_.replace(3, 2, U"00");
    }
    // An hour above 24 becomes 24, and 24 allows no minutes: "24:30" becomes "24:00".
    if (isDigit(buf_[0]) && isDigit(buf_[1])) {
        h = num(buf_.substr(0, 2));
        if (h > 24) buf_.replace(0, 2, U"24");
        if (num(buf_.substr(0, 2)) == 24) buf_.replace(3, 2, U"00");
    }
}

// Types into a date by overwriting, not inserting, so day, month and year keep their places. A
// blank clears the field, a point moves on to the next part, and a digit goes through correctDate,
// except for a month completed by a single digit.
MaskOutcome MaskEdit::typeDate(char32_t c) {
    MaskOutcome o;
    o.refused = true;
    if (allowed_.find(c) == std::u32string::npos) return o;
    State before = save();
    // Taken before the change: correctDate needs to know whether the date was complete before this
    // character.
    std::u32string previous = rtrim(buf_);
    if (c == U' ') {
        // A blank works at the start or over a selection that begins there; elsewhere it is
        // refused.
        if (caret_ != 0 && !(hasSelection() && selFrom_ == 0)) return o;
        pushUndo();
        buf_ = kEmptyDate;
        setCaret(0);
        o.refused = false;
        o.changed = buf_ != before.buf;
        return o;
    }
    if (!hasSelection() && caret_ >= width_) return o;
    pushUndo();
    if (hasSelection()) {
        if (selFrom_ == 0 && selTo_ >= width_) buf_ = kEmptyDate;
        else
            for (int i = selFrom_; i < selTo_; ++i)
                if (!isLiteral(i)) buf_[i] = U' ';
        caret_ = selFrom_;
    }
    if (c == U'.') {
        // A point ends the day or month being typed. Right behind a point (where the caret
        // lands after a part's last digit) it is the point already shown: nothing moves.
        // One digit typed before it is the whole part ("1." is the 1st).
        auto onePart = [this](int first) {
            if (!isDigit(buf_[first])) return;
            // After a 1 is typed into an empty field, correctDate has already made the day "10". A
            // point now turns it into "01", overwriting the filled-in 0. A lone 0 also becomes
            // "01". The second place must be written first, as it is copied from the first.
            buf_[first + 1] = buf_[first] == U'0' ? U'1' : buf_[first];
            buf_[first] = U'0';
        };
        if (caret_ == 3 || caret_ == 6) {
            // the point is already there
        } else if (caret_ <= 2) {
            if (caret_ == 1) onePart(0);
            setCaret(3);
        } else if (caret_ <= 5) {
            if (caret_ == 4) onePart(3);
            setCaret(6);
        } else {
            restore(before);
            return o;
        }
    } else {
        int pos = nextEditable(caret_);
        if (pos >= width_) {
            restore(before);
            return o;
        }
        if ((pos == 0 && c > U'3') || (pos == 3 && c > U'1')) {
            // No day begins with 4-9 and no month with 2-9: the digit is the whole part. A
            // whole month is not "corrected" into another one; the check judges it.
            buf_[pos] = U'0';
            buf_[pos + 1] = c;
            // Three places on is the start of the next part, behind the point: a 4 as the day
            // gives "04" and puts the caret at 3.
            setCaret(pos + 3);
            if (pos == 0) correctDate(previous);
        } else {
            buf_[pos] = c;
            // The caret moves before the correction, because correctDate reads it to learn which
            // year digit was typed.
            setCaret(nextEditable(pos + 1));
            correctDate(previous);
        }
        // The year's last digit completes the date: now it is judged (the text stays).
        if (pos == width_ - 1) o.errorText = checkDate();
    }
    o.refused = false;
    o.changed = buf_ != before.buf;
    return o;
}

// The date correction rules applied to every text written into a date field.
void MaskEdit::correctDate(const std::u32string& previous) {
    std::u32string t = rtrim(buf_);
    auto hasBlank = [](const std::u32string& s) { return s.find(U' ') != std::u32string::npos; };
    std::u32string noPoints;
    for (char32_t ch : t)
        if (ch != U'.') noPoints += ch;
    // Writes a corrected text back by position and leaves the points in place whatever the text
    // holds there.
    auto store = [this](const std::u32string& s) {
        buf_ = kEmptyDate;
        for (size_t i = 0; i < s.size() && i < buf_.size(); ++i)
            if (!isLiteral(static_cast<int>(i))) buf_[i] = s[i];
    };
    if (trim(noPoints).empty()) { buf_ = kEmptyDate; return; }                    // 1
    if (t.size() < 2) return;                                                      // 2
    if (t.size() < 4 && !hasBlank(t)) { store(t.substr(0, 2) + U"."); return; }    // 3
    if (t.size() < 5 && t.back() != U'.' && !hasBlank(t)) { store(t.substr(0, 4)); return; }  // 4
    if (t.size() < 6 && t.back() != U'.') { store(t + U"."); return; }             // 5
    // Filled up to ten characters, the text can be cut at fixed places even when the end is
    // missing.
    t.resize(10, U' ');
    std::u32string day = t.substr(0, 2), month = t.substr(3, 2), year = t.substr(6, 4);
    auto oneDigit = [](const std::u32string& s) { return digitCount(s) == 1; };
    auto put = [&] {
        std::u32string r = day + U"." + month + U"." + year;
        store(r);
    };
    // Typing is helped, never changed: a day or month of one digit reads as that digit
    // followed by 0 until the second digit comes, and an empty month and year take today's.
    // What the user typed stays as typed; an impossible date is the check's to report.
    if (oneDigit(day) || oneDigit(month) || (trim(month).empty() && trim(year).empty())) {  // 7
        if (oneDigit(day)) {
            char32_t x = isDigit(day[0]) ? day[0] : day[1];
            // A first 1 makes the day "10" while the caret stays behind the 1, so a following 5
            // overwrites the 0 and gives "15". A 0 becomes "01", since "00" is no day.
            day = x == U'0' ? U"01" : std::u32string{x, U'0'};
        }
        if (oneDigit(month)) {
            char32_t x = isDigit(month[0]) ? month[0] : month[1];
            month = x == U'0' ? U"01" : std::u32string{x, U'0'};
        }
        // Both parts must be empty. With a month typed, the year stays blank until the user enters
        // it.
        if (trim(month).empty() && trim(year).empty()) {
            Date today = Date::today();
            month = two(today.month());
            year = four(today.year());
        }
        put();
        return;
    }
    // Typing a first or second year digit over a complete date clears the last two, so that old
    // digits do not mix with the new year: 1 typed over 2024 leaves "10" and two blanks. The next
    // digit finds the earlier date incomplete and is kept as typed.
    if ((caret_ == 7 || caret_ == 8) && complete(previous) && !readOnly_) {         // 8
        year = year.substr(0, 2) + U"  ";
        put();
    }
}

// Judges the date without changing it and returns "" when there is nothing to report, which
// includes an empty field. The checks go from single parts to the calendar, and the first that
// fails gives the reason.
std::string MaskEdit::dateError() const {
    if (kind_ != MaskKind::Date || buf_ == kEmptyDate) return "";
    const std::u32string day = buf_.substr(0, 2), month = buf_.substr(3, 2), yearText = rtrim(buf_.substr(6, 4));
    const int d = num(day), m = num(month);
    const std::string shown = toUtf8(rtrim(buf_));
    std::string reason;
    const bool dayFull = digitCount(day) == 2, monthFull = digitCount(month) == 2;
    const int yearDigits = digitCount(yearText);
    // Two or four digits make a year. Comparing with the length rules out blanks among them.
    const bool yearFull = (yearDigits == 2 || yearDigits == 4) && yearDigits == static_cast<int>(yearText.size());
    // A part is tested for its range only when both digits are there; a half-typed one is reported
    // as incomplete further down.
    if (monthFull && (m < 1 || m > 12)) {
        reason = "einen Monat " + toUtf8(month) + " gibt es nicht";
    } else if (dayFull && (d < 1 || d > 31)) {
        reason = "einen Tag " + toUtf8(day) + " gibt es nicht";
    } else if (!dayFull || !monthFull || !yearFull) {
        reason = "das Datum ist unvollständig";
    } else {
        // The first of January exists in every year, so an empty result points at the year itself.
        // The year read back is used for the leap year test, as the field may hold just two
        // digits.
        const Date any = CTOD("01.01." + toUtf8(yearText));
        const int y = any.empty() ? 0 : any.year();
        static const char* const names[] = {"Januar", "Februar", "März",     "April",   "Mai",      "Juni",
                                            "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
        // The two February cases must come before the general test on the month's length. With
        // them gone and days above 31 refused earlier, a day that is too high can only be a 31 in
        // a month of 30 days, as the message says.
        if (y == 0) reason = "das Jahr " + toUtf8(yearText) + " gibt es nicht";
        else if (m == 2 && d == 29 && !isLeapYear(y)) reason = std::to_string(y) + " ist kein Schaltjahr";
        else if (m == 2 && d > 29) reason = "der Februar hat höchstens 29 Tage";
        else if (d > daysInMonth(y, m)) reason = std::string("der ") + names[m - 1] + " hat nur 30 Tage";
        else if (CTOD(shown).empty()) reason = "das Datum gibt es nicht";
    }
    if (reason.empty()) return "";
    return "Fehler: " + shown + " \u2013 " + reason + "\n\nGeben Sie ein\ngültiges Datum ein!";
}

std::string MaskEdit::checkDate() { return dateError(); }

// ---- numbers --------------------------------------------------------------------------------

int MaskEdit::numberIntSlots() const {
    // Counts the 9s in front of the point: 4 for "9,999.99". The template keeps the point as its
    // decimal mark even when the field shows a comma.
    size_t dot = tmpl_.find(U'.');
    int n = 0;
    for (size_t i = 0; i < tmpl_.size() && (dot == std::u32string::npos || i < dot); ++i)
        if (tmpl_[i] == U'9') ++n;
    return n;
}

int MaskEdit::numberDecimals() const {
    size_t dot = tmpl_.find(U'.');
    if (dot == std::u32string::npos) return 0;
    return static_cast<int>(std::count(tmpl_.begin() + static_cast<long>(dot), tmpl_.end(), U'9'));
}

// Re-formats an edited number text; the caret goes behind the digitsBeforeCaret-th digit.
// Returns false (and leaves the field alone) when the result does not fit.
bool MaskEdit::setNumberRaw(const std::u32string& raw, int digitsBeforeCaret) {
    // Takes the text apart into sign, integer digits and decimals, then has formatNumber build it
    // anew with fresh separators. The caret is passed as a count of digits because separators
    // move: a 4 typed behind "123" gives "1,234", and the fourth digit puts the caret at 5.
    bool neg = raw.find(U'-') != std::u32string::npos;
    std::u32string ip, dp;
    bool inDec = false;
    for (char32_t c : raw) {
        if (c == static_cast<char32_t>(decimal_)) inDec = true;
        else if (isDigit(c)) (inDec ? dp : ip) += c;
    }
    int decimals = numberDecimals();
    // Surplus decimals are cut off, not rounded, so a digit inserted among the decimals pushes out
    // the last one.
    if (static_cast<int>(dp.size()) > decimals) dp.resize(decimals);
    int stripped = 0;
    while (ip.size() > 1 && ip[0] == U'0') {
        ip.erase(0, 1);
        ++stripped;
    }
    if (ip.empty()) ip = U"0";
    // Too many digits are refused here, before the buffer is touched. A minus takes one of the
    // places.
    if (static_cast<int>(ip.size()) + (neg ? 1 : 0) > numberIntSlots()) return false;
    std::string s = (neg ? "-" : "") + toUtf8(ip) + (dp.empty() ? "" : "." + toUtf8(dp));
    double v = std::strtod(s.c_str(), nullptr);
    std::string t = toUtf8(tmpl_);
    std::string f = formatNumber(v, t, thousands_, decimal_);
    if (f.find('*') != std::string::npos || static_cast<int>(f.size()) > width_) return false;
    if (neg && v == 0) f = "-" + f;  // a sign typed before any digit stays visible
    buf_ = toU32(f);
    // Leading zeros that were removed no longer count as digits in front of the caret.
    int k = std::max(0, digitsBeforeCaret - stripped);
    int pos = 0, seen = 0;
    // With no digit in front of it, the caret stands at the start, but behind a minus.
    if (k == 0) pos = (!buf_.empty() && buf_[0] == U'-') ? 1 : 0;
    else
        for (int i = 0; i < static_cast<int>(buf_.size()); ++i)
            if (isDigit(buf_[i]) && ++seen == k) {
                pos = i + 1;
                break;
            }
    setCaret(pos);
    return true;
}

// Works out the new raw text and the number of digits before the caret, then leaves formatting and
// fitting to setNumberRaw. If that fails, the old state comes back.
MaskOutcome MaskEdit::typeNumber(char32_t c) {
    MaskOutcome o;
    o.refused = true;
    State before = save();
    std::u32string raw = buf_;
    int caret = caret_;
    char32_t dec = static_cast<char32_t>(decimal_);
    size_t dpos = raw.find(dec);
    // Refers to raw itself, so calls after an edit count the digits of the edited text.
    auto digitsBefore = [&](int p) { return digitCount(raw.substr(0, p)); };
    if (c == U',' || c == U'.') {
        if (dpos == std::u32string::npos) return o;
        // Either separator key jumps behind the decimal mark, or back in front of it when the
        // caret is already right behind it. The number does not change, so no undo copy is made.
        setCaret(caret_ == static_cast<int>(dpos) + 1 ? static_cast<int>(dpos)
                                                      : static_cast<int>(dpos) + 1);
        o.refused = false;
        return o;
    }
    if (c == U'-' || c == U'+') {
        bool neg = !raw.empty() && raw[0] == U'-';
        // The number already has this sign; the key is accepted without a change.
        if ((c == U'-') == neg) { o.refused = false; return o; }
        pushUndo();
        std::u32string r = neg ? raw.substr(1) : U"-" + raw;
        int keep = digitsBefore(caret);
        if (!setNumberRaw(r, keep)) {
            restore(before);
            return o;
        }
        if (c == U'-') setCaret(1);
        o.refused = false;
        o.changed = buf_ != before.buf;
        return o;
    }
    if (!isDigit(c)) return o;
    pushUndo();
    if (hasSelection()) {
        // Removes the selection from the working copy alone; the buffer keeps it until the new
        // number is known to fit. The decimal mark may have moved or gone, so it is looked up
        // again.
        raw.erase(selFrom_, selTo_ - selFrom_);
        caret = selFrom_;
        dpos = raw.find(dec);
    }
    int n = static_cast<int>(raw.size());
    int intEnd = dpos == std::u32string::npos ? n : static_cast<int>(dpos);
    bool neg = !raw.empty() && raw[0] == U'-';
    std::u32string intPart = raw.substr(neg ? 1 : 0, intEnd - (neg ? 1 : 0));
    int k;
    if (caret >= n && numberDecimals() > 0 && dpos != std::u32string::npos && n > 0) {
        // With the decimals full there is no room behind them: a 7 at the end of "1.25" gives
        // "1.27".
        raw[n - 1] = c;  // at the end: replaces the last decimal
        k = digitsBefore(n);
    } else if (c == U'0' && caret == 0) {
        // A 0 typed at the very start replaces the whole integer part: "12.50" becomes "0.50".
        raw = (neg ? U"-" : U"") + std::u32string(U"0") + raw.substr(intEnd);
        k = 1;
    } else if (intPart == U"0" && caret <= intEnd && caret >= (neg ? 1 : 0)) {
        // A lone 0 in front of the decimals is a placeholder, so the digit replaces it: 5 in
        // "0.00" gives "5.00".
        raw = (neg ? U"-" : U"") + std::u32string(1, c) + raw.substr(intEnd);
        k = 1;
    } else if (raw == U"0") {
        raw = std::u32string(1, c);
        k = 1;
    } else if (caret == 0 && neg) {
        // The caret stands before the minus; the digit goes behind it, since the sign must stay
        // first.
        raw.insert(1, 1, c);
        k = 1;
    } else {
        raw.insert(static_cast<size_t>(caret), 1, c);
        k = digitsBefore(caret + 1);
    }
    if (!setNumberRaw(raw, k)) {
        restore(before);
        return o;
    }
    o.refused = false;
    o.changed = buf_ != before.buf;
    return o;
}

// Moves the caret and deletes in a number. Cursor keys step over a thousands separator together
// with its neighbour, and deleting rebuilds the number through setNumberRaw.
MaskOutcome MaskEdit::keyNumber(MaskKey k) {
    MaskOutcome o;
    int n = static_cast<int>(buf_.size());
    char32_t ts = static_cast<char32_t>(thousands_), dec = static_cast<char32_t>(decimal_);
    switch (k) {
    case MaskKey::Left:
        if (caret_ > 0) setCaret(caret_ - 1 > 0 && buf_[caret_ - 1] == ts ? caret_ - 2 : caret_ - 1);
        return o;
    case MaskKey::Right:
        if (caret_ < n) setCaret(buf_[caret_] == ts && caret_ + 2 <= n ? caret_ + 2 : caret_ + 1);
        return o;
    case MaskKey::Home: setCaret(0); return o;
    case MaskKey::End: setCaret(n); return o;
    case MaskKey::Enter: return o;  // swallowed
    case MaskKey::Escape: o.cancel = true; return o;
    case MaskKey::Insert: return o;
    default: break;
    }
    if (readOnly_) { o.refused = true; return o; }
    State before = save();
    std::u32string raw = buf_;
    int from, to;
    if (hasSelection()) {
        from = selFrom_;
        to = selTo_;
    } else if (k == MaskKey::Delete) {
        if (caret_ >= n) { o.refused = true; return o; }
        from = caret_;
        to = caret_ + 1;
        // At a thousands separator the digit behind it goes too: Delete at 1 in "1,234" leaves
        // "134". Taking the separator alone would do nothing, as formatting puts it back. The
        // decimal mark itself stays and the first decimal is deleted.
        if (raw[from] == ts || raw[from] == dec) to = std::min(n, from + 2), from = from + (raw[from] == dec ? 1 : 0);
    } else {
        if (caret_ <= 0) { o.refused = true; return o; }
        from = caret_ - 1;
        to = caret_;
        // Backspace does the same to the left: behind the comma of "1,234" it removes the 1 and
        // leaves "234". At the decimal mark it takes the digit in front and keeps the mark.
        if (raw[from] == ts) from = std::max(0, from - 1);
        else if (raw[from] == dec) from = std::max(0, from - 1), to = from + 1;
    }
    if (from >= to) { o.refused = true; return o; }
    pushUndo();
    int keep = digitCount(raw.substr(0, from));
    raw.erase(from, to - from);
    if (!setNumberRaw(raw, keep)) {
        restore(before);
        o.refused = true;
        return o;
    }
    o.changed = buf_ != before.buf;
    return o;
}

// Handles the keys that type nothing, for every kind but numbers, which go to keyNumber. Moving
// the caret and leaving the field also work when it is read-only; deleting does not.
MaskOutcome MaskEdit::key(MaskKey k) {
    if (kind_ == MaskKind::Number) return keyNumber(k);
    MaskOutcome o;
    State before = save();
    int end = static_cast<int>(rtrim(buf_).size());
    switch (k) {
    case MaskKey::Home: setCaret(0); return o;
    case MaskKey::End: setCaret(std::min(end, width_)); return o;
    case MaskKey::Left: setCaret(caret_ - 1); return o;
    // Stops at the end of the filled text, but does not pull back a caret that already stands
    // beyond it.
    case MaskKey::Right: setCaret(std::min(caret_ + 1, std::max(end, caret_))); return o;
    case MaskKey::Insert: return o;  // no overwrite toggle
    case MaskKey::Escape: o.cancel = true; return o;
    case MaskKey::Enter: o.enter = !readOnly_; return o;
    default: break;
    }
    if (readOnly_) { o.refused = true; return o; }
    // Reaching the end of the filled text is enough to count as a full selection; the blanks
    // behind it need not be selected.
    bool whole = hasSelection() && selFrom_ == 0 && selTo_ >= std::max(1, end);
    if (kind_ == MaskKind::Date) {
        if (whole) {
            pushUndo();
            buf_ = kEmptyDate;
            setCaret(0);
        } else if (k == MaskKey::Backspace && hasSelection()) {
            pushUndo();
            for (int i = selFrom_; i < selTo_; ++i)
                if (!isLiteral(i)) buf_[i] = U' ';
            setCaret(selFrom_);
        } else if (k == MaskKey::Backspace) {
            // Deletes the digit before the caret (over the point); the places stay.
            int p = prevEditable(caret_ - 1);
            if (p < 0) o.refused = true;
            else {
                pushUndo();
                buf_[p] = U' ';
                setCaret(p);
            }
        } else {
            // A date accepts Delete only when all of it is selected.
            o.refused = true;
        }
        o.changed = buf_ != before.buf;
        return o;
    }
    pushUndo();
    if (hasSelection()) {
        if (whole) buf_ = emptyBuffer();
        else deleteRange(selFrom_, selTo_);
        setCaret(selFrom_);
    } else if (k == MaskKey::Delete) {
        // Both keys pass over literals. Delete leaves the caret where it is, while Backspace moves
        // it: behind the colon of "12:34" it removes the 2, giving "13:4 " with the caret at 1.
        int p = nextEditable(caret_);
        if (p < width_) deleteAt(p);
    } else {
        int p = prevEditable(caret_ - 1);
        if (p >= 0) {
            deleteAt(p);
            setCaret(p);
        }
    }
    o.changed = buf_ != before.buf;
    // Nothing was deleted, so the copy just saved equals the present content and is no use for
    // undo.
    if (!o.changed) hasUndo_ = false, o.refused = true;
    return o;
}

// Builds the whole new text and writes it through setText, so the pasted part is formatted
// together with what surrounds it.
MaskOutcome MaskEdit::paste(std::string_view utf8) {
    MaskOutcome o;
    if (readOnly_) { o.refused = true; return o; }
    State before = save();
    pushUndo();
    std::u32string cur = kind_ == MaskKind::Number ? buf_ : toU32(text());
    // The shown text can be shorter than the buffer, so the positions are limited to its length:
    // with "12" shown, a caret at 4 inserts at 2.
    int from = std::min(selFrom_, static_cast<int>(cur.size()));
    int to = std::min(selTo_, static_cast<int>(cur.size()));
    if (!hasSelection()) from = to = std::min(caret_, static_cast<int>(cur.size()));
    std::u32string ins = toU32(utf8);
    std::u32string combined = cur.substr(0, from) + ins + cur.substr(to);
    setText(toUtf8(combined));
    if (kind_ == MaskKind::Number) setCaret(from);
    else setCaret(std::min(from + static_cast<int>(ins.size()), width_));
    o.changed = buf_ != before.buf;
    if (kind_ == MaskKind::Date && complete(buf_)) o.errorText = checkDate();
    return o;
}

// Deletes the selection as the Delete key does, so part of a date cannot be cut. The clipboard is
// not touched here.
MaskOutcome MaskEdit::cut() {
    if (!hasSelection()) return {};
    return key(MaskKey::Delete);
}

MaskOutcome MaskEdit::undo() {
    MaskOutcome o;
    if (!hasUndo_) return o;
    State cur = save();
    restore(undo_);
    // The replaced state becomes the new copy, so a second undo brings the change back.
    undo_ = cur;
    o.changed = buf_ != cur.buf;
    return o;
}

// Writes a whole text by the rules of the kind and returns true when the text then shown differs
// from the one given. It saves no undo copy; paste does that before calling.
bool MaskEdit::setText(std::string_view utf8) {
    std::u32string given = toU32(utf8);
    switch (kind_) {
    case MaskKind::Number: {
        std::u32string t = trim(given);
        // A decimal too many loses its last character before conversion, so that it is cut and not
        // rounded: with two decimals 1.239 becomes 1.23.
        size_t dp = t.find(static_cast<char32_t>(decimal_));
        if (dp != std::u32string::npos &&
            static_cast<int>(t.size() - dp - 1) > numberDecimals() && !t.empty())
            t.pop_back();
        std::string f = formatNumber(VAL2(toUtf8(t), thousands_, decimal_), toUtf8(tmpl_),
                                     thousands_, decimal_);
        std::u32string r = toU32(f);
        if (static_cast<int>(r.size()) > width_) r.resize(width_);
        buf_ = r;
        setCaret(std::min(caret_, static_cast<int>(buf_.size())));
        break;
    }
    case MaskKind::Date: {
        std::u32string previous = rtrim(buf_);
        std::u32string s = given;
        if (s.find(U'.') == std::u32string::npos) {  // bare digits: into the day/month/year slots
            std::u32string b = kEmptyDate;
            int slot = 0;
            for (char32_t c : s) {
                // Skips the points, so "0102" fills places 0, 1, 3 and 4 and becomes "01.02.".
                // Characters beyond the tenth place are ignored.
                slot = nextEditable(slot);
                if (slot >= 10) break;
                b[slot++] = c;
            }
            s = b;
        }
        buf_ = formatWithPicture(s);
        correctDate(previous);
        break;
    }
    default:
        buf_ = formatWithPicture(given);
        break;
    }
    return text() != toUtf8(rtrim(given));
}

// A date is entered from its first place. The other kinds keep the start of the selection, which
// is the caret when nothing is selected.
void MaskEdit::focusIn() {
    if (kind_ == MaskKind::Date) setCaret(0);
    else setCaret(selFrom_);
}

// Judges a date when the field is left; other kinds and read-only fields pass without a check.
MaskOutcome MaskEdit::focusOut() {
    MaskOutcome o;
    if (kind_ != MaskKind::Date || readOnly_) return o;
    std::u32string before = buf_;
    if (buf_ != kEmptyDate) {
        // An impossible date stays as typed, for correction; a valid one is written in full.
        o.errorText = dateError();
        if (o.errorText.empty()) buf_ = toU32(DTOC(CTOD(text())));
    }
    o.changed = buf_ != before;
    return o;
}

// A click into an incomplete date goes to the start, so that typing begins with the day. In a
// complete one the clicked place counts.
void MaskEdit::clicked(int pos) {
    if (kind_ == MaskKind::Date && !readOnly_ && !complete(buf_)) setCaret(0);
    else setCaret(pos);
}

// The buffer as it is, with blanks and literals; an empty date gives its two points and the
// blanks.
std::string MaskEdit::value() const {
    if (kind_ == MaskKind::Number) return toUtf8(buf_);
    return toUtf8(buf_);
}

Date MaskEdit::date() const {
    if (kind_ != MaskKind::Date || buf_ == kEmptyDate) return Date{};
    return CTOD(text());
}

// Reads the shown text back with the field's own separators, so the result has no more decimals
// than the field shows.
double MaskEdit::number() const { return VAL2(toUtf8(buf_), thousands_, decimal_); }

// Writes a number with the field's decimals and decimal mark but without grouping or a test of its
// width: 1234.5 with two decimals and a comma gives "1234,50".
std::string MaskEdit::str2(double v) const {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", numberDecimals(), v);
    std::string s = b;
    for (char& c : s)
        if (c == '.') c = decimal_;
    return s;
}

}  // namespace vd::ui
