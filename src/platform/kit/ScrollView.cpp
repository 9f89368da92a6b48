/*
 * Moves the bounds origin in response to code, the wheel and drags, with moveOffset() as the one
 * place that writes it, asks for layout and tells the subclass hook and the delegate. A drag runs
 * through handlePan(), whose release may hand over to a deceleration. Animated scrolls and
 * decelerations share runMotion(), which is driven by a display link and first stops the motion
 * before it, so at most one exists at a time. setup() creates the recognizer that the drag path
 * and setScrollEnabled() need.
 */
#include "platform/kit/ScrollView.h"

#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/Animator.h"
#include "platform/kit/DisplayLink.h"
#include "platform/kit/Make.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/ScrollGeometry.h"
#include "platform/kit/TimingCurve.h"

#include <cmath>

namespace orv::platform::kit {

namespace {
constexpr double AnimatedScrollDuration = 0.3;
}

// One running scroll. Its start is in milliseconds but its duration in seconds, so elapsed time is
// converted before the two are compared.
struct ScrollView::Motion {
    QPointF from;
    QPointF to;
    qint64 startMs = 0;
    double duration = 0;
    bool deceleration = false;
    DisplayLink::Id link = 0;
};

ScrollView::ScrollView() = default;

ScrollView::~ScrollView() {
    if (motion_)
        DisplayLink::shared().remove(motion_->link);
}

void ScrollView::setup() {
    View::setup();
    setClipsToBounds(true);
    pan_ = std::make_shared<PanGestureRecognizer>();
    // weak_from_this() is empty until a shared_ptr owns the view, so this cannot move to the
    // constructor. Holding the view weakly also keeps the handlers from forming an ownership cycle
    // through pan_.
    std::weak_ptr<View> weak = weak_from_this();
    pan_->setHandler([weak](GestureRecognizer&) {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
            self->handlePan();
    });
    pan_->setBeginFilter([weak](QPointF movement) {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        return self && self->acceptsDrag(movement);
    });
    addGestureRecognizer(pan_);
}

void ScrollView::setContentOffset(QPointF offset, bool animated) {
    Q_ASSERT(MainQueue::isMainThread());
    if (!std::isfinite(offset.x()) || !std::isfinite(offset.y()))
        return;
    if (animated && !Animator::isInstant() && !Animator::isCapturing()) {
        runMotion(offset, AnimatedScrollDuration, false);
        return;
    }
    // A motion left running would overwrite this offset on its next frame.
    stopScrolling();
    moveOffset(offset);
}

void ScrollView::moveOffset(QPointF offset) {
    // An unchanged offset stops here, so didScroll means a real move, and a delegate that sets the
    // same offset again does not recurse.
    if (offset == contentOffset())
        return;
    setBounds(QRectF(offset, bounds().size()));
    setNeedsLayout();
    contentOffsetDidChange();
    if (auto delegate = scrollDelegate())
        delegate->didScroll(*this);
}

void ScrollView::setContentSize(QSizeF size) {
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()))
        return;
    size = size.expandedTo(QSizeF(0, 0));
    if (contentSize_ == size)
        return;
    contentSize_ = size;
    setNeedsLayout();
}

void ScrollView::setContentInset(EdgeInsets insets) {
    if (contentInset_ == insets)
        return;
    contentInset_ = insets;
    setNeedsLayout();
}

void ScrollView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    // setup() must have run, since it creates pan_.
    pan_->setEnabled(enabled);
}

void ScrollView::setDecelerationRate(double rate) {
    if (rate > 0 && rate < 1)
        decelerationRate_ = rate;
}

QPointF ScrollView::minimumContentOffset() const {
    return {ScrollGeometry::minimum(contentInset_.left), ScrollGeometry::minimum(contentInset_.top)};
}

QPointF ScrollView::maximumContentOffset() const {
    return {ScrollGeometry::maximum(contentInset_.left, contentSize_.width(), contentInset_.right, bounds().width()),
        ScrollGeometry::maximum(contentInset_.top, contentSize_.height(), contentInset_.bottom, bounds().height())};
}

QPointF ScrollView::clampedOffset(QPointF offset) const {
    const QPointF min = minimumContentOffset(), max = maximumContentOffset();
    return {std::clamp(offset.x(), min.x(), max.x()), std::clamp(offset.y(), min.y(), max.y())};
}

bool ScrollView::canScrollHorizontally() const {
    return maximumContentOffset().x() > minimumContentOffset().x();
}

bool ScrollView::canScrollVertically() const {
    return maximumContentOffset().y() > minimumContentOffset().y();
}

bool ScrollView::acceptsDrag(QPointF movement) const {
    if (!scrollEnabled_)
        return false;
    // Only the dominant axis decides; a tie such as (5, 5) counts as vertical.
    const bool horizontal = std::abs(movement.x()) > std::abs(movement.y());
    return horizontal ? canScrollHorizontally() || alwaysBounceHorizontal_
                      : canScrollVertically() || alwaysBounceVertical_;
}

void ScrollView::scrollRectToVisible(const QRectF& rect, bool animated) {
    const QRectF visible = contentInset_.inset(bounds());
    // Returns the signed shift for one axis. With 0 to 600 visible, an item at 650 of length 100
    // shifts by 750 - 600 = 150, while one at -20 shifts by -20.
    auto axis = [](double start, double length, double visibleStart, double visibleLength) {
        if (length > visibleLength || start < visibleStart)
            return start - visibleStart;
        if (start + length > visibleStart + visibleLength)
            return start + length - (visibleStart + visibleLength);
        return 0.0;
    };
    const QPointF shift(axis(rect.x(), rect.width(), visible.x(), visible.width()),
        axis(rect.y(), rect.height(), visible.y(), visible.height()));
    const QPointF target = clampedOffset(contentOffset() + shift);
    if (target != contentOffset())
        setContentOffset(target, animated);
}

bool ScrollView::scrollByWheel(QPointF delta) {
    if (!scrollEnabled_)
        return false;
    if (!canScrollHorizontally())
        delta.setX(0);
    if (!canScrollVertically())
        delta.setY(0);
    const QPointF target = clampedOffset(contentOffset() + delta);
    // Checked before stopping, so a wheel turn that moves nothing leaves a running motion alone.
    if (target == contentOffset())
        return false;
    stopScrolling();
    moveOffset(target);
    return true;
}

void ScrollView::handlePan() {
    using State = GestureRecognizer::State;
    switch (pan_->state()) {
    case State::Began: {
        // Catches a moving view before its offset is read as the drag's start; otherwise later
        // frames would compete with the drag.
        stopScrolling();
        dragging_ = true;
        dragStartOffset_ = contentOffset();
        if (auto delegate = scrollDelegate())
            delegate->willBeginDragging(*this);
        break;
    }
    case State::Changed: {
        const QPointF translation = pan_->translationInView(nullptr);
        const QPointF min = minimumContentOffset(), max = maximumContentOffset();
        QPointF offset = contentOffset();
        // Each update starts again from the drag's start offset, so the resistance beyond an edge
        // is worked out from the whole excess and not applied on top of itself.
        if (canScrollHorizontally() || alwaysBounceHorizontal_)
            offset.setX(ScrollGeometry::dragged(dragStartOffset_.x() - translation.x(), min.x(), max.x(),
                bounds().width(), bounces_));
        if (canScrollVertically() || alwaysBounceVertical_)
            offset.setY(ScrollGeometry::dragged(dragStartOffset_.y() - translation.y(), min.y(), max.y(),
                bounds().height(), bounces_));
        moveOffset(offset);
        break;
    }
    case State::Ended:
    case State::Cancelled: {
        dragging_ = false;
        // Negated because the offset grows as the drag moves up or left: -600 per second becomes
        // 0.6 per millisecond, which at the 0.998 rate projects 0.6 · 499, about 299 points,
        // ahead. A cancelled drag gets no velocity, yet still returns from beyond an edge because
        // its target is clamped.
        QPointF velocity = pan_->state() == State::Ended ? -pan_->velocityInView(nullptr) / 1000.0 : QPointF();
        if (!canScrollHorizontally() && !alwaysBounceHorizontal_)
            velocity.setX(0);
        if (!canScrollVertically() && !alwaysBounceVertical_)
            velocity.setY(0);
        const QPointF offset = contentOffset();
        QPointF target = clampedOffset({ScrollGeometry::projectedTarget(offset.x(), velocity.x(), decelerationRate_),
            ScrollGeometry::projectedTarget(offset.y(), velocity.y(), decelerationRate_)});
        if (auto delegate = scrollDelegate())
            delegate->willEndDragging(*this, velocity, target);
        // The delegate may have moved the target out of range, hence the second clamp. Comparing
        // only afterwards lets it prevent the deceleration by choosing the current offset, if that
        // lies in range.
        target = clampedOffset(target);
        const bool decelerate = target != offset;
        if (auto delegate = scrollDelegate())
            delegate->didEndDragging(*this, decelerate);
        if (decelerate) {
            const double distance = std::hypot(target.x() - offset.x(), target.y() - offset.y());
            runMotion(target, ScrollGeometry::decelerationDuration(distance, decelerationRate_), true);
        }
        break;
    }
    default:
        break;
    }
}

void ScrollView::runMotion(QPointF target, double duration, bool deceleration) {
    stopScrolling();
    if (Animator::isInstant()) {
        moveOffset(target);
        // didEndDragging has already announced a deceleration, so its end is reported even though
        // the view jumped there.
        if (deceleration) {
            decelerating_ = false;
            if (auto delegate = scrollDelegate())
                delegate->didEndDecelerating(*this);
        }
        return;
    }
    auto motion = std::make_shared<Motion>();
    motion->from = contentOffset();
    motion->to = target;
    motion->startMs = Clock::current().nowMs();
    motion->duration = duration;
    motion->deceleration = deceleration;
    decelerating_ = deceleration;
    std::weak_ptr<View> weak = weak_from_this();
    std::weak_ptr<Motion> weakMotion = motion;
    motion_ = motion;
    motion->link = DisplayLink::shared().add([weak, weakMotion](qint64 nowMs) {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        auto motion = weakMotion.lock();
        // Ignores a tick for a motion that has been stopped or replaced, or for a view that is
        // gone.
        if (!self || !motion || self->motion_ != motion)
            return;
        const double elapsed = double(nowMs - motion->startMs) / 1000.0;
        const double progress = motion->deceleration
            ? ScrollGeometry::decelerationProgress(elapsed, motion->duration, self->decelerationRate_)
            : TimingCurve::named(AnimationCurveEaseInOut).valueAt(elapsed / motion->duration);
        // Interpolates between fixed end points with one progress for both axes, so a diagonal
        // scroll follows a straight line and uneven frames add no drift.
        self->moveOffset(motion->from + (motion->to - motion->from) * progress);
        if (elapsed >= motion->duration)
            self->endMotion(true);
    });
}

void ScrollView::endMotion(bool finished) {
    if (!motion_)
        return;
    // Emptying motion_ before the delegate call lets didEndDecelerating start a new motion without
    // this method dropping it.
    auto motion = std::move(motion_);
    DisplayLink::shared().remove(motion->link);
    const bool deceleration = motion->deceleration;
    decelerating_ = false;
    if (finished && deceleration) {
        if (auto delegate = scrollDelegate())
            delegate->didEndDecelerating(*this);
    }
}

void ScrollView::stopScrolling() {
    // Passing false means that a deceleration stopped this way sends no didEndDecelerating.
    endMotion(false);
}

} // namespace orv::platform::kit
