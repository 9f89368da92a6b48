#pragma once

#include "platform/kit/Image.h"
#include "platform/kit/NavigationBarAppearance.h"
#include "platform/kit/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orv::platform::kit {

class BarButtonItem;
class Label;
class NavigationItem;

//! A 44-point bar with the top item's left items, right item and title. It starts from the
//! appearance registry's look. Its background view fills it (a subclass may move it, to reach
//! under the status bar); a 0.5-point hairline lies along its bottom edge unless the shadow
//! image is set to an empty image.
class NavigationBar : public View {
public:
    static constexpr double Height = 44;
    static constexpr double HairlineHeight = 0.5;
    static constexpr double ItemMargin = 8;

    void setup() override;

    //! The look it carries, as the registry holds it for new bars.
    NavigationBarLook look() const;

    std::optional<Color> barTintColor() const { return barTintColor_; }
    void setBarTintColor(std::optional<Color> color);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }
    //! Recorded only: the bar stays 44 points.
    bool prefersLargeTitles() const { return prefersLargeTitles_; }
    void setPrefersLargeTitles(bool prefers) { prefersLargeTitles_ = prefers; }
    std::optional<NavigationBarAppearance> standardAppearance() const { return standardAppearance_; }
    void setStandardAppearance(std::optional<NavigationBarAppearance> appearance);
    std::optional<NavigationBarAppearance> scrollEdgeAppearance() const { return scrollEdgeAppearance_; }
    void setScrollEdgeAppearance(std::optional<NavigationBarAppearance> appearance);
    std::optional<TextAttributes> titleTextAttributes() const { return titleTextAttributes_; }
    void setTitleTextAttributes(std::optional<TextAttributes> attributes);
    //! Unset: the hairline shows; an empty image removes it.
    std::optional<Image> shadowImage() const { return shadowImage_; }
    void setShadowImage(std::optional<Image> image);
    //! The background image of the default metrics; an empty image draws no background of its own.
    std::optional<Image> backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(std::optional<Image> image);

    //! Shows the item (without motion: the bar keeps one stack of items).
    void pushItem(std::shared_ptr<NavigationItem> item, bool animated);
    //! Shows the item below the top one again.
    void popItem(bool animated);
    NavigationItem* topItem() const;
    //! What the back item does; it shows on every item but the first that has no left items.
    void setBackAction(std::function<void()> action);
    BarButtonItem* backItem() const { return backItem_.get(); }
    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }

    View* backgroundView() const { return background_.get(); }
    View* shadowView() const { return hairline_.get(); }
    Label* titleLabel() const { return titleLabel_.get(); }

    //! The given width, 44 points high.
    QSizeF sizeThatFits(QSizeF size) const override;
    void layoutSubviews() override;

private:
    void applyBackground();
    void showTopItem();
    void watchTopItem();
    std::vector<std::shared_ptr<BarButtonItem>> shownLeftItems() const;

    std::shared_ptr<View> background_;
    std::shared_ptr<View> hairline_;
    std::shared_ptr<Label> titleLabel_;
    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::vector<std::shared_ptr<View>> shownViews_;
    std::shared_ptr<BarButtonItem> backItem_;
    std::function<void()> backAction_;
    std::optional<Color> barTintColor_;
    bool translucent_ = true;
    bool prefersLargeTitles_ = false;
    std::optional<NavigationBarAppearance> standardAppearance_;
    std::optional<NavigationBarAppearance> scrollEdgeAppearance_;
    std::optional<TextAttributes> titleTextAttributes_;
    std::optional<Image> shadowImage_;
    std::optional<Image> backgroundImage_;
};

} // namespace orv::platform::kit
