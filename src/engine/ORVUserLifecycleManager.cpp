#include "engine/ORVUserLifecycleManager.h"

#include "foundation/ORVPersistence.h"

namespace {
// No key exists for an unknown app: "<prefix>_" alone would mix every app's values.
QString keyFor(const QString& prefix, const QString& appId) {
    if (appId.isEmpty()) {
        return {};
    }
    return QStringLiteral("%1_%2").arg(prefix, appId);
}

std::shared_ptr<ORVPersistence> persistence() {
    return ORVPersistence::sharedPersistence();
}

QString readDefaults(const QString& key) {
    return key.isNull() ? QString() : persistence()->getValueFromUserDefaults(key);
}

void writeDefaults(const QString& value, const QString& key) {
    if (!key.isNull()) {
        persistence()->persistValueInUserDefaults(value, key);
    }
}

void removeDefaults(const QString& key) {
    if (!key.isNull()) {
        persistence()->removeValueFromUserDefaults(key);
    }
}

// The keychain value, else a copy an older version kept in user defaults, moved into the
// keychain: the user-defaults entry goes only once the keychain holds the value.
QString readToken(const QString& key) {
    if (key.isNull()) {
        return {};
    }
    const std::shared_ptr<ORVPersistence> store = persistence();
    const QString fromKeychain = store->getValueFromKeychain(key);
    if (!fromKeychain.isEmpty()) {
        return fromKeychain;
    }
    const QString fromDefaults = store->getValueFromUserDefaults(key);
    if (!fromDefaults.isEmpty() && store->persistValueInKeychain(fromDefaults, key)) {
        store->removeValueFromUserDefaults(key);
    }
    return fromDefaults;
}

void writeToken(const QString& value, const QString& key) {
    if (!key.isNull()) {
        persistence()->persistValueInKeychain(value, key);
    }
}

void clearToken(const QString& key) {
    if (key.isNull()) {
        return;
    }
    const std::shared_ptr<ORVPersistence> store = persistence();
    store->removeValueFromKeychain(key);
    store->removeValueFromUserDefaults(key);
}
} // namespace

QString ORVUserLifecycleManager::externalIdKeyForAppId(const QString& appId) {
    return keyFor(ORVLastKnownExternalIdKeyPrefix, appId);
}

QString ORVUserLifecycleManager::jwtKeyForAppId(const QString& appId) {
    return keyFor(ORVLastKnownJwtKeyPrefix, appId);
}

QString ORVUserLifecycleManager::userIdKeyForAppId(const QString& appId) {
    return keyFor(ORVLastKnownUserIdKeyPrefix, appId);
}

QString ORVUserLifecycleManager::sessionTokenKeyForAppId(const QString& appId) {
    return keyFor(ORVLastKnownSessionTokenKeyPrefix, appId);
}

QString ORVUserLifecycleManager::lastKnownExternalIdForAppId(const QString& appId) {
    return readDefaults(externalIdKeyForAppId(appId));
}

QString ORVUserLifecycleManager::lastKnownUserIdForAppId(const QString& appId) {
    return readDefaults(userIdKeyForAppId(appId));
}

void ORVUserLifecycleManager::setLastKnownExternalId(const QString& externalId, const QString& appId) {
    writeDefaults(externalId, externalIdKeyForAppId(appId));
}

void ORVUserLifecycleManager::setLastKnownUserId(const QString& userId, const QString& appId) {
    writeDefaults(userId, userIdKeyForAppId(appId));
}

void ORVUserLifecycleManager::clearExternalIdForAppId(const QString& appId) {
    removeDefaults(externalIdKeyForAppId(appId));
}

void ORVUserLifecycleManager::clearUserIdForAppId(const QString& appId) {
    removeDefaults(userIdKeyForAppId(appId));
}

QString ORVUserLifecycleManager::lastKnownJwtForAppId(const QString& appId) {
    return readToken(jwtKeyForAppId(appId));
}

QString ORVUserLifecycleManager::lastKnownSessionTokenForAppId(const QString& appId) {
    return readToken(sessionTokenKeyForAppId(appId));
}

void ORVUserLifecycleManager::setLastKnownJwt(const QString& jwt, const QString& appId) {
    writeToken(jwt, jwtKeyForAppId(appId));
}

void ORVUserLifecycleManager::setLastKnownSessionToken(const QString& sessionToken, const QString& appId) {
    writeToken(sessionToken, sessionTokenKeyForAppId(appId));
}

void ORVUserLifecycleManager::clearJwtForAppId(const QString& appId) {
    clearToken(jwtKeyForAppId(appId));
}

void ORVUserLifecycleManager::clearSessionTokenForAppId(const QString& appId) {
    clearToken(sessionTokenKeyForAppId(appId));
}
