#pragma once
// Address lists on planner pages (the "Adressliste"): the twelve print formats, the register
// (index tab) lists, the start columns, and the layout of address and contact entries on one,
// two, three or four logical pages per sheet. Entries come in one by one; each finished sheet
// goes to a PageSink at once, so a list of any length holds one sheet in memory.
//
// Positions are kept in the grid of the format: a column is the format's column width in
// points, a line its line height in points; column c, line n is at (c, n) grid units from the
// sheet's corner, and a text placed there has the top of its line cell at that point.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "print/page.h"

namespace vd::print {

inline constexpr double kMmToPt = 72.0 / 25.4;  // 2.834646

// Texts of the twelve print formats ("DIN A4" ... "Pocket (Filofax)").
inline constexpr int kFormatCount = 12;
const char* formatName(int nbrDf);

// Layout values of a print format.
struct ListFormat {
    int df;
    double colPt, linePt;               // grid column width and line height
    double bodyPt, smallPt, headPt;     // font sizes
    double firstUpper, firstLower;      // first line of the upper and the lower row
    int lines;                          // usable lines of a logical page
    std::array<const char*, 3> keys;    // Startspalten keys (nullptr = none)
    std::array<double, 3> defaultsMm;   // their defaults, in millimetres
    double lineEnd, col2, col3;         // right edge, department column, phone column
    int parts;                          // 1 one page, 2 side by side, 3 two by two
};
const ListFormat& listFormat(int nbrDf);

// START_SPALTE: the start column of a key in grid columns. The INI value and the default are
// both millimetres (Startspalten/key; -5 or missing = the default).
double START_SPALTE(std::string_view key, double defaultMm, double colPt, const std::string& iniFile);

// The seventeen register lists in the order of the combo box; the last is "Kein Register
// (Seiten immer füllen)".
const std::vector<std::string>& registerLists();
// The groups of a register list text: the words after the first of the 2nd-4th words whose
// leading number is above 0; none for a text without such a word.
std::vector<std::string> registerGroups(std::string_view listText);
// REGISTER: the 1-based register index of a key (the first three letters of FSORT) among the
// groups; 0 without groups; 99 when no group matches.
int REGISTER(std::string_view key, const std::vector<std::string>& groups);

// The marker that frames an additional field's name inside a note text ("Þname:Þvalue").
inline constexpr std::string_view kFieldMarker = "\xC3\x9E";

// One entry of the list: an address, or one of its contact persons.
struct ListEntry {
    bool addressLine = true;
    std::string numberText;  // 6 characters
    std::string firma, sp2, land, plz, plz2, ort, strasse, postfach;
    std::string telefon, telefax, commLine, bemerkung;
    std::string noteText;  // additional-field lines and/or the note (CR LF or LF)
    std::string fsort;
    char muster = '0';     // postal pattern of the country
    std::string landkz, landkz2;
    // Contact person.
    std::string name, vorname, abteilung, sex, language, funktion, bereich, telefon1, telefax1,
        email, telgesch, handy;
};

enum class ListKind { List, Single };

struct ListOptions {
    int df = 0;
    ListKind kind = ListKind::List;
    std::vector<std::string> groups;  // register groups; empty = fill pages
    bool numbers = false;             // print address numbers
    bool notes = false;               // print BEMERKUNG and the note text
    bool manyPerSheet = true;         // Vardeno/Mehrereseiten
    std::string fontFamily = "Arial";
    std::string kurzname = "Adressverwaltung";
    std::string dateText;             // today, "dd.mm.yyyy"
    double paperWidthMm = 210, paperHeightMm = 297;  // portrait measures of the paper
    bool landscape = false;           // the job's orientation
    std::array<double, 3> startCols{};  // start columns in grid columns (START_SPALTE)
};

// Start columns of a format from the user INI.
std::array<double, 3> startColumns(int df, const std::string& iniFile);
// Logical pages per sheet of a format on a paper: 1, 2, 3 (Personal) or 4.
int pagesPerSheet(const ListFormat& f, double paperWidthMm, double paperHeightMm);

// TEXT2OUT: the longest prefix of the trimmed text that fits into width (at least its first
// five characters), and the trimmed rest.
struct Split {
    std::string head, rest;
};
Split fitText(TextMeasurer& m, const Font& f, std::string_view text, double widthMm);

// Note text as printed lines: lines of at most 79 characters, wrapped at blanks.
std::vector<std::string> noteLines(std::string_view text, std::size_t width = 79);

// Text as lines of a width: broken at blanks; a word wider than the width is broken between
// characters. Nothing is dropped. Empty text gives no line.
std::vector<std::string> wrapText(TextMeasurer& m, const Font& f, std::string_view text, double widthMm);

// ADRESSDRU: lays out entries onto sheets. An address and its contact persons form a block that
// stays on one logical page: a block that does not fit below the entries before it starts the
// next logical page; only a block longer than an empty page is split, between its contact
// persons (the continued part begins with the address's name and "(Fortsetzung)"), and an
// entry longer than a page (a long note) continues line by line. Phone and fax numbers never
// break: a number wider than its column moves left into the room of the texts before it, and
// only when that is not enough is it set smaller. Texts wrap at blanks onto as many lines as
// they need.
class ListPrinter {
public:
    ListPrinter(ListOptions opt, PageSink& sink, TextMeasurer& measure);
    // One entry (address entries first, then their contacts).
    void add(const ListEntry& e);
    // Hands out the last sheet.
    void finish();
    int sheets() const { return sheets_; }

    // Grid helpers in millimetres.
    double xCol(double col) const { return col * colMm_; }
    double yLine(double line) const { return line * lineMm_; }

private:
    // One printed row: items relative to the start column (x) and the row's first line (y).
    struct Row {
        std::vector<Item> items;
        int lines = 1;
    };
    // An entry's rows; a page break may fall between any two of them only when the entry
    // alone is longer than a page.
    using Piece = std::vector<Row>;
    struct Cell {
        double col, limitCol;  // relative to the start column of the logical page
        std::string text;
        bool pic = false;      // a phone or fax number with its picture: never broken
        PictureId id = PictureId::Phone;
    };

    const ListFormat& f_;
    ListOptions o_;
    PageSink& sink_;
    TextMeasurer& m_;
    Font body_, small_, head_;
    double colMm_, lineMm_;
    int perSheet_;
    Page page_;
    bool sheetOpen_ = false;
    bool started_ = false;
    int reg_ = 0;
    int pos_ = 1;
    double line_ = 0;
    bool headJustPrinted_ = false;
    std::string label_;   // register label of the current logical page
    double wWidth_ = -1;  // fifteen "W" in the body font, per job
    int sheets_ = 0;
    bool stopped_ = false;
    std::vector<ListEntry> block_;  // the address being collected and its contact persons

    double start() const;
    double firstLine(int pos) const;
    double limit() const { return firstLine(pos_) + f_.lines; }
    // Rows that fit on an empty logical page below its head.
    int pageRows() const { return f_.lines - 4; }
    void newLogicalPage(const std::string& key, bool advance);
    void pageHead();
    void cutMarks();
    void endSheet();
    void rule();
    void flush();
    Row layoutRow(std::vector<Cell> cells) const;
    Piece addressPiece(const ListEntry& e);
    Piece contactPiece(const ListEntry& e) const;
    static int linesOf(const Piece& p);
    // Places a row on the next line; a full page continues on the next logical page first.
    void placeRow(const Row& r, const std::string& key);
    void placeAt(const Row& r);
};

}  // namespace vd::print
