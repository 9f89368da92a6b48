#pragma once

#include "platform/kit/NavigationBar.h"

//! The bar the conversation screen adds when no navigation controller holds it: the system
//! background, no hairline, the host's global tint or the library's item colour, and a background
//! that reaches up under the status bar.
class ORVNavigationBar : public orv::platform::kit::NavigationBar {
public:
    void setup() override;
    void layoutSubviews() override;
};
