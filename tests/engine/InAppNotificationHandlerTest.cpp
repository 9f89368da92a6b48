// The in-app announcement of a message: when it is made at all, whether it goes out as a local
// notification or as the banner, what the local notification carries, and the banner's life on
// screen (avatar, time-out, taps, replacement by a newer one, teardown).
#include "engine/ORVInAppNotificationHandler.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVImageLoader.h"
#include "foundation/ORVImageLoaderStrategy.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "platform/app/Application.h"
#include "platform/app/UserNotificationCenter.h"
#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/Animator.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Label.h"
#include "platform/kit/Testing.h"
#include "platform/kit/TestingInput.h"
#include "support/TestNotificationServer.h"
#include "support/WaitUntil.h"
#include "ui/conversation/ORVConversationViewController.h"
#include "ui/screens/ORVInAppNotificationView.h"
#include "ui/screens/ORVInAppNotificationViewController.h"
#include "ui/screens/ORVInAppNotificationWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include <mutex>
#include <thread>
#include <vector>

using namespace orv::platform;
namespace kt = orv::platform::kit::testing;

namespace {

// The defaults matter to expectations further down: the name gives bodies such as "Ada: text 3",
// the role shows up in the history entries, and without an avatar address the banner comes up
// without asking the image loader.
std::shared_ptr<ORVMessage> message(const QString& id, const QString& text = QStringLiteral("Hello"),
                                    const QString& name = QStringLiteral("Ada"), const QString& avatar = QString()) {
    auto m = ORVMessage::init();
    m->setMessageId(id);
    m->setText(text);
    m->setDisplayName(name);
    m->setRole(QStringLiteral("appMaker"));
    m->setAvatarUrl(avatar);
    m->setType(QStringLiteral("text"));
    return m;
}

// Numbers ids and texts from 1 while the list counts from 0, so at(2) is "m3" with "text 3". With
// no count given, the conversation gets an empty list.
std::shared_ptr<ORVConversation> conversationWith(const QString& id, int messages = 0) {
    auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), nullptr);
    conversation->setConversationId(id);
    ORVConversation::MessageList list;
    for (int i = 0; i < messages; ++i) {
        list.append(message(QStringLiteral("m%1").arg(i + 1), QStringLiteral("text %1").arg(i + 1)));
    }
    conversation->setMessages(list);
    return conversation;
}

// Sets only the two fields the route tests vary; the others keep the defaults of the structure.
UserNotificationSettings settingsWith(UserNotificationAuthorizationStatus status, UserNotificationSetting alert) {
    UserNotificationSettings settings;
    settings.authorizationStatus = status;
    settings.alertSetting = alert;
    return settings;
}

// Allows a local notification but does not force one: without a delegate on the centre the route
// still ends at the banner, which is why most tests can use this value and see a banner.
const UserNotificationSettings Allowed =
    settingsWith(UserNotificationAuthorizationStatusAuthorized, UserNotificationSettingEnabled);

// Answers each avatar download when the test says so, and notes the thread that asked.
class ManualStrategy : public ORVImageLoaderStrategy {
public:
    // The lock lets any thread ask. The first two lists only grow and so keep the whole record of
    // requests, while the pending completions shrink as answers are given.
    void loadImageForUrl(const QString& url, ORVImageLoaderCompletion completion) override {
        std::lock_guard lock(mutex);
        urls.push_back(url);
        askedOnMain.push_back(MainQueue::isMainThread());
        pending.push_back(std::move(completion));
    }
    // Answers the oldest open request first, so with two announcements waiting, the first call
    // serves the first announcement and the second call the second. An empty queue records a fatal
    // failure and returns from this helper only.
    void answer(const QImage& image) {
        ORVImageLoaderCompletion completion;
        {
            // The lock covers just the removal. The completion runs after it is released, because
            // the mutex is not recursive and a completion that asked for another image on the same
            // thread would otherwise block itself.
            std::lock_guard lock(mutex);
            ASSERT_FALSE(pending.empty());
            completion = std::move(pending.front());
            pending.erase(pending.begin());
        }
        completion(image);
        // Runs what the completion left for the main thread, so that a test can check for the
        // banner straight after answering.
        kt::flush();
    }
    std::mutex mutex;
    std::vector<QString> urls;
    std::vector<bool> askedOnMain;
    std::vector<ORVImageLoaderCompletion> pending;
};

// Records the route's banner side instead of showing it.
class RouteRecorder : public ORVInAppNotificationHandler {
public:
    using ORVInAppNotificationHandler::ORVInAppNotificationHandler;
    // The base class makes the choice in showInAppNotification and reaches this override through
    // virtual dispatch, so one entry here means one announcement that took the banner route.
    // Nothing is put on screen.
    void showOrvMessagingSdkNotification(const MessagePtr& message, const ConversationPtr&) override {
        banners.push_back(message);
    }
    std::vector<MessagePtr> banners;
};

// Shows what arrives while the application is in front, as the library's own delegate does.
class PresentingDelegate : public UserNotificationCenterDelegate {
public:
    bool willPresentNotification(UserNotificationCenter&, const UserNotification&,
                                 const PresentationHandler& completionHandler) override {
        // The handler is called before returning, so the presentation never waits on a later
        // answer from the test.
        completionHandler(UserNotificationOptionAlert | UserNotificationOptionSound);
        return true;
    }
};

// Agrees to every action, which lets a tap go on to open the conversation, and keeps the action
// and its info at the same index in the two lists.
class RecordingConversationDelegate : public ORVConversationDelegate {
public:
    std::optional<bool> shouldShowForAction(const ConversationPtr&, ORVConversationAction action,
                                            const QVariantMap& info) override {
        actions.push_back(action);
        infos.push_back(info);
        return true;
    }
    std::vector<ORVConversationAction> actions;
    std::vector<QVariantMap> infos;
};

// Shared state of most tests here: a clock moved by hand, a recording image loader, and a list of
// the conversations opened. A test calls makeHandler first, since announce and the banner helpers
// use the handler without checking it.
class InAppNotifications : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before any handler exists, so that every display timer of the test runs on the
        // manual clock.
        Clock::setCurrent(clock);
        // Read before the next line overwrites it, so that TearDown can put back the state that
        // was there before the test.
        oldState = Application::shared().applicationState();
        Application::shared().setApplicationState(ApplicationStateActive);
        OrvMessagingSdk::setSuppressInAppNotifs(false);
        OrvMessagingSdk::setImageLoader(ORVImageLoader::initWithStrategy(strategy));
        // The lambda captures the fixture, while the facade keeps it beyond a single test, so
        // TearDown has to clear it before the fixture is destroyed.
        OrvMessagingSdk::setShowConversationHandler([this](const QString& id) { opened.append(id); });
        conversation->setDelegate(conversationDelegate);
    }
    void TearDown() override {
        // The handler goes first and the queue is flushed next, so that a banner still on screen
        // is taken down while the clock and the facade's settings are in place. After a test that
        // moved the handler away this reset does nothing.
        handler.reset();
        kt::flush();
        OrvMessagingSdk::setShowConversationHandler({});
        OrvMessagingSdk::setImageLoader(nullptr);
        Application::shared().setApplicationState(oldState);
        Clock::setCurrent(nullptr);
    }
    // With the default arguments the centre has no delegate, so announcements become banners even
    // though notifications are allowed. Passing true for the delegate turns the same settings into
    // the local notification route.
    std::shared_ptr<ORVInAppNotificationHandler> makeHandler(const UserNotificationSettings& centreSettings = Allowed,
                                                             bool centreDelegate = false) {
        center = UserNotificationCenter::makeInProcess(centreSettings);
        if (centreDelegate) {
            center->setDelegate(centerDelegate);
        }
        handler = ORVInAppNotificationHandler::initWithSettings(settings, center, conversation);
        return handler;
    }
    // Goes through the public entry point, with the decision and the route both applied, then runs
    // the queued main thread work. A message with an avatar address is still without its banner on
    // return, until the strategy answers.
    void announce(const std::shared_ptr<ORVMessage>& m) {
        handler->showInAppNotification(m, conversation);
        kt::flush();
    }
    // Returns null when no banner is up, and also when the window's root controller is of another
    // type. The shared pointer keeps the controller alive while the caller reads its view.
    std::shared_ptr<ORVInAppNotificationViewController> bannerController() const {
        const auto window = handler->inAppNotificationWindow();
        if (!window) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<ORVInAppNotificationViewController>(window->rootViewController()->shared_from_this());
    }
    // Gives an empty string when there is no banner, so a comparison with an expected text fails
    // cleanly instead of reading through a null pointer.
    QString bannerText() const {
        const auto controller = bannerController();
        return controller ? controller->inAppNotif()->content()->text() : QString();
    }

    // Time stands still unless a test advances it, which is what makes exact checks such as "still
    // up at 7900 ms" possible.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ApplicationState oldState = ApplicationStateInactive;
    std::shared_ptr<ORVSettings> settings = ORVSettings::settingsWithIntegrationId(QStringLiteral("integration"));
    // Three messages, m1 to m3, so an announcement of m3 has a history of two.
    std::shared_ptr<ORVConversation> conversation = conversationWith(QStringLiteral("c1"), 3);
    std::shared_ptr<RecordingConversationDelegate> conversationDelegate =
        std::make_shared<RecordingConversationDelegate>();
    // The plain base class is enough here: the route depends on whether the centre has a delegate,
    // and the fixture keeps this one alive for the whole test.
    std::shared_ptr<UserNotificationCenterDelegate> centerDelegate = std::make_shared<UserNotificationCenterDelegate>();
    std::shared_ptr<ManualStrategy> strategy = std::make_shared<ManualStrategy>();
    std::shared_ptr<UserNotificationCenter> center;
    std::shared_ptr<ORVInAppNotificationHandler> handler;
    // Ids handed to the show-conversation handler, in order; it stays empty as long as no banner
    // was tapped.
    QStringList opened;
};

// The id is that of the conversation being announced. The one on screen is the handler's own,
// "c1", so a row can make the two equal, different, or leave the announced one without an id.
struct DecisionCase {
    const char* name;
    bool suppressed;
    ApplicationState state;
    bool launchedFromPush;
    bool conversationShown;
    QString givenConversationId;
    bool announced;
};

TEST_F(InAppNotifications, DecisionTable) {
    // One handler serves all rows, so whatever a row switches on must be undone before the next,
    // or a later row would be refused for an earlier row's reason.
    makeHandler();
    const QString own = QStringLiteral("c1");
    const std::vector<DecisionCase> cases = {
        {"in front", false, ApplicationStateActive, false, false, own, true},
        {"inactive counts as in front", false, ApplicationStateInactive, false, false, own, true},
        {"in the background", false, ApplicationStateBackground, false, false, own, false},
        {"a library screen is being presented", true, ApplicationStateActive, false, false, own, false},
        {"launched from a push", false, ApplicationStateActive, true, false, own, false},
        {"the same conversation is shown", false, ApplicationStateActive, false, true, own, false},
        {"another conversation is shown", false, ApplicationStateActive, false, true, QStringLiteral("c2"), true},
        {"a conversation without an id is never the shown one", false, ApplicationStateActive, false, true, QString(),
         true},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        OrvMessagingSdk::setSuppressInAppNotifs(c.suppressed);
        Application::shared().setApplicationState(c.state);
        if (c.launchedFromPush) {
            // The launch options imitate a start from a push whose payload carries the library's
            // marker. The check that follows makes sure the flag is really set, so that a refusal
            // in this row can be put down to it.
            Application::shared().didFinishLaunching({{ApplicationLaunchOptionsRemoteNotificationKey,
                                                       QVariantMap{{ORVPushNotificationIdentifier, true}}}});
            ASSERT_TRUE(OrvMessagingSdk::wasLaunchedFromPushNotification());
        }
        if (c.conversationShown) {
            // The controller is a temporary that is gone at the end of the statement. The fact
            // that a conversation is shown therefore lives outside the controller, and a second
            // temporary can clear it below.
            ORVConversationViewController().viewDidAppear();
        }
        const auto given = conversationWith(c.givenConversationId);
        EXPECT_EQ(handler->shouldShowInAppNotification(message(QStringLiteral("m9")), given), c.announced);

        // Back to neutral: a push action clears the launch flag, as opening its conversation does.
        OrvMessagingSdk::showConversation(nullptr, ORVConversationActionPushNotification, {});
        // Done for every row, also for those that showed nothing. The application state needs no
        // such step, because each row sets its own at the start.
        ORVConversationViewController().viewDidDisappear();
        OrvMessagingSdk::setSuppressInAppNotifs(false);
    }
}

// True in the last field means one delivered local notification and no banner; false means the
// reverse.
struct RouteCase {
    const char* name;
    bool centreDelegate;
    UserNotificationSettings settings;
    bool local;
};

TEST_F(InAppNotifications, RouteTable) {
    const std::vector<RouteCase> cases = {
        {"authorised with alerts and a delegate", true, Allowed, true},
        {"no delegate on the centre", false, Allowed, false},
        {"alerts switched off", true,
         settingsWith(UserNotificationAuthorizationStatusAuthorized, UserNotificationSettingDisabled), false},
        {"denied", true, UserNotificationCenter::deniedSettings(), false},
        {"not determined", true,
         settingsWith(UserNotificationAuthorizationStatusNotDetermined, UserNotificationSettingEnabled), false},
        {"provisional", true,
         settingsWith(UserNotificationAuthorizationStatusProvisional, UserNotificationSettingEnabled), false},
    };
    // Each row gets its own centre and recorder, so the counts below belong to that row alone and
    // are 0 or 1.
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto centre = UserNotificationCenter::makeInProcess(c.settings);
        if (c.centreDelegate) {
            centre->setDelegate(centerDelegate);
        }
        auto recorder = std::make_shared<RouteRecorder>(settings, centre, conversation);
        recorder->showInAppNotification(message(QStringLiteral("m2")), conversation);
        kt::flush();
        // Both sides are counted, so a row fails when the message goes out twice or not at all, as
        // well as when it takes the wrong route. A local notification needs all three: a delegate,
        // full authorisation and alerts enabled.
        EXPECT_EQ(centre->deliveredNotifications().size(), c.local ? 1 : 0);
        EXPECT_EQ(recorder->banners.size(), c.local ? 0u : 1u);
    }
}

// With a notification server on the bus the announcement reaches it; with none the centre keeps
// notifications in the process, says they are not allowed, and the banner shows instead.
TEST_F(InAppNotifications, ALocalNotificationReachesTheDesktopServerAndWithoutOneTheBannerShows) {
    orv::test::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    {
        // The inner block ends the use of this centre before a server registers on the same bus.
        // The second half then makes a new centre that finds the server there from the start.
        auto desktop = UserNotificationCenter::makeDesktop(bus.address(), 300);
        desktop->setDelegate(centerDelegate);
        auto recorder = std::make_shared<RouteRecorder>(settings, desktop, conversation);
        recorder->showInAppNotification(message(QStringLiteral("m2")), conversation);
        // The outcome depends on an exchange over the bus, so the test polls for it; a single
        // flush of the queue could come too early.
        ASSERT_TRUE(orv::test::waitUntil([&] { return !recorder->banners.empty(); }));
        EXPECT_TRUE(desktop->deliveredNotifications().isEmpty());
    }
    orv::test::TestNotificationServer server(bus.address(), {QStringLiteral("body"), QStringLiteral("actions")});
    ASSERT_TRUE(server.isRegistered());
    auto desktop = UserNotificationCenter::makeDesktop(bus.address());
    const auto presenting = std::make_shared<PresentingDelegate>();
    // SetUp left the application active, so the notification arrives while it is in front and the
    // delegate is asked whether to present it. This one answers with alert and sound.
    desktop->setDelegate(presenting);
    auto recorder = std::make_shared<RouteRecorder>(settings, desktop, conversation);
    recorder->showInAppNotification(message(QStringLiteral("m2"), QStringLiteral("Your order shipped")), conversation);
    ASSERT_TRUE(orv::test::waitUntil([&] { return server.calls().size() == 1; }));
    EXPECT_EQ(server.calls().front().body, QStringLiteral("Ada: Your order shipped"));
    // Shows that the server's call replaced the banner and did not merely come in addition to it.
    EXPECT_TRUE(recorder->banners.empty());
}

// A null string and an empty one differ in the text field: null means the message has no text and
// the next source is tried, while an empty text is used as it is.
struct BodyCase {
    const char* name;
    QString text;
    QStringList actions;
    QString mediaUrl;
    QString displayName;
    QString body;
};

// The order of sources is text, then the title of the first action, then the last path part of the
// media URL. A display name is then put in front with a colon and a space, even when the body is
// empty, giving "Ada: ".
TEST(InAppNotificationBody, BodyTable) {
    const QString file = QStringLiteral("https://cdn.example.com/files/receipt.pdf");
    const std::vector<BodyCase> cases = {
        {"text", QStringLiteral("Hi"), {}, {}, {}, QStringLiteral("Hi")},
        {"text with a name", QStringLiteral("Hi"), {}, {}, QStringLiteral("Ada"), QStringLiteral("Ada: Hi")},
        {"empty text is still the text", QStringLiteral(""), {QStringLiteral("Yes")}, file, QStringLiteral("Ada"),
         QStringLiteral("Ada: ")},
        {"no text: the first action", QString(), {QStringLiteral("Yes"), QStringLiteral("No")}, file,
         QStringLiteral("Ada"), QStringLiteral("Ada: Yes")},
        {"no text, no action: the file's name", QString(), {}, file, {}, QStringLiteral("receipt.pdf")},
        {"a media URL ending in a slash", QString(), {}, QStringLiteral("https://cdn.example.com/files/"), {},
         QStringLiteral("")},
        {"nothing at all", QString(), {}, {}, QStringLiteral("Ada"), QStringLiteral("Ada: ")},
        {"a name with a placeholder stays as it is", QStringLiteral("%1 off"), {}, {}, QStringLiteral("Ada %2"),
         QStringLiteral("Ada %2: %1 off")},
    };
    // The last row guards against filling in a pattern step by step. Putting "Ada %2" into "%1:
    // %2" gives "Ada %2: %2", and putting "%1 off" into that gives "Ada %1 off: %1 off" instead of
    // the expected "Ada %2: %1 off".
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = message(QStringLiteral("m1"), c.text, c.displayName);
        QList<ORVMessageActionPtr> actions;
        for (const QString& title : c.actions) {
            actions.append(ORVMessageAction::initWithDictionary(
                {{QStringLiteral("type"), QStringLiteral("reply")}, {QStringLiteral("text"), title}}));
        }
        m->setActions(actions);
        m->setMediaUrl(c.mediaUrl);
        // Qt treats a null and an empty string as equal here, so the row that expects "" accepts
        // either.
        EXPECT_EQ(ORVInAppNotificationHandler::notificationContentBodyStringForMessage(m), c.body);
    }
}

// The parameter joins the query with whatever separator is missing: "?" when there is no query,
// "&" after an existing one, nothing after a bare "?". It has to stand before a "#", since a
// fragment is not part of what is sent to the server.
TEST(InAppNotificationBody, AvatarAddressAsksForAFastFailure) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("https://a.example/u/1.png"), QStringLiteral("https://a.example/u/1.png?d=404")},
        {QStringLiteral("https://a.example/avatar?s=64"), QStringLiteral("https://a.example/avatar?s=64&d=404")},
        {QStringLiteral("https://a.example/avatar?"), QStringLiteral("https://a.example/avatar?d=404")},
        {QStringLiteral("https://a.example/a.png#big"), QStringLiteral("https://a.example/a.png?d=404#big")},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(ORVInAppNotificationHandler::avatarRequestUrl(url), expected);
    }
}

// History: up to five earlier messages, oldest first; none for the first message or for one
// that is not in the list.
TEST_F(InAppNotifications, HistoryHoldsUpToFiveEarlierMessagesOldestFirst) {
    // Ten messages are needed to see the limit at work; the fixture's own conversation has three
    // and would never reach it.
    const auto ten = conversationWith(QStringLiteral("c1"), 10);
    const auto messages = ten->messages();
    // Reduces each entry to its text, so that the comparisons check the order and the choice of
    // messages together.
    const auto texts = [](const QVariantList& history) {
        QStringList list;
        for (const QVariant& entry : history) {
            list.append(entry.toMap().value(QStringLiteral("text")).toString());
        }
        return list;
    };
    EXPECT_TRUE(ORVInAppNotificationHandler::historyForMessage(messages.at(0), ten).isEmpty());
    EXPECT_EQ(texts(ORVInAppNotificationHandler::historyForMessage(messages.at(2), ten)),
              (QStringList{QStringLiteral("text 1"), QStringLiteral("text 2")}));
    // Index 9 is "text 10". The five before it are texts 5 to 9; the message itself is left out
    // and texts 1 to 4 fall outside the limit.
    EXPECT_EQ(texts(ORVInAppNotificationHandler::historyForMessage(messages.at(9), ten)),
              (QStringList{QStringLiteral("text 5"), QStringLiteral("text 6"), QStringLiteral("text 7"),
                           QStringLiteral("text 8"), QStringLiteral("text 9")}));
    // A copy of a stored message finds its place too.
    EXPECT_EQ(ORVInAppNotificationHandler::historyForMessage(messages.at(9)->copy(), ten).size(), 5);
    EXPECT_TRUE(ORVInAppNotificationHandler::historyForMessage(message(QStringLiteral("elsewhere")), ten).isEmpty());

    const QVariantMap entry = ORVInAppNotificationHandler::historyForMessage(messages.at(1), ten).first().toMap();
    // Compares the whole map, so an extra key in a history entry fails the test as well as a
    // missing one. A message without an avatar still has the key, with an empty value.
    EXPECT_EQ(entry, (QVariantMap{{QStringLiteral("text"), QStringLiteral("text 1")},
                                  {QStringLiteral("role"), QStringLiteral("appMaker")},
                                  {QStringLiteral("avatarUrl"), QStringLiteral("")}}));
}

TEST_F(InAppNotifications, TheLocalNotificationCarriesBodyCategoryThreadAndTheFiveKeys) {
    makeHandler(Allowed, true);
    const auto third = conversation->messages().at(2);
    // Gives the message an avatar address, so that the check at the end for no download means
    // something: the same message as a banner would have asked the loader.
    third->setAvatarUrl(QStringLiteral("https://a.example/ada.png"));
    announce(third);
    ASSERT_EQ(center->deliveredNotifications().size(), 1);
    const UserNotificationRequest request = center->deliveredNotifications().first().request;
    EXPECT_EQ(request.identifier, QStringLiteral("m3"));
    EXPECT_EQ(request.trigger, UserNotificationTriggerNone);
    EXPECT_EQ(request.content.body, QStringLiteral("Ada: text 3"));
    EXPECT_EQ(request.content.categoryIdentifier, QStringLiteral("TulmerReplyableNotification"));
    EXPECT_EQ(request.content.threadIdentifier, QStringLiteral("c1"));
    EXPECT_TRUE(request.content.defaultSound);
    const QVariantMap info = request.content.userInfo;
    // A QVariantMap returns its keys sorted, and capitals sort before small letters, so
    // "TulmerNotification" comes first whatever the order of insertion. Comparing the full list
    // also rules out a sixth key.
    EXPECT_EQ(info.keys(), (QStringList{QStringLiteral("TulmerNotification"), QStringLiteral("avatarUrl"),
                                        QStringLiteral("conversationId"), QStringLiteral("history"),
                                        QStringLiteral("message")}));
    EXPECT_EQ(info.value(QStringLiteral("TulmerNotification")), QVariant(true));
    EXPECT_EQ(info.value(QStringLiteral("avatarUrl")).toString(), QStringLiteral("https://a.example/ada.png"));
    EXPECT_EQ(info.value(QStringLiteral("conversationId")).toString(), QStringLiteral("c1"));
    EXPECT_EQ(info.value(QStringLiteral("history")).toList().size(), 2);
    EXPECT_EQ(info.value(QStringLiteral("message")).toMap().value(QStringLiteral("_id")).toString(), QStringLiteral("m3"));
    EXPECT_TRUE(strategy->urls.empty()); // no banner, no avatar download
}

// Display time 8 (the default): the banner slides away after 8 s and its window goes, telling
// nobody; 0: it stays until the user acts.
TEST_F(InAppNotifications, TheBannerTimesOutAfterTheDisplayTimeOrStaysWithZero) {
    makeHandler();
    announce(message(QStringLiteral("m4"), QStringLiteral("Your order shipped")));
    ASSERT_TRUE(handler->inAppNotificationWindow()); // no avatar: shown at once
    EXPECT_TRUE(strategy->urls.empty());
    EXPECT_EQ(bannerText(), QStringLiteral("Your order shipped"));
    EXPECT_EQ(handler->inAppNotificationWindow()->windowLevel(), kit::WindowLevelAlert);
    EXPECT_TRUE(handler->hasDisplayTimer());
    // 7900 ms leaves the banner up and 200 more make 8100, so the time-out at 8000 and the removal
    // of the window both have to fall within that last step.
    kt::advance(*clock, 7900);
    EXPECT_TRUE(handler->inAppNotificationWindow());
    kt::advance(*clock, 200);
    EXPECT_FALSE(handler->inAppNotificationWindow());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(conversationDelegate->actions.empty());

    // Changed on the settings object the handler already holds. The next announcement follows the
    // new value without a new handler being made.
    settings->setNotificationDisplayTime(0);
    announce(message(QStringLiteral("m5")));
    EXPECT_FALSE(handler->hasDisplayTimer());
    kt::advance(*clock, 60'000);
    EXPECT_TRUE(handler->inAppNotificationWindow());
}

// A tap on the banner opens its conversation through the facade (after the host agrees), with
// the whole message and the conversation's id; the X only takes the banner away.
TEST_F(InAppNotifications, ATapOpensTheConversationAndTheXOnlyCloses) {
    makeHandler();
    const auto m = message(QStringLiteral("m4"), QStringLiteral("Your order shipped"));
    announce(m);
    // This point lies on the body of the banner; the one used for the second banner, at 355, lies
    // on the X near the right edge.
    kt::tap(*handler->inAppNotificationWindow(), QPointF(100, 40), *clock);
    kt::flush();
    EXPECT_FALSE(handler->inAppNotificationWindow());
    EXPECT_FALSE(handler->hasDisplayTimer());
    EXPECT_EQ(opened, QStringList{QStringLiteral("c1")});
    ASSERT_EQ(conversationDelegate->actions.size(), 1u);
    EXPECT_EQ(conversationDelegate->actions.front(), ORVConversationActionInAppNotification);
    // Exactly two keys are expected, and the message is compared in its serialised form, so a
    // field dropped on the way to the host would show.
    EXPECT_EQ(conversationDelegate->infos.front(),
              (QVariantMap{{QStringLiteral("message"), m->serialize().toVariantMap()},
                           {QStringLiteral("conversationId"), QStringLiteral("c1")}}));

    announce(message(QStringLiteral("m5")));
    kt::tap(*handler->inAppNotificationWindow(), QPointF(355, 40), *clock);
    kt::flush();
    EXPECT_FALSE(handler->inAppNotificationWindow());
    // The count is still the 1 left by the first tap, so closing with the X opened nothing.
    EXPECT_EQ(opened.size(), 1);
}

// Decided: the route moves to the main thread before the image loader sees it, whatever
// thread announces; the avatar's answer shows the banner with the picture.
TEST_F(InAppNotifications, TheAvatarIsAskedForOnTheMainThreadAndShownRound) {
    makeHandler();
    const auto m = message(QStringLiteral("m4"), QStringLiteral("Hi"), QStringLiteral("Ada"),
                           QStringLiteral("https://a.example/avatar?s=64"));
    // The join guarantees that the worker's call has returned, and with it that its work is queued
    // for the main thread. The flush, made on the test's own thread, then runs that work.
    std::thread worker([&] { handler->showInAppNotification(m, conversation); });
    worker.join();
    kt::flush();
    ASSERT_EQ(strategy->urls, std::vector<QString>{QStringLiteral("https://a.example/avatar?s=64&d=404")});
    EXPECT_EQ(strategy->askedOnMain, std::vector<bool>{true});
    EXPECT_FALSE(handler->inAppNotificationWindow()); // waits for the avatar
    QImage face(64, 64, QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::darkCyan);
    strategy->answer(face);
    ASSERT_TRUE(handler->inAppNotificationWindow());
    EXPECT_TRUE(bannerController()->inAppNotif()->roundImage());

    // An avatar that fails to load still gives a banner (with the app's icon, or none).
    announce(message(QStringLiteral("m5"), QStringLiteral("Again"), QStringLiteral("Ada"),
                     QStringLiteral("https://a.example/missing.png")));
    // The first banner was still up when the second message was announced. It goes at the
    // announcement, not when the new avatar arrives, so for a while there is no banner.
    EXPECT_FALSE(handler->inAppNotificationWindow());
    // A null image stands for a failed download. The banner then appears with its round image
    // switched off, as that is kept for a real avatar.
    strategy->answer(QImage());
    ASSERT_TRUE(handler->inAppNotificationWindow());
    EXPECT_FALSE(bannerController()->inAppNotif()->roundImage());
}

// Two announcements whose avatar loads overlap: one banner at a time, and the one shown last
// keeps its full display time.
TEST_F(InAppNotifications, OverlappingBannersShowOneAtATimeAndTheLastKeepsItsTime) {
    makeHandler();
    // Neither load is answered until both messages are announced, so no banner is up yet when the
    // second announcement comes in.
    announce(message(QStringLiteral("m4"), QStringLiteral("First"), QStringLiteral("Ada"),
                     QStringLiteral("https://a.example/a.png")));
    announce(message(QStringLiteral("m5"), QStringLiteral("Second"), QStringLiteral("Bob"),
                     QStringLiteral("https://a.example/b.png")));
    strategy->answer(QImage());
    EXPECT_EQ(bannerText(), QStringLiteral("First"));
    // Holding the replaced window keeps it alive, so that its hidden state can be checked after
    // the handler has let go of it.
    const auto first = handler->inAppNotificationWindow();
    kt::advance(*clock, 5000);
    strategy->answer(QImage());
    EXPECT_EQ(bannerText(), QStringLiteral("Second"));
    EXPECT_TRUE(first->isHidden());
    // Looks at all windows and not just the handler's current one, so an older banner left visible
    // behind the new one would be counted.
    const std::vector<kit::Window*> windows = kit::Window::windowsByLevel();
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                            [](kit::Window* w) { return !w->isHidden() && w->windowLevel() == kit::WindowLevelAlert; }),
              1);
    // Now 12 s after the first banner and 7 s after the second. A timer left over from the first
    // would have fired at 8 s and taken the second down; the further 1400 ms bring the second to
    // 8.4 s.
    kt::advance(*clock, 7000); // past the first banner's 8 s
    EXPECT_EQ(bannerText(), QStringLiteral("Second"));
    kt::advance(*clock, 1400);
    EXPECT_FALSE(handler->inAppNotificationWindow());
}

// Decided: a banner that times out removes only itself, even when a newer one comes up while it
// slides away; the newer one then keeps its full display time.
TEST_F(InAppNotifications, ATimeOutRemovesOnlyItsOwnBanner) {
    makeHandler();
    // Makes the slide take time on the clock. The banner is then still there right after its
    // time-out, which gives the second announcement a moment to come in during the slide.
    kt::RealMotion motion;
    announce(message(QStringLiteral("m4"), QStringLiteral("First")));
    kt::advance(*clock, 8000); // times out: the slide away begins
    ASSERT_TRUE(handler->inAppNotificationWindow());
    kt::advance(*clock, 100);
    announce(message(QStringLiteral("m5"), QStringLiteral("Second")));
    kt::advance(*clock, 400); // the first slide would have ended
    ASSERT_TRUE(handler->inAppNotificationWindow());
    EXPECT_EQ(bannerText(), QStringLiteral("Second"));
    // The second banner came up at 8100 ms. This step ends at 15900, 7.8 s into its display time,
    // and the next at 16600, 8.5 s in, which leaves room for its own slide away.
    kt::advance(*clock, 7400);
    EXPECT_TRUE(handler->inAppNotificationWindow());
    kt::advance(*clock, 700);
    EXPECT_FALSE(handler->inAppNotificationWindow());
}

// Over a host's real window: the banner lies over the host's widgets as a child of its window,
// takes the click on itself without moving the focus, and leaves the clicks beside it to the host.
TEST_F(InAppNotifications, OverAHostWindowTheBannerTakesOnlyItsOwnClicks) {
    QWidget top;
    top.resize(375, 667);
    auto* layout = new QVBoxLayout(&top);
    // The 120 pixels on top keep the host's widgets out of the banner's area. That makes the click
    // at height 40 the banner's alone, and lets the last check expect no child at that point.
    layout->setContentsMargins(0, 120, 0, 0);
    auto* field = new QLineEdit(&top);
    auto* other = new QLineEdit(&top);
    layout->addWidget(field);
    layout->addWidget(other);
    auto* host = new kit::HostWidget(&top);
    layout->addWidget(host, 1);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    field->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), field);
    const auto click = [&](QPoint at) {
        // The click is sent to the native window and not to a chosen widget, so Qt decides who
        // receives it. That decision between the overlay and the host is what is being tested.
        QTest::mouseClick(top.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
        kt::flush();
    };

    makeHandler();
    announce(message(QStringLiteral("m4"), QStringLiteral("Your order shipped")));
    QApplication::processEvents();
    ASSERT_TRUE(handler->inAppNotificationWindow());
    kit::HostWidget* overlay = handler->inAppNotificationWindow()->hostWidget();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->parentWidget(), &top);
    // The banner's window does not become the key window, so the host keeps its keyboard input
    // while the banner is up.
    EXPECT_EQ(kit::Window::keyWindow(), &host->window());

    click(other->mapTo(&top, other->rect().center())); // beside the banner
    EXPECT_EQ(QApplication::focusWidget(), other);
    EXPECT_TRUE(handler->inAppNotificationWindow());
    // The click before this moved the focus to the other field. Setting it back gives the banner
    // click a known start, so focus still on this field afterwards shows that the click did not
    // move it.
    field->setFocus();
    click(QPoint(150, 40)); // on the banner
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_FALSE(handler->inAppNotificationWindow());
    EXPECT_EQ(opened, QStringList{QStringLiteral("c1")});
    EXPECT_EQ(top.childAt(QPoint(150, 40)), nullptr); // the overlay has gone with it
}

// A handler released with a banner up takes it down, on the main thread even when the last
// reference goes on another thread.
TEST_F(InAppNotifications, ReleasingTheHandlerTakesTheBannerDownOnTheMainThread) {
    makeHandler();
    announce(message(QStringLiteral("m4")));
    // A weak reference, because a shared one held by the test would itself keep the window alive
    // and the final check could never pass.
    const std::weak_ptr<kit::Window> window = handler->inAppNotificationWindow();
    ASSERT_FALSE(window.expired());
    // Moving the handler into the lambda leaves the fixture's pointer empty, so the worker lets go
    // of the reference. The lambda is mutable because resetting changes its captured copy.
    std::thread worker([moved = std::move(handler)]() mutable { moved.reset(); });
    worker.join();
    // Runs the removal handed over to the main thread. The window must then be destroyed and not
    // just hidden, since the check is on the weak reference.
    kt::flush();
    EXPECT_TRUE(window.expired());
}

} // namespace
