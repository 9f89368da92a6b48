/*
 * Shows a web page under a bar whose button dismisses the screen. viewDidLoad() builds the bar and
 * the web view, sets this controller as the navigation delegate and then starts the load. From
 * there the web view asks decidePolicy() about navigations, and didFinish() replaces the host in
 * the bar with the page's title. Layout uses both views, so it relies on viewDidLoad() having run.
 */
#include "platform/kit/BrowserViewController.h"

#include "platform/app/UrlOpener.h"
#include "platform/core/Log.h"
#include "platform/kit/Make.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationItem.h"

namespace orv::platform::kit {

bool isInPlaceSubframeUrl(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme == QLatin1String("about") || scheme == QLatin1String("data") || scheme == QLatin1String("blob");
}

bool BrowserViewController::canOpen(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void BrowserViewController::viewDidLoad() {
    View& root = *view();
    root.setBackgroundColor(Color::white());

    navBar_ = make<NavigationBar>();
    navBar_->setBarTintColor(Color::white());
    navBar_->setTranslucent(false);
    auto item = std::make_shared<NavigationItem>();
    item->setTitle(url_.host());
    auto done = BarButtonItem::make(doneTitle_);
    // The controller owns the bar, whose button holds the action, so a strong capture could keep
    // the controller alive through a cycle. This needs a controller that a shared_ptr owns.
    const std::weak_ptr<ViewController> weak = weak_from_this();
    done->setAction([weak] {
        if (auto self = weak.lock()) {
            self->dismissViewController(true);
        }
    });
    item->setRightBarButtonItem(done);
    navBar_->pushItem(item, false);
    root.addSubview(navBar_);

    webView_ = make<WebView>();
    // Set before load(), so the policy is in place for the first request.
    webView_->setNavigationDelegate(std::dynamic_pointer_cast<WebViewNavigationDelegate>(weak.lock()));
    root.addSubview(webView_);
    if (canOpen(url_)) {
        webView_->load(url_);
    } else {
        log(LogLevel::Warning, QStringLiteral("The in-app browser opens web addresses only."));
    }
}

void BrowserViewController::viewDidLayoutSubviews() {
    const QRectF bounds = view()->bounds();
    const double top = view()->safeAreaInsets().top;
    navBar_->setFrame(QRectF(0, top, bounds.width(), NavigationBar::Height));
    // The bar's frame must be set first, since the web view starts at its bottom edge and takes
    // the height that is left.
    webView_->setFrame(QRectF(0, navBar_->frame().bottom(), bounds.width(), bounds.height() - navBar_->frame().bottom()));
}

NavigationPolicy BrowserViewController::decidePolicy(WebView& webView, const NavigationAction& action) {
    if (canOpen(action.url)) {
        if (action.opensNewWindow) {
            // The request for a second window is cancelled, and its URL replaces the page in this
            // web view instead.
            webView.load(action.url);
            return NavigationPolicyCancel;
        }
        return NavigationPolicyAllow;
    }
    if (!action.isMainFrame && isInPlaceSubframeUrl(action.url)) {
        return NavigationPolicyAllow;
    }
    // A navigation the user did not start, or one in a sub-frame, is cancelled without reaching
    // the opener.
    if (action.isMainFrame && action.userInitiated) {
        UrlOpener::open(action.url);
    }
    return NavigationPolicyCancel;
}

void BrowserViewController::didFinish(WebView& webView) {
    // A page without a title leaves the bar's current title in place.
    if (auto* item = navBar_->topItem(); item && !webView.title().isEmpty()) {
        item->setTitle(webView.title());
    }
}

} // namespace orv::platform::kit
