/*
 * Builds functions that map a fraction of an animation's time to its progress. Each factory works
 * out its constants once and captures them in a lambda, which valueAt calls only for fractions
 * strictly between 0 and 1. The ends are fixed there, so a curve need not reach 1 by itself.
 */
#include "platform/kit/TimingCurve.h"

#include <algorithm>
#include <cmath>

namespace orv::platform::kit {

TimingCurve TimingCurve::bezier(double x1, double y1, double x2, double y2) {
    // B(t) = 3(1-t)^2 t p1 + 3(1-t) t^2 p2 + t^3, solved for t at x by Newton's method with a
    // bisection fallback, then evaluated for y.
    const double cx = 3 * x1, bx = 3 * (x2 - x1) - cx, ax = 1 - cx - bx;
    const double cy = 3 * y1, by = 3 * (y2 - y1) - cy, ay = 1 - cy - by;
    return TimingCurve([=](double x) {
        auto sampleX = [&](double t) { return ((ax * t + bx) * t + cx) * t; };
        auto sampleY = [&](double t) { return ((ay * t + by) * t + cy) * t; };
        auto slopeX = [&](double t) { return (3 * ax * t + 2 * bx) * t + cx; };
        // x itself is the first guess. For (0.42, 0, 0.58, 1) at x = 0.5 it is already exact:
        // sampleX(0.5) = 0.5, and the result is 0.5.
        double t = x;
        for (int i = 0; i < 8; ++i) {
            const double error = sampleX(t) - x;
            if (std::abs(error) < 1e-7) {
                return sampleY(t);
            }
            const double slope = slopeX(t);
            // Dividing by a nearly flat slope would throw t far off, so bisection takes over.
            if (std::abs(slope) < 1e-6) {
                break;
            }
            t -= error / slope;
        }
        // Halving relies on x rising with t, which holds when x1 and x2 lie in [0, 1].
        double lo = 0, hi = 1;
        t = x;
        for (int i = 0; i < 60; ++i) {
            const double value = sampleX(t);
            if (std::abs(value - x) < 1e-7) {
                break;
            }
            (value < x ? lo : hi) = t;
            t = (lo + hi) / 2;
        }
        return sampleY(t);
    });
}

TimingCurve TimingCurve::named(int curve) {
    switch (curve) {
    case AnimationCurveEaseIn: return bezier(0.42, 0, 1, 1);
    case AnimationCurveEaseOut: return bezier(0, 0, 0.58, 1);
    case AnimationCurveLinear: return TimingCurve([](double x) { return x; });
    case AnimationCurveKeyboard: return bezier(0.38, 0.7, 0.125, 1);
    case AnimationCurveEaseInOut:
    default: return bezier(0.42, 0, 0.58, 1);
    }
}

TimingCurve TimingCurve::spring(double duration, double damping, double initialVelocity) {
    // Keeps the division below finite for a zero or negative duration.
    const double T = duration > 0 ? duration : 1e-6;
    const double zeta = std::clamp(damping, 0.01, 1.0);
    // Chosen so that the decay e^(-zeta * w0 * t) has fallen to 1/1000 at t = T.
    const double w0 = std::log(1000.0) / (zeta * T);
    const double v0 = initialVelocity;
    // At damping 1, wd would be 0 and the formula further down would divide by it.
    if (zeta >= 1) {
        return TimingCurve([=](double fraction) {
            const double t = fraction * T;
            return 1 - std::exp(-w0 * t) * (1 + (w0 - v0) * t);
        });
    }
    const double wd = w0 * std::sqrt(1 - zeta * zeta);
    return TimingCurve([=](double fraction) {
        const double t = fraction * T;
        return 1 - std::exp(-zeta * w0 * t) * (std::cos(wd * t) + ((zeta * w0 - v0) / wd) * std::sin(wd * t));
    });
}

// Fixing the end closes the spring's remaining gap: at damping 1 and v0 = 0 the formula gives
// about 0.992 at t = T.
double TimingCurve::valueAt(double fraction) const {
    if (fraction <= 0) {
        return 0;
    }
    if (fraction >= 1) {
        return 1;
    }
    return function_(fraction);
}

} // namespace orv::platform::kit
