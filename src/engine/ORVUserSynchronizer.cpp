#include "engine/ORVUserSynchronizer.h"

#include "engine/ORVConversationMonitorProtocol.h"
#include "engine/ORVUserLifecycleManager.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVQVFayeClient.h"
#include "foundation/ORVEndpoints.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVRealtimeSettings.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "foundation/ORVRemoteResponse.h"
#include "foundation/ORVRetryConfiguration.h"
#include "foundation/ORVSettings.h"
#include "foundation/ORVUserSettings.h"
#include "model/ORVClientInfo.h"
#include "model/ORVConversation.h"
#include "model/ORVJsonValues.h"
#include "model/ORVUser.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"

#include <QJsonArray>

using orv::platform::LogLevel;
using orv::platform::MainQueue;

struct ORVUserSynchronizer::PendingRetry {
    orv::platform::Timer timer;
    std::function<void()> cancel;
};

namespace {

std::weak_ptr<ORVUserSynchronizer> weakOf(ORVUserSynchronizer& synchronizer) {
    return std::static_pointer_cast<ORVUserSynchronizer>(synchronizer.shared_from_this());
}

QString errorField(const QJsonValue& response, const QString& key) {
    const QJsonValue value = response.toObject().value(QStringLiteral("error")).toObject().value(key);
    return value.isString() ? value.toString() : QStringLiteral("");
}

qint64 taskStatus(const ORVApiTask& task) {
    if (!task) {
        return 0;
    }
    const auto response = task->response();
    return response ? response->statusCode : 0;
}

QVariantMap userInfoWithUser(const std::shared_ptr<ORVUser>& user) {
    return {{ORVUserIdentifier, QVariant::fromValue(user)}};
}

} // namespace

// MARK: Creation

ORVUserSynchronizer::ORVUserSynchronizer(
    std::shared_ptr<ORVUser> user, std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer, QString appId,
    std::shared_ptr<ORVRetryConfiguration> retryConfiguration, std::shared_ptr<ORVSettings> settings,
    std::shared_ptr<ORVConversation> conversation,
    std::shared_ptr<ORVConversationStorageManager> conversationStorageManager)
    : ORVRemoteOperationScheduler(user, synchronizer), appId_(std::move(appId)), user_(std::move(user)),
      remoteSynchronizer_(std::move(synchronizer)),
      retryConfiguration_(retryConfiguration ? std::move(retryConfiguration)
                                             : std::make_shared<ORVRetryConfiguration>()),
      settings_(std::move(settings)), conversation_(std::move(conversation)),
      conversationStorageManager_(std::move(conversationStorageManager)) {
    setType(ORVRemoteOperationTypeSynchronize);
}

ORVUserSynchronizer::~ORVUserSynchronizer() {
    // Whatever still waits is answered; the retry timers go with the map.
    std::vector<ORVUserSynchronizerCompletion> creations;
    {
        std::lock_guard lock(creationMutex_);
        creations.swap(userCreationCallbacks_);
    }
    for (const auto& completion : creations) {
        completion(cancellationError(), errorUserInfoForStatusCode(0, {}));
    }
    for (auto& [id, pending] : retries_) {
        pending->timer.stop();
        pending->cancel();
    }
}

void ORVUserSynchronizer::destroy() {
    ORVRemoteOperationScheduler::destroy();
    std::vector<ORVUserSynchronizerCompletion> creations;
    {
        std::lock_guard lock(creationMutex_);
        creations.swap(userCreationCallbacks_);
        creationInFlight_ = false;
    }
    for (const auto& completion : creations) {
        completion(cancellationError(), errorUserInfoForStatusCode(0, {}));
    }
    // The retry timers live on the main thread.
    MainQueue::sync([this] {
        auto retries = std::exchange(retries_, {});
        for (auto& [id, pending] : retries) {
            pending->timer.stop();
            pending->cancel();
        }
    });
}

ORVError ORVUserSynchronizer::cancellationError() {
    return ORVError(orv::platform::URLErrorDomain, orv::platform::URLErrorCancelled);
}

std::pair<ORVError, QVariantMap> ORVUserSynchronizer::missingIdentifierError(const QString& what) {
    const QString text =
        QStringLiteral("%1 called for a user or conversation without an identifier. Ignoring!").arg(what);
    return {ORVError(ORVErrorDomainIdentifier, 400),
            {{ORVErrorCodeIdentifier, QStringLiteral("bad_request")},
             {ORVStatusCodeIdentifier, qint64(400)},
             {ORVErrorDescriptionIdentifier, text}}};
}

// MARK: Sending

void ORVUserSynchronizer::send(const QString& method, const QString& path, const QString& what,
                               const ORVParameters& parameters, const ORVUserSynchronizerCompletion& refused,
                               ORVApiClientCompletion completion) {
    if (path.isNull()) {
        // Never sent with an empty segment: the request would name another resource.
        const auto [error, userInfo] = missingIdentifierError(what);
        orv::platform::log(LogLevel::Error, userInfo.value(ORVErrorDescriptionIdentifier).toString());
        if (refused) {
            refused(error, userInfo);
        }
        return;
    }
    remoteSynchronizer_->apiClient()->requestWithMethod(method, path, parameters, std::move(completion));
}

ORVApiClientCompletion ORVUserSynchronizer::replyHandler(ORVUserSynchronizerCompletion completion,
                                                         ReplyHandler handle) {
    return [weak = weakOf(*this), completion = std::move(completion), handle = std::move(handle)](
               const ORVApiTask& task, const std::optional<ORVError>& error, const QJsonValue& reply) {
        const auto self = weak.lock();
        if (!self || self->isGone()) {
            if (completion) {
                completion(cancellationError(), errorUserInfoForStatusCode(0, {}));
            }
            return;
        }
        handle(*self, task, error, reply);
    };
}

ORVApiClientCompletion ORVUserSynchronizer::simpleReplyHandler(ORVUserSynchronizerCompletion completion,
                                                               SuccessHandler success) {
    return replyHandler(completion, [completion, success = std::move(success)](
                                        ORVUserSynchronizer& self, const ORVApiTask& task,
                                        const std::optional<ORVError>& error, const QJsonValue& reply) {
        const QVariantMap userInfo =
            error ? errorUserInfoForTask(task, reply) : success(self, reply.toObject());
        if (completion) {
            completion(error, userInfo);
        }
    });
}

// MARK: Account requests

void ORVUserSynchronizer::logInWithCompletionHandler(ORVUserSynchronizerCompletion completion) {
    const QString externalId = settings_->externalId();
    if (externalId.isEmpty()) {
        return;
    }
    QJsonObject body;
    const QString sessionToken = settings_->sessionToken();
    const QString userId = settings_->userId();
    if (!sessionToken.isEmpty() && !userId.isEmpty()) {
        body.insert(QStringLiteral("sessionToken"), sessionToken);
        body.insert(QStringLiteral("appUserId"), userId);
    }
    body.insert(QStringLiteral("userId"), externalId);
    body.insert(QStringLiteral("client"), ORVClientInfo::serializedClientInfo());

    send(
        QStringLiteral("POST"), orv::model::restPath(QStringLiteral("/v2/apps/%1/login"), {appId_}),
        QStringLiteral("Login"), body, completion,
        replyHandler(completion, [completion](ORVUserSynchronizer& s, const ORVApiTask& task,
                                              const std::optional<ORVError>& error, const QJsonValue& reply) {
            const auto self = std::static_pointer_cast<ORVUserSynchronizer>(s.shared_from_this());
            const auto cancel = [completion] {
                completion(cancellationError(), errorUserInfoForStatusCode(0, {}));
            };
            if (error) {
                logIfInvalidAuthError(reply);
                self->setLastLoginResult(ORVLoginResultFailure);
                const QVariantMap userInfo = errorUserInfoForTask(task, reply);
                self->retryOrFail(
                    taskStatus(task),
                    [completion](ORVUserSynchronizer& s) { s.logInWithCompletionHandler(completion); },
                    [completion, error, userInfo] { completion(error, userInfo); }, cancel);
                return;
            }
            self->resetRetryCount();
            const auto settings = self->settings_;
            settings->setSessionToken(QString());
            settings->setUserId(QString());
            self->setLastLoginResult(ORVLoginResultSuccess);
            if (reply.isObject()) {
                self->user_->deserialize(reply.toObject());
            } else {
                self->user_->setExternalId(settings->externalId());
            }
            self->operationDidSucceedWithResponse(reply.toObject());
            ORVUserLifecycleManager::setLastKnownJwt(settings->jwt(), self->appId_);
            ORVUserLifecycleManager::setLastKnownExternalId(settings->externalId(), self->appId_);
            ORVUserLifecycleManager::clearUserIdForAppId(self->appId_);
            ORVUserLifecycleManager::clearSessionTokenForAppId(self->appId_);
            completion(std::nullopt, userInfoWithUser(self->user_));
        }));
}

void ORVUserSynchronizer::logOutWithCompletionHandler(ORVUserSynchronizerCompletion completion) {
    const QJsonObject body{
        {QStringLiteral("client"), QJsonObject{{QStringLiteral("id"), ORVGetUniqueDeviceIdentifier()}}}};
    send(
        QStringLiteral("POST"),
        orv::model::restPath(QStringLiteral("/v2/apps/%1/appusers/%2/logout"), {appId_, user_->userId()}),
        QStringLiteral("Logout"), body, completion,
        replyHandler(completion, [completion](ORVUserSynchronizer& self, const ORVApiTask& task,
                                              const std::optional<ORVError>& error, const QJsonValue& reply) {
            if (!error) {
                self.setLastLoginResult(ORVLoginResultNone);
            }
            completion(error, errorUserInfoForTask(task, reply));
        }));
}

void ORVUserSynchronizer::fetchUserWithCompletionHandler(ORVUserSynchronizerCompletion completion) {
    if (user_->remotePath().isNull()) {
        const auto [error, userInfo] = missingIdentifierError(QStringLiteral("Fetch user"));
        orv::platform::log(LogLevel::Error, userInfo.value(ORVErrorDescriptionIdentifier).toString());
        completion(error, userInfo);
        return;
    }
    const auto weak = weakOf(*this);
    remoteSynchronizer_->fetch(user_, [weak, completion](const std::shared_ptr<ORVRemoteResponse>& response) {
        const auto self = weak.lock();
        const auto cancel = [completion] {
            completion(cancellationError(), errorUserInfoForStatusCode(0, {}));
        };
        if (!self || self->isGone()) {
            cancel();
            return;
        }
        if (const auto error = response->error()) {
            const qint64 status = response->statusCode();
            const QVariantMap userInfo = errorUserInfoForStatusCode(status, response->responseObject());
            self->retryOrFail(
                status,
                [completion](ORVUserSynchronizer& s) { s.fetchUserWithCompletionHandler(completion); },
                [completion, error, userInfo] { completion(error, userInfo); }, cancel);
            return;
        }
        self->resetRetryCount();
        self->operationDidSucceedWithResponse(response->responseObject().toObject());
        completion(std::nullopt, userInfoWithUser(self->user_));
    });
}

void ORVUserSynchronizer::consumeAuthCode(const QString& authCode, ORVUserSynchronizerCompletion completion) {
    const QJsonObject body{{QStringLiteral("authCode"), authCode},
                           {QStringLiteral("client"), ORVClientInfo::serializedClientInfo()}};
    send(QStringLiteral("POST"),
         orv::model::restPath(QStringLiteral("/v2/apps/%1/appusers/authcode"), {appId_}),
         QStringLiteral("Consume auth code"), body, completion,
         replyHandler(completion, [authCode, completion](ORVUserSynchronizer& s, const ORVApiTask& task,
                                                         const std::optional<ORVError>& error,
                                                         const QJsonValue& reply) {
             const auto self = std::static_pointer_cast<ORVUserSynchronizer>(s.shared_from_this());
             const auto cancel = [completion] {
                 completion(cancellationError(), errorUserInfoForStatusCode(0, {}));
             };
             if (error) {
                 const QVariantMap userInfo = errorUserInfoForTask(task, reply);
                 self->retryOrFail(
                     taskStatus(task),
                     [authCode, completion](ORVUserSynchronizer& s) {
                         s.consumeAuthCode(authCode, completion);
                     },
                     [completion, error, userInfo] { completion(error, userInfo); }, cancel);
                 return;
             }
             self->resetRetryCount();
             const QJsonObject appUser = reply.toObject().value(QStringLiteral("appUser")).toObject();
             const auto settings = self->settings_;
             self->user_->setUserId(appUser.value(QStringLiteral("_id")).toString());
             self->user_->setExternalId(QString());
             settings->setUserId(self->user_->userId());
             settings->setExternalId(QString());
             settings->setJwt(QString());
             ORVUserLifecycleManager::clearExternalIdForAppId(self->appId_);
             ORVUserLifecycleManager::clearJwtForAppId(self->appId_);
             ORVUserLifecycleManager::setLastKnownUserId(self->user_->userId(), self->appId_);
             self->updateAuthenticationWithSessionToken(
                 appUser.value(QStringLiteral("sessionToken")).toString());
             completion(std::nullopt, {});
         }));
}

void ORVUserSynchronizer::upgradeUserWithClientId(const QString& clientId, std::function<void()> completion) {
    const QJsonObject body{{QStringLiteral("clientId"), clientId}};
    const auto weak = weakOf(*this);
    send(
        QStringLiteral("POST"),
        orv::model::restPath(QStringLiteral("/v2/apps/%1/appusers/upgrade"), {appId_}),
        QStringLiteral("Upgrade user"), body,
        [completion](const std::optional<ORVError>&, const QVariantMap&) { completion(); },
        [weak, clientId, completion](const ORVApiTask& task, const std::optional<ORVError>& error,
                                     const QJsonValue& reply) {
            const auto self = weak.lock();
            if (!self || self->isGone()) {
                completion();
                return;
            }
            if (error) {
                self->retryOrFail(
                    taskStatus(task),
                    [clientId, completion](ORVUserSynchronizer& s) {
                        s.upgradeUserWithClientId(clientId, completion);
                    },
                    completion, completion);
                return;
            }
            self->resetRetryCount();
            const QJsonObject appUser = reply.toObject().value(QStringLiteral("appUser")).toObject();
            self->user_->setUserId(appUser.value(QStringLiteral("_id")).toString());
            ORVUserLifecycleManager::setLastKnownUserId(self->user_->userId(), self->appId_);
            self->updateAuthenticationWithSessionToken(
                appUser.value(QStringLiteral("sessionToken")).toString());
            completion();
        });
}

void ORVUserSynchronizer::updateAuthenticationWithSessionToken(const QString& sessionToken) {
    ORVUserLifecycleManager::setLastKnownSessionToken(sessionToken, appId_);
    settings_->setSessionToken(sessionToken);
    settings_->setUserId(user_->userId());
}

// MARK: Retries

bool ORVUserSynchronizer::shouldRetryError(qint64 statusCode) const {
    const bool retried = statusCode == 429 || statusCode >= 500;
    return retried && retryCount_ < retryConfiguration_->maxRetries();
}

void ORVUserSynchronizer::retryOrFail(qint64 statusCode, std::function<void(ORVUserSynchronizer&)> retry,
                                      std::function<void()> fail, std::function<void()> cancel) {
    const auto weak = weakOf(*this);
    MainQueue::ensureAsync([weak, statusCode, retry = std::move(retry), fail = std::move(fail),
                            cancel = std::move(cancel)]() mutable {
        const auto self = weak.lock();
        if (!self || self->isGone()) {
            cancel();
        } else if (self->shouldRetryError(statusCode)) {
            self->retryWithSelector(std::move(retry), std::move(cancel));
        } else {
            fail();
        }
    });
}

void ORVUserSynchronizer::retryWithSelector(std::function<void(ORVUserSynchronizer&)> retry,
                                            std::function<void()> cancel) {
    ++retryCount_;
    const quint64 id = ++nextRetryId_;
    auto pending = std::make_shared<PendingRetry>();
    pending->cancel = std::move(cancel);
    retries_.emplace(id, pending);
    const auto weak = weakOf(*this);
    const qint64 delayMs = qint64(retryConfiguration_->baseRetryIntervalAggressive()) * 1000;
    pending->timer.start(delayMs, [weak, id, retry = std::move(retry)] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        auto node = self->retries_.extract(id);
        if (!node.empty()) {
            retry(*self);
        }
    });
}

void ORVUserSynchronizer::resetRetryCount() {
    const auto weak = weakOf(*this);
    MainQueue::ensureAsync([weak] {
        if (const auto self = weak.lock()) {
            self->retryCount_ = 0;
        }
    });
}

// MARK: Error information

QVariantMap ORVUserSynchronizer::errorUserInfoForStatusCode(qint64 statusCode, const QJsonValue& response) {
    return {{ORVErrorCodeIdentifier, errorField(response, QStringLiteral("code"))},
            {ORVStatusCodeIdentifier, statusCode},
            {ORVErrorDescriptionIdentifier, errorField(response, QStringLiteral("description"))}};
}

QVariantMap ORVUserSynchronizer::errorUserInfoForTask(const ORVApiTask& task, const QJsonValue& response) {
    return errorUserInfoForStatusCode(taskStatus(task), response);
}

void ORVUserSynchronizer::logIfInvalidAuthError(const QJsonValue& response) {
    if (errorField(response, QStringLiteral("code")) == QStringLiteral("invalid_auth")) {
        orv::platform::logLine(
            QStringLiteral("<ORVMESSAGINGSDK::ERROR> Provided credentials were invalid. Either your "
                           "app id, JWT, or both are incorrect."));
    }
}

// MARK: Common success handling

void ORVUserSynchronizer::operationDidSucceedWithResponse(const QJsonObject& response) {
    user_->removeRedundancyFromLocalObject();
    const QJsonValue sessionToken = response.value(QStringLiteral("sessionToken"));
    if (sessionToken.isString()) {
        updateAuthenticationWithSessionToken(sessionToken.toString());
    }
    if (response.contains(QStringLiteral("conversation"))) {
        if (const auto current = conversation()) {
            current->deserialize(response);
        }
    }
    if (response.contains(QStringLiteral("conversations"))) {
        handleConversationsResponse(response);
    }
    // The Bayeux client and the monitor live on the main thread.
    const auto weak = weakOf(*this);
    MainQueue::ensureAsync([weak] {
        const auto self = weak.lock();
        if (!self || self->isGone()) {
            return;
        }
        const auto monitor = self->conversationMonitor();
        if (monitor && !monitor->isConnected() && !monitor->isConnecting()) {
            self->setRealtimeClient();
        }
        self->connectConversationMonitor();
    });
    rescheduleIfNeeded();
}

void ORVUserSynchronizer::setRealtimeClient() {
    const auto monitor = conversationMonitor();
    if (!monitor) {
        return;
    }
    const auto settings = user_->settings();
    const auto realtime = settings ? settings->realtime() : nullptr;
    auto client = ORVQVFayeClient::clientWithURL(QUrl(ORVGetRealtimeEndpointWithRealtimeSettings(realtime)));
    client->setRetryInterval(realtime ? realtime->retryInterval() : 0);
    client->setMaximumRetryAttempts(realtime ? realtime->maxConnectionAttempts() : 0);
    monitor->setFayeClient(client);
}

void ORVUserSynchronizer::connectConversationMonitor() {
    const auto monitor = conversationMonitor();
    const auto current = conversation();
    if (monitor && current && !current->conversationId().isEmpty() && !monitor->isConnected() &&
        !monitor->isConnecting()) {
        monitor->connect();
    }
}

void ORVUserSynchronizer::rescheduleIfNeeded() {
    const auto settings = user_->settings();
    if (settings && settings->profileEnabled() && settings->uploadInterval() > 0) {
        setRescheduleInterval(settings->uploadInterval());
        setRescheduleAutomatically(true);
        scheduleImmediately();
    }
}

// MARK: Profile upload

bool ORVUserSynchronizer::shouldIgnoreRequest() {
    return user_->userId().isEmpty() || !user_->isModified();
}

void ORVUserSynchronizer::operationCompleted(const std::shared_ptr<ORVRemoteResponse>& response) {
    if (!response->error()) {
        user_->consolidateMetadata();
    } else if (shouldClearUserMetadata(response)) {
        orv::platform::logLine(
            QStringLiteral("<ORVMESSAGINGSDK::WARNING> Invalid user metadata. Removing them"));
        user_->clearLocalMetadata();
    }
}

bool ORVUserSynchronizer::shouldClearUserMetadata(const std::shared_ptr<ORVRemoteResponse>& response) {
    const qint64 status = response->statusCode();
    // A refused authorisation or an unknown user says nothing about the properties themselves.
    const bool saysNothingOfTheData = status == 401 || status == 403 || status == 404 || status == 429;
    return status >= 400 && status <= 499 && !saysNothingOfTheData;
}

// MARK: Fields

std::shared_ptr<ORVConversationStorageManager> ORVUserSynchronizer::conversationStorageManager() const {
    std::lock_guard lock(mutex_);
    return conversationStorageManager_;
}

std::shared_ptr<ORVConversation> ORVUserSynchronizer::conversation() const {
    std::lock_guard lock(mutex_);
    return conversation_;
}

void ORVUserSynchronizer::setConversation(const std::shared_ptr<ORVConversation>& conversation) {
    std::shared_ptr<ORVConversation> previous;
    std::lock_guard lock(mutex_);
    previous = std::exchange(conversation_, conversation);
}

std::shared_ptr<ORVConversationMonitorProtocol> ORVUserSynchronizer::conversationMonitor() const {
    std::lock_guard lock(mutex_);
    return conversationMonitor_;
}

void ORVUserSynchronizer::setConversationMonitor(
    const std::shared_ptr<ORVConversationMonitorProtocol>& monitor) {
    std::lock_guard lock(mutex_);
    conversationMonitor_ = monitor;
}
