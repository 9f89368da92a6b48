// Initialisation end to end: the facade against the stand-in messaging service.
#include "engine/ORVConfigFetchScheduler.h"
#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVConversationStorageManager.h"
#include "foundation/ORVRetryConfiguration.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVUser.h"
#include "platform/app/Application.h"
#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"
#include "platform/store/UserDefaults.h"

#include "support/StandInService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>

namespace {

using orv::platform::Clock;
using orv::platform::ManualClock;
using orv::platform::NotificationCenter;
using orv::test::StandInService;

// Drives the messaging facade from initWithSettings to the host's answer against a local service,
// then checks the answer, the posted notifications, the requests the service recorded and the
// state left behind. The completion passed by initialise() appends to one list of Answer values
// and two notification observers append to another, so a repeated answer shows up as a longer
// list. Time comes from a ManualClock, and a fetch or retry starts when a test advances it.
// Facade, notification centre and clock are process-wide, which is why the fixture installs them
// before a test and undoes them in a fixed order afterwards.
struct Answer {
    std::optional<ORVError> error;
    QVariantMap userInfo;
    bool onMainThread = false;
};

class Init : public ::testing::Test {
protected:
    // The service has to be running before settingsFor() can ask it for its base URL, and the
    // manual clock has to be current before the first initialisation so that the fetch is armed on
    // it and not on real time.
    void SetUp() override {
        ORV_START_STAND_IN(service);
        Clock::setCurrent(clock);
        auto& center = NotificationCenter::defaultCenter();
        // Both observers write to the same list, so the error field is used as a marker: empty for
        // the completion notification, a default ORVError for the failure one. That default error
        // carries no detail of the failure; the user info does.
        observers.push_back(center.addObserver(ORVInitializationDidCompleteNotification,
                                               [this](const orv::platform::Notification& n) {
                                                   notifications.push_back({std::nullopt, n.userInfo,
                                                                            orv::platform::MainQueue::isMainThread()});
                                               }));
        observers.push_back(center.addObserver(ORVInitializationDidFailNotification,
                                               [this](const orv::platform::Notification& n) {
                                                   notifications.push_back({ORVError(), n.userInfo,
                                                                            orv::platform::MainQueue::isMainThread()});
                                               }));
    }

    // Destroy comes first, and the events it leaves on the main thread are run while the observers
    // and the manual clock still exist. The observers capture the fixture, so their tokens are
    // dropped before it goes away, and the clock is given back last.
    void TearDown() override {
        OrvMessagingSdk::destroy();
        orv::test::processEvents(50);
        observers.clear();
        Clock::setCurrent(nullptr);
    }

    // Without the base URL set here the configuration request would not go to the test service. A
    // new settings object is made per call, so what a fetch writes into one does not carry over to
    // the next initialisation.
    std::shared_ptr<ORVSettings> settingsFor(const QString& integrationId) const {
        auto settings = ORVSettings::settingsWithIntegrationId(integrationId);
        settings->setConfigBaseUrl(service.baseUrl());
        return settings;
    }

    // The completion appends instead of overwriting, which lets the tests assert a size of 1 to
    // prove a single answer. The thread is sampled inside the callback, since it cannot be told
    // afterwards.
    void initialise(const std::shared_ptr<ORVSettings>& settings) {
        OrvMessagingSdk::initWithSettings(settings, [this](const std::optional<ORVError>& error, const QVariantMap& info) {
            answers.push_back({error, info, orv::platform::MainQueue::isMainThread()});
        });
    }

    // Null once the facade has been destroyed, because the dependency manager is gone then. Tests
    // that dereference the result directly do so between initialise() and destroy().
    std::shared_ptr<ORVConfigFetchScheduler> scheduler() const {
        const auto manager = OrvMessagingSdk::dependencyManager();
        return manager ? manager->configFetchScheduler() : nullptr;
    }

    //! Lets the fetches and their retries run (moving the clock to each armed retry) until the
    //! host has an answer; false when none comes.
    bool runUntilAnswered(int maxTimerFirings = 20) {
        // Both ends are included, so the default of 20 allows up to 21 rounds of waiting and then
        // advancing.
        for (int firing = 0; firing <= maxTimerFirings; ++firing) {
            // A round is settled by an answer, or by an idle scheduler with a timer armed. Idle
            // alone is not enough: between a reply and the arming of its retry, or the set-up on
            // the main thread, nothing is executing and there is still nothing to advance to.
            const bool settled = orv::test::waitUntil([&] {
                const auto s = scheduler();
                return !answers.empty() || (s && !s->isExecuting() && clock->pendingCount() > 0);
            });
            // The answer is checked before the timers, because a timer may be pending on the clock
            // as well once initialisation has finished.
            if (!answers.empty()) {
                return true;
            }
            // The wait ran out with neither an answer nor an armed timer, so moving the clock
            // would not help.
            if (!settled) {
                return false;
            }
            // Jumps exactly to the next due timer, so backoff waits of any length cost no real
            // time. The first jump is normally the initial fetch itself, which is armed on the
            // clock too.
            clock->advance(clock->nextDelay());
        }
        return false;
    }

    StandInService service;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // TEST_F builds a new fixture for each test, so each one gets its own temporary home along
    // with a new service and clock.
    orv::test::TemporaryHome home;
    std::vector<orv::platform::ObserverToken> observers;
    std::vector<Answer> answers;
    std::vector<Answer> notifications;
};

// The plain successful path: one configuration request, one answer without error and one
// completion notification, both delivered on the main thread.
TEST_F(Init, FreshDeviceCompletesAgainstTheService) {
    auto settings = settingsFor(StandInService::defaultIntegrationId());
    initialise(settings);
    ASSERT_TRUE(runUntilAnswered());

    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].error.has_value());
    EXPECT_TRUE(answers[0].onMainThread);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_FALSE(notifications[0].error.has_value());
    EXPECT_TRUE(notifications[0].onMainThread);

    const auto manager = OrvMessagingSdk::dependencyManager();
    ASSERT_TRUE(manager);
    // The host's settings held no app identifier when they were passed in. It is filled in on that
    // same object from the fetched configuration.
    EXPECT_EQ(settings->appId(), StandInService::defaultAppId());
    EXPECT_EQ(manager->config()->validityStatus(), ORVConfigValidityStatusValid);
    EXPECT_EQ(manager->config()->apiBaseUrl(), service.baseUrl());
    // The answer comes from within the set-up; initialisation counts as complete once it ends.
    EXPECT_TRUE(orv::test::waitUntil([&] { return manager->configFetchScheduler()->isInitializationComplete(); }));
    // The synchroniser and the conversation storage belong to the part built after a successful
    // fetch; FetchFinishingAfterDestroyBuildsNothing checks that the synchroniser is absent before
    // that.
    EXPECT_TRUE(manager->synchronizer());
    EXPECT_TRUE(manager->conversationStorageManager());
    EXPECT_EQ(ORVUser::currentUser(), manager->user());

    const QJsonArray requests = service.requests(QStringLiteral("config"));
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject headers = requests.at(0).toObject().value(QStringLiteral("headers")).toObject();
    EXPECT_EQ(headers.value(QStringLiteral("x-tulmer-sdk")).toString(), QStringLiteral("ios/orvMessagingSdk/5.0.0"));
    // The pattern is anchored at both ends and case sensitive, so the client identifier must be
    // exactly an upper-case UUID in groups of 8, 4, 4, 4 and 12; a lower-case one would fail.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(headers.value(QStringLiteral("x-tulmer-clientid")).toString())
                    .hasMatch());
    // The app identifier is learnt from the reply to this very request, so it cannot be sent with
    // it, and with nobody logged in there are no credentials to send either.
    EXPECT_FALSE(headers.contains(QStringLiteral("x-tulmer-appid")));
    EXPECT_FALSE(headers.contains(QStringLiteral("authorization")));
}

// Covers refusals that end initialisation at the first reply. The host gets the code, status and
// description in the user info of both the completion and the failure notification.
TEST_F(Init, FailuresReachTheHostWithTheThreeKeys) {
    struct Case {
        const char* name;
        QString integrationId;
        QJsonObject patch;
        QString code;
        int status;
        QString description;
        // The code inside the ORVError is separate from the reported status: the unknown
        // integration yields -1011 with status 404, while the two refused configurations yield 401
        // for both.
        qint64 errorCode;
    };
    const QString known = StandInService::defaultIntegrationId();
    // The first case asks for an integration the service does not have. The other two use the
    // known one with a single field changed, and the library is expected to refuse the resulting
    // configuration as invalid_app.
    const Case cases[] = {
        {"unknown integration", QStringLiteral("nosuchintegration"), {}, QStringLiteral("app_not_found"), 404,
         QStringLiteral("App not found"), -1011},
        {"inactive app", known, QJsonObject{{QStringLiteral("appStatus"), QStringLiteral("inactive")}},
         QStringLiteral("invalid_app"), 401, QStringLiteral("Invalid app/SDK version"), 401},
        {"localhost API URL", known, QJsonObject{{QStringLiteral("apiBaseUrl"), QStringLiteral("http://localhost:8080")}},
         QStringLiteral("invalid_app"), 401, QStringLiteral("Invalid app/SDK version"), 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the patch and the recorded requests of the previous case. Without it the second
        // case would count two configuration requests where one is expected.
        service.reset();
        if (!c.patch.isEmpty()) {
            service.patchIntegration(known, c.patch);
        }
        // The observers stay registered across the cases, so both lists are emptied before each
        // run.
        answers.clear();
        notifications.clear();
        initialise(settingsFor(c.integrationId));
        ASSERT_TRUE(runUntilAnswered());
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(answers[0].error.has_value());
        EXPECT_EQ(answers[0].error->code, c.errorCode);
        EXPECT_TRUE(answers[0].onMainThread);
        // The whole map is compared, so an additional key would fail the test just as a missing
        // one would.
        const QVariantMap expected{{ORVErrorCodeIdentifier, c.code},
                                   {ORVStatusCodeIdentifier, qint64(c.status)},
                                   {ORVErrorDescriptionIdentifier, c.description}};
        EXPECT_EQ(answers[0].userInfo, expected);
        ASSERT_EQ(notifications.size(), 1u);
        EXPECT_TRUE(notifications[0].error.has_value()); // the failure notification
        EXPECT_EQ(notifications[0].userInfo, expected);
        EXPECT_TRUE(notifications[0].onMainThread);
        // The dependency manager outlives a failed initialisation and records the refusal as
        // Invalid. Retries that run out leave the status Unknown instead, see
        // ExhaustedRetriesAreReportedOnce.
        EXPECT_EQ(OrvMessagingSdk::dependencyManager()->config()->validityStatus(), ORVConfigValidityStatusInvalid);
        EXPECT_EQ(service.requests(QStringLiteral("config")).size(), 1); // terminal: no retry
        // Ends this run inside the loop, so the next case starts from a facade with no manager or
        // settings.
        OrvMessagingSdk::destroy();
    }
}

TEST_F(Init, RetriesUnavailableServiceThenCompletes) {
    // Five scripted failures are the largest number the retries can absorb: the first attempt and
    // four retries get a 503, and the fifth retry succeeds, making six requests. One failure more
    // and the run ends in an error.
    service.failNext(QStringLiteral("config"), 5, 503);
    initialise(settingsFor(StandInService::defaultIntegrationId()));
    ASSERT_TRUE(runUntilAnswered());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].error.has_value());
    EXPECT_EQ(service.requests(QStringLiteral("config")).size(), 6);
    // The first attempt is not counted as a retry, and success does not set the counter back to 0.
    EXPECT_EQ(scheduler()->retryCount(), 5);
    EXPECT_EQ(OrvMessagingSdk::dependencyManager()->config()->validityStatus(), ORVConfigValidityStatusValid);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_FALSE(notifications[0].error.has_value());
}

TEST_F(Init, RetriesWithoutWaitReachTheHostOnTheRealClock) {
    // A stored policy whose waits are all 0 s: each retry fires on the main loop's next turn.
    {
        // The policy has to be saved before initialise(), so that the scheduler created there
        // works with it. The inner scope ends the object's life, leaving the stored copy as the
        // sole link to the library.
        ORVRetryConfiguration policy;
        policy.setBaseRetryIntervalRegular(1);
        policy.setBaseRetryIntervalAggressive(1);
        policy.setRetryBackoffMultiplier(1);
        policy.save();
    }
    // Gives up the manual clock installed by SetUp. From here on nothing is armed on it, so
    // runUntilAnswered() would find no timer to advance; the test waits for the answer directly.
    Clock::setCurrent(nullptr);
    // Two failures and one success give three requests, two of which are retries.
    service.failNext(QStringLiteral("config"), 2, 503);
    initialise(settingsFor(StandInService::defaultIntegrationId()));
    ASSERT_TRUE(orv::test::waitUntil([&] { return !answers.empty(); }))
        << "config requests: " << service.requests(QStringLiteral("config")).size();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].error.has_value());
    EXPECT_EQ(service.requests(QStringLiteral("config")).size(), 3);
    EXPECT_EQ(scheduler()->retryCount(), 2);
}

TEST_F(Init, ExhaustedRetriesAreReportedOnce) {
    // One failure more than in RetriesUnavailableServiceThenCompletes: the first attempt and all
    // five retries get a 503, so six requests are made and the budget is used up.
    service.failNext(QStringLiteral("config"), 6, 503);
    initialise(settingsFor(StandInService::defaultIntegrationId()));
    ASSERT_TRUE(runUntilAnswered());
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].error.has_value());
    // The host sees the reason given by the last reply: the description is the text the service
    // sent with its scripted failure.
    EXPECT_EQ(answers[0].userInfo.value(ORVErrorCodeIdentifier).toString(), QStringLiteral("service_unavailable"));
    EXPECT_EQ(answers[0].userInfo.value(ORVStatusCodeIdentifier).toInt(), 503);
    EXPECT_EQ(answers[0].userInfo.value(ORVErrorDescriptionIdentifier).toString(), QStringLiteral("Scripted failure"));
    EXPECT_EQ(service.requests(QStringLiteral("config")).size(), 6);
    // An unavailable service says nothing about the configuration itself, so the status stays
    // Unknown and does not become Invalid.
    EXPECT_EQ(OrvMessagingSdk::dependencyManager()->config()->validityStatus(), ORVConfigValidityStatusUnknown);
    // No seventh attempt is waiting on the clock.
    EXPECT_EQ(clock->pendingCount(), 0);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_TRUE(notifications[0].error.has_value());
}

TEST_F(Init, InitDestroyInitAgain) {
    initialise(settingsFor(StandInService::defaultIntegrationId()));
    ASSERT_TRUE(runUntilAnswered());
    // Keeping this pointer also keeps the old manager allocated, so the new one cannot be given
    // the same address and the later inequality check really tells two objects apart.
    const auto first = OrvMessagingSdk::dependencyManager();
    OrvMessagingSdk::destroy();
    // Destroy takes effect before it returns: manager, settings and current user are gone without
    // any events being run.
    EXPECT_FALSE(OrvMessagingSdk::dependencyManager());
    EXPECT_FALSE(OrvMessagingSdk::settings());
    EXPECT_FALSE(ORVUser::currentUser());

    // Moves the first run's answer out and leaves the list empty. Otherwise runUntilAnswered()
    // would see the old answer and return at once.
    std::vector<Answer> firstAnswers = std::exchange(answers, {});
    initialise(settingsFor(StandInService::defaultIntegrationId()));
    ASSERT_TRUE(runUntilAnswered());
    EXPECT_EQ(firstAnswers.size(), 1u);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].error.has_value());
    const auto second = OrvMessagingSdk::dependencyManager();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // The new scheduler counts from 0, and the service, which was not reset in between, has seen
    // one configuration request per initialisation.
    EXPECT_EQ(second->configFetchScheduler()->retryCount(), 0);
    EXPECT_EQ(service.requests(QStringLiteral("config")).size(), 2);
}

TEST_F(Init, DestroyKeepsTheHostsCompletionUntilANewInitialisationReplacesIt) {
    // The completion captures a copy of this shared pointer. Once the test's own reference is
    // dropped, the weak pointer expires exactly when the facade lets go of the completion.
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = held;
    OrvMessagingSdk::initWithSettings(settingsFor(StandInService::defaultIntegrationId()),
                                      [held](const std::optional<ORVError>&, const QVariantMap&) {});
    held.reset();
    // The clock has not been advanced, so the first fetch has not run and the completion has not
    // been called; the facade still owns it after destroy.
    OrvMessagingSdk::destroy();
    EXPECT_FALSE(watched.expired());
    // A refused initialisation changes nothing; an accepted one replaces the completion.
    initialise(settingsFor(QStringLiteral(" \n")));
    EXPECT_FALSE(watched.expired());
    ASSERT_EQ(answers.size(), 1u); // the refusal
    answers.clear();
    // The replacement happens within this call: the old completion is released before the new
    // fetch has even started.
    initialise(settingsFor(StandInService::defaultIntegrationId()));
    EXPECT_TRUE(watched.expired());
    ASSERT_TRUE(runUntilAnswered());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].error.has_value());
}

TEST_F(Init, DestroyClearsTheStoredConversationsAndThePendingProfile) {
    initialise(settingsFor(StandInService::defaultIntegrationId()));
    ASSERT_TRUE(runUntilAnswered());
    const auto manager = OrvMessagingSdk::dependencyManager();
    // The storage is held by the test so that it can still be queried after destroy has dropped
    // the manager.
    const auto storage = manager->conversationStorageManager();
    auto conversation = std::make_shared<ORVConversation>(StandInService::defaultAppId(), manager->user());
    conversation->setConversationId(QStringLiteral("c1"));
    storage->storeConversation(conversation);
    ASSERT_TRUE(storage->readConversation(QStringLiteral("c1")));
    // Changing a profile field writes the unsent change to the user defaults. The assertion below
    // establishes that it is there, so its later absence can be put down to destroy.
    ORVUser::currentUser()->setFirstName(QStringLiteral("Pending"));
    ASSERT_TRUE(orv::platform::UserDefaults::standard().objectForKey(ORVUserNSUserDefaultsKey).isValid());

    OrvMessagingSdk::destroy();
    EXPECT_FALSE(storage->readConversation(QStringLiteral("c1")));
    EXPECT_FALSE(orv::platform::UserDefaults::standard().objectForKey(ORVUserNSUserDefaultsKey).isValid());
}

TEST_F(Init, TheAvatarImageLoaderLivesFromTheSetUpUntilDestroy) {
    initialise(settingsFor(StandInService::defaultIntegrationId()));
    // The fetch is armed but has not run, and the loader does not exist yet; it is made by the
    // set-up that follows a successful fetch.
    EXPECT_FALSE(OrvMessagingSdk::avatarImageLoader());
    ASSERT_TRUE(runUntilAnswered());
    ASSERT_TRUE(OrvMessagingSdk::avatarImageLoader());
    OrvMessagingSdk::destroy();
    EXPECT_FALSE(OrvMessagingSdk::avatarImageLoader());
}

TEST_F(Init, FetchFinishingAfterDestroyBuildsNothing) {
    // Holds the configuration reply back by 300 ms, which leaves time to destroy and initialise
    // again while the first request is under way.
    service.control("POST", QStringLiteral("/_control/faults"),
                    QJsonObject{{QStringLiteral("route"), QStringLiteral("config")},
                                {QStringLiteral("mode"), QStringLiteral("delay")},
                                {QStringLiteral("delayMs"), 300}});
    initialise(settingsFor(StandInService::defaultIntegrationId()));
    // The first fetch is armed without a wait, so advancing by 0 is enough to start it.
    clock->advance(0);
    // Destroy drops the facade's manager, so the old scheduler is kept here to tell when its
    // request has ended.
    const auto old = scheduler();
    ASSERT_TRUE(orv::test::waitUntil([&] { return old->isExecuting(); }));
    OrvMessagingSdk::destroy();
    // A new initialisation whose own fetch has not run yet when the old reply arrives.
    initialise(settingsFor(StandInService::defaultIntegrationId()));
    const auto current = OrvMessagingSdk::dependencyManager();
    ASSERT_TRUE(orv::test::waitUntil([&] { return !old->isExecuting(); }));
    // Lets anything the old reply has posted to the main thread run before its absence is checked.
    // The manual clock is left alone, so the new fetch stays armed.
    orv::test::processEvents(50);
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(notifications.empty());
    EXPECT_FALSE(current->synchronizer()); // its per-user half is not built by the old fetch
    EXPECT_FALSE(current->configFetchScheduler()->isInitializationComplete());

    // Its own fetch then completes it as usual.
    ASSERT_TRUE(runUntilAnswered());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].error.has_value());
    EXPECT_TRUE(current->synchronizer());
}

TEST_F(Init, BackgroundStopsAFailingFirstFetchForGood) {
    service.failNext(QStringLiteral("config"), 1, 503);
    initialise(settingsFor(StandInService::defaultIntegrationId()));
    clock->advance(0);
    // Waits for the failure to be counted, the request to be over and the retry to be armed. Going
    // to the background earlier would test a running request and not a waiting retry.
    ASSERT_TRUE(orv::test::waitUntil([&] {
        return scheduler()->retryCount() == 1 && !scheduler()->isExecuting() && clock->pendingCount() == 1; // the retry
    }));

    auto& center = NotificationCenter::defaultCenter();
    center.post(orv::platform::ApplicationDidEnterBackgroundNotification);
    // The retry is cancelled while the notification is being handled, with no events run in
    // between.
    EXPECT_EQ(clock->pendingCount(), 0);
    center.post(orv::platform::ApplicationDidBecomeActiveNotification);
    // Returning to the foreground and a long jump in time would fire any timer that was still
    // armed or had been armed again.
    clock->advance(600'000);
    orv::test::processEvents(50);
    // No fetch ever succeeded, so nothing restarts it.
    EXPECT_EQ(service.requests(QStringLiteral("config")).size(), 1);
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(scheduler()->isInitializationComplete());
}

// Runs seven combinations of first-fetch outcome, known app identifier and earlier activation
// through a list of application events, and checks how many requests result and whether the
// scheduler ends up stopped.
TEST_F(Init, ApplicationEventsStartStopAndRestartTheConfigurationFetch) {
    enum Event { Background, Active };
    struct Case {
        const char* name;
        int failures;     // scripted 503s of the configuration route; 0: initialisation completes
        bool knownAppId;  // a fetch has succeeded in an earlier launch
        bool activeOnce;  // the application has been active before
        std::vector<Event> events;
        // Includes the request made before the events. In the first case the 503 is request one
        // and the activation's fetch is request two; a 1 means the events started nothing.
        int requests;     // configuration requests made once the events are handled
        bool destroyed;   // the scheduler is stopped
    };
    const Case cases[] = {
        {"first activation while the first fetch fails fetches at once", 1, false, false, {Active}, 2, false},
        {"a later activation leaves the retry to its timer", 1, false, true, {Active}, 1, false},
        {"first activation after initialisation completed fetches nothing", 0, false, false, {Active}, 1, false},
        {"background while the first fetch fails stops it for good", 1, false, true, {Background, Active}, 1, true},
        {"background with a valid configuration leaves the fetch alone", 0, false, true, {Background, Active}, 1, false},
        {"background after an earlier successful fetch stops it", 1, true, true, {Background}, 1, true},
        {"return after an earlier successful fetch restores and fetches", 1, true, true, {Background, Active}, 2, false},
    };
    auto& center = NotificationCenter::defaultCenter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        answers.clear();
        // No background period is left over from an earlier case.
        center.post(orv::platform::ApplicationDidBecomeActiveNotification);
        // Set after the activation above, because handling an activation can itself set this flag
        // and would spoil the value the case asks for.
        OrvMessagingSdk::setDidBecomeActiveOnce(c.activeOnce);
        if (c.failures > 0) {
            service.failNext(QStringLiteral("config"), c.failures, 503);
        }
        auto settings = settingsFor(StandInService::defaultIntegrationId());
        // An app identifier already present in the settings is how the library recognises that a
        // configuration was fetched before.
        if (c.knownAppId) {
            settings->setAppId(StandInService::defaultAppId());
        }
        initialise(settings);
        clock->advance(0);
        // The starting point of a case is a finished first fetch: either initialisation has been
        // answered, or a retry is armed. The next assertion checks that it is the one the case
        // intends.
        ASSERT_TRUE(orv::test::waitUntil([&] {
            return !scheduler()->isExecuting() && (!answers.empty() || clock->pendingCount() > 0);
        }));
        ASSERT_EQ(answers.empty(), c.failures > 0);

        for (const Event event : c.events) {
            center.post(event == Background ? orv::platform::ApplicationDidEnterBackgroundNotification
                                            : orv::platform::ApplicationDidBecomeActiveNotification);
        }
        clock->advance(0); // a fetch the events started runs now; a retry waits far longer
        ASSERT_TRUE(orv::test::waitUntil([&] { return !scheduler()->isExecuting(); }));
        orv::test::processEvents(20);
        EXPECT_EQ(service.requests(QStringLiteral("config")).size(), c.requests);
        EXPECT_EQ(scheduler()->isDestroyed(), c.destroyed);
        if (c.destroyed) {
            EXPECT_EQ(clock->pendingCount(), 0); // the pending retry was cancelled
        }
        // Whatever the flag was before, an activation leaves it set.
        if (std::find(c.events.begin(), c.events.end(), Active) != c.events.end()) {
            EXPECT_TRUE(OrvMessagingSdk::didBecomeActiveOnce());
        }
        OrvMessagingSdk::destroy();
    }
}

TEST_F(Init, LoginQueuedBehindInitialisationRunsOnceItCompletes) {
    // Marks the application as having been active, so the login is not held for a first activation
    // and initialisation is the one thing it waits for.
    OrvMessagingSdk::setDidBecomeActiveOnce(true);
    initialise(settingsFor(StandInService::defaultIntegrationId()));
    std::vector<Answer> loginAnswers;
    OrvMessagingSdk::login(QStringLiteral("user-1"), QStringLiteral("token"),
                           [&](const std::optional<ORVError>& error, const QVariantMap& info) {
                               loginAnswers.push_back({error, info, orv::platform::MainQueue::isMainThread()});
                           });
    EXPECT_TRUE(loginAnswers.empty()); // waits for initialisation
    ASSERT_TRUE(runUntilAnswered());
    // The token is arbitrary, so the outcome of the login is not judged, just that it is answered
    // once and on the main thread. The callback refers to a local list, hence the wait before
    // leaving.
    ASSERT_TRUE(orv::test::waitUntil([&] { return !loginAnswers.empty(); }));
    EXPECT_EQ(loginAnswers.size(), 1u);
    EXPECT_TRUE(loginAnswers[0].onMainThread);
}

TEST_F(Init, LoginMadeAsTheFetchSucceedsRunsAfterTheSetUp) {
    OrvMessagingSdk::setDidBecomeActiveOnce(true);
    auto settings = settingsFor(StandInService::defaultIntegrationId());
    initialise(settings);
    bool made = false;
    // Empty until the login is answered, then tells whether the synchroniser existed at that
    // moment. A plain bool could not tell "not answered" from "not built".
    std::optional<bool> builtWhenAnswered;
    // The login is made on the main thread as soon as the fetch has succeeded (the app identifier
    // is known), while the set-up may still be on its way to the main thread.
    ASSERT_TRUE(orv::test::waitUntil([&] {
        // Advancing by 0 on each poll starts the fetch and other work that is due at once.
        // runUntilAnswered() would not do here: it returns after the answer, too late to place the
        // login between fetch and set-up.
        clock->advance(0);
        if (!made && !settings->appId().isEmpty()) {
            // The condition is evaluated repeatedly, so this flag keeps the login to a single
            // call.
            made = true;
            OrvMessagingSdk::login(QStringLiteral("user-1"), QStringLiteral("token"),
                                   [&](const std::optional<ORVError>&, const QVariantMap&) {
                                       builtWhenAnswered = OrvMessagingSdk::dependencyManager()->synchronizer() != nullptr;
                                   });
        }
        return builtWhenAnswered.has_value();
    }));
    EXPECT_TRUE(*builtWhenAnswered); // the login step ran against the per-user half
}

} // namespace
