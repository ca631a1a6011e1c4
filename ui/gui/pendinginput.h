#pragma once
// Input that a window holds and has not written yet. An edit window takes a snapshot of its
// controls when it has filled them; whatever differs later (typed, chosen, checked, or put in by
// an autofill) is input. The windows register themselves so that the end of the program can ask
// each of them "Änderungen speichern?" before anything is dropped.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <set>

namespace vd::ui {

// What the input controls of a window show: edits (also masked ones and multi-line editors),
// combo boxes, check and radio buttons, found by their id. Read-only controls and the ids in
// `skip` (search fields) are no input.
class InputSnapshot {
public:
    void take(const QWidget* window, const std::set<int>& skip = {});
    // Again, with the ids skipped before.
    void retake(const QWidget* window) { take(window, std::set<int>(skip_)); }
    // True when a control shows something else than at the snapshot (false before any).
    bool differs(const QWidget* window) const;
    bool taken() const { return taken_; }

private:
    static std::map<int, QString> read(const QWidget* window, const std::set<int>& skip);
    std::map<int, QString> values_;
    std::set<int> skip_;
    bool taken_ = false;
};

// A window that may hold input: `holds` tells whether it does, `settle` asks the user about it
// (true: saved or dropped, the window may go; false: the user keeps it, "Abbrechen").
struct InputHolder {
    std::function<bool()> holds;
    std::function<bool()> settle;
};
void registerInputHolder(QWidget* window, InputHolder holder);

// Asks every open window that holds input, one after the other, brought to the front first.
// False as soon as one answer keeps the input (or it could not be saved): the caller goes on
// with nothing. True when no window holds input any more.
bool settleAllInput();
// The windows that hold input now (tests, the session end).
int windowsHoldingInput();

}  // namespace vd::ui
