/*
 * Does window placement as plain integer arithmetic and calls no window function; the caller
 * applies the returned values. Positions travel as one packed number, which both acceptance tests
 * reject when it is negative, before unpacking it. No state is kept between calls, so the old
 * client size or the earlier id list must be passed in.
 */
#include "ui/winpos.h"

#include <algorithm>
#include <climits>

namespace vd::ui {

long long packXY(int x, int y) {
    // The masks keep the result between 0 and 0xFFFFFFFF, so a negative number can stand for "not
    // stored". packXY(-5, 10) gives 65531 + 655360 = 720891, which unpacks to -5 and 10 again.
    return (long long)(unsigned(x) & 0xFFFFu) + (long long)(unsigned(y) & 0xFFFFu) * 65536LL;
}

Pt unpackXY(long long v) {
    // Negative coordinates were stored as 16-bit two's complement.
    auto s16 = [](long long u) { return int(short(static_cast<unsigned short>(u & 0xFFFF))); };
    return {s16(v), s16(v >> 16)};
}

bool storedPositionUsable(long long packed) {
    if (packed < 0) return false;
    Pt p = unpackXY(packed);
    return p.x > 0 && p.y > 0;
}

bool positionWithinMargin(long long packed, int screenW, int screenH, int monitors) {
    if (packed < 0) return false;
    Pt p = unpackXY(packed);
    if (p.x <= 0 || p.y <= 0) return false;
    if (monitors < 2 && p.x + 100 >= screenW) return false;
    return p.y + 100 < screenH;
}

Rect clipOrCenter(const Rect& win, const Rect& area, int flags, bool isDialog) {
    Rect r = win;
    if (flags & MONITOR_CENTER) {
        r.x = area.x + (area.w - win.w) / 2;
        r.y = area.y + (area.h - win.h) / 2;
        return r;
    }
    const int in = isDialog ? 1 : 0;
    // max is applied last, so a window wider than the area keeps its left edge inside: area 0 to
    // 800 and width 1000 give at most -200 from min, then 0.
    r.x = std::max(area.x + in, std::min(win.x, area.right() - in - win.w));
    r.y = std::max(area.y + in, std::min(win.y, area.bottom() - in - win.h));
    return r;
}

int nearestMonitor(const Rect& win, const std::vector<Rect>& monitors) {
    int best = -1;
    long long bestArea = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const Rect& m = monitors[i];
        long long w = std::min(win.right(), m.right()) - std::max(win.x, m.x);
        long long h = std::min(win.bottom(), m.bottom()) - std::max(win.y, m.y);
        // Both sides must be tested, as two negative extents would multiply to a positive area.
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = int(i);
        }
    }
    if (best >= 0) return best;
    long long bestDist = LLONG_MAX;
    const long long cx = win.x + win.w / 2, cy = win.y + win.h / 2;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const Rect& m = monitors[i];
        long long dx = cx - (m.x + m.w / 2), dy = cy - (m.y + m.h / 2);
        if (dx * dx + dy * dy < bestDist) {
            bestDist = dx * dx + dy * dy;
            best = int(i);
        }
    }
    // An empty monitor list also gives 0, so check the list before indexing with it.
    return best < 0 ? 0 : best;
}

std::vector<Rect> adjustChildren(const std::vector<ChildGeom>& children, int oldW, int oldH,
                                 int newW, int newH, int scrollW) {
    std::vector<Rect> out;
    out.reserve(children.size());
    const int dw = newW - oldW, dh = newH - oldH;
    for (const auto& c : children) {
        Rect r = c.r;
        if (!c.skip) {
            // A child is either widened or moved down, not both. From width 400 to 500, a child at
            // x 10 with width 375 ends at 385, past 380, and becomes 475 wide; a push button there
            // may move down instead.
            if (r.right() > oldW - 20 && !(c.pushButton && r.x < 20)) {
                r.w += dw;
            } else if (r.y > 50 && r.h < 6 * scrollW && newH > 100) {
                r.y += dh;
            }
        }
        out.push_back(r);
    }
    return out;
}

IdCheck checkControlIds(const std::vector<int>& ids) {
    IdCheck res;
    std::vector<int> seen;
    for (int id : ids) {
        if (id == -1 || id >= 65000) continue;
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
            if (std::find(res.duplicates.begin(), res.duplicates.end(), id) ==
                res.duplicates.end())
                res.duplicates.push_back(id);
        } else {
            seen.push_back(id);
        }
    }
    if (!res.duplicates.empty()) {
        // For ids 5, 6, 5 the search starts at 6, finds it taken and ends at 7.
        int f = res.duplicates.front() + 1;
        while (std::find(seen.begin(), seen.end(), f) != seen.end()) ++f;
        res.firstFree = f;
    }
    return res;
}

Pt waitWindowSize(int textW, int textH) { return {std::max(120, textW + 20), 60 + textH}; }

bool isPageControl(int id, int tabId) {
    // For tab 100 the ids 51 to 149 pass, except 100 itself.
    return id >= tabId - 49 && id <= tabId + 49 && id % 50 != 0;
}

std::vector<int> idsToShowAgain(const std::vector<int>& before, const std::vector<int>& now) {
    std::vector<int> out;
    for (int id : before)
        if (std::find(now.begin(), now.end(), id) == now.end()) out.push_back(id);
    return out;
}

}  // namespace vd::ui
