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

//! As waitUntil, moving the manual clock on to its next timer whenever the loop is idle, so that
//! delays and retries pass at once; timers 30 s or more away (reply time-outs) are left alone.
inline bool runUntilAdvancing(platform::ManualClock& clock, const std::function<bool()>& done,
                              int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (waitUntil(done, 100)) {
            // Let what the last step queued run too.
            waitUntil([] { return false; }, 20);
            return true;
        }
        if (clock.pendingCount() > 0 && clock.nextDelay() < 30000) {
            clock.advance(clock.nextDelay());
        }
    }
    return done();
}

} // namespace orv::test
