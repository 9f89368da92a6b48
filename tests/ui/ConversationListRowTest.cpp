// The conversation list's rows: the preview of the last message by author and type, the title
// and avatar fallbacks, the badge text, relative times on a manual clock with the minute timer,
// and equality by what the row shows.
#include "model/ORVConversation.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/core/Clock.h"
#include "ui/screens/ORVConversationViewModel.h"

#include <gtest/gtest.h>

namespace {

using orv::platform::Clock;
using orv::platform::ManualClock;

// Checks what a conversation row shows, using users, messages and conversations built in memory.
// The preview cases call ORVBuildLastMessage directly, while the title and avatar cases run the
// whole conversion from a conversation to a row model. The remaining tests build the row model
// from plain values and read its badge text, its time and its equality. Tests that depend on time
// install a ManualClock as the current Clock, so the minute timer fires when a test advances that
// clock and nothing waits for real time.
std::shared_ptr<ORVUser> userWith(const QString& id, const QString& firstName) {
    auto user = std::make_shared<ORVUser>();
    user->setUserId(id);
    user->setFirstName(firstName);
    return user;
}

// The text is fixed, so each expected text preview ends in "Hello there". Because the flag
// defaults to false, a caller that passes kMe without it checks that the author id alone is enough
// for "You".
std::shared_ptr<ORVMessage> messageOf(const QString& type, const QString& author, const QString& displayName,
                                      bool fromCurrentUser = false) {
    auto message = ORVMessage::init();
    message->setType(type);
    message->setText(QStringLiteral("Hello there"));
    message->setUserId(author);
    message->setDisplayName(displayName);
    message->setIsFromCurrentUser(fromCurrentUser);
    return message;
}

// One row of the preview table. The values are filled by position, so a new field must go in the
// same place in each case below.
struct PreviewCase {
    const char* name;
    QString type;
    QString author;
    QString displayName; // null: the message carries none
    bool fromCurrentUser;
    QString appName;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PreviewCase. Without it a failure would print the struct's raw bytes instead of the case name.
void PrintTo(const PreviewCase& c, std::ostream* out) {
    *out << c.name;
}

const QString kMe = QStringLiteral("me");
const QString kAgent = QStringLiteral("agent-1");

class Preview : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(Preview, NamesTheAuthorAndTheKind) {
    const PreviewCase& c = GetParam();
    // The agent comes second on purpose: a lookup that just took the first user would answer "Zed"
    // and fail.
    const QList<std::shared_ptr<ORVUser>> users{userWith(QStringLiteral("other"), QStringLiteral("Zed")),
                                                userWith(kAgent, QStringLiteral("Mia"))};
    const auto message = messageOf(c.type, c.author, c.displayName, c.fromCurrentUser);
    EXPECT_EQ(ORVBuildLastMessage(*message, c.appName, users, kMe), c.expected);
}

const QString App = QStringLiteral("Acme");
// No expected preview contains this name. A message's display name decides only whether its author
// is looked up: with one, kAgent becomes "Mia"; with none, even the user's own message is put
// under the app name.
const QString Shown = QStringLiteral("Someone");

// GoogleTest builds these values when it registers the parameterised tests, after static
// initialisation, so string constants from other translation units can be used here.
INSTANTIATE_TEST_SUITE_P(
    ConversationListRow, Preview,
    ::testing::Values(
        PreviewCase{"own text", ORVMessageTypeText, kMe, Shown, true, App, QStringLiteral("You: Hello there")},
        // Read back from storage the flag is gone; the author is still the current user.
        PreviewCase{"own text after a restart", ORVMessageTypeText, kMe, Shown, false, App,
                    QStringLiteral("You: Hello there")},
        PreviewCase{"other user's text", ORVMessageTypeText, kAgent, Shown, false, App, QStringLiteral("Mia: Hello there")},
        PreviewCase{"unknown author", ORVMessageTypeText, QStringLiteral("ghost"), Shown, false, App,
                    QStringLiteral("Acme: Hello there")},
        PreviewCase{"no display name", ORVMessageTypeText, kMe, QString(), true, App, QStringLiteral("Acme: Hello there")},
        PreviewCase{"no display name, no app name", ORVMessageTypeText, kAgent, QString(), false, QString(),
                    QStringLiteral("Hello there")},
        PreviewCase{"image", ORVMessageTypeImage, kAgent, Shown, false, App, QStringLiteral("Mia sent an image")},
        PreviewCase{"image, unknown author", ORVMessageTypeImage, QStringLiteral("ghost"), Shown, false, App,
                    QStringLiteral("Acme sent an image")},
        PreviewCase{"file", ORVMessageTypeFile, kMe, Shown, true, App, QStringLiteral("You sent a file")},
        PreviewCase{"form", QStringLiteral("form"), kAgent, Shown, false, App, QStringLiteral("Mia sent a form")},
        PreviewCase{"carousel", ORVMessageTypeCarousel, kAgent, Shown, false, App, QStringLiteral("Mia sent a message")},
        PreviewCase{"location", ORVMessageTypeLocation, kAgent, QString(), false, App,
                    QStringLiteral("Acme sent a message")}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "other user's text" becomes
        // "other_user_s_text". Two case names that differ only in punctuation would collide, and
        // GoogleTest demands unique names.
        std::string name = info.param.name;
        for (char& ch : name) {
            // std::isalnum is undefined for negative values, which a plain char can hold, hence
            // the cast.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

// The owner is kMe, which is what makes that user's messages read "You" in the row. Null and empty
// strings are passed on as they are, because the fallbacks treat them differently.
std::shared_ptr<ORVConversation> conversationWith(const QString& displayName, const QString& iconUrl) {
    auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), userWith(kMe, QStringLiteral("Me")));
    conversation->setConversationId(QStringLiteral("c1"));
    conversation->setDisplayName(displayName);
    conversation->setIconUrl(iconUrl);
    return conversation;
}

// The title goes from display name to app name to "Messages", and an empty display name counts as
// missing. The avatar goes from the conversation's icon to the app's, but there only a null
// address counts as missing.
TEST(ConversationListRow, TitleAndAvatarFallBackInOrder) {
    const QString appIcon = QStringLiteral("https://cdn.example/app.png");
    struct Case {
        QString displayName, iconUrl, appName, title, avatar;
    } cases[] = {
        {QStringLiteral("Support"), QStringLiteral("https://cdn.example/c.png"), App, QStringLiteral("Support"),
         QStringLiteral("https://cdn.example/c.png")},
        {QStringLiteral(""), QString(), App, App, appIcon},
        {QString(), QString(), QString(), QStringLiteral("Messages"), appIcon},
        // An empty icon address is still the conversation's own: no avatar, not the app's.
        {QStringLiteral("X"), QStringLiteral(""), App, QStringLiteral("X"), QStringLiteral("")},
    };
    for (const Case& c : cases) {
        const auto row = ORVConversationViewModelForConversation(*conversationWith(c.displayName, c.iconUrl), appIcon,
                                                                 c.appName, {});
        EXPECT_EQ(row->displayName(), c.title);
        EXPECT_EQ(row->avatarURLString(), c.avatar);
        // QString's == treats null and empty as equal, so the comparison above cannot tell them
        // apart; this check can.
        EXPECT_EQ(row->avatarURLString().isNull(), c.avatar.isNull());
        EXPECT_EQ(row->conversationId(), QStringLiteral("c1"));
        EXPECT_EQ(row->lastMessage(), QStringLiteral("No Messages"));
    }

    // The preview comes from the last message, "You" for the conversation's own user.
    const auto conversation = conversationWith(QStringLiteral("S"), QString());
    // The user list passed below is empty, so taking the first message by mistake would give
    // "Acme: Hello there" instead.
    conversation->setMessages({messageOf(ORVMessageTypeText, kAgent, Shown), messageOf(ORVMessageTypeText, kMe, Shown)});
    EXPECT_EQ(ORVConversationViewModelForConversation(*conversation, appIcon, App, {})->lastMessage(),
              QStringLiteral("You: Hello there"));
}

// The cut comes at nine, not after it: 8 reads "8" and 9 already reads "9+". The raw count stays
// available through unreadCount.
TEST(ConversationListRow, BadgeTextStopsAtNinePlus) {
    const std::pair<quint64, QString> cases[] = {{0, QStringLiteral("0")},
                                                 {8, QStringLiteral("8")},
                                                 {9, QStringLiteral("9+")},
                                                 {100, QStringLiteral("9+")}};
    for (const auto& [count, text] : cases) {
        const auto row = ORVConversationViewModel::initWithDisplayName(QStringLiteral("T"), QStringLiteral("c"), {}, {},
                                                                       {}, count, {});
        EXPECT_EQ(row->formattedUnreadCount(), text) << count;
        EXPECT_EQ(row->unreadCount(), count);
        EXPECT_EQ(row->lastMessage(), QStringLiteral(""));
        // The row was built with a null preview, yet it hands back an empty string that is not
        // null.
        EXPECT_FALSE(row->lastMessage().isNull());
    }
}

// Installs a manual clock before each test and removes it afterwards, so that no later test reads
// a clock left behind here.
class RowClock : public ::testing::Test {
protected:
    void SetUp() override { Clock::setCurrent(clock); }
    void TearDown() override { Clock::setCurrent(nullptr); }

    // Rows made here share everything but age and avatar, so a comparison between two of them
    // turns on those alone. The default avatar is not null, because rows without an avatar are
    // unequal even when all else matches.
    std::shared_ptr<ORVConversationViewModel> rowUpdated(qint64 secondsAgo, const QString& avatar = QStringLiteral("a")) {
        return ORVConversationViewModel::initWithDisplayName(QStringLiteral("T"), QStringLiteral("c"),
                                                             clock->now().addSecs(-secondsAgo), QStringLiteral("p"),
                                                             avatar, 1, {});
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(RowClock, RelativeTimeIsReadAgainstTheClock) {
    EXPECT_EQ(ORVConversationViewModel::initWithDisplayName({}, {}, {}, {}, {}, 0, {})->formattedLastUpdated(),
              QStringLiteral(""));
    // The text is worked out at each read, with no call to refresh the row. 90 seconds is "Just
    // now"; 90 more make 180, three minutes; a further 3,600 make 3,780, or 63 minutes, shown as
    // one hour.
    const auto row = rowUpdated(90);
    EXPECT_EQ(row->formattedLastUpdated(), QStringLiteral("Just now"));
    clock->advance(90'000);
    EXPECT_EQ(row->formattedLastUpdated(), QStringLiteral("3 minutes ago"));
    clock->advance(3'600'000);
    EXPECT_EQ(row->formattedLastUpdated(), QStringLiteral("1 hour ago"));
}

TEST_F(RowClock, TheMinuteTimerTicksUntilStoppedOrGone) {
    auto row = rowUpdated(0);
    int ticks = 0;
    row->setFormattedLastUpdatedChangedBlock([&] { ++ticks; });
    row->startTemporalUpdates();
    // One millisecond short of a minute gives no tick, and the next millisecond gives the first.
    // Advancing by two minutes at once then gives two ticks, not one.
    clock->advance(59'999);
    EXPECT_EQ(ticks, 0);
    clock->advance(1);
    EXPECT_EQ(ticks, 1);
    clock->advance(120'000);
    EXPECT_EQ(ticks, 3);
    // A second start replaces the timer rather than adding one.
    row->startTemporalUpdates();
    // Had the first timer survived the second start, this minute would add two ticks and give 5.
    clock->advance(60'000);
    EXPECT_EQ(ticks, 4);
    row->stopTemporalUpdates();
    clock->advance(600'000);
    EXPECT_EQ(ticks, 4);

    row->startTemporalUpdates();
    // The row goes while its timer is running. The timer must not own the row, or this reset would
    // not destroy it, and the pending count of zero shows that the timer left the clock too.
    row.reset();
    clock->advance(600'000);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(clock->pendingCount(), 0);
}

TEST_F(RowClock, EqualityComparesWhatTheRowShows) {
    // 30 and 50 seconds both read "Just now", so the different dates and ids do not make the rows
    // unequal.
    const auto a = rowUpdated(30);
    auto b = ORVConversationViewModel::initWithDisplayName(QStringLiteral("T"), QStringLiteral("another"),
                                                           clock->now().addSecs(-50), QStringLiteral("p"),
                                                           QStringLiteral("a"), 1, {});
    // Another conversation that reads the same is equal, and hashes alike.
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(a->hash(), b->hash());
    // The shown time is part of it, so equality moves with the clock.
    b->setLastUpdated(clock->now().addSecs(-600));
    EXPECT_FALSE(*a == *b);

    const auto unread = ORVConversationViewModel::initWithDisplayName(QStringLiteral("T"), QStringLiteral("c"),
                                                                      clock->now(), QStringLiteral("p"),
                                                                      QStringLiteral("a"), 2, {});
    EXPECT_FALSE(*a == *unread);

    // A missing avatar never equals another missing one; the same row is always equal to itself.
    const auto bare1 = rowUpdated(0, QString());
    const auto bare2 = rowUpdated(0, QString());
    EXPECT_FALSE(*bare1 == *bare2);
    // Identity has to be settled before the avatars are compared, since the avatar rule alone
    // would make this row differ from itself.
    EXPECT_TRUE(*bare1 == *bare1);
}

} // namespace
