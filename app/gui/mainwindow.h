#pragma once
// The main window: menu "menu_1", the toolbar, a client area with the centred background
// picture and the status line, the heartbeat, the close sequence, and the frame's window
// functions (positions, time-outs, arranging the open dialogs, the info dialog).
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "ui/gui/hotkeys.h"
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

    // MAIN step 14 / 27: the toolbar and the hotkey table.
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

    CommandTable commands_;
    QWidget* client_ = nullptr;
    QLabel* status_ = nullptr;
    QMenu* adrMenu_ = nullptr;
    Toolbar* toolbar_ = nullptr;
    Hotkeys* hotkeys_ = nullptr;
    QTimer* heartbeat_ = nullptr;
    bool destroyed_ = false;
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
// HANDLETIMEOUT with the program's windows (names resolved through the window registry and
// the note-window table).
bool HANDLETIMEOUT();
// ADDTIMEOUT / RESETTIMEOUT for window code.
int ADDTIMEOUT(const std::string& name, int ticks, std::function<void()> action);
void RESETTIMEOUT(const std::string& name, int ticks);
// The window behind a time-out name.
QWidget* timeoutWindow(const std::string& name);

// ALLEZUMACHEN: every listed dialog gets WM_COMMAND 1084.
void ALLEZUMACHEN();
// FENSTERANORDNEN: cascade the listed dialogs from client point (0, 33).
void FENSTERANORDNEN();
// NEXTICONICWIN: restore the first minimised listed dialog.
void NEXTICONICWIN();
// NEXTWIN: focus to the next listed dialog after the active one; after the last, the main window.
void NEXTWIN();
// HANDLENOTIZ: registers a note window (its row number goes into control 150); "" when all 20
// rows are taken (a message was shown and the caller refuses the window).
std::string HANDLENOTIZ(QWidget* window, long long number, const QString& title);
// EINFUEGEN: today's date into the active note window's edit control 102.
bool EINFUEGEN();
// NORESSOURCES: the "no resources" message.
void NORESSOURCES();
// Builds a dialog from its template (owner null = the main window). When the template cannot be
// built the dialog is deleted, the missing-resources message shown, and the result is false.
bool BUILDDIALOG(Dialog* d, const std::string& templateName, QWidget* owner = nullptr);
// A built modeless dialog becomes the one window under its handle name, closed (WM_COMMAND 1084)
// after `ticks` time-out ticks without use; the name keeps a single time-out entry.
void LISTDIALOG(QWidget* d, const std::string& handle, int ticks);

// SETFENSTER / GETFENSTER: positions in vd.ini, section Fenster (entry, entry + "_SIZE").
// screen: the area to place on (default the primary screen's geometry).
void SETFENSTER(QWidget* w, const std::string& entry, std::optional<QRect> screen = std::nullopt);
void GETFENSTER(QWidget* w, const std::string& entry);

// VDINFO: the info dialog (template "vd_info", "hvdinfo", 900 ticks).
QWidget* VDINFO();
void registerInfoTemplate();

// Menu 901.
// contextId > 0: the page of that help context id (F1 in a dialog).
void HILFE(int contextId = 0);
// The help context id of the active dialog (0 = none).
int currentHelpId();

// WAITMODELESS: waits the given seconds with the event pump running.
void WAITMODELESS(double seconds);

// The maker's lines of the info dialog.
const std::vector<QString>& makerLines();

}  // namespace vd::ui
