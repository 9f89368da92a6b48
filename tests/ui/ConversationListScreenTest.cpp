// The conversation list screen over a view model of fakes, inside a navigation controller in a
// window: the close item by presentation, the empty view, the create button with its inset and
// the host's own creation flow, taps that open nothing, the error banner with Retry, its inset
// and the scroll floor, the paging footer, the flags across a push, a view loaded outside a
// navigation controller, the cell's badge and reuse, and screenshots.
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVImageLoader.h"
#include "foundation/ORVImageLoaderStrategy.h"
#include "model/ORVMessage.h"
#include "platform/core/Clock.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/Testing.h"
#include "platform/kit/Window.h"
#include "ui/conversation/ORVErrorMessageOverlay.h"
#include "ui/screens/ORVConversationListDelegate.h"
#include "ui/screens/ORVConversationListTableViewCell.h"
#include "ui/screens/ORVConversationListViewController.h"
#include "ui/screens/ORVConversationListViewModel.h"
#include "ui/screens/ORVConversationViewModel.h"
#include "ui/screens/ORVCreateConversationButton.h"
#include "ui/screens/ORVEmptyListView.h"

#include "support/Screenshot.h"
#include "support/TestSupport.h"
#include "ui/ListFakes.h"

#include <gtest/gtest.h>

namespace {

namespace kit = orv::platform::kit;
using kit::IndexPath;
using kit::make;
using kit::ViewController;
using kit::Window;
using orv::platform::Clock;
using orv::platform::ManualClock;
using orv::test::FakeListController;
using orv::test::FakeNetwork;
using orv::test::FakeUsers;

// Runs the conversation list and its cells against fakes and checks what reaches the screen.
// makeScreen builds the view model, the screen and its navigation controller, and present or embed
// then puts them in a window, where the first load takes place. Tests fire control actions, report
// row taps and answer the fakes' pending requests by hand, with settle() flushing the kit between
// a change and the checks that follow. Each fixture installs its own manual clock, so the ages
// shown depend only on the test. The cell tests do without a window, and the screenshot tests
// render the whole one.
void settle() {
    kit::testing::flush();
}

// Records the order in which the screen calls its host and gives a fixed answer about the custom
// flow. An empty optional stands for a host with no opinion, which the screen treats like false.
class HostListDelegate : public ORVConversationListDelegate {
public:
    explicit HostListDelegate(std::optional<bool> custom) : custom_(custom) {}
    void conversationListDidSelectCreateConversation() override { calls.push_back("didSelect"); }
    std::optional<bool> shouldCreateCustomConversationFlow() override {
        calls.push_back("shouldCustom");
        return custom_;
    }
    std::vector<std::string> calls;

private:
    std::optional<bool> custom_;
};

// A test fills the fakes first, then calls makeScreen, then present or embed. The fakes live for
// the whole test, so a second makeScreen starts with whatever data and network state the first
// part left.
class ListScreen : public ::testing::Test {
protected:
    void SetUp() override { Clock::setCurrent(clock); }
    void TearDown() override {
        // Tests that embed the screen have no root. A presented list is dismissed before the
        // window is dropped, and the clock is removed last, so anything flushed on the way out
        // still runs against the manual clock.
        if (root && root->presentedViewController()) {
            root->dismissViewController(false);
        }
        settle();
        window.reset();
        settle();
        Clock::setCurrent(nullptr);
    }

    // Replaces the model, screen and navigation controller together. The defaults let the create
    // button show whether or not the user has conversations.
    void makeScreen(bool showButton = true, bool canCreateMore = true) {
        model = std::make_shared<ORVConversationListViewModel>(QStringLiteral("Acme"), QString(), users, controller,
                                                               network, showButton, canCreateMore,
                                                               QColor(0, 122, 255));
        screen = ORVConversationListViewController::initWithViewModel(model);
        // The screen needs its navigation controller before its view loads; a view loaded without
        // one records an error instead.
        navigation = make<kit::NavigationController>(screen);
    }

    //! Presented full screen from a host's root controller, as the facade does.
    void present() {
        // The size is fixed because the frame checks and the screenshots depend on it.
        window = Window::make(QSizeF(375, 667));
        root = make<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->presentViewController(navigation, false);
        settle();
    }

    //! Embedded: the navigation controller is the window's root.
    void embed() {
        window = Window::make(QSizeF(375, 667));
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        settle();
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeUsers> users = std::make_shared<FakeUsers>();
    std::shared_ptr<FakeListController> controller = std::make_shared<FakeListController>();
    std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
    std::shared_ptr<ORVConversationListViewModel> model;
    std::shared_ptr<ORVConversationListViewController> screen;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

// One test covers both ways of showing the list, since the close item depends on whether someone
// presented the navigation controller and can dismiss it.
TEST_F(ListScreen, TheCloseItemComesOnlyWithAPresentation) {
    makeScreen();
    present();
    EXPECT_EQ(screen->navigationItem().title(), QStringLiteral("My Conversations"));
    const auto& close = screen->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->systemItem(), kit::BarButtonSystemItemClose);
    EXPECT_TRUE(navigation->navigationBar()->prefersLargeTitles());
    EXPECT_FALSE(screen->viewLoadError());
    EXPECT_TRUE(ORVConversationListViewController::isConversationListShown());
    screen->close();
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The flag is static and outlives the screen. It has to be false here, or the check at the end
    // could pass on a value left by the first screen.
    EXPECT_FALSE(ORVConversationListViewController::isConversationListShown());

    makeScreen();
    embed();
    EXPECT_FALSE(screen->navigationItem().rightBarButtonItem());
    EXPECT_TRUE(ORVConversationListViewController::isConversationListShown());
}

// The empty view and the table take turns: while one shows, the other is hidden or gone. The empty
// view is removed altogether, not just hidden, once there are rows.
TEST_F(ListScreen, TheEmptyViewGivesWayToTheFirstConversation) {
    makeScreen();
    embed();
    ASSERT_TRUE(screen->emptyListView());
    EXPECT_EQ(screen->emptyListView()->label()->text(), QStringLiteral("No conversations"));
    EXPECT_EQ(screen->emptyListView()->frame(), screen->view()->bounds());
    EXPECT_TRUE(screen->tableView()->isHidden());
    // A second empty load keeps the same view.
    const auto* emptyView = screen->emptyListView();
    model->getConversations();
    settle();
    // Compares addresses, so an empty view torn down and built again with the same text would
    // fail.
    EXPECT_EQ(screen->emptyListView(), emptyView);

    users->storeConversations(3, false);
    model->getConversations();
    settle();
    EXPECT_EQ(screen->emptyListView(), nullptr);
    EXPECT_FALSE(screen->tableView()->isHidden());
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 3);
    // 76 is also the height the cell tests below give their cell, so the two must change together.
    EXPECT_EQ(screen->tableView()->rectForRow({0, 1}).height(), 76);
}

TEST_F(ListScreen, TheCreateButtonFollowsTheRuleWithItsInset) {
    // The user may not create more: the button shows only while they have no conversation.
    makeScreen(true, false);
    embed();
    const auto* button = screen->conversationButton();
    ASSERT_TRUE(button);
    // The table's bottom inset makes room for the button, so the last row can be scrolled clear of
    // it. It has to come and go with the button, or rows would be covered or a gap left behind.
    EXPECT_EQ(screen->tableView()->contentInset().bottom, kConversationButtonHeight);
    EXPECT_EQ(button->title(), QStringLiteral("Create conversation"));
    // Half of the button's 48-point height, which makes its ends fully round.
    EXPECT_EQ(button->cornerRadius(), 24);
    const auto safe = screen->view()->safeAreaInsets();
    // The button keeps 16 points from each side, leaving 343 of 375, and 8 points above the bottom
    // safe area. With no safe area its top would be at 667 - 8 - 48 = 611.
    EXPECT_EQ(button->frame(), QRectF(16, 667 - safe.bottom - 8 - 48, 375 - 32, 48));
    EXPECT_TRUE(button->isEnabled());

    network->available = false;
    model->verifyIsNetworkAvailable();
    settle();
    // Losing the network disables the button but leaves it in place; only the rule about
    // conversations removes it.
    EXPECT_FALSE(screen->conversationButton()->isEnabled());

    users->storeConversations(1, false);
    model->getConversations();
    settle();
    EXPECT_EQ(screen->conversationButton(), nullptr);
    EXPECT_EQ(screen->tableView()->contentInset().bottom, 0);

    // A host that asked for none never gets one.
    users->storeConversations(0, false);
    makeScreen(false, true);
    embed();
    EXPECT_EQ(screen->conversationButton(), nullptr);
}

TEST_F(ListScreen, TheHostsCustomFlowCreatesNothing) {
    // Each pair holds the host's answer and whether the screen then creates a conversation itself.
    // Only an explicit true stops it.
    const std::pair<std::optional<bool>, bool> cases[] = {{true, false}, {false, true}, {std::nullopt, true}};
    for (const auto& [answer, creates] : cases) {
        // The fake is shared by all the rounds, so the last round's intents would otherwise be
        // counted again.
        users->intents.clear();
        makeScreen();
        embed();
        const auto host = std::make_shared<HostListDelegate>(answer);
        screen->setDelegate(host);
        ASSERT_TRUE(screen->conversationButton());
        screen->conversationButton()->sendActions(kit::ControlEventTouchUpInside);
        // The host is told of the tap before it is asked about its own flow, and both calls are
        // made whatever it answers.
        EXPECT_EQ(host->calls, (std::vector<std::string>{"didSelect", "shouldCustom"}));
        EXPECT_EQ(users->intents.size(), creates ? 1 : 0);
        // Busy until the creation answers.
        EXPECT_EQ(screen->tableView()->isUserInteractionEnabled(), !creates);
        if (creates) {
            // The creation's completion is called by hand, which is what lets the test see the
            // table disabled while the request is still open.
            users->pendingCreate(ORVError(QStringLiteral("NSURLErrorDomain"), -1009), {});
            settle();
            EXPECT_TRUE(screen->tableView()->isUserInteractionEnabled());
            // A failed creation pushes nothing.
            EXPECT_EQ(navigation->viewControllers().size(), 1u);
        }
    }
}

TEST_F(ListScreen, ATapThatCannotOpenLeavesTheListUsable) {
    users->storeConversations(3, false);
    makeScreen();
    embed();
    network->available = false;
    model->verifyIsNetworkAvailable();
    settle();
    // The row is selected first so that the check for no selection proves it was cleared, and not
    // that it was never set.
    screen->tableView()->selectRow({0, 1});
    screen->didSelectRow(*screen->tableView(), {0, 1});
    // Offline, the tap is turned away before any request is made, so there is no busy state to
    // come out of.
    EXPECT_TRUE(users->loads.isEmpty());
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_TRUE(screen->tableView()->isUserInteractionEnabled());
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());

    // A load that fails: busy while it runs, then usable, nothing pushed.
    network->available = true;
    screen->didSelectRow(*screen->tableView(), {0, 2});
    EXPECT_FALSE(screen->tableView()->isUserInteractionEnabled());
    users->pendingLoad(ORVError(QStringLiteral("NSURLErrorDomain"), -1001), {});
    settle();
    EXPECT_TRUE(screen->tableView()->isUserInteractionEnabled());
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    // A row index the table no longer has is refused.
    screen->didSelectRow(*screen->tableView(), {0, 9});
    // The single load is the one from the tap on row 2; neither the offline tap nor the missing
    // row added another.
    EXPECT_EQ(users->loads.size(), 1);
}

TEST_F(ListScreen, TheBannerShowsRetryMovesTheRowsAndFloorsTheScroll) {
    // Ten rows of 76 points are enough for paging to start without scrolling: row 7 begins 532
    // points down the table. The screen is built without a create button.
    users->storeConversations(10, true);
    makeScreen(false);
    embed();
    // Row 7 of 10 came into view: the next page was asked for, with its footer.
    EXPECT_EQ(controller->pages, 1);
    ASSERT_TRUE(screen->tableView()->tableFooterView());
    EXPECT_EQ(screen->tableView()->tableFooterView()->frame().height(), 100);
    ASSERT_TRUE(screen->loadMoreIndicator());
    EXPECT_TRUE(screen->loadMoreIndicator()->isAnimating());

    // Taken while the footer is showing and before any error, this is the value the inset must
    // return to once the banner goes.
    const double topBefore = screen->tableView()->contentInset().top;
    controller->pending(ORVError(QStringLiteral("NSURLErrorDomain"), -1001));
    settle();
    EXPECT_EQ(screen->tableView()->tableFooterView(), nullptr);
    // The same banner serves the whole test: it is hidden and shown again with new text, so this
    // pointer stays good to the end. The empty view, by contrast, is removed.
    ORVErrorMessageOverlay* banner = screen->errorMessageOverlay();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->textLabel()->text(), QStringLiteral("Unable to load conversations"));
    EXPECT_EQ(banner->frame().top(), screen->view()->safeAreaInsets().top);
    const auto retry = banner->actionButton();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->title(), QStringLiteral("Retry"));
    // The rows move down by exactly the banner's height, so the first one is not hidden beneath
    // it.
    EXPECT_EQ(screen->tableView()->contentInset().top, topBefore + banner->frame().height());

    // While the error shows, an offset of 120 points above the content is pulled back to -38. The
    // same offset is left alone further down, once the banner is gone.
    screen->tableView()->setContentOffset(QPointF(0, -120));
    EXPECT_EQ(screen->tableView()->contentOffset(), QPointF(0, -38));

    retry->sendActions(kit::ControlEventTouchUpInside);
    // Checked before settle(), because the tap itself sends the request. Retry asks for the failed
    // page again, which is why the page count rises.
    EXPECT_EQ(controller->pages, 2);
    settle();
    EXPECT_TRUE(banner->isHidden());
    // The extra inset must come off in full. Anything left over would add up with each error and
    // push the rows further down.
    EXPECT_EQ(screen->tableView()->contentInset().top, topBefore);
    // Without an error there is no floor.
    screen->tableView()->setContentOffset(QPointF(0, -120));
    EXPECT_EQ(screen->tableView()->contentOffset(), QPointF(0, -120));

    // A banner without a retry action has no button.
    network->available = false;
    // Checking the network replaces the banner's content. This error brings no retry action, so
    // the button from the earlier one must not stay behind.
    model->verifyIsNetworkAvailable();
    settle();
    EXPECT_EQ(banner->textLabel()->text(), QStringLiteral("No Internet connection"));
    EXPECT_FALSE(banner->actionButton());
}

// Being covered by another screen counts as not shown: the static flag drops and the controller's
// reload flag goes with it. Both come back when the list is on top again.
TEST_F(ListScreen, APushedScreenTakesTheFlagsAwayAndBackReloads) {
    makeScreen();
    embed();
    EXPECT_TRUE(ORVConversationListViewController::isConversationListShown());
    EXPECT_TRUE(controller->reload);

    navigation->pushViewController(make<ViewController>(), false);
    settle();
    EXPECT_FALSE(ORVConversationListViewController::isConversationListShown());
    EXPECT_FALSE(controller->reload);
    // The network drops and two conversations are stored while the list is covered, and nothing
    // informs the model. The rows and the error seen after the pop can therefore only come from
    // the list's own work on reappearing.
    network->available = false;

    users->storeConversations(2, false);
    navigation->popViewController(false);
    settle();
    EXPECT_TRUE(ORVConversationListViewController::isConversationListShown());
    EXPECT_TRUE(controller->reload);
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 2);
    EXPECT_TRUE(model->hasError()); // the check ran again

    // A new controller while shown is listened to at once.
    auto next = std::make_shared<FakeListController>();
    // The shown state is passed in because the new controller arrives after the screen appeared.
    // Without it, listening would have to wait for the next appearance.
    model->setConversationController(next, ORVConversationListViewController::isConversationListShown());
    EXPECT_TRUE(next->reload);
}

TEST_F(ListScreen, AViewLoadedOutsideANavigationControllerIsReported) {
    // The capture has to exist before the view loads, since the message is logged during loading.
    orv::test::LogCapture log;
    makeScreen();
    // The factory's bare screen, loaded before any navigation controller holds it.
    screen = ORVConversationListViewController::initWithViewModel(model);
    ASSERT_NO_THROW(screen->view());
    // The failure is kept on the screen for the caller to read, not thrown. Its code is found in
    // userInfo under ORVErrorCodeIdentifier.
    ASSERT_TRUE(screen->viewLoadError());
    EXPECT_EQ(screen->viewLoadError()->userInfo.value(ORVErrorCodeIdentifier).toString(),
              QStringLiteral("NavigationControllerNotFound"));
    EXPECT_TRUE(log.contains(
        QStringLiteral("<ORVMESSAGINGSDK::ERROR> Conversations screen must be embedded in a navigation controller")));
}

// MARK: The cell

std::shared_ptr<ORVConversationViewModel> row(const QString& title, const QString& preview, quint64 unread,
                                              const QString& avatar = QString()) {
    return ORVConversationViewModel::initWithDisplayName(title, title, Clock::current().now().addSecs(-300), preview,
                                                         avatar, unread, {});
}

// Uses one cell with no table or window, so each test calls prepareForReuse itself where a table
// would. The frame has the window's width and the list's row height.
class ListCell : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setCurrent(clock);
        cell = make<ORVConversationListTableViewCell>();
        cell->setFrame(QRectF(0, 0, 375, 76));
    }
    void TearDown() override { Clock::setCurrent(nullptr); }

    // Lays the cell out at once, so frames can be read straight after this returns.
    void show(const std::shared_ptr<ORVConversationViewModel>& model) {
        cell->configureWithConversationViewModel(model);
        cell->layoutIfNeeded();
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ORVConversationListTableViewCell> cell;
};

// One cell goes through the counts 0, 3, 12 and 0 again. Going back to a read row matters as much
// as the rest, since a badge or bold font left from an earlier row would show on the wrong
// conversation.
TEST_F(ListCell, TheBadgeTakesItsWidthAndTurnsThePreviewBold) {
    EXPECT_EQ(ORVConversationListTableViewCell::cellIdentifier(), QStringLiteral("ORVConversationListTableViewCell"));
    show(row(QStringLiteral("Read"), QStringLiteral("Hi"), 0));
    EXPECT_TRUE(cell->badgeView()->isHidden());
    EXPECT_EQ(cell->lastMessageLabel()->font().weight(), kit::Font::Regular);
    EXPECT_EQ(cell->timeUpdatedLabel()->text(), QStringLiteral("5 minutes ago"));

    cell->prepareForReuse();
    show(row(QStringLiteral("Three"), QStringLiteral("Hi"), 3));
    EXPECT_FALSE(cell->badgeView()->isHidden());
    EXPECT_EQ(cell->badgeLabel()->text(), QStringLiteral("3"));
    // The badge is the label plus 8 points, but never narrower than its height of 16. A 6-point
    // label would give 14 and so 16; a 12-point one gives 20.
    EXPECT_EQ(cell->badgeWidth(), std::max(cell->badgeLabel()->frame().width() + 8, 16.0));
    EXPECT_EQ(cell->badgeView()->frame().size(), QSizeF(cell->badgeWidth(), 16));
    EXPECT_EQ(cell->lastMessageLabel()->font().weight(), kit::Font::Semibold);

    cell->prepareForReuse();
    show(row(QStringLiteral("Many"), QStringLiteral("Hi"), 12));
    EXPECT_EQ(cell->badgeLabel()->text(), QStringLiteral("9+"));
    // The wider "9+" passes the minimum, so here the width comes from the label alone.
    EXPECT_GT(cell->badgeWidth(), 16);
    EXPECT_EQ(cell->badgeWidth(), cell->badgeLabel()->frame().width() + 8);

    // Selection keeps the badge coloured.
    const auto colour = cell->badgeView()->backgroundColor();
    // Selects and deselects in turn, so a background cleared by either step and not restored is
    // caught by the comparison.
    cell->setSelected(true, false);
    cell->setSelected(false, false);
    EXPECT_EQ(cell->badgeView()->backgroundColor(), colour);

    // Reused for a read row: no badge, regular preview.
    cell->prepareForReuse();
    show(row(QStringLiteral("Read"), QStringLiteral("Hi"), 0));
    EXPECT_TRUE(cell->badgeView()->isHidden());
    EXPECT_EQ(cell->lastMessageLabel()->font().weight(), kit::Font::Regular);
}

TEST_F(ListCell, AReusedCellShowsOnlyItsOwnRow) {
    const auto first = row(QStringLiteral("First"), QStringLiteral("An old preview"), 0);
    show(first);
    // Showing a row starts its minute timer and preparing the cell for reuse stops it. Otherwise
    // each row scrolled past would keep a timer running.
    EXPECT_TRUE(first->hasTemporalUpdates());
    cell->prepareForReuse();
    EXPECT_FALSE(first->hasTemporalUpdates());
    // The null preview is deliberate: the label must be emptied, not left with the first row's
    // text.
    const auto second = row(QStringLiteral("Second"), QString(), 0);
    show(second);
    EXPECT_EQ(cell->lastMessageLabel()->text(), QString());

    // The first row's late avatar and time do not reach the cell showing the second.
    const kit::Image placeholder = cell->avatarImageView()->image();
    QImage late(8, 8, QImage::Format_ARGB32);
    late.fill(Qt::red);
    // The old row's block must still be callable after reuse, since an image can arrive late, but
    // it may no longer change this cell. Sizes are compared, which works because the placeholder
    // is not 8 by 8.
    first->avatarChangedBlock()(late);
    EXPECT_EQ(cell->avatarImageView()->image().size(), placeholder.size());
    // The same image through the current row's block does arrive, so the first one was ignored
    // because of its row and not because of the picture.
    second->avatarChangedBlock()(late);
    EXPECT_EQ(cell->avatarImageView()->image().size(), QSizeF(8, 8));

    // The minute timer keeps the time current while the row shows.
    clock->advance(120'000);
    EXPECT_EQ(cell->timeUpdatedLabel()->text(), QStringLiteral("7 minutes ago"));
}

// When both do not fit, the time keeps its natural width and the title is the one cut short.
TEST_F(ListCell, ALongTitleGivesWayToTheTime) {
    show(row(QStringLiteral("A title far too long to fit beside the time of its last change, for sure"),
             QStringLiteral("A preview that runs on for long enough to need more than the two lines this row has room "
                            "for, so that it must end in an ellipsis somewhere on its second line"),
             0));
    const QRectF time = cell->timeUpdatedLabel()->frame();
    EXPECT_EQ(time.right(), 375 - 16);
    // Measured with far more room than it needs, the label gives its full width, so an equal frame
    // means the time was not squeezed.
    EXPECT_EQ(time.width(), cell->timeUpdatedLabel()->sizeThatFits(QSizeF(1000, 100)).width());
    // The title must end at least 6 points before the time. The small allowance takes up
    // floating-point rounding.
    EXPECT_LE(cell->displayNameLabel()->frame().right() + 6, time.left() + 0.001);
    EXPECT_TRUE(cell->lastMessageLabel()->isTruncated());
    EXPECT_LE(cell->lastMessageLabel()->frame().bottom(), 76);
}

// MARK: Screenshots

std::shared_ptr<ORVConversation> listed(const QString& id, const QString& name, const QString& text, quint64 unread,
                                        qint64 minutesAgo, const std::shared_ptr<ORVUser>& user) {
    auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), user);
    conversation->setConversationId(id);
    conversation->setDisplayName(name);
    auto message = ORVMessage::init();
    message->setType(ORVMessageTypeText);
    message->setText(text);
    message->setUserId(QStringLiteral("agent"));
    message->setDisplayName(QStringLiteral("Agent"));
    conversation->setMessages({message});
    conversation->setUnreadCount(unread);
    conversation->setLastUpdatedAt(Clock::current().now().addSecs(-60 * minutesAgo));
    return conversation;
}

TEST_F(ListScreen, ScreenshotRowsWithBadges) {
    auto agent = std::make_shared<ORVUser>();
    agent->setUserId(QStringLiteral("agent"));
    agent->setFirstName(QStringLiteral("Mia"));
    // The list is replaced before makeScreen so that the first load already finds it. Its users
    // hold "agent", which lets the previews name Mia instead of falling back to the app name.
    users->list = ORVConversationList::initWithAppId(QStringLiteral("app"), users->user);
    // The three rows cover the badge's forms: 3, a 12 cut to "9+", and none. Their ages are 2
    // minutes, 90 minutes and 30 hours, and the last has no name, so its title comes from the
    // fallback.
    users->list->setConversations(
        {listed(QStringLiteral("a"), QStringLiteral("Order 1042"), QStringLiteral("Your parcel left our warehouse and arrives tomorrow between 9 and 12."), 3, 2, users->user),
         listed(QStringLiteral("b"), QStringLiteral("Returns"), QStringLiteral("We have received the jacket."), 12, 90, users->user),
         listed(QStringLiteral("c"), QString(), QStringLiteral("Thanks, that is all."), 0, 60 * 30, users->user)});
    users->list->setUsers({agent});
    makeScreen(true, true);
    present();
    EXPECT_SCREENSHOT(kit::testing::render(*window), "tests/ui/screenshots/conversation-list-rows.png");
}

TEST_F(ListScreen, ScreenshotEmptyWithCreateButton) {
    // The user may not create more conversations, but has none yet, so the button still appears
    // along with the empty view.
    makeScreen(true, false);
    present();
    EXPECT_SCREENSHOT(kit::testing::render(*window), "tests/ui/screenshots/conversation-list-empty.png");
}

} // namespace
