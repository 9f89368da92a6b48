/*
 * Wraps a QWebSocket and reports its life to a weakly held delegate on the main thread. open()
 * checks the URL and connects Qt's signals to handlers that update the state and pass events on.
 * Most events go through post(), which runs them on a later event loop turn in the order posted,
 * while received frames may be delivered at once. An error and a disconnect meet in endSoon(),
 * which reports a single end. Delegates may destroy the socket inside a callback, so the delivery
 * code relies on a liveness flag and a delivery counter shared by all sockets here.
 */
#include "platform/net/WebSocket.h"

#include "platform/core/MainQueue.h"
#include "platform/net/TransportSecurity.h"

#include <QObject>
#include <QWebSocket>

#include <functional>
#include <optional>

namespace orv::platform {
namespace {

// Deliveries in progress on the main thread: a socket destroyed from inside one of its own
// deliveries must not delete the object that is delivering.
int deliveryDepth = 0;

// A hang-up by the peer and a general network failure share one code, as both mean the connection
// was lost. Errors not listed fall back to the unknown code.
qint64 urlErrorCode(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return URLErrorCannotConnectToHost;
    case QAbstractSocket::HostNotFoundError:
        return URLErrorCannotFindHost;
    case QAbstractSocket::SocketTimeoutError:
        return URLErrorTimedOut;
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::NetworkError:
        return URLErrorNetworkConnectionLost;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return URLErrorSecureConnectionFailed;
    default:
        return URLErrorUnknown;
    }
}

ORVError urlError(qint64 code, const QString& description, const QUrl& url) {
    return ORVError(URLErrorDomain, code,
                    {{LocalizedDescriptionKey, description}, {URLErrorFailingURLKey, url}});
}

} // namespace

// The context object is the parent of the QWebSocket and the receiver of its signals and of posted
// blocks, so deleting it frees the socket and drops whatever is still queued.
struct WebSocket::Private {
    WebSocket* owner = nullptr;
    QNetworkRequest request;
    QObject* context = nullptr;
    QWebSocket* socket = nullptr;
    std::weak_ptr<WebSocketDelegate> delegate;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool opened = false;
    bool ended = false;     // failed or closed has been reported (or is on its way)
    bool endQueued = false; // the end is decided on the next turn
    std::optional<ORVError> error;
    qint64 closeCode = QWebSocketProtocol::CloseCodeNormal;
    QString closeReason;
    int posted = 0; // blocks posted and not run yet

    // Runs the block on a later turn, unless the socket has gone by then.
    void post(std::function<void()> block) {
        ++posted;
        QMetaObject::invokeMethod(
            context,
            [this, alive = alive, block = std::move(block)] {
                // The flag is captured by shared pointer and so outlives this object. It must be
                // tested before any member is touched, because a context released with
                // deleteLater() can still run blocks after the Private is gone.
                if (*alive) {
                    // Counted down before the block runs, so the count covers waiting blocks; the
                    // running one is covered by deliveryDepth.
                    --posted;
                    block();
                }
            },
            Qt::QueuedConnection);
    }

    template <typename Call> void notify(Call call) {
        // The delegate is looked up at delivery time, so an event already queued goes to whichever
        // delegate is set by then. The local pointer keeps it alive through the call.
        auto target = delegate.lock();
        if (!target) {
            return;
        }
        ++deliveryDepth;
        call(*target, *owner);
        // The call may have destroyed the socket and this object with it, so nothing but the
        // file-wide counter is touched from here on.
        --deliveryDepth;
    }

    template <typename Call> void deliver(Call call) {
        post([this, call = std::move(call)] { notify(call); });
    }

    // A received frame comes from the event loop's reading of the socket, never from inside a
    // call on it: it is delivered at once, unless events posted before it wait or a delivery is
    // in progress (then it queues behind them, keeping the order).
    template <typename Call> void deliverReceived(Call call) {
        // For example, a text frame arriving while the open event waits finds posted at 1 and is
        // queued as the second block, so the delegate hears of the opening first.
        if (posted == 0 && deliveryDepth == 0) {
            notify(call);
        } else {
            deliver(std::move(call));
        }
    }

    void failNow(const ORVError& failure) {
        // The state changes at once but the report waits for a later turn, so the delegate is not
        // called from inside open().
        ended = true;
        owner->state_ = Closed;
        deliver([failure](WebSocketDelegate& target, WebSocket& socket) {
            target.webSocketDidFail(socket, failure);
        });
    }

    // Qt reports a broken connection as an error and a disconnect, in either order: both are
    // collected, and one event is reported on the next turn, the failure when there was one.
    void endSoon() {
        if (endQueued) {
            return;
        }
        endQueued = true;
        post([this] {
            ended = true;
            owner->state_ = Closed;
            if (error) {
                // ended is already set, so a disconnected signal raised by this call is ignored by
                // its handler.
                socket->abort();
                // Copied to the stack because the delegate may destroy this object during the
                // call.
                const ORVError failure = *error;
                notify([failure](WebSocketDelegate& target, WebSocket& socket) {
                    target.webSocketDidFail(socket, failure);
                });
                return;
            }
            const qint64 code = closeCode;
            const QString reason = closeReason;
            // A close with code 1000 counts as clean; 1006 (connection dropped without a close
            // frame) and 1015 (failed TLS handshake) do not.
            const bool clean = code != QWebSocketProtocol::CloseCodeAbnormalDisconnection &&
                               code != QWebSocketProtocol::CloseCodeTlsHandshakeFailed;
            notify([code, reason, clean](WebSocketDelegate& target, WebSocket& socket) {
                target.webSocketDidClose(socket, code, reason, clean);
            });
        });
    }
};

WebSocket::WebSocket(const QNetworkRequest& request) : d(std::make_unique<Private>()) {
    Q_ASSERT(MainQueue::isMainThread());
    d->owner = this;
    d->request = request;
    d->context = new QObject;
    d->socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, d->context);
}

WebSocket::~WebSocket() {
    *d->alive = false;
    // Cut before closing, so that signals raised by close() cannot reach handlers holding a
    // pointer to the Private about to be freed.
    QObject::disconnect(d->socket, nullptr, d->context, nullptr);
    if (d->socket->state() != QAbstractSocket::UnconnectedState) {
        d->socket->close();
    }
    if (deliveryDepth > 0) {
        d->context->deleteLater();
    } else {
        delete d->context;
    }
}

QUrl WebSocket::url() const {
    return d->request.url();
}

void WebSocket::setDelegate(std::weak_ptr<WebSocketDelegate> delegate) {
    d->delegate = std::move(delegate);
}

void WebSocket::open() {
    // A socket opens at most once: a refused URL or an earlier close() also rules out another try.
    if (d->opened || d->ended) {
        return;
    }
    d->opened = true;
    QNetworkRequest request = d->request;
    QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http")) {
        url.setScheme(QStringLiteral("ws"));
    } else if (scheme == QLatin1String("https")) {
        url.setScheme(QStringLiteral("wss"));
    }
    request.setUrl(url);

    if (url.scheme() != QLatin1String("ws") && url.scheme() != QLatin1String("wss")) {
        d->failNow(urlError(URLErrorUnsupportedURL, QStringLiteral("unsupported URL"), d->request.url()));
        return;
    }
    if (url.scheme() == QLatin1String("ws") && !isLoopbackHost(url.host())) {
        d->failNow(urlError(URLErrorAppTransportSecurityRequiresSecureConnection,
                            QStringLiteral("The resource could not be loaded because the transport security "
                                           "policy requires the use of a secure connection."),
                            d->request.url()));
        return;
    }

    // The handlers hold this raw pointer, which is valid because the destructor disconnects them
    // before the Private is freed.
    Private* p = d.get();
    QWebSocket* socket = p->socket;
    QObject::connect(socket, &QWebSocket::connected, p->context, [p] {
        if (p->ended || p->endQueued) {
            return;
        }
        // Set before the delegate is told, so send() already works in between.
        p->owner->state_ = Open;
        p->deliver([](WebSocketDelegate& target, WebSocket& socket) { target.webSocketDidOpen(socket); });
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, p->context, [p](const QString& text) {
        if (p->ended || p->endQueued) {
            return;
        }
        p->deliverReceived([text](WebSocketDelegate& target, WebSocket& socket) {
            target.webSocketDidReceiveText(socket, text);
        });
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, p->context, [p](const QByteArray& data) {
        if (p->ended || p->endQueued) {
            return;
        }
        p->deliverReceived([data](WebSocketDelegate& target, WebSocket& socket) {
            target.webSocketDidReceiveBinary(socket, data);
        });
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), p->context,
                     [p](QAbstractSocket::SocketError error) {
                         // endQueued is not tested here on purpose: an error that follows the
                         // disconnect within the same turn must still be recorded, so that the end
                         // is reported as a failure.
                         if (p->ended || p->error) {
                             return;
                         }
                         p->error = urlError(urlErrorCode(error), p->socket->errorString(), p->request.url());
                         p->endSoon();
                     });
    QObject::connect(socket, &QWebSocket::disconnected, p->context, [p] {
        if (p->ended) {
            return;
        }
        p->closeCode = p->socket->closeCode();
        p->closeReason = p->socket->closeReason();
        p->endSoon();
    });
    socket->open(request);
}

void WebSocket::close() {
    if (d->ended || d->endQueued) {
        return;
    }
    if (!d->opened || readyState() == Connecting) {
        // Nothing to close politely yet: end at once.
        QObject::disconnect(d->socket, nullptr, d->context, nullptr);
        // With the handlers disconnected first, the abort cannot lead to a second end report
        // through endSoon().
        d->socket->abort();
        d->ended = true;
        state_ = Closed;
        d->deliver([](WebSocketDelegate& target, WebSocket& socket) {
            target.webSocketDidClose(socket, QWebSocketProtocol::CloseCodeNormal, QString(), true);
        });
        return;
    }
    if (readyState() == Open) {
        // The end is reported later, when the disconnected signal arrives; until then a further
        // close() does nothing and send() refuses.
        state_ = Closing;
        d->socket->close(QWebSocketProtocol::CloseCodeNormal);
    }
}

// True means the text was handed to the QWebSocket, not that the peer received it. Outside the
// Open state the text is dropped, not kept for later.
bool WebSocket::send(const QString& text) {
    if (readyState() != Open) {
        return false;
    }
    d->socket->sendTextMessage(text);
    return true;
}

} // namespace orv::platform
