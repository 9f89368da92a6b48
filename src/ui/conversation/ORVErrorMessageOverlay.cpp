/*
 * Shows a short message over dark translucent black and fades, blinks or hides it on request.
 * showWithText() and hideAnimated() share two pieces of state, the view's hidden flag and
 * hideInProgress_, and choose what to do from them. A fade-out gets a number, and its completion
 * acts only if that number is still current, so a later call can overrule it without stopping the
 * animation. Sizing is separate: labelHeightForWidth() supplies the height for both sizeToFit()
 * and sizeThatFits().
 */
#include "ui/conversation/ORVErrorMessageOverlay.h"

#include "platform/kit/Animator.h"
#include "platform/kit/Button.h"
#include "platform/kit/Font.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"

#include <algorithm>
#include <limits>

using namespace orv::platform::kit;

std::shared_ptr<ORVErrorMessageOverlay> ORVErrorMessageOverlay::initWithConstraints() {
    auto overlay = make<ORVErrorMessageOverlay>();
    // Hidden and alpha 0 go together, the same pair hideAnimated() leaves behind: showWithText()
    // clears the first at once and then fades the second up to 1.
    overlay->setHidden(true);
    overlay->setAlpha(0);
    overlay->labelFillsBounds_ = true;
    return overlay;
}

void ORVErrorMessageOverlay::setup() {
    View::setup();
    setBackgroundColor(Color(QColor::fromRgbF(0, 0, 0, 0.8f)));
    textLabel_ = make<Label>();
    textLabel_->setBackgroundColor(std::nullopt);
    textLabel_->setTextColor(Color::white());
    textLabel_->setTextAlignment(TextAlignmentCenter);
    textLabel_->setNumberOfLines(2);
    textLabel_->setFont(Font::system(13));
    addSubview(textLabel_);
}

void ORVErrorMessageOverlay::showWithText(const QString& text, std::shared_ptr<Button> button, bool animated) {
    textLabel_->setText(text);
    // The old button goes before the new one is added. Passing the button already shown works too,
    // as the parameter keeps it alive while it is out of the view.
    if (auto old = actionButton_.lock()) {
        old->removeFromSuperview();
    }
    actionButton_.reset();
    if (button) {
        button->titleLabel()->setFont(Font::system(13));
        button->setTitleColor(Color::white(), ControlStateNormal);
        addSubview(button);
        actionButton_ = button;
    }
    setNeedsLayout();

    const std::weak_ptr<View> weakSelf = weak_from_this();
    // Tested before isHidden(), because a banner that is fading out is not hidden yet and would
    // otherwise be taken for a fully visible one and blink.
    if (hideInProgress_) {
        // Still shown as far as the delegate knows: the fade-out is called off.
        hideInProgress_ = 0;
        if (animated) {
            Animator::animate(FadeDuration, [weakSelf] {
                if (auto self = weakSelf.lock()) {
                    self->setAlpha(1);
                }
            });
        } else {
            setAlpha(1);
        }
    } else if (isHidden()) {
        setHidden(false);
        if (animated) {
            Animator::animate(
                FadeDuration, [weakSelf] {
                    if (auto self = weakSelf.lock()) {
                        self->setAlpha(1);
                    }
                },
                [weakSelf](bool) {
                    // weakSelf is typed as View, so the cast is needed to reach notifyDelegate().
                    // A banner destroyed during the fade gives null and nothing is reported.
                    if (auto self = std::static_pointer_cast<ORVErrorMessageOverlay>(weakSelf.lock())) {
                        self->notifyDelegate(false, true);
                    }
                });
        } else {
            setAlpha(1);
            notifyDelegate(false, false);
        }
    } else if (animated) {
        AnimationOptions options;
        options.curve = AnimationCurveEaseIn;
        options.repeat = true;
        options.repeatCount = 1;
        // The block ends on alpha 1, so the banner stays visible after the blink.
        Animator::animate(BlinkDuration, 0, options, [weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->setAlpha(0);
                self->setAlpha(1);
            }
        });
    }
}

void ORVErrorMessageOverlay::hideAnimated(bool animated) {
    if (isHidden()) {
        return;
    }
    if (!animated) {
        // Zero matches no fade-out number, so the completion of a fade still running returns early
        // and the delegate is not told twice.
        hideInProgress_ = 0;
        setAlpha(0);
        setHidden(true);
        notifyDelegate(true, false);
        return;
    }
    if (hideInProgress_) {
        return;
    }
    // Numbers are not reused. If fade 1 is called off by a show and a second hide starts fade 2,
    // the completion of fade 1 finds 2 instead of 1 and leaves the banner alone.
    const quint64 hide = hideInProgress_ = ++lastHide_;
    const std::weak_ptr<View> weakSelf = weak_from_this();
    Animator::animate(
        FadeDuration, [weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->setAlpha(0);
            }
        },
        [weakSelf, hide](bool) {
            auto self = std::static_pointer_cast<ORVErrorMessageOverlay>(weakSelf.lock());
            // A show or an immediate hide since then has settled it.
            if (!self || self->hideInProgress_ != hide) {
                return;
            }
            // State is settled before the delegate is told, so a showWithText() made from that
            // callback sees a hidden banner and fades it in.
            self->hideInProgress_ = 0;
            self->setHidden(true);
            self->notifyDelegate(true, true);
        });
}

double ORVErrorMessageOverlay::labelHeightForWidth(double width) const {
    // The height is left unbounded so that only the text and the label's line limit decide it. A
    // fitted height of 16 gives 30, one of 34 stays 34.
    const double fitted = textLabel_->sizeThatFits(QSizeF(width, std::numeric_limits<double>::max())).height();
    return std::max(MinimumLabelHeight, fitted);
}

void ORVErrorMessageOverlay::sizeToFit() {
    const double width = bounds().width();
    const double height = labelHeightForWidth(width);
    textLabel_->setFrame(QRectF(0, 0, width, height));
    QRectF frame = this->frame();
    frame.setHeight(height);
    setFrame(frame);
}

QSizeF ORVErrorMessageOverlay::sizeThatFits(QSizeF size) const {
    return QSizeF(size.width(), labelHeightForWidth(size.width()));
}

void ORVErrorMessageOverlay::layoutSubviews() {
    View::layoutSubviews();
    const QRectF bounds = this->bounds();
    if (labelFillsBounds_) {
        // The label keeps its minimum even in lower bounds: at a height of 20 it is still 30 high.
        // Without labelFillsBounds_ its frame is left as sizeToFit() or the owner set it.
        textLabel_->setFrame(QRectF(0, 0, bounds.width(), std::max(MinimumLabelHeight, bounds.height())));
    }
    if (auto button = actionButton_.lock()) {
        const QSizeF size = button->sizeThatFits(bounds.size());
        // For bounds of 320 by 30 and a button of 60 by 20, x is 320 - 15 - 60 = 245 and y is 5.
        button->setFrame(QRectF(bounds.width() - ButtonTrailingInset - size.width(),
            (bounds.height() - size.height()) / 2, size.width(), size.height()));
    }
}

void ORVErrorMessageOverlay::notifyDelegate(bool isHidden, bool animated) {
    if (auto delegate = delegate_.lock()) {
        delegate->errorMessageOverlayChangedWithIsHidden(*this, isHidden, animated);
    }
}
