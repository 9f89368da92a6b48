/*
 * Drives the Stripe client against two local HTTP servers, one standing for the payment service
 * and one for the messaging service, and checks both what they receive and what the completions
 * are given. Card tokens go to the first server with the publishable key, while saved cards,
 * customers and charges go to the second under the user's path. A typical test scripts a reply,
 * makes the call, waits on an Answer and then reads the recorded request. Calls refused before
 * sending are checked without waiting, since their completion runs before the call returns. After
 * each test the fixture searches the captured log for card data and the key.
 */
#include "foundation/ORVApiClient.h"
#include "foundation/ORVStripeApiClient.h"
#include "model/ORVMessageAction.h"
#include "model/ORVUser.h"
#include "platform/core/MainQueue.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <atomic>
#include <mutex>

using orv::test::LogCapture;
using orv::test::RecordedRequest;
using orv::test::RefusingPort;
using orv::test::ScriptedReply;
using orv::test::TestHttpServer;
using orv::test::waitUntil;

namespace {

const QString PublishableKey = QStringLiteral("pk_test_51Hx");
const QString CardNumber = QStringLiteral("4242424242424242");
const QString UserPath = QStringLiteral("/v2/apps/app1/appusers/user1");

// The month is a plain number, so it reaches the form as card[exp_month]=4 with no leading zero.
// The CVC given here is also one of the strings TearDown looks for in the log.
ORVStripeCardParams card() {
    return {CardNumber, 4, 2030, QStringLiteral("314")};
}

// The ids app1 and user1 are the ones spelled out in UserPath, so the two must change together. A
// null userId gives a user that has no path of its own, which the refusal test relies on.
std::shared_ptr<ORVUser> userWithId(const QString& userId) {
    auto user = std::make_shared<ORVUser>();
    user->setAppId(QStringLiteral("app1"));
    user->setUserId(userId);
    return user;
}

// The amount is part of the action but not of a charge request: the bodies expected below carry
// the action's id alone. A null actionId gives the action without an id that chargeUser has to
// refuse.
std::shared_ptr<ORVMessageAction> buyAction(const QString& actionId) {
    return ORVMessageAction::initWithDictionary(
        {{QStringLiteral("_id"), actionId}, {QStringLiteral("type"), QStringLiteral("buy")}, {QStringLiteral("amount"), 1299}});
}

// One answer of any of the client's completions, with the thread it came on.
template <typename T>
struct Answer {
    // Held while the completion writes. The tests read value without it, which is sound only after
    // wait() or a check of calls has seen the answer.
    std::mutex mutex;
    std::atomic<int> calls{0};
    T value{};
    bool onMainThread = false;

    // The returned function keeps a bare pointer to this Answer, so the Answer must stay in scope
    // until the completion has run.
    std::function<void(const T&)> completion() {
        return [this](const T& v) {
            std::lock_guard lock(mutex);
            value = v;
            onMainThread = orv::platform::MainQueue::isMainThread();
            // Counted last: a test that sees a count above zero can then rely on value and
            // onMainThread being written.
            ++calls;
        };
    }
    // Ends at the first answer and cannot tell one call from two; tests that need exactly one
    // compare calls themselves.
    bool wait() {
        return waitUntil([this] { return calls.load() > 0; });
    }
};

// A body that is not a JSON object comes back as an empty object, so comparing it with a non-empty
// expectation fails instead of crashing.
QJsonObject jsonBody(const RecordedRequest& request) {
    return QJsonDocument::fromJson(request.body).object();
}

struct StripeApiClientTest : ::testing::Test {
    TestHttpServer payments;
    TestHttpServer messaging;
    LogCapture log;
    // Declared after both servers because it needs their URLs; members are destroyed in reverse,
    // so the client goes before the servers it talks to.
    ORVStripeApiClient client{ORVStripeApiClient::newStripeHttpClient(payments.baseUrl(), PublishableKey),
                              std::make_shared<ORVApiClient>(messaging.baseUrl())};

    // Runs after a test body that returned early on a failed ASSERT too. The CVC is matched as a
    // bare substring, so no logged test data may contain 314.
    void TearDown() override {
        for (const QString& line : log.lines()) {
            EXPECT_FALSE(line.contains(CardNumber) || line.contains(QStringLiteral("314")) ||
                         line.contains(PublishableKey))
                << line.toStdString();
        }
    }
};

} // namespace

TEST_F(StripeApiClientTest, ACardTokenIsAskedForWithTheSortedFormAndTheKeyAsBasicAuthorization) {
    payments.setReply(QStringLiteral("/v1/tokens"), ScriptedReply::json(200, R"({"id":"tok_1","object":"token"})"));
    Answer<QString> token;
    client.getStripeToken(card(), token.completion());
    ASSERT_TRUE(token.wait());
    EXPECT_EQ(token.value, QStringLiteral("tok_1"));
    // The completion arrives on a background thread; a caller that touches views has to move to
    // the main thread itself.
    EXPECT_FALSE(token.onMainThread);

    const RecordedRequest request = payments.expectRequest("POST", QStringLiteral("/v1/tokens"));
    // Compared byte for byte: the keys are in alphabetical order (cvc, exp_month, exp_year,
    // number) and the square brackets are not percent-encoded.
    EXPECT_EQ(request.body, QByteArray("card[cvc]=314&card[exp_month]=4&card[exp_year]=2030&card[number]=4242424242424242"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // HTTP Basic with the key as user name and an empty password, hence the colon before the
    // Base64 step.
    EXPECT_EQ(request.header("Authorization"), "Basic " + (PublishableKey + QStringLiteral(":")).toUtf8().toBase64());
    // The messaging service's own header must not travel to the payment service.
    EXPECT_FALSE(request.hasHeader("x-tulmer-appid"));
    EXPECT_FALSE(request.header("User-Agent").isEmpty());
    payments.expectNoMoreRequests();
    messaging.expectNoMoreRequests();
}

TEST_F(StripeApiClientTest, EveryFailedTokenRequestGivesNoToken) {
    // Stays in scope for the whole test so that its port goes on refusing connections until the
    // second loop has used it.
    RefusingPort closed;
    const struct {
        const char* name;
        ScriptedReply reply;
    } cases[] = {
        {"card declined", ScriptedReply::json(402, R"({"error":{"code":"card_declined"}})")},
        {"no id", ScriptedReply::json(200, R"({"object":"token"})")},
        {"id not text", ScriptedReply::json(200, R"({"id":7})")},
        {"not JSON", ScriptedReply::text(200, "text/html", "<html>tok_1</html>")},
    };
    // The completion carries no error, so a refusal, a missing id, an id of the wrong type and a
    // page that is not JSON all end as a null token. The number 7 is not turned into the text "7",
    // and tok_1 inside the HTML is not picked up.
    for (const auto& c : cases) {
        payments.queueReply(QStringLiteral("/v1/tokens"), c.reply);
        Answer<QString> token;
        // A default Answer already holds a null string; the marker shows that the completion
        // really delivered null.
        token.value = QStringLiteral("unset");
        client.getStripeToken(card(), token.completion());
        ASSERT_TRUE(token.wait()) << c.name;
        EXPECT_TRUE(token.value.isNull()) << c.name;
    }
    // No service listening; plain http to another machine, refused before anything is sent.
    for (const QString& base : {QStringLiteral("http://127.0.0.1:%1").arg(closed.port()), QStringLiteral("http://203.0.113.7")}) {
        // Asking for a token uses only the payment client, so the messaging client may be null
        // here.
        ORVStripeApiClient unreachable(ORVStripeApiClient::newStripeHttpClient(base, PublishableKey), nullptr);
        Answer<QString> token;
        token.value = QStringLiteral("unset");
        unreachable.getStripeToken(card(), token.completion());
        ASSERT_TRUE(token.wait()) << base.toStdString();
        EXPECT_TRUE(token.value.isNull()) << base.toStdString();
    }
}

TEST_F(StripeApiClientTest, WithoutAPublishableKeyNoTokenIsAskedForAndTheLogSaysWhy) {
    // With an empty key the factory gives no HTTP client at all, and the Stripe client accepts
    // that null as its keyless state.
    EXPECT_EQ(ORVStripeApiClient::newStripeHttpClient(payments.baseUrl(), QString()), nullptr);
    ORVStripeApiClient keyless(ORVStripeApiClient::newStripeHttpClient(payments.baseUrl(), QString()),
                               std::make_shared<ORVApiClient>(messaging.baseUrl()));
    Answer<QString> token;
    token.value = QStringLiteral("unset");
    keyless.getStripeToken(card(), token.completion());
    // There is no wait before this check: the completion has to run inside getStripeToken, exactly
    // once.
    EXPECT_EQ(token.calls.load(), 1) << "answered at once";
    EXPECT_TRUE(token.value.isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("<ORVMESSAGINGSDK::ERROR> No publishable payment key in the configuration: "
                                            "the card was not sent to the payment service.")));
    payments.expectNoMoreRequests();

    // The messaging service's payment calls do not use the key.
    messaging.setReply(UserPath + QStringLiteral("/stripe/transaction"), ScriptedReply::json(200, "{}"));
    // For customers and charges an empty optional means success, and a filled one holds the error.
    Answer<std::optional<ORVError>> charged;
    keyless.chargeUser(userWithId(QStringLiteral("user1")), buyAction(QStringLiteral("act1")), QString(),
                       charged.completion());
    ASSERT_TRUE(charged.wait());
    EXPECT_FALSE(charged.value);
    messaging.expectRequest("POST", UserPath + QStringLiteral("/stripe/transaction"));
}

TEST_F(StripeApiClientTest, TheSavedCardIsTheRepliesCardObjectOrNone) {
    const QJsonObject saved{{QStringLiteral("last4"), QStringLiteral("4242")}, {QStringLiteral("brand"), QStringLiteral("Visa")},
                            {QStringLiteral("exp_year"), 2030}};
    // An empty expected card stands for "no saved card". A reply without the key, a null card and
    // a failed request are not told apart by the caller; in the last row status 500 outweighs the
    // card in the body.
    const struct {
        const char* name;
        ScriptedReply reply;
        std::optional<QJsonObject> card;
    } cases[] = {
        {"card", ScriptedReply::json(200, QJsonDocument(QJsonObject{{QStringLiteral("card"), saved}}).toJson()), saved},
        {"no card", ScriptedReply::json(200, R"({"customer":{}})"), std::nullopt},
        {"card null", ScriptedReply::json(200, R"({"card":null})"), std::nullopt},
        {"failure with card", ScriptedReply::json(500, R"({"card":{"last4":"1"}})"), std::nullopt},
    };
    for (const auto& c : cases) {
        messaging.queueReply(UserPath + QStringLiteral("/stripe/customer"), c.reply);
        // Starts out empty, just like the "none" answers, so it is the wait below that proves an
        // answer came.
        Answer<std::optional<QJsonObject>> card;
        client.getCardInfoForUser(userWithId(QStringLiteral("user1")), card.completion());
        ASSERT_TRUE(card.wait()) << c.name;
        // The card object is handed over whole, with its fields unchanged, so one comparison
        // covers every field of saved.
        EXPECT_EQ(card.value, c.card) << c.name;
        const RecordedRequest request = messaging.expectRequest("GET", UserPath + QStringLiteral("/stripe/customer"));
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_TRUE(request.query.isEmpty());
    }
}

TEST_F(StripeApiClientTest, CustomerAndChargeSendJsonOnTheUsersPathAndAnswerAnErrorForEveryFailure) {
    messaging.setReply(UserPath + QStringLiteral("/stripe/customer"), ScriptedReply::json(201, R"({"ok":true})"));
    // Status 204 comes without a body, so a charge must count as successful with no JSON to parse;
    // the 201 above shows that success is not limited to 200.
    messaging.setReply(UserPath + QStringLiteral("/stripe/transaction"), ScriptedReply::empty(204));
    const auto user = userWithId(QStringLiteral("user1"));

    Answer<std::optional<ORVError>> created;
    client.createCustomerForUser(user, QStringLiteral("tok_1"), created.completion());
    ASSERT_TRUE(created.wait());
    EXPECT_FALSE(created.value);
    RecordedRequest request = messaging.expectRequest("POST", UserPath + QStringLiteral("/stripe/customer"));
    EXPECT_EQ(jsonBody(request), (QJsonObject{{QStringLiteral("token"), QStringLiteral("tok_1")}}));
    EXPECT_TRUE(request.header("Content-Type").startsWith("application/json"));

    // The null token is the charge without a new card; the second round adds one.
    for (const QString& token : {QString(), QStringLiteral("tok_2")}) {
        Answer<std::optional<ORVError>> charged;
        client.chargeUser(user, buyAction(QStringLiteral("act1")), token, charged.completion());
        ASSERT_TRUE(charged.wait());
        EXPECT_FALSE(charged.value);
        request = messaging.expectRequest("POST", UserPath + QStringLiteral("/stripe/transaction"));
        QJsonObject expected{{QStringLiteral("actionId"), QStringLiteral("act1")}};
        // Without a token the key has to be absent from the body, not present with a null or empty
        // value.
        if (!token.isNull()) {
            expected.insert(QStringLiteral("token"), token);
        }
        EXPECT_EQ(jsonBody(request), expected) << "a charge without a token sends the action alone";
    }

    // Refusals from the service, and a lost connection, are errors; never a silent success.
    messaging.queueReply(UserPath + QStringLiteral("/stripe/customer"),
                         ScriptedReply::json(400, R"({"error":{"code":"bad_request"}})"));
    // Queued replies are used before the standing ones set at the start, and in their queued
    // order: the first charge gets the 402, the next one gets the dropped connections.
    messaging.queueReply(UserPath + QStringLiteral("/stripe/transaction"),
                         ScriptedReply::json(402, R"({"error":{"code":"card_declined"}})"));
    // Twice: the transport sends a request again once when a reused connection closes unanswered.
    messaging.queueReply(UserPath + QStringLiteral("/stripe/transaction"), ScriptedReply::dropped());
    messaging.queueReply(UserPath + QStringLiteral("/stripe/transaction"), ScriptedReply::dropped());
    Answer<std::optional<ORVError>> refusedCustomer, declined, lost;
    client.createCustomerForUser(user, QStringLiteral("tok_1"), refusedCustomer.completion());
    // Each call is awaited before the next is made. With two charges in flight at once, the
    // decline and the drops could reach the wrong Answer.
    ASSERT_TRUE(refusedCustomer.wait());
    client.chargeUser(user, buyAction(QStringLiteral("act1")), QString(), declined.completion());
    ASSERT_TRUE(declined.wait());
    client.chargeUser(user, buyAction(QStringLiteral("act1")), QString(), lost.completion());
    ASSERT_TRUE(lost.wait());
    ASSERT_TRUE(refusedCustomer.value);
    // The HTTP status travels in the error's userInfo, where a caller can tell a bad request (400)
    // from a declined card (402).
    EXPECT_EQ(refusedCustomer.value->userInfo.value(ORVErrorStatusCode).toLongLong(), 400);
    ASSERT_TRUE(declined.value);
    EXPECT_EQ(declined.value->userInfo.value(ORVErrorStatusCode).toLongLong(), 402);
    // No reply arrived, so there is no status to compare; only the presence of an error is
    // checked.
    ASSERT_TRUE(lost.value);
}

TEST_F(StripeApiClientTest, CallsThatCannotBeMadeAreRefusedAtOnceWithoutARequest) {
    const auto anonymous = userWithId(QString());
    const auto user = userWithId(QStringLiteral("user1"));
    // Both clients are null, which construction must accept; the failure shows only when a call is
    // made.
    ORVStripeApiClient noMessaging(nullptr, nullptr);

    Answer<std::optional<QJsonObject>> card;
    // Filled beforehand because the refusal answers with an empty optional, which is also the
    // default value.
    card.value = QJsonObject{{QStringLiteral("unset"), true}};
    client.getCardInfoForUser(anonymous, card.completion());
    EXPECT_EQ(card.calls.load(), 1);
    EXPECT_FALSE(card.value);

    const struct {
        const char* name;
        // Each row wraps one call and leaves its completion open, so the loop can hand every call
        // a fresh Answer. The lambdas capture by reference and must run while the users above are
        // alive.
        std::function<void(ORVStripeErrorCompletion)> call;
    } cases[] = {
        {"customer, no user id", [&](auto done) { client.createCustomerForUser(anonymous, QStringLiteral("tok_1"), done); }},
        {"customer, no user", [&](auto done) { client.createCustomerForUser(nullptr, QStringLiteral("tok_1"), done); }},
        {"customer, no token", [&](auto done) { client.createCustomerForUser(user, QString(), done); }},
        {"charge, no user id", [&](auto done) { client.chargeUser(anonymous, buyAction(QStringLiteral("a")), {}, done); }},
        {"charge, no action", [&](auto done) { client.chargeUser(user, nullptr, QStringLiteral("tok_1"), done); }},
        {"charge, action without id", [&](auto done) { client.chargeUser(user, buyAction(QString()), {}, done); }},
        {"charge, no client", [&](auto done) { noMessaging.chargeUser(user, buyAction(QStringLiteral("a")), {}, done); }},
    };
    for (const auto& c : cases) {
        Answer<std::optional<ORVError>> answer;
        c.call(answer.completion());
        // Read straight after the call, so a completion that came later, or came twice, would fail
        // here.
        EXPECT_EQ(answer.calls.load(), 1) << c.name;
        EXPECT_TRUE(answer.value) << c.name;
    }
    // Checked once after all the calls, including the card query, since none of them may reach the
    // server.
    messaging.expectNoMoreRequests();
}
