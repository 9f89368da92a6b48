/*
 * Exercises the queue that carries remote objects to and from the service, first over a real
 * client and a local HTTP server, then over a fake client whose answers the test gives by hand.
 * Requests are queued from the test thread; callbacks land on the queue's thread and are gathered
 * in a mutex-guarded collector, which the test polls until the expected count is reached. In the
 * tests with the fake client a manual clock is current, so the thirty-second reply limit is
 * crossed by advancing it, not by waiting. That clock has to be installed before the synchronizer
 * is used.
 */
#include "RemoteFakes.h"

#include "foundation/ORVApiClient.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "platform/core/Clock.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace orv::platform;
using orv::test::ManualApiClient;
using orv::test::RemoteProfile;
using orv::test::waitUntil;

namespace {

//! Collects responses in the order they arrive, from whichever thread.
class Responses {
public:
    // The callback captures this collector by pointer, so the collector must outlive the requests
    // it is handed to. The tests wait for the expected number of responses before they leave their
    // scope.
    ORVRemoteResponseCallback collect(const QString& label) {
        return [this, label](const std::shared_ptr<ORVRemoteResponse>& response) {
            // Label and response are appended under one lock, so the same index in both lists
            // belongs to the same reply.
            std::lock_guard lock(mutex_);
            labels_.append(label);
            responses_.push_back(response);
        };
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(responses_.size());
    }
    // An index beyond the responses received throws std::out_of_range, so wait on count() first.
    // The shared pointer is returned by value and stays valid while the vector grows.
    std::shared_ptr<ORVRemoteResponse> at(int index) const {
        std::lock_guard lock(mutex_);
        return responses_.at(static_cast<size_t>(index));
    }
    QStringList labels() const {
        std::lock_guard lock(mutex_);
        return labels_;
    }

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    QStringList labels_;
    std::vector<std::shared_ptr<ORVRemoteResponse>> responses_;
};

// The current clock is global state: it is set before each test body and cleared afterwards, so
// that the manual clock does not stay current for tests that follow.
class ManualClockTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::setCurrent(clock); }
    void TearDown() override { Clock::setCurrent(nullptr); }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

using RemoteObjectSynchronizerWait = ManualClockTest;

} // namespace

TEST(RemoteObjectSynchronizer, FetchesAndSynchronisesOverTheService) {
    orv::test::TestHttpServer server;
    auto client = std::make_shared<ORVApiClient>(server.baseUrl());
    auto synchronizer = std::make_shared<ORVRemoteObjectSynchronizer>(client);
    auto profile = std::make_shared<RemoteProfile>();
    Responses responses;
    QString nameSeenByCallback;
    bool callbackOnQueue = false;

    // No fetch method: GET without parameters; the reply is taken into the object first.
    server.queueReply(QStringLiteral("/v2/profile"), orv::test::ScriptedReply::json(200, R"({"name":"fetched"})"));
    synchronizer->fetch(profile, [&](const std::shared_ptr<ORVRemoteResponse>& response) {
        nameSeenByCallback = profile->name();
        callbackOnQueue = synchronizer->isOperationQueueThread();
        // Collected last on purpose. The two plain variables above are written on the queue's
        // thread, and the collector's mutex makes them visible to the test thread, which reads
        // them only after count() has returned 1.
        responses.collect(QStringLiteral("fetch"))(response);
    });
    ASSERT_TRUE(waitUntil([&] { return responses.count() == 1; }));
    auto request = server.expectRequest("GET", QStringLiteral("/v2/profile"));
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_TRUE(request.query.isEmpty());
    EXPECT_EQ(nameSeenByCallback, QStringLiteral("fetched"));
    EXPECT_TRUE(callbackOnQueue);
    // The object is filled off the calling thread, so a record has to tolerate being written
    // there.
    EXPECT_NE(profile->deserializeThread(), QThread::currentThread());
    EXPECT_EQ(responses.at(0)->statusCode(), 200);
    EXPECT_FALSE(responses.at(0)->error());

    // A synchronise method of its own: the object's parameters as the body. An empty reply
    // leaves the object as it was.
    profile->setSynchronizeMethod(QStringLiteral("PUT"));
    // A local value that differs from the fetched one shows both what is sent and whether the
    // reply overwrites it.
    profile->setName(QStringLiteral("local"));
    server.queueReply(QStringLiteral("/v2/profile"), orv::test::ScriptedReply::json(200, "{}"));
    synchronizer->synchronize(profile, responses.collect(QStringLiteral("put")));
    ASSERT_TRUE(waitUntil([&] { return responses.count() == 2; }));
    request = server.expectRequest("PUT", QStringLiteral("/v2/profile"));
    // Compared as parsed objects, so that spacing in the body does not matter.
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(), (QJsonObject{{QStringLiteral("name"), QStringLiteral("local")}}));
    EXPECT_EQ(profile->name(), QStringLiteral("local"));

    // A refusal: the service's error code, the body, and the object untouched.
    profile->setSynchronizeMethod(std::nullopt);
    // The refusal also carries a name. Had the body been taken into the object despite the 400,
    // the name would become "x" and the last name check would fail.
    server.queueReply(QStringLiteral("/v2/profile"),
                      orv::test::ScriptedReply::json(400, R"({"error":{"code":"bad_request","description":"no"},"name":"x"})"));
    synchronizer->synchronize(profile, responses.collect(QStringLiteral("post")));
    ASSERT_TRUE(waitUntil([&] { return responses.count() == 3; }));
    server.expectRequest("POST", QStringLiteral("/v2/profile"));
    const auto refused = responses.at(2);
    ASSERT_TRUE(refused->error());
    EXPECT_EQ(refused->error()->code, URLErrorBadServerResponse);
    EXPECT_EQ(refused->orvErrorCode(), QStringLiteral("bad_request"));
    EXPECT_EQ(refused->statusCode(), 400);
    EXPECT_TRUE(refused->responseObject().isObject());
    EXPECT_EQ(profile->name(), QStringLiteral("local"));
    server.expectNoMoreRequests();
}

TEST_F(RemoteObjectSynchronizerWait, ReplyTimesOutAfterThirtySecondsAndALateReplyIsDropped) {
    auto client = std::make_shared<ManualApiClient>();
    auto synchronizer = std::make_shared<ORVRemoteObjectSynchronizer>(client);
    auto first = std::make_shared<RemoteProfile>();
    auto second = std::make_shared<RemoteProfile>();
    Responses responses;
    synchronizer->fetch(first, responses.collect(QStringLiteral("first")));
    // Queued behind the first, which is still unanswered; the client must not see this request
    // until the first one ends.
    synchronizer->fetch(second, responses.collect(QStringLiteral("second")));

    ASSERT_TRUE(waitUntil([&] { return client->callCount() == 1; }));
    // One millisecond short of the limit. The 60 ms of real event processing gives a response that
    // comes too early the chance to show up.
    clock->advance(29'999);
    orv::test::processEvents(60);
    EXPECT_EQ(responses.count(), 0);
    EXPECT_EQ(client->callCount(), 1); // the queue waits with the first request

    // The last millisecond makes 30,000 in all and ends the wait.
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return responses.count() == 1; }));
    const auto timedOut = responses.at(0);
    EXPECT_EQ(timedOut->error(), ORVError(URLErrorDomain, URLErrorTimedOut));
    EXPECT_FALSE(timedOut->httpResponse());
    EXPECT_TRUE(timedOut->responseObject().isNull());

    // The timeout frees the queue, and only then does the second request reach the client.
    ASSERT_TRUE(waitUntil([&] { return client->callCount() == 2; }));
    // Call 0 is answered after its timeout and before call 1, while the second operation is
    // waiting. The late reply must neither fill the first object nor be mistaken for the second
    // one's answer.
    client->answer(0, std::nullopt, QJsonObject{{QStringLiteral("name"), QStringLiteral("late")}});
    client->answer(1, std::nullopt, QJsonObject{{QStringLiteral("name"), QStringLiteral("second")}});
    ASSERT_TRUE(waitUntil([&] { return responses.count() == 2; }));
    EXPECT_EQ(responses.labels(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(second->name(), QStringLiteral("second"));
    // Time for a stray third callback to arrive before the count is checked again.
    orv::test::processEvents(30);
    EXPECT_EQ(responses.count(), 2);
    EXPECT_TRUE(first->name().isEmpty());
}

TEST_F(RemoteObjectSynchronizerWait, RequestsThatCannotBeSentCompleteAtOnce) {
    auto client = std::make_shared<ManualApiClient>();
    auto synchronizer = std::make_shared<ORVRemoteObjectSynchronizer>(client);
    Responses responses;

    // The client answers inside the call, before the wait begins.
    client->answerAtOnceWith = ORVError(URLErrorDomain, URLErrorCannotDecodeRawData);
    synchronizer->synchronize(std::make_shared<RemoteProfile>(), responses.collect(QStringLiteral("unbuildable")));
    // A record without a path sends nothing.
    auto pathless = std::make_shared<RemoteProfile>();
    pathless->setPath(QString());
    synchronizer->fetch(pathless, responses.collect(QStringLiteral("pathless")));

    ASSERT_TRUE(waitUntil([&] { return responses.count() == 2; }));
    EXPECT_EQ(responses.at(0)->error()->code, URLErrorCannotDecodeRawData);
    // This code differs from the one the fake client was given, so the failure comes from the
    // missing path and not from the client.
    EXPECT_EQ(responses.at(1)->error()->code, URLErrorBadURL);
    // The fake does not count a request it answers at once, so the total is zero although the
    // first one did reach it.
    EXPECT_EQ(client->callCount(), 0);
    // A new ManualClock gives the starting time; an equal reading means that neither request ended
    // through the reply limit.
    EXPECT_EQ(clock->nowMs(), ManualClock().nowMs()); // no time passed
}

TEST_F(RemoteObjectSynchronizerWait, DestructionDropsQueuedOperationsWithoutWaitingForTheRunningOne) {
    auto client = std::make_shared<ManualApiClient>();
    auto synchronizer = std::make_shared<ORVRemoteObjectSynchronizer>(client);
    Responses responses;
    // The queued callback captures this token by value. Once the test drops its own reference, the
    // weak pointer expires exactly when the callback is destroyed, which shows that the queued
    // operation is gone.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> queuedCallbackAlive = token;

    synchronizer->fetch(std::make_shared<RemoteProfile>(), responses.collect(QStringLiteral("running")));
    synchronizer->fetch(std::make_shared<RemoteProfile>(),
                        [token, &responses](const auto& response) { responses.collect(QStringLiteral("queued"))(response); });
    token.reset();
    ASSERT_TRUE(waitUntil([&] { return client->callCount() == 1; }));

    synchronizer.reset(); // returns while the first operation still waits
    EXPECT_TRUE(queuedCallbackAlive.expired());

    // The running operation outlives the synchronizer and still delivers its answer, while the
    // queued one never reaches the client.
    client->answer(0, std::nullopt, QJsonValue());
    ASSERT_TRUE(waitUntil([&] { return responses.count() == 1; }));
    orv::test::processEvents(30);
    EXPECT_EQ(responses.labels(), QStringList{QStringLiteral("running")});
    EXPECT_EQ(client->callCount(), 1);
}
