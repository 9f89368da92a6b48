// The stand-in service's account and conversation routes, spoken to directly: the credentials
// it checks and the records it keeps.
#include "support/StandInService.h"

#include <gtest/gtest.h>

namespace {

using orv::test::StandInService;

// The device identity used throughout: it goes out as a header with each request and as the client
// id in a login body. The two have to agree, so the logout further down can provoke a refusal
// simply by naming the client "X".
const QByteArray kClientId = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

// With no authorization given, the Authorization header is left out altogether rather than sent
// empty. The "no token" login depends on this to be answered `unauthorized` instead of
// `invalid_auth`.
QList<QByteArray> headers(const QByteArray& authorization = {},
                          const QString& appId = StandInService::defaultAppId()) {
    QList<QByteArray> list = {"Accept: application/json", "x-tulmer-clientid: " + kClientId,
                              "x-tulmer-appid: " + appId.toUtf8()};
    if (!authorization.isEmpty()) {
        list.append("Authorization: " + authorization);
    }
    return list;
}

QByteArray bearer(const QString& jwt) {
    return "Bearer " + jwt.toUtf8();
}

// Joins user id and session token with a colon and encodes the pair as one Base64 string, as HTTP
// Basic credentials require.
QByteArray basic(const QString& userId, const QString& token) {
    return "Basic " + (userId + QLatin1Char(':') + token).toUtf8().toBase64();
}

// `rest` comes without a leading slash, so "login" gives /v2/apps/<default app>/login. The path
// keeps the default app even where `headers` names another, and that mismatch is what the
// "otherapp" case is about.
QString appPath(const QString& rest) {
    return QStringLiteral("/v2/apps/%1/%2").arg(StandInService::defaultAppId(), rest);
}

QJsonObject loginBody(const QString& externalId) {
    return {{QStringLiteral("userId"), externalId},
            {QStringLiteral("client"), QJsonObject{{QStringLiteral("id"), QString::fromLatin1(kClientId)}}}};
}

// A reply without an error object yields an empty string, which lets successful replies be
// compared with `QString()` in the same table as refusals.
QString errorCode(const QJsonObject& reply) {
    return reply.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString();
}

TEST(UserService, LoginChecksTheTokenItSigned) {
    StandInService service;
    ORV_START_STAND_IN(service);
    int status = 0;
    const QString good = service.mintJwt(QStringLiteral("alice"), 60);
    // A negative lifetime puts the expiry in the past, so the case needs no waiting.
    const QString expired = service.mintJwt(QStringLiteral("alice"), -10);

    struct Case {
        const char* name;
        QByteArray authorization;
        QString externalId;
        QString appId;
        int status;
        QString code;
    };
    // The accepted login comes last, so the refusals run against a service that holds no user yet.
    // The forged token differs from the good one in its last two characters, which belong to the
    // signature; header and claims stay readable and just the signature check can fail.
    const Case cases[] = {
        {"expired", bearer(expired), QStringLiteral("alice"), StandInService::defaultAppId(), 401,
         QStringLiteral("invalid_auth")},
        {"forged", bearer(good.left(good.size() - 2) + QStringLiteral("xx")), QStringLiteral("alice"),
         StandInService::defaultAppId(), 401, QStringLiteral("invalid_auth")},
        {"another user's", bearer(good), QStringLiteral("bob"), StandInService::defaultAppId(), 401,
         QStringLiteral("invalid_auth")},
        {"no token",
         {},
         QStringLiteral("alice"),
         StandInService::defaultAppId(),
         401,
         QStringLiteral("unauthorized")},
        {"app header of another app", bearer(good), QStringLiteral("alice"), QStringLiteral("otherapp"), 400,
         QStringLiteral("bad_request")},
        {"valid", bearer(good), QStringLiteral("alice"), StandInService::defaultAppId(), 200, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply =
            service.exchange("POST", appPath(QStringLiteral("login")), headers(c.authorization, c.appId),
                             loginBody(c.externalId), &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(errorCode(reply), c.code);
    }

    const QJsonArray users = service.users();
    // One user means that none of the refused logins, bob's included, left a record behind. The
    // assertion also guards the `at(0)` that follows.
    ASSERT_EQ(users.size(), 1);
    const QJsonObject alice = users.at(0).toObject();
    EXPECT_EQ(alice.value(QStringLiteral("externalId")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(alice.value(QStringLiteral("clients"))
                  .toArray()
                  .at(0)
                  .toObject()
                  .value(QStringLiteral("id"))
                  .toString(),
              QString::fromLatin1(kClientId));

    // An expiry refuses every token minted before it.
    service.expireTokens(QStringLiteral("alice"));
    // The token was minted for 60 seconds and was accepted a moment ago, so this refusal comes
    // from the expiry call and not from the token's own lifetime.
    const QJsonObject refused = service.exchange(
        "GET", appPath(QStringLiteral("appusers/") + alice.value(QStringLiteral("_id")).toString()),
        headers(bearer(good)), {}, &status);
    EXPECT_EQ(status, 401);
    EXPECT_EQ(errorCode(refused), QStringLiteral("invalid_auth"));
}

TEST(UserService, AnonymousSessionsProveTheirOwnUserOnly) {
    StandInService service;
    ORV_START_STAND_IN(service);
    int status = 0;
    const QJsonObject conversation{{QStringLiteral("type"), QStringLiteral("personal")}};
    // Creation needs no credentials: the reply itself hands out the user id and session token that
    // the later requests combine into Basic authorization.
    const QJsonObject created =
        service.exchange("POST", appPath(QStringLiteral("appusers")), headers(),
                         {{QStringLiteral("intent"), QStringLiteral("conversation:start")},
                          {QStringLiteral("conversation"), conversation}},
                         &status);
    ASSERT_EQ(status, 201);
    const QString userId =
        created.value(QStringLiteral("appUser")).toObject().value(QStringLiteral("_id")).toString();
    const QString token = created.value(QStringLiteral("sessionToken")).toString();
    ASSERT_FALSE(token.isEmpty());
    EXPECT_TRUE(created.value(QStringLiteral("appUser"))
                    .toObject()
                    .value(QStringLiteral("conversationStarted"))
                    .toBool());
    EXPECT_TRUE(created.value(QStringLiteral("settings")).toObject().contains(QStringLiteral("realtime")));
    EXPECT_FALSE(created.value(QStringLiteral("conversation"))
                     .toObject()
                     .value(QStringLiteral("_id"))
                     .toString()
                     .isEmpty());

    // A second real user is needed to tell the two refusals apart: a path to an existing user who
    // is not the session's owner gives 401, a path to nobody gives 404.
    const QString other = service.createUser().value(QStringLiteral("_id")).toString();
    struct Case {
        const char* name;
        QByteArray authorization;
        QString pathUser;
        int status;
    };
    const Case cases[] = {
        {"own user", basic(userId, token), userId, 200},
        {"wrong session token", basic(userId, QStringLiteral("nope")), userId, 401},
        {"another user's path", basic(userId, token), other, 401},
        {"unknown user", basic(userId, token), QStringLiteral("nosuchuser"), 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.exchange("GET", appPath(QStringLiteral("appusers/") + c.pathUser), headers(c.authorization),
                         {}, &status);
        EXPECT_EQ(status, c.status);
    }

    // A body's client must be the device of "x-tulmer-clientid".
    const QJsonObject foreignClient{
        {QStringLiteral("client"), QJsonObject{{QStringLiteral("id"), QStringLiteral("X")}}}};
    // The credentials are right here, so the 400 can only concern the body. The logout must not
    // take effect, because the next request uses the same session token and expects 200.
    service.exchange("POST", appPath(QStringLiteral("appusers/%1/logout").arg(userId)),
                     headers(basic(userId, token)), foreignClient, &status);
    EXPECT_EQ(status, 400);

    const QJsonObject page =
        service.exchange("GET", appPath(QStringLiteral("appusers/%1/conversations?offset=0").arg(userId)),
                         headers(basic(userId, token)), {}, &status);
    EXPECT_EQ(status, 200);
    // The single entry is the conversation made together with the user, so the first page holds
    // everything and reports no more.
    EXPECT_EQ(page.value(QStringLiteral("conversations")).toArray().size(), 1);
    EXPECT_FALSE(page.value(QStringLiteral("conversationsPagination"))
                     .toObject()
                     .value(QStringLiteral("hasMore"))
                     .toBool());
}

} // namespace
