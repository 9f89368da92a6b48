/*
 * Opening the socket sets off a chain driven wholly by its signals, so an event loop must run on
 * its thread. The connected signal sends the handshake, whose reply supplies the client id that
 * the connect, subscribe and publish frames carry. That reply also starts the connect loop and
 * either marks the client ready or sends the subscription, whose own reply then decides readiness.
 * Callers wait for ready() before publish(), since the client id is empty until the handshake is
 * answered.
 */
#pragma once

// The benchmarks' reference for the library's Bayeux client: a bare Bayeux client on a
// QWebSocket. Handshake, one connect kept outstanding, at most one subscription (with an
// optional extension); every frame is parsed and the data of each message on the subscribed
// channel is handed over, as a consumer of the library's client gets it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <atomic>
#include <chrono>
#include <functional>

namespace orv::bench {

class BareBayeuxClient {
public:
    using Consumer = std::function<void(const QJsonObject&)>;

    //! Without a subscription the client is ready once its handshake is answered.
    BareBayeuxClient(const QUrl& url, QString subscription, Consumer consumer, QJsonObject extension = {})
        : subscription_(std::move(subscription)), extension_(std::move(extension)), consumer_(std::move(consumer)) {
        // Both handlers are attached before open(), so neither the connection nor an early frame
        // can be missed.
        QObject::connect(&socket_, &QWebSocket::connected, &socket_, [this] {
            send({{QStringLiteral("channel"), QStringLiteral("/meta/handshake")},
                  {QStringLiteral("version"), QStringLiteral("1.0")},
                  {QStringLiteral("supportedConnectionTypes"), QJsonArray{QStringLiteral("websocket")}}});
        });
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_,
                         [this](const QString& text) { received(text); });
        socket_.open(url);
    }

    bool ready() const { return ready_.load(); }

    //! Publishes `count` frames to the channel; answers the steady-clock time (ns) at which the
    //! first left.
    qint64 publish(const QString& channel, const QJsonObject& data, int count) {
        qint64 first = 0;
        for (int i = 0; i < count; ++i) {
            // Each frame is built anew because its id differs; the sequence runs on across calls,
            // so counts of 3 and then 2 give ids 1 to 3 and 4 to 5.
            const QString text = frame({{QStringLiteral("channel"), channel},
                                        {QStringLiteral("clientId"), clientId_},
                                        {QStringLiteral("id"), QString::number(++sequence_)},
                                        {QStringLiteral("data"), data}});
            // Read after the first frame is serialized and just before it is sent, so building
            // that frame is not counted. With a count of zero the result stays 0.
            if (i == 0) {
                first = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
            }
            socket_.sendTextMessage(text);
        }
        return first;
    }

private:
    // Bayeux carries messages in a JSON array, so even a single one is wrapped: {"id":"1"} becomes
    // [{"id":"1"}].
    static QString frame(const QJsonObject& message) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{message}).toJson(QJsonDocument::Compact));
    }
    void send(const QJsonObject& message) { socket_.sendTextMessage(frame(message)); }

    void received(const QString& text) {
        // Text that is not a JSON array yields an empty array, and the frame is ignored.
        const QJsonArray messages = QJsonDocument::fromJson(text.toUtf8()).array();
        for (const QJsonValue& element : messages) {
            const QJsonObject message = element.toObject();
            const QString channel = message.value(QStringLiteral("channel")).toString();
            if (!channel.startsWith(QLatin1String("/meta/"))) {
                // A publish acknowledgement comes back on the published channel too, but without a
                // data object, so this check keeps it from the consumer.
                if (channel == subscription_ && message.value(QStringLiteral("data")).isObject()) {
                    // Runs inside the socket's signal handler: a slow consumer delays the
                    // remaining messages.
                    consumer_(message.value(QStringLiteral("data")).toObject());
                }
                continue;
            }
            if (channel == QLatin1String("/meta/handshake")) {
                // Stored before anything is sent, as both requests below read it.
                clientId_ = message.value(QStringLiteral("clientId")).toString();
                sendConnect();
                if (subscription_.isEmpty()) {
                    ready_ = true;
                } else {
                    QJsonObject subscribe{{QStringLiteral("channel"), QStringLiteral("/meta/subscribe")},
                                          {QStringLiteral("clientId"), clientId_},
                                          {QStringLiteral("subscription"), subscription_}};
                    if (!extension_.isEmpty()) {
                        subscribe.insert(QStringLiteral("ext"), extension_);
                    }
                    send(subscribe);
                }
            } else if (channel == QLatin1String("/meta/connect")) {
                // Each reply triggers the next connect, which keeps the loop going without a
                // timer.
                sendConnect();
            } else if (channel == QLatin1String("/meta/subscribe")) {
                // A refused subscription, or a reply lacking the field, leaves the client not
                // ready.
                ready_ = message.value(QStringLiteral("successful")).toBool();
            }
        }
    }

    void sendConnect() {
        send({{QStringLiteral("channel"), QStringLiteral("/meta/connect")},
              {QStringLiteral("clientId"), clientId_},
              {QStringLiteral("connectionType"), QStringLiteral("websocket")}});
    }

    QWebSocket socket_;
    QString subscription_;
    QJsonObject extension_;
    Consumer consumer_;
    QString clientId_;
    qint64 sequence_ = 0;
    std::atomic<bool> ready_{false};
};

} // namespace orv::bench
