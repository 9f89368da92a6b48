#pragma once
// Header-only, so that the benchmarks, which do not link the test support library, wait the
// same way.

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

} // namespace orv::test
