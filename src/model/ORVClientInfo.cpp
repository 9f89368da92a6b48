/*
 * Describes this installation to the service in two steps. currentFacts reads the platform, the
 * helpers and the facade's settings into a plain Facts record, and clientInfoWithFacts turns such
 * a record into JSON without any lookup of its own. serializedClientInfo joins the two and caches
 * nothing, so a token or identifier that appears later shows up in the next object built.
 */
#include "model/ORVClientInfo.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVSettings.h"
#include "foundation/ORVPVMobileProvision.h"
#include "foundation/ORVPersistence.h"
#include "model/ORVJsonValues.h"
#include "platform/app/Bundle.h"
#include "platform/app/Device.h"

namespace {

QString orNil(const QString& value) {
    return ORVStringOrNilString(value);
}

// The integration of the facade's settings.
QString integrationId() {
    // Without facade settings the result is a null string, which clientInfoWithFacts sends as
    // "nil".
    const auto settings = OrvMessagingSdk::settings();
    return settings ? settings->integrationId() : QString();
}

} // namespace

QJsonObject ORVClientInfo::serializedClientInfo() {
    return clientInfoWithFacts(currentFacts());
}

ORVClientInfo::Facts ORVClientInfo::currentFacts() {
    using orv::platform::Bundle;
    using orv::platform::Device;
    Facts f;
    f.deviceId = ORVGetUniqueDeviceIdentifier();
    f.appVersion = ORVGetAppVersion();
    f.integrationId = integrationId();
    f.pushNotificationToken = ORVGetPushNotificationDeviceToken();
    f.os = Device::systemName();
    f.osVersion = Device::systemVersion();
    f.devicePlatform = Device::model();
    f.appName = ORVGetAppDisplayName();
    f.buildNumber = Bundle::infoString(orv::platform::BundleVersionKey);
    // No telephony network here: the carrier is a missing value.
    f.carrier = QString();
    f.appId = Bundle::infoString(orv::platform::BundleIdentifierKey);
    f.installer = ORVPVMobileProvision::releaseModeString();
    return f;
}

QJsonObject ORVClientInfo::clientInfoWithFacts(const Facts& f) {
    // The nested object keeps all ten keys whatever is missing: a null carrier still gives
    // "carrier": "nil".
    const QJsonObject info{{QStringLiteral("os"), orNil(f.os)},
                           {QStringLiteral("osVersion"), orNil(f.osVersion)},
                           {QStringLiteral("devicePlatform"), orNil(f.devicePlatform)},
                           {QStringLiteral("appName"), orNil(f.appName)},
                           {QStringLiteral("buildNumber"), orNil(f.buildNumber)},
                           {QStringLiteral("carrier"), orNil(f.carrier)},
                           {QStringLiteral("appId"), orNil(f.appId)},
                           {QStringLiteral("sdkVersion"), ORVSdkVersion},
                           {QStringLiteral("vendor"), ORVSdkVendor},
                           {QStringLiteral("installer"), orNil(f.installer)}};
    // The platform value is fixed and does not follow f.os, which travels separately inside
    // "info".
    QJsonObject client{{QStringLiteral("appVersion"), orNil(f.appVersion)},
                       {QStringLiteral("platform"), QStringLiteral("ios")},
                       {QStringLiteral("integrationId"), orNil(f.integrationId)},
                       {QStringLiteral("info"), info}};
    // Before the first service request no device identifier exists yet: "id" is left out then.
    orv::model::insertIfPresent(client, QStringLiteral("id"), f.deviceId);
    // A missing token leaves the key out altogether, unlike the "nil" text used for the values
    // above.
    orv::model::insertIfPresent(client, QStringLiteral("pushNotificationToken"), f.pushNotificationToken);
    return client;
}
