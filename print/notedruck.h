#pragma once
// Notes on planner pages: the text lines of a note (as the note window wraps them) on one to
// four logical pages per sheet, with heading, page numbers and the window's tab stops. The
// layout of each print format is a table of values; sheets go to a PageSink one by one.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "print/page.h"

namespace vd::print {

enum class NoteVariant { A4, A5, FIL, SEN };

struct NoteFormat {
    int df;
    NoteVariant variant;
    const char* paper;               // "A4", "A5" or "A44"
    Orientation asked;               // before the orientation rule
    double colPt, linePt;
    double textPt, smallPt, headPt;
    int linesPerSheet;
    int pages;                       // logical pages per sheet
    std::array<double, 4> firstLines;
    std::array<const char*, 2> keys; // Startspalten keys
    std::array<double, 3> defaultsMm; // first key; second key (SEN) or the later pages (FIL)
    double rightEdge, titleLimit;
    double tabBase;                  // tab factor base of the format
};
const NoteFormat& noteFormat(int nbrDf);

struct NoteOptions {
    int df = 0;
    std::string title;       // the note window's title
    std::string kurzname = "Adressverwaltung";
    std::string dateText;    // today, "dd.mm.yyyy"
    bool manyPerSheet = true;
    std::string fontFamily = "Arial";
    double paperWidthMm = 210, paperHeightMm = 297;  // portrait measures
    // Start columns (grid columns): first page, second (SEN) / later pages (FIL).
    std::array<double, 2> startCols{};
    std::vector<double> tabStopsMm;  // from the tab origin
};

// Start columns of a note format from the user INI (millimetres; defaults in millimetres).
std::array<double, 2> noteStartColumns(int df, const std::string& iniFile);
// The window's tab stops (pixels on the screen) in millimetres on paper: stop x base of the
// format x Tab factor (Vardeno/Tab of the installation file, default 0.9), at screen dpi.
std::vector<double> noteTabStopsMm(const std::vector<int>& stops, int df, double screenDpi, double tabFactor);
// The orientation a note job prints in (the asked one through the orientation rule).
Orientation noteOrientation(int df);

// Lays out the lines. keepGoing is asked before each line; false stops the job.
// Returns the number of sheets handed out.
int layoutNote(const NoteOptions& o, const std::vector<std::string>& lines, PageSink& sink, TextMeasurer& m,
               const std::function<bool()>& keepGoing = {});

}  // namespace vd::print
