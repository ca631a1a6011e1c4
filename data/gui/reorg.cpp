#include "data/gui/reorg.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/appobject.h"
#include "app/globals.h"
#include "app/timeouts.h"
#include "base/texts.h"
#include "data/nettable.h"
#include "data/reorg.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/dialog.h"
#include "ui/gui/progress.h"
#include "ui/gui/services.h"

namespace vd::ui {

namespace {
constexpr const char* kTemplate = "reorg";
// Control ids of the two buttons; a click brings them back in the low word of wParam.
constexpr int kYes = 112, kNo = 113;

QString text(int id) { return QString::fromStdString(T2(id)); }
}  // namespace

// Returns a reference to the one static function, so a caller can assign to it. While it is set,
// askReorg takes its answer and shows no dialog.
std::function<bool()>& reorgQuestionHook() {
    static std::function<bool()> hook;
    return hook;
}

void registerReorgTemplate() {
    if (hasTemplate(kTemplate)) return;
    registerTemplate(kTemplate, [](Dialog& d) {
        d.setWindowTitle(QStringLiteral("Datenbank - Reorganisation"));
        auto* outer = new QVBoxLayout(&d);
        outer->setContentsMargins(16, 16, 16, 12);
        outer->setSpacing(14);
        outer->addWidget(new QLabel(QStringLiteral("Reorganisation starten ?"), &d));
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        for (auto [id, t] : {std::pair{kYes, "&Ja"}, std::pair{kNo, " &Nein"}}) {
            auto* b = makeControl<QPushButton>(&d, id, QString::fromUtf8(t));
            // Keeps Qt from making either button the automatic default for Enter.
            b->setAutoDefault(false);
            row->addWidget(b);
        }
        row->addStretch(1);
        outer->addLayout(row);
        // Wide enough for the whole title.
        d.setMinimumWidth(d.fontMetrics().horizontalAdvance(d.windowTitle()) + 140);
    });
}

bool askReorg() {
    if (reorgQuestionHook()) return reorgQuestionHook()();
    registerReorgTemplate();
    // Starting with "Nein" covers a dialog that ends without any WM_COMMAND. The handler writes to
    // this local by reference, which holds because exec returns before the function does.
    int answer = kNo;
    auto* d = new Dialog;
    d->setSaveWnd(false);
    d->setHandler([&answer](QWidget* w, int msg, qintptr wParam, qintptr) -> std::optional<qintptr> {
        if (msg != WM_COMMAND) return std::nullopt;
        const int id = loWord(wParam);
        // Only "Ja" starts; every other way out is "Nein".
        answer = id == kYes ? kYes : kNo;
        static_cast<QDialog*>(w)->done(0);
        return 1;
    });
    if (!d->init(mainWindowWidget(), kTemplate)) {
        delete d;
        return false;
    }
    d->setModal(true);
    d->adjustSize();
    // Needs the final size, hence after adjustSize. With the main window centred at (500, 400) and
    // a 300 x 100 dialog, rect().center() is (149, 49) and the dialog goes to (351, 351).
    if (QWidget* m = mainWindowWidget()) d->move(m->geometry().center() - d->rect().center());
    // Focus on "Nein" means that a stray press of the space bar does not start the run.
    if (QWidget* no = control(d, kNo)) no->setFocus();
    d->exec();
    delete d;
    return answer == kYes;
}

QString backupStatusText(const std::string& archive) {
    const QFileInfo f(QString::fromStdString(archive));
    return QStringLiteral("Sicherung: %1 im Ordner %2").arg(f.fileName(), QDir::toNativeSeparators(f.absolutePath()));
}

// A dialog still open. A window already closed leaves its time-out entry until the next tick:
// that entry holds nothing open.
static bool dialogOpen() {
    for (const auto& e : timeouts().entries())
        if (QWidget* w = timeoutWindow(e.name); w && w->isVisible()) return true;
    return false;
}

bool NBR_REORG() {
    if (dialogOpen()) {
        MODELESSMSG(text(1051) + QStringLiteral("\r") + text(1052));
        return false;
    }
    // The tables are this run's from the question to the end message: another workstation
    // that uses them stops it before anything is asked, and none can open them meanwhile.
    auto reopen = [] {
        if (VD_DDE* app = OAPP()) {
            app->kundenst();
            app->kontakt();
        }
    };
    if (VD_DDE* app = OAPP()) app->closeTables();
    db::NETTABLECLOSEALLDBFS();
    db::ReorgHold hold;
    std::string why;
    if (!hold.acquire(G().DEFPFAD, why)) {
        reopen();
        messageBox(text(2166), text(122) + QStringLiteral("\n") + QString::fromStdString(why), MsgIcon::Warning);
        return false;
    }
    if (!askReorg()) {
        hold.release();
        reopen();
        return false;
    }

    QWidget* main = mainWindowWidget();
    if (main) main->setEnabled(false);

    Dialog* progress = openProgramProgress(text(2166));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    db::ReorgHooks hooks;
    hooks.text = [&progress](const std::string& t) {
        if (progress) {
            setDlgItemText(progress, 101, QString::fromStdString(t));
            NTXFORTSCHRITT(progress, -1, 0, 0);
        }
    };
    hooks.reindex = [&progress](const std::string& dir) {
        // The index build shows its own progress window.
        if (progress) {
            progress->destroyDialog();
            progress = nullptr;
            WindowRegistry::clear("hntxwnd");
        }
        return db::rebuildFromCatalogue(dir);
    };
    const db::ReorgResult r = db::reorganise(G().DEFPFAD, hooks, &hold);
    if (progress) {
        progress->destroyDialog();
        WindowRegistry::clear("hntxwnd");
    }
    QApplication::restoreOverrideCursor();

    if (r.ok) {
        MODELESSMSG(text(121), 900);
        // The message does not say where the backup went; the status line keeps it.
        if (!r.archive.empty()) STATUS_ZEILE(backupStatusText(r.archive));
    }
    // Our own opens take their shared marker only once the hold is gone.
    hold.release();
    reopen();
    if (main) {
        main->setEnabled(true);
        main->activateWindow();
    }
    if (r.ok) return true;
    messageBox(text(2166), text(122) + QStringLiteral("\n") + QString::fromStdString(r.error), MsgIcon::Warning);
    return false;
}

}  // namespace vd::ui
