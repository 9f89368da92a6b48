#pragma once

#include <QString>
#include <QVersionNumber>

namespace orv::platform {

//! Facts about the device the library runs on.
class Device {
public:
    //! A short description of the machine, e.g. "PC x86_64" (from QSysInfo).
    static QString model();
    //! The operating system's name and version (QSysInfo::productType/productVersion).
    static QString systemName();
    static QString systemVersion();

    //! The platform level the library behaves as: fixed at the newest system level the library
    //! distinguishes, so every version test takes its newest branch.
    static QVersionNumber platformLevel();
    //! Whether platformLevel() is at least major.minor.
    static bool isPlatformLevelAtLeast(int major, int minor = 0);
};

} // namespace orv::platform
