/*
 * Checks how an ORVMessage is built, compared, copied, sent and stored, using JSON literals and
 * hand-written archives as input. Most tests parse a dictionary, or call a constructor for the
 * current user, and then read the getters or the result of serialize(). Archive tests send the
 * record through KeyedArchive and back, or feed the decoder keys chosen by ArchiveFixture. The
 * last group attaches messages to a conversation and user held by a small fixture, because paths,
 * user bodies and read state depend on them. The clock is shared by the whole process, so the test
 * that replaces it puts the old one back.
 */
#include "MessageArchiveFixture.h"
#include "model/ORVConversation.h"
#include "model/ORVMessage.h"
#include "model/ORVParticipant.h"
#include "model/ORVUser.h"
#include "platform/core/Clock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using orv::test::json;

namespace {

// Takes milliseconds, while "received" in the JSON is in seconds: 1500000000.25 there is
// at(1500000000250) here.
QDateTime at(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// One input and the getters expected after parsing it. A default QString means the value must be
// absent, not just empty, at least for the text, where the test checks this separately.
struct ParseCase {
    const char* name;
    const char* json;
    bool own;
    QString type;
    QString text;
    qint64 mediaSize;
    qint64 dateMs;
    qint64 status;
    QString avatarUrl;
};

} // namespace

class MessageFromJson : public ::testing::TestWithParam<ParseCase> {};

// Runs once per row of the table below. The own flag is passed to the parser and not read from the
// JSON, and it affects both the status and the avatar.
TEST_P(MessageFromJson, ParsesWithItsRules) {
    const ParseCase& c = GetParam();
    const auto m = ORVMessage::initWithDictionary(json(c.json), c.own);
    EXPECT_EQ(m->type(), c.type);
    EXPECT_EQ(m->text(), c.text);
    // QString compares a null and an empty string as equal, so the comparison above would miss an
    // absent text that came back as "". This line tells them apart.
    EXPECT_EQ(m->text().isNull(), c.text.isNull());
    EXPECT_EQ(m->mediaSize(), c.mediaSize);
    // A missing or unusable "received" is expected as 1970-01-01, not as an invalid date, which is
    // why rows without a time have 0 here.
    EXPECT_EQ(m->date(), at(c.dateMs));
    EXPECT_EQ(m->uploadStatus(), c.status);
    EXPECT_EQ(m->avatarUrl(), c.avatarUrl);
    EXPECT_EQ(m->isFromCurrentUser(), c.own);
}

// The rows show how text is cleaned by type. For an image, " u\t" without its outer blanks equals
// the media address "u", so the text is dropped. For a file, spaces and tabs alone are dropped but
// a line break is kept, and a plain text message keeps even "  ". The status is 2 for an own
// message and 3 for another author's. Row names become test names, so they must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageFromJson,
    ::testing::Values(
        ParseCase{"MediaWithoutTypeIsImage", R"({"mediaUrl":"https://m/a.png","mediaSize":1234})", false,
                  QStringLiteral("image"), {}, 1234, 0, 3, {}},
        ParseCase{"NoTypeNoMediaIsText", R"({"text":"hi","received":1500000000.25})", false, QStringLiteral("text"),
                  QStringLiteral("hi"), 0, 1500000000250, 3, {}},
        ParseCase{"ImageTextEqualToMediaDropped", R"({"type":"image","mediaUrl":"u","text":" u\t"})", false,
                  QStringLiteral("image"), {}, 0, 0, 3, {}},
        ParseCase{"FileBlankTextDropped", R"({"type":"file","text":" \t "})", false, QStringLiteral("file"), {}, 0,
                  0, 3, {}},
        ParseCase{"FileLineBreakKept", R"({"type":"file","text":"\n"})", false, QStringLiteral("file"),
                  QStringLiteral("\n"), 0, 0, 3, {}},
        ParseCase{"TextBlankKept", R"({"type":"text","text":"  "})", false, QStringLiteral("text"),
                  QStringLiteral("  "), 0, 0, 3, {}},
        ParseCase{"OwnIsSentWithoutAvatar", R"({"text":"x","avatarUrl":"https://a/me.png"})", true,
                  QStringLiteral("text"), QStringLiteral("x"), 0, 0, 2, {}},
        ParseCase{"OtherKeepsAvatar", R"({"text":"x","avatarUrl":"https://a/b.png"})", false, QStringLiteral("text"),
                  QStringLiteral("x"), 0, 0, 3, QStringLiteral("https://a/b.png")},
        ParseCase{"NullsAreAbsent",
                  R"({"_id":null,"type":null,"mediaUrl":null,"mediaSize":null,"text":null,"received":null,
                      "avatarUrl":null,"actions":null,"items":null,"displaySettings":null,"coordinates":null})",
                  false, QStringLiteral("text"), {}, 0, 0, 3, {}},
        ParseCase{"WrongTypesAreAbsent", R"({"type":1,"text":{},"received":"soon","mediaSize":"9"})", false,
                  QStringLiteral("text"), {}, 0, 0, 3, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Parses a dictionary with nearly every field set, then parses a sparse one into the same object,
// so that a field left over from the first parse shows up as a failure.
TEST(Message, ParseReadsEveryKeyAndReplacesEveryField) {
    const QJsonObject full = json(R"({"_id":"m1","authorId":"u1","name":"Ann","role":"appMaker","textFallback":"fb",
        "type":"carousel","payload":"p","metadata":{"k":"v"},"displaySettings":{},"coordinates":{"lat":1},
        "actions":[{"type":"reply","text":"Yes"},{"type":"locationRequest"}],"items":[{"title":"A"},null,{"title":"B"}]})");
    const auto m = ORVMessage::initWithDictionary(full);
    EXPECT_EQ(m->messageId(), QStringLiteral("m1"));
    EXPECT_EQ(m->userId(), QStringLiteral("u1"));
    EXPECT_EQ(m->displayName(), QStringLiteral("Ann"));
    EXPECT_EQ(m->role(), QStringLiteral("appMaker"));
    EXPECT_EQ(m->textFallback(), QStringLiteral("fb"));
    EXPECT_EQ(m->payload(), QStringLiteral("p"));
    EXPECT_EQ(m->metadata(), json(R"({"k":"v"})"));
    // An empty "displaySettings" object gives the horizontal default, whereas a missing one leaves
    // the ratio null, as the second parse shows.
    EXPECT_EQ(m->imageAspectRatio(), ORVImageAspectRatioHorizontal);
    EXPECT_TRUE(m->hasCoordinates());
    // Only "lat" was given. The coordinates still count as present and the missing longitude reads
    // as 0.
    EXPECT_EQ(m->coordinates()->longitude(), 0.0);
    EXPECT_TRUE(m->hasReplies());
    EXPECT_TRUE(m->hasLocationRequest());
    // The null between the two items is skipped, so three array entries give two items and "B"
    // moves to index 1. This is an ASSERT because the next line indexes the list.
    ASSERT_EQ(m->items().size(), 2);
    EXPECT_EQ(m->items()[1]->title(), QStringLiteral("B"));

    // A second parse replaces what the first left, but keeps the own-message flag.
    m->setIsFromCurrentUser(true);
    // A reply wrapped in "messages" is unpacked and its first entry is parsed like a plain
    // message. Keys missing from that entry are cleared, not kept from the earlier parse.
    m->deserialize(json(R"({"messages":[{"text":"new"}]})"));
    EXPECT_TRUE(m->messageId().isNull());
    EXPECT_TRUE(m->role().isNull());
    EXPECT_TRUE(m->items().isEmpty());
    EXPECT_FALSE(m->coordinates());
    EXPECT_TRUE(m->imageAspectRatio().isNull());
    // The own flag was set before this parse, and the status follows from it: sent for the current
    // user's message, where another author's would get 3 as in the table above.
    EXPECT_EQ(m->uploadStatus(), ORVMessageUploadStatusSent);
    EXPECT_TRUE(m->isFromCurrentUser());
}

// Covers replies with no usable first entry: no key, an empty list, null, and a list whose entry
// is not an object. In these cases the local message must keep its text, date and unsent status,
// so a poor reply does not wipe what the user wrote.
TEST(Message, SendReplyWithoutMessagesLeavesItUnchanged) {
    const auto m = ORVMessage::initWithText(QStringLiteral("hello"));
    const QDateTime date = m->date();
    for (const char* reply : {R"({})", R"({"messages":[]})", R"({"messages":null})", R"({"messages":[7]})"}) {
        m->deserialize(json(reply));
        EXPECT_EQ(m->text(), QStringLiteral("hello")) << reply;
        EXPECT_EQ(m->date(), date) << reply;
        EXPECT_EQ(m->uploadStatus(), ORVMessageUploadStatusUnsent) << reply;
    }
}

TEST(Message, ConstructorsForTheCurrentUser) {
    // Keeps the shared clock so it can be restored. The checks before the restore are EXPECT and
    // not ASSERT, because a failed ASSERT would return early and leave the manual clock in place
    // for later tests.
    const auto previous = orv::platform::Clock::currentShared();
    orv::platform::Clock::setCurrent(std::make_shared<orv::platform::ManualClock>(1234567));
    const auto text = ORVMessage::initWithText(QStringLiteral("t"), QStringLiteral("p"), json(R"({"a":1})"));
    EXPECT_EQ(text->type(), ORVMessageTypeText);
    EXPECT_EQ(text->role(), QStringLiteral("appUser"));
    EXPECT_EQ(text->uploadStatus(), ORVMessageUploadStatusUnsent);
    EXPECT_FALSE(text->sent());
    // The constructor stamps the message from the current clock, so the manual time 1234567 must
    // come back exactly.
    EXPECT_EQ(text->date(), at(1234567));
    orv::platform::Clock::setCurrent(previous);
    EXPECT_EQ(text->payload(), QStringLiteral("p"));

    const auto location = ORVMessage::initWithCoordinates(ORVCoordinates::initWithLatitude(1, 2), {}, {});
    EXPECT_EQ(location->type(), ORVMessageTypeLocation);
    EXPECT_TRUE(location->hasCoordinates());
    location->setUploadStatus(ORVMessageUploadStatusFailed);
    EXPECT_TRUE(location->failed());
    // A failed upload still answers true to sent(), while an unsent message answers false. Code
    // that needs to know about success has to check failed() as well.
    EXPECT_TRUE(location->sent());
}

// Two non-empty identifiers decide alone, whatever the content. Otherwise text, author and, where
// asked, date are compared. If either author is absent, the own-message flags are compared in
// place of the authors.
TEST(Message, EqualityTable) {
    struct Side {
        QString id;
        QString text;
        QString userId;
        bool own;
        qint64 ms; // -1: no date
    };
    // The two results differ only where the dates do: withDate is expected from isEqualToMessage
    // and isEqual, withoutDate from the comparisons that ignore the date.
    struct Row {
        const char* name;
        Side a, b;
        bool withDate;
        bool withoutDate;
    };
    const QString hi = QStringLiteral("hi");
    const QString u1 = QStringLiteral("u1");
    // Two rows worth tracing: EmptyAuthorsAreAbsent has equal author strings "", yet the messages
    // differ because "" counts as no author and the own flags are true and false. In DatesFarApart
    // the plain difference would be 9.4e18 ms, above the qint64 limit of about 9.22e18, so
    // subtracting directly would overflow.
    const Row rows[] = {
        {"SameIdDifferentEverything", {QStringLiteral("x"), hi, u1, true, 0}, {QStringLiteral("x"), {}, {}, false, 9000}, true, true},
        {"DifferentIdsSameContent", {QStringLiteral("x"), hi, u1, true, 0}, {QStringLiteral("y"), hi, u1, true, 0}, false, false},
        {"OneIdComparedByContent", {QStringLiteral("x"), hi, u1, false, 5}, {{}, hi, u1, false, 5}, true, true},
        {"SameMillisecond", {{}, hi, u1, false, 1000}, {{}, hi, u1, false, 1000}, true, true},
        {"TwoMillisecondsApart", {{}, hi, u1, false, 1000}, {{}, hi, u1, false, 1002}, false, true},
        {"BothTextsAbsent", {{}, {}, u1, false, 1}, {{}, {}, u1, false, 1}, true, true},
        {"OneTextAbsent", {{}, hi, u1, false, 1}, {{}, {}, u1, false, 1}, false, false},
        {"DifferentAuthors", {{}, hi, u1, false, 1}, {{}, hi, QStringLiteral("u2"), false, 1}, false, false},
        {"NoAuthorSameOwnFlag", {{}, hi, {}, true, 1}, {{}, hi, u1, true, 1}, true, true},
        {"NoAuthorOtherOwnFlag", {{}, hi, {}, true, 1}, {{}, hi, u1, false, 1}, false, false},
        {"BothDatesAbsent", {{}, hi, u1, false, -1}, {{}, hi, u1, false, -1}, true, true},
        {"OneDateAbsent", {{}, hi, u1, false, -1}, {{}, hi, u1, false, 1}, false, true},
        // Absent identifiers never equal each other: the messages are compared by content instead.
        {"BothIdsAbsentOtherText", {{}, hi, u1, false, 1}, {{}, QStringLiteral("ho"), u1, false, 1}, false, false},
        // An empty identifier is an absent one.
        {"BothIdsEmptyOtherText", {QStringLiteral(""), hi, u1, false, 1}, {QStringLiteral(""), QStringLiteral("ho"), u1, false, 1}, false, false},
        {"EmptyIdAgainstAnIdComparedByContent", {QStringLiteral(""), hi, u1, false, 5}, {QStringLiteral("x"), hi, u1, false, 5}, true, true},
        {"EmptyAuthorsAreAbsent", {{}, hi, QStringLiteral(""), true, 1}, {{}, hi, QStringLiteral(""), false, 1}, false, false},
        // Dates at the ends of the range are compared without overflow.
        {"DatesFarApart", {{}, hi, u1, false, 4'700'000'000'000'000'000}, {{}, hi, u1, false, -4'700'000'000'000'000'000}, false, true},
        {"DatesFarApartReversed", {{}, hi, u1, false, -4'700'000'000'000'000'000}, {{}, hi, u1, false, 4'700'000'000'000'000'000}, false, true},
    };
    auto make = [](const Side& s) {
        auto m = std::make_shared<ORVMessage>();
        m->setMessageId(s.id);
        m->setText(s.text);
        m->setUserId(s.userId);
        m->setIsFromCurrentUser(s.own);
        // The marker -1 becomes an invalid QDateTime. Passed to at() it would be a real instant,
        // one millisecond before 1970.
        m->setDate(s.ms == -1 ? QDateTime() : at(s.ms));
        return m;
    };
    for (const Row& row : rows) {
        const auto a = make(row.a);
        const auto b = make(row.b);
        EXPECT_EQ(a->isEqualToMessage(b), row.withDate) << row.name;
        // Equality has to be symmetric, so the same result is expected with the sides swapped.
        // This matters for rows where one side lacks an identifier, author or date.
        EXPECT_EQ(b->isEqualToMessage(a), row.withDate) << row.name;
        EXPECT_EQ(a->isEqualWithoutDate(b), row.withoutDate) << row.name;
        EXPECT_EQ(a->isEqual(*b), row.withDate) << row.name;
        // The value returned by identity() must follow the same rules as the message itself;
        // passing false leaves the date out of the comparison.
        EXPECT_EQ(a->identity().isEqual(b->identity(), false), row.withoutDate) << row.name;
    }
    // An empty Side has ms 0, so this message has the date 1970-01-01 but no identifier, text or
    // author. It must still equal itself, and comparing it with a null pointer must give false.
    const auto lone = make({});
    EXPECT_TRUE(lone->isEqual(*lone));
    EXPECT_FALSE(lone->isEqualToMessage(nullptr));
}

// Times from the service are compared as they came, not rounded to the millisecond first.
TEST(Message, ReceivedTimesLessThanAMillisecondApartMatch) {
    struct Row {
        double a, b;
        bool equal;
    };
    // Take 1000.0004 and 1000.0009: rounded to milliseconds they become 1000000 and 1000001 and
    // look different, yet they are only half a millisecond apart and must match. A gap of one full
    // millisecond, 1000.0 against 1000.001, no longer matches. The row around zero checks times on
    // both sides of 1970.
    const Row rows[] = {
        {1000.0001, 1000.0004, true}, {1000.0004, 1000.0009, true}, {1000.0, 1000.0009, true},
        {1000.0009, 1000.0, true},    {1000.0, 1000.001, false},    {1000.0, 1000.002, false},
        {-0.0004, 0.0001, true},      {1600000000.0004, 1600000000.0009, true},
    };
    for (const Row& row : rows) {
        // Leaves out "_id", since equal or different identifiers would settle the comparison
        // before the times are looked at. Text and author are the same for both, so only the time
        // can make a difference.
        const auto message = [](double received) {
            return ORVMessage::initWithDictionary(
                QJsonObject{{QStringLiteral("text"), QStringLiteral("t")}, {QStringLiteral("authorId"), QStringLiteral("u")},
                            {QStringLiteral("received"), received}});
        };
        const auto a = message(row.a);
        const auto b = message(row.b);
        EXPECT_EQ(a->isEqualToMessage(b), row.equal) << row.a << " " << row.b;
        EXPECT_EQ(b->isEqualToMessage(a), row.equal) << row.a << " " << row.b;
        EXPECT_TRUE(a->isEqualWithoutDate(b));
        // A date set anew carries nothing below its millisecond.
        const auto reset = message(row.b);
        reset->setDate(reset->date());
        EXPECT_EQ(reset->date(), b->date());
    }
}

// A time no stored date can hold (outside the years 1 to 9999) reads as absent: 1970-01-01.
TEST(Message, ReceivedTimesOutOfRangeReadAsAbsent) {
    const QDateTime epoch = at(0);
    // The upper limit has to hold after rounding as well: 253402300799.9996 s is still in the year
    // 9999, but rounds to 253402300800000 ms, the first instant of 10000. The last two rows are
    // the outermost values that are still accepted.
    const struct {
        double received;
        QDateTime expected;
    } rows[] = {
        {4.7e15, epoch},
        {-4.7e15, epoch},
        {253402300800.0, epoch},                                        // 10000-01-01
        {253402300799.9996, epoch},                                     // rounds into 10000
        {-62135596801.0, epoch},                                        // before the year 1
        {253402300799.999, at(253402300799999)},                        // the last millisecond of 9999
        {-62135596800.0, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)}, // the first of the year 1
    };
    for (const auto& row : rows) {
        const auto m = ORVMessage::initWithDictionary(QJsonObject{{QStringLiteral("received"), row.received}});
        EXPECT_EQ(m->date(), row.expected) << row.received;
        // The date must also survive being archived, so the accepted limits are checked against
        // what the archive can hold and not just against the parser.
        const auto back = orv::test::roundTrip(*m);
        ASSERT_TRUE(back) << row.received;
        EXPECT_EQ(back->date(), row.expected) << row.received;
    }
}

TEST(Message, CopyIsIndependentAndNotOwn) {
    const auto m = ORVMessage::initWithDictionary(json(R"({"_id":"m","text":"t","avatarUrl":"https://a/x.png",
        "actions":[{"_id":"a","text":"Go"}],"items":[{"title":"T"}],"coordinates":{"lat":1,"long":2},
        "displaySettings":{"imageAspectRatio":"square"}})"), true);
    // Puts the original's action into a passing state, so the check below can show that the copy's
    // action starts without it.
    m->actions().first()->setUiState(ORVMessageActionUIStateProcessing);
    const auto copy = m->copy();
    EXPECT_FALSE(copy->isFromCurrentUser());
    EXPECT_TRUE(copy->avatarUrl().isNull());
    // The copy is no longer marked as own, but it keeps the sent status of the original instead of
    // getting the status of another author's message.
    EXPECT_EQ(copy->uploadStatus(), ORVMessageUploadStatusSent);
    EXPECT_TRUE(copy->isEqualToMessage(m));
    // Compares pointers: actions, items and coordinates must be new objects, or a change made
    // through the copy would show up in the original.
    EXPECT_NE(copy->actions().first(), m->actions().first());
    EXPECT_FALSE(copy->actions().first()->isProcessing());
    EXPECT_NE(copy->items().first(), m->items().first());
    EXPECT_NE(copy->coordinates(), m->coordinates());
    EXPECT_EQ(copy->coordinates()->longitude(), 2.0);
    EXPECT_EQ(copy->imageAspectRatio(), ORVImageAspectRatioSquare);
    copy->setText(QStringLiteral("changed"));
    EXPECT_EQ(m->text(), QStringLiteral("t"));
}

TEST(Message, ListingReadsDateAndCarriedContentTogether) {
    const auto plain = ORVMessage::initWithText(QStringLiteral("hi"));
    // This local variable hides the helper at() for the rest of the test.
    const QDateTime at(QDate(2026, 3, 4), QTime(9, 0, 0, 250), Qt::UTC);
    plain->setDate(at);
    EXPECT_EQ(plain->listing().dateMsecs, std::optional<qint64>(at.toMSecsSinceEpoch()));
    EXPECT_TRUE(plain->listing().plain);
    plain->setDate(QDateTime());
    EXPECT_FALSE(plain->listing().dateMsecs.has_value());

    const auto withActions = ORVMessage::initWithDictionary(json(R"({"text":"t","actions":[{"_id":"a","text":"Go"}]})"));
    EXPECT_FALSE(withActions->listing().plain);
    const auto withItems = ORVMessage::initWithDictionary(json(R"({"text":"t","items":[{"title":"T"}]})"));
    EXPECT_FALSE(withItems->listing().plain);
    // Items are removed after parsing to show that "plain" follows the current content and not
    // what the message was parsed from.
    withItems->setItems({});
    EXPECT_TRUE(withItems->listing().plain);
}

// With the role "appMaker" the message is written in full under "message", with no conversation or
// user attached, unlike the user form tested next.
TEST(Message, BusinessFormAlwaysHasAMessage) {
    const auto m = ORVMessage::initWithDictionary(json(R"({"_id":"m","role":"appMaker","authorId":"b","name":"Bo",
        "avatarUrl":"https://a/b.png","received":12.5,"mediaUrl":"https://m/x","type":"carousel",
        "items":[{"title":"T"}],"actions":[{"_id":"a"}],"displaySettings":{"imageAspectRatio":"square"},
        "metadata":{"k":1},"payload":"p"})"));
    // The output is the input again, with two points to note: "received" returns in seconds as
    // 12.5, and an action that came without a type is written as "link".
    EXPECT_EQ(m->serialize(), json(R"({"message":{"role":"appMaker","_id":"m","authorId":"b","name":"Bo",
        "avatarUrl":"https://a/b.png","received":12.5,"mediaUrl":"https://m/x","type":"carousel",
        "items":[{"title":"T"}],"actions":[{"_id":"a","type":"link"}],
        "displaySettings":{"imageAspectRatio":"square"},"metadata":{"k":1},"payload":"p"}})"));

    // Type and time are written even when they were not given, as "text" and 0, while other absent
    // fields are left out instead of being written as null.
    const auto bare = ORVMessage::initWithDictionary(json(R"({"role":"appMaker"})"));
    EXPECT_EQ(bare->serialize(), json(R"({"message":{"role":"appMaker","type":"text","received":0}})"));
}

// An empty object is how serialize() says there is nothing to send, so callers must check for it
// before using the result.
TEST(Message, UserFormRefusesIncompleteMessages) {
    auto noText = std::make_shared<ORVMessage>();
    noText->setType(ORVMessageTypeText);
    EXPECT_TRUE(noText->serialize().isEmpty());

    auto halfLocation = ORVMessage::initWithCoordinates(std::make_shared<ORVCoordinates>(), {}, {});
    // Only the latitude is set. Unlike parsing, where a missing longitude reads as 0, sending
    // refuses half a location.
    halfLocation->coordinates()->setLatitude(1.0);
    EXPECT_TRUE(halfLocation->serialize().isEmpty());

    // Without a conversation there is no author, so nothing is sent and no path is built.
    const auto orphan = ORVMessage::initWithText(QStringLiteral("hello"));
    EXPECT_TRUE(orphan->serialize().isEmpty());
    EXPECT_TRUE(orphan->remotePath().isNull());
    // This form carries no author, so it works without a conversation, but it still needs a text.
    EXPECT_EQ(orphan->serializeTextForConversation(), json(R"({"type":"text","text":"hello"})"));
    EXPECT_TRUE(noText->serializeTextForConversation().isEmpty());
}

TEST(Message, ArchiveRoundTripKeepsEveryArchivedField) {
    const auto m = ORVMessage::initWithDictionary(json(R"({"_id":"m","authorId":"u","text":"t","textFallback":"f",
        "name":"N","received":99.125,"actions":[{"_id":"a"}],"items":[{"title":"T"}],"mediaUrl":"https://m",
        "mediaSize":77,"role":"appMaker","metadata":{"k":[1]},"payload":"p","avatarUrl":"https://a",
        "type":"list","coordinates":{"lat":3,"long":4},"displaySettings":{"imageAspectRatio":"square"}})"));
    // Moves the status away from the 3 that parsing gives another author's message, so the check
    // after the round trip proves it was read from the archive and not derived again.
    m->setUploadStatus(ORVMessageUploadStatusFailed);
    const auto back = orv::test::roundTrip(*m);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->serialize(), m->serialize());
    EXPECT_EQ(back->textFallback(), QStringLiteral("f"));
    EXPECT_EQ(back->mediaSize(), 77);
    EXPECT_EQ(back->uploadStatus(), ORVMessageUploadStatusFailed);
    EXPECT_EQ(back->date(), at(99125));
    EXPECT_EQ(back->coordinates()->latitude(), 3.0);
    EXPECT_FALSE(back->isFromCurrentUser());

    // An own message stores no avatar; a message without a date stays without one.
    const auto own = ORVMessage::initWithDictionary(json(R"({"text":"t","avatarUrl":"https://a"})"), true);
    own->setDate(QDateTime());
    // A missing key would read as undefined, for which isNull() is false. The check therefore
    // proves that the key is written, with null as its value.
    EXPECT_TRUE(orv::test::archivedKeys(*own).value(QStringLiteral("avatarUrl")).isNull());
    const auto ownBack = orv::test::roundTrip(*own);
    ASSERT_TRUE(ownBack);
    EXPECT_TRUE(ownBack->avatarUrl().isNull());
    EXPECT_FALSE(ownBack->date().isValid());
}

// Only an older archive without the "role" key takes the side from "fromMe"; ours writes an
// absent role as the null placeholder and reads it back absent.
TEST(Message, ArchiveKeepsAnAbsentRoleAbsent) {
    const auto agent = ORVMessage::initWithDictionary(json(R"({"_id":"m","authorId":"agent","text":"hi"})"));
    ASSERT_TRUE(agent->role().isNull());
    // If the key were left out, the archive would look like an older one and the decoder would
    // derive a role instead of keeping it absent.
    EXPECT_TRUE(orv::test::archivedKeys(*agent).value(QStringLiteral("role")).isNull());
    const auto back = orv::test::roundTrip(*agent);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->role().isNull());
    EXPECT_EQ(back->userId(), QStringLiteral("agent"));

    const auto maker = ORVMessage::initWithDictionary(json(R"({"_id":"m","role":"appMaker"})"));
    EXPECT_EQ(orv::test::archivedKeys(*maker).value(QStringLiteral("role")).toString(), QStringLiteral("appMaker"));
    EXPECT_EQ(orv::test::roundTrip(*maker)->role(), QStringLiteral("appMaker"));
}

TEST(Message, OlderArchiveKeys) {
    using orv::platform::KeyedArchiver;
    // The keys an older archive holds and the values the decoder must derive from them.
    struct Legacy {
        const char* name;
        std::function<void(KeyedArchiver&)> write;
        QString userId;
        QString role;
        qint64 status;
    };
    // "userId" stands in for "authorId", and "fromMe" gives the role: true is "appUser", false is
    // "appMaker". With neither author nor side stored, the role falls back to "appUser" and the
    // status to 0.
    const Legacy rows[] = {
        {"AuthorAndSideFromOlderKeys", [](KeyedArchiver& a) {
             a.encodeString(QStringLiteral("userId"), QStringLiteral("old"));
             a.encodeBool(QStringLiteral("fromMe"), true);
         }, QStringLiteral("old"), QStringLiteral("appUser"), 0},
        {"NotFromMeIsBusiness", [](KeyedArchiver& a) {
             a.encodeString(QStringLiteral("userId"), QStringLiteral("biz"));
             a.encodeBool(QStringLiteral("fromMe"), false);
             // The older status 2 does not say which side the message is on, so it is split by
             // role: here it becomes 3, while in StatusTwoOwnIsSent the same 2 stays 2.
             a.encodeInteger(QStringLiteral("status"), 2);
         }, QStringLiteral("biz"), QStringLiteral("appMaker"), 3},
        {"NoAuthorAtAllIsUser", [](KeyedArchiver&) {}, {}, QStringLiteral("appUser"), 0},
        {"StatusOneIsFailed", [](KeyedArchiver& a) { a.encodeInteger(QStringLiteral("status"), 1); }, {},
         QStringLiteral("appUser"), 1},
        {"StatusTwoOwnIsSent", [](KeyedArchiver& a) {
             a.encodeString(QStringLiteral("userId"), QStringLiteral("me"));
             a.encodeBool(QStringLiteral("fromMe"), true);
             a.encodeInteger(QStringLiteral("status"), 2);
         }, QStringLiteral("me"), QStringLiteral("appUser"), 2},
        {"StatusTwoByRole", [](KeyedArchiver& a) {
             a.encodeString(QStringLiteral("role"), QStringLiteral("appMaker"));
             a.encodeInteger(QStringLiteral("status"), 3);
         }, {}, QStringLiteral("appMaker"), 3},
        {"NewKeysWin", [](KeyedArchiver& a) {
             // Each older key here contradicts its newer one: author "old" against "new", fromMe
             // false against "appUser", status 1 against 2. The newer key must win in all three.
             a.encodeString(QStringLiteral("authorId"), QStringLiteral("new"));
             a.encodeString(QStringLiteral("userId"), QStringLiteral("old"));
             a.encodeString(QStringLiteral("role"), QStringLiteral("appUser"));
             a.encodeBool(QStringLiteral("fromMe"), false);
             a.encodeInteger(QStringLiteral("uploadStatus"), 2);
             a.encodeInteger(QStringLiteral("status"), 1);
         }, QStringLiteral("new"), QStringLiteral("appUser"), 2},
    };
    for (const Legacy& row : rows) {
        // The fixture writes under the class name of ORVMessage, so the data is accepted as a
        // message although another class encoded it.
        const QByteArray data = orv::test::ArchiveFixture::bytes(ORVMessage::ArchiveClassName, row.write);
        const auto m = orv::platform::KeyedArchive::unarchivedObjectOfClass<ORVMessage>(data, {ORVMessage::ArchiveClassName});
        ASSERT_TRUE(m) << row.name;
        EXPECT_EQ(m->userId(), row.userId) << row.name;
        EXPECT_EQ(m->role(), row.role) << row.name;
        EXPECT_EQ(m->uploadStatus(), row.status) << row.name;
        // None of the rows writes a media size, so this checks that a missing number reads as 0.
        EXPECT_EQ(m->mediaSize(), 0) << row.name;
    }
}

TEST(Message, MultipartErrorOfConversationCreation) {
    const ORVError error = createConversationMultipartMessageError();
    EXPECT_EQ(error.domain, QStringLiteral("com.orvex"));
    EXPECT_EQ(error.code, 999);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("Invalid ORVMessage type. Only messages of type text are supported."));
}

namespace {

// Member order matters: the user must exist before the conversation that is created with it, and
// members are destroyed in reverse, so home outlives both.
struct HeldMessage {
    orv::test::TemporaryHome home;
    std::shared_ptr<ORVUser> user = std::make_shared<ORVUser>();
    std::shared_ptr<ORVConversation> conversation = ORVConversation::initWithAppId(QStringLiteral("app 1"), user);

    // Attaches the message and returns the same pointer, so creation and attachment fit in one
    // expression. The message does not keep the conversation alive: once the fixture's pointer is
    // reset, the message behaves as if it had none.
    ORVMessagePtr held(const ORVMessagePtr& message) {
        message->setConversation(conversation);
        return message;
    }
};

} // namespace

TEST(MessageInConversation, PathAndBodyNeedEveryIdentifier) {
    HeldMessage f;
    const auto m = f.held(ORVMessage::initWithText(QStringLiteral("hi"), QStringLiteral("pl"), json(R"({"k":1})")));
    EXPECT_TRUE(m->remotePath().isNull()); // no conversation identifier yet
    EXPECT_TRUE(m->serialize().isEmpty()); // no user identifier yet

    f.conversation->setConversationId(QStringLiteral("c/1?x"));
    f.user->setUserId(QStringLiteral("u1"));
    // Identifiers are percent-encoded as single path segments. Left as they are, the "/" in
    // "c/1?x" would add a segment and the "?" would start a query.
    EXPECT_EQ(m->remotePath(), QStringLiteral("/v2/apps/app%201/conversations/c%2F1%3Fx/messages"));
    const QJsonObject body = m->serialize();
    // In the user form, role and author sit beside "message" and not inside it, and the time is
    // not sent.
    EXPECT_EQ(body.value(QStringLiteral("message")).toObject(),
              json(R"({"type":"text","text":"hi","payload":"pl","metadata":{"k":1}})"));
    const QJsonObject author = body.value(QStringLiteral("author")).toObject();
    EXPECT_EQ(author.value(QStringLiteral("appUserId")).toString(), QStringLiteral("u1"));
    EXPECT_EQ(author.value(QStringLiteral("role")).toString(), QStringLiteral("appUser"));

    const auto location = f.held(ORVMessage::initWithCoordinates(ORVCoordinates::initWithLatitude(1.5, 2.5), {}, {}));
    EXPECT_EQ(location->serialize().value(QStringLiteral("message")).toObject(),
              json(R"({"type":"location","coordinates":{"lat":1.5,"long":2.5}})"));

    // The conversation went away: nothing is sent.
    f.conversation.reset();
    EXPECT_TRUE(m->remotePath().isNull());
    EXPECT_TRUE(m->serialize().isEmpty());
}

TEST(MessageInConversation, SendReplyParsesFirstMessageAndClearsUnreadCount) {
    HeldMessage f;
    f.user->setUserId(QStringLiteral("u1"));
    f.conversation->setUnreadCount(4);
    const auto m = f.held(ORVMessage::initWithText(QStringLiteral("hi")));
    // Set before the reply is parsed, because the status is worked out from it; without the flag
    // the message would end up as received and not as sent.
    m->setIsFromCurrentUser(true);
    m->deserialize(json(R"({"messages":[{"_id":"m1","text":"hi","authorId":"u1","received":10},{"_id":"m2"}]})"));
    EXPECT_EQ(m->messageId(), QStringLiteral("m1"));
    EXPECT_EQ(m->uploadStatus(), ORVMessageUploadStatusSent);
    EXPECT_EQ(m->conversation(), f.conversation);
    // Parsing the reply also acts on the conversation: the unread count goes from 4 to 0. The
    // second entry, "m2", is not applied to the message.
    EXPECT_EQ(f.conversation->unreadCount(), 0u);
    orv::test::processEvents();
}

TEST(MessageInConversation, ReadState) {
    HeldMessage f;
    f.user->setUserId(QStringLiteral("me"));
    auto participant = [](const char* text) { return ORVParticipant::initWithDictionary(json(text)); };
    // The current user's mark, 500, is deliberately the later one. If it were counted, lastRead
    // would give 500 seconds and not 100, and the message at 101 would wrongly be read.
    f.conversation->setParticipants({participant(R"({"appUserId":"me","lastRead":500})"),
                                     participant(R"({"appUserId":"other","lastRead":100})")});
    auto message = [&](qint64 seconds, bool own) {
        auto m = f.held(ORVMessage::initWithText(QStringLiteral("t")));
        m->setDate(at(seconds * 1000));
        m->setIsFromCurrentUser(own);
        return m;
    };
    EXPECT_EQ(message(0, true)->lastRead(), at(100000)); // the current user's own mark does not count
    // The limit is inclusive: a message dated exactly at the last read time counts as read, one
    // second later it does not.
    EXPECT_TRUE(message(100, true)->isRead());
    EXPECT_FALSE(message(101, true)->isRead());
    EXPECT_FALSE(message(50, false)->isRead()); // another author's message is never read
    // The business mark at 200 seconds is later than the other participant's 100, so the later of
    // the two now sets the limit.
    f.conversation->setBusinessLastRead(at(200000));
    EXPECT_TRUE(message(200, true)->isRead());
    EXPECT_FALSE(message(201, true)->isRead());
    auto undated = message(0, true);
    undated->setDate(QDateTime());
    // Without a date there is nothing to compare with the mark, so the message counts as unread.
    EXPECT_FALSE(undated->isRead());

    const auto orphan = ORVMessage::initWithText(QStringLiteral("t"));
    // With no conversation there are no marks, and the result is a date in the distant past
    // instead of an invalid one.
    EXPECT_EQ(orphan->lastRead(), ORVParticipant::distantPast());
}
