/*
 * Drives the button's feedback through transforms, alpha and frame changes inside animation
 * blocks. The spinner and the check mark are subviews made in setup(), which must run before the
 * processing, completion or layout methods touch them. The usual path is setProcessing(true),
 * setCompleted(), then resetToWidth(), where each step starts from the transforms and alpha the
 * one before left behind. Animation blocks hold the button weakly, so a button destroyed meanwhile
 * is skipped.
 */
#include "ui/conversation/ORVProgressButton.h"

#include "platform/kit/Animator.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "ui/conversation/ORVCheckmarkView.h"

using namespace orv::platform::kit;

namespace {

// A zero scale makes a view vanish while its centre stays put, so it can grow from or shrink to
// that point.
const QTransform ScaledAway = QTransform::fromScale(0, 0);

} // namespace

ORVProgressButton::ORVProgressButton() : ORVProgressButton(ActivityIndicatorViewStyleWhite) {}

ORVProgressButton::ORVProgressButton(ActivityIndicatorViewStyle activityIndicatorStyle)
    : Button(ButtonTypeCustom), style_(activityIndicatorStyle) {}

ORVProgressButton::~ORVProgressButton() = default;

void ORVProgressButton::setup() {
    Button::setup();
    activityIndicator_ = make<ActivityIndicatorView>(style_);
    activityIndicator_->setAutoresizingMask(ViewAutoresizingFlexibleLeftMargin | ViewAutoresizingFlexibleRightMargin);
    addSubview(activityIndicator_);
    checkmarkView_ = make<ORVCheckmarkView>();
    checkmarkView_->setHidden(true);
    checkmarkView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    addSubview(checkmarkView_);
}

void ORVProgressButton::setShown(bool shown) {
    // Since shown_ starts false, setShown(false) on a new button does nothing.
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    const std::weak_ptr<View> weakSelf = weak_from_this();
    if (shown) {
        // Set outside the animation, this is the starting point: the button jumps 20 points down,
        // then glides back to its place. The alpha is not reset here, so the fade starts from
        // whatever value it has, which is 0 after a finished hide.
        setTransform(QTransform::fromTranslate(0, ShownOffset));
        Animator::animate(Duration, [weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->setTransform(QTransform());
                self->setAlpha(1);
            }
        });
        return;
    }
    Animator::animate(
        Duration,
        [weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->setTransform(QTransform::fromTranslate(0, ShownOffset));
                self->setAlpha(0);
            }
        },
        [weakSelf](bool) {
            if (auto self = weakSelf.lock()) {
                // Once faded out, the button drops the offset, so it rests at its real position
                // while invisible.
                self->setTransform(QTransform());
            }
        });
}

void ORVProgressButton::setProcessing(bool processing) {
    const std::weak_ptr<View> weakSelf = weak_from_this();
    if (!processing) {
        Animator::animate(Duration, [weakSelf] {
            if (auto self = std::static_pointer_cast<ORVProgressButton>(weakSelf.lock())) {
                self->activityIndicator_->stopAnimating();
                self->titleLabel()->setAlpha(1);
            }
        });
        return;
    }
    // Centre and height are read before the animation changes the frame. A 200 x 44 button centred
    // at (160, 100) shrinks to a 44 x 44 square at (138, 78).
    const QPointF center = this->center();
    const double height = bounds().height();
    // Scaling to zero before starting lets the spinner grow in rather than appear at full size.
    // The title vanishes at once, without a fade.
    activityIndicator_->setTransform(ScaledAway);
    activityIndicator_->startAnimating();
    titleLabel()->setAlpha(0);
    Animator::animate(Duration, [weakSelf, center, height] {
        auto self = std::static_pointer_cast<ORVProgressButton>(weakSelf.lock());
        if (!self) {
            return;
        }
        if (self->shrinkOnProcessing_) {
            self->setFrame(QRectF(center.x() - height / 2, center.y() - height / 2, height, height));
        }
        self->activityIndicator_->setTransform(QTransform());
    });
}

void ORVProgressButton::setCompleted() {
    // The zero scale must be set before unhiding, or the mark would show at full size first. The
    // spinner is merely shrunk here and keeps running until resetToWidth() or setProcessing(false)
    // stops it.
    checkmarkView_->setTransform(ScaledAway);
    checkmarkView_->setHidden(false);
    const std::weak_ptr<View> weakSelf = weak_from_this();
    Animator::animateSpring(0.3, 0, 0.6, 0, AnimationOptions{}, [weakSelf] {
        if (auto self = std::static_pointer_cast<ORVProgressButton>(weakSelf.lock())) {
            self->activityIndicator_->setTransform(ScaledAway);
            self->checkmarkView_->setTransform(QTransform());
        }
    });
}

void ORVProgressButton::resetToWidth(double width) {
    const QPointF center = this->center();
    const std::weak_ptr<View> weakSelf = weak_from_this();
    Animator::animate(
        ResetDuration,
        [weakSelf, center, width] {
            auto self = std::static_pointer_cast<ORVProgressButton>(weakSelf.lock());
            if (!self) {
                return;
            }
            const double height = self->bounds().height();
            // Growing from 44 to 200 points around centre x 160 puts the left edge at 60.
            self->setFrame(QRectF(center.x() - width / 2, center.y() - height / 2, width, height));
            self->activityIndicator_->setTransform(ScaledAway);
        },
        [weakSelf](bool) {
            if (auto self = std::static_pointer_cast<ORVProgressButton>(weakSelf.lock())) {
                // The title waits for the completion, so it does not show in a button still too
                // narrow for it.
                self->titleLabel()->setAlpha(1);
                self->activityIndicator_->stopAnimating();
            }
        });
}

void ORVProgressButton::layoutSubviews() {
    Button::layoutSubviews();
    // The centre is set rather than the frame, because the spinner may carry a zero scale at this
    // moment.
    activityIndicator_->setCenter(QPointF(bounds().width() / 2, bounds().height() / 2));
}
