#pragma once

#include <QPointF>
#include <QString>

namespace orv::platform {
class ManualClock;
}

namespace orv::platform::kit {
class Window;
}

//! Drivers that send clock-stamped touches through the dispatcher and the real recognisers.
namespace orv::platform::kit::testing {

//! A press and release at a point of the window, `holdMs` apart.
void tap(Window& window, QPointF point, ManualClock& clock, qint64 holdMs = 50);
//! A press at `from`, `steps` evenly spaced moves to `to` over `durationMs`, then (unless
//! `lift` is false) a release there.
void drag(Window& window, QPointF from, QPointF to, ManualClock& clock, qint64 durationMs = 200, int steps = 10,
    bool lift = true);
//! A wheel turn at a point, as an offset change in points.
bool wheel(Window& window, QPointF point, QPointF delta);

} // namespace orv::platform::kit::testing
