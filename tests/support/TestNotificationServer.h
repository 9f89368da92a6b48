#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace orv::test {

//! A D-Bus bus of the test's own (a dbus-daemon with no service activation), so that a test
//! can own org.freedesktop.Notifications while other tests run beside it.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    //! Empty when the daemon did not start.
    QString address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

//! A freedesktop notification server on its own thread and bus connection: it records every
//! Notify call, answers with increasing ids, and sends the signals a desktop sends back.
//! With answerCapabilities false it never answers GetCapabilities (a server that hangs).
class TestNotificationServer {
public:
    struct Call {
        QString appName;
        quint32 replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        qint32 expireTimeout = 0;
        quint32 id = 0; //!< the id answered
    };

    TestNotificationServer(const QString& busAddress, QStringList capabilities, bool answerCapabilities = true);
    ~TestNotificationServer();

    //! Whether it owns the name on the bus.
    bool isRegistered() const;
    QList<Call> calls() const;

    void sendActionInvoked(quint32 id, const QString& actionKey);
    void sendNotificationReplied(quint32 id, const QString& text);
    void sendNotificationClosed(quint32 id, quint32 reason);

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace orv::test
