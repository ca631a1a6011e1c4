#pragma once
// Window services every dialog of the program uses: building and listing dialogs, the time-out
// list, window positions, the note-window table, help and the status line. They live in the
// toolkit so that subsystem windows never need the main window; the main window installs the
// little it owns (status line, client area) at start.
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace vd::ui {

class Dialog;

// What the main window lends the services. Empty members: the service does nothing (tests,
// tools without a frame).
struct WindowServices {
    // STATUS_ZEILE: text in the status line, cleared after `seconds` (0 = stays).
    std::function<void(const QString& text, int seconds)> statusLine;
    // The area dialogs are arranged in (the main window's client).
    std::function<QWidget*()> clientArea;
};

void installWindowServices(WindowServices services);
WindowServices& windowServices();

// The main window (HMAINWND) as a plain widget; null before it exists.
QWidget* mainWindowWidget();

// The status line of the main window.
void STATUS_ZEILE(const QString& text, int seconds = 0);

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
// Opens the note of an address record (DOADRESSNOTIZ). The note window fills it in when its
// commands are registered; empty = nothing happens.
std::function<void(unsigned record)>& addressNoteOpener();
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
// The window open under the handle, brought back (GETITBACK); null when there is none.
QWidget* raiseListed(const std::string& handle);
// A modeless dialog from its template: its position stored under `iniEntry`, built, listed under
// the handle with its time-out and shown. False (the dialog deleted) when it could not be built.
bool openListed(Dialog* d, const std::string& templateName, const std::string& iniEntry, const std::string& handle,
                int ticks, QWidget* owner = nullptr);
// The time-out never drops typed input: a window that holds some waits another period, unless
// all dialogs are being closed (which asks about the input). True when the window waits.
bool timeoutWaitsForInput(QWidget* window, bool holdsInput, const std::string& handle, int ticks);

// Where a dialog of that frame size opens when it has no stored position: in the main window
// below its menu bar and toolbar, or beside the main window when it does not fit below. Nullopt
// without a main window.
std::optional<QPoint> firstPlacement(const QSize& frameSize);

// SETFENSTER / GETFENSTER: positions in vd.ini, section Fenster (entry, entry + "_SIZE").
// screen: the area to place on (default the primary screen's geometry).
void SETFENSTER(QWidget* w, const std::string& entry, std::optional<QRect> screen = std::nullopt);
void GETFENSTER(QWidget* w, const std::string& entry);

// Help: contextId > 0 opens the page of that help context id (F1 in a dialog), else the contents.
void HILFE(int contextId = 0);
// The help context id of the active dialog (0 = none).
int currentHelpId();
// The help context F1 asks for: that of the window with the keyboard focus (a message box or
// pop-up speaks for the window it belongs to); windows whose own id is 0 have a page all the
// same. 0 for the main window and windows without a page: the contents.
int helpContextOfFocus();

// WAITMODELESS: waits the given seconds with the event pump running.
void WAITMODELESS(double seconds);

}  // namespace vd::ui
