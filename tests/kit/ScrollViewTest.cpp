// The scroll view through real drags and the wheel: ranges with negative insets, the target
// hook, rubber-banding, nesting by axis, and its own animations on the clock.
#include "KitFixture.h"

#include "platform/kit/Animator.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/TouchDispatcher.h"

#include <vector>

using namespace orv::platform::kit;

namespace {

// Notes what the scroll view reports while simulated touches and wheel events move it. The drag
// helper feeds the touches, the scroll view turns them into offsets and calls this delegate, and
// the tests compare the notes with the final offset. Most tests read the settled offset straight
// after the drag; those that hold a RealMotion have to advance the clock to see movement. A drag
// made without a lift leaves the finger down, so the test itself ends or cancels that touch.
class Recorder : public ScrollViewDelegate {
public:
    // One vertical offset for each didScroll, in order, so tests can check both how many reports
    // came and that they do not run backwards.
    std::vector<double> scrolled;
    QPointF velocity;
    QPointF proposed;
    std::optional<QPointF> replacement;
    int endedDragging = 0, endedDecelerating = 0;
    bool willDecelerate = false;

    void didScroll(ScrollView& view) override { scrolled.push_back(view.contentOffset().y()); }
    // The proposal is copied before the target is overwritten, so a test still sees what the
    // scroll view had chosen. The target is a reference: without a replacement it goes back
    // unchanged.
    void willEndDragging(ScrollView&, QPointF v, QPointF& target) override {
        velocity = v;
        proposed = target;
        if (replacement)
            target = *replacement;
    }
    void didEndDragging(ScrollView&, bool decelerate) override {
        ++endedDragging;
        willDecelerate = decelerate;
    }
    void didEndDecelerating(ScrollView&) override { ++endedDecelerating; }
};

class ScrollViewTest : public orv::test::KitFixture {
protected:
    // The base set-up comes first because the window is used below. A 600-point viewport over 1600
    // points gives offsets from 0 to 1000; the content is as wide as the frame, so there is no
    // horizontal range.
    void SetUp() override {
        KitFixture::SetUp();
        scroll = make<ScrollView>();
        scroll->setFrame(QRectF(0, 0, 375, 600));
        scroll->setContentSize(QSizeF(375, 1600));
        scroll->setDelegate(recorder);
        window->addSubview(scroll);
    }

    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(ScrollViewTest, DefaultsAndOffsetsThatSettersNeverMove) {
    EXPECT_TRUE(scroll->clipsToBounds());
    EXPECT_TRUE(scroll->bounces());
    scroll->setContentOffset({0, 300});
    // With these sizes and insets the range shrinks to the single offset 38 (100 + 200 - 600 is
    // below it), yet 300 has to stay. The one didScroll recorded below comes from
    // setContentOffset.
    scroll->setContentSize(QSizeF(375, 100));
    scroll->setContentInset({-38, 0, 200, 0});
    EXPECT_EQ(scroll->contentOffset(), QPointF(0, 300));
    EXPECT_EQ(recorder->scrolled, (std::vector<double>{300}));
}

TEST_F(ScrollViewTest, DragsSettleWithinRangesOfNegativeInsets) {
    struct Case {
        const char* name;
        EdgeInsets insets;
        double content;
        // The offset moves against the finger: a positive y pulls the content down and lowers the
        // offset.
        QPointF dragBy; // finger movement
        double restsAt;
    };
    // Insets are given top first and bottom third. The ends come from content + bottom - 600, such
    // as 1600 - 100 - 600 = 900. In the last case 1600 - 800 - 600 = 200 lies below the minimum of
    // 300, so 300 wins.
    const Case cases[] = {
        {"pulled down past the top: back to the top", {}, 1600, {0, 200}, 0},
        {"a negative top inset: the top lies 38 points in", {-38, 0, 0, 0}, 1600, {0, 200}, 38},
        {"pushed up past the end: back to content minus viewport", {}, 1600, {0, -3000}, 1000},
        {"a negative bottom inset ends 100 points early", {0, 0, -100, 0}, 1600, {0, -3000}, 900},
        {"a positive bottom inset ends later", {0, 0, 53, 0}, 1600, {0, -3000}, 1053},
        {"negative insets leaving no range pin the offset", {-300, 0, -800, 0}, 1600, {0, -3000}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentInset(c.insets);
        scroll->setContentSize(QSizeF(375, c.content));
        // The cases share one scroll view and the setters leave the offset alone, so each case has
        // to move to its own start or it would begin where the previous one came to rest.
        scroll->setContentOffset(scroll->minimumContentOffset());
        drag({100, 300}, QPointF(100, 300) + c.dragBy, 300, 30);
        EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), c.restsAt);
        EXPECT_FALSE(scroll->isDragging());
    }
}

TEST_F(ScrollViewTest, BeyondTheEdgeADragIsRubberBanded) {
    // The finger stays down so that the stretched offset can be read before it springs back.
    drag({100, 100}, {100, 300}, 200, 10, /*lift*/ false);
    const double shown = scroll->contentOffset().y();
    EXPECT_LT(shown, 0);
    EXPECT_GT(shown, -200);
    // The whole 200 points count as overshoot, with nothing lost to recognising the drag: 0.55 *
    // 200 / 600 is about 0.183, which gives an offset near -92.96.
    EXPECT_NEAR(shown, -(1 - 1 / (0.55 * 200 / 600 + 1)) * 600, 1e-9);
    // Lifts the finger the drag left down; after the flush the offset has to be back at the edge.
    TouchDispatcher::shared().ended({100, 300});
    orv::platform::kit::testing::flush();
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 0);
    scroll->setBounces(false);
    drag({100, 100}, {100, 300}, 200, 10, false);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 0);
    TouchDispatcher::shared().ended({100, 300});
}

TEST_F(ScrollViewTest, TheTargetHookGetsVelocityInPointsPerMillisecondAndMayMoveTheTarget) {
    scroll->setContentOffset({0, 200});
    // The finger moves up 100 points in 100 ms: the offset grows at 1 pt/ms.
    drag({100, 400}, {100, 300}, 100, 10);
    EXPECT_NEAR(recorder->velocity.y(), 1.0, 1e-9);
    EXPECT_EQ(recorder->velocity.x(), 0); // no horizontal range
    // The drag ends at 200 + 100 = 300, and 1 pt/ms adds 499, so the proposal is 799. That is
    // within the range of 1000, so the view comes to rest exactly there.
    EXPECT_NEAR(recorder->proposed.y(), 300 + 1.0 * 0.998 / 0.002, 1e-6);
    EXPECT_TRUE(recorder->willDecelerate);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), recorder->proposed.y());

    // A paging delegate snaps the target; a target outside the range is clamped.
    for (double snapped : {400.0, 5000.0}) {
        // The first target is used as it is; 5000 is cut to 1600 - 600 = 1000. Neither depends on
        // where the previous pass left the offset.
        recorder->replacement = QPointF(0, snapped);
        drag({100, 400}, {100, 300}, 100, 10);
        EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), std::min(snapped, 1000.0));
    }
    // A faster rate travels less.
    recorder->replacement.reset();
    // Back to 200 so that the drag ends at 300 again. With the replacement gone, a rate of 0.99
    // adds 99 points and the view rests at 399.
    scroll->setContentOffset({0, 200});
    scroll->setDecelerationRate(0.99);
    drag({100, 400}, {100, 300}, 100, 10);
    EXPECT_NEAR(scroll->contentOffset().y(), 300 + 0.99 / 0.01, 1e-6);
}

TEST_F(ScrollViewTest, ANestedStripTakesOnlyTheDragsAlongItsAxis) {
    auto strip = make<ScrollView>();
    strip->setFrame(QRectF(0, 100, 375, 150));
    // The strip can move 1200 - 375 = 825 points sideways. Its content is exactly as high as its
    // frame, so it has no vertical range and upward drags are left to the outer view.
    strip->setContentSize(QSizeF(1200, 150));
    scroll->addSubview(strip);

    drag({200, 170}, {100, 170}, 200, 10, false);
    EXPECT_DOUBLE_EQ(strip->contentOffset().x(), 100);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 0);
    TouchDispatcher::shared().cancelled();

    strip->setContentOffset({});
    // This drag also starts on the strip, but runs upwards, so the 80 points go to the outer view.
    drag({200, 200}, {200, 120}, 200, 10, false);
    EXPECT_DOUBLE_EQ(strip->contentOffset().x(), 0);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 80);
    TouchDispatcher::shared().cancelled();

    // The wheel goes to the deepest view that can move that way, clamped.
    scroll->setContentOffset({});
    using orv::platform::kit::testing::wheel;
    EXPECT_TRUE(wheel(*window, {200, 170}, {0, 40}));
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 40);
    // The outer view has moved by 40, so the strip now covers 60 to 210 in the window and a point
    // at 130 still hits it.
    EXPECT_TRUE(wheel(*window, {200, 130}, {5000, 0}));
    EXPECT_DOUBLE_EQ(strip->contentOffset().x(), 825);
    EXPECT_FALSE(wheel(*window, {200, 130}, {10, 0})); // at its end: nobody takes it
    EXPECT_TRUE(wheel(*window, {200, 500}, {0, -1000}));
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 0);
}

TEST_F(ScrollViewTest, ScrollRectToVisibleMovesTheLeastDistance) {
    scroll->setContentInset({0, 0, 100, 0}); // visible: 500 points
    // The rect ends at 590 and 500 points are visible, so the least move is 590 - 500 = 90.
    scroll->scrollRectToVisible(QRectF(0, 550, 10, 40), false);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 90);
    scroll->scrollRectToVisible(QRectF(0, 100, 10, 40), false); // already visible
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 90);
    scroll->scrollRectToVisible(QRectF(0, 50, 10, 40), false);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 50);
    scroll->scrollRectToVisible(QRectF(0, 700, 10, 800), false); // taller: aligned by its top
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 700);
    // Showing the rect would take an offset of 2510; the range ends at 1600 + 100 - 600 = 1100.
    scroll->scrollRectToVisible(QRectF(0, 3000, 10, 10), false); // clamped
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 1100);
}

TEST_F(ScrollViewTest, AnimatedOffsetsMoveTheModelFrameByFrameOverAThirdOfASecond) {
    const orv::platform::kit::testing::RealMotion motion;
    scroll->setContentOffset({0, 300}, true);
    // The animated setter leaves the model where it is until the clock advances.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 0);
    orv::platform::kit::testing::advance(*clock, 150);
    // Half the distance after 150 ms puts the whole movement at 300 ms, so the next 200 ms run
    // past its end.
    EXPECT_NEAR(scroll->contentOffset().y(), 150, 1e-6); // ease-in-out is symmetric
    orv::platform::kit::testing::advance(*clock, 200);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 300);
    EXPECT_GE(recorder->scrolled.size(), 10u);
    for (std::size_t i = 1; i < recorder->scrolled.size(); ++i)
        EXPECT_GE(recorder->scrolled[i], recorder->scrolled[i - 1]);

    // A deceleration runs on the clock too and ends with didEndDecelerating.
    drag({100, 400}, {100, 300}, 100, 10);
    EXPECT_TRUE(scroll->isDecelerating());
    EXPECT_EQ(recorder->endedDecelerating, 0);
    // Longer than the 3 seconds that the geometry tests allow a deceleration at most, so it must
    // have finished. The drag took the offset from 300 to 400, and the flick adds 499.
    orv::platform::kit::testing::advance(*clock, 3100);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(recorder->endedDecelerating, 1);
    EXPECT_NEAR(scroll->contentOffset().y(), 400 + 0.998 / 0.002, 1e-6);
}

TEST_F(ScrollViewTest, InsideAnAnimationBlockTheOffsetAnimatesThePresentation) {
    const orv::platform::kit::testing::RealMotion motion;
    // Unlike the animated setter, which moves the model frame by frame, an animation block sets
    // the model at once and lets the presentation follow. Code reading contentOffset inside or
    // just after the block sees the final value.
    Animator::animate(0.25, [this] { scroll->setContentOffset({0, 200}); });
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 200); // the model at once
    EXPECT_DOUBLE_EQ(scroll->presentationBounds().y(), 0);
    orv::platform::kit::testing::advance(*clock, 300);
    EXPECT_DOUBLE_EQ(scroll->presentationBounds().y(), 200);
}

} // namespace
