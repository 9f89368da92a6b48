/*
 * Tests how the messaging client renews a rejected token. When a 401 carries the code
 * invalid_auth, the client asks its delegate for a new token, stores it through a block and issues
 * the same request again, up to five times, before the caller gets one answer. The fixture joins
 * these pieces around a local server that plays scripted replies: the stored token is what the
 * headers block puts into the next request. Completions and delegate calls may arrive on another
 * thread, so shared values sit behind mutexes and the tests poll before they read.
 */
#include "foundation/ORVOrvMessagingSdkApiClient.h"
#include "foundation/ORVRemoteResponse.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>

using orv::test::RecordedRequest;
using orv::test::ScriptedReply;
using orv::test::TestHttpServer;
using orv::test::waitUntil;

namespace {

// The one refusal in these tests that starts a renewal: the code has to sit inside an error
// object.
const QByteArray InvalidAuth = R"({"error":{"code":"invalid_auth","description":"expired"}})";

// Hands out "token-1", "token-2", ... at once, unless told to keep the handler.
class TokenDelegate : public ORVAuthenticationDelegate {
public:
    // The handler is called with the mutex held, so a re-issued request must not come back into
    // this method on the same thread before the handler returns.
    bool onInvalidToken(const ORVError& error, ORVAuthenticationCompletionBlock handler) override {
        std::lock_guard lock(mutex);
        // Counted before the switches are looked at, so a delegate that declines is counted as
        // asked too. The same number names the token: the first call hands out "token-1".
        ++asked;
        lastError = error;
        if (!answers) {
            // False means that the handler will not be called, so the client has to answer the
            // caller itself.
            return false;
        }
        if (keepHandler) {
            kept = handler;
            return true;
        }
        handler(QStringLiteral("token-%1").arg(asked));
        if (callTwice) {
            handler(QStringLiteral("again"));
        }
        return true;
    }

    std::mutex mutex;
    int asked = 0;
    ORVError lastError;
    bool answers = true;
    bool keepHandler = false;
    bool callTwice = false;
    ORVAuthenticationCompletionBlock kept;
};

// Counts completions so that a second answer is noticed; error and object hold those of the latest
// call. The completion keeps a pointer to this struct, which must outlive the request.
struct Answer {
    std::mutex mutex;
    int calls = 0;
    std::optional<ORVError> error;
    QJsonValue object;

    ORVApiClientCompletion completion() {
        return [this](const ORVApiTask&, const std::optional<ORVError>& e, const QJsonValue& o) {
            std::lock_guard lock(mutex);
            ++calls;
            error = e;
            object = o;
        };
    }
    // Taking the lock here also orders memory: after a non-zero count the tests read error and
    // object directly.
    int count() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// The messaging client as the dependency manager wires it: the stored token goes into the
// Authorization header of the next request.
struct Fixture {
    TestHttpServer server;
    std::shared_ptr<TokenDelegate> delegate = std::make_shared<TokenDelegate>();
    std::mutex mutex;
    QString token = QStringLiteral("token-0");
    QStringList stored;
    // Declared last so that it is destroyed first, while the token, the mutex and the server that
    // its blocks and requests use still exist.
    std::shared_ptr<ORVOrvMessagingSdkApiClient> client;

    Fixture() {
        // This block and the headers block may run on different threads, so both take the
        // fixture's mutex around the token.
        client = std::make_shared<ORVOrvMessagingSdkApiClient>(server.baseUrl(), delegate, [this](const QString& t) {
            std::lock_guard lock(mutex);
            token = t;
            stored.append(t);
        });
        client->setHeadersBlock([this] {
            std::lock_guard lock(mutex);
            return ORVApiClientHeaders{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
        });
    }

    // The path refuses with the code the first `refusals` times, then succeeds.
    void refuse(const QString& path, int refusals, const QByteArray& body = InvalidAuth) {
        // Queued replies are used up before the standing one. With one refusal, the first request
        // gets the 401 and the next gets the 200.
        for (int i = 0; i < refusals; ++i) {
            server.queueReply(path, ScriptedReply::json(401, body));
        }
        server.setReply(path, ScriptedReply::json(200, R"({"ok":true})"));
    }

    // A GET of /r refused once, whose renewal waits for the host: true once the delegate
    // has been asked and has kept its handler.
    bool getRefusedOnceWithTheHandlerKept(Answer& answer) {
        delegate->keepHandler = true;
        refuse(QStringLiteral("/r"), 1);
        client->GET(QStringLiteral("/r"), std::nullopt, answer.completion());
        return waitUntil([this] {
            // The delegate is called away from the test thread, so its mutex is taken even to look
            // at the kept handler.
            std::lock_guard lock(delegate->mutex);
            return bool(delegate->kept);
        });
    }

    QList<QByteArray> authorizations() const {
        QList<QByteArray> result;
        for (const RecordedRequest& request : server.requests()) {
            result.append(request.header("Authorization"));
        }
        return result;
    }
};

} // namespace

TEST(ServiceClient, SixRefusalsAskTheHostFiveTimesThenAnswerWithTheRefusal) {
    Fixture f;
    // The first request and five re-issues use up all six refusals. The standing 200 is never
    // reached, so one re-issue too many would show up as a success.
    f.refuse(QStringLiteral("/v2/apps/a/login"), 6);
    Answer answer;
    f.client->requestWithMethod(QStringLiteral("POST"), QStringLiteral("/v2/apps/a/login"),
                                QJsonObject{{QStringLiteral("userId"), QStringLiteral("u")}}, answer.completion());
    ASSERT_TRUE(waitUntil([&] { return answer.count() > 0; }));
    // Leaves time for a second answer to arrive, so that the count of 1 means something.
    orv::test::processEvents(50);

    EXPECT_EQ(answer.count(), 1);
    EXPECT_EQ(f.delegate->asked, 5);
    ASSERT_TRUE(answer.error);
    // The caller sees the general code for a bad server response; the HTTP status 401 is found
    // only in the user info.
    EXPECT_EQ(answer.error->code, -1011);
    EXPECT_EQ(answer.error->userInfo.value(ORVErrorStatusCode).toLongLong(), 401);
    EXPECT_EQ(answer.object.toObject().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")),
              QStringLiteral("invalid_auth"));
    // Each re-issue carries the token stored just before it.
    EXPECT_EQ(f.authorizations(), (QList<QByteArray>{"Bearer token-0", "Bearer token-1", "Bearer token-2",
                                                     "Bearer token-3", "Bearer token-4", "Bearer token-5"}));
    for (const RecordedRequest& request : f.server.requests()) {
        EXPECT_EQ(request.body, QByteArray(R"({"userId":"u"})"));
    }

    // The host is given a different error from the caller's: its own domain, and the HTTP status
    // itself as the code.
    const ORVError& renewal = f.delegate->lastError;
    EXPECT_EQ(renewal.domain, QStringLiteral("ORVErrorDomainIdentifier"));
    EXPECT_EQ(renewal.code, 401);
    EXPECT_EQ(renewal.userInfo.value(QStringLiteral("ORVErrorCodeIdentifier")).toString(), QStringLiteral("invalid_auth"));
    EXPECT_EQ(renewal.userInfo.value(QStringLiteral("ORVStatusCodeIdentifier")).toLongLong(), 401);
}

TEST(ServiceClient, OneRefusalThenSuccessAnswersOnceForEveryKindOfRequest) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes need not form a real image, since the file is uploaded as it is; it only must not
    // be empty.
    file.write("png-bytes");
    file.close();

    // All kinds go to /r, so the same script of one refusal and then success fits each of them.
    const std::function<void(ORVOrvMessagingSdkApiClient&, ORVApiClientCompletion)> kinds[] = {
        [](ORVOrvMessagingSdkApiClient& c, ORVApiClientCompletion done) {
            c.GET(QStringLiteral("/r"), QJsonObject{{QStringLiteral("offset"), 0}}, std::move(done));
        },
        [](ORVOrvMessagingSdkApiClient& c, ORVApiClientCompletion done) {
            c.requestWithMethod(QStringLiteral("PUT"), QStringLiteral("/r"), std::nullopt, std::move(done));
        },
        [&path](ORVOrvMessagingSdkApiClient& c, ORVApiClientCompletion done) {
            c.uploadFile(QUrl::fromLocalFile(path), QStringLiteral("/r"), std::nullopt, {}, std::move(done));
        },
        [](ORVOrvMessagingSdkApiClient& c, ORVApiClientCompletion done) {
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(Qt::green);
            c.uploadImage(image, QStringLiteral("/r"), std::move(done));
        },
    };
    int kind = 0;
    for (const auto& issue : kinds) {
        SCOPED_TRACE(kind++);
        // A new fixture for each kind starts the token, the counters and the server's record from
        // the beginning.
        Fixture f;
        f.refuse(QStringLiteral("/r"), 1);
        Answer answer;
        issue(*f.client, answer.completion());
        ASSERT_TRUE(waitUntil([&] { return answer.count() > 0; }));
        orv::test::processEvents(50);
        EXPECT_EQ(answer.count(), 1);
        EXPECT_FALSE(answer.error);
        EXPECT_EQ(answer.object.toObject().value(QStringLiteral("ok")), true);
        EXPECT_EQ(f.delegate->asked, 1);
        EXPECT_EQ(f.stored, QStringList{QStringLiteral("token-1")});
        const QList<RecordedRequest> requests = f.server.requests();
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests[1].method, requests[0].method);
        EXPECT_EQ(requests[1].rawTarget, requests[0].rawTarget);
        // Sizes are compared, not bytes: a multipart boundary is drawn at random and may differ
        // between the two requests, while its length is fixed.
        EXPECT_EQ(requests[1].body.size(), requests[0].body.size());
    }
}

TEST(ServiceClient, OtherRefusalsAndMissingDelegatesAnswerAtOnce) {
    struct Case {
        const char* name;
        QByteArray body;
        bool delegateAnswers;
        bool delegateGone;
    };
    // The first body has another error code, and the second has the right text but as a plain
    // string, so neither may start a renewal. In the third the delegate is asked and declines, and
    // in the last there is no one left to ask.
    const Case cases[] = {
        {"unauthorized", R"({"error":{"code":"unauthorized","description":"no"}})", true, false},
        {"error not an object", R"({"error":"invalid_auth"})", true, false},
        {"delegate does not answer", InvalidAuth, false, false},
        {"delegate gone", InvalidAuth, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // A success waits behind the single refusal, so a re-issue that should not happen would
        // show up as a missing error and a second request.
        f.refuse(QStringLiteral("/r"), 1, c.body);
        f.delegate->answers = c.delegateAnswers;
        int asked = 0;
        if (c.delegateGone) {
            // Drops the fixture's reference before any request. The client must not keep the
            // delegate alive itself, or the renewal would go ahead here.
            f.delegate.reset();
        }
        Answer answer;
        f.client->GET(QStringLiteral("/r"), std::nullopt, answer.completion());
        ASSERT_TRUE(waitUntil([&] { return answer.count() > 0; }));
        orv::test::processEvents(30);
        if (f.delegate) {
            asked = f.delegate->asked;
        }
        // The condition groups as (answers or gone) ? 0 : 1. Only the declining delegate is
        // expected to have been asked, once.
        EXPECT_EQ(asked, c.delegateAnswers || c.delegateGone ? 0 : 1);
        EXPECT_EQ(answer.count(), 1);
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(answer.error->code, -1011);
        EXPECT_EQ(f.server.requestCount(), 1);
        EXPECT_TRUE(f.stored.isEmpty());
    }
}

TEST(ServiceClient, TheRenewalHandlerActsOnlyOnce) {
    Fixture f;
    // The delegate calls the handler with "token-1" and then with "again". The second call must
    // neither store a token nor send a third request.
    f.delegate->callTwice = true;
    f.refuse(QStringLiteral("/r"), 1);
    Answer answer;
    f.client->requestWithMethod(QStringLiteral("POST"), QStringLiteral("/r"), QJsonObject{{QStringLiteral("m"), 1}},
                                answer.completion());
    ASSERT_TRUE(waitUntil([&] { return answer.count() > 0; }));
    orv::test::processEvents(100);
    EXPECT_EQ(answer.count(), 1);
    EXPECT_EQ(f.server.requestCount(), 2);
    EXPECT_EQ(f.stored, QStringList{QStringLiteral("token-1")});
}

TEST(ServiceClient, HandlerCalledLaterFromAnotherThreadReissuesFromThere) {
    Fixture f;
    Answer answer;
    ASSERT_TRUE(f.getRefusedOnceWithTheHandlerKept(answer));
    EXPECT_EQ(answer.count(), 0) << "the caller waits for the host";
    // Copied out, so the thread uses its own handler and does not touch the delegate.
    const ORVAuthenticationCompletionBlock handler = f.delegate->kept;
    std::thread host([handler] { handler(QStringLiteral("fresh")); });
    host.join();
    ASSERT_TRUE(waitUntil([&] { return answer.count() > 0; }));
    EXPECT_FALSE(answer.error);
    // value(1) gives an empty array when no second request was made, so the check fails cleanly
    // instead of reading past the end.
    EXPECT_EQ(f.authorizations().value(1), QByteArray("Bearer fresh"));
}

TEST(ServiceClient, HandlerCalledAfterTheClientIsGoneAnswersWithTheRefusal) {
    Fixture f;
    Answer answer;
    ASSERT_TRUE(f.getRefusedOnceWithTheHandlerKept(answer));
    // The completion that asked the delegate holds the client until it returns, on the
    // session's thread: the client is gone only once that reference is dropped too.
    std::weak_ptr<ORVOrvMessagingSdkApiClient> weak = f.client;
    f.client.reset();
    ASSERT_TRUE(waitUntil([&weak] { return weak.expired(); }));
    // The refusal is delivered inside this call, which is why the count is checked without
    // waiting. The late token is neither stored nor used.
    f.delegate->kept(QStringLiteral("late"));
    EXPECT_EQ(answer.count(), 1);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->code, -1011);
    EXPECT_TRUE(f.stored.isEmpty());
    EXPECT_EQ(f.server.requestCount(), 1);
}

TEST(RemoteResponse, CarriesStatusHeadersAndTheServiceErrorCode) {
    orv::platform::HttpResponse http;
    http.statusCode = 409;
    http.headers.add(QStringLiteral("X-A"), QStringLiteral("1"));
    ORVRemoteResponse response(http, ORVError(orv::platform::URLErrorDomain, -1011));
    EXPECT_EQ(response.statusCode(), 409);
    EXPECT_EQ(response.headers().value(QStringLiteral("X-A")).toString(), QStringLiteral("1"));
    // An HTTP error alone gives no service code; that comes from the body, which has not been read
    // in yet.
    EXPECT_TRUE(response.orvErrorCode().isNull());

    response.deserialize(QJsonDocument::fromJson(R"({"error":"flat"})").object());
    // A plain string under "error" holds no code, so the result stays null.
    EXPECT_TRUE(response.orvErrorCode().isNull());
    response.deserialize(QJsonDocument::fromJson(R"({"error":{"code":"bad_request"}})").object());
    EXPECT_EQ(response.orvErrorCode(), QStringLiteral("bad_request"));

    // Without an HTTP response the status is 0 and the headers are empty, so callers need no check
    // of their own before reading them.
    ORVRemoteResponse none(std::nullopt, std::nullopt);
    EXPECT_EQ(none.statusCode(), 0);
    EXPECT_TRUE(none.headers().isEmpty());
}

TEST(ServiceClient, DestructionMidRequestAnswersOnceWithCancelled) {
    Fixture f;
    // The server keeps the reply back, so the request is still open when the client goes away.
    f.server.setReply(QStringLiteral("/held"), ScriptedReply::held(ScriptedReply::json(401, InvalidAuth)));
    Answer answer;
    f.client->GET(QStringLiteral("/held"), std::nullopt, answer.completion());
    // Makes sure the request has reached the server before the client is destroyed; otherwise the
    // test could cancel one that was never sent.
    f.server.expectRequest("GET", QStringLiteral("/held"));
    f.client.reset();
    // Checked without waiting: the answer has to have been given by the time reset() returns.
    ASSERT_EQ(answer.count(), 1);
    EXPECT_EQ(answer.error->code, -999);
    // The reply held back was an invalid_auth refusal, yet a cancelled request must not start a
    // renewal.
    EXPECT_EQ(f.delegate->asked, 0);
}
