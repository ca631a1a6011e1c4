#pragma once
// Help bubble rules without windows: the look code of the ToolbarHelp setting, the bubble's
// size and position, and its tick state machine (one tick = 100 ms).
namespace vd::ui {

// Look bits.
enum BubbleLook : int {
    LOOK_RECT = 1,
    LOOK_ROUND = 2,
    LOOK_POINTER = 4,
    LOOK_TEXTONLY = 8,
    LOOK_ANIMATED = 16,
    LOOK_ABOVE = 32,
    LOOK_STAYS = 64,
    LOOK_FIXED = 128,
};

// Settings/ToolbarHelp (0-5) -> look 0, 1, 5, 2, 6, 16; anything else gives 1.
int GETBUBBLECODE(int toolbarHelp);

struct BubbleRect {
    int x, y, w, h;
    int tipX;  // x of the pointer tip inside the bubble (look 4)
};
// Size and position of the bubble for a text extent (tw x th) at the mouse position (mx, my).
BubbleRect bubbleGeometry(int look, int tw, int th, int mx, int my);

// The bubble's timer states.
enum class BubbleStatus { Waiting = 0, Shown = 1, Hidden = 2, Animating = 3 };

struct BubbleState {
    int look = 1;
    int waitTicks = 10;
    int switchTicks = 0;
    int showTicks = 40;
    BubbleStatus status = BubbleStatus::Hidden;
    int count = 0;
    int animation = 0;  // 0, 1, 2 while animating
    bool visible = false;
    double closedAt = -1e9;  // time of the last Hide/close (seconds)
};

// A new text is to be shown at time `now`: waiting starts at waitTicks - switchTicks when the
// last bubble closed less than 0.5 s ago, else at 0.
void bubbleStart(BubbleState& s, double now);
// One tick. `mouseInside` = the mouse is still over the referenced window. Returns true when
// the visible state changed.
bool bubbleTick(BubbleState& s, bool mouseInside, double now);
// Hide: status Hidden, closing time noted.
void bubbleHide(BubbleState& s, double now);

}  // namespace vd::ui
