#pragma once

#include "engine/ORVPushNotificationFilter.h"
#include "ui/screens/ORVInAppNotificationViewControllerDelegate.h"

#include <QImage>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class ORVConversation;
class ORVInAppNotificationWindow;
class ORVMessage;
class ORVSettings;

namespace orv::platform {
class UserNotificationCenter;
}

//! Announces a message that arrives while the application is in front, for one conversation: as
//! a local notification when the user-notification centre has a delegate and alerts are allowed
//! (a notification server answers), else as the library's banner over the host's window.
//!
//! Threads: the decision and the route may be called from any thread; the route returns at
//! once. Everything about the banner (its window, controller and display timer) lives on the
//! main thread: the route moves there before it asks for the avatar. One banner is on screen at
//! a time; a newer announcement replaces it, and a time-out or tap only ever removes its own
//! banner. A handler released with a banner on screen takes it down (on the main thread).
class ORVInAppNotificationHandler : public std::enable_shared_from_this<ORVInAppNotificationHandler>,
                                    public ORVInAppNotificationViewControllerDelegate {
public:
    using MessagePtr = std::shared_ptr<ORVMessage>;
    using ConversationPtr = std::shared_ptr<ORVConversation>;

    ORVInAppNotificationHandler(std::shared_ptr<ORVSettings> settings,
                                std::shared_ptr<orv::platform::UserNotificationCenter> userNotificationCenter,
                                ConversationPtr conversation);
    ~ORVInAppNotificationHandler() override;
    ORVInAppNotificationHandler(const ORVInAppNotificationHandler&) = delete;
    ORVInAppNotificationHandler& operator=(const ORVInAppNotificationHandler&) = delete;

    static std::shared_ptr<ORVInAppNotificationHandler>
    initWithSettings(std::shared_ptr<ORVSettings> settings,
                     std::shared_ptr<orv::platform::UserNotificationCenter> userNotificationCenter,
                     ConversationPtr conversation);

    //! NO while the facade suppresses announcements, in the background, after a launch from one
    //! of the library's pushes, or while the conversation screen shows this handler's conversation.
    virtual bool shouldShowInAppNotification(const MessagePtr& message, const ConversationPtr& conversation) const;
    //! Shows the message as a local notification or as the banner; returns at once.
    virtual void showInAppNotification(const MessagePtr& message, const ConversationPtr& conversation);

    //! The body of the local notification: "<name>: <text>", or the text alone.
    static QString notificationContentBodyStringForMessage(const MessagePtr& message);
    //! The entries ("text", "role", "avatarUrl") of up to five messages just before the message in
    //! the conversation, oldest first; none when the message is not among its messages.
    static QVariantList historyForMessage(const MessagePtr& message, const ConversationPtr& conversation);
    //! The avatar's address with "d=404" added to its query, so a missing picture fails fast.
    static QString avatarRequestUrl(const QString& avatarUrl);

    // The banner on screen (main thread).
    //! Its window, or null while no banner is shown.
    std::shared_ptr<ORVInAppNotificationWindow> inAppNotificationWindow() const;
    //! Whether its display timer is still waiting.
    bool hasDisplayTimer() const;

    // As the banner's delegate (main thread).
    void notificationViewControllerDidSelectNotification(ORVInAppNotificationViewController& controller) override;
    void notificationViewControllerDidDismissNotification(ORVInAppNotificationViewController& controller) override;

    std::shared_ptr<ORVSettings> settings() const { return settings_; }
    std::shared_ptr<orv::platform::UserNotificationCenter> userNotificationCenter() const { return center_; }
    ConversationPtr conversation() const { return conversation_; }

protected:
    void showLocalNotification(const MessagePtr& message, const ConversationPtr& conversation);
    //! The library's banner: on the main thread, after the avatar (when the message has one) has
    //! loaded or failed.
    virtual void showOrvMessagingSdkNotification(const MessagePtr& message, const ConversationPtr& conversation);

private:
    struct Banner;

    void showBannerOnMainThread(const MessagePtr& message, const ConversationPtr& conversation);
    void showViewControllerWithMessage(const MessagePtr& message, const QImage& avatar,
                                       const ConversationPtr& conversation);
    //! The display timer of the banner with that serial fired: slide it away, then remove it.
    void timeOut(quint64 serial);
    //! Removes the banner with that serial, if it is still the one on screen.
    void removeInAppNotificationWindow(quint64 serial);
    void invalidateTimerAndHideWindow();
    //! Whether the controller belongs to the banner on screen.
    bool isCurrentBanner(const ORVInAppNotificationViewController& controller) const;

    const std::shared_ptr<ORVSettings> settings_;
    const std::shared_ptr<orv::platform::UserNotificationCenter> center_;
    const ConversationPtr conversation_;

    // Main thread only.
    std::unique_ptr<Banner> banner_;
    quint64 nextSerial_ = 1;
};
