/*
 * Runs a Node script as a child process and steers it over plain HTTP on the loopback interface.
 * start() launches the script and learns its port from a line of its output. From then on the
 * scripting calls build a /_control path and a JSON body and go through control() to exchange(),
 * which sends one request on a socket of its own and parses the reply. They all share the process
 * handle, so start() has to succeed first: without a running process exchange() returns an empty
 * object and sends nothing. The calls that return void discard the outcome; control() with a
 * status pointer shows it.
 */
#include "support/StandInService.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>

namespace orv::test {

namespace {
constexpr int StartTimeoutMs = 15000;
// Applied to the connect and then afresh to the reply, so one exchange can block its caller for
// about 20 seconds at worst.
constexpr int RequestTimeoutMs = 10000;

// ORV_SOURCE_DIR has to expand to a string literal, because it is joined with the rest of the path
// at compile time.
QString serverScript() {
    return QStringLiteral(ORV_SOURCE_DIR "/testing/service/server.js");
}
} // namespace

StandInService::StandInService() = default;

StandInService::~StandInService() {
    stop();
}

bool StandInService::nodeAvailable() {
    return !NodeProcess::node().isEmpty();
}

QString StandInService::defaultIntegrationId() {
    return QStringLiteral("5963c0d619a30a2e00de36b8");
}

QString StandInService::defaultAppId() {
    return QStringLiteral("5963c0d619a30a2e00de36b9");
}

// Calling this again while the process runs changes nothing and returns true. The reason is
// written only on failure, so the caller's string keeps its content after a success.
bool StandInService::start(QString* reason) {
    if (isRunning()) {
        return true;
    }
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)\n"));
    // With --exit-with-stdin the service also ends when this process dies without stopping it.
    const NodeProcess::Start started = node_.start(
        serverScript(), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--exit-with-stdin")}, listening,
        StartTimeoutMs);
    // The two named outcomes get a sentence in front of the detail; another failure gets an empty
    // prefix, so the reason is then the detail alone.
    if (started != NodeProcess::Start::Started && reason) {
        const char* what = started == NodeProcess::Start::NotStarted ? "the stand-in service did not start: "
                           : started == NodeProcess::Start::NoPort  ? "the stand-in service did not report its port: "
                                                                     : "";
        *reason = QString::fromUtf8(what) + node_.detail();
    }
    return started == NodeProcess::Start::Started;
}

void StandInService::stop() {
    node_.stop();
}

bool StandInService::isRunning() const {
    return node_.isRunning();
}

// Holds a usable port only after start() has succeeded, so build the library's configuration after
// that call.
QString StandInService::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// A blocking HTTP/1.1 exchange on its own socket, so scripting the service never spins the
// event loop under the code being tested.
QJsonObject StandInService::control(const QByteArray& method, const QString& path, const QJsonObject& body,
                                    int* status) const {
    return exchange(method, path, {}, body, status);
}

// Blocks the calling thread until the peer closes the connection or time runs out. No connection,
// no complete reply head and a body that is not a JSON object all give an empty object; the status
// tells them apart.
QJsonObject StandInService::exchange(const QByteArray& method, const QString& path, const QList<QByteArray>& headers,
                                     const QJsonObject& body, int* status) const {
    // Cleared before the first early return, so 0 means that no HTTP status was received.
    if (status) {
        *status = 0;
    }
    if (!isRunning()) {
        return {};
    }
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port());
    if (!socket.waitForConnected(RequestTimeoutMs)) {
        return {};
    }
    // An empty object counts as no body: the request then goes out with "Content-Length: 0" and no
    // Content-Type, not with "{}".
    const QByteArray payload = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    // "Connection: close" makes the service end the connection after its reply. The read loop
    // below depends on that, since it doesn't evaluate the reply's Content-Length.
    QByteArray request = method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const QByteArray& header : headers) {
        request += header + "\r\n";
    }
    if (!payload.isEmpty()) {
        request += "Content-Type: application/json\r\n";
    }
    request += "Content-Length: " + QByteArray::number(payload.size()) + "\r\n\r\n" + payload;
    socket.write(request);
    QByteArray reply;
    // One deadline covers the whole reply. Each wait gets only the time that is left, so a reply
    // trickling in can't extend the total.
    QDeadlineTimer deadline(RequestTimeoutMs);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // This wait also sends the request, which write() has only placed in the socket's buffer.
        socket.waitForReadyRead(int(deadline.remainingTime()));
        reply += socket.readAll();
    }
    // Bytes that came in together with the close are still readable after the socket has left the
    // connected state.
    reply += socket.readAll();
    const qsizetype split = reply.indexOf("\r\n\r\n");
    // A connection closed before the blank line after the headers ends here, with the status still
    // 0.
    if (split < 0) {
        return {};
    }
    // "HTTP/1.1 404 Not Found" splits into "HTTP/1.1", "404", "Not", "Found", so the code is the
    // second element.
    const QList<QByteArray> statusLine = reply.left(reply.indexOf("\r\n")).split(' ');
    if (status && statusLine.size() > 1) {
        *status = statusLine.at(1).toInt();
    }
    // The 4 skips the blank line's "\r\n\r\n". A body that is not JSON, or is a JSON array, gives
    // an empty object although the status is set.
    return QJsonDocument::fromJson(reply.mid(split + 4)).object();
}

void StandInService::reset() const {
    control("POST", QStringLiteral("/_control/reset"));
}

void StandInService::putIntegration(const QString& integrationId, const QJsonObject& fields) const {
    control("PUT", QStringLiteral("/_control/integrations/") + integrationId, fields);
}

void StandInService::patchIntegration(const QString& integrationId, const QJsonObject& fields) const {
    control("PATCH", QStringLiteral("/_control/integrations/") + integrationId, fields);
}

// Sends a status and a code but no "mode", unlike the three calls below, which each choose their
// fault by mode.
void StandInService::failNext(const QString& route, int count, int status, const QString& code) const {
    control("POST", QStringLiteral("/_control/faults"),
            QJsonObject{{QStringLiteral("route"), route},
                        {QStringLiteral("count"), count},
                        {QStringLiteral("status"), status},
                        {QStringLiteral("code"), code},
                        {QStringLiteral("description"), QStringLiteral("Scripted failure")}});
}

void StandInService::dropNext(const QString& route, int count) const {
    control("POST", QStringLiteral("/_control/faults"),
            QJsonObject{{QStringLiteral("route"), route},
                        {QStringLiteral("count"), count},
                        {QStringLiteral("mode"), QStringLiteral("close")}});
}

void StandInService::delayNext(const QString& route, int count, int delayMs) const {
    control("POST", QStringLiteral("/_control/faults"),
            QJsonObject{{QStringLiteral("route"), route},
                        {QStringLiteral("count"), count},
                        {QStringLiteral("mode"), QStringLiteral("delay")},
                        {QStringLiteral("delayMs"), delayMs}});
}

void StandInService::malformNext(const QString& route, int count) const {
    control("POST", QStringLiteral("/_control/faults"),
            QJsonObject{{QStringLiteral("route"), route},
                        {QStringLiteral("count"), count},
                        {QStringLiteral("mode"), QStringLiteral("malformed")}});
}

namespace {
// appPath("a1", "users") gives "/_control/apps/a1/users". Both values are filled in by one arg()
// call, so a "%2" inside the app id would not be replaced in turn.
QString appPath(const QString& appId, const QString& rest) {
    return QStringLiteral("/_control/apps/%1/%2").arg(appId, rest);
}
} // namespace

// A missing lifetime leaves "expiresIn" out of the body, which differs from sending 0; a negative
// value such as -60 is passed on as it is. The result is an empty string when the request fails.
QString StandInService::mintJwt(const QString& externalId, std::optional<int> expiresInSeconds,
                                const QString& appId) const {
    QJsonObject body{{QStringLiteral("externalId"), externalId}};
    if (expiresInSeconds) {
        body.insert(QStringLiteral("expiresIn"), *expiresInSeconds);
    }
    return control("POST", appPath(appId, QStringLiteral("jwt")), body).value(QStringLiteral("jwt")).toString();
}

void StandInService::expireTokens(const QString& externalId, const QString& appId) const {
    control("POST", appPath(appId, QStringLiteral("expire")), QJsonObject{{QStringLiteral("externalId"), externalId}});
}

QJsonArray StandInService::users(const QString& appId) const {
    return control("GET", appPath(appId, QStringLiteral("users"))).value(QStringLiteral("users")).toArray();
}

// Fetches the whole user list on each call and searches it by "_id". The result is a snapshot, and
// it is empty both for an unknown id and for a failed request.
QJsonObject StandInService::user(const QString& userId, const QString& appId) const {
    const QJsonArray all = users(appId);
    for (const QJsonValue& entry : all) {
        if (entry.toObject().value(QStringLiteral("_id")).toString() == userId) {
            return entry.toObject();
        }
    }
    return {};
}

// The external id is left out when empty, not sent as "", so the service sees a request without
// that field.
QJsonObject StandInService::createUser(const QString& externalId, const QString& appId) const {
    QJsonObject body;
    if (!externalId.isEmpty()) {
        body.insert(QStringLiteral("externalId"), externalId);
    }
    return control("POST", appPath(appId, QStringLiteral("users")), body);
}

void StandInService::patchUser(const QString& userId, const QJsonObject& fields, const QString& appId) const {
    control("PATCH", appPath(appId, QStringLiteral("users/") + userId), fields);
}

void StandInService::deleteUser(const QString& userId, const QString& appId) const {
    control("DELETE", appPath(appId, QStringLiteral("users/") + userId));
}

QJsonArray StandInService::conversations(const QString& appId) const {
    return control("GET", appPath(appId, QStringLiteral("conversations")))
        .value(QStringLiteral("conversations"))
        .toArray();
}

QJsonObject StandInService::scriptAgent(const QJsonObject& fields, const QString& appId) const {
    return control("PATCH", appPath(appId, QStringLiteral("agent")), fields);
}

// Returns the "message" member without its envelope; a reply that lacks one gives an empty object.
QJsonObject StandInService::agentSends(const QString& conversationId, const QJsonObject& fields,
                                       const QString& appId) const {
    return control("POST", appPath(appId, QStringLiteral("conversations/%1/messages").arg(conversationId)), fields)
        .value(QStringLiteral("message"))
        .toObject();
}

QJsonObject StandInService::conversationState(const QString& conversationId, const QString& appId) const {
    return control("GET", appPath(appId, QStringLiteral("conversations/%1/state").arg(conversationId)));
}

void StandInService::dropRealtime(bool restartServer) const {
    control("POST", restartServer ? QStringLiteral("/_control/realtime/restart") : QStringLiteral("/_control/realtime/drop"));
}

// A failed request also gives an empty array, so an empty result alone does not prove that the
// service received nothing.
QJsonArray StandInService::requests(const QString& route) const {
    const QString path = route.isEmpty() ? QStringLiteral("/_control/requests")
                                         : QStringLiteral("/_control/requests?route=") + route;
    return control("GET", path).value(QStringLiteral("requests")).toArray();
}

void StandInService::clearRequests() const {
    control("DELETE", QStringLiteral("/_control/requests"));
}

} // namespace orv::test
