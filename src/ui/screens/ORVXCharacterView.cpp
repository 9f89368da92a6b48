/*
 * Draws an X from two line shapes, one per diagonal: setup creates them and must run before the
 * first layout, and each layout pass stretches both over the whole view and redraws their paths
 * from corner to corner.
 */
#include "ui/screens/ORVXCharacterView.h"

#include "platform/kit/Animator.h"
#include "platform/kit/Make.h"
#include "platform/kit/ShapeView.h"

#include <QPainterPath>

using namespace orv::platform::kit;

namespace {

std::shared_ptr<ShapeView> stroke() {
    auto shape = make<ShapeView>();
    shape->setLineWidth(1);
    shape->setStrokeColor(Color(QColor(145, 145, 145)));
    shape->setFillColor(Color::clear());
    // Touches on a stroke are left to the views beneath it.
    shape->setUserInteractionEnabled(false);
    return shape;
}

} // namespace

void ORVXCharacterView::setup() {
    View::setup();
    first_ = stroke();
    second_ = stroke();
    addSubview(first_);
    addSubview(second_);
}

void ORVXCharacterView::layoutSubviews() {
    View::layoutSubviews();
    const QRectF area(QPointF(0, 0), bounds().size());
    QPainterPath down(area.topLeft());
    down.lineTo(area.bottomRight());
    QPainterPath up(area.bottomLeft());
    up.lineTo(area.topRight());
    // Frame and path change together at once, even when the view is resized inside an animation.
    Animator::performWithoutAnimation([&] {
        first_->setFrame(area);
        first_->setPath(down);
        second_->setFrame(area);
        second_->setPath(up);
    });
}
