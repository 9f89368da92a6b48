#pragma once

#include "platform/kit/ViewController.h"
#include "platform/kit/WebView.h"

#include <QUrl>

#include <memory>

namespace orv::platform::kit {

class NavigationBar;

//! The in-app browser: a bar with "Done" (which dismisses it) over a web view of the URL. It
//! opens http and https only; for any other URL it shows nothing and loads nothing. Inside it,
//! http and https stay, a request for a new window loads in place, sub-frame about:, data: and
//! blob: documents load where they are, and a main-frame link the user follows to another
//! scheme goes to the URL opener (which takes only mailto and tel of those). Main thread only.
class BrowserViewController : public ViewController, public WebViewNavigationDelegate {
public:
    //! The Done item's title comes from the caller's string table.
    explicit BrowserViewController(QUrl url, QString doneTitle = QStringLiteral("Done"))
        : url_(std::move(url)), doneTitle_(std::move(doneTitle)) {}

    //! Whether the browser opens a URL: http or https with a host.
    static bool canOpen(const QUrl& url);

    QUrl url() const { return url_; }
    NavigationBar* navBar() const { return navBar_.get(); }
    WebView* webView() const { return webView_.get(); }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    NavigationPolicy decidePolicy(WebView& webView, const NavigationAction& action) override;
    void didFinish(WebView& webView) override;

private:
    QUrl url_;
    QString doneTitle_;
    std::shared_ptr<NavigationBar> navBar_;
    std::shared_ptr<WebView> webView_;
};

//! Whether a sub-frame may load a URL where it is: about:, data: and blob: documents.
bool isInPlaceSubframeUrl(const QUrl& url);

} // namespace orv::platform::kit
