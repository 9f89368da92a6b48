/*
 * Runs one object's request through the synchronizer, with isExecuting_ as the gate: execute()
 * closes it, and runCompleted() or runAbandoned() opens it again. The completion passed to the
 * synchronizer owns a guard, so dropping it unanswered ends the run too. Delayed runs go through a
 * single main-thread timer that calls execute(), and a delay requested while a run is completing
 * is parked until the gate is open. The mutex covers the flags, callbacks and parked delay, and is
 * released before outside code is called.
 */
#include "foundation/ORVRemoteOperationScheduler.h"

#include "foundation/ORVHelpers.h"
#include "platform/core/NotificationCenter.h"

#include <QtGlobal>

#include <cmath>
#include <limits>

using namespace orv::platform;

// Ends a run that the synchronizer dropped without answering (it was destroyed before the
// operation started): the scheduler must not stay "executing" for ever.
struct ORVRemoteOperationScheduler::RunGuard {
    explicit RunGuard(std::shared_ptr<ORVRemoteOperationScheduler> s) : scheduler(std::move(s)) {}
    // Runs when the last copy of the completion is gone, on whichever thread drops it.
    ~RunGuard() {
        if (!answered.load()) {
            scheduler->runAbandoned();
        }
    }
    const std::shared_ptr<ORVRemoteOperationScheduler> scheduler;
    std::atomic<bool> answered{false};
};

ORVRemoteOperationScheduler::ORVRemoteOperationScheduler(std::shared_ptr<ORVRemoteObject> remoteObject,
                                                         std::shared_ptr<ORVRemoteObjectSynchronizerProtocol> synchronizer)
    : remoteObject_(std::move(remoteObject)), synchronizer_(std::move(synchronizer)) {}

ORVRemoteOperationScheduler::~ORVRemoteOperationScheduler() = default;

void ORVRemoteOperationScheduler::execute() {
    // A direct run replaces a pending one. This comes before the checks, so an attempt that is
    // then turned away has still dropped the timer.
    cancelTimer();
    {
        std::lock_guard lock(mutex_);
        if (isExecuting_.load() || isDestroyed_) {
            return;
        }
    }
    if (shouldIgnoreRequest()) {
        rescheduleIfAutomatic();
        return;
    }
    // Obtained before the gate is closed, so that returning here leaves no run open.
    auto self = weak_from_this().lock();
    if (!self) {
        qWarning("ORVRemoteOperationScheduler must be owned by a std::shared_ptr to run");
        return;
    }
    {
        // Tested again together with the marking: another attempt may have started while
        // shouldIgnoreRequest() was asked without the lock.
        std::lock_guard lock(mutex_);
        if (isExecuting_.load() || isDestroyed_) {
            return;
        }
        isExecuting_.store(true);
    }
    NotificationCenter::defaultCenter().post(ORVRemoteOperationSchedulerStartedNotification, this);

    auto guard = std::make_shared<RunGuard>(std::move(self));
    ORVRemoteResponseCallback completion = [guard](const std::shared_ptr<ORVRemoteResponse>& response) {
        // The exchange lets only the first answer through; a second call of the completion does
        // nothing.
        if (!guard->answered.exchange(true)) {
            guard->scheduler->runCompleted(response);
        }
    };
    if (!synchronizer_) {
        return; // the guard ends the run
    }
    if (type() == ORVRemoteOperationTypeFetch) {
        synchronizer_->fetch(remoteObject_, std::move(completion));
    } else {
        synchronizer_->synchronize(remoteObject_, std::move(completion));
    }
}

// The order matters: the subclass hook and the notification run while the gate is still closed,
// then the gate opens, the parked delay is armed, the callbacks run, and automatic rescheduling
// comes last. As there is one timer, the automatic interval replaces a parked delay that is still
// pending.
void ORVRemoteOperationScheduler::runCompleted(const std::shared_ptr<ORVRemoteResponse>& response) {
    {
        std::lock_guard lock(mutex_);
        completingThread_ = std::this_thread::get_id();
    }
    operationCompleted(response);
    NotificationCenter::defaultCenter().post(ORVRemoteOperationSchedulerCompletedNotification, this);
    std::vector<ORVRemoteResponseCallback> callbacks;
    std::optional<double> delayAfterRun;
    {
        std::lock_guard lock(mutex_);
        // Emptying the list under the lock makes each callback run once; one added from inside a
        // callback waits for the next run.
        callbacks.swap(callbacks_);
        completingThread_ = {};
        delayAfterRun.swap(delayAfterRun_);
        isExecuting_.store(false);
    }
    if (delayAfterRun) {
        scheduleAfter(*delayAfterRun);
    }
    // The gate is open by now, so a callback may call execute() and start another run.
    for (const auto& callback : callbacks) {
        callback(response);
    }
    rescheduleIfAutomatic();
}

void ORVRemoteOperationScheduler::runAbandoned() {
    // The callbacks stay for the next run that ends.
    std::lock_guard lock(mutex_);
    isExecuting_.store(false);
}

void ORVRemoteOperationScheduler::rescheduleIfAutomatic() {
    const qint64 interval = rescheduleInterval();
    if (rescheduleAutomatically() && interval > 0) {
        scheduleAfter(static_cast<double>(interval));
    }
}

void ORVRemoteOperationScheduler::scheduleAfter(double seconds) {
    if (!(seconds > 0)) { // negative and not-a-number
        seconds = 0;
    }
    {
        // A timer armed now could fire before this run ends and find the scheduler busy.
        std::lock_guard lock(mutex_);
        // Only the completing thread parks its delay; other threads go on to arm the timer. A
        // second request from the hook overwrites the first.
        if (completingThread_ == std::this_thread::get_id()) {
            delayAfterRun_ = seconds;
            return;
        }
    }
    auto self = weak_from_this().lock();
    if (!self) {
        qWarning("ORVRemoteOperationScheduler must be owned by a std::shared_ptr to schedule");
        return;
    }
    // 1.5 s becomes 1500 ms. Very long or infinite delays are cut to the largest int, about 24.8
    // days in milliseconds.
    const double ms = std::min(std::round(seconds * 1000.0), static_cast<double>(std::numeric_limits<int>::max()));
    ORVEnsureMainThread([self, delayMs = static_cast<qint64>(ms)] {
        // Tested on the main thread just before arming, because destroy() may have been called
        // since scheduleAfter() began.
        if (self->isDestroyed()) {
            return;
        }
        // The timer holds the scheduler until it fires (execute() then stops it) or is cancelled.
        self->retryTimer_.start(delayMs, [self] { self->execute(); });
    });
}

void ORVRemoteOperationScheduler::cancelTimer() {
    {
        std::lock_guard lock(mutex_);
        delayAfterRun_.reset();
    }
    // Capturing a bare this relies on the call waiting until the block has run on the main thread.
    ORVEnsureMainThread([this] { retryTimer_.stop(); });
}

void ORVRemoteOperationScheduler::destroy() {
    {
        std::lock_guard lock(mutex_);
        // The flag is set before the timer is stopped: an arming that comes later sees the flag,
        // and one that slipped in earlier is stopped by cancelTimer().
        isDestroyed_ = true;
    }
    cancelTimer();
}

void ORVRemoteOperationScheduler::restore() {
    std::lock_guard lock(mutex_);
    isDestroyed_ = false;
}

void ORVRemoteOperationScheduler::addCallbackOnNextFetch(ORVRemoteResponseCallback callback) {
    if (!callback) {
        return;
    }
    std::lock_guard lock(mutex_);
    callbacks_.push_back(std::move(callback));
}

bool ORVRemoteOperationScheduler::isDestroyed() const {
    std::lock_guard lock(mutex_);
    return isDestroyed_;
}

bool ORVRemoteOperationScheduler::hasPendingTimer() const {
    return retryTimer_.isActive();
}
