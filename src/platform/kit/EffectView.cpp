/*
 * Draws a translucent fill in place of a blur. The style number is the only state kept here:
 * draw() maps it to a tint through tintFor() and fills the rectangle, rounded when there are
 * corner radii.
 */
#include "platform/kit/EffectView.h"

#include "platform/kit/Geometry.h"

#include <QPainter>

namespace orv::platform::kit {

namespace {

QColor gray(int level, double alpha) {
    QColor color(level, level, level);
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

void EffectView::setStyle(int style) {
    // Setting the same style again costs no redraw.
    if (style == style_) {
        return;
    }
    style_ = style;
    setNeedsDisplay();
}

Color EffectView::tintFor(int style) {
    switch (style) {
    case BlurEffectStyleExtraLight:
        return Color(gray(247, 0.85));
    case BlurEffectStyleLight:
        return Color(gray(250, 0.7));
    case BlurEffectStyleDark:
        return Color(gray(28, 0.73));
    case BlurEffectStyleExtraDark:
        return Color(gray(12, 0.85));
    case BlurEffectStyleProminent:
        return Color::dynamic(gray(242, 0.88), gray(44, 0.88));
    case BlurEffectStyleRegular:
    // Unknown numbers share this case, so setStyle() can store a value without checking it.
    default:
        return Color::dynamic(gray(250, 0.75), gray(28, 0.75));
    }
}

void EffectView::draw(QPainter& painter, const QRectF& rect) const {
    // Resolved on each draw rather than stored, so a dynamic tint can follow the current
    // appearance.
    const QColor color = tintFor(style_).resolved();
    const CornerRadii radii = cornerRadii();
    if (radii.isZero()) {
        painter.fillRect(rect, color);
    } else {
        painter.fillPath(roundedRectPath(rect, radii), color);
    }
}

} // namespace orv::platform::kit
