/*
 * Turns records into keyed archives and back. A null object and a failed archiving both give null
 * data, so a caller has to test isNull() before it writes the result.
 */
#include "foundation/ORVOrvMessagingSdkSerializer.h"

#include "platform/core/Log.h"

using namespace orv::platform;

QByteArray ORVOrvMessagingSdkSerializer::serializeObject(const ConstArchivablePtr& object) {
    if (!object) {
        return {};
    }
    ORVError error;
    QByteArray data = KeyedArchive::archivedData(*object, &error);
    if (data.isNull()) {
        log(LogLevel::Error, QStringLiteral("failed to archive object with error: %1").arg(error.localizedDescription()));
    }
    return data;
}

ArchivablePtr ORVOrvMessagingSdkSerializer::deserializeData(const QByteArray& data, const QString& className) {
    return KeyedArchive::unarchivedObject(data, {className});
}
