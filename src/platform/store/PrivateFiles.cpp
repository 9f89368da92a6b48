/*
 * Creates files and directories with owner-only permissions, narrows existing ones that group or
 * others can reach, and clears out old temporary files. Creation and narrowing both report success
 * as a bool, while the cleanup reports nothing. No state is kept between calls; each one looks at
 * the file system afresh.
 */
#include "platform/store/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace orv::platform {
namespace {

constexpr qint64 StaleAfterSeconds = 60;

//! The existing path with nothing open to others, narrowed to `permissions` when needed.
bool narrowed(const QFileInfo& info, QFileDevice::Permissions permissions) {
    // Permissions already closed to others are left as they are, even when they differ from the
    // requested set.
    return !isOpenToOthers(info) || QFile::setPermissions(info.absoluteFilePath(), permissions);
}

} // namespace

bool isOpenToOthers(const QFileInfo& info) {
    return info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                 QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

bool makePrivateDirectory(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) {
        return narrowed(info, PrivateDirectoryPermissions);
    }
    if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }
    // Another thread may make it at the same moment.
    return QDir().mkdir(path, PrivateDirectoryPermissions) || QFileInfo(path).isDir();
}

bool makePrivateFile(const QString& path) {
    const QFileInfo info(path);
    if (info.exists()) {
        return narrowed(info, PrivateFilePermissions);
    }
    if (!QFileInfo(info.absolutePath()).isDir() && !makePrivateDirectory(info.absolutePath())) {
        return false;
    }
    QFile file(path);
    // NewOnly makes the open fail rather than truncate a file created since the check above; the
    // existence test then counts that file as success.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFilePermissions) || QFileInfo::exists(path);
}

void removeStaleTemporaries(const QString& directory) {
    // "state.aB3xYz" matches, but "state.json.aB3xYz" does not, because the part before the suffix
    // may hold no dot.
    static const QRegularExpression temporary(QStringLiteral("^[^.]+\\.[A-Za-z0-9]{6}$"));
    const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-StaleAfterSeconds);
    const QDir dir(directory);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        if (temporary.match(entry.fileName()).hasMatch() && entry.lastModified().toUTC() < staleBefore) {
            QFile::remove(entry.absoluteFilePath());
        }
    }
}

} // namespace orv::platform
