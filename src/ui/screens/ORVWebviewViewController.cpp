/*
 * Shows a web page in a sheet that slides up from the bottom of the view, and keeps the sheet's
 * frame in step with the device, the action's size and the keyboard. viewDidLoad builds the views
 * once; each appearance then lays them out and loads the action's address. Layout passes, keyboard
 * changes and appearances all meet in reframeView, whose steps read the frames set by the steps
 * before them. The web view reports back through the delegate methods and script messages, which
 * drive the title, the back item, the progress bar and closing. Two flags steer the layout: one
 * repeats the slide-in until it has finished, the other stops all layout once closing starts.
 */
#include "ui/screens/ORVWebviewViewController.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVLookHelpers.h"
#include "model/ORVMessageAction.h"
#include "platform/core/Log.h"
#include "platform/kit/Animator.h"
#include "platform/kit/BrowserViewController.h"
#include "platform/kit/Button.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/ProgressView.h"
#include "ui/conversation/ORVNavigationBarProperties.h"

#include <algorithm>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

// Shares of the view's height that the sheet takes on each kind of device.
struct SizeFractions {
    double phone;
    double pad;
};

// A missing or unknown size falls through to the full sheet. In a view 1000 points high, a pad
// gets 400 for compact, 500 for tall and 700 otherwise; a phone gets 500, 700 and 1000.
SizeFractions fractionsForSize(const QString& size) {
    if (size == ORVMessageActionWebviewSizeCompact) {
        return {0.5, 0.4};
    }
    if (size == ORVMessageActionWebviewSizeTall) {
        return {0.7, 0.5};
    }
    return {1.0, 0.7};
}

} // namespace

std::shared_ptr<ORVWebviewViewController> ORVWebviewViewController::initWithAction(
    const std::shared_ptr<ORVMessageAction>& action) {
    return make<ORVWebviewViewController>(action);
}

ORVWebviewViewController::ORVWebviewViewController(std::shared_ptr<ORVMessageAction> action)
    : action_(std::move(action)) {}

// The web view exists only once the view has loaded, hence the check. The handler and the delegate
// are taken off here because the web view may be held elsewhere and outlive the controller.
ORVWebviewViewController::~ORVWebviewViewController() {
    if (webview_) {
        webview_->removeScriptMessageHandler(ScriptMessageHandlerName);
        webview_->setNavigationDelegate({});
    }
}

// Works only while a shared_ptr owns the controller, so it must not be used from the constructor
// or the destructor. Callbacks capture this weak pointer and lock it when they run.
std::weak_ptr<ORVWebviewViewController> ORVWebviewViewController::weakSelf() {
    return std::static_pointer_cast<ORVWebviewViewController>(shared_from_this());
}

bool ORVWebviewViewController::isPhoneInLandscape() const {
    return ORVIsLayoutPhoneInLandscape();
}

// MARK: building

void ORVWebviewViewController::viewDidLoad() {
    // The notification centre keeps these blocks, so a strong capture would keep the controller
    // alive for as long as it stays registered.
    const auto weak = weakSelf();
    keyboardShownObserver_ = NotificationCenter::defaultCenter().addObserver(
        Keyboard::WillShowNotification, [weak](const Notification& notification) {
            if (auto self = weak.lock()) {
                self->keyboardShown(notification);
            }
        });
    keyboardHiddenObserver_ = NotificationCenter::defaultCenter().addObserver(
        Keyboard::WillHideNotification, [weak](const Notification& notification) {
            if (auto self = weak.lock()) {
                self->keyboardHidden(notification);
            }
        });
    setUpView();
}

// The container comes first because the other builders add their views to it. Their order is also
// the stacking order: the separator, progress bar and failure text are added last and so draw over
// the bar and the page.
void ORVWebviewViewController::setUpView() {
    view()->setBackgroundColor(ORVWebviewBackgroundColor());
    setUpContainer();
    setUpNavBar();
    setUpWebview();
    setUpProgressView();
    setUpErrorMessageView();
}

void ORVWebviewViewController::setUpContainer() {
    containerView_ = make<View>();
    containerView_->setIdentifier(QStringLiteral("webviewContainer"));
    containerView_->setBackgroundColor(Color::white());
    view()->addSubview(containerView_);
}

// Both bar items are made here, but only Done goes on the bar. The back item waits in backButton_
// until setBackButtonShown places it.
void ORVWebviewViewController::setUpNavBar() {
    const auto weak = weakSelf();
    navBar_ = make<NavigationBar>();
    navBar_->setBarTintColor(Color::white());
    navBar_->setTranslucent(false);
    navItem_ = std::make_shared<NavigationItem>();
    doneButton_ = BarButtonItem::make(ORVLocalization::localizedStringForKey(QStringLiteral("Done")));
    // The controller owns the button and the button owns this block, so a strong capture would be
    // a cycle that never frees either.
    doneButton_->setAction([weak] {
        if (auto self = weak.lock()) {
            self->close();
        }
    });
    navItem_->setRightBarButtonItem(doneButton_);
    navBar_->pushItem(navItem_, false);

    auto arrow = make<Button>(ButtonTypeSystem);
    arrow->setImage(Image(OrvMessagingSdk::getImageFromResourceBundle(QStringLiteral("backArrow")))
                        .withRenderingMode(ImageRenderingModeAlwaysTemplate));
    arrow->sizeToFit();
    arrow->setAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) {
            self->goBack();
        }
    });
    backButton_ = BarButtonItem::make(arrow);
    ORVNavigationBarProperties::applyStylingToBackButtonItem(*backButton_);
    containerView_->addSubview(navBar_);
}

void ORVWebviewViewController::setUpWebview() {
    webview_ = make<WebView>();
    webview_->setNavigationDelegate(std::static_pointer_cast<WebViewNavigationDelegate>(weakSelf().lock()));
    webview_->setAllowsBackForwardNavigationGestures(true);
    configuration();
    containerView_->addSubview(webview_);
}

void ORVWebviewViewController::configuration() {
    const auto weak = weakSelf();
    webview_->addScriptMessageHandler(ScriptMessageHandlerName, [weak](const QVariant& body) {
        if (auto self = weak.lock()) {
            self->didReceiveScriptMessage(ScriptMessageHandlerName, body);
        }
    });
}

// The separator is added before the progress bar because they share the bar's last point: while a
// page loads, the progress bar covers the line.
void ORVWebviewViewController::setUpProgressView() {
    separatorView_ = make<View>();
    separatorView_->setBackgroundColor(ORVLightGrayColor());
    separatorView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleBottomMargin);
    containerView_->addSubview(separatorView_);

    progressView_ = make<ProgressView>(ProgressViewStyleBar);
    progressView_->setProgress(0);
    progressView_->setHidden(true);
    containerView_->addSubview(progressView_);
}

void ORVWebviewViewController::setUpErrorMessageView() {
    errorMessageView_ = make<Label>();
    errorMessageView_->setText(ORVLocalization::localizedStringForKey(QStringLiteral("Failed to open the page")));
    errorMessageView_->setHidden(true);
    containerView_->addSubview(errorMessageView_);
}

// MARK: title and actions

void ORVWebviewViewController::setTitle(const QString& title) {
    // The bar item is the only store for the title, so one set before the view loads is dropped
    // and title() stays empty.
    if (navItem_) {
        navItem_->setTitle(title);
    }
}

QString ORVWebviewViewController::title() const {
    return navItem_ ? navItem_->title() : QString();
}

void ORVWebviewViewController::goBack() {
    // Does nothing before the web view exists or when its history has no earlier page.
    if (webview_ && webview_->canGoBack()) {
        webview_->goBack();
    }
}

void ORVWebviewViewController::setBackButtonShown(bool shown) {
    if (!navItem_) {
        return;
    }
    if (shown) {
        navItem_->setLeftBarButtonItems({backButton_});
    } else {
        navItem_->setLeftBarButtonItems({});
    }
}

// A second call during the slide returns at the first check, as does a call before the view has
// loaded, when there is no container to move.
void ORVWebviewViewController::close() {
    if (closing_ || !isViewLoaded()) {
        return;
    }
    // Set before the slide starts, so that a layout pass or the keyboard hiding during it cannot
    // make reframeView put the sheet back. It stays set afterwards.
    closing_ = true;
    const QRectF frame = containerView_->frame();
    const double bottom = view()->frame().height();
    // The block holds the container itself, so the slide does not depend on the controller still
    // being there.
    const std::shared_ptr<View> container = containerView_;
    const auto weak = weakSelf();
    Animator::animate(
        AnimationDuration, [container, frame, bottom] { container->setFrame(QRectF(frame.x(), bottom, frame.width(), frame.height())); },
        // Dismissed however the slide ended: a cut-short slide must not leave the sheet stuck.
        [weak](bool) {
            // A controller that is gone, or that nothing presents any more, needs no dismissal.
            if (auto self = weak.lock(); self && self->presentingViewController()) {
                self->dismissViewController(true);
            }
        });
}

// MARK: appearance and layout

void ORVWebviewViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The frames are settled before the load, which may show the failure text at once and centres
    // it on the web view's frame.
    reframeView();
    loadWebContent();
}

void ORVWebviewViewController::viewDidLayoutSubviews() {
    reframeView();
}

// The order matters: the bar takes its width from the container, the web view starts at the bar's
// bottom, and the failure text is centred on the web view. The slide comes last because it needs
// the container's final frame. Before the view loads there is nothing to lay out.
void ORVWebviewViewController::reframeView() {
    if (!isViewLoaded() || closing_) {
        return;
    }
    reframeContainer();
    reframeNavBar();
    reframeWebView();
    reframeErrorMessageView();
    if (shouldAnimateInTransition_) {
        animateContainerInTransition();
    }
}

// Works out the frame without a keyboard first and then adjusts it, starting afresh on each call,
// so nothing carries over from the previous frame.
void ORVWebviewViewController::reframeContainer() {
    const QRectF V = view()->frame();
    const QRectF S = ORVSafeBoundsForView(view());
    const EdgeInsets I = ORVSafeAreaInsetsForView(view());
    const bool pad = ORVIsIpad();
    const SizeFractions fractions = fractionsForSize(action_ ? action_->size() : QString());

    const double width = pad ? S.width() / 2 : S.width();
    double height = V.height() * (pad ? fractions.pad : fractions.phone);
    // Taken off the height before the position is derived, so on a phone it lowers the top edge by
    // 20, while on a pad, where the sheet is centred, each end moves in by 10.
    if ((!pad && isPhoneInLandscape()) || !ORVIsIOS11OrLater()) {
        height -= 20;
    }
    double x, y;
    if (pad) {
        x = V.width() / 2 - width / 2;
        y = V.height() / 2 - height / 2;
    } else {
        x = S.x();
        // The top inset pushes the sheet's end below the view. With a view of 800, an inset of 40
        // and a compact sheet of 400, y is 440 and the sheet ends at 840; a full sheet starts at
        // 40, just under the inset. In portrait reframeWebView takes the same inset off the page.
        y = V.height() + I.top - height;
    }
    const double K = keyboardHeight_;
    if (K > 0) {
        // The highest position the sheet may be pushed to when the keyboard needs room.
        const double T = (ORVIsIOS11OrLater() && !isPhoneInLandscape()) ? I.top : 20;
        if (pad) {
            // The sheet moves only if the keyboard reaches it, and shrinks only if moving is not
            // enough. In a view of 1000 with a keyboard of 400 and a limit of 20, a sheet of 400
            // at 300 moves to 200 and keeps its height; one of 700 at 150 stops at 20 and shrinks
            // to 580.
            if (V.height() - K < y + height) {
                y = std::max(V.height() - K - height, T);
            }
            height = std::min(height, V.height() - K - y);
        } else {
            // The sheet rises by the keyboard's height but not past the limit, and is then cut to
            // the room left. With a view of 800, an inset of 40 and a keyboard of 300, a compact
            // sheet goes from 440 to 140 at full height, while a full one stays at 40 and shrinks
            // to 500.
            y = std::max(y - K, T);
            height = std::min(height, V.height() - K);
        }
    }
    const QRectF frame(x, y, width, height);
    // The corners are set again only along with a new frame.
    if (frame != containerView_->frame()) {
        containerView_->setFrame(frame);
        roundContainerViewCorners();
    }
}

// A phone's sheet runs off the bottom edge, so only its top corners are round; a pad's sheet
// floats and gets all four. Clipping keeps the square bar and page from drawing over them.
void ORVWebviewViewController::roundContainerViewCorners() {
    CornerRadii radii{CornerRadius, CornerRadius, 0, 0};
    if (ORVIsIpad()) {
        radii.bottomLeft = radii.bottomRight = CornerRadius;
    }
    containerView_->setCornerRadii(radii);
    containerView_->setClipsToBounds(true);
}

void ORVWebviewViewController::reframeNavBar() {
    const double h = ORVNavBarHeight() - ORVStatusBarHeight();
    const double width = containerView_->frame().width();
    const QRectF frame(0, 0, width, h);
    // The progress bar and separator depend on the same width and height as the bar, so an
    // unchanged bar means they are in place too. For a bar 44 high they span 42 to 44 and 43 to
    // 44.
    if (frame == navBar_->frame()) {
        return;
    }
    navBar_->setFrame(frame);
    progressView_->setFrame(QRectF(0, h - 2, width, 2));
    separatorView_->setFrame(QRectF(0, h - 1, width, 1));
}

void ORVWebviewViewController::reframeWebView() {
    const EdgeInsets I = ORVSafeAreaInsetsForView(view());
    const double top = navBar_->frame().bottom();
    double height = containerView_->bounds().height() - top;
    if (!ORVIsIpad()) {
        // Portrait removes the inset that reframeContainer pushed below the view. With the sheet
        // at 440, 400 high, a bar of 44 and an inset of 40, the page is 316 high and runs from 484
        // to 800, the view's bottom edge.
        height += isPhoneInLandscape() ? I.bottom : -I.top;
    }
    const QRectF frame(0, top, containerView_->frame().width(), height);
    if (frame != webview_->frame()) {
        webview_->setFrame(frame);
    }
}

void ORVWebviewViewController::reframeErrorMessageView() {
    // Sized before it is centred, so the centre is worked out for the final size. The label and
    // the web view share a parent, so the centre needs no conversion.
    errorMessageView_->sizeToFit();
    errorMessageView_->setCenter(webview_->frame().center());
}

// Drops the container just below the view without animation, then slides it to the frame
// reframeContainer gave it. A reframe during the slide starts it again from the bottom, towards
// the newer frame.
void ORVWebviewViewController::animateContainerInTransition() {
    const QRectF F = containerView_->frame();
    const double bottom = view()->frame().height();
    const std::shared_ptr<View> container = containerView_;
    Animator::performWithoutAnimation([&] { container->setFrame(QRectF(F.x(), bottom, F.width(), F.height())); });
    const auto weak = weakSelf();
    Animator::animate(
        AnimationDuration, [container, F] { container->setFrame(F); },
        [weak](bool finished) {
            // A slide replaced by a newer one leaves the flag to that one.
            if (auto self = weak.lock(); self && finished) {
                self->shouldAnimateInTransition_ = false;
            }
        });
}

// MARK: loading

void ORVWebviewViewController::loadWebContent() {
    if (!action_ || !webview_) {
        return;
    }
    const QUrl uri = action_->uri();
    // A refused address never reaches the web view, so no delegate call would report it; the
    // failure text is shown from here instead.
    if (!BrowserViewController::canOpen(uri)) {
        log(LogLevel::Warning, QStringLiteral("A web view action needs a web address."));
        webviewDidFailToLoadContent();
        return;
    }
    webview_->load(uri);
}

// Shared by refused addresses and failed loads. The text stays up until a later page finishes,
// since starting a load does not hide it.
void ORVWebviewViewController::webviewDidFailToLoadContent() {
    progressView_->setProgress(0);
    progressView_->setHidden(true);
    errorMessageView_->setHidden(false);
    reframeErrorMessageView();
}

void ORVWebviewViewController::didChangeProgress(WebView& webView) {
    // Compared as a float, the same value the bar gets, so an estimate that rounds to 1, such as
    // 0.99999999, hides the bar as well.
    const float progress = float(webView.estimatedProgress());
    progressView_->setProgress(progress);
    progressView_->setHidden(progress == 0.0f || progress == 1.0f);
}

// The page's own title replaces whatever a script message set while it was loading, and the back
// item is brought up to date only here.
void ORVWebviewViewController::didFinish(WebView& webView) {
    setTitle(webView.title());
    setBackButtonShown(webView.canGoBack());
    progressView_->setProgress(0);
    progressView_->setHidden(true);
    errorMessageView_->setHidden(true);
}

void ORVWebviewViewController::didFail(WebView&, bool) {
    webviewDidFailToLoadContent();
}

// The tests run from the widest permission to the narrowest, and whatever passes none of them is
// cancelled. A mailto link tapped in the main frame goes to the opener and is still cancelled
// here, so the page stays; the same link followed by a script is just cancelled.
NavigationPolicy ORVWebviewViewController::decidePolicy(WebView& webView, const NavigationAction& action) {
    const QString scheme = action.url.scheme();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) {
        // The sheet has a single web view, so the address is loaded into it and the request for
        // another window is dropped.
        if (action.opensNewWindow) {
            webView.load(action.url);
            return NavigationPolicyCancel;
        }
        return NavigationPolicyAllow;
    }
    if (action.url.isEmpty()) {
        return NavigationPolicyAllow;
    }
    // Documents a page builds for its own frames are not links to follow elsewhere.
    if (!action.isMainFrame && isInPlaceSubframeUrl(action.url)) {
        return NavigationPolicyAllow;
    }
    // Only what the user chose leaves the sheet; the opener takes web, mail and phone links only.
    if (action.isMainFrame && action.userInitiated) {
        ORVOpenExternalURL(action.url);
    }
    return NavigationPolicyCancel;
}

void ORVWebviewViewController::didReceiveScriptMessage(const QString& name, const QVariant& body) {
    // The body must arrive as an object; the same JSON sent as text is ignored.
    if (name != ScriptMessageHandlerName || body.typeId() != QMetaType::QVariantMap) {
        return;
    }
    const QVariantMap message = body.toMap();
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == CloseWebviewType) {
        close();
    } else if (type == SetTitleType) {
        const QVariant title = message.value(QStringLiteral("title"));
        // A title that is missing or not text clears the bar: the number 5 gives an empty title,
        // not "5".
        setTitle(title.typeId() == QMetaType::QString ? title.toString() : QString());
    }
}

// MARK: keyboard

void ORVWebviewViewController::keyboardShown(const Notification& notification) {
    const QVariant end = notification.userInfo.value(Keyboard::FrameEndKey);
    // A notification without a usable end frame counts as no keyboard.
    keyboardHeight_ = end.canConvert<QRectF>() ? end.toRectF().height() : 0;
    reframeView();
}

void ORVWebviewViewController::keyboardHidden(const Notification&) {
    // Zero makes reframeContainer skip its keyboard step, which returns the sheet to its full size
    // and place.
    keyboardHeight_ = 0;
    reframeView();
}
