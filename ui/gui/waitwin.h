#pragma once
// The wait window (a small framed pop-up with a message while a long operation blocks the
// window) and the splash window (the start logo). Each exists at most once per process.
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>

namespace vd::ui {

// Shows the wait window over parent (none = the screen); a shown one is replaced.
void BEGINWAIT(QWidget* parent, const QString& text);
void ENDWAIT();
// The wait window, null while none is shown.
QWidget* waitWindow();

// Shows the splash with the picture at the monitor of the saved position (Fenster/name_X,
// name_Y), centred in its work area. A null picture shows nothing. With a transparent colour
// the pixels of that colour let the background show.
bool SPLASHBMP(const std::string& name, const QPixmap& picture,
               std::optional<QColor> transparent = std::nullopt);
// The start logo by picture name (":/pictures/<picture>.png"); a missing picture gives a
// plain painted panel instead.
bool showStartLogo(const std::string& name, const std::string& picture);
void TOPSPLASH();
void ENDSPLASH();
QWidget* splashWindow();

}  // namespace vd::ui
