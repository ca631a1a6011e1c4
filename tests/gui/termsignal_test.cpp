// A termination signal runs the action from the event loop, once per signal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>

#include "platform/termsignal.h"

namespace {

TEST(TermSignal, SignalRunsActionInTheLoop) {
    int runs = 0;
    vd::ui::installTerminationHandler([&runs] { ++runs; });
    for (int sig : {SIGTERM, SIGHUP}) {
        const int before = runs;
        ASSERT_EQ(::raise(sig), 0);
        EXPECT_EQ(runs, before);  // nothing runs inside the signal handler
        QElapsedTimer t;
        t.start();
        while (runs == before && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(runs, before + 1) << sig;
    }
    vd::ui::removeTerminationHandler();
}

}  // namespace
