// The conversation screen on its own, with a recording engine delegate and host delegate: the
// host's show and dismiss calls per way of showing the screen, the bar buttons that go with
// them, the banner decision and the postback error's restore, the display filter, the paging
// cycle, the typing timer and the binding to a conversation that appears after registration.
#include "kit/KitFixture.h"

#include "model/ORVConversation.h"
#include "model/ORVConversationActivity.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "model/ORVMessageItem.h"
#include "model/ORVUser.h"
#include "platform/core/NotificationCenter.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "ui/conversation/ORVConversationViewController.h"
#include "ui/conversation/ORVErrorMessageOverlay.h"

#include "support/Screenshot.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using namespace Qt::StringLiterals;
using orv::platform::NotificationCenter;
using orv::platform::kit::ModalPresentationStyle;
using orv::platform::kit::NavigationController;
using orv::platform::kit::ViewController;
namespace kit = orv::platform::kit;
using Screen = ORVConversationViewController;
using BannerAction = Screen::BannerAction;

//! The engine side: answers with the test's conversation and records what the screen sends.
class EngineDelegate : public ORVConversationViewControllerDelegate {
public:
    std::shared_ptr<ORVConversation> shown;
    bool previous = false;
    QStringList log;
    int markedRead = 0;

    void didBeginTypingInConversation(Screen, const QString&) override { log << u"typing"_s; }
    void didFinishTypingInConversation(Screen, const QString&) override { log << u"finished typing"_s; }
    void didMarkAllAsReadInConversation(Screen, const QString&) override { ++markedRead; }
    bool shouldLoadPreviousMessagesInConversation(Screen, const QString&) override { return previous; }
    void didLoadPreviousMessagesInConversation(Screen, const QString&) override { log << u"load previous"_s; }
    bool conversationViewControllerCanCheckIsAppValid(Screen) override { return true; }
    bool conversationViewControllerShouldWorkOffline(Screen) override { return false; }
    bool conversationViewControllerCanSendMessage(Screen) override { return true; }
    bool canSendMessage(Screen, const QString&) override { return true; }
    void didRetryMessage(Screen, const MessagePtr&, const QString&) override {}
    void didSendMessage(Screen, const MessagePtr&, const QString&) override {}
    void didSendMessageText(Screen, const QString& text, const QString&) override { log << u"send "_s + text; }
    void didSendMessageFromAction(Screen, const ActionPtr&, const QString&) override {}
    void didSendImage(Screen, const QImage&, const QString&) override {}
    QString didCheckForErrorForFileURL(Screen, const QUrl&, const QString&) override { return {}; }
    void didSendFileURL(Screen, const QUrl&, const QString&) override {}
    void didSendPostback(Screen, const ActionPtr&, const QString&, ORVErrorCompletion) override {}
    bool isPushEnabled() override { return false; }
    ConversationPtr conversation(const QString&) override { return shown; }
};

//! The host's conversation delegate: the presentation calls, and an optional display hook.
class HostDelegate : public ORVConversationDelegate {
public:
    QStringList calls;
    std::function<std::optional<MessagePtr>(const MessagePtr&)> display;

    void willShowViewController(const ConversationPtr&, ORVConversationViewController*) override { calls << u"willShow"_s; }
    void didShowViewController(const ConversationPtr&, ORVConversationViewController*) override { calls << u"didShow"_s; }
    void willDismissViewController(const ConversationPtr&, ORVConversationViewController*) override {
        calls << u"willDismiss"_s;
    }
    void didDismissViewController(const ConversationPtr&, ORVConversationViewController*) override {
        calls << u"didDismiss"_s;
    }
    std::optional<MessagePtr> willDisplayMessage(const ConversationPtr&, const MessagePtr& message) override {
        return display ? display(message) : std::nullopt;
    }
};

ORVMessageActionPtr action(const QString& type, const QString& text) {
    return ORVMessageAction::initWithDictionary(
        QJsonObject{{u"_id"_s, u"a-"_s + type + text}, {u"type"_s, type}, {u"text"_s, text}, {u"payload"_s, text}});
}

std::shared_ptr<ORVMessage> message(const QString& text, int minute, bool own = false) {
    auto m = ORVMessage::initWithText(text);
    m->setDate(QDateTime(QDate(2026, 3, 4), QTime(9, minute), Qt::UTC));
    m->setIsFromCurrentUser(own);
    m->setMessageId(u"id-%1-%2"_s.arg(text).arg(minute));
    m->setUploadStatus(ORVMessageUploadStatusSent);
    m->setUserId(own ? u"me"_s : u"ada"_s);
    return m;
}

QStringList textsOf(const ORVMVMessageList& rows) {
    QStringList texts;
    for (const auto& row : rows) {
        texts << row->text();
    }
    return texts;
}

class ConversationScreen : public orv::test::KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        user->setConversationStarted(true);
        conversation->setDelegate(host);
        engine->shown = conversation;
        root = kit::make<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        settle();
    }
    void TearDown() override {
        screen.reset();
        root.reset();
        KitFixture::TearDown();
    }

    std::shared_ptr<Screen> makeScreen() {
        auto made = kit::make<Screen>();
        made->setDelegate(engine);
        return made;
    }
    void settle() { kit::testing::flush(); }
    void advance(qint64 ms) { kit::testing::advance(*clock, ms); }
    QString bannerText() const { return screen->errorMessageOverlay()->textLabel()->text(); }
    double bannerAlpha() const { return screen->errorMessageOverlay()->alpha(); }
    void postActivity(const QString& type, const std::shared_ptr<ORVConversation>& from) {
        auto activity = ORVConversationActivity::init();
        activity->setType(type);
        activity->setDisplayName(u"Agent"_s);
        NotificationCenter::defaultCenter().post(ORVConversationDidReceiveActivityNotification, from.get(),
                                                 {{ORVConversationActivityKey, QVariant::fromValue(activity)}});
        settle();
    }
    //! A screen presented full screen from the window's root, its first load ended.
    void presentScreen() {
        screen = makeScreen();
        root->presentViewController(screen, true);
        settle();
    }

    std::shared_ptr<ORVUser> user = std::make_shared<ORVUser>();
    std::shared_ptr<ORVConversation> conversation = ORVConversation::initWithAppId(u"app"_s, user);
    std::shared_ptr<EngineDelegate> engine = std::make_shared<EngineDelegate>();
    std::shared_ptr<HostDelegate> host = std::make_shared<HostDelegate>();
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Screen> screen;
};

} // namespace

// Every way of showing the screen tells the host once when it comes and once when it goes; a
// sheet over it only makes it disappear and appear again (and marks read again). The bar shows
// the close button for a presented screen, the back arrow for a pushed one, neither for a child.
TEST_F(ConversationScreen, HostCallsComeOncePerPresentationAndTheBarFollowsTheEmbedding) {
    enum Way { Presented, OverContext, Custom, RootOfPresentedNavigation, Pushed, Child };
    struct Case {
        Way way;
        QString name;
        bool closeButton;
        bool backButton;
    };
    const Case cases[] = {
        {Presented, u"full screen"_s, true, false},
        {OverContext, u"over the context"_s, true, false},
        {Custom, u"custom"_s, true, false},
        {RootOfPresentedNavigation, u"root of a presented navigation"_s, true, false},
        {Pushed, u"pushed"_s, false, true},
        {Child, u"embedded child"_s, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        host->calls.clear();
        engine->markedRead = 0;
        screen = makeScreen();
        std::shared_ptr<NavigationController> navigation;
        switch (c.way) {
        case Presented:
        case OverContext:
        case Custom:
            screen->setModalPresentationStyle(c.way == Presented     ? kit::ModalPresentationStyleFullScreen
                                              : c.way == OverContext ? kit::ModalPresentationStyleOverCurrentContext
                                                                     : kit::ModalPresentationStyleCustom);
            root->presentViewController(screen, true);
            break;
        case RootOfPresentedNavigation:
            navigation = kit::make<NavigationController>(screen);
            root->presentViewController(navigation, true);
            break;
        case Pushed:
            navigation = kit::make<NavigationController>(kit::make<ViewController>());
            root->presentViewController(navigation, false);
            settle();
            navigation->pushViewController(screen, true);
            break;
        case Child:
            root->addChildViewController(screen);
            root->view()->addSubview(screen->viewShared());
            screen->didMoveToParentViewController(root.get());
            break;
        }
        settle();
        ASSERT_EQ(screen->appearanceState(), ViewController::Appeared);
        EXPECT_TRUE(Screen::isConversationShown());
        EXPECT_EQ(host->calls, (QStringList{u"willShow"_s, u"didShow"_s}));
        const auto& item = screen->navigationItem();
        EXPECT_EQ(item.rightBarButtonItem() != nullptr, c.closeButton);
        EXPECT_EQ(item.leftBarButtonItems().size(), c.backButton ? 2u : 1u);
        EXPECT_EQ(screen->navBar() != nullptr, navigation == nullptr);

        // A full-screen sheet covers the screen and goes again.
        auto sheet = kit::make<ViewController>();
        screen->presentViewController(sheet, true);
        settle();
        EXPECT_FALSE(Screen::isConversationShown());
        sheet->dismissViewController(true);
        settle();
        EXPECT_TRUE(Screen::isConversationShown());
        EXPECT_EQ(host->calls, (QStringList{u"willShow"_s, u"didShow"_s}));
        EXPECT_EQ(engine->markedRead, 2);

        switch (c.way) {
        case Presented:
        case OverContext:
        case Custom:
        case RootOfPresentedNavigation:
            screen->close();
            break;
        case Pushed:
            screen->navigateBack();
            break;
        case Child:
            screen->willMoveToParentViewController(nullptr);
            screen->removeFromParentViewController();
            screen->view()->removeFromSuperview();
            break;
        }
        settle();
        EXPECT_EQ(screen->appearanceState(), ViewController::Disappeared);
        EXPECT_FALSE(Screen::isConversationShown());
        EXPECT_EQ(host->calls, (QStringList{u"willShow"_s, u"didShow"_s, u"willDismiss"_s, u"didDismiss"_s}));
        if (c.way == Pushed) {
            root->dismissViewController(false);
            settle();
        }
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

TEST_F(ConversationScreen, BannerDecision) {
    using In = Screen::BannerInputs;
    const auto make = [](auto change) {
        In in;
        in.conversation = true;
        in.realtimeEnabled = true;
        change(in);
        return in;
    };
    struct Case {
        QString name;
        In in;
        BannerAction expected;
    };
    const Case cases[] = {
        {u"no network"_s, make([](In& i) { i.networkAvailable = false; }), BannerAction::NoNetwork},
        {u"no network, offline allowed"_s, make([](In& i) { i.networkAvailable = false, i.workOffline = true; }),
         BannerAction::Unchanged},
        {u"no network beats a timer and an invalid configuration"_s,
         make([](In& i) { i.networkAvailable = false, i.timerRunning = true, i.configInvalid = true; }),
         BannerAction::NoNetwork},
        {u"timer running"_s, make([](In& i) { i.timerRunning = true, i.configInvalid = true; }), BannerAction::Unchanged},
        {u"invalid configuration"_s, make([](In& i) { i.configInvalid = true, i.connected = true; }),
         BannerAction::GenericError},
        {u"no conversation"_s, make([](In& i) { i.conversation = false, i.connecting = true, i.didConnectOnce = true; }),
         BannerAction::Hidden},
        {u"connected"_s, make([](In& i) { i.connected = true; }), BannerAction::Hidden},
        {u"suppressed"_s, make([](In& i) { i.fayeErrorHidden = true, i.connecting = true, i.didConnectOnce = true; }),
         BannerAction::Hidden},
        {u"realtime off"_s, make([](In& i) { i.realtimeEnabled = false, i.connecting = true, i.didConnectOnce = true; }),
         BannerAction::Hidden},
        {u"not connecting"_s, make([](In&) {}), BannerAction::Unchanged},
        {u"reconnecting"_s, make([](In& i) { i.connecting = true, i.didConnectOnce = true; }), BannerAction::Reconnecting},
        {u"first connect"_s, make([](In& i) { i.connecting = true; }), BannerAction::Unchanged},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Screen::bannerDecision(c.in), c.expected) << c.name.toStdString();
    }
}

// The postback error gives the banner back 3 s later, unless something else changed it since;
// a second postback error while one shows changes nothing.
TEST_F(ConversationScreen, PostbackErrorRestoresOnlyAnUntouchedBanner) {
    presentScreen();
    const QString postback = u"An error occurred while processing your action. Please try again."_s;
    screen->setErrorText(u"Earlier"_s, 0);
    screen->showPostbackError();
    EXPECT_EQ(bannerText(), postback);
    EXPECT_EQ(bannerAlpha(), 1);
    advance(2000);
    screen->showPostbackError();
    advance(1100);
    EXPECT_EQ(bannerText(), u"Earlier"_s);
    EXPECT_EQ(bannerAlpha(), 0);

    screen->showPostbackError();
    screen->showReconnectingError();
    advance(3500);
    EXPECT_EQ(bannerText(), u"Reconnecting..."_s);
    EXPECT_EQ(bannerAlpha(), 1);

    // A timed message keeps its timer; the screen going cancels the restore.
    screen->showPostbackError();
    std::weak_ptr<Screen> gone = screen;
    screen->close();
    settle();
    screen.reset();
    EXPECT_TRUE(gone.expired());
    advance(3500);
}

// Empty reply carriers are dropped except the last; the host sees copies and its answer keeps
// the own-message flag; actions without text are hidden from the shown rows only.
TEST_F(ConversationScreen, DisplayFilter) {
    auto carrier = message(u""_s, 1);
    carrier->setActions({action(ORVMessageActionTypeReply, u"Yes"_s)});
    auto own = message(u""_s, 2, true);
    own->setActions({action(ORVMessageActionTypeReply, u"Mine"_s)});
    auto withBlank = message(u"Pick"_s, 3);
    const auto kept = action(ORVMessageActionTypePostback, u"Go"_s);
    withBlank->setActions({kept, action(ORVMessageActionTypePostback, u""_s)});
    auto card = ORVMessageItem::initWithDictionary(QJsonObject{{u"title"_s, u"Card"_s}});
    card->setActions({action(ORVMessageActionTypeLink, u""_s), action(ORVMessageActionTypeLink, u""_s)});
    withBlank->setItems(QList<ORVMessageItemPtr>{card});
    auto hidden = message(u"hide me"_s, 4);
    auto replaced = message(u"replace me"_s, 5);
    auto lastCarrier = message(u"  \n"_s, 6);
    lastCarrier->setActions({action(ORVMessageActionTypeLocationRequest, u"Where?"_s)});
    conversation->setMessages({carrier, own, withBlank, hidden, replaced, lastCarrier});

    QList<ORVMessage*> offered;
    host->display = [&](const std::shared_ptr<ORVMessage>& m) -> std::optional<std::shared_ptr<ORVMessage>> {
        offered << m.get();
        if (m->text() == u"hide me"_s) {
            return std::shared_ptr<ORVMessage>();
        }
        if (m->text() == u"replace me"_s) {
            auto other = ORVMessage::initWithText(u"replaced"_s);
            other->setIsFromCurrentUser(true);
            other->setDate(m->date());
            return other;
        }
        return std::nullopt;
    };
    screen = makeScreen();
    screen->reloadConversationMessages();
    const ORVMVMessageList rows = screen->messages();
    EXPECT_EQ(textsOf(rows), (QStringList{u""_s, u"Pick"_s, u"replaced"_s, u"  \n"_s}));
    // The host is offered copies, never the model's objects.
    for (const auto& m : conversation->messages()) {
        EXPECT_FALSE(offered.contains(m.get()));
    }
    EXPECT_TRUE(rows.at(0)->isFromCurrentUser());
    EXPECT_FALSE(rows.at(2)->isFromCurrentUser());
    // Shown without the blank actions, sharing the kept action object; the model keeps them all.
    ASSERT_EQ(rows.at(1)->actions().size(), 1);
    EXPECT_EQ(rows.at(1)->actions().first(), kept);
    ASSERT_EQ(rows.at(1)->items().size(), 1);
    EXPECT_TRUE(rows.at(1)->items().first()->actions().isEmpty());
    EXPECT_EQ(withBlank->actions().size(), 2);
    EXPECT_EQ(card->actions().size(), 2);
    // Each message is offered once per build, also when the conversation's order must be sorted.
    EXPECT_EQ(offered.size(), 5);
    offered.clear();
    conversation->setMessages({lastCarrier, replaced, hidden, withBlank, own, carrier});
    screen->reloadConversationMessages();
    EXPECT_EQ(offered.size(), 5);
    EXPECT_EQ(textsOf(screen->messages()), (QStringList{u""_s, u"Pick"_s, u"replaced"_s, u"  \n"_s}));

    // Without a host, the model's own objects are shown where nothing is filtered.
    host->display = nullptr;
    screen->reloadConversationMessages();
    EXPECT_EQ(screen->messages().at(2).get(), hidden.get());

    // A conversation not started, with nothing pending, leaves the list as it was.
    user->setConversationStarted(false);
    conversation->setMessages({});
    auto fresh = makeScreen();
    fresh->reloadConversationMessages();
    EXPECT_FALSE(fresh->conversationMessages().has_value());
}

// Messages added after the shown ones extend the list as a full build would: the carrier of quick
// replies that was last goes once another message follows it.
TEST_F(ConversationScreen, AddedMessagesExtendTheListAsABuildWould) {
    auto first = message(u"first"_s, 1);
    auto carrier = message(u""_s, 2);
    carrier->setActions({action(ORVMessageActionTypeReply, u"Yes"_s)});
    conversation->setMessages({first, carrier});
    presentScreen();
    EXPECT_EQ(textsOf(screen->messages()), (QStringList{u"first"_s, u""_s}));
    EXPECT_TRUE(screen->shouldShowRepliesView());

    auto later = message(u"later"_s, 3);
    later->setActions({action(ORVMessageActionTypePostback, u""_s)});
    conversation->addMessage(later);
    conversation->addMessage(message(u"mine"_s, 4, true));
    settle();
    const ORVMVMessageList rows = screen->messages();
    EXPECT_EQ(textsOf(rows), (QStringList{u"first"_s, u"later"_s, u"mine"_s}));
    EXPECT_EQ(rows.at(0).get(), first.get());
    EXPECT_TRUE(rows.at(1)->actions().isEmpty());
    EXPECT_FALSE(screen->shouldShowRepliesView());
    auto fresh = makeScreen();
    EXPECT_EQ(textsOf(fresh->messages()), textsOf(rows));
    // The table shows them in one day section, the new ones at the bottom.
    ASSERT_EQ(screen->tableView()->numberOfSections(), 1);
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 3);

    // A message of the next day opens a section; a whole list over three days gives three.
    const auto onDay = [&](const QString& text, int day, int hour) {
        auto m = message(text, 0);
        m->setDate(QDateTime(QDate(2026, 3, day), QTime(hour, 30), Qt::UTC));
        return m;
    };
    const auto nextDay = onDay(u"next day"_s, 5, 0);
    conversation->addMessage(nextDay);
    conversation->notifyMessagesReceived({nextDay});
    settle();
    ASSERT_EQ(screen->tableView()->numberOfSections(), 2);
    EXPECT_EQ(screen->tableView()->numberOfRows(1), 1);
    conversation->setMessages({onDay(u"a"_s, 3, 23), onDay(u"b"_s, 4, 0), onDay(u"c"_s, 4, 12), onDay(u"d"_s, 4, 23),
                               onDay(u"e"_s, 6, 1)});
    settle();
    ASSERT_EQ(screen->tableView()->numberOfSections(), 3);
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 1);
    EXPECT_EQ(screen->tableView()->numberOfRows(1), 3);
    EXPECT_EQ(screen->tableView()->numberOfRows(2), 1);
}

TEST_F(ConversationScreen, AMessageAddedToAListOutOfDateOrderShowsEachMessageOnce) {
    // The user's message went to the end with the device's time, later than the reply the
    // service dated before it: the screen shows them in date order.
    auto reply = message(u"reply"_s, 3);
    conversation->setMessages({message(u"hello"_s, 5, true), reply});
    presentScreen();
    EXPECT_EQ(textsOf(screen->messages()), (QStringList{u"reply"_s, u"hello"_s}));

    conversation->addMessage(message(u"next"_s, 6));
    settle();
    EXPECT_EQ(textsOf(screen->messages()), (QStringList{u"reply"_s, u"hello"_s, u"next"_s}));
    EXPECT_EQ(textsOf(makeScreen()->messages()), textsOf(screen->messages()));
}

// Show more... -> tap -> Retrieving history... -> page -> Show more... or the start; an error
// gives Show more... again; taps while loading or at the start do nothing.
TEST_F(ConversationScreen, PagingCycle) {
    conversation->setMessages({message(u"one"_s, 1), message(u"two"_s, 2)});
    engine->previous = true;
    presentScreen();
    ASSERT_EQ(screen->loadStatus(), ORVMVLoadStatusLoaded);
    EXPECT_EQ(screen->headerLabel()->type(), ORVConversationHeaderTypeLoadMore);

    const auto page = [&](QVariantMap info) {
        NotificationCenter::defaultCenter().post(ORVConversationDidReceivePreviousMessagesNotification,
                                                 conversation.get(), info);
        settle();
    };
    screen->headerTapped();
    EXPECT_EQ(screen->loadStatus(), ORVMVLoadStatusLoadingPrevious);
    EXPECT_EQ(screen->headerLabel()->type(), ORVConversationHeaderTypeLoading);
    screen->headerTapped();
    EXPECT_EQ(engine->log, QStringList{u"load previous"_s});

    page({{u"error"_s, true}});
    EXPECT_EQ(screen->loadStatus(), ORVMVLoadStatusLoaded);
    EXPECT_EQ(screen->headerLabel()->type(), ORVConversationHeaderTypeLoadMore);

    screen->headerTapped();
    page({});
    EXPECT_EQ(screen->headerLabel()->type(), ORVConversationHeaderTypeLoadMore);

    screen->headerTapped();
    engine->previous = false;
    page({});
    EXPECT_EQ(screen->headerLabel()->type(), ORVConversationHeaderTypeConversationStart);
    screen->headerTapped();
    EXPECT_EQ(engine->log, (QStringList{u"load previous"_s, u"load previous"_s, u"load previous"_s}));
    EXPECT_EQ(screen->loadStatus(), ORVMVLoadStatusLoaded);
}

// The typing row lasts 10 s from the last start; a stop clears it at once and the timer still
// runs out; a message of another author clears it too.
TEST_F(ConversationScreen, TypingRowAndItsTimer) {
    conversation->setMessages({message(u"hello"_s, 1)});
    presentScreen();
    postActivity(ORVConversationActivityTypeTypingStart, conversation);
    ASSERT_TRUE(screen->conversationActivity());
    advance(6000);
    postActivity(ORVConversationActivityTypeTypingStart, conversation);
    advance(9000);
    EXPECT_TRUE(screen->conversationActivity());
    advance(1100);
    EXPECT_FALSE(screen->conversationActivity());
    EXPECT_FALSE(screen->isTypingActivityTimerRunning());

    postActivity(ORVConversationActivityTypeTypingStart, conversation);
    postActivity(ORVConversationActivityTypeTypingStop, conversation);
    EXPECT_FALSE(screen->conversationActivity());
    EXPECT_TRUE(screen->isTypingActivityTimerRunning());
    advance(10100);
    EXPECT_FALSE(screen->isTypingActivityTimerRunning());

    postActivity(ORVConversationActivityTypeTypingStart, conversation);
    conversation->addMessage(message(u"reply"_s, 2));
    settle();
    EXPECT_FALSE(screen->conversationActivity());

    // Another conversation's typing is not this screen's.
    auto other = ORVConversation::initWithAppId(u"app"_s, user);
    postActivity(ORVConversationActivityTypeTypingStart, other);
    EXPECT_FALSE(screen->conversationActivity());

    // The dismissal ends the row.
    postActivity(ORVConversationActivityTypeTypingStart, conversation);
    screen->close();
    settle();
    EXPECT_FALSE(screen->conversationActivity());
    EXPECT_FALSE(screen->isTypingActivityTimerRunning());
}

// Registered while no conversation existed, the screen heeds no conversation's notices until one
// exists, then binds to it: its messages are observed and another conversation's notices ignored.
TEST_F(ConversationScreen, BindsToTheConversationThatAppearsAfterRegistration) {
    engine->shown = nullptr;
    presentScreen();
    EXPECT_FALSE(screen->kvoRegistered());
    auto stray = ORVConversation::initWithAppId(u"app"_s, user);
    postActivity(ORVConversationActivityTypeTypingStart, stray);
    EXPECT_FALSE(screen->conversationActivity());

    engine->shown = conversation;
    postActivity(ORVConversationActivityTypeTypingStart, stray);
    EXPECT_FALSE(screen->conversationActivity());
    EXPECT_TRUE(screen->kvoRegistered());
    postActivity(ORVConversationActivityTypeTypingStart, conversation);
    EXPECT_TRUE(screen->conversationActivity());

    conversation->addMessage(message(u"now observed"_s, 3));
    settle();
    EXPECT_EQ(textsOf(screen->messages()), QStringList{u"now observed"_s});
}

// The whole screen as a user sees it: presented on its own with its bar, title and close
// button, a day of messages from both sides with the agent's quick replies; then inside a
// navigation controller, pushed, with the back arrow, the agent typing and the banner shown.
TEST_F(ConversationScreen, Screenshot_TheWholeScreen) {
    conversation->setDisplayName(u"Support"_s);
    conversation->setConversationDescription(u"We answer within the hour"_s);
    auto question = message(u"Hi! My parcel was supposed to arrive yesterday, could you check it?"_s, 2, true);
    auto answer = message(u"Of course. It left the depot this morning and should reach you before noon."_s, 4);
    answer->setDisplayName(u"Ada"_s);
    auto followUp = message(u"Is there anything else I can help with?"_s, 5);
    followUp->setDisplayName(u"Ada"_s);
    followUp->setActions({action(ORVMessageActionTypeReply, u"No, thanks"_s), action(ORVMessageActionTypeReply, u"Yes"_s)});
    conversation->setMessages({question, answer, followUp});
    engine->previous = true;
    presentScreen();
    advance(500);
    EXPECT_SCREENSHOT(kit::testing::render(*window), "tests/ui/screenshots/conversation-screen-presented.png");
    screen->close();
    settle();

    auto navigation = kit::make<NavigationController>(kit::make<ViewController>());
    root->presentViewController(navigation, false);
    settle();
    screen = makeScreen();
    navigation->pushViewController(screen, false);
    settle();
    postActivity(ORVConversationActivityTypeTypingStart, conversation);
    screen->showReconnectingError();
    advance(500);
    EXPECT_SCREENSHOT(kit::testing::render(*window), "tests/ui/screenshots/conversation-screen-pushed.png");
    root->dismissViewController(false);
    settle();
}

// An empty conversation has no row to scroll to: its header starts under the bar, whether the
// screen brings its own bar or sits in a navigation controller, and the banner pushes it down.
TEST_F(ConversationScreen, AnEmptyConversationShowsItsHeaderBelowTheBar) {
    user->setConversationStarted(false);
    const auto headerTop = [&] {
        return screen->headerLabel()->convertRect(screen->headerLabel()->bounds(), nullptr).top();
    };
    presentScreen();
    advance(500);
    ASSERT_TRUE(screen->navBar());
    const double bar = screen->navBar()->convertRect(screen->navBar()->bounds(), nullptr).bottom();
    EXPECT_EQ(headerTop(), bar);
    screen->showReconnectingError();
    advance(500);
    EXPECT_EQ(headerTop(), bar + screen->errorMessageOverlay()->frame().height());
    screen->close();
    settle();

    auto navigation = kit::make<NavigationController>(kit::make<ViewController>());
    root->presentViewController(navigation, false);
    settle();
    screen = makeScreen();
    navigation->pushViewController(screen, false);
    settle();
    advance(500);
    EXPECT_EQ(headerTop(), screen->tableView()->frame().top());
    EXPECT_GT(headerTop(), 0);
    root->dismissViewController(false);
    settle();
}
