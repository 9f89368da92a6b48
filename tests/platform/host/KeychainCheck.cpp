// Uses the process's keychain once and says on standard output what it found. The keychain tests
// run it on a D-Bus session of their own (a locked or silent Secret Service), which this process
// joins from its first keychain use, whatever bus the test process itself has used.
#include "platform/core/Log.h"
#include "platform/store/Keychain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QStringList>
#include <QUuid>

#include <cstdio>
#include <mutex>

using namespace orv::platform;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    std::mutex mutex;
    QStringList logged;
    setLogSink([&](const QString& line) {
        std::lock_guard lock(mutex);
        logged.append(line);
    });

    KeychainQuery query;
    query.service = QStringLiteral("com.orvex");
    query.account = QStringLiteral("check-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    query.accessibility = KeychainAccessibleAfterFirstUnlockThisDeviceOnly;
    QElapsedTimer timer;
    timer.start();
    const qint32 added = Keychain::add(query, "stored");
    const qint64 firstUse = timer.elapsed();
    QByteArray value;
    const qint32 read = Keychain::copyMatching(query, &value);
    Keychain::remove(query);

    std::printf("first-use-ms=%lld\nadd=%d\nread=%d\nvalue=%s\nsecret-service=%d\n", static_cast<long long>(firstUse),
                added, read, value.constData(), Keychain::usesSecretService() ? 1 : 0);
    setLogSink({});
    for (const QString& line : logged) {
        std::printf("log=%s\n", qPrintable(line));
    }
    std::fflush(stdout);
    return 0;
}
