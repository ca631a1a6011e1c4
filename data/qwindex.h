#pragma once
// QW_INDEX: builds the missing index files of the tables listed in an index catalogue (the
// table INDEXSYS.DBF, or a short list given in code) with a progress window the user can
// cancel. The catalogue's own index is rebuilt when the catalogue file changed since the last
// run (remembered in the installation INI, section "Indexklasse"). Also: DelIndex (forces a
// full rebuild), ISRDDCDX and NTXRANGE on the current order.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/nettable.h"

namespace vd::db {

struct IndexTriple {
    std::string table;      // table file name, with or without extension
    std::string indexFile;  // index file (NTX) or tag name (CDX)
    std::string key;        // key expression, optionally ending in " UNIQUE"
};

class QW_INDEX {
public:
    // A list (a temporary catalogue, every index rebuilt), the path of a catalogue table, or
    // none: the catalogue "REORG" in the directory.
    using Catalogue = std::variant<std::monostate, std::vector<IndexTriple>, std::string>;

    // Runs the check and build. dir "" = current directory; indexExt "" = ".CDX" for a CDX
    // driver, else ".NTX"; driver "" = the application's default.
    QW_INDEX& INIT(const Catalogue& catalogue, std::string dir = {}, bool reportCancel = true,
                   std::string indexExt = {}, std::string tableExt = ".DBF",
                   std::string driver = {});

    bool lOK = true;  // no cancel and no failure so far

    std::string Get_cDlgName() const;
    // Progress for the window (n = 0: position in the current table, n < 0: zero, n > 0:
    // table done); returns lOK after pumping (Cancel sets it false).
    bool NtxFortschritt(long long n);
    // Writes the triples to a new temporary catalogue (NTX table) in the temp directory;
    // returns its path without extension.
    std::string Array2TmpDBF(const std::vector<IndexTriple>& list);
    // The progress window's position (kept by the window layer).
    void SetWnd();
    void GetWnd();

    // What the run did, for callers that report it (the admin command).
    struct Built {
        std::string indexFile;  // path of the index file
        std::string tag;        // tag (CDX) or index name
    };
    const std::vector<Built>& built() const { return built_; }
    const std::vector<std::string>& failures() const { return failures_; }  // messages shown
    bool cancelled() const { return cancelled_; }
    long long totalUnits() const { return nGesamtRecords_; }

private:
    bool lMakeIndexAnyway_ = false;
    bool windowOpen_ = false;
    std::string cTmpDbfName_;
    std::string cIniEntry_ = "ntxwin";
    long long nGesamtRecords_ = 0;
    long long nGesamtStand_ = 0;
    Table* building_ = nullptr;  // table being indexed (for NtxFortschritt(0))
    uint32_t buildDone_ = 0, buildTotal_ = 0;
    std::vector<Built> built_;
    std::vector<std::string> failures_;
    bool cancelled_ = false;
};

// The driver name contains "CDX".
bool ISRDDCDX(std::string_view driver);

// Forces a full index rebuild: writes INDEX/Loeschen = "0" to dataDir + "Vdx.ini", closes the
// given tables (forced; the pointers become empty), deletes every *.CDX of dataDir that no
// other user holds open, and "vd.gid" likewise. dataDir ends with '/' or not.
// Returns the files it kept because they were in use.
std::vector<std::string> DelIndex(const std::string& dataDir, const std::vector<NetTablePtr*>& openTables);

// Number of index entries from record 1 to record 2 (inclusive) in the current order of the
// current slot's table: |rec2 - rec1| + 1 without an order. indexFile: an .NTX file to read
// ("" = the order's own file). For a CDX order the entries are counted through the order.
uint32_t NTXRANGE(uint32_t rec1, uint32_t rec2, const std::string& indexFile = {});

}  // namespace vd::db
