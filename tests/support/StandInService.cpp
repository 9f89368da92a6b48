#include "support/StandInService.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>

namespace orv::test {

namespace {
constexpr int StartTimeoutMs = 15000;
constexpr int RequestTimeoutMs = 10000;

QString serverScript() {
    return QStringLiteral(ORV_SOURCE_DIR "/testing/service/server.js");
}
} // namespace

StandInService::StandInService() = default;

StandInService::~StandInService() {
    stop();
}

bool StandInService::nodeAvailable() {
    return !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty();
}

QString StandInService::defaultIntegrationId() {
    return QStringLiteral("5963c0d619a30a2e00de36b8");
}

QString StandInService::defaultAppId() {
    return QStringLiteral("5963c0d619a30a2e00de36b9");
}

bool StandInService::start(QString* reason) {
    auto fail = [reason](const QString& why) {
        if (reason) {
            *reason = why;
        }
        return false;
    };
    if (isRunning()) {
        return true;
    }
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        return fail(QStringLiteral("node is not on the PATH"));
    }
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setProgram(node);
    // With --exit-with-stdin the service also ends when this process dies without stopping it.
    process_->setArguments({serverScript(), QStringLiteral("--port"), QStringLiteral("0"),
                            QStringLiteral("--exit-with-stdin")});
    process_->start();
    if (!process_->waitForStarted(StartTimeoutMs)) {
        const QString why = process_->errorString();
        process_.reset();
        return fail(QStringLiteral("the stand-in service did not start: ") + why);
    }
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray output;
    QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (process_->canReadLine() || process_->waitForReadyRead(int(deadline.remainingTime()))) {
            output += process_->readAll();
            const auto match = listening.match(QString::fromUtf8(output));
            if (match.hasMatch()) {
                port_ = quint16(match.captured(1).toUInt());
                return true;
            }
        }
        if (process_->state() != QProcess::Running) {
            break;
        }
    }
    const QString errors = QString::fromUtf8(process_->readAllStandardError());
    stop();
    return fail(QStringLiteral("the stand-in service did not report its port: ") + errors);
}

void StandInService::stop() {
    if (!process_) {
        return;
    }
    if (process_->state() != QProcess::NotRunning) {
        process_->closeWriteChannel();
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
    port_ = 0;
}

bool StandInService::isRunning() const {
    return process_ && process_->state() == QProcess::Running && port_ != 0;
}

QString StandInService::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

// A blocking HTTP/1.1 exchange on its own socket, so scripting the service never spins the
// event loop under the code being tested.
QJsonObject StandInService::control(const QByteArray& method, const QString& path, const QJsonObject& body,
                                    int* status) const {
    return exchange(method, path, {}, body, status);
}

QJsonObject StandInService::exchange(const QByteArray& method, const QString& path, const QList<QByteArray>& headers,
                                     const QJsonObject& body, int* status) const {
    if (status) {
        *status = 0;
    }
    if (!isRunning()) {
        return {};
    }
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port_);
    if (!socket.waitForConnected(RequestTimeoutMs)) {
        return {};
    }
    const QByteArray payload = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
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
    QDeadlineTimer deadline(RequestTimeoutMs);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(deadline.remainingTime()));
        reply += socket.readAll();
    }
    reply += socket.readAll();
    const qsizetype split = reply.indexOf("\r\n\r\n");
    if (split < 0) {
        return {};
    }
    const QList<QByteArray> statusLine = reply.left(reply.indexOf("\r\n")).split(' ');
    if (status && statusLine.size() > 1) {
        *status = statusLine.at(1).toInt();
    }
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

QJsonArray StandInService::requests(const QString& route) const {
    const QString path = route.isEmpty() ? QStringLiteral("/_control/requests")
                                         : QStringLiteral("/_control/requests?route=") + route;
    return control("GET", path).value(QStringLiteral("requests")).toArray();
}

void StandInService::clearRequests() const {
    control("DELETE", QStringLiteral("/_control/requests"));
}

} // namespace orv::test
