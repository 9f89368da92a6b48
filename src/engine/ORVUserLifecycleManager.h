#pragma once

#include <QString>

// Key prefixes of the last known identity per app; each key is "<prefix>_<appId>".
inline const QString ORVLastKnownExternalIdKeyPrefix = QStringLiteral("ORVMESSAGINGSDK_LAST_KNOWN_EXTERNAL_ID");
inline const QString ORVLastKnownJwtKeyPrefix = QStringLiteral("ORVMESSAGINGSDK_LAST_KNOWN_JWT");
inline const QString ORVLastKnownUserIdKeyPrefix = QStringLiteral("ORVMESSAGINGSDK_LAST_KNOWN_USER_ID");
inline const QString ORVLastKnownSessionTokenKeyPrefix = QStringLiteral("ORVMESSAGINGSDK_LAST_KNOWN_SESSION_TOKEN");

//! Owns the user's identity across launches and the switches between users.
//!
//! The class methods keep the last known identity per app identifier through ORVPersistence
//! (main thread, protected-data gate): external and user identifiers in user defaults, the JSON
//! Web Token and the session token in the keychain. A null or empty app identifier names no
//! key: reads answer a null string and writes and clears do nothing.
class ORVUserLifecycleManager {
public:
    static QString externalIdKeyForAppId(const QString& appId);
    static QString jwtKeyForAppId(const QString& appId);
    static QString userIdKeyForAppId(const QString& appId);
    static QString sessionTokenKeyForAppId(const QString& appId);

    static QString lastKnownExternalIdForAppId(const QString& appId);
    static QString lastKnownUserIdForAppId(const QString& appId);
    //! A null value removes the entry.
    static void setLastKnownExternalId(const QString& externalId, const QString& appId);
    static void setLastKnownUserId(const QString& userId, const QString& appId);
    static void clearExternalIdForAppId(const QString& appId);
    static void clearUserIdForAppId(const QString& appId);

    //! The keychain value; else a copy an older version left in user defaults, which is moved
    //! into the keychain (the user-defaults entry is removed only once the keychain holds it).
    static QString lastKnownJwtForAppId(const QString& appId);
    static QString lastKnownSessionTokenForAppId(const QString& appId);
    //! A null value writes nothing and logs the persistence warning.
    static void setLastKnownJwt(const QString& jwt, const QString& appId);
    static void setLastKnownSessionToken(const QString& sessionToken, const QString& appId);
    //! Keychain removal, then user-defaults removal of the same key.
    static void clearJwtForAppId(const QString& appId);
    static void clearSessionTokenForAppId(const QString& appId);
};
