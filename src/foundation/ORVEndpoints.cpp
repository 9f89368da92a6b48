/*
 * Works out base URLs from configuration and settings objects that may be null. The API and
 * realtime URLs are passed on as held, with null turned into an empty string, while the
 * configuration host can also be put together from labels. Callers recognise a missing URL by the
 * empty result.
 */
#include "foundation/ORVEndpoints.h"

#include "foundation/ORVConfig.h"
#include "foundation/ORVRealtimeSettings.h"
#include "foundation/ORVSettings.h"

#include <algorithm>

bool ORVIsServiceIdentifier(const QString& text) {
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        // Comparing code units keeps the test to ASCII; accented letters and digits of other
        // scripts fail.
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
               u == '_';
    });
}

QString ORVGetAPIBaseUrlWithConfig(const std::shared_ptr<ORVConfig>& config) {
    const QString url = config ? config->apiBaseUrl() : QString();
    return url.isNull() ? QStringLiteral("") : url;
}

QString ORVGetRealtimeEndpointWithRealtimeSettings(const std::shared_ptr<ORVRealtimeSettings>& settings) {
    const QString url = settings ? settings->baseUrl() : QString();
    return url.isNull() ? QStringLiteral("") : url;
}

QString ORVGetConfigApiBaseUrlWithConfig(const std::shared_ptr<ORVConfig>& config,
                                         const std::shared_ptr<ORVSettings>& settings) {
    const QString configBaseUrl = settings ? settings->configBaseUrl() : QString();
    if (!configBaseUrl.isNull()) {
        return configBaseUrl;
    }
    const QString integrationId = config ? config->integrationId() : QString();
    const QString region = settings ? settings->region() : QString();
    // A dot is refused as well, so each value stays exactly one label. Integration "abc1" with
    // region "eu" gives the labels abc1, config, eu and the domain; an empty region adds no label.
    if (!ORVIsServiceIdentifier(integrationId) || !(region.isEmpty() || ORVIsServiceIdentifier(region))) {
        return QStringLiteral("");
    }
    QStringList labels;
    labels << integrationId << QStringLiteral("config");
    if (!region.isEmpty()) {
        labels << region;
    }
    labels << ORVConfigurationServiceDomain;
    return QStringLiteral("https://") + labels.join(QLatin1Char('.'));
}
