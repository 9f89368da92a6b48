// The REST client under a plain QCoreApplication: no screen to ask for its scale.
#include "foundation/ORVApiClient.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <atomic>

TEST(HeadlessApiClient, BuildsItsUserAgentAndSendsWithoutAGuiApplication) {
    // Guards the test's premise: under a QGuiApplication the scale could come from a screen and
    // the checks below would prove nothing.
    ASSERT_EQ(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr);
    orv::test::TestHttpServer server;
    server.setReply(QStringLiteral("/v2/ping"), orv::test::ScriptedReply::json(200, R"({"ok":true})"));
    auto client = std::make_shared<ORVApiClient>(server.baseUrl());
    // With no screen to ask, the scale falls back to 1.00, still written with two decimals.
    EXPECT_TRUE(client->userAgent().endsWith(QStringLiteral("Scale/1.00)")))
        << client->userAgent().toStdString();

    // Set last in the completion, so once it reads true the plain error and body variables are
    // complete and may be read here.
    std::atomic<bool> answered{false};
    std::optional<ORVError> error;
    QJsonValue body;
    client->GET(QStringLiteral("/v2/ping"), std::nullopt,
                [&](const ORVApiTask&, const std::optional<ORVError>& e, const QJsonValue& b) {
                    error = e;
                    body = b;
                    answered = true;
                });
    ASSERT_TRUE(orv::test::waitUntil([&] { return answered.load(); }));
    EXPECT_FALSE(error.has_value());
    EXPECT_TRUE(body.toObject().value(QStringLiteral("ok")).toBool());
    const auto request = server.expectRequest("GET", QStringLiteral("/v2/ping"));
    // The header on the wire must be the very string that userAgent() reports, as Latin-1 bytes.
    EXPECT_EQ(request.header("User-Agent"), client->userAgent().toLatin1());
}
