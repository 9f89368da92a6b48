#pragma once

#include <functional>

namespace orv::platform::kit {

enum AnimationCurve { AnimationCurveEaseInOut = 0, AnimationCurveEaseIn = 1, AnimationCurveEaseOut = 2,
    AnimationCurveLinear = 3, AnimationCurveKeyboard = 7 };

//! The progress of an animation over its normalised time: cubic Béziers for the named curves,
//! and the kit's spring.
class TimingCurve {
public:
    //! A cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1) and (x2, y2), solved for
    //! y at a given x.
    static TimingCurve bezier(double x1, double y1, double x2, double y2);
    //! One of the named curves; unknown values are ease-in-out. The keyboard's curve 7 is the
    //! Bézier (0.38, 0.7, 0.125, 1): a quick start that settles softly.
    static TimingCurve named(int curve);
    //! A spring that comes to rest at the duration: with w0 = ln(1000) / (damping * duration)
    //! and wd = w0 * sqrt(1 - damping^2), x = 1 - e^(-damping*w0*t) (cos wd t
    //! + ((damping*w0 - v0) / wd) sin wd t) below critical damping, and
    //! x = 1 - e^(-w0 t) (1 + (w0 - v0) t) at 1 (larger dampings count as 1). The damping is
    //! clamped below at 0.01; v0 is the initial velocity in distances per second; x is 1 at the end.
    static TimingCurve spring(double duration, double damping, double initialVelocity);

    //! The progress at a fraction of the duration (clamped to [0, 1]; 1 at the end).
    double valueAt(double fraction) const;

private:
    explicit TimingCurve(std::function<double(double)> function) : function_(std::move(function)) {}
    std::function<double(double)> function_;
};

} // namespace orv::platform::kit
