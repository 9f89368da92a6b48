/*
 * Checks the HTTP session against a local scripted server: replies, errors, redirects, timeouts,
 * cancelling and shutdown. A task is created suspended, starts on resume, and ends by calling its
 * completion on the session's own thread. An Outcome object collects what was delivered, and the
 * test waits on it from the main thread before comparing. Much of the file guards one rule: a task
 * completes exactly once, whether it succeeds, is cancelled, or outlives its session. The timeout
 * test puts a manual clock in place of the real one, so no test waits a full minute.
 */
#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/net/UrlSession.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>

using namespace orv::platform;
using orv::test::RecordedRequest;
using orv::test::ScriptedReply;
using orv::test::TestHttpServer;
using orv::test::waitUntil;

namespace {

// What one task's completion delivered.
struct Outcome {
    // Guards all the fields below, which the session's thread writes and the test reads. It is not
    // recursive, so count, wait and code must not be called while the test itself holds it.
    std::mutex mutex;
    // Counted rather than flagged, so that a second completion of the same task can be noticed.
    int calls = 0;
    bool onMainThread = true;
    bool onSessionThread = false;
    QByteArray data;
    std::optional<HttpResponse> response;
    std::optional<ORVError> error;

    // The returned function points at this object, which therefore has to outlive the task. Pass
    // the session to learn whether the completion ran on its thread; without it onSessionThread
    // stays false.
    UrlSessionCompletion completion(UrlSession* session = nullptr) {
        return [this, session](const UrlSessionTaskPtr&, const QByteArray& d, const std::optional<HttpResponse>& r,
                               const std::optional<ORVError>& e) {
            std::lock_guard lock(mutex);
            ++calls;
            onMainThread = MainQueue::isMainThread();
            onSessionThread = session && session->isCurrent();
            data = d;
            response = r;
            error = e;
        };
    }
    int count() {
        std::lock_guard lock(mutex);
        return calls;
    }
    bool wait() {
        // Takes the lock only for each look at the counter, so the completion can get in between
        // two looks.
        return waitUntil([this] { return count() > 0; });
    }
    qint64 code() {
        std::lock_guard lock(mutex);
        // 0 stands for no error, which lets tables list success and failure in one column.
        return error ? error->code : 0;
    }
};

UrlRequest requestFor(const QUrl& url, const QString& method = QStringLiteral("GET")) {
    UrlRequest request(url);
    request.method = method;
    return request;
}

// A task made by an invalidated session that is then destroyed, before the task is reached.
UrlSessionTaskPtr orphanTask(Outcome& outcome) {
    UrlSession session;
    // Invalidated before the task is made, so the task is born into a session that will not run
    // it. The session itself is destroyed on return, while the caller keeps the task.
    session.invalidateAndCancel();
    return session.dataTask(requestFor(QUrl(QStringLiteral("http://127.0.0.1:1/"))), outcome.completion());
}

} // namespace

TEST(UrlSession, DeliversStatusHeadersBareMimeTypeAndBodyOnItsOwnThread) {
    TestHttpServer server;
    ScriptedReply reply = ScriptedReply::text(201, "Application/JSON; charset=utf-8", R"({"ok":true})");
    reply.withHeader("X-Trace", "abc");
    server.setReply(QStringLiteral("/v2/items"), reply);
    UrlSession session;
    Outcome outcome;

    UrlRequest request = requestFor(server.url(QStringLiteral("/v2/items?offset=3")), QStringLiteral("PUT"));
    request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer t"));
    request.body = R"({"a":1})";
    // Passes the session along so that the completion can check that it runs on that session's
    // thread.
    UrlSessionTaskPtr task = session.dataTask(request, outcome.completion(&session));
    EXPECT_EQ(task->state(), UrlSessionTask::Suspended);
    EXPECT_EQ(server.requestCount(), 0) << "a task starts only when resumed";
    task->resume();
    ASSERT_TRUE(outcome.wait());

    // Takes the recorded request off the server's list, so the check below that no more have come
    // covers only extra ones.
    const RecordedRequest recorded = server.expectRequest("PUT", QStringLiteral("/v2/items"));
    EXPECT_EQ(recorded.query, QStringLiteral("offset=3"));
    EXPECT_EQ(recorded.header("authorization"), QByteArray("Bearer t"));
    EXPECT_EQ(recorded.body, QByteArray(R"({"a":1})"));
    server.expectNoMoreRequests();

    std::lock_guard lock(outcome.mutex);
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(outcome.onMainThread);
    EXPECT_TRUE(outcome.onSessionThread);
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode, 201);
    // The server sent "Application/JSON; charset=utf-8"; the type is put in lower case and its
    // parameters are cut off.
    EXPECT_EQ(outcome.response->mimeType, QStringLiteral("application/json"));
    // Header lookup ignores case, while the complete field list on the next line keeps the
    // server's spelling.
    EXPECT_EQ(outcome.response->headers.value(QStringLiteral("x-trace")), QStringLiteral("abc"));
    EXPECT_EQ(outcome.response->allHeaderFields().value(QStringLiteral("X-Trace")).toString(), QStringLiteral("abc"));
    EXPECT_EQ(outcome.data, QByteArray(R"({"ok":true})"));
    EXPECT_EQ(task->state(), UrlSessionTask::Completed);
    EXPECT_EQ(task->response()->statusCode, 201);
}

TEST(UrlSession, ErrorStatusesAreRepliesNotTransportErrors) {
    TestHttpServer server;
    server.setReply(QStringLiteral("/missing"), ScriptedReply::json(404, R"({"error":{"code":"not_found"}})"));
    UrlSession session;
    Outcome outcome;
    // The test does not keep the task, so a resumed task has to stay alive by itself until it has
    // completed.
    session.dataTask(requestFor(server.url(QStringLiteral("/missing"))), outcome.completion())->resume();
    ASSERT_TRUE(outcome.wait());
    std::lock_guard lock(outcome.mutex);
    // A 404 is still a full reply: the error stays empty and both status and body are delivered.
    EXPECT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode, 404);
    EXPECT_EQ(outcome.data, QByteArray(R"({"error":{"code":"not_found"}})"));
}

TEST(UrlSession, ABodyLongerThanTheLimitEndsTheTaskWithDataLengthExceedsMaximum) {
    TestHttpServer server;
    server.setReply(QStringLiteral("/body"), ScriptedReply::text(200, "application/octet-stream", QByteArray(1000, 'x')));
    UrlSession session;
    const struct {
        qint64 limit;
        qint64 code;
    } cases[] = {{0, 0}, {1000, 0}, {999, URLErrorDataLengthExceedsMaximum}};
    for (const auto& c : cases) {
        Outcome outcome;
        UrlRequest request = requestFor(server.url(QStringLiteral("/body")));
        request.maximumResponseBytes = c.limit;
        session.dataTask(request, outcome.completion())->resume();
        ASSERT_TRUE(outcome.wait()) << c.limit;
        EXPECT_EQ(outcome.code(), c.code) << c.limit;
        std::lock_guard lock(outcome.mutex);
        // Once the limit is passed no data is delivered at all, not even the part that would have
        // fitted.
        EXPECT_EQ(outcome.data.size(), c.code ? 0 : 1000) << c.limit;
    }
}

TEST(UrlSession, TransportFailuresMapToUrlDomainCodes) {
    TestHttpServer server;
    // The connection is dropped without a reply, which is the case of a lost connection in the
    // table below.
    server.setReply(QStringLiteral("/drop"), ScriptedReply::dropped());
    orv::test::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const quint16 closedPort = refusing.port();
    struct Case {
        QString url;
        qint64 code;
    };
    const Case cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort), URLErrorCannotConnectToHost},
        {QStringLiteral("http://example.com/x"), URLErrorAppTransportSecurityRequiresSecureConnection},
        {QStringLiteral("http://10.0.0.1/x"), URLErrorAppTransportSecurityRequiresSecureConnection},
        {QStringLiteral("ftp://127.0.0.1/x"), URLErrorUnsupportedURL},
        {QStringLiteral("/relative"), URLErrorBadURL},
        {server.url(QStringLiteral("/drop")).toString(), URLErrorNetworkConnectionLost},
    };
    UrlSession session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        Outcome outcome;
        session.dataTask(requestFor(QUrl(c.url)), outcome.completion())->resume();
        ASSERT_TRUE(outcome.wait());
        EXPECT_EQ(outcome.code(), c.code);
        std::lock_guard lock(outcome.mutex);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, URLErrorDomain);
        // Each transport error must also carry a text that can be shown, not just a code.
        EXPECT_FALSE(outcome.error->userInfo.value(LocalizedDescriptionKey).toString().isEmpty());
        // No reply headers arrived in any of these cases, so there is no response beside the
        // error.
        EXPECT_FALSE(outcome.response);
    }
}

// Calls the mapping function directly, because several of these errors are hard to bring about
// with a local server.
TEST(UrlSession, QtTransportErrorsMapToUrlDomainCodes) {
    struct Case {
        QNetworkReply::NetworkError error;
        qint64 code;
    };
    const Case cases[] = {
        // The socket's "network unreachable" and "host unreachable" come as an unknown network error.
        {QNetworkReply::UnknownNetworkError, URLErrorNotConnectedToInternet},
        {QNetworkReply::TemporaryNetworkFailureError, URLErrorNotConnectedToInternet},
        {QNetworkReply::NetworkSessionFailedError, URLErrorNotConnectedToInternet},
        {QNetworkReply::ConnectionRefusedError, URLErrorCannotConnectToHost},
        {QNetworkReply::ProxyAuthenticationRequiredError, URLErrorCannotConnectToHost},
        {QNetworkReply::UnknownProxyError, URLErrorCannotConnectToHost},
        {QNetworkReply::HostNotFoundError, URLErrorCannotFindHost},
        {QNetworkReply::RemoteHostClosedError, URLErrorNetworkConnectionLost},
        {QNetworkReply::TimeoutError, URLErrorTimedOut},
        {QNetworkReply::SslHandshakeFailedError, URLErrorSecureConnectionFailed},
        {QNetworkReply::ProtocolFailure, URLErrorBadServerResponse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urlErrorCodeFor(c.error), c.code) << c.error;
    }
}

TEST(UrlSession, PlainHttpIsAllowedToIpv6Loopback) {
    UrlSession session;
    Outcome outcome;
    // Nothing listens there; the point is that it is tried rather than refused.
    session.dataTask(requestFor(QUrl(QStringLiteral("http://[::1]:1/x"))), outcome.completion())->resume();
    ASSERT_TRUE(outcome.wait());
    EXPECT_NE(outcome.code(), URLErrorAppTransportSecurityRequiresSecureConnection);
    // Some error is certain, but which one depends on whether the machine has IPv6, so only
    // success and the security refusal are ruled out.
    EXPECT_NE(outcome.code(), 0);
}

TEST(UrlSession, RedirectsAreFollowedOnLoopbackAndRefusedToPlainHttpElsewhere) {
    TestHttpServer server;
    ScriptedReply toLocal = ScriptedReply::empty(302);
    // A relative target, which has to be resolved against the address of the request that was
    // redirected.
    toLocal.withHeader("Location", "/target");
    ScriptedReply toRemote = ScriptedReply::empty(302);
    toRemote.withHeader("Location", "http://example.com/steal");
    server.setReply(QStringLiteral("/local"), toLocal);
    server.setReply(QStringLiteral("/remote"), toRemote);
    server.setReply(QStringLiteral("/target"), ScriptedReply::json(200, "{}"));
    UrlSession session;

    Outcome followed;
    session.dataTask(requestFor(server.url(QStringLiteral("/local"))), followed.completion())->resume();
    ASSERT_TRUE(followed.wait());
    {
        std::lock_guard lock(followed.mutex);
        ASSERT_TRUE(followed.response);
        // The completion sees only the final reply. The 302 in between is not delivered, and the
        // response's URL is the one that was reached.
        EXPECT_EQ(followed.response->statusCode, 200);
        EXPECT_EQ(followed.response->url.path(), QStringLiteral("/target"));
    }

    Outcome refused;
    session.dataTask(requestFor(server.url(QStringLiteral("/remote"))), refused.completion())->resume();
    ASSERT_TRUE(refused.wait());
    // The rule for plain HTTP is applied again to the redirect's target, not just to the first
    // URL.
    EXPECT_EQ(refused.code(), URLErrorAppTransportSecurityRequiresSecureConnection);
}

TEST(UrlSession, IdleRequestTimesOutAfterSixtySecondsOnTheClock) {
    auto clock = std::make_shared<ManualClock>();
    // Set before the session exists, so that its timeout is measured on the manual clock.
    Clock::setCurrent(clock);
    TestHttpServer server;
    // The server takes the request but holds its reply back, so the request stays idle until the
    // clock ends it.
    server.setReply(QStringLiteral("/slow"), ScriptedReply::held(ScriptedReply::json(200, "{}")));
    {
        UrlSession session;
        Outcome outcome;
        session.dataTask(requestFor(server.url(QStringLiteral("/slow"))), outcome.completion())->resume();
        server.expectRequest("GET", QStringLiteral("/slow"));
        // The session sets its timer on its own thread. Advancing the clock before the timer
        // exists would not count towards the timeout, and the test would then hang just short of
        // it.
        ASSERT_TRUE(waitUntil([&] { return clock->pendingCount() > 0; }));
        // 59,999 ms is one short of the limit; the single millisecond added below makes 60,000 and
        // ends the request.
        clock->advance(59'999);
        // Leaves some real time for a completion that comes too early to show itself.
        orv::test::processEvents(20);
        EXPECT_EQ(outcome.count(), 0);
        clock->advance(1);
        ASSERT_TRUE(outcome.wait());
        EXPECT_EQ(outcome.code(), URLErrorTimedOut);
    }
    // Comes after the block, so the session using the manual clock is already gone when the normal
    // clock returns.
    Clock::setCurrent(nullptr);
}

TEST(UrlSession, CancelCompletesOnceWithCancelledBeforeOrDuringTheRequest) {
    TestHttpServer server;
    server.setReply(QStringLiteral("/held"), ScriptedReply::held(ScriptedReply::json(200, "{}")));
    UrlSession session;

    Outcome suspended;
    UrlSessionTaskPtr never = session.dataTask(requestFor(server.url(QStringLiteral("/held"))), suspended.completion());
    // The task was never resumed, yet cancelling it must still call its completion, so that a
    // caller waiting for it is not left without an answer.
    never->cancel();
    ASSERT_TRUE(suspended.wait());
    EXPECT_EQ(suspended.code(), URLErrorCancelled);
    never->resume(); // no effect on a completed task

    Outcome running;
    UrlSessionTaskPtr task = session.dataTask(requestFor(server.url(QStringLiteral("/held"))), running.completion());
    task->resume();
    // Waits until the server has the request, so that the cancel below really hits a running task.
    server.expectRequest("GET", QStringLiteral("/held"));
    task->cancel();
    // The second cancel must have no effect; the count further down stays at 1.
    task->cancel();
    ASSERT_TRUE(running.wait());
    EXPECT_EQ(running.code(), URLErrorCancelled);
    // Lets the late reply go out after the cancel, to show that it does not complete the task a
    // second time.
    server.releaseHeld();
    orv::test::processEvents(50);
    EXPECT_EQ(running.count(), 1);
    EXPECT_EQ(suspended.count(), 1);
    // Only the running task reached the server; the one cancelled while suspended sent nothing,
    // even after its resume.
    server.expectNoMoreRequests();
}

TEST(UrlSession, DestructionCancelsInFlightTasksEvenWhenTheirCompletionWaitsForTheMainThread) {
    TestHttpServer server;
    server.setReply(QStringLiteral("/held"), ScriptedReply::held(ScriptedReply::json(200, "{}")));
    std::atomic<int> calls{0};
    std::atomic<qint64> code{0};
    std::atomic<bool> hopped{false};
    Outcome notStarted;
    {
        UrlSession session;
        session.dataTask(requestFor(server.url(QStringLiteral("/held"))),
                         [&](const UrlSessionTaskPtr&, const QByteArray&, const std::optional<HttpResponse>&,
                             const std::optional<ORVError>& error) {
                             code = error ? error->code : 0;
                             // Blocks the session's thread until the main thread runs this
                             // function, while the main thread is itself inside the session's
                             // destructor. The destructor therefore has to serve the main queue as
                             // it waits, or both threads would wait for each other forever.
                             MainQueue::sync([&] { hopped = true; });
                             ++calls;
                         })
            ->resume();
        // Never resumed, to show that destruction also completes tasks that have not started.
        session.dataTask(requestFor(server.url(QStringLiteral("/held"))), notStarted.completion());
        // Makes sure the first task is in flight before the block ends and the session is
        // destroyed.
        server.expectRequest("GET", QStringLiteral("/held"));
    }
    // There is no waiting here: by the time the destructor returns, every completion must have
    // run.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(code.load(), URLErrorCancelled);
    EXPECT_TRUE(hopped.load());
    EXPECT_EQ(notStarted.count(), 1);
    EXPECT_EQ(notStarted.code(), URLErrorCancelled);
}

TEST(UrlSession, UploadReportsProgressUpToTheWholeBody) {
    TestHttpServer server;
    server.setReply(QStringLiteral("/upload"), ScriptedReply::json(200, "{}"));
    UrlSession session;
    Outcome outcome;
    // The progress function does not run under the outcome's lock, so its list has a lock of its
    // own.
    std::mutex mutex;
    QList<QPair<qint64, qint64>> progress;
    const QByteArray body(1000, 'x');
    session
        .uploadTask(requestFor(server.url(QStringLiteral("/upload")), QStringLiteral("POST")), body,
                    outcome.completion(),
                    [&](const UrlSessionTaskPtr&, qint64 sent, qint64 total) {
                        std::lock_guard lock(mutex);
                        progress.append({sent, total});
                    })
        ->resume();
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(server.expectRequest("POST", QStringLiteral("/upload")).body, body);
    std::lock_guard lock(mutex);
    ASSERT_FALSE(progress.isEmpty());
    // How many steps are reported is left open; only the last one is fixed, with all 1000 bytes of
    // 1000 sent.
    EXPECT_EQ(progress.last(), (QPair<qint64, qint64>(1000, 1000)));
}

TEST(UrlSession, DroppedWhileItsOwnCompletionRunsStopsCleanly) {
    TestHttpServer server;
    server.setReply(QStringLiteral("/a"), ScriptedReply::json(200, "{}"));
    auto session = std::make_shared<UrlSession>();
    std::atomic<bool> done{false};
    // A second owner, which keeps the session alive after the test drops its own pointer and until
    // the completion lets go.
    std::shared_ptr<UrlSession> holder = session;
    session->dataTask(requestFor(server.url(QStringLiteral("/a"))),
                      [&holder, &done](const UrlSessionTaskPtr&, const QByteArray&, const std::optional<HttpResponse>&,
                                       const std::optional<ORVError>&) {
                          // A thread cannot wait for its own end, so a session destroyed from here
                          // has to stop without joining the thread it is running on.
                          holder.reset(); // the last owner lets go on the session's own thread
                          done = true;
                      })
        ->resume();
    session.reset();
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    // Gives the rest of the shutdown time to run, so that a crash in it happens within this test.
    orv::test::processEvents(50);
}

TEST(UrlSession, TaskOutlivingItsSessionStillCompletesOnce) {
    Outcome outcome;
    UrlSessionTaskPtr orphan = orphanTask(outcome);
    orphan->resume();
    // Checked without waiting: the session's thread is gone, so resume itself has to complete the
    // task before it returns.
    EXPECT_EQ(outcome.count(), 1);
    EXPECT_EQ(outcome.code(), URLErrorCancelled);
    // The task is complete by now, so neither a second resume nor a cancel may call the completion
    // again.
    orphan->resume();
    orphan->cancel();
    EXPECT_EQ(outcome.count(), 1);
}

TEST(UrlSession, TaskCancelledOnlyAfterItsSessionWentStillCompletesOnce) {
    Outcome outcome;
    UrlSessionTaskPtr orphan = orphanTask(outcome);
    // Same as above but with cancel as the first call, which then has to deliver the completion by
    // itself.
    orphan->cancel();
    EXPECT_EQ(outcome.count(), 1);
    EXPECT_EQ(outcome.code(), URLErrorCancelled);
    orphan->resume();
    EXPECT_EQ(outcome.count(), 1);
}

TEST(UrlSession, TaskResumedWhileItsSessionStopsStillCompletesOnce) {
    Outcome late;
    // Declared outside the block because the first task's completion uses it while the session is
    // being destroyed.
    UrlSessionTaskPtr lateTask;
    {
        UrlSession session;
        // Its cancellation waits for the main thread, which is served only once destruction has
        // queued the thread's stop: the resume below then reaches a stopping session.
        UrlSessionTaskPtr first = session.dataTask(
            requestFor(QUrl(QStringLiteral("http://127.0.0.1:1/"))),
            [&lateTask](const UrlSessionTaskPtr&, const QByteArray&, const std::optional<HttpResponse>&,
                        const std::optional<ORVError>&) {
                // An empty call that only holds the session's thread until the main thread serves
                // its queue. That also means lateTask, which is assigned further down, is set
                // before the next line uses it.
                MainQueue::sync([] {});
                lateTask->resume();
            });
        // Cancels the first task and so sets its completion off; the task made after it belongs to
        // a session that is already invalid.
        session.invalidateAndCancel();
        lateTask = session.dataTask(requestFor(QUrl(QStringLiteral("http://127.0.0.1:1/"))), late.completion());
    }
    // The block's end has waited for the session to stop, so the late task must have completed by
    // now.
    EXPECT_EQ(late.count(), 1);
    EXPECT_EQ(late.code(), URLErrorCancelled);
}

TEST(UrlSession, UntrustedCertificatesAreRefused) {
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    // Makes a key and a certificate signed with that same key. No certificate authority stands
    // behind it, so a client using the default trust settings has to refuse it.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    // Without a working openssl program there is nothing to test with, so this is a skip and not a
    // failure.
    if (!openssl.waitForFinished(30'000) || openssl.exitCode() != 0) {
        GTEST_SKIP() << "openssl is needed to make a self-signed certificate";
    }
    QFile keyFile(key);
    QFile certFile(cert);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
    QSslServer server;
    server.setSslConfiguration(tls);
    // Port 0 lets the system choose a free port, which is read back for the URL below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));

    UrlSession session;
    Outcome outcome;
    session.dataTask(requestFor(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort()))),
                     outcome.completion())
        ->resume();
    ASSERT_TRUE(outcome.wait());
    // The refusal happens in the TLS handshake, before any HTTP is exchanged, so it is reported as
    // a failed secure connection.
    EXPECT_EQ(outcome.code(), URLErrorSecureConnectionFailed);
}

TEST(UrlSession, CredentialsStayWithTheirOriginAcrossRedirects) {
    TestHttpServer origin;
    TestHttpServer other; // another port: another origin
    const auto redirect = [](int status, const QUrl& to) {
        ScriptedReply reply = ScriptedReply::empty(status);
        reply.withHeader("Location", to.toString().toUtf8());
        return reply;
    };
    // One redirect stays on the same server and two lead to the other one, with the same landing
    // path on both, so only the origin differs.
    origin.setReply(QStringLiteral("/same"), redirect(302, origin.url(QStringLiteral("/landing"))));
    origin.setReply(QStringLiteral("/landing"), ScriptedReply::json(200, "{}"));
    origin.setReply(QStringLiteral("/found"), redirect(302, other.url(QStringLiteral("/landing"))));
    origin.setReply(QStringLiteral("/temporary"), redirect(307, other.url(QStringLiteral("/landing"))));
    other.setReply(QStringLiteral("/landing"), ScriptedReply::json(200, R"({"at":"other"})"));
    UrlSession session;

    struct Case {
        const char* path;
        const char* method;
        // The server that should receive the second request; both its port and its recorded
        // requests are checked.
        TestHttpServer* landsOn;
        QByteArray landingMethod;
        bool keepsBody;
        bool keepsAuthorization;
    };
    // A 302 turns a POST into a GET and drops the body, while a 307 repeats the method and the
    // body. The Authorization header depends on neither: it is kept only when the target is the
    // same origin, as in the first row.
    const Case cases[] = {
        {"/same", "POST", &origin, "GET", false, true},
        {"/found", "GET", &other, "GET", false, false},
        {"/found", "POST", &other, "GET", false, false},
        {"/temporary", "POST", &other, "POST", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + ' ' + c.path);
        UrlRequest request = requestFor(origin.url(QString::fromLatin1(c.path)), QString::fromLatin1(c.method));
        request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer secret"));
        // An ordinary header, used to show that only the credentials are held back and other
        // headers follow the redirect.
        request.headers.set(QStringLiteral("x-kept"), QStringLiteral("yes"));
        if (request.method == QLatin1String("POST")) {
            request.body = "a=1";
        }
        Outcome outcome;
        session.dataTask(request, outcome.completion())->resume();
        ASSERT_TRUE(outcome.wait());
        {
            std::lock_guard lock(outcome.mutex);
            ASSERT_TRUE(outcome.response);
            EXPECT_EQ(outcome.response->statusCode, 200);
            // Both servers run on the same host, so the port is what tells them apart.
            EXPECT_EQ(outcome.response->url.port(), c.landsOn->port());
        }
        // The first hop is taken off the list before the landing request is looked up, because in
        // the first row both arrive at the same server.
        origin.expectRequest(c.method, QString::fromLatin1(c.path));
        const RecordedRequest landed = c.landsOn->expectRequest(c.landingMethod, QStringLiteral("/landing"));
        EXPECT_EQ(landed.hasHeader("Authorization"), c.keepsAuthorization);
        EXPECT_EQ(landed.header("x-kept"), QByteArray("yes"));
        // Follows the method: "a=1" arrives again after the 307, and an empty body after each 302.
        EXPECT_EQ(landed.body, c.keepsBody ? QByteArray("a=1") : QByteArray());
        // Both servers are checked after every row, so a stray or repeated request fails the row
        // that caused it rather than a later one.
        origin.expectNoMoreRequests(0);
        other.expectNoMoreRequests(0);
    }
}
