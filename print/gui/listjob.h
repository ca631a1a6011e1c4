#pragma once
// The print jobs of the address list, the single address and the note as page producers: the
// selection run feeds the list layout, the note lines feed the note layout. The windows run them
// through runPrintJob (preview, printer); vdadm runs them into a PDF file.
#include <QString>

#include <string>
#include <vector>

#include "print/adrliste.h"
#include "print/gui/printjob.h"
#include "print/notedruck.h"
#include "search/select.h"

namespace vd::print {

struct ListJobSettings {
    int df = 0;
    int registerIndex = 16;   // index into registerLists(); 16 = no register
    bool numbers = false;
    bool notes = false;       // "Adress&notiz"
    bool fields = false;      // "&Zusatzfelder"
    sel::Criteria criteria;   // order and initials are set by the job
    double paperWidthMm = 210, paperHeightMm = 297;
};

// The layout options of a list job: start columns, kurzname, today, Mehrereseiten.
ListOptions listOptionsFor(int df, ListKind kind, double paperW = 210, double paperH = 297);

// The entry of the list layout for a selected entry (country pattern from the country table).
ListEntry listEntryFrom(const sel::Entry& e, const std::string& extraText);

// The address list: NBR_SELECT in list mode into the list layout. summary receives the counts.
PageProducer listProducer(const ListJobSettings& s, sel::Summary* summary = nullptr);
// One address with its contacts and its note ("Einzeladresse").
PageProducer singleAddressProducer(int number, int df, sel::Summary* summary = nullptr);

// A note: its lines as printed, the window's tab stops in screen pixels.
struct NoteJobSettings {
    int df = 0;
    std::string title;
    std::vector<std::string> lines;
    std::vector<int> stops;
    double screenDpi = 96;
};
PageProducer noteProducer(const NoteJobSettings& s);
// Vardeno/Tab of the installation file Vdx.ini in the program directory (default 0.9).
double noteTabFactor();

// Lines of a note text for printing without a window: lines wrapped at 79 characters.
std::vector<std::string> noteTextLines(const std::string& utf8);

// Today as "dd.mm.yyyy".
std::string todayText();

}  // namespace vd::print
