/*
 * Puts up two hand-painted pop-ups, a framed message window and a picture splash, and takes them
 * down again. Each is held in a weak file-level pointer, so starting a new one deletes the old one
 * first and the accessors give null after it is gone. Both start functions move the window to a
 * point, have it centred in a work area, then show and repaint it. The start logo loads or paints
 * a picture and then takes the same path as any other splash.
 */
#include "ui/gui/waitwin.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include "base/settings.h"
#include "base/texts.h"
#include "platform/winbind.h"
#include "ui/gui/appcontext.h"
#include "ui/winpos.h"

namespace vd::ui {

namespace {

// Two centred lines in a fixed frame: the caller's text, and below it text 108 of the program's
// table, looked up at each paint.
class WaitWindow : public QWidget {
public:
    WaitWindow(QWidget* parent, const QString& text)
        : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), text_(text) {
        // Closing only hides the window. It is deleted by ENDWAIT, or by Qt together with its
        // parent.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setCursor(Qt::WaitCursor);
        setObjectName(QStringLiteral("WAITFENSTER"));
        QFontMetrics fm(font());
        Pt s = waitWindowSize(fm.horizontalAdvance(text), fm.height());
        resize(s.x, s.y);
    }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette& pal = palette();
        const QColor face = pal.color(QPalette::Button), light = pal.color(QPalette::Light),
                     shadow = pal.color(QPalette::Dark), textCol = pal.color(QPalette::ButtonText);
        p.fillRect(rect(), face);
        // r and b are the last pixels inside the window, since drawLine includes both end points:
        // a width of 200 gives r = 199.
        const int l = 0, t = 0, r = width() - 1, b = height() - 1;
        // Outer edge: face along left and top, black along right and bottom.
        p.setPen(face);
        p.drawLine(l, b, l, t);
        p.drawLine(l, t, r, t);
        p.setPen(Qt::black);
        p.drawLine(r, t, r, b);
        p.drawLine(r, b, l, b);
        // Inner raised edge.
        p.setPen(light);
        p.drawLine(l + 1, b - 1, l + 1, t + 1);
        p.drawLine(l + 1, t + 1, r - 1, t + 1);
        p.setPen(shadow);
        p.drawLine(r - 1, t + 1, r - 1, b - 1);
        p.drawLine(r - 1, b - 1, l, b - 1);
        // Sunken groove 5 pixels in.
        p.setPen(shadow);
        p.drawLine(l + 5, b - 5, l + 5, t + 5);
        p.drawLine(l + 5, t + 5, r - 5, t + 5);
        p.setPen(light);
        p.drawLine(r - 5, t + 5, r - 5, b - 5);
        p.drawLine(r - 5, b - 5, l + 5, b - 5);
        p.setPen(textCol);
        QFontMetrics fm(font());
        const QString second = QString::fromStdString(_T2(108));
        // The lines start 20 pixels apart. With a font height of 16 the first covers rows 20 to
        // 35, which leaves 4 rows free before the second.
        p.drawText(QRect(0, 20, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop, text_);
        p.drawText(QRect(0, 40, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop, second);
    }

private:
    QString text_;
};

// The window takes the picture's size and has no parent, so no other widget's destruction removes
// it; ENDSPLASH does.
class SplashWindow : public QWidget {
public:
    SplashWindow(const QPixmap& pm, std::optional<QColor> transparent)
        : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), pm_(pm) {
        setObjectName(QStringLiteral("WAITFENSTER"));
        setCursor(Qt::WaitCursor);
        if (transparent) {
            // Pixels of the transparent colour show the window's background.
            QImage img = pm_.toImage().convertToFormat(QImage::Format_ARGB32);
            // Alpha is masked off on both sides so that only red, green and blue are compared:
            // magenta, 0xFFFF00FF, gives the key 0xFF00FF. A match is set to 0, which is fully
            // transparent.
            const QRgb key = transparent->rgb() & 0xFFFFFF;
            for (int y = 0; y < img.height(); ++y) {
                // The cast relies on the conversion to ARGB32 above, which makes each pixel one
                // 32-bit QRgb.
                QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < img.width(); ++x)
                    if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
            }
            pm_ = QPixmap::fromImage(img);
        }
        resize(pm_.size());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The fill has to come before the picture: it is what shows through the cleared pixels.
        p.fillRect(rect(), palette().color(QPalette::Button));
        p.drawPixmap(0, 0, pm_);
    }

private:
    QPixmap pm_;
};

// A QPointer because the wait window is a child of the caller's top-level window. If that is
// destroyed first, this becomes null and ENDWAIT does not delete a second time.
QPointer<WaitWindow> g_wait;
QPointer<SplashWindow> g_splash;

}  // namespace

void BEGINWAIT(QWidget* parent, const QString& text) {
    ENDWAIT();
    auto* w = new WaitWindow(parent ? parent->window() : nullptr, text);
    // At the parent's corner first, then centred in the work area of its monitor.
    if (parent) w->move(parent->window()->frameGeometry().topLeft());
    CLIPORCENTERWINDOWTOMONITOR(w, MONITOR_CENTER | MONITOR_WORKAREA);
    w->show();
    // Paints at once instead of queueing a paint event, which would not be delivered while the
    // caller keeps the event loop blocked.
    w->repaint();
    g_wait = w;
}

void ENDWAIT() {
    // Deleted directly, not with deleteLater, so the window disappears without the event loop
    // having to run. With none shown this does nothing.
    if (g_wait) delete g_wait.data();
    g_wait = nullptr;
}

QWidget* waitWindow() { return g_wait; }

bool SPLASHBMP(const std::string& name, const QPixmap& picture,
               std::optional<QColor> transparent) {
    // Checked before ENDSPLASH, so a null picture leaves a splash already on screen untouched.
    if (picture.isNull()) return false;
    ENDSPLASH();
    Store store = appContext().dialogStore;
    // The store set in the application context wins; the lookup by name is only the fallback.
    if (store.isNone()) store = DLGGETINIFILENAME(name);
    const int x = GETPVPROFINTREG("Fenster", name + "_X", 0, store);
    const int y = GETPVPROFINTREG("Fenster", name + "_Y", 0, store);
    auto* w = new SplashWindow(picture, transparent);
    w->move(x, y);
    // The saved position only chooses the monitor.
    CLIPORCENTERWINDOWTOMONITOR(w, MONITOR_CENTER | MONITOR_WORKAREA);
    w->show();
    w->repaint();
    g_splash = w;
    return true;
}

bool showStartLogo(const std::string& name, const std::string& picture) {
    QPixmap pm(QStringLiteral(":/pictures/") + QString::fromStdString(picture) +
               QStringLiteral(".png"));
    if (pm.isNull()) {
        // A plain panel with the program's name when the logo is not there.
        pm = QPixmap(400, 220);
        // The painter lives only inside this block, so painting on pm has ended before pm is
        // handed on.
        QPainter p(&pm);
        const QPalette pal = QApplication::palette();
        p.fillRect(pm.rect(), pal.color(QPalette::Button));
        p.setPen(pal.color(QPalette::Dark));
        p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
        // drawRect puts the right edge at x + width. The outer frame thus ends at column 399 and
        // this one at 6 + 387 = 393, so the gap is 6 pixels on either side.
        p.drawRect(pm.rect().adjusted(6, 6, -7, -7));
        QFont f = p.font();
        f.setPointSize(f.pointSize() * 2);
        f.setBold(true);
        p.setFont(f);
        p.setPen(pal.color(QPalette::ButtonText));
        p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("Vardeno\nAdressverwaltung"));
    }
    return SPLASHBMP(name, pm);
}

void TOPSPLASH() {
    // Only changes the stacking order; a splash that has ended is not brought back.
    if (g_splash) g_splash->raise();
}

void ENDSPLASH() {
    if (g_splash) delete g_splash.data();
    g_splash = nullptr;
}

QWidget* splashWindow() { return g_splash; }

}  // namespace vd::ui
