#pragma once

#include "foundation/ORVSerializer.h"

//! Keyed archiving (KeyedArchive). Decoding admits the expected class at the root and the
//! classes its records admit for their nested records.
class ORVOrvMessagingSdkSerializer : public ORVSerializer {
public:
    //! Logs "failed to archive object with error: %@" when archiving fails.
    QByteArray serializeObject(const orv::platform::ConstArchivablePtr& object) override;
    orv::platform::ArchivablePtr deserializeData(const QByteArray& data, const QString& className) override;
};
