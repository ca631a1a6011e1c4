#pragma once
// Address labels: the 72 label formats of the string table, the geometry of a label sheet in
// millimetres from the sheet's top-left corner, the placement of labels from a first free
// position on, and the text layout inside one label. No device units here: a printer's
// unprintable margin is subtracted by whoever draws (see toDevice).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::lbl {

constexpr int kFormatCount = 72;
constexpr int kFirstSheetFormat = 32;        // 0-31 continuous forms, 32-57 laser sheets
constexpr int kFirstRollFormat = 58;         // 58-71 label-printer rolls
constexpr double kPointMm = 25.4 / 72.0;     // one typographic point
constexpr double kContinuousPaperMm = 304.8; // fanfold page of continuous forms (12 inches)

enum class Kind { Continuous, Sheet, Roll };

// One format as read from its text.
struct LabelFormat {
    std::string text;    // verbatim, blanks included
    int columns = 1;     // the leading number
    double width = 0;    // mm, width >= height after the swap
    double height = 0;
    Kind kind = Kind::Continuous;
    bool turned = false; // the text gave the height first (it is the larger number)
};

// Reads a format text: "3-bahnig   70   x  37  Laser" -> 3 across, 70 x 37 mm, sheet.
// Decimal comma allowed; the larger number becomes the width. nullopt when the text has no
// "x" between two numbers or no leading count.
std::optional<LabelFormat> parseFormat(std::string_view text);
// Text of format index 0-71 ("" outside); the format itself (throws std::out_of_range outside).
std::string formatText(int index);
LabelFormat labelFormat(int index);
// Whether a format text holds what a user typed into the format search. Blanks do not count on
// either side ("70 x 37" finds "3-bahnig   70   x  37  Laser"), nor case, and "×" is an x.
bool formatMatches(std::string_view formatText, std::string_view search);

// A page of labels: every length in mm from the sheet's top-left corner.
struct Sheet {
    double pageWidth = 210, pageHeight = 297;
    double labelWidth = 0, labelHeight = 0;
    double cornerRadius = 0;        // round-cornered labels (drawn outline only)
    int columns = 1, rows = 1;
    double x0 = 0, y0 = 0;          // top-left corner of the first label
    double dx = 0, dy = 0;          // pitch across and down
    bool textOneLineLower = false;  // sheets: the text starts one line height into the label
    bool landscapeRoll = false;     // label-printer roll: printed landscape
};

// Paper the sheet of a format is laid out on. 0 = the format's own: A4 for sheets, a
// fanfold page of the grid's width for continuous forms, the label itself for rolls.
struct Paper {
    double width = 0, height = 0;
};

// The sheet of a format with the feed of its first row (formats 32-71 only; the feed moves the
// printed grid down, it never changes how many labels a page has). Labels that would fall off
// the paper are not part of the sheet: when the format's columns do not fit across, a label
// turned by the width >= height rule is turned back when that fits, else as many columns as fit. rows < 1 when not even one label
// fits (the caller reports "Etikettenformat ist größer als das Ausdruckformat!").
Sheet sheetFor(const LabelFormat& f, double feedMm = 0, Paper paper = {});
Sheet sheetFor(int index, double feedMm = 0, Paper paper = {});

// Text measures inside a label: ten lines, fifty character cells.
struct TextMetrics {
    double indent = 0;       // mm from the label's left edge: 5 % of the width
    double lineHeight = 0;   // mm: a tenth of the height
    double topOffset = 0;    // mm from the label's top edge to the first line
    double fontHeightPt = 0, fontWidthPt = 0;      // address font (character height, mean width)
    double senderHeightPt = 0, senderWidthPt = 0;  // sender font
};
TextMetrics textMetrics(const Sheet& s);

struct Point {
    double x = 0, y = 0;
};
// Top-left corner of the label in row r, column c (from 0).
Point labelCorner(const Sheet& s, int row, int col);
// Where the first text line of that label starts (corner + indent + top offset).
Point textOrigin(const Sheet& s, int row, int col);
// A sheet point as a device sees it whose origin is its printable area's corner.
Point toDevice(Point sheetPoint, double unprintableLeft, double unprintableTop);

// The position of one label: page from 0, row and column from 0.
struct Slot {
    int page = 0, row = 0, col = 0;
};
// Walks the free positions of a sheet from the first free row and column on (counted from 1
// as the dialog shows them; below 1 counts as 1; the row is limited to the last row, the
// column to the last column). After the first row rows start at column 1 again, after the
// first page pages start at row 1.
class SlotCursor {
public:
    SlotCursor(const Sheet& s, int firstRow, int firstCol);
    Slot next();
    Slot peek() const { return cur_; }

private:
    int rows_, cols_;
    Slot cur_;
};

// One text line of a label, positioned on the sheet (mm; y = top of the line).
struct TextLine {
    double x = 0, y = 0;
    double maxWidth = 0;  // room up to the label's right edge
    double heightPt = 0, widthPt = 0;
    bool sender = false;
    std::string text;     // UTF-8
};

// The lines of one label: the sender line (empty = none) at the text origin, the address lines
// (the block's lines 1-8 up to its last non-empty one) below it, two line heights lower under
// a sender. A label whose text needs all ten lines starts at the label's top edge rather than
// one line lower, so that no line falls off the label.
std::vector<TextLine> layoutLabel(const Sheet& s, const TextMetrics& m, int row, int col,
                                  std::string_view sender, const std::vector<std::string>& lines);

}  // namespace vd::lbl
