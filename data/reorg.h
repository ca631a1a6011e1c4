#pragma once
// Database reorganisation: a backup archive of every table, memo and index file, the deleted
// records removed from the link, address and contact tables, and every index rebuilt from the
// catalogue. Nobody else may use the data meanwhile: every table is held exclusively with the
// engine's locks from before the backup until the packing is done (deleting or replacing an
// open file succeeds on Linux, so nothing else would protect another workstation's work).
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    std::function<bool(const std::string& dir)> reindex;
};

struct ReorgResult {
    bool ok = false;
    std::string error;      // German, when not ok
    std::string archive;    // path of the backup written
    std::vector<std::string> packed;  // tables packed
    bool changed = false;   // something was packed (a later failure leaves a packed base)
};

// The whole run on a data directory. Stops before changing anything when a table is in use
// elsewhere, when no archive number is free, or when the backup fails.
ReorgResult reorganise(const std::string& dir, const ReorgHooks& hooks = {});

// True while reorganise() runs in this process: the tables are away, nothing may open them.
bool reorgRunning();

// The default index rebuild: the catalogue's own order, then every catalogued tag.
bool rebuildFromCatalogue(const std::string& dir);

}  // namespace vd::db
