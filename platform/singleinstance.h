#pragma once
// One running program per desktop session: the first start owns the bus name
// org.vardeno.vdadr32; a second start asks it to raise its main window and ends. The same object
// runs menu commands for scripts and other programs (RunCommand, Commands).
#include <QDBusConnection>
#include <QDBusContext>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

namespace vd::ui {

inline constexpr const char* kSingleInstanceService = "org.vardeno.vdadr32";
inline constexpr const char* kSingleInstancePath = "/vdadr32";
inline constexpr const char* kSingleInstanceInterface = "org.vardeno.vdadr32";

// How the program answered a command request from the bus.
enum class CommandRequest {
    Posted,    // accepted: runs as if chosen from the menu
    Refused,   // the main window is disabled (a modal dialog is open, the start is not done)
    Unknown,   // no such command, or its window does not exist in this program
};

class SingleInstance : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vardeno.vdadr32")
public:
    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(),
                            QString service = QString::fromLatin1(kSingleInstanceService),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Result {
        First,       // this process owns the name and answers Raise
        Raised,      // another instance runs and was asked to raise its window
        NoBus,       // no session bus: run without the check
    };
    Result claim();

    // Called in the first instance when a second start asks (the program raises its main window).
    std::function<void()> onRaise;
    // The program's command table: request a command by id, list the ids with their menu texts.
    std::function<CommandRequest(int id)> onRunCommand;
    std::function<QMap<int, QString>()> onCommands;

public Q_SLOTS:
    Q_SCRIPTABLE void Raise();
    // True when the command was accepted; otherwise a D-Bus error with a German text.
    Q_SCRIPTABLE bool RunCommand(int id);
    Q_SCRIPTABLE QMap<int, QString> Commands();

private:
    QDBusConnection bus_;
    QString service_;
    bool owned_ = false;
};

}  // namespace vd::ui
