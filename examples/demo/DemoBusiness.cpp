/*
 * Plays the business side of the demo by sending HTTP requests to the service's control interface.
 * Each public action builds a path and a JSON body and hands them to control(), which sends them
 * and reports the HTTP status and parsed reply from the event loop. The paths that name an app use
 * appId_, so setAppId() must come before those calls. agentSendsContentToTap() is the one
 * sequence: it creates an offer first, then sends its messages one by one, each started by the
 * answer to the one before.
 */
#include "DemoBusiness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <vector>

DemoBusiness::DemoBusiness(QString serviceUrl, QObject* parent)
    : QObject(parent), serviceUrl_(std::move(serviceUrl)) {}

// The path is appended to serviceUrl_ as it stands, so it must begin with a slash. An empty body
// sends no bytes at all rather than "{}". With no HTTP answer, such as a refused connection, the
// status attribute is missing and the answer gets 0; a reply that is not a JSON object arrives as
// an empty object.
void DemoBusiness::control(const QByteArray& method, const QString& path, const QJsonObject& body, Answer answer) {
    QNetworkRequest request(QUrl(serviceUrl_ + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = network_.sendCustomRequest(
        request, method, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [reply, answer = std::move(answer)] {
        // Deletion waits for the event loop because the reply is still emitting this signal and is
        // read just below.
        reply->deleteLater();
        if (answer) {
            answer(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                   QJsonDocument::fromJson(reply->readAll()).object());
        }
    });
}

void DemoBusiness::scriptAgent(std::function<void(bool taken)> done) {
    // The avatar address is absolute, built on the same service. Only a 200 counts as taken; a
    // network failure gives status 0 and so reports false.
    control("PATCH", QStringLiteral("/_control/apps/%1/agent").arg(appId_),
            {{QStringLiteral("typingMs"), 800}, {QStringLiteral("avatarUrl"), serviceUrl_ + QStringLiteral("/images/avatar.png")}},
            [done = std::move(done)](int status, const QJsonObject&) { done(status == 200); });
}

void DemoBusiness::agentSends(const QString& conversationId, const QJsonObject& message, Answer answer) {
    control("POST", QStringLiteral("/_control/apps/%1/conversations/%2/messages").arg(appId_, conversationId),
            message, std::move(answer));
}

void DemoBusiness::dropRealtime() {
    control("POST", QStringLiteral("/_control/realtime/drop"), {});
}

void DemoBusiness::refuseSends(int count, Answer answer) {
    control("POST", QStringLiteral("/_control/faults"),
            {{QStringLiteral("route"), QStringLiteral("message.send")},
             {QStringLiteral("count"), count},
             {QStringLiteral("status"), 503}},
            std::move(answer));
}

void DemoBusiness::agentSendsContentToTap(const QString& conversationId, const QString& userId,
                                          std::function<void(bool)> done) {
    // The offer's answer comes later and needs serviceUrl_ and agentSends(), so the callbacks hold
    // a guarded pointer and test it first.
    const QPointer<DemoBusiness> self(this);
    const QJsonObject offer{{QStringLiteral("appId"), appId_}, {QStringLiteral("userId"), userId},
                            {QStringLiteral("amount"), 1299}};
    // The offer has to exist before the messages are built, because the buy action carries the
    // actionId from this reply. A status other than 200 therefore ends everything before any
    // message is sent.
    control("POST", QStringLiteral("/_control/payments/offers"), offer,
            [self, conversationId, done](int status, const QJsonObject& offered) {
        if (!self || status != 200) {
            done(false);
            return;
        }
        const QString base = self->serviceUrl_;
        // The buy action repeats the offer's amount, 1299; change the two together.
        const QJsonArray actions{
            QJsonObject{{QStringLiteral("type"), QStringLiteral("webview")},
                        {QStringLiteral("text"), QStringLiteral("See your booking")},
                        {QStringLiteral("uri"), base + QStringLiteral("/pages/booking.html")},
                        {QStringLiteral("fallback"), base + QStringLiteral("/pages/booking.html")}},
            QJsonObject{{QStringLiteral("_id"), offered.value(QStringLiteral("actionId"))},
                        {QStringLiteral("type"), QStringLiteral("buy")},
                        {QStringLiteral("text"), QStringLiteral("Pay the deposit")},
                        {QStringLiteral("amount"), 1299},
                        {QStringLiteral("currency"), QStringLiteral("usd")}},
            QJsonObject{{QStringLiteral("type"), QStringLiteral("link")},
                        {QStringLiteral("text"), QStringLiteral("Our website")},
                        {QStringLiteral("uri"), QStringLiteral("https://example.com/")}},
        };
        const QJsonObject messages[] = {
            {{QStringLiteral("text"), QStringLiteral("Your table is held. A deposit secures it.")},
             {QStringLiteral("actions"), actions}},
            {{QStringLiteral("type"), QStringLiteral("file")},
             {QStringLiteral("text"), QStringLiteral("Sunday menu")},
             {QStringLiteral("mediaUrl"), base + QStringLiteral("/pages/menu.txt")},
             {QStringLiteral("mediaSize"), 87}},
            {{QStringLiteral("type"), QStringLiteral("image")},
             {QStringLiteral("mediaUrl"), base + QStringLiteral("/images/message.png")},
             // The stand-in's picture is this size; a photo within the automatic limit loads.
             {QStringLiteral("mediaSize"), 6310}},
        };
        // One after the other, so that they arrive in this order.
        auto next = std::make_shared<std::function<void(int)>>();
        *next = [self, conversationId, done, messages = std::vector<QJsonObject>(std::begin(messages), std::end(messages)),
                 next](int index) {
            if (!self) {
                return;
            }
            // The index runs one past the last message: with three messages, the answer to index 2
            // calls index 3, which means all were taken and done hears true.
            if (index == int(messages.size())) {
                done(true);
                *next = nullptr;
                return;
            }
            // The answer callback shares ownership of next, which keeps the chain alive between
            // requests. The function also holds itself through that pointer, so the ending
            // branches reset it to break the cycle.
            self->agentSends(conversationId, messages[size_t(index)], [next, index, done](int sent, const QJsonObject&) {
                // A created message answers 201, unlike the 200 of the offer. After a refusal the
                // remaining messages are not sent.
                if (sent != 201) {
                    done(false);
                    *next = nullptr;
                    return;
                }
                if (*next) {
                    (*next)(index + 1);
                }
            });
        };
        (*next)(0);
    });
}

void DemoBusiness::countRequests(const QString& route, std::function<void(int count)> answer) {
    control("GET", QStringLiteral("/_control/requests?route=%1").arg(route), {},
            [answer = std::move(answer)](int, const QJsonObject& reply) {
                // Counts the entries of the reply's list; a reply without that list counts as 0.
                answer(int(reply.value(QStringLiteral("requests")).toArray().size()));
            });
}
