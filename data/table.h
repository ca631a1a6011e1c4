#pragma once
// data/: the dBASE engine (DBF, FPT/DBT, CDX, NTX, expressions, locks, reorganisation).
// Uses base and util, never the application; its one window is in data/gui.
//
// An open dBASE table with its memo file and index orders: typed field access, navigation in
// natural or index order, seeks, record and file locks, appends, delete flags, pack and zap.
//
// Changes are buffered like dBASE does it: put() changes the record buffer; the record (and its
// memo texts and index keys) is written at commit(), at any move and at close. While the table
// is shared a change needs the record lock or the file lock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf.h"
#include "data/expr.h"
#include "data/index.h"
#include "data/journal.h"
#include "data/memo.h"
#include "data/value.h"

namespace vd::db {

enum class Driver { CDX, NTX };

struct OpenOptions {
    OpenOptions(bool shared_ = true, bool readOnly_ = false, std::optional<Driver> driver_ = std::nullopt)
        : shared(shared_), readOnly(readOnly_), driver(driver_) {}
    bool shared = true;
    bool readOnly = false;
    // Unset: chosen from the files beside the table (.DBT -> NTX, .FPT or .CDX -> CDX, else CDX).
    std::optional<Driver> driver;
    // Internal: the open that repairs the change of a writer that died (no journal, no check).
    bool repair = false;
};

// (done, total) -> false cancels the build.
using Progress = std::function<bool(uint32_t done, uint32_t total)>;

class Table : public RecordSource {
public:
    // CDX tables get the FoxPro header (0xF5 with a .FPT memo, 0x03 without a memo field);
    // NTX tables the dBASE III header (0x83 with a .DBT memo, else 0x03). Replaces existing
    // files of that name (the memo file too, and a structural .CDX that would not fit).
    static void create(const std::string& path, const std::vector<FieldDef>& fields, Driver driver);
    static std::unique_ptr<Table> open(const std::string& path, OpenOptions opt = {});
    ~Table() override;

    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    void close();  // writes a pending change, releases the locks
    const std::string& path() const { return dbf_.path(); }
    Driver driver() const { return driver_; }
    bool shared() const { return shared_; }
    bool readOnly() const { return readOnly_; }
    const Dbf& dbf() const { return dbf_; }

    // Fields.
    int fieldCount() const { return static_cast<int>(dbf_.fields().size()); }
    const FieldDef& field(int i) const { return dbf_.fields().at(static_cast<size_t>(i)); }
    int fieldIndex(std::string_view name) const override;

    // Position.
    uint32_t recCount();  // re-reads the count from the file while shared
    uint32_t knownCount() const { return count_; }  // the count as last read, without a look at the file
    uint32_t recno() const override { return recno_; }
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    bool found() const { return found_; }
    bool deleted() const override;

    void goTo(uint32_t recno);
    void goTop();
    void goBottom();
    void skip(int64_t n = 1);
    void setShowDeleted(bool show);
    bool showDeleted() const { return showDeleted_; }
    // Read-only tables: records walked in file order are read in large blocks (an export).
    void setReadAhead(bool on);

    // The current record's bytes as stored (at EOF: a blank record); valid until it moves.
    std::string_view recordBytes() const { return rec_; }
    // Values on the current record (at EOF: a blank record).
    Value get(int i) const;
    Value get(std::string_view name) const;
    std::string getString(std::string_view name) const;  // text as stored (blank padded); memo text
    double getNumber(std::string_view name) const;
    vd::Date getDate(std::string_view name) const;
    bool getBool(std::string_view name) const;
    std::string getMemo(std::string_view name) const;

    void put(int i, const Value& v);
    void put(std::string_view name, const Value& v);
    void putString(std::string_view name, std::string_view text);  // also for memo fields
    // Text into field i without a Value in between (loads and imports put many).
    void putText(int i, std::string_view text);
    void putNumber(std::string_view name, double v);
    void putDate(std::string_view name, vd::Date d);
    void putBool(std::string_view name, bool b);

    // Appends a blank record, makes it current and locks it (shared). Waits for the header
    // lock at most appendWait milliseconds (another user's file lock holds it), then throws
    // DbError(Locked).
    void appendBlank();
    void setAppendWait(int ms) { appendWaitMs_ = ms < 0 ? 0 : ms; }
    void deleteRecord();
    void recall();
    void commit();  // writes a pending change (with memos and keys); visible to others at once
    // commit() and forces the table, memo and index files to the disk (fdatasync).
    void flush();
    void pack();  // exclusive use only
    void zap();   // exclusive use only

    // Locks never wait; they return false when another user holds a conflicting lock.
    bool lockRecord(uint32_t recno = 0);  // 0 = the current record; re-reads it on success
    void unlockRecord(uint32_t recno = 0);
    void unlockAll();
    bool lockFile();
    void unlockFile();
    bool isLocked(uint32_t recno) const;

    // Orders.
    bool setOrder(std::string_view tagName);  // false when there is no such order
    void setOrder(int n);                      // 0 = natural order, 1.. = orders() position
    std::string orderName() const;             // "" in natural order
    std::vector<std::string> orders() const;
    Tag* currentTag() const;
    // Exact or (soft) nearest seek in the current order; a text shorter than the key is a prefix.
    bool seek(const Value& key, bool soft = false, bool last = false);
    bool seekRaw(std::string_view encodedKey, bool soft = false, bool last = false);

    // Places in the current order for a browse list, estimated from the index tree in O(depth)
    // page reads (no record is read but the one positioned on). Natural order: exact, by record
    // number. orderFraction: 0 (first) to below 1 of the current record (1 at EOF);
    // goFraction: the record at that place (a hidden deleted record gives the next visible
    // one, else the previous; EOF when none). keyNo is 1 + fraction * keyCount, in 1..keyCount
    // (0 at EOF); goKeyNo is its inverse.
    double orderFraction();
    bool goFraction(double f);
    uint64_t keyCount();
    uint64_t keyNo();
    bool goKeyNo(uint64_t n);

    // CDX: a tag in the structural index (created when missing). NTX: a file named after the
    // tag beside the table, opened at once. Returns false when the progress callback cancelled
    // (nothing is left behind then).
    bool createOrder(const std::string& tagName, const std::string& keyExpr, const std::string& forExpr = {},
                     bool unique = false, bool descending = false, const Progress& progress = {});
    void openIndex(const std::string& indexPath);  // an .NTX file (or another .CDX)
    void clearOrders();  // closes every index except the structural one; natural order
    std::vector<IndexFile*> indexFiles() const;

    // A counted walk (from goTop or a seek) that stops early on purpose (at the markers that sort
    // last): the entries left are stepped through without reading their records, and the
    // walk's count is checked as at its end. Nothing happens when no such walk runs. The
    // position stays where it was.
    void endWalk();
    // The same count for the current order as a whole, wherever the caller stands (a list
    // that pages to the end of an order reads it in pieces): entries index only, no record
    // read. Throws DbError(Corrupt) naming the index file; nothing for FOR or unique orders.
    void checkOrderCount();

    // Problems found in the table, its memo pointers and every tag (German); empty = sound.
    std::vector<std::string> checkIntegrity();

    // RecordSource.
    Value::Type fieldType(int index) const override;
    int fieldLen(int index) const override;
    int fieldDec(int index) const override;
    Value fieldValue(int index) const override;
    void fieldInto(int index, Value& out) const override;
    std::string_view alias() const override { return alias_; }

private:
    struct Order {
        IndexFile* file = nullptr;
        Tag* tag = nullptr;
        Expr key;
        Expr::KeyShape shape;  // read from the record bytes when the key has a simple shape
        Expr forCond;
        bool ntx = false;  // collation of the keys (for the step check)
    };
    class Image;  // a RecordSource over a record image other than the buffer
    class ChangeScope;  // one change under the change lock with its intent in the journal

    Table() = default;
    void openIndexes();
    void attachFile(std::unique_ptr<IndexFile> f);
    Order makeOrder(IndexFile* f, Tag* t);
    Order* current();
    const Order* current() const;

    uint64_t recLockOffset(uint32_t recno) const;
    uint64_t headerLockOffset() const;
    void fileLockRange(uint64_t& off, uint64_t& len) const;
    bool canChange(uint32_t recno) const;
    void requireWritable(const char* what) const;
    void requireExclusive(const char* what) const;
    uint32_t refreshCount();
    // The header's count, then the records the file holds (that order: appenders write the
    // record first). settle: when they differ, wait for an appender's header lock once and
    // read both again.
    void readCounts(uint32_t& head, uint32_t& size, bool settle);

    void load(uint32_t recno);  // reads the record (or a blank one at EOF)
    void setEof();
    void flushRecord();         // writes a pending change with its memos and keys
    bool hidden() const;        // current record is deleted and deleted records are hidden
    void refreshIndexes();

    // Key of an order on an image; false when the FOR condition excludes it.
    bool keyOf(const Order& o, const RecordSource& src, const char* rec, std::string& key) const;
    void updateKeys(uint32_t recno, const std::string& oldImage, const std::string& newImage);
    void replaceUniqueHolder(Order& o, const std::string& key, uint32_t exceptRecno);
    void rebuildAll();
    using KeyEncoder = std::function<void(const Value&, std::string&)>;
    using KeySink = std::function<void(const std::string& key, uint32_t recno)>;
    // Key of every record the FOR condition admits, in record order; false when the progress
    // callback cancelled.
    bool scanKeys(const Expr& key, const Expr& forCond, const KeyEncoder& encode, const Progress& progress,
                  const KeySink& sink);
    bool directKey(const Expr::KeyShape& shape, const char* rec, Value& v) const;
    bool sortKeys(const Expr& key, const Expr& forCond, const KeyEncoder& encode, KeySorter& keys,
                  const Progress& progress);
    TagSpec specFor(const std::string& name, const Expr& key, const std::string& keyText,
                    const std::string& forText, bool unique, bool descending);

    // Navigation helpers.
    // Entry of the current record in the current order: 1 exact, 0 the following entry, -1 none.
    int positionOrder(KeyEntry& e);
    void loadEntry(const KeyEntry& e);
    // Loads the entry's record and makes sure its key is the entry's; skips hidden records.
    bool skipHiddenForward(KeyEntry& e, Order& o);
    bool skipHiddenBack(KeyEntry& e, Order& o);
    bool entryMatches(Order& o, const KeyEntry& e);
    // A record whose key is not its entry's: 1 it matches after all (a writer was between its
    // record and its keys), 0 the entry went away and e is now the following entry, -1 no
    // following entry. Throws Corrupt when the mismatch stays.
    int resolveMismatch(Order& o, KeyEntry& e);
    // A step must move strictly onwards in the order: else the index is damaged.
    void checkStep(const Order& o, const KeyEntry& from, const KeyEntry& to, bool forward) const;
    void setCursor(const KeyEntry& e);
    // A walk of a whole order from its first entry (goTop, then forward skips only) counts the
    // entries it passes. At the end an order that holds a key for every record (no FOR
    // condition, not unique) must have given one per record: fewer or more is a damaged index,
    // never a shorter result. Moves in between (another order, a look at another record) are
    // fine as long as the next step starts from the entry the walk stands on; a change of our
    // own ends the count.
    void stopWalk() {
        walkOrder_ = 0;
        walkEntries_ = 0;
        walkStep_ = false;
        walkFromSeek_ = false;
    }
    void finishWalk(Order& o);

    // Crash safety (docs/crash-safety.md).
    void beginChange();  // shared: takes the change lock and repairs a dead writer's change
    void writeIntent(uint32_t recno, const std::string& image, const std::vector<std::string>& extraFiles = {});
    void endChange();
    void abortChange();
    std::vector<std::string> indexFileNames() const;
    static void recoverIfNeeded(const std::string& path, const OpenOptions& opt);
    // On a table opened for repair: brings the record, the count and every index back in line.
    void repairFrom(const Intent& in);
    static void repair(const std::string& path, const Intent& in, std::optional<Driver> driver);

    Dbf dbf_;
    std::unique_ptr<MemoFile> memo_;
    std::unique_ptr<Journal> journal_;
    bool repairOpen_ = false;
    bool changeLocked_ = false;
    bool sessionIntent_ = false;  // exclusive use: one intent for the whole session
    std::vector<std::string> sessionFiles_;
    Driver driver_ = Driver::CDX;
    bool shared_ = true;
    bool readOnly_ = false;
    bool closed_ = false;
    std::string alias_;

    std::vector<std::unique_ptr<IndexFile>> files_;  // structural CDX first when present
    std::vector<Order> orders_;
    int order_ = 0;  // 0 natural, else 1-based position in orders_

    uint32_t count_ = 0;
    uint32_t recno_ = 0;
    bool bof_ = false;
    bool eof_ = true;
    bool found_ = false;
    bool showDeleted_ = true;

    std::string rec_;       // record buffer
    std::string disk_;      // image as last read from / written to disk
    std::string prevImage_;  // the image a write replaced (its keys go out)
    bool dirty_ = false;
    // Exclusive use: a record appended a moment ago whose keys go in with its first write, so
    // they are inserted once (a crash meanwhile leaves the session's intent: indexes rebuilt).
    uint32_t keysPending_ = 0;
    void settleKeys();  // inserts them now for the deleted-marked image on disk
    std::map<int, std::string> pendingMemo_;  // field -> new text, written with the record
    mutable std::map<int, std::string> memoCache_;  // texts read for the current record

    // Scratch of the order navigation, kept so a skip does not allocate.
    Value navValue_;
    KeyEntry navEntry_, navAt_, navFrom_;
    std::string navKey_;
    // The index entry the current record was reached by: the next step starts from it, not
    // from the record's key (which may differ when the index is damaged).
    KeyEntry cur_;
    int curOrder_ = 0;  // order of cur_; 0 = no cursor
    int walkOrder_ = 0;          // order of the walk being counted; 0 = none
    uint64_t walkEntries_ = 0;   // entries it passed, hidden ones included
    KeyEntry walkAt_;            // the entry the walk stands on
    bool walkStep_ = false;      // a step of the walk is running: entries passed are counted
    bool walkFromSeek_ = false;  // it began at a seek, at walkStart_, not at the first entry
    KeyEntry walkStart_;

    bool readAhead_ = false;
    std::string ahead_;  // records aheadFirst_ .. aheadFirst_ + aheadCount_ - 1
    uint32_t aheadFirst_ = 0, aheadCount_ = 0;

    std::set<uint32_t> locked_;
    bool fileLocked_ = false;
    bool openLockHeld_ = false;
    int appendWaitMs_ = 10000;
};

}  // namespace vd::db
