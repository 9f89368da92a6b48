#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>

class ORVConversation;
class ORVConversationActivity;
class ORVMessage;
class ORVUtilitySettings;

//! The kinds of realtime event.
enum ORVEventType : quint64 {
    ORVEventTypeUnknown = 0,
    ORVEventTypeMessage = 1,
    ORVEventTypeUploadFailed = 2,
    ORVEventTypeActivity = 3,
    ORVEventTypeConversationAdded = 4,
    ORVEventTypeConversationRemoved = 5,
    ORVEventTypeParticipantAdded = 6,
    ORVEventTypeParticipantRemoved = 7,
};

// The "type" of each kind.
inline const QString ORVEventTypeMessageString = QStringLiteral("message");
inline const QString ORVEventTypeUploadFailedString = QStringLiteral("upload:failed");
inline const QString ORVEventTypeActivityString = QStringLiteral("activity");
inline const QString ORVEventTypeConversationAddedString = QStringLiteral("conversation:added");
inline const QString ORVEventTypeConversationRemovedString = QStringLiteral("conversation:removed");
inline const QString ORVEventTypeParticipantAddedString = QStringLiteral("participant:added");
inline const QString ORVEventTypeParticipantRemovedString = QStringLiteral("participant:removed");

// Keys of the realtime events.
inline const QString ORVEventsKey = QStringLiteral("events");
inline const QString ORVEventTypeString = QStringLiteral("type");
inline const QString ORVEventConversation = QStringLiteral("conversation");
inline const QString ORVEventConversationId = QStringLiteral("_id");
inline const QString ORVEventMessage = QStringLiteral("message");
inline const QString ORVEventUserId = QStringLiteral("authorId");
inline const QString ORVEventSource = QStringLiteral("source");
inline const QString ORVEventSourceId = QStringLiteral("id");
inline const QString ORVEventAppUserId = QStringLiteral("appUserId");
inline const QString ORVEventBusinessLastRead = QStringLiteral("appMakerLastRead");
inline const QString ORVEventBusinessString = QStringLiteral("appMaker");
inline const QString ORVEventParticipant = QStringLiteral("participant");
inline const QString ORVTypeKey = QStringLiteral("type");
inline const QString ORVMessageKey = QStringLiteral("message");
inline const QString ORVUserIdKey = QStringLiteral("authorId");
inline const QString ORVReceivedKey = QStringLiteral("received");
inline const QString ORVLastReadKey = QStringLiteral("lastRead");

//! What the event applier cannot do itself: storage, refreshes from the service, bookkeeping of
//! stored conversations and in-app notifications. Called on the thread that applies the events
//! (the main thread). Conversation identifiers handed over come from the service, checked as
//! usable in a REST path or a file name, or null when the event named none (or an unusable one).
class ORVEventTypeFactoryDelegate {
public:
    using MessagePtr = std::shared_ptr<ORVMessage>;
    using ConversationPtr = std::shared_ptr<ORVConversation>;
    using ActivityPtr = std::shared_ptr<ORVConversationActivity>;

    virtual ~ORVEventTypeFactoryDelegate() = default;

    //! Whether the stored messages of the conversation are current, so a new one may be appended.
    virtual bool messagesAreInSyncInStorageForConversationId(const QString& conversationId) = 0;
    //! The current conversation must be fetched again.
    virtual void currentConversationNeedsRefresh(const ConversationPtr& conversation) = 0;
    //! The conversation list must be fetched again.
    virtual void currentConversationListNeedsRefresh() = 0;
    //! The same, for a message of a conversation that is not stored: it is offered as an in-app
    //! notification once the list holds it.
    virtual void currentConversationListNeedsRefreshWithPendingNotificationMessage(const MessagePtr& message,
                                                                                    const QString& conversationId) = 0;
    //! A message appended to a stored conversation other than the current one.
    virtual void showInAppNotificationForMessage(const MessagePtr& message, const QString& conversationId) = 0;
    //! Last-update time and unread counts after a message. `conversation` is the object the
    //! message was applied to (the current conversation, or the one conversationById gave): keep
    //! and store that object, so that a message just appended to it is not lost to a fresh read.
    virtual void updateLastUpdatedAtAndUnreadCountForMessage(const MessagePtr& message, const QString& conversationId,
                                                             const ConversationPtr& conversation) = 0;
    //! The stored conversation with the identifier, or null.
    virtual ConversationPtr conversationById(const QString& conversationId) = 0;
    //! The conversation was removed from the user; null when it was not stored.
    virtual void conversationRemoved(const ConversationPtr& conversation) = 0;
    //! Read bookkeeping for an activity; `conversation` is null when it is not stored. The
    //! activity's business read date is null unless the business side read: a null date must not
    //! clear the conversation's.
    virtual void handleActivity(const ActivityPtr& activity, const ConversationPtr& conversation) = 0;
};

//! Applies the events of one realtime message to the data model: those of the engine's current
//! conversation to it directly, the rest through the delegate. A message this device sent is
//! recognised by its source identifier (this installation's client identifier) and is not
//! added again.
//!
//! Made for one realtime message and used on the thread that delivers it (the main thread); it
//! takes no lock of its own. The conversation's announcements reach the main thread as the
//! conversation makes them.
class ORVEventTypeFactory {
public:
    ORVEventTypeFactory(std::shared_ptr<ORVConversation> conversation,
                        std::shared_ptr<ORVUtilitySettings> utilitySettings);
    static std::shared_ptr<ORVEventTypeFactory> initWithConversation(std::shared_ptr<ORVConversation> conversation,
                                                                     std::shared_ptr<ORVUtilitySettings> utilitySettings);

    //! The kind whose "type" is exactly the string; ORVEventTypeUnknown for any other.
    static ORVEventType eventTypeFromString(const QString& type);
    //! Applies one event of the kind; an unknown kind does nothing.
    void handleEventType(quint64 eventType, const QJsonObject& event);

    std::shared_ptr<ORVEventTypeFactoryDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::weak_ptr<ORVEventTypeFactoryDelegate>& delegate) { delegate_ = delegate; }
    //! The engine's current conversation; may be null.
    std::shared_ptr<ORVConversation> conversation() const { return conversation_; }
    void setConversation(std::shared_ptr<ORVConversation> conversation) { conversation_ = std::move(conversation); }
    std::shared_ptr<ORVUtilitySettings> utilitySettings() const { return utilitySettings_; }
    void setUtilitySettings(std::shared_ptr<ORVUtilitySettings> settings) { utilitySettings_ = std::move(settings); }

private:
    void handleMessage(const QJsonObject& event);
    void handleUploadFailed(const QJsonObject& event);
    void handleActivity(const QJsonObject& event);
    void handleConversationRemoved(const QJsonObject& event);
    void handleMembershipChange(const QJsonObject& event);

    //! The event's conversation identifier; null when it names none, or one that no path or
    //! file name may hold.
    static QString conversationIdOf(const QJsonObject& event);
    //! Whether the identifier names the current conversation (both present and equal).
    bool isCurrentConversation(const QString& conversationId) const;
    //! The stored conversation of the identifier; null without a delegate or an identifier.
    std::shared_ptr<ORVConversation> storedConversation(const QString& conversationId) const;
    //! The host's didReceiveActivity, through the current conversation's delegate.
    void tellHost(const std::shared_ptr<ORVConversation>& conversation,
                  const std::shared_ptr<ORVConversationActivity>& activity) const;

    std::weak_ptr<ORVEventTypeFactoryDelegate> delegate_;
    std::shared_ptr<ORVConversation> conversation_;
    std::shared_ptr<ORVUtilitySettings> utilitySettings_;
};
