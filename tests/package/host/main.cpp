// A small host application, as a host builds it against the installed package: it shows its
// window, initialises the library against a configuration service, waits for the initialisation
// notification, logs a user in when given one and then embeds the conversation screen in a
// HostWidget of its window, then quits without calling destroy().
//
//   orv_test_host <configuration base URL> <integration id> [<external id> <JWT>]
//
// Exit code 0 after "initialisation complete" (and "login complete"), 1 after a failure, 2 on
// bad arguments, 3 when no answer comes within 30 s.
#include <OrvMessagingSdk/HostWidget.h>
#include <OrvMessagingSdk/NotificationCenter.h>
#include <OrvMessagingSdk/ORVConversationViewController.h>
#include <OrvMessagingSdk/ORVSettings.h>
#include <OrvMessagingSdk/OrvMessagingSdk.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3 && arguments.size() != 5) {
        std::fputs("usage: orv_test_host <configuration base URL> <integration id> [<external id> <JWT>]\n",
                   stderr);
        return 2;
    }
    // A host's window makes its application active; the library follows that by itself.
    orv::platform::kit::HostWidget window;
    window.resize(390, 844);
    window.show();
    const bool logsIn = arguments.size() == 5;

    auto& center = orv::platform::NotificationCenter::defaultCenter();
    std::vector<orv::platform::ObserverToken> observers;
    observers.push_back(center.addObserver(ORVInitializationDidCompleteNotification, [&](const auto&) {
        std::puts("initialisation complete");
        if (!logsIn) {
            QCoreApplication::exit(0);
            return;
        }
        OrvMessagingSdk::login(arguments.at(3), arguments.at(4),
                               [&window](const std::optional<ORVError>& error, const QVariantMap& info) {
                                   std::printf(
                                       "%s %s\n", error ? "login failed:" : "login complete",
                                       qPrintable(info.value(ORVErrorDescriptionIdentifier).toString()));
                                   if (error) {
                                       QCoreApplication::exit(1);
                                       return;
                                   }
                                   const auto screen = OrvMessagingSdk::newConversationViewController();
                                   if (!screen) {
                                       std::puts("no conversation screen");
                                       QCoreApplication::exit(1);
                                       return;
                                   }
                                   window.setRootViewController(screen);
                                   std::puts("conversation screen embedded");
                                   QCoreApplication::exit(0);
                               });
    }));
    observers.push_back(
        center.addObserver(ORVInitializationDidFailNotification, [](const auto& notification) {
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
