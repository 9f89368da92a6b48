/*
 * Drives the conversation list as a thin layer over a view model. Setting the view model installs
 * change blocks, which turn its state into table rows, an empty view, an error banner, a loading
 * footer or a create button. The table reads a private copy of the rows that is replaced in the
 * same step as the reload. Appearing subscribes to data and starts network monitoring, and
 * disappearing undoes both. Selecting a row and creating a conversation share one path: input is
 * blocked, the view model does the work, a conversation screen is pushed on success, and input
 * returns.
 */
#include "ui/screens/ORVConversationListViewController.h"

#include "engine/ORVConversationController.h"
#include "engine/ORVDependencyManager.h"
#include "engine/ORVUserSynchronizer.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVErrorIdentifiers.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVLookHelpers.h"
#include "foundation/ORVSettings.h"
#include "foundation/ORVUtilitySettings.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Animator.h"
#include "platform/kit/Button.h"
#include "platform/kit/Image.h"
#include "platform/kit/Make.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/Screen.h"
#include "ui/conversation/ORVConversationViewController.h"
#include "ui/conversation/ORVErrorMessageOverlay.h"
#include "ui/conversation/ORVNavigationBarProperties.h"
#include "ui/screens/ORVConversationListDelegate.h"
#include "ui/screens/ORVConversationListTableViewCell.h"
#include "ui/screens/ORVConversationListViewModel.h"
#include "ui/screens/ORVConversationViewModel.h"
#include "ui/screens/ORVCreateConversationButton.h"
#include "ui/screens/ORVEmptyListView.h"

#include <atomic>

namespace kit = orv::platform::kit;
using kit::IndexPath;
using kit::make;

namespace {

// One flag for the process, shared by all instances of the screen. It is atomic because the main
// thread writes it while other threads may read it.
std::atomic<bool> listShown{false};

const QString kNotInNavigationController =
    QStringLiteral("Conversations screen must be embedded in a navigation controller");

} // namespace

// MARK: Creation

std::shared_ptr<ORVConversationListViewController> ORVConversationListViewController::initWithDeps(
    const std::shared_ptr<ORVDependencyManager>& deps, std::shared_ptr<ORVUtilitySettings> utilitySettings,
    bool showCreateConversationButton) {
    // The screen must be owned by a shared pointer before it gets its view model, because
    // installing the change blocks calls self(). That is why this is done here and not in the
    // constructor.
    auto screen = make<ORVConversationListViewController>(deps);
    const auto config = deps ? deps->config() : nullptr;
    const auto settings = deps ? deps->sdkSettings() : nullptr;
    const auto synchronizer = deps ? deps->userSynchronizer() : nullptr;
    const auto controller = deps ? deps->conversationController() : nullptr;
    // Missing dependencies are tolerated: without a manager the view model gets empty texts, null
    // collaborators and the default accent colour, and without a configuration the user counts as
    // unable to create more conversations.
    screen->setViewModel(std::make_shared<ORVConversationListViewModel>(
        config ? config->appName() : QString(), config ? config->appIconUrlString() : QString(), synchronizer,
        controller, std::move(utilitySettings), showCreateConversationButton,
        config && config->canUserCreateMoreConversations(),
        settings ? kit::Color(settings->conversationListAccentColor()) : ORVDefaultAccentColor()));
    return screen;
}

std::shared_ptr<ORVConversationListViewController> ORVConversationListViewController::initWithViewModel(
    std::shared_ptr<ORVConversationListViewModel> viewModel) {
    auto screen = make<ORVConversationListViewController>();
    screen->setViewModel(std::move(viewModel));
    return screen;
}

// The application's status bar style is read at construction, before this screen has applied its
// own, so that handleStatusBarStyle() can put it back when the screen leaves.
ORVConversationListViewController::ORVConversationListViewController(std::weak_ptr<ORVDependencyManager> deps)
    : deps_(std::move(deps)),
      statusBarStyle_(int(ORVConversationStatusBarStyle())),
      appStatusBarStyle_(kit::Screen::main().applicationStatusBarStyle()) {}

ORVConversationListViewController::~ORVConversationListViewController() = default;

void ORVConversationListViewController::setViewModel(std::shared_ptr<ORVConversationListViewModel> viewModel) {
    // Stored before the blocks are installed, since setupViewModel() works on the member and does
    // not check it for null. A null view model is accepted and simply installs nothing.
    viewModel_ = std::move(viewModel);
    if (viewModel_) {
        setupViewModel();
    }
}

// Needs a screen already held by a shared pointer, so it cannot be used from the constructor.
std::shared_ptr<ORVConversationListViewController> ORVConversationListViewController::self() {
    return std::static_pointer_cast<ORVConversationListViewController>(shared_from_this());
}

bool ORVConversationListViewController::isConversationListShown() {
    return listShown.load();
}

void ORVConversationListViewController::conversationDidLoad(
    const QString& /*conversationId*/, const std::shared_ptr<ORVConversationController>& conversationController) {
    if (viewModel_) {
        // The second argument passes on whether a list is on screen at this moment, which decides
        // if the view model starts listening to the controller straight away.
        viewModel_->setConversationController(conversationController, isConversationListShown());
    }
}

void ORVConversationListViewController::close() {
    // A screen that nobody presented, for instance one pushed onto a navigation stack, has no
    // presenter here and the call does nothing.
    if (kit::ViewController* presenter = presentingViewController()) {
        presenter->dismissViewController(true);
    }
}

// MARK: The view model's changes

void ORVConversationListViewController::setupViewModel() {
    // Each block holds the screen weakly; the view model delivers them on the main queue.
    const std::weak_ptr<ORVConversationListViewController> weak = self();
    // Wraps a step in a block that locks the screen for the length of the call and does nothing
    // once the screen is gone. The screen owns the view model, which holds the blocks, so a strong
    // capture would keep both alive forever. Steps are plain function pointers, so they cannot
    // capture anything and must reach all state through the screen argument.
    const auto withScreen = [weak](void (*step)(ORVConversationListViewController&)) {
        return [weak, step] {
            if (const auto screen = weak.lock()) {
                step(*screen);
            }
        };
    };
    viewModel_->setIsEmptyChangedBlock(withScreen([](ORVConversationListViewController& screen) {
        // Both branches touch the view hierarchy, so a change that arrives before the view has
        // loaded is ignored.
        if (!screen.isViewLoaded()) {
            return;
        }
        if (!screen.viewModel_->isEmpty()) {
            // Runs on each change to non-empty, even with no empty view present, because it also
            // makes the table visible again.
            screen.removeEmptyScreen();
        } else if (!screen.emptyListView_) {
            screen.showEmptyScreenWithText(screen.viewModel_->emptyViewText());
        }
    }));
    viewModel_->setConversationsChangedBlock(withScreen([](ORVConversationListViewController& screen) {
        // The rows the table shows and its reload change in the same turn.
        screen.rows_ = screen.viewModel_->conversations();
        // The copy above is taken even while there is no table, so a table made later finds the
        // current rows.
        if (screen.tableView_) {
            screen.tableView_->reloadData();
        }
    }));
    viewModel_->setHasErrorChangedBlock(withScreen([](ORVConversationListViewController& screen) {
        if (!screen.isViewLoaded()) {
            return;
        }
        const auto model = screen.viewModel_;
        if (!model->hasError()) {
            // Tests the member instead of calling errorMessageOverlay(), which would create a
            // banner just to hide it.
            if (screen.errorMessageOverlay_) {
                screen.errorMessageOverlay_->hideAnimated(true);
            }
            return;
        }
        // Stays null when the error has no retry action, and the banner is then shown without a
        // button.
        std::shared_ptr<kit::Button> retry;
        if (model->errorRetryAction() != ORVConversationListViewModel::RetryActionNone) {
            retry = make<kit::Button>(kit::ButtonTypeSystem);
            retry->setTitle(ORVLocalization::localizedStringForKey(QStringLiteral("Retry")));
            // The button lives in the banner, which the screen owns, so it holds the view model
            // weakly and a late tap cannot prolong the model's life.
            retry->setAction(kit::ControlEventTouchUpInside, [weakModel = std::weak_ptr(model)](kit::Control&) {
                if (const auto target = weakModel.lock()) {
                    target->runErrorRetryAction();
                }
            });
        }
        screen.errorMessageOverlay()->showWithText(model->errorMessage(), retry, true);
    }));
    viewModel_->setIsCreateConversationButtonEnabledChangedBlock(withScreen([](ORVConversationListViewController& screen) {
        // A change that comes while there is no button is not lost: addCreateConversationView()
        // reads the enabled state when it makes one.
        if (screen.conversationButton_) {
            screen.conversationButton_->setEnabled(screen.viewModel_->isCreateConversationButtonEnabled());
        }
    }));
    viewModel_->setShouldShowCreateConversationButtonChangedBlock(
        withScreen([](ORVConversationListViewController& screen) {
            if (!screen.isViewLoaded()) {
                return;
            }
            if (screen.viewModel_->shouldShowCreateConversationButton()) {
                screen.addCreateConversationView();
            } else {
                screen.removeCreateConversationView();
            }
        }));
    viewModel_->setHasLoadMoreIndicatorChangedBlock(withScreen([](ORVConversationListViewController& screen) {
        // No check for a loaded view is needed here, since both methods cope with a missing table.
        if (screen.viewModel_->hasLoadMoreIndicator()) {
            screen.showLoadMoreIndicator();
        } else {
            screen.hideLoadMoreIndicator();
        }
    }));
}

// MARK: The view

void ORVConversationListViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (!navigationController()) {
        // A host that embedded the bare list: reported here rather than thrown through the event
        // loop; the rows still show, but no conversation can be opened.
        orv::platform::log(orv::platform::LogLevel::Error, kNotInNavigationController);
        viewLoadError_ = ORVError(ORVErrorDomainIdentifier, 400,
                                  {{ORVErrorCodeIdentifier, ORVNavigationControllerNotFound},
                                   {ORVErrorDescriptionIdentifier, kNotInNavigationController}});
    }
    view()->setBackgroundColor(ORVSystemBackgroundColor());
    if (viewModel_) {
        initNavBarWithTitle(viewModel_->navigationTitle(), viewModel_->closeButtonTitle());
    }
    initTableView();
}

void ORVConversationListViewController::initNavBarWithTitle(const QString& title, const QString& /*closeButtonTitle*/) {
    // Set before the navigation controller is looked up, so the item carries its title even when
    // there is no bar to style.
    navigationItem().setTitle(title);
    kit::NavigationController* navigation = navigationController();
    if (!navigation) {
        return;
    }
    kit::NavigationBar* bar = navigation->navigationBar();
    // No hairline and no bar image.
    bar->setShadowImage(kit::Image());
    bar->setBackgroundImage(kit::Image());
    // A close item is added only when the screen, or the navigation controller around it, is being
    // presented as the view loads. A screen pushed onto an existing stack does not get one.
    if (isBeingPresented() || navigation->isBeingPresented()) {
        // The platform's close item: the titled one belongs to systems older than those told apart.
        auto closeItem = kit::BarButtonItem::make(kit::BarButtonSystemItemClose);
        closeItem->setAction([weak = std::weak_ptr(self())] {
            if (const auto screen = weak.lock()) {
                screen->close();
            }
        });
        navigationItem().setRightBarButtonItem(closeItem);
    }
    bar->setPrefersLargeTitles(true);
    ORVNavigationBarProperties::init()->applyToNavigationBar(*bar);
}

void ORVConversationListViewController::initTableView() {
    tableView_ = make<kit::TableView>();
    tableView_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self()));
    tableView_->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self()));
    // Uses the same identifier that cellForRow() dequeues with; the two must stay equal for the
    // table to find this factory.
    tableView_->registerCell(ORVConversationListTableViewCell::cellIdentifier(),
                             [] { return make<ORVConversationListTableViewCell>(); });
    view()->addSubview(tableView_);
    // Covers an empty view that was shown before the table existed, as showEmptyScreenWithText()
    // could not hide the table then.
    if (emptyListView_) {
        tableView_->setHidden(true);
    }
}

void ORVConversationListViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    const QRectF bounds = view()->bounds();
    const kit::EdgeInsets safe = view()->safeAreaInsets();
    if (tableView_) {
        // Only the top safe area is taken off, so rows run down to the bottom edge. A view 800
        // high with a top inset of 100 gives a table 700 high; the maximum keeps the height from
        // going negative in a very small view.
        tableView_->setFrame(QRectF(0, safe.top, bounds.width(), std::max(0.0, bounds.height() - safe.top)));
    }
    if (errorMessageOverlay_) {
        // The width is fixed by the view and the banner reports the height it needs. That height
        // later becomes the table's extra top inset.
        const QSizeF size = errorMessageOverlay_->sizeThatFits(QSizeF(bounds.width(), 0));
        errorMessageOverlay_->setFrame(QRectF(0, safe.top, bounds.width(), size.height()));
    }
    if (emptyListView_) {
        emptyListView_->setFrame(bounds);
    }
    if (conversationButton_) {
        // With a width of 390 and no side safe areas, the button starts at 16 and is 390 - 0 - 16
        // - 16 = 358 wide. With a bottom safe area of 34, its lower edge sits 34 + 8 = 42 above
        // the bottom of the view.
        const double left = safe.left + CreateButtonSideMargin;
        const double width = std::max(0.0, bounds.width() - safe.right - CreateButtonSideMargin - left);
        conversationButton_->setFrame(QRectF(left,
                                             bounds.height() - safe.bottom - CreateButtonBottomMargin -
                                                 kConversationButtonHeight,
                                             width, kConversationButtonHeight));
    }
    // The footer may have changed width since the spinner was placed, so the spinner is centred
    // again on each layout pass.
    if (loadMoreIndicator_ && tableView_ && tableView_->tableFooterView()) {
        loadMoreIndicator_->setCenter(tableView_->tableFooterView()->bounds().center());
    }
}

// MARK: Appearing and disappearing

void ORVConversationListViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (viewModel_) {
        // Subscribing comes before the request, so changes that arrive while the conversations are
        // being fetched are already observed. This runs on each appearance, including a return
        // from a conversation, and is paired with viewWillDisappear().
        viewModel_->subscribeForDataChanges();
        viewModel_->getConversations();
    }
}

void ORVConversationListViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Raised once the screen is really visible, not in viewWillAppear(), and lowered in
    // viewDidDisappear(). conversationDidLoad() reads it in between.
    listShown.store(true);
    if (viewModel_) {
        viewModel_->startMonitoringNetwork();
    }
    handleStatusBarStyle();
}

void ORVConversationListViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    handleStatusBarStyle();
    if (viewModel_) {
        viewModel_->unsubscribeForDataChanges();
    }
}

void ORVConversationListViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    listShown.store(false);
    if (viewModel_) {
        viewModel_->stopMonitoringNetwork();
    }
}

// Called on both appearing and disappearing, and tells the cases apart by the transition flags.
// Arriving applies the list's style and leaving restores the application's. When another screen
// merely covers this one, or uncovers it, neither case applies and the style is left alone.
void ORVConversationListViewController::handleStatusBarStyle() {
    const kit::NavigationController* navigation = navigationController();
    kit::Screen& screen = kit::Screen::main();
    if (isBeingPresented() || isMovingToParentViewController()) {
        screen.setApplicationStatusBarStyle(statusBarStyle_);
    } else if (isBeingDismissed() || isMovingFromParentViewController() ||
               (navigation && navigation->isBeingDismissed())) {
        screen.setApplicationStatusBarStyle(appStatusBarStyle_);
    }
}

// MARK: The banner

ORVErrorMessageOverlay* ORVConversationListViewController::errorMessageOverlay() {
    if (!errorMessageOverlay_) {
        initErrorMessageOverlay();
    }
    return errorMessageOverlay_.get();
}

// Adds the banner to the view, so the view should be loaded by now; the error block checks this
// before asking for the banner.
void ORVConversationListViewController::initErrorMessageOverlay() {
    errorMessageOverlay_ = ORVErrorMessageOverlay::initWithConstraints();
    errorMessageOverlay_->setDelegate(std::static_pointer_cast<ORVErrorMessageOverlayDelegate>(self()));
    view()->addSubview(errorMessageOverlay_);
    if (conversationButton_) {
        // The banner was added last and would otherwise lie above the floating button.
        view()->bringSubviewToFront(conversationButton_.get());
    }
    view()->setNeedsLayout();
    // Forces viewDidLayoutSubviews() to run now, so the banner has a frame before the caller shows
    // it instead of after the next layout pass.
    view()->layoutIfNeeded();
}

void ORVConversationListViewController::errorMessageOverlayChangedWithIsHidden(ORVErrorMessageOverlay& overlay,
                                                                              bool isHidden, bool animated) {
    if (!tableView_) {
        return;
    }
    kit::EdgeInsets inset = tableView_->contentInset();
    const double height = overlay.frame().height();
    // The inset is changed relative to its current value, leaving the bottom inset for the create
    // button intact. A 44-point banner takes the top from 0 to 44 when shown and back to 0 when
    // hidden. This balances only if shows and hides alternate and the height is the same both
    // times.
    inset.top += isHidden ? -height : height;
    if (!animated) {
        tableView_->setContentInset(inset);
        return;
    }
    // Captures the table and the finished inset by value, so the animation does not depend on the
    // screen still existing.
    kit::Animator::animate(BannerInsetAnimationDuration, [table = tableView_, inset] {
        table->setContentInset(inset);
        // A table resting at the top stays at the top, below the banner.
        if (table->contentOffset().y() == 0) {
            // For a 44-point banner an offset of 0 becomes -44. Any other offset is kept, so a
            // user who has scrolled down does not lose their place.
            table->setContentOffset(QPointF(table->contentOffset().x(), -inset.top));
        }
    });
}

double ORVConversationListViewController::minScrollViewContentOffsetY() const {
    return MinimumContentOffsetYWithError;
}

void ORVConversationListViewController::didScroll(kit::ScrollView& scrollView) {
    // Limits how far the list can be pulled down while an error shows: an offset of -60 is set
    // back to -38. The comparison is strict, so a further call caused by this correction finds -38
    // and stops.
    if (viewModel_ && viewModel_->hasError() && scrollView.contentOffset().y() < minScrollViewContentOffsetY()) {
        scrollView.setContentOffset(QPointF(0, minScrollViewContentOffsetY()));
    }
}

// MARK: The empty view, the footer and the button

void ORVConversationListViewController::showEmptyScreenWithText(const QString& text) {
    // Expects no empty view to exist, which the caller checks. Replacing the pointer does not take
    // an earlier view out of the hierarchy.
    emptyListView_ = ORVEmptyListView::initWithText(text);
    emptyListView_->setFrame(view()->bounds());
    view()->addSubview(emptyListView_);
    if (conversationButton_) {
        // The empty view fills the whole screen and was added last, so without this it would cover
        // the create button.
        view()->bringSubviewToFront(conversationButton_.get());
    }
    if (tableView_) {
        tableView_->setHidden(true);
    }
}

void ORVConversationListViewController::removeEmptyScreen() {
    if (emptyListView_) {
        emptyListView_->removeFromSuperview();
        emptyListView_.reset();
    }
    if (tableView_) {
        tableView_->setHidden(false);
    }
}

void ORVConversationListViewController::showLoadMoreIndicator() {
    if (!tableView_) {
        return;
    }
    // A new footer replaces the current one on each call. It is 100 points high, which puts the
    // spinner's centre at half the width and 50 points down.
    auto footer = make<kit::View>();
    footer->setFrame(QRectF(0, 0, view()->bounds().width(), LoadMoreFooterHeight));
    loadMoreIndicator_ = make<kit::ActivityIndicatorView>(kit::ActivityIndicatorViewStyle(ORVActivityIndicatorViewStyleGray()));
    loadMoreIndicator_->sizeToFit();
    loadMoreIndicator_->setCenter(footer->bounds().center());
    loadMoreIndicator_->startAnimating();
    footer->addSubview(loadMoreIndicator_);
    tableView_->setTableFooterView(footer);
}

void ORVConversationListViewController::hideLoadMoreIndicator() {
    if (loadMoreIndicator_) {
        loadMoreIndicator_->stopAnimating();
        loadMoreIndicator_.reset();
    }
    if (tableView_) {
        // Removing the footer also removes the space it took below the rows.
        tableView_->setTableFooterView(nullptr);
    }
}

void ORVConversationListViewController::addCreateConversationView() {
    // Does nothing when a button is already there, so repeated change notifications cannot stack a
    // second one.
    if (!viewModel_ || !viewModel_->shouldShowCreateConversationButton() || conversationButton_) {
        return;
    }
    conversationButton_ = ORVCreateConversationButton::createConversationButtonWithColor(viewModel_->accentColor());
    conversationButton_->setEnabled(viewModel_->isCreateConversationButtonEnabled());
    conversationButton_->setAction(kit::ControlEventTouchUpInside, [weak = std::weak_ptr(self())](kit::Control&) {
        if (const auto screen = weak.lock()) {
            screen->createConversationButtonAction();
        }
    });
    view()->addSubview(conversationButton_);
    view()->bringSubviewToFront(conversationButton_.get());
    // Lets the last rows scroll up from behind the floating button. The button's own frame is set
    // by the layout pass requested next.
    setTableBottomInset(kConversationButtonHeight);
    view()->setNeedsLayout();
}

void ORVConversationListViewController::removeCreateConversationView() {
    if (!conversationButton_) {
        return;
    }
    conversationButton_->removeFromSuperview();
    conversationButton_.reset();
    setTableBottomInset(0);
}

// Replaces the bottom edge only. The top edge belongs to the error banner, so the current insets
// are read first and written back with the rest unchanged.
void ORVConversationListViewController::setTableBottomInset(double bottom) {
    if (tableView_) {
        kit::EdgeInsets inset = tableView_->contentInset();
        inset.bottom = bottom;
        tableView_->setContentInset(inset);
    }
}

// Blocks the table and the button together, so a second tap cannot start another selection or
// creation while one is running. Whoever disables input must enable it again on failure as well as
// success.
void ORVConversationListViewController::userInteractionEnabled(bool enabled) {
    if (tableView_) {
        tableView_->setUserInteractionEnabled(enabled);
    }
    if (conversationButton_) {
        conversationButton_->setUserInteractionEnabled(enabled);
    }
}

void ORVConversationListViewController::createConversationButtonAction() {
    if (const auto host = delegate()) {
        ORVEnsureMainThread([&host] { host->conversationListDidSelectCreateConversation(); });
        // The host is told of the tap first and then asked whether it takes over. An unanswered
        // question counts as no, and the built-in flow continues.
        if (host->shouldCreateCustomConversationFlow().value_or(false)) {
            return;
        }
    }
    if (!viewModel_) {
        return;
    }
    userInteractionEnabled(false);
    // The screen may be gone when the answer comes, hence the weak capture. An error skips the
    // push but still gives input back.
    viewModel_->createConversationWithCompletionHandler(
        [weak = std::weak_ptr(self())](const std::optional<ORVError>& error, const QVariantMap&) {
            const auto screen = weak.lock();
            if (!screen) {
                return;
            }
            if (!error) {
                ORVEnsureMainThread([&screen] { screen->pushConversationScreen(); });
            }
            screen->userInteractionEnabled(true);
        });
}

// Takes no conversation: the new screen is made without naming one, so both callers push only
// after the view model has reported success.
void ORVConversationListViewController::pushConversationScreen() {
    kit::NavigationController* navigation = navigationController();
    if (!navigation) {
        orv::platform::log(orv::platform::LogLevel::Error, kNotInNavigationController);
        return;
    }
    if (const auto screen = OrvMessagingSdk::newConversationViewController()) {
        navigation->pushViewController(screen, true);
    }
}

// MARK: The table

int ORVConversationListViewController::numberOfRows(kit::TableView&, int /*section*/) {
    // Counts the copied rows, not the view model's list, which may already have changed. The count
    // and the cells therefore agree until the next reload.
    return int(rows_.size());
}

std::shared_ptr<kit::TableViewCell> ORVConversationListViewController::cellForRow(kit::TableView& table,
                                                                                 IndexPath path) {
    auto cell = std::dynamic_pointer_cast<ORVConversationListTableViewCell>(
        table.dequeueReusableCell(ORVConversationListTableViewCell::cellIdentifier(), path));
    // A path outside the copied rows returns the cell unconfigured, and a cell of another type
    // comes back as null from the cast.
    if (cell && path.row >= 0 && path.row < rows_.size()) {
        cell->configureWithConversationViewModel(rows_.at(path.row));
    }
    return cell;
}

double ORVConversationListViewController::heightForRow(kit::TableView&, IndexPath) {
    // All rows get the same fixed height of 76, whatever their text. It equals the cell's own
    // MinimumHeight, but the two constants are separate and have to be changed together.
    return EstimatedRowHeight;
}

void ORVConversationListViewController::willDisplayCell(kit::TableView&, kit::TableViewCell&, IndexPath path) {
    // Paging is driven by scrolling: the view model decides from the row about to show whether the
    // next page is due.
    if (viewModel_ && viewModel_->shouldLoadMoreConversationsForNextIndexPath(path)) {
        viewModel_->loadMoreConversations();
    }
}

void ORVConversationListViewController::didSelectRow(kit::TableView& table, IndexPath path) {
    if (!viewModel_ || path.row < 0 || path.row >= rows_.size()) {
        // Nothing will load, so the highlight is removed at once and input was never blocked.
        table.deselectRow(path, true);
        return;
    }
    // The row stays highlighted while its conversation loads.
    userInteractionEnabled(false);
    // Passes the row the user saw, taken from the copied rows, even if the view model's list has
    // moved on since. The path is captured by value so the highlight can be cleared later. When
    // opening fails, only the push is skipped; the row is still deselected and input returns.
    viewModel_->selectConversation(rows_.at(path.row), [weak = std::weak_ptr(self()), path](bool opened) {
        const auto screen = weak.lock();
        if (!screen) {
            return;
        }
        if (opened) {
            screen->pushConversationScreen();
        }
        if (screen->tableView_) {
            screen->tableView_->deselectRow(path, true);
        }
        screen->userInteractionEnabled(true);
    });
}
