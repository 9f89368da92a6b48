/*
 * Runs remote requests one after another on a dedicated worker thread. fetch() and synchronize()
 * pick the HTTP method and hand over to queueRequest(), which wraps the request in an operation,
 * appends it to the queue and wakes the worker. The operation's done block then fills the object
 * or the error response before it calls the completion. The queue's mutex guards the pending list
 * and both flags, and is not held while an operation runs.
 */
#include "foundation/ORVRemoteObjectSynchronizer.h"

#include "foundation/ORVRemoteObject.h"
#include "foundation/ORVRemoteResponse.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

// A serial operation queue: one worker thread, FIFO, one operation at a time. The worker holds
// the queue's state, so it can outlive the synchronizer while an operation finishes.
struct ORVRemoteObjectSynchronizer::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<ORVRemoteOperation>> pending;
    bool stopping = false;
    bool running = false;
    std::thread worker;

    static void run(const std::shared_ptr<Queue>& queue) {
        pthread_setname_np(pthread_self(), "orv.remoteops");
        for (;;) {
            std::shared_ptr<ORVRemoteOperation> operation;
            {
                std::unique_lock lock(queue->mutex);
                // The predicate is checked under the lock before sleeping, so an operation queued
                // before the worker gets here is not missed.
                queue->wake.wait(lock, [&] { return queue->stopping || !queue->pending.empty(); });
                if (queue->stopping) {
                    return;
                }
                operation = std::move(queue->pending.front());
                queue->pending.pop_front();
                // Set under the same lock as the pop, so the destructor finds an operation either
                // pending or running, never in between.
                queue->running = true;
            }
            // With the mutex free here, a completion can queue further requests without deadlock.
            operation->main();
            operation.reset(); // releases the callbacks outside the lock
            std::lock_guard lock(queue->mutex);
            queue->running = false;
        }
    }
};

ORVRemoteObjectSynchronizer::ORVRemoteObjectSynchronizer(std::shared_ptr<ORVAPIClientProtocol> apiClient,
                                                         qint64 replyTimeoutMs)
    : apiClient_(std::move(apiClient)), replyTimeoutMs_(replyTimeoutMs), queue_(std::make_shared<Queue>()) {
    // The thread captures the queue rather than this, which keeps its state valid after a detach.
    queue_->worker = std::thread([queue = queue_] { Queue::run(queue); });
}

ORVRemoteObjectSynchronizer::~ORVRemoteObjectSynchronizer() {
    std::deque<std::shared_ptr<ORVRemoteOperation>> dropped;
    bool idle;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
        // Taking the list out lets cancel() and the release of the callbacks happen outside the
        // lock.
        dropped.swap(queue_->pending);
        idle = !queue_->running;
    }
    queue_->wake.notify_all();
    for (const auto& operation : dropped) {
        operation->cancel();
    }
    dropped.clear();
    // An idle worker ends at once; a busy one may wait up to the reply time-out, and the
    // destructor may even run on it (from a completion), so it is left to end on its own.
    if (idle && std::this_thread::get_id() != queue_->worker.get_id()) {
        queue_->worker.join();
    } else {
        queue_->worker.detach();
    }
}

void ORVRemoteObjectSynchronizer::fetch(const std::shared_ptr<ORVRemoteObject>& object,
                                        ORVRemoteResponseCallback completion) {
    const auto method = object ? object->fetchMethod() : std::nullopt;
    queueRequest(method.value_or(QStringLiteral("GET")), object, std::move(completion));
}

void ORVRemoteObjectSynchronizer::synchronize(const std::shared_ptr<ORVRemoteObject>& object,
                                              ORVRemoteResponseCallback completion) {
    const auto method = object ? object->synchronizeMethod() : std::nullopt;
    queueRequest(method.value_or(QStringLiteral("POST")), object, std::move(completion));
}

void ORVRemoteObjectSynchronizer::queueRequest(const QString& method, const std::shared_ptr<ORVRemoteObject>& object,
                                               ORVRemoteResponseCallback completion) {
    auto operation = std::make_shared<ORVRemoteOperation>(apiClient_, object, method);
    operation->setReplyTimeoutMs(replyTimeoutMs_);
    // The block shares ownership of the object, so the record lives until the operation is
    // released even if the caller lets go of it.
    operation->setDoneBlock([object, completion = std::move(completion)](
                                const std::optional<orv::platform::HttpResponse>& httpResponse,
                                const std::optional<ORVError>& error, const QJsonValue& body) {
        auto response = std::make_shared<ORVRemoteResponse>(httpResponse, error);
        response->setResponseObject(body);
        const bool filledObject = body.isObject() && !body.toObject().isEmpty();
        // An error body goes to the response and leaves the object untouched. An empty or
        // non-object body fills neither, yet the completion still runs.
        if (error) {
            if (filledObject) {
                response->deserialize(body.toObject());
            }
        } else if (filledObject && object) {
            object->deserialize(body.toObject());
        }
        if (completion) {
            completion(response);
        }
    });
    {
        // The operation is fully set up before this point, because the worker may start it as soon
        // as the lock is released.
        std::lock_guard lock(queue_->mutex);
        queue_->pending.push_back(std::move(operation));
    }
    queue_->wake.notify_one();
}

// True inside a completion or deserialize(). Code there must not block on another queued request,
// since this same thread would have to run it.
bool ORVRemoteObjectSynchronizer::isOperationQueueThread() const {
    return std::this_thread::get_id() == queue_->worker.get_id();
}
