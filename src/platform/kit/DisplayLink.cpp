/*
 * Runs registered callbacks once per frame from a single 16 ms Qt timer. The timer calls tick(),
 * which gives the callbacks one common clock reading and then lays out the windows. Adding a
 * callback starts the timer if it is idle and removing the last one stops it; manual mode keeps it
 * stopped.
 */
#include "platform/kit/DisplayLink.h"

#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/Window.h"

#include <QCoreApplication>
#include <QTimer>

#include <vector>

namespace orv::platform::kit {
namespace {

QTimer* frameTimer() {
    // Created on first use and owned by the application object. startTimerIfNeeded() checks that
    // this object exists, and the stop calls run only after a start.
    static QTimer* timer = [] {
        auto* t = new QTimer(QCoreApplication::instance());
        t->setInterval(16);
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t, &QTimer::timeout, t, [] { DisplayLink::shared().tick(); });
        return t;
    }();
    return timer;
}

} // namespace

DisplayLink& DisplayLink::shared() {
    static DisplayLink link;
    return link;
}

DisplayLink::Id DisplayLink::add(Callback callback) {
    const Id id = nextId_++;
    callbacks_.emplace(id, std::move(callback));
    startTimerIfNeeded();
    return id;
}

void DisplayLink::remove(Id id) {
    callbacks_.erase(id);
    if (callbacks_.empty() && timerRunning_) {
        frameTimer()->stop();
        timerRunning_ = false;
    }
}

void DisplayLink::tick() {
    Q_ASSERT_X(MainQueue::isMainThread(), "DisplayLink", "frames run on the main thread");
    // A callback that calls tick() itself, or runs an event loop in which the timer fires, must
    // not start a second frame inside this one.
    if (ticking_) {
        return;
    }
    ticking_ = true;
    const qint64 now = Clock::current().nowMs();
    // Callbacks may change the map, so the loop walks a copy of the ids. One added during a tick
    // first runs in the next.
    std::vector<Id> ids;
    ids.reserve(callbacks_.size());
    for (const auto& [id, callback] : callbacks_) {
        ids.push_back(id);
    }
    for (Id id : ids) {
        // A callback may remove itself or others.
        auto it = callbacks_.find(id);
        if (it != callbacks_.end()) {
            // The copy keeps the function alive while it runs, even if it removes itself from the
            // map.
            Callback callback = it->second;
            callback(now);
        }
    }
    // Layout comes after the callbacks, so what they moved is laid out in the same frame.
    for (Window* window : Window::windowsByLevel()) {
        window->layoutIfNeeded();
    }
    ticking_ = false;
    if (callbacks_.empty() && timerRunning_) {
        frameTimer()->stop();
        timerRunning_ = false;
    }
}

void DisplayLink::setManual(bool manual) {
    manual_ = manual;
    if (manual && timerRunning_) {
        frameTimer()->stop();
        timerRunning_ = false;
    }
    startTimerIfNeeded();
}

void DisplayLink::startTimerIfNeeded() {
    // Without an application object the callback just stays registered; a later add() or
    // setManual() tries again.
    if (manual_ || timerRunning_ || callbacks_.empty() || !QCoreApplication::instance()) {
        return;
    }
    frameTimer()->start();
    timerRunning_ = true;
}

} // namespace orv::platform::kit
