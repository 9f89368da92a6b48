/*
 * Exercises the HTTP client alone, mostly against a small scripted server on this machine. A test
 * sets a scripted reply, sends a request with an `Answer` as its completion, waits for it, then
 * compares both ends: what the server received and what the completion was given. Completions can
 * run off the main thread, so an `Answer` guards its fields with a mutex and has to outlive its
 * request. Besides URLs, headers and errors, the tests cover the points where a callback could be
 * lost, repeated or kept too long.
 */
#include "foundation/ORVApiClient.h"
#include "platform/core/MainQueue.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <mutex>

using orv::test::ScriptedReply;
using orv::test::TestHttpServer;
using orv::test::waitUntil;

namespace {

// What one completion delivered.
struct Answer {
    std::mutex mutex;
    // A count and not a flag, so that a completion delivered twice is noticed.
    int calls = 0;
    bool onMainThread = false;
    ORVApiTask task;
    std::optional<ORVError> error;
    QJsonValue object;

    // Captures a plain pointer to this object and overwrites the previous values on each call.
    // Everything is stored under the lock, so whoever sees the raised count also sees the complete
    // answer.
    ORVApiClientCompletion completion() {
        return [this](const ORVApiTask& t, const std::optional<ORVError>& e, const QJsonValue& o) {
            std::lock_guard lock(mutex);
            ++calls;
            onMainThread = orv::platform::MainQueue::isMainThread();
            task = t;
            error = e;
            object = o;
        };
    }
    int count() {
        std::lock_guard lock(mutex);
        return calls;
    }
    // Returns after the first call. Tests that care about a second one process more events and
    // then read `count()`.
    bool wait() {
        return waitUntil([this] { return count() > 0; });
    }
};

} // namespace

TEST(ApiClient, JoinsPathsToTheBaseUrl) {
    struct Case {
        const char* base;
        const char* path;
        const char* url;
    };
    // One slash joins base and path whether or not the base ends in one. Escapes pass through
    // unchanged: %2F must not turn into a slash, nor %20 into %2520. With an empty base the path
    // stands alone.
    const Case cases[] = {
        {"https://api.example.com/base/", "/p", "https://api.example.com/base/p"},
        {"https://api.example.com/base", "/p", "https://api.example.com/base/p"},
        {"https://api.example.com", "/v2/apps/a", "https://api.example.com/v2/apps/a"},
        {"https://api.example.com/base/", "https://other.example.com/x?y=1",
         "https://other.example.com/x?y=1"},
        // Only a path that begins with a scheme is a whole URL; the scheme's case does not matter.
        {"https://api.example.com/", "/go?next=http://elsewhere",
         "https://api.example.com/go?next=http://elsewhere"},
        {"https://api.example.com/", "HTTP://other.example.com/x", "http://other.example.com/x"},
        {"https://api.example.com/", "Https://other.example.com/x", "https://other.example.com/x"},
        {"https://api.example.com/b%20x/", "/c/a%2Fb%3F", "https://api.example.com/b%20x/c/a%2Fb%3F"},
        {"", "/p", "/p"},
    };
    for (const Case& c : cases) {
        ORVApiClient client(QString::fromLatin1(c.base));
        const orv::platform::UrlRequest request =
            client.newRequestWithMethod(QStringLiteral("DELETE"), QString::fromLatin1(c.path));
        // Compares the encoded form, since a decoded URL would hide differences in escaping.
        EXPECT_EQ(request.url.toEncoded(), QByteArray(c.url)) << c.base << " + " << c.path;
        EXPECT_EQ(request.method, QStringLiteral("DELETE"));
    }
}

TEST(ApiClient, AWholeUrlInAnyCaseMeetsTheTransportRules) {
    ORVApiClient client(QStringLiteral("https://api.example.com/"));
    // The host is the same as in the base URL, so the scheme is what gets these refused. The
    // mixed-case spellings make sure that the rule cannot be passed by by writing the scheme
    // differently.
    for (const char* url :
         {"http://api.example.com/x", "HTTP://api.example.com/x", "hTtP://api.example.com/x"}) {
        Answer answer;
        client.GET(QString::fromLatin1(url), std::nullopt, answer.completion());
        ASSERT_TRUE(answer.wait()) << url;
        std::lock_guard lock(answer.mutex);
        ASSERT_TRUE(answer.error) << url;
        EXPECT_EQ(answer.error->code, orv::platform::URLErrorAppTransportSecurityRequiresSecureConnection)
            << url;
    }
}

TEST(ApiClient, SendsHeadersFromTheCallbackThenItsUserAgentAndTheBody) {
    TestHttpServer server;
    server.setReply(QStringLiteral("/base/items"), ScriptedReply::json(200, R"({"ok":1})"));
    // The base ends in a slash and the path begins with one, so "/base/" and "/items" must meet as
    // /base/items.
    auto client = std::make_shared<ORVApiClient>(server.baseUrl() + QStringLiteral("/base/"));
    int asked = 0;
    client->setHeadersBlock([&asked] {
        ++asked;
        return ORVApiClientHeaders{{QStringLiteral("x-tulmer-appid"), QStringLiteral("app")}};
    });

    Answer first;
    client->requestWithMethod(QStringLiteral("POST"), QStringLiteral("/items"), QJsonObject{{QStringLiteral("a"), 1}},
                              first.completion());
    ASSERT_TRUE(first.wait());
    const auto sent = server.expectRequest("POST", QStringLiteral("/base/items"));
    EXPECT_EQ(sent.header("x-tulmer-appid"), QByteArray("app"));
    EXPECT_EQ(sent.header("User-Agent"), client->userAgent().toUtf8());
    EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    EXPECT_EQ(sent.body, QByteArray(R"({"a":1})"));
    {
        // The inner block limits the lock to these checks.
        std::lock_guard lock(first.mutex);
        EXPECT_FALSE(first.error);
        // Completions are delivered off the main thread, so callers that touch main-thread state
        // have to switch over themselves.
        EXPECT_FALSE(first.onMainThread);
        EXPECT_EQ(first.object.toObject().value(QStringLiteral("ok")).toInt(), 1);
    }

    // The callback's own User-Agent and Content-Type win; it is asked again for each request.
    client->setHeadersBlock([&asked] {
        ++asked;
        return ORVApiClientHeaders{{QStringLiteral("User-Agent"), QStringLiteral("Host/9")},
                                   {QStringLiteral("Content-Type"), QStringLiteral("application/vnd.x")}};
    });
    Answer second;
    client->GET(QStringLiteral("/items"), QJsonObject{{QStringLiteral("q"), QStringLiteral("a b")}}, second.completion());
    ASSERT_TRUE(second.wait());
    const auto get = server.expectRequest("GET", QStringLiteral("/base/items"));
    EXPECT_EQ(get.header("User-Agent"), QByteArray("Host/9"));
    EXPECT_EQ(get.header("Content-Type"), QByteArray("application/vnd.x"));
    // For a GET the parameters go into the query and the body stays empty. The space is written as
    // %20, not as a plus sign.
    EXPECT_EQ(get.query, QStringLiteral("q=a%20b"));
    EXPECT_TRUE(get.body.isEmpty());
    // Both callbacks raise the same counter, so 2 means one call for each of the two requests.
    EXPECT_EQ(asked, 2);
    server.expectNoMoreRequests();
}

TEST(ApiClient, TurnsStatusesAndContentTypesIntoErrors) {
    TestHttpServer server;
    // An empty 204 counts as success even though it is labelled text/html; the same type with
    // content on a 200 is an error below.
    server.setReply(QStringLiteral("/empty"), ScriptedReply::text(204, "text/html", ""));
    server.setReply(QStringLiteral("/refused"),
                    ScriptedReply::json(401, R"({"error":{"code":"invalid_auth","description":"bad token"}})"));
    server.setReply(QStringLiteral("/gateway"), ScriptedReply::text(502, "text/html", "<html>Bad gateway</html>"));
    server.setReply(QStringLiteral("/html"), ScriptedReply::text(200, "text/html; charset=utf-8", "<p>hi</p>"));
    auto client = std::make_shared<ORVApiClient>(server.baseUrl());

    Answer empty, refused, gateway, html;
    client->GET(QStringLiteral("/empty"), std::nullopt, empty.completion());
    client->GET(QStringLiteral("/refused"), std::nullopt, refused.completion());
    client->GET(QStringLiteral("/gateway"), std::nullopt, gateway.completion());
    client->GET(QStringLiteral("/html"), std::nullopt, html.completion());
    // The four requests overlap, so the wait covers all of them. Once a count is raised its
    // completion has stored everything, which is why the fields are read without the lock from
    // here on.
    ASSERT_TRUE(waitUntil([&] { return empty.count() && refused.count() && gateway.count() && html.count(); }));

    EXPECT_FALSE(empty.error);
    EXPECT_TRUE(empty.object.isNull());

    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain, orv::platform::URLErrorDomain);
    EXPECT_EQ(refused.error->code, -1011);
    EXPECT_EQ(refused.error->userInfo.value(orv::platform::LocalizedDescriptionKey).toString(),
              QStringLiteral("Bad status code : 401 unauthorized"));
    EXPECT_EQ(refused.error->userInfo.value(ORVErrorStatusCode).toLongLong(), 401);
    // A refusal in JSON still delivers the parsed body next to the error, and callers can take the
    // service's own error code from it.
    EXPECT_EQ(refused.object.toObject().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")),
              QStringLiteral("invalid_auth"));

    ASSERT_TRUE(gateway.error);
    // The unsuitable content type decides the error here, ahead of the 502. The status remains
    // available through the task's response.
    EXPECT_EQ(gateway.error->code, -1016);
    EXPECT_TRUE(gateway.object.isNull());
    ASSERT_TRUE(gateway.task && gateway.task->response());
    EXPECT_EQ(gateway.task->response()->statusCode, 502);

    ASSERT_TRUE(html.error);
    EXPECT_EQ(html.error->code, -1016);
}

TEST(ApiClient, UploadWithoutContentAnswersAtOnceWithoutATask) {
    TestHttpServer server;
    auto client = std::make_shared<ORVApiClient>(server.baseUrl());
    Answer answer;
    EXPECT_EQ(client->uploadImage(QImage(), QStringLiteral("/files"), answer.completion()), nullptr);
    // A null image gives nothing to send, so there is no task to return and the completion runs
    // inside the call.
    ASSERT_EQ(answer.count(), 1) << "answered on the calling thread, before returning";
    EXPECT_EQ(answer.error->code, -1015);
    EXPECT_EQ(answer.task, nullptr);
    server.expectNoMoreRequests();
}

TEST(ApiClient, UploadProgressRisesToOneOnTheMainThreadAndIsForgotten) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A recognisable run of 1000 bytes that can be searched for in the multipart body below.
    file.write(QByteArray(1000, 'p'));
    file.close();

    TestHttpServer server;
    server.setReply(QStringLiteral("/files"), ScriptedReply::json(201, R"({"mediaUrl":"u"})"));
    auto client = std::make_shared<ORVApiClient>(server.baseUrl());
    QList<double> fractions;
    bool allOnMain = true;
    // Follows the lifetime of the progress callback. Once the local pointer is reset, the captured
    // copies alone keep the value alive, so an expired `watch` shows that the client let go of the
    // callback.
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> watch = sentinel;
    Answer answer;
    client->uploadFile(QUrl::fromLocalFile(path), QStringLiteral("/files"), QJsonObject{{QStringLiteral("k"), 1}},
                       [&, sentinel](double fraction) {
                           allOnMain = allOnMain && orv::platform::MainQueue::isMainThread();
                           fractions.append(fraction);
                       },
                       answer.completion());
    sentinel.reset();
    ASSERT_TRUE(answer.wait());
    // Progress is reported on the main thread and may lag behind the completion, so the final 1.0
    // needs a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return !fractions.isEmpty() && fractions.last() == 1.0; }));
    EXPECT_TRUE(allOnMain);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(client->progressBlockCount(), 0);
    // Main-thread work that is still queued may hold a copy of the callback; it has to run before
    // the release can be checked.
    orv::test::processEvents(20);
    EXPECT_TRUE(watch.expired()) << "the callback and what it holds are released";
    const auto upload = server.expectRequest("POST", QStringLiteral("/files"));
    EXPECT_TRUE(upload.body.contains(QByteArray(1000, 'p')));
    EXPECT_TRUE(upload.header("Content-Type").startsWith("multipart/form-data; boundary=Boundary+"));
}

TEST(ApiClient, DestructionMidRequestAnswersOnceWithCancelled) {
    TestHttpServer server;
    server.setReply(QStringLiteral("/held"), ScriptedReply::held(ScriptedReply::json(200, "{}")));
    Answer answer;
    {
        auto client = std::make_shared<ORVApiClient>(server.baseUrl());
        client->GET(QStringLiteral("/held"), std::nullopt, answer.completion());
        // Makes sure the request has reached the server before the scope ends, so the client is
        // destroyed with a reply outstanding and not before sending.
        server.expectRequest("GET", QStringLiteral("/held"));
    }
    // The count is read straight after the scope closes: the destructor must deliver the
    // cancellation before it returns.
    ASSERT_EQ(answer.count(), 1);
    EXPECT_EQ(answer.error->code, -999);
    // Lets the withheld reply go, to show that it does not cause a second answer.
    server.releaseHeld();
    orv::test::processEvents(50);
    EXPECT_EQ(answer.count(), 1);
}

TEST(ApiClient, UserAgentFollowsItsFormatInAscii) {
    EXPECT_EQ(ORVApiClient::makeUserAgent(QStringLiteral("Demo"), QStringLiteral("42"), QStringLiteral("x86_64"),
                                          QStringLiteral("12.4"), 2),
              QStringLiteral("Demo/42 (x86_64; iOS 12.4; Scale/2.00)"));
    // Accents are dropped and letters without a plain counterpart are spelled out, so ß becomes ss
    // and Æ becomes AE. The scale is written with two decimals, 1.5 as 1.50.
    EXPECT_EQ(ORVApiClient::makeUserAgent(QStringLiteral("Café Straße"), QStringLiteral("1"), QStringLiteral("Ærø"),
                                          QStringLiteral("1"), 1.5),
              QStringLiteral("Cafe Strasse/1 (AEro; iOS 1; Scale/1.50)"));
    EXPECT_EQ(ORVApiClient::makeUserAgent(QStringLiteral("Привет"), QStringLiteral("1"), QStringLiteral("PC"),
                                          QStringLiteral("1"), 1),
              QStringLiteral("Privet/1 (PC; iOS 1; Scale/1.00)"));
    // Here the values come from the running program and its system, so the test checks the fixed
    // part and the ASCII range instead of an exact string.
    const QString current = std::make_shared<ORVApiClient>()->userAgent();
    EXPECT_TRUE(current.contains(QStringLiteral("; iOS "))) << qPrintable(current);
    for (const QChar c : current) {
        EXPECT_LT(c.unicode(), 0x80);
    }
}
