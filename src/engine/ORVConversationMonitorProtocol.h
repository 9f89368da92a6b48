#pragma once

#include <memory>

class ORVQVFayeClient;

//! What the user synchroniser, the facade and the outgoing side need of the realtime connection
//! of a graph: its state, the Bayeux client it drives, and the calls that open and drop it.
//! The state may be read from any thread; every call is carried out on the main thread (made
//! elsewhere, it is queued there and returns at once).
class ORVConversationMonitorProtocol {
public:
    virtual ~ORVConversationMonitorProtocol() = default;

    virtual bool isConnected() const = 0;
    virtual bool isConnecting() const = 0;
    //! Whether a delayed connect is scheduled and has not fired.
    virtual bool isWaitingForConnection() const = 0;
    //! Whether the user's channel has been subscribed once.
    virtual bool didConnectOnce() const = 0;
    //! The Bayeux client of the next connection; a replaced client is released on the main thread.
    virtual void setFayeClient(const std::shared_ptr<ORVQVFayeClient>& client) = 0;
    //! Connects after the realtime connection delay.
    virtual void connect() = 0;
    virtual void connectImmediately() = 0;
    virtual void disconnect() = 0;
    //! A forced reconnect: new socket, new handshake, new client identifier.
    virtual void reconnect() = 0;
};
