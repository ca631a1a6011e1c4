#pragma once
// programs/vdhelp/: the help viewer, a program of its own beside the address manager.
// Like each program in programs/, it may use every folder but the window library; nothing uses it.
//
// The help viewer window and its service object on the session bus.

#include "helplaunch/helplaunch.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>

class QTextBrowser;

namespace vd::vdhelp {

// Folder of the HTML help: $VARDENO_HELP_DIR, beside the executable, the installed share
// folder, or the source tree. Empty when none holds the contents page.
QString findHelpDir();

class HelpWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HelpWindow(const QString& helpDir, QWidget* parent = nullptr);
    void showPage(const QString& page);
    QString currentPage() const;

private:
    QTextBrowser* browser_ = nullptr;
    QString helpDir_;
};

// Answers WinHelp requests: object /help, interface org.vardeno.Help.
class HelpService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vardeno.Help")
public:
    explicit HelpService(QObject* parent = nullptr);
    ~HelpService() override;

    // True while a window of the viewer (help or notice) is open.
    bool hasWindow() const;

public slots:
    Q_SCRIPTABLE bool WinHelp(qlonglong owner, const QString& file, int command, int data);
    // The page shown, as a file name of the help folder; empty while the help window is closed.
    Q_SCRIPTABLE QString CurrentPage() const;
    // The last notice shown instead of help (unknown help file, help folder missing).
    Q_SCRIPTABLE QString LastNotice() const;

private:
    bool showHelp(const QString& page);
    void notice(const QString& text);

    QString helpDir_;
    QPointer<HelpWindow> window_;
    QPointer<QWidget> noticeBox_;
    QString lastNotice_;
};

}  // namespace vd::vdhelp
