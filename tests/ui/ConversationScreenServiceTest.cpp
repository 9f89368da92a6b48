// A whole conversation held through the conversation screen against the stand-in service and its
// scripted agent, driven by touches and typing as a user would: the user types and sends, the
// agent's typing and reply arrive over realtime, history pages back through the header, and the
// banner tells of the reconnection while the stand-in drops the WebSocket.
#include "kit/KitFixture.h"

#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVConversationMonitor.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVMessage.h"
#include "platform/core/NotificationCenter.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/TableView.h"
#include "ui/conversation/ORVConversationViewController.h"
#include "ui/conversation/ORVErrorMessageOverlay.h"
#include "ui/conversation/ORVMVMessageCell.h"
#include "ui/conversation/ORVMVMessageInputView.h"
#include "ui/conversation/ORVMVPlaceholderedTextView.h"

#include "support/StandInService.h"
#include "support/TestSupport.h"
#include "support/TokenDelegate.h"
#include "support/WaitUntil.h"

#include <QImage>

namespace {

using orv::test::StandInService;
namespace kit = orv::platform::kit;

QStringList textsOf(const ORVMVMessageList& rows) {
    QStringList texts;
    for (const auto& row : rows) {
        texts << row->text();
    }
    return texts;
}

QPointF centreInWindow(kit::View& view) {
    return view.convertRect(view.bounds(), nullptr).center();
}

class ConversationScreenService : public orv::test::KitFixture {
protected:
    void SetUp() override {
        ORV_START_STAND_IN(service);
        KitFixture::SetUp();
        service.putIntegration(integrationId, {{QStringLiteral("appId"), appId}});
        service.scriptAgent({{QStringLiteral("autoReply"), true}, {QStringLiteral("delayMs"), 300},
                             {QStringLiteral("typingMs"), 600}},
                            appId);
        OrvMessagingSdk::setDidBecomeActiveOnce(true);
        auto settings = ORVSettings::settingsWithIntegrationId(integrationId);
        settings->setConfigBaseUrl(service.baseUrl());
        settings->setAuthenticationDelegate(tokens);
        bool initialised = false;
        OrvMessagingSdk::initWithSettings(settings, [&](const auto&, const auto&) { initialised = true; });
        ASSERT_TRUE(runUntil([&] { return initialised; }));
        bool loggedIn = false;
        OrvMessagingSdk::login(QStringLiteral("ivan"), service.mintJwt(QStringLiteral("ivan"), 600, appId),
                               [&](const auto&, const auto&) { loggedIn = true; });
        ASSERT_TRUE(runUntil([&] { return loggedIn; }));

        root = kit::make<kit::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    void TearDown() override {
        if (root && root->presentedViewController()) {
            root->dismissViewController(false);
        }
        kit::testing::flush();
        screen.reset();
        root.reset();
        OrvMessagingSdk::destroy();
        orv::test::processEvents(50);
        KitFixture::TearDown();
    }

    bool runUntil(const std::function<bool()>& done) { return orv::test::waitAdvancingClock(*clock, done); }
    static std::shared_ptr<ORVConversation> current() { return OrvMessagingSdk::dependencyManager()->conversation(); }
    static bool connected() { return OrvMessagingSdk::dependencyManager()->conversationMonitor()->isConnected(); }
    QString bannerText() const { return screen->errorMessageOverlay()->textLabel()->text(); }
    double bannerAlpha() const { return screen->errorMessageOverlay()->alpha(); }

    //! The texts of the table's rows as drawn (the cells on screen), top to bottom.
    QStringList drawnTexts() {
        kit::TableView& table = *screen->tableView();
        QStringList texts;
        for (int s = 0; s < table.numberOfSections(); ++s) {
            for (int r = 0; r < table.numberOfRows(s); ++r) {
                auto* cell = dynamic_cast<ORVMVMessageCell*>(table.cellForRow(kit::IndexPath{s, r}));
                if (cell && cell->message() && !cell->message()->text().isEmpty()) {
                    texts << cell->message()->text();
                }
            }
        }
        return texts;
    }

    void typeAndSend(const QString& text) {
        ORVMVMessageInputView& composer = *screen->chatInputView();
        tap(centreInWindow(*composer.textView()));
        ASSERT_TRUE(composer.textView()->isFirstResponder());
        ASSERT_TRUE(composer.textView()->insertText(text));
        kit::testing::flush();
        ASSERT_TRUE(composer.sendButton()->isEnabled());
        tap(centreInWindow(*composer.sendButton()));
        kit::testing::flush();
        EXPECT_TRUE(composer.textView()->text().isEmpty());
    }

    const QString integrationId = orv::test::uniqueWord(QStringLiteral("screen"));
    const QString appId = integrationId + QStringLiteral("app");
    StandInService service;
    orv::test::TemporaryHome home;
    std::shared_ptr<orv::test::TokenDelegate> tokens = std::make_shared<orv::test::TokenDelegate>();
    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<ORVConversationViewController> screen;
};

} // namespace

TEST_F(ConversationScreenService, AWholeConversationHeldThroughTheScreen) {
    OrvMessagingSdk::show();
    ASSERT_TRUE(runUntil([&] { return OrvMessagingSdk::isConversationShown() && !OrvMessagingSdk::isPresenting(); }));
    screen = std::dynamic_pointer_cast<ORVConversationViewController>(root->presentedViewController()->shared_from_this());
    ASSERT_TRUE(screen);

    // The user types and sends; the agent types over realtime, then answers.
    typeAndSend(QStringLiteral("hello"));
    ASSERT_TRUE(runUntil([&] { return textsOf(screen->messages()).contains(QStringLiteral("hello")); }));
    ASSERT_TRUE(runUntil([&] {
        return connected() && textsOf(screen->messages()).contains(QStringLiteral("Thanks! You wrote: hello"));
    }));
    orv::test::processEvents(300);

    // The typing row as it stands after each activity notice (the screen handles it first).
    bool sawTyping = false;
    const auto activities = orv::platform::NotificationCenter::defaultCenter().addObserver(
        ORVConversationDidReceiveActivityNotification,
        [&](const orv::platform::Notification&) { sawTyping = sawTyping || screen->conversationActivity() != nullptr; });
    typeAndSend(QStringLiteral("how are you?"));
    const QStringList expected{QStringLiteral("hello"), QStringLiteral("Thanks! You wrote: hello"),
                               QStringLiteral("how are you?"), QStringLiteral("Thanks! You wrote: how are you?")};
    ASSERT_TRUE(runUntil([&] { return textsOf(screen->messages()) == expected; }))
        << textsOf(screen->messages()).join(u'|').toStdString();
    EXPECT_TRUE(sawTyping);
    EXPECT_FALSE(screen->conversationActivity());
    kit::testing::flush();
    EXPECT_EQ(drawnTexts(), expected);

    // An older message waits on the service: scrolled to the top, the header's tap pages it in.
    const QString path = QStringLiteral("/_control/apps/%1/conversations/%2/messages").arg(appId, current()->conversationId());
    int status = 0;
    service.control("POST", path, {{QStringLiteral("text"), QStringLiteral("long ago")}, {QStringLiteral("received"), 1000.5}},
                    &status);
    ASSERT_EQ(status, 201);
    // The service also publishes it over realtime: the page comes after that copy.
    ASSERT_TRUE(runUntil([&] { return textsOf(screen->messages()).contains(QStringLiteral("long ago")); }));
    current()->setHasPreviousMessages(true);
    drag(QPointF(187, 200), QPointF(187, 600));
    kit::testing::advance(*clock, 1000);
    ASSERT_EQ(screen->loadStatus(), ORVMVLoadStatusLoaded);
    tap(centreInWindow(*screen->headerLabel()));
    ASSERT_TRUE(runUntil([&] { return textsOf(screen->messages()).value(0) == QStringLiteral("long ago"); }));
    ASSERT_TRUE(runUntil([&] { return screen->loadStatus() == ORVMVLoadStatusLoaded; }));
    EXPECT_EQ(screen->headerLabel()->type(), ORVConversationHeaderTypeConversationStart);
    EXPECT_EQ(service.requests(QStringLiteral("message.history")).size(), 1);
    QStringList held;
    for (const auto& message : current()->messages()) {
        held << message->text();
    }
    EXPECT_EQ(textsOf(screen->messages()).mid(1), expected) << "held: " << held.join(u'|').toStdString();

    // The WebSocket drops: with nothing asked of it, the client comes back by itself, and
    // "Reconnecting..." shows until the user's channel is subscribed again, then the banner goes.
    const auto monitor = OrvMessagingSdk::dependencyManager()->conversationMonitor();
    // The banner as it stands after each change of the connection (the screen decides first).
    QStringList shown;
    const auto token = orv::platform::NotificationCenter::defaultCenter().addObserver(
        ORVConversationMonitorDidChangeConnectionStatusNotification, monitor.get(),
        [&](const orv::platform::Notification&) { shown << (bannerAlpha() == 1 ? bannerText() : QString()); });
    service.dropRealtime(false);
    ASSERT_TRUE(orv::test::waitUntil([] { return !connected(); })) << "the clock stands still: no retry yet";
    EXPECT_TRUE(monitor->isConnecting());
    EXPECT_EQ(shown, QStringList{QStringLiteral("Reconnecting...")});
    ASSERT_TRUE(runUntil([&] { return connected() && !monitor->isConnecting(); }));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Reconnecting..."), QString()}));
    ASSERT_TRUE(runUntil([&] { return bannerAlpha() == 0; }));
    shown.clear();

    // Dropped again, the user writes meanwhile: the send finds the reconnection under way.
    service.dropRealtime(false);
    ASSERT_TRUE(orv::test::waitUntil([] { return !connected(); }));
    typeAndSend(QStringLiteral("still there?"));
    ASSERT_TRUE(runUntil([&] { return shown.contains(QStringLiteral("Reconnecting...")); })) << shown.join(u'|').toStdString();
    ASSERT_TRUE(runUntil([&] { return connected() && bannerAlpha() == 0; }));
    EXPECT_EQ(shown.last(), QString());
    ASSERT_TRUE(runUntil([&] {
        return textsOf(screen->messages()).contains(QStringLiteral("Thanks! You wrote: still there?"));
    }));
}
