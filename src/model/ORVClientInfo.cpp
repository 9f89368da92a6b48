#include "model/ORVClientInfo.h"

namespace {

QString orNil(const QString& value) {
    return value.isNull() ? QStringLiteral("nil") : value;
}

} // namespace

QJsonObject ORVClientInfo::serializedClientInfo() {
    return clientInfoWithFacts(currentFacts());
}

ORVClientInfo::Facts ORVClientInfo::currentFacts() {
    return {};
}

QJsonObject ORVClientInfo::clientInfoWithFacts(const Facts& f) {
    const QJsonObject info{{QStringLiteral("os"), orNil(f.os)},
                           {QStringLiteral("osVersion"), orNil(f.osVersion)},
                           {QStringLiteral("devicePlatform"), orNil(f.devicePlatform)},
                           {QStringLiteral("appName"), orNil(f.appName)},
                           {QStringLiteral("buildNumber"), orNil(f.buildNumber)},
                           {QStringLiteral("carrier"), orNil(f.carrier)},
                           {QStringLiteral("appId"), orNil(f.appId)},
                           {QStringLiteral("sdkVersion"), QStringLiteral("5.0.0")},
                           {QStringLiteral("vendor"), QStringLiteral("orvMessagingSdk")},
                           {QStringLiteral("installer"), orNil(f.installer)}};
    QJsonObject client{{QStringLiteral("appVersion"), orNil(f.appVersion)},
                       {QStringLiteral("platform"), QStringLiteral("ios")},
                       {QStringLiteral("integrationId"), orNil(f.integrationId)},
                       {QStringLiteral("info"), info}};
    // Before the first service request no device identifier exists yet: "id" is left out then.
    if (!f.deviceId.isNull()) {
        client.insert(QStringLiteral("id"), f.deviceId);
    }
    if (!f.pushNotificationToken.isNull()) {
        client.insert(QStringLiteral("pushNotificationToken"), f.pushNotificationToken);
    }
    return client;
}
