#include "engine/ORVConversationController.h"

#include "engine/ORVConversationFetchSchedulerProtocol.h"
#include "engine/ORVConversationSynchronizer.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVConversationStorageManager.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "foundation/ORVSettings.h"
#include "foundation/ORVUtilitySettings.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationActivity.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVConversationJson.h"
#include "model/ORVConversationList.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "model/ORVUser.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

using orv::model::identifiersMatch;
using orv::platform::LogLevel;
using orv::platform::MainQueue;

namespace {

ORVError cancellationError() {
    return ORVError(orv::platform::URLErrorDomain, orv::platform::URLErrorCancelled);
}

} // namespace

ORVConversationController::ORVConversationController(
    std::shared_ptr<ORVConversationFetchSchedulerProtocol> fetchScheduler,
    std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer, std::shared_ptr<ORVConfig> config,
    std::shared_ptr<ORVSettings> settings, std::shared_ptr<ORVUtilitySettings> utilitySettings,
    std::shared_ptr<ORVConversationStorageManager> storage, ConversationPtr conversation,
    std::shared_ptr<ORVUser> user)
    : fetchScheduler_(std::move(fetchScheduler)), synchronizer_(std::move(synchronizer)), config_(std::move(config)),
      settings_(std::move(settings)), utilitySettings_(std::move(utilitySettings)), storage_(std::move(storage)),
      conversation_(std::move(conversation)), user_(std::move(user)) {
    // The screen passes no callbacks; the copy of a file goes once its upload has ended.
    fileSender_ = [](const ConversationPtr& conversation, const QUrl& copy, std::function<void()> done) {
        conversation->sendFile(copy, nullptr,
                               [done = std::move(done)](const std::optional<ORVError>&,
                                                        const std::shared_ptr<ORVMessage>&) { done(); });
    };
    imageSender_ = [](const ConversationPtr& conversation, const QImage& image) {
        conversation->sendImage(image, nullptr, nullptr);
    };
}

std::shared_ptr<ORVConversationController> ORVConversationController::initWithFetchScheduler(
    std::shared_ptr<ORVConversationFetchSchedulerProtocol> fetchScheduler,
    std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer, std::shared_ptr<ORVConfig> config,
    std::shared_ptr<ORVSettings> settings, std::shared_ptr<ORVUtilitySettings> utilitySettings,
    std::shared_ptr<ORVConversationStorageManager> storage, ConversationPtr conversation,
    std::shared_ptr<ORVUser> user) {
    return std::make_shared<ORVConversationController>(std::move(fetchScheduler), std::move(synchronizer),
                                                       std::move(config), std::move(settings),
                                                       std::move(utilitySettings), std::move(storage),
                                                       std::move(conversation), std::move(user));
}

// MARK: Send checks

bool ORVConversationController::isAppValid() const {
    return config_ && config_->validityStatus() == ORVConfigValidityStatusValid;
}

bool ORVConversationController::shouldWorkOffline() const {
    return settings_ && settings_->allowOfflineUsage() && config_ &&
           config_->validityStatus() != ORVConfigValidityStatusInvalid;
}

bool ORVConversationController::canSendMessage() const {
    if (shouldWorkOffline()) {
        return true;
    }
    return utilitySettings_ && utilitySettings_->isNetworkAvailable() && isAppValid();
}

bool ORVConversationController::canSendMessage(const QString& text) const {
    // QString::trimmed drops Unicode white space and line breaks at both ends.
    return !text.trimmed().isEmpty() && canSendMessage();
}

QString ORVConversationController::checkFileSizeForError(qint64 size) const {
    const qint64 limit = utilitySettings_ ? utilitySettings_->messageFileSizeLimit() : ORVMessageFileSizeLimit;
    if (size <= limit) {
        return {};
    }
    return ORVLocalizedStringWithFormat(QStringLiteral("Max file size limit exceeded %@."),
                                        {ORVFileSizeString(ORVMessageFileSizeLimit)});
}

// MARK: Lookups

ORVConversationController::ConversationPtr ORVConversationController::conversation(const QString& conversationId) {
    if (auto stored = conversationById(conversationId)) {
        return stored;
    }
    return conversation_;
}

ORVConversationController::ConversationPtr ORVConversationController::conversationById(const QString& conversationId) {
    // The identifier comes from an event or the host and becomes a file name.
    if (!storage_ || conversationId.isEmpty() || !orv::model::isUsableIdentifier(conversationId)) {
        return nullptr;
    }
    return storage_->readConversation(conversationId);
}

ORVConversationController::ConversationPtr ORVConversationController::conversationForRuleA(
    const QString& conversationId) {
    if (!conversationId.isEmpty()) {
        return conversation(conversationId);
    }
    // Without an identifier only a current conversation still waiting for one may take it.
    if (conversation_ && conversation_->conversationId().isEmpty()) {
        return conversation_;
    }
    return nullptr;
}

// MARK: The conversation screen

void ORVConversationController::didBeginTypingInConversation(Screen, const QString& conversationId) {
    if (const auto target = conversationForRuleB(conversationId)) {
        target->startTyping();
    }
}

void ORVConversationController::didFinishTypingInConversation(Screen, const QString& conversationId) {
    if (const auto target = conversationForRuleB(conversationId)) {
        target->stopTyping();
    }
}

void ORVConversationController::didMarkAllAsReadInConversation(Screen, const QString& conversationId) {
    if (const auto target = conversationForRuleB(conversationId)) {
        target->markAllAsRead();
    }
}

bool ORVConversationController::shouldLoadPreviousMessagesInConversation(Screen, const QString& conversationId) {
    const auto target = conversationForRuleB(conversationId);
    return target && target->hasPreviousMessages();
}

void ORVConversationController::didLoadPreviousMessagesInConversation(Screen, const QString& conversationId) {
    if (const auto target = conversationForRuleB(conversationId)) {
        target->loadPreviousMessages();
    }
}

bool ORVConversationController::conversationViewControllerCanCheckIsAppValid(Screen) {
    return isAppValid();
}

bool ORVConversationController::conversationViewControllerShouldWorkOffline(Screen) {
    return shouldWorkOffline();
}

bool ORVConversationController::conversationViewControllerCanSendMessage(Screen) {
    return canSendMessage();
}

bool ORVConversationController::canSendMessage(Screen, const QString& text) {
    return canSendMessage(text);
}

void ORVConversationController::didRetryMessage(Screen, const MessagePtr& message, const QString& conversationId) {
    if (const auto target = conversationForRuleA(conversationId)) {
        target->retryMessage(message);
    }
}

void ORVConversationController::didSendMessage(Screen, const MessagePtr& message, const QString& conversationId) {
    const auto target = conversationForRuleA(conversationId);
    if (!target || !message) {
        return;
    }
    message->setIsFromCurrentUser(true);
    target->sendMessage(message);
}

void ORVConversationController::didSendMessageText(Screen screen, const QString& text,
                                                   const QString& conversationId) {
    didSendMessage(screen, ORVMessage::initWithText(text.trimmed()), conversationId);
}

void ORVConversationController::didSendMessageFromAction(Screen screen, const ActionPtr& action,
                                                         const QString& conversationId) {
    if (!action) {
        return;
    }
    didSendMessage(screen, ORVMessage::initWithText(action->text(), action->payload(), action->metadata()),
                   conversationId);
}

void ORVConversationController::didSendImage(Screen, const QImage& image, const QString& conversationId) {
    if (const auto target = conversationForRuleA(conversationId)) {
        imageSender_(target, image);
    }
}

QString ORVConversationController::didCheckForErrorForFileURL(Screen, const QUrl& fileUrl, const QString&) {
    return checkFileSizeForError(utilitySettings_ ? utilitySettings_->sizeForFile(fileUrl) : 0);
}

void ORVConversationController::didSendFileURL(Screen, const QUrl& fileUrl, const QString& conversationId) {
    const auto target = conversationForRuleB(conversationId);
    if (!target) {
        return;
    }
    const std::optional<QUrl> copy = copyFileForUpload(fileUrl);
    if (!copy) {
        return; // logged; nothing is uploaded
    }
    fileSender_(target, *copy, [copy = *copy] { removeCopiedFile(copy); });
}

void ORVConversationController::didSendPostback(Screen, const ActionPtr& action, const QString& conversationId,
                                                ORVErrorCompletion completion) {
    if (action && action->uiState() == ORVMessageActionUIStateProcessing) {
        if (completion) {
            completion(std::nullopt);
        }
        return;
    }
    if (const auto target = conversationForRuleB(conversationId)) {
        target->postback(action, std::move(completion));
        return;
    }
    if (completion) {
        completion(OrvMessagingSdk::refusal(QStringLiteral("Postback called without a conversation.")).first);
    }
}

bool ORVConversationController::isPushEnabled() {
    return config_ && config_->pushEnabled();
}

// MARK: The copy of a file before its upload

std::optional<QUrl> ORVConversationController::copyFileForUpload(const QUrl& fileUrl) {
    const auto refuse = [](const QString& why) {
        orv::platform::log(LogLevel::Error, QStringLiteral("The file could not be prepared for upload: %1").arg(why));
        return std::nullopt;
    };
    if (!fileUrl.isLocalFile()) {
        return refuse(QStringLiteral("it is not a local file."));
    }
    const QFileInfo source(fileUrl.toLocalFile());
    if (!source.isFile() || !source.isReadable()) {
        return refuse(QStringLiteral("it is missing or cannot be read."));
    }
    // A directory of its own for each copy: two files of the same name never meet.
    QTemporaryDir directory(QDir(QDir::tempPath()).filePath(QStringLiteral("orv-upload-XXXXXX")));
    if (!directory.isValid()) {
        return refuse(QStringLiteral("no temporary directory could be made."));
    }
    const QString destination = directory.filePath(source.fileName());
    if (!QFile::copy(source.absoluteFilePath(), destination) || QFileInfo(destination).size() != source.size()) {
        return refuse(QStringLiteral("the copy failed."));
    }
    directory.setAutoRemove(false);
    return QUrl::fromLocalFile(destination);
}

void ORVConversationController::removeCopiedFile(const QUrl& copy) {
    const QFileInfo file(copy.toLocalFile());
    QFile::remove(file.absoluteFilePath());
    QDir().rmdir(file.absolutePath());
}

// MARK: The realtime listener

void ORVConversationController::onMessageReceived(const QJsonObject& data, const QString&) {
    const auto factory = ORVEventTypeFactory::initWithConversation(conversation_, utilitySettings_);
    factory->setDelegate(weak_from_this());
    const QJsonArray events = data.value(ORVEventsKey).toArray();
    for (const QJsonValue& value : events) {
        const QJsonObject event = value.toObject();
        factory->handleEventType(ORVEventTypeFactory::eventTypeFromString(event.value(ORVEventTypeString).toString()),
                                 event);
    }
}

void ORVConversationController::onConnectionRefresh() {
    refreshConversationListWithShouldOverrideExistingList(true, nullptr, QString());
}

// MARK: The event factory's delegate

bool ORVConversationController::messagesAreInSyncInStorageForConversationId(const QString& conversationId) {
    return storage_ && storage_->messagesAreInSyncInStorageForConversationId(conversationId);
}

void ORVConversationController::currentConversationNeedsRefresh(const ConversationPtr& conversation) {
    if (!synchronizer_ || !conversation) {
        return;
    }
    synchronizer_->fetch(conversation, [weak = weak_from_this()](const std::shared_ptr<ORVRemoteResponse>&) {
        MainQueue::ensureAsync([weak] {
            if (const auto self = weak.lock()) {
                self->reload();
            }
        });
    });
}

void ORVConversationController::currentConversationListNeedsRefresh() {
    refreshConversationListWithShouldOverrideExistingList(false, nullptr, QString());
}

void ORVConversationController::currentConversationListNeedsRefreshWithPendingNotificationMessage(
    const MessagePtr& message, const QString& conversationId) {
    refreshConversationListWithShouldOverrideExistingList(false, message, conversationId);
}

void ORVConversationController::showInAppNotificationForMessage(const MessagePtr& message,
                                                                const QString& conversationId) {
    if (!fetchScheduler_) {
        return;
    }
    if (const auto stored = conversationById(conversationId)) {
        fetchScheduler_->showInAppNotificationForMessage(message, stored);
    }
}

void ORVConversationController::updateLastUpdatedAtAndUnreadCountForMessage(const MessagePtr& message,
                                                                            const QString& conversationId,
                                                                            const ConversationPtr& conversation) {
    // The object the message was applied to is the one kept: a fresh read would not hold it yet.
    const auto target = conversation ? conversation : this->conversation(conversationId);
    if (!target || !message) {
        return;
    }
    if (conversation_ && target != conversation_) {
        target->setDelegate(conversation_->delegate());
    }
    updateLastUpdatedAtAndUnreadCountForConversation(target, message->userId(), message->date());
}

void ORVConversationController::conversationRemoved(const ConversationPtr& conversation) {
    if (conversation && storage_) {
        storage_->removeConversation(conversation);
    }
    reload();
}

void ORVConversationController::handleActivity(const ActivityPtr& activity, const ConversationPtr& conversation) {
    if (!activity || !conversation || activity->type() != ORVConversationActivityTypeConversationRead) {
        return;
    }
    // Only the business side's read carries its read date; another read must not clear it.
    const QDateTime businessLastRead = activity->businessLastRead();
    if (businessLastRead.isValid()) {
        conversation->setBusinessLastRead(businessLastRead);
    }
    const QString currentUserId = user_ ? user_->userId() : QString();
    const QDateTime lastRead = orv::model::jsonSecondsDate(activity->data(), ORVLastReadKey);
    for (const auto& participant : conversation->participants()) {
        if (!identifiersMatch(participant->userId(), activity->userId())) {
            continue;
        }
        participant->setLastRead(lastRead);
        participant->setUnreadCount(0);
        if (identifiersMatch(participant->userId(), currentUserId)) {
            conversation->setUnreadCount(0);
        }
    }
    if (storage_) {
        storage_->storeConversation(conversation);
    }
    reload();
}

// MARK: Bookkeeping

void ORVConversationController::updateLastUpdatedAtAndUnreadCountForConversation(const ConversationPtr& conversation,
                                                                                 const QString& messageUserId,
                                                                                 const QDateTime& messageDate) {
    conversation->setLastUpdatedAt(messageDate);
    const QString currentUserId = user_ ? user_->userId() : QString();
    for (const auto& participant : conversation->participants()) {
        if (identifiersMatch(participant->userId(), messageUserId)) {
            participant->setLastRead(messageDate);
            participant->setUnreadCount(0);
        } else {
            participant->setUnreadCount(participant->unreadCount() + 1);
        }
        if (identifiersMatch(participant->userId(), currentUserId)) {
            conversation->setUnreadCount(static_cast<quint64>(std::max<qint64>(participant->unreadCount(), 0)));
        }
    }
    if (storage_) {
        storage_->storeConversation(conversation);
    }
    reload();
    const auto list = storage_ ? storage_->getConversationList() : nullptr;
    tellHostListDidRefresh(list ? list->conversations() : QList<ConversationPtr>());
}

// MARK: The conversation list

bool ORVConversationController::hasMoreConversations() const {
    const auto list = storage_ ? storage_->getConversationList() : nullptr;
    return list && list->hasMore();
}

void ORVConversationController::updateConversationList() {
    refreshConversationListWithShouldOverrideExistingList(false, nullptr, QString());
}

void ORVConversationController::refreshConversationListWithShouldOverrideExistingList(
    bool shouldOverride, const MessagePtr& pendingMessage, const QString& pendingConversationId) {
    ORVConversationSynchronizer conversations(user_, synchronizer_, settings_, utilitySettings_);
    conversations.getConversationListWithCompletionHandler(
        [weak = weak_from_this(), shouldOverride, pendingMessage, pendingConversationId](
            const std::optional<ORVError>& error, const QJsonValue& response) {
            if (error || !response.isObject()) {
                return; // the next trigger tries again
            }
            // The stores and the host are served on the main thread.
            MainQueue::ensureAsync([weak, shouldOverride, response, pendingMessage, pendingConversationId] {
                if (const auto self = weak.lock()) {
                    self->applyListRefresh(shouldOverride, response, pendingMessage, pendingConversationId);
                }
            });
        });
}

void ORVConversationController::applyListRefresh(bool shouldOverride, const QJsonValue& response,
                                                 const MessagePtr& pendingMessage,
                                                 const QString& pendingConversationId) {
    const auto list = ORVConversationList::initWithAppId(settings_->appId(), user_);
    list->deserialize(response.toObject());
    const QString activeId = conversation_ ? conversation_->conversationId() : QString();
    if (!activeId.isEmpty() && synchronizer_) {
        synchronizer_->fetch(conversation_, nullptr);
    }
    if (storage_) {
        if (shouldOverride) {
            storage_->storeConversationList(list, activeId);
        } else {
            storage_->mergeConversationListWith(list, activeId);
        }
    }
    tellHostListDidRefresh(list->conversations());
    if (pendingMessage && !pendingConversationId.isEmpty()) {
        if (const auto listed = list->getConversationById(pendingConversationId)) {
            for (const auto& message : listed->messages()) {
                if (identifiersMatch(message->messageId(), pendingMessage->messageId())) {
                    showInAppNotificationForMessage(message, pendingConversationId);
                    break;
                }
            }
        }
    }
    reload();
}

void ORVConversationController::getMoreConversations(ORVErrorCompletion completion) {
    const auto stored = storage_ ? storage_->getConversationList() : nullptr;
    const auto offset = static_cast<quint64>(stored ? stored->conversations().size() : 0);
    ORVConversationSynchronizer conversations(user_, synchronizer_, settings_, utilitySettings_);
    conversations.getConversationListWithOffset(
        offset, [weak = weak_from_this(), completion = std::move(completion)](const std::optional<ORVError>& error,
                                                                              const QJsonValue& response) {
            MainQueue::ensureAsync([weak, completion, error, response] {
                const auto self = weak.lock();
                if (!self) {
                    if (completion) {
                        completion(cancellationError());
                    }
                    return;
                }
                if (!error) {
                    const auto page = ORVConversationList::initWithAppId(self->settings_->appId(), self->user_);
                    page->deserialize(response.toObject());
                    if (self->storage_) {
                        self->storage_->mergeConversationListWith(
                            page, self->conversation_ ? self->conversation_->conversationId() : QString());
                    }
                    self->reload();
                }
                if (completion) {
                    completion(error);
                }
            });
        });
}

void ORVConversationController::getConversationById(const QString& conversationId,
                                                    ORVConversationByIdCompletion completion) {
    ORVConversationSynchronizer conversations(user_, synchronizer_, settings_, utilitySettings_);
    conversations.getConversationById(
        conversationId, [weak = weak_from_this(), completion = std::move(completion)](
                            const std::optional<ORVError>& error, const QJsonValue& response) {
            MainQueue::ensureAsync([weak, completion, error, response] {
                const auto self = weak.lock();
                if (!self) {
                    if (completion) {
                        completion(cancellationError(), nullptr);
                    }
                    return;
                }
                if (error || !response.isObject()) {
                    if (completion) {
                        completion(error, nullptr);
                    }
                    return;
                }
                const auto fetched = ORVConversation::initWithAppId(self->settings_->appId(), self->user_);
                fetched->deserialize(response.toObject());
                if (self->storage_) {
                    self->storage_->storeConversation(fetched);
                }
                self->reload();
                if (completion) {
                    completion(std::nullopt, fetched);
                }
            });
        });
}

// MARK: Helpers

void ORVConversationController::reload() const {
    // Read under the lock, called outside it.
    if (const ReloadCallback callback = reloadConversationList()) {
        callback();
    }
}

void ORVConversationController::tellHostListDidRefresh(const QList<ConversationPtr>& conversations) const {
    if (!conversation_) {
        return;
    }
    if (const auto host = conversation_->delegate()) {
        host->conversationListDidRefresh(conversations);
    }
}
