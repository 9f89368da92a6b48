#pragma once

#include "platform/core/ORVError.h"
#include "platform/net/UrlSession.h"

#include <QJsonValue>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ORVAPIClientProtocol;
class ORVRemoteObject;

//! Receives the reply's head (none without a reply), the error (none on success) and the
//! decoded body (null when there is none).
using ORVRemoteOperationDoneBlock = std::function<void(const std::optional<orv::platform::HttpResponse>& response,
                                                       const std::optional<ORVError>& error, const QJsonValue& body)>;

//! One request of a remote object with a bounded wait for its reply.
class ORVRemoteOperation {
public:
    static constexpr qint64 DefaultReplyTimeoutMs = 30'000;

    ORVRemoteOperation(std::shared_ptr<ORVAPIClientProtocol> apiClient, std::shared_ptr<ORVRemoteObject> object,
                       QString method);

    //! Issues the request ("GET" sends no parameters, any other method the object's serialize())
    //! and blocks the calling thread until the reply comes or the wait, measured on the
    //! platform clock, runs out; then calls the done block once, on the calling thread.
    //! A time-out gives -1001 in the URL domain, no response, no body; the request is not
    //! cancelled and whatever it delivers later is dropped. An object with a null path sends
    //! nothing and gives -1000. A cancelled operation does nothing.
    void main();

    //! Before main() starts: it will then do nothing (its done block is never called).
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

    void setDoneBlock(ORVRemoteOperationDoneBlock block);
    //! The longest wait for the reply; 30 s unless set.
    void setReplyTimeoutMs(qint64 ms) { replyTimeoutMs_.store(ms); }
    qint64 replyTimeoutMs() const { return replyTimeoutMs_.load(); }

    std::shared_ptr<ORVAPIClientProtocol> apiClient() const { return apiClient_; }
    std::shared_ptr<ORVRemoteObject> object() const { return object_; }
    QString method() const { return method_; }

private:
    const std::shared_ptr<ORVAPIClientProtocol> apiClient_;
    const std::shared_ptr<ORVRemoteObject> object_;
    const QString method_;
    std::atomic<bool> cancelled_{false};
    std::atomic<qint64> replyTimeoutMs_{DefaultReplyTimeoutMs};
    mutable std::mutex mutex_;
    ORVRemoteOperationDoneBlock doneBlock_;
};
