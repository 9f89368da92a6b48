#include "engine/ORVPushNotificationFilter.h"

#include "model/ORVJsonValues.h"
#include "platform/app/UserNotificationCenter.h"

bool ORVPushNotificationFilter::isOrvMessagingSdkNotification(const QVariantMap& userInfo) const {
    return userInfo.contains(ORVPushNotificationIdentifier);
}

bool ORVPushNotificationFilter::isRemoteNotification(const orv::platform::UserNotification& notification) const {
    return notification.request.trigger == orv::platform::UserNotificationTriggerPush;
}

QString ORVPushNotificationFilter::conversationId(const QVariantMap& userInfo) {
    // The payload comes from outside: it reaches REST paths and storage keys only when usable.
    const QVariant value = userInfo.value(QStringLiteral("conversationId"));
    if (value.typeId() != QMetaType::QString) {
        return {};
    }
    const QString id = value.toString();
    return !id.isEmpty() && orv::model::isUsableIdentifier(id) ? id : QString();
}
