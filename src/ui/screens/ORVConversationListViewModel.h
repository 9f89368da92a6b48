#pragma once

#include "platform/core/NotificationCenter.h"
#include "platform/core/ORVError.h"
#include "platform/kit/Color.h"
#include "platform/kit/IndexPath.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ORVConversation;
class ORVConversationListControllerProtocol;
class ORVConversationViewModel;
class ORVUser;
class ORVUserSynchronizerProtocol;
class ORVUtilitySettings;

//! The state of the conversation list screen and its actions: the rows read from the stored
//! list, paging, making a tapped conversation current, creating one, and the network check.
//!
//! Every change of its state is reported through a change block, always later, on the main
//! queue, in the order the changes were made; a block is read when its delivery runs. Its
//! operations are called on the main thread; the engine's answers (on any thread) are applied
//! on the main thread before the caller's completion is scheduled, so that a completion sees
//! the state the operation left. Make it with std::make_shared.
class ORVConversationListViewModel : public std::enable_shared_from_this<ORVConversationListViewModel> {
public:
    using ChangeBlock = std::function<void()>;
    using RowPtr = std::shared_ptr<ORVConversationViewModel>;
    //! YES when the tapped conversation is the current one now (so its screen may be opened).
    using SelectionCompletion = std::function<void(bool opened)>;
    using CreationCompletion = std::function<void(const std::optional<ORVError>& error, const QVariantMap& userInfo)>;
    //! The operations the error banner's Retry may run.
    enum RetryAction { RetryActionNone = 0, RetryActionLoadMoreConversations = 1 };

    ORVConversationListViewModel(QString appName, QString appAvatarURLString,
                                 std::shared_ptr<ORVUserSynchronizerProtocol> userSynchronizer,
                                 std::weak_ptr<ORVConversationListControllerProtocol> conversationController,
                                 std::shared_ptr<ORVUtilitySettings> utilitySettings, bool showCreateConversationButton,
                                 bool canUserCreateMoreConversations, orv::platform::kit::Color accentColor);
    ~ORVConversationListViewModel();
    ORVConversationListViewModel(const ORVConversationListViewModel&) = delete;
    ORVConversationListViewModel& operator=(const ORVConversationListViewModel&) = delete;

    // State.
    bool isEmpty() const { return empty_; }
    const QList<RowPtr>& conversations() const { return conversations_; }
    bool hasError() const { return error_; }
    QString errorMessage() const { return errorMessage_; }
    RetryAction errorRetryAction() const { return errorRetryAction_; }
    //! Runs the retry action, when there is one.
    void runErrorRetryAction();
    bool hasLoadMoreIndicator() const { return loadMoreIndicator_; }
    bool isLoadingMoreConversations() const { return loadingMoreConversations_; }
    bool hasMore() const { return hasMore_; }
    bool isLoadingConversation() const { return loadingConversation_; }
    bool isCreateConversationButtonEnabled() const { return createConversationButtonEnabled_; }
    bool showCreateConversationButton() const { return showCreateConversationButton_; }
    bool canUserCreateMoreConversations() const { return canUserCreateMoreConversations_; }
    QString navigationTitle() const { return navigationTitle_; }
    QString closeButtonTitle() const { return closeButtonTitle_; }
    QString emptyViewText() const { return emptyViewText_; }
    orv::platform::kit::Color accentColor() const { return accentColor_; }
    QString appName() const { return appName_; }
    QString appAvatarURLString() const { return appAvatarURLString_; }
    std::shared_ptr<ORVConversationListControllerProtocol> conversationController() const {
        return conversationController_.lock();
    }

    // Change blocks.
    void setIsEmptyChangedBlock(ChangeBlock block) { isEmptyChangedBlock_ = std::move(block); }
    void setConversationsChangedBlock(ChangeBlock block) { conversationsChangedBlock_ = std::move(block); }
    void setHasErrorChangedBlock(ChangeBlock block) { hasErrorChangedBlock_ = std::move(block); }
    void setHasLoadMoreIndicatorChangedBlock(ChangeBlock block) { hasLoadMoreIndicatorChangedBlock_ = std::move(block); }
    void setShouldShowCreateConversationButtonChangedBlock(ChangeBlock block) {
        shouldShowCreateConversationButtonChangedBlock_ = std::move(block);
    }
    void setIsCreateConversationButtonEnabledChangedBlock(ChangeBlock block) {
        isCreateConversationButtonEnabledChangedBlock_ = std::move(block);
    }

    //! Re-reads the rows from the stored list (no request).
    void getConversations();
    //! While subscribed, every change the controller makes to the stored list re-reads the rows
    //! on the main thread. Nothing without a controller.
    void subscribeForDataChanges();
    void unsubscribeForDataChanges();
    void setConversationController(std::weak_ptr<ORVConversationListControllerProtocol> controller,
                                   bool shouldSubscribeForDataChanges);

    int numberOfConversations() const { return int(conversations_.size()); }
    //! Null for a row that does not exist.
    RowPtr conversationForIndexPath(orv::platform::kit::IndexPath indexPath) const;
    //! YES when there are rows and the row plus 4 passes the row count.
    bool shouldLoadMoreConversationsForNextIndexPath(orv::platform::kit::IndexPath indexPath) const;
    //! The next page: nothing while offline, while a page runs, without more pages or without a
    //! controller; a failure sets the error with a Retry.
    void loadMoreConversations();
    //! Makes the row's conversation current. The completion (when given) is called once: at
    //! once with NO while offline, while another one loads, or for a row that does not exist;
    //! at once with YES when it is already current; else later on the main queue, with whether
    //! the load succeeded (a failure sets the error).
    void selectConversationForIndexPath(orv::platform::kit::IndexPath indexPath, SelectionCompletion completion);
    void selectConversation(const RowPtr& row, SelectionCompletion completion);
    //! Creates a conversation with the intent "conversation:start". While offline the completion
    //! is called at once with an empty error (no domain, code 0); otherwise later on the main
    //! queue with the synchroniser's answer (a failure sets the error).
    void createConversationWithCompletionHandler(CreationCompletion completion);

    //! Runs the network check now and on every reachability change, until stopped.
    void startMonitoringNetwork();
    void stopMonitoringNetwork();
    //! The error follows the network (with "No Internet connection" when it is missing), and so
    //! does the create button's enabled state.
    void verifyIsNetworkAvailable();

    //! The host asked for the button, and the user may create more or has none yet.
    bool shouldShowCreateConversationButton() const;
    bool hasConversations() const { return !conversations_.isEmpty(); }
    QList<RowPtr> conversationViewModelsForConversations(const QList<std::shared_ptr<ORVConversation>>& conversations,
                                                         const QList<std::shared_ptr<ORVUser>>& users) const;

private:
    void setEmpty(bool empty);
    void setConversations(QList<RowPtr> conversations);
    void setError(bool error);
    void setLoadMoreIndicator(bool indicator);
    void setIsLoadingMoreConversations(bool loading);
    //! Delivers the block held in the member when the delivery runs, later on the main queue.
    void deliver(ChangeBlock ORVConversationListViewModel::*block);
    bool isNetworkAvailable() const;

    bool empty_ = true;
    QList<RowPtr> conversations_;
    bool error_ = false;
    QString errorMessage_;
    RetryAction errorRetryAction_ = RetryActionNone;
    bool loadMoreIndicator_ = false;
    bool loadingMoreConversations_ = false;
    bool hasMore_ = false;
    bool loadingConversation_ = false;
    bool createConversationButtonEnabled_ = false;
    bool showCreateConversationButton_ = false;
    bool canUserCreateMoreConversations_ = false;
    QString navigationTitle_;
    QString closeButtonTitle_;
    QString emptyViewText_;
    orv::platform::kit::Color accentColor_;
    QString appName_;
    QString appAvatarURLString_;
    std::shared_ptr<ORVUserSynchronizerProtocol> userSynchronizer_;
    std::weak_ptr<ORVConversationListControllerProtocol> conversationController_;
    std::shared_ptr<ORVUtilitySettings> utilitySettings_;
    orv::platform::ObserverToken reachabilityObserver_;

    ChangeBlock isEmptyChangedBlock_;
    ChangeBlock conversationsChangedBlock_;
    ChangeBlock hasErrorChangedBlock_;
    ChangeBlock hasLoadMoreIndicatorChangedBlock_;
    ChangeBlock shouldShowCreateConversationButtonChangedBlock_;
    ChangeBlock isCreateConversationButtonEnabledChangedBlock_;
};
