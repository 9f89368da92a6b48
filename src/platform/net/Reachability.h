#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace orv::platform {

//! Reachability flags as a synchronous probe reports them.
enum ReachabilityFlag : quint32 {
    ReachabilityFlagReachable = 2,
    ReachabilityFlagConnectionRequired = 4,
};

//! What a reachability monitor knows of the network.
enum ReachabilityStatus {
    ReachabilityStatusUnknown = -1,         //!< not yet known (not monitoring, or no reading yet)
    ReachabilityStatusNotReachable = 0,
    ReachabilityStatusReachableViaWWAN = 1, //!< over a cellular network
    ReachabilityStatusReachableViaWiFi = 2, //!< over WLAN, or any other network that is not cellular
};

//! Where a monitor's readings come from. A source is started and stopped by its monitor on the
//! main thread, and reports readings there, through the handler given to start(); it may report
//! the same status more than once. After stop() returns it reports nothing more.
class ReachabilitySource {
public:
    using Handler = std::function<void(ReachabilityStatus)>;

    virtual ~ReachabilitySource() = default;
    virtual void start(Handler handler) = 0;
    virtual void stop() = 0;
};

//! A source that tests drive: setStatus() reports a reading at once while started.
class ManualReachabilitySource : public ReachabilitySource {
public:
    void start(Handler handler) override;
    void stop() override;

    //! Reports the status now when started (main thread); the status is reported on start too.
    void setStatus(ReachabilityStatus status);
    ReachabilityStatus status() const { return status_; }
    bool isStarted() const { return static_cast<bool>(handler_); }

private:
    Handler handler_;
    ReachabilityStatus status_ = ReachabilityStatusUnknown;
};

//! The synchronous network probe, and the network-reachability monitor with change events.
//!
//! The monitor's contract, as the engine uses it:
//! - Threads: setStatusChangeCallback(), startMonitoring() and stopMonitoring() belong to the main
//!   thread (called elsewhere they are queued to it). The callback runs on the main thread, never
//!   inside those calls, and holds no lock of the monitor: it may stop or restart the monitor.
//! - How often: once per change of status(), the first reading after a start included (from
//!   unknown to a known status); a reading equal to the current status calls nothing. The system
//!   source follows Qt's network information backend ("networkmanager", else "glib"), which
//!   reports as the system does; where none loads it polls the interface probe every
//!   pollIntervalMs (only while started).
//! - Teardown: stopMonitoring() stops the source (no poll timer or backend connection is left) and
//!   sets the status back to unknown without calling the callback; from then on the callback is
//!   not called. Destroying the monitor stops it. The callback is kept across stop and start.
class Reachability {
public:
    using Probe = std::function<quint32()>;
    using StatusChangeCallback = std::function<void(ReachabilityStatus)>;

    static constexpr qint64 pollIntervalMs = 2000;

    //! Reads the flags now: reachable when any interface is up, running, not a loopback and
    //! has an address; a connection is never reported as required.
    static quint32 currentFlags();

    //! Replaces the probe (tests); an empty function restores the interface probe.
    static void setProbeForTesting(Probe probe);

    //! A monitor on `source`; without one, on the system's source (Qt's network information, else
    //! the polled interface probe), chosen at the first start.
    explicit Reachability(std::shared_ptr<ReachabilitySource> source = {});
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    //! The process's shared monitor (made on first use; never destroyed).
    static Reachability& shared();

    //! The last reading; unknown while not monitoring. Safe from any thread.
    ReachabilityStatus status() const;
    bool isMonitoring() const;

    void setStatusChangeCallback(StatusChangeCallback callback);
    void startMonitoring();
    void stopMonitoring();

    //! Replaces the source (tests drive a ManualReachabilitySource); a monitoring monitor stops
    //! the old source and starts the new one. nullptr goes back to the system's source.
    void setSource(std::shared_ptr<ReachabilitySource> source);

    //! The polling source on the interface probe (what the system source falls back to); it
    //! polls on the current clock, so tests advance a ManualClock.
    static std::shared_ptr<ReachabilitySource> makeProbeSource();

private:
    struct State;
    static void start(const std::shared_ptr<State>& state);
    static void stop(const std::shared_ptr<State>& state);

    std::shared_ptr<State> d;
};

} // namespace orv::platform
