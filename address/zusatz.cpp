/*
 * Loads and saves the definitions of the additional fields and the one record of values per
 * address. The definitions, kept in record order, choose the input mask and decide whether a value
 * counts as filled; saveValues uses that to choose between writing a record and freeing it. A
 * freed record gets a special key and the deletion flag and is reused by a later address. Saves
 * given a base compare what was loaded, what was typed and what is stored now, and return
 * questions on a conflict, which the caller answers in a second call. Texts are UTF-8 outside and
 * code page 850 in the tables.
 */
#include "address/zusatz.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "app/appobject.h"
#include "data/catalog.h"
#include "data/dberror.h"
#include "data/file.h"
#include "data/nettable.h"
#include "data/table.h"
#include "util/codepage.h"
#include "util/datefunc.h"
#include "util/strutil.h"

namespace vd::addr {

using db::Table;
using db::Value;

namespace {

// Written to ADRNR when a record is freed; saveValues seeks this key to find a record it can
// reuse.
const std::string kFreeKey = "999999";
// Lock offset on ZUSATZ.DBF that serialises choosing and writing a value record (beyond the
// record and file lock ranges of the engine).
constexpr uint64_t kChoiceLock = 0x100000020ull;
int gLockTries = 400;  // 400 x 5 ms
int gLockSleepMs = 5;

std::string trimmed(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

VD_DDE& app() {
    VD_DDE* a = OAPP();
    if (!a) throw db::DbError(db::DbErrc::NotFound, "OAPP", "Programm ist nicht gestartet");
    return *a;
}

// Takes the folder from the path of the definition table, with its final slash:
// "/daten/ZusatzDe.DBF" gives "/daten/". A bare file name gives the current folder.
std::string dataDir() {
    const std::string& base = app().cZusatzDe;
    size_t slash = base.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : base.substr(0, slash + 1);
}

Table& tableOf(db::NetTablePtr& p, const char* what) {
    if (!p) throw db::DbError(db::DbErrc::NotFound, what, "Tabelle ist nicht geöffnet");
    return p->table();
}

// Cuts by bytes, so it must be given code page 850 text; in UTF-8 the cut could fall inside a
// character.
std::string fitted(std::string s, size_t width) {
    if (s.size() > width) s.resize(width);
    return s;
}

// Holds one byte range of the value table's file through its own file handle. The destructor
// releases it, so each way out of saveValues frees the lock, exceptions included.
class ChoiceLock {
public:
    explicit ChoiceLock(const std::string& path) : file_(db::File::open(path, db::File::Mode::ReadWrite)) {}
    bool acquire() {
        // With the default settings this gives up after about two seconds.
        for (int i = 0; i < gLockTries; ++i) {
            if (file_.tryLock(kChoiceLock, 1, true)) return held_ = true;
            ::usleep(static_cast<useconds_t>(gLockSleepMs) * 1000);
        }
        return false;
    }
    ~ChoiceLock() {
        // A lock that was never obtained must not be released.
        if (held_) file_.unlock(kChoiceLock, 1);
    }

private:
    db::File file_;
    bool held_ = false;
};

}  // namespace

// At least one try is kept, otherwise acquire() would fail without asking for the lock. A pause of
// 0 is allowed.
void setZusatzLockWait(int tries, int sleepMs) {
    gLockTries = std::max(1, tries);
    gLockSleepMs = std::max(0, sleepMs);
}

// ---- definitions ---------------------------------------------------------------------------

std::string definitionFile() {
    if (!OAPP()) return {};
    return db::findFileNoCase(dataDir(), "ZUSATZDE.DBF");
}

Definitions loadDefinitions() {
    Definitions d;
    // A missing file is a normal state and gives exists = false; a file that is there while its
    // table is not open throws.
    if (definitionFile().empty()) return d;
    Table& t = tableOf(app().zusatzDe(), "ZUSATZDE.DBF");
    d.exists = true;
    t.setOrder(0);
    // The position in the list is the field number, so rows are read in natural order and those
    // beyond the ninth are ignored.
    for (t.goTop(); !t.eof() && d.fields.size() < size_t(kZusatzFields); t.skip()) {
        FieldDefinition f;
        f.caption = oemToUtf8(trimmed(t.getString("FELDNAME")));
        const std::string kind = t.getString("FELDTYP");
        // An empty type becomes a blank, which inputMaskFor and valuePresent treat as text.
        f.kind = kind.empty() ? ' ' : kind[0];
        f.length = static_cast<int>(t.getNumber("FELDLEN"));
        f.decimals = static_cast<int>(t.getNumber("FELDDEC"));
        d.fields.push_back(f);
    }
    return d;
}

void ensureDefinitions() {
    db::ensureFieldDefinitions(dataDir());
    Table& t = tableOf(app().zusatzDe(), "ZUSATZDE.DBF");
    // A table made empty elsewhere (a new data directory) gets its nine rows too.
    for (uint32_t n = t.recCount() + 1; n <= uint32_t(kZusatzFields); ++n) {
        t.appendBlank();
        t.putString("FELDNAME", "Feld" + std::to_string(n));
        t.putString("FELDTYP", "Z");
        t.putNumber("FELDLEN", kZusatzMaxLen);
        t.putNumber("FELDDEC", 0);
        t.commit();
        t.unlockRecord(t.recno());
    }
}

// Writes the rows without comparing them with the stored ones; the overload with a base does that.
DefinitionSave saveDefinitions(const std::vector<FieldDefinition>& rows) {
    DefinitionSave r;
    Table& t = tableOf(app().zusatzDe(), "ZUSATZDE.DBF");
    t.setOrder(0);
    t.goTop();
    for (size_t i = 0; i < rows.size() && i < size_t(kZusatzFields) && !t.eof(); ++i, t.skip()) {
        FieldDefinition f = rows[i];
        f.length = std::clamp(f.length, 0, kZusatzMaxLen);
        // The limit depends on the length, so the length is clamped first. A length of 30 leaves
        // at most 4 decimals.
        f.decimals = std::clamp(f.decimals, 0, std::max(0, 34 - f.length));
        if (f.kind != 'N' && f.kind != 'D') f.kind = 'Z';
        const uint32_t rec = t.recno();
        if (!t.lockRecord(rec)) {
            // Skipped rows are numbered from 1. The typed row still goes into stored, so that
            // stored[i] keeps matching rows[i].
            r.skipped.push_back(int(i) + 1);
            r.stored.push_back(rows[i]);
            continue;
        }
        t.putString("FELDNAME", fitted(utf8ToOem(trimmed(f.caption)), kZusatzCaptionLen));
        t.putString("FELDTYP", std::string(1, f.kind));
        t.putNumber("FELDLEN", f.length);
        t.putNumber("FELDDEC", f.decimals);
        t.commit();
        t.unlockRecord(rec);
        // Sends the caption through the same conversion and cut as the write, so the caller shows
        // what the table now holds.
        f.caption = oemToUtf8(trimmed(fitted(utf8ToOem(trimmed(f.caption)), kZusatzCaptionLen)));
        r.stored.push_back(f);
    }
    return r;
}

namespace {

FieldDefinition corrected(FieldDefinition f) {
    f.length = std::clamp(f.length, 0, kZusatzMaxLen);
    f.decimals = std::clamp(f.decimals, 0, std::max(0, 34 - f.length));
    if (f.kind != 'N' && f.kind != 'D') f.kind = 'Z';
    return f;
}

// A definition as the comparison sees it (the stored form).
db::FieldTexts definitionTexts(const FieldDefinition& f) {
    // Trimmed again after the cut, because the cut can leave a blank at the end that would look
    // like a change.
    return {{"FELDNAME", trimmed(fitted(utf8ToOem(trimmed(f.caption)), kZusatzCaptionLen))},
            {"FELDTYP", std::string(1, f.kind)},
            {"FELDLEN", std::to_string(f.length)},
            {"FELDDEC", std::to_string(f.decimals)}};
}

std::string definitionLabel(uint32_t row, const std::string& field) {
    const char* what = field == "FELDNAME" ? "Bezeichnung" : field == "FELDTYP" ? "Typ"
                       : field == "FELDLEN"  ? "Länge"
                                             : "Nachkommastellen";
    return "Feld " + std::to_string(row) + ": " + what;
}

}  // namespace

// Works in two passes. The first builds the wanted texts of each row and compares them with the
// table; if there is any question, nothing is written. The second saves row by row with the
// guarded save, which can still report a conflict or a row it could not save when another user got
// in between.
DefinitionMerge saveDefinitions(const std::vector<FieldDefinition>& rows, const DefinitionBase& base,
                                const db::Resolutions* answers) {
    DefinitionMerge out;
    Table& t = tableOf(app().zusatzDe(), "ZUSATZDE.DBF");
    t.setOrder(0);
    const uint32_t count = std::min<uint32_t>(t.recCount(), uint32_t(kZusatzFields));
    struct Row {
        db::RecordImage base;
        db::FieldTexts mine;
    };
    std::vector<Row> plan;
    // Every row is compared first, so that a question leaves all of them unwritten.
    for (uint32_t n = 1; n <= count && n <= rows.size(); ++n) {
        const size_t i = n - 1;
        Row r;
        r.base.recno = n;
        // A row the window never loaded is compared against a default definition.
        const FieldDefinition loaded = i < base.loaded.size() ? base.loaded[i] : FieldDefinition{};
        r.base.fields = definitionTexts(loaded);
        const db::FieldTexts typed = definitionTexts(corrected(rows[i]));
        const bool shownKnown = i < base.shown.size();
        const FieldDefinition& shown = shownKnown ? base.shown[i] : rows[i];
        // A field counts as untouched if it still equals what the window showed, and then takes
        // the loaded text. Otherwise a mere correction, such as a clamped length, would look like
        // an edit by the user. Without a shown row every field counts as typed.
        auto same = [&](const char* f) {
            if (!shownKnown) return false;
            const std::string k = f;
            if (k == "FELDNAME") return rows[i].caption == shown.caption;
            if (k == "FELDTYP") return rows[i].kind == shown.kind;
            if (k == "FELDLEN") return rows[i].length == shown.length;
            return rows[i].decimals == shown.decimals;
        };
        for (const char* f : {"FELDNAME", "FELDTYP", "FELDLEN", "FELDDEC"})
            r.mine[f] = same(f) ? r.base.fields[f] : typed.at(f);
        // The answers are applied before the plan is made, so that the comparison already takes
        // them into account.
        db::applyResolutions(r.base, r.mine, answers);
        t.goTo(n);
        db::FieldTexts stored;
        // The caption is trimmed as in definitionTexts, so that padding is no difference. The
        // std::string makes this a comparison of text and not of pointers.
        for (const char* f : {"FELDNAME", "FELDTYP", "FELDLEN", "FELDDEC"})
            stored[f] = f == std::string("FELDNAME") ? trimmed(t.getString(f)) : db::imageText(t, f);
        const db::MergePlan p = db::planMerge(r.base, r.mine, stored);
        // The label function copies n because it names the row; values are converted to UTF-8 for
        // display.
        for (auto& q : db::questionsOf(p, [n](const std::string& f) { return definitionLabel(n, f); },
                                       [](const std::string& v) { return oemToUtf8(v); }))
            out.questions.push_back(std::move(q));
        plan.push_back(std::move(r));
    }
    if (!out.questions.empty()) return out;
    for (const Row& r : plan) {
        const uint32_t n = r.base.recno;
        const db::GuardedSave g = db::saveGuarded(t, r.base, r.mine, {}, {});
        if (g.kind == db::GuardedSave::Kind::Conflict) {
            for (auto& q : db::questionsOf(g.plan, [n](const std::string& f) { return definitionLabel(n, f); },
                                           [](const std::string& v) { return oemToUtf8(v); }))
                out.questions.push_back(std::move(q));
        } else if (g.kind != db::GuardedSave::Kind::Saved) {
            out.save.skipped.push_back(int(n));
        }
    }
    // The rows as now stored: what the window shows and the next base; a locked row keeps
    // what was typed (OK can be pressed again).
    const Definitions now = loadDefinitions();
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool skipped = std::find(out.save.skipped.begin(), out.save.skipped.end(), int(i) + 1) != out.save.skipped.end();
        const FieldDefinition before = i < base.loaded.size() ? base.loaded[i] : FieldDefinition{};
        const FieldDefinition stored = i < now.fields.size() ? now.fields[i] : corrected(rows[i]);
        out.save.stored.push_back(skipped ? rows[i] : stored);
        // A skipped row keeps its old base, so the next attempt still sees the typed text as a
        // change against what was loaded.
        out.loaded.push_back(skipped ? before : stored);
    }
    return out;
}

// ---- masks ------------------------------------------------------------------------------------

std::string numericPicture(int length, int decimals) {
    static const std::string digits = "999,999,999,999,999,999,999,999,999,999";
    const int d = decimals > 0 ? decimals + 1 : 0;
    // A field always keeps one integer place, whatever the decimals ask for.
    int places = std::clamp(length - d, 1, int(digits.size()));
    std::string integer = digits.substr(digits.size() - size_t(places));
    // The cut can begin on a separator: length 7 with 2 decimals takes ",999", which becomes "@E
    // 999.99".
    if (integer.front() == ',') integer.erase(0, 1);
    std::string pic = "@E " + integer;
    if (decimals > 0) pic += "." + std::string(size_t(decimals), '9');
    return pic;
}

InputMask inputMaskFor(const FieldDefinition* def) {
    InputMask m;
    if (def && def->kind == 'D') {
        m.kind = InputMask::Kind::Date;
        m.picture = "@D";
    } else if (def && def->kind == 'N') {
        m.kind = InputMask::Kind::Number;
        m.picture = numericPicture(def->length, def->decimals);
    } else {
        m.kind = InputMask::Kind::Text;
        // Without a definition, or with length 0, the full field width is allowed.
        m.limit = def && def->length > 0 ? std::min(def->length, kZusatzMaxLen) : kZusatzMaxLen;
    }
    return m;
}

// Decides by type: a date must be one CTOD accepts, a number must not be zero, a text must not be
// blank.
bool valuePresent(const FieldDefinition* def, std::string_view utf8) {
    const std::string t = trimmed(utf8);
    if (def && def->kind == 'D') return !CTOD(t).empty();
    if (def && def->kind == 'N') {
        std::string n;
        for (char c : t) {
            if (c == '.') continue;
            // Turns German notation into what atof reads: "1.234,50" becomes "1234.50". "0,00"
            // becomes "0.00" and counts as not filled.
            n += c == ',' ? '.' : c;
        }
        return std::atof(n.c_str()) != 0.0;
    }
    return !t.empty();
}

// ---- values -------------------------------------------------------------------------------

ZusatzValues loadValues(std::string_view number6) {
    ZusatzValues v;
    Table& t = tableOf(app().zusatz(), "ZUSATZ.DBF");
    t.setOrder("ZUSATZ");
    // The number is sought as given, so the caller must pass it in the six-character form.
    if (!t.seek(Value::str(std::string(number6))) || t.eof()) return v;
    for (int i = 0; i < kZusatzFields; ++i)
        v[size_t(i)] = oemToUtf8(trimmed(t.getString("FELD" + std::to_string(i + 1))));
    return v;
}

namespace {

// The comparison form of a value: as the field stores it, trimmed.
std::string comparable(const std::string& utf8) { return trimmed(fitted(utf8ToOem(utf8), kZusatzMaxLen)); }

std::string fieldName(int i) { return "FELD" + std::to_string(i + 1); }

}  // namespace

// Checks the address, takes the choice lock, merges with the stored values if there is a base,
// then frees, reuses or appends a record. Exceptions are turned into a result of kind Failed.
ZusatzSave saveValues(uint32_t addressRecord, const ZusatzValues& valuesIn, const Definitions& defs,
                      const ZusatzBase* base, const db::Resolutions* answers) {
    ZusatzSave r;
    ZusatzValues values = valuesIn;
    try {
        Table& k = tableOf(app().kundenst(), "KUNDENST.DBF");
        if (addressRecord == 0) {
            r.kind = ZusatzSave::Kind::NoAddress;
            r.message = "Adresse muß zuerst vorhanden sein!";
            return r;
        }
        k.goTo(addressRecord);
        if (k.eof() || k.getNumber("KUNDEN_NR") == db::kDeletedNumber) {
            r.kind = ZusatzSave::Kind::NoAddress;
            r.message = "Adresse muß zuerst vorhanden sein!";
            return r;
        }
        const std::string number = STR(k.getNumber("KUNDEN_NR"), 6);
        // The address record may have received another number since the window was loaded; the
        // values would then be stored under the wrong address.
        if (base && trimmed(base->number) != trimmed(number)) {
            r.kind = ZusatzSave::Kind::NoAddress;
            r.message = "Die Adresse wurde inzwischen gelöscht. Es wurde nichts gespeichert.";
            return r;
        }

        Table& z = tableOf(app().zusatz(), "ZUSATZ.DBF");
        const std::string lockedText = "Die Zusatzdaten sind gerade gesperrt und wurden nicht gespeichert.";
        // Taken before the record is sought and held until the return. Otherwise two users could
        // pick the same freed record, or both append one for the same address.
        ChoiceLock choice(z.path());
        if (!choice.acquire()) {
            r.kind = ZusatzSave::Kind::LockFailed;
            r.message = lockedText;
            return r;
        }
        z.setOrder("ZUSATZ");
        const bool hadDeleted = z.showDeleted();
        // Records flagged deleted are hidden for this seek, so that none of them passes as the
        // address's own.
        z.setShowDeleted(false);
        const bool own = z.seek(Value::str(number)) && !z.eof();
        if (base) {
            // Under the choice lock nobody else writes this address's values: compare them
            // with what the window loaded.
            ZusatzValues now{};
            // Without a record of its own the address is compared as nine empty texts.
            if (own)
                for (int i = 0; i < kZusatzFields; ++i) now[size_t(i)] = oemToUtf8(trimmed(z.getString(fieldName(i))));
            db::RecordImage loaded;
            loaded.recno = addressRecord;
            db::FieldTexts mine, stored;
            for (int i = 0; i < kZusatzFields; ++i) {
                const size_t n = size_t(i);
                loaded.fields[fieldName(i)] = comparable(base->stored[n]);
                // A value left as the window showed it is taken from the loaded text, so a
                // difference caused by display alone is not an edit.
                mine[fieldName(i)] = values[n] == base->shown[n] ? comparable(base->stored[n]) : comparable(values[n]);
                stored[fieldName(i)] = comparable(now[n]);
            }
            db::applyResolutions(loaded, mine, answers);
            const db::MergePlan plan = db::planMerge(loaded, mine, stored);
            if (plan.kind == db::MergePlan::Kind::Conflict) {
                z.setShowDeleted(hadDeleted);
                r.kind = ZusatzSave::Kind::Conflict;
                r.questions = db::questionsOf(
                    plan,
                    [&defs](const std::string& f) {
                        // Skips the four letters of the column name: "FELD7" gives 7, the number
                        // used to look up the caption.
                        const int n = std::atoi(f.c_str() + 4);
                        const FieldDefinition* d = defs.exists ? defs.field(n) : nullptr;
                        return d && !d->caption.empty() ? d->caption : "Feld " + std::to_string(n);
                    },
                    [](const std::string& t) { return oemToUtf8(t); });
                return r;
            }
            // Values this user did not change stay as stored now.
            for (int i = 0; i < kZusatzFields; ++i) {
                bool write = false;
                for (const auto& f : plan.write) write = write || f == fieldName(i);
                // All nine columns are written further down, so fields outside the plan must carry
                // the current stored value or they would undo another user's change.
                if (!write) values[size_t(i)] = now[size_t(i)];
            }
            r.othersKept = !plan.keptTheirs.empty() || (answers && !answers->empty());
        }
        // Holds the texts as they will read back after conversion and cut, not as they were typed.
        for (int i = 0; i < kZusatzFields; ++i) r.stored[size_t(i)] = oemToUtf8(comparable(values[size_t(i)]));
        bool empty = true;
        for (int i = 0; i < kZusatzFields; ++i)
            if (valuePresent(defs.exists ? defs.field(i + 1) : nullptr, values[size_t(i)])) empty = false;
        if (empty) {
            if (own) {
                const uint32_t rec = z.recno();
                if (!z.lockRecord(rec)) {
                    z.setShowDeleted(hadDeleted);
                    r.kind = ZusatzSave::Kind::LockFailed;
                    r.message = lockedText;
                    return r;
                }
                // The free key replaces the address number under the same lock as the deletion
                // flag, so a later save can find the record by that key.
                z.putString("ADRNR", kFreeKey);
                z.deleteRecord();
                z.commit();
                z.unlockRecord(rec);
            }
            z.setShowDeleted(hadDeleted);
            r.stored = ZusatzValues{};  // no record: loadValues gives nine empty texts
            r.kind = ZusatzSave::Kind::SavedEmpty;
            r.message = "Zusatzdaten wurden gespeichert (leer).";
            return r;
        }
        // Prefers the address's own record, then a freed one; 0 means that a new record must be
        // appended.
        uint32_t rec = 0;
        if (own) {
            rec = z.recno();
        } else {
            // Freed records are flagged deleted: look for them with deleted records visible.
            z.setShowDeleted(true);
            if (z.seek(Value::str(kFreeKey)) && !z.eof()) rec = z.recno();
        }
        if (rec) {
            if (!z.lockRecord(rec)) {
                z.setShowDeleted(hadDeleted);
                r.kind = ZusatzSave::Kind::LockFailed;
                r.message = lockedText;
                return r;
            }
            // What the lock re-read must still be this address's or a free record.
            const std::string key = z.getString("ADRNR");
            // A mismatch means the record was changed between the seek and the lock; it is left
            // alone and reported like a failed lock.
            if (key != number && key != kFreeKey) {
                z.unlockRecord(rec);
                z.setShowDeleted(hadDeleted);
                r.kind = ZusatzSave::Kind::LockFailed;
                r.message = lockedText;
                return r;
            }
            // Without the recall the reused record would stay hidden from seeks that leave out
            // deleted records.
            if (z.deleted()) z.recall();
        } else {
            z.appendBlank();
            rec = z.recno();
        }
        // A freed record still holds the values of its former address, so the key and all nine
        // fields are written, empty ones too.
        z.putString("ADRNR", number);
        for (int i = 0; i < kZusatzFields; ++i)
            z.putString("FELD" + std::to_string(i + 1), fitted(utf8ToOem(values[size_t(i)]), kZusatzMaxLen));
        // Committed before the unlock, so that the next user to get the lock finds the finished
        // record.
        z.commit();
        z.unlockRecord(rec);
        z.setShowDeleted(hadDeleted);
        r.kind = ZusatzSave::Kind::Saved;
        r.zusatzRecord = rec;
        r.message = "Zusatzdaten wurden gespeichert";
        return r;
    } catch (const std::exception& e) {
        // The choice lock is already released here, as its object was destroyed when the try block
        // was left.
        r.kind = ZusatzSave::Kind::Failed;
        r.message = std::string("Die Zusatzdaten wurden nicht gespeichert: ") + e.what();
        return r;
    }
}

}  // namespace vd::addr
