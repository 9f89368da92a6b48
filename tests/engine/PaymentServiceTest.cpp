// Paying for a buy action end to end: the library, initialised against the stand-in service, asks
// the payment stand-in for a card token and the messaging stand-in for the customer and the charge.
#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVApiClient.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVSettings.h"
#include "foundation/ORVStripeApiClient.h"
#include "model/ORVMessageAction.h"
#include "model/ORVUser.h"

#include "support/StandInService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <mutex>

namespace {

using orv::test::StandInService;
using orv::test::waitUntil;

// SetUp writes this key into the integration before the library is initialised, and the token
// requests of the fixture's client are accepted under it. The refusal test sends a different key
// and gets 401.
const QString PublishableKey = QStringLiteral("pk_test_standin");

// The card that is accepted. The refusal cases each change one field of it: the last digit of the
// number from 2 to 1, which breaks the card checksum, or the 4 in the month's place to 13.
ORVStripeCardParams visa() {
    return {QStringLiteral("4242424242424242"), 4, 2030, QStringLiteral("314")};
}

// Waits for one answer of a completion taking T.
template <typename T>
class Awaited {
public:
    // The returned function keeps a plain pointer to this object, so the object has to stay alive
    // until the answer has come. Value and flag are set under one lock, so a reader that sees
    // done_ also sees the value.
    std::function<void(const T&)> completion() {
        return [this](const T& value) {
            std::lock_guard lock(mutex_);
            value_ = value;
            done_ = true;
        };
    }
    // A timeout is recorded as a failure but does not stop the test: the caller then gets the
    // default T, which is a null string or an empty optional. For a charge that looks like
    // success, so the recorded failure is what tells them apart.
    T get() {
        EXPECT_TRUE(waitUntil([this] {
            std::lock_guard lock(mutex_);
            return done_;
        }));
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    std::mutex mutex_;
    bool done_ = false;
    T value_{};
};

// Gives 0 both for no error and for an error that carries no status code, so a comparison with 400
// or 409 fails in either case.
qint64 statusOf(const std::optional<ORVError>& error) {
    return error ? error->userInfo.value(ORVErrorStatusCode).toLongLong() : 0;
}

class PaymentService : public ::testing::Test {
protected:
    void SetUp() override {
        ORV_START_STAND_IN(service);
        service.patchIntegration(StandInService::defaultIntegrationId(),
                                 QJsonObject{{QStringLiteral("stripePublicKey"), PublishableKey}});
        settings->setConfigBaseUrl(service.baseUrl());
        settings->setPaymentServiceBaseUrl(service.baseUrl() + QStringLiteral("/payment-service"));
        std::atomic<bool> answered{false};
        std::optional<ORVError> initError;
        // The error is stored before the flag is set. Once the wait sees the atomic flag, reading
        // initError is therefore in order even if the completion ran on another thread.
        OrvMessagingSdk::initWithSettings(settings, [&](const std::optional<ORVError>& error, const QVariantMap&) {
            initError = error;
            answered = true;
        });
        ASSERT_TRUE(waitUntil([&] { return answered.load(); }));
        ASSERT_FALSE(initError);
        manager = OrvMessagingSdk::dependencyManager();
        ASSERT_TRUE(manager && manager->synchronizer());

        // An anonymous user of this device, as the service made it.
        const QJsonObject made =
            service.control("POST", QStringLiteral("/_control/apps/%1/users").arg(StandInService::defaultAppId()));
        userId = made.value(QStringLiteral("_id")).toString();
        ASSERT_FALSE(userId.isEmpty());
        // The id goes to two places: the settings supply the credentials of a request, the user
        // object its path. They have to agree for a request to be accepted, and the refusal test
        // changes the settings alone to get 401.
        settings->setUserId(userId);
        settings->setSessionToken(made.value(QStringLiteral("sessionToken")).toString());
        user = manager->user();
        user->setUserId(userId);
        client = ORVStripeApiClient::newWithDependencies(manager);
    }

    void TearDown() override {
        OrvMessagingSdk::destroy();
        orv::test::processEvents(50);
    }

    //! A buy action the business offered to the user.
    std::shared_ptr<ORVMessageAction> offer(int amount) const {
        // The service creates the offer and chooses its id. The action handed to the library has
        // to carry that id, or the charge is refused with 404 as for an action never offered.
        const QJsonObject offered = service.control(
            "POST", QStringLiteral("/_control/payments/offers"),
            {{QStringLiteral("appId"), StandInService::defaultAppId()}, {QStringLiteral("userId"), userId},
             {QStringLiteral("amount"), amount}});
        return ORVMessageAction::initWithDictionary({{QStringLiteral("_id"), offered.value(QStringLiteral("actionId"))},
                                                     {QStringLiteral("type"), QStringLiteral("buy")},
                                                     {QStringLiteral("amount"), amount}});
    }

    QString token(const ORVStripeCardParams& card) {
        Awaited<QString> token;
        client->getStripeToken(card, token.completion());
        return token.get();
    }

    // An empty result means the charge went through. With a null token the service has to fall
    // back on the user's saved customer, and refuses with 400 if there is none.
    std::optional<ORVError> charge(const std::shared_ptr<ORVMessageAction>& action, const QString& token) {
        Awaited<std::optional<ORVError>> charged;
        client->chargeUser(user, action, token, charged.completion());
        return charged.get();
    }

    QJsonObject payments() const { return service.control("GET", QStringLiteral("/_control/payments")); }

    StandInService service;
    orv::test::TemporaryHome home;
    std::shared_ptr<ORVSettings> settings = ORVSettings::settingsWithIntegrationId(StandInService::defaultIntegrationId());
    std::shared_ptr<ORVDependencyManager> manager;
    QString userId;
    std::shared_ptr<ORVUser> user;
    std::shared_ptr<ORVStripeApiClient> client;
};

} // namespace

TEST_F(PaymentService, ANewCardBecomesTheUsersSavedCardAndPaysForTheAction) {
    const auto action = offer(1299);
    const QString cardToken = token(visa());
    ASSERT_TRUE(cardToken.startsWith(QStringLiteral("tok_"))) << cardToken.toStdString();

    Awaited<std::optional<ORVError>> created;
    client->createCustomerForUser(user, cardToken, created.completion());
    EXPECT_FALSE(created.get());
    // No token is passed, so the charge can only be paid by the customer created just before. The
    // source "customer" checked below confirms it.
    EXPECT_FALSE(charge(action, QString()));

    Awaited<std::optional<QJsonObject>> saved;
    client->getCardInfoForUser(user, saved.completion());
    const std::optional<QJsonObject> card = saved.get();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->value(QStringLiteral("last4")), QStringLiteral("4242"));
    EXPECT_EQ(card->value(QStringLiteral("brand")), QStringLiteral("Visa"));

    // The service's user replies now say that the user has a saved card.
    const QJsonObject fetched = service.exchange(
        "GET", user->remotePath(),
        {"x-tulmer-appid: " + StandInService::defaultAppId().toUtf8(),
         "Authorization: Basic " + ORVEncodeSessionToken(settings->userId(), settings->sessionToken()).toUtf8()});
    EXPECT_TRUE(fetched.value(QStringLiteral("appUser")).toObject().value(QStringLiteral("hasPaymentInfo")).toBool());

    // One charge in the service's own record shows that getting a token and saving the card took
    // no money: the 1299 was charged once.
    const QJsonArray charges = payments().value(QStringLiteral("charges")).toArray();
    ASSERT_EQ(charges.size(), 1);
    const QJsonObject made = charges.at(0).toObject();
    EXPECT_EQ(made.value(QStringLiteral("actionId")).toString(), action->actionId());
    EXPECT_EQ(made.value(QStringLiteral("amount")).toInt(), 1299);
    EXPECT_EQ(made.value(QStringLiteral("source")), QStringLiteral("customer"));

    // The card went to the payment service only, and its fields were not kept.
    const QJsonArray tokenRequests = service.requests(QStringLiteral("payment-tokens"));
    ASSERT_EQ(tokenRequests.size(), 1);
    EXPECT_FALSE(tokenRequests.at(0).toObject().contains(QStringLiteral("body")));
    for (const QString& route : {QStringLiteral("stripe-customer"), QStringLiteral("stripe-transaction")}) {
        for (const QJsonValue& request : service.requests(route)) {
            // The search covers the whole recorded request and not just its body, so a card number
            // in another recorded field would be found as well.
            EXPECT_FALSE(QJsonDocument(request.toObject()).toJson().contains("4242424242424242"));
            EXPECT_EQ(request.toObject().value(QStringLiteral("status")).toInt(), 200) << route.toStdString();
        }
    }
}

TEST_F(PaymentService, RefusalsOfBothServicesReachTheLibraryAsNoTokenOrAnError) {
    // Cards the payment service will not take, and a key it does not know.
    EXPECT_TRUE(token({QStringLiteral("4242424242424241"), 4, 2030, QStringLiteral("314")}).isNull());
    EXPECT_TRUE(token({QStringLiteral("4242424242424242"), 13, 2030, QStringLiteral("314")}).isNull());
    // Built by hand because the fixture's client uses the accepted key. The address is the same,
    // so the key is the only difference from a request that works.
    ORVStripeApiClient wrongKey(
        ORVStripeApiClient::newStripeHttpClient(settings->paymentServiceBaseUrl(), QStringLiteral("pk_test_other")), nullptr);
    Awaited<QString> refused;
    wrongKey.getStripeToken(visa(), refused.completion());
    EXPECT_TRUE(refused.get().isNull());
    // A null token does not say why it was refused, so the reasons are read from the request log,
    // in the order of the three calls. This has to happen before the next token() call adds an
    // entry of its own.
    QList<int> statuses;
    for (const QJsonValue& request : service.requests(QStringLiteral("payment-tokens"))) {
        statuses.append(request.toObject().value(QStringLiteral("status")).toInt());
    }
    EXPECT_EQ(statuses, (QList<int>{402, 402, 401}));

    // A token pays once; a paid action, one never offered and a charge with no card are refused.
    const auto action = offer(500);
    const QString cardToken = token(visa());
    EXPECT_FALSE(charge(action, cardToken));
    // The offer is new and only the token is used up, so 400 is about the token. The next line
    // turns this round: a new token for the action already paid gives 409.
    EXPECT_EQ(statusOf(charge(offer(700), cardToken)), 400);
    EXPECT_EQ(statusOf(charge(action, token(visa()))), 409);
    EXPECT_EQ(statusOf(charge(ORVMessageAction::initWithDictionary({{QStringLiteral("_id"), QStringLiteral("notoffered")}}),
                              token(visa()))),
              404);
    // This user has no saved customer, as createCustomerForUser is not called in this test, so a
    // null token leaves nothing to charge.
    EXPECT_EQ(statusOf(charge(offer(900), QString())), 400);

    // Credentials for another user than the path's.
    settings->setUserId(QStringLiteral("someoneelse"));
    // The offer is still made for the fixture's userId and the path still names that user. Only
    // the credentials differ, which leaves 401 as the answer.
    EXPECT_EQ(statusOf(charge(offer(900), token(visa()))), 401);
    // The five refused charges left no trace: the one entry is the 500 paid first.
    EXPECT_EQ(payments().value(QStringLiteral("charges")).toArray().size(), 1);
}
