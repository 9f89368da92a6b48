/*
 * Forwards each query to the helper behind it and returns the answer unchanged. The device
 * identifier is only looked up here, not generated, so it is null when none is found.
 */
#include "foundation/ORVOrvMessagingSdkUtilitySettings.h"

#include "foundation/ORVHelpers.h"
#include "foundation/ORVPersistence.h"
#include "model/ORVClientInfo.h"

bool ORVOrvMessagingSdkUtilitySettings::isNetworkAvailable() {
    return ORVIsNetworkAvailable();
}

qint64 ORVOrvMessagingSdkUtilitySettings::sizeForFile(const QUrl& fileUrl) {
    return ORVSizeForFile(fileUrl);
}

QString ORVOrvMessagingSdkUtilitySettings::getUniqueDeviceIdentifier() {
    return ORVGetUniqueDeviceIdentifier();
}

QJsonObject ORVOrvMessagingSdkUtilitySettings::serializedClientInfo() {
    return ORVClientInfo::serializedClientInfo();
}
