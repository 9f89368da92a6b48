// The stand-in service's configuration endpoint, spoken to directly.
#include "support/StandInService.h"

#include <gtest/gtest.h>

namespace {

using orv::test::StandInService;

const QList<QByteArray> kConfigHeaders = {"Accept: application/json", "x-tulmer-sdk: ios/orvMessagingSdk/5.0.0",
                                           "x-tulmer-clientid: 3F2504E0-4F89-11D3-9A0C-0305E82C3301"};

QString configPath(const QString& integrationId) {
    return QStringLiteral("/sdk/v2/integrations/%1/config").arg(integrationId);
}

TEST(ConfigService, AnswersKnownIntegrationsAndRefusesTheRest) {
    StandInService service;
    ORV_START_STAND_IN(service);
    int status = 0;

    const QJsonObject reply =
        service.exchange("GET", configPath(StandInService::defaultIntegrationId()), kConfigHeaders, {}, &status);
    EXPECT_EQ(status, 200);
    const QJsonObject config = reply.value(QStringLiteral("config")).toObject();
    EXPECT_EQ(config.value(QStringLiteral("app")).toObject().value(QStringLiteral("status")), QStringLiteral("active"));
    EXPECT_EQ(config.value(QStringLiteral("app")).toObject().value(QStringLiteral("_id")), StandInService::defaultAppId());
    EXPECT_EQ(config.value(QStringLiteral("baseUrl")).toObject().value(QStringLiteral("ios")), service.baseUrl());

    const QJsonObject unknown = service.exchange("GET", configPath(QStringLiteral("nosuch")), kConfigHeaders, {}, &status);
    EXPECT_EQ(status, 404);
    EXPECT_EQ(unknown.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")),
              QStringLiteral("app_not_found"));

    // The client identifies its SDK and installation, or is refused.
    service.exchange("GET", configPath(StandInService::defaultIntegrationId()), {"Accept: application/json"}, {},
                     &status);
    EXPECT_EQ(status, 400);
    service.exchange("POST", configPath(StandInService::defaultIntegrationId()), kConfigHeaders, {}, &status);
    EXPECT_EQ(status, 405);

    const QJsonArray received = service.requests(QStringLiteral("config"));
    ASSERT_EQ(received.size(), 4);
    EXPECT_EQ(received.at(1).toObject().value(QStringLiteral("status")).toInt(), 404);
    EXPECT_EQ(received.at(0).toObject().value(QStringLiteral("headers")).toObject().value(QStringLiteral("x-tulmer-sdk")),
              QStringLiteral("ios/orvMessagingSdk/5.0.0"));
}

TEST(ConfigService, ScriptedFaultsAndIntegrations) {
    StandInService service;
    ORV_START_STAND_IN(service);
    int status = 0;
    const QString path = configPath(StandInService::defaultIntegrationId());

    service.failNext(QStringLiteral("config"), 2, 503);
    for (int expected : {503, 503, 200}) {
        service.exchange("GET", path, kConfigHeaders, {}, &status);
        EXPECT_EQ(status, expected);
    }

    service.patchIntegration(StandInService::defaultIntegrationId(),
                             QJsonObject{{QStringLiteral("appStatus"), QStringLiteral("inactive")},
                                         {QStringLiteral("apiBaseUrl"), QStringLiteral("http://localhost:1")},
                                         {QStringLiteral("pushEnabled"), true}});
    const QJsonObject config = service.exchange("GET", path, kConfigHeaders).value(QStringLiteral("config")).toObject();
    EXPECT_EQ(config.value(QStringLiteral("app")).toObject().value(QStringLiteral("status")), QStringLiteral("inactive"));
    EXPECT_EQ(config.value(QStringLiteral("baseUrl")).toObject().value(QStringLiteral("ios")),
              QStringLiteral("http://localhost:1"));
    EXPECT_EQ(config.value(QStringLiteral("integrations")).toArray().at(0).toObject().value(QStringLiteral("type")),
              QStringLiteral("apn"));

    service.putIntegration(QStringLiteral("second"), QJsonObject{{QStringLiteral("appId"), QStringLiteral("app2")}});
    service.exchange("GET", configPath(QStringLiteral("second")), kConfigHeaders, {}, &status);
    EXPECT_EQ(status, 200);
    // Identifiers outside the service's alphabet are refused when scripted.
    service.control("PUT", QStringLiteral("/_control/integrations/bad-id"), {}, &status);
    EXPECT_EQ(status, 400);
}

} // namespace
