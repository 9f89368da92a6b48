// Users end to end through the facade against the stand-in service: the user set-up of a
// starting library, login, logout and switching users, destroy while requests are out, and the
// stored identity surviving a restart.
#include "engine/ORVConfigFetchScheduler.h"
#include "engine/ORVDependencyManager.h"
#include "engine/ORVUserLifecycleManager.h"
#include "engine/ORVUserSynchronizer.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVConversationMonitor.h"
#include "engine/realtime/ORVQVFayeClient.h"
#include "foundation/ORVAuthenticationDelegate.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVMessageAction.h"
#include "model/ORVUser.h"
#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"
#include "platform/net/Reachability.h"

#include "support/StandInService.h"
#include "support/TestSupport.h"
#include "support/TokenDelegate.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

namespace {

using orv::platform::Clock;
using orv::platform::ManualClock;
using orv::test::StandInService;

// Takes users through the facade against a local service, from a starting library through login,
// logout and destroy to a restart, and compares what the host is told with the requests the
// service recorded and the identity stored for the app. Completions made by recordInto() fill an
// Answer, and runUntil() runs events and moves the manual clock until it is filled. The stored
// identity outlives the facade, so a second initialise() with new settings acts as the next
// launch. Logins go out once the application has been active, which SetUp declares and some tests
// take back.
struct Answer {
    int calls = 0;
    std::optional<ORVError> error;
    QVariantMap userInfo;
    bool onMainThread = false;
};

// Answers arrive on the main thread.
ORVErrorUserInfoCompletion recordInto(Answer& answer) {
    // The Answer is captured by reference and must outlive the call. It keeps the latest result
    // and counts the calls, so a second answer is noticed even though it overwrites the first.
    return [&answer](const std::optional<ORVError>& error, const QVariantMap& userInfo) {
        ++answer.calls;
        answer.error = error;
        answer.userInfo = userInfo;
        answer.onMainThread = orv::platform::MainQueue::isMainThread();
    };
}

class Lifecycle : public ::testing::Test {
protected:
    // The service must run before the integration is put on it, and the clock must be current
    // before anything arms a timer. The activation flag lets logins be sent at once, and the
    // device identifier is generated here so that later reads find one.
    void SetUp() override {
        ORV_START_STAND_IN(service);
        putIntegration();
        Clock::setCurrent(clock);
        OrvMessagingSdk::setDidBecomeActiveOnce(true);
        ORVGetOrGenerateUniqueDeviceIdentifier();
        auto& center = orv::platform::NotificationCenter::defaultCenter();
        // Outcomes of logins and logouts are recorded by name in the order they arrive. The name
        // is captured by value because the loop variable refers to a temporary list.
        for (const QString& name : {ORVLoginDidCompleteNotification, ORVLoginDidFailNotification,
                                    ORVLogoutDidCompleteNotification, ORVLogoutDidFailNotification}) {
            observers.push_back(
                center.addObserver(name, [this, name](const auto&) { notifications.append(name); }));
        }
    }

    // Follows destroy with a short run of events while the observers still exist and the manual
    // clock is still current; the fixture they capture goes away right after.
    void TearDown() override {
        OrvMessagingSdk::destroy();
        orv::test::processEvents(50);
        observers.clear();
        Clock::setCurrent(nullptr);
    }

    // An app of this test's own: the keychain is shared with tests running beside it.
    void putIntegration() const { service.putIntegration(integrationId, {{QStringLiteral("appId"), appId}}); }

    // New settings carry no user, token or app identifier, so any identity that appears after
    // initialising with them came from storage. The delegate is shared with the test, which can
    // change the token it hands out even after initialisation.
    std::shared_ptr<ORVSettings> newSettings() {
        auto settings = ORVSettings::settingsWithIntegrationId(integrationId);
        settings->setConfigBaseUrl(service.baseUrl());
        settings->setAuthenticationDelegate(delegate);
        return settings;
    }

    //! Initialises and runs until the host's completion is answered, moving the clock to retries.
    bool initialise(const std::shared_ptr<ORVSettings>& settings) {
        // Clears the previous run's count. Without this a second initialise() in the same test
        // would be satisfied by the first one's answer.
        init = {};
        OrvMessagingSdk::initWithSettings(settings, recordInto(init));
        // True means that an answer came, not that it was a success; callers look at init.error
        // for that.
        return runUntil([&] { return init.calls > 0; });
    }

    bool runUntil(const std::function<bool()>& done) { return orv::test::waitAdvancingClock(*clock, done); }

    // Null after destroy, so validity() below needs an initialised library.
    static std::shared_ptr<ORVDependencyManager> manager() { return OrvMessagingSdk::dependencyManager(); }
    static ORVConfigValidityStatus validity() { return manager()->config()->validityStatus(); }
    // Counts what the service has recorded on a route since it was started or last reset, across
    // restarts of the library within a test.
    int countOf(const QString& route) const { return int(service.requests(route).size()); }
    // Declared before appId, which is built from it: members are initialised in declaration order.
    const QString integrationId = orv::test::uniqueWord(QStringLiteral("lifecycle"));
    const QString appId = integrationId + QStringLiteral("app");

    StandInService service;
    orv::test::TemporaryHome home;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<orv::test::TokenDelegate> delegate = std::make_shared<orv::test::TokenDelegate>();
    std::vector<orv::platform::ObserverToken> observers;
    QStringList notifications;
    Answer init;
    // Carries an authorisation code from a case's preparation to its settings, which do not exist
    // yet when the preparation runs.
    QString pendingAuthCode;
};

// Prepares a stored identity or a code for each case, starts the library and checks whether it
// succeeds, with what status it fails and whether the stored anonymous user survives.
TEST_F(Lifecycle, UserSetUpDecisionTable) {
    // Read once for the whole table, although each case generates an identifier in a home of its
    // own. The cases with a listed device rely on that identifier being the same one.
    const QString device = ORVGetUniqueDeviceIdentifier();
    const QJsonArray listed{QJsonObject{{QStringLiteral("id"), device}}};
    struct Case {
        const char* name;
        std::function<void()> prepare;
        // Whether initialisation is answered without an error. A successful case leaves status at
        // 0, and it is not compared.
        bool succeeds;
        qint64 status;  // of a failure
        bool forgotten; // the stored anonymous user is gone afterwards
    };
    QString anonymousId;
    // Leaves what an earlier launch would have left: a user known to the service, with its
    // identifier and session token stored for the app. The client list decides whether the service
    // still connects that user with this device.
    const auto storeAnonymous = [&](const QJsonArray& clients) {
        const QJsonObject user = service.createUser({}, appId);
        anonymousId = user.value(QStringLiteral("_id")).toString();
        service.patchUser(anonymousId, {{QStringLiteral("clients"), clients}}, appId);
        ORVUserLifecycleManager::setLastKnownUserId(anonymousId, appId);
        ORVUserLifecycleManager::setLastKnownSessionToken(
            user.value(QStringLiteral("sessionToken")).toString(), appId);
    };
    // Stores a logged-in identity without any login having taken place. A lifetime of 600 gives a
    // usable token, a negative one a token that has expired before it is first sent.
    const auto storeLogin = [&](std::optional<int> lifetime) {
        ORVUserLifecycleManager::setLastKnownExternalId(QStringLiteral("erin"), appId);
        ORVUserLifecycleManager::setLastKnownJwt(service.mintJwt(QStringLiteral("erin"), lifetime, appId),
                                                 appId);
    };
    const Case cases[] = {
        {"no user yet", [] {}, true, 0, false},
        {"stored user listing this device", [&] { storeAnonymous(listed); }, true, 0, false},
        {"stored user no longer listing it", [&] { storeAnonymous({}); }, true, 0, true},
        {"stored user, 401",
         [&] {
             // Overwrites the good token stored by the line before, so the fetch of the user is
             // refused with a 401. The order matters: the other way round the good token would
             // win.
             storeAnonymous(listed);
             ORVUserLifecycleManager::setLastKnownSessionToken(QStringLiteral("stale"), appId);
         },
         true, 0, true},
        {"stored user, 403",
         [&] {
             storeAnonymous(listed);
             // A 401, 403 or 404 for the stored user means that it is no longer usable: it is
             // forgotten and initialisation still succeeds. The 402 and 500 cases below fail
             // initialisation and keep the stored user.
             service.failNext(QStringLiteral("user.fetch"), 1, 403);
         },
         true, 0, true},
        {"stored user, 404",
         [&] {
             storeAnonymous(listed);
             // The identifier is set by the preceding call, so the user has to be stored before it
             // can be deleted from the service.
             service.deleteUser(anonymousId, appId);
         },
         true, 0, true},
        {"stored user, 402",
         [&] {
             storeAnonymous(listed);
             service.failNext(QStringLiteral("user.fetch"), 1, 402);
         },
         false, 402, false},
        {"stored user, 500 beyond the retries",
         [&] {
             storeAnonymous(listed);
             // Six failures outlast the first request and its retries; a retry that got through
             // would turn this into a success.
             service.failNext(QStringLiteral("user.fetch"), 6, 500);
         },
         false, 500, false},
        {"logged-in user", [&] { storeLogin(600); }, true, 0, false},
        {"logged-in user with an expired token", [&] { storeLogin(-5); }, false, 401, false},
        {"authorisation code",
         [&] {
             // The code is issued by the service for a user that exists there but is unknown to
             // the library, so the login depends on the code alone.
             const QString user = service.createUser({}, appId).value(QStringLiteral("_id")).toString();
             const QString code =
                 service
                     .control("POST", QStringLiteral("/_control/apps/%1/authcodes").arg(appId),
                              {{QStringLiteral("userId"), user}})
                     .value(QStringLiteral("authCode"))
                     .toString();
             // An external identifier from an earlier login is left in storage to show that it
             // does not keep the code from being used.
             ORVUserLifecycleManager::setLastKnownExternalId(QStringLiteral("old"), appId);
             pendingAuthCode = code;
         },
         true, 0, false},
        {"refused authorisation code", [&] { pendingAuthCode = QStringLiteral("nosuchcode"); }, false, 401,
         false},
        {"legacy client identifier",
         [&] {
             // The old identifier has to be known on both sides: stored in the user defaults,
             // where the library looks for it, and registered with the service, which can then tie
             // it to a user.
             ORVPersistence::sharedPersistence()->persistValueInUserDefaults(
                 QStringLiteral("LEGACY-1"), ORVLegacyUniqueDeviceIdentifierDefaultsKey);
             service.control("POST", QStringLiteral("/_control/apps/%1/legacy-clients").arg(appId),
                             {{QStringLiteral("clientId"), QStringLiteral("LEGACY-1")}});
         },
         true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset clears scripted failures and recorded requests of the previous case, and the
        // test's own integration is put in place again afterwards.
        service.reset();
        putIntegration();
        // Hides the fixture's home for one case. It is destroyed at the end of the iteration,
        // after the library has been shut down.
        orv::test::TemporaryHome caseHome;
        ORVGetOrGenerateUniqueDeviceIdentifier();
        // The keychain outlives the home: no stored identity of an earlier case is left.
        ORVUserLifecycleManager::clearJwtForAppId(appId);
        ORVUserLifecycleManager::clearSessionTokenForAppId(appId);
        // Emptied before the preparation, which may fill it, and read after it. A code left from
        // an earlier case would otherwise change how the next one logs in.
        pendingAuthCode.clear();
        c.prepare();
        auto settings = newSettings();
        if (!pendingAuthCode.isEmpty()) {
            settings->setAuthCode(pendingAuthCode);
        }
        ASSERT_TRUE(initialise(settings));
        EXPECT_EQ(init.calls, 1);
        // On a mismatch the message shows the error's domain and code, then the status and
        // description given to the host.
        EXPECT_EQ(!init.error.has_value(), c.succeeds)
            << (init.error ? init.error->domain.toStdString() + " " + std::to_string(init.error->code)
                           : std::string())
            << " " << init.userInfo.value(ORVStatusCodeIdentifier).toString().toStdString() << " "
            << init.userInfo.value(ORVErrorDescriptionIdentifier).toString().toStdString();
        // A failed user set-up marks the configuration Invalid even though the configuration
        // itself was fetched without trouble. This holds for the 500 that outlasts its retries
        // too.
        EXPECT_EQ(validity(), c.succeeds ? ORVConfigValidityStatusValid : ORVConfigValidityStatusInvalid);
        if (!c.succeeds) {
            EXPECT_EQ(init.userInfo.value(ORVStatusCodeIdentifier).toLongLong(), c.status);
        }
        // Forgetting covers the settings, the stored identifier and token and the current user.
        // Initialisation is complete all the same: the library may run without a user identifier
        // until a user is created or logs in.
        if (c.forgotten) {
            EXPECT_TRUE(settings->userId().isEmpty());
            EXPECT_TRUE(ORVUserLifecycleManager::lastKnownUserIdForAppId(appId).isEmpty());
            EXPECT_TRUE(ORVUserLifecycleManager::lastKnownSessionTokenForAppId(appId).isEmpty());
            EXPECT_TRUE(ORVUser::currentUser()->userId().isEmpty());
            EXPECT_TRUE(manager()->configFetchScheduler()->isInitializationComplete());
        }
        // The name is wrapped because comparing two char pointers would compare addresses and not
        // text. The excluded case succeeds without a user, so its identifier stays empty.
        if (c.succeeds && !c.forgotten && QByteArray(c.name) != "no user yet") {
            // The user the service knows is the library's current user.
            EXPECT_FALSE(ORVUser::currentUser()->userId().isEmpty());
        }
        OrvMessagingSdk::destroy();
    }
}

// One session goes through a login, a repeated login, a change of user, a logout and a failed
// logout. Request counts build up through the test, since the service is not reset.
TEST_F(Lifecycle, LoginLogoutAndAnotherUser) {
    ASSERT_TRUE(initialise(newSettings()));
    ASSERT_FALSE(init.error.has_value());

    Answer first;
    OrvMessagingSdk::login(QStringLiteral("frank"), service.mintJwt(QStringLiteral("frank"), 600, appId),
                           recordInto(first));
    ASSERT_TRUE(runUntil([&] { return first.calls > 0; }));
    ASSERT_FALSE(first.error.has_value());
    EXPECT_TRUE(first.onMainThread);
    // The completion hands over the user as a shared pointer inside the variant, and it is the
    // very object that is the current user.
    const auto frank = first.userInfo.value(ORVUserIdentifier).value<std::shared_ptr<ORVUser>>();
    ASSERT_TRUE(frank);
    EXPECT_EQ(frank, ORVUser::currentUser());
    EXPECT_EQ(frank->externalId(), QStringLiteral("frank"));
    EXPECT_TRUE(OrvMessagingSdk::isUserLoggedIn());
    EXPECT_EQ(ORVUserLifecycleManager::lastKnownExternalIdForAppId(appId), QStringLiteral("frank"));
    // Comparing the whole list shows that one login notification was posted and no failure or
    // logout came with it.
    EXPECT_EQ(notifications, QStringList{ORVLoginDidCompleteNotification});

    // The same user and token again: answered at once from the last result, nothing sent.
    Answer again;
    OrvMessagingSdk::login(QStringLiteral("frank"), OrvMessagingSdk::settings()->jwt(), recordInto(again));
    // Checked straight after the call with no events run, so the answer was given before login()
    // returned.
    EXPECT_EQ(again.calls, 1);
    EXPECT_FALSE(again.error.has_value());
    EXPECT_EQ(countOf(QStringLiteral("login")), 1);

    // Frank's unsent profile goes up with his own identity before Grace logs in.
    frank->setFirstName(QStringLiteral("Frank"));
    Answer second;
    OrvMessagingSdk::login(QStringLiteral("grace"), service.mintJwt(QStringLiteral("grace"), 600, appId),
                           recordInto(second));
    ASSERT_TRUE(runUntil([&] { return second.calls > 0; }));
    ASSERT_FALSE(second.error.has_value());
    const QJsonArray uploads = service.requests(QStringLiteral("user.update"));
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads.at(0).toObject().value(QStringLiteral("status")).toInt(), 200);
    // The service numbers its requests, so the upload having the smaller number proves it was made
    // first. Index 1 is Grace's login, index 0 being Frank's.
    EXPECT_LT(
        uploads.at(0).toObject().value(QStringLiteral("number")).toInt(),
        service.requests(QStringLiteral("login")).at(1).toObject().value(QStringLiteral("number")).toInt());
    // Looked up under Frank's identifier, which shows that the name did not end up on Grace. The
    // service calls the first name givenName.
    EXPECT_EQ(service.user(frank->userId(), appId).value(QStringLiteral("givenName")),
              QStringLiteral("Frank"));
    EXPECT_EQ(ORVUser::currentUser()->externalId(), QStringLiteral("grace"));

    Answer logout;
    OrvMessagingSdk::logoutWithCompletionHandler(recordInto(logout));
    ASSERT_TRUE(runUntil([&] { return logout.calls > 0; }));
    EXPECT_FALSE(logout.error.has_value());
    EXPECT_EQ(countOf(QStringLiteral("logout")), 1);
    EXPECT_FALSE(OrvMessagingSdk::isUserLoggedIn());
    // Logging out removes the stored external identifier and token and leaves a current user
    // without an identifier, while initialisation still counts as complete.
    EXPECT_TRUE(ORVUserLifecycleManager::lastKnownExternalIdForAppId(appId).isEmpty());
    EXPECT_TRUE(ORVUserLifecycleManager::lastKnownJwtForAppId(appId).isEmpty());
    EXPECT_TRUE(ORVUser::currentUser()->userId().isEmpty());
    EXPECT_TRUE(manager()->configFetchScheduler()->isInitializationComplete());
    EXPECT_EQ(notifications.last(), ORVLogoutDidCompleteNotification);

    // A failed logout keeps the identity.
    Answer third;
    OrvMessagingSdk::login(QStringLiteral("heidi"), service.mintJwt(QStringLiteral("heidi"), 600, appId),
                           recordInto(third));
    ASSERT_TRUE(runUntil([&] { return third.calls > 0; }));
    // A single scripted failure is enough for the error to reach the host, so the failed logout is
    // not tried again.
    service.failNext(QStringLiteral("logout"), 1, 500);
    Answer failedLogout;
    OrvMessagingSdk::logoutWithCompletionHandler(recordInto(failedLogout));
    ASSERT_TRUE(runUntil([&] { return failedLogout.calls > 0; }));
    EXPECT_TRUE(failedLogout.error.has_value());
    EXPECT_EQ(notifications.last(), ORVLogoutDidFailNotification);
    EXPECT_EQ(ORVUserLifecycleManager::lastKnownExternalIdForAppId(appId), QStringLiteral("heidi"));
    EXPECT_TRUE(OrvMessagingSdk::isUserLoggedIn());
}

TEST_F(Lifecycle, ExpiredTokenRenewedThroughTheHostOrRefused) {
    ASSERT_TRUE(initialise(newSettings()));
    // The token handed out by the delegate is minted when it is asked for and is valid, unlike the
    // one passed to login() below.
    delegate->newToken = [this] { return service.mintJwt(QStringLiteral("ivan"), 600, appId); };
    Answer renewed;
    OrvMessagingSdk::login(QStringLiteral("ivan"), service.mintJwt(QStringLiteral("ivan"), -1, appId),
                           recordInto(renewed));
    ASSERT_TRUE(runUntil([&] { return renewed.calls > 0; }));
    EXPECT_FALSE(renewed.error.has_value());
    EXPECT_EQ(delegate->asked.load(), 1);
    const QJsonArray logins = service.requests(QStringLiteral("login"));
    // The expired token is refused with a 401, the delegate is asked once, and the second request
    // carries the new token. The host sees one successful answer.
    ASSERT_EQ(logins.size(), 2);
    EXPECT_EQ(logins.at(0).toObject().value(QStringLiteral("status")).toInt(), 401);
    // The renewed token is the app's last known one.
    EXPECT_EQ(ORVUserLifecycleManager::lastKnownJwtForAppId(appId), OrvMessagingSdk::settings()->jwt());

    // With no function set the delegate has no new token to offer, so the 401 is passed on to the
    // host as invalid_auth.
    delegate->newToken = nullptr;
    Answer refused;
    OrvMessagingSdk::login(QStringLiteral("judy"), service.mintJwt(QStringLiteral("judy"), -1, appId),
                           recordInto(refused));
    ASSERT_TRUE(runUntil([&] { return refused.calls > 0; }));
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.userInfo.value(ORVErrorCodeIdentifier).toString(), QStringLiteral("invalid_auth"));
    EXPECT_EQ(refused.userInfo.value(ORVStatusCodeIdentifier).toLongLong(), 401);
    EXPECT_EQ(notifications.last(), ORVLoginDidFailNotification);
    // The same user and token after a failed login is refused locally.
    Answer repeated;
    // The token comes from the settings to be sure it is the one last used. After Frank's
    // successful login the same repetition is answered with success, so the outcome of the last
    // login decides.
    OrvMessagingSdk::login(QStringLiteral("judy"), OrvMessagingSdk::settings()->jwt(), recordInto(repeated));
    EXPECT_EQ(repeated.calls, 1);
    EXPECT_EQ(repeated.userInfo.value(ORVErrorDescriptionIdentifier).toString(),
              QStringLiteral("User judy is already logged in. Ignoring!"));
}

TEST_F(Lifecycle, LoginBeforeTheFirstActivationIsHeldThenSent) {
    // Undoes what SetUp declared, before the library starts, so that the login finds an
    // application that has not been active.
    OrvMessagingSdk::setDidBecomeActiveOnce(false);
    ASSERT_TRUE(initialise(newSettings()));
    Answer held;
    OrvMessagingSdk::login(QStringLiteral("kate"), service.mintJwt(QStringLiteral("kate"), 600, appId),
                           recordInto(held));
    // Leaves time for a login to be sent by mistake before the counts are compared with 0.
    orv::test::processEvents(200);
    EXPECT_EQ(held.calls, 0);
    EXPECT_EQ(countOf(QStringLiteral("login")), 0);
    // The user is already taken over into the settings although the request has not been made.
    EXPECT_EQ(OrvMessagingSdk::settings()->externalId(), QStringLiteral("kate"));
    EXPECT_TRUE(OrvMessagingSdk::getUserLifecycleManager()->hasHeldLogin());

    OrvMessagingSdk::applicationDidBecomeActive({});
    ASSERT_TRUE(runUntil([&] { return held.calls > 0; }));
    EXPECT_FALSE(held.error.has_value());
    EXPECT_EQ(countOf(QStringLiteral("login")), 1);

    // One held at destroy is answered with the cancellation.
    OrvMessagingSdk::setDidBecomeActiveOnce(false);
    Answer cancelled;
    OrvMessagingSdk::login(QStringLiteral("leo"), service.mintJwt(QStringLiteral("leo"), 600, appId),
                           recordInto(cancelled));
    // The login for another user takes some steps before it is held, so the test waits for it. A
    // destroy before that would not show what happens to a held login.
    ASSERT_TRUE(
        orv::test::waitUntil([] { return OrvMessagingSdk::getUserLifecycleManager()->hasHeldLogin(); }));
    OrvMessagingSdk::destroy();
    // The cancellation is delivered within destroy(), as no events are run before this check.
    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_EQ(cancelled.error->code, orv::platform::URLErrorCancelled);
    // The flag belongs to the process and not to the library instance, so it is put back for what
    // runs next.
    OrvMessagingSdk::setDidBecomeActiveOnce(true);
}

TEST_F(Lifecycle, FollowsTheApplicationStateByItself) {
    // An inactive GUI application at initialisation: the login waits for it to become active.
    OrvMessagingSdk::setDidBecomeActiveOnce(false);
    // The test needs a GUI application: application states come from QGuiApplication, and the cast
    // gives null for a plain QCoreApplication.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(application);
    ASSERT_NE(application->applicationState(), Qt::ApplicationActive);
    ASSERT_TRUE(initialise(newSettings()));
    Answer login;
    OrvMessagingSdk::login(QStringLiteral("olga"), service.mintJwt(QStringLiteral("olga"), 600, appId),
                           recordInto(login));
    orv::test::processEvents(100);
    EXPECT_EQ(login.calls, 0);

    // The signal is emitted by hand. It reaches the library's listeners, but the application's own
    // state does not change.
    Q_EMIT application->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(runUntil([&] { return login.calls > 0; }));
    EXPECT_FALSE(login.error.has_value());
    const auto users = manager()->userSynchronizer();
    // Uploads are switched on at some point after the login, so the test waits for that before it
    // checks that hiding switches them off.
    ASSERT_TRUE(orv::test::waitUntil([&] { return users->rescheduleAutomatically(); }));

    // Hidden: one last profile upload and no more; active again: the uploads resume.
    ORVUser::currentUser()->setFirstName(QStringLiteral("Olga"));
    Q_EMIT application->applicationStateChanged(Qt::ApplicationHidden);
    // The switch is made while the signal is handled, whereas the upload it triggers takes a
    // request and is waited for.
    EXPECT_FALSE(users->rescheduleAutomatically());
    ASSERT_TRUE(runUntil([&] { return countOf(QStringLiteral("user.update")) == 1; }));
    Q_EMIT application->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(users->rescheduleAutomatically());
    OrvMessagingSdk::setDidBecomeActiveOnce(true);
}

TEST_F(Lifecycle, RealtimeFollowsTheConversationTheApplicationAndTheNetwork) {
    // The source and the probe are replaced before the library starts, so it is this source that
    // gets started and the machine's real network has no say.
    auto source = std::make_shared<orv::platform::ManualReachabilitySource>();
    orv::platform::Reachability::shared().setSource(source);
    orv::platform::Reachability::setProbeForTesting([] { return orv::platform::ReachabilityFlagReachable; });
    int reachabilityPosts = 0;
    observers.push_back(orv::platform::NotificationCenter::defaultCenter().addObserver(
        ORVReachabilityStatusChangedNotification, &orv::platform::Reachability::shared(),
        [&](const auto&) { ++reachabilityPosts; }));

    ASSERT_TRUE(initialise(newSettings()));
    EXPECT_TRUE(source->isStarted());
    source->setStatus(orv::platform::ReachabilityStatusReachableViaWiFi);
    // One change of status leads to one notification, which arrives later and not within
    // setStatus().
    EXPECT_TRUE(orv::test::waitUntil([&] { return reachabilityPosts == 1; }));

    Answer login;
    OrvMessagingSdk::login(QStringLiteral("rita"), service.mintJwt(QStringLiteral("rita"), 600, appId),
                           recordInto(login));
    ASSERT_TRUE(runUntil([&] { return login.calls > 0; }));
    // After a login the monitor exists but stays idle, because there is no conversation to follow.
    const auto monitor = manager()->conversationMonitor();
    ASSERT_TRUE(monitor);
    EXPECT_FALSE(monitor->isConnecting()) << "no conversation yet";

    // The first conversation: the synchroniser connects the monitor, after its delay.
    Answer started;
    manager()->userSynchronizer()->startConversationOrCreateUserWithIntent(
        QStringLiteral("conversation:start"), [&](const std::optional<ORVError>& error, const QVariantMap&) {
            ++started.calls;
            started.error = error;
        });
    // The completion and the connection are separate events. Advancing the clock is what gets past
    // the delay before the monitor connects.
    ASSERT_TRUE(runUntil([&] { return started.calls > 0 && monitor->didConnectOnce(); }));
    ASSERT_FALSE(started.error.has_value());
    EXPECT_TRUE(monitor->isConnected());
    // Comparing the set shows that the user's channel is subscribed and no other.
    EXPECT_EQ(monitor->fayeClient()->openSubscriptions(), QSet<QString>{monitor->userChannel()});

    // The background drops the connection; the return brings it back at once.
    OrvMessagingSdk::reportApplicationDidEnterBackground();
    ASSERT_TRUE(orv::test::waitUntil([&] { return !monitor->isConnected(); }));
    // Taken while disconnected. The subscription expected further down appears on this same
    // client, so returning to the foreground uses it again.
    const auto client = monitor->fayeClient();
    OrvMessagingSdk::reportApplicationDidBecomeActive();
    // The reconnection is armed within the call with a wait of 0; it still needs the clock to be
    // advanced before it runs, which runUntil() does.
    EXPECT_TRUE(monitor->isWaitingForConnection());
    EXPECT_EQ(clock->nextDelay(), 0);
    ASSERT_TRUE(runUntil([&] { return client->openSubscriptions().size() == 1; }));
    EXPECT_TRUE(monitor->isConnected());

    OrvMessagingSdk::destroy();
    // Destroy stops the source at once, while the connection is closed a little later. The monitor
    // is held by the test, so it can still be asked after the manager is gone.
    EXPECT_FALSE(source->isStarted());
    ASSERT_TRUE(orv::test::waitUntil([&] { return !monitor->isConnected(); }));
    // Source and probe are process-wide and would otherwise stay in force for later tests.
    orv::platform::Reachability::shared().setSource(nullptr);
    orv::platform::Reachability::setProbeForTesting({});
}

TEST_F(Lifecycle, DestroyDuringALoginAndACreationAnswersEachOnce) {
    ASSERT_TRUE(initialise(newSettings()));
    // The reply is held back by 300 ms, and the wait below ends once the service has recorded the
    // request, so destroy falls between request and reply.
    service.delayNext(QStringLiteral("login"), 1, 300);
    Answer login;
    OrvMessagingSdk::login(QStringLiteral("mia"), service.mintJwt(QStringLiteral("mia"), 600, appId),
                           recordInto(login));
    ASSERT_TRUE(orv::test::waitUntil([&] { return countOf(QStringLiteral("login")) == 1; }));
    OrvMessagingSdk::destroy();
    ASSERT_TRUE(orv::test::waitUntil([&] { return login.calls > 0; }));
    // Runs events beyond the 300 ms delay, so that a late reply would have its chance to cause a
    // second answer before the count is checked.
    orv::test::processEvents(500);
    EXPECT_EQ(login.calls, 1);
    EXPECT_TRUE(login.error.has_value());

    ASSERT_TRUE(initialise(newSettings()));
    service.delayNext(QStringLiteral("user.create"), 1, 300);
    // These completions may run on another thread than the test, so the counter is guarded both
    // where it is raised and where it is read.
    std::mutex mutex;
    int creations = 0;
    const auto users = manager()->userSynchronizer();
    // Two calls are made before either can finish. Both have to be answered, and with an error,
    // even if they concern one and the same user creation.
    for (int i = 0; i < 2; ++i) {
        users->startConversationOrCreateUserWithIntent(
            QStringLiteral("conversation:start"),
            [&](const std::optional<ORVError>& error, const QVariantMap&) {
                EXPECT_TRUE(error.has_value());
                std::lock_guard lock(mutex);
                ++creations;
            });
    }
    OrvMessagingSdk::destroy();
    // Twice the delay of the creation reply, so late answers would be counted too and push the
    // total above 2.
    orv::test::processEvents(600);
    std::lock_guard lock(mutex);
    EXPECT_EQ(creations, 2);
}

TEST_F(Lifecycle, PostbackReachesTheServiceForTheConversation) {
    ASSERT_TRUE(initialise(newSettings()));
    Answer created;
    manager()->userSynchronizer()->startConversationOrCreateUserWithIntent(
        QStringLiteral("conversation:start"),
        [&](const std::optional<ORVError>& error, const QVariantMap& info) {
            // The completion may arrive on another thread while the test reads the Answer on the
            // main one, so it is recorded there. The error and the user info are copied, since the
            // references end with the callback.
            orv::platform::MainQueue::ensureAsync([&, error, info] { recordInto(created)(error, info); });
        });
    ASSERT_TRUE(runUntil([&] { return created.calls > 0; }));
    const auto conversation = manager()->conversation();
    // The same JSON is used for the message on the service and for the local action, which keeps
    // the identifiers equal; the service would refuse a postback for an action it has not offered.
    const QJsonObject actionJson{{QStringLiteral("_id"), QStringLiteral("action1")},
                                 {QStringLiteral("type"), QStringLiteral("postback")}};
    // The service takes postbacks of actions its messages offer only.
    int offered = 0;
    service.control("POST",
                    QStringLiteral("/_control/apps/%1/conversations/%2/messages").arg(appId, conversation->conversationId()),
                    {{QStringLiteral("text"), QStringLiteral("Pick")}, {QStringLiteral("actions"), QJsonArray{actionJson}}},
                    &offered);
    // The HTTP status of the request is returned through the pointer; 201 confirms that the
    // message with its action was created.
    ASSERT_EQ(offered, 201);
    const auto action = ORVMessageAction::initWithDictionary(actionJson);
    // The reply is held back, so the action is seen while its postback is under way.
    service.control("POST", QStringLiteral("/_control/faults"),
                    QJsonObject{{QStringLiteral("route"), QStringLiteral("postback")},
                                {QStringLiteral("mode"), QStringLiteral("delay")},
                                {QStringLiteral("delayMs"), 300}});
    // Atomic because the completion may run on another thread. The failure flag is written before
    // the counter is raised, so once the test sees 1 the flag is final.
    std::atomic<int> answers{0};
    std::atomic<bool> failed{true};
    OrvMessagingSdk::postback(action, conversation, [&](const std::optional<ORVError>& error) {
        failed = error.has_value();
        ++answers;
    });
    // The state is set before postback() returns, which lets a user interface show progress at
    // once. It is null again when the reply has come.
    EXPECT_EQ(action->uiState(), ORVMessageActionUIStateProcessing);
    ASSERT_TRUE(orv::test::waitUntil([&] { return answers.load() == 1; }));
    EXPECT_FALSE(failed.load());
    EXPECT_TRUE(action->uiState().isNull());
    const QJsonArray postbacks = service.requests(QStringLiteral("postback"));
    ASSERT_EQ(postbacks.size(), 1);
    const QJsonObject body = postbacks.at(0).toObject().value(QStringLiteral("body")).toObject();
    // The request names the action in its body and the conversation in its path, and both are
    // checked as the service received them.
    EXPECT_EQ(body.value(QStringLiteral("postback")).toObject().value(QStringLiteral("actionId")),
              QStringLiteral("action1"));
    EXPECT_TRUE(postbacks.at(0)
                    .toObject()
                    .value(QStringLiteral("path"))
                    .toString()
                    .contains(conversation->conversationId()));
}

TEST_F(Lifecycle, StoredIdentitySurvivesARestart) {
    // An anonymous user made with a first conversation is found again by the next start.
    ASSERT_TRUE(initialise(newSettings()));
    Answer created;
    manager()->userSynchronizer()->startConversationOrCreateUserWithIntent(
        QStringLiteral("conversation:start"),
        [&](const std::optional<ORVError>& error, const QVariantMap& info) {
            orv::platform::MainQueue::ensureAsync([&, error, info] { recordInto(created)(error, info); });
        });
    ASSERT_TRUE(runUntil([&] { return created.calls > 0; }));
    ASSERT_FALSE(created.error.has_value());
    // Starting the conversation created this user at the service; before that the current user had
    // no identifier.
    const QString anonymous = ORVUser::currentUser()->userId();
    ASSERT_FALSE(anonymous.isEmpty());
    OrvMessagingSdk::destroy();

    ASSERT_TRUE(initialise(newSettings()));
    EXPECT_FALSE(init.error.has_value());
    EXPECT_EQ(ORVUser::currentUser()->userId(), anonymous);
    // The count covers both launches. The first had no stored user to fetch, so the single request
    // belongs to the second.
    EXPECT_EQ(countOf(QStringLiteral("user.fetch")), 1);

    // A logged-in user is logged in again by the next start.
    Answer login;
    OrvMessagingSdk::login(QStringLiteral("nina"), service.mintJwt(QStringLiteral("nina"), 600, appId),
                           recordInto(login));
    ASSERT_TRUE(runUntil([&] { return login.calls > 0; }));
    ASSERT_FALSE(login.error.has_value());
    const QString nina = ORVUser::currentUser()->userId();
    OrvMessagingSdk::destroy();

    ASSERT_TRUE(initialise(newSettings()));
    // This start is given no user or token, so the login has to come from the stored external
    // identifier and token.
    EXPECT_FALSE(init.error.has_value())
        << init.userInfo.value(ORVErrorDescriptionIdentifier).toString().toStdString();
    EXPECT_TRUE(OrvMessagingSdk::isUserLoggedIn());
    EXPECT_EQ(ORVUser::currentUser()->userId(), nina);
    EXPECT_EQ(ORVUser::currentUser()->externalId(), QStringLiteral("nina"));
    // One login was asked for by the test and one made by the restarting library on its own.
    EXPECT_EQ(countOf(QStringLiteral("login")), 2);
}

} // namespace
