#pragma once
// The time-out list: open dialogs close themselves after a number of idle ticks (one tick a
// second). Entries refer to a dialog only by the name of its handle global ("hvdinfo",
// "trivwnd", "hnotiz07"); the window layer resolves a name to its window.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vd {

// What the window layer knows about the window behind a name.
struct TimeoutWindow {
    bool exists = false;
    bool minimised = false;
};
using TimeoutResolver = std::function<TimeoutWindow(const std::string& name)>;

class TimeoutList {
public:
    struct Entry {
        std::string name;   // OUT_WND
        int ticks = 0;      // OUT_TIME
        std::function<void()> action;  // OUT_ACTION (closes the dialog)
        unsigned serial = 0;
    };

    // ADDTIMEOUT: appends and returns the new count (1-based position of the entry).
    int add(const std::string& name, int ticks, std::function<void()> action);
    // DELTIMEOUT: removes the entry at the 1-based position (out of range: nothing).
    void del(int position);
    // RESETTIMEOUT: sets the remaining ticks of every entry with that name (case-insensitive).
    void reset(const std::string& name, int ticks);
    // Sets every entry's ticks (the main window's close sets them all to 0).
    void setAll(int ticks);
    // HANDLETIMEOUT: one tick. Entries whose window is gone are dropped; every other entry
    // loses one tick; at less than 1 a minimised window gets 120 more, any other has its action
    // run and is removed. Each entry is counted once per tick, also when an action changes the
    // list. calculatorRunning keeps DIALOGEOFFEN set. Returns DIALOGEOFFEN.
    bool handle(const TimeoutResolver& resolve, bool calculatorRunning = false);

    const std::vector<Entry>& entries() const { return entries_; }
    std::optional<int> ticksOf(const std::string& name) const;
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }

    // Ticks a minimised dialog gets when its time is up.
    static constexpr int kMinimisedExtra = 120;

private:
    std::vector<Entry> entries_;
    unsigned nextSerial_ = 1;
};

// The program's one list.
TimeoutList& timeouts();

// "hnotiz" + two digits: the row (1..20) of the note-window table; nullopt for other names.
std::optional<int> notizRowOfName(const std::string& name);

}  // namespace vd
