/*
 * Checks how the config fetch scheduler sorts failures, spaces its retries and completes
 * initialisation. Some tests hand a finished response straight to operationCompleted; others start
 * real runs, which a manual clock fires and a local HTTP server answers. The fixture collects what
 * the scheduler reports, and the clock's next delay shows whether a retry is armed. Fetches finish
 * on a worker thread, so tests that start one wait for the run to end before they look at results.
 */
#include "engine/ORVConfigFetchScheduler.h"

#include "foundation/ORVApiClient.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "foundation/ORVRemoteResponse.h"
#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"

#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using orv::platform::Clock;
using orv::platform::ManualClock;
using orv::test::ScriptedReply;
using orv::test::TestHttpServer;

// One call of the fetch completion handler, kept as it came.
struct Report {
    std::optional<ORVError> error;
    QVariantMap userInfo;
};

// The list has no lock of its own, so after a real fetch it is read only once the run's completion
// has been waited for.
class RecordingDelegate : public ORVConfigFetchSchedulerDelegate {
public:
    void configFetchScheduler(ORVConfigFetchScheduler&, const QString& appId) override { appIds.push_back(appId); }
    std::vector<QString> appIds;
};

// The placeholders are numbered the other way round from the parameters: %1 is the status and %2
// the address. Both are filled by one arg() call, so text put in for one is not searched for the
// other.
QByteArray validConfig(const char* baseUrl = "https://api.example.net", const char* status = "active") {
    return QStringLiteral(R"({"config": {"app": {"_id": "app1", "status": "%1"}, "baseUrl": {"ios": "%2"}}})")
        .arg(QString::fromUtf8(status), QString::fromUtf8(baseUrl))
        .toUtf8();
}

class ConfigFetchScheduler : public ::testing::Test {
protected:
    void SetUp() override {
        // The manual clock goes in before the scheduler is made, and TearDown takes it out only
        // after the scheduler is gone, so the scheduler does not meet another clock.
        Clock::setCurrent(clock);
        config->setApiBaseUrl(server.baseUrl());
        makeScheduler();
    }
    void TearDown() override {
        if (scheduler) {
            scheduler->destroy();
        }
        // The completion handler uses the mutex and the reports, which are declared after the
        // scheduler and so destroyed before it. Letting go of the scheduler here keeps that order
        // harmless.
        scheduler.reset();
        Clock::setCurrent(nullptr);
    }

    // Gives a test a scheduler with its retry count at zero. The config, delegate and clock are
    // shared with the one before, so a validity status or retry setting carries over unless the
    // test resets it.
    void makeScheduler() {
        auto client = std::make_shared<ORVApiClient>(server.baseUrl());
        synchronizer = std::make_shared<ORVRemoteObjectSynchronizer>(client, 2000);
        scheduler = std::make_shared<ORVConfigFetchScheduler>(config, synchronizer);
        scheduler->setDelegate(delegate);
        // Asked anew at each call, so a test may change screenShown after the scheduler is made.
        // It is atomic because the question can come from the worker thread.
        scheduler->setConversationShownQuery([this] { return screenShown.load(); });
        scheduler->setFetchCompletionHandler([this](const std::optional<ORVError>& error, const QVariantMap& info) {
            std::lock_guard lock(mutex);
            reports.push_back({error, info});
        });
    }

    // Empties the list as it reads it, so each report is seen once and a later call shows only
    // what came since.
    std::vector<Report> takeReports() {
        std::lock_guard lock(mutex);
        return std::exchange(reports, {});
    }

    //! A failed run as the synchronizer hands it over.
    static std::shared_ptr<ORVRemoteResponse> failure(qint64 errorCode, int status, const char* body = nullptr,
                                                      const QString& domain = orv::platform::URLErrorDomain) {
        // A status of 0 stands for a failure with no HTTP reply at all, such as a time-out, and
        // leaves the response empty.
        std::optional<orv::platform::HttpResponse> http;
        if (status > 0) {
            http = orv::platform::HttpResponse{};
            http->statusCode = status;
        }
        auto response = std::make_shared<ORVRemoteResponse>(http, ORVError(domain, errorCode));
        if (body) {
            const QJsonObject object = QJsonDocument::fromJson(QByteArray(body)).object();
            response->setResponseObject(object);
            response->deserialize(object);
        }
        return response;
    }

    //! The armed retry, in whole seconds; -1 when no retry is armed.
    qint64 armedWaitSeconds() const {
        // The division drops the milliseconds, so 14,999 ms reads as 14. A retry armed for less
        // than a second gives 0, which stays distinct from the -1 for none.
        const qint64 ms = clock->nextDelay();
        return ms < 0 ? -1 : ms / 1000;
    }

    orv::test::TemporaryHome home;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    TestHttpServer server;
    std::shared_ptr<ORVConfig> config = std::make_shared<ORVConfig>(QStringLiteral("int1"));
    std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer;
    std::shared_ptr<ORVConfigFetchScheduler> scheduler;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::atomic<bool> screenShown{false};
    std::mutex mutex;
    std::vector<Report> reports;
};

// The first four cases end the fetch: one report, an invalid config and no retry. The other five
// are retried in silence. For a 401 the body's code decides, not the status: invalid_auth is
// final, while invalid_app on the same status is retried.
TEST_F(ConfigFetchScheduler, ClassifiesFailures) {
    struct Case {
        const char* name;
        qint64 errorCode;
        int status;
        const char* body;
        const char* code; // nullptr: retried, nothing reported
        qint64 reportedStatus;
        const char* description;
    };
    const Case cases[] = {
        {"host not found", -1003, 0, nullptr, "app_not_found", 404, "App not found"},
        {"404", -1011, 404, R"({"error": {"code": "not_found", "description": "x"}})", "app_not_found", 404,
         "App not found"},
        {"invalid_auth", -1011, 401, R"({"error": {"code": "invalid_auth", "description": "Bad key"}})",
         "invalid_auth", 401, "Bad key"},
        {"unauthorized", -1011, 403, R"({"error": {"code": "unauthorized"}})", "unauthorized", 403, ""},
        {"other code on 401", -1011, 401, R"({"error": {"code": "invalid_app"}})", nullptr, 0, nullptr},
        {"503", -1011, 503, R"({"error": {"code": "service_unavailable"}})", nullptr, 0, nullptr},
        {"time-out", -1001, 0, nullptr, nullptr, 0, nullptr},
        {"connection refused", -1004, 0, nullptr, nullptr, 0, nullptr},
        {"not JSON", -1016, 200, nullptr, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The config outlives each case's scheduler, so the verdict of the case before has to be
        // wiped.
        config->setValidityStatus(ORVConfigValidityStatusUnknown);
        makeScheduler();
        scheduler->operationCompleted(failure(c.errorCode, c.status, c.body));
        const auto got = takeReports();
        if (c.code) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].userInfo.size(), 3);
            EXPECT_EQ(got[0].userInfo.value(QStringLiteral("ORVErrorCodeIdentifier")).toString(),
                      QString::fromUtf8(c.code));
            EXPECT_EQ(got[0].userInfo.value(QStringLiteral("ORVStatusCodeIdentifier")).toLongLong(), c.reportedStatus);
            EXPECT_EQ(got[0].userInfo.value(QStringLiteral("ORVErrorDescriptionIdentifier")).toString(),
                      QString::fromUtf8(c.description));
            ASSERT_TRUE(got[0].error.has_value());
            EXPECT_EQ(got[0].error->code, c.errorCode); // the response's own error
            EXPECT_EQ(config->validityStatus(), ORVConfigValidityStatusInvalid);
            EXPECT_EQ(scheduler->retryCount(), 0);
            EXPECT_EQ(armedWaitSeconds(), -1);
        } else {
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(config->validityStatus(), ORVConfigValidityStatusUnknown);
            EXPECT_EQ(scheduler->retryCount(), 1);
            // The random part is not pinned here, so only the lowest wait for a hidden screen can
            // be checked; the exact ranges have a test of their own.
            EXPECT_GE(armedWaitSeconds(), 40);
        }
        // All schedulers share one clock, and a retry left armed would show up in a later case's
        // delay.
        scheduler->destroy();
    }
}

// A fetch can succeed and still be refused for what it brought: an app that is not active, a
// localhost address or one that does not parse.
TEST_F(ConfigFetchScheduler, UnusableAppIsInvalid) {
    struct Case {
        const char* baseUrl;
        const char* status;
    };
    for (const Case& c : {Case{"https://api.example.net", "inactive"}, Case{"http://localhost:9000", "active"},
                          Case{"http://exa mple", "active"}}) {
        SCOPED_TRACE(c.baseUrl);
        config->setValidityStatus(ORVConfigValidityStatusUnknown);
        // The config is filled by hand because the response passed next is empty. It carries no
        // error either, so the verdict can only come from the config.
        config->deserialize(QJsonDocument::fromJson(validConfig(c.baseUrl, c.status)).object());
        scheduler->operationCompleted(std::make_shared<ORVRemoteResponse>(std::nullopt, std::nullopt));
        const auto got = takeReports();
        ASSERT_EQ(got.size(), 1u);
        ASSERT_TRUE(got[0].error.has_value());
        // With no error in the response, the scheduler supplies its own; in ClassifiesFailures the
        // response's error is passed on instead.
        EXPECT_EQ(got[0].error->domain, QStringLiteral("ORVErrorDomainIdentifier"));
        EXPECT_EQ(got[0].error->code, 401);
        EXPECT_EQ(got[0].userInfo.value(QStringLiteral("ORVErrorCodeIdentifier")).toString(), QStringLiteral("invalid_app"));
        EXPECT_EQ(got[0].userInfo.value(QStringLiteral("ORVStatusCodeIdentifier")).toInt(), 401);
        EXPECT_EQ(got[0].userInfo.value(QStringLiteral("ORVErrorDescriptionIdentifier")).toString(),
                  QStringLiteral("Invalid app/SDK version"));
        EXPECT_EQ(config->validityStatus(), ORVConfigValidityStatusInvalid);
        EXPECT_FALSE(scheduler->isInitializationComplete());
        EXPECT_TRUE(delegate->appIds.empty());
    }
}

// In each row the second retry's lowest wait is double the first's, and the highest is one second
// short of one and a half times the lowest: 10 goes with 14, and 80 with 119. A time-out waits the
// long way even while the screen is shown.
TEST_F(ConfigFetchScheduler, WaitRangesFollowTheScreenAndTheBackOff) {
    struct Case {
        const char* name;
        bool shown;
        qint64 errorCode;
        qint64 waits[2][2]; // per retry: lowest (random 0), highest (random bound - 1)
    };
    const Case cases[] = {
        {"screen shown", true, -1011, {{10, 14}, {20, 29}}},
        {"no screen", false, -1011, {{40, 59}, {80, 119}}},
        {"time-out while shown", true, -1001, {{40, 59}, {80, 119}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int extreme = 0; extreme < 2; ++extreme) {
            // Each extreme needs a retry count of zero, or its first wait would already be a
            // doubled one.
            makeScheduler();
            screenShown = c.shown;
            // The source stays in the shared config after this pass, so the lambda copies the loop
            // variable, and an empty source is put back at the end of the test.
            config->retryConfiguration()->setRandomSource(
                [extreme](qint64 bound) { return extreme == 0 ? 0 : bound - 1; });
            for (int retry = 0; retry < 2; ++retry) {
                // The time-out comes without an HTTP reply, the other error with status 500.
                scheduler->operationCompleted(failure(c.errorCode, c.errorCode == -1011 ? 500 : 0));
                // The clock stands still, so this is the whole wait. It also shows that the second
                // failure replaced the first one's timer, whose shorter wait would otherwise come
                // up first.
                EXPECT_EQ(armedWaitSeconds(), c.waits[retry][extreme]) << "retry " << retry;
            }
            EXPECT_EQ(scheduler->retryCount(), 2);
            scheduler->destroy();
        }
    }
    config->retryConfiguration()->setRandomSource({});
}

// Two retries allow three requests, and only the third failure is reported. The count is not reset
// by a new start, so the fourth request's failure is reported at once.
TEST_F(ConfigFetchScheduler, RetryBudgetIsSharedByEveryFetch) {
    server.setReply(QStringLiteral("/sdk/v2/integrations/int1/config"),
                    ScriptedReply::json(503, R"({"error": {"code": "service_unavailable", "description": "Busy"}})"));
    config->retryConfiguration()->setMaxRetries(2);
    scheduler->scheduleImmediatelyWithCompletion(scheduler->fetchCompletionHandler());
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        // The armed run fires when the clock reaches it; its reply arrives on the worker.
        clock->advance(clock->nextDelay());
        // The retry is armed once the run has ended.
        ASSERT_TRUE(orv::test::waitUntil([&] {
            // The request count rises before the worker has dealt with the reply, so the run must
            // also have ended. After the third attempt no retry is due, and waiting for one would
            // never finish.
            return server.requestCount() == attempt && !scheduler->isExecuting() &&
                   (attempt == 3 || clock->pendingCount() == 1);
        }));
        // Runs what is queued on the main loop, so that a report delivered there would be seen.
        orv::test::processEvents();
        if (attempt < 3) {
            EXPECT_EQ(scheduler->retryCount(), attempt);
            EXPECT_TRUE(takeReports().empty());
        }
    }
    auto got = takeReports();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].userInfo.value(QStringLiteral("ORVErrorCodeIdentifier")).toString(), QStringLiteral("service_unavailable"));
    EXPECT_EQ(got[0].userInfo.value(QStringLiteral("ORVStatusCodeIdentifier")).toInt(), 503);
    EXPECT_EQ(got[0].userInfo.value(QStringLiteral("ORVErrorDescriptionIdentifier")).toString(), QStringLiteral("Busy"));
    // Running out of retries says nothing about the app, so the status stays Unknown, unlike after
    // a refusal.
    EXPECT_EQ(config->validityStatus(), ORVConfigValidityStatusUnknown);
    EXPECT_EQ(clock->nextDelay(), -1);

    // A later start of the same scheduler has no retries left: its first failure is reported.
    scheduler->scheduleImmediatelyWithCompletion(scheduler->fetchCompletionHandler());
    // An immediate start still goes through the clock; moving it by zero fires what is already
    // due.
    clock->advance(0);
    ASSERT_TRUE(orv::test::waitUntil([&] { return server.requestCount() == 4 && !scheduler->isExecuting(); }));
    orv::test::processEvents();
    EXPECT_EQ(takeReports().size(), 1u);
    EXPECT_EQ(clock->nextDelay(), -1);
}

TEST_F(ConfigFetchScheduler, ARetryTimerThatFiresBeforeTheRunEndsStillRuns) {
    // A wait of 0 s fires on the main loop's next turn, which may come while the worker is still
    // ending the run that armed it. Here the clock moves at that very moment, every time.
    server.setReply(QStringLiteral("/sdk/v2/integrations/int1/config"),
                    ScriptedReply::json(503, R"({"error": {"code": "service_unavailable", "description": "Busy"}})"));
    const auto policy = config->retryConfiguration();
    policy->setBaseRetryIntervalRegular(1);
    policy->setRetryBackoffMultiplier(1);
    policy->setMaxRetries(2);
    // Makes sure the settings really give a wait of 0, without which the timer could not fire
    // early and the test would prove nothing.
    ASSERT_EQ(policy->jitteredWaitIntervalWithBaseInterval(1, 1), 0);
    // The notification comes from inside the run, and sync holds the worker there until the main
    // thread has moved the clock, so the new timer fires while isExecuting() is still true.
    const auto observer = orv::platform::NotificationCenter::defaultCenter().addObserver(
        ORVRemoteOperationSchedulerCompletedNotification, scheduler.get(), [this](const orv::platform::Notification&) {
            EXPECT_TRUE(scheduler->isExecuting()); // the run has not ended yet
            // The block can run after the test has ended, so it holds the clock itself.
            orv::platform::MainQueue::sync([clock = clock] { clock->advance(0); });
        });
    scheduler->scheduleImmediatelyWithCompletion(scheduler->fetchCompletionHandler());
    clock->advance(0);
    std::vector<Report> got;
    ASSERT_TRUE(orv::test::waitUntil([&] {
        // Each poll moves the clock by zero, because a retry may be armed after the previous poll
        // and nothing else would fire it. Reports are added up, since takeReports empties the list
        // each time.
        clock->advance(0);
        auto taken = takeReports();
        got.insert(got.end(), taken.begin(), taken.end());
        return !got.empty();
    })) << "requests made: " << server.requestCount();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].userInfo.value(QStringLiteral("ORVStatusCodeIdentifier")).toInt(), 503);
    // One first request and two retries: a lost timer would leave fewer, a doubled one more.
    EXPECT_EQ(server.requestCount(), 3);
    EXPECT_EQ(scheduler->retryCount(), 2);
}

// Follows one real fetch to completion, then checks that neither a new start nor late failures
// undo it.
TEST_F(ConfigFetchScheduler, SuccessCompletesInitialisationOnceAndKeepsItAcrossRestarts) {
    server.setReply(QStringLiteral("/sdk/v2/integrations/int1/config"), ScriptedReply::json(200, validConfig()));
    // The callbacks run on the worker thread after the flag is set, outside the lock.
    std::mutex ranMutex;
    std::vector<int> ran;
    // Returns a copy made under the lock, as the worker may still be adding to the list.
    auto ranSoFar = [&] {
        std::lock_guard lock(ranMutex);
        return ran;
    };
    scheduler->addCallbackOnInitializationComplete([&] { std::lock_guard lock(ranMutex); ran.push_back(1); });
    scheduler->addCallbackOnInitializationComplete([&] { std::lock_guard lock(ranMutex); ran.push_back(2); });
    scheduler->scheduleImmediatelyWithCompletion(scheduler->fetchCompletionHandler());
    // Starting only arms the run, and nothing is fetched until the clock moves.
    EXPECT_FALSE(scheduler->isInitializationComplete());
    clock->advance(0);
    ASSERT_TRUE(orv::test::waitUntil([&] { return scheduler->isInitializationComplete() && ranSoFar().size() == 2; }));
    EXPECT_EQ(ranSoFar(), (std::vector<int>{1, 2}));
    EXPECT_EQ(delegate->appIds, std::vector<QString>{QStringLiteral("app1")});
    // The fetched address replaces the test server's, which SetUp had put there.
    EXPECT_EQ(config->apiBaseUrl(), QStringLiteral("https://api.example.net"));
    EXPECT_TRUE(takeReports().empty()); // success is the dependency manager's to report

    // A start while the user set-up is under way (validity still Unknown) changes nothing, and a
    // late failure never downgrades a configuration the set-up made Valid.
    scheduler->scheduleImmediatelyWithCompletion(scheduler->fetchCompletionHandler());
    EXPECT_TRUE(scheduler->isInitializationComplete());
    // A finished scheduler arms no run for the new start, which the unchanged request count
    // confirms at the end.
    EXPECT_EQ(clock->nextDelay(), -1);
    config->setValidityStatus(ORVConfigValidityStatusValid);
    // With the status Unknown, the first of these would be retried and the second would make the
    // config invalid; on a Valid one neither has an effect.
    scheduler->operationCompleted(failure(-1011, 503));
    scheduler->operationCompleted(failure(-1003, 0));
    EXPECT_EQ(config->validityStatus(), ORVConfigValidityStatusValid);
    EXPECT_TRUE(scheduler->isInitializationComplete());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(ConfigFetchScheduler, CallbacksAddedDuringCompletionRunOnceAfterTheWorkBeforeThem) {
    // No lock is needed: completion is called directly, so the callbacks run on this thread.
    std::vector<QString> ran;
    scheduler->addCallbackOnInitializationComplete([&] {
        // The first work is the set-up. Work made while it runs (a login on the main thread) sees
        // initialisation as not yet complete, waits for it and runs after it, in this completion.
        EXPECT_FALSE(scheduler->isInitializationComplete());
        // The result tells the two outcomes apart: false means the work was queued, true that it
        // ran at once, as it does below once initialisation is complete.
        EXPECT_FALSE(scheduler->performWhenInitializationComplete([&] { ran.push_back(QStringLiteral("login")); }));
        scheduler->addCallbackOnInitializationComplete([&] { ran.push_back(QStringLiteral("logout")); });
        ran.push_back(QStringLiteral("set-up"));
    });
    scheduler->initializationDidComplete();
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("set-up"), QStringLiteral("login"), QStringLiteral("logout")}));
    EXPECT_TRUE(scheduler->isInitializationComplete());
    EXPECT_TRUE(scheduler->performWhenInitializationComplete([&] { ran.push_back(QStringLiteral("now")); }));
    // The queue was emptied by the first completion, so a second one runs nothing: three entries
    // from then and "now" make four.
    scheduler->initializationDidComplete();
    EXPECT_EQ(ran.size(), 4u);
}

// Races one thread adding work against completion. Each item must either be queued in time for
// completion to run it, or find initialisation complete and run at once. Fifty rounds of 200 items
// vary where the two meet.
TEST_F(ConfigFetchScheduler, WorkQueuedFromAnotherThreadAtCompletionIsNeitherLostNorDoubled) {
    for (int round = 0; round < 50; ++round) {
        makeScheduler();
        constexpr int kWork = 200;
        std::atomic<int> runs[kWork] = {};
        std::thread producer([&] {
            for (int i = 0; i < kWork; ++i) {
                // The index is copied because the loop moves on while work may still be queued;
                // the counters are shared by reference and outlive the join.
                scheduler->performWhenInitializationComplete([&runs, i] { runs[i].fetch_add(1); });
            }
        });
        scheduler->initializationDidComplete();
        // After the join both sides are done, so no waiting is needed before the counts are read.
        producer.join();
        for (int i = 0; i < kWork; ++i) {
            // A count of 0 means an item fell between the queue and the immediate run, and 2 that
            // both took it.
            ASSERT_EQ(runs[i].load(), 1) << "round " << round << " work " << i;
        }
    }
}

} // namespace
