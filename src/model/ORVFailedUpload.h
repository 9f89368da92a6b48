#pragma once

#include "foundation/ORVErrorIdentifiers.h"
#include "platform/core/ORVError.h"

#include <QJsonObject>
#include <QString>

#include <memory>

// What the service says of an upload it refused afterwards.
inline constexpr qint64 ORVFailedUploadEntityTooLargeStatusCode = 413;
inline constexpr qint64 ORVFailedUploadUnsupportedfMediaTypeStatusCode = 415;
inline const QString ORVFailedUploadInvalidFileCode = QStringLiteral("invalid_file");
inline const QString ORVFailedUploadVirusDetectedCode = QStringLiteral("virus_detected");

//! The parsed form of an "upload:failed" event: the message whose upload failed and the error
//! the upload reports. A value, made once.
class ORVFailedUpload {
public:
    //! From the whole event: "data"."messageId"; "err"."status" (400 when absent) and
    //! "err"."code" ("invalid_file" when absent or empty). The error is of domain
    //! ORVErrorDomainIdentifier with the status as code and {ORVErrorCodeIdentifier: the code,
    //! ORVErrorDescriptionIdentifier: a localised text for the status or code}.
    explicit ORVFailedUpload(const QJsonObject& event);
    static std::shared_ptr<ORVFailedUpload> initWithDictionary(const QJsonObject& event);

    //! No when the error is of status 413 or 415 or names a detected virus; yes otherwise.
    static bool isRetryableUploadError(const ORVError& error);

    //! Null when the event names none.
    const QString& messageId() const { return messageId_; }
    const ORVError& error() const { return error_; }

private:
    QString messageId_;
    ORVError error_;
};
