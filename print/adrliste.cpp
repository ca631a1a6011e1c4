/*
 * Lays out address entries and their contact persons as a printed list on A4 or organiser formats,
 * with up to four logical pages on one paper sheet. The free functions supply the format table,
 * start columns, register groups and text splitting; ListPrinter uses them to fill a page and
 * hands each finished sheet to the sink. add() expects entries in sort order, decides on register
 * breaks, and passes each entry to addressEntry() or contactEntry(), which print through
 * nextLine() and row(). These share line_, which rests on the last used line between calls, and
 * pos_, the logical page on the sheet. finish() must follow the last add(), or the sheet still
 * open is never delivered.
 */
#include "print/adrliste.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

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

// Parallel to kFormats: the same index must mean the same format in both tables, since
// formatName() and listFormat() each look up by df alone.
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

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Splits at blanks only and skips runs of them, so the double blanks in the register texts yield
// no empty groups.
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

// Indexes by position, so the rows of kFormats must stay in df order. An unknown df falls back to
// the first row, DIN A4.
const ListFormat& listFormat(int df) { return kFormats[(df >= 0 && df < kFormatCount) ? df : 0]; }

// Converts a start position in millimetres to columns of the format. -5 marks "nothing stored", so
// a stored -5 also selects the default; an empty ini name skips the lookup. For A4P1 the default
// 20 mm with columns 7 points wide gives about 8.1 columns.
double START_SPALTE(std::string_view key, double defaultMm, double colPt, const std::string& ini) {
    int v = ini.empty() ? -5 : GETPVPROFINT("Startspalten", key, -5, ini);
    double mm = v == -5 ? defaultMm : double(v);
    return mm * kMmToPt / colPt;
}

// Parts without a key keep start column 0; the formats with fewer than three keys rely on this.
std::array<double, 3> startColumns(int df, const std::string& ini) {
    const ListFormat& f = listFormat(df);
    std::array<double, 3> s{};
    for (int i = 0; i < 3; ++i)
        if (f.keys[i]) s[i] = START_SPALTE(f.keys[i], f.defaultsMm[i], f.colPt, ini);
    return s;
}

// Paper counts as large when either side exceeds 210.5 mm, so A4 (210 x 297) does and A5 (148 x
// 210) does not. On smaller paper each format prints one logical page per sheet.
int pagesPerSheet(const ListFormat& f, double w, double h) {
    const bool large = w > 210.5 || h > 210.5;
    if (f.parts == 1 || !large) return 1;
    if (f.parts == 2) return f.df == 9 ? 3 : 2;
    return 4;
}

// Each text is a name, a word starting with the number of parts, and then the groups.
// registerGroups() parses exactly this shape, so a new entry must have its number among the second
// to fourth words. The last entry has no number there and therefore yields no groups.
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

std::vector<std::string> registerGroups(std::string_view text) {
    std::vector<std::string> w = words(text);
    // atoi reads the leading digits, so "12-teilig" counts as 12 and everything after that word is
    // a group. The first word is never tested, and a name may take up to three words, as in
    // "zeit&plan management 12-teilig".
    for (size_t i = 1; i <= 3 && i < w.size(); ++i) {
        if (std::atoi(w[i].c_str()) > 0) return std::vector<std::string>(w.begin() + long(i) + 1, w.end());
    }
    return {};
}

// Returns the 1-based group for a sort key, 0 when there is no register and 99 when no group
// matches. The backward pass sets a provisional result and the forward pass overrides it when it
// finds a match. With the Broelemann groups "MEI" gives 6 (LM); "TAL" is matched only by the
// backward pass, through StT, and gives 10.
int REGISTER(std::string_view key, const std::vector<std::string>& groups) {
    if (groups.empty()) return 0;
    const std::string k = upper(key);
    // 99 is higher than the number of groups, so newLogicalPage() labels such a page with the sort
    // key instead of a group.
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
    for (size_t i = 0; i < groups.size(); ++i) {
        const std::string& g = groups[i];
        bool match;
        // A lower-case second letter marks a group such as "Sch" as a prefix that the key must
        // start with in full. In other groups each letter stands for itself, and an empty key
        // matches the first of them.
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

// Splits text into a head that fits the width and the trimmed rest. Blank text gives two empty
// parts; an empty rest tells the callers that one line is enough.
Split fitText(TextMeasurer& m, const Font& f, std::string_view text, double width) {
    const std::string t = trim(text);
    const size_t n = u8length(t);
    if (n == 0) return {};
    if (m.widthMm(f, t) <= width) return {t, {}};
    // Binary search for the longest prefix that fits; at least five characters.
    size_t lo = 0, hi = n;
    // The prefix of lo characters always fits and none longer than hi does, assuming width grows
    // with length. mid is rounded up so that lo = mid makes progress. With 12 characters of which
    // 7 fit, mid runs 6, 9, 7, 8 and lo ends at 7.
    while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        if (m.widthMm(f, u8prefix(t, mid)) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // At least five characters are taken, or the whole text if shorter, even when they are too
    // wide, so a very narrow cell still gets readable text.
    size_t take = std::max<size_t>(lo, std::min<size_t>(5, n));
    std::string head = u8prefix(t, take);
    // head.size() counts bytes while take counts characters; cutting by bytes of the head keeps
    // UTF-8 characters whole.
    return {head, trim(std::string_view(t).substr(head.size()))};
}

// Breaks a note into lines of at most width characters, accepting both LF and CRLF ends. Empty
// lines inside the note are kept, those at the end are dropped, so an empty note gives no lines.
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
            // Without a blank, or with one only at the very start, the piece is cut at the full
            // width. With width 10 "Tel. Mueller" breaks into "Tel." and "Mueller".
            if (cut == std::string::npos || cut == 0) cut = head.size();
            out.push_back(line.substr(0, cut));
            // Blanks at the break are dropped so that the continuation does not start indented.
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

// Left edge of the current logical page. With three pages per sheet each position has its own
// column; with four, positions 1 and 3 stand on the left and 2 and 4 on the right. It changes with
// pos_, so callers must fetch it again after anything that may turn the page.
double ListPrinter::start() const {
    if (perSheet_ == 3) return o_.startCols[size_t(std::clamp(pos_ - 1, 0, 2))];
    return (pos_ == 2 || pos_ == 4) ? o_.startCols[1] : o_.startCols[0];
}

double ListPrinter::firstLine(int pos) const {
    return (perSheet_ == 4 && pos >= 3) ? f_.firstLower : f_.firstUpper;
}

// Delivers the open sheet, if there is one. When the sink returns false, stopped_ is set: add()
// then ignores further entries, and later sheets are no longer handed over, though still counted.
void ListPrinter::endSheet() {
    if (!sheetOpen_) return;
    if (!stopped_ && !sink_.page(page_)) stopped_ = true;
    ++sheets_;
    page_.items.clear();
    sheetOpen_ = false;
}

void ListPrinter::text(const Font& f, double col, double line, const std::string& s, Align a) {
    if (s.empty()) return;
    page_.text(f, xCol(col), yLine(line), s, a);
}

void ListPrinter::rule() {
    page_.line(xCol(start() + 1), yLine(line_), xCol(start() + f_.lineEnd), yLine(line_));
}

void ListPrinter::pictureAt(PictureId id, double col, double line) {
    page_.picture(id, xCol(col), yLine(line), xCol(1.5), yLine(0.6));
}

// Moves to the next logical page, or to position 1 when advance is false or only one page per
// sheet is wanted. With four per sheet pos_ runs 1, 2, 3, 4, 1. reg_ must be set before the call
// because the label is taken from it.
void ListPrinter::newLogicalPage(const std::string& key, bool advance) {
    if (advance && o_.manyPerSheet) {
        pos_ = pos_ % perSheet_ + 1;
    } else {
        pos_ = 1;
    }
    line_ = firstLine(pos_);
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
    for (double l : {U - 0.2, W - 0.2, 2 * W - U - 0.1}) {
        page_.line(xCol(S1 - 14.2), yLine(l), xCol(14 + R + S2), yLine(l), 0.2, true);
        page_.picture(PictureId::ScissorsH, xCol(S1 - 14.2) - 0.5 * lu, yLine(l - 0.6), 1.7 * lu, 1.2 * lu);
    }
    for (double c : {S1 - 6.0, S1 + R + 0.5, S2 + R + 0.5}) {
        page_.line(xCol(c), yLine(U - 4), xCol(c), yLine(2 * W - U + 4), 0.2, true);
        page_.picture(PictureId::ScissorsV, xCol(c) - 0.6 * lu, yLine(2 * W - U + 4.5), 1.2 * lu, 1.7 * lu);
    }
}

void ListPrinter::pageHead() {
    // Position 1 always means a fresh sheet, so the previous one must go out before page_ is reset
    // below.
    if (pos_ == 1 && sheetOpen_) endSheet();
    if (!sheetOpen_) {
        page_ = Page{};
        // The paper size may come in either orientation; sorting the sides first lets landscape
        // alone decide which becomes the width.
        const double a = std::min(o_.paperWidthMm, o_.paperHeightMm), b = std::max(o_.paperWidthMm, o_.paperHeightMm);
        page_.widthMm = o_.landscape ? b : a;
        page_.heightMm = o_.landscape ? a : b;
        sheetOpen_ = true;
        if (f_.df == 8 && perSheet_ == 4 && o_.manyPerSheet) cutMarks();
    }
    const double s = start();
    text(head_, s + 1, line_, "Adressen");
    if (o_.kind == ListKind::List) text(head_, s + f_.lineEnd, line_, label_, Align::Right);
    text(small_, s + f_.lineEnd, line_ + 2, "(" + o_.kurzname + "  " + o_.dateText + ")", Align::Right);
    // Leaves line_ on the rule under the heading. Callers must add one line before printing, or
    // their text lands on the rule.
    line_ += 3;
    rule();
}

// Steps to the next free line, turning the page when limit() is reached; limit() itself is the
// first line that may not be used.
void ListPrinter::nextLine(const std::string& key) {
    line_ += 1;
    if (line_ >= limit()) {
        newLogicalPage(key, true);
        line_ += 1;
    }
}

void ListPrinter::row(const std::vector<Cell>& cells, const std::string& key) {
    int need = 1;
    for (const auto& c : cells)
        if (!c.text.empty() && !fitText(m_, body_, c.text, xCol(c.limitCol) - xCol(c.col)).rest.empty()) need = 2;
    if (line_ + need - 1 >= limit()) {
        newLogicalPage(key, true);
        line_ += 1;
    }
    // Read only after the possible page change, since the new page may have another start column.
    const double s = start();
    int used = 1;
    for (const auto& c : cells) {
        if (c.text.empty()) continue;
        // The picture sits two columns left of its text, which is why neighbouring cells end at
        // col3 - 2.
        if (c.pic) pictureAt(c.id, s + c.col - 2, line_);
        used = std::max(used, out2(s + c.col, s + c.limitCol, c.text, key));
    }
    line_ += used - 1;
}

// Returns the number of lines used, 1 or 2. Text that does not fit on the second line either is
// not printed. The widths must match those row() measures, or its page check would no longer hold.
int ListPrinter::out2(double col, double limitCol, const std::string& s, const std::string&) {
    Split sp = fitText(m_, body_, s, xCol(limitCol) - xCol(col));
    text(body_, col, line_, sp.head);
    if (sp.rest.empty()) return 1;
    Split sp2 = fitText(m_, body_, sp.rest, xCol(limitCol) - xCol(col));
    text(body_, col, line_ + 1, sp2.head);
    return 2;
}

// Opens the first page for whatever entry comes first, then starts a new logical page when an
// address reaches a higher register. A lower or equal register stays on the page, and contacts
// never cause a register break, so they remain with their address.
void ListPrinter::add(const ListEntry& e) {
    if (stopped_) return;
    const std::string key = u8prefix(e.fsort, 3);
    // True when a page has just been started: its heading already ends in a rule, so no separating
    // rule is drawn before the address.
    bool head = false;
    if (e.addressLine || !started_) {
        const int reg = REGISTER(key, o_.groups);
        if (!started_) {
            started_ = true;
            reg_ = reg;
            newLogicalPage(key, false);
            head = true;
        } else if (reg > reg_) {
            reg_ = reg;
            newLogicalPage(key, true);
            head = true;
        }
    }
    if (e.addressLine) {
        line_ += 1;
        if (line_ >= limit()) {
            newLogicalPage(key, true);
            line_ += 1;
            head = true;
        }
        if (!head) {
            rule();
            line_ += 1;
        }
        // An address starts only where three lines are free, so that its name is not left alone at
        // the foot of a page.
        if (line_ + 2 >= limit()) {
            newLogicalPage(key, true);
            line_ += 1;
        }
        addressEntry(e, key);
    } else {
        contactEntry(e, key);
    }
}

// Prints the name row on the line add() has prepared, then the postal row and the optional rows,
// each of those after nextLine().
void ListPrinter::addressEntry(const ListEntry& e, const std::string& key) {
    const double s = 0;  // cells are relative to the start column
    std::string name = trim(e.firma);
    if (!trim(e.sp2).empty()) name += " " + trim(e.sp2);
    if (o_.numbers) name += "   (#" + e.numberText + ")";
    std::vector<Cell> r1{{s + 1, s + f_.col3 - 2, name}};
    if (!trim(e.telefon).empty()) r1.push_back({s + f_.col3, s + f_.lineEnd, trim(e.telefon), true, PictureId::Phone});
    row(r1, key);

    nextLine(key);
    const std::string code = !trim(e.landkz2).empty() ? trim(e.landkz2) : trim(e.landkz);
    const std::string plz = trim(e.plz), plz2 = trim(e.plz2), ort = trim(e.ort), str = trim(e.strasse),
                      pf = trim(e.postfach);
    std::string postal;
    // Layout A puts one postcode before the town and the second in brackets after the P.O. box: "D
    // 11111 Ort, Postfach 12 (22222)". The other layouts print both before the town: "D 11111
    // 22222 Ort".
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
    std::vector<Cell> r2{{s + 1, s + f_.col3 - 2, trim(postal)}};
    if (!trim(e.telefax).empty()) r2.push_back({s + f_.col3, s + f_.lineEnd, trim(e.telefax), true, PictureId::Fax});
    row(r2, key);

    if (!trim(e.commLine).empty()) {
        nextLine(key);
        row({{s + 1, s + f_.lineEnd, trim(e.commLine)}}, key);
    }
    if (!o_.notes) return;
    if (!trim(e.bemerkung).empty()) {
        nextLine(key);
        row({{1, f_.lineEnd, trim(e.bemerkung)}}, key);
    }
    if (e.noteText.empty()) return;
    // Measured once, on first use; a negative value means not yet measured. The body font is fixed
    // in the constructor, so the width stays valid.
    if (wWidth_ < 0) wWidth_ = m_.widthMm(body_, "WWWWWWWWWWWWWWW");
    for (const std::string& l : noteLines(e.noteText)) {
        nextLine(key);
        const double st = start();
        // A line starting with the marker holds a field name, a second marker and the value. The
        // name goes to the left edge and the value to a fixed offset, so values line up below each
        // other. Without a second marker the whole rest is the name.
        if (l.compare(0, kFieldMarker.size(), kFieldMarker) == 0) {
            const std::string rest = l.substr(kFieldMarker.size());
            const size_t m2 = rest.find(kFieldMarker);
            const std::string fname = m2 == std::string::npos ? rest : rest.substr(0, m2);
            const std::string value = m2 == std::string::npos ? "" : rest.substr(m2 + kFieldMarker.size());
            text(body_, st + 1, line_, trim(fname));
            page_.text(body_, xCol(st + 1) + wWidth_, yLine(line_), trim(value));
        } else {
            // Note lines keep their inner spacing; only the end is trimmed.
            std::string t = l;
            while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
            text(body_, st + 1, line_, t);
        }
    }
}

// Prints a contact indented below its address: name, department and phone first, then function,
// area and fax if one of them is filled, then one row for each further number or mail address.
void ListPrinter::contactEntry(const ListEntry& e, const std::string& key) {
    const bool four = perSheet_ == 4;
    const double indent = four ? 2 : 3;
    std::string sal = CANREDE(e.sex, e.language);
    if (!e.sex.empty() && std::string("MmwWfF").find(e.sex[0]) != std::string::npos) sal += " ";
    // Four pages per sheet leave little width, so the salutation shrinks to its initial: "Herr "
    // becomes "H. ". The trim check keeps a lone blank from turning into a stray full stop.
    if (four && !trim(sal).empty()) sal = u8prefix(sal, 1) + ". ";

    nextLine(key);
    const double s = 0;
    const std::string dept = trim(e.abteilung), tel = trim(e.telefon1), fax = trim(e.telefax1),
                      fn = trim(e.funktion), ber = trim(e.bereich);
    // A text ends where the next column of its row begins, so no two texts overprint.
    const double afterName = !dept.empty() ? s + f_.col2 : (!tel.empty() ? s + f_.col3 - 2 : s + f_.lineEnd);
    std::string who = sal + trim(e.vorname);
    who += " " + trim(e.name);
    std::vector<Cell> r1{{s + indent, afterName, trim(who)}};
    if (!dept.empty()) r1.push_back({s + f_.col2, s + f_.col3 - 2, dept});
    if (!tel.empty()) r1.push_back({s + f_.col3, s + f_.lineEnd, tel, true, PictureId::Phone});
    row(r1, key);

    if (!fn.empty() || !ber.empty() || !fax.empty()) {
        nextLine(key);
        // As in the first row, the function text may run on to the next filled column, or to the
        // line end when area and fax are both empty.
        const double afterFn = !ber.empty() ? s + f_.col2 : (!fax.empty() ? s + f_.col3 - 2 : s + f_.lineEnd);
        std::vector<Cell> r2;
        if (!fn.empty()) r2.push_back({s + indent + 1, afterFn, fn});
        if (!ber.empty()) r2.push_back({s + f_.col2, s + f_.col3 - 2, ber});
        if (!fax.empty()) r2.push_back({s + f_.col3, s + f_.lineEnd, fax, true, PictureId::Fax});
        row(r2, key);
    }
    auto single = [&](const std::string& t) {
        nextLine(key);
        row({{indent + 1, f_.lineEnd, t}}, key);
    };
    if (!trim(e.telgesch).empty()) single("Gesch. " + trim(e.telgesch));
    if (!trim(e.handy).empty()) single("Handy " + trim(e.handy));
    if (!trim(e.email).empty()) single("eMail: " + trim(e.email));
}

// Delivers the last, usually partly filled sheet. Without any entry no sheet is open and nothing
// is sent.
void ListPrinter::finish() {
    endSheet();
}

}  // namespace vd::print
