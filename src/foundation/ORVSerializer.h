#pragma once

#include "platform/store/KeyedArchive.h"

#include <QByteArray>
#include <QString>

//! Turns a record into bytes and back.
class ORVSerializer {
public:
    virtual ~ORVSerializer() = default;
    //! The record's bytes, or a null QByteArray when it is absent or cannot be serialised.
    virtual QByteArray serializeObject(const orv::platform::ConstArchivablePtr& object) = 0;
    //! The record of the expected class read from the bytes, or nullptr (absent or damaged
    //! bytes, another class).
    virtual orv::platform::ArchivablePtr deserializeData(const QByteArray& data, const QString& className) = 0;
};
