// The facade's gates once the library has settings: a second initialisation, login and logout
// while a screen is shown or with the same user, and destroy while a screen is shown, after a
// real initialisation against the stand-in messaging service.
#include "engine/ORVConfigFetchScheduler.h"
#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVSettings.h"
#include "model/ORVUser.h"
#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "ui/conversation/ORVConversationViewController.h"
#include "ui/screens/ORVConversationListViewController.h"

#include "support/CompletionRecorder.h"
#include "support/StandInService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

namespace {

using orv::platform::Clock;
using orv::platform::ManualClock;
using orv::test::LogCapture;
using orv::test::StandInService;

using orv::test::Answer;
using orv::test::recordInto;

// Sets both screens to an absolute state: each one gets either its appear or its disappear call,
// so nothing carries over from an earlier case. The controllers are destroyed on return, yet the
// gates still see the screens as shown, so the state they read does not live in these objects.
void showScreens(bool conversation, bool list) {
    ORVConversationViewController conversationScreen;
    ORVConversationListViewController listScreen;
    conversation ? conversationScreen.viewDidAppear() : conversationScreen.viewDidDisappear();
    list ? listScreen.viewDidAppear() : listScreen.viewDidDisappear();
}

// In the table test these texts are compared exactly and mostly twice: as the description in the
// answer and, behind the level prefix, as the log line.
const QString kInitTwice = QStringLiteral("Init called more than once, aborting init sequence!");
const QString kNoJwt = QStringLiteral("Login called with nil or empty jwt. Ignoring!");
const QString kOnConversation =
    QStringLiteral("Tried to switch users while on the conversation screen. Ignoring!");
const QString kOnList =
    QStringLiteral("Tried to switch users while on the conversation list screen. Ignoring!");
const QString kAliceAlreadyIn = QStringLiteral("User alice is already logged in. Ignoring!");
const QString kAlreadyInLogged = QStringLiteral("User is already logged in. Ignoring!");
const QString kNoUser = QStringLiteral("Logout called, but no user was logged in. Ignoring!");

// Unlike a fixture that initialises in SetUp, this one leaves the moment to the test, so that
// calls can be made before, during and after the configuration fetch. The settings are kept as a
// member because the tests change the identity on the very object the library holds.
class FacadeGates : public ::testing::Test {
protected:
    void SetUp() override {
        ORV_START_STAND_IN(service);
        Clock::setCurrent(clock);
        // Made after the service has been started, because settingsFor() reads the service's base
        // URL.
        settings = settingsFor(StandInService::defaultIntegrationId());
    }

    // The screens are hidden first because destroy() is refused while one is shown, and the
    // library would then stay initialised for the next test. If a test has already destroyed the
    // library, the second call only logs a warning.
    void TearDown() override {
        showScreens(false, false);
        OrvMessagingSdk::destroy();
        orv::test::processEvents(50);
        Clock::setCurrent(nullptr);
    }

    // Gives a new object on each call, even for the same identifier. The table uses this to offer
    // the library settings that are equal in content but not the ones it holds.
    std::shared_ptr<ORVSettings> settingsFor(const QString& integrationId) const {
        auto made = ORVSettings::settingsWithIntegrationId(integrationId);
        made->setConfigBaseUrl(service.baseUrl());
        return made;
    }

    // Only starts the set-up. Nothing is waited for, so a test can act while the fetch is still
    // under way.
    void initialise() { OrvMessagingSdk::initWithSettings(settings, recordInto(initAnswer)); }

    //! Lets the configuration fetch run until the host's completion has been answered and the
    //! set-up has ended (the answer comes from within it).
    bool completeInitialisation() {
        clock->advance(0);
        return orv::test::waitUntil([&] {
            // The manager is read anew on each turn and checked for null before its scheduler is
            // asked.
            const auto manager = OrvMessagingSdk::dependencyManager();
            return initAnswer.calls > 0 && manager && manager->configFetchScheduler()->isInitializationComplete();
        });
    }

    // Writes straight into the settings the library holds, bypassing login(). That puts the
    // library into a given state without a request, including states such as an external
    // identifier with a blank token. It can be const because only the object pointed to changes.
    void setIdentity(const QString& externalId, const QString& jwt) const {
        settings->setExternalId(externalId);
        settings->setJwt(jwt);
    }

    StandInService service;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    orv::test::TemporaryHome home;
    std::shared_ptr<ORVSettings> settings;
    Answer initAnswer;
};

// One row of the table: the state before the call, the call itself, and the level and text
// expected from it. The call takes its completion as an argument, so the loop can hand each row a
// recorder of its own.
struct GateCase {
    const char* name;
    QString externalId; // the identity the settings hold
    QString jwt;
    bool conversationShown;
    bool listShown;
    std::function<void(ORVErrorUserInfoCompletion)> call;
    QString level;
    QString text;
    QString logged = {}; // the log line's text when it differs from the answer's
};

// The same table while the first configuration fetch is still under way and once initialisation
// has completed: the gates hold as soon as the library has settings.
class FacadeGatesRefusals : public FacadeGates, public ::testing::WithParamInterface<bool> {};

// Runs each row on a worker thread and checks four things: the answer came once and before the
// call returned, it came on the calling thread, exactly one line was logged, and the manager,
// settings and user are the same as before. The screens and the identity are set anew for each
// row, so the rows do not depend on their order.
TEST_P(FacadeGatesRefusals, AnswerAtOnceOnTheCallersThreadAndChangeNothing) {
    const bool initialised = GetParam();
    initialise();
    if (initialised) {
        ASSERT_TRUE(completeInitialisation());
        ASSERT_FALSE(initAnswer.error.has_value());
    }
    const auto manager = OrvMessagingSdk::dependencyManager();
    ASSERT_TRUE(manager);
    // Only a point of comparison for the rows below. It is not asserted, so the check also holds
    // if there is no user yet while the fetch is under way.
    const auto user = ORVUser::currentUser();

    const QString alice = QStringLiteral("alice");
    const QString tokenA = QStringLiteral("token-a");
    const QString none;
    // Makes the call for a row from two names. The returned function copies the pointers, which
    // stay valid because they point to string literals.
    const auto login = [](const char* externalId, const char* jwt) {
        return [=](ORVErrorUserInfoCompletion done) {
            OrvMessagingSdk::login(QString::fromLatin1(externalId), QString::fromLatin1(jwt),
                                   std::move(done));
        };
    };
    const auto logout = [](ORVErrorUserInfoCompletion done) {
        OrvMessagingSdk::logoutWithCompletionHandler(done);
    };
    const QString warning = QStringLiteral("WARNING");
    const QString error = QStringLiteral("ERROR");
    const QString info = QStringLiteral("INFO");

    // The rows pin the order of the checks where several would apply. For login, a missing token
    // comes first, then the same user with the same token, then the conversation screen, then the
    // list: alice with token-a on both screens is told she is already logged in, while bob on both
    // screens is told about the conversation screen. For logout, the screens come before the
    // question whether anyone is logged in. A token of spaces and tabs counts as no token.
    const GateCase cases[] = {
        {"init again with other settings", none, none, false, false,
         [this](auto done) {
             OrvMessagingSdk::initWithSettings(settingsFor(StandInService::defaultIntegrationId()), done);
         },
         error, kInitTwice},
        {"init again with the same settings", none, none, false, false,
         [this](auto done) { OrvMessagingSdk::initWithSettings(settings, done); }, error, kInitTwice},
        // Being initialised is checked before the integration identifier.
        {"init again with a blank integration id", none, none, false, false,
         [this](auto done) { OrvMessagingSdk::initWithSettings(settingsFor(QStringLiteral(" \n")), done); },
         error, kInitTwice},
        {"login other user on the conversation screen", alice, tokenA, true, false, login("bob", "token-b"),
         warning, kOnConversation},
        {"login other user on both screens", alice, tokenA, true, true, login("bob", "token-b"), warning,
         kOnConversation},
        {"login other user on the list", alice, tokenA, false, true, login("bob", "token-b"), warning,
         kOnList},
        {"login with no user logged in on the list", none, none, false, true, login("bob", "token-b"),
         warning, kOnList},
        // The token is checked before the screens.
        {"login without a token on the conversation screen", alice, tokenA, true, false, login("bob", ""),
         warning, kNoJwt},
        // No synchroniser has logged the user in, so the same user and token are refused.
        // The answer names the user, the log does not.
        {"login same user and token", alice, tokenA, false, false, login("alice", "token-a"), warning,
         kAliceAlreadyIn, kAlreadyInLogged},
        {"login same user and token on both screens", alice, tokenA, true, true, login("alice", "token-a"),
         warning, kAliceAlreadyIn, kAlreadyInLogged},
        {"logout on the conversation screen", alice, tokenA, true, false, logout, warning, kOnConversation},
        {"logout on both screens", alice, tokenA, true, true, logout, warning, kOnConversation},
        {"logout on the list", alice, tokenA, false, true, logout, warning, kOnList},
        // The screens are checked before the user.
        {"logout on the list with no user logged in", none, none, false, true, logout, warning, kOnList},
        {"logout with no user logged in", none, none, false, false, logout, info, kNoUser},
        {"logout with an external id but no token", alice, QStringLiteral(""), false, false, logout, info,
         kNoUser},
        {"logout with a token of spaces and tabs", alice, QStringLiteral(" \t "), false, false, logout, info,
         kNoUser},
    };

    std::deque<Answer> refused; // stable addresses for the completions
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        setIdentity(c.externalId, c.jwt);
        showScreens(c.conversationShown, c.listShown);
        // Started after the identity and the screens have been set, so that it holds only what the
        // call itself logs.
        LogCapture log;
        Answer& answer = refused.emplace_back();
        std::thread::id caller;
        int callsWhenReturned = -1;
        // Atomic because the main thread polls it while the worker is running. The caller's
        // identifier and the call count are plain variables and are read only after join().
        std::atomic<bool> done{false};
        // A worker thread makes a hop to the main thread show; the main thread keeps turning
        // so that a hop could not hang the test.
        std::thread worker([&] {
            caller = std::this_thread::get_id();
            c.call(recordInto(answer));
            callsWhenReturned = answer.calls;
            done = true;
        });
        const bool returned = orv::test::waitUntil([&] { return done.load(); });
        // Joined before the assertion, which returns from the test on failure: destroying a thread
        // that is still joinable would end the whole process.
        worker.join();
        ASSERT_TRUE(returned);

        // The count was copied on the worker as soon as the call returned, so 1 means that the
        // completion ran inside the call.
        EXPECT_EQ(callsWhenReturned, 1);
        EXPECT_EQ(answer.thread, caller);
        ASSERT_TRUE(answer.error.has_value());
        EXPECT_EQ(answer.error->domain, ORVErrorDomainIdentifier);
        EXPECT_EQ(answer.error->code, 400);
        // The error object carries only its domain and code. The details are in the completion's
        // dictionary, compared as a whole below, so an additional key would fail too.
        EXPECT_TRUE(answer.error->userInfo.isEmpty());
        const QVariantMap expected{{ORVErrorCodeIdentifier, QStringLiteral("bad_request")},
                                   {ORVStatusCodeIdentifier, qint64(400)},
                                   {ORVErrorDescriptionIdentifier, c.text}};
        EXPECT_EQ(answer.userInfo, expected);
        // The list must hold exactly one line. For alice logging in again that is
        // \"<ORVMESSAGINGSDK::WARNING> User is already logged in. Ignoring!\", while her answer
        // says \"User alice is already logged in. Ignoring!\".
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("<ORVMESSAGINGSDK::%1> %2")
                                               .arg(c.level, c.logged.isEmpty() ? c.text : c.logged)});

        // Pointers are compared, so even settings with equal content would be noticed if a
        // repeated initialisation had put them in place of the first.
        EXPECT_EQ(OrvMessagingSdk::dependencyManager(), manager);
        EXPECT_EQ(OrvMessagingSdk::settings(), settings);
        EXPECT_EQ(ORVUser::currentUser(), user);
        // A refused login of bob must not have written his identifier into the settings, nor a
        // refused logout have cleared it.
        EXPECT_EQ(settings->externalId(), c.externalId);
    }
    showScreens(false, false);

    // Nothing was queued behind initialisation, and the first completion is the one answered.
    if (!initialised) {
        ASSERT_TRUE(completeInitialisation());
    }
    orv::test::processEvents(50);
    EXPECT_EQ(initAnswer.calls, 1);
    EXPECT_TRUE(initAnswer.onMainThread);
    // Counted again after the set-up has ended and more events have run: a refusal that had also
    // been queued would by now have answered a second time.
    for (const Answer& answer : refused) {
        EXPECT_EQ(answer.calls, 1);
    }
    // The three attempts to initialise again have led to no further configuration request.
    EXPECT_EQ(service.requests(QStringLiteral("config")).size(), 1);
}

// Runs the table once with false, where the first fetch is still pending, and once with true; the
// names tell the two runs apart in the results.
INSTANTIATE_TEST_SUITE_P(Facade, FacadeGatesRefusals, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Initialised" : "Initialising"; });

// A login or logout that passes the gates reaches the service (or, for a user the service never
// knew, ends locally) and answers once, on the main thread.
TEST_F(FacadeGates, PassingLoginAndLogoutReachTheServiceAndAnswerOnce) {
    OrvMessagingSdk::setDidBecomeActiveOnce(true);
    initialise();
    ASSERT_TRUE(completeInitialisation());
    // The identity is written without a login, and isUserLoggedIn() is true all the same: it goes
    // by the external identifier and token in the settings, not by whether the service knows the
    // user.
    setIdentity(QStringLiteral("alice"), QStringLiteral("token-a"));
    EXPECT_TRUE(OrvMessagingSdk::isUserLoggedIn());

    struct Case {
        const char* name;
        bool conversationShown;
        bool listShown;
        std::function<void(ORVErrorUserInfoCompletion)> call;
        QString code; // empty: a success
    };
    // The order matters here, as each case starts from what the one before has left. A new token
    // for the same user passes even with both screens shown, whereas another user would be refused
    // there, so bob logs in with the screens hidden. The service answers both logins with
    // invalid_auth, and the logout then finds bob.
    const Case cases[] = {
        {"same user, new token, on both screens", true, true,
         [](auto done) { OrvMessagingSdk::login(QStringLiteral("alice"), QStringLiteral("token-b"), done); },
         QStringLiteral("invalid_auth")},
        {"other user", false, false,
         [](auto done) { OrvMessagingSdk::login(QStringLiteral("bob"), QStringLiteral("token-b"), done); },
         QStringLiteral("invalid_auth")},
        // Bob never reached the service: he is logged out locally.
        {"logout", false, false, [](auto done) { OrvMessagingSdk::logoutWithCompletionHandler(done); },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showScreens(c.conversationShown, c.listShown);
        Answer answer;
        c.call(recordInto(answer));
        ASSERT_TRUE(orv::test::waitUntil([&] { return answer.calls > 0; }));
        // Gives a second answer the chance to arrive before the count is checked.
        orv::test::processEvents(50);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_TRUE(answer.onMainThread);
        EXPECT_EQ(answer.error.has_value(), !c.code.isEmpty());
        // For the successful logout the code is absent from the dictionary and reads as an empty
        // string, which matches the empty code in the table.
        EXPECT_EQ(answer.userInfo.value(ORVErrorCodeIdentifier).toString(), c.code);
    }
    EXPECT_TRUE(settings->externalId().isEmpty());
    EXPECT_FALSE(OrvMessagingSdk::isUserLoggedIn());

    // A token of only white space counts as none, the same rule the logout rows of the refusal
    // table rely on.
    setIdentity(QStringLiteral("alice"), QStringLiteral(" \t"));
    EXPECT_FALSE(OrvMessagingSdk::isUserLoggedIn());
    // A valid identity is put back so that the last check can only turn false through destroy().
    // The settings object still names alice then, but the library no longer goes by it.
    setIdentity(QStringLiteral("alice"), QStringLiteral("token-a"));
    showScreens(false, false);
    OrvMessagingSdk::destroy();
    EXPECT_FALSE(OrvMessagingSdk::isUserLoggedIn());
}

// A logout made while initialising waits for the set-up, then answers once.
TEST_F(FacadeGates, LogoutQueuedBehindInitialisationAnswersOnce) {
    OrvMessagingSdk::setDidBecomeActiveOnce(true);
    // Set before initialisation so that there is a user to log out; without one the logout would
    // be refused at once and never wait.
    setIdentity(QStringLiteral("alice"), QStringLiteral("token-a"));
    initialise();
    Answer answer;
    OrvMessagingSdk::logoutWithCompletionHandler(recordInto(answer));
    // Nothing has been answered when the call returns, unlike the refusals, which answer inside
    // the call.
    EXPECT_EQ(answer.calls, 0);
    ASSERT_TRUE(completeInitialisation());
    ASSERT_TRUE(orv::test::waitUntil([&] { return answer.calls > 0; }));
    orv::test::processEvents(50);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.error.has_value());
    EXPECT_TRUE(answer.onMainThread);
    EXPECT_EQ(initAnswer.calls, 1);
    // The logout took effect as well as answering: the identity it was given at the start has been
    // cleared.
    EXPECT_TRUE(settings->externalId().isEmpty());
}

// destroy() while a screen is shown only logs: the library stays initialised, and a pending
// configuration fetch still completes.
TEST_F(FacadeGates, DestroyRefusedWhileAScreenIsShown) {
    const QString onConversation = QStringLiteral(
        "<ORVMESSAGINGSDK::WARNING> Tried to destroy while on the conversation screen. Ignoring!");
    const QString onList = QStringLiteral(
        "<ORVMESSAGINGSDK::WARNING> Tried to destroy while on the conversation list screen. Ignoring!");

    initialise();
    {
        // The first attempt falls while the configuration fetch is pending. The screens are hidden
        // again before the set-up goes on, and its completion without an error shows that the
        // refused call has not cut the fetch off.
        showScreens(true, false);
        LogCapture log;
        OrvMessagingSdk::destroy();
        EXPECT_EQ(log.lines(), QStringList{onConversation});
        showScreens(false, false);
    }
    ASSERT_TRUE(completeInitialisation());
    EXPECT_FALSE(initAnswer.error.has_value());

    const auto manager = OrvMessagingSdk::dependencyManager();
    ASSERT_TRUE(manager);
    const auto user = ORVUser::currentUser();
    ASSERT_TRUE(user);
    struct Case {
        const char* name;
        bool conversationShown;
        bool listShown;
        QString line;
    };
    // With both screens shown only the conversation screen is reported, so it is checked first and
    // the list is not mentioned in a second line.
    const Case cases[] = {
        {"conversation screen", true, false, onConversation},
        {"list", false, true, onList},
        {"both", true, true, onConversation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showScreens(c.conversationShown, c.listShown);
        LogCapture log;
        OrvMessagingSdk::destroy();
        EXPECT_EQ(log.lines(), QStringList{c.line});
        // Manager, settings and user are compared by pointer, so tearing the library down and
        // building it up again would not pass as unchanged.
        EXPECT_EQ(OrvMessagingSdk::dependencyManager(), manager);
        EXPECT_EQ(OrvMessagingSdk::settings(), settings);
        EXPECT_EQ(ORVUser::currentUser(), user);
        EXPECT_TRUE(manager->configFetchScheduler()->isInitializationComplete());
    }

    // The same call succeeds once the screens are hidden, which shows that they alone were the
    // reason for the refusals.
    showScreens(false, false);
    OrvMessagingSdk::destroy();
    EXPECT_FALSE(OrvMessagingSdk::dependencyManager());
    EXPECT_FALSE(ORVUser::currentUser());

    // Not being initialised is checked before the screens.
    showScreens(true, true);
    // Both screens are shown at this point, yet the one line logged is about the missing
    // initialisation.
    LogCapture log;
    OrvMessagingSdk::destroy();
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral(
                  "<ORVMESSAGINGSDK::WARNING> Tried to destroy without being initialized first. Ignoring!")});
}

} // namespace
