/*
 * Turns the text of a label format into a sheet geometry in millimetres and places the lines of
 * each label on it. labelFormat parses the text, sheetFor fits the labels to the paper, and
 * textMetrics derives line height and font sizes from the label size. SlotCursor then yields one
 * position after the other, and layoutLabel turns a position and its lines into positioned text.
 * Apart from the cursor, which remembers its place, the functions keep no state, so the same sheet
 * must be passed to all steps of a job.
 */
#include "print/labels.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/texts.h"

namespace vd::lbl {

namespace {

constexpr double kEps = 1e-6;
constexpr int kLinesPerLabel = 10;
constexpr int kCellsPerLine = 50;
constexpr double kGapAcrossMm = 2.54;  // continuous forms only
constexpr double kGapDownMm = 2.4;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number ending right before position end (blanks skipped), decimal comma or point.
std::optional<double> numberBefore(std::string_view t, size_t end) {
    // For "70,5 x 42" with end at the x, the blank is skipped, the scan back halts at the start of
    // the text, and "70,5" becomes 70.5.
    size_t e = end;
    while (e > 0 && t[e - 1] == ' ') --e;
    size_t b = e;
    while (b > 0 && (isDigit(t[b - 1]) || t[b - 1] == ',' || t[b - 1] == '.')) --b;
    if (b == e) return std::nullopt;
    std::string n(t.substr(b, e - b));
    std::replace(n.begin(), n.end(), ',', '.');
    // A number must begin with a digit, so ",5" yields nothing and stod is not called on a bare
    // separator.
    if (!isDigit(n.front())) return std::nullopt;
    return std::stod(n);
}

std::optional<double> numberAfter(std::string_view t, size_t begin) {
    size_t b = begin;
    while (b < t.size() && t[b] == ' ') ++b;
    size_t e = b;
    while (e < t.size() && (isDigit(t[e]) || t[e] == ',' || t[e] == '.')) ++e;
    if (b == e || !isDigit(t[b])) return std::nullopt;
    std::string n(t.substr(b, e - b));
    std::replace(n.begin(), n.end(), ',', '.');
    return std::stod(n);
}

// Gaps lie only between columns: 3 columns of 70 mm with a gap of 2.54 mm make 215.08 mm.
double gridWidth(int cols, double w, double gap) { return cols * w + (cols - 1) * gap; }

}  // namespace

// Expects the column count first, then two measures around an x; other words may stand between. "2
// Etiketten 105 x 148 mm Laser" gives 2 columns and a sheet format. The first x after the count is
// taken as the separator, so no earlier word may contain one. A missing part or a zero measure
// gives nullopt.
std::optional<LabelFormat> parseFormat(std::string_view text) {
    LabelFormat f;
    f.text = std::string(text);
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    size_t d = i;
    while (d < text.size() && isDigit(text[d])) ++d;
    if (d == i) return std::nullopt;
    f.columns = std::stoi(std::string(text.substr(i, d - i)));
    if (f.columns < 1) return std::nullopt;
    size_t x = text.find('x', d);
    if (x == std::string_view::npos) return std::nullopt;
    auto w = numberBefore(text, x);
    auto h = numberAfter(text, x + 1);
    if (!w || !h || *w <= 0 || *h <= 0) return std::nullopt;
    // The longer side always becomes the width; turned remembers that the text had it second. "105
    // x 148" gives width 148, height 105 and turned, which sheetFor needs to undo the swap.
    f.width = std::max(*w, *h);
    f.height = std::min(*w, *h);
    f.turned = *h > *w;
    if (text.find("LabelWriter") != std::string_view::npos)
        f.kind = Kind::Roll;
    else if (text.find("Laser") != std::string_view::npos)
        f.kind = Kind::Sheet;
    else
        f.kind = Kind::Continuous;
    return f;
}

std::string formatText(int index) {
    if (index < 0 || index >= kFormatCount) return {};
    const char* t = programText(1500 + index);
    return t ? std::string(t) : std::string();
}

namespace {
// Lower case without blanks; "×" (UTF-8) becomes "x".
std::string searchForm(std::string_view t) {
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == ' ' || c == '\t' || c == 0xA0) continue;
        // A no-break space is two bytes in UTF-8, so the second is consumed here too. Only A-Z are
        // lowered below; umlauts keep their case.
        if (c == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0xA0) { ++i; continue; }
        if (c == 0xC3 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x97) { out += 'x'; ++i; continue; }
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c);
    }
    return out;
}
}  // namespace

// Both sides take the same form, so the search "70 × 36" finds "70 x 36 mm" through "70x36". An
// empty or blank search matches every text.
bool formatMatches(std::string_view text, std::string_view search) {
    const std::string want = searchForm(search);
    return want.empty() || searchForm(text).find(want) != std::string::npos;
}

LabelFormat labelFormat(int index) {
    if (index < 0 || index >= kFormatCount) throw std::out_of_range("label format " + std::to_string(index));
    // formatText returns an empty text for a missing entry, which parseFormat rejects, so this
    // also ends in the exception below.
    auto f = parseFormat(formatText(index));
    if (!f) throw std::out_of_range("label format text " + std::to_string(index));
    return *f;
}

Sheet sheetFor(const LabelFormat& f, double feedMm, Paper paper) {
    Sheet s;
    double w = f.width, h = f.height;
    int cols = f.columns;
    const double gapX = f.kind == Kind::Continuous ? kGapAcrossMm : 0;
    const double gapY = f.kind == Kind::Continuous ? kGapDownMm : 0;

    switch (f.kind) {
    case Kind::Continuous:
        s.pageWidth = paper.width > 0 ? paper.width : gridWidth(cols, w, gapX);
        s.pageHeight = paper.height > 0 ? paper.height : kContinuousPaperMm;
        break;
    case Kind::Sheet:
        s.pageWidth = paper.width > 0 ? paper.width : 210;
        s.pageHeight = paper.height > 0 ? paper.height : 297;
        break;
    case Kind::Roll:
        s.pageWidth = paper.width > 0 ? paper.width : gridWidth(cols, w, gapX);
        s.pageHeight = paper.height > 0 ? paper.height : h;
        s.landscapeRoll = true;
        break;
    }

    // The wider side across is only a default: when the row does not fit, turn the label back
    // (105 x 148 sheets), else keep only the columns that are on the paper (210 x 148).
    if (gridWidth(cols, w, gapX) > s.pageWidth + kEps) {
        // Two columns of 105 x 148 arrive as 148 wide and need 296 mm, too much for 210. Turned
        // back they need exactly 210, and the new width of 148 still fits the page height as label
        // height, so the sides are swapped.
        if (f.turned && gridWidth(cols, h, gapX) <= s.pageWidth + kEps && w <= s.pageHeight + kEps)
            std::swap(w, h);
        else
            cols = static_cast<int>(std::floor((s.pageWidth + gapX) / (w + gapX) + kEps));
    }
    s.labelWidth = w;
    s.labelHeight = h;
    s.columns = std::max(cols, 0);
    // The steps are taken after the possible swap, so they match the final label sides.
    s.dx = w + gapX;
    s.dy = h + gapY;

    switch (f.kind) {
    case Kind::Continuous:
        // The last row needs no gap below it, hence the gap added to the page height: (304.8 +
        // 2.4) / (36 + 2.4) gives 8 rows. kEps keeps a quotient just under 8 through rounding from
        // losing a row.
        s.rows = static_cast<int>(std::floor((s.pageHeight + gapY) / (h + gapY) + kEps));
        break;
    case Kind::Sheet:
        s.rows = static_cast<int>(std::floor(s.pageHeight / h + kEps));
        // Sheets are cut with equal margins around the grid.
        s.x0 = std::max(0.0, (s.pageWidth - gridWidth(s.columns, w, gapX)) / 2);
        s.y0 = std::max(0.0, (s.pageHeight - s.rows * h) / 2);
        s.textOneLineLower = true;
        break;
    case Kind::Roll:
        s.rows = h <= s.pageHeight + kEps ? 1 : 0;
        break;
    }
    // A sheet without a fitting column reports no rows either, so either count shows that it holds
    // no label.
    if (s.columns < 1) s.rows = 0;
    // The feed shifts the finished grid and does not change the number of rows.
    s.y0 += feedMm;
    return s;
}

Sheet sheetFor(int index, double feedMm, Paper paper) {
    return sheetFor(labelFormat(index), index >= kFirstSheetFormat ? feedMm : 0, paper);
}

// A label of 100 x 37 mm gets an indent of 5 mm, lines of 3.7 mm and a 10 pt font, with 95 mm
// shared by 50 characters. The sender line has 66 percent of that size, but at least 4 pt in
// height and 2 pt in width.
TextMetrics textMetrics(const Sheet& s) {
    TextMetrics m;
    m.indent = 0.05 * s.labelWidth;
    m.lineHeight = s.labelHeight / kLinesPerLabel;
    m.topOffset = s.textOneLineLower ? m.lineHeight : 0;
    m.fontHeightPt = (s.labelHeight / 0.37) / kLinesPerLabel;
    m.fontWidthPt = (s.labelWidth - m.indent) / kCellsPerLine / kPointMm;
    m.senderHeightPt = std::max(4.0, 0.66 * m.fontHeightPt);
    m.senderWidthPt = std::max(2.0, 0.66 * m.fontWidthPt);
    return m;
}

Point labelCorner(const Sheet& s, int row, int col) { return {s.x0 + col * s.dx, s.y0 + row * s.dy}; }

Point textOrigin(const Sheet& s, int row, int col) {
    const TextMetrics m = textMetrics(s);
    Point p = labelCorner(s, row, col);
    return {p.x + m.indent, p.y + m.topOffset};
}

Point toDevice(Point p, double unprintableLeft, double unprintableTop) {
    return {p.x - unprintableLeft, p.y - unprintableTop};
}

// A start position outside the sheet moves to the nearest valid one. Rows and columns count as at
// least 1, because std::clamp needs an upper bound not below the lower.
SlotCursor::SlotCursor(const Sheet& s, int firstRow, int firstCol) : rows_(std::max(s.rows, 1)), cols_(std::max(s.columns, 1)) {
    cur_.row = std::clamp(firstRow, 1, rows_) - 1;
    cur_.col = std::clamp(firstCol, 1, cols_) - 1;
}

// Returns the current position and then advances, across first and then down. Only the first page
// can start in the middle; after a wrap the next one begins at row 0, column 0.
Slot SlotCursor::next() {
    Slot out = cur_;
    if (++cur_.col >= cols_) {
        cur_.col = 0;
        if (++cur_.row >= rows_) {
            cur_.row = 0;
            ++cur_.page;
        }
    }
    return out;
}

std::vector<TextLine> layoutLabel(const Sheet& s, const TextMetrics& m, int row, int col,
                                  std::string_view sender, const std::vector<std::string>& lines) {
    int n = 0;
    // n reaches to the last line with text, so blank lines in between keep their place and those
    // at the end are dropped.
    for (int i = 0; i < static_cast<int>(lines.size()) && i < 8; ++i)
        if (lines[static_cast<size_t>(i)].find_first_not_of(' ') != std::string::npos) n = i + 1;
    const bool withSender = !sender.empty();
    // The sender counts as two lines, its own and an empty one below it.
    const int used = n + (withSender ? 2 : 0);
    const Point corner = labelCorner(s, row, col);
    double top = m.topOffset;
    // Ten lines fit on a label. Eight lines with a sender fill all ten, so the extra line at the
    // top is given up; with seven lines it stays. textOrigin does not make this adjustment.
    if (top > 0 && top + used * m.lineHeight > s.labelHeight + kEps) top = 0;
    const double x = corner.x + m.indent;
    const double width = s.labelWidth - m.indent;

    std::vector<TextLine> out;
    if (withSender)
        out.push_back({x, corner.y + top, width, m.senderHeightPt, m.senderWidthPt, true, std::string(sender)});
    const double first = corner.y + top + (withSender ? 2 * m.lineHeight : 0);
    for (int i = 0; i < n; ++i)
        out.push_back({x, first + i * m.lineHeight, width, m.fontHeightPt, m.fontWidthPt, false, lines[static_cast<size_t>(i)]});
    return out;
}

}  // namespace vd::lbl
