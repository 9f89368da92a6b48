/*
 * Checks easing and spring curves as plain functions, then watches view properties animate while
 * the test itself moves time. The Motion fixture installs a manual clock and turns real motion on,
 * so an animation stands still until advance steps that clock. A fixture test changes a view
 * inside a block, steps to a chosen moment and compares the model value with the presentation
 * value, which is what shows at that moment. Completions are posted, not called directly, so a
 * test must advance or flush before it reads their result.
 */
#include "platform/core/Clock.h"
#include "platform/kit/Animator.h"
#include "platform/kit/DisplayLink.h"
#include "platform/kit/Make.h"
#include "platform/kit/Testing.h"
#include "platform/kit/TimingCurve.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

#include <QGraphicsObject>

#include <optional>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

// Real motion on a manual clock: animations are not instant while it lives.
class Motion : public ::testing::Test {
public:
    // The view starts as a 10 by 10 square at the origin, so its centre is (5, 5). Moving the
    // centre to (105, 5) then covers 100 points, and the distance travelled reads as a percentage.
    void SetUp() override {
        Clock::setCurrent(clock);
        window->addSubview(view);
        view->setFrame(QRectF(0, 0, 10, 10));
    }
    // The order matters: removing animations can post completions, the flush delivers them while
    // the manual clock is still installed, and only then is the clock taken away. A completion
    // that captures locals of a test body by reference must have run before that body returns,
    // because this flush comes later.
    void TearDown() override {
        view->removeAllAnimations();
        kit::testing::flush();
        Clock::setCurrent(nullptr);
    }
    void advance(qint64 ms) { kit::testing::advance(*clock, ms); }

    kit::testing::RealMotion motion;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<Window> window = Window::make(QSizeF(200, 200));
    std::shared_ptr<View> view = make<View>();
};

} // namespace

TEST(TimingCurve, BeziersMatchTheirReferenceValues) {
    // The columns of values follow the order of xs below. Ease-in and ease-out mirror each other:
    // 0.0170 at 0.1 for one is 1 - 0.9830 at 0.9 for the other.
    struct Case {
        int curve;
        double values[5]; // at 0.1, 0.25, 0.5, 0.75, 0.9
    };
    // Reference values from an independent bisection of each cubic.
    const Case cases[] = {
        {AnimationCurveEaseInOut, {0.0197, 0.1292, 0.5, 0.8708, 0.9803}},
        {AnimationCurveEaseIn, {0.0170, 0.0935, 0.3154, 0.6219, 0.8394}},
        {AnimationCurveEaseOut, {0.1606, 0.3781, 0.6846, 0.9065, 0.9830}},
        {AnimationCurveKeyboard, {0.2057, 0.6167, 0.9308, 0.9890, 0.9985}},
        {AnimationCurveLinear, {0.1, 0.25, 0.5, 0.75, 0.9}},
    };
    const double xs[] = {0.1, 0.25, 0.5, 0.75, 0.9};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curve);
        const TimingCurve curve = TimingCurve::named(c.curve);
        // The ends must be exact, so that an animation starts and lands on its true values.
        // Between them the tolerance is 1e-4, because the table is rounded to four decimals.
        EXPECT_EQ(curve.valueAt(0), 0);
        EXPECT_EQ(curve.valueAt(1), 1);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(curve.valueAt(xs[i]), c.values[i], 1e-4) << "at " << xs[i];
        }
    }
}

TEST(TimingCurve, SpringsOvershootOnlyBelowCriticalDampingAndEndAtOne) {
    struct Case {
        double damping;
        double velocity;
        bool overshoots;
    };
    const Case cases[] = {
        {0.3, 0, true}, {0.7, 0, true}, {0.9, 5, true}, {1.0, 0, false}, {1.0, 2, false}, {1.5, 0, false},
        {0.0, 0, true}, // clamped to a tiny damping, never a division by zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "damping " << c.damping << " velocity " << c.velocity);
        const TimingCurve spring = TimingCurve::spring(0.5, c.damping, c.velocity);
        double peak = 0;
        double previous = 0;
        bool monotonic = true;
        // Steps through 0.001 to 0.999; the two ends are checked exactly after the loop.
        for (int i = 1; i < 1000; ++i) {
            const double x = spring.valueAt(i / 1000.0);
            // std::max(peak, NaN) keeps the old peak, so without this check a NaN could pass for a
            // spring that does not overshoot.
            ASSERT_TRUE(std::isfinite(x));
            peak = std::max(peak, x);
            monotonic = monotonic && x >= previous - 1e-12;
            previous = x;
        }
        // The margin keeps rounding noise around 1 from counting as an overshoot.
        EXPECT_EQ(peak > 1 + 1e-6, c.overshoots);
        // A steady rise is asked of the rows with damping 1 or 1.5 and no initial velocity. The
        // row with damping 1 and velocity 2 only has to stay below the overshoot margin.
        if (c.damping >= 1 && c.velocity == 0) {
            EXPECT_TRUE(monotonic);
        }
        EXPECT_EQ(spring.valueAt(1), 1);
        EXPECT_EQ(spring.valueAt(0), 0);
    }
    // Settled to within 1/1000 of the distance by the duration (the definition of w0).
    EXPECT_NEAR(TimingCurve::spring(0.5, 1, 0).valueAt(0.999), 1, 8e-3);
}

TEST_F(Motion, TheModelChangesAtOnceAndADelayHoldsTheOldPresentation) {
    // An empty optional means that the completion has not run, which is different from having run
    // with false. EXPECT_FALSE(finished) below tests for the empty state.
    std::optional<bool> finished;
    AnimationOptions options;
    options.curve = AnimationCurveLinear;
    // One second of motion after a delay of half a second, so the whole animation takes 1500 ms.
    Animator::animate(1.0, 0.5, options, [&] { view->setCenter(QPointF(105, 5)); },
        [&](bool f) { finished = f; });
    EXPECT_EQ(view->center(), QPointF(105, 5));
    EXPECT_EQ(view->presentationCenter(), QPointF(5, 5));
    advance(400);
    EXPECT_EQ(view->presentationCenter(), QPointF(5, 5));
    // The clock is now at 1000 ms, which is 500 ms past the delay: 5 + 100 * 0.5 = 55.
    advance(600); // half way through the motion
    EXPECT_NEAR(view->presentationCenter().x(), 55, 1e-6);
    // The graphics item must agree with the presentation value, since the item is what gets drawn
    // and the model already says 105.
    EXPECT_NEAR(view->graphicsItem()->mapToScene(view->bounds().center()).x(), 55, 1e-6);
    EXPECT_FALSE(finished);
    advance(500);
    EXPECT_EQ(view->presentationFrame(), view->frame());
    EXPECT_FALSE(view->hasAnimations());
    EXPECT_EQ(finished, true);
}

TEST_F(Motion, CompletionsReportWhetherTheAnimationRanToItsEnd) {
    struct Case {
        const char* name;
        // Receives the fixture as an argument, so the captureless lambdas in the table can reach
        // its view.
        std::function<void(Motion&)> interrupt;
        bool finished;
    };
    const Case cases[] = {
        {"ran to its end", [](Motion&) {}, true},
        {"replaced by a new animation of the same property",
            [](Motion& m) { Animator::animate(0.2, [&] { m.view->setAlpha(1); }); }, false},
        {"removed", [](Motion& m) { m.view->removeAllAnimations(); }, false},
        {"its view left the window", [](Motion& m) { m.view->removeFromSuperview(); }, false},
        {"another property animated meanwhile",
            [](Motion& m) { Animator::animate(0.2, [&] { m.view->setCenter(QPointF(50, 50)); }); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row that removes the view from its window leaves it detached, and the row after it
        // needs it back.
        window->addSubview(view);
        // Alpha has to differ from 0.2 before the block. A row that ran to its end leaves it at
        // 0.2, and setting an equal value would finish at once with true.
        view->setAlpha(1);
        std::optional<bool> finished;
        Animator::animate(0.5, [&] { view->setAlpha(0.2); }, [&](bool f) { finished = f; });
        // 100 ms falls inside the 500 ms animation. The further 600 ms passes both its end and the
        // end of a 200 ms animation started by the interruption.
        advance(100);
        c.interrupt(*this);
        advance(600);
        EXPECT_EQ(finished, c.finished);
        EXPECT_FALSE(view->hasAnimations());
        EXPECT_EQ(view->presentationAlpha(), view->alpha());
    }
}

TEST_F(Motion, CompletionsArePostedAndABlockWithoutChangesFinishes) {
    std::optional<bool> finished;
    Animator::animate(0.3, [] {}, [&](bool f) { finished = f; });
    EXPECT_FALSE(finished); // never run inside the call
    // The clock does not move here, so the completion is not waiting for the 0.3 s to pass.
    kit::testing::flush();
    EXPECT_EQ(finished, true);

    // Changing nothing that animates (an equal value) is the same.
    finished.reset();
    Animator::animate(0.3, [&] { view->setAlpha(view->alpha()); }, [&](bool f) { finished = f; });
    kit::testing::flush();
    EXPECT_EQ(finished, true);

    // Without animation, changes apply at once even inside a block.
    finished.reset();
    Animator::animate(0.3, [&] { Animator::performWithoutAnimation([&] { view->setAlpha(0.5); }); },
        [&](bool f) { finished = f; });
    EXPECT_EQ(view->presentationAlpha(), 0.5);
    kit::testing::flush();
    EXPECT_EQ(finished, true);
}

TEST_F(Motion, RepeatsRunForeverAndAutoreverseComesBack) {
    AnimationOptions options;
    options.repeat = true;
    options.autoreverse = true;
    options.curve = AnimationCurveLinear;
    std::optional<bool> finished;
    Animator::animate(0.5, 0, options, [&] { view->setAlpha(0); }, [&](bool f) { finished = f; });
    // Each leg takes 500 ms. At 250 ms alpha has fallen from 1 to 0.5, and at 750 ms it is half
    // way back from 0 to 1.
    advance(250);
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-6);
    advance(500); // back on the way up
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-6);
    advance(10'000);
    EXPECT_TRUE(view->hasAnimations());
    EXPECT_FALSE(finished);
    // Removal is what ends a repeating animation. Its completion reports false, and the
    // presentation drops to the model value, which has been 0 since the block ran.
    view->removeAllAnimations();
    kit::testing::flush();
    EXPECT_EQ(finished, false);
    EXPECT_EQ(view->presentationAlpha(), 0);
    // With no animation left, the shared display link must not keep ticking.
    EXPECT_FALSE(DisplayLink::shared().isRunning());
}

TEST_F(Motion, AnimatingViewsTakeNoTouchesUnlessAllowed) {
    // The larger frame puts (10, 10) well inside the view; with the fixture's frame the point
    // would lie on its corner.
    view->setFrame(QRectF(0, 0, 100, 100));
    Animator::animate(0.5, [&] { view->setAlpha(0.5); });
    // While the view animates, the touch falls through to the window behind it.
    EXPECT_EQ(window->hitTest(QPointF(10, 10), nullptr), window.get());
    advance(600);
    EXPECT_EQ(window->hitTest(QPointF(10, 10), nullptr), view.get());
    AnimationOptions options;
    options.allowUserInteraction = true;
    Animator::animate(0.5, 0, options, [&] { view->setAlpha(1); });
    EXPECT_EQ(window->hitTest(QPointF(10, 10), nullptr), view.get());
}

TEST_F(Motion, ASpringWithADelayComesToRestAtItsDuration) {
    std::optional<bool> finished;
    Animator::animateSpring(0.4, 0.1, 0.5, 0, {}, [&] { view->setCenter(QPointF(105, 5)); },
        [&](bool f) { finished = f; });
    // The peak is collected along the way because the overshoot is over by the time the spring
    // rests.
    double peak = 0;
    for (int i = 0; i < 36; ++i) { // 0.6 s in frames
        // Integer division gives 16 ms, so 36 steps reach 576 ms, which is past the 100 ms delay
        // plus 400 ms of motion.
        advance(1000 / 60);
        peak = std::max(peak, view->presentationCenter().x());
    }
    EXPECT_GT(peak, 105); // under-damped: it overshoots
    EXPECT_EQ(view->presentationCenter(), QPointF(105, 5));
    EXPECT_EQ(finished, true);
}

// A plain TEST without the fixture, so no RealMotion object is alive and the 2 s duration has no
// effect. The completion is still read after a flush.
TEST(Animator, InstantModeAppliesChangesAndCompletesWithTrue) {
    ASSERT_TRUE(Animator::isInstant()); // the test default
    auto window = Window::make(QSizeF(100, 100));
    auto view = make<View>();
    window->addSubview(view);
    std::optional<bool> finished;
    Animator::animate(2, [&] { view->setAlpha(0.3); }, [&](bool f) { finished = f; });
    EXPECT_EQ(view->presentationAlpha(), 0.3);
    EXPECT_FALSE(view->hasAnimations());
    kit::testing::flush();
    EXPECT_EQ(finished, true);
}

TEST_F(Motion, AnOpenBlockAnimatesWithItsDurationAndCurveUnlessAnimationsAreOff) {
    // Duration and curve are set after begin and before the change they should govern; commit
    // closes the block.
    Animator::begin();
    Animator::setDuration(0.5);
    Animator::setCurve(AnimationCurveLinear);
    view->setAlpha(0);
    Animator::commit();
    advance(250);
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-6);
    advance(300);
    EXPECT_EQ(view->presentationAlpha(), 0);

    Animator::setAnimationsEnabled(false);
    Animator::begin();
    Animator::setDuration(0.5);
    view->setAlpha(1);
    Animator::commit();
    // The switch belongs to Animator and not to an object of this test, so it is turned on again
    // for the tests that follow.
    Animator::setAnimationsEnabled(true);
    EXPECT_EQ(view->presentationAlpha(), 1);
    EXPECT_FALSE(view->hasAnimations());
}
