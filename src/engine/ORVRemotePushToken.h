#pragma once

#include "foundation/ORVRemoteObject.h"
#include "model/ORVJsonValues.h"

#include <QString>

//! This installation's push token for the user, as the service keeps it on the user's client.
class ORVRemotePushToken final : public ORVRemoteObject {
public:
    QString appId;
    QString userId;
    QString clientId;
    QString integrationId;
    QString pushToken;

    //! Null (nothing is sent) when an identifier may not name a path segment.
    QString remotePath() const override {
        return orv::model::restPath(QStringLiteral("/v2/apps/%1/appusers/%2/clients/%3"), {appId, userId, clientId});
    }
    std::optional<QString> synchronizeMethod() const override { return QStringLiteral("PUT"); }
    QJsonObject serialize() const override {
        return {{QStringLiteral("pushNotificationToken"), pushToken}, {QStringLiteral("integrationId"), integrationId}};
    }
    //! The reply is not read.
    void deserialize(const QJsonObject&) override {}
};
