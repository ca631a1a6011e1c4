/*
 * Puts changes made at another workstation before the user. A save that met such changes runs
 * answerConflicts, which sends one question after another through askConflict and stops at the
 * first cancel; an installed hook answers in place of the modal box. Apart from that, watchRecord
 * hangs a RecordWatch on a window, which polls the record's state through callbacks and shows a
 * non-modal offer to reload. The timer and checkRecordNow run the same check, and the watch
 * remembers an open offer and a refusal so that neither asks twice.
 */
#include "ui/gui/samerecord.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <exception>

#include "ui/gui/appcontext.h"

namespace vd::ui {

namespace {

ConflictHook& conflictHook() {
    static ConflictHook hook;
    return hook;
}

// Only the test is trimmed: a value of blanks reads "(leer)", but " Bonn" keeps its leading blank,
// so a difference in spaces is not hidden.
QString shown(const QString& v) { return v.trimmed().isEmpty() ? QStringLiteral("(leer)") : v; }

// The watch of one window: its timer and its question.
class RecordWatch : public QObject {
public:
    RecordWatch(QWidget* window, RecordWatchTexts texts, std::function<db::StoredState()> state,
                std::function<bool()> unsaved, std::function<void()> reload)
        : QObject(window), window_(window), texts_(std::move(texts)), state_(std::move(state)),
          unsaved_(std::move(unsaved)), reload_(std::move(reload)) {
        // checkRecordNow finds the watch by this name. The class has no Q_OBJECT, so the type
        // alone would not tell it from other QObject children.
        setObjectName(QStringLiteral("vd_recordwatch"));
        timer_.setInterval(1000);
        connect(&timer_, &QTimer::timeout, this, [this] { check(); });
        timer_.start();
    }

    void check() {
        if (!window_ || !window_->isVisible() || QApplication::activeModalWidget()) return;
        db::StoredState st = db::StoredState::AsLoaded;
        // A throw leaves question_ and declined_ as they were, so one failed read neither closes
        // an open offer nor forgets a refusal.
        try {
            st = state_();
        } catch (const std::exception&) {
            return;  // a table that cannot be read now is checked again next time
        }
        // One box at most per watch. Closing it from here counts as a refusal in the finished
        // handler; the next check that still finds the record as loaded clears that again.
        if (question_) {
            // Saved or reloaded meanwhile: the offer has nothing left to offer.
            if (st == db::StoredState::AsLoaded) question_->close();
            return;
        }
        // After "&Nein" declined_ silences each later check while the record stays changed; only a
        // check that sees it as loaded again re-arms the offer for the next change.
        if (st == db::StoredState::AsLoaded) {
            declined_ = false;
            return;
        }
        if (declined_) return;
        const bool gone = st == db::StoredState::Gone;
        QString text = gone ? texts_.gone : texts_.changed + QStringLiteral("\nNeu laden?");
        if (!gone && unsaved_ && unsaved_())
            text += QStringLiteral("\n\nMit „Ja“ gehen Ihre noch nicht gespeicherten Eingaben verloren. Mit „Nein“ "
                                   "bleiben sie, und beim Speichern bleiben auch die Änderungen des anderen "
                                   "Arbeitsplatzes erhalten.");
        auto* box = new QMessageBox(gone ? QMessageBox::Information : QMessageBox::Question, window_->windowTitle(),
                                    text, QMessageBox::NoButton, window_);
        box->setObjectName(QStringLiteral("vd_reload"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Stays null for a deleted record, so the handler below never reloads there and "OK"
        // counts as declined, which keeps the notice from coming back every second.
        QPushButton* yes = nullptr;
        if (gone) {
            QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
            ok->setObjectName(QStringLiteral("ok"));
            box->setDefaultButton(ok);
            box->setEscapeButton(ok);
        } else {
            yes = box->addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
            QPushButton* no = box->addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
            yes->setObjectName(QStringLiteral("yes"));
            no->setObjectName(QStringLiteral("no"));
            box->setDefaultButton(yes);
            // Escape and the title bar's close button count as "&Nein", so neither can drop typed
            // input.
            box->setEscapeButton(no);
        }
        question_ = box;
        connect(box, &QMessageBox::finished, this, [this, box, yes] {
            const bool reload = yes && box->clickedButton() == yes;
            // Set before reload_() runs: if the reload throws, declined_ is already false and the
            // next check that still finds a change offers it again.
            declined_ = !reload;
            if (reload && window_) {
                try {
                    reload_();
                } catch (const std::exception&) {
                }
            }
        });
        // Not modal: the window, the menu and the bus stay usable while the offer waits. Nor
        // does it take the keyboard: it comes while the user may be typing, and a blank would
        // press its "Ja".
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->show();
    }

private:
    QPointer<QWidget> window_;
    RecordWatchTexts texts_;
    std::function<db::StoredState()> state_;
    std::function<bool()> unsaved_;
    std::function<void()> reload_;
    QTimer timer_;
    QPointer<QMessageBox> question_;
    bool declined_ = false;
};

}  // namespace

QString conflictText(const ConflictQuestion& q) {
    return q.what + QStringLiteral(" wurde inzwischen an einem anderen Arbeitsplatz geändert, auch das Feld „") +
           q.field + QStringLiteral("“, das Sie geändert haben.\n\nIhre Eingabe:\t") + shown(q.mine) +
           QStringLiteral("\nAnderer Arbeitsplatz:\t") + shown(q.theirs) +
           QStringLiteral("\n\nWelchen Wert wollen Sie speichern?");
}

void setConflictHook(ConflictHook hook) { conflictHook() = std::move(hook); }

ConflictAnswer askConflict(QWidget* window, const ConflictQuestion& q) {
    if (conflictHook()) return conflictHook()(window, q);
    QWidget* over = window ? window->window() : appContext().mainWindow.data();
    QMessageBox box(QMessageBox::Question, QStringLiteral("Gleichzeitige Änderung"), conflictText(q),
                    QMessageBox::NoButton, over);
    box.setObjectName(QStringLiteral("vd_conflict"));
    QPushButton* mine = box.addButton(QStringLiteral("&Meine behalten"), QMessageBox::AcceptRole);
    QPushButton* theirs = box.addButton(QStringLiteral("&Andere übernehmen"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    box.setDefaultButton(mine);
    box.setEscapeButton(cancel);
    box.exec();
    // Both value buttons have the same role, so the answer is told by the button itself; whatever
    // else ends the box is a cancel.
    if (box.clickedButton() == mine) return ConflictAnswer::KeepMine;
    if (box.clickedButton() == theirs) return ConflictAnswer::TakeTheirs;
    return ConflictAnswer::Cancel;
}

bool answerConflicts(QWidget* window, const QString& what, const std::vector<db::FieldQuestion>& questions,
                     db::Resolutions& answers) {
    // The flag stored is true for the user's own value. Answers given before a cancel stay in the
    // list (mine, then cancel: one entry and false), so the caller must go by the result. No
    // questions give true.
    for (const auto& q : questions) {
        const ConflictAnswer a = askConflict(
            window, {what, QString::fromStdString(q.label), QString::fromStdString(q.mine), QString::fromStdString(q.theirs)});
        if (a == ConflictAnswer::Cancel) return false;
        answers.answers.emplace_back(q.conflict, a == ConflictAnswer::KeepMine);
    }
    return true;
}

void watchRecord(QWidget* window, const RecordWatchTexts& texts, std::function<db::StoredState()> state,
                 std::function<bool()> unsaved, std::function<void()> reload) {
    if (!window) return;
    // The window owns the watch as its QObject parent, so nothing else deletes it. Each call adds
    // another watch, so call this once per window.
    new RecordWatch(window, texts, std::move(state), std::move(unsaved), std::move(reload));
}

void checkRecordNow(QWidget* window) {
    if (!window) return;
    for (auto* w : window->findChildren<RecordWatch*>(QStringLiteral("vd_recordwatch"), Qt::FindDirectChildrenOnly))
        w->check();
}

}  // namespace vd::ui
