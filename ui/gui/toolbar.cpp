/*
 * Draws a toolbar of picture buttons on a host window and runs the timed help bubble that belongs
 * to it. Mouse events on a button go to the toolbar, which sets the looks; a left release inside
 * the button posts a WM_COMMAND with its number to the host. handleCommand turns that id into
 * MSG_TOOLBAR_CLICK for the button, which runs the action. The press state lives in the
 * application context (eVar1, eVar2) and is shared by all buttons. The bubble only notes a request
 * in Show; its timer tick advances the bubble state and makes the window follow it.
 */
#include "ui/gui/toolbar.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <chrono>

#include "base/texts.h"
#include "platform/winbind.h"

namespace vd::ui {

Q_LOGGING_CATEGORY(lcToolbar, "vd.toolbar", QtWarningMsg)

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Returned by reference so that setClock can assign to it; while it is empty, tipNow reads the
// steady clock.
std::function<double()>& tipClock() {
    static std::function<double()> c;
    return c;
}
double tipNow() {
    if (tipClock()) return tipClock()();
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, and only differences between two
    // readings matter.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
// A probe set here replaces the cursor test in tick and also turns off the window checks there.
std::function<bool(QWidget*)>& mouseProbe() {
    static std::function<bool(QWidget*)> p;
    return p;
}

// Gives a null pixmap for an empty name or a missing picture, so callers test isNull before
// drawing or measuring.
QPixmap loadPicture(const std::string& name) {
    if (name.empty()) return {};
    return QPixmap(QStringLiteral(":/pictures/") + qs(name) + QStringLiteral(".png"));
}

}  // namespace

// ---- ToolButton ----------------------------------------------------------------------------

ToolButton::ToolButton(Toolbar* bar, int number, QWidget* parent)
    : QWidget(parent), bar_(bar), number_(number) {
    // The control id is the same number that the release posts as WM_COMMAND, so handleCommand can
    // find the button again.
    setCtrlId(this, number);
    setCursor(Qt::ArrowCursor);
    setMouseTracking(true);
}

void ToolButton::setLook(Look l) {
    if (look_ == l) return;
    look_ = l;
    update();
}

std::optional<qintptr> ToolButton::message(int msg, qintptr wParam, qintptr) {
    auto& ctx = appContext();
    switch (msg) {
    // A release inside leaves the button raised; the click that results from it flattens the
    // button before the action runs.
    case MSG_TOOLBAR_CLICK:
        setLook(Look::Flat);
        bar_->run(number_);
        return 1;
    // Suspends and resumes a press. Pressing gives eVar2 true, eVar1 false; wParam 0 swaps them
    // and flattens the button, wParam 1 swaps them back and sinks it again. The message counts as
    // handled even when neither case applies.
    case 1027:
        if (wParam == 0 && look_ == Look::Pressed) {
            setLook(Look::Flat);
            if (bar_->bubble()) bar_->bubble()->Hide();
            ctx.eVar2 = false;
            ctx.eVar1 = true;
        } else if (wParam == 1 && ctx.eVar1) {
            setLook(Look::Pressed);
            ctx.eVar2 = true;
            ctx.eVar1 = false;
        }
        return 1;
    default:
        return std::nullopt;
    }
}

void ToolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const QPalette& pal = palette();
    p.fillRect(r, pal.color(QPalette::Button));
    const bool enabled = isEnabled();
    QPixmap up = bar_->upPicture(number_);
    if (!enabled && !up.isNull()) up = QIcon(up).pixmap(up.size(), QIcon::Disabled);
    const QColor light = pal.color(QPalette::Light), shadow = pal.color(QPalette::Dark);
    // The second colour is drawn last and so takes the top right and bottom left corners. Swapping
    // the two colours makes the edge look sunken instead of raised.
    auto edge = [&](const QColor& topLeft, const QColor& bottomRight) {
        p.setPen(topLeft);
        p.drawLine(r.left(), r.bottom(), r.left(), r.top());
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.setPen(bottomRight);
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
    };
    // Without the new form the picture sits at the corner and the look has no visible effect.
    if (!bar_->newForm()) {
        if (!up.isNull()) p.drawPixmap(0, 0, up);
        return;
    }
    switch (look_) {
    case Look::Flat:
        // The button is 6 pixels larger than the first picture, so an offset of 3 centres a
        // picture of that size; the pressed look uses 4 to shift it down and right.
        if (!up.isNull()) p.drawPixmap(3, 3, up);
        break;
    case Look::Pressed: {
        edge(shadow, light);
        QPixmap down = bar_->downPicture(number_);
        if (down.isNull()) down = up;
        if (!down.isNull()) p.drawPixmap(4, 4, down);
        break;
    }
    case Look::Raised:
        edge(light, shadow);
        if (!up.isNull()) p.drawPixmap(3, 3, up);
        break;
    }
}

void ToolButton::enterEvent(QEnterEvent*) { bar_->hovered(this); }
void ToolButton::leaveEvent(QEvent*) { bar_->left(this); }
void ToolButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) bar_->pressed(this);
}
// Qt keeps sending the mouse to the pressed widget until the release, so a release outside arrives
// here too. It flattens the button and posts no command, which lets the user cancel a click.
void ToolButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const bool inside = rect().contains(e->position().toPoint());
    bar_->released(this);
    if (inside) setLook(Look::Raised);
    // The click goes to the host as a command, as a button's notification does.
    if (inside && isEnabled() && bar_->host()) postMessage(bar_->host(), WM_COMMAND, number_, 0);
}

// ---- Toolbar -------------------------------------------------------------------------------

Toolbar::Toolbar(std::vector<ToolButtonDef> defs, QWidget* host, bool newForm)
    : QObject(host), defs_(std::move(defs)), host_(host), newForm_(newForm) {
    // The bubble is a top-level window without a parent, so the destructor has to delete it.
    tip_ = new ExTip(appContext().bubbleLook);
    build();
}

Toolbar::~Toolbar() {
    clear();
    delete tip_;
}

void Toolbar::clear() {
    // The buttons are children of the host as well; the pointer is null for one that is already
    // destroyed, and deleting null does nothing.
    for (auto& b : buttons_) delete b.data();
    buttons_.clear();
    defIndex_.clear();
    up_.clear();
    down_.clear();
    seps_.clear();
}

// Expects the lists emptied by clear, since it appends to them. It also publishes the separator
// lines and the extent in the application context.
void Toolbar::build() {
    auto& ctx = appContext();
    ctx.separatorLines.clear();
    // A press still noted here would belong to a button that no longer exists, and hovered would
    // ignore the mouse.
    ctx.eVar1 = ctx.eVar2 = false;
    // Button size from the first button's picture; 32 x 32 when it is missing.
    btnSize_ = QSize(32, 32);
    bool sized = false;
    for (size_t i = 0; i < defs_.size() && !sized; ++i) {
        const auto& d = defs_[i];
        if (d.flags & (TB_SEPARATOR | TB_NEWROW)) continue;
        // Set even when the picture is missing: only the first real button decides the size. A 16
        // x 16 picture gives buttons of 22 x 22.
        sized = true;
        QPixmap pm = loadPicture(d.upBitmap);
        if (pm.isNull())
            qCWarning(lcToolbar) << "Bitmap für Button 1 fehlt";
        else
            btnSize_ = pm.size() + QSize(6, 6);
    }
    const int w = btnSize_.width(), h = btnSize_.height();
    int x = 5, y = 5, n = 0;
    for (size_t i = 0; i < defs_.size(); ++i) {
        const auto& d = defs_[i];
        if (d.flags & TB_SEPARATOR) {
            // With 22 x 22 buttons and x = y = 5, w / 6 is 3: the line stands at x = 7 from y = 6
            // to 26, and the next button starts at x = 11.
            AppContext::SepLine l{x + w / 6 - 1, y + 1, y + h - 1};
            seps_.push_back(l);
            ctx.separatorLines.push_back(l);
            x += 2 * (w / 6);
            continue;
        }
        if (d.flags & TB_NEWROW) {
            x = 5;
            y += h + 3;
            continue;
        }
        ++n;
        QPixmap up = loadPicture(d.upBitmap);
        // The first button is left out because the sizing loop above has already warned about it.
        if (up.isNull() && n > 1) qCWarning(lcToolbar) << "Bitmap für Button" << n << "fehlt";
        // Null pictures are stored too, so that up_, down_, buttons_ and defIndex_ all keep the
        // index number - 1.
        up_.push_back(up);
        down_.push_back(loadPicture(d.downBitmap));
        auto* b = new ToolButton(this, n, host_);
        b->setGeometry(x, y, w, h);
        b->setEnabled(!(d.flags & TB_DISABLED));
        b->show();
        buttons_.push_back(b);
        defIndex_.push_back(int(i));
        x += w;
    }
    // A single 22 x 22 button leaves x at 27 and y at 5, which gives an extent of 31 x 31.
    extent_ = QSize(x + 4, h + y + 4);
    ctx.toolbarExtent = extent_;
}

ToolButton* Toolbar::button(int number) const {
    if (number < 1 || number > int(buttons_.size())) return nullptr;
    return buttons_[number - 1];
}

// Separators and row breaks have no number, so the index list translates. For button, separator,
// button, number 2 leads to definition 2, counted from 0. The pointer holds until SetToolBar
// replaces the list.
const ToolButtonDef* Toolbar::def(int number) const {
    if (number < 1 || number > int(defIndex_.size())) return nullptr;
    return &defs_[defIndex_[number - 1]];
}

QPixmap Toolbar::upPicture(int number) const {
    return number >= 1 && number <= int(up_.size()) ? up_[number - 1] : QPixmap();
}
QPixmap Toolbar::downPicture(int number) const {
    return number >= 1 && number <= int(down_.size()) ? down_[number - 1] : QPixmap();
}

bool Toolbar::EnableButton(int number, int state, int mode) {
    if (mode != TB_BY_NUMBER) return false;
    ToolButton* b = button(number);
    if (!b) return false;
    if (state == TB_STATE_DISABLE) b->setEnabled(false);
    else if (state == TB_STATE_ENABLE) b->setEnabled(true);
    else return false;
    // A button that was raised or pressed must not keep that look after its state changes.
    b->setLook(ToolButton::Look::Flat);
    // setLook repaints only when the look differs, so a button that was already flat needs its own
    // request.
    b->update();
    return true;
}

// Names are compared without regard to case and the first match wins; further buttons with the
// same picture stay as they are.
bool Toolbar::EnableButton(const std::string& upName, int state, int mode) {
    if (mode != TB_BY_NAME) return false;
    for (int n = 1; n <= int(defIndex_.size()); ++n)
        if (QString::compare(qs(def(n)->upBitmap), qs(upName), Qt::CaseInsensitive) == 0)
            return EnableButton(n, state, TB_BY_NUMBER);
    return false;
}

void Toolbar::SetToolBar(std::vector<ToolButtonDef> defs) {
    // Painting is held back so that the host does not show the gap between removing the old
    // buttons and placing the new ones.
    if (host_) host_->setUpdatesEnabled(false);
    clear();
    defs_ = std::move(defs);
    build();
    if (host_) host_->setUpdatesEnabled(true);
    appContext().toolbarRebuilt = true;
    // Sent last, so the host's handler already finds the new buttons, the new extent and the
    // rebuilt flag.
    sendMessage(host_, MSG_TOOLBAR_REBUILT, 0, 0);
}

void Toolbar::HelpLook(int look) { tip_->_Look(look); }
void Toolbar::HlpWaitTime(int ticks) { tip_->_WaitTime(ticks); }
void Toolbar::HlpShowTime(int ticks) { tip_->_ShowTime(ticks); }

// An unknown number or an entry without an action is ignored.
void Toolbar::run(int number) {
    const ToolButtonDef* d = def(number);
    if (d && d->action) d->action();
}

// True tells the host that the id is used up, whether or not the button has an action.
bool Toolbar::handleCommand(int id) {
    if (id < 1 || id > 99) return false;
    ToolButton* b = button(id);
    if (!b) return false;
    sendMessage(b, MSG_TOOLBAR_CLICK, 0, 0);
    return true;
}

void Toolbar::hovered(ToolButton* b) {
    auto& ctx = appContext();
    if (ctx.eVar2) return;  // a button is held down
    // The raised button is remembered so that one whose leave event did not flatten it is put
    // right when the mouse reaches the next.
    if (raised_ && raised_ != b) raised_->setLook(ToolButton::Look::Flat);
    // Only the raising depends on the enabled state; the bubble and the status text below are also
    // given for a disabled button.
    if (b->isEnabled()) {
        b->setLook(ToolButton::Look::Raised);
        raised_ = b;
    }
    if (!ctx.showBubbles) return;
    const ToolButtonDef* d = def(b->number());
    if (!d) return;
    const QString text = qs(T2(d->tipTextId)), status = qs(T2(d->statusTextId));
    // The bubble appears only after its waiting time, while the status text goes to the host at
    // once.
    tip_->Show(text, status, QCursor::pos(), b);
    if (onStatusText) onStatusText(status);
}

void Toolbar::left(ToolButton* b) {
    // A held button stays sunken when the mouse slips off it. The bubble needs no call here, as
    // its own tick notices that the mouse has gone.
    if (!appContext().eVar2) b->setLook(ToolButton::Look::Flat);
}

void Toolbar::pressed(ToolButton* b) {
    tip_->Hide();
    b->setLook(ToolButton::Look::Pressed);
    appContext().eVar2 = true;
    appContext().eVar1 = false;
}

void Toolbar::released(ToolButton* b) {
    appContext().eVar2 = false;
    b->setLook(ToolButton::Look::Flat);
}

// ---- ExTip ---------------------------------------------------------------------------------

void ExTip::setClock(std::function<double()> clock) { tipClock() = std::move(clock); }
void ExTip::setMouseProbe(std::function<bool(QWidget*)> probe) { mouseProbe() = std::move(probe); }

ExTip::ExTip(int look, int waitTicks, int showTicks)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
    // The bubble must not become the active window, because tick treats the mouse as gone when the
    // button's window is not active.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Pixels outside the ellipse, the round corners or the pointer stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(getTipFont());
    state_.look = look;
    state_.waitTicks = waitTicks;
    state_.showTicks = showTicks;
    timer_ = new QTimer(this);
    // The timer starts only in Show. At 100 ms, the default 10 waiting ticks are 1 second and the
    // 40 showing ticks 4 seconds.
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &ExTip::tick);
}

ExTip::~ExTip() { timer_->stop(); }

void ExTip::Show(const QString& text, const QString& statusText, QPoint globalPos,
                 QWidget* refWindow) {
    if (text.isEmpty()) {
        Close();
        return;
    }
    // A repeated request for the running bubble must not restart its timing.
    if (text == text_ && ref_ == refWindow && state_.status != BubbleStatus::Hidden) return;
    // A bubble still running for another text or window is ended first, which hands its hiding
    // time to the bubble state.
    if (state_.visible || state_.status != BubbleStatus::Hidden) Hide();
    text_ = text;
    status_ = statusText;
    pos_ = globalPos;
    ref_ = refWindow;
    QFontMetrics fm(font());
    const int tw = fm.horizontalAdvance(text), th = fm.height();
    BubbleRect r = bubbleGeometry(state_.look, tw, th, pos_.x(), pos_.y());
    setGeometry(r.x, r.y, r.w, r.h);
    // Nothing is visible yet: this starts the state, and tick shows the window once the state says
    // so.
    bubbleStart(state_, tipNow());
    timer_->start();
}

void ExTip::Hide() {
    hide();
    bubbleHide(state_, tipNow());
    // The placeholder differs from the former text, so the next Show for the same button is not
    // taken for a repeat. The timer runs on until tick finds the state hidden.
    text_ = QStringLiteral("!");
}

void ExTip::Close() {
    timer_->stop();
    hide();
    // An already hidden bubble is not hidden again, so no later hiding time is reported for it.
    if (state_.status != BubbleStatus::Hidden) bubbleHide(state_, tipNow());
}

void ExTip::tick() {
    bool inside = true;
    if (mouseProbe())
        inside = mouseProbe()(ref_);
    else if (ref_)
        inside = ref_->isVisible() && ref_->rect().contains(ref_->mapFromGlobal(QCursor::pos()));
    else
        inside = false;
    if (inside && !mouseProbe()) {
        // A window opened over the button or working in another window (the mouse merely rests
        // on the toolbar), a modal box, or another program in front: the tip belongs to nothing
        // the user points at and goes.
        QWidget* top = QApplication::widgetAt(QCursor::pos());
        // ref_ is not null here, since without a probe only the branch that tested it can have set
        // inside. The bubble itself counts as inside, as it may lie under the cursor.
        inside = top == this || (top && (top == ref_ || ref_->isAncestorOf(top)));
        if (QApplication::activeWindow() != ref_->window()) inside = false;
        if (QGuiApplication::applicationState() != Qt::ApplicationActive || QApplication::activeModalWidget())
            inside = false;
    }
    bubbleTick(state_, inside, tipNow());
    if (state_.visible && !isVisible()) {
        // Keep it on the monitor it appears on.
        QScreen* sc = QGuiApplication::screenAt(pos_);
        if (!sc) sc = QGuiApplication::primaryScreen();
        if (sc) {
            QRect a = sc->availableGeometry(), g = geometry();
            // For an area from 0 to 1919 and a bubble 100 wide, the left edge is at most 1819. The
            // outer max makes the left edge win when the bubble is wider than the area.
            g.moveLeft(std::max(a.left(), std::min(g.left(), a.right() - g.width())));
            g.moveTop(std::max(a.top(), std::min(g.top(), a.bottom() - g.height())));
            setGeometry(g);
        }
        show();
    } else if (!state_.visible && isVisible()) {
        hide();
    } else if (state_.status == BubbleStatus::Animating || state_.animation) {
        update();
    }
    // Nothing is left to time; the next Show starts the timer again.
    if (state_.status == BubbleStatus::Hidden) timer_->stop();
}

void ExTip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, (state_.look & (LOOK_ROUND | LOOK_ANIMATED)) != 0);
    const QPalette& pal = palette();
    const QColor bg = pal.color(QPalette::ToolTipBase), fg = pal.color(QPalette::ToolTipText);
    // One pixel less on the right and bottom keeps the outline inside the window.
    QRect body = rect().adjusted(0, 0, -1, -1);
    if (state_.look & LOOK_ANIMATED) {
        p.setPen(QColor(32, 32, 0));
        p.setBrush(bg);
        if (state_.status == BubbleStatus::Animating && state_.animation < 2) {
            // The bubble grows from the bottom left corner. In a 90 x 30 window, stage 0 draws 30
            // x 10 at y = 20 and stage 1 draws 60 x 20 at y = 10; the text comes only with the
            // full ellipse.
            const int k = state_.animation + 1;
            p.drawEllipse(QRect(0, height() - height() * k / 3, width() * k / 3, height() * k / 3));
            return;
        }
        p.drawEllipse(body);
        p.setPen(fg);
        p.drawText(body, Qt::AlignCenter, text_);
        return;
    }
    // The pointer takes a third of the height, below the box with LOOK_ABOVE and otherwise on top
    // of it.
    const int tipH = (state_.look & LOOK_POINTER) ? height() / 3 : 0;
    QRect box = body;
    if (tipH) {
        if (state_.look & LOOK_ABOVE)
            box.setBottom(box.bottom() - tipH);
        else
            box.setTop(box.top() + tipH);
    }
    QPainterPath path;
    if (state_.look & LOOK_ROUND)
        path.addRoundedRect(box, 4, 4);
    else
        path.addRect(box);
    if (tipH) {
        // The point lies 15 pixels from the left, or in the middle of a bubble narrower than 30.
        const int tx = std::min(15, width() / 2);
        QPolygon tri;
        if (state_.look & LOOK_ABOVE)
            tri << QPoint(tx - 4, box.bottom()) << QPoint(tx, height() - 1) << QPoint(tx + 4, box.bottom());
        else
            tri << QPoint(tx - 4, box.top()) << QPoint(tx, 0) << QPoint(tx + 4, box.top());
        QPainterPath t;
        t.addPolygon(tri);
        // Uniting the shapes removes the line that would otherwise separate the pointer from the
        // box.
        path = path.united(t);
    }
    if (!(state_.look & LOOK_TEXTONLY)) {
        p.setPen(QColor(32, 32, 0));
        p.setBrush(bg);
        p.drawPath(path);
        p.setPen(QColor(192, 192, 0));
        p.setBrush(Qt::NoBrush);
        // The second outline is moved by one pixel and cut to the shape, so it gives an inner edge
        // without spilling out of the bubble.
        p.drawPath(path.translated(1, 1).intersected(path));
    } else {
        p.fillPath(path, bg);
    }
    p.setPen(fg);
    // Centred in the box rather than the window, so the text keeps clear of the pointer.
    p.drawText(box, Qt::AlignCenter, text_);
}

}  // namespace vd::ui
