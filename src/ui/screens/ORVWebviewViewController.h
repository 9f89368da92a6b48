#pragma once

#include "platform/core/NotificationCenter.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/WebView.h"

#include <QString>
#include <QVariant>

#include <memory>

class ORVMessageAction;

namespace orv::platform::kit {
class BarButtonItem;
class Label;
class NavigationBar;
class NavigationItem;
class ProgressView;
class View;
} // namespace orv::platform::kit

//! The sheet that shows a "webview" action's page inside the conversation: it slides up over a
//! dimmed backdrop, sized by the action's size ("compact", "tall", else full) and the device,
//! with a bar holding Done, a back item while the page can go back, and the page's title; a
//! 2-point progress bar runs along the bar's bottom while a page loads, and a failure text shows
//! over the page when a load fails (cancelled loads show nothing). The page loads anew from the
//! action's URI each time the sheet comes on screen.
//!
//! Navigation: http and https stay in the sheet (a request for a new window loads here); sub-frame
//! about:, data: and blob: documents load where they are; anything else is cancelled, and only a
//! main-frame navigation the user started is handed to the URL opener (which takes http, https,
//! mailto and tel). The page may post {"type": "CLOSE_WEBVIEW"} or {"type": "SET_TITLE", "title":
//! text} to "iOSWebviewInterface"; every other body is ignored and nothing is sent back.
//!
//! Presented with the custom style and the cross-dissolve transition. Main thread only.
class ORVWebviewViewController : public orv::platform::kit::ViewController,
                                 public orv::platform::kit::WebViewNavigationDelegate {
public:
    inline static const QString ScriptMessageHandlerName = QStringLiteral("iOSWebviewInterface");
    inline static const QString CloseWebviewType = QStringLiteral("CLOSE_WEBVIEW");
    inline static const QString SetTitleType = QStringLiteral("SET_TITLE");
    static constexpr double AnimationDuration = 0.2;
    static constexpr double CornerRadius = 12;

    static std::shared_ptr<ORVWebviewViewController> initWithAction(const std::shared_ptr<ORVMessageAction>& action);
    explicit ORVWebviewViewController(std::shared_ptr<ORVMessageAction> action);
    ~ORVWebviewViewController() override;

    std::shared_ptr<ORVMessageAction> action() const { return action_; }
    bool shouldAnimateInTransition() const { return shouldAnimateInTransition_; }
    double keyboardHeight() const { return keyboardHeight_; }
    orv::platform::kit::View* containerView() const { return containerView_.get(); }
    orv::platform::kit::NavigationBar* navBar() const { return navBar_.get(); }
    orv::platform::kit::BarButtonItem* backButton() const { return backButton_.get(); }
    orv::platform::kit::BarButtonItem* doneButton() const { return doneButton_.get(); }
    orv::platform::kit::WebView* webview() const { return webview_.get(); }
    orv::platform::kit::ProgressView* progressView() const { return progressView_.get(); }
    orv::platform::kit::View* separatorView() const { return separatorView_.get(); }
    orv::platform::kit::Label* errorMessageView() const { return errorMessageView_.get(); }

    //! Slides the sheet out, then dismisses it (once, however often it is asked).
    void close();
    void goBack();
    //! Puts the back item on the bar, or takes it away.
    void setBackButtonShown(bool shown);
    //! The title of the bar's item (not of the controller).
    void setTitle(const QString& title);
    QString title() const;

    // Building.
    void setUpView();
    void setUpContainer();
    void setUpNavBar();
    void setUpWebview();
    void setUpProgressView();
    void setUpErrorMessageView();
    //! The script message handler on the web view.
    void configuration();

    // Layout.
    void reframeView();
    void reframeContainer();
    void reframeNavBar();
    void reframeWebView();
    void reframeErrorMessageView();
    void animateContainerInTransition();
    void roundContainerViewCorners();

    void loadWebContent();
    void webviewDidFailToLoadContent();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // The web view's delegate.
    orv::platform::kit::NavigationPolicy decidePolicy(orv::platform::kit::WebView& webView,
                                                      const orv::platform::kit::NavigationAction& action) override;
    void didFinish(orv::platform::kit::WebView& webView) override;
    void didFail(orv::platform::kit::WebView& webView, bool beforeCommit) override;
    //! The progress bar follows the page's estimated progress; hidden at exactly 0 and 1.
    void didChangeProgress(orv::platform::kit::WebView& webView) override;
    //! A script message to "iOSWebviewInterface".
    void didReceiveScriptMessage(const QString& name, const QVariant& body);

    void keyboardShown(const orv::platform::Notification& notification);
    void keyboardHidden(const orv::platform::Notification& notification);

private:
    std::weak_ptr<ORVWebviewViewController> weakSelf();
    bool isPhoneInLandscape() const;

    std::shared_ptr<ORVMessageAction> action_;
    bool shouldAnimateInTransition_ = true;
    double keyboardHeight_ = 0;
    bool closing_ = false;

    std::shared_ptr<orv::platform::kit::View> containerView_;
    std::shared_ptr<orv::platform::kit::NavigationBar> navBar_;
    std::shared_ptr<orv::platform::kit::NavigationItem> navItem_;
    std::shared_ptr<orv::platform::kit::BarButtonItem> backButton_;
    std::shared_ptr<orv::platform::kit::BarButtonItem> doneButton_;
    std::shared_ptr<orv::platform::kit::WebView> webview_;
    std::shared_ptr<orv::platform::kit::ProgressView> progressView_;
    std::shared_ptr<orv::platform::kit::View> separatorView_;
    std::shared_ptr<orv::platform::kit::Label> errorMessageView_;

    orv::platform::ObserverToken keyboardShownObserver_;
    orv::platform::ObserverToken keyboardHiddenObserver_;
};
