#include "foundation/ORVOrvMessagingSdkScopeURLProvider.h"

#include "platform/core/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace orv::platform;

ORVOrvMessagingSdkScopeURLProvider::ORVOrvMessagingSdkScopeURLProvider(const QString& scopePath)
    : baseScopePath_(scopePath) {}

QString ORVOrvMessagingSdkScopeURLProvider::libraryDirectoryPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(ORVLumivaleConversationsDomain);
}

QUrl ORVOrvMessagingSdkScopeURLProvider::baseDirectory() const {
    const QString path = QDir(libraryDirectoryPath()).filePath(baseScopePath_);
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path)) {
        log(LogLevel::Error, QStringLiteral("failed to create directory: %1")
                                 .arg(QStringLiteral("The directory \u201c%1\u201d could not be created.").arg(path)));
    }
    return QUrl::fromLocalFile(path);
}
