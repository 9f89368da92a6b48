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
    //! The agent of the demo: it has an avatar, and types for a while before each reply (so that
    //! its typing shows in the tour's pictures however busy the machine is).
    void scriptAgent(std::function<void(bool taken)> done);
    //! The agent sends a message ({"text"}, {"actions"}, {"type", "mediaUrl"}...) to the conversation.
    void agentSends(const QString& conversationId, const QJsonObject& message, Answer answer = {});
    //! Drops every WebSocket; the Bayeux server keeps its clients.
    void dropRealtime();
    //! The service refuses the next sends with 503.
    void refuseSends(int count, Answer answer = {});
    //! The agent's messages with content to tap: a text with a web-view action (a page of the
    //! stand-in that names the sheet and closes it), a buy action (an offer the stand-in's
    //! payment service takes) and a link; a file message linking to a plain file; a photo.
    //! `done` is told whether the service took all of them.
    void agentSendsContentToTap(const QString& conversationId, const QString& userId, std::function<void(bool)> done);
    //! How many requests of a route the service has received.
    void countRequests(const QString& route, std::function<void(int count)> answer);

private:
    QString serviceUrl_;
    QString appId_;
    QNetworkAccessManager network_;
};
