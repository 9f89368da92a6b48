#pragma once

#include "foundation/ORVRemoteObjectSynchronizerProtocol.h"
#include "platform/core/Clock.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

inline const QString ORVRemoteOperationSchedulerStartedNotification =
    QStringLiteral("ORVRemoteOperationSchedulerStartedNotification");
inline const QString ORVRemoteOperationSchedulerCompletedNotification =
    QStringLiteral("ORVRemoteOperationSchedulerCompletedNotification");

enum ORVRemoteOperationType : unsigned int {
    ORVRemoteOperationTypeFetch = 0,
    //! This and any other value synchronise.
    ORVRemoteOperationTypeSynchronize = 1,
};

//! Runs one remote object's fetch or synchronise as a job: at once or after a delay, never two
//! at a time, optionally again at a fixed interval, with a destroyed state that stops it.
//!
//! Must be owned by a std::shared_ptr (make it with std::make_shared): a pending timer and a
//! run under way each keep the scheduler alive until they end.
//!
//! Threads: execute() runs on the caller's thread up to handing the request to the
//! synchronizer; the completion (subclass hook, the completed notification, the callbacks)
//! runs on the synchronizer's worker thread. The started notification is posted on the caller's
//! thread. Timers live on the main thread; scheduleAfter() and cancelTimer() called elsewhere
//! wait for the main thread. Nothing is called while the scheduler's lock is held.
class ORVRemoteOperationScheduler : public std::enable_shared_from_this<ORVRemoteOperationScheduler> {
public:
    ORVRemoteOperationScheduler(std::shared_ptr<ORVRemoteObject> remoteObject,
                                std::shared_ptr<ORVRemoteObjectSynchronizerProtocol> synchronizer);
    virtual ~ORVRemoteOperationScheduler();
    ORVRemoteOperationScheduler(const ORVRemoteOperationScheduler&) = delete;
    ORVRemoteOperationScheduler& operator=(const ORVRemoteOperationScheduler&) = delete;

    //! Runs the job now.
    void scheduleImmediately() { execute(); }
    //! One attempt: nothing while a run is under way or the scheduler is destroyed; a skipped
    //! attempt (shouldIgnoreRequest) re-arms the timer when rescheduling automatically.
    void execute();
    //! Arms a one-shot timer that calls execute(), replacing a pending one; nothing while
    //! destroyed. A negative (or not-a-number) delay counts as 0. Called from operationCompleted,
    //! the timer is armed once the run has ended, so that it cannot fire while the run still
    //! counts as executing (and be skipped).
    void scheduleAfter(double seconds);
    //! Cancels a pending timer (and one waiting for the current run to end).
    void cancelTimer();
    //! Blocks new runs and timers and cancels the pending timer; a run under way finishes.
    virtual void destroy();
    //! Clears the destroyed state; arms nothing.
    void restore();
    //! The callback is called once, at the end of the next run to end; an empty one is ignored.
    void addCallbackOnNextFetch(ORVRemoteResponseCallback callback);

    //! Read without the lock by other parts of the library.
    bool isExecuting() const { return isExecuting_.load(); }
    bool isDestroyed() const;
    //! Whether a timer is armed (main thread only).
    bool hasPendingTimer() const;

    unsigned int type() const { return type_.load(); }
    void setType(unsigned int type) { type_.store(type); }
    //! Whole seconds; 0 or less re-arms nothing.
    qint64 rescheduleInterval() const { return rescheduleInterval_.load(); }
    void setRescheduleInterval(qint64 seconds) { rescheduleInterval_.store(seconds); }
    bool rescheduleAutomatically() const { return rescheduleAutomatically_.load(); }
    void setRescheduleAutomatically(bool on) { rescheduleAutomatically_.store(on); }

    std::shared_ptr<ORVRemoteObject> remoteObject() const { return remoteObject_; }
    std::shared_ptr<ORVRemoteObjectSynchronizerProtocol> synchronizer() const { return synchronizer_; }

protected:
    //! A subclass answers true to skip an attempt; asked on the caller's thread of execute().
    virtual bool shouldIgnoreRequest() { return false; }
    //! A subclass handles the result of a run here, on the synchronizer's worker thread, before
    //! the completed notification and the callbacks.
    virtual void operationCompleted(const std::shared_ptr<ORVRemoteResponse>& response) { (void)response; }

private:
    struct RunGuard;
    void runCompleted(const std::shared_ptr<ORVRemoteResponse>& response);
    void runAbandoned();
    void rescheduleIfAutomatic();

    const std::shared_ptr<ORVRemoteObject> remoteObject_;
    const std::shared_ptr<ORVRemoteObjectSynchronizerProtocol> synchronizer_;

    mutable std::mutex mutex_;
    std::atomic<bool> isExecuting_{false};
    bool isDestroyed_ = false;
    //! The thread running operationCompleted, and the delay it asked for meanwhile.
    std::thread::id completingThread_;
    std::optional<double> delayAfterRun_;
    std::vector<ORVRemoteResponseCallback> callbacks_;

    std::atomic<unsigned int> type_{ORVRemoteOperationTypeFetch};
    std::atomic<qint64> rescheduleInterval_{0};
    std::atomic<bool> rescheduleAutomatically_{false};

    // Main thread only.
    orv::platform::Timer retryTimer_;
};
