/*
 * Decides whether a key press belongs to a hotkey and runs its action: handle applies the repeat
 * rule in accept first, then looks up the key with exactly matching modifiers in find.
 */
#include "ui/hotkeytable.h"

namespace vd::ui {

int hotkeyModifiers(bool alt, bool ctrl, bool shift) {
    return (alt ? HK_ALT : 0) | (ctrl ? HK_CTRL : 0) | (shift ? HK_SHIFT : 0);
}

std::optional<size_t> HotkeyTable::find(int vk, bool alt, bool ctrl, bool shift) const {
    const int mods = hotkeyModifiers(alt, ctrl, shift);
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].vk == vk && entries[i].mods == mods) return i;
    return std::nullopt;
}

bool HotkeyTable::accept(int vk, double now) {
    if (vk >= 16) {
        if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) return false;
        // A held key repeats faster than this; its action runs once.
        if (now - lastTime < waitTime) return false;
    }
    // Noted before the lookup, so a key without an entry starts the waiting time too.
    lastTime = now;
    return true;
}

bool HotkeyTable::handle(int vk, bool alt, bool ctrl, bool shift, double now) {
    if (!accept(vk, now)) return false;
    auto i = find(vk, alt, ctrl, shift);
    if (!i) return false;
    const auto& e = entries[*i];
    // An entry without an action still swallows its key.
    if (!e.action) return true;
    return e.action() == HotkeyResult::Swallow;
}

}  // namespace vd::ui
