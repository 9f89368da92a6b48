/*
 * Turns a scope path into an owner-only directory below the application's data location and hands
 * it out as a file URL. baseDirectory() looks at the directory on each call and has
 * makePrivateDirectories() work through the chain of levels when the last one is missing or open
 * to others.
 */
#include "foundation/ORVOrvMessagingSdkScopeURLProvider.h"

#include "platform/core/Log.h"
#include "platform/store/PrivateFiles.h"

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
    const QFileInfo info(path);
    if ((!info.isDir() || isOpenToOthers(info)) && !makePrivateDirectories()) {
        log(LogLevel::Error, QStringLiteral("failed to create directory: %1")
                                 .arg(QStringLiteral("The directory \u201c%1\u201d could not be created.").arg(path)));
    }
    // A failure is only logged; the URL is returned either way.
    return QUrl::fromLocalFile(path);
}

bool ORVOrvMessagingSdkScopeURLProvider::makePrivateDirectories() const {
    // The library's directory and each level of the scope's, so that directories an earlier
    // version made with the umask's permissions are narrowed too.
    QString path = libraryDirectoryPath();
    bool made = makePrivateDirectory(path);
    for (const QString& level : baseScopePath_.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path = QDir(path).filePath(level);
        // After one failure no deeper level is tried. For the scope "a/b" the loop visits "a",
        // then "a/b".
        made = made && makePrivateDirectory(path);
    }
    return made;
}
