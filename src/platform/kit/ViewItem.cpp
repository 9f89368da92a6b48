#include "platform/kit/ViewItem.h"

#include "platform/kit/View.h"

#include <QPainter>
#include <QPainterPath>

namespace orv::platform::kit {

ViewItem::ViewItem(View& view) : view_(view) {
    setFlag(ItemUsesExtendedStyleOption, false);
}

QRectF ViewItem::boundingRect() const {
    return view_.presentationBounds();
}

QPainterPath ViewItem::shape() const {
    return roundedRectPath(view_.presentationBounds(), view_.cornerRadii());
}

void ViewItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QRectF rect = view_.presentationBounds();
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (auto background = view_.presentationBackgroundColor()) {
        const QColor color = background->resolved();
        if (color.alpha() > 0) {
            const CornerRadii radii = view_.cornerRadii();
            if (radii.isZero()) {
                painter->fillRect(rect, color);
            } else {
                painter->fillPath(roundedRectPath(rect, radii), color);
            }
        }
    }
    painter->save();
    view_.draw(*painter, rect);
    painter->restore();
    const double width = view_.borderWidth();
    if (width > 0 && view_.borderColor()) {
        // The border lies inside the bounds, as the platform draws it.
        const double half = width / 2;
        CornerRadii radii = view_.cornerRadii();
        radii = {radii.topLeft - half, radii.topRight - half, radii.bottomRight - half, radii.bottomLeft - half};
        QPen pen(view_.borderColor()->resolved(), width);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(roundedRectPath(rect.adjusted(half, half, -half, -half), radii));
    }
}

} // namespace orv::platform::kit
