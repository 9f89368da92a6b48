#pragma once
// Starts testing/service/faye-server.js (a faye Bayeux server on a free loopback port) with
// node from PATH, and drives its control requests. Header-only: the benchmarks use it too.

#include "WaitUntil.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QUrl>

#include <functional>
#include <memory>

namespace orv::test {

class FayeServer {
public:
    struct Options {
        //! When set, a subscribe must carry these "ext" members or it is refused ("401::invalid_auth").
        QJsonObject subscribeExt;
    };

    //! scriptPath: the faye-server.js to run.
    explicit FayeServer(QString scriptPath) : script_(std::move(scriptPath)) {}
    ~FayeServer() { stop(); }
    FayeServer(const FayeServer&) = delete;
    FayeServer& operator=(const FayeServer&) = delete;

    //! Starts node and waits for the port; false (with errorString()) when it cannot.
    bool start(const Options& options = {}, int timeoutMs = 15000) {
        stop();
        if (!QFileInfo::exists(script_)) {
            error_ = QStringLiteral("no script at ") + script_;
            return false;
        }
        process_ = std::make_unique<QProcess>();
        process_->setWorkingDirectory(QFileInfo(script_).absolutePath());
        process_->setProcessChannelMode(QProcess::SeparateChannels);
        QStringList arguments{script_, QStringLiteral("--port"), QStringLiteral("0")};
        if (!options.subscribeExt.isEmpty()) {
            arguments << QStringLiteral("--subscribe-ext")
                      << QString::fromUtf8(
                             QJsonDocument(options.subscribeExt).toJson(QJsonDocument::Compact));
        }
        process_->start(QStringLiteral("node"), arguments);
        if (!process_->waitForStarted(timeoutMs)) {
            error_ = QStringLiteral("node did not start: ") + process_->errorString();
            process_.reset();
            return false;
        }
        const bool gotLine =
            spin([this] { return process_->canReadLine() || process_->state() == QProcess::NotRunning; },
                 timeoutMs);
        bool ok = false;
        const uint port = gotLine && process_->canReadLine() ? process_->readLine().trimmed().toUInt(&ok) : 0;
        if (!ok || port == 0 || port > 65535) {
            error_ =
                QStringLiteral("faye did not start: ") + QString::fromUtf8(process_->readAllStandardError());
            stop();
            return false;
        }
        port_ = static_cast<quint16>(port);
        return true;
    }

    void stop() {
        if (!process_) {
            return;
        }
        process_->closeWriteChannel(); // the script ends when its input closes
        if (!process_->waitForFinished(3000)) {
            process_->kill();
            process_->waitForFinished(3000);
        }
        process_.reset();
        port_ = 0;
    }

    QString errorString() const { return error_; }
    quint16 port() const { return port_; }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/faye").arg(port_)); }

    //! Publishes through the server's own faye client; true once the server has sent them out.
    bool publish(const QString& channel, const QJsonObject& data, int count = 1) {
        return post(QStringLiteral("/control/publish"), QJsonObject{{QStringLiteral("channel"), channel},
                                                                    {QStringLiteral("data"), data},
                                                                    {QStringLiteral("count"), count}});
    }
    //! Drops every connection and forgets every client, as a restart would.
    bool restart() { return post(QStringLiteral("/control/restart"), {}); }
    //! Forgets every client id but keeps the sockets open.
    bool forget() { return post(QStringLiteral("/control/forget"), {}); }

    //! Runs the event loop (and the main queue) until the predicate holds or time runs out.
    static bool spin(const std::function<bool()>& predicate, int timeoutMs = 10000) {
        return waitUntil(predicate, timeoutMs);
    }

private:
    bool post(const QString& path, const QJsonObject& body) {
        if (!process_) {
            return false;
        }
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = network_.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        const bool finished = spin([reply] { return reply->isFinished(); });
        const bool ok = finished && reply->error() == QNetworkReply::NoError;
        if (!ok) {
            error_ = reply->errorString();
        }
        reply->deleteLater();
        return ok;
    }

    QString script_;
    QString error_;
    quint16 port_ = 0;
    std::unique_ptr<QProcess> process_;
    QNetworkAccessManager network_;
};

} // namespace orv::test
