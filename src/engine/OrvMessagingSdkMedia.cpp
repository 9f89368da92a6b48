// The facade's uploads of images and files to the current conversation.

#include "engine/OrvMessagingSdk.h"

#include "engine/ORVDependencyManager.h"
#include "engine/ORVUserSynchronizer.h"
#include "foundation/ORVAPIClientProtocol.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "model/ORVAuthorInfo.h"
#include "model/ORVConversation.h"
#include "model/ORVJsonValues.h"
#include "platform/core/MainQueue.h"

using orv::platform::LogLevel;
using orv::platform::MainQueue;

// The empty URL fills the unused slot; sendMedia() tells the two kinds of upload apart by whether
// the image is null.
void OrvMessagingSdk::sendImage(const QImage& image, const std::optional<QJsonObject>& metadata,
                                ORVMediaUploadProgress progress, ORVMediaUploadCompletion completion) {
    sendMedia(QUrl(), image, metadata, std::move(progress), std::move(completion));
}

void OrvMessagingSdk::sendFile(const QUrl& fileUrl, const std::optional<QJsonObject>& metadata,
                               ORVMediaUploadProgress progress, ORVMediaUploadCompletion completion) {
    sendMedia(fileUrl, QImage(), metadata, std::move(progress), std::move(completion));
}

// The synchronizer's user takes precedence; the manager's own user is read only when there is a
// manager without a synchronizer. With no manager, authorFieldForUser() receives null.
QJsonObject OrvMessagingSdk::authorPayload() {
    const auto manager = dependencyManager();
    const auto users = manager ? manager->userSynchronizer() : nullptr;
    const auto user = users ? users->user() : manager ? manager->user() : nullptr;
    return {{QStringLiteral("author"), ORVAuthorInfo::authorFieldForUser(user)}};
}

void OrvMessagingSdk::startConversationWithIntent(const QString& intent, ORVErrorUserInfoCompletion completionHandler) {
    const auto manager = dependencyManager();
    const auto users = manager ? manager->userSynchronizer() : nullptr;
    // A missing manager and a missing synchronizer both show up as null here, so one check covers
    // them. The completion then goes to failWithError() instead of the synchronizer.
    if (!users) {
        failWithError(QStringLiteral("Start conversation called before settings have been initialized. Ignoring!"),
                      completionHandler);
        return;
    }
    users->startConversationOrCreateUserWithIntent(intent, std::move(completionHandler));
}

void OrvMessagingSdk::sendMedia(const QUrl& fileUrl, const QImage& image, const std::optional<QJsonObject>& metadata,
                                ORVMediaUploadProgress progress, ORVMediaUploadCompletion completion) {
    // With neither an image nor a URL there is nothing to upload, and the call ends without
    // invoking either callback.
    if (image.isNull() && fileUrl.isEmpty()) {
        return;
    }
    // Every answer reaches the caller on the main thread, the client's worker never waits for it.
    const auto answer = [completion = std::move(completion)](const std::optional<ORVError>& error,
                                                             const QJsonValue& response) {
        // The completion may be empty. Error and response are captured by value because the queued
        // closure can run after the references passed in have expired.
        if (completion) {
            MainQueue::ensureAsync([completion, error, response] { completion(error, response); });
        }
    };
    // Each lookup passes null on to the next, so a missing link anywhere leaves the client or the
    // path null.
    const auto manager = dependencyManager();
    const auto synchronizer = manager ? manager->synchronizer() : nullptr;
    const auto client = synchronizer ? synchronizer->apiClient() : nullptr;
    const auto conversation = manager ? manager->conversation() : nullptr;
    // For app id "a1" and conversation id "c7" the path is /v2/apps/a1/conversations/c7/files. A
    // null string, not merely an empty one, marks that no path could be made.
    const QString path =
        conversation && manager->config()
            ? orv::model::restPath(QStringLiteral("/v2/apps/%1/conversations/%2/files"),
                                   {manager->config()->appId(), conversation->conversationId()})
            : QString();
    // A null manager always means a null client, so this check also guards the manager dereference
    // below.
    if (!client || path.isNull()) {
        const QString text = QStringLiteral("Upload called without a current conversation known to the service, ignoring!");
        orv::platform::log(LogLevel::Warning, text);
        const auto [error, userInfo] = refusal(text);
        // The refusal takes the same route as a service reply, so the caller handles both in one
        // completion, here with a null JSON response.
        answer(ORVError(error.domain, error.code, userInfo), QJsonValue());
        return;
    }
    if (const auto users = manager->userSynchronizer()) {
        // Pending profile changes go out first.
        users->scheduleImmediately();
    }
    QJsonObject body = authorPayload();
    // Metadata {"k":1} gives {"author":…,"message":{"metadata":{"k":1}}}. Without metadata the
    // message key is absent, while a present but empty object still adds it.
    if (metadata) {
        body.insert(QStringLiteral("message"), QJsonObject{{QStringLiteral("metadata"), *metadata}});
    }
    // Drops the task argument and holds its own copy of answer, since the reply can arrive after
    // this method has returned.
    auto replied = [answer](const ORVApiTask&, const std::optional<ORVError>& error, const QJsonValue& response) {
        answer(error, response);
    };
    // A non-null image wins over a URL. The progress callback goes to the client as it is; only
    // the completion is routed through the main queue here.
    if (!image.isNull()) {
        client->uploadImage(image, path, body, std::move(progress), std::move(replied));
    } else {
        client->uploadFile(fileUrl, path, body, std::move(progress), std::move(replied));
    }
}
