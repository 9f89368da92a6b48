#pragma once

#include "foundation/ORVConfig.h"
#include "foundation/ORVRemoteOperationScheduler.h"
#include "platform/core/ORVError.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ORVConfigFetchScheduler;
class ORVRemoteObjectSynchronizerProtocol;
class ORVRemoteResponse;

//! Told the app identifier after each successful configuration fetch of a usable app.
class ORVConfigFetchSchedulerDelegate {
public:
    virtual ~ORVConfigFetchSchedulerDelegate() = default;
    //! configFetchScheduler:didUpdateAppId:; called on the thread that completes the fetch.
    virtual void configFetchScheduler(ORVConfigFetchScheduler& scheduler, const QString& appId) = 0;
};

//! The initialisation result: an error (none on success) and the three-entry user information.
using ORVConfigFetchCompletionHandler =
    std::function<void(const std::optional<ORVError>& error, const QVariantMap& userInfo)>;
//! Work that waits for initialisation.
using ORVInitializationCompleteCallback = std::function<void()>;

//! Fetches the integration's configuration once per start of the library, decides whether the
//! library may run and ends the first phase of initialisation. Terminal failures (host not found
//! or 404, "invalid_auth", "unauthorized") and an unusable app are reported at once through the
//! fetch completion; anything else is retried with a jittered back-off until the retry budget,
//! shared by every fetch of this scheduler, is spent.
//!
//! Threads: runs start from a main-thread timer; the result is handled, the delegate told, the
//! failure reported and the waiting callbacks run on the thread that completes the request (the
//! synchronizer's worker). No callback, report or delegate call runs under the scheduler's lock.
//! Create with std::make_shared.
class ORVConfigFetchScheduler : public ORVRemoteOperationScheduler {
public:
    ORVConfigFetchScheduler(std::shared_ptr<ORVConfig> config, std::shared_ptr<ORVRemoteObjectSynchronizerProtocol> synchronizer);

    std::shared_ptr<ORVConfig> config() const { return config_; }

    //! Stores the completion and starts a fetch on the main run loop's next turn, clearing the
    //! initialisation-complete flag. Once a fetch of this scheduler has succeeded, a start only
    //! stores the completion: the configuration is known and its user set-up under way or done.
    void scheduleImmediatelyWithCompletion(ORVConfigFetchCompletionHandler completion);

    //! Queues work for the next completion of initialisation (also when it is complete now); work
    //! added while a completion runs its work runs in that completion.
    void addCallbackOnInitializationComplete(ORVInitializationCompleteCallback callback);
    //! Runs the work at once (on the calling thread) when initialisation is complete, else queues
    //! it for the completion: one step with the completion, so the work is neither lost nor run
    //! twice. Returns whether it ran now.
    bool performWhenInitializationComplete(ORVInitializationCompleteCallback callback);

    bool isInitializationComplete() const;
    void setIsInitializationComplete(bool value);
    ORVConfigFetchCompletionHandler fetchCompletionHandler() const;
    void setFetchCompletionHandler(ORVConfigFetchCompletionHandler handler);
    qint32 retryCount() const { return retryCount_.load(); }
    void setRetryCount(qint32 value) { retryCount_.store(value); }
    std::vector<ORVInitializationCompleteCallback> callbacksOnInitComplete() const;
    void setCallbacksOnInitComplete(std::vector<ORVInitializationCompleteCallback> callbacks);
    std::shared_ptr<ORVConfigFetchSchedulerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<ORVConfigFetchSchedulerDelegate> delegate);

    //! Whether the conversation screen is shown (the aggressive interval): the facade's answer
    //! unless replaced.
    void setConversationShownQuery(std::function<bool()> query);

    //! YES unless the configuration's validity is Unknown.
    bool shouldIgnoreRequest() override;
    void operationCompleted(const std::shared_ptr<ORVRemoteResponse>& response) override;

    void operationDidSucceed(const std::shared_ptr<ORVRemoteResponse>& response);
    void operationDidFail(const std::shared_ptr<ORVRemoteResponse>& response);
    void handleAppNotFound(const std::optional<ORVError>& error, qint64 statusCode);
    void handleInvalidAuth(const std::shared_ptr<ORVRemoteResponse>& response);
    void handleUnauthorized(const std::shared_ptr<ORVRemoteResponse>& response);
    void handleUnknownStatus(const std::shared_ptr<ORVRemoteResponse>& response);

    //! The retry policy's aggressive or regular base interval, in whole seconds.
    qint64 baseRetryInterval(bool aggressive) const;
    //! The three entries of an initialisation failure; a null code or description becomes "".
    static QVariantMap failureUserInfo(const QString& code, qint64 statusCode, const QString& description);
    //! Calls the fetch completion (when set) with the error and exactly three entries.
    void notifyInitializationFailedWithError(const std::optional<ORVError>& error, const QString& code,
                                             qint64 statusCode, const QString& description);
    //! Runs the waiting work, in order, outside the lock, together with work added while it runs;
    //! then marks initialisation complete. Until then performWhenInitializationComplete() queues.
    void initializationDidComplete();
    //! The app is active and its API base URL usable.
    bool isAppValid() const;
    //! Notes in the log that a push token was uploaded; the token itself is never logged.
    void logPushTokenIfExists() const;

private:
    //! Moves the validity to `status` unless a user set-up has already made it Valid.
    void settleValidity(ORVConfigValidityStatus status);
    void reportResponseFailure(const std::shared_ptr<ORVRemoteResponse>& response);

    const std::shared_ptr<ORVConfig> config_;
    mutable std::mutex mutex_;
    bool isInitializationComplete_ = false;
    bool didSucceed_ = false;
    std::vector<ORVInitializationCompleteCallback> callbacks_;
    ORVConfigFetchCompletionHandler fetchCompletionHandler_;
    std::weak_ptr<ORVConfigFetchSchedulerDelegate> delegate_;
    std::function<bool()> conversationShown_;
    std::atomic<qint32> retryCount_{0};
};
