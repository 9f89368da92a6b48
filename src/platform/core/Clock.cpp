/*
 * Runs blocks of code after a delay, either in real time on Qt timers or in a simulated time that
 * moves when told to. One process-wide slot holds the clock in use; it starts as the real one and
 * can be swapped. Timer takes that clock when started and keeps it, so its later re-arming and
 * cancelling reach the clock that holds its block. The simulated clock runs due blocks inside
 * advance(), on the calling thread, while the real one needs a running event loop in the thread
 * that scheduled.
 */
#include "platform/core/Clock.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>

namespace orv::platform {
namespace {

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }

    TimerId schedule(qint64 delayMs, Block block) override {
        const TimerId id = nextId_.fetch_add(1);
        // Shared by the list entry and the timeout lambda, so a cancel() from another thread still
        // stops a block whose timeout is already under way but not yet forgotten.
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        {
            // Listed before the timer starts, so the timeout finds its entry to forget.
            std::lock_guard lock(mutex_);
            timers_[id] = Entry{QPointer<QTimer>(timer), cancelled};
        }
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, cancelled, block = std::move(block)] {
            // Forgotten before it is deleted: cancel() reaches the timer only while it is listed.
            forget(id);
            timer->deleteLater();
            if (!cancelled->load()) {
                block();
            }
        });
        // QTimer takes an int: -5 becomes 0, and anything above 2147483647 ms (about 24.8 days) is
        // cut to that.
        timer->start(static_cast<int>(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
        return id;
    }

    void cancel(TimerId id) override {
        // The timer is posted to while listed, under the lock: its own thread deletes it only
        // after taking it off the list, so it cannot be gone meanwhile. Posting runs no callback.
        std::lock_guard lock(mutex_);
        auto it = timers_.find(id);
        if (it == timers_.end()) {
            return;
        }
        const Entry entry = it->second;
        timers_.erase(it);
        entry.cancelled->store(true);
        if (QTimer* timer = entry.timer.data()) {
            // Runs at once when called on the timer's own thread and is queued to that thread
            // otherwise, since a QTimer may not be stopped from another one.
            QMetaObject::invokeMethod(timer, [timer] { timer->stop(); timer->deleteLater(); }, Qt::AutoConnection);
        }
    }

private:
    struct Entry {
        QPointer<QTimer> timer;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    void forget(TimerId id) {
        std::lock_guard lock(mutex_);
        timers_.erase(id);
    }

    std::atomic<TimerId> nextId_{1};
    std::mutex mutex_;
    std::map<TimerId, Entry> timers_;
};

// Guards the slot returned by installedClock(); callers hold it for as long as they use that
// reference.
std::mutex clockMutex;
std::shared_ptr<Clock> systemClock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

std::shared_ptr<Clock>& installedClock() {
    static std::shared_ptr<Clock> clock = systemClock();
    return clock;
}

} // namespace

// The reference keeps nothing alive; a caller that must outlast a setCurrent() takes
// currentShared() instead.
Clock& Clock::current() {
    return *currentShared();
}

std::shared_ptr<Clock> Clock::currentShared() {
    std::lock_guard lock(clockMutex);
    return installedClock();
}

// Null puts the system clock back, so the slot is never empty.
void Clock::setCurrent(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(clockMutex);
    installedClock() = clock ? std::move(clock) : systemClock();
}

// ManualClock

struct ManualClock::Private {
    mutable std::mutex mutex;
    qint64 now = 0;
    TimerId nextId = 1;
    // Ordered by due time, then id, so blocks due at the same moment run in the order they were
    // scheduled.
    std::multimap<std::pair<qint64, TimerId>, Block> pending;
};

ManualClock::ManualClock(qint64 startMs) : d(std::make_unique<Private>()) {
    d->now = startMs;
}

ManualClock::~ManualClock() = default;

qint64 ManualClock::nowMs() const {
    std::lock_guard lock(d->mutex);
    return d->now;
}

Clock::TimerId ManualClock::schedule(qint64 delayMs, Block block) {
    std::lock_guard lock(d->mutex);
    const TimerId id = d->nextId++;
    d->pending.emplace(std::make_pair(d->now + std::max<qint64>(0, delayMs), id), std::move(block));
    return id;
}

void ManualClock::cancel(TimerId id) {
    std::lock_guard lock(d->mutex);
    for (auto it = d->pending.begin(); it != d->pending.end(); ++it) {
        if (it->first.second == id) {
            d->pending.erase(it);
            return;
        }
    }
}

// Steps time from one due block to the next. From 0 with blocks due at 30 and 50, advance(100)
// runs them with nowMs() at 30 and 50, then leaves it at 100; a block the first one schedules 40
// ms ahead runs at 70.
void ManualClock::advance(qint64 ms) {
    qint64 target;
    {
        std::lock_guard lock(d->mutex);
        target = d->now + std::max<qint64>(0, ms);
    }
    // Blocks may schedule more blocks; those that fall due before the target run too.
    for (;;) {
        Block block;
        {
            std::lock_guard lock(d->mutex);
            auto it = d->pending.begin();
            if (it == d->pending.end() || it->first.first > target) {
                d->now = target;
                return;
            }
            // After setNow() has jumped past a due time, the overdue block runs at the present
            // time instead of pulling the clock back.
            d->now = std::max(d->now, it->first.first);
            block = std::move(it->second);
            d->pending.erase(it);
        }
        // Run without the lock, which is not recursive, so the block may call this clock again.
        block();
    }
}

// Runs nothing; pending blocks keep their absolute due times and overdue ones wait for the next
// advance().
void ManualClock::setNow(qint64 ms) {
    std::lock_guard lock(d->mutex);
    d->now = ms;
}

int ManualClock::pendingCount() const {
    std::lock_guard lock(d->mutex);
    return static_cast<int>(d->pending.size());
}

// -1 means nothing is pending, while 0 means a block is due or overdue.
qint64 ManualClock::nextDelay() const {
    std::lock_guard lock(d->mutex);
    if (d->pending.empty()) {
        return -1;
    }
    return std::max<qint64>(0, d->pending.begin()->first.first - d->now);
}

// Timer

struct Timer::State {
    std::shared_ptr<Clock> clock;
    Clock::TimerId id = 0;
    qint64 delayMs = 0;
    bool repeats = false;
    bool active = false;
    Clock::Block block;
};

Timer::~Timer() {
    stop();
}

void Timer::start(qint64 delayMs, Clock::Block block, bool repeats) {
    stop();
    state_ = std::make_shared<State>();
    state_->clock = Clock::currentShared();
    state_->delayMs = std::max<qint64>(0, delayMs);
    state_->repeats = repeats;
    state_->block = std::move(block);
    state_->active = true;
    arm(state_);
}

void Timer::arm(const std::shared_ptr<State>& state) {
    std::weak_ptr<State> weak = state;
    // A weak reference, because the state owns the clock and the clock owns this block: a strong
    // one would form a cycle while the block is pending.
    state->id = state->clock->schedule(state->delayMs, [weak] {
        auto s = weak.lock();
        if (!s || !s->active) {
            return;
        }
        // Re-arm before running, so the block may stop or restart the timer.
        if (s->repeats) {
            arm(s);
        } else {
            s->active = false;
        }
        Clock::Block copy = s->block;
        copy();
    });
}

// Clearing the flag also silences a block the clock can no longer cancel. Safe to repeat, as the
// state is dropped afterwards.
void Timer::stop() {
    if (state_) {
        state_->active = false;
        state_->clock->cancel(state_->id);
        state_.reset();
    }
}

bool Timer::isActive() const {
    return state_ && state_->active;
}

} // namespace orv::platform
