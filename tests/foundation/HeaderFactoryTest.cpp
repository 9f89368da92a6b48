/*
 * Checks the request headers built from the settings: first the returned maps alone, then the same
 * headers on requests that reach a local HTTP server. Each test gets its settings from
 * settingsWith, passes them to a factory method and compares single headers or the complete set.
 * The three factory methods build on one another: the configuration set, then that set plus the
 * app id, then the set that may also hold Authorization. The stored push token and the application
 * display name are process-wide, so tests that change them also put them back or clear them.
 */
#include "foundation/ORVHeaderFactory.h"
#include "foundation/ORVOrvMessagingSdkApiClient.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVSettings.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

using orv::test::ScriptedReply;
using orv::test::TestHttpServer;
using orv::test::waitUntil;

namespace {

// The integration id and app id are fixed, so a test varies just the four values that identify the
// user. The object is shared, and a test can change it later to see the next header set follow.
std::shared_ptr<ORVSettings> settingsWith(const QString& externalId, const QString& jwt, const QString& userId,
                                          const QString& sessionToken) {
    auto settings = ORVSettings::settingsWithIntegrationId(QStringLiteral("integration"));
    settings->setAppId(QStringLiteral("app-1"));
    settings->setExternalId(externalId);
    settings->setJwt(jwt);
    settings->setUserId(userId);
    settings->setSessionToken(sessionToken);
    return settings;
}

} // namespace

// An external id selects the JWT as the only possible credential. Without one, the user id and
// session token are used, and both must be present.
TEST(HeaderFactory, AuthorizationFollowsTheIdentityInTheSettings) {
    orv::test::TemporaryHome home;
    struct Case {
        const char* externalId;
        const char* jwt;
        const char* userId;
        const char* sessionToken;
        const char* authorization; // nullptr for none
    };
    // The third row has a complete session but no JWT for its external id, so nothing is sent and
    // the session is not a fallback. The fourth joins "user-1:session-1" and encodes it as Base64.
    // The fifth shows that a JWT without an external id does not count.
    const Case cases[] = {
        {"ext-1", "jwt-1", "", "", "Bearer jwt-1"},
        {"ext-1", "jwt-1", "user-1", "session-1", "Bearer jwt-1"},
        {"ext-1", "", "user-1", "session-1", nullptr},
        {"", "", "user-1", "session-1", "Basic dXNlci0xOnNlc3Npb24tMQ=="},
        {"", "jwt-1", "user-1", "", nullptr},
        {"", "", "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.externalId) + "/" + c.jwt + "/" + c.userId + "/" + c.sessionToken);
        const auto settings = settingsWith(QString::fromLatin1(c.externalId), QString::fromLatin1(c.jwt),
                                           QString::fromLatin1(c.userId), QString::fromLatin1(c.sessionToken));
        const ORVApiClientHeaders headers = ORVHeaderFactory::authHeadersForAPIClient(settings);
        if (c.authorization) {
            EXPECT_EQ(headers.value(QStringLiteral("Authorization")), QString::fromLatin1(c.authorization));
        } else {
            EXPECT_FALSE(headers.contains(QStringLiteral("Authorization")));
        }
        // Checked for every row, because the app id must be sent even when there is no credential.
        EXPECT_EQ(headers.value(QStringLiteral("x-tulmer-appid")), QStringLiteral("app-1"));
    }
}

TEST(HeaderFactory, ConfigurationHeadersCarryNoAppIdOrAuthorizationAndPushFollowsTheStoredToken) {
    orv::test::TemporaryHome home;
    // The token lives outside the settings object, so it is cleared first to give the "disabled"
    // value a known starting point.
    ORVSetPushNotificationDeviceToken(QString());
    const auto settings = settingsWith(QStringLiteral("ext"), QStringLiteral("jwt"), QString(), QString());

    const ORVApiClientHeaders config = ORVHeaderFactory::configAPIClientHeaders();
    // Comparing the whole key list also catches an extra header, which single lookups would miss.
    EXPECT_EQ(config.keys(), (QStringList{QStringLiteral("Accept"), QStringLiteral("x-tulmer-appname"),
                                          QStringLiteral("x-tulmer-clientid"), QStringLiteral("x-tulmer-push"),
                                          QStringLiteral("x-tulmer-sdk")}));
    EXPECT_EQ(config.value(QStringLiteral("Accept")), QStringLiteral("application/json"));
    EXPECT_EQ(config.value(QStringLiteral("x-tulmer-sdk")), QStringLiteral("ios/orvMessagingSdk/5.0.0"));
    // The getter returns the identifier already in use, so it must match the one placed in the
    // header.
    EXPECT_EQ(config.value(QStringLiteral("x-tulmer-clientid")), ORVGetOrGenerateUniqueDeviceIdentifier());
    EXPECT_EQ(config.value(QStringLiteral("x-tulmer-clientid")).size(), 36);
    EXPECT_EQ(config.value(QStringLiteral("x-tulmer-push")), QStringLiteral("disabled"));

    ORVSetPushNotificationDeviceToken(QStringLiteral("device-token"));
    // The headers are built anew here; the map held in config keeps its earlier value.
    EXPECT_EQ(ORVHeaderFactory::configAPIClientHeaders().value(QStringLiteral("x-tulmer-push")),
              QStringLiteral("enabled"));
    ORVSetPushNotificationDeviceToken(QString());

    ORVApiClientHeaders defaults = ORVHeaderFactory::defaultHeadersForAPIClient(settings);
    EXPECT_EQ(defaults.value(QStringLiteral("x-tulmer-appid")), QStringLiteral("app-1"));
    // These settings do hold an external id and a JWT, so the absence shows that this method
    // leaves credentials out.
    EXPECT_FALSE(defaults.contains(QStringLiteral("Authorization")));
    // With the app id taken away, what remains must equal the configuration set exactly.
    defaults.remove(QStringLiteral("x-tulmer-appid"));
    EXPECT_EQ(defaults, ORVHeaderFactory::configAPIClientHeaders());

    settings->setAppId(QString());
    // A null app id leaves the header out altogether instead of sending it with an empty value.
    EXPECT_FALSE(ORVHeaderFactory::defaultHeadersForAPIClient(settings).contains(QStringLiteral("x-tulmer-appid")));
}

// The 401 leads to the delegate, the delegate supplies a token, the token callback stores it in
// the settings, and the second request builds its headers from them.
TEST(HeaderFactory, ARenewedTokenIsSentOnTheReissuedRequest) {
    orv::test::TemporaryHome home;
    TestHttpServer server;
    // This reply serves one request only; the standing 200 reply below answers the one that
    // follows.
    server.queueReply(QStringLiteral("/v2/apps/app-1/appusers/u"),
                      ScriptedReply::json(401, R"({"error":{"code":"invalid_auth","description":"expired"}})"));
    server.setReply(QStringLiteral("/v2/apps/app-1/appusers/u"), ScriptedReply::json(200, R"({"appUser":{}})"));
    const auto settings = settingsWith(QStringLiteral("ext"), QStringLiteral("old-jwt"), QString(), QString());

    class Host : public ORVAuthenticationDelegate {
    public:
        // The handler is called before this method returns, so the client must cope with a token
        // that arrives at once.
        bool onInvalidToken(const ORVError&, ORVAuthenticationCompletionBlock handler) override {
            handler(QStringLiteral("new-jwt"));
            return true;
        }
    };
    auto host = std::make_shared<Host>();
    auto client = std::make_shared<ORVOrvMessagingSdkApiClient>(
        server.baseUrl(), host, [settings](const QString& token) { settings->setJwt(token); });
    // The block reads the settings each time it runs. A header map computed once here would send
    // "old-jwt" again on the second request.
    client->setHeadersBlock([settings] { return ORVHeaderFactory::authHeadersForAPIClient(settings); });

    std::atomic<int> answers{0};
    client->GET(QStringLiteral("/v2/apps/app-1/appusers/u"), std::nullopt,
                [&](const ORVApiTask&, const std::optional<ORVError>&, const QJsonValue&) { ++answers; });
    ASSERT_TRUE(waitUntil([&] { return answers.load() > 0; }));
    const auto first = server.expectRequest("GET", QStringLiteral("/v2/apps/app-1/appusers/u"));
    const auto second = server.expectRequest("GET", QStringLiteral("/v2/apps/app-1/appusers/u"));
    EXPECT_EQ(first.header("Authorization"), QByteArray("Bearer old-jwt"));
    EXPECT_EQ(second.header("Authorization"), QByteArray("Bearer new-jwt"));
    EXPECT_EQ(second.header("x-tulmer-appid"), QByteArray("app-1"));
    EXPECT_EQ(second.header("x-tulmer-sdk"), QByteArray("ios/orvMessagingSdk/5.0.0"));
    // One renewal means two requests and a single completion: the caller is not told about the 401
    // in between.
    server.expectNoMoreRequests();
    EXPECT_EQ(answers.load(), 1);
}

TEST(HeaderFactory, HeaderValuesCarryNoControlCharacter) {
    orv::test::TemporaryHome home;
    const QString oldDisplayName = QGuiApplication::applicationDisplayName();
    // Control characters are dropped one by one, including the C1 character U+0085 and the tab.
    // The printable "[1m" after the escape character stays, which gives "Shop[1mApp".
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Shop\u0001\u001b[1m\u007f\u0085\tApp\r\n"));
    const auto settings =
        settingsWith(QStringLiteral("ext"), QStringLiteral("a\u0000b\tc\u001fd\r\ne"), QString(), QString());

    const ORVApiClientHeaders headers = ORVHeaderFactory::authHeadersForAPIClient(settings);
    EXPECT_EQ(headers.value(QStringLiteral("x-tulmer-appname")), QStringLiteral("Shop[1mApp"));
    EXPECT_EQ(headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer abcde"));
    EXPECT_EQ(headers.value(QStringLiteral("x-tulmer-appid")), QStringLiteral("app-1"));

    // An app identifier that cannot be a header value is refused, not mended.
    orv::test::LogCapture log;
    settings->setAppId(QStringLiteral("app\u0001-1"));
    EXPECT_FALSE(
        ORVHeaderFactory::defaultHeadersForAPIClient(settings).contains(QStringLiteral("x-tulmer-appid")));
    // The refusal must leave a trace in the log, since the caller otherwise just sees a missing
    // header.
    EXPECT_FALSE(log.lines().isEmpty());
    QGuiApplication::setApplicationDisplayName(oldDisplayName);
}
