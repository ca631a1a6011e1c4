#pragma once
// Table slots ("work areas" 1..600): each holds at most one open table under an alias; one slot
// is the current one. Tables opened through a slot are owned by it until the slot is closed.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/errlog.h"
#include "data/table.h"

namespace vd::db {

constexpr int kMaxWorkAreas = 600;

class WorkAreas {
public:
    static WorkAreas& instance();

    int lowestFree() const;  // 0 when every slot is taken
    int current() const { return current_; }
    // Makes the slot current (1..600; another number leaves the current slot); returns the
    // slot that was current before.
    int select(int slot);
    // The slot with that alias (case-insensitive), 0 when none.
    int find(std::string_view alias) const;
    // Selects the slot with that alias; false (current unchanged) when none.
    bool selectAlias(std::string_view alias);

    Table* table(int slot) const;  // nullptr when the slot is empty or out of range
    Table* currentTable() const { return table(current_); }
    std::string alias(int slot) const;
    bool inUse(int slot) const { return table(slot) != nullptr; }

    // Puts an open table into the current slot (closing what it held) and makes it current.
    // A current slot of 0 takes the lowest free slot. Returns the slot (0 when none is free;
    // the table is closed then).
    int use(std::unique_ptr<Table> table, std::string alias);
    // Closes the table of the slot (writing a pending change, releasing its locks).
    void close(int slot);
    void closeAll();

    std::vector<int> openSlots() const;  // ascending
    // Every open slot as the fatal error record lists it.
    std::vector<vd::WorkArea> describe() const;

private:
    struct Slot {
        std::unique_ptr<Table> table;
        std::string alias;
    };
    WorkAreas();
    std::vector<Slot> slots_;  // index = slot number; [0] unused
    int current_ = 1;
};

// True when the slot number is above 0 and a table is open in it.
bool ISDBFINUSE(int slot);

// Keeps the current slot, and that table's record and order, across code that may move them
// (an event pump); restores them on destruction when the table is still open.
class AreaState {
public:
    AreaState();
    ~AreaState();
    AreaState(const AreaState&) = delete;
    AreaState& operator=(const AreaState&) = delete;

private:
    int slot_ = 0;
    Table* table_ = nullptr;
    uint32_t recno_ = 0;
    std::string order_;
    bool eof_ = false;
};

}  // namespace vd::db
