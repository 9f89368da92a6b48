/*
 * Clears the navigation bar's images and, at layout, stretches its background up over the safe
 * area.
 */
#include "ui/conversation/ORVNavigationBar.h"

#include "foundation/ORVLookHelpers.h"
#include "platform/kit/Appearance.h"

using namespace orv::platform::kit;

void ORVNavigationBar::setup() {
    NavigationBar::setup();
    setBackgroundColor(ORVSystemBackgroundColor());
    setShadowImage(Image());
    setBackgroundImage(Image());
    if (!Appearance::shared().navigationBar.tintColor) {
        setTintColor(ORVNavBarItemTextColor());
    }
}

void ORVNavigationBar::layoutSubviews() {
    NavigationBar::layoutSubviews();
    View* background = backgroundView();
    const double top = ORVSafeBoundsForView(superview()).top();
    QRectF frame = background->frame();
    frame.setY(-top);
    // Set after setY, which moves the top edge and so changes the height: top 20 and bar height 44
    // give -20 to 44.
    frame.setHeight(bounds().height() + top);
    if (background->frame() != frame) {
        background->setFrame(frame);
    }
}
