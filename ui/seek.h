#pragma once
// Incremental seek without windows: the module-wide seek wait time, the list seek (typed
// characters select the first entry that starts with them) and the edit seek (the seek block
// runs once typing paused for the wait time). Both run on a 65 ms timer.
#include <functional>
#include <string>

namespace vd::ui {

inline constexpr double kSeekTick = 0.065;
inline constexpr int kSeekTimerId = 4777;

// SETSEEKWAITTIME(seconds): clamped to 0.1-2.0; the value set is returned.
double SETSEEKWAITTIME(double seconds);
double seekWaitTime();  // default 0.3

// List seek state of one list or combo box.
struct ListSeekState {
    std::string typed;       // collected characters (UTF-8)
    double elapsed = 0;      // seconds counted by the timer since the last character
    double lastChar = -1e9;  // clock time of the last character
    bool timerRunning = false;
};

// A typed character at clock time `now`. count = number of entries, current = selected index
// (-1 none), startsWith(i, prefix) = entry i starts with the prefix (case-insensitive).
// Returns the index to select, -1 when no entry matches.
int listSeekChar(ListSeekState& s, const std::string& ch, double now, int count, int current,
                 const std::function<bool(int, const std::string&)>& startsWith);
// One timer tick: adds 65 ms; when the collected time exceeds resetTime the text is cleared and
// the timer stops. Returns whether the timer keeps running.
bool listSeekTick(ListSeekState& s, double resetTime);

// Edit seek state of one edit control.
struct EditSeekState {
    int lastKey = 0;
    double elapsed = 0;
    bool timerRunning = false;
};

// Whether a key code can change the text: space, 0, codes >= 45 but not function keys, Backspace.
bool editSeekKeyCounts(int vk);
// Function keys 112-143 are swallowed by the seek controls.
bool isFunctionKey(int vk);
// A key down: remembers the key and starts the timer when it counts. Returns true when it does.
bool editSeekKey(EditSeekState& s, int vk);
// One tick: true when the seek block is due now (the timer then stops).
bool editSeekTick(EditSeekState& s, double waitTime);

}  // namespace vd::ui
