// A small host application, as a host builds it against the installed package: it initialises
// the library against a configuration service, waits for the initialisation notification, then
// quits without calling destroy().
//
//   orv_test_host <configuration base URL> <integration id>
//
// Exit code 0 after "initialisation complete", 1 after "initialisation failed", 2 on bad
// arguments, 3 when no answer comes within 30 s.
#include <OrvMessagingSdk/NotificationCenter.h>
#include <OrvMessagingSdk/ORVSettings.h>
#include <OrvMessagingSdk/OrvMessagingSdk.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: orv_test_host <configuration base URL> <integration id>\n", stderr);
        return 2;
    }

    auto& center = orv::platform::NotificationCenter::defaultCenter();
    std::vector<orv::platform::ObserverToken> observers;
    observers.push_back(center.addObserver(ORVInitializationDidCompleteNotification, [](const auto&) {
        std::puts("initialisation complete");
        QCoreApplication::exit(0);
    }));
    observers.push_back(center.addObserver(ORVInitializationDidFailNotification, [](const auto& notification) {
        std::printf("initialisation failed: %s\n",
                    qPrintable(notification.userInfo.value(ORVErrorDescriptionIdentifier).toString()));
        QCoreApplication::exit(1);
    }));
    QTimer::singleShot(30'000, &app, [] { QCoreApplication::exit(3); });

    auto settings = ORVSettings::settingsWithIntegrationId(arguments.at(2));
    settings->setConfigBaseUrl(arguments.at(1));
    OrvMessagingSdk::initWithSettings(settings, {});
    return app.exec();
}
