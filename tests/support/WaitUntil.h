#pragma once
// Header-only, so that the benchmarks, which do not link the test support library, wait the
// same way.

#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <functional>

namespace orv::test {

//! Spins the main event loop until the predicate holds or the time runs out; returns the predicate.
inline bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired()) {
            return predicate();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        platform::MainQueue::drain();
        QThread::yieldCurrentThread();
    }
    return true;
}

//! Waits as waitUntil does, moving the manual clock over the timers the library sets meanwhile
//! (retries, next turns, realtime delays), but never as far as a request's 30 s reply time-out.
//! Once the predicate holds, the loop runs 20 ms more so that what it set off settles.
inline bool waitAdvancingClock(platform::ManualClock& clock, const std::function<bool()>& predicate,
                               int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (waitUntil(predicate, 100)) {
            waitUntil([] { return false; }, 20);
            return true;
        }
        if (clock.pendingCount() > 0 && clock.nextDelay() < 30000) {
            clock.advance(clock.nextDelay());
        }
    }
    return predicate();
}

} // namespace orv::test
