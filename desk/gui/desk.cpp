#include "desk/gui/desk.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include "app/globals.h"
#include "app/startup.h"
#include "desk/desk.h"
#include "platform/processwindow.h"
#include "ui/gui/services.h"
#include "ui/gui/trivmsg.h"

namespace vd::ui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QPointer<QProcess>& calculator() {
    static QPointer<QProcess> p;
    return p;
}

}  // namespace

// ---- calculator -------------------------------------------------------------------------------

qint64 calculatorPid() {
    QProcess* p = calculator();
    return p && p->state() != QProcess::NotRunning ? p->processId() : 0;
}

std::function<bool(qint64)>& calculatorRaiser() {
    static std::function<bool(qint64)> raise = [](qint64 pid) {
        QProcess* p = calculator();
        return raiseProcessWindow(pid, p ? QFileInfo(p->program()).fileName() : QString());
    };
    return raise;
}

void closeCalculator() {
    QPointer<QProcess> p = calculator();
    G().RECHNERAKTIVIERT = false;
    if (!p || p->state() == QProcess::NotRunning) return;
    // As its close button would, then as the system asks a program to end, then for good.
    if (closeProcessWindows(p->processId(), QFileInfo(p->program()).fileName()) && p->waitForFinished(1500)) return;
    if (!p) return;
    p->terminate();
    if (p->waitForFinished(1500) || !p) return;
    p->kill();
    p->waitForFinished(1000);
}

bool RECHNER() {
    if (const qint64 pid = calculatorPid()) {
        // Already running: brought to the front (restored when minimised), not started twice.
        G().RECHNERAKTIVIERT = true;
        calculatorRaiser()(pid);
        return true;
    }
    for (const std::string& name : desk::calculatorPrograms()) {
        const QString exe = QStandardPaths::findExecutable(qs(name));
        if (exe.isEmpty()) continue;
        auto* p = new QProcess(qApp);
        p->setProgram(exe);
        // Its output is not ours to show.
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(p, &QProcess::finished, p, [p] {
            if (calculator() == p) G().RECHNERAKTIVIERT = false;
            p->deleteLater();
        });
        p->start();
        if (!p->waitForStarted(3000)) {
            delete p;
            continue;
        }
        calculator() = p;
        G().RECHNERAKTIVIERT = true;
        // The end of the program and "Alle Dialoge schließen" end it in order.
        calculatorCloser() = closeCalculator;
        HANDLETIMEOUT();
        return true;
    }
    MODELESSMSG(qs(desk::calculatorErrorText(2)));
    return false;
}

}  // namespace vd::ui
