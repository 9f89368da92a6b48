#pragma once

#include "platform/core/ORVError.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace orv::platform {

//! Too many redirects, in the URL-loading domain.
inline constexpr qint64 URLErrorHTTPTooManyRedirects = -1007;

//! The URL-loading domain's code for a transport failure as Qt reports it (-1 when none fits).
qint64 urlErrorCodeFor(QNetworkReply::NetworkError error);

//! Header fields in the order they were set; names compare without regard to case.
class HttpHeaders {
public:
    using Field = QPair<QString, QString>;

    //! The first value for the name, a null string when there is none.
    QString value(const QString& name) const;
    bool contains(const QString& name) const;
    //! Replaces every value of the name with this one.
    void set(const QString& name, const QString& value);
    //! Adds a value, keeping those already there.
    void add(const QString& name, const QString& value);
    void remove(const QString& name);
    const QList<Field>& fields() const { return fields_; }
    bool isEmpty() const { return fields_.isEmpty(); }

private:
    QList<Field> fields_;
};

//! A request as a task sends it. The time-out is the longest wait without any progress, on
//! the platform clock (tests advance a ManualClock); 0 or less means none. A reply body longer
//! than maximumResponseBytes (when above 0) ends the task with -1103 as soon as it shows.
struct UrlRequest {
    QUrl url;
    QString method = QStringLiteral("GET");
    HttpHeaders headers;
    QByteArray body;
    qint64 timeoutIntervalMs = 60'000;
    qint64 maximumResponseBytes = 0;

    UrlRequest() = default;
    explicit UrlRequest(QUrl url_) : url(std::move(url_)) {}
};

//! The head of an HTTP reply.
struct HttpResponse {
    QUrl url;
    int statusCode = 0;
    HttpHeaders headers;
    //! The bare media type of Content-Type in lower case, parameters removed; empty without one.
    QString mimeType;

    //! Header fields by name as received; repeated fields joined with ", ".
    QVariantMap allHeaderFields() const;

    //! The lower-case reason phrase for a status ("not found"), or the phrase of its class.
    static QString localizedStringForStatusCode(int statusCode);
};

class UrlSession;

//! One request of a session. Made suspended; resume() starts it. Its completion runs exactly
//! once, on the session's thread: with the reply, or with a URL-domain error (cancelled -999,
//! timed out -1001, refused plain http -1022, ...). Handles may be used from any thread.
//! A task resumed or cancelled once its session is destroyed (or stopping) completes with -999 on
//! the calling thread.
class UrlSessionTask {
public:
    enum State { Running = 0, Suspended = 1, Canceling = 2, Completed = 3 };

    ~UrlSessionTask();
    UrlSessionTask(const UrlSessionTask&) = delete;
    UrlSessionTask& operator=(const UrlSessionTask&) = delete;

    //! Unique within the process, from 1.
    quint64 taskIdentifier() const;
    State state() const;
    const UrlRequest& originalRequest() const;
    //! The reply's head once it has arrived.
    std::optional<HttpResponse> response() const;

    //! Starts a suspended task; does nothing otherwise.
    void resume();
    //! Stops the task: it completes with -999 unless it has completed already.
    void cancel();

    // Internal: the session's state of the task.
    struct Private;
    explicit UrlSessionTask(std::shared_ptr<Private> d);

private:
    std::shared_ptr<Private> d;
};

using UrlSessionTaskPtr = std::shared_ptr<UrlSessionTask>;

//! Runs on the session's thread when a task ends; response is empty without a reply.
using UrlSessionCompletion = std::function<void(const UrlSessionTaskPtr& task, const QByteArray& data,
                                                const std::optional<HttpResponse>& response,
                                                const std::optional<ORVError>& error)>;
//! Runs on the session's thread as an upload's body is sent.
using UrlSessionUploadProgress =
    std::function<void(const UrlSessionTaskPtr& task, qint64 totalBytesSent, qint64 totalBytesExpectedToSend)>;

//! A URL session: one named worker thread running a QNetworkAccessManager that is created,
//! used and destroyed only there. TLS peers are always verified; redirects that leave https or
//! that lead to plain http off loopback are refused; plain http is allowed only to a loopback
//! address (127.0.0.0/8, ::1), anything else completes with -1022. A redirect to another origin
//! (scheme, host or port) is followed without the request's Authorization field.
//! Destruction cancels every task that has not completed (each completes with -999 on the
//! session's thread) and stops the thread with a bounded wait; when destroyed on the main
//! thread, the main queue keeps being served meanwhile, so a completion that hops to the main
//! thread cannot deadlock it.
class UrlSession {
public:
    explicit UrlSession(const QString& name = QStringLiteral("UrlSession"));
    ~UrlSession();
    UrlSession(const UrlSession&) = delete;
    UrlSession& operator=(const UrlSession&) = delete;

    //! A suspended task sending the request with its body (if any).
    UrlSessionTaskPtr dataTask(const UrlRequest& request, UrlSessionCompletion completion);
    //! A suspended task sending bodyData as the request's body, reporting its progress.
    UrlSessionTaskPtr uploadTask(const UrlRequest& request, const QByteArray& bodyData,
                                 UrlSessionCompletion completion, UrlSessionUploadProgress progress = {});

    //! Cancels every task (each completes with -999) and refuses new ones: their tasks
    //! complete with -999 at resume(). Safe to call more than once.
    void invalidateAndCancel();

    //! Whether the caller runs on the session's thread.
    bool isCurrent() const;
    QString name() const;

    // Internal: the state tasks share with the session.
    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace orv::platform
