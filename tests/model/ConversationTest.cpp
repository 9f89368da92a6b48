/*
 * Checks how participants and conversations are parsed, observed, archived and copied, mostly
 * through their public calls alone. Tests build their input with the shared fixtures, act on the
 * model, then compare its state with what the recorders and observers collected. Change observers
 * are checked straight after the call, whereas delegate calls and notifications are checked after
 * processEvents has run the event loop. Archive tests write an object to bytes, read it back under
 * its archive class name and compare the fields, including those that must not survive. A recorder
 * must be attached before processEvents runs, or it misses what is pending.
 */
#include "ConversationFixtures.h"

#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVSettings.h"
#include "platform/store/KeyedArchive.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orv::test;
using orv::platform::ChangeKind;

namespace {

// Goes through the JSON form, so tests that use it also depend on the parsing of the service's
// keys.
std::shared_ptr<ORVParticipant> participant(const QString& userId, qint64 unread, double lastReadSeconds = 0) {
    return ORVParticipant::initWithDictionary(participantJson(userId, unread, lastReadSeconds));
}

// The cast drops anything below a millisecond. The fractions used here are exact in binary, so
// none is lost: 12.25 gives 1600000012250.
QDateTime at(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64((T0 + seconds) * 1000), Qt::UTC);
}

// The status is set after parsing because messageJson carries none.
std::shared_ptr<ORVMessage> messageWithStatus(const QString& id, qint64 status, double seconds) {
    auto message = ORVMessage::initWithDictionary(messageJson(id, seconds));
    message->setUploadStatus(status);
    return message;
}

} // namespace

TEST(Participant, JsonNullsAndMissingKeysGiveAbsentValuesZeroAnd1970) {
    const auto p = ORVParticipant::initWithDictionary(
        QJsonObject{{QStringLiteral("_id"), QJsonValue::Null}, {QStringLiteral("appUserId"), QStringLiteral("u1")},
                    {QStringLiteral("unreadCount"), QJsonValue::Null}});
    // isNull is stricter than isEmpty: an identifier read as an empty, non-null string would fail
    // here. The "_id" is a JSON null and "userId" is missing, and both must read the same way.
    EXPECT_TRUE(p->participantId().isNull());
    EXPECT_EQ(p->userId(), QStringLiteral("u1"));
    EXPECT_TRUE(p->userExternalId().isNull());
    EXPECT_EQ(p->unreadCount(), 0);
    // With no "lastRead" key the date is the epoch, still a valid date and not an invalid
    // QDateTime.
    EXPECT_EQ(p->lastRead(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));

    // Empty identifiers are absent ones.
    const auto empty = ORVParticipant::initWithDictionary(
        QJsonObject{{QStringLiteral("_id"), QString()}, {QStringLiteral("appUserId"), QString()}});
    EXPECT_TRUE(empty->participantId().isNull());
    EXPECT_TRUE(empty->userId().isNull());

    // The half second shows that fractions of the service's seconds are kept.
    const auto full = participant(QStringLiteral("u2"), 3, 1.5);
    EXPECT_EQ(full->userExternalId(), QStringLiteral("ext-u2"));
    EXPECT_EQ(full->unreadCount(), 3);
    EXPECT_EQ(full->lastRead(), at(1.5));
}

// The third case separates the possible rules: 5 belongs to another user, the first "me" entry
// gives 2, and the second "me" entry is neither preferred (9) nor added (11).
TEST(Participant, UnreadCountComesFromTheFirstEntryOfTheCurrentUser) {
    struct Case {
        ORVParticipantList participants;
        QString currentUserId;
        qint64 expected;
    };
    const Case cases[] = {
        {{}, QStringLiteral("me"), 0},
        {{participant(QStringLiteral("other"), 5)}, QStringLiteral("me"), 0},
        {{participant(QStringLiteral("other"), 5), participant(QStringLiteral("me"), 2),
          participant(QStringLiteral("me"), 9)},
         QStringLiteral("me"), 2},
        // An absent identifier matches no entry, not even one without an identifier.
        {{participant(QString(), 7)}, QString(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ORVParticipant::getUnreadCountFromParticipants(c.participants, c.currentUserId), c.expected);
    }
}

TEST(Participant, LastReadIsTheLatestOfTheBusinessAndTheOtherMembers) {
    const QDateTime business = at(50);
    // With no members and an invalid business date there is nothing to choose from, so the fixed
    // distantPast is returned and not an invalid date.
    EXPECT_EQ(ORVParticipant::getLastReadDateFromParticipants({}, QStringLiteral("me"), {}),
              ORVParticipant::distantPast());
    EXPECT_EQ(ORVParticipant::getLastReadDateFromParticipants({participant(QStringLiteral("me"), 0, 90)},
                                                              QStringLiteral("me"), business),
              business); // the current user's own read date never counts
    // The business date, 50, is the starting value: 40 does not beat it, 70 does, so the result is
    // 70.
    EXPECT_EQ(ORVParticipant::getLastReadDateFromParticipants(
                  {participant(QStringLiteral("a"), 0, 40), participant(QStringLiteral("b"), 0, 70)},
                  QStringLiteral("me"), business),
              at(70));
    // Equal to the running value does not replace it (the entry is a different object).
    const auto same = participant(QStringLiteral("a"), 0, 50);
    EXPECT_EQ(ORVParticipant::getLastReadDateFromParticipants({same}, QStringLiteral("me"), business), business);
}

TEST(Participant, ArchiveAndCopyKeepEveryField) {
    const auto original = participant(QStringLiteral("u1"), 4, 12.25);
    const QByteArray data = orv::platform::KeyedArchive::archivedData(*original);
    const auto read = orv::platform::KeyedArchive::unarchivedObjectOfClass<ORVParticipant>(
        data, {ORVParticipant::ArchiveClassName});
    // The unarchived object and the copy must meet the same expectations, so a field added to the
    // participant needs both paths and a line here. The fraction in 12.25 checks that milliseconds
    // survive.
    for (const auto& p : {read, original->copy()}) {
        ASSERT_TRUE(p);
        EXPECT_EQ(p->participantId(), original->participantId());
        EXPECT_EQ(p->userId(), QStringLiteral("u1"));
        EXPECT_EQ(p->userExternalId(), QStringLiteral("ext-u1"));
        EXPECT_EQ(p->unreadCount(), 4);
        EXPECT_EQ(p->lastRead(), at(12.25));
    }
}

TEST(Conversation, CreationPathsAndConversationStarted) {
    const auto user = makeUser();
    const auto conversation = ORVConversation::conversationWithAppId(QStringLiteral("app"), user, nullptr);
    EXPECT_EQ(conversation->appId(), QStringLiteral("app"));
    EXPECT_EQ(conversation->user(), user);
    EXPECT_TRUE(conversation->conversationId().isNull());
    EXPECT_EQ(conversation->unreadCount(), 0u);
    EXPECT_FALSE(conversation->hasPreviousMessages());
    EXPECT_FALSE(conversation->hasPagedBack());
    EXPECT_TRUE(conversation->remotePath().isNull()); // no path without an identifier

    // The slash in the identifier must be escaped as %2F; left as it is, it would split the
    // identifier into two path segments.
    conversation->setConversationId(QStringLiteral("c/1"));
    EXPECT_EQ(conversation->remotePath(), QStringLiteral("/v2/apps/app/conversations/c%2F1"));
    EXPECT_EQ(conversation->messagesRemotePath(), QStringLiteral("/v2/apps/app/conversations/c%2F1/messages"));
    // Even with an identifier set, the conversation contributes no fields of its own to a request
    // body.
    EXPECT_TRUE(conversation->serialize().isEmpty());

    EXPECT_FALSE(conversation->conversationStarted()); // no facade yet
    // The user's own flag is enough, without any facade.
    user->setConversationStarted(true);
    EXPECT_TRUE(conversation->conversationStarted());
}

// A user who never started a conversation counts as started when the configuration that the
// facade's dependency manager fetched enables several conversations.
TEST(Conversation, ConversationStartedFollowsTheConfigurationsMultiConversationMode) {
    // Must outlive the checks below, as its destructor takes the manager away from the facade.
    FacadeManager facade;
    ASSERT_TRUE(facade.manager);
    const auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());

    EXPECT_FALSE(conversation->conversationStarted());
    // The same conversation answers differently after this, so the mode is looked up at each call
    // and not kept from its creation.
    facade.manager->config()->setMultiConvoEnabled(true);
    EXPECT_TRUE(conversation->conversationStarted());

    // Without a manager the answer falls back to the user's flag, which is still false. The
    // destructor of FacadeManager clears the facade once more.
    OrvMessagingSdk::setDependencyManager(nullptr);
    EXPECT_FALSE(conversation->conversationStarted());
}

TEST(Conversation, ObserversSeeEachKindOfChangeWithItsObjects) {
    const auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
    QList<ORVConversation::MessagesChange> changes;
    QList<ORVConversation::ConversationIdChange> idChanges;
    auto token = conversation->observeMessages([&](const auto& change) { changes.append(change); });
    auto idToken = conversation->observeConversationId([&](const auto& change) { idChanges.append(change); });

    const auto a = messageWithStatus(QStringLiteral("a"), ORVMessageUploadStatusReceived, 0);
    const auto b = messageWithStatus(QStringLiteral("b"), ORVMessageUploadStatusReceived, 10);
    const auto c = messageWithStatus(QStringLiteral("c"), ORVMessageUploadStatusReceived, 20);
    // The list goes from [a] to [a, b], stays so for the insertion at 7, becomes [c, b] by the
    // replacement and ends as [c]. In the removal the repeated 1 counts once and 5 is out of
    // range, so only b goes. That makes four changes from five calls.
    conversation->setMessages({a});
    conversation->insertObject(b, 1);
    conversation->insertObject(c, 7); // out of range: ignored
    conversation->replaceObjectInMessagesAtIndex(0, c);
    conversation->removeMessagesAtIndexes({1, 1, 5});

    ASSERT_EQ(changes.size(), 4);
    EXPECT_EQ(changes[0].kind, ChangeKind::Setting);
    EXPECT_EQ(changes[0].key, QStringLiteral("messages"));
    EXPECT_EQ(changes[0].newObjects, QList<std::shared_ptr<ORVMessage>>{a});
    EXPECT_EQ(changes[1].kind, ChangeKind::Insertion);
    EXPECT_EQ(changes[1].indexes, QList<qsizetype>{1});
    EXPECT_EQ(changes[1].newObjects, QList<std::shared_ptr<ORVMessage>>{b});
    EXPECT_EQ(changes[2].kind, ChangeKind::Replacement);
    EXPECT_EQ(changes[2].oldObjects, QList<std::shared_ptr<ORVMessage>>{a});
    EXPECT_EQ(changes[2].newObjects, QList<std::shared_ptr<ORVMessage>>{c});
    EXPECT_EQ(changes[3].kind, ChangeKind::Removal);
    EXPECT_EQ(changes[3].indexes, QList<qsizetype>{1});
    EXPECT_EQ(changes[3].oldObjects, QList<std::shared_ptr<ORVMessage>>{b});
    EXPECT_EQ(idsOf(conversation->messages()), QStringList{QStringLiteral("c")});

    conversation->setConversationId(QStringLiteral("c1"));
    // Setting the same identifier again is still reported, with equal old and new values, unlike
    // the unread count, which is announced only when it differs.
    conversation->setConversationId(QStringLiteral("c1"));
    ASSERT_EQ(idChanges.size(), 2);
    EXPECT_TRUE(idChanges[0].oldValue.isNull());
    EXPECT_EQ(idChanges[0].newValue, QStringLiteral("c1"));
    EXPECT_EQ(idChanges[1].oldValue, QStringLiteral("c1"));
}

TEST(Conversation, ObserversRunAfterTheLockIsReleased) {
    const auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
    bool lockFreeInObserver = false;
    auto token = conversation->observeMessages([&](const auto&) {
        // Another thread can take the lock while the observer runs.
        std::thread probe([&] {
            lockFreeInObserver = conversation->countOfMessages() == 1;
        });
        probe.join();
    });
    {
        // The caller's guard is still held when insertObject returns, so the change has to wait
        // for this outer release at the end of the block. The count of 1 seen by the probe shows
        // the insertion is already visible by then.
        std::lock_guard guard(*conversation);
        conversation->insertObject(messageWithStatus(QStringLiteral("a"), ORVMessageUploadStatusReceived, 0), 0);
    }
    EXPECT_TRUE(lockFreeInObserver);
}

TEST(Conversation, UnreadCountIsAnnouncedOnlyOnAChangeAndSavesNeedAPersistence) {
    const auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
    conversation->saveToDisk(); // no persistence: nothing happens
    conversation->removeFromDisk();
    auto delegate = std::make_shared<RecordingDelegate>();
    conversation->setDelegate(delegate);
    NotificationRecorder recorder(conversation.get());
    // Zero is the initial value, so this announces nothing; the first 3 is announced and the
    // second is not.
    conversation->setUnreadCount(0);
    conversation->setUnreadCount(3);
    conversation->setUnreadCount(3);
    // Delivers the pending announcements; the checks below count on it.
    processEvents();
    EXPECT_EQ(delegate->unreadCounts, QList<quint64>{3});
    EXPECT_EQ(recorder.count(ORVConversationUnreadCountDidChangeNotification), 1);

    auto persistence = std::make_shared<RecordingPersistence>();
    conversation->setPersistence(persistence);
    conversation->setConversationId(QStringLiteral("c1"));
    // Both setters together lead to exactly one store, and the explicit removal to one remove.
    conversation->setParticipants({});
    conversation->removeFromDisk();
    EXPECT_EQ(persistence->storeCount(), 1);
    EXPECT_EQ(persistence->removed.size(), 1);
}

TEST(Conversation, ArchiveLeavesOutUnsentMessagesAndRestoresOnlyArchivedFields) {
    const auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
    conversation->setConversationId(QStringLiteral("c1"));
    conversation->setDisplayName(QStringLiteral("Support"));
    conversation->setConversationDescription(QStringLiteral("About"));
    conversation->setIconUrl(QStringLiteral("https://example.com/i.png"));
    conversation->setMetadata({{QStringLiteral("k"), QStringLiteral("v")}});
    conversation->setBusinessLastRead(at(5));
    conversation->setLastUpdatedAt(at(6));
    conversation->setHasPreviousMessages(true);
    // Set to true so that the false read back below proves the flag is not archived.
    conversation->setHasPagedBack(true);
    conversation->setUnreadCount(2);
    conversation->setDelegate(std::make_shared<RecordingDelegate>());
    // The entry carries the same 2 as the unread count set above, so the two agree in the archive.
    conversation->setParticipants({participant(QStringLiteral("me"), 2)});
    // One message for each of four upload statuses: only the unsent one is missing after reading,
    // and the failed one stays with the rest in their order.
    conversation->setMessages({messageWithStatus(QStringLiteral("failed"), ORVMessageUploadStatusFailed, 1),
                               messageWithStatus(QStringLiteral("unsent"), ORVMessageUploadStatusUnsent, 2),
                               messageWithStatus(QStringLiteral("sent"), ORVMessageUploadStatusSent, 3),
                               messageWithStatus(QStringLiteral("received"), ORVMessageUploadStatusReceived, 4)});

    const QByteArray data = orv::platform::KeyedArchive::archivedData(*conversation);
    const auto read = orv::platform::KeyedArchive::unarchivedObjectOfClass<ORVConversation>(
        data, {ORVConversation::ArchiveClassName});
    ASSERT_TRUE(read);
    NotificationRecorder recorder(read.get());
    EXPECT_EQ(read->conversationId(), QStringLiteral("c1"));
    EXPECT_EQ(read->displayName(), QStringLiteral("Support"));
    EXPECT_EQ(read->conversationDescription(), QStringLiteral("About"));
    EXPECT_EQ(read->iconUrl(), QStringLiteral("https://example.com/i.png"));
    EXPECT_EQ(read->metadata(), conversation->metadata());
    EXPECT_EQ(read->businessLastRead(), at(5));
    EXPECT_EQ(read->lastUpdatedAt(), at(6));
    EXPECT_TRUE(read->hasPreviousMessages());
    EXPECT_FALSE(read->hasPagedBack());
    EXPECT_EQ(read->unreadCount(), 2u);
    EXPECT_EQ(idsOf(read->messages()),
              (QStringList{QStringLiteral("failed"), QStringLiteral("sent"), QStringLiteral("received")}));
    ASSERT_EQ(read->participants().size(), 1);
    EXPECT_EQ(read->participants().first()->unreadCount(), 2);
    // The user, app identifier, delegate and persistence are not in the archive, so whoever reads
    // a conversation back has to set them again.
    EXPECT_FALSE(read->user());
    EXPECT_TRUE(read->appId().isNull());
    EXPECT_FALSE(read->delegate());
    EXPECT_FALSE(read->persistence());
    // Gives a pending announcement the chance to arrive: restoring the count of 2 must not cause
    // one, in contrast to copy().
    processEvents();
    EXPECT_EQ(recorder.count(ORVConversationUnreadCountDidChangeNotification), 0);
}

TEST(Conversation, CopySharesMessagesInItsOwnListAndAnnouncesItsCount) {
    const auto source = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
    source->setConversationId(QStringLiteral("c1"));
    source->setPersistence(std::make_shared<RecordingPersistence>());
    source->setHasPagedBack(true);
    const auto a = messageWithStatus(QStringLiteral("a"), ORVMessageUploadStatusReceived, 0);
    // Points the message at the source, so that the test can later show copying leaves this link
    // alone.
    a->setConversation(source);
    source->setMessages({a});
    source->setUnreadCount(3);
    // Clears the source's own announcement of 3 before the copy is made.
    processEvents();

    const auto copy = source->copy();
    // The recorder can attach only after copy() has returned, yet it still gets the announcement,
    // so that is delivered later through the event loop and not from within copy().
    NotificationRecorder recorder(copy.get());
    processEvents();
    EXPECT_EQ(recorder.count(ORVConversationUnreadCountDidChangeNotification), 1);
    EXPECT_EQ(copy->unreadCount(), 3u);
    EXPECT_EQ(copy->conversationId(), QStringLiteral("c1"));
    EXPECT_FALSE(copy->user());
    EXPECT_FALSE(copy->persistence());
    EXPECT_FALSE(copy->hasPagedBack());
    ASSERT_EQ(copy->messages().size(), 1);
    // The very same message object is in both lists, so a change made to it through one
    // conversation is seen through the other.
    EXPECT_EQ(copy->messages().first(), a);
    EXPECT_EQ(a->conversation(), source);

    // Growing the copy's list leaves the source at one message: the lists are separate although
    // the messages are shared.
    copy->insertObject(messageWithStatus(QStringLiteral("b"), ORVMessageUploadStatusReceived, 1), 1);
    EXPECT_EQ(source->messageCount(), 1);
}

// A date of the service outside the years 1 to 9999 is refused at reading (read as absent): the
// conversation keeps a date it can store, and its archive reads back whole.
TEST(Conversation, OutOfRangeDatesReadAsAbsentAndTheArchiveReadsBack) {
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    // Takes the object by value and replaces or adds one key, so each input is a valid object with
    // a single bad date.
    const auto put = [](QJsonObject object, const char* key, double value) {
        object.insert(QString::fromLatin1(key), value);
        return object;
    };
    // The last two values lie one second outside the range: 253402300799 is the final second of
    // year 9999 and -62135596800 the first of year 1. The other two are far outside on either
    // side.
    for (const double bad : {4.7e15, -4.7e15, 253402300800.0, -62135596801.0}) {
        const QJsonObject message = put(messageJson(QStringLiteral("m1"), 0), "received", bad);
        const QJsonObject member = put(participantJson(QStringLiteral("agent"), 0), "lastRead", bad);
        const QJsonObject described =
            put(QJsonObject{{QStringLiteral("_id"), QStringLiteral("c1")}}, "appMakerLastRead", bad);
        // The bad date sits in four places at once, while m2 keeps a good one, to show that one
        // unreadable date does not cost the other message.
        const QJsonObject reply{{QStringLiteral("conversation"), described},
                                {QStringLiteral("messages"), QJsonArray{message, messageJson(QStringLiteral("m2"), 5)}},
                                {QStringLiteral("participants"), QJsonArray{member}},
                                {QStringLiteral("lastUpdatedAt"), bad}};
        const auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
        // Set beforehand because this field behaves differently: the others fall back to 1970,
        // this one keeps its earlier value.
        conversation->setLastUpdatedAt(at(7));
        conversation->deserialize(reply);

        // Stops the test here if messages are missing, since first() below needs a list that is
        // not empty. The streamed value names the failing date.
        ASSERT_EQ(conversation->messageCount(), 2) << bad;
        EXPECT_EQ(conversation->messages().first()->date(), epoch) << bad;
        EXPECT_EQ(conversation->participants().first()->lastRead(), epoch) << bad;
        EXPECT_EQ(conversation->businessLastRead(), epoch) << bad;
        EXPECT_EQ(conversation->lastUpdatedAt(), at(7)) << bad; // an unreadable time leaves the held one

        // Archives the result of the bad reply and reads it back; both messages and the member
        // must still be there, in order.
        const auto read = orv::platform::KeyedArchive::unarchivedObjectOfClass<ORVConversation>(
            orv::platform::KeyedArchive::archivedData(*conversation), {ORVConversation::ArchiveClassName});
        ASSERT_TRUE(read) << bad;
        EXPECT_EQ(idsOf(read->messages()), (QStringList{QStringLiteral("m1"), QStringLiteral("m2")})) << bad;
        EXPECT_EQ(read->participants().size(), 1) << bad;
    }
}
