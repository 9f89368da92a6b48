#include "foundation/ORVEndpoints.h"

#include "foundation/ORVConfig.h"
#include "foundation/ORVRealtimeSettings.h"
#include "foundation/ORVSettings.h"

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
    QStringList labels;
    labels << (config ? config->integrationId() : QString()) << QStringLiteral("config");
    const QString region = settings ? settings->region() : QString();
    if (!region.isEmpty()) {
        labels << region;
    }
    labels << ORVConfigurationServiceDomain;
    return QStringLiteral("https://") + labels.join(QLatin1Char('.'));
}
