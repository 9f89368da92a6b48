/*
 * Draws a kit view as a graphics item and applies the view's mask. A mask with an outline becomes
 * part of shape(), which the clip flags then enforce on the item and its children; another mask
 * becomes an effect that multiplies alpha pixel by pixel. updateMask() picks between the two and
 * has to run again when the mask or the view's clipping changes, because flags and effect are
 * stored on the item while paths and colours are read from the view on demand.
 */
#include "platform/kit/ViewItem.h"

#include "platform/kit/View.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QPainterPath>

namespace orv::platform::kit {

namespace {

// Multiplies the rendered item (its subtree included) by the alpha of its mask view. The mask
// is painted into an image aligned with the device-space source pixmap, so it follows the
// painter's world transform (a screenshot's scale included).
class MaskEffect final : public QGraphicsEffect {
public:
    explicit MaskEffect(const View& view) : view_(view) {}

protected:
    void draw(QPainter* painter) override {
        const View* mask = view_.maskView();
        if (!mask) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
        if (source.isNull()) {
            return;
        }
        QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared first. Where the mask paints
        // nothing the alpha stays 0 and the source vanishes there.
        QImage alpha(image.size(), QImage::Format_ARGB32_Premultiplied);
        alpha.fill(Qt::transparent);
        {
            QPainter maskPainter(&alpha);
            maskPainter.setRenderHint(QPainter::Antialiasing, true);
            // Maps mask coordinates to this view, then to the device, then into the image. With an
            // offset of (10, 20), device point (15, 28) lands on pixel (5, 8), the pixel that
            // holds the same spot of the source.
            maskPainter.setTransform(mask->itemTransform() * painter->worldTransform()
                * QTransform::fromTranslate(-offset.x(), -offset.y()));
            mask->paintTree(maskPainter);
        }
        {
            QPainter imagePainter(&image);
            // DestinationIn keeps the image's colours and scales them by the alpha drawn over
            // them; the mask's own colours have no effect.
            imagePainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            imagePainter.drawImage(0, 0, alpha);
        }
        painter->save();
        // The pixmap and its offset are already in device coordinates. Leaving the world transform
        // on would apply position and scale twice.
        painter->setWorldTransform(QTransform());
        painter->drawImage(offset, image);
        painter->restore();
    }

private:
    const View& view_;
};

} // namespace

ViewItem::ViewItem(View& view) : view_(view) {
    setFlag(ItemUsesExtendedStyleOption, false);
}

QRectF ViewItem::boundingRect() const {
    return view_.presentationBounds();
}

QPainterPath ViewItem::shape() const {
    QPainterPath path = roundedRectPath(view_.presentationBounds(), view_.cornerRadii());
    if (const View* mask = view_.maskView()) {
        if (auto outline = mask->maskClipPath()) {
            const QPainterPath masked = mask->itemTransform().map(*outline);
            // Without clipsToBounds the bounds do not limit the result, so content beyond them
            // still shows where the outline covers it.
            return view_.clipsToBounds() ? path.intersected(masked) : masked;
        }
    }
    return path;
}

void ViewItem::updateMask() {
    prepareGeometryChange();
    const View* mask = view_.maskView();
    const bool clipsToOutline = mask && mask->maskClipPath().has_value();
    const bool clips = view_.clipsToBounds() || clipsToOutline;
    setFlag(ItemClipsToShape, clips);
    setFlag(ItemClipsChildrenToShape, clips);
    if (mask && !clipsToOutline) {
        // An installed MaskEffect is kept, since it looks up the mask on each draw and needs just
        // a repaint. Otherwise setGraphicsEffect() takes ownership of the new one and deletes its
        // predecessor.
        if (!dynamic_cast<MaskEffect*>(graphicsEffect())) {
            setGraphicsEffect(new MaskEffect(view_));
        }
        graphicsEffect()->update();
    } else if (graphicsEffect()) {
        setGraphicsEffect(nullptr);
    }
    update();
}

void ViewItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    paintView(*painter, view_);
}

// Works in the view's own coordinates and applies no transform, so the caller positions the
// painter. Antialiasing, pen and brush may stay changed on return.
void ViewItem::paintView(QPainter& painter, const View& view) {
    const QRectF rect = view.presentationBounds();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (auto background = view.presentationBackgroundColor()) {
        const QColor color = background->resolved();
        if (color.alpha() > 0) {
            const CornerRadii radii = view.cornerRadii();
            if (radii.isZero()) {
                painter.fillRect(rect, color);
            } else {
                painter.fillPath(roundedRectPath(rect, radii), color);
            }
        }
    }
    // Keeps painter state set by View::draw, such as a clip or transform, from reaching the
    // border.
    painter.save();
    view.draw(painter, rect);
    painter.restore();
    const double width = view.borderWidth();
    if (width > 0 && view.borderColor()) {
        // The border lies inside the bounds, as the platform draws it.
        const double half = width / 2;
        CornerRadii radii = view.cornerRadii();
        // The stroke is centred on its path, so rectangle and radii both shrink by half the width.
        // For width 2 and radius 10 the path is inset by 1 with radius 9, and the stroke's outer
        // edge meets the bounds with radius 10.
        radii = {radii.topLeft - half, radii.topRight - half, radii.bottomRight - half, radii.bottomLeft - half};
        QPen pen(view.borderColor()->resolved(), width);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedRectPath(rect.adjusted(half, half, -half, -half), radii));
    }
}

} // namespace orv::platform::kit
