/*
 * Builds the request headers in three layers, each starting from the map that the one below
 * returns: facts about device and app, then the app identifier, then the credentials. In the upper
 * two layers a missing value leaves its header out and the rest still goes through, so callers get
 * a usable map even with null settings.
 */
#include "foundation/ORVHeaderFactory.h"

#include "foundation/ORVHelpers.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVSettings.h"
#include "model/ORVJsonValues.h"

namespace {

// A header value carries no control character (a line break would start another field).
QString singleLine(QString value) {
    // Covers the C0 controls, DEL and the C1 controls. They are removed, not replaced: "My\r\nApp"
    // becomes "MyApp".
    value.removeIf(
        [](QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F); });
    return value;
}

} // namespace

// The push header tells only whether a device token exists, not the token itself.
ORVApiClientHeaders ORVHeaderFactory::configAPIClientHeaders() {
    return {
        {QStringLiteral("Accept"), QStringLiteral("application/json")},
        {QStringLiteral("x-tulmer-sdk"), QStringLiteral("ios/%1/%2").arg(ORVSdkVendor, ORVSdkVersion)},
        {QStringLiteral("x-tulmer-clientid"), ORVGetOrGenerateUniqueDeviceIdentifier()},
        {QStringLiteral("x-tulmer-appname"), singleLine(ORVGetAppDisplayName())},
        {QStringLiteral("x-tulmer-push"),
         ORVGetPushNotificationDeviceToken().isEmpty() ? QStringLiteral("disabled") : QStringLiteral("enabled")},
    };
}

ORVApiClientHeaders ORVHeaderFactory::defaultHeadersForAPIClient(const std::shared_ptr<ORVSettings>& settings) {
    ORVApiClientHeaders headers = configAPIClientHeaders();
    const QString appId = settings ? settings->appId() : QString();
    // An identifier that fails the check is left out whole instead of being trimmed into a
    // different one.
    if (!appId.isEmpty() && orv::model::isUsableIdentifier(appId)) {
        headers.insert(QStringLiteral("x-tulmer-appid"), appId);
    }
    return headers;
}

ORVApiClientHeaders ORVHeaderFactory::authHeadersForAPIClient(const std::shared_ptr<ORVSettings>& settings) {
    ORVApiClientHeaders headers = defaultHeadersForAPIClient(settings);
    if (!settings) {
        return headers;
    }
    const QString externalId = settings->externalId();
    // An external identifier rules out the anonymous credentials: without a token the headers
    // carry no Authorization, even when a user id and session token are present.
    if (!externalId.isEmpty()) {
        const QString jwt = settings->jwt();
        if (!jwt.isEmpty()) {
            headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + singleLine(jwt));
        }
        return headers;
    }
    const QString userId = settings->userId();
    const QString sessionToken = settings->sessionToken();
    // Both halves are needed. The Base64 text contains no control characters, so it does not go
    // through singleLine().
    if (!userId.isEmpty() && !sessionToken.isEmpty()) {
        headers.insert(QStringLiteral("Authorization"),
                       QStringLiteral("Basic ") + ORVEncodeSessionToken(userId, sessionToken));
    }
    return headers;
}
