/*
 * Runs HTTP requests on a thread owned by each session and answers each task through a completion.
 * A task is created suspended; resume() posts it to the session thread, where start() checks the
 * URL, send() issues the request and follows redirects, and finish() delivers the outcome.
 * Cancels, timeouts and size limits abort the reply and come back through the same finish path,
 * where the first to mark the task completed wins. The reply and timer fields belong to the
 * session thread, while task state and the session's list of live tasks each have a mutex, and the
 * two are not held together.
 */
#include "platform/net/UrlSession.h"

#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/net/TransportSecurity.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QThread>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace orv::platform {

// HttpHeaders

QString HttpHeaders::value(const QString& name) const {
    // Names compare without case and the first match wins. A missing field and an empty one both
    // give an empty string; contains() tells them apart.
    for (const Field& field : fields_) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            return field.second;
        }
    }
    return {};
}

bool HttpHeaders::contains(const QString& name) const {
    for (const Field& field : fields_) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

void HttpHeaders::set(const QString& name, const QString& value) {
    // Drops every field of that name in any spelling, so exactly one remains, placed at the end of
    // the list.
    remove(name);
    fields_.append({name, value});
}

void HttpHeaders::add(const QString& name, const QString& value) {
    fields_.append({name, value});
}

void HttpHeaders::remove(const QString& name) {
    fields_.removeIf([&](const Field& field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// HttpResponse

QVariantMap HttpResponse::allHeaderFields() const {
    // Folds repeated fields into one entry, values joined in order of arrival: "Accept: a"
    // followed by "accept: b" becomes "Accept" with "a, b".
    QVariantMap result;
    for (const HttpHeaders::Field& field : headers.fields()) {
        // Keep the spelling of the first occurrence of a name.
        QString key = field.first;
        // The map's keys are case sensitive, so an earlier spelling has to be searched for by
        // hand.
        for (auto it = result.cbegin(); it != result.cend(); ++it) {
            if (it.key().compare(field.first, Qt::CaseInsensitive) == 0) {
                key = it.key();
                break;
            }
        }
        const QString existing = result.value(key).toString();
        // An empty earlier value is replaced rather than joined, which avoids a leading comma.
        result.insert(key, existing.isEmpty() ? field.second : existing + QStringLiteral(", ") + field.second);
    }
    return result;
}

QString HttpResponse::localizedStringForStatusCode(int statusCode) {
    static const std::map<int, const char*> phrases = {
        {100, "continue"}, {101, "switching protocols"}, {200, "no error"}, {201, "created"},
        {202, "accepted"}, {203, "non-authoritative information"}, {204, "no content"},
        {205, "reset content"}, {206, "partial content"}, {300, "multiple choices"},
        {301, "moved permanently"}, {302, "found"}, {303, "see other"}, {304, "not modified"},
        {305, "needs proxy"}, {307, "temporarily redirected"}, {308, "permanent redirect"},
        {400, "bad request"}, {401, "unauthorized"}, {402, "payment required"}, {403, "forbidden"},
        {404, "not found"}, {405, "method not allowed"}, {406, "unacceptable"},
        {407, "proxy authentication required"}, {408, "request timed out"}, {409, "conflict"},
        {410, "no longer exists"}, {411, "length required"}, {412, "precondition failed"},
        {413, "request too large"}, {414, "requested URL too long"}, {415, "unsupported media type"},
        {416, "requested range not satisfiable"}, {417, "expectation failed"},
        {422, "unprocessable entity"}, {429, "too many requests"}, {500, "internal server error"},
        {501, "unimplemented"}, {502, "bad gateway"}, {503, "service unavailable"},
        {504, "gateway timed out"}, {505, "unsupported version"},
    };
    const auto it = phrases.find(statusCode);
    if (it != phrases.end()) {
        return QString::fromLatin1(it->second);
    }
    // Codes without a phrase of their own fall back to their class: 418 / 100 is 4, so it reads
    // "client error". Codes outside 100 to 599 give "unknown".
    switch (statusCode / 100) {
    case 1: return QStringLiteral("informational");
    case 2: return QStringLiteral("success");
    case 3: return QStringLiteral("redirected");
    case 4: return QStringLiteral("client error");
    case 5: return QStringLiteral("server error");
    default: return QStringLiteral("unknown");
    }
}

namespace {

// Shared by all sessions, so identifiers are unique in the process. They also order the live map,
// which makes a session cancel its tasks in the order they were made.
std::atomic<quint64> nextTaskIdentifier{1};

QString describe(qint64 code) {
    switch (code) {
    case URLErrorCancelled: return QStringLiteral("cancelled");
    case URLErrorBadURL: return QStringLiteral("bad URL");
    case URLErrorTimedOut: return QStringLiteral("The request timed out.");
    case URLErrorUnsupportedURL: return QStringLiteral("unsupported URL");
    case URLErrorCannotFindHost: return QStringLiteral("A server with the specified hostname could not be found.");
    case URLErrorCannotConnectToHost: return QStringLiteral("Could not connect to the server.");
    case URLErrorNetworkConnectionLost: return QStringLiteral("The network connection was lost.");
    case URLErrorHTTPTooManyRedirects: return QStringLiteral("too many HTTP redirects");
    case URLErrorNotConnectedToInternet: return QStringLiteral("The Internet connection appears to be offline.");
    case URLErrorBadServerResponse: return QStringLiteral("The server sent a reply that could not be read.");
    case URLErrorAppTransportSecurityRequiresSecureConnection:
        return QStringLiteral("A secure connection is required: plain http is allowed only to a loopback address.");
    case URLErrorSecureConnectionFailed: return QStringLiteral("A TLS error caused the secure connection to fail.");
    case URLErrorDataLengthExceedsMaximum: return QStringLiteral("The resource exceeds the maximum size.");
    default: return QStringLiteral("An unknown network error occurred.");
    }
}

// Builds the error a completion receives, with a readable description, and the failing URL when
// there is one.
ORVError urlError(qint64 code, const QUrl& url) {
    QVariantMap info{{LocalizedDescriptionKey, describe(code)}};
    if (!url.isEmpty()) {
        info.insert(URLErrorFailingURLKey, url.toString());
    }
    return ORVError(URLErrorDomain, code, info);
}

} // namespace

// Translates Qt's transport errors into this library's codes. Errors that merely reflect an HTTP
// status, such as 404, normally do not get here, since onFinished() turns a reply with a status
// into a response.
qint64 urlErrorCodeFor(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return URLErrorCannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return URLErrorNetworkConnectionLost;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return URLErrorCannotFindHost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return URLErrorTimedOut;
    case QNetworkReply::OperationCanceledError:
        return URLErrorCancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return URLErrorSecureConnectionFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    // Qt reports the socket's other failures so: network or host unreachable, no usable address.
    case QNetworkReply::UnknownNetworkError:
        return URLErrorNotConnectedToInternet;
    case QNetworkReply::TooManyRedirectsError:
        return URLErrorHTTPTooManyRedirects;
    case QNetworkReply::InsecureRedirectError:
        return URLErrorAppTransportSecurityRequiresSecureConnection;
    case QNetworkReply::ProtocolUnknownError:
        return URLErrorUnsupportedURL;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolInvalidOperationError:
        return URLErrorBadServerResponse;
    // Whatever is not listed above, content errors included, becomes the unknown error.
    default:
        return URLErrorUnknown;
    }
}

namespace {

//! The transport policy every request and redirect target passes: http(s) only, and plain
//! http only to a loopback address. Returns the refusal's code, 0 when allowed.
qint64 refusalFor(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return URLErrorBadURL;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return 0;
    }
    if (scheme == QLatin1String("http")) {
        return isLoopbackHost(url.host()) ? qint64(0) : qint64(URLErrorAppTransportSecurityRequiresSecureConnection);
    }
    return URLErrorUnsupportedURL;
}

// Strips the parameters: "Text/HTML; charset=utf-8" gives "text/html".
QString bareMimeType(const QString& contentType) {
    return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

} // namespace

// The session's shared core; tasks reach it weakly.

struct UrlSession::Core {
    QString name;
    QThread thread;
    // Lives on the session thread and receives its queued blocks, which is what makes them run
    // there.
    QObject* context = nullptr;
    QNetworkAccessManager* manager = nullptr; // session thread only

    // Guards the two flags and the live map below.
    std::mutex mutex;
    bool invalidated = false;
    bool stopped = false; // the thread takes no more blocks
    // Owns each task until finish() erases it, so a request goes on even when the caller has
    // dropped its handle.
    std::map<quint64, std::shared_ptr<UrlSessionTask::Private>> live; // not yet completed

    ~Core() { delete context; } // the thread has finished by now

    //! Refuses new tasks and returns those not completed yet.
    std::vector<std::shared_ptr<UrlSessionTask::Private>> invalidate() {
        // Returns a copy because cancelling the tasks erases them from the map and takes this
        // mutex again; the caller must therefore work on them without the lock.
        std::vector<std::shared_ptr<UrlSessionTask::Private>> tasks;
        std::lock_guard lock(mutex);
        invalidated = true;
        for (const auto& entry : live) {
            tasks.push_back(entry.second);
        }
        return tasks;
    }

    //! Queues the block on the session's thread; false once the thread is stopping, as the
    //! block would never run. Posted under the lock so that stop() sees every accepted block.
    bool post(std::function<void()> block) {
        std::lock_guard lock(mutex);
        if (stopped) {
            return false;
        }
        QMetaObject::invokeMethod(context, std::move(block), Qt::QueuedConnection);
        return true;
    }

    //! The thread's last block: refuses further ones, runs those already queued (so every task
    //! they reach still completes), then lets the manager and the thread go. Run as a block of
    //! its own, so the manager is never deleted under one of its replies' signals.
    void stop() {
        {
            // The lock is released before the queued blocks run, since they take the same mutex in
            // finish(). From here on post() answers false and its callers complete their tasks
            // themselves.
            std::lock_guard lock(mutex);
            stopped = true;
        }
        // Runs the blocks accepted before the flag was set; quitting the event loop first could
        // leave them, and their completions, undone.
        QCoreApplication::sendPostedEvents(context, QEvent::MetaCall);
        // The manager is deleted here because it was created on this thread and must be used and
        // destroyed on it.
        delete manager;
        manager = nullptr;
        thread.quit();
    }

    //! Waits for the thread to end, bounded. On the main thread the main queue keeps being
    //! served, so a completion that hops synchronously to the main thread cannot deadlock it.
    void join() {
        const bool onMain = MainQueue::isMainThread();
        QDeadlineTimer deadline(10'000);
        // The main thread waits in steps of 5 ms so that its queue is drained often; other threads
        // have nothing to serve and wait 100 ms at a time.
        while (!thread.wait(onMain ? 5 : 100)) {
            if (onMain) {
                MainQueue::drain();
            }
            // After 10 seconds the thread is ended by force, so that closing a session cannot hang
            // its caller forever.
            if (deadline.hasExpired()) {
                qWarning("UrlSession %s did not stop in time", qPrintable(name));
                thread.terminate();
                thread.wait();
                break;
            }
        }
    }
};

// The state of one task, shared by its handles, the session's live map and the blocks queued for
// it. The request and upload data are set once by makeTask() and then only read, which is why they
// need no lock.
struct UrlSessionTask::Private {
    quint64 identifier = 0;
    UrlRequest request;
    QByteArray uploadBody;
    bool isUpload = false;
    // Weak, so that a task kept by its caller does not keep the session's thread and manager
    // alive.
    std::weak_ptr<UrlSession::Core> core;
    // Weak because the handle owns this object; a strong pointer back would be a cycle.
    std::weak_ptr<UrlSessionTask> handle;

    // Guards the handle, state, response, completion and progress callback. User callbacks run
    // outside it, so they may call back into the task.
    mutable std::mutex mutex;
    State state = Suspended;
    std::optional<HttpResponse> response;
    UrlSessionCompletion completion;
    UrlSessionUploadProgress progress;

    // Session thread only.
    QNetworkReply* reply = nullptr;
    // The clock that made the timer is remembered, so the timer is cancelled there even if the
    // current clock has been switched meanwhile.
    std::shared_ptr<Clock> timeoutClock;
    Clock::TimerId timeoutTimer = 0;
    bool timedOut = false;
    bool sendsCredentials = false; // the current reply carries the request's Authorization field
    // An error decided here before aborting the reply, which outranks whatever Qt then reports.
    std::optional<ORVError> forcedError;
};

namespace {

using TaskPrivate = UrlSessionTask::Private;

} // namespace

UrlSessionTask::UrlSessionTask(std::shared_ptr<Private> d_) : d(std::move(d_)) {}
UrlSessionTask::~UrlSessionTask() = default;

quint64 UrlSessionTask::taskIdentifier() const {
    return d->identifier;
}

UrlSessionTask::State UrlSessionTask::state() const {
    std::lock_guard lock(d->mutex);
    return d->state;
}

const UrlRequest& UrlSessionTask::originalRequest() const {
    return d->request;
}

std::optional<HttpResponse> UrlSessionTask::response() const {
    std::lock_guard lock(d->mutex);
    return d->response;
}

// Session-thread machinery, kept out of the class so that tasks and the session share it.
namespace session_detail {

UrlSessionTaskPtr handleFor(const std::shared_ptr<TaskPrivate>& d);
void completeCancelledHere(const std::shared_ptr<TaskPrivate>& d);
void start(const std::shared_ptr<UrlSession::Core>& core, const std::shared_ptr<TaskPrivate>& d);
void finish(const std::shared_ptr<UrlSession::Core>& core, const std::shared_ptr<TaskPrivate>& d,
            const QByteArray& data, const std::optional<HttpResponse>& response, const std::optional<ORVError>& error);
void cancelOnThread(const std::shared_ptr<UrlSession::Core>& core, const std::shared_ptr<TaskPrivate>& d);

} // namespace session_detail

void UrlSessionTask::resume() {
    {
        std::lock_guard lock(d->mutex);
        // Only the first call has an effect: a running, cancelled or completed task is not started
        // again.
        if (d->state != Suspended) {
            return;
        }
        d->state = Running;
    }
    auto core = d->core.lock();
    auto task = d;
    // The block owns the task but holds the core weakly, so a waiting block does not prolong the
    // session. If the core is gone or refuses the block, the task is completed on this thread.
    if (!core || !core->post([weakCore = std::weak_ptr<UrlSession::Core>(core), task] {
            if (auto c = weakCore.lock()) {
                session_detail::start(c, task);
            }
        })) {
        session_detail::completeCancelledHere(d);
    }
}

void UrlSessionTask::cancel() {
    {
        std::lock_guard lock(d->mutex);
        // A task that was never resumed can be cancelled too, and its completion then gets the
        // cancelled error.
        if (d->state == Completed || d->state == Canceling) {
            return;
        }
        // Set before the block is posted, so a start still waiting in the queue sees it and sends
        // nothing.
        d->state = Canceling;
    }
    auto core = d->core.lock();
    auto task = d;
    if (!core || !core->post([weakCore = std::weak_ptr<UrlSession::Core>(core), task] {
            if (auto c = weakCore.lock()) {
                session_detail::cancelOnThread(c, task);
            }
        })) {
        session_detail::completeCancelledHere(d);
    }
}

namespace session_detail {

UrlSessionTaskPtr handleFor(const std::shared_ptr<TaskPrivate>& d) {
    std::lock_guard lock(d->mutex);
    UrlSessionTaskPtr handle = d->handle.lock();
    if (!handle) {
        // The caller let go of its handle; the completion still gets one.
        handle = UrlSessionTaskPtr(new UrlSessionTask(d));
        d->handle = handle;
    }
    return handle;
}

//! Marks the task completed; answers its completion (possibly empty), or nothing when the task
//! had completed already.
std::optional<UrlSessionCompletion> markCompleted(const std::shared_ptr<TaskPrivate>& d,
                                                  const std::optional<HttpResponse>& response) {
    std::lock_guard lock(d->mutex);
    // This check under the lock is what makes a completion run at most once. An empty optional
    // means somebody else has finished the task; an optional holding an empty function means there
    // is simply no callback.
    if (d->state == UrlSessionTask::Completed) {
        return std::nullopt;
    }
    d->state = UrlSessionTask::Completed;
    d->response = response;
    // Both callbacks leave the task here, which also breaks a cycle when their captures hold the
    // task's handle.
    d->progress = {};
    return std::exchange(d->completion, {});
}

// The session is gone or stopping, and its thread with it: answer on the calling thread rather
// than never.
void completeCancelledHere(const std::shared_ptr<TaskPrivate>& d) {
    // Leaves the reply and the timer alone, since those belong to the session thread.
    const std::optional<UrlSessionCompletion> completion = markCompleted(d, std::nullopt);
    if (completion && *completion) {
        (*completion)(handleFor(d), {}, std::nullopt, urlError(URLErrorCancelled, d->request.url));
    }
}

void stopTimeout(const std::shared_ptr<TaskPrivate>& d) {
    if (d->timeoutClock && d->timeoutTimer) {
        d->timeoutClock->cancel(d->timeoutTimer);
    }
    // Zero means no timer is armed; the progress handlers in send() rely on it.
    d->timeoutTimer = 0;
}

void armTimeout(const std::shared_ptr<UrlSession::Core>& core, const std::shared_ptr<TaskPrivate>& d) {
    // Replaces a running timer, so each call starts the full interval again.
    stopTimeout(d);
    // Zero or a negative interval means no timeout.
    if (d->request.timeoutIntervalMs <= 0) {
        return;
    }
    d->timeoutClock = Clock::currentShared();
    std::weak_ptr<UrlSession::Core> weakCore = core;
    std::weak_ptr<TaskPrivate> weakTask = d;
    // A manual clock runs the block on the thread that advances it, so hop to the session.
    d->timeoutTimer = d->timeoutClock->schedule(d->request.timeoutIntervalMs, [weakCore, weakTask] {
        auto c = weakCore.lock();
        if (!c) {
            return;
        }
        c->post([weakCore, weakTask] {
            auto c2 = weakCore.lock();
            auto task = weakTask.lock();
            // The task may have finished between the timer firing and this block running; it then
            // has no reply left to abort.
            if (!c2 || !task || !task->reply) {
                return;
            }
            // The timer has fired, so it is marked as gone before the abort; progress arriving
            // late then cannot arm a new one. The timedOut flag must also be set first, as abort()
            // emits finished at once and onFinished() reads it.
            task->timeoutTimer = 0;
            task->timedOut = true;
            task->reply->abort();
        });
    });
}

HttpResponse responseOf(QNetworkReply* reply) {
    HttpResponse response;
    // This is the URL after any redirects, so it may differ from the one in the original request.
    response.url = reply->url();
    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto pairs = reply->rawHeaderPairs();
    for (const auto& pair : pairs) {
        // Added one by one rather than set, so repeated header fields are all kept.
        response.headers.add(QString::fromLatin1(pair.first), QString::fromUtf8(pair.second));
    }
    response.mimeType = bareMimeType(response.headers.value(QStringLiteral("Content-Type")));
    return response;
}

void onFinished(const std::shared_ptr<UrlSession::Core>& core, const std::shared_ptr<TaskPrivate>& d) {
    QNetworkReply* reply = d->reply;
    // finish() clears the reply, so a signal arriving after that has nothing to do.
    if (!reply) {
        return;
    }
    bool cancelled;
    {
        std::lock_guard lock(d->mutex);
        // Read now so that a cancel made on another thread while the reply was ending still wins
        // over its response.
        cancelled = d->state == UrlSessionTask::Canceling;
    }
    std::optional<ORVError> error;
    std::optional<HttpResponse> response;
    const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // The order decides which cause is reported, as an aborted reply would otherwise look merely
    // cancelled: first an error set on purpose, then the timeout, then the caller's cancel, and
    // only then the reply's own result. A connection closed early is an error even with a status,
    // because the body may be cut short.
    if (d->forcedError) {
        error = d->forcedError;
    } else if (d->timedOut) {
        error = urlError(URLErrorTimedOut, d->request.url);
    } else if (cancelled) {
        error = urlError(URLErrorCancelled, d->request.url);
    } else if (hasStatus && reply->error() != QNetworkReply::RemoteHostClosedError) {
        // An HTTP status is a reply, not a transport failure, whatever Qt thinks of it.
        response = responseOf(reply);
    } else if (reply->error() != QNetworkReply::NoError) {
        error = urlError(urlErrorCodeFor(reply->error()), d->request.url);
    } else {
        error = urlError(URLErrorBadServerResponse, d->request.url);
    }
    // The body is read only for a real response; an error comes with empty data.
    const QByteArray data = response ? reply->readAll() : QByteArray();
    finish(core, d, data, response, error);
}

const QString AuthorizationField = QStringLiteral("Authorization");

bool sameOrigin(const QUrl& a, const QUrl& b) {
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

// Sends one request of the task and follows its replies; the Authorization field only when asked.
void send(const std::shared_ptr<UrlSession::Core>& core, const std::shared_ptr<TaskPrivate>& d, const QUrl& url,
          const QString& method, const QByteArray& body, bool withCredentials) {
    QNetworkRequest request(url);
    // With this policy Qt holds every redirect until redirectAllowed() is emitted, which lets the
    // handler below check the target first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(16);
    // Merge repeated fields, as a request carries one value per name.
    QList<QString> seen;
    // Each name is handled at its first occurrence, whose spelling is used, and gathers the values
    // of all later ones: two Accept fields "a" and "b" go out as "a, b".
    for (const HttpHeaders::Field& field : d->request.headers.fields()) {
        if (seen.contains(field.first.toLower())) {
            continue;
        }
        seen.append(field.first.toLower());
        if (!withCredentials && field.first.compare(AuthorizationField, Qt::CaseInsensitive) == 0) {
            continue;
        }
        QStringList values;
        for (const HttpHeaders::Field& other : d->request.headers.fields()) {
            if (other.first.compare(field.first, Qt::CaseInsensitive) == 0) {
                values.append(other.second);
            }
        }
        request.setRawHeader(field.first.toLatin1(), values.join(QStringLiteral(", ")).toUtf8());
    }
    QNetworkReply* reply = core->manager->sendCustomRequest(request, method.toLatin1(), body);
    d->reply = reply;
    // Stays true along redirects that Qt follows itself. Once a hop was sent without the field it
    // is false, so later hops do not get it back, not even on the first origin.
    d->sendsCredentials = withCredentials && d->request.headers.contains(AuthorizationField);

    std::weak_ptr<UrlSession::Core> weakCore = core;
    std::weak_ptr<TaskPrivate> weakTask = d;
    // The lambdas hold the task and core weakly, so an open connection does not keep them alive.
    // With the reply as context they run on the session thread and go away with the reply.
    QObject::connect(reply, &QNetworkReply::finished, reply, [weakCore, weakTask] {
        auto c = weakCore.lock();
        auto task = weakTask.lock();
        if (c && task) {
            onFinished(c, task);
        }
    });
    // At this signal the reply already reads as the target, so the hop's origin is kept here.
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [weakCore, weakTask, reply, from = url, method = QString(method), body = QByteArray(body)](
                         const QUrl& location) mutable {
        auto task = weakTask.lock();
        if (!task) {
            return;
        }
        const QUrl target = from.resolved(location);
        qint64 refusal = refusalFor(target);
        // Stricter than refusalFor(): plain http to a loopback address is fine as a first request,
        // but not as the target of a redirect from https.
        const bool downgrade = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                               && target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
        if (!refusal && downgrade) {
            refusal = URLErrorAppTransportSecurityRequiresSecureConnection;
        }
        if (refusal) {
            // Must be set before abort(), which emits finished synchronously and so completes the
            // task with this error. It names the redirect target, not the requested URL.
            task->forcedError = urlError(refusal, target);
            reply->abort();
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool isPost = method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
        const bool isHead = method.compare(QLatin1String("HEAD"), Qt::CaseInsensitive) == 0;
        // Tracks how the request changes along the hops, so that a hop sent from here has the
        // right form: a POST answered with 302 goes on as a GET without a body, while a 307 keeps
        // method and body.
        if (((status == 301 || status == 302) && isPost) || (status == 303 && !isHead)) {
            method = QStringLiteral("GET");
            body.clear();
        }
        auto c = weakCore.lock();
        if (c && task->sendsCredentials && !sameOrigin(from, target)) {
            // Qt would carry the credentials on to the new origin: follow this hop without them.
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            // With the signals disconnected this abort does not reach onFinished(), so the task
            // stays open for the new reply.
            reply->abort();
            reply->deleteLater();
            // The timeout is not touched: the armed timer goes on and aborts whichever reply is
            // current when it fires.
            send(c, task, target, method, body, false);
            return;
        }
        // Moved forward before Qt goes on, so that the next redirect is resolved and compared
        // against this target.
        from = target;
        Q_EMIT reply->redirectAllowed();
    });
    // Makes the timeout one of inactivity: with 1000 ms, a transfer that progresses every 600 ms
    // does not time out however long it takes. A zero timer means no timeout was asked for or it
    // has already fired, and nothing is armed.
    const auto progressed = [weakCore, weakTask] {
        auto c = weakCore.lock();
        auto task = weakTask.lock();
        if (c && task && task->timeoutTimer) {
            armTimeout(c, task);
        }
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [weakTask, reply, progressed](qint64 received, qint64 total) {
                         auto task = weakTask.lock();
                         const qint64 limit = task ? task->request.maximumResponseBytes : 0;
                         // With a limit of 1000, a declared total of 1500 stops the transfer at
                         // the first progress signal. When the length is not declared Qt gives -1
                         // as the total, and only the received count can trip the limit. A limit
                         // of 0 means none.
                         if (limit > 0 && (received > limit || total > limit)) {
                             // Declared or delivered, the body is too long: stop reading it.
                             task->forcedError = urlError(URLErrorDataLengthExceedsMaximum, task->request.url);
                             reply->abort();
                             return;
                         }
                         progressed();
                     });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                     [weakCore, weakTask, progressed](qint64 sent, qint64 total) {
                         progressed();
                         auto task = weakTask.lock();
                         if (!task || sent <= 0 || total <= 0) {
                             return;
                         }
                         UrlSessionUploadProgress progress;
                         {
                             std::lock_guard lock(task->mutex);
                             // Once a cancel has been requested the caller hears of no further
                             // progress.
                             if (task->state != UrlSessionTask::Running) {
                                 return;
                             }
                             progress = task->progress;
                         }
                         if (progress) {
                             // Called through a copy and without the lock, so the callback may
                             // query or cancel the task.
                             progress(handleFor(task), sent, total);
                         }
                     });
}

void start(const std::shared_ptr<UrlSession::Core>& core, const std::shared_ptr<TaskPrivate>& d) {
    {
        std::lock_guard lock(d->mutex);
        if (d->state != UrlSessionTask::Running) {
            return; // cancelled before it started; the cancel block completes it
        }
    }
    bool invalidated;
    {
        std::lock_guard lock(core->mutex);
        invalidated = core->invalidated;
    }
    // Covers tasks made after the session was invalidated, which are not in the live map and which
    // no cancel block would reach.
    if (invalidated) {
        finish(core, d, {}, std::nullopt, urlError(URLErrorCancelled, d->request.url));
        return;
    }
    if (const qint64 refusal = refusalFor(d->request.url)) {
        finish(core, d, {}, std::nullopt, urlError(refusal, d->request.url));
        return;
    }
    // An upload task sends the data it was given and ignores the body of its request.
    const QByteArray body = d->isUpload ? d->uploadBody : d->request.body;
    send(core, d, d->request.url, d->request.method, body, true);
    // Redirect hops do not pass here, so this first arming covers the whole chain.
    armTimeout(core, d);
}

void finish(const std::shared_ptr<UrlSession::Core>& core, const std::shared_ptr<TaskPrivate>& d,
            const QByteArray& data, const std::optional<HttpResponse>& response, const std::optional<ORVError>& error) {
    // Several paths may try to finish the same task; the one that marks it completed does the
    // clean-up below, and the others return.
    const std::optional<UrlSessionCompletion> completion = markCompleted(d, response);
    if (!completion) {
        return;
    }
    stopTimeout(d);
    if (QNetworkReply* reply = d->reply) {
        // Cleared first, so a late timeout block or finished signal finds no reply. The deletion
        // is deferred because this often runs inside one of the reply's own signals.
        d->reply = nullptr;
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        reply->deleteLater();
    }
    {
        std::lock_guard lock(core->mutex);
        // The session forgets the task before the completion runs, so invalidating the session
        // from the completion does not touch it again.
        core->live.erase(d->identifier);
    }
    UrlSessionTaskPtr handle = handleFor(d);
    // Comes last and without locks: the completion may start new tasks or drop the last reference
    // to the session, which the destructor handles on this thread.
    if (*completion) {
        (*completion)(handle, data, response, error);
    }
}

void cancelOnThread(const std::shared_ptr<UrlSession::Core>& core, const std::shared_ptr<TaskPrivate>& d) {
    {
        std::lock_guard lock(d->mutex);
        if (d->state == UrlSessionTask::Completed) {
            return;
        }
        // Needed when the session's destructor calls this directly, without cancel() having set
        // the state; onFinished() reads it to report a cancel.
        d->state = UrlSessionTask::Canceling;
    }
    if (d->reply) {
        d->reply->abort(); // emits finished, which completes the task with -999
    }
    // Completes a task that has no reply yet. If the abort above has already completed it, this
    // call finds that and does nothing.
    finish(core, d, {}, std::nullopt, urlError(URLErrorCancelled, d->request.url));
}

} // namespace session_detail

// UrlSession

UrlSession::UrlSession(const QString& name) : core_(std::make_shared<Core>()) {
    core_->name = name;
    core_->thread.setObjectName(name);
    core_->context = new QObject;
    // The context must belong to the new thread before any block is queued, or the blocks would
    // run on the creating thread.
    core_->context->moveToThread(&core_->thread);
    core_->thread.start();
    Core* core = core_.get();
    // The first block in the queue, so the manager exists before any task starts. It is created
    // there because it has to be used on the thread it lives on.
    QMetaObject::invokeMethod(
        core_->context, [core] { core->manager = new QNetworkAccessManager; }, Qt::QueuedConnection);
}

UrlSession::~UrlSession() {
    // A thread cannot wait for itself, so this case has to be told apart.
    if (isCurrent()) {
        // Dropped by a completion on its own thread: finish the work here, and let the main
        // thread join the thread and free the core once the thread has left this call.
        for (const auto& task : core_->invalidate()) {
            session_detail::cancelOnThread(core_, task);
        }
        Core* core = core_.get(); // kept alive by the main thread's join below
        // Only queued, so it runs after the current completion has returned to the event loop.
        core_->post([core] { core->stop(); });
        MainQueue::async([core = std::move(core_)] { core->join(); });
        return;
    }
    // Queues the cancels ahead of the stop block, so the tasks' completions run on the session
    // thread before it ends.
    invalidateAndCancel();
    Core* core = core_.get(); // this call waits for the thread, so the core outlives the block
    core_->post([core] { core->stop(); });
    core_->join();
}

namespace {

// Makes a suspended task; nothing is sent until resume().
UrlSessionTaskPtr makeTask(const std::shared_ptr<UrlSession::Core>& core, const UrlRequest& request, bool upload,
                           const QByteArray& body, UrlSessionCompletion completion, UrlSessionUploadProgress progress) {
    auto d = std::make_shared<TaskPrivate>();
    d->identifier = nextTaskIdentifier.fetch_add(1);
    d->request = request;
    d->isUpload = upload;
    d->uploadBody = body;
    d->core = core;
    d->completion = std::move(completion);
    d->progress = std::move(progress);
    UrlSessionTaskPtr handle = session_detail::handleFor(d);
    std::lock_guard lock(core->mutex);
    // An invalidated session does not track the task; resuming it then ends in the cancelled
    // error.
    if (!core->invalidated) {
        core->live.emplace(d->identifier, d);
    }
    return handle;
}

} // namespace

UrlSessionTaskPtr UrlSession::dataTask(const UrlRequest& request, UrlSessionCompletion completion) {
    return makeTask(core_, request, false, {}, std::move(completion), {});
}

UrlSessionTaskPtr UrlSession::uploadTask(const UrlRequest& request, const QByteArray& bodyData,
                                         UrlSessionCompletion completion, UrlSessionUploadProgress progress) {
    return makeTask(core_, request, true, bodyData, std::move(completion), std::move(progress));
}

void UrlSession::invalidateAndCancel() {
    // The tasks are owned by this list and then by the block, so they outlive their removal from
    // the live map.
    const std::vector<std::shared_ptr<TaskPrivate>> tasks = core_->invalidate();
    for (const auto& task : tasks) {
        std::lock_guard lock(task->mutex);
        if (task->state != UrlSessionTask::Completed) {
            // Marked right away on the calling thread, so queued starts do nothing and upload
            // progress stops before the cancel block gets its turn.
            task->state = UrlSessionTask::Canceling;
        }
    }
    std::weak_ptr<Core> weakCore = core_;
    core_->post([weakCore, tasks] {
        if (auto core = weakCore.lock()) {
            for (const auto& task : tasks) {
                session_detail::cancelOnThread(core, task);
            }
        }
    });
}

bool UrlSession::isCurrent() const {
    // True inside a completion delivered by the session's thread, where waiting for that thread
    // would never end.
    return QThread::currentThread() == &core_->thread;
}

QString UrlSession::name() const {
    return core_->name;
}

} // namespace orv::platform
