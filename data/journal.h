#pragma once
// The change journal of a table: one intent record in a small file beside the table
// (<name>.VDJ). A writer fills it before it touches the table or an index and empties it when
// the change is complete. A shared writer holds the change lock of the table (an OFD lock,
// gone with its process) for the same time, so an intent that is set while nobody holds the
// lock was left by a writer that died: the next open or writer repairs the table (see
// docs/crash-safety.md). Other dBASE programs never look at the file.
#include <cstdint>
#include <string>
#include <vector>

#include "data/file.h"

namespace vd::db {

struct Intent {
    enum Kind : uint8_t { None = 0, Change = 1, Session = 2 };
    Kind kind = None;
    uint32_t recno = 0;        // Change: the record being written (0 = only index files)
    std::string image;         // Change: the record as it is to be
    std::vector<std::string> indexFiles;  // file names (beside the table) whose keys may change
};

std::string journalPathFor(const std::string& dbfPath);

class Journal {
public:
    // Opens (creates) the journal of a table for writing.
    explicit Journal(const std::string& dbfPath);
    // The intent on disk; None when the file is missing, empty or unreadable.
    static Intent read(const std::string& journalPath);
    Intent read() const;
    void write(const Intent& in);  // the body first, the kind byte last
    void clear();

private:
    File file_;
};

// Test hook: called at every step of a change with the step's name ("intent", "record",
// "count", "key", "done"); a test kills its writer there.
namespace testhook {
using KillPoint = void (*)(const char* step);
extern KillPoint killPoint;
inline void at(const char* step) {
    if (killPoint) killPoint(step);
}
}  // namespace testhook

}  // namespace vd::db
