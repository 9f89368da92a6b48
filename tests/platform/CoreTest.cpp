/*
 * Checks the threading, notification, timer, log and error primitives that the platform layer is
 * built on. The test body runs on the main thread, so blocks sent there from a worker run only
 * while the test processes events, which waitUntil() and processEvents() do. Timer tests use
 * either a manual clock, moved by hand, or the system clock with real waiting. The current clock
 * is process-wide, so a test that replaces it must reset it.
 */
#include "platform/core/Clock.h"
#include "platform/core/ORVError.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/SerialQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QThread>

#include <atomic>
#include <thread>

using namespace orv::platform;

// The vector needs no lock, because all three blocks that write to it run on the main thread.
TEST(MainQueue, SyncFromWorkerRunsOnMainAfterEarlierAsyncHops) {
    std::vector<int> order;
    std::atomic<bool> done{false};
    bool ranOnMain = false;
    std::thread worker([&] {
        MainQueue::async([&] { order.push_back(1); });
        MainQueue::async([&] { order.push_back(2); });
        MainQueue::sync([&] {
            ranOnMain = MainQueue::isMainThread();
            order.push_back(3);
        });
        done = true;
    });
    // The wait has to come before join(): the worker is blocked in sync() until this thread
    // processes events, so joining first would deadlock.
    ASSERT_TRUE(orv::test::waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// No events are processed between the call and the check, so the block can only have run inside
// the call.
TEST(MainQueue, EnsureAsyncOnMainRunsAtOnce) {
    bool ran = false;
    MainQueue::ensureAsync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(SerialQueue, RunsInOrderOnItsThreadAndSkipsCancelled) {
    SerialQueue queue(QStringLiteral("test.serial"));
    std::vector<int> order;
    // The held gate keeps the first block from finishing, so the second is certain to be still
    // waiting when its ticket is cancelled.
    std::mutex gate;
    gate.lock();
    queue.async([&] { std::lock_guard l(gate); order.push_back(1); });
    auto ticket = queue.async([&] { order.push_back(2); });
    queue.async([&] { order.push_back(3); });
    ticket.cancel();
    gate.unlock();
    bool onQueue = false;
    // Being queued last, this block also waits for the ones before it, so the order can be read
    // afterwards without a lock.
    queue.sync([&] { onQueue = queue.isCurrent(); });
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    EXPECT_EQ(queue.thread()->objectName(), QStringLiteral("test.serial"));
}

TEST(SerialQueue, ReleasedFromItsOwnBlockStopsWithoutWaitingOnItself) {
    auto queue = std::make_unique<SerialQueue>(QStringLiteral("test.self-release"));
    // The pointer turns null when the QThread object is deleted, which lets the test watch the
    // thread after the queue is gone.
    QPointer<QThread> thread = queue->thread();
    std::atomic<bool> blockEnded{false};
    std::atomic<bool> laterBlockRan{false};
    bool hoppedToMain = false;
    queue->async([&] {
        // Queued while the current block occupies the thread, so it cannot have started before the
        // release on the next line.
        queue->async([&] { laterBlockRan = true; });
        queue.reset();
        // The block goes on after the release, and may still hop to the main thread.
        MainQueue::sync([&] { hoppedToMain = true; });
        blockEnded = true;
    });
    ASSERT_TRUE(orv::test::waitUntil([&] { return blockEnded.load(); }));
    // Gives a block that was wrongly kept some time to run before its absence is checked.
    orv::test::processEvents(50);
    EXPECT_TRUE(hoppedToMain);
    EXPECT_FALSE(laterBlockRan.load()) << "blocks queued behind the release are dropped";
    EXPECT_TRUE(orv::test::waitUntil([&] { return thread.isNull(); })) << "the main thread joins and frees the thread";
}

TEST(NotificationCenter, FiltersByNameAndSender) {
    NotificationCenter center;
    int a = 0, b = 0, any = 0;
    // Only the addresses of these two are used, as sender identities.
    int senderA = 0, senderB = 0;
    auto t1 = center.addObserver(QStringLiteral("n"), &senderA, [&](const Notification&) { ++a; });
    auto t2 = center.addObserver(QStringLiteral("n"), [&](const Notification&) { ++b; });
    // A null name matches every name. Of the three posts the first observer gets one, the second
    // gets both "n" posts whoever sent them, and this one gets all three.
    auto t3 = center.addObserver(QString(), [&](const Notification&) { ++any; });
    center.post(QStringLiteral("n"), &senderA);
    center.post(QStringLiteral("n"), &senderB);
    center.post(QStringLiteral("other"));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(any, 3);
}

TEST(NotificationCenter, RemovalDuringDeliveryIsSafe) {
    NotificationCenter center;
    // Declared before the observers are added, so that the first callback can reset both tokens.
    ObserverToken first, second;
    int firstCalls = 0, secondCalls = 0;
    first = center.addObserver(QStringLiteral("n"), [&](const Notification&) {
        ++firstCalls;
        first.reset();  // removes itself
        second.reset(); // and the one after it
    });
    second = center.addObserver(QStringLiteral("n"), [&](const Notification&) { ++secondCalls; });
    // The second observer is removed while this post is being delivered and must be skipped at
    // once, not only from the next post on.
    center.post(QStringLiteral("n"));
    center.post(QStringLiteral("n"));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, UserInfoAndTokenScope) {
    NotificationCenter center;
    QVariantMap received;
    {
        auto token = center.addObserver(QStringLiteral("n"), [&](const Notification& n) { received = n.userInfo; });
        center.post(QStringLiteral("n"), nullptr, {{QStringLiteral("k"), 1}});
    }
    // The token went out of scope with the block above, so this post reaches nobody and the stored
    // value stays 1.
    center.post(QStringLiteral("n"), nullptr, {{QStringLiteral("k"), 2}});
    EXPECT_EQ(received.value(QStringLiteral("k")).toInt(), 1);
}

// Time starts at 1000. Advancing by 99 stops one short of the first live deadline at 1100;
// advancing by 1000 more reaches 2099 and passes the deadlines at 1100, 1150 and 1300 in a single
// call.
TEST(Clock, ManualClockRunsTimersInDeadlineOrder) {
    auto clock = std::make_shared<ManualClock>(1000);
    Clock::setCurrent(clock);
    std::vector<int> fired;
    Timer late, early, repeating, stopped;
    late.start(300, [&] { fired.push_back(300); });
    early.start(100, [&] { fired.push_back(100); });
    int ticks = 0;
    repeating.start(150, [&] {
        // The timer stops itself from its own callback. If that had no effect, the long advance
        // would tick seven times, from 1150 to 2050, instead of twice.
        if (++ticks == 2) {
            repeating.stop();
        }
    }, true);
    stopped.start(50, [&] { fired.push_back(50); });
    stopped.stop();
    clock->advance(99);
    EXPECT_TRUE(fired.empty());
    clock->advance(1000);
    EXPECT_EQ(fired, (std::vector<int>{100, 300}));
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(late.isActive());
    EXPECT_EQ(clock->nowMs(), 2099);
    // Later tests rely on the system clock being current.
    Clock::setCurrent(nullptr);
}

TEST(Clock, SystemTimerFiresAndDestroyedTimerDoesNot) {
    bool fired = false, destroyedFired = false;
    Timer timer;
    timer.start(10, [&] { fired = true; });
    {
        Timer gone;
        gone.start(5, [&] { destroyedFired = true; });
    }
    EXPECT_TRUE(orv::test::waitUntil([&] { return fired; }));
    // The destroyed timer was due before the one waited for; the extra time catches it if it fires
    // late.
    orv::test::processEvents(20);
    EXPECT_FALSE(destroyedFired);
}

// Hits a narrow race by repetition: 300 rounds of 20 timers, cancelled from this thread while the
// worker is firing them.
TEST(Clock, SystemTimerCancelledFromAnotherThreadWhileItFires) {
    Clock& clock = Clock::current(); // the system clock
    SerialQueue worker(QStringLiteral("clock-worker"));
    std::atomic<int> ran{0};
    int ranAfterCancel = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<Clock::TimerId> ids;
        worker.sync([&] {
            for (int i = 0; i < 20; ++i) {
                // A delay of 0 makes the timers due at once, so firing and cancelling overlap.
                // They are scheduled on the worker so that they fire there.
                ids.push_back(clock.schedule(0, [&ran] { ++ran; }));
            }
        });
        // The worker fires and deletes these timers while they are cancelled here.
        for (const Clock::TimerId id : ids) {
            // Some ids may have fired already, so cancelling a finished timer has to be harmless.
            clock.cancel(id);
        }
        worker.sync([] {}); // a block already running when it was cancelled has ended now
        // The count may be anything up to here, since timers that beat their cancel are allowed to
        // run. What must not happen is growth after this point.
        const int settled = ran.load();
        worker.sync([] {});
        ranAfterCancel += ran.load() - settled;
    }
    EXPECT_EQ(ranAfterCancel, 0);
}

TEST(Log, LinesCarryTheLevel) {
    orv::test::LogCapture capture;
    log(LogLevel::Warning, QStringLiteral("careful"));
    // Unlike log(), logLine() adds no prefix, so a level already in the text is not doubled.
    logLine(QStringLiteral("<ORVMESSAGINGSDK::ERROR> as written"));
    EXPECT_EQ(capture.lines(), (QStringList{QStringLiteral("<ORVMESSAGINGSDK::WARNING> careful"),
                                            QStringLiteral("<ORVMESSAGINGSDK::ERROR> as written")}));
}

// The description may be shown, but other user info values must not reach the debug output, as
// they can hold credentials.
TEST(ORVError, DescriptionAndDebugOutputHideUserInfo) {
    ORVError error(QStringLiteral("D"), 7, {{LocalizedDescriptionKey, QStringLiteral("text")},
                                            {QStringLiteral("token"), QStringLiteral("secret")}});
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("text"));
    QString out;
    QDebug(&out) << error;
    EXPECT_FALSE(out.contains(QStringLiteral("secret")));
}
