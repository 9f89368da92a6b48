/*
 * Turns an "upload:failed" event into a message identifier and an ORVError, and decides whether
 * such an error allows another try. The constructor reads status and code, picks a localised text
 * from them and packs all three into the error. isRetryableUploadError later reads the status and
 * code back out of that error, so the two must agree on the keys.
 */
#include "model/ORVFailedUpload.h"

#include "foundation/ORVHelpers.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVUtilitySettings.h"
#include "model/ORVJsonValues.h"

using orv::model::jsonObject;

namespace {

QString descriptionFor(qint64 status, const QString& code) {
    // The virus code is tested before the status, so it wins: status 413 with "virus_detected"
    // gives the virus text, not the size text.
    if (code == ORVFailedUploadVirusDetectedCode) {
        return ORVLocalization::localizedStringForKey(
            QStringLiteral("A virus was detected in your file and it has been rejected"));
    }
    if (status == ORVFailedUploadEntityTooLargeStatusCode) {
        return ORVLocalizedStringWithFormat(QStringLiteral("Max file size limit exceeded %@."),
                                            {ORVFileSizeString(ORVMessageFileSizeLimit)});
    }
    if (status == ORVFailedUploadUnsupportedfMediaTypeStatusCode) {
        return ORVLocalization::localizedStringForKey(QStringLiteral("Unsupported file type"));
    }
    return ORVLocalization::localizedStringForKey(QStringLiteral("Invalid file"));
}

} // namespace

ORVFailedUpload::ORVFailedUpload(const QJsonObject& event) {
    messageId_ = orv::model::jsonIdentifier(jsonObject(event, QStringLiteral("data")), QStringLiteral("messageId"));
    const QJsonObject err = jsonObject(event, QStringLiteral("err"));
    // 400 matches neither special status. An event without "err" thus ends with 400,
    // "invalid_file" and the text "Invalid file", and counts as retryable.
    const qint64 status = orv::model::jsonInteger(err, QStringLiteral("status")).value_or(400);
    QString code = orv::model::jsonString(err, QStringLiteral("code"));
    const QString description = descriptionFor(status, code);
    if (code.isEmpty()) {
        code = ORVFailedUploadInvalidFileCode;
    }
    error_ = ORVError(ORVErrorDomainIdentifier, status,
                      {{ORVErrorCodeIdentifier, code}, {ORVErrorDescriptionIdentifier, description}});
}

std::shared_ptr<ORVFailedUpload> ORVFailedUpload::initWithDictionary(const QJsonObject& event) {
    return std::make_shared<ORVFailedUpload>(event);
}

bool ORVFailedUpload::isRetryableUploadError(const ORVError& error) {
    if (error.code == ORVFailedUploadEntityTooLargeStatusCode ||
        error.code == ORVFailedUploadUnsupportedfMediaTypeStatusCode) {
        return false;
    }
    // An error without a code gives an empty string here, which differs from the virus code, so it
    // is retryable.
    return error.userInfo.value(ORVErrorCodeIdentifier).toString() != ORVFailedUploadVirusDetectedCode;
}
