#include "DemoBusiness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

DemoBusiness::DemoBusiness(QString serviceUrl, QObject* parent)
    : QObject(parent), serviceUrl_(std::move(serviceUrl)) {}

void DemoBusiness::control(const QByteArray& method, const QString& path, const QJsonObject& body, Answer answer) {
    QNetworkRequest request(QUrl(serviceUrl_ + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = network_.sendCustomRequest(
        request, method, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [reply, answer = std::move(answer)] {
        reply->deleteLater();
        if (answer) {
            answer(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                   QJsonDocument::fromJson(reply->readAll()).object());
        }
    });
}

void DemoBusiness::agentSends(const QString& conversationId, const QJsonObject& message, Answer answer) {
    control("POST", QStringLiteral("/_control/apps/%1/conversations/%2/messages").arg(appId_, conversationId),
            message, std::move(answer));
}

void DemoBusiness::dropRealtime() {
    control("POST", QStringLiteral("/_control/realtime/drop"), {});
}

void DemoBusiness::refuseSends(int count) {
    control("POST", QStringLiteral("/_control/faults"),
            {{QStringLiteral("route"), QStringLiteral("message.send")},
             {QStringLiteral("count"), count},
             {QStringLiteral("status"), 503}});
}

void DemoBusiness::countRequests(const QString& route, std::function<void(int count)> answer) {
    control("GET", QStringLiteral("/_control/requests?route=%1").arg(route), {},
            [answer = std::move(answer)](int, const QJsonObject& reply) {
                answer(int(reply.value(QStringLiteral("requests")).toArray().size()));
            });
}
