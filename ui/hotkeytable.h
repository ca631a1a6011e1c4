#pragma once
// The hotkey table without windows: entries (modifier bits, virtual key, action), the modifier
// match, the 0.3-second repeat rule and the built-in keys.
#include <functional>
#include <optional>
#include <vector>

namespace vd::ui {

enum HotkeyMod : int { HK_ALT = 1, HK_CTRL = 2, HK_SHIFT = 4 };

// Windows virtual-key codes used by the program.
enum VirtualKey : int {
    VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18,
    VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36,
    VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_INSERT = 45, VK_DELETE = 46,
    VK_F1 = 112, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12,
    VK_F24 = 135, VK_LSHIFT = 160, VK_RSHIFT = 161, VK_LCONTROL = 162, VK_RCONTROL = 163,
    VK_LMENU = 164, VK_RMENU = 165,
};

// The action's answer: nullopt lets the key through, 1 (or anything but a number) swallows it.
// Here: Swallow or PassOn.
enum class HotkeyResult { Swallow, PassOn };

struct HotkeyEntry {
    int mods = 0;
    int vk = 0;
    std::function<HotkeyResult()> action;
};

// The modifier value of the pressed modifiers (Alt 1, Ctrl 2, Shift 4, combined).
int hotkeyModifiers(bool alt, bool ctrl, bool shift);

struct HotkeyTable {
    std::vector<HotkeyEntry> entries;  // the user's entries followed by the built-in ones
    int builtIns = 0;                  // how many built-in entries are at the end
    double waitTime = 0.3;
    double lastTime = -1e9;

    // Index of the first entry with the key whose modifiers fit; nullopt when none.
    std::optional<size_t> find(int vk, bool alt, bool ctrl, bool shift) const;
    // The repeat rule: keys with code >= 16 are ignored when the last handled key was less than
    // waitTime ago, and Shift/Ctrl/Alt themselves are ignored. Notes the time when accepted.
    bool accept(int vk, double now);
    // accept + find + run: true when the key is swallowed.
    bool handle(int vk, bool alt, bool ctrl, bool shift, double now);
};

}  // namespace vd::ui
