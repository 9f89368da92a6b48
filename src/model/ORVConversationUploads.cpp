// Uploads of files and images, and the reconciliation of their two answers: the HTTP reply and
// the realtime echo or failure.

#include "model/ORVConversation.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVApiClient.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVUtilitySettings.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVFailedUpload.h"
#include "model/ORVJsonValues.h"
#include "model/ORVMessage.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"

#include <QFileInfo>

#include <algorithm>

using orv::platform::LogLevel;
using orv::platform::MainQueue;
using orv::platform::NotificationCenter;

namespace {

// Sends files and images and settles each upload from two answers that can arrive in either order.
// startUpload gets metadata from the delegate, starts a conversation if there is no identifier
// yet, and hands over to uploadThroughFacade. The message identifier in the reply joins the
// halves: whichever comes first waits under it, a reply or an echo in pendingFileUploads_, a
// failure in failedFileUploads_, and the second takes it out. Outcomes end in finishUpload, which
// adds the message and defers the caller's completion until the lock is released. Both containers
// and the message list are used under the conversation's lock, which must be re-entrant because
// these steps nest.
const QString StartIntent = QStringLiteral("message:appUser");

// Code 400 stands for a refused file or image and for a reply that a merge did not bear out, 500
// for a transport error without a status and for a reply that names no message.
ORVError uploadError(qint64 code, const QVariantMap& userInfo = {}) {
    return ORVError(ORVErrorDomainIdentifier, code, userInfo);
}

// Why the file cannot be uploaded, or a null string. Only local files are read: the path of
// another URL names nothing on this device.
QString refusalForFile(const QUrl& fileUrl) {
    // The first reason that applies is returned, so existence is settled before the directory and
    // size tests look at the path.
    if (fileUrl.isEmpty()) {
        return QStringLiteral("Ignoring a file upload with nil location");
    }
    const QFileInfo info(fileUrl.isLocalFile() ? fileUrl.toLocalFile() : QString());
    if (!fileUrl.isLocalFile() || !info.exists()) {
        return QStringLiteral("Ignoring a file that doesn't exist");
    }
    if (info.isDir()) {
        return QStringLiteral("Ignoring file upload for directory");
    }
    // The comparison is strict: a file of exactly the limit is accepted.
    if (ORVConversation::sizeForFile(fileUrl) > ORVMessageFileSizeLimit) {
        return QStringLiteral("Ignoring file upload for files bigger than 25 MB");
    }
    // Null, not merely empty: sendFile tests with isNull and would take an empty but non-null
    // string as a refusal.
    return {};
}

} // namespace

// One upload on its way. The progress and reply callbacks share it through a shared pointer; when
// the reply has to wait for its other half, only the entry is stored, since progress is of no more
// use then.
struct ORVConversation::Upload {
    PendingUpload entry; //!< the file or image and the caller's completion
    ORVUploadProgressHandler progress;

    QString fileKey() const { return entry.isImage ? ORVConversationImageKey : ORVConversationFileKey; }
    QVariant subject() const {
        return entry.isImage ? QVariant::fromValue(entry.image) : QVariant::fromValue(entry.fileLocation);
    }
};

// ---------------------------------------------------------------------------------------------
// Starting

void ORVConversation::sendFile(const QUrl& fileUrl, ORVUploadProgressHandler progress, ORVUploadCompletion completion) {
    const QString reason = refusalForFile(fileUrl);
    if (!reason.isNull()) {
        orv::platform::log(LogLevel::Warning, reason);
        // A refusal goes through the ordinary completion step, so the caller's completion and the
        // completed notification both come, although no start was posted.
        notifyFileUploadCompleteForFile(fileUrl, nullptr, uploadError(400, {{ORVErrorDescriptionIdentifier, reason}}),
                                        std::move(completion));
        return;
    }
    auto upload = std::make_shared<Upload>();
    upload->entry.fileLocation = fileUrl;
    upload->entry.completion = std::move(completion);
    upload->progress = std::move(progress);
    startUpload(upload);
}

void ORVConversation::sendImage(const QImage& image, ORVUploadProgressHandler progress, ORVUploadCompletion completion) {
    if (image.isNull()) {
        const QString reason = QStringLiteral("Ignoring an image upload with nil image");
        orv::platform::log(LogLevel::Warning, reason);
        // The null image makes finishUpload leave the image key out of the notification, so
        // observers receive the error alone.
        notifyImageUploadCompleteForImage(QImage(), nullptr, uploadError(400, {{ORVErrorDescriptionIdentifier, reason}}),
                                          std::move(completion));
        return;
    }
    auto upload = std::make_shared<Upload>();
    // This flag selects the facade call, the notification names and the key of the subject in all
    // later steps.
    upload->entry.isImage = true;
    upload->entry.image = image;
    upload->entry.completion = std::move(completion);
    upload->progress = std::move(progress);
    startUpload(upload);
}

void ORVConversation::startUpload(const std::shared_ptr<Upload>& upload) {
    // Needs a conversation owned by a shared pointer; shared_from_this throws otherwise.
    const auto self = shared_from_this();
    std::optional<QJsonObject> metadata;
    if (const auto host = delegate()) {
        // The delegate is shown an empty message of the right type, and nothing but the metadata
        // of its answer is used. Unlike in messageToSend, an answer of null does not stop the
        // upload: it goes out without metadata.
        const auto probe = ORVMessage::init();
        probe->setType(upload->entry.isImage ? ORVMessageTypeImage : ORVMessageTypeFile);
        if (const auto answered = host->willSendMessage(self, probe); answered && *answered) {
            if (const QJsonObject given = (*answered)->metadata(); !given.isEmpty()) {
                metadata = given;
            }
        }
    }
    const QString name = upload->entry.isImage ? ORVConversationImageUploadDidStartNotification
                                               : ORVConversationFileUploadDidStartNotification;
    // Waits for the observers, so they hear of the start before a request can report progress. The
    // wait is also what lets the lambda capture by reference.
    MainQueue::sync([&] { NotificationCenter::defaultCenter().post(name, this, {{upload->fileKey(), upload->subject()}}); });
    cancelTyping();

    if (!conversationId().isEmpty()) {
        uploadThroughFacade(upload, metadata);
        return;
    }
    // The callback holds the conversation, so it lives until the start has been answered, even if
    // the host lets go of it meanwhile.
    OrvMessagingSdk::startConversationWithIntent(
        StartIntent, [self, upload, metadata](const std::optional<ORVError>& error, const QVariantMap& userInfo) {
            if (error) {
                // The start's dictionary (code, status, description) travels with its error.
                QVariantMap info = error->userInfo;
                // Where both maps have a key, the value from the start's dictionary replaces the
                // one in the error.
                info.insert(userInfo);
                self->completeUpload(upload->entry, nullptr, ORVError(error->domain, error->code, info));
                return;
            }
            self->uploadThroughFacade(upload, metadata);
        });
}

qint64 ORVConversation::sizeForFile(const QUrl& fileUrl) {
    return ORVSizeForFile(fileUrl);
}

// ---------------------------------------------------------------------------------------------
// The upload and its HTTP reply

void ORVConversation::sendFile(const QUrl& fileUrl, const std::optional<QJsonObject>& metadata,
                               ORVUploadProgressHandler progress, ORVUploadCompletion completion) {
    // This overload goes straight to the facade: no file checks, no question to the delegate, no
    // start notification and no start of a conversation. Those steps belong to the overload
    // without metadata.
    auto upload = std::make_shared<Upload>();
    upload->entry.fileLocation = fileUrl;
    upload->entry.completion = std::move(completion);
    upload->progress = std::move(progress);
    uploadThroughFacade(upload, metadata);
}

// Like the file overload with metadata, this skips the null test and everything startUpload does
// before the request.
void ORVConversation::sendImage(const QImage& image, const std::optional<QJsonObject>& metadata,
                                ORVUploadProgressHandler progress, ORVUploadCompletion completion) {
    auto upload = std::make_shared<Upload>();
    upload->entry.isImage = true;
    upload->entry.image = image;
    upload->entry.completion = std::move(completion);
    upload->progress = std::move(progress);
    uploadThroughFacade(upload, metadata);
}

void ORVConversation::uploadThroughFacade(const std::shared_ptr<Upload>& upload,
                                          const std::optional<QJsonObject>& metadata) {
    // Holds the conversation weakly: once it is gone no notification is posted, but the caller's
    // progress handler still runs, on the main queue like the observers.
    auto progressed = [weak = weak_from_this(), upload](double fraction) {
        MainQueue::sync([&] {
            const QString name = upload->entry.isImage ? ORVConversationImageUploadProgressDidChangeNotification
                                                       : ORVConversationFileUploadProgressDidChangeNotification;
            if (const auto self = weak.lock()) {
                NotificationCenter::defaultCenter().post(
                    name, self.get(), {{upload->fileKey(), upload->subject()}, {ORVConversationProgressKey, fraction}});
            }
            if (upload->progress) {
                upload->progress(fraction);
            }
        });
    };
    // The reply keeps the conversation until it has been reconciled: the facade answers once.
    auto replied = [self = shared_from_this(), upload](const std::optional<ORVError>& error, const QJsonValue& reply) {
        self->uploadReplied(upload, error, reply);
    };
    if (upload->entry.isImage) {
        OrvMessagingSdk::sendImage(upload->entry.image, metadata, std::move(progressed), std::move(replied));
    } else {
        OrvMessagingSdk::sendFile(upload->entry.fileLocation, metadata, std::move(progressed), std::move(replied));
    }
}

// Settles the upload now if the answer is an error or the other half is already here; otherwise
// parks it under its message identifier.
void ORVConversation::uploadReplied(const std::shared_ptr<Upload>& upload, const std::optional<ORVError>& error,
                                    const QJsonValue& reply) {
    if (error && error->domain == ORVErrorDomainIdentifier) {
        // Refused before a request was made: the library's own error, as it is.
        completeUpload(upload->entry, nullptr, *error);
        return;
    }
    if (error) {
        QVariantMap info = error->userInfo;
        const QJsonObject body = reply.toObject();
        // The fields of the reply's body overwrite equal keys of the error. A reply that is not an
        // object converts to an empty one and adds nothing.
        for (auto it = body.begin(); it != body.end(); ++it) {
            info.insert(it.key(), it.value().toVariant());
        }
        // The status comes from the transport's own information: a reply cannot choose the code.
        const QVariant status = error->userInfo.value(ORVErrorStatusCode);
        // A transport status of 413 gives error code 413; with no status the code is 500.
        completeUpload(upload->entry, nullptr, uploadError(status.isValid() ? status.toLongLong() : 500, info));
        return;
    }
    const QString messageId = orv::model::jsonIdentifier(reply.toObject(), QStringLiteral("messageId"));
    if (messageId.isEmpty()) {
        // Nothing could ever match its other half: the caller hears at once rather than never.
        completeUpload(upload->entry, nullptr,
                       uploadError(500, {{ORVErrorDescriptionIdentifier,
                                          QStringLiteral("The service's reply to the upload named no message")}}));
        return;
    }
    // One locked step: the echo, a failure or a merge on another thread cannot settle it twice.
    std::lock_guard guard(*this);
    // The echo came first. Its entry carries the message and this upload carries the completion,
    // so together they are whole.
    if (const auto pending = pendingFileUploads_.constFind(messageId);
        pending != pendingFileUploads_.cend() && pending->isEcho()) {
        // Copied out first, because the iterator is no longer valid after the erase.
        const MessagePtr echoed = pending->message;
        pendingFileUploads_.erase(pending);
        completeUpload(upload->entry, echoed, std::nullopt);
        return;
    }
    // The realtime failure came first. It is taken out as it is used, so it cannot answer a second
    // time.
    if (const auto failed = failedFileUploads_.constFind(messageId); failed != failedFileUploads_.cend()) {
        const ORVError failure = *failed;
        failedFileUploads_.erase(failed);
        completeUpload(upload->entry, nullptr, failure);
        return;
    }
    if (const auto held = heldMessageWithIdLocked(messageId)) {
        // A merge brought the message before its echo or this reply: it has been uploaded.
        completeUpload(upload->entry, held, std::nullopt);
        return;
    }
    // The reply is the first half. The entry keeps the caller's completion until an echo, a
    // realtime failure or updatePendingMessages settles it.
    pendingFileUploads_.insert(messageId, upload->entry);
}

// ---------------------------------------------------------------------------------------------
// The realtime halves

void ORVConversation::handleSuccessfulUpload(const MessagePtr& message) {
    if (!message || message->messageId().isEmpty()) {
        return;
    }
    const QString messageId = message->messageId();
    std::lock_guard guard(*this);
    // Finds an entry only if the reply came first; an earlier echo is left where it is and caught
    // by the test below.
    if (const auto replied = takeRepliedUpload(messageId)) {
        completeUpload(*replied, message, std::nullopt);
        return;
    }
    // An echo of a message already held (a merge brought it), or a repeated echo, settles nothing.
    if (pendingFileUploads_.contains(messageId) || heldMessageWithIdLocked(messageId)) {
        return;
    }
    // An entry with a message and nothing else; the reply brings the file or image and the
    // completion.
    PendingUpload echo;
    echo.message = message;
    pendingFileUploads_.insert(messageId, echo);
}

void ORVConversation::handleFailedUpload(const std::shared_ptr<ORVFailedUpload>& failedUpload) {
    if (!failedUpload || failedUpload->messageId().isEmpty()) {
        return;
    }
    const QString messageId = failedUpload->messageId();
    std::lock_guard guard(*this);
    if (const auto replied = takeRepliedUpload(messageId)) {
        completeUpload(*replied, nullptr, failedUpload->error());
        return;
    }
    // An echo already said the upload arrived.
    if (!pendingFileUploads_.contains(messageId)) {
        // Kept for uploadReplied, which looks here when the reply names this identifier.
        failedFileUploads_.insert(messageId, failedUpload->error());
    }
}

// Settles whatever waits under the identifier with the outcome given, and returns false if nothing
// did. Taking the entry and completing it happen under one lock.
bool ORVConversation::checkAndNotifyPendingUpload(const QString& messageId, const MessagePtr& message,
                                                  const std::optional<ORVError>& error) {
    std::lock_guard guard(*this);
    const auto entry = takePendingUpload(messageId);
    if (!entry) {
        return false;
    }
    completeUpload(*entry, message, error);
    return true;
}

// Lookup and erase are one locked step, so of two threads asking for the same identifier only one
// receives the entry.
std::optional<ORVConversation::PendingUpload> ORVConversation::takePendingUpload(const QString& messageId) {
    std::lock_guard guard(*this);
    const auto found = pendingFileUploads_.constFind(messageId);
    if (found == pendingFileUploads_.cend()) {
        return std::nullopt;
    }
    PendingUpload entry = *found;
    pendingFileUploads_.erase(found);
    return entry;
}

// Takes an entry only when it stems from a reply. An echo stays, as it still has to meet its reply
// in uploadReplied.
std::optional<ORVConversation::PendingUpload> ORVConversation::takeRepliedUpload(const QString& messageId) {
    std::lock_guard guard(*this);
    const auto found = pendingFileUploads_.constFind(messageId);
    if (found == pendingFileUploads_.cend() || found->isEcho()) {
        return std::nullopt;
    }
    return takePendingUpload(messageId);
}

ORVConversation::MessagePtr ORVConversation::pendingMessageWithId(const QString& messageId) const {
    std::lock_guard guard(*this);
    // Null for an unknown identifier, and also for an entry that stems from a reply, since only an
    // echo carries a message.
    return pendingFileUploads_.value(messageId).message;
}

// Counts uploads that were answered and still wait for their realtime half. Echoes are left out,
// and an upload whose reply has not come yet is not in the container at all.
qsizetype ORVConversation::pendingUploadCount() const {
    std::lock_guard guard(*this);
    return std::count_if(pendingFileUploads_.cbegin(), pendingFileUploads_.cend(),
                         [](const PendingUpload& entry) { return !entry.isEcho(); });
}

bool ORVConversation::messageWithIdExists(const QString& messageId) const {
    std::lock_guard guard(*this);
    return heldMessageWithIdLocked(messageId) != nullptr;
}

// The caller must hold the conversation's lock. An empty identifier finds nothing; otherwise it
// would match a message that has not been given one yet.
ORVConversation::MessagePtr ORVConversation::heldMessageWithIdLocked(const QString& messageId) const {
    if (messageId.isEmpty()) {
        return nullptr;
    }
    for (auto it = internalMessages_.crbegin(); it != internalMessages_.crend(); ++it) {
        if ((*it)->messageId() == messageId) {
            return *it;
        }
    }
    return nullptr;
}

// Settles waiting uploads against the current list. Say A and B have replies, C is an echo, and
// the list holds only A's message as sent: A succeeds, B fails with code 400, and C stays for its
// reply.
void ORVConversation::updatePendingMessages() {
    std::lock_guard guard(*this);
    if (pendingFileUploads_.isEmpty()) {
        return;
    }
    // Uploads whose message the list holds as sent succeed, in list order; the other replies
    // still waiting fail. An echo is the service's word that the upload arrived, so its entry
    // is never failed; once the list holds its message the reply finds it there instead.
    for (const auto& held : internalMessages_) {
        const auto pending = pendingFileUploads_.constFind(held->messageId());
        if (held->uploadStatus() != ORVMessageUploadStatusSent || pending == pendingFileUploads_.cend()) {
            continue;
        }
        // A copy, because the entry is erased before it is completed.
        const PendingUpload entry = *pending;
        pendingFileUploads_.erase(pending);
        if (!entry.isEcho()) {
            // The message is in the list already, so finishUpload inserts nothing and the list
            // does not change under this loop.
            completeUpload(entry, held, std::nullopt);
        }
    }
    for (auto it = pendingFileUploads_.begin(); it != pendingFileUploads_.end();) {
        if (it->isEcho()) {
            ++it;
            continue;
        }
        // finishUpload works on copies and defers the callbacks, so the entry can be erased right
        // after, and no completion runs in the middle of the loop.
        completeUpload(*it, nullptr, uploadError(400));
        it = pendingFileUploads_.erase(it);
    }
}

// ---------------------------------------------------------------------------------------------
// The completion step

void ORVConversation::completeUpload(const PendingUpload& entry, const MessagePtr& message,
                                     const std::optional<ORVError>& error) {
    if (entry.isImage) {
        notifyImageUploadCompleteForImage(entry.image, message, error, entry.completion);
    } else {
        notifyFileUploadCompleteForFile(entry.fileLocation, message, error, entry.completion);
    }
}

// Takes the parts separately so that a refusal, which never had a stored entry, can share the path
// of a finished upload.
void ORVConversation::notifyFileUploadCompleteForFile(const QUrl& fileUrl, const MessagePtr& message,
                                                      const std::optional<ORVError>& error,
                                                      ORVUploadCompletion completion) {
    PendingUpload entry;
    entry.fileLocation = fileUrl;
    entry.completion = std::move(completion);
    finishUpload(entry, message, error);
}

void ORVConversation::notifyImageUploadCompleteForImage(const QImage& image, const MessagePtr& message,
                                                        const std::optional<ORVError>& error,
                                                        ORVUploadCompletion completion) {
    PendingUpload entry;
    entry.isImage = true;
    entry.image = image;
    entry.completion = std::move(completion);
    finishUpload(entry, message, error);
}

void ORVConversation::finishUpload(const PendingUpload& entry, const MessagePtr& message,
                                   const std::optional<ORVError>& error) {
    std::lock_guard guard(*this);
    // A message that a merge has already brought is not inserted again, though the completion
    // still receives it.
    if (message && !heldMessageWithIdLocked(message->messageId())) {
        message->setConversation(weak_from_this().lock());
        // Sent already, so the outgoing side leaves it alone.
        insertObject(message, internalMessages_.size());
        saveToDisk();
    }
    // Everything is captured by value, as the caller's entry may be gone by the time this runs.
    // Running after the unlock lets a completion call back into the conversation without the lock
    // being held around it.
    afterUnlock([weak = weak_from_this(), entry, message, error] {
        MainQueue::sync([&] {
            // The completion comes before the notification and does not depend on the conversation
            // still existing; the notification does, as it is posted in its name.
            if (entry.completion) {
                entry.completion(error, message);
            }
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            QVariantMap info;
            if (entry.isImage && !entry.image.isNull()) {
                info.insert(ORVConversationImageKey, QVariant::fromValue(entry.image));
            } else if (!entry.isImage && !entry.fileLocation.isEmpty()) {
                info.insert(ORVConversationFileKey, QVariant::fromValue(entry.fileLocation));
            }
            // Error and message exclude each other here: with an error set, the message is left
            // out.
            if (error) {
                info.insert(ORVConversationErrorKey, QVariant::fromValue(*error));
            } else if (message) {
                info.insert(ORVConversationMessageKey, QVariant::fromValue(message));
            }
            NotificationCenter::defaultCenter().post(entry.isImage ? ORVConversationImageUploadCompletedNotification
                                                                   : ORVConversationFileUploadCompletedNotification,
                                                     self.get(), info);
        });
    });
}
