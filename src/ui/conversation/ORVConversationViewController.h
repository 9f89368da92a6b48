#pragma once

#include "ui/conversation/ORVConversationHeaderView.h"
#include "ui/conversation/ORVLocationServiceDelegate.h"
#include "ui/conversation/ORVMVMessagingViewController.h"
#include "ui/conversation/ORVRepliesViewDelegate.h"

#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ORVError.h"
#include "platform/kit/Image.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace orv::platform::kit {
class AlertController;
class DocumentPickerController;
class ImagePickerController;
class NavigationBar;
class NavigationItem;
class View;
}

class ORVConversation;
class ORVConversationActivity;
class ORVConversationDelegate;
class ORVConversationNavigationItemTitleView;
class ORVCoordinates;
class ORVDependencyManager;
class ORVErrorMessageOverlay;
class ORVFileUploadMessage;
class ORVImageLoader;
class ORVLocationService;
class ORVMessage;
class ORVMessageAction;
class ORVRepliesView;
class ORVConversationViewController;

//! How the conversation screen reaches the engine; the conversation controller implements it.
//! Every call comes on the main thread with the screen and the identifier of the conversation it
//! shows (null while that conversation has none).
class ORVConversationViewControllerDelegate {
public:
    using Screen = ORVConversationViewController*;
    using ConversationPtr = std::shared_ptr<ORVConversation>;
    using MessagePtr = std::shared_ptr<ORVMessage>;
    using ActionPtr = std::shared_ptr<ORVMessageAction>;

    virtual ~ORVConversationViewControllerDelegate() = default;

    // Typing, read state and history.
    virtual void didBeginTypingInConversation(Screen screen, const QString& conversationId) = 0;
    virtual void didFinishTypingInConversation(Screen screen, const QString& conversationId) = 0;
    virtual void didMarkAllAsReadInConversation(Screen screen, const QString& conversationId) = 0;
    virtual bool shouldLoadPreviousMessagesInConversation(Screen screen, const QString& conversationId) = 0;
    virtual void didLoadPreviousMessagesInConversation(Screen screen, const QString& conversationId) = 0;

    // Whether sending is possible.
    virtual bool conversationViewControllerCanCheckIsAppValid(Screen screen) = 0;
    virtual bool conversationViewControllerShouldWorkOffline(Screen screen) = 0;
    virtual bool conversationViewControllerCanSendMessage(Screen screen) = 0;
    virtual bool canSendMessage(Screen screen, const QString& text) = 0;

    // Sending.
    virtual void didRetryMessage(Screen screen, const MessagePtr& message, const QString& conversationId) = 0;
    //! A message the screen built (a location).
    virtual void didSendMessage(Screen screen, const MessagePtr& message, const QString& conversationId) = 0;
    virtual void didSendMessageText(Screen screen, const QString& text, const QString& conversationId) = 0;
    //! A quick reply.
    virtual void didSendMessageFromAction(Screen screen, const ActionPtr& action, const QString& conversationId) = 0;
    virtual void didSendImage(Screen screen, const QImage& image, const QString& conversationId) = 0;
    //! The text to show instead of sending the file; null when it may be sent.
    virtual QString didCheckForErrorForFileURL(Screen screen, const QUrl& fileUrl, const QString& conversationId) = 0;
    virtual void didSendFileURL(Screen screen, const QUrl& fileUrl, const QString& conversationId) = 0;
    //! The completion is answered once.
    virtual void didSendPostback(Screen screen, const ActionPtr& action, const QString& conversationId,
                                 ORVErrorCompletion completion) = 0;

    virtual bool isPushEnabled() = 0;
    //! The conversation of the identifier, else the current one (null when there is none).
    virtual ConversationPtr conversation(const QString& conversationId) = 0;
};

//! The entrance animation of a refresh: none, the new last row springing in from its left edge
//! (another author's), or from its right edge (the user's own).
enum ORVBounce { ORVBounceNone = 0, ORVBounceIncoming = 1, ORVBounceOutgoing = 2 };

//! The conversation screen: the messaging view bound to one conversation of the data model.
//!
//! It holds no conversation: whenever it needs one it asks its delegate (conversationObject()),
//! and every user intent goes to the delegate. It observes the shown conversation's messages and
//! identifier and the model's and engine's notifications; those may arrive on any thread, and
//! every handler moves its work to the main thread (in order), holding the screen weakly. Every
//! delayed block and timer holds the screen weakly too and is cancelled when the screen goes.
//! The delegate and the dependency manager are held weakly and checked at every use: an
//! embedded screen can outlive both.
//!
//! The class is completed in three further files: the composer and media sheet
//! (ORVConversationViewControllerComposing.cpp), uploads, retry and location sharing
//! (ORVConversationViewControllerUploads.cpp) and taps on content (ORVConversationViewControllerTaps.cpp).
//! Main thread only, but isConversationShown().
class ORVConversationViewController : public ORVMVMessagingViewController,
                                      public ORVRepliesViewDelegate,
                                      public ORVLocationServiceDelegate {
public:
    using ConversationPtr = std::shared_ptr<ORVConversation>;
    using MessagePtr = std::shared_ptr<ORVMessage>;
    using ActionPtr = std::shared_ptr<ORVMessageAction>;

    //! Seconds and milliseconds of the screen's delays.
    static constexpr qint64 LoadFinishDelayMs = 600;
    static constexpr qint64 SpinnerCheckDelayMs = 3000;
    static constexpr qint64 UploadRefreshDelayMs = 1000;
    static constexpr qint64 TypingTimeoutMs = 10000;
    static constexpr qint64 PostbackErrorRestoreMs = 3000;
    static constexpr qint64 ProgressFadeDelayMs = 1000;
    static constexpr int RealtimeSuppressionSeconds = 3;

    //! A screen for the manager's current conversation: colours from the settings, the menu
    //! items copied from them. The manager (held weakly) may be empty, as in tests of the
    //! process-wide flag.
    explicit ORVConversationViewController(std::weak_ptr<ORVDependencyManager> deps = {});
    ~ORVConversationViewController() override;
    //! The same, for the dependency manager that makes the screen.
    static std::shared_ptr<ORVConversationViewController> initWithDeps(const std::shared_ptr<ORVDependencyManager>& deps);

    //! YES from the start of a conversation screen's viewDidAppear until a viewDidDisappear.
    //! Written on the main thread, read from any thread.
    static bool isConversationShown();

    // ---------------------------------------------------------------------------------------
    // Wiring (life cycle and observation)

    void setDelegate(std::weak_ptr<ORVConversationViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<ORVConversationViewControllerDelegate> delegate() const { return delegate_.lock(); }
    //! The dependency manager, or null once it has gone (an embedded screen outlives destroy).
    std::shared_ptr<ORVDependencyManager> dependencyManager() const { return deps_.lock(); }
    std::shared_ptr<ORVDependencyManager> dependencies() const { return deps_.lock(); }

    //! Points the screen at another conversation: every observation is removed and registered
    //! again for it, and the displayed list rebuilt. The reachability observation comes back
    //! with the next viewDidAppear.
    void updateConversationId(const QString& conversationId);
    //! The identifier the screen was pointed at; null stands for the engine's current conversation.
    QString conversationId() const { return convId_; }
    QString convId() const { return convId_; }
    //! The shown conversation, asked of the delegate at every call; null without one.
    ConversationPtr conversationObject() const;
    //! The shown conversation's own identifier (null while it has none, or without a conversation).
    QString shownConversationId() const;

    //! Dismisses the screen from its presenting controller, animated.
    void close();
    //! Pops the screen from its navigation controller, animated.
    void navigateBack();

    void startMonitoringNetwork();
    void stopMonitoringNetwork();
    bool isPresentedAsSubview() const;
    //! The main screen's height minus the maximum y of the view's frame, in points.
    double heightDifferenceBetweenScreenAndView() const;
    void notifyHeightDifferenceBetweenViewAndScreen();

    void registerNotificationCenterObservers();
    void removeNotificationCenterObservers();
    void registerKVO();
    void removeKVO();
    bool kvoRegistered() const { return kvoRegistered_; }
    bool newConversationLoading() const { return newConversationLoading_; }

    // Overridden life cycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated = false) override;
    void viewDidAppear(bool animated = false) override;
    void viewWillDisappear(bool animated = false) override;
    void viewDidDisappear(bool animated = false) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(QSizeF size, orv::platform::kit::TransitionCoordinator& coordinator) override;
    int preferredStatusBarStyle() const override { return int(statusBarStyle_); }
    bool resignFirstResponder() override;

    //! Runs the block on the main thread `delayMs` later with the screen, unless the screen has
    //! gone by then (its timers go with it).
    void performAfterDelay(qint64 delayMs, std::function<void(ORVConversationViewController&)> block);
    //! Runs the block with the screen on the main thread (at once when called there), unless
    //! the screen has gone by then.
    void onMainThread(std::function<void(ORVConversationViewController&)> block);

    // ---------------------------------------------------------------------------------------
    // The displayed list, paging, typing and replies

    //! Rebuilds the displayed list: the conversation's messages and the pending ones, sorted
    //! stably by date, filtered for display. Nothing while a conversation load runs.
    void reloadConversationMessages();
    //! The displayed list; null until first built (then built at once when possible).
    ORVMVMessageList messages() const override;
    //! The displayed list is sorted by date, unless the host's replacement of a message moved it.
    bool messagesAreInDateOrder() const override { return displayInDateOrder_; }
    std::optional<ORVMVMessageList> conversationMessages() const { return conversationMessages_; }
    //! Local rows that are not (yet) messages of the conversation: upload placeholders and
    //! location messages waiting for coordinates. Main thread.
    QList<std::shared_ptr<ORVMVMessage>>& pendingMessages() { return pendingMessages_; }
    const QList<std::shared_ptr<ORVMVMessage>>& pendingMessages() const { return pendingMessages_; }

    //! The display form of a list: empty reply carriers removed but the last, each message
    //! offered to the host as a copy, actions without text hidden. The model's messages are
    //! never changed: a message losing actions is shown as a copy that shares its remaining
    //! action objects (so their state still is the model's).
    ORVMVMessageList filterMessages(const ORVMVMessageList& messages) const;
    //! The same for the elements [from, to) of a list whose last position is `last`.
    ORVMVMessageList filterMessages(const ORVMVMessageList& messages, qsizetype from, qsizetype to,
                                    qsizetype last) const;
    static bool isEmptyReplyMessage(const ORVMVMessage& message);
    static QList<ActionPtr> filteredActions(const QList<ActionPtr>& actions);

    void refreshMessagesWithBounce(ORVBounce bounce);
    //! Rebuilds now and refreshes the table a second later (an upload notice).
    void refreshMessagesWithDelay();
    void animateView(orv::platform::kit::View& view, ORVBounce bounce, double delay);
    void bounceCell(ORVMVMessageCell& cell, ORVBounce bounce);

    void updateHeaderWithType(ORVConversationHeaderType type);
    bool hasPreviousMessages() const;
    void fetchPreviousMessagesIfNeeded();
    void headerTapped();

    void refreshRepliesViewWithBounce(ORVBounce bounce);
    bool shouldShowRepliesView() const;
    void showRepliesViewWithBounce(ORVBounce bounce);

    std::shared_ptr<ORVConversationActivity> typingActivity() const { return typingActivity_; }
    bool isTypingActivityTimerRunning() const { return typingActivityTimer_.isActive(); }
    void showTypingActivity();
    void startTypingActivityTimer();
    void typingActivityTimerDidFinish();
    void clearTypingActivityTimer();
    void clearCurrentTypingActivity();

    void fetchCreditCardInfoIfNecessary(const std::shared_ptr<ORVMVMessage>& message);
    bool customerFetchAttempted() const { return customerFetchAttempted_; }

    // Data source and delegate hooks of the messaging view.
    std::shared_ptr<ORVMVMessage> conversationActivity() const override { return typingRow_; }
    void configureMessageCell(ORVMVMessageCell& cell, int messageIndex) override;
    void didReachTopOfMessages() override;
    void tableViewDidLoad() override;
    void inputViewDidBeginTyping(ORVMVMessageInputView& inputView) override;
    void inputViewDidFinishTyping(ORVMVMessageInputView& inputView) override;
    void repliesViewDidSelectReply(ORVRepliesView& repliesView, const ORVMessageActionPtr& reply) override;
    void didSelectReply(const ActionPtr& action);
    void didSelectLocationRequest(const ActionPtr& action);

    // ---------------------------------------------------------------------------------------
    // Banner, spinner, navigation bar and layout

    ORVErrorMessageOverlay* errorMessageOverlay() const { return errorMessageOverlay_.get(); }
    orv::platform::kit::View* progressIndicatorView() const { return progressIndicatorView_.get(); }
    orv::platform::kit::NavigationBar* navBar() const { return navBar_.get(); }
    ORVConversationNavigationItemTitleView* conversationNavigationItemTitleView() const {
        return titleView_.get();
    }
    ORVConversationHeaderView* headerLabel() const { return headerLabel_.get(); }
    const orv::platform::kit::Image& defaultAvatar() const { return defaultAvatar_; }
    bool fayeErrorHidden() const { return fayeErrorHidden_; }
    bool isErrorBarTimerValid() const { return errorBarTimer_.isActive(); }

    void initErrorMessageOverlay();
    //! What the banner decision reads.
    struct BannerInputs {
        bool networkAvailable = true;
        bool workOffline = false;
        //! A timed message or a timed suppression runs.
        bool timerRunning = false;
        bool configInvalid = false;
        //! The screen has a conversation to ask.
        bool conversation = false;
        bool connected = false;
        bool connecting = false;
        bool didConnectOnce = false;
        bool fayeErrorHidden = false;
        //! The user's realtime switch.
        bool realtimeEnabled = false;
    };
    enum class BannerAction { Unchanged, NoNetwork, GenericError, Hidden, Reconnecting };
    static BannerAction bannerDecision(const BannerInputs& inputs);
    //! Decides the banner from the network, the configuration and the realtime connection.
    void updateErrorMessage();
    void fetchStatusChanged();
    void showNoNetworkError();
    void showGenericError();
    void showReconnectingError();
    void showError(const QString& text);
    void setErrorAlpha(double alpha);
    void setErrorText(const QString& text, double alpha);
    //! Shows the postback error, and 3 s later what the banner showed before, unless something
    //! else changed the banner meanwhile.
    void showPostbackError();
    //! Nudges the banner's label (sending refused).
    void shakeErrorBar();
    void showErrorBarWithMessage(const QString& text, int seconds);
    void hideErrorBar();
    void hideErrorBarForSeconds(int seconds);
    void showErrorBar();

    void initProgressIndicator();
    void showProgressIndicator();
    void hideProgressIndicator();

    QString displayName() const;
    QString iconUrl() const;
    void initNavBar(const QString& title, const QString& subtitle, const QString& iconUrl,
                    const std::shared_ptr<ORVImageLoader>& imageLoader);
    bool isRootViewController() const;
    bool isModal() const;
    void resizeErrorBar();
    void adjustTableViewContentInset();

    // ---------------------------------------------------------------------------------------
    // Checks asked of the delegate (used by the banner and by the composing side)

    //! The configuration is valid (the delegate says so); NO without a delegate.
    bool isAppValid() const;
    //! The screen may work without a network; NO without a delegate.
    bool shouldWorkOffline() const;

    // ---------------------------------------------------------------------------------------
    // Composing and the media sheet (ORVConversationViewControllerComposing.cpp)
    // Uploads, retry and location sharing (ORVConversationViewControllerUploads.cpp)
    // [media: your declarations go in this section]

    // The composer's questions and its Send.
    std::optional<bool> shouldSendMessage(ORVMVMessageInputView& inputView, const QString& text) override;
    //! Fades the banner out, hands the text to the delegate, then asks for push permission once.
    void didSendMessage(ORVMVMessageInputView& inputView, const QString& text) override;
    //! Whether any entry of the media sheet would be offered.
    std::optional<bool> shouldDisplayMediaButton() override;
    //! Opens the media sheet, unless sending is impossible (the banner shakes instead).
    void messageInputViewDidSelectMediaButton(ORVMVMessageInputView& inputView) override;

    //! The delegate's answer for the text; NO without a delegate.
    bool canSendMessage(const QString& text) const;
    //! Whether anything may be sent now; on NO the banner shakes first.
    bool canSendMessage();
    //! The settings' menu items, as copied when the screen was made, contain the key.
    bool isActionAllowed(const QString& menuItem) const;
    //! Replaces the copied menu items (a host embedding the screen, or a test).
    void setAllowedMenuItems(QStringList items) { allowedMenuItems_ = std::move(items); }
    bool isIOS10OrLater() const;
    bool isIOS11OrLater() const;
    //! "Take Photo": allowed, a camera exists, and the host declared the camera (and photo
    //! saving) usage descriptions.
    bool canShowCameraOption() const;
    //! "Photo & Video Library": allowed and the host declared the photo library usage.
    bool canShowGalleryOption() const;
    //! "Upload Document": allowed.
    bool canShowDocumentsOption() const;
    //! "Share Location": allowed and the host declared a location usage.
    bool canShowLocationOption() const;
    //! The media sheet as it is presented (tests look at its entries).
    std::shared_ptr<orv::platform::kit::AlertController> makeMediaSheet();

    //! Runs the block on the main thread when access is granted; shows the alert otherwise.
    void requestCameraPermission(std::function<void()> granted);
    void requestPhotoPermission(std::function<void()> granted);
    void showNoPhotoPermissionError();
    void showNoCameraPermissionError();
    void showNoLocationPermissionError();
    //! An alert with the localised texts, "Dismiss" and, with the flag, "Settings", which opens
    //! the application's privacy settings. From any thread.
    void showErrorWithTitle(const QString& title, const QString& description, bool linkToSettings);

    void presentCameraPicker();
    void presentPhotoLibraryPicker();
    void presentDocumentPicker();
    //! A picked image goes to the confirmation once the picker has gone; a movie is sent as a
    //! file at once.
    void imagePickerControllerDidFinishPickingMediaWithInfo(orv::platform::kit::ImagePickerController& picker,
                                                            const QVariantMap& info);
    void imagePickerControllerDidCancel(orv::platform::kit::ImagePickerController& picker);
    void documentPickerDidPickDocumentAtURL(orv::platform::kit::DocumentPickerController& picker, const QUrl& url);
    //! Sends the first file; an empty list sends nothing.
    void documentPickerDidPickDocumentsAtURLs(orv::platform::kit::DocumentPickerController& picker,
                                              const QList<QUrl>& urls);
    void showConfirmationAlertForImage(const QImage& image);
    void userDidConfirmPhoto(const QImage& image);
    void sendImage(const QImage& image);
    //! Asks the delegate's file check first: an error text shows in the banner for 3 s and
    //! nothing is sent.
    void sendFile(const QUrl& fileUrl);

    //! Observes the six image and file upload notices of the conversation (any sender when
    //! null); called by registerNotificationCenterObservers in its order.
    void registerUploadObservers(const void* conversation);
    //! The first placeholder holding that very image (the same image data), or null.
    std::shared_ptr<ORVFileUploadMessage> imageUploadForImage(const QImage& image) const;
    //! The first file placeholder of that file, or null.
    std::shared_ptr<ORVFileUploadMessage> fileUploadForFile(const QUrl& fileUrl) const;
    //! A retryable error marks the placeholder failed; another removes it and shows the error's
    //! description (or "Invalid file") in the banner for 3 s.
    void handleFileUploadError(const ORVError& error, const std::shared_ptr<ORVFileUploadMessage>& placeholder);
    //! Removes the placeholder; an image placeholder's local image is cached for the sent message.
    void handleFileUpload(const MessagePtr& message, const std::shared_ptr<ORVFileUploadMessage>& placeholder);

    //! The cell's retry tap.
    void retryMessage(const std::shared_ptr<ORVMVMessage>& message, ORVMVMessageCell& cell) override;
    //! Retries a failed row: a model message through the delegate (a location without
    //! coordinates asks for a new fix), a placeholder by uploading its image or file again.
    void retryFailedMessage(const std::shared_ptr<ORVMVMessage>& message);
    void retryLocationMessage(const MessagePtr& message);
    void retryMessage(const MessagePtr& message);

    //! Shares the current position as a new own message carrying the action's payload and
    //! metadata (none without an action), or shows the location alert when permission is refused.
    void requestLocation(const ActionPtr& action);
    void didStartLocationRequestforMessage(ORVLocationService& service, const MessagePtr& message) override;
    void didReceiveAuthorizationResponse(ORVLocationService& service, bool granted) override;
    void didFailWithError(ORVLocationService& service, const ORVError& error, const MessagePtr& message) override;
    void didReceiveCoordinates(ORVLocationService& service, const std::shared_ptr<ORVCoordinates>& coordinates,
                               const MessagePtr& message) override;

    //! Asks once per process for permission to show notifications, when push is enabled.
    void registerForRemoteNotifications();
    static bool didRegisterForRemoteNotifications();
    static void setDidRegisterForRemoteNotifications(bool registered);

private:
    class MediaHandoff;
    void conversationDidStartImageUpload(const orv::platform::Notification& notification);
    void imageUploadProgressDidChange(const orv::platform::Notification& notification);
    void imageUploadDidComplete(const orv::platform::Notification& notification);
    void fileUploadDidStart(const orv::platform::Notification& notification);
    void fileUploadProgressDidChange(const orv::platform::Notification& notification);
    void fileUploadDidComplete(const orv::platform::Notification& notification);
    void removePending(const std::shared_ptr<ORVMVMessage>& row);
    std::shared_ptr<MediaHandoff> mediaHandoff();
    //! The screen's location service, made (with the screen as its delegate) on first need.
    ORVLocationService* ensureLocationService();

    std::shared_ptr<MediaHandoff> mediaHandoff_;
    //! The file the screen is handing to the delegate: its upload's start notice (which names the
    //! engine's copy) comes during the hand-over, and a retry uploads this original again.
    QUrl fileBeingSent_;

public:

    // ---------------------------------------------------------------------------------------
    // Taps on content (ORVConversationViewControllerTaps.cpp)
    // [web: your declarations go in this section]

    //! Milliseconds from a postback's answer to the refresh that shows its outcome.
    static constexpr qint64 PostbackRefreshDelayMs = 500;

    //! An action button of a text message or a card: the host may veto it (the conversation
    //! delegate's shouldHandleMessageAction), then it runs by its type: "buy" opens the payment
    //! sheet when payments are enabled (else its URI as a link), "postback" posts back,
    //! "webview" opens the web-view sheet, "link" opens its URI; any other type opens its
    //! fallback URL, else shows the "Unsupported action type" alert.
    void didSelectAction(ORVMVMessageCell& cell, const ORVMessageActionPtr& action) override;
    //! Takes every link over: it goes to the URL opener, which opens http, https, mailto and tel
    //! only. Links in a text are never offered to the host.
    bool didSelectLink(ORVMVMessageCell& cell, const QUrl& url) override;
    //! A file's address opens in the in-app browser over the screen (http and https only).
    void didSelectMediaUrl(ORVMVMessageCell& cell, const QString& mediaUrl) override;
    //! A photo: for a failed message the Resend / View Image / Cancel sheet; else the preview of
    //! the message's image (or the loader's cached one); else the cell loads its image again.
    void messageCellDidTapMedia(ORVMVMessageCell& cell) override;
    //! A card's image: the preview of the image (or the loader's cached one); else the card
    //! loads its image again.
    void didTapImage(ORVMVMessageCell& cell, const QImage& image, ORVMessageItemView* itemView) override;

    void didSelectWebview(ORVMVMessageCell& cell, const ActionPtr& action);
    //! Hands the postback to the delegate and refreshes at once (the button shows its progress);
    //! 0.5 s after the delegate's answer, from any thread, the table refreshes again and an
    //! error shows the postback error.
    void didSelectPostback(ORVMVMessageCell& cell, const ActionPtr& action);
    //! The payment sheet for the action, over the screen; animated only without a saved card.
    void presentStripeViewControllerForAction(const ActionPtr& action, const MessagePtr& message);
    //! Opens a new image browser over the screen's view, growing out of the from-view.
    void showPreviewForImage(const QImage& image, orv::platform::kit::View* fromView, orv::platform::kit::View* inView);
    //! The payment sheet closed after a purchase: the action is found in the shown
    //! conversation's message (among its actions, then its cards'), marked "paid" and saved, and
    //! the list is rebuilt. Nothing changes when the message or action is no longer there.
    void buyViewControllerDidDismissWithPurchase(class ORVBuyViewController& controller);

    //! The preview being shown (the last one made).
    class ORVMVImageBrowserView* imageBrowser() const { return imageBrowser_.get(); }

private:
    std::shared_ptr<class ORVBuyViewControllerDelegate> purchaseDelegate();

    std::shared_ptr<class ORVMVImageBrowserView> imageBrowser_;
    //! Forwards the payment sheet's call to the screen, holding it weakly.
    std::shared_ptr<class ORVBuyViewControllerDelegate> purchaseDelegate_;

public:

private:
    using Self = ORVConversationViewController;

    std::shared_ptr<ORVConversationViewController> sharedSelf();
    //! A notification handler that moves to the main thread holding the screen weakly.
    orv::platform::NotificationCenter::Handler onMain(void (Self::*handler)(const orv::platform::Notification&));
    void observe(const QString& name, const void* sender, void (Self::*handler)(const orv::platform::Notification&));
    //! Whether a conversation notice concerns this screen. While the screen observes no
    //! conversation (none existed at registration) it binds to one as soon as one exists, and
    //! until then no notice concerns it.
    bool concernsShownConversation(const orv::platform::Notification& notification);
    bool inNavigationController() const;
    std::shared_ptr<orv::platform::kit::NavigationItem> navigationItemShared();
    bool beingPresentedOrMovingToParent() const;
    bool beingDismissedOrMovingFromParent() const;
    //! The host's conversation delegate calls of the presentation.
    void tellHost(void (*call)(ORVConversationDelegate&, const ConversationPtr&, ORVConversationViewController*));

    // Handlers.
    void fetchStatusChangedNotice(const orv::platform::Notification&) { fetchStatusChanged(); }
    void uploadNotice(const orv::platform::Notification&) { refreshMessagesWithDelay(); }
    void reachabilityNotice(const orv::platform::Notification&) { updateErrorMessage(); }
    void applicationWillEnterForeground(const orv::platform::Notification&);
    void newMessagesReceived(const orv::platform::Notification& notification);
    void previousMessagesReceived(const orv::platform::Notification& notification);
    void activityReceived(const orv::platform::Notification& notification);
    void loginDidComplete(const orv::platform::Notification&);
    void keyboardShown(const orv::platform::Notification&);
    void loadConversationDidStart(const orv::platform::Notification&);
    void loadConversationDidFinish(const orv::platform::Notification&);
    void finishConversationLoad();
    void conversationNotice(const orv::platform::Notification& notification,
                            void (Self::*handler)(const orv::platform::Notification&));
    void messagesChanged(orv::platform::ChangeKind kind, const QList<MessagePtr>& inserted);
    void conversationIdChanged(const QString& oldValue);
    //! Extends the displayed list by the conversation's messages added after those shown last;
    //! NO when the change is another (the list is then built again).
    bool appendConversationMessages(const QList<MessagePtr>& own);
    //! The display form of the elements from `from` on, noting how many rows the last one gave.
    //! With `inDateOrder`, also whether the elements are in date order.
    template <class List>
    ORVMVMessageList filterWithLast(const List& rows, qsizetype from, bool* inDateOrder);
    template <class List>
    ORVMVMessageList filterRange(const List& rows, qsizetype from, qsizetype to, qsizetype last,
                                 bool* inDateOrder) const;
    void noteBuiltFrom(const QList<MessagePtr>& own);
    static bool isInDateOrder(const QList<MessagePtr>& own);

    std::weak_ptr<ORVDependencyManager> deps_;
    std::weak_ptr<ORVConversationViewControllerDelegate> delegate_;
    QString convId_;

    QList<std::shared_ptr<ORVMVMessage>> pendingMessages_;
    std::optional<ORVMVMessageList> conversationMessages_;
    //! The conversation's list the displayed list was built from (empty when pending rows were
    //! mixed in), and how many rows its last element gave.
    std::vector<const ORVMessage*> builtFrom_;
    qsizetype lastSourceRows_ = 0;
    mutable bool displayInDateOrder_ = true;
    std::shared_ptr<ORVConversationActivity> typingActivity_;
    std::shared_ptr<ORVMVMessage> typingRow_;
    orv::platform::Timer typingActivityTimer_;

    std::shared_ptr<ORVConversationHeaderView> headerLabel_;
    std::shared_ptr<ORVErrorMessageOverlay> errorMessageOverlay_;
    orv::platform::Timer errorBarTimer_;
    bool fayeErrorHidden_ = false;
    //! Counts every change of the banner, so that a delayed restore knows whether it still may.
    quint64 bannerChanges_ = 0;
    std::shared_ptr<orv::platform::kit::View> progressIndicatorView_;
    std::shared_ptr<orv::platform::kit::View> progressSpinner_;
    std::shared_ptr<orv::platform::kit::NavigationBar> navBar_;
    std::shared_ptr<ORVConversationNavigationItemTitleView> titleView_;
    std::shared_ptr<ORVRepliesView> repliesView_;
    orv::platform::kit::Image defaultAvatar_;
    qint64 statusBarStyle_ = 0;
    qint64 appStatusBarStyle_ = 0;
    bool kvoRegistered_ = false;
    bool newConversationLoading_ = false;
    bool customerFetchAttempted_ = false;
    //! Where the host's show and dismiss calls stand, so each comes once per presentation.
    enum class HostPresentation { None, WillShow, Shown, WillDismiss };
    HostPresentation hostPresentation_ = HostPresentation::None;
    //! Registered while no conversation existed: the notices are held back until one does.
    bool awaitingConversation_ = false;
    std::shared_ptr<ORVLocationService> locationService_;
    QStringList allowedMenuItems_;

    std::weak_ptr<ORVConversation> observedConversation_;
    orv::platform::ObservationToken messagesObservation_;
    orv::platform::ObservationToken conversationIdObservation_;
    std::vector<orv::platform::ObserverToken> observers_;
    orv::platform::ObserverToken reachabilityObserver_;
    std::list<std::unique_ptr<orv::platform::Timer>> delayed_;

public:
    std::shared_ptr<ORVLocationService> locationService() const { return locationService_; }
    void setLocationService(std::shared_ptr<ORVLocationService> service) { locationService_ = std::move(service); }
    const QStringList& allowedMenuItems() const { return allowedMenuItems_; }
};
