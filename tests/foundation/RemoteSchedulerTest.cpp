/*
 * Checks when a scheduler starts a run, how it ends one and when it arms its timer. Most tests use
 * a fake synchronizer that holds each run until the test answers or drops it, and a manual clock
 * that fires timers only when advanced. The scheduler subclass, the notification observers and the
 * callbacks write to one event list, so the order of start, hook, completion and callbacks can be
 * compared as a whole. The last test puts a real synchronizer underneath to cover the change of
 * threads.
 */
#include "RemoteFakes.h"

#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "foundation/ORVRemoteOperationScheduler.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <thread>

using namespace orv::platform;
using orv::test::ManualApiClient;
using orv::test::ManualSynchronizer;
using orv::test::RemoteProfile;
using orv::test::waitUntil;

namespace {

// Notes its completion hook in the same list that the fixture's observers and callbacks write to.
// The list has its own mutex because attempts and completions may come from other threads.
class RecordingScheduler : public ORVRemoteOperationScheduler {
public:
    using ORVRemoteOperationScheduler::ORVRemoteOperationScheduler;

    std::atomic<bool> ignore{false};
    // Read without a lock, so it has to be set before any thread makes an attempt.
    std::function<void()> whileAsked; // runs inside shouldIgnoreRequest

    void note(const QString& event) {
        std::lock_guard lock(mutex);
        events.append(event);
    }
    QStringList takeEvents() {
        std::lock_guard lock(mutex);
        // Empties the list while reading it, so each check sees only what happened since the one
        // before.
        return std::exchange(events, {});
    }

protected:
    bool shouldIgnoreRequest() override {
        if (whileAsked) {
            whileAsked();
        }
        return ignore.load();
    }
    void operationCompleted(const std::shared_ptr<ORVRemoteResponse>& response) override {
        // A null response is noted as -1, which keeps it apart from a response without an HTTP
        // reply, whose status code is 0.
        note(QStringLiteral("hook:%1").arg(response ? response->statusCode() : -1));
    }

private:
    std::mutex mutex;
    QStringList events;
};

class RemoteScheduler : public ::testing::Test {
protected:
    // Both observers name the scheduler as the object they watch. Their handlers go through the
    // fixture's scheduler member when they run, so that member must not be null while the tokens
    // are held.
    void SetUp() override {
        Clock::setCurrent(clock);
        started = NotificationCenter::defaultCenter().addObserver(
            ORVRemoteOperationSchedulerStartedNotification, scheduler.get(),
            [this](const Notification&) { scheduler->note(QStringLiteral("started")); });
        completed = NotificationCenter::defaultCenter().addObserver(
            ORVRemoteOperationSchedulerCompletedNotification, scheduler.get(),
            [this](const Notification&) { scheduler->note(QStringLiteral("completed")); });
    }
    void TearDown() override {
        // Destroyed first, so that scheduling is already refused when dropAll() lets go of a held
        // run. The clock is cleared last because cancelling a timer may still need it.
        scheduler->destroy();
        synchronizer->dropAll();
        Clock::setCurrent(nullptr);
    }
    ORVRemoteResponseCallback callback(const QString& name) {
        return [this, name](const std::shared_ptr<ORVRemoteResponse>&) { scheduler->note(name); };
    }
    // Carries neither an HTTP response nor an error, which the hook records as "hook:0".
    static std::shared_ptr<ORVRemoteResponse> response() { return std::make_shared<ORVRemoteResponse>(std::nullopt, std::nullopt); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Declared before the scheduler, whose initializer uses it; members are initialized in the
    // order of declaration.
    std::shared_ptr<ManualSynchronizer> synchronizer = std::make_shared<ManualSynchronizer>();
    std::shared_ptr<RecordingScheduler> scheduler =
        std::make_shared<RecordingScheduler>(std::make_shared<RemoteProfile>(), synchronizer);
    // Declared last and therefore destroyed first, before the scheduler that the handlers write
    // to.
    ObserverToken started, completed;
};

} // namespace

TEST_F(RemoteScheduler, RunsOneAtATimeAndAnswersCallbacksOnceAtTheEndOfTheRun) {
    scheduler->addCallbackOnNextFetch(callback(QStringLiteral("before")));
    // A null callback is accepted and leaves no trace in the events checked below.
    scheduler->addCallbackOnNextFetch(nullptr);
    scheduler->scheduleImmediately();
    EXPECT_TRUE(scheduler->isExecuting());
    scheduler->scheduleImmediately(); // under way: nothing
    // Added while the run is under way, it still belongs to this run and is called at its end,
    // after the callback added earlier.
    scheduler->addCallbackOnNextFetch(callback(QStringLiteral("during")));
    ASSERT_EQ(synchronizer->callCount(), 1);
    EXPECT_TRUE(synchronizer->isFetch(0));

    synchronizer->answer(0, response());
    EXPECT_FALSE(scheduler->isExecuting());
    // The order is part of the contract: the subclass hook first, then the notification, then the
    // callbacks in the order they were added.
    EXPECT_EQ(scheduler->takeEvents(), (QStringList{QStringLiteral("started"), QStringLiteral("hook:0"),
                                                    QStringLiteral("completed"), QStringLiteral("before"),
                                                    QStringLiteral("during")}));

    // The next run starts again and does not call the callbacks of the last one.
    scheduler->setType(ORVRemoteOperationTypeSynchronize);
    scheduler->scheduleImmediately();
    ASSERT_EQ(synchronizer->callCount(), 2);
    EXPECT_FALSE(synchronizer->isFetch(1));
    synchronizer->answer(1, response());
    EXPECT_EQ(scheduler->takeEvents(),
              (QStringList{QStringLiteral("started"), QStringLiteral("hook:0"), QStringLiteral("completed")}));

    scheduler->setType(7); // any other value synchronises
    scheduler->scheduleImmediately();
    EXPECT_FALSE(synchronizer->isFetch(2));
}

TEST_F(RemoteScheduler, SkippedAttemptsReArmOnlyWithAnInterval) {
    scheduler->ignore = true;
    scheduler->setRescheduleAutomatically(true);
    // The interval is in seconds and the clock counts milliseconds, so 60 appears below as 60,000.
    scheduler->setRescheduleInterval(60);
    scheduler->scheduleImmediately();
    EXPECT_EQ(synchronizer->callCount(), 0);
    EXPECT_TRUE(scheduler->hasPendingTimer());
    EXPECT_EQ(clock->nextDelay(), 60'000);
    clock->advance(60'000); // fires, is skipped again, re-arms
    EXPECT_EQ(synchronizer->callCount(), 0);
    EXPECT_EQ(clock->pendingCount(), 1);
    EXPECT_TRUE(scheduler->takeEvents().isEmpty());

    // A new interval leaves the armed timer alone. It still fires after the old 60 seconds, is
    // skipped, and only then finds an interval of 0 and arms nothing.
    scheduler->setRescheduleInterval(0);
    clock->advance(60'000);
    EXPECT_FALSE(scheduler->hasPendingTimer());
    EXPECT_EQ(clock->pendingCount(), 0);
    // A negative interval counts as none, just like 0.
    scheduler->setRescheduleInterval(-60);
    scheduler->scheduleImmediately();
    EXPECT_FALSE(scheduler->hasPendingTimer());

    // A run re-arms after it ends.
    scheduler->ignore = false;
    scheduler->setRescheduleInterval(60);
    scheduler->scheduleImmediately();
    // Nothing is armed while the run is under way; the timer appears once the answer has ended it.
    EXPECT_FALSE(scheduler->hasPendingTimer());
    synchronizer->answer(0, response());
    EXPECT_TRUE(scheduler->hasPendingTimer());
    clock->advance(60'000);
    EXPECT_EQ(synchronizer->callCount(), 2);
}

TEST_F(RemoteScheduler, TimersReplaceEachOtherAndStopWhileDestroyed) {
    scheduler->scheduleAfter(10);
    // Replaces the timer for 10 seconds instead of adding one. At 10 seconds nothing runs; at 20
    // there is exactly one call.
    scheduler->scheduleAfter(20);
    EXPECT_EQ(clock->pendingCount(), 1);
    clock->advance(10'000);
    EXPECT_EQ(synchronizer->callCount(), 0);
    clock->advance(10'000);
    ASSERT_EQ(synchronizer->callCount(), 1);
    synchronizer->answer(0, response());

    scheduler->scheduleAfter(5);
    scheduler->destroy(); // cancels the pending timer
    EXPECT_EQ(clock->pendingCount(), 0);
    // While destroyed, both ways of scheduling return without effect: no timer, and the call count
    // stays at 1.
    scheduler->scheduleAfter(5);
    scheduler->scheduleImmediately();
    EXPECT_FALSE(scheduler->hasPendingTimer());
    EXPECT_EQ(synchronizer->callCount(), 1);

    scheduler->restore();
    EXPECT_EQ(clock->pendingCount(), 0); // restoring arms nothing
    scheduler->scheduleAfter(5);
    clock->advance(5'000);
    ASSERT_EQ(synchronizer->callCount(), 2);

    // Destroyed during a run: the run still ends with its hook and callbacks.
    scheduler->takeEvents();
    scheduler->addCallbackOnNextFetch(callback(QStringLiteral("callback")));
    scheduler->destroy();
    synchronizer->answer(1, response());
    EXPECT_EQ(scheduler->takeEvents(),
              (QStringList{QStringLiteral("hook:0"), QStringLiteral("completed"), QStringLiteral("callback")}));
    EXPECT_FALSE(scheduler->isExecuting());
}

TEST_F(RemoteScheduler, NegativeOrMissingDelayFiresAtOnce) {
    // NaN needs a case of its own: every ordered comparison with it is false, so a plain test for
    // less than zero would let it through.
    for (double delay : {-3.0, std::nan("")}) {
        // The count before the run is also the index of the run to come: 0 in the first round, 1
        // in the second. Answering that index ends the run, so the next round can start one.
        const int calls = synchronizer->callCount();
        scheduler->scheduleAfter(delay);
        EXPECT_EQ(clock->nextDelay(), 0) << delay;
        // Advancing by nothing fires timers that are already due.
        clock->advance(0);
        ASSERT_EQ(synchronizer->callCount(), calls + 1) << delay;
        synchronizer->answer(calls, response());
    }
}

TEST_F(RemoteScheduler, PendingTimerKeepsTheSchedulerAlive) {
    std::weak_ptr<RecordingScheduler> weak = scheduler;
    scheduler->scheduleAfter(1);
    // The observers go first because their handlers use the scheduler member, which is null from
    // here until the end of the test. What keeps the object alive now is the timer.
    started.reset();
    completed.reset();
    scheduler.reset();
    ASSERT_FALSE(weak.expired());
    clock->advance(1'000);
    ASSERT_EQ(synchronizer->callCount(), 1);
    EXPECT_FALSE(weak.expired()); // the run holds it now
    synchronizer->answer(0, response());
    EXPECT_TRUE(weak.expired());
    scheduler = std::make_shared<RecordingScheduler>(nullptr, synchronizer); // for TearDown
}

TEST_F(RemoteScheduler, DroppedRunLeavesTheSchedulerFreeToRunAgain) {
    scheduler->addCallbackOnNextFetch(callback(QStringLiteral("waiting")));
    scheduler->scheduleImmediately();
    // No response is delivered here, yet the scheduler has to notice that the run is over, or it
    // would refuse all later ones.
    synchronizer->dropAll(); // the operation was cancelled before it started
    EXPECT_FALSE(scheduler->isExecuting());

    scheduler->scheduleImmediately();
    // The dropped run counts as a call as well, so the new one has index 1.
    ASSERT_EQ(synchronizer->callCount(), 2);
    synchronizer->answer(1, response());
    // The events cover both runs: the waiting callback is called once in all, neither lost with
    // the dropped run nor repeated.
    EXPECT_EQ(scheduler->takeEvents().filter(QStringLiteral("waiting")).size(), 1);
}

TEST_F(RemoteScheduler, SimultaneousAttemptsStartOneRun) {
    // Both attempts are inside shouldIgnoreRequest before either may mark the run.
    std::mutex mutex;
    std::condition_variable bothAsked;
    int asked = 0;
    scheduler->whileAsked = [&] {
        // Waiting releases this mutex, so the second thread can enter, raise the count to 2 and
        // wake the first.
        std::unique_lock lock(mutex);
        ++asked;
        bothAsked.notify_all();
        // Bounded, so a scheduler that lets only one attempt in fails instead of hanging.
        bothAsked.wait_for(lock, std::chrono::seconds(5), [&] { return asked == 2; });
    };
    std::atomic<int> finished{0};
    std::thread a([&] { scheduler->execute(); ++finished; });
    std::thread b([&] { scheduler->execute(); ++finished; });
    EXPECT_TRUE(waitUntil([&] { return finished.load() == 2; }));
    a.join();
    b.join();
    EXPECT_EQ(asked, 2);
    // Both attempts passed the ignore check, but only one may mark the run; the other has to give
    // up without a request or a "started".
    EXPECT_EQ(synchronizer->callCount(), 1);
    EXPECT_EQ(scheduler->takeEvents().filter(QStringLiteral("started")).size(), 1);
}

// Over a real synchronizer the end of the run comes on its worker thread, and re-arming hops
// to the main thread from there.
TEST_F(RemoteScheduler, RunOverTheOperationQueueEndsOnItsWorker) {
    auto client = std::make_shared<ManualApiClient>();
    auto queue = std::make_shared<ORVRemoteObjectSynchronizer>(client);
    auto profile = std::make_shared<RemoteProfile>();
    auto overQueue = std::make_shared<RecordingScheduler>(profile, queue);
    overQueue->setRescheduleAutomatically(true);
    overQueue->setRescheduleInterval(30);
    std::atomic<bool> onWorker{false};
    std::atomic<bool> called{false};
    overQueue->addCallbackOnNextFetch([&](const auto&) {
        // Stored before the flag below, so once the test sees that flag it can rely on this value.
        onWorker = queue->isOperationQueueThread();
        called = true;
    });
    overQueue->scheduleImmediately();
    ASSERT_TRUE(waitUntil([&] { return client->callCount() == 1; }));
    client->answer(0, std::nullopt, QJsonObject{{QStringLiteral("name"), QStringLiteral("remote")}});
    // The callback and the timer come about on different threads, so seeing one does not mean that
    // the other is there yet.
    ASSERT_TRUE(waitUntil([&] { return called.load() && overQueue->hasPendingTimer(); }));
    EXPECT_TRUE(onWorker.load());
    EXPECT_EQ(profile->name(), QStringLiteral("remote"));
    EXPECT_EQ(clock->nextDelay(), 30'000);
    // Cancels the re-armed timer, which would otherwise keep this scheduler alive.
    overQueue->destroy();
}
