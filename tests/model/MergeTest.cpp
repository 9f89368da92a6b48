/*
 * Covers how a conversation merges service replies into the messages it holds, and whom it tells
 * about the result. The shape of a reply decides its treatment: one with a "conversation" object
 * is a fresh or continuing reply, one marked "next" is a page of older messages, and one with
 * "_id" at the top is a list entry. Tests pass replies to deserialize(), then compare the held
 * messages, the saves counted by the recording persistence, and the calls and notifications seen
 * by the delegate and the recorder. Announcements arrive through the main queue, so events must be
 * processed before they are checked. The last test merges on a worker thread to show that
 * observers run outside the conversation's lock.
 */
#include "ConversationFixtures.h"

#include "platform/core/MainQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace orv::test;
using orv::platform::MainQueue;

namespace {

// Participants go inside the conversation object, whereas paging flags and messages sit beside it.
// An empty participant list leaves the key out, so the reply says nothing about participants
// instead of clearing them.
QJsonObject envelope(const QString& id, const QJsonArray& messages, QJsonObject flags = {},
                     const QJsonArray& participants = {}) {
    QJsonObject conversation{{QStringLiteral("_id"), id}, {QStringLiteral("displayName"), QStringLiteral("Support")}};
    if (!participants.isEmpty()) {
        conversation.insert(QStringLiteral("participants"), participants);
    }
    flags.insert(QStringLiteral("conversation"), conversation);
    flags.insert(QStringLiteral("messages"), messages);
    return flags;
}

// Sets no identifier, so such a message has to be matched by text, author and time, and idsOf()
// shows its text in place of an identifier. "me" is the author the replies in these tests use for
// the user's own messages.
std::shared_ptr<ORVMessage> ownMessage(const QString& text, double seconds, ORVMessageUploadStatus status) {
    auto message = ORVMessage::initWithText(text);
    message->setIsFromCurrentUser(true);
    message->setUserId(QStringLiteral("me"));
    message->setDate(QDateTime::fromMSecsSinceEpoch(qint64((T0 + seconds) * 1000), Qt::UTC));
    message->setUploadStatus(status);
    return message;
}

struct MergeFixture : ::testing::Test {
    void SetUp() override {
        conversation = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
        conversation->setPersistence(persistence);
        conversation->setDelegate(delegate);
        // The recorder takes a raw pointer to the conversation, so it can be made only once the
        // conversation exists.
        recorder = std::make_unique<NotificationRecorder>(conversation.get());
    }
    // Work that the merge posts to the main queue has run when this returns, so a test can check
    // announcements straight away. A test that calls deserialize() directly has to process events
    // itself.
    void apply(const QJsonObject& reply) {
        conversation->deserialize(reply);
        processEvents();
    }
    QStringList held() const { return idsOf(conversation->messages()); }

    std::shared_ptr<RecordingPersistence> persistence = std::make_shared<RecordingPersistence>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<ORVConversation> conversation;
    // Declared after the conversation and therefore destroyed before it.
    std::unique_ptr<NotificationRecorder> recorder;
};

} // namespace

TEST_F(MergeFixture, IdentifierIsAdoptedOnceAndAForeignReplyIsStoredApart) {
    // The conversation starts without an identifier and takes the one of the first reply. From
    // then on a different identifier marks a reply as foreign.
    apply(envelope(QStringLiteral("c1"), messagesJson({QStringLiteral("a")})));
    EXPECT_EQ(conversation->conversationId(), QStringLiteral("c1"));
    EXPECT_EQ(held(), QStringList{QStringLiteral("a")});

    // An empty identifier keeps the held one and the reply is applied.
    apply(envelope(QString(), messagesJson({QStringLiteral("a"), QStringLiteral("b")})));
    EXPECT_EQ(conversation->conversationId(), QStringLiteral("c1"));
    EXPECT_EQ(held(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // Another conversation's reply leaves this one alone and reaches the persistence.
    const qsizetype storesBefore = persistence->storeCount();
    // "x" is sent twice on purpose: the merge into a held list drops repeats, but a foreign reply
    // is stored as it came.
    QJsonObject foreign = envelope(QStringLiteral("c2"), messagesJson({QStringLiteral("x"), QStringLiteral("x")}), {},
                                   QJsonArray{participantJson(QStringLiteral("me"), 2)});
    apply(foreign);
    EXPECT_EQ(conversation->conversationId(), QStringLiteral("c1"));
    EXPECT_EQ(held(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    ASSERT_EQ(persistence->storeCount(), storesBefore + 1);
    const auto other = persistence->stored.last();
    EXPECT_EQ(other->conversationId(), QStringLiteral("c2"));
    EXPECT_EQ(other->appId(), QStringLiteral("app"));
    EXPECT_EQ(other->user(), conversation->user());
    EXPECT_EQ(idsOf(other->messages()), (QStringList{QStringLiteral("x"), QStringLiteral("x")})); // kept as sent
    // The new conversation takes its unread count from the participant that matches the user, here
    // 2.
    EXPECT_EQ(other->unreadCount(), 2u);
    ASSERT_EQ(persistence->changed.size(), 1);
    EXPECT_EQ(persistence->changed.first(), other);
    EXPECT_TRUE(persistence->changedOnMainThread.first());
}

TEST_F(MergeFixture, ForeignReplyFromAWorkerReachesThePersistenceOnTheMainThread) {
    conversation->setConversationId(QStringLiteral("c1"));
    std::thread worker([&] { conversation->deserialize(envelope(QStringLiteral("c2"), messagesJson({QStringLiteral("x")}))); });
    worker.join();
    // The worker has finished, but the change is delivered through the main queue, so this thread
    // has to keep running events until it arrives.
    ASSERT_TRUE(waitUntil([&] { return persistence->changed.size() == 1; }));
    EXPECT_TRUE(persistence->changedOnMainThread.first());
}

// The persistence's lock comes before a conversation's (it archives conversations under it): a
// foreign reply applied while the caller holds this conversation's lock reaches it only after.
TEST_F(MergeFixture, ForeignReplyUnderTheCallersLockReachesThePersistenceAfterIt) {
    conversation->setConversationId(QStringLiteral("c1"));
    {
        std::lock_guard guard(*conversation);
        conversation->deserialize(envelope(QStringLiteral("c2"), messagesJson({QStringLiteral("x")})));
        // Nothing may be stored while the guard is alive: taking the persistence's lock at this
        // point would reverse the lock order and could deadlock with a thread that is archiving.
        EXPECT_EQ(persistence->storeCount(), 0);
    }
    // No events were processed since the guard was released, so the store does not wait for the
    // main queue. The change announcement is checked after processEvents().
    ASSERT_EQ(persistence->storeCount(), 1);
    EXPECT_EQ(persistence->stored.first()->conversationId(), QStringLiteral("c2"));
    processEvents();
    EXPECT_EQ(persistence->changed.size(), 1);
}

TEST_F(MergeFixture, AttributesFollowTheReplyButAnOlderPageKeepsThem) {
    // The offset of 100 seconds leaves room for the older page below, whose message "a" is dated
    // from 0.
    QJsonObject reply = envelope(QStringLiteral("c1"), messagesJson({QStringLiteral("b")}, 100));
    QJsonObject described = reply.value(QStringLiteral("conversation")).toObject();
    described.insert(QStringLiteral("description"), QStringLiteral("About"));
    described.insert(QStringLiteral("appMakerLastRead"), T0 + 5);
    described.insert(QStringLiteral("metadata"), QJsonObject{{QStringLiteral("k"), 1}});
    reply.insert(QStringLiteral("conversation"), described);
    apply(reply);
    EXPECT_EQ(conversation->displayName(), QStringLiteral("Support"));
    EXPECT_EQ(conversation->conversationDescription(), QStringLiteral("About"));
    // The reply gives seconds and the date is compared in milliseconds, hence the factor of 1000.
    EXPECT_EQ(conversation->businessLastRead().toMSecsSinceEpoch(), qint64((T0 + 5) * 1000));

    // A page of older messages has no conversation: name, read date and metadata stay.
    apply(QJsonObject{{QStringLiteral("next"), true}, {QStringLiteral("messages"), messagesJson({QStringLiteral("a")})}});
    EXPECT_EQ(conversation->displayName(), QStringLiteral("Support"));
    EXPECT_EQ(conversation->metadata().value(QStringLiteral("k")).toInt(), 1);
    EXPECT_EQ(conversation->businessLastRead().toMSecsSinceEpoch(), qint64((T0 + 5) * 1000));

    // A conversation reply without the keys clears them.
    QJsonObject bare = envelope(QStringLiteral("c1"), messagesJson({QStringLiteral("b")}, 100));
    QJsonObject noName = bare.value(QStringLiteral("conversation")).toObject();
    noName.remove(QStringLiteral("displayName"));
    bare.insert(QStringLiteral("conversation"), noName);
    apply(bare);
    EXPECT_TRUE(conversation->displayName().isNull());
    EXPECT_TRUE(conversation->metadata().isEmpty());
    EXPECT_EQ(conversation->businessLastRead().toMSecsSinceEpoch(), 0);
}

TEST_F(MergeFixture, FreshMergeKeepsTheUsersUnsentAndFailedMessagesInDateOrder) {
    conversation->setConversationId(QStringLiteral("c1"));
    // The dates decide the expected order: F at 5, S at 7 and U at 25 have to be placed among the
    // reply's a at 0 and b at 20.
    const auto unsent = ownMessage(QStringLiteral("U"), 25, ORVMessageUploadStatusUnsent);
    const auto failed = ownMessage(QStringLiteral("F"), 5, ORVMessageUploadStatusFailed);
    const auto sent = ownMessage(QStringLiteral("S"), 7, ORVMessageUploadStatusSent);
    conversation->setMessages({unsent, failed, sent});

    QJsonArray replyMessages{messageJson(QStringLiteral("a"), 0), messageJson(QStringLiteral("b"), 20),
                             messageJson(QStringLiteral("a"), 0)}; // a repeated message is dropped
    apply(envelope(QStringLiteral("c1"), replyMessages, {{QStringLiteral("previous"), true}}));

    // By date this is a 0, F 5, b 20, U 25. "S" is gone because it was already sent and the reply
    // does not hold it; a fresh merge keeps just the user's messages that the service cannot know
    // yet.
    EXPECT_EQ(held(), (QStringList{QStringLiteral("a"), QStringLiteral("F"), QStringLiteral("b"), QStringLiteral("U")}));
    EXPECT_TRUE(conversation->hasPreviousMessages());
    // "previous" says that older messages exist, not that they were loaded, so the two flags stay
    // apart.
    EXPECT_FALSE(conversation->hasPagedBack());
    EXPECT_EQ(recorder->count(ORVConversationDidReceiveMessagesNotification), 0);
    for (const auto& message : conversation->messages()) {
        // The kept "F" and "U" have no identifier and are skipped, since this check is about
        // messages built from the reply.
        if (!message->messageId().isEmpty()) { // the reply's messages point back to the conversation
            EXPECT_EQ(message->conversation(), conversation);
        }
    }

    // The service's copy of the unsent message (same text, author and time) takes its place.
    replyMessages.append(messageJson(QStringLiteral("u-id"), 25, QStringLiteral("me"), QStringLiteral("U")));
    apply(envelope(QStringLiteral("c1"), replyMessages, {{QStringLiteral("previous"), true}}));
    EXPECT_EQ(held(), (QStringList{QStringLiteral("a"), QStringLiteral("F"), QStringLiteral("b"), QStringLiteral("u-id")}));
    EXPECT_EQ(conversation->messages().last()->uploadStatus(), ORVMessageUploadStatusSent);
}

TEST_F(MergeFixture, AnIdenticalReplyAnnouncesNothingAndSavesOnlyWhenFreshOrTheCountMoved) {
    const QJsonObject reply = envelope(QStringLiteral("c1"), messagesJson({QStringLiteral("a"), QStringLiteral("b")}));
    apply(reply);
    // Baselines after the first reply, which did change the conversation; what follows is compared
    // with them.
    const qsizetype stores = persistence->storeCount();
    const QStringList announcements = recorder->all();

    apply(reply); // fresh and unchanged: saved once, nothing announced
    EXPECT_EQ(persistence->storeCount(), stores + 1);
    EXPECT_EQ(recorder->all(), announcements);

    // Continuing and unchanged: no save unless the unread count moves.
    conversation->setHasPagedBack(true);
    QJsonObject continuing = reply;
    continuing.insert(QStringLiteral("previous"), true);
    apply(continuing);
    EXPECT_EQ(persistence->storeCount(), stores + 1);
}

// The unread delta decides which received messages are new.
struct UnreadCase {
    qint64 before;
    qint64 after;
    QStringList announced;
};

// The fixture brings the conversation and its recorders, the second base brings the parameter.
class UnreadDelta : public MergeFixture, public ::testing::WithParamInterface<UnreadCase> {};

TEST_P(UnreadDelta, AnnouncesTheNewestReceivedMessages) {
    const UnreadCase& c = GetParam();
    // Brings the conversation to the "before" count with two messages held.
    apply(envelope(QStringLiteral("c1"), messagesJson({QStringLiteral("a"), QStringLiteral("b")}), {},
                   QJsonArray{participantJson(QStringLiteral("me"), c.before)}));
    // The first reply may already have announced messages. The delegate's record can be emptied,
    // while the recorder's count is read as a baseline instead.
    delegate->received.clear();
    const qsizetype notificationsBefore = recorder->count(ORVConversationDidReceiveMessagesNotification);

    QJsonArray replyMessages = messagesJson({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                             QStringLiteral("d"), QStringLiteral("e")});
    // The user's own message is placed among the newest ones. If it were counted, it would take
    // one of the announced places and push out a received message.
    replyMessages.insert(3, messageJson(QStringLiteral("own"), 35, QStringLiteral("me"))); // never announced
    apply(envelope(QStringLiteral("c1"), replyMessages, {}, QJsonArray{participantJson(QStringLiteral("me"), c.after)}));

    EXPECT_EQ(conversation->unreadCount(), quint64(c.after));
    if (c.announced.isEmpty()) {
        EXPECT_TRUE(delegate->received.isEmpty());
        EXPECT_EQ(recorder->count(ORVConversationDidReceiveMessagesNotification), notificationsBefore);
    } else {
        // One call carries the whole batch; there is no call per message.
        ASSERT_EQ(delegate->received.size(), 1);
        EXPECT_EQ(delegate->received.first(), c.announced);
        EXPECT_EQ(recorder->messageIds(ORVConversationDidReceiveMessagesNotification, ORVConversationNewMessagesKey),
                  c.announced);
    }
}

// From 2 to 5 the count grew by 3, so the newest three are announced: c, d, e. From 5 to 3 it fell
// without reaching zero, and three are expected again, the new count rather than the difference of
// 2. An unchanged count and a count of 0 announce nothing. From 0 to 40 the number is limited to
// the five received messages, which includes "a" and "b" that were held before.
INSTANTIATE_TEST_SUITE_P(
    Merge, UnreadDelta,
    ::testing::Values(UnreadCase{2, 5, {QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")}},
                      UnreadCase{5, 3, {QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")}},
                      UnreadCase{3, 3, {}}, UnreadCase{2, 0, {}},
                      // More unread than the page holds: every received message, no failure.
                      UnreadCase{0, 40,
                                 {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                                  QStringLiteral("e")}}));

TEST_F(MergeFixture, OlderPageMergesIntoTheListAndAlwaysAnswersTheScreen) {
    apply(envelope(QStringLiteral("c1"), messagesJson({QStringLiteral("c"), QStringLiteral("d")}, 100),
                   {{QStringLiteral("previous"), true}}));
    ASSERT_TRUE(conversation->hasPreviousMessages());

    // The missing "conversation" and the "next" flag make this an older page. Its participants sit
    // at the top level, and "c" repeats a held message to check that it is not added twice.
    QJsonObject older{{QStringLiteral("next"), true},
                      {QStringLiteral("previous"), true},
                      {QStringLiteral("participants"), QJsonArray{participantJson(QStringLiteral("me"), 3)}},
                      {QStringLiteral("messages"),
                       QJsonArray{messageJson(QStringLiteral("a"), 0), messageJson(QStringLiteral("b"), 10),
                                  messageJson(QStringLiteral("c"), 100)}}};
    apply(older);
    EXPECT_EQ(held(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    // Merging an older page sets this flag, and later fresh replies depend on it to decide whether
    // the list is kept or rebuilt.
    EXPECT_TRUE(conversation->hasPagedBack());
    EXPECT_TRUE(conversation->hasPreviousMessages());
    EXPECT_EQ(recorder->count(ORVConversationDidReceiveMessagesNotification), 0); // unread moved, still no "new"
    // The whole page is announced, also "c", which the list held already.
    EXPECT_EQ(recorder->messageIds(ORVConversationDidReceivePreviousMessagesNotification,
                                   ORVConversationPreviousMessagesKey),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

    // The last page adds nothing: the screen still hears of it, with its messages, and paging stops.
    apply(QJsonObject{{QStringLiteral("next"), true},
                      {QStringLiteral("previous"), false},
                      {QStringLiteral("messages"), QJsonArray{messageJson(QStringLiteral("a"), 0)}}});
    // Counts add up over the test, while messageIds() gives those of the latest notification, now
    // just "a".
    EXPECT_EQ(recorder->count(ORVConversationDidReceivePreviousMessagesNotification), 2);
    EXPECT_EQ(recorder->messageIds(ORVConversationDidReceivePreviousMessagesNotification,
                                   ORVConversationPreviousMessagesKey),
              QStringList{QStringLiteral("a")});
    EXPECT_EQ(held(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_FALSE(conversation->hasPreviousMessages());

    // A page without messages at all answers too.
    apply(QJsonObject{{QStringLiteral("hasNext"), true}, {QStringLiteral("hasPrevious"), false}});
    EXPECT_EQ(recorder->count(ORVConversationDidReceivePreviousMessagesNotification), 3);
    EXPECT_EQ(delegate->previous.size(), 3);
}

TEST_F(MergeFixture, PagedBackListIsKeptWhileOlderMessagesExistAndRebuiltOtherwise) {
    // First a fresh reply that says older messages exist, then one older page: together they bring
    // the conversation into the paged-back state that the two replies below treat differently.
    apply(envelope(QStringLiteral("c1"), messagesJson({QStringLiteral("c")}, 100), {{QStringLiteral("previous"), true}}));
    apply(QJsonObject{{QStringLiteral("next"), true},
                      {QStringLiteral("previous"), true},
                      {QStringLiteral("messages"), messagesJson({QStringLiteral("a")})}});
    ASSERT_TRUE(conversation->hasPagedBack());

    // Older messages still exist, so the held list is extended: "a" stays although this reply does
    // not hold it, "c" is matched and "d" is added.
    apply(envelope(QStringLiteral("c1"), messagesJson({QStringLiteral("c"), QStringLiteral("d")}, 100),
                   {{QStringLiteral("previous"), true}}));
    EXPECT_EQ(held(), (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_TRUE(conversation->hasPagedBack());

    // The same messages, but now nothing older exists. The reply is then the whole history, so the
    // list is rebuilt from it, "a" goes and the paged-back flag is reset.
    apply(envelope(QStringLiteral("c1"), messagesJson({QStringLiteral("c"), QStringLiteral("d")}, 100),
                   {{QStringLiteral("previous"), false}}));
    EXPECT_EQ(held(), (QStringList{QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_FALSE(conversation->hasPagedBack());
    EXPECT_FALSE(conversation->hasPreviousMessages());
}

// The index a merge keeps between pages must follow what happens to the held list and its
// messages in between, and place each page as a sort of the whole list would.
TEST_F(MergeFixture, OlderPagesFollowChangesBetweenThemAndKeepDateOrder) {
    // Pages built here say that more older messages exist, so paging stays open from one step to
    // the next.
    const auto olderPage = [](const QJsonArray& messages) {
        return QJsonObject{{QStringLiteral("next"), true}, {QStringLiteral("previous"), true},
                           {QStringLiteral("messages"), messages}};
    };
    apply(envelope(QStringLiteral("c1"), messagesJson({QStringLiteral("c"), QStringLiteral("d")}, 100),
                   {{QStringLiteral("previous"), true}}));
    apply(olderPage(messagesJson({QStringLiteral("a"), QStringLiteral("b")})));
    ASSERT_EQ(held(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));

    // A held message that takes another identifier is found by it.
    conversation->messages().last()->setMessageId(QStringLiteral("d2"));
    // The page dates "d2" at 5 seconds, which would put it between "a" and "b". The held message
    // keeps its place at the end, so a match does not move it.
    apply(olderPage(QJsonArray{messageJson(QStringLiteral("d2"), 5)}));
    EXPECT_EQ(held(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d2")}));
    EXPECT_EQ(delegate->previous.last(), QStringList{QStringLiteral("d2")}); // the whole page is told

    // A removed message comes back with the next page that holds it.
    conversation->removeMessagesAtIndexes({0});
    apply(olderPage(QJsonArray{messageJson(QStringLiteral("a"), 0)}));
    EXPECT_EQ(held(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d2")}));

    // Messages between held ones go between them; a held message stays before a new one of its date.
    apply(olderPage(QJsonArray{messageJson(QStringLiteral("bb"), 15), messageJson(QStringLiteral("b1"), 10),
                               messageJson(QStringLiteral("z"), 500)}));
    EXPECT_EQ(held(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b1"), QStringLiteral("bb"),
                                   QStringLiteral("c"), QStringLiteral("d2"), QStringLiteral("z")}));
}

TEST_F(MergeFixture, ListEntryReplacesMessagesAndSaves) {
    // A list entry carries "_id", participants and messages on one level, without a "conversation"
    // object around them.
    const QJsonObject entry{{QStringLiteral("_id"), QStringLiteral("c1")},
                            {QStringLiteral("participants"), QJsonArray{participantJson(QStringLiteral("me"), 4)}},
                            {QStringLiteral("messages"), messagesJson({QStringLiteral("a"), QStringLiteral("a")})}};
    apply(entry);
    EXPECT_EQ(persistence->storeCount(), 1); // participants and messages: one save for the reply
    // The repeated "a" is dropped, unlike in a foreign reply, which is stored as sent.
    EXPECT_EQ(held(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(conversation->unreadCount(), 4u);
    // Four unread messages announce nothing here: a list entry updates the state without reporting
    // messages as new.
    EXPECT_EQ(recorder->count(ORVConversationDidReceiveMessagesNotification), 0);

    qsizetype stores = persistence->storeCount();
    QJsonObject empty = entry;
    empty.remove(QStringLiteral("participants"));
    empty.insert(QStringLiteral("messages"), QJsonArray{});
    apply(empty);
    // An empty array does not clear the held message, yet it still counts as a message list and
    // leads to a save. With the key missing, as below, nothing is saved.
    EXPECT_EQ(held(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(persistence->storeCount(), stores + 1);

    stores = persistence->storeCount();
    QJsonObject without = empty;
    without.remove(QStringLiteral("messages"));
    apply(without);
    EXPECT_EQ(persistence->storeCount(), stores);
}

// A JSON null "messages" or "participants" is no list: the held ones stay, as when the key is missing.
TEST_F(MergeFixture, NullListsLeaveTheHeldOnes) {
    // The reply is taken by value, so the shared base replies stay unchanged and calls can be
    // nested to set two keys to null. With inConversation the null goes into the inner object
    // instead of the top level.
    const auto withNull = [](QJsonObject reply, const char* key, bool inConversation = false) {
        if (inConversation) {
            QJsonObject described = reply.value(QStringLiteral("conversation")).toObject();
            described.insert(QString::fromLatin1(key), QJsonValue::Null);
            reply.insert(QStringLiteral("conversation"), described);
        } else {
            reply.insert(QString::fromLatin1(key), QJsonValue::Null);
        }
        return reply;
    };
    // Sets both lists, so a null that cleared one of them would show as lost messages, a lost
    // participant or a lost unread count.
    const QJsonObject full = envelope(QStringLiteral("c1"), messagesJson({QStringLiteral("a"), QStringLiteral("b")}),
                                      {}, QJsonArray{participantJson(QStringLiteral("me"), 2)});
    // The list-entry shape is made from the conversation object by putting the messages beside its
    // "_id" and participants.
    QJsonObject listEntry = full.value(QStringLiteral("conversation")).toObject();
    listEntry.insert(QStringLiteral("messages"), full.value(QStringLiteral("messages")));
    const struct {
        const char* name;
        QJsonObject reply;
    } rows[] = {
        {"NullMessages", withNull(full, "messages")},
        {"NullParticipants", withNull(full, "participants")},
        {"NullParticipantsInTheConversation", withNull(full, "participants", true)},
        {"NullMessagesAndParticipantsOfAListEntry", withNull(withNull(listEntry, "messages"), "participants")},
        {"NullMessagesOfAnOlderPage",
         QJsonObject{{QStringLiteral("next"), true}, {QStringLiteral("messages"), QJsonValue::Null}}},
    };
    for (const auto& row : rows) {
        // A new conversation for each row, so that what one row does to the held lists cannot
        // affect the next.
        conversation = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
        conversation->setPersistence(persistence);
        apply(full);
        // Checked before the null reply as well; otherwise a failed setup could look like lists
        // that the null had cleared.
        ASSERT_EQ(held(), (QStringList{QStringLiteral("a"), QStringLiteral("b")})) << row.name;
        ASSERT_EQ(conversation->unreadCount(), 2u) << row.name;

        apply(row.reply);
        EXPECT_EQ(held(), (QStringList{QStringLiteral("a"), QStringLiteral("b")})) << row.name;
        EXPECT_EQ(conversation->participants().size(), 1) << row.name;
        EXPECT_EQ(conversation->unreadCount(), 2u) << row.name;
    }
}

// An empty "_id" names no message: such messages are told apart by their content, not dropped.
TEST_F(MergeFixture, MessagesWithEmptyIdentifiersAreAllKept) {
    QJsonArray page{messageJson(QString(), 0, QStringLiteral("agent"), QStringLiteral("one")),
                    messageJson(QString(), 10, QStringLiteral("agent"), QStringLiteral("two")),
                    messageJson(QString(), 20, QStringLiteral("agent"), QStringLiteral("three"))};
    // Puts the "_id" key in with an empty string, the case under test. at() returns a value, not a
    // reference into the array, so the changed object has to be written back.
    for (qsizetype i = 0; i < page.size(); ++i) {
        QJsonObject message = page.at(i).toObject();
        message.insert(QStringLiteral("_id"), QString());
        page.replace(i, message);
    }
    apply(envelope(QStringLiteral("c1"), page));
    // Three messages share the same empty identifier; matching by it would fold them into one. The
    // texts appear here because idsOf() has no identifier to show.
    EXPECT_EQ(held(), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    for (const auto& message : conversation->messages()) {
        // The empty string is stored as null, so later code sees one form of "no identifier".
        EXPECT_TRUE(message->messageId().isNull());
    }
    // The same page again changes nothing; as a list entry too.
    apply(envelope(QStringLiteral("c1"), page));
    EXPECT_EQ(held().size(), 3);
    // A list entry takes another path through the merge, and it has to match these messages by
    // content too.
    apply(QJsonObject{{QStringLiteral("_id"), QStringLiteral("c1")}, {QStringLiteral("messages"), page}});
    EXPECT_EQ(held().size(), 3);
}

TEST(ExpiredMessages, OnlyUnsentAndFailedOutsideTheNewestFiftyGo) {
    auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
    // Gives each message its index as text and date, so the index also tells its age. 3 and 9 are
    // failed, 10 is unsent, 2 is sent and the others are received.
    const auto build = [](int count) {
        QList<std::shared_ptr<ORVMessage>> list;
        for (int i = 0; i < count; ++i) {
            const auto status = i == 3 || i == 9 ? ORVMessageUploadStatusFailed
                                : i == 10 || i == 2 ? (i == 2 ? ORVMessageUploadStatusSent : ORVMessageUploadStatusUnsent)
                                                    : ORVMessageUploadStatusReceived;
            list.append(ownMessage(QString::number(i), i, status));
        }
        return list;
    };
    conversation->setMessages(build(60));
    conversation->clearExpiredMessages();
    const QStringList kept = idsOf(conversation->messages());
    // Of 60 messages the newest fifty are 10 to 59. Among 0 to 9 the failed 3 and 9 go, which
    // leaves 58. "10" is unsent but just inside the limit, and "2" is outside it but was sent, so
    // both stay.
    EXPECT_EQ(kept.size(), 58);
    EXPECT_FALSE(kept.contains(QStringLiteral("3")));
    EXPECT_FALSE(kept.contains(QStringLiteral("9")));
    EXPECT_TRUE(kept.contains(QStringLiteral("10")));
    EXPECT_TRUE(kept.contains(QStringLiteral("2")));

    // With exactly 50 messages none lies outside the limit, so the failed 3 and 9 stay as well.
    conversation->setMessages(build(50));
    conversation->clearExpiredMessages();
    EXPECT_EQ(conversation->messageCount(), 50);
}

TEST_F(MergeFixture, ReadAndDeliveryMarks) {
    // A null identifier names no message, so no notification is posted.
    conversation->markMessageDelivered(QString());
    EXPECT_EQ(recorder->count(ORVConversationDidMarkMessageDelivered), 0);
    conversation->markMessageDelivered(QStringLiteral("m1"));
    EXPECT_EQ(recorder->lastInfo(ORVConversationDidMarkMessageDelivered).value(ORVConversationDidMarkMessageDelivered),
              QVariant(QStringLiteral("m1")));

    // The 7 unread messages belong to another participant. The user has none, so there is nothing
    // to mark and no notification follows.
    conversation->setParticipants({ORVParticipant::initWithDictionary(participantJson(QStringLiteral("agent"), 7)),
                                   ORVParticipant::initWithDictionary(participantJson(QStringLiteral("me"), 0))});
    conversation->markAllAsRead();
    EXPECT_EQ(recorder->count(ORVConversationDidMarkAllAsReadNotification), 0);

    // The pointer is kept so that the test can see the participant itself being changed, not a
    // copy of it.
    const auto mine = ORVParticipant::initWithDictionary(participantJson(QStringLiteral("me"), 4));
    conversation->setParticipants({mine});
    // The conversation has a count of its own beside the participant's, and marking as read has to
    // bring both to zero.
    conversation->setUnreadCount(4);
    const qsizetype stores = persistence->storeCount();
    conversation->markAllAsRead();
    processEvents();
    EXPECT_EQ(mine->unreadCount(), 0);
    EXPECT_EQ(conversation->unreadCount(), 0u);
    EXPECT_EQ(persistence->storeCount(), stores + 1);
    EXPECT_EQ(recorder->count(ORVConversationDidMarkAllAsReadNotification), 1);

    // This asks for older messages by notification; no page arrives in this test.
    conversation->loadPreviousMessages();
    EXPECT_EQ(recorder->count(ORVConversationDidRequestPreviousMessagesNotification), 1);
}

// Merges on a worker while the main thread reads and observes. An observer or announcement run
// under the conversation's lock would deadlock here: the worker would wait for the main thread
// while the main thread waits for the lock.
TEST(MergeConcurrency, WorkerMergesWhileTheMainThreadReadsAndObserves) {
    auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
    auto delegate = std::make_shared<RecordingDelegate>();
    conversation->setDelegate(delegate);
    std::atomic<int> observed{0};
    auto token = conversation->observeMessages([&](const ORVConversation::MessagesChange& change) {
        (void)change;
        // Blocks the worker until the main thread has read the messages. This is what makes the
        // test hang if the observer were called with the conversation's lock held.
        MainQueue::sync([&] { (void)conversation->messages(); });
        ++observed;
    });
    NotificationRecorder recorder(conversation.get());

    constexpr int Rounds = 60;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Round n sends m0 to mn, so each reply holds everything sent before plus one new message.
        // That gives one list change per round and sixty messages at the end.
        for (int round = 0; round < Rounds; ++round) {
            QStringList ids;
            for (int i = 0; i <= round; ++i) {
                ids.append(QStringLiteral("m%1").arg(i));
            }
            // The unread count runs 0, 1, 2, 3 and starts again, so some rounds announce new
            // messages and others do not.
            conversation->deserialize(envelope(QStringLiteral("c1"), messagesJson(ids), {},
                                               QJsonArray{participantJson(QStringLiteral("me"), round % 4)}));
        }
        // Set after the last merge has returned, so no observer can still be waiting for the main
        // thread once the loop below ends.
        done = true;
    });
    qsizetype lastSize = 0;
    while (!done.load()) {
        const auto snapshot = conversation->messages();
        // Replies only add messages, so a smaller snapshot would mean that a half-rebuilt list was
        // visible to readers.
        EXPECT_GE(snapshot.size(), lastSize);
        lastSize = snapshot.size();
        // The size is asked for again on each pass, as the worker may add messages meanwhile. An
        // index that was valid stays valid because the list does not shrink.
        for (qsizetype i = 0; i < conversation->countOfMessages(); ++i) {
            (void)conversation->objectInMessagesAtIndex(i);
        }
        (void)conversation->unreadCount();
        (void)conversation->displayName();
        // Runs the blocks that the worker waits for in MainQueue::sync(). Without it the worker
        // would stop in its first observer call and the loop would not end.
        processEvents();
    }
    worker.join();
    // Announcements posted by the last rounds may still be queued, so they are run before the
    // totals are checked.
    processEvents();
    EXPECT_EQ(conversation->messageCount(), Rounds);
    EXPECT_EQ(observed.load(), Rounds);
    // Just a lower limit: the exact number depends on the unread counts, and the test is about
    // finishing without a deadlock.
    EXPECT_GT(recorder.count(ORVConversationDidReceiveMessagesNotification), 0);
}
