#pragma once
// Database reorganisation: a backup archive of every table, memo and index file, the deleted
// records removed from the link, address and contact tables, and every index rebuilt from the
// catalogue. Nobody else may use the data meanwhile: every table is held exclusively with the
// engine's locks from the question to the end (deleting or replacing an open file succeeds on
// Linux, so nothing else would protect another workstation's work).
//
// Crash-atomic: the packed tables and the new indexes are made in a folder of their own and
// renamed into place at the end, under the journal of data/reorgjournal.h; a run killed at any
// moment leaves every table with its indexes either as before or as after.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/tablehold.h"

namespace vd::db {

// Files the backup holds: every .DBF, .FPT, .DBT, .CDX and .NTX of the directory, whatever the
// case of the name (file names only, sorted).
std::vector<std::string> backupFileList(const std::string& dir);

// "SichNNN.zip": the first number from 001 upward whose archive does not exist in the folder
// (any case); nullopt when Sich001 to Sich999 all exist.
std::optional<std::string> nextBackupName(const std::string& folder);

// Writes the named files of dir into a new ZIP archive at `archive` (never replacing a file).
// The archive appears only when complete; false with a German reason otherwise.
bool writeBackup(const std::string& archive, const std::string& dir, const std::vector<std::string>& names,
                 std::string& error);

struct ReorgHooks {
    // A step's text ("KUNDENST wird gepackt ...").
    std::function<void(const std::string&)> text;
    // Rebuilds the indexes after the old .CDX files are gone (default: from the catalogue, with
    // the data context's progress window); false when cancelled or failed.
    // dir is the run's staging folder, which holds every table of the data directory.
    std::function<bool(const std::string& dir)> reindex;
};

// Every table of a data directory held for a reorganisation, from before the question to the
// end message: other workstations cannot open them meanwhile.
class ReorgHold {
public:
    ReorgHold();
    ~ReorgHold();
    ReorgHold(const ReorgHold&) = delete;
    ReorgHold& operator=(const ReorgHold&) = delete;

    // Finishes what a killed run left, then takes every table (a reader looking for a moment is
    // waited for waitMs). False with a German reason; nothing is held then.
    bool acquire(const std::string& dir, std::string& error, int waitMs = 500);
    void release();
    bool held() const { return !dir_.empty(); }
    const std::string& dir() const { return dir_; }
    // Also holds a new file of the run (before it is renamed into place).
    void add(const std::string& dbfPath) { hold_.hold(dbfPath); }
    const std::vector<std::string>& tables() const { return tables_; }  // file names

private:
    std::string dir_;  // with a trailing '/'
    std::vector<std::string> tables_;
    TableHold hold_;
};

struct ReorgResult {
    bool ok = false;
    std::string error;      // German, when not ok
    std::string archive;    // path of the backup written
    std::vector<std::string> packed;  // tables packed
    bool changed = false;   // the new tables and indexes are in place
};

// The whole run on a data directory. Stops before changing anything when a table is in use
// elsewhere, when no archive number is free, or when the backup fails; any later failure
// leaves the tables as they were. With a hold the caller took, the tables stay held after
// the run until the caller releases them.
ReorgResult reorganise(const std::string& dir, const ReorgHooks& hooks = {}, ReorgHold* hold = nullptr);

// True while a ReorgHold is held or reorganise() runs in this process: the tables are away,
// nothing may open them.
bool reorgRunning();

// The default index rebuild: the catalogue's own order, then every catalogued tag.
bool rebuildFromCatalogue(const std::string& dir);

}  // namespace vd::db
