/*
 * Shows the special search dialog and runs its search from the event loop. A click reaches start,
 * which checks the input and arms a timer; runSearch then does the work and serves events in
 * between, so the dialog stays usable and can stop it. One RunState is shared by all dialogs, so a
 * second run cannot start beside the first. The last hit is kept in search::searchMemory, where a
 * continued run picks up. Hits are passed to the function stored in addressWindowOpener, if one is
 * set.
 */
#include "search/gui/sondersuche.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "app/appobject.h"
#include "app/globals.h"
#include "base/settings.h"
#include "data/nettable.h"
#include "data/table.h"
#include "platform/pictures.h"
#include "search/sondersuche.h"
#include "ui/gui/desktop.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/dialog.h"
#include "ui/gui/services.h"

namespace vd::ui {
namespace {

constexpr const char* kTemplate = "ADRESSEN_3";
constexpr const char* kHandle = "hadrsuch";
constexpr int kTicks = 300;
constexpr int kHelpId = 228;
enum : int { ID_WARNTON = 109, ID_TEXT = 110, ID_OK = 112, ID_BEENDEN = 113, ID_WEITER = 114, ID_LAMP = 1001 };
constexpr int kTextLimit = 50;

// Holds the last signal given, as "file:" with the wave path or as "tone:440" or "tone:220".
QString& signalRecord() {
    static QString s;
    return s;
}

// The module's run: one at a time, for whichever dialog started it.
struct RunState {
    bool pending = false;  // started, waiting for the event loop
    bool running = false;
    bool cancel = false;
    // Pending counts as busy, so a second click before the timer fires starts nothing.
    bool busy() const { return pending || running; }
};
RunState& runState() {
    static RunState r;
    return r;
}

class SearchDialog : public Dialog {
public:
    // The lamp: phases 1-4 show Lampe1, 2, 3, 2; nothing while no run goes.
    void lamp(bool on) {
        auto* l = controlAs<QLabel>(this, ID_LAMP);
        if (!l) return;
        if (!on) {
            l->clear();
            return;
        }
        static const char* const names[] = {"Lampe1", "Lampe2", "Lampe3", "Lampe2"};
        l->setPixmap(picture(QLatin1String(names[phase_ - 1])));
        // Runs 1, 2, 3, 4 and back to 1 (4 % 4 + 1), so the index above stays within 0 to 3.
        // Switching the lamp off leaves the phase alone, and the next run goes on from there.
        phase_ = phase_ % 4 + 1;
    }

protected:
    void OnINITDIALOG() override {
        setCommandTimeout(kHandle, kTicks);
        if (auto* r = controlAs<QRadioButton>(this, 101)) r->setChecked(true);
        if (auto* c = controlAs<QCheckBox>(this, ID_WARNTON)) c->setChecked(search::searchMemory().warningTone);
        // The whole text is searched for: as long as the longest field searched (the remark).
        if (auto* e = controlAs<QLineEdit>(this, ID_TEXT)) e->setMaxLength(kTextLimit);
        // Off in each new dialog until a fresh run finds something, even if the memory still holds
        // a hit from an earlier dialog.
        if (QWidget* b = control(this, ID_WEITER)) b->setEnabled(false);
        setActiveHelpId(kHelpId);
        setIniEntry("Adressen_3");
        Dialog::OnINITDIALOG();
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        switch (id) {
            case ID_WARNTON:
                // Stored at once, so a change made during a run already counts for the signal at
                // its end.
                if (auto* c = controlAs<QCheckBox>(this, ID_WARNTON)) search::searchMemory().warningTone = c->isChecked();
                return 1;
            case ID_OK: start(false); return 1;
            case ID_WEITER: start(true); return 1;
            case ID_BEENDEN:
            case IDCANCEL:
            case IDABORT:
            case MSG_CLOSE_NOW:
                // Set before the busy test: a run in progress sees it at its next callback, and a
                // pending one gives up when its timer fires. Left set while idle it does no harm,
                // as start clears it.
                runState().cancel = true;
                // "Beenden" during a run only stops the run; the close command always closes.
                if (!runState().busy() || id == MSG_CLOSE_NOW) destroyDialog();
                return 1;
            default: return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

private:
    // The button ids give the criterion directly: 101 is 1, 108 is 8. With no button checked, 1 is
    // used.
    int criterion() const {
        for (int id : {101, 102, 103, 104, 105, 106, 107, 108})
            if (auto* r = controlAs<QRadioButton>(this, id); r && r->isChecked()) return id - 100;
        return 1;
    }

    void start(bool continued);
    int phase_ = 1;
};

// The found / not-found signal, only with the warning tone on.
void giveSignal(bool found) {
    if (!search::searchMemory().warningTone) return;
    const char* key = found ? "Adresse_gefunden" : "Adresse_nicht_gefunden";
    // Without an entry under WAVES the value is empty and a tone is played instead, the higher one
    // for a hit.
    const std::string wave = GETPVPROFSTRING("WAVES", key, "", G().INIDATEI);
    if (!wave.empty()) {
        signalRecord() = QStringLiteral("file:") + QString::fromStdString(wave);
        DOAUDIO(QString::fromStdString(wave));
    } else {
        signalRecord() = QStringLiteral("tone:%1").arg(found ? 440 : 220);
        SOUND(found ? 440 : 220, 40);
    }
}

// One run, started from the event loop so that no handler of the dialog is on the stack while
// the run serves events (the dialog may be closed meanwhile; it is only reached through `dlg`).
void runSearch(QPointer<SearchDialog> dlg, int criterion, QString text, bool continued) {
    RunState& rs = runState();
    if (rs.running) return;
    // Must come before the returns below. If pending stayed set, busy would hold for good and each
    // later click would be ignored.
    rs.pending = false;
    VD_DDE* app = OAPP();
    if (rs.cancel || !dlg || dlg->lDestroyed() || !app || !app->kundenst() || !app->kontakt()) return;
    auto& mem = search::searchMemory();
    // Set before events are served, so that clicks delivered during the run find it busy.
    rs.running = true;
    dlg->lamp(true);
    search::Status st = search::Status::Cancelled;
    search::Hit hit;
    bool wasContinued = false;
    try {
        // Only a continued run gets the place of the last hit; a fresh one gets no starting place.
        search::SpecialSearch s(app->kundenst()->table(), app->kontakt()->table(), criterion, text.toStdString(),
                                continued ? mem.last : std::nullopt);
        auto lampAt = std::chrono::steady_clock::now();
        st = s.run([&] {
            // Events are served before the tests, so a click on "Beenden" or a closed dialog takes
            // effect in this same call. The dialog may be gone afterwards, hence the check of dlg
            // before the lamp is touched.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!dlg || dlg->lDestroyed() || rs.cancel) return false;
            const auto now = std::chrono::steady_clock::now();
            // If calls come 30 ms apart, the seventh, at 210 ms, is the first to change the lamp.
            if (now - lampAt >= std::chrono::milliseconds(200)) {
                dlg->lamp(true);
                lampAt = now;
            }
            return true;
        }, searchServeInterval());
        // Copied out here because the search object ends with the try block.
        hit = s.hit();
        wasContinued = s.continued();
    } catch (const std::exception& e) {
        // A failed run must also release the state, or no further search could start.
        rs.running = false;
        if (dlg) dlg->lamp(false);
        MODELESSMSG(QString::fromUtf8(e.what()), 20);
        return;
    }
    rs.running = false;
    if (!dlg || dlg->lDestroyed()) return;  // closed while the run went: nothing more to show
    dlg->lamp(false);
    // A stopped run gives no signal and no message, and the last hit stays stored for continuing.
    if (st == search::Status::Cancelled) return;
    auto& open = addressWindowOpener();
    if (st == search::Status::Found) {
        mem.last = hit.at;
        mem.lastHit = hit;
        // Set before the address window is opened, so code called from there already finds the new
        // number.
        G().KUN2 = hit.number;
        giveSignal(true);
        // A continued run needs no enabling, since its button had to be enabled for the click.
        if (!continued)
            if (QWidget* b = control(dlg, ID_WEITER)) b->setEnabled(true);
        if (open) open(text, hit.addressRecno, hit.contactRecno);
        return;
    }
    giveSignal(false);
    // A continued run that found nothing keeps the last hit and shows its address again.
    if (continued && mem.last && open) open(text, mem.lastHit.addressRecno, mem.lastHit.contactRecno);
    // Tested again, because the opener called above may have led to the dialog being closed. The
    // wording follows what the search reports about continuing, not which button was pressed.
    if (dlg)
        MODELESSMSG(QString::fromStdString(search::notFoundText(criterion, text.toStdString(), wasContinued)), 10, dlg,
                    ID_BEENDEN);
}

void SearchDialog::start(bool continued) {
    if (runState().busy()) return;  // a click while a run goes is ignored
    const QString text = dlgItemText(this, ID_TEXT);
    // Blanks alone are refused, but the text is handed on untrimmed, so blanks around a word reach
    // the search.
    if (text.trimmed().isEmpty()) {
        MODELESSMSG(QStringLiteral("Suchtext darf nicht leer sein!"));
        return;
    }
    if (continued && !search::searchMemory().last) return;
    // Marked here and not in the timer, to close the gap between the click and the start. Clearing
    // cancel removes what an earlier "Beenden" or close left behind.
    runState().pending = true;
    runState().cancel = false;
    // A timer, not a posted call: the run's own serving then delivers posted events too.
    QTimer::singleShot(1, Qt::PreciseTimer, qApp, [dlg = QPointer<SearchDialog>(this), c = criterion(), text, continued] {
        // The timer hangs on qApp, not on the dialog: if the dialog goes first, runSearch is still
        // called and clears pending. Criterion and text are those of the moment of the click.
        runSearch(dlg, c, text, continued);
    });
}

QRadioButton* radio(QWidget* parent, int id, const char* text) {
    return makeControl<QRadioButton>(parent, id, QString::fromUtf8(text));
}

}  // namespace

// Empty until a caller assigns a function through the reference. It receives the search text, the
// address record number and the contact record number.
std::function<void(const QString&, uint32_t, uint32_t)>& addressWindowOpener() {
    static std::function<void(const QString&, uint32_t, uint32_t)> f;
    return f;
}

std::chrono::milliseconds& searchServeInterval() {
    static std::chrono::milliseconds ms(30);
    return ms;
}

// True from the click on, not just from the start of the search itself.
bool searchRunning() { return runState().busy(); }
QString lastSearchSignal() { return signalRecord(); }

void registerSearchTemplates() {
    if (hasTemplate(kTemplate)) return;
    registerTemplate(kTemplate, [](Dialog& d) {
        d.setWindowTitle(QStringLiteral("Adress - Suche"));
        auto* outer = new QVBoxLayout(&d);
        auto* main = new QGroupBox(QStringLiteral("Hauptadresse"), &d);
        auto* mv = new QVBoxLayout(main);
        mv->addWidget(radio(main, 101, "&Name"));
        mv->addWidget(radio(main, 102, "&Straße"));
        mv->addWidget(radio(main, 103, "O&rt"));
        mv->addWidget(radio(main, 104, "&Telefon oder Fax"));
        // The remark stands in the first box but has id 108, because ids follow the criterion
        // numbers and not the layout.
        mv->addWidget(radio(main, 108, "B&emerkung"));
        auto* contact = new QGroupBox(QStringLiteral("Ansprechpartner"), &d);
        setCtrlId(contact, 111);
        auto* cv = new QVBoxLayout(contact);
        cv->addWidget(radio(contact, 105, "Na&me"));
        cv->addWidget(radio(contact, 106, "&Vorname"));
        cv->addWidget(radio(contact, 107, "&Abteilung"));
        // One group over both boxes, as one set of radio buttons.
        auto* group = new QButtonGroup(&d);
        // Needs both boxes filled first, since each button is looked up by its id.
        for (int id = 101; id <= 108; ++id) group->addButton(controlAs<QRadioButton>(&d, id), id);
        auto* top = new QHBoxLayout;
        top->addWidget(main);
        auto* right = new QVBoxLayout;
        right->addWidget(contact);
        auto* lampRow = new QHBoxLayout;
        lampRow->addWidget(makeControl<QCheckBox>(&d, ID_WARNTON, QStringLiteral("&Warnton")));
        lampRow->addStretch(1);
        auto* lampLabel = makeControl<QLabel>(&d, ID_LAMP, QString());
        // A fixed size keeps the row from shifting when the lamp is cleared.
        lampLabel->setFixedSize(28, 22);
        lampRow->addWidget(lampLabel);
        right->addLayout(lampRow);
        right->addStretch(1);
        top->addLayout(right);
        outer->addLayout(top);
        auto* textRow = new QHBoxLayout;
        auto* edit = makeControl<QLineEdit>(&d, ID_TEXT);
        auto* cap = new QLabel(QStringLiteral("S&uchtext"), &d);
        cap->setBuddy(edit);
        textRow->addWidget(cap);
        textRow->addWidget(edit, 1);
        outer->addLayout(textRow);
        auto* row = new QHBoxLayout;
        auto* ok = makeControl<QPushButton>(&d, ID_OK, QStringLiteral("&OK"));
        ok->setDefault(true);
        row->addWidget(ok);
        row->addWidget(makeControl<QPushButton>(&d, ID_WEITER, QStringLiteral("&Fortsetzen")));
        row->addWidget(makeControl<QPushButton>(&d, ID_BEENDEN, QStringLiteral("&Beenden")));
        outer->addLayout(row);
    });
}

QWidget* ADRSONDERSUCHE() {
    // Uses the close command and not ID_BEENDEN, which during a run would only stop it and leave
    // the old dialog open. If a run is still ending, clicks in the new dialog are ignored until it
    // is done.
    if (QWidget* open = WindowRegistry::get(kHandle)) sendMessage(open, WM_COMMAND, MSG_CLOSE_NOW);
    registerSearchTemplates();
    auto* d = new SearchDialog;
    d->_Set_cDlgName(kTemplate);
    if (!BUILDDIALOG(d, kTemplate)) return nullptr;
    LISTDIALOG(d, kHandle, kTicks);
    d->Show();
    if (QWidget* e = control(d, ID_TEXT)) e->setFocus();
    return d;
}

}  // namespace vd::ui
