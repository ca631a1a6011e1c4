/*
 * Moves a printer set between its INI section and a PrinterSet, and holds the paper table and the
 * rules that derive paper name and orientation from a print format. Loading and saving must name
 * the same keys, or a value is lost on the way. The orientation rule works on the paper name, so a
 * job first gets its name from the print format and then asks for the orientation.
 */
#include "print/printerset.h"

#include <cmath>
#include <string>

#include "base/settings.h"

namespace vd::print {

namespace {

const PaperSize kPapers[] = {
    {1, "Letter", 215.9, 279.4},  {3, "Tabloid", 279.4, 431.8}, {5, "Legal", 215.9, 355.6},
    {7, "Executive", 184.15, 266.7}, {8, "A3", 297, 420},     {9, "A4", 210, 297},
    {11, "A5", 148, 210},         {12, "B4", 257, 364},         {13, "B5", 182, 257},
    {20, "Env10", 104.8, 241.3},  {27, "DL", 110, 220},         {28, "C5", 162, 229},
    {70, "A6", 105, 148},
};

std::string num(int v) { return std::to_string(v); }

}  // namespace

// Empty text and 0 are also the defaults loadPrinterSet passes, so a set with one of these six
// keys missing counts as incomplete. The other fields are not considered.
bool PrinterSet::complete() const {
    return !treiber.empty() && !geraet.empty() && !port.empty() && orient != 0 && zufuhr != 0 &&
           papiergr != 0;
}

const char* printerSection(bool label) { return label ? "Etikettendrucker" : "Vardeno"; }

PrinterSet loadPrinterSet(bool label, const std::string& ini) {
    const char* sec = printerSection(label);
    PrinterSet s;
    s.treiber = GETPVPROFSTRING(sec, "Treiber", "", ini);
    s.geraet = GETPVPROFSTRING(sec, "Geraet", "", ini);
    s.port = GETPVPROFSTRING(sec, "Port", "", ini);
    s.orient = GETPVPROFINT(sec, "Orient", 0, ini);
    s.zufuhr = GETPVPROFINT(sec, "Zufuhr", 0, ini);
    s.papiergr = GETPVPROFINT(sec, "Papiergr", 0, ini);
    s.size = GETPVPROFINT(sec, "size", 0, ini);
    s.extra = GETPVPROFINT(sec, "extra", 0, ini);
    if (label) {
        s.papierlaenge = GETPVPROFINT(sec, "Papierlaenge", 0, ini);
        s.papierbreite = GETPVPROFINT(sec, "Papierbreite", 0, ini);
    }
    return s;
}

bool savePrinterSet(bool label, const PrinterSet& s, const std::string& ini) {
    const char* sec = printerSection(label);
    bool ok = WRITEPVPROFSTRING(sec, "Treiber", s.treiber, ini);
    // The write stands left of && so that the remaining keys are still written after one has
    // failed; the other way round, the first failure would skip them.
    ok = WRITEPVPROFSTRING(sec, "Geraet", s.geraet, ini) && ok;
    ok = WRITEPVPROFSTRING(sec, "Port", s.port, ini) && ok;
    ok = WRITEPVPROFSTRING(sec, "Orient", num(s.orient), ini) && ok;
    ok = WRITEPVPROFSTRING(sec, "Zufuhr", num(s.zufuhr), ini) && ok;
    ok = WRITEPVPROFSTRING(sec, "Papiergr", num(s.papiergr), ini) && ok;
    ok = WRITEPVPROFSTRING(sec, "size", num(s.size), ini) && ok;
    ok = WRITEPVPROFSTRING(sec, "extra", num(s.extra), ini) && ok;
    // Own paper measures are stored for labels only; an ordinary set gets them back as 0.
    if (label) {
        ok = WRITEPVPROFSTRING(sec, "Papierlaenge", num(s.papierlaenge), ini) && ok;
        ok = WRITEPVPROFSTRING(sec, "Papierbreite", num(s.papierbreite), ini) && ok;
    }
    return ok;
}

const PaperSize* paperByCode(int code) {
    for (const auto& p : kPapers)
        if (p.code == code) return &p;
    return nullptr;
}

// The sides are sorted first, so 297 x 210 finds A4 (9) just as 210 x 297 does. Both sides must
// lie within 1 mm.
int paperCodeFor(double w, double h) {
    if (w > h) std::swap(w, h);
    for (const auto& p : kPapers)
        if (std::fabs(p.widthMm - w) <= 1 && std::fabs(p.heightMm - h) <= 1) return p.code;
    return 0;
}

const char* paperSourceName(int code) {
    switch (code) {
        case 1: return "Oberer Schacht";
        case 2: return "Unterer Schacht";
        case 3: return "Mittlerer Schacht";
        case 4: return "Manuell";
        case 5: return "Umschlag";
        case 6: return "Umschlag manuell";
        case 7: return "Automatisch";
        case 8: return "Traktor";
        case 9: return "Kleinformat";
        case 10: return "Großformat";
        case 11: return "Großraumschacht";
        case 14: return "Kassette";
        case 15: return "Formularquelle";
    }
    return "";
}

std::string listPaperFormat(int df) { return (df == 0 || df == 3) ? "A5" : "A4"; }

std::string notePaperFormat(int df) {
    if (df == 9) return "A44";
    return listPaperFormat(df);
}

// A turn swaps the requested orientation rather than forcing one: "A4" with format 2 makes
// landscape portrait and portrait landscape. The two name functions above give "A5" only for 0 and
// 3, so with their names the "A5" case does not turn.
Orientation orientationRule(std::string_view pf, int df, Orientation req) {
    if (pf == "A44") return req;
    bool turn = (pf == "A4" && (df == 1 || df == 2 || df == 3 || df == 9)) || (pf == "A5" && df > 3);
    if (!turn) return req;
    return req == Orientation::Portrait ? Orientation::Landscape : Orientation::Portrait;
}

}  // namespace vd::print
