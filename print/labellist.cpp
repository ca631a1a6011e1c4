/*
 * Keeps a table of prepared addresses and converts an address between three shapes: the 14-value
 * SingleAddress, a table record and the BlockInput from which the address block is built. Storing
 * and emptying open the table exclusively, change it and close it within one call, and report
 * trouble as a ListResult message; counting lets database errors through to its caller. On the way
 * to print, a record or a SingleAddress passes through blockInput, and labelLines makes the
 * printable lines from the result.
 */
#include "print/labellist.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/globals.h"
#include "data/catalog.h"
#include "data/dberror.h"
#include "data/table.h"
#include "util/codepage.h"

namespace vd::lbl {

namespace {

using db::Table;

std::string rtrim(std::string_view s) {
    size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

bool fileExists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

std::string baseName(const std::string& path) {
    size_t s = path.find_last_of('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

std::string busyText(const std::string& path) {
    return "Die Aufkleberliste " + baseName(path) +
           " wird gerade an einem anderen Arbeitsplatz benutzt. Bitte später noch einmal versuchen.";
}

// Trailing blanks are cut while the value is still in the table's code page; only then is it
// converted to UTF-8.
std::string text(const Table& t, const char* field) { return oemToUtf8(rtrim(t.getString(field))); }

// The list for a change: exclusively, for the moment of the change. Null with the message in r
// when another workstation uses it.
std::unique_ptr<Table> openExclusive(const std::string& path, ListResult& r) {
    try {
        return Table::open(path, db::OpenOptions(false));
    } catch (const db::DbError& e) {
        // Only a lock conflict becomes a null pointer; other database errors travel on to the
        // catch in EDSPEICH or clearLabelList, which words its own message.
        if (e.code() != db::DbErrc::Locked) throw;
        r.message = busyText(path);
        return nullptr;
    }
}

// The list's fields in the order of the single-address values.
constexpr const char* kFieldOf[14] = {"L1", "L2", "L14", "L3", "L13", "L4", "L5",
                                      "L6", "L7", "L8",  "L9", "L11", "L12", "L10"};

}  // namespace

// When no file matches in any case, the result is still a usable path, so MAKE_LABELS can create
// the table there. "/daten" and "AB" then give "/daten/LABELAB.DBF"; an empty directory stays
// empty and the path is relative.
std::string labelListPath(const std::string& dataDir, const std::string& krz) {
    std::string dir = dataDir.empty() || dataDir.back() == '/' ? dataDir : dataDir + "/";
    std::string found = db::findFileNoCase(dir, "LABEL" + krz + ".DBF");
    return found.empty() ? dir + "LABEL" + krz + ".DBF" : found;
}

std::string labelListPath() { return labelListPath(G().DEFPFAD, G().KRZ); }

void MAKE_LABELS(const std::string& path) {
    if (!fileExists(path)) Table::create(path, db::labelFields(), db::Driver::CDX);
}

// With 5 records in the list, 3 copies give a count of 8, or of 3 with newList. Zero copies add
// nothing, but newList still empties the list and the call succeeds. Creating the table happens
// inside the try as well, so its failure also ends as a message with ok false.
ListResult EDSPEICH(const SingleAddress& a, int copies, bool newList, const std::string& path) {
    ListResult r;
    try {
        MAKE_LABELS(path);
        std::unique_ptr<Table> t = openExclusive(path, r);
        if (!t) return r;
        if (newList) {
            t->zap();
            t->commit();
        }
        for (int i = 0; i < copies; ++i) {
            t->appendBlank();
            // Position f of the address and kFieldOf[f] belong together: value 2 goes to L14 and
            // value 13 to L10. Reading in blockInput uses the same array, so a changed order
            // affects records already stored.
            for (size_t f = 0; f < a.size(); ++f) t->putString(kFieldOf[f], utf8ToOem(a[f]));
            t->commit();
        }
        t->flush();
        r.count = t->recCount();
        t->close();
        r.ok = true;
        r.message = "Adressen wurden für Druck vorbereitet.\nAnzahl Etiketten in der Liste: " + std::to_string(r.count);
    } catch (const std::exception& e) {
        r.message = "Die Aufkleberliste " + baseName(path) + " kann nicht geschrieben werden: " + e.what();
    }
    return r;
}

ListResult clearLabelList(const std::string& path) {
    ListResult r;
    if (!fileExists(path)) {
        r.ok = true;
        return r;
    }
    try {
        std::unique_ptr<Table> t = openExclusive(path, r);
        if (!t) return r;
        t->zap();
        t->commit();
        t->flush();
        t->close();
        r.ok = true;
    } catch (const std::exception& e) {
        r.message = "Die Aufkleberliste " + baseName(path) + " kann nicht geleert werden: " + e.what();
    }
    return r;
}

std::optional<uint32_t> labelListCount(const std::string& path) {
    if (!fileExists(path)) return std::nullopt;
    // Opening errors are not caught here, so a caller must expect an exception besides the nullopt
    // for a missing file.
    auto t = Table::open(path, db::OpenOptions(true, true));
    uint32_t n = t->recCount();
    t->close();
    return n;
}

std::string labelListText(uint32_t count, const std::string& lineBreak) {
    if (count == 0) return "Es sind keine Adressen für" + lineBreak + "Etikettendruck vorbereitet.";
    return "Es sind " + std::to_string(count) + " Adressen für" + lineBreak + "Etikettendruck vorbereitet.";
}

BlockInput blockInput(const SingleAddress& a, bool onlyMain) {
    BlockInput in;
    in.number = a[0];
    in.firma = a[1];
    in.sp2 = a[2];
    in.plz = a[3];
    in.plz2 = a[4];
    in.ort = a[5];
    in.strasse = a[6];
    in.postfach = a[7];
    in.land = a[8];
    // The salutation belongs to the address and not to the contact person, so it stays even with
    // onlyMain.
    in.anrede = a[12];
    if (!onlyMain) {
        in.contactName = a[9];
        in.department = a[10];
        in.sex = a[11];
        // Just the first character counts: "DE" becomes "D", and an empty value stays empty.
        in.language = a[13].substr(0, 1);
    }
    return in;
}

BlockInput blockInput(const Table& t, bool onlyMain, std::string* number) {
    SingleAddress a;
    // A field the table lacks leaves its value empty instead of being read.
    for (size_t f = 0; f < a.size(); ++f)
        if (t.fieldIndex(kFieldOf[f]) >= 0) a[f] = text(t, kFieldOf[f]);
    if (number) *number = a[0];
    return blockInput(a, onlyMain);
}

std::optional<SingleAddress> currentPrintAddress() {
    const std::optional<BlockInput> in = currentBlockInput();
    if (!in) return std::nullopt;
    // The order must match the indexes in blockInput, which takes the array apart again; language
    // therefore comes last, after anrede.
    return SingleAddress{in->number,  in->firma, in->sp2,         in->plz,        in->plz2, in->ort,    in->strasse,
                         in->postfach, in->land, in->contactName, in->department, in->sex,  in->anrede, in->language};
}

std::function<void(const SingleAddress&)>& addressPrintOpener() {
    // One shared function object, created empty at the first call. The returned reference lets a
    // caller install the dialog by assignment.
    static std::function<void(const SingleAddress&)> f;
    return f;
}

std::vector<std::string> labelLines(const BlockInput& in) {
    const AddressBlock b = LADRUCK(in);
    // Element 0 is skipped and elements 1 to 8 are copied, so there are always eight lines, blank
    // ones included; layoutLabel drops the blank ones at the end.
    return {b.begin() + 1, b.begin() + 9};
}

}  // namespace vd::lbl
