/*
 * Drives a notification centre from both ends: requests go in through the centre, and the checks
 * read what a test server on a private bus received and what a recording delegate was told.
 * Signals sent from that server travel the other way and must come back as delegate responses.
 * Delivery is asynchronous, so the tests wait on a condition before they read results. The order
 * in the desktop tests is server first, then centre, because the centre looks for a server once it
 * is made. Two further tests cover a centre that finds no usable server and one made to run purely
 * in the process.
 */
#include "platform/app/Application.h"
#include "platform/app/UserNotificationCenter.h"
#include "platform/core/MainQueue.h"
#include "support/TestNotificationServer.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <optional>

using namespace orv::platform;
using orv::test::PrivateBus;
using orv::test::TestNotificationServer;
using orv::test::waitUntil;

namespace {
// The category and the requests share this identifier; it is what links a request to the actions
// it offers.
const QString replyCategory = QStringLiteral("TulmerReplyableNotification");
const QString replyAction = QStringLiteral("ORVPushNotificationReplyActionIdentifier");

// One action that takes text and one plain button. The order matters, because the expected action
// lists name the reply before the mark. The button and placeholder texts of the reply are expected
// again as server hints.
UserNotificationCategory category() {
    UserNotificationAction reply{replyAction, QStringLiteral("Reply"),
                                 UserNotificationActionOptionAuthenticationRequired, true, QStringLiteral("Send"),
                                 QStringLiteral("Type a message...")};
    UserNotificationAction mark{QStringLiteral("mark"), QStringLiteral("Mark as read"), 0, false, {}, {}};
    return {replyCategory, {reply, mark}, {}, 0};
}

// Sets no title and no badge, so the summary falls back to the application's name and a plain
// request leaves the badge alone. The identifier is repeated inside the nested map, which makes
// userInfo differ from one request to the next.
UserNotificationRequest request(const QString& identifier, const QString& body = QStringLiteral("Ada: hello")) {
    UserNotificationRequest request;
    request.identifier = identifier;
    request.content.body = body;
    request.content.categoryIdentifier = replyCategory;
    request.content.defaultSound = true;
    request.content.userInfo = {{QStringLiteral("TulmerNotification"), true},
                                {QStringLiteral("conversationId"), QStringLiteral("c1")},
                                {QStringLiteral("message"), QVariantMap{{QStringLiteral("_id"), identifier}}}};
    return request;
}

// Presents with the options it is given (or does not take the call) and records responses.
class RecordingDelegate : public UserNotificationCenterDelegate {
public:
    // An empty value makes the delegate decline the call; a value of 0 accepts it and asks for
    // nothing to be presented.
    std::optional<quint32> options = allOptions;
    QList<UserNotification> presented;
    QList<UserNotificationResponse> responses;
    int completions = 0;

    static constexpr quint32 allOptions = UserNotificationOptionBadge |
                                          UserNotificationOptionSound |
                                          UserNotificationOptionAlert;

    bool willPresentNotification(UserNotificationCenter&, const UserNotification& notification,
                                 const PresentationHandler& completionHandler) override {
        EXPECT_TRUE(MainQueue::isMainThread());
        // Recorded before the decision, so the list counts how often the delegate was asked,
        // including the times it declined.
        presented.append(notification);
        if (!options) {
            // Declining leaves the completion handler uncalled; the return value alone tells the
            // centre.
            return false;
        }
        completionHandler(*options);
        completionHandler(0); // a second answer changes nothing
        return true;
    }
    bool didReceiveNotificationResponse(UserNotificationCenter&, const UserNotificationResponse& response,
                                        const CompletionHandler& completionHandler) override {
        EXPECT_TRUE(MainQueue::isMainThread());
        responses.append(response);
        completionHandler();
        // Counted after the handler has returned, so the number shows that answering from inside
        // the callback works.
        ++completions;
        return true;
    }
};

// Each test gets a new fixture and so its own bus and delegate. The Application object is shared
// by the whole process, which is why its state and badge are put back afterwards.
class DesktopNotifications : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, so no test runs against an empty address.
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Orv Host"));
        // In the active state the delegate is asked before anything is shown; in the background it
        // is not.
        Application::shared().setApplicationState(ApplicationStateActive);
    }
    void TearDown() override {
        Application::shared().setApplicationState(ApplicationStateInactive);
        Application::shared().setApplicationIconBadgeNumber(0);
    }

    // Needs a registered server on the bus before it is called. The centre finds the server
    // asynchronously, hence the wait for isDesktop before a test adds requests.
    std::shared_ptr<UserNotificationCenter> desktopCenter() {
        auto center = UserNotificationCenter::makeDesktop(bus.address());
        center->setNotificationCategories({category()});
        center->setDelegate(delegate);
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one, so a failure here is reported and the test goes on.
        EXPECT_TRUE(waitUntil([&] { return center->isDesktop(); }));
        return center;
    }

    // Outlives the server and centre of a test, which are locals of the test body and are
    // destroyed before the fixture's members.
    PrivateBus bus;
    // The centre does not keep its delegate alive, so the fixture has to own it for the length of
    // the test.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};
} // namespace

TEST_F(DesktopNotifications, NotifyCarriesWhatTheServerCanShow) {
    struct Case {
        QStringList capabilities;
        QStringList actions;
        QString body;
    };
    // Holds both a tag and an ampersand. Only a server that announces body-markup would interpret
    // them, so only that one must get the escaped form; the others must get the text unchanged.
    const QString text = QStringLiteral("Ada: <b>hi</b> & bye");
    const QString escaped = QStringLiteral("Ada: &lt;b&gt;hi&lt;/b&gt; &amp; bye");
    // Actions travel as a flat list of key and label pairs. The default action is expected even
    // from a server that does not announce actions, here with an empty label.
    const QStringList defaultOnly{QStringLiteral("default"), QString()};
    const QStringList withButton = defaultOnly + QStringList{QStringLiteral("mark"), QStringLiteral("Mark as read")};
    // The reply goes out under the key inline-reply instead of its own identifier; the centre has
    // to translate it back when the answer comes.
    const QStringList withReply = defaultOnly + QStringList{QStringLiteral("inline-reply"), QStringLiteral("Reply"),
                                                            QStringLiteral("mark"), QStringLiteral("Mark as read")};
    const std::vector<Case> cases{
        {{QStringLiteral("body")}, defaultOnly, text},
        // Without an inline reply a text field cannot be offered, so the reply is left out.
        {{QStringLiteral("body"), QStringLiteral("actions")}, withButton, text},
        {{QStringLiteral("body"), QStringLiteral("actions"), QStringLiteral("inline-reply"),
          QStringLiteral("body-markup")},
         withReply, escaped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capabilities.join(QLatin1Char(',')).toStdString());
        // Server and centre are rebuilt for each case, so the call log starts empty and the
        // capabilities are read anew. The centre is declared later and is therefore destroyed
        // first.
        TestNotificationServer server(bus.address(), c.capabilities);
        ASSERT_TRUE(server.isRegistered());
        auto center = desktopCenter();
        center->addNotificationRequest(request(QStringLiteral("m1"), text));
        ASSERT_TRUE(waitUntil([&] { return server.calls().size() == 1; }));
        const TestNotificationServer::Call call = server.calls().front();
        EXPECT_EQ(call.appName, QStringLiteral("Orv Host"));
        EXPECT_EQ(call.summary, QStringLiteral("Orv Host")); // no title: the application's name
        EXPECT_EQ(call.body, c.body);
        EXPECT_EQ(call.actions, c.actions);
        // A replaced id of 0 means a new notification, and -1 leaves the expiry to the server.
        EXPECT_EQ(call.replacesId, 0u);
        EXPECT_EQ(call.expireTimeout, -1);
        EXPECT_EQ(call.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
        // The reply hints may appear only where the reply itself was offered, which is the last
        // case.
        EXPECT_EQ(call.hints.contains(QStringLiteral("x-kde-reply-placeholder-text")), c.actions == withReply);
        if (c.actions == withReply) {
            EXPECT_EQ(call.hints.value(QStringLiteral("x-kde-reply-placeholder-text")).toString(),
                      QStringLiteral("Type a message..."));
            EXPECT_EQ(call.hints.value(QStringLiteral("x-kde-reply-submit-button-text")).toString(),
                      QStringLiteral("Send"));
        }
    }
}

TEST_F(DesktopNotifications, TheServersSignalsBecomeResponses) {
    TestNotificationServer server(bus.address(), {QStringLiteral("actions"), QStringLiteral("inline-reply")});
    ASSERT_TRUE(server.isRegistered());
    auto center = desktopCenter();
    for (const char* id : {"m1", "m2", "m3", "m4"}) {
        center->addNotificationRequest(request(QString::fromLatin1(id)));
    }
    // Waits for both sides: the server has seen four calls and the centre has recorded four
    // notifications. The signals below pick their target by position, calls[0] being m1 and
    // calls[3] being m4.
    ASSERT_TRUE(waitUntil([&] { return server.calls().size() == 4 && center->deliveredNotifications().size() == 4; }));
    const QList<TestNotificationServer::Call> calls = server.calls();
    // The server records a call before its reply goes out; the centre learns each server id
    // only from that reply, so the signals wait for the replies to arrive.
    orv::test::processEvents(300);

    server.sendNotificationReplied(calls[0].id, QStringLiteral("On my way"));
    server.sendActionInvoked(calls[1].id, QStringLiteral("default"));
    server.sendActionInvoked(calls[2].id, QStringLiteral("mark"));
    server.sendActionInvoked(calls[3].id, QStringLiteral("inline-reply")); // the text comes on its own
    server.sendActionInvoked(999, QStringLiteral("default"));               // not ours
    // Five signals give three responses: the reply to m1, the default action on m2 and the mark on
    // m3. The bare inline-reply and the foreign id 999 give none; the last check of this test
    // would also catch one that came late.
    ASSERT_TRUE(waitUntil([&] { return delegate->responses.size() == 3; }));

    const QList<UserNotificationResponse>& responses = delegate->responses;
    EXPECT_EQ(responses[0].notification.request.identifier, QStringLiteral("m1"));
    EXPECT_EQ(responses[0].actionIdentifier, replyAction);
    EXPECT_EQ(responses[0].userText, QStringLiteral("On my way"));
    // The full userInfo must come back with the response, nested map included.
    EXPECT_EQ(responses[0].notification.request.content.userInfo, request(QStringLiteral("m1")).content.userInfo);
    EXPECT_EQ(responses[1].actionIdentifier, UserNotificationDefaultActionIdentifier);
    // No text at all, as opposed to an empty one, tells a plain action from a reply.
    EXPECT_EQ(responses[1].userText, std::nullopt);
    EXPECT_EQ(responses[2].actionIdentifier, QStringLiteral("mark"));
    EXPECT_EQ(delegate->completions, 3);

    // Answered notifications leave the record; a closed one too, and a late action on it is dropped.
    server.sendNotificationClosed(calls[3].id, 2);
    // Only m4 can still be in the record at this point, since its inline-reply signal did not
    // count as an answer. The list becomes empty once the close has been handled.
    ASSERT_TRUE(waitUntil([&] { return center->deliveredNotifications().isEmpty(); }));
    server.sendActionInvoked(calls[3].id, QStringLiteral("default"));
    // The condition can never hold, so this waits out its limit and gives an unwanted response
    // time to arrive.
    orv::test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(delegate->responses.size(), 3);
}

TEST_F(DesktopNotifications, ThePresentationOptionsDecideWhatIsShown) {
    TestNotificationServer server(bus.address(), {QStringLiteral("actions")});
    ASSERT_TRUE(server.isRegistered());
    auto center = desktopCenter();
    struct Case {
        const char* name;
        ApplicationState state;
        std::optional<quint32> options; // nullopt: the delegate does not take the call
        // Whether the delegate is expected to be asked, and whether the server is expected to
        // receive a call.
        bool asked;
        bool shown;
        std::optional<bool> sound; // the sound-name hint (true) or suppress-sound (false)
        qint64 badge;
    };
    // Every request carries a badge of 3. With the badge option alone the badge becomes 3 and
    // nothing reaches the server; with the alert alone the server is told to stay silent and the
    // badge stays 0. In the background the delegate's 0 has no effect, because it is not asked,
    // and the request is presented in full.
    const std::vector<Case> cases{
        {"badge only", ApplicationStateActive, UserNotificationOptionBadge, true, false, {}, 3},
        {"sound and alert", ApplicationStateActive, 6u, true, true, true, 0},
        {"alert only", ApplicationStateInactive, UserNotificationOptionAlert, true, true, false, 0},
        {"not taken", ApplicationStateActive, std::nullopt, true, false, {}, 0},
        {"background", ApplicationStateBackground, 0u, false, true, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Application::shared().setApplicationIconBadgeNumber(0);
        Application::shared().setApplicationState(c.state);
        delegate->options = c.options;
        delegate->presented.clear();
        // One server and one centre serve all the cases, so the calls of a case are those after
        // this position.
        const qsizetype before = server.calls().size();
        // The case name serves as identifier, so that no case replaces the notification of an
        // earlier one.
        UserNotificationRequest r = request(QString::fromLatin1(c.name));
        r.content.badge = 3;
        bool added = false;
        center->addNotificationRequest(r, [&](const std::optional<ORVError>& error) {
            EXPECT_FALSE(error.has_value());
            added = true;
        });
        // The first case is not shown by the server but must still enter the record. In later
        // cases the record already has entries, and the completion flag is what the wait depends
        // on.
        ASSERT_TRUE(waitUntil([&] { return added && center->deliveredNotifications().size() > 0; }));
        // A marker request that is always shown orders the server's calls after the case's.
        Application::shared().setApplicationState(ApplicationStateBackground);
        center->addNotificationRequest(request(QStringLiteral("marker")));
        // For a case that is not shown, one new call is enough, the marker's. For a shown case the
        // count must pass before + 1, so both its own call and the marker's are in.
        ASSERT_TRUE(waitUntil([&] {
            const auto calls = server.calls();
            return !calls.isEmpty() && calls.back().body == QStringLiteral("Ada: hello") &&
                   calls.size() > before + (c.shown ? 1 : 0);
        }));
        const QList<TestNotificationServer::Call> calls = server.calls().mid(before);
        EXPECT_EQ(delegate->presented.size(), c.asked ? 1 : 0);
        ASSERT_EQ(calls.size(), c.shown ? 2 : 1);
        if (c.shown) {
            // The expected sound is set only for shown cases; reading it outside this branch would
            // dereference an empty optional. A missing suppress-sound hint reads as false, which
            // is what a case with sound expects.
            EXPECT_EQ(calls[0].hints.contains(QStringLiteral("sound-name")), *c.sound);
            EXPECT_EQ(calls[0].hints.value(QStringLiteral("suppress-sound")).toBool(), !*c.sound);
        }
        // The marker has no badge of its own, so the value left by the case is still there to
        // check.
        EXPECT_EQ(Application::shared().applicationIconBadgeNumber(), c.badge);
    }
}

TEST_F(DesktopNotifications, ARequestWithTheSameIdentifierReplacesTheShownOne) {
    TestNotificationServer server(bus.address(), {});
    ASSERT_TRUE(server.isRegistered());
    auto center = desktopCenter();
    // The second comes before the server has answered the first with its id; the third later.
    center->addNotificationRequest(request(QStringLiteral("m1"), QStringLiteral("first")));
    // No events are processed between these two calls, so the first id cannot be known yet. The
    // second call must still name that id, which means it can go out only after the server's first
    // answer.
    center->addNotificationRequest(request(QStringLiteral("m1"), QStringLiteral("second")));
    ASSERT_TRUE(waitUntil([&] { return server.calls().size() == 2; }));
    center->addNotificationRequest(request(QStringLiteral("m1"), QStringLiteral("third")));
    ASSERT_TRUE(waitUntil([&] { return server.calls().size() == 3; }));
    const QList<TestNotificationServer::Call> calls = server.calls();
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[1].replacesId, calls[0].id);
    // The chain keeps pointing at the id of the first call, and the record below holds one entry
    // with the latest body.
    EXPECT_EQ(calls[2].replacesId, calls[0].id);
    ASSERT_EQ(center->deliveredNotifications().size(), 1);
    EXPECT_EQ(center->deliveredNotifications().front().request.content.body, QStringLiteral("third"));
}

TEST_F(DesktopNotifications, WithoutAServerTheCentreQuietlyKeepsNotificationsInTheProcess) {
    // Covers two ways of having no usable server: nobody owns the name, or an owner is registered
    // but never answers. Both must end in the same state.
    for (const bool serverHangs : {false, true}) {
        SCOPED_TRACE(serverHangs ? "a server that never answers" : "no server owns the name");
        std::optional<TestNotificationServer> server;
        if (serverHangs) {
            server.emplace(bus.address(), QStringList{}, false);
            ASSERT_TRUE(server->isRegistered());
        }
        // Made directly and not through desktopCenter, which expects a server to be found.
        auto center = UserNotificationCenter::makeDesktop(bus.address(), 300);
        center->setDelegate(delegate);
        // Asked while the server is looked for: answered once it is known there is none.
        std::optional<UserNotificationSettings> settings;
        std::optional<bool> granted;
        center->getNotificationSettings([&](const UserNotificationSettings& s) { settings = s; });
        center->requestAuthorization(7, [&](bool g, const std::optional<ORVError>&) { granted = g; });
        center->addNotificationRequest(request(QStringLiteral("m1")));
        ASSERT_TRUE(waitUntil([&] { return settings && granted; }));
        EXPECT_FALSE(center->isDesktop());
        // Without a server the centre reports denied and disabled and grants nothing, yet it
        // remembers the options that were requested.
        EXPECT_EQ(settings->authorizationStatus, UserNotificationAuthorizationStatusDenied);
        EXPECT_EQ(settings->alertSetting, UserNotificationSettingDisabled);
        EXPECT_FALSE(*granted);
        EXPECT_EQ(center->requestedAuthorizationOptions(), 7u);
        // The request made during the search is not lost; it is delivered in the process, and a
        // server that hangs must not have received it.
        ASSERT_TRUE(waitUntil([&] { return center->deliveredNotifications().size() == 1; }));
        if (server) {
            EXPECT_TRUE(server->calls().isEmpty());
        }
    }
}

TEST(InProcessNotifications, AnswersLaterOnTheMainThreadAndRecordsWhatIsDelivered) {
    auto center = UserNotificationCenter::makeInProcess();
    auto delegate = std::make_shared<RecordingDelegate>();
    center->setDelegate(delegate);
    // An in-process centre answers from the settings given here, so authorization is granted,
    // unlike in the fallback above.
    center->setSettings({UserNotificationAuthorizationStatusAuthorized, UserNotificationSettingEnabled,
                         UserNotificationSettingEnabled, UserNotificationSettingEnabled});
    std::optional<UserNotificationSettings> settings;
    std::optional<bool> granted;
    center->getNotificationSettings([&](const UserNotificationSettings& s) {
        EXPECT_TRUE(MainQueue::isMainThread());
        settings = s;
    });
    center->requestAuthorization(UserNotificationOptionBadge, [&](bool g, const std::optional<ORVError>& e) {
        EXPECT_FALSE(e.has_value());
        granted = g;
    });
    // Checked before any events run: a callback made inside either call would already have set one
    // of the two.
    EXPECT_FALSE(settings || granted); // never inside the call
    ASSERT_TRUE(waitUntil([&] { return settings && granted; }));
    EXPECT_EQ(settings->authorizationStatus, UserNotificationAuthorizationStatusAuthorized);
    EXPECT_TRUE(*granted);

    // Requests from another thread are delivered on the main thread.
    std::thread([&] { center->addNotificationRequest(request(QStringLiteral("m1"))); }).join();
    // The join blocked the main thread until the add had returned, so adding must not wait for
    // delivery. The delegate itself checks which thread it is called on.
    ASSERT_TRUE(waitUntil([&] { return delegate->presented.size() == 1; }));
    EXPECT_EQ(center->deliveredNotifications().front().request.identifier, QStringLiteral("m1"));

    // The result only tells whether the identifier is in the record. For a known one the response
    // reaches the delegate later, hence the wait, and the answered notification leaves the record.
    EXPECT_FALSE(center->respond(QStringLiteral("unknown"), UserNotificationDefaultActionIdentifier));
    EXPECT_TRUE(center->respond(QStringLiteral("m1"), replyAction, QStringLiteral("Thanks")));
    ASSERT_TRUE(waitUntil([&] { return delegate->responses.size() == 1; }));
    EXPECT_EQ(delegate->responses.front().userText, QStringLiteral("Thanks"));
    EXPECT_TRUE(center->deliveredNotifications().isEmpty());

    // The delegate is held weakly.
    std::weak_ptr<RecordingDelegate> weak = delegate;
    // Drops the last strong reference. The weak pointer then proves that the centre kept none, and
    // the centre must report no delegate instead of a dangling one.
    delegate.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(center->delegate(), nullptr);
}
