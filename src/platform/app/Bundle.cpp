/*
 * Answers questions about the host application's identity and files. Info lookups try the Qt
 * application's own values first and fall back to a table of values the host declared. File
 * lookups start from the main bundle directory, which can be overridden, and pass through one
 * check that keeps the result inside that directory. The override and the table are process-wide,
 * each with its own mutex.
 */
#include "platform/app/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <mutex>

namespace orv::platform {
namespace {
std::mutex pathMutex;
// Returns a reference to the shared string, so callers must hold pathMutex for as long as they use
// it. The declared-info table below follows the same rule with infoMutex.
QString& mainBundlePathOverride() {
    static QString path;
    return path;
}

// Turns "shop.example" into "example.shop"; empty labels from doubled or trailing dots are
// dropped.
QString reversedDomain(const QString& domain) {
    QStringList labels = domain.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    std::reverse(labels.begin(), labels.end());
    return labels.join(QLatin1Char('.'));
}

std::mutex infoMutex;
QVariantMap& declaredInfo() {
    static QVariantMap info;
    return info;
}

// Qt reports an unset name or version as an empty string; this maps it to an invalid QVariant,
// which callers test with isValid.
QVariant nonEmpty(const QString& value) {
    return value.isEmpty() ? QVariant() : QVariant(value);
}
} // namespace

// The keys handled by the branches below return before the table is consulted, so a declared value
// under one of them does not show.
QVariant Bundle::objectForInfoDictionaryKey(const QString& key) {
    if (key == BundleDisplayNameKey) {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            return nonEmpty(QGuiApplication::applicationDisplayName());
        }
        return nonEmpty(QCoreApplication::applicationName());
    }
    if (key == BundleNameKey) {
        return nonEmpty(QCoreApplication::applicationName());
    }
    if (key == BundleShortVersionStringKey || key == BundleVersionKey) {
        return nonEmpty(QCoreApplication::applicationVersion());
    }
    if (key == BundleExecutableKey) {
        // Qt can tell the executable's path only once an application object exists.
        if (!QCoreApplication::instance()) {
            return {};
        }
        return nonEmpty(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    }
    if (key == BundleIdentifierKey) {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            const QString desktopName = QGuiApplication::desktopFileName();
            if (!desktopName.isEmpty()) {
                return desktopName;
            }
        }
        // With domain "shop.example" and name "Demo" the result is "example.shop.Demo"; if one
        // part is missing, the other stands alone, and if both are, the value is invalid.
        const QString domain = reversedDomain(QCoreApplication::organizationDomain());
        const QString name = QCoreApplication::applicationName();
        if (domain.isEmpty()) {
            return nonEmpty(name);
        }
        return name.isEmpty() ? domain : domain + QLatin1Char('.') + name;
    }
    std::lock_guard lock(infoMutex);
    return declaredInfo().value(key);
}

void Bundle::setInfoValue(const QString& key, const QVariant& value) {
    std::lock_guard lock(infoMutex);
    if (value.isValid()) {
        declaredInfo().insert(key, value);
    } else {
        declaredInfo().remove(key);
    }
}

QString Bundle::infoString(const QString& key) {
    const QVariant value = objectForInfoDictionaryKey(key);
    return value.isValid() ? value.toString() : QString();
}

QString Bundle::mainBundlePath() {
    {
        std::lock_guard lock(pathMutex);
        // The test is for null, because a null string is what marks the override as unset.
        if (!mainBundlePathOverride().isNull()) {
            return mainBundlePathOverride();
        }
    }
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

QString Bundle::pathForResource(const QString& name, const QString& type) {
    return existingFileInside(mainBundlePath(), type.isEmpty() ? name : name + QLatin1Char('.') + type);
}

QString Bundle::existingFileInside(const QString& directory, const QString& relativePath) {
    const QString root = QDir::cleanPath(directory);
    if (root.isEmpty() || relativePath.isEmpty()) {
        return {};
    }
    // Cleaning resolves ".." before the comparison; a relative path with a leading slash is still
    // joined below the root.
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + relativePath);
    // The closing slash stops sibling directories from matching: from "/opt/app", "../app2/x"
    // becomes "/opt/app2/x", which starts with "/opt/app" but not with "/opt/app/". A root of "/"
    // already ends in one.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!path.startsWith(prefix)) {
        return {};
    }
    // A directory at that path does not count, only a file.
    return QFileInfo(path).isFile() ? path : QString();
}

QUrl Bundle::appStoreReceiptUrl() {
    const QDir storeKit(QDir(mainBundlePath()).filePath(QStringLiteral("StoreKit")));
    const QString sandbox = storeKit.filePath(QStringLiteral("sandboxReceipt"));
    if (QFileInfo(sandbox).isFile()) {
        return QUrl::fromLocalFile(sandbox);
    }
    // Returned without checking that the file exists, so callers must be ready for a missing
    // receipt.
    return QUrl::fromLocalFile(storeKit.filePath(QStringLiteral("receipt")));
}

QString Bundle::resourcePath(const QString& relativePath) {
    return ResourceBundlePath + relativePath;
}

void Bundle::setMainBundlePathForTesting(const QString& path) {
    std::lock_guard lock(pathMutex);
    mainBundlePathOverride() = path;
}

} // namespace orv::platform
