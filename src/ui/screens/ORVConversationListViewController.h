#pragma once

#include "platform/core/ORVError.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"
#include "ui/conversation/ORVErrorMessageOverlayDelegate.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace orv::platform::kit {
class ActivityIndicatorView;
}

class ORVConversationController;
class ORVConversationListDelegate;
class ORVConversationListViewModel;
class ORVConversationViewModel;
class ORVCreateConversationButton;
class ORVDependencyManager;
class ORVEmptyListView;
class ORVErrorMessageOverlay;
class ORVUtilitySettings;

//! The code, under ORVErrorCodeIdentifier, of the error of a list screen whose view loaded
//! outside a navigation controller.
inline const QString ORVNavigationControllerNotFound = QStringLiteral("NavigationControllerNotFound");

//! The "My Conversations" screen: the user's conversations newest first, an empty view while
//! there is none, the error banner (with Retry after a failed page), a spinner under the rows
//! while a page loads and, when the rule allows it, a floating "Create conversation" button. A
//! tap on a row makes its conversation current and pushes the conversation screen. All state
//! lives in the view model; the screen follows its change blocks.
//!
//! It belongs inside a navigation controller: a view that loads outside one logs the error and
//! keeps it in viewLoadError(), and the screen cannot open conversations. Main thread only.
class ORVConversationListViewController : public orv::platform::kit::ViewController,
                                          public orv::platform::kit::TableViewDataSource,
                                          public orv::platform::kit::TableViewDelegate,
                                          public ORVErrorMessageOverlayDelegate {
public:
    static constexpr double EstimatedRowHeight = 76;
    static constexpr double LoadMoreFooterHeight = 100;
    //! The lowest vertical offset while the error banner shows.
    static constexpr double MinimumContentOffsetYWithError = -38;
    static constexpr double CreateButtonBottomMargin = 8;
    static constexpr double CreateButtonSideMargin = 16;
    static constexpr double BannerInsetAnimationDuration = 0.3;

    //! The screen with a view model made from the manager's configuration, synchroniser and
    //! current controller, the settings' list accent colour, and the button choice.
    static std::shared_ptr<ORVConversationListViewController> initWithDeps(
        const std::shared_ptr<ORVDependencyManager>& deps, std::shared_ptr<ORVUtilitySettings> utilitySettings,
        bool showCreateConversationButton);
    //! The screen over a view model made elsewhere.
    static std::shared_ptr<ORVConversationListViewController> initWithViewModel(
        std::shared_ptr<ORVConversationListViewModel> viewModel);

    //! Without a view model (the engine's flags only) until one is given.
    explicit ORVConversationListViewController(std::weak_ptr<ORVDependencyManager> deps = {});
    ~ORVConversationListViewController() override;

    //! YES from a list screen's viewDidAppear until its viewDidDisappear. Written on the main
    //! thread, read from any thread.
    static bool isConversationListShown();

    std::shared_ptr<ORVDependencyManager> dependencyManager() const { return deps_.lock(); }
    std::shared_ptr<ORVConversationListViewModel> viewModel() const { return viewModel_; }
    std::shared_ptr<ORVConversationListDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ORVConversationListDelegate> delegate) { delegate_ = std::move(delegate); }

    //! The engine loaded a conversation (the identifier is not used): the view model takes its
    //! controller, and listens to it at once while the list is shown.
    void conversationDidLoad(const QString& conversationId,
                             const std::shared_ptr<ORVConversationController>& conversationController);
    //! Dismisses the screen from its presenter, animated.
    void close();

    //! The error of a view that loaded outside a navigation controller.
    const std::optional<ORVError>& viewLoadError() const { return viewLoadError_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated = false) override;
    void viewDidAppear(bool animated = false) override;
    void viewWillDisappear(bool animated = false) override;
    void viewDidDisappear(bool animated = false) override;
    void viewDidLayoutSubviews() override;

    //! The banner, made on first use.
    ORVErrorMessageOverlay* errorMessageOverlay();
    //! Keeps the rows clear of the banner: the table's top inset follows its height.
    void errorMessageOverlayChangedWithIsHidden(ORVErrorMessageOverlay& overlay, bool isHidden, bool animated) override;

    // The table. Its rows are the view model's as they were at the last reload.
    int numberOfRows(orv::platform::kit::TableView&, int section) override;
    std::shared_ptr<orv::platform::kit::TableViewCell> cellForRow(orv::platform::kit::TableView& table,
                                                                  orv::platform::kit::IndexPath path) override;
    double heightForRow(orv::platform::kit::TableView&, orv::platform::kit::IndexPath) override;
    void willDisplayCell(orv::platform::kit::TableView&, orv::platform::kit::TableViewCell&,
                         orv::platform::kit::IndexPath path) override;
    void didSelectRow(orv::platform::kit::TableView& table, orv::platform::kit::IndexPath path) override;
    void didScroll(orv::platform::kit::ScrollView& scrollView) override;

    //! The create button's action: the host's delegate first, then (unless the host creates the
    //! conversation itself) a new conversation, whose screen is pushed.
    void createConversationButtonAction();

    orv::platform::kit::TableView* tableView() const { return tableView_.get(); }
    ORVEmptyListView* emptyListView() const { return emptyListView_.get(); }
    ORVCreateConversationButton* conversationButton() const { return conversationButton_.get(); }
    orv::platform::kit::ActivityIndicatorView* loadMoreIndicator() const { return loadMoreIndicator_.get(); }

private:
    void setViewModel(std::shared_ptr<ORVConversationListViewModel> viewModel);
    void setupViewModel();
    void initNavBarWithTitle(const QString& title, const QString& closeButtonTitle);
    void initTableView();
    void initErrorMessageOverlay();
    void showEmptyScreenWithText(const QString& text);
    void removeEmptyScreen();
    void showLoadMoreIndicator();
    void hideLoadMoreIndicator();
    void addCreateConversationView();
    void removeCreateConversationView();
    //! The rows stay clear of the create button while it shows.
    void setTableBottomInset(double bottom);
    void handleStatusBarStyle();
    double minScrollViewContentOffsetY() const;
    void userInteractionEnabled(bool enabled);
    //! A new conversation screen pushed onto this screen's navigation controller.
    void pushConversationScreen();
    std::shared_ptr<ORVConversationListViewController> self();

    std::weak_ptr<ORVDependencyManager> deps_;
    std::shared_ptr<ORVConversationListViewModel> viewModel_;
    std::weak_ptr<ORVConversationListDelegate> delegate_;
    std::optional<ORVError> viewLoadError_;
    //! The style while the list shows, and the application's to restore when it goes.
    int statusBarStyle_ = 0;
    int appStatusBarStyle_ = 0;
    QList<std::shared_ptr<ORVConversationViewModel>> rows_;
    std::shared_ptr<orv::platform::kit::TableView> tableView_;
    std::shared_ptr<ORVEmptyListView> emptyListView_;
    std::shared_ptr<ORVCreateConversationButton> conversationButton_;
    std::shared_ptr<ORVErrorMessageOverlay> errorMessageOverlay_;
    std::shared_ptr<orv::platform::kit::ActivityIndicatorView> loadMoreIndicator_;
};
