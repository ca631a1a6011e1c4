/*
 * Lays the wrapped lines of a note out on sheets: a row of the format table fixes grid, fonts,
 * line counts and page positions, and everything is placed in grid columns and lines, then scaled
 * to millimetres. Start columns and tab stops are worked out beforehand and reach layoutNote
 * through its options. It fills one open sheet at a time and passes it on before starting the
 * next. Of the sink it calls only page(), so begin() and end() are left to the caller.
 */
#include "print/notedruck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/settings.h"
#include "print/adrliste.h"
#include "print/printerset.h"

namespace vd::print {

namespace {

using V = NoteVariant;
const auto P = Orientation::Portrait;
const auto L = Orientation::Landscape;

// Start-column defaults are millimetres, like the values users store.
const NoteFormat kNotes[] = {
    {0, V::A4, "A5", P, 7, 13, 10, 7, 20, 55, 1, {2, 0, 0, 0}, {"A4L1", nullptr}, {20, 0, 0}, 68, 51, 1.25},
    {1, V::A5, "A4", L, 7, 13, 9, 7, 15, 44, 2, {2, 22 + 12, 0, 0}, {"A5L1", nullptr}, {12, 0, 0}, 74, 35, 1.125},
    {2, V::A5, "A4", L, 7, 13, 8, 6, 15, 18, 2, {2, 9 + 20, 0, 0}, {"OffL1", nullptr}, {7, 0, 0}, 74, 31, 1},
    {3, V::A5, "A5", L, 5.0, 11, 6.8, 5, 14, 32, 2, {2, 16 + 16, 0, 0}, {"StaL1", nullptr}, {14, 0, 0}, 74, 28, 0.75},
    {4, V::SEN, "A4", L, 4.0, 11, 6, 6, 12, 56, 4, {2, 2, 32, 32}, {"SenL1", "SenL2"}, {8, 152, 0}, 74, 35, 0.75},
    {5, V::SEN, "A4", L, 4.0, 11, 6, 6, 12, 56, 4, {6, 6, 28, 28}, {"WTL1", "WTL2"}, {10, 154, 0}, 74, 35, 0.75},
    {6, V::SEN, "A4", L, 3.7, 9, 5, 5, 10, 56, 4, {2, 2, 42, 42}, {"JunL1", "JunL2"}, {5, 179, 0}, 86, 35, 0.625},
    {7, V::SEN, "A4", L, 3.7, 9, 5, 5, 10, 56, 4, {13, 13, 33, 33}, {"cgdL1", "cgdL2"}, {25, 154, 0}, 74, 35, 0.625},
    {8, V::SEN, "A4", L, 3.7, 9, 5, 5, 10, 56, 4, {13, 13, 33, 33}, {"MinL1", "MinL2"}, {42, 145, 0}, 72, 35, 0.625},
    {9, V::FIL, "A44", P, 7, 13, 8, 6, 14, 42, 3, {4, 25, 46, 0}, {"PerL1", nullptr}, {12, 14, 0}, 60, 28, 0.625},
    {10, V::SEN, "A4", L, 4.0, 11, 6, 6, 12, 56, 4, {11, 11, 32, 32}, {"LoeL1", "LoeL2"}, {8, 158, 0}, 74, 35, 0.75},
    {11, V::SEN, "A4", L, 3.7, 9, 5, 5, 10, 56, 4, {17.5, 17.5, 43, 43}, {"PocL1", "PocL2"}, {6, 125, 0}, 74, 35, 0.625},
};

}  // namespace

// Rows are picked by position, so their order must follow the df numbers; a number outside 0 to 11
// gets row 0.
const NoteFormat& noteFormat(int df) { return kNotes[(df >= 0 && df < 12) ? df : 0]; }

// Only SEN rows have a second key; elsewhere keys[1] is null and must not be read. FIL reads
// keys[0] twice, so its two columns differ only through their defaults, 12 and 14 mm.
std::array<double, 2> noteStartColumns(int df, const std::string& ini) {
    const NoteFormat& f = noteFormat(df);
    std::array<double, 2> s{};
    s[0] = START_SPALTE(f.keys[0], f.defaultsMm[0], f.colPt, ini);
    if (f.variant == V::SEN)
        s[1] = START_SPALTE(f.keys[1], f.defaultsMm[1], f.colPt, ini);
    else if (f.variant == V::FIL)
        s[1] = START_SPALTE(f.keys[0], f.defaultsMm[1], f.colPt, ini);
    else
        s[1] = s[0];
    return s;
}

// Stops of 0 or less are dropped. A stop at 96 pixels in format 0 with factor 0.9 at 96 dpi lands
// at 96 x 1.25 x 0.9 x 25.4 / 96 = 28.6 mm.
std::vector<double> noteTabStopsMm(const std::vector<int>& stops, int df, double screenDpi, double tab) {
    std::vector<double> out;
    if (screenDpi <= 0) return out;
    for (int s : stops)
        if (s > 0) out.push_back(s * noteFormat(df).tabBase * tab * 25.4 / screenDpi);
    return out;
}

Orientation noteOrientation(int df) {
    const NoteFormat& f = noteFormat(df);
    return orientationRule(notePaperFormat(df), df, f.asked);
}

int layoutNote(const NoteOptions& o, const std::vector<std::string>& lines, PageSink& sink, TextMeasurer& m,
               const std::function<bool()>& keepGoing) {
    const NoteFormat& f = noteFormat(o.df);
    const double colMm = f.colPt / kMmToPt, lineMm = f.linePt / kMmToPt;
    const Font text{o.fontFamily, f.textPt}, small{o.fontFamily, f.smallPt}, head{o.fontFamily, f.headPt};
    const bool landscape = noteOrientation(o.df) == Orientation::Landscape;
    // Short and long side, so the paper measures may be given either way round.
    const double a = std::min(o.paperWidthMm, o.paperHeightMm), b = std::max(o.paperWidthMm, o.paperHeightMm);
    const int total = int(lines.size());
    // Each row's line count divides evenly by its pages; with a remainder the last lines of every
    // full sheet would be skipped.
    const int share = f.linesPerSheet / f.pages;
    // Sheets = integer part of (lines / lines per sheet + 0.99): at least one, even when empty.
    const int sheets = int(double(total) / f.linesPerSheet + 0.99);
    int pageNo = 0, handed = 0;
    bool stop = false;

    Page page;
    bool open = false;
    auto newSheet = [&] {
        page = Page{};
        page.widthMm = landscape ? b : a;
        page.heightMm = landscape ? a : b;
        open = true;
        if (o.df == 8 && o.manyPerSheet) {
            const double S1 = o.startCols[0], S2 = o.startCols[1], U = 13, W = 33, R = 72, lu = lineMm;
            auto X = [&](double c) { return c * colMm; };
            auto Y = [&](double l) { return l * lineMm; };
            for (double l : {U - 1.8, W - 1.8, 2 * W - U - 1.7}) {
                page.line(X(S1 - 11.7), Y(l), X(14 + R + S2 - 3.5), Y(l), 0.2, true);
                page.picture(PictureId::ScissorsH, X(S1 - 11.7) - 0.5 * lu, Y(l - 0.6), 1.7 * lu, 1.2 * lu);
            }
            for (double c : {S1 - 3.71, S2 - 3.71, 6 + R + S2 - 3.7}) {
                page.line(X(c), Y(U - 5.6), X(c), Y(2 * W - U + 2.4), 0.2, true);
                page.picture(PictureId::ScissorsV, X(c) - 0.6 * lu, Y(2 * W - U + 2.9), 1.2 * lu, 1.7 * lu);
            }
        }
    };
    auto flush = [&] {
        if (!open) return;
        if (!sink.page(page)) stop = true;
        ++handed;
        open = false;
    };

    for (int sh = 0; sh < std::max(1, sheets) && !stop; ++sh) {
        const int sheetFirst = sh * f.linesPerSheet;
        newSheet();
        for (int k = 0; k < f.pages && !stop; ++k) {
            const int first = sheetFirst + k * share;
            // Twenty lines in format 4, at 14 a page, fill two of the four pages and end here. An
            // empty note still gets one headed page.
            if (first >= total && !(total == 0 && k == 0)) break;  // the sheet ends
            if (k > 0 && !o.manyPerSheet) {
                flush();
                newSheet();
            }
            // Position of logical page k (every page at the first one's place when alone).
            const int slot = o.manyPerSheet ? k : 0;
            double s, top;
            switch (f.variant) {
                case V::SEN:
                    // Even slots stand left and odd ones right, while firstLines puts slots 0 and
                    // 1 above 2 and 3.
                    s = (slot % 2 == 0) ? o.startCols[0] : o.startCols[1];
                    break;
                case V::FIL:
                    s = slot == 0 ? o.startCols[0] : o.startCols[1];
                    break;
                default:
                    s = o.startCols[0];
            }
            top = f.firstLines[size_t(slot)];
            ++pageNo;
            auto X = [&](double c) { return c * colMm; };
            auto Y = [&](double l) { return l * lineMm; };
            const Split t = fitText(m, head, o.title, X(s + f.titleLimit) - X(s + 1));
            if (!t.head.empty()) page.text(head, X(s + 1), Y(top), t.head);
            char num[16];
            std::snprintf(num, sizeof num, "%3d", pageNo);
            page.text(head, X(s + f.rightEdge), Y(top), std::string("Seite") + num, Align::Right);
            page.text(small, X(s + f.rightEdge), Y(top + 2), "(" + o.kurzname + "  " + o.dateText + ")",
                      Align::Right);
            page.line(X(s + 1), Y(top + 3), X(s + f.rightEdge), Y(top + 3));
            const int end = std::min(total, first + share);
            for (int i = first; i < end; ++i) {
                // The callback is tested first because calling an empty std::function throws.
                // After a cancel the sheet begun so far still goes to the sink through the flush
                // below.
                if (keepGoing && !keepGoing()) {
                    stop = true;
                    break;
                }
                const double y = Y(top + 4 + (i - first));
                const std::string& ln = lines[size_t(i)];
                // Tabs: each part starts at the next stop right of the text so far.
                double x = X(s + 1);
                const double origin = x;
                size_t p = 0;
                // Kept across the tabs of one line, so a stop once passed is not tried again and
                // the stops must ascend. With stops at 10 and 20 mm and 12 mm of text, the first
                // tab goes to 20.
                size_t tabNo = 0;
                while (true) {
                    size_t q = ln.find('\t', p);
                    // Trailing blanks are cut before measuring, so they cannot push the next part
                    // past a stop.
                    std::string part = ln.substr(p, q == std::string::npos ? std::string::npos : q - p);
                    while (!part.empty() && part.back() == ' ') part.pop_back();
                    if (!part.empty()) page.text(text, x, y, part);
                    if (q == std::string::npos) break;
                    const double after = x + (part.empty() ? 0 : m.widthMm(text, part));
                    double next = -1;
                    for (; tabNo < o.tabStopsMm.size(); ++tabNo)
                        if (origin + o.tabStopsMm[tabNo] > after) {
                            next = origin + o.tabStopsMm[tabNo++];
                            break;
                        }
                    // Beyond the last stop, or without stops, a tab is one blank wide.
                    if (next < 0) next = after + m.widthMm(text, " ");
                    x = next;
                    p = q + 1;
                }
            }
        }
        flush();
    }
    return handed;
}

}  // namespace vd::print
