// The keychain against a Secret Service that is there but cannot serve: a gnome-keyring whose
// collection is locked, and one that owns its bus name but never answers. Each runs on a D-Bus
// session of the test's own, so the suite's shared keyring is never locked or stalled; the
// keychain is used from a process of its own (tests/platform/host/KeychainCheck.cpp) on that bus.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <map>
#include <memory>
#include <string>

#include <sys/prctl.h>
#include <sys/types.h>

namespace {

//! What one run of the check program printed.
struct Check {
    // True only for a normal exit with code 0; a timeout, a crash or an error code all leave it
    // false.
    bool finished = false;
    qint64 wallMs = 0;
    // The printed key=value lines, except those with the key "log", which are collected in order
    // in the list below.
    std::map<std::string, std::string> values;
    QStringList logged;
};

// Owns a private session bus and a keyring daemon on it. start() must have succeeded before the
// other methods are used; after that the collection can be locked or the daemon stopped, and
// runCheck() shows how the keychain copes. The order of calls matters, since each one changes what
// the next check meets.
class OwnSecretService {
public:
    ~OwnSecretService() {
        // The keyring goes before the bus it is connected to. Either pointer is null if start()
        // gave up early. Waiting here means both processes have ended before the temporary
        // directory, a member, is removed.
        for (QProcess* process : {keyring_.get(), bus_.get()}) {
            if (process && process->state() != QProcess::NotRunning) {
                process->kill(); // also ends a stopped process
                process->waitForFinished(5000);
            }
        }
    }

    //! A bus with nothing activatable on it, and gnome-keyring on it with an unlocked login
    //! collection. Empty on success, else why not.
    QString start() {
        // The tools are looked up before anything is started, so a machine without them gets a
        // clear reason instead of a timeout.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (daemon.isEmpty() || keyring.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("dbus-send")).isEmpty()) {
            return QStringLiteral("dbus-daemon, dbus-send and gnome-keyring-daemon are needed");
        }
        // The runtime directory is limited to its owner, as the XDG rules demand of it.
        if (!root_.isValid() || !QDir(root_.path()).mkdir(QStringLiteral("run")) ||
            !QDir(root_.path()).mkdir(QStringLiteral("data")) ||
            !QFile::setPermissions(root_.filePath(QStringLiteral("run")),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            return QStringLiteral("no temporary directory");
        }
        QFile config(root_.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly)) {
            return QStringLiteral("cannot write the bus configuration");
        }
        // The configuration names no service directories, so the bus cannot start a second Secret
        // Service by itself. The socket lies in the temporary directory, which keeps parallel runs
        // apart.
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                    "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                         .arg(root_.filePath(QStringLiteral("bus")))
                         .toUtf8());
        // Closing flushes the text to disk before the daemon reads it.
        config.close();

        bus_ = std::make_unique<QProcess>();
        endsWithThisProcess(*bus_);
        // Without --nofork the daemon would detach and the QProcess would no longer stand for it,
        // so the destructor could not end it. The address is printed on standard output, where it
        // is read below.
        bus_->start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
        // One limit of 10 s covers both the wait for the bus address and, further down, the wait
        // for the keyring's name. The loop also ends when the bus process exits, because
        // waitForReadyRead() then returns false.
        QDeadlineTimer deadline(10'000);
        while (!bus_->canReadLine() && bus_->waitForReadyRead(int(deadline.remainingTime()))) {
        }
        address_ = QString::fromUtf8(bus_->readLine()).trimmed();
        // No address means that the daemon failed or was too slow; its error output goes into the
        // reason.
        if (address_.isEmpty()) {
            return QStringLiteral("dbus-daemon did not start: ") + QString::fromUtf8(bus_->readAllStandardError());
        }

        keyring_ = std::make_unique<QProcess>();
        endsWithThisProcess(*keyring_);
        // Both directories point into the temporary root, so the login collection is created there
        // and the user's own keyring files are not touched.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root_.filePath(QStringLiteral("data")));
        keyring_->setProcessEnvironment(environment);
        // In the foreground the daemon stays this object's child, which silence() and the
        // destructor need. With --unlock it reads the password from standard input.
        keyring_->start(keyring, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                  QStringLiteral("--components=secrets")});
        if (!keyring_->waitForStarted(10'000)) {
            return QStringLiteral("gnome-keyring-daemon did not start");
        }
        // The password unlocks the login collection; without an event loop, write it out now.
        keyring_->write("orv-test");
        keyring_->waitForBytesWritten(5000);
        // End of input marks the end of the password; with the channel left open the daemon would
        // go on waiting for more.
        keyring_->closeWriteChannel();
        // A started process has not necessarily claimed its bus name yet, so the bus itself is
        // asked every 50 ms until the name has an owner.
        while (!deadline.hasExpired()) {
            if (send({QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                      QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:org.freedesktop.secrets")})
                    .contains(QStringLiteral("boolean true"))) {
                return {};
            }
            QThread::msleep(50);
        }
        return QStringLiteral("gnome-keyring did not take the Secret Service's name: ") +
               QString::fromUtf8(keyring_->readAllStandardError() + keyring_->readAllStandardOutput());
    }

    //! Locks the login collection, behind the default alias; true when it reports itself locked.
    bool lockCollection() {
        // The login collection is addressed by its own path, for the lock request and for the
        // query after it.
        const QString collection = QStringLiteral("/org/freedesktop/secrets/collection/login");
        send({QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
              QStringLiteral("org.freedesktop.Secret.Service.Lock"), QStringLiteral("array:objpath:") + collection});
        // The reply to the lock request is not relied on. The collection's Locked property is read
        // back, so a request that had no effect gives false.
        return send({QStringLiteral("--dest=org.freedesktop.secrets"), collection,
                     QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                     QStringLiteral("string:org.freedesktop.Secret.Collection"), QStringLiteral("string:Locked")})
            .contains(QStringLiteral("boolean true"));
    }

    //! Stops the keyring: it keeps its name on the bus and answers nothing.
    void silence() { ::kill(static_cast<pid_t>(keyring_->processId()), SIGSTOP); }

    //! Runs the check program on this bus, waiting for it at most `timeoutMs`.
    Check runCheck(int timeoutMs) {
        // Every call starts a new process, so nothing the keychain remembered in one run can
        // influence the next.
        Check check;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        program.setProcessEnvironment(environment);
        // Standard output stays captured for parsing, while errors go straight to the test's own
        // error output.
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer timer;
        timer.start();
        program.start(QStringLiteral(ORV_KEYCHAIN_CHECK), {});
        // The exit status is looked at only when the wait succeeded; after a timeout the program
        // is still running and has none.
        check.finished = program.waitForFinished(timeoutMs) && program.exitStatus() == QProcess::NormalExit &&
                         program.exitCode() == 0;
        // Taken before the kill below, so the time spent ending a stuck program is not counted.
        check.wallMs = timer.elapsed();
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
        // Lines are split at the first equals sign only: "log=a=b" has the key "log" and the value
        // "a=b". Output printed before a timeout is parsed as well.
        for (const QString& line : QString::fromUtf8(program.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QString key = line.section(QLatin1Char('='), 0, 0);
            const QString value = line.section(QLatin1Char('='), 1);
            if (key == QStringLiteral("log")) {
                // Log lines may repeat and keep their order; for any other key a later line
                // replaces an earlier one.
                check.logged.append(value);
            } else if (!key.isEmpty()) {
                check.values[key.toStdString()] = value.toStdString();
            }
        }
        return check;
    }

private:
    //! A test that dies on the way leaves no bus or keyring running.
    static void endsWithThisProcess(QProcess& process) {
        // Has to be set before start(), because the modifier runs in the child between fork and
        // exec. The kernel then kills the child when the thread that started it ends, even if no
        // destructor runs.
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }

    // Sends one message on the private bus and returns the printed reply. A failed or timed-out
    // call prints no reply on standard output, so callers searching for "boolean true" simply do
    // not find it.
    QString send(const QStringList& arguments) {
        QProcess sender;
        // Asking for the reply also makes dbus-send wait for it, so a lock request has been
        // answered before the property is read.
        sender.start(QStringLiteral("dbus-send"),
                     QStringList{QStringLiteral("--bus=") + address_, QStringLiteral("--print-reply")} + arguments);
        sender.waitForFinished(5000);
        return QString::fromUtf8(sender.readAllStandardOutput());
    }

    // Declared first and therefore destroyed last, after the processes that use files in it.
    QTemporaryDir root_;
    std::unique_ptr<QProcess> bus_;
    std::unique_ptr<QProcess> keyring_;
    // Filled by start() and handed to every program that has to reach this bus rather than the
    // user's.
    QString address_;
};

// A macro and not a function, because FAIL() and GTEST_SKIP() return from the function they stand
// in, and that must be the test itself. A service that cannot start skips the test, unless the
// environment says it is required; then it fails.
#define ORV_START_OWN_SECRET_SERVICE(service)                                                                    \
    do {                                                                                                        \
        const QString why = (service).start();                                                                  \
        if (!why.isEmpty()) {                                                                                   \
            if (orv::test::peerRequired("ORV_REQUIRE_SECRET_SERVICE")) {                                        \
                FAIL() << why.toStdString();                                                                    \
            }                                                                                                   \
            GTEST_SKIP() << why.toStdString();                                                                  \
        }                                                                                                       \
    } while (false)

// What the fallback must look like from outside: the Secret Service is reported as not in use, yet
// adding and reading give the expected results and the value comes back. Callers check `finished`
// first, since at() throws when a key was never printed.
void expectKeptInMemoryWithOneWarning(const Check& check) {
    EXPECT_EQ(check.values.at("secret-service"), "0");
    EXPECT_EQ(check.values.at("add"), "0");
    EXPECT_EQ(check.values.at("read"), "0");
    EXPECT_EQ(check.values.at("value"), "stored");
    const QStringList warnings = check.logged.filter(QStringLiteral("<ORVMESSAGINGSDK::WARNING>"));
    // Exactly one warning is wanted although the program both adds and reads: none would hide that
    // the value will not last, and one per operation would flood the host's log.
    ASSERT_EQ(warnings.size(), 1) << check.logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("for this process only")));
}

} // namespace

// The unlocked run comes first as a control. It proves that this bus and keyring work, so the
// fallback in the second run can only be due to the lock.
TEST(KeychainOnItsOwnBus, ALockedCollectionFallsBackToMemoryWithOneWarning) {
    OwnSecretService service;
    ORV_START_OWN_SECRET_SERVICE(service);
    // Unlocked, the same keyring is used: the check item does not turn a working store away.
    const Check unlocked = service.runCheck(60'000);
    ASSERT_TRUE(unlocked.finished);
    EXPECT_EQ(unlocked.values.at("secret-service"), "1");
    EXPECT_EQ(unlocked.values.at("value"), "stored");
    // A working store must log nothing at all, not merely no warning.
    EXPECT_TRUE(unlocked.logged.isEmpty()) << unlocked.logged.join(QLatin1Char('\n')).toStdString();

    // If the lock did not take, the second run would just repeat the first, so the test stops
    // here.
    ASSERT_TRUE(service.lockCollection());
    const Check locked = service.runCheck(60'000);
    ASSERT_TRUE(locked.finished);
    expectKeptInMemoryWithOneWarning(locked);
}

// The stopped daemon still owns its name, so the bus reports the service as present and calls to
// it get no answer. Only a time limit on the keychain's side can end the wait.
TEST(KeychainOnItsOwnBus, ASilentSecretServiceDoesNotHoldTheFirstUse) {
    OwnSecretService service;
    ORV_START_OWN_SECRET_SERVICE(service);
    service.silence();
    // Generous next to the two seconds the look may take; far below D-Bus's 25 s per call.
    const Check check = service.runCheck(20'000);
    ASSERT_TRUE(check.finished) << "the first keychain use had no answer after " << check.wallMs << " ms";
    // Two limits apply: 20 s for the whole run, startup included, and 10 s for the figure that the
    // program itself prints for its first use.
    EXPECT_LT(std::stoll(check.values.at("first-use-ms")), 10'000);
    expectKeptInMemoryWithOneWarning(check);
}
