// Screen-form tests, bar heights, fixed colours and safe bounds.
#include "foundation/ORVLookHelpers.h"

#include "platform/kit/Make.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/Testing.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "platform/kit/Screen.h"
#include "platform/kit/View.h"

#include <gtest/gtest.h>

using namespace orv::platform::kit;

namespace {

class LookHelpers : public ::testing::Test {
protected:
    // The tests write to the one shared main screen, so it is reset after each; otherwise bounds,
    // orientation or the pad idiom set by one test would leak into the next.
    void TearDown() override { Screen::main().reset(); }
};

TEST_F(LookHelpers, TellTheScreenFormInPortraitTerms) {
    // The rows sit on both sides of each limit: 480 points is not tall but 568 is, 320 is not wide
    // but 375 is, and 375 is not extra wide but 414 is.
    const struct {
        QRectF bounds;
        InterfaceOrientation orientation;
        bool statusBarHidden;
        // The size with the short side first, whichever way the device is held: bounds of 568 x
        // 320 must give 320 x 568.
        QSizeF absolute;
        bool tall, wide, extraWide;
        // Includes the status bar when it shows. The narrow phone on its side has a bar of 32, so
        // 52 with the 20-point status bar; portrait gives 44, or 64 with it. The 414-point phone
        // keeps 44 even in landscape.
        double navBar;
    } cases[] = {
        {{0, 0, 568, 320}, InterfaceOrientationLandscapeLeft, true, {320, 568}, true, false, false, 32},
        {{0, 0, 568, 320}, InterfaceOrientationLandscapeRight, false, {320, 568}, true, false, false, 52},
        {{0, 0, 896, 414}, InterfaceOrientationLandscapeLeft, true, {414, 896}, true, true, true, 44},
        {{0, 0, 375, 667}, InterfaceOrientationPortrait, false, {375, 667}, true, true, false, 64},
        {{0, 0, 320, 480}, InterfaceOrientationPortrait, true, {320, 480}, false, false, false, 44},
    };
    for (const auto& c : cases) {
        // Each row sets all three properties, so no row depends on what the one before it left
        // behind.
        Screen::main().setBounds(c.bounds);
        Screen::main().setInterfaceOrientation(c.orientation);
        Screen::main().setStatusBarHidden(c.statusBarHidden);
        EXPECT_EQ(ORVAbsoluteScreenSize(), c.absolute);
        EXPECT_EQ(ORVIsTallScreenDevice(), c.tall);
        EXPECT_EQ(ORVIsWideScreenDevice(), c.wide);
        EXPECT_EQ(ORVIsExtraWideScreenDevice(), c.extraWide);
        EXPECT_EQ(ORVNavBarHeight(), c.navBar) << c.bounds.width();
        EXPECT_EQ(ORVStatusBarHeight(), c.statusBarHidden ? 0 : 20);
    }
    // A pad held sideways keeps the full bar.
    Screen::main().setIdiom(UserInterfaceIdiomPad);
    // Same bounds, orientation and hidden status bar as the first table row, where the bar is 32,
    // so the idiom alone accounts for the 44 expected below.
    Screen::main().setBounds(QRectF(0, 0, 568, 320));
    Screen::main().setInterfaceOrientation(InterfaceOrientationLandscapeLeft);
    Screen::main().setStatusBarHidden(true);
    EXPECT_TRUE(ORVIsIpad());
    EXPECT_FALSE(ORVIsLayoutPhoneInLandscape());
    EXPECT_EQ(ORVNavBarHeight(), 44);
}

TEST_F(LookHelpers, MixFixedColours) {
    EXPECT_EQ(ORVColorFromHex(0xAAFF2851u), ORVRedColor());
    EXPECT_EQ(ORVLightGrayColor().resolved(), QColor(203, 203, 203));
    EXPECT_EQ(ORVMediumGrayColor().resolved(), QColor(178, 178, 178));
    // With false the result is a fixed colour; with true it is a dynamic one whose light variant
    // is the same gray.
    EXPECT_EQ(ORVExtraDarkGrayColor(false), Color(QColor(34, 34, 34)));
    EXPECT_EQ(ORVExtraDarkGrayColor(true).light(), QColor(34, 34, 34));
    EXPECT_TRUE(ORVExtraDarkGrayColor(true).isDynamic());
    // QColor keeps alpha as a 16-bit integer, so 0.1 does not come back exactly and needs a
    // tolerance.
    EXPECT_NEAR(ORVSaturatedColorForColor(ORVRedColor()).resolved().alphaF(), 0.1, 1e-4);
    // Without settings the host colours are the system's.
    EXPECT_EQ(ORVConversationAccentColor(), Color::systemBlue());
    EXPECT_EQ(ORVUserMessageTextColor(), Color::white());
}

TEST_F(LookHelpers, LeaveTheBoundsOriginOutOfTheSafeBounds) {
    auto view = make<View>();
    view->setFrame(QRectF(0, 0, 200, 300));
    // An origin of y = 100 is what a scrolled view has. The safe bounds must keep the size but
    // start at zero.
    view->setBounds(QRectF(0, 100, 200, 300));
    EXPECT_EQ(ORVSafeBoundsForView(view.get()), QRectF(0, 0, 200, 300));
    // Without a view the helpers return an empty rectangle and zero insets, so callers need no
    // null check of their own.
    EXPECT_EQ(ORVSafeBoundsForView(nullptr), QRectF());
    const EdgeInsets none = ORVSafeAreaInsetsForView(nullptr);
    EXPECT_EQ(none.top + none.left + none.bottom + none.right, 0);
}

} // namespace

TEST_F(LookHelpers, FindTheTopMostControllerThroughPresentationsAndNavigation) {
    // This runs before the test makes its window, so there is no root controller to start from.
    EXPECT_EQ(ORVGetTopMostViewControllerOfRootWindow(), nullptr);
    EXPECT_EQ(ORVGetTopMostViewController(nullptr), nullptr);
    auto window = Window::make(QSizeF(375, 667));
    auto root = make<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    EXPECT_EQ(ORVGetTopMostViewControllerOfRootWindow(), root.get());

    // A navigation controller whose visible controller presents an alert: the alert.
    auto list = make<ViewController>();
    auto screen = make<ViewController>();
    auto navigation = make<NavigationController>(list);
    // With two controllers on the stack the test can tell the visible one, screen, from the first
    // one, list.
    navigation->pushViewController(screen, false);
    root->presentViewController(navigation, false);
    orv::platform::kit::testing::flush();
    // The path is root, then the presented navigation controller, then the top of its stack.
    EXPECT_EQ(ORVGetTopMostViewControllerOfRootWindow(), screen.get());
    auto alert = make<ViewController>();
    alert->setModalPresentationStyle(ModalPresentationStyleOverCurrentContext);
    screen->presentViewController(alert, false);
    orv::platform::kit::testing::flush();
    EXPECT_EQ(ORVGetTopMostViewControllerOfRootWindow(), alert.get());
    // The search may start anywhere on the chain: from the navigation controller or from the root
    // it ends at the same alert.
    EXPECT_EQ(ORVGetTopMostViewController(navigation.get()), alert.get());
    EXPECT_EQ(ORVGetTopMostViewController(root.get()), alert.get());

    // A navigation controller without controllers is its own top.
    auto empty = make<NavigationController>(nullptr);
    EXPECT_EQ(ORVGetTopMostViewController(empty.get()), empty.get());
}
