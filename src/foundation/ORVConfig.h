#pragma once

#include "foundation/ORVRemoteObject.h"
#include "foundation/ORVRetryConfiguration.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

//! Where the remote configuration stands: not yet validated (or being retried), usable, or
//! refused (app not found, credentials refused, inactive app or bad URL, failed user set-up).
enum ORVConfigValidityStatus : quint64 {
    ORVConfigValidityStatusUnknown = 0,
    ORVConfigValidityStatusValid = 1,
    ORVConfigValidityStatusInvalid = 2,
};

//! The integration's remote configuration: the app's identity and status, the messaging API base
//! URL, the multi-conversation switches, push and payment integrations and the retry policy.
//! Filled on the thread that delivers the configuration reply and read anywhere: every field is
//! safe to read and write from any thread.
class ORVConfig : public ORVRemoteObject {
public:
    inline static const QString AppStatusActive = QStringLiteral("active");

    //! Validity Unknown, everything empty, a retry policy loaded from the user defaults.
    ORVConfig();
    explicit ORVConfig(const QString& integrationId);

    //! "/sdk/v2/integrations/<integration id>/config", the id encoded as one path segment; null
    //! when the id is refused (orv::model::restPath). Fetched with GET.
    QString remotePath() const override;
    //! The request has no body.
    QJsonObject serialize() const override { return {}; }
    //! Reads the object under "config"; strings missing from the reply are cleared, booleans read
    //! NO; the push and payment flags are only ever switched on. Saves the retry policy.
    void deserialize(const QJsonObject& reply) override;

    //! YES when the app status is exactly "active".
    bool isAppActive() const;
    //! YES when the API base URL parses as a URL whose host is not "localhost"; a URL without a
    //! host passes; a null or unparsable string fails.
    bool hasValidUrl() const;

    QString integrationId() const;
    void setIntegrationId(const QString& value);
    QString appId() const;
    void setAppId(const QString& value);
    QString appStatus() const;
    void setAppStatus(const QString& value);
    QString appName() const;
    void setAppName(const QString& value);
    QString appIconUrlString() const;
    void setAppIconUrlString(const QString& value);
    QString apiBaseUrl() const;
    void setApiBaseUrl(const QString& value);
    QString stripePublicKey() const;
    void setStripePublicKey(const QString& value);

    bool pushEnabled() const { return pushEnabled_.load(); }
    void setPushEnabled(bool value) { pushEnabled_.store(value); }
    bool multiConvoEnabled() const { return multiConvoEnabled_.load(); }
    void setMultiConvoEnabled(bool value) { multiConvoEnabled_.store(value); }
    bool canUserCreateMoreConversations() const { return canUserCreateMoreConversations_.load(); }
    void setCanUserCreateMoreConversations(bool value) { canUserCreateMoreConversations_.store(value); }
    bool stripeEnabled() const { return stripeEnabled_.load(); }
    void setStripeEnabled(bool value) { stripeEnabled_.store(value); }
    ORVConfigValidityStatus validityStatus() const { return validityStatus_.load(); }
    void setValidityStatus(ORVConfigValidityStatus value) { validityStatus_.store(value); }
    //! Sets the validity only while it still is `expected`; answers whether it did.
    bool compareAndSetValidityStatus(ORVConfigValidityStatus expected, ORVConfigValidityStatus value) {
        return validityStatus_.compare_exchange_strong(expected, value);
    }

    //! Never null; shared with the user synchroniser as its retry policy.
    std::shared_ptr<ORVRetryConfiguration> retryConfiguration() const;
    void setRetryConfiguration(std::shared_ptr<ORVRetryConfiguration> value);

private:
    void readRetryPolicy(const QJsonObject& policy);

    mutable std::mutex mutex_;
    QString integrationId_;
    QString appId_;
    QString appStatus_;
    QString appName_;
    QString appIconUrlString_;
    QString apiBaseUrl_;
    QString stripePublicKey_;
    std::shared_ptr<ORVRetryConfiguration> retryConfiguration_;
    std::atomic<bool> pushEnabled_{false};
    std::atomic<bool> multiConvoEnabled_{false};
    std::atomic<bool> canUserCreateMoreConversations_{false};
    std::atomic<bool> stripeEnabled_{false};
    std::atomic<ORVConfigValidityStatus> validityStatus_{ORVConfigValidityStatusUnknown};
};
