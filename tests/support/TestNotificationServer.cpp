/*
 * Runs a private dbus-daemon and puts a recording notification server on it. PrivateBus starts the
 * daemon from a temporary configuration file and keeps the address it prints, which a test hands
 * to TestNotificationServer. The server opens its own named connection and exports a
 * NotificationsObject living on a second thread, where incoming calls are answered. Notify appends
 * to a call list that the test reads from its own thread, so a mutex guards the list and the id
 * counter. Signals travel the other way: the test's thread sends them straight through the same
 * connection.
 */
#include "support/TestNotificationServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QObject>
#include <QTemporaryFile>
#include <QThread>

#include <atomic>
#include <mutex>

#include <signal.h>
#include <sys/prctl.h>

namespace orv::test {
namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// A session-type bus on a private socket, with no service directories: nothing is activated.
const char* const busConfig =
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:tmpdir=/tmp</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context='default'>\n"
    "    <allow send_destination='*' eavesdrop='true'/>\n"
    "    <allow eavesdrop='true'/>\n"
    "    <allow own='*'/>\n"
    "  </policy>\n"
    "</busconfig>\n";
} // namespace

PrivateBus::PrivateBus() {
    // Qt replaces the XXXXXX with random characters, so test processes running side by side each
    // get their own file.
    QTemporaryFile config(QDir::tempPath() + QStringLiteral("/orv-bus-XXXXXX.conf"));
    config.setAutoRemove(false);
    if (!config.open()) {
        return;
    }
    config.write(busConfig);
    // Closing flushes the text to disk before the daemon opens the file by name.
    config.close();
    // A test that dies on the way leaves no bus running.
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Without forking, the daemon stays the direct child that terminate() and the death signal
    // reach; the 1 makes it print its address on standard output, where readLine() picks it up.
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                  QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // One deadline of 10 s covers all the waits together. An incomplete line goes round again; a
    // daemon that exits or stays silent ends the loop, and the address is then empty.
    QDeadlineTimer deadline(10'000);
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    address_ = QString::fromUtf8(daemon_.readLine().trimmed());
    // By now the daemon has normally printed its address, so it has already read its configuration
    // and no longer needs the file.
    QFile::remove(config.fileName());
}

PrivateBus::~PrivateBus() {
    // Asks politely first, then kills after 3 s; the second wait reaps the process before QProcess
    // is destroyed.
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000)) {
            daemon_.kill();
            daemon_.waitForFinished(3000);
        }
    }
}

// The server object: lives on the server's thread, where its slots run.
class NotificationsObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The owner is borrowed: Private must outlive this object, which the server's destructor
    // ensures by joining the thread first.
    NotificationsObject(TestNotificationServer::Private* owner) : owner_(owner) {}

public Q_SLOTS:
    QStringList GetCapabilities(const QDBusMessage& message);
    quint32 Notify(const QString& appName, quint32 replacesId, const QString& appIcon, const QString& summary,
                   const QString& body, const QStringList& actions, const QVariantMap& hints, qint32 expireTimeout);
    // Accepts the call and sends nothing back; a test that wants the closing signal calls
    // sendNotificationClosed itself.
    void CloseNotification(quint32 id) { (void)id; }

private:
    TestNotificationServer::Private* owner_;
};

// The capabilities and the answer flag are set before the thread starts and not changed later, so
// the slots read them without the lock. The mutex covers only calls and nextId.
struct TestNotificationServer::Private {
    QStringList capabilities;
    bool answerCapabilities = true;
    QString connectionName;
    QThread thread;
    // Stays null when the bus could not be reached; the destructor tests it before unregistering.
    NotificationsObject* object = nullptr;
    bool registered = false;

    mutable std::mutex mutex;
    QList<Call> calls;
    quint32 nextId = 1;

    QDBusConnection connection() const { return QDBusConnection(connectionName); }
    void send(const QString& name, const QList<QVariant>& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(arguments);
        connection().send(signal);
    }
};

QStringList NotificationsObject::GetCapabilities(const QDBusMessage& message) {
    if (!owner_->answerCapabilities) {
        message.setDelayedReply(true); // and never answered
        return {};
    }
    return owner_->capabilities;
}

quint32 NotificationsObject::Notify(const QString& appName, quint32 replacesId, const QString& appIcon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, qint32 expireTimeout) {
    std::lock_guard lock(owner_->mutex);
    // A replacement keeps the id it names and uses up no new one: calls with replacesId 0, 1, 0
    // are answered 1, 1, 2.
    const quint32 id = replacesId != 0 ? replacesId : owner_->nextId++;
    owner_->calls.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
    return id;
}

TestNotificationServer::TestNotificationServer(const QString& busAddress, QStringList capabilities,
                                               bool answerCapabilities)
    : d(std::make_unique<Private>()) {
    // Connection names are global to the process, and connecting again under a name in use would
    // hand back the old connection, so each server takes the next number.
    static std::atomic<int> counter{0};
    d->capabilities = std::move(capabilities);
    d->answerCapabilities = answerCapabilities;
    d->connectionName = QStringLiteral("orv-test-notification-server-%1").arg(++counter);
    QDBusConnection connection = QDBusConnection::connectToBus(busAddress, d->connectionName);
    if (!connection.isConnected()) {
        return;
    }
    d->thread.setObjectName(QStringLiteral("orv-test-notification-server"));
    d->object = new NotificationsObject(d.get());
    // Slots run on the thread the object belongs to, so a test blocked on its own thread still
    // gets its calls answered.
    d->object->moveToThread(&d->thread);
    QObject::connect(&d->thread, &QThread::finished, d->object, &QObject::deleteLater);
    d->thread.start();
    // The object is exported before the name is claimed, so a client that sees the name finds the
    // object behind it. If the export fails, the name is not requested.
    d->registered = connection.registerObject(path, d->object, QDBusConnection::ExportAllSlots) &&
                    connection.registerService(service);
}

// The order matters: no new calls are let in, then the thread is joined, which also deletes the
// object, and only then is the connection dropped and Private freed.
TestNotificationServer::~TestNotificationServer() {
    if (d->object) {
        d->connection().unregisterObject(path);
    }
    d->thread.quit();
    d->thread.wait();
    QDBusConnection::disconnectFromBus(d->connectionName);
}

bool TestNotificationServer::isRegistered() const {
    return d->registered;
}

QList<TestNotificationServer::Call> TestNotificationServer::calls() const {
    std::lock_guard lock(d->mutex);
    return d->calls;
}

void TestNotificationServer::sendActionInvoked(quint32 id, const QString& actionKey) {
    d->send(QStringLiteral("ActionInvoked"), {id, actionKey});
}

void TestNotificationServer::sendNotificationReplied(quint32 id, const QString& text) {
    d->send(QStringLiteral("NotificationReplied"), {id, text});
}

void TestNotificationServer::sendNotificationClosed(quint32 id, quint32 reason) {
    d->send(QStringLiteral("NotificationClosed"), {id, reason});
}

} // namespace orv::test

#include "TestNotificationServer.moc"
