#pragma once
// QW_NETTABLE: every table of the program is opened through it. It picks the driver from the
// files beside the table, derives a unique alias, shares a table opened twice by reference
// count (one process-wide registry), writes failures to the error log and, where the caller
// wants it, shows them and asks the frame to end the program (DataHooks).
//
// Paths use '/'. Only the file-name part is upper-cased (the registry key); the directory is
// kept as given, and when the exact name is missing the file is looked up case-insensitively
// in its directory, so tables written in lower case by other software open too.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errlog.h"
#include "data/dbf.h"
#include "data/table.h"

namespace vd::db {

// Index files opened with a table besides its structural index: a list or a callback giving one.
class IndexList {
public:
    IndexList() = default;
    IndexList(std::vector<std::string> names) : names_(std::move(names)) {}
    IndexList(std::initializer_list<std::string> names) : names_(names) {}
    IndexList(std::function<std::vector<std::string>()> block) : block_(std::move(block)) {}
    std::vector<std::string> resolve() const { return block_ ? block_() : names_; }
    bool empty() const { return !block_ && names_.empty(); }

private:
    std::vector<std::string> names_;
    std::function<std::vector<std::string>()> block_;
};

class QW_NETTABLE;
using NetTablePtr = std::shared_ptr<QW_NETTABLE>;

class QW_NETTABLE {
public:
    static constexpr int kMaxIndexes = 15;

    // Opens the table (or returns the registered object for the same file with its count
    // raised). driver: "DBFCDX", "DBFNTX", a hint "CDX"/"NTX", or "" (chosen from the files).
    // The variant with a leading flag sets whether failures are shown (and end the program).
    static NetTablePtr NEW(bool showErrorBox, const std::string& file, bool shared = true,
                           bool newSlot = true, bool readOnly = false, const IndexList& index = {},
                           const std::string& driver = {});
    static NetTablePtr NEW(const std::string& file, bool shared = true, bool newSlot = true,
                           bool readOnly = false, const IndexList& index = {},
                           const std::string& driver = {});
    static NetTablePtr NEW(const char* file, bool shared = true, bool newSlot = true,
                           bool readOnly = false, const IndexList& index = {},
                           const std::string& driver = {}) {
        return NEW(std::string(file), shared, newSlot, readOnly, index, driver);
    }

    // Public members.
    std::vector<std::string> aIndex;
    bool lOK = false;
    bool lShared = true;
    const std::string& Alias() const { return alias_; }
    const std::string& cError() const { return cError_; }
    int Area() const { return area_; }
    const std::string& RDD() const { return rdd_; }
    const std::string& xRDD() const { return xrdd_; }
    const std::string& cxFLEXFILE() const { return flexFile_; }
    const std::string& Dateiname() const { return cName_; }
    bool showErrorBox() const { return showErrorBox_; }
    bool blockError() const { return bError_; }

    // The table in this object's slot; throws DbError when it is closed.
    Table& table() const;
    // Selects this object's slot (no-op when closed).
    void select() const;

    // Releases one reference (force: all of them; keepOpen: never the last one). At 0 the
    // table is flushed, unlocked and closed and Area becomes 0.
    void Axit(bool force = false, bool keepOpen = false);

    bool TestIndex(const std::string& indexFile);
    // Header check of an .NTX file: its key expression, or nullopt (error log, box, end).
    std::optional<std::string> ReadIndex(const std::string& indexFile);
    void BlockError(const std::string& error);
    // CR LF + "   Aufgerufen von: " + one line per level of the call chain beyond the caller.
    static std::string Aufrufende(int number = 0);

    // The last open in this process that failed at the engine (file, sharing, permission): the
    // file the engine named and its reason. The start shows it before it ends.
    struct OpenFailure {
        std::string file;
        std::string reason;
    };
    static const OpenFailure& lastOpenFailure();
    static void forgetOpenFailure();

    QW_NETTABLE(const QW_NETTABLE&) = delete;
    QW_NETTABLE& operator=(const QW_NETTABLE&) = delete;
    ~QW_NETTABLE();

private:
    struct Key {};

public:
    explicit QW_NETTABLE(Key) {}

private:
    friend void NETTABLECLOSEALLDBFS();
    friend std::string GETCSTANDARDDBFDIR(int slot, int indexNumber);
    static NetTablePtr create(bool showErrorBox, const std::string& file, bool shared, bool newSlot,
                              bool readOnly, const IndexList& index, const std::string& driver);
    static NetTablePtr Init(NetTablePtr self, const std::string& file, bool shared, bool newSlot,
                            bool readOnly, const IndexList& index, const std::string& driver);
    void Init2(const std::string& file, bool shared, bool newSlot, bool readOnly,
               const std::string& driver);

    std::string alias_;
    std::string cError_;
    int area_ = 0;
    std::string rdd_;
    std::string flexFile_ = "FLEXFILE";
    std::string xrdd_;
    std::string cName_;     // registry key: directory as given + upper-case file name
    Table* opened_ = nullptr;  // the table this object put into its slot
    bool showErrorBox_ = true;
    bool bError_ = false;
};

// ---- Registry ---------------------------------------------------------------------------

struct NetTableEntry {
    std::string name;
    int count = 0;
    NetTablePtr table;
};
// The open-table registry, in registration order (for tests and the fatal record).
std::vector<NetTableEntry> netTableRegistry();

// ---- Helpers ----------------------------------------------------------------------------

// Registry key of a table file: the directory kept, the file name upper-cased, ".DBF" added
// when the last four characters hold no ".".
std::string normaliseTableName(std::string_view file);
// The existing file for a path: the path itself, else a case-insensitive match of its file
// name in its directory; nullopt when neither exists.
std::optional<std::string> findFileNoCase(const std::string& path);
// The alias for a table file before collisions are resolved.
std::string baseAlias(std::string_view file);
// Driver chosen from the files beside the table (dbfPath with extension); driverArg as NEW
// takes it. Uses dataContext() for the application object and its default driver.
std::string chooseDriver(const std::string& dbfPath, const std::string& driverArg);

bool EXISTFILE(const std::string& file);  // also finds the file case-insensitively
// On the current slot's table: a far skip (|n| > 100) over hidden deleted records runs with
// them visible and never stops on a deleted record.
void FASTSKIP(int64_t n);
std::string MAKEDOSFILENAME(std::string_view path);
std::string MAKEOPENFILENAME(std::string_view path);
// Directory (with trailing '/') of the shared table registered in the slot, or with
// indexNumber > 0 the path of that index file of its list; "" otherwise.
std::string GETCSTANDARDDBFDIR(int slot, int indexNumber = 0);
void NETTABLECLOSEALLDBFS();
// Creates a work table: 0 created, 1 an old file could not be deleted (creation tried all the
// same), 2 no file of that name exists afterwards.
int DBCREATELOCAL(const std::string& file, const std::vector<FieldDef>& structure,
                  const std::string& driver = "DBFCDX");
// "{ a, 1, .T., NIL }" or "<none>".
std::string CONVERTARGS(const std::vector<vd::LogValue>& args);
std::string IFEMPTY(std::string_view text);

}  // namespace vd::db
