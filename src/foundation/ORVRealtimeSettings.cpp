/*
 * Copies a JSON object into the settings through their setters; the URL string is guarded by a
 * mutex, while the flag and numbers are atomics.
 */
#include "foundation/ORVRealtimeSettings.h"

#include "foundation/ORVConfigJson.h"
#include "model/ORVJsonValues.h"

using namespace orv::configjson;
using orv::model::jsonString;

// Each setter publishes separately, so a concurrent reader may see the new flag beside the old
// URL.
void ORVRealtimeSettings::deserialize(const QJsonObject& realtime) {
    setEnabled(toBool(realtime.value(QStringLiteral("enabled"))));
    setBaseUrl(jsonString(realtime, QStringLiteral("baseUrl")));
    setRetryInterval(toInt32(realtime.value(QStringLiteral("retryInterval"))));
    setMaxConnectionAttempts(toInt32(realtime.value(QStringLiteral("maxConnectionAttempts"))));
    setConnectionDelay(toInt32(realtime.value(QStringLiteral("connectionDelay"))));
}

QString ORVRealtimeSettings::baseUrl() const {
    std::lock_guard lock(mutex_);
    return baseUrl_;
}

void ORVRealtimeSettings::setBaseUrl(const QString& value) {
    std::lock_guard lock(mutex_);
    baseUrl_ = value;
}
