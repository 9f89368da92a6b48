/*
 * Builds the placeholder row for an upload and announces its progress. Both factories with
 * arguments go through init(), so the constructor dates each placeholder.
 */
#include "model/ORVFileUploadMessage.h"

#include "model/ORVMessage.h"
#include "model/ORVRecordSupport.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"

ORVFileUploadMessage::ORVFileUploadMessage() : date_(orv::platform::Clock::current().now()) {}

std::shared_ptr<ORVFileUploadMessage> ORVFileUploadMessage::init() {
    return std::make_shared<ORVFileUploadMessage>();
}

std::shared_ptr<ORVFileUploadMessage> ORVFileUploadMessage::initWithMediaUrl(const QString& mediaUrl) {
    auto result = init();
    result->mediaUrl_ = mediaUrl;
    return result;
}

std::shared_ptr<ORVFileUploadMessage> ORVFileUploadMessage::initWithImage(const QImage& image) {
    auto result = init();
    result->image_ = image;
    // Only the image factory sets a type; initWithMediaUrl leaves it null for the caller.
    result->type_ = ORVMessageTypeImage;
    return result;
}

// The three identifiers share idMutex_, which guards none of the other fields.
ORV_LOCKED_ACCESSORS(ORVFileUploadMessage, QString, idMutex_, messageId_, messageId, setMessageId)
ORV_LOCKED_ACCESSORS(ORVFileUploadMessage, QString, idMutex_, appUserId_, appUserId, setAppUserId)
ORV_LOCKED_ACCESSORS(ORVFileUploadMessage, QString, idMutex_, userId_, userId, setUserId)

void ORVFileUploadMessage::setProgress(double value) {
    // The value is stored before the post, so an observer that reads progress() from its handler
    // gets the new one.
    progress_ = value;
    orv::platform::NotificationCenter::defaultCenter().post(ORVFileUploadMessageProgressDidChangeNotification, this);
}
