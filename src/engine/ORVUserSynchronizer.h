#pragma once

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVAPIClientProtocol.h"
#include "foundation/ORVRemoteOperationScheduler.h"
#include "platform/core/ORVError.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ORVConversation;
class ORVConversationList;
class ORVConversationMonitorProtocol;
class ORVConversationStorageManager;
class ORVMessage;
class ORVRemoteObjectSynchronizer;
class ORVRetryConfiguration;
class ORVSettings;
class ORVUser;

enum ORVLoginResult { ORVLoginResultSuccess = 0, ORVLoginResultFailure = 1, ORVLoginResultNone = 2 };

//! The completion of the user synchroniser's requests: the error (none on success) and user
//! information (the three error keys on failure).
using ORVUserSynchronizerCompletion =
    std::function<void(const std::optional<ORVError>& error, const QVariantMap& userInfo)>;
using ORVConversationListCompletion =
    std::function<void(const std::optional<ORVError>& error, const std::shared_ptr<ORVConversationList>&)>;

//! What the conversation list screen needs of the user synchroniser.
class ORVUserSynchronizerProtocol {
public:
    virtual ~ORVUserSynchronizerProtocol() = default;
    virtual void loadConversations(const ORVConversationsCompletion& completion) = 0;
    virtual void
    loadConversationListWithCompletionHandler(const ORVConversationListCompletion& completion) = 0;
    virtual void loadConversation(const QString& conversationId,
                                  ORVUserSynchronizerCompletion completion) = 0;
    virtual void
    createConversationOrUserWithName(const QString& name, const QString& description, const QString& iconUrl,
                                     const QString& avatarUrl, const std::optional<QJsonObject>& metadata,
                                     const std::optional<QList<std::shared_ptr<ORVMessage>>>& messages,
                                     const QString& intent, ORVUserSynchronizerCompletion completion) = 0;
    virtual std::shared_ptr<ORVConversation> conversation() const = 0;
    virtual void setConversation(const std::shared_ptr<ORVConversation>& conversation) = 0;
};

//! The current user's side of the messaging service, one per per-user graph: the account
//! requests (login, logout, fetching the user, authorisation codes, legacy upgrades), creating
//! the user or a conversation, updating, loading and listing conversations, and the periodic
//! upload of the user's pending profile (the base scheduler's job, with the user as its object).
//!
//! Every completion is answered exactly once. Replies answer on the REST client's thread (the
//! fetch on the remote-object worker); a failure that could be retried is decided on the main
//! thread, where the retry count and every retry timer live, and answered there. destroy()
//! stops the upload, cancels the retries and answers their completions and every queued
//! creation with a cancellation error (URL domain, -999); a reply that arrives afterwards is
//! answered with the same error and changes nothing.
//!
//! Create with std::make_shared.
class ORVUserSynchronizer : public ORVRemoteOperationScheduler, public ORVUserSynchronizerProtocol {
public:
    ORVUserSynchronizer(std::shared_ptr<ORVUser> user,
                        std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer, QString appId,
                        std::shared_ptr<ORVRetryConfiguration> retryConfiguration,
                        std::shared_ptr<ORVSettings> settings, std::shared_ptr<ORVConversation> conversation,
                        std::shared_ptr<ORVConversationStorageManager> conversationStorageManager);
    ~ORVUserSynchronizer() override;

    // Account requests.
    //! Login with the settings' external identifier; without one nothing is sent and the
    //! completion is not called.
    void logInWithCompletionHandler(ORVUserSynchronizerCompletion completion);
    void logOutWithCompletionHandler(ORVUserSynchronizerCompletion completion);
    void fetchUserWithCompletionHandler(ORVUserSynchronizerCompletion completion);
    void consumeAuthCode(const QString& authCode, ORVUserSynchronizerCompletion completion);
    void upgradeUserWithClientId(const QString& clientId, std::function<void()> completion);
    void updateAuthenticationWithSessionToken(const QString& sessionToken);

    //! The common handling of a successful user request's reply.
    void operationDidSucceedWithResponse(const QJsonObject& response);
    //! A new Bayeux client for the monitor (on the main thread).
    void setRealtimeClient();
    void connectConversationMonitor();
    //! Turns the periodic profile upload on when the user's settings ask for it, and runs it.
    void rescheduleIfNeeded();

    //! 429 and 500 and above, while the retry budget lasts (main thread).
    bool shouldRetryError(qint64 statusCode) const;
    //! The error dictionary: the reply's "error"."code" and "description" ("" without) and the status.
    static QVariantMap errorUserInfoForStatusCode(qint64 statusCode, const QJsonValue& response);
    static QVariantMap errorUserInfoForTask(const ORVApiTask& task, const QJsonValue& response);
    static void logIfInvalidAuthError(const QJsonValue& response);

    // Conversations.
    void startConversationOrCreateUserWithIntent(const QString& intent,
                                                 ORVUserSynchronizerCompletion completion);
    void createConversationOrUserWithName(const QString& name, const QString& description,
                                          const QString& iconUrl, const QString& avatarUrl,
                                          const std::optional<QJsonObject>& metadata,
                                          const std::optional<QList<std::shared_ptr<ORVMessage>>>& messages,
                                          const QString& intent,
                                          ORVUserSynchronizerCompletion completion) override;
    void updateConversationById(const QString& conversationId, const QString& name,
                                const QString& description, const QString& iconUrl,
                                const std::optional<QJsonObject>& metadata,
                                ORVUserSynchronizerCompletion completion);
    void loadConversation(const QString& conversationId, ORVUserSynchronizerCompletion completion) override;
    void loadConversations(const ORVConversationsCompletion& completion) override;
    void loadConversationListWithCompletionHandler(const ORVConversationListCompletion& completion) override;
    void handleConversationsResponse(const QJsonObject& response);
    static void handleNoUserIdInRequest(const ORVUserSynchronizerCompletion& completion);

    //! Stops the upload, cancels the retries and answers every waiting completion.
    void destroy() override;

    // Fields.
    QString appId() const { return appId_; }
    std::shared_ptr<ORVUser> user() const { return user_; }
    std::shared_ptr<ORVSettings> settings() const { return settings_; }
    std::shared_ptr<ORVRetryConfiguration> retryConfiguration() const { return retryConfiguration_; }
    std::shared_ptr<ORVConversationStorageManager> conversationStorageManager() const;
    std::shared_ptr<ORVConversation> conversation() const override;
    void setConversation(const std::shared_ptr<ORVConversation>& conversation) override;
    std::shared_ptr<ORVConversationMonitorProtocol> conversationMonitor() const;
    void setConversationMonitor(const std::shared_ptr<ORVConversationMonitorProtocol>& monitor);
    ORVLoginResult lastLoginResult() const { return lastLoginResult_.load(); }
    void setLastLoginResult(ORVLoginResult result) { lastLoginResult_.store(result); }
    //! Main thread only.
    qint32 retryCount() const { return retryCount_; }
    //! The number of armed retry timers (main thread only).
    std::size_t pendingRetryCount() const { return retries_.size(); }

    //! The error of a request answered because the synchroniser was destroyed.
    static ORVError cancellationError();
    //! The error and dictionary of a request refused for a missing identifier.
    static std::pair<ORVError, QVariantMap> missingIdentifierError(const QString& what);

protected:
    bool shouldIgnoreRequest() override;
    void operationCompleted(const std::shared_ptr<ORVRemoteResponse>& response) override;
    static bool shouldClearUserMetadata(const std::shared_ptr<ORVRemoteResponse>& response);

private:
    //! A failed request: retried when its status allows (on the main thread), else answered
    //! with `fail`. `retry` sends the request again; `cancel` answers it after a destroy.
    void retryOrFail(qint64 statusCode, std::function<void(ORVUserSynchronizer&)> retry,
                     std::function<void()> fail, std::function<void()> cancel);
    void retryWithSelector(std::function<void(ORVUserSynchronizer&)> retry, std::function<void()> cancel);
    void resetRetryCount();
    bool isGone() const { return isDestroyed(); }
    //! Sends a JSON request through the messaging client; a null path is refused, logged, and
    //! answered at once through `refused` with the missing-identifier error.
    void send(const QString& method, const QString& path, const QString& what,
              const ORVParameters& parameters, const ORVUserSynchronizerCompletion& refused,
              ORVApiClientCompletion completion);

    using ReplyHandler = std::function<void(ORVUserSynchronizer& self, const ORVApiTask& task,
                                            const std::optional<ORVError>& error, const QJsonValue& reply)>;
    using SuccessHandler = std::function<QVariantMap(ORVUserSynchronizer& self, const QJsonObject& reply)>;
    //! A reply handler that answers the completion with the cancellation error once the
    //! synchroniser is destroyed or gone, and otherwise hands the reply to `handle`.
    ORVApiClientCompletion replyHandler(ORVUserSynchronizerCompletion completion, ReplyHandler handle);
    //! The same for a request that is not retried: an error answers with the error dictionary,
    //! a success with what `success` returns.
    ORVApiClientCompletion simpleReplyHandler(ORVUserSynchronizerCompletion completion,
                                              SuccessHandler success);

    void createConversationWithParameters(const QJsonObject& parameters, const QString& intent,
                                          ORVUserSynchronizerCompletion completion);
    void createUserWithParameters(const QJsonObject& parameters, const QString& avatarUrl,
                                  const QString& intent, ORVUserSynchronizerCompletion completion);
    void subscribeToConversation(const QString& conversationId, ORVUserSynchronizerCompletion completion);
    //! Answers every completion waiting for the creation in flight.
    void creationCompleted(const std::optional<ORVError>& error, const QVariantMap& userInfo);
    QVariantMap currentConversationInfo() const;

    const QString appId_;
    const std::shared_ptr<ORVUser> user_;
    const std::shared_ptr<ORVRemoteObjectSynchronizer> remoteSynchronizer_;
    const std::shared_ptr<ORVRetryConfiguration> retryConfiguration_;
    const std::shared_ptr<ORVSettings> settings_;
    std::atomic<ORVLoginResult> lastLoginResult_{ORVLoginResultNone};

    mutable std::mutex mutex_;
    std::shared_ptr<ORVConversation> conversation_;
    std::shared_ptr<ORVConversationStorageManager> conversationStorageManager_;
    std::shared_ptr<ORVConversationMonitorProtocol> conversationMonitor_;

    // The creation in flight: every waiting completion, in arrival order.
    std::mutex creationMutex_;
    bool creationInFlight_ = false;
    std::vector<ORVUserSynchronizerCompletion> userCreationCallbacks_;

    // Main thread only.
    struct PendingRetry;
    qint32 retryCount_ = 0;
    quint64 nextRetryId_ = 0;
    std::map<quint64, std::shared_ptr<PendingRetry>> retries_;
};
