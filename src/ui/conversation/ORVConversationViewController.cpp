/*
 * Runs the conversation screen: it observes one conversation, turns its messages and the pending
 * ones into the displayed list, and drives the header, quick replies, banner, spinner and
 * navigation bar. Model changes and notifications are handed to the main thread through weak
 * references, so work that arrives after the screen has gone is dropped. The usual path is a
 * notice, then reloadConversationMessages(), then a refresh of the table, in that order, because
 * the table reads the rebuilt list. Switching the conversation means unregistering, changing the
 * identifier, registering and reloading.
 */
#include "ui/conversation/ORVConversationViewController.h"

#include "ui/conversation/ORVConversationNavigationItemTitleView.h"
#include "ui/conversation/ORVErrorMessageOverlay.h"
#include "ui/conversation/ORVLocationService.h"
#include "ui/conversation/ORVMVActivityMessageCell.h"
#include "ui/conversation/ORVMVMessageCell.h"
#include "ui/conversation/ORVMVMessageInputView.h"
#include "ui/conversation/ORVMVPlaceholderedTextView.h"
#include "ui/conversation/ORVNavigationBar.h"
#include "ui/conversation/ORVNavigationBarProperties.h"
#include "ui/conversation/ORVRepliesView.h"

#include "engine/ORVConfigFetchScheduler.h"
#include "engine/ORVConversationFetchScheduler.h"
#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVConversationMonitor.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVImageLoader.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVLookHelpers.h"
#include "foundation/ORVRealtimeSettings.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "foundation/ORVSettings.h"
#include "foundation/ORVStripeApiClient.h"
#include "foundation/ORVUserSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationActivity.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"

#include "platform/app/Application.h"
#include "platform/core/Log.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Animator.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/Label.h"
#include "platform/kit/Button.h"
#include "platform/kit/Make.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/Screen.h"
#include "platform/kit/TapGestureRecognizer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <type_traits>

#include <QPainter>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

// Set in viewDidAppear() and cleared in viewDidDisappear(). It is one flag for the whole process,
// and atomic so that isConversationShown() can be asked from another thread.
std::atomic<bool> conversationShown{false};

// These texts are localization keys too: each goes through localizedStringForKey() before it is
// shown.
const QString kNoNetworkText = QStringLiteral("No Internet connection");
const QString kGenericErrorText = QStringLiteral("Could not connect to server");
const QString kReconnectingText = QStringLiteral("Reconnecting...");
const QString kPostbackErrorText =
    QStringLiteral("An error occurred while processing your action. Please try again.");

//! How many rows ahead the displayed list's pass fetches messages into the cache.
constexpr qsizetype ListingPrefetchDistance = 8;
constexpr double BannerFadeDuration = 0.3;
constexpr double ShakeDuration = 0.1;
constexpr double ShakeOffset = 3;
constexpr double ProgressFadeDuration = 0.5;
constexpr double SpinnerScale = 2;
constexpr double BounceDuration = 0.65;
constexpr double BounceDamping = 0.8;
constexpr double CellBounceDelay = 0.15;
constexpr double RepliesBounceDelay = 0.3;
constexpr double LoadFadeInDuration = 0.3;
constexpr unsigned WideAvatarSize = 24;
constexpr unsigned NarrowAvatarSize = 40;

// A null manager gives null settings, so a caller has one pointer to test instead of two.
std::shared_ptr<ORVSettings> settingsOf(const std::shared_ptr<ORVDependencyManager>& deps) {
    return deps ? deps->sdkSettings() : nullptr;
}

// Takes the weak pointer as an argument because it runs while the base class is being constructed,
// before deps_ exists. An invalid colour in the settings is passed on as no colour.
std::optional<Color> carouselTextColorOf(const std::weak_ptr<ORVDependencyManager>& deps) {
    const auto settings = settingsOf(deps.lock());
    if (!settings || !settings->carouselTextColor().isValid()) {
        return std::nullopt;
    }
    return Color(settings->carouselTextColor());
}

// A null text counts as blank as well, since trimming it gives an empty string.
bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

//! Equality as the model defines it (the same object, or the same message). Searched from the
//! end, where a new message usually is, and by identity first.
bool containsMessage(const ORVMVMessageList& list, const ORVMessage& message) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->get() == &message) {
            return true;
        }
    }
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        // A null row or one of another type fails the cast, so it can match by identity alone.
        const ORVMessage* other = dynamic_cast<const ORVMessage*>(it->get());
        if (other && other->isEqual(message)) {
            return true;
        }
    }
    return false;
}

// A null action counts as one without text, in line with what filteredActions() drops.
bool hasActionsWithoutText(const QList<ORVMessageActionPtr>& actions) {
    return std::any_of(actions.begin(), actions.end(),
                       [](const ORVMessageActionPtr& action) { return !action || action->text().isEmpty(); });
}

// Tells whether a message has to be copied for display: it does when filteredActions() would drop
// an action of the message itself or of one of its items. Null items are passed over, so they do
// not cause a copy by themselves.
bool needsActionFilter(const ORVMessage& message) {
    if (hasActionsWithoutText(message.actions())) {
        return true;
    }
    const QList<ORVMessageItemPtr> items = message.items();
    return std::any_of(items.begin(), items.end(),
                       [](const ORVMessageItemPtr& item) { return item && hasActionsWithoutText(item->actions()); });
}

//! The typing row's stand-in: who types, and when the activity arrived.
std::shared_ptr<ORVMVMessage> typingRowFor(const ORVConversationActivity& activity) {
    auto row = ORVMessage::initWithText(QString());
    row->setDisplayName(activity.displayName());
    row->setAvatarUrl(activity.avatarUrl());
    row->setUserId(activity.userId());
    row->setDate(activity.date());
    // configureMessageCell() gives no avatar to the user's own messages, so the row is marked as
    // coming from the other side.
    row->setIsFromCurrentUser(false);
    return row;
}

// Sorts the rows' positions instead of the rows, so that each date is read once and the
// comparisons work on the copies. Rows of equal date keep their order: dates 5, 3, 5 give the
// positions 1, 0, 2.
void sortStablyByDate(ORVMVMessageList& rows) {
    // The model keeps its messages in date order, so the usual case is one pass.
    QList<QDateTime> dates;
    dates.reserve(rows.size());
    bool sorted = true;
    for (const auto& row : rows) {
        // A null row still adds an entry, an invalid date, because dates and rows have to match
        // index by index.
        dates.append(row ? row->date() : QDateTime());
        if (dates.size() > 1 && dates.at(dates.size() - 1) < dates.at(dates.size() - 2)) {
            sorted = false;
        }
    }
    if (sorted) {
        return;
    }
    QList<qsizetype> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return dates.at(a) < dates.at(b); });
    ORVMVMessageList result;
    result.reserve(rows.size());
    for (const qsizetype index : order) {
        result.append(rows.at(index));
    }
    rows = std::move(result);
}

} // namespace

// MARK: Creation

ORVConversationViewController::ORVConversationViewController(std::weak_ptr<ORVDependencyManager> deps)
    : ORVMVMessagingViewController(ORVConversationAccentColor(), ORVUserMessageTextColor(), carouselTextColorOf(deps)),
      deps_(std::move(deps)),
      statusBarStyle_(ORVConversationStatusBarStyle()) {
    // Used in two places: configureMessageCell() shows it for a sender whose avatar is not in the
    // cache, and initNavBar() shows it until the conversation's icon is there.
    defaultAvatar_ = Image(OrvMessagingSdk::getImageFromResourceBundle(QStringLiteral("defaultAvatar")));
    const auto manager = deps_.lock();
    if (const auto settings = settingsOf(manager)) {
        allowedMenuItems_ = settings->allowedMenuItems();
        if (!settings->requestPushPermissionOnFirstMessage()) {
            setDidRegisterForRemoteNotifications(true);
        }
    }
}

// Drops the subscriptions while the members they use still exist. Handlers already queued hold
// weak references, which can no longer be locked, so they do nothing.
ORVConversationViewController::~ORVConversationViewController() {
    observers_.clear();
    reachabilityObserver_.reset();
    removeKVO();
}

std::shared_ptr<ORVConversationViewController> ORVConversationViewController::initWithDeps(
    const std::shared_ptr<ORVDependencyManager>& deps) {
    return make<ORVConversationViewController>(deps);
}

bool ORVConversationViewController::isConversationShown() {
    return conversationShown.load();
}

// weak_from_this() gives the base type, so the pointer is cast down to this class. The result is
// null when no shared pointer owns the screen.
std::shared_ptr<ORVConversationViewController> ORVConversationViewController::sharedSelf() {
    return std::static_pointer_cast<ORVConversationViewController>(weak_from_this().lock());
}

// Runs the block later with the screen as its argument, unless the screen has gone by then. Each
// call gets its own timer in delayed_, so several delays can run side by side.
void ORVConversationViewController::performAfterDelay(qint64 delayMs, std::function<void(Self&)> block) {
    // Fired timers are dropped on the next call; the rest go with the screen.
    delayed_.remove_if([](const std::unique_ptr<Timer>& timer) { return !timer->isActive(); });
    auto timer = std::make_unique<Timer>();
    // The screen owns the timer and the timer owns the callback; a strong reference in the
    // callback would close a cycle and keep the screen alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    timer->start(delayMs, [weak, block = std::move(block)] {
        if (const auto self = std::static_pointer_cast<Self>(weak.lock())) {
            block(*self);
        }
    });
    delayed_.push_back(std::move(timer));
}

// The work may start after this call has returned, so the block receives the screen as an argument
// and should not capture this.
void ORVConversationViewController::onMainThread(std::function<void(Self&)> block) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    ORVEnsureMainThreadAsync([weak, block = std::move(block)] {
        if (const auto self = std::static_pointer_cast<Self>(weak.lock())) {
            block(*self);
        }
    });
}

// MARK: The shown conversation

ORVConversationViewController::ConversationPtr ORVConversationViewController::conversationObject() const {
    // The delegate is asked on each call, so the answer can differ between two calls or turn null.
    // Callers therefore take it into a local variable and use that for the whole step.
    const auto target = delegate();
    return target ? target->conversation(convId_) : nullptr;
}

// Read from the conversation and not from convId_, because a conversation can exist before it has
// an identifier. The result is a null string when there is no conversation.
QString ORVConversationViewController::shownConversationId() const {
    const auto conversation = conversationObject();
    return conversation ? conversation->conversationId() : QString();
}

// The order matters. The subscriptions to the former conversation are dropped first, and the new
// ones are made after the switch, since both registrations find the conversation through convId_.
// The reload comes last so that it reads the new conversation.
void ORVConversationViewController::updateConversationId(const QString& conversationId) {
    removeNotificationCenterObservers();
    reachabilityObserver_.reset();
    removeKVO();
    convId_ = conversationId;
    registerKVO();
    registerNotificationCenterObservers();
    reloadConversationMessages();
}

// MARK: Observation

NotificationCenter::Handler ORVConversationViewController::onMain(void (Self::*handler)(const Notification&)) {
    // Wraps a member function so that it runs on the main thread, whichever thread posts the
    // notice. The notification is copied into the queued call, because the caller's object may be
    // gone by the time it runs.
    std::weak_ptr<ViewController> weak = weak_from_this();
    return [weak, handler](const Notification& notification) {
        ORVEnsureMainThreadAsync([weak, handler, notification] {
            if (const auto self = std::static_pointer_cast<Self>(weak.lock())) {
                ((*self).*handler)(notification);
            }
        });
    };
}

void ORVConversationViewController::observe(const QString& name, const void* sender,
                                            void (Self::*handler)(const Notification&)) {
    observers_.push_back(NotificationCenter::defaultCenter().addObserver(name, sender, onMain(handler)));
}

void ORVConversationViewController::removeNotificationCenterObservers() {
    observers_.clear();
    reachabilityObserver_.reset();
}

// Adds subscriptions without clearing the former ones, so removeNotificationCenterObservers() has
// to run before it; otherwise each notice would be handled twice.
void ORVConversationViewController::registerNotificationCenterObservers() {
    const auto deps = dependencies();
    const auto conversation = conversationObject();
    // Null while no conversation exists. The message notices are then taken from any sender, and
    // awaitingConversation_ records that concernsShownConversation() still has to sort them out.
    const void* own = conversation.get();
    awaitingConversation_ = !conversation;
    const void* monitor = deps ? static_cast<const void*>(deps->conversationMonitor().get()) : nullptr;

    observe(ORVInitializationDidCompleteNotification, nullptr, &Self::fetchStatusChangedNotice);
    observe(ORVInitializationDidFailNotification, nullptr, &Self::fetchStatusChangedNotice);
    observe(ORVConversationMonitorDidChangeConnectionStatusNotification, monitor, &Self::fetchStatusChangedNotice);
    observe(ORVMessageUploadCompletedNotification, nullptr, &Self::uploadNotice);
    observe(ORVMessageUploadFailedNotification, nullptr, &Self::uploadNotice);
    observe(ApplicationWillEnterForegroundNotification, nullptr, &Self::applicationWillEnterForeground);
    observe(ORVConversationDidReceiveMessagesNotification, own, &Self::newMessagesReceived);
    observe(ORVConversationDidReceivePreviousMessagesNotification, own, &Self::previousMessagesReceived);
    observe(ORVConversationDidReceiveActivityNotification, own, &Self::activityReceived);
    registerUploadObservers(own);
    observe(ORVLoginDidCompleteNotification, nullptr, &Self::loginDidComplete);
    observe(Keyboard::WillShowNotification, nullptr, &Self::keyboardShown);
    observe(ORVConversationLoadDidStartNotification, nullptr, &Self::loadConversationDidStart);
    observe(ORVConversationLoadDidFinishNotification, nullptr, &Self::loadConversationDidFinish);
}

// Gate for the notices that belong to one conversation. Once the screen is bound, the subscription
// itself filters by sender and the answer is true at once. Before that, the first notice that
// finds a conversation binds the screen to it.
bool ORVConversationViewController::concernsShownConversation(const Notification& notification) {
    if (!awaitingConversation_) {
        return true;
    }
    // Registered before any conversation existed: bind to the one that exists now, and act only
    // on its own notices.
    const auto conversation = conversationObject();
    if (!conversation) {
        return false;
    }
    updateConversationId(convId_);
    // updateConversationId() has dropped the network observer. It is wanted while the screen is
    // visible, just as viewDidAppear() and viewDidDisappear() handle it.
    if (isViewLoaded() && appearanceState() == Appeared) {
        startMonitoringNetwork();
    }
    // The new subscriptions were made too late for this notice, so it is judged here by its
    // sender.
    return notification.sender == conversation.get();
}

// May be called repeatedly, as viewDidLoad() and viewDidAppear() do; a second call has no effect.
// The flag is set only after a conversation was found, so a call that came too early does not
// block a later one.
void ORVConversationViewController::registerKVO() {
    if (kvoRegistered_) {
        return;
    }
    const auto conversation = conversationObject();
    if (!conversation) {
        return;
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    messagesObservation_ = conversation->observeMessages([weak](const ORVConversation::MessagesChange& change) {
        // Only the kind and the inserted messages travel with the call. messagesChanged() reads
        // the conversation's list afresh, as it may have moved on by then.
        ORVEnsureMainThreadAsync([weak, kind = change.kind, inserted = change.newObjects] {
            if (const auto self = std::static_pointer_cast<Self>(weak.lock())) {
                self->messagesChanged(kind, inserted);
            }
        });
    });
    conversationIdObservation_ =
        conversation->observeConversationId([weak](const ORVConversation::ConversationIdChange& change) {
            ORVEnsureMainThreadAsync([weak, old = change.oldValue] {
                if (const auto self = std::static_pointer_cast<Self>(weak.lock())) {
                    self->conversationIdChanged(old);
                }
            });
        });
    observedConversation_ = conversation;
    kvoRegistered_ = true;
}

void ORVConversationViewController::removeKVO() {
    if (!kvoRegistered_) {
        return;
    }
    // The observations are released before the reference to the conversation they were made on.
    messagesObservation_.reset();
    conversationIdObservation_.reset();
    observedConversation_.reset();
    kvoRegistered_ = false;
}

// Rebuilds the displayed list first, because the steps for each kind of change read it through
// messages(). What follows decides whether the table, the header or the typing row has to react.
void ORVConversationViewController::messagesChanged(ChangeKind kind, const QList<MessagePtr>& inserted) {
    reloadConversationMessages();
    switch (kind) {
    case ChangeKind::Setting:
        // The list was replaced as a whole, so whether older messages remain has to be asked
        // again.
        updateHeaderWithType(hasPreviousMessages() ? ORVConversationHeaderTypeLoadMore
                                                   : ORVConversationHeaderTypeConversationStart);
        refreshMessagesAndKeepOffset(true, true);
        break;
    case ChangeKind::Insertion: {
        if (inserted.isEmpty() || !inserted.first()) {
            break;
        }
        const MessagePtr& first = inserted.first();
        // A received message just ends the typing state here; newMessagesReceived() refreshes the
        // table for it and chooses the bounce.
        if (!first->isFromCurrentUser()) {
            clearCurrentTypingActivity();
            break;
        }
        // An insertion during a page load may be history, which must not bounce like a message the
        // user has just sent.
        if (loadStatus() != ORVMVLoadStatusLoaded) {
            break;
        }
        const auto pending = std::find_if(pendingMessages_.begin(), pendingMessages_.end(),
                                          [&](const std::shared_ptr<ORVMVMessage>& row) {
                                              const ORVMessage* message = dynamic_cast<const ORVMessage*>(row.get());
                                              return message && message->isEqual(*first);
                                          });
        if (pending != pendingMessages_.end()) {
            pendingMessages_.erase(pending);
            reloadConversationMessages();
            refreshMessagesWithBounce(ORVBounceNone);
        } else {
            refreshMessagesWithBounce(ORVBounceOutgoing);
        }
        break;
    }
    case ChangeKind::Removal:
    case ChangeKind::Replacement:
        break;
    }
}

void ORVConversationViewController::conversationIdChanged(const QString& oldValue) {
    const auto conversation = conversationObject();
    // A null old value means that the conversation has just got its first identifier, and the
    // realtime connection can start only now. Connection errors stay hidden for a while so that it
    // has time to come up.
    if (oldValue.isNull() && conversation && conversation->conversationStarted()) {
        hideErrorBarForSeconds(RealtimeSuppressionSeconds);
    }
}

void ORVConversationViewController::conversationNotice(const Notification& notification,
                                                       void (Self::*handler)(const Notification&)) {
    if (concernsShownConversation(notification)) {
        (this->*handler)(notification);
    }
}

void ORVConversationViewController::applicationWillEnterForeground(const Notification&) {
    // The realtime connection may have to be made again after a stay in the background, so its
    // errors are held back for the same time.
    hideErrorBarForSeconds(RealtimeSuppressionSeconds);
}

// Does the same steps as updateConversationId() with the identifier unchanged. After a login the
// delegate may answer with another conversation object, and subscriptions to the former one would
// miss its changes.
void ORVConversationViewController::loginDidComplete(const Notification&) {
    removeNotificationCenterObservers();
    removeKVO();
    registerKVO();
    registerNotificationCenterObservers();
    reloadConversationMessages();
}

void ORVConversationViewController::keyboardShown(const Notification&) {
    if (!isPresentedAsSubview()) {
        return;
    }
    const auto& item = navigationItemShared()->rightBarButtonItem();
    if (!item) {
        return;
    }
    // The colour has to change at once and not as part of the keyboard's own animation.
    Animator::setAnimationsEnabled(false);
    TextAttributes attributes;
    attributes.foregroundColor = ORVNavBarItemTextColor();
    item->setTitleTextAttributes(attributes);
    Animator::setAnimationsEnabled(true);
}

// Opens the loading state, in which reloadConversationMessages() does nothing: list and title are
// emptied, the table becomes transparent and the spinner is put in the middle of the screen.
// loadConversationDidFinish() ends it.
void ORVConversationViewController::loadConversationDidStart(const Notification&) {
    newConversationLoading_ = true;
    if (conversationMessages_) {
        conversationMessages_->clear();
    }
    // Both values describe the rows just cleared. Left as they were, appendConversationMessages()
    // would try to extend a list that is no longer there and cut off rows it does not have.
    builtFrom_.clear();
    lastSourceRows_ = 0;
    if (titleView_) {
        titleView_->configWithTitle(QString(), QString(), Image());
    }
    if (!isViewLoaded()) {
        return;
    }
    if (tableView()) {
        tableView()->setAlpha(0);
    }
    if (progressIndicatorView_) {
        progressIndicatorView_->setCenter(view()->bounds().center());
        progressIndicatorView_->setAlpha(1);
        view()->addSubview(progressIndicatorView_);
    }
}

// The flag falls at once, so message changes rebuild the list again from here on; the visible part
// waits for LoadFinishDelayMs.
void ORVConversationViewController::loadConversationDidFinish(const Notification&) {
    newConversationLoading_ = false;
    performAfterDelay(LoadFinishDelayMs, [](Self& self) { self.finishConversationLoad(); });
}

// Brings the screen back in one go: the list is rebuilt, the table refreshed, the title made from
// the loaded conversation and the messages marked as read. The table fades in last, so that no
// half-filled state is seen.
void ORVConversationViewController::finishConversationLoad() {
    // A screen registered before any conversation existed binds to the loaded one.
    if (awaitingConversation_ && conversationObject()) {
        updateConversationId(convId_);
    }
    hideProgressIndicator();
    // During a load the spinner's container lies over the screen, where loadConversationDidStart()
    // put it. hideProgressIndicator() just fades it later and clears the table footer, so it is
    // taken out of the view here.
    if (progressIndicatorView_) {
        progressIndicatorView_->removeFromSuperview();
    }
    reloadConversationMessages();
    refreshMessagesAndKeepOffset(false, false);
    const auto conversation = conversationObject();
    initNavBar(displayName(), conversation ? conversation->conversationDescription() : QString(), iconUrl(),
               OrvMessagingSdk::avatarImageLoader());
    if (const auto target = delegate()) {
        target->didMarkAllAsReadInConversation(this, shownConversationId());
    }
    if (tableView()) {
        Animator::animate(LoadFadeInDuration, [table = tableView()] { table->setAlpha(1); });
    }
}

// Assigning the new observer releases a former one, so starting twice still leaves one
// subscription.
void ORVConversationViewController::startMonitoringNetwork() {
    reachabilityObserver_ = NotificationCenter::defaultCenter().addObserver(
        ORVReachabilityStatusChangedNotification, nullptr, onMain(&Self::reachabilityNotice));
}

void ORVConversationViewController::stopMonitoringNetwork() {
    reachabilityObserver_.reset();
}

// MARK: Embedding

bool ORVConversationViewController::isPresentedAsSubview() const {
    if (tabBarController()) {
        return true;
    }
    // A gap below the view means that the host shows something there. On a screen 800 high, a view
    // that ends at 750 gives 50 and counts as embedded.
    return heightDifferenceBetweenScreenAndView() > 0;
}

// The distance from the view's lower edge to the screen's. Before the view is loaded the answer is
// 0, so the question does not make the view load.
double ORVConversationViewController::heightDifferenceBetweenScreenAndView() const {
    auto* self = const_cast<Self*>(this);
    if (!self->isViewLoaded()) {
        return 0;
    }
    View* root = self->view();
    // The view's frame in the window, which stands for the screen.
    const QRectF frame = root->superview() ? root->superview()->convertRect(root->frame(), nullptr) : root->frame();
    return Screen::main().bounds().height() - frame.bottom();
}

void ORVConversationViewController::notifyHeightDifferenceBetweenViewAndScreen() {
    NotificationCenter::defaultCenter().post(ORVConversationScreenAndSubviewHeightDifference, this,
                                             {{ORVConversationHeightDifferenceKey, heightDifferenceBetweenScreenAndView()}});
}

// MARK: Life cycle

void ORVConversationViewController::viewDidLoad() {
    // The base class goes first: initProgressIndicator() and the tap below use its table when
    // there is one.
    ORVMVMessagingViewController::viewDidLoad();
    view()->setBackgroundColor(ORVSystemBackgroundColor());
    initErrorMessageOverlay();
    initProgressIndicator();
    // A registration may already exist, for example from updateConversationId(), and would double
    // each notice.
    removeNotificationCenterObservers();
    registerNotificationCenterObservers();

    std::weak_ptr<ViewController> weak = weak_from_this();
    auto tableTap = std::make_shared<TapGestureRecognizer>();
    // Without this, the tap that closes the keyboard would also cancel the touch of a button
    // inside a cell.
    tableTap->setCancelsTouchesInView(false);
    tableTap->setHandler([weak](GestureRecognizer& recognizer) {
        const auto self = std::static_pointer_cast<Self>(weak.lock());
        if (self && recognizer.state() == GestureRecognizer::State::Ended && self->chatInputView()) {
            self->chatInputView()->textView()->resignFirstResponder();
        }
    });
    if (tableView()) {
        tableView()->addGestureRecognizer(tableTap);
    }

    // The header is not given to the table here. viewDidLayoutSubviews() does that once the
    // table's width is known, and updateHeaderWithType() does it again after a change of form.
    headerLabel_ = make<ORVConversationHeaderView>(accentColor());
    auto headerTap = std::make_shared<TapGestureRecognizer>();
    headerTap->setHandler([weak](GestureRecognizer& recognizer) {
        const auto self = std::static_pointer_cast<Self>(weak.lock());
        if (self && recognizer.state() == GestureRecognizer::State::Ended) {
            self->headerTapped();
        }
    });
    headerLabel_->addGestureRecognizer(headerTap);

    const auto deps = dependencies();
    // Whether the config is valid is still open, so it is fetched now; updateErrorMessage() and
    // fetchStatusChanged() both depend on the answer.
    if (deps && deps->config() && deps->config()->validityStatus() == ORVConfigValidityStatusUnknown) {
        OrvMessagingSdk::fetchConfig();
    }
    if (locationService_) {
        locationService_->setDelegate(std::static_pointer_cast<ORVLocationServiceDelegate>(sharedSelf()));
    }
    registerKVO();
    const auto conversation = conversationObject();
    initNavBar(displayName(), conversation ? conversation->conversationDescription() : QString(), iconUrl(),
               OrvMessagingSdk::avatarImageLoader());
}

void ORVConversationViewController::viewWillAppear(bool animated) {
    // Changes made while the screen was hidden were not observed, so the list is rebuilt before
    // the base class can use it.
    reloadConversationMessages();
    ORVMVMessagingViewController::viewWillAppear(animated);
    // Holds for a fresh appearance. Coming back from a screen that lay on top of this one neither
    // opens the keyboard nor tells the host.
    if (beingPresentedOrMovingToParent()) {
        const auto conversation = conversationObject();
        const bool started = conversation && conversation->conversationStarted();
        // The keyboard opens by itself when there is nothing to read yet and the user can write:
        // the conversation has not started, there is a network, the app is valid, and the input is
        // shown outside a tab bar.
        if (ORVIsNetworkAvailable() && isAppValid() && !started && !tabBarController() && isInputDisplayed()
            && chatInputView()) {
            // Stays on until viewDidAppear(), so that the input does not run its own animation
            // during the screen's transition.
            chatInputView()->setCancelAnimations(true);
            chatInputView()->textView()->becomeFirstResponder();
        }
        // The check comes after a delay, so that a connection or fetch that ends quickly does not
        // flash the spinner.
        performAfterDelay(SpinnerCheckDelayMs, [](Self& self) {
            const auto deps = self.dependencies();
            if (!deps) {
                return;
            }
            const auto monitor = deps->conversationMonitor();
            const auto fetch = deps->configFetchScheduler();
            if ((monitor && monitor->isConnecting() && !monitor->isWaitingForConnection())
                || (fetch && fetch->isExecuting())) {
                self.showProgressIndicator();
            }
        });
        // hostPresentation_ normally goes from None to WillShow, Shown, WillDismiss and back to
        // None, and each step makes one call to the host. The test of the present state keeps a
        // repeated appearance from telling the host twice.
        if (hostPresentation_ == HostPresentation::None) {
            hostPresentation_ = HostPresentation::WillShow;
            tellHost([](ORVConversationDelegate& host, const ConversationPtr& conversation, Self* screen) {
                host.willShowViewController(conversation, screen);
            });
        }
    }
    notifyHeightDifferenceBetweenViewAndScreen();
}

void ORVConversationViewController::viewDidAppear(bool animated) {
    ORVMVMessagingViewController::viewDidAppear(animated);
    // viewDidDisappear() has ended the observation, so a screen that comes back starts it again.
    registerKVO();
    conversationShown.store(true);
    startMonitoringNetwork();
    // The network may have changed while nothing was listening, so the banner is worked out from
    // the present state.
    updateErrorMessage();
    if (const auto target = delegate()) {
        target->didMarkAllAsReadInConversation(this, shownConversationId());
    }
    if (chatInputView()) {
        chatInputView()->setCancelAnimations(false);
    }
    if (beingPresentedOrMovingToParent() && hostPresentation_ == HostPresentation::WillShow) {
        hostPresentation_ = HostPresentation::Shown;
        tellHost([](ORVConversationDelegate& host, const ConversationPtr& conversation, Self* screen) {
            host.didShowViewController(conversation, screen);
        });
    }
}

void ORVConversationViewController::viewWillDisappear(bool animated) {
    ORVMVMessagingViewController::viewWillDisappear(animated);
    if (chatInputView()) {
        chatInputView()->textView()->resignFirstResponder();
    }
    // WillShow is enough to get here, so a presentation that is given up before it has finished
    // still brings the host its dismiss calls.
    if (beingDismissedOrMovingFromParent() && hostPresentation_ != HostPresentation::None
        && hostPresentation_ != HostPresentation::WillDismiss) {
        hostPresentation_ = HostPresentation::WillDismiss;
        tellHost([](ORVConversationDelegate& host, const ConversationPtr& conversation, Self* screen) {
            host.willDismissViewController(conversation, screen);
        });
    }
}

void ORVConversationViewController::viewDidDisappear(bool animated) {
    ORVMVMessagingViewController::viewDidDisappear(animated);
    conversationShown.store(false);
    // List changes are not followed while the screen is hidden; viewWillAppear() makes up for them
    // with a full reload.
    removeKVO();
    stopMonitoringNetwork();
    if (beingDismissedOrMovingFromParent()) {
        if (hostPresentation_ == HostPresentation::WillDismiss) {
            tellHost([](ORVConversationDelegate& host, const ConversationPtr& conversation, Self* screen) {
                host.didDismissViewController(conversation, screen);
            });
        }
        hostPresentation_ = HostPresentation::None;
        // The typing state goes when the screen leaves for good. A screen that is merely covered
        // keeps it, and its timer goes on running.
        clearTypingActivityTimer();
        clearCurrentTypingActivity();
    }
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything and get the
// conversation and the screen as arguments. Without a conversation or a host there is no call.
void ORVConversationViewController::tellHost(void (*call)(ORVConversationDelegate&, const ConversationPtr&, Self*)) {
    const auto conversation = conversationObject();
    if (!conversation) {
        return;
    }
    if (const auto host = conversation->delegate()) {
        call(*host, conversation, this);
    }
}

// The focus lies with the input's text view and not with the screen itself. The answer is false
// when there is no input.
bool ORVConversationViewController::resignFirstResponder() {
    return chatInputView() && chatInputView()->textView()->resignFirstResponder();
}

// MARK: Checks asked of the delegate

bool ORVConversationViewController::isAppValid() const {
    const auto target = delegate();
    return target && target->conversationViewControllerCanCheckIsAppValid(const_cast<Self*>(this));
}

bool ORVConversationViewController::shouldWorkOffline() const {
    const auto target = delegate();
    return target && target->conversationViewControllerShouldWorkOffline(const_cast<Self*>(this));
}

// MARK: The displayed list

ORVMVMessageList ORVConversationViewController::filterMessages(const ORVMVMessageList& rows) const {
    return filterMessages(rows, 0, rows.size(), rows.size() - 1);
}

ORVMVMessageList ORVConversationViewController::filterMessages(const ORVMVMessageList& rows, qsizetype from,
                                                               qsizetype to, qsizetype last) const {
    return filterRange(rows, from, to, last, nullptr);
}

// Turns the rows from "from" up to but not including "to" into displayed ones. A row can be
// dropped, replaced by the host's version or shown as a copy without its empty actions. "last" is
// a position in the whole list, not in the range. inDateOrder, when given, should come in as true
// and becomes false at the first row that has no valid date or is older than the one before it.
template <class List>
ORVMVMessageList ORVConversationViewController::filterRange(const List& rows, qsizetype from, qsizetype to,
                                                            qsizetype last, bool* inDateOrder) const {
    const auto conversation = conversationObject();
    const auto host = conversation ? conversation->delegate() : nullptr;
    ORVMVMessageList shown;
    shown.reserve(to - from);
    std::optional<qint64> previous;
    for (qsizetype index = from; index < to; ++index) {
        const auto& row = rows.at(index);
        // The messages lie apart in memory and a long conversation's rarely sit in a cache: the
        // ones a few rows ahead are fetched while this one is read.
        if (index + ListingPrefetchDistance < to) {
            if (const auto* ahead = rows.at(index + ListingPrefetchDistance).get()) {
                __builtin_prefetch(ahead, 1);
                // Asks for the next 64 bytes of the object as well. A prefetch is a hint and does
                // not fault, whatever lies at that address.
                __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 64, 1);
            }
        }
        ORVMessage* plain = nullptr;
        // A list of messages needs no run-time cast; mixed rows may hold something else and are
        // tested one by one.
        if constexpr (std::is_same_v<typename List::value_type, MessagePtr>) {
            plain = row.get();
        } else {
            plain = dynamic_cast<ORVMessage*>(row.get());
        }
        // What the pass reads of a message, under one lock of it.
        const ORVMessageListing listing = plain ? plain->listing() : ORVMessageListing{};
        // Checked in the same pass, so that each message is visited once.
        if (inDateOrder && *inDateOrder) {
            std::optional<qint64> date = listing.dateMsecs;
            if (!plain) {
                const QDateTime rowDate = row ? row->date() : QDateTime();
                date = rowDate.isValid() ? std::optional<qint64>(rowDate.toMSecsSinceEpoch()) : std::nullopt;
            }
            // Equal dates count as ordered: 10, 10, 9 fails at the third row.
            if (!date || (previous && *date < *previous)) {
                *inDateOrder = false;
            }
            previous = date;
        }
        // A row that is not an ORVMessage is shown as it is, and the host is not asked about it.
        if (!plain) {
            shown.append(row);
            continue;
        }
        // Most messages carry no actions: nothing to hide, and never an empty reply carrier.
        const bool plainMessage = listing.plain;
        if (!host && plainMessage) {
            shown.append(row);
            continue;
        }
        // A message that just carries replies or a location request would be an empty bubble, so
        // it is hidden. The last position is spared because shouldShowRepliesView() and
        // showRepliesViewWithBounce() read the replies from the last displayed row.
        if (index != last && !plainMessage && isEmptyReplyMessage(*plain)) {
            continue;
        }
        const auto message = std::static_pointer_cast<ORVMessage>(row);
        MessagePtr display = message;
        bool ownCopy = false;
        if (host) {
            // The host works on a copy, so its changes do not reach the model. No answer leaves
            // the message as it is, an answer holding null hides it, and any other message is
            // shown in its place.
            const auto answer = host->willDisplayMessage(conversation, message->copy());
            if (answer) {
                if (!*answer) {
                    continue;
                }
                display = *answer;
                // Who sent the message is taken from the model, whatever the host has set.
                display->setIsFromCurrentUser(message->isFromCurrentUser());
                // A date changed by the host can break the order, which was checked on the model's
                // dates.
                if (display->date() != message->date()) {
                    displayInDateOrder_ = false;
                }
                // False when the host returned the model's own object, which the action filter
                // below must not change without copying it.
                ownCopy = display != message;
            }
        }
        if ((display != message || !plainMessage) && needsActionFilter(*display)) {
            // The model's message is never changed: a copy shows it, keeping the own-message flag
            // and sharing the remaining action objects, whose state stays the model's.
            MessagePtr source = display;
            if (!ownCopy) {
                display = source->copy();
                display->setIsFromCurrentUser(source->isFromCurrentUser());
            }
            display->setActions(filteredActions(source->actions()));
            QList<ORVMessageItemPtr> items;
            for (const auto& item : source->items()) {
                if (!item) {
                    continue;
                }
                auto shownItem = item->copy();
                shownItem->setActions(filteredActions(item->actions()));
                items.append(shownItem);
            }
            display->setItems(items);
        }
        shown.append(display);
    }
    return shown;
}

// Filters everything from "from" to the end and notes in lastSourceRows_ how many displayed rows
// the last element gave, which is 0 or 1. appendConversationMessages() needs that number to take
// exactly this part back.
template <class List>
ORVMVMessageList ORVConversationViewController::filterWithLast(const List& rows, qsizetype from, bool* inDateOrder) {
    // The last element is filtered on its own, so that the rows it gave are known.
    if (rows.size() <= from) {
        lastSourceRows_ = 0;
        return {};
    }
    const qsizetype last = rows.size() - 1;
    ORVMVMessageList shown = filterRange(rows, from, last, last, inDateOrder);
    // The last one's order against the one before it.
    if (inDateOrder && *inDateOrder && last > from) {
        const QDateTime before = rows.at(last - 1) ? rows.at(last - 1)->date() : QDateTime();
        const QDateTime date = rows.at(last) ? rows.at(last)->date() : QDateTime();
        *inDateOrder = date.isValid() && !(date < before);
    }
    const ORVMVMessageList tail = filterRange(rows, last, rows.size(), last, nullptr);
    lastSourceRows_ = tail.size();
    shown.append(tail);
    return shown;
}

// Rebuilds the displayed list by the cheapest way that fits: extend the rows already there, filter
// the conversation's list as it stands, or merge in the pending messages and sort. It changes the
// list alone; refreshing the table is left to the caller.
void ORVConversationViewController::reloadConversationMessages() {
    // The list emptied by loadConversationDidStart() has to stay empty until the load has
    // finished.
    if (newConversationLoading_) {
        return;
    }
    const auto conversation = conversationObject();
    const ORVConversation::MessageList own = conversation ? conversation->messages() : ORVConversation::MessageList();
    const bool started = conversation && conversation->conversationStarted();
    // With nothing to show the list is left as it is. While it has no value, messages() answers
    // with an empty one.
    if (!started && own.isEmpty() && pendingMessages_.isEmpty()) {
        return;
    }
    // A pending location message leaves the pending list once the conversation holds it, so that
    // it never shows twice (its insertion may have come while an older page loaded).
    if (!pendingMessages_.isEmpty()) {
        // containsMessage() searches a list of rows, so the conversation's messages are put into
        // one first.
        ORVMVMessageList held;
        held.reserve(own.size());
        for (const auto& message : own) {
            held.append(message);
        }
        const auto end = std::remove_if(pendingMessages_.begin(), pendingMessages_.end(),
                                        [&](const std::shared_ptr<ORVMVMessage>& pending) {
                                            const ORVMessage* message = dynamic_cast<const ORVMessage*>(pending.get());
                                            return message && containsMessage(held, *message);
                                        });
        pendingMessages_.erase(end, pendingMessages_.end());
    }
    // Comes after the pending list has been tidied, since extending is refused while a pending
    // message remains.
    if (appendConversationMessages(own)) {
        return;
    }
    displayInDateOrder_ = true;
    if (pendingMessages_.isEmpty()) {
        // The usual case: the conversation's list in date order, filtered straight from it. The
        // order is checked in the same pass, unless a host is offered the messages: it is asked
        // once per message, so the order is known first.
        const bool hostFilters = conversation && conversation->delegate();
        bool inDateOrder = !hostFilters || isInDateOrder(own);
        if (inDateOrder) {
            ORVMVMessageList shown = filterWithLast(own, 0, hostFilters ? nullptr : &inDateOrder);
            // If the pass met a message out of order, its rows are thrown away and the sorting way
            // below builds them again.
            if (inDateOrder) {
                conversationMessages_ = std::move(shown);
                noteBuiltFrom(own);
                return;
            }
        }
    }
    ORVMVMessageList rows;
    rows.reserve(own.size() + pendingMessages_.size());
    for (const auto& message : own) {
        rows.append(message);
    }
    for (const auto& pending : pendingMessages_) {
        rows.append(pending);
    }
    // Pending messages were added at the end; sorting by date moves them to their place, and a
    // pending one of equal date stays behind the conversation's.
    sortStablyByDate(rows);
    conversationMessages_ = filterWithLast(rows, 0, nullptr);
    // The rows no longer follow the conversation's order, so the next change cannot extend
    // them from its last message: it rebuilds.
    builtFrom_.clear();
}

// A null message or one without a date counts as out of order, the same rule as in filterRange(),
// so such a list goes the sorting way.
bool ORVConversationViewController::isInDateOrder(const ORVConversation::MessageList& own) {
    std::optional<qint64> previous;
    for (const auto& message : own) {
        const std::optional<qint64> date = message ? message->listing().dateMsecs : std::nullopt;
        if (!date || (previous && *date < *previous)) {
            return false;
        }
        previous = date;
    }
    return true;
}

void ORVConversationViewController::noteBuiltFrom(const ORVConversation::MessageList& own) {
    // Identities only: holding the model's list would make its next insertion copy it whole.
    builtFrom_.resize(std::size_t(own.size()));
    for (qsizetype i = 0; i < own.size(); ++i) {
        // appendConversationMessages() compares these pointers with the current ones and does not
        // read through them.
        builtFrom_[std::size_t(i)] = own.at(i).get();
    }
}

// Extends the displayed rows when messages were just added at the end. False means that nothing
// was changed and that the caller has to rebuild.
bool ORVConversationViewController::appendConversationMessages(const ORVConversation::MessageList& own) {
    // Messages added after those shown last (the usual change): only they, and the one that was
    // last (the last position keeps an empty reply carrier), are filtered again.
    const qsizetype old = qsizetype(builtFrom_.size());
    if (!conversationMessages_ || !pendingMessages_.isEmpty() || old == 0 || own.size() <= old) {
        return false;
    }
    // The messages shown so far must still be the first ones, the same objects in the same order.
    // An older page put in front of them fails here.
    for (qsizetype i = 0; i < old; ++i) {
        if (own.at(i).get() != builtFrom_[std::size_t(i)]) {
            return false;
        }
    }
    // The first comparison is between the first new message and the last known one, so the joint
    // is checked too. There is a known one, because an empty record was ruled out above.
    for (qsizetype i = old; i < own.size(); ++i) {
        if (!own.at(i) || !own.at(i - 1) || own.at(i)->date() < own.at(i - 1)->date()) {
            return false;
        }
    }
    ORVMVMessageList& shown = *conversationMessages_;
    // With five messages known and seven now, the row of the fifth is cut off and the fifth to
    // seventh are filtered. The fifth may have been an empty reply carrier that was kept just for
    // being last.
    shown.resize(shown.size() - lastSourceRows_);
    shown.append(filterWithLast(own, old - 1, nullptr));
    noteBuiltFrom(own);
    return true;
}

// The list is built on the first request, hence the cast in a const method. If the rebuild finds
// nothing to show, the list still has no value and reads as empty.
ORVMVMessageList ORVConversationViewController::messages() const {
    if (!conversationMessages_) {
        const_cast<Self*>(this)->reloadConversationMessages();
    }
    return conversationMessages_.value_or(ORVMVMessageList());
}

bool ORVConversationViewController::isEmptyReplyMessage(const ORVMVMessage& row) {
    const ORVMessage* message = dynamic_cast<const ORVMessage*>(&row);
    if (!message || message->isFromCurrentUser()) {
        return false;
    }
    // Neither text nor media is left to draw, so such a message has nothing to show apart from its
    // replies or its location request.
    return (message->hasReplies() || message->hasLocationRequest()) && isBlank(message->text())
        && isBlank(message->mediaUrl());
}

QList<ORVConversationViewController::ActionPtr> ORVConversationViewController::filteredActions(
    const QList<ActionPtr>& actions) {
    QList<ActionPtr> kept;
    for (const auto& action : actions) {
        if (action && !action->text().isEmpty()) {
            kept.append(action);
        }
    }
    return kept;
}

// The table is refreshed first, because the bounce needs the cell of the new last row. The quick
// replies follow, as they depend on the last message and sit below it.
void ORVConversationViewController::refreshMessagesWithBounce(ORVBounce bounce) {
    onMainThread([bounce](Self& self) {
        self.refreshMessagesAndKeepOffset(false, false);
        TableView* table = self.tableView();
        if (table && !self.messages().isEmpty() && bounce != ORVBounceNone && table->numberOfSections() > 0) {
            const int section = table->numberOfSections() - 1;
            const int rows = table->numberOfRows(section);
            if (rows > 0) {
                // The last row may have no cell at the moment or one of another kind; then nothing
                // bounces.
                if (auto* cell = dynamic_cast<ORVMVMessageCell*>(table->cellForRow(IndexPath{section, rows - 1}))) {
                    self.bounceCell(*cell, bounce);
                }
            }
        }
        self.refreshRepliesViewWithBounce(bounce);
    });
}

void ORVConversationViewController::bounceCell(ORVMVMessageCell& cell, ORVBounce bounce) {
    if (View* container = cell.containerView()) {
        animateView(*container, bounce, CellBounceDelay);
    }
}

// Lets a view grow from nearly nothing, out of its left edge for an incoming message and out of
// its right edge for an outgoing one.
void ORVConversationViewController::animateView(View& view, ORVBounce bounce, double delay) {
    const QRectF frame = view.frame();
    if (bounce == ORVBounceIncoming) {
        // The centre is the position of the anchor point, so moving the anchor alone would shift
        // the view. A frame at (10, 20) of size 100 by 40 gets the centre (10, 40) here and (110,
        // 40) in the outgoing case, and the view stays where it was.
        view.setAnchorPoint(QPointF(0, 0.5));
        view.setCenter(QPointF(std::round(frame.x()), frame.y() + frame.height() / 2));
    } else if (bounce == ORVBounceOutgoing) {
        view.setAnchorPoint(QPointF(1, 0.5));
        view.setCenter(QPointF(std::round(frame.x() + frame.width()), frame.y() + frame.height() / 2));
    }
    view.setTransform(QTransform::fromScale(0.01, 0.01));
    std::weak_ptr<View> weak = view.weak_from_this();
    Animator::animateSpring(BounceDuration, delay, BounceDamping, 0, AnimationOptions{}, [weak] {
        if (const auto target = weak.lock()) {
            target->setTransform(QTransform());
        }
    });
}

// The list is current at once, so messages() gives the new rows immediately; just the table waits.
void ORVConversationViewController::refreshMessagesWithDelay() {
    reloadConversationMessages();
    performAfterDelay(UploadRefreshDelayMs, [](Self& self) { self.refreshMessages(); });
}

// MARK: Header and paging

void ORVConversationViewController::updateHeaderWithType(ORVConversationHeaderType type) {
    // A form that is already shown is left alone, so repeated notices cost no layout. Before
    // viewDidLoad() there is no header to update.
    if (!headerLabel_ || headerLabel_->type() == type) {
        return;
    }
    ORVEnsureMainThread([this, type] {
        headerLabel_->updateHeaderWithType(type);
        headerLabel_->sizeToFit();
        if (tableView()) {
            // The header has been fitted to its new text, and assigning it again lets the table
            // take over the changed height.
            tableView()->setTableHeaderView(headerLabel_);
        }
    });
}

bool ORVConversationViewController::hasPreviousMessages() const {
    const auto target = delegate();
    return target && target->shouldLoadPreviousMessagesInConversation(const_cast<Self*>(this), shownConversationId());
}

// Allows one page load at a time. The status leaves Loaded here and returns to it in
// previousMessagesReceived(), so taps on the header and further scrolling in between are ignored.
void ORVConversationViewController::fetchPreviousMessagesIfNeeded() {
    if (!hasPreviousMessages() || loadStatus() != ORVMVLoadStatusLoaded) {
        return;
    }
    // Set before the delegate is asked, so that an answer arriving at once finds the loading state
    // and can end it.
    setLoadStatus(ORVMVLoadStatusLoadingPrevious);
    updateHeaderWithType(ORVConversationHeaderTypeLoading);
    if (const auto target = delegate()) {
        target->didLoadPreviousMessagesInConversation(this, shownConversationId());
    }
}

void ORVConversationViewController::headerTapped() {
    fetchPreviousMessagesIfNeeded();
}

void ORVConversationViewController::didReachTopOfMessages() {
    fetchPreviousMessagesIfNeeded();
}

void ORVConversationViewController::previousMessagesReceived(const Notification& notification) {
    if (!concernsShownConversation(notification)) {
        return;
    }
    // A failed load says nothing about whether older messages exist, so the link comes back and
    // the user can try again.
    if (notification.userInfo.contains(QStringLiteral("error"))) {
        updateHeaderWithType(ORVConversationHeaderTypeLoadMore);
    } else {
        updateHeaderWithType(hasPreviousMessages() ? ORVConversationHeaderTypeLoadMore
                                                   : ORVConversationHeaderTypeConversationStart);
    }
    // Reset after a failure too, otherwise fetchPreviousMessagesIfNeeded() would refuse each later
    // attempt.
    setLoadStatus(ORVMVLoadStatusLoaded);
}

void ORVConversationViewController::tableViewDidLoad() {
    updateHeaderWithType(hasPreviousMessages() ? ORVConversationHeaderTypeLoadMore
                                               : ORVConversationHeaderTypeConversationStart);
    refreshRepliesViewWithBounce(ORVBounceNone);
}

// MARK: New messages and typing

void ORVConversationViewController::newMessagesReceived(const Notification& notification) {
    if (!concernsShownConversation(notification)) {
        return;
    }
    // Messages are marked as read on arrival only while a conversation is visible.
    if (conversationShown.load()) {
        if (const auto target = delegate()) {
            target->didMarkAllAsReadInConversation(this, shownConversationId());
        }
    }
    const auto received = notification.userInfo.value(ORVConversationNewMessagesKey).value<QList<MessagePtr>>();
    ORVBounce bounce = ORVBounceNone;
    // A single message bounces if it is really in the displayed list. A batch, or a message that
    // the host has hidden, comes without a bounce.
    if (received.size() == 1 && received.first() && containsMessage(messages(), *received.first())) {
        bounce = ORVBounceIncoming;
    }
    refreshMessagesWithBounce(bounce);
}

void ORVConversationViewController::activityReceived(const Notification& notification) {
    if (!concernsShownConversation(notification)) {
        return;
    }
    const auto activity =
        notification.userInfo.value(ORVConversationActivityKey).value<std::shared_ptr<ORVConversationActivity>>();
    if (!activity) {
        return;
    }
    const QString type = activity->type();
    if (type == ORVConversationActivityTypeConversationRead) {
        refreshMessages();
    } else if (type == ORVConversationActivityTypeTypingStart) {
        // A new start replaces the former typing state, so there is one typing row at a time, for
        // whoever began last.
        clearCurrentTypingActivity();
        typingActivity_ = activity;
        typingRow_ = typingRowFor(*activity);
        // Starts the timer that removes the row again if no stop activity arrives. The row has to
        // be set before the refresh that shows it.
        showTypingActivity();
        refreshMessages();
    } else if (type == ORVConversationActivityTypeTypingStop) {
        clearCurrentTypingActivity();
        refreshMessages();
    }
}

void ORVConversationViewController::showTypingActivity() {
    startTypingActivityTimer();
}

void ORVConversationViewController::startTypingActivityTimer() {
    // Each start activity gets the full time again, counted from its arrival.
    clearTypingActivityTimer();
    std::weak_ptr<ViewController> weak = weak_from_this();
    typingActivityTimer_.start(TypingTimeoutMs, [weak] {
        if (const auto self = std::static_pointer_cast<Self>(weak.lock())) {
            self->typingActivityTimerDidFinish();
        }
    });
}

void ORVConversationViewController::typingActivityTimerDidFinish() {
    clearCurrentTypingActivity();
    refreshMessagesAndKeepOffset(true);
    clearTypingActivityTimer();
}

void ORVConversationViewController::clearTypingActivityTimer() {
    typingActivityTimer_.stop();
}

// Drops the activity and its row together. The timer and the table are left alone, so callers
// refresh the table themselves when the row was visible.
void ORVConversationViewController::clearCurrentTypingActivity() {
    typingActivity_.reset();
    typingRow_.reset();
}

void ORVConversationViewController::inputViewDidBeginTyping(ORVMVMessageInputView&) {
    if (const auto target = delegate()) {
        target->didBeginTypingInConversation(this, shownConversationId());
    }
}

void ORVConversationViewController::inputViewDidFinishTyping(ORVMVMessageInputView&) {
    if (const auto target = delegate()) {
        target->didFinishTypingInConversation(this, shownConversationId());
    }
}

// MARK: Quick replies

bool ORVConversationViewController::shouldShowRepliesView() const {
    // Replies belong to the last displayed message. They show while it comes from the other side
    // and go when the user answers, as the answer is then the last row. During a page load the
    // answer is no.
    if (loadStatus() != ORVMVLoadStatusLoaded) {
        return false;
    }
    const ORVMVMessageList list = messages();
    if (list.isEmpty()) {
        return false;
    }
    const ORVMessage* last = dynamic_cast<const ORVMessage*>(list.last().get());
    return last && !last->isFromCurrentUser() && (last->hasReplies() || last->hasLocationRequest());
}

// Builds the replies when they are wanted and otherwise clears the footer. A footer that holds the
// spinner is left in place, because hideProgressIndicator() takes that one away.
void ORVConversationViewController::refreshRepliesViewWithBounce(ORVBounce bounce) {
    if (shouldShowRepliesView()) {
        showRepliesViewWithBounce(bounce);
    } else if (tableView() && tableView()->tableFooterView() == repliesView_.get() && repliesView_) {
        tableView()->setTableFooterView(nullptr);
        repliesView_.reset();
    } else if (tableView() && tableView()->tableFooterView() != progressIndicatorView_.get()) {
        tableView()->setTableFooterView(nullptr);
    }
}

// Makes a new view on each call instead of updating the former one, so the replies, their colour
// and their width come from the present state.
void ORVConversationViewController::showRepliesViewWithBounce(ORVBounce bounce) {
    TableView* table = tableView();
    if (!shouldShowRepliesView() || !table) {
        return;
    }
    auto replies = make<ORVRepliesView>(std::optional<Color>(accentColor()));
    replies->setFrame(QRectF(0, table->contentSize().height(), table->frame().width(), 0));
    replies->setDelegate(std::static_pointer_cast<ORVRepliesViewDelegate>(sharedSelf()));
    const QList<ActionPtr> actions = messages().last()->actions();
    replies->setReplies(std::vector<ActionPtr>(actions.begin(), actions.end()));
    // The frame above has the table's width and no height. Fitting sets the height, so it has to
    // come after the replies are filled in and before the table takes the view as its footer.
    replies->sizeToFit();
    repliesView_ = replies;
    table->setTableFooterView(replies);
    replies->setHidden(loadStatus() != ORVMVLoadStatusLoaded);
    if (bounce != ORVBounceNone) {
        animateView(*replies, bounce, RepliesBounceDelay);
    }
    // The replies lie below the last row and may be out of sight, so the table scrolls to them.
    // The rectangle has to be in the table's coordinates for that.
    table->scrollRectToVisible(replies->convertRect(replies->bounds(), table), true);
}

void ORVConversationViewController::repliesViewDidSelectReply(ORVRepliesView&, const ORVMessageActionPtr& reply) {
    if (!reply) {
        return;
    }
    if (reply->type() == ORVMessageActionTypeLocationRequest) {
        didSelectLocationRequest(reply);
    } else {
        didSelectReply(reply);
    }
}

void ORVConversationViewController::didSelectReply(const ActionPtr& action) {
    if (const auto target = delegate()) {
        target->didSendMessageFromAction(this, action, shownConversationId());
    }
}

// MARK: Cells: avatars and the stored card

void ORVConversationViewController::configureMessageCell(ORVMVMessageCell& cell, int messageIndex) {
    // The typing row is not part of messages(), so its message is taken from the cell itself and
    // messageIndex is not used for it.
    const bool typingCell = dynamic_cast<ORVMVActivityMessageCell*>(&cell) != nullptr;
    std::shared_ptr<ORVMVMessage> message;
    if (typingCell) {
        message = cell.message();
    } else {
        const ORVMVMessageList list = messages();
        // The index can be out of range if the list was rebuilt after the table had counted its
        // rows.
        if (messageIndex < 0 || messageIndex >= list.size()) {
            return;
        }
        message = list.at(messageIndex);
    }
    if (!message || message->isFromCurrentUser()) {
        return;
    }
    const QString url = message->avatarUrl();
    const auto loader = OrvMessagingSdk::avatarImageLoader();
    const QImage cached = loader && !url.isEmpty() ? loader->cachedImageForUrl(url) : QImage();
    if (!cached.isNull()) {
        cell.setUserImage(cached);
    } else {
        // Set before the load starts, so that a reused cell does not go on showing the avatar of
        // its former row.
        cell.setUserImage(defaultAvatar_.qimage());
        if (loader && !url.isEmpty()) {
            // The loader takes http and https only; the cell may show another row by the answer.
            std::weak_ptr<View> weakCell = cell.weak_from_this();
            loader->loadImageForUrl(url, [weakCell, url](const QImage& image) {
                const auto target = std::static_pointer_cast<ORVMVMessageCell>(weakCell.lock());
                if (image.isNull() || !target) {
                    return;
                }
                const auto current = target->message();
                if (current && current->avatarUrl() == url) {
                    target->onImageLoaded(image);
                }
            });
        }
    }
    if (!typingCell) {
        fetchCreditCardInfoIfNecessary(message);
    }
}

// Fetches the details of the user's stored card once, at the first displayed message that needs
// them: the user has payment info but no card details yet, and the message has an action in the
// offered state.
void ORVConversationViewController::fetchCreditCardInfoIfNecessary(const std::shared_ptr<ORVMVMessage>& message) {
    if (customerFetchAttempted_ || !message) {
        return;
    }
    const auto conversation = conversationObject();
    const auto user = conversation ? conversation->user() : nullptr;
    if (!user || !user->hasPaymentInfo() || !user->cardInfo().isEmpty()) {
        return;
    }
    const QList<ActionPtr> actions = message->actions();
    const bool offered = std::any_of(actions.begin(), actions.end(), [](const ActionPtr& action) {
        return action && action->state() == ORVMessageActionStateOffered;
    });
    if (!offered) {
        return;
    }
    const auto deps = dependencies();
    const auto synchronizer = deps ? deps->synchronizer() : nullptr;
    if (!synchronizer) {
        return;
    }
    // Set before the request goes out, so that other cells configured in the meantime do not start
    // a second one.
    customerFetchAttempted_ = true;
    auto client = std::make_shared<ORVStripeApiClient>(nullptr, synchronizer->apiClient());
    // The client lives until its answer.
    client->getCardInfoForUser(user, [user, client](const std::optional<QJsonObject>& card) {
        if (card) {
            user->setCardInfo(*card);
        }
    });
}

// MARK: The banner

void ORVConversationViewController::initErrorMessageOverlay() {
    errorMessageOverlay_ = make<ORVErrorMessageOverlay>();
    // The alpha doubles as the banner's state: adjustTableViewContentInset() makes room for the
    // overlay when it is 1.
    errorMessageOverlay_->setAlpha(0);
    view()->addSubview(errorMessageOverlay_);
}

// Depends on nothing but its inputs, and the first rule that applies wins: network, running timer,
// config, realtime connection. A monitor that reconnects after an earlier connection gives
// Reconnecting, but the same monitor with the timer running gives Unchanged. A lost network counts
// even while the timer runs.
ORVConversationViewController::BannerAction ORVConversationViewController::bannerDecision(const BannerInputs& in) {
    if (!in.networkAvailable) {
        // An app that works offline is not told about the network; the banner keeps the state it
        // had.
        return in.workOffline ? BannerAction::Unchanged : BannerAction::NoNetwork;
    }
    if (in.timerRunning) {
        return BannerAction::Unchanged;
    }
    if (in.configInvalid) {
        return BannerAction::GenericError;
    }
    // The realtime step applies to any conversation that exists, with or without an identifier:
    // without one the monitor never connects, so the step hides the banner or leaves it.
    if (!in.conversation || in.connected || in.fayeErrorHidden || !in.realtimeEnabled) {
        return BannerAction::Hidden;
    }
    if (in.connecting && in.didConnectOnce) {
        return BannerAction::Reconnecting;
    }
    // Reached by a first connection attempt, or by a monitor that is neither connected nor
    // connecting. Neither shows an error, and neither proves that an earlier one is over.
    return BannerAction::Unchanged;
}

void ORVConversationViewController::updateErrorMessage() {
    BannerInputs in;
    in.networkAvailable = ORVIsNetworkAvailable();
    // The delegate is asked about offline work only when the network is gone.
    in.workOffline = !in.networkAvailable && shouldWorkOffline();
    in.timerRunning = errorBarTimer_.isActive();
    const auto deps = dependencies();
    const auto config = deps ? deps->config() : nullptr;
    in.configInvalid = config && config->validityStatus() == ORVConfigValidityStatusInvalid;
    const auto conversation = conversationObject();
    in.conversation = conversation != nullptr;
    const auto monitor = deps ? deps->conversationMonitor() : nullptr;
    in.connected = monitor && monitor->isConnected();
    in.connecting = monitor && monitor->isConnecting();
    in.didConnectOnce = monitor && monitor->didConnectOnce();
    in.fayeErrorHidden = fayeErrorHidden_;
    const auto user = conversation ? conversation->user() : nullptr;
    const auto userSettings = user ? user->settings() : nullptr;
    const auto realtime = userSettings ? userSettings->realtime() : nullptr;
    // A user, settings or realtime part that is null counts as switched off, and the realtime step
    // then hides the banner.
    in.realtimeEnabled = realtime && realtime->enabled();
    switch (bannerDecision(in)) {
    case BannerAction::Unchanged:
        break;
    case BannerAction::NoNetwork:
        showNoNetworkError();
        break;
    case BannerAction::GenericError:
        showGenericError();
        break;
    case BannerAction::Hidden:
        setErrorAlpha(0);
        break;
    case BannerAction::Reconnecting:
        showReconnectingError();
        break;
    }
}

void ORVConversationViewController::fetchStatusChanged() {
    updateErrorMessage();
    const auto deps = dependencies();
    const auto config = deps ? deps->config() : nullptr;
    const auto monitor = deps ? deps->conversationMonitor() : nullptr;
    const auto conversation = conversationObject();
    // The spinner stays while a started conversation is still on its way to a connection: the
    // validity of the config is known, and the monitor is neither connected nor waiting for a
    // connection. If one of these does not hold, it is hidden.
    const bool keep = config && config->validityStatus() != ORVConfigValidityStatusUnknown && conversation
        && conversation->conversationStarted() && monitor && !monitor->isConnected()
        && !monitor->isWaitingForConnection();
    if (!keep) {
        hideProgressIndicator();
    }
}

void ORVConversationViewController::showNoNetworkError() {
    showError(ORVLocalization::localizedStringForKey(kNoNetworkText));
}

void ORVConversationViewController::showGenericError() {
    showError(ORVLocalization::localizedStringForKey(kGenericErrorText));
}

void ORVConversationViewController::showReconnectingError() {
    showError(ORVLocalization::localizedStringForKey(kReconnectingText));
}

void ORVConversationViewController::showError(const QString& text) {
    setErrorText(text, 1);
}

void ORVConversationViewController::setErrorAlpha(double alpha) {
    // Passes the present text on again, so the alpha is all that changes and the words stay
    // readable while the banner fades out.
    setErrorText(errorMessageOverlay_ ? errorMessageOverlay_->textLabel()->text() : QString(), alpha);
}

void ORVConversationViewController::setErrorText(const QString& text, double alpha) {
    ORVEnsureMainThread([this, text, alpha] {
        if (!errorMessageOverlay_) {
            return;
        }
        // Lets showPostbackError() find out later whether anything else has changed the banner.
        // The two hiding methods count here as well.
        ++bannerChanges_;
        errorMessageOverlay_->textLabel()->setText(text);
        // A new text can need another height, and the inset worked out below reads the overlay's
        // frame.
        resizeErrorBar();
        AnimationOptions options;
        // A fade that begins while another one runs goes on from the present alpha instead of
        // jumping.
        options.beginFromCurrentState = true;
        std::weak_ptr<ViewController> weak = weak_from_this();
        Animator::animate(BannerFadeDuration, 0, options, [weak, alpha] {
            if (const auto self = std::static_pointer_cast<Self>(weak.lock())) {
                self->errorMessageOverlay_->setAlpha(alpha);
                // Inside the same animation, so that the table moves together with the banner. The
                // alpha has to be set first, because the inset depends on it.
                self->adjustTableViewContentInset();
            }
        });
    });
}

// Puts the error over whatever the banner shows and brings the former text and alpha back after
// PostbackErrorRestoreMs.
void ORVConversationViewController::showPostbackError() {
    if (!errorMessageOverlay_) {
        return;
    }
    const QString notedText = errorMessageOverlay_->textLabel()->text();
    const double notedAlpha = errorMessageOverlay_->alpha();
    const QString text = ORVLocalization::localizedStringForKey(kPostbackErrorText);
    // If the error is already up, a second failure would note the error itself as the state to
    // return to.
    if (notedText == text) {
        return;
    }
    setErrorText(text, 1);
    // Read after setErrorText() has counted its own change. A different number later means that
    // the banner has been changed by something else.
    const quint64 shown = bannerChanges_;
    performAfterDelay(PostbackErrorRestoreMs, [shown, notedText, notedAlpha](Self& self) {
        // Only what the postback error covered comes back; a newer state of the banner stays.
        if (self.bannerChanges_ == shown) {
            self.setErrorText(notedText, notedAlpha);
        }
    });
}

// Moves the banner's text down by ShakeOffset and, when that has ended, back again. The label is
// held weakly because the way back starts after this call has returned.
void ORVConversationViewController::shakeErrorBar() {
    if (!errorMessageOverlay_) {
        return;
    }
    Label* label = errorMessageOverlay_->textLabel();
    std::weak_ptr<View> weak = label->weak_from_this();
    AnimationOptions options;
    options.beginFromCurrentState = true;
    Animator::animate(
        ShakeDuration, 0, options,
        [weak] {
            if (const auto target = weak.lock()) {
                target->setTransform(QTransform::fromTranslate(0, ShakeOffset));
            }
        },
        [weak](bool) {
            Animator::animate(ShakeDuration, [weak] {
                if (const auto target = weak.lock()) {
                    target->setTransform(QTransform());
                }
            });
        });
}

void ORVConversationViewController::showErrorBarWithMessage(const QString& text, int seconds) {
    ORVEnsureMainThread([this, text, seconds] {
        showError(text);
        std::weak_ptr<ViewController> weak = weak_from_this();
        // While this timer runs, updateErrorMessage() leaves the banner alone unless the network
        // is lost, so the message stays up for its time.
        errorBarTimer_.start(qint64(seconds) * 1000, [weak] {
            if (const auto self = std::static_pointer_cast<Self>(weak.lock())) {
                self->hideErrorBar();
            }
        });
    });
}

void ORVConversationViewController::hideErrorBar() {
    ORVEnsureMainThread([this] {
        if (!errorMessageOverlay_) {
            return;
        }
        ++bannerChanges_;
        AnimationOptions options;
        options.beginFromCurrentState = true;
        std::weak_ptr<ViewController> weak = weak_from_this();
        Animator::animate(BannerFadeDuration, 0, options, [weak] {
            if (const auto self = std::static_pointer_cast<Self>(weak.lock())) {
                self->errorMessageOverlay_->setAlpha(0);
                self->adjustTableViewContentInset();
            }
        });
    });
}

// Hides the banner without a fade and keeps connection errors away until the time is up. The
// running timer makes bannerDecision() stop early, and fayeErrorHidden_ covers the realtime step;
// showErrorBar() ends both and shows whatever applies by then.
void ORVConversationViewController::hideErrorBarForSeconds(int seconds) {
    ORVEnsureMainThread([this, seconds] {
        if (errorMessageOverlay_) {
            ++bannerChanges_;
            errorMessageOverlay_->setAlpha(0);
            adjustTableViewContentInset();
        }
        std::weak_ptr<ViewController> weak = weak_from_this();
        errorBarTimer_.start(qint64(seconds) * 1000, [weak] {
            if (const auto self = std::static_pointer_cast<Self>(weak.lock())) {
                self->showErrorBar();
            }
        });
        fayeErrorHidden_ = true;
    });
}

void ORVConversationViewController::showErrorBar() {
    ORVEnsureMainThread([this] {
        // The flag has to fall first, or the realtime step would choose to hide the banner again.
        fayeErrorHidden_ = false;
        updateErrorMessage();
    });
}

// MARK: The spinner

void ORVConversationViewController::initProgressIndicator() {
    // The spinner sits in a container of its own, so that the same view can serve as the table's
    // footer or, while a conversation loads, as an overlay in the middle of the screen.
    auto spinner = make<ActivityIndicatorView>(ActivityIndicatorViewStyle(ORVActivityIndicatorViewStyleGray()));
    spinner->sizeToFit();
    spinner->setTransform(QTransform::fromScale(SpinnerScale, SpinnerScale));
    spinner->startAnimating();
    progressSpinner_ = spinner;
    const double width = tableView() ? tableView()->frame().width() : view()->bounds().width();
    progressIndicatorView_ = make<View>();
    progressIndicatorView_->setFrame(QRectF(0, 0, width, spinner->frame().height()));
    progressIndicatorView_->addSubview(spinner);
    spinner->setCenter(QPointF(width / 2, spinner->frame().height() / 2));
    // The spinner turns from the beginning; whether it is seen depends on the container's alpha
    // alone.
    progressIndicatorView_->setAlpha(0);
}

void ORVConversationViewController::showProgressIndicator() {
    // A footer that is already there keeps its place, be it the quick replies or the spinner
    // itself.
    if (!tableView() || tableView()->tableFooterView()) {
        return;
    }
    ORVEnsureMainThread([this] {
        tableView()->setTableFooterView(progressIndicatorView_);
        progressIndicatorView_->setAlpha(1);
    });
}

void ORVConversationViewController::hideProgressIndicator() {
    // Both the delay and the fade outlive this call, so the screen is looked up again at each
    // stage and the work ends if it has gone.
    performAfterDelay(ProgressFadeDelayMs, [](Self& self) {
        AnimationOptions options;
        options.curve = AnimationCurveEaseOut;
        std::weak_ptr<ViewController> weak = self.weak_from_this();
        Animator::animate(ProgressFadeDuration, 0, options, [weak] {
            const auto screen = std::static_pointer_cast<Self>(weak.lock());
            if (!screen || !screen->progressIndicatorView_) {
                return;
            }
            screen->progressIndicatorView_->setAlpha(0);
            // The quick replies may have taken over the footer since the spinner was shown; they
            // must not be removed with it.
            if (screen->tableView() && screen->tableView()->tableFooterView() == screen->progressIndicatorView_.get()) {
                screen->tableView()->setTableFooterView(nullptr);
            }
        });
    });
}

// MARK: The navigation bar

QString ORVConversationViewController::displayName() const {
    const auto conversation = conversationObject();
    // The first name that is not empty wins: the conversation's, then the app's from the config,
    // then the localized word for messages. The title is therefore set even before the config has
    // arrived.
    if (conversation && !conversation->displayName().isEmpty()) {
        return conversation->displayName();
    }
    const auto deps = dependencies();
    const auto config = deps ? deps->config() : nullptr;
    if (config && !config->appName().isEmpty()) {
        return config->appName();
    }
    return ORVLocalization::localizedStringForKey(QStringLiteral("Messages"));
}

QString ORVConversationViewController::iconUrl() const {
    const auto conversation = conversationObject();
    if (conversation && !conversation->iconUrl().isEmpty()) {
        return conversation->iconUrl();
    }
    const auto deps = dependencies();
    const auto config = deps ? deps->config() : nullptr;
    // With an empty address initNavBar() keeps the default avatar and loads nothing.
    return config ? config->appIconUrlString() : QString();
}

// MARK: Layout

void ORVConversationViewController::viewDidLayoutSubviews() {
    ORVMVMessagingViewController::viewDidLayoutSubviews();
    View* root = view();
    if (navBar_) {
        navBar_->setFrame(QRectF(0, ORVSafeBoundsForView(root).y(), root->bounds().width(),
                                 ORVNavBarHeight() - ORVOffsetForStatusBar()));
    }
    // The order counts: the banner is placed below the bar, whose frame was set just above, and
    // the table's inset is then worked out from the banner's height.
    resizeErrorBar();
    adjustTableViewContentInset();
    if (headerLabel_ && tableView()) {
        // The header needs the table's width to wrap its text. The huge height is replaced by
        // sizeToFit() on the next line.
        headerLabel_->setFrame(QRectF(0, 0, tableView()->frame().width(), std::numeric_limits<double>::max()));
        headerLabel_->sizeToFit();
        tableView()->setTableHeaderView(headerLabel_);
    }
    // A change of width means that the replies have to be laid out again, which here means
    // building them anew, without a bounce.
    refreshRepliesViewWithBounce(ORVBounceNone);
    if (progressSpinner_ && tableView()) {
        progressSpinner_->setCenter(QPointF(tableView()->bounds().width() / 2, progressSpinner_->frame().height() / 2));
    }
}

void ORVConversationViewController::viewWillTransitionToSize(QSizeF size, TransitionCoordinator& coordinator) {
    ORVMVMessagingViewController::viewWillTransitionToSize(size, coordinator);
    if (titleView_) {
        // The view still has its old width at this point. Going from 400 to 800 gives the avatar
        // of 24, and going back from 800 to 400 gives 40.
        titleView_->adjustAvatarSizeToSize(size.width() > view()->bounds().width() ? WideAvatarSize : NarrowAvatarSize);
    }
}

void ORVConversationViewController::resizeErrorBar() {
    if (!errorMessageOverlay_) {
        return;
    }
    View* root = view();
    // Inside a navigation controller the bar is part of the safe area. Elsewhere the banner goes
    // below the screen's own bar, or to the very top while there is none.
    const double top = inNavigationController() ? root->safeAreaInsets().top : (navBar_ ? navBar_->frame().bottom() : 0);
    errorMessageOverlay_->setFrame(QRectF(0, top, root->bounds().width(), 0));
    errorMessageOverlay_->sizeToFit();
}

// Gives the table the safe area and an inset that keeps its content clear of the screen's own bar
// and of the banner. It runs on each layout and on each change of the banner.
void ORVConversationViewController::adjustTableViewContentInset() {
    TableView* table = tableView();
    if (!table) {
        return;
    }
    View* root = view();
    table->setFrame(ORVSafeBoundsForView(root));
    // Anything below full alpha counts as hidden, so callers set the alpha before they call this
    // method.
    const bool bannerShown = errorMessageOverlay_ && errorMessageOverlay_->alpha() >= 1;
    setErrorBannerHeight(bannerShown ? errorMessageOverlay_->frame().height() : 0);
    const double bar = ORVNavBarHeight() - ORVOffsetForStatusBar();
    // With an own bar of 44 and a banner 30 high the inset is 74. Inside a navigation controller,
    // whose bar the safe area already leaves out, it is 30.
    const double top = (inNavigationController() ? 0 : bar) + errorBannerHeight();
    EdgeInsets insets = table->contentInset();
    // A table resting at its top stays there: an empty conversation has no row to scroll to,
    // so its header would otherwise stay under the bar.
    const bool atTop = std::abs(table->contentOffset().y() + insets.top) < 0.5;
    insets.top = top;
    // atTop was worked out from the former inset, so it has to be read before this line. A table
    // at rest with inset 44 has the offset -44, and a banner of 30 then moves it to -74.
    table->setContentInset(insets);
    if (atTop) {
        table->setContentOffset(QPointF(table->contentOffset().x(), -top));
    }
    EdgeInsets indicators = table->scrollIndicatorInsets();
    indicators.top = top;
    table->setScrollIndicatorInsets(indicators);
}

// MARK: Presentation relations

bool ORVConversationViewController::inNavigationController() const {
    return navigationController() != nullptr;
}

std::shared_ptr<NavigationItem> ORVConversationViewController::navigationItemShared() {
    return ViewController::navigationItemShared();
}

namespace {

//! The controller or one of its containers is being presented (or dismissed): the root of a
//! presented navigation controller takes part in its container's presentation.
bool inPresentationTransition(const ViewController* controller, bool presenting) {
    for (const ViewController* c = controller; c; c = c->parentViewController()) {
        if (presenting ? c->isBeingPresented() : c->isBeingDismissed()) {
            return true;
        }
    }
    return false;
}

} // namespace

bool ORVConversationViewController::beingPresentedOrMovingToParent() const {
    return isMovingToParentViewController() || inPresentationTransition(this, true);
}

bool ORVConversationViewController::beingDismissedOrMovingFromParent() const {
    return isMovingFromParentViewController() || inPresentationTransition(this, false);
}

// The answer is false without a navigation controller as well, so initNavBar() tests for one
// separately before it decides on a back button.
bool ORVConversationViewController::isRootViewController() const {
    const NavigationController* navigation = navigationController();
    return navigation && !navigation->viewControllers().empty()
        && navigation->viewControllers().front().get() == this;
}

bool ORVConversationViewController::isModal() const {
    if (presentingViewController()) {
        return true;
    }
    // Only a navigation controller can be what its presenter presents; an embedded child that
    // nobody presented is not modal.
    const NavigationController* navigation = navigationController();
    const ViewController* presenter = navigation ? navigation->presentingViewController() : nullptr;
    return presenter && presenter->presentedViewController() == navigation;
}

void ORVConversationViewController::close() {
    if (ViewController* presenter = presentingViewController()) {
        presenter->dismissViewController(true);
    }
}

void ORVConversationViewController::navigateBack() {
    if (NavigationController* navigation = navigationController()) {
        navigation->popViewController(true);
    }
}

namespace {

//! A bar item showing an image instead of a title.
std::shared_ptr<BarButtonItem> imageItem(const Image& image) {
    // The item is made with an empty title, and the picture goes onto the button behind it. The
    // button is fitted again because its size came from that title.
    auto item = BarButtonItem::make(QString());
    if (auto* button = dynamic_cast<Button*>(item->view().get())) {
        button->setImage(image);
        button->sizeToFit();
    }
    return item;
}

} // namespace

// Can run more than once, as viewDidLoad() and finishConversationLoad() both call it. The screen's
// own bar is made a single time, while the title view and the left items are replaced on each
// call.
void ORVConversationViewController::initNavBar(const QString& title, const QString& subtitle, const QString& iconUrl,
                                               const std::shared_ptr<ORVImageLoader>& imageLoader) {
    const auto item = navigationItemShared();
    if (!inNavigationController() && !navBar_) {
        navBar_ = make<ORVNavigationBar>();
        // The own bar shows the same navigation item that a navigation controller would use, so
        // the buttons set below work in both cases.
        navBar_->pushItem(item, false);
        view()->addSubview(navBar_);
    }
    // The first screen of a navigation controller has nothing to go back to. If it was presented,
    // it gets a close button instead.
    const bool backButton = inNavigationController() && !isRootViewController();
    // The screen's navigation item holds the bar buttons, so an action with a strong reference to
    // the screen would keep the screen alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    if (!backButton && isModal()) {
        auto closeItem = BarButtonItem::make(BarButtonSystemItemClose);
        closeItem->setAction([weak] {
            if (const auto self = std::static_pointer_cast<Self>(weak.lock())) {
                self->close();
            }
        });
        item->setRightBarButtonItem(closeItem);
    }
    titleView_ = ORVConversationNavigationItemTitleView::initWithTitleTextAttributes(
        ORVNavigationBarProperties::titleTextAttributes());
    std::vector<std::shared_ptr<BarButtonItem>> left;
    if (backButton) {
        auto back = imageItem(Image(OrvMessagingSdk::getImageFromResourceBundle(QStringLiteral("backArrow"))));
        back->setAction([weak] {
            if (const auto self = std::static_pointer_cast<Self>(weak.lock())) {
                self->navigateBack();
            }
        });
        ORVNavigationBarProperties::applyStylingToBackButtonItem(*back);
        left.push_back(back);
    }
    // The title view is the last of the left items, so it follows the back button at the leading
    // edge instead of standing in the middle of the bar.
    left.push_back(BarButtonItem::make(titleView_));
    item->setLeftBarButtonItems(std::move(left));

    Image avatar = defaultAvatar_;
    if (!iconUrl.isEmpty() && imageLoader) {
        // A cached picture is used right away, so the default one does not flash; otherwise the
        // default shows until the load has finished.
        const QImage cached = imageLoader->cachedImageForUrl(iconUrl);
        if (!cached.isNull()) {
            avatar = Image(cached);
        } else {
            imageLoader->loadImageForUrl(iconUrl, [weak](const QImage& image) {
                if (image.isNull()) {
                    return;
                }
                ORVEnsureMainThread([weak, image] {
                    const auto self = std::static_pointer_cast<Self>(weak.lock());
                    // The title view is looked up again through the screen, because a later call
                    // of initNavBar() may have replaced it.
                    if (self && self->titleView_) {
                        self->titleView_->updateAvatar(Image(image));
                    }
                });
            });
        }
    }
    titleView_->configWithTitle(title, subtitle, avatar);
}

