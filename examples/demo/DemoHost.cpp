#include "DemoHost.h"

#include "engine/ORVConversationSynchronizer.h"
#include "engine/ORVDependencyManager.h"
#include "engine/ORVUserLifecycleManager.h"
#include "engine/ORVUserSynchronizer.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVRemoteOperationScheduler.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/store/Keychain.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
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

QString orNone(const QString& text) {
    return text.isEmpty() ? QStringLiteral("(none)") : text;
}

} // namespace

DemoHost::DemoHost(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        say(QStringLiteral("No answer from the library within %1 seconds: giving up.")
                .arg(options_.timeoutSeconds));
        finish(3);
    });
}

void DemoHost::say(const QString& text) {
    static QTextStream out(stdout);
    out << "[demo] " << text << Qt::endl;
}

void DemoHost::onMain(std::function<void()> block) {
    QMetaObject::invokeMethod(
        this, [block = std::move(block)] { block(); }, Qt::QueuedConnection);
}

void DemoHost::observeLibrary() {
    auto& center = orv::platform::NotificationCenter::defaultCenter();
    observers_.push_back(
        center.addObserver(ORVRemoteOperationSchedulerStartedNotification, [this](const auto&) {
            say(QStringLiteral("The library asks the service for its remote configuration."));
        }));
    observers_.push_back(center.addObserver(ORVInitializationDidCompleteNotification, [this](const auto&) {
        say(QStringLiteral("The library announces: initialisation complete."));
    }));
    observers_.push_back(
        center.addObserver(ORVInitializationDidFailNotification, [this](const auto& notification) {
            say(QStringLiteral("The library announces: initialisation failed (%1, status %2): %3")
                    .arg(notification.userInfo.value(ORVErrorCodeIdentifier).toString(),
                         notification.userInfo.value(ORVStatusCodeIdentifier).toString(),
                         notification.userInfo.value(ORVErrorDescriptionIdentifier).toString()));
        }));
    observers_.push_back(center.addObserver(ORVLoginDidCompleteNotification, [this](const auto&) {
        say(QStringLiteral("The library announces: login complete."));
    }));
    observers_.push_back(center.addObserver(ORVLogoutDidCompleteNotification, [this](const auto&) {
        say(QStringLiteral("The library announces: logout complete."));
    }));
}

void DemoHost::start() {
    const bool first = options_.run == Run::First;
    say(first ? QStringLiteral("First run: a device where the library has never run.")
              : QStringLiteral("Second run: the same device, started again."));
    say(QStringLiteral("Starting the messaging library for integration %1.").arg(options_.integrationId));
    say(QStringLiteral("Its configuration service is %1.").arg(options_.serviceUrl));
    if (orv::platform::Keychain::usesSecretService()) {
        say(QStringLiteral("Secrets (the user's token) are kept in the Secret Service."));
    } else {
        say(QStringLiteral("No Secret Service is reachable: the library keeps secrets in memory only, so the "
                           "user's token will not survive this run."));
    }
    auto settings = ORVSettings::settingsWithIntegrationId(options_.integrationId);
    settings->setConfigBaseUrl(options_.serviceUrl);
    observeLibrary();
    deadline_.start(options_.timeoutSeconds * 1000);

    OrvMessagingSdk::initWithSettings(
        settings, [this](const std::optional<ORVError>& error, const QVariantMap& userInfo) {
            if (error) {
                fail(QStringLiteral("Initialisation"), userInfo);
                return;
            }
            initialised();
        });
    // The demo has no window that would make its application active; it says so itself.
    say(QStringLiteral("The demo has no window, so it tells the library that its application is active."));
    OrvMessagingSdk::reportApplicationDidBecomeActive();
}

void DemoHost::initialised() {
    const auto manager = OrvMessagingSdk::dependencyManager();
    const auto settings = OrvMessagingSdk::settings();
    say(QStringLiteral("Initialisation succeeded."));
    say(QStringLiteral("  App: %1, identifier %2.").arg(manager->config()->appName(), settings->appId()));
    say(QStringLiteral("  Messaging API: %1.").arg(manager->config()->apiBaseUrl()));
    say(QStringLiteral("  Configuration: %1.").arg(validityName(manager->config()->validityStatus())));
    if (options_.run == Run::First) {
        say(QStringLiteral("  No user is known on this device yet."));
        logIn([this] { listConversations([this](int) { startConversation(); }); });
        return;
    }
    const auto user = ORVUser::currentUser();
    if (OrvMessagingSdk::isUserLoggedIn() && user && !user->userId().isEmpty()) {
        say(QStringLiteral(
                "  The library found the stored user: %1 (service identifier %2), logged in again with "
                "the stored token.")
                .arg(settings->externalId(), user->userId()));
        listConversations([this](int) { logOut(); });
        return;
    }
    say(QStringLiteral(
            "  The stored user %1 has no token any more (it lived in memory only): logging in again.")
            .arg(orNone(ORVUserLifecycleManager::lastKnownExternalIdForAppId(settings->appId()))));
    logIn([this] { listConversations([this](int) { logOut(); }); });
}

void DemoHost::logIn(std::function<void()> next) {
    say(QStringLiteral("Logging in as %1 with a token the app maker's backend signed.")
            .arg(options_.externalId));
    const QPointer<DemoHost> self(this);
    OrvMessagingSdk::login(options_.externalId, options_.jwt,
                           [self, next](const std::optional<ORVError>& error, const QVariantMap& userInfo) {
                               if (!self) {
                                   return;
                               }
                               if (error) {
                                   self->fail(QStringLiteral("Login"), userInfo);
                                   return;
                               }
                               const auto user =
                                   userInfo.value(ORVUserIdentifier).value<std::shared_ptr<ORVUser>>();
                               self->say(QStringLiteral("Logged in: the service knows %1 as user %2.")
                                             .arg(user->externalId(), user->userId()));
                               next();
                           });
}

void DemoHost::listConversations(std::function<void(int count)> next) {
    const auto manager = OrvMessagingSdk::dependencyManager();
    say(QStringLiteral("Asking the service for the user's conversations."));
    ORVConversationSynchronizer fetcher(ORVUser::currentUser(), manager->synchronizer(),
                                        manager->sdkSettings(), nullptr);
    const QPointer<DemoHost> self(this);
    fetcher.getConversationListWithCompletionHandler(
        [self, next](const std::optional<ORVError>& error, const QJsonValue& reply) {
            if (!self) {
                return;
            }
            self->onMain([self, next, error, reply] {
                if (!self) {
                    return;
                }
                if (error) {
                    self->fail(QStringLiteral("Listing the conversations"), {});
                    return;
                }
                const QJsonArray conversations =
                    reply.toObject().value(QStringLiteral("conversations")).toArray();
                self->say(QStringLiteral("The user has %1 conversation(s).").arg(conversations.size()));
                for (const QJsonValue& entry : conversations) {
                    const QJsonObject conversation = entry.toObject();
                    self->say(QStringLiteral("  - \"%1\" (%2)")
                                  .arg(conversation.value(QStringLiteral("displayName")).toString(),
                                       conversation.value(QStringLiteral("_id")).toString()));
                }
                next(int(conversations.size()));
            });
        });
}

void DemoHost::startConversation() {
    say(QStringLiteral("Starting a conversation named \"Demo conversation\" with a first message."));
    const auto message = std::make_shared<ORVMessage>();
    message->setType(QStringLiteral("text"));
    message->setText(QStringLiteral("Hello from the demo host"));
    const QPointer<DemoHost> self(this);
    OrvMessagingSdk::dependencyManager()->userSynchronizer()->createConversationOrUserWithName(
        QStringLiteral("Demo conversation"), {}, {}, {}, std::nullopt,
        QList<std::shared_ptr<ORVMessage>>{message}, QStringLiteral("conversation:start"),
        [self](const std::optional<ORVError>& error, const QVariantMap& userInfo) {
            if (!self) {
                return;
            }
            self->onMain([self, error, userInfo] {
                if (!self) {
                    return;
                }
                if (error) {
                    self->fail(QStringLiteral("Starting the conversation"), userInfo);
                    return;
                }
                const auto conversation =
                    userInfo.value(ORVConversationIdentifier).value<std::shared_ptr<ORVConversation>>();
                self->say(QStringLiteral("Conversation started: %1, holding %2 message(s).")
                              .arg(conversation->conversationId())
                              .arg(conversation->messageCount()));
                self->tellWhatIsStored();
                self->finish(0);
            });
        });
}

void DemoHost::tellWhatIsStored() {
    const QString appId = OrvMessagingSdk::settings()->appId();
    say(QStringLiteral(
            "Stored on this device for the next start: the external identifier %1 (user defaults) and "
            "the token (%2).")
            .arg(orNone(ORVUserLifecycleManager::lastKnownExternalIdForAppId(appId)),
                 orv::platform::Keychain::usesSecretService() ? QStringLiteral("in the Secret Service")
                                                              : QStringLiteral("in memory only")));
}

void DemoHost::logOut() {
    say(QStringLiteral("Logging out."));
    const QPointer<DemoHost> self(this);
    OrvMessagingSdk::logoutWithCompletionHandler([self](const std::optional<ORVError>& error,
                                                        const QVariantMap& userInfo) {
        if (!self) {
            return;
        }
        if (error) {
            self->fail(QStringLiteral("Logout"), userInfo);
            return;
        }
        const QString appId = OrvMessagingSdk::settings()->appId();
        self->say(QStringLiteral(
                      "Logged out: the stored external identifier is now %1, and no user is logged in (%2).")
                      .arg(orNone(ORVUserLifecycleManager::lastKnownExternalIdForAppId(appId)),
                           OrvMessagingSdk::isUserLoggedIn() ? QStringLiteral("yet one still is!")
                                                             : QStringLiteral("as expected")));
        self->finish(OrvMessagingSdk::isUserLoggedIn() ? 1 : 0);
    });
}

void DemoHost::fail(const QString& what, const QVariantMap& userInfo) {
    say(QStringLiteral("%1 did not succeed: %2 (status %3). %4")
            .arg(what, orNone(userInfo.value(ORVErrorCodeIdentifier).toString()),
                 userInfo.value(ORVStatusCodeIdentifier).toString(),
                 userInfo.value(ORVErrorDescriptionIdentifier).toString()));
    finish(1);
}

void DemoHost::finish(int status) {
    if (finished_) {
        return;
    }
    finished_ = true;
    deadline_.stop();
    // Leave from the event loop, after the library's answer has fully returned.
    QTimer::singleShot(0, this, [this, status] {
        say(QStringLiteral("Shutting the library down (what is stored stays)."));
        OrvMessagingSdk::destroy();
        observers_.clear();
        say(status == 0 ? QStringLiteral("Done.") : QStringLiteral("Ending with status %1.").arg(status));
        QCoreApplication::exit(status);
    });
}
