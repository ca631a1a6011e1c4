/*
 * Runs one address selection into the chosen target and reports the outcome as an ExportResult.
 * runExport checks the request first, then passes sel::NBR_SELECT a sink that gets one sel::Entry
 * per call. Text lines are collected in memory and written after the run, table rows are committed
 * as they arrive, and vCard and CSV text is drained to the file in pieces; the Writer target is
 * left to writeWriterSource. Entries hold UTF-8, and oem() converts them on the way into text
 * lines and table fields, so line lengths count converted bytes. Helpers for separators, record
 * ends, file names and refused paths keep the targets' rules in one place.
 */
#include "exchange/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/appobject.h"
#include "app/globals.h"
#include "data/catalog.h"
#include "data/dberror.h"
#include "data/nettable.h"
#include "data/table.h"
#include "exchange/csv.h"
#include "exchange/filewrite.h"
#include "exchange/vcard.h"
#include "exchange/writersource.h"
#include "print/address_block.h"
#include "print/labellist.h"
#include "util/codepage.h"
#include "util/datefunc.h"
#include "util/strutil.h"

namespace vd::xch {

namespace fs = std::filesystem;
using db::DbError;
using db::Table;

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 0x7F are where char is signed.
std::string upperAscii(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Counted in converted bytes without the line end. For data lines it covers the whole joined
// record, separators included.
constexpr size_t kLineMax = 290;
const std::string kCRLF = "\r\n";

std::string oem(std::string_view utf8) { return utf8ToOem(utf8); }

bool isOneOf(std::string_view s, std::initializer_list<const char*> list) {
    for (const char* x : list)
        if (s == x) return true;
    return false;
}

// A value must not carry the target's separators or line ends into the line.
std::string cleanValue(std::string v, Target t) {
    // Each of these bytes becomes one space, so the value keeps its length. 0x1A is among them
    // because runExport ends the text file with that byte, and a reader would stop at an earlier
    // one.
    for (auto& c : v)
        if (c == '\r' || c == '\n' || c == '\f' || c == '\x1A' || c == '\t') c = ' ';
    switch (t) {
    case Target::AmiPro:
        // '~' separates values and '#' ends the record for this target, see separatorOf and
        // recordEndOf.
        for (auto& c : v)
            if (c == '~' || c == '#') c = '-';
        break;
    case Target::WordPerfect:
        // Both marks of this target, ^R and ^E, begin with the caret, so replacing that one
        // character is enough.
        for (auto& c : v)
            if (c == '^') c = ' ';
        break;
    case Target::Word:
        // The value is quoted only when it holds a semicolon or a quote, and inner quotes are
        // doubled: a;"b" becomes "a;""b""". Without quoting, the semicolon would shift the values
        // after it by one column.
        if (v.find(';') != std::string::npos || v.find('"') != std::string::npos) {
            std::string q = "\"";
            for (char c : v) {
                if (c == '"') q += '"';
                q += c;
            }
            return q + "\"";
        }
        break;
    default: break;
    }
    return v;
}

// A number that ends in a slash, trailing blanks aside, counts as empty: "0221/ " gives "". Other
// values come back as they were, trailing blanks included, because the trimmed copy serves only
// for the test.
std::string phoneValue(const std::string& v) {
    std::string t = v;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return !t.empty() && t.back() == '/' ? std::string() : v;
}

std::string line80(char c) { return std::string(80, c); }

std::string cut(std::string s) {
    if (s.size() > kLineMax) s.resize(kLineMax);
    return s;
}

// The 15 lines before the data (line 12 is filled at the end).
std::vector<std::string> headerLines(const ExportRequest& r, const std::string& krz) {
    const auto& c = r.criteria;
    auto orAlle = [](const std::string& s) { return s.empty() ? std::string("Alle") : s; };
    // Despite its name this does not trim; tr does that around it. Conversion comes before
    // UPPER850 because that function works on the converted bytes.
    auto trimU = [](const std::string& s) { return UPPER850(oem(s)); };
    auto tr = [](std::string s) {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
        size_t b = s.find_first_not_of(" \r\n");
        return b == std::string::npos ? std::string() : s.substr(b);
    };
    std::vector<std::string> l;
    vd::Date d = r.today.empty() ? vd::Date::today() : r.today;
    l.push_back(oem("Adressen für " + std::string(targetInfo(r.target).text) + " " + DTOC(d) + " " + krz));
    l.push_back(line80('='));
    std::string country = tr(c.country).empty() ? std::string(sel::kAllCountries) : c.country;
    // The label and its padding always make 19 characters (4 + 15 here, 12 + 7 for the postcodes),
    // so the values of the criteria lines start in the same column.
    l.push_back(oem("Land" + std::string(15, ' ') + country));
    // From here pc holds converted bytes. Only the label beside it goes through oem() below, since
    // a second conversion would garble umlauts.
    std::string pc = tr(trimU(c.postcodes));
    // Line ends inside the criterion would split this header line and upset the fixed count of 15.
    for (auto& ch : pc)
        if (ch == '\r' || ch == '\n') ch = ' ';
    l.push_back(oem("Postleitzahl" + std::string(7, ' ')) + (pc.empty() ? "Alle" : pc));
    l.push_back(oem("Branche" + std::string(12, ' ') + orAlle(sel::categoryText(c.categories))));
    l.push_back(oem("Suchtext" + std::string(11, ' ')) + orAlle(tr(trimU(c.remark))));
    l.push_back(line80('-'));
    // If all three fields are blank the line says "Alle". Otherwise each keeps its place, so with
    // only the second one filled the text starts with the five blanks that follow the empty first.
    auto three = [&](const std::array<std::string, 3>& a) {
        if (tr(a[0]).empty() && tr(a[1]).empty() && tr(a[2]).empty()) return std::string("Alle");
        return tr(trimU(a[0])) + "     " + tr(trimU(a[1])) + "     " + tr(trimU(a[2]));
    };
    l.push_back(oem("Funktion" + std::string(11, ' ')) + three(c.functions));
    l.push_back(oem("Bereich" + std::string(12, ' ')) + three(c.areas));
    l.push_back(oem("Suchtext" + std::string(11, ' ')) + orAlle(tr(trimU(c.contactRemark))));
    l.push_back(line80('='));
    // Index 11, left empty because the selection has not been counted here. runExport fills it by
    // position, so a line added or removed above must be matched there.
    l.push_back("");
    l.push_back(line80('='));
    const std::string sep = separatorOf(r.target);
    std::string names;
    // Eight names plus PLZ2 make nine columns, in the order of the values in dataLine. The two
    // lists must be changed together.
    for (const char* n : {"Adressnr", "Firma", "Firma2", "Abteilung", "Name", "Straße", "Ort", "Endung"})
        names += oem(n) + sep;
    names += "PLZ2" + recordEndOf(r.target);
    l.push_back(names);
    l.push_back(line80('-'));
    for (auto& s : l) s = cut(s);
    return l;
}

// ---- Text targets -----------------------------------------------------------------------

class TextSink : public sel::SelectionSink {
public:
    explicit TextSink(Target t) : t_(t) {}
    // Lines are kept until the run is over, because sorting needs them all and the header needs
    // the summary. The key is converted as well, so the sort compares code page bytes.
    void entry(const sel::Entry& e) override { lines_.push_back({oem(e.fsort), dataLine(e, t_)}); }
    struct Line {
        std::string key, text;
    };
    std::vector<Line> lines_;

private:
    Target t_;
};

// ---- dBASE targets ----------------------------------------------------------------------

class TableSink : public sel::SelectionSink {
public:
    TableSink(Table& t, Target target, bool withNote) : t_(t), target_(target), withNote_(withNote) {}
    void entry(const sel::Entry& e) override {
        // The row is added first, the puts then fill that row, and commit closes it. The block
        // input is filled for addresses with and without a contact; only the language is blanked
        // when there is none.
        t_.appendBlank();
        BlockInput b;
        b.language = e.hasContact ? e.language : std::string();
        b.number = e.numberText;
        b.firma = e.firma;
        b.sp2 = e.sp2;
        b.plz = e.plz;
        b.plz2 = e.plz2;
        b.ort = e.ort;
        b.strasse = e.strasse;
        b.postfach = e.postfach;
        b.land = e.land;
        b.contactName = e.name;
        b.department = e.abteilung;
        b.sex = e.sex;
        b.anrede = e.anrede;
        AddressBlock block = LADRUCK(b);
        // The block is read from index 1 to 8, so its lines match the fields POST_1 to POST_8
        // without an offset.
        for (int i = 1; i <= 8; ++i) put("POST_" + std::to_string(i), block[static_cast<size_t>(i)]);
        put("BRIEFANRED",
            BRIEFANRED(e.firma, e.anrede, e.hasContact ? e.name : std::string(), e.sex, e.hasContact ? e.language : ""));
        put("MATCHCODE", e.fsort);
        // The postcode in front of the town is plz, and plz2 steps in only when plz is empty.
        put("REPLORT", (e.plz.empty() ? e.plz2 : e.plz) + " " + e.ort);
        put("ADRESSNR", e.numberText);
        put("NAME", e.firma);
        put("NAME2", e.sp2);
        put("STRASSE", e.strasse);
        put("POSTFACH", e.postfachText);
        put("ORT", e.ort);
        put("PLZ", e.plz);
        put("PLZ2", e.plz2);
        put("TEL1", phoneValue(e.telefon));
        // The company fax goes into two fields, FAX1 and TELEFAX, so a change to one has to be
        // made to the other too.
        put("FAX1", phoneValue(e.telefax));
        put("TELEFAX", phoneValue(e.telefax));
        // Field and member names cross here: BTX1 takes commLine and EMAIL1 takes btx, while the
        // member email goes to EMAIL2 further down.
        put("BTX1", e.commLine);
        put("EMAIL1", e.btx);
        put("BEMERK", e.bemerkung);
        put("BRANCHE", e.branche);
        put("LAND", e.land);
        put("LANDKZ", e.countryFound ? e.landkz : std::string());
        // Without a contact person the company name stands in, so the field is filled for such
        // addresses as well.
        put("ANSPRECH", e.hasContact ? e.name : e.firma);
        // CANREDE is asked only when a sex is stored; otherwise the field is written as an empty
        // string.
        put("ANREDE", e.sex.empty() ? std::string() : CANREDE(e.sex, e.language));
        put("VORNAME", e.vorname);
        put("GESCHLECHT", e.sex);
        put("TEL2", phoneValue(e.telefon1));
        put("FAX2", phoneValue(e.telefax1));
        put("TELGESCH2", phoneValue(e.telgesch));
        put("HANDY2", phoneValue(e.handy));
        put("EMAIL2", e.email);
        put("FUNKTION", e.funktion);
        put("BEREICH", e.bereich);
        put("ABTEILUNG", e.abteilung);
        put("BEMERK11", e.bemerk11);
        put("BEMERK12", e.bemerk12);
        // All three table targets are created from the same field list, but the note is written
        // for dBASE alone, and only when the request asks for it.
        if (target_ == Target::Dbase && withNote_ && !e.notiz.empty()) t_.putString("NOTIZ", oem(e.notiz));
        t_.commit();
    }

private:
    // The fields above pass through here for conversion, so callers hand over UTF-8; a value
    // converted beforehand would be converted twice.
    void put(const std::string& f, const std::string& utf8) { t_.putString(f, oem(utf8)); }
    Table& t_;
    Target target_;
    bool withNote_;
};

// ---- Label list -------------------------------------------------------------------------

class LabelSink : public sel::SelectionSink {
public:
    explicit LabelSink(Table& t) : t_(t) {}
    void entry(const sel::Entry& e) override {
        t_.appendBlank();
        // The numbers do not follow the order of the calls: sp2 sits in L14 and plz2 in L13. L2
        // must stay the company, since runExport builds the order by name on it.
        put("L1", e.numberText);
        put("L2", e.firma);
        put("L14", e.sp2);
        put("L3", e.plz);
        put("L13", e.plz2);
        put("L4", e.ort);
        put("L5", e.strasse);
        put("L6", e.postfach);
        put("L7", e.land);
        put("L8", e.name);
        put("L9", e.abteilung);
        put("L10", e.language);
        put("L11", e.sex);
        put("L12", e.anrede);
        t_.commit();
        t_.unlockRecord();
    }

private:
    void put(const char* f, const std::string& utf8) { t_.putString(f, oem(utf8)); }
    Table& t_;
};

// Runs a selection into a text sink whose text goes to the file piece by piece.
template <class Sink, class Select>
sel::Summary streamTo(const std::string& path, Sink& inner, Select select) {
    // Stands between the selection and the real sink: begin, end and entry are passed on, and
    // after an entry the collected text is written out once it reaches 65536 bytes. Memory use
    // therefore stays near that size plus one entry, however long the selection is. The inner sink
    // has to offer text() and clearText().
    class Draining : public sel::SelectionSink {
    public:
        Draining(Sink& s, FileReplacing& f) : s_(s), f_(f) {}
        void begin(const sel::Criteria& c) override { s_.begin(c); }
        void end(const sel::Summary& sum) override { s_.end(sum); }
        void entry(const sel::Entry& e) override {
            s_.entry(e);
            if (s_.text().size() >= (1u << 16)) drain();
        }
        void drain() {
            f_.write(s_.text());
            s_.clearText();
        }

    private:
        Sink& s_;
        FileReplacing& f_;
    };
    // The last drain comes after select has returned, because the rest below the threshold and
    // anything the sink adds in end() is still in memory. commit comes last; an exception in the
    // selection or in a write skips it.
    FileReplacing file(path);
    Draining d(inner, file);
    sel::Summary sum = select(d);
    d.drain();
    file.commit();
    return sum;
}

ExportResult fail(ExportResult::Kind k, std::string msg) {
    ExportResult r;
    r.kind = k;
    r.message = std::move(msg);
    return r;
}

// Finds the file with the same base name and another suffix, whatever the case of its name on
// disk; "" when there is none.
std::string companion(const std::string& path, const char* ext) {
    std::string p = replaceSuffix(path, ext);
    auto found = db::findFileNoCase(p);
    return found ? *found : std::string();
}

bool exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

std::string summaryNote(const sel::Summary& s) { return sel::summaryText(s, "\r"); }

}  // namespace

// ---- Targets ------------------------------------------------------------------------------

const std::vector<TargetInfo>& targets() {
    // Positions matter, as targetIndex returns them and targetInfo looks entries up by them. A
    // Target without a row here would get index 0 and so the data of the first entry. The list is
    // built once and lives to the end of the program, so the references and pointers handed out
    // stay valid.
    static const std::vector<TargetInfo> list = {
        {Target::AmiPro, "Ami Pro für Windows", "amipro", "TXT"},
        {Target::Word, "MS Word und WinWord", "word", "TXT"},
        {Target::WordPerfect, "Word Perfect", "wordperfect", "TXT"},
        {Target::Text4, "IBM Text4", "text4", "DBF"},
        {Target::Textmaker, "Textmaker", "textmaker", "TXT"},
        {Target::StarWriter, "StarWriter", "starwriter", "DBF"},
        {Target::Ascii, "ASCII Textdatei", "ascii", "TXT"},
        {Target::Dbase, "dBase III Format", "dbase", "DBF"},
        {Target::Labels, "Adressaufkleber", "labels", ""},
        {Target::VCard, "vCard 4.0", "vcard", "VCF"},
        {Target::Csv, "CSV (Tabellenkalkulation)", "csv", "CSV"},
        {Target::Writer, "LibreOffice Writer (Serienbrief)", "writer", ""},
    };
    return list;
}

const TargetInfo& targetInfo(Target t) { return targets().at(static_cast<size_t>(targetIndex(t))); }

int targetIndex(Target t) {
    const auto& l = targets();
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i].target == t) return static_cast<int>(i);
    return 0;
}

const TargetInfo* targetByFormat(std::string_view format) {
    // Formats in the list are lower case, so lowering the input is enough to ignore case. After
    // the list come three aliases: "vcf", "label" and "etiketten".
    std::string f(format);
    for (auto& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& t : targets())
        if (f == t.format) return &t;
    if (f == "vcf") return &targetInfo(Target::VCard);
    if (f == "label" || f == "etiketten") return &targetInfo(Target::Labels);
    return nullptr;
}

bool isTextTarget(Target t) {
    return t == Target::AmiPro || t == Target::Word || t == Target::WordPerfect || t == Target::Textmaker ||
           t == Target::Ascii;
}
bool isTableTarget(Target t) { return t == Target::Text4 || t == Target::StarWriter || t == Target::Dbase; }

// Goes between two values. For Textmaker and ASCII that is a line end, so a record takes nine
// lines and an empty value still takes its own; only the fixed count shows where the next record
// starts.
std::string separatorOf(Target t) {
    switch (t) {
    case Target::WordPerfect: return "^R\r\n";
    case Target::AmiPro: return "~";
    case Target::Textmaker:
    case Target::Ascii: return "\r\n";
    case Target::Word: return ";";
    default: return "";
    }
}

std::string recordEndOf(Target t) {
    // For WordPerfect the last value is closed by the separator too, before the end mark. Targets
    // with "" here end their record with the line end that runExport adds to each line.
    switch (t) {
    case Target::WordPerfect: return separatorOf(t) + "^E\r\f";
    case Target::AmiPro: return "#";
    default: return "";
    }
}

std::string salutationValue(const sel::Entry& e) {
    const std::string& sex = e.sex;
    std::string word;
    // Only the listed letters yield a word; any other sex leaves it empty. Without a contact the
    // word stands alone and the name is not used; with one, the word and the name are joined by a
    // blank, or whichever of the two is filled is returned.
    if (isOneOf(sex, {"m", "M", "w", "W", "f", "F"})) word = CANREDE(sex, e.hasContact ? e.language : "");
    if (!e.hasContact) return word;
    if (word.empty()) return e.name;
    return e.name.empty() ? word : word + " " + e.name;
}

std::string dataLine(const sel::Entry& e, Target t) {
    const std::string sep = separatorOf(t);
    // landkz2 is preferred and landkz is the fallback, both only for a country that was found.
    // With code "D", plz "50667" and ort "Köln" the place reads "D-50667 Köln"; without a code it
    // is "50667 Köln".
    std::string code = e.countryFound ? (e.landkz2.empty() ? e.landkz : e.landkz2) : std::string();
    std::string place = e.plz + " " + e.ort;
    if (!code.empty()) place = code + "-" + place;
    // Nine values in the order of the names in headerLines. An empty value stays in the list, as
    // dropping it would shift the rest. The department brings its own leading blank, the street
    // gives way to postfachText when empty, and value 8 is "r" only for sex "M" or "m".
    std::vector<std::string> v = {
        e.numberText,
        e.firma,
        e.sp2,
        e.abteilung.empty() ? std::string() : " " + e.abteilung,
        salutationValue(e),
        !e.strasse.empty() ? e.strasse : e.postfachText,
        place,
        (e.sex == "M" || e.sex == "m") ? "r" : "",
        e.plz2,
    };
    std::string line;
    // Values are converted first and cleaned second, so cleanValue judges the very bytes that go
    // into the file. The separators are added after cleaning and so survive it.
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) line += sep;
        line += cleanValue(oem(v[i]), t);
    }
    return line + recordEndOf(t);
}

std::string replaceSuffix(const std::string& path, std::string_view ext) {
    // A dot counts only inside the file name and not as its first character. "/a.b/list" with
    // "CDX" becomes "/a.b/list.CDX", ".profile" is kept whole before the new suffix, and
    // "x.tar.gz" with an empty suffix becomes "x.tar".
    size_t slash = path.find_last_of('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    std::string base = (dot == std::string::npos || dot < nameStart || dot == nameStart) ? path : path.substr(0, dot);
    return ext.empty() ? base : base + "." + std::string(ext);
}

std::string suggestFileName(const std::string& dirIn, const std::string& krz, std::string_view ext) {
    std::string dir = dirIn.empty() || dirIn.back() == '/' ? dirIn : dirIn + "/";
    // Pads with zeros to the given width: 7 with width 2 gives "07", so with ext "TXT" the name
    // ends in "07.TXT".
    auto name = [&](int n, int width) {
        std::string num = std::to_string(n);
        if (static_cast<int>(num.size()) < width) num.insert(0, static_cast<size_t>(width) - num.size(), '0');
        return dir + "ADR" + krz + num + "." + std::string(ext);
    };
    // A name that differs from an existing one only in case counts as taken too.
    auto taken = [&](const std::string& p) {
        return exists(p) || db::findFileNoCase(p).has_value();
    };
    for (int n = 1; n <= 99; ++n)
        if (!taken(name(n, 2))) return name(n, 2);
    for (int n = 100; n <= 999; ++n)
        if (!taken(name(n, 3))) return name(n, 3);
    // Reached only when 01 to 999 are all taken. This name is returned without a look at the disk;
    // runExport still asks before it replaces an existing file.
    return name(1000, 4);
}

std::string refuseTarget(const std::string& path, const std::string& dataDir) {
    if (path.empty() || path.back() == '/') return "Bitte eine Zieldatei angeben.";
    // With the error code overloads a failed query reads as false or an empty path instead of
    // throwing, so the checks below can go on to their own messages.
    std::error_code ec;
    fs::path p(path);
    fs::path dir = p.parent_path().empty() ? fs::current_path(ec) : p.parent_path();
    if (fs::exists(p, ec) && fs::is_directory(p, ec)) return "Die Zieldatei " + path + " ist ein Verzeichnis.";
    if (!fs::is_directory(dir, ec)) return "Das Verzeichnis " + dir.string() + " gibt es nicht.";
    if (dataDir.empty()) return {};
    // Both directories are resolved before they are compared, so links and ".." on the way do not
    // hide that they are the same place.
    fs::path a = fs::weakly_canonical(dir, ec), b = fs::weakly_canonical(fs::path(dataDir), ec);
    // The target may be a link to a live file: follow it.
    fs::path real = fs::exists(p, ec) ? fs::canonical(p, ec) : p;
    // Either the named directory is the data directory, or the target is a link whose real file
    // lies there. Names outside it are not restricted.
    bool inData = a == b || (real.has_parent_path() && fs::weakly_canonical(real.parent_path(), ec) == b);
    if (!inData) return {};
    std::string file = upperAscii(real.filename().string());
    size_t dot = file.find_last_of('.');
    std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : file.substr(dot + 1);
    static const char* live[] = {"DBF", "FPT", "DBT", "CDX", "NTX", "IDX", "MDX"};
    bool liveExt = false;
    for (const char* x : live) liveExt = liveExt || ext == x;
    // Label lists are matched by prefix, because their names go on after "LABEL" with the short
    // name of the user or station.
    bool stock = db::findPermanentTable(base) != nullptr || base == db::tables::INDEXSYS || base == "ADRESSE" ||
                 base.rfind("LABEL", 0) == 0;
    // Index files of the catalogue carry the names of their tags.
    if (!stock && (ext == "NTX" || ext == "CDX"))
        for (const auto& tag : db::catalogTags()) stock = stock || upperAscii(tag.tag) == base;
    // Both parts must match: "adresse.dbf" in the data directory is upper-cased to ADRESSE and DBF
    // and refused, while "adresse.txt" passes because TXT is no live suffix.
    if (liveExt && stock)
        return "Die Datei " + real.filename().string() +
               " gehört zum Datenbestand und kann nicht als Zieldatei benutzt werden. Bitte einen anderen Namen wählen.";
    return {};
}

std::string labelTablePath(const std::string& dataDir, const std::string& krz) { return lbl::labelListPath(dataDir, krz); }

// ---- The run ------------------------------------------------------------------------------

ExportResult runExport(const ExportRequest& reqIn, const sel::SelectProgress& progress) {
    // A copy, because the sort order may be overridden below.
    ExportRequest req = reqIn;
    const std::string krz = req.krz.empty() ? G().KRZ : req.krz;
    const std::string dataDir = G().DEFPFAD;
    sel::Options opt;
    opt.mode = sel::Mode::Export;
    opt.withNote = (req.target == Target::Dbase && req.withNote) || req.target == Target::VCard || req.target == Target::Csv;
    // The dBASE target always runs by name, whatever the request says. byName is read after this
    // line and so follows the override.
    if (req.target == Target::Dbase) req.criteria.order = sel::Order::Name;
    const bool byName = req.criteria.order == sel::Order::Name;

    ExportResult res;
    try {
        if (req.target == Target::Labels) {
            const std::string path = labelTablePath(dataDir, krz);
            // The label table is created only when it is missing; otherwise the existing file is
            // emptied and filled again.
            if (!exists(path)) Table::create(path, db::labelFields(), db::Driver::CDX);
            std::unique_ptr<Table> t;
            try {
                t = Table::open(path, db::OpenOptions(false));
            } catch (const DbError& e) {
                // A table in use elsewhere is reported as Refused with its own message. Other
                // database errors go on to the outer handler and become Failed.
                if (e.code() == db::DbErrc::Locked)
                    return fail(ExportResult::Kind::Refused,
                                "Die Aufkleberliste " + fs::path(path).filename().string() +
                                    " wird gerade an einem anderen Arbeitsplatz benutzt. Bitte später noch einmal versuchen.");
                throw;
            }
            // The previous labels are gone before the selection starts, so a cancelled run leaves
            // only the rows it had reached.
            t->zap();
            t->commit();
            LabelSink sink(*t);
            res.summary = sel::NBR_SELECT(req.criteria, opt, sink, progress);
            if (byName) t->createOrder("L2", "L2");
            t->flush();
            t->close();
            res.file = path;
        } else if (req.target == Target::Writer) {
            if (req.file.empty()) return fail(ExportResult::Kind::Refused, "Bitte einen Zielordner angeben.");
            const fs::path dir(req.file);
            std::error_code ec;
            // For this target the request's file is a folder, and either of the two files in it is
            // enough to ask before overwriting.
            if (!req.overwrite && (fs::exists(dir / kWriterOdb, ec) || fs::exists(dir / kWriterCsv, ec))) {
                ExportResult r = fail(ExportResult::Kind::Exists,
                                      "Im Ordner " + req.file + " gibt es schon Serienbrief-Daten. Überschreiben?");
                r.file = req.file;
                return r;
            }
            WriterSelection s;
            s.dataDir = dataDir;
            s.criteria = req.criteria;
            res.summary = writeWriterSource(req.file, s, progress);
            res.file = (dir / kWriterOdb).string();
            // Written only after a complete run, so a cancelled one leaves the pointer as it was.
            if (!res.summary.cancelled) writeWriterPointer(req.file);
        } else {
            if (std::string why = refuseTarget(req.file, dataDir); !why.empty())
                return fail(ExportResult::Kind::Refused, why);
            // Nothing has been created yet. The caller gets the path back with Exists and can
            // repeat the request with overwrite set.
            if (exists(req.file) && !req.overwrite) {
                ExportResult r = fail(ExportResult::Kind::Exists, "Die Datei " + req.file + " gibt es schon. Überschreiben?");
                r.file = req.file;
                return r;
            }
            res.file = req.file;
            if (isTableTarget(req.target)) {
                // A table written beside a half-written one would look complete: write under a
                // temporary name and move the files into place at the end.
                const std::string tmp = replaceSuffix(req.file, "") + ".vdtmp" + std::to_string(::getpid());
                // For "/out/liste.dbf" and process 4711 this is "/out/liste.vdtmp4711.DBF". It
                // lies in the target's directory, so the renames below stay on one file system,
                // and the process number keeps parallel runs apart.
                const std::string tmpDbf = tmp + ".DBF";
                Table::create(tmpDbf, db::exportFields(), db::Driver::CDX);
                try {
                    auto t = Table::open(tmpDbf, db::OpenOptions(false));
                    TableSink sink(*t, req.target, req.withNote);
                    res.summary = sel::NBR_SELECT(req.criteria, opt, sink, progress);
                    // Only Text4 and StarWriter get the index; dBASE is selected by name as well
                    // but goes without one.
                    if (byName && req.target != Target::Dbase) t->createOrder("NAME", "NAME");
                    t->flush();
                    t->close();
                    // Memo and index files of the table being replaced must go first, or they
                    // would sit beside the new table and be taken for its own. The new ones still
                    // carry the temporary name and are not touched.
                    for (const char* ext : {"DBT", "FPT", "CDX"}) {
                        std::string old = companion(req.file, ext);
                        if (!old.empty()) ::unlink(old.c_str());
                    }
                    if (::rename(tmpDbf.c_str(), req.file.c_str()) != 0) throw DbError(db::DbErrc::Io, req.file, std::strerror(errno));
                    for (const char* ext : {"FPT", "CDX"}) {
                        std::string from = tmp + "." + ext;
                        // Memo and index files are there only if the table needed them, so a
                        // missing one is no error.
                        if (exists(from) && ::rename(from.c_str(), replaceSuffix(req.file, ext).c_str()) != 0)
                            throw DbError(db::DbErrc::Io, replaceSuffix(req.file, ext), std::strerror(errno));
                    }
                } catch (...) {
                    // Removes whatever still has the temporary name; files already renamed are
                    // left alone. The exception goes on to the outer handler, which turns it into
                    // Failed.
                    for (const char* ext : {"DBF", "FPT", "CDX"}) ::unlink((tmp + "." + ext).c_str());
                    throw;
                }
            } else if (isTextTarget(req.target)) {
                TextSink sink(req.target);
                res.summary = sel::NBR_SELECT(req.criteria, opt, sink, progress);
                // Entries with equal keys keep the order in which the selection delivered them.
                if (byName)
                    std::stable_sort(sink.lines_.begin(), sink.lines_.end(),
                                     [](const TextSink::Line& a, const TextSink::Line& b) { return a.key < b.key; });
                std::vector<std::string> head = headerLines(req, krz);
                // The header can be completed only now, since the summary exists only after the
                // run. The text is cut like the other lines.
                head[11] = cut(oem(sel::summaryText(res.summary, " /    ")));
                std::string out;
                for (const auto& l : head) out += l + kCRLF;
                // Cut before the line end is added, so an overlong record still ends with CR LF.
                for (const auto& l : sink.lines_) out += cut(l.text) + kCRLF;
                out += '\x1A';
                writeFileReplacing(req.file, out);
            } else if (req.target == Target::VCard) {
                VCardSink sink;
                // The selection is passed as a function so that streamTo can put its draining sink
                // in front of this one.
                res.summary = streamTo(req.file, sink, [&](sel::SelectionSink& s) { return sel::NBR_SELECT(req.criteria, opt, s, progress); });
            } else if (req.target == Target::Csv) {
                CsvSink sink;
                res.summary = streamTo(req.file, sink, [&](sel::SelectionSink& s) { return sel::NBR_SELECT(req.criteria, opt, s, progress); });
            }
        }
    } catch (const DbError& e) {
        return fail(ExportResult::Kind::Failed, std::string("Der Export ist fehlgeschlagen: ") + e.what());
    } catch (const std::exception& e) {
        return fail(ExportResult::Kind::Failed, std::string("Der Export ist fehlgeschlagen: ") + e.what());
    }
    // A cancelled run is no exception: it comes through here with its own kind, and what the
    // branch above wrote stays in place.
    res.kind = res.summary.cancelled ? ExportResult::Kind::Cancelled : ExportResult::Kind::Done;
    res.message = res.summary.cancelled ? "Drucken wurde abgebrochen" : summaryNote(res.summary);
    return res;
}

}  // namespace vd::xch
