/*
 * Builds REST paths for one conversation or one page of the user's conversation list and requests
 * them through the shared API client. The fetches differ in path, label and parameters and meet in
 * get(), which reports a missing identifier at once or passes on the client's answer unchanged.
 * Application and user identifiers are read at the time of the call.
 */
#include "engine/ORVConversationSynchronizer.h"

#include "engine/ORVUserSynchronizer.h"
#include "foundation/ORVErrorIdentifiers.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "foundation/ORVSettings.h"
#include "model/ORVJsonValues.h"
#include "model/ORVUser.h"
#include "platform/core/Log.h"

ORVConversationSynchronizer::ORVConversationSynchronizer(
    std::shared_ptr<ORVUser> user, std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer,
    std::shared_ptr<ORVSettings> settings, std::shared_ptr<ORVUtilitySettings> utilitySettings)
    : user_(std::move(user)), synchronizer_(std::move(synchronizer)), settings_(std::move(settings)),
      utilitySettings_(std::move(utilitySettings)) {}

void ORVConversationSynchronizer::getConversationById(const QString& conversationId,
                                                      ORVConversationSynchronizerCompletion completion) {
    get(orv::model::restPath(QStringLiteral("/v2/apps/%1/appusers/%2/conversations/%3"),
                             {settings_->appId(), user_->userId(), conversationId}),
        QStringLiteral("Get conversation"), std::nullopt, std::move(completion));
}

// The offset travels as decimal text: 20 becomes {"offset": "20"}.
void ORVConversationSynchronizer::getConversationListWithOffset(
    quint64 offset, ORVConversationSynchronizerCompletion completion) {
    get(orv::model::restPath(QStringLiteral("/v2/apps/%1/appusers/%2/conversations"),
                             {settings_->appId(), user_->userId()}),
        QStringLiteral("Get conversation list"),
        QJsonObject{{QStringLiteral("offset"), QString::number(offset)}}, std::move(completion));
}

void ORVConversationSynchronizer::getConversationListWithCompletionHandler(
    ORVConversationSynchronizerCompletion completion) {
    getConversationListWithOffset(0, std::move(completion));
}

void ORVConversationSynchronizer::get(const QString& path, const QString& what,
                                      const ORVParameters& parameters,
                                      ORVConversationSynchronizerCompletion completion) {
    // A null path means an identifier was missing. The label goes into the error, no request is
    // made, and the completion runs before this call returns, so a caller must not hold a lock
    // that its completion takes.
    if (path.isNull()) {
        const auto [error, userInfo] = ORVUserSynchronizer::missingIdentifierError(what);
        orv::platform::log(orv::platform::LogLevel::Error,
                           userInfo.value(ORVErrorDescriptionIdentifier).toString());
        completion(error, QJsonValue());
        return;
    }
    // The callback holds a copy of the completion and not this object, which may therefore be
    // destroyed while the request is under way.
    synchronizer_->apiClient()->GET(
        path, parameters,
        [completion](const ORVApiTask&, const std::optional<ORVError>& error, const QJsonValue& response) {
            completion(error, response);
        });
}
