/*
 * Keeps one process-wide set of numbered slots, each owning at most one table with its alias, plus
 * the number of the current slot. Callers reach a table by slot number or by alias, and use()
 * fills a slot only after close() has emptied it. AreaState brackets code that may move things: it
 * notes the current slot, order and record when built and puts them back when destroyed, provided
 * the slot still holds the same table.
 */
#include "data/workarea.h"

#include <algorithm>
#include <cctype>

namespace vd::db {

namespace {
// Folds case for ASCII letters only. Bytes from 0x80 up must match exactly, so two spellings that
// differ in the case of an umlaut are different aliases.
bool sameAlias(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x < 0x80) x = static_cast<unsigned char>(std::toupper(x));
        if (y < 0x80) y = static_cast<unsigned char>(std::toupper(y));
        if (x != y) return false;
    }
    return true;
}
}  // namespace

// One element more than there are slots, so a slot number is its own index: 601 elements for
// 1..600.
WorkAreas::WorkAreas() : slots_(kMaxWorkAreas + 1) {}

WorkAreas& WorkAreas::instance() {
    static WorkAreas w;
    return w;
}

int WorkAreas::lowestFree() const {
    for (int i = 1; i <= kMaxWorkAreas; ++i)
        if (!slots_[static_cast<size_t>(i)].table) return i;
    return 0;
}

int WorkAreas::select(int slot) {
    int prev = current_;
    if (slot >= 1 && slot <= kMaxWorkAreas) current_ = slot;
    return prev;
}

int WorkAreas::find(std::string_view alias) const {
    if (alias.empty()) return 0;
    for (int i = 1; i <= kMaxWorkAreas; ++i) {
        const Slot& s = slots_[static_cast<size_t>(i)];
        // When two open tables share an alias, the lower slot wins.
        if (s.table && sameAlias(s.alias, alias)) return i;
    }
    return 0;
}

bool WorkAreas::selectAlias(std::string_view alias) {
    int n = find(alias);
    if (n == 0) return false;
    current_ = n;
    return true;
}

Table* WorkAreas::table(int slot) const {
    if (slot < 1 || slot > kMaxWorkAreas) return nullptr;
    return slots_[static_cast<size_t>(slot)].table.get();
}

std::string WorkAreas::alias(int slot) const {
    if (!table(slot)) return {};
    return slots_[static_cast<size_t>(slot)].alias;
}

int WorkAreas::use(std::unique_ptr<Table> t, std::string alias) {
    int slot = current_;
    if (slot < 1 || slot > kMaxWorkAreas) slot = lowestFree();
    if (slot == 0) {
        // The caller has already given up ownership, so the table is closed here before t destroys
        // it.
        if (t) t->close();
        return 0;
    }
    // If closing the old table throws, the slot is already empty, current_ is unchanged and t
    // destroys the new table.
    close(slot);
    Slot& s = slots_[static_cast<size_t>(slot)];
    s.table = std::move(t);
    s.alias = std::move(alias);
    current_ = slot;
    return slot;
}

void WorkAreas::close(int slot) {
    if (slot < 1 || slot > kMaxWorkAreas) return;
    Slot& s = slots_[static_cast<size_t>(slot)];
    if (!s.table) return;
    // Taken out of the slot before closing, so the slot reads as empty even if close() throws, and
    // the local pointer still destroys the table.
    std::unique_ptr<Table> t = std::move(s.table);
    s.alias.clear();
    t->close();  // may throw (a pending change that cannot be written); the slot is free anyway
}

void WorkAreas::closeAll() {
    for (int i = 1; i <= kMaxWorkAreas; ++i) {
        // Caught slot by slot, so one table that fails to close does not keep the later ones open.
        try {
            close(i);
        } catch (...) {
        }
    }
}

std::vector<int> WorkAreas::openSlots() const {
    std::vector<int> r;
    for (int i = 1; i <= kMaxWorkAreas; ++i)
        if (slots_[static_cast<size_t>(i)].table) r.push_back(i);
    return r;
}

std::vector<vd::WorkArea> WorkAreas::describe() const {
    std::vector<vd::WorkArea> r;
    for (int i : openSlots()) {
        const Slot& s = slots_[static_cast<size_t>(i)];
        vd::WorkArea w;
        w.slot = i;
        w.alias = s.alias;
        w.recno = s.table->recno();
        w.orderName = s.table->orderName();
        if (!w.orderName.empty()) {
            auto names = s.table->orders();
            auto it = std::find(names.begin(), names.end(), w.orderName);
            // Counted from 1: a name at index 2 gives 3, and 0 means the order is not in the list.
            w.orderNo = it == names.end() ? 0 : static_cast<int>(it - names.begin()) + 1;
            if (Tag* t = s.table->currentTag()) w.key = t->info().keyExpr;
        }
        r.push_back(std::move(w));
    }
    return r;
}

bool ISDBFINUSE(int slot) { return slot > 0 && WorkAreas::instance().inUse(slot); }

AreaState::AreaState() {
    WorkAreas& w = WorkAreas::instance();
    slot_ = w.current();
    table_ = w.table(slot_);
    if (table_) {
        recno_ = table_->recno();
        eof_ = table_->eof();
        order_ = table_->orderName();
    }
}

AreaState::~AreaState() {
    WorkAreas& w = WorkAreas::instance();
    // Runs even when the slot held no table, so the current slot comes back in any case.
    w.select(slot_);
    // Only when the same table is still in the slot: it may have been closed meanwhile.
    if (!table_ || w.table(slot_) != table_) return;
    // An exception leaving a destructor would end the program, so a failed restore is dropped.
    try {
        if (order_.empty())
            table_->setOrder(0);
        else
            table_->setOrder(order_);
        // Past the end is restored as the record after the last: with 120 records, goTo(121).
        if (eof_)
            table_->goTo(table_->recCount() + 1);
        else
            table_->goTo(recno_);
    } catch (...) {
    }
}

}  // namespace vd::db
