#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

namespace orv::platform {

//! Info keys of the host's bundle, answered from the Qt application.
inline const QString BundleDisplayNameKey = QStringLiteral("CFBundleDisplayName");
inline const QString BundleNameKey = QStringLiteral("CFBundleName");
inline const QString BundleShortVersionStringKey = QStringLiteral("CFBundleShortVersionString");
inline const QString BundleVersionKey = QStringLiteral("CFBundleVersion");
inline const QString BundleExecutableKey = QStringLiteral("CFBundleExecutable");
inline const QString BundleIdentifierKey = QStringLiteral("CFBundleIdentifier");

//! The library's resource bundle, a Qt resource prefix.
inline const QString ResourceBundlePath = QStringLiteral(":/OrvMessagingSdk.bundle/");

//! The host application's bundle: its directory and its info values.
class Bundle {
public:
    //! The info value for one of the keys above, or an invalid QVariant when the application
    //! has none:
    //! display name: QGuiApplication::applicationDisplayName (falls back to the name);
    //! name: QCoreApplication::applicationName; short version and version:
    //! QCoreApplication::applicationVersion; executable: the file name of the executable;
    //! identifier: the desktop file name, else the reversed organisation domain plus the name.
    //! Any other key: the value the host declared with setInfoValue.
    static QVariant objectForInfoDictionaryKey(const QString& key);
    //! Declares an info value the application cannot tell by itself (a usage description, for
    //! example); an invalid QVariant removes it. Callable from any thread.
    static void setInfoValue(const QString& key, const QVariant& value);
    static QString infoString(const QString& key);

    //! The directory of the host application (QCoreApplication::applicationDirPath), or the
    //! directory set for testing.
    static QString mainBundlePath();
    //! "<main bundle>/<name>.<type>" when that file exists inside the main bundle, else a null
    //! string.
    static QString pathForResource(const QString& name, const QString& type);
    //! "<directory>/<relativePath>" when that file exists and the path, with its "." and ".."
    //! segments resolved, stays inside the directory; else a null string.
    static QString existingFileInside(const QString& directory, const QString& relativePath);
    //! Where a store receipt would be: "<main bundle>/StoreKit/sandboxReceipt" when that file
    //! exists, else "<main bundle>/StoreKit/receipt".
    static QUrl appStoreReceiptUrl();

    //! The resource bundle's path of a resource: ResourceBundlePath + relativePath.
    static QString resourcePath(const QString& relativePath);

    //! Points mainBundlePath at another directory (tests); a null string restores the default.
    static void setMainBundlePathForTesting(const QString& path);
};

} // namespace orv::platform
