/*
 * Draws a title and an image chosen by the control's state. The setters store entries per state
 * and call applyLook(), which also runs on state and tint changes; it looks up the entries for the
 * current bits, pushes them into the label and image view and asks for layout. Sizing and layout
 * then read what those two subviews hold, not the maps. setup() has to run before sizing or
 * layout, because it creates the subviews.
 */
#include "platform/kit/Button.h"

#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"

#include <algorithm>

namespace orv::platform::kit {

namespace {
// How far a System button's title fades while highlighted.
constexpr double HighlightedTitleAlpha = 0.2;
} // namespace

Button::Button(ButtonType type) : type_(type) {}

Button::~Button() = default;

void Button::setup() {
    Control::setup();
    imageView_ = make<ImageView>();
    imageView_->setContentMode(ViewContentModeScaleAspectFit);
    addSubview(imageView_);
    titleLabel_ = make<Label>();
    titleLabel_->setFont(Font::system(15));
    titleLabel_->setTextAlignment(TextAlignmentCenter);
    titleLabel_->setUserInteractionEnabled(false);
    addSubview(titleLabel_);
    applyLook();
}

// Tries the exact combination, then single bits in the order below, then normal. For Selected and
// Highlighted (bits 5) the keys tried are 5, 1, 4 and 0. The result points into the map, so it
// holds only until that entry is erased.
template <typename T>
const T* Button::lookup(const std::map<unsigned, T>& entries, unsigned bits) const {
    if (auto it = entries.find(bits); it != entries.end())
        return &it->second;
    // Selected and highlighted together fall back to either, then to normal.
    for (unsigned single : {unsigned(ControlStateDisabled), unsigned(ControlStateHighlighted),
             unsigned(ControlStateSelected)}) {
        if (bits & single) {
            if (auto it = entries.find(single); it != entries.end())
                return &it->second;
        }
    }
    if (auto it = entries.find(ControlStateNormal); it != entries.end())
        return &it->second;
    return nullptr;
}

void Button::setTitle(const QString& title, ControlState state) {
    // A null string removes the entry, so the state falls back to another title. An empty string
    // that is not null is stored and shows no title for that state.
    if (title.isNull())
        titles_.erase(state);
    else
        titles_[state] = title;
    applyLook();
}

QString Button::title(ControlState state) const {
    const QString* found = lookup(titles_, state);
    return found ? *found : QString();
}

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    if (color)
        titleColors_[state] = *color;
    else
        titleColors_.erase(state);
    applyLook();
}

Color Button::titleColor(ControlState state) const {
    if (const Color* found = lookup(titleColors_, state))
        return *found;
    return type_ == ButtonTypeSystem ? tintColor() : Color::white();
}

void Button::setImage(const Image& image, ControlState state) {
    if (image.isNull())
        images_.erase(state);
    else
        images_[state] = image;
    applyLook();
}

Image Button::image(ControlState state) const {
    const Image* found = lookup(images_, state);
    return found ? *found : Image();
}

void Button::setContentEdgeInsets(EdgeInsets insets) {
    contentInsets_ = insets;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(EdgeInsets insets) {
    titleInsets_ = insets;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(EdgeInsets insets) {
    imageInsets_ = insets;
    setNeedsLayout();
}

void Button::stateDidChange() {
    applyLook();
}

void Button::applyLook() {
    // Setters and state changes may come before setup(); their values stay stored, and setup()
    // applies them at its end. The label is made after the image view, so having the label means
    // both exist.
    if (!titleLabel_)
        return;
    const unsigned bits = state();
    titleLabel_->setText(title(ControlState(bits)));
    Color color = titleColor(ControlState(bits));
    // Asks the map directly, because titleColor() also returns fallback colours and would hide
    // that no highlighted one was set.
    const bool ownHighlight = titleColors_.count(ControlStateHighlighted) > 0;
    if (type_ == ButtonTypeSystem && (bits & ControlStateHighlighted) && !ownHighlight)
        color = color.withAlpha(HighlightedTitleAlpha);
    titleLabel_->setTextColor(color);
    imageView_->setImage(image(ControlState(bits)));
    setNeedsLayout();
}

QSizeF Button::sizeThatFits(QSizeF size) const {
    const QSizeF imageSize = imageView_->image().isNull() ? QSizeF(0, 0) : imageView_->image().size();
    const QSizeF titleSize = titleLabel_->text().isEmpty() ? QSizeF(0, 0) : titleLabel_->sizeThatFits(size);
    // Widths add up while the taller part sets the height. A 20x20 image, a 50x18 title and insets
    // of 10 on every side give 90x40.
    return QSizeF(imageSize.width() + titleSize.width() + contentInsets_.horizontal(),
        std::max(imageSize.height(), titleSize.height()) + contentInsets_.vertical());
}

void Button::layoutSubviews() {
    Control::layoutSubviews();
    const QRectF content = contentInsets_.inset(bounds());
    QSizeF imageSize = imageView_->image().isNull() ? QSizeF(0, 0) : imageView_->image().size();
    // An image too large for the content shrinks in proportion: 40x40 in a content rect of 100x20
    // becomes 20x20. Insets larger than the bounds make the content size negative, which
    // expandedTo() raises to zero.
    if (imageSize.width() > content.width() || imageSize.height() > content.height())
        imageSize = imageSize.scaled(content.size().expandedTo(QSizeF(0, 0)), Qt::KeepAspectRatio);
    QSizeF titleSize;
    if (!titleLabel_->text().isEmpty()) {
        // The image takes its width first and the title gets the rest. The cap on the next line
        // keeps a wider measured title within that space, so the group is centred by the width it
        // really uses.
        titleSize = titleLabel_->sizeThatFits(QSizeF(std::max(0.0, content.width() - imageSize.width()), 0));
        titleSize.setWidth(std::min(titleSize.width(), std::max(0.0, content.width() - imageSize.width())));
    }
    // Image and title side by side, centred as a group; each inset shifts its part by half.
    const double left = content.center().x() - (imageSize.width() + titleSize.width()) / 2;
    // Left 10 and right 0 move a part 5 points to the right; equal opposite insets cancel out. The
    // part's size stays the same.
    auto shift = [](const EdgeInsets& insets) {
        return QPointF((insets.left - insets.right) / 2, (insets.top - insets.bottom) / 2);
    };
    const QRectF imageFrame = QRectF(QPointF(left, content.center().y() - imageSize.height() / 2), imageSize)
                                  .translated(shift(imageInsets_));
    const QRectF titleFrame = QRectF(QPointF(left + imageSize.width(), content.center().y() - titleSize.height() / 2),
        titleSize)
                                  .translated(shift(titleInsets_));
    // Frames that did not change are not set again, so a repeated layout pass leaves the subviews
    // alone.
    if (imageView_->frame() != imageFrame)
        imageView_->setFrame(imageFrame);
    if (titleLabel_->frame() != titleFrame)
        titleLabel_->setFrame(titleFrame);
}

} // namespace orv::platform::kit
