// The conversation screen's outgoing work before the service has it: upload placeholders and
// their progress, retry of failed rows, location sharing, and the push-permission prompt.

#include "ui/conversation/ORVConversationViewController.h"

#include "ui/conversation/ORVLocationService.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVErrorIdentifiers.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVImageLoader.h"
#include "foundation/ORVLocalization.h"
#include "model/ORVConversation.h"
#include "model/ORVCoordinates.h"
#include "model/ORVFailedUpload.h"
#include "model/ORVFileUploadMessage.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"

#include "platform/app/UserNotificationCenter.h"
#include "platform/core/Log.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>

using namespace orv::platform;

namespace {

//! The push-permission prompt was asked for (or the settings say never to ask); one for all screens.
std::atomic<bool> registeredForRemoteNotifications{false};

// How long the error bar for a rejected upload stays up.
constexpr int UploadErrorSeconds = 3;
constexpr quint32 BadgeSoundAlert =
    UserNotificationOptionBadge | UserNotificationOptionSound | UserNotificationOptionAlert;

//! How a placeholder names its file: the URL's text with percent-encoding removed.
QString decodedString(const QUrl& url) {
    return QUrl::fromPercentEncoding(url.toEncoded());
}

// Compares by isEqual, so a different object for the same message also counts as held. Upload
// placeholders and null rows fail the cast and are passed over.
bool holdsMessage(const QList<std::shared_ptr<ORVMVMessage>>& rows, const ORVMessage& message) {
    return std::any_of(rows.begin(), rows.end(), [&](const std::shared_ptr<ORVMVMessage>& row) {
        const auto* held = dynamic_cast<const ORVMessage*>(row.get());
        return held && held->isEqual(message);
    });
}

} // namespace

// MARK: Observation

void ORVConversationViewController::registerUploadObservers(const void* conversation) {
    // Images and files each have a start, progress and completed notice. Start adds a placeholder
    // row, progress updates it and completed removes it or marks it failed. Each handler also
    // checks for itself that the notice concerns the shown conversation.
    observe(ORVConversationImageUploadDidStartNotification, conversation, &Self::conversationDidStartImageUpload);
    observe(ORVConversationImageUploadProgressDidChangeNotification, conversation, &Self::imageUploadProgressDidChange);
    observe(ORVConversationImageUploadCompletedNotification, conversation, &Self::imageUploadDidComplete);
    observe(ORVConversationFileUploadDidStartNotification, conversation, &Self::fileUploadDidStart);
    observe(ORVConversationFileUploadProgressDidChangeNotification, conversation, &Self::fileUploadProgressDidChange);
    observe(ORVConversationFileUploadCompletedNotification, conversation, &Self::fileUploadDidComplete);
}

// Links a notice back to its placeholder, since the notices carry the image and not the row. A
// null image matches nothing, and if several rows share the image the first in the list is
// returned.
std::shared_ptr<ORVFileUploadMessage> ORVConversationViewController::imageUploadForImage(const QImage& image) const {
    if (image.isNull()) {
        return nullptr;
    }
    // The same image object: copies of a QImage share its data and its cache key.
    for (const auto& row : pendingMessages_) {
        auto placeholder = std::dynamic_pointer_cast<ORVFileUploadMessage>(row);
        // The cache key identifies the shared data, not the picture: two separate loads of the
        // same photo have different keys, and changing a copy gives it a new one. The image must
        // therefore go through the upload unmodified for this to match.
        if (placeholder && !placeholder->image().isNull() && placeholder->image().cacheKey() == image.cacheKey()) {
            return placeholder;
        }
    }
    return nullptr;
}

// Matches on the mediaUrl text set in fileUploadDidStart, not on fileUrl, which may name a
// different file kept for retry. Rows that hold an image are skipped, as they belong to image
// uploads.
std::shared_ptr<ORVFileUploadMessage> ORVConversationViewController::fileUploadForFile(const QUrl& fileUrl) const {
    if (fileUrl.isEmpty()) {
        return nullptr;
    }
    const QString name = decodedString(fileUrl);
    for (const auto& row : pendingMessages_) {
        auto placeholder = std::dynamic_pointer_cast<ORVFileUploadMessage>(row);
        if (placeholder && placeholder->image().isNull() && placeholder->mediaUrl() == name) {
            return placeholder;
        }
    }
    return nullptr;
}

void ORVConversationViewController::removePending(const std::shared_ptr<ORVMVMessage>& row) {
    // Compares pointers and removes at most one entry; a row that is no longer in the list is left
    // alone without error.
    pendingMessages_.removeOne(row);
}

// MARK: Image uploads

void ORVConversationViewController::conversationDidStartImageUpload(const Notification& notification) {
    if (!concernsShownConversation(notification)) {
        return;
    }
    const QImage image = notification.userInfo.value(ORVConversationImageKey).value<QImage>();
    if (image.isNull()) {
        return;
    }
    // The row joins the pending list before the reload, and the refresh with the outgoing bounce
    // comes last. A notice without an image adds no row, as later notices could not be matched to
    // it.
    pendingMessages_.append(ORVFileUploadMessage::initWithImage(image));
    reloadConversationMessages();
    refreshMessagesWithBounce(ORVBounceOutgoing);
}

void ORVConversationViewController::imageUploadProgressDidChange(const Notification& notification) {
    if (!concernsShownConversation(notification)) {
        return;
    }
    const auto placeholder = imageUploadForImage(notification.userInfo.value(ORVConversationImageKey).value<QImage>());
    if (placeholder) {
        // Progress is set on the placeholder itself, with no reload or refresh of the list. A
        // notice whose row has already gone is ignored.
        placeholder->setProgress(notification.userInfo.value(ORVConversationProgressKey).toDouble());
    }
}

void ORVConversationViewController::imageUploadDidComplete(const Notification& notification) {
    if (!concernsShownConversation(notification)) {
        return;
    }
    const auto placeholder = imageUploadForImage(notification.userInfo.value(ORVConversationImageKey).value<QImage>());
    if (placeholder) {
        // The presence of the error key decides the outcome, whatever its value; the message key
        // is read only when it is absent.
        if (notification.userInfo.contains(ORVConversationErrorKey)) {
            handleFileUploadError(notification.userInfo.value(ORVConversationErrorKey).value<ORVError>(), placeholder);
        } else {
            const auto sent = notification.userInfo.value(ORVConversationMessageKey).value<MessagePtr>();
            // The local shared pointer keeps the placeholder alive after it leaves the list, so
            // its image can still be put in the cache below.
            removePending(placeholder);
            reloadConversationMessages();
            // The sent photo shows at once from the local image, without a download.
            const auto loader = OrvMessagingSdk::avatarImageLoader();
            if (loader && sent && !sent->mediaUrl().isEmpty()) {
                loader->cacheImage(placeholder->image(), sent->mediaUrl());
            }
        }
    }
    // Runs even if no placeholder matched, so the screen catches up with the conversation in
    // either case.
    refreshMessagesWithBounce(ORVBounceNone);
}

// MARK: File uploads

void ORVConversationViewController::fileUploadDidStart(const Notification& notification) {
    if (!concernsShownConversation(notification)) {
        return;
    }
    const QUrl fileUrl = notification.userInfo.value(ORVConversationFileKey).toUrl();
    if (fileUrl.isEmpty()) {
        return;
    }
    // Named after the URL in the notice, because the progress and completed notices are matched
    // against that text. Using the retry file's name instead would leave the row unmatched.
    auto placeholder = ORVFileUploadMessage::initWithMediaUrl(decodedString(fileUrl));
    // The notice names the engine's copy, which goes with the upload; a retry sends the file
    // the screen handed over.
    placeholder->setFileUrl(fileBeingSent_.isEmpty() ? fileUrl : fileBeingSent_);
    placeholder->setMediaSize(ORVSizeForFile(fileUrl));
    const QString mimeType = ORVContentTypeForPathExtension(QFileInfo(fileUrl.path()).suffix());
    // Only the start of the MIME type counts: image/png gives an image row and application/pdf a
    // file row. handleFileUpload later uses this type to decide whether a cached picture can be
    // carried over.
    placeholder->setType(mimeType.startsWith(QStringLiteral("image")) ? ORVMessageTypeImage : ORVMessageTypeFile);
    pendingMessages_.append(placeholder);
    reloadConversationMessages();
    refreshMessagesWithBounce(ORVBounceOutgoing);
}

void ORVConversationViewController::fileUploadProgressDidChange(const Notification& notification) {
    if (!concernsShownConversation(notification)) {
        return;
    }
    if (const auto placeholder = fileUploadForFile(notification.userInfo.value(ORVConversationFileKey).toUrl())) {
        placeholder->setProgress(notification.userInfo.value(ORVConversationProgressKey).toDouble());
    }
}

void ORVConversationViewController::fileUploadDidComplete(const Notification& notification) {
    if (!concernsShownConversation(notification)) {
        return;
    }
    if (const auto placeholder = fileUploadForFile(notification.userInfo.value(ORVConversationFileKey).toUrl())) {
        if (notification.userInfo.contains(ORVConversationErrorKey)) {
            handleFileUploadError(notification.userInfo.value(ORVConversationErrorKey).value<ORVError>(), placeholder);
        } else {
            handleFileUpload(notification.userInfo.value(ORVConversationMessageKey).value<MessagePtr>(), placeholder);
        }
    }
    refreshMessagesWithBounce(ORVBounceNone);
}

// A retryable error keeps the row in the pending list, marked failed, so that a tap can send it
// again. Other errors remove the row and show the reason in the error bar, as trying again would
// not help.
void ORVConversationViewController::handleFileUploadError(const ORVError& error,
                                                          const std::shared_ptr<ORVFileUploadMessage>& placeholder) {
    // A row that has left the pending list is already dealt with, so a late result must not mark
    // it failed or raise an error bar.
    if (!placeholder || !pendingMessages_.contains(placeholder)) {
        return;
    }
    if (ORVFailedUpload::isRetryableUploadError(error)) {
        // No refresh is needed here: the completion handlers that call this method refresh the
        // list afterwards.
        placeholder->setFailed(true);
        return;
    }
    removePending(placeholder);
    reloadConversationMessages();
    // The service's own description is preferred; the general text is used only when the error
    // carries none.
    QString text = error.userInfo.value(ORVErrorDescriptionIdentifier).toString();
    if (text.isEmpty()) {
        text = ORVLocalization::localizedStringForKey(QStringLiteral("Invalid file"));
    }
    showErrorBarWithMessage(text, UploadErrorSeconds);
}

// The placeholder is removed even when no message came with the notice; only the image step that
// follows needs the message and its URL.
void ORVConversationViewController::handleFileUpload(const MessagePtr& message,
                                                     const std::shared_ptr<ORVFileUploadMessage>& placeholder) {
    if (!placeholder || !pendingMessages_.contains(placeholder)) {
        return;
    }
    removePending(placeholder);
    reloadConversationMessages();
    if (placeholder->type() != ORVMessageTypeImage || !message || message->mediaUrl().isEmpty()) {
        return;
    }
    const auto loader = OrvMessagingSdk::avatarImageLoader();
    // The picture is looked up under the placeholder's local name and stored again under the sent
    // message's URL, so the sent row can show it without a download. If it was never cached,
    // nothing is stored.
    const QImage cached = loader ? loader->cachedImageForUrl(placeholder->mediaUrl()) : QImage();
    if (!cached.isNull()) {
        loader->cacheImage(cached, message->mediaUrl());
    }
}

// MARK: Retry

void ORVConversationViewController::retryMessage(const std::shared_ptr<ORVMVMessage>& message, ORVMVMessageCell&) {
    // The cell is not needed: the row alone decides how it is sent again.
    retryFailedMessage(message);
}

// Handles two kinds of failed row. A real message goes back through the delegate, or through the
// location service; an upload placeholder is discarded and its file or image sent afresh. Rows
// that have not failed are ignored.
void ORVConversationViewController::retryFailedMessage(const std::shared_ptr<ORVMVMessage>& row) {
    if (!row || !row->failed()) {
        return;
    }
    if (const auto message = std::dynamic_pointer_cast<ORVMessage>(row)) {
        // A location is tried before the text check, since it may first need new coordinates and
        // does not depend on canSendMessage.
        if (message->type() == ORVMessageTypeLocation) {
            retryLocationMessage(message);
        } else if (canSendMessage(message->text())) {
            retryMessage(message);
        }
        return;
    }
    const auto placeholder = std::dynamic_pointer_cast<ORVFileUploadMessage>(row);
    // Being in the pending list also guards against a second tap: the first retry removes the row,
    // so a repeat with the same placeholder stops here.
    if (!placeholder || !pendingMessages_.contains(placeholder) || !canSendMessage()) {
        return;
    }
    // Must come before the send. A new image placeholder shares the old one's cache key, and with
    // both in the list imageUploadForImage would return the old row, leaving the new one without
    // progress. The local pointer keeps the file URL and image usable.
    removePending(placeholder);
    // A file placeholder (an image file too) uploads its file again; an image one its image.
    // The upload's notices bring a new placeholder.
    if (!placeholder->fileUrl().isEmpty()) {
        sendFile(placeholder->fileUrl());
    } else {
        sendImage(placeholder->image());
    }
    reloadConversationMessages();
    refreshMessagesWithBounce(ORVBounceNone);
}

// A message that already has coordinates failed while being sent and is simply sent again. One
// without them failed while locating, so a new fix is requested for the same message.
void ORVConversationViewController::retryLocationMessage(const MessagePtr& message) {
    if (!message) {
        return;
    }
    if (message->hasCoordinates()) {
        retryMessage(message);
        return;
    }
    // Without permission a new fix never comes: the row stays failed and the user is told why.
    ORVLocationService* service = ensureLocationService();
    if (!service->canRequestCurrentLocation()) {
        showNoLocationPermissionError();
        return;
    }
    // The failed status is cleared before the request starts; didFailWithError sets it again if no
    // fix can be obtained.
    message->setUploadStatus(ORVMessageUploadStatusUnsent);
    service->requestCurrentLocationForMessage(message);
    refreshMessagesWithBounce(ORVBounceNone);
}

// Sending is the delegate's job; without one, the retry has no effect.
void ORVConversationViewController::retryMessage(const MessagePtr& message) {
    if (const auto target = delegate()) {
        target->didRetryMessage(this, message, shownConversationId());
    }
}

// MARK: Location sharing

void ORVConversationViewController::didSelectLocationRequest(const ActionPtr& action) {
    requestLocation(action);
}

// Creates the service at first need and sets this screen as its delegate, so the callbacks below
// arrive here. The returned pointer is borrowed: locationService_ keeps ownership, so callers must
// not delete or store it.
ORVLocationService* ORVConversationViewController::ensureLocationService() {
    if (!locationService_) {
        locationService_ = ORVLocationService::init();
        locationService_->setDelegate(std::static_pointer_cast<ORVLocationServiceDelegate>(sharedSelf()));
    }
    return locationService_.get();
}

void ORVConversationViewController::requestLocation(const ActionPtr& action) {
    ORVLocationService* service = ensureLocationService();
    if (!service->canRequestCurrentLocation()) {
        showNoLocationPermissionError();
        return;
    }
    // Starts with empty coordinates. The payload and metadata come from the tapped button, or stay
    // empty when the location is shared without an action.
    auto message = ORVMessage::initWithCoordinates(std::make_shared<ORVCoordinates>(),
                                                   action ? action->payload() : QString(),
                                                   action ? action->metadata() : QJsonObject());
    message->setIsFromCurrentUser(true);
    // No row is added here. It appears when the service calls didStartLocationRequestforMessage,
    // or through didFailWithError when the usage description is missing.
    service->requestCurrentLocationForMessage(message);
}

void ORVConversationViewController::didStartLocationRequestforMessage(ORVLocationService&, const MessagePtr& message) {
    if (!message) {
        return;
    }
    // On a retry the message may already be in the pending list from its first attempt; the check
    // keeps it from appearing twice.
    if (!holdsMessage(pendingMessages_, *message)) {
        pendingMessages_.append(message);
    }
    reloadConversationMessages();
    refreshMessagesWithBounce(ORVBounceOutgoing);
}

// Only a refusal needs an answer here. After a grant this screen does nothing and waits for the
// service's other callbacks.
void ORVConversationViewController::didReceiveAuthorizationResponse(ORVLocationService&, bool granted) {
    if (!granted) {
        showNoLocationPermissionError();
    }
}

void ORVConversationViewController::didFailWithError(ORVLocationService&, const ORVError& error,
                                                     const MessagePtr& message) {
    if (!message) {
        return;
    }
    // Set first, so that whichever refresh follows shows the row as failed and it can be tapped to
    // retry.
    message->setUploadStatus(ORVMessageUploadStatusFailed);
    if (error.code == ORVMissingLocationUsageDescriptionError) {
        log(LogLevel::Error,
            QStringLiteral("No usage description for location services provided. Make sure to add either "
                           "NSLocationWhenInUseUsageDescription or NSLocationAlwaysUsageDescription in your app's "
                           "Info.plist. Error : %1")
                .arg(error.localizedDescription()));
        // This error can arrive for a message that has no row yet. It is added now, already
        // failed, so the user sees that sharing did not work; the return avoids a second refresh.
        if (!holdsMessage(pendingMessages_, *message)) {
            pendingMessages_.append(message);
            reloadConversationMessages();
            refreshMessagesWithBounce(ORVBounceOutgoing);
            return;
        }
    }
    refreshMessagesWithBounce(ORVBounceNone);
}

// The coordinates argument is not used: the message goes to the delegate as it stands, so it must
// already carry its position when this is called.
void ORVConversationViewController::didReceiveCoordinates(ORVLocationService&, const std::shared_ptr<ORVCoordinates>&,
                                                          const MessagePtr& message) {
    if (const auto target = delegate()) {
        target->didSendMessage(this, message, shownConversationId());
    }
}

// MARK: The push prompt

bool ORVConversationViewController::didRegisterForRemoteNotifications() {
    return registeredForRemoteNotifications.load();
}

// Setting true keeps registerForRemoteNotifications from asking; setting false lets its next call
// ask again. The flag is shared, so this affects every conversation screen in the process.
void ORVConversationViewController::setDidRegisterForRemoteNotifications(bool registered) {
    registeredForRemoteNotifications.store(registered);
}

void ORVConversationViewController::registerForRemoteNotifications() {
    const auto target = delegate();
    // The order matters: the flag is raised only once a delegate exists and push is enabled, so an
    // early call does not use up the prompt. exchange returns the old value in one step: the first
    // caller gets false and goes on, the next gets true and leaves.
    if (!target || !target->isPushEnabled() || registeredForRemoteNotifications.exchange(true)) {
        return;
    }
    if (const auto center = UserNotificationCenter::current()) {
        // The categories are set before permission is requested, so they are already in place when
        // the user answers.
        center->setNotificationCategories(OrvMessagingSdk::userNotificationCategories());
        // The user's answer is ignored. The flag records that the question was asked, not that it
        // was granted, so a refusal does not bring the prompt back.
        center->requestAuthorization(BadgeSoundAlert, [](bool, const std::optional<ORVError>&) {});
    }
}
