#pragma once

#include "platform/kit/TimingCurve.h"

#include <QtGlobal>

#include <functional>
#include <memory>

namespace orv::platform::kit {

class View;
struct AnimationRecord;
struct AnimationValue;

struct AnimationOptions {
    bool allowUserInteraction = false;
    //! Recorded only: every animation starts from the current presentation.
    bool beginFromCurrentState = false;
    //! Without a count, repeats forever.
    bool repeat = false;
    //! Each cycle plays forth and then back, so it lasts twice the duration.
    bool autoreverse = false;
    //! Cycles to play when repeating (fractions allowed).
    double repeatCount = 0;
    int curve = AnimationCurveEaseInOut;
};

//! Animation blocks over the view properties frame, bounds, centre, transform, alpha and
//! background colour. Inside a block a setter changes the model at once; the item then moves
//! from the current presentation to the model on the display link's frames.
//!
//! A new animation of the same view and property replaces the old one, whose group then reports
//! finished = false. A group's completion is posted to the main queue once all its animations
//! end, never run inside the call: finished is false when one was replaced, removed, or cut
//! short because its view left the window; a block that animates nothing completes with true.
//! When a finite animation ends the presentation snaps to the model. Views outside a window
//! take their changes at once. Main thread only.
class Animator {
public:
    using Completion = std::function<void(bool finished)>;

    static void animate(double duration, double delay, AnimationOptions options, std::function<void()> changes,
        Completion completion = {});
    static void animate(double duration, std::function<void()> changes, Completion completion = {});
    static void animateSpring(double duration, double delay, double damping, double velocity,
        AnimationOptions options, std::function<void()> changes, Completion completion = {});

    // An open block: changes between begin() and commit() animate with its duration and curve.
    static void begin();
    static void setDuration(double seconds);
    static void setDelay(double seconds);
    static void setCurve(int curve);
    static void setBeginsFromCurrentState(bool begins);
    static void commit();

    //! Applies the changes at once, even inside a block.
    static void performWithoutAnimation(const std::function<void()>& changes);
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();

    //! The test switch: every change applies at once and every completion is posted with true.
    static void setInstant(bool instant);
    static bool isInstant();

    //! Whether a setter now would animate (an open block with animations enabled).
    static bool isCapturing();

private:
    friend class View;

    //! A setter changed a property from a presentation value to a model value: animate it when
    //! a block is capturing.
    static void propertyDidChange(View& view, int property, const AnimationValue& from, const AnimationValue& to);
    //! Ends a running animation (its view removed it, or it was replaced).
    static void end(const std::shared_ptr<AnimationRecord>& record, bool finished);
    //! Repaints a view after its presentation of a property moved.
    static void refresh(View& view, int property);
    //! Moves every running animation to a time (the display link's frame).
    static void tick(qint64 nowMs);
    //! Keeps the display link registered while anything runs.
    static void updateLink();
};

} // namespace orv::platform::kit
