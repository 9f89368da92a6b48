/*
 * Computes offset ranges, drag resistance and flick motion from plain numbers, keeping no state.
 * The range functions rest on minimum() and maximum(). The flick functions turn a velocity into a
 * target, a distance into a duration and elapsed time into progress.
 */
#include "platform/kit/ScrollGeometry.h"

#include <algorithm>
#include <cmath>

namespace orv::platform::kit {

namespace {

// A rate of 1 would make the callers divide by zero; NaN fails both comparisons and also gets the
// normal rate.
double saneRate(double rate) {
    return rate > 0 && rate < 1 ? rate : ScrollGeometry::NormalDeceleration;
}

} // namespace

double ScrollGeometry::maximum(double leadingInset, double content, double trailingInset, double viewport) {
    // Content of 300 in a viewport of 600 without insets gives max(0, -300) = 0, so the range
    // never inverts, which std::clamp requires.
    return std::max(minimum(leadingInset), content + trailingInset - viewport);
}

double ScrollGeometry::clamp(double offset, double leadingInset, double content, double trailingInset,
                             double viewport) {
    return std::clamp(offset, minimum(leadingInset), maximum(leadingInset, content, trailingInset, viewport));
}

bool ScrollGeometry::canScroll(double leadingInset, double content, double trailingInset, double viewport) {
    return maximum(leadingInset, content, trailingInset, viewport) > minimum(leadingInset);
}

double ScrollGeometry::rubberBand(double excess, double viewport) {
    if (viewport <= 0)
        return 0;
    const double e = std::abs(excess);
    // An excess of 100 in a viewport of 600 shows as about 50.
    const double shown = (1 - 1 / (0.55 * e / viewport + 1)) * viewport;
    return excess < 0 ? -shown : shown;
}

double ScrollGeometry::dragged(double raw, double minimum, double maximum, double viewport, bool bounces) {
    if (raw < minimum)
        return bounces ? minimum + rubberBand(raw - minimum, viewport) : minimum;
    if (raw > maximum)
        return bounces ? maximum + rubberBand(raw - maximum, viewport) : maximum;
    return raw;
}

double ScrollGeometry::projectedTarget(double offset, double velocityPtPerMs, double rate) {
    rate = saneRate(rate);
    return offset + velocityPtPerMs * rate / (1 - rate);
}

double ScrollGeometry::decelerationDuration(double distance, double rate) {
    rate = saneRate(rate);
    const double d = std::abs(distance);
    if (d <= 0.5)
        return 0.1;
    // Solves distance · rate^ms = 0.5: 100 points at 0.998 take about 2650 ms, or 2.65 s.
    const double ms = std::log(0.5 / d) / std::log(rate);
    return std::clamp(ms / 1000, 0.1, 3.0);
}

double ScrollGeometry::decelerationProgress(double elapsed, double duration, double rate) {
    if (duration <= 0 || elapsed >= duration)
        return 1;
    if (elapsed <= 0)
        return 0;
    rate = saneRate(rate);
    return (1 - std::pow(rate, elapsed * 1000)) / (1 - std::pow(rate, duration * 1000));
}

} // namespace orv::platform::kit
