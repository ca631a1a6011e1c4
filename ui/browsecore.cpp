/*
 * Holds the calculations behind a browse list. The layout functions turn stored numbers into
 * columns and back through the callbacks of a LayoutStore, and a layout that does not fit the
 * defined columns falls back to the default. ThumbScale keeps one step size with which it converts
 * positions to thumb values and back. The remaining functions keep no state: they check or convert
 * typed characters, search texts, cells and index keys.
 */
#include "ui/browsecore.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "util/codepage.h"

namespace vd::ui {

std::string layoutKey(int position) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "SpalteX%02d", position);
    return buf;
}

namespace {

// Unreadable or overflowing text gives 0, which readLayout rejects as a position. Digits followed
// by other characters still count.
long long toNumber(const std::string& s) {
    try {
        size_t used = 0;
        long long v = std::stoll(s, &used);
        return v;
    } catch (...) {
        return 0;
    }
}

}  // namespace

std::vector<LayoutColumn> readLayout(const std::vector<int>& widths, const LayoutStore& store, int fixed) {
    const int defined = static_cast<int>(widths.size());
    std::string flags = store.get ? store.get("Spalten").value_or("") : "";
    std::vector<LayoutColumn> shown;
    std::vector<bool> visible(size_t(defined) + 1, false);
    for (int i = 1; i <= defined; ++i) {
        bool on = size_t(i - 1) >= flags.size() || flags[size_t(i - 1)] != '0';
        if (widths[size_t(i - 1)] == 0) on = true;  // stays in the list with width 0
        if (on) {
            shown.push_back({i, widths[size_t(i - 1)]});
            visible[size_t(i)] = true;
        }
    }
    if (!store.get) return shown;
    std::vector<LayoutColumn> stored;
    std::set<int> seen;
    long long total = 0;
    bool any = false, bad = false;
    for (size_t k = 1; k <= shown.size(); ++k) {
        auto v = store.get(layoutKey(int(k)));
        if (!v) {
            // A gap before the first stored key is caught later, by the comparison of the two
            // sizes.
            bad = bad || any;  // a gap after stored keys
            continue;
        }
        any = true;
        long long n = toNumber(*v);
        // Column 3 with width 20 is stored as 1310723: the remainder by 65536 is 3, the quotient
        // 20.
        int pos = int(n % 65536);
        int width = int(n / 65536);
        // A negative number never gives a positive remainder, so it fails here too. The insert
        // stands last so that only valid positions enter the set.
        if (pos <= 0 || pos > defined || !visible[size_t(pos)] || !seen.insert(pos).second) {
            bad = true;
            break;
        }
        // A visible column gets at least width 3, so it cannot shrink out of sight.
        if (widths[size_t(pos - 1)] == 0) width = 0;
        else width = std::max(width, 3);
        stored.push_back({pos, width});
        total += width;
    }
    if (!any) return shown;
    // A stored layout counts only as a whole: one with fewer columns than are shown now is
    // dropped, and its keys are deleted so that the next read starts from the defaults.
    if (bad || stored.size() != shown.size() || total <= 0) {
        if (store.set)
            for (int k = 1; k <= defined; ++k) store.set(layoutKey(k), std::nullopt);
        return shown;
    }
    // With one fixed column, a stored order 3, 1, 2 comes back as 1, 3, 2; the stored widths are
    // kept.
    if (fixed > 0) {
        std::vector<LayoutColumn> r;
        for (int i = 0; i < fixed && size_t(i) < shown.size(); ++i) {
            auto it = std::find_if(stored.begin(), stored.end(), [&](const LayoutColumn& c) { return c.defined == shown[size_t(i)].defined; });
            r.push_back(it != stored.end() ? *it : shown[size_t(i)]);
        }
        for (const auto& c : stored)
            if (std::none_of(r.begin(), r.end(), [&](const LayoutColumn& x) { return x.defined == c.defined; }))
                r.push_back(c);
        return r;
    }
    return stored;
}

void writeLayout(const std::vector<LayoutColumn>& shown, int definedCount, const LayoutStore& store, bool withShown) {
    if (!store.set) return;
    for (size_t k = 0; k < shown.size(); ++k)
        store.set(layoutKey(int(k + 1)), std::to_string((long long)shown[k].defined + 65536LL * shown[k].width));
    // Deletes the keys left over from a layout with more columns, which could otherwise be read
    // once more columns are shown.
    for (int k = int(shown.size()) + 1; k <= definedCount; ++k) store.set(layoutKey(k), std::nullopt);
    if (withShown) {
        std::string flags(size_t(definedCount), '0');
        for (const auto& c : shown)
            if (c.defined >= 1 && c.defined <= definedCount) flags[size_t(c.defined - 1)] = '1';
        store.set("Spalten", flags);
    }
}

std::string typeAheadBytes(char32_t ch) {
    if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) return {};
    std::string utf8;
    if (ch < 0x80) {
        utf8.push_back(char(ch));
    } else if (ch < 0x800) {
        utf8.push_back(char(0xC0 | (ch >> 6)));
        utf8.push_back(char(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        utf8.push_back(char(0xE0 | (ch >> 12)));
        utf8.push_back(char(0x80 | ((ch >> 6) & 0x3F)));
        utf8.push_back(char(0x80 | (ch & 0x3F)));
    } else {
        return {};
    }
    std::string oem = utf8ToOem(utf8);
    // A question mark is taken as the substitute for a character the code page lacks, unless it
    // was the one typed.
    if (oem.size() != 1 || (oem[0] == '?' && ch != U'?')) return {};
    return UPPER850(oem);
}

bool refusedSearchText(std::string_view oem) {
    // 0xEF is the acute accent in code page 850.
    return oem.find_first_of("\"`\xEF") != std::string_view::npos;
}

std::string refusedSearchMessage(bool locate, std::string_view text) {
    return std::string("Unzulässiges Zeichen im Suchfeld für ") + (locate ? "VLLocate()" : "VLSEEK()") + "\r" +
           std::string(text);
}

CellRepair repairCell(std::string& s) {
    // Tested before the tab, so a cell with both is emptied and reported as Nul.
    if (s.find('\0') != std::string::npos) {
        s.clear();
        return CellRepair::Nul;
    }
    if (s.find('\t') == std::string::npos) return CellRepair::None;
    for (char& c : s)
        if (c == '\t') c = ' ';
    return CellRepair::Tab;
}

std::pair<std::string, std::string> cellLogEntry(CellRepair what, const std::string& name, char kind, bool computed,
                                                 int column, const std::string& cell, const std::string& alias,
                                                 uint32_t recno) {
    std::string title = computed ? "Datenfehler in der Method ELEMENT() in QW_BROWSE:(" + name + ") " + cell
                                 : "Datenfehler(" + std::string(1, kind) + ") in der Method ELEMENT() in QW_BROWSE:(" +
                                       name + ") ";
    std::string text = "Laufindex: " + std::to_string(column);
    text += what == CellRepair::Nul
                ? " CHR(0) im Datenfeld! CHR(0) wurde für die Anzeige herausgenommen."
                : " CHR(9)=(Tab) im Datenfeld! CHR(9) wurde für die Anzeige mit CHR(32)=Space(1) ersetzt.";
    text += " ALIAS: " + alias + " Record: " + std::to_string(recno);
    return {title, text};
}

// The step size is rounded up so that the bar stays within its limit: a range of 100000 gives
// scale 4 and a maximum of 25000. Up to 32767 the scale is 1.
ThumbScale::ThumbScale(uint64_t range) : range_(range) {
    if (range == 0) {
        scale_ = 1;
        barMax_ = 0;
        return;
    }
    scale_ = (range + kBarMax - 1) / kBarMax;
    if (scale_ < 1) scale_ = 1;
    barMax_ = int((range + scale_ - 1) / scale_);
}

// At scale 4, position 5 gives thumb 2. Position 99999 of 100000 would round up to the maximum
// 25000 and is pulled back to 24999.
int ThumbScale::thumbOf(uint64_t position) const {
    if (range_ == 0) return 0;
    if (position >= range_) return barMax_;
    if (position < 1) position = 1;
    int t = int((position + scale_ - 1) / scale_);
    if (t >= barMax_) t = barMax_ > 1 ? barMax_ - 1 : barMax_;
    return std::max(t, 1);
}

// Gives the first position of a step: at scale 4, thumb 2 leads to 5, which thumbOf turns back
// into 2.
uint64_t ThumbScale::targetOf(int thumb) const {
    if (range_ == 0) return 0;
    if (thumb >= barMax_) return range_;
    if (thumb <= 1) return 1;
    uint64_t t = uint64_t(thumb - 1) * scale_ + 1;
    return std::min(t, range_ > 1 ? range_ - 1 : range_);
}

// Bytes compare as unsigned values. A key shorter than firstKey but equal so far counts as before
// it.
bool beforeFirstKey(std::string_view key, std::string_view firstKey) {
    return key.substr(0, firstKey.size()) < firstKey;
}

// With the last key "ME", "MEYER" is still inside, because only its first two bytes are compared.
bool afterLastKey(std::string_view key, std::string_view lastKey) {
    return key.substr(0, lastKey.size()) > lastKey;
}

// "AB" gives "AC". A trailing 0xFF cannot be raised, so it is cut and the byte before it is raised
// instead.
std::string prefixSuccessor(std::string_view prefix) {
    std::string s(prefix);
    while (!s.empty()) {
        unsigned char c = static_cast<unsigned char>(s.back());
        if (c < 0xFF) {
            s.back() = char(c + 1);
            return s;
        }
        s.pop_back();
    }
    return s;
}

}  // namespace vd::ui
