// The progress button's states and frames, and the check mark's geometry.
#include "CellFixtures.h"

#include "platform/kit/Label.h"
#include "platform/kit/ShapeView.h"
#include "ui/conversation/ORVActionButton.h"
#include "ui/conversation/ORVCheckmarkView.h"
#include "ui/conversation/ORVProgressButton.h"

#include <gtest/gtest.h>

using namespace orv::platform::kit;
using orv::test::CellFixture;

namespace {

// Puts one 200 by 45 button in the window, centred on x = 150. The width changes in these tests
// keep that centre, which is where the expected x values come from.
class ProgressButton : public CellFixture {
protected:
    void SetUp() override {
        CellFixture::SetUp();
        button->setTitle(QStringLiteral("Pay"));
        button->setFrame(QRectF(50, 77.5, 200, 45));
        window->addSubview(button);
    }
    std::shared_ptr<ORVProgressButton> button = make<ORVProgressButton>();
};

TEST_F(ProgressButton, ShrinksToASquareWhileProcessingAndResetsToAWidth) {
    button->setShrinkOnProcessing(true);
    button->setProcessing(true);
    orv::platform::kit::testing::flush();
    // The square's side is the button's height, 45, and it stays centred: 150 - 22.5 = 127.5.
    EXPECT_EQ(button->frame(), QRectF(127.5, 77.5, 45, 45));
    EXPECT_TRUE(button->activityIndicator()->isAnimating());
    // The title is faded out rather than removed, so leaving the processing state only has to
    // restore its alpha.
    EXPECT_EQ(button->titleLabel()->alpha(), 0);
    EXPECT_EQ(button->activityIndicator()->center(), QPointF(22.5, 22.5));

    // Leaving processing keeps the square.
    button->setProcessing(false);
    orv::platform::kit::testing::flush();
    EXPECT_EQ(button->frame(), QRectF(127.5, 77.5, 45, 45));
    EXPECT_EQ(button->titleLabel()->alpha(), 1);

    // Processing is turned on again so the reset has something to end: it must stop the spinner
    // and bring back the title as well as widen the button.
    button->setProcessing(true);
    button->resetToWidth(200);
    orv::platform::kit::testing::flush();
    EXPECT_EQ(button->frame(), QRectF(50, 77.5, 200, 45));
    EXPECT_EQ(button->titleLabel()->alpha(), 1);
    EXPECT_FALSE(button->activityIndicator()->isAnimating());
}

TEST_F(ProgressButton, MovesThroughTheShrinkInTime) {
    // Without real motion there would be no intermediate frame to look at.
    orv::platform::kit::testing::RealMotion motion;
    button->setShrinkOnProcessing(true);
    button->setProcessing(true);
    // The model is square at once; what is drawn gets there in 0.2 s.
    EXPECT_EQ(button->frame(), QRectF(127.5, 77.5, 45, 45));
    orv::platform::kit::testing::advance(*clock, 100);
    const QRectF halfway = button->presentationFrame();
    EXPECT_GT(halfway.width(), 45);
    EXPECT_LT(halfway.width(), 200);
    EXPECT_DOUBLE_EQ(halfway.center().x(), 150);
    // 250 ms in total, past the end of the 200 ms shrink.
    orv::platform::kit::testing::advance(*clock, 150);
    EXPECT_EQ(button->presentationFrame(), QRectF(127.5, 77.5, 45, 45));

    button->resetToWidth(200);
    // Growing back is finished after 200 ms too, and the spinner has stopped by then.
    orv::platform::kit::testing::advance(*clock, 200);
    EXPECT_EQ(button->presentationFrame(), QRectF(50, 77.5, 200, 45));
    EXPECT_FALSE(button->activityIndicator()->isAnimating());
}

TEST_F(ProgressButton, KeepsItsFrameWhenNotShrinking) {
    button->setProcessing(true);
    orv::platform::kit::testing::flush();
    EXPECT_EQ(button->frame(), QRectF(50, 77.5, 200, 45));
}

TEST_F(ProgressButton, SlidesInAndOutOnlyOnAChange) {
    // A new button counts as not shown although its alpha is 1. Only this mismatch makes the next
    // call telling: had it not returned early, the alpha would have dropped to 0.
    EXPECT_FALSE(button->shown());
    EXPECT_EQ(button->alpha(), 1);
    button->setShown(false);    // already not shown: nothing happens
    EXPECT_EQ(button->alpha(), 1);

    // Made transparent by hand so that sliding in has a visible effect to check.
    button->setAlpha(0);
    button->setShown(true);
    orv::platform::kit::testing::flush();
    EXPECT_TRUE(button->shown());
    EXPECT_EQ(button->alpha(), 1);
    EXPECT_EQ(button->transform(), QTransform());

    button->setShown(false);
    orv::platform::kit::testing::flush();
    EXPECT_EQ(button->alpha(), 0);
    // The slide's offset is taken back at the end in both directions, so a hidden button rests at
    // the identity and only its alpha keeps it out of sight.
    EXPECT_EQ(button->transform(), QTransform());
    button->setShown(false);
    EXPECT_EQ(button->alpha(), 0);
}

TEST_F(ProgressButton, LeavesTheCheckMarkAfterAReset) {
    button->setProcessing(true);
    button->setCompleted();
    orv::platform::kit::testing::flush();
    EXPECT_FALSE(button->checkmarkView()->isHidden());
    EXPECT_EQ(button->checkmarkView()->transform(), QTransform());
    // The reset restores the title and the width but does not hide the check mark. The new x is
    // 150 - 160 / 2 = 70.
    button->resetToWidth(160);
    orv::platform::kit::testing::flush();
    EXPECT_EQ(button->titleLabel()->alpha(), 1);
    EXPECT_FALSE(button->checkmarkView()->isHidden());
    EXPECT_EQ(button->frame(), QRectF(70, 77.5, 160, 45));
}

TEST(Checkmark, BendsBelowTheCentre) {
    auto view = make<ORVCheckmarkView>();
    view->setFrame(QRectF(0, 0, 45, 45));
    view->layoutIfNeeded();
    // In a 45-point square the centre is 22.5, so the bend sits 2.15 to its left and 8.6 below it,
    // as y grows downwards.
    EXPECT_NEAR(view->checkmarkMidPoint().x(), 20.35, 1e-9);
    EXPECT_NEAR(view->checkmarkMidPoint().y(), 31.1, 1e-9);
    const QPainterPath& path = view->checkmark()->path();
    // A start point and two line ends, of which the last is the tip of the long arm.
    ASSERT_EQ(path.elementCount(), 3);
    // The expected tip is rounded to two decimals, hence the wider tolerance.
    EXPECT_NEAR(path.elementAt(2).x, 38.97, 0.005);
    EXPECT_NEAR(path.elementAt(2).y, 8.68, 0.005);
    EXPECT_EQ(view->checkmark()->frame(), QRectF(0, 0, 45, 45));
    // Only the part of the path between 30% and 85% of its length is drawn, so the visible mark is
    // shorter than the path's points suggest.
    EXPECT_EQ(view->checkmark()->strokeStart(), 0.3);
    EXPECT_EQ(view->checkmark()->strokeEnd(), 0.85);

    // The view has already been laid out at 45 points, so this also checks that shrinking to
    // nothing rebuilds the path with the same three elements.
    view->setFrame(QRectF());
    view->layoutIfNeeded();    // a degenerate path, no failure
    EXPECT_EQ(view->checkmark()->path().elementCount(), 3);
}

TEST(ActionButton, RoundsItsCornersUnlessMadeWithAStyle) {
    // The two ways of making the button differ: the plain one rounds by 9, the one given a spinner
    // style stays square.
    EXPECT_EQ(make<ORVActionButton>()->cornerRadius(), 9);
    EXPECT_EQ(make<ORVActionButton>(ActivityIndicatorViewStyleGray)->cornerRadius(), 0);
}

} // namespace
