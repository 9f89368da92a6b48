#pragma once

#include <QHostAddress>
#include <QString>

namespace orv::platform {

//! Whether host is a loopback address (127.0.0.0/8 or ::1), the only hosts plain http and ws
//! may reach. Names are not resolved: "localhost" is not an address.
inline bool isLoopbackHost(const QString& host) {
    QHostAddress address;
    // QUrl keeps IPv6 hosts without brackets.
    return address.setAddress(host) && address.isLoopback();
}

} // namespace orv::platform
