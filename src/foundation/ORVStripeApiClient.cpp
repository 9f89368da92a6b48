/*
 * Carries the remote steps of a card payment over two HTTP clients: one to the payment service,
 * which turns a card into a token, and one to the messaging service, which reads the saved card,
 * creates the customer and charges the user. The usual path is getStripeToken first, then its
 * token into createCustomerForUser or chargeUser. The two client pointers are the only shared
 * state, kept under one mutex and copied out before use. Calls that lack something they need are
 * answered at once through the completion; the others are answered from the client's reply
 * handler.
 */
#include "foundation/ORVStripeApiClient.h"

#include "engine/ORVDependencyManager.h"
#include "foundation/ORVApiClient.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVErrorIdentifiers.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "foundation/ORVSettings.h"
#include "model/ORVMessageAction.h"
#include "model/ORVUser.h"
#include "platform/core/Log.h"

#include <QJsonObject>

using orv::platform::LocalizedDescriptionKey;

namespace {

// A full path on the payment host, while the two below are suffixes: a user whose remotePath() is
// "/u/1" gets "/u/1/stripe/customer".
const QString TokensPath = QStringLiteral("/v1/tokens");
const QString CustomerSubpath = QStringLiteral("/stripe/customer");
const QString TransactionSubpath = QStringLiteral("/stripe/transaction");

// A call refused before any request is made.
ORVError refusal(const QString& reason) {
    // Refusals share one domain and the code 400 although no request was sent, so only the
    // description tells them apart.
    return ORVError(ORVErrorDomainIdentifier, 400, {{LocalizedDescriptionKey, reason}});
}

// The user's path on the messaging service, or a null string when the user has no identifier yet.
QString userPathOf(const std::shared_ptr<ORVUser>& user) {
    return user ? user->remotePath() : QString();
}

} // namespace

// Reads the base URL and key once, at creation; a later change of either reaches this object only
// through setStripeHttpClient. Missing dependencies do not fail the creation, they leave the
// client concerned null. With no config, for example, the key is a null string,
// newStripeHttpClient returns nullptr and getStripeToken then answers a null token.
std::shared_ptr<ORVStripeApiClient> ORVStripeApiClient::newWithDependencies(
    const std::shared_ptr<ORVDependencyManager>& deps) {
    std::shared_ptr<ORVAPIClientProtocol> payments;
    std::shared_ptr<ORVAPIClientProtocol> messaging;
    if (deps) {
        const std::shared_ptr<ORVSettings> settings = deps->sdkSettings();
        const std::shared_ptr<ORVConfig> config = deps->config();
        payments = newStripeHttpClient(settings ? settings->paymentServiceBaseUrl() : ORVPaymentServiceDefaultBaseUrl,
                                       config ? config->stripePublicKey() : QString());
        if (const std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer = deps->synchronizer()) {
            messaging = synchronizer->apiClient();
        }
    }
    return std::make_shared<ORVStripeApiClient>(std::move(payments), std::move(messaging));
}

std::shared_ptr<ORVApiClient> ORVStripeApiClient::newStripeHttpClient(const QString& baseUrl,
                                                                      const QString& publishableKey) {
    if (publishableKey.isEmpty()) {
        return nullptr;
    }
    auto client = std::make_shared<ORVApiClient>(baseUrl);
    // Stripe takes form-encoded bodies rather than JSON, so the nested card object built in
    // getStripeToken has to go through this serializer.
    client->setRequestSerializer(std::make_shared<ORVQueryStringSerializer>());
    const ORVApiClientHeaders headers{
        {QStringLiteral("Authorization"), QStringLiteral("Basic ") + ORVEncodeSessionToken(publishableKey, QStringLiteral(""))}};
    // The block owns a copy of the headers because it outlives this function; the key is therefore
    // fixed for the client's lifetime.
    client->setHeadersBlock([headers] { return headers; });
    return client;
}

ORVStripeApiClient::ORVStripeApiClient(std::shared_ptr<ORVAPIClientProtocol> stripeHttpClient,
                                       std::shared_ptr<ORVAPIClientProtocol> orvMessagingSdkHttpClient)
    : stripeHttpClient_(std::move(stripeHttpClient)), orvMessagingSdkHttpClient_(std::move(orvMessagingSdkHttpClient)) {}

// Returns a copy of the pointer, so a request being started keeps its client alive even if the
// setter replaces it meanwhile.
std::shared_ptr<ORVAPIClientProtocol> ORVStripeApiClient::stripeHttpClient() const {
    std::lock_guard lock(mutex_);
    return stripeHttpClient_;
}

void ORVStripeApiClient::setStripeHttpClient(std::shared_ptr<ORVAPIClientProtocol> client) {
    std::lock_guard lock(mutex_);
    stripeHttpClient_ = std::move(client);
}

std::shared_ptr<ORVAPIClientProtocol> ORVStripeApiClient::orvMessagingSdkHttpClient() const {
    std::lock_guard lock(mutex_);
    return orvMessagingSdkHttpClient_;
}

void ORVStripeApiClient::setOrvMessagingSdkHttpClient(std::shared_ptr<ORVAPIClientProtocol> client) {
    std::lock_guard lock(mutex_);
    orvMessagingSdkHttpClient_ = std::move(client);
}

void ORVStripeApiClient::getStripeToken(const ORVStripeCardParams& card, ORVStripeTokenCompletion completion) {
    // One copy serves both the null check and the request; calling the getter twice could give a
    // different client, or null, the second time.
    const std::shared_ptr<ORVAPIClientProtocol> client = stripeHttpClient();
    if (!client) {
        orv::platform::log(orv::platform::LogLevel::Error,
                           QStringLiteral("No publishable payment key in the configuration: the card was not sent "
                                          "to the payment service."));
        if (completion) {
            completion(QString());
        }
        return;
    }
    // The casts are needed because QJsonValue has no unsigned constructor and a quint32 would be
    // ambiguous; every quint32 fits in a qint64.
    const QJsonObject parameters{{QStringLiteral("card"),
                                  QJsonObject{{QStringLiteral("number"), card.number},
                                              {QStringLiteral("exp_month"), static_cast<qint64>(card.expMonth)},
                                              {QStringLiteral("exp_year"), static_cast<qint64>(card.expYear)},
                                              {QStringLiteral("cvc"), card.cvc}}}};
    client->requestWithMethod(
        QStringLiteral("POST"), TokensPath, parameters,
        [completion = std::move(completion)](const ORVApiTask&, const std::optional<ORVError>& error,
                                             const QJsonValue& responseObject) {
            if (!completion) {
                return;
            }
            // A reply that is not an object reads as an empty one, so "id" is undefined and the
            // token is null. An error also gives null, even if the reply carries an id.
            const QJsonValue id = responseObject.toObject().value(QStringLiteral("id"));
            completion(!error && id.isString() ? id.toString() : QString());
        });
}

void ORVStripeApiClient::getCardInfoForUser(const std::shared_ptr<ORVUser>& user,
                                            ORVStripeCardInfoCompletion completion) {
    const QString path = userPathOf(user);
    const std::shared_ptr<ORVAPIClientProtocol> client = orvMessagingSdkHttpClient();
    // The test is for a null path, not an empty one: userPathOf gives null when there is no user.
    if (path.isNull() || !client) {
        if (completion) {
            completion(std::nullopt);
        }
        return;
    }
    client->GET(path + CustomerSubpath, std::nullopt,
                [completion = std::move(completion)](const ORVApiTask&, const std::optional<ORVError>& error,
                                                     const QJsonValue& responseObject) {
                    if (!completion) {
                        return;
                    }
                    const QJsonValue card = responseObject.toObject().value(QStringLiteral("card"));
                    // No saved card and a failed request look the same to the caller: {"card":
                    // null} and an error both give nullopt. An empty card object still counts as a
                    // card.
                    completion(!error && card.isObject() ? std::optional<QJsonObject>(card.toObject()) : std::nullopt);
                });
}

namespace {

// POSTs the parameters to the user's subpath; every failure reaches the completion as an error.
void postForUser(const std::shared_ptr<ORVAPIClientProtocol>& client, const std::shared_ptr<ORVUser>& user,
                 const QString& subpath, const QJsonObject& parameters, ORVStripeErrorCompletion completion) {
    const QString path = userPathOf(user);
    // The path is checked before the client, so when both are missing the caller hears about the
    // user.
    std::optional<ORVError> refused;
    if (path.isNull()) {
        refused = refusal(QStringLiteral("The user has no identifier on the service yet."));
    } else if (!client) {
        refused = refusal(QStringLiteral("There is no messaging service client."));
    }
    if (refused) {
        if (completion) {
            completion(refused);
        }
        return;
    }
    // The reply body is ignored; the client's error is passed on unchanged, and its absence is
    // what means success.
    client->requestWithMethod(QStringLiteral("POST"), path + subpath, parameters,
                              [completion = std::move(completion)](const ORVApiTask&, const std::optional<ORVError>& error,
                                                                   const QJsonValue&) {
                                  if (completion) {
                                      completion(error);
                                  }
                              });
}

} // namespace

void ORVStripeApiClient::createCustomerForUser(const std::shared_ptr<ORVUser>& user, const QString& token,
                                               ORVStripeErrorCompletion completion) {
    // Checked before postForUser, so a missing token is reported ahead of a missing user or
    // client.
    if (token.isEmpty()) {
        if (completion) {
            completion(refusal(QStringLiteral("A payment customer needs a card token.")));
        }
        return;
    }
    postForUser(orvMessagingSdkHttpClient(), user, CustomerSubpath, QJsonObject{{QStringLiteral("token"), token}},
                std::move(completion));
}

void ORVStripeApiClient::chargeUser(const std::shared_ptr<ORVUser>& user, const std::shared_ptr<ORVMessageAction>& action,
                                    const QString& token, ORVStripeErrorCompletion completion) {
    // A null action and an action without an identifier both end as an empty string and meet the
    // same refusal.
    const QString actionId = action ? action->actionId() : QString();
    if (actionId.isEmpty()) {
        if (completion) {
            completion(refusal(QStringLiteral("A charge needs the action it pays for.")));
        }
        return;
    }
    QJsonObject parameters{{QStringLiteral("actionId"), actionId}};
    // The key is left out rather than sent empty: action "a1" without a token posts {"actionId":
    // "a1"}, and with token "t1" it posts both keys.
    if (!token.isEmpty()) {
        parameters.insert(QStringLiteral("token"), token);
    }
    postForUser(orvMessagingSdkHttpClient(), user, TransactionSubpath, parameters, std::move(completion));
}
