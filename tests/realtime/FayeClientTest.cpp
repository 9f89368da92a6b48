// The Bayeux client against a scripted WebSocket peer: the frames it writes, how it reads the
// frames it receives, its replies and its reconnection on the manual clock.
#include "RealtimeFixtures.h"

#include "engine/realtime/ORVQVFayeMessage.h"
#include "platform/core/MainQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <utility>

using namespace orv::test;
using orv::platform::LocalizedDescriptionKey;

namespace {

// The error domain for failures at the protocol level. It appears in the recorded events as "fail
// <domain> <code> <text>". Failures of the socket itself carry other domains, which the
// reconnection tests rely on.
const QString Bayeux = QStringLiteral("com.qvfayeclient.error.bayeux");

// Comparing parsed objects makes the order of keys in a frame irrelevant. Text that is not a JSON
// object, an array included, gives an empty object.
QJsonObject parse(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Drives a real client over a real local socket to a peer that sends only what a test tells it to.
// Time passes in two ways: frames need the event loop, retry timers need clock->advance(). The
// helpers use ASSERT macros, which only leave the helper itself, so callers wrap them in
// ASSERT_NO_FATAL_FAILURE to stop the test too.
class FayeClientTest : public ClientFixture {
protected:
    void SetUp() override { makeClient(peer.url()); }

    // Opens the socket and waits for the handshake frame.
    void open() {
        // Counts from what the peer already holds, so open() also works for a second connection
        // whose predecessor left frames behind.
        const int before = static_cast<int>(peer.received().size());
        client->connect();
        ASSERT_TRUE(peer.waitForFrames(before + 1));
        ASSERT_EQ(parse(peer.received().last()).value(QStringLiteral("channel")).toString(),
                  QStringLiteral("/meta/handshake"));
    }
    // Answers the handshake and waits for the connect that follows it.
    void answerHandshake(const QString& clientId = QStringLiteral("client-1")) {
        // Clearing before the reply means that an older connect frame cannot satisfy the wait. It
        // also fixes the positions that tests rely on: afterwards the received frames start with
        // those written in answer to this handshake.
        peer.clearReceived();
        peer.send(QStringLiteral(R"([{"channel":"/meta/handshake","successful":true,"clientId":"%1"}])")
                      .arg(clientId));
        ASSERT_TRUE(
            waitUntil([&] { return peer.receivedChannels().contains(QStringLiteral("/meta/connect")); }));
    }
    void handshake() {
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NO_FATAL_FAILURE(answerHandshake());
        ASSERT_TRUE(client->isConnected());
    }
    // Sends the frames, then a sentinel message on the open channel "/c", and waits for the
    // sentinel: everything sent before it has been handled by then.
    void deliver(const QStringList& frames, bool binary = false) {
        for (const QString& frame : frames) {
            // Each string goes out as a WebSocket frame of its own, so a case with two strings
            // tests state kept between frames.
            binary ? peer.sendBinary(frame.toUtf8()) : peer.send(frame);
        }
        peer.send(QStringLiteral(R"([{"channel":"/c","data":{"sentinel":true}}])"));
        const QString sentinel = QStringLiteral(R"(message /c {"sentinel":true})");
        // The sentinel arrives as an ordinary message on "/c", so that channel has to be open and
        // without a handler. Otherwise the delegate would not see it and this would time out.
        ASSERT_TRUE(delegate->waitFor(sentinel));
        // Leaves only the effects of the test's own frames in the log, ready for an exact
        // comparison.
        delegate->events.removeAll(sentinel);
    }
    void subscribeOpen(const QString& channel, ORVQVFayeClientReceivedMessageHandler handler = {}) {
        // The handler, if given, receives the channel's messages in place of the delegate. The two
        // empty arguments are the success and failure handlers.
        client->subscribeToChannel(channel, {}, {}, std::move(handler));
        peer.send(QStringLiteral(R"([{"channel":"/meta/subscribe","subscription":"%1","successful":true}])")
                      .arg(channel));
        ASSERT_TRUE(delegate->waitFor(QStringLiteral("subscribed ") + channel));
        // Also wipes earlier entries such as the "connect" of the handshake. Tests that compare
        // the whole log after this helper count on starting from an empty one.
        delegate->events.clear();
    }
    // Waits until the client has reported the end of its socket.
    bool waitForSocketEnd() {
        // The closed state can be visible before the delegate has been told, so an event is
        // required too. Any event counts, so a test that wants to see the report of the end itself
        // must clear the log first.
        return waitUntil([&] { return client->isWebSocketClosed() && !delegate->events.isEmpty(); });
    }

    ScriptedPeer peer;
};

// Outgoing frames

TEST_F(FayeClientTest, HandshakeAndConnectCarryTheBayeuxFields) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Compares the whole object, so an additional field would fail as well. No clientId may
    // appear, since the server assigns it only in the reply.
    EXPECT_EQ(
        parse(peer.received().first()),
        parse(QStringLiteral(
            R"({"channel":"/meta/handshake","version":"1.0","minimumVersion":"1.0beta",)"
            R"("supportedConnectionTypes":["long-polling","callback-polling","iframe","websocket"]})")));
    ASSERT_NO_FATAL_FAILURE(answerHandshake(QStringLiteral("abc")));
    // answerHandshake() cleared the earlier frames, so the first one is now the connect, carrying
    // the identifier just assigned.
    EXPECT_EQ(parse(peer.received().first()),
              parse(QStringLiteral(
                  R"({"channel":"/meta/connect","clientId":"abc","connectionType":"websocket"})")));
    EXPECT_EQ(client->clientId(), QStringLiteral("abc"));
    EXPECT_EQ(delegate->events, QStringList{QStringLiteral("connect ") + peer.url().toString()});
}

TEST_F(FayeClientTest, AfterHandshakeTheDelegatesSubscribeGoesFirstThenConnectThenTheWaitingChannels) {
    // Both channels are requested before there is a socket. They are kept and sent after the
    // handshake, and the order of the calls (/b, then /a) is not the order expected on the wire
    // (/a, then /b).
    client->subscribeToChannel(QStringLiteral("/b"));
    client->setExtension(QJsonObject{{QStringLiteral("token"), QStringLiteral("t1")}}, QStringLiteral("/a"));
    client->subscribeToChannel(QStringLiteral("/a"));
    // Runs inside the delegate's connect callback. Its subscribe frame leaves before the
    // /meta/connect frame, which shows that the delegate is told before the client carries on.
    delegate->onConnect = [](const auto& c) { c->subscribeToChannel(QStringLiteral("/first")); };
    ASSERT_NO_FATAL_FAILURE(open());
    peer.clearReceived();
    // answerHandshake() would return as soon as the connect frame was there, so the reply is sent
    // directly and all four frames are awaited.
    peer.send(QStringLiteral(R"([{"channel":"/meta/handshake","successful":true,"clientId":"id1"}])"));
    ASSERT_TRUE(peer.waitForFrames(4));
    const QStringList expected{
        QStringLiteral(R"({"channel":"/meta/subscribe","clientId":"id1","subscription":"/first"})"),
        QStringLiteral(R"({"channel":"/meta/connect","clientId":"id1","connectionType":"websocket"})"),
        QStringLiteral(
            R"({"channel":"/meta/subscribe","clientId":"id1","subscription":"/a","ext":{"token":"t1"}})"),
        QStringLiteral(R"({"channel":"/meta/subscribe","clientId":"id1","subscription":"/b"})"),
    };
    ASSERT_EQ(peer.received().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(parse(peer.received().at(i)), parse(expected.at(i))) << i;
    }
    // The peer answers none of the subscriptions, so all three stay pending and none is open.
    EXPECT_EQ(client->pendingSubscriptions(),
              (QSet<QString>{QStringLiteral("/first"), QStringLiteral("/a"), QStringLiteral("/b")}));
    EXPECT_TRUE(client->openSubscriptions().isEmpty());
}

TEST_F(FayeClientTest, PublishIdsCountUpInBase64AndTheCallsExtensionWinsOverTheStoredOne) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    peer.clearReceived();
    const QJsonObject data{{QStringLiteral("text"), QStringLiteral("hi")}};
    // Sent before any extension is stored, so this frame must have no ext at all. Its id is the
    // counter 1 written as text and encoded: "1" becomes "MQ==", then "2" becomes "Mg==" and "3"
    // becomes "Mw==".
    client->sendMessage(data, QStringLiteral("/p"));
    client->setExtension(QJsonObject{{QStringLiteral("stored"), true}}, QStringLiteral("/p"));
    client->sendMessage(data, QStringLiteral("/p"));
    // The extension given with the call replaces the stored one entirely. The two are not merged,
    // so "stored" must be missing from this frame.
    client->sendMessage(data, QStringLiteral("/p"), QJsonObject{{QStringLiteral("given"), true}});
    ASSERT_TRUE(peer.waitForFrames(3));
    const auto messages = peer.receivedMessages();
    EXPECT_EQ(
        messages[0],
        parse(QStringLiteral(R"({"channel":"/p","clientId":"client-1","data":{"text":"hi"},"id":"MQ=="})")));
    EXPECT_EQ(messages[1].value(QStringLiteral("id")).toString(), QStringLiteral("Mg=="));
    EXPECT_EQ(messages[1].value(QStringLiteral("ext")).toObject(),
              (QJsonObject{{QStringLiteral("stored"), true}}));
    EXPECT_EQ(messages[2].value(QStringLiteral("id")).toString(), QStringLiteral("Mw=="));
    EXPECT_EQ(messages[2].value(QStringLiteral("ext")).toObject(),
              (QJsonObject{{QStringLiteral("given"), true}}));

    // The counter survives a reconnection.
    client->forceReconnect();
    ASSERT_TRUE(peer.waitForConnection(2));
    // The peer's record was cleared after the first handshake, so the one awaited here can only be
    // that of the new connection. open() is not used because the client is already connecting by
    // itself.
    ASSERT_TRUE(
        waitUntil([&] { return peer.receivedChannels().contains(QStringLiteral("/meta/handshake")); }));
    ASSERT_NO_FATAL_FAILURE(answerHandshake());
    client->sendMessage(data, QStringLiteral("/p"));
    ASSERT_TRUE(waitUntil([&] { return peer.receivedChannels().contains(QStringLiteral("/p")); }));
    // Three publishes came before, so this one is number 4: "4" becomes "NA==". Starting again at
    // "MQ==" could match a new publish with the answer to an old one.
    EXPECT_EQ(peer.receivedMessages().last().value(QStringLiteral("id")).toString(), QStringLiteral("NA=="));
}

TEST_F(FayeClientTest, PublishingWhileNotConnectedOnlyReportsAndANumberJsonCannotHoldIsNotSent) {
    bool answered = false;
    // Either handler would set the flag. Without a connection the call has nobody to answer it, so
    // only the delegate hears of it and the flag stays false.
    client->sendMessage(
        {}, QStringLiteral("/p"), [&] { answered = true; }, [&](const ORVError&) { answered = true; });
    EXPECT_EQ(delegate->events,
              QStringList{QStringLiteral("fail %1 -100 FayeClient not connected to server.").arg(Bayeux)});
    EXPECT_FALSE(answered);

    ASSERT_NO_FATAL_FAILURE(handshake());
    peer.clearReceived();
    delegate->events.clear();
    // JSON has no way to write NaN. The delegate gets "unwritable" and no frame leaves.
    client->sendMessage(QJsonObject{{QStringLiteral("n"), std::nan("")}}, QStringLiteral("/p"));
    // Sent after the message that cannot be written, so its arrival as the first frame proves that
    // the earlier one was dropped and not merely late.
    client->sendMessage(QJsonObject{{QStringLiteral("n"), 1}}, QStringLiteral("/p"));
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(peer.receivedMessages().first().value(QStringLiteral("data")).toObject(),
              (QJsonObject{{QStringLiteral("n"), 1}}));
    EXPECT_EQ(delegate->events, QStringList{QStringLiteral("unwritable")});
}

// Until the handshake is answered there is no client identifier for a disconnect frame to carry.
// The request writes nothing and neither of its handlers is called, even after the handshake
// succeeds.
TEST_F(FayeClientTest, DisconnectBeforeAnyHandshakeSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(open());
    bool answered = false;
    client->disconnect([&] { answered = true; }, [&](const ORVError&) { answered = true; });
    // The next frame after the handshake reply is the connect: no disconnect went out before it.
    ASSERT_NO_FATAL_FAILURE(answerHandshake());
    EXPECT_EQ(peer.receivedChannels(), QStringList{QStringLiteral("/meta/connect")});
    EXPECT_FALSE(answered);
}

// Incoming frames

struct FrameCase {
    const char* name;
    // Sent one after the other, each as its own WebSocket frame.
    QStringList frames;
    // The complete log afterwards, with entries from the delegate and from the handlers in the
    // order they occurred.
    QStringList expected;
    bool binary = false;
};

// Every row meets the same state: "/c" open with the delegate as receiver, "/h" open with a
// handler, a subscribe for "/d" unanswered, and a publish on "/c" with id "MQ==" unanswered. The
// replies in the table are written to fit these, so a change to the setup in the loop below
// changes what the rows mean.
TEST_F(FayeClientTest, IncomingFrames) {
    // The client's text letter for letter, since the events are compared as whole strings.
    const QString notObject =
        QStringLiteral("fail %1 -101 Message is not kind of NSDicitionary class").arg(Bayeux);
    // An element that is not an object ends its frame: of n=1, 7 and n=3, the first is delivered,
    // the 7 is reported and n=3 never appears. An acknowledgement needs an open channel, a known
    // id and a successful field. If one is absent the publish stays pending, and two rows prove
    // that by sending the proper acknowledgement afterwards and expecting "published". A reply
    // with successful missing or null is a refusal.
    const QList<FrameCase> cases{
        {"array handled in order, handler or delegate per channel",
         {QStringLiteral(R"([{"channel":"/c","data":{"n":1}},{"channel":"/h","data":{"n":2}}])")},
         {QStringLiteral(R"(message /c {"n":1})"), QStringLiteral(R"(handler {"n":2})")}},
        {"a binary frame reads like a text frame",
         {QStringLiteral(R"([{"channel":"/c","data":{"n":1}}])")},
         {QStringLiteral(R"(message /c {"n":1})")},
         true},
        {"a non-object element ends the frame",
         {QStringLiteral(R"([{"channel":"/c","data":{"n":1}},7,{"channel":"/c","data":{"n":3}}])")},
         {QStringLiteral(R"(message /c {"n":1})"), notObject}},
        {"a bare object fails at its first key",
         {QStringLiteral(R"({"channel":"/c","data":{"n":1}})")},
         {notObject}},
        {"an empty array does nothing", {QStringLiteral("[]")}, {}},
        {"an empty object does nothing", {QStringLiteral("{}")}, {}},
        {"text that is not JSON", {QStringLiteral("not json")}, {QStringLiteral("unreadable not json")}},
        {"a top-level number", {QStringLiteral("42")}, {QStringLiteral("unreadable 42")}},
        {"a channel that is not open is ignored", {QStringLiteral(R"([{"channel":"/x","data":{}}])")}, {}},
        {"subscribe reply",
         {QStringLiteral(R"([{"channel":"/meta/subscribe","subscription":"/d","successful":true}])")},
         {QStringLiteral("subscribed /d"), QStringLiteral("subscribe ok")}},
        {"subscribe reply without successful is a refusal",
         {QStringLiteral(R"([{"channel":"/meta/subscribe","subscription":"/d"}])")},
         {QStringLiteral("fail %1 -100 Faye client couldn't subscribe channel /d with server. (null)")
              .arg(Bayeux),
          QStringLiteral("subscribe refused Faye server rejected subscribe attempt reason=null")}},
        {"successful null counts as absent",
         {QStringLiteral(
             R"([{"channel":"/meta/subscribe","subscription":"/d","successful":null,"error":"403:/d:Forbidden channel"}])")},
         {QStringLiteral(
              "fail %1 -100 Faye client couldn't subscribe channel /d with server. 403:/d:Forbidden channel")
              .arg(Bayeux),
          QStringLiteral(
              "subscribe refused Faye server rejected subscribe attempt reason=403:/d:Forbidden channel")}},
        {"publish acknowledgement with its id",
         {QStringLiteral(R"([{"channel":"/c","id":"MQ==","successful":true}])")},
         {QStringLiteral("published")}},
        {"publish refusal with its id",
         {QStringLiteral(
             R"([{"channel":"/c","id":"MQ==","successful":false,"error":"407::Failed to publish"}])")},
         {QStringLiteral(
             "publish refused Faye server rejected published message reason=407::Failed to publish")}},
        {"an acknowledgement without id is a channel message",
         {QStringLiteral(R"([{"channel":"/c","successful":true}])")},
         {QStringLiteral("message /c {}")}},
        {"a matching id without successful is a channel message and the publish stays pending",
         {QStringLiteral(R"([{"channel":"/c","id":"MQ==","data":{"n":1}}])"),
          QStringLiteral(R"([{"channel":"/c","id":"MQ==","successful":true}])")},
         {QStringLiteral(R"(message /c {"n":1})"), QStringLiteral("published")}},
        {"an acknowledgement on a channel that is not open is ignored and the publish stays pending",
         {QStringLiteral(R"([{"channel":"/x","id":"MQ==","successful":true}])"),
          QStringLiteral(R"([{"channel":"/c","id":"MQ==","successful":true}])")},
         {QStringLiteral("published")}},
    };

    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer serves all rows, so frames from the previous one are removed first.
        peer.clearReceived();
        // A new client for each row, as pending requests and the publish counter would otherwise
        // carry over. The counter in particular must start at 1 for the id "MQ==" to fit.
        client = ORVQVFayeClient::clientWithURL(peer.url());
        delegate = std::make_shared<RecordingDelegate>();
        client->setDelegate(delegate);
        ASSERT_NO_FATAL_FAILURE(handshake());
        ASSERT_NO_FATAL_FAILURE(subscribeOpen(QStringLiteral("/c")));
        // The lambdas hold this row's delegate by value. The member is replaced in the next row,
        // and a late call from an older client must not write into the new log.
        auto events = delegate;
        ASSERT_NO_FATAL_FAILURE(subscribeOpen(QStringLiteral("/h"), [events](const QJsonObject& data) {
            events->events.append(QStringLiteral("handler ") + compactJson(data));
        }));
        // Left unanswered on purpose, so the rows with a subscribe reply have a request to
        // complete.
        client->subscribeToChannel(
            QStringLiteral("/d"), [events] { events->events.append(QStringLiteral("subscribe ok")); },
            [events](const ORVError& e) {
                // Writes a missing reason as "null", which keeps it distinct from an empty text in
                // the log.
                events->events.append(
                    QStringLiteral("subscribe refused %1 reason=%2")
                        .arg(e.localizedDescription(),
                             e.userInfo.value(ORVQVFayeClientFailureReasonKey).isNull()
                                 ? QStringLiteral("null")
                                 : e.userInfo.value(ORVQVFayeClientFailureReasonKey).toString()));
            },
            {});
        // The first publish of this client, hence the id "MQ==" in the table. Its refusal is
        // recorded only through this handler, because the rows expect no matching "fail" event
        // from the delegate.
        client->sendMessage(
            {}, QStringLiteral("/c"), [events] { events->events.append(QStringLiteral("published")); },
            [events](const ORVError& e) {
                events->events.append(QStringLiteral("publish refused %1 reason=%2")
                                          .arg(e.localizedDescription(),
                                               e.userInfo.value(ORVQVFayeClientFailureReasonKey).toString()));
            });
        ASSERT_NO_FATAL_FAILURE(deliver(c.frames, c.binary));
        // subscribeOpen() cleared the log and deliver() removed the sentinel, so this is an exact
        // comparison. Rows that expect nothing really check that nothing was reported.
        EXPECT_EQ(delegate->events, c.expected);
    }
}

// Replies

TEST_F(FayeClientTest, AFailedHandshakeAnswersItsHandlerAndClosesTheSocketSoReconnectingCanRun) {
    std::optional<ORVError> failure;
    client->connect([] { FAIL() << "not a success"; }, [&](const ORVError& e) { failure = e; });
    // The reply may only go out once the handshake has arrived, since the peer needs a connected
    // socket to send on.
    ASSERT_TRUE(peer.waitForFrames(1));
    peer.send(QStringLiteral(
        R"([{"channel":"/meta/handshake","successful":false,"error":"301:x:Connection types not supported"}])"));
    ASSERT_TRUE(delegate->waitFor(QStringLiteral("disconnect")));
    // The failure comes first and the end of the socket second. The disconnect has no reason text
    // because the client closed the socket itself.
    EXPECT_EQ(delegate->events,
              (QStringList{QStringLiteral("fail %1 -100 Faye client couldn't handshake with server. "
                                          "301:x:Connection types not supported")
                               .arg(Bayeux),
                           QStringLiteral("disconnect")}));
    ASSERT_TRUE(failure);
    // The handler gets the server's error text alone as the description, while the delegate's
    // version has a sentence in front of it.
    EXPECT_EQ(*failure,
              ORVError(Bayeux, -100,
                       {{LocalizedDescriptionKey, QStringLiteral("301:x:Connection types not supported")}}));
    EXPECT_FALSE(client->isConnected());
    // Closing the socket is what leads to the retry. One timer waits, with the interval of 1
    // second.
    EXPECT_EQ(clock->pendingCount(), 1);
    EXPECT_EQ(clock->nextDelay(), 1000);
}

TEST_F(FayeClientTest, AFailedHandshakeWithoutErrorGivesAnErrorWithoutDescription) {
    std::optional<ORVError> failure;
    client->connect({}, [&](const ORVError& e) { failure = e; });
    ASSERT_TRUE(peer.waitForFrames(1));
    // Has neither successful nor error. A missing successful counts as a failure, here as in the
    // subscribe replies.
    peer.send(QStringLiteral(R"([{"channel":"/meta/handshake"}])"));
    ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }));
    // Without an error text the user info stays empty, so there is no description entry at all.
    // The delegate's sentence shows "(null)" in that place.
    EXPECT_EQ(*failure, ORVError(Bayeux, -100));
    EXPECT_EQ(delegate->events.first(),
              QStringLiteral("fail %1 -100 Faye client couldn't handshake with server. (null)").arg(Bayeux));
}

TEST_F(FayeClientTest, EachSuccessfulConnectReplySendsTheNextAndAFailedOneClosesTheSocket) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    peer.clearReceived();
    // Bayeux keeps one connect request outstanding: each good reply is followed at once by the
    // next request. That request is the single frame awaited here.
    peer.send(QStringLiteral(R"([{"channel":"/meta/connect","successful":true}])"));
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(peer.receivedChannels(), QStringList{QStringLiteral("/meta/connect")});
    EXPECT_TRUE(client->isConnected());

    peer.clearReceived();
    delegate->events.clear();
    // A refused connect ends the session although the socket is still fine, so the client has to
    // close it to get to a new handshake.
    peer.send(QStringLiteral(
        R"([{"channel":"/meta/connect","successful":false,"error":"401:client-1:Unknown client"}])"));
    ASSERT_TRUE(delegate->waitFor(QStringLiteral("disconnect")));
    EXPECT_EQ(
        delegate->events,
        (QStringList{
            QStringLiteral("fail %1 -100 Faye client couldn't connect to server. 401:client-1:Unknown client")
                .arg(Bayeux),
            QStringLiteral("disconnect")}));
    // Not connected: nothing more goes out, a publish is refused at once.
    client->subscribeToChannel(QStringLiteral("/late"));
    client->sendMessage({}, QStringLiteral("/p"));
    processEvents(20);
    EXPECT_EQ(delegate->events.last(), QStringLiteral("fail %1 -100 FayeClient not connected to server.").arg(Bayeux));
    EXPECT_FALSE(client->isConnected());
    EXPECT_TRUE(client->isWebSocketClosed());
    // The record was cleared before the refusal, so an empty one shows that neither call wrote a
    // frame.
    EXPECT_TRUE(peer.received().isEmpty());
    // The socket's close starts the reconnection: a new socket, a new handshake.
    EXPECT_EQ(clock->pendingCount(), 1);
    clock->advance(1000);
    // Counted when the timer fires, before it is known whether the attempt succeeds.
    EXPECT_EQ(client->retryAttempt(), 1);
    ASSERT_TRUE(peer.waitForConnection(2));
    ASSERT_NO_FATAL_FAILURE(answerHandshake(QStringLiteral("client-2")));
    EXPECT_TRUE(client->isConnected());
    // The channel asked for while disconnected went out after the new handshake and now waits for
    // a reply.
    EXPECT_EQ(client->pendingSubscriptions(), QSet<QString>{QStringLiteral("/late")});
}

TEST_F(FayeClientTest, ASocketThatEndsBeforeTheReplyAnswersTheConnectOrDisconnectHandlersOnce) {
    struct Case {
        const char* name;
        bool disconnecting; // else connecting: the socket ends before the handshake reply
        bool abort;         // else the peer closes with a reason
        // Used only where the peer closes with a reason. A broken connection is compared with the
        // error the delegate received, so those rows leave it null.
        QString domain;
    };
    const Case cases[] = {
        {"connect, peer closes", false, false, QStringLiteral("com.qvfayeclient.error.web-socket")},
        {"connect, connection broken", false, true, QString()},
        {"disconnect, peer closes", true, false, QStringLiteral("com.qvfayeclient.error.web-socket")},
        {"disconnect, connection broken", true, true, QString()},
    };
    int connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counters and not flags, so a handler that is answered twice is noticed.
        int successes = 0;
        std::vector<ORVError> failures;
        auto succeeded = [&] { ++successes; };
        auto failed = [&](const ORVError& e) { failures.push_back(e); };
        if (c.disconnecting) {
            ASSERT_NO_FATAL_FAILURE(handshake());
            client->disconnect(succeeded, failed);
            // The disconnect has to be on its way and unanswered when the socket ends. Without
            // this wait the row could end the socket before the request was ever sent.
            ASSERT_TRUE(waitUntil([&] { return peer.receivedChannels().contains(QStringLiteral("/meta/disconnect")); }));
        } else {
            client->connect(succeeded, failed);
            ASSERT_TRUE(peer.waitForConnection(++connection));
            ASSERT_TRUE(peer.waitForFrames(1));
        }
        if (c.disconnecting) {
            ++connection;
        }
        // Codes from 4000 to 4999 are left to applications by the WebSocket protocol and have no
        // name in Qt's enum, hence the cast.
        c.abort ? peer.abortConnection()
                : peer.closeConnection(static_cast<QWebSocketProtocol::CloseCode>(4002), QStringLiteral("going away"));
        ASSERT_TRUE(waitUntil([&] { return !failures.empty(); }));
        // The socket may report its end in more than one signal. This gives a second answer time
        // to arrive before the count is checked.
        processEvents(50);
        EXPECT_EQ(successes, 0);
        ASSERT_EQ(failures.size(), 1u);
        if (c.abort) {
            EXPECT_EQ(failures[0], *delegate->lastFailure); // the socket's own error
        } else {
            // The close code becomes the error's code and the close reason its description.
            EXPECT_EQ(failures[0], ORVError(c.domain, 4002, {{LocalizedDescriptionKey, QStringLiteral("going away")}}));
        }
        EXPECT_FALSE(client->isConnected());
        // Fires the planned retry whatever its interval is. The handlers were used up by the
        // failure and must not be called for the new attempt.
        clock->advance(clock->nextDelay()); // the reconnect; no handler is answered again
        processEvents(50);
        EXPECT_EQ(failures.size(), 1u);
        client->forceReconnect();
        // The next row gets a client without handlers, timers or attempts left over from this one.
        client.reset();
        makeClient(peer.url());
        peer.clearReceived();
    }
}

TEST_F(FayeClientTest, ConnectWhileConnectedSucceedsAtOnceAndChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    bool succeeded = false;
    // Succeeds within the call, as the check on the next line runs without any turn of the event
    // loop.
    client->connect([&] { succeeded = true; }, {});
    EXPECT_TRUE(succeeded);
    // False means that no attempt was started. The same holds for another address below: it is
    // refused and the client's url stays as it was.
    EXPECT_FALSE(client->connect());
    EXPECT_FALSE(client->connectToURL(QUrl(QStringLiteral("ws://127.0.0.1:1/other"))));
    EXPECT_EQ(client->url(), peer.url());
    EXPECT_EQ(peer.connections(), 1);
}

TEST_F(FayeClientTest, DisconnectRepliesDropTheSocketSilentlyOrAnswerTheFailure) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    ASSERT_NO_FATAL_FAILURE(subscribeOpen(QStringLiteral("/c")));
    std::optional<ORVError> failure;
    // The peer will refuse this request. The client must then stay connected, because the second
    // disconnect further down is sent without another handshake.
    client->disconnect({}, [&](const ORVError& e) { failure = e; });
    ASSERT_TRUE(
        waitUntil([&] { return peer.receivedChannels().contains(QStringLiteral("/meta/disconnect")); }));
    EXPECT_EQ(peer.receivedMessages().last(),
              parse(QStringLiteral(R"({"channel":"/meta/disconnect","clientId":"client-1"})")));
    peer.send(QStringLiteral(R"([{"channel":"/meta/disconnect","successful":false,"error":"500::oops"}])"));
    ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, ORVError(Bayeux, -100, {{LocalizedDescriptionKey, QStringLiteral("500::oops")}}));
    // A refused disconnect reports its failure only. A "disconnect" entry would mean that the
    // socket had been dropped.
    EXPECT_EQ(
        delegate->events,
        QStringList{QStringLiteral("fail %1 -100 Faye client couldn't disconnect from server. 500::oops")
                        .arg(Bayeux)});

    delegate->events.clear();
    bool succeeded = false;
    client->disconnect([&] { succeeded = true; }, {});
    peer.send(QStringLiteral(R"([{"channel":"/meta/disconnect","successful":true}])"));
    ASSERT_TRUE(waitUntil([&] { return succeeded; }));
    EXPECT_EQ(delegate->events, QStringList{QStringLiteral("disconnect")});
    EXPECT_FALSE(client->isConnected());
    EXPECT_TRUE(client->isWebSocketClosed());
    // Nothing is open without a session, but the wish for "/c" remains in subscriptions(), from
    // where the next handshake would restore it.
    EXPECT_TRUE(client->openSubscriptions().isEmpty());
    EXPECT_EQ(client->subscriptions(), QSet<QString>{QStringLiteral("/c")});
    // The dropped socket reports nothing and no reconnect is planned.
    ASSERT_TRUE(waitUntil([&] { return !peer.hasSocket(); }));
    processEvents(20);
    EXPECT_EQ(delegate->events, QStringList{QStringLiteral("disconnect")});
    // The retry is for sockets that end unasked. Here the caller wanted the end, so no timer may
    // be left.
    EXPECT_EQ(clock->pendingCount(), 0);
}

// Subscribe and unsubscribe requests

TEST_F(FayeClientTest, SubscribingAgainNeedsANewHandlerAndUnsubscribingNeedsAnEntry) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    client->subscribeToChannel(QStringLiteral("/s"));
    std::optional<ORVError> refused;
    // Repeating a subscription without a message handler would change nothing, so it is refused
    // within the call. The same request with a handler is accepted below and sent again.
    client->subscribeToChannel(QStringLiteral("/s"), {}, [&](const ORVError& e) { refused = e; }, {});
    ASSERT_TRUE(refused);
    // The reason is put together from the domain and the code: "com.qvfayeclient.error" and 0 give
    // "com.qvfayeclient.error #0". Unsubscribing from an unknown channel gives code 1 and "#1".
    EXPECT_EQ(*refused,
              ORVError(QStringLiteral("com.qvfayeclient.error"), 0,
                       {{LocalizedDescriptionKey, QStringLiteral("The operation could not be completed")},
                        {ORVQVFayeClientFailureReasonKey, QStringLiteral("com.qvfayeclient.error #0")}}));
    client->subscribeToChannel(QStringLiteral("/s"), [](const QJsonObject&) {});
    // Two frames in all: the first subscription and the one with a handler. The refused call in
    // between wrote none.
    ASSERT_TRUE(
        waitUntil([&] { return peer.receivedChannels().count(QStringLiteral("/meta/subscribe")) == 2; }));

    refused.reset();
    client->unsubscribeFromChannel(QStringLiteral("/never"), {}, [&](const ORVError& e) { refused = e; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 1);
    EXPECT_EQ(refused->userInfo.value(ORVQVFayeClientFailureReasonKey).toString(),
              QStringLiteral("com.qvfayeclient.error #1"));

    peer.send(QStringLiteral(R"([{"channel":"/meta/subscribe","subscription":"/s","successful":true}])"));
    ASSERT_TRUE(delegate->waitFor(QStringLiteral("subscribed /s")));
    bool unsubscribed = false;
    client->unsubscribeFromChannel(QStringLiteral("/s"), [&] { unsubscribed = true; }, {});
    // The entry is gone as soon as the call returns, before the server answers. This is why
    // messages that are still on their way find no receiver.
    EXPECT_TRUE(client->subscriptions().isEmpty());
    ASSERT_TRUE(
        waitUntil([&] { return peer.receivedChannels().contains(QStringLiteral("/meta/unsubscribe")); }));
    EXPECT_EQ(peer.receivedMessages().last(),
              parse(QStringLiteral(
                  R"({"channel":"/meta/unsubscribe","clientId":"client-1","subscription":"/s"})")));
    // Messages still arriving on the channel before the reply are dropped.
    peer.send(QStringLiteral(R"([{"channel":"/s","data":{}}])"));
    peer.send(QStringLiteral(R"([{"channel":"/meta/unsubscribe","subscription":"/s","successful":true}])"));
    // Frames are handled in order, so once the unsubscribe reply has arrived the stray message
    // before it has been dealt with, and its absence from the log is certain.
    ASSERT_TRUE(waitUntil([&] { return unsubscribed; }));
    EXPECT_TRUE(delegate->events.contains(QStringLiteral("unsubscribed /s")));
    EXPECT_FALSE(delegate->events.contains(QStringLiteral("message /s {}")));
    EXPECT_TRUE(client->openSubscriptions().isEmpty());
}

TEST_F(FayeClientTest, AfterTheSocketClosesTheNextHandshakeRestoresEachChannelWithItsCurrentExtension) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    // Extensions are stored by channel, independently of whether the channel is subscribed.
    client->setExtension(QJsonObject{{QStringLiteral("jwt"), QStringLiteral("old")}}, QStringLiteral("/u"));
    ASSERT_NO_FATAL_FAILURE(subscribeOpen(QStringLiteral("/u")));
    // With an empty reason the delegate's entry is a plain "disconnect". A reason would add the
    // domain, code and text to it.
    peer.closeConnection(QWebSocketProtocol::CloseCodeGoingAway, QString());
    ASSERT_TRUE(delegate->waitFor(QStringLiteral("disconnect")));
    EXPECT_TRUE(client->openSubscriptions().isEmpty());
    EXPECT_EQ(client->subscriptions(), QSet<QString>{QStringLiteral("/u")});

    // Changed while there is no connection. The restored subscription has to read the extension
    // when it is sent, otherwise a renewed token would be replaced by the expired one.
    client->setExtension(QJsonObject{{QStringLiteral("jwt"), QStringLiteral("new")}}, QStringLiteral("/u"));
    peer.clearReceived();
    clock->advance(1000);
    ASSERT_TRUE(peer.waitForConnection(2));
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(client->retryAttempt(), 1);
    ASSERT_NO_FATAL_FAILURE(answerHandshake(QStringLiteral("client-2")));
    // Frame 0 is the connect that follows the handshake, frame 1 the restored subscription.
    ASSERT_TRUE(peer.waitForFrames(2));
    EXPECT_EQ(
        peer.receivedMessages().at(1),
        parse(QStringLiteral(
            R"({"channel":"/meta/subscribe","clientId":"client-2","subscription":"/u","ext":{"jwt":"new"}})")));
    // The successful handshake sets the count back, so the next failure again has the full number
    // of attempts.
    EXPECT_EQ(client->retryAttempt(), 0);
}

TEST_F(FayeClientTest, ForceReconnectDropsTheSocketSilentlyAndHandshakesAgain) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    ASSERT_NO_FATAL_FAILURE(subscribeOpen(QStringLiteral("/c")));
    peer.clearReceived();
    // The state changes within the call: not connected and nothing open, before the old socket's
    // end could be noticed. The wish for "/c" stays and is sent after the new handshake.
    client->forceReconnect();
    EXPECT_FALSE(client->isConnected());
    EXPECT_TRUE(client->openSubscriptions().isEmpty());
    ASSERT_TRUE(peer.waitForConnection(2));
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(peer.receivedChannels(), QStringList{QStringLiteral("/meta/handshake")});
    ASSERT_NO_FATAL_FAILURE(answerHandshake(QStringLiteral("client-2")));
    ASSERT_TRUE(
        waitUntil([&] { return peer.receivedChannels().contains(QStringLiteral("/meta/subscribe")); }));
    // The old socket's end is never reported.
    EXPECT_EQ(delegate->events, QStringList{QStringLiteral("connect ") + peer.url().toString()});
    // The client connects again directly and not by way of the retry timer, so nothing is pending
    // on the clock.
    EXPECT_EQ(clock->pendingCount(), 0);
}

TEST_F(FayeClientTest, ADelegateThatReconnectsOnConnectLeavesTheChannelsToTheNextHandshake) {
    client->subscribeToChannel(QStringLiteral("/c"));
    bool reconnected = false;
    delegate->onConnect = [&](const auto& c) {
        // Only the first connect leads to a reconnect. Without the flag each new handshake would
        // cause another one without end.
        if (!std::exchange(reconnected, true)) {
            c->forceReconnect();
        }
    };
    ASSERT_NO_FATAL_FAILURE(open());
    // answerHandshake() would wait for a connect frame, but the delegate drops this session before
    // the client gets to write it. The reply is therefore sent directly.
    peer.send(QStringLiteral(R"([{"channel":"/meta/handshake","successful":true,"clientId":"client-1"}])"));
    ASSERT_TRUE(delegate->waitForPrefix(QStringLiteral("connect ")));
    // Nothing went to the dropped socket's session, so nothing waits for its reply.
    EXPECT_TRUE(client->pendingSubscriptions().isEmpty());

    ASSERT_TRUE(peer.waitForConnection(2));
    // The first socket's handshake is still among the frames: wait for the second one's.
    ASSERT_TRUE(waitUntil([&] { return peer.receivedChannels().count(QStringLiteral("/meta/handshake")) == 2; }));
    // Clears the record first, so of the second session frame 0 is the connect and frame 1 the
    // subscription to "/c".
    ASSERT_NO_FATAL_FAILURE(answerHandshake(QStringLiteral("client-2")));
    ASSERT_TRUE(peer.waitForFrames(2));
    EXPECT_EQ(peer.receivedMessages().at(1),
              parse(QStringLiteral(R"({"channel":"/meta/subscribe","clientId":"client-2","subscription":"/c"})")));
    EXPECT_EQ(client->pendingSubscriptions(), QSet<QString>{QStringLiteral("/c")});
}

// Reconnection

TEST_F(FayeClientTest, ACloseWithAReasonIsReportedWithItsCodeAndOneReconnectFollowsTheInterval) {
    // A fraction of a second has to survive the conversion: 2.5 seconds are 2500 ms, so nothing
    // happens at 2499 and the attempt starts at 2500.
    client->setRetryInterval(2.5);
    ASSERT_NO_FATAL_FAILURE(handshake());
    delegate->events.clear();
    peer.closeConnection(static_cast<QWebSocketProtocol::CloseCode>(4001), QStringLiteral("maintenance"));
    ASSERT_TRUE(delegate->waitForPrefix(QStringLiteral("disconnect")));
    // The one entry holds the domain, the code 4001 and the reason. The log was cleared after the
    // handshake, so a separate "fail" entry would show up here.
    EXPECT_EQ(delegate->events,
              QStringList{QStringLiteral("disconnect com.qvfayeclient.error.web-socket 4001 maintenance")});
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(clock->pendingCount(), 1);
    clock->advance(2499);
    EXPECT_EQ(client->retryAttempt(), 0);
    clock->advance(1);
    EXPECT_EQ(client->retryAttempt(), 1);
    ASSERT_TRUE(peer.waitForConnection(2));
}

TEST_F(FayeClientTest, ABrokenConnectionGivesOneEventAndOneAttempt) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    delegate->events.clear();
    peer.abortConnection();
    // The log was cleared above, so this waits for the actual report and not just for the closed
    // state.
    ASSERT_TRUE(waitForSocketEnd());
    processEvents(50);
    // A broken socket can signal an error and a disconnection. Only one of them may reach the
    // delegate, and only one retry may be planned.
    EXPECT_EQ(delegate->events.size(), 1) << delegate->events.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(clock->pendingCount(), 1);
    clock->advance(1000);
    EXPECT_EQ(client->retryAttempt(), 1);
    EXPECT_EQ(clock->pendingCount(), 0);
}

TEST_F(FayeClientTest, ADisconnectWhileARetryWaitsCancelsTheRetry) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    peer.abortConnection();
    ASSERT_TRUE(waitForSocketEnd());
    processEvents(50);
    ASSERT_EQ(clock->pendingCount(), 1);
    EXPECT_TRUE(client->isReconnecting());
    // There is no socket left to disconnect. The call still matters, because it withdraws the
    // planned attempt.
    client->disconnect();
    EXPECT_EQ(clock->pendingCount(), 0);
    EXPECT_FALSE(client->isReconnecting());
    // Far beyond the retry interval, so a timer that had survived the cancellation would raise the
    // count.
    clock->advance(10000);
    EXPECT_EQ(client->retryAttempt(), 0);
}

TEST_F(FayeClientTest, ANewReconnectRequestReplacesThePendingOne) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    peer.closeConnection(QWebSocketProtocol::CloseCodeNormal, QString());
    ASSERT_TRUE(delegate->waitFor(QStringLiteral("disconnect")));
    // 400 ms of the first timer's 1000 remain after this. The delay of 1000 expected below thus
    // proves that the timer was replaced and not kept.
    clock->advance(600);
    // Without a listener the explicit connect is refused, which produces the second reconnect
    // request.
    peer.stopListening();
    client->connect(); // fails at once: a second request while the first timer waits
    ASSERT_TRUE(delegate->waitForPrefix(QStringLiteral("fail NSURLErrorDomain")));
    EXPECT_EQ(clock->pendingCount(), 1);
    EXPECT_EQ(clock->nextDelay(), 1000);
    clock->advance(1000);
    EXPECT_EQ(client->retryAttempt(), 1);
}

TEST_F(FayeClientTest, WithTheServerDownAttemptsFollowTheIntervalUntilTheBudgetIsSpent) {
    peer.stopListening();
    client->setMaximumRetryAttempts(3);
    client->setRetryInterval(2);
    client->connect();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // The refusal comes from a real socket and needs the event loop, while the retry itself
        // waits for the manual clock. The loop therefore alternates between waiting and advancing.
        ASSERT_TRUE(waitUntil([&] { return clock->pendingCount() == 1; })) << attempt;
        EXPECT_EQ(clock->nextDelay(), 2000);
        clock->advance(1999);
        // At 1999 of 2000 ms the attempt has not started. The count goes up with the last
        // millisecond.
        EXPECT_EQ(client->retryAttempt(), attempt - 1);
        clock->advance(1);
        EXPECT_EQ(client->retryAttempt(), attempt);
    }
    // Four failures: the explicit connect and the three retries it is allowed.
    ASSERT_TRUE(waitUntil([&] { return delegate->events.size() == 4; }));
    for (const QString& event : delegate->events) {
        EXPECT_TRUE(event.startsWith(QStringLiteral("fail NSURLErrorDomain -1004"))) << event.toStdString();
    }
    processEvents(20);
    EXPECT_EQ(clock->pendingCount(), 0);
    // The count stays at the limit. Only a successful handshake sets it back, and there was none.
    EXPECT_EQ(client->retryAttempt(), 3);
}

TEST_F(FayeClientTest, NoAutomaticReconnectWithoutBudgetNetworkOrPermission) {
    struct Case {
        const char* name;
        qint64 maximum;
        bool network;
        bool retry;
    };
    // Each row withholds one of the three conditions and grants the other two, so the missing
    // retry has a single explanation. All rows use the same client, so every row sets all three
    // values again.
    for (const Case& c :
         {Case{"no attempts allowed", 0, true, true}, Case{"network unavailable", 5, false, true},
          Case{"retrying switched off", 5, true, false}}) {
        SCOPED_TRACE(c.name);
        delegate->events.clear();
        // Only automatic retries ask for the network. The handshake below is started explicitly
        // and has to succeed in the second row too.
        networkAvailable = c.network;
        client->setMaximumRetryAttempts(c.maximum);
        client->setShouldRetryConnection(c.retry);
        ASSERT_NO_FATAL_FAILURE(handshake());
        peer.closeConnection(QWebSocketProtocol::CloseCodeNormal, QString());
        ASSERT_TRUE(waitUntil([&] { return delegate->events.contains(QStringLiteral("disconnect")); }));
        // Also what lets the next row begin: with no timer waiting, its handshake is the only
        // connection attempt.
        EXPECT_EQ(clock->pendingCount(), 0);
    }
}

TEST_F(FayeClientTest, AReconnectTimerThatFiresWhileConnectedDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    peer.closeConnection(QWebSocketProtocol::CloseCodeNormal, QString());
    ASSERT_TRUE(delegate->waitFor(QStringLiteral("disconnect")));
    ASSERT_EQ(clock->pendingCount(), 1);
    // Opens the second connection while the retry from the first one's end is still planned.
    ASSERT_NO_FATAL_FAILURE(handshake()); // an explicit connect wins the race
    clock->advance(1000);
    EXPECT_EQ(client->retryAttempt(), 0);
    // The first connection and the explicit second one. An attempt started by the old timer would
    // make it 3.
    EXPECT_EQ(peer.connections(), 2);
}

// Threads and lifetime

TEST_F(FayeClientTest, CallsFromAnotherThreadRunOnTheMainThreadInOrder) {
    // The handshake is done first, so the subscription made on the worker is written at once and
    // can be seen at the peer.
    ASSERT_NO_FATAL_FAILURE(handshake());
    peer.clearReceived();
    std::atomic<bool> done{false};
    QSet<QString> seen;
    std::thread worker([&] {
        client->setExtension(QJsonObject{{QStringLiteral("k"), 1}}, QStringLiteral("/w"));
        client->subscribeToChannel(QStringLiteral("/w"));
        seen = client->subscriptions(); // waits for the main thread, after the calls above
        done = true;
    });
    // The event loop has to run before the join. The worker waits in subscriptions() for the main
    // thread, so joining straight away would block both for good.
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(seen, QSet<QString>{QStringLiteral("/w")});
    ASSERT_TRUE(peer.waitForFrames(1));
    // The extension was set before the subscription was requested. Finding it in the frame shows
    // that the two calls kept their order on the way to the main thread.
    EXPECT_EQ(peer.receivedMessages().first().value(QStringLiteral("ext")).toObject(),
              (QJsonObject{{QStringLiteral("k"), 1}}));
}

TEST_F(FayeClientTest, ReleasingTheClientOnAnotherThreadClosesItsSocketOnTheMainThreadSilently) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    // The move leaves the fixture's pointer empty, so resetting the captured one gives up the
    // client on the worker thread.
    std::thread worker([c = std::move(client)]() mutable { c.reset(); });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return !peer.hasSocket(); }));
    // Only the entry from the handshake. A client that is being released must not report the end
    // of its socket or plan a retry.
    EXPECT_EQ(delegate->events, QStringList{QStringLiteral("connect ") + peer.url().toString()});
    EXPECT_EQ(clock->pendingCount(), 0);
}

// The message record

TEST(FayeMessage, ImportTakesEachKnownKeyAndTreatsNullOrAnotherTypeAsAbsent) {
    // Every value has the type the record expects. authSuccessful is false while successful is
    // true, so mixing up the two would be noticed.
    const ORVQVFayeMessage full(parse(QStringLiteral(
        R"({"id":"7","channel":"/c","clientId":"x","successful":true,"authSuccessful":false,"version":"1.0",)"
        R"("minimumVersion":"1.0beta","supportedConnectionTypes":["websocket"],"advice":{"interval":0},)"
        R"("error":"e","subscription":"/s","timestamp":"2024-01-02T03:04:05.50","data":{"a":1},"ext":{"b":2}})")));
    EXPECT_EQ(full.Id(), QStringLiteral("7"));
    EXPECT_EQ(full.channel(), QStringLiteral("/c"));
    EXPECT_EQ(full.clientId(), QStringLiteral("x"));
    EXPECT_EQ(full.successful(), true);
    EXPECT_EQ(full.authSuccessful(), false);
    EXPECT_EQ(full.version(), QStringLiteral("1.0"));
    EXPECT_EQ(full.minimumVersion(), QStringLiteral("1.0beta"));
    EXPECT_EQ(full.supportedConnectionTypes(), QStringList{QStringLiteral("websocket")});
    EXPECT_EQ(full.advice(), (QJsonObject{{QStringLiteral("interval"), 0}}));
    EXPECT_EQ(full.error(), QStringLiteral("e"));
    EXPECT_EQ(full.subscription(), QStringLiteral("/s"));
    // The time has no zone and is read as UTC, and the fraction ".50" means 500 ms, not 50.
    EXPECT_EQ(full.timestamp(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 500), Qt::UTC));
    EXPECT_EQ(full.data(), (QJsonObject{{QStringLiteral("a"), 1}}));
    EXPECT_EQ(full.ext(), (QJsonObject{{QStringLiteral("b"), 2}}));

    // Covers both ways a key can be unusable: null (id, successful, error) and the wrong type (a
    // number as channel, a text as data). Each must read as if the key were missing, without
    // affecting the others.
    const ORVQVFayeMessage odd(parse(QStringLiteral(
        R"({"id":null,"channel":5,"successful":null,"data":"text","timestamp":1700000000,"error":null})")));
    EXPECT_TRUE(odd.Id().isNull());
    EXPECT_TRUE(odd.channel().isNull());
    // successful is optional, so absent stays distinct from false.
    EXPECT_FALSE(odd.successful().has_value());
    EXPECT_FALSE(odd.data().has_value());
    EXPECT_TRUE(odd.error().isNull());
    // A number is accepted as a timestamp as well and counts seconds since the epoch, not
    // milliseconds.
    EXPECT_EQ(odd.timestamp(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    // Text that is not a date leaves the timestamp absent and does not turn it into an invalid
    // QDateTime.
    EXPECT_FALSE(ORVQVFayeMessage(parse(QStringLiteral(R"({"timestamp":"soon"})"))).timestamp().has_value());
}

} // namespace
