#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/TextAttributes.h"

#include <optional>

namespace orv::platform::kit {

//! A bar's whole look in one record (the standard or scroll-edge appearance of a bar).
struct NavigationBarAppearance {
    std::optional<Color> backgroundColor;
    std::optional<TextAttributes> titleTextAttributes;
    //! The back button's title attributes in the normal state.
    std::optional<TextAttributes> backButtonTitleTextAttributes;

    bool operator==(const NavigationBarAppearance&) const = default;
};

//! What a navigation bar carries of its look, and what the appearance registry holds for new bars.
struct NavigationBarLook {
    std::optional<Color> tintColor;
    std::optional<Color> barTintColor;
    bool translucent = true;
    std::optional<NavigationBarAppearance> standardAppearance;
    std::optional<TextAttributes> titleTextAttributes;

    bool operator==(const NavigationBarLook&) const = default;
};

} // namespace orv::platform::kit
