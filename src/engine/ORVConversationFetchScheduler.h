#pragma once

#include "engine/ORVConversationFetchSchedulerProtocol.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Observable.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class ORVConversation;
class ORVConversationMonitorProtocol;
class ORVInAppNotificationHandler;
class ORVMessage;
class ORVRemoteObjectSynchronizerProtocol;
class ORVUser;

//! A message was accepted by the service; object: the message. Posted on the remote-object
//! synchroniser's worker thread.
inline const QString ORVMessageUploadCompletedNotification = QStringLiteral("ORVMessageUploadCompletedNotification");
//! A message was refused or could not be sent; object: the message; user information: the
//! error's. Posted on the remote-object synchroniser's worker thread, or on the main thread when
//! starting the conversation failed.
inline const QString ORVMessageUploadFailedNotification = QStringLiteral("ORVMessageUploadFailedNotification");

//! The activity a message delivery sends; the model has no constant for it.
inline const QString ORVConversationActivityTypeMessageDelivery = QStringLiteral("message:delivery");

//! The outgoing side of the current conversation. It never polls: it sends each new unsent
//! message of the user (starting the conversation on the service first when it has no
//! identifier), the typing, read and delivery activities, a reply typed into a notification of
//! another conversation, fetches the next page of older messages on request, and decides whether
//! a received message is announced inside the app.
//!
//! Threads: handlers run on the thread that changed the list or posted the notification; upload
//! completions on the synchroniser's worker; conversation saves on the main thread. It has no
//! lock of its own. Its observations end with it. Create with initWithConversation().
class ORVConversationFetchScheduler : public ORVConversationFetchSchedulerProtocol,
                                      public std::enable_shared_from_this<ORVConversationFetchScheduler> {
public:
    using MessagePtr = std::shared_ptr<ORVMessage>;
    using ConversationPtr = std::shared_ptr<ORVConversation>;

    static std::shared_ptr<ORVConversationFetchScheduler>
    initWithConversation(ConversationPtr conversation, std::shared_ptr<ORVConversationMonitorProtocol> monitor,
                         std::shared_ptr<ORVInAppNotificationHandler> notifHandler,
                         std::shared_ptr<ORVRemoteObjectSynchronizerProtocol> synchronizer);
    ~ORVConversationFetchScheduler() override;
    ORVConversationFetchScheduler(const ORVConversationFetchScheduler&) = delete;
    ORVConversationFetchScheduler& operator=(const ORVConversationFetchScheduler&) = delete;

    //! Uploads one message of the conversation; it ends sent or failed.
    void sendMessage(const MessagePtr& message);
    //! Sends the message to another conversation through a temporary one; nothing is saved and
    //! the realtime connection is left alone. A refused identifier fails the message at once.
    void sendNotificationReplyForMessage(const MessagePtr& message, const QString& conversationId);
    //! The in-app notification gate: the handler, then the host's conversation delegate (asked on
    //! the main thread with a copy of the message).
    void showInAppNotificationForMessage(const MessagePtr& message, const ConversationPtr& conversation) override;

    //! The body of an activity: {"activity": {"type", "messageId"?}, "author": the user's record}.
    static QJsonObject parametersForType(const QString& type, const QString& messageId,
                                         const std::shared_ptr<ORVUser>& user);
    //! The "before" value of a history request: seconds since 1970 with six decimals, whatever
    //! the locale; 0 for no date.
    static QString beforeParameter(const QDateTime& date);

    bool fetchingPreviousMessages() const { return fetchingPreviousMessages_.load(); }
    void setFetchingPreviousMessages(bool value) { fetchingPreviousMessages_.store(value); }
    ConversationPtr conversation() const { return conversation_; }
    std::shared_ptr<ORVRemoteObjectSynchronizerProtocol> synchronizer() const;
    void setSynchronizer(const std::shared_ptr<ORVRemoteObjectSynchronizerProtocol>& synchronizer);
    std::shared_ptr<ORVInAppNotificationHandler> notifHandler() const;
    void setNotifHandler(const std::shared_ptr<ORVInAppNotificationHandler>& handler);
    std::shared_ptr<ORVConversationMonitorProtocol> monitor() const;
    void setMonitor(const std::shared_ptr<ORVConversationMonitorProtocol>& monitor);

private:
    explicit ORVConversationFetchScheduler(ConversationPtr conversation);
    void registerObservations();

    void onMessageInserted(const MessagePtr& message);
    void startConversationAndSendMessage(const MessagePtr& message);
    void onMessagesChanged(const orv::platform::Notification& notification);
    void loadPreviousMessages();
    //! The activity handlers: the conversation that posted, the type, and the delivered message.
    void onActivity(const orv::platform::Notification& notification, const QString& type, bool gated);
    //! Whether the activity may go out, judged on this scheduler's own conversation.
    bool sendConversationActivity(const QString& type) const;
    void sendActivityRequest(const QString& type, const ConversationPtr& conversation, const QString& messageId) const;

    const ConversationPtr conversation_;
    std::atomic<bool> fetchingPreviousMessages_{false};
    mutable std::mutex mutex_;
    std::shared_ptr<ORVRemoteObjectSynchronizerProtocol> synchronizer_;
    std::shared_ptr<ORVInAppNotificationHandler> notifHandler_;
    std::shared_ptr<ORVConversationMonitorProtocol> monitor_;
    orv::platform::ObservationToken messagesObservation_;
    std::vector<orv::platform::ObserverToken> observers_;
};
