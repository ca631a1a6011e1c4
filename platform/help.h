// Help for the program's windows: the contents of the help set (menu "Hilfe") and the close
// request at the end of the program. The viewer is vdhelp, reached on the session bus.
#pragma once

#include <QString>
#include <QtGlobal>

namespace vd {

// The help file name the program hands to the viewer.
inline constexpr const char* kHelpFile = "Vdadr32.HLP";

// Opens (or raises) the contents of the help set. False when helpFile is empty, so that the
// caller can show "Hilfedatei Vdadr32.hlp nicht gefunden!" titled "Hinweis"; also false when
// the viewer could neither be reached nor started.
bool openHelpContents(const QString& helpFile, qint64 owner = 0);

// Opens the help page of a window's help context id (the contents when the id has no page).
bool openHelpContext(const QString& helpFile, int contextId, qint64 owner = 0);
// Starts the help launcher zeph32 with "<owner>;<file>;2;0" so that an open help window
// closes; does not wait for it. False when zeph32 could not be started.
bool startHelpQuit(qint64 owner, const QString& helpFile);

}  // namespace vd
