#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

//! The largest file the service takes, in bytes (decimal megabytes); a file of exactly this size
//! passes.
inline constexpr qint64 ORVMessageFileSizeLimit = 25000000;

//! The platform facts the conversation controller, the event applier, file sending and the list
//! screen reach through one injected object, so their logic makes no platform calls of its own.
class ORVUtilitySettings {
public:
    virtual ~ORVUtilitySettings() = default;

    virtual bool isNetworkAvailable() = 0;
    //! Bytes; 0 when the file cannot be read.
    virtual qint64 sizeForFile(const QUrl& fileUrl) = 0;
    virtual qint64 messageFileSizeLimit() = 0;
    //! Null while this installation has no identifier yet.
    virtual QString getUniqueDeviceIdentifier() = 0;
    virtual QJsonObject serializedClientInfo() = 0;
};
