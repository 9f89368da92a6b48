/*
 * Shows the top item of a stack: its buttons or a back button, and its title or title view.
 * Pushing, popping, setting the back action and a change in the top item lead to showTopItem(),
 * which swaps the views and asks for layout. layoutSubviews() then places the left items, the
 * right one, and the title in what remains. The background is handled apart, by applyBackground().
 * setup() has to run first, because it creates the subviews the other methods use.
 */
#include "platform/kit/NavigationBar.h"

#include "platform/kit/Appearance.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/NavigationItem.h"

#include <algorithm>

namespace orv::platform::kit {

void NavigationBar::setup() {
    View::setup();
    background_ = make<View>();
    background_->setUserInteractionEnabled(false);
    addSubview(background_);
    hairline_ = make<View>();
    hairline_->setBackgroundColor(Color(QColor(0, 0, 0, 77)));
    hairline_->setUserInteractionEnabled(false);
    addSubview(hairline_);
    titleLabel_ = make<Label>();
    titleLabel_->setFont(Font::boldSystem(17));
    titleLabel_->setTextAlignment(TextAlignmentCenter);
    addSubview(titleLabel_);

    // The shared look is copied once, here, so changing its fields later does not alter a bar
    // already made.
    const NavigationBarLook& look = Appearance::shared().navigationBar;
    if (look.tintColor) {
        setTintColor(look.tintColor);
    }
    barTintColor_ = look.barTintColor;
    translucent_ = look.translucent;
    standardAppearance_ = look.standardAppearance;
    titleTextAttributes_ = look.titleTextAttributes;
    applyBackground();
}

// Reads back the five settings that setup() takes from the shared look. The images and the
// scroll-edge appearance are not part of it.
NavigationBarLook NavigationBar::look() const {
    NavigationBarLook look;
    look.tintColor = ownTintColor();
    look.barTintColor = barTintColor_;
    look.translucent = translucent_;
    look.standardAppearance = standardAppearance_;
    look.titleTextAttributes = titleTextAttributes_;
    return look;
}

void NavigationBar::setBarTintColor(std::optional<Color> color) {
    barTintColor_ = std::move(color);
    applyBackground();
}

void NavigationBar::setStandardAppearance(std::optional<NavigationBarAppearance> appearance) {
    standardAppearance_ = std::move(appearance);
    applyBackground();
    // The appearance also carries title attributes, which are applied during layout.
    setNeedsLayout();
}

void NavigationBar::setScrollEdgeAppearance(std::optional<NavigationBarAppearance> appearance) {
    scrollEdgeAppearance_ = std::move(appearance);
}

void NavigationBar::setTitleTextAttributes(std::optional<TextAttributes> attributes) {
    titleTextAttributes_ = std::move(attributes);
    setNeedsLayout();
}

void NavigationBar::setShadowImage(std::optional<Image> image) {
    shadowImage_ = std::move(image);
    // Unset and null differ: no shadow image keeps the hairline, while a null image hides it.
    hairline_->setHidden(shadowImage_ && shadowImage_->isNull());
}

void NavigationBar::setBackgroundImage(std::optional<Image> image) {
    backgroundImage_ = std::move(image);
    applyBackground();
}

void NavigationBar::applyBackground() {
    // A null image asks for no background at all and beats every colour; an unset one leaves the
    // choice to the colours below.
    if (backgroundImage_ && backgroundImage_->isNull()) {
        background_->setBackgroundColor(std::nullopt);
        return;
    }
    // An appearance without a background colour falls through to the bar tint, and then to the
    // system background.
    if (standardAppearance_ && standardAppearance_->backgroundColor) {
        background_->setBackgroundColor(standardAppearance_->backgroundColor);
    } else if (barTintColor_) {
        background_->setBackgroundColor(barTintColor_);
    } else {
        background_->setBackgroundColor(Color::systemBackground());
    }
}

void NavigationBar::pushItem(std::shared_ptr<NavigationItem> item, bool animated) {
    (void)animated;
    if (!item) {
        return;
    }
    // A covered item must not rebuild the bar, so its handler goes; popItem() gives it one again
    // when it is back on top.
    if (!items_.empty()) {
        items_.back()->setChangeHandler({});
    }
    items_.push_back(std::move(item));
    watchTopItem();
    showTopItem();
}

void NavigationBar::watchTopItem() {
    if (items_.empty()) {
        return;
    }
    // The handler is stored in the item, which may outlive the bar, so it must not hold a plain
    // pointer to it.
    const std::weak_ptr<View> weak = weak_from_this();
    items_.back()->setChangeHandler([weak] {
        if (auto self = std::static_pointer_cast<NavigationBar>(weak.lock())) {
            self->showTopItem();
        }
    });
}

void NavigationBar::popItem(bool animated) {
    (void)animated;
    if (items_.empty()) {
        return;
    }
    // The popped item may live on elsewhere, and its later changes no longer concern this bar.
    items_.back()->setChangeHandler({});
    items_.pop_back();
    watchTopItem();
    showTopItem();
}

void NavigationBar::setBackAction(std::function<void()> action) {
    // An empty function takes the back button away, since shownLeftItems() requires a callable
    // one.
    backAction_ = std::move(action);
    if (!backItem_) {
        backItem_ = BarButtonItem::make(QStringLiteral("Back"));
    }
    const std::weak_ptr<View> weak = weak_from_this();
    backItem_->setAction([weak] {
        auto self = std::static_pointer_cast<NavigationBar>(weak.lock());
        if (self && self->backAction_) {
            // A copy: the action may replace itself.
            const auto action = self->backAction_;
            action();
        }
    });
    showTopItem();
}

std::vector<std::shared_ptr<BarButtonItem>> NavigationBar::shownLeftItems() const {
    NavigationItem* item = topItem();
    if (!item) {
        return {};
    }
    // The back button needs an item beneath the top one, an action, and no left items of the top
    // item's own.
    if (item->leftBarButtonItems().empty() && items_.size() > 1 && backItem_ && backAction_) {
        return {backItem_};
    }
    return item->leftBarButtonItems();
}

NavigationItem* NavigationBar::topItem() const {
    return items_.empty() ? nullptr : items_.back().get();
}

void NavigationBar::showTopItem() {
    for (const auto& view : shownViews_) {
        // A view may have moved to another superview since it was shown, and must not be pulled
        // out of there.
        if (view->superview() == this) {
            view->removeFromSuperview();
        }
    }
    shownViews_.clear();
    NavigationItem* item = topItem();
    if (item) {
        for (const auto& barItem : shownLeftItems()) {
            if (barItem && barItem->view()) {
                shownViews_.push_back(barItem->view());
            }
        }
        if (item->rightBarButtonItem() && item->rightBarButtonItem()->view()) {
            shownViews_.push_back(item->rightBarButtonItem()->view());
        }
        if (item->titleView()) {
            shownViews_.push_back(item->titleView());
        }
    }
    for (const auto& view : shownViews_) {
        addSubview(view);
    }
    // Needed even if no view changed, because layout is also where the title text is copied to the
    // label.
    setNeedsLayout();
}

QSizeF NavigationBar::sizeThatFits(QSizeF size) const {
    return {size.width(), Height};
}

void NavigationBar::layoutSubviews() {
    const QRectF b = bounds();
    const QRectF full(0, 0, b.width(), b.height());
    if (background_->frame() != full) {
        background_->setFrame(full);
    }
    // Starts at the bottom edge, so the line lies just below the bar, outside its bounds.
    hairline_->setFrame(QRectF(0, b.height(), b.width(), HairlineHeight));

    NavigationItem* item = topItem();
    double left = ItemMargin;
    double right = b.width() - ItemMargin;
    // Keeps a size the view already has, else asks for one, limits the height to the bar and
    // centres it: 24 high in a bar of 44 lands at y = 10. The returned width lets the caller move
    // on.
    const auto place = [&b](View* view, double x) {
        QSizeF size = view->frame().size();
        if (size.isEmpty()) {
            size = view->sizeThatFits(QSizeF(b.width(), b.height()));
        }
        size.setHeight(std::min(size.height(), b.height()));
        view->setFrame(QRectF(x, (b.height() - size.height()) / 2, size.width(), size.height()));
        return size.width();
    };
    if (item) {
        for (const auto& barItem : shownLeftItems()) {
            if (barItem && barItem->view()) {
                // With a margin of 8, say, and a first view 30 wide, the next starts at 8 + 30 + 8
                // = 46.
                left += place(barItem->view().get(), left) + ItemMargin;
            }
        }
        if (const auto& rightItem = item->rightBarButtonItem(); rightItem && rightItem->view()) {
            View* view = rightItem->view().get();
            // The width is needed before x is known, so this repeats the sizing rule of place().
            // The two must agree, or the view misses the right margin.
            const double width = view->frame().isEmpty() ? view->sizeThatFits(b.size()).width() : view->frame().width();
            place(view, right - width);
            right -= width + ItemMargin;
        }
    }
    // When the items meet or overlap, the title gets zero width rather than a negative one.
    const QRectF titleSpace(left, 0, std::max(0.0, right - left), b.height());
    titleLabel_->setHidden(!item || item->titleView() || item->title().isEmpty());
    if (item && item->titleView()) {
        View* view = item->titleView().get();
        QSizeF size = view->sizeThatFits(titleSpace.size());
        size = QSizeF(std::min(size.width(), titleSpace.width()), std::min(size.height(), titleSpace.height()));
        // Centred on the bar when there is room, else in the space the items leave.
        double x = (b.width() - size.width()) / 2;
        // In a bar 320 wide, a view 100 wide would sit at 110; if the free space runs from 150 to
        // 300, it moves to 150. The inner max keeps the upper limit from falling below the lower,
        // which std::clamp requires.
        x = std::clamp(x, titleSpace.left(), std::max(titleSpace.left(), titleSpace.right() - size.width()));
        view->setFrame(QRectF(x, (b.height() - size.height()) / 2, size.width(), size.height()));
    } else if (item) {
        TextAttributes attributes;
        // One set of attributes is used whole, not merged: if the appearance gives only a colour,
        // the font is the default even when the bar's own attributes name one.
        if (standardAppearance_ && standardAppearance_->titleTextAttributes) {
            attributes = *standardAppearance_->titleTextAttributes;
        } else if (titleTextAttributes_) {
            attributes = *titleTextAttributes_;
        }
        // Set on each layout, so removing the attributes brings the defaults back; the label
        // ignores values it already has.
        titleLabel_->setFont(attributes.font.value_or(Font::boldSystem(17)));
        titleLabel_->setTextColor(attributes.foregroundColor.value_or(Color::label()));
        titleLabel_->setText(item->title());
        // Plain titles are centred in the free space, not on the bar: space from 60 to 312 puts
        // the middle at 186, where a bar 320 wide has it at 160.
        titleLabel_->setFrame(titleSpace);
    }
}

} // namespace orv::platform::kit
