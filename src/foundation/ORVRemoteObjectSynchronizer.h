#pragma once

#include "foundation/ORVRemoteObjectSynchronizerProtocol.h"
#include "foundation/ORVRemoteOperation.h"

#include <QString>

#include <memory>

//! Fetches and synchronises remote objects over one REST client, one request at a time, in the
//! order they were queued, on a worker thread of its own ("orv.remoteops").
//!
//! Each request waits for its reply up to the reply time-out (30 s), blocking the queue. On
//! that worker thread, in this order: the object's deserialize() (successful reply with a
//! non-empty JSON object), then the caller's completion with an ORVRemoteResponse (on failure
//! it carries the service's error code when the body was a non-empty JSON object).
//!
//! Destruction cancels the operations not yet started; their completions are never called
//! (they are released). An operation under way finishes on the worker on its own; the
//! destructor does not wait for it.
class ORVRemoteObjectSynchronizer : public ORVRemoteObjectSynchronizerProtocol {
public:
    explicit ORVRemoteObjectSynchronizer(std::shared_ptr<ORVAPIClientProtocol> apiClient,
                                         qint64 replyTimeoutMs = ORVRemoteOperation::DefaultReplyTimeoutMs);
    ~ORVRemoteObjectSynchronizer() override;
    ORVRemoteObjectSynchronizer(const ORVRemoteObjectSynchronizer&) = delete;
    ORVRemoteObjectSynchronizer& operator=(const ORVRemoteObjectSynchronizer&) = delete;

    void fetch(const std::shared_ptr<ORVRemoteObject>& object, ORVRemoteResponseCallback completion) override;
    void synchronize(const std::shared_ptr<ORVRemoteObject>& object, ORVRemoteResponseCallback completion) override;
    void queueRequest(const QString& method, const std::shared_ptr<ORVRemoteObject>& object,
                      ORVRemoteResponseCallback completion);

    std::shared_ptr<ORVAPIClientProtocol> apiClient() const override { return apiClient_; }

    //! Whether the caller runs on the operation queue's worker thread.
    bool isOperationQueueThread() const;

private:
    struct Queue;
    const std::shared_ptr<ORVAPIClientProtocol> apiClient_;
    const qint64 replyTimeoutMs_;
    std::shared_ptr<Queue> queue_;
};
