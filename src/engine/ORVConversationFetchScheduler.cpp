/*
 * Turns what happens in one conversation into requests to the service. A message inserted by the
 * user is uploaded, after the conversation has been started if it has no identifier yet; typing,
 * read and delivery notifications become activity posts; a request for older messages becomes a
 * GET bounded by a date. An upload ends by marking the message sent or failed and posting the
 * matching notification. Received messages go the other way, to the in-app notification handler,
 * once the host's delegate has been asked. Collaborators must be set before the observers are
 * registered, and are read under one mutex.
 */
#include "engine/ORVConversationFetchScheduler.h"

#include "engine/ORVConversationMonitorProtocol.h"
#include "engine/ORVDependencyManager.h"
#include "engine/ORVInAppNotificationHandler.h"
#include "engine/ORVUserSynchronizer.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVAPIClientProtocol.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVRemoteObjectSynchronizerProtocol.h"
#include "foundation/ORVRemoteResponse.h"
#include "foundation/ORVUserSettings.h"
#include "model/ORVAuthorInfo.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationActivity.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVJsonValues.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/core/MainQueue.h"

#include <charconv>

using orv::platform::ChangeKind;
using orv::platform::MainQueue;
using orv::platform::Notification;
using orv::platform::NotificationCenter;

namespace {

// Intent passed along when the user's own first message is what starts the conversation.
const QString MessageAppUserIntent = QStringLiteral("message:appUser");

// Store writes happen on the main thread; the conversation is held until then.
void saveOnMainThread(const std::shared_ptr<ORVConversation>& conversation) {
    MainQueue::ensureAsync([conversation] { conversation->saveToDisk(); });
}

// Asks the user synchronizer to run at once, just before a message is uploaded. Does nothing when
// there is no dependency manager or it has no user synchronizer.
void scheduleProfileUpload() {
    const auto manager = OrvMessagingSdk::dependencyManager();
    if (const auto users = manager ? manager->userSynchronizer() : nullptr) {
        users->scheduleImmediately();
    }
}

// Closes an upload. The status is set before the notification is posted, so an observer that reads
// the message already sees the final state. Only the failure notification carries details, the
// error's userInfo.
void settle(const std::shared_ptr<ORVMessage>& message, const std::optional<ORVError>& error) {
    message->setUploadStatus(error ? ORVMessageUploadStatusFailed : ORVMessageUploadStatusSent);
    if (error) {
        NotificationCenter::defaultCenter().post(ORVMessageUploadFailedNotification, message.get(), error->userInfo);
    } else {
        NotificationCenter::defaultCenter().post(ORVMessageUploadCompletedNotification, message.get());
    }
}

// The activity notifications are posted only by conversations, synchronously, from inside the
// posting conversation's own call: the sender is a live conversation for the whole delivery.
std::shared_ptr<ORVConversation> postingConversation(const Notification& notification) {
    if (!notification.sender) {
        return nullptr;
    }
    // The sender arrives as an untyped pointer, so this cast holds only while the posting side
    // passes the address of the ORVConversation itself.
    const auto* conversation = static_cast<const ORVConversation*>(notification.sender);
    // Turns the raw sender into an owning pointer, so that the conversation stays alive while the
    // request is prepared. The result is null if no shared pointer owns the conversation.
    return std::const_pointer_cast<ORVConversation>(conversation->weak_from_this().lock());
}

} // namespace

ORVConversationFetchScheduler::ORVConversationFetchScheduler(ConversationPtr conversation)
    : conversation_(std::move(conversation)) {}

std::shared_ptr<ORVConversationFetchScheduler> ORVConversationFetchScheduler::initWithConversation(
    ConversationPtr conversation, std::shared_ptr<ORVConversationMonitorProtocol> monitor,
    std::shared_ptr<ORVInAppNotificationHandler> notifHandler,
    std::shared_ptr<ORVRemoteObjectSynchronizerProtocol> synchronizer) {
    // The rest of the class dereferences conversation_ without a test, so a null conversation must
    // be refused here; the caller then gets a null scheduler.
    if (!conversation) {
        return nullptr;
    }
    std::shared_ptr<ORVConversationFetchScheduler> scheduler(new ORVConversationFetchScheduler(std::move(conversation)));
    scheduler->setMonitor(monitor);
    scheduler->setNotifHandler(notifHandler);
    scheduler->setSynchronizer(synchronizer);
    // Has to follow the creation of the shared pointer: weak_from_this gives an empty pointer
    // inside the constructor, and handlers built from it would never run.
    scheduler->registerObservations();
    return scheduler;
}

ORVConversationFetchScheduler::~ORVConversationFetchScheduler() = default;

void ORVConversationFetchScheduler::registerObservations() {
    const std::weak_ptr<ORVConversationFetchScheduler> weakSelf = weak_from_this();
    // Wraps a step so that the notification center holds the scheduler only weakly. The locked
    // pointer keeps it alive for the length of one step; after its destruction the handler does
    // nothing.
    auto call = [weakSelf](auto step) {
        return [weakSelf, step](const Notification& notification) {
            if (const auto self = weakSelf.lock()) {
                step(*self, notification);
            }
        };
    };
    messagesObservation_ = conversation_->observeMessages([weakSelf](const ORVConversation::MessagesChange& change) {
        // One message inserted on its own is one the user sent or an upload brought back;
        // anything else (removals, replacements, merges, several at once) is not ours to send.
        if (change.kind != ChangeKind::Insertion || change.newObjects.size() != 1) {
            return;
        }
        if (const auto self = weakSelf.lock()) {
            self->onMessageInserted(change.newObjects.first());
        }
    });
    auto& center = NotificationCenter::defaultCenter();
    // The next two observers name this conversation as the sender. The activity observers further
    // down name none, which is why onActivity takes its target from the notification.
    const void* own = conversation_.get();
    observers_.push_back(center.addObserver(ORVConversationDidReceiveMessagesNotification, own,
                                            call([](ORVConversationFetchScheduler& self, const Notification& n) {
                                                self.onMessagesChanged(n);
                                            })));
    observers_.push_back(center.addObserver(ORVConversationDidRequestPreviousMessagesNotification, own,
                                            call([](ORVConversationFetchScheduler& self, const Notification&) {
                                                self.loadPreviousMessages();
                                            })));
    const std::pair<QString, QString> gated[] = {
        {ORVConversationTypingDidStartNotification, ORVConversationActivityTypeTypingStart},
        {ORVConversationTypingDidStopNotification, ORVConversationActivityTypeTypingStop},
        {ORVConversationDidMarkAllAsReadNotification, ORVConversationActivityTypeConversationRead},
    };
    for (const auto& [name, type] : gated) {
        // The type is copied into the handler, since the table is local and the handler runs after
        // this method has returned.
        observers_.push_back(center.addObserver(name, call([type](ORVConversationFetchScheduler& self,
                                                                  const Notification& n) {
                                                    self.onActivity(n, type, true);
                                                })));
    }
    // Delivery reports pass false and so skip the gate in sendConversationActivity: they are sent
    // even when the current conversation has not started. They also carry a message identifier,
    // unlike the three above.
    observers_.push_back(center.addObserver(ORVConversationDidMarkMessageDelivered,
                                            call([](ORVConversationFetchScheduler& self, const Notification& n) {
                                                self.onActivity(n, ORVConversationActivityTypeMessageDelivery, false);
                                            })));
}

// MARK: Sending

void ORVConversationFetchScheduler::onMessageInserted(const MessagePtr& message) {
    // The status test keeps a message that was already sent or has failed from being uploaded
    // again when it is inserted. File messages are not sent from here.
    if (!message || !message->isFromCurrentUser() || message->uploadStatus() != ORVMessageUploadStatusUnsent ||
        message->type() == ORVMessageTypeFile) {
        return;
    }
    // The connection is only asked to open; the upload does not wait for it, and goes ahead
    // without a monitor too.
    const auto connection = monitor();
    if (connection && !connection->isConnected()) {
        connection->connectImmediately();
    }
    if (!conversation_->conversationId().isEmpty()) {
        sendMessage(message);
    } else {
        startConversationAndSendMessage(message);
    }
}

void ORVConversationFetchScheduler::startConversationAndSendMessage(const MessagePtr& message) {
    // Held until the start answers (it always does), so the message ends sent or failed.
    const auto self = shared_from_this();
    OrvMessagingSdk::startConversationWithIntent(
        MessageAppUserIntent, [self, message](const std::optional<ORVError>& error, const QVariantMap&) {
            if (!error) {
                self->sendMessage(message);
                return;
            }
            // The block captures by reference, so it must have finished before this statement
            // returns; a deferred call would need copies. Settling comes before the save so that
            // the failed status is what gets stored.
            ORVEnsureMainThread([&] { settle(message, error); });
            saveOnMainThread(self->conversation_);
        });
}

void ORVConversationFetchScheduler::sendMessage(const MessagePtr& message) {
    const auto remote = synchronizer();
    if (!message) {
        return;
    }
    // Without a synchronizer the message is failed at once and stored, rather than left unsent
    // with nothing to retry it.
    if (!remote) {
        settle(message, ORVError(ORVErrorDomainIdentifier, 500));
        saveOnMainThread(conversation_);
        return;
    }
    // Taken before the upload so that the reply can tell whether the conversation grew: 5 messages
    // here and 6 at the reply cause a reconnect, 5 and 5 do not. If the monitor is not connected
    // by then, no reconnect is asked for.
    const qsizetype countBefore = conversation_->messageCount();
    scheduleProfileUpload();
    // The conversation and the monitor, not the scheduler, are held: a rebuild may release it
    // while the upload runs, and the message must still be settled.
    remote->synchronize(message, [message, conversation = conversation_, connection = monitor(),
                                  countBefore](const std::shared_ptr<ORVRemoteResponse>& response) {
        // A null response counts as a failure with code 500; a response without an error marks the
        // message sent.
        settle(message, response ? response->error() : ORVError(ORVErrorDomainIdentifier, 500));
        // Messages that arrived meanwhile may have been missed by a stale subscription.
        if (connection && conversation->messageCount() > countBefore && connection->isConnected()) {
            connection->reconnect();
        }
        saveOnMainThread(conversation);
    });
}

// Sends a reply to the conversation with the given identifier, which need not be the current one.
// An empty or unusable identifier, or a missing synchronizer, fails the message with code 400
// before any request is made.
void ORVConversationFetchScheduler::sendNotificationReplyForMessage(const MessagePtr& message,
                                                                   const QString& conversationId) {
    if (!message) {
        return;
    }
    const auto remote = synchronizer();
    if (!remote || !orv::model::isUsableIdentifier(conversationId) || conversationId.isEmpty()) {
        settle(message, ORVError(ORVErrorDomainIdentifier, 400));
        return;
    }
    // A stand-alone conversation takes the app and user from the current one but the identifier
    // from the caller, so the message gets its target without changing the current conversation.
    // It is not saved to disk here.
    auto temporary = std::make_shared<ORVConversation>();
    temporary->setAppId(conversation_->appId());
    temporary->setUser(conversation_->user());
    temporary->setConversationId(conversationId);
    message->setConversation(temporary);
    scheduleProfileUpload();
    // The callback owns the temporary conversation, which therefore lives at least until the
    // message has been settled. The lambda is mutable because it releases that pointer itself.
    remote->synchronize(message, [message, temporary](const std::shared_ptr<ORVRemoteResponse>& response) mutable {
        settle(message, response ? response->error() : ORVError(ORVErrorDomainIdentifier, 500));
        temporary.reset();
    });
}

// MARK: Activities

void ORVConversationFetchScheduler::onActivity(const Notification& notification, const QString& type, bool gated) {
    const auto target = postingConversation(notification);
    if (!target) {
        return;
    }
    if (gated && !sendConversationActivity(type)) {
        return;
    }
    QString messageId;
    // The message identifier is the first value in userInfo, whatever its key. Empty userInfo
    // leaves the identifier empty, and parametersForType then omits it.
    if (!gated) {
        const QVariant value = notification.userInfo.isEmpty() ? QVariant() : notification.userInfo.first();
        messageId = value.toString();
    }
    sendActivityRequest(type, target, messageId);
}

// Gate for typing and read activities: the conversation must have started and both it and its user
// need identifiers. Typing also depends on the user's settings, and missing settings count as
// typing switched off; a read activity ignores that setting.
bool ORVConversationFetchScheduler::sendConversationActivity(const QString& type) const {
    const auto user = conversation_->user();
    if (!conversation_->conversationStarted() || !user || user->userId().isEmpty() ||
        conversation_->conversationId().isEmpty()) {
        return false;
    }
    if (type == ORVConversationActivityTypeTypingStart || type == ORVConversationActivityTypeTypingStop) {
        const auto settings = user->settings();
        return settings && settings->typingEnabled();
    }
    return true;
}

void ORVConversationFetchScheduler::sendActivityRequest(const QString& type, const ConversationPtr& conversation,
                                                        const QString& messageId) const {
    const auto remote = synchronizer();
    const auto client = remote ? remote->apiClient() : nullptr;
    if (!client) {
        return;
    }
    const QString path = orv::model::restPath(QStringLiteral("/v2/apps/%1/conversations/%2/activity"),
                                              {conversation->appId(), conversation->conversationId()});
    // A null path means none could be built from the two identifiers; the activity is then dropped
    // without a report.
    if (path.isNull()) {
        return;
    }
    // The completion is empty: a failed activity is neither retried nor reported from here.
    client->requestWithMethod(QStringLiteral("POST"), path, parametersForType(type, messageId, conversation->user()),
                              {});
}

// Builds the request body. With message identifier "m1" the activity object holds "type" and
// "messageId": "m1"; with an empty one the "messageId" key is absent rather than blank. The author
// stands beside the activity, not inside it.
QJsonObject ORVConversationFetchScheduler::parametersForType(const QString& type, const QString& messageId,
                                                             const std::shared_ptr<ORVUser>& user) {
    QJsonObject activity{{QStringLiteral("type"), type}};
    if (!messageId.isEmpty()) {
        activity.insert(QStringLiteral("messageId"), messageId);
    }
    return {{QStringLiteral("activity"), activity}, {QStringLiteral("author"), ORVAuthorInfo::authorFieldForUser(user)}};
}

// MARK: Older messages

QString ORVConversationFetchScheduler::beforeParameter(const QDateTime& date) {
    // Milliseconds become seconds with six decimals: 1700000000500 gives "1700000000.500000", and
    // an invalid date gives "0.000000".
    const double seconds = date.isValid() ? double(date.toMSecsSinceEpoch()) / 1000.0 : 0.0;
    char buffer[64];
    // to_chars ignores the locale, so the decimal separator is a point on every system. Even the
    // largest 64-bit millisecond value needs far fewer than 64 characters, so the conversion
    // cannot run out of room.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 6);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

void ORVConversationFetchScheduler::loadPreviousMessages() {
    if (!conversation_->conversationStarted() || !conversation_->hasPreviousMessages()) {
        return;
    }
    const auto remote = synchronizer();
    const auto client = remote ? remote->apiClient() : nullptr;
    const QString path = conversation_->messagesRemotePath();
    if (!client || path.isNull()) {
        return;
    }
    // Tests and sets the flag in one step, so of two simultaneous requests only one goes out. It
    // comes after the early returns because from here on only the reply clears it; a return in
    // between would block later loads.
    if (fetchingPreviousMessages_.exchange(true)) {
        return;
    }
    const auto messages = conversation_->messages();
    // The date of the first message in the list bounds the page; an empty list sends the zero
    // value.
    const QString before = beforeParameter(messages.isEmpty() ? QDateTime() : messages.first()->date());
    const std::weak_ptr<ORVConversationFetchScheduler> weakSelf = weak_from_this();
    client->GET(path, QJsonObject{{QStringLiteral("before"), before}},
                [weakSelf, conversation = conversation_](const ORVApiTask&, const std::optional<ORVError>& error,
                                                          const QJsonValue& responseObject) {
                    // A failure is announced with the error in userInfo and leaves the messages as
                    // they are. On success deserialize takes in the page; a response that is not a
                    // JSON object reaches it as an empty object.
                    if (error) {
                        NotificationCenter::defaultCenter().post(ORVConversationDidReceivePreviousMessagesNotification,
                                                                 conversation.get(),
                                                                 {{QStringLiteral("error"), QVariant::fromValue(*error)}});
                    } else {
                        conversation->deserialize(responseObject.toObject());
                    }
                    // Cleared only after the page has been applied, so a request made meanwhile is
                    // refused. The conversation is held strongly, so the page is applied even if
                    // the scheduler has gone.
                    if (const auto self = weakSelf.lock()) {
                        self->setFetchingPreviousMessages(false);
                    }
                });
}

// MARK: In-app notifications

void ORVConversationFetchScheduler::onMessagesChanged(const Notification& notification) {
    // A missing or differently typed value reads as an empty list. Only the last message is
    // offered: three arriving together lead to at most one notification, for the third.
    const auto messages = notification.userInfo.value(ORVConversationNewMessagesKey).value<ORVConversation::MessageList>();
    if (!messages.isEmpty() && messages.last()) {
        showInAppNotificationForMessage(messages.last(), conversation_);
    }
}

void ORVConversationFetchScheduler::showInAppNotificationForMessage(const MessagePtr& message,
                                                                    const ConversationPtr& conversation) {
    // The handler's own check comes first, so the host is asked only about messages the handler
    // would show. Without a host delegate the handler's answer is enough.
    const auto handler = notifHandler();
    if (!message || !handler || !handler->shouldShowInAppNotification(message, conversation)) {
        return;
    }
    const auto host = conversation_->delegate();
    if (!host) {
        handler->showInAppNotification(message, conversation);
        return;
    }
    ORVEnsureMainThread([&] {
        const auto copy = message->copy();
        const auto answer = host->shouldShowInAppNotificationForMessage(conversation, copy);
        // The host has three answers: none shows the original message, true shows the copy the
        // host was handed, and false shows nothing. Giving it a copy keeps the stored message
        // apart from what the host does with it.
        if (!answer.has_value()) {
            handler->showInAppNotification(message, conversation);
        } else if (*answer) {
            handler->showInAppNotification(copy, conversation);
        }
    });
}

// MARK: Fields

std::shared_ptr<ORVRemoteObjectSynchronizerProtocol> ORVConversationFetchScheduler::synchronizer() const {
    // The pointer is copied out under the lock and used after its release. Callers fetch it once
    // into a local, so a setter running on another thread cannot swap it between their null test
    // and their call.
    std::lock_guard lock(mutex_);
    return synchronizer_;
}

void ORVConversationFetchScheduler::setSynchronizer(const std::shared_ptr<ORVRemoteObjectSynchronizerProtocol>& value) {
    std::lock_guard lock(mutex_);
    synchronizer_ = value;
}

std::shared_ptr<ORVInAppNotificationHandler> ORVConversationFetchScheduler::notifHandler() const {
    std::lock_guard lock(mutex_);
    return notifHandler_;
}

void ORVConversationFetchScheduler::setNotifHandler(const std::shared_ptr<ORVInAppNotificationHandler>& value) {
    std::lock_guard lock(mutex_);
    notifHandler_ = value;
}

std::shared_ptr<ORVConversationMonitorProtocol> ORVConversationFetchScheduler::monitor() const {
    std::lock_guard lock(mutex_);
    return monitor_;
}

void ORVConversationFetchScheduler::setMonitor(const std::shared_ptr<ORVConversationMonitorProtocol>& value) {
    // A new monitor serves later sends; an upload already under way keeps the one it captured.
    std::lock_guard lock(mutex_);
    monitor_ = value;
}
