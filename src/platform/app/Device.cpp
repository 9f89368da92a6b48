#include "platform/app/Device.h"

#include <QSysInfo>

namespace orv::platform {

QString Device::model() {
    return QStringLiteral("PC ") + QSysInfo::currentCpuArchitecture();
}

QString Device::systemName() {
    return QSysInfo::productType();
}

QString Device::systemVersion() {
    return QSysInfo::productVersion();
}

QVersionNumber Device::platformLevel() {
    // The newest system level the library tells apart; older branches are never taken here.
    return QVersionNumber(13, 0);
}

bool Device::isPlatformLevelAtLeast(int major, int minor) {
    return platformLevel() >= QVersionNumber(major, minor);
}

} // namespace orv::platform
