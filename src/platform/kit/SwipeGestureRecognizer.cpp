/*
 * Compares each touch with the one stored by touchBegan, in distance and in time. A move can
 * already end the gesture or fail it; otherwise the state stays as it is until the lift decides.
 */
#include "platform/kit/SwipeGestureRecognizer.h"

#include <cmath>

namespace orv::platform::kit {

void SwipeGestureRecognizer::touchBegan(const Touch& touch) {
    start_ = touch;
}

bool SwipeGestureRecognizer::recognises(const Touch& touch) const {
    const double dx = touch.location.x() - start_.location.x();
    const double dy = touch.location.y() - start_.location.y();
    // A main distance of 60 passes with 29 across but not with 30. Callers negate the main
    // distance for left and up, so it counts as positive there too.
    const auto along = [](double main, double across) {
        return main >= MinimumDistance && std::abs(across) < main / 2;
    };
    return ((directions_ & SwipeDirectionRight) && along(dx, dy))
        || ((directions_ & SwipeDirectionLeft) && along(-dx, dy))
        || ((directions_ & SwipeDirectionDown) && along(dy, dx))
        || ((directions_ & SwipeDirectionUp) && along(-dy, dx));
}

void SwipeGestureRecognizer::touchMoved(const Touch& touch) {
    if (touch.timestampMs - start_.timestampMs > MaximumDurationMs)
        setState(State::Failed);
    else if (recognises(touch))
        setState(State::Ended);
}

void SwipeGestureRecognizer::touchEnded(const Touch& touch) {
    const bool inTime = touch.timestampMs - start_.timestampMs <= MaximumDurationMs;
    setState(inTime && recognises(touch) ? State::Ended : State::Failed);
}

} // namespace orv::platform::kit
