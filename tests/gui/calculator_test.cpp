// The calculator the program starts: F8 starts it once and raises it after that; "Alle Dialoge
// schließen" and the end of the program end it. A stand-in program takes the place of the
// desktop's calculator: found the same way, first in the search path under the first name of the
// lookup.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "app/commands.h"
#include "app/frame_fixture.h"
#include "app/globals.h"
#include "app/gui/frame.h"
#include "app/gui/mainwindow.h"
#include "app/notiztable.h"
#include "app/timeouts.h"
#include "desk/desk.h"
#include "desk/gui/desk.h"

using namespace vd;
using namespace vd::ui;

namespace {

void pump() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool alive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

class CalculatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stand-in: a program that runs until it is ended, like a calculator window.
        bin_ = data_.root.path() + "/bin";
        std::filesystem::create_directories(bin_);
        const std::string exe = bin_ + "/" + desk::calculatorPrograms().front();
        std::ofstream(exe) << "#!/bin/sh\nexec sleep 300\n";
        ::chmod(exe.c_str(), 0755);
        path_.emplace("PATH", bin_ + ":" + qEnvironmentVariable("PATH").toStdString());
        calculatorRaiser() = [this](qint64 pid) {
            raised_.push_back(pid);
            return true;
        };
        timeouts().clear();
        HNOTIZ().clear();
        FrameOptions opt;
        opt.programDir = QString::fromStdString(data_.data);
        opt.splash = false;
        main_ = startFrame(opt);
        ASSERT_NE(main_, nullptr);
        main_->quit = [](int) {};
        main_->helpQuit = [] {};
    }
    void TearDown() override {
        if (main_) endFrame(0);
        closeCalculator();
        calculatorRaiser() = [](qint64) { return false; };
    }

    vdtest::FrameData data_;
    std::string bin_;
    std::optional<vdtest::EnvVar> path_;
    std::vector<qint64> raised_;
    MainWindow* main_ = nullptr;
};

TEST_F(CalculatorTest, SecondF8RaisesTheRunningCalculator) {
    QTest::keyClick(main_, Qt::Key_F8);
    pump();
    const qint64 pid = calculatorPid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(alive(pid));
    EXPECT_TRUE(G().RECHNERAKTIVIERT);
    EXPECT_TRUE(raised_.empty());

    QTest::qWait(400);  // a key held down repeats; a second press comes later
    QTest::keyClick(main_, Qt::Key_F8);
    pump();
    EXPECT_EQ(calculatorPid(), pid) << "not started twice";
    EXPECT_EQ(raised_, std::vector<qint64>{pid});
}

TEST_F(CalculatorTest, CloseAllDialogsEndsIt) {
    sendMessage(main_, WM_COMMAND, CMD_RECHNER);
    const qint64 pid = calculatorPid();
    ASSERT_GT(pid, 0);
    sendMessage(main_, WM_COMMAND, CMD_ALLE_SCHLIESSEN);
    pump();
    EXPECT_FALSE(alive(pid));
    EXPECT_EQ(calculatorPid(), 0);
    EXPECT_FALSE(G().RECHNERAKTIVIERT);
    // A new F8 starts a new one.
    sendMessage(main_, WM_COMMAND, CMD_RECHNER);
    EXPECT_GT(calculatorPid(), 0);
    EXPECT_NE(calculatorPid(), pid);
}

TEST_F(CalculatorTest, EndOfTheProgramEndsItInOrder) {
    sendMessage(main_, WM_COMMAND, CMD_RECHNER);
    const qint64 pid = calculatorPid();
    ASSERT_GT(pid, 0);
    // Closing the main window as the user does; the loop's end then runs the end steps.
    sendMessage(main_, WM_CLOSE);
    pump();
    EXPECT_TRUE(alive(pid)) << "ended with the tables and settings, after the windows";
    endFrame(0);
    main_ = nullptr;
    EXPECT_FALSE(alive(pid));
    EXPECT_EQ(calculatorPid(), 0) << "no process left for Qt to warn about at exit";
    EXPECT_FALSE(G().RECHNERAKTIVIERT);
}

TEST_F(CalculatorTest, CalculatorTheUserEndedClearsTheFlag) {
    sendMessage(main_, WM_COMMAND, CMD_RECHNER);
    const qint64 pid = calculatorPid();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGTERM);
    for (int i = 0; i < 200 && calculatorPid(); ++i) QTest::qWait(10);
    EXPECT_EQ(calculatorPid(), 0);
    EXPECT_FALSE(G().RECHNERAKTIVIERT);
}

}  // namespace
