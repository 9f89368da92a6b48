#pragma once

#include <QString>

#include <memory>

class ORVConfig;
class ORVRealtimeSettings;
class ORVSettings;

//! The messaging service's configuration domain: the last labels of the per-integration
//! configuration host when the host's settings give no configuration base URL.
inline const QString ORVConfigurationServiceDomain = QStringLiteral("orvmessaging.io");

//! Whether the text has only the characters of a service identifier (ASCII letters, digits, "-"
//! and "_") and at least one: an integration identifier or a region becomes a label of the
//! configuration host, where any other character ("attacker.example/") could name another host.
bool ORVIsServiceIdentifier(const QString& text);

//! The configuration's API base URL, or the empty string when it has none (or no configuration).
QString ORVGetAPIBaseUrlWithConfig(const std::shared_ptr<ORVConfig>& config);

//! The realtime settings' base URL (the Bayeux endpoint), or the empty string when they have none.
QString ORVGetRealtimeEndpointWithRealtimeSettings(const std::shared_ptr<ORVRealtimeSettings>& settings);

//! The base URL of the configuration service: the settings' configBaseUrl unchanged when it is not
//! null (even when empty); otherwise "https://<integration id>.config[.<region>].<domain>", or
//! the empty string when the integration id or a non-empty region is not a service identifier.
QString ORVGetConfigApiBaseUrlWithConfig(const std::shared_ptr<ORVConfig>& config,
                                         const std::shared_ptr<ORVSettings>& settings);
