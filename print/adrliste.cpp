/*
 * Lays out an address list as text, lines and pictures on sheets that hold one or more logical
 * pages, and hands each finished sheet to a PageSink. add() gathers an address and its contact
 * persons in block_ until the next address line; flush() then turns each entry into a piece of
 * rows, counts the lines and decides about page breaks before it places anything. The placing
 * methods share the cursor pos_ and line_: newLogicalPage() sets it, placeRow() and placeAt() move
 * it on. Widths come from the TextMeasurer, so wrapping depends on the font in use. finish() has
 * to be the last call, because the last block and the last sheet are still held back until then.
 */
#include "print/adrliste.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <type_traits>
#include <variant>

#include "base/settings.h"
#include "print/address_block.h"

namespace vd::print {

namespace {

// The twelve formats. Start-column defaults are millimetres, like the values users store.
const ListFormat kFormats[kFormatCount] = {
    {0, 7.0, 13.0, 10, 7, 16, 2, 2, 53, {"A4P1", nullptr, nullptr}, {20, 0, 0}, 68, 30, 57, 1},
    {1, 7.0, 13.0, 9, 7, 14, 2, 2, 35, {"A5P1", "A5P2", nullptr}, {12, 160, 0}, 49, 22, 35, 2},
    {2, 7.0, 13.0, 8, 6, 14, 2, 2, 35, {"OffP1", "OffP2", nullptr}, {7, 173, 0}, 45, 22, 35, 2},
    {3, 5.1, 11.0, 7, 5, 12, 2, 2, 34, {"StaP1", "StaP2", nullptr}, {8, 124, 0}, 40, 18, 29, 2},
    {4, 4.0, 11.0, 6, 6, 11, 2, 40, 30, {"SenP1", "SenP2", nullptr}, {8, 124, 0}, 49, 21, 38, 3},
    {5, 4.0, 11.0, 6, 6, 11, 1, 38, 30, {"WTP1", "WTP2", nullptr}, {24, 112, 0}, 49, 21, 38, 3},
    {6, 3.7, 9.0, 5, 5, 9, 2, 56, 30, {"JunP1", "JunP2", nullptr}, {5, 134, 0}, 48, 21, 38, 3},
    {7, 3.7, 9.0, 5, 5, 9, 7, 48, 32, {"cgdP1", "cgdP2", nullptr}, {40, 108, 0}, 43, 18, 35, 3},
    {8, 3.7, 9.0, 5, 5, 9, 15, 47.5, 26, {"MinP1", "MinP2", nullptr}, {43, 110, 0}, 44, 18, 35, 3},
    {9, 7.0, 11.0, 8, 6, 11, 11, 11, 34, {"PerP1", "PerP2", "PerP3"}, {18, 112, 206}, 32, 18, 29, 2},
    {10, 4.0, 11.0, 6, 6, 11, 2, 40, 32, {"LoeP1", "LoeP2", nullptr}, {45, 129, 0}, 49, 21, 38, 3},
    {11, 3.7, 9.0, 5, 5, 9, 18, 56, 32, {"PocP1", "PocP2", nullptr}, {54, 134, 0}, 48, 21, 38, 3},
};

// Parallel to kFormats: both are indexed by the same df, so a new or moved format must change in
// both tables at the same position.
const char* const kFormatNames[kFormatCount] = {
    "DIN A4",        "DIN A5 (alle)",      "Office (SUCCES)",   "Standard (SUCCES)",
    "Senior (SUCCES)", "WT (tempus)",      "Junior (SUCCES)",   "DIN A7 (cgd)",
    "Mini (SUCCES)", "Personal (Filofax)", "Löhn Methode",      "Pocket (Filofax)",
};

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// Works byte by byte, so a letter of several UTF-8 bytes is not folded as one letter. The cast
// keeps bytes above 127 from reaching toupper as negative values, which it does not accept.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Only the blank separates words, and runs of blanks yield no empty words.
std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t b = i;
        while (i < s.size() && s[i] != ' ') ++i;
        if (i > b) out.emplace_back(s.substr(b, i - b));
    }
    return out;
}

}  // namespace

const char* formatName(int df) { return (df >= 0 && df < kFormatCount) ? kFormatNames[df] : ""; }

// An unknown df falls back to format 0, while formatName gives an empty text for it.
const ListFormat& listFormat(int df) { return kFormats[(df >= 0 && df < kFormatCount) ? df : 0]; }

// Converts a start position in millimetres to columns that are colPt points wide. -5 means that no
// value is stored, so a stored -5 is also replaced by the default; without an ini name the profile
// is not read at all.
double START_SPALTE(std::string_view key, double defaultMm, double colPt, const std::string& ini) {
    int v = ini.empty() ? -5 : GETPVPROFINT("Startspalten", key, -5, ini);
    double mm = v == -5 ? defaultMm : double(v);
    return mm * kMmToPt / colPt;
}

// Places without a key stay 0: a format with one key fills the first column only.
std::array<double, 3> startColumns(int df, const std::string& ini) {
    const ListFormat& f = listFormat(df);
    std::array<double, 3> s{};
    for (int i = 0; i < 3; ++i)
        if (f.keys[i]) s[i] = START_SPALTE(f.keys[i], f.defaultsMm[i], f.colPt, ini);
    return s;
}

// Gives how many logical pages share a sheet. A side must exceed 210.5 mm to count as large: 210 x
// 297 is divided, 148 x 210 always carries one page. Formats with two parts give 2, except df 9
// with 3; more parts give 4.
int pagesPerSheet(const ListFormat& f, double w, double h) {
    const bool large = w > 210.5 || h > 210.5;
    if (f.parts == 1 || !large) return 1;
    if (f.parts == 2) return f.df == 9 ? 3 : 2;
    return 4;
}

// The words after the first number are the groups, as registerGroups() reads them. The last entry
// has no number and so yields no groups, which makes REGISTER return 0 for every key. The list is
// built once, so the reference stays valid.
const std::vector<std::string>& registerLists() {
    static const std::vector<std::string> lists = {
        "Broelemann 12-teilig  AB CD EF GH IJK LM NO PQ RS StT UV WXYZ ",
        "cgd-Planer 8-teilig  ABC DEF GHI JKL MNO PQR STU VWXYZ ",
        "cgd-Planer 12-teilig  AB CD EF GH IJ KL MN OP QR ST UV WXYZ ",
        "COLLEGE-TIMING 13-teilig AB CD EF GH IJ KL MN OP QR ST UV WX YZ ",
        "HelfRecht 13-teilig  AB CD EF GH IJ KL MN OP QR ST UV WX YZ",
        "Primo-Dater 21-teilig  A B C D E F G H I JK L M N O PQ R S T UV WX YZ",
        "SUCCES 12-teilig  AB CD EF GH IJ KL MN OPQ RS TU VW  XYZ",
        "SUCCES 24-teilig   A B CD E F G H IJ K L M N O PQ R S Sch St T U V W XY Z",
        "tempus.   12-teilig  AB CD EF GH IJK LM NO PQR S TU VW XYZ",
        "tempus.   13-teilig  AB CD EF GH IJ KL MN OP QR S TU VW XYZ",
        "tempus.   21-teilig  A B CD E F G H IJ K L M N O P QR S Sch T UV W XYZ",
        "tempus.   24-teilig  A B C D E F G H I J K L M N O P Q R S Sch T U VW XYZ",
        "Time/system 12-teilig  AB CD EF GH IJK LM NO PQR SSCH TU VW  X YZ",
        "Time/system 16-teilig  AB CD EF GH I JK LM NO P QR S SCH TU VW X YZ",
        "Time/system 27-teilig  A B C D E F G H I J K L M N O P Q R S SCH T U V W X Y Z",
        "zeit&plan management 12-teilig  AB CD EF GH IJK LM NO PQR S TU VW XYZ",
        "Kein Register (Seiten immer füllen)",
    };
    return lists;
}

// Finds the word that starts with a number above 0 and returns all words after it. For "zeit&plan
// management 12-teilig  AB CD ..." word 1 gives 0 and word 2 gives 12, so the groups begin with
// AB. An empty result means that there is no register.
std::vector<std::string> registerGroups(std::string_view text) {
    std::vector<std::string> w = words(text);
    // The name before the number may have one to three words, so only words 1 to 3 are tried; word
    // 0 is never taken as the number.
    for (size_t i = 1; i <= 3 && i < w.size(); ++i) {
        if (std::atoi(w[i].c_str()) > 0) return std::vector<std::string>(w.begin() + long(i) + 1, w.end());
    }
    return {};
}

// Returns the 1-based group of a sort key, 0 without groups and 99 when no group matches, as for a
// key that begins with a digit. The second loop has the last word; the result of the first stands
// only if the second finds nothing. With the groups "... RS StT UV WXYZ", key "TAN" matches
// nothing in the second loop, since StT wants the whole prefix "STT", and keeps group StT from the
// first.
int REGISTER(std::string_view key, const std::vector<std::string>& groups) {
    if (groups.empty()) return 0;
    const std::string k = upper(key);
    int result = 99;
    for (size_t i = groups.size(); i-- > 0;) {
        const std::string& g = groups[i];
        bool match;
        if (g.size() == 1)
            match = !k.empty() && k.compare(0, 1, upper(g)) == 0;
        else
            match = !k.empty() && upper(g.substr(0, 4)).find(k[0]) != std::string::npos;
        if (match) {
            result = int(i) + 1;
            break;
        }
    }
    // Runs forwards, so the first matching group wins. A group with a small second letter must
    // match as a whole prefix, other groups by the key's first letter anywhere in them. An empty
    // key takes the first group of the other kind.
    for (size_t i = 0; i < groups.size(); ++i) {
        const std::string& g = groups[i];
        bool match;
        if (g.size() >= 2 && std::islower(static_cast<unsigned char>(g[1])))
            match = k.compare(0, g.size(), upper(g)) == 0;
        else
            match = k.empty() || upper(g).find(k[0]) != std::string::npos;
        if (match) {
            result = int(i) + 1;
            break;
        }
    }
    return result;
}

// Splits a text into the part that fits the width and the trimmed rest. Lengths count characters,
// not bytes, so no UTF-8 letter is cut. An empty text gives two empty parts.
Split fitText(TextMeasurer& m, const Font& f, std::string_view text, double width) {
    const std::string t = trim(text);
    const size_t n = u8length(t);
    if (n == 0) return {};
    if (m.widthMm(f, t) <= width) return {t, {}};
    // Binary search for the longest prefix that fits; at least five characters.
    size_t lo = 0, hi = n;
    while (lo < hi) {
        // Rounding up is needed for the loop to end: with lo 2 and hi 3, rounding down would give
        // mid 2 again and lo would never move.
        size_t mid = (lo + hi + 1) / 2;
        if (m.widthMm(f, u8prefix(t, mid)) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // The five-character minimum may exceed the width; a shorter text is limited to its own
    // length.
    size_t take = std::max<size_t>(lo, std::min<size_t>(5, n));
    std::string head = u8prefix(t, take);
    return {head, trim(std::string_view(t).substr(head.size()))};
}

// Breaks a note into lines of at most width characters, counted, not measured. Empty lines inside
// the text are kept, those at its end are dropped. The width must be at least 1, since each pass
// of the wrapping loop has to take something off the line.
std::vector<std::string> noteLines(std::string_view text, std::size_t width) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= text.size()) {
        size_t e = text.find('\n', i);
        if (e == std::string_view::npos) e = text.size();
        std::string line(text.substr(i, e - i));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Wrap at the last blank within the width; a word longer than the width is cut.
        while (u8length(line) > width) {
            std::string head = u8prefix(line, width);
            size_t cut = head.find_last_of(' ');
            // A blank at position 0 does not count as a break, as it would give an empty line.
            // With width 10, "Hello big world" has the head "Hello big ", is cut at 9 and leaves
            // "world" after the blank is skipped.
            if (cut == std::string::npos || cut == 0) cut = head.size();
            out.push_back(line.substr(0, cut));
            size_t next = cut;
            while (next < line.size() && line[next] == ' ') ++next;
            line = line.substr(next);
        }
        out.push_back(line);
        if (e == text.size()) break;
        i = e + 1;
    }
    while (!out.empty() && trim(out.back()).empty()) out.pop_back();
    return out;
}

// ---- wrapping -----------------------------------------------------------------------------

std::vector<std::string> wrapText(TextMeasurer& m, const Font& f, std::string_view text, double width) {
    std::vector<std::string> out;
    const std::string t = trim(text);
    if (t.empty()) return out;
    // The small tolerance keeps a text that exactly fills the width from wrapping through
    // rounding.
    auto fits = [&](const std::string& s) { return m.widthMm(f, s) <= width + 1e-9; };
    if (fits(t)) return {t};
    // Tokens are the words with the blanks before them, so that a line keeps the text's own
    // spacing. The address number "(# 10001)" is one token: it never breaks.
    std::vector<std::pair<std::string, std::string>> tokens;  // blanks before, word
    size_t i = 0;
    while (i < t.size()) {
        size_t b = i;
        while (i < t.size() && t[i] == ' ') ++i;
        std::string gap = t.substr(b, i - b);
        size_t w = i;
        while (i < t.size() && t[i] != ' ') ++i;
        std::string word = t.substr(w, i - w);
        // Takes the blanks and the next word into the same token, so "(#" and "10001)" stay
        // together. A number written without a blank after the # is one word anyway.
        if (word == "(#") {
            while (i < t.size() && t[i] == ' ') word += t[i++];
            while (i < t.size() && t[i] != ' ') word += t[i++];
        }
        tokens.emplace_back(gap, word);
    }
    std::string line;
    for (auto& [gap, tok] : tokens) {
        std::string word = tok;
        // The blanks before a word are used only when it joins the line; at a break they are
        // dropped, so no continued line starts indented.
        if (!line.empty() && fits(line + gap + word)) {
            line += gap + word;
            continue;
        }
        if (!line.empty()) {
            out.push_back(line);
            line.clear();
        }
        // A word wider than the line is broken between characters, at least one per line.
        while (!fits(word)) {
            // Starting at lo = 1 guarantees that one character is taken even if it is wider than
            // the line; otherwise the loop around it would not end.
            size_t n = u8length(word), lo = 1, hi = n;
            while (lo < hi) {
                size_t mid = (lo + hi + 1) / 2;
                if (fits(u8prefix(word, mid)))
                    lo = mid;
                else
                    hi = mid - 1;
            }
            const std::string head = u8prefix(word, lo);
            out.push_back(head);
            word = word.substr(head.size());
        }
        line = word;
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

// ---- ListPrinter --------------------------------------------------------------------------

ListPrinter::ListPrinter(ListOptions opt, PageSink& sink, TextMeasurer& measure)
    : f_(listFormat(opt.df)), o_(std::move(opt)), sink_(sink), m_(measure) {
    body_ = Font{o_.fontFamily, f_.bodyPt};
    small_ = Font{o_.fontFamily, f_.smallPt};
    head_ = Font{o_.fontFamily, f_.headPt};
    colMm_ = f_.colPt / kMmToPt;
    lineMm_ = f_.linePt / kMmToPt;
    perSheet_ = pagesPerSheet(f_, o_.paperWidthMm, o_.paperHeightMm);
}

// Left edge of the current logical page in columns. With three pages on a sheet each has its own
// start column; with four, positions 2 and 4 form the right half.
double ListPrinter::start() const {
    if (perSheet_ == 3) return o_.startCols[size_t(std::clamp(pos_ - 1, 0, 2))];
    return (pos_ == 2 || pos_ == 4) ? o_.startCols[1] : o_.startCols[0];
}

double ListPrinter::firstLine(int pos) const {
    return (perSheet_ == 4 && pos >= 3) ? f_.firstLower : f_.firstUpper;
}

// Hands the open sheet to the sink and closes it. If the sink returns false, stopped_ is set: no
// later sheet is passed on and add() ignores further entries. Without an open sheet it does
// nothing, so a second call is harmless.
void ListPrinter::endSheet() {
    if (!sheetOpen_) return;
    if (!stopped_ && !sink_.page(page_)) stopped_ = true;
    ++sheets_;
    page_.items.clear();
    sheetOpen_ = false;
}

void ListPrinter::rule() {
    page_.line(xCol(start() + 1), yLine(line_), xCol(start() + f_.lineEnd), yLine(line_));
}

// Moves to the next logical page, or to position 1 when not advancing or when sheets are not
// shared. With four per sheet the positions run 1, 2, 3, 4, 1; with one, 1 % 1 + 1 stays 1.
// Position 1 makes pageHead() close the sheet before it.
void ListPrinter::newLogicalPage(const std::string& key, bool advance) {
    if (advance && o_.manyPerSheet) {
        pos_ = pos_ % perSheet_ + 1;
    } else {
        pos_ = 1;
    }
    line_ = firstLine(pos_);
    // Register 0 and 99 have no group text, so the start of the sort key serves as the label.
    if (o_.groups.empty() || reg_ < 1 || reg_ > int(o_.groups.size()))
        label_ = u8prefix(key, 3);
    else
        label_ = o_.groups[size_t(reg_ - 1)];
    pageHead();
}

void ListPrinter::cutMarks() {
    const double U = f_.firstUpper, W = f_.firstLower, S1 = o_.startCols[0], S2 = o_.startCols[1],
                 R = f_.lineEnd;
    const double lu = lineMm_;
    // 2 * W - U lies as far below W as W lies below U, so the three cuts enclose the upper and the
    // lower row of pages.
    for (double l : {U - 0.2, W - 0.2, 2 * W - U - 0.1}) {
        page_.line(xCol(S1 - 14.2), yLine(l), xCol(14 + R + S2), yLine(l), 0.2, true);
        page_.picture(PictureId::ScissorsH, xCol(S1 - 14.2) - 0.5 * lu, yLine(l - 0.6), 1.7 * lu, 1.2 * lu);
    }
    for (double c : {S1 - 6.0, S1 + R + 0.5, S2 + R + 0.5}) {
        page_.line(xCol(c), yLine(U - 4), xCol(c), yLine(2 * W - U + 4), 0.2, true);
        page_.picture(PictureId::ScissorsV, xCol(c) - 0.6 * lu, yLine(2 * W - U + 4.5), 1.2 * lu, 1.7 * lu);
    }
}

// Prints the head at line_, which must already be set, and opens a sheet when none is open. It
// leaves line_ on the rule below the head.
void ListPrinter::pageHead() {
    if (pos_ == 1 && sheetOpen_) endSheet();
    if (!sheetOpen_) {
        page_ = Page{};
        // The sides are sorted first, so the landscape option alone decides the orientation,
        // whichever way round the paper size was given.
        const double a = std::min(o_.paperWidthMm, o_.paperHeightMm), b = std::max(o_.paperWidthMm, o_.paperHeightMm);
        page_.widthMm = o_.landscape ? b : a;
        page_.heightMm = o_.landscape ? a : b;
        sheetOpen_ = true;
        if (f_.df == 8 && perSheet_ == 4 && o_.manyPerSheet) cutMarks();
    }
    const double s = start();
    auto text = [&](const Font& f, double col, double line, const std::string& t, Align al) {
        if (!t.empty()) page_.text(f, xCol(col), yLine(line), t, al);
    };
    text(head_, s + 1, line_, "Adressen", Align::Left);
    if (o_.kind == ListKind::List) text(head_, s + f_.lineEnd, line_, label_, Align::Right);
    text(small_, s + f_.lineEnd, line_ + 2, "(" + o_.kurzname + "  " + o_.dateText + ")", Align::Right);
    line_ += 3;
    rule();
    // Tells flush() that the rule of the head already separates the next address; placeAt() clears
    // it.
    headJustPrinted_ = true;
}

ListPrinter::Row ListPrinter::layoutRow(std::vector<Cell> cells) const {
    Row r;
    // Numbers first: one that is wider than its column starts further left, right-aligned at
    // the column's end, as far as the department column; the texts before it end where it
    // begins. Only a number too wide for that room is set smaller.
    const double picRoom = 2;  // the picture sits two columns before the number
    for (size_t i = 0; i < cells.size(); ++i) {
        Cell& c = cells[i];
        if (!c.pic || c.text.empty()) continue;
        const double width = m_.widthMm(body_, c.text);
        const double avail = xCol(c.limitCol) - xCol(c.col);
        Font font = body_;
        double startCol = c.col;
        if (width > avail + 1e-9) {
            const double leftMost = std::min(c.col, f_.col2 + picRoom);
            const double need = width / colMm_;
            // With col 57, limitCol 68, col2 30 and a number 15 columns wide, the start moves to
            // 53 and the texts before it end at 50.5. The start never goes left of column 32 here;
            // a number of more than 36 columns gets a smaller font in proportion.
            startCol = std::max(leftMost, c.limitCol - need);
            const double room = xCol(c.limitCol) - xCol(startCol);
            if (width > room + 1e-9) font.sizePt = body_.sizePt * room / width;
        }
        r.items.emplace_back(Picture{c.id, xCol(startCol - picRoom), 0, xCol(1.5), yLine(0.6)});
        r.items.emplace_back(TextRun{font, xCol(startCol), 0, c.text, Align::Left});
        for (size_t k = 0; k < cells.size(); ++k)
            if (k != i && !cells[k].pic && cells[k].col < startCol)
                cells[k].limitCol = std::min(cells[k].limitCol, startCol - picRoom - (startCol < c.col ? 0.5 : 0));
    }
    for (const Cell& c : cells) {
        if (c.pic || c.text.empty()) continue;
        // A limit pushed left of the cell's start would give a negative width, so it is held at 0;
        // the text then breaks into single characters instead of being lost.
        const std::vector<std::string> lines = wrapText(m_, body_, c.text, std::max(0.0, xCol(c.limitCol) - xCol(c.col)));
        for (size_t k = 0; k < lines.size(); ++k)
            r.items.emplace_back(TextRun{body_, xCol(c.col), yLine(double(k)), lines[k], Align::Left});
        // The tallest text sets the height of the row; numbers take one line and do not count
        // here.
        r.lines = std::max(r.lines, int(lines.size()));
    }
    return r;
}

// Builds the rows of an address: name with phone, postal line with fax, then communication line,
// remark and notes where present. The last two need the notes option.
ListPrinter::Piece ListPrinter::addressPiece(const ListEntry& e) {
    Piece p;
    std::string name = trim(e.firma);
    if (!trim(e.sp2).empty()) name += " " + trim(e.sp2);
    if (o_.numbers) name += "   (#" + e.numberText + ")";
    std::vector<Cell> r1{{1, f_.col3 - 2, name}};
    if (!trim(e.telefon).empty()) r1.push_back({f_.col3, f_.lineEnd, trim(e.telefon), true, PictureId::Phone});
    p.push_back(layoutRow(r1));

    const std::string code = !trim(e.landkz2).empty() ? trim(e.landkz2) : trim(e.landkz);
    const std::string plz = trim(e.plz), plz2 = trim(e.plz2), ort = trim(e.ort), str = trim(e.strasse),
                      pf = trim(e.postfach);
    std::string postal;
    // Layout 'A' shows one postcode before the town and adds the second in brackets after the P.O.
    // box, if both exist: "D 11111 Ort, Postfach 12 (22222)". Other layouts print both before the
    // town: "D 11111 22222 Ort, Postfach 12".
    if (e.muster == 'A') {
        postal = code + " " + (!plz.empty() ? plz : plz2) + " " + ort;
        if (!str.empty()) postal += ", " + str;
        if (!pf.empty()) {
            postal += ", Postfach " + pf;
            if (!plz.empty() && !plz2.empty()) postal += " (" + plz2 + ")";
        }
    } else {
        postal = code + " " + plz + " " + (plz2.empty() ? "" : plz2 + " ") + ort;
        if (!str.empty()) postal += ", " + str;
        if (!pf.empty()) postal += ", Postfach " + pf;
    }
    std::vector<Cell> r2{{1, f_.col3 - 2, trim(postal)}};
    if (!trim(e.telefax).empty()) r2.push_back({f_.col3, f_.lineEnd, trim(e.telefax), true, PictureId::Fax});
    p.push_back(layoutRow(r2));

    if (!trim(e.commLine).empty()) p.push_back(layoutRow({{1, f_.lineEnd, trim(e.commLine)}}));
    if (!o_.notes) return p;
    if (!trim(e.bemerkung).empty()) p.push_back(layoutRow({{1, f_.lineEnd, trim(e.bemerkung)}}));
    if (e.noteText.empty()) return p;
    // A negative value means not measured yet. The width of the W run sets where field values
    // begin, so they line up below each other in every note.
    if (wWidth_ < 0) wWidth_ = m_.widthMm(body_, "WWWWWWWWWWWWWWW");
    for (const std::string& l : noteLines(e.noteText)) {
        Row r;
        // A field line is marker, name, marker, value. Without the second marker the whole rest
        // counts as the name.
        if (l.compare(0, kFieldMarker.size(), kFieldMarker) == 0) {
            const std::string rest = l.substr(kFieldMarker.size());
            const size_t m2 = rest.find(kFieldMarker);
            const std::string fname = m2 == std::string::npos ? rest : rest.substr(0, m2);
            const std::string value = m2 == std::string::npos ? "" : rest.substr(m2 + kFieldMarker.size());
            if (!trim(fname).empty()) r.items.emplace_back(TextRun{body_, xCol(1), 0, trim(fname), Align::Left});
            if (!trim(value).empty()) r.items.emplace_back(TextRun{body_, xCol(1) + wWidth_, 0, trim(value), Align::Left});
        } else {
            // Note lines keep their inner spacing; only the end is trimmed.
            std::string t = l;
            while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
            if (!t.empty()) r.items.emplace_back(TextRun{body_, xCol(1), 0, t, Align::Left});
        }
        // A row without items is added too, so an empty note line keeps its place.
        p.push_back(std::move(r));
    }
    return p;
}

// Builds the rows of a contact person. With four pages on a sheet the indent is smaller and the
// salutation is cut to its first letter, "Herr " becoming "H. ".
ListPrinter::Piece ListPrinter::contactPiece(const ListEntry& e) const {
    Piece p;
    const bool four = perSheet_ == 4;
    const double indent = four ? 2 : 3;
    std::string sal = CANREDE(e.sex, e.language);
    // Only sex codes starting with m, w or f in either case get a blank after the word.
    if (!e.sex.empty() && std::string("MmwWfF").find(e.sex[0]) != std::string::npos) sal += " ";
    if (four && !trim(sal).empty()) sal = u8prefix(sal, 1) + ". ";

    const std::string dept = trim(e.abteilung), tel = trim(e.telefon1), fax = trim(e.telefax1),
                      fn = trim(e.funktion), ber = trim(e.bereich);
    // A text ends where the next column of its row begins, so no two texts overprint.
    const double afterName = !dept.empty() ? f_.col2 : (!tel.empty() ? f_.col3 - 2 : f_.lineEnd);
    std::string who = sal + trim(e.vorname);
    who += " " + trim(e.name);
    // The outer trim removes the blank left over when salutation and first name are both missing.
    std::vector<Cell> r1{{indent, afterName, trim(who)}};
    if (!dept.empty()) r1.push_back({f_.col2, f_.col3 - 2, dept});
    if (!tel.empty()) r1.push_back({f_.col3, f_.lineEnd, tel, true, PictureId::Phone});
    p.push_back(layoutRow(r1));

    if (!fn.empty() || !ber.empty() || !fax.empty()) {
        const double afterFn = !ber.empty() ? f_.col2 : (!fax.empty() ? f_.col3 - 2 : f_.lineEnd);
        std::vector<Cell> r2;
        if (!fn.empty()) r2.push_back({indent + 1, afterFn, fn});
        if (!ber.empty()) r2.push_back({f_.col2, f_.col3 - 2, ber});
        if (!fax.empty()) r2.push_back({f_.col3, f_.lineEnd, fax, true, PictureId::Fax});
        p.push_back(layoutRow(r2));
    }
    auto single = [&](const std::string& t) { p.push_back(layoutRow({{indent + 1, f_.lineEnd, t}})); };
    if (!trim(e.telgesch).empty()) single("Gesch. " + trim(e.telgesch));
    if (!trim(e.handy).empty()) single("Handy " + trim(e.handy));
    if (!trim(e.email).empty()) single("eMail: " + trim(e.email));
    return p;
}

int ListPrinter::linesOf(const Piece& p) {
    int n = 0;
    for (const Row& r : p) n += r.lines;
    return n;
}

// Shifts copies of the row's items to the page start and line_, so the row itself stays unchanged.
// Afterwards line_ is the last line of the row, not the one below it; placeRow() therefore steps
// down first.
void ListPrinter::placeAt(const Row& r) {
    const double dx = xCol(start()), dy = yLine(line_);
    for (Item it : r.items) {
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Line>) {
                    v.x1 += dx, v.x2 += dx, v.y1 += dy, v.y2 += dy;
                } else {
                    v.x += dx, v.y += dy;
                }
            },
            it);
        page_.items.push_back(std::move(it));
    }
    line_ += r.lines - 1;
    headJustPrinted_ = false;
}

void ListPrinter::placeRow(const Row& r, const std::string& key) {
    line_ += 1;
    if (line_ + r.lines - 1 >= limit()) {
        newLogicalPage(key, true);
        line_ += 1;
    }
    placeAt(r);
}

// An address line closes the block before it; contact entries join the block that is open. Nothing
// is printed until a later flush().
void ListPrinter::add(const ListEntry& e) {
    if (stopped_) return;
    if (e.addressLine) flush();
    block_.push_back(e);
}

void ListPrinter::flush() {
    if (block_.empty()) return;
    std::vector<ListEntry> block;
    // Empties block_ at once and keeps the entries alive locally, as first refers to one of them
    // until the end.
    block.swap(block_);
    const ListEntry& first = block.front();
    const std::string key = u8prefix(first.fsort, 3);

    // A new register begins a new logical page.
    const int reg = REGISTER(key, o_.groups);
    if (!started_) {
        started_ = true;
        reg_ = reg;
        newLogicalPage(key, false);
    } else if (reg > reg_) {
        // Only a higher register number starts a page. An entry that falls back to a lower one
        // stays on the current page, under its label.
        reg_ = reg;
        newLogicalPage(key, true);
    }

    std::vector<Piece> pieces;
    // All pieces are laid out before any is placed, because the page decision needs their total
    // height.
    for (const ListEntry& e : block) pieces.push_back(e.addressLine ? addressPiece(e) : contactPiece(e));
    int total = 0;
    for (const Piece& p : pieces) total += linesOf(p);

    // The separator above an address (none right below the page head) and the line after it.
    auto lead = [&] {
        if (!first.addressLine) return;
        line_ += 1;
        if (!headJustPrinted_) {
            rule();
            line_ += 1;
        }
    };
    // Lines from the current one to the block's first row (a contact row goes one line down).
    auto leadLines = [&] { return !first.addressLine ? 1 : (headJustPrinted_ ? 1 : 2); };
    auto fitsHere = [&](int rows) { return line_ + leadLines() + rows - 1 < limit(); };
    auto placePiece = [&](const Piece& p, bool firstRowOnLine) {
        for (size_t i = 0; i < p.size(); ++i) {
            if (i == 0 && firstRowOnLine) {
                placeAt(p[i]);
                continue;
            }
            placeRow(p[i], key);
        }
    };

    // A block that would fit an empty page is moved there whole rather than split.
    if (!fitsHere(total) && total <= pageRows()) newLogicalPage(key, true);
    if (fitsHere(total) || total > pageRows()) {
        if (total > pageRows()) {
            // Longer than an empty page: it begins where its address and first contact fit.
            const int firstPart = linesOf(pieces[0]) + (pieces.size() > 1 ? linesOf(pieces[1]) : 0);
            // Right below a page head a new page would gain no room and leave an empty one behind.
            if (!fitsHere(std::min(firstPart, pageRows())) && !headJustPrinted_) newLogicalPage(key, true);
        }
        lead();
        // lead() has already moved to the line of an address, so its first row must not step down
        // again; a block that starts with a contact does step down.
        bool onLine = first.addressLine;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const Piece& p = pieces[i];
            const int n = linesOf(p);
            const int needFrom = onLine ? 0 : 1;  // placeRow moves one line down first
            // The - 1 leaves room for the continuation heading. A piece too long even for that is
            // not moved; placeRow() breaks it between rows.
            if (i > 0 && line_ + needFrom + n - 1 >= limit() && n <= pageRows() - 1) {
                // A contact person does not fit below the others: the next page, headed by
                // the address it belongs to.
                newLogicalPage(key, true);
                line_ += 1;
                placeAt(layoutRow({{1, f_.lineEnd, trim(trim(first.firma) + " " + trim(first.sp2)) + " (Fortsetzung)"}}));
                onLine = false;
            }
            placePiece(p, onLine);
            onLine = false;
        }
    }
}

// The order matters: flush() may still fill or open sheets, and endSheet() then hands over the
// last one even if partly filled. Without any entry no sheet is produced.
void ListPrinter::finish() {
    flush();
    endSheet();
}

}  // namespace vd::print
