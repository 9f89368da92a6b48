#pragma once
// Starts testing/service/faye-server.js (a faye Bayeux server on a free loopback port) with
// node from PATH, and drives its control requests. Header-only: the benchmarks use it too.

#include "NodeProcess.h"
#include "WaitUntil.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <functional>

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
        QStringList arguments{QStringLiteral("--port"), QStringLiteral("0")};
        if (!options.subscribeExt.isEmpty()) {
            arguments << QStringLiteral("--subscribe-ext")
                      << QString::fromUtf8(
                             QJsonDocument(options.subscribeExt).toJson(QJsonDocument::Compact));
        }
        // The port is the first line of its output.
        static const QRegularExpression portLine(QStringLiteral("^(\\d+)\r?\n"));
        switch (node_.start(script_, arguments, portLine, timeoutMs)) {
        case NodeProcess::Start::Started:
            return true;
        case NodeProcess::Start::NoPort:
            error_ = QStringLiteral("faye did not start: ") + node_.detail();
            return false;
        default:
            error_ = QStringLiteral("node did not start: ") + node_.detail();
            return false;
        }
    }

    //! The script ends when its input closes.
    void stop() { node_.stop(3000); }

    QString errorString() const { return error_; }
    quint16 port() const { return node_.port(); }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/faye").arg(port())); }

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
        if (port() == 0) {
            return false;
        }
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path)));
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
    NodeProcess node_;
    QNetworkAccessManager network_;
};

} // namespace orv::test
