// The web-view sheet on the real engine: pages served from a loopback server post to the bridge,
// navigate, open windows and fail, inside a shown host widget.
#include "model/ORVMessageAction.h"
#include "platform/app/UrlOpener.h"
#include "platform/kit/BrowserViewController.h"
#include "platform/kit/Control.h"
#include "platform/kit/DisplayLink.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/ProgressView.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Testing.h"
#include "platform/kit/WebView.h"
#include "platform/kit/Window.h"
#include "support/TestHttpServer.h"
#include "support/WaitUntil.h"
#include "ui/screens/ORVWebviewViewController.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

using namespace orv::platform;
using namespace orv::platform::kit;
using orv::test::waitUntil;

namespace {

// Upper limit for waits that depend on the engine loading a page. A wait ends as soon as its
// condition holds, so only a failing test spends the whole time.
constexpr int EngineTimeoutMs = 20000;

// Title and body go in unescaped, so a body can carry scripts and frames. The style stretches a
// link over the whole page, which lets clickPage() hit it by clicking in the middle.
QByteArray page(const QByteArray& title, const QByteArray& body) {
    return "<!doctype html><html><head><meta charset='utf-8'><title>" + title +
           "</title><style>html,body{margin:0;height:100%}a{display:block;width:100%;height:100%}</style></head><body>" +
           body + "</body></html>";
}

// Posts a body through the bridge once the page has loaded and the sheet has taken its title.
QByteArray postAfterLoad(const QByteArray& bodies) {
    // The argument is script, one or more post(...) statements, not a bare body. The 300 ms after
    // the load event leave a test time to see the page's own title before a SET_TITLE replaces it.
    return "<script>function post(b){window.webkit.messageHandlers.iOSWebviewInterface.postMessage(b);}"
           "addEventListener('load',function(){setTimeout(function(){" +
           bodies + "},300);});</script>";
}

// A test first serves its pages, then presents a sheet on one of them and waits for what the page
// brings about. Addresses handed to the opener are recorded in a list instead of being opened, so
// a test can check both that a link left the sheet and that nothing did.
class WebviewSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        UrlOpener::setRecorderForTesting([this](const QUrl& url) { opened.push_back(url); });
        host = std::make_unique<HostWidget>();
        root = make<ViewController>();
        host->setRootViewController(root);
        host->resize(375, 667);
        host->show();
        kit::testing::flush();
    }
    void TearDown() override {
        // The sheet goes before the screen that presents it and the widget that hosts both.
        sheet.reset();
        root.reset();
        host.reset();
        kit::testing::flush();
        // The recorder captures this fixture, so it has to be removed before the fixture is
        // destroyed.
        UrlOpener::setRecorderForTesting({});
    }

    void present(const QUrl& uri, const QString& size = ORVMessageActionWebviewSizeFull) {
        auto action = std::make_shared<ORVMessageAction>();
        action->setType(ORVMessageActionTypeWebview);
        action->setUri(uri);
        action->setSize(size);
        sheet = ORVWebviewViewController::initWithAction(action);
        sheet->setModalPresentationStyle(ModalPresentationStyleCustom);
        sheet->setModalTransitionStyle(ModalTransitionStyleCrossDissolve);
        root->presentViewController(sheet, true);
        // Waits out the animated presentation. A failed assert returns from this helper only: the
        // test is marked as failed, but its body goes on.
        ASSERT_TRUE(waitUntil([this] { return sheet->appearanceState() == ViewController::Appeared; }));
    }
    void serve(const QString& path, const QByteArray& html) {
        // Must be called before the sheet is presented, since the page is requested from then on.
        server.setReply(path, orv::test::ScriptedReply::text(200, "text/html; charset=utf-8", html));
    }
    bool waitForTitle(const QString& title) {
        // Reads the sheet's title, not the web view's, because both the page's title and SET_TITLE
        // end up there.
        return waitUntil([&] { return sheet->title() == title; }, EngineTimeoutMs);
    }
    //! Whether the engine's widget shows over the scene after the next frame.
    bool engineShownAfterFrame() {
        // Drives the frame by hand instead of waiting for the display, so a change in the scene
        // has reached the engine's widget when it is asked.
        DisplayLink::shared().tick();
        return sheet->webview()->isEngineViewShown();
    }
    //! A left click in the middle of the page, through the engine's own widget.
    void clickPage() {
        QWidget* engine = sheet->webview()->engineView();
        // The click has to go to the engine's focus proxy, the inner widget that takes the input.
        // It can be missing at first, hence the wait for it as well as for the view to show.
        ASSERT_TRUE(waitUntil([this, engine] { return engineShownAfterFrame() && engine->focusProxy(); }, EngineTimeoutMs));
        QWidget* target = engine->focusProxy();
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    }

    // Declared first and so destroyed last: the server outlives the host and the sheet that load
    // from it.
    orv::test::TestHttpServer server;
    std::unique_ptr<HostWidget> host;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<ORVWebviewViewController> sheet;
    std::vector<QUrl> opened;
};

TEST_F(WebviewSheetTest, PageTitleThenSetTitleFromThePageWithProgressEndingHidden) {
    serve(QStringLiteral("/title"),
          page("The page", postAfterLoad("post({type:'SET_TITLE',title:'Set by the page'});")));
    present(server.url(QStringLiteral("/title")));

    ASSERT_TRUE(waitForTitle(QStringLiteral("The page")));
    // The title can be taken only from a page that has arrived, so by now the load counts as
    // complete and the bar must be gone.
    EXPECT_DOUBLE_EQ(sheet->webview()->estimatedProgress(), 1.0);
    EXPECT_TRUE(sheet->progressView()->isHidden());
    EXPECT_TRUE(sheet->errorMessageView()->isHidden());
    // The first page has nothing to go back to.
    EXPECT_TRUE(sheet->navBar()->topItem()->leftBarButtonItems().empty());
    EXPECT_TRUE(engineShownAfterFrame());

    EXPECT_TRUE(waitForTitle(QStringLiteral("Set by the page")));
}

TEST_F(WebviewSheetTest, CloseWebviewSlidesOutAndDismisses) {
    serve(QStringLiteral("/close"), page("Closing", postAfterLoad("post({type:'CLOSE_WEBVIEW'});")));
    present(server.url(QStringLiteral("/close")));

    EXPECT_TRUE(waitUntil([this] { return root->presentedViewController() == nullptr; }, EngineTimeoutMs));
    // The fixture still holds the dismissed sheet, so its last frame can be read: the container's
    // top lies on the view's bottom edge, just out of sight.
    EXPECT_EQ(sheet->containerView()->frame().top(), sheet->view()->frame().height());
}

TEST_F(WebviewSheetTest, BodiesOtherThanTheTwoCommandsAreIgnoredAndThePageCannotReachTheChannel) {
    // A plain string, an unknown type, an array and a title that is not text come first; the
    // page world has no web channel of its own to reach the bridge's object.
    serve(QStringLiteral("/ignored"),
          page("Ignored", postAfterLoad("post('CLOSE_WEBVIEW');post({type:'OPEN'});post(['CLOSE_WEBVIEW']);"
                                        "post({type:'SET_TITLE',title:'channel '+typeof window.qt});")));
    present(server.url(QStringLiteral("/ignored")));

    // The last body doubles as the end mark. Bodies arrive in the order they were posted, so once
    // this title shows the ones before it have been handled. The word undefined is what typeof
    // yields for a window.qt that does not exist.
    ASSERT_TRUE(waitForTitle(QStringLiteral("channel undefined")));
    EXPECT_EQ(root->presentedViewController(), sheet.get());
}

TEST_F(WebviewSheetTest, LinkToAnotherSchemeGoesToTheOpenerAndIsNeverLoaded) {
    serve(QStringLiteral("/tel"), page("Call us", "<a href='tel:+15551234567'>Call</a>"));
    present(server.url(QStringLiteral("/tel")));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Call us")));

    // The engine takes clicks once its first frame is up: click until the link is followed.
    for (int attempt = 0; attempt < 20 && opened.empty(); ++attempt) {
        // A click before the engine is ready is lost, so up to 20 are made, each followed by at
        // most 500 ms of waiting for the opener.
        clickPage();
        waitUntil([this] { return !opened.empty(); }, 500);
    }
    ASSERT_FALSE(opened.empty());
    // Only the first entry is checked, because a repeated click may have followed the link again.
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("tel:+15551234567")));
    // The sheet stays on its page, and the cancelled navigation shows no failure.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(sheet->webview()->url().path(), QStringLiteral("/tel"));
    EXPECT_TRUE(sheet->errorMessageView()->isHidden());
}

TEST_F(WebviewSheetTest, NewWindowLoadsInPlaceAndTheBackItemTakesItBack) {
    serve(QStringLiteral("/first"), page("First", "<script>addEventListener('load',function(){"
                                                  "setTimeout(function(){window.open('/second','_blank');},300);});</script>"));
    serve(QStringLiteral("/second"), page("Second", ""));
    present(server.url(QStringLiteral("/first")));

    // The title reaches the sheet that is already open, which shows that the new window's page was
    // loaded into the same web view.
    ASSERT_TRUE(waitForTitle(QStringLiteral("Second")));
    EXPECT_EQ(sheet->webview()->url().path(), QStringLiteral("/second"));

    ASSERT_EQ(sheet->navBar()->topItem()->leftBarButtonItems().size(), 1u);
    EXPECT_EQ(sheet->navBar()->topItem()->leftBarButtonItems().front().get(), sheet->backButton());

    sheet->goBack();
    ASSERT_TRUE(waitForTitle(QStringLiteral("First")));
    // Back on the first page there is no history left behind it, so the item has to go again.
    EXPECT_TRUE(sheet->navBar()->topItem()->leftBarButtonItems().empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(WebviewSheetTest, FramesOfAboutDataAndBlobDocumentsLoadInPlace) {
    // The listener is in place before the frames are, so no message is missed, and sorting makes
    // the title independent of the order they load in. A frame that is blocked keeps the count
    // below three and the wait runs out. The escaped slash in the blob's closing tag keeps the
    // HTML parser from ending the outer script there.
    serve(QStringLiteral("/frames"),
          page("Frames",
               "<script>var seen=[];addEventListener('message',function(e){seen.push(e.data);"
               "if(seen.length===3){window.webkit.messageHandlers.iOSWebviewInterface.postMessage("
               "{type:'SET_TITLE',title:seen.sort().join(',')});}});</script>"
               "<iframe srcdoc=\"<script>parent.postMessage('about','*')</script>\"></iframe>"
               "<iframe src=\"data:text/html,<script>parent.postMessage('data','*')</script>\"></iframe>"
               "<iframe id=b></iframe><script>document.getElementById('b').src=URL.createObjectURL("
               "new Blob([\"<script>parent.postMessage('blob','*')<\\/script>\"],{type:'text/html'}));</script>"));
    present(server.url(QStringLiteral("/frames")));

    EXPECT_TRUE(waitForTitle(QStringLiteral("about,blob,data")));
    EXPECT_TRUE(opened.empty());
}

TEST_F(WebviewSheetTest, RefusedConnectionShowsTheFailureText) {
    // Kept alive for the whole test, so that its port goes on refusing while the sheet tries to
    // connect.
    orv::test::RefusingPort closed;
    ASSERT_NE(closed.port(), 0);
    present(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed.port())));

    ASSERT_TRUE(waitUntil([this] { return !sheet->errorMessageView()->isHidden(); }, EngineTimeoutMs));
    EXPECT_EQ(sheet->errorMessageView()->text(), QStringLiteral("Failed to open the page"));
    EXPECT_TRUE(sheet->progressView()->isHidden());
    EXPECT_EQ(sheet->errorMessageView()->center(), sheet->webview()->frame().center());
}

TEST_F(WebviewSheetTest, TheEngineViewFollowsTheSheetAndItsRoundedCorners) {
    // On a pad every corner of the sheet is rounded, the page's bottom ones included.
    Screen::main().setIdiom(UserInterfaceIdiomPad);
    host->resize(768, 1024);
    kit::testing::flush();
    serve(QStringLiteral("/corners"), page("Corners", ""));
    present(server.url(QStringLiteral("/corners")), ORVMessageActionWebviewSizeCompact);
    ASSERT_TRUE(waitForTitle(QStringLiteral("Corners")));
    ASSERT_TRUE(waitUntil([this] { return engineShownAfterFrame(); }));

    QWidget* engine = sheet->webview()->engineView();
    // Converted out of the sheet into the coordinates of the scene, where the engine's widget is
    // placed. Sheet sizes can be fractional, such as 0.4 * 1024 = 409.6, so the result is rounded
    // to whole pixels.
    const QRectF page = sheet->webview()->convertRect(sheet->webview()->bounds(), nullptr);
    EXPECT_EQ(engine->geometry(), page.toRect());
    const QRegion mask = engine->mask();
    // An empty mask means an unmasked widget in Qt, and an empty region contains no point, so the
    // two EXPECT_FALSE checks below would pass without any rounding.
    ASSERT_FALSE(mask.isEmpty());
    EXPECT_TRUE(mask.contains(QPoint(engine->width() / 2, engine->height() / 2)));
    EXPECT_TRUE(mask.contains(QPoint(1, 1)));
    // With a radius of 12 the corner's circle is centred 12 points in from both edges. This point
    // is 11 and 10 away from that centre, about 14.9 in all, and so outside. The page's top
    // corners stay square because they lie below the bar, not at the sheet's edge.
    EXPECT_FALSE(mask.contains(QPoint(1, engine->height() - 2)));
    EXPECT_FALSE(mask.contains(QPoint(engine->width() - 2, engine->height() - 2)));
    // The screen is shared and this fixture's TearDown() leaves it alone, so the pad setting is
    // undone here.
    Screen::main().reset();
}

TEST_F(WebviewSheetTest, ComingBackFromACoveringScreenReloadsAndTheEngineViewHidesMeanwhile) {
    serve(QStringLiteral("/again"), page("Again", ""));
    present(server.url(QStringLiteral("/again")));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Again")));
    ASSERT_TRUE(waitUntil([this] { return engineShownAfterFrame(); }));
    // Taken once the page is loaded and shown, so that a higher count later stands for the reload.
    const int before = server.requestCount();

    auto cover = make<ViewController>();
    sheet->presentViewController(cover, false);
    ASSERT_TRUE(waitUntil([&] { return cover->appearanceState() == ViewController::Appeared; }));
    // The engine draws in a widget of its own over the scene, so it would hide the covering screen
    // if it stayed visible.
    EXPECT_FALSE(engineShownAfterFrame());

    cover->dismissViewController(false);
    EXPECT_TRUE(waitUntil([&] { return server.requestCount() > before; }, EngineTimeoutMs));
    EXPECT_TRUE(waitUntil([this] { return engineShownAfterFrame(); }));
}

} // namespace

namespace {

struct PolicyCase {
    const char* url;
    bool mainFrame;
    bool userInitiated;
    // False in every row of the table; the request for a new window is tried after the loop,
    // because it starts a real load.
    bool newWindow;
    NavigationPolicy policy;
    bool opened;
};

TEST_F(WebviewSheetTest, NavigationPolicyByScheme) {
    auto action = std::make_shared<ORVMessageAction>();
    action->setType(ORVMessageActionTypeWebview);
    sheet = ORVWebviewViewController::initWithAction(action);
    // Asking for the view builds it, and with it the web view. The sheet is never presented here,
    // since the policy is asked for directly.
    sheet->view();
    WebView& webview = *sheet->webview();
    // The same address can fare differently by its flags: a data document is cancelled in the main
    // frame but allowed in a sub-frame, and a tel link reaches the opener only when it is both in
    // the main frame and started by the user.
    const PolicyCase cases[] = {
        {"https://example.com/a", true, true, false, NavigationPolicyAllow, false},
        {"http://example.com/a", true, false, false, NavigationPolicyAllow, false},
        {"https://example.com/frame", false, false, false, NavigationPolicyAllow, false},
        // Other schemes leave only from a main-frame navigation the user started, and only
        // those the opener takes.
        {"tel:+15551234", true, true, false, NavigationPolicyCancel, true},
        {"mailto:team@example.com", true, true, false, NavigationPolicyCancel, true},
        {"tel:+15551234", true, false, false, NavigationPolicyCancel, false},
        {"tel:+15551234", false, true, false, NavigationPolicyCancel, false},
        {"file:///etc/passwd", true, true, false, NavigationPolicyCancel, false},
        {"javascript:alert(1)", true, true, false, NavigationPolicyCancel, false},
        {"myapp://open", true, true, false, NavigationPolicyCancel, false},
        {"data:text/html,hi", true, true, false, NavigationPolicyCancel, false},
        // A page's own documents for its frames load where they are.
        {"about:srcdoc", false, false, false, NavigationPolicyAllow, false},
        {"data:text/html,hi", false, false, false, NavigationPolicyAllow, false},
        {"blob:https://example.com/0b4c", false, false, false, NavigationPolicyAllow, false},
        {"", true, false, false, NavigationPolicyAllow, false},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.url);
        // Emptied for each row, so that the count below belongs to this navigation alone.
        opened.clear();
        NavigationAction navigation;
        navigation.url = QUrl(QString::fromLatin1(c.url));
        navigation.isMainFrame = c.mainFrame;
        navigation.userInitiated = c.userInitiated;
        navigation.opensNewWindow = c.newWindow;
        EXPECT_EQ(sheet->decidePolicy(webview, navigation), c.policy);
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u);
    }

    // A web request for a new window is cancelled and loaded here instead.
    serve(QStringLiteral("/window"), page("Window", ""));
    NavigationAction popup;
    popup.url = server.url(QStringLiteral("/window"));
    popup.opensNewWindow = true;
    EXPECT_EQ(sheet->decidePolicy(webview, popup), NavigationPolicyCancel);
    // The address alone could change before the page has arrived; the title shows that it was
    // really loaded.
    EXPECT_TRUE(waitUntil([&] { return webview.url() == popup.url && webview.title() == QStringLiteral("Window"); },
                          EngineTimeoutMs));
    EXPECT_TRUE(opened.empty());
}

TEST_F(WebviewSheetTest, TheInAppBrowserOpensWebAddressesAndDoneDismissesIt) {
    // Answered as HTML in spite of its ending, which gives the browser a page title to show.
    serve(QStringLiteral("/file.pdf"), page("The file", ""));
    auto browser = make<BrowserViewController>(server.url(QStringLiteral("/file.pdf")));
    browser->setModalPresentationStyle(ModalPresentationStyleOverCurrentContext);
    root->presentViewController(browser, false);
    ASSERT_TRUE(waitUntil([&] { return browser->navBar()->topItem()->title() == QStringLiteral("The file"); },
                          EngineTimeoutMs));
    // For a QRectF the bottom is exactly y plus height, so the page begins where the bar ends,
    // with neither gap nor overlap.
    EXPECT_EQ(browser->webView()->frame().top(), browser->navBar()->frame().bottom());

    // Fires the button's action directly instead of clicking it. The cast is unchecked, so the
    // item's view has to be a Control.
    static_cast<Control*>(browser->navBar()->topItem()->rightBarButtonItem()->view().get())
        ->sendActions(ControlEventTouchUpInside);
    EXPECT_TRUE(waitUntil([this] { return root->presentedViewController() == nullptr; }));

    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/x", "data:text/html,x"}) {
        EXPECT_FALSE(BrowserViewController::canOpen(QUrl(QString::fromLatin1(refused)))) << refused;
    }
    auto local = make<BrowserViewController>(QUrl(QStringLiteral("file:///etc/passwd")));
    // Building the view is the point where a load would start; the address that stays empty shows
    // that none did.
    local->view();
    EXPECT_TRUE(local->webView()->url().isEmpty());
}

} // namespace
