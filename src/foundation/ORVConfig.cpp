/*
 * Turns the service's configuration reply into fields that other threads may read while it is
 * being applied. Text fields and the retry policy pointer sit behind one mutex and the flags are
 * atomics. The lock is held for one field at a time, so applying a reply goes through the
 * accessors and holds no lock itself. The retry numbers go into a separate shared object, which is
 * saved within the same call.
 */
#include "foundation/ORVConfig.h"

#include "foundation/ORVConfigJson.h"
#include "model/ORVJsonValues.h"

#include <QJsonArray>
#include <QUrl>

using namespace orv::configjson;
using orv::model::jsonString;

ORVConfig::ORVConfig() : retryConfiguration_(std::make_shared<ORVRetryConfiguration>()) {}

// Delegates to the default constructor so that the retry policy exists here too; no lock is needed
// while no other thread can have the object.
ORVConfig::ORVConfig(const QString& integrationId) : ORVConfig() {
    integrationId_ = integrationId;
}

QString ORVConfig::remotePath() const {
    return orv::model::restPath(QStringLiteral("/sdk/v2/integrations/%1/config"), {integrationId()});
}

void ORVConfig::deserialize(const QJsonObject& reply) {
    // A missing or mistyped object reads as an empty one, so a reply without it still runs through
    // the steps below.
    const QJsonObject c = reply.value(QStringLiteral("config")).toObject();
    readRetryPolicy(c.value(QStringLiteral("restRetryPolicy")).toObject());

    setApiBaseUrl(jsonString(c.value(QStringLiteral("baseUrl")).toObject(), QStringLiteral("ios")));
    const QJsonObject app = c.value(QStringLiteral("app")).toObject();
    setAppId(jsonString(app, QStringLiteral("_id")));
    setAppStatus(jsonString(app, QStringLiteral("status")));
    setAppName(jsonString(app, QStringLiteral("name")));
    setAppIconUrlString(jsonString(app, QStringLiteral("iconUrl")));
    setMultiConvoEnabled(
        toBool(app.value(QStringLiteral("settings")).toObject().value(QStringLiteral("multiConvoEnabled"))));
    setCanUserCreateMoreConversations(toBool(
        c.value(QStringLiteral("integration")).toObject().value(QStringLiteral("canUserCreateMoreConversations"))));

    const QJsonArray integrations = c.value(QStringLiteral("integrations")).toArray();
    for (const QJsonValue& entry : integrations) {
        const QJsonObject integration = entry.toObject();
        const QString type = integration.value(QStringLiteral("type")).toString();
        // Without an entry of this type the earlier flag and key both stay; with several, the last
        // one's key remains.
        if (type == QStringLiteral("stripeConnect")) {
            setStripeEnabled(true);
            setStripePublicKey(jsonString(integration, QStringLiteral("publicKey")));
        } else if (type == QStringLiteral("apn")) {
            setPushEnabled(true);
        }
    }
}

// Overwrites just the values present in the reply: a policy holding only maxRetries leaves both
// intervals and the multiplier as they were. An absent policy changes nothing, yet the current
// numbers are still saved.
void ORVConfig::readRetryPolicy(const QJsonObject& policy) {
    // Fetched once, so the values and the save go to one object even if another is set meanwhile.
    const auto policyObject = retryConfiguration();
    const QJsonObject intervals = policy.value(QStringLiteral("intervals")).toObject();
    if (intervals.contains(QStringLiteral("regular"))) {
        policyObject->setBaseRetryIntervalRegular(toInt32(intervals.value(QStringLiteral("regular"))));
    }
    if (intervals.contains(QStringLiteral("aggressive"))) {
        policyObject->setBaseRetryIntervalAggressive(toInt32(intervals.value(QStringLiteral("aggressive"))));
    }
    if (policy.contains(QStringLiteral("maxRetries"))) {
        policyObject->setMaxRetries(toInt32(policy.value(QStringLiteral("maxRetries"))));
    }
    if (policy.contains(QStringLiteral("backoffMultiplier"))) {
        policyObject->setRetryBackoffMultiplier(toInt32(policy.value(QStringLiteral("backoffMultiplier"))));
    }
    policyObject->save();
}

bool ORVConfig::isAppActive() const {
    return appStatus() == AppStatusActive;
}

bool ORVConfig::hasValidUrl() const {
    const QString text = apiBaseUrl();
    if (text.isNull()) {
        return false;
    }
    // Strict parsing rejects malformed text that Qt's default tolerant mode would repair, such as
    // a stray percent sign.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return false;
    }
    // Just the host is compared, so LOCALHOST with a port is refused too.
    return url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0;
}

// Each getter returns a copy made under the lock, which a later set does not change. The mutex is
// not recursive, so calling one of these while holding it would deadlock.
#define ORV_CONFIG_STRING(getter, setter, field)                                                                \
    QString ORVConfig::getter() const {                                                                         \
        std::lock_guard lock(mutex_);                                                                           \
        return field;                                                                                           \
    }                                                                                                           \
    void ORVConfig::setter(const QString& value) {                                                              \
        std::lock_guard lock(mutex_);                                                                           \
        field = value;                                                                                          \
    }

ORV_CONFIG_STRING(integrationId, setIntegrationId, integrationId_)
ORV_CONFIG_STRING(appId, setAppId, appId_)
ORV_CONFIG_STRING(appStatus, setAppStatus, appStatus_)
ORV_CONFIG_STRING(appName, setAppName, appName_)
ORV_CONFIG_STRING(appIconUrlString, setAppIconUrlString, appIconUrlString_)
ORV_CONFIG_STRING(apiBaseUrl, setApiBaseUrl, apiBaseUrl_)
ORV_CONFIG_STRING(stripePublicKey, setStripePublicKey, stripePublicKey_)

#undef ORV_CONFIG_STRING

std::shared_ptr<ORVRetryConfiguration> ORVConfig::retryConfiguration() const {
    std::lock_guard lock(mutex_);
    return retryConfiguration_;
}

void ORVConfig::setRetryConfiguration(std::shared_ptr<ORVRetryConfiguration> value) {
    // Ignoring null keeps the constructor's guarantee of a policy object, which readRetryPolicy
    // relies on when it dereferences the pointer unchecked.
    if (!value) {
        return;
    }
    std::lock_guard lock(mutex_);
    retryConfiguration_ = std::move(value);
}
