/*
 * Keeps the files attached to an address as rows of the link table VERDBF, found by the owner's
 * key through the order VERDBF1. Reading goes through seekKey to the first row of the key and
 * walks on while TERMKEY stays equal. Adding and removing write under a record lock and commit
 * before the lock is released. The functions share one open table and move its current record, so
 * a caller must not rely on the position after a call. links() throws when the program or table is
 * not open; linkFile turns that into a Failed result, the other functions pass it on.
 */
#include "address/anhang.h"

#include <filesystem>

#include "app/appobject.h"
#include "data/dberror.h"
#include "data/table.h"
#include "util/codepage.h"
#include "desk/desk.h"

namespace vd::addr {

using db::Table;
using db::Value;

namespace {

// Counted in code page 850 bytes, so an umlaut takes one place here although it has two bytes in
// UTF-8.
constexpr size_t kFileWidth = 254;

Table& links() {
    VD_DDE* a = OAPP();
    if (!a) throw db::DbError(db::DbErrc::NotFound, "OAPP", "Programm ist nicht gestartet");
    auto& p = a->verdbf();
    if (!p) throw db::DbError(db::DbErrc::NotFound, "VERDBF.DBF", "Tabelle ist nicht geöffnet");
    return p->table();
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// Positions the table on the first link of the key; false when there is none.
bool seekKey(Table& t, const std::string& key) {
    // The table is shared and may stand in another order, so the order is set before each seek.
    t.setOrder("VERDBF1");
    return t.seek(Value::str(key)) && !t.eof();
}

}  // namespace

std::string Attachment::fileName() const {
    size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

std::vector<Attachment> attachmentsOf(std::string_view keyIn) {
    std::vector<Attachment> out;
    const std::string key(keyIn);
    if (rtrim(key).empty()) return out;
    Table& t = links();
    if (!seekKey(t, key)) return out;
    // The comparison is exact and keeps blanks: address 12 must come in as "    12", since "12"
    // would match no row stored that way.
    for (; !t.eof() && t.getString("TERMKEY") == key; t.skip()) {
        Attachment a;
        a.record = t.recno();
        a.file = oemToUtf8(rtrim(t.getString("DATEI")));
        a.program = rtrim(t.getString("EXENAME"));
        a.date = t.getDate("DATUM");
        out.push_back(std::move(a));
    }
    return out;
}

bool hasAttachments(std::string_view keyIn) {
    const std::string key(keyIn);
    if (rtrim(key).empty()) return false;
    Table& t = links();
    return seekKey(t, key) && t.getString("TERMKEY") == key;
}

LinkOutcome linkFile(std::string_view keyIn, const std::string& path, const std::string& program) {
    LinkOutcome r;
    const std::string key(keyIn);
    try {
        std::error_code ec;
        // With the error code, a path that cannot be examined counts as missing instead of
        // throwing.
        if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
            r.kind = LinkOutcome::Kind::Missing;
            r.message = "Datei: " + path + "\rist nicht vorhanden";
            return r;
        }
        // The table keeps code page 850 in 254 places: a path that would not come back
        // unchanged is refused rather than stored as a broken link.
        const std::string oem = utf8ToOem(path);
        if (oem.size() > kFileWidth || oemToUtf8(oem) != path) {
            r.kind = LinkOutcome::Kind::Unstorable;
            r.message = "Der Dateiname ist zu lang oder enthält Zeichen, die nicht gespeichert "
                        "werden können:\r" + path;
            return r;
        }
        Table& t = links();
        if (seekKey(t, key)) {
            for (; !t.eof() && t.getString("TERMKEY") == key; t.skip()) {
                // Compared in the stored form, code page 850 without the padding blanks, so the
                // same path is recognised and its existing record number handed back.
                if (rtrim(t.getString("DATEI")) == oem) {
                    r.kind = LinkOutcome::Kind::Duplicate;
                    r.record = t.recno();
                    return r;
                }
            }
        }
        // The program is stored as a bare name in capitals: "/usr/bin/evince" becomes "EVINCE".
        // Only when no name is left does the file itself decide.
        std::string exe = program;
        size_t slash = exe.find_last_of('/');
        if (slash != std::string::npos) exe = exe.substr(slash + 1);
        if (exe.empty()) exe = desk::programForFile(path);
        t.appendBlank();
        r.record = t.recno();
        t.putString("TERMKEY", key);
        t.putString("DATEI", oem);
        t.putString("EXENAME", upperAscii(exe).substr(0, 40));
        t.putDate("DATUM", vd::Date::today());
        t.commit();
        t.unlockRecord(r.record);
        r.kind = LinkOutcome::Kind::Linked;
    } catch (const std::exception& e) {
        r.kind = LinkOutcome::Kind::Failed;
        r.message = std::string("Die Datei wurde nicht angehängt: ") + e.what();
    }
    return r;
}

bool unlinkAttachment(uint32_t record) {
    Table& t = links();
    t.goTo(record);
    if (t.eof()) return false;
    if (!t.lockRecord(record)) return false;
    // Emptying the key takes the row out of the owner's range, so the walk in attachmentsOf no
    // longer meets it.
    t.putString("TERMKEY", "");
    t.deleteRecord();
    t.commit();
    t.unlockRecord(record);
    return true;
}

UnlinkResult unlinkAttachment(uint32_t record, std::string_view key, const std::string& file) {
    Table& t = links();
    t.goTo(record);
    if (t.eof()) return UnlinkResult::Gone;
    if (!t.lockRecord(record)) return UnlinkResult::Locked;
    // The lock re-read the record: it must still be the link that was shown.
    const bool same = !t.deleted() && t.getString("TERMKEY") == key &&
                      (file.empty() || rtrim(t.getString("DATEI")) == utf8ToOem(file));
    if (same) {
        t.putString("TERMKEY", "");
        t.deleteRecord();
        t.commit();
    }
    // The lock is released on both ways out, whether the row was removed or turned out to be a
    // different link.
    t.unlockRecord(record);
    return same ? UnlinkResult::Removed : UnlinkResult::Gone;
}

}  // namespace vd::addr
