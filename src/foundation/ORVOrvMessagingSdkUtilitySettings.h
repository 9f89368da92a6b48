#pragma once

#include "foundation/ORVUtilitySettings.h"

//! The library's utility settings: a stateless adapter over the core helpers, the persistence
//! layer and the client information. Callable from any thread; each call follows the thread rules
//! of the function behind it (the device identifier and client information may wait for the main
//! thread, so never call them while holding a lock).
class ORVOrvMessagingSdkUtilitySettings : public ORVUtilitySettings {
public:
    bool isNetworkAvailable() override;
    qint64 sizeForFile(const QUrl& fileUrl) override;
    qint64 messageFileSizeLimit() override { return ORVMessageFileSizeLimit; }
    QString getUniqueDeviceIdentifier() override;
    QJsonObject serializedClientInfo() override;
};
