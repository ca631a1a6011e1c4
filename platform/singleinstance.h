#pragma once
// One running program per desktop session: the first start owns the bus name
// org.vardeno.vdadr32; a second start asks it to raise its main window and ends.
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace vd::ui {

inline constexpr const char* kSingleInstanceService = "org.vardeno.vdadr32";
inline constexpr const char* kSingleInstancePath = "/vdadr32";
inline constexpr const char* kSingleInstanceInterface = "org.vardeno.vdadr32";

class SingleInstance : public QObject {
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

    // Called in the first instance when a second start asks (default: raise the main window of
    // the application context).
    std::function<void()> onRaise;

public Q_SLOTS:
    Q_SCRIPTABLE void Raise();

private:
    QDBusConnection bus_;
    QString service_;
    bool owned_ = false;
};

}  // namespace vd::ui
