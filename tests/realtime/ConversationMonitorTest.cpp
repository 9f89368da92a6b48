// The connection monitor: its start condition and delayed connect on a manual clock, and its
// subscription, renewals and recoveries against the stand-in service's Bayeux endpoint and faye.
#include "engine/ORVUserLifecycleManager.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVConversationMonitor.h"
#include "engine/realtime/ORVQVFayeClient.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVSettings.h"
#include "foundation/ORVUserSettings.h"
#include "model/ORVUser.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "support/FayeServer.h"
#include "support/StandInService.h"
#include "support/TestSupport.h"
#include "support/TokenDelegate.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <thread>

using namespace orv::test;
using orv::platform::Clock;
using orv::platform::ManualClock;
using orv::platform::NotificationCenter;
using orv::platform::ObserverToken;
using orv::platform::Reachability;

namespace {

// Keeps what the monitor hands to its listener, so tests can poll it with waitUntil. There is no
// lock, so the monitor has to call it on the thread that runs the test's event loop.
class RecordingListener : public ORVConversationMonitorListener {
public:
    void onMessageReceived(const QJsonObject& data, const QString& channel) override {
        messages.append({data, channel});
    }
    // The tests use this count as the sign that a subscription is complete: once it rises they
    // expect the user channel among the client's open subscriptions. It is never reset, so a
    // second subscription shows as 2.
    void onConnectionRefresh() override { ++refreshes; }

    QList<std::pair<QJsonObject, QString>> messages;
    int refreshes = 0;
};

//! A monitor for a user of its own, on a manual clock, with a network that is up.
class MonitorFixture : public ::testing::Test {
protected:
    // The manual clock and the network probe are process-wide, so they are put in place before any
    // monitor exists. A monitor that scheduled its connect on the real clock would not react to
    // clock->advance().
    void SetUp() override {
        Clock::setCurrent(clock);
        Reachability::setProbeForTesting([] { return orv::platform::ReachabilityFlagReachable; });
        settings = ORVSettings::settingsWithIntegrationId(appId + QStringLiteral("int"));
        settings->setAppId(appId);
        settings->setAuthenticationDelegate(tokens);
        user->setSettings(std::make_shared<ORVUserSettings>());
        realtime()->setEnabled(true);
        // The delay is given in seconds and the clock counts milliseconds, so a delayed connect
        // shows up as nextDelay() == 2000.
        realtime()->setConnectionDelay(2);
        config->setAppId(appId);
    }

    // The observer goes first because its callback reads the monitor member. The monitor and
    // client follow, and the event loop then runs so that releases queued for the main thread
    // happen while the manual clock is still installed. Only after that are the process-wide clock
    // and probe put back.
    void TearDown() override {
        statusObserver.reset();
        monitor.reset();
        client.reset();
        processEvents(20);
        Clock::setCurrent(nullptr);
        Reachability::setProbeForTesting({});
    }

    std::shared_ptr<ORVRealtimeSettings> realtime() const { return user->settings()->realtime(); }

    // Filtering on monitor.get() keeps notifications of other monitors out of statuses. The
    // callback reads isConnecting() at the moment of the notification, so statuses also checks
    // that the state is already updated when observers are told.
    void makeMonitor() {
        monitor = ORVConversationMonitor::initWithUser(user, config, settings, tokens);
        monitor->setListener(listener);
        statusObserver = NotificationCenter::defaultCenter().addObserver(
            ORVConversationMonitorDidChangeConnectionStatusNotification, monitor.get(),
            [this](const orv::platform::Notification&) { statuses.append(monitor->isConnecting()); });
    }

    // Needs makeMonitor() first, since it uses the monitor. The retry interval of 1 second is what
    // the drop test later waits out with clock->advance(1000). A test that wants another attempt
    // limit must set it after this call.
    void giveClient(const QUrl& endpoint) {
        client = ORVQVFayeClient::clientWithURL(endpoint);
        client->setRetryInterval(1);
        client->setMaximumRetryAttempts(5);
        monitor->setFayeClient(client);
    }

    // A fresh identifier for each test keeps apart state that is stored by app identifier, such as
    // the last known JWT.
    QString appId = uniqueWord(QStringLiteral("monitor"));
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<TokenDelegate> tokens = std::make_shared<TokenDelegate>();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::shared_ptr<ORVSettings> settings;
    std::shared_ptr<ORVUser> user = std::make_shared<ORVUser>();
    std::shared_ptr<ORVConfig> config = std::make_shared<ORVConfig>(QStringLiteral("integration"));
    std::shared_ptr<ORVConversationMonitor> monitor;
    std::shared_ptr<ORVQVFayeClient> client;
    ObserverToken statusObserver;
    //! isConnecting() as each status notification found it.
    QList<bool> statuses;
};

// MARK: The start condition and the delayed connect (no peer needed)

struct StartCase {
    // Also becomes the suffix of the test's name, so GoogleTest needs it to be unique in the table
    // and made of letters, digits or underscores.
    const char* name;
    bool userId;
    bool enabled;
    // Whether ORVConfig has the app identifier. The one in ORVSettings is set by the fixture in
    // every row.
    bool configAppId;
    bool multiConvo;
    bool conversationStarted;
    // The expected answer of shouldStart(), and equally of isConnecting() and
    // isWaitingForConnection() after connect().
    bool starts;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name where it would
// otherwise print the bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class StartCondition : public MonitorFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartCondition, DecidesWhetherConnectStartsADelayedConnect) {
    const StartCase& c = GetParam();
    // The fixture's user has no identifier yet, so skipping the call is what gives the NoUserId
    // row its state.
    if (c.userId) {
        user->setUserId(QStringLiteral("user1"));
    }
    realtime()->setEnabled(c.enabled);
    config->setAppId(c.configAppId ? appId : QString());
    config->setMultiConvoEnabled(c.multiConvo);
    user->setConversationStarted(c.conversationStarted);
    makeMonitor();

    // Asked before connect(), so the answer depends on the row's settings alone and not on an
    // attempt already under way.
    EXPECT_EQ(monitor->shouldStart(), c.starts);
    monitor->connect();
    EXPECT_EQ(monitor->isConnecting(), c.starts);
    EXPECT_EQ(monitor->isWaitingForConnection(), c.starts);
    // A start posts one notification, seen while connecting. A refused start posts none, so
    // observers don't see a connecting state that never existed.
    EXPECT_EQ(statuses, c.starts ? QList<bool>{true} : QList<bool>{});
}

// The rows spell out the rule: a user identifier and enabled realtime are both needed, plus either
// a started conversation or several conversations allowed together with an app identifier in the
// config. The second and third rows differ only in that app identifier. The last two rows meet
// both alternatives, so only the missing identifier or the disabled realtime can explain their
// refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, StartCondition,
    ::testing::Values(StartCase{"StartedConversation", true, true, false, false, true, true},
                      StartCase{"SeveralConversationsAllowed", true, true, true, true, false, true},
                      StartCase{"SeveralConversationsWithoutAppId", true, true, false, true, false, false},
                      StartCase{"NeitherStartedNorSeveral", true, true, true, false, false, false},
                      StartCase{"NoUserId", false, true, true, true, true, false},
                      StartCase{"RealtimeDisabled", true, false, true, true, true, false}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// The identifier and the started conversation are present, so the missing settings record is the
// only thing that stops the start. connectImmediately() normally switches realtime on in that
// record and here has to cope with there being none.
TEST_F(MonitorFixture, WithoutAUserSettingsRecordNothingStarts) {
    user->setUserId(QStringLiteral("user1"));
    user->setConversationStarted(true);
    user->setSettings(nullptr);
    makeMonitor();
    monitor->connectImmediately();
    EXPECT_FALSE(monitor->shouldStart());
    EXPECT_FALSE(monitor->isConnecting());
}

TEST_F(MonitorFixture, ConnectImmediatelySwitchesRealtimeOnButStillNeedsTheRestOfTheCondition) {
    realtime()->setEnabled(false);
    user->setConversationStarted(true);
    makeMonitor();
    monitor->connectImmediately();
    EXPECT_TRUE(realtime()->enabled());
    EXPECT_FALSE(monitor->isConnecting()) << "no user identifier yet";

    user->setUserId(QStringLiteral("user1"));
    monitor->connectImmediately();
    EXPECT_TRUE(monitor->isConnecting());
    // Even an immediate connect is a timer, due in 0 ms. It runs on the next clock->advance(),
    // which is why the tests below follow connectImmediately() with advance(0).
    EXPECT_EQ(clock->nextDelay(), 0);
}

TEST_F(MonitorFixture, ADelayedConnectIsScheduledOnceMovedForwardByConnectImmediatelyAndEndsWhenItStartsNothing) {
    user->setUserId(QStringLiteral("user1"));
    user->setConversationStarted(true);
    makeMonitor();

    monitor->connect();
    monitor->connect();
    // The second connect() finds one waiting and adds no timer, so two calls do not lead to two
    // connections.
    EXPECT_EQ(clock->pendingCount(), 1);
    EXPECT_EQ(clock->nextDelay(), 2000);
    // Uses up half of the 2000 ms. The immediate connect must then bring the remaining 1000 ms
    // down to 0 and keep a single timer.
    clock->advance(1000);
    monitor->connectImmediately();
    EXPECT_EQ(clock->pendingCount(), 1);
    EXPECT_EQ(clock->nextDelay(), 0);
    // Moving the timer forward does not enter the connecting state again, so there is still one
    // notification after three calls.
    EXPECT_EQ(statuses, QList<bool>{true});

    // No client yet: nothing can start, so the connecting state ends and says so.
    clock->advance(0);
    EXPECT_FALSE(monitor->isWaitingForConnection());
    EXPECT_FALSE(monitor->isConnecting());
    EXPECT_EQ(statuses, (QList<bool>{true, false}));

    // And the next trigger is not shut out.
    monitor->connect();
    EXPECT_TRUE(monitor->isWaitingForConnection());
}

// No client is ever set here. Cancelling the waiting connect is the monitor's own work, and
// observers must hear both the start and the end of the connecting state.
TEST_F(MonitorFixture, DisconnectWhileWaitingCancelsTheConnectAndEndsTheConnectingState) {
    user->setUserId(QStringLiteral("user1"));
    user->setConversationStarted(true);
    makeMonitor();
    monitor->connect();
    monitor->disconnect();
    EXPECT_EQ(clock->pendingCount(), 0);
    EXPECT_FALSE(monitor->isWaitingForConnection());
    EXPECT_FALSE(monitor->isConnecting());
    EXPECT_EQ(statuses, (QList<bool>{true, false}));
}

TEST_F(MonitorFixture, CallsFromAnotherThreadAreCarriedOutOnTheMainThread) {
    user->setUserId(QStringLiteral("user1"));
    user->setConversationStarted(true);
    makeMonitor();
    // Ports 9 and 10 only tell the two clients apart. The clock is not advanced in this test, so
    // the delayed connect to either address never becomes due.
    auto replaced = ORVQVFayeClient::clientWithURL(QUrl(QStringLiteral("ws://127.0.0.1:9/faye")));
    std::weak_ptr<ORVQVFayeClient> weakReplaced = replaced;
    monitor->setFayeClient(replaced);
    // Leaves the monitor as the owner of the first client, so weakReplaced expires exactly when
    // the monitor lets go of it.
    replaced.reset();

    std::thread worker([&] {
        monitor->setFayeClient(ORVQVFayeClient::clientWithURL(QUrl(QStringLiteral("ws://127.0.0.1:10/faye"))));
        monitor->connect();
    });
    // Joining blocks the main thread without running its event loop. The worker's calls are
    // therefore queued but not yet carried out at the next check, and processEvents() then runs
    // them.
    worker.join();
    EXPECT_FALSE(monitor->isConnecting()) << "decided on the main thread, not on the caller's";
    processEvents();
    EXPECT_TRUE(weakReplaced.expired());
    EXPECT_EQ(monitor->fayeClient()->url().port(), 10);
    EXPECT_TRUE(monitor->isWaitingForConnection());

    // A monitor let go elsewhere hands its client to the main thread to be released there.
    std::weak_ptr<ORVQVFayeClient> weakCurrent = monitor->fayeClient();
    // The observer's callback goes through the monitor member, which the next line sets to null,
    // so the observation has to end first.
    statusObserver.reset();
    // std::exchange moves the test's reference into the closure, so the monitor is let go on the
    // worker thread and not on the main one.
    std::thread releaser([held = std::exchange(monitor, nullptr)]() mutable { held.reset(); });
    releaser.join();
    // The client outlives its monitor until the event loop runs. If this expired at once, the
    // client would have been destroyed on the worker thread.
    EXPECT_FALSE(weakCurrent.expired());
    processEvents();
    EXPECT_TRUE(weakCurrent.expired());
}

TEST_F(MonitorFixture, TheExtensionCarriesTheJwtOfALoggedInUserOrElseTheSessionTokenOnlyWhereItIsSafe) {
    user->setUserId(QStringLiteral("user1"));
    settings->setSessionToken(QStringLiteral("session"));
    settings->setJwt(QStringLiteral("token"));
    // Without an external identifier the user does not count as logged in, so the session token is
    // sent even though a JWT is set.
    settings->setExternalId(QString());
    makeMonitor();
    // The three addresses stand for the three answers: a loopback host gets the proof even over
    // ws, a remote host gets it over wss, and a remote host over plain ws gets only the two
    // identifiers. None of them is connected to.
    const QUrl loopback(QStringLiteral("ws://127.0.0.1:1/faye"));
    const QUrl secure(QStringLiteral("wss://realtime.example.com/faye"));
    const QUrl plain(QStringLiteral("ws://realtime.example.com/faye"));

    EXPECT_EQ(monitor->subscriptionExtension(loopback),
              (QJsonObject{{QStringLiteral("appId"), appId},
                           {QStringLiteral("appUserId"), QStringLiteral("user1")},
                           {QStringLiteral("sessionToken"), QStringLiteral("session")}}));
    settings->setExternalId(QStringLiteral("external"));
    EXPECT_EQ(monitor->subscriptionExtension(secure),
              (QJsonObject{{QStringLiteral("appId"), appId},
                           {QStringLiteral("appUserId"), QStringLiteral("user1")},
                           {QStringLiteral("jwt"), QStringLiteral("token")}}));
    EXPECT_EQ(monitor->subscriptionExtension(plain),
              (QJsonObject{{QStringLiteral("appId"), appId}, {QStringLiteral("appUserId"), QStringLiteral("user1")}}));

    settings->setAppId(QString());
    user->setUserId(QString());
    // Missing identifiers are sent as an explicit JSON null. A key left out would read as
    // Undefined, which does not equal Null, so this check tells the two apart.
    EXPECT_EQ(monitor->subscriptionExtension(secure).value(QStringLiteral("appId")), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(monitor->subscriptionExtension(secure).value(QStringLiteral("appUserId")),
              QJsonValue(QJsonValue::Null));
}

// The whole string has to match. An underscore is accepted, while a hyphen, a further path segment
// or text before the first slash makes it something other than a user channel.
TEST(ConversationMonitorChannel, OnlyWordCharacterIdentifiersFormAUserChannel) {
    EXPECT_TRUE(ORVConversationMonitor::isUserChannel(QStringLiteral("/sdk/apps/app_1/appusers/user2")));
    EXPECT_FALSE(ORVConversationMonitor::isUserChannel(QStringLiteral("/sdk/apps/app1/appusers/user-2")));
    EXPECT_FALSE(ORVConversationMonitor::isUserChannel(QStringLiteral("/sdk/apps/app1/appusers/user2/x")));
    EXPECT_FALSE(ORVConversationMonitor::isUserChannel(QStringLiteral("x/sdk/apps/app1/appusers/user2")));
}

// MARK: Against the stand-in service

class MonitorAgainstStandIn : public MonitorFixture {
protected:
    // The service is started before it is given the integration. The monitor is made before a test
    // gives the user an identifier, so these tests also rely on the monitor reading the identifier
    // when it connects and not when it is created.
    void SetUp() override {
        MonitorFixture::SetUp();
        ORV_START_STAND_IN(service);
        service.putIntegration(appId + QStringLiteral("int"), {{QStringLiteral("appId"), appId}});
        user->setConversationStarted(true);
        makeMonitor();
    }

    QUrl endpoint() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/faye").arg(service.port())); }

    // A user without an external identifier is proved by the session token returned with it, so
    // both values have to come from the same reply.
    void anonymousUser() {
        const QJsonObject made = service.createUser({}, appId);
        user->setUserId(made.value(QStringLiteral("_id")).toString());
        settings->setSessionToken(made.value(QStringLiteral("sessionToken")).toString());
    }

    // A null jwt asks for a valid one to be minted, which is what passing {} does. The test is
    // isNull(), so an empty string that is not null would be used as it is.
    void loggedInUser(const QString& jwt) {
        const QString externalId = uniqueWord(QStringLiteral("ext"));
        const QJsonObject made = service.createUser(externalId, appId);
        user->setUserId(made.value(QStringLiteral("_id")).toString());
        settings->setExternalId(externalId);
        settings->setJwt(jwt.isNull() ? service.mintJwt(externalId, std::nullopt, appId) : jwt);
    }

    bool control(const QString& path, const QJsonObject& body = {}) {
        // Starts at 0 so that a request that never gets a status counts as a failure.
        int status = 0;
        service.control("POST", path, body, &status);
        return status == 200;
    }

    // The count runs from the start of the test, so the second subscription is awaited with 2. The
    // limit of 10000 ms is real time, because the sockets do not follow the manual clock.
    bool waitForRefreshes(int count) {
        return waitUntil([&] { return listener->refreshes >= count; }, 10000);
    }

    StandInService service;
};

TEST_F(MonitorAgainstStandIn, ConnectsAfterTheDelaySubscribesTheUserChannelAndPassesItsMessagesOn) {
    anonymousUser();
    giveClient(endpoint());

    monitor->connect();
    // One millisecond short of the 2000 ms delay. The following 50 ms of real time would let a
    // socket opened too early show itself.
    clock->advance(1999);
    processEvents(50);
    EXPECT_TRUE(client->isWebSocketClosed()) << "nothing opens before the delay";
    EXPECT_TRUE(monitor->isWaitingForConnection());
    clock->advance(1);
    ASSERT_TRUE(waitForRefreshes(1));

    EXPECT_TRUE(monitor->isConnected());
    EXPECT_FALSE(monitor->isConnecting());
    EXPECT_TRUE(monitor->didConnectOnce());
    EXPECT_EQ(client->openSubscriptions(), QSet<QString>{monitor->userChannel()});
    // The whole attempt gives one pair, connecting and then no longer connecting. The steps in
    // between post nothing that would lengthen the list.
    EXPECT_EQ(statuses, (QList<bool>{true, false}));

    const QJsonObject data{{QStringLiteral("events"), QJsonArray{QJsonObject{{QStringLiteral("type"),
                                                                              QStringLiteral("message")}}}}};
    // Publishes from the service's side through its control interface, the way a real message for
    // this user would arrive.
    ASSERT_TRUE(control(QStringLiteral("/_control/realtime/publish"),
                        {{QStringLiteral("channel"), monitor->userChannel()}, {QStringLiteral("data"), data}}));
    ASSERT_TRUE(waitUntil([&] { return !listener->messages.isEmpty(); }));
    EXPECT_EQ(listener->messages.first(), std::make_pair(data, monitor->userChannel()));

    // Connected: a later connect changes nothing.
    monitor->connect();
    EXPECT_FALSE(monitor->isConnecting());

    // Only the service publishes on a user's channel.
    std::optional<ORVError> refused;
    client->sendMessage(
        data, monitor->userChannel(), [] { ADD_FAILURE() << "a client's publish was accepted"; },
        [&](const ORVError& error) { refused = error; });
    ASSERT_TRUE(waitUntil([&] { return refused.has_value(); }));
    EXPECT_EQ(refused->userInfo.value(ORVQVFayeClientFailureReasonKey).toString(),
              QStringLiteral("403:%1:Forbidden channel").arg(monitor->userChannel()));
    // Waits for something that must not come: had the refused publish been passed on to the
    // channel, it would arrive now and make the count 2.
    processEvents(50);
    EXPECT_EQ(listener->messages.size(), 1);
}

TEST_F(MonitorAgainstStandIn, TheServiceRefusesAnExtensionThatDoesNotProveTheChannelsUser) {
    anonymousUser();
    const QString realToken = settings->sessionToken();
    // The user exists on the service and only the token is wrong, so the refusal is about the
    // proof and not about an unknown user.
    settings->setSessionToken(QStringLiteral("guessed"));
    giveClient(endpoint());
    monitor->connectImmediately();
    clock->advance(0);
    // The second status is the end of the connecting state, which follows the refusal and the
    // unsuccessful request for a new token.
    ASSERT_TRUE(waitUntil([&] { return statuses.size() >= 2; }, 10000));
    EXPECT_FALSE(monitor->isConnecting());
    EXPECT_TRUE(client->openSubscriptions().isEmpty());
    EXPECT_EQ(tokens->asked, 1) << "the host is asked, refuses, and nothing more happens";
    EXPECT_EQ(listener->refreshes, 0);

    // Another user's proof does not open this user's channel either.
    settings->setSessionToken(realToken);
    const QJsonObject other = service.createUser({}, appId);
    user->setUserId(other.value(QStringLiteral("_id")).toString());
    // The user identifier now belongs to the second user while the session token is still the
    // first one's, so a token that is real in itself is tested against the wrong channel.
    monitor->reconnect();
    processEvents(300);
    EXPECT_EQ(listener->refreshes, 0);
}

TEST_F(MonitorAgainstStandIn, AnExpiredTokenIsRenewedThroughTheHostAndTheChannelSubscribedWithTheNewOne) {
    loggedInUser({});
    const QString externalId = settings->externalId();
    // Replaces the valid token from loggedInUser() with one whose lifetime of -60 puts its expiry
    // in the past. The service has to refuse it before the host is asked.
    settings->setJwt(service.mintJwt(externalId, -60, appId));
    const QString fresh = service.mintJwt(externalId, 3600, appId);
    // Always the same token, so the comparisons below can check that exactly this one was stored.
    tokens->newToken = [&] { return fresh; };
    giveClient(endpoint());

    monitor->connectImmediately();
    clock->advance(0);
    ASSERT_TRUE(waitForRefreshes(1));
    EXPECT_EQ(tokens->asked, 1);
    EXPECT_EQ(settings->jwt(), fresh);
    // The renewed token has to reach the per-app record as well as the settings, otherwise a later
    // reader of the record would get the expired one.
    EXPECT_EQ(ORVUserLifecycleManager::lastKnownJwtForAppId(appId), fresh);
    EXPECT_EQ(client->openSubscriptions(), QSet<QString>{monitor->userChannel()});
    // A successful subscription leaves the count at 0, so the next expiry has all of
    // MaximumTokenRenewals available again.
    EXPECT_EQ(monitor->tokenRenewalCount(), 0);
}

TEST_F(MonitorAgainstStandIn, RenewalsThatKeepFailingStopAfterFive) {
    loggedInUser({});
    const QString externalId = settings->externalId();
    service.expireTokens(externalId, appId);
    // The host keeps answering with a token the service refuses.
    tokens->newToken = [&] { return service.mintJwt(externalId, -60, appId); };
    // Has to exist before the connect, since the warning in the log is the only signal this test
    // has that the renewals stopped.
    LogCapture log;
    giveClient(endpoint());

    monitor->connectImmediately();
    clock->advance(0);
    // Six refusals lead up to this: one for the first token and one for each of the five new ones.
    // That takes several round trips, hence the longer limit of 15000 ms.
    ASSERT_TRUE(waitUntil(
        [&] {
            return log.contains(QStringLiteral("<ORVMESSAGINGSDK::WARNING> The realtime subscription was refused "
                                               "again after 5 new tokens: no new token is asked for until it "
                                               "succeeds"));
        },
        15000));
    // Leaves time for a sixth request to the host, which the exact count below would then reveal.
    processEvents(200);
    EXPECT_EQ(tokens->asked, ORVConversationMonitor::MaximumTokenRenewals);
    EXPECT_FALSE(monitor->isConnecting());
    EXPECT_EQ(listener->refreshes, 0);
}

TEST_F(MonitorAgainstStandIn, ADroppedSocketAndARestartedServerEndInANewSubscription) {
    anonymousUser();
    giveClient(endpoint());
    monitor->connectImmediately();
    clock->advance(0);
    ASSERT_TRUE(waitForRefreshes(1));
    const QString firstClientId = client->clientId();

    // The client's own retry counts as connecting, from the drop until the new subscription.
    statuses.clear();
    ASSERT_TRUE(control(QStringLiteral("/_control/realtime/drop")));
    ASSERT_TRUE(waitUntil([&] { return !client->isConnected(); }));
    EXPECT_EQ(statuses, QList<bool>{true});
    EXPECT_TRUE(monitor->isConnecting());
    clock->advance(1000); // the client's own retry interval
    ASSERT_TRUE(waitForRefreshes(2));
    EXPECT_EQ(statuses, (QList<bool>{true, false}));
    EXPECT_FALSE(monitor->isConnecting());
    EXPECT_EQ(client->openSubscriptions(), QSet<QString>{monitor->userChannel()});

    // Asked to connect at once (a message being sent), it does not wait out the client's interval.
    ASSERT_TRUE(control(QStringLiteral("/_control/realtime/restart")));
    ASSERT_TRUE(waitUntil([&] { return !client->isConnected(); }));
    // Moves the recovery from the client's 1000 ms retry to a timer due now. advance(0) does not
    // reach that retry, so the third refresh can only come from this call.
    monitor->connectImmediately();
    EXPECT_TRUE(monitor->isWaitingForConnection());
    clock->advance(0);
    ASSERT_TRUE(waitForRefreshes(3));
    EXPECT_TRUE(client->isConnected());
    // A new identifier shows that there was a new handshake and that the old session was not
    // simply continued.
    EXPECT_NE(client->clientId(), firstClientId);

    // The subscription still delivers after all that.
    const QJsonObject data{{QStringLiteral("events"), QJsonArray{}}};
    ASSERT_TRUE(control(QStringLiteral("/_control/realtime/publish"),
                        {{QStringLiteral("channel"), monitor->userChannel()}, {QStringLiteral("data"), data}}));
    ASSERT_TRUE(waitUntil([&] { return listener->messages.size() == 1; }));
}

TEST_F(MonitorAgainstStandIn, TheNetworkReturningConnectsAClientThatGaveUp) {
    anonymousUser();
    giveClient(endpoint());
    // Overrides the 5 attempts set by giveClient(), so it has to come after it.
    client->setMaximumRetryAttempts(0);
    monitor->connectImmediately();
    clock->advance(0);
    ASSERT_TRUE(waitForRefreshes(1));

    ASSERT_TRUE(control(QStringLiteral("/_control/realtime/drop")));
    ASSERT_TRUE(waitUntil([&] { return !client->isConnected(); }));
    EXPECT_FALSE(monitor->isConnecting()) << "a client that will not retry is not connecting";
    // Five times the client's retry interval. If a retry had been planned despite the limit of 0,
    // it would fire here.
    clock->advance(5000);
    processEvents(100);
    EXPECT_TRUE(client->isWebSocketClosed()) << "the client makes no attempt of its own";

    // Posted by hand, as the probe reports a reachable network throughout. The monitor answers
    // with its ordinary delayed connect, which is why 2000 ms have to pass and not 0.
    NotificationCenter::defaultCenter().post(ORVReachabilityStatusChangedNotification, nullptr);
    EXPECT_TRUE(monitor->isWaitingForConnection());
    clock->advance(2000);
    ASSERT_TRUE(waitForRefreshes(2));
}

// MARK: Against faye on its own (it can forget its clients while their sockets stay)

TEST_F(MonitorFixture, AnUnknownClientIsReconnectedAtOnce) {
    user->setUserId(QStringLiteral("user1"));
    user->setConversationStarted(true);
    settings->setSessionToken(QStringLiteral("session1"));
    FayeServer faye(QStringLiteral(ORV_SOURCE_DIR "/testing/service/faye-server.js"));
    // The same three fields the monitor builds for a user with a session token. They are handed to
    // the server as the extension to expect, so a change in what the monitor sends shows up here.
    const QJsonObject expected{{QStringLiteral("appId"), appId},
                               {QStringLiteral("appUserId"), QStringLiteral("user1")},
                               {QStringLiteral("sessionToken"), QStringLiteral("session1")}};
    if (!faye.start(FayeServer::Options{expected})) {
        // Where faye is declared as required, a failed start fails the test. Elsewhere the test is
        // skipped, so a machine without faye can still run the suite.
        if (peerRequired("ORV_REQUIRE_FAYE")) {
            FAIL() << "faye did not start: " << faye.errorString().toStdString();
        }
        GTEST_SKIP() << "faye is not available: " << faye.errorString().toStdString();
    }
    makeMonitor();
    giveClient(faye.url());
    monitor->connectImmediately();
    clock->advance(0);
    ASSERT_TRUE(waitUntil([&] { return listener->refreshes == 1; }, 10000));
    const QString firstClientId = client->clientId();

    // The server loses its clients but leaves their sockets open, so the client learns of it from
    // a reply and not from a closed socket.
    ASSERT_TRUE(faye.forget());
    // No clock advance: the monitor's forced reconnect, not the client's retry timer.
    ASSERT_TRUE(waitUntil([&] { return listener->refreshes == 2; }, 10000));
    // The forgotten identifier is of no more use to the server, so recovery has to include a
    // handshake that yields a different one.
    EXPECT_NE(client->clientId(), firstClientId);
    EXPECT_EQ(client->openSubscriptions(), QSet<QString>{monitor->userChannel()});
}

} // namespace
