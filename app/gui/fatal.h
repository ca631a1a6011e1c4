#pragma once
// The top-level error handler: an exception that no guard caught reaches the event loop's
// notify or the terminate handler. A lock conflict is retried; anything else shows the fatal
// box, writes the fatal record to error.log, shuts down in order and ends with exit code 1.
#include <QApplication>
#include <QLoggingCategory>

#include <exception>

#include "base/errlog.h"

Q_DECLARE_LOGGING_CATEGORY(vdTrace)

namespace vd::ui {

class FatalApplication : public QApplication {
public:
    FatalApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// std::set_terminate with the fatal handler.
void installFatalHandlers();

// The error as the handler sees it (a table error with its file, a lock conflict as code 41).
ErrorInfo errorFromException(std::exception_ptr ep);

// Shows the box, writes the record, runs NBR_ENDE and ends the process with code 1.
[[noreturn]] void fatalError(const ErrorInfo& e);

// O_S: a developer trace line in the category "vd.trace" (off unless enabled by the logging
// rules, e.g. QT_LOGGING_RULES="vd.trace.debug=true").
void O_S(const QString& value, const QString& detail = QString());

}  // namespace vd::ui
