#pragma once
// Bindings the frame and the toolkit need from the desktop: window placement on monitors,
// bringing a window to the front, file dialogs with the old filter rules, the tip font as a
// 14-value font description, the user name and the system version.
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/fonts.h"

namespace vd::ui {

// CENTERWINDOW: centre on the owner window (or the screen), kept on the screen.
void CENTERWINDOW(QWidget* w);
// CLIPORCENTERWINDOWTOMONITOR(window, flags = 3): the monitor nearest to the window; flag 2 its
// work area, else the full area; flag 1 centres, else the window is moved just inside.
void CLIPORCENTERWINDOWTOMONITOR(QWidget* w, int flags = 3);
// SETMULTIWINCLIPPOS: set position and size, then the same rule with clipFlags.
void SETMULTIWINCLIPPOS(QWidget* w, int x, int y, int width, int height, int clipFlags = 2);
// SETFOREGROUNDWINDOWEX: restore when minimised, raise and activate (its active pop-up too).
void SETFOREGROUNDWINDOWEX(QWidget* w);

// The 14-value font description (app/fonts.h).
using vd::FontDesc;
FontDesc fontDescOf(const QFont& f);
QFont fontOf(const FontDesc& d);
// GETTIPFONT: the tooltip / status font of the desktop.
FontDesc GETTIPFONT();
QFont getTipFont();

// File dialogs. filters: {description, pattern}, patterns separated by ';' ("*.txt;*.asc").
// defaultExt: a pattern such as "*.TXT"; its part behind the last point is appended to a name
// chosen without extension. nullopt when cancelled.
struct FileDialogArgs {
    QWidget* owner = nullptr;
    QString initialFile;
    QString title = QStringLiteral("Dateiwahl");
    std::vector<std::pair<QString, QString>> filters;
    QString initialDir;
    QString defaultExt;
};
std::optional<QString> GETOPENFILENAME(const FileDialogArgs& a);
std::optional<QString> GETSAVEFILENAME(const FileDialogArgs& a);
// The rules themselves (testable without a dialog).
QString qtFilterString(const std::vector<std::pair<QString, QString>>& filters);
QString applyDefaultExtension(const QString& chosen, const QString& defaultExtPattern);

// NETGETUSER: the user's login name; false when it cannot be had.
bool NETGETUSER(std::string& name);
// GETVEREX: major, minor, build, platform, service-pack text of the system.
struct SystemVersion {
    int major = 0, minor = 0, build = 0;
    std::string platform;
    std::string servicePack;
};
bool GETVEREX(SystemVersion& v);

}  // namespace vd::ui
