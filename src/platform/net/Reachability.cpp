#include "platform/net/Reachability.h"

#include <QNetworkInterface>

#include <mutex>

namespace orv::platform {
namespace {
std::mutex probeMutex;
Reachability::Probe& probeRef() {
    static Reachability::Probe probe;
    return probe;
}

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
} // namespace

quint32 Reachability::currentFlags() {
    Probe probe;
    {
        std::lock_guard lock(probeMutex);
        probe = probeRef();
    }
    return probe ? probe() : interfaceFlags();
}

void Reachability::setProbeForTesting(Probe probe) {
    std::lock_guard lock(probeMutex);
    probeRef() = std::move(probe);
}

} // namespace orv::platform
