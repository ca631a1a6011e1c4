#pragma once
// The note-window table HNOTIZ: 20 rows, row n belongs to the note window whose time-out name
// is "hnotiz" + two-digit n. Windows are kept as opaque ids (the window layer's pointers).
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vd {

struct NotizRow {
    std::uintptr_t window = 0;  // 0 = free
    long long number = 0;
    std::string title;
    long long n4 = 0;
    long long n5 = 0;
    std::string text;
};

class NotizTable {
public:
    static constexpr int kRows = 20;

    // HANDLENOTIZ: takes the first free row; title becomes " " + trimmed title + " <" + id + ">".
    // nullopt when all 20 rows are taken (the caller refuses the window).
    std::optional<std::string> registerWindow(std::uintptr_t window, long long number,
                                              const std::string& title);
    // Frees the row of that window (when it closes).
    void release(std::uintptr_t window);
    // Row 1..20.
    const NotizRow& row(int n) const { return rows_.at(size_t(n - 1)); }
    NotizRow& row(int n) { return rows_.at(size_t(n - 1)); }
    // The row of a window, 0 when none.
    int rowOf(std::uintptr_t window) const;
    void clear();
    int used() const;

private:
    std::array<NotizRow, kRows> rows_{};
};

NotizTable& HNOTIZ();

// "hnotiz" + 2-digit row.
std::string notizName(int row);

// Shown when a 21st note window is opened.
inline constexpr const char* kNotizFullText =
    "Es können höchstens 20 Notizfenster gleichzeitig geöffnet sein.";

}  // namespace vd
