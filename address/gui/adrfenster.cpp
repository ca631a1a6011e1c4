/*
 * Runs the small read-only address windows, several at a time, each tied to a row of the
 * note-window table. Both NBR_KUND entries can end in openFound, which checks for room, looks up
 * the target, sets KUN2 and PART2 and only then has the dialog built; the dialog needs its table
 * row before start() fills it. From then on stepping, searching and printing go through fill(),
 * which reads the address afresh and passes the result to the members, the table row and the two
 * globals. Activating a window copies its row back to KUN2 and PART2, so they follow the window in
 * use. Attachments load separately, through a posted MSG_NOTE_SAVED.
 */
#include "address/gui/adrfenster.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "address/adrfenster.h"
#include "address/gui/adredit.h"
#include "address/gui/adrtabs.h"
#include "ui/gui/browse.h"
#include "app/globals.h"
#include "app/notiztable.h"
#include "app/timeouts.h"
#include "base/settings.h"
#include "notes/notiz.h"
#include "platform/browser.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/dialog.h"
#include "ui/gui/services.h"

namespace vd::ui {
namespace {

constexpr const char* kTemplate = "ADRESSEN_1";
constexpr int kTicks = 900;
constexpr int kHelpId = 229;
enum : int {
    ID_DRUCKEN = 103,
    ID_COPY = 105,
    ID_NOTIZ = 106,
    ID_PREV = 108,
    ID_NEXT = 109,
    ID_MAPS = 110,
    ID_BEENDEN = 113,
    ID_TEXT = 1102,
    ID_SUCHEN = 1107,
    ID_SCROLL = 1120,
    ID_ROW = 150,
    ID_TAB = 222,
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The windows stand in the order they were opened. Each call first drops entries whose widget Qt
// has deleted (the QPointer is null) or whose dialog already counts as destroyed although the
// object still exists. As a call can erase entries, iterators from an earlier call must not be
// used after it.
std::vector<QPointer<QWidget>>& openWindows() {
    static std::vector<QPointer<QWidget>> list;
    std::erase_if(list, [](const QPointer<QWidget>& w) {
        auto* d = qobject_cast<Dialog*>(w.data());
        return !d || d->lDestroyed();
    });
    return list;
}

// Left and right in the search field step like the scroll bar.
class ArrowKeys : public QObject {
public:
    ArrowKeys(QWidget* window, QObject* parent) : QObject(parent), window_(window) {}
    // Returning true keeps the key from the line edit, so Left and Right do not move the text
    // cursor there. The command is posted, not sent: the step runs after the key event is over.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Left || key == Qt::Key_Right) {
                postMessage(window_, WM_COMMAND, key == Qt::Key_Left ? ID_PREV : ID_NEXT);
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    QWidget* window_;
};

class AddressWindow : public Dialog {
public:
    explicit AddressWindow(const addr::Shown& shown) : shown_(shown) {}

    // After the row is taken: the row's columns, the text, the tabs.
    void start(const std::string& timeoutName) {
        name_ = timeoutName;
        // The table knows the window by its pointer value, entered by HANDLENOTIZ before start()
        // is called. Row 0 stands for no row; fill() and OnACTIVATE leave the table alone then.
        row_ = HNOTIZ().rowOf(reinterpret_cast<std::uintptr_t>(this));
        fill();
        // fill() does not load attachments. The message does, and it runs fill() a second time.
        postMessage(this, MSG_NOTE_SAVED);
        if (tabs_) tabs_->setCurrentIndex(0);
        if (QWidget* s = control(this, ID_SUCHEN)) s->setFocus();
    }

    // Built from the address parts kept by the last successful fill(), so the map belongs to the
    // address on display without reading the table again.
    QString mapsUrl() const { return qs(addr::mapsUrl(street_, postcode_, town_, country_)); }
    void openMap() {
        if (!browserCheck()()) {
            MODELESSMSG(QStringLiteral("Kein Webbrowser installiert: die Karte kann nicht angezeigt werden."), 40);
            return;
        }
        desktopOpener()(mapsUrl());
    }

protected:
    void OnINITDIALOG() override {
        setCloseButton(ID_BEENDEN);
        // Qt keeps override cursors on a stack, so this call needs its counterpart at the end of
        // the method.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        tabs_ = findChild<AddressTabs*>();
        if (auto* text = controlAs<QPlainTextEdit>(this, ID_TEXT)) installLinkAction(text);
        if (auto* s = controlAs<QLineEdit>(this, ID_SUCHEN)) s->installEventFilter(new ArrowKeys(this, s));
        if (auto* bar = controlAs<QScrollBar>(this, ID_SCROLL)) {
            connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
                if (action == QAbstractSlider::SliderSingleStepSub || action == QAbstractSlider::SliderPageStepSub)
                    postMessage(this, WM_COMMAND, ID_PREV);
                else if (action == QAbstractSlider::SliderSingleStepAdd || action == QAbstractSlider::SliderPageStepAdd)
                    postMessage(this, WM_COMMAND, ID_NEXT);
                // The bar serves as a pair of buttons. Its range is 0 to 2 and it goes back to 1
                // after each action, so there is room for a further step in either direction; left
                // at 0 or 2, it could not move on that way.
                bar->setSliderPosition(1);
            });
        }
        if (tabs_) {
            tabs_->initAdditional();
            // Tab indexes count from 0 and the hidden field takes the number from 1: the second
            // tab writes 2.
            connect(tabs_, &QTabWidget::currentChanged, this,
                    [this](int i) { setDlgItemText(this, ID_TAB, QString::number(i + 1)); });
        }
        if (QWidget* b = control(this, ID_NOTIZ)) b->setEnabled(G().KUND_NOT);
        setActiveHelpId(kHelpId);
        setIniEntry("Adressen_1");
        setSaveWnd(false);
        Dialog::OnINITDIALOG();
        QApplication::restoreOverrideCursor();
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        // Any command counts as use and starts the time-out again. MSG_CLOSE_NOW is left out
        // because the expired time-out itself sends it, and name_ is empty until start() has run.
        if (id != MSG_CLOSE_NOW && !name_.empty()) RESETTIMEOUT(name_, kTicks);
        switch (id) {
            case ID_PREV:
            case ID_NEXT: showAddress(addr::stepWindow(shown_, id == ID_NEXT)); return 1;
            case ID_SUCHEN:
                if (notify == EN_CHANGE) {
                    // A text that folds to nothing (digits only) leaves the window as it is.
                    if (auto s = addr::searchWindow(dlgItemText(this, ID_SUCHEN).toStdString())) showAddress(*s);
                }
                return 1;
            case ID_NOTIZ:
                if (addressNoteHook()) addressNoteHook()(shown_.addressRecno);
                return 1;
            case ID_DRUCKEN:
                fill();  // refreshes the print array
                if (addressWindowPrintHook()) addressWindowPrintHook()(this, printArray_);
                return 1;
            case ID_COPY:
                if (auto* e = controlAs<QPlainTextEdit>(this, ID_TEXT))
                    QApplication::clipboard()->setText(e->textCursor().selectedText());
                return 1;
            case ID_MAPS: openMap(); return 1;
            default: return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

    std::optional<qintptr> OnMessage(int msg, qintptr wParam, qintptr lParam) override {
        // Besides the attachments, the text is read again, which brings the mark on the Notiz
        // button up to date.
        if (msg == MSG_NOTE_SAVED) {
            if (tabs_) tabs_->fillAttachments(shown_.number);
            fill();
            return 1;
        }
        return Dialog::OnMessage(msg, wParam, lParam);
    }

    void OnACTIVATE(bool active) override {
        Dialog::OnACTIVATE(active);
        if (!active || row_ == 0) return;
        const NotizRow& r = HNOTIZ().row(row_);
        // The row is used only while it still belongs to this window; otherwise its text and n5
        // would put another window's address into the globals.
        if (r.window != reinterpret_cast<std::uintptr_t>(this)) return;
        G().KUN2 = r.text;
        G().PART2 = uint32_t(r.n5);
    }

private:
    void showAddress(const addr::Shown& s) {
        // The number is compared after fill(), which may replace shown_. A step to another contact
        // of the same address keeps the number, so the attachments, which depend on the number
        // alone, are not loaded again.
        const std::string before = shown_.number;
        shown_ = s;
        fill();
        if (shown_.number != before) postMessage(this, MSG_NOTE_SAVED);
    }

    // ADRESSFUELL with the window's controls; the row and the globals follow.
    void fill() {
        // The result goes into a local first. If windowText throws or reports no success, the
        // text, the table row and the globals have not been touched.
        addr::WindowText w;
        try {
            w = addr::windowText(shown_.addressRecno, shown_.contactRecno, G().KUND_NOT);
        } catch (const std::exception& e) {
            MODELESSMSG(QString::fromUtf8(e.what()), 20);
            return;
        }
        if (!w.ok) return;
        shown_ = w.shown;
        printArray_ = w.printArray;
        street_ = w.street;
        postcode_ = w.postcode;
        town_ = w.town;
        country_ = w.country;
        if (row_ > 0) {
            // The row mirrors the window: n4 is the address record, n5 the contact record and text
            // the address number. OnACTIVATE reads text and n5 back, so they must be written
            // together with the display.
            NotizRow& r = HNOTIZ().row(row_);
            r.n4 = shown_.addressRecno;
            r.n5 = shown_.contactRecno;
            r.text = shown_.number;
        }
        G().KUN2 = shown_.number;
        G().PART2 = shown_.contactRecno;
        if (tabs_) tabs_->fillAdditional(shown_.number);
        QString text = qs(w.text);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (auto* e = controlAs<QPlainTextEdit>(this, ID_TEXT)) e->setPlainText(text);
        // The exclamation mark needs both the note option and an existing note. The caption is set
        // on each fill, so it also disappears when the next address has none.
        if (auto* b = controlAs<QPushButton>(this, ID_NOTIZ))
            b->setText(G().KUND_NOT && w.hasNote ? QStringLiteral("&Notiz !") : QStringLiteral("&Notiz"));
        setWindowTitle(QStringLiteral("Adresse ") + qs(shown_.number));
    }

    addr::Shown shown_;
    int row_ = 0;
    std::string name_;
    AddressTabs* tabs_ = nullptr;
    // As of the last successful fill(); the print command runs fill() first and then hands this to
    // the hook.
    std::vector<std::string> printArray_;
    std::string street_, postcode_, town_, country_;
};

QPushButton* button(QWidget* parent, int id, const char* text) {
    return makeControl<QPushButton>(parent, id, QString::fromUtf8(text));
}

// Room in the note-window table, asked before anything changes.
bool roomForWindow() {
    if (notes::prepareFreeRow()) return true;
    MODELESSMSG(QString::fromUtf8(notes::kTooManyNotes), 20);
    return false;
}

// The order of the steps matters: the dialog must exist before HANDLENOTIZ can enter it, and the
// row and its name must exist before start() reads them. Null is returned when the dialog is not
// built or gets no row.
QWidget* openWindow(const addr::Shown& target) {
    registerAddressWindowTemplates();
    auto* d = new AddressWindow(target);
    d->_Set_cDlgName(kTemplate);
    if (!BUILDDIALOG(d, kTemplate)) return nullptr;
    const std::string name = HANDLENOTIZ(d, 0, QStringLiteral(" "));
    if (name.empty()) {
        d->destroyDialog();
        return nullptr;
    }
    // Names go with table rows and can come up again, so a time-out already listed under this name
    // is restarted, not added twice.
    if (timeouts().ticksOf(name)) RESETTIMEOUT(name, kTicks);
    else
        ADDTIMEOUT(name, kTicks, [name] {
            // The callback keeps only the name and looks the window up when it fires, so it holds
            // no pointer to a window that may be gone by then.
            if (QWidget* w = timeoutWindow(name)) sendMessage(w, WM_COMMAND, MSG_CLOSE_NOW);
        });
    d->start(name);
    // Cascade: 20 pixels right and down for every other address window.
    auto& list = openWindows();
    QPoint origin(60, 60);
    if (QWidget* m = mainWindowWidget()) origin = m->geometry().topLeft() + QPoint(40, 80);
    // Beside an open search dialog, so that its buttons stay in reach for the next hit.
    if (QWidget* s = WindowRegistry::get("hadrsuch"); s && s->isVisible())
        origin = QPoint(s->frameGeometry().right() + 10, s->frameGeometry().top());
    // The new window is not in the list yet, so the count is that of the others. With two open and
    // no main or search window, it goes to 60 + 2 * 20 = 100 in both directions.
    d->move(origin + QPoint(20, 20) * int(list.size()));
    list.emplace_back(d);
    d->Show();
    if (QWidget* s = control(d, ID_SUCHEN)) s->setFocus();
    return d;
}

}  // namespace

std::function<void(QWidget*, const std::vector<std::string>&)>& addressWindowPrintHook() {
    static std::function<void(QWidget*, const std::vector<std::string>&)> hook;
    return hook;
}

// Null or a widget of another kind gives an empty string.
QString addressWindowMapsUrl(QWidget* window) {
    auto* w = dynamic_cast<AddressWindow*>(window);
    return w ? w->mapsUrl() : QString();
}

std::vector<QWidget*> addressWindows() {
    std::vector<QWidget*> out;
    for (const auto& w : openWindows())
        if (auto* d = qobject_cast<Dialog*>(w.data()); d && !d->lDestroyed()) out.push_back(d);
    return out;
}

void registerAddressWindowTemplates() {
    // Asked before each window is opened, so the template is registered just once.
    if (hasTemplate(kTemplate)) return;
    registerTemplate(kTemplate, [](Dialog& d) {
        d.setWindowTitle(QStringLiteral("Adresse"));
        auto* outer = new QVBoxLayout(&d);
        auto* page = new QWidget;
        auto* pv = new QVBoxLayout(page);
        auto* text = makeControl<QPlainTextEdit>(page, ID_TEXT);
        text->setReadOnly(true);
        text->setMinimumHeight(text->fontMetrics().lineSpacing() * 10);
        text->setMinimumWidth(text->fontMetrics().averageCharWidth() * 64);
        pv->addWidget(text, 1);
        auto* tabs = new AddressTabs(&d, page);
        outer->addWidget(tabs, 1);
        auto* searchRow = new QHBoxLayout;
        auto* search = makeControl<QLineEdit>(&d, ID_SUCHEN);
        auto* cap = new QLabel(QStringLiteral("&Suchen"), &d);
        cap->setBuddy(search);
        searchRow->addWidget(cap);
        searchRow->addWidget(search, 1);
        auto* bar = makeControl<QScrollBar>(&d, ID_SCROLL, Qt::Horizontal);
        bar->setRange(0, 2);
        bar->setValue(1);
        bar->setFixedWidth(60);
        bar->setToolTip(QStringLiteral("Voriger / nächster Ansprechpartner"));
        searchRow->addWidget(bar);
        outer->addLayout(searchRow);
        auto* row = new QHBoxLayout;
        row->addWidget(button(&d, ID_NOTIZ, "&Notiz"));
        row->addWidget(button(&d, ID_DRUCKEN, "&Drucken"));
        row->addWidget(button(&d, ID_MAPS, "&Maps"));
        row->addStretch(1);
        row->addWidget(button(&d, ID_BEENDEN, "&Beenden"));
        outer->addLayout(row);
        for (int id : {ID_ROW, ID_TAB}) makeControl<QLineEdit>(&d, id)->hide();
        d.setResizable(true);
    });
}

namespace {

// Room first, then the address and contact; the globals change only when a window opens.
QWidget* openFound(const std::function<std::optional<addr::Shown>()>& find) {
    if (!roomForWindow()) return nullptr;
    std::optional<addr::Shown> target;
    try {
        // The lookup runs inside the try block: an exception from it ends as a message and a null
        // result, with KUN2 and PART2 unchanged.
        target = find();
    } catch (const std::exception& e) {
        MODELESSMSG(QString::fromUtf8(e.what()), 20);
        return nullptr;
    }
    if (!target) {
        MODELESSMSG(QStringLiteral("Keine Adressen vorhanden !"));
        return nullptr;
    }
    G().KUN2 = target->number;
    G().PART2 = target->contactRecno;
    return openWindow(*target);
}

}  // namespace

QWidget* NBR_KUND() {
    return openFound([] {
        const std::string partName = GETPVPROFSTRING("Optionen", "PartName", "", G().INIDATEI);
        return addr::nextWindowTarget(G().KUN2, G().PART2, partName);
    });
}

QWidget* NBR_KUND(const QString&, uint32_t record, uint32_t contact) {
    // Row 0 means that no window shows this record and contact. The window is reached through the
    // time-out name of its row; if none is found there, the code goes on and opens a new one.
    if (int row = addr::rowShowingRecord(record, contact)) {
        if (QWidget* w = timeoutWindow(notizName(row))) {
            if (QWidget* m = mainWindowWidget(); m && m->isMinimized()) m->showNormal();
            if (w->isMinimized()) w->showNormal();
            w->show();
            w->raise();
            w->activateWindow();
            return w;
        }
    }
    // The record served only the search for an open window. The new one takes its address from
    // KUN2, so the caller must have set KUN2 to the hit's number before.
    return openFound([contact] { return addr::hitWindowTarget(G().KUN2, contact); });
}

}  // namespace vd::ui
