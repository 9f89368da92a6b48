#pragma once

#include "platform/store/Keychain.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace orv::platform {
class Application;
}

// Keys of the values this file keeps.
inline const QString ORVUniqueDeviceIdentifierAccount = QStringLiteral("ORV_UNIQUE_DEVICE_IDENTIFIER_ACCOUNT");
inline const QString ORVUniqueDeviceIdentifierDefaultsKey = QStringLiteral("ORV_UNIQUE_DEVICE_IDENTIFIER_KEY");
inline const QString ORVLegacyUniqueDeviceIdentifierAccount = QStringLiteral("ORVMESSAGINGSDK_UUID_ACCOUNT");
inline const QString ORVLegacyUniqueDeviceIdentifierDefaultsKey = QStringLiteral("ORVMESSAGINGSDK_UUID_DEFAULTS_KEY");
inline const QString ORVPushNotificationDeviceTokenKey =
    QStringLiteral("ORVMESSAGINGSDK_PUSH_NOTIFICATION_DEVICE_TOKEN_KEY");
inline const QString ORVMostRecentIntegrationIdKey = QStringLiteral("ORVMESSAGINGSDK_MOST_RECENT_INTEGRATION_ID_KEY");
//! Keychain service of every item of the library.
inline const QString ORVKeychainService = QStringLiteral("com.orvex");

//! The one object through which the library's small persistent strings are read and written:
//! keychain items and user-defaults entries. Store work runs on the main thread (callers on other
//! threads wait for it) and only while the application reports protected data as available;
//! otherwise it is skipped and the accessor answers nil / NO.
class ORVPersistence {
public:
    using Handler = std::function<void()>;

    explicit ORVPersistence(std::shared_ptr<orv::platform::Application> application);

    //! The process-wide instance, made on first use over the shared application.
    static std::shared_ptr<ORVPersistence> sharedPersistence();
    static void setSharedPersistence(std::shared_ptr<ORVPersistence> persistence);

    std::shared_ptr<orv::platform::Application> application() const;
    void setApplication(std::shared_ptr<orv::platform::Application> application);

    //! Runs the handler on the main thread (waiting for it from other threads), only when
    //! protected data is available at that moment; otherwise drops it.
    void ensureProtectedDataAvailable(const Handler& handler) const;

    orv::platform::KeychainQuery keychainQueryForValue(const QString& key, const QString& accessibility) const;
    //! Reads the item with that accessibility, ungated; a null string when there is none.
    QString getValueFromKeychain(const QString& key, const QString& accessibility) const;
    //! The stored string (moving an item of the older accessibility to the current one); null
    //! when absent, empty or gated.
    QString getValueFromKeychain(const QString& key) const;
    //! The user-defaults string; null when absent or gated (an empty string stays empty).
    QString getValueFromUserDefaults(const QString& key) const;

    //! YES when the keychain item now holds the value. A null value logs a warning and gives NO.
    bool persistValueInKeychain(const QString& value, const QString& key) const;
    //! Writes the entry (a null value removes it) and synchronizes.
    void persistValueInUserDefaults(const QString& value, const QString& key) const;

    //! Deletes the item with that accessibility, ungated; YES when one was deleted.
    bool removeValueFromKeychain(const QString& key, const QString& accessibility) const;
    //! Deletes the item of the current accessibility; NO when absent or gated.
    bool removeValueFromKeychain(const QString& key) const;
    void removeValueFromUserDefaults(const QString& key) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<orv::platform::Application> application_;
};

//! The installation's device identifier, or a null string; never makes one.
QString ORVGetUniqueDeviceIdentifier();
//! The installation's device identifier, made (upper-case UUID) and stored when none is found.
QString ORVGetOrGenerateUniqueDeviceIdentifier();
QString ORVGetUniqueDeviceIdentifierInternal(bool generate);
//! The identifier of the older key scheme, or a null string.
QString ORVGetLegacyUniqueDeviceIdentifier();
//! Stores the identifier in use under the current keys and deletes the legacy entries.
void ORVUpgradeLegacyUniqueDeviceIdentifier();
//! Stores the identifier in the keychain, or in user defaults when that fails.
void saveUniqueIdentifierWithFallback(const QString& identifier);

QString ORVGetPushNotificationDeviceToken();
//! A null token removes the entry.
void ORVSetPushNotificationDeviceToken(const QString& token);
//! The token as the log shows it: its last four characters only.
QString ORVMaskedPushToken(const QString& token);
QString ORVGetMostRecentIntegrationID();
void ORVSetMostRecentIntegrationID(const QString& integrationId);

//! Forgets the process's device-identifier cache (tests only).
void ORVResetUniqueDeviceIdentifierCacheForTesting();
