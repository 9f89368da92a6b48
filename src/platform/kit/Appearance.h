#pragma once

#include "platform/kit/Font.h"
#include "platform/kit/NavigationBarAppearance.h"

#include <optional>

namespace orv::platform::kit {

//! Process-wide look settings that hosts fill before views are made (in place of appearance
//! proxies). Views read them when they are built.
class Appearance {
public:
    static Appearance& shared();

    //! The font new read-only text views use when none is set on them.
    std::optional<Font> textViewFont;
    //! The look every new navigation bar starts with.
    NavigationBarLook navigationBar;
};

} // namespace orv::platform::kit
