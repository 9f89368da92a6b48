#pragma once

#include "engine/ORVConversationFetchScheduler.h"
#include "engine/ORVPushNotificationFilter.h"
#include "platform/app/PushRegistry.h"
#include "platform/app/UserNotificationCenter.h"
#include "platform/core/NotificationCenter.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ORVDependencyManager;
class ORVMessage;

//! The library's push and user-notification-centre delegate, one per initialisation: it
//! recognises the library's notifications by their marker, keeps the badge, reconnects realtime
//! or opens the conversation for an incoming push, sends a reply typed into a notification,
//! decides how the library's notifications are presented in front, and hands every other
//! notification to the delegate the host had installed on the centre.
//!
//! Each notification response has one owner: the library calls the completion of its own
//! notifications exactly once; the host's delegate gets the others with their completion.
//! Threads: the platform's callbacks arrive on the main thread; a reply ends on the thread that
//! reports its upload. No lock is held while calling out.
class ORVAppDelegate final : public orv::platform::UserNotificationCenterDelegate,
                             public orv::platform::PushRegistryDelegate,
                             public std::enable_shared_from_this<ORVAppDelegate> {
public:
    using CompletionHandler = std::function<void()>;

    static std::shared_ptr<ORVAppDelegate> initWithPushFilter(std::shared_ptr<ORVPushNotificationFilter> filter,
                                                              const std::shared_ptr<ORVDependencyManager>& manager);
    ~ORVAppDelegate() override;
    ORVAppDelegate(const ORVAppDelegate&) = delete;
    ORVAppDelegate& operator=(const ORVAppDelegate&) = delete;

    std::shared_ptr<ORVPushNotificationFilter> pushFilter() const { return pushFilter_; }
    std::shared_ptr<orv::platform::UserNotificationCenterDelegate> otherNotificationCenterDelegate() const;
    void setOtherNotificationCenterDelegate(const std::shared_ptr<orv::platform::UserNotificationCenterDelegate>& delegate);
    //! Whether the two initialisation observations of a reply are registered (never reset).
    bool registered() const { return registered_.load(); }

    //! A remote notification arrived with the application in `state`.
    void handleNotification(const QVariantMap& userInfo, orv::platform::ApplicationState state);
    void handleNotification(const QVariantMap& userInfo);
    //! An action of a remote notification: the typed text is read from the response information
    //! (orv::platform::PushActionResponseTypedTextKey).
    void handleUserNotificationActionWithIdentifier(const QString& identifier, const QVariantMap& notification,
                                                    const QVariantMap& responseInfo, CompletionHandler completionHandler);
    //! The same without a notification, so without a conversation.
    void handleUserNotificationActionWithIdentifier(const QString& identifier, const QVariantMap& responseInfo,
                                                    CompletionHandler completionHandler);
    //! The reply: sent when the configuration is valid, else once initialisation ends; a reply
    //! that cannot be sent shows the local "Error" notification. The completion runs once, when
    //! the reply ends.
    void handleUserNotificationActionWithText(const QString& identifier, const std::optional<QString>& text,
                                              const QString& conversationId, CompletionHandler completionHandler);
    //! Hands the pending reply to the dependency manager, observing its upload.
    void sendPendingMessage();
    //! Ends the pending reply as not delivered.
    void messageUploadFailed();
    void initializationSucceeded();
    void initializationFailed();

    // PushRegistryDelegate
    void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& deviceToken) override;
    void didFailToRegisterForRemoteNotificationsWithError(const ORVError& error) override;
    void didReceiveRemoteNotification(const QVariantMap& payload, orv::platform::ApplicationState state) override;
    //! Takes the actions of the library's notifications only.
    bool handleActionWithIdentifier(const QString& identifier, const QVariantMap& payload,
                                    const QVariantMap& responseInfo,
                                    const CompletionHandler& completionHandler) override;

    // UserNotificationCenterDelegate
    bool willPresentNotification(orv::platform::UserNotificationCenter& center,
                                 const orv::platform::UserNotification& notification,
                                 const PresentationHandler& completionHandler) override;
    bool didReceiveNotificationResponse(orv::platform::UserNotificationCenter& center,
                                        const orv::platform::UserNotificationResponse& response,
                                        const CompletionHandler& completionHandler) override;

private:
    ORVAppDelegate(std::shared_ptr<ORVPushNotificationFilter> filter, std::weak_ptr<ORVDependencyManager> manager);

    // A reply handed over and waiting for its upload's outcome.
    struct Upload {
        std::shared_ptr<ORVMessage> message;
        CompletionHandler completion;
        orv::platform::ObserverToken completed;
        orv::platform::ObserverToken failed;
    };

    //! Ends the handed-over reply of the message (once, whichever outcome comes first).
    void endUpload(const ORVMessage* message, bool delivered);
    //! The user's conversation has started: realtime follows it from now on.
    void markConversationStarted() const;
    static void showNotDeliveredNotification();

    const std::shared_ptr<ORVPushNotificationFilter> pushFilter_;
    const std::weak_ptr<ORVDependencyManager> dependencyManager_;
    std::atomic<bool> registered_{false};

    mutable std::mutex mutex_;
    std::shared_ptr<orv::platform::UserNotificationCenterDelegate> otherNotificationCenterDelegate_;
    std::shared_ptr<ORVMessage> pendingMessage_;
    QString conversationId_;
    CompletionHandler completionHandler_;
    std::vector<std::shared_ptr<Upload>> uploads_;
    orv::platform::ObserverToken initializationCompleted_;
    orv::platform::ObserverToken initializationFailed_;
};
