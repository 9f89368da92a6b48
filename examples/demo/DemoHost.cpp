#include "DemoHost.h"

#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVRemoteOperationScheduler.h"
#include "foundation/ORVSettings.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

QString validityName(ORVConfigValidityStatus status) {
    switch (status) {
    case ORVConfigValidityStatusValid:
        return QStringLiteral("valid");
    case ORVConfigValidityStatusInvalid:
        return QStringLiteral("invalid");
    case ORVConfigValidityStatusUnknown:
        break;
    }
    return QStringLiteral("not yet known");
}

} // namespace

DemoHost::DemoHost(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        say(QStringLiteral("No answer from the library within %1 seconds: giving up.").arg(options_.timeoutSeconds));
        finish(3);
    });
}

void DemoHost::say(const QString& text) {
    static QTextStream out(stdout);
    out << "[demo] " << text << Qt::endl;
}

void DemoHost::observeLibrary() {
    auto& center = orv::platform::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(ORVRemoteOperationSchedulerStartedNotification, [this](const auto&) {
        say(QStringLiteral("The library asks the service for its remote configuration."));
    }));
    observers_.push_back(center.addObserver(ORVInitializationDidCompleteNotification, [this](const auto&) {
        say(QStringLiteral("The library announces: initialisation complete."));
    }));
    observers_.push_back(center.addObserver(ORVInitializationDidFailNotification, [this](const auto& notification) {
        say(QStringLiteral("The library announces: initialisation failed (%1, status %2): %3")
                .arg(notification.userInfo.value(ORVErrorCodeIdentifier).toString(),
                     notification.userInfo.value(ORVStatusCodeIdentifier).toString(),
                     notification.userInfo.value(ORVErrorDescriptionIdentifier).toString()));
    }));
}

void DemoHost::start() {
    say(QStringLiteral("Starting the messaging library for integration %1.").arg(options_.integrationId));
    say(QStringLiteral("Its configuration service is %1.").arg(options_.serviceUrl));
    auto settings = ORVSettings::settingsWithIntegrationId(options_.integrationId);
    settings->setConfigBaseUrl(options_.serviceUrl);
    observeLibrary();
    deadline_.start(options_.timeoutSeconds * 1000);

    OrvMessagingSdk::initWithSettings(settings, [this](const std::optional<ORVError>& error,
                                                       const QVariantMap& userInfo) {
        if (error) {
            say(QStringLiteral("Initialisation did not succeed: %1 (status %2). %3")
                    .arg(userInfo.value(ORVErrorCodeIdentifier).toString(),
                         userInfo.value(ORVStatusCodeIdentifier).toString(),
                         userInfo.value(ORVErrorDescriptionIdentifier).toString()));
            finish(1);
            return;
        }
        const auto manager = OrvMessagingSdk::dependencyManager();
        const auto current = OrvMessagingSdk::settings();
        say(QStringLiteral("Initialisation succeeded."));
        if (manager && current) {
            say(QStringLiteral("  App: %1, identifier %2.")
                    .arg(manager->config()->appName(), current->appId()));
            say(QStringLiteral("  Messaging API: %1.").arg(manager->config()->apiBaseUrl()));
            say(QStringLiteral("  Configuration: %1.").arg(validityName(manager->config()->validityStatus())));
            say(QStringLiteral("  No user is known on this device yet: one is made with the first message."));
        }
        finish(0);
    });
}

void DemoHost::finish(int status) {
    if (finished_) {
        return;
    }
    finished_ = true;
    deadline_.stop();
    // Leave from the event loop, after the library's answer has fully returned.
    QTimer::singleShot(0, this, [this, status] {
        say(QStringLiteral("Shutting the library down."));
        OrvMessagingSdk::destroy();
        observers_.clear();
        say(status == 0 ? QStringLiteral("Done.") : QStringLiteral("Ending with status %1.").arg(status));
        QCoreApplication::exit(status);
    });
}
