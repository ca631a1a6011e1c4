/*
 * Gives each test its own copies of state that the windows otherwise share across the process: the
 * dialog store, the error log settings and the two question hooks. SetUp redirects them to the
 * temporary folder and to members of the fixture, and TearDown puts plain defaults back. The hooks
 * capture the fixture, so they have to be removed before it is destroyed. A derived fixture with
 * its own SetUp or TearDown must call the one here as well.
 */
#pragma once
// Shared fixture of the toolkit window tests: a private settings store and error log in a
// temporary folder, message boxes captured instead of shown.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/errlog.h"
#include "base/settings.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/dialog.h"

namespace vd::ui::test {

struct Box {
    QString title, text;
    MsgIcon icon;
};

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        iniFile_ = dir_.filePath("positions.ini").toStdString();
        appContext().dialogStore = Store(iniFile_);
        appContext().mainWindow = nullptr;
        appContext().activeDialog = nullptr;
        appContext().helpId = 0;
        setMessageBoxHook([this](const QString& t, const QString& x, MsgIcon i) {
            boxes_.push_back({t, x, i});
        });
        // "Änderungen speichern?" is answered with saveAnswer_ and counted.
        setSaveQuestionHook([this](QWidget* w) {
            // A question without an owner window is recorded as an empty title, so the number of
            // entries still equals the number of questions.
            saveQuestions_.push_back(w ? w->windowTitle() : QString());
            return saveAnswer_;
        });
        ErrLogSettings s;
        s.fileName = dir_.filePath("error.log").toStdString();
        s.append = true;
        setErrLogSettings(s);
        resetErrLogRun();
    }
    void TearDown() override {
        setMessageBoxHook(nullptr);
        setSaveQuestionHook(nullptr);
        appContext().dialogStore = Store();
        setErrLogSettings(ErrLogSettings{});
        flushDeletes();
    }
    // Plain processEvents leaves deleteLater objects alone at this level, so their DeferredDelete
    // events are sent explicitly. The last round handles whatever the destructors posted.
    static void flushDeletes() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    std::string errorLog() const {
        std::ifstream in(dir_.filePath("error.log").toStdString(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string stored(const std::string& key) const {
        return GETPVPROFSTRING("Fenster", key, "", iniFile_);
    }

    QTemporaryDir dir_;
    std::string iniFile_;
    std::vector<Box> boxes_;
    std::vector<QString> saveQuestions_;  // titles of the windows that asked
    SaveAnswer saveAnswer_ = SaveAnswer::No;
};

}  // namespace vd::ui::test
