/*
 * Judges a touch by its straight-line distance and time from where it began, failing at the first
 * move beyond a limit and deciding for good on lift.
 */
#include "platform/kit/TapGestureRecognizer.h"

#include <QLineF>

namespace orv::platform::kit {

void TapGestureRecognizer::touchBegan(const Touch& touch) {
    start_ = touch;
}

bool TapGestureRecognizer::withinLimits(const Touch& touch) const {
    // Both limits are inclusive: exactly 10 points and 1000 ms still pass.
    return QLineF(start_.location, touch.location).length() <= AllowableMovement
        && touch.timestampMs - start_.timestampMs <= MaximumDurationMs;
}

void TapGestureRecognizer::touchMoved(const Touch& touch) {
    if (!withinLimits(touch))
        setState(State::Failed);
}

void TapGestureRecognizer::touchEnded(const Touch& touch) {
    setState(withinLimits(touch) ? State::Ended : State::Failed);
}

} // namespace orv::platform::kit
