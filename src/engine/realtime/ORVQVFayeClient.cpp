/*
 * Speaks the Bayeux publish/subscribe protocol over one WebSocket at a time and keeps its state on
 * the main thread: commands called elsewhere are posted there, and reads wait for it. An opened
 * socket sends the handshake, whose successful reply supplies the client id, starts the connect
 * loop and sends the subscriptions recorded so far. Incoming frames go through parsing to a
 * handler picked by channel, which updates the state before it calls the delegate and the stored
 * success or failure handlers. When a socket fails or closes, the subscription records stay, and a
 * timer may open a new socket that repeats these steps.
 */
#include "engine/realtime/ORVQVFayeClient.h"

#include "engine/realtime/ORVQVFayeMessage.h"
#include "foundation/ORVHelpers.h"
#include "platform/core/MainQueue.h"
#include "platform/net/WebSocket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>

#include <algorithm>
#include <cmath>

using orv::platform::LocalizedDescriptionKey;
using orv::platform::MainQueue;
using orv::platform::WebSocket;

namespace {

// The protocol's own channels. A reply carries the channel of its request, so dispatch() finds the
// right handler by comparing with these same strings.
const QString HandshakeChannel = QStringLiteral("/meta/handshake");
const QString ConnectChannel = QStringLiteral("/meta/connect");
const QString DisconnectChannel = QStringLiteral("/meta/disconnect");
const QString SubscribeChannel = QStringLiteral("/meta/subscribe");
const QString UnsubscribeChannel = QStringLiteral("/meta/unsubscribe");

// The platform's JSON errors: reading and writing.
const QString JSONErrorDomain = QStringLiteral("NSCocoaErrorDomain");
constexpr qint64 JSONReadErrorCode = 3840;
constexpr qint64 JSONWriteErrorCode = 3851;

// How the platform's formatting writes an absent object into "%@".
QString describe(const QString& text) {
    // Null and empty differ here: an empty string is returned unchanged.
    return text.isNull() ? QStringLiteral("(null)") : text;
}

// A null description leaves the key out of the error's info altogether, so a server reply without
// an error text gives an error with just its domain and code.
ORVError bayeuxError(qint64 code, const QString& description) {
    QVariantMap info;
    if (!description.isNull()) {
        info.insert(LocalizedDescriptionKey, description);
    }
    return ORVError(ORVQVFayeClientBayeuxErrorDomain, code, info);
}

// A refused subscribe, unsubscribe or publish: a fixed description, the server's error as reason
// (the null value when the reply has none).
ORVError refusedError(const QString& description, const QString& serverError) {
    return ORVError(ORVQVFayeClientBayeuxErrorDomain, ORVQVFayeClientBayeuxErrorReceivedFailureStatus,
                    {{LocalizedDescriptionKey, description},
                     {ORVQVFayeClientFailureReasonKey,
                      serverError.isNull() ? QVariant::fromValue(nullptr) : QVariant(serverError)}});
}

// For requests the client turns down itself, before anything is sent: subscribing twice or
// unsubscribing from an unknown channel. The reason is built from the error domain and the code,
// joined by " #".
ORVError requestError(qint64 code) {
    return ORVError(ORVQVFayeClientErrorDomain, code,
                    {{LocalizedDescriptionKey, QStringLiteral("The operation could not be completed")},
                     {ORVQVFayeClientFailureReasonKey,
                      QStringLiteral("%1 #%2").arg(ORVQVFayeClientErrorDomain).arg(code)}});
}

// JSON text has no NaN or infinity; Qt would write them as null, the platform refuses them.
bool isWritable(const QJsonValue& value) {
    if (value.isDouble()) {
        return std::isfinite(value.toDouble());
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(),
                           [](const QJsonValue& item) { return isWritable(item); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(),
                           [](const QJsonValue& item) { return isWritable(item); });
    }
    return true;
}

} // namespace

//! Forwards one socket's events to the client while both live; each socket gets its own, so a
//! socket the client has dropped can never reach it.
class ORVQVFayeClient::SocketEvents final : public orv::platform::WebSocketDelegate {
public:
    explicit SocketEvents(std::weak_ptr<ORVQVFayeClient> owner) : owner_(std::move(owner)) {}

    void webSocketDidOpen(WebSocket& socket) override {
        if (auto client = current(socket)) {
            client->socketDidOpen(socket);
        }
    }
    void webSocketDidReceiveText(WebSocket& socket, const QString& text) override {
        if (auto client = current(socket)) {
            client->socketDidReceive(socket, text.toUtf8());
        }
    }
    void webSocketDidReceiveBinary(WebSocket& socket, const QByteArray& data) override {
        if (auto client = current(socket)) {
            client->socketDidReceive(socket, data);
        }
    }
    void webSocketDidFail(WebSocket& socket, const ORVError& error) override {
        if (auto client = current(socket)) {
            client->socketDidFail(socket, error);
        }
    }
    void webSocketDidClose(WebSocket& socket, qint64 code, const QString& reason, bool wasClean) override {
        (void)wasClean;
        if (auto client = current(socket)) {
            client->socketDidClose(socket, code, reason);
        }
    }

private:
    // Gives the client only if it still lives and still holds this very socket. The shared pointer
    // returned keeps the client alive for the whole callback, even if a handler releases the last
    // outside reference to it.
    std::shared_ptr<ORVQVFayeClient> current(WebSocket& socket) const {
        auto client = owner_.lock();
        if (client && client->webSocket_.get() == &socket) {
            return client;
        }
        return nullptr;
    }

    // Weak, because the client owns this object: a strong reference would form a cycle and the
    // client would not be destroyed.
    std::weak_ptr<ORVQVFayeClient> owner_;
};

// Creation

ORVQVFayeClient::ORVQVFayeClient(const QUrl& url, Token) : url_(url) {}

// The client must be owned by a shared pointer: hopping threads and calling the delegate use
// shared_from_this(), and the socket's events and the timer hold weak references to it.
std::shared_ptr<ORVQVFayeClient> ORVQVFayeClient::clientWithURL(const QUrl& url) {
    return std::make_shared<ORVQVFayeClient>(url, Token());
}

ORVQVFayeClient::~ORVQVFayeClient() {
    if (MainQueue::isMainThread()) {
        reconnectTimer_->stop();
        dropSocket();
        return;
    }
    // The timer and the socket belong to the main thread: stop and drop them there. Neither can
    // reach this client any more, since its weak references have expired.
    std::shared_ptr<WebSocket> socket(webSocket_.release());
    // The closure takes the timer and the socket themselves and not this, since the client is gone
    // by the time it runs. Holding the socket in the closure keeps it alive until the main thread
    // has detached and closed it.
    MainQueue::async([timer = reconnectTimer_, socket] {
        timer->stop();
        if (socket) {
            socket->setDelegate({});
            socket->close();
        }
    });
}

// Threads

bool ORVQVFayeClient::hoppedToMain(std::function<void()> block) {
    if (MainQueue::isMainThread()) {
        return false;
    }
    MainQueue::async([self = shared_from_this(), block = std::move(block)] { block(); });
    return true;
}

// Off the main thread the caller blocks until the main thread has run the read, so it must not
// hold a lock or be awaited by something the main thread is waiting for. T needs a default
// constructor for the value filled in by the closure.
template <typename T> T ORVQVFayeClient::readOnMain(const std::function<T()>& read) const {
    if (MainQueue::isMainThread()) {
        return read();
    }
    T value;
    MainQueue::sync([&] { value = read(); });
    return value;
}

// Read-only views

QUrl ORVQVFayeClient::url() const {
    return readOnMain<QUrl>([this] { return url_; });
}

QString ORVQVFayeClient::clientId() const {
    return readOnMain<QString>([this] { return clientId_; });
}

std::shared_ptr<ORVQVFayeClientDelegate> ORVQVFayeClient::delegate() const {
    return readOnMain<std::shared_ptr<ORVQVFayeClientDelegate>>([this] { return delegate_.lock(); });
}

void ORVQVFayeClient::setDelegate(const std::shared_ptr<ORVQVFayeClientDelegate>& delegate) {
    // The posted block holds the delegate weakly, so waiting for the main thread doesn't prolong
    // its life. If it is destroyed in the meantime, the client ends up with an expired reference,
    // which reads as no delegate.
    if (hoppedToMain([this, weak = std::weak_ptr(delegate)] { delegate_ = weak; })) {
        return;
    }
    delegate_ = delegate;
}

// The channels wanted by the caller, whether or not the server has confirmed them. A channel joins
// the pending set when its subscribe message is written and the open set when the server accepts
// it. After an unsubscribe it leaves this set and the pending one at once, but stays open until
// the server's reply.
QSet<QString> ORVQVFayeClient::subscriptions() const {
    return readOnMain<QSet<QString>>([this] {
        QSet<QString> channels;
        for (const auto& entry : channelReceivedMessageHandlers_) {
            channels.insert(entry.first);
        }
        return channels;
    });
}

QSet<QString> ORVQVFayeClient::pendingSubscriptions() const {
    return readOnMain<QSet<QString>>([this] { return pendingChannelSubscriptions_; });
}

QSet<QString> ORVQVFayeClient::openSubscriptions() const {
    return readOnMain<QSet<QString>>([this] { return openChannelSubscriptions_; });
}

QMap<QString, QJsonObject> ORVQVFayeClient::extensions() const {
    return readOnMain<QMap<QString, QJsonObject>>([this] {
        QMap<QString, QJsonObject> copy;
        for (const auto& [channel, extension] : channelExtensions_) {
            copy.insert(channel, extension);
        }
        return copy;
    });
}

bool ORVQVFayeClient::isWebSocketOpen() const {
    return readOnMain<bool>([this] { return webSocket_ && webSocket_->readyState() == WebSocket::Open; });
}

// Having no socket counts as closed. This is not the opposite of isWebSocketOpen(): a socket in
// any state other than Open or Closed makes both false.
bool ORVQVFayeClient::isWebSocketClosed() const {
    return readOnMain<bool>([this] { return !webSocket_ || webSocket_->readyState() == WebSocket::Closed; });
}

// True while a retry is waiting on the timer and nothing has connected in the meantime.
// requestReconnect() starts that timer before the delegate hears of a failure, so a delegate can
// rely on this answer inside its callback.
bool ORVQVFayeClient::isReconnecting() const {
    return readOnMain<bool>([this] {
        return !connected_ && reconnectTimer_->isActive() &&
               !(webSocket_ && webSocket_->readyState() == WebSocket::Open);
    });
}

// Connection

void ORVQVFayeClient::connect(ORVQVFayeClientSuccessHandler success, ORVQVFayeClientFailureHandler failure) {
    if (hoppedToMain([this, success, failure] { connect(success, failure); })) {
        return;
    }
    // Going on would make openConnection() drop a socket that is in use. An open socket counts
    // even while its handshake is unanswered.
    if (connected_ || isWebSocketOpen()) {
        if (success) {
            success();
        }
        return;
    }
    // Kept until the handshake is answered or the socket ends, whichever comes first. They must be
    // stored before the socket opens, so that the reply finds them.
    connectHandlers_ = HandlerPair{std::move(success), std::move(failure)};
    openConnection();
}

// The result says whether an attempt was started, not whether it succeeded; the outcome reaches
// the delegate.
bool ORVQVFayeClient::connect() {
    return readOnMain<bool>([this] {
        if (connected_ || isWebSocketOpen()) {
            return false;
        }
        connect({}, {});
        return true;
    });
}

bool ORVQVFayeClient::connectToURL(const QUrl& url) {
    return readOnMain<bool>([this, url] {
        if (connected_ || isWebSocketOpen()) {
            return false;
        }
        // Changed only once an attempt is certain: a refused call leaves the URL of the current
        // connection as it was.
        url_ = url;
        return connect();
    });
}

void ORVQVFayeClient::forceReconnect() {
    if (hoppedToMain([this] { forceReconnect(); })) {
        return;
    }
    // Both steps must come before connect(), which does nothing while the client reads as
    // connected or its socket is open.
    connected_ = false;
    dropSocket();
    // The old socket's subscriptions ended with it. Left in these sets, the channels would be
    // skipped by resubscribe() after the new handshake; the records of wanted channels stay, so
    // they are sent again.
    openChannelSubscriptions_.clear();
    pendingChannelSubscriptions_.clear();
    connect();
}

void ORVQVFayeClient::disconnect(ORVQVFayeClientSuccessHandler success,
                                 ORVQVFayeClientFailureHandler failure) {
    if (hoppedToMain([this, success, failure] { disconnect(success, failure); })) {
        return;
    }
    // Asked to go away, the client stops coming back by itself after an earlier failure.
    reconnectTimer_->stop();
    if (clientId_.isNull()) {
        return;
    }
    // Nothing is torn down yet: handleDisconnectReply() drops the socket and calls these once the
    // server agrees. If the socket ends first, failPendingConnection() calls the failure handler.
    disconnectHandlers_ = HandlerPair{std::move(success), std::move(failure)};
    writeMessage({{QStringLiteral("channel"), DisconnectChannel}, {QStringLiteral("clientId"), clientId_}});
}

void ORVQVFayeClient::disconnect() {
    disconnect({}, {});
}

void ORVQVFayeClient::openConnection() {
    dropSocket();
    webSocket_ = std::make_unique<WebSocket>(QNetworkRequest(url_));
    socketEvents_ = std::make_shared<SocketEvents>(weak_from_this());
    // Set before open(), so that no event of the new socket can be missed.
    webSocket_->setDelegate(socketEvents_);
    webSocket_->open();
}

// Ends the socket on the client's own initiative. The delegate is detached before the close, so
// socketDidClose() doesn't run: no reconnection is scheduled and the client's delegate isn't told.
// A caller that wants either must do it itself, and must also reset connected_ and the channel
// sets where needed.
void ORVQVFayeClient::dropSocket() {
    if (!webSocket_) {
        return;
    }
    // Tells code further up the call stack that the socket it was working for is gone.
    // socketDidReceive() and handleHandshakeReply() compare this number before and after calling
    // out.
    ++socketGeneration_;
    webSocket_->setDelegate({});
    webSocket_->close();
    webSocket_.reset();
    socketEvents_.reset();
}

// Subscriptions, extensions, publishing

void ORVQVFayeClient::subscribeToChannel(const QString& channel, ORVQVFayeClientSuccessHandler success,
                                         ORVQVFayeClientFailureHandler failure,
                                         ORVQVFayeClientReceivedMessageHandler receivedMessage) {
    if (hoppedToMain([this, channel, success, failure, receivedMessage] {
            subscribeToChannel(channel, success, failure, receivedMessage);
        })) {
        return;
    }
    // A known channel may be subscribed again only with a message handler, which then replaces the
    // old one. Without one there is nothing to change, so the call fails as already subscribed.
    if (channelReceivedMessageHandlers_.count(channel) > 0 && !receivedMessage) {
        if (failure) {
            failure(requestError(ORVQVFayeClientErrorAlreadySubscribed));
        }
        return;
    }
    channelSubscribeHandlers_[channel] = HandlerPair{std::move(success), std::move(failure)};
    // An empty handler is stored too: the entry itself marks the channel as wanted, and
    // handleChannelMessage() passes its messages to the delegate instead.
    channelReceivedMessageHandlers_[channel] = std::move(receivedMessage);
    // Before the handshake there is no session to subscribe in. The entry is enough then, since
    // resubscribe() sends it once the handshake succeeds.
    if (connected_) {
        sendSubscribe(channel);
    }
}

void ORVQVFayeClient::subscribeToChannel(const QString& channel,
                                         ORVQVFayeClientReceivedMessageHandler receivedMessage) {
    subscribeToChannel(channel, {}, {}, std::move(receivedMessage));
}

void ORVQVFayeClient::subscribeToChannel(const QString& channel) {
    subscribeToChannel(channel, {}, {}, {});
}

void ORVQVFayeClient::unsubscribeFromChannel(const QString& channel, ORVQVFayeClientSuccessHandler success,
                                             ORVQVFayeClientFailureHandler failure) {
    if (hoppedToMain(
            [this, channel, success, failure] { unsubscribeFromChannel(channel, success, failure); })) {
        return;
    }
    if (channelReceivedMessageHandlers_.count(channel) == 0) {
        if (failure) {
            failure(requestError(ORVQVFayeClientErrorNotSubscribed));
        }
        return;
    }
    channelUnsubscribeHandlers_[channel] = HandlerPair{std::move(success), std::move(failure)};
    // Removed before the server replies, so messages still arriving for the channel are discarded
    // at once and a reconnection won't subscribe it again. The channel stays in the open set until
    // the reply.
    channelReceivedMessageHandlers_.erase(channel);
    pendingChannelSubscriptions_.remove(channel);
    if (connected_) {
        writeMessage({{QStringLiteral("channel"), UnsubscribeChannel},
                      {QStringLiteral("clientId"), clientId_},
                      {QStringLiteral("subscription"), channel}});
    }
}

void ORVQVFayeClient::unsubscribeFromChannel(const QString& channel) {
    unsubscribeFromChannel(channel, {}, {});
}

void ORVQVFayeClient::setExtension(const QJsonObject& extension, const QString& channel) {
    if (hoppedToMain([this, extension, channel] { setExtension(extension, channel); })) {
        return;
    }
    channelExtensions_[channel] = extension;
}

void ORVQVFayeClient::removeExtensionForChannel(const QString& channel) {
    if (hoppedToMain([this, channel] { removeExtensionForChannel(channel); })) {
        return;
    }
    channelExtensions_.erase(channel);
}

void ORVQVFayeClient::sendMessage(const QJsonObject& data, const QString& channel,
                                  const std::optional<QJsonObject>& extension,
                                  ORVQVFayeClientSuccessHandler success,
                                  ORVQVFayeClientFailureHandler failure) {
    if (hoppedToMain([this, data, channel, extension, success, failure] {
            sendMessage(data, channel, extension, success, failure);
        })) {
        return;
    }
    if (!connected_ || !isWebSocketOpen()) {
        report(QStringLiteral("FayeClient not connected to server."));
        return;
    }
    const QString messageId = newMessageId();
    // Stored under the message's id before the write, so that the reply, which carries the same
    // id, can find them.
    sendMessageHandlers_[messageId] = HandlerPair{std::move(success), std::move(failure)};
    QJsonObject message{{QStringLiteral("channel"), channel},
                        {QStringLiteral("clientId"), clientId_},
                        {QStringLiteral("data"), data},
                        {QStringLiteral("id"), messageId}};
    // An extension given with the call replaces the channel's stored one; the two are not merged.
    // An empty object also counts as given, so it can be used to leave the stored extension out of
    // one message.
    if (extension) {
        message.insert(QStringLiteral("ext"), *extension);
    } else if (auto stored = channelExtensions_.find(channel); stored != channelExtensions_.end()) {
        message.insert(QStringLiteral("ext"), stored->second);
    }
    writeMessage(message);
}

void ORVQVFayeClient::sendMessage(const QJsonObject& data, const QString& channel) {
    sendMessage(data, channel, std::nullopt, {}, {});
}

void ORVQVFayeClient::sendMessage(const QJsonObject& data, const QString& channel,
                                  ORVQVFayeClientSuccessHandler success,
                                  ORVQVFayeClientFailureHandler failure) {
    sendMessage(data, channel, std::nullopt, std::move(success), std::move(failure));
}

void ORVQVFayeClient::sendMessage(const QJsonObject& data, const QString& channel,
                                  const std::optional<QJsonObject>& extension) {
    sendMessage(data, channel, extension, {}, {});
}

// Outgoing messages

void ORVQVFayeClient::writeMessage(const QJsonObject& message) {
    // Checked before conversion, because Qt would quietly write null in place of the bad number
    // and the server would receive altered data. The delegate gets the message back with the
    // error, and nothing is sent.
    if (!isWritable(message)) {
        if (auto delegate = delegate_.lock()) {
            delegate->didFailDeserializeMessage(
                shared_from_this(), QVariant(message),
                ORVError(JSONErrorDomain, JSONWriteErrorCode,
                         {{LocalizedDescriptionKey,
                           QStringLiteral("Invalid number value (NaN or infinity) in JSON write")}}));
        }
        return;
    }
    if (webSocket_) {
        webSocket_->send(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
}

// The counter's decimal digits in Base64: the first message gets "MQ==" (from "1") and the tenth
// "MTA=" (from "10"). The counter isn't reset on reconnection, so a later message can't take over
// the handlers of an earlier one.
QString ORVQVFayeClient::newMessageId() {
    ++sentMessageCount_;
    return QString::fromLatin1(QByteArray::number(sentMessageCount_).toBase64());
}

void ORVQVFayeClient::sendConnect() {
    writeMessage({{QStringLiteral("channel"), ConnectChannel},
                  {QStringLiteral("clientId"), clientId_},
                  {QStringLiteral("connectionType"), QStringLiteral("websocket")}});
}

void ORVQVFayeClient::sendSubscribe(const QString& channel) {
    QJsonObject message{{QStringLiteral("channel"), SubscribeChannel},
                        {QStringLiteral("clientId"), clientId_},
                        {QStringLiteral("subscription"), channel}};
    // Subscribing takes the extension stored for the channel at this moment, so setExtension()
    // must be called before the subscribe message goes out to have an effect on it.
    if (auto stored = channelExtensions_.find(channel); stored != channelExtensions_.end()) {
        message.insert(QStringLiteral("ext"), stored->second);
    }
    writeMessage(message);
    pendingChannelSubscriptions_.insert(channel);
}

// Sends the wanted channels that are neither awaiting a reply nor open. A channel the delegate
// subscribed during its connect callback is already pending, so it isn't sent twice.
void ORVQVFayeClient::resubscribe() {
    // The names are collected first because sendSubscribe() can reach the delegate through a write
    // error, and a delegate that subscribes or unsubscribes there would change the map during the
    // loop.
    QStringList channels;
    for (const auto& entry : channelReceivedMessageHandlers_) {
        if (!pendingChannelSubscriptions_.contains(entry.first) &&
            !openChannelSubscriptions_.contains(entry.first)) {
            channels.append(entry.first);
        }
    }
    for (const QString& channel : channels) {
        sendSubscribe(channel);
    }
}

// Socket events

void ORVQVFayeClient::socketDidOpen(WebSocket& socket) {
    (void)socket;
    writeMessage({{QStringLiteral("channel"), HandshakeChannel},
                  {QStringLiteral("version"), QStringLiteral("1.0")},
                  {QStringLiteral("minimumVersion"), QStringLiteral("1.0beta")},
                  {QStringLiteral("supportedConnectionTypes"),
                   QJsonArray{QStringLiteral("long-polling"), QStringLiteral("callback-polling"),
                              QStringLiteral("iframe"), QStringLiteral("websocket")}}});
}

// Takes text and binary frames alike, since text is turned into UTF-8 bytes before it gets here. A
// frame holds a batch of messages, handled in order. In [{...}, 5, {...}] the first message is
// dispatched, the 5 is reported to the delegate and the last message is not handled.
void ORVQVFayeClient::socketDidReceive(WebSocket& socket, const QByteArray& bytes) {
    (void)socket;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (auto delegate = delegate_.lock()) {
            delegate->didFailDeserializeMessage(
                shared_from_this(), QVariant(bytes),
                ORVError(JSONErrorDomain, JSONReadErrorCode,
                         {{LocalizedDescriptionKey, parseError.errorString()}}));
        }
        return;
    }
    // A bare object is read as the sequence of its keys, so one with keys fails at its first.
    QJsonArray elements;
    if (document.isArray()) {
        elements = document.array();
    } else {
        const QStringList keys = document.object().keys();
        for (const QString& key : keys) {
            elements.append(key);
        }
    }
    const quint64 generation = socketGeneration_;
    for (const QJsonValue& element : std::as_const(elements)) {
        if (!element.isObject()) {
            if (auto delegate = delegate_.lock()) {
                delegate->didFailWithError(
                    shared_from_this(),
                    bayeuxError(ORVQVFayeClientBayeuxErrorCouldNotParse,
                                QStringLiteral("Message is not kind of NSDicitionary class")));
            }
            return;
        }
        dispatch(ORVQVFayeMessage(element.toObject()));
        // A handler may have dropped or replaced this socket: the rest of its frame is stale.
        if (socketGeneration_ != generation) {
            return;
        }
    }
}

void ORVQVFayeClient::socketDidFail(WebSocket& socket, const ORVError& error) {
    (void)socket;
    // The state is reset before anyone is told, so that callbacks see a disconnected client. The
    // emptied sets make resubscribe() send the wanted channels again after the next handshake. The
    // dead socket itself stays in place until openConnection() replaces it.
    connected_ = false;
    openChannelSubscriptions_.clear();
    pendingChannelSubscriptions_.clear();
    // The retry is scheduled first, so that the delegate can tell a client that comes back by
    // itself from one that has given up.
    requestReconnect();
    if (auto delegate = delegate_.lock()) {
        delegate->didFailWithError(shared_from_this(), error);
    }
    failPendingConnection(error);
}

// A reconnection is requested whether or not the close was clean. Closes made through dropSocket()
// don't arrive here, but those after a failed handshake or connect do, because there the socket is
// closed with its delegate still attached.
void ORVQVFayeClient::socketDidClose(WebSocket& socket, qint64 code, const QString& reason) {
    (void)socket;
    connected_ = false;
    openChannelSubscriptions_.clear();
    pendingChannelSubscriptions_.clear();
    std::optional<ORVError> error;
    // Without a reason the delegate gets no error, just the news of the disconnection. Pending
    // handlers need an error in either case, so one with the bare close code is made for them
    // below.
    if (!reason.isEmpty()) {
        error = ORVError(ORVQVFayeClientWebSocketErrorDomain, code, {{LocalizedDescriptionKey, reason}});
    }
    requestReconnect(); // first, as for a failure
    if (auto delegate = delegate_.lock()) {
        delegate->didDisconnectWithError(shared_from_this(), error);
    }
    failPendingConnection(error.value_or(ORVError(ORVQVFayeClientWebSocketErrorDomain, code)));
}

void ORVQVFayeClient::failPendingConnection(const ORVError& error) {
    // The socket ended before the handshake or the disconnect was answered: no reply will come.
    const std::optional<HandlerPair> connect = std::exchange(connectHandlers_, std::nullopt);
    // Both pairs are taken out before either handler runs. A failure handler that calls connect()
    // again stores a new pair, which must neither be called here nor be wiped out.
    const std::optional<HandlerPair> disconnect = std::exchange(disconnectHandlers_, std::nullopt);
    if (connect && connect->failure) {
        connect->failure(error);
    }
    if (disconnect && disconnect->failure) {
        disconnect->failure(error);
    }
}

// Incoming messages

void ORVQVFayeClient::dispatch(const ORVQVFayeMessage& message) {
    const QString channel = message.channel();
    if (channel == HandshakeChannel) {
        handleHandshakeReply(message);
    } else if (channel == ConnectChannel) {
        handleConnectReply(message);
    } else if (channel == DisconnectChannel) {
        handleDisconnectReply(message);
    } else if (channel == SubscribeChannel) {
        handleSubscribeReply(message);
    } else if (channel == UnsubscribeChannel) {
        handleUnsubscribeReply(message);
    } else if (!channel.isNull() && openChannelSubscriptions_.contains(channel)) {
        // Tests whether the reply has a "successful" field at all, not whether it is true, so a
        // rejected publish is also handled as a reply and reaches its failure handler. A message
        // without that field, or with an id not waiting for an answer, is treated as ordinary
        // channel data.
        if (!message.Id().isNull() && sendMessageHandlers_.count(message.Id()) > 0 && message.successful()) {
            handlePublishReply(message);
        } else {
            handleChannelMessage(message);
        }
    }
}

void ORVQVFayeClient::handleHandshakeReply(const ORVQVFayeMessage& message) {
    const std::optional<HandlerPair> handlers = std::exchange(connectHandlers_, std::nullopt);
    // A reply without the field counts as a failure.
    if (message.successful().value_or(false)) {
        // A successful handshake gives back the full number of retries for the next loss of
        // connection.
        retryAttempt_ = 0;
        // Set together with connected_ before the delegate is told, so that it can subscribe or
        // publish from within its callback.
        clientId_ = message.clientId();
        connected_ = true;
        const quint64 generation = socketGeneration_;
        if (auto delegate = delegate_.lock()) {
            delegate->didConnectToURL(shared_from_this(), url_);
        }
        // A delegate that dropped or replaced the socket has started another handshake: the
        // connect loop and the subscriptions belong to that one, not to a socket that is gone.
        if (socketGeneration_ == generation) {
            sendConnect();
            resubscribe();
        }
        if (handlers && handlers->success) {
            handlers->success();
        }
        return;
    }
    // An open socket without a handshake is useless: closing it lets the reconnection rule run
    // once the close is reported. It closes before anyone hears of the failure, so that a
    // delegate or handler that connects again gets a new socket.
    if (webSocket_) {
        webSocket_->close();
    }
    report(QStringLiteral("Faye client couldn't handshake with server. %1").arg(describe(message.error())));
    if (handlers && handlers->failure) {
        handlers->failure(bayeuxError(ORVQVFayeClientBayeuxErrorReceivedFailureStatus, message.error()));
    }
}

// Keeps the connect loop going: a successful reply is answered with the next connect message, so
// one is outstanding while the session lasts.
void ORVQVFayeClient::handleConnectReply(const ORVQVFayeMessage& message) {
    if (message.successful().value_or(false)) {
        connected_ = true;
        sendConnect();
        return;
    }
    // No connect is outstanding any more, so the client must not read as connected, and the open
    // socket is of no use: closing it lets the reconnection rule run once the close is reported,
    // as after a failed handshake.
    connected_ = false;
    if (webSocket_) {
        webSocket_->close();
    }
    const std::optional<HandlerPair> handlers = std::exchange(connectHandlers_, std::nullopt);
    report(QStringLiteral("Faye client couldn't connect to server. %1").arg(describe(message.error())));
    if (handlers && handlers->failure) {
        handlers->failure(bayeuxError(ORVQVFayeClientBayeuxErrorReceivedFailureStatus, message.error()));
    }
}

void ORVQVFayeClient::handleDisconnectReply(const ORVQVFayeMessage& message) {
    const std::optional<HandlerPair> handlers = std::exchange(disconnectHandlers_, std::nullopt);
    if (message.successful().value_or(false)) {
        // The drop suppresses the socket's own close event, so the state is reset and the delegate
        // told here. It also means that a requested disconnection isn't followed by a
        // reconnection. If the server refuses, the connection is left as it is.
        dropSocket();
        connected_ = false;
        openChannelSubscriptions_.clear();
        pendingChannelSubscriptions_.clear();
        if (auto delegate = delegate_.lock()) {
            delegate->didDisconnectWithError(shared_from_this(), std::nullopt);
        }
        if (handlers && handlers->success) {
            handlers->success();
        }
        return;
    }
    report(QStringLiteral("Faye client couldn't disconnect from server. %1").arg(describe(message.error())));
    if (handlers && handlers->failure) {
        handlers->failure(bayeuxError(ORVQVFayeClientBayeuxErrorReceivedFailureStatus, message.error()));
    }
}

namespace {
// Removes and returns the entry for a key, or nothing if there is none. Because the entry is gone
// before its handler runs, the handler runs at most once and may store a new pair under the same
// key, for example by subscribing again.
template <typename Map> std::optional<typename Map::mapped_type> take(Map& map, const QString& key) {
    auto it = map.find(key);
    if (it == map.end()) {
        return std::nullopt;
    }
    auto value = std::move(it->second);
    map.erase(it);
    return value;
}
} // namespace

void ORVQVFayeClient::handleSubscribeReply(const ORVQVFayeMessage& message) {
    const QString channel = message.subscription();
    const auto handlers = take(channelSubscribeHandlers_, channel);
    // Done for either outcome, as the request has been answered. A refused channel keeps its
    // record among the wanted ones, so resubscribe() asks for it again after the next handshake.
    pendingChannelSubscriptions_.remove(channel);
    if (message.successful().value_or(false)) {
        openChannelSubscriptions_.insert(channel);
        if (auto delegate = delegate_.lock()) {
            delegate->didSubscribeToChannel(shared_from_this(), channel);
        }
        if (handlers && handlers->success) {
            handlers->success();
        }
        return;
    }
    report(QStringLiteral("Faye client couldn't subscribe channel %1 with server. %2")
               .arg(describe(channel), describe(message.error())));
    if (handlers && handlers->failure) {
        handlers->failure(
            refusedError(QStringLiteral("Faye server rejected subscribe attempt"), message.error()));
    }
}

void ORVQVFayeClient::handleUnsubscribeReply(const ORVQVFayeMessage& message) {
    const QString channel = message.subscription();
    const auto handlers = take(channelUnsubscribeHandlers_, channel);
    if (message.successful().value_or(false)) {
        channelReceivedMessageHandlers_.erase(channel);
        pendingChannelSubscriptions_.remove(channel);
        openChannelSubscriptions_.remove(channel);
        if (auto delegate = delegate_.lock()) {
            delegate->didUnsubscribeFromChannel(shared_from_this(), channel);
        }
        if (handlers && handlers->success) {
            handlers->success();
        }
        return;
    }
    report(QStringLiteral("Faye client couldn't unsubscribe channel %1 with server. %2")
               .arg(describe(channel), describe(message.error())));
    if (handlers && handlers->failure) {
        handlers->failure(
            refusedError(QStringLiteral("Faye server rejected unsubscribe attempt"), message.error()));
    }
}

void ORVQVFayeClient::handlePublishReply(const ORVQVFayeMessage& message) {
    const auto handlers = take(sendMessageHandlers_, message.Id());
    if (!handlers) {
        return;
    }
    if (message.successful().value_or(false)) {
        if (handlers->success) {
            handlers->success();
        }
    } else if (handlers->failure) {
        handlers->failure(
            refusedError(QStringLiteral("Faye server rejected published message"), message.error()));
    }
}

void ORVQVFayeClient::handleChannelMessage(const ORVQVFayeMessage& message) {
    const QString channel = message.channel();
    auto entry = channelReceivedMessageHandlers_.find(channel);
    // An open channel without an entry is being unsubscribed: its messages are no longer wanted.
    if (entry == channelReceivedMessageHandlers_.end()) {
        return;
    }
    // A message without data is still delivered, as an empty object.
    const QJsonObject data = message.data().value_or(QJsonObject());
    if (entry->second) {
        // Copied because the handler may unsubscribe its own channel, which erases the entry and
        // would destroy the function while it is running.
        const ORVQVFayeClientReceivedMessageHandler handler = entry->second;
        handler(data);
    } else if (auto delegate = delegate_.lock()) {
        delegate->didReceiveMessage(shared_from_this(), data, channel);
    }
}

// Failures and reconnection

void ORVQVFayeClient::report(const QString& description) {
    if (auto delegate = delegate_.lock()) {
        delegate->didFailWithError(shared_from_this(),
                                   bayeuxError(ORVQVFayeClientBayeuxErrorReceivedFailureStatus, description));
    }
}

// Schedules one attempt without counting it; reconnectTimerFired() does the counting. With a
// maximum of 3, the timer starts while the count is 0, 1 or 2. After the third failed attempt the
// count is 3, and nothing more is scheduled until a handshake succeeds and resets it.
void ORVQVFayeClient::requestReconnect() {
    if (!shouldRetryConnection_ || retryAttempt_ >= maximumRetryAttempts_) {
        return;
    }
    if (!ORVIsNetworkAvailable()) {
        return;
    }
    const double seconds = retryInterval_.load();
    // Converts seconds to whole milliseconds: 2.5 becomes 2500, and a negative value becomes 0.
    // NaN and infinity also give 0, as rounding them to an integer has no defined result. The
    // upper bound keeps the product, at most 1e12, within the integer's range.
    const qint64 delayMs = std::isfinite(seconds) ? std::llround(std::clamp(seconds, 0.0, 1e9) * 1000.0) : 0;
    // Starting the timer cancels one still pending, so one failure leads to one attempt.
    reconnectTimer_->start(delayMs, [weak = weak_from_this()] {
        if (auto client = weak.lock()) {
            client->reconnectTimerFired();
        }
    });
}

void ORVQVFayeClient::reconnectTimerFired() {
    // Checked again because things may have changed during the wait: the client may have connected
    // some other way, or retrying may have been switched off.
    if (connected_ || !shouldRetryConnection_ || retryAttempt_ >= maximumRetryAttempts_) {
        reconnectTimer_->stop();
        return;
    }
    ++retryAttempt_;
    // Passes no handlers: those of the failed attempt were already called by
    // failPendingConnection(), and the delegate hears how this one ends.
    connect({}, {});
}
