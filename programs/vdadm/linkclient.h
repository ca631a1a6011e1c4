#pragma once
// The bus side of "vdadm link": a client conversation with the program's live-link server.
#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace vdadm {

class LinkClient : public QObject {
    Q_OBJECT
public:
    LinkClient(QDBusConnection bus, QString service, QString topic);

    // The server's German error text of the last failed call ("" after a success).
    const QString& error() const { return error_; }
    bool connectTopic();
    void disconnectTopic();
    bool request(const QString& item, QByteArray& data);
    bool adviseStart(const QString& item, const QString& format = QStringLiteral("CF_TEXT"));
    bool adviseStop(const QString& item);
    QStringList items();

    // Each advised value (ANSI text + NUL as sent).
    std::function<void(const QString& item, const QByteArray& data)> onAdvise;
    // The server left the bus.
    std::function<void()> onServerGone;

public Q_SLOTS:
    void advised(const QString& topic, const QString& item, const QByteArray& data);

private:
    QDBusConnection bus_;
    QString service_;
    QString topic_;
    QString error_;
};

}  // namespace vdadm
