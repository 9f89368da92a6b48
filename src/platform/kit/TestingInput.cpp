/*
 * Plays taps, drags and wheel turns through the shared touch dispatcher, moving the manual clock
 * between events so time-based recognisers see real durations. Each driver ends with a flush, so
 * its effects have settled on return.
 */
#include "platform/kit/TestingInput.h"

#include "platform/core/Clock.h"
#include "platform/kit/Testing.h"
#include "platform/kit/TouchDispatcher.h"

#include <algorithm>

namespace orv::platform::kit::testing {

void tap(Window& window, QPointF point, ManualClock& clock, qint64 holdMs) {
    auto& dispatcher = TouchDispatcher::shared();
    dispatcher.began(window, point);
    clock.advance(holdMs);
    dispatcher.ended(point);
    flush();
}

void drag(Window& window, QPointF from, QPointF to, ManualClock& clock, qint64 durationMs, int steps, bool lift) {
    auto& dispatcher = TouchDispatcher::shared();
    // At least one step avoids dividing by zero below.
    steps = std::max(1, steps);
    dispatcher.began(window, from);
    for (int i = 1; i <= steps; ++i) {
        clock.advance(durationMs / steps);
        dispatcher.moved(from + (to - from) * (double(i) / steps));
    }
    // Without the lift the touch stays down, so a caller can check the state in mid-drag.
    if (lift)
        dispatcher.ended(to);
    flush();
}

bool wheel(Window& window, QPointF point, QPointF delta) {
    const bool taken = TouchDispatcher::shared().wheel(window, point, delta);
    flush();
    return taken;
}

} // namespace orv::platform::kit::testing
