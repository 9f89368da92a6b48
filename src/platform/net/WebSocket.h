#pragma once

#include "platform/core/ORVError.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <atomic>
#include <memory>

namespace orv::platform {

class WebSocket;

//! Receives a WebSocket's events. Every event is delivered on the main thread, never from inside
//! a call on the socket, in order, and only while this delegate is set and alive: a received
//! frame as the event loop reads it (or behind the events still on their way), the others from
//! a later turn of the event loop than the call or network activity that caused them. A socket
//! reports at most one of failed and closed, once.
class WebSocketDelegate {
public:
    virtual ~WebSocketDelegate() = default;

    virtual void webSocketDidOpen(WebSocket& socket) { (void)socket; }
    virtual void webSocketDidReceiveText(WebSocket& socket, const QString& text) {
        (void)socket;
        (void)text;
    }
    virtual void webSocketDidReceiveBinary(WebSocket& socket, const QByteArray& data) {
        (void)socket;
        (void)data;
    }
    //! The connection could not be made or broke; the socket is closed afterwards.
    virtual void webSocketDidFail(WebSocket& socket, const ORVError& error) {
        (void)socket;
        (void)error;
    }
    //! The connection ended; wasClean is false for the codes that mean no closing handshake
    //! took place (1006 abnormal closure, 1015 TLS failure).
    virtual void webSocketDidClose(WebSocket& socket, qint64 code, const QString& reason, bool wasClean) {
        (void)socket;
        (void)code;
        (void)reason;
        (void)wasClean;
    }
};

//! One WebSocket connection (RFC 6455) on QWebSocket. Made, used and destroyed on the main
//! thread; readyState() may be read from any thread. TLS certificates are always verified.
//! A plain ws:// (or http://) URL is refused unless its host is a loopback address
//! (127.0.0.0/8, ::1): open() then fails with URL error -1022. http and https URLs are
//! spoken as ws and wss.
class WebSocket {
public:
    enum ReadyState { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };

    //! The URL and headers of the request are sent with the opening handshake.
    explicit WebSocket(const QNetworkRequest& request);
    ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    QUrl url() const;

    //! Held weakly; an empty pointer detaches, after which no event is delivered, not even one
    //! already on its way.
    void setDelegate(std::weak_ptr<WebSocketDelegate> delegate);

    //! Starts connecting; a socket opens once (later calls do nothing).
    void open();
    //! Starts the closing handshake (code 1000); a socket still connecting is aborted. The
    //! closed event follows.
    void close();
    //! Sends one text frame; false when the socket is not open.
    bool send(const QString& text);

    ReadyState readyState() const { return static_cast<ReadyState>(state_.load()); }

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::atomic<int> state_{Connecting};
};

} // namespace orv::platform
