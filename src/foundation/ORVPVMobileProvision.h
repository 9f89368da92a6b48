#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

//! How the host application was installed; the texts are sent as the client's "installer".
enum ORVReleaseMode : qint64 {
    ORVReleaseModeUnknown = 0,
    ORVReleaseModeSimulator = 1,
    ORVReleaseModeDev = 2,
    ORVReleaseModeAdHoc = 3,
    ORVReleaseModeAppStore = 4,
    ORVReleaseModeEnterprise = 5,
};

//! Reads the provisioning profile "embedded.mobileprovision" in the host application's
//! directory and tells the installation kind from it. Thread-safe.
class ORVPVMobileProvision {
public:
    ORVPVMobileProvision() = delete;

    //! The profile's property list; an empty map when the application has no profile; nullopt
    //! when the file cannot be read or parsed (then the next call reads it again).
    static std::optional<QVariantMap> getMobileProvision();
    static ORVReleaseMode releaseMode();
    //! "Unknown", "Simulator", "Dev", "AdHoc", "AppStore" or "Enterprise".
    static QString releaseModeString();

    //! Parses an XML property list whose root is a dictionary; nullopt on any error.
    static std::optional<QVariantMap> parsePropertyList(const QString& xml);

    //! Forgets the cached profile (tests).
    static void resetCacheForTesting();
};
