// vdadm notiz-export / notiz-import: the note of one address to and from a text file, with the
// same rules as the note window (UTF-8 with LF or code page 850 with CR LF written, UTF-8 or code
// page 850 read, the address locked while its note is written).
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>

#include "app/appobject.h"
#include "data/catalog.h"
#include "data/nettable.h"
#include "data/table.h"
#include "notes/notiz.h"
#include "util/strutil.h"
#include "programs/vdadm/vdadm.h"

namespace vdadm {

namespace {

// The application object on the directory for the time of one command.
struct Directory {
    explicit Directory(const std::string& dir) {
        auto a = std::make_unique<vd::VD_DDE>();
        a->INIT(dir.empty() || dir.back() == '/' ? dir : dir + "/");
        vd::setOAPP(std::move(a));
    }
    ~Directory() {
        if (vd::OAPP()) vd::OAPP()->closeTables();
        vd::db::NETTABLECLOSEALLDBFS();
        vd::setOAPP(nullptr);
    }
};

// Why the address table cannot be opened ("" when it can): a reorganisation elsewhere holds
// it, or it is damaged. Said instead of "no such address".
std::string openProblem(const std::string& dir) {
    if (vd::OAPP()->kundenst()) return {};
    try {
        vd::db::Table::open(vd::db::tablePath(dir, vd::db::tables::KUNDENST), vd::db::OpenOptions(true, true));
    } catch (const std::exception& e) {
        return std::string("Die Adressen können nicht geöffnet werden: ") + e.what() + "\nEs wurde nichts geändert.";
    }
    return "Die Adressen können nicht geöffnet werden.";
}

// Record of an address number, 0 when there is none.
uint32_t recordOf(long number) {
    auto& p = vd::OAPP()->kundenst();
    if (!p) return 0;
    auto& t = p->table();
    t.setOrder("KUNDX");
    if (!t.seek(vd::db::Value::str(vd::STR(double(number), 6))) || t.eof()) return 0;
    return t.recno();
}

bool readNumber(const std::string& s, long& n) {
    char* end = nullptr;
    errno = 0;
    n = std::strtol(s.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0' && n > 0 && n < 999999;
}

}  // namespace

int cmdNoteExport(const std::vector<std::string>& argsIn, Io io) {
    // --codepage850 writes the memo's own form for older programs; UTF-8 otherwise.
    std::vector<std::string> args;
    vd::notes::NoteFileForm form = vd::notes::NoteFileForm::Utf8;
    for (const auto& a : argsIn) {
        if (a == "--codepage850")
            form = vd::notes::NoteFileForm::Cp850;
        else if (a == "--utf8")
            form = vd::notes::NoteFileForm::Utf8;
        else
            args.push_back(a);
    }
    long number = 0;
    if (args.size() != 3 || !readNumber(args[1], number)) {
        io.err << "vdadm notiz-export: Aufruf: vdadm notiz-export VERZ ADRESSNUMMER DATEI [--utf8|--codepage850]\n";
        return kFailed;
    }
    Directory d(args[0]);
    if (std::string why = openProblem(args[0]); !why.empty()) {
        io.err << "vdadm notiz-export: " << why << '\n';
        return kFailed;
    }
    const uint32_t rec = recordOf(number);
    if (!rec) {
        io.err << "vdadm notiz-export: Die Adresse " << number << " gibt es nicht.\n";
        return kFailed;
    }
    vd::notes::NoteSession s(rec);
    const vd::notes::NoteFile file = vd::notes::noteFileBytes(s.load().text, form);
    std::ofstream out(args[2], std::ios::binary | std::ios::trunc);
    if (out) out.write(file.bytes.data(), std::streamsize(file.bytes.size()));
    if (out) out.close();
    if (!out) {
        io.err << "vdadm notiz-export: Datei " << args[2] << "->Fehler: " << std::strerror(errno) << '\n';
        return kFailed;
    }
    io.out << vd::notes::noteExportMessage(file) << "\n";
    return kOk;
}

int cmdNoteImport(const std::vector<std::string>& args, Io io) {
    long number = 0;
    std::vector<std::string> pos;
    bool append = false;
    for (const auto& a : args) {
        if (a == "--anhaengen") append = true;
        else pos.push_back(a);
    }
    if (pos.size() != 3 || !readNumber(pos[1], number)) {
        io.err << "vdadm notiz-import: Aufruf: vdadm notiz-import VERZ ADRESSNUMMER DATEI [--anhaengen]\n";
        return kFailed;
    }
    auto bytes = vd::notes::readWholeFile(pos[2]);
    if (!bytes) {
        io.err << "vdadm notiz-import: Die Datei " << pos[2] << " kann nicht gelesen werden.\n";
        return kFailed;
    }
    Directory d(pos[0]);
    if (std::string why = openProblem(pos[0]); !why.empty()) {
        io.err << "vdadm notiz-import: " << why << '\n';
        return kFailed;
    }
    const uint32_t rec = recordOf(number);
    if (!rec) {
        io.err << "vdadm notiz-import: Die Adresse " << number << " gibt es nicht.\n";
        return kFailed;
    }
    vd::notes::NoteSession s(rec);
    // The note is read under the lock it is written under: a window elsewhere can neither
    // write in between nor be overwritten unseen (it compares when it saves).
    if (!s.enterEdit()) {
        io.err << "vdadm notiz-import: Die Adresse wird gerade bearbeitet; die Notiz wurde nicht geändert.\n";
        return kFailed;
    }
    const vd::notes::NoteContent c = s.load();
    std::string text = vd::notes::decodeTextFile(*bytes);
    if (append && !c.text.empty()) text = c.text + "\n" + text;
    // Characters, not bytes: the window counts them so.
    size_t chars = 0;
    for (unsigned char ch : text) chars += (ch & 0xC0) != 0x80;
    if (chars > vd::notes::kNoteLimit) {
        s.release();
        io.err << "vdadm notiz-import: Die Notiz hätte " << chars << " Zeichen; höchstens "
               << vd::notes::kNoteLimit << " sind möglich. Nichts wurde geändert.\n";
        return kFailed;
    }
    std::vector<int> stops;
    int w = 620, h = 420;
    if (c.layout) {
        stops = c.layout->stops;
        w = c.layout->width;
        h = c.layout->height;
    }
    const auto r = s.save(text, stops, w, h);
    s.release();
    if (!r.ok()) {
        io.err << "vdadm notiz-import: " << r.message << '\n';
        return kFailed;
    }
    io.out << "Die Notiz der Adresse " << number << " wurde gespeichert (" << chars << " Zeichen).\n";
    return kOk;
}

}  // namespace vdadm
