#pragma once

#include "platform/core/ORVError.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

class ORVQVFayeClient;

//! The Bayeux client's delegate. Every method is optional (a default that does nothing); the
//! client holds the delegate weakly and calls it synchronously on the main thread.
class ORVQVFayeClientDelegate {
public:
    using ClientPtr = std::shared_ptr<ORVQVFayeClient>;

    virtual ~ORVQVFayeClientDelegate() = default;

    //! A handshake reply was successful; given the endpoint URL.
    virtual void didConnectToURL(const ClientPtr& client, const QUrl& url) {
        (void)client;
        (void)url;
    }
    //! A disconnect reply was successful (no error), or the socket closed: then an error of the
    //! web-socket domain with the close code, or none when the close has no reason text.
    virtual void didDisconnectWithError(const ClientPtr& client, const std::optional<ORVError>& error) {
        (void)client;
        (void)error;
    }
    virtual void didUnsubscribeFromChannel(const ClientPtr& client, const QString& channel) {
        (void)client;
        (void)channel;
    }
    virtual void didSubscribeToChannel(const ClientPtr& client, const QString& channel) {
        (void)client;
        (void)channel;
    }
    //! Any failure the client reports: refused replies, malformed frames, socket failures.
    virtual void didFailWithError(const ClientPtr& client, const ORVError& error) {
        (void)client;
        (void)error;
    }
    //! An outgoing message could not be written as JSON (message holds its QJsonObject) or an
    //! incoming frame could not be read (message holds the frame's QByteArray).
    virtual void didFailDeserializeMessage(const ClientPtr& client, const QVariant& message,
                                           const ORVError& error) {
        (void)client;
        (void)message;
        (void)error;
    }
    //! A message arrived on an open channel subscribed without a received-message handler.
    virtual void didReceiveMessage(const ClientPtr& client, const QJsonObject& data, const QString& channel) {
        (void)client;
        (void)data;
        (void)channel;
    }
};
