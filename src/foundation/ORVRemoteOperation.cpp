/*
 * Turns an asynchronous client request into a blocking call: main() sends it, sleeps on a
 * condition variable that the completion signals, and passes the outcome to the done block. The
 * two sides share one heap-allocated state, whose mutex settles whether the reply or the deadline
 * came first. The cancelled flag, done block and time-out are read before the request goes out, so
 * changes made after that do not affect the run.
 */
#include "foundation/ORVRemoteOperation.h"

#include "foundation/ORVAPIClientProtocol.h"
#include "foundation/ORVRemoteObject.h"
#include "platform/core/Clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

using namespace orv::platform;

namespace {

// Shared with the request's completion, which may come after the wait has given up: the
// first of the reply and the time-out wins, the other leaves the state alone.
struct ReplyState {
    std::mutex mutex;
    std::condition_variable arrivedSignal;
    bool arrived = false;
    bool abandoned = false;
    std::optional<HttpResponse> response;
    std::optional<ORVError> error;
    QJsonValue body;
};

// The wait is measured on the platform clock, so a test's manual clock can end it; it wakes
// up now and then to look at that clock.
constexpr qint64 ClockPollMs = 20;

} // namespace

ORVRemoteOperation::ORVRemoteOperation(std::shared_ptr<ORVAPIClientProtocol> apiClient,
                                       std::shared_ptr<ORVRemoteObject> object, QString method)
    : apiClient_(std::move(apiClient)), object_(std::move(object)), method_(std::move(method)) {}

void ORVRemoteOperation::setDoneBlock(ORVRemoteOperationDoneBlock block) {
    std::lock_guard lock(mutex_);
    doneBlock_ = std::move(block);
}

void ORVRemoteOperation::main() {
    if (isCancelled()) {
        return;
    }
    ORVRemoteOperationDoneBlock done;
    {
        std::lock_guard lock(mutex_);
        // Copied out so that the block later runs without mutex_ held; a block that called
        // setDoneBlock() would otherwise deadlock.
        done = doneBlock_;
    }
    // A missing object gives a null path and so takes the same bad-URL exit. An empty but non-null
    // path passes this test.
    const QString path = object_ ? object_->remotePath() : QString();
    if (!apiClient_ || path.isNull()) {
        if (done) {
            done(std::nullopt, ORVError(URLErrorDomain, URLErrorBadURL), QJsonValue());
        }
        return;
    }
    const ORVParameters parameters =
        method_ == QStringLiteral("GET") ? ORVParameters() : ORVParameters(object_->serialize());

    // Shared ownership matters here: the completion's copy keeps the state alive when main() has
    // already returned after a time-out.
    auto reply = std::make_shared<ReplyState>();
    const auto clock = Clock::currentShared();
    // Fixed before the request is sent, so time spent inside requestWithMethod() counts towards
    // the wait. A negative time-out counts as 0.
    const qint64 deadline = clock->nowMs() + std::max<qint64>(0, replyTimeoutMs());
    apiClient_->requestWithMethod(
        method_, path, parameters,
        [reply](const ORVApiTask& task, const std::optional<ORVError>& error, const QJsonValue& body) {
            std::lock_guard lock(reply->mutex);
            if (reply->arrived || reply->abandoned) {
                return;
            }
            reply->response = task ? task->response() : std::nullopt;
            reply->error = error;
            reply->body = body;
            reply->arrived = true;
            reply->arrivedSignal.notify_all();
        });

    std::optional<HttpResponse> response;
    std::optional<ORVError> error;
    QJsonValue body;
    {
        std::unique_lock lock(reply->mutex);
        // Arrival is tested before the deadline, so a reply already in is taken even when time is
        // up. With 30 ms left the next wait lasts at most 20 ms, with 10 ms left at most 10.
        while (!reply->arrived) {
            const qint64 remaining = deadline - clock->nowMs();
            if (remaining <= 0) {
                break;
            }
            reply->arrivedSignal.wait_for(lock, std::chrono::milliseconds(std::min(remaining, ClockPollMs)));
        }
        if (reply->arrived) {
            response = std::move(reply->response);
            error = std::move(reply->error);
            body = std::move(reply->body);
        } else {
            reply->abandoned = true;
            error = ORVError(URLErrorDomain, URLErrorTimedOut);
        }
    }
    if (done) {
        done(response, error, body);
    }
}
