// Pictures of the program, compiled into the window library as PNG files under
// :/pictures/<name>.png (with <name>@2x.png for high-DPI screens).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace vd {

// Registers the picture resources. The window library is static, so a program (or test)
// calls this once before the first picture is taken.
void initPictures();

// Resource path of a picture by its bitmap name ("knadr1", "VD_LITE", "schere1", ...).
QString picturePath(const QString& name);

// The picture, or a null pixmap when there is none of that name (callers then draw nothing).
QPixmap picture(const QString& name);

// The program icon in all its sizes.
QIcon programIcon();

}  // namespace vd
