// The facade's conversation list: its gates before initialisation and while a screen shows,
// the list presented inside a navigation controller or made bare for embedding, closing it, the
// host's list delegate; and against the stand-in service the whole list: loaded from the stored
// list, paged when its end comes into view, a row opening its conversation's screen, and a new
// conversation created from the button.
#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVConversationMonitor.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "platform/core/Clock.h"
#include "platform/kit/Control.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Make.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/Testing.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "ui/conversation/ORVConversationViewController.h"
#include "ui/screens/ORVConversationListDelegate.h"
#include "ui/screens/ORVConversationListViewController.h"
#include "ui/screens/ORVConversationListViewModel.h"
#include "ui/screens/ORVConversationViewModel.h"
#include "ui/screens/ORVCreateConversationButton.h"

#include "support/CompletionRecorder.h"
#include "support/StandInService.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>

namespace {

namespace kit = orv::platform::kit;
using orv::platform::Clock;
using orv::platform::ManualClock;
using orv::test::Answer;
using orv::test::LogCapture;
using orv::test::recordInto;
using orv::test::StandInService;

// The tests compare these lines whole with what the facade logs, so rewording a message in the
// facade means changing it here too.
const QString kShowEarly = QStringLiteral("<ORVMESSAGINGSDK::ERROR> Show called before settings have been initialized!");
const QString kCloseEarly = QStringLiteral("<ORVMESSAGINGSDK::ERROR> Close called before settings have been initialized!");
// Both factory calls log this same text, the one without the create button included.
const QString kNewEarly = QStringLiteral(
    "<ORVMESSAGINGSDK::ERROR> newConversationListViewController called before settings have been initialized!");

// Brings the queued screen work to its end. The flush comes first because that work can itself
// queue deletions. Qt holds a deferred delete until control returns to an event loop, which a test
// body does not run, so those events are sent by hand.
void settle() {
    kit::testing::flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Adds nothing to the delegate interface: the tests compare which object a list holds and need no
// callback from it.
struct ListDelegate : ORVConversationListDelegate {};

// Needs no service, since the facade is still without settings. The log has to hold six lines in
// call order: three for the shows, one for the close and two for the factories.
TEST(FacadeListEarly, BeforeInitialisationEveryCallLogsAndNothingOpens) {
    LogCapture log;
    // A visible key window with a root gives the shows something to present on, so an empty root
    // afterwards means that the gate refused them.
    auto window = kit::Window::make(QSizeF(375, 667));
    auto root = kit::make<kit::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    OrvMessagingSdk::showConversationList();
    OrvMessagingSdk::showConversationListWithoutCreateConversationButton();
    OrvMessagingSdk::showConversationListFromViewController(root);
    OrvMessagingSdk::closeConversationList();
    EXPECT_EQ(OrvMessagingSdk::newConversationListViewController(), nullptr);
    EXPECT_EQ(OrvMessagingSdk::newConversationListViewControllerWithoutCreateConversationButton(), nullptr);
    // A presentation that was merely queued would come up here, before the root is checked.
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(log.lines(), (QStringList{kShowEarly, kShowEarly, kShowEarly, kCloseEarly, kNewEarly, kNewEarly}));

    // A shown screen closes the gate before initialisation is even asked about.
    log.clear();
    // The controller is a temporary that is gone by the next statement, yet the gate stays closed:
    // the shown flag is shared state and not a member of the screen. A second temporary lowers it
    // again, which later tests in the process rely on.
    ORVConversationListViewController().viewDidAppear();
    EXPECT_FALSE(OrvMessagingSdk::shouldShowConversationList());
    ORVConversationListViewController().viewDidDisappear();
    ORVConversationViewController().viewDidAppear();
    EXPECT_FALSE(OrvMessagingSdk::shouldShowConversationList());
    ORVConversationViewController().viewDidDisappear();
    EXPECT_TRUE(log.lines().isEmpty());
}

// Gives each test a service, a home directory and a manual clock of its own. The facade is static
// and outlives the fixture, so what a test sets on it has to be undone in TearDown.
class FacadeList : public ::testing::Test {
protected:
    void SetUp() override {
        // The service has to run before the integration is put on it, and that integration carries
        // the app id under which the agent is then scripted.
        ORV_START_STAND_IN(service);
        service.putIntegration(integrationId, {{QStringLiteral("appId"), appId}});
        service.scriptAgent({{QStringLiteral("autoReply"), false}}, appId);
        // Installed before the facade is initialised, so that timers started from then on follow
        // the clock that runUntil moves.
        Clock::setCurrent(clock);
        // Sets by hand the flag that the application's did-become-active event would raise, as no
        // such event is sent in these tests.
        OrvMessagingSdk::setDidBecomeActiveOnce(true);
        ORVGetOrGenerateUniqueDeviceIdentifier();
    }

    // The order matters: the screen is dismissed and settled while its window still exists, then
    // the window goes, then the facade. The manual clock is taken away last, after the events left
    // over from destroy have run with it still current.
    void TearDown() override {
        // The root stays null in a test that builds its own window, as the factory test does.
        if (root && root->presentedViewController()) {
            root->dismissViewController(false);
        }
        settle();
        window.reset();
        OrvMessagingSdk::destroy();
        // The delegate belongs to the static facade, so it is cleared lest it reach a list of the
        // next test.
        OrvMessagingSdk::setConversationListDelegate({});
        orv::test::processEvents(50);
        Clock::setCurrent(nullptr);
    }

    // True only when the completion came in time and without an error. The argument decides
    // whether the integration lets users create further conversations; the tests that create some
    // pass true.
    bool initialise(bool canCreateMore = false) {
        // Patched before initialisation, because the facade takes its configuration from the
        // service while it initialises.
        service.patchIntegration(integrationId, {{QStringLiteral("canUserCreateMoreConversations"), canCreateMore},
                                                 {QStringLiteral("multiConvoEnabled"), true}});
        auto settings = ORVSettings::settingsWithIntegrationId(integrationId);
        settings->setConfigBaseUrl(service.baseUrl());
        Answer init;
        OrvMessagingSdk::initWithSettings(settings, recordInto(init));
        return runUntil([&] { return init.calls > 0; }) && !init.error;
    }

    // The token is minted for the same user and app as the login. A refused login and one that is
    // not answered in time both give false.
    bool login(const QString& externalId) {
        Answer answer;
        OrvMessagingSdk::login(externalId, service.mintJwt(externalId, 600, appId), recordInto(answer));
        return runUntil([&] { return answer.calls > 0; }) && !answer.error;
    }

    // Returns the new conversation's id. An empty string stands for a timeout, an error or an
    // answer without a conversation, so callers need to check just for emptiness.
    QString create(const QString& name) {
        Answer answer;
        OrvMessagingSdk::createConversation(name, {}, {}, {}, std::nullopt, std::nullopt, recordInto(answer));
        if (!runUntil([&] { return answer.calls > 0; }) || answer.error) {
            return {};
        }
        // A QVariant that is absent or holds another type converts to a null pointer here, which
        // the next line turns into the empty id.
        const auto created = answer.userInfo.value(ORVConversationIdentifier).value<std::shared_ptr<ORVConversation>>();
        return created ? created->conversationId() : QString();
    }

    // The window must be the key one: showConversationList is given no presenter, and the tests
    // expect its screen on this root.
    void openHostWindow() {
        window = kit::Window::make(QSizeF(375, 667));
        root = kit::make<kit::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    //! The list the facade presented from the root, inside its navigation controller.
    std::shared_ptr<ORVConversationListViewController> presentedList() const {
        // With nothing presented the cast gets null and gives null; a conversation screen
        // presented without a navigation controller gives null as well. Both mean that no list is
        // up.
        auto* navigation = dynamic_cast<kit::NavigationController*>(root->presentedViewController());
        if (!navigation || navigation->viewControllers().empty()) {
            return nullptr;
        }
        // The front is the bottom of the stack, so the list is still found when a conversation has
        // been pushed over it.
        return std::dynamic_pointer_cast<ORVConversationListViewController>(navigation->viewControllers().front());
    }

    // Moves the manual clock while waiting; timers that follow it would otherwise stand still and
    // the awaited answer might not come. False means that the condition did not hold in time.
    bool runUntil(const std::function<bool()>& done) { return orv::test::waitAdvancingClock(*clock, done); }
    // Counts the requests recorded so far in the test, so a single step is measured as the
    // difference between a count before it and one after.
    int countOf(const QString& route) const { return int(service.requests(route).size()); }

    // Members are initialised in the order of their declaration, so this one has to stay above
    // appId, which is built from it.
    const QString integrationId = orv::test::uniqueWord(QStringLiteral("facadelist"));
    const QString appId = integrationId + QStringLiteral("app");
    StandInService service;
    orv::test::TemporaryHome home;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::ViewController> root;
};

// Follows one list from its presentation to its closing, then checks that a shown conversation
// screen blocks the next one.
TEST_F(FacadeList, PresentedInsideANavigationControllerAndClosed) {
    const auto host = std::make_shared<ListDelegate>();
    // Set before initialisation on purpose: the facade has to keep the delegate and hand it to a
    // list that is created later.
    OrvMessagingSdk::setConversationListDelegate(host);
    ASSERT_TRUE(initialise());
    openHostWindow();
    OrvMessagingSdk::showConversationList();
    // Read before settling, because the root knows its presented controller at once while the
    // appearance and the flags follow with the end of the transition.
    const auto list = presentedList();
    ASSERT_TRUE(list);
    EXPECT_EQ(root->presentedViewController()->modalPresentationStyle(), kit::ModalPresentationStyleFullScreen);
    EXPECT_EQ(list->delegate(), host);
    // The integration was set up without permission for further conversations, so this value
    // reflects which show method was called and not what the service permits.
    EXPECT_TRUE(list->viewModel()->showCreateConversationButton());
    // Until the transition ends every show is ignored.
    EXPECT_TRUE(OrvMessagingSdk::isPresenting());
    EXPECT_FALSE(OrvMessagingSdk::shouldShowConversationList());
    settle();
    EXPECT_FALSE(OrvMessagingSdk::isPresenting());
    EXPECT_TRUE(OrvMessagingSdk::isConversationListShown());
    // A presented list carries this item for closing; the embedded list in the next test has none.
    ASSERT_TRUE(list->navigationItem().rightBarButtonItem());
    EXPECT_FALSE(list->viewLoadError());
    // Shown: closed gate, without the early log line.
    LogCapture log;
    EXPECT_FALSE(OrvMessagingSdk::shouldShowConversationList());
    // The variant without the button is used so that a replaced list would differ. The same
    // pointer afterwards shows that the first one stayed.
    OrvMessagingSdk::showConversationListWithoutCreateConversationButton();
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(presentedList(), list);

    // The delegate set later reaches the shown list.
    const auto other = std::make_shared<ListDelegate>();
    OrvMessagingSdk::setConversationListDelegate(other);
    EXPECT_EQ(list->delegate(), other);

    OrvMessagingSdk::closeConversationList();
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_FALSE(OrvMessagingSdk::isConversationListShown());

    // With the conversation screen shown the list is not presented.
    OrvMessagingSdk::showConversationFromViewController(root);
    settle();
    ASSERT_TRUE(OrvMessagingSdk::isConversationShown());
    OrvMessagingSdk::showConversationListFromViewController(root);
    settle();
    // The root still presents the conversation screen directly, with no navigation controller
    // around it, so presentedList gives null.
    EXPECT_FALSE(presentedList());
}

// Covers embedding, where the host decides where the list goes and the facade must neither wrap
// nor close it.
TEST_F(FacadeList, TheFactoryReturnsTheBareList) {
    ASSERT_TRUE(initialise());
    const auto list = OrvMessagingSdk::newConversationListViewControllerWithoutCreateConversationButton();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->navigationController(), nullptr);
    EXPECT_FALSE(list->viewModel()->showCreateConversationButton());
    // The facade keeps hold of the list that it hands out, and so a delegate set afterwards still
    // reaches it.
    EXPECT_EQ(OrvMessagingSdk::dependencyManager()->conversationListViewController(), list);
    const auto host = std::make_shared<ListDelegate>();
    OrvMessagingSdk::setConversationListDelegate(host);
    EXPECT_EQ(list->delegate(), host);

    // The host pushes it onto a navigation controller of its own: no close item.
    window = kit::Window::make(QSizeF(375, 667));
    // A plain controller lies below the list, so if closing popped the list, the top controller
    // would be a different one.
    auto navigation = kit::make<kit::NavigationController>(kit::make<kit::ViewController>());
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    navigation->pushViewController(list, false);
    settle();
    EXPECT_FALSE(list->navigationItem().rightBarButtonItem());
    EXPECT_FALSE(list->viewLoadError());
    // The flag follows the list's appearance, whoever put it on the screen.
    EXPECT_TRUE(OrvMessagingSdk::isConversationListShown());
    // The facade did not present it, so closing leaves it alone.
    OrvMessagingSdk::closeConversationList();
    settle();
    EXPECT_EQ(navigation->topViewController(), list.get());
}

// A user with eleven conversations opens the list: the first page shows, the end of the list
// coming into view pages the eleventh in, a row opens its conversation and the button makes a
// new one.
TEST_F(FacadeList, TheWholeListAgainstTheService) {
    ASSERT_TRUE(initialise(true));
    ASSERT_TRUE(login(QStringLiteral("lena")));
    // Kept for the end of the test, where the id made by the button must not be among these.
    QStringList created;
    for (int i = 0; i < 11; ++i) {
        created.append(create(QStringLiteral("Topic %1").arg(i)));
        ASSERT_FALSE(created.last().isEmpty());
    }
    // A fresh login stores only the first page.
    Answer logout;
    OrvMessagingSdk::logoutWithCompletionHandler(recordInto(logout));
    ASSERT_TRUE(runUntil([&] { return logout.calls > 0; }));
    // Counted after the logout, so that the refresh brought by the second login can be told from
    // earlier list requests.
    const int refreshes = countOf(QStringLiteral("conversation.list"));
    ASSERT_TRUE(login(QStringLiteral("lena")));
    const auto monitor = OrvMessagingSdk::dependencyManager()->conversationMonitor();
    ASSERT_TRUE(runUntil([&] { return monitor->isConnected(); }));
    ASSERT_TRUE(runUntil([&] { return countOf(QStringLiteral("conversation.list")) > refreshes; }));
    // The starting point for the paging: ten conversations are stored and one is left on the
    // service. Without this check the later false from hasMoreConversations would prove nothing.
    ASSERT_TRUE(runUntil([] { return OrvMessagingSdk::hasMoreConversations(); }));

    openHostWindow();
    OrvMessagingSdk::showConversationList();
    settle();
    const auto list = presentedList();
    ASSERT_TRUE(list);
    kit::TableView* table = list->tableView();
    // The rows that fit came into view, the eighth among them: the next page is fetched.
    ASSERT_TRUE(runUntil([&] { return table->numberOfRows(0) == 11; }));
    EXPECT_FALSE(OrvMessagingSdk::hasMoreConversations());
    EXPECT_EQ(list->emptyListView(), nullptr);
    EXPECT_FALSE(list->viewModel()->hasError());
    // The rows can be in place before loading is reported as over, so the footer is checked only
    // after this wait.
    ASSERT_TRUE(runUntil([&] { return !list->viewModel()->isLoadingMoreConversations(); }));
    EXPECT_EQ(table->tableFooterView(), nullptr);

    // A tap on a conversation that is not the current one makes it current and opens its screen.
    const QString current = OrvMessagingSdk::conversation()->conversationId();
    // Ids are unique, so at most one row is the current conversation and the loop ends at row 0 or
    // 1. Tapping another row makes the switch of conversation visible in the checks below.
    int row = 0;
    while (list->viewModel()->conversationForIndexPath({0, row})->conversationId() == current) {
        ++row;
    }
    const QString tapped = list->viewModel()->conversationForIndexPath({0, row})->conversationId();
    // A tap is played in two steps: the row is selected, then the list gets the callback for it.
    table->selectRow({0, row});
    list->didSelectRow(*table, {0, row});
    // The table takes no input while the conversation opens, so a second tap cannot open another.
    // Once the screen is up, input is back and the selection is gone.
    EXPECT_FALSE(table->isUserInteractionEnabled());
    auto* navigation = list->navigationController();
    // The list at the bottom and the conversation pushed over it make two.
    ASSERT_TRUE(runUntil([&] { return navigation->viewControllers().size() == 2; }));
    settle();
    EXPECT_EQ(OrvMessagingSdk::conversation()->conversationId(), tapped);
    EXPECT_TRUE(dynamic_cast<ORVConversationViewController*>(navigation->topViewController()));
    EXPECT_TRUE(table->isUserInteractionEnabled());
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_FALSE(OrvMessagingSdk::isConversationListShown());
    EXPECT_TRUE(OrvMessagingSdk::isConversationShown());

    // Back on the list, the button starts a new conversation and opens it.
    navigation->popViewController(false);
    settle();
    EXPECT_TRUE(OrvMessagingSdk::isConversationListShown());
    ASSERT_TRUE(list->conversationButton());
    // The eleven creations above are already in this count, so the later comparison with one more
    // shows that the button sent a single request.
    const int creations = countOf(QStringLiteral("conversation.create"));
    list->conversationButton()->sendActions(kit::ControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return navigation->viewControllers().size() == 2; }));
    settle();
    EXPECT_EQ(countOf(QStringLiteral("conversation.create")), creations + 1);
    const QJsonArray requests = service.requests(QStringLiteral("conversation.create"));
    EXPECT_EQ(requests.last().toObject().value(QStringLiteral("body")).toObject().value(QStringLiteral("intent")).toString(),
              QStringLiteral("conversation:start"));
    // An id outside the eleven proves that a conversation was made and not one of the old ones
    // reopened.
    const QString made = OrvMessagingSdk::conversation()->conversationId();
    EXPECT_FALSE(created.contains(made));
    EXPECT_TRUE(dynamic_cast<ORVConversationViewController*>(navigation->topViewController()));
}

// A tap on the in-app banner while the list shows: with no handler of its own the facade makes
// the banner's conversation current and presents its screen over the list.
TEST_F(FacadeList, ABannerTapOverTheListOpensItsConversation) {
    ASSERT_TRUE(initialise(true));
    ASSERT_TRUE(login(QStringLiteral("bea")));
    const QString first = create(QStringLiteral("First"));
    ASSERT_FALSE(create(QStringLiteral("Second")).isEmpty());
    // Creating the second conversation made it current. The banner has to name a different one, or
    // the switch to it could not be seen.
    ASSERT_NE(OrvMessagingSdk::conversation()->conversationId(), first);
    const auto banner = OrvMessagingSdk::dependencyManager()->readConversation(first);
    ASSERT_TRUE(banner);

    openHostWindow();
    OrvMessagingSdk::showConversationList();
    settle();
    ASSERT_TRUE(OrvMessagingSdk::isConversationListShown());
    OrvMessagingSdk::showConversation(banner, ORVConversationActionInAppNotification,
                                      {{QStringLiteral("conversationId"), first}});
    ASSERT_TRUE(runUntil([] { return OrvMessagingSdk::isConversationShown(); }));
    EXPECT_EQ(OrvMessagingSdk::conversation()->conversationId(), first);
    // Three levels are expected: the root presents the list's navigation controller, and that
    // presents the conversation. A tapped row would have pushed the screen onto the stack instead.
    auto* navigation = root->presentedViewController();
    ASSERT_TRUE(navigation);
    EXPECT_TRUE(dynamic_cast<ORVConversationViewController*>(navigation->presentedViewController()));
}

} // namespace
