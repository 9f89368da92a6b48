#pragma once

#include <QDateTime>

#include <functional>
#include <memory>

namespace orv::platform {

//! The source of time and of delayed work. The system clock uses real time and QTimer; tests
//! install a ManualClock and advance time without sleeping.
class Clock {
public:
    using Block = std::function<void()>;
    using TimerId = quint64;

    virtual ~Clock() = default;

    //! Wall-clock time in milliseconds since the epoch.
    virtual qint64 nowMs() const = 0;
    //! Runs the block once after delayMs on the calling thread's event loop (which must run one).
    virtual TimerId schedule(qint64 delayMs, Block block) = 0;
    //! Cancels a scheduled block; safe from any thread and after it has run.
    virtual void cancel(TimerId id) = 0;

    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC); }

    static Clock& current();
    //! Installs a clock for the process (tests); nullptr goes back to the system clock.
    static void setCurrent(std::shared_ptr<Clock> clock);
    static std::shared_ptr<Clock> currentShared();
};

//! A clock whose time moves only when advance() is called. Due blocks run inside advance(),
//! on the caller's thread, in deadline order (then in scheduling order).
class ManualClock : public Clock {
public:
    explicit ManualClock(qint64 startMs = 1'700'000'000'000);
    ~ManualClock() override;

    qint64 nowMs() const override;
    TimerId schedule(qint64 delayMs, Block block) override;
    void cancel(TimerId id) override;

    void advance(qint64 ms);
    void setNow(qint64 ms);
    //! The number of blocks still waiting.
    int pendingCount() const;
    //! Milliseconds until the next waiting block, or -1 when none waits.
    qint64 nextDelay() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

//! A one-shot or repeating timer on the current clock, owned by its holder: destroying it or
//! calling stop() guarantees the block does not run afterwards (on the timer's own thread).
class Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void start(qint64 delayMs, Clock::Block block, bool repeats = false);
    void stop();
    bool isActive() const;

private:
    struct State;
    static void arm(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace orv::platform
