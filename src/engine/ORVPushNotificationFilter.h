#pragma once

#include <QString>
#include <QVariantMap>

namespace orv::platform {
struct UserNotification;
} // namespace orv::platform

//! The marker key of the library's notifications in their user information (any value marks one).
inline const QString ORVPushNotificationIdentifier = QStringLiteral("TulmerNotification");
//! The category of notifications that offer the reply action.
inline const QString ORVUserNotificationReplyCategoryIdentifier = QStringLiteral("TulmerReplyableNotification");
//! The text-input reply action.
inline const QString ORVUserNotificationReplyActionIdentifier =
    QStringLiteral("ORVPushNotificationReplyActionIdentifier");

//! Tells the library's notifications from the host's, and remote ones from local ones. No state.
class ORVPushNotificationFilter {
public:
    bool isOrvMessagingSdkNotification(const QVariantMap& userInfo) const;
    //! Whether a push delivered it (a local request has no trigger).
    bool isRemoteNotification(const orv::platform::UserNotification& notification) const;
    //! The payload's "conversationId" when it may name a path or a file; null otherwise.
    static QString conversationId(const QVariantMap& userInfo);
};
