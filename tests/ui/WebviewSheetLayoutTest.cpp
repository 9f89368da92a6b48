// The web-view sheet's frame over device class, size, orientation and keyboard, its chrome and
// the bridge's rules, without the browser engine (the sheets here load nothing), and a
// screenshot of the chrome with the page's placeholder.
#include "kit/KitFixture.h"

#include "model/ORVMessageAction.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/ProgressView.h"
#include "platform/kit/Screen.h"
#include "platform/kit/WebView.h"
#include "support/Screenshot.h"
#include "ui/screens/ORVWebviewViewController.h"

#include <QVariantMap>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

// Formats a rectangle for the failure messages. QString::arg writes a double with six significant
// digits by default, so frames that differ by less than that print alike.
std::string str(const QRectF& rect) {
    return QStringLiteral("(%1, %2, %3 x %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

// A call of present() builds a window, a root screen and a sheet anew, and TearDown() takes them
// down. The screen and the keyboard are shared by the whole process, so what a test sets on them
// has to be undone before the next one starts.
class WebviewSheetLayout : public ::testing::Test {
protected:
    // Runs more than once in some tests: the frame table calls it after each row and the motion
    // test before it gives up its clock, then gtest calls it again. Resetting an empty shared_ptr
    // does nothing, so the repeat has nothing to release.
    void TearDown() override {
        if (Keyboard::shared().isVisible()) {
            Keyboard::shared().simulateHide();
        }
        sheet.reset();
        root.reset();
        window.reset();
        kit::testing::flush();
        Screen::main().reset();
    }

    //! A sheet presented over a plain screen in a window of the screen's size. The action has no
    //! web address, so nothing loads.
    void present(QSizeF size, const QString& actionSize) {
        // Sets only the size. Device class, orientation and insets must be on the screen before
        // the call, because the layout happens in here.
        Screen::main().setBounds(QRectF(QPointF(), size));
        window = Window::make(size);
        root = make<ViewController>();
        root->view()->setBackgroundColor(Color(QColor(236, 236, 240)));
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        auto action = std::make_shared<ORVMessageAction>();
        action->setType(ORVMessageActionTypeWebview);
        action->setSize(actionSize);
        sheet = ORVWebviewViewController::initWithAction(action);
        sheet->setModalPresentationStyle(ModalPresentationStyleCustom);
        sheet->setModalTransitionStyle(ModalTransitionStyleCrossDissolve);
        root->presentViewController(sheet, true);
        // Flushed both before and after the layout so that callers can read settled frames at
        // once. In the motion test the clock stands still meanwhile, and the sheet is still at its
        // starting place on return.
        kit::testing::flush();
        window->layoutIfNeeded();
        kit::testing::flush();
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<ORVWebviewViewController> sheet;
};

// The container's frame is in the coordinates of the sheet's view, the web view's in those of the
// container. For the compact phone sheet, 450 + 44 + 318 = 812 is the view's bottom edge.
struct FrameCase {
    const char* name;
    bool pad;
    bool landscape;
    QSizeF window;
    EdgeInsets insets;
    QString size;
    // Height in points; zero means that the row never shows a keyboard.
    double keyboard;
    QRectF container;
    QRectF webview;
};

TEST_F(WebviewSheetLayout, SheetFrameByDeviceSizeOrientationAndKeyboard) {
    const EdgeInsets phone{44, 0, 34, 0};
    const EdgeInsets phoneLandscape{0, 44, 21, 44};
    const EdgeInsets pad{24, 0, 20, 0};
    const QSizeF phonePortrait(375, 812), phoneWide(812, 375), padPortrait(768, 1024);
    // Phone compact starts at 812 - 406 + 44 = 450. In landscape its height is 187.5 - 20 = 167.5,
    // and the page's is 167.5 - 32 + 21 = 156.5. The full pad sheet over a 400-point keyboard
    // would start at 624 - 716.8, above the limit, so it starts at 24 and keeps 600.
    const FrameCase cases[] = {
        // Anchored to the bottom, the lowest I.top points below the view; the page ends on the
        // view's bottom edge.
        {"phone compact", false, false, phonePortrait, phone, ORVMessageActionWebviewSizeCompact, 0,
         {0, 450, 375, 406}, {0, 44, 375, 318}},
        {"phone tall", false, false, phonePortrait, phone, ORVMessageActionWebviewSizeTall, 0,
         {0, 287.6, 375, 568.4}, {0, 44, 375, 480.4}},
        {"phone full", false, false, phonePortrait, phone, ORVMessageActionWebviewSizeFull, 0,
         {0, 44, 375, 812}, {0, 44, 375, 724}},
        {"phone, no size", false, false, phonePortrait, phone, QString(), 0, {0, 44, 375, 812}, {0, 44, 375, 724}},
        {"phone, unknown size", false, false, phonePortrait, phone, QStringLiteral("huge"), 0,
         {0, 44, 375, 812}, {0, 44, 375, 724}},
        // 20 points shorter, a 32-point bar, and the page reaches over the bottom inset.
        {"phone landscape compact", false, true, phoneWide, phoneLandscape, ORVMessageActionWebviewSizeCompact, 0,
         {44, 207.5, 724, 167.5}, {0, 32, 724, 156.5}},
        // Half the safe width, centred.
        {"pad compact", true, false, padPortrait, pad, ORVMessageActionWebviewSizeCompact, 0,
         {192, 307.2, 384, 409.6}, {0, 44, 384, 365.6}},
        {"pad full", true, false, padPortrait, pad, ORVMessageActionWebviewSizeFull, 0,
         {192, 153.6, 384, 716.8}, {0, 44, 384, 672.8}},
        // Up by the keyboard, never above I.top, never taller than what the keyboard leaves.
        {"phone compact, keyboard", false, false, phonePortrait, phone, ORVMessageActionWebviewSizeCompact, 300,
         {0, 150, 375, 406}, {0, 44, 375, 318}},
        {"phone full, keyboard", false, false, phonePortrait, phone, ORVMessageActionWebviewSizeFull, 300,
         {0, 44, 375, 512}, {0, 44, 375, 424}},
        // In landscape the top limit is 20.
        {"phone landscape compact, keyboard", false, true, phoneWide, phoneLandscape,
         ORVMessageActionWebviewSizeCompact, 150, {44, 57.5, 724, 167.5}, {0, 32, 724, 156.5}},
        {"phone landscape full, keyboard", false, true, phoneWide, phoneLandscape, ORVMessageActionWebviewSizeFull,
         150, {44, 20, 724, 225}, {0, 32, 724, 214}},
        // On a pad the sheet moves only when the keyboard would cover it: then its bottom lies on
        // the keyboard's top, cut where its top would pass I.top.
        {"pad compact, keyboard", true, false, padPortrait, pad, ORVMessageActionWebviewSizeCompact, 400,
         {192, 214.4, 384, 409.6}, {0, 44, 384, 365.6}},
        {"pad full, keyboard", true, false, padPortrait, pad, ORVMessageActionWebviewSizeFull, 400,
         {192, 24, 384, 600}, {0, 44, 384, 556}},
        {"pad compact, short keyboard", true, false, padPortrait, pad, ORVMessageActionWebviewSizeCompact, 200,
         {192, 307.2, 384, 409.6}, {0, 44, 384, 365.6}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        Screen::main().setIdiom(c.pad ? UserInterfaceIdiomPad : UserInterfaceIdiomPhone);
        Screen::main().setInterfaceOrientation(c.landscape ? InterfaceOrientationLandscapeLeft
                                                           : InterfaceOrientationPortrait);
        Screen::main().setSafeAreaInsets(c.insets);
        present(c.window, c.size);
        // The keyboard rises after the presentation, so these rows check that a sheet already laid
        // out moves. At a height of 300 on the portrait phone it covers 512 to 812.
        if (c.keyboard > 0) {
            Keyboard::shared().simulateShow(
                QRectF(0, c.window.height() - c.keyboard, c.window.width(), c.keyboard));
            kit::testing::flush();
        }
        // Products such as 0.7 * 812 have no exact binary form, so the frames are compared with a
        // tolerance.
        const auto near = [](const QRectF& a, const QRectF& b) {
            return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6 &&
                   std::abs(a.width() - b.width()) < 1e-6 && std::abs(a.height() - b.height()) < 1e-6;
        };
        EXPECT_TRUE(near(sheet->containerView()->frame(), c.container))
            << str(sheet->containerView()->frame()) << " expected " << str(c.container);
        EXPECT_TRUE(near(sheet->webview()->frame(), c.webview))
            << str(sheet->webview()->frame()) << " expected " << str(c.webview);
        const CornerRadii radii = sheet->containerView()->cornerRadii();
        EXPECT_EQ(radii.topLeft, 12);
        EXPECT_EQ(radii.topRight, 12);
        // A phone sheet runs to the bottom edge and keeps square corners there; a pad sheet floats
        // and is rounded all round.
        EXPECT_EQ(radii.bottomLeft, c.pad ? 12 : 0);
        EXPECT_EQ(radii.bottomRight, c.pad ? 12 : 0);
        // Clipping matters in landscape, where the page ends at 32 + 156.5 = 188.5 in a container
        // only 167.5 high.
        EXPECT_TRUE(sheet->containerView()->clipsToBounds());
        // The progress bar lies on the hairline along the bar's bottom.
        const double bar = sheet->navBar()->frame().height();
        // Under a 44-point bar the progress covers 42 to 44 and the hairline 43 to 44, so they
        // share the last point.
        EXPECT_EQ(sheet->progressView()->frame(), QRectF(0, bar - 2, c.container.width(), 2));
        EXPECT_EQ(sheet->separatorView()->frame(), QRectF(0, bar - 1, c.container.width(), 1));
        if (c.keyboard > 0) {
            Keyboard::shared().simulateHide();
            kit::testing::flush();
            EXPECT_EQ(sheet->keyboardHeight(), 0);
        }
        TearDown();
    }
}

// The manual clock goes in before the sheet is presented, so time passes only through advance()
// and the positions can be read in mid-motion.
TEST_F(WebviewSheetLayout, TheSheetSlidesInFromTheBottomAndOutBeforeTheDismissal) {
    auto clock = std::make_shared<ManualClock>();
    Clock::setCurrent(clock);
    {
        kit::testing::RealMotion motion;
        present(QSizeF(375, 667), ORVMessageActionWebviewSizeCompact);
        EXPECT_TRUE(sheet->shouldAnimateInTransition());
        // The presentation frame follows the motion, while frame() holds the layout's value. At
        // 667, the window's height, the sheet is still wholly below the edge.
        EXPECT_EQ(sheet->containerView()->presentationFrame().y(), 667);
        kit::testing::advance(*clock, 100);
        const double halfway = sheet->containerView()->presentationFrame().y();
        // Compact rests at 667 / 2 = 333.5. Strict bounds on both sides show that the slide is
        // under way without fixing its curve.
        EXPECT_GT(halfway, 333.5);
        EXPECT_LT(halfway, 667);
        kit::testing::advance(*clock, 400);
        EXPECT_FALSE(sheet->shouldAnimateInTransition());
        EXPECT_EQ(sheet->containerView()->presentationFrame().y(), 333.5);

        // The second call comes while the sheet is already closing and must neither cut the slide
        // short nor upset the dismissal.
        sheet->close();
        sheet->close();
        kit::testing::advance(*clock, 100);
        // The sheet has to stay presented while it slides out; dismissing it at once would hide
        // the motion.
        EXPECT_EQ(root->presentedViewController(), sheet.get());
        kit::testing::advance(*clock, 1000);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(sheet->containerView()->frame().y(), 667);
    }
    // Taken down by hand while the manual clock is still installed, so that the sheet does not
    // outlive the clock it was animated with.
    TearDown();
    Clock::setCurrent(nullptr);
}

TEST_F(WebviewSheetLayout, OnlyDictionaryBodiesOfTheTwoCommandsCount) {
    present(QSizeF(375, 667), ORVMessageActionWebviewSizeTall);
    const QString name = ORVWebviewViewController::ScriptMessageHandlerName;
    // Builds a body as the bridge expects it, a QVariant that holds a QVariantMap. A key given
    // twice keeps its last value.
    const auto map = [](std::initializer_list<std::pair<QString, QVariant>> entries) {
        QVariantMap body;
        for (const auto& [key, value] : entries) {
            body.insert(key, value);
        }
        return QVariant(body);
    };

    sheet->didReceiveScriptMessage(name, map({{QStringLiteral("type"), QStringLiteral("SET_TITLE")},
                                              {QStringLiteral("title"), QStringLiteral("Order")}}));
    EXPECT_EQ(sheet->title(), QStringLiteral("Order"));
    EXPECT_EQ(sheet->navBar()->topItem()->title(), QStringLiteral("Order"));
    // Not dictionaries, another type, another handler name: nothing.
    sheet->didReceiveScriptMessage(name, QVariant(QStringLiteral("CLOSE_WEBVIEW")));
    sheet->didReceiveScriptMessage(name, QVariant(QVariantList{QStringLiteral("CLOSE_WEBVIEW")}));
    // The type is compared with its case, so the lower-case spelling is no command.
    sheet->didReceiveScriptMessage(name, map({{QStringLiteral("type"), QStringLiteral("close_webview")}}));
    sheet->didReceiveScriptMessage(QStringLiteral("other"), map({{QStringLiteral("type"), QStringLiteral("CLOSE_WEBVIEW")}}));
    // Gives a dismissal that one of these bodies had wrongly started the chance to finish, so that
    // the checks below would notice it.
    kit::testing::flush();
    EXPECT_EQ(root->presentedViewController(), sheet.get());
    EXPECT_EQ(sheet->title(), QStringLiteral("Order"));
    // A title that is missing clears it.
    sheet->didReceiveScriptMessage(name, map({{QStringLiteral("type"), QStringLiteral("SET_TITLE")}}));
    EXPECT_EQ(sheet->title(), QString());

    // Comes last because it ends the sheet. It also shows that the handler still works after the
    // bodies it ignored.
    sheet->didReceiveScriptMessage(name, map({{QStringLiteral("type"), QStringLiteral("CLOSE_WEBVIEW")}}));
    kit::testing::flush();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(WebviewSheetLayout, ProgressShowsOnlyBetweenNoneAndAll) {
    present(QSizeF(375, 667), ORVMessageActionWebviewSizeTall);
    // A sheet whose action has no web address shows the failure at once.
    EXPECT_FALSE(sheet->errorMessageView()->isHidden());
    // The centre is compared with the centre of the web view's frame, not of its bounds, so both
    // are in the container's coordinates.
    EXPECT_EQ(sheet->errorMessageView()->center(), sheet->webview()->frame().center());
    EXPECT_EQ(sheet->progressView()->progressViewStyle(), ProgressViewStyleBar);
    EXPECT_TRUE(sheet->progressView()->isHidden());
}

TEST_F(WebviewSheetLayout, WebviewSheetChromeScreenshot) {
    present(QSizeF(375, 667), ORVMessageActionWebviewSizeTall);
    // With no page to drive the chrome, its state is set by hand after the presentation: the
    // failure text is hidden again and the progress stopped partway, which makes the picture
    // repeatable.
    sheet->setTitle(QStringLiteral("Order details"));
    sheet->setBackButtonShown(true);
    sheet->errorMessageView()->setHidden(true);
    sheet->progressView()->setProgress(0.4f);
    sheet->progressView()->setHidden(false);
    kit::testing::flush();
    EXPECT_SCREENSHOT(kit::testing::render(*window), "tests/ui/screenshots/webview-sheet.png");
}

} // namespace
