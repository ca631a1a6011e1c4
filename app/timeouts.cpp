/*
 * Counts down the idle time of open dialogs and runs the closing action of those whose time is up.
 * Callers add, restart and remove entries by name or position, while handle does the work of one
 * tick. DIALOGEOFFEN is set at once by add but recomputed only in handle, so after a removal it
 * can stay set until the next tick.
 */
#include "app/timeouts.h"

#include <algorithm>
#include <cctype>

#include "app/globals.h"

namespace vd {

namespace {
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}
}  // namespace

TimeoutList& timeouts() {
    static TimeoutList list;
    return list;
}

int TimeoutList::add(const std::string& name, int ticks, std::function<void()> action) {
    G().DIALOGEOFFEN = true;
    entries_.push_back({name, ticks, std::move(action), nextSerial_++});
    // The position holds only until an earlier entry is removed: once entry 1 goes, entry 2
    // becomes entry 1.
    return int(entries_.size());
}

void TimeoutList::del(int position) {
    if (position < 1 || position > int(entries_.size())) return;
    entries_.erase(entries_.begin() + (position - 1));
}

void TimeoutList::reset(const std::string& name, int ticks) {
    for (auto& e : entries_)
        if (sameName(e.name, name)) e.ticks = ticks;
}

void TimeoutList::setAll(int ticks) {
    for (auto& e : entries_) e.ticks = ticks;
}

std::optional<int> TimeoutList::ticksOf(const std::string& name) const {
    for (const auto& e : entries_)
        if (sameName(e.name, name)) return e.ticks;
    return std::nullopt;
}

bool TimeoutList::handle(const TimeoutResolver& resolve, bool calculatorRunning) {
    // Actions close windows, and a closing window may take its own entry out of the list, so
    // the walk goes by serial numbers rather than positions.
    std::vector<unsigned> serials;
    serials.reserve(entries_.size());
    for (const auto& e : entries_) serials.push_back(e.serial);
    auto find = [this](unsigned s) {
        return std::find_if(entries_.begin(), entries_.end(), [s](const Entry& e) { return e.serial == s; });
    };
    // Entries added by an action during this walk are not among the collected serials, so their
    // countdown starts with the next tick.
    for (unsigned s : serials) {
        auto it = find(s);
        if (it == entries_.end()) continue;
        TimeoutWindow w = resolve ? resolve(it->name) : TimeoutWindow{};
        it = find(s);  // the resolver may not change the list, but be safe
        if (it == entries_.end()) continue;
        if (!w.exists) {
            entries_.erase(it);
            continue;
        }
        it->ticks -= 1;
        if (it->ticks >= 1) continue;
        if (w.minimised) {
            // An entry at 1 drops to 0 and goes on with 120; one set to 0 by setAll drops to -1
            // and goes on with 119.
            it->ticks += kMinimisedExtra;
            continue;
        }
        // The action is copied because erasing destroys the entry, and it runs last because it may
        // change the list and invalidate the iterator.
        auto action = it->action;
        entries_.erase(it);
        if (action) action();
    }
    G().DIALOGEOFFEN = !entries_.empty() || calculatorRunning;
    return G().DIALOGEOFFEN;
}

// "hnotiz07" gives 7, while "hnotiz00", "hnotiz21" and "hnotiz7" give nothing.
std::optional<int> notizRowOfName(const std::string& name) {
    if (name.size() != 8) return std::nullopt;
    if (!sameName(name.substr(0, 6), "hnotiz")) return std::nullopt;
    if (!std::isdigit((unsigned char)name[6]) || !std::isdigit((unsigned char)name[7])) return std::nullopt;
    int row = (name[6] - '0') * 10 + (name[7] - '0');
    if (row < 1 || row > 20) return std::nullopt;
    return row;
}

}  // namespace vd
