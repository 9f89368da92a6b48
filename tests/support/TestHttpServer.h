#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

namespace orv::test {

//! One request as the server received it.
struct RecordedRequest {
    QByteArray method;
    QString path;         //!< percent-decoded path, without the query
    QByteArray rawTarget; //!< the request target exactly as sent ("/a%20b?x=1")
    QString query;        //!< the raw query after "?", empty without one
    QList<QPair<QByteArray, QByteArray>> headers; //!< in the order received
    QByteArray body;

    //! The first value of a header (name without regard to case); null when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QUrlQuery queryItems() const { return QUrlQuery(query); }
};

//! What the server answers. Content-Type is sent only when contentType is not empty, and
//! Content-Length always.
struct ScriptedReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;   //!< answer after this much real time
    bool drop = false; //!< close the connection without answering
    bool hold = false; //!< answer only when releaseHeld() is called (or never)

    //! Adds a header field to the reply.
    ScriptedReply& withHeader(const QByteArray& name, const QByteArray& value) {
        headers.append(QPair<QByteArray, QByteArray>(name, value));
        return *this;
    }

    static ScriptedReply json(int status, const QByteArray& body);
    static ScriptedReply text(int status, const QByteArray& contentType, const QByteArray& body);
    static ScriptedReply empty(int status);
    static ScriptedReply dropped();
    static ScriptedReply held(ScriptedReply reply);
};

//! A real HTTP/1.1 server on 127.0.0.1 (a free port), running on its own thread so it answers
//! while the test's thread waits. Replies are scripted per path: queued one-shot replies are
//! answered first, in order, then the standing reply of the path, then the handler, else 404.
//! Every request is recorded; tests take them in order with expectRequest / takeRequest and
//! end with expectNoMoreRequests.
class TestHttpServer {
public:
    using Handler = std::function<std::optional<ScriptedReply>(const RecordedRequest& request)>;

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    quint16 port() const;
    //! "http://127.0.0.1:<port>" (no trailing "/").
    QString baseUrl() const;
    //! baseUrl() followed by the path.
    QUrl url(const QString& path = QStringLiteral("/")) const;

    //! Answers every request to the path (percent-decoded, without query) with the reply.
    void setReply(const QString& path, const ScriptedReply& reply);
    //! Answers the next request to the path with the reply (before any standing reply).
    void queueReply(const QString& path, const ScriptedReply& reply);
    //! Asked (on the server's thread) for requests no scripted reply covers.
    void setHandler(Handler handler);
    //! Answers every held request now.
    void releaseHeld();

    //! Every request received so far, in order.
    QList<RecordedRequest> requests() const;
    int requestCount() const;

    //! The next request not taken yet, waiting (with the main event loop running) up to the
    //! time given; empty when none came.
    std::optional<RecordedRequest> takeRequest(int timeoutMs = 5000);
    //! takeRequest, failing the current test when none came or when method or path differ.
    RecordedRequest expectRequest(const QByteArray& method, const QString& path, int timeoutMs = 5000);
    //! Fails the current test when a request not taken yet arrives within the grace period.
    void expectNoMoreRequests(int graceMs = 100);

private:
    struct Private;
    std::shared_ptr<Private> d;
};

//! A loopback port bound without listening, so that every connection to it is refused. Unlike
//! a port freed after use, it cannot pass to a server of a test running beside this one.
class RefusingPort {
public:
    //! Binds a free port, or the given one (a port this test has just stopped listening on).
    explicit RefusingPort(quint16 port = 0);
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    //! 0 when the port could not be bound.
    quint16 port() const { return port_; }

private:
    int socket_ = -1;
    quint16 port_ = 0;
};

} // namespace orv::test
