#include "foundation/ORVEndpoints.h"

#include "foundation/ORVConfig.h"
#include "foundation/ORVRealtimeSettings.h"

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
    // The host's settings (configuration base URL, region) are read once their record exists.
    Q_UNUSED(settings);
    QStringList labels;
    labels << (config ? config->integrationId() : QString()) << QStringLiteral("config")
           << ORVConfigurationServiceDomain;
    return QStringLiteral("https://") + labels.join(QLatin1Char('.'));
}
