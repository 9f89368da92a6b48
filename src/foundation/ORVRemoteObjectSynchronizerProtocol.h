#pragma once

#include <functional>
#include <memory>

class ORVAPIClientProtocol;
class ORVRemoteObject;
class ORVRemoteResponse;

//! Receives the outcome of one fetch or synchronise.
using ORVRemoteResponseCallback = std::function<void(const std::shared_ptr<ORVRemoteResponse>& response)>;

//! Fetches and synchronises remote objects one request at a time.
class ORVRemoteObjectSynchronizerProtocol {
public:
    virtual ~ORVRemoteObjectSynchronizerProtocol() = default;
    //! Queues a request with the object's fetch method, else "GET".
    virtual void fetch(const std::shared_ptr<ORVRemoteObject>& object, ORVRemoteResponseCallback completion) = 0;
    //! Queues a request with the object's synchronise method, else "POST".
    virtual void synchronize(const std::shared_ptr<ORVRemoteObject>& object, ORVRemoteResponseCallback completion) = 0;
    virtual std::shared_ptr<ORVAPIClientProtocol> apiClient() const = 0;
};
