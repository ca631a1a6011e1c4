#pragma once
// Holds tables for a whole run (a rebuild of every index): their open markers exclusively,
// through descriptors of its own, until the hold ends. Opens of those tables by this process
// pass (they are the run's own work); every other process is refused as by an exclusive open.
#include <string>
#include <vector>

#include "data/file.h"

namespace vd::db {

class TableHold {
public:
    TableHold() = default;
    ~TableHold();
    TableHold(const TableHold&) = delete;
    TableHold& operator=(const TableHold&) = delete;

    // Throws DbError(Locked) naming a table that another user still has open after waitMs
    // milliseconds; the tables held so far stay held until the hold ends.
    void hold(const std::string& dbfPath, int waitMs = 0);
    void release();

    // This process holds the table of this descriptor.
    static bool heldHere(const File& f);

private:
    std::vector<File> files_;
};

}  // namespace vd::db
