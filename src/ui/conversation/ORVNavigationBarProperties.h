#pragma once

#include "platform/kit/NavigationBarAppearance.h"

#include <memory>
#include <optional>

namespace orv::platform::kit {
class BarButtonItem;
class NavigationBar;
} // namespace orv::platform::kit

//! A snapshot of a navigation bar's look, taken from the host's global look (the appearance
//! registry) or from one bar, and copied onto the library's own bars and bar buttons. Main thread.
class ORVNavigationBarProperties {
public:
    //! The host's global look.
    static std::shared_ptr<ORVNavigationBarProperties> init();
    static std::shared_ptr<ORVNavigationBarProperties> initWithNavigationBar(const orv::platform::kit::NavigationBar& bar);
    //! The same from a look that is not a bar (the registry's entry).
    static std::shared_ptr<ORVNavigationBarProperties> initWithNavigationBar(const orv::platform::kit::NavigationBarLook& look);

    //! The tint becomes the snapshot's, else the global back-button title colour, else none (the
    //! inherited tint); a whole appearance, when the snapshot has one, becomes the standard and
    //! the scroll-edge appearance. Nothing else changes.
    void applyToNavigationBar(orv::platform::kit::NavigationBar& bar) const;

    //! The global standard appearance's title attributes.
    static std::optional<orv::platform::kit::TextAttributes> titleTextAttributes();
    //! The global standard appearance's back-button title attributes (normal state).
    static std::optional<orv::platform::kit::TextAttributes> backTitleTextAttributes();
    static void applyStylingToBackButtonItem(orv::platform::kit::BarButtonItem& item);
    //! Tints the item with the attributes' foreground colour; without one it is left alone.
    static void applyAttributes(const std::optional<orv::platform::kit::TextAttributes>& attributes,
                                orv::platform::kit::BarButtonItem& item);

    std::optional<orv::platform::kit::Color> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<orv::platform::kit::Color> color) { tintColor_ = std::move(color); }
    //! Always none: the whole appearance carries the background.
    std::optional<orv::platform::kit::Color> barTintColor() const { return barTintColor_; }
    bool isTranslucent() const { return isTranslucent_; }
    void setIsTranslucent(bool translucent) { isTranslucent_ = translucent; }
    const std::optional<orv::platform::kit::NavigationBarAppearance>& navigationBarAppearance() const {
        return navigationBarAppearance_;
    }
    void setNavigationBarAppearance(std::optional<orv::platform::kit::NavigationBarAppearance> appearance) {
        navigationBarAppearance_ = std::move(appearance);
    }

private:
    std::optional<orv::platform::kit::Color> tintColor_;
    std::optional<orv::platform::kit::Color> barTintColor_;
    bool isTranslucent_ = true;
    std::optional<orv::platform::kit::NavigationBarAppearance> navigationBarAppearance_;
};
