/*
 * Builds a pill-shaped reply button from an action and keeps its two colours swapped while it is
 * pressed. The factory measures the title, lets addIcon() widen the button if there is an icon,
 * and then settles the final size. A location request uses a bundled icon tinted like the title;
 * other actions with a usable icon URL take their picture from the loader's cache or load it. The
 * button's position is left to its owner.
 */
#include "ui/conversation/ORVReplyButton.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVImageLoader.h"
#include "foundation/ORVLookHelpers.h"
#include "platform/kit/Font.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"

#include <algorithm>

using namespace orv::platform::kit;

namespace {

// An empty URL has no characters to match and so gives no icon.
bool hasIconUrl(const ORVMessageAction& action) {
    // Spaces and tabs only: a URL of line breaks still counts as one.
    const QString url = action.iconUrl();
    return std::any_of(url.begin(), url.end(), [](QChar c) {
        return !(c.category() == QChar::Separator_Space || c == u'\t');
    });
}

} // namespace

std::shared_ptr<ORVReplyButton> ORVReplyButton::replyButtonWithAction(
    ORVMessageActionPtr action, const Color& color, double maxWidth) {
    auto button = make<ORVReplyButton>();
    button->action_ = std::move(action);
    // A null action is accepted and yields a button with an empty title and no icon.
    const QString title = button->action_ ? button->action_->text() : QString();
    button->setTitle(title);
    button->titleLabel()->setLineBreakMode(LineBreakByTruncatingTail);
    button->titleLabel()->setFont(Font::system(16, Font::Medium));

    button->baseColor_ = color;
    button->saturatedColor_ = ORVSaturatedColorForColor(color);
    // Measuring has to follow the title and font, and precede addIcon(), which adds its inset to
    // the measured width.
    button->sizeToFit();

    if (button->action_ && (button->isLocationRequest() || hasIconUrl(*button->action_))) {
        button->addIcon();
    }
    button->setCornerRadius(CornerRadius);

    // The limit is compared with the width including TitleAllowance, but a button over it gets
    // maxWidth less that allowance. It can thus end up narrower than MinimumWidth, and the floor
    // of 0 prevents a negative width.
    double width = std::max(MinimumWidth, button->frame().width() + TitleAllowance);
    if (maxWidth < width) {
        width = std::max(0.0, maxWidth - TitleAllowance);
    }
    button->setFrame(QRectF(0, 0, width, Height));

    button->setBackgroundColor(button->saturatedColor_);
    button->setTitleColor(color, ControlStateNormal);
    button->setTitleColor(Color::white(), ControlStateHighlighted);
    button->setBorderColor(color);
    button->setBorderWidth(BorderWidth);
    return button;
}

bool ORVReplyButton::isLocationRequest() const {
    return action_ && action_->type() == ORVMessageActionTypeLocationRequest;
}

void ORVReplyButton::addIcon() {
    iconImageView_ = make<ImageView>();
    iconImageView_->setFrame(QRectF(4, 4, 32, 32));
    iconImageView_->setContentMode(ViewContentModeScaleAspectFit);
    addSubview(iconImageView_);
    setTitleEdgeInsets(EdgeInsets{0, IconInset, 0, 0});

    if (isLocationRequest()) {
        // Template rendering draws the icon in the tint colour, which is what lets
        // setHighlighted() recolour it.
        iconImageView_->setImage(Image(OrvMessagingSdk::getImageFromResourceBundle(QStringLiteral("locationIcon")))
                .withRenderingMode(ImageRenderingModeAlwaysTemplate));
        iconImageView_->setTintColor(baseColor_);
    } else if (auto loader = OrvMessagingSdk::avatarImageLoader()) {
        const QString url = action_->iconUrl();
        // A cached picture is set at once; otherwise the icon view stays empty until the load
        // delivers one. Without a loader it stays empty too, and the title keeps its inset.
        const QImage cached = loader->cachedImageForUrl(url);
        if (!cached.isNull()) {
            iconImageView_->setImage(Image(cached));
        } else {
            // The image may arrive after the button is gone; it then has nowhere to land.
            const std::weak_ptr<ImageView> weakIcon = iconImageView_;
            loader->loadImageForUrl(url, [weakIcon](const QImage& image) {
                if (auto icon = weakIcon.lock()) {
                    icon->setImage(Image(image));
                }
            });
        }
    }

    QRectF frame = this->frame();
    // The button grows by the same amount the title was inset, so the text loses no room to the
    // icon.
    frame.setWidth(frame.width() + IconInset);
    setFrame(frame);
}

void ORVReplyButton::setHighlighted(bool highlighted) {
    Button::setHighlighted(highlighted);
    setBackgroundColor(highlighted ? baseColor_ : saturatedColor_);
    // The tint swaps against the background so the icon stays visible. Icons loaded from a URL are
    // not retinted.
    if (isLocationRequest() && iconImageView_) {
        iconImageView_->setTintColor(highlighted ? saturatedColor_ : baseColor_);
    }
}
