#pragma once

#include "support/NodeProcess.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace orv::test {

//! The stand-in messaging service (testing/service/server.js) as a child process on a free
//! loopback port, with its control interface. Stopped when the object goes.
class StandInService {
public:
    StandInService();
    ~StandInService();
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    //! Whether a node executable is on the PATH.
    static bool nodeAvailable();

    //! Starts the service and waits until it listens; false with a reason on failure.
    bool start(QString* reason = nullptr);
    void stop();
    bool isRunning() const;

    quint16 port() const { return node_.port(); }
    //! "http://127.0.0.1:<port>", the configuration base URL to give the library.
    QString baseUrl() const;
    //! The integration the service knows from the start.
    static QString defaultIntegrationId();
    static QString defaultAppId();

    //! One control request; the reply's JSON object (empty on failure; status in *status).
    QJsonObject control(const QByteArray& method, const QString& path, const QJsonObject& body = {},
                        int* status = nullptr) const;
    //! Any request, with extra header lines ("Name: value"); the reply's JSON object.
    QJsonObject exchange(const QByteArray& method, const QString& path, const QList<QByteArray>& headers,
                         const QJsonObject& body = {}, int* status = nullptr) const;

    void reset() const;
    //! Creates or replaces an integration (fields as testing/service/lib/state.js names them).
    void putIntegration(const QString& integrationId, const QJsonObject& fields = {}) const;
    void patchIntegration(const QString& integrationId, const QJsonObject& fields) const;
    //! The next `count` requests of the route are answered with the status and the service's
    //! error body carrying `code`.
    void failNext(const QString& route, int count, int status, const QString& code = QStringLiteral("service_unavailable")) const;
    //! The next `count` requests of the route lose their connection without a reply.
    void dropNext(const QString& route, int count) const;
    //! The next `count` requests of the route wait `delayMs` before they are served.
    void delayNext(const QString& route, int count, int delayMs) const;
    //! The next `count` requests of the route are answered 200 with a body that is not JSON.
    void malformNext(const QString& route, int count) const;

    //! A JWT for the external id, signed with the app's secret as the app maker's backend would;
    //! no lifetime: no expiry; a negative one: already expired.
    QString mintJwt(const QString& externalId, std::optional<int> expiresInSeconds = std::nullopt,
                    const QString& appId = defaultAppId()) const;
    //! Every token of the external id minted so far is refused from now on.
    void expireTokens(const QString& externalId, const QString& appId = defaultAppId()) const;
    //! The app's users, as the service holds them ("_id", "externalId", "sessionToken", "clients").
    QJsonArray users(const QString& appId = defaultAppId()) const;
    QJsonObject user(const QString& userId, const QString& appId = defaultAppId()) const;
    //! Creates a user (anonymous with a session token when the external id is empty).
    QJsonObject createUser(const QString& externalId = {}, const QString& appId = defaultAppId()) const;
    void patchUser(const QString& userId, const QJsonObject& fields, const QString& appId = defaultAppId()) const;
    void deleteUser(const QString& userId, const QString& appId = defaultAppId()) const;
    QJsonArray conversations(const QString& appId = defaultAppId()) const;

    //! Changes the business agent's script ("autoReply", "delayMs", "typingMs", "replyText", "name",
    //! "avatarUrl"; testing/service/README.md); the script as it now stands.
    QJsonObject scriptAgent(const QJsonObject& fields, const QString& appId = defaultAppId()) const;
    //! The agent sends a message (fields as the README gives them: "text", "quickReplies",
    //! "carousel", ...) once it is published; the stored message, empty when it was refused.
    QJsonObject agentSends(const QString& conversationId, const QJsonObject& fields,
                           const QString& appId = defaultAppId()) const;
    //! The conversation's live state: the users' typing, postbacks, delivery marks, participants
    //! and the agent's "appMakerLastRead".
    QJsonObject conversationState(const QString& conversationId, const QString& appId = defaultAppId()) const;
    //! Drops every WebSocket (the Bayeux server keeps its clients), or also restarts the Bayeux
    //! server so that it forgets every client.
    void dropRealtime(bool restartServer = false) const;

    //! What the service received, oldest first; only the route's requests when one is given.
    QJsonArray requests(const QString& route = {}) const;
    void clearRequests() const;

private:
    NodeProcess node_;
};

} // namespace orv::test

//! Starts `service` or leaves the test: a failure where the peer is required (CI, or
//! ORV_REQUIRE_STAND_IN=1), a skip elsewhere when node is missing.
#define ORV_START_STAND_IN(service)                                                                 \
    do {                                                                                            \
        if (!::orv::test::StandInService::nodeAvailable() &&                                        \
            !::orv::test::peerRequired("ORV_REQUIRE_STAND_IN")) {                                   \
            GTEST_SKIP() << "node is not installed: the stand-in service cannot run";               \
        }                                                                                           \
        QString orvStandInReason;                                                                   \
        ASSERT_TRUE((service).start(&orvStandInReason)) << orvStandInReason.toStdString();          \
    } while (false)
