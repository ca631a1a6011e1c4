/*
 * Builds the print jobs as PageProducer closures that lay pages into whatever PageSink they are
 * handed, measuring with the given TextMeasurer. The list and the single address run NBR_SELECT,
 * whose entries pass through ListSink into a ListPrinter; the note needs no selection and goes
 * straight to layoutNote. Job settings are captured by value, but globals such as G().INIDATEI and
 * G().KUND_NOT are read when the producer runs, not when it is made. The summary pointer is
 * captured as it is, so its target must outlive the producer.
 */
#include "print/gui/listjob.h"

#include <cstdlib>
#include <map>

#include "address/zusatz.h"
#include "app/globals.h"
#include "app/startup.h"
#include "base/settings.h"
#include "print/address_block.h"
#include "util/date.h"
#include "util/datefunc.h"

namespace vd::print {

std::string todayText() { return DTOC(Date::today()); }

ListOptions listOptionsFor(int df, ListKind kind, double paperW, double paperH) {
    ListOptions o;
    o.df = df;
    o.kind = kind;
    o.kurzname = G().CKURZNAME;
    o.dateText = todayText();
    o.manyPerSheet = G().LMEHRALSEINESEITE;
    o.startCols = startColumns(df, G().INIDATEI);
    o.paperWidthMm = paperW;
    o.paperHeightMm = paperH;
    // Portrait is only the input of the rule; paper format and df decide whether the result is
    // landscape.
    o.landscape = orientationRule(listPaperFormat(df), df, Orientation::Portrait) == Orientation::Landscape;
    return o;
}

namespace {

// Country patterns by country name, looked up once per job.
class CountryCache {
public:
    // A pattern stays for the life of the cache, so a run prints all addresses of a country alike.
    char muster(const std::string& land) {
        auto it = cache_.find(land);
        if (it == cache_.end()) it = cache_.emplace(land, countryLayout(land).muster).first;
        return it->second;
    }

private:
    std::map<std::string, char> cache_;
};

// Copied field by field: a field new in sel::Entry reaches the layout only once it is added here
// too. The caller supplies the extra text and the pattern, which the entry itself does not hold.
ListEntry toListEntry(const sel::Entry& e, const std::string& extra, char muster) {
    ListEntry l;
    l.addressLine = e.addressLine;
    l.numberText = e.numberText;
    l.firma = e.firma;
    l.sp2 = e.sp2;
    l.land = e.land;
    l.plz = e.plz;
    l.plz2 = e.plz2;
    l.ort = e.ort;
    l.strasse = e.strasse;
    l.postfach = e.postfach;
    l.telefon = e.telefon;
    l.telefax = e.telefax;
    l.commLine = e.commLine;
    l.bemerkung = e.bemerkung;
    l.noteText = extra;
    l.fsort = e.fsort;
    l.muster = muster;
    l.landkz = e.landkz;
    l.landkz2 = e.landkz2;
    l.name = e.name;
    l.vorname = e.vorname;
    l.abteilung = e.abteilung;
    l.sex = e.sex;
    l.language = e.language;
    l.funktion = e.funktion;
    l.bereich = e.bereich;
    l.telefon1 = e.telefon1;
    l.telefax1 = e.telefax1;
    l.email = e.email;
    l.telgesch = e.telgesch;
    l.handy = e.handy;
    return l;
}

// Additional-field lines of an address: "Þname:Þvalue" per defined field with a value (numbers
// only above 0).
std::string fieldLines(const addr::Definitions& defs, const std::string& number6) {
    std::string out;
    const addr::ZusatzValues v = addr::loadValues(number6);
    for (int n = 1; n <= 9; ++n) {
        const addr::FieldDefinition* d = defs.field(n);
        // Definitions count from 1, values from 0: field 3 has its value in v[2].
        const std::string& val = v[size_t(n - 1)];
        if (!d || val.empty()) continue;
        // atof gives 0 for text without a leading number, so in a number field "abc" is dropped
        // just like "0" or "-2".
        if (d->kind == 'N' && std::atof(val.c_str()) <= 0) continue;
        // The break goes before each further line, so the text neither starts nor ends with an
        // empty one.
        if (!out.empty()) out += "\r\n";
        out += std::string(kFieldMarker) + d->caption + ":" + std::string(kFieldMarker) + val;
    }
    return out;
}

// Receives the selected entries one by one and passes them on at once; it keeps only a reference
// to the ListPrinter, which must live longer.
class ListSink : public sel::SelectionSink {
public:
    ListSink(ListPrinter& lp, bool notes, bool fields) : lp_(lp), notes_(notes), fields_(fields) {
        if (fields_) defs_ = addr::loadDefinitions();
    }
    void entry(const sel::Entry& e) override {
        std::string extra;
        // Entries that are not address lines get no extra text and the fixed pattern '0', without
        // a country lookup.
        if (e.addressLine) {
            if (fields_) extra = fieldLines(defs_, e.numberText);
            // Additional fields come first, then the note on a new line.
            if (notes_ && !e.notiz.empty()) extra += (extra.empty() ? "" : "\r\n") + e.notiz;
        }
        lp_.add(toListEntry(e, extra, e.addressLine ? countries_.muster(e.land) : '0'));
    }

private:
    ListPrinter& lp_;
    bool notes_, fields_;
    addr::Definitions defs_;
    CountryCache countries_;
};

}  // namespace

// For callers outside a selection run: no cache, so each call looks the country up again, also for
// entries that are not address lines.
ListEntry listEntryFrom(const sel::Entry& e, const std::string& extra) {
    return toListEntry(e, extra, countryLayout(e.land).muster);
}

PageProducer listProducer(const ListJobSettings& s, sel::Summary* summary) {
    return [s, summary](PageSink& sink, TextMeasurer& m) {
        ListOptions o = listOptionsFor(s.df, ListKind::List, s.paperWidthMm, s.paperHeightMm);
        const auto& lists = registerLists();
        // An index outside the lists, such as -1, leaves o.groups at its default.
        if (s.registerIndex >= 0 && s.registerIndex < int(lists.size()))
            o.groups = registerGroups(lists[size_t(s.registerIndex)]);
        o.numbers = s.numbers;
        // Field lines travel in noteText like the note itself, so either choice must switch the
        // note output on.
        o.notes = s.notes || s.fields;
        ListPrinter lp(o, sink, m);
        ListSink ls(lp, s.notes, s.fields);
        sel::Criteria c = s.criteria;
        // Overrides any order in the caller's criteria; s.criteria itself stays unchanged.
        c.order = sel::Order::Name;
        sel::Options opt;
        opt.mode = sel::Mode::List;
        opt.withNote = s.notes;
        // The callback turns false once DRUCKENABBRECHEN is set; finish() and the summary still
        // follow after that.
        const sel::Summary sum = sel::NBR_SELECT(c, opt, ls, [](const std::string&) { return !G().DRUCKENABBRECHEN; });
        lp.finish();
        if (summary) *summary = sum;
    };
}

PageProducer singleAddressProducer(int number, int df, sel::Summary* summary) {
    return [number, df, summary](PageSink& sink, TextMeasurer& m) {
        ListOptions o = listOptionsFor(df, ListKind::Single);
        o.notes = G().KUND_NOT;
        ListPrinter lp(o, sink, m);
        ListSink ls(lp, G().KUND_NOT, false);
        sel::Criteria c;
        c.number = number;
        sel::Options opt;
        opt.mode = sel::Mode::Single;
        opt.withNote = G().KUND_NOT;
        const sel::Summary sum = sel::NBR_SELECT(c, opt, ls, [](const std::string&) { return !G().DRUCKENABBRECHEN; });
        lp.finish();
        if (summary) *summary = sum;
    };
}

double noteTabFactor() {
    const std::string v = GETPVPROFSTRING("Vardeno", "Tab", "0.9", installIni(G().DEFPFAD));
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    // end still at the start means no number was read. "abc", "0" and "-1" give 0.9, while "1.2x"
    // gives 1.2 because strtod stops at the x.
    return (end == v.c_str() || d <= 0) ? 0.9 : d;
}

PageProducer noteProducer(const NoteJobSettings& s) {
    return [s](PageSink& sink, TextMeasurer& m) {
        NoteOptions o;
        o.df = s.df;
        o.title = s.title;
        o.kurzname = G().CKURZNAME;
        o.dateText = todayText();
        o.manyPerSheet = G().LMEHRALSEINESEITE;
        o.startCols = noteStartColumns(s.df, G().INIDATEI);
        // The window's stops are screen pixels; screenDpi and the factor from the installation
        // file go into their conversion to millimetres.
        o.tabStopsMm = noteTabStopsMm(s.stops, s.df, s.screenDpi, noteTabFactor());
        layoutNote(o, s.lines, sink, m, [] { return !G().DRUCKENABBRECHEN; });
    };
}

std::vector<std::string> noteTextLines(const std::string& utf8) { return noteLines(utf8, 79); }

}  // namespace vd::print
