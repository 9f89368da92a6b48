// The Bayeux client against a real faye server on a free loopback port.
#include "RealtimeFixtures.h"

#include "support/FayeServer.h"

#include <gtest/gtest.h>

using namespace orv::test;
using orv::platform::LocalizedDescriptionKey;

namespace {

const QJsonObject SubscribeExt{{QStringLiteral("token"), QStringLiteral("secret-ext")}};
const QString Channel = QStringLiteral("/sdk/apps/app1/appusers/user1");

class AgainstFaye : public ClientFixture {
protected:
    void SetUp() override {
        if (!server.start(FayeServer::Options{SubscribeExt})) {
            if (peerRequired("ORV_REQUIRE_FAYE")) {
                FAIL() << "faye did not start: " << server.errorString().toStdString();
            }
            GTEST_SKIP() << "faye is not available: " << server.errorString().toStdString();
        }
        makeClient(server.url());
    }

    // Handshakes and subscribes the channel with the expected extension; received data is
    // collected in `received`.
    void connectAndSubscribe() {
        client->setExtension(SubscribeExt, Channel);
        client->subscribeToChannel(Channel, [this](const QJsonObject& data) { received.append(data); });
        bool connected = false;
        client->connect([&] { connected = true; },
                        [](const ORVError& e) { FAIL() << e.localizedDescription().toStdString(); });
        ASSERT_TRUE(waitUntil([&] { return connected; }, 10000));
        ASSERT_TRUE(delegate->waitFor(QStringLiteral("subscribed ") + Channel));
        EXPECT_EQ(client->openSubscriptions(), QSet<QString>{Channel});
    }

    FayeServer server{QStringLiteral(ORV_SOURCE_DIR "/testing/service/faye-server.js")};
    QList<QJsonObject> received;
};

TEST_F(AgainstFaye, HandshakesSubscribesWithTheCheckedExtensionAndReceivesPublishes) {
    ASSERT_NO_FATAL_FAILURE(connectAndSubscribe());
    EXPECT_TRUE(client->isConnected());
    EXPECT_FALSE(client->clientId().isEmpty());
    EXPECT_EQ(delegate->events.first(), QStringLiteral("connect ") + server.url().toString());

    const QJsonObject event{{QStringLiteral("events"),
                             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("message")}}}}};
    ASSERT_TRUE(server.publish(Channel, event)) << server.errorString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QList<QJsonObject>{event});

    // Our own publish is acknowledged by its id, and comes back to us as a subscriber.
    bool acknowledged = false;
    client->sendMessage(
        QJsonObject{{QStringLiteral("n"), 2}}, Channel, [&] { acknowledged = true; },
        [](const ORVError& e) { FAIL() << e.localizedDescription().toStdString(); });
    ASSERT_TRUE(waitUntil([&] { return acknowledged && received.size() == 2; }));
    EXPECT_EQ(received.last(), (QJsonObject{{QStringLiteral("n"), 2}}));
}

TEST_F(AgainstFaye, ASubscribeWithoutTheExpectedExtensionIsRefused) {
    std::optional<ORVError> refused;
    client->setExtension(QJsonObject{{QStringLiteral("token"), QStringLiteral("wrong")}}, Channel);
    client->subscribeToChannel(
        Channel, {}, [&](const ORVError& e) { refused = e; }, [](const QJsonObject&) {});
    client->connect();
    ASSERT_TRUE(waitUntil([&] { return refused.has_value(); }, 10000));
    EXPECT_EQ(refused->code, -100);
    EXPECT_EQ(refused->localizedDescription(), QStringLiteral("Faye server rejected subscribe attempt"));
    EXPECT_EQ(refused->userInfo.value(ORVQVFayeClientFailureReasonKey).toString(),
              QStringLiteral("401::invalid_auth"));
    EXPECT_TRUE(delegate->events.contains(
        QStringLiteral("fail com.qvfayeclient.error.bayeux -100 Faye client couldn't subscribe channel %1 "
                       "with server. 401::invalid_auth")
            .arg(Channel)));
    EXPECT_TRUE(client->openSubscriptions().isEmpty());
    EXPECT_TRUE(client->isConnected());
}

TEST_F(AgainstFaye, AfterTheServerRestartsTheClientReconnectsHandshakesAgainAndResubscribes) {
    ASSERT_NO_FATAL_FAILURE(connectAndSubscribe());
    const QString firstId = client->clientId();
    delegate->events.clear();

    ASSERT_TRUE(server.restart());
    ASSERT_TRUE(waitUntil([&] { return !client->isConnected() && clock->pendingCount() == 1; }, 10000));
    EXPECT_EQ(delegate->events.size(), 1) << delegate->events.join(QLatin1Char('|')).toStdString();
    clock->advance(1000);
    EXPECT_EQ(client->retryAttempt(), 1);
    ASSERT_TRUE(delegate->waitFor(QStringLiteral("subscribed ") + Channel));
    EXPECT_TRUE(delegate->events.contains(QStringLiteral("connect ") + server.url().toString()));
    EXPECT_NE(client->clientId(), firstId);
    EXPECT_EQ(client->retryAttempt(), 0);

    ASSERT_TRUE(server.publish(Channel, QJsonObject{{QStringLiteral("after"), true}}));
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.last(), (QJsonObject{{QStringLiteral("after"), true}}));
}

TEST_F(AgainstFaye, AConnectWithAClientIdTheServerForgotIsReportedAndTheClientReconnectsByItself) {
    ASSERT_NO_FATAL_FAILURE(connectAndSubscribe());
    const QString clientId = client->clientId();
    delegate->events.clear();
    delegate->lastFailure.reset();

    ASSERT_TRUE(server.forget());
    ASSERT_TRUE(waitUntil([&] { return delegate->lastFailure.has_value(); }, 10000));
    EXPECT_EQ(delegate->lastFailure->domain, QStringLiteral("com.qvfayeclient.error.bayeux"));
    EXPECT_EQ(delegate->lastFailure->code, -100);
    const QString description = delegate->lastFailure->userInfo.value(LocalizedDescriptionKey).toString();
    EXPECT_EQ(description,
              QStringLiteral("Faye client couldn't connect to server. 401:%1:Unknown client").arg(clientId));
    EXPECT_TRUE(description.contains(QStringLiteral("401:%1:Unknown client").arg(clientId)));
    EXPECT_FALSE(client->isConnected());

    // The useless socket is closed, and its close plans the one reconnect that gives a new client.
    ASSERT_TRUE(delegate->waitFor(QStringLiteral("disconnect")));
    EXPECT_TRUE(client->isWebSocketClosed());
    ASSERT_EQ(clock->pendingCount(), 1);
    clock->advance(clock->nextDelay());
    EXPECT_EQ(client->retryAttempt(), 1);
    ASSERT_TRUE(delegate->waitFor(QStringLiteral("subscribed ") + Channel));
    EXPECT_TRUE(client->isConnected());
    EXPECT_NE(client->clientId(), clientId);
    EXPECT_EQ(client->retryAttempt(), 0);
}

} // namespace
