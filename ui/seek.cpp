#include "ui/seek.h"

#include <algorithm>

namespace vd::ui {

namespace {
double g_waitTime = 0.3;
}

double SETSEEKWAITTIME(double seconds) {
    g_waitTime = std::clamp(seconds, 0.1, 2.0);
    return g_waitTime;
}

double seekWaitTime() { return g_waitTime; }

int listSeekChar(ListSeekState& s, const std::string& ch, double now, int count, int current,
                 const std::function<bool(int, const std::string&)>& startsWith) {
    const bool first = s.typed.empty();
    const double gap = now - s.lastChar;
    s.lastChar = now;
    s.elapsed = 0;
    s.timerRunning = true;
    s.typed += ch;
    if (count <= 0) return -1;
    if (first) {
        // A first key after a long pause (more than 3 s) continues after the current entry, so
        // that pressing the same letter again walks on through the entries starting with it;
        // a quick new start searches from the top. The search wraps like the list's own.
        int start = 0;
        if (gap > 3.0 && current >= 0) start = current + 1;
        for (int k = 0; k < count; ++k) {
            int i = (start + k) % count;
            if (startsWith(i, s.typed)) return i;
        }
        return -1;
    }
    for (int i = 0; i < count; ++i)
        if (startsWith(i, s.typed)) return i;
    return -1;
}

bool listSeekTick(ListSeekState& s, double resetTime) {
    if (!s.timerRunning) return false;
    s.elapsed += kSeekTick;
    if (s.elapsed > resetTime) {
        s.typed.clear();
        s.elapsed = 0;
        s.timerRunning = false;
    }
    return s.timerRunning;
}

bool isFunctionKey(int vk) { return vk >= 112 && vk <= 143; }

bool editSeekKeyCounts(int vk) {
    if (isFunctionKey(vk)) return false;
    return vk == 32 || vk == 0 || vk >= 45 || vk == 8;
}

bool editSeekKey(EditSeekState& s, int vk) {
    if (!editSeekKeyCounts(vk)) return false;
    s.lastKey = vk;
    s.elapsed = 0;
    s.timerRunning = true;
    return true;
}

bool editSeekTick(EditSeekState& s, double waitTime) {
    if (!s.timerRunning) return false;
    s.elapsed += kSeekTick;
    if (s.elapsed > waitTime) {
        s.timerRunning = false;
        s.elapsed = 0;
        return true;
    }
    return false;
}

}  // namespace vd::ui
