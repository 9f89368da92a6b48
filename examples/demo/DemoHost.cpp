/*
 * Runs a scripted console tour of the messaging library, as a chain of asynchronous steps where
 * each one starts the next from its completion. A first run logs in, starts a conversation, then
 * goes through messages, read marks, a dropped connection, a postback, a push token, uploads and a
 * notification reply; a second run lists the conversations and logs out. Library notifications are
 * printed and passed to arrival_ and activity_, single slots that the current step fills and
 * clears. waitFor() polls for conditions no callback reports, and finish() ends the run once,
 * whichever path calls it first.
 */
#include "DemoHost.h"

#include "engine/ORVConversationSynchronizer.h"
#include "engine/ORVDependencyManager.h"
#include "engine/ORVUserLifecycleManager.h"
#include "engine/ORVUserSynchronizer.h"
#include "engine/realtime/ORVConversationMonitor.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVRemoteOperationScheduler.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationActivity.h"
#include "model/ORVEventTypeFactory.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "model/ORVUser.h"
#include "platform/app/PushRegistry.h"
#include "platform/app/UserNotificationCenter.h"
#include "platform/store/Keychain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTextStream>
#include <QUrl>

namespace {

// The unknown case leaves the switch instead of returning, so a value outside the enumerators gets
// the same text. Without a default label, the compiler can warn when an enumerator is added and
// not handled here.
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

// business_ reads the URL from the member, since the parameter has already been moved from. This
// needs options_ to be declared before business_, as members are initialised in declaration order.
DemoHost::DemoHost(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), business_(options_.serviceUrl) {
    // One deadline covers the whole run, not each answer: start() arms it and finish() stops it.
    // It catches steps that wait for a callback without a limit of their own. Status 3 tells such
    // a timeout from a failed step, which ends with 1.
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        say(QStringLiteral("No answer from the library within %1 seconds: giving up.")
                .arg(options_.timeoutSeconds));
        finish(3);
    });
}

// The stream lives as long as the process, and Qt::endl flushes every line, so progress shows at
// once even when the output is a pipe.
void DemoHost::say(const QString& text) {
    static QTextStream out(stdout);
    out << "[demo] " << text << Qt::endl;
}

// Queued even when the caller is already on this object's thread. The block thus runs in a later
// turn of the event loop, after the library's callback has returned, and it is dropped if this
// object is destroyed first.
void DemoHost::onMain(std::function<void()> block) {
    QMetaObject::invokeMethod(
        this, [block = std::move(block)] { block(); }, Qt::QueuedConnection);
}

// These observers only print; the tour itself advances through completion handlers. The returned
// handles are kept in observers_ until finish() clears them.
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
    // Observers and deadline are both set up before initialisation begins, so an announcement made
    // during that call is printed and an initialisation that never answers still ends the run.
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

// Chooses the rest of the run. A first run logs in and plays the full tour. A second run either
// finds the stored user logged in again, or has to log in itself because the token was lost; both
// then list the conversations and log out.
void DemoHost::initialised() {
    const auto manager = OrvMessagingSdk::dependencyManager();
    const auto settings = OrvMessagingSdk::settings();
    say(QStringLiteral("Initialisation succeeded."));
    say(QStringLiteral("  App: %1, identifier %2.").arg(manager->config()->appName(), settings->appId()));
    // The app identifier is read only now, after initialisation succeeded, and the control
    // requests of the later steps put it in their paths.
    business_.setAppId(settings->appId());
    say(QStringLiteral("  Messaging API: %1.").arg(manager->config()->apiBaseUrl()));
    say(QStringLiteral("  Configuration: %1.").arg(validityName(manager->config()->validityStatus())));
    if (options_.run == Run::First) {
        say(QStringLiteral("  No user is known on this device yet."));
        logIn([this] { listConversations([this](int) { startConversation(); }); });
        return;
    }
    const auto user = ORVUser::currentUser();
    // All three are checked because the message below prints the service identifier: a user object
    // alone does not show that the stored token led to a login.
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

// next runs only after a successful login. A failure goes to fail(), which ends the run, so
// callers need no error branch of their own.
void DemoHost::logIn(std::function<void()> next) {
    say(QStringLiteral("Logging in as %1 with a token the app maker's backend signed.")
            .arg(options_.externalId));
    // The library may answer after this host is gone; the guarded pointer then reads as null and
    // the answer is ignored. The later steps use the same guard.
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

// Prints the user's conversations and hands their number to next, also when there are none. The
// handler's work goes through onMain(), so next starts from the event loop and not inside the
// library's callback.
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
                // A reply without this list becomes an empty array, so the count is 0 and the tour
                // goes on.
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

// Creates the conversation together with its first message and keeps it in conversation_, which
// the later steps all use. The sends, the read mark and the uploads must therefore come after this
// step has succeeded.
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
                // Uploads go to the library's current conversation, which this start made.
                self->conversation_ =
                    OrvMessagingSdk::conversation() ? OrvMessagingSdk::conversation() : conversation;
                // Called once, here: a second call would add a second pair of observers, and each
                // arrival would be printed and handled twice.
                self->watchArrivals();
                // The uploads come later: a refresh landing between an upload's reply and its
                // echo fails it, as the stand-in does not list uploaded messages.
                self->sendAndAwaitReply(QStringLiteral("Do you open on Sundays?"), [self] {
                    // The second question waits for the first to finish because both use arrival_
                    // and activity_; sent together, the second would replace the handlers of the
                    // first, whose flags would then never be set.
                    self->sendAndAwaitReply(QStringLiteral("And is there parking nearby?"),
                                            [self] { self->markRead(); });
                });
            });
        });
}

// Both observers take what they need out of the notification and then go through onMain(), so
// printing and the steps' handlers run on the host's thread. Printing happens for every event; the
// handler is called only while a step has set one.
void DemoHost::watchArrivals() {
    auto& center = orv::platform::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(
        ORVConversationDidReceiveMessagesNotification,
        [this](const orv::platform::Notification& notification) {
            const auto messages = notification.userInfo.value(ORVConversationNewMessagesKey)
                                      .value<ORVConversation::MessageList>();
            onMain([this, messages] {
                for (const auto& message : messages) {
                    say(QStringLiteral("  Arrived in the conversation: a %1 message from %2%3.")
                            .arg(message->type(),
                                 message->isFromCurrentUser() ? QStringLiteral("the user")
                                                              : orNone(message->displayName()),
                                 message->text().isEmpty()
                                     ? QString()
                                     : QStringLiteral(": \"%1\"").arg(message->text())));
                    // A copy: the step may drop its own handler while it runs.
                    if (const auto handler = arrival_) {
                        handler(message);
                    }
                }
            });
        }));
    observers_.push_back(center.addObserver(
        ORVConversationDidReceiveActivityNotification, [this](const orv::platform::Notification& notification) {
            const auto activity = notification.userInfo.value(ORVConversationActivityKey)
                                      .value<std::shared_ptr<ORVConversationActivity>>();
            // A notification without a usable activity converts to a null pointer and is passed
            // over.
            if (!activity) {
                return;
            }
            const QString type = activity->type();
            const QString role = activity->role();
            onMain([this, type, role] {
                // The role tells whose read mark came in, since the agent's and the user's own
                // arrive as the same activity type. markRead() makes the same distinction.
                const bool agent = role == ORVEventBusinessString;
                if (type == ORVConversationActivityTypeTypingStart) {
                    say(QStringLiteral("  Over realtime: the agent is typing..."));
                } else if (type == ORVConversationActivityTypeTypingStop) {
                    say(QStringLiteral("  Over realtime: the agent stopped typing."));
                } else if (type == ORVConversationActivityTypeConversationRead) {
                    say(agent ? QStringLiteral("  Over realtime: the agent read the conversation.")
                              : QStringLiteral("  Over realtime: the user's own read mark came back."));
                }
                if (const auto handler = activity_) {
                    handler(type, role);
                }
            });
        }));
}

// Works in two stages: first the service must take the message, then the agent's typing and its
// reply must both have been seen, in whichever order. Last it checks that the realtime echo of the
// sent message did not add a second copy. next runs only if all of this holds.
void DemoHost::sendAndAwaitReply(const QString& text, std::function<void()> next) {
    say(QStringLiteral("The user sends \"%1\".").arg(text));
    auto message = ORVMessage::initWithText(text);
    const QPointer<DemoHost> self(this);
    // Which of the awaited events have come: the agent's typing and its reply naming the text.
    auto typed = std::make_shared<bool>(false);
    // The flags are shared because the handlers and the polled conditions outlive this call and
    // have to see the same values.
    auto replied = std::make_shared<bool>(false);
    activity_ = [typed](const QString& type, const QString&) {
        if (type == ORVConversationActivityTypeTypingStart) {
            *typed = true;
        }
    };
    // The reply must contain the question, so a late answer to "Do you open on Sundays?" cannot
    // pass for the answer to "And is there parking nearby?".
    arrival_ = [replied, text](const std::shared_ptr<ORVMessage>& arrived) {
        if (!arrived->isFromCurrentUser() && arrived->text().contains(text)) {
            *replied = true;
        }
    };
    // Sent only once both handlers are in place; otherwise a quick answer could arrive with nobody
    // listening, and the wait would run out.
    conversation_->sendMessage(message);
    waitFor(
        QStringLiteral("the service to take \"%1\"").arg(text),
        [message] { return message->uploadStatus() == ORVMessageUploadStatusSent && !message->messageId().isEmpty(); },
        [self, message, typed, replied, text, next] {
            self->say(QStringLiteral("  The service took it as message %1.").arg(message->messageId()));
            self->waitFor(QStringLiteral("the agent's typing and reply"), [typed, replied] { return *typed && *replied; },
                          [self, text, next] {
                              // Both slots are emptied before the next step, so that later events
                              // no longer reach this step's handlers.
                              self->arrival_ = nullptr;
                              self->activity_ = nullptr;
                              // The echo is published before the agent starts to answer, so it
                              // has been applied by now; it must have added nothing.
                              int held = 0;
                              for (const auto& message : self->conversation_->messages()) {
                                  held += message->isFromCurrentUser() && message->text() == text ? 1 : 0;
                              }
                              // Exactly one copy is right: 0 means the sent message was lost from
                              // the conversation, and 2 means its echo was added as a new message
                              // instead of being matched to it.
                              if (held != 1) {
                                  self->say(QStringLiteral("The conversation holds \"%1\" %2 times.").arg(text).arg(held));
                                  self->finish(1);
                                  return;
                              }
                              self->say(QStringLiteral("  Its realtime echo came before the reply; the conversation holds it once."));
                              next();
                          });
        });
}

// Marks everything read and waits until the user's own read mark returns over realtime. A read
// event with the business role is the agent's and does not count.
void DemoHost::markRead() {
    say(QStringLiteral("The user has read everything: marking the conversation read."));
    auto back = std::make_shared<bool>(false);
    activity_ = [back](const QString& type, const QString& role) {
        if (type == ORVConversationActivityTypeConversationRead && role != ORVEventBusinessString) {
            *back = true;
        }
    };
    // The handler above is set first, so a mark that comes back quickly is not missed.
    conversation_->markAllAsRead();
    const QPointer<DemoHost> self(this);
    waitFor(QStringLiteral("the read mark to come back"), [back] { return *back; }, [self] {
        self->activity_ = nullptr;
        self->say(QStringLiteral("  Unread messages now: %1.").arg(self->conversation_->unreadCount()));
        self->surviveDroppedConnection();
    });
}

// Shows that a message written during an outage is not lost. The refresh count is taken before the
// drop so that the difference covers this step alone: 2 before and 3 after prints 1 refresh.
void DemoHost::surviveDroppedConnection() {
    const auto monitor = OrvMessagingSdk::dependencyManager()->conversationMonitor();
    const QPointer<DemoHost> self(this);
    business_.countRequests(QStringLiteral("conversation.refresh"), [self, monitor](int refreshesBefore) {
        self->say(QStringLiteral("The stand-in service drops the WebSocket (as a flaky network would)."));
        self->business_.dropRealtime();
        // The agent must not write until the connection is seen to be down. Otherwise the message
        // could come in over the old WebSocket, and its presence would prove nothing about
        // recovery.
        self->waitFor(QStringLiteral("the connection to drop"), [monitor] { return !monitor->isConnected(); },
                      [self, monitor, refreshesBefore] {
            self->say(QStringLiteral("  The realtime connection is down; the agent writes meanwhile."));
            const QString text = QStringLiteral("Sent while you were offline");
            self->business_.agentSends(self->conversation_->conversationId(), {{QStringLiteral("text"), text}});
            const auto conversation = self->conversation_;
            // Both parts are needed: a live connection, and the message present in the
            // conversation. The wait gets an explicit 30 seconds, which waitFor() turns into 600
            // ticks.
            self->waitFor(
                QStringLiteral("the monitor to reconnect and the conversation to refresh"),
                [monitor, conversation, text] {
                    if (!monitor->isConnected()) {
                        return false;
                    }
                    for (const auto& message : conversation->messages()) {
                        if (message->text() == text) {
                            return true;
                        }
                    }
                    return false;
                },
                [self, refreshesBefore] {
                    self->business_.countRequests(QStringLiteral("conversation.refresh"), [self, refreshesBefore](int refreshes) {
                        self->say(QStringLiteral("  The monitor reconnected; the conversation refreshed (%1 refresh) "
                                                 "and holds the agent's message.")
                                      .arg(refreshes - refreshesBefore));
                        self->askAgentForChoice();
                    });
                },
                30);
        });
    });
}

std::function<void(double)> DemoHost::progressPrinter(const QString& what) {
    auto shown = std::make_shared<int>(-1);
    return [this, what, shown](double fraction) {
        const int quarter = int(fraction * 4);
        if (quarter > *shown) {
            *shown = quarter;
            say(QStringLiteral("  %1: %2% sent.").arg(what).arg(quarter * 25));
        }
    };
}

// Builds the completion that both uploads share. A missing message counts as a failure even
// without an error, because the success line reads its identifier and type.
ORVUploadCompletion DemoHost::uploadEcho(const QString& what, std::function<void()> next) {
    const QPointer<DemoHost> self(this);
    // The uploaded message comes back through the realtime channel: that echo ends the upload.
    return
        [self, what, next](const std::optional<ORVError>& error, const std::shared_ptr<ORVMessage>& message) {
            if (!self) {
                return;
            }
            if (error || !message) {
                self->failWith(QStringLiteral("Uploading the %1").arg(what), error);
                return;
            }
            self->say(QStringLiteral("The %1 came back from the service as message %2 (type %3).")
                          .arg(what, message->messageId(), message->type()));
            next();
        };
}

void DemoHost::uploadImage() {
    say(QStringLiteral("Uploading an image (a 320 x 200 picture the demo draws) to the conversation."));
    QImage image(320, 200, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled before use.
    image.fill(QColor(40, 120, 200));
    conversation_->sendImage(image, progressPrinter(QStringLiteral("Image")),
                             uploadEcho(QStringLiteral("image"), [this] { uploadFile(); }));
}

void DemoHost::uploadFile() {
    const QString path = QDir(files_.path()).filePath(QStringLiteral("demo-notes.txt"));
    QFile file(path);
    // An invalid directory or a file that cannot be opened ends the run here, before any upload
    // starts.
    if (!files_.isValid() || !file.open(QIODevice::WriteOnly)) {
        say(QStringLiteral("Could not write a file to upload."));
        finish(1);
        return;
    }
    // The line is 29 bytes long, so the file holds 58000. Closing it before the next steps flushes
    // the data, so that the size printed and the file handed to the library are complete.
    file.write(QByteArray("Notes the demo host uploads.\n").repeated(2000));
    file.close();
    say(QStringLiteral("Uploading a file (%1, %2 bytes) to the conversation.")
            .arg(QFileInfo(path).fileName())
            .arg(QFileInfo(path).size()));
    conversation_->sendFile(QUrl::fromLocalFile(path), progressPrinter(QStringLiteral("File")),
                            uploadEcho(QStringLiteral("file"), [this] { replyInNotification(); }));
}

// The tour goes on from the arrival of the agent's message, not from the answer to the request
// that posts it; that answer matters only when it is a refusal. If the message is taken but never
// arrives, the overall deadline ends the run.
void DemoHost::askAgentForChoice() {
    say(QStringLiteral("Playing the business's side (the stand-in service's control interface, which a real "
                       "host does not have): an agent posts a message with a postback action."));
    const QPointer<DemoHost> self(this);
    // Set before the agent sends. Agent messages without actions are left alone, so a late plain
    // reply does not trigger the tap.
    arrival_ = [self](const std::shared_ptr<ORVMessage>& message) {
        if (self && !message->isFromCurrentUser() && !message->actions().isEmpty()) {
            // Cleared first so that a second message with actions cannot tap again. The running
            // handler is a copy made by watchArrivals(), so emptying the slot does not destroy it.
            self->arrival_ = nullptr;
            self->tapPostback(message);
        }
    };
    const QJsonObject action{{QStringLiteral("type"), QStringLiteral("postback")},
                             {QStringLiteral("text"), QStringLiteral("Yes, please")},
                             {QStringLiteral("payload"), QStringLiteral("DEMO_YES")}};
    business_.agentSends(conversation_->conversationId(),
            {{QStringLiteral("text"), QStringLiteral("Shall we send you the brochure?")},
             {QStringLiteral("actions"), QJsonArray{action}}},
            [self](int status, const QJsonObject&) {
                // A 201 needs nothing more here, since the arrival handler takes over.
                if (self && status != 201) {
                    self->say(QStringLiteral("The agent's message was not taken (status %1).").arg(status));
                    self->finish(1);
                }
            });
}

// Taps the first postback action and skips other kinds. The caller only knows that the message has
// some action, so finding no postback is possible and ends the run with 1.
void DemoHost::tapPostback(const std::shared_ptr<ORVMessage>& message) {
    std::shared_ptr<ORVMessageAction> postback;
    for (const auto& action : message->actions()) {
        if (action->type() == QStringLiteral("postback")) {
            postback = action;
            break;
        }
    }
    if (!postback) {
        say(QStringLiteral("The agent's message offers no postback action."));
        finish(1);
        return;
    }
    say(QStringLiteral("The user taps the action \"%1\" of the agent's message.").arg(postback->text()));
    const QPointer<DemoHost> self(this);
    conversation_->postback(postback, [self](const std::optional<ORVError>& error) {
        if (!self) {
            return;
        }
        self->onMain([self, error] {
            if (!self) {
                return;
            }
            if (error) {
                self->failWith(QStringLiteral("The postback"), error);
                return;
            }
            self->say(QStringLiteral("The service took the postback."));
            // Reached only when the postback brought no error; failWith() has already ended the
            // run otherwise.
            self->registerPushToken();
        });
    });
}

void DemoHost::registerPushToken() {
    // A desktop has no remote-push service: a push connector would hand these bytes over.
    const QByteArray token = QByteArray::fromHex("6465766963652d746f6b656e2d64656d6f");
    say(QStringLiteral(
            "Handing the library a push token of %1 bytes, as a push connector would (not printed).")
            .arg(token.size()));
    OrvMessagingSdk::setPushToken(token);
    // The first query goes out at once. Fifty tries have 49 pauses of 100 ms between them, so the
    // limit is about 4.9 seconds plus the time the requests take.
    checkPushTokenUpload(50);
}

// Polls with requests of its own instead of using waitFor(), whose condition must answer at once,
// while the service's answer comes later. Each answer either continues the tour, schedules another
// try or ends the run.
void DemoHost::checkPushTokenUpload(int triesLeft) {
    // The library sends the token on its own; the demo asks the stand-in what it received.
    const QPointer<DemoHost> self(this);
    business_.control("GET", QStringLiteral("/_control/requests?route=push.token"), {},
            [self, triesLeft](int, const QJsonObject& reply) {
                if (!self) {
                    return;
                }
                const QJsonArray requests = reply.value(QStringLiteral("requests")).toArray();
                // One recorded request is enough to go on; the status the service gave it is
                // printed but not judged.
                if (!requests.isEmpty()) {
                    self->say(
                        QStringLiteral("The library uploaded the push token for this device (the service "
                                       "answered %1).")
                            .arg(requests.last().toObject().value(QStringLiteral("status")).toInt()));
                    self->uploadImage();
                } else if (triesLeft > 1) {
                    // A try with triesLeft at 1 is the last, so that case falls through to the
                    // failure below instead of scheduling another.
                    QTimer::singleShot(100, self,
                                       [self, triesLeft] { self->checkPushTokenUpload(triesLeft - 1); });
                } else {
                    self->say(QStringLiteral("The service received no push token."));
                    self->finish(1);
                }
            });
}

// Hands the library a notification response built by hand, then checks that the typed text became
// a message of the conversation. The action identifier is looked up in the library's own
// categories, so it need not be repeated here.
void DemoHost::replyInNotification() {
    QString replyAction;
    for (const auto& category : OrvMessagingSdk::userNotificationCategories()) {
        for (const auto& action : category.actions) {
            // The reply action is recognised by its text input. If several accept text, the last
            // one found is used.
            if (action.textInput) {
                replyAction = action.identifier;
            }
        }
    }
    const QString text = QStringLiteral("Thanks, typed in the notification");
    say(QStringLiteral(
            "Imitating the user's reply typed in a library notification: the demo hands the library "
            "the response a notification server would give for the reply action, with the text \"%1\".")
            .arg(text));
    // The conversation identifier tells which conversation the notification belongs to; the typed
    // text travels separately, in the response.
    const QVariantMap notification{{QStringLiteral("TulmerNotification"), true},
                                   {QStringLiteral("conversationId"), conversation_->conversationId()}};
    const QVariantMap response{{orv::platform::PushActionResponseTypedTextKey, text}};
    const QPointer<DemoHost> self(this);
    OrvMessagingSdk::handleUserNotificationActionWithIdentifier(
        replyAction, notification, response, [self, text] {
            if (!self) {
                return;
            }
            self->onMain([self, text] {
                if (!self) {
                    return;
                }
                for (const auto& message : self->conversation_->messages()) {
                    // The text alone is not enough: a message also needs an identifier, the same
                    // sign sendAndAwaitReply() uses for a message the service has taken.
                    if (message->text() == text && !message->messageId().isEmpty()) {
                        self->say(QStringLiteral("The reply reached the conversation as message %1.")
                                      .arg(message->messageId()));
                        self->endTour();
                        return;
                    }
                }
                self->say(QStringLiteral("The reply did not reach the conversation."));
                self->finish(1);
            });
        });
}

// Ends the first run without logging out, so the stored user is there for the second run to find.
// What is stored is printed before finish(), because it is read from the library's settings and
// finish() shuts the library down.
void DemoHost::endTour() {
    say(QStringLiteral("The conversation now holds %1 message(s).").arg(conversation_->messageCount()));
    tellWhatIsStored();
    finish(0);
}

void DemoHost::waitFor(const QString& what, std::function<bool()> condition, std::function<void()> next,
                       int seconds) {
    // A tick is 50 ms.
    waitForTicks(what, std::move(condition), std::move(next), seconds * 20);
}

// Checks, then tries again 50 ms later through a timer, so the event loop keeps running and can
// deliver the very events being waited for. A condition that already holds runs next at once,
// inside the caller's call.
void DemoHost::waitForTicks(const QString& what, std::function<bool()> condition, std::function<void()> next,
                            int ticksLeft) {
    // Another path, such as the deadline, may have ended the run since the last tick; the wait
    // then stops without running next.
    if (finished_) {
        return;
    }
    // Tested before the tick count, so a condition that comes true on the last tick still
    // succeeds. With 20 ticks it is tested up to 21 times over one second.
    if (condition()) {
        next();
        return;
    }
    if (ticksLeft <= 0) {
        say(QStringLiteral("Gave up waiting for %1.").arg(what));
        finish(1);
        return;
    }
    const QPointer<DemoHost> self(this);
    // The condition and next are copied into each new tick. Anything they change or watch must
    // therefore sit behind a pointer, like the shared flags of the steps; a value captured
    // directly would start afresh in every copy.
    QTimer::singleShot(50, this, [self, what, condition = std::move(condition), next = std::move(next), ticksLeft] {
        if (self) {
            self->waitForTicks(what, condition, next, ticksLeft - 1);
        }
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

// The last step of a second run. It reads the library's state again after the logout instead of
// relying on the absence of an error.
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
        // A user who is still logged in makes the run fail with 1, even though the logout reported
        // success.
        self->finish(OrvMessagingSdk::isUserLoggedIn() ? 1 : 0);
    });
}

// For library calls that describe a failure in their userInfo map. An absent error code prints as
// "(none)"; an absent status or description prints as empty text.
void DemoHost::fail(const QString& what, const QVariantMap& userInfo) {
    say(QStringLiteral("%1 did not succeed: %2 (status %3). %4")
            .arg(what, orNone(userInfo.value(ORVErrorCodeIdentifier).toString()),
                 userInfo.value(ORVStatusCodeIdentifier).toString(),
                 userInfo.value(ORVErrorDescriptionIdentifier).toString()));
    finish(1);
}

// For callbacks that give only an optional error. Without one, as when an upload ends with neither
// error nor message, the line says "no answer" with code 0.
void DemoHost::failWith(const QString& what, const std::optional<ORVError>& error) {
    say(QStringLiteral("%1 did not succeed: %2 (code %3).")
            .arg(what, error ? error->localizedDescription() : QStringLiteral("no answer"))
            .arg(error ? error->code : 0));
    finish(1);
}

// The first call decides the exit status and later ones do nothing, so a failure reported after
// the run has ended cannot change it.
void DemoHost::finish(int status) {
    if (finished_) {
        return;
    }
    // Set at once, not in the timer below, so pending waits stop and a second call in the meantime
    // is ignored.
    finished_ = true;
    deadline_.stop();
    // Leave from the event loop, after the library's answer has fully returned.
    QTimer::singleShot(0, this, [this, status] {
        say(QStringLiteral("Shutting the library down (what is stored stays)."));
        // The observers are removed only after the shutdown, so an announcement the library makes
        // during it can still be printed.
        OrvMessagingSdk::destroy();
        observers_.clear();
        say(status == 0 ? QStringLiteral("Done.") : QStringLiteral("Ending with status %1.").arg(status));
        // Makes the application's event loop return this status.
        QCoreApplication::exit(status);
    });
}
