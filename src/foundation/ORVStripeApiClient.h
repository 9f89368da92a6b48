#pragma once

#include "foundation/ORVAPIClientProtocol.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ORVApiClient;
class ORVDependencyManager;
class ORVMessageAction;
class ORVUser;

//! The card the user typed on the payment screen.
struct ORVStripeCardParams {
    QString number;
    quint32 expMonth = 0;
    quint32 expYear = 0;
    QString cvc;
};

//! The single-use card token, or a null string when there is none.
using ORVStripeTokenCompletion = std::function<void(const QString& token)>;
//! The user's saved card as the service describes it ("last4", "brand", ...), or none.
using ORVStripeCardInfoCompletion = std::function<void(const std::optional<QJsonObject>& card)>;
//! None on success; an error on every failure.
using ORVStripeErrorCompletion = std::function<void(const std::optional<ORVError>& error)>;

//! The remote steps of paying for a buy action: the card becomes a token at the payment service
//! (the card itself never reaches the messaging service), and the messaging service, on the
//! user's path, tells the saved card, makes the user's payment customer from a token and charges
//! the user for an action. No card field is ever logged.
//!
//! Threads: every completion is called exactly once. A call refused before any request (no
//! payment client, a user without an identifier, a missing action or token) is answered at once
//! on the caller's thread; otherwise on the thread of the client that made the request, never on
//! the main thread. Nothing is retried here; the messaging calls take part in token renewal.
class ORVStripeApiClient {
public:
    //! The payment client for the settings' paymentServiceBaseUrl and the configuration's
    //! publishable key (none without a key), and the messaging client of the manager's
    //! synchronizer.
    static std::shared_ptr<ORVStripeApiClient> newWithDependencies(const std::shared_ptr<ORVDependencyManager>& deps);

    //! A payment-service client: form-encoded bodies and "Authorization: Basic" of the key and
    //! an empty secret, built once. Null for an empty key.
    static std::shared_ptr<ORVApiClient> newStripeHttpClient(const QString& baseUrl, const QString& publishableKey);

    //! Either client may be null: then its calls fail at once.
    ORVStripeApiClient(std::shared_ptr<ORVAPIClientProtocol> stripeHttpClient,
                       std::shared_ptr<ORVAPIClientProtocol> orvMessagingSdkHttpClient);

    std::shared_ptr<ORVAPIClientProtocol> stripeHttpClient() const;
    void setStripeHttpClient(std::shared_ptr<ORVAPIClientProtocol> client);
    std::shared_ptr<ORVAPIClientProtocol> orvMessagingSdkHttpClient() const;
    void setOrvMessagingSdkHttpClient(std::shared_ptr<ORVAPIClientProtocol> client);

    //! POST /v1/tokens at the payment service; the reply's "id", or null on any failure. Without
    //! a payment client (no publishable key) a null token at once, and the log says why.
    void getStripeToken(const ORVStripeCardParams& card, ORVStripeTokenCompletion completion);
    //! GET <user path>/stripe/customer; the reply's "card" object, or none on any failure.
    void getCardInfoForUser(const std::shared_ptr<ORVUser>& user, ORVStripeCardInfoCompletion completion);
    //! POST <user path>/stripe/customer with {"token"}.
    void createCustomerForUser(const std::shared_ptr<ORVUser>& user, const QString& token,
                               ORVStripeErrorCompletion completion);
    //! POST <user path>/stripe/transaction with {"actionId"} and "token" when one is given.
    void chargeUser(const std::shared_ptr<ORVUser>& user, const std::shared_ptr<ORVMessageAction>& action,
                    const QString& token, ORVStripeErrorCompletion completion);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<ORVAPIClientProtocol> stripeHttpClient_;
    std::shared_ptr<ORVAPIClientProtocol> orvMessagingSdkHttpClient_;
};
