/*
 * Takes pictures from Qt resources linked into the program; a name that has no file gives a null
 * pixmap.
 */
#include "platform/pictures.h"

#include <QFile>

// Q_INIT_RESOURCE declares an external function, so it has to stand outside any namespace to link.
static void vdInitPictureResource() { Q_INIT_RESOURCE(pictures); }

namespace vd {

void initPictures() {
    static const bool done = (vdInitPictureResource(), true);
    (void)done;
}

QString picturePath(const QString& name) {
    return QStringLiteral(":/pictures/%1.png").arg(name);
}

QPixmap picture(const QString& name) {
    initPictures();
    const QString path = picturePath(name);
    if (name.isEmpty() || !QFile::exists(path)) return {};
    return QPixmap(path);
}

QIcon programIcon() {
    initPictures();
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/pictures/Icon_1_%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace vd
