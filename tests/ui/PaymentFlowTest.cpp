// Paying on the payment sheet against the stand-in service: the chain of requests by login and
// mode, with a failure at each step (a refusal, or no reply within the request's time), the user's
// payment state after it, the error and success states, and the close 1.3 s after the check mark.
#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVApiClient.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVSettings.h"
#include "foundation/ORVStripeApiClient.h"
#include "model/ORVMessageAction.h"
#include "model/ORVUser.h"
#include "platform/core/Log.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/Testing.h"
#include "platform/kit/TestingInput.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "support/StandInService.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"
#include "ui/conversation/ORVCheckmarkView.h"
#include "ui/conversation/ORVProgressButton.h"
#include "ui/screens/ORVBuyViewController.h"
#include "ui/screens/ORVPaymentTextField.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace orv::platform;
using namespace orv::platform::kit;
using orv::test::StandInService;
using orv::test::waitUntil;

namespace {

// Drives the payment sheet from card entry to its close and checks both the user's state and the
// requests the service recorded. SetUp starts the service, installs a manual clock and initialises
// the library against it; a test then chooses a user, presents the sheet with an offer and taps
// Buy. Network replies arrive in real time, while request timeouts and the delayed close follow
// the manual clock, so tests wait for the first and advance the clock for the second. The
// table-driven test covers the chain of requests, and the last test covers the contents of the
// token request.
const QString PublishableKey = QStringLiteral("pk_test_standin");
// These route names serve twice: to pick the payment requests out of the service's record, and to
// tell the service which request should fail.
const QString Token = QStringLiteral("payment-tokens");
const QString Customer = QStringLiteral("stripe-customer");
const QString Charge = QStringLiteral("stripe-transaction");

enum class Fault { None, Refused, TimedOut };

// One row of the table. The failing route is left empty when the fault is None, and the expected
// requests end with the failing one, since that request still reaches the service.
struct FlowCase {
    const char* name;
    bool loggedIn;
    bool savedCard;
    QString failing;        //!< the route that fails, or none
    Fault fault;
    QStringList requests;   //!< the payment routes reached, in order
    bool chargedWithToken;  //!< the charge's body carries a token
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const FlowCase& c, std::ostream* out) {
    *out << c.name;
}

// Records what the sheet tells its delegate.
class Purchases : public ORVBuyViewControllerDelegate {
public:
    // A counter and not a flag, so a second notification for one purchase would be noticed.
    int told = 0;
    bool sheetWasClosed = false;
    void buyViewControllerDidDismissWithPurchase(ORVBuyViewController& screen) override {
        ++told;
        // Read inside the callback, because the order matters: by the time the delegate is told,
        // the sheet must no longer be presented.
        sheetWasClosed = screen.presentingViewController() == nullptr;
    }
};

class PaymentFlow : public ::testing::TestWithParam<FlowCase> {
protected:
    void SetUp() override {
        ORV_START_STAND_IN(service);
        // The key is put on the integration before the library is initialised, so it is already
        // there when the library loads its settings.
        service.patchIntegration(StandInService::defaultIntegrationId(), {{QStringLiteral("stripePublicKey"), PublishableKey}});
        // Installed before initialisation, so timers the library starts from here on follow the
        // manual clock.
        Clock::setCurrent(clock);
        OrvMessagingSdk::setDidBecomeActiveOnce(true);
        settings->setConfigBaseUrl(service.baseUrl());
        settings->setPaymentServiceBaseUrl(service.baseUrl() + QStringLiteral("/payment-service"));
        bool initialised = false;
        // The callback sets a local by reference, which works because the wait below keeps this
        // scope alive. An error leaves the flag false, so the wait fails instead of letting a test
        // run half set up.
        OrvMessagingSdk::initWithSettings(settings, [&](const std::optional<ORVError>& error, const QVariantMap&) {
            initialised = !error;
        });
        ASSERT_TRUE(orv::test::waitAdvancingClock(*clock, [&] { return initialised; }));

        window = Window::make(QSizeF(375, 667));
        root = make<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    // GoogleTest calls this even when SetUp fails, and resetting a null pointer does nothing. The
    // screens go before the library they use, pending events are then drained, and the clock is
    // removed last because that late work may still read it.
    void TearDown() override {
        screen.reset();
        root.reset();
        window.reset();
        OrvMessagingSdk::destroy();
        orv::test::processEvents(50);
        kit::testing::flush();
        Clock::setCurrent(nullptr);
    }

    void logIn() {
        bool done = false;
        std::optional<ORVError> failure;
        OrvMessagingSdk::login(QStringLiteral("payer"), service.mintJwt(QStringLiteral("payer"), 600),
            [&](const std::optional<ORVError>& error, const QVariantMap&) {
                // The error is stored before the flag is raised, so whoever sees done as true also
                // sees the result.
                failure = error;
                done = true;
            });
        ASSERT_TRUE(orv::test::waitAdvancingClock(*clock, [&] { return done; }));
        ASSERT_FALSE(failure);
        ASSERT_TRUE(OrvMessagingSdk::isUserLoggedIn());
    }

    //! An anonymous user of this device, as the service made it.
    void becomeAnonymousUser() {
        // The service creates the user and hands out the id and session token, which are then
        // copied into the settings. No login call is made, which is why the library still reports
        // the user as not logged in.
        const QJsonObject made =
            service.control("POST", QStringLiteral("/_control/apps/%1/users").arg(StandInService::defaultAppId()));
        settings->setUserId(made.value(QStringLiteral("_id")).toString());
        settings->setSessionToken(made.value(QStringLiteral("sessionToken")).toString());
        // The user object must carry the same id as the settings, because offers are made for the
        // id found here.
        OrvMessagingSdk::dependencyManager()->user()->setUserId(settings->userId());
        ASSERT_FALSE(OrvMessagingSdk::isUserLoggedIn());
    }

    // Looks the user up on every call, so a test does not hold on to an object the library may
    // have replaced, for example at login.
    std::shared_ptr<ORVUser> user() const { return OrvMessagingSdk::dependencyManager()->user(); }

    //! The user's saved card, made outside the sheet.
    void saveCard(const std::shared_ptr<ORVStripeApiClient>& client) {
        QString token;
        bool tokenDone = false, saved = false;
        // This number ends in 4444, unlike the 4242 card typed into the sheet, so the saved card
        // can be told apart in the placeholder.
        client->getStripeToken({QStringLiteral("5555555555554444"), 8, 2031, QStringLiteral("123")}, [&](const QString& t) {
            token = t;
            tokenDone = true;
        });
        ASSERT_TRUE(waitUntil([&] { return tokenDone; }));
        ASSERT_FALSE(token.isEmpty());
        std::optional<ORVError> failure;
        // The second step needs the token from the first, so the two calls are waited for one
        // after the other.
        client->createCustomerForUser(user(), token, [&](const std::optional<ORVError>& error) {
            failure = error;
            saved = true;
        });
        ASSERT_TRUE(waitUntil([&] { return saved; }));
        ASSERT_FALSE(failure);
        // Marks the user as having a card, which makes the sheet open in saved-card mode. The
        // empty card details make it fetch them from the service.
        user()->setHasPaymentInfo(true);
        user()->setCardInfo({});
    }

    std::shared_ptr<ORVMessageAction> offer(int amount) const {
        // The offer is registered with the service first, and the action is built around the id
        // that comes back. The charge can then be matched to an offer the service knows.
        const QJsonObject offered = service.control("POST", QStringLiteral("/_control/payments/offers"),
            {{QStringLiteral("appId"), StandInService::defaultAppId()}, {QStringLiteral("userId"), user()->userId()},
             {QStringLiteral("amount"), amount}});
        return ORVMessageAction::initWithDictionary({{QStringLiteral("_id"), offered.value(QStringLiteral("actionId"))},
                                                     {QStringLiteral("type"), QStringLiteral("buy")},
                                                     {QStringLiteral("amount"), amount},
                                                     {QStringLiteral("currency"), QStringLiteral("usd")}});
    }

    // Needs the user's payment state to be final, since the sheet takes its mode from it. The
    // helper returns void because the ASSERT macros require that.
    void present(const std::shared_ptr<ORVMessageAction>& action, const std::shared_ptr<ORVStripeApiClient>& client) {
        screen = ORVBuyViewController::initWithAction(action, user(), client);
        ASSERT_TRUE(screen);
        screen->setDelegate(purchases);
        screen->setModalPresentationStyle(ModalPresentationStyleOverCurrentContext);
        root->presentViewController(screen, !user()->hasPaymentInfo());
        kit::testing::flush();
    }

    //! The payment routes the service saw, in order.
    QStringList paymentRoutes() const {
        QStringList routes;
        for (const QJsonValue& request : service.requests()) {
            const QString route = request.toObject().value(QStringLiteral("route")).toString();
            // Other traffic, such as configuration or login, is left out. Repeats are kept, so a
            // request sent twice would make the list differ from the expected one.
            if (route == Token || route == Customer || route == Charge)
                routes << route;
        }
        return routes;
    }

    // The disabled Cancel button stands for a running chain. It stays disabled after a success
    // too, so this can signal the end of a failed payment but not of a successful one.
    bool processing() const { return !screen->cancelButton()->isEnabled(); }

    // Members are destroyed in reverse order, so the service outlives everything declared after
    // it. The temporary home also comes before the settings, which are created while the fixture
    // is being constructed.
    StandInService service;
    orv::test::TemporaryHome home;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ORVSettings> settings = ORVSettings::settingsWithIntegrationId(StandInService::defaultIntegrationId());
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<ORVBuyViewController> screen;
    std::shared_ptr<Purchases> purchases = std::make_shared<Purchases>();
};

TEST_P(PaymentFlow, TheChainByLoginAndModeEndsInSuccessOrTheErrorState) {
    const FlowCase& c = GetParam();
    if (c.loggedIn)
        logIn();
    else
        becomeAnonymousUser();
    // Made after the user is settled, so the client is built from the library's state for that
    // user.
    const auto client = ORVStripeApiClient::newWithDependencies(OrvMessagingSdk::dependencyManager());
    if (c.savedCard)
        saveCard(client);
    // Kept from before the purchase, so that the checks at the end can tell a change made by the
    // sheet from a card that was already saved.
    const bool hadPaymentInfo = user()->hasPaymentInfo();
    const auto action = offer(1299);
    present(action, client);
    if (c.savedCard) {
        // The saved card's details come from the service first.
        ASSERT_TRUE(waitUntil([&] { return !screen->loadingSpinner(); }));
        ASSERT_TRUE(screen->isSavedCreditCardMode());
        // The last four digits come from the card saved outside the sheet, which shows that the
        // fetched details reached the field.
        EXPECT_EQ(screen->paymentTextField()->numberPlaceholder().right(4), QStringLiteral("4444"));
    } else {
        ORVPaymentTextField& field = *screen->paymentTextField();
        field.numberField()->insertText(QStringLiteral("4242424242424242"));
        // Typed as month and two-digit year: 1230 means December 2030.
        field.expirationField()->insertText(QStringLiteral("1230"));
        field.cvcField()->insertText(QStringLiteral("314"));
        ASSERT_TRUE(field.isValid());
    }
    // Saving a card and opening the sheet have already produced requests. Clearing them here
    // leaves just those caused by the tap on Buy.
    service.clearRequests();
    // The fault is armed this late because it applies to the next request on that route. Armed
    // earlier, it would hit the token or customer request made by saveCard.
    if (c.fault == Fault::Refused)
        service.failNext(c.failing, 1, c.failing == Token ? 402 : 500);
    else if (c.fault == Fault::TimedOut)
        service.delayNext(c.failing, 1, 2000);

    screen->onBuyTapped();
    EXPECT_TRUE(processing());
    EXPECT_FALSE(screen->buyButton()->isEnabled());
    // Cancel does nothing while the chain runs: it is disabled.
    const View& cancel = *screen->cancelButton()->view();
    // A null target converts the button's centre to window coordinates, which is where the tap is
    // delivered.
    kit::testing::tap(*window, cancel.convertRect(cancel.bounds(), nullptr).center(), *clock);
    kit::testing::flush();
    EXPECT_EQ(root->presentedViewController(), screen.get());

    if (c.fault == Fault::TimedOut) {
        // The reply is held back; the request's time runs out on the clock.
        ASSERT_TRUE(waitUntil([&] { return paymentRoutes().contains(c.failing); }, 10000));
        orv::test::processEvents(100);
        // The clock counts milliseconds, so this jumps 61 seconds at once without any real
        // waiting.
        clock->advance(61'000);
    }
    const bool succeeds = c.fault == Fault::None;
    if (succeeds) {
        // The check mark view may not exist yet, so its presence is tested before its visibility.
        ASSERT_TRUE(waitUntil([&] { return screen->buyButton()->checkmarkView() && !screen->buyButton()->checkmarkView()->isHidden(); }, 10000));
    } else {
        ASSERT_TRUE(waitUntil([&] { return !processing(); }, 10000)) << "the sheet stays busy after " << paymentRoutes().join(QStringLiteral(",")).toStdString();
    }
    EXPECT_EQ(paymentRoutes(), c.requests);
    const QJsonArray charges = service.requests(Charge);
    // A chain that stops at the token or customer request sends no charge, so there is no body to
    // look at.
    if (!charges.isEmpty()) {
        const QJsonObject body = charges.last().toObject().value(QStringLiteral("body")).toObject();
        EXPECT_EQ(body.value(QStringLiteral("actionId")).toString(), action->actionId());
        // An anonymous user's new card is charged by token. A logged-in user's new card goes to a
        // customer first, so the charge carries no token.
        EXPECT_EQ(body.contains(QStringLiteral("token")), c.chargedWithToken);
    }

    if (!succeeds) {
        EXPECT_EQ(screen->instructionLabel()->text().toStdString(),
            "An error occurred while processing the card. Try again or use a different card.");
        EXPECT_TRUE(screen->buyButton()->isEnabled());
        EXPECT_TRUE(screen->cancelButton()->isEnabled());
        // Only a customer made before the charge failed counts as saved payment information.
        const bool customerMade = c.loggedIn && !c.savedCard && c.failing == Charge;
        EXPECT_EQ(user()->hasPaymentInfo(), hadPaymentInfo || customerMade);
        // Goes past the 1300 ms after which a paid sheet closes, to show that a failure schedules
        // no close.
        clock->advance(2000);
        kit::testing::flush();
        EXPECT_EQ(root->presentedViewController(), screen.get());
        EXPECT_EQ(purchases->told, 0);
        return;
    }

    // Success: a logged-in new card is saved for next time, details to be fetched again.
    EXPECT_EQ(user()->hasPaymentInfo(), hadPaymentInfo || c.loggedIn);
    if (c.loggedIn && !c.savedCard) {
        EXPECT_TRUE(user()->cardInfo().isEmpty());
    }
    EXPECT_FALSE(screen->cancelButton()->isEnabled()); // until the sheet closes
    // One millisecond short of the close: 1299 here and 1 below make 1300. This is a time and has
    // nothing to do with the amount of the same value.
    clock->advance(1299);
    kit::testing::flush();
    EXPECT_EQ(purchases->told, 0);
    EXPECT_EQ(root->presentedViewController(), screen.get());
    clock->advance(1);
    // The flush is inside the condition because closing the sheet takes further kit work after the
    // timer fires.
    ASSERT_TRUE(waitUntil([&] { kit::testing::flush(); return purchases->told > 0; }));
    EXPECT_EQ(purchases->told, 1);
    EXPECT_TRUE(purchases->sheetWasClosed);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    const QJsonObject paid = service.control("GET", QStringLiteral("/_control/payments"));
    // The last charge is read because the service's payment record is cumulative.
    EXPECT_EQ(paid.value(QStringLiteral("charges")).toArray().last().toObject().value(QStringLiteral("amount")).toInt(), 1299);
}

// Rows vary login, saved or new card, and the step that fails. An expected list grows by one route
// for each step passed: a refused token gives one entry, a refused customer two, and a charge that
// times out after both gives three.
const FlowCase Cases[] = {
    {"LoggedInSavedCard", true, true, {}, Fault::None, {Charge}, false},
    {"LoggedInSavedCardChargeRefused", true, true, Charge, Fault::Refused, {Charge}, false},
    {"LoggedInNewCard", true, false, {}, Fault::None, {Token, Customer, Charge}, false},
    {"LoggedInNewCardTokenRefused", true, false, Token, Fault::Refused, {Token}, false},
    {"LoggedInNewCardTokenTimedOut", true, false, Token, Fault::TimedOut, {Token}, false},
    {"LoggedInNewCardCustomerRefused", true, false, Customer, Fault::Refused, {Token, Customer}, false},
    {"LoggedInNewCardChargeTimedOut", true, false, Charge, Fault::TimedOut, {Token, Customer, Charge}, false},
    {"AnonymousNewCard", false, false, {}, Fault::None, {Token, Charge}, true},
    {"AnonymousNewCardTokenRefused", false, false, Token, Fault::Refused, {Token}, false},
    {"AnonymousNewCardChargeRefused", false, false, Charge, Fault::Refused, {Token, Charge}, true},
    // A saved card pays without a token whoever is logged in: there is no card to tokenise.
    {"AnonymousSavedCard", false, true, {}, Fault::None, {Charge}, false},
    {"AnonymousSavedCardChargeTimedOut", false, true, Charge, Fault::TimedOut, {Charge}, false},
};

// The row's name becomes part of the test's name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(LoginByMode, PaymentFlow, ::testing::ValuesIn(Cases),
    [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

// What the payment service was sent for the token: the card's form fields and the publishable
// key's Basic authorisation; a key it does not know is refused and the sheet shows the error.
TEST_F(PaymentFlow, TheTokenRequestCarriesTheCardFormAndThePublishableKey) {
    QStringList logged;
    // Installed before login, so the lines written by login and the whole payment are collected.
    // The sink refers to a local list and is removed again before the test ends.
    setLogSink([&logged](const QString& line) { logged << line; });
    logIn();
    auto client = ORVStripeApiClient::newWithDependencies(OrvMessagingSdk::dependencyManager());
    present(offer(500), client);
    ORVPaymentTextField& field = *screen->paymentTextField();
    field.numberField()->insertText(QStringLiteral("4242424242424242"));
    field.expirationField()->insertText(QStringLiteral("0730"));
    field.cvcField()->insertText(QStringLiteral("314"));
    screen->onBuyTapped();
    ASSERT_TRUE(waitUntil([&] { return screen->buyButton()->checkmarkView() && !screen->buyButton()->checkmarkView()->isHidden(); }, 10000));
    QJsonArray records = service.control("GET", QStringLiteral("/_control/payments")).value(QStringLiteral("tokenRequests")).toArray();
    // Exactly one record shows that a single purchase asked for a single token.
    ASSERT_EQ(records.size(), 1);
    const QJsonObject sent = records.at(0).toObject();
    EXPECT_EQ(sent.value(QStringLiteral("contentType")).toString(), QStringLiteral("application/x-www-form-urlencoded"));
    // Arrays compare in order, so the names are listed as the service reports them. An extra field
    // in the form would fail the check as well as a missing one.
    EXPECT_EQ(sent.value(QStringLiteral("fieldNames")).toArray(),
        QJsonArray({QStringLiteral("card[cvc]"), QStringLiteral("card[exp_month]"), QStringLiteral("card[exp_year]"),
                    QStringLiteral("card[number]")}));
    EXPECT_EQ(sent.value(QStringLiteral("numberLast4")).toString(), QStringLiteral("4242"));
    EXPECT_EQ(sent.value(QStringLiteral("numberLength")).toInt(), 16);
    // The typed 0730 is sent as month 7 without its leading zero and as the full year 2030.
    EXPECT_EQ(sent.value(QStringLiteral("expMonth")).toString(), QStringLiteral("7"));
    EXPECT_EQ(sent.value(QStringLiteral("expYear")).toString(), QStringLiteral("2030"));
    EXPECT_EQ(sent.value(QStringLiteral("cvcLength")).toInt(), 3);
    EXPECT_EQ(sent.value(QStringLiteral("publishableKey")).toString(), PublishableKey);
    EXPECT_EQ(sent.value(QStringLiteral("auth")).toString(), QStringLiteral("accepted"));
    // Nothing the service recorded holds the card number or the code.
    const QByteArray everything = QJsonDocument(service.requests()).toJson();
    EXPECT_FALSE(everything.contains("4242424242424242"));

    // The first sheet has to be closed before another can be presented from the same root
    // controller.
    clock->advance(1300);
    ASSERT_TRUE(waitUntil([&] { kit::testing::flush(); return purchases->told > 0; }));

    // Another sheet with a key the payment service does not know.
    auto wrongKey = std::make_shared<ORVStripeApiClient>(
        ORVStripeApiClient::newStripeHttpClient(settings->paymentServiceBaseUrl(), QStringLiteral("pk_test_unknown")),
        client->orvMessagingSdkHttpClient());
    // The first purchase saved the card for this logged-in user. Without this reset the second
    // sheet would open in saved-card mode and send no token request.
    user()->setHasPaymentInfo(false);
    present(offer(700), wrongKey);
    ORVPaymentTextField& again = *screen->paymentTextField();
    again.numberField()->insertText(QStringLiteral("4242424242424242"));
    again.expirationField()->insertText(QStringLiteral("0730"));
    again.cvcField()->insertText(QStringLiteral("314"));
    // Clears the request log but not the token records, which is why the count below is 2 and the
    // new record sits at index 1.
    service.clearRequests();
    screen->onBuyTapped();
    ASSERT_TRUE(waitUntil([&] { return !processing(); }, 10000));
    records = service.control("GET", QStringLiteral("/_control/payments")).value(QStringLiteral("tokenRequests")).toArray();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(1).toObject().value(QStringLiteral("auth")).toString(), QStringLiteral("unknown_key"));
    EXPECT_EQ(records.at(1).toObject().value(QStringLiteral("status")).toInt(), 401);
    // The chain stops at the refused token: neither a customer nor a charge request follows.
    EXPECT_EQ(paymentRoutes(), QStringList{Token});
    setLogSink({});
    // The card's number and code never reach the log.
    EXPECT_FALSE(logged.join(QLatin1Char('\n')).contains(QStringLiteral("4242424242424242")));
    // Searching for the field's name in any letter case also catches a logged form body, whatever
    // code was typed.
    EXPECT_FALSE(logged.join(QLatin1Char('\n')).contains(QStringLiteral("cvc"), Qt::CaseInsensitive));
}

} // namespace
