/*
 * Checks how a conversation sends, adds and retries messages, refuses postbacks and posts typing
 * notifications. The fixture surrounds one ORVConversation with a manual clock, a recording store
 * and a scripted delegate, and records its message changes, typing posts and log lines for the
 * tests to compare. Tests advance the clock by hand, so typing offsets come out exact. Several
 * tests loop over a table of cases on that one conversation, so a pass begins by resetting what it
 * is about to compare.
 */
#include "ConversationFixtures.h"

#include "model/ORVMessageAction.h"
#include "platform/core/Clock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace orv::test;
using orv::platform::ChangeKind;
using orv::platform::Clock;
using orv::platform::ManualClock;
using orv::platform::NotificationCenter;

namespace {

QString warning(const QString& text) {
    return QStringLiteral("<ORVMESSAGINGSDK::WARNING> ") + text;
}

//! A host delegate whose willSendMessage answer a test chooses; it also notes whether another
//! thread could take the conversation's lock while it ran.
class SendingDelegate : public ORVConversationDelegate {
public:
    // Runs while a message is being sent or retried. The probe thread calls messageCount, which
    // has to wait if the caller still holds the conversation's lock, and this method waits for the
    // probe with a time limit. A held lock therefore shows up as lockFree false after two seconds,
    // where joining the thread would deadlock.
    std::optional<MessagePtr> willSendMessage(const ConversationPtr& conversation, const MessagePtr& message) override {
        ++calls;
        if (conversation) {
            // Detached: were the lock held, the reader finishes only once it is released.
            auto done = std::make_shared<std::promise<void>>();
            auto finished = done->get_future();
            // Both pointers are captured by value: the thread may still be running after the wait
            // has timed out and this method has returned, and the conversation and promise have to
            // outlive it.
            std::thread([conversation, done] {
                (void)conversation->messageCount();
                done->set_value();
            }).detach();
            // Once lockFree is false the left operand ends the expression, so later calls skip the
            // wait and a failing run loses the two seconds only once. The flag is never set back
            // to true, which lets a test check it once after many sends.
            lockFree = lockFree && finished.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        }
        // Three outcomes are possible: an empty optional when no answer is set, a message that
        // replaces the one offered, or an optional holding a null pointer, which makes the
        // conversation send nothing.
        return answer ? answer(message) : std::nullopt;
    }

    std::function<std::optional<MessagePtr>(const MessagePtr&)> answer;
    int calls = 0;
    bool lockFree = true;
};

// Shared setup for the tests below. No dependency manager is installed here, so the conversation
// can send without being the loaded one; the test that needs a manager brings its own.
struct SendingFixture : ::testing::Test {
    void SetUp() override {
        Clock::setCurrent(clock);
        conversation = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
        conversation->setPersistence(persistence);
        conversation->setDelegate(delegate);
        token = conversation->observeMessages([this](const ORVConversation::MessagesChange& change) {
            changes.append(change.kind);
        });
        for (const QString& name : {ORVConversationTypingDidStartNotification, ORVConversationTypingDidStopNotification}) {
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                name, conversation.get(), [this](const orv::platform::Notification& notification) {
                    // An entry joins the kind of post with the milliseconds since the start, as in
                    // stop@3000 for a stop posted three seconds in, so one string comparison
                    // checks both kind and time.
                    typing.append(notification.name == ORVConversationTypingDidStartNotification
                                      ? QStringLiteral("start@%1").arg(clock->nowMs() - start)
                                      : QStringLiteral("stop@%1").arg(clock->nowMs() - start));
                }));
        }
    }
    void TearDown() override { Clock::setCurrent(nullptr); }

    //! Advances the clock to the given offset from the start (due blocks run on the way).
    void at(qint64 offsetMs) { clock->advance(start + offsetMs - clock->nowMs()); }

    static std::shared_ptr<ORVMessage> failedText(const QString& text) {
        auto message = ORVMessage::initWithText(text, QStringLiteral("payload"),
                                                QJsonObject{{QStringLiteral("k"), QStringLiteral("v")}});
        message->setIsFromCurrentUser(true);
        message->setUploadStatus(ORVMessageUploadStatusFailed);
        return message;
    }

    const qint64 start = 1'700'000'000'000;
    // Members are initialised in the order of declaration, so start has to stay above the clock
    // that is built from it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(start);
    std::shared_ptr<RecordingPersistence> persistence = std::make_shared<RecordingPersistence>();
    std::shared_ptr<SendingDelegate> delegate = std::make_shared<SendingDelegate>();
    std::shared_ptr<ORVConversation> conversation;
    orv::platform::ObservationToken token;
    std::vector<orv::platform::ObserverToken> tokens;
    QList<ChangeKind> changes;
    QStringList typing;
    LogCapture log;
};

std::shared_ptr<ORVMessage> textMessage(const QString& text) {
    return ORVMessage::initWithText(text);
}

std::shared_ptr<ORVMessage> locationMessage(bool withCoordinates) {
    auto message = ORVMessage::initWithCoordinates(ORVCoordinates::initWithLatitude(45.5, -73.6), {}, {});
    if (!withCoordinates) {
        message->setCoordinates(nullptr);
    }
    return message;
}

} // namespace

// Each row sends one message and compares what the send leaves behind: an appended message means
// one insertion, one store and an empty log; a refused one means no change, no store and a single
// warning. The checks also apply to what the delegate hands back, so a valid original whose
// replacement is blank or failed is refused too.
TEST_F(SendingFixture, SendChecksAppendOnlyWhatMayBeSent) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ORVMessage>()> message;
        //! The delegate's answer; unset: it does not answer.
        std::function<std::optional<ORVConversation::MessagePtr>(const ORVConversation::MessagePtr&)> answer;
        bool appended;
        QString logged;
    };
    const QString blank = QStringLiteral("Ignoring a message of type text with no text");
    const QString status = QStringLiteral("Ignoring a message with upload status different from ORVMessageUploadStatusUnsent");
    const QString noCoordinates = QStringLiteral("Ignoring a message of type location with no coordinates");
    const Case cases[] = {
        {"text with spaces around it is sent as written", [] { return textMessage(QStringLiteral("  hi \n")); }, {},
         true, {}},
        {"only white space and line breaks", [] { return textMessage(QStringLiteral(" \n\t\r\n ")); }, {}, false, blank},
        {"empty text", [] { return textMessage(QString()); }, {}, false, blank},
        {"location with coordinates", [] { return locationMessage(true); }, {}, true, {}},
        {"location without coordinates", [] { return locationMessage(false); }, {}, false, noCoordinates},
        {"another type needs no text",
         [] {
             auto m = textMessage(QString());
             m->setType(ORVMessageTypeImage);
             return m;
         },
         {}, true, {}},
        {"already failed",
         [] {
             auto m = textMessage(QStringLiteral("x"));
             m->setUploadStatus(ORVMessageUploadStatusFailed);
             return m;
         },
         {}, false, status},
        {"the delegate's replacement is sent", [] { return textMessage(QStringLiteral("original")); },
         [](const ORVConversation::MessagePtr&) { return std::optional(textMessage(QStringLiteral("replaced"))); },
         true, {}},
        {"the delegate returns a failed message",
         [] { return textMessage(QStringLiteral("x")); },
         [](const ORVConversation::MessagePtr&) {
             auto m = textMessage(QStringLiteral("x"));
             m->setUploadStatus(ORVMessageUploadStatusFailed);
             return std::optional(m);
         },
         false, status},
        {"the delegate returns no message", [] { return textMessage(QStringLiteral("x")); },
         [](const ORVConversation::MessagePtr&) { return std::optional<ORVConversation::MessagePtr>(nullptr); }, false,
         QStringLiteral("Ignoring a message that the delegate replaced with no message")},
        {"the delegate blanks the text", [] { return textMessage(QStringLiteral("x")); },
         [](const ORVConversation::MessagePtr&) { return std::optional(textMessage(QStringLiteral("  "))); }, false,
         blank},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replacing the messages comes before the records are cleared and the store count is read,
        // so whatever the reset itself causes is not counted against the send.
        conversation->setMessages({});
        changes.clear();
        log.clear();
        delegate->answer = c.answer;
        delegate->calls = 0;
        const qsizetype stores = persistence->storeCount();
        const auto message = c.message();

        conversation->sendMessage(message);

        EXPECT_EQ(delegate->calls, 1);
        // This is the message passed in, which is marked as the user's even when a replacement is
        // held or nothing is appended.
        EXPECT_TRUE(message->isFromCurrentUser());
        const auto held = conversation->messages();
        if (c.appended) {
            ASSERT_EQ(held.size(), 1);
            EXPECT_EQ(changes, QList<ChangeKind>{ChangeKind::Insertion});
            EXPECT_EQ(persistence->storeCount(), stores + 1);
            EXPECT_EQ(held.first()->conversation(), conversation);
            EXPECT_EQ(held.first()->uploadStatus(), ORVMessageUploadStatusUnsent);
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_TRUE(held.isEmpty());
            EXPECT_TRUE(changes.isEmpty());
            EXPECT_EQ(persistence->storeCount(), stores);
            EXPECT_EQ(log.lines(), QStringList{warning(c.logged)});
        }
    }
    EXPECT_TRUE(delegate->lockFree);

    // The text goes out as the user wrote it; the replacement is what is held.
    conversation->setMessages({});
    // The loop checks only counts, so the text itself is checked here: the spaces and line break
    // survive, although the blank check ignores them, and with two messages held the last one
    // carries the replacement's text r and not o.
    delegate->answer = {};
    conversation->sendMessage(textMessage(QStringLiteral("  hi \n")));
    EXPECT_EQ(conversation->messages().first()->text(), QStringLiteral("  hi \n"));
    delegate->answer = [](const ORVConversation::MessagePtr&) { return std::optional(textMessage(QStringLiteral("r"))); };
    conversation->sendMessage(textMessage(QStringLiteral("o")));
    EXPECT_EQ(conversation->messages().last()->text(), QStringLiteral("r"));
}

// The comparison goes by conversation identifier and not by object: conversation and current are
// two objects throughout, yet the row with c1 on both sides sends. A conversation with an empty
// identifier of its own sends too, while an empty current identifier does not match c1.
TEST_F(SendingFixture, OnlyTheEnginesCurrentConversationSends) {
    FacadeManager facade;
    ASSERT_TRUE(facade.manager);
    const auto current = ORVConversation::initWithAppId(QStringLiteral("app"), makeUser());
    facade.manager->loadConversation(current);

    struct Case {
        QString own;
        QString currentId;
        bool sent;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("c1"), true},         // not on the service yet
        {QStringLiteral("c1"), QStringLiteral("c1"), true},
        {QStringLiteral("c1"), QStringLiteral("c2"), false},
        {QStringLiteral("c1"), QString(), false}, // a current one without an identifier is another
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.own + QLatin1Char('/') + c.currentId).toStdString());
        conversation->setMessages({});
        conversation->setConversationId(c.own);
        current->setConversationId(c.currentId);
        log.clear();
        conversation->sendMessage(textMessage(QStringLiteral("x")));
        EXPECT_EQ(conversation->messageCount(), c.sent ? 1 : 0);
        if (!c.sent) {
            EXPECT_EQ(log.lines(), QStringList{warning(QStringLiteral(
                                       "Unable to send messages to conversations if they are not the active "
                                       "conversation. Load conversation first."))});
        }
    }

    // Without a current conversation any conversation sends.
    OrvMessagingSdk::setDependencyManager(nullptr);
    conversation->setMessages({});
    conversation->sendMessage(textMessage(QStringLiteral("x")));
    EXPECT_EQ(conversation->messageCount(), 1);
}

// A message counts as already held when it is the user's, is sent and differs from a held one only
// in its date. Such a repeat returns false and changes nothing; the same text unsent, or a repeat
// from another author, is appended again.
TEST_F(SendingFixture, AddingSkipsOnlyTheUsersSentMessageAlreadyHeld) {
    const auto ownSent = [](qint64 ms) {
        auto message = ORVMessage::initWithText(QStringLiteral("hello"));
        message->setIsFromCurrentUser(true);
        message->setUserId(QStringLiteral("me"));
        message->setUploadStatus(ORVMessageUploadStatusSent);
        message->setDate(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
        return message;
    };
    EXPECT_TRUE(conversation->addMessage(ownSent(1000)));
    EXPECT_FALSE(conversation->addMessage(ownSent(5000))); // equal but for the date
    EXPECT_EQ(conversation->messageCount(), 1);

    // Unsent messages and other authors' messages are always appended.
    const auto unsent = ownSent(1000);
    unsent->setUploadStatus(ORVMessageUploadStatusUnsent);
    EXPECT_TRUE(conversation->addMessage(unsent));
    const auto agent = [] {
        return ORVMessage::initWithDictionary(messageJson(QString(), 1, QStringLiteral("agent"), QStringLiteral("hi")));
    };
    EXPECT_TRUE(conversation->addMessage(agent()));
    EXPECT_TRUE(conversation->addMessage(agent()));
    EXPECT_EQ(conversation->messageCount(), 4);
    EXPECT_FALSE(conversation->addMessage(nullptr));
    EXPECT_EQ(changes.size(), 4);
}

// retryMessage builds a new message from the failed one and puts it through the same sending
// checks. The failed message leaves the list only if the copy passes, so a refused retry does not
// cost the user the message.
TEST_F(SendingFixture, RetryReplacesAFailedMessageOnlyWhenTheCopyMaySend) {
    // Not failed: only a warning.
    const auto sent = failedText(QStringLiteral("sent"));
    sent->setUploadStatus(ORVMessageUploadStatusSent);
    conversation->setMessages({sent});
    changes.clear();
    conversation->retryMessage(sent);
    EXPECT_EQ(conversation->messages(), ORVConversation::MessageList{sent});
    EXPECT_EQ(log.lines(), QStringList{warning(QStringLiteral("Tried to retry a message that did not fail."))});

    // A failed text: removed without a change record, a fresh unsent copy appended and observed.
    const auto before = ORVMessage::initWithDictionary(messageJson(QStringLiteral("a"), 0));
    const auto failed = failedText(QStringLiteral("again"));
    conversation->setMessages({before, failed});
    changes.clear();
    conversation->startTyping();
    conversation->retryMessage(failed);
    const auto held = conversation->messages();
    ASSERT_EQ(held.size(), 2);
    EXPECT_EQ(held.first(), before);
    const auto copy = held.last();
    EXPECT_NE(copy, failed);
    EXPECT_EQ(copy->uploadStatus(), ORVMessageUploadStatusUnsent);
    EXPECT_EQ(copy->text(), QStringLiteral("again"));
    EXPECT_EQ(copy->payload(), QStringLiteral("payload"));
    EXPECT_EQ(copy->metadata(), failed->metadata());
    EXPECT_TRUE(copy->isFromCurrentUser());
    // The list went from before and failed to before and copy, yet only the insertion is recorded;
    // an observer gets no notice of the removal.
    EXPECT_EQ(changes, QList<ChangeKind>{ChangeKind::Insertion});
    EXPECT_FALSE(conversation->lastTypingStartEvent().isValid()); // typing ended with the send
    EXPECT_TRUE(delegate->lockFree);

    // A failed location is retried as a location.
    auto failedLocation = locationMessage(true);
    failedLocation->setUploadStatus(ORVMessageUploadStatusFailed);
    conversation->setMessages({failedLocation});
    conversation->retryMessage(failedLocation);
    ASSERT_EQ(conversation->messageCount(), 1);
    EXPECT_EQ(conversation->messages().first()->type(), ORVMessageTypeLocation);
    EXPECT_TRUE(conversation->messages().first()->hasCoordinates());

    // A copy that is refused keeps the failed message for another try.
    struct Refusal {
        const char* name;
        std::shared_ptr<ORVMessage> failed;
        std::function<std::optional<ORVConversation::MessagePtr>(const ORVConversation::MessagePtr&)> answer;
    };
    auto failedImage = failedText(QString());
    failedImage->setType(ORVMessageTypeImage); // retried as text, which has none
    const Refusal refusals[] = {
        {"the delegate answers a failed message", failedText(QStringLiteral("x")),
         [](const ORVConversation::MessagePtr& m) {
             m->setUploadStatus(ORVMessageUploadStatusFailed);
             return std::optional(m);
         }},
        {"the delegate answers no message", failedText(QStringLiteral("x")),
         [](const ORVConversation::MessagePtr&) { return std::optional<ORVConversation::MessagePtr>(nullptr); }},
        {"a failed message without text", failedImage, {}},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        conversation->setMessages({r.failed});
        delegate->answer = r.answer;
        changes.clear();
        conversation->retryMessage(r.failed);
        // Lists of shared pointers are compared by address, so this holds only if the very same
        // failed message is still there and not an equal copy.
        EXPECT_EQ(conversation->messages(), ORVConversation::MessageList{r.failed});
        EXPECT_TRUE(changes.isEmpty());
    }
}

// Two kinds of refusal are told apart. A missing action or one already processing is only logged
// and the completion is not called; a postback that gets as far as the facade without an
// initialised library calls it once with a 400 error.
TEST_F(SendingFixture, PostbackRefusalsAreLoggedAndTheFacadeAnswersOnce) {
    int answers = 0;
    std::optional<ORVError> answered;
    const auto completion = [&](const std::optional<ORVError>& error) {
        ++answers;
        answered = error;
    };

    conversation->postback(nullptr, completion);
    const auto action = ORVMessageAction::initWithDictionary(
        QJsonObject{{QStringLiteral("_id"), QStringLiteral("a1")}, {QStringLiteral("type"), QStringLiteral("postback")}});
    action->setUiState(ORVMessageActionUIStateProcessing);
    conversation->postback(action, completion);
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(log.lines(), (QStringList{warning(QStringLiteral("Ignoring a postback with nil action")),
                                        warning(QStringLiteral("Ignoring a postback on action that is currently processing"))}));

    // Without an initialised library the facade refuses it, and says so once.
    action->setUiState(QString());
    conversation->postback(action, completion);
    processEvents();
    EXPECT_EQ(answers, 1);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->domain, ORVErrorDomainIdentifier);
    EXPECT_EQ(answered->code, 400);
    EXPECT_FALSE(answered->userInfo.value(ORVErrorDescriptionIdentifier).toString().isEmpty());
}

// Posts follow three intervals. A start posts at once unless one was posted within 10 s; typing
// runs out 10 s after the latest start; the stop follows after a buffer of 1 s. With starts at 0
// and 5000 the timer runs to 15000 and the stop comes at 16000. A start at 10500 falls in the
// buffer that began at 10000: the pending stop is dropped, a new start is posted as more than 10 s
// have passed, and the stop moves to 21500.
TEST_F(SendingFixture, TypingPostsStartsAndStopsOnItsTimeline) {
    enum Op { Start, Stop, Send };
    struct Step {
        qint64 atMs;
        Op op;
    };
    struct Case {
        const char* name;
        QList<Step> steps;
        QStringList posted;
    };
    // An explicit stop goes straight to the buffer, so a stop at 2000 is posted at 3000. A start
    // at 2500 cancels it, posts nothing itself because the start at 0 is less than 10 s old, and
    // moves the stop to 2500 + 11000 = 13500.
    const Case cases[] = {
        {"one start, then the timer and the buffer", {{0, Start}}, {QStringLiteral("start@0"), QStringLiteral("stop@11000")}},
        {"a second start within 10 s posts nothing new",
         {{0, Start}, {5000, Start}},
         {QStringLiteral("start@0"), QStringLiteral("stop@16000")}},
        {"a start after 10 s ends the buffer without a stop",
         {{0, Start}, {10500, Start}},
         {QStringLiteral("start@0"), QStringLiteral("start@10500"), QStringLiteral("stop@21500")}},
        {"a stop ends typing after the buffer", {{0, Start}, {2000, Stop}},
         {QStringLiteral("start@0"), QStringLiteral("stop@3000")}},
        {"typing again within the buffer posts no stop",
         {{0, Start}, {2000, Stop}, {2500, Start}},
         {QStringLiteral("start@0"), QStringLiteral("stop@13500")}},
        {"sending ends typing without a stop", {{0, Start}, {1000, Send}}, {QStringLiteral("start@0")}},
        {"sending within the buffer drops the stop", {{0, Start}, {2000, Stop}, {2500, Send}},
         {QStringLiteral("start@0")}},
        {"a stop while idle posts nothing", {{0, Stop}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Typing left from the previous row is cancelled before the clock jumps back, so no block
        // scheduled for a later time carries over into this row's timeline.
        conversation->cancelTyping();
        clock->setNow(start);
        typing.clear();
        for (const auto& step : c.steps) {
            // Advancing first lets timers due on the way run before the step: at 10500 the 10 s
            // timer has already fired when the second start arrives.
            at(step.atMs);
            switch (step.op) {
            case Start:
                conversation->startTyping();
                break;
            case Stop:
                conversation->stopTyping();
                break;
            case Send:
                conversation->sendMessage(textMessage(QStringLiteral("x")));
                break;
            }
        }
        // This is far beyond the latest expected stop at 21500, so a stop that should have been
        // dropped would have been posted by now.
        at(60'000);
        EXPECT_EQ(typing, c.posted);
        EXPECT_FALSE(conversation->lastTypingStartEvent().isValid());
        EXPECT_FALSE(conversation->lastUploadedTypingStartEvent().isValid());
    }
}

// Typing blocks queued on the clock can come due after the conversation is gone. Passing means
// that running them then does no harm; there is nothing left to compare.
TEST_F(SendingFixture, AReleasedConversationLeavesNoTypingWorkBehind) {
    conversation->startTyping();
    conversation->stopTyping();
    conversation->startTyping();
    token.reset();
    tokens.clear();
    conversation.reset();
    at(60'000); // the timer and the buffer find nothing to call
    SUCCEED();
}
