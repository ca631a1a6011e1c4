/*
 * Catches exceptions that escape an event handler or reach std::terminate, and decides whether the
 * program goes on. FatalApplication::notify turns the exception into an ErrorInfo with
 * errorFromException, and defErrorAction picks the outcome: drop the event, deliver it again, or
 * call fatalError. The terminate handler goes straight to fatalError, which never returns.
 */
#include "app/gui/fatal.h"

#include <QThread>

#include <cstdlib>

#include "app/globals.h"
#include "app/startup.h"
#include "data/dberror.h"
#include "data/workarea.h"
#include "ui/gui/dialog.h"

// With the threshold at warning, the trace lines of fatalError appear by default while the debug
// lines of O_S do not.
Q_LOGGING_CATEGORY(vdTrace, "vd.trace", QtWarningMsg)

namespace vd::ui {

namespace {

void terminateHandler() {
    fatalError(errorFromException(std::current_exception()));
}

}  // namespace

FatalApplication::FatalApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool FatalApplication::notify(QObject* receiver, QEvent* event) {
    // A lock held by another workstation usually goes within moments: a few tries, then the
    // reason is shown and the program goes on.
    for (int attempt = 0;; ++attempt) {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            ErrorInfo e = errorFromException(std::current_exception());
            ErrorAction a = defErrorAction(e);
            if (a == ErrorAction::YieldZero || a == ErrorAction::NetworkFailure) return false;
            if (a == ErrorAction::Retry) {
                // Attempts 0 to 2 each wait 100 ms and deliver the event again; attempt 3 shows
                // the box. A handler's work before the throw is therefore repeated.
                if (attempt < 3) {
                    QThread::msleep(100);
                    continue;
                }
                messageBox(QStringLiteral("Hinweis"), QString::fromStdString(valueText(e.description)),
                           MsgIcon::Warning);
                return false;
            }
            fatalError(e);
        }
    }
}

void installFatalHandlers() { std::set_terminate(terminateHandler); }

ErrorInfo errorFromException(std::exception_ptr ep) {
    ErrorInfo e;
    e.subSystem = "VDADR32";
    e.severity = 2;
    // Terminate can be called with no exception active, and rethrowing a null pointer is
    // undefined.
    if (!ep) {
        e.description = std::string("Programmabbruch");
        return e;
    }
    try {
        std::rethrow_exception(ep);
    } catch (const db::DbError& d) {
        e.subSystem = "DBFCDX";
        e.description = d.reason();
        e.fileName = d.file();
        e.operation = d.what();
        if (d.code() == db::DbErrc::Locked) {
            e.genCode = 41;
            e.canRetry = true;
        } else if (d.code() == db::DbErrc::NotFound) {
            e.genCode = 21;
        }
    } catch (const std::exception& x) {
        e.description = std::string(x.what());
    } catch (...) {
        e.description = std::string("Unbekannter Fehler");
    }
    return e;
}

void fatalError(const ErrorInfo& e) {
    static bool inside = false;
    // A second error during the box, the record or the shutdown ends the process at once instead
    // of recursing.
    if (inside) std::_Exit(1);
    inside = true;
    const std::string msg = defErrorMessage(e);
    messageBox(QString::fromUtf8(kFatalBoxTitle),
               QString::fromUtf8(kFatalBoxText) + QStringLiteral("\n\n") + QString::fromStdString(msg),
               MsgIcon::Warning);
    FatalReport r;
    r.error = e;
    r.chain = GETCALLSTACK(20);
    for (const auto& line : defErrorTrace(r.chain)) qCWarning(vdTrace).noquote() << QString::fromStdString(line);
    // The work areas are described before NBR_ENDE runs, so the record shows them as the error
    // left them.
    r.areas = db::WorkAreas::instance().describe();
    r.currentArea = db::WorkAreas::instance().current();
    r.krz = G().KRZ;
    LOGERROR(r);
    // A failing shutdown must not keep the process from ending.
    try {
        NBR_ENDE();
    } catch (...) {
    }
    std::_Exit(1);
}

void O_S(const QString& value, const QString& detail) {
    qCDebug(vdTrace).noquote() << value + QStringLiteral(" >") + detail + QStringLiteral("<");
}

}  // namespace vd::ui
