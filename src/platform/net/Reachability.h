#pragma once

#include <QtGlobal>

#include <functional>

namespace orv::platform {

//! Reachability flags as a synchronous probe reports them.
enum ReachabilityFlag : quint32 {
    ReachabilityFlagReachable = 2,
    ReachabilityFlagConnectionRequired = 4,
};

//! A synchronous network probe.
class Reachability {
public:
    using Probe = std::function<quint32()>;

    //! Reads the flags now: reachable when any interface is up, running, not a loopback and
    //! has an address; a connection is never reported as required.
    static quint32 currentFlags();

    //! Replaces the probe (tests); an empty function restores the interface probe.
    static void setProbeForTesting(Probe probe);
};

} // namespace orv::platform
