#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/Geometry.h"

#include <QRectF>
#include <QSizeF>

namespace orv::platform::kit {
class View;
class ViewController;
}

// The look of the messaging screens: screen-size and device-form tests, bar heights, the
// colour palette, spinner and blur styles, safe areas, and the colours and status-bar style the
// host puts in its settings. No state; main thread (they read the kit's screen model).

//! The main screen's size in portrait terms (width and height swapped in landscape).
QSizeF ORVAbsoluteScreenSize();
//! The main screen's size in the current orientation.
QSizeF ORVOrientedScreenSize();
bool ORVIsTallScreenDevice();        //!< portrait height above 480
bool ORVIsWideScreenDevice();        //!< portrait width above 320
bool ORVIsExtraWideScreenDevice();   //!< portrait width above 375
bool ORVIsIpad();
//! In landscape and not on a pad.
bool ORVIsLayoutPhoneInLandscape();

//! 0 while the status bar is hidden, else 20.
double ORVStatusBarHeight();
//! The bar (44; on a phone in landscape 32 up to a portrait width of 375, else 44) plus the
//! status bar.
double ORVNavBarHeight();
double ORVOffsetForStatusBar();

orv::platform::kit::Color ORVColorFromHex(quint32 value);
orv::platform::kit::Color ORVDefaultAccentColor();
orv::platform::kit::Color ORVDefaultUserMessageTextColor();
orv::platform::kit::Color ORVRedColor();
orv::platform::kit::Color ORVLightGrayColor();
orv::platform::kit::Color ORVMediumGrayColor();
//! The colour with alpha 0.1 (both variants).
orv::platform::kit::Color ORVSaturatedColorForColor(const orv::platform::kit::Color& color);

// With dynamic asked, the bundle's named colour (its light and dark variants), else a fixed grey.
orv::platform::kit::Color ORVExtraLightGrayColor(bool dynamic);
orv::platform::kit::Color ORVDarkGrayColor(bool dynamic);
orv::platform::kit::Color ORVExtraDarkGrayColor(bool dynamic);
orv::platform::kit::Color ORVNavBarItemTextColor();
orv::platform::kit::Color ORVWebviewBackgroundColor();
orv::platform::kit::Color ORVSystemBackgroundColor();
orv::platform::kit::Color ORVLabelColor();
orv::platform::kit::Color ORVSecondaryLabelColor();

int ORVBlurEffectStyle();
int ORVActivityIndicatorViewStyleWhite();
int ORVActivityIndicatorViewStyleGray();

//! The settings' accent colour, light and dark; system blue for a variant the settings leave
//! unset (dark never falls back to the light colour). Read from the settings at the call.
orv::platform::kit::Color ORVConversationAccentColor();
//! The same for the text of the user's own messages; white for an unset variant.
orv::platform::kit::Color ORVUserMessageTextColor();
//! The settings' dark-mode style while the screen is dark, else their light one.
qint64 ORVConversationStatusBarStyle();

//! The view's safe-area insets; zero for none.
orv::platform::kit::EdgeInsets ORVSafeAreaInsetsForView(const orv::platform::kit::View* view);
//! (left, top, width - left - right, height - top - bottom) of the view's bounds, without their
//! origin; the zero rectangle for none.
QRectF ORVSafeBoundsForView(const orv::platform::kit::View* view);

//! The controller on top of one, found recursively: for a navigation controller the top-most of
//! its visible controller (itself without one); for any other the top-most of what it presents,
//! else itself. Null for null. (The kit has no tab-bar controllers.)
orv::platform::kit::ViewController* ORVGetTopMostViewController(orv::platform::kit::ViewController* controller);
//! From the key window's root controller along the presented controllers to the last one, then
//! the top-most of that; null without a key window or root.
orv::platform::kit::ViewController* ORVGetTopMostViewControllerOfRootWindow();
