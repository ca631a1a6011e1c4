/*
 * Works out the size, place and timing of help bubbles without touching a window. The caller arms
 * a BubbleState with bubbleStart, calls bubbleTick at a steady rate and redraws when that returns
 * true. All state lives in BubbleState and the clock value is passed in, in seconds.
 */
#include "ui/bubble.h"

#include <algorithm>

namespace vd::ui {

int GETBUBBLECODE(int toolbarHelp) {
    static const int looks[] = {0, 1, 5, 2, 6, 16};
    if (toolbarHelp < 0 || toolbarHelp > 5) return 1;
    return looks[toolbarHelp];
}

// With tw 100, th 16 and look 5 the box is 107 by 20, and the pointer adds half the height, giving
// 30.
BubbleRect bubbleGeometry(int look, int tw, int th, int mx, int my) {
    BubbleRect r{};
    if (look & LOOK_ANIMATED) {
        r.w = tw + 2 * th;
        r.h = 3 * th;
    } else {
        r.w = tw + 7;
        r.h = th + 4;
    }
    if (look & LOOK_POINTER) r.h += r.h / 2;
    const int dx = std::min(15, tw);
    r.tipX = dx;
    if (look & LOOK_FIXED) {
        r.x = std::max(mx, 0);
        r.y = (look & LOOK_ABOVE) ? my - r.h : my;
    } else {
        r.x = mx - dx;
        r.y = (look & LOOK_ABOVE) ? my - r.h - 5 : my + 18;
    }
    return r;
}

void bubbleStart(BubbleState& s, double now) {
    s.status = BubbleStatus::Waiting;
    s.visible = false;
    // switchTicks is the wait that remains: with waitTicks 10 and switchTicks 3 the count starts
    // at 7 and the third tick shows the bubble.
    s.animation = 0;
    // Moving straight on to the next button shows its bubble sooner.
    s.count = (now - s.closedAt < 0.5) ? s.waitTicks - s.switchTicks : 0;
}

void bubbleHide(BubbleState& s, double now) {
    s.status = BubbleStatus::Hidden;
    s.visible = false;
    s.closedAt = now;
}

bool bubbleTick(BubbleState& s, bool mouseInside, double now) {
    if (s.status == BubbleStatus::Hidden) return false;
    if (!mouseInside && !(s.look & LOOK_STAYS)) {
        // Leaving while still waiting hides nothing visible, so no redraw is reported.
        const bool was = s.visible;
        bubbleHide(s, now);
        return was;
    }
    switch (s.status) {
    case BubbleStatus::Waiting:
        if (++s.count >= s.waitTicks) {
            // The counter now measures display time; animation ticks do not add to it.
            s.count = 0;
            if (s.look == 0) {  // no bubble: never shown
                s.status = BubbleStatus::Hidden;
                return false;
            }
            s.visible = true;
            s.status = (s.look & LOOK_ANIMATED) ? BubbleStatus::Animating : BubbleStatus::Shown;
            s.animation = 0;
            return true;
        }
        return false;
    case BubbleStatus::Animating:
        if (++s.animation >= 2) s.status = BubbleStatus::Shown;
        return true;
    case BubbleStatus::Shown:
        if (++s.count >= s.showTicks) {
            bubbleHide(s, now);
            return true;
        }
        return false;
    default:
        return false;
    }
}

}  // namespace vd::ui
