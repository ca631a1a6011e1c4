/*
 * Gives Qt dialogs a Windows-style message model. Qt events and control signals become WM_
 * messages, and message() offers each to the dialog's handler, then to HandleMessage, then to the
 * On... methods; the first answer ends the chain. init builds the controls from a template,
 * connects them and places the window, while destroyDialog announces the end, stores the position
 * and leaves deletion to the event loop. Seeks combine key events, a timer and per-control state
 * to search lists or run a block once typing pauses. Message box hooks and list helpers complete
 * it.
 */
#include "ui/gui/dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <chrono>

#include "base/errlog.h"
#include "base/settings.h"
#include "base/texts.h"
#include "app/globals.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/focusreturn.h"
#include "ui/gui/hotkeys.h"
#include "ui/gui/services.h"
#include "ui/seek.h"
#include "ui/winpos.h"

namespace vd::ui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Kept in a function so that it exists before its first use, whatever the order in which static
// objects are set up.
MessageBoxHook& boxHook() {
    static MessageBoxHook h;
    return h;
}

// Seconds from the steady clock, so setting the system time does not disturb a running list
// search. The clock is shared by all dialogs.
std::function<double()>& seekClock() {
    static std::function<double()> c = [] {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    };
    return c;
}

// Reads a stored position or size. A missing entry, text without a leading number and a number too
// large for long long give -1.
long long readPacked(const std::string& key, const Store& store) {
    std::string v = GETPVPROFSTRINGREG("Fenster", key, "-1", store);
    try {
        size_t used = 0;
        long long n = std::stoll(v, &used);
        return n;
    } catch (...) {
        return -1;
    }
}

// The available area of the screen nearest to a rectangle.
QRect workAreaFor(const QRect& r) {
    QScreen* best = QGuiApplication::screenAt(r.center());
    if (!best) best = QGuiApplication::primaryScreen();
    // The 1024 x 768 rectangle serves when Qt reports no screen.
    return best ? best->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

// An empty hook brings the real message box back.
void setMessageBoxHook(MessageBoxHook hook) { boxHook() = std::move(hook); }

void messageBox(const QString& title, const QString& text, MsgIcon icon) {
    // With a hook set no window opens and the call returns as soon as the hook does.
    if (boxHook()) {
        boxHook()(title, text, icon);
        return;
    }
    QMessageBox::Icon i = icon == MsgIcon::Critical  ? QMessageBox::Critical
                          : icon == MsgIcon::Warning ? QMessageBox::Warning
                                                     : QMessageBox::Information;
    installFocusReturn();
    QMessageBox box(i, title, text, QMessageBox::Ok, messageOwner());
    // exec runs a nested event loop, so other events, even the closing of the calling dialog, can
    // happen before this returns.
    box.exec();
}

namespace {
// Tells the user when typed or pasted text will not fit into a line edit. It watches key presses
// and changes nothing about them.
class InputLimitWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* ev) override {
        if (ev->type() != QEvent::KeyPress) return false;
        auto* e = qobject_cast<QLineEdit*>(o);
        // 32767 is QLineEdit's default maximum, so such a field has no limit of its own to report.
        if (!e || e->isReadOnly() || e->maxLength() >= 32767) return false;
        auto* k = static_cast<QKeyEvent*>(ev);
        QString incoming;
        // Shift+Insert is tested separately because it pastes even where the platform's paste
        // shortcut is another one. Other combinations with Ctrl or Alt insert nothing and leave
        // incoming empty.
        if (k->matches(QKeySequence::Paste) || (k->key() == Qt::Key_Insert && k->modifiers() == Qt::ShiftModifier))
            incoming = QGuiApplication::clipboard()->text();
        else if (!(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && !k->text().isEmpty() &&
                 k->text().at(0).isPrint())
            incoming = k->text();
        if (incoming.isEmpty()) return false;
        // Selected text will be replaced, so its length counts as free: with a limit of 10, 8
        // characters and 3 of them selected, 10 - (8 - 3) = 5 characters fit, and pasting 6 shows
        // the hint.
        const int room = e->maxLength() - int(e->text().size() - e->selectedText().size());
        if (int(incoming.size()) > room) showInputLimit(e, e->maxLength());
        return false;  // the edit itself takes what fits
    }
};
}  // namespace

QString inputLimitText(int limit) { return QStringLiteral("Höchstens %1 Zeichen").arg(limit); }

void showInputLimit(QWidget* control, int limit) {
    if (!control) return;
    // The hint appears at the control's lower left corner, so it does not cover the text.
    QToolTip::showText(control->mapToGlobal(QPoint(0, control->height())), inputLimitText(limit), control);
    QApplication::beep();
}

void watchInputLimit(QLineEdit* edit) {
    // The property keeps a second call from installing a second filter, which would show the hint
    // and beep twice.
    if (!edit || edit->property("vdLimitWatch").toBool()) return;
    edit->setProperty("vdLimitWatch", true);
    // The edit owns the filter, and both go together.
    edit->installEventFilter(new InputLimitWatch(edit));
}

namespace {
SaveQuestionHook& saveQuestionHook() {
    static SaveQuestionHook hook;
    return hook;
}
}  // namespace

void setSaveQuestionHook(SaveQuestionHook hook) { saveQuestionHook() = std::move(hook); }

SaveAnswer askSaveChanges(QWidget* window) {
    // A hook replaces the whole question, and its answer is returned as it is.
    if (saveQuestionHook()) return saveQuestionHook()(window);
    installFocusReturn();
    // Without a window the question goes over the main window; if that is missing too, the title
    // stays empty.
    QWidget* over = window ? window->window() : appContext().mainWindow.data();
    QMessageBox box(QMessageBox::Question, over ? over->windowTitle() : QString(),
                    QStringLiteral("Änderungen speichern?"), QMessageBox::NoButton, over);
    QPushButton* yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    // Escape and the box's close button count as Abbrechen, so leaving the question never drops
    // changes.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == yes) return SaveAnswer::Yes;
    if (box.clickedButton() == no) return SaveAnswer::No;
    return SaveAnswer::Cancel;
}

// True means that the caller may go on, for instance with closing. Yes passes on the result of
// save, so a failed save stops the caller just as Abbrechen does; No drops the changes first.
bool settleChanges(QWidget* window, const std::function<bool()>& save, const std::function<void()>& drop) {
    switch (askSaveChanges(window)) {
    case SaveAnswer::Yes: return save();
    case SaveAnswer::No: drop(); return true;
    case SaveAnswer::Cancel: break;
    }
    return false;
}

// The state of one seek control. Lists use ls, edits use es and block. For an editable combo box
// ctl is the combo and keyTarget its inner line edit; otherwise both are the same widget. The
// QPointers turn null when a control, and the timer it owns, is deleted.
struct Dialog::SeekEntry {
    int id = 0;
    bool list = false;
    ListSeekState ls;
    EditSeekState es;
    SeekBlock block;
    double time = 0;  // reset time (list) or wait time (edit)
    QPointer<QWidget> ctl;
    QPointer<QWidget> keyTarget;  // the widget that receives the keys
    QPointer<QTimer> timer;
};

Dialog::Dialog(QWidget* parent) : QDialog(parent) {
    setModal(false);
    installFocusReturn();
}

// Repeats the clean-up of destroyDialog for a dialog deleted without it, as create does after a
// failed init, so no dead pointer stays in the registry or the context.
Dialog::~Dialog() {
    WindowRegistry::clearWindow(this);
    auto& ctx = appContext();
    if (ctx.activeDialog == this) {
        ctx.activeDialog = nullptr;
        ctx.helpId = 0;
    }
}

bool Dialog::init(QWidget* owner, const std::string& templateName) {
    localExec();
    // These members go back to their defaults before the template runs, so whatever the template
    // sets afterwards stands.
    hidden_.clear();
    saveWnd_ = true;
    destroyed_ = false;
    noCancel_ = false;
    seekOn_ = true;
    storedPos_ = storedSize_ = -1;
    helpId_ = 0;
    const TemplateBuilder* builder = findTemplate(templateName);
    // An unknown template is reported and leaves the dialog without controls; the caller must not
    // show it.
    if (!builder) {
        messageBox(qs(_T2(208)), qs(_T2(212)) + qs(templateName), MsgIcon::Warning);
        return false;
    }
    auto& ctx = appContext();
    // The flag and the wait cursor cover the building and the whole of initDialog, including the
    // handler's WM_INITDIALOG. Both are undone below.
    ctx.creatingDialog = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!owner) owner = ctx.mainWindow;
    // The flags are passed along because setParent with a parent alone resets them and would make
    // the dialog a child widget inside its owner.
    setParent(owner, windowFlags() | Qt::Dialog);
    // A name set before init is kept, so one template can serve dialogs that store their positions
    // under different entries.
    if (dlgName_.empty()) _Set_cDlgName(templateName);
    (*builder)(*this);
    initDialog();
    QApplication::restoreOverrideCursor();
    ctx.creatingDialog = false;
    return true;
}

// Builds a dialog from a template and returns it, or null when the template is unknown. The dialog
// deletes itself after destroyDialog, so a caller that keeps the pointer should hold it in a
// QPointer.
Dialog* Dialog::create(const std::string& templateName, QWidget* owner, MessageHandler handler,
                       bool show) {
    auto* d = new Dialog;
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    // The handler must be set before init, or it would miss WM_INITDIALOG.
    d->setHandler(std::move(handler));
    if (!d->init(owner, templateName)) {
        delete d;
        return nullptr;
    }
    if (show) d->Show();
    return d;
}

void Dialog::initDialog() {
    // WA_Resized is set once a size was given explicitly; just a template that gave none is fitted
    // to its contents.
    if (!testAttribute(Qt::WA_Resized)) adjustSize();
    // The starting size for OnSIZE, which moves controls by comparing old and new client sizes.
    client_ = size();
    if (iniEntry_.empty()) iniEntry_ = dlgName_;
    // Connecting comes before the handler runs, so changes it makes to lists during WM_INITDIALOG
    // already arrive as commands.
    connectControls();
    // From here on resizeEvent passes sizes to OnSIZE; the resizing done while building is
    // ignored.
    initialised_ = true;
    if (handler_) {
        // A plain dialog's handler sees WM_INITDIALOG first; the class's own start follows.
        handler_(this, WM_INITDIALOG, 0, 0);
    }
    OnINITDIALOG();
}

void Dialog::OnINITDIALOG() {
    if (!appContext().stdIcon.isNull()) setWindowIcon(appContext().stdIcon);
    // The ids are checked on the finished dialog, after the handler had its chance to add or
    // change controls. SetWnd comes last and places the window with the size it has by then.
    CheckIDS();
    SetWnd();
}

// Turns the signals of each control with an id into WM_COMMAND. The vdConnected mark lets it run
// again after controls were added without connecting the older ones twice.
void Dialog::connectControls() {
    const auto kids = findChildren<QWidget*>();
    for (QWidget* w : kids) {
        const int id = ctrlId(w);
        if (id < 0 || w->property("vdConnected").toBool()) continue;
        w->setProperty("vdConnected", true);
        QPointer<Dialog> self(this);
        auto cmd = [self, id](int notify) {
            // Between destroyDialog and the actual deletion the controls still exist and may emit
            // signals; these are dropped here.
            if (self && !self->destroyed_)
                sendMessage(self, WM_COMMAND, makeWParam(id, notify), 0);
        };
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            connect(b, &QAbstractButton::clicked, this, [cmd] { cmd(BN_CLICKED); });
        } else if (auto* l = qobject_cast<QListWidget*>(w)) {
            // currentRowChanged also fires when the program moves the row, unlike activated on a
            // combo box, which needs a choice by the user.
            connect(l, &QListWidget::currentRowChanged, this, [cmd] { cmd(LBN_SELCHANGE); });
            connect(l, &QListWidget::itemDoubleClicked, this, [cmd] { cmd(LBN_DBLCLK); });
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            connect(c, &QComboBox::activated, this, [cmd] { cmd(LBN_SELCHANGE); });
            connect(c, &QComboBox::editTextChanged, this, [cmd] { cmd(CBN_EDITCHANGE); });
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // textEdited stays silent on setText, so filling a field from the program sends no
            // EN_CHANGE.
            connect(e, &QLineEdit::textEdited, this, [cmd] { cmd(EN_CHANGE); });
            if (!e->inherits("vd::ui::MaskedEdit")) watchInputLimit(e);
        }
    }
}

// ---- Settings ------------------------------------------------------------------------------

void Dialog::_Set_cDlgName(const std::string& name) {
    dlgName_ = name;
    // The name is also the settings entry for position and size, so renaming a dialog changes
    // where SetWnd and GetWnd look.
    iniEntry_ = name;
}

void Dialog::applyHelpId() {
    auto& ctx = appContext();
    // An inactive dialog just keeps its id; OnACTIVATE publishes it later.
    if (ctx.activeDialog == this || isActiveWindow()) ctx.helpId = helpId_;
}

void Dialog::_Set_nKontextID(int id) {
    helpId_ = id;
    applyHelpId();
}

void Dialog::setActiveHelpId(int id) {
    // From now on OnACTIVATE also copies the help id into the global NHELPID and sets it to 0 on
    // deactivation.
    programHelp_ = true;
    _Set_nKontextID(id);
}

void Dialog::setCommandTimeout(const std::string& handle, int ticks) {
    // While a handle is set, message() restarts that timeout on commands that get past the
    // handler, so working in the dialog keeps it from running out.
    timeoutHandle_ = handle;
    timeoutTicks_ = ticks;
}

void Dialog::_Set_aKontextID(const std::vector<std::pair<int, int>>& pairs) {
    helpIds_ = pairs;
    if (pairs.empty()) {
        clearKontextID();
        return;
    }
    // Pairs are (tab, help id), and the first one is the default. With (1, 100) and (2, 200), tab
    // 2 gives 200 and tab 3 gives 100. If a tab is listed twice, the later pair wins.
    int id = pairs.front().second;
    for (const auto& [tab, hid] : pairs)
        if (tab == currentTab_) id = hid;
    _Set_nKontextID(id);
}

void Dialog::clearKontextID() {
    helpIds_.clear();
    _Set_nKontextID(0);
}

void Dialog::setCurrentTab(int tabId) {
    currentTab_ = tabId;
    // Chooses the help id again for the new tab. The copy keeps the argument apart from helpIds_,
    // which the called method overwrites.
    if (!helpIds_.empty()) _Set_aKontextID(std::vector<std::pair<int, int>>(helpIds_));
}

// The new list replaces the old one: its controls are hidden, and those idsToShowAgain picks from
// the two lists are shown. An id without a control is logged and skipped.
void Dialog::_Set_aHiddenCtrls(const std::vector<int>& ids) {
    for (int id : ids) {
        QWidget* w = control(this, id);
        if (!w) {
            QW_ERRLOG(_T2(208), _T2(222) + dlgName_ + " " + std::to_string(id));
            continue;
        }
        w->hide();
    }
    for (int id : idsToShowAgain(hidden_, ids)) {
        // On a tab dialog a control that does not belong to the current page stays hidden, or it
        // would appear on top of the wrong page.
        if (tabDialog_ && currentTab_ > 0 && !isPageControl(id, currentTab_)) continue;
        if (QWidget* w = control(this, id)) w->show();
    }
    hidden_ = ids;
}

void Dialog::setResizable(bool v) {
    resizable_ = v;
    setSizeGripEnabled(v);
}

// ---- Positions -----------------------------------------------------------------------------

void Dialog::SetWnd() {
    const Store store = dialogSettingsStore();
    // Both values are kept as read, so GetWnd can tell later whether anything changed and needs
    // writing.
    storedPos_ = readPacked(iniEntry_, store);
    storedSize_ = readPacked(iniEntry_ + "_SIZE", store);
    if (!storedPositionUsable(storedPos_)) {
        // No (usable) stored position: the owner's top-left corner, kept on its monitor; over
        // the main window below its menu bar and toolbar (or beside it), never over them.
        QPoint p(0, 0);
        if (QWidget* o = parentWidget()) p = o->window()->frameGeometry().topLeft();
        // Before the first show the frame is not known yet: room for a title bar and borders.
        const QSize frame = isVisible() ? frameGeometry().size() : size() + QSize(8, 32);
        // The place firstPlacement proposes is taken just when the owner is the main window; a
        // dialog opened from another dialog starts at that dialog's corner.
        if (auto below = firstPlacement(frame); below && parentWidget() &&
            parentWidget()->window() == appContext().mainWindow)
            p = *below;
        QRect want(p, size());
        QRect area = workAreaFor(want);
        Rect r = clipOrCenter({want.x(), want.y(), want.width(), want.height()},
                              {area.x(), area.y(), area.width(), area.height()},
                              MONITOR_WORKAREA, true);
        move(r.x, r.y);
        // Without a usable position a stored size is not applied either.
        return;
    }
    Pt p = unpackXY(storedPos_);
    // Values of 0 or less mean that no size is stored, and the dialog keeps the one from its
    // template.
    if (storedSize_ > 0) {
        Pt s = unpackXY(storedSize_);
        // Resizing comes before the screen test below, which needs the final rectangle.
        if (s.x > 0 && s.y > 0) resize(s.x, s.y);
    }
    // A position that falls off every screen is clipped back onto the nearest one.
    QRect want(QPoint(p.x, p.y), size());
    bool onScreen = false;
    // Any overlap with a screen is enough, so a window the user left partly outside stays where it
    // was.
    for (QScreen* sc : QGuiApplication::screens())
        if (sc->geometry().intersects(want)) onScreen = true;
    if (!onScreen) {
        QRect area = workAreaFor(want);
        Rect r = clipOrCenter({want.x(), want.y(), want.width(), want.height()},
                              {area.x(), area.y(), area.width(), area.height()},
                              MONITOR_WORKAREA, true);
        p = {r.x, r.y};
    }
    move(p.x, p.y);
}

void Dialog::GetWnd() {
    // The geometry of a minimised window is not worth keeping, so the entries stay as they are.
    if (isMinimized()) return;
    const Store store = dialogSettingsStore();
    // x() and y() include the window frame, as move() in SetWnd does, so a dialog does not creep
    // by the height of its title bar from one opening to the next.
    const long long pos = packXY(x(), y());
    if (pos != storedPos_) {
        WRITEPVPROFSTRINGREG("Fenster", iniEntry_, std::to_string(pos), store);
        storedPos_ = pos;
    }
    if (resizable_) {
        const long long sz = packXY(width(), height());
        if (sz != storedSize_) {
            WRITEPVPROFSTRINGREG("Fenster", iniEntry_ + "_SIZE", std::to_string(sz), store);
            storedSize_ = sz;
        }
    } else if (storedSize_ > 0) {
        // A size left from a time when the dialog was resizable is overwritten with 0, which
        // SetWnd ignores.
        WRITEPVPROFSTRINGREG("Fenster", iniEntry_ + "_SIZE", "0", store);
        storedSize_ = 0;
    }
}

// ---- Life ----------------------------------------------------------------------------------

void Dialog::Show() {
    show();
    // A dialog that is already visible but covered comes to the front as well.
    raise();
    activateWindow();
}

// Closes at once, without sending a command, so the handler sees just WM_DESTROY.
void Dialog::Ok() { destroyDialog(); }

// Posted rather than sent, so the caller can finish first. The command then takes the normal way,
// and the handler may answer it and keep the dialog open.
void Dialog::Cancel() { postMessage(this, WM_COMMAND, makeWParam(IDCANCEL, 0), 0); }

void Dialog::destroyDialog() {
    if (destroyed_) return;
    // Set before WM_DESTROY goes out, so a handler that closes the dialog again returns at the
    // check above instead of recursing.
    destroyed_ = true;
    // The handler and the class see WM_DESTROY; the entry goes from the registry at once.
    message(WM_DESTROY, 0, 0);
    WindowRegistry::clearWindow(this);
    auto& ctx = appContext();
    if (ctx.activeDialog == this) {
        ctx.activeDialog = nullptr;
        ctx.helpId = 0;
    }
    // Otherwise a pending seek could still run its block on a dialog that is already closing.
    for (auto& [id, e] : seeks_)
        if (e->timer) e->timer->stop();
    hide();
    noteDestroyed(this);
    // Deletion waits for the event loop, because this is often called from a message or signal of
    // this very dialog that still has to return.
    deleteLater();
}

void Dialog::OnDESTROY() {
    // positionSaved_ lets the position be written once. The window is still up at this point,
    // since destroyDialog hides it later.
    if (saveWnd_ && !positionSaved_) {
        positionSaved_ = true;
        GetWnd();
    }
}

// ---- Control-id check ----------------------------------------------------------------------

std::vector<int> Dialog::CheckIDS() {
    std::vector<int> ids;
    for (QWidget* w : findChildren<QWidget*>()) {
        int id = ctrlId(w);
        // A control with id -1 takes part just when that id was set explicitly; widgets without
        // the property are left out.
        if (id != -1 || w->property("ctrlId").isValid()) ids.push_back(id);
    }
    IdCheck r = checkControlIds(ids);
    // Each duplicate gets its own message box, and the list is returned as well.
    for (int id : r.duplicates)
        messageBox(qs(_T2(208)), qs(_T2(209)) + QString::number(id), MsgIcon::Warning);
    if (r.firstFree)
        messageBox(qs(_T2(208)), qs(_T2(207)) + QString::number(r.firstFree), MsgIcon::Critical);
    return r.duplicates;
}

// ---- Messages ------------------------------------------------------------------------------

std::optional<qintptr> Dialog::message(int msg, qintptr wParam, qintptr lParam) {
    // The handler may delete the dialog, and after that no member may be touched. The guard turns
    // null in that case.
    QPointer<Dialog> guard(this);
    if (handler_) {
        auto r = handler_(this, msg, wParam, lParam);
        // An answer from the handler ends the chain; without one it goes on, provided the dialog
        // still exists.
        if (r || !guard) return r;
    }
    if (auto r = HandleMessage(msg, wParam, lParam)) return r;
    // The dialog vanished inside HandleMessage, so 0 is returned as an answer and nothing further
    // runs.
    if (!guard) return 0;
    switch (msg) {
    case WM_COMMAND:
        // A command restarts the command timeout, except MSG_CLOSE_NOW, which must not prolong the
        // dialog it is closing.
        if (!timeoutHandle_.empty() && loWord(wParam) != MSG_CLOSE_NOW) RESETTIMEOUT(timeoutHandle_, timeoutTicks_);
        return OnCOMMAND(loWord(wParam), hiWord(wParam), lParam);
    case WM_SYSCOMMAND:
        return OnSYSCOMMAND(int(wParam));
    case WM_CLOSE:
        return OnCLOSE();
    case WM_DESTROY:
        OnDESTROY();
        return 0;
    case WM_ACTIVATE:
        OnACTIVATE(wParam != 0);
        return 0;
    case WM_TIMER:
        return OnTIMER(int(wParam));
    case MSG_SHOW:
        Show();
        return 1;
    case MSG_EDIT_SEEK_NOW:
        // wParam 0 runs every edit seek, any other value just the one with that id. List seeks
        // have no block to run.
        for (auto& [id, e] : seeks_)
            if (!e->list && (wParam == 0 || wParam == id)) CallSeek({id});
        return 1;
    default:
        return OnMessage(msg, wParam, lParam);
    }
}

std::optional<qintptr> Dialog::HandleMessage(int, qintptr, qintptr) { return std::nullopt; }

std::optional<qintptr> Dialog::OnCOMMAND(int id, int, qintptr) {
    // With a close button set, cancelling closes the dialog even if noCancel_ is on.
    if (closeButton_ && (id == closeButton_ || id == IDCANCEL || id == IDABORT || id == MSG_CLOSE_NOW)) {
        destroyDialog();
        return 1;
    }
    // With noCancel_ on and no close button, the cancel commands stay unanswered here and the
    // dialog remains open.
    if (!noCancel_ && (id == IDCANCEL || id == IDABORT)) {
        destroyDialog();
        return 1;
    }
    return std::nullopt;
}

std::optional<qintptr> Dialog::OnSYSCOMMAND(int cmd) {
    if (!noCancel_ && (cmd == SC_CLOSE || cmd == SC_CLOSE_4091)) {
        // The title bar thus ends in the same IDCANCEL command as a cancel button.
        Cancel();
        return 1;
    }
    return std::nullopt;
}

std::optional<qintptr> Dialog::OnCLOSE() {
    // As the standard dialog does: closing is Cancel.
    return sendMessage(this, WM_COMMAND, makeWParam(IDCANCEL, 0), 0);
}

void Dialog::OnACTIVATE(bool active) {
    auto& ctx = appContext();
    if (active) {
        ctx.activeDialog = this;
        ctx.helpId = helpId_;
    } else if (ctx.activeDialog == this) {
        // Cleared just while this dialog is still the active one: if another was activated first,
        // its entry must survive.
        ctx.activeDialog = nullptr;
        ctx.helpId = 0;
    }
    if (programHelp_) G().NHELPID = active ? helpId_ : 0;
}

void Dialog::OnSIZE(const QSize& newClient) {
    // A fixed dialog has nothing to move, and with a layout Qt arranges the controls; in both
    // cases just the reference size is updated.
    if (!resizable_ || layout()) {
        client_.setWidth(newClient.width());
        if (newClient.height() > 100) client_.setHeight(newClient.height());
        return;
    }
    std::vector<ChildGeom> geo;
    std::vector<QWidget*> kids;
    // Direct children are enough, since nested controls move along with their parent. Child
    // windows, such as dialogs opened from here, keep their own place.
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow()) continue;
        ChildGeom g;
        g.r = {w->x(), w->y(), w->width(), w->height()};
        g.skip = qobject_cast<QListWidget*>(w) || qobject_cast<QScrollBar*>(w);
        g.pushButton = qobject_cast<QPushButton*>(w) != nullptr;
        // geo and kids are filled in step, because the results are assigned back by index below.
        geo.push_back(g);
        kids.push_back(w);
    }
    const int sbw = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    auto r = adjustChildren(geo, client_.width(), client_.height(), newClient.width(),
                            newClient.height(), sbw);
    for (size_t i = 0; i < kids.size(); ++i) kids[i]->setGeometry(r[i].x, r[i].y, r[i].w, r[i].h);
    client_.setWidth(newClient.width());
    if (newClient.height() > 100) client_.setHeight(newClient.height());
}

std::optional<qintptr> Dialog::OnTIMER(int) { return std::nullopt; }

std::optional<qintptr> Dialog::OnMessage(int, qintptr, qintptr) { return std::nullopt; }

bool Dialog::event(QEvent* e) {
    // Spans the whole handling of the event, including the messages sent from here.
    MessageScope scope(this);
    switch (e->type()) {
    case QEvent::WindowActivate:
        if (!destroyed_) message(WM_ACTIVATE, 1, 0);
        break;
    case QEvent::WindowDeactivate:
        if (!destroyed_) message(WM_ACTIVATE, 0, 0);
        break;
    default:
        break;
    }
    return QDialog::event(e);
}

void Dialog::closeEvent(QCloseEvent* e) {
    // Qt must not hide the window by itself. The close request becomes SC_CLOSE, then a posted
    // IDCANCEL, and destroyDialog does the hiding if nothing answers before.
    e->ignore();
    if (!destroyed_) sendMessage(this, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Escape ends up here in Qt. The base method is not called, so the dialog stays open unless
// IDCANCEL leads to destroyDialog.
void Dialog::reject() {
    if (!destroyed_) sendMessage(this, WM_COMMAND, makeWParam(IDCANCEL, 0), 0);
}

void Dialog::accept() {
    // IDOK alone does not close the dialog: OnCOMMAND leaves it unanswered unless it is the close
    // button, so the handler has to act on it.
    if (!destroyed_) sendMessage(this, WM_COMMAND, makeWParam(IDOK, 0), 0);
}

void Dialog::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    if (initialised_ && !destroyed_) OnSIZE(size());
}

// ---- Seek ----------------------------------------------------------------------------------

void Dialog::setSeekClock(std::function<double()> clock) {
    // An empty function restores the steady clock. Tests can pass their own time; it applies to
    // every dialog.
    if (clock)
        seekClock() = std::move(clock);
    else
        seekClock() = [] {
            using namespace std::chrono;
            return duration<double>(steady_clock::now().time_since_epoch()).count();
        };
}

Dialog::SeekEntry* Dialog::seekEntry(int id) {
    auto it = seeks_.find(id);
    return it == seeks_.end() ? nullptr : it->second.get();
}

// Just stops the timer. The entry stays registered, and the next counting key starts it again.
void Dialog::stopSeek(int id) {
    if (auto* e = seekEntry(id))
        if (e->timer) e->timer->stop();
}

// Makes typing jump to the matching item of a list or combo box. False, after a message, when the
// id is missing or names another kind of control.
bool Dialog::ListSeek(int id, double resetTime) {
    QWidget* w = control(this, id);
    if (!w) {
        messageBox("Error", QString("Listseek-Element %1 not found!").arg(id), MsgIcon::Warning);
        return false;
    }
    if (!qobject_cast<QListWidget*>(w) && !qobject_cast<QComboBox*>(w)) {
        messageBox("Error",
                   QString("Seek-Element %1 must be Combobox or Listbox! (%2)")
                       .arg(id)
                       .arg(w->metaObject()->className()),
                   MsgIcon::Warning);
        return false;
    }
    auto e = std::make_unique<SeekEntry>();
    e->id = id;
    e->list = true;
    // Without a given time the typed text lasts three times the usual wait of an edit seek.
    e->time = resetTime > 0 ? resetTime : 3 * seekWaitTime();
    e->ctl = w;
    e->keyTarget = w;
    e->timer = new QTimer(w);  // goes with the control
    e->timer->setInterval(int(kSeekTick * 1000));
    // The dialog is the context object, so the connection ends with it.
    connect(e->timer, &QTimer::timeout, this, [this, id] { seekTick(id); });
    w->installEventFilter(this);
    seeks_[id] = std::move(e);
    return true;
}

bool Dialog::SeekControl(int id, SeekBlock block, double waitTime) {
    // A missing control gives a null pointer, both casts then fail, and the message below shows
    // "-" as its class.
    QWidget* w = control(this, id);
    QLineEdit* edit = qobject_cast<QLineEdit*>(w);
    // In a combo box the keys go to its inner line edit, so that is where the filter and the timer
    // belong. A combo that is not editable has none and is refused.
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        edit = c->lineEdit();
        if (!edit) {
            messageBox("Error", QString("Seek-Combobox %1 has not an Edit-Child!").arg(id),
                       MsgIcon::Warning);
            return false;
        }
    } else if (!edit) {
        messageBox("Error",
                   QString("Seek-Element %1 is not an Editelement! (%2)")
                       .arg(id)
                       .arg(w ? w->metaObject()->className() : "-"),
                   MsgIcon::Warning);
        return false;
    }
    if (!block) {
        messageBox("Error", QString("Seek-Block for Id%1 missing!").arg(id), MsgIcon::Warning);
        return false;
    }
    auto e = std::make_unique<SeekEntry>();
    e->id = id;
    e->list = false;
    e->block = std::move(block);
    e->time = waitTime > 0 ? waitTime : seekWaitTime();
    e->ctl = w;
    e->keyTarget = edit;
    e->timer = new QTimer(edit);
    e->timer->setInterval(int(kSeekTick * 1000));
    connect(e->timer, &QTimer::timeout, this, [this, id] { seekTick(id); });
    edit->installEventFilter(this);
    // Message 4088 sent to the control itself runs the seek at once.
    QPointer<Dialog> self(this);
    // The handler is attached to the control itself, not to its inner edit, and answers just this
    // one message. The QPointer covers a control that outlives the dialog.
    subclassWindow(w, [self, id](QWidget*, int msg, qintptr, qintptr) -> std::optional<qintptr> {
        if (msg != MSG_EDIT_SEEK_NOW || !self) return std::nullopt;
        self->CallSeek({id});
        return 1;
    });
    seeks_[id] = std::move(e);
    return true;
}

// Runs the blocks at once with key 0, while ValidateSeek passes -1 and the timer passes the last
// key typed, so a block can tell why it was called. Ids that are unknown or belong to lists are
// skipped.
void Dialog::CallSeek(const std::vector<int>& ids) {
    for (int id : ids)
        if (auto* e = seekEntry(id); e && !e->list && e->block)
            e->block(dlgItemText(this, id), id, 0);
}

void Dialog::ValidateSeek(const std::vector<int>& ids) {
    for (int id : ids)
        if (auto* e = seekEntry(id); e && !e->list && e->block)
            e->block(dlgItemText(this, id), id, -1);
}

void Dialog::seekTick(int id) {
    SeekEntry* e = seekEntry(id);
    if (!e || !e->ctl) return;
    if (e->list) {
        // The timer stops as soon as listSeekTick reports that there is nothing left to wait for.
        if (!listSeekTick(e->ls, e->time) && e->timer) e->timer->stop();
        return;
    }
    if (editSeekTick(e->es, e->time)) {
        // Stopped before the block runs: if the block opens a window with its own event loop, the
        // tick must not come again meanwhile.
        if (e->timer) e->timer->stop();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QPointer<Dialog> guard(this);
        // The block and the key are copied first, because the block may register the seek anew or
        // close the dialog and so free the entry.
        auto block = e->block;
        int key = e->es.lastKey;
        block(dlgItemText(this, id), id, key);
        QApplication::restoreOverrideCursor();
    }
}

bool Dialog::eventFilter(QObject* o, QEvent* ev) {
    if (ev->type() != QEvent::KeyPress) return QDialog::eventFilter(o, ev);
    SeekEntry* e = nullptr;
    for (auto& [id, s] : seeks_)
        if (s->keyTarget == o) e = s.get();
    // With seekOn_ off, or for a control without a seek, the key takes its normal way.
    if (!e || !seekOn_) return QDialog::eventFilter(o, ev);
    auto* k = static_cast<QKeyEvent*>(ev);
    int vk = virtualKey(k->key());
    // Function keys do not reach a control that has a seek.
    if (isFunctionKey(vk)) return true;  // swallowed
    if (e->list) {
        const QString t = k->text();
        // Arrows, Enter and shortcuts are not search text and go on to the list itself.
        if (t.isEmpty() || !t.at(0).isPrint() || (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return QDialog::eventFilter(o, ev);
        const int id = e->id;
        auto* lw = qobject_cast<QListWidget*>(e->ctl);
        auto* cb = qobject_cast<QComboBox*>(e->ctl);
        const int count = lw ? lw->count() : cb->count();
        const int current = lw ? lw->currentRow() : cb->currentIndex();
        auto itemText = [&](int i) { return lw ? lw->item(i)->text() : cb->itemText(i); };
        int idx = listSeekChar(e->ls, t.toStdString(), seekClock()(), count, current,
                               [&](int i, const std::string& p) {
                                   return itemText(i).startsWith(QString::fromStdString(p),
                                                                 Qt::CaseInsensitive);
                               });
        // start() on a running timer begins its interval again, so each character renews it.
        if (e->timer) e->timer->start();
        if (idx >= 0) {
            if (lw) {
                // Signals are blocked because the new row would otherwise send its own
                // LBN_SELCHANGE in addition to the one sent below.
                QSignalBlocker b(lw);
                lw->setCurrentRow(idx);
            } else {
                QSignalBlocker b(cb);
                cb->setCurrentIndex(idx);
            }
            sendMessage(this, WM_COMMAND, makeWParam(id, LBN_SELCHANGE), 0);
        }
        // The key is used up even without a match, or Qt's own keyboard search would move the row
        // as well.
        return true;
    }
    auto* edit = qobject_cast<QLineEdit*>(e->keyTarget);
    if (edit && edit->isReadOnly()) return QDialog::eventFilter(o, ev);
    // Printable characters for which virtualKey has no code get a fixed one, so that they also
    // start the wait.
    if (vk == 0 && !k->text().isEmpty() && k->text().at(0).isPrint()) vk = 0xBA;
    // The edit has not taken the key yet at this point. The block reads the text later, from the
    // timer, and so finds the new character in it.
    if (editSeekKey(e->es, vk) && e->timer) e->timer->start();
    return QDialog::eventFilter(o, ev);
}

// ---- List and combo helpers ----------------------------------------------------------------

std::vector<int> LBGETSELITEMS(const QWidget* dialog, int id) {
    // Rows count from 0 and come in ascending order; the result is empty when the dialog has no
    // such list.
    std::vector<int> out;
    if (auto* l = controlAs<QListWidget>(dialog, id))
        for (int i = 0; i < l->count(); ++i)
            if (l->item(i)->isSelected()) out.push_back(i);
    return out;
}

namespace {
// The current row is preferred, but in a list with multiple selection it may be unselected; then a
// selected item is taken instead. -1 means that nothing is selected.
int selectedRow(const QListWidget* l) {
    QListWidgetItem* it = l->currentItem();
    if (it && it->isSelected()) return l->currentRow();
    auto sel = l->selectedItems();
    return sel.isEmpty() ? -1 : l->row(sel.front());
}
}  // namespace

QString GETLBTEXT(const QWidget* dialog, int id, int index) {
    auto* l = controlAs<QListWidget>(dialog, id);
    if (!l) return {};
    // A negative index stands for the selected row; without a selection it stays negative and the
    // result is empty.
    if (index < 0) index = selectedRow(l);
    if (index < 0 || index >= l->count()) return {};
    return l->item(index)->text();
}

QString GETCBTEXT(const QWidget* dialog, int id, int index) {
    auto* c = controlAs<QComboBox>(dialog, id);
    if (!c) return {};
    // A negative index stands for the current entry, which is -1 itself when none is chosen.
    if (index < 0) index = c->currentIndex();
    if (index < 0 || index >= c->count()) return {};
    return c->itemText(index);
}

// Returns the number of items left, so 0 means that the last one went, and -1 that nothing was
// removed.
int REMOVELBTEXT(const QWidget* dialog, int id, int index) {
    auto* l = controlAs<QListWidget>(dialog, id);
    if (!l) return -1;
    if (index < 0) index = selectedRow(l);
    if (index < 0 || index >= l->count()) return -1;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete l->takeItem(index);
    return l->count();
}

int REMOVECBTEXT(const QWidget* dialog, int id, int index) {
    auto* c = controlAs<QComboBox>(dialog, id);
    if (!c) return -1;
    if (index < 0) index = c->currentIndex();
    if (index < 0 || index >= c->count()) return -1;
    c->removeItem(index);
    return c->count();
}

void CLEARLB(QWidget* list) {
    if (auto* l = qobject_cast<QListWidget*>(list)) l->clear();
    else if (auto* c = qobject_cast<QComboBox*>(list)) c->clear();
}

// Compares the beginnings without case: "ber" is found when the list holds "Berlin". An empty text
// matches the first item of any list that is not empty.
bool LBCHECKIFDOUBLE(const QString& text, const QWidget* list) {
    if (auto* l = qobject_cast<const QListWidget*>(list)) {
        for (int i = 0; i < l->count(); ++i)
            if (l->item(i)->text().startsWith(text, Qt::CaseInsensitive)) return true;
    } else if (auto* c = qobject_cast<const QComboBox*>(list)) {
        for (int i = 0; i < c->count(); ++i)
            if (c->itemText(i).startsWith(text, Qt::CaseInsensitive)) return true;
    }
    return false;
}

QString GETFILENAME(const QString& path) {
    int a = path.lastIndexOf(QLatin1Char('\\')), b = path.lastIndexOf(QLatin1Char('/'));
    // The later of the two separators counts: in "C:\a/b.txt" they stand at 2 and 4, so the name
    // starts at 5. Without a separator both are -1 and the whole text is returned, trimmed.
    return path.mid(std::max(a, b) + 1).trimmed();
}

}  // namespace vd::ui
