#pragma once
// app/gui/: the main window, its frame, the first start and the wiring of every command.
// Uses every folder but programs/.
//
// The main window: menu "menu_1", the toolbar, a client area with the centred background
// picture and the status line, the heartbeat, the close sequence, and the frame's window
// functions (positions, time-outs, arranging the open dialogs, the info dialog).
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "platform/singleinstance.h"
#include "ui/gui/hotkeys.h"
#include "ui/gui/services.h"
#include "ui/gui/toolbar.h"
#include "ui/gui/windows.h"

class QMenu;

namespace vd::ui {

class MainWindow : public QMainWindow, public MessageTarget {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    std::optional<qintptr> message(int msg, qintptr wParam, qintptr lParam) override;

    CommandTable& commands() { return commands_; }
    Toolbar* toolbar() const { return toolbar_; }
    QWidget* client() const { return client_; }
    QMenu* exportMenu() const { return adrMenu_; }
    QTimer* heartbeat() const { return heartbeat_; }
    Hotkeys* hotkeys() const { return hotkeys_; }

    // A command asked for from outside (the session bus): accepted only where the menu would
    // be usable, then run like a menu choice. Accepted commands wait in a queue and run one at
    // a time, never inside another one's message pump; a command already waiting is not queued
    // twice. A burst of calls acts like the same choice made again and again from the menu.
    CommandRequest requestCommand(int id);
    // Commands from outside still waiting to run.
    size_t queuedCommands() const { return queued_.size(); }
    // Every command id with the text a user knows it by (menu entry, else toolbar tip).
    QMap<int, QString> commandTexts() const;

    // The toolbar and the hotkey table (made after the tables are open).
    void createToolbar();
    void createHotkeys();
    // WIN_LEBEN: measures the dialog font (NHOEHESCHRIFT) and starts the heartbeat.
    void startHeartbeat();
    // Heartbeat interval: 165 ms active, 990 ms inactive.
    void setApplicationActive(bool active);
    // STATUS_ZEILE: the text in the status panel; cleared after `seconds` (0 = stays).
    void STATUS_ZEILE(const QString& text, int seconds = 0);
    QString statusText() const;
    // Where the status panel sits in client coordinates.
    QRect statusRect() const;
    void RESET_STATUS();

    // How the window leaves the program and closes help (tests replace them).
    std::function<void(int)> quit;
    std::function<void()> helpQuit;

    // True once message 1084 has destroyed the window (the loop is told to end).
    bool isDestroyed() const { return destroyed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildMenu();
    void onClose();
    void destroyMain();
    void updateMenu();
    void placeStatus();
    void scheduleQueued(int delayMs = 0);
    // The command's menu entry is not greyed (as updateMenu leaves it now).
    bool menuAllows(int id);
    void runQueued();

    CommandTable commands_;
    QWidget* client_ = nullptr;
    QLabel* status_ = nullptr;
    QMenu* adrMenu_ = nullptr;
    Toolbar* toolbar_ = nullptr;
    Hotkeys* hotkeys_ = nullptr;
    QTimer* heartbeat_ = nullptr;
    bool destroyed_ = false;
    std::deque<int> queued_;
    bool queuedScheduled_ = false;
    bool queuedRunning_ = false;
};

// The main window of the program (null before it exists).
MainWindow* mainWindow();

// The toolbar and hotkey definitions of the main window.
std::vector<ToolButtonDef> TBBUTTONS();
std::vector<HotkeyEntry> HOTKEYS();

// LOCAL_ACTION: the once-a-second work of the heartbeat. now = seconds since midnight.
bool LOCAL_ACTION(double now);
bool LOCAL_ACTION();
// DDEXCHECK: the live-link server's check of its items, called by LOCAL_ACTION with the key
// (KUN2 + PART2 as 10-wide number) when the current address or contact person changed. Empty
// while no server runs.
std::function<void(const std::string& key)>& ddeCheckHook();
// VDINFO: the info dialog (template "vd_info", "hvdinfo", 900 ticks).
QWidget* VDINFO();
void registerInfoTemplate();

// The maker's lines of the info dialog.
const std::vector<QString>& makerLines();

}  // namespace vd::ui
