// Touch dispatch, the tap and pan recognisers, controls, and the arbitration between a row's
// swipe, the scroll view under it and a button in the row.
#include "KitFixture.h"

#include "platform/kit/Control.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/TouchDispatcher.h"

#include <cmath>
#include <vector>

using namespace orv::platform::kit;
using State = GestureRecognizer::State;

namespace {

// A row's swipe as the message cells answer it: both at once unless the pan runs sideways.
class RowSwipeDelegate : public GestureRecognizerDelegate {
public:
    bool shouldRecognizeSimultaneously(GestureRecognizer& recognizer, GestureRecognizer&) override {
        // The cast relies on this delegate being set on a pan recogniser, as SetUp does with the
        // swipe. The rule compares speeds along the two axes, and a tie, including no movement,
        // counts as not sideways: (0, -400) gives true and both pans run, while (-400, 0) gives
        // false and the swipe excludes the other.
        const QPointF v = static_cast<PanGestureRecognizer&>(recognizer).velocityInView(nullptr);
        return std::abs(v.x()) <= std::abs(v.y());
    }
};

// Shows whether the scroll view's own pan won a touch, since a drag can begin without the swipe's
// states revealing it.
class DragCounter : public ScrollViewDelegate {
public:
    int began = 0;
    void willBeginDragging(ScrollView&) override { ++began; }
};

// The views are nested window, scroll, row, button. At scroll offset zero the row covers y 100 to
// 180 in the window and the button covers x 250 to 330, y 120 to 160; the touch points in the
// tests are window coordinates chosen from these numbers.
class Gestures : public orv::test::KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        scroll = make<ScrollView>();
        scroll->setFrame(QRectF(0, 0, 375, 667));
        scroll->setContentSize(QSizeF(375, 2000));
        scroll->setDelegate(drags);
        window->addSubview(scroll);

        row = make<View>();
        row->setFrame(QRectF(0, 100, 375, 80));
        scroll->addSubview(row);
        swipe = std::make_shared<PanGestureRecognizer>();
        swipe->setDelegate(swipeDelegate);
        // Keeps the state at each callback, so the front shows how the gesture started and the
        // back how it finished.
        swipe->setHandler([this](GestureRecognizer& r) { swipeStates.push_back(r.state()); });
        row->addGestureRecognizer(swipe);

        button = make<Control>();
        button->setFrame(QRectF(250, 20, 80, 40));
        button->setAction(ControlEventTouchUpInside, [this](Control&) { ++fired; });
        row->addSubview(button);
        window->layoutIfNeeded();
    }

    bool swipeBegan() const {
        // Stays true after the finger lifts, until a test clears the list. The empty check comes
        // first because front() on an empty vector is undefined.
        return !swipeStates.empty() && swipeStates.front() == State::Began;
    }

    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<View> row;
    std::shared_ptr<PanGestureRecognizer> swipe;
    // These two delegates are built with the fixture because SetUp hands them to the scroll view
    // and the swipe.
    std::shared_ptr<RowSwipeDelegate> swipeDelegate = std::make_shared<RowSwipeDelegate>();
    std::shared_ptr<DragCounter> drags = std::make_shared<DragCounter>();
    std::shared_ptr<Control> button;
    std::vector<State> swipeStates;
    int fired = 0;
};

TEST_F(Gestures, ArbitrationOfDragsOnARowAndOnAButtonInIt) {
    struct Case {
        const char* name;
        QPointF from, to;
        bool swipes, scrolls, buttonFires;
        // Vertical content offset expected before the finger lifts. An 80-point upward drag must
        // give the full 80, with nothing taken off for the distance needed to recognise the pan.
        double offsetWhileHeld;
    };
    const QPointF onRow(100, 140), onButton(290, 140);
    const Case cases[] = {
        {"vertical drag on the row: both pans, the table scrolls", onRow, onRow - QPointF(0, 80), true, true, false, 80},
        {"horizontal drag on the row: only the swipe", onRow, onRow - QPointF(80, 0), true, false, false, 0},
        {"vertical drag on the button: both pans, the button is cancelled", onButton, onButton - QPointF(0, 80), true,
            true, false, 80},
        {"horizontal drag on the button: only the swipe, the button is cancelled", onButton,
            onButton - QPointF(80, 0), true, false, false, 0},
        {"a tap on the button: no pan, the button fires", onButton, onButton + QPointF(2, 1), false, false, true, 0},
        {"a short wobble on the row: nothing", onRow, onRow + QPointF(6, 6), false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the offset and the recorded results go back to their
        // starting values; otherwise the row would have moved away from the points used by the
        // next case.
        scroll->setContentOffset({0, 0});
        swipeStates.clear();
        drags->began = 0;
        fired = 0;
        // The finger stays down so that the offset and the highlight can be checked mid-touch. The
        // lift follows separately, and the button's action is counted after it.
        drag(c.from, c.to, 200, 10, /*lift*/ false);
        EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), c.offsetWhileHeld);
        EXPECT_EQ(button->isHighlighted(), c.buttonFires); // a cancelled button is not highlighted
        TouchDispatcher::shared().ended(c.to);
        orv::platform::kit::testing::flush();
        EXPECT_EQ(swipeBegan(), c.swipes);
        EXPECT_EQ(drags->began, c.scrolls ? 1 : 0);
        EXPECT_EQ(fired, c.buttonFires ? 1 : 0);
        if (c.swipes) {
            EXPECT_EQ(swipeStates.back(), State::Ended);
        }
        EXPECT_FALSE(button->isTracking());
        EXPECT_EQ(swipe->state(), State::Possible); // reset for the next touch
    }
}

TEST_F(Gestures, DisablingAnActiveRecogniserCancelsItForTheRestOfTheTouch) {
    drag({100, 140}, {40, 140}, 200, 10, false);
    // Stops the test here if the swipe never began, because back() below needs a recorded state.
    ASSERT_TRUE(swipeBegan());
    swipe->setEnabled(false);
    EXPECT_EQ(swipeStates.back(), State::Cancelled);
    swipe->setEnabled(true);
    // Enabling the swipe again mid-touch must not let it rejoin, so the count taken here has to
    // survive the move and the lift.
    const auto seen = swipeStates.size();
    TouchDispatcher::shared().moved({20, 140});
    TouchDispatcher::shared().ended({20, 140});
    EXPECT_EQ(swipeStates.size(), seen); // nothing more for this touch
    // Cancelling the swipe does not hand the rest of the touch to the scroll view either.
    EXPECT_EQ(drags->began, 0);

    swipeStates.clear();
    drag({100, 140}, {40, 140});
    EXPECT_EQ(swipeStates.front(), State::Began);
    EXPECT_EQ(swipeStates.back(), State::Ended);
}

TEST_F(Gestures, ControlHighlightFollowsTheTouchWithinItsMargin) {
    auto& dispatcher = TouchDispatcher::shared();
    const QPointF inside(290, 140);
    swipe->setEnabled(false); // only the control and the table's pan; moves stay vertical-free
    // With scrolling on, the long downward moves below could start the table's pan, which cancels
    // the button.
    scroll->setScrollEnabled(false);
    dispatcher.began(*window, inside);
    EXPECT_TRUE(button->isHighlighted());
    // 70 points beyond the right edge (at 330) still counts as inside.
    dispatcher.moved({399, 140});
    EXPECT_TRUE(button->isHighlighted());
    dispatcher.moved({250, 140 + 20 + 40 + 71});
    EXPECT_FALSE(button->isHighlighted());
    // The button's bottom edge is at 160, so 231 is 71 points below it, just past the 70-point
    // margin, and lifting there does not fire.
    dispatcher.ended({250, 231});
    EXPECT_EQ(fired, 0);

    dispatcher.began(*window, inside);
    // Leaving the margin drops the highlight but does not end tracking: coming back to (300, 150)
    // before lifting still fires.
    dispatcher.moved({250, 231});
    dispatcher.moved({300, 150});
    dispatcher.ended({300, 150});
    EXPECT_EQ(fired, 1);

    // A second action replaces the first: a reused button fires once.
    int replaced = 0;
    button->setAction(ControlEventTouchUpInside, [&replaced](Control&) { ++replaced; });
    tap(inside);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(replaced, 1);
}

TEST_F(Gestures, ADisabledControlPassesTheTouchToTheViewBelow) {
    auto outer = make<Control>();
    outer->setFrame(QRectF(0, 0, 375, 80));
    int outerFired = 0;
    outer->setAction(ControlEventTouchUpInside, [&outerFired](Control&) { ++outerFired; });
    auto inner = make<Control>();
    inner->setFrame(QRectF(10, 10, 40, 40));
    inner->setAction(ControlEventTouchUpInside, [this](Control&) { ++fired; });
    // The inner frame is relative to the outer control, so (20, 20) in the window lies within
    // both.
    outer->addSubview(inner);
    window->addSubview(outer);
    tap({20, 20});
    EXPECT_EQ(fired, 1);
    inner->setEnabled(false);
    tap({20, 20});
    EXPECT_EQ(fired, 1);
    // This counts both taps: the inner control keeps the first while enabled and the outer one
    // receives the second.
    EXPECT_EQ(outerFired, 1);
}

TEST_F(Gestures, TapFailsAfterTenPointsOrOneSecond) {
    auto tapRecognizer = std::make_shared<TapGestureRecognizer>();
    int taps = 0;
    tapRecognizer->setHandler([&taps](GestureRecognizer& r) {
        if (r.state() == State::Ended)
            ++taps;
    });
    row->addGestureRecognizer(tapRecognizer);
    swipe->setEnabled(false);
    tap({100, 140});
    EXPECT_EQ(taps, 1);
    // The location is still readable after the tap has ended, converted to the row: 140 - 100 =
    // 40.
    EXPECT_EQ(tapRecognizer->locationInView(row.get()), QPointF(100, 40));
    tap({100, 140}, 1001);
    EXPECT_EQ(taps, 1);
    scroll->setScrollEnabled(false);
    // 11 points of travel fails the tap and the 9 points below passes. Scrolling and the swipe are
    // off, so the tap's own limit decides.
    drag({100, 140}, {100, 151}, 100, 2);
    EXPECT_EQ(taps, 1);
    drag({100, 140}, {100, 149}, 100, 2);
    EXPECT_EQ(taps, 2);
}

TEST_F(Gestures, ATapThatRequiresThePanToFailWaitsForIt) {
    auto tapRecognizer = std::make_shared<TapGestureRecognizer>();
    std::vector<State> tapStates;
    tapRecognizer->setHandler([&tapStates](GestureRecognizer& r) { tapStates.push_back(r.state()); });
    tapRecognizer->requireToFail(swipe);
    // The tap sits deeper than the swipe, so it asks first and must wait.
    button->setUserInteractionEnabled(false);
    auto target = make<View>();
    target->setFrame(QRectF(0, 0, 200, 80));
    row->addSubview(target);
    target->addGestureRecognizer(tapRecognizer);

    tap({100, 140});
    // A still finger never starts the pan, so the tap reports once, as Ended, with no earlier
    // state.
    EXPECT_EQ(tapStates, (std::vector<State>{State::Ended}));
    tapStates.clear();
    drag({100, 140}, {30, 140});
    // Once the pan begins, the waiting tap's handler is not called at all, not even to report a
    // failure.
    EXPECT_TRUE(tapStates.empty());
    EXPECT_TRUE(swipeBegan());
}

// Refuses at two separate points: when a recogniser is about to begin, or earlier, when it is
// offered the touch. Tests flip the flags between drags.
class Refusing : public GestureRecognizerDelegate {
public:
    bool begin = true, receive = true;
    bool shouldBegin(GestureRecognizer&) override { return begin; }
    bool shouldReceiveTouch(GestureRecognizer&, const Touch&) override { return receive; }
};

TEST_F(Gestures, DelegateRefusalsLeaveTheTouchToOthers) {
    auto refusing = std::make_shared<Refusing>();
    swipe->setDelegate(refusing);
    refusing->begin = false;
    drag({100, 140}, {100, 60});
    EXPECT_FALSE(swipeBegan());
    EXPECT_EQ(drags->began, 1); // the table's pan was not failed by a refused swipe
    // Beginning is allowed again so that the second drag tests the refused touch alone.
    refusing->begin = true;
    refusing->receive = false;
    drag({100, 140}, {30, 140});
    // The list was not cleared in between, so this also shows that the refused begin reported no
    // state.
    EXPECT_TRUE(swipeStates.empty());
}

TEST_F(Gestures, PanReportsTranslationAndVelocity) {
    scroll->setScrollEnabled(false);
    QPointF translation, velocity;
    // Replaces the handler from SetUp, so swipeStates is not filled here; the locals keep the
    // values of the latest Changed callback.
    swipe->setHandler([&](GestureRecognizer&) {
        if (swipe->state() == State::Changed) {
            translation = swipe->translationInView(row.get());
            velocity = swipe->velocityInView(row.get());
        }
    });
    drag({100, 140}, {40, 140}, 300, 10, false); // 6 points per 30 ms: 200 pt/s leftwards
    EXPECT_DOUBLE_EQ(translation.x(), -60);
    EXPECT_NEAR(velocity.x(), -200, 1e-9);
    // Zeroing the translation makes the finger's present position the new origin, so the move from
    // x 40 to 30 reads -10 rather than -70.
    swipe->setTranslation({}, row.get());
    TouchDispatcher::shared().moved({30, 140});
    EXPECT_DOUBLE_EQ(translation.x(), -10);
    // The dispatcher is shared, so the held touch is ended before the test returns.
    TouchDispatcher::shared().ended({30, 140});
}

} // namespace
