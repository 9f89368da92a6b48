#include "platform/store/UserDefaults.h"

#include "platform/store/PrivateFiles.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <mutex>

namespace orv::platform {
namespace {
// QSettings objects are made per access (the location may move between tests); this lock keeps
// a read-modify-sync of one thread from interleaving with another's.
std::recursive_mutex storeMutex;

std::unique_ptr<QSettings> openStore() {
    return std::make_unique<QSettings>(UserDefaults::filePath(), QSettings::IniFormat);
}

//! The store about to be written: its file is made owner-only first, so that QSettings, which
//! replaces the file keeping its permissions, never writes the values where others can read them.
std::unique_ptr<QSettings> openStoreForWriting() {
    makePrivateFile(UserDefaults::filePath());
    return openStore();
}
} // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults;
    return defaults;
}

QString UserDefaults::filePath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(dir).filePath(QStringLiteral("UserDefaults.ini"));
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    std::lock_guard lock(storeMutex);
    auto store = openStore();
    return store->contains(key) ? store->value(key) : QVariant();
}

QString UserDefaults::stringForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    if (!value.isValid()) {
        return {};
    }
    QString text = value.toString();
    return text.isNull() ? QStringLiteral("") : text;
}

qint64 UserDefaults::integerForKey(const QString& key) const {
    bool ok = false;
    const qint64 value = objectForKey(key).toLongLong(&ok);
    return ok ? value : 0;
}

void UserDefaults::setObject(const QVariant& value, const QString& key) {
    if (!value.isValid() || value.isNull()) {
        removeObjectForKey(key);
        return;
    }
    std::lock_guard lock(storeMutex);
    openStoreForWriting()->setValue(key, value);
}

void UserDefaults::setInteger(qint64 value, const QString& key) {
    setObject(QVariant(value), key);
}

void UserDefaults::removeObjectForKey(const QString& key) {
    std::lock_guard lock(storeMutex);
    openStoreForWriting()->remove(key);
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(storeMutex);
    auto store = openStoreForWriting();
    store->sync();
    return store->status() == QSettings::NoError;
}

} // namespace orv::platform
