// The outgoing scheduler on its own, with a hand-answered synchroniser and REST client: which
// insertions it sends, how an upload settles, the activity gate, the older-messages request and
// the in-app notification gate.
#include "engine/ORVConversationFetchScheduler.h"
#include "engine/ORVConversationMonitorProtocol.h"
#include "engine/ORVInAppNotificationHandler.h"
#include "foundation/ORVErrorIdentifiers.h"
#include "foundation/ORVRemoteResponse.h"
#include "foundation/ORVUserSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"

#include "foundation/RemoteFakes.h"
#include "support/FakeMonitor.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>


#include <clocale>
#include <thread>

namespace {

using orv::platform::NotificationCenter;
using orv::test::ManualApiClient;

// Stands in for the remote side and settles nothing by itself. Each synchronize call appends to
// both vectors, so an object and its completion share an index, and the test decides when and in
// which order uploads end. A fetch drops its callback and leaves no trace.
class RecordingSynchronizer : public ORVRemoteObjectSynchronizerProtocol {
public:
    void fetch(const std::shared_ptr<ORVRemoteObject>&, ORVRemoteResponseCallback) override {}
    void synchronize(const std::shared_ptr<ORVRemoteObject>& object, ORVRemoteResponseCallback completion) override {
        objects.push_back(object);
        completions.push_back(std::move(completion));
    }
    std::shared_ptr<ORVAPIClientProtocol> apiClient() const override { return client; }

    // Runs the stored completion synchronously, so its effects can be checked on the next line.
    // The response carries no value, and an empty error means success. The entry stays in the
    // vector, which keeps later indexes stable; an index without a request makes at() throw.
    void answer(size_t index, std::optional<ORVError> error) {
        completions.at(index)(std::make_shared<ORVRemoteResponse>(std::nullopt, std::move(error)));
    }

    // Requests that go through apiClient() instead of synchronize land here: the activities and
    // the older-messages page. The tests count and answer them separately from the uploads.
    std::shared_ptr<ManualApiClient> client = std::make_shared<ManualApiClient>();
    std::vector<std::shared_ptr<ORVRemoteObject>> objects;
    std::vector<ORVRemoteResponseCallback> completions;
};

using orv::test::FakeMonitor;

// The base is built with three null collaborators, so both the decision and the display are
// overridden here. The shown pointers are kept, which lets a test tell the original message from a
// copy.
class RecordingHandler : public ORVInAppNotificationHandler {
public:
    RecordingHandler() : ORVInAppNotificationHandler(nullptr, nullptr, nullptr) {}
    bool shouldShowInAppNotification(const MessagePtr&, const ConversationPtr&) const override { return allow; }
    void showInAppNotification(const MessagePtr& message, const ConversationPtr&) override { shown.push_back(message); }
    bool allow = true;
    std::vector<MessagePtr> shown;
};

// Plays the host application. An empty answer means that the host has no opinion, which is
// different from false. The thread flag is overwritten on every call, so it describes the latest
// question only.
class HostDelegate : public ORVConversationDelegate {
public:
    std::optional<bool> shouldShowInAppNotificationForMessage(const ConversationPtr&, const MessagePtr&) override {
        onMainThread = orv::platform::MainQueue::isMainThread();
        return answer;
    }
    std::optional<bool> answer;
    bool onMainThread = false;
};

// The defaults meet every condition for sending: text, from the current user, unsent. A test
// therefore changes just the property whose effect it wants to see.
std::shared_ptr<ORVMessage> ownText(const QString& text, qint64 status = ORVMessageUploadStatusUnsent) {
    auto message = ORVMessage::init();
    message->setType(ORVMessageTypeText);
    message->setText(text);
    message->setIsFromCurrentUser(true);
    message->setUploadStatus(status);
    return message;
}

class OutgoingScheduler : public ::testing::Test {
protected:
    // Starts each test with all that the activity gate looks at in place: a user id, a started
    // conversation, typing enabled and a conversation id. Tests then take single pieces away.
    void SetUp() override {
        user->setUserId(QStringLiteral("user1"));
        user->setConversationStarted(true);
        auto settings = std::make_shared<ORVUserSettings>();
        settings->setTypingEnabled(true);
        user->setSettings(settings);
        conversation->setConversationId(QStringLiteral("conv1"));
        scheduler = ORVConversationFetchScheduler::initWithConversation(conversation, monitor, handler, synchronizer);
        // No sender is given, so posts for any message are recorded, by name and in order of
        // arrival. The tokens are stored in the fixture so that they last for the whole test.
        for (const QString& name : {ORVMessageUploadCompletedNotification, ORVMessageUploadFailedNotification}) {
            observers.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [this](const orv::platform::Notification& n) { posts.append(n.name); }));
        }
    }

    // Appends at the end, index 0 for an empty conversation. The scheduler is not called: the
    // tests rely on it noticing the change in the conversation it was created with.
    void insert(const std::shared_ptr<ORVMessage>& message) {
        conversation->insertObject(message, conversation->countOfMessages());
    }

    // Members are initialised in the order of declaration, and the conversation's initialiser uses
    // the user, so the user has to come first.
    std::shared_ptr<ORVUser> user = std::make_shared<ORVUser>();
    std::shared_ptr<ORVConversation> conversation = ORVConversation::initWithAppId(QStringLiteral("app1"), user);
    std::shared_ptr<FakeMonitor> monitor = std::make_shared<FakeMonitor>();
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    std::shared_ptr<RecordingSynchronizer> synchronizer = std::make_shared<RecordingSynchronizer>();
    std::shared_ptr<ORVConversationFetchScheduler> scheduler;
    std::vector<orv::platform::ObserverToken> observers;
    QStringList posts;
};

TEST_F(OutgoingScheduler, SendsOnlyASingleInsertedUnsentMessageOfTheUserThatIsNoFile) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ORVMessage>()> make;
        bool sent;
    };
    const Case cases[] = {
        {"own unsent text", [] { return ownText(QStringLiteral("hi")); }, true},
        {"own unsent file",
         [] {
             auto m = ownText(QString());
             m->setType(ORVMessageTypeFile);
             return m;
         },
         false},
        {"another author's",
         [] {
             auto m = ownText(QStringLiteral("hi"));
             m->setIsFromCurrentUser(false);
             return m;
         },
         false},
        {"own failed", [] { return ownText(QStringLiteral("hi"), ORVMessageUploadStatusFailed); }, false},
        {"own sent", [] { return ownText(QStringLiteral("hi"), ORVMessageUploadStatusSent); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases insert into the same conversation and the recorded objects pile up, so each
        // case counts only what it added itself.
        const size_t before = synchronizer->objects.size();
        const auto message = c.make();
        insert(message);
        ASSERT_EQ(synchronizer->objects.size() - before, c.sent ? 1u : 0u);
        if (c.sent) {
            // Pointer equality: the inserted message itself is uploaded, not a copy, so a status
            // set on it later is visible to whoever holds it.
            EXPECT_EQ(synchronizer->objects.back(), message);
        }
    }
    // A whole new list or a replacement is not an insertion of one message.
    const size_t before = synchronizer->objects.size();
    // These are own unsent texts, each of which would be sent if inserted singly. Only the kind of
    // change keeps them back.
    conversation->setMessages({ownText(QStringLiteral("a")), ownText(QStringLiteral("b"))});
    conversation->replaceObjectInMessagesAtIndex(0, ownText(QStringLiteral("c")));
    EXPECT_EQ(synchronizer->objects.size(), before);
}

TEST_F(OutgoingScheduler, ConnectsAtOnceOnlyWhenNotConnected) {
    insert(ownText(QStringLiteral("one")));
    EXPECT_EQ(monitor->immediateConnects, 1);
    monitor->connected = true;
    // The count stays at 1 because the monitor now reports a connection; the message itself still
    // goes through the insertion path.
    insert(ownText(QStringLiteral("two")));
    EXPECT_EQ(monitor->immediateConnects, 1);
}

TEST_F(OutgoingScheduler, AnUploadEndsSentOrFailedAndReconnectsWhenMessagesArrivedMeanwhile) {
    monitor->connected = true;
    const auto first = ownText(QStringLiteral("one"));
    const auto second = ownText(QStringLiteral("two"));
    insert(first);
    insert(second);
    ASSERT_EQ(synchronizer->objects.size(), 2u);

    // The second arrived after the first left: the subscription may have missed messages.
    synchronizer->answer(0, std::nullopt);
    EXPECT_EQ(first->uploadStatus(), ORVMessageUploadStatusSent);
    EXPECT_EQ(monitor->reconnects, 1);

    // The reconnect count stays at 1 here: this upload failed, and no message was inserted after
    // the second one either.
    synchronizer->answer(1, ORVError(ORVErrorDomainIdentifier, 503, {{QStringLiteral("reason"), QStringLiteral("busy")}}));
    EXPECT_EQ(second->uploadStatus(), ORVMessageUploadStatusFailed);
    EXPECT_EQ(monitor->reconnects, 1);
    EXPECT_EQ(posts, (QStringList{ORVMessageUploadCompletedNotification, ORVMessageUploadFailedNotification}));
}

// With no conversation id the message cannot be uploaded until a conversation has been started.
// The post missing here is the upload request; the failure is still announced through the
// notification center, so the message does not stay pending.
TEST_F(OutgoingScheduler, AFirstMessageWhoseStartFailsEndsFailedWithoutAPost) {
    // Without a set-up library the start is refused at once.
    conversation->setConversationId(QString());
    const auto message = ownText(QStringLiteral("first"));
    insert(message);
    EXPECT_TRUE(synchronizer->objects.empty());
    EXPECT_EQ(message->uploadStatus(), ORVMessageUploadStatusFailed);
    EXPECT_EQ(posts, QStringList{ORVMessageUploadFailedNotification});
}

TEST_F(OutgoingScheduler, ANotificationReplyGoesToItsOwnConversationAndLeavesTheCurrentOneAlone) {
    const auto reply = ownText(QStringLiteral("from the notification"));
    // The monitor is not connected in this test, yet a reply asks for no connection, unlike an
    // insertion. The path takes its conversation from the argument, "other", and not from the
    // scheduler's own "conv1".
    scheduler->sendNotificationReplyForMessage(reply, QStringLiteral("other"));
    ASSERT_EQ(synchronizer->objects.size(), 1u);
    EXPECT_EQ(reply->remotePath(), QStringLiteral("/v2/apps/app1/conversations/other/messages"));
    EXPECT_EQ(monitor->immediateConnects, 0);
    EXPECT_EQ(conversation->messageCount(), 0);
    synchronizer->answer(0, std::nullopt);
    EXPECT_EQ(reply->uploadStatus(), ORVMessageUploadStatusSent);

    // An identifier that cannot name a path fails the reply at once.
    const auto refused = ownText(QStringLiteral("again"));
    // As a path segment, ".." would mean the parent directory. The reply is marked failed without
    // reaching the synchroniser, so the object count stays at 1.
    scheduler->sendNotificationReplyForMessage(refused, QStringLiteral(".."));
    EXPECT_EQ(synchronizer->objects.size(), 1u);
    EXPECT_EQ(refused->uploadStatus(), ORVMessageUploadStatusFailed);
}

// Two conversations take part: the scheduler's own one decides whether an activity may go, the
// posting one supplies the path. Typing needs all four conditions, reading needs all but the
// typing setting, and a delivery goes in every case of the table.
TEST_F(OutgoingScheduler, TheActivityGateJudgesTheCurrentConversation) {
    struct Case {
        const char* name;
        bool started;
        QString userId;
        QString conversationId;
        bool typingEnabled;
        QStringList sent; // of typing:start, conversation:read, message:delivery
    };
    const QStringList all{QStringLiteral("typing:start"), QStringLiteral("conversation:read"),
                          QStringLiteral("message:delivery")};
    const Case cases[] = {
        {"everything in place", true, QStringLiteral("user1"), QStringLiteral("conv1"), true, all},
        {"typing off", true, QStringLiteral("user1"), QStringLiteral("conv1"), false,
         {QStringLiteral("conversation:read"), QStringLiteral("message:delivery")}},
        {"not started", false, QStringLiteral("user1"), QStringLiteral("conv1"), true,
         {QStringLiteral("message:delivery")}},
        {"no user id", true, QString(), QStringLiteral("conv1"), true, {QStringLiteral("message:delivery")}},
        {"no conversation id", true, QStringLiteral("user1"), QString(), true, {QStringLiteral("message:delivery")}},
    };
    // Activities go for the conversation that posts them: here another one, always complete.
    auto other = ORVConversation::initWithAppId(QStringLiteral("app1"), user);
    other->setConversationId(QStringLiteral("conv2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case sets all four inputs again, so none depends on what the case before it left
        // behind.
        user->setConversationStarted(c.started);
        user->setUserId(c.userId.isNull() ? QString() : c.userId);
        user->settings()->setTypingEnabled(c.typingEnabled);
        conversation->setConversationId(c.conversationId);
        const int before = synchronizer->client->callCount();
        auto& center = NotificationCenter::defaultCenter();
        center.post(ORVConversationTypingDidStartNotification, other.get());
        center.post(ORVConversationDidMarkAllAsReadNotification, other.get());
        // The message id travels in the user info under a key equal to the notification's own
        // name.
        center.post(ORVConversationDidMarkMessageDelivered, other.get(),
                    {{ORVConversationDidMarkMessageDelivered, QStringLiteral("m1")}});
        QStringList sent;
        for (int i = before; i < synchronizer->client->callCount(); ++i) {
            const auto call = synchronizer->client->call(i);
            EXPECT_EQ(call.method, QStringLiteral("POST"));
            // Stays "conv2" even in the case where the scheduler's own conversation has no id.
            EXPECT_EQ(call.path, QStringLiteral("/v2/apps/app1/conversations/conv2/activity"));
            const QJsonObject activity = call.parameters->value(QStringLiteral("activity")).toObject();
            sent.append(activity.value(QStringLiteral("type")).toString());
            // The message id must be present for a delivery and absent for the other two types.
            EXPECT_EQ(activity.contains(QStringLiteral("messageId")),
                      activity.value(QStringLiteral("type")) == QStringLiteral("message:delivery"));
        }
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(OutgoingScheduler, OneOlderPageRequestAtATimeWithALocaleFreeBeforeValue) {
    conversation->setHasPreviousMessages(true);
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite the storage behind the
    // returned pointer.
    const std::string saved = previous ? previous : "C";
    // Where a decimal-comma locale exists, it must not reach the value.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // The second call comes while the first request is still unanswered, so only one request may
    // result.
    conversation->loadPreviousMessages();
    conversation->loadPreviousMessages();
    // Restored before the first assertion: a failing ASSERT leaves the function at once and would
    // hand the changed locale to later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(synchronizer->client->callCount(), 1);
    auto call = synchronizer->client->call(0);
    EXPECT_EQ(call.method, QStringLiteral("GET"));
    EXPECT_EQ(call.path, QStringLiteral("/v2/apps/app1/conversations/conv1/messages"));
    // The conversation holds no messages, so there is no date to start from and the value is zero.
    EXPECT_EQ(call.parameters->value(QStringLiteral("before")).toString(), QStringLiteral("0.000000"));
    // Milliseconds become seconds with six decimals: 1700000000123 / 1000 gives 1700000000.123,
    // written as 1700000000.123000.
    EXPECT_EQ(ORVConversationFetchScheduler::beforeParameter(QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)),
              QStringLiteral("1700000000.123000"));

    QVariantMap failure;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        ORVConversationDidReceivePreviousMessagesNotification, conversation.get(),
        [&](const orv::platform::Notification& n) { failure = n.userInfo; });
    synchronizer->client->answer(0, ORVError(QStringLiteral("NSURLErrorDomain"), -1001), QJsonValue());
    EXPECT_TRUE(failure.contains(QStringLiteral("error")));
    // A failure has to end the fetching state as well, otherwise no older page could be requested
    // again. The next call proves it by raising the count from 1 to 2.
    EXPECT_FALSE(scheduler->fetchingPreviousMessages());
    conversation->loadPreviousMessages();
    EXPECT_EQ(synchronizer->client->callCount(), 2);
}

TEST_F(OutgoingScheduler, TheInAppGateAsksTheHandlerThenTheHostOnTheMainThread) {
    auto host = std::make_shared<HostDelegate>();
    conversation->setDelegate(host);
    const auto message = ownText(QStringLiteral("news"));
    message->setIsFromCurrentUser(false);

    // The host has no answer set yet, so this refusal comes from the handler alone.
    handler->allow = false;
    scheduler->showInAppNotificationForMessage(message, conversation);
    EXPECT_TRUE(handler->shown.empty());

    handler->allow = true;
    host->answer = false;
    scheduler->showInAppNotificationForMessage(message, conversation);
    EXPECT_TRUE(handler->shown.empty());

    host->answer = true;
    // Called from a worker to show that the host is still asked on the main thread. The test
    // thread waits before it joins: joining first would block the very thread on which the host
    // has to answer.
    std::thread worker([&] { scheduler->showInAppNotificationForMessage(message, conversation); });
    const bool shown = orv::test::waitUntil([&] { return !handler->shown.empty(); });
    worker.join();
    // Asserted only after the join, since leaving the function with a joinable std::thread would
    // terminate the program.
    ASSERT_TRUE(shown);
    EXPECT_TRUE(host->onMainThread);
    EXPECT_NE(handler->shown.back(), message) << "the host's answer is about a copy, which is shown";

    // A host without an answer leaves the decision to the handler.
    host->answer = std::nullopt;
    // Without a host answer the original message is shown instead of a copy, and it is there as
    // soon as the call returns.
    scheduler->showInAppNotificationForMessage(message, conversation);
    EXPECT_EQ(handler->shown.back(), message);
}

} // namespace
