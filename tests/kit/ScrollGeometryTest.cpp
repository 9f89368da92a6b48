// Offset ranges, rubber-banding and flick targets, apart from any view.
#include "platform/kit/ScrollGeometry.h"

#include <gtest/gtest.h>

using namespace orv::platform::kit;

namespace {

// Feeds literal numbers to the static functions of ScrollGeometry, so the tests share no state and
// may run in any order. A table of insets is run through the range functions, which have to agree
// with one another. The other two tests follow one gesture: a raw offset resisted beyond an edge,
// then the target, duration and progress of the movement after release.
TEST(ScrollGeometry, OffsetRangesIncludingNegativeInsets) {
    struct Case {
        const char* name;
        // The rows follow min = -leading and max = content + trailing - viewport, raised to min
        // when it falls below. For example, 1000 + 53 - 600 = 453, while 1000 - 300 - 600 = 100 is
        // raised to 200. Scrolling needs max above min.
        double leading, content, trailing, viewport;
        double min, max;
        bool scrolls;
    };
    const Case cases[] = {
        {"no insets, taller content", 0, 1000, 0, 600, 0, 400, true},
        {"content shorter than the viewport", 0, 300, 0, 600, 0, 0, false},
        {"positive insets widen the range", 10, 1000, 53, 600, -10, 453, true},
        {"a bottom inset lets short content scroll", 0, 300, 400, 600, 0, 100, true},
        {"a negative top inset moves the start down", -38, 1000, 0, 600, 38, 400, true},
        {"a negative bottom inset shortens the range", 0, 1000, -100, 600, 0, 300, true},
        {"negative insets may leave no range at all", -200, 1000, -300, 600, 200, 200, false},
        {"the maximum never falls below the minimum", -500, 600, 0, 600, 500, 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ScrollGeometry::minimum(c.leading), c.min);
        EXPECT_DOUBLE_EQ(ScrollGeometry::maximum(c.leading, c.content, c.trailing, c.viewport), c.max);
        EXPECT_EQ(ScrollGeometry::canScroll(c.leading, c.content, c.trailing, c.viewport), c.scrolls);
        // A billion either way lies outside every range in the table, so clamp has to return the
        // two ends, which coincide when there is no range.
        EXPECT_DOUBLE_EQ(ScrollGeometry::clamp(-1e9, c.leading, c.content, c.trailing, c.viewport), c.min);
        EXPECT_DOUBLE_EQ(ScrollGeometry::clamp(1e9, c.leading, c.content, c.trailing, c.viewport), c.max);
    }
}

TEST(ScrollGeometry, RubberBandGrowsSlowerThanTheDrag) {
    EXPECT_DOUBLE_EQ(ScrollGeometry::rubberBand(0, 600), 0);
    // 100 beyond in 600: (1 - 1/(0.55/6 + 1)) * 600.
    EXPECT_NEAR(ScrollGeometry::rubberBand(100, 600), 50.38, 0.01);
    EXPECT_NEAR(ScrollGeometry::rubberBand(-100, 600), -50.38, 0.01);
    // The resistance approaches the viewport's size without reaching it: a drag of a million
    // points shows about 599.35 of 600.
    EXPECT_LT(ScrollGeometry::rubberBand(1e6, 600), 600);
    EXPECT_DOUBLE_EQ(ScrollGeometry::rubberBand(100, 0), 0);
    // The arguments are the raw offset, the range, the viewport and whether to bounce. An offset
    // 100 below the minimum shows as about -50.38, or stops at 0 without bouncing; 250 is inside
    // the range and passes unchanged.
    EXPECT_DOUBLE_EQ(ScrollGeometry::dragged(-100, 0, 400, 600, true), -ScrollGeometry::rubberBand(100, 600));
    EXPECT_DOUBLE_EQ(ScrollGeometry::dragged(-100, 0, 400, 600, false), 0);
    EXPECT_DOUBLE_EQ(ScrollGeometry::dragged(250, 0, 400, 600, true), 250);
}

TEST(ScrollGeometry, FlickTargetAndDeceleration) {
    // 2 pt/ms at the normal rate travels 2 * 0.998 / 0.002 = 998 points.
    EXPECT_NEAR(ScrollGeometry::projectedTarget(100, 2, ScrollGeometry::NormalDeceleration), 1098, 1e-9);
    // The fast rate travels 2 * 99 = 198 points back. The result is below zero because the
    // projection knows no range; clamping is a separate step.
    EXPECT_NEAR(ScrollGeometry::projectedTarget(100, -2, ScrollGeometry::FastDeceleration), -98, 1e-9);
    EXPECT_DOUBLE_EQ(ScrollGeometry::projectedTarget(100, 0, 0.998), 100);
    const double duration = ScrollGeometry::decelerationDuration(998, ScrollGeometry::NormalDeceleration);
    EXPECT_GT(duration, 1);
    EXPECT_LE(duration, 3);
    EXPECT_LT(ScrollGeometry::decelerationDuration(998, ScrollGeometry::FastDeceleration), duration);
    EXPECT_DOUBLE_EQ(ScrollGeometry::decelerationProgress(0, duration, 0.998), 0);
    EXPECT_DOUBLE_EQ(ScrollGeometry::decelerationProgress(duration, duration, 0.998), 1);
    const double early = ScrollGeometry::decelerationProgress(duration / 4, duration, 0.998);
    const double late = ScrollGeometry::decelerationProgress(duration * 3 / 4, duration, 0.998);
    EXPECT_GT(early, 0.25); // fast first, slow at the end
    EXPECT_GT(late - early, 0);
    // The middle half of the time has to cover less than the first quarter did. Linear progress
    // would give 0.5 against 0.25 and fail.
    EXPECT_LT(late - early, early);
}

} // namespace
