/*
 * Turns one touch's movement into a continuous drag gesture. Each touch event adds a timed sample;
 * the movement from the start decides when the gesture begins, and the samples later give the
 * velocity. Translation is a stored base plus the movement since a stored origin, so resetting it
 * never disturbs the start point or the samples.
 */
#include "platform/kit/PanGestureRecognizer.h"

#include "platform/kit/View.h"

#include <QLineF>

namespace orv::platform::kit {

namespace {
constexpr qint64 VelocityWindowMs = 100;
}

QPointF PanGestureRecognizer::vectorInView(QPointF from, QPointF to, const View* view) const {
    if (!view)
        return to - from;
    // Converting both ends and subtracting cancels any shared offset, so only the view's scale or
    // rotation affects the result.
    return view->convertPointFrom(to, nullptr) - view->convertPointFrom(from, nullptr);
}

QPointF PanGestureRecognizer::translationInView(const View* view) const {
    return translationBase_ + vectorInView(translationOrigin_, currentTouch().location, view);
}

void PanGestureRecognizer::setTranslation(QPointF translation, const View*) {
    translationBase_ = translation;
    translationOrigin_ = currentTouch().location;
}

QPointF PanGestureRecognizer::velocityInView(const View* view) const {
    if (samples_.size() < 2)
        return {};
    const Sample& last = samples_.back();
    const Sample* first = &samples_.front();
    for (const Sample& sample : samples_) {
        if (sample.timestampMs >= last.timestampMs - VelocityWindowMs) {
            first = &sample;
            break;
        }
    }
    // When the touch paused for over 100 ms, only the last sample is in the window, so the one
    // before it is used.
    if (first == &last && samples_.size() >= 2)
        first = &samples_[samples_.size() - 2];
    const qint64 dt = last.timestampMs - first->timestampMs;
    if (dt <= 0)
        return {};
    // Samples at 0, 120 and 200 ms measure from 120: 8 points in 80 ms give 100 points per second.
    return vectorInView(first->location, last.location, view) * (1000.0 / double(dt));
}

void PanGestureRecognizer::touchBegan(const Touch& touch) {
    start_ = touch.location;
    translationOrigin_ = touch.location;
    translationBase_ = {};
    samples_.clear();
    samples_.push_back({touch.timestampMs, touch.location});
}

void PanGestureRecognizer::touchMoved(const Touch& touch) {
    samples_.push_back({touch.timestampMs, touch.location});
    // Two samples always stay, however old, because velocityInView needs a pair.
    while (samples_.size() > 2 && samples_.front().timestampMs < touch.timestampMs - 4 * VelocityWindowMs)
        samples_.pop_front();
    if (state() == State::Possible) {
        const QPointF movement = touch.location - start_;
        if (QLineF({}, movement).length() < MinimumDistance)
            return;
        if (beginFilter_ && !beginFilter_(movement)) {
            setState(State::Failed);
            return;
        }
        setState(State::Began);
        return;
    }
    setState(State::Changed);
}

void PanGestureRecognizer::touchEnded(const Touch& touch) {
    samples_.push_back({touch.timestampMs, touch.location});
    setState(state() == State::Possible ? State::Failed : State::Ended);
}

void PanGestureRecognizer::reset() {
    samples_.clear();
    translationBase_ = {};
}

} // namespace orv::platform::kit
