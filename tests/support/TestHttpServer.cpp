/*
 * Accepts loopback connections on a thread of its own, cuts complete requests out of each
 * connection's byte buffer, records them and writes back the scripted reply that applies. A
 * request passes through parseRequest(), replyFor(), respond() and answer(), and its reply may be
 * held or delayed on the way. The scripts, the recording and the test's position in it are shared
 * between threads behind one mutex. The server object, its sockets and the held replies belong to
 * the server thread, which the test's calls reach through runSync(). A separate class binds a port
 * without listening on it.
 */
#include "support/TestHttpServer.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace orv::test {

QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            return field.second;
        }
    }
    return {};
}

// Tells a header sent with an empty value from one not sent at all; the value from header() is
// empty in both cases.
bool RecordedRequest::hasHeader(const QByteArray& name) const {
    for (const auto& field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

ScriptedReply ScriptedReply::json(int status, const QByteArray& body) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

ScriptedReply ScriptedReply::text(int status, const QByteArray& contentType, const QByteArray& body) {
    ScriptedReply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = body;
    return reply;
}

// Clearing the default type makes serialize() leave Content-Type out; "Content-Length: 0" is still
// sent.
ScriptedReply ScriptedReply::empty(int status) {
    ScriptedReply reply;
    reply.status = status;
    reply.contentType.clear();
    return reply;
}

ScriptedReply ScriptedReply::dropped() {
    ScriptedReply reply;
    reply.drop = true;
    return reply;
}

// Works on a copy, so a reply the caller keeps for other paths is not held as well.
ScriptedReply ScriptedReply::held(ScriptedReply reply) {
    reply.hold = true;
    return reply;
}

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // The phrase is only informative to clients, so an unlisted code still makes a valid status
    // line, such as "HTTP/1.1 418 Status".
    default: return "Status";
    }
}

// Parses one complete request off the front of the buffer; false while it is incomplete.
bool parseRequest(QByteArray& buffer, RecordedRequest& request) {
    // A request may arrive in several pieces. The buffer stays untouched until the request is
    // complete, so after a false return the caller simply appends more bytes and parses from the
    // start again.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return false;
    }
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    // value() gives an empty element where a request line is too short, so indexing can't run out
    // of range.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    RecordedRequest parsed;
    parsed.method = requestLine.value(0);
    parsed.rawTarget = requestLine.value(1);
    qint64 contentLength = 0;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        parsed.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            contentLength = value.toLongLong();
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 && value.toLower().contains("chunked")) {
            chunked = true;
        }
    }
    qsizetype consumed = headEnd + 4;
    // Chunked encoding takes precedence; a Content-Length sent beside it is ignored.
    if (chunked) {
        QByteArray body;
        qsizetype pos = consumed;
        for (;;) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
            if (lineEnd < 0) {
                return false;
            }
            bool ok = false;
            // The size is hexadecimal and anything after ";" is an extension: "1a;x=y" means 26
            // bytes.
            const qint64 size = buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok) {
                return false;
            }
            pos = lineEnd + 2;
            if (size == 0) {
                // The chunk of size 0 ends the body. For "0\r\n\r\n" the line end found here is
                // the closing blank line, and the request ends right after it.
                const qsizetype trailerEnd = buffer.indexOf("\r\n", pos);
                if (trailerEnd < 0) {
                    return false;
                }
                consumed = trailerEnd + 2;
                break;
            }
            // The extra 2 is the line end after the chunk's data: a chunk of 5 bytes needs 7 in
            // the buffer.
            if (buffer.size() < pos + size + 2) {
                return false;
            }
            body += buffer.mid(pos, size);
            pos += size + 2;
        }
        parsed.body = body;
    } else {
        if (buffer.size() < consumed + contentLength) {
            return false;
        }
        parsed.body = buffer.mid(consumed, contentLength);
        consumed += contentLength;
    }
    // Removes this request only, so the start of a following one stays for the next call.
    buffer.remove(0, consumed);
    // The target is split before decoding, so an encoded question mark remains part of the path:
    // "/a%3Fb?x=1" gives the path "/a?b" and the query "x=1".
    const qsizetype question = parsed.rawTarget.indexOf('?');
    const QByteArray rawPath = question < 0 ? parsed.rawTarget : parsed.rawTarget.left(question);
    parsed.path = QUrl::fromPercentEncoding(rawPath);
    parsed.query = question < 0 ? QString() : QString::fromUtf8(parsed.rawTarget.mid(question + 1));
    request = parsed;
    return true;
}

QByteArray serialize(const ScriptedReply& reply, const QByteArray& method) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty()) {
        out += "Content-Type: " + reply.contentType + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto& header : reply.headers) {
        out += header.first + ": " + header.second + "\r\n";
    }
    out += "Connection: keep-alive\r\n\r\n";
    // A reply to HEAD states the length of the body it would have had but must not carry it, or
    // the client would read those bytes as the start of the next reply.
    if (method != "HEAD") {
        out += reply.body;
    }
    return out;
}

} // namespace

struct TestHttpServer::Private {
    QThread thread;
    // Lives on the server thread and is the parent of the server. Work queued to it therefore runs
    // on that thread.
    QObject* context = nullptr;
    QTcpServer* server = nullptr; // server thread only
    quint16 port = 0;

    // Guards the members from here down to taken.
    mutable std::mutex mutex;
    std::map<QString, std::deque<ScriptedReply>> queued;
    std::map<QString, ScriptedReply> standing;
    Handler handler;
    QList<RecordedRequest> recorded;
    // Index in recorded of the first request the test has not taken yet. The recording only grows,
    // so the index stays valid.
    int taken = 0;

    // Server thread only.
    std::vector<std::pair<QPointer<QTcpSocket>, std::pair<ScriptedReply, QByteArray>>> heldReplies;

    // The request is recorded before its reply is chosen and sent, so a client that has its answer
    // will find the request in the recording.
    ScriptedReply replyFor(const RecordedRequest& request) {
        Handler current;
        {
            std::lock_guard lock(mutex);
            recorded.append(request);
            auto q = queued.find(request.path);
            // A used-up queue stays in the map as an empty deque, so finding the path is not
            // enough.
            if (q != queued.end() && !q->second.empty()) {
                ScriptedReply reply = q->second.front();
                q->second.pop_front();
                return reply;
            }
            auto s = standing.find(request.path);
            if (s != standing.end()) {
                return s->second;
            }
            // The handler is copied and then called without the lock, so it may itself call
            // setReply() or requests(); the mutex is not recursive and would deadlock otherwise.
            current = handler;
        }
        if (current) {
            if (std::optional<ScriptedReply> reply = current(request)) {
                return *reply;
            }
        }
        return ScriptedReply::json(404, R"({"error":{"code":"not_found","description":"no reply scripted"}})");
    }

    static void answer(QTcpSocket* socket, const ScriptedReply& reply, const QByteArray& method) {
        if (reply.drop) {
            socket->abort();
            return;
        }
        socket->write(serialize(reply, method));
        socket->flush();
    }

    // Hold is tested before the delay, so the delay of a reply that has both starts to count when
    // it is released.
    void respond(QTcpSocket* socket, const ScriptedReply& reply, const QByteArray& method) {
        if (reply.hold) {
            heldReplies.push_back({QPointer<QTcpSocket>(socket), {reply, method}});
            return;
        }
        if (reply.delayMs > 0) {
            QPointer<QTcpSocket> guarded(socket);
            // With the socket as its context the timer fires on the server thread, and not at all
            // once the socket has been destroyed.
            QTimer::singleShot(reply.delayMs, socket, [guarded, reply, method] {
                if (guarded) {
                    answer(guarded, reply, method);
                }
            });
            return;
        }
        answer(socket, reply, method);
    }

    // The raw `this` below is safe: the destructor deletes the context, and with it the server,
    // its sockets and their timers, on this thread before Private goes.
    void accept() {
        // One newConnection signal may stand for several waiting connections, so all of them are
        // fetched.
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            // One buffer for each connection, kept alive by the lambda; it carries an incomplete
            // request over to the next readyRead.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                RecordedRequest request;
                // One read can bring several requests, and no further signal is certain to come
                // for those already in the buffer.
                while (parseRequest(*buffer, request)) {
                    const ScriptedReply reply = replyFor(request);
                    respond(socket, reply, request.method);
                    if (reply.drop) {
                        return;
                    }
                }
            });
        }
    }

    // Runs the block on the server thread and returns when it has finished, which is why the block
    // may capture locals by reference. It must not be called on the server thread, such as from a
    // handler: the thread would wait for a block that only it can run.
    void runSync(const std::function<void()>& block) {
        std::mutex doneMutex;
        std::condition_variable done;
        bool finished = false;
        QMetaObject::invokeMethod(
            context,
            [&] {
                block();
                // Notifying under the lock keeps the waiting thread from returning, and so
                // destroying the condition variable, while notify_one() still uses it.
                std::lock_guard lock(doneMutex);
                finished = true;
                done.notify_one();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(doneMutex);
        // The flag covers both a block that finishes before the wait begins and a spurious wakeup.
        done.wait(lock, [&] { return finished; });
    }
};

// The server is created inside runSync() so that it and its sockets belong to the server thread.
// Since runSync() waits, the port is set when the constructor returns.
TestHttpServer::TestHttpServer() : d(std::make_shared<Private>()) {
    d->thread.setObjectName(QStringLiteral("TestHttpServer"));
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->thread.start();
    Private* p = d.get();
    p->runSync([p] {
        p->server = new QTcpServer(p->context);
        QObject::connect(p->server, &QTcpServer::newConnection, p->context, [p] { p->accept(); });
        // A failure to listen only logs a warning; the port is then 0.
        if (!p->server->listen(QHostAddress::LocalHost, 0)) {
            qWarning("TestHttpServer could not listen: %s", qPrintable(p->server->errorString()));
        }
        p->port = p->server->serverPort();
    });
}

// Sockets and timers have to be destroyed on the thread they live on, so the teardown runs there
// too.
TestHttpServer::~TestHttpServer() {
    Private* p = d.get();
    p->runSync([p] {
        // Deleting the context closes the server and every connection.
        p->heldReplies.clear();
        delete p->context;
        p->context = nullptr;
        p->thread.quit();
    });
    // quit() only asks the event loop to end. The thread must have finished before Private goes,
    // because destroying a running QThread aborts the program.
    p->thread.wait();
}

// Read without the lock, as the port is written once, before the constructor returns.
quint16 TestHttpServer::port() const {
    return d->port;
}

QString TestHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

QUrl TestHttpServer::url(const QString& path) const {
    return QUrl(baseUrl() + path);
}

void TestHttpServer::setReply(const QString& path, const ScriptedReply& reply) {
    std::lock_guard lock(d->mutex);
    d->standing[path] = reply;
}

void TestHttpServer::queueReply(const QString& path, const ScriptedReply& reply) {
    std::lock_guard lock(d->mutex);
    d->queued[path].push_back(reply);
}

void TestHttpServer::setHandler(Handler handler) {
    std::lock_guard lock(d->mutex);
    d->handler = std::move(handler);
}

void TestHttpServer::releaseHeld() {
    Private* p = d.get();
    p->runSync([p] {
        // The list is moved aside so that respond() never adds to the vector being walked.
        auto held = std::move(p->heldReplies);
        p->heldReplies.clear();
        for (auto& entry : held) {
            // A client that has disconnected in the meantime leaves a null pointer, and its reply
            // is discarded.
            if (entry.first) {
                ScriptedReply reply = entry.second.first;
                // Without this respond() would put the reply straight back among the held ones.
                reply.hold = false;
                p->respond(entry.first, reply, entry.second.second);
            }
        }
    });
}

QList<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(d->mutex);
    return d->recorded;
}

int TestHttpServer::requestCount() const {
    std::lock_guard lock(d->mutex);
    return static_cast<int>(d->recorded.size());
}

// The condition takes the lock for each check only, so the server thread can record requests while
// this one waits.
std::optional<RecordedRequest> TestHttpServer::takeRequest(int timeoutMs) {
    auto available = [this] {
        std::lock_guard lock(d->mutex);
        return d->taken < d->recorded.size();
    };
    if (!waitUntil(available, timeoutMs)) {
        return std::nullopt;
    }
    std::lock_guard lock(d->mutex);
    return d->recorded.at(d->taken++);
}

// Both checks are non-fatal, so the test goes on. A request that differs is still taken and
// returned; when none came the result is an empty record.
RecordedRequest TestHttpServer::expectRequest(const QByteArray& method, const QString& path, int timeoutMs) {
    std::optional<RecordedRequest> request = takeRequest(timeoutMs);
    if (!request) {
        ADD_FAILURE() << "expected " << method.constData() << ' ' << qPrintable(path) << ", no request came";
        return {};
    }
    EXPECT_EQ(request->method, method);
    EXPECT_EQ(request->path, path);
    return *request;
}

// Waits out the grace period, then reports every request not taken, including those that came
// before the call. With 3 recorded and 1 taken, the ones at index 1 and 2 are reported.
void TestHttpServer::expectNoMoreRequests(int graceMs) {
    processEvents(graceMs);
    std::lock_guard lock(d->mutex);
    for (qsizetype i = d->taken; i < d->recorded.size(); ++i) {
        ADD_FAILURE() << "unexpected request " << d->recorded[i].method.constData() << ' '
                      << d->recorded[i].rawTarget.constData();
    }
    // Marks the reported requests as taken, so a later call does not report them again.
    d->taken = static_cast<int>(d->recorded.size());
}

RefusingPort::RefusingPort(quint16 port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (socket_ < 0) {
        return;
    }
    // Allows binding a port whose earlier connections are still in TIME_WAIT, as happens just
    // after a server on it has stopped.
    const int reuse = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // For port 0 the system picks one while binding, and getsockname() reads back which. If either
    // call fails, port_ stays 0.
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
}

// The port stays reserved until this close, so the object has to outlive the connection attempts
// that should be refused.
RefusingPort::~RefusingPort() {
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

} // namespace orv::test
