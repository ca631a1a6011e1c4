/*
 * Shows the current time at the places of wt::places() in two dialogs, one listing all of them and
 * one with a map to point at. Both open through openWorld under one window handle, so they replace
 * each other, and the last corner is kept for the next one. Times run from now() through
 * placeTime, which converts the instant to a place's zone, and a timer in WorldDialog repeats
 * this. On the map, mouse positions are compared with points that layoutPoints scales to the map
 * area.
 */
#include "desk/gui/worldtime.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#include "app/globals.h"
#include "base/texts.h"
#include "ui/gui/formrows.h"
#include "ui/gui/trivmsg.h"
#include "desk/worldtime.h"
#include "ui/gui/dialog.h"
#include "ui/gui/services.h"

// Q_INIT_RESOURCE can't be used inside a namespace, so this wrapper stands outside vd.
static void vdInitWorldMapResource() { Q_INIT_RESOURCE(worldmap); }

namespace vd::ui {

namespace {

constexpr const char* kHandle = "hwelt";
constexpr int kTicks = 1800;
// Less than a second, so a punctual tick never skips a displayed second; now and then two ticks
// show the same one.
constexpr int kTickMs = 990;
constexpr int kTableHelp = 348, kMapHelp = 347;
// Table window.
constexpr int kTableOk = 149, kToMap = 175;
// Map window.
constexpr int kName = 100, kTime = 101, kDate = 102, kArea = 200;
constexpr int kBack = 114, kOn = 115, kMapOk = 112, kToTable = 83;

std::function<QDateTime()>& clock() {
    static std::function<QDateTime()> c;
    return c;
}
QDateTime now() { return clock() ? clock()() : QDateTime::currentDateTime(); }

// The last window's top-left corner for the program run (x = -1 until one has closed).
QPoint& lastCorner() {
    static QPoint p(-1, -1);
    return p;
}

class WorldDialog : public Dialog {
protected:
    void place() {
        if (lastCorner().x() > 0) move(lastCorner());
    }
    void OnDESTROY() override {
        // The corner is read before the base class handles the destruction, and the next world
        // window is moved to it.
        lastCorner() = pos();
        if (timer_) timer_->stop();
        Dialog::OnDESTROY();
    }
    void startTimer(std::function<void()> tick) {
        // The dialog is parent and context of the timer, so the tick, which captures the dialog,
        // can't run after it is gone.
        timer_ = new QTimer(this);
        timer_->setInterval(kTickMs);
        QObject::connect(timer_, &QTimer::timeout, this, std::move(tick));
        timer_->start();
    }
    void stopTimer() {
        if (timer_) timer_->stop();
    }
    void closeNow() {
        stopTimer();
        destroyDialog();
    }
    QTimer* timer_ = nullptr;
};

// ---- Table ----------------------------------------------------------------------------------

class TableDialog : public WorldDialog {
protected:
    void OnINITDIALOG() override {
        // Labels have the odd ids from 101 and times the even ids from 102: place 23 uses 147 and
        // 148, just below kTableOk. The template numbers its controls the same way.
        for (int i = 0; i < wt::kPlaceCount; ++i) setDlgItemText(this, 101 + 2 * i, placeName(i));
        refresh();
        startTimer([this] { refresh(); });
        setActiveHelpId(kTableHelp);
        Dialog::OnINITDIALOG();
    }
    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        switch (id) {
        case kTableOk:
        case MSG_CLOSE_NOW:
        case IDCANCEL:
        case IDABORT:
            closeNow();
            return 1;
        case kToMap:
            stopTimer();
            // WELTKARTE closes this very dialog, so it runs from the event loop after the handler
            // has returned.
            QTimer::singleShot(0, [] { WELTKARTE(); });
            return 1;
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

public:
    void refresh() {
        // One instant serves all rows, so they can't disagree by a second.
        const QDateTime t = now();
        for (int i = 0; i < wt::kPlaceCount; ++i) {
            const QDateTime p = placeTime(i, t);
            setDlgItemText(this, 102 + 2 * i,
                           p.time().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" / ") +
                               p.date().toString(QStringLiteral("dd.MM.yy")));
        }
    }
};

// ---- Map ------------------------------------------------------------------------------------

class MapArea : public QWidget {
public:
    // Without tracking, Qt reports mouse moves only while a button is held.
    explicit MapArea(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }
    QPixmap picture;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The picture is kept between repaints, since drawing it projects every coast point three
        // times, and is redrawn only when the size differs.
        if (picture.isNull() || picture.size() != size()) picture = worldMapPicture(size());
        p.drawPixmap(0, 0, picture);
    }
    void mouseMoveEvent(QMouseEvent* e) override { e->ignore(); }
};

class MapDialog : public WorldDialog {
public:
    int current = wt::kBerlin;
    // Hit centres in dialog client coordinates, in the order of mapPoints, which is not the order
    // of places().
    std::vector<wt::PointXY> points;

    // Pointing in dialog client coordinates.
    void pointAt(QPoint p) {
        const int hit = wt::placeAt(points, p.x(), p.y());
        // A miss leaves the last place selected, so the display stays when the mouse moves over
        // open sea.
        if (hit < 0) return;
        current = hit;
        show(now());
    }
    void show(const QDateTime& instant) {
        const QDateTime t = placeTime(current, instant);
        setDlgItemText(this, kName, placeName(current));
        setDlgItemText(this, kTime, t.time().toString(QStringLiteral("HH:mm:ss")));
        setDlgItemText(this, kDate, t.date().toString(QStringLiteral("dd.MM.yyyy")));
    }

protected:
    void OnINITDIALOG() override {
        setMouseTracking(true);
        current = wt::kBerlin;
        setActiveHelpId(kMapHelp);
        Dialog::OnINITDIALOG();
        layoutPoints();
        show(now());
        startTimer([this] {
            setDlgItemText(this, kTime, placeTime(current, now()).time().toString(QStringLiteral("HH:mm:ss")));
        });
        if (QWidget* area = control(this, kArea)) area->installEventFilter(this);
    }
    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        switch (id) {
        case kBack:
            current = wt::previousPlace(current);
            show(now());
            return 1;
        case kOn:
            current = wt::nextPlace(current);
            show(now());
            return 1;
        case kMapOk:
        case MSG_CLOSE_NOW:
        case IDCANCEL:
        case IDABORT:
            closeNow();
            return 1;
        case kToTable:
            stopTimer();
            QTimer::singleShot(0, [] { NBR_WELT(); });
            return 1;
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        pointAt(e->position().toPoint());
        Dialog::mouseMoveEvent(e);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        // Positions arrive relative to the watched widget and are mapped to the dialog, the frame
        // that points uses. A move at (10, 5) in an area placed at (12, 12) is looked up as (22,
        // 17).
        if (e->type() == QEvent::MouseMove) {
            if (auto* w = qobject_cast<QWidget*>(o))
                pointAt(w->mapTo(this, static_cast<QMouseEvent*>(e)->position().toPoint()));
        }
        if (e->type() == QEvent::Resize && o == control(this, kArea)) layoutPoints();
        return Dialog::eventFilter(o, e);
    }

private:
    void layoutPoints() {
        QWidget* area = control(this, kArea);
        if (!area) return;
        const QPoint at = area->mapTo(this, QPoint(0, 0));
        points = wt::mapPoints(area->width(), area->height(), at.x(), at.y());
    }
};

template <typename D>
QWidget* openWorld(const char* templateName, const char* iniEntry) {
    // Both dialogs are listed under kHandle, so this finds either one, the same kind included, and
    // closes it before a new one is built.
    if (QWidget* open = WindowRegistry::get(kHandle)) OUTDIALOG(open);
    flushDestroyedWindows();
    registerWorldTimeTemplates();
    auto* d = new D;
    d->_Set_cDlgName(templateName);
    d->setIniEntry(iniEntry);
    d->setSaveWnd(false);  // the place is kept for the program run only
    if (!BUILDDIALOG(d, templateName)) return nullptr;
    LISTDIALOG(d, kHandle, kTicks);
    // Moved before Show, so the window doesn't jump. The initial x of -1 leaves the placement
    // alone.
    if (lastCorner().x() > 0) d->move(lastCorner());
    d->Show();
    return d;
}

}  // namespace

void setWorldClock(std::function<QDateTime()> c) { clock() = std::move(c); }

// The index must lie in 0 to kPlaceCount - 1, as it isn't checked. A zone the system's database
// doesn't know leaves the instant in its own zone.
QDateTime placeTime(int index, const QDateTime& instant) {
    const QTimeZone zone(QByteArray(wt::places()[size_t(index)].zone));
    return zone.isValid() ? instant.toTimeZone(zone) : instant;
}

// Names follow the order of places(): index 0 is text 1081 and index 23 is text 1104.
QString placeName(int index) { return QString::fromStdString(T2(1081 + index)); }

QPixmap worldMapPicture(QSize size) {
    // Read once per program run. If the resource can't be opened the list stays empty, and the map
    // shows only sea and places.
    static const std::vector<std::vector<wt::PointXY>> coast = [] {
        vdInitWorldMapResource();
        QFile f(QStringLiteral(":/worldmap/coast.bin"));
        if (!f.open(QIODevice::ReadOnly)) return std::vector<std::vector<wt::PointXY>>{};
        const QByteArray b = f.readAll();
        return wt::readCoastlines(std::string(b.constData(), size_t(b.size())));
    }();
    static const wt::MapProjection projection;
    // An empty size would give a null pixmap, on which QPainter can't draw.
    QPixmap pm(size.isEmpty() ? QSize(1, 1) : size);
    pm.fill(QColor(0xCF, 0xE3, 0xF3));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on everything is drawn in map units of kMapWidth by kMapHeight, whatever the pixel
    // size; pen width and dots scale too.
    p.scale(double(pm.width()) / wt::kMapWidth, double(pm.height()) / wt::kMapHeight);
    p.setPen(QPen(QColor(0x3A, 0x6E, 0x3A), 0.9));
    for (const auto& line : coast) {
        // The map runs somewhat beyond 360 degrees: what leaves one edge shows at the other.
        for (double shift : {-360.0, 0.0, 360.0}) {
            QPainterPath path;
            bool first = true;
            for (const auto& pt : line) {
                // A point at longitude 170 is also tried at -190 and 530, and the copies that
                // reach the map are drawn.
                const wt::PointXY m = projection.project(pt.x + shift, pt.y);
                if (first)
                    path.moveTo(m.x, m.y);
                else
                    path.lineTo(m.x, m.y);
                first = false;
            }
            if (path.boundingRect().intersects(QRectF(0, 0, wt::kMapWidth, wt::kMapHeight))) p.drawPath(path);
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC0, 0x20, 0x20));
    // The dots come last, so the coast can't cover them, and use the table's positions, not the
    // projection.
    for (const auto& pl : wt::places()) p.drawEllipse(QPointF(pl.x, pl.y), 2.2, 2.2);
    return pm;
}

void registerWorldTimeTemplates() {
    if (!hasTemplate("WELTZEIT")) {
        registerTemplate("WELTZEIT", [](Dialog& d) {
            d.setWindowTitle(QStringLiteral("Weltzeit    (ohne Gewähr)"));
            auto* outer = new QVBoxLayout(&d);
            outer->setContentsMargins(12, 12, 12, 12);
            auto* grid = new QGridLayout;
            grid->setHorizontalSpacing(8);
            grid->setVerticalSpacing(3);
            constexpr int rows = wt::kPlaceCount / 2;
            for (int i = 0; i < wt::kPlaceCount; ++i) {
                // Two blocks of 12 rows: place 13 lands in row 1, column 3, with its time in
                // column 4. Column 2 is the gap between the blocks.
                const int row = i % rows, col = i / rows * 3;
                grid->addWidget(makeControl<QLabel>(&d, 101 + 2 * i), row, col);
                auto* e = makeControl<QLineEdit>(&d, 102 + 2 * i);
                e->setReadOnly(true);
                e->setFocusPolicy(Qt::NoFocus);
                e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00 / 00.00.00")) + 16);
                grid->addWidget(e, row, col + 1);
            }
            grid->setColumnMinimumWidth(2, 14);
            outer->addLayout(grid);
            auto* buttons = addButtonRow(outer);
            addButtons(&d, buttons, {{kTableOk, "&OK"}, {kToMap, "&Weltkarte"}});
        });
    }
    if (!hasTemplate("WELTKARTE2")) {
        registerTemplate("WELTKARTE2", [](Dialog& d) {
            d.setWindowTitle(QStringLiteral("Weltkarte"));
            auto* outer = new QVBoxLayout(&d);
            outer->setContentsMargins(12, 12, 12, 12);
            auto* map = new MapArea(&d);
            map->setProperty("ctrlId", kArea);
            map->setFixedSize(wt::kMapWidth, wt::kMapHeight);
            outer->addWidget(map, 0, Qt::AlignHCenter);
            auto* row = new QHBoxLayout;
            auto* name = makeControl<QLabel>(&d, kName);
            // A width for a long name keeps time and date from shifting as the place changes.
            name->setMinimumWidth(name->fontMetrics().horizontalAdvance(QStringLiteral("Salt Lake City ")) + 8);
            QFont f = name->font();
            f.setBold(true);
            name->setFont(f);
            row->addWidget(name);
            row->addWidget(makeControl<QLabel>(&d, kTime));
            row->addWidget(makeControl<QLabel>(&d, kDate));
            row->addStretch(1);
            addButtons(&d, row, {{kBack, "&<<"}, {kOn, "&>>"}, {kMapOk, "&OK"},
                                 {kToTable, "&Tabelle"}});
            outer->addLayout(row);
        });
    }
}

QWidget* NBR_WELT() { return openWorld<TableDialog>("WELTZEIT", "Weltzeit"); }
QWidget* WELTKARTE() { return openWorld<MapDialog>("WELTKARTE2", "Weltkarte"); }

}  // namespace vd::ui
