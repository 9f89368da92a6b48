#pragma once

#include "engine/ORVConversationListControllerProtocol.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVConversationMonitorListener.h"
#include "model/ORVEventTypeFactory.h"
#include "platform/core/ORVError.h"
#include "ui/conversation/ORVConversationViewController.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ORVConfig;
class ORVConversation;
class ORVConversationFetchSchedulerProtocol;
class ORVConversationStorageManager;
class ORVMessage;
class ORVRemoteObjectSynchronizer;
class ORVSettings;
class ORVUser;
class ORVUtilitySettings;

//! Stands between the screens and the data model for the current conversation: it answers the
//! conversation screen (the send checks, and its requests routed to the right conversation), it
//! listens to the realtime connection (each realtime message goes to a fresh event factory whose
//! delegate it is, each new subscription refreshes the conversation list), and it pages the
//! conversation list for the facade and the list screen.
//!
//! Threads: the screen and the realtime calls come on the main thread. Replies of the service
//! arrive on the REST client's thread and are applied on the main thread: the stores are written
//! there, and the host's conversationListDidRefresh, the reload callback and the completions of
//! getMoreConversations and getConversationById run there. A reply that arrives after the
//! controller has gone is dropped (a pending completion is still answered, with the
//! cancellation error). The controller takes no lock.
class ORVConversationController : public ORVConversationViewControllerDelegate,
                                  public ORVConversationMonitorListener,
                                  public ORVEventTypeFactoryDelegate,
                                  public ORVConversationListControllerProtocol,
                                  public std::enable_shared_from_this<ORVConversationController> {
public:
    using ConversationPtr = std::shared_ptr<ORVConversation>;
    using MessagePtr = std::shared_ptr<ORVMessage>;
    using ReloadCallback = std::function<void()>;
    //! Uploads a file that has been copied for the upload; `done` runs once the upload has
    //! ended (whatever its outcome), on any thread, and then the copy is removed.
    using FileSender = std::function<void(const ConversationPtr& conversation, const QUrl& copy,
                                          std::function<void()> done)>;
    using ImageSender = std::function<void(const ConversationPtr& conversation, const QImage& image)>;

    //! The outgoing scheduler may be null; every call on it then does nothing.
    ORVConversationController(std::shared_ptr<ORVConversationFetchSchedulerProtocol> fetchScheduler,
                              std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer,
                              std::shared_ptr<ORVConfig> config, std::shared_ptr<ORVSettings> settings,
                              std::shared_ptr<ORVUtilitySettings> utilitySettings,
                              std::shared_ptr<ORVConversationStorageManager> storage,
                              ConversationPtr conversation, std::shared_ptr<ORVUser> user);
    static std::shared_ptr<ORVConversationController> initWithFetchScheduler(
        std::shared_ptr<ORVConversationFetchSchedulerProtocol> fetchScheduler,
        std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer, std::shared_ptr<ORVConfig> config,
        std::shared_ptr<ORVSettings> settings, std::shared_ptr<ORVUtilitySettings> utilitySettings,
        std::shared_ptr<ORVConversationStorageManager> storage, ConversationPtr conversation,
        std::shared_ptr<ORVUser> user);

    // Send checks: answered on the calling thread, without side effects.
    //! YES when the configuration is valid.
    bool isAppValid() const;
    //! YES when offline use is allowed and the configuration is not invalid.
    bool shouldWorkOffline() const;
    bool canSendMessage() const;
    //! NO for a text that is empty once trimmed of white space and line breaks.
    bool canSendMessage(const QString& text) const;
    //! Null for a size within the limit, else the localised "Max file size limit exceeded %@.".
    QString checkFileSizeForError(qint64 size) const;

    //! The stored conversation with the identifier, else the current conversation (may be null).
    //! An identifier that no path or file name may hold names no stored conversation.
    ConversationPtr conversation(const QString& conversationId) override;
    //! The stored conversation with the identifier, or null.
    ConversationPtr conversationById(const QString& conversationId) override;

    // ORVConversationViewControllerDelegate. Rule A (sends, retries, images): the conversation of
    // the identifier; without one, the current conversation while it has no identifier either,
    // else nothing. Rule B (everything else): the conversation of the identifier.
    void didBeginTypingInConversation(Screen screen, const QString& conversationId) override;
    void didFinishTypingInConversation(Screen screen, const QString& conversationId) override;
    void didMarkAllAsReadInConversation(Screen screen, const QString& conversationId) override;
    bool shouldLoadPreviousMessagesInConversation(Screen screen, const QString& conversationId) override;
    void didLoadPreviousMessagesInConversation(Screen screen, const QString& conversationId) override;
    bool conversationViewControllerCanCheckIsAppValid(Screen screen) override;
    bool conversationViewControllerShouldWorkOffline(Screen screen) override;
    bool conversationViewControllerCanSendMessage(Screen screen) override;
    bool canSendMessage(Screen screen, const QString& text) override;
    void didRetryMessage(Screen screen, const MessagePtr& message, const QString& conversationId) override;
    void didSendMessage(Screen screen, const MessagePtr& message, const QString& conversationId) override;
    void didSendMessageText(Screen screen, const QString& text, const QString& conversationId) override;
    void didSendMessageFromAction(Screen screen, const ActionPtr& action, const QString& conversationId) override;
    void didSendImage(Screen screen, const QImage& image, const QString& conversationId) override;
    QString didCheckForErrorForFileURL(Screen screen, const QUrl& fileUrl, const QString& conversationId) override;
    //! Uploads a copy of the file, made under a name of its own in the temporary directory and
    //! removed when the upload has ended; a failed copy is logged and nothing is uploaded.
    void didSendFileURL(Screen screen, const QUrl& fileUrl, const QString& conversationId) override;
    //! An action whose postback is under way completes at once with no error; without a
    //! conversation the completion gets the refusal error.
    void didSendPostback(Screen screen, const ActionPtr& action, const QString& conversationId,
                         ORVErrorCompletion completion) override;
    bool isPushEnabled() override;

    //! The routing rules, as the screen operations apply them.
    ConversationPtr conversationForRuleA(const QString& conversationId);
    ConversationPtr conversationForRuleB(const QString& conversationId) { return conversation(conversationId); }

    //! A copy of the local file under a name of its own in the temporary directory (the file's
    //! name is kept); null, logged, when the source is not a readable local file or the copy
    //! fails or comes out short.
    static std::optional<QUrl> copyFileForUpload(const QUrl& fileUrl);
    //! Removes a copy made by copyFileForUpload, with the directory made for it.
    static void removeCopiedFile(const QUrl& copy);

    // ORVConversationMonitorListener.
    //! Applies every event under "events", in order, through one new event factory.
    void onMessageReceived(const QJsonObject& data, const QString& channel) override;
    //! Refreshes the conversation list, replacing the stored one.
    void onConnectionRefresh() override;

    // ORVEventTypeFactoryDelegate.
    bool messagesAreInSyncInStorageForConversationId(const QString& conversationId) override;
    void currentConversationNeedsRefresh(const ConversationPtr& conversation) override;
    void currentConversationListNeedsRefresh() override;
    void currentConversationListNeedsRefreshWithPendingNotificationMessage(const MessagePtr& message,
                                                                            const QString& conversationId) override;
    void showInAppNotificationForMessage(const MessagePtr& message, const QString& conversationId) override;
    void updateLastUpdatedAtAndUnreadCountForMessage(const MessagePtr& message, const QString& conversationId,
                                                     const ConversationPtr& conversation) override;
    void conversationRemoved(const ConversationPtr& conversation) override;
    //! Read bookkeeping: only a "conversation:read" counts. The business read date moves only
    //! with the business side's own read.
    void handleActivity(const ActivityPtr& activity, const ConversationPtr& conversation) override;

    // The conversation list.
    bool hasMoreConversations() const;
    //! The next page, merged into the stored list; the completion (may be empty) gets the error
    //! or none, once, on the main thread.
    void getMoreConversations(ORVErrorCompletion completion) override;
    void updateConversationList();
    //! Fetches the first page: the stored list is replaced (override) or merged into; the host
    //! hears of it; a pending message of a listed conversation is offered as an in-app
    //! notification. A failed request changes nothing.
    void refreshConversationListWithShouldOverrideExistingList(bool shouldOverride, const MessagePtr& pendingMessage,
                                                               const QString& pendingConversationId);
    //! Fetches one conversation of the user and stores it; the completion is answered once, on
    //! the main thread.
    void getConversationById(const QString& conversationId, ORVConversationByIdCompletion completion);

    //! Last update and unread counts after a message of the author at the date; stores the conversation.
    void updateLastUpdatedAtAndUnreadCountForConversation(const ConversationPtr& conversation,
                                                          const QString& messageUserId, const QDateTime& messageDate);

    //! Set by the list screen while it shows (from any thread, under a lock); called on the
    //! main thread.
    ReloadCallback reloadConversationList() const override {
        std::lock_guard lock(reloadMutex_);
        return reloadConversationList_;
    }
    void setReloadConversationList(ReloadCallback callback) override {
        std::lock_guard lock(reloadMutex_);
        std::swap(reloadConversationList_, callback);
    }
    //! How files and images reach the conversation's uploads; replaceable for tests.
    void setFileSender(FileSender sender) { fileSender_ = std::move(sender); }
    void setImageSender(ImageSender sender) { imageSender_ = std::move(sender); }

    std::shared_ptr<ORVConversationFetchSchedulerProtocol> conversationFetchScheduler() const { return fetchScheduler_; }
    std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer() const { return synchronizer_; }
    std::shared_ptr<ORVConfig> config() const { return config_; }
    std::shared_ptr<ORVSettings> settings() const { return settings_; }
    std::shared_ptr<ORVUtilitySettings> utilitySettings() const { return utilitySettings_; }
    std::shared_ptr<ORVConversationStorageManager> storage() const { return storage_; }
    //! The current conversation.
    ConversationPtr conversation() const { return conversation_; }
    std::shared_ptr<ORVUser> user() const { return user_; }

private:
    void reload() const;
    //! The host's conversation delegate, through the current conversation.
    void tellHostListDidRefresh(const QList<ConversationPtr>& conversations) const;
    void applyListRefresh(bool shouldOverride, const QJsonValue& response, const MessagePtr& pendingMessage,
                          const QString& pendingConversationId);

    mutable std::mutex reloadMutex_;
    ReloadCallback reloadConversationList_;
    FileSender fileSender_;
    ImageSender imageSender_;
    const std::shared_ptr<ORVConversationFetchSchedulerProtocol> fetchScheduler_;
    const std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer_;
    const std::shared_ptr<ORVConfig> config_;
    const std::shared_ptr<ORVSettings> settings_;
    const std::shared_ptr<ORVUtilitySettings> utilitySettings_;
    const std::shared_ptr<ORVConversationStorageManager> storage_;
    const ConversationPtr conversation_;
    const std::shared_ptr<ORVUser> user_;
};
