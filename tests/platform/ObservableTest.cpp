/*
 * Checks the observable list and property types: what a change carries, on which thread it is
 * delivered, and how a token ends an observation. Observers register with observe and stay
 * registered while the returned token lives; notify then calls them directly on the calling
 * thread. The record used here shows the locking pattern these types are meant for, in which a
 * change is built under the lock and announced once the lock is free. The last two tests cover
 * removal during a delivery and registration that races with notification.
 */
#include "platform/core/Observable.h"

#include <gtest/gtest.h>

#include <QThread>

#include <mutex>
#include <optional>
#include <thread>

using namespace orv::platform;

namespace {

// A record with an observable list and value, changed the way the records do it: under their lock,
// announced after it is released.
struct Record {
    std::mutex mutex;
    QList<int> items;
    QString id;
    ObservableList<int> itemsObservable;
    ObservableProperty<QString> idObservable;

    void insert(qsizetype index, int value) {
        // Declared outside the locked block so that it survives the unlock and can be announced
        // afterwards.
        ListChange<int> change;
        {
            std::lock_guard lock(mutex);
            items.insert(index, value);
            // Built in the same locked section as the edit, so the index and value describe
            // exactly this insertion even if another thread edits the list before the
            // announcement.
            change = ListChange<int>::insertion(QStringLiteral("items"), {index}, {value});
        }
        itemsObservable.notify(change);
    }
    void setId(const QString& value) {
        PropertyChange<QString> change;
        {
            std::lock_guard lock(mutex);
            // Must come before the assignment below, because it copies the old id that the
            // assignment overwrites.
            change = {QStringLiteral("id"), id, value};
            id = value;
        }
        idObservable.notify(change);
    }
};

} // namespace

TEST(Observable, ChangeKindsCarryIndexesAndObjects) {
    ObservableList<QString> list;
    std::vector<ListChange<QString>> seen;
    // The token has to be kept in a variable; a discarded one would end the observation at once
    // and nothing would be recorded.
    auto token = list.observe([&](const ListChange<QString>& c) { seen.push_back(c); });
    const QString key = QStringLiteral("messages");
    list.notify(ListChange<QString>::insertion(key, {2, 3}, {QStringLiteral("c"), QStringLiteral("d")}));
    list.notify(ListChange<QString>::removal(key, {0}, {QStringLiteral("a")}));
    list.notify(ListChange<QString>::replacement(key, {1}, {QStringLiteral("b")}, {QStringLiteral("B")}));
    list.notify(ListChange<QString>::setting(key, {QStringLiteral("x")}, {QStringLiteral("y"), QStringLiteral("z")}));

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, ChangeKind::Insertion);
    EXPECT_EQ(seen[0].indexes, (QList<qsizetype>{2, 3}));
    EXPECT_EQ(seen[0].newObjects, (QList<QString>{QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_TRUE(seen[0].oldObjects.isEmpty());
    EXPECT_EQ(seen[1].kind, ChangeKind::Removal);
    EXPECT_EQ(seen[1].oldObjects, (QList<QString>{QStringLiteral("a")}));
    EXPECT_TRUE(seen[1].newObjects.isEmpty());
    EXPECT_EQ(seen[2].kind, ChangeKind::Replacement);
    EXPECT_EQ(seen[2].oldObjects, (QList<QString>{QStringLiteral("b")}));
    EXPECT_EQ(seen[2].newObjects, (QList<QString>{QStringLiteral("B")}));
    EXPECT_EQ(seen[3].kind, ChangeKind::Setting);
    // A setting replaces the whole list, so it carries old and new objects but no indexes.
    EXPECT_TRUE(seen[3].indexes.isEmpty());
    EXPECT_EQ(seen[3].newObjects.size(), 2);
    EXPECT_EQ(seen[3].key, key);
}

TEST(Observable, PropertyChangeCarriesOldValueAbsentAtFirst) {
    Record record;
    std::vector<PropertyChange<QString>> seen;
    auto token = record.idObservable.observe([&](const auto& c) { seen.push_back(c); });
    record.setId(QStringLiteral("c1"));
    record.setId(QStringLiteral("c2"));
    ASSERT_EQ(seen.size(), 2u);
    // The id starts as a null string, so the first change has a null old value, which differs from
    // an empty one.
    EXPECT_TRUE(seen[0].oldValue.isNull());
    EXPECT_EQ(seen[0].newValue, QStringLiteral("c1"));
    EXPECT_EQ(seen[1].oldValue, QStringLiteral("c1"));
    EXPECT_EQ(seen[1].key, QStringLiteral("id"));
}

TEST(Observable, DeliveredOnTheChangingThreadWithTheRecordUnlocked) {
    Record record;
    std::thread::id deliveredOn;
    bool lockFree = false;
    QList<int> readBack;
    auto token = record.itemsObservable.observe([&](const ListChange<int>&) {
        deliveredOn = std::this_thread::get_id();
        // The observer may take the record's lock and read it again.
        lockFree = record.mutex.try_lock();
        if (lockFree) {
            // The insertion was stored before it was announced, so this read already sees the 7.
            readBack = record.items;
            record.mutex.unlock();
        }
    });
    std::thread::id worker;
    std::thread t([&] {
        worker = std::this_thread::get_id();
        record.insert(0, 7);
    });
    // The join orders the worker's writes before the reads below, so the captured variables need
    // no lock of their own.
    t.join();
    EXPECT_EQ(deliveredOn, worker);
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(readBack, (QList<int>{7}));
}

TEST(Observable, TokenEndsObservationEvenDuringDeliveryAndMayOutliveSubject) {
    // Declared outside the block so that it is still active when the observed property is
    // destroyed.
    ObservationToken outlives;
    {
        ObservableProperty<int> value;
        int first = 0;
        int second = 0;
        // Declared before the first observer because that observer's lambda captures it by
        // reference; it gets its registration afterwards.
        ObservationToken secondToken;
        auto firstToken = value.observe([&](const PropertyChange<int>&) {
            ++first;
            // Runs in the first delivery, before the second observer has had its turn, so the
            // second is never called. In the next delivery the token is already empty and the
            // reset must do nothing.
            secondToken.reset(); // removing another observer while delivering
        });
        secondToken = value.observe([&](const PropertyChange<int>&) { ++second; });
        value.notify({QStringLiteral("v"), 0, 1});
        value.notify({QStringLiteral("v"), 1, 2});
        EXPECT_EQ(first, 2);
        EXPECT_EQ(second, 0);
        EXPECT_TRUE(value.hasObservers());
        firstToken.reset();
        EXPECT_FALSE(value.hasObservers());
        // Nobody is registered any more, so the count stays at 2.
        value.notify({QStringLiteral("v"), 2, 3});
        EXPECT_EQ(first, 2);
        outlives = value.observe([](const PropertyChange<int>&) {});
    }
    EXPECT_TRUE(outlives.isActive());
    outlives.reset(); // the subject is gone: nothing to remove, nothing to crash on
    EXPECT_FALSE(outlives.isActive());
}

TEST(Observable, ConcurrentObserveAndNotifyIsSafe) {
    ObservableList<int> list;
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    std::thread notifier([&] {
        while (!stop) {
            list.notify(ListChange<int>::insertion(QStringLiteral("items"), {0}, {1}));
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // The token dies at the end of each pass, so the loop registers and removes an observer
        // 2000 times while the other thread keeps notifying. How many calls get through depends on
        // timing, so the count is not checked.
        auto token = list.observe([&](const ListChange<int>&) { ++calls; });
    }
    stop = true;
    // The thread uses the list and the counters by reference, so it must end before they go out of
    // scope.
    notifier.join();
    SUCCEED();
}
