#pragma once

#include <QtGlobal>

#include <functional>
#include <map>

namespace orv::platform::kit {

//! The frame clock. It ticks only while something moves: each registered callback keeps it
//! running. A tick reads the clock, calls the callbacks with the time, and runs the layout pass
//! of every window. In manual mode (tests) it ticks only when tick() is called, which
//! kit::testing::advance does in 1/60-s steps. Main thread only.
class DisplayLink {
public:
    using Callback = std::function<void(qint64 nowMs)>;
    using Id = quint64;

    static DisplayLink& shared();

    //! Calls the callback on every frame until removed.
    Id add(Callback callback);
    void remove(Id id);
    bool isRunning() const { return !callbacks_.empty(); }

    //! Runs one frame now.
    void tick();
    void setManual(bool manual);
    bool isManual() const { return manual_; }

private:
    DisplayLink() = default;
    void startTimerIfNeeded();

    std::map<Id, Callback> callbacks_;
    Id nextId_ = 1;
    bool manual_ = false;
    bool timerRunning_ = false;
    bool ticking_ = false;
};

} // namespace orv::platform::kit
