#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class ORVAuthenticationDelegate;

// Names of the composer's media-menu entries.
inline const QString ORVMenuItemCamera = QStringLiteral("takePhoto");
inline const QString ORVMenuItemGallery = QStringLiteral("pickFromGallery");
inline const QString ORVMenuItemDocument = QStringLiteral("uploadDocument");
inline const QString ORVMenuItemLocation = QStringLiteral("shareLocation");

//! The payment service's API host, where card tokens are made.
inline const QString ORVPaymentServiceDefaultBaseUrl = QStringLiteral("https://api.stripe.com");

//! An identity field holding this text is read from the last known value for the app on its
//! next read.
inline const QString ORVReadLastKnownValue = QStringLiteral("ORV_READ_LAST_KNOWN_VALUE");

//! The host's settings record, handed to the facade's initialisation.
//!
//! Thread-safe: every field may be read and written from any thread (one mutex guards the
//! object fields; scalars are atomic). The identity fields (userId, sessionToken, externalId,
//! jwt) start armed with ORVReadLastKnownValue: the first read while appId is known takes the
//! value last stored for that app (ORVUserLifecycleManager), nil included; a read while appId
//! is still nil answers nil and stays armed. The lookup runs on the main thread without the
//! lock held, at most once per arming; a read that meets a new arming during a lookup answers
//! that arming's value, never nil for being late.
class ORVSettings {
public:
    ORVSettings();
    explicit ORVSettings(const QString& integrationId);
    ORVSettings(const QString& integrationId, const QString& authCode);
    ORVSettings(const ORVSettings&) = delete;
    ORVSettings& operator=(const ORVSettings&) = delete;
    ~ORVSettings();

    static std::shared_ptr<ORVSettings> settingsWithIntegrationId(const QString& integrationId);
    static std::shared_ptr<ORVSettings> settingsWithIntegrationId(const QString& integrationId,
                                                                  const QString& authCode);

    QString appId() const;
    void setAppId(const QString& appId);

    QString integrationId() const;
    //! Stores the value only while the field is nil; otherwise logs an error and ignores it.
    void setIntegrationId(const QString& integrationId);

    QString authCode() const;
    void setAuthCode(const QString& authCode);
    QString region() const;
    void setRegion(const QString& region);

    QColor conversationAccentColor() const;
    void setConversationAccentColor(const QColor& color);
    QColor conversationAccentColorDarkMode() const;
    void setConversationAccentColorDarkMode(const QColor& color);
    QColor conversationListAccentColor() const;
    void setConversationListAccentColor(const QColor& color);
    //! Invalid (nil) by default: the cells keep their own colour.
    QColor carouselTextColor() const;
    void setCarouselTextColor(const QColor& color);
    QColor userMessageTextColor() const;
    void setUserMessageTextColor(const QColor& color);
    QColor userMessageTextColorDarkMode() const;
    void setUserMessageTextColorDarkMode(const QColor& color);

    qint64 conversationStatusBarStyle() const { return conversationStatusBarStyle_.load(); }
    void setConversationStatusBarStyle(qint64 style) { conversationStatusBarStyle_.store(style); }
    qint64 conversationStatusBarStyleDarkMode() const { return conversationStatusBarStyleDarkMode_.load(); }
    void setConversationStatusBarStyleDarkMode(qint64 style) { conversationStatusBarStyleDarkMode_.store(style); }

    QStringList allowedMenuItems() const;
    void setAllowedMenuItems(const QStringList& items);

    bool allowOfflineUsage() const { return allowOfflineUsage_.load(); }
    void setAllowOfflineUsage(bool allow) { allowOfflineUsage_.store(allow); }
    //! Seconds an in-app banner stays; 0 keeps it until dismissed.
    quint64 notificationDisplayTime() const { return notificationDisplayTime_.load(); }
    void setNotificationDisplayTime(quint64 seconds) { notificationDisplayTime_.store(seconds); }
    bool enableAppDelegateSwizzling() const { return enableAppDelegateSwizzling_.load(); }
    void setEnableAppDelegateSwizzling(bool enable) { enableAppDelegateSwizzling_.store(enable); }
    bool enableUserNotificationCenterDelegateOverride() const {
        return enableUserNotificationCenterDelegateOverride_.load();
    }
    void setEnableUserNotificationCenterDelegateOverride(bool enable) {
        enableUserNotificationCenterDelegateOverride_.store(enable);
    }
    bool requestPushPermissionOnFirstMessage() const { return requestPushPermissionOnFirstMessage_.load(); }
    void setRequestPushPermissionOnFirstMessage(bool request) { requestPushPermissionOnFirstMessage_.store(request); }

    //! The host's delegate while it is alive, else nullptr.
    std::shared_ptr<ORVAuthenticationDelegate> authenticationDelegate() const;
    void setAuthenticationDelegate(const std::weak_ptr<ORVAuthenticationDelegate>& delegate);

    QString configBaseUrl() const;
    //! Stores the value only while the field is nil; otherwise logs an error and ignores it.
    void setConfigBaseUrl(const QString& configBaseUrl);

    //! Where card tokens are requested: ORVPaymentServiceDefaultBaseUrl unless the host changes
    //! it. Never taken from the remote configuration; it must be https (plain http only to a
    //! loopback address), or the token requests fail without sending anything.
    QString paymentServiceBaseUrl() const;
    void setPaymentServiceBaseUrl(const QString& paymentServiceBaseUrl);

    QString sessionToken() const;
    void setSessionToken(const QString& sessionToken);
    QString userId() const;
    void setUserId(const QString& userId);
    QString externalId() const;
    void setExternalId(const QString& externalId);
    //! The token without spaces and tabs at either end (the field keeps it as set).
    QString jwt() const;
    void setJwt(const QString& jwt);

    //! YES when externalId and jwt are both non-nil (empty counts as present).
    bool isAuthenticatedUser() const;

private:
    enum IdentityField { SessionTokenField, UserIdField, ExternalIdField, JwtField, IdentityFieldCount };
    struct Identity {
        QString value;
        std::uint64_t generation = 0;
    };

    QString identityValue(IdentityField field) const;
    //! The field's answer when it needs no lookup (set, or no app yet); otherwise nothing, with
    //! the arming's generation and the app to look up.
    std::optional<QString> answerWithoutLookup(IdentityField field, std::uint64_t* generation,
                                               QString* appId) const;
    //! Main thread only: looks the armed field up and settles it.
    QString settleIdentity(IdentityField field) const;
    void setIdentityValue(IdentityField field, const QString& value);
    QString guardedString(QString ORVSettings::*member) const;
    void setGuardedString(QString ORVSettings::*member, const QString& value);
    QColor guardedColor(QColor ORVSettings::*member) const;
    void setGuardedColor(QColor ORVSettings::*member, const QColor& value);

    mutable std::mutex mutex_;
    QString appId_;
    QString integrationId_;
    QString authCode_;
    QString region_;
    QString configBaseUrl_;
    QString paymentServiceBaseUrl_ = ORVPaymentServiceDefaultBaseUrl;
    QColor conversationAccentColor_;
    QColor conversationAccentColorDarkMode_;
    QColor conversationListAccentColor_;
    QColor carouselTextColor_;
    QColor userMessageTextColor_;
    QColor userMessageTextColorDarkMode_;
    QStringList allowedMenuItems_;
    std::weak_ptr<ORVAuthenticationDelegate> authenticationDelegate_;
    mutable Identity identity_[IdentityFieldCount];

    std::atomic<qint64> conversationStatusBarStyle_{0};
    std::atomic<qint64> conversationStatusBarStyleDarkMode_{0};
    std::atomic<bool> allowOfflineUsage_{false};
    std::atomic<quint64> notificationDisplayTime_{8};
    std::atomic<bool> enableAppDelegateSwizzling_{true};
    std::atomic<bool> enableUserNotificationCenterDelegateOverride_{true};
    std::atomic<bool> requestPushPermissionOnFirstMessage_{true};
};
