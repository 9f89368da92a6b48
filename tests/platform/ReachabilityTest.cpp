/*
 * Checks that the reachability monitor reports changes once, in order and on the main thread, and
 * falls silent when stopped. The source behind it varies: a manual one set by the test, a probe
 * polled on a manual clock, and the system's own. A reading from the source is queued, and the
 * callback runs when the main queue is drained, so the tests change the source, drain, and then
 * compare what was recorded.
 */
#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/net/Reachability.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orv::platform;

namespace {
struct Recorder {
    std::vector<ReachabilityStatus> seen;
    // The returned function holds a plain pointer to this recorder, so the recorder must stay in
    // place for as long as the callback can run.
    Reachability::StatusChangeCallback callback() {
        return [this](ReachabilityStatus status) {
            EXPECT_TRUE(MainQueue::isMainThread());
            seen.push_back(status);
        };
    }
};
} // namespace

TEST(Reachability, ReportsEachChangeOnceAndNothingAfterStop) {
    auto source = std::make_shared<ManualReachabilitySource>();
    Reachability monitor(source);
    Recorder recorder;
    monitor.setStatusChangeCallback(recorder.callback());

    monitor.startMonitoring();
    EXPECT_TRUE(source->isStarted());
    // Starting alone gives no status; it stays unknown until the source has a reading.
    EXPECT_EQ(monitor.status(), ReachabilityStatusUnknown);
    source->setStatus(ReachabilityStatusReachableViaWiFi);
    // The change is delivered from the main queue, never inside the call that caused it.
    EXPECT_TRUE(recorder.seen.empty());
    MainQueue::drain();
    // Equal to the status already reported, so it adds nothing. The next two differ and are both
    // reported, even though they wait in the queue together.
    source->setStatus(ReachabilityStatusReachableViaWiFi);
    source->setStatus(ReachabilityStatusNotReachable);
    source->setStatus(ReachabilityStatusReachableViaWWAN);
    MainQueue::drain();
    EXPECT_EQ(recorder.seen, (std::vector{ReachabilityStatusReachableViaWiFi, ReachabilityStatusNotReachable,
                                          ReachabilityStatusReachableViaWWAN}));
    EXPECT_EQ(monitor.status(), ReachabilityStatusReachableViaWWAN);

    // A change still queued when the monitor stops is dropped; the status is unknown again.
    source->setStatus(ReachabilityStatusNotReachable);
    monitor.stopMonitoring();
    source->setStatus(ReachabilityStatusReachableViaWiFi);
    MainQueue::drain();
    EXPECT_FALSE(source->isStarted());
    EXPECT_EQ(monitor.status(), ReachabilityStatusUnknown);
    EXPECT_EQ(recorder.seen.size(), 3u);

    // A new start reports its first reading, even one equal to the last before the stop.
    recorder.seen.clear();
    // The same status as the last one reported before the stop. It is set while the monitor is
    // stopped, so the new start has to pick it up.
    source->setStatus(ReachabilityStatusReachableViaWWAN);
    monitor.startMonitoring();
    MainQueue::drain();
    EXPECT_EQ(recorder.seen, std::vector{ReachabilityStatusReachableViaWWAN});
}

TEST(Reachability, TheCallbackMayStopTheMonitor) {
    auto source = std::make_shared<ManualReachabilitySource>();
    Reachability monitor(source);
    int calls = 0;
    monitor.setStatusChangeCallback([&](ReachabilityStatus) {
        ++calls;
        monitor.stopMonitoring();
    });
    monitor.startMonitoring();
    source->setStatus(ReachabilityStatusReachableViaWiFi);
    // Two changes are now queued. The first one's callback stops the monitor, and the second must
    // then be dropped although it was queued earlier.
    source->setStatus(ReachabilityStatusNotReachable);
    MainQueue::drain();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_FALSE(source->isStarted());
}

TEST(Reachability, TheProbeSourcePollsOnlyWhileStarted) {
    auto clock = std::make_shared<ManualClock>();
    // Installed before the monitor is made, so that its polls run on this clock and move only when
    // the test advances it.
    Clock::setCurrent(clock);
    quint32 flags = 0;
    // The probe reads the variable by reference, so changing it decides what the next poll sees.
    Reachability::setProbeForTesting([&flags] { return flags; });
    {
        Reachability monitor(Reachability::makeProbeSource());
        Recorder recorder;
        monitor.setStatusChangeCallback(recorder.callback());
        monitor.startMonitoring();
        MainQueue::drain();
        // The first reading comes at the start, without any time passing; no flags at all read as
        // not reachable.
        EXPECT_EQ(recorder.seen, std::vector{ReachabilityStatusNotReachable});

        // Table: probe flags and the status they read as; each differs from the one before.
        const std::vector<std::pair<quint32, ReachabilityStatus>> table{
            {ReachabilityFlagReachable, ReachabilityStatusReachableViaWiFi},
            {ReachabilityFlagReachable | ReachabilityFlagConnectionRequired, ReachabilityStatusNotReachable},
            {ReachabilityFlagReachable, ReachabilityStatusReachableViaWiFi},
            {ReachabilityFlagConnectionRequired, ReachabilityStatusNotReachable},
        };
        for (const auto& [probeFlags, status] : table) {
            flags = probeFlags;
            const size_t before = recorder.seen.size();
            // One millisecond short of the interval must give no poll; the single millisecond
            // added below completes it.
            clock->advance(Reachability::pollIntervalMs - 1);
            MainQueue::drain();
            EXPECT_EQ(recorder.seen.size(), before);
            clock->advance(1);
            MainQueue::drain();
            EXPECT_EQ(recorder.seen.back(), status) << "flags " << probeFlags;
        }
        // Four rows with one change each, plus the first reading, make five.
        EXPECT_EQ(recorder.seen.size(), table.size() + 1);

        monitor.stopMonitoring();
        EXPECT_EQ(clock->pendingCount(), 0);
        flags = ReachabilityFlagReachable;
        clock->advance(10 * Reachability::pollIntervalMs);
        MainQueue::drain();
        EXPECT_EQ(recorder.seen.size(), table.size() + 1);
        // Started again so that the block ends with a running monitor, whose destructor then has
        // to cancel the pending poll.
        monitor.startMonitoring();
    }
    // Destroying a monitoring monitor leaves no poll behind.
    EXPECT_EQ(clock->pendingCount(), 0);
    // The probe and the clock are shared by the whole process. The probe also refers to a local
    // variable here, so it must be removed before the test returns.
    Reachability::setProbeForTesting({});
    Clock::setCurrent(nullptr);
}

TEST(Reachability, TheSystemSourceGivesAFirstReadingOnTheMainThread) {
    Reachability monitor;
    Recorder recorder;
    monitor.setStatusChangeCallback(recorder.callback());
    monitor.startMonitoring();
    // When the system answers is not under the test's control, so this waits for a reading rather
    // than draining once.
    ASSERT_TRUE(orv::test::waitUntil([&] { return !recorder.seen.empty(); }));
    // The actual status depends on the machine, so anything except unknown is accepted.
    EXPECT_NE(recorder.seen.front(), ReachabilityStatusUnknown);
    EXPECT_EQ(monitor.status(), recorder.seen.back());
    monitor.stopMonitoring();
    EXPECT_EQ(monitor.status(), ReachabilityStatusUnknown);
}
