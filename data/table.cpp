/*
 * Works one DBF table as a cursor: navigation loads a record into rec_, the put methods change
 * only that buffer, and flushRecord() writes memo texts, intent, record and index keys in that
 * order. Index files hang on the table as orders, whose raw file and tag pointers must be renewed
 * or dropped whenever files_ or a tag changes. In shared use a change needs a record or file lock
 * and runs under the change lock; an intent left in the journal lets the next writer or open
 * repair the table. Moves through an order compare the entries they load with their records, so
 * stale or damaged indexes are noticed.
 */
#include "data/table.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "data/cdx.h"
#include "data/contactcount.h"
#include "data/dberror.h"
#include "data/ntx.h"
#include "data/reorgjournal.h"
#include "data/tablehold.h"
#include "util/codepage.h"

namespace vd::db {

namespace {

constexpr uint32_t kMaxRecords = 1000000000u;  // extent of the file lock

// Touches only a to z and ignores the locale, so bytes above 127, such as umlauts in a file or tag
// name, stay as they are.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string upperAscii(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = upperAscii(c);
    return r;
}

// A path that access() cannot reach for whatever reason counts as missing, not only one that is
// absent.
bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

// Base path without the extension and whether the extension was written in lower case.
std::string stripExt(const std::string& path, bool& lower) {
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    lower = false;
    // A dot before the last slash belongs to a folder: "/a.b/KUNDEN" has no extension, comes back
    // whole and leaves lower false. openIndex() relies on getting the same string back to see that
    // no extension was given.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    std::string ext = path.substr(dot + 1);
    // A single capital makes the extension count as upper case: "dbf" gives true, "Dbf" and "DBF"
    // give false.
    lower = std::none_of(ext.begin(), ext.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    return path.substr(0, dot);
}

// A file beside the table with another extension, in the case of the table's own extension
// (or the other case when only that one exists).
std::string sibling(const std::string& dbfPath, const char* extUpper) {
    bool lower = false;
    std::string base = stripExt(dbfPath, lower);
    std::string up = std::string(".") + extUpper, lo = up;
    for (auto& c : lo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string first = base + (lower ? lo : up), second = base + (lower ? up : lo);
    // For "KUNDEN.dbf" and CDX the first choice is "KUNDEN.cdx"; "KUNDEN.CDX" is taken only if it
    // exists and the first does not. With neither present the first name is returned, which is the
    // name a new file then gets.
    if (!exists(first) && exists(second)) return second;
    return first;
}

// A bare file name gives ".", so joining the result with "/" and a name still points beside the
// table. For a file in the root the result is empty, and the same joining gives "/name".
std::string dirOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

Value::Type typeOf(char t) {
    switch (t) {
    case 'N':
    case 'F':
    case 'I': return Value::Type::Num;
    case 'D': return Value::Type::Date;
    case 'L': return Value::Type::Logical;
    case 'M': return Value::Type::Memo;
    default: return Value::Type::Char;
    }
}

// Holds an index file's write lock for one change.
class WriteLock {
public:
    explicit WriteLock(IndexFile* f) : f_(f) { f_->lockWrite(); }
    // Unlocking writes the changed index pages and can fail. A destructor must not let that
    // escape, above all while another exception is unwinding, so the failure is swallowed and the
    // code that held the lock does not hear of it.
    ~WriteLock() {
        try {
            f_->unlockWrite();
        } catch (...) {
        }
    }

private:
    IndexFile* f_;
};

// The size is compared first so that memcmp stays inside s. An empty prefix fits every string,
// which makes an empty search key in seekRaw() match whatever entry it lands on.
bool startsWith(const std::string& s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

// A record image other than the buffer, seen as a RecordSource (old keys, scans, blank record).
class Table::Image : public RecordSource {
public:
    // Keeps just the pointer to the record bytes. The buffer behind img must stay alive and
    // unmoved while the Image is used, so loops build a new Image for each record of a block.
    // Record number 0 is used for the blank record on which key types are measured.
    Image(const Table& t, const char* img, uint32_t recno) : t_(t), img_(img), recno_(recno) {}
    int fieldIndex(std::string_view name) const override { return t_.fieldIndex(name); }
    Value::Type fieldType(int i) const override { return t_.fieldType(i); }
    int fieldLen(int i) const override { return t_.fieldLen(i); }
    int fieldDec(int i) const override { return t_.fieldDec(i); }
    Value fieldValue(int i) const override {
        Value v;
        fieldInto(i, v);
        return v;
    }
    void fieldInto(int i, Value& v) const override {
        t_.dbf_.decodeInto(i, img_, v);
        // The memo text comes from the memo file through the block number in this image, past the
        // table's memo cache and pending texts, since those belong to the current record only.
        if (v.type == Value::Type::Memo && t_.memo_) v.s = t_.memo_->read(t_.dbf_.memoBlock(i, img_));
    }
    std::string_view alias() const override { return t_.alias_; }
    bool deleted() const override { return img_[0] == '*'; }
    uint32_t recno() const override { return recno_; }

private:
    const Table& t_;
    const char* img_;
    uint32_t recno_;
};

// Holds the change lock (shared use) for one change; a change that throws keeps its intent,
// so the next writer or open repairs what it left.
class Table::ChangeScope {
public:
    // If beginChange() throws, this object was never built and its destructor does not run;
    // beginChange() therefore releases the lock itself before it passes the error on.
    explicit ChangeScope(Table& t) : t_(t) { t_.beginChange(); }
    ~ChangeScope() {
        if (!done_) t_.abortChange();
    }
    void done() {
        // done_ is set only after endChange() has returned. Should clearing the journal fail, the
        // destructor still releases the lock and the intent stays for the next writer.
        t_.endChange();
        done_ = true;
    }

private:
    Table& t_;
    bool done_ = false;
};

// ---------------------------------------------------------------------------------------------
// Crash safety

std::vector<std::string> Table::indexFileNames() const {
    // Names go into the intent without their folder; repairFrom() looks for them beside the table.
    // The order follows files_, which the comparison with sessionFiles_ in writeIntent() depends
    // on.
    std::vector<std::string> r;
    for (auto& f : files_) {
        const std::string& p = f->path();
        auto slash = p.find_last_of('/');
        r.push_back(slash == std::string::npos ? p : p.substr(slash + 1));
    }
    return r;
}

void Table::beginChange() {
    // A table opened for repair works for a caller that already holds the change lock on another
    // descriptor. Taking that lock here again would make the repair wait for its own caller.
    if (repairOpen_ || readOnly_ || closed_) return;
    if (!journal_) journal_ = std::make_unique<Journal>(path());
    // Exclusive use needs no change lock, as nobody else has the table open. changeLocked_ stays
    // false, and that later tells endChange() to leave the session's intent in place.
    if (!shared_) return;
    dbf_.file().lock(lockofs::kChangeLock, 1, true);
    changeLocked_ = true;
    try {
        Intent left = journal_->read();
        if (left.kind != Intent::None) {
            // Set while nobody held the lock: its writer died in the middle of a change.
            repair(path(), left, driver_);
            journal_->clear();
            // The repair ran through a second Table object, so this one still knows the old index
            // pages and record count. Both are read again before the caller goes on with its own
            // change.
            refreshIndexes();
            refreshCount();
        }
    } catch (...) {
        // Without this the change lock would stay held after a failed repair and block the other
        // stations' writers. The intent is left in the journal, so the repair can be tried again.
        abortChange();
        throw;
    }
}

// Puts down what is about to change before the files are touched; call it inside a ChangeScope and
// ahead of the first write. In shared use it stores the record image and the index names for one
// change, in exclusive use only a list of index files that holds until close(). A recno of 0 with
// an empty image, as createOrder() passes, makes a repair rebuild the indexes without writing a
// record.
void Table::writeIntent(uint32_t recno, const std::string& image, const std::vector<std::string>& extraFiles) {
    if (repairOpen_ || readOnly_ || !journal_) return;
    // Exclusive use writes every record under the same session intent: seen without building the list.
    if (!shared_ && sessionIntent_ && extraFiles.empty() && sessionFiles_.size() == files_.size() &&
        std::equal(files_.begin(), files_.end(), sessionFiles_.begin(), [](const auto& f, const std::string& name) {
            // The stored name must be the whole last part of the path. The character before it has
            // to be a slash, so "/d/ALT.NTX" is not taken for a stored "T.NTX".
            const std::string& p = f->path();
            return p.size() >= name.size() && p.compare(p.size() - name.size(), name.size(), name) == 0 &&
                   (p.size() == name.size() || p[p.size() - name.size() - 1] == '/');
        }))
        return;
    std::vector<std::string> names = indexFileNames();
    for (const auto& p : extraFiles) {
        auto slash = p.find_last_of('/');
        names.push_back(slash == std::string::npos ? p : p.substr(slash + 1));
    }
    if (!shared_) {
        // Exclusive use: one intent for the session, renewed when the index files change.
        if (sessionIntent_ && names == sessionFiles_) return;
        Intent in;
        in.kind = Intent::Session;
        in.indexFiles = names;
        journal_->write(in);
        // The flag and the list are set after the write has succeeded. If the write throws, the
        // next change tries again instead of relying on an intent that is not on disk.
        sessionIntent_ = true;
        sessionFiles_ = std::move(names);
        return;
    }
    Intent in;
    in.kind = Intent::Change;
    in.recno = recno;
    in.image = image;
    in.indexFiles = std::move(names);
    journal_->write(in);
    testhook::at("intent");
}

void Table::endChange() {
    if (!changeLocked_) return;  // exclusive: the session's intent stays until close
    testhook::at("done");
    // The journal is emptied while the lock is still held. In the other order the next writer
    // could get the lock, read an intent that is already finished and start a repair for it.
    journal_->clear();
    changeLocked_ = false;
    dbf_.file().unlock(lockofs::kChangeLock, 1);
}

void Table::abortChange() {
    if (!changeLocked_) return;
    // The flag goes down before the unlock, so an error there cannot lead to a second attempt from
    // close() or another scope. The journal is deliberately not touched: its intent is what a
    // repair works from.
    changeLocked_ = false;
    try {
        dbf_.file().unlock(lockofs::kChangeLock, 1);
    } catch (...) {
    }
}

// Runs at the start of a normal open. The journal is first read without a lock as a cheap test;
// only when it holds an intent is a second Table opened in repair mode, and the intent is then
// read again under the locks before anything is written.
void Table::recoverIfNeeded(const std::string& path, const OpenOptions& opt) {
    const std::string jp = journalPathFor(path);
    if (Journal::read(jp).kind == Intent::None) return;
    // A live exclusive writer keeps its session's intent: then the open is refused as usual.
    OpenOptions ro(true, false, opt.driver);
    ro.repair = true;
    std::unique_ptr<Table> t;
    try {
        t = Table::open(path, ro);
    } catch (const DbError& e) {
        // The marker is held by somebody else. Returning without an error lets open() go on to its
        // own marker test, which reports the lock in the usual words.
        if (e.code() == DbErrc::Locked) return;
        throw DbError(DbErrc::Corrupt, path,
                      "Die Tabelle wurde mitten in einer Änderung verlassen und läßt sich nicht reparieren: " + e.reason());
    }
    // The header lock first (as appenders take it): a user's file lock promises that nobody
    // changes the table, so the repair waits for it to end.
    const uint64_t header = t->headerLockOffset();
    t->dbf_.file().lock(header, 1, true);
    t->dbf_.file().lock(lockofs::kChangeLock, 1, true);
    try {
        // Another station may have finished the repair while this one waited for the locks. The
        // second read then gives None and the table is left as it is.
        Intent in = Journal::read(jp);
        if (in.kind != Intent::None) {
            t->repairFrom(in);
            Journal(path).clear();
        }
    } catch (...) {
        t->dbf_.file().unlock(lockofs::kChangeLock, 1);
        t->dbf_.file().unlock(header, 1);
        throw;
    }
    t->dbf_.file().unlock(lockofs::kChangeLock, 1);
    t->dbf_.file().unlock(header, 1);
    t->close();
}

// Called by beginChange(), which holds the change lock for the whole time. The repair option keeps
// the inner open() from looking at the journal, which would otherwise lead straight back into a
// repair.
void Table::repair(const std::string& path, const Intent& in, std::optional<Driver> driver) {
    OpenOptions ro(true, false, driver);
    ro.repair = true;
    auto t = Table::open(path, ro);
    t->repairFrom(in);
    t->close();
}

// Brings the files back to one consistent state: record, file end, header count, then all keys. An
// append that died before its record reached the file needs no record written: its number lies
// beyond countFromSize(), so the image is passed over and the table keeps its old length. Running
// it twice on the same intent gives the same result.
void Table::repairFrom(const Intent& in) {
    // The record as its writer meant it (its memo texts were written before the intent).
    if (in.kind == Intent::Change && in.recno >= 1 && in.image.size() == dbf_.recordLen() &&
        in.recno <= dbf_.countFromSize())
        dbf_.writeRecord(in.recno, in.image);
    // Whole records only, the end mark after them, the count of the file in the header.
    const uint32_t n = dbf_.countFromSize();
    // With a header of 97 bytes, records of 50 and n = 3, end is 247. A file of 267 bytes holds 20
    // bytes of a fourth record; it is cut to 247 and gets the 1Ah there, making 248.
    const uint64_t end = dbf_.headerLen() + uint64_t(n) * dbf_.recordLen();
    const uint64_t size = dbf_.file().size();
    if (size != end + 1) {
        if (size > end) dbf_.file().truncate(end);
        dbf_.file().writeAt(end, "\x1A", 1);
    }
    if (dbf_.headerCount() != n) dbf_.writeHeaderCount(n);
    count_ = n;
    // The index files the writer had open; one that cannot be read was still being built.
    const std::string dir = dirOf(path());
    for (const auto& name : in.indexFiles) {
        // Only plain names are accepted, so a repair opens, and perhaps deletes, index files in
        // the table's own folder and nowhere else.
        if (name.find('/') != std::string::npos || name == "." || name == "..") continue;
        const std::string p = dir + "/" + name;
        if (!exists(p)) continue;
        // The structural CDX was already attached by open(). Opening it a second time would give
        // its tags two sets of orders.
        if (std::any_of(files_.begin(), files_.end(), [&](auto& f) { return f->path() == p; })) continue;
        try {
            openIndex(p);
        } catch (const DbError&) {
            // An unreadable NTX is removed and its order has to be created anew. For another kind
            // of file the error goes up, the callers then skip clearing the journal, and the
            // intent stays until a repair succeeds.
            std::string up = upperAscii(name);
            if (up.size() > 4 && up.compare(up.size() - 4, 4, ".NTX") == 0) ::unlink(p.c_str());
            else throw;
        }
    }
    rebuildAll();
}

// ---------------------------------------------------------------------------------------------
// Creating and opening

void Table::create(const std::string& path, const std::vector<FieldDef>& fields, Driver driver) {
    // The memo test decides on the version byte as well as on the memo file made further down.
    // Without a memo field both drivers get the same version byte.
    bool hasMemo = std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return upperAscii(f.type) == 'M'; });
    uint8_t version = driver == Driver::CDX ? (hasMemo ? dbfver::kFoxMemo : dbfver::kDbase3)
                                            : (hasMemo ? dbfver::kDbase3Memo : dbfver::kDbase3);
    Dbf::create(path, fields, version);
    // Files of an older table of that name would not fit the new one.
    std::string cdx = sibling(path, "CDX");
    if (exists(cdx)) ::unlink(cdx.c_str());
    // Both kinds are removed whatever the driver. A DBT left behind would make open() without a
    // given driver take the table for an NTX one.
    for (MemoKind k : {MemoKind::Fpt, MemoKind::Dbt}) {
        std::string m = memoPathFor(path, k);
        if (exists(m)) ::unlink(m.c_str());
    }
    if (hasMemo) {
        MemoKind kind = driver == Driver::CDX ? MemoKind::Fpt : MemoKind::Dbt;
        MemoFile::create(memoPathFor(path, kind), kind, 64);
    }
}

// The order of steps matters: finish or repair what an earlier run left, take the open marker,
// check the counts, then read indexes and go to the first record. Nothing is returned unless each
// step held; when one throws, the unique_ptr destroys the half-open table and its destructor
// closes it.
std::unique_ptr<Table> Table::open(const std::string& path, OpenOptions opt) {
    if (!opt.repair) {
        // A reorganisation that died is finished or undone before any of its tables is read.
        recoverReorg(dirOf(path));
        recoverContactCounts(dirOf(path));
        recoverIfNeeded(path, opt);
    }
    std::unique_ptr<Table> t(new Table);
    t->repairOpen_ = opt.repair;
    if (opt.driver) {
        // The driver fixes the lock positions, the default index extension and which index is
        // opened by itself. When none is given, a DBT beside the table is taken as the sign of
        // NTX; with no such file it is CDX.
        t->driver_ = *opt.driver;
    } else if (exists(sibling(path, "DBT"))) {
        t->driver_ = Driver::NTX;
    } else {
        t->driver_ = Driver::CDX;
    }
    t->shared_ = opt.shared;
    t->readOnly_ = opt.readOnly;
    t->dbf_ = Dbf::open(path, opt.readOnly);

    // The open marker: shared opens share it, an exclusive open needs it alone. A table this
    // process holds for a whole run is open to the run's own work.
    if (!TableHold::heldHere(t->dbf_.file()) && !t->dbf_.file().tryLock(lockofs::kOpenMarker, 1, !opt.shared))
        throw DbError(DbErrc::Locked, path,
                      opt.shared ? "Tabelle ist von einem anderen Benutzer exklusiv geöffnet"
                                 : "Tabelle ist bereits geöffnet und kann nicht exklusiv geöffnet werden");
    t->openLockHeld_ = true;
    // Nobody else reads an exclusive table: appends may be written behind in large blocks.
    if (!opt.shared && !opt.readOnly) t->dbf_.setWriteBehind(true);
    // Nor does anybody need its access time: record reads skip updating it (where the file is
    // ours to say so; elsewhere the flag is refused and reads go on as before).
    if (!opt.shared) {
        const int fl = ::fcntl(t->dbf_.file().fd(), F_GETFL);
        if (fl >= 0) (void)::fcntl(t->dbf_.file().fd(), F_SETFL, fl | O_NOATIME);
    }

    bool lower = false;
    std::string base = stripExt(path, lower);
    auto slash = base.find_last_of('/');
    // The alias is the bare file name in capitals with blanks replaced, so "daten/kunden 2.dbf"
    // becomes "KUNDEN_2".
    t->alias_ = upperAscii(slash == std::string::npos ? base : base.substr(slash + 1));
    std::replace(t->alias_.begin(), t->alias_.end(), ' ', '_');

    if (t->dbf_.hasMemoFields()) {
        MemoKind kind = t->dbf_.memoKind();
        std::string mp = memoPathFor(path, kind);
        if (!exists(mp)) {  // some writers leave the version byte at 0x03 for either memo kind
            MemoKind other = kind == MemoKind::Fpt ? MemoKind::Dbt : MemoKind::Fpt;
            if (exists(memoPathFor(path, other))) {
                kind = other;
                mp = memoPathFor(path, other);
            }
        }
        if (!exists(mp)) throw DbError(DbErrc::NotFound, mp, "Memodatei zur Tabelle fehlt");
        t->memo_ = MemoFile::open(mp, kind, opt.readOnly);
    }

    if (t->shared_) {
        // Writers put the record before the count, so the count is read first: a count beyond
        // the file read after it means the file was cut. A reader can still meet an appender
        // in between (a second append after the size was read): it waits for the appender's
        // header lock once and reads both again before it calls the table damaged.
        uint32_t head = 0;
        // A repair open does not wait for the header lock. Its caller may be inside appendBlank()
        // and hold that lock on another descriptor, and counts that differ are just what the
        // repair will put right.
        t->readCounts(head, t->count_, !opt.repair);
        if (!opt.repair && head > t->count_)
            throw DbError(DbErrc::Corrupt, path,
                          "Satzanzahl im Dateikopf (" + std::to_string(head) + ") größer als die Datei (" +
                              std::to_string(t->count_) + " Sätze)");
    } else {
        // In exclusive use the header's count is the one that holds. More whole records in the
        // file than the header says are accepted here; pack() and checkIntegrity() speak up about
        // them.
        t->count_ = t->dbf_.headerCount();
        if (t->count_ > t->dbf_.countFromSize())
            throw DbError(DbErrc::Corrupt, path,
                          "Satzanzahl im Dateikopf (" + std::to_string(t->count_) + ") größer als die Datei (" +
                              std::to_string(t->dbf_.countFromSize()) + " Sätze)");
    }
    t->rec_ = t->disk_ = t->dbf_.blankRecord();
    // Until goTop() runs the cursor stands past the last record on a blank image, the same place
    // setEof() leaves it.
    t->recno_ = t->count_ + 1;
    t->openIndexes();
    t->goTop();
    return t;
}

// Errors of the last write are lost here because a destructor must not throw. Code that needs to
// know whether its last change reached the files has to call close() itself.
Table::~Table() {
    try {
        close();
    } catch (...) {
    }
}

// Carries on after an error and keeps the first one to throw at the end, so files and locks are
// let go in either case. A second call does nothing.
void Table::close() {
    if (closed_) return;
    std::exception_ptr err;
    try {
        flushRecord();
        dbf_.flushTail();
    } catch (...) {
        err = std::current_exception();
    }
    // Must come after flushRecord(), which returns without writing once closed_ is set.
    closed_ = true;
    try {
        for (auto& f : files_) f->flush();
    } catch (...) {
        if (!err) err = std::current_exception();
    }
    abortChange();
    // The session intent is cleared only when record, tail and index files were all written
    // without an error. After a failure it stays on disk and the next open rebuilds from it.
    if (!err && sessionIntent_ && journal_) {
        try {
            journal_->clear();  // everything is in the files: the session ended cleanly
        } catch (...) {
            err = std::current_exception();
        }
    }
    sessionIntent_ = false;
    journal_.reset();
    // The last user of the table removes an empty journal (nobody can open the table while the
    // marker is held alone, so no writer is between its journal and its change).
    if (!readOnly_ && !err && !repairOpen_) {
        const std::string jp = journalPathFor(path());
        try {
            if (::access(jp.c_str(), F_OK) == 0) {
                const bool held = TableHold::heldHere(dbf_.file());
                const bool alone = !held && dbf_.file().tryLock(lockofs::kOpenMarker, 1, true);
                if ((held || alone) && Journal::read(jp).kind == Intent::None) ::unlink(jp.c_str());
                // A forked process shares this descriptor's locks: give the marker back as shared.
                if (alone) dbf_.file().tryLock(lockofs::kOpenMarker, 1, false);
            }
        } catch (...) {
        }
    }
    // Orders point into the index files, so they go before the files they point to.
    orders_.clear();
    files_.clear();
    memo_.reset();
    dbf_.file().close();  // closing the descriptor drops its locks
    locked_.clear();
    fileLocked_ = false;
    if (err) std::rethrow_exception(err);
}

// Only the CDX driver has an index that opens with the table, found by the table's own name. NTX
// files have to be named to openIndex() one by one.
void Table::openIndexes() {
    if (driver_ != Driver::CDX) return;
    std::string cdx = sibling(path(), "CDX");
    if (exists(cdx)) attachFile(CdxFile::open(cdx, readOnly_));
}

void Table::attachFile(std::unique_ptr<IndexFile> f) {
    IndexFile* raw = f.get();
    raw->setSoleUse(!shared_);
    std::vector<Order> added;
    // The orders are built in a separate list first. If one expression does not compile against
    // this table, the exception drops the file and neither files_ nor orders_ has been touched.
    for (Tag* t : raw->tags()) added.push_back(makeOrder(raw, t));
    files_.push_back(std::move(f));
    for (auto& o : added) orders_.push_back(std::move(o));
}

Table::Order Table::makeOrder(IndexFile* f, Tag* t) {
    Order o;
    o.file = f;
    o.tag = t;
    o.ntx = dynamic_cast<NtxFile*>(f) != nullptr;
    const TagInfo& info = t->info();
    try {
        // Key and FOR expressions are compiled against this table's fields, so an index that names
        // a missing field fails here. The error is thrown again with the index's path and name,
        // since the expression error alone would not say which file is meant.
        o.key = Expr::compile(info.keyExpr, *this);
        o.forCond = Expr::compile(info.forExpr, *this);
        o.shape = o.key.keyShape();
    } catch (const DbError& e) {
        throw DbError(DbErrc::Invalid, f->path(), "Index " + info.name + " paßt nicht zur Tabelle: " + e.reason());
    }
    if (auto* ct = dynamic_cast<CdxTag*>(t)) {
        // The key's type and width are found by evaluating the expression on a blank record. For
        // numbers the width is the value's display length, for the others the length of the text;
        // a memo result is handled as text.
        std::string blank = dbf_.blankRecord();
        Image img(*this, blank.data(), 0);
        Value v = o.key.eval(img);
        ct->setKeyType(v.type == Value::Type::Memo ? Value::Type::Char : v.type, v.type == Value::Type::Num ? v.len : (int)v.s.size(), v.dec);
    }
    return o;
}

std::vector<IndexFile*> Table::indexFiles() const {
    std::vector<IndexFile*> r;
    for (auto& f : files_) r.push_back(f.get());
    return r;
}

// ---------------------------------------------------------------------------------------------
// Fields

int Table::fieldIndex(std::string_view name) const { return dbf_.fieldIndex(name); }
// An index outside the field list makes at() throw std::out_of_range here. Only fieldInto() and
// the methods built on it answer a bad number with a DbError.
Value::Type Table::fieldType(int i) const { return typeOf(dbf_.fields().at(static_cast<size_t>(i)).type); }
int Table::fieldLen(int i) const { return dbf_.fields().at(static_cast<size_t>(i)).len; }
int Table::fieldDec(int i) const { return dbf_.fields().at(static_cast<size_t>(i)).dec; }

Value Table::fieldValue(int i) const {
    Value v;
    fieldInto(i, v);
    return v;
}

// For a memo field the text is looked for in three places: a change not yet written, the cache of
// the current record, and last the memo file, whose text is then cached. A just-put text is thus
// seen by expressions and getters before it is on disk.
void Table::fieldInto(int i, Value& v) const {
    if (i < 0 || i >= fieldCount())
        throw DbError(DbErrc::Invalid, path(), "Feldnummer " + std::to_string(i + 1) + " gibt es nicht");
    dbf_.decodeInto(i, rec_.data(), v);
    if (v.type == Value::Type::Memo) {
        auto p = pendingMemo_.find(i);
        if (p != pendingMemo_.end()) {
            v.s = p->second;
        } else if (memo_) {
            // The cache is keyed by field number only and so is right for just one record; load()
            // and setEof() empty it.
            auto c = memoCache_.find(i);
            if (c == memoCache_.end()) c = memoCache_.emplace(i, memo_->read(dbf_.memoBlock(i, rec_))).first;
            v.s = c->second;
        }
    }
}

Value Table::get(int i) const { return fieldValue(i); }

Value Table::get(std::string_view name) const {
    int i = fieldIndex(name);
    if (i < 0) throw DbError(DbErrc::Invalid, path(), "Unbekanntes Feld " + std::string(name));
    return fieldValue(i);
}

std::string Table::getString(std::string_view name) const {
    // Character fields straight from the record bytes (decoding copies them the same way).
    const int i = fieldIndex(name);
    if (i >= 0 && dbf_.fields()[static_cast<size_t>(i)].type == 'C' && rec_.size() == dbf_.recordLen()) {
        const DbfField& f = dbf_.fields()[static_cast<size_t>(i)];
        // The full field width comes back with its padding blanks: "Meier" in a field of 10 gives
        // 10 characters.
        return std::string(rec_.data() + f.offset, static_cast<size_t>(f.len));
    }
    Value v = get(name);
    switch (v.type) {
    case Value::Type::Char:
    case Value::Type::Memo: return std::move(v.s);
    default: throw DbError(DbErrc::Invalid, path(), "Feld " + std::string(name) + " ist kein Textfeld");
    }
}

// The typed getters do not convert. A field of another type throws, so a caller learns of a wrong
// field name or a changed structure instead of getting a 0 or an empty text.
double Table::getNumber(std::string_view name) const {
    Value v = get(name);
    if (v.type != Value::Type::Num) throw DbError(DbErrc::Invalid, path(), "Feld " + std::string(name) + " ist kein Zahlenfeld");
    return v.n;
}

vd::Date Table::getDate(std::string_view name) const {
    Value v = get(name);
    if (v.type != Value::Type::Date) throw DbError(DbErrc::Invalid, path(), "Feld " + std::string(name) + " ist kein Datumsfeld");
    return v.d;
}

bool Table::getBool(std::string_view name) const {
    Value v = get(name);
    if (v.type != Value::Type::Logical) throw DbError(DbErrc::Invalid, path(), "Feld " + std::string(name) + " ist kein logisches Feld");
    return v.b;
}

std::string Table::getMemo(std::string_view name) const {
    Value v = get(name);
    if (v.type != Value::Type::Memo) throw DbError(DbErrc::Invalid, path(), "Feld " + std::string(name) + " ist kein Memofeld");
    return std::move(v.s);
}

// Changes the buffer only; the record reaches the file at the next flushRecord(), which moves,
// unlocks and close() call. The tests run in order: table writable, field number, a current
// record, and the right to change it through exclusive use, a file lock or a record lock.
void Table::put(int i, const Value& v) {
    requireWritable("Ändern");
    if (i < 0 || i >= fieldCount())
        throw DbError(DbErrc::Invalid, path(), "Feldnummer " + std::to_string(i + 1) + " gibt es nicht");
    if (eof_) throw DbError(DbErrc::Invalid, path(), "Kein aktueller Satz (Dateiende)");
    if (!canChange(recno_)) throw DbError(DbErrc::Locked, path(), "Satz " + std::to_string(recno_) + " ist nicht gesperrt");
    if (dbf_.fields()[static_cast<size_t>(i)].type == 'M') {
        if (!memo_) throw DbError(DbErrc::Invalid, path(), "Keine Memodatei geöffnet");
        if (!v.isNil() && v.type != Value::Type::Char && v.type != Value::Type::Memo)
            throw DbError(DbErrc::Invalid, path(), "Feld " + field(i).name + ": falscher Datentyp");
        // Refuse here what the memo file cannot hold, so the record never gets stuck unwritable.
        if (memo_->kind() == MemoKind::Dbt && v.s.find('\x1A') != std::string::npos)
            throw DbError(DbErrc::Invalid, memo_->path(), "Memo-Text enthält das Endezeichen 1Ah und kann so nicht gespeichert werden");
        // The text waits here while the buffer keeps the old block number. Several puts to one
        // memo field thus cost a single write to the memo file.
        pendingMemo_[i] = v.s;
    } else {
        dbf_.encode(i, rec_, v);
    }
    // Set as the last step, so a value refused with an exception does not by itself cause a record
    // to be written.
    dirty_ = true;
}

// A short way for text fields that spares building a Value. Its condition repeats the tests of
// put(); a new test added there belongs here as well, or this path goes around it.
void Table::putText(int i, std::string_view text) {
    if (i >= 0 && i < fieldCount() && dbf_.fields()[static_cast<size_t>(i)].type == 'C' && !closed_ && !readOnly_ && !eof_ &&
        canChange(recno_)) {
        dbf_.encodeText(i, rec_, text);
        dirty_ = true;
        return;
    }
    put(i, Value::str(std::string(text)));  // every other case, with its checks and messages
}

void Table::put(std::string_view name, const Value& v) {
    int i = fieldIndex(name);
    if (i < 0) throw DbError(DbErrc::Invalid, path(), "Unbekanntes Feld " + std::string(name));
    put(i, v);
}

void Table::putString(std::string_view name, std::string_view text) { put(name, Value::str(std::string(text))); }
void Table::putNumber(std::string_view name, double v) { put(name, Value::num(v)); }
void Table::putDate(std::string_view name, vd::Date d) { put(name, Value::date(d)); }
void Table::putBool(std::string_view name, bool b) { put(name, Value::logical(b)); }

// ---------------------------------------------------------------------------------------------
// Locks

uint64_t Table::recLockOffset(uint32_t recno) const {
    return driver_ == Driver::CDX ? lockofs::foxRecord(recno) : lockofs::clipperRecord(recno);
}

uint64_t Table::headerLockOffset() const { return driver_ == Driver::CDX ? lockofs::kFoxHeader : lockofs::kClipperBase; }

void Table::fileLockRange(uint64_t& off, uint64_t& len) const {
    // Every record offset plus the header lock, so no one appends under a file lock.
    if (driver_ == Driver::CDX) {
        // These record positions fall as the number rises, so the range begins at the highest
        // record. One billion record bytes and the header byte give kMaxRecords + 1.
        off = lockofs::foxRecord(kMaxRecords);
        len = kMaxRecords + 1;
    } else {
        // Here the header byte comes first and the records follow it, which gives the same length
        // from the other end.
        off = lockofs::kClipperBase;
        len = kMaxRecords + 1;
    }
}

// The one rule for who may change a record. locked_ also takes in records that were just appended,
// so a new record can be filled without a call of lockRecord().
bool Table::canChange(uint32_t recno) const { return !shared_ || fileLocked_ || locked_.count(recno) > 0; }

bool Table::isLocked(uint32_t recno) const { return canChange(recno); }

void Table::requireWritable(const char* what) const {
    if (closed_) throw DbError(DbErrc::Invalid, path(), "Tabelle ist geschlossen");
    if (readOnly_) throw DbError(DbErrc::Invalid, path(), std::string(what) + " nicht möglich: Tabelle ist schreibgeschützt geöffnet");
}

void Table::requireExclusive(const char* what) const {
    requireWritable(what);
    if (shared_) throw DbError(DbErrc::Locked, path(), std::string(what) + " braucht die Tabelle exklusiv");
}

// A recno of 0 means the current record. The test against recCount() reads the file size again, so
// a record appended by another station a moment ago can be locked. The lock is tried once without
// waiting; false means taken, read-only, closed or out of range.
bool Table::lockRecord(uint32_t recno) {
    if (recno == 0) recno = recno_;
    if (readOnly_ || closed_ || recno == 0 || recno > recCount()) return false;
    if (!shared_) return true;
    if (!fileLocked_ && !locked_.count(recno)) {
        if (!dbf_.file().tryLock(recLockOffset(recno), 1, true)) return false;
    }
    // Under a file lock the number is noted although no byte of its own was locked. unlockFile()
    // uses this list to take the single locks when the file lock ends.
    locked_.insert(recno);
    // The record may have changed since it was read: work on what is on disk now.
    if (recno == recno_ && !eof_ && !dirty_) load(recno_);
    return true;
}

void Table::unlockRecord(uint32_t recno) {
    if (recno == 0) recno = recno_;
    // The write must come before the erase below, after which the record could be changed by
    // somebody else between the two.
    if (recno == recno_) flushRecord();  // a change is written while it is still locked
    if (!locked_.erase(recno)) return;
    // While the file lock is held its range covers this byte too. Unlocking it would cut a hole
    // into the file lock.
    if (shared_ && !fileLocked_) dbf_.file().unlock(recLockOffset(recno), 1);
}

void Table::unlockAll() {
    flushRecord();
    if (shared_ && !fileLocked_)
        for (uint32_t r : locked_) dbf_.file().unlock(recLockOffset(r), 1);
    // Emptied before unlockFile() is called, because that method would otherwise take the record
    // locks again one by one.
    locked_.clear();
    unlockFile();
}

bool Table::lockFile() {
    if (readOnly_ || closed_) return false;
    // In exclusive use there is nothing to lock in the file; the flag is set so that lock and
    // unlock calls pair up as in shared use.
    if (!shared_ || fileLocked_) return fileLocked_ = true;
    uint64_t off, len;
    fileLockRange(off, len);
    if (!dbf_.file().tryLock(off, len, true)) return false;
    // Has to run before fileLocked_ is set: refreshIndexes() does nothing under a file lock, and
    // the indexes would stay as they were before it was taken.
    refreshIndexes();
    fileLocked_ = true;
    if (!eof_ && !dirty_) load(recno_);
    return true;
}

void Table::unlockFile() {
    if (!fileLocked_) return;
    // The pending change is written while fileLocked_ still permits it and nobody else can touch
    // the record.
    flushRecord();
    fileLocked_ = false;
    if (!shared_) return;
    uint64_t off, len;
    fileLockRange(off, len);
    dbf_.file().unlock(off, len);
    // Record locks taken before or during the file lock stay held.
    for (auto it = locked_.begin(); it != locked_.end();) {
        // The unlock above also freed the bytes of single records inside the range. Another user
        // may take one in the short gap; it then leaves locked_, and put() refuses that record
        // until it is locked again.
        if (dbf_.file().tryLock(recLockOffset(*it), 1, true)) ++it;
        else it = locked_.erase(it);
    }
}

// ---------------------------------------------------------------------------------------------
// Records

void Table::readCounts(uint32_t& head, uint32_t& size, bool settle) {
    head = dbf_.headerCount();
    size = dbf_.countFromSize();
    if (!settle || head == size) return;
    // An appender between its record and its count (or one that appended again between the
    // two reads) holds the header lock: wait for it once and read both again.
    const uint64_t hl = headerLockOffset();
    bool locked = false;
    // Tries every 10 ms for up to 2000 ms, which is about 200 attempts. If the lock never comes
    // the counts are still read again below, only without the guarantee that no appender is at
    // work.
    for (int waited = 0; waited < 2000 && !(locked = dbf_.file().tryLock(hl, 1, false)); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    head = dbf_.headerCount();
    size = dbf_.countFromSize();
    if (locked) dbf_.file().unlock(hl, 1);
}

// In shared use the file size decides, since an appender writes its record before the header
// count. In exclusive use count_ is kept by this object alone, because appended records may still
// wait in the write-behind tail.
uint32_t Table::refreshCount() {
    if (shared_ && !closed_) count_ = dbf_.countFromSize();
    return count_;
}

uint32_t Table::recCount() { return refreshCount(); }

bool Table::deleted() const { return !rec_.empty() && rec_[0] == '*'; }

// The blank image at the end is never hidden. Navigation stops only on records for which this is
// false, while goTo() goes to the number it is given whether marked or not.
bool Table::hidden() const { return !showDeleted_ && !eof_ && deleted(); }

void Table::setShowDeleted(bool show) { showDeleted_ = show; }

// Brings a record into the buffer and drops unsaved changes without writing them, so callers run
// flushRecord() first. It leaves found_, bof_ and the cursor entry alone. A number beyond the
// known count is checked against the file once more before the cursor goes to the end.
void Table::load(uint32_t recno) {
    if (keysPending_) settleKeys();
    memoCache_.clear();
    pendingMemo_.clear();
    dirty_ = false;
    if (recno >= 1 && recno > count_) refreshCount();
    if (recno < 1 || recno > count_) {
        setEof();
        return;
    }
    const size_t len = dbf_.recordLen();
    // The upper bound takes in the number just behind the block, the sign that reading goes on in
    // file order. Jumps elsewhere fall through to a single read.
    if (readAhead_ && recno >= aheadFirst_ && recno <= aheadFirst_ + aheadCount_ && aheadCount_ > 0) {
        if (recno == aheadFirst_ + aheadCount_) {
            // The walk goes on in file order: the next block at once.
            const uint32_t per = std::max<uint32_t>(1, uint32_t((256u * 1024u) / len));
            // A block is as many whole records as fit into 256 KiB, so 655 records of 400 bytes,
            // and at least one. It stops at the last known record.
            aheadCount_ = dbf_.readRecords(recno, std::min(per, count_ - recno + 1), ahead_);
            aheadFirst_ = recno;
        }
        // Tested again because the new block may have come back shorter than asked, even empty.
        // The record is then read singly below.
        if (recno < aheadFirst_ + aheadCount_) {
            rec_.assign(ahead_.data() + size_t(recno - aheadFirst_) * len, len);
            disk_ = rec_;
            recno_ = recno;
            eof_ = false;
            return;
        }
    }
    dbf_.readRecord(recno, rec_);
    if (readAhead_) {
        // A single read starts a block of one record. If the next load asks for the following
        // number, a large block is read; scattered reads do not pay for one.
        ahead_ = rec_;
        aheadFirst_ = recno;
        aheadCount_ = 1;
    }
    disk_ = rec_;
    recno_ = recno;
    eof_ = false;
}

void Table::setReadAhead(bool on) {
    // Asking for it on a writable table has no effect: records served from the block do not show
    // what was written after the block was read.
    readAhead_ = on && readOnly_;
    aheadCount_ = 0;
}

// Moves behind the last record and shows a blank image. found_ and bof_ are left to the caller,
// since a failed search and an empty table need different values.
void Table::setEof() {
    if (keysPending_) settleKeys();
    curOrder_ = 0;
    memoCache_.clear();
    pendingMemo_.clear();
    dirty_ = false;
    rec_.assign(dbf_.blankImage());
    disk_.assign(rec_);
    recno_ = count_ + 1;
    eof_ = true;
}

// In exclusive use appendBlank() leaves the new record's keys for later. If the cursor moves on
// and the record was never written, the keys of its image on disk, blank with the deleted mark,
// are inserted here so that each record keeps its key.
void Table::settleKeys() {
    const uint32_t recno = keysPending_;
    // Cleared before the work, so nothing called below can come in here a second time for the same
    // record.
    keysPending_ = 0;
    if (closed_ || orders_.empty() || recno > count_) return;
    std::string marked = dbf_.blankRecord();
    marked[0] = '*';
    ChangeScope change(*this);
    writeIntent(recno, marked);
    updateKeys(recno, {}, marked);
    change.done();
}

// Writes the changed buffer to the files; without a change it costs nothing. Memo texts go first
// because the record image carries their block numbers, and the intent must hold the finished
// image. Next come the record and its keys, each protected by the intent written before them.
void Table::flushRecord() {
    if (!dirty_ || closed_) return;
    if (eof_) {
        dirty_ = false;
        return;
    }
    for (auto& [i, text] : pendingMemo_) {
        uint32_t old = dbf_.memoBlock(i, rec_);
        dbf_.setMemoBlock(i, rec_, memo_->write(old, text));
    }
    // The texts go into the cache because a key on a memo field is computed from this object a
    // moment later in updateKeys().
    for (auto& [i, text] : pendingMemo_) memoCache_[i] = std::move(text);
    pendingMemo_.clear();
    stopWalk();
    ChangeScope change(*this);
    writeIntent(recno_, rec_);
    dbf_.writeRecord(recno_, rec_);
    testhook::at("record");
    // The image before the write goes to a kept buffer: no allocation per record.
    std::swap(prevImage_, disk_);
    disk_.assign(rec_);
    // From here on the record counts as written. If a key update below throws, later calls do not
    // write it again; the intent that remains makes the repair rebuild the keys.
    dirty_ = false;
    // First write of a record appended in exclusive use. An empty old image tells updateKeys()
    // there is nothing to remove, so each order costs one insert instead of insert, remove and
    // insert.
    if (keysPending_ == recno_) {
        prevImage_.clear();  // its keys were never inserted
        keysPending_ = 0;
    }
    if (!orders_.empty()) updateKeys(recno_, prevImage_, rec_);
    change.done();
}

void Table::commit() {
    // Every write goes straight to the files (index pages at the end of each change), so
    // other workstations see it at once; flush() also forces it to the disk. In exclusive use
    // appends are written behind until here.
    flushRecord();
    dbf_.flushTail();
}

void Table::flush() {
    commit();
    for (auto& f : files_) f->flush();
    dbf_.file().sync();
    if (memo_) memo_->flush();
}

// Adds a record and leaves it current, locked in shared use and unsaved. Locks are taken in a
// fixed sequence: header lock, change lock, record lock. Another path that needs several of them
// must keep to it, as recoverIfNeeded() does, or two stations could wait for each other.
void Table::appendBlank() {
    requireWritable("Anfügen");
    flushRecord();
    stopWalk();
    // A file lock already includes the header byte, so it is not taken again, and above all not
    // released below.
    const bool headerLock = shared_ && !fileLocked_;
    if (headerLock) {
        // Short waits for other appenders; a file lock of another user may last long.
        int waited = 0, step = 1;
        while (!dbf_.file().tryLock(headerLockOffset(), 1, true)) {
            // The pauses double from 1 ms to a ceiling of 20 ms: 1, 2, 4, 8, 16, 20, 20. After
            // five failed tries 31 ms have been counted against appendWaitMs_.
            if (waited >= appendWaitMs_)
                throw DbError(DbErrc::Locked, path(), "Tabelle ist von einem anderen Benutzer gesperrt; Anfügen nicht möglich");
            std::this_thread::sleep_for(std::chrono::milliseconds(step));
            waited += step;
            step = std::min(step * 2, 20);
        }
    }
    uint32_t recno = 0;
    // On disk the new record carries the deleted mark until its first write: a writer that
    // dies before it leaves a deleted record, never a blank address. Built in a kept buffer,
    // which becomes the image on disk once the append holds.
    std::string& marked = prevImage_;
    marked.assign(dbf_.blankImage());
    marked[0] = '*';
    try {
        ChangeScope change(*this);
        // The number comes from the size of the file, not from count_, because other stations may
        // have appended since it was read. The header lock keeps it right until the record is
        // written.
        uint32_t n = shared_ ? dbf_.countFromSize() : count_;
        recno = n + 1;
        // The record lock comes first: once the record is in the file another user may pick
        // it, and must find it locked until its appender has filled it.
        const bool recLock = shared_ && !fileLocked_;
        if (recLock && !dbf_.file().tryLock(recLockOffset(recno), 1, true))
            throw DbError(DbErrc::Locked, path(), "Neuer Satz " + std::to_string(recno) + " läßt sich nicht sperren");
        try {
            writeIntent(recno, marked);
            // The record goes in before the header count. A writer that dies in between leaves one
            // record more than the header says, which the repair can count; the other way round
            // the header would promise a record that is not there.
            dbf_.writeRecordAtEnd(recno, marked);
            testhook::at("record");
            dbf_.writeHeaderCount(recno);
            testhook::at("count");
        } catch (...) {
            if (recLock) dbf_.file().unlock(recLockOffset(recno), 1);
            throw;
        }
        count_ = recno;
        if (shared_) locked_.insert(recno);
        // Shared users must find the record's keys at once, so they are inserted for the marked
        // blank image. In exclusive use nobody looks, and they wait for the first write.
        if (!shared_) keysPending_ = recno;
        else if (!orders_.empty()) updateKeys(recno, {}, marked);
        change.done();
    } catch (...) {
        if (headerLock) dbf_.file().unlock(headerLockOffset(), 1);
        throw;
    }
    if (headerLock) dbf_.file().unlock(headerLockOffset(), 1);
    memoCache_.clear();
    pendingMemo_.clear();
    rec_.assign(dbf_.blankImage());
    // disk_ now holds the marked image that is in the file, while rec_ is blank without the mark.
    // flushRecord() needs that difference to remove the keys made from the marked image.
    std::swap(disk_, marked);
    recno_ = recno;
    eof_ = bof_ = found_ = false;
    curOrder_ = 0;
    dirty_ = true;  // the next write clears the deleted mark
}

void Table::deleteRecord() {
    requireWritable("Löschen");
    if (eof_) throw DbError(DbErrc::Invalid, path(), "Kein aktueller Satz (Dateiende)");
    if (!canChange(recno_)) throw DbError(DbErrc::Locked, path(), "Satz " + std::to_string(recno_) + " ist nicht gesperrt");
    // Changes the mark in the buffer only. The record stays in the file and keeps its place in the
    // indexes until pack(); orders whose FOR or key looks at the mark follow at the next write.
    rec_[0] = '*';
    dirty_ = true;
}

void Table::recall() {
    requireWritable("Zurückholen");
    if (eof_) throw DbError(DbErrc::Invalid, path(), "Kein aktueller Satz (Dateiende)");
    if (!canChange(recno_)) throw DbError(DbErrc::Locked, path(), "Satz " + std::to_string(recno_) + " ist nicht gesperrt");
    rec_[0] = ' ';
    dirty_ = true;
}

// Closes the gaps left by marked records and renumbers the rest, so record numbers kept elsewhere
// are no longer right afterwards. The memo file is not touched; texts of removed records stay in
// it.
void Table::pack() {
    requireExclusive("Packen");
    flushRecord();
    stopWalk();
    dbf_.flushTail();
    const uint32_t n = count_;
    // Nobody else appends while the table is ours alone: whole records behind the header's
    // count are damage, and packing by the count would cut them off for good.
    if (const uint32_t inFile = dbf_.countFromSize(); inFile > n)
        throw DbError(DbErrc::Corrupt, path(),
                      "Satzanzahl im Dateikopf (" + std::to_string(n) + ") kleiner als die Datei (" +
                          std::to_string(inFile) + " Sätze): die Tabelle wird nicht gepackt");
    const uint32_t per = std::max<uint32_t>(1, (256u * 1024u) / dbf_.recordLen());
    std::string buf;
    uint32_t w = 0;
    for (uint32_t first = 1; first <= n; first += per) {
        uint32_t want = std::min(per, n - first + 1);
        uint32_t got = dbf_.readRecords(first, want, buf);
        if (got < want) throw DbError(DbErrc::Corrupt, path(), "Datei endet vor Satz " + std::to_string(first + got));
        for (uint32_t k = 0; k < got; ++k) {
            const char* img = buf.data() + size_t(k) * dbf_.recordLen();
            if (img[0] == '*') continue;
            ++w;
            // With 5 records and number 2 marked, 3, 4 and 5 move to 2, 3 and 4, and w ends at 4.
            // A record only moves to a lower place whose content was already read, so nothing
            // unread is overwritten.
            if (w != first + k) dbf_.file().writeAt(dbf_.headerLen() + uint64_t(w - 1) * dbf_.recordLen(), img, dbf_.recordLen());
        }
    }
    const uint64_t end = dbf_.headerLen() + uint64_t(w) * dbf_.recordLen();
    dbf_.file().truncate(end);
    dbf_.file().writeAt(end, "\x1A", 1);
    dbf_.writeHeaderCount(w);
    count_ = w;
    // Nearly every key may point to a new record number, so the orders are built again from the
    // records instead of being adjusted.
    rebuildAll();
    goTop();
}

void Table::zap() {
    requireExclusive("Leeren");
    stopWalk();
    dbf_.flushTail();
    // The unsaved change is thrown away. Otherwise goTop() would flush a record into the emptied
    // table.
    dirty_ = false;
    pendingMemo_.clear();
    dbf_.file().truncate(dbf_.headerLen());
    dbf_.file().writeAt(dbf_.headerLen(), "\x1A", 1);
    dbf_.writeHeaderCount(0);
    count_ = 0;
    if (memo_) memo_->zap();
    rebuildAll();
    goTop();
}

// ---------------------------------------------------------------------------------------------
// Keys

bool Table::keyOf(const Order& o, const RecordSource& src, const char* rec, std::string& key) const {
    // A false result means the record has no key in this order because the FOR condition leaves it
    // out. src and rec must show the same record: the condition reads the one, the direct path the
    // other.
    if (!o.forCond.empty() && !o.forCond.test(src)) return false;
    Value v;
    if (!directKey(o.shape, rec, v)) o.key.evalInto(src, v);
    o.tag->encodeKeyInto(v, key);
    return true;
}

// Moves one record's keys from its old image to its new one in every order. An empty old image
// stands for a record without keys so far. All keys are worked out before an index file is locked,
// so an expression that fails leaves the index files as they were.
void Table::updateKeys(uint32_t recno, const std::string& oldImage, const std::string& newImage) {
    struct Change {
        Order* o;
        bool hadOld, hasNew;
        std::string oldKey, newKey;
    };
    std::vector<Change> changes;
    Image oldSrc(*this, oldImage.data(), recno);
    Image newSrc(*this, newImage.data(), recno);
    for (auto& o : orders_) {
        Change c{&o, false, false, {}, {}};
        c.hadOld = !oldImage.empty() && keyOf(o, oldSrc, oldImage.data(), c.oldKey);
        // The new image is the buffer: memo texts written a moment ago come from the cache.
        c.hasNew = keyOf(o, newImage.data() == rec_.data() ? static_cast<const RecordSource&>(*this) : newSrc,
                         newImage.data(), c.newKey);
        // An order is skipped when the record is outside it before and after, or keeps the same
        // key. Changing a street therefore does not touch an index on the name.
        if (c.hadOld == c.hasNew && (!c.hadOld || c.oldKey == c.newKey)) continue;
        changes.push_back(std::move(c));
    }
    if (changes.empty()) return;
    // Goes by file, not by order, so a file with several changed tags is locked and written once.
    for (auto& f : files_) {
        bool touched = std::any_of(changes.begin(), changes.end(), [&](const Change& c) { return c.o->file == f.get(); });
        if (!touched) continue;
        WriteLock lock(f.get());
        for (auto& c : changes) {
            if (c.o->file != f.get()) continue;
            Tag* t = c.o->tag;
            if (c.hadOld) {
                // The result matters for unique orders: removal fails when another record held the
                // key, and then there is no gap to fill.
                bool removed = t->remove({c.oldKey, recno});
                testhook::at("key");
                // A unique order must keep a key while some other record still has it.
                if (removed && t->info().unique) replaceUniqueHolder(*c.o, c.oldKey, recno);
            }
            bool inserted = c.hasNew && t->insert({c.newKey, recno});
            testhook::at("key");
            // The cursor follows the current record to its new place in the order.
            if (curOrder_ > 0 && c.o == &orders_[size_t(curOrder_ - 1)] && cur_.recno == recno) {
                // The entry kept for the next skip() gets the new key. If the record has left the
                // order, or a unique order refused it, the entry is dropped and skip() finds the
                // place through positionOrder().
                if (inserted) cur_.key = c.newKey;
                else curOrder_ = 0;
            }
        }
    }  // unlockWrite writes the pages and bumps the change counter
}

// After the holder of a key in a unique order is gone, the lowest-numbered other record with that
// key takes its place. It may read the whole table for this, in blocks, and finds the records as
// they are in the file; callers have written the changed record before they come here.
void Table::replaceUniqueHolder(Order& o, const std::string& key, uint32_t exceptRecno) {
    const uint32_t n = refreshCount();
    const uint32_t per = std::max<uint32_t>(1, (256u * 1024u) / dbf_.recordLen());
    std::string buf, k;
    for (uint32_t first = 1; first <= n; first += per) {
        uint32_t got = dbf_.readRecords(first, std::min(per, n - first + 1), buf);
        for (uint32_t i = 0; i < got; ++i) {
            uint32_t r = first + i;
            if (r == exceptRecno) continue;
            Image img(*this, buf.data() + size_t(i) * dbf_.recordLen(), r);
            if (keyOf(o, img, buf.data() + size_t(i) * dbf_.recordLen(), k) && k == key) {
                o.tag->insert({key, r});
                return;
            }
        }
        if (got == 0) break;
    }
}

// Describes a new tag. Type and width come from evaluating the key on a blank record, so the
// expression must give the same length for any record. One that trims blanks gives length 0 here
// and is refused.
TagSpec Table::specFor(const std::string& name, const Expr& key, const std::string& keyText, const std::string& forText,
                       bool unique, bool descending) {
    std::string blank = dbf_.blankRecord();
    Image img(*this, blank.data(), 0);
    Value v = key.eval(img);
    TagSpec s;
    s.name = upperAscii(name);
    s.keyExpr = keyText;
    s.forExpr = forText;
    s.unique = unique;
    s.descending = descending;
    switch (v.type) {
    case Value::Type::Char:
    case Value::Type::Memo:
        s.keyType = Value::Type::Char;
        s.valueLen = static_cast<int>(v.s.size());
        if (s.valueLen == 0)
            throw DbError(DbErrc::Invalid, path(), "Schlüsselausdruck „" + keyText + "“ ergibt auf einem leeren Satz die Länge 0");
        break;
    case Value::Type::Num:
        s.keyType = Value::Type::Num;
        // A numeric result without a display length gets a width of 10.
        s.valueLen = v.len > 0 ? v.len : 10;
        s.valueDec = v.dec;
        break;
    case Value::Type::Date:
        s.keyType = Value::Type::Date;
        s.valueLen = 8;
        break;
    case Value::Type::Logical:
        s.keyType = Value::Type::Logical;
        s.valueLen = 1;
        break;
    default:
        throw DbError(DbErrc::Invalid, path(), "Schlüsselausdruck „" + keyText + "“ ergibt keinen Text, keine Zahl, kein Datum und keinen Wahrheitswert");
    }
    return s;
}

namespace {

// A whole number as formatNumber writes it in its field's width: blanks, an optional minus, digits
// without a leading zero (a lone 0 without a minus). STR() in that width gives the same bytes.
bool canonicalWhole(const char* p, size_t len) {
    size_t i = 0;
    while (i < len && p[i] == ' ') ++i;
    const bool neg = i < len && p[i] == '-';
    if (neg) ++i;
    if (i == len) return false;
    // Examples in a field of 4: "  42", "  -7" and "   0" pass; " 042", "  -0" and four blanks do
    // not. Those that fail go through the full evaluation, which may write them differently.
    if (p[i] == '0' && (neg || i + 1 < len)) return false;
    for (; i < len; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

// Holds the upper case of each of the 256 byte values, so a key in capitals costs one lookup per
// character. directKey() builds it once, on first use.
struct UpperMap {
    unsigned char m[256];
    UpperMap() {
        for (int i = 0; i < 256; ++i) m[i] = vd::upper850(static_cast<unsigned char>(i));
    }
};

}  // namespace

// The key's text from the record bytes when the expression has one of the simple shapes and
// the field fits it; false when it has to be evaluated.
bool Table::directKey(const Expr::KeyShape& shape, const char* rec, Value& v) const {
    using Kind = Expr::KeyShape::Kind;
    // The shape describes only the expression. The field's type and width are tested in each
    // branch below, and a false result just sends the caller to the normal evaluation.
    if (shape.kind == Kind::None || shape.field < 0 || shape.field >= fieldCount()) return false;
    const DbfField& f = dbf_.fields()[static_cast<size_t>(shape.field)];
    const char* p = rec + f.offset;
    const size_t len = static_cast<size_t>(f.len);
    switch (shape.kind) {
    case Kind::Field:
        if (f.type != 'C') return false;
        v.s.assign(p, len);
        break;
    case Kind::Upper: {
        if (f.type != 'C') return false;
        static const UpperMap upper;
        v.s.resize(len);
        for (size_t i = 0; i < len; ++i) v.s[i] = char(upper.m[static_cast<unsigned char>(p[i])]);
        break;
    }
    case Kind::Str:
        // Up to 15 digits a double holds the number exactly, so STR() gives back the stored bytes.
        if (f.type != 'N' || f.dec != 0 || size_t(shape.len) != len || len > 15 || !canonicalWhole(p, len)) return false;
        v.s.assign(p, len);
        break;
    default:
        return false;
    }
    // The caller uses one Value for many records. Setting the other members keeps what an
    // evaluated key left behind from mixing with this one.
    v.type = Value::Type::Char;
    v.len = static_cast<int>(v.s.size());
    v.dec = 0;
    v.n = 0;
    v.d = vd::Date{};
    v.b = false;
    return true;
}

bool Table::scanKeys(const Expr& key, const Expr& forCond, const KeyEncoder& encode, const Progress& progress,
                     const KeySink& sink) {
    // Fixes the number of records at the start, reads them in blocks of about 256 KiB and hands
    // each key with its record number to sink in record order. Records outside the FOR condition
    // are passed over but still counted for progress.
    const uint32_t n = refreshCount();
    const uint32_t per = std::max<uint32_t>(1, (256u * 1024u) / dbf_.recordLen());
    const Expr::KeyShape shape = key.keyShape();
    std::string buf, k;
    Value v;
    for (uint32_t first = 1; first <= n; first += per) {
        uint32_t want = std::min(per, n - first + 1);
        uint32_t got = dbf_.readRecords(first, want, buf);
        // A short read would leave records out and give an index that looks complete, so it is an
        // error here and not the end of the loop.
        if (got < want) throw DbError(DbErrc::Corrupt, path(), "Datei endet vor Satz " + std::to_string(first + got));
        for (uint32_t i = 0; i < got; ++i) {
            uint32_t r = first + i;
            const char* rec = buf.data() + size_t(i) * dbf_.recordLen();
            Image img(*this, rec, r);
            if (forCond.empty() || forCond.test(img)) {
                if (!directKey(shape, rec, v)) key.evalInto(img, v);
                encode(v, k);
                sink(k, r);
            }
            // Reports at each thousandth record and at the last, so 2500 records give calls at
            // 1000, 2000 and 2500. A false answer ends the scan, and the false result means
            // cancelled.
            if (progress && (r % 1000 == 0 || r == n) && !progress(r, n)) return false;
        }
    }
    if (progress && n == 0 && !progress(0, 0)) return false;
    return true;
}

bool Table::sortKeys(const Expr& key, const Expr& forCond, const KeyEncoder& encode, KeySorter& keys,
                     const Progress& progress) {
    const size_t len = size_t(keys.keyLen());
    return scanKeys(key, forCond, encode, progress, [&](const std::string& k, uint32_t r) {
        // The sorter takes a bare pointer and the length it was made with. A shorter key would
        // make it read past the end of the string.
        if (k.size() != len) throw DbError(DbErrc::Invalid, path(), "Schlüssel hat die falsche Länge für den Index");
        keys.add(k.data(), r);
    });
}

void Table::rebuildAll() {
    keysPending_ = 0;  // built from the records: the appended one is in
    curOrder_ = 0;
    for (auto& f : files_) {
        WriteLock lock(f.get());
        for (auto& o : orders_) {
            if (o.file != f.get()) continue;
            Tag* t = o.tag;
            // A copy, because createTag() below replaces the tag that the description belongs to.
            TagSpec tagSpec = static_cast<const TagSpec&>(t->info());
            std::unique_ptr<KeySorter> keys = f->newSorter(tagSpec);
            sortKeys(o.key, o.forCond, [t](const Value& v, std::string& k) { t->encodeKeyInto(v, k); }, *keys, {});
            f->createTag(tagSpec, *keys);
        }
        f->flush();
    }
    // Tags were replaced: look them up again.
    for (auto& o : orders_) {
        std::string name = o.tag->info().name;
        Tag* t = o.file->tag(name);
        if (!t && !o.file->tags().empty()) t = o.file->tags().front();
        if (!t) throw DbError(DbErrc::Corrupt, o.file->path(), "Index " + name + " fehlt nach dem Neuaufbau");
        o.tag = t;
    }
}

// Builds an order from all records and makes it the current one. Expressions are compiled and
// checked before a file is created, keys are sorted next, and the index file gets its tag last,
// under the change lock. Returns false when progress cancelled it; other failures throw.
bool Table::createOrder(const std::string& tagName, const std::string& keyExpr, const std::string& forExpr, bool unique,
                        bool descending, const Progress& progress) {
    requireWritable("Index anlegen");
    curOrder_ = 0;
    if (tagName.empty() || tagName.size() > 10)
        throw DbError(DbErrc::Invalid, path(), "Ungültiger Indexname \"" + tagName + "\" (1 bis 10 Zeichen)");
    // The keys are read from the file, so a change still in the buffer has to be there first.
    flushRecord();
    Order o;
    o.key = Expr::compile(keyExpr, *this);
    o.forCond = Expr::compile(forExpr, *this);
    TagSpec tagSpec = specFor(tagName, o.key, keyExpr, forExpr, unique, descending);

    // The target file first (keys are encoded by it); a cancel removes what was made here.
    IndexFile* file = nullptr;
    std::unique_ptr<IndexFile> fresh;
    std::string ntxPath;
    if (driver_ == Driver::CDX) {
        if (!files_.empty() && dynamic_cast<CdxFile*>(files_.front().get())) file = files_.front().get();
        else file = (fresh = CdxFile::create(sibling(path(), "CDX"))).get();
    } else {
        ntxPath = NtxFile::pathFor(dirOf(path()), tagSpec.name);
        // An open order on that file is replaced.
        for (size_t k = 0; k < files_.size(); ++k) {
            if (files_[k]->path() == ntxPath) {
                IndexFile* old = files_[k].get();
                // The orders of the old file are removed before the file itself, since they hold
                // pointers into it. order_ goes back to 0 because the positions in orders_ have
                // shifted.
                orders_.erase(std::remove_if(orders_.begin(), orders_.end(), [&](const Order& x) { return x.file == old; }),
                              orders_.end());
                files_.erase(files_.begin() + static_cast<long>(k));
                order_ = 0;
                break;
            }
        }
        file = (fresh = NtxFile::create(ntxPath, tagSpec, {})).get();
    }
    if (fresh) fresh->setSoleUse(!shared_);
    std::unique_ptr<KeySorter> keys = file->newSorter(tagSpec);
    bool complete = sortKeys(o.key, o.forCond, [&](const Value& v, std::string& k) { file->encodeKeyInto(tagSpec, v, k); },
                             *keys, progress);
    if (!complete) {
        // Only a file made in this call is deleted, after it was closed. When the tag was meant
        // for a CDX already open, nothing has been added to it yet and its other tags remain.
        if (fresh) {
            std::string p = fresh->path();
            fresh.reset();
            ::unlink(p.c_str());
        }
        return false;
    }
    Tag* tag = nullptr;
    {
        ChangeScope change(*this);
        std::vector<std::string> extra;
        // The new file is not in files_ yet, so its name is handed over separately. After a crash
        // in the middle the repair then finds the half-built file and deals with it.
        if (fresh) extra.push_back(fresh->path());
        writeIntent(0, {}, extra);
        WriteLock lock(file);
        tag = file->createTag(tagSpec, *keys);
        testhook::at("key");
        file->flush();
        change.done();
    }
    if (driver_ == Driver::CDX) {
        // Replacing a tag of the same name drops its old order.
        orders_.erase(std::remove_if(orders_.begin(), orders_.end(),
                                     [&](const Order& x) { return x.file == file && upperAscii(x.tag->info().name) == tagSpec.name; }),
                      orders_.end());
        // createTag() may have replaced the file's tags, so the remaining orders look theirs up
        // again by name.
        for (auto& x : orders_)
            if (x.file == file) x.tag = file->tag(x.tag->info().name);
        // Goes to the front, where the test on files_.front() above expects the table's CDX when
        // the next order is created.
        if (fresh) files_.insert(files_.begin(), std::move(fresh));
    } else {
        files_.push_back(std::move(fresh));
    }
    if (!tag) throw DbError(DbErrc::Io, file->path(), "Index " + tagSpec.name + " wurde nicht angelegt");
    Order made = makeOrder(file, tag);
    orders_.push_back(std::move(made));
    order_ = static_cast<int>(orders_.size());
    goTop();
    return true;
}

// A name without an extension gets the driver's own in capitals. The file kind follows the
// extension and not the driver: CDX is opened as such, anything else as NTX. The orders are added
// behind the existing ones and the current order does not change.
void Table::openIndex(const std::string& indexPath) {
    std::string p = indexPath;
    bool lower = false;
    std::string base = stripExt(p, lower);
    if (base == p) p += driver_ == Driver::CDX ? ".CDX" : ".NTX";
    std::string ext = upperAscii(p.substr(p.find_last_of('.') + 1));
    for (auto& f : files_)
        if (f->path() == p) return;  // already open
    if (ext == "CDX") attachFile(CdxFile::open(p, readOnly_));
    else attachFile(NtxFile::open(p, readOnly_));
}

// Closes the index files that were opened in addition; the CDX that belongs to the table stays
// with its orders. The table goes on in file order without moving from its record.
void Table::clearOrders() {
    flushRecord();
    curOrder_ = 0;
    std::vector<std::unique_ptr<IndexFile>> keep;
    for (auto& f : files_) {
        bool structural = driver_ == Driver::CDX && dynamic_cast<CdxFile*>(f.get()) && f->path() == sibling(path(), "CDX");
        if (structural) keep.push_back(std::move(f));
    }
    files_ = std::move(keep);
    orders_.erase(std::remove_if(orders_.begin(), orders_.end(),
                                 [&](const Order& o) {
                                     return std::none_of(files_.begin(), files_.end(), [&](auto& f) { return f.get() == o.file; });
                                 }),
                  orders_.end());
    order_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Orders and navigation

Table::Order* Table::current() { return order_ > 0 && order_ <= (int)orders_.size() ? &orders_[size_t(order_ - 1)] : nullptr; }
// order_ counts from 1 and 0 means file order. A null result therefore makes the navigation
// methods go by record number.
const Table::Order* Table::current() const {
    return order_ > 0 && order_ <= (int)orders_.size() ? &orders_[size_t(order_ - 1)] : nullptr;
}

Tag* Table::currentTag() const {
    const Order* o = current();
    return o ? o->tag : nullptr;
}

// Ignores case and trailing blanks; an empty name selects file order. An unknown name returns
// false and the order chosen before stays. The record does not move, only the remembered entry is
// dropped, as it belonged to the earlier order.
bool Table::setOrder(std::string_view tagName) {
    std::string n = upperAscii(tagName);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    curOrder_ = 0;
    if (n.empty()) {
        order_ = 0;
        return true;
    }
    for (size_t i = 0; i < orders_.size(); ++i) {
        if (upperAscii(orders_[i].tag->info().name) == n) {
            order_ = static_cast<int>(i + 1);
            return true;
        }
    }
    return false;
}

void Table::setOrder(int n) {
    if (n < 0 || n > (int)orders_.size())
        throw DbError(DbErrc::Invalid, path(), "Sortierung Nr. " + std::to_string(n) + " gibt es nicht");
    order_ = n;
    curOrder_ = 0;
}

std::string Table::orderName() const {
    const Order* o = current();
    return o ? o->tag->info().name : std::string();
}

std::vector<std::string> Table::orders() const {
    std::vector<std::string> r;
    for (auto& o : orders_) r.push_back(o.tag->info().name);
    return r;
}

void Table::refreshIndexes() {
    // Under this user's file lock nobody else can change a record or a key of the table (every
    // change needs a record or the header lock): the files were looked at when it was taken.
    if (!shared_ || fileLocked_) return;
    for (auto& f : files_) f->refresh();
}

void Table::loadEntry(const KeyEntry& e) {
    // Another station may have appended the record after the count was read, so the count is
    // refreshed before the entry is called damaged.
    if (e.recno == 0 || e.recno > count_) refreshCount();
    if (e.recno == 0 || e.recno > count_)
        throw DbError(DbErrc::Corrupt, current() ? current()->file->path() : path(),
                      "Indexeintrag verweist auf Satz " + std::to_string(e.recno) + " hinter dem Tabellenende");
    load(e.recno);
}

// Needs the entry's record in the buffer, so call loadEntry() first. The key is computed from the
// record and compared with the entry; a record that no longer meets the FOR condition does not
// match either.
bool Table::entryMatches(Order& o, const KeyEntry& e) {
    if (!o.forCond.empty() && !o.forCond.test(*this)) return false;
    if (!directKey(o.shape, rec_.data(), navValue_)) o.key.evalInto(*this, navValue_);
    o.tag->encodeKeyInto(navValue_, navKey_);
    return navKey_ == e.key;
}

// Called when an entry and its record disagree. Returns 1 if they agree after waiting, 0 if the
// entry is gone and e now holds the one that took its place, not yet loaded, and -1 if nothing
// follows. If the same entry still disagrees, or the table is exclusive and no other writer can be
// the cause, the index is reported as damaged.
int Table::resolveMismatch(Order& o, KeyEntry& e) {
    if (shared_) {
        // A writer holds the change lock from its record to its last key: wait for it, then
        // look at the index again.
        dbf_.file().lock(lockofs::kChangeLock, 1, false);
        // The lock is given back at once. It was needed only to wait until a writer had finished
        // its keys.
        dbf_.file().unlock(lockofs::kChangeLock, 1);
        refreshIndexes();
        refreshCount();
        KeyEntry at;
        if (!o.tag->seekEntry(e, at)) return -1;
        if (!(at == e)) {
            e = at;
            return 0;
        }
        loadEntry(e);
        if (entryMatches(o, e)) return 1;
    }
    throw DbError(DbErrc::Corrupt, o.file->path(),
                  "Index " + o.tag->info().name + ": Schlüssel paßt nicht zu Satz " + std::to_string(e.recno) +
                      " (Index beschädigt, bitte neu aufbauen)");
}

// Each step must lead strictly onwards, or a damaged index with a loop in its pages would keep a
// walk running forever. From key A, record 5, a forward step to A, record 7 is fine; one to A,
// record 5 again or to record 3 throws.
void Table::checkStep(const Order& o, const KeyEntry& from, const KeyEntry& to, bool forward) const {
    int c = o.ntx ? ntxCompare(from.key, to.key) : from.key.compare(to.key);
    if (c == 0) c = from.recno < to.recno ? -1 : from.recno > to.recno ? 1 : 0;
    // A descending order reverses key and record number together, and a backward step turns the
    // result once more. After both a good step is below 0.
    if (o.tag->info().descending) c = -c;
    if (!forward) c = -c;
    if (c >= 0)
        throw DbError(DbErrc::Corrupt, o.file->path(),
                      "Index " + o.tag->info().name + ": Schritt von Satz " + std::to_string(from.recno) +
                          " kommt nicht voran (Index beschädigt, bitte neu aufbauen)");
}

// The entry counts only while curOrder_ equals order_ and its record is the current one; skip()
// tests both before it goes on from here.
void Table::setCursor(const KeyEntry& e) {
    cur_ = e;
    curOrder_ = order_;
}

// Loads the entry in e and goes on until a record may be shown, then remembers the entry as
// cursor. On false there is none up to the end, the buffer may hold a hidden record, and the
// caller has to call setEof() or go elsewhere.
bool Table::skipHiddenForward(KeyEntry& e, Order& o) {
    for (;;) {
        // Each entry passed is counted, hidden ones too, because finishWalk() compares with all
        // records of the table.
        if (walkStep_) ++walkEntries_;
        loadEntry(e);
        if (!entryMatches(o, e)) {
            int r = resolveMismatch(o, e);
            // Another writer moved entries under the walk: its count proves nothing now.
            if (r <= 0) stopWalk();
            if (r < 0) return false;
            if (r == 0) continue;
        }
        if (!hidden()) {
            setCursor(e);
            if (walkStep_) walkAt_ = e;
            return true;
        }
        navFrom_ = e;
        if (!o.tag->next(e)) return false;
        checkStep(o, navFrom_, e, true);
    }
}

bool Table::skipHiddenBack(KeyEntry& e, Order& o) {
    for (;;) {
        loadEntry(e);
        if (!entryMatches(o, e)) {
            int r = resolveMismatch(o, e);
            if (r < 0) {
                // The entry has vanished and nothing comes after its place, so the last entry of
                // the order is the nearest one before it.
                if (!o.tag->last(e)) return false;
                continue;
            }
            if (r == 0) {
                // e now holds the successor of the vanished entry, which lies on the wrong side
                // for a backward move. One step back gives the true neighbour.
                if (!o.tag->prev(e)) return false;
                continue;
            }
        }
        if (!hidden()) {
            setCursor(e);
            return true;
        }
        navFrom_ = e;
        if (!o.tag->prev(e)) return false;
        checkStep(o, navFrom_, e, false);
    }
}

// Called when a counted walk reaches the end. In an order without FOR and not unique, each record
// has exactly one entry, so the number of entries must equal the number of records. Too few or too
// many means the index lost or gained keys.
void Table::finishWalk(Order& o) {
    uint64_t walked = walkEntries_;
    const bool fromSeek = walkFromSeek_;
    const KeyEntry start = walkStart_;
    // The counters are copied above because this clears them.
    stopWalk();
    if (fromSeek) {
        // The entries before the place the walk started, without reading their records.
        KeyEntry e, from;
        // After a seek to the 40th of 100 entries the walk has counted 61. The 39 before it are
        // added here, and 100 is compared with the table. If the starting entry is not met, the
        // loop runs through the whole order.
        bool more = o.tag->first(e);
        for (bool firstStep = true; more && !(e == start); firstStep = false) {
            if (!firstStep) checkStep(o, from, e, true);
            ++walked;
            from = e;
            more = o.tag->next(e);
        }
    }
    uint64_t records = refreshCount();
    if (walked == records) return;
    uint64_t keys = walked;
    if (shared_) {
        // Another workstation may have added records (and keys) during the walk: wait for a
        // writer in the middle of its change, then count the whole order against the table.
        dbf_.file().lock(lockofs::kChangeLock, 1, false);
        dbf_.file().unlock(lockofs::kChangeLock, 1);
        refreshIndexes();
        records = refreshCount();
        keys = 0;
        o.tag->forEach([&](const KeyEntry&) {
            ++keys;
            return true;
        });
        if (keys == records) return;
    }
    throw DbError(DbErrc::Corrupt, o.file->path(),
                  "Index " + o.tag->info().name + ": " + std::to_string(keys) + " Schlüssel für " +
                      std::to_string(records) + " Datensätze (Index beschädigt, bitte neu aufbauen)");
}

void Table::endWalk() {
    Order* o = current();
    // The count is valid only while the cursor stands on the entry the walk last reached, in the
    // same order. After any other move it is dropped without an error.
    if (!o || walkOrder_ != order_ || walkOrder_ == 0 || eof_ || recno_ != walkAt_.recno) {
        stopWalk();
        return;
    }
    refreshIndexes();
    KeyEntry from = walkAt_, e = walkAt_;
    while (o->tag->next(e)) {
        checkStep(*o, from, e, true);
        // The rest of the order is counted from the index alone, without loading records, so the
        // check is cheap for a caller that stopped before the end.
        ++walkEntries_;
        from = e;
    }
    finishWalk(*o);
}

void Table::checkOrderCount() {
    flushRecord();
    Order* o = current();
    if (!o || !o->forCond.empty() || o->tag->info().unique) return;
    refreshIndexes();
    // A walk that "began" before every entry: its count is the whole order's.
    stopWalk();
    walkOrder_ = order_;
    walkFromSeek_ = true;
    walkStart_ = KeyEntry{};
    finishWalk(*o);
}

void Table::goTop() {
    flushRecord();
    refreshCount();
    found_ = false;
    stopWalk();
    if (Order* o = current()) {
        refreshIndexes();
        // Orders with a FOR condition or unique keys may have fewer entries than records, so a
        // walk through them is not counted.
        if (o->forCond.empty() && !o->tag->info().unique) walkOrder_ = order_;
        walkStep_ = walkOrder_ != 0;
        KeyEntry e;
        const bool any = o->tag->first(e) && skipHiddenForward(e, *o);
        walkStep_ = false;
        if (!any) {
            // Also reached when the order has no entry at all. An empty index on a table with
            // records is thus reported instead of passing for an empty table.
            if (walkOrder_ != 0) finishWalk(*o);
            setEof();
        }
    } else {
        uint32_t r = 1;
        for (; r <= count_; ++r) {
            load(r);
            if (!hidden()) break;
        }
        if (r > count_) setEof();
    }
    // On an empty table, or one with all records hidden, both ends are reached at once.
    bof_ = eof_;
}

void Table::goBottom() {
    flushRecord();
    refreshCount();
    found_ = false;
    if (Order* o = current()) {
        refreshIndexes();
        KeyEntry e;
        if (!o->tag->last(e) || !skipHiddenBack(e, *o)) setEof();
    } else {
        // Runs down to 0, which is no record number, and so tells that each record was hidden.
        uint32_t r = count_;
        for (; r >= 1; --r) {
            load(r);
            if (!hidden()) break;
        }
        if (r < 1) setEof();
    }
    bof_ = eof_;
}

void Table::goTo(uint32_t recno) {
    flushRecord();
    found_ = false;
    // The remembered entry belongs to another record. The next skip() in an order computes the key
    // of this one to find its place.
    curOrder_ = 0;
    bof_ = false;
    if (recno > count_) refreshCount();
    if (recno < 1 || recno > count_) {
        setEof();
        return;
    }
    load(recno);
}

int Table::positionOrder(KeyEntry& e) {
    // The current record's entry: its key is computed from the record itself (ignoring FOR),
    // so a record changed meanwhile, or one outside the order, still finds its place.
    Order* o = current();
    // Returns 1 when e is the record's own entry, 0 when that is missing and e holds the next one
    // instead, and -1 when nothing lies at or after the place.
    o->key.evalInto(*this, navValue_);
    o->tag->encodeKeyInto(navValue_, e.key);
    e.recno = recno_;
    if (!o->tag->seekEntry(e, navAt_)) return -1;
    if (navAt_ == e) return 1;
    std::swap(e, navAt_);
    return 0;
}

void Table::skip(int64_t n) {
    flushRecord();
    found_ = false;
    // A step of 0 does not move; it writes a pending change and reads the record again, which
    // shows what other stations have written to it.
    if (n == 0) {
        if (!eof_) load(recno_);
        return;
    }
    Order* o = current();
    if (o) refreshIndexes();
    const bool forward = n > 0;
    uint64_t steps = static_cast<uint64_t>(forward ? n : -n);
    bof_ = false;
    for (uint64_t s = 0; s < steps; ++s) {
        if (forward) {
            if (eof_) return;
            if (o) {
                KeyEntry& e = navEntry_;  // its buffer lives on: no allocation per step
                bool ok;
                // A counted walk goes on only from the entry it last stood on.
                const bool walking = walkOrder_ == order_ && walkOrder_ != 0;
                if (curOrder_ == order_ && cur_.recno == recno_) {
                    // From the entry we stand on; a vanished entry gives way to its successor.
                    e = cur_;
                    if (walking && !(e == walkAt_)) stopWalk();
                    ok = o->tag->next(e);
                    if (ok) checkStep(*o, cur_, e, true);
                } else {
                    int at = positionOrder(e);
                    if (walking && !(at == 1 && e == walkAt_)) stopWalk();
                    // With 0 positionOrder() has already put the following entry into e, so
                    // another step would jump over a record.
                    ok = at == 1 ? o->tag->next(e) : at == 0;
                }
                walkStep_ = walkOrder_ == order_ && walkOrder_ != 0;
                const bool moved = ok && skipHiddenForward(e, *o);
                walkStep_ = false;
                if (!moved) {
                    if (walkOrder_ == order_ && walkOrder_ != 0) finishWalk(*o);
                    setEof();
                    return;
                }
            } else {
                uint32_t r = recno_ + 1;
                for (;; ++r) {
                    // The end is tested against the file once more, so a walk in file order picks
                    // up records appended by others meanwhile.
                    if (r > count_) refreshCount();
                    if (r > count_) {
                        setEof();
                        return;
                    }
                    load(r);
                    if (!hidden()) break;
                }
            }
        } else {
            // Going back from behind the last record, the last visible record counts as the first
            // step: skip(-1) ends there and skip(-2) one before it.
            if (eof_) {
                goBottom();
                if (eof_) {
                    bof_ = true;
                    return;
                }
                continue;
            }
            bool moved = false;
            if (o) {
                KeyEntry& e = navEntry_;
                bool ok;
                if (curOrder_ == order_ && cur_.recno == recno_) {
                    e = cur_;
                    ok = o->tag->prev(e);
                    if (ok) checkStep(*o, cur_, e, false);
                } else {
                    int at = positionOrder(e);
                    // Whether e is the record's own entry or its successor, the one before it is
                    // wanted. With nothing at or after the place, that is the last entry of the
                    // order.
                    ok = at >= 0 ? o->tag->prev(e) : o->tag->last(e);
                }
                if (ok && skipHiddenBack(e, *o)) moved = true;
            } else {
                uint32_t r = recno_;
                while (r > 1) {
                    --r;
                    load(r);
                    if (!hidden()) {
                        moved = true;
                        break;
                    }
                }
            }
            if (!moved) {
                // Going back past the beginning stays on the first visible record and sets bof_;
                // steps still left are dropped. Going forward past the end leads to the blank
                // record instead.
                goTop();
                bof_ = true;
                return;
            }
        }
    }
}

bool Table::seek(const Value& key, bool soft, bool last) {
    Order* o = current();
    if (!o) throw DbError(DbErrc::Invalid, path(), "Suchen ohne aktive Sortierung nicht möglich");
    // The key must have the tag's type, with memo text passing as text. A number is not turned
    // into text, as it would be encoded differently and simply never be found.
    Value::Type kt = o->tag->info().keyType;
    Value::Type vt = key.type == Value::Type::Memo ? Value::Type::Char : key.type;
    if (vt != kt)
        throw DbError(DbErrc::Invalid, o->file->path(), "Suchbegriff paßt nicht zum Typ des Schlüssels von " + o->tag->info().name);
    return seekRaw(o->tag->encodeSeekKey(key), soft, last);
}

// Looks for the first visible entry whose key begins with the given bytes, so "MEI" finds "MEIER".
// With last it goes on to the last such entry. On a miss soft leaves the cursor on the next
// greater entry and returns false; without soft, or with nothing greater, the cursor goes to the
// end.
bool Table::seekRaw(std::string_view encodedKey, bool soft, bool last) {
    flushRecord();
    Order* o = current();
    if (!o) throw DbError(DbErrc::Invalid, path(), "Suchen ohne aktive Sortierung nicht möglich");
    refreshIndexes();
    // The record count is read again only where it matters: an entry beyond the known count
    // (loadEntry) and the position at the end.
    bof_ = false;
    // A search text longer than the key is cut to the key's length, since a stored key could
    // otherwise never begin with it.
    std::string key(encodedKey.substr(0, std::min<size_t>(encodedKey.size(), static_cast<size_t>(o->tag->info().keyLen))));
    KeyEntry& e = navEntry_;
    // A walk to the end may start here: it is counted, and the entries before this place are
    // counted at its end.
    stopWalk();
    bool any = o->tag->seek(key, e);
    if (any && !last && o->forCond.empty() && !o->tag->info().unique) {
        walkOrder_ = order_;
        walkStart_ = e;
        walkFromSeek_ = true;
        walkStep_ = true;
    }
    any = any && skipHiddenForward(e, *o);
    walkStep_ = false;
    if (!any) stopWalk();
    // Tested after hidden records were skipped, since that may have led on to an entry with
    // another key.
    bool found = any && startsWith(e.key, key);
    if (found && last) {
        KeyEntry n = e;
        KeyEntry from = n;
        while (o->tag->next(n) && startsWith(n.key, key)) {
            checkStep(*o, from, n, true);
            from = n;
            loadEntry(n);
            if (!entryMatches(*o, n)) {
                KeyEntry m = n;
                if (resolveMismatch(*o, m) != 1) break;  // changed meanwhile: the last one seen stands
            }
            // A hidden record with the same key is passed over, so e stays on the last one that
            // may be shown.
            if (!hidden()) e = n;
        }
        // The loop has loaded records beyond e, so the buffer must be brought back to it before
        // the cursor is set.
        loadEntry(e);
        setCursor(e);
    }
    found_ = found;
    if (!found && !(soft && any)) {
        refreshCount();
        setEof();
    }
    return found_;
}

// ---------------------------------------------------------------------------------------------
// Places in the order (browse list)

double Table::orderFraction() {
    flushRecord();
    if (eof_) return 1.0;
    Order* o = current();
    if (!o) {
        refreshCount();
        // Gives the middle of the record's share: record 1 of 4 is at 0.125 and record 4 at 0.875.
        // goFraction() then finds the same record again despite rounding.
        return count_ == 0 ? 0.0 : (double(recno_) - 0.5) / double(count_);
    }
    refreshIndexes();
    KeyEntry e;
    o->key.evalInto(*this, navValue_);
    o->tag->encodeKeyInto(navValue_, e.key);
    e.recno = recno_;
    return o->tag->fractionOf(e);
}

bool Table::goFraction(double f) {
    flushRecord();
    refreshCount();
    found_ = false;
    bof_ = false;
    f = std::clamp(f, 0.0, 1.0);
    Order* o = current();
    if (!o) {
        if (count_ == 0) {
            setEof();
            return false;
        }
        // For 4 records 0.5 gives record 3, and 1.0 would give 5 but is held at 4.
        uint32_t r = std::min<uint32_t>(count_, uint32_t(f * count_) + 1);
        goTo(r);
        if (hidden()) skip(1);
        if (eof_) goBottom();
        return !eof_;
    }
    refreshIndexes();
    KeyEntry e;
    if (!o->tag->atFraction(f, e)) {
        setEof();
        return false;
    }
    // The forward search changes e. The copy lets the backward search start from the same place
    // when only hidden records follow.
    KeyEntry back = e;
    if (skipHiddenForward(e, *o)) return true;
    if (skipHiddenBack(back, *o)) return true;
    setEof();
    return false;
}

// In an order this is the tag's estimate, not a count, and so are the numbers built on it in
// keyNo() and goKeyNo(). That is enough for a scroll bar but not for a check. In file order hidden
// records are included.
uint64_t Table::keyCount() {
    Order* o = current();
    if (!o) return refreshCount();
    refreshIndexes();
    return o->tag->estimatedCount();
}

uint64_t Table::keyNo() {
    if (eof_) return 0;
    const uint64_t n = keyCount();
    if (n == 0) return 0;
    const double f = orderFraction();
    // The bounds keep the number between 1 and n even when the fraction is exactly 1.
    return std::clamp<uint64_t>(uint64_t(f * double(n)) + 1, 1, n);
}

bool Table::goKeyNo(uint64_t n) {
    const uint64_t total = keyCount();
    if (total == 0 || n == 0) {
        if (total == 0) setEof();
        else goFraction(0.0);
        return !eof_;
    }
    n = std::min(n, total);
    // Aims at the middle of the wanted entry's share: number 3 of 4 gives 0.625, which in file
    // order leads back to record 3.
    return goFraction((double(n) - 0.5) / double(total));
}

// ---------------------------------------------------------------------------------------------
// Integrity

std::vector<std::string> Table::checkIntegrity() {
    // Collects what is wrong instead of stopping at the first fault and changes no stored data,
    // though it writes a pending record first. It looks at counts, delete marks and memo blocks,
    // then at the structure of the index files, and last compares each order's keys with those its
    // records give.
    flushRecord();
    std::vector<std::string> problems;
    // Further problems are dropped without a note, so a list of 200 may not be the full extent of
    // the damage.
    const size_t kLimit = 200;
    auto add = [&](std::string s) {
        if (problems.size() < kLimit) problems.push_back(std::move(s));
    };
    uint32_t hc = 0, fc = 0;
    if (shared_) {
        readCounts(hc, fc, true);
    } else {
        hc = dbf_.headerCount();
        fc = dbf_.countFromSize();
    }
    if (hc != fc)
        add("Satzanzahl im Dateikopf (" + std::to_string(hc) + ") paßt nicht zur Dateigröße (" + std::to_string(fc) + " Sätze)");
    // The checks below go only as far as header and file agree, so every record read is whole and
    // counted.
    const uint32_t n = std::min(hc, fc);
    if (!shared_) count_ = n;
    else refreshCount();

    // Records: delete flags and memo pointers.
    const uint32_t per = std::max<uint32_t>(1, (256u * 1024u) / dbf_.recordLen());
    std::string buf;
    std::vector<int> memoFields;
    for (int i = 0; i < fieldCount(); ++i)
        if (field(i).type == 'M') memoFields.push_back(i);
    for (uint32_t first = 1; first <= n; first += per) {
        uint32_t got = dbf_.readRecords(first, std::min(per, n - first + 1), buf);
        for (uint32_t k = 0; k < got; ++k) {
            const char* img = buf.data() + size_t(k) * dbf_.recordLen();
            uint32_t r = first + k;
            if (img[0] != ' ' && img[0] != '*') add("Satz " + std::to_string(r) + ": ungültige Löschmarke");
            for (int i : memoFields) {
                if (!memo_) break;
                try {
                    std::string why = memo_->check(dbf_.memoBlock(i, img));
                    if (!why.empty()) add("Satz " + std::to_string(r) + ", Feld " + field(i).name + ": " + why);
                } catch (const DbError& e) {
                    add("Satz " + std::to_string(r) + ", Feld " + field(i).name + ": " + e.reason());
                }
            }
        }
        if (got == 0) break;
    }

    for (auto& f : files_) {
        f->refresh();
        for (auto& s : f->checkStructure()) add(f->path() + ": " + s);
    }
    // The keys every order expects, from one pass over the records: each sorter gets its share
    // of the run memory and goes to disk beyond it, so memory stays bounded.
    std::vector<std::unique_ptr<KeySorter>> expectedKeys(orders_.size());
    std::vector<std::string> scanErrors(orders_.size());
    if (!orders_.empty()) {
        // The sort memory is divided among the orders, but each gets at least 1 MiB. With very
        // many orders the total can therefore exceed the default.
        const size_t share = std::max<size_t>(size_t(1) << 20, KeySorter::defaultRunBytes() / orders_.size());
        for (size_t i = 0; i < orders_.size(); ++i) {
            const TagInfo& info = orders_[i].tag->info();
            expectedKeys[i] = std::make_unique<KeySorter>(info.keyLen, KeyOrder::Bytes, KeySorter::Dedup::None,
                                                          dirOf(orders_[i].file->path()), share);
        }
        std::string k;
        Value v;
        for (uint32_t first = 1; first <= n; first += per) {
            uint32_t got = dbf_.readRecords(first, std::min(per, n - first + 1), buf);
            for (uint32_t j = 0; j < got; ++j) {
                Image img(*this, buf.data() + size_t(j) * dbf_.recordLen(), first + j);
                for (size_t i = 0; i < orders_.size(); ++i) {
                    // An order whose expression failed once is left out from then on, while the
                    // others go on. Its error is reported later in its own section.
                    if (!scanErrors[i].empty()) continue;
                    Order& o = orders_[i];
                    try {
                        if (!o.forCond.empty() && !o.forCond.test(img)) continue;
                        o.key.evalInto(img, v);
                        o.tag->encodeKeyInto(v, k);
                        if (k.size() != size_t(o.tag->info().keyLen))
                            throw DbError(DbErrc::Invalid, path(), "Schlüssel hat die falsche Länge für den Index");
                        expectedKeys[i]->add(k.data(), first + j);
                    } catch (const DbError& e) {
                        scanErrors[i] = e.reason();
                    }
                }
            }
            if (got == 0) break;
        }
    }

    // Every order against the keys its records give, both sides sorted on disk where large.
    // Several passes over the sorted keys keep the report in its usual sequence (record
    // numbers, repeats, then missing before surplus keys).
    for (size_t oi = 0; oi < orders_.size(); ++oi) {
        auto& o = orders_[oi];
        const TagInfo& info = o.tag->info();
        const std::string where = "Index " + info.name + ": ";
        const bool ntx = dynamic_cast<NtxFile*>(o.file) != nullptr;
        auto cmp = [&](const std::string& a, const std::string& b) { return ntx ? ntxCompare(a, b) : a.compare(b); };
        const size_t keyLen = size_t(info.keyLen);
        const std::string dir = dirOf(o.file->path());
        try {
            KeySorter actual(info.keyLen, KeyOrder::Bytes, KeySorter::Dedup::None, dir);
            KeySorter& expected = *expectedKeys[oi];
            try {
                std::string prev, k;
                bool havePrev = false;
                o.tag->forEach([&](const KeyEntry& e) {
                    if (havePrev) {
                        int c = cmp(prev, e.key);
                        // For an ascending order only a previous key that is greater counts as out
                        // of order; equal keys are allowed, as several records may share one.
                        if (info.descending) c = -c;
                        if (c > 0) add(where + "Schlüssel nicht in Reihenfolge bei Satz " + std::to_string(e.recno));
                    }
                    prev = e.key;
                    havePrev = true;
                    k = e.key;
                    // The sorter reads exactly keyLen bytes, so a key stored shorter is filled up
                    // with blanks before it is added.
                    k.resize(keyLen, ' ');
                    actual.add(k.data(), e.recno);
                    return true;
                });
            } catch (const DbError& e) {
                add(where + e.reason());
                continue;
            }
            if (!scanErrors[oi].empty()) {
                add(where + scanErrors[oi]);
                continue;
            }
            // Both sorters must be finished before reading; from then on they can be rewound for
            // the several passes below.
            actual.finish();
            expected.finish();

            // A stream with one entry of look-ahead.
            struct Cursor {
                KeySorter& s;
                size_t len;
                bool has = false;
                std::string key;
                uint32_t recno = 0;
                void advance() {
                    const char* k;
                    has = s.next(k, recno);
                    if (has) key.assign(k, len);
                }
                void restart() {
                    s.rewind();
                    advance();
                }
            };
            Cursor a{actual, keyLen}, x{expected, keyLen};
            // Sorts by key bytes and then by record number, the order in which both sorted lists
            // must arrive for the comparison below to work.
            auto before = [](const Cursor& p, const Cursor& q) {
                int c = p.key.compare(q.key);
                return c != 0 ? c < 0 : p.recno < q.recno;
            };

            for (a.restart(); a.has; a.advance())
                if (a.recno == 0 || a.recno > n) add(where + "Schlüssel ohne Satz (Satz " + std::to_string(a.recno) + ")");
            {
                std::string pk;
                uint32_t pr = 0;
                bool hp = false;
                for (a.restart(); a.has; a.advance()) {
                    // Entries are sorted, so the same key for the same record stands side by side
                    // and comparing neighbours is enough.
                    if (hp && pr == a.recno && pk == a.key) add(where + "Schlüssel doppelt für Satz " + std::to_string(a.recno));
                    pk = a.key;
                    pr = a.recno;
                    hp = true;
                }
            }
            if (info.unique) {
                // One entry per distinct key, held by one of the records that have that key.
                a.restart();
                x.restart();
                std::string key;
                while (a.has || x.has) {
                    // Takes the smaller of the two keys in front, so the lists are passed through
                    // together one key at a time. A key that stands only in the index is reported
                    // at once.
                    key = (x.has && (!a.has || x.key <= a.key)) ? x.key : a.key;
                    if (!(x.has && x.key == key)) {
                        for (; a.has && a.key == key; a.advance())
                            add(where + "Schlüssel für Satz " + std::to_string(a.recno) + " paßt zu keinem Satz");
                        continue;
                    }
                    size_t holders = 0;
                    uint32_t holder = 0;
                    for (; a.has && a.key == key; a.advance())
                        if (holders++ == 0) holder = a.recno;
                    uint32_t firstOwner = x.recno;
                    bool holderOwns = false;
                    // Goes through all records with this key, which moves x to the next key and
                    // also tells whether the index's holder is among them.
                    for (; x.has && x.key == key; x.advance())
                        if (x.recno == holder) holderOwns = true;
                    if (holders != 1) {
                        add(where + (holders == 0 ? "Schlüssel fehlt (Satz " + std::to_string(firstOwner) + ")"
                                                  : "Schlüssel mehrfach (Satz " + std::to_string(firstOwner) + ")"));
                    } else if (!holderOwns) {
                        add(where + "Schlüssel verweist auf Satz " + std::to_string(holder) + " mit anderem Wert");
                    }
                }
            } else {
                // Differences of the two sorted lists (repeats count one by one).
                for (int pass = 0; pass < 2; ++pass) {
                    a.restart();
                    x.restart();
                    while (a.has || x.has) {
                        if (!a.has || (x.has && before(x, a))) {
                            if (pass == 0) add(where + "Schlüssel für Satz " + std::to_string(x.recno) + " fehlt oder ist falsch");
                            x.advance();
                        } else if (!x.has || before(a, x)) {
                            // Numbers outside the table were already reported above as keys
                            // without a record, so they are not listed a second time.
                            if (pass == 1 && a.recno >= 1 && a.recno <= n)
                                add(where + "überzähliger oder falscher Schlüssel für Satz " + std::to_string(a.recno));
                            a.advance();
                        } else {
                            a.advance();
                            x.advance();
                        }
                    }
                }
            }
        } catch (const DbError& e) {
            add(where + e.reason());
        }
    }
    return problems;
}

}  // namespace vd::db
