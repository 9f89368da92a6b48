/*
 * Copies a navigation bar's tint, translucency and standard appearance into a value object that
 * can later be put on another bar. The other two factories end in the overload that takes a
 * NavigationBarLook, so a real bar and the global registry entry are read alike. The static
 * helpers bypass the snapshot and read the registry afresh at each call, so a later change there
 * shows in them but not in a snapshot already taken.
 */
#include "ui/conversation/ORVNavigationBarProperties.h"

#include "platform/kit/Appearance.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationItem.h"

using namespace orv::platform::kit;

std::shared_ptr<ORVNavigationBarProperties> ORVNavigationBarProperties::init() {
    return initWithNavigationBar(Appearance::shared().navigationBar);
}

std::shared_ptr<ORVNavigationBarProperties> ORVNavigationBarProperties::initWithNavigationBar(const NavigationBar& bar) {
    return initWithNavigationBar(bar.look());
}

std::shared_ptr<ORVNavigationBarProperties> ORVNavigationBarProperties::initWithNavigationBar(const NavigationBarLook& look) {
    auto properties = std::make_shared<ORVNavigationBarProperties>();
    properties->tintColor_ = look.tintColor;
    properties->isTranslucent_ = look.translucent;
    // The bar tint is read and then dropped: the whole appearance stands for it.
    properties->barTintColor_ = std::nullopt;
    properties->navigationBarAppearance_ = look.standardAppearance;
    return properties;
}

void ORVNavigationBarProperties::applyToNavigationBar(NavigationBar& bar) const {
    if (tintColor_) {
        bar.setTintColor(tintColor_);
    } else {
        // The fallback is looked up now, not when the snapshot was taken. Without a back-title
        // colour either, nullopt is still set, which replaces a tint the bar already had.
        const auto back = backTitleTextAttributes();
        bar.setTintColor(back ? back->foregroundColor : std::nullopt);
    }
    // A snapshot without an appearance leaves both of the bar's appearances as they were.
    if (navigationBarAppearance_) {
        bar.setStandardAppearance(navigationBarAppearance_);
        bar.setScrollEdgeAppearance(navigationBarAppearance_);
    }
}

std::optional<TextAttributes> ORVNavigationBarProperties::titleTextAttributes() {
    const auto& standard = Appearance::shared().navigationBar.standardAppearance;
    return standard ? standard->titleTextAttributes : std::nullopt;
}

std::optional<TextAttributes> ORVNavigationBarProperties::backTitleTextAttributes() {
    const auto& standard = Appearance::shared().navigationBar.standardAppearance;
    return standard ? standard->backButtonTitleTextAttributes : std::nullopt;
}

void ORVNavigationBarProperties::applyStylingToBackButtonItem(BarButtonItem& item) {
    applyAttributes(backTitleTextAttributes(), item);
}

void ORVNavigationBarProperties::applyAttributes(const std::optional<TextAttributes>& attributes, BarButtonItem& item) {
    if (attributes && attributes->foregroundColor) {
        item.setTintColor(attributes->foregroundColor);
    }
}
