// The facade's conversation operations against the stand-in service: the current conversation,
// making another one current, listing, creating and updating, the refusals without a user, and
// the host's conversation delegate on whichever conversation is current. The refusals before
// initialisation are in the facade's refusal table.
#include "engine/ORVDependencyManager.h"
#include "engine/realtime/ORVConversationMonitor.h"
#include "foundation/ORVConversationStorageManager.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "ui/screens/ORVConversationListDelegate.h"

#include "support/CompletionRecorder.h"
#include "support/StandInService.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <thread>

namespace {

using orv::platform::Clock;
using orv::platform::ManualClock;
using orv::test::Answer;
using orv::test::recordInto;
using orv::test::StandInService;

using ConversationList = QList<std::shared_ptr<ORVConversation>>;

// Answered on the main thread without a request, before the set-up as after it.
TEST(FacadeConversationsLocal, AnswersWithoutARequest) {
    // No fixture stands behind this test, so nothing has been initialised for it. An update with
    // no name, description, icon or metadata has nothing to send and counts as a success: the
    // completion has already run when the call returns, with no error and an empty dictionary.
    Answer update;
    OrvMessagingSdk::updateConversationById(QStringLiteral("c1"), {}, {}, {}, std::nullopt, recordInto(update));
    EXPECT_EQ(update.calls, 1);
    EXPECT_TRUE(update.onMainThread);
    EXPECT_FALSE(update.error.has_value());
    EXPECT_TRUE(update.userInfo.isEmpty());

    // A single image among the first messages is enough to refuse the whole creation, even though
    // the text message before it would pass. The refusal also comes before the call returns, which
    // is why the count is read without waiting.
    auto image = ORVMessage::init();
    image->setType(ORVMessageTypeImage);
    Answer create;
    OrvMessagingSdk::createConversation(QStringLiteral("n"), {}, {}, {}, std::nullopt,
                                        QList<std::shared_ptr<ORVMessage>>{ORVMessage::initWithText(QStringLiteral("hi")), image},
                                        recordInto(create));
    EXPECT_EQ(create.calls, 1);
    EXPECT_TRUE(create.onMainThread);
    ASSERT_TRUE(create.error.has_value());
    EXPECT_EQ(create.error->domain, QStringLiteral("com.orvex"));
    EXPECT_EQ(create.error->code, 999);
    EXPECT_TRUE(create.userInfo.isEmpty());

    // The empty list is the edge case: it counts as text only, while a list holding just the image
    // does not.
    EXPECT_TRUE(OrvMessagingSdk::messagesAreTextOnly({}));
    EXPECT_FALSE(OrvMessagingSdk::messagesAreTextOnly({image}));
}

// Adds nothing to its base, because the tests only compare pointers: they check which delegate a
// conversation holds, not what it is told. A pure virtual method added to the base would stop the
// tests from compiling here.
struct RecordingDelegate : ORVConversationDelegate {};
struct ListDelegate : ORVConversationListDelegate {};

// Each test gets a fresh fixture object, and with it its own service, home directory, clock and
// identifiers. The facade, however, is static and outlives the fixture, so whatever a test leaves
// in it has to be undone in TearDown. A test calls initialise() first, then either logs a user in
// or lets the first creation make one.
class FacadeConversations : public ::testing::Test {
protected:
    void SetUp() override {
        ORV_START_STAND_IN(service);
        // Ties the integration to appId. The tokens minted in login() and the lookup in
        // serviceConversation() use the same appId, so the three have to stay in agreement.
        service.putIntegration(integrationId, {{QStringLiteral("appId"), appId}});
        Clock::setCurrent(clock);
        OrvMessagingSdk::setDidBecomeActiveOnce(true);
        ORVGetOrGenerateUniqueDeviceIdentifier();
    }

    // Undoes the static state while the members it leans on still exist: the fixture's service and
    // clock are only destroyed after this method returns. The events are turned after destroy() so
    // that work already queued can run now and not in the next test, and the manual clock is taken
    // away last because that work may still ask for the time.
    void TearDown() override {
        OrvMessagingSdk::destroy();
        OrvMessagingSdk::setConversationDelegate({});
        orv::test::processEvents(50);
        Clock::setCurrent(nullptr);
    }

    bool initialise() {
        auto settings = ORVSettings::settingsWithIntegrationId(integrationId);
        settings->setConfigBaseUrl(service.baseUrl());
        Answer init;
        OrvMessagingSdk::initWithSettings(settings, recordInto(init));
        return runUntil([&] { return init.calls > 0; }) && !init.error;
    }

    // The token is minted for the same external identifier that is passed to the facade. As in
    // initialise(), false covers both a missing answer and a failed login, so one ASSERT_TRUE
    // around the call is enough.
    bool login(const QString& externalId) {
        Answer answer;
        OrvMessagingSdk::login(externalId, service.mintJwt(externalId, 600, appId), recordInto(answer));
        return wait(answer) && !answer.error;
    }

    // Looks only at the number of calls, so it is true for a refusal as well. Callers check the
    // error themselves.
    bool wait(const Answer& answer) {
        return runUntil([&] { return answer.calls > 0; });
    }

    // The library's timers (the fetch's next turn, realtime delays) run on the manual clock.
    bool runUntil(const std::function<bool()>& done) { return orv::test::waitAdvancingClock(*clock, done); }

    // Returns the new conversation's identifier, or an empty string when no answer came, when it
    // carried an error or when it held no conversation. Callers therefore need only one check for
    // emptiness.
    QString create(const QString& name) {
        Answer answer;
        OrvMessagingSdk::createConversation(name, {}, {}, {}, std::nullopt, std::nullopt, recordInto(answer));
        if (!wait(answer) || answer.error) {
            return {};
        }
        // QVariant::value gives a default-constructed pointer when the key is absent or holds
        // another type, so the null check on the next line covers both cases.
        const auto created = answer.userInfo.value(ORVConversationIdentifier).value<std::shared_ptr<ORVConversation>>();
        return created ? created->conversationId() : QString();
    }

    // The counts add up over the whole test. A check on one step therefore either knows the total
    // so far or takes the count beforehand and compares with it.
    int countOf(const QString& route) const { return int(service.requests(route).size()); }
    // Reads what has arrived at the service, not what the library holds in memory. An identifier
    // that is not found gives an empty object, whose fields read as empty strings, so a comparison
    // with an expected name fails without a crash.
    QJsonObject serviceConversation(const QString& conversationId) const {
        for (const auto& value : service.conversations(appId)) {
            if (value.toObject().value(QStringLiteral("_id")).toString() == conversationId) {
                return value.toObject();
            }
        }
        return {};
    }

    const QString integrationId = orv::test::uniqueWord(QStringLiteral("facadeconv"));
    // Built from integrationId, which must stay declared above it, since members are initialised
    // in the order of their declaration.
    const QString appId = integrationId + QStringLiteral("app");
    StandInService service;
    orv::test::TemporaryHome home;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

// Without a user the service knows, the load is refused; the first creation makes the user and
// its conversation, which becomes current with the host's delegate given before initialisation.
TEST_F(FacadeConversations, CreateWithoutAUserThenLoadAndUpdate) {
    const auto delegate = std::make_shared<RecordingDelegate>();
    OrvMessagingSdk::setConversationDelegate(delegate);
    ASSERT_TRUE(initialise());
    // There is a current conversation object right after initialisation, before any has been
    // created on the service. The assertion ends the test here if there is none, because the next
    // line dereferences it.
    ASSERT_TRUE(OrvMessagingSdk::conversation());
    EXPECT_EQ(OrvMessagingSdk::conversation()->delegate(), delegate);

    Answer early;
    OrvMessagingSdk::loadConversation(QStringLiteral("c1"), recordInto(early));
    ASSERT_TRUE(wait(early));
    EXPECT_TRUE(early.onMainThread);
    ASSERT_TRUE(early.error.has_value());
    EXPECT_EQ(early.error->code, 400);
    // No subscribe request was recorded, so the 400 is the library's own refusal and not an answer
    // of the service to that request.
    EXPECT_EQ(countOf(QStringLiteral("subscribe")), 0);

    Answer created;
    OrvMessagingSdk::createConversation(QStringLiteral("First"), QStringLiteral("about"), {}, {},
                                        QJsonObject{{QStringLiteral("k"), QStringLiteral("v")}},
                                        QList<std::shared_ptr<ORVMessage>>{ORVMessage::initWithText(QStringLiteral("hello"))},
                                        recordInto(created));
    ASSERT_TRUE(wait(created));
    ASSERT_FALSE(created.error.has_value());
    // Read straight after the completion: by then the current conversation is already the new one.
    // It has to carry the same delegate as the conversation that was current before the creation.
    const QString first = OrvMessagingSdk::conversation()->conversationId();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(OrvMessagingSdk::conversation()->delegate(), delegate);
    const QJsonObject onService = serviceConversation(first);
    EXPECT_EQ(onService.value(QStringLiteral("displayName")).toString(), QStringLiteral("First"));
    EXPECT_EQ(onService.value(QStringLiteral("messages")).toArray().size(), 1);

    // The current conversation again: answered at once, nothing sent.
    Answer same;
    OrvMessagingSdk::loadConversation(first, recordInto(same));
    // Checked without waiting, so a completion put off to a later turn of the event loop would
    // fail here.
    EXPECT_EQ(same.calls, 1);
    EXPECT_FALSE(same.error.has_value());
    EXPECT_EQ(countOf(QStringLiteral("subscribe")), 0);

    Answer updated;
    OrvMessagingSdk::updateConversationById(first, QStringLiteral("Renamed"), {}, {}, std::nullopt,
                                            recordInto(updated));
    ASSERT_TRUE(wait(updated));
    EXPECT_FALSE(updated.error.has_value());
    EXPECT_EQ(serviceConversation(first).value(QStringLiteral("displayName")).toString(), QStringLiteral("Renamed"));
    // The update named only a new display name. The description is still the one given at
    // creation, which shows that an empty argument means unchanged and not cleared.
    EXPECT_EQ(serviceConversation(first).value(QStringLiteral("description")).toString(), QStringLiteral("about"));

    // An identifier that cannot name a path never reaches the service.
    Answer unusable;
    OrvMessagingSdk::updateConversationById(QStringLiteral(".."), QStringLiteral("n"), {}, {}, std::nullopt,
                                            recordInto(unusable));
    ASSERT_TRUE(wait(unusable));
    EXPECT_TRUE(unusable.error.has_value());
    // The one update on record is the renaming above; the call with \"..\" has added none.
    EXPECT_EQ(countOf(QStringLiteral("conversation.update")), 1);
}

// A logged-in user with several conversations: the stored list answers at once, and loading
// another conversation makes it current with the host's delegate, which follows later changes.
TEST_F(FacadeConversations, ListAndSwitchTheCurrentConversation) {
    ASSERT_TRUE(initialise());
    ASSERT_TRUE(login(QStringLiteral("nora")));
    const QString first = create(QStringLiteral("First"));
    ASSERT_FALSE(first.isEmpty());
    const QString second = create(QStringLiteral("Second"));
    ASSERT_FALSE(second.isEmpty());
    // A second login of the user brings the stored list with both.
    Answer logout;
    OrvMessagingSdk::logoutWithCompletionHandler(recordInto(logout));
    ASSERT_TRUE(wait(logout));
    ASSERT_TRUE(login(QStringLiteral("nora")));

    // Taken after the second login, so that any request for the list made up to here is not
    // charged to getConversations() below.
    const int listRequests = countOf(QStringLiteral("conversation.list"));
    ConversationList listed;
    int listCalls = 0;
    OrvMessagingSdk::getConversations([&](const std::optional<ORVError>& error, const ConversationList& list) {
        ++listCalls;
        EXPECT_FALSE(error.has_value());
        listed = list;
    });
    // The handler writes to locals by reference and the count is read at once: the stored list is
    // delivered before getConversations() returns.
    EXPECT_EQ(listCalls, 1);
    QStringList ids;
    for (const auto& conversation : listed) {
        ids.append(conversation->conversationId());
    }
    // Both lists are sorted because the test checks which conversations are stored, not their
    // order.
    ids.sort();
    QStringList expected{first, second};
    expected.sort();
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(countOf(QStringLiteral("conversation.list")), listRequests);

    const auto delegate = std::make_shared<RecordingDelegate>();
    OrvMessagingSdk::setConversationDelegate(delegate);
    EXPECT_EQ(OrvMessagingSdk::conversation()->delegate(), delegate);
    // Does not assume which of the two is current after the second login. If it is the first, the
    // second is loaded, and the other way round, so the load below is always a real switch and not
    // the shortcut for the current conversation.
    const QString other = OrvMessagingSdk::conversation()->conversationId() == first ? second : first;

    // The earlier steps may have subscribed already, so the load is measured as one request more
    // than this count.
    const int subscribes = countOf(QStringLiteral("subscribe"));
    Answer loaded;
    OrvMessagingSdk::loadConversation(other, recordInto(loaded));
    ASSERT_TRUE(wait(loaded));
    EXPECT_TRUE(loaded.onMainThread);
    EXPECT_FALSE(loaded.error.has_value());
    EXPECT_EQ(countOf(QStringLiteral("subscribe")), subscribes + 1);
    // The switch is waited for on its own, since the load's completion is not taken as proof that
    // the current conversation has changed.
    ASSERT_TRUE(runUntil([&] { return OrvMessagingSdk::conversation()->conversationId() == other; }));
    EXPECT_EQ(OrvMessagingSdk::conversation()->delegate(), delegate);

    // Cleared: no conversation keeps the host's old delegate.
    OrvMessagingSdk::setConversationDelegate({});
    EXPECT_EQ(OrvMessagingSdk::conversation()->delegate(), nullptr);

    const auto list = std::make_shared<ListDelegate>();
    OrvMessagingSdk::setConversationListDelegate(list);
    EXPECT_EQ(OrvMessagingSdk::conversationListDelegate(), list);
}

// More than a page of conversations: the login stores the first page, the next one is fetched
// into the stored list on request.
TEST_F(FacadeConversations, PagingTheStoredList) {
    ASSERT_TRUE(initialise());
    EXPECT_FALSE(OrvMessagingSdk::hasMoreConversations());
    ASSERT_TRUE(login(QStringLiteral("pia")));
    // Eleven is one more than the ten that the stored list holds after login, so exactly one
    // conversation is left for the second page.
    for (int i = 0; i < 11; ++i) {
        ASSERT_FALSE(create(QStringLiteral("C%1").arg(i)).isEmpty());
    }
    Answer logout;
    OrvMessagingSdk::logoutWithCompletionHandler(recordInto(logout));
    ASSERT_TRUE(wait(logout));
    // The creations and the first login may have asked for the list too. Only a count above this
    // one shows that a request was made after the second login.
    const int refreshes = countOf(QStringLiteral("conversation.list"));
    ASSERT_TRUE(login(QStringLiteral("pia")));
    // The realtime subscription replaces the stored list with the first page; page after it.
    const auto monitor = OrvMessagingSdk::dependencyManager()->conversationMonitor();
    ASSERT_TRUE(runUntil([&] { return monitor->isConnected(); }));
    ASSERT_TRUE(runUntil([&] { return countOf(QStringLiteral("conversation.list")) > refreshes; }));
    // A recorded request does not mean that its answer has been stored. These turns give the
    // answer time to arrive, so that it does not replace the list after the next page has been
    // added.
    orv::test::processEvents(100);
    // Reads the size of the stored list through the facade. The handler writes to a local by
    // reference, which relies on getConversations() answering before it returns. The starting
    // value of -1 tells a handler that never ran from an empty list.
    const auto stored = [] {
        qsizetype count = -1;
        OrvMessagingSdk::getConversations(
            [&count](const std::optional<ORVError>&, const ConversationList& list) { count = list.size(); });
        return count;
    };
    EXPECT_EQ(stored(), 10);
    EXPECT_TRUE(OrvMessagingSdk::hasMoreConversations());

    int calls = 0;
    bool onMain = false;
    std::optional<ORVError> error;
    OrvMessagingSdk::getMoreConversations([&](const std::optional<ORVError>& answer) {
        ++calls;
        error = answer;
        onMain = orv::platform::MainQueue::isMainThread();
    });
    ASSERT_TRUE(runUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(error.has_value());
    // The completion carries only an error, so the outcome is read from the stored list: the ten
    // of the first page plus the one fetched make 11, and with that nothing more is left to fetch.
    EXPECT_EQ(stored(), 11);
    EXPECT_FALSE(OrvMessagingSdk::hasMoreConversations());
}

// One conversation by identifier: fetched when there is no stored copy, then read from storage;
// an unknown one answers the service's error; a blank or unusable one is refused.
TEST_F(FacadeConversations, ConversationByIdFromTheServiceOrTheStore) {
    ASSERT_TRUE(initialise());
    ASSERT_TRUE(login(QStringLiteral("otto")));
    const QString first = create(QStringLiteral("First"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(create(QStringLiteral("Second")).isEmpty());
    // The second creation has moved the current conversation on. Looking up the first one
    // therefore cannot be satisfied by the current conversation.
    ASSERT_NE(OrvMessagingSdk::conversation()->conversationId(), first);
    // As on a device that never held it.
    OrvMessagingSdk::dependencyManager()->conversationStorageManager()->clearStorage();

    struct Found {
        int calls = 0;
        bool onMain = false;
        std::optional<ORVError> error;
        std::shared_ptr<ORVConversation> conversation;
    };
    // Looks one conversation up and waits for the answer. The result of the wait is dropped on
    // purpose of the checks: without an answer the caller sees calls at 0. The record is shared
    // with the completion, so it stays valid even if the answer comes after this function has
    // returned.
    const auto byId = [this](const QString& conversationId) {
        auto found = std::make_shared<Found>();
        OrvMessagingSdk::conversationById(
            conversationId, [found](const std::optional<ORVError>& error, const std::shared_ptr<ORVConversation>& c) {
                ++found->calls;
                found->onMain = orv::platform::MainQueue::isMainThread();
                found->error = error;
                found->conversation = c;
            });
        runUntil([&] { return found->calls > 0; });
        return found;
    };

    const auto fetched = byId(first);
    EXPECT_EQ(fetched->calls, 1);
    EXPECT_TRUE(fetched->onMain);
    EXPECT_FALSE(fetched->error.has_value());
    ASSERT_TRUE(fetched->conversation);
    EXPECT_EQ(fetched->conversation->conversationId(), first);
    EXPECT_EQ(fetched->conversation->displayName(), QStringLiteral("First"));
    EXPECT_EQ(countOf(QStringLiteral("conversation.get")), 1);

    const auto stored = byId(first);
    EXPECT_TRUE(stored->onMain);
    ASSERT_TRUE(stored->conversation);
    EXPECT_EQ(stored->conversation->conversationId(), first);
    // Still one fetch in total: the first lookup has put the conversation into the store, and the
    // second is served from there.
    EXPECT_EQ(countOf(QStringLiteral("conversation.get")), 1);

    const auto unknown = byId(QStringLiteral("nosuchconversation"));
    EXPECT_EQ(unknown->calls, 1);
    EXPECT_TRUE(unknown->error.has_value());
    EXPECT_EQ(unknown->conversation, nullptr);

    // Both identifiers are refused with code 400, and only the text tells a missing one from one
    // that cannot be used in a path.
    const struct {
        QString id;
        QString text;
    } refused[] = {
        {QString(), QStringLiteral("Get Conversation by ID called with null or empty conversation ID. Ignoring!")},
        {QStringLiteral(".."), QStringLiteral("Get Conversation by ID called with an unusable conversation ID. Ignoring!")},
    };
    // Taken after the unknown identifier, whose lookup may have added a request of its own.
    const int fetches = countOf(QStringLiteral("conversation.get"));
    for (const auto& c : refused) {
        const auto answer = byId(c.id);
        EXPECT_EQ(answer->calls, 1);
        ASSERT_TRUE(answer->error.has_value());
        EXPECT_EQ(answer->error->code, 400);
        // Here the text sits in the error's own dictionary. The login and logout refusals in the
        // gates test leave that dictionary empty and pass the text in the completion's second
        // argument.
        EXPECT_EQ(answer->error->userInfo.value(ORVErrorDescriptionIdentifier).toString(), c.text);
    }
    EXPECT_EQ(countOf(QStringLiteral("conversation.get")), fetches);
}

} // namespace
