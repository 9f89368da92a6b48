#pragma once

#include "engine/ORVPushNotificationFilter.h"

#include <QString>

#include <memory>
#include <mutex>

class ORVConversation;
class ORVMessage;
class ORVSettings;

namespace orv::platform {
class UserNotificationCenter;
}

//! Announces a message that arrives while the application is in front, for one conversation: as
//! a local notification when the user-notification centre has a delegate and alerts are allowed,
//! else as the library's banner.
//!
//! Threads: any; the banner is shown on the main thread. The fields are fixed at creation.
class ORVInAppNotificationHandler : public std::enable_shared_from_this<ORVInAppNotificationHandler> {
public:
    using MessagePtr = std::shared_ptr<ORVMessage>;
    using ConversationPtr = std::shared_ptr<ORVConversation>;

    ORVInAppNotificationHandler(std::shared_ptr<ORVSettings> settings,
                                std::shared_ptr<orv::platform::UserNotificationCenter> userNotificationCenter,
                                ConversationPtr conversation);
    virtual ~ORVInAppNotificationHandler() = default;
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

    std::shared_ptr<ORVSettings> settings() const { return settings_; }
    std::shared_ptr<orv::platform::UserNotificationCenter> userNotificationCenter() const { return center_; }
    ConversationPtr conversation() const { return conversation_; }

protected:
    void showLocalNotification(const MessagePtr& message, const ConversationPtr& conversation);
    //! The library's banner. The banner screen is not part of this build: the announcement is
    //! logged and nothing is shown.
    virtual void showOrvMessagingSdkNotification(const MessagePtr& message, const ConversationPtr& conversation);

private:
    const std::shared_ptr<ORVSettings> settings_;
    const std::shared_ptr<orv::platform::UserNotificationCenter> center_;
    const ConversationPtr conversation_;
};
