/*
 * Keeps the state behind a list of conversations and reports changes through queued callbacks.
 * getConversations rebuilds the rows from stored data, while paging only asks the controller for
 * more: fetched rows appear when the controller's reload callback triggers another read. Engine
 * answers hop to the main thread and update the shared error and loading state, then a caller's
 * completion is queued behind those notifications. Paging, selection and creation all check the
 * network first. The object must be owned by a shared_ptr, because deliveries and engine callbacks
 * reach it through weak_from_this() and do nothing to it otherwise.
 */
#include "ui/screens/ORVConversationListViewModel.h"

#include "engine/ORVConversationListControllerProtocol.h"
#include "engine/ORVUserSynchronizer.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVUtilitySettings.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationList.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "ui/screens/ORVConversationViewModel.h"

using orv::platform::MainQueue;

namespace {

QString localized(const char* key) {
    return ORVLocalization::localizedStringForKey(QString::fromUtf8(key));
}

void logError(const QString& text) {
    orv::platform::log(orv::platform::LogLevel::Error, text);
}

const QString kConversationStartIntent = QStringLiteral("conversation:start");

} // namespace

// Only stores its inputs and looks up the fixed labels once; nothing is read or observed yet.
// Until getConversations runs the list counts as empty, and until the first network check the
// create button stays disabled.
ORVConversationListViewModel::ORVConversationListViewModel(
    QString appName, QString appAvatarURLString, std::shared_ptr<ORVUserSynchronizerProtocol> userSynchronizer,
    std::weak_ptr<ORVConversationListControllerProtocol> conversationController,
    std::shared_ptr<ORVUtilitySettings> utilitySettings, bool showCreateConversationButton,
    bool canUserCreateMoreConversations, orv::platform::kit::Color accentColor)
    : showCreateConversationButton_(showCreateConversationButton),
      canUserCreateMoreConversations_(canUserCreateMoreConversations),
      navigationTitle_(localized("My Conversations")),
      closeButtonTitle_(localized("Done")),
      emptyViewText_(localized("No conversations")),
      accentColor_(std::move(accentColor)),
      appName_(std::move(appName)),
      appAvatarURLString_(std::move(appAvatarURLString)),
      userSynchronizer_(std::move(userSynchronizer)),
      conversationController_(std::move(conversationController)),
      utilitySettings_(std::move(utilitySettings)) {}

ORVConversationListViewModel::~ORVConversationListViewModel() = default;

// MARK: Change delivery

void ORVConversationListViewModel::deliver(ChangeBlock ORVConversationListViewModel::*block) {
    // Each call queues its own delivery and carries no value, so listeners must read the getters.
    // For example, setError(false) followed by setError(true) in one main-thread turn calls the
    // block twice, and both calls see true.
    MainQueue::async([weak = weak_from_this(), block] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // Read when it runs: the block set by then is the one told.
        if (const ChangeBlock current = (*self).*block) {
            // Calling a copy keeps the function alive even if the block installs a replacement for
            // itself while it runs.
            current();
        }
    });
}

void ORVConversationListViewModel::setEmpty(bool empty) {
    empty_ = empty;
    deliver(&ORVConversationListViewModel::isEmptyChangedBlock_);
}

void ORVConversationListViewModel::setConversations(QList<RowPtr> conversations) {
    conversations_ = std::move(conversations);
    deliver(&ORVConversationListViewModel::conversationsChangedBlock_);
}

void ORVConversationListViewModel::setError(bool error) {
    error_ = error;
    deliver(&ORVConversationListViewModel::hasErrorChangedBlock_);
}

void ORVConversationListViewModel::setLoadMoreIndicator(bool indicator) {
    // Unlike the other setters, this one is silent when the value stays the same, so repeated
    // calls with one value do not make listeners redraw the indicator.
    if (loadMoreIndicator_ == indicator) {
        return;
    }
    loadMoreIndicator_ = indicator;
    deliver(&ORVConversationListViewModel::hasLoadMoreIndicatorChangedBlock_);
}

void ORVConversationListViewModel::setIsLoadingMoreConversations(bool loading) {
    // The flag guards against overlapping pages and has no block of its own; the indicator that
    // mirrors it is what listeners are told about.
    loadingMoreConversations_ = loading;
    setLoadMoreIndicator(loading);
}

// MARK: Rows

void ORVConversationListViewModel::getConversations() {
    std::shared_ptr<ORVConversationList> list;
    if (userSynchronizer_) {
        // Answered at once from local storage.
        userSynchronizer_->loadConversationListWithCompletionHandler(
            [&list](const std::optional<ORVError>&, const std::shared_ptr<ORVConversationList>& stored) {
                // Writes into a local of the enclosing method, so the synchroniser has to call
                // this handler before loadConversationListWithCompletionHandler returns; a later
                // call would write to a variable that no longer exists.
                list = stored;
            });
    }
    // A missing synchroniser, a failed read and a stored list without conversations all end up as
    // the same empty list here.
    const auto conversations = list ? list->conversations() : QList<std::shared_ptr<ORVConversation>>();
    if (!conversations.isEmpty()) {
        setEmpty(false);
        setConversations(conversationViewModelsForConversations(conversations, list->users()));
        // Set after the notifications are queued, yet listeners still see the new value, since
        // their blocks run in a later turn of the main queue.
        hasMore_ = list->hasMore();
    } else {
        setEmpty(true);
        hasMore_ = false;
    }
    // Delivered on both paths because the button's visibility depends on whether there are rows,
    // not just on the two constructor flags.
    deliver(&ORVConversationListViewModel::shouldShowCreateConversationButtonChangedBlock_);
}

QList<ORVConversationListViewModel::RowPtr> ORVConversationListViewModel::conversationViewModelsForConversations(
    const QList<std::shared_ptr<ORVConversation>>& conversations, const QList<std::shared_ptr<ORVUser>>& users) const {
    QList<RowPtr> rows;
    rows.reserve(conversations.size());
    for (const auto& conversation : conversations) {
        // Null entries are dropped, so there may be fewer rows than stored conversations. Index
        // paths therefore refer to conversations_, never to positions in the stored list.
        if (conversation) {
            rows.append(ORVConversationViewModelForConversation(*conversation, appAvatarURLString_, appName_, users));
        }
    }
    return rows;
}

ORVConversationListViewModel::RowPtr
ORVConversationListViewModel::conversationForIndexPath(orv::platform::kit::IndexPath indexPath) const {
    // There is a single section, number 0. Anything outside it or outside the rows gives null,
    // which selectConversation answers with false.
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= conversations_.size()) {
        return nullptr;
    }
    return conversations_.at(indexPath.row);
}

// MARK: Subscription

void ORVConversationListViewModel::subscribeForDataChanges() {
    const auto controller = conversationController();
    if (!controller) {
        return;
    }
    // The controller may call it on any thread; the rows are read on the main thread.
    controller->setReloadConversationList([weak = weak_from_this()] {
        MainQueue::ensureAsync([weak] {
            if (const auto self = weak.lock()) {
                self->getConversations();
            }
        });
    });
}

void ORVConversationListViewModel::unsubscribeForDataChanges() {
    if (const auto controller = conversationController()) {
        // An empty function replaces the callback, so the controller has nothing of this object
        // left to call.
        controller->setReloadConversationList({});
    }
}

void ORVConversationListViewModel::setConversationController(
    std::weak_ptr<ORVConversationListControllerProtocol> controller, bool shouldSubscribeForDataChanges) {
    // Must be stored before subscribing, since subscribeForDataChanges looks the controller up
    // through this member. The reference is weak, so someone else has to keep the controller
    // alive.
    conversationController_ = std::move(controller);
    if (shouldSubscribeForDataChanges) {
        subscribeForDataChanges();
    }
}

// MARK: Paging

bool ORVConversationListViewModel::shouldLoadMoreConversationsForNextIndexPath(
    orv::platform::kit::IndexPath indexPath) const {
    const int count = numberOfConversations();
    // Starts paging shortly before the end. With 10 rows, row 6 gives 10 > 10 and does not
    // trigger, while row 7 gives 11 > 10 and does, so the last three rows ask for more. With 3
    // rows or fewer, every row does.
    return count != 0 && indexPath.row + 4 > count;
}

void ORVConversationListViewModel::loadMoreConversations() {
    if (!isNetworkAvailable() || loadingMoreConversations_ || !hasMore_) {
        return;
    }
    // No controller (no conversation loaded yet): nothing could ever end the page.
    const auto controller = conversationController();
    if (!controller) {
        return;
    }
    // Clears an earlier failure before the new attempt, so that the error and the loading
    // indicator are not shown together.
    setError(false);
    setIsLoadingMoreConversations(true);
    controller->getMoreConversations([weak = weak_from_this()](const std::optional<ORVError>& error) {
        MainQueue::ensureAsync([weak, failed = error.has_value()] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            if (failed) {
                logError(QStringLiteral("Unable to load conversations"));
                // The message and retry action have no change block; listeners read them when told
                // about the error flag, so they are filled in before it is raised.
                self->errorMessage_ = localized("Unable to load conversations");
                self->errorRetryAction_ = RetryActionLoadMoreConversations;
                self->setError(true);
            }
            // Runs after success and failure alike. If it were skipped on failure, the guard at
            // the top would block every later page, including the retry.
            self->setIsLoadingMoreConversations(false);
        });
    });
}

void ORVConversationListViewModel::runErrorRetryAction() {
    if (errorRetryAction_ == RetryActionLoadMoreConversations) {
        // Goes through the same guards as a normal page request, so a retry while offline or
        // during a running page does nothing.
        loadMoreConversations();
    }
}

// MARK: Selection and creation

void ORVConversationListViewModel::selectConversationForIndexPath(orv::platform::kit::IndexPath indexPath,
                                                                  SelectionCompletion completion) {
    selectConversation(conversationForIndexPath(indexPath), std::move(completion));
}

void ORVConversationListViewModel::selectConversation(const RowPtr& row, SelectionCompletion completion) {
    // Holds the completion by reference and serves the immediate answers only. It must not be used
    // once the completion has been moved into the load callback below.
    const auto answer = [&completion](bool opened) {
        if (completion) {
            completion(opened);
        }
    };
    if (!isNetworkAvailable() || loadingConversation_ || !row) {
        answer(false);
        return;
    }
    setError(false);
    const auto current = userSynchronizer_ ? userSynchronizer_->conversation() : nullptr;
    // Loading is skipped for the conversation that is already current; the error has been cleared
    // by then, so reselecting it also dismisses an old error.
    if (current && current->conversationId() == row->conversationId()) {
        answer(true);
        return;
    }
    if (!userSynchronizer_) {
        answer(false);
        return;
    }
    // Rejects further selections until the answer arrives, so two loads cannot compete to decide
    // which conversation becomes current.
    loadingConversation_ = true;
    const QString conversationId = row->conversationId();
    userSynchronizer_->loadConversation(
        conversationId, [weak = weak_from_this(), conversationId, completion = std::move(completion)](
                            const std::optional<ORVError>& error, const QVariantMap&) {
            MainQueue::ensureAsync([weak, conversationId, completion, failed = error.has_value()] {
                const auto self = weak.lock();
                if (!self) {
                    if (completion) {
                        // With the view model gone there is no state to update, but the caller
                        // still gets its one answer: false, even if the load succeeded.
                        completion(false);
                    }
                    return;
                }
                if (failed) {
                    logError(QStringLiteral("failed to load conversation: ") + conversationId);
                    self->errorMessage_ = localized("Failed to load conversation");
                    self->errorRetryAction_ = RetryActionNone;
                    self->setError(true);
                }
                // Lowered before the completion is queued, so a completion may select another
                // conversation straight away.
                self->loadingConversation_ = false;
                if (completion) {
                    // Queued rather than called directly, so that it runs after the error
                    // notification queued just above and the listeners are up to date first.
                    MainQueue::async([completion, opened = !failed] { completion(opened); });
                }
            });
        });
}

void ORVConversationListViewModel::createConversationWithCompletionHandler(CreationCompletion completion) {
    if (!isNetworkAvailable() || !userSynchronizer_) {
        if (completion) {
            // Also the answer when there is no synchroniser. It is an error with empty details,
            // not an absent one, so callers that test for an error see a failure.
            completion(ORVError{QString(), 0, {}}, QVariantMap());
        }
        return;
    }
    setError(false);
    userSynchronizer_->createConversationOrUserWithName(
        QString(), QString(), QString(), QString(), std::nullopt, std::nullopt, kConversationStartIntent,
        [weak = weak_from_this(), completion = std::move(completion)](const std::optional<ORVError>& error,
                                                                     const QVariantMap& userInfo) {
            MainQueue::ensureAsync([weak, completion, error, userInfo] {
                const auto self = weak.lock();
                if (!self) {
                    if (completion) {
                        // Creation does not depend on this object surviving, so the engine's real
                        // answer is passed on unchanged; only the error state is skipped.
                        completion(error, userInfo);
                    }
                    return;
                }
                if (error) {
                    logError(QStringLiteral("failed to create conversation"));
                    self->errorMessage_ = localized("Failed to create conversation");
                    self->errorRetryAction_ = RetryActionNone;
                    self->setError(true);
                }
                if (completion) {
                    MainQueue::async([completion, error, userInfo] { completion(error, userInfo); });
                }
            });
        });
}

// MARK: Network

bool ORVConversationListViewModel::isNetworkAvailable() const {
    return utilitySettings_ && utilitySettings_->isNetworkAvailable();
}

void ORVConversationListViewModel::startMonitoringNetwork() {
    // Checked once up front because the observer reports later changes only; otherwise the state
    // would stay at its defaults until the network first changed.
    verifyIsNetworkAvailable();
    reachabilityObserver_ = orv::platform::NotificationCenter::defaultCenter().addObserver(
        ORVReachabilityStatusChangedNotification, [weak = weak_from_this()](const orv::platform::Notification&) {
            MainQueue::ensureAsync([weak] {
                if (const auto self = weak.lock()) {
                    self->verifyIsNetworkAvailable();
                }
            });
        });
}

void ORVConversationListViewModel::stopMonitoringNetwork() {
    // Replacing the token with an empty one is what ends the observation.
    reachabilityObserver_ = {};
}

void ORVConversationListViewModel::verifyIsNetworkAvailable() {
    const bool available = isNetworkAvailable();
    if (!available) {
        // No retry is offered here, since the error is lifted by the next check that finds the
        // network available.
        errorMessage_ = localized("No Internet connection");
        errorRetryAction_ = RetryActionNone;
    }
    setError(!available);
    createConversationButtonEnabled_ = available;
    deliver(&ORVConversationListViewModel::isCreateConversationButtonEnabledChangedBlock_);
}

bool ORVConversationListViewModel::shouldShowCreateConversationButton() const {
    // The host's flag has the last word. With it set and further creation not allowed, the button
    // shows for 0 rows and hides from 1 row on; with it unset, it never shows.
    return (canUserCreateMoreConversations_ || !hasConversations()) && showCreateConversationButton_;
}
