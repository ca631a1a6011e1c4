#pragma once
// The journal of a reorganisation: REORG.VDJ in the data directory. The run builds the new
// tables and indexes in a folder of its own ("Reorg.neu") and touches the live files only by
// renames at the end; the journal says how far it got. While the run lives it holds a lock on
// the journal (an OFD lock, gone with its process); a journal nobody holds was left by a run
// that died, and the next open of any table of the directory deals with it first:
// - still building: the new folder and a partial backup archive are removed (the old state);
// - renaming: every staged file still in the folder is renamed into place (the new state).
// Either way every table and its indexes are of one state, never a packed table with the
// index of the table before.
#include <string>
#include <vector>

#include "data/file.h"

namespace vd::db {

inline constexpr const char* kReorgJournal = "REORG.VDJ";
inline constexpr const char* kReorgStaging = "Reorg.neu";

struct ReorgMove {
    std::string staged;  // file name in the staging folder
    std::string live;    // file name in the data directory it replaces (or becomes)
};

class ReorgJournal {
public:
    ReorgJournal() = default;
    ReorgJournal(ReorgJournal&&) = default;
    ReorgJournal& operator=(ReorgJournal&&) = default;
    ~ReorgJournal();

    // Writes the journal (phase "building") and holds it. archiveTmp: the backup archive being
    // written (removed on roll back). Throws DbError.
    void begin(const std::string& dir, const std::string& archiveTmp);
    // Everything is staged and on the disk: from now on the run is finished, not undone.
    void commit(const std::vector<ReorgMove>& moves);
    // The renames of commit() and the clean-up (also what recovery does).
    void finish();
    // The run gives up before commit(): the staging folder and the archive's remains go.
    void rollBack();
    bool active() const { return file_.isOpen(); }

private:
    std::string dir_, archiveTmp_;
    std::vector<ReorgMove> moves_;
    File file_;
};

// Finishes or rolls back what a reorganisation that died left in dir ("" or no journal:
// nothing). Returns at once while the run that wrote the journal still lives. Throws DbError
// when the journal cannot be carried out (the files stay as they are for the next try).
void recoverReorg(const std::string& dir);

// Test hook points of the run ("reorg:backup", "reorg:pack", "reorg:index", "reorg:commit",
// "reorg:rename") go through testhook::at of data/journal.h.

}  // namespace vd::db
