#pragma once
// What the window toolkit needs from the application around it. The frame fills this in at
// start; the defaults make the toolkit usable on its own (tests, tools).
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "base/settings.h"

namespace vd::ui {

struct AppContext {
    // The active modeless dialog (HGLOBAL) and the current help context id (NHELPID).
    QPointer<QWidget> activeDialog;
    int helpId = 0;

    // Icon of minimised dialogs (HSTDICON).
    QIcon stdIcon;

    // The message pump (LocalExec / LOCAL_FRAGE). The frame's version saves and restores the
    // current table's record and order around processEvents(). Empty = plain processEvents().
    std::function<void()> localExec;

    // aEVars[8]: set while a dialog is being created.
    bool creatingDialog = false;

    // The main window (HMAINWND); null when there is none yet.
    QPointer<QWidget> mainWindow;

    // Time-out list entry point ADDTIMEOUT(name, ticks, action) -> position. Empty = no list.
    std::function<int(const std::string& name, int ticks, std::function<void()> action)>
        addTimeout;

    // The dialog-settings store for positions. Empty store = DLGGETINIFILENAME().
    Store dialogStore;

    // Toolbar help bubbles on (lShowBubbles) and their look (GETBUBBLECODE of ToolbarHelp).
    bool showBubbles = true;
    int bubbleLook = 1;

    // Toolbar tooltip state shared with the main window: aEVars[1] (a pressed button was left),
    // aEVars[2] (a button is pressed), aEVars[4] (toolbar extent), aEVars[14] (separator lines
    // as x, y1, y2), aEVars[12] (toolbar rebuilt).
    bool eVar1 = false;
    bool eVar2 = false;
    QSize toolbarExtent;
    struct SepLine { int x, y1, y2; };
    std::vector<SepLine> separatorLines;
    bool toolbarRebuilt = false;

    // lLockApplication: the application is busy; dialogs show the wait cursor.
    bool lockApplication = false;
};

// The process-wide context.
AppContext& appContext();

// Pumps events through the context's pump (or plain processEvents()).
void localExec();
// The same under the name long loops use.
inline void LOCAL_FRAGE() { localExec(); }

// WAITC / RESUMEC: the wait cursor over the whole program, and back to the arrow. Not counted:
// one RESUMEC ends any number of WAITC.
void WAITC();
void RESUMEC();

// The dialog-settings store to use for window positions.
Store dialogSettingsStore();

}  // namespace vd::ui
