#pragma once
// Window placement rules without windows: packed positions (x + y * 65536), which stored
// position a dialog takes, the 100-pixel margin rule, monitor clipping and centring, the child
// adjustment of resizable dialogs, the control-id check, and the wait window's size.
#include <optional>
#include <string>
#include <vector>

namespace vd::ui {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool operator==(const Rect&) const = default;
};
struct Pt {
    int x = 0, y = 0;
    bool operator==(const Pt&) const = default;
};

// x in the low 16 bits, y in the high 16 bits (both as unsigned 16-bit values).
long long packXY(int x, int y);
Pt unpackXY(long long v);

// Dialogs (SetWnd): a stored position is applied only when it was stored (>= 0) and both x and
// y are positive.
bool storedPositionUsable(long long packed);

// SETFENSTER / progress window: the stored position is used when x > 0, y > 0 and it lies
// more than 100 pixels inside the right and bottom screen edges (the right-edge test is left
// out with two or more monitors); otherwise the window is centred.
bool positionWithinMargin(long long packed, int screenW, int screenH, int monitors = 1);

// CLIPORCENTERWINDOWTOMONITOR: flag 1 centres on the area, else the window is moved just inside
// it (one more pixel in for dialogs).
enum : int { MONITOR_CENTER = 1, MONITOR_WORKAREA = 2 };
Rect clipOrCenter(const Rect& win, const Rect& area, int flags, bool isDialog);
// Index of the monitor nearest to the window (largest overlap, else nearest centre).
int nearestMonitor(const Rect& win, const std::vector<Rect>& monitors);

// OnSIZE child adjustment.
struct ChildGeom {
    Rect r;              // in client coordinates
    bool skip = false;   // list boxes and scroll bars
    bool pushButton = false;
};
// Returns the adjusted rectangles; oldW/oldH the last client size, newW/newH the new one,
// scrollW the scroll-bar width.
std::vector<Rect> adjustChildren(const std::vector<ChildGeom>& children, int oldW, int oldH,
                                 int newW, int newH, int scrollW);

// CheckIDS: ids occurring twice (in order of their second occurrence; -1 and >= 65000 ignored)
// and the first free id above the first duplicate (0 when none).
struct IdCheck {
    std::vector<int> duplicates;
    int firstFree = 0;
};
IdCheck checkControlIds(const std::vector<int>& ids);

// Wait window size for a text extent: width max(120, W + 20), height 60 + H.
Pt waitWindowSize(int textW, int textH);

// Tab pages: the tab of a control id (the multiple of 50 whose page range T-49..T+49 holds
// it) and whether an id belongs to a page (not a multiple of 50).
bool isPageControl(int id, int tabId);

// Hidden controls: which ids to show again (hidden before, no longer listed).
std::vector<int> idsToShowAgain(const std::vector<int>& before, const std::vector<int>& now);

}  // namespace vd::ui
