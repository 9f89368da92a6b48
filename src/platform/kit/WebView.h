#pragma once

#include "platform/kit/View.h"

#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QWebEnginePage;
class QWidget;

namespace orv::platform::kit {

class WebView;

enum NavigationPolicy { NavigationPolicyCancel = 0, NavigationPolicyAllow = 1 };

//! One navigation the engine is about to start.
struct NavigationAction {
    QUrl url;
    bool isMainFrame = true;
    //! The page asked for a new window (a link with a target, window.open): the request has no
    //! target frame.
    bool opensNewWindow = false;
    //! A link click or form submission. The engine asks about a scheme it does not load itself
    //! (tel:, mailto:, custom handlers) only under a user gesture.
    bool userInitiated = false;
};

//! What a web view asks and tells its owner. Main thread.
class WebViewNavigationDelegate {
public:
    virtual ~WebViewNavigationDelegate() = default;
    virtual NavigationPolicy decidePolicy(WebView&, const NavigationAction&) { return NavigationPolicyAllow; }
    //! The main frame finished loading.
    virtual void didFinish(WebView&) {}
    //! The main frame's load failed: before anything arrived (no such host, refused connection)
    //! or after. A cancelled or stopped load reports nothing.
    virtual void didFail(WebView&, bool /*beforeCommit*/) {}
    //! estimatedProgress() changed.
    virtual void didChangeProgress(WebView&) {}
};

//! A web page on Qt WebEngine, in an off-the-record profile of the library's own.
//!
//! The kit view only holds a place in the tree; the page shows in a real QWebEngineView that,
//! while the view's window is shown in a HostWidget, is a native child of that widget's
//! viewport, moved on every frame to the view's rectangle (from presentation values, so it
//! follows animations), and hidden while the view (or a superview) is hidden, drawn below
//! alpha 1, or covered by a presentation. Elsewhere (offscreen windows) the engine view stays
//! unshown and the page still loads. The scene draws a plain placeholder, which is what
//! screenshots show.
//!
//! Script messages: each handler name gets one object that exposes only postMessage; a page
//! calls window.webkit.messageHandlers.<name>.postMessage(body) in its main frame. The engine's
//! channel lives in an isolated script world, so the page's own scripts never reach it. Objects
//! arrive as QVariantMap, strings as QString. Main thread only.
class WebView : public View {
public:
    WebView();
    ~WebView() override;
    void setup() override;

    //! Loads the URL in the main frame. Called while the delegate decides a navigation, it runs
    //! on the next turn of the main queue.
    void load(const QUrl& url);
    void goBack();
    bool canGoBack() const;
    void stopLoading();
    QString title() const;
    QUrl url() const;
    //! 0 to 1.
    double estimatedProgress() const { return progress_; }
    bool isLoading() const { return loading_; }

    void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<WebViewNavigationDelegate> navigationDelegate() const { return delegate_.lock(); }

    //! Recorded only: the engine has no swipe navigation.
    void setAllowsBackForwardNavigationGestures(bool allows) { allowsGestures_ = allows; }
    bool allowsBackForwardNavigationGestures() const { return allowsGestures_; }

    void addScriptMessageHandler(const QString& name, std::function<void(const QVariant&)> handler);
    void removeScriptMessageHandler(const QString& name);

    //! The engine's widget (tests click into it); a QWebEngineView.
    QWidget* engineView() const;
    //! Whether the engine's widget is shown over the scene now.
    bool isEngineViewShown() const;

    void draw(QPainter& painter, const QRectF& rect) const override;
    void layoutSubviews() override;
    void didMoveToWindow() override;

private:
    struct Engine;
    friend struct Engine;

    QWebEnginePage& page() const;
    //! Places and shows or hides the engine's widget.
    void updateOverlay();
    bool overlayShouldShow() const;
    void navigationRequested(const NavigationAction& action, bool& accept);
    void loadingStarted();
    void loadingEnded(bool succeeded, bool failed, bool beforeCommit);
    void progressChanged(int percent);
    void scriptMessage(const QString& name, const QVariant& body);

    std::unique_ptr<Engine> engine_;
    std::weak_ptr<WebViewNavigationDelegate> delegate_;
    double progress_ = 0;
    bool loading_ = false;
    bool deciding_ = false;
    bool allowsGestures_ = false;
    quint64 frameCallback_ = 0;
};

} // namespace orv::platform::kit
