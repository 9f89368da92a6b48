/*
 * Fetches the configuration on top of ORVRemoteOperationScheduler, settles its validity from the
 * outcome and ends initialization. A success tells the delegate the app id and then drains the
 * queued callbacks before the complete flag is raised. A failure with a recognised cause is
 * reported to the fetch completion handler at once, while other failures are retried after a
 * jittered wait until the retries run out. The flags, queue, handler, delegate and query are
 * guarded by mutex_, and the code they lead to is called after it is released.
 */
#include "engine/ORVConfigFetchScheduler.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVRemoteResponse.h"
#include "platform/core/Log.h"

#include <QJsonObject>

using orv::platform::LogLevel;

namespace {

// kInvalidAuthCode and kUnauthorizedCode are compared with the error code of a response; the other
// two are codes this class reports itself.
const QString kAppNotFoundCode = QStringLiteral("app_not_found");
const QString kInvalidAuthCode = QStringLiteral("invalid_auth");
const QString kUnauthorizedCode = QStringLiteral("unauthorized");
const QString kInvalidAppCode = QStringLiteral("invalid_app");

// Qt's JSON accessors return empty values for missing or mistyped levels, so a body without
// error.description gives a null string, which failureUserInfo turns into an empty one.
QString bodyErrorDescription(const ORVRemoteResponse& response) {
    return response.responseObject().toObject().value(QStringLiteral("error")).toObject().value(
        QStringLiteral("description")).toString();
}

QString describeResponse(const ORVRemoteResponse& response) {
    const auto http = response.httpResponse();
    if (!http) {
        return QStringLiteral("(null)");
    }
    // User info and query are cut from the URL, because credentials or parameters carried there
    // would otherwise end up in the log.
    return QStringLiteral("status %1 from %2")
        .arg(http->statusCode)
        .arg(http->url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
}

QString describeError(const std::optional<ORVError>& error) {
    return error ? error->localizedDescription() : QStringLiteral("(null)");
}

} // namespace

// The base class is initialised first and gets a copy of config; moving it there would leave
// config_ null. The query asks the facade by default and can be replaced through
// setConversationShownQuery.
ORVConfigFetchScheduler::ORVConfigFetchScheduler(std::shared_ptr<ORVConfig> config,
                                                 std::shared_ptr<ORVRemoteObjectSynchronizerProtocol> synchronizer)
    : ORVRemoteOperationScheduler(config, std::move(synchronizer)),
      config_(std::move(config)),
      conversationShown_([] { return OrvMessagingSdk::isConversationShown(); }) {}

// The handler is replaced even when no fetch follows. After a failed fetch didSucceed_ is still
// false, so another call clears the complete flag and fetches again.
void ORVConfigFetchScheduler::scheduleImmediatelyWithCompletion(ORVConfigFetchCompletionHandler completion) {
    setFetchCompletionHandler(std::move(completion));
    bool fetch = false;
    {
        std::lock_guard lock(mutex_);
        // After a successful fetch the configuration is settled for this scheduler: clearing the
        // flag now would strand the work queued behind it once the user set-up ends.
        if (!didSucceed_) {
            isInitializationComplete_ = false;
            fetch = true;
        }
    }
    // Runs after the lock is released, since the fetch path takes mutex_ itself.
    if (fetch) {
        scheduleAfter(0);
    }
}

// Only queues and does not look at the complete flag: a callback added after the queue was drained
// waits for the next drain. performWhenInitializationComplete is the call for work that should run
// at once in that case.
void ORVConfigFetchScheduler::addCallbackOnInitializationComplete(ORVInitializationCompleteCallback callback) {
    if (!callback) {
        return;
    }
    std::lock_guard lock(mutex_);
    callbacks_.push_back(std::move(callback));
}

// Returns true when the callback ran here, on the calling thread, and false when it was queued or
// empty. The flag is tested and the callback queued under one lock, the same under which
// initializationDidComplete finds the queue empty and raises the flag, so no callback is left
// behind between the two.
bool ORVConfigFetchScheduler::performWhenInitializationComplete(ORVInitializationCompleteCallback callback) {
    if (!callback) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        if (!isInitializationComplete_) {
            callbacks_.push_back(std::move(callback));
            return false;
        }
    }
    callback();
    return true;
}

bool ORVConfigFetchScheduler::isInitializationComplete() const {
    std::lock_guard lock(mutex_);
    return isInitializationComplete_;
}

void ORVConfigFetchScheduler::setIsInitializationComplete(bool value) {
    std::lock_guard lock(mutex_);
    isInitializationComplete_ = value;
}

ORVConfigFetchCompletionHandler ORVConfigFetchScheduler::fetchCompletionHandler() const {
    std::lock_guard lock(mutex_);
    return fetchCompletionHandler_;
}

void ORVConfigFetchScheduler::setFetchCompletionHandler(ORVConfigFetchCompletionHandler handler) {
    // The replaced handler leaves with the parameter, after the lock: its captures are the host's.
    std::lock_guard lock(mutex_);
    std::swap(fetchCompletionHandler_, handler);
}

std::vector<ORVInitializationCompleteCallback> ORVConfigFetchScheduler::callbacksOnInitComplete() const {
    std::lock_guard lock(mutex_);
    return callbacks_;
}

void ORVConfigFetchScheduler::setCallbacksOnInitComplete(std::vector<ORVInitializationCompleteCallback> callbacks) {
    std::lock_guard lock(mutex_);
    callbacks_.swap(callbacks); // the replaced work is released after the lock
}

// Null when no delegate was set or it has been destroyed. The returned pointer keeps it alive
// during the caller's use.
std::shared_ptr<ORVConfigFetchSchedulerDelegate> ORVConfigFetchScheduler::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void ORVConfigFetchScheduler::setDelegate(std::weak_ptr<ORVConfigFetchSchedulerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// An empty query is allowed: handleUnknownStatus tests it and then uses the regular interval.
void ORVConfigFetchScheduler::setConversationShownQuery(std::function<bool()> query) {
    std::lock_guard lock(mutex_);
    conversationShown_ = std::move(query);
}

// Any status but Unknown makes a further request needless. A retry depends on this:
// handleUnknownStatus leaves an unsettled configuration at Unknown, so its next request is not
// ignored.
bool ORVConfigFetchScheduler::shouldIgnoreRequest() {
    return config_->validityStatus() != ORVConfigValidityStatusUnknown;
}

void ORVConfigFetchScheduler::operationCompleted(const std::shared_ptr<ORVRemoteResponse>& response) {
    // A null response leaves everything as it was: no retry is scheduled and the handler is not
    // called.
    if (!response) {
        return;
    }
    if (response->error()) {
        operationDidFail(response);
    } else {
        operationDidSucceed(response);
    }
}

void ORVConfigFetchScheduler::operationDidSucceed(const std::shared_ptr<ORVRemoteResponse>&) {
    // The response is not read here. The check runs on config_, which must already hold the
    // fetched values, and a response without an error still fails if the app is inactive or has no
    // valid URL.
    if (!isAppValid()) {
        settleValidity(ORVConfigValidityStatusInvalid);
        notifyInitializationFailedWithError(ORVError(ORVErrorDomainIdentifier, 401), kInvalidAppCode, 401,
                                            QStringLiteral("Invalid app/SDK version"));
        return;
    }
    {
        // Set before the delegate and the callbacks run, so that a
        // scheduleImmediatelyWithCompletion call made from one of them neither clears the complete
        // flag nor starts another fetch.
        std::lock_guard lock(mutex_);
        didSucceed_ = true;
    }
    if (const auto target = delegate()) {
        target->configFetchScheduler(*this, config_->appId());
    }
    initializationDidComplete();
}

void ORVConfigFetchScheduler::operationDidFail(const std::shared_ptr<ORVRemoteResponse>& response) {
    const auto error = response->error();
    // Tested before the error codes, so a 404 counts as app not found whatever code its body
    // carries. An unknown host is reported with 404 too, although no HTTP status was received.
    if ((error && error->code == orv::platform::URLErrorCannotFindHost) || response->statusCode() == 404) {
        handleAppNotFound(error, 404);
    } else if (response->orvErrorCode() == kInvalidAuthCode) {
        handleInvalidAuth(response);
    } else if (response->orvErrorCode() == kUnauthorizedCode) {
        handleUnauthorized(response);
    } else {
        handleUnknownStatus(response);
    }
}

void ORVConfigFetchScheduler::handleAppNotFound(const std::optional<ORVError>& error, qint64 statusCode) {
    settleValidity(ORVConfigValidityStatusInvalid);
    orv::platform::log(LogLevel::Error, QStringLiteral("Could not reach server. Provided integration id is invalid."));
    notifyInitializationFailedWithError(error, kAppNotFoundCode, statusCode, QStringLiteral("App not found"));
}

void ORVConfigFetchScheduler::handleInvalidAuth(const std::shared_ptr<ORVRemoteResponse>& response) {
    settleValidity(ORVConfigValidityStatusInvalid);
    orv::platform::log(LogLevel::Error, QStringLiteral("Provided credentials were invalid. Either your integration "
                                                       "id, JWT, or both are incorrect."));
    reportResponseFailure(response);
}

void ORVConfigFetchScheduler::handleUnauthorized(const std::shared_ptr<ORVRemoteResponse>& response) {
    settleValidity(ORVConfigValidityStatusInvalid);
    orv::platform::log(LogLevel::Error,
                       QStringLiteral("Required credentials not supplied. Either your integration id was empty, or "
                                      "this user requires a JWT and none was provided."));
    reportResponseFailure(response);
}

void ORVConfigFetchScheduler::handleUnknownStatus(const std::shared_ptr<ORVRemoteResponse>& response) {
    // Keeps the status unsettled so that shouldIgnoreRequest lets the retry through.
    settleValidity(ORVConfigValidityStatusUnknown);
    const auto error = response->error();
    // Counted from zero. With a limit of 3, the failures seeing 0, 1 and 2 each schedule a retry,
    // and the one seeing 3 is reported as final.
    const qint32 attempt = retryCount_.load();
    if (attempt < config_->retryConfiguration()->maxRetries()) {
        // Copied under the lock and called outside it, because the query is outside code that may
        // call back into this scheduler.
        std::function<bool()> shownQuery;
        {
            std::lock_guard lock(mutex_);
            shownQuery = conversationShown_;
        }
        const bool timedOut = error && error->domain == orv::platform::URLErrorDomain &&
                              error->code == orv::platform::URLErrorTimedOut;
        // A timeout uses the regular interval even while the conversation is shown, and the query
        // is then not asked at all.
        const bool aggressive = !timedOut && shownQuery && shownQuery();
        const qint64 wait =
            config_->retryConfiguration()->jitteredWaitIntervalWithBaseInterval(baseRetryInterval(aggressive), attempt);
        orv::platform::log(LogLevel::Error,
                           QStringLiteral("An unexpected error occurred during initialization. Retrying in %1 "
                                          "seconds... \nError: %2 \nResponse: %3 \n")
                               .arg(wait)
                               .arg(describeError(error), describeResponse(*response)));
        // Counted before the timer is armed: a wait of 0 may fire before this thread continues.
        retryCount_.fetch_add(1);
        scheduleAfter(static_cast<double>(wait));
        return;
    }
    // The final failure leaves an unsettled status at Unknown, not Invalid, so a later fetch is
    // still possible.
    orv::platform::log(LogLevel::Error, QStringLiteral("An unexpected error occurred during initialization. Retry "
                                                       "attempts are exhausted. \nError: %1 \nResponse: %2 \n")
                                            .arg(describeError(error), describeResponse(*response)));
    reportResponseFailure(response);
}

qint64 ORVConfigFetchScheduler::baseRetryInterval(bool aggressive) const {
    const auto policy = config_->retryConfiguration();
    return aggressive ? policy->baseRetryIntervalAggressive() : policy->baseRetryIntervalRegular();
}

// Works on a copy of the handler taken under the lock, so the handler may install another one
// while it runs. It is not cleared afterwards, so a later failure calls it again. Success does not
// come through here; it is signalled by the delegate and the queued callbacks.
void ORVConfigFetchScheduler::notifyInitializationFailedWithError(const std::optional<ORVError>& error,
                                                                  const QString& code, qint64 statusCode,
                                                                  const QString& description) {
    if (const auto handler = fetchCompletionHandler()) {
        handler(error, failureUserInfo(code, statusCode, description));
    }
}

// All three keys are present in every report, and null strings become empty ones, so a handler
// need not tell the two apart.
QVariantMap ORVConfigFetchScheduler::failureUserInfo(const QString& code, qint64 statusCode,
                                                     const QString& description) {
    return {
        {ORVErrorCodeIdentifier, code.isNull() ? QStringLiteral("") : code},
        {ORVStatusCodeIdentifier, statusCode},
        {ORVErrorDescriptionIdentifier, description.isNull() ? QStringLiteral("") : description},
    };
}

void ORVConfigFetchScheduler::initializationDidComplete() {
    // The flag is set only once the waiting work (the facade's set-up first) has run: work that
    // arrives meanwhile is queued behind it and run here, in the order it came.
    for (;;) {
        std::vector<ORVInitializationCompleteCallback> taken;
        {
            std::lock_guard lock(mutex_);
            // Emptiness is tested and the flag raised under the same lock. If A and B wait and A
            // queues C, the first round runs A and B, the second runs C, and the third finds the
            // queue empty and raises the flag.
            if (callbacks_.empty()) {
                isInitializationComplete_ = true;
                return;
            }
            // The batch is swapped out so that callbacks run without the lock and can queue more
            // work themselves.
            taken.swap(callbacks_);
        }
        for (const auto& callback : taken) {
            callback();
        }
    }
}

bool ORVConfigFetchScheduler::isAppValid() const {
    return config_->isAppActive() && config_->hasValidUrl();
}

void ORVConfigFetchScheduler::logPushTokenIfExists() const {
    // The token identifies the device: the log names only its end.
    const QString token = ORVGetPushNotificationDeviceToken();
    if (!token.isEmpty()) {
        orv::platform::log(LogLevel::Info,
                           QStringLiteral("Push token successfully uploaded : %1").arg(ORVMaskedPushToken(token)));
    }
}

// The status is read first and then swapped only if unchanged. If it is Unknown here and a user
// set-up makes it Valid before the swap, the expected value no longer matches and Valid stays.
void ORVConfigFetchScheduler::settleValidity(ORVConfigValidityStatus status) {
    auto current = config_->validityStatus();
    // A user set-up that made the configuration Valid is not undone by a late fetch result.
    if (current != ORVConfigValidityStatusValid) {
        config_->compareAndSetValidityStatus(current, status);
    }
}

// Passes on the response's own code, status and description, unlike the app-not-found and
// invalid-app reports, which supply fixed ones.
void ORVConfigFetchScheduler::reportResponseFailure(const std::shared_ptr<ORVRemoteResponse>& response) {
    notifyInitializationFailedWithError(response->error(), response->orvErrorCode(), response->statusCode(),
                                        bodyErrorDescription(*response));
}
