#pragma once

#include <memory>

class ORVQVFayeClient;

//! What the user synchroniser and the facade need of the realtime connection of a graph: its
//! state, the Bayeux client it drives, and the calls that open and drop it. Main thread only.
class ORVConversationMonitorProtocol {
public:
    virtual ~ORVConversationMonitorProtocol() = default;

    virtual bool isConnected() const = 0;
    virtual bool isConnecting() const = 0;
    //! Whether the user's channel has been subscribed once.
    virtual bool didConnectOnce() const = 0;
    //! The Bayeux client of the next connection.
    virtual void setFayeClient(const std::shared_ptr<ORVQVFayeClient>& client) = 0;
    //! Connects after the realtime connection delay.
    virtual void connect() = 0;
    virtual void connectImmediately() = 0;
    virtual void disconnect() = 0;
};
