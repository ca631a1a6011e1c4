#pragma once
// Application-wide hotkeys: an application event filter that runs the action of the first entry
// matching the key and modifiers, whichever window has the focus, but only while the main window
// is enabled. The built-in keys (F1, Ctrl+F6, Ctrl+F4, Ctrl+Tab) follow the given entries.
#include <QObject>

#include <functional>
#include <vector>

#include "ui/hotkeytable.h"

namespace vd::ui {

class Hotkeys : public QObject {
    Q_OBJECT
public:
    // Installs itself on the application.
    explicit Hotkeys(std::vector<HotkeyEntry> entries, QObject* parent = nullptr);
    ~Hotkeys() override;

    void SetHotKeys(std::vector<HotkeyEntry> entries);
    // The entries without the built-in ones.
    std::vector<HotkeyEntry> GetHotKeys() const;
    void _Set_nWaitTime(double seconds) { table_.waitTime = seconds; }

    // A key-down of virtual key vk with the modifiers at time now (seconds): true when
    // swallowed. The event filter calls this; tests may too.
    bool keyDown(int vk, bool alt, bool ctrl, bool shift, double now);

    // The clock of the repeat rule (seconds). Tests replace it.
    static void setClock(std::function<double()> clock);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    HotkeyTable table_;
};

// Windows virtual-key code of a Qt key (0 when it has none).
int virtualKey(int qtKey);

}  // namespace vd::ui
