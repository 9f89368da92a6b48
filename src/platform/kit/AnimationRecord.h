#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/TimingCurve.h"

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>

namespace orv::platform::kit {

class View;

//! One value of an animatable property (only the member of its property is used).
struct AnimationValue {
    QRectF rect;
    QPointF point;
    QTransform transform;
    double number = 0;
    std::optional<Color> color;
};

//! The animations started by one block; its completion is posted once all have ended.
struct AnimationGroup {
    std::function<void(bool)> completion;
    int running = 0;
    bool finished = true;
    bool committed = false;
};

//! A running animation of one property of one view (private to the kit). The view holds it
//! while it runs; the animator ticks it.
struct AnimationRecord {
    View* view = nullptr;
    int property = 0;
    AnimationValue from;
    AnimationValue to;
    qint64 startMs = 0;
    double delay = 0;
    double duration = 0;
    TimingCurve curve = TimingCurve::named(AnimationCurveEaseInOut);
    bool repeat = false;
    bool autoreverse = false;
    double repeatCount = 0;
    bool allowUserInteraction = false;
    std::shared_ptr<AnimationGroup> group;
    //! The curve's value now; during the delay the presentation keeps the old value.
    double progress = 0;
    bool ended = false;

    //! The presentation value at the current progress.
    AnimationValue current() const;
};

} // namespace orv::platform::kit
