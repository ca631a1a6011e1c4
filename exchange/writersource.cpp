/*
 * Turns a selection of addresses into a folder that a word processor can use as a mail merge
 * source. writeWriterSource runs the selection into a WriterSink, which collects one CSV row per
 * entry in memory, and then writes that text, the selection itself as an ini file and a small
 * database document that points at the folder. selectionText and parseSelection are the two
 * directions of the ini format, so an export can be repeated from its own folder. The database
 * document is a zip package assembled here byte by byte. writeWriterPointer separately records
 * where the folder lies.
 */
#include "exchange/writersource.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "base/settings.h"
#include "exchange/filewrite.h"
#include "print/address_block.h"

namespace vd::xch {

namespace fs = std::filesystem;

namespace {

bool isOneOf(std::string_view s, std::initializer_list<const char*> list) {
    for (const char* x : list)
        if (s == x) return true;
    return false;
}

// Drops a number that consists of a dialling prefix only. Trailing blanks are ignored for the test
// but kept in the result: "0351/ " gives an empty string, while "0351/4711 " comes back unchanged.
std::string phoneValue(const std::string& v) {
    std::string t = v;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return !t.empty() && t.back() == '/' ? std::string() : v;
}

// Every value is quoted: the flat-file driver takes an unquoted "01067" for the number 1067.
std::string csvField(std::string_view v) {
    // Line breaks and tabs become blanks, one for one, so that a record stays on one physical
    // line; a CR LF pair therefore leaves two blanks. Quotes are doubled: a"b becomes "a""b".
    std::string r = "\"";
    for (char c : v) {
        if (c == '\r' || c == '\n' || c == '\t' || c == '\v') c = ' ';
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

// The separator and the quotes must agree with the db:delimiter element in writerOdbBytes, or the
// columns are split wrongly.
std::string joinRow(const std::vector<std::string>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) out += (i ? ";" : "") + csvField(v[i]);
    return out + "\r\n";
}

// ---- A zip package with stored (uncompressed) members, as ODF allows ----------------------

uint32_t crc32(std::string_view data) {
    // Table for the reflected CRC-32 that zip requires, built once on the first call. Each entry
    // is the remainder of one byte value after eight single-bit steps.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    // Takes one byte per step: the low byte of the register, mixed with the data byte, picks the
    // entry. The register starts with all bits set and is inverted at the end; the text
    // "123456789" gives 0xCBF43926.
    for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Zip fields are little-endian whatever the machine. Only the low 16 bits are written and higher
// ones are dropped, which le32 uses to split its value.
void le16(std::string& o, uint32_t v) {
    o += char(v & 0xFF);
    o += char((v >> 8) & 0xFF);
}
void le32(std::string& o, uint32_t v) {
    le16(o, v & 0xFFFF);
    le16(o, v >> 16);
}

// Each member is written as local header, name and data, while its directory record grows in a
// second string that is appended at the end. Members keep the order of the list.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& members) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // DOS time packs hours, minutes and two-second steps: 13:45:30 becomes 13<<11 | 45<<5 | 15 =
    // 28079.
    const uint32_t dosTime = uint32_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    // DOS years count from 1980 and tm_year from 1900, hence the 80; a clock set earlier is
    // clamped to year 0 so that the shift never sees a negative number.
    const uint32_t dosDate = uint32_t((std::max(tm.tm_year - 80, 0)) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    std::string out, central;
    for (const auto& [name, data] : members) {
        // Must be taken before the local header is appended, because the directory record has to
        // point at the start of that header.
        const uint32_t offset = uint32_t(out.size());
        const uint32_t crc = crc32(data);
        // Both kinds of header share the middle fields in the same order; the directory record
        // adds the producer version in front and five further fields before the name. Size appears
        // twice since compressed and plain size are equal for stored data.
        auto header = [&](std::string& o, bool centralEntry) {
            le32(o, centralEntry ? 0x02014b50u : 0x04034b50u);
            if (centralEntry) le16(o, 20);
            le16(o, 10);  // version needed: stored
            le16(o, 0);   // flags
            le16(o, 0);   // method: stored
            le16(o, dosTime);
            le16(o, dosDate);
            le32(o, crc);
            le32(o, uint32_t(data.size()));
            le32(o, uint32_t(data.size()));
            le16(o, uint32_t(name.size()));
            le16(o, 0);  // extra
            if (centralEntry) {
                le16(o, 0);  // comment
                le16(o, 0);  // disk
                le16(o, 0);  // internal attributes
                le32(o, 0);  // external attributes
                le32(o, offset);
            }
            o += name;
        };
        header(out, false);
        out += data;
        header(central, true);
    }
    // The end record needs the position where the directory starts, so it is read before the
    // directory is appended.
    const uint32_t centralOffset = uint32_t(out.size());
    out += central;
    le32(out, 0x06054b50u);
    le16(out, 0);
    le16(out, 0);
    le16(out, uint32_t(members.size()));
    le16(out, uint32_t(members.size()));
    le32(out, uint32_t(central.size()));
    le32(out, centralOffset);
    le16(out, 0);
    return out;
}

// ---- Auswahl.ini ----------------------------------------------------------------------------

std::string oneLine(std::string v) {
    // The ini format holds one value per line; a line break inside a value would make
    // parseSelection read the rest as a separate line.
    for (auto& c : v)
        if (c == '\r' || c == '\n') c = ' ';
    return v;
}

}  // namespace

// The order here is the contract with writerRow, which fills the same 26 places by position. A
// column added, removed or moved must change in both.
const std::vector<std::string>& writerColumns() {
    static const std::vector<std::string> cols = {
        "Adressnr", "Firma",   "Firma 2",  "Anrede",  "Vorname",  "Name",   "Abteilung",
        "Funktion", "Straße",  "Postfach", "PLZ",     "Ort",      "Land",   "Briefanrede",
        "Telefon",  "Telefax", "Mobil",    "E-Mail",  "Anschrift 1", "Anschrift 2", "Anschrift 3",
        "Anschrift 4", "Anschrift 5", "Anschrift 6", "Anschrift 7", "Anschrift 8",
    };
    return cols;
}

// The header row is written at construction, so a selection without entries still yields a file
// with its column names.
WriterSink::WriterSink() { out_ = joinRow(writerColumns()); }

void WriterSink::entry(const sel::Entry& e) { out_ += joinRow(writerRow(e)); }

// Builds one row in the order of writerColumns. Without a contact person, the language, name and
// sex handed to the address block stay empty, and the salutation is that of the address.
std::vector<std::string> writerRow(const sel::Entry& e) {
    const std::string language = e.hasContact ? e.language : std::string();
    BlockInput b;
    b.language = language;
    b.number = e.numberText;
    b.firma = e.firma;
    b.sp2 = e.sp2;
    b.plz = e.plz;
    b.plz2 = e.plz2;
    b.ort = e.ort;
    b.strasse = e.strasse;
    b.postfach = e.postfach;
    b.land = e.land;
    b.contactName = e.hasContact ? e.name : std::string();
    b.department = e.hasContact ? e.abteilung : std::string();
    b.sex = e.hasContact ? e.sex : std::string();
    b.anrede = e.anrede;
    const AddressBlock block = LADRUCK(b);
    std::string anrede;
    if (e.hasContact)
        anrede = isOneOf(e.sex, {"m", "M", "w", "W", "f", "F"}) ? CANREDE(e.sex, language) : std::string();
    else
        anrede = e.anrede;
    // A value of the contact person wins and the address's value fills the gap; for the mobile
    // number the gap is filled from telex, for the e-mail from btx.
    auto either = [](const std::string& contact, const std::string& address) {
        return contact.empty() ? address : contact;
    };
    std::vector<std::string> v = {
        std::to_string(e.number),
        e.firma,
        e.sp2,
        anrede,
        e.hasContact ? e.vorname : std::string(),
        e.hasContact ? e.name : std::string(),
        e.abteilung,
        e.funktion,
        e.strasse,
        e.postfachText,
        e.plz,
        e.ort,
        e.land,
        BRIEFANRED(e.firma, e.anrede, e.hasContact ? e.name : std::string(), e.sex, language),
        phoneValue(either(e.telefon1, e.telefon)),
        phoneValue(either(e.telefax1, e.telefax)),
        phoneValue(either(e.handy, e.telex)),
        either(e.email, e.btx),
    };
    // The block is read from index 1 to 8, giving the columns Anschrift 1 to Anschrift 8.
    for (int i = 1; i <= 8; ++i) v.push_back(block[size_t(i)]);
    return v;
}

std::string writerOdbBytes() {
    // The connection names the folder relative to the document ("../" is the folder the
    // document lies in), so the folder may be moved or shared as a whole.
    const std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:db=\"urn:oasis:names:tc:opendocument:xmlns:database:1.0\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.3\">"
        "<office:body><office:database><db:data-source>"
        "<db:connection-data><db:database-description>"
        "<db:file-based-database xlink:href=\"../\" db:media-type=\"text/csv\" db:extension=\"csv\"/>"
        "</db:database-description><db:login db:is-password-required=\"false\"/></db:connection-data>"
        "<db:driver-settings db:system-driver-settings=\"\" db:base-dn=\"\" db:parameter-name-substitution=\"false\">"
        "<db:delimiter db:field=\";\" db:string=\"&quot;\" db:decimal=\",\" db:thousand=\".\"/>"
        "<db:font-charset db:encoding=\"UTF-8\"/></db:driver-settings>"
        "<db:application-connection-settings db:is-table-name-length-limited=\"false\" "
        "db:append-table-alias-name=\"false\" db:max-row-count=\"100\">"
        "<db:table-filter><db:table-include-filter><db:table-filter-pattern>%</db:table-filter-pattern>"
        "</db:table-include-filter></db:table-filter>"
        "<db:data-source-settings><db:data-source-setting db:data-source-setting-is-list=\"false\" "
        "db:data-source-setting-name=\"Extension\" db:data-source-setting-type=\"string\">"
        "<db:data-source-setting-value>csv</db:data-source-setting-value></db:data-source-setting>"
        "</db:data-source-settings></db:application-connection-settings>"
        "</db:data-source></office:database></office:body></office:document-content>\n";
    const std::string settings =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document-settings xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "office:version=\"1.3\"/>\n";
    // Names the package's other members, apart from mimetype and the manifest itself. A member
    // added to the storedZip call below needs an entry here too.
    const std::string manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">\n"
        " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.base\"/>\n"
        " <manifest:file-entry manifest:full-path=\"settings.xml\" manifest:media-type=\"text/xml\"/>\n"
        " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
        "</manifest:manifest>\n";
    // The media type comes first and stored, so that a reader knows the package at once.
    return storedZip({{"mimetype", "application/vnd.oasis.opendocument.base"},
                      {"settings.xml", settings},
                      {"content.xml", content},
                      {"META-INF/manifest.xml", manifest}});
}

// Tries XDG_DOCUMENTS_DIR, then an existing Dokumente or Documents below HOME, then HOME itself
// and finally the current folder. An empty variable counts as unset. The path is only composed;
// nothing is created.
std::string defaultWriterFolder() {
    std::string docs;
    if (const char* x = std::getenv("XDG_DOCUMENTS_DIR"); x && *x) docs = x;
    const char* home = std::getenv("HOME");
    std::error_code ec;
    if (docs.empty() && home && *home) {
        for (const char* sub : {"/Dokumente", "/Documents"})
            if (fs::is_directory(std::string(home) + sub, ec)) {
                docs = std::string(home) + sub;
                break;
            }
        if (docs.empty()) docs = home;
    }
    if (docs.empty()) docs = ".";
    return (fs::path(docs) / "Vardeno Serienbrief").string();
}

// The keys written here are the ones parseSelection compares against, so both must change
// together.
std::string selectionText(const WriterSelection& s) {
    const sel::Criteria& c = s.criteria;
    std::string t = "; Die Auswahl der Serienbrief-Daten in diesem Ordner (vdadm export --aktualisieren)\n"
                    "[Auswahl]\n";
    auto put = [&](const char* key, const std::string& v) { t += std::string(key) + "=" + oneLine(v) + "\n"; };
    std::error_code ec;
    // The extension runs the export again from another working folder.
    const std::string dir = fs::absolute(s.dataDir, ec).lexically_normal().string();
    // If the absolute path cannot be determined, the folder is written as it was given.
    put("Datenverzeichnis", ec ? s.dataDir : dir);
    put("Land", c.country);
    put("PLZ", c.postcodes);
    put("Branche", c.categories);
    put("Suchtext", c.remark);
    for (int i = 0; i < 3; ++i) put(("Funktion" + std::to_string(i + 1)).c_str(), c.functions[size_t(i)]);
    for (int i = 0; i < 3; ++i) put(("Bereich" + std::to_string(i + 1)).c_str(), c.areas[size_t(i)]);
    put("APSuchtext", c.contactRemark);
    put("Sortierung", c.order == sel::Order::Name ? "alphabetisch" : "plz");
    return t;
}

// Reads what selectionText wrote. Comments, section lines and lines without "=" are skipped,
// unknown keys are ignored, and for a repeated key the last one counts.
WriterSelection parseSelection(std::string_view text) {
    WriterSelection s;
    sel::Criteria& c = s.criteria;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        std::string line(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        // After a last line without a line break, the position moves past the end, which stops the
        // loop; the condition with <= would otherwise repeat.
        pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (line.empty() || line[0] == ';' || line[0] == '[' || eq == std::string::npos) continue;
        // Splits at the first "=", so a value may contain further ones.
        const std::string key = line.substr(0, eq), v = line.substr(eq + 1);
        // Numbered keys count from 1 and the arrays from 0: "Funktion2" has nine characters and
        // sets functions[1]. Any sort value other than "alphabetisch" means order by postcode.
        if (key == "Datenverzeichnis") s.dataDir = v;
        else if (key == "Land") c.country = v;
        else if (key == "PLZ") c.postcodes = v;
        else if (key == "Branche") c.categories = v;
        else if (key == "Suchtext") c.remark = v;
        else if (key == "APSuchtext") c.contactRemark = v;
        else if (key == "Sortierung") c.order = v == "alphabetisch" ? sel::Order::Name : sel::Order::Postcode;
        else if (key.size() == 9 && key.rfind("Funktion", 0) == 0 && key[8] >= '1' && key[8] <= '3')
            c.functions[size_t(key[8] - '1')] = v;
        else if (key.size() == 8 && key.rfind("Bereich", 0) == 0 && key[7] >= '1' && key[7] <= '3')
            c.areas[size_t(key[7] - '1')] = v;
    }
    // The data folder is the one key that is required; the other criteria keep their defaults when
    // absent.
    if (s.dataDir.empty())
        throw std::runtime_error("In der Auswahldatei steht kein Datenverzeichnis (Datenverzeichnis=...).");
    return s;
}

sel::Summary writeWriterSource(const std::string& folder, const WriterSelection& s, const sel::SelectProgress& progress) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        if (fs::exists(folder, ec)) throw std::runtime_error("Der Zielordner " + folder + " ist eine Datei, kein Ordner.");
        // Creates the last level only; a missing parent folder ends in the exception.
        if (!fs::create_directory(folder, ec))
            throw std::runtime_error("Der Zielordner " + folder + " konnte nicht angelegt werden (" + ec.message() + ").");
    }
    WriterSink sink;
    sel::Options opt;
    opt.mode = sel::Mode::Export;
    sel::Summary sum = sel::NBR_SELECT(s.criteria, opt, sink, progress);
    // Leaves before the first write, so a cancelled run does not touch the files of an earlier
    // export.
    if (sum.cancelled) return sum;
    const fs::path dir(folder);
    writeFileReplacing((dir / kWriterCsv).string(), sink.text());
    writeFileReplacing((dir / kWriterSelection).string(), selectionText(s));
    writeFileReplacing((dir / kWriterOdb).string(), writerOdbBytes());
    return sum;
}

// The file name is appended directly, so the folder must come with its trailing separator. An
// empty result means there is no place for the pointer, and writeWriterPointer then does nothing.
std::string writerPointerPath() {
    const std::string dir = GETINIPFAD(std::string_view("Vardeno"));
    return dir.empty() ? std::string() : dir + "serienbrief.ini";
}

void writeWriterPointer(const std::string& folder) {
    const std::string p = writerPointerPath();
    if (p.empty()) return;
    std::error_code ec;
    // Stored as an absolute path, since a relative one would depend on the reader's working
    // folder; if that fails, the given text is used.
    const std::string abs = fs::absolute(folder, ec).lexically_normal().string();
    try {
        writeFileReplacing(p, "[Serienbrief]\nOrdner=" + oneLine(ec ? folder : abs) + "\n");
    } catch (const std::exception&) {
        // Only a convenience for the extension: the export itself is complete.
    }
}

}  // namespace vd::xch
