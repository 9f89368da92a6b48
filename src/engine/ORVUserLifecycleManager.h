#pragma once

#include "engine/OrvMessagingSdk.h"
#include "platform/core/ORVError.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ORVDependencyManager;

using ORVLifecycleCompletion =
    std::function<void(const std::optional<ORVError>& error, const QVariantMap& userInfo)>;

// Key prefixes of the last known identity per app; each key is "<prefix>_<appId>".
inline const QString ORVLastKnownExternalIdKeyPrefix =
    QStringLiteral("ORVMESSAGINGSDK_LAST_KNOWN_EXTERNAL_ID");
inline const QString ORVLastKnownJwtKeyPrefix = QStringLiteral("ORVMESSAGINGSDK_LAST_KNOWN_JWT");
inline const QString ORVLastKnownUserIdKeyPrefix = QStringLiteral("ORVMESSAGINGSDK_LAST_KNOWN_USER_ID");
inline const QString ORVLastKnownSessionTokenKeyPrefix =
    QStringLiteral("ORVMESSAGINGSDK_LAST_KNOWN_SESSION_TOKEN");

//! Owns the user's identity across launches and the switches between users.
//!
//! The instance, made once per initialisation over the dependency manager, logs a user in, logs
//! the user out and tears down and rebuilds the per-user half of the graph. Its work runs on the
//! main thread (a call from elsewhere is moved there); every completion is answered once, on the
//! main thread, after the matching notification. A login made before the application has first
//! become active is held and sent at the first activation; destroy() answers a held login with
//! the cancellation error.
//!
//! The class methods keep the last known identity per app identifier through ORVPersistence
//! (main thread, protected-data gate): external and user identifiers in user defaults, the JSON
//! Web Token and the session token in the keychain. A null or empty app identifier names no
//! key: reads answer a null string and writes and clears do nothing.
class ORVUserLifecycleManager : public std::enable_shared_from_this<ORVUserLifecycleManager> {
public:
    static std::shared_ptr<ORVUserLifecycleManager>
    initWithDependencyManager(const std::shared_ptr<ORVDependencyManager>& manager);
    explicit ORVUserLifecycleManager(std::shared_ptr<ORVDependencyManager> manager);
    ~ORVUserLifecycleManager();
    ORVUserLifecycleManager(const ORVUserLifecycleManager&) = delete;
    ORVUserLifecycleManager& operator=(const ORVUserLifecycleManager&) = delete;

    //! The settings hold a non-empty external identifier and token.
    bool isLoggedIn() const;
    //! The application has become active since launch.
    static bool appDidBecomeActiveOnce();
    void login(const QString& externalId, const QString& jwt, ORVLifecycleCompletion completion);
    void logoutWithCompletionHandler(ORVLifecycleCompletion completion);
    //! Tears down the per-user objects (stores, realtime, the schedulers, the pending profile).
    void destroy();
    //! Sets the identity in the settings and rebuilds the per-user graph (main thread).
    void rebuildDependenciesWithExternalId(const QString& externalId, const QString& jwt);
    //! Sends a login held until the first activation (main thread).
    void applicationDidBecomeActive();
    //! Whether a login waits for the first activation (main thread).
    bool hasHeldLogin() const { return static_cast<bool>(heldLogin_); }

    std::shared_ptr<ORVDependencyManager> depManager() const;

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

private:
    struct HeldLogin {
        std::function<void()> send;
        std::function<void()> cancel;
    };
    //! The login request of the rebuilt graph, now or at the first activation.
    void startLogin(ORVLifecycleCompletion completion);
    void finishLogout(const std::optional<ORVError>& error, const QVariantMap& userInfo,
                      const ORVLifecycleCompletion& completion);

    const std::shared_ptr<ORVDependencyManager> depManager_;
    // Main thread only.
    std::optional<HeldLogin> heldLogin_;
};
