// The swipe recogniser's directions and limits, and the image browser it closes: growing from
// the thumbnail's frame to the inset frame, closing on a tap or a vertical swipe only.
#include "CellFixtures.h"

#include "platform/kit/ImageView.h"
#include "platform/kit/SwipeGestureRecognizer.h"
#include "ui/conversation/ORVMVImageBrowserView.h"

#include <gtest/gtest.h>

using namespace orv::platform::kit;
using orv::platform::kit::testing::flush;

namespace {

// A single flat colour is enough, because the tests look at the image's size and proportions and
// never at its pixels.
Image solidImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(255, 149, 0));
    return Image(image);
}

class SwipeGesture : public orv::test::KitFixture {};

class ImageBrowser : public orv::test::KitFixture {
protected:
    // The start frame is set before showInView, since that is where the growth begins. The flush
    // then runs the animation out and the layout pass settles the frames, so callers get a browser
    // at rest.
    std::shared_ptr<ORVMVImageBrowserView> show(QRectF startFrame) {
        auto browser = make<ORVMVImageBrowserView>();
        browser->setImage(solidImage(300, 100));
        browser->setStartFrame(startFrame);
        browser->showInView(*window);
        flush();
        window->layoutIfNeeded();
        return browser;
    }
};

} // namespace

TEST_F(SwipeGesture, DirectionsDistanceAndTime) {
    // Close to the middle of the 375 by 667 window, so that the longest move here, 80 points,
    // stays inside the view.
    const QPointF c(187, 333);
    // Each case gives the allowed directions, the finger's offset and how long the drag takes. The
    // rows bracket the limits: 80 points is enough and 45 is not, 200 ms is quick enough and 1000
    // ms is not. Sideways drift of 30 over 80 points (0.375) passes, while 40 over 80 (0.5) is
    // refused.
    struct Case {
        const char* name;
        unsigned mask;
        QPointF by;
        qint64 ms;
        bool recognised;
    } cases[] = {
        {"right", SwipeDirectionRight, {80, 0}, 200, true},
        {"left", SwipeDirectionLeft, {-80, 0}, 200, true},
        {"up", SwipeDirectionUp, {0, -80}, 200, true},
        {"down", SwipeDirectionDown, {0, 80}, 200, true},
        {"down, masked up and down", SwipeDirectionUp | SwipeDirectionDown, {0, 80}, 200, true},
        {"left, masked right", SwipeDirectionRight, {-80, 0}, 200, false},
        {"sideways, masked up and down", SwipeDirectionUp | SwipeDirectionDown, {80, 0}, 200, false},
        {"too short", SwipeDirectionDown, {0, 45}, 200, false},
        {"off axis by half", SwipeDirectionDown, {40, 80}, 200, false},
        {"slightly off axis", SwipeDirectionDown, {30, 80}, 200, true},
        {"too slow", SwipeDirectionDown, {0, 80}, 1000, false},
    };
    // Every case gets its own view and recogniser, and the view is removed at the end, so a drag
    // reaches only the recogniser under test.
    for (const auto& c_ : cases) {
        auto view = make<View>();
        view->setFrame(window->bounds());
        window->addSubview(view);
        auto swipe = std::make_shared<SwipeGestureRecognizer>(c_.mask);
        int recognised = 0;
        // Only the Ended state adds one. The expected count of exactly 1 therefore also fails if a
        // single drag is reported twice.
        swipe->setHandler([&](GestureRecognizer& r) { recognised += r.state() == GestureRecognizer::State::Ended; });
        view->addGestureRecognizer(swipe);
        drag(c, c + c_.by, c_.ms);
        EXPECT_EQ(recognised, c_.recognised ? 1 : 0) << c_.name;
        view->removeFromSuperview();
    }
}

TEST_F(ImageBrowser, GrowsFromTheThumbnailToTheInsetFrameAndBack) {
    const QRectF thumbnail(40, 300, 120, 90);
    auto browser = show(thumbnail);
    EXPECT_EQ(browser->superview(), window.get());
    EXPECT_EQ(browser->frame(), window->bounds());
    EXPECT_TRUE(browser->isExpanded());
    EXPECT_DOUBLE_EQ(browser->backgroundView()->alpha(), 0.8);
    EXPECT_EQ(browser->backgroundView()->frame(), window->bounds());
    // The window's 375 by 667 less 20 on each side: 375 - 40 = 335 and 667 - 40 = 627.
    EXPECT_EQ(browser->imageView()->frame(), QRectF(20, 20, 335, 627));
    EXPECT_EQ(browser->imageView()->contentMode(), ViewContentModeScaleAspectFit);
    EXPECT_TRUE(browser->imageView()->clipsToBounds());
    // Letterboxed: the whole image, at its own aspect, inside the inset frame.
    const QRectF placed = ImageView::placement(QSizeF(300, 100), browser->imageView()->bounds(),
        ViewContentModeScaleAspectFit);
    EXPECT_TRUE(browser->imageView()->bounds().contains(placed));
    // The 300 by 100 image keeps its ratio of 3, so its width is the limit: 335 wide gives about
    // 111.7 high, well within 627.
    EXPECT_DOUBLE_EQ(placed.width() / placed.height(), 3);

    // A layout pass while shown keeps the inset frame, following the covered view.
    window->setFrame(QRectF(0, 0, 667, 375));
    window->layoutIfNeeded();
    EXPECT_EQ(browser->backgroundView()->frame(), QRectF(0, 0, 667, 375));
    EXPECT_EQ(browser->imageView()->frame(), QRectF(20, 20, 627, 335));

    // hide() moves the model values to their targets at once, so the frame and alpha are checked
    // before the flush. Leaving the superview is checked after it, when the closing animation has
    // ended.
    browser->hide();
    EXPECT_FALSE(browser->isExpanded());
    // The start frame is kept as it was given, even though the window has changed size since.
    EXPECT_EQ(browser->imageView()->frame(), thumbnail);
    EXPECT_EQ(browser->imageView()->alpha(), 0);
    flush();
    EXPECT_EQ(browser->superview(), nullptr);
}

TEST_F(ImageBrowser, ZeroStartFrameGrowsFromTheCorner) {
    // While this object lives, animations take time on the manual clock instead of ending at once,
    // which is what makes a midway frame visible.
    orv::platform::kit::testing::RealMotion motion;
    auto browser = make<ORVMVImageBrowserView>();
    browser->setImage(solidImage(100, 300));
    browser->showInView(*window);
    orv::platform::kit::testing::advance(*clock, 100);
    // The presentation frame is the one on screen during the animation; frame() would already give
    // the target. With no start frame set, growth runs from an empty rectangle at the origin, so x
    // is still on its way from 0 to 20 and the width from 0 to 335.
    const QRectF midway = browser->imageView()->presentationFrame();
    EXPECT_GT(midway.width(), 0);
    EXPECT_LT(midway.width(), 335);
    EXPECT_LT(midway.x(), 20);
    // 400 ms in all since showing, by which time the growth has finished.
    orv::platform::kit::testing::advance(*clock, 300);
    EXPECT_EQ(browser->imageView()->presentationFrame(), QRectF(20, 20, 335, 627));
    browser->hide();
    orv::platform::kit::testing::advance(*clock, 400);
    EXPECT_EQ(browser->imageView()->frame(), QRectF());
    EXPECT_EQ(browser->superview(), nullptr);
}

TEST_F(ImageBrowser, ClosesOnATapOrAVerticalSwipeOnly) {
    const QPointF c(187, 333);
    struct Case {
        const char* name;
        QPointF by;
        bool closes;
    } cases[] = {
        {"tap", {0, 0}, true},
        {"swipe down", {0, 120}, true},
        {"swipe up", {0, -120}, true},
        {"swipe left", {-120, 0}, false},
        {"swipe right", {120, 0}, false},
    };
    for (const auto& c_ : cases) {
        auto browser = show(QRectF(40, 300, 120, 90));
        // A zero offset stands for the tap case, as a drag needs a distance.
        if (c_.by.isNull()) {
            tap(c);
        } else {
            drag(c, c + c_.by, 200);
        }
        flush();
        EXPECT_EQ(browser->superview() == nullptr, c_.closes) << c_.name;
        // Sideways swipes leave the browser open. Without this it would still cover the window
        // when the next case sends its touch.
        browser->removeFromSuperview();
    }
}
