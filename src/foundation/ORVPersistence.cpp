/*
 * Keeps small strings in the keychain and the user defaults, and builds the device identifier, the
 * push token and the most recent integration ID on them. Stored values are reached through
 * ensureProtectedDataAvailable(), on the main thread and only while protected data can be read;
 * otherwise reads come back null and writes do nothing. The identifier is sought in the process's
 * cache, the keychain, the defaults and the legacy entries, in that order. The identifier and the
 * push token have a cache and a mutex each, and neither mutex is held while waiting for the main
 * thread.
 */
#include "foundation/ORVPersistence.h"

#include "foundation/ORVHelpers.h"
#include "platform/app/Application.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/store/UserDefaults.h"

#include <QUuid>

#include <mutex>
#include <optional>

using namespace orv::platform;

namespace {
std::mutex sharedMutex;
std::shared_ptr<ORVPersistence>& sharedRef() {
    static std::shared_ptr<ORVPersistence> shared;
    return shared;
}

const QString& currentAccessibility() {
    return KeychainAccessibleAfterFirstUnlockThisDeviceOnly;
}
const QString& legacyAccessibility() {
    return KeychainAccessibleAlwaysThisDeviceOnly;
}
} // namespace

ORVPersistence::ORVPersistence(std::shared_ptr<Application> application) : application_(std::move(application)) {}

// Created on first use. After setSharedPersistence(nullptr) the next call makes a fresh default
// instance.
std::shared_ptr<ORVPersistence> ORVPersistence::sharedPersistence() {
    std::lock_guard lock(sharedMutex);
    if (!sharedRef()) {
        sharedRef() = std::make_shared<ORVPersistence>(Application::sharedPtr());
    }
    return sharedRef();
}

void ORVPersistence::setSharedPersistence(std::shared_ptr<ORVPersistence> persistence) {
    std::lock_guard lock(sharedMutex);
    sharedRef() = std::move(persistence);
}

std::shared_ptr<Application> ORVPersistence::application() const {
    std::lock_guard lock(mutex_);
    return application_;
}

void ORVPersistence::setApplication(std::shared_ptr<Application> application) {
    std::lock_guard lock(mutex_);
    application_ = std::move(application);
}

// Skips the handler when there is no application or its protected data is locked, without telling
// the caller. Callers therefore preset their result to the failure value, such as false or a null
// string, and let the handler overwrite it. Their handlers capture locals by reference, so this
// must not return before the handler has finished.
void ORVPersistence::ensureProtectedDataAvailable(const Handler& handler) const {
    if (!handler) {
        return;
    }
    // Copied out under mutex_, which is released again before the wait for the main thread.
    const std::shared_ptr<Application> app = application();
    ORVEnsureMainThread([&] {
        if (app && app->isProtectedDataAvailable()) {
            handler();
        }
    });
}

KeychainQuery ORVPersistence::keychainQueryForValue(const QString& key, const QString& accessibility) const {
    KeychainQuery query;
    query.service = ORVKeychainService;
    query.account = key;
    query.accessibility = accessibility;
    query.returnData = true;
    query.returnAttributes = true;
    return query;
}

// Makes no protected data check of its own, so it is called from inside a handler that has passed
// one. Any status but success reads as a null string.
QString ORVPersistence::getValueFromKeychain(const QString& key, const QString& accessibility) const {
    QByteArray data;
    if (Keychain::copyMatching(keychainQueryForValue(key, accessibility), &data) != KeychainSuccess) {
        return {};
    }
    return QString::fromUtf8(data);
}

QString ORVPersistence::getValueFromKeychain(const QString& key) const {
    QString result;
    ensureProtectedDataAvailable([&] {
        const QString value = getValueFromKeychain(key, currentAccessibility());
        // An empty stored value counts as missing and lets the legacy lookup run.
        if (!value.isEmpty()) {
            result = value;
            return;
        }
        const QString legacy = getValueFromKeychain(key, legacyAccessibility());
        if (legacy.isEmpty()) {
            return;
        }
        // Move the item to the current accessibility; the old one goes only once the new one holds
        // the value, so a failed write loses nothing.
        if (persistValueInKeychain(legacy, key)) {
            removeValueFromKeychain(key, legacyAccessibility());
        }
        // Returned whether or not the move succeeded; after a failed one the next read finds the
        // legacy item and tries again.
        result = legacy;
    });
    return result.isEmpty() ? QString() : result;
}

QString ORVPersistence::getValueFromUserDefaults(const QString& key) const {
    QString result;
    ensureProtectedDataAvailable([&] { result = UserDefaults::standard().stringForKey(key); });
    return result;
}

// An empty string is stored, but a null one is refused. The result is true only when the keychain
// confirmed the write.
bool ORVPersistence::persistValueInKeychain(const QString& value, const QString& key) const {
    if (value.isNull()) {
        logLine(QStringLiteral("<ORVMESSAGINGSDK::WARNING> Tried to persist a nil value to keychain."));
        return false;
    }
    const QByteArray data = value.toUtf8();
    // Stays in place when the handler is skipped, so locked protected data is reported as a failed
    // write.
    qint32 status = KeychainNotAvailable;
    ensureProtectedDataAvailable([&] {
        const KeychainQuery query = keychainQueryForValue(key, currentAccessibility());
        status = Keychain::add(query, data);
        // Adding does not overwrite, so an item that already exists is updated instead.
        if (status == KeychainDuplicateItem) {
            status = Keychain::update(query, data);
        }
    });
    return status == KeychainSuccess;
}

// A null value removes the key, while an empty one is stored.
void ORVPersistence::persistValueInUserDefaults(const QString& value, const QString& key) const {
    ensureProtectedDataAvailable([&] {
        UserDefaults& defaults = UserDefaults::standard();
        if (value.isNull()) {
            defaults.removeObjectForKey(key);
        } else {
            defaults.setObject(value, key);
        }
        defaults.synchronize();
    });
}

bool ORVPersistence::removeValueFromKeychain(const QString& key, const QString& accessibility) const {
    return Keychain::remove(keychainQueryForValue(key, accessibility)) == KeychainSuccess;
}

// Removes only the item with the current accessibility.
bool ORVPersistence::removeValueFromKeychain(const QString& key) const {
    bool removed = false;
    ensureProtectedDataAvailable([&] { removed = removeValueFromKeychain(key, currentAccessibility()); });
    return removed;
}

void ORVPersistence::removeValueFromUserDefaults(const QString& key) const {
    ensureProtectedDataAvailable([&] {
        UserDefaults& defaults = UserDefaults::standard();
        defaults.removeObjectForKey(key);
        defaults.synchronize();
    });
}

namespace {
// The device identifier found or made by this process; never cleared (but by tests).
std::mutex identifierMutex;
QString& identifierCache() {
    static QString identifier;
    return identifier;
}

QString cachedIdentifier() {
    std::lock_guard lock(identifierMutex);
    return identifierCache();
}

void setCachedIdentifier(const QString& identifier) {
    std::lock_guard lock(identifierMutex);
    identifierCache() = identifier;
}
} // namespace

// Gives the identifier, or a null string when none is found and `generate` is false. An
// unsuccessful lookup is not cached, so the next call searches again.
QString ORVGetUniqueDeviceIdentifierInternal(bool generate) {
    QString identifier = cachedIdentifier();
    if (!identifier.isEmpty()) {
        return identifier;
    }
    // The lookup runs as one block on the main thread, so two callers never both make an
    // identifier; the cache lock is not held while waiting for the main thread.
    ORVEnsureMainThread([&] {
        // Checked again because another caller may have filled the cache while this one waited for
        // its turn on the main thread.
        identifier = cachedIdentifier();
        if (!identifier.isEmpty()) {
            return;
        }
        const std::shared_ptr<ORVPersistence> persistence = ORVPersistence::sharedPersistence();
        identifier = persistence->getValueFromKeychain(ORVUniqueDeviceIdentifierAccount);
        if (identifier.isEmpty()) {
            identifier = persistence->getValueFromUserDefaults(ORVUniqueDeviceIdentifierDefaultsKey);
        }
        if (identifier.isEmpty()) {
            identifier = ORVGetLegacyUniqueDeviceIdentifier();
        }
        if (identifier.isEmpty() && generate) {
            identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            // Cached before it is saved, so the process keeps using this identifier whatever
            // becomes of the write.
            setCachedIdentifier(identifier);
            saveUniqueIdentifierWithFallback(identifier);
            return;
        }
        if (!identifier.isEmpty()) {
            setCachedIdentifier(identifier);
        }
    });
    return identifier.isEmpty() ? QString() : identifier;
}

QString ORVGetUniqueDeviceIdentifier() {
    return ORVGetUniqueDeviceIdentifierInternal(false);
}

QString ORVGetOrGenerateUniqueDeviceIdentifier() {
    return ORVGetUniqueDeviceIdentifierInternal(true);
}

QString ORVGetLegacyUniqueDeviceIdentifier() {
    const std::shared_ptr<ORVPersistence> persistence = ORVPersistence::sharedPersistence();
    const QString fromKeychain = persistence->getValueFromKeychain(ORVLegacyUniqueDeviceIdentifierAccount);
    if (!fromKeychain.isEmpty()) {
        return fromKeychain;
    }
    return persistence->getValueFromUserDefaults(ORVLegacyUniqueDeviceIdentifierDefaultsKey);
}

// Moves an identifier from the legacy entries to the current ones. The lookup falls back to the
// legacy entries itself, so it has to come before they are removed; when a current identifier
// exists, that one is saved and the legacy one is dropped.
void ORVUpgradeLegacyUniqueDeviceIdentifier() {
    if (ORVGetLegacyUniqueDeviceIdentifier().isEmpty()) {
        return;
    }
    const QString identifier = ORVGetUniqueDeviceIdentifier();
    if (identifier.isEmpty()) {
        // Nothing to keep under the current keys: leave the legacy entries in place.
        return;
    }
    saveUniqueIdentifierWithFallback(identifier);
    const std::shared_ptr<ORVPersistence> persistence = ORVPersistence::sharedPersistence();
    persistence->removeValueFromUserDefaults(ORVLegacyUniqueDeviceIdentifierDefaultsKey);
    persistence->removeValueFromKeychain(ORVLegacyUniqueDeviceIdentifierAccount);
}

// The defaults are written only when the keychain write fails, which matches the lookup's order of
// keychain first.
void saveUniqueIdentifierWithFallback(const QString& identifier) {
    const std::shared_ptr<ORVPersistence> persistence = ORVPersistence::sharedPersistence();
    if (!persistence->persistValueInKeychain(identifier, ORVUniqueDeviceIdentifierAccount)) {
        persistence->persistValueInUserDefaults(identifier, ORVUniqueDeviceIdentifierDefaultsKey);
    }
}

namespace {

// Every request's headers ask for the push token, from the session's threads: reading the
// defaults takes a turn of the main thread each time, so the value is kept, per defaults file,
// and replaced by every write through ORVSetPushNotificationDeviceToken.
struct PushTokenCache {
    std::mutex mutex;
    QString file;
    QString token;
    // Tells a cached null token, meaning that none is stored, from a token not looked up yet.
    bool known = false;
    quint64 writes = 0; // a read that a write overtook keeps nothing
};

PushTokenCache& pushTokenCache() {
    static PushTokenCache cache;
    return cache;
}

} // namespace

QString ORVGetPushNotificationDeviceToken() {
    const QString file = UserDefaults::filePath();
    PushTokenCache& cache = pushTokenCache();
    quint64 writes = 0;
    {
        std::lock_guard lock(cache.mutex);
        // A change of the defaults file makes the kept token a miss.
        if (cache.known && cache.file == file) {
            return cache.token;
        }
        writes = cache.writes;
    }
    // Read without the lock: the read waits for the main thread, which may want the value too.
    const QString token = ORVPersistence::sharedPersistence()->getValueFromUserDefaults(ORVPushNotificationDeviceTokenKey);
    std::lock_guard lock(cache.mutex);
    // Had a write raised the count from 3 to 4 during the read, the token read might be the old
    // one: it is returned to this caller but not kept.
    if (cache.writes == writes) {
        cache.file = file;
        cache.token = token;
        cache.known = true;
    }
    return token;
}

void ORVSetPushNotificationDeviceToken(const QString& token) {
    // Stored before the cache is invalidated. The other way round, a reader in between could pick
    // up the old token with the new count and keep it.
    ORVPersistence::sharedPersistence()->persistValueInUserDefaults(token, ORVPushNotificationDeviceTokenKey);
    PushTokenCache& cache = pushTokenCache();
    std::lock_guard lock(cache.mutex);
    // The new token is not put in the cache; the next get reads it back from the defaults.
    cache.known = false;
    ++cache.writes;
}

// Shortens a token to its last four characters: "a1b2c3d4" becomes "…c3d4".
QString ORVMaskedPushToken(const QString& token) {
    return QStringLiteral("…") + token.right(4);
}

QString ORVGetMostRecentIntegrationID() {
    return ORVPersistence::sharedPersistence()->getValueFromKeychain(ORVMostRecentIntegrationIdKey);
}

// A null ID is refused with a logged warning and leaves the stored one as it was.
void ORVSetMostRecentIntegrationID(const QString& integrationId) {
    ORVPersistence::sharedPersistence()->persistValueInKeychain(integrationId, ORVMostRecentIntegrationIdKey);
}

// Empties only the copy in memory; an identifier already stored is found again by the next lookup.
void ORVResetUniqueDeviceIdentifierCacheForTesting() {
    setCachedIdentifier(QString());
}
