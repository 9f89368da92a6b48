/*
 * Turns keyboard notifications into a height that a subclass keeps clear of. setup() subscribes;
 * each will-show or will-hide updates lastKnownKeyboardSize_ and ends in reframe(), the subclass's
 * layout hook, inside an animation block. The height difference arrives separately, is kept in one
 * variable for all instances, and enters the size at the next will-show.
 */
#include "ui/conversation/ORVViewAboveKeyboard.h"

#include "platform/kit/Animator.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/Screen.h"

#include <cmath>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {
// Written and read on the main thread only.
double heightDifference = 0;
}

double ORVViewAboveKeyboard::heightDifferenceBetweenScreenAndSubview() {
    return heightDifference;
}

void ORVViewAboveKeyboard::setup() {
    View::setup();
    auto& center = NotificationCenter::defaultCenter();
    // The observers hold the view weakly, so a subscription does not keep it alive; weak_from_this
    // needs the view to be owned by a shared_ptr already.
    std::weak_ptr<View> weak = weak_from_this();
    auto forward = [weak](void (ORVViewAboveKeyboard::*handler)(const Notification&)) {
        return [weak, handler](const Notification& notification) {
            if (auto self = std::static_pointer_cast<ORVViewAboveKeyboard>(weak.lock())) {
                ((*self).*handler)(notification);
            }
        };
    };
    heightDifferenceObserver_ = center.addObserver(ORVConversationScreenAndSubviewHeightDifference,
        forward(&ORVViewAboveKeyboard::screenAndSubviewHeightDifference));
    showObserver_ = center.addObserver(Keyboard::WillShowNotification, forward(&ORVViewAboveKeyboard::keyboardShown));
    hideObserver_ = center.addObserver(Keyboard::WillHideNotification, forward(&ORVViewAboveKeyboard::keyboardHidden));
}

void ORVViewAboveKeyboard::animateReframe(double keyboardHeight) {
    Animator::begin();
    Animator::setDuration(keyboardAnimationDuration_);
    Animator::setCurve(keyboardAnimationCurve_);
    Animator::setBeginsFromCurrentState(true);
    reframe(keyboardHeight);
    Animator::commit();
}

void ORVViewAboveKeyboard::reframeAnimated(bool animated) {
    const double keyboardHeight = lastKnownKeyboardSize_.height();
    if (animated) {
        animateReframe(keyboardHeight);
        return;
    }
    // Comes before reframe, so that animations started by the new layout are not removed with the
    // old ones.
    if (cancelAnimations_) {
        removeAllAnimations();
    }
    reframe(keyboardHeight);
}

void ORVViewAboveKeyboard::keyboardShown(const Notification& notification) {
    keyboardAnimationDuration_ = notification.userInfo.value(Keyboard::AnimationDurationKey).toDouble();
    keyboardAnimationCurve_ = notification.userInfo.value(Keyboard::AnimationCurveKey).toInt();
    const QRectF end = notification.userInfo.value(Keyboard::FrameEndKey).toRectF();
    const QRectF screen = Screen::main().bounds();
    // A keyboard starting at the screen's bottom or right edge, or whose top lies exactly one
    // bar height above the bottom, does not cover the view.
    const bool clear = std::floor(end.y()) == std::floor(screen.height())
        || std::floor(end.x()) == std::floor(screen.width())
        || std::floor(end.y()) + bounds().height() == screen.height();
    // On an 800-point screen with a 44-point view, a keyboard top at 800 or 756 gives zero; a
    // keyboard at 500, 300 high, with a difference of -49 gives a height of 251.
    lastKnownKeyboardSize_ = clear ? QSizeF(0, 0) : QSizeF(end.width(), end.height() + heightDifference);
    reframeAnimated(true);
}

void ORVViewAboveKeyboard::keyboardHidden(const Notification&) {
    // The duration and curve of the last will-show are reused, since this notification's own
    // values are not read.
    lastKnownKeyboardSize_ = QSizeF(0, 0);
    reframeAnimated(true);
}

// A notification without the key sets the shared difference back to 0.
void ORVViewAboveKeyboard::screenAndSubviewHeightDifference(const Notification& notification) {
    // Used at the next will-show; nothing moves now.
    heightDifference = double(notification.userInfo.value(ORVConversationHeightDifferenceKey).toFloat());
}
