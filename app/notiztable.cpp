/*
 * Keeps the program's note windows in a fixed array of rows. A window id of 0 marks a row as free,
 * and registering, searching and counting all rest on that one field. Rows never move, so the name
 * built from a row number fits its window until the row is released.
 */
#include "app/notiztable.h"

#include <cstdio>

namespace vd {

namespace {
std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}
}  // namespace

NotizTable& HNOTIZ() {
    static NotizTable t;
    return t;
}

std::string notizName(int row) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "hnotiz%02d", row);
    return buf;
}

std::optional<std::string> NotizTable::registerWindow(std::uintptr_t window, long long number,
                                                      const std::string& title) {
    for (int i = 0; i < kRows; ++i) {
        NotizRow& r = rows_[size_t(i)];
        if (r.window != 0) continue;
        r = NotizRow{};
        r.window = window;
        r.number = number;
        // Title " Anna " with window id 4711 becomes " Anna <4711>".
        r.title = " " + trimmed(title) + " <" + std::to_string(window) + ">";
        r.n5 = 0;
        return notizName(i + 1);
    }
    return std::nullopt;
}

void NotizTable::release(std::uintptr_t window) {
    for (auto& r : rows_)
        if (r.window == window && window != 0) r = NotizRow{};
}

// The test against 0 keeps a null window from matching the first free row.
int NotizTable::rowOf(std::uintptr_t window) const {
    for (int i = 0; i < kRows; ++i)
        if (window != 0 && rows_[size_t(i)].window == window) return i + 1;
    return 0;
}

void NotizTable::clear() { rows_.fill(NotizRow{}); }

int NotizTable::used() const {
    int n = 0;
    for (const auto& r : rows_) n += r.window != 0;
    return n;
}

}  // namespace vd
