#pragma once

#include <QPointF>
#include <QSizeF>

namespace orv::platform::kit {

//! The arithmetic of scrolling, apart from any view: the offset range, rubber-banding and the
//! target of a flick. Offsets are the bounds origin.
struct ScrollGeometry {
    //! The default deceleration rate per millisecond, and the fast one.
    static constexpr double NormalDeceleration = 0.998;
    static constexpr double FastDeceleration = 0.99;

    //! The smallest offset on one axis: minus the leading inset.
    static double minimum(double leadingInset) { return -leadingInset; }
    //! The largest: content plus the trailing inset minus the viewport, never below the minimum.
    //! Negative insets shrink the range and may make the minimum positive.
    static double maximum(double leadingInset, double content, double trailingInset, double viewport);
    static double clamp(double offset, double leadingInset, double content, double trailingInset, double viewport);
    static bool canScroll(double leadingInset, double content, double trailingInset, double viewport);

    //! How far an excess beyond an edge shows, in a viewport of length d:
    //! (1 − 1/(0.55·e/d + 1))·d, with the sign of the excess.
    static double rubberBand(double excess, double viewport);
    //! The offset a drag puts on screen: inside the range as is, beyond it rubber-banded (or
    //! clamped when the view does not bounce).
    static double dragged(double raw, double minimum, double maximum, double viewport, bool bounces);

    //! Where a flick with velocity v (points per millisecond) comes to rest with rate r per
    //! millisecond: offset + v·r/(1 − r), unclamped.
    static double projectedTarget(double offset, double velocityPtPerMs, double rate);
    //! The duration of a deceleration from rest distance `distance` at rate r: the time until
    //! less than half a point is left, at least 0.1 s and at most 3 s.
    static double decelerationDuration(double distance, double rate);
    //! The fraction of a deceleration covered after `elapsed` of `duration` seconds: an
    //! exponential ease-out that ends at exactly 1.
    static double decelerationProgress(double elapsed, double duration, double rate);
};

} // namespace orv::platform::kit
