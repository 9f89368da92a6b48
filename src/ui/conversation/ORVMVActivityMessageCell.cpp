/*
 * Draws a row of dots in a message bubble and makes them pulse one after another. setup() creates
 * the dots once, layoutContent() places them and sizes the bubble around them, and animate()
 * starts the pulses. Both later steps index circles_ up to DotCount, so setup() has to run first.
 */
#include "ui/conversation/ORVMVActivityMessageCell.h"

#include "foundation/ORVLookHelpers.h"
#include "platform/kit/Animator.h"
#include "platform/kit/Make.h"
#include "ui/conversation/ORVRoundedRectView.h"

#include <algorithm>

using namespace orv::platform::kit;

namespace {

constexpr double AvatarGap = 5;
constexpr double ContentInsetX = 10;
constexpr double ContentInsetY = 9;
constexpr double ContentHeight = 16;
constexpr double DotSpacing = 2;
constexpr double PulseDuration = 0.5;
constexpr double PulseStagger = 0.25;

} // namespace

ORVMVActivityMessageCell::ORVMVActivityMessageCell(QString reuseIdentifier)
    : ORVMVMessageCell(std::move(reuseIdentifier)) {}

void ORVMVActivityMessageCell::setup() {
    ORVMVMessageCell::setup();
    for (int i = 0; i < DotCount; ++i) {
        auto dot = circleView();
        containerView()->addSubview(dot);
        circles_.push_back(dot);
    }
}

std::shared_ptr<View> ORVMVActivityMessageCell::circleView() {
    auto dot = make<View>();
    dot->setFrame(QRectF(0, 0, DotSize, DotSize));
    dot->setCornerRadius(DotSize / 2);
    dot->setClipsToBounds(true);
    dot->setBackgroundColor(ORVLightGrayColor());
    return dot;
}

void ORVMVActivityMessageCell::layoutContent() {
    // Without a user image the bubble starts at the left edge; with one it moves right by the
    // image's width plus the gap.
    const double avatarOffset = userImage().isNull() ? 0 : userImageViewSize().width() + AvatarGap;
    const QRectF content(avatarOffset + ContentInsetX, ContentInsetY, DotCount * DotSize + AvatarGap, ContentHeight);
    layoutBubble(content);
    for (int i = 0; i < DotCount; ++i) {
        // Every dot sits at y = 16 * 7 / 8 = 14, and each starts one dot size plus 2 points after
        // the one before.
        circles_[size_t(i)]->setFrame(QRectF(content.x() + (DotSize + DotSpacing) * i, ContentHeight * 7 / 8,
            DotSize, DotSize));
    }
}

void ORVMVActivityMessageCell::layoutBubble(const QRectF& contentFrame) {
    const QSizeF avatar = userImageViewSize();
    // The content ends at 9 + 16 = 25, so the bubble is 34 high with its lower inset. A shown
    // avatar 40 high raises that to 40.
    double height = contentFrame.bottom() + ContentInsetY;
    if (!avatar.isEmpty() && !userImage().isNull()) {
        height = std::max(height, avatar.height());
    }
    bubbleView()->setFrame(QRectF(contentFrame.x() - ContentInsetX, 0, contentFrame.width() + 2 * ContentInsetX, height));
}

void ORVMVActivityMessageCell::animate() {
    for (int i = 0; i < DotCount; ++i) {
        animateView(*circles_[size_t(i)], i);
    }
}

void ORVMVActivityMessageCell::animateView(View& view, int offset) {
    // A running pulse would hand its current alpha to the new one; start over from transparent.
    view.removeAllAnimations();
    view.setAlpha(0);
    AnimationOptions options;
    options.repeat = true;
    options.autoreverse = true;
    const std::weak_ptr<View> weakView = view.weak_from_this();
    // The delay grows with the index, 0, 0.25 and 0.5 seconds for the first three dots, which
    // makes the pulse travel along the row. The weak pointer keeps the repeating animation from
    // holding the dot alive.
    Animator::animate(PulseDuration, PulseStagger * offset, options, [weakView] {
        if (auto dot = weakView.lock()) {
            dot->setAlpha(1);
        }
    });
}
