#pragma once

#include "engine/realtime/ORVQVFayeClientDelegate.h"
#include "platform/core/Clock.h"
#include "platform/core/ORVError.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orv::platform {
class WebSocket;
}

class ORVQVFayeMessage;

using ORVQVFayeClientSuccessHandler = std::function<void()>;
using ORVQVFayeClientFailureHandler = std::function<void(const ORVError& error)>;
//! Given the received message's "data" (empty when it has none).
using ORVQVFayeClientReceivedMessageHandler = std::function<void(const QJsonObject& data)>;

inline const QString ORVQVFayeClientBayeuxErrorDomain = QStringLiteral("com.qvfayeclient.error.bayeux");
inline const QString ORVQVFayeClientErrorDomain = QStringLiteral("com.qvfayeclient.error");
inline const QString ORVQVFayeClientWebSocketErrorDomain =
    QStringLiteral("com.qvfayeclient.error.web-socket");
//! The user-information key of an error's failure reason.
inline const QString ORVQVFayeClientFailureReasonKey = QStringLiteral("NSLocalizedFailureReason");

enum ORVQVFayeClientBayeuxError {
    //! A refused reply, or a publish while not connected.
    ORVQVFayeClientBayeuxErrorReceivedFailureStatus = -100,
    //! A frame element that is not an object.
    ORVQVFayeClientBayeuxErrorCouldNotParse = -101,
};

enum ORVQVFayeClientError {
    ORVQVFayeClientErrorAlreadySubscribed = 0, //!< subscribe again without a new received-message handler
    ORVQVFayeClientErrorNotSubscribed = 1,     //!< unsubscribe from a channel never asked for
};

//! A Bayeux 1.0 client over one WebSocket: handshake, the connect loop (one /meta/connect
//! outstanding while connected), subscriptions with per-channel "ext", publishing, and automatic
//! reconnection on a fixed interval after the socket fails or closes.
//!
//! Threads: the client lives on the main thread. Its handlers and delegate methods are called
//! synchronously there. A call made on another thread is moved to the main thread: calls that
//! return a value wait for it, the others are queued (in order) and return at once. The retry
//! settings and isConnected() are plain atomic values, read and set at once from any thread.
//!
//! Every handler is called at most once. The handlers of connect(success, failure) answer the
//! handshake only; a subscribe, unsubscribe or publish answers when its reply arrives. When the
//! socket fails or closes first, the handlers of a pending connect or disconnect get its failure.
//! A failed connect reply closes the socket, so the reconnection rule runs as after any close.
//! Releasing the client drops its socket silently and answers nothing that is still pending.
class ORVQVFayeClient : public std::enable_shared_from_this<ORVQVFayeClient> {
    struct Token {
        explicit Token() = default;
    };

public:
    //! The client exists only for a URL, and only under a shared pointer (see clientWithURL).
    ORVQVFayeClient() = delete;
    ORVQVFayeClient(const QUrl& url, Token);
    ~ORVQVFayeClient();
    ORVQVFayeClient(const ORVQVFayeClient&) = delete;
    ORVQVFayeClient& operator=(const ORVQVFayeClient&) = delete;

    static std::shared_ptr<ORVQVFayeClient> clientWithURL(const QUrl& url);

    // State
    bool isConnected() const { return connected_.load(); }
    bool shouldRetryConnection() const { return shouldRetryConnection_.load(); }
    void setShouldRetryConnection(bool value) { shouldRetryConnection_ = value; }
    QUrl url() const;
    QString clientId() const;
    double retryInterval() const { return retryInterval_.load(); }
    void setRetryInterval(double seconds) { retryInterval_ = seconds; }
    qint64 retryAttempt() const { return retryAttempt_.load(); }
    qint64 maximumRetryAttempts() const { return maximumRetryAttempts_.load(); }
    void setMaximumRetryAttempts(qint64 value) { maximumRetryAttempts_ = value; }
    std::shared_ptr<ORVQVFayeClientDelegate> delegate() const;
    //! Held weakly.
    void setDelegate(const std::shared_ptr<ORVQVFayeClientDelegate>& delegate);

    //! Every channel asked for and not yet unsubscribed.
    QSet<QString> subscriptions() const;
    //! Channels whose subscribe request is out and unanswered.
    QSet<QString> pendingSubscriptions() const;
    //! Channels whose subscribe reply was successful.
    QSet<QString> openSubscriptions() const;
    QMap<QString, QJsonObject> extensions() const;
    bool isWebSocketOpen() const;
    bool isWebSocketClosed() const;
    //! Not connected, no open socket, and an automatic reconnect scheduled after the socket
    //! failed or closed. Already true when the delegate hears of that failure or close.
    bool isReconnecting() const;

    // Connection
    //! Connected or the socket open: calls success at once. Otherwise opens a new socket; the
    //! handlers answer the handshake.
    void connect(ORVQVFayeClientSuccessHandler success, ORVQVFayeClientFailureHandler failure);
    //! false when connected or the socket is open; otherwise opens a new socket.
    bool connect();
    //! false when connected or the socket is open; otherwise replaces the URL and connects.
    bool connectToURL(const QUrl& url);
    //! Drops the socket silently, forgets which subscriptions were pending or open and connects.
    void forceReconnect();
    //! Sends /meta/disconnect; the handlers answer its reply. Before any successful handshake
    //! there is no client to disconnect: nothing is sent and no handler is called.
    void disconnect(ORVQVFayeClientSuccessHandler success, ORVQVFayeClientFailureHandler failure);
    void disconnect();

    // Subscriptions, extensions, publishing
    //! Enters the channel (sent now when connected, else after the next handshake). A channel
    //! already entered is refused (code 0, failure handler only) unless a received-message handler
    //! is given, which replaces the old one. Without a handler the messages go to the delegate.
    void subscribeToChannel(const QString& channel, ORVQVFayeClientSuccessHandler success,
                            ORVQVFayeClientFailureHandler failure,
                            ORVQVFayeClientReceivedMessageHandler receivedMessage);
    void subscribeToChannel(const QString& channel, ORVQVFayeClientReceivedMessageHandler receivedMessage);
    void subscribeToChannel(const QString& channel);
    //! A channel not entered is refused (code 1, failure handler only).
    void unsubscribeFromChannel(const QString& channel, ORVQVFayeClientSuccessHandler success,
                                ORVQVFayeClientFailureHandler failure);
    void unsubscribeFromChannel(const QString& channel);
    //! Sent as "ext" with the channel's later subscribe and publish messages.
    void setExtension(const QJsonObject& extension, const QString& channel);
    void removeExtensionForChannel(const QString& channel);
    //! Publishes when connected and the socket is open (the handlers answer the reply); otherwise
    //! reports "FayeClient not connected to server." to the delegate and calls neither handler.
    void sendMessage(const QJsonObject& data, const QString& channel,
                     const std::optional<QJsonObject>& extension, ORVQVFayeClientSuccessHandler success,
                     ORVQVFayeClientFailureHandler failure);
    void sendMessage(const QJsonObject& data, const QString& channel);
    void sendMessage(const QJsonObject& data, const QString& channel, ORVQVFayeClientSuccessHandler success,
                     ORVQVFayeClientFailureHandler failure);
    void sendMessage(const QJsonObject& data, const QString& channel,
                     const std::optional<QJsonObject>& extension);

private:
    struct HandlerPair {
        ORVQVFayeClientSuccessHandler success;
        ORVQVFayeClientFailureHandler failure;
    };
    class SocketEvents;
    friend class SocketEvents;

    bool hoppedToMain(std::function<void()> block);
    template <typename T> T readOnMain(const std::function<T()>& read) const;

    void openConnection();
    void dropSocket();
    void writeMessage(const QJsonObject& message);
    QString newMessageId();
    void sendConnect();
    void sendSubscribe(const QString& channel);
    void resubscribe();

    void socketDidOpen(orv::platform::WebSocket& socket);
    void socketDidReceive(orv::platform::WebSocket& socket, const QByteArray& bytes);
    void socketDidFail(orv::platform::WebSocket& socket, const ORVError& error);
    void socketDidClose(orv::platform::WebSocket& socket, qint64 code, const QString& reason);
    void dispatch(const ORVQVFayeMessage& message);
    void handleHandshakeReply(const ORVQVFayeMessage& message);
    void handleConnectReply(const ORVQVFayeMessage& message);
    void handleDisconnectReply(const ORVQVFayeMessage& message);
    void handleSubscribeReply(const ORVQVFayeMessage& message);
    void handleUnsubscribeReply(const ORVQVFayeMessage& message);
    void handlePublishReply(const ORVQVFayeMessage& message);
    void handleChannelMessage(const ORVQVFayeMessage& message);

    //! Answers the handlers of a connect or disconnect still waiting for a reply with the error.
    void failPendingConnection(const ORVError& error);
    void report(const QString& description);
    void requestReconnect();
    void reconnectTimerFired();

    std::atomic<bool> connected_{false};
    std::atomic<bool> shouldRetryConnection_{true};
    std::unique_ptr<orv::platform::WebSocket> webSocket_;
    std::shared_ptr<SocketEvents> socketEvents_;
    quint64 socketGeneration_ = 0; // grows whenever the socket is dropped
    QUrl url_;
    QString clientId_;
    qint64 sentMessageCount_ = 0;
    std::atomic<double> retryInterval_{1.0};
    std::atomic<qint64> retryAttempt_{0};
    std::atomic<qint64> maximumRetryAttempts_{5};
    std::weak_ptr<ORVQVFayeClientDelegate> delegate_;
    QSet<QString> openChannelSubscriptions_;
    QSet<QString> pendingChannelSubscriptions_;
    std::optional<HandlerPair> connectHandlers_;
    std::optional<HandlerPair> disconnectHandlers_;
    std::map<QString, HandlerPair> channelSubscribeHandlers_;
    std::map<QString, HandlerPair> channelUnsubscribeHandlers_;
    //! An empty handler is the placeholder of a channel whose messages go to the delegate.
    std::map<QString, ORVQVFayeClientReceivedMessageHandler> channelReceivedMessageHandlers_;
    std::map<QString, HandlerPair> sendMessageHandlers_;
    std::map<QString, QJsonObject> channelExtensions_;
    std::shared_ptr<orv::platform::Timer> reconnectTimer_ = std::make_shared<orv::platform::Timer>();
};
