/*
 * Works out sizes, bar heights, colours and the top controller for the messaging screens, asking
 * the kit's main screen, the colour table and the host's settings afresh at each call. The width
 * and height tests and the bar heights rest on the portrait-based size, which in turn rests on the
 * orientation test. Adaptive greys go through a helper that prefers a named colour, and the
 * settings colours through one that settles each variant separately. The last two functions walk
 * navigation and presented controllers.
 */
#include "foundation/ORVLookHelpers.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVSettings.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/Screen.h"
#include "platform/kit/View.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

using orv::platform::kit::Color;
using orv::platform::kit::EdgeInsets;
using orv::platform::kit::Screen;

namespace {

QColor gray(int value, double alpha = 1) {
    QColor color(value, value, value);
    color.setAlphaF(float(alpha));
    return color;
}

bool isLandscape() {
    const auto orientation = Screen::main().interfaceOrientation();
    return orientation == orv::platform::kit::InterfaceOrientationLandscapeLeft
        || orientation == orv::platform::kit::InterfaceOrientationLandscapeRight;
}

// A colour of the bundle's table, else the library's own light and dark pair.
Color namedOr(const QString& name, QColor light, QColor dark) {
    return Color::named(name).value_or(Color::dynamic(light, dark));
}

// Light and dark from two settings fields, each falling back on its own.
Color fromSettings(QColor (ORVSettings::*light)() const, QColor (ORVSettings::*dark)() const, const Color& fallback) {
    // The settings pointer is held across both reads, so the two variants come from the same
    // object. An invalid QColor stands for unset: with a light colour set and no dark one, the
    // result pairs the host's light colour with the fallback's dark one.
    const auto settings = OrvMessagingSdk::settings();
    QColor lightColor = settings ? (settings.get()->*light)() : QColor();
    QColor darkColor = settings ? (settings.get()->*dark)() : QColor();
    return Color::dynamic(lightColor.isValid() ? lightColor : fallback.light(),
        darkColor.isValid() ? darkColor : fallback.dark());
}

} // namespace

QSizeF ORVAbsoluteScreenSize() {
    const QSizeF size = Screen::main().bounds().size();
    // Bounds follow the orientation, so 812 by 375 in landscape becomes 375 by 812 and the width
    // tests answer the same however the device is turned.
    return isLandscape() ? size.transposed() : size;
}

QSizeF ORVOrientedScreenSize() {
    return Screen::main().bounds().size();
}

bool ORVIsTallScreenDevice() {
    return ORVAbsoluteScreenSize().height() > 480;
}

bool ORVIsWideScreenDevice() {
    return ORVAbsoluteScreenSize().width() > 320;
}

bool ORVIsExtraWideScreenDevice() {
    return ORVAbsoluteScreenSize().width() > 375;
}

bool ORVIsIpad() {
    return Screen::main().idiom() == orv::platform::kit::UserInterfaceIdiomPad;
}

bool ORVIsLayoutPhoneInLandscape() {
    return isLandscape() && !ORVIsIpad();
}

double ORVStatusBarHeight() {
    return Screen::main().isStatusBarHidden() ? 0 : 20;
}

double ORVNavBarHeight() {
    double bar = 44;
    if (ORVIsLayoutPhoneInLandscape()) {
        // With the status bar showing, a phone in landscape with a portrait width of 375 gets 32 +
        // 20 = 52, and one of 414 gets 44 + 20 = 64.
        bar = ORVAbsoluteScreenSize().width() <= 375 ? 32 : 44;
    }
    return bar + ORVStatusBarHeight();
}

double ORVOffsetForStatusBar() {
    return ORVStatusBarHeight();
}

Color ORVColorFromHex(quint32 value) {
    // Takes red from bits 16 to 23, green from 8 to 15 and blue from the lowest eight; higher bits
    // are dropped, so alpha cannot be passed this way. 0xFF2851 gives 255, 40, 81.
    return QColor(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

Color ORVDefaultAccentColor() {
    return QColor::fromRgbF(0, 0.49f, 1.0f);
}

Color ORVDefaultUserMessageTextColor() {
    return Color::white();
}

Color ORVRedColor() {
    return QColor(255, 40, 81);
}

Color ORVLightGrayColor() {
    return gray(203);
}

Color ORVMediumGrayColor() {
    return gray(178);
}

Color ORVSaturatedColorForColor(const Color& color) {
    return color.withAlpha(double(0.1f));
}

Color ORVExtraLightGrayColor(bool dynamic) {
    // The fixed grey repeats the light half of the pair, here and in the two functions below, so a
    // change to one needs the other changed too.
    return dynamic ? namedOr(QStringLiteral("ORVExtraLightGray"), gray(237), gray(44)) : Color(gray(237));
}

Color ORVDarkGrayColor(bool dynamic) {
    return dynamic ? namedOr(QStringLiteral("ORVDarkGray"), gray(145), gray(152)) : Color(gray(145));
}

Color ORVExtraDarkGrayColor(bool dynamic) {
    return dynamic ? namedOr(QStringLiteral("ORVExtraDarkGray"), gray(34), gray(235)) : Color(gray(34));
}

Color ORVNavBarItemTextColor() {
    return namedOr(QStringLiteral("ORVNavBarItemText"), QColor(0, 0, 0), QColor(255, 255, 255));
}

Color ORVWebviewBackgroundColor() {
    return namedOr(QStringLiteral("ORVWebviewBackground"), gray(0, 0.7), gray(0, 0.85));
}

Color ORVSystemBackgroundColor() {
    return Color::systemBackground();
}

Color ORVLabelColor() {
    return Color::label();
}

Color ORVSecondaryLabelColor() {
    return Color::secondaryLabel();
}

int ORVBlurEffectStyle() {
    return 5;
}

int ORVActivityIndicatorViewStyleWhite() {
    return 100;
}

int ORVActivityIndicatorViewStyleGray() {
    return 100;
}

Color ORVConversationAccentColor() {
    return fromSettings(&ORVSettings::conversationAccentColor, &ORVSettings::conversationAccentColorDarkMode,
        Color::systemBlue());
}

Color ORVUserMessageTextColor() {
    return fromSettings(&ORVSettings::userMessageTextColor, &ORVSettings::userMessageTextColorDarkMode,
        Color::white());
}

qint64 ORVConversationStatusBarStyle() {
    const auto settings = OrvMessagingSdk::settings();
    if (!settings) {
        return 0;
    }
    return Screen::main().userInterfaceStyle() == orv::platform::kit::UserInterfaceStyleDark
        ? settings->conversationStatusBarStyleDarkMode()
        : settings->conversationStatusBarStyle();
}

EdgeInsets ORVSafeAreaInsetsForView(const orv::platform::kit::View* view) {
    return view ? view->safeAreaInsets() : EdgeInsets{};
}

QRectF ORVSafeBoundsForView(const orv::platform::kit::View* view) {
    if (!view) {
        return {};
    }
    const EdgeInsets insets = view->safeAreaInsets();
    const QRectF bounds = view->bounds();
    // Bounds of 390 by 844 with insets of 47 at the top and 34 at the bottom give (0, 47, 390,
    // 763).
    return QRectF(insets.left, insets.top, bounds.width() - insets.left - insets.right,
        bounds.height() - insets.top - insets.bottom);
}

orv::platform::kit::ViewController* ORVGetTopMostViewController(orv::platform::kit::ViewController* controller) {
    using namespace orv::platform::kit;
    if (!controller) {
        return nullptr;
    }
    // Tested before the presented controller, so a navigation controller's own
    // presentedViewController() is not asked here; its visible controller alone decides.
    if (auto* navigation = dynamic_cast<NavigationController*>(controller)) {
        ViewController* visible = navigation->visibleViewController();
        return visible ? ORVGetTopMostViewController(visible) : navigation;
    }
    if (ViewController* presented = controller->presentedViewController()) {
        return ORVGetTopMostViewController(presented);
    }
    return controller;
}

orv::platform::kit::ViewController* ORVGetTopMostViewControllerOfRootWindow() {
    using namespace orv::platform::kit;
    Window* window = Window::keyWindow();
    ViewController* top = window ? window->rootViewController() : nullptr;
    if (!top) {
        return nullptr;
    }
    // Follows presentations from navigation controllers as well, which the recursive search does
    // not do itself; a screen presented by a root navigation controller is thus found whatever
    // that controller reports as visible.
    while (ViewController* presented = top->presentedViewController()) {
        top = presented;
    }
    return ORVGetTopMostViewController(top);
}
