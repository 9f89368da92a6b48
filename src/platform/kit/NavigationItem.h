#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/TextAttributes.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orv::platform::kit {

class Button;
class View;

enum BarButtonSystemItem {
    //! The platform's close item: a cross in a light disc.
    BarButtonSystemItemClose,
};

//! A button of a navigation bar: a title or a custom view. The bar shows its view; the item keeps
//! the action, which a reused item replaces rather than adds.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    static std::shared_ptr<BarButtonItem> make(const QString& title);
    static std::shared_ptr<BarButtonItem> make(std::shared_ptr<View> customView);
    static std::shared_ptr<BarButtonItem> make(BarButtonSystemItem systemItem);

    //! The system item it was made as, if any.
    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }

    QString title() const { return title_; }
    //! The custom view, else the title button.
    const std::shared_ptr<View>& view() const { return view_; }
    bool isCustomView() const { return custom_; }

    void setAction(std::function<void()> action);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    //! The item's own tint; unset, the bar's (else the window's) applies.
    std::optional<Color> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color);
    std::optional<TextAttributes> titleTextAttributes() const { return titleTextAttributes_; }
    void setTitleTextAttributes(std::optional<TextAttributes> attributes);

private:
    BarButtonItem() = default;
    void applyLook();

    QString title_;
    std::shared_ptr<View> view_;
    std::shared_ptr<Button> button_;
    bool custom_ = false;
    std::optional<BarButtonSystemItem> systemItem_;
    bool enabled_ = true;
    std::optional<Color> tintColor_;
    std::optional<TextAttributes> titleTextAttributes_;
    std::function<void()> action_;
};

//! What a bar shows for one screen: a title or title view, left items and a right item.
class NavigationItem {
public:
    QString title() const { return title_; }
    void setTitle(const QString& title);
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view);
    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return leftItems_; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items);
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return rightItem_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);

    //! Called by the bar showing the item, so a change lays it out again.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    void changed() const {
        if (changed_) {
            changed_();
        }
    }

    QString title_;
    std::shared_ptr<View> titleView_;
    std::vector<std::shared_ptr<BarButtonItem>> leftItems_;
    std::shared_ptr<BarButtonItem> rightItem_;
    std::function<void()> changed_;
};

} // namespace orv::platform::kit
