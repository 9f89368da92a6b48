/*
 * Checks how an ORVMessageAction is read from JSON, written back, copied, compared and archived.
 * Reading fills in defaults by type, and serialize writes the filled-in values, so the JSON that
 * comes out can hold more than went in. The UI state lives only in the object in memory: tests set
 * it to processing first, then check that the JSON, a copy or an archive has lost it.
 */
#include "MessageArchiveFixture.h"
#include "model/ORVMessageAction.h"

#include <gtest/gtest.h>

using orv::test::json;

namespace {

struct ActionCase {
    // Becomes part of the generated test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    const char* json;
    // A {} in the table gives a null string here; Qt compares that equal to an empty one, so these
    // rows cannot tell the two apart.
    QString type;
    QString currency;
    QString state;
    QString uri;
    qint64 amount;
    bool isDefault;
    bool enabled;
};

} // namespace

class ActionFromJson : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ActionFromJson, ReadsFieldsWithDefaults) {
    const ActionCase& c = GetParam();
    const auto action = ORVMessageAction::initWithDictionary(json(c.json));
    EXPECT_EQ(action->type(), c.type);
    EXPECT_EQ(action->currency(), c.currency);
    EXPECT_EQ(action->state(), c.state);
    EXPECT_EQ(action->uri().toString(), c.uri);
    EXPECT_EQ(action->amount(), c.amount);
    EXPECT_EQ(action->isDefault(), c.isDefault);
    // Being enabled depends on type and state together: a paid buy is disabled, while a link with
    // the same state stays enabled.
    EXPECT_EQ(action->isEnabled(), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ActionFromJson,
    ::testing::Values(
        ActionCase{"NoType", R"({"text":"Go"})", QStringLiteral("link"), {}, {}, {}, 0, false, true},
        ActionCase{"BuyDefaults", R"({"type":"buy","amount":1999})", QStringLiteral("buy"), QStringLiteral("usd"),
                   QStringLiteral("offered"), {}, 1999, false, true},
        ActionCase{"PostbackNoDefaults", R"({"type":"postback"})", QStringLiteral("postback"), {}, {}, {}, 0, false,
                   true},
        ActionCase{"PaidBuyDisabled", R"({"type":"buy","state":"paid","currency":"eur"})", QStringLiteral("buy"),
                   QStringLiteral("eur"), QStringLiteral("paid"), {}, 0, false, false},
        ActionCase{"PaidLinkEnabled", R"({"state":"paid"})", QStringLiteral("link"), {}, QStringLiteral("paid"), {},
                   0, false, true},
        ActionCase{"UriWithoutScheme", R"({"uri":"example.com/a?b=1"})", QStringLiteral("link"), {}, {},
                   QStringLiteral("http://example.com/a?b=1"), 0, false, true},
        ActionCase{"UriWithScheme", R"({"uri":"https://example.com/x"})", QStringLiteral("link"), {}, {},
                   QStringLiteral("https://example.com/x"), 0, false, true},
        ActionCase{"EmptyUri", R"({"uri":""})", QStringLiteral("link"), {}, {}, {}, 0, false, true},
        ActionCase{"DefaultTrue", R"({"default":true})", QStringLiteral("link"), {}, {}, {}, 0, true, true},
        // Null and wrong types read as absent; a fractional or huge amount is truncated and clamped.
        ActionCase{"NullsAreAbsent", R"({"type":null,"uri":null,"amount":null,"default":null,"currency":null})",
                   QStringLiteral("link"), {}, {}, {}, 0, false, true},
        ActionCase{"WrongTypes", R"({"type":5,"uri":7,"amount":"12","text":[]})", QStringLiteral("link"), {}, {},
                   {}, 0, false, true},
        ActionCase{"FractionalAmount", R"({"type":"buy","amount":19.99})", QStringLiteral("buy"),
                   QStringLiteral("usd"), QStringLiteral("offered"), {}, 19, false, true},
        ActionCase{"HugeAmount", R"({"amount":1e300})", QStringLiteral("link"), {}, {}, {},
                   std::numeric_limits<qint64>::max(), false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Action, SerializeWritesOnlyPresentFieldsAndNeverTheUiState) {
    auto action = ORVMessageAction::initWithDictionary(
        json(R"({"_id":"a1","type":"buy","text":"Pay","amount":1999,"uri":"shop.example/p","metadata":{"k":1}})"));
    action->setUiState(ORVMessageActionUIStateProcessing);
    EXPECT_TRUE(action->isProcessing());
    EXPECT_EQ(action->serialize(), json(R"({"_id":"a1","type":"buy","text":"Pay","amount":1999,
        "uri":"http://shop.example/p","metadata":{"k":1},"currency":"usd","state":"offered"})"));

    const auto plain = ORVMessageAction::initWithDictionary(json(R"({"amount":0,"default":false})"));
    // Zero and false are left out, since reading gives the same values without the keys; type is
    // written although the input had none.
    EXPECT_EQ(plain->serialize(), json(R"({"type":"link"})"));
}

TEST(Action, CopyDropsUiStateAndIsIndependent) {
    auto action = ORVMessageAction::initWithDictionary(json(R"({"_id":"a1","text":"Go","size":"tall"})"));
    action->setUiState(ORVMessageActionUIStateProcessing);
    const auto copy = action->copy();
    EXPECT_FALSE(copy->isProcessing());
    EXPECT_EQ(copy->text(), QStringLiteral("Go"));
    EXPECT_EQ(copy->size(), QStringLiteral("tall"));
    copy->setText(QStringLiteral("Changed"));
    EXPECT_EQ(action->text(), QStringLiteral("Go"));
}

TEST(Action, EqualityNeedsBothIdentifiers) {
    const auto a = ORVMessageAction::initWithDictionary(json(R"({"_id":"x","text":"one"})"));
    const auto b = ORVMessageAction::initWithDictionary(json(R"({"_id":"x","text":"two"})"));
    const auto c = ORVMessageAction::initWithDictionary(json(R"({"text":"one"})"));
    const auto d = ORVMessageAction::initWithDictionary(json(R"({"text":"one"})"));
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_FALSE(a->isEqual(*c));
    // Equal text does not make up for missing identifiers; without one, an action equals only
    // itself, as the next check shows.
    EXPECT_FALSE(c->isEqual(*d));
    EXPECT_TRUE(c->isEqual(*c));
    // An empty identifier is an absent one.
    const auto e = ORVMessageAction::initWithDictionary(json(R"({"_id":"","text":"one"})"));
    const auto f = ORVMessageAction::initWithDictionary(json(R"({"_id":"","text":"two"})"));
    EXPECT_TRUE(e->actionId().isNull());
    EXPECT_FALSE(e->isEqual(*f));
}

TEST(Action, DeserializeActionsKeepsOrderAndEmptyGivesNone) {
    EXPECT_TRUE(ORVMessageAction::deserializeActions(QJsonArray()).isEmpty());
    // The null entry is skipped, so three elements give two actions and the second one has the
    // identifier 2.
    const auto list = ORVMessageAction::deserializeActions(
        json(R"({"a":[{"_id":"1"},null,{"_id":"2"}]})").value(QStringLiteral("a")).toArray());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1]->actionId(), QStringLiteral("2"));
}

TEST(Action, ArchiveKeepsEveryFieldButUiStateAndWritesAmountAndDefault) {
    auto action = ORVMessageAction::initWithDictionary(json(R"({"_id":"a1","type":"webview","text":"Open",
        "uri":"https://e.example/x","fallback":"https://e.example/f","size":"compact","metadata":{"m":"v"},
        "payload":"p","iconUrl":"https://e.example/i.png","state":"s","currency":"eur","default":true})"));
    action->setUiState(ORVMessageActionUIStateProcessing);
    const auto back = orv::test::roundTrip(*action);
    ASSERT_TRUE(back);
    // serialize leaves out the UI state, so this comparison cannot catch a restored one; the next
    // line checks it apart.
    EXPECT_EQ(back->serialize(), action->serialize());
    EXPECT_FALSE(back->isProcessing());

    // "amount" and "default" are written even at 0 and NO; every other key as the null placeholder.
    const QCborMap keys = orv::test::archivedKeys(*ORVMessageAction::initWithDictionary({}));
    // toInteger returns -1 if the key is missing or not an integer, so a dropped key cannot pass
    // for a written 0.
    EXPECT_EQ(keys.value(QStringLiteral("amount")).toInteger(-1), 0);
    EXPECT_TRUE(keys.value(QStringLiteral("default")).isFalse());
    EXPECT_EQ(keys.value(QStringLiteral("type")).toString(), QStringLiteral("link"));
    for (const char* key : {"_id", "text", "uri", "fallback", "currency", "metadata", "payload", "state", "iconUrl", "size"}) {
        // A missing key would give an undefined value, for which isNull is false, so this also
        // proves that the key was written.
        EXPECT_TRUE(keys.value(QString::fromLatin1(key)).isNull()) << key;
    }
    EXPECT_FALSE(keys.contains(QStringLiteral("uiState")));
}

TEST(Action, ArchiveOfBuyWithoutCurrencyAndStateRestoresDefaults) {
    // Built by hand with the type alone, because an action read from JSON already holds usd and
    // offered and would archive them. This way the values can come only from the defaults applied
    // on decoding.
    const QByteArray buy = orv::test::ArchiveFixture::bytes(ORVMessageAction::ArchiveClassName, [](auto& a) {
        a.encodeString(QStringLiteral("type"), QStringLiteral("buy"));
    });
    const auto action = orv::platform::KeyedArchive::unarchivedObjectOfClass<ORVMessageAction>(
        buy, {ORVMessageAction::ArchiveClassName});
    ASSERT_TRUE(action);
    EXPECT_EQ(action->currency(), QStringLiteral("usd"));
    EXPECT_EQ(action->state(), QStringLiteral("offered"));
    EXPECT_EQ(action->amount(), 0);
    EXPECT_FALSE(action->isDefault());
}
