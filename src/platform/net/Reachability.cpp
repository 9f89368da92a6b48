/*
 * Tracks whether the network is reachable and tells one callback when that changes. Readings start
 * in a source, either Qt's network information, a polled look at the interfaces, or one driven by
 * hand, and enter through the handler that start() gives it. The handler drops stale and repeated
 * readings, stores the new status at once, and queues the callback on the main queue. The shared
 * state is held weakly by queued blocks and handlers, so destroying the monitor turns them into
 * no-ops. Starting, stopping and swapping sources all go through the main thread.
 */
#include "platform/net/Reachability.h"

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QObject>

#include <atomic>
#include <mutex>

namespace orv::platform {
namespace {
// Guards the replaceable probe, which any thread may read through currentFlags().
std::mutex probeMutex;
Reachability::Probe& probeRef() {
    static Reachability::Probe probe;
    return probe;
}

// The first interface that is up, running, not a loopback and has an address settles the answer;
// with none the result is 0.
quint32 interfaceFlags() {
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
            !flags.testFlag(QNetworkInterface::IsLoopBack) && !interface.addressEntries().isEmpty()) {
            return ReachabilityFlagReachable;
        }
    }
    return 0;
}

ReachabilityStatus statusFromProbe() {
    const quint32 flags = Reachability::currentFlags();
    // Both bits are masked so that a pending connection counts as unreachable: flags 2 give 2 and
    // mean reachable, while 6 gives 6 and 0 gives 0, which both mean not reachable. The probe
    // cannot tell a cellular link, so WWAN is never answered here.
    return (flags & (ReachabilityFlagReachable | ReachabilityFlagConnectionRequired)) == ReachabilityFlagReachable
               ? ReachabilityStatusReachableViaWiFi
               : ReachabilityStatusNotReachable;
}

// Polls the interface probe while started: Qt 6 has no signal for interface changes.
class ProbeSource : public ReachabilitySource {
public:
    void start(Handler handler) override {
        handler_ = std::move(handler);
        // Gives the first reading at once rather than one poll interval (2000 ms) later.
        poll();
        timer_.start(Reachability::pollIntervalMs, [this] { poll(); }, true);
    }
    void stop() override {
        timer_.stop();
        handler_ = nullptr;
    }

private:
    void poll() {
        if (handler_) {
            handler_(statusFromProbe());
        }
    }

    Timer timer_; // stopped with the source, so the block never outlives it
    Handler handler_;
};

// Follows Qt's network information backend; its instance lives as long as the application.
class NetworkInformationSource : public ReachabilitySource {
public:
    static bool load() {
        if (QNetworkInformation::instance()) {
            return true;
        }
        // The default backend is NetworkManager's (with the transport medium); glib's watches
        // the kernel's routes where NetworkManager is not running.
        return QNetworkInformation::loadDefaultBackend() ||
               QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    }

    // Without a backend instance this reports nothing, so the monitor's status stays unknown.
    void start(Handler handler) override {
        QNetworkInformation* info = QNetworkInformation::instance();
        if (!info) {
            return;
        }
        // The context object is the receiver of both connections, so resetting it in stop() cuts
        // them together.
        context_ = std::make_unique<QObject>();
        QObject* context = context_.get();
        auto report = [info, handler = std::move(handler)] { handler(read(info)); };
        // The status is derived from both reachability and medium, so either signal triggers a
        // fresh read. When both change, the same status may be reported twice; the monitor filters
        // the repeat.
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, context, report);
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, context, report);
        // The signals tell only of changes, so the present state has to be read once by hand.
        report();
    }
    void stop() override { context_.reset(); }

private:
    static ReachabilityStatus read(QNetworkInformation* info) {
        switch (info->reachability()) {
        case QNetworkInformation::Reachability::Disconnected:
            return ReachabilityStatusNotReachable;
        case QNetworkInformation::Reachability::Unknown:
            // The backend has no verdict yet; the interfaces tell whether any link is up.
            return statusFromProbe();
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
        case QNetworkInformation::Reachability::Online:
            break;
        }
        // Any reachable scope counts, even a local one. A medium that is unknown or not cellular
        // is reported as WiFi.
        return info->transportMedium() == QNetworkInformation::TransportMedium::Cellular
                   ? ReachabilityStatusReachableViaWWAN
                   : ReachabilityStatusReachableViaWiFi;
    }

    std::unique_ptr<QObject> context_;
};

std::shared_ptr<ReachabilitySource> makeSystemSource() {
    if (NetworkInformationSource::load()) {
        qCDebug(lcOrv) << "Reachability follows the" << QNetworkInformation::instance()->backendName() << "backend";
        return std::make_shared<NetworkInformationSource>();
    }
    qCDebug(lcOrv) << "No network information backend loads; reachability polls the interfaces";
    return Reachability::makeProbeSource();
}
} // namespace

void ManualReachabilitySource::start(Handler handler) {
    handler_ = std::move(handler);
    // A status set before start() is kept and reported now; unknown is no reading and is held
    // back.
    if (status_ != ReachabilityStatusUnknown) {
        handler_(status_);
    }
}

void ManualReachabilitySource::stop() {
    handler_ = nullptr;
}

void ManualReachabilitySource::setStatus(ReachabilityStatus status) {
    // Stored even while stopped, so that the next start() reports it.
    status_ = status;
    if (handler_) {
        handler_(status);
    }
}

// Lives on the main thread, but status and monitoring are read from any thread.
struct Reachability::State {
    std::shared_ptr<ReachabilitySource> source;
    StatusChangeCallback callback;
    std::atomic<ReachabilityStatus> status{ReachabilityStatusUnknown};
    std::atomic<bool> monitoring{false};
    // Each start opens a new run; a change queued by an earlier run is dropped.
    quint64 run = 0;
};

quint32 Reachability::currentFlags() {
    Probe probe;
    {
        // The probe is copied under the lock and called outside it, so a slow probe holds up
        // nobody and a probe may itself replace the probe.
        std::lock_guard lock(probeMutex);
        probe = probeRef();
    }
    return probe ? probe() : interfaceFlags();
}

void Reachability::setProbeForTesting(Probe probe) {
    std::lock_guard lock(probeMutex);
    probeRef() = std::move(probe);
}

Reachability::Reachability(std::shared_ptr<ReachabilitySource> source) : d(std::make_shared<State>()) {
    d->source = std::move(source);
}

Reachability::~Reachability() {
    if (d->monitoring.load() && d->source) {
        // A new run number makes a block that still holds the state drop its queued change.
        ++d->run;
        d->source->stop();
    }
}

Reachability& Reachability::shared() {
    // The object is never deleted, so no destructor runs for it during process exit.
    static Reachability* monitor = new Reachability();
    return *monitor;
}

ReachabilityStatus Reachability::status() const {
    return d->status.load();
}

bool Reachability::isMonitoring() const {
    return d->monitoring.load();
}

void Reachability::setStatusChangeCallback(StatusChangeCallback callback) {
    if (!MainQueue::isMainThread()) {
        // The callback is touched on the main thread only and needs no lock; a call from another
        // thread hands it over, and is dropped if the monitor has gone by then.
        MainQueue::async([weak = std::weak_ptr<State>(d), callback = std::move(callback)]() mutable {
            if (auto state = weak.lock()) {
                state->callback = std::move(callback);
            }
        });
        return;
    }
    d->callback = std::move(callback);
}

void Reachability::startMonitoring() {
    MainQueue::ensureAsync([weak = std::weak_ptr<State>(d)] {
        if (auto state = weak.lock()) {
            start(state);
        }
    });
}

void Reachability::stopMonitoring() {
    MainQueue::ensureAsync([weak = std::weak_ptr<State>(d)] {
        if (auto state = weak.lock()) {
            stop(state);
        }
    });
}

void Reachability::setSource(std::shared_ptr<ReachabilitySource> source) {
    MainQueue::ensureAsync([weak = std::weak_ptr<State>(d), source = std::move(source)]() mutable {
        auto state = weak.lock();
        if (!state) {
            return;
        }
        const bool wasMonitoring = state->monitoring.load();
        // Stopping resets the status to unknown, so the new source's first reading counts as a
        // change even if it equals the old one.
        stop(state);
        state->source = std::move(source);
        if (wasMonitoring) {
            start(state);
        }
    });
}

void Reachability::start(const std::shared_ptr<State>& state) {
    if (state->monitoring.load()) {
        return;
    }
    // Also reached after setSource(nullptr), which is how the system source comes back.
    if (!state->source) {
        state->source = makeSystemSource();
    }
    state->monitoring.store(true);
    // The run must be opened before the source starts, because a source may report from inside its
    // start().
    const quint64 run = ++state->run;
    std::weak_ptr<State> weak = state;
    state->source->start([weak, run](ReachabilityStatus status) {
        auto state = weak.lock();
        // The exchange both stores the reading and detects a repeat. status() therefore shows the
        // new value before the callback has run.
        if (!state || state->run != run || state->status.exchange(status) == status) {
            return;
        }
        // Delivered from the queue, so that no caller of the monitor or the source is inside it.
        MainQueue::async([weak, run, status] {
            auto state = weak.lock();
            // Checked again on delivery: a stop or restart may have come between queueing and
            // running.
            if (!state || state->run != run) {
                return;
            }
            // Called through a copy, so the callback may replace itself while it runs.
            StatusChangeCallback callback = state->callback;
            if (callback) {
                callback(status);
            }
        });
    });
}

void Reachability::stop(const std::shared_ptr<State>& state) {
    if (!state->monitoring.exchange(false)) {
        return;
    }
    // Closing the run before stopping the source discards anything the source reports on its way
    // out.
    ++state->run;
    state->status.store(ReachabilityStatusUnknown);
    state->source->stop();
}

std::shared_ptr<ReachabilitySource> Reachability::makeProbeSource() {
    return std::make_shared<ProbeSource>();
}

} // namespace orv::platform
