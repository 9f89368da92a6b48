#pragma once

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <functional>

//! The business's side of the demo: the stand-in service's control interface, which plays the
//! agent and the network's faults. A real host never has it; the demo uses it to make things
//! happen that a user would otherwise wait for.
class DemoBusiness : public QObject {
    Q_OBJECT

public:
    using Answer = std::function<void(int status, const QJsonObject& reply)>;

    explicit DemoBusiness(QString serviceUrl, QObject* parent = nullptr);

    void setAppId(const QString& appId) { appId_ = appId; }

    //! A request to the control interface; the answer comes on the main thread.
    void control(const QByteArray& method, const QString& path, const QJsonObject& body, Answer answer = {});
    //! The agent sends a message ({"text"}, {"actions"}, {"type", "mediaUrl"}...) to the conversation.
    void agentSends(const QString& conversationId, const QJsonObject& message, Answer answer = {});
    //! Drops every WebSocket; the Bayeux server keeps its clients.
    void dropRealtime();
    //! The service refuses the next sends with 503.
    void refuseSends(int count);
    //! How many requests of a route the service has received.
    void countRequests(const QString& route, std::function<void(int count)> answer);

private:
    QString serviceUrl_;
    QString appId_;
    QNetworkAccessManager network_;
};
