/*
 * Places an avatar beside a vertical stack of two labels in the navigation bar.
 * initWithTitleTextAttributes() stores the attributes before it runs setup(), because setup()
 * looks at them to choose the fallback colours; configWithTitle() later applies the same
 * attributes to both texts. Measuring and layout share the avatar's stored size and the stack's
 * own measurement, so a change of either just asks for a new layout.
 */
#include "ui/conversation/ORVConversationNavigationItemTitleView.h"

#include "foundation/ORVLookHelpers.h"
#include "platform/kit/AttributedString.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/StackView.h"

#include <algorithm>

using namespace orv::platform::kit;

std::shared_ptr<ORVConversationNavigationItemTitleView> ORVConversationNavigationItemTitleView::initWithTitleTextAttributes(
    std::optional<TextAttributes> attributes) {
    auto view = std::make_shared<ORVConversationNavigationItemTitleView>();
    view->titleTextAtributtes_ = std::move(attributes);
    view->setup();
    return view;
}

void ORVConversationNavigationItemTitleView::setup() {
    View::setup();
    stackView_ = make<StackView>();
    stackView_->setAxis(LayoutAxisVertical);
    titleLabel_ = make<Label>();
    titleLabel_->setFont(Font::boldSystem(16));
    descriptionLabel_ = make<Label>();
    descriptionLabel_->setFont(Font::system(12));
    // Given attributes with a foreground colour bring it along in the attributed texts, so the
    // labels need a colour of their own only without one.
    if (!titleTextAtributtes_ || !titleTextAtributtes_->foregroundColor) {
        titleLabel_->setTextColor(ORVExtraDarkGrayColor(true));
        descriptionLabel_->setTextColor(ORVDarkGrayColor(true));
    }
    avatarImageView_ = make<ImageView>();
    avatarImageView_->setCornerRadius(InitialAvatarSize / 2);
    avatarImageView_->setClipsToBounds(true);

    addSubview(avatarImageView_);
    addSubview(stackView_);
    stackView_->addArrangedSubview(titleLabel_);
    stackView_->addArrangedSubview(descriptionLabel_);
}

void ORVConversationNavigationItemTitleView::configWithTitle(const QString& title, const QString& subtitle,
                                                             const Image& avatar) {
    const TextAttributes attributes = titleTextAtributtes_.value_or(TextAttributes{});
    // Plain text: the names come from the service.
    titleLabel_->setAttributedText(AttributedString(title.isNull() ? QString() : title, attributes));
    titleLabel_->sizeToFit();
    descriptionLabel_->setAttributedText(AttributedString(subtitle.isNull() ? QString() : subtitle, attributes));
    descriptionLabel_->sizeToFit();
    avatarImageView_->setImage(avatar);
    // New texts can change the stack's height, and layoutSubviews() centres the stack by that
    // height.
    setNeedsLayout();
}

void ORVConversationNavigationItemTitleView::updateAvatar(const Image& image) {
    avatarImageView_->setImage(image);
}

void ORVConversationNavigationItemTitleView::adjustAvatarSizeToSize(unsigned size) {
    avatarWidth_ = size;
    avatarHeight_ = size;
    // The division works on whole numbers: a size of 25 gives a radius of 12, not 12.5.
    avatarImageView_->setCornerRadius(double(size / 2));
    setNeedsLayout();
}

// With an avatar of 40 and texts 120 wide and 34 high the result is 170 by 40.
QSizeF ORVConversationNavigationItemTitleView::sizeThatFits(QSizeF size) const {
    const QSizeF texts = stackView_->sizeThatFits(size);
    return {avatarWidth_ + AvatarSpacing + texts.width(), std::max(avatarHeight_, texts.height())};
}

void ORVConversationNavigationItemTitleView::layoutSubviews() {
    const QRectF b = bounds();
    const QRectF avatar(0, (b.height() - avatarHeight_) / 2, avatarWidth_, avatarHeight_);
    // A frame is set only when it differs, so a pass that changes nothing leaves the subviews
    // untouched.
    if (avatarImageView_->frame() != avatar) {
        avatarImageView_->setFrame(avatar);
    }
    const double x = avatar.right() + AvatarSpacing;
    // With an avatar of 40 the texts start at x 50. A view 200 wide leaves them 150; one narrower
    // than 50 leaves them 0 instead of a negative width.
    const double width = std::max(0.0, b.width() - x);
    const double height = stackView_->sizeThatFits(QSizeF(width, b.height())).height();
    const QRectF stack(x, (b.height() - height) / 2, width, height);
    if (stackView_->frame() != stack) {
        stackView_->setFrame(stack);
    }
}
