// The platform WebSocket on QWebSocket: transport security, ready states and events delivered
// once each, on a later turn of the main loop.
#include "RealtimeFixtures.h"

#include "platform/net/WebSocket.h"

#include <gtest/gtest.h>

using namespace orv::test;
using orv::platform::WebSocket;
using orv::platform::WebSocketDelegate;

namespace {

// Turns each callback into one line of text, so a test can compare order, content and number of
// events with a single list. A second ending or a late frame then shows up as an extra line.
class Recorder : public WebSocketDelegate {
public:
    QStringList events;
    std::optional<ORVError> failure;
    // Runs inside the delegate callback, after the event is recorded, so a test can act on the
    // socket while the socket is still delivering.
    std::function<void()> onEvent;

    void webSocketDidOpen(WebSocket&) override { record(QStringLiteral("open")); }
    void webSocketDidReceiveText(WebSocket&, const QString& text) override {
        record(QStringLiteral("text ") + text);
    }
    void webSocketDidReceiveBinary(WebSocket&, const QByteArray& data) override {
        record(QStringLiteral("binary ") + QString::fromUtf8(data));
    }
    void webSocketDidFail(WebSocket&, const ORVError& error) override {
        failure = error;
        // The line holds just the code; the whole error stays in `failure` for checks such as the
        // one on its domain.
        record(QStringLiteral("fail %1").arg(error.code));
    }
    void webSocketDidClose(WebSocket&, qint64 code, const QString& reason, bool clean) override {
        // An empty reason still takes its place between two spaces, so code 1000 without a reason
        // reads "close 1000  clean".
        record(QStringLiteral("close %1 %2 %3")
                   .arg(code)
                   .arg(reason)
                   .arg(clean ? QStringLiteral("clean") : QStringLiteral("unclean")));
    }
    // True after either kind of ending, so a test can wait without knowing whether a failure or a
    // close will come.
    bool ended() const {
        return std::any_of(events.begin(), events.end(), [](const QString& e) {
            return e.startsWith(QLatin1String("fail")) || e.startsWith(QLatin1String("close"));
        });
    }

private:
    void record(const QString& event) {
        events.append(event);
        if (onEvent) {
            onEvent();
        }
    }
};

// The recorder is held apart from the socket, so its events can still be read once the socket has
// been reset.
struct Opened {
    std::unique_ptr<WebSocket> socket;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

Opened openSocket(const QUrl& url) {
    Opened opened;
    opened.socket = std::make_unique<WebSocket>(QNetworkRequest(url));
    // The delegate is set before open(), so that no event can come before there is a recorder for
    // it.
    opened.socket->setDelegate(opened.recorder);
    opened.socket->open();
    return opened;
}

TEST(WebSocket, PlainWebSocketsReachOnlyLoopbackAddresses) {
    struct Case {
        const char* url;
        bool refused;
    };
    const Case cases[] = {
        {"ws://example.com/faye", true},   {"ws://10.0.0.1:9/faye", true},   {"ws://localhost:9/faye", true},
        {"http://example.com/faye", true}, {"ws://127.0.0.2:1/faye", false}, {"ws://[::1]:1/faye", false},
        {"ws://127.0.0.1:1/faye", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Opened opened = openSocket(QUrl(QString::fromLatin1(c.url)));
        // Reported on a later turn, never from inside open().
        EXPECT_TRUE(opened.recorder->events.isEmpty());
        ASSERT_TRUE(waitUntil([&] { return opened.recorder->ended(); }));
        ASSERT_TRUE(opened.recorder->failure);
        EXPECT_EQ(opened.recorder->failure->domain, orv::platform::URLErrorDomain);
        EXPECT_EQ(opened.recorder->failure->code == -1022, c.refused) << opened.recorder->failure->code;
        EXPECT_EQ(opened.socket->readyState(), WebSocket::Closed);
    }
}

TEST(WebSocket, DeliversOpenFramesAndThePeersCloseOnceEach) {
    ScriptedPeer peer;
    Opened opened = openSocket(peer.url());
    EXPECT_EQ(opened.socket->readyState(), WebSocket::Connecting);
    // A send while connecting returns false and is dropped, not queued: the peer later receives
    // "hello" alone.
    EXPECT_FALSE(opened.socket->send(QStringLiteral("early")));
    ASSERT_TRUE(waitUntil([&] { return opened.recorder->events.contains(QStringLiteral("open")); }));
    EXPECT_EQ(opened.socket->readyState(), WebSocket::Open);
    EXPECT_TRUE(opened.socket->send(QStringLiteral("hello")));
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(peer.received(), QStringList{QStringLiteral("hello")});

    peer.send(QStringLiteral("one"));
    peer.sendBinary("two");
    // The close follows both frames at once, so the list below also proves that frames sent before
    // a close are delivered ahead of it.
    peer.closeConnection(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("bye"));
    ASSERT_TRUE(waitUntil([&] { return opened.recorder->ended(); }));
    // Gives a duplicate event time to arrive before the exact comparison.
    processEvents(20);
    EXPECT_EQ(opened.recorder->events,
              (QStringList{QStringLiteral("open"), QStringLiteral("text one"), QStringLiteral("binary two"),
                           QStringLiteral("close 1001 bye clean")}));
    EXPECT_EQ(opened.socket->readyState(), WebSocket::Closed);
}

TEST(WebSocket, OwnCloseAndBrokenConnectionsEndWithOneEvent) {
    ScriptedPeer peer;
    Opened closing = openSocket(peer.url());
    ASSERT_TRUE(waitUntil([&] { return closing.recorder->events.contains(QStringLiteral("open")); }));
    closing.socket->close();
    EXPECT_EQ(closing.socket->readyState(), WebSocket::Closing);
    ASSERT_TRUE(waitUntil([&] { return closing.recorder->ended(); }));
    // The two spaces enclose the empty reason.
    EXPECT_EQ(closing.recorder->events.last(), QStringLiteral("close 1000  clean"));

    Opened broken = openSocket(peer.url());
    // The peer acts on its newest socket, and its count includes the first connection. Waiting for
    // two makes sure that the abort hits this socket and not the one closed above.
    ASSERT_TRUE(peer.waitForConnection(2));
    ASSERT_TRUE(waitUntil([&] { return broken.recorder->events.contains(QStringLiteral("open")); }));
    peer.abortConnection();
    ASSERT_TRUE(waitUntil([&] { return broken.recorder->ended(); }));
    processEvents(50);
    // One "open" and one ending; whether the broken connection ends as a failure or a close is
    // left open.
    EXPECT_EQ(broken.recorder->events.size(), 2)
        << broken.recorder->events.join(QLatin1Char('|')).toStdString();

    peer.stopListening();
    Opened refused = openSocket(peer.url());
    ASSERT_TRUE(waitUntil([&] { return refused.recorder->ended(); }));
    processEvents(50);
    EXPECT_EQ(refused.recorder->events, QStringList{QStringLiteral("fail -1004")});
}

TEST(WebSocket, ADetachedOrDestroyedSocketReportsNothingMore) {
    ScriptedPeer peer;
    Opened opened = openSocket(peer.url());
    ASSERT_TRUE(waitUntil([&] { return opened.recorder->events.contains(QStringLiteral("open")); }));
    // No event loop turn runs between this send and the detaching, so the frame cannot have been
    // delivered before the delegate is gone.
    peer.send(QStringLiteral("queued"));
    opened.socket->setDelegate({});
    opened.socket->close();
    // The recorder can no longer tell when the close is done, so the peer's side is watched
    // instead.
    ASSERT_TRUE(waitUntil([&] { return !peer.hasSocket(); }));
    processEvents(20);
    EXPECT_EQ(opened.recorder->events, QStringList{QStringLiteral("open")});

    // A delegate may destroy the socket from inside one of its events.
    Opened second = openSocket(peer.url());
    // Resets the socket during its first event, "open". The lambda refers to `second`, which must
    // stay in place while events can arrive.
    second.recorder->onEvent = [&] { second.socket.reset(); };
    ASSERT_TRUE(waitUntil([&] { return !second.socket; }));
    peer.send(QStringLiteral("after"));
    processEvents(20);
    EXPECT_EQ(second.recorder->events, QStringList{QStringLiteral("open")});
}

} // namespace
