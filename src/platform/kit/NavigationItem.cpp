/*
 * Builds the buttons a bar shows and holds the content of one screen's bar. A button item wraps
 * either a button it creates or a view it is given, and forwards enabled state, tint and title
 * look to it. A navigation item stores its content and tells its change handler after each set.
 */
#include "platform/kit/NavigationItem.h"

#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"

#include <QPainter>

namespace orv::platform::kit {

namespace {

Image closeGlyph() {
    constexpr int Size = 30;
    constexpr qreal Scale = 2;
    // The bitmap is 60 by 60 pixels; the ratio of 2 set below lets the painter work in 30 by 30
    // points.
    QImage image(int(Size * Scale), int(Size * Scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(Scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(118, 118, 128, 31));
    painter.drawEllipse(QRectF(0, 0, Size, Size));
    QPen pen(QColor(60, 60, 67, 153), 2.2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Each stroke of the cross runs from 10.5 to 19.5 on both axes, which centres it in the disc.
    constexpr qreal inset = 10.5;
    painter.drawLine(QPointF(inset, inset), QPointF(Size - inset, Size - inset));
    painter.drawLine(QPointF(Size - inset, inset), QPointF(inset, Size - inset));
    painter.end();
    return Image(image);
}

} // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::make(const QString& title) {
    std::shared_ptr<BarButtonItem> item(new BarButtonItem);
    item->title_ = title;
    item->button_ = kit::make<Button>(ButtonTypeSystem);
    item->button_->setTitle(title);
    item->button_->titleLabel()->setFont(Font::system(17));
    // The item owns the button and the button keeps this handler, so a strong pointer would make a
    // cycle.
    const std::weak_ptr<BarButtonItem> weak = item;
    item->button_->setAction(ControlEventTouchUpInside, [weak](Control&) {
        auto self = weak.lock();
        if (self && self->enabled_ && self->action_) {
            // Runs a copy, because the action may call setAction on this item and would otherwise
            // destroy the function while it is running.
            auto action = self->action_;
            action();
        }
    });
    item->view_ = item->button_;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::make(BarButtonSystemItem systemItem) {
    // Goes through the title variant with an empty title, so the button and its tap handling are
    // wired in one place.
    auto item = make(QString());
    item->systemItem_ = systemItem;
    item->button_->setImage(closeGlyph());
    item->button_->sizeToFit();
    return item;
}

// Creates no button, so setEnabled and setTitleTextAttributes only record their values for such an
// item.
std::shared_ptr<BarButtonItem> BarButtonItem::make(std::shared_ptr<View> customView) {
    std::shared_ptr<BarButtonItem> item(new BarButtonItem);
    item->custom_ = true;
    item->view_ = std::move(customView);
    return item;
}

void BarButtonItem::setAction(std::function<void()> action) {
    action_ = std::move(action);
}

void BarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (button_) {
        button_->setEnabled(enabled);
    }
}

void BarButtonItem::setTintColor(std::optional<Color> color) {
    tintColor_ = std::move(color);
    // Goes to the shown view, so a custom view is tinted as well as a button.
    if (view_) {
        view_->setTintColor(tintColor_);
    }
}

void BarButtonItem::setTitleTextAttributes(std::optional<TextAttributes> attributes) {
    titleTextAttributes_ = std::move(attributes);
    applyLook();
}

void BarButtonItem::applyLook() {
    if (!button_) {
        return;
    }
    button_->setTitleColor(titleTextAttributes_ ? titleTextAttributes_->foregroundColor : std::nullopt);
    if (titleTextAttributes_ && titleTextAttributes_->font) {
        button_->titleLabel()->setFont(*titleTextAttributes_->font);
    }
}

void NavigationItem::setTitle(const QString& title) {
    title_ = title;
    // The handler runs inside this call, so the new value has to be stored first for it to read;
    // the other setters keep the same order.
    changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
    titleView_ = std::move(view);
    changed();
}

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    leftItems_ = std::move(items);
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    rightItem_ = std::move(item);
    changed();
}

} // namespace orv::platform::kit
