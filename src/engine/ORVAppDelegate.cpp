/*
 * Turns push and notification-centre callbacks into messaging actions: a recognised push may
 * update the badge and then opens the conversation or reconnects realtime, a tap opens the
 * conversation, and a typed reply is sent as a message. A reply first sits in a single pending
 * slot (message, conversation id and completion under mutex_) until the configuration is valid.
 * sendPendingMessage then moves it into an Upload entry, which endUpload finds again by message
 * address when an outcome is posted. The dependency manager is held weakly, so it can be gone at
 * any call. State is taken out under mutex_ and completions run after it is released, so they may
 * call back in.
 */
#include "engine/ORVAppDelegate.h"

#include "engine/ORVDependencyManager.h"
#include "engine/ORVUserSynchronizer.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVConversationMonitor.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVPersistence.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/app/Application.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"

#include <QUuid>

using orv::platform::ApplicationState;
using orv::platform::NotificationCenter;
using orv::platform::UserNotificationCenter;

namespace {

// How long a tap waits before the conversation opens, so that the platform finishes its own
// handling of the notification first.
constexpr qint64 tapDelayMs = 100;

// Invoking an empty std::function throws std::bad_function_call, and callers may pass no
// completion, so completions of replies and responses go through this check.
void call(const std::function<void()>& completion) {
    if (completion) {
        completion();
    }
}

} // namespace

// The constructor is private, which rules out std::make_shared. Shared ownership is required:
// without it weak_from_this() yields an empty pointer and the observers registered for a reply
// would never reach this object.
std::shared_ptr<ORVAppDelegate> ORVAppDelegate::initWithPushFilter(std::shared_ptr<ORVPushNotificationFilter> filter,
                                                                   const std::shared_ptr<ORVDependencyManager>& manager) {
    return std::shared_ptr<ORVAppDelegate>(new ORVAppDelegate(std::move(filter), manager));
}

// A null filter is replaced by a default one, so pushFilter_ is never null and the methods below
// use it without a check.
ORVAppDelegate::ORVAppDelegate(std::shared_ptr<ORVPushNotificationFilter> filter,
                               std::weak_ptr<ORVDependencyManager> manager)
    : pushFilter_(filter ? std::move(filter) : std::make_shared<ORVPushNotificationFilter>()),
      dependencyManager_(std::move(manager)) {}

ORVAppDelegate::~ORVAppDelegate() = default;

std::shared_ptr<orv::platform::UserNotificationCenterDelegate> ORVAppDelegate::otherNotificationCenterDelegate() const {
    std::lock_guard lock(mutex_);
    return otherNotificationCenterDelegate_;
}

void ORVAppDelegate::setOtherNotificationCenterDelegate(
    const std::shared_ptr<orv::platform::UserNotificationCenterDelegate>& delegate) {
    // Declared before the lock so that it is destroyed after the unlock. If this was the last
    // reference, the old delegate's destructor runs without mutex_ held and may call back into
    // this object.
    std::shared_ptr<orv::platform::UserNotificationCenterDelegate> previous;
    std::lock_guard lock(mutex_);
    previous = std::exchange(otherNotificationCenterDelegate_, delegate);
}

// MARK: Incoming pushes

void ORVAppDelegate::handleNotification(const QVariantMap& userInfo) {
    handleNotification(userInfo, orv::platform::Application::shared().applicationState());
}

void ORVAppDelegate::handleNotification(const QVariantMap& userInfo, ApplicationState state) {
    // A push that is not the library's changes nothing here, not even the badge.
    if (!pushFilter_->isOrvMessagingSdkNotification(userInfo)) {
        return;
    }
    // A missing "aps" gives an empty map and a missing "badge" an invalid QVariant, so neither
    // level needs its own check.
    const QVariant badge = userInfo.value(QStringLiteral("aps")).toMap().value(QStringLiteral("badge"));
    bool isNumber = false;
    const qint64 number = badge.toLongLong(&isNumber);
    // A badge of 0 passes and is set like any other number; a value that does not convert, such as
    // "abc", leaves the icon as it was.
    if (badge.isValid() && isNumber) {
        orv::platform::Application::shared().setApplicationIconBadgeNumber(number);
    }
    // Set before either branch, so that opening the conversation and connecting both happen with
    // the user already marked.
    markConversationStarted();
    if (state == orv::platform::ApplicationStateBackground) {
        // A push that brought the application back from the background opens its conversation.
        OrvMessagingSdk::showConversationWithAction(ORVConversationActionPushNotification, userInfo);
        return;
    }
    // In front, the message itself arrives over realtime.
    const auto manager = dependencyManager_.lock();
    if (const auto monitor = manager ? manager->conversationMonitor() : nullptr) {
        monitor->connectImmediately();
    }
}

// Does nothing when the manager is gone or there is no user yet; the mark is not remembered for a
// user who appears later.
void ORVAppDelegate::markConversationStarted() const {
    const auto manager = dependencyManager_.lock();
    const auto users = manager ? manager->userSynchronizer() : nullptr;
    if (users && users->user()) {
        users->user()->setConversationStarted(true);
    }
}

// MARK: Replies

void ORVAppDelegate::handleUserNotificationActionWithIdentifier(const QString& identifier,
                                                               const QVariantMap& notification,
                                                               const QVariantMap& responseInfo,
                                                               CompletionHandler completionHandler) {
    // An absent key becomes nullopt instead of an empty string. Both end the action without
    // sending, as the text handler tests for either.
    const QVariant text = responseInfo.value(orv::platform::PushActionResponseTypedTextKey);
    handleUserNotificationActionWithText(identifier,
                                         text.isValid() ? std::optional<QString>(text.toString()) : std::nullopt,
                                         ORVPushNotificationFilter::conversationId(notification),
                                         std::move(completionHandler));
}

void ORVAppDelegate::handleUserNotificationActionWithIdentifier(const QString& identifier,
                                                               const QVariantMap& responseInfo,
                                                               CompletionHandler completionHandler) {
    handleUserNotificationActionWithIdentifier(identifier, QVariantMap(), responseInfo, std::move(completionHandler));
}

void ORVAppDelegate::handleUserNotificationActionWithText(const QString& identifier, const std::optional<QString>& text,
                                                          const QString& conversationId,
                                                          CompletionHandler completionHandler) {
    // Text of blanks only, such as "  ", trims to empty and ends the action at once, without an
    // error notification. Trimming serves this test only: the message is built from the text as
    // typed.
    if (!text || text->trimmed().isEmpty() || identifier != ORVUserNotificationReplyActionIdentifier) {
        call(completionHandler);
        return;
    }
    bool replacedWaiting = false;
    CompletionHandler replacedCompletion;
    {
        std::lock_guard lock(mutex_);
        // One reply waits at a time; one still waiting when another comes is ended, not lost.
        replacedWaiting = static_cast<bool>(pendingMessage_);
        // All three parts of the slot change under one lock, so no thread sees one reply's text
        // with another's completion. With reply A waiting when B arrives, A's completion is taken
        // out here, the slot holds B, and A is then reported as not delivered.
        replacedCompletion = std::exchange(completionHandler_, std::move(completionHandler));
        pendingMessage_ = ORVMessage::initWithText(*text);
        conversationId_ = conversationId;
    }
    // Tested by the message and not by the completion, because a waiting reply may have come with
    // an empty completion and still needs its notification.
    if (replacedWaiting) {
        showNotDeliveredNotification();
        call(replacedCompletion);
    }

    const auto manager = dependencyManager_.lock();
    // A manager that is gone counts as an invalid configuration. The reply then fails below, and
    // the code after that test can use manager without a null check.
    const auto status = manager ? manager->config()->validityStatus() : ORVConfigValidityStatusInvalid;
    if (status == ORVConfigValidityStatusValid) {
        sendPendingMessage();
        return;
    }
    if (status == ORVConfigValidityStatusInvalid) {
        messageUploadFailed();
        return;
    }
    // The exchange lets one caller register and makes later replies skip it; a second pair of
    // observers would handle each outcome twice. Registration comes before the fetch is started,
    // so an outcome posted during fetchConfig still finds the observers.
    if (!registered_.exchange(true)) {
        // Kept for the app delegate's life; the handlers hold it weakly.
        const std::weak_ptr<ORVAppDelegate> weak = weak_from_this();
        auto& center = NotificationCenter::defaultCenter();
        auto failed = center.addObserver(ORVInitializationDidFailNotification, [weak](const auto&) {
            if (const auto self = weak.lock()) {
                self->initializationFailed();
            }
        });
        auto completed = center.addObserver(ORVInitializationDidCompleteNotification, [weak](const auto&) {
            if (const auto self = weak.lock()) {
                self->initializationSucceeded();
            }
        });
        // Taken only after both addObserver calls, since the handlers themselves lock mutex_ and
        // no outside call should be made while holding it.
        std::lock_guard lock(mutex_);
        initializationFailed_ = std::move(failed);
        initializationCompleted_ = std::move(completed);
    }
    // The reply stays in the slot while a fetch is under way; the observers end it when the
    // outcome is posted.
    if (manager->configFetchScheduler()->isExecuting()) {
        return;
    }
    if (ORVGetUniqueDeviceIdentifier().isEmpty()) {
        messageUploadFailed();
    } else {
        OrvMessagingSdk::fetchConfig();
    }
}

// Reached directly when the configuration is valid and from initializationSucceeded otherwise. The
// slot is emptied in one locked step, so if two calls overlap, one gets the reply and the other
// finds no message and returns.
void ORVAppDelegate::sendPendingMessage() {
    auto upload = std::make_shared<Upload>();
    QString conversationId;
    {
        std::lock_guard lock(mutex_);
        if (!pendingMessage_) {
            return;
        }
        // From here the reply belongs to the Upload: a new reply can use the slot, and a later
        // initialization failure no longer touches this one.
        upload->message = std::exchange(pendingMessage_, nullptr);
        upload->completion = std::exchange(completionHandler_, nullptr);
        conversationId = std::exchange(conversationId_, QString());
    }
    const auto manager = dependencyManager_.lock();
    if (!manager) {
        showNotDeliveredNotification();
        call(upload->completion);
        return;
    }
    // Observed before it is handed over: the outcome may be posted while it is.
    const std::weak_ptr<ORVAppDelegate> weak = weak_from_this();
    // The address serves only as an identity and is not dereferenced through key. The Upload keeps
    // the message alive, so the address cannot be reused while its entry exists. Capturing the
    // Upload instead would let a registered handler keep alive the object that holds its own
    // token.
    const ORVMessage* key = upload->message.get();
    auto& center = NotificationCenter::defaultCenter();
    upload->completed = center.addObserver(ORVMessageUploadCompletedNotification, key, [weak, key](const auto&) {
        if (const auto self = weak.lock()) {
            self->endUpload(key, true);
        }
    });
    upload->failed = center.addObserver(ORVMessageUploadFailedNotification, key, [weak, key](const auto&) {
        if (const auto self = weak.lock()) {
            self->endUpload(key, false);
        }
    });
    {
        // The entry must be listed before the hand-over: an outcome posted during that call would
        // otherwise find nothing in endUpload, and the completion would never run.
        std::lock_guard lock(mutex_);
        uploads_.push_back(upload);
    }
    // Called without the lock, because an outcome posted from inside this call enters endUpload on
    // the same thread, which locks the non-recursive mutex_.
    manager->handleSendPendingMessage(upload->message, conversationId);
}

// Finding and erasing under one lock makes the ending happen once. If both outcomes are posted for
// a message, the second finds no entry and returns before the notification and the completion.
void ORVAppDelegate::endUpload(const ORVMessage* message, bool delivered) {
    std::shared_ptr<Upload> upload;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(uploads_.begin(), uploads_.end(),
                                        [message](const auto& entry) { return entry->message.get() == message; });
        if (found == uploads_.end()) {
            return;
        }
        // This reference keeps the message, the tokens and the completion alive after the entry is
        // erased.
        upload = *found;
        uploads_.erase(found);
    }
    upload->completed.reset();
    upload->failed.reset();
    if (!delivered) {
        showNotDeliveredNotification();
    }
    call(upload->completion);
}

// Shows the notification even when the slot is already empty, so callers must know that a reply is
// waiting.
void ORVAppDelegate::messageUploadFailed() {
    CompletionHandler completion;
    {
        std::lock_guard lock(mutex_);
        pendingMessage_.reset();
        conversationId_.clear();
        completion = std::exchange(completionHandler_, nullptr);
    }
    showNotDeliveredNotification();
    call(completion);
}

// Also runs when initialization completes with no reply waiting; sendPendingMessage then returns
// on the empty slot.
void ORVAppDelegate::initializationSucceeded() {
    sendPendingMessage();
}

void ORVAppDelegate::initializationFailed() {
    {
        // The observers stay registered after their first reply, so failures also arrive when
        // nothing waits. Returning here spares the user an error about a message never written.
        // The inner scope releases the lock before messageUploadFailed takes it again.
        std::lock_guard lock(mutex_);
        if (!pendingMessage_) {
            return;
        }
    }
    messageUploadFailed();
}

void ORVAppDelegate::showNotDeliveredNotification() {
    orv::platform::UserNotificationRequest request;
    // A fresh UUID per notification, so that two failed replies do not share an identifier.
    request.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    request.content.title = ORVLocalization::localizedStringForKey(QStringLiteral("Error"));
    request.content.body =
        ORVLocalization::localizedStringForKey(QStringLiteral("Message not delivered. Please try again later."));
    request.content.defaultSound = true;
    // Carries the library's marker, so that the notification-centre callbacks below treat this
    // local notification as the library's own and do not pass it to the host's delegate.
    request.content.userInfo = {{ORVPushNotificationIdentifier, true}};
    UserNotificationCenter::current()->addNotificationRequest(request);
}

// MARK: Push registry

void ORVAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& deviceToken) {
    // A token that arrives while push is not enabled in the configuration, or after the manager is
    // gone, is dropped here and not kept for later.
    const auto manager = dependencyManager_.lock();
    if (manager && manager->config()->pushEnabled()) {
        OrvMessagingSdk::setPushToken(deviceToken);
    }
}

void ORVAppDelegate::didFailToRegisterForRemoteNotificationsWithError(const ORVError& error) {
    const auto manager = dependencyManager_.lock();
    if (manager && manager->config()->pushEnabled()) {
        orv::platform::log(orv::platform::LogLevel::Error,
                           QStringLiteral("Push notifications are enabled, but registration FAILED! Please ensure "
                                          "your provisioning profile and push certificate are configured "
                                          "correctly. Error : %1")
                               .arg(error.localizedDescription()));
    }
}

void ORVAppDelegate::didReceiveRemoteNotification(const QVariantMap& payload, ApplicationState state) {
    handleNotification(payload, state);
}

bool ORVAppDelegate::handleActionWithIdentifier(const QString& identifier, const QVariantMap& payload,
                                                const QVariantMap& responseInfo,
                                                const CompletionHandler& completionHandler) {
    // Returning false leaves the completion uncalled, so it remains with the caller. After true it
    // belongs to the reply path, which calls it even for actions that send nothing.
    if (!pushFilter_->isOrvMessagingSdkNotification(payload)) {
        return false;
    }
    handleUserNotificationActionWithIdentifier(identifier, payload, responseInfo, completionHandler);
    return true;
}

// MARK: User-notification centre

bool ORVAppDelegate::willPresentNotification(UserNotificationCenter& center,
                                             const orv::platform::UserNotification& notification,
                                             const PresentationHandler& completionHandler) {
    using namespace orv::platform;
    if (pushFilter_->isOrvMessagingSdkNotification(notification.request.content.userInfo)) {
        // A local notification, such as the delivery error above, has no other way to reach the
        // user in front, so it is shown with sound and alert.
        if (!pushFilter_->isRemoteNotification(notification)) {
            completionHandler(UserNotificationOptionSound | UserNotificationOptionAlert);
            return true;
        }
        markConversationStarted();
        const auto manager = dependencyManager_.lock();
        const auto monitor = manager ? manager->conversationMonitor() : nullptr;
        // A non-null monitor implies a non-null manager, so config() can be reached here. A
        // connection is started only with a valid configuration and when none is up.
        if (monitor && manager->config()->validityStatus() == ORVConfigValidityStatusValid && !monitor->isConnected()) {
            monitor->connectImmediately();
        }
        // In front a remote push only updates the badge; sound and alert are left out.
        completionHandler(UserNotificationOptionBadge);
        return true;
    }
    const auto other = otherNotificationCenterDelegate();
    if (other && other->willPresentNotification(center, notification, completionHandler)) {
        return true;
    }
    // Reached when the host has no delegate or its delegate declined. The notification is then
    // presented in full, so it does not disappear merely because the library sits on the centre.
    completionHandler(UserNotificationOptionBadge | UserNotificationOptionSound | UserNotificationOptionAlert);
    return true;
}

bool ORVAppDelegate::didReceiveNotificationResponse(UserNotificationCenter& center,
                                                    const orv::platform::UserNotificationResponse& response,
                                                    const CompletionHandler& completionHandler) {
    const QVariantMap userInfo = response.notification.request.content.userInfo;
    if (!pushFilter_->isOrvMessagingSdkNotification(userInfo)) {
        const auto other = otherNotificationCenterDelegate();
        // A delegate that returns false has not taken the completion, so it is called here; one
        // that returns true must call it itself.
        if (!other || !other->didReceiveNotificationResponse(center, response, completionHandler)) {
            call(completionHandler);
        }
        return true;
    }
    // The default action is a tap on the notification itself. Its completion is held back until
    // the conversation has been asked to open.
    if (response.actionIdentifier == orv::platform::UserNotificationDefaultActionIdentifier) {
        const auto action = pushFilter_->isRemoteNotification(response.notification)
                                ? ORVConversationActionPushNotification
                                : ORVConversationActionInAppNotification;
        // Runs on the main thread, where the centre calls its delegate; needs nothing of this object.
        orv::platform::Clock::current().schedule(tapDelayMs, [action, userInfo, completionHandler] {
            OrvMessagingSdk::showConversationWithAction(action, userInfo);
            call(completionHandler);
        });
        return true;
    }
    if (response.userText && response.actionIdentifier == ORVUserNotificationReplyActionIdentifier) {
        handleUserNotificationActionWithText(response.actionIdentifier, response.userText,
                                             ORVPushNotificationFilter::conversationId(userInfo), completionHandler);
        return true;
    }
    // Any other action, or a reply action without text, needs nothing but its completion.
    call(completionHandler);
    return true;
}
