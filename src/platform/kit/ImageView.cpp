/*
 * Draws an image into a view's rectangle. The setters store their value and ask for a redraw;
 * draw() then tints a template image, gets the target rectangle from placement() and paints by one
 * of two routes, depending on whether the view clips to rounded corners. Placement works in points
 * and the brush in pixels, so the brush needs its own scaling.
 */
#include "platform/kit/ImageView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orv::platform::kit {

void ImageView::setup() {
    View::setup();
    setUserInteractionEnabled(false);
}

void ImageView::setImage(Image image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setContentMode(ViewContentMode mode) {
    if (contentMode_ == mode)
        return;
    contentMode_ = mode;
    setNeedsDisplay();
}

QSizeF ImageView::sizeThatFits(QSizeF) const {
    return image_.isNull() ? QSizeF(0, 0) : image_.size();
}

QRectF ImageView::placement(QSizeF image, const QRectF& rect, ViewContentMode mode) {
    // Returning early also keeps the ratios below from dividing by zero.
    if (image.isEmpty() || rect.isEmpty())
        return rect;
    switch (mode) {
    case ViewContentModeScaleAspectFit:
    case ViewContentModeScaleAspectFill: {
        const double sx = rect.width() / image.width(), sy = rect.height() / image.height();
        // A 200 x 100 image in a 100 x 100 rectangle has ratios 0.5 and 1. Fit takes 0.5 and gives
        // 100 x 50, starting 25 down; fill takes 1 and gives 200 x 100, starting 50 left of the
        // rectangle.
        const double scale = mode == ViewContentModeScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        const QSizeF size = image * scale;
        return QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
    }
    case ViewContentModeCenter:
        return QRectF(rect.center() - QPointF(image.width() / 2, image.height() / 2), image);
    case ViewContentModeScaleToFill:
        break;
    }
    return rect;
}

void ImageView::draw(QPainter& painter, const QRectF& rect) const {
    if (image_.isNull() || rect.isEmpty())
        return;
    QImage pixels = image_.qimage();
    if (image_.renderingMode() == ImageRenderingModeAlwaysTemplate) {
        QImage tinted(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(tintColor().resolved());
        QPainter mask(&tinted);
        // Keeps the tint in proportion to the image's alpha and drops the image's own colours.
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        mask.drawImage(0, 0, pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        mask.end();
        pixels = tinted;
    }
    const QRectF target = placement(image_.size(), rect, contentMode_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const CornerRadii radii = cornerRadii();
    if (clipsToBounds() && !radii.isZero()) {
        // Through the rounded path with an image brush: anti-aliased edges without a clip.
        QBrush brush(pixels);
        QTransform placementTransform;
        placementTransform.translate(target.x(), target.y());
        // Maps brush pixels to points: 200 pixels across a target 100 wide need a factor of 0.5.
        placementTransform.scale(target.width() / pixels.width(), target.height() / pixels.height());
        brush.setTransform(placementTransform);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // An image brush repeats, so without the cut to the target an aspect-fit image would be
        // tiled into the empty margins.
        painter.fillPath(roundedRectPath(rect, radii).intersected([&] {
            QPainterPath path;
            path.addRect(target);
            return path;
        }()), brush);
        return;
    }
    if (clipsToBounds())
        painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawImage(target, pixels);
}

} // namespace orv::platform::kit
