#pragma once
// The two remembered printer sets (section "Vardeno" for ordinary printing, "Etikettendrucker"
// for labels) and the page-format rules every print job goes through.
//
// On Linux the stored keys mean (docs/printers.md):
//   Treiber  "CUPS" for a printer queue, "PDF" for a PDF file
//   Geraet   the CUPS queue name, or "PDF"
//   Port     the CUPS queue name again, or the path of the PDF file
//   Orient   1 portrait, 2 landscape
//   Zufuhr   paper source by the old numbering (7 = automatic; see paperSourceName)
//   Papiergr paper size by the old numbering (9 = A4, 11 = A5 ...; 256 = own size)
//   size, extra  kept as stored (no meaning here)
//   Papierlaenge, Papierbreite  labels: own paper size in tenths of a millimetre
#include <string>
#include <string_view>

#include "print/page.h"

namespace vd::print {

struct PrinterSet {
    std::string treiber, geraet, port;
    int orient = 0, zufuhr = 0, papiergr = 0;
    int size = 0, extra = 0;
    int papierlaenge = 0, papierbreite = 0;  // labels only
    bool operator==(const PrinterSet&) const = default;

    // None of driver, device, port, orientation, paper source and paper size is empty or 0.
    bool complete() const;
    bool isPdf() const { return treiber == "PDF" || geraet == "PDF"; }
};

inline constexpr const char* kPdfDevice = "PDF";

// Section of a set: "Vardeno" or "Etikettendrucker".
const char* printerSection(bool label);
// Reads / writes the set of the user INI file (values as trimmed decimal text). save returns
// false when the file cannot be written.
PrinterSet loadPrinterSet(bool label, const std::string& iniFile);
bool savePrinterSet(bool label, const PrinterSet& set, const std::string& iniFile);

// Paper sizes by their old numbers. Unknown numbers give nullptr.
struct PaperSize {
    int code;
    const char* name;     // "A4", "Letter" ...
    double widthMm, heightMm;  // portrait
};
const PaperSize* paperByCode(int code);
// The number of a paper size of these portrait measures (within 1 mm), 0 when none.
int paperCodeFor(double widthMm, double heightMm);
inline constexpr int kPaperA4 = 9;
inline constexpr int kPaperA5 = 11;
inline constexpr int kPaperUser = 256;
inline constexpr int kSourceAuto = 7;
// Name of a paper source number ("Automatisch", "Manuell" ...), "" when unknown.
const char* paperSourceName(int code);

// Paper format name of list and single-address jobs ("A5" for 0 and 3, else "A4") and of note
// jobs (9 gives "A44").
std::string listPaperFormat(int nbrDf);
std::string notePaperFormat(int nbrDf);
// The orientation a job prints in: the requested one, turned round when the format name is
// "A4" with a print format of 1, 2, 3 or 9, or "A5" with a print format above 3. "A44" keeps it.
Orientation orientationRule(std::string_view paperFormat, int nbrDf, Orientation requested);

}  // namespace vd::print
