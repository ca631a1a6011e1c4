/*
 * Asks Qt for the folder and creates it with its parents; mkpath also succeeds when it exists.
 */
#include "platform/folders.h"

#include <QDir>
#include <QStandardPaths>

namespace vd {

QString documentsFolder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty() && docs != QDir::homePath() && QDir().mkpath(docs)) return docs;
    return QDir::homePath();
}

}  // namespace vd
