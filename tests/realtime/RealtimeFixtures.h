#pragma once
// Fixtures of the realtime tests: a scripted WebSocket peer on loopback that records every
// frame it receives, and a delegate that records every event as one line of text.

#include "engine/realtime/ORVQVFayeClient.h"
#include "platform/core/Clock.h"
#include "platform/net/Reachability.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

namespace orv::test {

inline QString compactJson(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

//! A WebSocket server on 127.0.0.1 that plays the Bayeux server's part as a test scripts it.
class ScriptedPeer {
public:
    ScriptedPeer() : server_(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode) {
        server_.listen(QHostAddress::LocalHost, 0);
        port_ = server_.serverPort();
        QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this] {
            while (QWebSocket* socket = server_.nextPendingConnection()) {
                ++connections_;
                socket->setParent(&server_);
                current_ = socket;
                QObject::connect(socket, &QWebSocket::textMessageReceived, &server_,
                                 [this](const QString& text) { received_.append(text); });
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/bayeux").arg(port_)); }
    int connections() const { return connections_; }
    bool hasSocket() const { return current_ && current_->state() == QAbstractSocket::ConnectedState; }

    //! Every text frame received so far.
    QStringList received() const { return received_; }
    //! The received frames as objects (frames that are not objects are left out).
    QList<QJsonObject> receivedMessages() const {
        QList<QJsonObject> messages;
        for (const QString& text : received_) {
            const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
            if (document.isObject()) {
                messages.append(document.object());
            }
        }
        return messages;
    }
    QStringList receivedChannels() const {
        QStringList channels;
        for (const QJsonObject& message : receivedMessages()) {
            channels.append(message.value(QStringLiteral("channel")).toString());
        }
        return channels;
    }
    void clearReceived() { received_.clear(); }

    bool waitForFrames(int count) {
        return waitUntil([&] { return received_.size() >= count; });
    }
    bool waitForConnection(int count = 1) {
        return waitUntil([&] { return connections_ >= count && hasSocket(); });
    }

    void send(const QString& text) {
        if (current_) {
            current_->sendTextMessage(text);
        }
    }
    void sendBinary(const QByteArray& data) {
        if (current_) {
            current_->sendBinaryMessage(data);
        }
    }
    void sendMessages(const QJsonArray& messages) {
        send(QString::fromUtf8(QJsonDocument(messages).toJson(QJsonDocument::Compact)));
    }
    void closeConnection(QWebSocketProtocol::CloseCode code, const QString& reason) {
        if (current_) {
            current_->close(code, reason);
        }
    }
    void abortConnection() {
        if (current_) {
            current_->abort();
        }
    }
    //! Stops listening, so that new connections are refused. The port stays bound: freed, it
    //! could go at once to a server of a test running beside this one.
    void stopListening() {
        server_.close();
        reserved_ = std::make_unique<RefusingPort>(port_);
        EXPECT_EQ(reserved_->port(), port_) << "the peer's port was taken as it was freed";
    }

private:
    QWebSocketServer server_;
    quint16 port_ = 0;
    std::unique_ptr<RefusingPort> reserved_; // once the peer stops listening
    QPointer<QWebSocket> current_;
    int connections_ = 0;
    QStringList received_;
};

//! Records each delegate event as a line: "connect <url>", "disconnect", "disconnect <domain>
//! <code> <text>", "subscribed <channel>", "unsubscribed <channel>", "fail <domain> <code>
//! <text>", "unreadable", "message <channel> <data>".
class RecordingDelegate : public ORVQVFayeClientDelegate {
public:
    QStringList events;
    std::function<void(const ClientPtr&)> onConnect;
    std::optional<ORVError> lastFailure;

    void didConnectToURL(const ClientPtr& client, const QUrl& url) override {
        events.append(QStringLiteral("connect ") + url.toString());
        if (onConnect) {
            onConnect(client);
        }
    }
    void didDisconnectWithError(const ClientPtr&, const std::optional<ORVError>& error) override {
        events.append(error ? QStringLiteral("disconnect %1 %2 %3")
                                  .arg(error->domain)
                                  .arg(error->code)
                                  .arg(error->localizedDescription())
                            : QStringLiteral("disconnect"));
    }
    void didUnsubscribeFromChannel(const ClientPtr&, const QString& channel) override {
        events.append(QStringLiteral("unsubscribed ") + channel);
    }
    void didSubscribeToChannel(const ClientPtr&, const QString& channel) override {
        events.append(QStringLiteral("subscribed ") + channel);
    }
    void didFailWithError(const ClientPtr&, const ORVError& error) override {
        lastFailure = error;
        events.append(QStringLiteral("fail %1 %2 %3")
                          .arg(error.domain)
                          .arg(error.code)
                          .arg(error.localizedDescription()));
    }
    void didFailDeserializeMessage(const ClientPtr&, const QVariant& message,
                                   const ORVError& error) override {
        (void)error;
        events.append(message.typeId() == QMetaType::QByteArray
                          ? QStringLiteral("unreadable ") + message.toString()
                          : QStringLiteral("unwritable"));
    }
    void didReceiveMessage(const ClientPtr&, const QJsonObject& data, const QString& channel) override {
        events.append(QStringLiteral("message %1 %2").arg(channel, compactJson(data)));
    }

    bool waitFor(const QString& event) {
        return waitUntil([&] { return events.contains(event); });
    }
    bool waitForPrefix(const QString& prefix) {
        return waitUntil([&] {
            return std::any_of(events.begin(), events.end(),
                               [&](const QString& e) { return e.startsWith(prefix); });
        });
    }
};

//! A client with a recording delegate, on a manual clock, with a network that is available
//! while `networkAvailable` says so.
class ClientFixture : public ::testing::Test {
protected:
    void makeClient(const QUrl& url) {
        clock = std::make_shared<platform::ManualClock>();
        platform::Clock::setCurrent(clock);
        client = ORVQVFayeClient::clientWithURL(url);
        delegate = std::make_shared<RecordingDelegate>();
        client->setDelegate(delegate);
        platform::Reachability::setProbeForTesting(
            [this] { return networkAvailable ? platform::ReachabilityFlagReachable : 0u; });
    }
    void TearDown() override {
        client.reset();
        processEvents();
        platform::Clock::setCurrent(nullptr);
        platform::Reachability::setProbeForTesting({});
    }

    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<ORVQVFayeClient> client;
    std::shared_ptr<RecordingDelegate> delegate;
    bool networkAvailable = true;
};

} // namespace orv::test
