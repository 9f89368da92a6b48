/*
 * Feeds realtime events, as JSON objects, to the event factory and checks their effect on a
 * current conversation, a stored other one, the factory's delegate and the host. The fixture's
 * apply() gives every event of one message to a single factory and then runs pending work, so the
 * checks see the settled state. The fakes append each call to string lists that tests compare
 * mostly as wholes, which makes order and absence part of the expectation. Table rows share the
 * fixture's objects, so loops must reset what they compare before each row. The last test checks
 * the failed upload record without the factory.
 */
#include "ConversationFixtures.h"

#include "foundation/ORVUtilitySettings.h"
#include "model/ORVConversationActivity.h"
#include "model/ORVEventTypeFactory.h"
#include "model/ORVFailedUpload.h"
#include "support/TestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace orv::test;
using orv::platform::NotificationCenter;

namespace {

// Text that does not parse gives an empty object rather than an error, so a typo in a literal
// shows up as an event without a type.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The factory holds this object by shared pointer, so a test can change deviceId between events
// without building new settings.
class FakeUtilitySettings : public ORVUtilitySettings {
public:
    bool isNetworkAvailable() override { return true; }
    qint64 sizeForFile(const QUrl&) override { return 0; }
    qint64 messageFileSizeLimit() override { return ORVMessageFileSizeLimit; }
    QString getUniqueDeviceIdentifier() override { return deviceId; }
    QJsonObject serializedClientInfo() override { return {}; }

    // An event by the current user whose source id equals this value counts as this device's own
    // echo.
    QString deviceId = QStringLiteral("device-1");
};

//! Writes each call as "operation:conversation id" and answers from its stored conversations.
class RecordingFactoryDelegate : public ORVEventTypeFactoryDelegate {
public:
    // The question is recorded as well as answered, so a list without "inSync:" shows that the
    // factory decided without asking.
    bool messagesAreInSyncInStorageForConversationId(const QString& id) override {
        calls.append(QStringLiteral("inSync:") + id);
        return inSync;
    }
    void currentConversationNeedsRefresh(const ConversationPtr& conversation) override {
        calls.append(QStringLiteral("refresh:") + conversation->conversationId());
    }
    void currentConversationListNeedsRefresh() override { calls.append(QStringLiteral("listRefresh")); }
    // The conversation id comes before the message id. An event that names no usable conversation
    // leaves the middle empty, as in "listRefresh::m1".
    void currentConversationListNeedsRefreshWithPendingNotificationMessage(const MessagePtr& message,
                                                                            const QString& id) override {
        calls.append(QStringLiteral("listRefresh:") + id + QLatin1Char(':') + message->messageId());
    }
    void showInAppNotificationForMessage(const MessagePtr& message, const QString& id) override {
        calls.append(QStringLiteral("inApp:") + id + QLatin1Char(':') + message->messageId());
    }
    // The conversation is kept as an object beside the text entry, because the text alone could
    // not tell the fixture's conversation from a copy with the same id.
    void updateLastUpdatedAtAndUnreadCountForMessage(const MessagePtr& message, const QString& id,
                                                     const ConversationPtr& conversation) override {
        calls.append(QStringLiteral("update:") + id + QLatin1Char(':') + message->messageId());
        updated.append(conversation);
    }
    // An id that is not stored answers a null pointer and leaves the hash unchanged, which is how
    // a test stands for a conversation unknown to storage.
    ConversationPtr conversationById(const QString& id) override {
        calls.append(QStringLiteral("byId:") + id);
        return stored.value(id);
    }
    // Null is a legitimate argument: the removal of a conversation that the lookup did not find
    // arrives here as "removed:none".
    void conversationRemoved(const ConversationPtr& conversation) override {
        calls.append(QStringLiteral("removed:") + (conversation ? conversation->conversationId() : QStringLiteral("none")));
    }
    // Activity types contain a colon themselves, so an entry has four parts:
    // "activity:typing:start:c1" is type "typing:start" in conversation c1.
    void handleActivity(const ActivityPtr& activity, const ConversationPtr& conversation) override {
        calls.append(QStringLiteral("activity:") + activity->type() + QLatin1Char(':') +
                     (conversation ? conversation->conversationId() : QStringLiteral("none")));
        activities.append(activity);
    }

    bool inSync = true;
    // Holds c2 alone after SetUp. The current conversation c1 is left out, so a lookup of c1
    // answers null.
    QHash<QString, ConversationPtr> stored;
    QStringList calls;
    QList<ConversationPtr> updated;
    QList<ActivityPtr> activities;
};

//! The host's delegate, recording the activities it hears of.
class ActivityHost : public RecordingDelegate {
public:
    // The conversation is null when the activity belongs to one that is not stored; the entry then
    // ends in "none", as in "typing:start:none".
    void didReceiveActivity(const ConversationPtr& conversation,
                            const std::shared_ptr<ORVConversationActivity>& activity) override {
        heard.append(activity->type() + QLatin1Char(':') +
                     (conversation ? conversation->conversationId() : QStringLiteral("none")));
    }
    QStringList heard;
};

// Two conversations share one persistence, but only the current one has a host and observers.
// Members are destroyed in reverse order, so the token and the recorder go before the
// conversations they were made for.
struct EventFixture : ::testing::Test {
    void SetUp() override {
        // The current conversation has to exist before the recorder and the observer below, which
        // take its raw pointer.
        current = conversationWithId(QStringLiteral("c1"));
        // The host is set on this conversation alone, yet the tests expect it to hear of
        // activities in c2 and in unstored conversations too.
        current->setDelegate(host);
        other = conversationWithId(QStringLiteral("c2"));
        factoryDelegate->stored.insert(QStringLiteral("c2"), other);
        recorder = std::make_unique<NotificationRecorder>(current.get());
        // Registered for the current conversation's pointer, so an activity in c2 is expected to
        // leave the counter at 0. The lambda holds the fixture itself, which is why the token is a
        // member and not a local.
        activityToken = NotificationCenter::defaultCenter().addObserver(
            ORVConversationDidReceiveActivityNotification, current.get(),
            [this](const orv::platform::Notification&) { ++activityNotifications; });
    }
    std::shared_ptr<ORVConversation> conversationWithId(const QString& id) {
        auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
        conversation->setConversationId(id);
        conversation->setPersistence(persistence);
        return conversation;
    }
    //! Applies one realtime message's events, in order, through one factory.
    void apply(const QJsonArray& events) {
        // One factory serves the whole array, and each call of apply() makes a new one, so a
        // duplicate sent in a second call can be recognised only by what the conversation already
        // holds.
        const auto factory = ORVEventTypeFactory::initWithConversation(current, utility);
        // The delegate must be in place before the first event, since the factory asks it
        // questions while handling one.
        factory->setDelegate(factoryDelegate);
        for (const auto& value : events) {
            const QJsonObject event = value.toObject();
            // A missing type reads as a null string and goes through the same conversion as a
            // known one, so unknown events take the real path too.
            factory->handleEventType(ORVEventTypeFactory::eventTypeFromString(event.value(ORVEventTypeString).toString()),
                                     event);
        }
        // Runs once after the last event and not between events, so events of one message are
        // handled back to back, before the work they leave pending.
        processEvents();
    }
    void apply(const QJsonObject& event) { apply(QJsonArray{event}); }

    std::shared_ptr<RecordingPersistence> persistence = std::make_shared<RecordingPersistence>();
    std::shared_ptr<ActivityHost> host = std::make_shared<ActivityHost>();
    std::shared_ptr<FakeUtilitySettings> utility = std::make_shared<FakeUtilitySettings>();
    std::shared_ptr<RecordingFactoryDelegate> factoryDelegate = std::make_shared<RecordingFactoryDelegate>();
    std::shared_ptr<ORVConversation> current;
    std::shared_ptr<ORVConversation> other;
    std::unique_ptr<NotificationRecorder> recorder;
    // Held for the fixture's life so that the observer stays registered for as long as events are
    // applied.
    orv::platform::ObserverToken activityToken;
    int activityNotifications = 0;
};

//! A message event: conversation, message identifier, author ("me" is the current user) and the
//! sending device (none: no "source").
QJsonObject messageEvent(const QString& conversationId, const QString& messageId, const QString& author,
                         const QString& source = QString(), const QString& type = QStringLiteral("text")) {
    // The second argument places the message in time. Each event made here has time 1, which sorts
    // it after a page message at 0 and before one at 100.
    QJsonObject message = messageJson(messageId, 1, author, QStringLiteral("hello"));
    message.insert(QStringLiteral("type"), type);
    // Only a null source leaves the object out. One that is empty but not null is still written,
    // which lets a case send a source whose id is empty.
    if (!source.isNull()) {
        message.insert(QStringLiteral("source"), QJsonObject{{QStringLiteral("id"), source},
                                                             {QStringLiteral("type"), QStringLiteral("ios")}});
    }
    QJsonObject event{{QStringLiteral("type"), QStringLiteral("message")}, {QStringLiteral("message"), message}};
    // A null id leaves out the whole "conversation" object, not just its "_id".
    if (!conversationId.isNull()) {
        event.insert(QStringLiteral("conversation"), QJsonObject{{QStringLiteral("_id"), conversationId}});
    }
    return event;
}

} // namespace

// Seven strings are known. The near misses show that neither case nor spaces are forgiven:
// "Message" and "message " are both unknown, and so is "typing", although activity types start
// with that word.
TEST(EventType, TheTypeStringsAreMatchedExactly) {
    const std::pair<const char*, ORVEventType> cases[] = {
        {"message", ORVEventTypeMessage},
        {"upload:failed", ORVEventTypeUploadFailed},
        {"activity", ORVEventTypeActivity},
        {"conversation:added", ORVEventTypeConversationAdded},
        {"conversation:removed", ORVEventTypeConversationRemoved},
        {"participant:added", ORVEventTypeParticipantAdded},
        {"participant:removed", ORVEventTypeParticipantRemoved},
        {"typing", ORVEventTypeUnknown},
        {"Message", ORVEventTypeUnknown},
        {"message ", ORVEventTypeUnknown},
        {"", ORVEventTypeUnknown},
    };
    for (const auto& [text, kind] : cases) {
        EXPECT_EQ(ORVEventTypeFactory::eventTypeFromString(QString::fromUtf8(text)), kind) << text;
    }
}

// The rows follow one decision path. An event for c1 is first tested as an echo; if it is not one,
// the delegate is asked about sync, which leads either to an append with bookkeeping or to a
// refresh without it. An event for another id is looked up: if found, it is appended, booked and
// offered in-app; if not, the list is refreshed with the message. An event with no usable id skips
// the lookup.
TEST_F(EventFixture, MessageEventsFollowTheEchoAndConversationRules) {
    // Delivered and announced are separate because they can differ: another author's message that
    // arrives out of sync is marked delivered but not announced, since it is not appended.
    struct Case {
        const char* name;
        QJsonObject event;
        bool inSync;
        QString deviceId;
        QStringList calls;
        QStringList currentHeld;
        QStringList otherHeld;
        bool delivered;
        bool announced;
    };
    const QString c1 = QStringLiteral("c1");
    const QString me = QStringLiteral("me");
    const QString agent = QStringLiteral("agent");
    const QString device = QStringLiteral("device-1");
    const QString m = QStringLiteral("m1");
    const Case cases[] = {
        {"this device's echo adds nothing; its bookkeeping still runs", messageEvent(c1, m, me, device), true, device,
         {QStringLiteral("update:c1:m1")}, {}, {}, false, false},
        {"the user's message from another device is appended, not marked or announced",
         messageEvent(c1, m, me, QStringLiteral("device-2")), true, device,
         {QStringLiteral("inSync:c1"), QStringLiteral("update:c1:m1")}, {m}, {}, false, false},
        {"a message without a source is from another device", messageEvent(c1, m, me), true, device,
         {QStringLiteral("inSync:c1"), QStringLiteral("update:c1:m1")}, {m}, {}, false, false},
        {"a device without an identifier echoes nothing", messageEvent(c1, m, me), true, QString(),
         {QStringLiteral("inSync:c1"), QStringLiteral("update:c1:m1")}, {m}, {}, false, false},
        {"an empty source never matches an empty identifier", messageEvent(c1, m, me, QStringLiteral("")), true,
         QStringLiteral(""), {QStringLiteral("inSync:c1"), QStringLiteral("update:c1:m1")}, {m}, {}, false, false},
        {"another author's message is marked, appended and announced", messageEvent(c1, m, agent), true, device,
         {QStringLiteral("inSync:c1"), QStringLiteral("update:c1:m1")}, {m}, {}, true, true},
        {"out of sync: a refresh instead, still marked delivered", messageEvent(c1, m, agent), false, device,
         {QStringLiteral("inSync:c1"), QStringLiteral("refresh:c1")}, {}, {}, true, false},
        {"a stored other conversation takes it and offers it in-app", messageEvent(QStringLiteral("c2"), m, agent),
         true, device,
         {QStringLiteral("byId:c2"), QStringLiteral("update:c2:m1"), QStringLiteral("inApp:c2:m1")}, {}, {m}, false,
         false},
        {"a conversation not stored refreshes the list with the message", messageEvent(QStringLiteral("c3"), m, agent),
         true, device, {QStringLiteral("byId:c3"), QStringLiteral("listRefresh:c3:m1")}, {}, {}, false, false},
        {"no conversation identifier: another conversation, looked up nowhere", messageEvent(QString(), m, agent),
         true, device, {QStringLiteral("listRefresh::m1")}, {}, {}, false, false},
        {"a conversation identifier that is not a string names none",
         [&] {
             // messageEvent() writes ids as strings only, so the event is built without a
             // conversation and the numeric id is added by hand.
             QJsonObject e = messageEvent(QString(), m, agent);
             e.insert(QStringLiteral("conversation"), QJsonObject{{QStringLiteral("_id"), 7}});
             return e;
         }(),
         true, device, {QStringLiteral("listRefresh::m1")}, {}, {}, false, false},
        {"a conversation identifier no path may hold names none", messageEvent(QStringLiteral(".."), m, agent), true,
         device, {QStringLiteral("listRefresh::m1")}, {}, {}, false, false},
        {"an event without a message changes nothing", json(R"({"type":"message","conversation":{"_id":"c1"}})"), true,
         device, {}, {}, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists are emptied for each row because every row uses message id m1; a copy left
        // from an earlier row would make the next event a duplicate.
        current->setMessages({});
        other->setMessages({});
        // Made after the lists are emptied, so that a notification posted by setMessages() itself
        // is not counted for the row.
        recorder = std::make_unique<NotificationRecorder>(current.get());
        factoryDelegate->calls.clear();
        factoryDelegate->updated.clear();
        factoryDelegate->inSync = c.inSync;
        // Has to be set before apply(), because the echo test compares the event's source with
        // this value.
        utility->deviceId = c.deviceId;
        host->received.clear();

        apply(c.event);

        // Whole lists are compared, so an extra call or a changed order fails as surely as a
        // missing one.
        EXPECT_EQ(factoryDelegate->calls, c.calls);
        EXPECT_EQ(idsOf(current->messages()), c.currentHeld);
        EXPECT_EQ(idsOf(other->messages()), c.otherHeld);
        EXPECT_EQ(recorder->count(ORVConversationDidMarkMessageDelivered), c.delivered ? 1 : 0);
        // The notification's info is read only when one is expected; it holds the message id under
        // a key equal to the notification's own name.
        if (c.delivered) {
            EXPECT_EQ(recorder->lastInfo(ORVConversationDidMarkMessageDelivered).value(ORVConversationDidMarkMessageDelivered),
                      m);
        }
        EXPECT_EQ(recorder->count(ORVConversationDidReceiveMessagesNotification), c.announced ? 1 : 0);
        // The host is expected to get one call with a list of one message, or no call at all.
        EXPECT_EQ(host->received, c.announced ? QList<QStringList>{{m}} : QList<QStringList>{});
        // The bookkeeping is handed the very object the message went into.
        for (const auto& updated : factoryDelegate->updated) {
            EXPECT_TRUE(updated == current || updated == other);
            if (updated == other) {
                EXPECT_EQ(idsOf(updated->messages()), QStringList{m});
            }
        }
    }

    // A user's own message held as sent is not added again when another device's copy arrives.
    current->setMessages({});
    // The table's last rows could have left another device id; "device-2" has to differ from it
    // for the next events not to count as echoes.
    utility->deviceId = QStringLiteral("device-1");
    // The first copy is appended because it comes from another device. The second passes the echo
    // test in the same way and is stopped only because m1 is already held.
    apply(messageEvent(c1, m, me, QStringLiteral("device-2")));
    apply(messageEvent(c1, m, me, QStringLiteral("device-2")));
    EXPECT_EQ(idsOf(current->messages()), QStringList{m});
    // A message of the user's own that comes from the service counts as sent, although this device
    // never uploaded it.
    EXPECT_EQ(current->messages().first()->uploadStatus(), ORVMessageUploadStatusSent);

    // Nor is the agent's message a refresh merged just before its event arrived, in the current
    // conversation or a stored one; nothing is announced or offered for it again.
    for (const auto& [conversation, id] : {std::pair{current, c1}, std::pair{other, QStringLiteral("c2")}}) {
        // The current conversation still holds m1 from the steps above, so without this the first
        // event would already be a duplicate.
        conversation->setMessages({});
        apply(messageEvent(id, m, agent));
        // Cleared between the two copies: the first one may announce or offer the message, and
        // only the second is under test.
        factoryDelegate->calls.clear();
        host->received.clear();
        apply(messageEvent(id, m, agent));
        EXPECT_EQ(idsOf(conversation->messages()), QStringList{m}) << id.toStdString();
        EXPECT_TRUE(host->received.isEmpty());
        // The entry names c2, so it bears on the second round; the host's list above covers the
        // first.
        EXPECT_FALSE(factoryDelegate->calls.contains(QStringLiteral("inApp:c2:m1")));
    }
}

// The unknown "typing" event stands between two messages to show that it neither stops the rest of
// the array nor leaves a trace.
TEST_F(EventFixture, SeveralEventsOfOneMessageApplyInOrder) {
    apply(QJsonArray{messageEvent(QStringLiteral("c1"), QStringLiteral("m1"), QStringLiteral("agent")),
                     json(R"({"type":"typing","conversation":{"_id":"c1"}})"),
                     messageEvent(QStringLiteral("c1"), QStringLiteral("m2"), QStringLiteral("agent"))});
    EXPECT_EQ(idsOf(current->messages()), (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));
    // Two calls with one message each, not one call with both: messages of the same array are
    // announced separately.
    EXPECT_EQ(host->received, (QList<QStringList>{{QStringLiteral("m1")}, {QStringLiteral("m2")}}));
}

// A page and the realtime copy of one of its messages race: whichever comes second adds nothing,
// in the current conversation and in a stored other one.
TEST_F(EventFixture, AMessageHeldFromAPageIsNotAddedAgainByItsRealtimeCopy) {
    const QString c1 = QStringLiteral("c1");
    const QString agent = QStringLiteral("agent");
    // Has the same id, time, author and text as the message inside messageEvent(), so a page and a
    // realtime event carry the same message.
    const auto copyOf = [](const QString& id) {
        return messageJson(id, 1, QStringLiteral("agent"), QStringLiteral("hello"));
    };
    // An older page has "next" and no "conversation" object, and its messages are expected to join
    // those already held.
    const auto olderPage = [](const QJsonArray& messages) {
        return QJsonObject{{QStringLiteral("next"), true},
                           {QStringLiteral("previous"), true},
                           {QStringLiteral("messages"), messages}};
    };
    // A fresh page names its conversation and has no "next". Its messages are expected to replace
    // those held, so whatever it lacks is gone afterwards.
    const auto fresh = [](const QJsonArray& messages, bool previous = true,
                          const QString& id = QStringLiteral("c1")) {
        return QJsonObject{{QStringLiteral("conversation"), QJsonObject{{QStringLiteral("_id"), id}}},
                           {QStringLiteral("previous"), previous},
                           {QStringLiteral("messages"), messages}};
    };
    // Starts with c at 100 and d at 110, with "previous" true, so there is room for older pages
    // before them.
    current->deserialize(
        fresh(QJsonArray{messageJson(QStringLiteral("c"), 100), messageJson(QStringLiteral("d"), 110)}));
    // Pending work is finished after each page, so the race is played in a fixed order and not
    // left to timing.
    processEvents();

    // The older page first, then the realtime copy of its message.
    current->deserialize(
        olderPage(QJsonArray{messageJson(QStringLiteral("a"), 0), copyOf(QStringLiteral("m1"))}));
    processEvents();
    // A new recorder leaves out what the two pages posted, so a count of 0 speaks of the realtime
    // copy alone.
    recorder = std::make_unique<NotificationRecorder>(current.get());
    host->received.clear();
    apply(messageEvent(c1, QStringLiteral("m1"), agent));
    // Ordered by time: a at 0, m1 at 1, c at 100, d at 110. A second m1 would show as a fifth
    // entry.
    EXPECT_EQ(idsOf(current->messages()), (QStringList{QStringLiteral("a"), QStringLiteral("m1"),
                                                       QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(recorder->count(ORVConversationDidReceiveMessagesNotification), 0); // nothing new to announce
    EXPECT_TRUE(host->received.isEmpty());

    // The realtime copy first, then the older page holding it (with a message older than all).
    apply(messageEvent(c1, QStringLiteral("m2"), agent));
    // Only the presence of m2 is required here; its place is checked once the page has been
    // merged. The test stops if m2 is absent, as the following page would then be its first copy.
    ASSERT_EQ(idsOf(current->messages()).count(QStringLiteral("m2")), 1);
    current->deserialize(
        olderPage(QJsonArray{messageJson(QStringLiteral("z"), -10), copyOf(QStringLiteral("m2"))}));
    processEvents();
    // z at -10 goes to the front. m1 and m2 share time 1 and stand in the order they arrived, and
    // m2 appears once although both the event and the page brought it.
    EXPECT_EQ(idsOf(current->messages()),
              (QStringList{QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("m1"),
                           QStringLiteral("m2"), QStringLiteral("c"), QStringLiteral("d")}));

    // A fresh page after both holds each once, and a later realtime copy still adds nothing.
    current->deserialize(
        fresh(QJsonArray{copyOf(QStringLiteral("m1")), copyOf(QStringLiteral("m2")),
                         messageJson(QStringLiteral("c"), 100), messageJson(QStringLiteral("d"), 110)},
              false));
    processEvents();
    apply(messageEvent(c1, QStringLiteral("m2"), agent));
    // z and a are gone because the fresh page does not hold them. m2 is still recognised when it
    // comes again, so replacing the list does not lose track of the ids it holds.
    EXPECT_EQ(idsOf(current->messages()), (QStringList{QStringLiteral("m1"), QStringLiteral("m2"),
                                                       QStringLiteral("c"), QStringLiteral("d")}));
    // A new message still comes in.
    apply(messageEvent(c1, QStringLiteral("m3"), agent));
    // Guards against a duplicate check that is too broad: m3 has the same time, author and text as
    // m1 and m2 and differs only in its id.
    EXPECT_EQ(idsOf(current->messages()).count(QStringLiteral("m3")), 1);

    // A stored other conversation holding it from a page: not added, not offered in-app again.
    other->deserialize(fresh(QJsonArray{copyOf(QStringLiteral("m4"))}, false, QStringLiteral("c2")));
    processEvents();
    // Only calls made for the realtime copy are to be looked at.
    factoryDelegate->calls.clear();
    apply(messageEvent(QStringLiteral("c2"), QStringLiteral("m4"), agent));
    EXPECT_EQ(idsOf(other->messages()), QStringList{QStringLiteral("m4")});
    // Just the in-app offer is ruled out; other calls for the duplicate, such as the lookup, are
    // left open.
    EXPECT_FALSE(factoryDelegate->calls.contains(QStringLiteral("inApp:c2:m4")));
}

// An activity can reach three places, and the rows show they are independent. Typing in c1 reaches
// all three, while typing in c2 reaches the bookkeeping and the host but posts no notification for
// c1. A participant removed from c1, or c1 itself removed, reaches the bookkeeping only.
TEST_F(EventFixture, ActivitiesReachTheBookkeepingTheConversationAndTheHost) {
    struct Case {
        const char* name;
        QJsonObject event;
        QStringList calls;
        QStringList heard;
        int notifications;
    };
    // In the last row the lookup of c1 answers null because only c2 is stored, which gives
    // "removed:none"; the activity entry after it still names c1, since it is given the factory's
    // own conversation.
    const Case cases[] = {
        {"typing in the current conversation",
         json(R"({"type":"activity","conversation":{"_id":"c1"},
                  "activity":{"type":"typing:start","role":"appMaker","appUserId":"agent",
                              "data":{"name":"Ann","avatarUrl":"https://a/x.png"}}})"),
         {QStringLiteral("activity:typing:start:c1")}, {QStringLiteral("typing:start:c1")}, 1},
        {"typing in a stored other conversation",
         json(R"({"type":"activity","conversation":{"_id":"c2"},"activity":{"type":"typing:stop","role":"appMaker"}})"),
         {QStringLiteral("byId:c2"), QStringLiteral("activity:typing:stop:c2")}, {QStringLiteral("typing:stop:c2")}, 0},
        {"typing in a conversation not stored",
         json(R"({"type":"activity","conversation":{"_id":"c3"},"activity":{"type":"typing:start","role":"appMaker"}})"),
         {QStringLiteral("byId:c3"), QStringLiteral("activity:typing:start:none")},
         {QStringLiteral("typing:start:none")}, 0},
        {"an activity type that is not one of the seven",
         json(R"({"type":"activity","conversation":{"_id":"c1"},"activity":{"type":"message:delivery","role":"appMaker"}})"),
         {}, {}, 0},
        {"an unknown event type", json(R"({"type":"typing","conversation":{"_id":"c1"},"activity":{"type":"typing:start"}})"),
         {}, {}, 0},
        {"a participant added elsewhere refreshes the list first",
         json(R"({"type":"participant:added","conversation":{"_id":"c2"},"participant":{"appUserId":"u9"}})"),
         {QStringLiteral("listRefresh"), QStringLiteral("byId:c2")}, {QStringLiteral("participant:added:c2")}, 0},
        {"a participant removed here refreshes the list and the conversation",
         json(R"({"type":"participant:removed","conversation":{"_id":"c1"},"participant":{"appUserId":"u9"}})"),
         {QStringLiteral("listRefresh"), QStringLiteral("refresh:c1"), QStringLiteral("activity:participant:removed:c1")},
         {}, 0},
        {"a conversation added refreshes the list",
         json(R"({"type":"conversation:added","conversation":{"_id":"c4"}})"),
         {QStringLiteral("listRefresh"), QStringLiteral("byId:c4")}, {QStringLiteral("conversation:added:none")}, 0},
        {"another conversation removed",
         json(R"({"type":"conversation:removed","conversation":{"_id":"c2"},"activity":{"role":"appUser"}})"),
         {QStringLiteral("byId:c2"), QStringLiteral("removed:c2")}, {QStringLiteral("conversation:removed:c2")}, 0},
        {"the current conversation removed",
         json(R"({"type":"conversation:removed","conversation":{"_id":"c1"},"activity":{"role":"appUser"}})"),
         {QStringLiteral("byId:c1"), QStringLiteral("removed:none"), QStringLiteral("activity:conversation:removed:c1")},
         {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        factoryDelegate->calls.clear();
        host->heard.clear();
        // The counter is raised by the observer made in SetUp and runs on across rows unless it is
        // set back here.
        activityNotifications = 0;
        apply(c.event);
        EXPECT_EQ(factoryDelegate->calls, c.calls);
        EXPECT_EQ(host->heard, c.heard);
        EXPECT_EQ(activityNotifications, c.notifications);
    }

    // The record of the first case.
    factoryDelegate->activities.clear();
    // Replays the first row by its index, so that row has to stay the typing event with a name and
    // an avatar.
    apply(cases[0].event);
    // Stops the test when the list is empty, because first() below needs an element.
    ASSERT_EQ(factoryDelegate->activities.size(), 1);
    const auto activity = factoryDelegate->activities.first();
    EXPECT_EQ(activity->role(), QStringLiteral("appMaker"));
    EXPECT_EQ(activity->conversationId(), QStringLiteral("c1"));
    EXPECT_EQ(activity->userId(), QStringLiteral("agent"));
    EXPECT_EQ(activity->displayName(), QStringLiteral("Ann"));
    EXPECT_EQ(activity->avatarUrl(), QStringLiteral("https://a/x.png"));
    // The event carries no date, yet the record has a valid one.
    EXPECT_TRUE(activity->date().isValid());
    // A typing event leaves this invalid, which is not the same as the epoch date a read by the
    // business side gets when its time is missing.
    EXPECT_FALSE(activity->businessLastRead().isValid());
    EXPECT_FALSE(activity->isFromCurrentUser());
}

// Times come as seconds with a fraction: 1600000000.5 becomes 1600000000500 milliseconds. A
// business read without the field counts as 0 and gives the epoch, a valid date, while the user's
// own read gives an invalid one even when the field is there.
TEST_F(EventFixture, OnlyTheBusinessSidesReadCarriesItsReadDate) {
    struct Case {
        const char* role;
        const char* conversation;
        QDateTime expected;
    };
    const Case cases[] = {
        {"appMaker", R"({"_id":"c1","appMakerLastRead":1600000000.5})",
         QDateTime::fromMSecsSinceEpoch(1'600'000'000'500, Qt::UTC)},
        {"appMaker", R"({"_id":"c1"})", QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)},
        // The user's own read (on another device) says nothing of the business side's.
        {"appUser", R"({"_id":"c1","appMakerLastRead":1600000000.5})", QDateTime()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        // Emptied for each row so that the record read below is the one this row produced.
        factoryDelegate->activities.clear();
        QJsonObject event{{QStringLiteral("type"), QStringLiteral("activity")},
                          {QStringLiteral("conversation"), json(c.conversation)},
                          {QStringLiteral("activity"),
                           QJsonObject{{QStringLiteral("type"), QStringLiteral("conversation:read")},
                                       {QStringLiteral("role"), QString::fromUtf8(c.role)},
                                       {QStringLiteral("appUserId"), QStringLiteral("agent")},
                                       {QStringLiteral("data"), QJsonObject{{QStringLiteral("lastRead"), 1600000000.5}}}}}};
        apply(event);
        ASSERT_EQ(factoryDelegate->activities.size(), 1);
        const auto activity = factoryDelegate->activities.first();
        // Two invalid dates compare equal, so the same check serves the row that expects none.
        EXPECT_EQ(activity->businessLastRead(), c.expected);
        // The activity's own data is passed on unchanged for either role; only the derived date
        // depends on the role.
        EXPECT_EQ(activity->data().value(QStringLiteral("lastRead")).toDouble(), 1600000000.5);
    }
}

// A missing status counts as 400, and a missing or empty code as "invalid_file". Among these rows
// only that pair may be retried: 413 falls back to "invalid_file" too but is final by its status,
// and "virus_detected" falls back to 400 but is final by its code.
TEST(FailedUpload, StatusAndCodeGiveTheErrorAndWhetherToRetry) {
    struct Case {
        const char* err;
        qint64 code;
        QString errorCode;
        QString description;
        bool retryable;
    };
    const Case cases[] = {
        {R"({"status":413})", 413, QStringLiteral("invalid_file"), QStringLiteral("Max file size limit exceeded 25 MB."),
         false},
        {R"({"code":"virus_detected"})", 400, QStringLiteral("virus_detected"),
         QStringLiteral("A virus was detected in your file and it has been rejected"), false},
        {R"({"status":415,"code":"unsupported_type"})", 415, QStringLiteral("unsupported_type"),
         QStringLiteral("Unsupported file type"), false},
        {R"({"status":400,"code":""})", 400, QStringLiteral("invalid_file"), QStringLiteral("Invalid file"), true},
        {R"({})", 400, QStringLiteral("invalid_file"), QStringLiteral("Invalid file"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        QJsonObject event{{QStringLiteral("type"), QStringLiteral("upload:failed")},
                          {QStringLiteral("data"), QJsonObject{{QStringLiteral("messageId"), QStringLiteral("m1")}}},
                          {QStringLiteral("err"), json(c.err)}};
        const auto failed = ORVFailedUpload::initWithDictionary(event);
        EXPECT_EQ(failed->messageId(), QStringLiteral("m1"));
        EXPECT_EQ(failed->error().domain, ORVErrorDomainIdentifier);
        // The numeric code is the status; the service's string code is kept in the user info
        // beside the description.
        EXPECT_EQ(failed->error().code, c.code);
        EXPECT_EQ(failed->error().userInfo.value(ORVErrorCodeIdentifier).toString(), c.errorCode);
        EXPECT_EQ(failed->error().userInfo.value(ORVErrorDescriptionIdentifier).toString(), c.description);
        EXPECT_EQ(ORVFailedUpload::isRetryableUploadError(failed->error()), c.retryable);
    }
    // An event without any data still gives a record, whose message id is null.
    EXPECT_TRUE(ORVFailedUpload::initWithDictionary({})->messageId().isNull());
}
