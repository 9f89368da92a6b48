#pragma once

#include "foundation/ORVRemoteObject.h"
#include "model/ORVParticipant.h"
#include "platform/core/ORVError.h"
#include "platform/core/Observable.h"
#include "platform/store/KeyedArchive.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class ORVConversationActivity;
class ORVConversationDelegate;
class ORVConversationPersistence;
class ORVFailedUpload;
class ORVMessage;
class ORVMessageMergeIndex;
class ORVMessageAction;
class ORVSettings;
class ORVUser;

namespace orv::platform {
class Timer;
} // namespace orv::platform

// Notifications of a conversation; the conversation is the sender. Values are their own names.
inline const QString ORVConversationDidReceiveMessagesNotification =
    QStringLiteral("ORVConversationDidReceiveMessagesNotification");
inline const QString ORVConversationDidReceivePreviousMessagesNotification =
    QStringLiteral("ORVConversationDidReceivePreviousMessagesNotification");
inline const QString ORVConversationDidReceiveActivityNotification =
    QStringLiteral("ORVConversationDidReceiveActivityNotification");
inline const QString ORVConversationUnreadCountDidChangeNotification =
    QStringLiteral("ORVConversationUnreadCountDidChangeNotification");
//! Also the user-information key of the delivered message's identifier.
inline const QString ORVConversationDidMarkMessageDelivered = QStringLiteral("ORVConversationDidMarkMessageDelivered");
inline const QString ORVConversationDidMarkAllAsReadNotification =
    QStringLiteral("ORVConversationDidMarkAllAsReadNotification");
inline const QString ORVConversationDidRequestPreviousMessagesNotification =
    QStringLiteral("ORVConversationDidRequestPreviousMessagesNotification");
inline const QString ORVConversationNewMessagesKey = QStringLiteral("ORVConversationNewMessagesKey");
inline const QString ORVConversationPreviousMessagesKey = QStringLiteral("ORVConversationPreviousMessagesKey");
inline const QString ORVConversationActivityKey = QStringLiteral("activity");
//! Uploads of files and images, posted on the main thread. The start carries "file" (the file
//! URL) or "image"; the progress adds "progress" (a double from 0 to 1); the completion carries
//! "file" or "image" when there is one, then "error" when the upload failed, else "message"
//! (the uploaded ORVMessage) when there is one.
inline const QString ORVConversationFileUploadDidStartNotification =
    QStringLiteral("ORVConversationFileUploadDidStartNotification");
inline const QString ORVConversationFileUploadProgressDidChangeNotification =
    QStringLiteral("ORVConversationFileUploadProgressDidChangeNotification");
inline const QString ORVConversationFileUploadCompletedNotification =
    QStringLiteral("ORVConversationFileUploadCompletedNotification");
inline const QString ORVConversationImageUploadDidStartNotification =
    QStringLiteral("ORVConversationImageUploadDidStartNotification");
inline const QString ORVConversationImageUploadProgressDidChangeNotification =
    QStringLiteral("ORVConversationImageUploadProgressDidChangeNotification");
inline const QString ORVConversationImageUploadCompletedNotification =
    QStringLiteral("ORVConversationImageUploadCompletedNotification");
inline const QString ORVConversationFileKey = QStringLiteral("file");
inline const QString ORVConversationImageKey = QStringLiteral("image");
inline const QString ORVConversationProgressKey = QStringLiteral("progress");
inline const QString ORVConversationErrorKey = QStringLiteral("error");
inline const QString ORVConversationMessageKey = QStringLiteral("message");

//! An upload's progress: the fraction of the body sent, from 0 to 1 (main thread).
using ORVUploadProgressHandler = std::function<void(double fraction)>;
//! An upload's outcome (main thread, once): exactly one of the error and the uploaded message.
using ORVUploadCompletion =
    std::function<void(const std::optional<ORVError>& error, const std::shared_ptr<ORVMessage>& message)>;

//! The user's own typing, for the outgoing side to send as activities; no user information.
inline const QString ORVConversationTypingDidStartNotification =
    QStringLiteral("ORVConversationTypingDidStartNotification");
inline const QString ORVConversationTypingDidStopNotification =
    QStringLiteral("ORVConversationTypingDidStopNotification");

//! One conversation between the current user and the app maker's team.
//!
//! Threads: the conversation is its own re-entrant lock (lock()/unlock(), so std::lock_guard
//! works on it); it guards the message and participant lists. Replies are merged under it on
//! worker threads while the screens read on the main thread. Nothing is called out while it is
//! held: observers of "messages" and "conversationId", saves through the persistence, the host
//! delegate, notifications and main-thread hops that a change causes are collected and run on
//! the changing thread right after the outermost unlock. The other fields are single values safe
//! to read and write from any thread.
class ORVConversation : public std::enable_shared_from_this<ORVConversation>,
                        public ORVRemoteObject,
                        public orv::platform::Archivable {
public:
    static inline const QString ArchiveClassName = QStringLiteral("ORVConversation");

    using MessagePtr = std::shared_ptr<ORVMessage>;
    using MessageList = QList<MessagePtr>;
    using ConversationPtr = std::shared_ptr<ORVConversation>;
    using MessagesChange = orv::platform::ListChange<MessagePtr>;
    using ConversationIdChange = orv::platform::PropertyChange<QString>;

    //! The observed keys, as the changes name them.
    static inline const QString MessagesKey = QStringLiteral("messages");
    static inline const QString ConversationIdKey = QStringLiteral("conversationId");

    //! A conversation with empty lists, no identifier, unread count 0, both paging flags NO.
    ORVConversation();
    ORVConversation(const QString& appId, std::shared_ptr<ORVUser> user);
    ~ORVConversation() override;
    ORVConversation(const ORVConversation&) = delete;
    ORVConversation& operator=(const ORVConversation&) = delete;

    static ConversationPtr initWithAppId(const QString& appId, std::shared_ptr<ORVUser> user);
    //! The settings play no part.
    static ConversationPtr conversationWithAppId(const QString& appId, std::shared_ptr<ORVUser> user,
                                                 const std::shared_ptr<ORVSettings>& settings);

    // The conversation's lock.
    void lock() const;
    void unlock() const;

    // Message and participant lists.
    MessageList messages() const;
    //! Replaces the list (observers see a setting change), then saves.
    void setMessages(const MessageList& messages);
    ORVParticipantList participants() const;
    //! Replaces the list as a whole, then saves.
    void setParticipants(const ORVParticipantList& participants);
    qsizetype messageCount() const;

    // The observable "messages" list. Index arguments out of range are ignored.
    qsizetype countOfMessages() const;
    MessagePtr objectInMessagesAtIndex(qsizetype index) const;
    void insertObject(const MessagePtr& message, qsizetype index);
    void removeMessagesAtIndexes(const QList<qsizetype>& indexes);
    void replaceObjectInMessagesAtIndex(qsizetype index, const MessagePtr& message);

    //! Observers of "messages": an insertion carries the inserted messages, a removal the removed
    //! ones, a replacement both, and setMessages a setting with the old and new lists. They run
    //! synchronously on the changing thread, right after the conversation's lock is released.
    [[nodiscard]] orv::platform::ObservationToken observeMessages(std::function<void(const MessagesChange&)> observer);
    //! Observers of "conversationId", with the old value (null when there was none).
    [[nodiscard]] orv::platform::ObservationToken observeConversationId(
        std::function<void(const ConversationIdChange&)> observer);

    // Identity and presentation.
    QString conversationId() const;
    //! Every call reaches the observers of "conversationId" with the old and new value.
    void setConversationId(const QString& conversationId);
    QString displayName() const;
    void setDisplayName(const QString& value);
    QString conversationDescription() const;
    void setConversationDescription(const QString& value);
    QString iconUrl() const;
    void setIconUrl(const QString& value);
    QJsonObject metadata() const;
    void setMetadata(const QJsonObject& value);
    QDateTime businessLastRead() const;
    void setBusinessLastRead(const QDateTime& value);
    QDateTime lastUpdatedAt() const;
    void setLastUpdatedAt(const QDateTime& value);
    QString appId() const;
    void setAppId(const QString& value);
    std::shared_ptr<ORVUser> user() const;
    void setUser(std::shared_ptr<ORVUser> value);

    // Read and paging state.
    quint64 unreadCount() const;
    //! Stores a different value and announces it (notifyUnreadCountChanged); the same value does nothing.
    void setUnreadCount(quint64 value);
    bool hasPreviousMessages() const;
    void setHasPreviousMessages(bool value);
    bool hasPagedBack() const;
    void setHasPagedBack(bool value);

    // Typing timestamps of the user's own typing announcements.
    QDateTime lastTypingStartEvent() const;
    void setLastTypingStartEvent(const QDateTime& value);
    QDateTime lastUploadedTypingStartEvent() const;
    void setLastUploadedTypingStartEvent(const QDateTime& value);

    // Weak references.
    std::shared_ptr<ORVConversationDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<ORVConversationDelegate>& delegate);
    std::shared_ptr<ORVConversationPersistence> persistence() const;
    void setPersistence(const std::weak_ptr<ORVConversationPersistence>& persistence);

    //! YES when the user started a conversation, else whether the configuration of the facade's
    //! dependency manager enables several conversations (NO before initialisation).
    bool conversationStarted() const;

    // Persistence, through the weak delegate; nothing without one.
    void saveToDisk();
    ConversationPtr copyHolding(bool lastMessageOnly) const;
    void removeFromDisk();

    // Remote object. A path needs both the app and the conversation identifier; without them
    // there is none (a null string).
    QString remotePath() const override;
    QString messagesRemotePath() const;
    QJsonObject serialize() const override;
    //! Applies a reply of the service: attributes, participants, and the messages merged into
    //! the held list. Runs on the caller's thread; announcements follow on the main thread.
    void deserialize(const QJsonObject& reply) override;
    //! The merge step of deserialize: the reply's paging flags with its messages, built already
    //! (createMessagesFromObject), merged into the held list.
    void mergeMessages(const QJsonObject& reply, const MessageList& built);

    // Reply handling.
    void handleNewOrChangedConversation(const QJsonObject& reply);
    ConversationPtr readOrCreateConversationForId(const QString& conversationId);
    MessageList createMessagesFromObject(const QJsonObject& reply, const ConversationPtr& conversation) const;
    static ORVParticipantList createParticipantsFromObject(const QJsonObject& reply);
    void updateLastUpdatedAt(const QJsonObject& object);
    MessageList getSendingOrFailedMessages() const;
    void addSendingOrFailedMessagesToMessages(MessageList& messages) const;
    //! Settles the uploads whose HTTP reply waits for its realtime half, after a merge that can
    //! hold their messages (not an older page): each completes with its message when the list
    //! holds it as sent, else fails with code 400. Echo entries wait for their own reply.
    void updatePendingMessages();
    //! Drops unsent and failed messages outside the newest 50 positions; nothing is announced or saved.
    void clearExpiredMessages();

    // Announcements: delegate first, then the notification, on the main thread (the caller waits,
    // except for the unread count, which is queued).
    void notifyMessagesReceived(const MessageList& messages);
    void notifyPreviousMessagesReceived(const MessageList& messages);
    void notifyActivity(const std::shared_ptr<ORVConversationActivity>& activity);
    void notifyUnreadCountChanged();

    // Read and delivery marks, posted on the caller's thread.
    void markMessageDelivered(const QString& messageId);
    void markAllAsRead();
    void loadPreviousMessages();

    // Sending, retry, postback and typing: called on the main thread. Refusals are warnings in
    // the log; nothing reaches the caller.

    //! Sends a message of the user: refused unless this is the engine's current conversation (or
    //! either has no identifier yet). The message is marked as the current user's, the host
    //! delegate may replace it (an answer holding no message sends nothing), and it must be
    //! unsent, a text must not be blank and a location must have coordinates. Then it is
    //! appended (observers see one insertion, the outgoing side sends it) and typing ends without
    //! a stop. The delegate and the observers run outside the conversation's lock.
    void sendMessage(const MessagePtr& message);
    //! Appends the message (observers see one insertion) and saves, unless it is the current
    //! user's sent message and a held one equals it apart from the date, or a message of the
    //! service (with an identifier) that a held one equals as a merge compares them. Answers
    //! whether it was appended.
    bool addMessage(const MessagePtr& message);
    //! Replaces a failed message with a new unsent copy (text or location, payload, metadata)
    //! that is sent as sendMessage sends; the failed one is removed, without telling observers,
    //! only once the copy has passed every check, so a refused retry keeps it.
    void retryMessage(const MessagePtr& message);
    //! Hands the postback of the action to the facade, which answers the completion. A null
    //! action or one whose postback is under way is refused and the completion is not called.
    void postback(const std::shared_ptr<ORVMessageAction>& action, ORVErrorCompletion completion);
    //! The user typed: posts ORVConversationTypingDidStartNotification when no start was posted
    //! in the last 10 s, and (re)arms the 10 s timer that calls stopTyping.
    void startTyping();
    //! The user stopped typing: after a 1 s buffer, ORVConversationTypingDidStopNotification is
    //! posted unless typing started again or was cancelled meanwhile.
    void stopTyping();
    //! Ends typing without a notification; a pending stop is dropped.
    void cancelTyping();
    //! Runs the block on the main thread 1 s later (on the platform clock).
    static void executeAfterStopTypingBuffer(std::function<void()> block);

    // Uploads of files and images. The service answers an upload twice, in no fixed order: the
    // HTTP reply names the new message, and the realtime channel brings the message itself (the
    // echo) or an upload failure. The upload completes when both halves are known, or when a
    // merge settles it; whichever comes first takes its entry, so the completion is called once,
    // on the main thread, before the completed notification. Starts run on the caller's thread.

    //! Refused with code 400 (a warning, the completion and the completed notification, nothing
    //! sent) for an empty URL, a missing file, a directory or a file above ORVMessageFileSizeLimit.
    //! Otherwise the host delegate may give metadata (from the message it returns for a new
    //! "file" message), the start is announced, typing ends, and the file is uploaded, after
    //! starting the conversation on the service when it has no identifier yet.
    void sendFile(const QUrl& fileUrl, ORVUploadProgressHandler progress, ORVUploadCompletion completion);
    //! The same for an image; the only refusal is a null image.
    void sendImage(const QImage& image, ORVUploadProgressHandler progress, ORVUploadCompletion completion);
    //! The upload itself, through the facade, to the current conversation.
    void sendFile(const QUrl& fileUrl, const std::optional<QJsonObject>& metadata, ORVUploadProgressHandler progress,
                  ORVUploadCompletion completion);
    void sendImage(const QImage& image, const std::optional<QJsonObject>& metadata, ORVUploadProgressHandler progress,
                   ORVUploadCompletion completion);
    //! The file's size in bytes (0 when it cannot be read).
    static qint64 sizeForFile(const QUrl& fileUrl);

    //! The realtime echo of an image or file this device uploaded: completes the upload whose
    //! reply came first, else waits for the reply. An echo of a message already held is dropped.
    void handleSuccessfulUpload(const MessagePtr& message);
    //! An upload the service refused afterwards: fails the upload whose reply came first, else
    //! waits for the reply.
    void handleFailedUpload(const std::shared_ptr<ORVFailedUpload>& failedUpload);
    //! Takes the pending entry of the identifier and completes it with the message or error;
    //! answers whether there was one. An echo entry settled this way has no completion and is
    //! reported through the file notification without "file".
    bool checkAndNotifyPendingUpload(const QString& messageId, const MessagePtr& message,
                                     const std::optional<ORVError>& error);
    //! The echo's message waiting for its reply, or null.
    MessagePtr pendingMessageWithId(const QString& messageId) const;
    //! The uploads whose HTTP reply came and that wait for their realtime half or a merge.
    qsizetype pendingUploadCount() const;
    //! Whether a held message has the identifier (an empty one never matches).
    bool messageWithIdExists(const QString& messageId) const;
    //! The completion step: appends the message when no held message has its identifier, then,
    //! on the main thread (waited for) once the lock is released, calls the completion and posts
    //! the completed notification.
    void notifyFileUploadCompleteForFile(const QUrl& fileUrl, const MessagePtr& message,
                                         const std::optional<ORVError>& error, ORVUploadCompletion completion);
    void notifyImageUploadCompleteForImage(const QImage& image, const MessagePtr& message,
                                           const std::optional<ORVError>& error, ORVUploadCompletion completion);

    //! A new conversation holding the same message and participant objects in new lists; the
    //! unread count is set through setUnreadCount (announced when not 0). User, app identifier,
    //! delegate, persistence, paging-back and typing state are not copied.
    ConversationPtr copy() const;
    //! The same copy holding only the last message (a conversation list's entry).
    ConversationPtr copyWithLastMessage() const;

    //! The archive, written under the lock; messages not yet handed to the service are left out.
    //! Reading restores the archived fields only (no user, app identifier, delegate or
    //! persistence) and sets the unread count without an announcement.
    QString archiveClassName() const override { return ArchiveClassName; }
    void encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const override;
    static ConversationPtr initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver);

private:

    bool heldByCurrentThread() const;
    //! Runs the block now, or right after the outermost unlock when this thread holds the lock.
    void afterUnlock(std::function<void()> block) const;
    quint64 unreadCountFromParticipantsLocked() const;
    //! The current user's service identifier (null without a user).
    QString currentUserId() const;
    void announceMessagesChange(MessagesChange change);
    //! The delegate call, then the notification, on the main thread (waited for) after the lock.
    void announceOnMainThread(const QString& name, const QVariantMap& userInfo,
                              std::function<void(ORVConversationDelegate&, const ConversationPtr&)> toDelegate);
    void replaceListsSilently(const MessageList& messages, const ORVParticipantList& participants);
    //! The index of the held list, current and taken out of the conversation (built when there was
    //! none); `sorted` tells whether the held list is in the order of the index's dates.
    std::unique_ptr<ORVMessageMergeIndex> takeHeldIndex(bool& sorted);
    //! Puts the held list in the merged order: the page's new messages, sorted, go in front of or
    //! after the held ones where they all fit there, without copying the list; else merged.
    void placeNewMessages(const ORVMessageMergeIndex& index, MessageList added);
    //! The message to append for sendMessage, or null (logged) when it is refused.
    MessagePtr messageToSend(const MessagePtr& message);
    //! Clears the typing state when it still comes from the start of the given generation.
    bool endTypingOfGeneration(quint64 generation);

    //! What an upload waits with. Recorded by the HTTP reply: the file or image and the caller's
    //! completion. Recorded by the echo: the message.
    struct PendingUpload {
        bool isImage = false;
        QUrl fileLocation;
        QImage image;
        ORVUploadCompletion completion;
        MessagePtr message;
        bool isEcho() const { return message != nullptr; }
    };
    //! One upload, file or image, from its checks to its outcome.
    struct Upload;
    void startUpload(const std::shared_ptr<Upload>& upload);
    void uploadThroughFacade(const std::shared_ptr<Upload>& upload, const std::optional<QJsonObject>& metadata);
    void uploadReplied(const std::shared_ptr<Upload>& upload, const std::optional<ORVError>& error,
                       const QJsonValue& reply);
    void completeUpload(const PendingUpload& entry, const MessagePtr& message, const std::optional<ORVError>& error);
    void finishUpload(const PendingUpload& entry, const MessagePtr& message, const std::optional<ORVError>& error);
    //! Takes the pending entry of the identifier, under the lock; nullopt when there is none.
    std::optional<PendingUpload> takePendingUpload(const QString& messageId);
    //! The same for an entry recorded by the HTTP reply only.
    std::optional<PendingUpload> takeRepliedUpload(const QString& messageId);
    MessagePtr heldMessageWithIdLocked(const QString& messageId) const;

    mutable std::recursive_mutex mutex_;
    mutable int lockDepth_ = 0;
    mutable std::atomic<std::thread::id> lockOwner_{};
    mutable std::vector<std::function<void()>> deferred_;
    mutable bool saveDeferred_ = false;

    MessageList internalMessages_;
    ORVParticipantList internalParticipants_;
    // What the merge needs of the held list, kept between merges so that a page costs in
    // proportion to the page: it describes internalMessages_ exactly while set, and is dropped
    // by any change that does not keep it up to date. heldSorted_: the list is in date order.
    std::unique_ptr<ORVMessageMergeIndex> heldIndex_;
    bool heldSorted_ = false;

    mutable std::mutex fieldMutex_;
    QString conversationId_;
    QString displayName_;
    QString conversationDescription_;
    QString iconUrl_;
    QJsonObject metadata_;
    QDateTime businessLastRead_;
    QDateTime lastUpdatedAt_;
    QDateTime lastTypingStartEvent_;
    //! Moves with every new typing start date: a pending stop checks that the start it saw is
    //! still the latest.
    quint64 typingGeneration_ = 0;
    QDateTime lastUploadedTypingStartEvent_;
    //! Made with the conversation; it goes (and stops) with it.
    const std::unique_ptr<orv::platform::Timer> typingTimeoutTimer_;
    QString appId_;
    std::shared_ptr<ORVUser> user_;
    std::weak_ptr<ORVConversationDelegate> delegate_;
    std::weak_ptr<ORVConversationPersistence> persistence_;

    std::atomic<quint64> unreadCount_{0};
    std::atomic<bool> hasPreviousMessages_{false};
    std::atomic<bool> hasPagedBack_{false};

    // Upload tables, keyed by the message identifier the service gave; under the lock.
    QHash<QString, PendingUpload> pendingFileUploads_;
    QHash<QString, ORVError> failedFileUploads_;

    orv::platform::ObservableList<MessagePtr> messagesObservers_;
    orv::platform::ObservableProperty<QString> conversationIdObservers_;
};
