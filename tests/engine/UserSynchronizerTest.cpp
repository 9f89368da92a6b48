// The user synchroniser against the stand-in service: account requests, retries, the profile
// upload, creation and loading of conversations.
#include "engine/ORVConversationMonitorProtocol.h"
#include "engine/ORVConversationSynchronizer.h"
#include "engine/ORVUserLifecycleManager.h"
#include "engine/ORVUserSynchronizer.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVQVFayeClient.h"
#include "foundation/ORVAuthenticationDelegate.h"
#include "foundation/ORVHeaderFactory.h"
#include "foundation/ORVOrvMessagingSdkApiClient.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "foundation/ORVRetryConfiguration.h"
#include "foundation/ORVSettings.h"
#include "foundation/ORVUserSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"

#include "support/FakeMonitor.h"
#include "support/StandInService.h"
#include "support/TokenDelegate.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using orv::platform::Clock;
using orv::platform::ManualClock;
using orv::test::StandInService;

//! Every answer of a completion, from any thread.
struct Answers {
    struct Entry {
        std::optional<ORVError> error;
        QVariantMap userInfo;
        int tag = 0;
    };
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex;
    std::vector<Entry> entries;

    // The returned callback holds a plain pointer to this object, so the `Answers` must outlive
    // every request it was handed to. `tag` tells callers apart when several share one `Answers`.
    ORVUserSynchronizerCompletion recorder(int tag = 0) {
        return [this, tag](const std::optional<ORVError>& error, const QVariantMap& userInfo) {
            std::lock_guard lock(mutex);
            entries.push_back({error, userInfo, tag});
        };
    }
    std::size_t size() const {
        std::lock_guard lock(mutex);
        return entries.size();
    }
    // Returns a copy, so the caller can inspect the entry after the lock is gone while later
    // answers may still grow the vector. An index past the end throws, which is why tests check
    // the size first.
    Entry at(std::size_t i) const {
        std::lock_guard lock(mutex);
        return entries.at(i);
    }
};

using orv::test::FakeMonitor;

QString errorCode(const Answers::Entry& entry) {
    return entry.userInfo.value(ORVErrorCodeIdentifier).toString();
}

// A missing status reads as 0, which none of the expected statuses equals.
qint64 status(const Answers::Entry& entry) {
    return entry.userInfo.value(ORVStatusCodeIdentifier).toLongLong();
}

class UserSync : public ::testing::Test {
protected:
    void SetUp() override {
        ORV_START_STAND_IN(service);
        // An app of this test's own: the keychain is shared with tests running beside it.
        service.putIntegration(appId + QStringLiteral("int"), {{QStringLiteral("appId"), appId}});
        // Installed before `build()`, so that whatever the synchronizer schedules is already on
        // manual time.
        Clock::setCurrent(clock);
        // Made by the configuration fetch on a real start.
        ORVGetOrGenerateUniqueDeviceIdentifier();
        settings = ORVSettings::settingsWithIntegrationId(appId + QStringLiteral("int"));
        settings->setAppId(appId);
        build();
    }

    void TearDown() override {
        // gtest calls TearDown even when SetUp failed fatally, in which case `build()` may not
        // have been reached and the pointer is still null.
        if (synchronizer) {
            synchronizer->destroy();
        }
        synchronizer.reset();
        // Lets work already queued on the main thread finish while the fixture's members still
        // exist, and before the manual clock is taken away.
        orv::test::processEvents(20);
        Clock::setCurrent(nullptr);
    }

    // Creates a new client, user, conversation and synchronizer around the existing `settings` and
    // retry configuration. A test can call it again to drop the state of an earlier run;
    // credentials in `settings` carry over until they are set anew.
    void build() {
        // Both callbacks hold the settings weakly, so the client does not keep them alive. A token
        // that arrives after they are gone is dropped.
        const std::weak_ptr<ORVSettings> weakSettings = settings;
        // The token callback writes a new JWT into the same settings object that the headers block
        // reads, and this is how a renewed token gets into later requests.
        auto client = std::make_shared<ORVOrvMessagingSdkApiClient>(
            service.baseUrl(), delegate, [weakSettings](const QString& token) {
                if (const auto s = weakSettings.lock()) {
                    s->setJwt(token);
                }
            });
        client->setHeadersBlock(
            [weakSettings] { return ORVHeaderFactory::authHeadersForAPIClient(weakSettings.lock()); });
        user = std::make_shared<ORVUser>();
        user->setAppId(appId);
        conversation = ORVConversation::conversationWithAppId(appId, user, settings);
        synchronizer =
            std::make_shared<ORVUserSynchronizer>(user, std::make_shared<ORVRemoteObjectSynchronizer>(client),
                                                  appId, retryConfiguration, settings, conversation, nullptr);
        synchronizer->setConversationMonitor(monitor);
    }

    // Prepares the settings and sends nothing; the login itself is a separate call on the
    // synchronizer.
    void logInAs(const QString& externalId, const QString& jwt) {
        settings->setExternalId(externalId);
        settings->setJwt(jwt);
    }

    //! Spins until `answers` holds `count` entries, moving the manual clock to each retry.
    bool answered(const Answers& answers, std::size_t count = 1) {
        // Each pass ends in one of three ways: enough answers, no progress at all, or a retry
        // waiting for time to move. The limit of 20 stops a synchronizer that keeps retrying from
        // hanging the test.
        for (int firing = 0; firing < 20; ++firing) {
            // A pending retry has to end the wait as well, because on the manual clock it would
            // not fire however long the loop waited.
            const bool settled = orv::test::waitUntil(
                [&] { return answers.size() >= count || synchronizer->pendingRetryCount() > 0; });
            if (answers.size() >= count) {
                // Gives a surplus answer the chance to arrive, so that exact size checks made
                // after this call mean something.
                orv::test::processEvents(10);
                return true;
            }
            if (!settled) {
                return false;
            }
            // Moves time by just the delay of the next timer. The clock's total movement therefore
            // equals the sum of the waits, and the retry test measures the interval from it.
            clock->advance(clock->nextDelay());
        }
        return false;
    }

    // Counts what the service received, retries included, not what the synchronizer was asked to
    // do.
    int countOf(const QString& route) const { return int(service.requests(route).size()); }

    // Members are destroyed in reverse order, so declaring the service first keeps it alive until
    // the synchronizer, the client's delegate and the clock are gone.
    StandInService service;
    orv::test::TemporaryHome home;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    const QString appId = orv::test::uniqueWord(QStringLiteral("usersync"));
    std::shared_ptr<ORVSettings> settings;
    std::shared_ptr<orv::test::TokenDelegate> delegate = std::make_shared<orv::test::TokenDelegate>();
    std::shared_ptr<ORVRetryConfiguration> retryConfiguration = std::make_shared<ORVRetryConfiguration>();
    std::shared_ptr<FakeMonitor> monitor = std::make_shared<FakeMonitor>();
    std::shared_ptr<ORVUser> user;
    std::shared_ptr<ORVConversation> conversation;
    std::shared_ptr<ORVUserSynchronizer> synchronizer;
};

TEST_F(UserSync, LoginStoresTheIdentityAndBringsRealtimeUp) {
    // An anonymous user of this device is carried into the login and then forgotten locally.
    ORVUserLifecycleManager::setLastKnownUserId(QStringLiteral("olduser"), appId);
    ORVUserLifecycleManager::setLastKnownSessionToken(QStringLiteral("oldtoken"), appId);
    logInAs(QStringLiteral("alice"), service.mintJwt(QStringLiteral("alice"), 600, appId));
    Answers answers;
    synchronizer->logInWithCompletionHandler(answers.recorder());
    ASSERT_TRUE(answered(answers));

    const auto entry = answers.at(0);
    // The streamed details are evaluated only when the assertion fails, that is, when there is an
    // error to dereference.
    ASSERT_FALSE(entry.error.has_value())
        << entry.error->code << " " << entry.userInfo.value(ORVStatusCodeIdentifier).toString().toStdString()
        << entry.userInfo.value(ORVErrorDescriptionIdentifier).toString().toStdString();
    // Comparing shared pointers compares identity: the login fills in the existing user object and
    // does not replace it, so references held elsewhere stay current.
    EXPECT_EQ(entry.userInfo.value(ORVUserIdentifier).value<std::shared_ptr<ORVUser>>(), user);
    EXPECT_EQ(synchronizer->lastLoginResult(), ORVLoginResultSuccess);
    EXPECT_EQ(user->externalId(), QStringLiteral("alice"));
    EXPECT_EQ(user->userId(), service.users(appId).at(0).toObject().value(QStringLiteral("_id")).toString());
    EXPECT_TRUE(user->settings()->realtime()->enabled());
    EXPECT_EQ(ORVUserLifecycleManager::lastKnownExternalIdForAppId(appId), QStringLiteral("alice"));
    EXPECT_EQ(ORVUserLifecycleManager::lastKnownJwtForAppId(appId), settings->jwt());
    EXPECT_TRUE(ORVUserLifecycleManager::lastKnownUserIdForAppId(appId).isEmpty());
    EXPECT_TRUE(ORVUserLifecycleManager::lastKnownSessionTokenForAppId(appId).isEmpty());

    // Checks the request as the service saw it: the external id travels as `userId` in the body
    // and the JWT as a bearer token in the headers.
    const QJsonObject sent = service.requests(QStringLiteral("login")).at(0).toObject();
    EXPECT_EQ(sent.value(QStringLiteral("body")).toObject().value(QStringLiteral("userId")).toString(),
              QStringLiteral("alice"));
    EXPECT_TRUE(sent.value(QStringLiteral("headers"))
                    .toObject()
                    .value(QStringLiteral("authorization"))
                    .toString()
                    .startsWith(QStringLiteral("Bearer ")));
    // The monitor gets a Bayeux client for the user's realtime endpoint, made on the main thread.
    ASSERT_TRUE(orv::test::waitUntil([&] { return !monitor->clients.empty(); }));
    EXPECT_EQ(monitor->clients.back()->url().toString(),
              service.baseUrl().replace(QStringLiteral("http"), QStringLiteral("ws")) +
                  QStringLiteral("/faye"));

    // A request with the monitor already connected keeps its client.
    monitor->connected = true;
    Answers fetch;
    synchronizer->fetchUserWithCompletionHandler(fetch.recorder());
    ASSERT_TRUE(answered(fetch));
    EXPECT_FALSE(fetch.at(0).error.has_value());
    // Client creation happens on the main thread after the completion, so pending events must run
    // before the count can show that no second client was made.
    orv::test::processEvents(20);
    EXPECT_EQ(monitor->clients.size(), 1u);

    // Logout answers the error dictionary also on success.
    Answers logout;
    synchronizer->logOutWithCompletionHandler(logout.recorder());
    ASSERT_TRUE(answered(logout));
    EXPECT_FALSE(logout.at(0).error.has_value());
    EXPECT_EQ(logout.at(0).userInfo, (QVariantMap{{ORVErrorCodeIdentifier, QString()},
                                                  {ORVStatusCodeIdentifier, qint64(200)},
                                                  {ORVErrorDescriptionIdentifier, QString()}}));
    EXPECT_EQ(synchronizer->lastLoginResult(), ORVLoginResultNone);
    // Logging out detaches this device and leaves the user's record in place, now with an empty
    // client list.
    EXPECT_TRUE(service.users(appId).at(0).toObject().value(QStringLiteral("clients")).toArray().isEmpty());
}

TEST_F(UserSync, RetriesOnTheAggressiveIntervalWithinTheBudget) {
    struct Case {
        const char* name;
        int failures;
        int status;
        int requests;
        bool succeeds;
    };
    // `requests` counts the first attempt plus its retries. With a budget of 5, six failures use
    // up all six requests and the error is reported; after two failures the third request
    // succeeds. The 400 and 404 rows have one failure to spend, so a retry would succeed and show
    // up as a second request.
    const Case cases[] = {
        {"503 twice", 2, 503, 3, true},
        {"429 once", 1, 429, 2, true},
        {"500 beyond the budget", 6, 500, 6, false},
        {"400 is final", 1, 400, 1, false},
        {"404 is final", 1, 404, 1, false},
    };
    // Set once before the loop, since each `build()` passes the same configuration object to the
    // new synchronizer.
    retryConfiguration->setMaxRetries(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        // A new synchronizer per case keeps the retry count and last login result of one row out
        // of the next.
        build();
        logInAs(QStringLiteral("bob"), service.mintJwt(QStringLiteral("bob"), std::nullopt, appId));
        service.failNext(QStringLiteral("login"), c.failures, c.status);
        Answers answers;
        synchronizer->logInWithCompletionHandler(answers.recorder());
        // Reading the clock after the login has started loses nothing, because manual time stands
        // still until `answered` advances it.
        const qint64 started = clock->nowMs();
        ASSERT_TRUE(answered(answers));
        EXPECT_EQ(answers.size(), 1u);
        EXPECT_EQ(countOf(QStringLiteral("login")), c.requests);
        // Every retry waits the same 15 s.
        EXPECT_EQ(clock->nowMs() - started, qint64(c.requests - 1) * 15000);
        EXPECT_EQ(answers.at(0).error.has_value(), !c.succeeds);
        if (!c.succeeds) {
            EXPECT_EQ(status(answers.at(0)), c.status);
            EXPECT_EQ(synchronizer->lastLoginResult(), ORVLoginResultFailure);
        } else {
            // A success after retries has to give the whole budget back, or the next operation
            // would start with part of it spent.
            EXPECT_EQ(synchronizer->retryCount(), 0);
        }
        // Destroyed before the next `build()` replaces it, so nothing it scheduled can run into
        // the following case.
        synchronizer->destroy();
        // Clears any failure still programmed for a route, so a row that sent fewer requests than
        // planned cannot fail the next row's login.
        service.control("DELETE", QStringLiteral("/_control/faults"));
    }
}

TEST_F(UserSync, InvalidTokenIsRenewedThroughTheHostOrReported) {
    // The host renews once: the stand-in sees one refusal and one accepted login.
    logInAs(QStringLiteral("carol"), service.mintJwt(QStringLiteral("carol"), -30, appId));
    // Plays a host application that supplies a valid token when asked. It runs on demand and not
    // in advance, which lets the `asked` counter prove that a single renewal was enough.
    delegate->newToken = [this] { return service.mintJwt(QStringLiteral("carol"), 600, appId); };
    Answers renewed;
    synchronizer->logInWithCompletionHandler(renewed.recorder());
    ASSERT_TRUE(answered(renewed));
    EXPECT_FALSE(renewed.at(0).error.has_value());
    EXPECT_EQ(delegate->asked.load(), 1);
    const QJsonArray logins = service.requests(QStringLiteral("login"));
    ASSERT_EQ(logins.size(), 2);
    EXPECT_EQ(logins.at(0).toObject().value(QStringLiteral("status")).toInt(), 401);
    EXPECT_EQ(logins.at(1).toObject().value(QStringLiteral("status")).toInt(), 200);

    // A host that does not renew: the refusal is reported at once, without a retry.
    delegate->newToken = nullptr;
    // Drops the two logins of the first half, so the final count covers the refused attempt alone.
    service.clearRequests();
    // The renewed token is still within its 600 seconds; it has to be expired at the service for
    // the next login to be refused.
    service.expireTokens(QStringLiteral("carol"), appId);
    Answers refused;
    synchronizer->logInWithCompletionHandler(refused.recorder());
    ASSERT_TRUE(answered(refused));
    ASSERT_TRUE(refused.at(0).error.has_value());
    EXPECT_EQ(errorCode(refused.at(0)), QStringLiteral("invalid_auth"));
    EXPECT_EQ(status(refused.at(0)), 401);
    EXPECT_EQ(synchronizer->lastLoginResult(), ORVLoginResultFailure);
    EXPECT_EQ(countOf(QStringLiteral("login")), 1);
}

TEST_F(UserSync, DestroyCancelsARetryAndAnswersItOnce) {
    logInAs(QStringLiteral("dave"), service.mintJwt(QStringLiteral("dave"), std::nullopt, appId));
    service.failNext(QStringLiteral("login"), 1, 503);
    Answers answers;
    synchronizer->logInWithCompletionHandler(answers.recorder());
    // Waits for the moment when the 503 has been handled and the retry is scheduled but not fired,
    // because that is the state `destroy()` has to clean up.
    ASSERT_TRUE(orv::test::waitUntil([&] { return synchronizer->pendingRetryCount() == 1; }));
    synchronizer->destroy();
    // Checked without processing events: the pending completion must be answered inside
    // `destroy()` itself.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.at(0).error->code, orv::platform::URLErrorCancelled);
    // Goes well past the 15-second interval. A timer that had survived would fire here and show up
    // as a second login or a second answer.
    clock->advance(60000);
    orv::test::processEvents(50);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(countOf(QStringLiteral("login")), 1);
}

TEST_F(UserSync, AnonymousUserFetchAndProfileUpload) {
    // The user is made directly at the service, so the synchronizer starts with a known identity
    // and its first request is the fetch.
    const QJsonObject created = service.createUser({}, appId);
    const QString userId = created.value(QStringLiteral("_id")).toString();
    // The identifier goes into both the settings and the user object, and the session token into
    // the settings, which supply the request headers.
    settings->setUserId(userId);
    settings->setSessionToken(created.value(QStringLiteral("sessionToken")).toString());
    user->setUserId(userId);
    Answers fetched;
    synchronizer->fetchUserWithCompletionHandler(fetched.recorder());
    ASSERT_TRUE(answered(fetched));
    ASSERT_FALSE(fetched.at(0).error.has_value());
    EXPECT_TRUE(user->settings()->profileEnabled());

    // The pending properties survive refusals that say nothing of them, and go on a 400.
    struct Case {
        const char* name;
        int status;
        bool kept;
    };
    // A status of 0 means that no failure is programmed. The accepted row comes last, so its value
    // is the one that should remain at the service.
    const Case cases[] = {{"401", 401, true},
                          {"404", 404, true},
                          {"429", 429, true},
                          {"400", 400, false},
                          {"accepted", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value contains the status, for example "gold-401", so each row makes a fresh change
        // even while the previous row's change is still pending.
        user->addMetadata({{QStringLiteral("plan"), QStringLiteral("gold-%1").arg(c.status)}});
        ASSERT_TRUE(user->isModified());
        if (c.status) {
            service.failNext(QStringLiteral("user.update"), 1, c.status);
        }
        const int before = countOf(QStringLiteral("user.update"));
        synchronizer->scheduleImmediately();
        // Both conditions are needed. The service may have counted the request before the
        // synchronizer has dealt with the reply, and just after scheduling it may not be executing
        // yet.
        ASSERT_TRUE(orv::test::waitUntil(
            [&] { return countOf(QStringLiteral("user.update")) > before && !synchronizer->isExecuting(); }));
        EXPECT_EQ(user->isModified(), c.kept);
    }
    // "gold-0" is the value of the accepted row. The one refused with 400 was discarded on the
    // client and must not turn up here.
    EXPECT_EQ(
        service.user(userId, appId).value(QStringLiteral("properties")).toObject().value(QStringLiteral("plan")),
        QStringLiteral("gold-0"));
}

TEST_F(UserSync, ConcurrentCreationsShareOneRequest) {
    Answers answers;
    const auto message = std::make_shared<ORVMessage>();
    message->setType(QStringLiteral("text"));
    message->setText(QStringLiteral("Hello"));
    // Holding back the reply keeps the first creation in flight while the two later calls arrive,
    // so they have something to join.
    service.delayNext(QStringLiteral("user.create"), 1, 300);
    synchronizer->createConversationOrUserWithName(QStringLiteral("First"), {}, {}, {}, std::nullopt,
                                                   QList<std::shared_ptr<ORVMessage>>{message},
                                                   QStringLiteral("conversation:start"), answers.recorder(1));
    // The second call comes from another thread to exercise locking. Joining it before the third
    // call fixes the order of the callers, which the tags check below.
    std::thread other([&] {
        synchronizer->startConversationOrCreateUserWithIntent(QStringLiteral("message:appUser"),
                                                              answers.recorder(2));
    });
    other.join();
    synchronizer->createConversationOrUserWithName(QStringLiteral("Third"), {}, {}, {}, std::nullopt,
                                                   std::nullopt, QStringLiteral("conversation:start"),
                                                   answers.recorder(3));
    ASSERT_TRUE(answered(answers, 3));
    ASSERT_EQ(answers.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Callers are answered in the order in which they asked, and each receives the same
        // conversation object.
        EXPECT_EQ(answers.at(i).tag, int(i) + 1);
        EXPECT_FALSE(answers.at(i).error.has_value());
        EXPECT_EQ(
            answers.at(i).userInfo.value(ORVConversationIdentifier).value<std::shared_ptr<ORVConversation>>(),
            conversation);
    }
    const QJsonArray creations = service.requests(QStringLiteral("user.create"));
    ASSERT_EQ(creations.size(), 1);
    const QJsonObject body = creations.at(0).toObject().value(QStringLiteral("body")).toObject();
    const QJsonObject parameters = body.value(QStringLiteral("conversation")).toObject();
    // The first caller's parameters are the ones sent. The later callers share its result, so
    // neither the name "Third" nor the intent "message:appUser" reaches the service.
    EXPECT_EQ(parameters.value(QStringLiteral("displayName")), QStringLiteral("First"));
    EXPECT_EQ(parameters.value(QStringLiteral("messages")).toArray().size(), 1);
    EXPECT_FALSE(body.contains(QStringLiteral("avatarUrl")));
    EXPECT_EQ(body.value(QStringLiteral("intent")), QStringLiteral("conversation:start"));

    // The user, its session and the conversation came back; a second start asks nothing.
    EXPECT_FALSE(user->userId().isEmpty());
    EXPECT_EQ(settings->userId(), user->userId());
    EXPECT_FALSE(settings->sessionToken().isEmpty());
    EXPECT_EQ(ORVUserLifecycleManager::lastKnownUserIdForAppId(appId), user->userId());
    EXPECT_FALSE(conversation->conversationId().isEmpty());
    Answers again;
    synchronizer->startConversationOrCreateUserWithIntent(QStringLiteral("conversation:start"),
                                                          again.recorder());
    // No events are processed in between: with a conversation at hand, the call answers before it
    // returns.
    EXPECT_EQ(again.size(), 1u);

    // A user with an identifier gets only a conversation; an empty message list is sent empty.
    synchronizer->createConversationOrUserWithName({}, {}, {}, {}, std::nullopt,
                                                   QList<std::shared_ptr<ORVMessage>>{},
                                                   QStringLiteral("conversation:start"), again.recorder());
    // Waits for two entries because `again` already holds the immediate answer from above; the new
    // one is at index 1.
    ASSERT_TRUE(answered(again, 2));
    EXPECT_FALSE(again.at(1).error.has_value());
    const QJsonArray conversations = service.requests(QStringLiteral("conversation.create"));
    ASSERT_EQ(conversations.size(), 1);
    // An absent key would give an undefined value, which differs from an empty array, so this
    // separates an empty message list from one that was not given.
    EXPECT_EQ(conversations.at(0)
                  .toObject()
                  .value(QStringLiteral("body"))
                  .toObject()
                  .value(QStringLiteral("messages")),
              QJsonArray());
    EXPECT_TRUE(user->conversationStarted());
}

TEST_F(UserSync, CreationFailureAndDestroyAnswerEveryCaller) {
    service.failNext(QStringLiteral("user.create"), 1, 500);
    Answers failed;
    synchronizer->startConversationOrCreateUserWithIntent(QStringLiteral("conversation:start"),
                                                          failed.recorder());
    ASSERT_TRUE(answered(failed));
    EXPECT_EQ(status(failed.at(0)), 500);
    EXPECT_EQ(countOf(QStringLiteral("user.create")), 1); // not retried

    // The next creation sends again; destroyed meanwhile, both callers hear of it once.
    service.delayNext(QStringLiteral("user.create"), 1, 400);
    Answers cancelled;
    synchronizer->startConversationOrCreateUserWithIntent(QStringLiteral("conversation:start"),
                                                          cancelled.recorder());
    synchronizer->startConversationOrCreateUserWithIntent(QStringLiteral("conversation:start"),
                                                          cancelled.recorder());
    synchronizer->destroy();
    // Both callers must already have been answered when `destroy()` returns, hence no waiting
    // here.
    ASSERT_EQ(cancelled.size(), 2u);
    EXPECT_EQ(cancelled.at(0).error->code, orv::platform::URLErrorCancelled);
    // The failed creation was the first request, so a count of 2 means that the cancelled one did
    // reach the service.
    orv::test::waitUntil([&] { return countOf(QStringLiteral("user.create")) == 2; });
    // Longer than the programmed delay of 400, so the late reply has time to arrive. It must
    // neither answer the callers again nor fill in the conversation.
    orv::test::processEvents(500);
    EXPECT_EQ(cancelled.size(), 2u);
    EXPECT_TRUE(conversation->conversationId().isEmpty());
}

TEST_F(UserSync, MissingIdentifiersAreRefusedLocally) {
    std::vector<QString> notifications;
    auto& center = orv::platform::NotificationCenter::defaultCenter();
    const auto started = center.addObserver(ORVConversationLoadDidStartNotification, [&](const auto&) {
        notifications.push_back(QStringLiteral("start"));
    });
    const auto finished = center.addObserver(ORVConversationLoadDidFinishNotification, [&](const auto&) {
        notifications.push_back(QStringLiteral("finish"));
    });
    Answers load;
    // No user id has been set, so the load is refused before a request is made. The notifications
    // must still come as a pair, since an observer that saw the start would otherwise wait for a
    // finish.
    synchronizer->loadConversation(QStringLiteral("someconversation"), load.recorder());
    ASSERT_EQ(load.size(), 1u);
    EXPECT_EQ(errorCode(load.at(0)), QStringLiteral("bad_request"));
    EXPECT_EQ(status(load.at(0)), 400);
    EXPECT_EQ(notifications, (std::vector<QString>{QStringLiteral("start"), QStringLiteral("finish")}));

    Answers logout;
    Answers fetch;
    Answers conversationFetch;
    synchronizer->logOutWithCompletionHandler(logout.recorder());
    synchronizer->fetchUserWithCompletionHandler(fetch.recorder());
    // Built without a remote synchronizer, because the missing user id has to stop the call before
    // one is needed.
    ORVConversationSynchronizer(user, nullptr, settings, nullptr)
        .getConversationById(QStringLiteral("c"),
                             [&](const std::optional<ORVError>& error, const QJsonValue&) {
                                 conversationFetch.recorder()(error, {});
                             });
    // All three are checked without waiting, as a local refusal is delivered during the call. Here
    // the 400 is the code of the error itself.
    for (const Answers* answers : {&logout, &fetch, &conversationFetch}) {
        ASSERT_EQ(answers->size(), 1u);
        ASSERT_TRUE(answers->at(0).error.has_value());
        EXPECT_EQ(answers->at(0).error->code, 400);
    }
    // Leaves time for a request that was sent by mistake to arrive, so that the count of zero over
    // all routes is meaningful.
    orv::test::processEvents(50);
    EXPECT_EQ(service.requests().size(), 0);
}

TEST_F(UserSync, ConversationSynchronizerFetchesAndPages) {
    const QJsonObject created = service.createUser({}, appId);
    const QString userId = created.value(QStringLiteral("_id")).toString();
    settings->setUserId(userId);
    settings->setSessionToken(created.value(QStringLiteral("sessionToken")).toString());
    user->setUserId(userId);
    Answers made;
    synchronizer->startConversationOrCreateUserWithIntent(QStringLiteral("conversation:start"),
                                                          made.recorder());
    ASSERT_TRUE(answered(made));
    const QString conversationId = conversation->conversationId();

    // Shares the remote synchronizer that `build()` created, and with it the client and its
    // headers. The cast recovers the concrete type this constructor takes.
    ORVConversationSynchronizer fetcher(
        user, std::dynamic_pointer_cast<ORVRemoteObjectSynchronizer>(synchronizer->synchronizer()), settings,
        nullptr);
    std::mutex mutex;
    std::vector<QJsonValue> replies;
    // Replies may arrive on another thread, so the vector is guarded here and in both waits.
    const auto keep = [&](const std::optional<ORVError>& error, const QJsonValue& reply) {
        EXPECT_FALSE(error.has_value());
        std::lock_guard lock(mutex);
        replies.push_back(reply);
    };
    fetcher.getConversationById(conversationId, keep);
    // The first reply must be in before the second request goes out; otherwise the two could
    // arrive in either order and the indices below would be meaningless.
    ASSERT_TRUE(orv::test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return replies.size() == 1;
    }));
    // The user has a single conversation, so a page starting at 20 lies past the end and must come
    // back empty, not as an error.
    fetcher.getConversationListWithOffset(20, keep);
    ASSERT_TRUE(orv::test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return replies.size() == 2;
    }));
    EXPECT_EQ(replies.at(0)
                  .toObject()
                  .value(QStringLiteral("conversation"))
                  .toObject()
                  .value(QStringLiteral("_id")),
              conversationId);
    EXPECT_TRUE(replies.at(1).toObject().value(QStringLiteral("conversations")).toArray().isEmpty());
    const QJsonArray pages = service.requests(QStringLiteral("conversation.list"));
    ASSERT_EQ(pages.size(), 1);
    // The service records query values as text, hence the string "20".
    EXPECT_EQ(
        pages.at(0).toObject().value(QStringLiteral("query")).toObject().value(QStringLiteral("offset")),
        QStringLiteral("20"));
}

} // namespace
