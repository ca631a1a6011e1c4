/*
 * Maps window placement, file dialogs, font descriptions, the user name and the system version
 * onto Qt and POSIX calls. Placement reads the frame geometry, picks the nearest screen, has
 * clipOrCenter work out a rectangle and takes only the position from it. Both file dialogs share
 * one helper, which applies the filter and extension rules that can also be called alone.
 */
#include "platform/winbind.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QOperatingSystemVersion>
#include <QScreen>
#include <QSysInfo>
#include <QRegularExpression>
#include <QWindow>

#include <pwd.h>
#include <unistd.h>

#include "ui/winpos.h"

namespace vd::ui {

namespace {

Rect toRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

QScreen* nearestScreen(const QRect& r) {
    std::vector<Rect> mons;
    const auto screens = QGuiApplication::screens();
    // The rectangles are in the order of the screens, so the index from nearestMonitor selects the
    // matching screen.
    for (QScreen* s : screens) mons.push_back(toRect(s->geometry()));
    if (mons.empty()) return nullptr;
    return screens[nearestMonitor(toRect(r), mons)];
}

}  // namespace

void CENTERWINDOW(QWidget* w) {
    if (!w) return;
    QRect area;
    // The owner is the top-level window around the parent, since the parent itself may be a pane
    // inside it.
    QWidget* owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    QScreen* sc = nearestScreen(w->frameGeometry());
    const QRect screen = sc ? sc->availableGeometry() : QRect(0, 0, 1024, 768);
    area = owner ? owner->frameGeometry() : screen;
    Rect r = clipOrCenter(toRect(w->frameGeometry()), toRect(area), MONITOR_CENTER, false);
    // Second pass without the centre flag: centred on an owner near the edge, the window could
    // hang over the screen border.
    r = clipOrCenter(r, toRect(screen), 0, false);
    w->move(r.x, r.y);
}

void CLIPORCENTERWINDOWTOMONITOR(QWidget* w, int flags) {
    if (!w) return;
    QScreen* sc = nearestScreen(w->frameGeometry());
    if (!sc) return;
    const QRect area = (flags & MONITOR_WORKAREA) ? sc->availableGeometry() : sc->geometry();
    Rect r = clipOrCenter(toRect(w->frameGeometry()), toRect(area), flags,
                          qobject_cast<QDialog*>(w) != nullptr);
    w->move(r.x, r.y);
}

void SETMULTIWINCLIPPOS(QWidget* w, int x, int y, int width, int height, int clipFlags) {
    if (!w) return;
    w->move(x, y);
    // A width or height of 0 or less keeps the present size. Resizing comes before the clipping,
    // which works with the new frame.
    if (width > 0 && height > 0) w->resize(width, height);
    CLIPORCENTERWINDOWTOMONITOR(w, clipFlags);
}

void SETFOREGROUNDWINDOWEX(QWidget* w) {
    if (!w) return;
    if (w->isMinimized()) w->showNormal();
    w->show();
    w->raise();
    w->activateWindow();
    // Its last active pop-up: a visible modal child window goes on top.
    for (QWidget* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (c->isWindow() && c->isVisible() && c->isModal()) {
            c->raise();
            c->activateWindow();
        }
}

FontDesc fontDescOf(const QFont& f) {
    FontDesc d;
    // pixelSize() is -1 for a font set in points, which is then converted at 96 dpi: 9 pt gives 12
    // + 0.5, cut to 12.
    const int px = f.pixelSize() > 0 ? f.pixelSize()
                                     : int(f.pointSizeF() * 96.0 / 72.0 + 0.5);
    d.height = -px;
    // Only three weights survive: a DemiBold font becomes 400 and comes back from fontOf as
    // Normal.
    d.weight = f.weight() >= QFont::Bold ? 700 : (f.weight() <= QFont::Light ? 300 : 400);
    d.italic = f.italic();
    d.underline = f.underline();
    d.strikeOut = f.strikeOut();
    // These four values are constants that do not depend on the font, and fontOf does not read
    // them.
    d.charSet = 0;
    d.outPrecision = 4;
    d.clipPrecision = 2;
    d.quality = 1;
    d.pitchAndFamily = f.fixedPitch() ? 49 : 34;
    d.faceName = f.family().toStdString();
    return d;
}

QFont fontOf(const FontDesc& d) {
    QFont f(QString::fromStdString(d.faceName));
    // Both signs mean the same pixel size here; height 0 keeps the default size of the QFont.
    if (d.height < 0) f.setPixelSize(-d.height);
    else if (d.height > 0) f.setPixelSize(d.height);
    // Weight 0 counts as not given and becomes Normal, not Light.
    f.setWeight(d.weight >= 700 ? QFont::Bold : (d.weight <= 300 && d.weight > 0 ? QFont::Light : QFont::Normal));
    f.setItalic(d.italic);
    f.setUnderline(d.underline);
    f.setStrikeOut(d.strikeOut);
    return f;
}

QFont getTipFont() {
    if (!qApp) return QFont();
    return QApplication::font("QTipLabel");
}

FontDesc GETTIPFONT() {
    if (!qApp) {
        FontDesc d;
        d.faceName = "ERROR";
        return d;
    }
    return fontDescOf(getTipFont());
}

QString qtFilterString(const std::vector<std::pair<QString, QString>>& filters) {
    QStringList parts;
    for (const auto& [desc, pat] : filters) {
        // {"Text", "*.txt;*.asc"} becomes "Text (*.txt *.asc)"; Qt wants blanks between patterns
        // and ";;" between filters.
        QStringList pats = pat.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (auto& p : pats) p = p.trimmed();
        parts << desc + QStringLiteral(" (") + pats.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return parts.join(QStringLiteral(";;"));
}

QString applyDefaultExtension(const QString& chosen, const QString& defaultExtPattern) {
    if (chosen.isEmpty() || defaultExtPattern.isEmpty()) return chosen;
    // With "*.TXT" the name "brief" becomes "brief.TXT". "*.*" leaves the part "*", which is a
    // wildcard and is not appended.
    const int dot = defaultExtPattern.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return chosen;
    const QString ext = defaultExtPattern.mid(dot + 1);
    if (ext.isEmpty() || ext.contains(QLatin1Char('*')) || ext.contains(QLatin1Char('?')))
        return chosen;
    const QFileInfo fi(chosen);
    // Any point in the file name counts as an extension, so "brief.v2" stays as it is; points in
    // folder names do not matter.
    if (fi.fileName().contains(QLatin1Char('.'))) return chosen;
    return chosen + QLatin1Char('.') + ext;
}

namespace {
std::optional<QString> fileDialog(const FileDialogArgs& a, bool save) {
    QFileDialog dlg(a.owner, a.title, a.initialDir);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setOption(QFileDialog::DontUseNativeDialog, false);
    if (!a.filters.empty()) dlg.setNameFilter(qtFilterString(a.filters));
    if (!a.initialFile.isEmpty()) dlg.selectFile(a.initialFile);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return applyDefaultExtension(files.front(), a.defaultExt);
}
}  // namespace

std::optional<QString> GETOPENFILENAME(const FileDialogArgs& a) { return fileDialog(a, false); }
std::optional<QString> GETSAVEFILENAME(const FileDialogArgs& a) { return fileDialog(a, true); }

bool NETGETUSER(std::string& name) {
    // The effective user's account entry comes first, then the USER variable. When both fail,
    // `name` is left unchanged.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name) {
        name = pw->pw_name;
        return true;
    }
    if (const char* u = getenv("USER"); u && *u) {
        name = u;
        return true;
    }
    return false;
}

bool GETVEREX(SystemVersion& v) {
    const QString kv = QSysInfo::kernelVersion();  // e.g. "6.1.0-13-amd64"
    // "6.1.0-13-amd64" splits into 6, 1, 0, 13 and amd64, of which the first three are used. A
    // missing or non-numeric part gives 0.
    const QStringList parts = kv.split(QRegularExpression("[.-]"));
    v.major = parts.value(0).toInt();
    v.minor = parts.value(1).toInt();
    v.build = parts.value(2).toInt();
    v.platform = QSysInfo::kernelType().toStdString();
    v.servicePack = QSysInfo::prettyProductName().toStdString();
    return !kv.isEmpty();
}

}  // namespace vd::ui
